/*
 * Turns a parsed edit list into calls on the importer. Open resets the tables and runs the
 * grammar, whose callbacks share m_rate, m_files, m_waves and m_track. Their order matters: a wave
 * looks its file up in m_files, an edit looks its wave up in m_waves and lands on the track set
 * last, and sample counts become PTU at the rate known at that moment. A wave whose audio is not
 * found still gets an entry, so its edits become offline clips instead of being dropped.
 */
#include "formats/qn4/QN4BisonReader.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "base/Log.h"
#include "formats/project/MTFileCookies.h"
#include "media/audio/SoundFileInfo.h"
#include "platform/DriveTable.h"
#include "platform/WinText.h"
#include "runtime/FrameRate.h"
#include "runtime/TimeDomain.h"
#include "runtime/VUI.h"

namespace {

/// Sample counts beyond this (about 600 years at 48 kHz) are taken as this.
constexpr double kSampleLimit = 1e15;

// An empty result means the path has no place on this system; Qn4IsFile and Open both test for it
// before touching the disk.
std::string Qn4Native(const std::u16string& path) { return plat::DriveTable::Get().ToNative(path); }

// Gives both slash spellings of a path one form, so that a file reached either way has the same
// key in m_fileLayouts.
std::u16string Qn4Backslashed(std::u16string path) {
  std::replace(path.begin(), path.end(), u'/', u'\\');
  return path;
}

// Refuses any path holding "..", even within a name such as "a..b.wav". The error_code form makes
// a failed lookup count as no file instead of throwing.
bool Qn4IsFile(const std::u16string& path) {
  const std::u16string program = Qn4Backslashed(path);
  if (program.empty() || program.find(u"..") != std::u16string::npos) return false;
  const std::string native = Qn4Native(program);
  std::error_code ec;
  return !native.empty() && std::filesystem::is_regular_file(native, ec);
}


// Joined in order, the four parts give the path back unchanged, since the colon, the separators
// and the point stay with their parts.
struct SplitName {
  std::u16string drive, folder, base, extension;
};

/// Drive ("C:"), folder (with its separators), base name and extension (with its point).
SplitName Split(const std::u16string& path) {
  // For example, "C:\audio\take.1.wav" gives "C:", "\audio\", "take.1" and ".wav".
  SplitName s;
  std::u16string rest = path;
  if (rest.size() >= 2 && rest[1] == u':') {
    s.drive = rest.substr(0, 2);
    rest.erase(0, 2);
  }
  const size_t slash = rest.find_last_of(u"\\/");
  if (slash != std::u16string::npos) {
    s.folder = rest.substr(0, slash + 1);
    rest.erase(0, slash + 1);
  }
  // The folder is already cut off here, so a point in a folder name is not taken for the start of
  // an extension.
  const size_t dot = rest.find_last_of(u'.');
  if (dot != std::u16string::npos) {
    s.extension = rest.substr(dot);
    rest.erase(dot);
  }
  s.base = rest;
  return s;
}

struct WaveFormat {
  int32_t bits;
  bool bigEndian;
  int32_t channels;
};
// Indexed by the list's format code, which AddWave clamps to 0..6: code 3 is 20-bit big-endian
// mono, and a code of 9 is read as row 6, 24-bit little-endian stereo.
constexpr WaveFormat kFormats[7] = {{16, false, 2}, {16, false, 1}, {16, true, 1}, {20, true, 1},
                                    {24, true, 1},  {24, false, 1}, {24, false, 2}};

}  // namespace

QN4BisonReader::QN4BisonReader() : m_kind("QN4") {}
// The pointer is kept, not the text, so `kind` must outlive the reader, as a string literal does.
QN4BisonReader::QN4BisonReader(const char* kind) : m_kind(kind) {}
QN4BisonReader::~QN4BisonReader() = default;

int64_t QN4BisonReader::Samples(double value) {
  if (!(value == value)) return 0;
  return int64_t(std::clamp(value, -kSampleLimit, kSampleLimit));
}

void QN4BisonReader::Parse(std::FILE* file) {
  Qn4Parse parse(file, this);
  // The counter lives in the local parser, so m_line is valid only until this function is left;
  // Open clears it on both the normal and the throwing way out.
  FollowLine(&parse.line);
  parse.Parse();
}

