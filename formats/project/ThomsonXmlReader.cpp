#include "formats/project/ThomsonXmlReader.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <pugixml.hpp>

#include "base/Log.h"
#include "formats/project/EditEngineDataPushPull.h"
#include "formats/project/XmlImporterWalker.h"
#include "media/audio/SampleProcessing.h"
#include "media/audio/SoundFileInfo.h"
#include "media/store/DataSourceManager.h"
#include "media/store/WindowsDeviceFolder.h"
#include "platform/DriveTable.h"
#include "platform/WinFormat.h"
#include "platform/WinText.h"
#include "runtime/AppFolders.h"
#include "runtime/FrameRate.h"
#include "runtime/TimeDomain.h"
#include "runtime/VUI.h"

namespace {

/// The folder that holds the media folder the user chose last, for the life of the process.
std::u16string& KeptFolder() {
  static std::u16string folder;
  return folder;
}

std::string Native(const std::u16string& path) { return plat::DriveTable::Get().ToNative(path); }

bool IsFolder(const std::u16string& path) {
  const std::string native = Native(path);
  std::error_code ec;
  return !native.empty() && std::filesystem::is_directory(native, ec);
}

int64_t RegularFileSize(const std::u16string& path) {
  const std::string native = Native(path);
  std::error_code ec;
  if (native.empty() || !std::filesystem::is_regular_file(native, ec)) return -1;
  const auto size = std::filesystem::file_size(native, ec);
  return ec ? -1 : int64_t(size);
}

/// The text of a file as wide text: UTF-8 when it is valid UTF-8, else Windows-1252.
std::u16string Wide(const char* text) {
  const std::string narrow = text != nullptr ? text : "";
  return plat::IsValidUtf8(narrow) ? plat::Utf8ToUtf16(narrow) : plat::Cp1252ToUtf16(narrow);
}

/// The last component of a path written with backslashes or slashes.
std::u16string LastComponent(std::u16string path) {
  while (!path.empty() && (path.back() == u'\\' || path.back() == u'/')) path.pop_back();
  const size_t at = path.find_last_of(u"\\/");
  return at == std::u16string::npos ? path : path.substr(at + 1);
}

bool IsPlainName(const std::u16string& name) {
  return !name.empty() && name != u"." && name != u".." && name.find_first_of(u"\\/:") == std::u16string::npos;
}

std::u16string Lower(std::u16string text) {
  for (char16_t& c : text) {
    if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
  }
  return text;
}

/// The current folder in program form, ending in a backslash; empty when it cannot be read.
std::u16string CurrentFolder() {
  std::error_code ec;
  const std::string native = std::filesystem::current_path(ec).string();
  if (ec || native.empty() || native[0] != '/') return {};
  std::u16string path = plat::DriveTable::Get().ToProgramPath(native);
  if (path.empty()) path = NativeToProgramPath(native);
  if (path.back() != u'\\') path += u'\\';
  return path;
}

/// The folder the media store holds for a location called `name`: a media folder of that
/// name (case ignored, as file names are), else a folder of that name inside a media
/// folder. Empty when no media folder has it.
std::u16string MediaStoreFolder(const std::u16string& name) {
  const Ptr<DataSourceManager> store = GetDataSourceManager();
  const Ptr<MediaFolderList> folders = store ? store->GetMediaFolders() : Ptr<MediaFolderList>();
  if (!folders) return {};
  std::u16string inside;
  MediaFolderList::Position position;
  for (Ptr<DeviceFolder> entry = folders->GetFirst(position); position; entry = folders->GetNext(position)) {
    if (!entry || !entry->HasClassName("DFolder")) continue;
    const std::u16string full = static_cast<const WindowsDeviceFolder*>(entry.get())->GetFullPath();
    if (full.empty()) continue;
    if (Lower(LastComponent(full)) == Lower(name) && IsFolder(full)) return full;
    if (inside.empty() && IsFolder(full + u"\\" + name)) inside = full + u"\\" + name;
  }
  return inside;
}

/// Frames in a day at the highest rate a project takes: bounds every length and position.
constexpr int64_t kDayFrames = int64_t(24) * 3600 * 30;

}  // namespace

