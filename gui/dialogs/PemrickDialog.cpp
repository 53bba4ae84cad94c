/*
 * Gives developers a panel of buttons that act on the comms card, the audio engine, the video
 * cache and the machines, many of which report in the log. The constructor ties each working
 * button to an action through Bind, a click goes through Run, and controls without a function are
 * switched off with a reason. A timer samples the engine's time for the rate read-out. Button
 * effects come at once and Cancel doesn't undo them; only the three kept fields wait for OK.
 */
#include "gui/dialogs/PemrickDialog.h"

#include <unistd.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QCloseEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTimer>
#include <QTimerEvent>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

#include "actions/Actions.h"
#include "base/Log.h"
#include "base/PerformanceTimer.h"
#include "base/VException.h"
#include "control/card/CommsCardDriver.h"
#include "control/card/MultiPortCommProcessor.h"
#include "control/machines/MachineControlApi.h"
#include "control/machines/NinePinMasterMachine.h"
#include "control/machines/RackController.h"
#include "engines/VAVEngine.h"
#include "engines/VAudioEngine.h"
#include "gui/dialogs/HalvanLocator.h"
#include "gui/draw/WindowTimers.h"
#include "media/audio/SampleFormats.h"
#include "media/store/DataSourceManager.h"
#include "runtime/TimeDomain.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/model/VCache.h"
#include "timeline/model/VTrack.h"
#include "timeline/model/VideoTrack.h"
#include "video/DecklinkVideoCache.h"
#include "video/DifVideoSource.h"

