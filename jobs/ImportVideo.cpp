#include "jobs/ImportVideo.h"

#include "formats/omf/OMFVideoImportDataSource.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <system_error>

#include "base/DFile.h"
#include "base/FunctionTimer.h"
#include "base/Log.h"
#include "base/VException.h"
#include "engines/VAVEngine.h"
#include "formats/foreign/AVIFILTIN.h"
#include "formats/foreign/QTImportDataSource.h"
#include "formats/foreign/SequentialBitmapImporter.h"
#include "formats/foreign/VAVImportDataSource.h"
#include "media/store/DataSourceManager.h"
#include "media/store/MediaGuid.h"
#include "media/store/VContext.h"
#include "media/store/VSound.h"
#include "media/store/VVideoDatasink.h"
#include "media/store/VVideoFrameBuffer.h"
#include "media/store/VVideoSource.h"
#include "platform/NativePath.h"
#include "platform/WinText.h"
#include "runtime/ConfigSections.h"
#include "runtime/FrameRate.h"
#include "runtime/TimeDomain.h"
#include "runtime/VUI.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/model/AudioTrack.h"
#include "timeline/model/ClipMedia.h"
#include "timeline/model/SimpleClip.h"
#include "timeline/model/SimpleTrack.h"
#include "timeline/model/VTrack.h"
#include "timeline/model/VideoClip.h"
#include "video/FrameOperations.h"
#include "video/PictureResize.h"
#include "video/PixelConversion.h"

namespace {

std::mutex g_lastImportLock;
std::u16string g_lastImportedFile;

char16_t LowerImport(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c; }

/// Bytes a second of the recording format at the rate and size: 4:2:2 for
/// Uncompressed, 3,600,000 for DV25, a fraction of 4:2:2 for the compressed formats.
int64_t ImportBytesPerSecond(double rate, int32_t width, int32_t height, int32_t format, int32_t jpegQuality) {
  const int64_t uncompressed = int64_t(rate * double(width) * 2.0 * double(height));
  switch (format) {
    case ImportVideo::kUncompressed: return uncompressed;
    case ImportVideo::kDv25: return 3600000;
    case ImportVideo::kMJpeg: {
      const int64_t divisor = jpegQuality >= 90 ? 10 : jpegQuality >= 80 ? 15 : jpegQuality >= 60 ? 20
                              : jpegQuality >= 50 ? 5 : 6;
      return uncompressed / divisor;
    }
    case ImportVideo::kLosslessCompressed: return uncompressed / 2;
    default:
      LogMessage("Illegal video format");
      return uncompressed;
  }
}

/// A note of the file the sound was taken from: its path, size and time.
std::string SourceNoteOf(const std::u16string& path) {
  const std::string native = plat::ToNativePath(std::u16string_view(path));
  std::error_code error;
  const uintmax_t size = std::filesystem::file_size(native, error);
  const auto time = std::filesystem::last_write_time(native, error);
  std::ostringstream note;
  note << plat::Utf16ToUtf8(path) << "\n" << (error ? 0 : size) << "\n"
       << (error ? 0 : int64_t(time.time_since_epoch().count())) << "\n";
  return note.str();
}

std::string ReadNote(const std::string& nativePath) {
  std::ifstream in(nativePath, std::ios::binary);
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  return text.str().substr(0, 4096);
}

}  // namespace

ImportVideo::ImportVideo(const Ptr<VAudioEngine>& engine) {
  if (engine && engine->SupportsMediaType(1)) m_engine = engine;
}

ImportVideo::~ImportVideo() { CloseSource(); }

std::u16string ImportVideo::GetLastImportedFile() {
  std::lock_guard<std::mutex> hold(g_lastImportLock);
  return g_lastImportedFile;
}

bool ImportVideo::ImportFile(const Ptr<VAudioEngine>& engine, const std::u16string& path, const SAMPLE64& at,
                             uint32_t dropRules) {
  ImportVideo import(engine);
  // The file is known: the last one imported is not read again (nor asked about).
  import.TakeKeptChoices();
  import.fileName = path;
  import.placeAt = at;
  import.dropRules = dropRules;
  return import.OnFindFilenameButton() && import.OnOK();
}

bool ImportVideo::IsNativeExtension(const std::u16string& e) {
  return e == u".vmu" || e == u".vmj" || e == u".vmh" || e == u".dif" || e == u".dv";
}

std::unique_ptr<VAVImportDataSource> ImportVideo::MakeImportSource(const std::u16string& e) {
  if (IsNativeExtension(e)) return nullptr;
  if (e == u".mov" || e == u".mp4") return std::make_unique<QTImportDataSource>();
  if (e == u".omf") return std::make_unique<OMFVideoImportDataSource>();
  if (e == u".bmp" || e == u".cin") return std::make_unique<SequentialBitmapImporter>();
  return std::make_unique<AVIFILTIN>();
}