bool ThomsonXmlReader::Open(const char16_t* path, VDataPush* importer) {
  if (importer == nullptr || path == nullptr) return false;
  m_importer = importer;
  m_path = std::u16string(path).substr(0, kPathLength - 1);
  const size_t slash = m_path.find_last_of(u'\\');
  m_xmlFolder = slash == std::u16string::npos ? std::u16string() : m_path.substr(0, slash + 1);
  m_cancelled = false;
  const int64_t size = RegularFileSize(m_path);
  pugi::xml_document document;
  // No DOCTYPE is read and no entity other than the five predefined ones is expanded.
  const unsigned options = pugi::parse_default & ~pugi::parse_doctype;
  const pugi::xml_parse_result parsed = size >= 0 && size <= kMaxFileBytes
                                            ? document.load_file(Native(m_path).c_str(), options)
                                            : pugi::xml_parse_result();
  if (size < 0 || size > kMaxFileBytes || !parsed) {
    LogMessageW(u"Could not parse %s", m_path.c_str());
    if (size >= 0 && parsed.status != pugi::status_ok) LogMessage("XML error at byte %lld: %s",
                                                                  static_cast<long long>(parsed.offset),
                                                                  parsed.description());
    return false;
  }
  m_importer->SetSourceFormat("XML");
  XmlImporterWalker walker(*this);
  document.traverse(walker);
  return !m_cancelled;
}

SAMPLE64 ThomsonXmlReader::At(int64_t frames) const {
  const __int128 ptu = __int128(frames) * kPtuPerSecond * m_fpsDenominator / m_fpsNumerator;
  return SAMPLE64(PTU(int64_t(ptu)));
}

bool ThomsonXmlReader::TimecodeFrames(const std::string& text, int64_t& frames, bool* drop) const {
  int h = 0, m = 0, s = 0, f = 0;
  char a = 0, b = 0, c = 0;
  if (std::sscanf(text.c_str(), "%2d%c%2d%c%2d%c%2d", &h, &a, &m, &b, &s, &c, &f) != 7 || h < 0 || h > 23 ||
      m < 0 || m > 59 || s < 0 || s > 59 || f < 0 || f >= (m_fpsNumerator + m_fpsDenominator - 1) / m_fpsDenominator) {
    return false;
  }
  const bool isDrop = text.size() > 2 && text[2] == ';';
  if (drop != nullptr) *drop = isDrop;
  const int64_t fps = (m_fpsNumerator + m_fpsDenominator / 2) / m_fpsDenominator;
  frames = (int64_t(h) * 3600 + m * 60 + s) * fps + f;
  if (isDrop && m_dropFrame) {
    const int64_t minutes = int64_t(h) * 60 + m;
    frames -= 2 * (minutes - minutes / 10);
  }
  return true;
}

