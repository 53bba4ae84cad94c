/*
 * Opens, closes and drives the editor's tool windows, and keeps the current ADR cue in step across
 * them, the machine control, the video output and the mixer's beeps. Requests come in as actions,
 * which are queued to the GUI thread, or as frame commands, most of which become numeric ADR
 * requests. SetCurrentAdrNode passes a cue on to its users, while UpdateCueBeeps connects or
 * disconnects the beep source and must run after a change to the list pointer or m_adrState. The
 * windows are held in pointers that can be empty, so the methods test them before use.
 */
#include "gui/dialogs/EditorToolWindows.h"

#include <QApplication>
#include <QWidget>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "actions/Action.h"
#include "actions/ActionArguments.h"
#include "actions/ActionPrototypes.h"
#include "base/AutoLockCS.h"
#include "base/Log.h"
#include "base/VException.h"
#include "engines/GenericActionHandler.h"
#include "control/machines/MachineControlApi.h"
#include "engines/VAVEngine.h"
#include "engines/VMachine.h"
#include "gui/dialogs/CAdrDlg.h"
#include "gui/dialogs/CLocatorDlg.h"
#include "gui/dialogs/CSetupADR.h"
#include "gui/dialogs/CTimeSignatureDlg.h"
#include "gui/dialogs/ClipDetailsDlg.h"
#include "gui/dialogs/RoutingMatrixDlg.h"
#include "platform/NativePath.h"
#include "platform/WinText.h"
#include "runtime/ConfigSections.h"
#include "runtime/TextTokenizer.h"
#include "runtime/TimeDomain.h"
#include "runtime/VUI.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/model/ADRNode.h"
#include "timeline/model/VTrack.h"
#include "video/VideoOutputControl.h"
#pragma push_macro("slots")
#undef slots
#include "mixer/Mixer.h"
#include "mixer/MixerInterfaces.h"
#pragma pop_macro("slots")

namespace {

constexpr int kCueTextCharacters = 253;

SAMPLE64 ToolEngineTime() {
  const Ptr<VAVEngine> engine = TheAudioEngine();
  return engine ? engine->GetCurrentTimeValue() : SAMPLE64(int64_t(0));
}

// The rate is a fraction: at 48000/1, 100 ms gives 4800 samples. The lower limit of 1 keeps a zero
// denominator from dividing.
int32_t MsAsSamples(int ms) {
  const double rate = double(g_pTimeDomain->GetSampleRateNumerator()) /
                      std::max(1, g_pTimeDomain->GetSampleRateDenominator());
  return int32_t(std::llround(ms * rate / 1000.0));
}

std::vector<Ptr<VTrack>> ProjectTracks(EditEngine* edit) {
  std::vector<Ptr<VTrack>> tracks;
  const int32_t count = edit != nullptr ? edit->GetTrackCount() : 0;
  for (int32_t i = 0; i < count; ++i)
    if (const Ptr<VTrack> t = edit->GetTrack(i)) tracks.push_back(t);
  return tracks;
}

/// The mixer's cue beeps: where the video output control lays the current cue's
/// count-in and start beeps.
class AdrCueBeeps final : public BeepSource {
 public:
  // Keeps a plain pointer without owning it, so the control has to outlive this source.
  explicit AdrCueBeeps(VideoOutputControl* control) : m_control(control) {}
  bool AnyBeepIn(const SAMPLE64& from, const SAMPLE64& to) override { return m_control->IsBeepSounding(from, to); }
  int32_t NextBeep(const SAMPLE64& from, SAMPLE64* start, SAMPLE64* end, SAMPLE64* next) override {
    return m_control->GetBeepAt(from, start, end, next);
  }
  VideoOutputControl* Control() const { return m_control; }

 private:
  VideoOutputControl* m_control;
};

// Sends the locate first, so that the second action starts from the new position. The result is
// that of the second action, or false when no locate action could be made.
bool LocateAndPlay(const SAMPLE64& time) {
  const Ptr<Action> locate = CreateAction(133);
  if (!locate) return false;
  GetActionArguments<133>(*locate).SetParam1(time);
  Actions::GetInstance().Dispatch(locate);
  return Actions::GetInstance().DoActionWithInts(0, 10000, 0);
}

}  // namespace

