#include "jobs/ExportWavFileJob.h"

#include "base/DynamicBuffer.h"
#include "base/Log.h"
#include "timeline/edit/ExportAudioClipGroup.h"

ExportWavFileJob::ExportWavFileJob(const Ptr<MultiChannelClipGroup>& group, std::u16string name,
                                   std::u16string path, const Settings& settings, const ClipMetadata* metadata)
    : m_group(group), m_name(std::move(name)), m_path(std::move(path)), m_settings(settings) {
  if (metadata != nullptr) {
    m_metadata = *metadata;
    m_hasMetadata = true;
  }
}

ExportWavFileJob::~ExportWavFileJob() = default;

VBackgroundTask::State ExportWavFileJob::GetState() {
  const State state = m_state.load();
  if (state == finished) return finished;
  return m_paused ? paused : state;
}

bool ExportWavFileJob::Run(const Ptr<VProgressDisplay>& progress) {
  m_state = running;
  DynamicBuffer samples, interleaved, conversion, width;
  ExportAudioOptions options;
  options.write = true;
  options.metadata = m_hasMetadata ? &m_metadata : nullptr;
  options.outputGain = m_settings.gain;
  options.applyClipGain = m_settings.clipLevel;
  options.applyClipEq = m_settings.clipEq;
  options.fadeMode = m_settings.fadeMode;
  options.path = m_path.c_str();
  options.kind = m_settings.writerKind;
  options.outputRate = m_settings.sampleRate;
  options.bytesPerSample = m_settings.bitDepthIndex;
  options.progress = progress;
  options.samples = &samples;
  options.interleaved = &interleaved;
  options.conversion = &conversion;
  options.width = &width;
  int32_t result = kExportEmptyGroup;
  try {
    result = m_group ? ExportAudioClipGroup(m_group, options) : int32_t(kExportEmptyGroup);
  } catch (...) {
    m_state = finished;
    throw;
  }
  m_result = result;
  if (result != 0) LogMessage("ExportAudioClipGroup Error: %d", int(result));
  if (m_settings.announce) {
    if (result == 0) {
      UserMessage(u"%s has been exported", m_path.c_str());
    } else {
      UserWarning(u"%s could not be exported", m_path.c_str());
    }
  }
  m_state = finished;
  return true;
}