namespace {

// Each row gives left, top, width and height after the text: OK spans 399 to 449 of the width of
// 456. The id links a row to its Bind or Disable call, so a push button added here alone does
// nothing until the constructor binds it.
constexpr ControlTemplate kPemrickControls[] = {
    {ControlKind::DefPushButton, 1, "OK", 399, 7, 50, 14},
    {ControlKind::PushButton, 2, "Cancel", 399, 24, 50, 14},
    {ControlKind::PushButton, PemrickDialog::kTest1, "Test1", 7, 7, 50, 14},
    {ControlKind::PushButton, PemrickDialog::kFrequency, "Frequency", 7, 24, 50, 14},
    {ControlKind::Edit, PemrickDialog::kRateText, "", 62, 7, 120, 31},
    {ControlKind::PushButton, PemrickDialog::kSetLine, "Set", 7, 41, 50, 14},
    {ControlKind::Edit, PemrickDialog::kLineEdit, "", 62, 41, 30, 14},
    {ControlKind::PushButton, PemrickDialog::kNudgeLeft, "NudgeL", 7, 58, 40, 14},
    {ControlKind::PushButton, PemrickDialog::kNudgeRight, "NudgeR", 50, 58, 40, 14},
    {ControlKind::PushButton, PemrickDialog::kTrimUp, "up", 93, 58, 25, 14},
    {ControlKind::PushButton, PemrickDialog::kTrimDown, "down", 121, 58, 25, 14},
    {ControlKind::PushButton, PemrickDialog::kDeckLeft, "Deck L", 7, 75, 40, 14},
    {ControlKind::PushButton, PemrickDialog::kDeckRight, "Deck R", 50, 75, 40, 14},
    {ControlKind::PushButton, PemrickDialog::kResetDeck, "ResetDL", 93, 75, 40, 14},
    {ControlKind::PushButton, PemrickDialog::kCardDiag0, "CC Diag 0", 7, 92, 45, 14},
    {ControlKind::PushButton, PemrickDialog::kCardDiag1, "CC Diag 1", 55, 92, 45, 14},
    {ControlKind::PushButton, PemrickDialog::kHwTimer, "HW Timer", 103, 92, 45, 14},
    {ControlKind::PushButton, PemrickDialog::kHwTimerOff, "HWT off", 7, 109, 40, 14},
    {ControlKind::PushButton, PemrickDialog::kHwTimerDown, "HWT On-", 50, 109, 40, 14},
    {ControlKind::PushButton, PemrickDialog::kHwTimerUp, "HWT+", 93, 109, 40, 14},
    {ControlKind::PushButton, PemrickDialog::kTimecodeSense, "KD TC Sense", 7, 126, 55, 14},
    {ControlKind::PushButton, PemrickDialog::kNinePinSent, "9pin sent", 65, 126, 45, 14},
    {ControlKind::PushButton, PemrickDialog::kEmptyNinePin, "empty 9pin qs", 113, 126, 60, 14},
    {ControlKind::PushButton, PemrickDialog::kDebugOff, "Dbg Off", 7, 143, 40, 14},
    {ControlKind::PushButton, PemrickDialog::kDebugOn, "Dbg On", 50, 143, 40, 14},
    {ControlKind::PushButton, PemrickDialog::kSwitchOff, "KS D off", 93, 143, 40, 14},
    {ControlKind::PushButton, PemrickDialog::kSwitchOn, "KS D On", 136, 143, 40, 14},
    {ControlKind::CheckBox, PemrickDialog::kDiagnostic1, "Diagnostic1", 200, 7, 90, 10},
    {ControlKind::CheckBox, PemrickDialog::kCacheTest2, "Cache Test2 (read)", 200, 20, 90, 10},
    {ControlKind::CheckBox, PemrickDialog::kVmDiagnostic, "VM Diagnostic", 200, 33, 90, 10},
    {ControlKind::CheckBox, PemrickDialog::kDvoDiagnostic, "DVO Diagnostic", 200, 46, 90, 10},
    {ControlKind::CheckBox, PemrickDialog::kBarCode, "Burnt In BarCode", 200, 59, 90, 10},
    {ControlKind::CheckBox, PemrickDialog::kNoTcpClient, "disable tcp client", 200, 72, 120, 10},
    {ControlKind::CheckBox, PemrickDialog::kNoTcpSmallReads, "disable tcp client for small reads", 200, 85, 140, 10},
    {ControlKind::Edit, PemrickDialog::kDvFramesEdit, "", 200, 100, 30, 14},
    {ControlKind::PushButton, PemrickDialog::kDvFrames, "Dv Frs", 233, 100, 40, 14},
    {ControlKind::PushButton, PemrickDialog::kDeck10, "deck10", 276, 100, 40, 14},
    {ControlKind::PushButton, PemrickDialog::kDsm, "Dsm", 319, 100, 40, 14},
    {ControlKind::PushButton, PemrickDialog::kLocator, "locator", 200, 117, 40, 14},
    {ControlKind::PushButton, PemrickDialog::kLocatorPlus, "+", 243, 117, 20, 14},
    {ControlKind::PushButton, PemrickDialog::kLayering, "layering", 266, 117, 40, 14},
    {ControlKind::PushButton, PemrickDialog::kGroup, "Group", 200, 134, 40, 14},
    {ControlKind::PushButton, PemrickDialog::kUngroup, "Ungroup", 243, 134, 40, 14},
    {ControlKind::PushButton, PemrickDialog::kStereo, "Stereo", 286, 134, 40, 14},
    {ControlKind::PushButton, PemrickDialog::kLink, "Link", 329, 134, 40, 14},
    {ControlKind::PushButton, PemrickDialog::kUnlink, "Unlink", 372, 134, 40, 14},
    {ControlKind::PushButton, PemrickDialog::kPlay, "play", 200, 151, 40, 14},
    {ControlKind::PushButton, PemrickDialog::kEdit, "edit", 243, 151, 40, 14},
    {ControlKind::PushButton, PemrickDialog::kRecord, "rec", 286, 151, 40, 14},
    {ControlKind::PushButton, PemrickDialog::kStop, "rec", 329, 151, 40, 14},
    {ControlKind::PushButton, PemrickDialog::kLeft, "<-", 200, 168, 25, 14},
    {ControlKind::PushButton, PemrickDialog::kRight, "->", 228, 168, 25, 14},
    {ControlKind::PushButton, PemrickDialog::kUp, "^", 256, 168, 25, 14},
    {ControlKind::PushButton, PemrickDialog::kDown, "v", 284, 168, 25, 14},
    {ControlKind::CheckBox, PemrickDialog::kImportKeeps, "Import Doesnt delete existing project", 7, 190, 160, 10},
    {ControlKind::CheckBox, PemrickDialog::kOmfUnbuffered, "OMF unbuffered", 7, 203, 100, 10},
    {ControlKind::Edit, PemrickDialog::kEdit1, "", 7, 216, 60, 14},
    {ControlKind::Edit, PemrickDialog::kEdit2, "", 70, 216, 60, 14},
    {ControlKind::PushButton, PemrickDialog::kCrash, "crash", 399, 277, 50, 14},
};

const DialogTemplate kPemrickTemplate{"IDD_PEMRICK_DIALOG", "Pemrick", 456, 298, "Tahoma", 8, kPemrickControls};

// A dialog made through the registration gets no main window to post to, so its commands are only
// logged.
const DialogRegistration kPemrickRegistration(kPemrickTemplate, [] {
  auto dialog = std::make_unique<PemrickDialog>();
  dialog->SetCommandPoster([](int id) { LogMessage("Pemrick: command %d", id); });
  return std::unique_ptr<QDialog>(std::move(dialog));
});

// What OK keeps for the next opening.
struct PemrickKept {
  bool importKeeps = false;
  QString edit1, edit2;
};
// A function static: the values last until the program ends, and no settings are written.
PemrickKept& Kept() {
  static PemrickKept kept;
  return kept;
}

// Written by button clicks and read through HardwareTimerDivide; atomic, so a reader on another
// thread gets a whole value.
std::atomic<int> g_hwTimerDivide{1};
bool g_ninePinSentTrace = false;
constexpr int kMaxHwTimerDivide = 255;

constexpr char kNoSwitch[] = "Nothing in this program reads this switch";

// Asked for anew at each use, so a button acts on the engine then in force.
Ptr<VAVEngine> PemrickEngine() { return TheAudioEngine(); }

/// The project's Decklink video cache, when the video track has one.
DecklinkVideoCache* ProjectDecklinkCache() {
  // Null at each step that fails: no edit, no video track, a track of another class or another
  // kind of cache. The result is a bare pointer that doesn't hold the cache, so use it at once and
  // don't keep it.
  EditEngine* edit = EditEngine::Get();
  if (edit == nullptr || !edit->HasVideoTrack()) return nullptr;
  const Ptr<VTrack> track = edit->GetTrack(0);
  auto* video = dynamic_cast<VideoTrack*>(track.get());
  return video != nullptr ? dynamic_cast<DecklinkVideoCache*>(video->GetVideoCache().get()) : nullptr;
}

double ProjectFrameRate() {
  const FrameRate rate = CurrentTimeDomain().GetFrameRate();
  const int32_t numerator = rate.GetNumerator();
  const int32_t denominator = rate.GetDenominator();
  // 30000 over 1001 gives about 29.97; a zero denominator gives 0.0 in place of a division by
  // zero.
  return denominator != 0 ? double(numerator) / denominator : 0.0;
}

// The timed loops run 100 rounds, so dividing the total by 100 gives microseconds per round:
// 250000 in all is 2500 each, with any fraction dropped.
int64_t HundredthMicros(const PerformanceTimer& t) { return t.ElapsedMicroseconds() / 100; }

}  // namespace

