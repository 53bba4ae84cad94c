// The console's keys and wheel as actions and transport calls, and its LEDs from the
// project: CDravoConsole over the link's receive step, with a track view, an edit
// engine and a transport of the test's own and the actions caught by a dispatcher of
// its own.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "actions/Action.h"
#include "actions/ActionArguments.h"
#include "actions/Actions.h"
#include "base/Clock.h"
#include "base/PerformanceTimer.h"
#include "control/console/CDravoConsole.h"
#include "control/console/CommStreamProcessor.h"
#include "control/console/ConsoleFaces.h"
#include "control/console/ConsolePacketDecoder.h"
#include "control/console/tests/ConsoleTestSupport.h"
#include "platform/WinText.h"
#include "runtime/FrameRate.h"
#include "runtime/RegistryConfig.h"
#include "runtime/TimeDomain.h"

namespace {

using consoletest::LedColours;
using consoletest::LogLines;
using consoletest::PtyPeer;
using consoletest::SwitchPacket;
using consoletest::WheelPacket;

int64_t Samples(const SAMPLE64& t) { return std::llround(t.GetSamples()); }

struct FakeView : ConsoleTrackView {
  SAMPLE64 GetPosition() override { return position; }
  void SetPosition(const SAMPLE64& t) override { position = t; }
  SAMPLE64 GetVisibleDuration() override { return duration; }
  void FollowPlayPosition() override { ++follows; }
  void ToggleFixedPlayHead() override { fixedPlayHead = !fixedPlayHead; }
  SAMPLE64 position = SAMPLE64(int64_t(48000));
  SAMPLE64 duration = SAMPLE64(int64_t(80000));
  int follows = 0;
  bool fixedPlayHead = false;
};

struct FakeEdit : ConsoleEditEngine {
  struct Track {
    bool video = false;
    bool selected = false;
    bool armed = false;
  };
  int32_t GetTrackCount() override { return int32_t(tracks.size()); }
  bool IsVideoTrack(int32_t t) override { return tracks[std::size_t(t)].video; }
  bool IsTrackSelected(int32_t t) override { return tracks[std::size_t(t)].selected; }
  bool IsTrackArmed(int32_t t) override { return tracks[std::size_t(t)].armed; }
  SAMPLE64 GetNudgeStep() override { return nudge; }
  int32_t GetEditMode() override { return mode; }
  int32_t GetEditStyle() override { return style; }
  bool GetViewProfilesInClip() override { return profiles; }
  void SetViewProfilesInClip(bool on) override { profiles = on; }
  std::vector<Track> tracks = std::vector<Track>(3);
  SAMPLE64 nudge = SAMPLE64(int64_t(480));
  int32_t mode = 0;
  int32_t style = 0;
  bool profiles = false;
};

struct FakeTransport : ConsoleTransport {
  bool IsPlaying() override { return playing; }
  bool IsRecording() override { return recording; }
  int32_t GetPlaySpeed() override { return playing ? speed : 0; }
  int32_t GetMaxPlaySpeed() override { return 20000; }
  SAMPLE64 GetCurrentTime() override { return time; }
  void StopAt(const SAMPLE64& t) override {
    playing = false;
    time = t;
    calls.push_back("stop at " + std::to_string(Samples(t)));
  }
  void JogBy(int64_t samples) override { calls.push_back("jog by " + std::to_string(samples)); }
  bool GetJogFlag() override { return jog; }
  void SetJogFlag(bool on) override { jog = on; }
  bool playing = false;
  bool recording = false;
  int32_t speed = 10000;
  SAMPLE64 time = SAMPLE64(int64_t(1000));
  bool jog = false;
  std::vector<std::string> calls;
};

/// Every action dispatched, as "Name p1 p2 p3" (times in samples).
class ActionLog : public ActionHandler {
 public:
  explicit ActionLog(Actions& actions) : m_actions(actions) {
    for (int32_t id = 0; id < 320; ++id) actions.RegisterHandler(id, this);
  }
  ~ActionLog() override {
    for (int32_t id = 0; id < 320; ++id) m_actions.UnregisterHandler(id);
  }
  bool HandleAction(Ptr<Action> action) override {
    const int32_t id = action->GetActionId();
    std::string text = std::to_string(id);
    if (id == 79 || id == 125 || id == 133) {
      const SAMPLE64 t = id == 79    ? GetActionArguments<79>(*action).GetParam1()
                         : id == 125 ? GetActionArguments<125>(*action).GetParam1()
                                     : GetActionArguments<133>(*action).GetParam1();
      const double s = t.GetSamples();
      const double day = (SAMPLE64(int64_t(0)) - SAMPLE64(int64_t(1))).GetSamples() + 1;
      text += " " + std::to_string(std::llround(s > day / 2 ? s - day : s));
    } else if (const GenericActionArguments* args = action->GetArguments()) {
      // One parameter at a time: the texts may share one buffer.
      for (int i = 0; i < args->GetParamCount(); ++i) {
        const char16_t* p = i == 0 ? args->GetParam1Text() : i == 1 ? args->GetParam2Text() : args->GetParam3Text();
        text += " " + plat::Utf16ToUtf8(p != nullptr ? p : u"");
      }
    }
    posted.push_back(text);
    if (id == 0 && onPlay) onPlay(GetActionArguments<0>(*action).GetParam1());
    return true;
  }
  std::vector<std::string> Take() {
    std::vector<std::string> out;
    out.swap(posted);
    return out;
  }
  std::vector<std::string> posted;
  std::function<void(int32_t)> onPlay;