EditorToolWindows::EditorToolWindows(QWidget* parent)
    : m_parent(parent), m_outputControl(std::make_unique<VideoOutputControl>()) {
  // The edit engine is looked up at each call rather than captured, so the control follows
  // whichever engine is current; without one it gets a null tree.
  m_outputControl->SetCueSource([] {
    EditEngine* edit = EditEngine::Get();
    return edit != nullptr ? edit->GetADRTree() : Ptr<SortedTree<Ptr<ADRNode>>>();
  });
  // The results are kept so that the destructor unregisters only the handlers this object managed
  // to register.
  m_registered[0] = Actions::GetInstance().RegisterHandler(kClipDetailsAction, this);
  m_registered[1] = Actions::GetInstance().RegisterHandler(kViewLocatorsAction, this);
}

EditorToolWindows::~EditorToolWindows() {
  if (m_registered[0]) Actions::GetInstance().UnregisterHandler(kClipDetailsAction);
  if (m_registered[1]) Actions::GetInstance().UnregisterHandler(kViewLocatorsAction);
  // In the frame's order: the ADR display, list and set-up, clip details, time signature.
  delete m_adrDisplay.data();
  if (m_adrList) CloseAdrList();
  delete m_adrSetup.data();
  delete m_clipDetails.data();
  delete m_timeSignature.data();
  m_adrState = 0;
  // With the list gone and the state 0, no beeps are wanted, so this takes the beep source out of
  // the mixer before the members it uses are destroyed. It also calls OutputControl, which may
  // install our control in the engine; the removal below therefore has to come after it.
  UpdateCueBeeps();
  const Ptr<VAVEngine> engine = TheAudioEngine();
  if (engine && engine->GetVideoOutputControl() == m_outputControl.get()) engine->SetVideoOutputControl(nullptr);
}

// A control already set in the engine wins; otherwise our own is installed on first use. Null
// means that no engine is running.
VideoOutputControl* EditorToolWindows::OutputControl() {
  const Ptr<VAVEngine> engine = TheAudioEngine();
  if (!engine) return nullptr;
  if (VideoOutputControl* control = engine->GetVideoOutputControl()) return control;
  engine->SetVideoOutputControl(m_outputControl.get());
  return m_outputControl.get();
}

EditEngine* EditorToolWindows::Edit() const { return EditEngine::Get(); }

// True means that the request was queued, not that a window has opened. The weak pointer lets the
// queued call notice that this object was destroyed in the meantime and do nothing.
bool EditorToolWindows::HandleAction(Ptr<Action> action) {
  if (!action) return false;
  const int id = action->GetActionId();
  // Actions may come from any thread: the window work runs on the GUI thread.
  const std::weak_ptr<int> alive = m_alive;
  QMetaObject::invokeMethod(
      m_parent != nullptr ? static_cast<QObject*>(m_parent) : qApp,
      [this, id, alive] {
        if (alive.expired()) return;
        if (id == kClipDetailsAction) ToggleClipDetails();
        if (id == kViewLocatorsAction) RunLocators();
      },
      Qt::QueuedConnection);
  return true;
}

// An empty result means the command is not handled here, which differs from false, a handled
// command that failed.
std::optional<bool> EditorToolWindows::RunFrameCommand(FrameCommand command, const FrameCommandArgs& args) {
  switch (command) {
    case FrameCommand::RouteTracks: RunMixerRouting(); return true;
    case FrameCommand::AdrShowOrHide: return RunAdrRequest(34);
    case FrameCommand::AdrShow: return RunAdrRequest(32);
    case FrameCommand::AdrHide: return RunAdrRequest(33);
    case FrameCommand::AdrTake: return RunAdrRequest(35);
    case FrameCommand::AdrMarkIn: return RunAdrRequest(36);
    case FrameCommand::AdrMarkOut: return RunAdrRequest(37);
    case FrameCommand::InsertAdr: return RunAdrRequest(40);
    case FrameCommand::AdrEditEvent: return RunAdrRequest(41);
    case FrameCommand::AdrReview: return RunAdrRequest(44);
    case FrameCommand::ImportAdrCueFile: {
      const bool read = ImportAdrCueFile(args.text);
      RefreshAdrList();
      return read;
    }
    case FrameCommand::AdrImmediateCue:
      // A value of -1 clears the immediate cue; with other values flag1 decides whether the cue
      // resets itself once it has passed.
      if (args.value == -1) {
        ClearImmediateAdrCue();
        return true;
      }
      return SetImmediateAdrCue(args.time, args.flag1);
    default: return std::nullopt;
  }
}

