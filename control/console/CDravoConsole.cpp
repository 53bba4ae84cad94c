/*
 * Turns the key words and wheel counts taken from the console link into posted actions and direct
 * calls on the track view, edit engine and transport, and writes the LEDs back through the same
 * link. Each event runs the key step first; it updates the held-mode flags, which then decide both
 * the table column and what the wheel does. Track keys also depend on the previous key and on
 * whether it was released, so that state is stored only after a press has been handled. The view,
 * edit engine and transport must be set before events are handled, and the class owns none of the
 * objects it points to.
 */
#include "control/console/CDravoConsole.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "actions/Action.h"
#include "actions/ActionPrototypes.h"
#include "actions/Actions.h"
#include "actions/GenericActionArguments.h"
#include "base/Clock.h"
#include "base/Log.h"
#include "base/VException.h"
#include "control/console/CommStreamProcessor.h"
#include "control/console/ConsoleFaces.h"
#include "platform/SerialPort.h"
#include "platform/WinText.h"
#include "runtime/ConfigSection.h"
#include "runtime/RegistryConfig.h"
#include "runtime/VUI.h"

namespace {

// Action ids the mapping posts.
constexpr int32_t kPlay = 0, kStop = 1, kSelectTrack = 36, kSelectAllTracks = 38, kSetTrackSelection = 40,
                  kDisplayTracks = 42, kArmTrack = 51, kNudge = 79, kZoomIn = 83, kZoomOut = 84, kZoomProject = 85,
                  kScrollerToggle = 115, kPanTracks = 116, kSetEditMode = 120, kMoveHead = 125, kSetEditStyle = 129,
                  kLocate = 133, kSwitchViewingVideoDisplay = 149;
constexpr int kScrollerKey = 208;
constexpr uint32_t kRedrawAll = 0xFFFFFFFFu;
// Top bit of a key word: set for a release, clear for a press. The key code is in the low 8 bits.
constexpr uint32_t kReleaseBit = 0x80000000u;

/// What a key does in one column of the table.
enum class KeyDo : uint8_t {
  kEmpty,  // no entry
  kAction,
  // Differs from kEmpty in that the key counts as known: it is swallowed without the "Unknown key
  // stroke" message.
  kNothing,
  kZoomProjectOnDoublePress,
  kRecallAndPlay,
  kStorePosition,
  kNudgeBack,
  kNudgeOn,
  kBackOrHeadBack,
  kOnOrHeadOn,
  kNextEditMode,
  kNextEditStyle,
  kDisplayUpdate,
  kToggleArmMode,
  kToggleProfiles,
  kVideoDisplay,
  kLoopKey,
  kFixedPlayHead,
};

// One table entry. argc tells an argument of 0 from no argument: KeyAct(95, 0) posts action 95
// with one parameter set to 0, while KeyAct(66) posts action 66 with its parameters left as
// created.
struct KeyCell {
  KeyDo what = KeyDo::kEmpty;
  int16_t action = 0;
  int8_t argc = 0;
  int16_t a1 = 0;
  int16_t a2 = 0;
};
struct KeyRow {
  uint8_t code;
  // The order must match CDravoConsole::Column, whose values index this array.
  KeyCell cells[5];  // zoom held, trim held, track shift held, edit shift held, no mode
};

constexpr KeyCell KeyNone{};
constexpr KeyCell KeyAct(int16_t id) { return KeyCell{KeyDo::kAction, id, 0, 0, 0}; }
constexpr KeyCell KeyAct(int16_t id, int16_t a1) { return KeyCell{KeyDo::kAction, id, 1, a1, 0}; }
constexpr KeyCell KeyAct(int16_t id, int16_t a1, int16_t a2) { return KeyCell{KeyDo::kAction, id, 2, a1, a2}; }
constexpr KeyCell KeySpecial(KeyDo what) { return KeyCell{what, 0, 0, 0, 0}; }

// The console's key table (code: zoom, trim, track shift, edit shift, no mode).
constexpr KeyRow kKeyTable[] = {
    {43, {KeyNone, KeyNone, KeyNone, KeyNone, KeyAct(150)}},
    {45, {KeyNone, KeyNone, KeyNone, KeyNone, KeyAct(151)}},
    {128, {KeyNone, KeyNone, KeyAct(42, 0, 20), KeyAct(48), KeyAct(128)}},
    {150, {KeyNone, KeyNone, KeyNone, KeyNone, KeyAct(72)}},
    {158, {KeyNone, KeyNone, KeyAct(42, 0, 32), KeyNone, KeyNone}},
    {159, {KeyNone, KeyNone, KeyAct(47, 5, 0), KeyAct(111, 0, 0), KeyAct(91)}},
    {160, {KeyNone, KeyNone, KeyAct(47, 14, 0), KeyNone, KeyNone}},
    {161, {KeyNone, KeyNone, KeyNone, KeyAct(26, 0), KeyAct(92)}},
    {166, {KeyNone, KeyNone, KeyNone, KeySpecial(KeyDo::kLoopKey), KeyNone}},
    {171, {KeyAct(124), KeyAct(26, 2), KeyAct(47, 0, 0), KeyAct(67), KeyAct(66)}},
    {172, {KeyNone, KeyNone, KeyAct(47, 1, 0), KeyAct(62), KeyAct(72)}},
    {173, {KeyNone, KeyNone, KeyAct(47, 2, 0), KeyNone, KeyAct(4)}},
    {174, {KeyNone, KeySpecial(KeyDo::kRecallAndPlay), KeyAct(47, 3, 0), KeySpecial(KeyDo::kStorePosition), KeyAct(6)}},
    {175, {KeyNone, KeyNone, KeyAct(47, 4, 0), KeyNone, KeyAct(3)}},
    {177, {KeyNone, KeyNone, KeyAct(47, 6, 0), KeySpecial(KeyDo::kNudgeBack), KeySpecial(KeyDo::kBackOrHeadBack)}},
    {178, {KeyNone, KeyNone, KeyAct(47, 7, 0), KeyAct(126), KeyAct(75)}},
    {179, {KeyNone, KeyNone, KeyAct(47, 8, 0), KeyAct(73), KeyAct(57)}},
    {180, {KeyNone, KeyNone, KeyAct(47, 9, 0), KeyAct(78, 2), KeyAct(63)}},
    {181, {KeyNone, KeyAct(26, 3), KeyAct(47, 10, 0), KeyAct(83), KeyAct(101)}},
    {182, {KeyNone, KeyNone, KeyAct(47, 11, 0), KeyNone, KeyAct(2)}},
    {183, {KeyNone, KeyAct(26, 4), KeyAct(47, 12, 0), KeyAct(84), KeyAct(102)}},
    {184, {KeyNone, KeyNone, KeyAct(47, 13, 0), KeyNone, KeySpecial(KeyDo::kNothing)}},
    {186, {KeyNone, KeyNone, KeyAct(47, 15, 0), KeySpecial(KeyDo::kNudgeOn), KeySpecial(KeyDo::kOnOrHeadOn)}},
    {187, {KeyNone, KeyNone, KeyNone, KeyNone, KeyAct(110)}},
    {188, {KeySpecial(KeyDo::kZoomProjectOnDoublePress), KeyNone, KeyAct(42, 0, 1), KeyNone, KeyNone}},
    {189, {KeyAct(123, -1), KeyAct(26, 1), KeyAct(42, 0, 2), KeyAct(65), KeyAct(64)}},
    {190, {KeyNone, KeyNone, KeyAct(42, 0, 4), KeyAct(99), KeyAct(60)}},
    {191, {KeyNone, KeyNone, KeyAct(42, 0, 8), KeyAct(121), KeyAct(119)}},
    {192, {KeyNone, KeyNone, KeyAct(42, 0, 12), KeySpecial(KeyDo::kNextEditMode), KeySpecial(KeyDo::kNextEditStyle)}},
    {193, {KeyNone, KeyNone, KeyAct(42, 0, 16), KeyAct(97), KeyAct(96)}},
    {195, {KeyNone, KeyNone, KeyAct(42, 0, 24), KeyNone, KeyAct(122)}},
    {196, {KeyNone, KeyNone, KeyAct(42, 0, 28), KeyNone, KeyAct(95, 0)}},
    {200, {KeyNone, KeyNone, KeyNone, KeyNone, KeySpecial(KeyDo::kNothing)}},
    {201, {KeyNone, KeyNone, KeyNone, KeyNone, KeySpecial(KeyDo::kDisplayUpdate)}},
    {204, {KeyNone, KeyNone, KeyNone, KeyNone, KeyAct(127)}},
    {205, {KeyNone, KeyNone, KeyNone, KeyNone, KeySpecial(KeyDo::kToggleArmMode)}},
    {206, {KeyNone, KeyNone, KeyNone, KeyNone, KeyAct(55)}},
    {209, {KeyNone, KeyNone, KeyNone, KeyNone, KeySpecial(KeyDo::kToggleProfiles)}},
    {211, {KeyNone, KeyNone, KeyNone, KeyNone, KeySpecial(KeyDo::kVideoDisplay)}},
    {212, {KeyNone, KeyNone, KeyNone, KeyNone, KeyAct(38)}},
    {214, {KeyNone, KeySpecial(KeyDo::kFixedPlayHead), KeyNone, KeyNone, KeyNone}},
};

// Returns a pointer into the static table, or null both for a code without a row and for an empty
// cell, so callers cannot tell the two apart. The column must be 0 to 4; kColumns itself would
// index past the cells.
const KeyCell* FindKeyCell(int code, int column) {
  for (const KeyRow& row : kKeyTable) {
    if (row.code == code) return row.cells[column].what == KeyDo::kEmpty ? nullptr : &row.cells[column];
  }
  return nullptr;
}

// Both ends are included, which gives 32 keys, as many as there are track LEDs.
bool IsConsoleTrackKey(int code) { return code >= CDravoConsole::kFirstTrackKey && code <= CDravoConsole::kLastTrackKey; }

bool IsConsoleSelectionAction(int32_t id) { return id == kSelectTrack || id == kSetTrackSelection || id == kSelectAllTracks; }

}  // namespace

