// The tracks' view of the studio model. This file sees only the studio model's own
// classes and the timeline's listener interfaces.
#include "mixer/StudioModelTrackAdapter.h"

#include <map>
#include <mutex>
#include <tuple>

#include "mixer/IntParameterHandler.h"
#include "mixer/StudioIds.h"
#include "mixer/StudioModel.h"
#include "mixer/StudioModelSubscriber.h"
#include "mixer/StudioTypes.h"
#include "timeline/model/TrackStudioModel.h"
#include "timeline/model/TrackStudioSubscriber.h"

// The tracks name the studio's parameters and modules by number; they must be the
// studio model's own.
static_assert(TrackStudioModel::kMute == studio::MUTE && TrackStudioModel::kSolo == studio::SOLO);
static_assert(TrackStudioModel::kModuleIsSelected == studio::MODULE_IS_SELECTED);
static_assert(TrackStudioModel::kChannelLink == studio::CH_LINK && TrackStudioModel::kTrackSafe == studio::TRACK_SAFE);
static_assert(TrackStudioModel::kEditDepth == studio::EDIT_DEPTH &&
              TrackStudioModel::kRangeAllowed == studio::RANGE_ALLOWED);
static_assert(TrackStudioModel::kUserName == studio::USER_NAME &&
              TrackStudioModel::kSoloFollowsSelect == studio::SOLO_FOLLOWS_SELECT);
static_assert(TrackStudioModel::kTrackComponent == studio::MT_TRACK &&
              TrackStudioModel::kVideoComponent == studio::MT_VIDEO_TRACK &&
              TrackStudioModel::kGlobalComponent == studio::MT_SYSTEM);

namespace {

/// A track parameter handler as the studio model's handler of its parameter.
class HandlerForward : public IntParameterHandler {
 public:
  explicit HandlerForward(TrackParameterHandler* handler) : m_handler(handler) {}
  bool ValidateChange(int32_t module, int32_t channel, int32_t parameter, int32_t value) override {
    return m_handler->ValidateChange(module, channel, parameter, value);
  }
  bool ActuateChange(int32_t module, int32_t channel, int32_t parameter, int32_t value, int32_t property) override {
    return property != 0 || m_handler->ActuateChange(module, channel, parameter, value);
  }
  TrackParameterHandler* Handler() const { return m_handler; }

 private:
  TrackParameterHandler* m_handler;
};

/// A track subscriber as a studio-model subscriber. The subscriber is held while it is
/// subscribed to anything.
class SubscriberForward : public StudioModelSubscriber {
 public:
  explicit SubscriberForward(const Ptr<TrackStudioSubscriber>& subscriber) : m_subscriber(subscriber) {}
  const char* GetClassName() const override { return "TrackSubscriberForward"; }
  void IntSubscriber(int32_t module, int32_t channel, int32_t parameter, int32_t value, int32_t property) override {
    m_subscriber->IntSubscriber(module, channel, parameter, value, property);
  }
  void PtuSubscriber(int32_t module, int32_t channel, int32_t parameter, int64_t value) override {
    m_subscriber->PtuSubscriber(module, channel, parameter, value);
  }
  void TextSubscriber(int32_t module, int32_t channel, int32_t parameter, const char16_t* text) override {
    m_subscriber->TextSubscriber(module, channel, parameter, text);
  }

 private:
  Ptr<TrackStudioSubscriber> m_subscriber;
};

class StudioModelTrackAdapter : public TrackStudioModel {
 public:
  ~StudioModelTrackAdapter() override {
    std::lock_guard<std::mutex> lock(m_lock);
    for (auto& [key, handler] : m_handlers) Model().UnregisterIntParameterHandler(key.first, handler.get());
    for (auto& [key, count] : m_subscriptions) {
      const auto& [subscriber, module, channel, parameter, property] = key;
      const auto it = m_forwards.find(subscriber);
      if (it != m_forwards.end()) {
        Model().UnsubscribeIntParameter(module, channel, parameter, StudioModel::Subscriber(it->second), property);
      }
    }
  }

  static StudioModel& Model() { return StudioModel::Instance(); }

  int32_t GetIntParameter(int32_t component, int32_t channel, int32_t parameter) override {
    // Tracks ask from the mixing thread too: an address the model does not have (a
    // track not numbered yet) answers the neutral value without a log line.
    if (!Model().ParameterValid(component, channel, parameter, studio::kInt, true)) {
      return parameter == kRangeAllowed ? 1 : 0;
    }
    return Model().GetIntParameter(component, channel, parameter);
  }

