/*
 * Simulates a CD drive that serves SCSI commands, audio reads and the table of contents from a cue
 * sheet and the binary files it names. LoadCueImage turns the sheet into a layout of files and
 * tracks, and FromCue builds a drive on it, which Open then hands out as handles. Handles on one
 * drive share its speed, mode pages, options and log, guarded by a single mutex. Public methods
 * take that mutex and pass work to the methods ending in Locked, which expect it to be held. A
 * refused command returns false with sense data in the outcome, and sector reads end in
 * FileSectorLocked.
 */
#include "platform/SimulatedCdDrive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace plat {

namespace {

// Execute drops the oldest logged command beyond this number; the command counter itself goes on
// rising.
constexpr std::size_t kRecentCommands = 4096;
constexpr std::size_t kCueLimit = 1 << 20;  // a cue sheet is a few lines
// Two seconds of 75 sectors: block address 0 is written as 00:02:00 in minute, second and frame
// form.
constexpr int32_t kMsfOffset = 150;

// Changes only a to z, whatever the locale, so the bytes of a UTF-8 word pass through unaltered.
std::string CueUpperAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  }
  return text;
}

/// The words of one cue line; a word in double quotes may hold blanks.
std::vector<std::string> CueWords(const std::string& line) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    if (i >= line.size()) break;
    std::string word;
    if (line[i] == '"') {
      // A quote without a partner takes the rest of the line. An empty pair of quotes still gives
      // a word, so callers must expect empty ones.
      const std::size_t end = line.find('"', i + 1);
      word = line.substr(i + 1, end == std::string::npos ? std::string::npos : end - i - 1);
      i = end == std::string::npos ? line.size() : end + 1;
    } else {
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') word += line[i++];
    }
    words.push_back(word);
  }
  return words;
}

/// "mm:ss:ff" as a sector count; -1 when malformed.
int32_t CueParseMsf(const std::string& text) {
  int m = 0, s = 0, f = 0;
  char tail = 0;
  // A fourth conversion means something follows the frames, so "01:02:03x" is refused. The widths
  // bound the numbers: 999:59:74 gives 4,499,999, which fits easily.
  if (std::sscanf(text.c_str(), "%3d:%2d:%2d%c", &m, &s, &f, &tail) != 3) return -1;
  if (m < 0 || s < 0 || s >= 60 || f < 0 || f >= 75) return -1;
  // "03:10:20" gives (3 * 60 + 10) * 75 + 20 = 14270.
  return (m * 60 + s) * 75 + f;
}

void SimPutBe16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 8);
  p[1] = uint8_t(v);
}

void SimPutBe32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

// Fills four bytes, the first one zero. Address 10000 becomes frame 10150, written as 0, 2, 15,
// 25; addresses below -150 are held at zero.
void SimPutMsf(uint8_t* p, int32_t lba) {
  const int32_t f = std::max(0, lba + kMsfOffset);
  p[0] = 0;
  p[1] = uint8_t(f / 4500);
  p[2] = uint8_t((f / 75) % 60);
  p[3] = uint8_t(f % 75);
}

uint32_t SimBe16(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }
uint32_t SimBe32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// Returns false so that a caller can refuse and leave in one statement. Without an outcome the
// sense data is dropped, which ReadAudioSectors relies on.
bool SimFail(ScsiOutcome* outcome, uint8_t key, uint8_t asc, uint8_t ascq = 0) {
  if (outcome != nullptr) {
    outcome->status = kScsiCheckCondition;
    outcome->senseKey = key;
    outcome->asc = asc;
    outcome->ascq = ascq;
    outcome->transferred = 0;
  }
  return false;
}

constexpr uint8_t kNotReady = 0x02;
constexpr uint8_t kMediumError = 0x03;
constexpr uint8_t kIllegalRequest = 0x05;

/// A handle on a simulated drive.
class SimulatedCdHandle final : public CdDevice {
 public:
  SimulatedCdHandle(std::shared_ptr<SimulatedCdDrive> drive, std::string path)
      : m_drive(std::move(drive)), m_path(std::move(path)) {}
  bool Execute(const uint8_t* cdb, uint32_t cdbLength, ScsiDirection direction, void* data, uint32_t dataLength,
               ScsiOutcome* outcome) override {
    return m_drive->Execute(cdb, cdbLength, direction, data, dataLength, outcome);
  }
  bool GetMaxTransfer(uint32_t* bytes) override {
    *bytes = m_drive->GetMaxTransfer();
    return true;
  }
  uint32_t ReadAudioSectors(int32_t lba, uint32_t count, void* buffer, uint32_t bufferLength) override {
    return m_drive->ReadAudioSectors(lba, count, buffer, bufferLength);
  }
  bool ReadToc(uint8_t* toc) override { return m_drive->ReadToc(toc); }
  const std::string& GetPath() const override { return m_path; }