void ThomsonXmlReader::HandleEdl(const pugi::xml_node& node) {
  const FrameRate current = CurrentTimeDomain().GetFrameRate();
  const bool pal = current.GetDenominator() != 0 && current.GetNumerator() == 25 * current.GetDenominator();
  const int64_t format = node.attribute("VIDEOFORMAT").as_llong(pal ? 1 : 2);
  (void)node.attribute("WIDTH").as_int(720);
  (void)node.attribute("HEIGHT").as_int(576);
  const std::string start = node.attribute("START_TIMECODE").as_string("00:00:00:00");
  bool drop = start.size() > 2 && start[2] == ';';
  if (drop && format != 2) {
    LogMessage("ERROR - drop frame -but NOT NTSC");
    drop = false;
  }
  // NTSC projects run at 30 frames a second exactly, as the files give their times.
  m_fpsNumerator = format == 2 ? 30000 : 25;
  m_fpsDenominator = format == 2 ? 1000 : 1;
  m_dropFrame = format == 2 && drop;
  m_importer->SetFrameRate(FrameRate(m_fpsNumerator, m_fpsDenominator, m_dropFrame));
  m_importer->SetSampleRate(SeamRate{48000, 1});
  int64_t frames = 0;
  if (!TimecodeFrames(start, frames)) {
    LogMessage("ThomsonXmlReader - the start timecode %s does not read; the project starts at 0", start.c_str());
    frames = 0;
  }
  m_start = m_position = frames;
  m_soundTrack = 0;
  m_picture = false;
  m_locations.clear();
  m_importer->NewProject(Wide(node.attribute("NAME").as_string()).c_str(), -1, -1, nullptr);
}

void ThomsonXmlReader::HandleTrack(const pugi::xml_node& node) {
  const std::string type = node.attribute("TYPE").as_string();
  if (type == "VIDEO") {
    m_position = m_start;
    m_picture = true;
    m_soundTrack = -1;
  } else if (type == "AUDIO") {
    m_position = m_start;
    m_picture = false;
    ++m_soundTrack;
  } else {
    LogMessage("%s track ignored", type.c_str());
  }
}

void ThomsonXmlReader::HandlePadClip(const pugi::xml_node& node, const pugi::xml_node& next) {
  const int64_t length = node.attribute("DURATION_IN_FRAMES").as_llong(0);
  if (length <= 0 || length > kDayFrames) {
    LogMessage("ThomsonXmlReader - a gap of %lld frames is skipped", static_cast<long long>(length));
    return;
  }
  const int32_t track = m_picture ? 0 : m_soundTrack;
  m_importer->AddSilence(m_picture ? 1 : 0, track, At(m_position), At(length).GetPtu());
  int64_t transition = 0;
  if (next && std::strcmp(next.name(), "TRANSITION") == 0 && !next.first_child()) {
    transition = std::clamp<int64_t>(next.attribute("DURATION_IN_FRAMES").as_llong(0), 0, length);
  }
  m_position += length - transition;
}

bool ThomsonXmlReader::AskForFolder(const std::u16string& name, std::u16string& folder) {
  VUI* ui = GetGlobalUI();
  // A user who neither picks a folder nor cancels is asked again, a bounded number of times.
  for (int asked = 0; ui != nullptr && asked < 16; ++asked) {
    char16_t buffer[kPathLength] = {};
    const std::u16string title = plat::FormatWString(u"Please locate the media folder: %s", name.c_str());
    const bool chosen = ui->FolderDialog(title.c_str(), buffer, int(kPathLength), KeptFolder().c_str());
    buffer[kPathLength - 1] = 0;
    std::u16string answer = chosen ? std::u16string(buffer) : std::u16string();
    while (!answer.empty() && answer.back() == u'\\') answer.pop_back();
    const char16_t* question = u"Cancel Import";
    if (!answer.empty()) {
      const size_t slash = answer.find_last_of(u'\\');
      KeptFolder() = slash == std::u16string::npos ? std::u16string() : answer.substr(0, slash + 1);
      if (Lower(LastComponent(answer)) == Lower(name)) {
        folder = answer;
        return true;
      }
      question = u"This is not the correct folder - Cancel Import";
    }
    if (ui->UserYesNo(question, false)) return false;
  }
  LogMessageW(u"ThomsonXmlReader - the media folder %s was not given", name.c_str());
  return false;
}

