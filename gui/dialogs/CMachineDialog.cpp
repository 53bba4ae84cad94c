/*
 * Drives the face plate of one machine. RefreshStatus polls the machine's getters and writes
 * lamps, times and colours to whichever controls the skin has, handing the slower texts to
 * RefreshTexts. OnCommand turns a control id into a direct setter call, a request posted for the
 * machine or a queued message to the rack window. The last colour states and the rate mismatch are
 * remembered between calls, so colours are set only on a change. FacePlateHandle stands between
 * the rack and the window, holding requests in atomics until ApplyPending runs.
 */
#include "gui/dialogs/CMachineDialog.h"

#include <QCoreApplication>
#include <QIcon>
#include <QPixmap>
#include <QThread>

#include <cstdio>

#include "base/Clock.h"
#include "control/card/MultiPortCommProcessor.h"
#include "control/card/SinglePortConnection.h"
#include "control/machines/MachineControlApi.h"
#include "control/machines/PatchMachine.h"
#include "engines/VMachine.h"
#include "control/card/VConnection.h"
#include "gui/dialogs/CSelectPortDlg.h"
#include "gui/dialogs/GuixTextControl.h"
#include "gui/dialogs/HalvanLocator.h"
#include "gui/draw/Assets.h"
#include "gui/draw/CCoolButton.h"
#include "platform/WinText.h"
#include "runtime/TimeDomain.h"

namespace {

// Atomic, so the flag can be read and set from different threads without a lock.
std::atomic<bool> g_videoRecordingAllowed{false};

QString PlateText(const std::u16string& text) { return QString::fromUtf16(text.data(), qsizetype(text.size())); }

std::u16string PlateTime(const SAMPLE64& t) { return t.ToString(true); }

}  // namespace

bool IsVideoRecordingAllowed() { return g_videoRecordingAllowed.load(); }
void SetVideoRecordingAllowed(bool allowed) { g_videoRecordingAllowed.store(allowed); }

// This is the default picture folder; OnInitDialog replaces it when the machine's settings name
// another.
CMachineDialog::CMachineDialog(QWidget* parent) : CMFCGuixDialog(parent) { SetPictureSubFolder(u"pics\\"); }

CMachineDialog::~CMachineDialog() = default;

// Both arguments have to describe the same rack window. The interface pointer cannot tell when
// that window is destroyed, so the QPointer to its QObject side guards it: Host() returns null
// once the object is gone.
void CMachineDialog::SetHost(FacePlateHost* host, QObject* hostObject) {
  m_host = host;
  m_hostObject = hostObject;
}

// The phase comes from the clock and not from a counter per window, so all plates blink together
// however often each is refreshed. A tick count of 12300 is in the lit half, 12700 in the dark
// one.
bool CMachineDialog::BlinkPhase() { return CurrentClock().TickCount() % 1000 < 500; }

// Delays late in a frame are shown as a small negative distance to the next one. At rate 25 a
// frame lasts 40 ms, so 35 becomes -5 while 20 stays 20, as only values above half are shifted.
// The division is whole, giving 33 ms at rate 30, and a rate of 0 or less falls back to 40 ms.
int CMachineDialog::DelayDisplay(int64_t delayMs, int roundedRate) {
  const int64_t period = roundedRate > 0 ? 1000 / roundedRate : 40;
  return int(delayMs > period / 2 ? delayMs - period : delayMs);
}

// At rate 25 a phase of 35 ms gives -5 + 8 = 3.
int CMachineDialog::LtcPhaseDisplay(int64_t phaseMs, int roundedRate) { return DelayDisplay(phaseMs, roundedRate) + 8; }

std::u16string CMachineDialog::MismatchName(const std::u16string& name, int rate, int drop) {
  // Only the short tail goes through the fixed buffer; the name is joined outside it, so a long
  // name is not cut. "Deck" with rate 30 and drop 1 gives "Deck 30:DF".
  char tail[32];
  std::snprintf(tail, sizeof tail, " %d:%s", rate, drop != 0 ? "DF" : "ND");
  return name + plat::Utf8ToUtf16(tail);
}