 private:
  std::shared_ptr<SimulatedCdDrive> m_drive;
  std::string m_path;
};

}  // namespace

// Fills a local result and moves it to the caller at the end, so a refused sheet leaves *image
// untouched. The error pointer may be null; otherwise it gets the sheet's path and the reason.
bool LoadCueImage(const std::string& cuePath, CdImage* image, std::string* error) {
  auto refuse = [&](const std::string& why) {
    if (error != nullptr) *error = cuePath + ": " + why;
    return false;
  };
  struct stat st;
  // The type is checked before the open, since opening a pipe for reading could block.
  if (::stat(cuePath.c_str(), &st) != 0) return refuse(std::strerror(errno));
  if (!S_ISREG(st.st_mode)) return refuse("not a regular file");
  if (st.st_size > off_t(kCueLimit)) return refuse("too large for a cue sheet");
  std::ifstream in(cuePath, std::ios::binary);
  if (!in) return refuse("cannot be read");
  // "/a/b.cue" gives "/a", a bare "b.cue" gives ".", and "/b.cue" gives an empty folder, which
  // still yields "/name" once the slash is added.
  const std::string folder = cuePath.find('/') == std::string::npos ? "." : cuePath.substr(0, cuePath.rfind('/'));

  CdImage result;
  // An INDEX counts from the start of its file, whose place on the disc is known only after the
  // whole sheet is read. Tracks therefore wait here with relative positions; -1 means no INDEX 01
  // yet.
  struct PendingTrack {
    CdImage::Track track;
    int32_t fileIndex = -1;
    int32_t index01 = -1;  // sectors into its file
  };
  std::vector<PendingTrack> tracks;
  // Runs parallel to result.files: entry i is the size of file i.
  std::vector<int64_t> fileBytes;
  std::string line;
  int lineNumber = 0;
  while (std::getline(in, line)) {
    ++lineNumber;
    const std::vector<std::string> words = CueWords(line);
    if (words.empty()) continue;
    const std::string where = "line " + std::to_string(lineNumber) + ": ";
    const std::string command = CueUpperAscii(words[0]);
    if (command == "FILE") {
      // Exactly three words are wanted, so a file name with blanks must be quoted.
      if (words.size() != 3 || CueUpperAscii(words[2]) != "BINARY") return refuse(where + "only BINARY files are read");
      // A name in a subfolder, such as audio/01.bin, is accepted. Absolute paths, steps to a
      // parent folder and backslashes are refused.
      const std::string& name = words[1];
      // The image's files lie beside the sheet.
      if (name.empty() || name[0] == '/' || name == ".." || name.find("../") != std::string::npos ||
          name.find("/..") != std::string::npos || name.find('\\') != std::string::npos) {
        return refuse(where + "the file must lie beside the cue sheet: " + name);
      }
      const std::string path = folder + "/" + name;
      struct stat fs;
      if (::stat(path.c_str(), &fs) != 0) return refuse(where + path + ": " + std::strerror(errno));
      if (!S_ISREG(fs.st_mode)) return refuse(where + path + " is not a regular file");
      CdImage::File file;
      file.path = path;
      result.files.push_back(file);
      fileBytes.push_back(int64_t(fs.st_size));
    } else if (command == "TRACK") {
      if (result.files.empty()) return refuse(where + "TRACK before FILE");
      if (words.size() != 3) return refuse(where + "TRACK needs a number and a type");
      char* end = nullptr;
      const long number = std::strtol(words[1].c_str(), &end, 10);
      // The end pointer catches trailing characters as in "1x", and an empty word parses as 0 and
      // falls to the range check.
      if (*end != 0 || number < 1 || number > 99) return refuse(where + "track number out of 1..99");
      // The first track may carry any number from 1 to 99; later ones must go up by one.
      if (!tracks.empty() && number != tracks.back().track.number + 1) return refuse(where + "tracks out of order");
      const std::string type = CueUpperAscii(words[2]);
      PendingTrack t;
      t.track.number = int32_t(number);
      if (type == "AUDIO") {
        t.track.audio = true;
      } else if (type == "MODE1/2352" || type == "MODE2/2352") {
        t.track.audio = false;
        // This control bit marks a data track and reaches the host in the table of contents entry.
        t.track.control = 0x04;
      } else {
        return refuse(where + "track type " + words[2] + " is not read (2,352-byte sectors only)");
      }
      // A new track ends the one before, so that one must be complete by now. The last track has
      // no successor and is checked after the loop.
      if (!tracks.empty() && tracks.back().index01 < 0) return refuse(where + "the track before has no INDEX 01");
      // The track belongs to the latest FILE line read so far.
      t.fileIndex = int32_t(result.files.size()) - 1;
      tracks.push_back(t);
    } else if (command == "INDEX") {
      if (tracks.empty()) return refuse(where + "INDEX before TRACK");
      if (words.size() != 3) return refuse(where + "INDEX needs a number and a time");
      // The time must be well formed for every index, including those whose value is then ignored.
      const int32_t at = CueParseMsf(words[2]);
      if (at < 0) return refuse(where + "malformed time " + words[2]);
      if (words[1] == "01" || words[1] == "1") {
        if (tracks.back().index01 >= 0) return refuse(where + "a second INDEX 01");
        // Starts can be compared only within one file, where they must strictly rise. In a new
        // file the count begins again at zero.
        if (tracks.size() >= 2 && tracks[tracks.size() - 2].fileIndex == tracks.back().fileIndex &&
            at <= tracks[tracks.size() - 2].index01) {
          return refuse(where + "INDEX 01 before the track before");
        }
        tracks.back().index01 = at;
      }
      // INDEX 00 and the other indexes lie inside the file: the table names INDEX 01.
    } else if (command == "FLAGS") {
      if (tracks.empty()) return refuse(where + "FLAGS before TRACK");
      // Flags are added to the control bits already set: DCP on a data track gives 0x04 | 0x02 =
      // 0x06. SCMS is accepted but sets nothing.
      for (std::size_t i = 1; i < words.size(); ++i) {
        const std::string flag = CueUpperAscii(words[i]);
        if (flag == "DCP") tracks.back().track.control |= 0x02;
        else if (flag == "PRE") tracks.back().track.control |= 0x01;
        else if (flag == "4CH") tracks.back().track.control |= 0x08;
        else if (flag != "SCMS") return refuse(where + "unknown flag " + words[i]);
      }
    } else if (command == "REM" || command == "CATALOG" || command == "TITLE" || command == "PERFORMER" ||
               command == "SONGWRITER" || command == "ISRC" || command == "CDTEXTFILE") {
      continue;
    } else {
      return refuse(where + "unsupported command " + words[0]);
    }
  }
  if (tracks.empty()) return refuse("no tracks");
  if (tracks.back().index01 < 0) return refuse("the last track has no INDEX 01");
  // The files follow each other on the disc.
  int64_t lba = 0;
  // Places the files end to end from address 0. Files of 1000 and 500 sectors start at 0 and 1000
  // and put the lead-out at 1500.
  for (std::size_t i = 0; i < result.files.size(); ++i) {
    // The division drops an incomplete sector at the end of a file.
    const int64_t sectors = fileBytes[i] / kCdSectorBytes;
    // The lead-out may reach 449849, which is 99:59:74 after the offset of 150. Checking in 64
    // bits first keeps the casts below from cutting anything off.
    if (lba + sectors > 99 * 4500 + 59 * 75 + 74 - kMsfOffset) return refuse("the image is longer than a disc");
    result.files[i].firstLba = int32_t(lba);
    result.files[i].sectors = int32_t(sectors);
    lba += sectors;
  }
  for (const PendingTrack& t : tracks) {
    CdImage::Track track = t.track;
    const CdImage::File& file = result.files[std::size_t(t.fileIndex)];
    // Each track must start on a sector that exists, so a file shorter than one sector cannot hold
    // a track.
    if (t.index01 >= file.sectors) return refuse("track " + std::to_string(track.number) + " starts past its file");
    track.startLba = file.firstLba + t.index01;
    result.tracks.push_back(track);
  }
  result.leadOutLba = int32_t(lba);
  *image = std::move(result);
  return true;
}

