// Engine choice and start-up: the one engine of the program is made from the setting
// "Type" of "Audio Engine": 1 the ring engine with its own service timer, 2 the
// callback engine (over JACK unless a factory is registered for it), 3 the DSP-card
// engine (over the simulated card unless a factory is registered for it), anything
// else the fallback: the ring engine served from outside. When
// the chosen engine cannot start, the user is told, the fallback engine runs and "Type"
// becomes 1; when even the fallback's device cannot be opened, the fallback plays to
// the simulated device, so that start-up always ends with a running engine.
#pragma once

#include <functional>

#include "engines/AudioStreamServices.h"
#include "engines/VAVEngine.h"

class EngineVideoDisplay;

namespace EngineStartup {

constexpr int kRingEngine = 1;
constexpr int kCallbackEngine = 2;
constexpr int kDspCardEngine = 3;
constexpr int kTargaEngine = 4;

using Factory = std::function<Ptr<VAVEngine>()>;
/// Registers the maker of engine type 2 or 3 (null removes it).
void RegisterEngineFactory(int type, Factory factory);

/// The video display every engine made here is given, so that a new engine shows its
/// pictures where the one it replaces did (null: none).
void SetVideoDisplay(const Ptr<EngineVideoDisplay>& display);
Ptr<EngineVideoDisplay> GetVideoDisplay();

/// The engine for `type`, not started: the fallback for an unknown type (logging
/// "Invalid audio engine"), null for a registered type whose maker failed. `device` chooses the ring engine's device (empty: the
/// settings and the command line).
Ptr<VAVEngine> CreateEngine(int type, const AudioStreamServices::Factory& device = {});

/// The start-up of the engine: loads the "Audio Engine" and "Jogging Config" settings,
/// makes, sets up and starts the engine, falls back as above, and installs it as
/// TheAudioEngine(). Returns the running engine.
Ptr<VAVEngine> StartAudioEngine(const EngineSampleRate& rate, bool is25Frames,
                                const AudioStreamServices::Factory& device = {});

}  // namespace EngineStartup