bool CMachineDialog::OnInitDialog() {
  std::u16string root = HalvanApiGetPicturesPath();
  // The root gets its trailing backslash here, since the path may come without one.
  if (root.empty() || root.back() != u'\\') root += u'\\';
  SetPictureRoot(root);
  // The picture folders have to be set before the base initialises the window below. An empty
  // folder in the settings keeps the default from the constructor.
  if (m_machine) {
    const MachineSettings settings = m_machine->GetSettings();
    std::u16string folder(settings.picturesFolder);
    if (!folder.empty()) SetPictureSubFolder(folder);
  }
  const bool loaded = CMFCGuixDialog::OnInitDialog();
  const QImage icon = LoadNumberedIcon(kMainIconId);
  if (!icon.isNull()) setWindowIcon(QIcon(QPixmap::fromImage(icon)));
  if (QWidget* hidden = GetControl(1202)) hidden->hide();
  return loaded;
}

void CMachineDialog::BindControls() {
  // -1 equals none of the real states (0 to 2), so the next RefreshStatus sets every colour again
  // on the newly bound controls.
  m_nameColourState = m_statusColourState = m_errorColourState = -1;
  if (m_machine) RefreshTexts();
}

GuixTextControl* CMachineDialog::Text(int id) const { return GetControlAs<GuixTextControl>(id); }

CCoolButton* CMachineDialog::Button(int id) const { return GetControlAs<CCoolButton>(id); }

void CMachineDialog::SetLamp(int id, bool on) {
  if (CCoolButton* b = Button(id)) b->SetOn(on);
}

// Does nothing when the skin lacks the control or when it is neither a text nor a button. Both
// branches write only changed text, which matters because RefreshStatus calls this on every tick.
void CMachineDialog::SetText(int id, const std::u16string& text) {
  QWidget* w = GetControl(id);
  if (w == nullptr) return;
  const QString t = PlateText(text);
  if (auto* label = qobject_cast<GuixTextControl*>(w)) {
    label->SetTextIfChanged(t);
  } else if (auto* button = qobject_cast<CCoolButton*>(w)) {
    if (button->text() != t) button->setText(t);
  }
}

void CMachineDialog::SetTextColour(int id, uint32_t colour) {
  // The colour constants carry an alpha byte that is removed here: 0xFFB48C28 is passed on as
  // 0xB48C28.
  if (GuixTextControl* t = Text(id)) t->SetTextColour(colour & 0xFFFFFF);
}

// The call is queued so that the plate's own handler has returned before the rack reacts, which
// may mean replacing this very plate. For the same reason the lambda captures copies of the host
// and the index and never touches this window.
void CMachineDialog::SendToRack(int message) {
  if (!m_hostObject) return;
  FacePlateHost* host = m_host;
  QPointer<QObject> alive = m_hostObject;
  const int index = m_rackIndex;
  QMetaObject::invokeMethod(
      m_hostObject.data(),
      [host, alive, message, index] {
        // The rack window may be destroyed while the message waits; the raw host pointer is used
        // only if its object still exists.
        if (alive) host->FacePlateMessage(message, index);
      },
      Qt::QueuedConnection);
}

void CMachineDialog::RefreshTexts() {
  m_refreshCount = 0;
  if (!m_machine) return;
  VMachine& m = *m_machine;
  SetLamp(1002, m.IsChaseEnabled());
  // The master lamp needs more than the master role: a master whose transport can be controlled
  // lights it only while chase is enabled.
  SetLamp(1003, m.IsTimecodeMaster() && (!m.CanControlTransport() || m.IsChaseEnabled()));
  // m_rateMismatch is worked out in RefreshStatus, so a change of rate reaches the name at the
  // next refresh of the texts, not at once.
  SetText(1022, m_rateMismatch ? MismatchName(m.GetName(), m.GetDetectedFrameRate(), m.GetDetectedDropFrame())
                               : m.GetName());
  SetText(1024, plat::Utf8ToUtf16(m.GetTypeName()));
  SetText(1012, PlateTime(m.GetOffset()));
  VConnection* connection = m.GetConnection();
  SetText(1007, connection != nullptr ? connection->GetPortName() : std::u16string());
}