template <class Act>
void EditorToolWindows::Temporary(Act act) {
  // Remembered before the list is opened, so that a list the user has on screen stays there and
  // one opened just for this act is closed again. Closing goes through CloseAdrList, which also
  // clears the current cue and saves the set-up.
  const bool shown = m_adrList && m_adrList->isVisible();
  if (!shown) OpenAdrList(true);
  if (m_adrList) act(*m_adrList);
  if (!shown) CloseAdrList();
}

// Requests either bring the list on screen and leave it there, or run on a temporary one. For
// example, 40 adds a cue in the visible list with AddCue(true), while 45 uses AddCue(false) and
// closes the list again if it was not showing. True means the code is known, whatever the list
// made of it.
bool EditorToolWindows::RunAdrRequest(int32_t code) {
  const auto visible = [this](auto act) {
    OpenAdrList(false);
    if (m_adrList) act(*m_adrList);
  };
  switch (code) {
    case 32: OpenAdrList(false); return true;
    case 33: CloseAdrList(); return true;
    case 34: ToggleAdrList(); return true;
    case 35:
      SaveAdrSetup();
      visible([](CADREditDlg& l) { l.Take(); });
      return true;
    case 36: Temporary([](CADREditDlg& l) { l.MarkIn(); }); return true;
    case 37: Temporary([](CADREditDlg& l) { l.MarkOut(); }); return true;
    case 38: Temporary([](CADREditDlg& l) { l.ClearIn(); }); return true;
    case 39: Temporary([](CADREditDlg& l) { l.ClearOut(); }); return true;
    case 40: visible([](CADREditDlg& l) { l.AddCue(true); }); return true;
    case 41: visible([](CADREditDlg& l) { l.EditText(); }); return true;
    case 42: visible([](CADREditDlg& l) { l.SelectPrevious(); }); return true;
    case 43: visible([](CADREditDlg& l) { l.SelectNext(); }); return true;
    case 44: visible([](CADREditDlg& l) { l.Review(); }); return true;
    case 45: Temporary([](CADREditDlg& l) { l.AddCue(false); }); return true;
    case 46: Temporary([](CADREditDlg& l) { l.JumpTo(); }); return true;
    default: return false;
  }
}

void EditorToolWindows::SaveAdrSetup() { SaveAdrSetupConfig(); }

// The ADR list ----------------------------------------------------------------------

void EditorToolWindows::OpenAdrList(bool hidden) {
  // There is at most one list: an existing one is reused, shown if it was hidden and a visible one
  // is asked for, and otherwise left as it is.
  if (m_adrList) {
    if (!hidden && !m_adrList->isVisible()) m_adrList->show();
    return;
  }
  OutputControl();  // the list lays its cue over the output through the engine's control
  m_adrList = new CADREditDlg(Edit(), g_adrSetupSettings, this, m_parent);
  m_adrList->setWindowFlag(Qt::Window, true);
  // This must follow the assignment above, because UpdateCueBeeps takes a set m_adrList as a
  // reason to beep.
  UpdateCueBeeps();  // the mixer beeps for the current cue while the list is open
  // A hidden list is not put through CreateFromTemplate, so its initialisation is called directly
  // to make it ready for the act.
  if (hidden) {
    m_adrList->OnInitDialog();
  } else {
    m_adrList->CreateFromTemplate(m_parent);
  }
}

void EditorToolWindows::CloseAdrList() {
  if (!m_adrList) return;
  SetCurrentAdrNode(Ptr<ADRNode>(), false);
  CADREditDlg* list = m_adrList.data();
  // The member is emptied before UpdateCueBeeps runs, which would otherwise still count the list
  // as open. The object itself goes through deleteLater, so a close that starts inside one of the
  // list's own handlers can return to it.
  m_adrList.clear();
  list->SaveWindowSize();
  list->hide();
  list->deleteLater();
  UpdateCueBeeps();
  SaveAdrSetup();
}