// Returns null on failure, with the reason in *error if given. The drive must be owned by a
// shared_ptr because Open calls shared_from_this.
std::shared_ptr<SimulatedCdDrive> SimulatedCdDrive::FromCue(const std::string& cuePath, const Options& options,
                                                           std::string* error) {
  CdImage image;
  if (!LoadCueImage(cuePath, &image, error)) return nullptr;
  auto drive = std::make_shared<SimulatedCdDrive>(std::move(image), options);
  // The constructor records a failed open as a negative descriptor instead of reporting it.
  // Returning null here destroys the drive, which closes the files that did open.
  for (const int fd : drive->m_files) {
    if (fd < 0) {
      if (error != nullptr) *error = cuePath + ": an image file cannot be opened";
      return nullptr;
    }
  }
  return drive;
}

SimulatedCdDrive::SimulatedCdDrive(CdImage image, const Options& options)
    : m_image(std::move(image)), m_options(options) {
  // Descriptors keep the order of m_image.files, failed opens included, because FileSectorLocked
  // uses one index for both.
  for (const CdImage::File& file : m_image.files) m_files.push_back(::open(file.path.c_str(), O_RDONLY | O_CLOEXEC));
  // Sorted and never empty: SetSpeedLocked and the 0x2A mode page take the front as the slowest
  // rate and the back as the fastest.
  std::sort(m_options.ratesKbps.begin(), m_options.ratesKbps.end());
  if (m_options.ratesKbps.empty()) m_options.ratesKbps.push_back(176);
  m_rateKbps = m_options.ratesKbps.back();
  m_page23[0] = 0x23;
  // The second byte of a mode page counts the bytes after the first two. ModeSelectLocked leaves
  // both header bytes as set here.
  m_page23[1] = sizeof(m_page23) - 2;
  m_page20[0] = 0x20;
  m_page20[1] = sizeof(m_page20) - 2;
  m_page31[0] = 0x31;
  m_page31[1] = sizeof(m_page31) - 2;
  m_necPage[0] = 0x0F;
}