// A lone byte E9 is not valid UTF-8 and is read as Windows-1252; the bytes C3 A9 are valid UTF-8
// and give the same letter.
std::u16string QN4BisonReader::Wide(const std::string& text) {
  return plat::IsValidUtf8(text) ? plat::Utf8ToUtf16(text) : plat::Cp1252ToUtf16(text);
}

// Works one code unit at a time, so the length never changes and surrogate pairs pass whole.
// "Mix-1/2" becomes "Mix_1_2". QN4Writer uses it for edit names too.
std::u16string QN4BisonReader::SanitiseName(const std::u16string& name) {
  std::u16string out = name;
  for (char16_t& c : out) {
    const bool keep = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u' ' ||
                      c == u'.' || c == u'_' || c >= 0x80;
    if (!keep) c = u'_';
  }
  return out;
}

bool QN4BisonReader::Open(VDataPush* importer, const char16_t* path, void* ownerWindow) {
  if (importer == nullptr || path == nullptr) {
    LogMessage("%sBisonReader::Open - givenImporter was an invalid pointer", m_kind);
    return false;
  }
  m_importer = importer;
  m_owner = ownerWindow;
  importer->BeginProgress(20, (u"Importing " + plat::Utf8ToUtf16(m_kind) + u" File").c_str(), false);
  const std::u16string full = Qn4Backslashed(path);
  const SplitName split = Split(full);
  m_drive = split.drive;
  m_folder = split.folder;
  const std::string native = Qn4Native(full);
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(native.empty() ? nullptr : std::fopen(native.c_str(), "rb"),
                                                       &std::fclose);
  std::error_code ec;
  // Opening a directory for reading can succeed on POSIX systems, so a non-null handle alone does
  // not prove that there is a list to read.
  if (!file || !std::filesystem::is_regular_file(native, ec)) {
    LogMessage("%sBisonReader::Open - Failed to open %s", m_kind, plat::Utf16ToUtf8(full).c_str());
    return false;
  }
  // The project must exist before Parse, whose callbacks push tracks, clips and marks into it as
  // they are read.
  importer->NewProject(split.base.c_str(), -1, -1, nullptr);
  // Tables of an earlier list must not answer for this one. The folder the user picked and the
  // offline answer are not reset, so they carry over to the next Open on the same reader.
  m_files.clear();
  m_waves.clear();
  m_fileLayouts.clear();
  m_fileCount = m_waveCount = 0;
  // Holds until the list names its own rate. With m_track at -1, edits that come before the first
  // track are skipped.
  m_rate = 48000;
  m_timeBase = -1;
  m_track = -1;
  try {
    Parse(file.get());
  } catch (...) {
    // The parser is already destroyed here, so m_line would point at dead memory in a later
    // GetLine. The error goes on to the caller and EndOfImport is not called.
    FollowLine(nullptr);
    throw;
  }
  FollowLine(nullptr);
  file.reset();
  importer->EndOfImport();
  return true;
}

int32_t QN4BisonReader::Index(double value, const char* what) const {
  // Written as a negated test so that NaN is refused as well. The limit check also keeps the cast
  // below within int32.
  if (!(value >= 0) || value != std::floor(value) || value > double(kMaxIndex)) {
    LogMessage("%sBisonReader - line %d: the %s index %g is refused (0 to %d)", m_kind, int(GetLine()), what, value,
               int(kMaxIndex));
    return -1;
  }
  return int32_t(value);
}

void QN4BisonReader::SetRevision(double revision) {
  LogMessage("Revision Version = %f\n", revision);
  // SetCreatedBy may replace this with a narrower label, which holds only if it is called after
  // this method.
  m_importer->SetSourceFormat("QN4");
}

void QN4BisonReader::SetSampleRate(int32_t rate) {
  LogMessage("Sample rate = %d\n", int(rate));
  m_importer->SetSampleRate(SeamRate{rate, 1});
  // Kept here too, because DayLength, Ptu and waves without a rate of their own depend on it.
  // Positions already pushed are not converted again.
  m_rate = rate;
}