void EditorToolWindows::ToggleAdrList() {
  if (m_adrList && m_adrList->isVisible()) {
    CloseAdrList();
  } else {
    OpenAdrList(false);
  }
}

void EditorToolWindows::HideAdrEditor() { CloseAdrList(); }

void EditorToolWindows::RefreshAdrList() {
  if (m_adrList) m_adrList->Refresh(false);
}

// The current cue ---------------------------------------------------------------------

void EditorToolWindows::SetCurrentAdrNode(const Ptr<ADRNode>& cue, bool record) {
  // A null cue is valid and means there is none: the listener, the display and the video output
  // are told, and the machine is disarmed, but its record and roll times keep their last values.
  m_current = cue;
  m_currentRecord = record && cue;
  if (m_cueListener) m_cueListener(cue);
  if (m_adrDisplay) m_adrDisplay->SetCurrentCue(cue);
  if (cue) {
    AdrSetupSettings& s = g_adrSetupSettings;
    // A negative count would move the record-in point past the cue's start. With 5 frames, a cue
    // at frame 100 records from frame 95; an undefined start is passed on without the subtraction.
    if (s.prerecFrames < 0) s.prerecFrames = 0;
    // The rack records the cue: from its start less the pre-record frames to its end.
    HalvanApiSetRecordInTime(cue->GetStart().IsUndefined() ? cue->GetStart()
                                                           : cue->GetStart() - SAMPLE64(FRAME(s.prerecFrames)));
    HalvanApiSetRecordOutTime(cue->GetEnd());
    const int32_t numerator = g_pTimeDomain->GetSampleRateNumerator();
    const int32_t denominator = g_pTimeDomain->GetSampleRateDenominator();
    // The pre-roll goes out in samples: 3 seconds at 48000/1 give 144000. A zero denominator gives
    // a pre-roll of 0.
    const double rate = denominator != 0 ? double(numerator) / denominator : 0.0;
    HalvanApiSetPrerollTime(SAMPLE64(int64_t(std::llround(rate * s.prerollSeconds))));
    HalvanApiSetPostroll(s.postrollSeconds);
  }
  HalvanApiSetAdrArmed(m_currentRecord);
  if (VideoOutputControl* video = OutputControl()) video->SetCurrentCue(cue);
}

// The machine takes the cue only when it exists, has chase enabled and the machine control is
// running; in other cases the program's transport does the work.
bool EditorToolWindows::RackRollsCues() {
  const Ptr<VMachine> own = HalvanApiGetOwnMachine();
  return own && own->IsChaseEnabled() && HalvanApiIsRunning();
}

void EditorToolWindows::StartTake(const SAMPLE64& preroll) {
  // With a chasing machine the rack records from its record-in point; without one the
  // take rolls the program's own transport.
  if (RackRollsCues()) {
    HalvanApiRecordFromInPoint();
    return;
  }
  LocateAndPlay(preroll);
}

// Chooses between machine and transport as StartTake does, but the machine rehearses instead of
// recording.
void EditorToolWindows::StartReview(const SAMPLE64& preroll) {
  if (RackRollsCues()) {
    HalvanApiRehearseFromInPoint();
    return;
  }
  LocateAndPlay(preroll);
}

