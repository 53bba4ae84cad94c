/*
 * Edits the list of ADR cues and starts take and review passes over the selected one. m_rows
 * mirrors the visible list row by row: Refresh loads it from the edit engine's tree, SortByColumn
 * reorders it, and ShowRows draws it and restores the selection. Edits go to the edit engine or
 * the cue and end in a Refresh. Take and Review share PrepareRoll, then set the video flags and
 * hand the start time to the host. A timer follows the settings, switches cues in "track" mode and
 * repeats a pass when Loop is ticked.
 */
#include "gui/dialogs/CADREditDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimerEvent>
#include <QTreeWidget>
#include <QUrl>

#include <algorithm>
#include <cmath>

#include "actions/Action.h"
#include "actions/ActionArguments.h"
#include "actions/ActionPrototypes.h"
#include "actions/Actions.h"
#include "base/AutoLockCS.h"
#include "base/Log.h"
#include "base/VException.h"
#include "engines/VAVEngine.h"
#include "gui/dialogs/ProjectDialogSupport.h"
#include "platform/NativePath.h"
#include "runtime/ConfigSections.h"
#include "runtime/TimeDomain.h"
#include "runtime/Timecode.h"
#include "runtime/VUI.h"
#include "timeline/edit/EditEngine.h"
#include "video/VideoOutputControl.h"
#pragma push_macro("slots")
#undef slots
#include "mixer/Mixer.h"
#pragma pop_macro("slots")