void QN4BisonReader::SetFrameRate(int32_t code) {
  LogMessage("Frame rate type: %d\n", int(code));
  static const struct {
    int32_t numerator, denominator;
    bool drop;
  } kRates[7] = {{24000, 1001, false}, {24, 1, false}, {25, 1, false}, {30000, 1001, true},
                 {30000, 1001, false}, {30, 1, true},  {30, 1, false}};
  // An unknown code leaves both the importer's rate and m_dropFrame as they were. Code 3, for
  // example, is 30000/1001 with drop frame.
  if (code < 0 || code > 6) return;
  m_importer->SetFrameRate(FrameRate(kRates[code].numerator, kRates[code].denominator, kRates[code].drop));
  m_dropFrame = kRates[code].drop;
}

void QN4BisonReader::SetTimeBaseLength(double samples) {
  LogMessage("Time base length = %lf\n", samples);
  // A refused length leaves m_timeBase as it was; while that is -1, DayLength works the day out
  // from the sample rate.
  if (!(samples >= 1) || samples > kSampleLimit) {
    LogMessage("%sBisonReader - line %d: the time base length %g is refused", m_kind, int(GetLine()), samples);
    return;
  }
  m_timeBase = int64_t(samples);
}

void QN4BisonReader::SetCreatedBy(const char* text) {
  LogMessage("Created By: %s\n", text);
  // Only the first three characters are compared, so anything may follow them.
  if (std::strncmp(text, "Brq", 3) == 0) m_importer->SetSourceFormat("QN4 Brq");
}

void QN4BisonReader::AddFile(const Qn4FileRecord& file) {
  m_importer->SetProgressText(u"Adding sources");
  const int32_t n = Index(file.index, "file");
  if (n < 0) return;
  // A repeated index replaces the earlier record. m_fileCount is the highest index plus one, not
  // the number of records: index 5 alone makes it 6.
  m_files[n] = file;
  m_fileCount = std::max(m_fileCount, n + 1);
}

void QN4BisonReader::AddWave(const Qn4WaveRecord& wave) {
  const WaveFormat& format = kFormats[std::clamp(wave.format, 0, 6)];
  AddWaveAs(wave, WaveLayout{format.bits, format.bigEndian, format.channels});
}

void QN4BisonReader::AddWaveAs(const Qn4WaveRecord& wave, const WaveLayout& layout) {
  if (wave.segments.size() == 255) LogMessage("Warning - May not of got all segments\n");
  m_importer->SetProgressText(u"Adding sources");
  const int32_t n = Index(wave.index, "wave");
  if (n < 0) return;
  const double fileIndex = wave.file;
  // NaN fails the first comparison, so only whole numbers below m_fileCount reach the cast further
  // down.
  const bool valid = fileIndex >= 0 && fileIndex == std::floor(fileIndex) && fileIndex < double(m_fileCount);
  if (!valid) {
    LogMessage("%sBisonReader::AddWave - File pooited to by wave was invalid", m_kind);
  } else {
    auto found = m_files.find(int32_t(fileIndex));
    // An index can be in range and still never have been listed; it then gets a default record
    // instead of dereferencing end().
    const Qn4FileRecord record = found != m_files.end() ? found->second : Qn4FileRecord();
    WaveEntry entry;
    // The range covers both signed and unsigned 32-bit spellings: -1 and 4294967295 both end as
    // FFFFFFFF. The step through int64 is needed because casting a negative double straight to
    // unsigned is undefined.
    const double cookie = std::clamp(record.cookie, -2147483648.0, 4294967295.0);
    TryAndImportSound(record.fileName, wave, layout, uint32_t(int64_t(cookie)), entry);
    // Stored whether or not the import worked. A null guid marks the wave as offline, and WaveGuid
    // gives it an identity when the first edit asks.
    m_waves[n] = entry;
    m_waveCount = std::max(m_waveCount, n + 1);
  }
  m_importer->SetProgress(n % 20);
}

bool QN4BisonReader::Qualifies(const std::u16string& candidate, uint32_t cookie) const {
  if (!Qn4IsFile(candidate)) return false;
  // With no cookie in the list the name alone decides. Below, a file is turned away only when both
  // cookies are nonzero and differ; an unreadable one counts as a match.
  if (cookie == 0) return true;
  // The list's cookie names the file it means: a file of the same name whose own
  // cookie differs is another recording.
  uint32_t own = 0;
  if (!ReadFileCookieByType(Qn4Backslashed(candidate).c_str(), own) || own == 0 || own == cookie) return true;
  LogMessage("%sBisonReader::TryAndImportSound - %s has the cookie %u, not %u", m_kind,
             Qn4Native(Qn4Backslashed(candidate)).c_str(), unsigned(own), unsigned(cookie));
  return false;
}