CDravoConsole::Options CDravoConsole::OptionsFromSettings() {
  Options options;
  options.revision = g_globalSetupSettings.dravoRev;
  ConfigSection settings(u"Global Setup");
  options.device = plat::Utf16ToUtf8(settings.String(u"Dravo Device", u""));
  if (options.device.empty()) {
    const int n = g_globalSetupSettings.dravoComPort;
    const std::vector<std::string> devices = plat::SerialPort::ListDevices();
    // The setting counts from 1, so 1 picks devices[0]. Zero, a negative number or one past the
    // list leaves the device empty, and the constructor then opens nothing.
    if (n >= 1 && std::size_t(n) <= devices.size()) {
      options.device = devices[std::size_t(n - 1)];
    } else {
      LogMessage("No console port: the computer has no serial device %d", n);
    }
  }
  return options;
}

CDravoConsole::CDravoConsole(const Options& options, CommStreamProcessor* link, Actions* actions)
    : m_link(link != nullptr ? link : &CommStreamProcessor::Instance()),
      m_actions(actions != nullptr ? actions : &Actions::GetInstance()) {
  // Set even when no port is opened, because ResyncTrackLights reads the revision back from the
  // link to choose the status LEDs.
  m_link->SetConsoleRevision(options.revision);
  if (options.device.empty()) {
    LogMessage("Operating without DSP communication");
    return;
  }
  const bool registers = options.revision == 9;
  // A port that fails to open ends construction early, without the LED test; the object still
  // exists and its methods can be called.
  if (!m_link->OpenConsolePort(options.device, registers ? 19200 : 1200)) return;
  if (registers) m_link->SetUpRegisterLink();
  // The LED test.
  for (int led = 0; led < 24; ++led) m_link->SetConsoleLed(led, 1);
  m_link->FlushConsoleLeds();
  // Blocks the calling thread between the two flushes, so the lit state lasts at least this long.
  std::this_thread::sleep_for(std::chrono::milliseconds(options.ledTestPauseMs));
  for (int led = 0; led < 24; ++led) m_link->SetConsoleLed(led, 0);
  m_link->FlushConsoleLeds();
}

