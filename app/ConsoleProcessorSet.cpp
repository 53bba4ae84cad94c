#include "app/ConsoleProcessorSet.h"

#include <string>

#include "actions/Action.h"
#include "actions/Actions.h"
#include "actions/GenericActionArguments.h"
#include "base/Log.h"
#include "mixer/AudioProcessor.h"
#include "mixer/AudioProcessorEq.h"
#include "mixer/AudioProcessorMatrix.h"
#include "mixer/StudioIds.h"
#include "platform/WinText.h"

namespace {
constexpr int32_t kNotifyEqPluginResource = 279;

std::string ArgumentText(const char16_t* text) { return text != nullptr ? plat::Utf16ToUtf8(text) : std::string(); }

/// The program's audio processor: no hardware, but every track channel has a matrix
/// input (tracks 0..191 are inputs 0..191, the first 38 lives the inputs after them), so
/// that the console's strip values the software mixer follows (a track's solo among
/// them) are kept as they are set.
class ProgramConsoleProcessor : public AudioProcessor {
 public:
  static constexpr int32_t kTrackInputs = 192;
  static constexpr int32_t kLiveInputs = AudioProcessorMatrix::kInputs - kTrackInputs;

  int32_t GetMatrixChannel(int32_t module, int32_t channel) override {
    if (module == studio::MT_TRACK && channel >= 0 && channel < kTrackInputs) return channel;
    if (module == studio::MT_LIVE && channel >= 0 && channel < kLiveInputs) return kTrackInputs + channel;
    return -1;
  }
  bool GetModuleChannel(int32_t input, int32_t& module, int32_t& channel) override {
    if (input < 0 || input >= AudioProcessorMatrix::kInputs) return false;
    module = input < kTrackInputs ? studio::MT_TRACK : studio::MT_LIVE;
    channel = input < kTrackInputs ? input : input - kTrackInputs;
    return true;
  }
};
}  // namespace

/// Logs every NotifyEQPluginResource while no other client takes the action.
class ConsoleProcessorSet::Announcements : public ActionHandler {
 public:
  Announcements() : m_registered(Actions::GetInstance().GetHandler(kNotifyEqPluginResource) == nullptr) {
    if (m_registered) m_registered = Actions::GetInstance().RegisterHandler(kNotifyEqPluginResource, this);
  }
  ~Announcements() override {
    if (m_registered) Actions::GetInstance().UnregisterHandler(kNotifyEqPluginResource);
  }
  Announcements(const Announcements&) = delete;
  Announcements& operator=(const Announcements&) = delete;

  bool HandleAction(Ptr<Action> action) override {
    const GenericActionArguments* a = action ? action->GetArguments() : nullptr;
    if (a == nullptr) return false;
    LogMessage("EQ plug-in resource %s \"%s\" (own editor %s)", ArgumentText(a->GetParam1Text()).c_str(),
               ArgumentText(a->GetParam2Text()).c_str(), ArgumentText(a->GetParam3Text()).c_str());
    return true;
  }

 private:
  bool m_registered;
};

ConsoleProcessorSet::ConsoleProcessorSet(double sampleRate)
    : m_announcements(std::make_unique<Announcements>()), m_processor(std::make_unique<ProgramConsoleProcessor>()) {
  m_processor->CreateProcessors();
  if (sampleRate > 0.0) m_processor->SetSampleRate(sampleRate);
  const AudioProcessorEq* eq = m_processor->GetEq();
  LogMessage("Console processors started (no mixing console: the processors drive none); %d EQ plug-ins",
             eq != nullptr ? int(eq->Plugins().size()) : 0);
}

ConsoleProcessorSet::~ConsoleProcessorSet() {
  m_processor->DestroyProcessors();
  m_processor.reset();  // the routing endpoints feed no processor from here on
  m_announcements.reset();
}

void ConsoleProcessorSet::SetSampleRate(double rate) {
  if (rate > 0.0) m_processor->SetSampleRate(rate);
}
