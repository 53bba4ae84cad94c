/*
 * Turns the open project into a plug-in's format by way of a temporary AES31 list, while the
 * plug-in pulls the audio back through static callbacks. SaveAs starts the plug-in, registers the
 * callbacks, has the base class write the list, numbers the sources from the base's audio trace
 * and then runs the plug-in. Three locks divide the work: one admits a single export, one guards
 * the pointer through which callbacks find that export, and the plug-in's own section surrounds
 * the calls into it.
 */
#include "formats/project/WendalExportPlugin.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <shared_mutex>

#include "base/AutoLockCS.h"
#include "base/Log.h"
#include "base/DebugFlags.h"
#include "formats/project/FileFormatPluginModule.h"
#include "formats/project/VDataPushPull.h"
#include "media/audio/SampleFormats.h"
#include "media/store/VSound.h"
#include "platform/NativePath.h"
#include "platform/WinText.h"
#include "runtime/AppFolders.h"
#include "runtime/VUI.h"
#include "timeline/model/VClip.h"

namespace {

// One export through a plug-in runs at a time; it is the current one while its SaveAs
// runs. A callback holds the shared side for its whole call, so the export cannot end
// under a callback of a plug-in that calls from a thread of its own.
std::mutex g_wendalExportRun;
std::shared_mutex g_wendalCurrentLock;
// Does not own the export. It is null while no SaveAs is running, which the callbacks test before
// using it.
WendalExportPlugin* g_wendalCurrent = nullptr;

/// Makes an export the current one for the life of the object.
class CurrentWendalExport {
 public:
  explicit CurrentWendalExport(WendalExportPlugin* exporter) {
    std::unique_lock<std::shared_mutex> lock(g_wendalCurrentLock);
    g_wendalCurrent = exporter;
  }
  ~CurrentWendalExport() {
    // The exclusive side is granted only when the callbacks holding the shared side have returned,
    // so none of them still reads the export's sources once SaveAs ends.
    std::unique_lock<std::shared_mutex> lock(g_wendalCurrentLock);
    g_wendalCurrent = nullptr;
  }
  // A copy would clear the current export when it was destroyed, while the original still stood
  // for a running one.
  CurrentWendalExport(const CurrentWendalExport&) = delete;
  CurrentWendalExport& operator=(const CurrentWendalExport&) = delete;
};

/// A UTF-8 text cut to at most `bytes` bytes, never inside a character.
std::string WendalCut(std::string text, size_t bytes) {
  if (text.size() <= bytes) return text;
  // The text is longer than `bytes` here, so text[end] can be read. The loop steps back while the
  // first byte to be dropped is a continuation byte: for the bytes 61 C3 A9 and a limit of 2,
  // text[2] is A9, end falls to 1 and the lone C3 goes too.
  size_t end = bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
  return text;
}

}  // namespace

WendalExportPlugin::WendalExportPlugin(const Ptr<PluginHolder>& plugin, void* ownerWindow)
    : m_plugin(plugin), m_owner(ownerWindow) {
  SetReferenceAll(true);
}

WendalExportPlugin::~WendalExportPlugin() = default;

std::u16string WendalExportPlugin::GetTemporaryListPath() { return GetTempFolder(u"mervaleTempFFExp.adl"); }

