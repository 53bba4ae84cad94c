/*
 * Writes a project file and a file for each track, each one first into a temporary file that takes
 * the target's place when Finish succeeds. The calls go Open, WriteHeader, BeginTrack with its
 * AddEvent calls, then Close. An Out carries the stream, the count of open braces and an ok flag
 * that stays false after a failed write. BeginTrack completes the track before it, and markers
 * wait in memory until Close, because the track list in the project file is still open. Whatever
 * is not finished is thrown away by the destructor.
 */
#include "formats/opentl/OpenTLWriter.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <filesystem>

#include "base/DFile.h"
#include "base/Log.h"
#include "platform/DriveTable.h"
#include "platform/ReplaceFile.h"
#include "platform/VolumeInfo.h"
#include "platform/WinText.h"
#include "runtime/VUI.h"

namespace {

std::string Native(const std::u16string& path) { return plat::DriveTable::Get().ToNative(path); }

/// A text in double quotes, with each backslash and double quote escaped.
std::string Quoted(const std::u16string& text) {
  std::string out = "\"";
  for (const char c : plat::Utf16ToUtf8(text)) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}

// The value is put in as it stands, so texts have to arrive already quoted.
std::string Property(const char* key, const std::string& value) { return std::string(key) + "(" + value + ")"; }
std::string Property(const char* key, int64_t value) { return Property(key, std::to_string(value)); }

}  // namespace

OpenTLWriter::~OpenTLWriter() {
  Discard(m_track);
  Discard(m_project);
}

bool OpenTLWriter::Create(Out& out, const std::u16string& path) {
  // The reset drops the old stream without closing it, so out must have been finished or discarded
  // before. BeginTrack does this for m_track by calling Finish.
  out = Out();
  out.target = Native(path);
  if (out.target.empty()) return false;
  std::error_code ec;
  const auto status = std::filesystem::symlink_status(out.target, ec);
  // A link is followed here: one to a regular file passes, while one that leads nowhere or to a
  // directory is refused. A target that does not exist yet passes too.
  if (!ec && std::filesystem::exists(status) && !std::filesystem::is_regular_file(std::filesystem::status(out.target, ec))) {
    LogMessage("OpenTLWriter - %s is not a regular file and is not replaced", out.target.c_str());
    return false;
  }
  out.temp = plat::PartialFileFor(out.target);
  // What an earlier run left beside the file goes (a link as a link, never its target),
  // and the file is written into one of its own.
  if (!std::filesystem::is_directory(std::filesystem::symlink_status(out.temp, ec))) std::filesystem::remove(out.temp, ec);
  // The x mode makes fopen fail if the name still exists, for instance when the removal above did
  // not work, so nothing already there is written over.
  out.file = std::fopen(out.temp.c_str(), "wbx");
  return out.file != nullptr;
}

void OpenTLWriter::Raw(Out& out, const std::string& text) {
  if (out.file != nullptr && std::fwrite(text.data(), 1, text.size(), out.file) != text.size()) out.ok = false;
}

// The line break goes before the text, so the first entry of a file is written with Raw and the
// file does not start with an empty line. The indent is three spaces per open brace.
void OpenTLWriter::Line(Out& out, const std::string& text) {
  Raw(out, "\r\n" + std::string(size_t(out.depth) * 3, ' ') + text);
}

bool OpenTLWriter::Finish(Out& out) {
  if (out.file == nullptr) return true;
  // Closes the braces still open, counted by depth, so callers can leave lists open. The depth
  // drops before the line is written, which puts each brace under its opening one.
  while (out.depth > 0) {
    --out.depth;
    Line(out, "}");
  }
  Raw(out, "#");
  // fclose comes first in the condition so that the stream is closed even when ok is already
  // false. Its result counts because buffered data may fail to reach the disk only at this point.
  const bool written = std::fclose(out.file) == 0 && out.ok;
  out.file = nullptr;
  std::string error;
  if (!written || !plat::ReplaceWithFile(out.temp, out.target, &error)) {
    LogMessage("OpenTLWriter - could not write %s %s", out.target.c_str(), error.c_str());
    std::remove(out.temp.c_str());
    return false;
  }
  return true;
}