bool ThomsonXmlReader::Scan(const std::u16string& folder, const std::u16string& name, Location& location) {
  if (!IsFolder(folder)) {
    LogMessage("Folder does not exist");
    return false;
  }
  const std::u16string base = folder.back() == u'\\' ? folder : folder + u"\\";
  location.folder = base;
  for (int32_t i = 0; i < 4; ++i) {
    const std::u16string file = plat::FormatWString(u"audio_%d.pcm", int(i));
    const int64_t size = RegularFileSize(base + file);
    location.audio[i] = MediaGuid();
    if (size >= 2) {
      // Raw sound: 16-bit little-endian samples, one channel, 48 kHz, no header.
      SoundFileInfo info;
      info.bitsPerSample = 16;
      info.channels = 1;
      info.rateNumerator = 48000;
      info.length = size / 2;
      info.segments.push_back(SoundFileSegment{0, info.length * 2});
      info.segmentCount = 1;
      MediaGuid guid = m_importer->GetMediaGuidForFile((base + file).c_str());
      guid.SetChannel(0);
      if (!guid.IsNull() && m_importer->AddAudioMedia(guid, &info)) {
        location.audio[i] = guid;
      } else {
        LogMessageW(u"ERROR -didnt open sound file %s", (base + file).c_str());
      }
    }
    if (location.audio[i].IsNull()) location.audio[i] = m_importer->GetGuidForCookie((name + u"\\" + file).c_str(), 0);
  }
  location.video = MediaGuid();
  if (RegularFileSize(base + u"video.vid") > 0) {
    location.video = m_importer->GetMediaGuidForFile((base + u"video.vid").c_str());
    if (location.video.IsNull()) LogMessageW(u"Error could not attach to vid file %s", (base + u"video.vid").c_str());
  }
  if (location.video.IsNull()) location.video = m_importer->GetGuidForCookie((name + u"\\video.vid").c_str(), 0);
  return true;
}

bool ThomsonXmlReader::FindLocation(const std::u16string& key, Location& location) {
  const std::u16string name = LastComponent(key);
  // The places a location's folder is looked for, in order: the key itself, a folder of
  // the media store, beside the project file, in the current folder, and in the folder
  // the user last chose a media folder in. Only a plain name is joined to a folder, so
  // no location reaches outside the folder it is looked for in.
  std::u16string candidates[5];
  if (key.size() >= 2 && key[1] == u':' && key.find(u"..") == std::u16string::npos) candidates[0] = key;
  if (IsPlainName(name)) {
    if (m_searchMediaStore) candidates[1] = MediaStoreFolder(name);
    candidates[2] = m_xmlFolder + name;
    if (const std::u16string current = CurrentFolder(); !current.empty()) candidates[3] = current + name;
    if (!KeptFolder().empty()) candidates[4] = KeptFolder() + name;
  }
  for (const std::u16string& candidate : candidates) {
    if (!candidate.empty() && Scan(candidate, name, location)) return true;
  }
  if (!IsPlainName(name)) {
    LogMessageW(u"ThomsonXmlReader - the location %s names no folder", key.c_str());
    location = Location();
    for (int32_t i = 0; i < 4; ++i) {
      location.audio[i] = m_importer->GetGuidForCookie(plat::FormatWString(u"%s\\audio_%d.pcm", key.c_str(), i).c_str(), 0);
    }
    location.video = m_importer->GetGuidForCookie((key + u"\\video.vid").c_str(), 0);
    return true;
  }
  for (;;) {
    std::u16string folder;
    if (!AskForFolder(name, folder)) return false;
    if (Scan(folder, name, location)) return true;
  }
}