bool QN4BisonReader::AskUser(const std::u16string& expected, uint32_t cookie, std::u16string& found) {
  const SplitName wanted = Split(expected);
  // One pick serves the later waves: they are looked for in that folder without a dialog, and a
  // name that is not there fails at once.
  if (!m_pickedFolder.empty()) {
    const std::u16string candidate = m_pickedDrive + m_pickedFolder + expected;
    if (Qualifies(candidate, cookie)) {
      LogMessageW(u"%sBisonReader::TryAndImportSound -Found file in %s", plat::Utf8ToUtf16(m_kind).c_str(),
                  (m_pickedDrive + m_pickedFolder).c_str());
      found = candidate;
      return true;
    }
    return false;
  }
  VUI* ui = GetGlobalUI();
  // Only a declined extension leads to another round; every other outcome leaves the loop.
  for (int attempt = 0; attempt < 16; ++attempt) {
    char16_t picked[kPathLength] = {};
    // Cut to 259 units so that the zeroed buffer keeps its terminator; the last unit is zeroed
    // again after the dialog has written to it.
    const std::u16string preset = expected.substr(0, kPathLength - 1);
    std::copy(preset.begin(), preset.end(), picked);
    const bool chosen = ui != nullptr && ui->FileDialog(u"Select location of this file", picked, int(kPathLength),
                                                        nullptr, nullptr, true);
    picked[kPathLength - 1] = 0;
    if (!chosen) break;
    const std::u16string path = Qn4Backslashed(picked);
    const SplitName got = Split(path);
    // The comparison is case-sensitive, so ".WAV" chosen for ".wav" also brings up the question.
    if (got.extension != wanted.extension &&
        !UserYesNo(u"The chosen file has an extension of %s which is different to %s. Proceed with the incorrect "
                   u"extension ?",
                   got.extension.c_str(), wanted.extension.c_str())) {
      continue;
    }
    // The user's own choice is tested only for being a file, without the cookie test that the
    // searched candidates go through.
    if (Qn4IsFile(path)) {
      LogMessageW(u"%sBisonReader::TryAndImportSound -Found file %s", plat::Utf8ToUtf16(m_kind).c_str(), path.c_str());
      m_pickedDrive = got.drive;
      m_pickedFolder = got.folder;
      found = path;
      return true;
    }
    LogMessageW(u"%sBisonReader::TryAndImportSound - Failed to open chosen file %s", plat::Utf8ToUtf16(m_kind).c_str(),
                path.c_str());
    return false;
  }
  LogMessage("%sBisonReader::TryAndImportSound - Open control returned with error %d", m_kind, 0);
  // Asked once per reader. Yes makes TryAndImportSound skip the dialog for later waves; no lets it
  // appear again for the next missing file.
  if (!m_askedOffline) {
    m_askedOffline = true;
    if (UserYesNo(u"Would you like to load project with all unfound clips offline?")) m_allOffline = true;
  }
  return false;
}