int32_t ImportVideo::GetRecordFormat() const { return std::clamp(g_videoSettings.videoRecordFormat, 0, 3); }

void ImportVideo::SetRecordFormat(int32_t format) {
  g_videoSettings.videoRecordFormat = std::clamp(format, 0, 3);
  if (const Ptr<DataSourceManager> store = GetDataSourceManager()) {
    store->SetVideoRecordFormat(g_videoSettings.videoRecordFormat);
    store->SetVideoRecordJpegQuality(g_videoSettings.videoRecordJpegQuality);
  }
  UpdateFormatControls();
}

void ImportVideo::CloseSource() {
  if (m_source) {
    m_source->Close();
    m_source.reset();
  }
}

void ImportVideo::OnInitDialog() {
  TakeKeptChoices();
  const std::u16string last = GetLastImportedFile();
  if (!last.empty() && DFile::Exists(last.c_str())) {
    fileName = last;
    OnFindFilenameButton();
  }
}

void ImportVideo::TakeKeptChoices() {
  importAudio = g_importSettings.audio;
  scale = std::clamp(g_importSettings.scaleMethod, 0, 5);
  crop = g_importSettings.cropInsteadOfScale;
  conversion = std::clamp(g_importSettings.rgbToYCbCrAlgorithm, 0, 2);
  int32_t format = std::clamp(g_videoSettings.videoRecordFormat, 0, 3);
  if (format == kMJpeg || format == kLosslessCompressed) format = kUncompressed;
  SetRecordFormat(format);
  UpdateScale();
  UpdateFrameRate();
}

bool ImportVideo::FindNativeMedia() {
  const Ptr<DataSourceManager> store = GetDataSourceManager();
  MediaFileIdentity identity;
  const Ptr<VMedia> media = store ? store->GetMediaForFile(fileName.c_str(), identity, nullptr, 1, true)
                                  : Ptr<VMedia>();
  if (!media) {
    UserWarning(u"Error: native format file %s could not be imported", fileName.c_str());
    return false;
  }
  m_native = AsVideoSource(media);
  if (!m_native) {
    UserWarning(u"Error: native format file %s should be video but isnt", fileName.c_str());
    return false;
  }
  return true;
}

bool ImportVideo::PlaceFileAsIs() {
  m_result = Result();
  CloseSource();
  m_native = Ptr<VVideoSource>();
  if (!FindNativeMedia()) return false;
  const size_t slash = fileName.find_last_of(u"\\/:");
  const size_t dot = fileName.find_last_of(u'.');
  const size_t nameStart = slash == std::u16string::npos ? 0 : slash + 1;
  m_baseName = fileName.substr(nameStart, (dot != std::u16string::npos && dot > nameStart ? dot : fileName.size()) - nameStart);
  return PlaceNative();
}

bool ImportVideo::OnFindFilenameButton() {
  m_nameChanged = false;
  CloseSource();
  m_native = Ptr<VVideoSource>();
  const size_t slash = fileName.find_last_of(u"\\/:");
  const size_t dot = fileName.find_last_of(u'.');
  const bool hasExtension = dot != std::u16string::npos && (slash == std::u16string::npos || dot > slash);
  const size_t nameStart = slash == std::u16string::npos ? 0 : slash + 1;
  m_baseName = fileName.substr(nameStart, (hasExtension ? dot : fileName.size()) - nameStart);
  m_extension = hasExtension ? fileName.substr(dot) : std::u16string();
  for (char16_t& c : m_extension) c = LowerImport(c);

  if (IsNativeExtension(m_extension)) {
    if (!FindNativeMedia()) return false;
    UserWarning(u"%s is a native format file", fileName.c_str());
    UpdateScale();
    UpdateFrameRate();
    UpdateDetails();
    UpdateFormatControls();
    return true;
  }
  try {
    m_source = MakeImportSource(m_extension);
  } catch (...) {
    LogMessageW(u"CImportVideoDlg::OnFindFilenameButton - Caught an exception creating importer for file %s",
                fileName.c_str());
    UserWarning(u"Caught an exception creating importer for file.");
    return false;
  }
  if (!m_source) {
    UserWarning(u"Could not open file");
    return false;
  }
  try {
    m_source->SetRgbToYCbCrAlgorithm(conversion);
    if (m_source->Open(fileName.c_str(), 0, nullptr, false)) {
      m_openCode = 0;
    } else if (m_source->Open(fileName.c_str(), 5, nullptr, false)) {
      m_openCode = 5;
    } else {
      UserWarning(u"Could not open file");
      m_source.reset();
      return false;
    }
    if (m_source->HasVariableFrameRate())
      UserWarning(u"Quicktime file contains variable frame rates, will not play back correctly");
    if (GetRecordFormat() == kDv25) {
      const double r = m_source->GetFrameRate();
      if (std::lround(r * 100.0) == 2997) scale = kNtscSize, rate = kNtscRate;
      else if (r == 25.0) scale = kPalSize, rate = kPalRate;
    }
    UpdateScale();
    UpdateFrameRate();
    UpdateDetails();
    UpdateFormatControls();
  } catch (...) {
    LogMessageW(u"CImportVideoDlg::OnFindFilenameButton - Caught an exception trying to get details about %s",
                fileName.c_str());
    UserWarning(u"Caught an exception trying to get details for file.");
    m_source.reset();
    return false;
  }
  return true;
}