 private:
  Actions& m_actions;
};

/// The switch of `revision` that gives `code`.
int SwitchOf(int revision, int code) {
  for (int s = 0; s < 128; ++s) {
    if (ConsolePacketDecoder::SwitchKeyCode(revision, s) == code) return s;
  }
  ADD_FAILURE() << "no switch gives key " << code;
  return 0;
}

class DravoConsoleTest : public ::testing::Test {
 protected:
  DravoConsoleTest() : actionLog(actions), console(CDravoConsole::Options{}, &link, &actions) {
    SetSystemFrameRate(FrameRate(25, 1, false));
    SetSystemSampleRate(48000, 1);
    g_globalSetupSettings.jogWheelJogFactor = 150;
    g_globalSetupSettings.shuttleWheelFactor = 150;
    g_audioEngineSettings.audioJogging = 0;
    console.SetTrackView(&view);
    console.SetEditEngine(&edit);
    console.SetTransport(&transport);
    actionLog.onPlay = [this](int32_t speed) {
      transport.playing = speed != 0;
      transport.speed = speed;
    };
  }
  /// Feeds the bytes and handles one event per byte, as the main frame does.
  void Bytes(const std::vector<uint8_t>& bytes) {
    for (uint8_t b : bytes) {
      link.ReceiveByte(b);
      console.HandleDravoConsoleEvent();
    }
  }
  void Press(int code) { Bytes(SwitchPacket(SwitchOf(link.GetConsoleRevision(), code), true)); }
  void Release(int code) { Bytes(SwitchPacket(SwitchOf(link.GetConsoleRevision(), code), false)); }
  void Tap(int code) {
    Press(code);
    Release(code);
  }
  void Wheel(int x) { Bytes(WheelPacket(x)); }