bool WendalExportPlugin::SaveAs(const char16_t*) {
  FileFormatPluginModule* plugin = FileFormatPluginModule::Of(m_plugin);
  if (plugin == nullptr) {
    LogMessage("WendalExportPlugin::SaveAs - no plugin");
    return false;
  }
  VDataPushPull* seam = dynamic_cast<VDataPushPull*>(GetDataPushPull().get());
  if (seam == nullptr) {
    LogMessage("WendalExportPlugin::SaveAs - no importerExporter");
    return false;
  }
  // Taken before the export becomes the current one, so a second SaveAs on another thread waits
  // here instead of replacing the pointer. Locals are destroyed in reverse order, so the pointer
  // is cleared before the next export may start.
  std::lock_guard<std::mutex> oneAtATime(g_wendalExportRun);
  CurrentWendalExport current(this);
  // Source numbers left from an earlier run of this object must not answer for the new list.
  m_sources.clear();
  const std::u16string list = GetTemporaryListPath();
  const std::string nativeList = plat::ToNativePath(list);
  // A path of exactly the limit is refused too, which leaves one byte for a terminating zero.
  if (list.empty() || nativeList.empty() || nativeList.size() >= FILE_FORMAT_PLUGIN_PATH_LENGTH) {
    LogMessage("WendalExportPlugin::SaveAs - the temporary list \"%s\" cannot be handed to a plug-in",
               nativeList.c_str());
    return false;
  }
  KriticalSection& pluginLock = m_plugin->GetLock();
  const FileFormatPluginExportSettings* settings = nullptr;
  {
    AutoLockCS lock(pluginLock);
    plugin->SetExportMode(1);
    settings = plugin->BeginExport(
        m_owner, WendalCut(plat::Utf16ToUtf8(seam->GetProjectName()), FILE_FORMAT_PLUGIN_PROJECT_NAME_LENGTH - 1));
    if (settings == nullptr) {
      LogMessage("WendalExportPlugin::SaveAs - the plug-in declined the export");
      return true;
    }
    // The plug-in's wish must be known before the base class writes the list, so the snap is set
    // here and not later.
    if (settings->alignToFrames != 0) {
      SetSnap(true);
      LogMessage("WendalExportPlugin::SaveAs: align to frame boundaries");
    }
    plugin->SetFillBufferCallback(&WendalExportPlugin::FillBufferCallBack);
    plugin->SetNumberOfSamplesCallback(&WendalExportPlugin::GetNumberOfSamplesCallback);
    plugin->SetSourceDetailsCallback(&WendalExportPlugin::GetSourceDetailsCallback);
  }
  // The list is written without the plug-in's section: the project's walk takes the
  // edit engine's locks, which come before it.
  if (!Aes31Context::SaveAs(list.c_str())) {
    LogMessage("WendalExportPlugin::SaveAs: export to aes31 subfile failed");
    return false;
  }
  // The trace counts from 0 and the list's source index from 1: an entry with firstIndex 4 and two
  // files puts its media under 5 and 6. The map must be complete before the plug-in runs, because
  // the callbacks look sources up in it.
  for (const auto& [guid, entry] : GetAudioTrace()) {
    for (size_t k = 0; k < entry.files.size(); ++k) m_sources[entry.firstIndex + int32_t(k) + 1] = entry.media;
  }
  LogMessage("Calling plugins ExportEDLAndAudio");
  int32_t result = 0;
  {
    // The plug-in may call back from inside ExportEDLAndAudio. The exclusive side of the
    // current-export lock was released right after the pointer was set, so those callbacks can
    // take the shared side.
    AutoLockCS lock(pluginLock);
    plugin->SetFilePath(nativeList);
    result = plugin->ExportEDLAndAudio(m_owner);
  }
  // The failures with a name here are told to the user, any other number is only logged. Both end
  // in false, and so does a cancel by the user.
  switch (result) {
    case FILE_FORMAT_PLUGIN_OK: return true;
    case FILE_FORMAT_PLUGIN_FILE_NOT_FOUND: UserWarning(u"Pluggin could not find file."); break;
    case FILE_FORMAT_PLUGIN_NOT_SUPPORTED: UserWarning(u"Pluggin does not support conversion."); break;
    case FILE_FORMAT_PLUGIN_CANCELLED: UserWarning(u"User pressed cancel"); break;
    case FILE_FORMAT_PLUGIN_EXPORT_FAILED: UserWarning(u"failed to export file"); break;
    default: LogMessage("WendalExportPlugin::SaveAs - the plug-in answered %d", int(result)); break;
  }
  return false;
}

Ptr<VMedia> WendalExportPlugin::MediaOfSource(int32_t sourceIndex) const {
  // find is used so that an unknown number gives a null pointer without adding an entry to the
  // map.
  const auto found = m_sources.find(sourceIndex);
  return found != m_sources.end() ? found->second : Ptr<VMedia>();
}

int64_t WendalExportPlugin::GetNumberOfSamplesCallback(int32_t sourceIndex) {
  std::shared_lock<std::shared_mutex> lock(g_wendalCurrentLock);
  if (g_wendalCurrent == nullptr) {
    LogMessage("WendalExportPlugin::_GetNumberOfSamplesCallback: no globalWendalPlugin");
    return 0;
  }
  debugflags::PluginExport.Debug("\nGetNumberOfSamplesCallback has been called for index = %d", int(sourceIndex));
  // The cast gives null both for an unknown source number and for media that is not a sound, so
  // one test covers the two.
  VSound* sound = dynamic_cast<VSound*>(g_wendalCurrent->MediaOfSource(sourceIndex).get());
  if (sound == nullptr) {
    LogMessage("WendalExportPlugin::GetNumberOfSamplesCallback - could not get media from index %d", int(sourceIndex));
    return 0;
  }
  return sound->GetNumSamples();
}

// Answers 1 when the details were written and 0 otherwise, in which case the outputs keep their
// old values. A null output pointer is skipped.
int32_t WendalExportPlugin::GetSourceDetailsCallback(int32_t sourceIndex, int32_t* bitsPerSample, double* sampleRate,
                                                     int32_t* reserved) {
  std::shared_lock<std::shared_mutex> lock(g_wendalCurrentLock);
  if (g_wendalCurrent == nullptr) {
    LogMessage("WendalExportPlugin::_GetSourceDetailsCallback: no globalWendalPlugin");
    return 0;
  }
  debugflags::PluginExport.Debug("WendalExportPlugin::GetSourceDetailsCallback index = %d", int(sourceIndex));
  VSound* sound = dynamic_cast<VSound*>(g_wendalCurrent->MediaOfSource(sourceIndex).get());
  if (sound == nullptr) {
    LogMessage("WendalExportPlugin::GetSourceDetailsCallback - could not get media from index %d", int(sourceIndex));
    return 0;
  }
  // Three bytes a sample are reported as 24 bits.
  if (bitsPerSample != nullptr) *bitsPerSample = sound->BytesPerSample() * 8;
  if (sampleRate != nullptr) {
    int32_t numerator = 0, denominator = 0;
    // The rate comes as a ratio: 48000 over 1 gives 48000.0. A zero denominator is reported as 0.0
    // instead of being divided by.
    sound->GetRate(numerator, denominator);
    *sampleRate = denominator != 0 ? double(numerator) / double(denominator) : 0.0;
  }
  if (reserved != nullptr) *reserved = 0;
  return 1;
}

