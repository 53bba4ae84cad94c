// EngineSession: the program's audio/video engine for the length of a run. Made after
// the settings are loaded: the engines' video display (the mixer's video track) is
// installed, the project's default frame rate goes into the time domain, and the
// engine of the "Audio Engine" settings starts at the default sample rate (falling back
// as engine start-up does). At the end the engine is taken out of force and shut down.
#pragma once

class EngineSession {
 public:
  EngineSession();
  ~EngineSession();
  EngineSession(const EngineSession&) = delete;
  EngineSession& operator=(const EngineSession&) = delete;
};