  void SetIntParameter(int32_t component, int32_t channel, int32_t parameter, int32_t value,
                       const Ptr<VObject>& originator) override {
    Model().SetIntParameter(component, channel, parameter, value, 0, OriginatorOf(originator));
  }

  bool UpdateParameterValue(int32_t component, int32_t channel, int32_t parameter, int32_t value) override {
    IntParameterHandler* handler = Model().GetIntParameterHandler(parameter);
    if (handler == nullptr || handler == &DefaultIntParameterHandler::Instance()) return false;
    return handler->UpdateParameterValue(component, channel, parameter, value);
  }

  int32_t GetChannelCount(int32_t component) override { return Model().GetModuleProperty(component, 0); }

  void SubscribeIntParameter(const Ptr<TrackStudioSubscriber>& subscriber, int32_t component, int32_t channel,
                             int32_t parameter, int32_t property) override {
    if (!subscriber) return;
    Ptr<SubscriberForward> forward;
    {
      std::lock_guard<std::mutex> lock(m_lock);
      Ptr<SubscriberForward>& slot = m_forwards[subscriber.get()];
      if (!slot) slot = Ptr<SubscriberForward>(new SubscriberForward(subscriber));
      forward = slot;
      ++m_subscriptions[{subscriber.get(), component, channel, parameter, property}];
    }
    // The model tells the current values at once: no lock of ours is held.
    Model().SubscribeIntParameter(component, channel, parameter, StudioModel::Subscriber(forward), property);
  }

  void UnsubscribeIntParameter(const Ptr<TrackStudioSubscriber>& subscriber, int32_t component, int32_t channel,
                               int32_t parameter, int32_t property) override {
    if (!subscriber) return;
    Ptr<SubscriberForward> forward;
    {
      std::lock_guard<std::mutex> lock(m_lock);
      const auto it = m_forwards.find(subscriber.get());
      const auto key = std::make_tuple(subscriber.get(), component, channel, parameter, property);
      const auto sub = m_subscriptions.find(key);
      if (it == m_forwards.end() || sub == m_subscriptions.end()) return;
      forward = it->second;
      if (--sub->second == 0) m_subscriptions.erase(sub);
      bool more = false;
      for (const auto& [k, count] : m_subscriptions) more = more || std::get<0>(k) == subscriber.get();
      if (!more) m_forwards.erase(it);
    }
    Model().UnsubscribeIntParameter(component, channel, parameter, StudioModel::Subscriber(forward), property);
  }

  void RegisterIntParameterHandler(int32_t parameter, TrackParameterHandler* handler) override {
    if (handler == nullptr) return;
    auto forward = std::make_unique<HandlerForward>(handler);
    std::lock_guard<std::mutex> lock(m_lock);
    if (Model().RegisterIntParameterHandler(parameter, forward.get())) {
      m_handlers[{parameter, handler}] = std::move(forward);
    }
  }

  void UnregisterIntParameterHandler(int32_t parameter, TrackParameterHandler* handler) override {
    std::lock_guard<std::mutex> lock(m_lock);
    const auto it = m_handlers.find({parameter, handler});
    if (it == m_handlers.end()) return;
    Model().UnregisterIntParameterHandler(parameter, it->second.get());
    m_handlers.erase(it);
  }

 private:
  /// The forward of a subscribed track object, so that it is not told of its own
  /// change; none for anything else.
  StudioModel::Subscriber OriginatorOf(const Ptr<VObject>& originator) {
    if (!originator) return StudioModel::Subscriber();
    std::lock_guard<std::mutex> lock(m_lock);
    for (const auto& [subscriber, forward] : m_forwards) {
      if (static_cast<const VObject*>(subscriber) == originator.get()) return StudioModel::Subscriber(forward);
    }
    return StudioModel::Subscriber();
  }

  std::mutex m_lock;  // the maps; never held while the model calls out
  std::map<std::pair<int32_t, TrackParameterHandler*>, std::unique_ptr<HandlerForward>> m_handlers;
  std::map<TrackStudioSubscriber*, Ptr<SubscriberForward>> m_forwards;
  std::map<std::tuple<TrackStudioSubscriber*, int32_t, int32_t, int32_t, int32_t>, int> m_subscriptions;
};

}  // namespace

std::unique_ptr<TrackStudioModel> MakeStudioModelTrackAdapter() {
  if (!StudioModel::Instance().IsStarted()) StudioModel::Instance().StartUp();
  return std::make_unique<StudioModelTrackAdapter>();
}

int32_t StudioRecordDepth() {
  StudioModel& model = StudioModel::Instance();
  if (!model.IsStarted()) return -1;
  return model.GetIntParameter(studio::MT_SYSTEM, 0, studio::RECORD_DEPTH);
}