SimulatedCdDrive::~SimulatedCdDrive() {
  for (const int fd : m_files) {
    if (fd >= 0) ::close(fd);
  }
}

SimulatedCdDrive::Options SimulatedCdDrive::GetOptions() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_options;
}

// Takes effect at once for handles already open, except openError, which is read only by Open.
void SimulatedCdDrive::SetOptions(const Options& options) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_options = options;
  std::sort(m_options.ratesKbps.begin(), m_options.ratesKbps.end());
  if (m_options.ratesKbps.empty()) m_options.ratesKbps.push_back(176);
  // The current rate may be missing from the new list, so it is chosen afresh: 7056 with rates 176
  // and 1411 becomes 1411.
  SetSpeedLocked(m_rateKbps);
}

int32_t SimulatedCdDrive::GetCurrentRateKbps() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_rateKbps;
}

uint32_t SimulatedCdDrive::GetMaxTransfer() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_options.maxTransfer;
}

// Counts every call to Execute, refused ones too. Audio reads have their own counter and do not
// enter the command log.
uint64_t SimulatedCdDrive::GetCommandCount() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_commands;
}

uint64_t SimulatedCdDrive::GetAudioReadCount() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_audioReads;
}

// Gives a copy, oldest command first, so the caller can read it while the drive goes on working.
std::vector<std::vector<uint8_t>> SimulatedCdDrive::GetRecentCommands() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return {m_recent.begin(), m_recent.end()};
}

// Resets the counters and the log only; speed and mode pages stay as the commands left them.
void SimulatedCdDrive::ClearLog() {
  std::lock_guard<std::mutex> lock(m_lock);
  m_commands = 0;
  m_audioReads = 0;
  m_recent.clear();
}

// Writes *error only when the open is refused by the openError option. The path is not compared
// with anything.
std::unique_ptr<CdDevice> SimulatedCdDrive::Open(const std::string& path, int* error) {
  int refused = 0;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    refused = m_options.openError;
  }
  if (refused != 0) {
    if (error != nullptr) *error = refused;
    return nullptr;
  }
  return std::make_unique<SimulatedCdHandle>(shared_from_this(), path);
}

// Picks the fastest rate not above the request, or the slowest if all are above it. With 176, 706
// and 1411, a request for 1000 gives 706 and one for 100 gives 176.
void SimulatedCdDrive::SetSpeedLocked(int32_t kbps) {
  const std::vector<int32_t>& rates = m_options.ratesKbps;
  int32_t chosen = rates.front();
  for (const int32_t r : rates) {
    if (r <= kbps) chosen = r;
  }
  m_rateKbps = chosen;
}

// Fails in two ways: a call that cannot be sent sets outcome->error to EINVAL, while a command the
// drive refuses sets check condition and sense data.
bool SimulatedCdDrive::Execute(const uint8_t* cdb, uint32_t cdbLength, ScsiDirection direction, void* data,
                               uint32_t dataLength, ScsiOutcome* outcome) {
  std::lock_guard<std::mutex> lock(m_lock);
  // Counting and logging come before the checks, so rejected commands show up as well.
  ++m_commands;
  if (cdb != nullptr && cdbLength > 0 && cdbLength <= 16) {
    m_recent.emplace_back(cdb, cdb + cdbLength);
    if (m_recent.size() > kRecentCommands) m_recent.pop_front();
  }
  // Cleared first so that nothing from an earlier command remains in a reused outcome.
  if (outcome != nullptr) *outcome = ScsiOutcome();
  // Six bytes is the least ExecuteLocked may read without a check; cases that read further test
  // cdbLength themselves.
  if (cdb == nullptr || cdbLength < 6 || cdbLength > 16 || (dataLength > 0 && data == nullptr)) {
    if (outcome != nullptr) outcome->error = EINVAL;
    return false;
  }
  // The host adapter refuses what it cannot move in one transfer.
  if (dataLength > m_options.maxTransfer) {
    if (outcome != nullptr) outcome->error = EINVAL;
    return false;
  }
  return ExecuteLocked(cdb, cdbLength, direction, static_cast<uint8_t*>(data), dataLength, outcome);
}