CDravoConsole::~CDravoConsole() = default;

// Creates the action, fills up to three integer parameters in order and dispatches it at once.
// Values after the third are ignored. An ActionException or VException is logged and gives false,
// so a failed action does not break off the handling of the event.
bool CDravoConsole::Post(int32_t id, std::initializer_list<int32_t> ints) {
  Ptr<Action> action = CreateAction(id);
  if (GenericActionArguments* args = action->GetArguments()) {
    int n = 0;
    for (const int32_t v : ints) {
      if (n == 0) args->SetParam1(int(v));
      if (n == 1) args->SetParam2(int(v));
      if (n == 2) args->SetParam3(int(v));
      ++n;
    }
  }
  bool done = false;
  try {
    done = m_actions->Dispatch(action);
  } catch (const ActionException& e) {
    LogMessage("Console: action %d failed: %s", id, plat::Utf16ToUtf8(e.GetMessage()).c_str());
  } catch (const VException& e) {
    LogMessage("Console: action %d failed: %s", id, plat::Utf16ToUtf8(e.GetMessage()).c_str());
  }
  // Runs after a failed dispatch too, so the LEDs show whatever selection the edit engine now has.
  if (IsConsoleSelectionAction(id)) LightsAfterSelection();
  return done;
}

// Like Post, but with one sample time as the parameter. It needs no LED update, since the ids sent
// through it (nudge, move head, locate) are not selection actions.
bool CDravoConsole::PostTime(int32_t id, const SAMPLE64& time) {
  Ptr<Action> action = CreateAction(id);
  if (GenericActionArguments* args = action->GetArguments()) args->SetParam1(time);
  try {
    return m_actions->Dispatch(action);
  } catch (const ActionException& e) {
    LogMessage("Console: action %d failed: %s", id, plat::Utf16ToUtf8(e.GetMessage()).c_str());
  } catch (const VException& e) {
    LogMessage("Console: action %d failed: %s", id, plat::Utf16ToUtf8(e.GetMessage()).c_str());
  }
  return false;
}

