// The console mapping over the program's own objects: the edit engine takes the track
// keys' selections through the program's dispatcher and the LEDs show them, and the
// faces of the view and the engine read and switch what the mapping asks for.
#include <gtest/gtest.h>

#include <map>

#include "actions/Actions.h"
#include "control/console/CDravoConsole.h"
#include "control/console/CommStreamProcessor.h"
#include "control/console/ProgramConsoleFaces.h"
#include "control/console/tests/ConsoleTestSupport.h"
#include "engines/MainFrameCommands.h"
#include "runtime/ConfigSections.h"
#include "runtime/FrameRate.h"
#include "runtime/TimeDomain.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/model/VTrack.h"

namespace {

using consoletest::LedColours;
using consoletest::PtyPeer;
using consoletest::SwitchPacket;

class ProgramFaces : public ::testing::Test {
 protected:
  ProgramFaces() {
    SetSystemFrameRate(FrameRate(25, 1, false));
    SetSystemSampleRate(48000, 1);
    g_editorSettings.viewProfilesInClip = 0;
  }
  consoletest::LogLines log;
};

TEST_F(ProgramFaces, TrackKeysSelectInTheEditEngineAndTheLedsShowIt) {
  EditEngine edit;
  edit.NewProject(true, 3);  // a video track, then three audio tracks
  EditEngineConsoleFace editFace(edit);
  ASSERT_EQ(4, editFace.GetTrackCount());
  EXPECT_TRUE(editFace.IsVideoTrack(0));
  EXPECT_FALSE(editFace.IsVideoTrack(1));
  EXPECT_FALSE(editFace.IsVideoTrack(9)) << "a track that is not there is no video track";
  EXPECT_EQ(edit.GetNudgeSize().GetPtu(), editFace.GetNudgeStep().GetPtu());

  HeadlessTrackView view;
  TrackViewConsoleFace viewFace(view);
  EngineConsoleFace transport;  // no engine in force: stopped
  PtyPeer peer;
  CommStreamProcessor link;
  ASSERT_TRUE(link.OpenConsolePort(peer.Path(), 1200));
  CDravoConsole console(CDravoConsole::Options{}, &link, &Actions::GetInstance());
  console.SetTrackView(&viewFace);
  console.SetEditEngine(&editFace);
  console.SetTransport(&transport);
  // Key 218 is the second audio track with the video track first (track 2).
  for (uint8_t b : SwitchPacket(46, true)) {
    link.ReceiveByte(b);
    console.HandleDravoConsoleEvent();
  }
  for (int t = 0; t < 4; ++t) EXPECT_EQ(t == 2, editFace.IsTrackSelected(t)) << "track " << t;
  link.QueueConsoleByte(0x55);
  std::map<int, int> leds = LedColours(peer.ReadUntil(0x55));
  EXPECT_EQ(1, leds[1]) << "the second audio track has LED 1";
  EXPECT_EQ(0, leds[0]);
  EXPECT_EQ(0, leds[30]) << "the video track is not selected";
  link.CloseConsolePort();
}

TEST_F(ProgramFaces, TheViewAndTheEngineFaces) {
  HeadlessTrackView view;
  TrackViewConsoleFace face(view);
  face.SetPosition(SAMPLE64(int64_t(4800)));
  EXPECT_EQ(4800, int64_t(view.GetCursor().GetSamples()));
  EXPECT_EQ(view.GetVisibleLength().GetPtu(), face.GetVisibleDuration().GetPtu());
  const bool fixed = g_editorSettings.inFixedHeadMode;
  face.ToggleFixedPlayHead();
  EXPECT_NE(fixed, g_editorSettings.inFixedHeadMode);
  face.ToggleFixedPlayHead();
  EXPECT_EQ(fixed, g_editorSettings.inFixedHeadMode);

  EditEngine edit;
  EditEngineConsoleFace editFace(edit);
  int changed = 0;
  editFace.SetProfilesChanged([&changed] { ++changed; });
  editFace.SetViewProfilesInClip(true);
  EXPECT_EQ(1, g_editorSettings.viewProfilesInClip);
  EXPECT_TRUE(editFace.GetViewProfilesInClip());
  EXPECT_EQ(1, changed);
  editFace.SetViewProfilesInClip(false);
  EXPECT_FALSE(editFace.GetViewProfilesInClip());

  EngineConsoleFace none;
  EXPECT_FALSE(none.IsPlaying());
  EXPECT_FALSE(none.IsRecording());
  EXPECT_EQ(20000, none.GetMaxPlaySpeed());
  EXPECT_FALSE(none.GetJogFlag());
  none.SetJogFlag(true);
  EXPECT_TRUE(none.GetJogFlag());
}

}  // namespace
