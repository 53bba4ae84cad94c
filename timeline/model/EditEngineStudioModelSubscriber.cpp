/*
 * Filters studio model notices down to the two kinds the edit engine acts on, and passes them on
 * through the engine pointer or straight to the track.
 */
#include "timeline/model/EditEngineStudioModelSubscriber.h"

#include "base/Log.h"
#include "runtime/VUI.h"
#include "timeline/model/TrackStudioModel.h"
#include "timeline/model/VTrack.h"

EditEngineStudioModelSubscriber::EditEngineStudioModelSubscriber() = default;
EditEngineStudioModelSubscriber::~EditEngineStudioModelSubscriber() = default;

void EditEngineStudioModelSubscriber::IntSubscriber(int32_t module, int32_t channel, int32_t parameter,
                                                    int32_t value, int32_t property) {
  if (property != 0) return;
  // Loaded once into a local, so the null test and the later call use the same pointer even if
  // SetEditEngine runs in between.
  EditEngineSubscriberTarget* engine = GetEditEngine();
  if (engine == nullptr) {
    LogMessageW(u"EditEngineStudioModelSubscriber::IntSubscriber - m_editEngine not setup");
    return;
  }
  // Module 0 means the audio tracks; other values are passed on as video.
  if (parameter == TrackStudioModel::kChannelLink) engine->IntSubscriber(module != 0, channel, value);
}

void EditEngineStudioModelSubscriber::TextSubscriber(int32_t module, int32_t channel, int32_t parameter,
                                                     const char16_t* text) {
  EditEngineSubscriberTarget* engine = GetEditEngine();
  if (engine == nullptr) {
    LogMessageW(u"EditEngineStudioModelSubscriber::TextSubscriber - m_editEngine not setup");
    return;
  }
  if (module != TrackStudioModel::kTrackComponent || parameter != TrackStudioModel::kUserName) return;
  // The channel number doubles as the index among the audio tracks; a channel without a track is
  // ignored.
  const Ptr<VTrack> track = engine->GetNthTrackOfType(0, channel);
  if (!track) return;
  track->SetName(text);
  RequestDisplayUpdate(4, false);
}