// Steps 1 to 5 each run only while `ok` is false, so the first match wins. `entry` is filled at
// the very end, and any false return leaves it as the caller made it.
bool QN4BisonReader::TryAndImportSound(const std::string& listName, const Qn4WaveRecord& wave,
                                       const WaveLayout& layout, uint32_t cookie, WaveEntry& entry) {
  const std::u16string given = Wide(listName);
  std::u16string name = given;
  std::u16string found;
  bool ok = false;
  // 1. A file URL.
  if (name.compare(0, 9, u"URL:file:") == 0) {
    name = name.substr(9);
    if (name.compare(0, 11, u"//localhost") != 0) {
      ok = Qualifies(name, cookie);
      if (ok) found = name;
    } else {
      // "//localhost/VOLUME/rest": the rest on the list's drive.
      std::u16string rest = name.substr(11);
      // With the list on D:, "//localhost/Audio/Day1/a.wav" loses its host and then the volume
      // "Audio", leaving "Day1/a.wav", which is tried as "D:/Day1/a.wav". The shortened name also
      // serves the later steps.
      if (!rest.empty() && rest[0] == u'/') rest.erase(0, 1);
      const size_t slash = rest.find(u'/');
      rest = slash == std::u16string::npos ? std::u16string() : rest.substr(slash + 1);
      name = rest;
      const std::u16string candidate = m_drive + u"/" + rest;
      if (!rest.empty() && Qualifies(candidate, cookie)) {
        ok = true;
        found = candidate;
      }
    }
  }
  const SplitName n = Split(name);
  // 2. The "QN4_audio" folder ("QN3_audio" for a QN3 list) beside the list (or in the
  // name's own folder).
  if (!ok) {
    // Drive and folder fall back separately. For a list in "D:\Reels\", the name "take.wav" gives
    // "D:\Reels\QN4_audio\take.wav".
    std::u16string candidate = (n.drive.empty() ? m_drive : n.drive) + (n.folder.empty() ? m_folder : n.folder);
    if (candidate.empty() || (candidate.back() != u'\\' && candidate.back() != u'/')) candidate += u"\\";
    candidate += plat::Utf8ToUtf16(m_kind) + u"_audio\\" + n.base + n.extension;
    if (Qualifies(candidate, cookie)) {
      ok = true;
      found = candidate;
    }
  }
  // 3. The last two elements of a "/" path beside the list.
  if (!ok) {
    const size_t last = name.find_last_of(u'/');
    // Position 0 is excluded because `last - 1` would wrap to the largest size_t.
    // "/Vol/Day1/a.wav" gives "Day1/a.wav"; a name with a single slash in its middle has no second
    // element and gives no candidate.
    if (last != std::u16string::npos && last > 0) {
      const size_t before = name.find_last_of(u'/', last - 1);
      if (before != std::u16string::npos) {
        const std::u16string candidate = m_drive + m_folder + name.substr(before + 1);
        if (Qualifies(candidate, cookie)) {
          ok = true;
          found = candidate;
        }
      }
    }
  }
  // 4. The name alone, in the list's folder (the folder a list is opened from, not the
  // program's working folder, which has nothing to do with the list).
  if (!ok && !n.base.empty() && Qualifies(m_drive + m_folder + n.base + n.extension, cookie)) {
    ok = true;
    found = m_drive + m_folder + n.base + n.extension;
  }
  // 5. The user.
  if (!ok && !m_allOffline) {
    // Taken from the name as listed, since step 1 may have shortened `name` to nothing.
    const SplitName original = Split(given);
    if (!(original.base + original.extension).empty()) ok = AskUser(original.base + original.extension, cookie, found);
  }
  if (!ok) {
    LogMessageW(u"%sBisonReader::TryAndImportSound - %s was not found: its clips are offline",
                plat::Utf8ToUtf16(m_kind).c_str(), given.c_str());
    return false;
  }
  // 6. The wave's audio as the byte ranges of its file.
  SoundFileInfo info;
  info.bigEndian = layout.bigEndian;
  info.bitsPerSample = layout.bits;
  info.channels = layout.channels;
  info.rateNumerator = wave.sampleRate > 0 ? int32_t(wave.sampleRate) : m_rate;
  info.rateDenominator = 1;
  info.length = std::max<int64_t>(0, Samples(wave.size));
  info.startTime = At(Samples(wave.birthday));
  // Bits are rounded up to whole bytes: a 20-bit sample takes 3, so a 24-bit stereo frame takes 6.
  const int64_t frameBytes = int64_t((layout.bits + 7) / 8) * layout.channels;
  for (const Qn4Segment& s : wave.segments) {
    const int64_t start = Samples(s.start), length = Samples(s.length);
    // One bad segment refuses the whole wave, because leaving it out would shift all the audio
    // after it.
    if (start < 0 || length < 0) {
      LogMessage("%sBisonReader - wave %g: a file segment of %g bytes at %g is refused", m_kind, wave.index, s.length,
                 s.start);
      return false;
    }
    info.segments.push_back(SoundFileSegment{start, length});
  }
  // Without segments the audio is one run from the wave's offset: 48000 frames of 16-bit stereo
  // make 192000 bytes.
  if (info.segments.empty()) {
    info.segments.push_back(SoundFileSegment{std::max<int64_t>(0, Samples(wave.offset)), info.length * frameBytes});
  }
  info.segmentCount = int32_t(info.segments.size());
  // The media store knows a file by one identity with one description: a second wave
  // at other byte ranges (or in another format) of a file already registered cannot be
  // told apart from the first, so its clips stay offline rather than play the first
  // wave's audio.
  std::string shape = std::to_string(layout.bits) + (layout.bigEndian ? "B" : "L") + std::to_string(layout.channels) +
                      "/" + std::to_string(info.rateNumerator) + "/" + std::to_string(info.length);
  for (const SoundFileSegment& s : info.segments) {
    shape += "/" + std::to_string(s.fileOffset) + "+" + std::to_string(s.byteLength);
  }
  const std::u16string key = Qn4Backslashed(found);
  auto known = m_fileLayouts.find(key);
  if (known != m_fileLayouts.end() && known->second.first != shape) {
    LogMessage("%sBisonReader - wave %g lies in %s at other byte ranges than wave %d: its clips are offline", m_kind,
               wave.index, Qn4Native(key).c_str(), int(known->second.second));
    return false;
  }
  // The index is kept for the message above; it fits int32 because AddWaveAs has already passed it
  // through Index.
  if (known == m_fileLayouts.end()) m_fileLayouts.emplace(key, std::make_pair(shape, int32_t(wave.index)));
  MediaGuid guid = m_importer->GetMediaGuidForFile(key.c_str());
  if (guid.IsNull()) return false;
  guid.SetChannel(0);
  // A failure is logged but does not end the import: the entry keeps the file's guid, so its clips
  // still name that file.
  if (!m_importer->AddAudioMedia(guid, &info)) {
    LogMessageW(u"%sBisonReader::TryAndImportSound - the media of %s could not be made",
                plat::Utf8ToUtf16(m_kind).c_str(), found.c_str());
  }
  entry.guid = guid;
  entry.birthday = wave.birthday == -1 ? 0 : Samples(wave.birthday);
  entry.channels = info.channels;
  return true;
}