void ImportVideo::UpdateScale() {
  const bool dv = GetRecordFormat() == kDv25;
  switch (scale) {
    case kNativeSize:
      if (m_native) width = m_native->GetWidth(), height = m_native->GetHeight();
      else if (m_source) width = m_source->GetWidth(), height = m_source->GetHeight();
      else width = height = 0;
      break;
    case kPalSize:
      width = 720, height = 576;
      if (dv) rate = kPalRate, frameRate = 25.0;
      break;
    case kNtscSize:
      width = 720, height = 480;
      if (dv) rate = kNtscRate, frameRate = 29.97;
      break;
    case kHdSize: width = 1920, height = 1080; break;
    case kVideoWindowSize: {
      width = 300, height = 200;
      if (auto* video = dynamic_cast<VAVEngine*>(m_engine.get())) video->GetVideoSize(width, height);
      break;
    }
    default: break;
  }
  width = std::clamp(width, 0, 9999);
  height = std::clamp(height, 0, 9999);
  m_controls.sizeEdits = scale == kCustomSize;
  m_controls.aspectAndCrop = scale != kNativeSize;
}

void ImportVideo::UpdateFrameRate() {
  if (m_source && !m_source->HasFrameRate()) {
    double answer = 25.0;
    if (GetUserDouble(u"What is the frame rate of this file ?", answer, 10.0, 100.0)) {
      m_userRate = answer;
      m_source->SetFrameRate(answer);
    }
  }
  const bool dv = GetRecordFormat() == kDv25;
  switch (rate) {
    case kNativeRate:
      if (m_native) frameRate = m_native->GetFrameRate().AsDouble();
      else if (m_source) frameRate = m_source->GetFrameRate();
      else frameRate = 1.0;
      break;
    case kPalRate:
      frameRate = 25.0;
      if (dv) scale = kPalSize, width = 720, height = 576;
      break;
    case kNtscRate:
      frameRate = 29.97;
      if (dv) scale = kNtscSize, width = 720, height = 480;
      break;
    case kFilmRate: frameRate = 24.0; break;
    default: break;
  }
  frameRate = std::clamp(frameRate, 0.01, 100.0);
  m_controls.rateEdit = rate == kCustomRate;
}

void ImportVideo::UpdateDetails() {
  int32_t w = 0, h = 0, frames = 0;
  FrameRate r(25, 1);
  if (m_native) {
    w = m_native->GetWidth(), h = m_native->GetHeight(), frames = m_native->GetNumFrames().GetValue();
    r = m_native->GetFrameRate();
  } else if (m_source) {
    w = m_source->GetWidth(), h = m_source->GetHeight(), frames = m_source->GetNumFrames();
    r.FromDouble(m_source->GetFrameRate());
  } else {
    return;
  }
  char text[64];
  std::snprintf(text, sizeof text, "%d x %d", int(w), int(h));
  sizeText = plat::Utf8ToUtf16(text);
  std::snprintf(text, sizeof text, "%f", r.AsDouble());
  rateText = plat::Utf8ToUtf16(text);
  std::snprintf(text, sizeof text, "%d", int(frames));
  framesText = plat::Utf8ToUtf16(text);
  const double seconds = r.AsDouble() > 0.0 ? frames / r.AsDouble() : 0.0;
  const SAMPLE64 duration(seconds * g_pTimeDomain->GetSampleRateNumerator() /
                          std::max(1, g_pTimeDomain->GetSampleRateDenominator()));
  timeText = duration.ToString(true);
  rangeFrom = 1;
  rangeTo = uint32_t(std::max(frames, 0));
}