namespace {

using AdrIds = CADREditDlg;

// Countdown is hidden and occupies the same place as Loop. Its tick is still read when a take
// begins or the track mode switches cues.
constexpr ControlTemplate kAdrListControls[] = {
    {ControlKind::ListCtrl, AdrIds::kListId, "", 7, 7, 400, 249},
    {ControlKind::PushButton, AdrIds::kTakeId, "Take", 414, 7, 36, 14},
    {ControlKind::PushButton, AdrIds::kStopId, "Stop", 453, 7, 36, 14},
    {ControlKind::PushButton, AdrIds::kReviewId, "Review", 414, 24, 36, 14},
    {ControlKind::PushButton, AdrIds::kMarkInId, "MarkIn", 414, 41, 36, 14},
    {ControlKind::PushButton, AdrIds::kMarkOutId, "MarkOut", 453, 41, 36, 14},
    {ControlKind::PushButton, AdrIds::kSetStartId, "Set Start Time", 414, 58, 75, 14},
    {ControlKind::PushButton, AdrIds::kSetEndId, "Set End Time", 414, 75, 75, 14},
    {ControlKind::PushButton, AdrIds::kAddId, "Add", 414, 92, 36, 14},
    {ControlKind::PushButton, AdrIds::kEditTextId, "Edit Text", 453, 92, 36, 14},
    {ControlKind::PushButton, AdrIds::kJumpToId, "Jump To", 414, 109, 36, 14},
    {ControlKind::PushButton, AdrIds::kDeleteId, "Delete", 453, 109, 36, 14},
    {ControlKind::PushButton, AdrIds::kDeleteAllId, "Delete All", 414, 126, 36, 14},
    {ControlKind::PushButton, AdrIds::kImportId, "Import", 453, 126, 36, 14},
    {ControlKind::Label, -1, "Preroll\n(secs)", 414, 145, 36, 18},
    {ControlKind::Edit, AdrIds::kPrerollId, "", 453, 147, 36, 13},
    {ControlKind::Label, -1, "Pre-Rec\n(frames)", 414, 164, 36, 18},
    {ControlKind::Edit, AdrIds::kPrerecId, "", 453, 166, 36, 13},
    {ControlKind::Label, -1, "Postroll", 414, 185, 36, 10},
    {ControlKind::Edit, AdrIds::kPostrollId, "", 453, 183, 36, 13},
    {ControlKind::CheckBox, AdrIds::kEnableBeepsId, "Enable Beeps", 414, 200, 75, 10},
    {ControlKind::CheckBox, AdrIds::kShowStreamerId, "Show Streamer", 414, 211, 75, 10},
    {ControlKind::CheckBox, AdrIds::kCountdownId, "Countdown", 414, 222, 75, 10, kControlHidden},
    {ControlKind::CheckBox, AdrIds::kLoopId, "Loop", 414, 222, 75, 10},
    {ControlKind::Label, -1, "Single/Multiple cues", 414, 233, 75, 8},
    {ControlKind::ListBox, AdrIds::kCueModeId, "", 414, 242, 75, 14},
    {ControlKind::DefPushButton, 1, "Hide", 453, 24, 36, 14},
};

// The position in this table is the value kept in multipleCues; OnTimer tests for 2, "track".
constexpr const char* kCueModes[] = {"single", "multiple", "track"};

// The header sort's state, one for the process.
bool s_sortAscending = true;
// No column has index -1, so the first header click sorts upwards whichever column it hits.
int s_sortColumn = -1;

QString CueTimeText(const SAMPLE64& t) {
  // A cue may lack a start or an end, for instance after ClearIn or ClearOut; dashes stand for the
  // missing time.
  if (t.IsUndefined()) return QStringLiteral("-----------");
  char16_t text[64] = {};
  FormatTimeString(t, text, *g_pTimeDomain, true);
  return QString::fromUtf16(text);
}

SAMPLE64 AdrEngineTime() {
  const Ptr<VAVEngine> engine = TheAudioEngine();
  // Without an engine the time reads as zero, so marking still works and gives the start of the
  // project.
  return engine ? engine->GetCurrentTimeValue() : SAMPLE64(int64_t(0));
}

/// Seconds as a time length at the project's sample rate.
SAMPLE64 SecondsLength(double seconds) {
  // The rate is a fraction, divided as a double so that its decimals survive; a denominator below
  // 1 counts as 1. At 48000/1, 2 seconds become 96000 samples.
  const double rate = double(g_pTimeDomain->GetSampleRateNumerator()) /
                      std::max(1, g_pTimeDomain->GetSampleRateDenominator());
  return SAMPLE64(int64_t(std::llround(seconds * rate)));
}

int32_t MillisecondsAsSamples(int ms) {
  const double rate = double(g_pTimeDomain->GetSampleRateNumerator()) /
                      std::max(1, g_pTimeDomain->GetSampleRateDenominator());
  // At 48000 samples per second, 125 ms become 6000 samples.
  return int32_t(std::llround(ms * rate / 1000.0));
}

/// The streamer, countdown and cue flags of the video output.
void SetVideoFlags(bool streamer, bool countdown) {
  const Ptr<VAVEngine> engine = TheAudioEngine();
  VideoOutputControl* video = engine ? engine->GetVideoOutputControl() : nullptr;
  if (video == nullptr) return;
  video->SetStreamerOn(streamer);
  video->SetCountdownOn(countdown);
  // The cue flag is lowered on each call, whatever the two arguments are.
  video->SetCueActive(false);
}

int CompareCues(const Ptr<ADRNode>& a, const Ptr<ADRNode>& b, int column) {
  switch (column) {
    case 0:
    case 1: {
      const int64_t x = column == 0 ? a->GetStart().GetPtu() : a->GetEnd().GetPtu();
      const int64_t y = column == 0 ? b->GetStart().GetPtu() : b->GetEnd().GetPtu();
      // Compared and not subtracted, since a 64-bit difference might not fit the int result.
      return x < y ? -1 : x > y ? 1 : 0;
    }
    case 2: {
      // Compares code units, so case matters and capital Latin letters come before small ones.
      const std::u16string_view x(a->GetText()), y(b->GetText());
      return x < y ? -1 : x > y ? 1 : 0;
    }
    default:
      LogMessage("ILLegal column sort in ADR list");
      // Calling the cues equal makes the stable sort leave the list as it was.
      return 0;
  }
}

}  // namespace

const DialogTemplate kAdrListTemplate{"IDD_ADR_LIST2", "ADR", 496, 263, "MS Sans Serif", 8, kAdrListControls};

namespace {
const DialogRegistration kAdrListRegistration(kAdrListTemplate, [] {
  return std::unique_ptr<QDialog>(new CADREditDlg(EditEngine::Get(), g_adrSetupSettings, nullptr));
});
}  // namespace