PemrickDialog::PemrickDialog(QWidget* parent)
    : CCoolDialog(kPemrickTemplate, parent),
      m_timers(std::make_unique<WindowTimers>(this)),
      m_stopwatch(std::make_unique<PerformanceTimer>()) {
  m_removeCaption = false;
  m_dragByClientArea = false;
  static_cast<QLineEdit*>(Control(kRateText))->setReadOnly(true);

  Bind(kTest1, [this] { TimeMemory(); });
  // Starts a fresh measurement. OnRateTick ignores its ticks until m_rateStarted is set and counts
  // its waiting times from the stopwatch's restart.
  Bind(kFrequency, [this] {
    m_stopwatch->Restart();
    m_rateState = 0;
    m_rateStarted = true;
    Actions::GetInstance().DoActionWithInts(0, 10000, 0);
  });
  Bind(kSetLine, [this] {
    bool ok = false;
    const int line = static_cast<QLineEdit*>(Control(kLineEdit))->text().trimmed().toInt(&ok);
    // Empty or non-numeric text leaves ok false; 0 and 1125 both pass.
    if (!ok || line < 0 || line > 1125) {
      LogMessage("Pemrick: bad video line");
      return;
    }
    TheCommsCardDriver().SetCustomVsyncLine(line);
    RestartVsync(true);
  });
  Bind(kNudgeLeft, [this] { NudgePlay(0.9); });
  Bind(kNudgeRight, [this] { NudgePlay(1.1); });
  // Up divides and down multiplies by 1.005, so one of each cancels out: 1.0 goes up to about
  // 0.995025 and comes back to 1.0. The actions hold copies of this lambda, as the local one ends
  // with the constructor.
  const auto trim = [](bool up) {
    const Ptr<VAVEngine> engine = PemrickEngine();
    if (!engine) return;
    const double now = engine->GetPlayTrim();
    const double next = up ? now / 1.005 : now * 1.005;
    engine->SetPlayTrim(next);
    LogMessage("Set Play trim %f", next);
  };
  Bind(kTrimUp, [trim] { trim(true); });
  Bind(kTrimDown, [trim] { trim(false); });
  Bind(kDeckLeft, [this] { StepDecklink(false); });
  Bind(kDeckRight, [this] { StepDecklink(true); });
  Bind(kResetDeck, [] {
    if (DecklinkVideoCache* cache = ProjectDecklinkCache()) {
      cache->ResetSync();
    } else {
      LogMessage("Pemrick: no Decklink video cache");
    }
  });
  Bind(kCardDiag0, [this] { CardDiagnostic(); });
  Bind(kCardDiag1, [this] { CardDiagnostic(); });
  Bind(kHwTimer, [] {
    // The block is asked for only when the driver reports shared memory, and a null block ends the
    // test quietly.
    plat::CardSharedBlock* block = TheCommsCardDriver().IsMemoryShared() ? PciCommsCard().GetSharedBlock() : nullptr;
    if (block == nullptr) return;
    LogMessage("Before test it is %d. Setting it to 2", int(block->timerTest));
    block->timerTest = 2;
  });
  Bind(kHwTimerOff, [this] {
    RestartVsync(false);
    TheCommsCardDriver().CommsCardSetVsyncLine(40, 0);
  });
  const auto divide = [this](int step) {
    // The card divides by 1 or more; the steps stop at the ends.
    const int next = std::clamp(g_hwTimerDivide.load() + step, 1, kMaxHwTimerDivide);
    // 1 with a step of -1 stays 1 and 255 with +1 stays 255, yet the card is still set up again.
    // The load and the store are separate steps, which is enough while button clicks are the only
    // writer.
    g_hwTimerDivide.store(next);
    LogMessage("hwTimerDivide = %d", next);
    RestartVsync(true);
    TheCommsCardDriver().CommsCardSetVsyncLine(next, 1);
  };
  Bind(kHwTimerDown, [divide] { divide(-1); });
  Bind(kHwTimerUp, [divide] { divide(1); });
  Bind(kTimecodeSense, [] {
    const bool on = !g_permitDriverTimecodeSense.load();
    g_permitDriverTimecodeSense.store(on);
    LogMessage("globalPermitDriverTimecodeSense = %d", int(on));
  });
  Bind(kNinePinSent, [] {
    g_ninePinSentTrace = !g_ninePinSentTrace;
    int traced = 0;
    if (HalvanRackHandle rack = HalvanApiGetRackWindow()) {
      const Ptr<MachineControlGroup> group = rack->Rack();
      for (int slot = 0; slot < MachineControlGroup::kSlots; ++slot) {
        // An empty slot or a machine of another kind casts to null and is passed over.
        if (auto* deck = dynamic_cast<NinePinMasterMachine*>(group->GetMachine(slot).get())) {
          deck->SetSendTrace(g_ninePinSentTrace);
          ++traced;
        }
      }
    }
    LogMessage("9-pin sent commands logged: %d (%d machines)", int(g_ninePinSentTrace), traced);
  });
  Bind(kEmptyNinePin, [] { PciCommsCard().RequestDrain(); });
  // The empty action still matters, because Bind is what connects the click to Run.
  Bind(kDvFrames, [] {});  // the edit is read in Run
  Bind(kDsm, [this] {
    CheckSampleConversion();
    if (const Ptr<DataSourceManager> store = GetDataSourceManager()) store->DumpState();
  });
  Bind(kLocator, [this] { LocateDialog(false); });
  Bind(kLocatorPlus, [this] { LocateDialog(true); });
  Bind(kLayering, [] { Actions::GetInstance().DoAction(157); });
  Bind(kGroup, [] { Actions::GetInstance().DoAction(121); });
  Bind(kUngroup, [] { Actions::GetInstance().DoAction(122); });
  Bind(kStereo, [] { Actions::GetInstance().DoAction(201); });
  Bind(kLink, [] { Actions::GetInstance().DoAction(202); });
  Bind(kUnlink, [] { Actions::GetInstance().DoAction(203); });
  // m_post is looked up at the click, so SetCommandPoster may be called after construction, as the
  // registration does.
  const auto post = [this](int command) {
    if (m_post) {
      m_post(command);
    } else {
      LogMessage("Pemrick: no window for command %d", command);
    }
  };
  Bind(kPlay, [post] { post(32825); });
  Bind(kEdit, [post] { post(33927); });
  Bind(kRecord, [post] { post(32822); });
  Bind(kStop, [post] { post(32823); });
  // The developer's crash: a non-fatal error report, the program goes on.
  Bind(kCrash, [] {
    ReportNonFatalException(NonFatalException(__LINE__, "PemrickDialog", u"ERROR", u"Crash button pressed"));
  });

  // Controls with nothing behind them are greyed out, and the reason goes in the tooltip, where
  // DisabledReason finds it.
  Disable(kDebugOff, "The debug log has no output switch in this program");
  Disable(kDebugOn, "The debug log has no output switch in this program");
  for (const int id : {kSwitchOff, kSwitchOn, kDiagnostic1, kCacheTest2, kVmDiagnostic, kDvoDiagnostic, kBarCode})
    Disable(id, kNoSwitch);
  Disable(kNoTcpClient, "There is no network file client in this program");
  Disable(kNoTcpSmallReads, "There is no network file client in this program");
  Disable(kDeck10, "The Decklink output's bit depth follows the video format here; it has no switch");
  for (const int id : {kLeft, kRight, kUp, kDown}) Disable(id, "The video overlay has no offset to move");
}