void QN4BisonReader::AddTrack(const Qn4TrackRecord& track) {
  const double index = track.index;
  if (!(index >= 1) || index != std::floor(index) || index > double(kMaxTrack)) {
    LogMessage("%sBisonReader - line %d: the track number %g is refused (1 to %d); its edits are skipped", m_kind,
               int(GetLine()), index, int(kMaxTrack));
    // Without this, the edits of a refused track would land on the track before it.
    m_track = -1;
    return;
  }
  // The list counts tracks from 1, the importer calls here from 0.
  m_track = int32_t(index) - 1;
  m_importer->SetProgressText(u"Adding Tracks");
  // The number names the track when the list goes into an open project.
  m_importer->AddTrack(0, Wide(track.name).c_str(), m_track, false, 0);
  m_importer->SetProgress(int32_t(index) * 2);
}

// The product is formed in 64 bits because a day at 48000 is 4147200000 samples, more than int32
// holds.
int64_t QN4BisonReader::DayLength() const { return m_timeBase > 0 ? m_timeBase : int64_t(m_rate) * 86400; }

int64_t QN4BisonReader::Ptu(int64_t samples) const {
  const int64_t rate = m_rate > 0 ? m_rate : 48000;
  // The 128-bit product keeps large sample counts from overflowing before the division, which cuts
  // toward zero: 24000 samples at 48000 give half of kPtuPerSecond.
  return int64_t(__int128(samples) * kPtuPerSecond / rate);
}

MediaGuid QN4BisonReader::WaveGuid(double index, int32_t& channels) {
  channels = 1;
  const bool whole = index >= 0 && index == std::floor(index);
  if (!whole || index >= double(m_waveCount)) {
    LogMessage("Media guid is NULL ");
  } else {
    auto found = m_waves.find(int32_t(index));
    if (found == m_waves.end()) {
      LogMessage("%sBisonReader::AddEdit - An invalid wave index was given - null guid", m_kind);
    } else {
      channels = found->second.channels;
      // The new identity is stored, so all clips of one missing wave share it. An index without a
      // wave gets a fresh identity on each call.
      if (found->second.guid.IsNull()) found->second.guid = AllocMediaGuid(MediaGuid::kKindImpersonator);
      return found->second.guid;
    }
  }
  // No such wave: the clip is offline under an identity of its own.
  return AllocMediaGuid(MediaGuid::kKindImpersonator);
}