// Brings the mixer's beep source in line with the present state and can be called at any time.
// Beeps are wanted while the list exists or an immediate cue is set, provided there is both a
// control and a mixer.
void EditorToolWindows::UpdateCueBeeps() {
  const Ptr<VAVEngine> engine = TheAudioEngine();
  VideoOutputControl* control = OutputControl();
  const Ptr<Mixer> mixer = engine ? engine->GetMixer() : Ptr<Mixer>();
  const bool wanted = (m_adrList || m_adrState != 0) && control != nullptr && mixer;
  // The cast relies on m_cueBeeps holding nothing but the AdrCueBeeps made below.
  auto* current = static_cast<AdrCueBeeps*>(m_cueBeeps.get());
  // Nothing is rebuilt while mixer and control are the same; if the engine now has another of
  // either, the old source is taken out and a new one made.
  if (wanted && current != nullptr && m_beepMixer == mixer && current->Control() == control) return;
  // Out of the old mixer first: after SetBeepSource returns no mix uses the old source.
  if (m_beepMixer) m_beepMixer->SetBeepSource(nullptr);
  m_beepMixer = nullptr;
  m_cueBeeps.reset();
  if (!wanted) return;
  m_cueBeeps = std::make_unique<AdrCueBeeps>(control);
  m_beepMixer = mixer;
  // The mixer gets a plain pointer while m_cueBeeps keeps ownership, which is why the source is
  // detached above before it is reset.
  mixer->SetBeepSource(m_cueBeeps.get());
}

bool EditorToolWindows::ResetPassedImmediateCue() {
  if (!m_immediate || !m_immediateAutoReset) return false;
  const Ptr<VAVEngine> engine = TheAudioEngine();
  if (!engine) return false;
  const SAMPLE64 now = engine->GetCurrentTimeValue();
  const SAMPLE64 in = m_immediate->GetStart();
  // The cue goes only when the time is more than one whole frame past its start. With frames of
  // 1920 samples and a start at 96000, 97920 still keeps it and 97921 clears it.
  if (in.IsUndefined() || now.IsUndefined() || !(now > in + SAMPLE64(FRAME(1)))) return false;
  LogMessage("clear Adr %s:%s: sp = %d", plat::Utf16ToUtf8(now.ToString()).c_str(),
             plat::Utf16ToUtf8(in.ToString()).c_str(), int(engine->GetPlaySpeed()));
  ClearImmediateAdrCue();
  return true;
}

// The ADR display and set-up ----------------------------------------------------------

void EditorToolWindows::ToggleAdrDisplay() {
  // A display the user closed is still there, hidden: the command shows a new one.
  const bool shown = m_adrDisplay && m_adrDisplay->isVisible();
  // Deleting the window also empties its guarded pointer, and deleting null does nothing, so no
  // test is needed.
  delete m_adrDisplay.data();
  if (shown) return;
  m_adrDisplay = new CAdrDlg(Edit(), g_adrSetupSettings, m_parent);
  m_adrDisplay->setWindowFlag(Qt::Window, true);
  // The new display is given the current cue before it is created, as it missed the earlier calls
  // of SetCurrentAdrNode.
  m_adrDisplay->SetCurrentCue(m_current);
  m_adrDisplay->CreateFromTemplate(m_parent);
}

// Also the callback of the set-up window, so a change made there reaches the display and is saved
// at once.
void EditorToolWindows::RefreshAdrDisplay() {
  if (m_adrDisplay) m_adrDisplay->UpdateSettings();
  SaveAdrSetup();
}

void EditorToolWindows::ToggleAdrPreferences() {
  if (m_adrSetup) {
    // Closed by the command when shown; one the user closed is made again.
    const bool shown = m_adrSetup->isVisible();
    CSetupADR* setup = m_adrSetup.data();
    // The member is cleared before the refresh and the delete, so nothing called from them can
    // reach the closing window through it.
    m_adrSetup.clear();
    RefreshAdrDisplay();
    delete setup;
    if (shown) return;
  }
  // The set-up starts from the display's present text size in pixels, or from 48 when there is no
  // display.
  const int size = m_adrDisplay ? m_adrDisplay->TextFont().pixelSize() : 48;
  m_adrSetup = new CSetupADR(g_adrSetupSettings, size, [this] { RefreshAdrDisplay(); }, m_parent);
  m_adrSetup->setWindowFlag(Qt::Window, true);
  m_adrSetup->CreateFromTemplate(m_parent);
}

// The other tool windows ----------------------------------------------------------------

void EditorToolWindows::ToggleClipDetails() {
  // A visible window is closed and that is all; one that exists but is hidden is thrown away and
  // replaced by a new one.
  if (m_clipDetails && m_clipDetails->isVisible()) {
    delete m_clipDetails.data();
    return;
  }
  delete m_clipDetails.data();
  m_clipDetails = new ClipDetailsDlg(Edit(), m_parent);
  m_clipDetails->setWindowFlag(Qt::Window, true);
  m_clipDetails->CreateFromTemplate(m_parent);
}