bool SimulatedCdDrive::ExecuteLocked(const uint8_t* cdb, uint32_t cdbLength, ScsiDirection direction, uint8_t* data,
                                     uint32_t dataLength, ScsiOutcome* outcome) {
  const uint8_t opcode = cdb[0];
  const bool in = direction == ScsiDirection::kIn;
  const bool out = direction == ScsiDirection::kOut;
  auto deliver = [&](uint32_t bytes) {
    if (outcome != nullptr) outcome->transferred = bytes;
    return true;
  };
  // Common end of the read commands. Nothing is written unless the whole request fits the buffer.
  auto readSectors = [&](int64_t lba, int64_t count) {
    if (!in) return SimFail(outcome, kIllegalRequest, 0x24);
    // The product is taken in 64 bits so that a huge count cannot wrap and pass. A buffer of
    // 65,536 bytes holds 27 sectors, or 63,504 bytes.
    if (count < 0 || uint64_t(count) * kCdSectorBytes > dataLength) return SimFail(outcome, kIllegalRequest, 0x24);
    if (!ReadRawLocked(int32_t(lba), uint32_t(count), data, outcome)) return false;
    return deliver(uint32_t(count) * kCdSectorBytes);
  };
  switch (opcode) {
    case 0x00:  // TEST UNIT READY
      if (m_options.noDisc) return SimFail(outcome, kNotReady, 0x3A);
      return deliver(0);
    case 0x12: {  // INQUIRY
      if (!in) return SimFail(outcome, kIllegalRequest, 0x24);
      uint8_t answer[36] = {};
      answer[0] = m_options.deviceType;
      answer[1] = 0x80;  // removable
      answer[2] = uint8_t(m_options.ansiVersion & 0x0F);
      answer[3] = 0x02;
      // Number of bytes after this one: 36 - 5 = 31.
      answer[4] = 31;
      // Fixed-width fields: longer values are cut and shorter ones padded with blanks, without a
      // terminating zero.
      auto text = [&](int at, int width, const std::string& value) {
        for (int i = 0; i < width; ++i) answer[at + i] = uint8_t(std::size_t(i) < value.size() ? value[std::size_t(i)] : ' ');
      };
      text(8, 8, m_options.vendor);
      text(16, 16, m_options.product);
      text(32, 4, m_options.revision);
      // The least of the buffer, the length asked for in the command and the answer, so a short
      // request gets a cut answer and still succeeds.
      const uint32_t n = std::min<uint32_t>({dataLength, cdb[4], sizeof(answer)});
      std::memcpy(data, answer, n);
      return deliver(n);
    }
    case 0x1A:  // MODE SENSE(6)
      if (!in) return SimFail(outcome, kIllegalRequest, 0x24);
      // The mask removes the two page control bits, so current, default and changeable requests
      // all get the same answer.
      return ModeSenseLocked(cdb[2] & 0x3F, false, data, std::min<uint32_t>(dataLength, cdb[4]), outcome);
    case 0x5A:  // MODE SENSE(10)
      if (!in || cdbLength < 10) return SimFail(outcome, kIllegalRequest, 0x24);
      return ModeSenseLocked(cdb[2] & 0x3F, true, data, std::min<uint32_t>(dataLength, SimBe16(cdb + 7)), outcome);
    case 0x15:  // MODE SELECT(6)
      if (!out) return SimFail(outcome, kIllegalRequest, 0x24);
      return ModeSelectLocked(data, std::min<uint32_t>(dataLength, cdb[4]), outcome);
    case 0xCA:  // NEC mode sense
      if (!in || cdbLength < 10 || m_options.failSpeedCommands) return SimFail(outcome, kIllegalRequest, 0x24);
      std::memcpy(data, m_necPage, std::min<uint32_t>(dataLength, sizeof(m_necPage)));
      return deliver(std::min<uint32_t>(dataLength, sizeof(m_necPage)));
    case 0xC5:  // NEC mode select
      if (!out || cdbLength < 10 || dataLength < sizeof(m_necPage) || m_options.failSpeedCommands) {
        return SimFail(outcome, kIllegalRequest, 0x24);
      }
      // Replaces the whole page, first byte included, and 0xCA returns it as stored. The current
      // rate is not affected.
      std::memcpy(m_necPage, data, sizeof(m_necPage));
      return deliver(sizeof(m_necPage));
    case 0xBB:  // SET CD SPEED
      if (cdbLength < 12 || m_options.failSpeedCommands) return SimFail(outcome, kIllegalRequest, 0x24);
      // The requested rate is rounded to one in the list, and the mode page 0x2A then reports the
      // rate chosen.
      SetSpeedLocked(int32_t(SimBe16(cdb + 2)));
      return deliver(0);
    case 0x28:  // READ(10)
      if (cdbLength < 10) return SimFail(outcome, kIllegalRequest, 0x20);
      // Sectors are returned whole, matching the block length that MODE SENSE(6) reports.
      return readSectors(int32_t(SimBe32(cdb + 2)), SimBe16(cdb + 7));
    case 0xBE: {  // READ CD
      if (cdbLength < 12) return SimFail(outcome, kIllegalRequest, 0x20);
      const int32_t lba = int32_t(SimBe32(cdb + 2));
      // A three-byte count: 00 00 1B asks for 27 sectors.
      const uint32_t count = uint32_t(cdb[6]) << 16 | SimBe16(cdb + 7);
      const int type = (cdb[1] >> 2) & 7;
      if (type != 0) {
        // The expected sector type must be that of the track read.
        const CdImage::Track* track = nullptr;
        // Relies on tracks sorted by start: the last one starting at or before the address holds
        // it.
        for (const CdImage::Track& t : m_image.tracks) {
          if (t.startLba <= lba) track = &t;
        }
        // Type 1 is audio and any other non-zero type is taken as data. An address before the
        // first track has no track to compare with and goes on to the read.
        if (track != nullptr && (type == 1) != track->audio) return SimFail(outcome, kIllegalRequest, 0x64);
      }
      return readSectors(lba, count);
    }
    case 0xD8:  // vendor read, 12 bytes
      if (cdbLength < 12) return SimFail(outcome, kIllegalRequest, 0x20);
      return readSectors(int32_t(SimBe32(cdb + 2)), SimBe32(cdb + 6));
    case 0xD4:  // vendor read, 10 or 12 bytes
      // The command length decides where the count lies: two bytes at 7 in the short form, four
      // bytes at 6 in the long one.
      if (cdbLength == 10) return readSectors(int32_t(SimBe32(cdb + 2)), SimBe16(cdb + 7));
      if (cdbLength == 12) return readSectors(int32_t(SimBe32(cdb + 2)), SimBe32(cdb + 6));
      return SimFail(outcome, kIllegalRequest, 0x20);
    case 0x43: {  // READ TOC
      if (!in || cdbLength < 10) return SimFail(outcome, kIllegalRequest, 0x24);
      if (m_options.noDisc) return SimFail(outcome, kNotReady, 0x3A);
      // Only format 0 is answered; the format can be given in byte 2 or in the top bits of byte 9,
      // so both must be zero.
      if ((cdb[2] & 0x0F) != 0 || (cdb[9] & 0xC0) != 0) return SimFail(outcome, kIllegalRequest, 0x24);
      const int32_t from = cdb[6];
      // Zero starts at the first track and 0xAA asks for the lead-out alone.
      if (from != 0 && from != 0xAA && from > m_image.tracks.back().number) return SimFail(outcome, kIllegalRequest, 0x24);
      const uint32_t n = ReadTocLocked((cdb[1] & 0x02) != 0, from, data, std::min<uint32_t>(dataLength, SimBe16(cdb + 7)));
      return deliver(n);
    }
    default:
      return SimFail(outcome, kIllegalRequest, 0x20);  // invalid command operation code
  }
}