// `edit` and `host` are borrowed and may be null, which the methods check before use. `settings`
// is kept by address and written to while the dialog lives, so it must outlive the dialog.
CADREditDlg::CADREditDlg(EditEngine* edit, AdrSetupSettings& settings, AdrEditorHost* host, QWidget* parent)
    : CCoolDialog(kAdrListTemplate, parent, ProjectDialogControls({kCueModeId}, {})),
      m_edit(edit),
      m_settings(&settings),
      m_host(host) {
  m_keepPosition = true;
  m_keepSize = true;
  m_sizeKey = QStringLiteral("ADR");
  setAcceptDrops(true);
  setMouseTracking(true);
  QTreeWidget* list = List();
  list->setColumnCount(3);
  list->setHeaderLabels({QStringLiteral("Start"), QStringLiteral("End"), QStringLiteral("Dialogue")});
  list->setColumnWidth(0, 70);
  list->setColumnWidth(1, 70);
  list->setColumnWidth(2, 400);
  list->setSelectionBehavior(QAbstractItemView::SelectRows);
  list->header()->setSectionsMovable(true);
  list->header()->setSectionsClickable(true);
  connect(list->header(), &QHeaderView::sectionClicked, this, [this](int c) { SortByColumn(c); });
  // A double-click runs the same action as the Take button.
  connect(list, &QTreeWidget::itemDoubleClicked, this, [] { Actions::GetInstance().DoAction(182); });
  auto* modes = static_cast<QComboBox*>(Control(kCueModeId));
  for (const char* m : kCueModes) modes->addItem(QString::fromLatin1(m));
  connect(modes, &QComboBox::activated, this, [this](int index) {
    m_settings->multipleCues = index;
    LogMessage("CADREditDlg::OnCbnSelchangeSingleMultiple: m_multipleCues = %d", index);
  });
  // `clicked` is emitted for the user's own clicks and not for setChecked, so OnTimer can update
  // the box without writing the setting back.
  connect(static_cast<QCheckBox*>(Control(kEnableBeepsId)), &QCheckBox::clicked, this,
          [this](bool on) { m_settings->enableCrossBeep = on; });
  connect(static_cast<QCheckBox*>(Control(kShowStreamerId)), &QCheckBox::clicked, this,
          [this](bool on) { m_settings->enableStreamer = on; });
  // `id` must name a push button, as the cast is not checked.
  const auto bind = [this](int id, std::function<void()> act) {
    connect(static_cast<QPushButton*>(Control(id)), &QAbstractButton::clicked, this, std::move(act));
  };
  bind(kTakeId, [] { Actions::GetInstance().DoAction(182); });
  bind(kStopId, [this] { Stop(); });
  bind(kReviewId, [] { Actions::GetInstance().DoAction(207); });
  bind(kMarkInId, [] { Actions::GetInstance().DoAction(183); });
  bind(kMarkOutId, [] { Actions::GetInstance().DoAction(184); });
  bind(kSetStartId, [this] { SetStartTime(); });
  bind(kSetEndId, [this] { SetEndTime(); });
  bind(kAddId, [this] {
    Actions::GetInstance().DoAction(137);
    Refresh(true);
  });
  bind(kEditTextId, [] { Actions::GetInstance().DoAction(185); });
  bind(kJumpToId, [this] { JumpTo(); });
  bind(kDeleteId, [this] { DeleteCue(); });
  bind(kDeleteAllId, [this] {
    Actions::GetInstance().DoAction(178);
    Refresh(false);
  });
  bind(kImportId, [this] { Import(); });
  bind(1, [this] { OnOK(); });
}

CADREditDlg::~CADREditDlg() = default;

QTreeWidget* CADREditDlg::List() const { return static_cast<QTreeWidget*>(Control(kListId)); }

