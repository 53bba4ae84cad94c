// The edit engine's view of the studio model. This file sees only the studio model's
// own classes: the timeline's listener classes reach it through EditEngineStudio.
#include "mixer/StudioModelEditAdapter.h"

#include <atomic>
#include <vector>

#include "mixer/IntParameterHandler.h"
#include "mixer/StudioIds.h"
#include "mixer/PtuParameterHandler.h"
#include "mixer/StudioModel.h"
#include "mixer/StudioModelSubscriber.h"
#include "timeline/edit/EditEngineStudio.h"

// The engine names the studio's parameters and modules by number; they must be the
// studio model's own.
static_assert(EditEngineStudio::kMute == studio::MUTE && EditEngineStudio::kSolo == studio::SOLO);
static_assert(EditEngineStudio::kModuleIsSelected == studio::MODULE_IS_SELECTED);
static_assert(EditEngineStudio::kChannelLink == studio::CH_LINK && EditEngineStudio::kUserName == studio::USER_NAME);
static_assert(EditEngineStudio::kTrackSafe == studio::TRACK_SAFE && EditEngineStudio::kArm == studio::ARM);
static_assert(EditEngineStudio::kStemComp == studio::STEM_COMP && EditEngineStudio::kStemFormat == studio::STEM_FORMAT);
static_assert(EditEngineStudio::kEffectiveRange == studio::EFFECTIVE_RANGE);
static_assert(EditEngineStudio::kSetOff == StudioModel::kSetOff);
static_assert(EditEngineStudio::kRangeOn == studio::RANGE_ON && EditEngineStudio::kRangeFrom == studio::RANGE_FROM &&
              EditEngineStudio::kRangeTo == studio::RANGE_TO && EditEngineStudio::kRangeEntire == studio::RANGE_ENTIRE);
static_assert(EditEngineStudio::kEditDepth == studio::EDIT_DEPTH &&
              EditEngineStudio::kRangeAllowed == studio::RANGE_ALLOWED);
static_assert(EditEngineStudio::kNumberAudioTracks == studio::NUMBER_AUDIO_TRACKS &&
              EditEngineStudio::kNumberVideoTracks == studio::NUMBER_VIDEO_TRACKS);
static_assert(EditEngineStudio::kClipboardGhost == studio::CLIPBOARD_GHOST &&
              EditEngineStudio::kCurrentTrack == studio::CURRENT_TRACK);
static_assert(EditEngineStudio::kEditWorkspace == studio::EDIT_WORKSPACE &&
              EditEngineStudio::kInAuditionMode == studio::IN_AUDITION_MODE);
static_assert(EditEngineStudio::kTrackView == studio::TRACK_VIEW && EditEngineStudio::kTapeMode == studio::TAPE_MODE);
static_assert(EditEngineStudio::kEditAutomation == studio::EDIT_AUTOMATION);
static_assert(EditEngineStudio::kAudioComponent == studio::MT_TRACK &&
              EditEngineStudio::kGlobalComponent == studio::MT_SYSTEM &&
              EditEngineStudio::kEditAutomationComponent == studio::MT_AUTOMATION &&
              EditEngineStudio::kVideoComponent == studio::MT_VIDEO_TRACK);

namespace {

class IntForward : public IntParameterHandler {
 public:
  explicit IntForward(EditEngineParameterOwner* owner) : m_owner(owner) {}
  char16_t* ParameterToText(int32_t parameter, int32_t value, char16_t* text) override {
    return m_owner->ParameterToText(parameter, value, text);
  }
  bool ValidateChange(int32_t module, int32_t channel, int32_t parameter, int32_t value) override {
    return m_owner->ValidateChange(module, channel, parameter, value);
  }
  bool ActuateChange(int32_t module, int32_t channel, int32_t parameter, int32_t value, int32_t property) override {
    return property != 0 || m_owner->ActuateChange(module, channel, parameter, value);
  }