void QN4BisonReader::AddEdit(const Qn4EditRecord& edit) {
  const int64_t day = DayLength();
  int64_t hook = Samples(edit.hook);
  if (hook > day) hook -= day;
  // The source starts at `sync` when hook equals start, which is how QN4Writer writes it.
  // Otherwise the difference shifts it: start 1000, hook 3000 and sync 500 give -1500, which wraps
  // to 4147198500 in a day of 4147200000 samples.
  int64_t sourceIn = Samples(edit.start) - hook + Samples(edit.sync);
  if (sourceIn < 0) sourceIn += day;
  PlaceEdit(edit, sourceIn, nullptr);
}

void QN4BisonReader::PlaceEdit(const Qn4EditRecord& edit, int64_t sourceIn, const EqSettings* eq) {
  if (m_track < 0) return;
  const std::u16string name = SanitiseName(Wide(edit.name));
  // The importer takes gain in tenths: a level of -6.5 becomes -65. An infinite or NaN level
  // becomes 0.
  const float tenths = float(edit.level) * 10.0f;
  const int32_t gain = std::isfinite(tenths) ? int32_t(std::clamp(std::round(double(tenths)), -100000.0, 100000.0)) : 0;
  int32_t leftChannels = 1;
  const MediaGuid left = WaveGuid(edit.wave, leftChannels);
  const int64_t start = Samples(edit.start), stop = Samples(edit.stop);
  if (stop < start) {
    LogMessage("%sBisonReader - line %d: edit %g ends at %lld before it starts at %lld; it is skipped", m_kind,
               int(GetLine()), edit.index, (long long)stop, (long long)start);
    return;
  }
  // Fades are measured from the edit's own ends, not between the fade's two points. For an edit
  // from 1000 to 9000, a fade-in stopping at 1480 lasts 480 and a fade-out starting at 8000 lasts
  // 1000. Equal points mean no fade.
  const int64_t fadeIn = edit.fadeIn.stop == edit.fadeIn.start ? -1 : Samples(edit.fadeIn.stop) - start;
  const int64_t fadeOut = edit.fadeOut.stop == edit.fadeOut.start ? -1 : stop - Samples(edit.fadeOut.start);
  m_importer->SetSampleRate(SeamRate{m_rate, 1});

  FadeRecord in, out;
  in.length = At(std::max<int64_t>(fadeIn, 0));
  out.length = At(std::max<int64_t>(fadeOut, 0));
  PushClip clip;
  clip.mediaType = 0;
  clip.track = m_track;
  clip.position = At(start);
  clip.lengthPtu = Ptu(stop - start);
  clip.guid = left;
  clip.channel = 0;
  clip.sourceIn = At(sourceIn);
  clip.referenceTime = SAMPLE64(int64_t(0));
  clip.name = name;
  // The clip points at locals of this function (gain and both fades), so these pointers must not
  // be used after it returns.
  clip.gain = &gain;
  clip.eq = eq;
  clip.layer = int32_t(std::clamp(edit.layer, -1000000.0, 1000000.0));
  clip.fadeIn = fadeIn > 0 ? &in : nullptr;
  clip.fadeOut = fadeOut > 0 ? &out : nullptr;
  m_importer->AddClip(clip);
  // A negative right wave means a mono edit. Otherwise the same clip record is used again, so that
  // position, length, source, fades and gain agree on both sides.
  if (edit.rightWave < 0) return;
  // Stereo: the right side on the next track, one layer above the left side; the
  // second channel of a two-channel wave, else the right wave's only channel.
  int32_t rightChannels = 1;
  clip.guid = WaveGuid(edit.rightWave, rightChannels);
  clip.track = m_track + 1;
  clip.channel = rightChannels >= 2 ? 1 : 0;
  clip.layer = clip.layer + 1;
  m_importer->AddClip(clip);
}

void QN4BisonReader::AddMark(const Qn4MarkRecord& mark) {
  // Clamped before the cast to keep the conversion defined. Marks do not depend on m_track, so
  // they may come before any track.
  const int32_t number = int32_t(std::clamp(mark.index, -1000000.0, 1000000.0));
  m_importer->AddLocator(At(Samples(mark.location)), 0, number, Wide(mark.name).c_str());
}