bool CADREditDlg::OnInitDialog() {
  CCoolDialog::OnInitDialog();
  // Taken before the stored size is restored, since the limits and the resize drag are worked out
  // from the design height. Until it is set, resizeEvent and the bottom-edge drag do nothing of
  // their own.
  m_initialSize = size();
  // Height only, from the first height up to twice that.
  setMinimumSize(m_initialSize);
  // Set ahead of RestoreWindowSize, so that a stored size outside these limits is held to them by
  // Qt.
  setMaximumSize(m_initialSize.width(), m_initialSize.height() * 2);
  RestoreWindowSize();
  static_cast<QLineEdit*>(Control(kPrerollId))->setText(QString::number(int(m_settings->prerollSeconds)));
  static_cast<QLineEdit*>(Control(kPostrollId))->setText(QString::number(int(m_settings->postrollSeconds)));
  static_cast<QLineEdit*>(Control(kPrerecId))->setText(QString::number(m_settings->prerecFrames));
  // A stored mode outside the table is brought to the nearest valid entry; 5 shows as "track".
  static_cast<QComboBox*>(Control(kCueModeId))->setCurrentIndex(std::clamp(m_settings->multipleCues, 0, 2));
  static_cast<QCheckBox*>(Control(kShowStreamerId))->setChecked(m_settings->enableStreamer);
  static_cast<QCheckBox*>(Control(kEnableBeepsId))->setChecked(m_settings->enableCrossBeep);
  Refresh(false);
  m_timer = startTimer(kTimerMs);
  return true;
}

void CADREditDlg::resizeEvent(QResizeEvent* event) {
  CCoolDialog::resizeEvent(event);
  if (!m_initialSize.isValid()) return;
  QTreeWidget* list = List();
  // The list takes the height down to a margin of 7 dialog units and never goes below 40 pixels;
  // its width is left alone.
  list->resize(list->width(), std::max(40, height() - list->y() - BaseUnits().YToPixels(7)));
}

void CADREditDlg::mousePressEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  if (event->button() == Qt::LeftButton && p.y() >= height() - kResizeEdge && m_initialSize.isValid()) {
    // The bottom edge resizes; the window is dragged by the rest of its face.
    m_resizing = true;
    m_resizeStartY = int(event->globalPosition().y());
    m_resizeStartHeight = height();
    // Returns without the base handler, which would otherwise start dragging the window.
    return;
  }
  CCoolDialog::mousePressEvent(event);
}

void CADREditDlg::mouseMoveEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  setCursor(m_resizing || p.y() >= height() - kResizeEdge ? Qt::SizeVerCursor : Qt::ArrowCursor);
  if (m_resizing) {
    // The height at the press plus the distance the pointer has moved since. Pressed at 900 with a
    // height of 400 and now at 950, it asks for 450, which is then held between one and two
    // initial heights.
    const int wanted = m_resizeStartHeight + int(event->globalPosition().y()) - m_resizeStartY;
    resize(m_initialSize.width(), std::clamp(wanted, m_initialSize.height(), m_initialSize.height() * 2));
    return;
  }
  CCoolDialog::mouseMoveEvent(event);
}

void CADREditDlg::mouseReleaseEvent(QMouseEvent* event) {
  if (m_resizing) {
    m_resizing = false;
    return;
  }
  CCoolDialog::mouseReleaseEvent(event);
}

std::vector<Ptr<ADRNode>> CADREditDlg::RowCues() const { return m_rows; }

int CADREditDlg::SelectedRow() const {
  const QTreeWidget* list = List();
  // With several rows selected, the topmost one counts.
  for (int i = 0; i < list->topLevelItemCount(); ++i)
    if (list->topLevelItem(i)->isSelected()) return i;
  return -1;
}

Ptr<ADRNode> CADREditDlg::SelectedCue() const {
  const int row = SelectedRow();
  // A row number is valid for m_rows just because ShowRows adds items in that order; code that
  // changes one must redraw the other.
  return row >= 0 && row < int(m_rows.size()) ? m_rows[size_t(row)] : Ptr<ADRNode>();
}

void CADREditDlg::SelectRow(int row) {
  QTreeWidget* list = List();
  list->clearSelection();
  // A row outside the list leaves nothing selected.
  if (row < 0 || row >= list->topLevelItemCount()) return;
  list->topLevelItem(row)->setSelected(true);
  list->setCurrentItem(list->topLevelItem(row));
  list->scrollToItem(list->topLevelItem(row));
}