void ImportVideo::UpdateFormatControls() {
  Controls c;
  if (m_native) {
    for (bool& s : c.scales) s = false;
    for (bool& r : c.rates) r = false;
    c.scales[kNativeSize] = c.rates[kNativeRate] = true;
    scale = kNativeSize;
    rate = kNativeRate;
    c.audio = c.range = c.conversion = c.format = false;
    importRange = false;
  } else if (GetRecordFormat() == kDv25) {
    for (bool& s : c.scales) s = false;
    for (bool& r : c.rates) r = false;
    c.scales[kPalSize] = c.scales[kNtscSize] = c.rates[kPalRate] = c.rates[kNtscRate] = true;
    if (scale != kPalSize && scale != kNtscSize) scale = kPalSize;
    if (rate != kPalRate && rate != kNtscRate) rate = kPalRate;
  }
  c.sizeEdits = scale == kCustomSize && !m_native;
  c.aspectAndCrop = scale != kNativeSize;
  c.rateEdit = rate == kCustomRate && !m_native;
  m_controls = c;
}

void ImportVideo::ApplyDropRules() {
  if (!m_source) return;
  const bool quicktime = m_extension == u".mov" || m_extension == u".mp4";
  if ((dropRules & kDropToOwnTimecode) != 0 && m_source->HasStartTimecode()) {
    // Frames since midnight at the file's nominal rate, as its label reads.
    const int32_t base = std::clamp(int32_t(std::lround(m_source->GetFrameRate())), 1, 100);
    const int64_t frames = std::max<int64_t>(m_source->GetStartTimecode(), 0) % (int64_t(base) * 86400);
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d:%02d", int(frames / base / 3600), int(frames / base / 60 % 60),
                  int(frames / base % 60), int(frames % base));
    SAMPLE64 at;
    if (at.FromString(plat::Utf8ToUtf16(text).c_str())) {
      LogMessageW(u"%s has timecode ref %s", fileName.c_str(), plat::Utf8ToUtf16(text).c_str());
      placeAt = at;
      UserNotice(quicktime ? u"Quicktime clip placed at %s" : u"Video clip placed at %s", at.ToString(true));
    }
  }
  if ((dropRules & kDropNoSound) != 0) {
    importAudio = false;
  } else if ((dropRules & kDropAskSound) != 0) {
    importAudio = false;
    if (m_source->HasAudio()) {
      bool existing = false;
      if (quicktime) AudioPathFor(&existing);
      // A movie whose sound was taken before uses it again without asking.
      importAudio = existing ||
                    (quicktime ? UserYesNo(u"Would you like to import the audio for this video file?")
                               : UserYesNo(u"The video clip %s has audio tracks.\nWould you like to import this audio?",
                                           m_baseName.c_str()));
    }
  }
}

FRAME ImportVideo::PlacementFrame() const {
  if (placeAt.IsDefined()) return placeAt.ToFrame();
  SAMPLE64 time;
  if (m_engine) m_engine->GetCurrentTime(time);
  else if (EditEngine* edit = EditEngine::Get()) time = edit->GetCurrentTime();
  return time.ToFrame();
}

bool ImportVideo::PlaceVideoClip(int32_t frames, const Ptr<VVideoSource>& media, const std::u16string& name,
                                 FRAME start, double clipRate) {
  EditEngine* edit = EditEngine::Get();
  if (edit == nullptr || !media) return false;
  Ptr<VideoClip> clip(new VideoClip());
  clip->SetName(name.substr(0, 63).c_str());
  clip->SetStart(SAMPLE64(start));
  FrameRate r;
  r.FromDouble(clipRate);
  clip->SetFrameRate(r);
  clip->SetDuration(SAMPLE64(FRAME(frames)));
  clip->SetVideoSource(media);
  const Ptr<VTrack> track = edit->GetNthTrackOfType(1, 0);
  if (!track) {
    LogMessage("No video tracks to add video clip");
    return false;
  }
  if (!edit->InsertClipOntoTrack(Ptr<VClip>(clip), track, true, true, false, false)) return false;
  m_result.video = Ptr<VClip>(clip);
  return true;
}

bool ImportVideo::PlaceNative() {
  const FRAME start = PlacementFrame();
  char16_t path[260] = {};
  std::u16string name = u"Native file";
  if (m_native->GetFilename(path) && path[0] != 0) {
    std::u16string file = path;
    const size_t slash = file.find_last_of(u"\\/:");
    if (slash != std::u16string::npos) file.erase(0, slash + 1);
    const size_t dot = file.find_last_of(u'.');
    if (dot != std::u16string::npos) file.erase(dot);
    if (!file.empty()) name = file;
  }
  const bool placed = PlaceVideoClip(m_native->GetNumFrames().GetValue(), m_native, name, start,
                                     m_native->GetFrameRate().AsDouble());
  m_result.native = true;
  m_result.framesWritten = m_native->GetNumFrames().GetValue();
  RequestDisplayUpdate(0xFFFFFFFFu, false);
  CloseSource();
  m_native = Ptr<VVideoSource>();
  std::lock_guard<std::mutex> hold(g_lastImportLock);
  g_lastImportedFile = fileName;
  return placed;
}