void CDravoConsole::LightsAfterSelection() {
  // The edit engine, which handles the selections, does not reach the main frame.
  ResyncTrackLights();
}

bool CDravoConsole::HandleDravoConsoleEvent() {
  if (m_view == nullptr || m_edit == nullptr || m_transport == nullptr) {
    LogMessage("CDravoConsole::HandleDravoConsoleEvent - pointers to trackView and editEngine must be set first");
    return false;
  }
  // Comes before the wheel so that a mode key pressed or released in this event already applies to
  // the movement read below.
  HandleKey();
  int32_t x = 0, y = 0;
  // The division truncates toward zero: 30 counts pan by 2, -14 by 0, and the remainder is not
  // carried over.
  if (m_trackShift && m_link->TakeConsoleMovement(x, y)) Post(kPanTracks, {x / 15});
  // Cleared so that counts already spent on panning do not also shuttle or jog further down.
  x = 0;
  if (m_zoom && !m_trim) {
    if (!m_link->TakeConsoleMovement(x, y)) return true;
    // 40 counts give f = 0.5 and a zoom in of 100; -40 give 1.5 and a zoom out of 50. The floor of
    // 0.1 keeps 1 / f finite and positive from 80 counts up and limits one zoom in to 900.
    const double f = std::max(0.1, 1.0 - x / 80.0);
    if (f > 1) {
      Post(kZoomOut, {int32_t((f - 1) * 100)});
    } else {
      Post(kZoomIn, {int32_t((1 / f - 1) * 100)});
    }
    return true;
  }
  m_link->TakeConsoleMovement(x, y);
  if (!m_trim) {
    if (m_range) {
      LogMessage("Old DSP range no longer supported");
      return true;
    }
    if (m_transport->IsPlaying()) {
      // Only a movement shuttles: the engine's own speed is not sent back to it.
      if (x == 0) return true;
      const int64_t maximum = m_transport->GetMaxPlaySpeed();
      // Multiplied in 64 bits before the division by 50: with a factor of 1000, 10 counts add 200,
      // so speed 10000 becomes 10200. Turning back far enough passes zero into negative speeds,
      // down to -maximum.
      const int64_t speed = std::clamp<int64_t>(
          m_transport->GetPlaySpeed() + int64_t(g_globalSetupSettings.shuttleWheelFactor) * x / 50, -maximum, maximum);
      // A movement too small to change the result, or one made at the speed limit, does not post
      // the same speed again.
      if (speed != m_lastSpeed) {
        m_lastSpeed = int32_t(speed);
        Post(kPlay, {m_lastSpeed});
      }
      return true;
    }
    // The result speaks only of the wheel: it is false here even if HandleKey has just handled a
    // key.
    if (x == 0) return false;
    const int64_t offset = int64_t(x) * g_globalSetupSettings.jogWheelJogFactor;
    if (g_audioEngineSettings.audioJogging != 0) {
      // JogBy takes the distance, StopAt an absolute position. With a factor of 100, -3 counts
      // give an offset of -300 samples.
      m_transport->JogBy(offset);
    } else {
      m_transport->StopAt(m_transport->GetCurrentTime() + offset);
    }
    return true;
  }
  // Trim: the view's position moves by 1/800 of its visible range per count.
  if (x == 0) return true;
  // Playback is stopped first, so that it does not run on while the wheel sets the position.
  if (m_transport->IsPlaying()) Post(kStop);
  // With 80000 samples visible, 40 counts move by 4000, so the same turn covers less time the
  // further the view is zoomed in. The step is kept positive and the sign of x picks the
  // direction.
  const double step = std::abs(double(x)) * m_view->GetVisibleDuration().GetSamples() / 800.0;
  const SAMPLE64 position = x < 0 ? m_view->GetPosition() - step : m_view->GetPosition() + step;
  m_view->SetPosition(position);
  PostTime(kLocate, position);
  m_view->FollowPlayPosition();
  // Tells the release of key 215 that the wheel moved during the trim, so the transport must be
  // stopped at the view's position.
  m_transport->SetJogFlag(true);
  return true;
}