void CADREditDlg::ShowRows(const Ptr<ADRNode>& select) {
  QTreeWidget* list = List();
  list->clear();
  for (const Ptr<ADRNode>& cue : m_rows) {
    auto* item = new QTreeWidgetItem(list);
    item->setText(0, CueTimeText(cue->GetStart()));
    item->setText(1, CueTimeText(cue->GetEnd()));
    item->setText(2, QString::fromUtf16(cue->GetText()));
  }
  // A single cue is selected whatever was asked for, so the buttons have something to act on.
  if (m_rows.size() == 1) {
    SelectRow(0);
    return;
  }
  // Cues are matched by object and not by content, so one whose times or text changed is still
  // found.
  const auto at = std::find_if(m_rows.begin(), m_rows.end(), [&](const Ptr<ADRNode>& c) { return c.get() == select.get(); });
  if (select && at != m_rows.end()) SelectRow(int(at - m_rows.begin()));
}

void CADREditDlg::Refresh(bool selectNew) {
  std::vector<Ptr<ADRNode>> cues;
  if (m_edit != nullptr) {
    if (const Ptr<SortedTree<Ptr<ADRNode>>> tree = m_edit->GetADRTree()) {
      // Held while the tree is walked. The cues are collected as counted pointers, so the list can
      // be drawn after the lock is released.
      AutoLockCS lock(m_edit->GetLock());
      SortedTree<Ptr<ADRNode>>::Position at;
      for (Ptr<ADRNode> c = tree->GetFirst(at); at; c = tree->GetNext(at)) cues.push_back(c);
    }
  }
  Ptr<ADRNode> keep;
  if (selectNew) {
    for (const Ptr<ADRNode>& c : cues) {
      // The new cue is the first in tree order that m_rows does not hold yet, so this has to run
      // while m_rows still has the old rows.
      if (std::none_of(m_rows.begin(), m_rows.end(), [&](const Ptr<ADRNode>& r) { return r.get() == c.get(); })) {
        keep = c;
        break;
      }
    }
  } else {
    // Read before m_rows is replaced, because the selected row number refers to the old order.
    keep = SelectedCue();
  }
  // The rows are back in tree order from here; a header sort does not outlast a refresh.
  m_rows = std::move(cues);
  ShowRows(keep);
}

void CADREditDlg::SortByColumn(int column) {
  // A new column starts upwards, and a further click on the same one turns the direction round.
  s_sortAscending = column != s_sortColumn ? true : !s_sortAscending;
  s_sortColumn = column;
  const Ptr<ADRNode> keep = SelectedCue();
  const bool ascending = s_sortAscending;
  // Sorts the displayed rows and leaves the edit engine's tree alone. Equal cues keep their
  // present order in both directions, because neither comparison holds for a result of 0.
  std::stable_sort(m_rows.begin(), m_rows.end(), [column, ascending](const Ptr<ADRNode>& a, const Ptr<ADRNode>& b) {
    const int c = CompareCues(a, b, column);
    return ascending ? c < 0 : c > 0;
  });
  ShowRows(keep);
}

// Text that is not a whole number reads as 0.
int CADREditDlg::ValueOf(int id) const { return static_cast<QLineEdit*>(Control(id))->text().trimmed().toInt(); }

void CADREditDlg::StoreValues() {
  // Negative entries are stored as 0, so a pass cannot start after its cue because of the preroll.
  m_settings->prerollSeconds = float(std::max(0, ValueOf(kPrerollId)));
  m_settings->postrollSeconds = float(std::max(0, ValueOf(kPostrollId)));
  m_settings->prerecFrames = std::max(0, ValueOf(kPrerecId));
  m_settings->multipleCues = static_cast<QComboBox*>(Control(kCueModeId))->currentIndex();
}

// Checks that a pass can start and works out where it begins: a cue at 10 seconds with a preroll
// of 3 starts rolling at 7. Without a selection it takes the first row; an empty list fails
// silently, and a cue with no start fails with a message.
bool CADREditDlg::PrepareRoll(SAMPLE64* preroll) {
  if (m_rows.empty()) return false;
  if (SelectedRow() < 0) SelectRow(0);
  const Ptr<ADRNode> cue = SelectedCue();
  if (!cue) return false;
  if (cue->GetStart().IsUndefined()) {
    UserMessage(u"Adr Event doesnt have a valid start time");
    return false;
  }
  // Reads the fields first, so a preroll just typed applies to this pass.
  StoreValues();
  *preroll = cue->GetStart() - SecondsLength(m_settings->prerollSeconds);
  return true;
}

