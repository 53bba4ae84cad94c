// Engine choice at start-up: the setting "Type" against the engine that runs, the
// fallbacks, the messages and what is stored.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>

#include "base/Clock.h"
#include "base/tests/LogCapture.h"
#include "engines/AsioAudioEngine.h"
#include "engines/CDXVideoEngine.h"
#include "engines/DirectSoundAudioEngine.h"
#include "engines/EngineStartup.h"
#include "media/store/VVideoFrameBuffer.h"
#include "engines/TransportAction.h"
#include "runtime/ConfigSections.h"
#include "runtime/HeadlessUI.h"
#include "runtime/RegistryConfig.h"
#include "runtime/TimeDomain.h"
#include "runtime/tests/ConfigTestSupport.h"

namespace {

/// An engine that never starts (a card that is not there).
class DeadEngine : public DirectSoundAudioEngine {
 public:
  DeadEngine() : DirectSoundAudioEngine(false, [] { return std::unique_ptr<plat::RingOutput>(); }) {}
  const char* GetClassName() const override { return "MykerinosEngine"; }
};

std::unique_ptr<plat::RingOutput> SimDevice() {
  return plat::CreateSimRingOutput([] { return CurrentClock().Counter(); }, {});
}
/// Names the JACK server of the callback engine ("" the default).
void SetDriverName(std::u16string_view name) {
  auto& field = g_audioEngineSettings.driverName;
  std::fill(std::begin(field), std::end(field), u'\0');
  std::copy_n(name.begin(), std::min(name.size(), std::size(field) - 1), field);
}

std::unique_ptr<plat::RingOutput> NoDevice() { return std::unique_ptr<plat::RingOutput>(); }

/// A display that shows nothing: only its identity matters here.
class NoDisplay : public EngineVideoDisplay {
 public:
  Ptr<VVideoFrameBuffer> GetDisplayBuffer() override { return {}; }
  Ptr<VVideoFrameBuffer> GetFrameBuffer(int64_t) override { return {}; }
  void MarkShown(const Ptr<VVideoFrameBuffer>&, int64_t) override {}
  void SetDisplayPaused(bool) override {}
  void Redraw() override {}
};

Ptr<EngineVideoDisplay> DisplayOf(const Ptr<VAVEngine>& engine) {
  auto* video = dynamic_cast<CDXVideoEngine*>(engine.get());
  return video != nullptr ? video->GetVideoDisplay() : Ptr<EngineVideoDisplay>();
}

struct ChoiceCase {
  const char* what;
  int type;
  bool registerDead;      // type 3 registered, failing to start
  bool deviceOpens;
  bool ownTimer;          // the ring engine with its own timer (else the fallback form)
  bool invalidLogged;
  bool startFailed;       // the failure is logged and shown
  int storedType;
};

TEST(EngineStartup, TypeChoosesTheEngineAndEveryFailureEndsWithARunningOne) {
  const ChoiceCase cases[] = {
      {"ring", 1, false, true, true, false, false, 1},
      {"unknown 7", 7, false, true, false, true, false, 7},
      {"unset", 0, false, true, false, true, false, 0},
      {"Targa", 4, false, true, false, false, false, 4},
      {"callback engine without its server", 2, false, true, false, false, true, 1},
      {"DSP card that does not start", 3, true, true, false, false, true, 1},
      {"ring without a device", 1, false, false, false, false, true, 1},
  };
  const Ptr<EngineVideoDisplay> display(new NoDisplay());
  EngineStartup::SetVideoDisplay(display);
  for (const ChoiceCase& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedConfigFolder config;
    ScopedManualClock clock;
    LogCapture log("orvix-engine-startup");
    HeadlessUI ui;
    SetGlobalUI(&ui);
    LoadAudioEngineConfig();
    g_audioEngineSettings.type = c.type;
    SetDriverName(u"orvix-no-such-server");  // a JACK server that is not running
    SaveAudioEngineConfig();
    if (c.registerDead) {
      EngineStartup::RegisterEngineFactory(EngineStartup::kDspCardEngine, [] { return Ptr<VAVEngine>(new DeadEngine()); });
    }

    Ptr<VAVEngine> engine =
        EngineStartup::StartAudioEngine(EngineSampleRate{48000, 1}, true, c.deviceOpens ? SimDevice : NoDevice);
    ASSERT_TRUE(engine);
    EXPECT_EQ(TheAudioEngine().get(), engine.get());
    auto* ring = dynamic_cast<DirectSoundAudioEngine*>(engine.get());
    ASSERT_NE(ring, nullptr);
    EXPECT_EQ(!ring->IsServicedFromOutside(), c.ownTimer);
    EXPECT_NE(ring->GetDevice(), nullptr) << "the engine runs";
    EXPECT_EQ(DisplayOf(engine), display) << "the running engine shows pictures on the program's display";
    EXPECT_EQ(log.Contains("Invalid audio engine"), c.invalidLogged);
    EXPECT_EQ(log.Contains("CQuillonApp::InitInstance() - Failed to startup audio engine"), c.startFailed);
    bool shown = false;
    for (const std::u16string& line : ui.Transcript()) shown |= line.find(u"Audio Engine could not be started.") != std::u16string::npos;
    EXPECT_EQ(shown, c.startFailed);
    LoadAudioEngineConfig();
    EXPECT_EQ(g_audioEngineSettings.type, c.storedType);
    // The jogging settings were loaded into it: the threshold's setting, not 600.
    EXPECT_EQ(engine->GetJogParameters().jogThreshold, SAMPLE64(int64_t(50)));
    // The transport's Stop reaches the engine.
    EXPECT_TRUE(engine->Play());
    EXPECT_TRUE(TransportAction::StopEngineUnlessRecording(u"stop"));
    EXPECT_EQ(engine->GetPlaySpeed(), 0);

    SetTheAudioEngine(Ptr<VAVEngine>());
    engine->Shutdown();
    EngineStartup::RegisterEngineFactory(EngineStartup::kDspCardEngine, nullptr);
    SetGlobalUI(nullptr);
  }
  // Every engine made later, as the engine-choice dialog makes them, shows there too.
  for (int type : {1, 3, -1}) {
    ScopedConfigFolder config;
    Ptr<VAVEngine> engine = EngineStartup::CreateEngine(type, SimDevice);
    EXPECT_EQ(DisplayOf(engine), display) << type;
  }
  EngineStartup::SetVideoDisplay(Ptr<EngineVideoDisplay>());
  EXPECT_FALSE(DisplayOf(EngineStartup::CreateEngine(1, SimDevice)));
}

TEST(EngineStartup, CreateEngineByType) {
  ScopedManualClock clock;
  LogCapture log("orvix-engine-create");
  HeadlessUI ui;
  SetGlobalUI(&ui);
  SetDriverName(u"orvix-no-such-server");
  Ptr<VAVEngine> callback = EngineStartup::CreateEngine(2, SimDevice);
  ASSERT_TRUE(callback);
  auto* asio = dynamic_cast<AsioAudioEngine*>(callback.get());
  ASSERT_NE(asio, nullptr);
  EXPECT_FALSE(asio->IsReady()) << "no server: the engine is made but not ready";
  EXPECT_TRUE(log.Contains("ASIO Driver could not be initialised"));
  EXPECT_FALSE(callback->Start());
  callback.Release();
  SetDriverName(u"");
  SetGlobalUI(nullptr);
  {
    ScopedConfigFolder config;
    Ptr<VAVEngine> card = EngineStartup::CreateEngine(3, SimDevice);
    ASSERT_TRUE(card);
    EXPECT_STREQ(card->GetClassName(), "MykerinosEngine") << "over the simulated card";
  }
  Ptr<VAVEngine> fallback = EngineStartup::CreateEngine(-1, SimDevice);
  ASSERT_TRUE(fallback);
  EXPECT_TRUE(dynamic_cast<DirectSoundAudioEngine&>(*fallback).IsServicedFromOutside());
  EXPECT_TRUE(fallback->SupportsMediaType(1));
  int32_t w = 0, h = 0;
  EXPECT_TRUE(fallback->GetVideoSize(w, h));
  EXPECT_EQ(w, 300);
  EXPECT_EQ(h, 200);
}

}  // namespace
