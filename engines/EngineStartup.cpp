/*
 * Builds, configures and starts the audio engine the settings ask for, stepping down when that
 * fails: first to a ring engine on the given device, then to one on a simulated device. Factories
 * registered by type take the place of two built-in engines, and must be registered before the
 * engine is created. The engine that results gets the shared video display and becomes the
 * program's engine.
 */
#include "engines/EngineStartup.h"

#include <map>
#include <mutex>

#include "base/Clock.h"
#include "base/Log.h"
#include "engines/AsioAudioEngine.h"
#include "engines/CDXVideoEngine.h"
#include "engines/DirectSoundAudioEngine.h"
#include "engines/MykerinosEngine.h"
#include "runtime/ConfigSections.h"
#include "runtime/RegistryConfig.h"
#include "runtime/VUI.h"

namespace EngineStartup {
namespace {

std::mutex g_factoriesLock;
std::map<int, Factory> g_factories;
std::mutex g_displayLock;
Ptr<EngineVideoDisplay> g_display;

/// Gives the engine the program's video display.
Ptr<VAVEngine> WithDisplay(Ptr<VAVEngine> engine) {
  // An engine of another class, or a null one, passes through unchanged.
  if (auto* video = dynamic_cast<CDXVideoEngine*>(engine.get())) video->SetVideoDisplay(GetVideoDisplay());
  return engine;
}

Ptr<VAVEngine> Fallback(const AudioStreamServices::Factory& device) {
  // Built without a timer of its own, so the ring is topped up only while PeriodicRoutine is being
  // called.
  return Ptr<VAVEngine>(new DirectSoundAudioEngine(true, device));
}

std::unique_ptr<plat::RingOutput> SilentDevice() {
  return plat::CreateSimRingOutput(
      [] {
        ClockSource& clock = CurrentClock();
        const int64_t f = clock.CounterFrequency();
        // The product needs 128 bits: with a 10 MHz counter it would overflow 64 bits after about
        // 922 seconds. Without a counter, milliseconds are scaled to nanoseconds.
        return f > 0 ? int64_t((__int128)clock.Counter() * 1000000000 / f) : clock.TickCount() * 1000000;
      },
      {});
}

bool SetUpAndStart(const Ptr<VAVEngine>& engine, const EngineSampleRate& rate, bool is25Frames) {
  // Rate and video standard go in before Start, whose result alone decides success.
  engine->SetSampleRate(rate);
  engine->SetVideoStandard(is25Frames, 0);
  return engine->Start();
}

}  // namespace

void RegisterEngineFactory(int type, Factory factory) {
  std::lock_guard<std::mutex> lock(g_factoriesLock);
  // An empty factory removes the entry, which brings the built-in engine back for that type.
  if (factory) {
    g_factories[type] = std::move(factory);
  } else {
    g_factories.erase(type);
  }
}

void SetVideoDisplay(const Ptr<EngineVideoDisplay>& display) {
  std::lock_guard<std::mutex> lock(g_displayLock);
  g_display = display;
}

Ptr<EngineVideoDisplay> GetVideoDisplay() {
  std::lock_guard<std::mutex> lock(g_displayLock);
  return g_display;
}

namespace {

Ptr<VAVEngine> MakeEngine(int type, const AudioStreamServices::Factory& device) {
  switch (type) {
    case kRingEngine:
      return Ptr<VAVEngine>(new DirectSoundAudioEngine(false, device));
    case kCallbackEngine:
    case kDspCardEngine: {
      Factory factory;
      {
        std::lock_guard<std::mutex> lock(g_factoriesLock);
        auto it = g_factories.find(type);
        // Copied out so that the factory runs with the lock released; one that registers another
        // factory would otherwise deadlock.
        if (it != g_factories.end()) factory = it->second;
      }
      if (!factory && type == kCallbackEngine) {
        // The callback engine over the JACK server named by "Driver Name".
        return Ptr<VAVEngine>(new AsioAudioEngine());
      }
      if (!factory && type == kDspCardEngine) {
        // The DSP-card engine over the simulated card of the settings.
        return Ptr<VAVEngine>(new MykerinosEngine());
      }
      if (!factory) {
        LogMessage("Audio engine type %d is not available", type);
        return Ptr<VAVEngine>();
      }
      return factory();
    }
    case kTargaEngine:
      // The card has no engine of its own: the fallback stands in for it.
      return Fallback(device);
    default:
      LogMessage("Invalid audio engine");
      return Fallback(device);
  }
}

}  // namespace

Ptr<VAVEngine> CreateEngine(int type, const AudioStreamServices::Factory& device) {
  return WithDisplay(MakeEngine(type, device));
}

Ptr<VAVEngine> StartAudioEngine(const EngineSampleRate& rate, bool is25Frames,
                                const AudioStreamServices::Factory& device) {
  LoadAudioEngineConfig();
  Ptr<VAVEngine> engine = CreateEngine(g_audioEngineSettings.type, device);
  // A registered factory may return null, which takes the same fallback path as a failed start.
  if (engine) {
    LoadJoggingConfig(Ptr<VJogParameterHolder>(engine.get()));
  }
  if (!engine || !SetUpAndStart(engine, rate, is25Frames)) {
    LogMessage("CQuillonApp::InitInstance() - Failed to startup audio engine");
    UserMessage(
        u"Audio Engine could not be started.\n\nTry changing audio setttings under the menu item: Setup -> Hardware.");
    if (engine) engine->Shutdown();
    engine = Fallback(device);
    LoadJoggingConfig(Ptr<VJogParameterHolder>(engine.get()));
    if (!SetUpAndStart(engine, rate, is25Frames)) {
      // No output device opens: play to the simulated device rather than leave the
      // program without an engine.
      LogMessage("No sound output device could be opened: the audio engine runs silent");
      engine = Ptr<VAVEngine>(new DirectSoundAudioEngine(true, SilentDevice));
      LoadJoggingConfig(Ptr<VJogParameterHolder>(engine.get()));
      SetUpAndStart(engine, rate, is25Frames);
    }
    // The ring type is saved even when the engine runs silent, so the next start tries the ring
    // engine with its own timer instead of the type that failed.
    g_audioEngineSettings.type = kRingEngine;
    SaveAudioEngineConfig();
  }
  // The fallback engines bypass CreateEngine and get their display only here; for the first engine
  // this just sets it again.
  WithDisplay(engine);
  SetTheAudioEngine(engine);
  return engine;
}

}  // namespace EngineStartup
