/*
 * Writes an edit list as indented text into a temporary file, which takes the target's place only
 * in Finish; until then an earlier list stays as it was. Calls follow the nesting of the text:
 * Open, WriteHeader, AddFile before the AddWave that uses its number, then edits between
 * BeginTrack and EndTrack. They share m_depth for the indentation and the counters that number the
 * records. Close, which the destructor also runs, throws an unfinished list away.
 */
#include "formats/qn4/QN4Writer.h"

#include <sys/stat.h>

#include <cmath>
#include <filesystem>

#include "base/Log.h"
#include "formats/qn4/QN4BisonReader.h"
#include "platform/DriveTable.h"
#include "platform/ReplaceFile.h"
#include "platform/WinText.h"
#include "runtime/VUI.h"

namespace {

// The limit counts UTF-16 units before conversion, so the result can be longer in bytes: 14
// accented letters may take 28.
std::string Utf8(const std::u16string& text, size_t length) { return plat::Utf16ToUtf8(text.substr(0, length)); }

// Without the added backslash, a quote inside a name would end the quoted text early.
std::string Escape(const std::string& text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

QN4Writer::QN4Writer() = default;
QN4Writer::~QN4Writer() { Close(); }

std::string QN4Writer::DateText(std::time_t t) {
  static const char* const kDays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm utc{}, local{};
  gmtime_r(&t, &utc);
  // The bias: minutes to add to local time to get UTC; 0 when the zone is unknown.
  long bias = 0;
  // tm_gmtoff counts seconds east of UTC, so the bias has the opposite sign: 19800 gives -330.
  if (localtime_r(&t, &local) != nullptr) bias = -local.tm_gmtoff / 60;
  const long magnitude = bias < 0 ? -bias : bias;
  char text[64];
  // The clock fields are in UTC and the zone is only appended. A bias of -330 prints as "+0530",
  // the sign being that of the zone, not of the bias.
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d %c%2.2ld%2.2ld", kDays[utc.tm_wday % 7],
                utc.tm_mday, kMonths[utc.tm_mon % 12], utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec,
                bias <= 0 ? '+' : '-', magnitude / 60, magnitude % 60);
  return text;
}

bool QN4Writer::Open(const char16_t* path) {
  // An export still running on this writer is dropped first, together with its temporary file.
  Close();
  const std::u16string program = path != nullptr ? std::u16string(path) : std::u16string();
  m_path = plat::DriveTable::Get().ToNative(program);
  std::error_code ec;
  // symlink_status does not follow links, so a link with no target counts as existing and is
  // refused, while a link to a regular file is accepted.
  if (m_path.empty() || (std::filesystem::exists(std::filesystem::symlink_status(m_path, ec)) &&
                         !std::filesystem::is_regular_file(m_path, ec))) {
    LogMessageW(u"Couldn't open file %s", program.c_str());
    UserMessage(u"Couldn't open file %s", program.c_str());
    return false;
  }
  m_temporary = plat::PartialFileFor(m_path);
  // What an earlier run left beside the list goes (a link as a link, never its target),
  // and the list is written into a file of its own.
  if (!std::filesystem::is_directory(std::filesystem::symlink_status(m_temporary, ec))) {
    std::filesystem::remove(m_temporary, ec);
  }
  // The "x" makes the open fail when the name still exists, for example as a directory that was
  // left in place above.
  m_file = std::fopen(m_temporary.c_str(), "wbx");
  if (m_file == nullptr) {
    LogMessageW(u"Couldn't open file %s", program.c_str());
    UserMessage(u"Couldn't open file %s", program.c_str());
    return false;
  }
  const std::filesystem::path folder = std::filesystem::path(m_path).parent_path() / "QN4_Audio";
  if (!std::filesystem::is_directory(folder, ec) && !std::filesystem::create_directory(folder, ec)) {
    const std::u16string shown = plat::Utf8ToUtf16(folder.string());
    LogMessageW(u"Could not create directory %s", shown.c_str());
    UserMessage(u"Could not create directory %s", shown.c_str());
    // Closes and removes the temporary file that was just created, so a failed Open leaves none
    // behind.
    Close();
    return false;
  }
  m_depth = 0;
  m_files = m_waves = m_edits = m_waveSegs = m_marks = 0;
  // Tracks are numbered from 1, since the reader refuses track 0; the other records count from 0.
  m_tracks = 1;
  static const char kFirst[] = "# TARVEX GENERIC STORAGE 1.0";
  // The first line bypasses Line, which would put a line break before it. The size less one leaves
  // out the terminating zero.
  if (std::fwrite(kFirst, 1, sizeof kFirst - 1, m_file) != sizeof kFirst - 1 || !Line("{")) return false;
  m_depth = 1;
  return true;
}

// The break goes before the text, so the file ends right after its last brace. Each level indents
// by three spaces: depth 2 gives six.
bool QN4Writer::Line(const std::string& text) {
  if (m_file == nullptr) return false;
  std::string line = "\r\n";
  line.append(size_t(m_depth > 0 ? m_depth : 0) * 3, ' ');
  line += text;
  return std::fwrite(line.data(), 1, line.size(), m_file) == line.size();
}

bool QN4Writer::Number(const char* key, int64_t value) {
  return Line(std::string(key) + " = " + std::to_string(value));
}

// Four decimals always appear: a revision of 4 is written as 4.0000.
bool QN4Writer::Real(const char* key, double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.4f", value);
  return Line(std::string(key) + " = " + text);
}

// The value goes out bare, as the format's keywords need; quoted values go through Text.
bool QN4Writer::Keyword(const char* key, const char* value) { return Line(std::string(key) + " = " + value); }

bool QN4Writer::Text(const char* key, const std::u16string& text, size_t length) {
  return Line(std::string(key) + " = \"" + Escape(Utf8(text, length)) + "\"");
}

bool QN4Writer::OpenRecord(const char* key, int32_t number) {
  if (!Line(std::string(key) + " " + std::to_string(number) + " = {")) return false;
  // Raised only after the opening line, which belongs to the outer level; CloseRecord lowers it
  // first so that both braces line up.
  ++m_depth;
  return true;
}

bool QN4Writer::CloseRecord() {
  --m_depth;
  return Line("}");
}

// Serves both the header and each wave. A rate outside the list, such as 88200, writes nothing,
// tells the user and makes the caller fail.
bool QN4Writer::WriteSampleRate(int32_t rate) {
  switch (rate) {
    case 32000:
      return Keyword("samplerate", "SR32000");
    case 44056:
      return Keyword("samplerate", "SR44056");
    case 44100:
      return Keyword("samplerate", "SR44100");
    case 48000:
      return Keyword("samplerate", "SR48000");
    case 96000:
      return Keyword("samplerate", "SR96000");
    default:
      break;
  }
  LogMessage("The sample rate %d is not supported by QN4 format.", int(rate));
  UserMessage(u"The sample rate %d is not supported by QN4 format.", int(rate));
  return false;
}

// These codes are not the ones QN4BisonReader::SetFrameRate takes: 0 is 24 fps here but 24000/1001
// there. dropFrame matters only for codes 2 to 4.
bool QN4Writer::WriteFrameRate(int32_t code, bool dropFrame) {
  const char* keyword = nullptr;
  const char16_t* question = nullptr;
  switch (code) {
    case 0:
      keyword = "FR24";
      break;
    case 1:
      keyword = "FR25";
      break;
    case 2:
    case 3:
      keyword = dropFrame ? "FR29DF" : "FR29ND";
      break;
    case 4:
      keyword = dropFrame ? "FR30DF" : "FR30ND";
      break;
    case 5:
      keyword = "FR23.98";
      break;
    case 6:
      keyword = "FR25";
      question = u"50fps project converted to 25 fps";
      break;
    case 7:
      keyword = "FR29ND";
      question = u"59.94 fps project converted to 29.97 fps";
      break;
    case 8:
      keyword = "FR30ND";
      question = u"60fps project converted to 30 fps";
      break;
    default:
      keyword = "FR25";
      question = u"Frame Rate is not compatible.. defaulting to PAL(25fps)";
      break;
  }
  // Only a rate that has to be changed asks. If the user declines, nothing is written and
  // WriteHeader stops there.
  if (question != nullptr && !UserYesNo(u"%s", question)) return false;
  return Keyword("framerate", keyword);
}

bool QN4Writer::WriteHeader(int32_t rate, int32_t frameRateCode, bool dropFrame, const std::u16string& creator) {
  // The chain stops at the first failure, so the order here is the order in the list. The day
  // length is formed in 64 bits, as 48000 gives 4147200000.
  return Real("revision", 4) && WriteSampleRate(rate) && WriteFrameRate(frameRateCode, dropFrame) &&
         Number("timebaselen", int64_t(rate) * 86400) && Text("created", creator, 1023) && Number("source", 0) &&
         Line("date = \"" + Escape(DateText(std::time(nullptr))) + "\"");
}

int32_t QN4Writer::AddFile(const char16_t* path) {
  const std::u16string program = path != nullptr ? std::u16string(path) : std::u16string();
  // The colon counts as a separator, so "C:take.wav" is listed as "take.wav". No folder is
  // written; the reader searches for the file by name.
  const size_t slash = program.find_last_of(u"\\/:");
  const std::u16string name = slash == std::u16string::npos ? program : program.substr(slash + 1);
  if (!OpenRecord("file", m_files) || !Text("filename", name, 1023)) return -1;
  const std::string native = plat::DriveTable::Get().ToNative(program);
  struct stat info {};
  if (!native.empty() && ::stat(native.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
    if (!Number("size", int64_t(info.st_size)) || !Line("lastmod = \"" + Escape(DateText(info.st_mtime)) + "\"")) {
      return -1;
    }
  } else {
    // A file that cannot be examined is still listed, only without its size and date, so the waves
    // can refer to it.
    LogMessageW(u"Could not get file info for %s", program.c_str());
  }
  if (!CloseRecord()) return -1;
  // The number returned is the one just written, for use in AddWave. After a failure the counter
  // has not moved.
  return m_files++;
}

bool QN4Writer::AddWave(int32_t rate, int64_t size, const char* format, int64_t dataStart, int64_t dataLength,
                        int32_t file) {
  // Only a number already handed out by AddFile is accepted, so a wave cannot name a file that the
  // list lacks.
  if (file < 0 || file >= m_files) {
    LogMessage("Invalid FileNum used in Wave export");
    UserMessage(u"Invalid FileNum used in Wave export");
    return false;
  }
  char segment[96];
  // The pair is a start and a length in bytes, while `size` is read back as sample frames: 48000
  // frames of 16-bit stereo after a 44-byte header give [ 44 192000 ].
  std::snprintf(segment, sizeof segment, "fileseg 0 = [ %lld %lld ]", (long long)dataStart, (long long)dataLength);
  if (!OpenRecord("wave", m_waves) || !Number("file", file) || !WriteSampleRate(rate) || !Number("birthday", 0) ||
      !Number("size", size) || !Keyword("format", format) || !Line(segment) || !CloseRecord()) {
    return false;
  }
  ++m_waves;
  return true;
}

bool QN4Writer::BeginTrack(const std::u16string& name) {
  const bool ok = OpenRecord("track", m_tracks) && Text("name", name, 14);
  ++m_tracks;
  // Edits and wave segments are numbered afresh from 0 in each track. The track's record stays
  // open until EndTrack.
  m_edits = m_waveSegs = 0;
  return ok;
}

bool QN4Writer::EndTrack() { return CloseRecord(); }

// Shared by edits and wave segments; a null `layer` leaves that line out. The hook equals the
// start, so the reader's start - hook + sync comes back as the sync alone. The level is rounded to
// a whole number, halves away from zero: -6.5 becomes -7.
bool QN4Writer::EditBody(const char* record, int32_t number, const std::u16string& name, int64_t start, int64_t stop,
                         int64_t sync, float level, int32_t wave, const int32_t* layer, const Qn4WriterFade* fadeIn,
                         const Qn4WriterFade* fadeOut) {
  const std::u16string clean = QN4BisonReader::SanitiseName(name.substr(0, 23));
  return OpenRecord(record, number) && Text("name", clean, 23) && Number("start", start) && Number("stop ", stop) &&
         Number("hook", start) && Number("sync", sync) && Number("level", int64_t(std::round(double(level)))) &&
         Number("wave", wave) && (layer == nullptr || Number("layer", *layer)) && AddFade("fadein", fadeIn) &&
         AddFade("fadeout", fadeOut) && CloseRecord();
}

bool QN4Writer::AddEdit(const std::u16string& name, int64_t start, int64_t stop, int64_t sync, float level,
                        int32_t wave, int32_t layer, const Qn4WriterFade* fadeIn, const Qn4WriterFade* fadeOut) {
  // This is only logged; the edit is written with the sync as given.
  if (sync >= 4294903231LL) LogMessage("ERROR - a very large sync offset !");
  const bool ok = EditBody("edit", m_edits, name, start, stop, sync, level, wave, &layer, fadeIn, fadeOut);
  ++m_edits;
  return ok;
}

bool QN4Writer::AddWaveSeg(const std::u16string& name, int64_t start, int64_t stop, int64_t sync, float level,
                           int32_t wave, const Qn4WriterFade* fadeIn, const Qn4WriterFade* fadeOut) {
  // Wave segments have their own counter and carry no layer.
  const bool ok = EditBody("waveseg", m_waveSegs, name, start, stop, sync, level, wave, nullptr, fadeIn, fadeOut);
  ++m_waveSegs;
  return ok;
}

bool QN4Writer::AddFade(const char* key, const Qn4WriterFade* fade) {
  // No fade writes nothing and counts as success, so it does not break the chain in EditBody.
  if (fade == nullptr) return true;
  if (!Line(std::string(key) + " = {")) return false;
  ++m_depth;
  if (Number("start", fade->start) && Number("stop ", fade->stop) && Real("level", fade->level) &&
      Number("ratio", fade->ratio)) {
    CloseRecord();
  }
  return true;
}

bool QN4Writer::AddMark(const std::u16string& name, int64_t location) {
  const bool ok =
      OpenRecord("mark", m_marks) && Text("name", name, 19) && Number("location", location) && CloseRecord();
  ++m_marks;
  return ok;
}

bool QN4Writer::Finish() {
  if (m_file == nullptr) return false;
  // Puts the last brace in the first column, whatever depth the records before it left.
  m_depth = 0;
  bool ok = Line("}");
  // The call stands before `&& ok` so that flushing and closing happen even after a failed step.
  // Buffered data may fail to reach the disk only here, so both results count.
  ok = std::fflush(m_file) == 0 && ok;
  ok = std::fclose(m_file) == 0 && ok;
  m_file = nullptr;
  std::error_code ec;
  std::string why;
  // The target is replaced only after every byte was accepted; otherwise the temporary file is
  // removed.
  if (!ok || !plat::ReplaceWithFile(m_temporary, m_path, &why)) {
    LogMessage("QN4Writer::Finish - %s could not be written %s", m_path.c_str(), why.c_str());
    std::filesystem::remove(m_temporary, ec);
    return false;
  }
  return true;
}

void QN4Writer::Close() {
  // Does nothing after Finish, which has already cleared m_file, so the destructor cannot remove a
  // finished list.
  if (m_file == nullptr) return;
  std::fclose(m_file);
  m_file = nullptr;
  std::error_code ec;
  std::filesystem::remove(m_temporary, ec);
}