// Stopped first, so that no tick reaches a window half destroyed.
PemrickDialog::~PemrickDialog() { m_timers->KillAll(); }

// Links a click to Run rather than to the action itself, so the checks in Run come first. An id
// without a button is skipped. Bind an id once only: a second call replaces the action but adds a
// second connection, and a click would then run it twice.
void PemrickDialog::Bind(int id, std::function<void()> act) {
  auto* button = qobject_cast<QAbstractButton*>(Control(id));
  if (button == nullptr) return;
  connect(button, &QAbstractButton::clicked, this, [this, id] { Run(id); });
  m_actions[id] = std::move(act);
}

void PemrickDialog::Disable(int id, const char* why) {
  QWidget* control = Control(id);
  if (control == nullptr) return;
  control->setEnabled(false);
  control->setToolTip(QString::fromLatin1(why));
}

// Empty for an unknown id and for an enabled control, even one that has a tooltip.
QString PemrickDialog::DisabledReason(int id) const {
  const QWidget* control = Control(id);
  return control != nullptr && !control->isEnabled() ? control->toolTip() : QString();
}

void PemrickDialog::ShowText(const QString& text) { static_cast<QLineEdit*>(Control(kRateText))->setText(text); }

int PemrickDialog::HardwareTimerDivide() { return g_hwTimerDivide.load(); }