void EditorToolWindows::ToggleTimeSignature() {
  if (m_timeSignature && m_timeSignature->isVisible()) {
    delete m_timeSignature.data();
    return;
  }
  // As with the clip details, a hidden window left from before is dropped so that the command
  // opens a fresh one.
  delete m_timeSignature.data();
  m_timeSignature = new CTimeSignatureDlg(Edit(), m_parent);
  m_timeSignature->setWindowFlag(Qt::Window, true);
  m_timeSignature->CreateFromTemplate(m_parent);
}

void EditorToolWindows::RunLocators() {
  CLocatorDlg dialog(Edit(), m_parent);
  dialog.DoModal();
  // The dialog is modal, so this runs once it has closed and asks for a redraw with every bit of
  // the mask set.
  RequestDisplayUpdate(0xFFFFFFFFu, false);
}

void EditorToolWindows::RunMixerRouting() {
  EditEngine* edit = Edit();
  // The cast yields null when the edit engine has no mixer or one of another type; the dialog is
  // then opened with a null mixer.
  Mixer* mixer = edit != nullptr ? dynamic_cast<Mixer*>(edit->GetMixer().get()) : nullptr;
  CMixerRoutingDlg dialog(mixer, ProjectTracks(edit), m_parent);
  dialog.DoModal();
}

void EditorToolWindows::RunTrackArming() {
  EditEngine* edit = Edit();
  Mixer* mixer = edit != nullptr ? dynamic_cast<Mixer*>(edit->GetMixer().get()) : nullptr;
  CTrackArmingDlg dialog(mixer, ProjectTracks(edit), m_parent);
  dialog.DoModal();
  RequestDisplayUpdate(0xFFFFFFFFu, false);
  // Arming may have changed in the dialog, so the frame's track lights are read again, if there is
  // a frame.
  if (MainFrameCommands* frame = GetGlobalMainFrame()) frame->ResyncTrackLights();
}

// ADR cue files and the immediate cue ------------------------------------------------

bool EditorToolWindows::ParseAdrCueLine(TextTokenizer& line, ADRNode& cue) {
  // A line holds the in time, the out time and then the text. A time that can't be read stays
  // undefined and the cue is still made; only an empty line gives false and no cue.
  line.SetPosition(0);
  if (line.GetLength() == 0) return false;
  int32_t in = FRAME::kUndefined, out = FRAME::kUndefined;
  if (!line.ReadTimecode(in)) in = FRAME::kUndefined;
  if (!line.ReadTimecode(out)) out = FRAME::kUndefined;
  line.SkipWhitespace();
  std::u16string text;
  // The limit counts kept characters, so dropped control characters use up none of the 253. Bytes
  // from 0x80 up are widened one to one, as in Latin-1.
  for (const char* p = line.Rest(); *p != 0 && int(text.size()) < kCueTextCharacters; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c < 0x20 || c == 0x7F) continue;  // control characters are dropped
    text.push_back(char16_t(c));
  }
  cue.SetText(text.c_str());
  cue.SetStart(in == FRAME::kUndefined ? SAMPLE64::Undefined() : SAMPLE64(FRAME(in)));
  cue.SetEnd(out == FRAME::kUndefined ? SAMPLE64::Undefined() : SAMPLE64(FRAME(out)));
  return true;
}