// Finds the file that covers the address and reads one full sector. With files starting at 0 and
// 1000, address 1200 is sector 200 of the second, at byte 470,400.
bool SimulatedCdDrive::FileSectorLocked(int32_t lba, uint8_t* out) {
  for (std::size_t i = 0; i < m_image.files.size(); ++i) {
    const CdImage::File& file = m_image.files[i];
    if (lba < file.firstLba || lba >= file.firstLba + file.sectors) continue;
    const off_t at = off_t(lba - file.firstLba) * kCdSectorBytes;
    uint32_t done = 0;
    while (done < kCdSectorBytes) {
      // pread may return less than asked, so it is repeated until the sector is full. End of file
      // counts as failure, as when a file has shrunk since the sheet was loaded.
      const ssize_t got = ::pread(m_files[i], out + done, kCdSectorBytes - done, at + done);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      done += uint32_t(got);
    }
    return true;
  }
  return false;
}

// Either the whole range is read or the call fails. On failure, sectors already copied may remain
// in the buffer, but none are reported as transferred.
bool SimulatedCdDrive::ReadRawLocked(int32_t lba, uint32_t count, uint8_t* out, ScsiOutcome* outcome) {
  if (m_options.noDisc) return SimFail(outcome, kNotReady, 0x3A);
  if (m_options.refuseAbove != 0 && count > m_options.refuseAbove) return SimFail(outcome, kIllegalRequest, 0x24);
  // A read may end exactly at the lead-out: with lead-out 1500, one sector at 1499 passes and two
  // do not.
  if (lba < 0 || int64_t(lba) + count > m_image.leadOutLba) return SimFail(outcome, kIllegalRequest, 0x21);
  // Fails any request that touches the bad range, both ends included. If it is 100 to 110, five
  // sectors from 95 pass and six fail; a negative first address turns the test off.
  if (m_options.badFirstLba >= 0 && lba <= m_options.badLastLba && int64_t(lba) + count > m_options.badFirstLba) {
    return SimFail(outcome, kMediumError, 0x11);  // unrecovered read error
  }
  for (uint32_t i = 0; i < count; ++i) {
    if (!FileSectorLocked(lba + int32_t(i), out + std::size_t(i) * kCdSectorBytes)) {
      return SimFail(outcome, kMediumError, 0x11);
    }
  }
  return true;
}