bool PemrickDialog::OnInitDialog() {
  CCoolDialog::OnInitDialog();
  // The three kept fields come back from the last OK; the line field starts at 10 each time and
  // the frame count shows the value in force.
  const PemrickKept& kept = Kept();
  static_cast<QCheckBox*>(Control(kImportKeeps))->setChecked(kept.importKeeps);
  static_cast<QLineEdit*>(Control(kEdit1))->setText(kept.edit1);
  static_cast<QLineEdit*>(Control(kEdit2))->setText(kept.edit2);
  static_cast<QLineEdit*>(Control(kLineEdit))->setText(QStringLiteral("10"));
  static_cast<QLineEdit*>(Control(kDvFramesEdit))->setText(QString::number(globalDVReadFramesAtOncePlaying.load()));
  const Ptr<VAVEngine> engine = PemrickEngine();
  if (!engine || !engine->SupportsPlayTrim()) {
    for (const int id : {kNudgeLeft, kNudgeRight, kTrimUp, kTrimDown})
      Disable(id, "The audio engine in use applies no play trim");
  }
  // Ticks from the opening on; until Frequency is clicked they do nothing.
  m_timers->SetTimer(kRateTimer, kRateMs);
  return true;
}

void PemrickDialog::OnOK() {
  // Stored before the base class ends the dialog; leaving by Cancel keeps the earlier values.
  PemrickKept& kept = Kept();
  kept.importKeeps = static_cast<QCheckBox*>(Control(kImportKeeps))->isChecked();
  kept.edit1 = static_cast<QLineEdit*>(Control(kEdit1))->text();
  kept.edit2 = static_cast<QLineEdit*>(Control(kEdit2))->text();
  CCoolDialog::OnOK();
}