 private:
  EditEngineParameterOwner* m_owner;
};

class PtuForward : public PtuParameterHandler {
 public:
  explicit PtuForward(EditEngineParameterOwner* owner) : m_owner(owner) {}
  bool ValidatePtuChange(int32_t module, int32_t channel, int32_t parameter, int64_t value) override {
    return m_owner->ValidatePtuChange(module, channel, parameter, value);
  }
  bool ActuatePtuChange(int32_t module, int32_t channel, int32_t parameter, int64_t value) override {
    return m_owner->ActuatePtuChange(module, channel, parameter, value);
  }

 private:
  EditEngineParameterOwner* m_owner;
};

class ListenerForward : public StudioModelSubscriber {
 public:
  explicit ListenerForward(EditEngineStudioListener* listener) : m_listener(listener) {}
  const char* GetClassName() const override { return "EditEngineListenerForward"; }
  void IntSubscriber(int32_t module, int32_t channel, int32_t parameter, int32_t value, int32_t property) override {
    if (EditEngineStudioListener* l = m_listener.load()) l->OnStudioInt(module, channel, parameter, value, property);
  }
  void TextSubscriber(int32_t module, int32_t channel, int32_t parameter, const char16_t* text) override {
    if (EditEngineStudioListener* l = m_listener.load()) l->OnStudioText(module, channel, parameter, text);
  }
  EditEngineStudioListener* Listener() const { return m_listener.load(); }
  void Drop() { m_listener.store(nullptr); }

 private:
  std::atomic<EditEngineStudioListener*> m_listener;
};

class StudioModelEditAdapter : public EditEngineStudio {
 public:
  StudioModel& Model() { return StudioModel::Instance(); }