void CDravoConsole::HandleKey() {
  const uint32_t word = m_link->PopConsoleKey();
  // A word of 0 means that no key is waiting.
  if (word == 0) return;
  // The observer gets the raw word, before the renumbering for a video track, and sees releases as
  // well as presses.
  if (m_keyObserver) m_keyObserver(word);
  int code = int(word & 0xFF);
  const bool release = (word & kReleaseBit) != 0;
  // With a video track first, key 211 selects it and the track keys start at the
  // first audio track.
  const bool videoFirst = m_edit->GetTrackCount() > 0 && m_edit->IsVideoTrack(0);
  // Applied to presses and releases alike, otherwise a release would not match m_lastCode. Key 217
  // becomes 218, which is track 1, and key 211 becomes 217, track 0; the table's row for 211 is
  // therefore used only when track 0 is not a video track.
  if (videoFirst) {
    if (IsConsoleTrackKey(code)) {
      ++code;
    } else if (code == 211) {
      code = kFirstTrackKey;
    }
  }
  if (release) {
    // Only the release of the latest key counts. If 217 is held, 220 pressed and 217 let go,
    // m_lastReleased stays false because 220 is still down.
    if (code == m_lastCode) m_lastReleased = true;
    switch (code) {
      case 215:
        m_trim = false;
        // Without a wheel movement during the trim the flag may be clear, and the transport then
        // stays where it is. The flag must be read before it is reset below.
        if (m_transport->GetJogFlag()) {
          m_transport->StopAt(m_view->GetPosition());
          UpdateMainFrame();
        }
        m_transport->SetJogFlag(false);
        break;
      case 216: m_trackShift = false; break;
      case 214: m_editShift = false; break;
      case 188: m_zoom = false; break;
      case 213: m_range = false; break;
      default: break;
    }
    return;
  }
  LogMessage("key pressed = %d", code);
  const int64_t now = CurrentClock().TickCount();
  // Measured from press to press, since releases leave m_lastTimeMs alone: 499 ms apart counts,
  // 500 does not. m_lastCode starts at -1, so the first press is never a double one.
  const bool doublePress = code == m_lastCode && now - m_lastTimeMs < kDoublePressMs;
  if (IsConsoleTrackKey(code)) {
    TrackKey(code, doublePress, videoFirst);
  } else {
    // The flag is set before the table lookup, so a mode key is looked up with its own mode on.
    // That is how key 188 finds its double-press entry in the zoom column, and how 214 pressed
    // while trim is held reaches the trim column, which ranks before edit shift.
    switch (code) {
      case 188: m_zoom = true; break;
      case 213: m_range = true; break;
      case 214: m_editShift = true; break;
      case 215: m_trim = true; break;
      case 216: m_trackShift = true; break;
      default: break;
    }
    TableKey(code, doublePress);
  }
  // Stored last, because TrackKey and the double-press test compare with the key before this one.
  m_lastCode = code;
  m_lastTimeMs = now;
  m_lastReleased = false;
}