  ScopedManualClock clock;
  PerformanceTimer startsTheClock;
  LogLines log;
  Actions actions;
  ActionLog actionLog;
  CommStreamProcessor link;
  CDravoConsole console;
  FakeView view;
  FakeEdit edit;
  FakeTransport transport;
};

using Posted = std::vector<std::string>;

TEST_F(DravoConsoleTest, NothingHappensUntilThePointersAreSet) {
  CDravoConsole bare(CDravoConsole::Options{}, &link, &actions);
  EXPECT_FALSE(bare.HandleDravoConsoleEvent());
  EXPECT_TRUE(log.Has("CDravoConsole::HandleDravoConsoleEvent - pointers to trackView and editEngine must be set first"));
  bare.ResyncTrackLights();
  EXPECT_TRUE(log.Has("CDravoConsole::ResyncTrackLights - Need to set editEngine before calling"));
}

TEST_F(DravoConsoleTest, ASwitchBecomesItsActionOnPressOnly) {
  Press(178);
  EXPECT_EQ(actionLog.Take(), Posted{"75"});
  EXPECT_TRUE(log.Has("key pressed = 178"));
  Release(178);
  EXPECT_TRUE(actionLog.Take().empty());
}

TEST_F(DravoConsoleTest, TheStoppedWheelJogsByTheFactor) {
  Wheel(4);
  EXPECT_EQ(transport.calls, std::vector<std::string>{"stop at 1600"});
  EXPECT_EQ(1600, Samples(transport.time));
  g_globalSetupSettings.jogWheelJogFactor = 100;
  Wheel(-3);
  EXPECT_EQ(1300, Samples(transport.time));
  // With audio jogging the engine scrubs instead.
  g_audioEngineSettings.audioJogging = 1;
  transport.calls.clear();
  Wheel(2);
  EXPECT_EQ(transport.calls, std::vector<std::string>{"jog by 200"});
  // A byte without movement changes nothing.
  link.ReceiveByte(0x00);
  EXPECT_FALSE(console.HandleDravoConsoleEvent());
  EXPECT_TRUE(actionLog.Take().empty());
}

TEST_F(DravoConsoleTest, ThePlayingWheelShuttles) {
  transport.playing = true;
  Wheel(50);
  EXPECT_EQ(actionLog.Take(), Posted{"0 10150"});
  // The same speed is not sent again; the limit is the engine's top speed.
  transport.speed = 10000;
  Wheel(50);
  EXPECT_TRUE(actionLog.Take().empty());
  transport.speed = 19900;
  Wheel(127);
  EXPECT_EQ(actionLog.Take(), Posted{"0 20000"});
  transport.speed = -19900;
  Wheel(-127);
  EXPECT_EQ(actionLog.Take(), Posted{"0 -20000"});
  g_globalSetupSettings.shuttleWheelFactor = 300;
  transport.speed = 10000;
  Wheel(-25);
  EXPECT_EQ(actionLog.Take(), Posted{"0 9850"});
  // Bytes without movement shuttle nothing, whatever the engine's speed.
  transport.speed = 20000;
  Tap(178);
  EXPECT_EQ(actionLog.Take(), Posted{"75"});
}

TEST_F(DravoConsoleTest, TrackKeysSelectArmAndChord) {
  Tap(219);
  EXPECT_EQ(actionLog.Take(), Posted{"36 2 1 -1"});
  // Track key 220 held, then 217: three tracks from track 0 (the held one left out).
  Press(220);
  Press(217);
  EXPECT_EQ(actionLog.Take(), (Posted{"36 3 1 -1", "36 0 3 -1"}));
  Release(217);
  Release(220);
  // 217 held, then 220: track 0 to track 3.
  clock->AdvanceMilliseconds(1000);
  Press(217);
  Press(220);
  EXPECT_EQ(actionLog.Take(), (Posted{"36 0 1 -1", "36 0 4 -1"}));
  Release(220);
  Release(217);
  // Held track shift or edit shift toggles a track's selection.
  Press(216);
  Tap(218);
  Release(216);
  Press(214);
  Tap(218);
  Release(214);
  EXPECT_EQ(actionLog.Take(), (Posted{"40 1 2", "40 1 2"}));
  // In arm mode a track key toggles its arming.
  Tap(205);
  Tap(219);
  EXPECT_EQ(actionLog.Take(), Posted{"51 2 2 0"});
  EXPECT_TRUE(console.IsArmMode());
}

TEST_F(DravoConsoleTest, ADoublePressIsTwoPressesWithin500Ms) {
  Tap(219);
  clock->AdvanceMilliseconds(499);
  Tap(219);
  EXPECT_EQ(actionLog.Take(), (Posted{"36 2 1 -1", "42 0 2"}));
  clock->AdvanceMilliseconds(500);
  Tap(219);
  EXPECT_EQ(actionLog.Take(), Posted{"36 2 1 -1"});
  // Zoom pressed twice shows the whole project.
  clock->AdvanceMilliseconds(1000);
  Tap(188);
  clock->AdvanceMilliseconds(100);
  Tap(188);
  EXPECT_EQ(actionLog.Take(), Posted{"85 0"});
}

TEST_F(DravoConsoleTest, AVideoTrackFirstMovesTheTrackKeys) {
  edit.tracks[0].video = true;
  Tap(211);
  Tap(217);
  EXPECT_EQ(actionLog.Take(), (Posted{"36 0 1 -1", "36 1 1 -1"}));
  clock->AdvanceMilliseconds(1000);
  Tap(219);
  clock->AdvanceMilliseconds(100);
  Tap(219);
  EXPECT_EQ(actionLog.Take(), (Posted{"36 3 1 -1", "42 0 4"}));
  // 248 becomes 249, which is no track key.
  link.SetConsoleRevision(6);
  Tap(248);
  EXPECT_TRUE(actionLog.Take().empty());
  EXPECT_TRUE(log.Has("Unknown key stroke 249"));
}

TEST_F(DravoConsoleTest, AKeyIsLookedUpInTheColumnOfTheFirstModeHeld) {
  const struct {
    const char* what;
    std::vector<int> held;
    int code;
    Posted posted;
  } cases[] = {
      {"no mode", {}, 171, {"66"}},
      {"edit shift", {214}, 171, {"67 0"}},
      {"track shift", {216}, 171, {"47 0 0 0"}},
      {"trim", {215}, 171, {"26 2 0"}},
      {"zoom", {188}, 171, {"124"}},
      {"zoom before track shift", {216, 188}, 171, {"124"}},
      {"trim before edit shift", {214, 215}, 181, {"26 3 0"}},
      {"track shift shows tracks", {216}, 191, {"42 0 8"}},
      {"edit shift: ReSync", {214}, 178, {"126"}},
      {"mute by edit shift", {214}, 180, {"78 2"}},
      {"quick fade", {}, 196, {"95 0 0 0"}},
      {"edit group", {188}, 189, {"123 -1"}},
      {"no entry in a mode column", {216}, 187, {}},
      {"184 does nothing", {}, 184, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    clock->AdvanceMilliseconds(1000);
    for (int held : c.held) Press(held);
    actionLog.Take();
    Press(c.code);
    EXPECT_EQ(actionLog.Take(), c.posted);
    Release(c.code);
    for (int held : c.held) Release(held);
    actionLog.Take();
  }
  EXPECT_EQ(0, log.Count("Unknown key stroke"));
  Tap(199);
  EXPECT_EQ(1, log.Count("Unknown key stroke 199"));
}

TEST_F(DravoConsoleTest, KeysThatDependOnTheTransportAndTheEditEngine) {
  // Stopped: the play head moves by the nudge step; playing: play at the speed's size.
  Tap(186);
  Tap(177);
  transport.playing = true;
  transport.speed = -5000;
  Tap(186);
  Tap(177);
  EXPECT_EQ(actionLog.Take(), (Posted{"125 480", "125 -480", "0 5000", "0 -5000"}));
  transport.playing = false;
  // Edit shift nudges the clips.
  Press(214);
  Tap(186);
  Tap(177);
  Release(214);
  EXPECT_EQ(actionLog.Take(), (Posted{"79 480", "79 -480"}));
  // The next edit style, and with edit shift the next edit mode.
  edit.style = 1;
  edit.mode = 2;
  Tap(192);
  Press(214);
  Tap(192);
  Release(214);
  EXPECT_EQ(actionLog.Take(), (Posted{"129 0", "120 0"}));
  // Edit shift stores the transport's position; trim returns to it and plays.
  transport.time = SAMPLE64(int64_t(7777));
  Press(214);
  Tap(174);
  Release(214);
  transport.time = SAMPLE64(int64_t(100));
  Press(215);
  Tap(174);
  Release(215);
  EXPECT_EQ(7777, Samples(view.position));
  EXPECT_EQ(actionLog.Take(), Posted{"0 10000"});
  EXPECT_EQ(transport.calls.back(), "stop at 7777");
  // Trim with key 214 switches the fixed play head.
  Press(215);
  Tap(214);
  Release(215);
  EXPECT_TRUE(view.fixedPlayHead);
}

TEST_F(DravoConsoleTest, TheWheelUnderHeldModes) {
  // Track shift pans the tracks by a fifteenth of the movement.
  Press(216);
  Wheel(31);
  Release(216);
  EXPECT_EQ(actionLog.Take(), Posted{"116 2 0"});
  // Zoom: forward zooms in, back zooms out.
  Press(188);
  Wheel(8);
  Wheel(-8);
  Wheel(127);
  Release(188);
  EXPECT_EQ(actionLog.Take(), (Posted{"83 11", "84 10", "83 900"}));
  // The obsolete range key swallows the movement.
  Press(213);
  Wheel(5);
  Release(213);
  EXPECT_TRUE(log.Has("Old DSP range no longer supported"));
  EXPECT_TRUE(transport.calls.empty());
  // Trim moves the view's position by 1/800 of its range per count and locates there,
  // stopping the transport first.
  transport.playing = true;
  Press(215);
  Wheel(4);
  EXPECT_EQ(48400, Samples(view.position));
  EXPECT_TRUE(transport.jog);
  Wheel(-2);
  EXPECT_EQ(48200, Samples(view.position));
  EXPECT_EQ(actionLog.Take(), (Posted{"1", "133 48400", "1", "133 48200"}));
  EXPECT_EQ(2, view.follows);
  Release(215);
  EXPECT_FALSE(transport.jog);
  EXPECT_EQ(transport.calls.back(), "stop at 48200");
}

TEST_F(DravoConsoleTest, TheKeysAndModesOfTheScrollerKey) {
  Press(208);
  Press(219);
  EXPECT_EQ(actionLog.Take(), (Posted{"115 2 -1"}));
  Release(219);
  Release(208);
  // Once 208 was released the next track key after it does nothing...
  Press(208);
  Release(208);
  Tap(219);
  EXPECT_TRUE(actionLog.Take().empty());
  // ... and the one after that selects again.
  clock->AdvanceMilliseconds(1000);
  Tap(219);
  EXPECT_EQ(actionLog.Take(), Posted{"36 2 1 -1"});
}

class DravoConsoleLeds : public DravoConsoleTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(link.OpenConsolePort(pty.Path(), 1200));
  }
  /// The LED colours the link sent for one resync.
  std::map<int, int> Lights() {
    console.ResyncTrackLights();
    link.QueueConsoleByte(0x55);
    return LedColours(pty.ReadUntil(0x55));
  }
  PtyPeer pty;
};