void CMachineDialog::RefreshStatus(bool dropInArmed) {
  if (!m_machine) return;
  VMachine& m = *m_machine;
  const bool blink = BlinkPhase();
  // The counter passes 10 on the 11th call, and RefreshTexts sets it back to 0. A refresh for
  // another reason therefore restarts the count too.
  if (++m_refreshCount > 10) RefreshTexts();
  const SAMPLE64 reported = m.GetReportedTime();
  const SAMPLE64 current = m.GetCurrentTime();
  // The two time fields swap roles with the display mode: 1062 shows the current time in corrected
  // mode and the reported time otherwise, and 1063 shows the other one. The handlers of 1062 in
  // OnCommand rely on this.
  SetText(m_showCorrected ? 1063 : 1062, PlateTime(reported));
  SetText(m_showCorrected ? 1062 : 1063, PlateTime(current));
  // The chase error.
  const bool recordError = m.GetRecordError();
  if (recordError) {
    SetText(1011, u"Rec Error");
  } else {
    // A timecode master chases nothing, so its error is shown as zero.
    const int64_t error = m.IsTimecodeMaster() ? 0 : m.GetLastChaseError();
    SetText(1011, SAMPLE64(error).ToSignedString());
  }
  // The error text is red when the machine is not locked as well as on a record error.
  const int errorState = (!IsMachineLocked(m) || recordError) ? 1 : 0;
  if (errorState != m_errorColourState) {
    m_errorColourState = errorState;
    SetTextColour(1011, errorState ? kRed : kNormal);
  }
  // The name: red while recording (or armed for a drop-in in the blink phase), amber
  // blinking when the machine runs at another rate than the project.
  int nameState = 0;
  const bool armedBlink = dropInArmed && m.AreTracksArmed() && blink;
  if (m.IsRecording() || armedBlink) {
    nameState = 1;
  } else {
    const TimeDomain& domain = CurrentTimeDomain();
    const int detected = m.GetDetectedFrameRate();
    const int detectedDrop = m.GetDetectedDropFrame();
    // A detected rate of 0 and a detected drop flag of -1 mean no information and never count as a
    // mismatch. In a 25 non-drop project, a detected rate of 30 is a mismatch, and so is a
    // detected drop flag of 1. While the name is red this check is skipped and the earlier result
    // stays.
    const bool mismatch = (detected != 0 && detected != domain.GetFrameRate().GetRoundedRate()) ||
                          (detectedDrop != -1 && (detectedDrop != 0) != domain.IsDropFrame());
    m_rateMismatch = mismatch;
    if (mismatch && blink) nameState = 2;
  }
  if (nameState != m_nameColourState) {
    m_nameColourState = nameState;
    SetTextColour(1022, nameState == 1 ? kRed : nameState == 2 ? kAmber : kNormal);
  }
  SetLamp(1014, m.IsPlaying());
  SetLamp(1013, m.IsRewinding());
  SetLamp(1015, m.IsFastForwarding());
  SetLamp(1016, m.IsStopped());
  SetLamp(1020, m.IsTapeOut());
  SetLamp(1018, m.IsRecording());
  SetLamp(1017, m.IsPrerolling());
  SetLamp(1306, m.IsReversePlay());
  const std::string status = m.GetStatusText();
  m_statusText = plat::Utf8ToUtf16(status);
  SetText(1008, m_statusText);
  // Red wins over green: a local machine that is recording or timed out is shown in red. An armed
  // drop-in makes the status blink in step with the name.
  const int statusState = (m.IsRecording() || m.IsTimedOut() || armedBlink) ? 1 : m.IsLocal() ? 2 : 0;
  if (statusState != m_statusColourState) {
    m_statusColourState = statusState;
    const uint32_t colour = statusState == 1 ? kRed : statusState == 2 ? kGreen : kNormal;
    SetTextColour(1008, colour);
    SetTextColour(1010, colour);
  }
}

// Only the caption changes here; the two times change places at the next RefreshStatus.
void CMachineDialog::SetCorrectedDisplay(bool on) {
  m_showCorrected = on;
  SetText(1193, on ? u"Corrected" : u"Original");
  update();
}