void CADREditDlg::Take() {
  SAMPLE64 preroll;
  if (!PrepareRoll(&preroll)) return;
  Mixer* mixer = m_edit != nullptr ? dynamic_cast<Mixer*>(m_edit->GetMixer().get()) : nullptr;
  // Checked before the host is told anything, so a failed take leaves the current cue and the
  // video flags as they were.
  if (mixer == nullptr) {
    ReportNonFatalException(NonFatalException(__LINE__, "ADREditDlg", u"ERROR", u"No mixer"));
    return;
  }
  // Generator 0 gets the cross settings and generator 1 the zero settings. Both are set up before
  // StartTake, with their durations turned from milliseconds into samples.
  Mixer::SetToneGenerator(MillisecondsAsSamples(m_settings->crossDurationMs), *mixer, 0,
                          float(m_settings->crossFrequency), m_settings->crossGainDb, m_settings->enableCrossBeep);
  Mixer::SetToneGenerator(MillisecondsAsSamples(m_settings->zeroDurationMs), *mixer, 1, float(m_settings->zeroFrequency),
                          m_settings->zeroGainDb, m_settings->enableZeroBeep);
  if (m_host != nullptr) m_host->SetCurrentAdrNode(SelectedCue(), true);
  SetVideoFlags(static_cast<QCheckBox*>(Control(kShowStreamerId))->isChecked(),
                static_cast<QCheckBox*>(Control(kCountdownId))->isChecked());
  if (m_host != nullptr) m_host->StartTake(preroll);
  // Tells the loop in OnTimer which kind of pass to repeat.
  m_lastPassWasTake = true;
}

void CADREditDlg::Review() {
  SAMPLE64 preroll;
  if (!PrepareRoll(&preroll)) return;
  if (m_host != nullptr) {
    m_host->SetCurrentAdrNode(SelectedCue(), false);
    // The host is left with no current cue before the review starts.
    m_host->SetCurrentAdrNode(Ptr<ADRNode>(), false);
  }
  SetVideoFlags(false, false);
  if (m_host != nullptr) m_host->StartReview(preroll);
  m_lastPassWasTake = false;
}

void CADREditDlg::Stop() {
  Actions::GetInstance().DoAction(1);
  if (m_host != nullptr) m_host->SetCurrentAdrNode(Ptr<ADRNode>(), false);
}

// Converting to a frame and back puts the time on a whole frame, so marks do not fall between
// frames.
SAMPLE64 CADREditDlg::FrameOfNow() const { return SAMPLE64(FRAME(AdrEngineTime())); }

void CADREditDlg::ChangeTimes(bool start, const SAMPLE64& time) {
  const Ptr<ADRNode> cue = SelectedCue();
  if (!cue || m_edit == nullptr) return;
  // The cue leaves the sorted tree before its time changes and goes back in afterwards; changing
  // it in place could leave it out of order. The local pointer keeps it alive in between, and
  // Refresh finds the same object and selects it again.
  m_edit->RemoveADR(cue);
  if (start) {
    cue->SetStart(time);
  } else {
    cue->SetEnd(time);
  }
  m_edit->InsertADR(cue, true);
  Refresh(false);
}

void CADREditDlg::MarkIn() { ChangeTimes(true, FrameOfNow()); }
void CADREditDlg::MarkOut() { ChangeTimes(false, FrameOfNow()); }
// A cue without a start is refused by PrepareRoll until it is given one.
void CADREditDlg::ClearIn() { ChangeTimes(true, SAMPLE64::Undefined()); }
void CADREditDlg::ClearOut() { ChangeTimes(false, SAMPLE64::Undefined()); }

void CADREditDlg::SetStartTime() {
  const Ptr<ADRNode> cue = SelectedCue();
  if (!cue) return;
  // The prompt opens with the cue's present time; giving it up leaves the cue untouched.
  SAMPLE64 time = cue->GetStart();
  bool flag = false, asked = false;
  if (!GetUserTime(u"Enter new Start Time", &time, &flag, 0, 0, &asked)) return;
  ChangeTimes(true, time);
}