TEST_F(DravoConsoleLeds, TrackLedsFollowSelectionAndArming) {
  edit.tracks[1].selected = true;
  std::map<int, int> leds = Lights();
  ASSERT_EQ(32u, leds.size());
  for (const auto& [led, colour] : leds) EXPECT_EQ(led == 1 ? 1 : 0, colour) << "LED " << led;
  // Arm mode: armed tracks in 8, in 4 while recording, and the arm-mode LED.
  edit.tracks[0].armed = true;
  Tap(205);  // the key resyncs by itself
  link.QueueConsoleByte(0x55);
  leds = LedColours(pty.ReadUntil(0x55));
  EXPECT_EQ(8, leds[0]);
  EXPECT_EQ(0, leds[1]);
  EXPECT_EQ(8, leds[24]);
  transport.recording = true;
  leds = Lights();
  EXPECT_EQ(4, leds[0]);
  EXPECT_EQ(4, leds[24]);
  // The profiles LED follows its key; a video track first has LED 30 and no track LED.
  edit.tracks[0].video = true;
  edit.tracks[0].selected = true;
  Tap(205);
  link.QueueConsoleByte(0x55);
  pty.ReadUntil(0x55);
  Tap(209);
  link.QueueConsoleByte(0x55);
  leds = LedColours(pty.ReadUntil(0x55));
  EXPECT_TRUE(edit.profiles);
  EXPECT_EQ(1, leds[28]);
  EXPECT_EQ(1, leds[30]);
  EXPECT_EQ(1, leds[0]) << "track 1, selected, has LED 0";
  EXPECT_EQ(0, leds[1]);
  // LEDs off when the window goes.
  console.SwitchOffLeds();
  link.QueueConsoleByte(0x55);
  leds = LedColours(pty.ReadUntil(0x55));
  ASSERT_EQ(32u, leds.size());
  for (const auto& [led, colour] : leds) EXPECT_EQ(0, colour) << "LED " << led;
}