std::u16string ImportVideo::AudioPathFor(bool* existing) {
  *existing = false;
  const Ptr<DataSourceManager> store = GetDataSourceManager();
  if (!store) return {};
  const std::u16string folder = store->GetMediaDir(u"videoImportedAudioMedia");
  if (!DFile::FolderExists(folder.c_str())) DFile::CreateFolderTree(folder.c_str());
  const std::string wanted = SourceNoteOf(fileName);
  for (int32_t n = 1; n < 1000; ++n) {
    const std::u16string suffix = n == 1 ? std::u16string() : u"_" + plat::Utf8ToUtf16(std::to_string(n));
    const std::u16string wav = folder + u"\\" + m_baseName + suffix + u".wav";
    if (!DFile::Exists(wav.c_str())) return wav;
    // A WAV made for another file of the same name is left to that file.
    if (ReadNote(plat::ToNativePath(std::u16string_view(wav + u".source"))) == wanted) {
      *existing = true;
      return wav;
    }
  }
  return {};
}

void ImportVideo::KeepAudioSourceNote(const std::u16string& wav) {
  const std::string native = plat::ToNativePath(std::u16string_view(wav + u".source"));
  std::ofstream out(native, std::ios::binary | std::ios::trunc);
  out << SourceNoteOf(fileName);
  if (!out) LogMessageW(u"The source of %s could not be noted", wav.c_str());
}

void ImportVideo::PlaceAudio(const Ptr<VMedia>& media, FRAME start, int32_t rangeStart, int32_t frames,
                             double clipRate) {
  const Ptr<VSound> sound = AsSound(media);
  EditEngine* edit = EditEngine::Get();
  if (!sound || edit == nullptr) return;
  const int32_t channels = std::max(1, sound->GetNumChannels());
  const double sampleRate = double(g_pTimeDomain->GetSampleRateNumerator()) /
                            std::max(1, g_pTimeDomain->GetSampleRateDenominator());
  // The sound of the frames placed: from the range's first source frame, as long as
  // the frames written last at their rate.
  const double sourceRate = m_source ? m_source->GetFrameRate() : clipRate;
  const SAMPLE64 head(rangeStart / std::max(sourceRate, 0.01) * sampleRate);
  const SAMPLE64 length(frames / std::max(clipRate, 0.01) * sampleRate);
  const int32_t link = channels > 1 ? edit->NewLinkGroupId() : 0;
  // The sound goes onto the first run of adjacent audio tracks with nothing between the
  // clip's start and end (never over clips already placed), or onto new tracks after
  // the last when no run is free.
  const SAMPLE64 from(start);
  const SAMPLE64 to = from + length;
  const auto freeTrack = [&](int32_t n) {
    const Ptr<VTrack> track = edit->GetNthTrackOfType(0, n);
    auto* simple = dynamic_cast<SimpleTrack*>(track.get());
    return simple != nullptr && !track->IsSafe() && simple->GetClipsInTimeRange(0, from, to) == 0;
  };
  int32_t first = -1;
  const int32_t existing = edit->GetTrackCountByType(0);
  for (int32_t n = 0; n + channels <= existing && first < 0; ++n) {
    bool run = true;
    for (int32_t c = 0; c < channels && run; ++c) run = freeTrack(n + c);
    if (run) first = n;
  }
  if (first < 0) {
    first = existing;
    for (int32_t c = 0; c < channels; ++c) {
      const Ptr<VTrack> track(new AudioTrack());
      const std::u16string name = u"Track " + plat::Utf8ToUtf16(std::to_string(existing + c + 1));
      track->SetName(name.c_str());
      if (!edit->AddTrack(track)) {
        LogMessageW(u"No free tracks for the sound of %s", fileName.c_str());
        UserMessage(u"Could not insert channel of clip");
        return;
      }
    }
    RequestDisplayUpdate(0xFFFFFFFFu, false);
  }
  LogMessageW(u"The sound of %s goes onto audio track %d", fileName.c_str(), int(first + 1));
  for (int32_t c = 0; c < channels; ++c) {
    try {
      Ptr<SimpleClip> clip(new SimpleClip(sound));
      char suffix[16] = {};
      if (c > 0) {
        if (channels == 2) std::snprintf(suffix, sizeof suffix, "_R");
        else std::snprintf(suffix, sizeof suffix, "_%d", int(c + 1));
      }
      const std::u16string name = (m_baseName + plat::Utf8ToUtf16(suffix)).substr(0, 63);
      clip->SetName(name.c_str());
      clip->SetMediaChannel(int16_t(c));
      clip->SetStart(SAMPLE64(start));
      clip->SetOriginTime(SAMPLE64(start));
      clip->SetSourceOffset(head);
      clip->SetDuration(length);
      if (channels > 1) {
        clip->SetLinkGroup(link);
        clip->SetChannel(int16_t(c), int16_t(channels));
      }
      const Ptr<VTrack> track = edit->GetNthTrackOfType(0, first + c);
      if (!track || !edit->InsertClipOntoTrack(Ptr<VClip>(clip), track, true, true, false, false)) {
        LogMessageW(u"Failed to add channel %d for file %s", int(c), fileName.c_str());
        UserMessage(u"Could not insert channel of clip");
        continue;
      }
      m_result.audio.push_back(Ptr<VClip>(clip));
    } catch (...) {
      LogMessageW(u"Failed to add channel %d for file %s", int(c), fileName.c_str());
      UserMessage(u"Could not insert channel of clip");
    }
  }
}