// False means that the cue tree or the file could not be reached, after a warning to the user. A
// file that was read gives true even if no line produced a cue, and so does a call without an edit
// engine.
bool EditorToolWindows::ImportAdrCueFile(const std::u16string& path) {
  EditEngine* edit = Edit();
  if (edit == nullptr) return true;
  if (!edit->GetADRTree()) {
    UserWarning(u"Could not access adr database");
    return false;
  }
  namespace fs = std::filesystem;
  const std::string native = plat::ToNativePath(path);
  std::error_code error;
  std::ifstream in;
  // Only a regular file is opened, and in binary mode, so that the loop below sees the CR and LF
  // bytes as they stand.
  if (!native.empty() && fs::is_regular_file(native, error)) in.open(native, std::ios::binary);
  if (!in.is_open() || !in) {
    UserWarning(u"Could not read %s", path.c_str());
    return false;
  }
  // One cue a line; a line ends at a CR or a LF and holds at most 254 characters (the
  // rest of a longer line is dropped).
  std::string bytes;
  const auto flush = [&] {
    TextTokenizer line;
    line.SetLine(bytes.c_str());
    Ptr<ADRNode> cue(new ADRNode());
    if (ParseAdrCueLine(line, *cue)) edit->InsertADR(cue, true);
    bytes.clear();
  };
  bool any = false;
  for (int c = in.get(); c != EOF; c = in.get()) {
    any = true;
    if (c == '\r' || c == '\n') {
      // CR LF counts as one line end, so the LF is taken along with its CR.
      if (c == '\r' && in.peek() == '\n') in.get();
      flush();
      continue;
    }
    // The line is handed on as a C string, which a zero byte would cut short.
    if (c == 0) c = ' ';
    if (bytes.size() < TextTokenizer::kLineLength - 1) bytes.push_back(char(c));
  }
  // The last line may lack a line end and is still in the buffer here.
  if (any && !bytes.empty()) flush();
  return true;
}

bool EditorToolWindows::SetImmediateAdrCue(const SAMPLE64& time, bool autoReset) {
  if (!m_immediate) m_immediate = new ADRNode();
  m_immediateAutoReset = autoReset;
  m_immediate->SetText(u"");
  if (time.IsUndefined()) {
    m_immediate->SetStart(ToolEngineTime());
  } else {
    // The given time is where the count-in begins, so the cue starts later by its length: 3 beeps
    // spaced 1 second apart at 25 frames per second move it by 75 frames. Without a time the cue
    // starts at the engine's present position.
    const int fps = std::max(1, g_pTimeDomain->GetFramesPerSecond());
    const int frames = int(std::lround(g_adrSetupSettings.numberOfBeepsBeforeZero * g_adrSetupSettings.beepSpacing * fps));
    m_immediate->SetStart(time + SAMPLE64(FRAME(frames)));
  }
  m_immediate->SetEnd(SAMPLE64::Undefined());
  // The transport's mixer (the edit engine's when no engine runs).
  const Ptr<VAVEngine> engine = TheAudioEngine();
  const Ptr<Mixer> engineMixer = engine ? engine->GetMixer() : Ptr<Mixer>();
  EditEngine* edit = Edit();
  Mixer* mixer = engineMixer ? engineMixer.get()
                 : edit != nullptr ? dynamic_cast<Mixer*>(edit->GetMixer().get())
                                   : nullptr;
  if (mixer == nullptr) {
    ReportNonFatalException(NonFatalException(__LINE__, "MainFrmShare", u"ERROR", u"No mixer"));
    return false;
  }
  const AdrSetupSettings& s = g_adrSetupSettings;
  // Generator 0 gets the cross beep and generator 1 the zero beep, with durations converted from
  // milliseconds to samples.
  Mixer::SetToneGenerator(MsAsSamples(s.crossDurationMs), *mixer, 0, float(s.crossFrequency), s.crossGainDb,
                          s.enableCrossBeep);
  Mixer::SetToneGenerator(MsAsSamples(s.zeroDurationMs), *mixer, 1, float(s.zeroFrequency), s.zeroGainDb,
                          s.enableZeroBeep);
  // The state is set before UpdateCueBeeps, as it is what keeps the beeps wanted when no list is
  // open. The cue is made current without recording, so the machine stays disarmed.
  m_adrState = 1;
  SetCurrentAdrNode(m_immediate, false);
  UpdateCueBeeps();
  return true;
}

void EditorToolWindows::ClearImmediateAdrCue() {
  m_immediate = nullptr;
  m_immediateAutoReset = false;
  SetCurrentAdrNode(Ptr<ADRNode>(), false);
  // This has to precede UpdateCueBeeps, which then removes the beep source unless the list is
  // still open.
  m_adrState = 0;
  UpdateCueBeeps();
}