void CADREditDlg::SetEndTime() {
  const Ptr<ADRNode> cue = SelectedCue();
  if (!cue) return;
  SAMPLE64 time = cue->GetEnd();
  bool flag = false, asked = false;
  if (!GetUserTime(u"Enter new End Time", &time, &flag, 0, 0, &asked)) return;
  ChangeTimes(false, time);
}

void CADREditDlg::AddCue(bool ask) {
  if (m_edit == nullptr) return;
  char16_t text[ADRNode::kTextLength] = {};
  if (ask && !GetUserString(u"Enter the text for the ADR", text, ADRNode::kTextLength, false, 0)) return;
  Ptr<ADRNode> cue(new ADRNode());
  cue->SetText(text);
  const SAMPLE64 in = m_edit->GetInPoint(), out = m_edit->GetOutPoint();
  // An in point of 0 counts as unset unless an out point other than 0 goes with it. In 0 and out
  // 500 give a cue from 0 to 500; in 0 and out 0 give one that starts at the engine's time and has
  // no end.
  const bool inSet = in.IsDefined() && in.GetPtu() != 0;
  const bool onlyOut = in.IsDefined() && in.GetPtu() == 0 && out.IsDefined() && out.GetPtu() != 0;
  if (inSet || onlyOut) {
    cue->SetStart(in);
    cue->SetEnd(out);
  } else {
    cue->SetStart(AdrEngineTime());
    cue->SetEnd(SAMPLE64::Undefined());
  }
  m_edit->InsertADR(cue, true);
  Refresh(true);
}

void CADREditDlg::EditText() {
  const Ptr<ADRNode> cue = SelectedCue();
  if (!cue) {
    AddCue(true);
    return;
  }
  char16_t text[ADRNode::kTextLength] = {};
  // Copies the characters without their terminator, which the zero-filled buffer supplies. The
  // cue's text must therefore be shorter than kTextLength.
  std::char_traits<char16_t>::copy(text, cue->GetText(), std::char_traits<char16_t>::length(cue->GetText()));
  if (!GetUserString(u"Edit the ADR Event", text, ADRNode::kTextLength, false, 0)) return;
  text[ADRNode::kTextLength - 1] = 0;
  // Changed in place, without the removal and insertion that ChangeTimes needs.
  cue->SetText(text);
  Refresh(false);
}

void CADREditDlg::DeleteCue() {
  const Ptr<ADRNode> cue = SelectedCue();
  if (!cue || m_edit == nullptr) return;
  m_edit->RemoveADR(cue);
  Refresh(false);
}

void CADREditDlg::DeleteAll() {
  if (m_edit != nullptr) m_edit->RemoveAllADRNodes();
  Refresh(false);
}

void CADREditDlg::Import() {
  Actions::GetInstance().DoAction(177);
  Refresh(false);
}

void CADREditDlg::JumpTo() {
  const Ptr<ADRNode> cue = SelectedCue();
  if (!cue) return;
  const Ptr<Action> locate = CreateAction(133);
  if (!locate) return;
  // The action carries the target time, so this has to be set before it is dispatched.
  GetActionArguments<133>(*locate).SetParam1(cue->GetStart());
  Actions::GetInstance().Dispatch(locate);
}

void CADREditDlg::SelectPrevious() {
  if (m_rows.empty()) return;
  const int row = SelectedRow();
  // With nothing selected, both this and SelectNext go to the first row; at either end the
  // selection stays put.
  SelectRow(row < 0 ? 0 : std::max(0, row - 1));
}

void CADREditDlg::SelectNext() {
  if (m_rows.empty()) return;
  const int row = SelectedRow();
  SelectRow(row < 0 ? 0 : std::min(int(m_rows.size()) - 1, row + 1));
}

void CADREditDlg::DropFiles(const std::vector<std::u16string>& paths) {
  for (const std::u16string& path : paths) {
    // Each file replaces the list, with its undo point.
    if (m_edit != nullptr) m_edit->RemoveAllADRNodes();
    if (m_host != nullptr) m_host->ImportAdrFile(path);
  }
  Refresh(false);
}