void ThomsonXmlReader::HandleClip(const pugi::xml_node& node, const pugi::xml_node& previous,
                                  const pugi::xml_node& next) {
  const std::u16string clipName = Wide(node.attribute("NAME").as_string());
  const std::u16string key =
      (Wide(node.attribute("LOCATION").as_string()) + Wide(node.attribute("ASSET_ID").as_string())).substr(0, 260);
  const int64_t duration = node.attribute("DURATION_IN_FRAMES").as_llong(-1);
  LogMessageW(u"ThomsonXmlReader::ProcessClip %s, %s duration %d", clipName.c_str(), key.c_str(), int(duration));
  m_cancelled = false;
  if (duration <= 0 || duration > kDayFrames) {
    LogMessageW(u"ThomsonXmlReader::ProcessClip - the clip %s has no length of its own (%lld frames) and is skipped",
                clipName.c_str(), static_cast<long long>(duration));
    return;
  }
  const auto transition = [](const pugi::xml_node& n, int64_t limit) -> int64_t {
    if (!n || n.type() != pugi::node_element || std::strcmp(n.name(), "TRANSITION") != 0 || n.first_child()) return 0;
    return std::clamp<int64_t>(n.attribute("DURATION_IN_FRAMES").as_llong(0), 0, limit);
  };
  const int64_t fadeIn = transition(previous, duration);
  const int64_t fadeOut = transition(next, duration);

  auto known = m_locations.find(key);
  if (known == m_locations.end()) {
    Location location;
    if (!FindLocation(key, location)) {
      LogMessage("::ProcessClip USer canceled");
      m_position += duration;
      m_cancelled = true;
      return;
    }
    known = m_locations.emplace(key, location).first;
  }
  const Location& location = known->second;
  int64_t in = 0;
  const pugi::xml_attribute frameIn = node.attribute("FRAME_INDEX_IN");
  if (frameIn) {
    in = frameIn.as_llong(0);
  } else if (const pugi::xml_attribute tc = node.attribute("TIMECODE_IN")) {
    if (!TimecodeFrames(tc.as_string(), in)) {
      LogMessage("ThomsonXmlReader - the in point %s does not read; 0 is taken", tc.as_string());
      in = 0;
    }
  }
  in = std::clamp<int64_t>(in, 0, kDayFrames);
  const int64_t source = std::clamp<int64_t>(node.attribute("SOURCE_TRACK").as_llong(0), 0, 3);
  const double gainDb = node.attribute("AUDIO_GAIN").as_double(0.0);
  const int32_t gain = std::isfinite(gainDb) ? int32_t(std::lround(std::clamp(gainDb, -1000.0, 1000.0) * 10)) : 0;

  FadeRecord in_fade, out_fade;
  in_fade.length = At(fadeIn);
  out_fade.length = At(fadeOut);
  for (FadeRecord* fade : {&in_fade, &out_fade}) {
    fade->level = -30;
    fade->curve = 50;
    fade->cacheKey = -1;
  }
  PushClip clip;
  clip.mediaType = m_picture ? 1 : 0;
  clip.track = m_picture ? 0 : m_soundTrack;
  clip.position = At(m_position);
  clip.lengthPtu = At(duration).GetPtu();
  clip.guid = m_picture ? location.video : location.audio[source];
  clip.sourceIn = At(in);
  clip.referenceTime = SAMPLE64(int64_t(0));
  clip.name = clipName;
  if (!m_picture) clip.gain = &gain;
  clip.fadeIn = &in_fade;
  clip.fadeOut = &out_fade;
  m_importer->AddClip(clip);
  m_position += duration - fadeOut;
}

bool ImportThomsonIntoProject(EditEngine& engine, std::u16string path) {
  if (path.empty()) {
    char16_t picked[ThomsonXmlReader::kPathLength] = {};
    if (!UserFileDialog(u"Import Thomson XML Project", picked, u".xml", u"Thomson XML Project|*.xml|All Files|*.*||",
                        true)) {
      return false;
    }
    picked[ThomsonXmlReader::kPathLength - 1] = 0;
    path = picked;
  }
  Ptr<EditEngineDataPushPull> seam(new EditEngineDataPushPull(&engine, true, 0));
  ThomsonXmlReader reader;
  reader.SetSearchMediaStore(true);
  if (reader.Open(path.c_str(), seam.get())) return true;
  UserMessage(u"Failed to open file %s", path.c_str());
  return false;
}