void OpenTLWriter::Discard(Out& out) {
  if (out.file == nullptr) return;
  std::fclose(out.file);
  out.file = nullptr;
  std::remove(out.temp.c_str());
}

bool OpenTLWriter::Open(const char16_t* path) {
  const std::u16string project = path != nullptr ? path : u"";
  if (!Create(m_project, project)) {
    LogMessageW(u"Couldn't open file %s", project.c_str());
    return false;
  }
  m_drive = project.size() >= 2 && project[1] == u':' ? project.substr(0, 2) : std::u16string();
  const size_t slash = project.find_last_of(u'\\');
  m_folder = slash == std::u16string::npos ? std::u16string() : project.substr(m_drive.size(), slash + 1 - m_drive.size());
  m_base = slash == std::u16string::npos ? project : project.substr(slash + 1);
  const size_t dot = m_base.find_last_of(u'.');
  // "Demo.tl" becomes "Demo", the prefix of the track file names. A dot in first place is kept, as
  // otherwise a name like ".demo" would become empty.
  if (dot != std::u16string::npos && dot > 0) m_base.erase(dot);
  for (const char16_t* sub : {u"Track Files", u"Audio Files"}) {
    const std::u16string folder = m_drive + m_folder + sub;
    if (!DFile::FolderExists(folder.c_str()) && !DFile::CreateFolder(folder.c_str())) {
      LogMessageW(u"Could not create directory %s", (m_folder + sub).c_str());
      Discard(m_project);
      return false;
    }
  }
  uint32_t serial = 0;
  if (plat::GetVolumeSerialNumber(Native(m_drive + m_folder), serial)) {
    char text[16];
    std::snprintf(text, sizeof text, "%" PRIX32, serial);
    m_volume = text;
  } else {
    LogMessage("could not get volume information");
    m_volume.clear();
  }
  m_tracks = false;
  return true;
}

int32_t OpenTLWriter::SampleRateCode(int32_t sampleRate, bool& known) {
  int32_t rate = sampleRate;
  int32_t code = 0;
  // 96000 is halved to 48000, entry 4, and gives 64 + 4 = 68. Odd rates lose a half in the
  // division, which the ranges absorb: 88111 becomes 44055 and still meets the first one. An
  // unknown rate returns plain 4 without the 64, which is 48000.
  if (rate >= 60001) {
    rate /= 2;
    code = 64;
  }
  static const struct {
    int32_t low, high;
  } kRanges[] = {{44051, 44059}, {44100, 44100}, {44141, 44149}, {47951, 47959}, {48000, 48000},
                 {48041, 48049}, {42291, 42299}, {42331, 42339}, {45931, 45939}, {45981, 45989},
                 {46031, 46039}, {46076, 46084}, {49996, 50004}, {50046, 50054}};
  for (int32_t i = 0; i < int32_t(std::size(kRanges)); ++i) {
    if (rate >= kRanges[i].low && rate <= kRanges[i].high) {
      known = true;
      return code + i;
    }
  }
  known = false;
  return 4;
}

int32_t OpenTLWriter::FrameRateCode(int32_t rateCode, bool dropFrame, bool& known) {
  known = true;
  switch (rateCode) {
    case 0: return 3;
    case 1: return 2;
    case 2: return dropFrame ? 5 : 4;
    case 4: return dropFrame ? 1 : 0;
    default: known = false; return 2;
  }
}

