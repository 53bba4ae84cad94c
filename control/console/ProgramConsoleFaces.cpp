/*
 * Forwards the console's questions and commands to the edit engine, the timeline view and the
 * audio engine, with next to no state of its own. Two switches live in the shared
 * g_editorSettings, so their setters write there first and then tell the views. Calls on the audio
 * engine go through With, which picks the engine and answers with a fallback when there is none.
 */
#include "control/console/ProgramConsoleFaces.h"

#include "engines/MainFrameCommands.h"
#include "engines/VAVEngine.h"
#include "runtime/ConfigSections.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/model/VTrack.h"

// --- The edit engine. ---

int32_t EditEngineConsoleFace::GetTrackCount() { return m_edit.GetTrackCount(); }

// A track number without a track gives false, as in the two queries below.
bool EditEngineConsoleFace::IsVideoTrack(int32_t track) {
  const Ptr<VTrack> t = m_edit.GetTrack(track);
  return t && t->IsOfMediaType(EditEngine::kVideo);
}

bool EditEngineConsoleFace::IsTrackSelected(int32_t track) {
  const Ptr<VTrack> t = m_edit.GetTrack(track);
  return t && t->IsSelected();
}

bool EditEngineConsoleFace::IsTrackArmed(int32_t track) {
  const Ptr<VTrack> t = m_edit.GetTrack(track);
  return t && t->IsArmed();
}

SAMPLE64 EditEngineConsoleFace::GetNudgeStep() { return m_edit.GetNudgeSize(); }

int32_t EditEngineConsoleFace::GetEditMode() { return m_edit.GetEditMode(); }

int32_t EditEngineConsoleFace::GetEditStyle() { return m_edit.GetEditAllLayers() != 0 ? 1 : 0; }

bool EditEngineConsoleFace::GetViewProfilesInClip() { return g_editorSettings.viewProfilesInClip != 0; }

void EditEngineConsoleFace::SetViewProfilesInClip(bool on) {
  g_editorSettings.viewProfilesInClip = on ? 1 : 0;
  // Called after the store, because the views read the setting when told of the change.
  if (m_profilesChanged) m_profilesChanged();
}

// --- The timeline view. ---

SAMPLE64 TrackViewConsoleFace::GetPosition() { return m_view.GetCursor(); }

void TrackViewConsoleFace::SetPosition(const SAMPLE64& time) { m_view.SetCursor(time); }

SAMPLE64 TrackViewConsoleFace::GetVisibleDuration() { return m_view.GetVisibleLength(); }

void TrackViewConsoleFace::FollowPlayPosition() { m_view.FollowPlayPosition(true); }

void TrackViewConsoleFace::ToggleFixedPlayHead() {
  g_editorSettings.inFixedHeadMode = !g_editorSettings.inFixedHeadMode;
  m_view.RecomputePlayHead();
}

// --- The engine. ---

template <class F, class R>
R EngineConsoleFace::With(F f, R fallback) {
  // Without a given engine, the one in force is looked up at each call, so it may change between
  // two calls. R comes from the fallback, so f's result must convert to its type.
  if (m_engine != nullptr) return f(*m_engine);
  const Ptr<VAVEngine> engine = TheAudioEngine();
  return engine ? f(*engine) : fallback;
}

bool EngineConsoleFace::IsPlaying() {
  return With([](VAVEngine& e) { return e.IsPlaying(); }, false);
}

bool EngineConsoleFace::IsRecording() {
  return With([](VAVEngine& e) { return e.IsRecording(); }, false);
}

int32_t EngineConsoleFace::GetPlaySpeed() {
  return With([](VAVEngine& e) { return e.GetPlaySpeed(); }, int32_t(0));
}

int32_t EngineConsoleFace::GetMaxPlaySpeed() {
  // The one fallback here that is neither zero nor false.
  return With([](VAVEngine& e) { return e.GetMaxPlaySpeed(); }, int32_t(20000));
}

SAMPLE64 EngineConsoleFace::GetCurrentTime() {
  return With([](VAVEngine& e) { return e.GetCurrentTimeValue(); }, SAMPLE64(int64_t(0)));
}

void EngineConsoleFace::StopAt(const SAMPLE64& time) {
  With([&time](VAVEngine& e) { return e.StopAt(time); }, false);
}

void EngineConsoleFace::JogBy(int64_t samples) {
  With(
      [samples](VAVEngine& e) {
        e.JogBy(samples);
        // With needs a value to return, so the lambda supplies one that nobody reads.
        return true;
      },
      false);
}