// Reads one channel of a source, packed in 16 or 24 bits. The result counts the samples that came
// from the media and can be smaller than numSamples, although the buffer is then filled for the
// whole request. The error code is 1 for a buffer that is null or too small and 3 for a request or
// source that cannot be read.
int64_t WendalExportPlugin::FillBufferCallBack(void* buffer, int32_t bufferLength, int32_t is24Bit, int32_t bigEndian,
                                               int32_t sourceIndex, int32_t sourceChannel, int64_t sampleOffset,
                                               int64_t numSamples, int32_t* errorCode) {
  if (errorCode != nullptr) *errorCode = 0;
  std::shared_lock<std::shared_mutex> lock(g_wendalCurrentLock);
  if (g_wendalCurrent == nullptr) {
    LogMessage("WendalExportPlugin::_FillBufferCallBack: no globalWendalPlugin");
    return 0;
  }
  debugflags::PluginExport.Debug("FillBufferCallBack has been called: bufferlength = %d, sourceIndex = %d, "
                            "sourceChannel = %d, sampleOffset = %I64d, numSamples = %I64d",
                            int(bufferLength), int(sourceIndex), int(sourceChannel), sampleOffset, numSamples);
  const int32_t bytesPerSample = is24Bit != 0 ? 3 : 2;
  // The request is checked in 64 bits: a count whose bytes overflow is too big too.
  if (buffer == nullptr || bufferLength < 0 || numSamples > int64_t(bufferLength) / bytesPerSample) {
    // The test divides the buffer length and does not multiply the count. 1000 bytes at 3 bytes a
    // sample hold 333 samples, so a request for 334 ends here.
    if (errorCode != nullptr) *errorCode = 1;
    LogMessage("WendalExportPlugin::FillBufferCallBack: - insufficient buffer");
    return 0;
  }
  // A negative count passes the size test above. It has to stop here, before it becomes a byte
  // count for the silence below.
  if (numSamples < 0 || sampleOffset < 0) {
    if (errorCode != nullptr) *errorCode = 3;
    LogMessage("WendalExportPlugin::FillBufferCallBack - a request of %lld samples from %lld cannot be read",
               static_cast<long long>(numSamples), static_cast<long long>(sampleOffset));
    return 0;
  }
  VSound* sound = dynamic_cast<VSound*>(g_wendalCurrent->MediaOfSource(sourceIndex).get());
  if (sound == nullptr) {
    // Nothing was read: the plug-in is told so, not handed an empty success.
    if (errorCode != nullptr) *errorCode = 3;
    LogMessage("WendalExportPlugin::FillBufferCallBack - could not get media from index %d", int(sourceIndex));
    return 0;
  }
  if (sourceChannel < 0 || sourceChannel >= sound->GetNumChannels()) {
    if (errorCode != nullptr) *errorCode = 3;
    LogMessage("WendalExportPlugin::FillBufferCallBack - source %d has no channel %d", int(sourceIndex),
               int(sourceChannel));
    return 0;
  }
  // Past the media's end the count is what is left; the rest of the request is silence.
  const int64_t length = sound->GetNumSamples();
  // With 1000 samples in the media, an offset of 900 and a request of 300, 100 are delivered and
  // 200 are silence. At offset 1200 the remainder is -200, which the max turns into 0.
  const int64_t delivered = std::max<int64_t>(0, std::min(numSamples, length - sampleOffset));
  auto* bytes = static_cast<uint8_t*>(buffer);
  // The narrowing to 32 bits loses nothing: the count was checked against bufferLength, itself a
  // 32-bit number.
  if (delivered > 0 && !sound->FillBufferWithSamples(buffer, SAMPLE64(sampleOffset), int32_t(delivered),
                                                     sourceChannel, bytesPerSample)) {
    if (errorCode != nullptr) *errorCode = 3;
    LogMessage("WendalExportPlugin::FillBufferCallBack: Failed in FillBufferWithSamples");
    return 0;
  }
  std::memset(bytes + delivered * bytesPerSample, 0, size_t((numSamples - delivered) * bytesPerSample));
  if (bigEndian != 0) {
    LogMessage("\tReverses the bytes as want as Big Endian");
    // Only the delivered part is reversed. The silence after it is zero bytes, which read the same
    // in either order.
    SwapSampleBytes(bytesPerSample, delivered * bytesPerSample, buffer);
  }
  debugflags::PluginExport.Debug("Finished in FillBufferCallBack, returning %d", int(delivered));
  return delivered;
}