void PemrickDialog::Run(int id) {
  const QWidget* control = Control(id);
  // A second gate besides Qt's own: a direct call with a disabled id does nothing either.
  if (control == nullptr || !control->isEnabled()) return;
  if (id == kDvFrames) {
    bool ok = false;
    const int frames = static_cast<QLineEdit*>(Control(kDvFramesEdit))->text().trimmed().toInt(&ok);
    // Zero, negative or unreadable input keeps the old count; the log line after it shows the
    // count in force either way.
    if (ok && frames > 0) {
      globalDVReadFramesAtOncePlaying.store(frames);
    } else {
      LogMessage("Bad frames at once");
    }
    LogMessage("globalDVReadFramesAtOncePlaying = %d", int(globalDVReadFramesAtOncePlaying.load()));
    return;
  }
  const auto found = m_actions.find(id);
  if (found != m_actions.end() && found->second) found->second();
}

void PemrickDialog::RestartVsync(bool fieldFlag) {
  TheCommsCardDriver().CommsCardStartVsyncEvents(true, fieldFlag ? 1 : 0, false, ProjectFrameRate());
}

// Sets the trim outright for 40 ms and then 1.0, so a trim made with up or down doesn't outlast a
// nudge.
void PemrickDialog::NudgePlay(double trim) {
  const Ptr<VAVEngine> engine = PemrickEngine();
  if (!engine) return;
  engine->SetPlayTrim(trim);
  // Back to 1.0 after 40 ms, on this window's thread, without holding it up meanwhile.
  QPointer<PemrickDialog> self(this);
  // The captured Ptr brings the trim back on the engine that was nudged, even if another is in
  // force by then.
  QTimer::singleShot(40, this, [self, engine] {
    if (self) engine->SetPlayTrim(1.0);
  });
}