// Builds the page first, then puts the header for the command's form before it. failSpeedCommands
// refuses all pages, not only those that concern speed.
bool SimulatedCdDrive::ModeSenseLocked(uint8_t page, bool tenByte, uint8_t* data, uint32_t dataLength,
                                       ScsiOutcome* outcome) {
  if (m_options.failSpeedCommands) return SimFail(outcome, kIllegalRequest, 0x24);
  uint8_t body[32] = {};
  std::size_t bodyLength = 0;
  switch (page) {
    case 0x2A: {
      body[0] = 0x2A;
      // Twenty bytes follow the first two, which makes the body length 22.
      body[1] = 0x14;
      body[2] = 0x03;  // reads CD-R and CD-RW
      body[5] = 0x01;  // CD-DA commands supported
      body[6] = 0x29;  // tray, lock, eject
      SimPutBe16(body + 8, uint32_t(m_options.ratesKbps.back()));
      SimPutBe16(body + 10, 256);
      SimPutBe16(body + 12, 512);
      SimPutBe16(body + 14, uint32_t(m_rateKbps));
      bodyLength = 22;
      break;
    }
    case 0x23:
      // This page and the two below are given only to the six-byte command.
      if (tenByte) return SimFail(outcome, kIllegalRequest, 0x24);
      std::memcpy(body, m_page23, sizeof(m_page23));
      bodyLength = sizeof(m_page23);
      break;
    case 0x20:
      if (tenByte) return SimFail(outcome, kIllegalRequest, 0x24);
      std::memcpy(body, m_page20, sizeof(m_page20));
      bodyLength = sizeof(m_page20);
      break;
    case 0x31:
      if (tenByte) return SimFail(outcome, kIllegalRequest, 0x24);
      std::memcpy(body, m_page31, sizeof(m_page31));
      bodyLength = sizeof(m_page31);
      break;
    default:
      return SimFail(outcome, kIllegalRequest, 0x24);
  }
  uint8_t answer[64] = {};
  std::size_t length = 0;
  if (tenByte) {
    // Eight-byte header, no block descriptor.
    length = 8 + bodyLength;
    // The length leaves out its own two bytes: for page 0x2A it is 8 + 22 - 2 = 28.
    SimPutBe16(answer, uint32_t(length - 2));
    std::memcpy(answer + 8, body, bodyLength);
  } else {
    // Four-byte header and one block descriptor of 2,352-byte blocks.
    length = 12 + bodyLength;
    // Here the length field is one byte and leaves out only itself: 12 + 22 - 1 = 33 for page
    // 0x2A.
    answer[0] = uint8_t(length - 1);
    answer[3] = 8;
    const uint32_t blocks = uint32_t(m_image.leadOutLba);
    answer[5] = uint8_t(blocks >> 16);
    answer[6] = uint8_t(blocks >> 8);
    answer[7] = uint8_t(blocks);
    answer[9] = 0;
    answer[10] = uint8_t(kCdSectorBytes >> 8);
    answer[11] = uint8_t(kCdSectorBytes & 0xFF);
    std::memcpy(answer + 12, body, bodyLength);
  }
  // A short buffer cuts the answer, but the header still gives the full length, so a host can ask
  // again with more room.
  const uint32_t n = std::min<uint32_t>(dataLength, uint32_t(length));
  std::memcpy(data, answer, n);
  if (outcome != nullptr) outcome->transferred = n;
  return true;
}