bool OpenTLWriter::WriteHeader(int32_t sampleRate, const std::u16string& name, int32_t rateCode, bool dropFrame) {
  if (m_project.file == nullptr) return false;
  std::u16string shown = name;
  // Double quotes in the project name become single ones before Quoted runs, so no escaped quote
  // appears in PJNM. Track and clip names are escaped instead.
  std::replace(shown.begin(), shown.end(), u'"', u'\'');
  bool known = false;
  const int32_t smrt = SampleRateCode(sampleRate, known);
  if (!known) UserMessage(u"Sample Rate is not compatible.. defaulting to 48000");
  const int32_t frrt = FrameRateCode(rateCode, dropFrame, known);
  if (!known) UserMessage(u"Frame Rate is not compatible.. defaulting to PAL(25fps)");
  Raw(m_project, Property("PJNM", Quoted(shown)));
  Line(m_project, Property("SMRT", smrt));
  Line(m_project, Property("FRRT", frrt));
  Line(m_project, Property("SASI", 2));
  Line(m_project, Property("SNTY", "\"WAV\""));
  Line(m_project, Property("PUSQ", 0));
  Line(m_project, Property("TKSQ", 0));
  return m_project.ok;
}

bool OpenTLWriter::BeginTrack(int32_t number, const std::u16string& name) {
  if (m_project.file == nullptr) return false;
  if (!m_tracks) {
    // The track list is opened by the first track and stays open at depth 1 for the others. A
    // project without tracks therefore has no TKLS at all.
    Line(m_project, "TKLS");
    Line(m_project, "{");
    m_project.depth = 1;
    m_tracks = true;
  }
  std::u16string legal = name;
  // MakeLegalFileName changes the text in place through a bare pointer, so a terminating zero is
  // added for it and taken off again afterwards.
  legal.push_back(0);
  DFile::MakeLegalFileName(legal.data());
  legal.resize(legal.size() - 1);
  const std::u16string stem = m_drive + m_folder + u"Track Files\\" + m_base + u"_" + legal;
  std::u16string path = stem;
  for (int32_t n = 1; DFile::Exists(path.c_str()) || DFile::FolderExists(path.c_str()); ++n) {
    path = stem + plat::Utf8ToUtf16(std::to_string(n));
  }
  if (!Finish(m_track)) return false;
  m_trackPath = path;
  const std::u16string written = path.substr(m_drive.size()).substr(0, 260);

  Line(m_project, "TRAK");
  Line(m_project, "{");
  m_project.depth = 2;
  Line(m_project, Property("TKNM", Quoted(name)));
  Line(m_project, Property("TKIN", number));
  Line(m_project, "TKDS");
  Line(m_project, "{");
  m_project.depth = 3;
  Line(m_project, "FILE");
  Line(m_project, "{");
  m_project.depth = 4;
  Line(m_project, Property("VLTY", "\"FAT-32\""));
  Line(m_project, Property("VLNM", "\"" + m_volume + "\""));
  Line(m_project, Property("DSNM", Quoted(written)));
  // Closes FILE, TKDS and TRAK in turn. The depth ends at 1, inside TKLS, where the next track or
  // Close takes over.
  for (int32_t depth = 3; depth >= 1; --depth) {
    m_project.depth = depth;
    Line(m_project, "}");
  }
  if (!Create(m_track, path)) {
    LogMessageW(u"Couldn't open file %s", path.c_str());
    return false;
  }
  Raw(m_track, Property("TKNM", Quoted(name)));
  Line(m_track, Property("STTM", 0));
  Line(m_track, "EDLS");
  Line(m_track, "{");
  m_track.depth = 1;
  return m_project.ok && m_track.ok;
}