void PemrickDialog::StepDecklink(bool right) {
  DecklinkVideoCache* cache = ProjectDecklinkCache();
  if (cache == nullptr) {
    LogMessage("Pemrick: no Decklink video cache");
    return;
  }
  for (int i = 0; i < 3; ++i) right ? cache->NudgeUp() : cache->NudgeDown();
}

void PemrickDialog::CardDiagnostic() {
  CommsCardDriver& card = TheCommsCardDriver();
  if (!card.IsPresent()) return;
  LogMessage("qqqq = %d", 0);
  card.CommsCardSetDriverDebug(true, 0);
}

void PemrickDialog::LocateDialog(bool relative) {
  SAMPLE64 time;
  bool ok = false;
  if (m_askTime) {
    ok = m_askTime(relative, &time);
  } else {
    HalvanLocator locator(window());
    const TimeDomain& domain = CurrentTimeDomain();
    locator.SetFrameRate(domain.GetFrameRate().GetRoundedRate(), domain.IsDropFrame());
    locator.SetCaption(u"Enter the timecode to locate to.");
    locator.SetOkText(u"GOTO");
    locator.SetMode(relative ? 1 : 0);
    ok = locator.RunDynamicDialog(window()) == 1;
    time = locator.GetSelectedTime();
  }
  if (!ok || time.IsUndefined()) return;
  // A relative time is added to the kept one: 10 s and then 5 s give 15 s. With nothing kept yet
  // it stands as it is, and an absolute time replaces the old. The result is shown, not sent to
  // the engine.
  m_keptTime = relative && m_keptTime.IsDefined() ? m_keptTime + time : time;
  ShowText(QString::fromUtf16(m_keptTime.ToString()));
}

// Compares the engine's clock with the wall clock in two readings: the first good one after 1 s,
// the second after 6 s, both counted from the last stopwatch restart. m_rateState says which is
// due, and a refused reading leaves it alone, so the next tick tries again. After a result the
// measurement begins anew and renews the field.
void PemrickDialog::OnRateTick(int64_t nowMs) {
  if (!m_rateStarted) return;
  const Ptr<VAVEngine> engine = PemrickEngine();
  if (!engine) return;
  // A reading that took over 1 ms is refused, because its time can no longer be paired with nowMs.
  // The time is written even then, so use it only on true.
  const auto reading = [&engine](SAMPLE64* time) {
    PerformanceTimer took;
    *time = engine->GetCurrentTimeValue();
    return took.ElapsedMicroseconds() <= 1000;
  };
  if (m_rateState == 0 && nowMs > 1000) {
    SAMPLE64 time;
    if (reading(&time)) {
      m_firstMachineTime = time;
      m_firstWallMs = nowMs;
      LogMessage("Good  reading : %d %f: %lld", m_rateState, time.GetSamples(), static_cast<long long>(nowMs));
      m_rateState = 1;
    } else {
      LogMessage("False reading");
    }
  } else if (m_rateState == 1 && nowMs > 6000) {
    SAMPLE64 time;
    if (!reading(&time)) {
      LogMessage("2:False reading");
      return;
    }
    const int32_t numerator = g_pTimeDomain->GetSampleRateNumerator();
    // Kept at 1 or more so the division is defined; a rate of 0 then gives 0.0 seconds below.
    const int32_t denominator = std::max(1, g_pTimeDomain->GetSampleRateDenominator());
    const double rate = double(numerator) / denominator;
    const double machineSeconds = rate > 0 ? (time.GetSamples() - m_firstMachineTime.GetSamples()) / rate : 0.0;
    const int64_t wallMs = std::max<int64_t>(1, nowMs - m_firstWallMs);
    // Machine seconds per wall second: 5.005 s against 5000 ms gives 1.001000.
    ShowText(QString::asprintf("%f", machineSeconds / double(wallMs) * 1000.0));
    m_rateState = 0;
    m_stopwatch->Restart();
  }
}

