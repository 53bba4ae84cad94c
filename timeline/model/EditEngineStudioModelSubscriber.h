// EditEngineStudioModelSubscriber: the edit engine's listener on the studio model.
//
// The engine subscribes it to CH_LINK of every track channel and to the user names
// of the audio and video tracks. A link change goes to the engine; a user name given
// to an audio track channel renames that track. Notices that arrive while no engine
// is set are logged and dropped.
#pragma once

#include <atomic>
#include <cstdint>

#include "base/Ptr.h"
#include "timeline/model/TrackStudioSubscriber.h"

class VTrack;

/// What the subscriber needs of the edit engine.
class EditEngineSubscriberTarget {
 public:
  virtual ~EditEngineSubscriberTarget() = default;
  /// CH_LINK of a channel of the video tracks (`video`) or of the audio tracks changed.
  virtual void IntSubscriber(bool video, int32_t channel, int32_t value) = 0;
  /// The `n`th track of `mediaType`, or null.
  virtual Ptr<VTrack> GetNthTrackOfType(int32_t mediaType, int32_t n) = 0;
};

class EditEngineStudioModelSubscriber : public TrackStudioSubscriber {
 public:
  EditEngineStudioModelSubscriber();
  ~EditEngineStudioModelSubscriber() override;

  const char* GetClassName() const override { return "EditEngineStudioModelSubscriber"; }

  /// The engine served (not owned; the engine owns the subscriber and clears this
  /// before it goes).
  void SetEditEngine(EditEngineSubscriberTarget* engine) { m_editEngine.store(engine, std::memory_order_release); }
  EditEngineSubscriberTarget* GetEditEngine() const { return m_editEngine.load(std::memory_order_acquire); }

  void IntSubscriber(int32_t module, int32_t channel, int32_t parameter, int32_t value, int32_t property) override;
  void TextSubscriber(int32_t module, int32_t channel, int32_t parameter, const char16_t* text) override;

 private:
  std::atomic<EditEngineSubscriberTarget*> m_editEngine{nullptr};
};