bool OpenTLWriter::AddEvent(const std::u16string& clipName, int64_t position, int64_t offset, int64_t fadeIn,
                            int64_t length, int64_t fadeOut, float gainDb, const std::u16string& mediaPath,
                            bool muted) {
  if (m_track.file == nullptr) return false;
  position = std::max<int64_t>(position, 0);
  offset = std::max<int64_t>(offset, 0);
  fadeIn = std::max<int64_t>(fadeIn, 0);
  fadeOut = std::max<int64_t>(fadeOut, 0);
  // Half of each fade lies outside the clip; the half before it is limited to the time
  // before the clip and to the media before its offset, so no time wraps below zero.
  const int64_t before = std::min({fadeIn / 2, position, offset});
  const int64_t after = fadeOut / 2;
  // The gain as the linear factor the readers take, rounded up at the twelfth decimal so
  // that it reads back as the same tenth of a dB down to -99 dB (six decimals held only
  // two figures there: -99.0 dB came back as -98.5).
  // The gain is a whole number of tenths of a dB: a float's noise would go below it.
  const double tenths = std::isfinite(gainDb) ? std::round(double(gainDb) * 10.0) : 0.0;
  // Dividing tenths by 200 is the usual dB / 20. A gain of -6.02 dB rounds to -60 tenths and is
  // written as 0.501187233628. The same text goes into INGN and FNGN, so the reader's average of
  // the two gives it back.
  const double linear = std::ceil(std::pow(10.0, tenths / 200.0) * 1e12) / 1e12;
  char gain[64];
  std::snprintf(gain, sizeof gain, "%.12f", std::isfinite(linear) ? linear : 1.0);
  // Times are held to the unsigned 32-bit range, and the reader refuses anything at or above 2^32.
  // Negative values become 0.
  const auto time = [](int64_t value) { return std::to_string(uint32_t(std::clamp<int64_t>(value, 0, UINT32_MAX))); };

  Line(m_track, "EVNT");
  Line(m_track, "{");
  m_track.depth = 2;
  Line(m_track, Property("EDNM", Quoted(clipName)));
  Line(m_track, Property("EDPT", time(position - before)));
  Line(m_track, Property("EDLN", time(length + before + after)));
  Line(m_track, Property("RULN", time(fadeIn)));
  Line(m_track, Property("RUOF", time(before)));
  Line(m_track, Property("RUSH", 0));
  Line(m_track, Property("RDLN", time(fadeOut)));
  Line(m_track, Property("RDOF", time(after)));
  Line(m_track, Property("RDSH", 0));
  Line(m_track, Property("INGN", gain));
  Line(m_track, Property("FNGN", gain));
  if (muted) Line(m_track, Property("EVMU", 1));
  Line(m_track, Property("DSOF", time(offset - before)));
  Line(m_track, Property("SNTY", "\"WAV\""));
  Line(m_track, "EVDS");
  Line(m_track, "{");
  m_track.depth = 3;
  Line(m_track, "FILE");
  Line(m_track, "{");
  m_track.depth = 4;
  Line(m_track, Property("VLTY", "\"FAT-32\""));
  Line(m_track, Property("VLNM", "\"" + m_volume + "\""));
  Line(m_track, Property("DSNM", Quoted(mediaPath.substr(0, 260))));
  for (int32_t depth = 3; depth >= 1; --depth) {
    m_track.depth = depth;
    Line(m_track, "}");
  }
  return m_track.ok;
}

void OpenTLWriter::AddMarker(int32_t number, int64_t point, const std::u16string& name) {
  m_markers.push_back({number, point, name});
}

bool OpenTLWriter::Close() {
  if (m_project.file != nullptr && !m_markers.empty()) {
    // The track list has to be closed first, so that MKLS stands at the top level beside TKLS and
    // not inside it. Without markers Finish closes these braces.
    while (m_project.depth > 0) {
      --m_project.depth;
      Line(m_project, "}");
    }
    Line(m_project, "MKLS");
    Line(m_project, "{");
    for (const Marker& marker : m_markers) {
      m_project.depth = 1;
      Line(m_project, "MARK");
      Line(m_project, "{");
      m_project.depth = 2;
      Line(m_project, Property("MKNB", marker.number));
      Line(m_project, Property("MKPT", std::to_string(uint32_t(std::clamp<int64_t>(marker.point, 0, UINT32_MAX)))));
      Line(m_project, Property("MKNM", Quoted(marker.name)));
      m_project.depth = 1;
      Line(m_project, "}");
    }
    m_project.depth = 0;
    Line(m_project, "}");
    m_markers.clear();
  }
  // Both results are taken before they are combined, so the last track file is completed even when
  // the project file failed.
  const bool project = Finish(m_project);
  const bool track = Finish(m_track);
  return project && track;
}