  int32_t GetInt(int32_t module, int32_t channel, int32_t parameter) override {
    return Model().GetIntParameter(module, channel, parameter);
  }
  int64_t GetPtu(int32_t module, int32_t channel, int32_t parameter) override {
    return Model().GetPtuParameter(module, channel, parameter);
  }
  void Publish(int32_t module, int32_t channel, int32_t parameter, int32_t value) override {
    if (m_int && m_int->UpdateParameterValue(module, channel, parameter, value)) return;
    Model().SetIntParameterValue(module, channel, parameter, value, 0, true);
  }
  void PublishPtu(int32_t module, int32_t channel, int32_t parameter, int64_t value) override {
    if (m_ptu) m_ptu->UpdateParameterValue(module, channel, parameter, value);
  }
  void SetInt(int32_t module, int32_t channel, int32_t parameter, int32_t value, bool tellEngine) override {
    Model().SetIntParameter(module, channel, parameter, value, 0, Originator(tellEngine));
  }
  void SetText(int32_t module, int32_t channel, int32_t parameter, const char16_t* text, bool tellEngine) override {
    Model().SetTextParameter(module, channel, parameter, text, Originator(tellEngine));
  }
  void SetMaximum(int32_t parameter, int32_t maximum) override {
    if (m_int) m_int->UpdateParameterProperty(parameter, 4, maximum);
  }
  int32_t GetMaximum(int32_t parameter) override { return Model().GetParameterTypeProperty(parameter, 4); }
  void SetPtu(int32_t module, int32_t channel, int32_t parameter, int64_t value) override {
    Model().SetPtuParameter(module, channel, parameter, value);
  }
  int32_t GetChannelCount(int32_t module) override { return Model().GetModuleProperty(module, 0); }
  void ClearModuleSelection(int32_t module) override {
    if (m_int) Model().ClearModuleSelection(module, m_int.get());
  }
  void Refresh(int32_t module, int32_t channel, int32_t parameter) override {
    Model().RefreshIntParameter(module, channel, parameter);
  }
  std::u16string GetText(int32_t module, int32_t channel, int32_t parameter) override {
    return parameter == kUserName ? Model().GetUserName(module, channel)
                                  : Model().GetTextParameter(module, channel, parameter);
  }
  // The newest engine answers for the studio parameters. One made while another is attached
  // (a project opened into a new engine before the old one goes) takes them over, and the
  // older one gets them back when the newer goes first; each engine's handlers live as long
  // as the model may call them, and an engine that goes takes only its own handlers away.
  void AttachEngine(EditEngineParameterOwner* owner, const int32_t* ints, int intCount, const int32_t* ptus,
                    int ptuCount) override {
    if (m_attached) {
      Unregister();
      m_earlier.push_back(Attached{m_owner, std::move(m_int), std::move(m_ptu), std::move(m_ints), std::move(m_ptus)});
    }
    m_owner = owner;
    m_int = std::make_unique<IntForward>(owner);
    m_ptu = std::make_unique<PtuForward>(owner);
    m_ints.assign(ints, ints + intCount);
    m_ptus.assign(ptus, ptus + ptuCount);
    Register();
    m_attached = true;
  }
  void DetachEngine(EditEngineParameterOwner* owner) override {
    if (!m_attached || owner != m_owner) {
      for (auto it = m_earlier.begin(); it != m_earlier.end(); ++it) {
        if (it->owner == owner) {
          m_earlier.erase(it);
          break;
        }
      }
      return;
    }
    Unregister();
    m_attached = false;
    if (m_earlier.empty()) return;
    Attached& back = m_earlier.back();
    m_owner = back.owner;
    m_int = std::move(back.forwardInt);
    m_ptu = std::move(back.forwardPtu);
    m_ints = std::move(back.ints);
    m_ptus = std::move(back.ptus);
    m_earlier.pop_back();
    Register();
    m_attached = true;
  }
  void Subscribe(EditEngineStudioListener* listener) override {
    m_forward = Ptr<ListenerForward>(new ListenerForward(listener));
    const StudioModel::Subscriber subscriber(m_forward);
    Model().SubscribeIntParameter(kAudioComponent, -1, kChannelLink, subscriber, 0);
    Model().SubscribeUserName(kAudioComponent, subscriber);
    Model().SubscribeUserName(kVideoComponent, subscriber);
  }
  void Unsubscribe(EditEngineStudioListener*) override {
    if (!m_forward) return;
    const StudioModel::Subscriber subscriber(m_forward);
    Model().UnsubscribeIntParameter(kAudioComponent, -1, kChannelLink, subscriber, 0);
    Model().UnsubscribeUserName(kAudioComponent, subscriber);
    Model().UnsubscribeUserName(kVideoComponent, subscriber);
    m_forward->Drop();
  }

 private:
  StudioModel::Subscriber Originator(bool tellEngine) const {
    return tellEngine || !m_forward ? StudioModel::Subscriber() : StudioModel::Subscriber(m_forward);
  }

  void Register() {
    for (int32_t p : m_ints) Model().RegisterIntParameterHandler(p, m_int.get());
    for (int32_t p : m_ptus) Model().RegisterPtuParameterHandler(p, m_ptu.get());
  }
  void Unregister() {
    for (int32_t p : m_ints) Model().UnregisterIntParameterHandler(p, m_int.get());
    for (int32_t p : m_ptus) Model().UnregisterPtuParameterHandler(p, m_ptu.get());
  }

  struct Attached {
    EditEngineParameterOwner* owner;
    std::unique_ptr<IntForward> forwardInt;
    std::unique_ptr<PtuForward> forwardPtu;
    std::vector<int32_t> ints, ptus;
  };

  EditEngineParameterOwner* m_owner = nullptr;
  bool m_attached = false;
  std::unique_ptr<IntForward> m_int;
  std::unique_ptr<PtuForward> m_ptu;
  std::vector<int32_t> m_ints, m_ptus;
  std::vector<Attached> m_earlier;  // engines still alive under the newest, oldest first
  Ptr<ListenerForward> m_forward;
};

}  // namespace

std::unique_ptr<EditEngineStudio> MakeStudioModelEditAdapter() {
  if (!StudioModel::Instance().IsStarted()) StudioModel::Instance().StartUp();
  return std::make_unique<StudioModelEditAdapter>();
}