// Stores the first page of the list for a later mode sense to return; the current rate does not
// change.
bool SimulatedCdDrive::ModeSelectLocked(const uint8_t* data, uint32_t dataLength, ScsiOutcome* outcome) {
  if (m_options.failSpeedCommands) return SimFail(outcome, kIllegalRequest, 0x24);
  if (dataLength < 4) return SimFail(outcome, kIllegalRequest, 0x1A);  // parameter list length error
  // Byte 3 is the length of the block descriptors, so the page starts at 12 after one descriptor
  // of eight bytes and at 4 without any.
  const uint32_t at = 4u + data[3];
  if (at + 2 > dataLength) return SimFail(outcome, kIllegalRequest, 0x1A);
  const uint8_t page = data[at] & 0x3F;
  uint8_t* stored = nullptr;
  std::size_t size = 0;
  if (page == 0x23) {
    stored = m_page23;
    size = sizeof(m_page23);
  } else if (page == 0x20) {
    stored = m_page20;
    size = sizeof(m_page20);
  } else if (page == 0x31) {
    stored = m_page31;
    size = sizeof(m_page31);
  } else {
    return SimFail(outcome, kIllegalRequest, 0x26);  // invalid field in parameter list
  }
  // The full stored size must be present, whatever length the page itself claims.
  if (at + size > dataLength) return SimFail(outcome, kIllegalRequest, 0x1A);
  // Copies from the third byte on, so the page keeps its own code and length and reads back with a
  // valid header.
  std::memcpy(stored + 2, data + at + 2, size - 2);
  if (outcome != nullptr) outcome->transferred = dataLength;
  return true;
}

uint32_t SimulatedCdDrive::ReadTocLocked(bool msf, int32_t fromTrack, uint8_t* data, uint32_t dataLength) {
  // Room for the header, 99 tracks and the lead-out.
  uint8_t answer[4 + 100 * 8] = {};
  std::size_t at = 4;
  auto entry = [&](int32_t number, uint8_t control, int32_t lba) {
    // The control bits share a byte with the fixed high half: 0x10 for a plain audio track, 0x14
    // for a data track.
    answer[at + 1] = uint8_t(0x10 | control);
    answer[at + 2] = uint8_t(number);
    if (msf) {
      SimPutMsf(answer + at + 4, lba);
    } else {
      SimPutBe32(answer + at + 4, uint32_t(lba));
    }
    at += 8;
  };
  for (const CdImage::Track& t : m_image.tracks) {
    if (fromTrack != 0xAA && t.number >= fromTrack) entry(t.number, t.control, t.startLba);
  }
  // The lead-out closes every answer and takes its control bits from the last track.
  entry(0xAA, m_image.tracks.back().control, m_image.leadOutLba);
  // Leaves out its own two bytes and ignores any cut made below: 12 tracks and the lead-out fill
  // 108 bytes and give 106.
  SimPutBe16(answer, uint32_t(at - 2));
  answer[2] = uint8_t(m_image.tracks.front().number);
  answer[3] = uint8_t(m_image.tracks.back().number);
  const uint32_t n = std::min<uint32_t>(dataLength, uint32_t(at));
  std::memcpy(data, answer, n);
  return n;
}

// Returns the number of bytes delivered; zero covers bad arguments, a refused size and a failure
// at the first sector alike.
uint32_t SimulatedCdDrive::ReadAudioSectors(int32_t lba, uint32_t count, void* buffer, uint32_t bufferLength) {
  std::lock_guard<std::mutex> lock(m_lock);
  ++m_audioReads;
  if (buffer == nullptr || count == 0 || uint64_t(count) * kCdSectorBytes > bufferLength) return 0;
  // Tested here for the whole request, because the loop below asks for one sector at a time and
  // ReadRawLocked would not see the full count.
  if (m_options.refuseAbove != 0 && count > m_options.refuseAbove) return 0;
  // The system's audio read delivers the sectors up to the first that fails.
  uint8_t* out = static_cast<uint8_t*>(buffer);
  uint32_t done = 0;
  // Single reads keep the good sectors before a bad one, where one large read would fail as a
  // whole.
  while (done < count && ReadRawLocked(lba + int32_t(done), 1, out + std::size_t(done) * kCdSectorBytes, nullptr)) {
    ++done;
  }
  uint32_t bytes = done * kCdSectorBytes;
  // The min stops the unsigned subtraction from wrapping: one sector with a shortfall of 5000
  // gives 0 bytes.
  bytes -= std::min(bytes, m_options.audioReadShortBy);
  return bytes;
}

// The buffer must hold kCdTocBytes; what the entries do not fill is left zero. Addresses are in
// minute, second and frame form, and the call touches neither counter.
bool SimulatedCdDrive::ReadToc(uint8_t* toc) {
  std::lock_guard<std::mutex> lock(m_lock);
  if (m_options.noDisc) return false;
  std::memset(toc, 0, kCdTocBytes);
  const uint32_t n = ReadTocLocked(true, 0, toc, uint32_t(kCdTocBytes));
  return n >= 4;
}

}  // namespace plat