bool ImportVideo::OnOK() {
  m_result = Result();
  if (m_nameChanged || width == 0 || height == 0) {
    if (!OnFindFilenameButton()) return false;
  }
  if (m_native) return PlaceNative();
  if (dropRules != 0) ApplyDropRules();
  EditEngine* edit = EditEngine::Get();
  const Ptr<VTrack> videoTrack = edit != nullptr ? edit->GetNthTrackOfType(1, 0) : Ptr<VTrack>();
  if (videoTrack && videoTrack->IsSafe()) {
    UserWarning(u"The video track is safe");
    return false;
  }
  // A drop's answer about the sound is not the dialog's kept choice.
  if (dropRules == 0) g_importSettings.audio = importAudio;
  g_importSettings.rgbToYCbCrAlgorithm = std::clamp(conversion, 0, 2);
  g_importSettings.scaleMethod = scale;
  g_importSettings.cropInsteadOfScale = crop;
  {
    std::lock_guard<std::mutex> hold(g_lastImportLock);
    g_lastImportedFile = fileName;
  }
  if (width <= 0 || height <= 0) {
    UserWarning(u"Could not open file");
    return false;
  }
  if (keepAspect && crop) {
    LogMessage("m_keepAspectRatio && m_useCrop cannot both be true");
    keepAspect = false;
  }

  // A fresh reader for the import itself.
  CloseSource();
  if (IsNativeExtension(m_extension)) {
    UserWarning(u".vmu, .vmj, .vmh, .dif, and .dv files do not need to be imported just drag onto timeline.");
    return false;
  }
  try {
    m_source = MakeImportSource(m_extension);
  } catch (...) {
    LogMessageW(u"CImportVideoDlg::OnOK - Caught an exception creating _importer for file %s", fileName.c_str());
    UserWarning(u"Caught an exception creating importer for file.");
    return false;
  }
  if (!m_source) {
    UserWarning(u"Could not open file");
    return false;
  }
  m_source->SetRgbToYCbCrAlgorithm(conversion);
  const Ptr<DataSourceManager> store = GetDataSourceManager();
  const Ptr<VVideoDatasink> sink = store ? store->GetVideoDataSink(Ptr<VContext>(), kSinkMinimumBytes)
                                         : Ptr<VVideoDatasink>();
  if (!sink) {
    UserWarning(u"Could not create a valid data sink");
    return false;
  }
  // The delivered size: the output size, or the source's own for crop or pad.
  ImportRect rect;
  rect.right = width;
  rect.bottom = height;
  bool convert = false;
  if (m_source->Open(fileName.c_str(), 0, &rect, false)) {
    m_openCode = 0;
  } else if (m_source->Open(fileName.c_str(), 5, &rect, false)) {
    m_openCode = 5;
    convert = true;
  } else {
    UserWarning(u"Could not open file");
    return false;
  }
  const double sourceRate = m_source->GetFrameRate();
  const int32_t sourceFrames = m_source->GetNumFrames();
  const int32_t format = GetRecordFormat();
  FrameRate chosen;
  chosen.FromDouble(frameRate);
  // Space for the whole file at the chosen format.
  {
    const int64_t perSecond = ImportBytesPerSecond(chosen.AsDouble(), width, height, format,
                                                   g_videoSettings.videoRecordJpegQuality);
    const int64_t required = int64_t(std::llround(sourceRate > 0 ? sourceFrames / sourceRate : 0.0)) * perSecond;
    const int64_t available = sink->SpaceAvailable();
    if (available >= 0 && !HasRoomFor(required, available)) {
      UserWarning(u"There is not enough room left on your drive to import this video. Requries %d MB",
                  int(required / 1024 / 1024));
      return false;
    }
  }
  if (m_source->HasVariableFrameRate())
    UserWarning(u"Quicktime file contains variable frame rates, will not play back correctly");
  if (m_userRate > 0.0 && !m_source->HasFrameRate()) m_source->SetFrameRate(m_userRate);

  const MediaGuid guid = AllocMediaGuid(MediaGuid::kKindMedia, 1);
  const int32_t evenWidth = (width + 1) / 2 * 2;
  const int32_t lineBytes = evenWidth * 2;
  int32_t start = 0, end = sourceFrames;
  if (importRange) {
    start = int32_t(std::max<uint32_t>(rangeFrom, 1) - 1);
    end = std::min<int32_t>(int32_t(std::min<uint32_t>(rangeTo, uint32_t(INT32_MAX))), sourceFrames);
  }
  m_source->SetRange(start, end);
  int32_t toWrite = std::max(end - start, 0);
  const bool rateConversion = std::fabs(chosen.AsDouble() - sourceRate) > 0.0001 && sourceRate > 0.0;
  if (rateConversion) {
    // The frames of the range's span at the chosen rate.
    toWrite = int32_t(std::llround(double(toWrite) / sourceRate * chosen.AsDouble()));
  }
  if (!sink->Open(chosen, width, height, 16, lineBytes, 1, format, guid, 0, 1024)) {
    LogMessage("CImportVideoDlg::OnOK - Could not open data sink");
    UserWarning(u"Could not create a open data sink");
    return false;
  }

  const int64_t frameBytes = int64_t(lineBytes) * height;
  Ptr<VVideoFrameBuffer> frame(new VVideoFrameBuffer(frameBytes, width, height, lineBytes));
  frame->bitsPerPixel = 16;
  frame->pixelFormat = 1;
  frame->width = width;
  frame->height = height;
  frame->lineLength = lineBytes;
  frame->size = frameBytes;
  std::vector<uint8_t> uyvy;  // a delivered frame in 4:2:2 at its delivered size
  const bool withAudio = importAudio && m_source->HasAudio();
  Ptr<VProgressDisplay> progress;
  CreateProgressDisplay(progress, false);
  if (progress) progress->Start(frameBytes * toWrite + (withAudio ? int64_t(toWrite) * 192000 : 0), u"Importing Video File");
  FunctionTimer timer("Import Video File");
  std::u16string wav;
  bool wavExisted = false;
  if (withAudio) {
    wav = AudioPathFor(&wavExisted);
    if (!wav.empty() && !wavExisted) m_source->SetAudioOutputFile(wav.c_str());
  }
  LogMessageW(u"\n----- Importing %s video file -----", fileName.c_str());
  int32_t written = 0;
  int32_t lastWanted = -1;
  const uint8_t* last = nullptr;
  try {
    for (int32_t k = 0; k < toWrite; ++k) {
      const uint8_t* pixels = nullptr;
      if (rateConversion) {
        const int32_t wanted =
            start + int32_t(std::floor(double(k) * sourceRate / chosen.AsDouble() + 1e-9));
        if (wanted != lastWanted || last == nullptr) {
          last = wanted < end ? m_source->GetVideoFrameWanted(wanted, m_openCode) : nullptr;
          lastWanted = wanted;
        }
        pixels = last;
      } else {
        pixels = m_source->GetNextFrameVideo(m_openCode);
      }
      if (pixels == nullptr) {
        UserWarning(u"Cannot import this file");
        break;
      }
      frame->frameNumber = k;
      const int32_t dw = m_source->GetWidth(), dh = m_source->GetHeight();
      const int32_t pitch = m_source->GetBytesPerLine();
      if (dw <= 0 || dh <= 0 || pitch <= 0) {
        UserWarning(u"Cannot import this file");
        break;
      }
      // The frame in 4:2:2 at its delivered size.
      const int32_t dEven = (dw + 1) / 2 * 2;
      const uint8_t* picture = pixels;
      int32_t picturePitch = pitch;
      if (convert) {
        uyvy.resize(size_t(dEven) * 2 * size_t(dh));
        ConvertRGBToYUV422ByType(conversion, dh, dw, pixels, pitch, uyvy.data(), dEven * 2);
        picture = uyvy.data();
        picturePitch = dEven * 2;
      }
      uint8_t* target = frame->GetData();
      if (dw == width && dh == height) {
        for (int32_t y = 0; y < height; ++y)
          std::memcpy(target + std::ptrdiff_t(y) * lineBytes, picture + std::ptrdiff_t(y) * picturePitch,
                      size_t(std::min(lineBytes, picturePitch)));
      } else if (crop) {
        // Centred, cut or padded with black, offsets on even pixels.
        FillBlackUYVY(target, evenWidth, height, lineBytes);
        const int32_t copyWidth = std::min(dw, width), copyHeight = std::min(dh, height);
        const int32_t fromX = std::max(0, (dw - width) / 2) / 2 * 2, fromY = std::max(0, (dh - height) / 2);
        const int32_t toX = std::max(0, (width - dw) / 2) / 2 * 2, toY = std::max(0, (height - dh) / 2);
        const int32_t copyBytes = std::min(copyWidth / 2 * 2 * 2, lineBytes - toX * 2);
        for (int32_t y = 0; y < copyHeight; ++y)
          std::memcpy(target + std::ptrdiff_t(toY + y) * lineBytes + toX * 2,
                      picture + std::ptrdiff_t(fromY + y) * picturePitch + fromX * 2, size_t(std::max(copyBytes, 0)));
      } else if (!ResizeUYVY422(picture, dw, dh, picturePitch, target, width, height, lineBytes)) {
        UserWarning(u"Cannot import this file");
        break;
      }
      if (auto* video = dynamic_cast<VAVEngine*>(m_engine.get())) {
        FrameGeometry geometry;
        geometry.width = width;
        geometry.height = height;
        geometry.lineBytes = lineBytes;
        video->DisplayFrame(frame, geometry);
      }
      if (!sink->StoreVideoFrameBuffer(frame, 1, 300000)) {
        // A frame the media file did not take ends the import: the clip covers the
        // frames stored.
        LogMessage("CImportVideoDlg::OnOK - frame %d could not be stored", int(k));
        UserWarning(u"Could not store frame %d of the video: the import ends there", int(k));
        break;
      }
      if (!rateConversion) m_source->FrameDone();
      ++written;
      if (progress) {
        progress->SetProgressPosition((written - 1) * frameBytes);
        if (progress->IsCancelRequested()) break;
      }
    }
  } catch (...) {
    LogMessage("CImportVideoDlg::OnOK() - Caught an Exception importing video clip");
    UserWarning(u"Import Failed: Caught an Exception importing video clip");
  }
  const std::u16string writtenFile = sink->GetFileName() != nullptr ? sink->GetFileName() : u"";
  sink->Close(0);
  m_result.framesWritten = written;
  // A damaged movie (cut short, a broken stretch) is imported as far as it reads; the
  // user is told how much of it could not be read, not the log alone.
  m_result.framesMissing = m_source->GetRepeatedFrames();
  if (m_result.framesMissing > 0) {
    UserWarning(u"%d of the %d frames of %s could not be read: each of them repeats the frame before it",
                int(std::min<int64_t>(m_result.framesMissing, INT32_MAX)), int(written), fileName.c_str());
  }
  if (written == 0) {
    LogMessageW(u"\n----- Finished importing %s video file -----", fileName.c_str());
    RequestDisplayUpdate(0xFFFFFFFFu, false);
    CloseSource();
    return true;
  }
  Ptr<VVideoSource> media = AsVideoSource(store->GetMediaFromGuid(guid, nullptr, false));
  if (!media && !writtenFile.empty()) {
    // The new file is known by its path until its folder is scanned again.
    MediaFileIdentity identity;
    media = AsVideoSource(store->GetMediaForFile(writtenFile.c_str(), identity, &guid, 1, true));
  }
  if (!media) {
    UserWarning(u"Could not find imported media");
    CloseSource();
    return true;
  }
  const FRAME startFrame = PlacementFrame();
  PlaceVideoClip(written, media, m_baseName, startFrame, chosen.AsDouble());
  if (withAudio && !wav.empty()) {
    if (progress) progress->SetProgressText(u"Importing Audio...");
    Ptr<VMedia> sound;
    MediaFileIdentity identity;
    if (wavExisted) {
      sound = store->GetMediaForFile(wav.c_str(), identity, nullptr, 1, true);
      m_result.audioReused = true;
    } else if (!m_source->FinishAudio(wav.c_str(), progress.get())) {
      LogMessage("CImportVideoDlg::OnOK - Failed to import audio from video file");
      m_result.soundMissing = true;
      UserWarning(u"The sound of %s could not be read: the pictures are imported without it", fileName.c_str());
      RequestDisplayUpdate(0xFFFFFFFFu, false);
      CloseSource();
      return true;
    } else {
      KeepAudioSourceNote(wav);
      sound = store->GetMediaForFile(wav.c_str(), identity, nullptr, 1, true);
    }
    if (sound && sound->GetMediaType() == 0) {
      m_result.wavPath = wav;
      PlaceAudio(sound, startFrame, start, written, chosen.AsDouble());
    }
  }
  LogMessageW(u"\n----- Finished importing %s video file -----", fileName.c_str());
  RequestDisplayUpdate(0xFFFFFFFFu, false);
  CloseSource();
  return true;
}