TEST_F(DravoConsoleLeds, StatusLedsMoveWithTheRevision) {
  const struct {
    int revision;
    int arm, video, profiles;
  } cases[] = {{5, 24, 30, 28}, {6, 32, 38, 36}, {7, 32, 38, 36}};
  edit.tracks[0].video = true;
  edit.tracks[0].selected = true;
  edit.profiles = true;
  Tap(205);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.revision);
    link.SetConsoleRevision(c.revision);
    std::map<int, int> leds = LedColours([&] {
      console.ResyncTrackLights();
      link.QueueConsoleByte(0x55);
      return pty.ReadUntil(0x55);
    }(), c.revision == 7);
    EXPECT_EQ(8, leds[c.arm]);
    EXPECT_EQ(1, leds[c.video]);
    EXPECT_EQ(1, leds[c.profiles]);
  }
}

TEST_F(DravoConsoleLeds, TracksBeyondThe32ndHaveNoLed) {
  link.SetConsoleRevision(6);
  edit.tracks = std::vector<FakeEdit::Track>(40, FakeEdit::Track{false, true, false});
  const std::map<int, int> leds = LedColours([&] {
    console.ResyncTrackLights();
    link.QueueConsoleByte(0x55);
    return pty.ReadUntil(0x55);
  }());
  for (int led = 0; led < 32; ++led) EXPECT_EQ(1, leds.at(led)) << "LED " << led;
  for (int led : {33, 34, 35, 37, 39}) EXPECT_EQ(0u, leds.count(led)) << "status panel LED " << led;
  EXPECT_EQ(0, leds.at(32)) << "the arm-mode LED";
}

