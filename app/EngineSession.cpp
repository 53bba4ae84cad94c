/*
 * Settles the frame and sample rates, then starts the audio engine from them; the destructor
 * removes the engine before the video display.
 */
#include "app/EngineSession.h"

#include "base/Log.h"
#include "engines/EngineStartup.h"
#include "runtime/RegistryConfig.h"
#include "runtime/TimeDomain.h"
#include "video/MixerVideoDisplay.h"

EngineSession::EngineSession() {
  const GlobalSetupSettings& g = g_globalSetupSettings;
  FrameRate frameRate(g.defFrameRateNumerator, g.defFrameRateDenominator, g.defFrameRateDropFrame);
  if (frameRate.AsDouble() <= 0.0 || !SetSystemFrameRate(frameRate)) {
    LogMessage("Default frame rate %d/%d cannot be used: 25 fps", g.defFrameRateNumerator, g.defFrameRateDenominator);
    frameRate = FrameRate(25, 1, false);
    SetSystemFrameRate(frameRate);
  }
  EngineSampleRate rate{g.defSampleRateNumerator, g.defSampleRateDenominator};
  // One term of zero or less replaces the whole fraction: 44100/0 becomes 48000/1.
  if (rate.numerator <= 0 || rate.denominator <= 0) rate = EngineSampleRate{48000, 1};
  EngineStartup::SetVideoDisplay(Ptr<EngineVideoDisplay>(new MixerVideoDisplay()));
  // The flag is true only at exactly 25 fps, the fallback above included.
  const Ptr<VAVEngine> engine = EngineStartup::StartAudioEngine(rate, frameRate.AsDouble() == 25.0);
  LogMessage("Audio engine running: %s", engine ? engine->GetClassName() : "none");
}

EngineSession::~EngineSession() {
  // Held here so that Shutdown can still reach the engine once it is out of force.
  const Ptr<VAVEngine> engine = TheAudioEngine();
  SetTheAudioEngine(Ptr<VAVEngine>());
  if (engine) engine->Shutdown();
  EngineStartup::SetVideoDisplay(Ptr<EngineVideoDisplay>());
  LogMessage("Audio engine shut down");
}