// The order of the tests matters: a held shift wins over the scroller key, that over a double
// press, and a double press over arming or selecting. t is the edit engine's track index, as the
// code has already been shifted past a leading video track.
void CDravoConsole::TrackKey(int code, bool doublePress, bool videoFirst) {
  const int32_t t = code - kFirstTrackKey;
  if (m_trackShift || m_editShift) {
    Post(kSetTrackSelection, {t, 2});
  } else if (m_lastCode == kScrollerKey) {
    // The scroller key acts only while held and as the latest key. If it was already released, the
    // track key does nothing at all.
    if (!m_lastReleased) Post(kScrollerToggle, {t, -1});
  } else if (doublePress) {
    Post(kDisplayTracks, {0, videoFirst ? t + 1 : t});
  } else if (m_lastReleased) {
    if (m_armMode) {
      Post(kArmTrack, {t, 2});
    } else {
      Post(kSelectTrack, {t, 1, -1});
    }
  } else if (IsConsoleTrackKey(m_lastCode)) {
    // A chord: the key held and this one. The held track is left out when it lies
    // after this one.
    const int32_t h = m_lastCode - kFirstTrackKey;
    // Holding 220 and pressing 223 gives h = 3 and t = 6, so 4 tracks from 3 are posted. The other
    // way round, 3 tracks from 3 are posted, which ends at track 5.
    if (h < t) {
      Post(kSelectTrack, {h, t - h + 1, -1});
    } else {
      Post(kSelectTrack, {t, h - t, -1});
    }
  } else {
    // Reached when the previous key is still down and is no track key, and for the first key after
    // construction.
    Post(kSelectTrack, {t, 1});
  }
}

void CDravoConsole::TableKey(int code, bool doublePress) {
  const Column column = m_zoom ? kZoom : m_trim ? kTrim : m_trackShift ? kTrackShift : m_editShift ? kEditShift : kNone;
  const KeyCell* cell = FindKeyCell(code, column);
  if (cell == nullptr) {
    // Silent while a mode is held: many keys have no meaning there, and the mode keys 215 and 216
    // have no row of their own.
    if (column == kNone) LogMessage("Unknown key stroke %d", code);
    return;
  }
  switch (cell->what) {
    case KeyDo::kEmpty:
    case KeyDo::kNothing: return;
    case KeyDo::kAction:
      if (cell->argc == 0) {
        Post(cell->action);
      } else if (cell->argc == 1) {
        Post(cell->action, {cell->a1});
      } else {
        Post(cell->action, {cell->a1, cell->a2});
      }
      return;
    case KeyDo::kZoomProjectOnDoublePress:
      if (doublePress) Post(kZoomProject);
      return;
    case KeyDo::kRecallAndPlay:
      // The transport and the view are both placed before play is posted, so playback starts from
      // the stored position. That is sample 0 until a position has been stored.
      m_transport->StopAt(m_storedPosition);
      m_view->SetPosition(m_storedPosition);
      UpdateMainFrame();
      Post(kPlay, {10000});
      return;
    case KeyDo::kStorePosition: m_storedPosition = m_transport->GetCurrentTime(); return;
    case KeyDo::kNudgeBack: PostTime(kNudge, -m_edit->GetNudgeStep()); return;
    case KeyDo::kNudgeOn: PostTime(kNudge, m_edit->GetNudgeStep()); return;
    case KeyDo::kBackOrHeadBack:
      if (m_transport->IsPlaying()) {
        // Keeps the current speed and only forces its sign: 5000 becomes -5000, and -5000 stays.
        // While stopped, the same key moves the head back by one nudge step.
        Post(kPlay, {-std::abs(m_transport->GetPlaySpeed())});
      } else {
        PostTime(kMoveHead, -m_edit->GetNudgeStep());
      }
      return;
    case KeyDo::kOnOrHeadOn:
      if (m_transport->IsPlaying()) {
        Post(kPlay, {std::abs(m_transport->GetPlaySpeed())});
      } else {
        PostTime(kMoveHead, m_edit->GetNudgeStep());
      }
      return;
    // Steps through 0, 1, 2 and back to 0; the edit style below alternates between 0 and 1.
    case KeyDo::kNextEditMode: Post(kSetEditMode, {(m_edit->GetEditMode() + 1) % 3}); return;
    case KeyDo::kNextEditStyle: Post(kSetEditStyle, {(m_edit->GetEditStyle() + 1) % 2}); return;
    case KeyDo::kDisplayUpdate: RequestDisplayUpdate(28, false); return;
    case KeyDo::kToggleArmMode:
      m_armMode = !m_armMode;
      // Arm mode is a flag of this class and changes without an action, so the LEDs must be
      // redrawn here.
      ResyncTrackLights();
      return;
    case KeyDo::kToggleProfiles:
      m_edit->SetViewProfilesInClip(!m_edit->GetViewProfilesInClip());
      RequestDisplayUpdate(kRedrawAll, false);
      ResyncTrackLights();
      return;
    case KeyDo::kVideoDisplay:
      Post(kSwitchViewingVideoDisplay);
      ResyncTrackLights();
      return;
    case KeyDo::kLoopKey: LogMessage("LOOOOOOOP KEY!!"); return;
    case KeyDo::kFixedPlayHead: m_view->ToggleFixedPlayHead(); return;
  }
}