TEST_F(DravoConsoleLeds, TheConsoleOpensItsPortAndTestsItsLeds) {
  link.CloseConsolePort();
  PtyPeer second;
  CommStreamProcessor own;
  CDravoConsole::Options options;
  options.device = second.Path();
  options.ledTestPauseMs = 0;
  CDravoConsole opened(options, &own, &actions);
  EXPECT_TRUE(own.IsOpened());
  EXPECT_EQ(second.Read(12), (std::vector<uint8_t>{0xC0, 0x71, 0xC8, 0x71, 0xD0, 0x71, 0xC0, 0x70, 0xC8, 0x70,
                                                   0xD0, 0x70}));
  // Revision 9 opens at 19200, asks for the revision register, and tests by frames.
  own.CloseConsolePort();
  PtyPeer third;
  options.device = third.Path();
  options.revision = 9;
  CDravoConsole nine(options, &own, &actions);
  termios t{};
  ASSERT_EQ(0, tcgetattr(third.Fd(), &t));
  EXPECT_EQ(speed_t(B19200), cfgetospeed(&t));
  EXPECT_EQ(third.Read(6), consoletest::Frame(128, 0xFF00, {0x02}));
  EXPECT_EQ(third.Read(6), consoletest::Frame(0, 0x120, {0x01}));
  own.CloseConsolePort();
}

}  // namespace