void PemrickDialog::TimeMemory() {
  // The key has one byte for every second byte of the frame, so 2 * i ends at 829438, inside the
  // 829440.
  constexpr std::size_t kFrame = 829440, kKey = 414720;
  constexpr int kRounds = 100;
  std::vector<uint8_t> a(kFrame, 1), b(kFrame, 0), key(kKey, 0x80);
  PerformanceTimer t;
  const auto timed = [&t](auto&& work) {
    t.Restart();
    for (int i = 0; i < kRounds; ++i) work();
    return static_cast<long long>(HundredthMicros(t));
  };
  // swab reads a and writes b, while SwapSampleBytes works in place. The second timing thus
  // includes a copy to bring in fresh data; the memcpy figure logged below tells how much of it
  // that is.
  const long long runtimeSwap = timed([&] { swab(a.data(), b.data(), ssize_t(kFrame)); });
  const long long ownSwap = timed([&] {
    std::memcpy(b.data(), a.data(), kFrame);
    SwapSampleBytes(2, int64_t(kFrame), b.data());
  });
  LogMessage("Times are %lld and  %lld", runtimeSwap, ownSwap);
  LogMessage("Memcpy Times are %lld", timed([&] { std::memcpy(b.data(), a.data(), kFrame); }));
  LogMessage("Memset Times are %lld", timed([&] { std::memset(b.data(), 5, kFrame); }));
  const long long blend = timed([&] {
    for (std::size_t i = 0; i < kKey; ++i) {
      const unsigned k = key[i];
      // b is both input and output, so rounds build on each other. With a = 1, b = 5 and k = 128
      // the sum is 128 + 635 = 763, and 763 / 255 gives 2; the weights add up to 255, so the
      // result fits a byte.
      b[2 * i] = uint8_t((a[2 * i] * k + b[2 * i] * (255 - k)) / 255);
    }
  });
  LogMessage("Alpha Blend Times are %lld ", blend);
}

void PemrickDialog::CheckSampleConversion() {
  constexpr int kSamples = 3333;
  std::vector<uint8_t> bytes(size_t(kSamples) * 3);
  // 37 is odd, so the byte runs through all 256 values before it repeats, starting 11, 48, 85.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 37 + 11);
  std::vector<float> scaled(kSamples), unscaled(kSamples);
  PerformanceTimer t;
  Convert24BitToFloat(bytes.data(), scaled.data(), kSamples);
  const long long first = static_cast<long long>(t.ElapsedMicroseconds());
  t.Restart();
  Convert24BitToFloatUnscaled(bytes.data(), unscaled.data(), kSamples);
  const long long second = static_cast<long long>(t.ElapsedMicroseconds());
  LogMessage("Times are %lld %lld", first, second);
  for (int i = 0; i < kSamples; ++i) {
    // 8388608 is 2 to the 23rd, so 4194304 becomes 0.5. A 24-bit sample and this scaling are both
    // exact in a float, which is why the results can be compared without a tolerance.
    const float other = unscaled[size_t(i)] * (1.0f / 8388608.0f);
    if (scaled[size_t(i)] != other) LogMessage("Mismatch at %d: %f %f", i, scaled[size_t(i)], other);
  }
}

void PemrickDialog::timerEvent(QTimerEvent* event) {
  // Ticks of other timers are passed on to the base class.
  if (m_timers->IdOf(event) == kRateTimer) {
    OnRateTick(m_stopwatch->ElapsedMilliseconds());
    return;
  }
  CCoolDialog::timerEvent(event);
}

void PemrickDialog::closeEvent(QCloseEvent* event) {
  // Stopped here too, since a closed window may live on until it is deleted.
  m_timers->KillAll();
  CCoolDialog::closeEvent(event);
}