// Returns true only for OK with a defined time. Cancelling leaves the caller's value untouched,
// but OK with an undefined time overwrites it and still returns false, so callers use the value
// only on true.
bool CMachineDialog::AskTime(const std::u16string& caption, const std::u16string& okText, int mode, SAMPLE64* time) {
  HalvanLocator locator(window());
  locator.SetCaption(caption);
  locator.SetOkText(okText);
  locator.SetMode(mode);
  const TimeDomain& domain = CurrentTimeDomain();
  // The keypad gets the project's frame rate, not the rate detected on the machine.
  locator.SetFrameRate(domain.GetFrameRate().GetRoundedRate(), domain.IsDropFrame());
  if (locator.RunDynamicDialog(window()) != kIdOk) return false;
  *time = locator.GetSelectedTime();
  return time->IsDefined();
}

void CMachineDialog::PickPortFor(bool second) {
  FacePlateHost* host = Host();
  if (host == nullptr || !m_machine) return;
  MultiPortCommProcessor* card = host->FacePlateCard();
  if (card == nullptr) return;
  CSelectPortDlg picker(window());
  picker.SetCard(card);
  picker.SetPortKindMask(m_portKind);
  int current = -1;
  VConnection* connection = m_machine->GetConnection();
  if (second) {
    auto* patch = dynamic_cast<PatchMachine*>(m_machine.get());
    // Only a PatchMachine has a second connection; for other machines the pointer becomes null and
    // no port is preselected.
    connection = patch != nullptr ? patch->GetSecondConnection() : nullptr;
  }
  // With no connection, or one that is not a single port, current stays -1. Any valid port then
  // counts as a new choice below.
  if (auto* single = dynamic_cast<SinglePortConnection*>(connection)) current = single->GetChannel();
  picker.SetCurrentPort(current);
  if (picker.RunDynamicDialog(window()) != kIdOk) return;
  const int port = picker.GetChosenPort();
  // Choosing the present port again does nothing. The move itself is left to the rack, whose
  // result is not used here.
  if (port >= 0 && port != current) host->MoveMachineToPort(m_machine, port, second);
}

void CMachineDialog::OnCommand(int id) {
  if (!m_machine) {
    CMFCGuixDialog::OnCommand(id);
    return;
  }
  VMachine& m = *m_machine;
  SAMPLE64 t;
  switch (id) {
    case 1002:
      // The machine is changed first and the rack told afterwards, so the queued message finds the
      // new state.
      m.SetChaseEnabled(!m.IsChaseEnabled());
      SendToRack(kRackChanged);
      RefreshTexts();
      return;
    case 1003: SendToRack(kMakeMaster); return;
    case 1007:
      if (m.GetConnection() != nullptr) PickPortFor(false);
      RefreshTexts();
      return;
    case 1012:
      if (AskTime(u"Enter the machine offset.", u"OK", 1, &t)) m.SetOffset(t);
      RefreshTexts();
      return;
    case 1013: PostMachineRequest(m_machine, 12, 0); return;
    case 1014: PostMachineRequest(m_machine, 7, 0); return;
    case 1015: PostMachineRequest(m_machine, 11, 0); return;
    case 1016: PostMachineRequest(m_machine, 6, 0); return;
    case 1017: PostMachineRequest(m_machine, 10, 0); return;
    case 1018: PostMachineRequest(m_machine, 8, 0); return;
    case 1020: PostMachineRequest(m_machine, 9, 0); return;
    case 1019:
    case 1063:
      if (AskTime(u"Enter the timecode to locate to.", u"GOTO", 0, &t)) PostLocateRequest(m_machine, 0, t);
      return;
    case 1021:
    case 1023:
      // Control 1021 adds one frame to the offset and 1023 takes one away.
      m.SetOffset(id == 1021 ? m.GetOffset() + SAMPLE64::OneFrame() : m.GetOffset() - SAMPLE64::OneFrame());
      RefreshTexts();
      return;
    case 1027:
      if (!m.IsTimecodeMaster()) SendToRack(kAlignToMaster);
      RefreshTexts();
      return;
    case 1028:
      m.ArmPresetTracks(!m.AreTracksArmed());
      RefreshTexts();
      return;
    case 1062:
      if (m_showCorrected) {
        // The entered time is what 1062 should show, and the offset is derived from it. In
        // corrected mode, a reported time of 10:00:00:00 and an entry of 01:00:00:00 give an
        // offset of nine hours. In original mode the entry stands for the reported time, so the
        // current time is subtracted from it instead.
        if (AskTime(u"Enter the corrected timecode.", u"OK", 0, &t)) m.SetOffset(m.GetReportedTime() - t);
      } else if (AskTime(u"Enter the original timecode.", u"OK", 0, &t)) {
        m.SetOffset(t - m.GetCurrentTime());
      }
      RefreshTexts();
      return;
    case 1201: m.SetRehearse(!m.IsRehearse()); return;
    case 1300: PostLocateRequest(m_machine, 0, SAMPLE64(FRAME(m.GetCurrentTime()) - 1)); return;
    case 1301: PostLocateRequest(m_machine, 0, SAMPLE64(FRAME(m.GetCurrentTime()) + 1) + int64_t(10)); return;
    case 1302:
      // The flag is switched before the message is queued, so it already holds the new form when
      // the rack rebuilds the plate.
      m.SetUseMiniFacePlate(!m.IsUseMiniFacePlate());
      SendToRack(kRebuild);
      return;
    case 1306: PostMachineRequest64(m_machine, 16, 0, 10000); return;
    default: break;
  }
  // The ids map to edit tracks 0 to 4. Without armed tracks the press is consumed with no effect
  // and does not reach the base class.
  if (id >= 1071 && id <= 1075) {
    if (m.AreTracksArmed()) m.SetEditPresetTrack(id - 1071, !m.IsEditPresetTrack(id - 1071));
    return;
  }
  // The ids 9001 to 9049 map to record tracks 0 to 48 in the same way, again only while tracks are
  // armed.
  if (id >= 9001 && id <= 9049) {
    if (m.AreTracksArmed()) m.SetRecordPresetTrack(id - 9001, !m.IsRecordPresetTrack(id - 9001));
    return;
  }
  CMFCGuixDialog::OnCommand(id);
}

