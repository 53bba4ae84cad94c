// What the legacy console's key and wheel mapping (CDravoConsole) asks of the track
// view, the edit engine and the transport. The program hands it adapters over its own
// objects (ProgramConsoleFaces.h); tests hand it their own.
//
// Every call is made on the GUI thread.
#pragma once

#include <cstdint>

#include "runtime/Sample64.h"

/// The timeline view: its position (the cursor) and its visible range.
class ConsoleTrackView {
 public:
  virtual ~ConsoleTrackView() = default;
  virtual SAMPLE64 GetPosition() = 0;
  virtual void SetPosition(const SAMPLE64& time) = 0;
  /// The duration of the visible range.
  virtual SAMPLE64 GetVisibleDuration() = 0;
  /// Redraws and follows the transport's play position.
  virtual void FollowPlayPosition() = 0;
  /// Switches the fixed-play-head mode, keeping the play head's present offset in the
  /// visible range.
  virtual void ToggleFixedPlayHead() = 0;
};

/// The edit engine: the project's tracks and the editing values the keys read.
class ConsoleEditEngine {
 public:
  virtual ~ConsoleEditEngine() = default;
  virtual int32_t GetTrackCount() = 0;
  virtual bool IsVideoTrack(int32_t track) = 0;
  virtual bool IsTrackSelected(int32_t track) = 0;
  virtual bool IsTrackArmed(int32_t track) = 0;
  virtual SAMPLE64 GetNudgeStep() = 0;
  /// 0 to 2.
  virtual int32_t GetEditMode() = 0;
  /// 0 or 1.
  virtual int32_t GetEditStyle() = 0;
  /// Whether waveform profiles are drawn in clips.
  virtual bool GetViewProfilesInClip() = 0;
  virtual void SetViewProfilesInClip(bool on) = 0;
};

/// The audio/video engine's transport.
class ConsoleTransport {
 public:
  virtual ~ConsoleTransport() = default;
  /// Playing and not jogging.
  virtual bool IsPlaying() = 0;
  virtual bool IsRecording() = 0;
  /// Signed; 10000 is normal speed forward.
  virtual int32_t GetPlaySpeed() = 0;
  virtual int32_t GetMaxPlaySpeed() = 0;
  virtual SAMPLE64 GetCurrentTime() = 0;
  /// Stops and puts the position at `time`.
  virtual void StopAt(const SAMPLE64& time) = 0;
  /// Scrubs by `samples` from the present jog position.
  virtual void JogBy(int64_t samples) = 0;
  /// The jog flag the console sets while it trims.
  virtual bool GetJogFlag() = 0;
  virtual void SetJogFlag(bool on) = 0;
};