void CADREditDlg::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void CADREditDlg::dropEvent(QDropEvent* event) {
  std::vector<std::u16string> paths;
  // Links to remote places are passed over, although dragEnterEvent accepts them.
  for (const QUrl& url : event->mimeData()->urls())
    if (url.isLocalFile()) paths.push_back(url.toLocalFile().toStdU16String());
  DropFiles(paths);
  event->acceptProposedAction();
}

void CADREditDlg::timerEvent(QTimerEvent* event) {
  if (event->timerId() == m_timer) {
    OnTimer();
    return;
  }
  CCoolDialog::timerEvent(event);
}

void CADREditDlg::OnTimer() {
  auto* streamer = static_cast<QCheckBox*>(Control(kShowStreamerId));
  auto* beeps = static_cast<QCheckBox*>(Control(kEnableBeepsId));
  // The settings lead and the boxes follow, so a change made elsewhere appears at the next tick.
  if (streamer->isChecked() != m_settings->enableStreamer) streamer->setChecked(m_settings->enableStreamer);
  if (beeps->isChecked() != m_settings->enableCrossBeep) beeps->setChecked(m_settings->enableCrossBeep);
  if (m_edit == nullptr) return;
  const SAMPLE64 now = AdrEngineTime();
  if (m_settings->multipleCues == 2) {
    const int fps = std::max(1, g_pTimeDomain->GetFramesPerSecond());
    // The lead time of the beeps in frames: 25 frames per second, 3 beeps and a spacing of 1 give
    // 75. A fraction of a frame is dropped.
    const int frames = int(fps * m_settings->numberOfBeepsBeforeZero * m_settings->beepSpacing);
    const Ptr<ADRNode> found = m_edit->FindAdrNodeAtTime(now, SAMPLE64(FRAME(frames)));
    // Acts just when the cue differs from the selected one, so the host is not told of the same
    // cue on each tick.
    if (found && found.get() != SelectedCue().get()) {
      LogMessage("Different nodes - time to change ?");
      const auto at = std::find_if(m_rows.begin(), m_rows.end(), [&](const Ptr<ADRNode>& c) { return c.get() == found.get(); });
      // A cue that is in the tree but not yet in the rows causes no switch.
      if (at != m_rows.end()) {
        const int row = int(at - m_rows.begin());
        SelectRow(row);
        LogMessage("Switch to %d", row);
        if (m_host != nullptr) m_host->SetCurrentAdrNode(found, true);
        SetVideoFlags(static_cast<QCheckBox*>(Control(kShowStreamerId))->isChecked(),
                      static_cast<QCheckBox*>(Control(kCountdownId))->isChecked());
      }
    }
  }
  if (static_cast<QCheckBox*>(Control(kLoopId))->isChecked()) {
    // Stored at each tick while Loop is ticked, so an edited postroll counts without a new pass
    // being started.
    StoreValues();
    const Ptr<ADRNode> cue = SelectedCue();
    const Ptr<VAVEngine> engine = TheAudioEngine();
    // Without an end there is no point to loop from, and a stopped engine is not started again.
    if (cue && cue->GetEnd().IsDefined() && engine && engine->IsPlaying()) {
      const int fps = std::max(1, g_pTimeDomain->GetFramesPerSecond());
      const SAMPLE64 limit = cue->GetEnd() + SAMPLE64(FRAME(int(m_settings->postrollSeconds * fps)));
      // Past the end plus the postroll, the last kind of pass is started again: with 2 seconds at
      // 25 frames per second, that is more than 50 frames after the end.
      if (now.GetPtu() > limit.GetPtu()) Actions::GetInstance().DoAction(m_lastPassWasTake ? 182 : 207);
    }
  }
}

void CADREditDlg::OnOK() {
  // "Hide", like Esc.
  OnCancel();
}

void CADREditDlg::OnCancel() {
  // Both boxes are saved before the window goes. With a host, hiding is left to it and the base
  // class is not called; without one, the base closes the dialog.
  m_settings->enableStreamer = static_cast<QCheckBox*>(Control(kShowStreamerId))->isChecked();
  m_settings->enableCrossBeep = static_cast<QCheckBox*>(Control(kEnableBeepsId))->isChecked();
  if (m_host != nullptr) {
    m_host->HideAdrEditor();
    return;
  }
  CCoolDialog::OnCancel();
}