// Rewrites the track LEDs and three status LEDs from the current state, so it can be called after
// any change. It needs the edit engine; without a transport it treats recording as off.
void CDravoConsole::ResyncTrackLights() {
  if (m_edit == nullptr) {
    LogMessage("CDravoConsole::ResyncTrackLights - Need to set editEngine before calling");
    return;
  }
  const int32_t count = m_edit->GetTrackCount();
  // Skipping a leading video track keeps LED 0 in line with key 217, which also stands for the
  // first audio track then.
  const int32_t first = count > 0 && m_edit->IsVideoTrack(0) ? 1 : 0;
  const bool recording = m_transport != nullptr && m_transport->IsRecording();
  int led = 0;
  // Track LEDs 0 to 31: a track beyond them has none (LED 32 and up are status LEDs).
  for (int32_t track = first; track < count && led < 32; ++track, ++led) {
    int colour;
    if (!m_armMode) {
      colour = m_edit->IsTrackSelected(track) ? 1 : 0;
    } else {
      colour = m_edit->IsTrackArmed(track) ? (recording ? 4 : 8) : 0;
    }
    m_link->SetConsoleLed(led, colour);
  }
  // Clears the LEDs left over from tracks that no longer exist; with no tracks this is all 32.
  for (; led < 32; ++led) m_link->SetConsoleLed(led, 0);
  const int revision = m_link->GetConsoleRevision();
  const int armLed = revision < 6 ? 24 : revision <= 8 ? 32 : 33;
  const int videoLed = revision < 6 ? 30 : revision <= 8 ? 38 : 32;
  const int profilesLed = revision < 6 ? 28 : revision <= 8 ? 36 : 44;
  // These must follow the track loops: below revision 6 the status LEDs are 24, 28 and 30, inside
  // the track range, and the loops would overwrite them.
  m_link->SetConsoleLed(armLed, !m_armMode ? 0 : recording ? 4 : 8);
  m_link->SetConsoleLed(videoLed, first == 1 && m_edit->IsTrackSelected(0) ? 1 : 0);
  m_link->SetConsoleLed(profilesLed, m_edit->GetViewProfilesInClip() ? 1 : 0);
  m_link->FlushConsoleLeds();
}

// Changes only the LEDs; arm mode and the selection stay, so a later ResyncTrackLights lights them
// again.
void CDravoConsole::SwitchOffLeds() {
  for (int led = 0; led < 32; ++led) m_link->SetConsoleLed(led, 0);
  m_link->FlushConsoleLeds();
}