void CMachineDialog::OnOK() {
  if (GetControl(kIdOk) != nullptr) CMFCGuixDialog::OnOK();
}

void CMachineDialog::OnCancel() {
  if (GetControl(kIdCancel) != nullptr) CMFCGuixDialog::OnCancel();
}

// --- The rack's handle. ---

FacePlateHandle::FacePlateHandle(CMachineDialog* plate) : m_plate(plate) {}

// The QPointer turns null when the window has already been destroyed elsewhere, for example by its
// parent, so the window is not deleted twice. Deleting a widget directly like this has to happen
// on the GUI thread.
FacePlateHandle::~FacePlateHandle() { delete m_plate.data(); }

// Sets the machine and its slot together but redraws nothing; the new texts appear with the next
// refresh.
void FacePlateHandle::SetMachine(const Ptr<VMachine>& machine, int slot) {
  if (!m_plate) return;
  m_plate->SetMachine(machine);
  m_plate->SetRackIndex(slot);
}

void FacePlateHandle::SetSlot(int slot) {
  if (m_plate) m_plate->SetRackIndex(slot);
}

void FacePlateHandle::SetCorrectedDisplay(bool on) {
  // The value is 1 or 0 for a wanted mode and -1 for none. A later request overwrites one still
  // waiting, so only the latest is applied.
  m_corrected.store(on ? 1 : 0);
  // On the GUI thread the change is applied at once, along with any waiting refresh. From another
  // thread it stays stored until ApplyPending is called there.
  if (QThread::currentThread() == QCoreApplication::instance()->thread()) ApplyPending();
}

void FacePlateHandle::Show() {
  if (m_plate) m_plate->show();
}

void FacePlateHandle::ApplyPending() {
  if (!m_plate) return;
  // Reading and clearing in one atomic step means that a request arriving meanwhile is either
  // taken now or left for the next call, never lost.
  const int corrected = m_corrected.exchange(-1);
  if (corrected >= 0) m_plate->SetCorrectedDisplay(corrected == 1);
  if (m_refresh.exchange(false)) m_plate->RefreshTexts();
}
