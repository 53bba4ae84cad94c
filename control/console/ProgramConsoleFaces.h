// The program's objects as the legacy console's mapping sees them (ConsoleFaces.h):
// the edit engine, the timeline view of the generic action handler and the engine in
// force.
//
// Every call is made on the GUI thread.
#pragma once

#include <functional>

#include "control/console/ConsoleFaces.h"

class EditEngine;
class TrackViewControl;
class VAVEngine;

class EditEngineConsoleFace : public ConsoleEditEngine {
 public:
  explicit EditEngineConsoleFace(EditEngine& edit) : m_edit(edit) {}
  /// Called after the console switched the drawing of waveform profiles (the views
  /// take the switch from the editor settings).
  void SetProfilesChanged(std::function<void()> changed) { m_profilesChanged = std::move(changed); }

  int32_t GetTrackCount() override;
  bool IsVideoTrack(int32_t track) override;
  bool IsTrackSelected(int32_t track) override;
  bool IsTrackArmed(int32_t track) override;
  SAMPLE64 GetNudgeStep() override;
  int32_t GetEditMode() override;
  int32_t GetEditStyle() override;
  bool GetViewProfilesInClip() override;
  void SetViewProfilesInClip(bool on) override;

 private:
  EditEngine& m_edit;
  std::function<void()> m_profilesChanged;
};

class TrackViewConsoleFace : public ConsoleTrackView {
 public:
  explicit TrackViewConsoleFace(TrackViewControl& view) : m_view(view) {}
  SAMPLE64 GetPosition() override;
  void SetPosition(const SAMPLE64& time) override;
  SAMPLE64 GetVisibleDuration() override;
  void FollowPlayPosition() override;
  /// The editor's fixed-play-head switch; the view places its play head again.
  void ToggleFixedPlayHead() override;

 private:
  TrackViewControl& m_view;
};

/// The engine given, or without one the engine in force at each call.
class EngineConsoleFace : public ConsoleTransport {
 public:
  explicit EngineConsoleFace(VAVEngine* engine = nullptr) : m_engine(engine) {}
  bool IsPlaying() override;
  bool IsRecording() override;
  int32_t GetPlaySpeed() override;
  int32_t GetMaxPlaySpeed() override;
  SAMPLE64 GetCurrentTime() override;
  void StopAt(const SAMPLE64& time) override;
  void JogBy(int64_t samples) override;
  bool GetJogFlag() override { return m_jogFlag; }
  void SetJogFlag(bool on) override { m_jogFlag = on; }

 private:
  template <class F, class R>
  R With(F f, R fallback);
  VAVEngine* m_engine;
  bool m_jogFlag = false;
};
