/*
 * Lists an edit's clips and lets the user find one, jump to it, pop it or show its file's folder.
 * Rebuild restarts the list and BuildList fills it, in steps of whole tracks when incremental;
 * m_fillTrack remembers the next track and OnTimer carries on from there. m_rows runs parallel to
 * the list's top-level items, so a row number leads to the track, layer and start an action needs.
 * OnTimer also watches for another project, a moved play head and edits. Finish gives back what
 * OnInitDialog claimed, subscribed and registered.
 */
#include "gui/dialogs/ClipDetailsDlg.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMetaObject>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTimerEvent>
#include <QTreeWidget>

#include <algorithm>
#include <tuple>

#include "actions/Action.h"
#include "actions/ActionArguments.h"
#include "actions/ActionPrototypes.h"
#include "base/AutoLockCS.h"
#include "base/Clock.h"
#include "base/Log.h"
#include "base/VException.h"
#include "engines/VAVEngine.h"
#include "gui/dialogs/EditFieldClaim.h"
#include "gui/draw/ListColumnLayout.h"
#include "media/store/ImportFilesMapping.h"
#include "media/store/VMedia.h"
#include "media/store/VSound.h"
#include "platform/NativePath.h"
#include "platform/WinText.h"
#include "runtime/RegistryConfig.h"
#include "runtime/TimeDomain.h"
#include "runtime/Timecode.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/edit/ProjectInfo.h"
#include "timeline/model/EditList.h"
#include "timeline/model/ProjectRecords.h"
#include "timeline/model/VClip.h"
#include "timeline/model/VTrack.h"

namespace {

using ClipIds = ClipDetailsDlg;

constexpr ControlTemplate kClipDetailsControls[] = {
    {ControlKind::ListCtrl, ClipIds::kListId, "", 7, 7, 376, 180},
    {ControlKind::Edit, ClipIds::kSearchId, "", 7, 193, 120, 13},
    {ControlKind::PushButton, ClipIds::kRefreshId, "Refresh", 133, 193, 50, 14},
    {ControlKind::PushButton, ClipIds::kRevealId, "Reveal File", 187, 193, 50, 14},
    {ControlKind::PushButton, ClipIds::kPopId, "Pop", 241, 193, 40, 14},
    {ControlKind::CheckBox, ClipIds::kUnderPlayheadId, "Under Playhead", 7, 212, 70, 10},
    {ControlKind::CheckBox, ClipIds::kOnlyOfflineId, "Only Offline Clips", 80, 212, 75, 10},
    {ControlKind::CheckBox, ClipIds::kMatchStereoId, "Match Stereo", 160, 212, 60, 10},
    {ControlKind::PushButton, ClipIds::kExportId, "Export Clip(s)", 241, 212, 60, 14},
    {ControlKind::DefPushButton, 1, "Close", 333, 212, 50, 14},
};

struct ClipColumn {
  const char* header;
  int width;
};
// AddRow writes most cells by their number in this table, so a column put in the middle shifts
// those numbers too.
constexpr ClipColumn kClipColumns[] = {
    {"Clip", 100},       {"Color", 20},       {"Track", 100},    {"Layer", 20},
    {"Start Time", 100}, {"End Time", 100},   {"Duration", 100}, {"Media Guid", 150},
    {"Bit Depth", 150},  {"Sample Rate(Native)", 150},           {"File name", 300},
    {"Source Ch", 20},   {"Tagged", 20},      {"Link ID", 30},   {"Link Ch", 30},
    {"Chs", 30},         {"InternalTrack", 30},
};
// The first eleven columns, up to "File name", are shown to everybody; the other six appear with
// the developer switch.
constexpr int kPlainColumns = 11;

/// The play head follows at most four times a second; versions are checked every 5 s.
constexpr int64_t kUnderPlayheadMs = 250, kVersionCheckMs = 5000;

/// A clip's time as timecode; a time between two frames (a clip ending part-way into a
/// frame) goes on with its subframes and samples ("00:00:01:00.04|04"), as the exact
/// time display writes it, so that no time is shown a frame short of where it is.
QString ClipTimeText(const SAMPLE64& t) {
  char16_t text[64] = {};
  const TimeDomain& domain = *g_pTimeDomain;
  FormatTimeString(t, text, domain, true);
  QString shown = QString::fromUtf16(text);
  int32_t h = 0, m = 0, s = 0, f = 0, subframes = 0;
  int64_t rest = 0;
  // The time is wrapped into the time domain before the split. For an undefined time or a failed
  // split the plain timecode is good enough.
  if (t.IsUndefined() || !SAMPLE64(PTU(domain.WrapPtu(t.GetPtu()))).SplitHMSF(&h, &m, &s, &f, &subframes, &rest, true,
                                                                            domain)) {
    return shown;
  }
  if (subframes == 0 && rest == 0) return shown;
  // The rest is in PTU and is shown as whole samples; four samples after subframe 4 give ".04|04".
  // A domain without a sample length shows 0 instead of dividing by zero.
  const int64_t samples = domain.GetPtuPerSample() > 0 ? rest / domain.GetPtuPerSample() : 0;
  return shown + QStringLiteral(".%1|%2").arg(subframes, 2, 10, QLatin1Char('0')).arg(samples, 2, 10, QLatin1Char('0'));
}

SAMPLE64 ClipEngineTime() {
  const Ptr<VAVEngine> engine = TheAudioEngine();
  return engine ? engine->GetCurrentTimeValue() : SAMPLE64(int64_t(0));
}

// Without an engine the speed is 0, which OnTimer takes as stopped.
int32_t ClipEngineSpeed() {
  const Ptr<VAVEngine> engine = TheAudioEngine();
  return engine ? engine->GetPlaySpeed() : 0;
}

QString ClipText(const char16_t* text) { return text == nullptr ? QString() : QString::fromUtf16(text); }

/// While playing the timer acts on every fifth tick only (one count for the process).
int s_playingTicks = 0;

}  // namespace

QString ClipDetailsDlg::s_revealProgram = QStringLiteral("xdg-open");

const DialogTemplate kClipDetailsTemplate{"IDD_CLIP_DETAILS", "Clip Details", 390, 233, "Tahoma", 8,
                                          kClipDetailsControls};

namespace {
const DialogRegistration kClipDetailsRegistration(kClipDetailsTemplate, [] {
  return std::unique_ptr<QDialog>(new ClipDetailsDlg(EditEngine::Get()));
});
}  // namespace

ClipDetailsDlg::ClipDetailsDlg(EditEngine* edit, QWidget* parent)
    : CCoolDialog(kClipDetailsTemplate, parent), m_edit(edit) {
  m_keepPosition = true;
  m_keepSize = true;
  m_sizeKey = QStringLiteral("clipsdetails");
  setSizeGripEnabled(true);
  // The callback closes the window by way of OnCancel, so no result is handed back in that case.
  m_field = std::make_unique<EditFieldClaim>(this, kEditFieldIdentifier, [this] { OnCancel(); });
  QTreeWidget* list = List();
  list->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list->setSelectionBehavior(QAbstractItemView::SelectRows);
  list->header()->setSectionsMovable(true);
  list->setDragEnabled(false);
  // A change of selection just sets a flag that the next tick acts on, so a burst of changes costs
  // one update. A click updates the buttons at once.
  connect(list, &QTreeWidget::itemSelectionChanged, this, [this] { m_updateButtons = true; });
  connect(list, &QTreeWidget::itemClicked, this, [this] { UpdateButtons(); });
  connect(list, &QTreeWidget::itemDoubleClicked, this,
          [this](QTreeWidgetItem* item) { OnJumpTo(List()->indexOfTopLevelItem(item)); });
  // Each typed character starts the list again, in steps, so that typing does not wait for a long
  // edit to be listed.
  connect(Search(), &QLineEdit::textChanged, this, [this] { Rebuild(true); });
  Search()->installEventFilter(this);
  list->installEventFilter(this);
  // With the box on, few clips pass the filter and the list is built in one go; with it off, all
  // clips return and the fill is split over timer ticks. The bridge is told only after
  // OnInitDialog has subscribed.
  connect(Check(kUnderPlayheadId), &QCheckBox::toggled, this, [this](bool on) {
    ApplyUnderPlayheadRule();
    if (m_bridged) MenuGotoClipBridge::Instance().Broadcast(MenuGotoClipBridge::kUnderPlayhead, on ? 1 : 0, this);
    Rebuild(!on);
  });
  connect(Check(kOnlyOfflineId), &QCheckBox::toggled, this, [this](bool on) {
    if (m_bridged) MenuGotoClipBridge::Instance().Broadcast(MenuGotoClipBridge::kOnlyOffline, on ? 1 : 0, this);
    Rebuild(!Check(kUnderPlayheadId)->isChecked());
  });
  const auto bind = [this](int id, void (ClipDetailsDlg::*method)()) {
    connect(static_cast<QPushButton*>(Control(id)), &QAbstractButton::clicked, this, [this, method] { (this->*method)(); });
  };
  bind(kRefreshId, &ClipDetailsDlg::OnRefresh);
  bind(kRevealId, &ClipDetailsDlg::OnReveal);
  bind(kPopId, &ClipDetailsDlg::OnPop);
  bind(1, &ClipDetailsDlg::OnOK);
}

// The change is queued and runs from the event loop, not inside the bridge's own call. The
// QPointer covers a window that is gone by then.
void ClipDetailsDlg::SetBridgeState(int32_t kind, int32_t value) {
  const QPointer<ClipDetailsDlg> self(this);
  QMetaObject::invokeMethod(
      this, [self, kind, value] { if (self) self->OnBridgeState(kind, value); }, Qt::QueuedConnection);
}

int32_t ClipDetailsDlg::GetBridgeState(int32_t kind) {
  switch (kind) {
    // Answers with the opposite of the bridge's stored state, not with the real focus: a stored 0
    // gives 1.
    case MenuGotoClipBridge::kSearchFocus: return MenuGotoClipBridge::Instance().GetState(kind) == 0 ? 1 : 0;
    case MenuGotoClipBridge::kUnderPlayhead: return Check(kUnderPlayheadId)->isChecked() ? 1 : 0;
    case MenuGotoClipBridge::kOnlyOffline: return Check(kOnlyOfflineId)->isChecked() ? 1 : 0;
    default: return 0;
  }
}

void ClipDetailsDlg::OnBridgeState(int32_t kind, int32_t value) {
  switch (kind) {
    case MenuGotoClipBridge::kUnderPlayhead:
    case MenuGotoClipBridge::kOnlyOffline: {
      QCheckBox* box = Check(kind == MenuGotoClipBridge::kUnderPlayhead ? kUnderPlayheadId : kOnlyOfflineId);
      {
        // Without the blocker setChecked would emit toggled, whose handler would broadcast the
        // value back to the bridge. OnRefresh below does the rest of that handler's work.
        const QSignalBlocker quiet(box);
        box->setChecked(value != 0);
      }
      OnRefresh();
      break;
    }
    case MenuGotoClipBridge::kSearchFocus:
      if (value == 1) {
        // A box that already has the focus is left alone, because selectAll would make the next
        // typed character replace the search text.
        if (!Search()->hasFocus()) {
          Search()->setFocus(Qt::OtherFocusReason);
          Search()->selectAll();
        }
      } else {
        List()->setFocus(Qt::OtherFocusReason);
      }
      break;
    default:
      break;
  }
}

ClipDetailsDlg::~ClipDetailsDlg() {
  // A window the tool windows close without Close or Cancel keeps its columns too.
  if (m_timer != 0) Finish(false);
  if (m_bridged) MenuGotoClipBridge::Instance().Unsubscribe(this);
  if (m_registered) Actions::GetInstance().UnregisterHandler(kPopClipAction);
  m_field->Release();
}

QTreeWidget* ClipDetailsDlg::List() const { return static_cast<QTreeWidget*>(Control(kListId)); }
QLineEdit* ClipDetailsDlg::Search() const { return static_cast<QLineEdit*>(Control(kSearchId)); }
QCheckBox* ClipDetailsDlg::Check(int id) const { return static_cast<QCheckBox*>(Control(id)); }
int ClipDetailsDlg::RowCount() const { return List()->topLevelItemCount(); }

bool ClipDetailsDlg::OnInitDialog() {
  CCoolDialog::OnInitDialog();
  m_developerColumns = ConfigCommandLineHasSwitch(u"-PEMRICK");
  QTreeWidget* list = List();
  const int columns = m_developerColumns ? int(std::size(kClipColumns)) : kPlainColumns;
  list->setColumnCount(columns);
  QStringList headers;
  for (int c = 0; c < columns; ++c) headers << QString::fromLatin1(kClipColumns[c].header);
  list->setHeaderLabels(headers);
  for (int c = 0; c < columns; ++c) list->setColumnWidth(c, kClipColumns[c].width);
  // Comes after the column count and default widths, so that a stored layout replaces the
  // defaults.
  RestoreColumnLayout(list->header(), QStringLiteral("clipsdetails"));
  if (m_edit != nullptr) {
    // Noted now so that the first tick does not take the open project for a new one and start the
    // list again.
    if (const Ptr<VProjectInfo> info = m_edit->GetProjectInfo()) m_projectName = info->GetName();
  }
  Rebuild(!Check(kUnderPlayheadId)->isChecked());
  if (RowCount() > 0) {
    list->topLevelItem(0)->setSelected(true);
    list->setCurrentItem(list->topLevelItem(0));
  }
  m_timer = startTimer(kTimerMs);
  // startTimer returns 0 on failure. Without the timer an incremental fill would stop after its
  // first step, so opening is given up.
  if (m_timer == 0) {
    throw NonFatalException(__LINE__, "ClipDetailsDlg", u"ERROR", u"Could not create play head timer.");
  }
  m_field->Claim("ClipDetails StudioModel error");
  list->setFocus(Qt::OtherFocusReason);
  // These two controls are in the template but are not offered to the user.
  HideControl(kMatchStereoId);
  HideControl(kExportId);
  MenuGotoClipBridge& bridge = MenuGotoClipBridge::Instance();
  // The other subscribers learn this window's state before it subscribes itself; from then on the
  // check box handlers pass on changes.
  bridge.Broadcast(MenuGotoClipBridge::kOnlyOffline, Check(kOnlyOfflineId)->isChecked() ? 1 : 0, this);
  bridge.Broadcast(MenuGotoClipBridge::kUnderPlayhead, Check(kUnderPlayheadId)->isChecked() ? 1 : 0, this);
  bridge.Broadcast(MenuGotoClipBridge::kSearchFocus, 0, this);
  bridge.Subscribe(this);
  m_bridged = true;
  ApplyUnderPlayheadRule();
  m_registered = Actions::GetInstance().RegisterHandler(kPopClipAction, this);
  m_updateButtons = true;
  UpdateButtons();
  return true;
}

// Searching and "Under Playhead" exclude each other. The search text is cleared without its
// signal, which would start a rebuild of its own; the callers rebuild where they need to.
void ClipDetailsDlg::ApplyUnderPlayheadRule() {
  const bool under = Check(kUnderPlayheadId)->isChecked();
  QLineEdit* search = Search();
  if (under && !search->text().isEmpty()) {
    const QSignalBlocker quiet(search);
    search->clear();
  }
  search->setEnabled(!under);
}

// Collects one track's clips that pass the two check boxes, while holding the edit list's lock.
// The search text is applied later, in BuildList.
std::vector<Ptr<VClip>> ClipDetailsDlg::TrackClips(const Ptr<VTrack>& track) const {
  std::vector<Ptr<VClip>> clips;
  const Ptr<EditList> list = track ? track->GetEditList() : Ptr<EditList>();
  if (!list) return clips;
  const bool under = Check(kUnderPlayheadId)->isChecked();
  const bool offlineOnly = Check(kOnlyOfflineId)->isChecked();
  // Read once, so that all layers are tested against the same play head although it may be moving.
  const SAMPLE64 now = ClipEngineTime();
  AutoLockCS lock(list->GetLock());
  const int32_t layers = list->GetLayerCount();
  // Walks from the top layer down; under the play head the rows stay in this order.
  for (int32_t l = layers - 1; l >= 0; --l) {
    const Ptr<EditList::Layer> layer = list->GetLayer(l);
    if (!layer) continue;
    EditList::Layer::Position at;
    for (Ptr<VClip> c = layer->GetFirst(at); at; c = layer->GetNext(at)) {
      if (!c) continue;
      // The end is exclusive: with clips at 0..100 and 100..200 and the play head at 100, just the
      // second one is listed.
      if (under && !(c->GetStart().GetPtu() <= now.GetPtu() && now.GetPtu() < c->GetEnd().GetPtu())) continue;
      if (offlineOnly && !c->IsMediaOffline()) continue;
      clips.push_back(c);
    }
  }
  if (!under) {
    // Every clip: by start, then by layer from the top.
    std::stable_sort(clips.begin(), clips.end(), [](const Ptr<VClip>& a, const Ptr<VClip>& b) {
      // The negated layer puts higher layers first among equal starts: at the same time, layer 2
      // comes before layer 0.
      return std::make_tuple(a->GetStart().GetPtu(), -a->GetLayer()) <
             std::make_tuple(b->GetStart().GetPtu(), -b->GetLayer());
    });
  }
  static constexpr std::size_t kDeliveryLimit = 49999;
  // Exceeding the limit is only logged; the clips are all returned.
  if (clips.size() > kDeliveryLimit) {
    LogMessage("EditListIterator::GetNextClipErr too many clips delivered %d", int(clips.size()));
  }
  return clips;
}

// Adds one row to the list and its partner to m_rows; the two must be added and cleared together,
// or row numbers would point at the wrong clip. Needs m_edit, which BuildList has checked.
void ClipDetailsDlg::AddRow(const Ptr<VClip>& clip, const Ptr<VTrack>& track, int32_t trackIndex) {
  auto* item = new QTreeWidgetItem(List());
  item->setText(0, ClipText(clip->GetName()));
  // Red is read from bits 16 to 23, green from 8 to 15 and blue from 0 to 7: 0xFF8000 gives 255,
  // 128, 0.
  const uint32_t colour = clip->GetColour();  // red in the high byte
  item->setBackground(1, QColor(int((colour >> 16) & 0xFF), int((colour >> 8) & 0xFF), int(colour & 0xFF)));
  item->setText(2, ClipText(track->GetName()));
  // Shown counted from 1, while m_rows keeps the layer counted from 0, as PopClip receives it.
  item->setText(3, QString::number(clip->GetLayer() + 1));
  item->setText(4, ClipTimeText(clip->GetStart()));
  item->setText(5, ClipTimeText(clip->GetEnd()));
  item->setText(6, ClipTimeText(clip->GetDuration()));
  const std::string_view kind = clip->GetClassName();
  const bool audio = kind == "SimpleClip", video = kind == "VideoClip";
  const Ptr<VMedia> media = clip->GetMedia();
  if ((audio || video) && media) item->setText(7, ClipText(media->GetGuid().ToString()));
  if (audio) {
    auto* sound = dynamic_cast<VSound*>(media.get());
    // Size and rate are read from an open sound only; 3 bytes per sample give "24 bit". Missing or
    // closed media shows question marks.
    if (sound != nullptr && sound->IsOpen()) {
      int32_t numerator = 0, denominator = 1;
      sound->GetRate(numerator, denominator);
      item->setText(8, QStringLiteral("%1 bit").arg(sound->BytesPerSample() * 8));
      // The rate is a fraction and the division drops the remainder: 44100000/1001 is shown as
      // 44055 Hz.
      item->setText(9, QStringLiteral("%1 Hz").arg(denominator != 0 ? numerator / denominator : 0));
    } else {
      item->setText(8, QStringLiteral("???"));
      item->setText(9, QStringLiteral("???"));
    }
  }
  QString file;
  if (media) {
    char16_t path[520] = {};
    if (media->GetFilename(path)) file = QString::fromUtf16(path);
  }
  // No file name means offline. RevealArguments recognises such a row by the word this text starts
  // with, so the two must change together.
  if (file.isEmpty()) {
    file = QStringLiteral("Offline");
    // An offline clip imported from a file names the file it came from.
    const Ptr<VProjectInfo> info = m_edit->GetProjectInfo();
    const Ptr<ForeignFileDatabase> database = info ? info->GetForeignFileDatabase() : Ptr<ForeignFileDatabase>();
    const Ptr<ImportFileTree> mappings = database ? database->GetMappings() : Ptr<ImportFileTree>();
    if (mappings && media) {
      // A mapping that carries just the media's identifier serves as the search key in the tree.
      Ptr<ImportFilesMapping> probe(new ImportFilesMapping());
      probe->SetGuid(media->GetGuid());
      ImportFileTree::Position at;
      if (mappings->Find(probe, at)) {
        file += QStringLiteral(": ") + QString::fromStdU16String(ImportFileTree::GetAt(at)->GetFileName());
      }
    }
  }
  item->setText(kFileColumn, file);
  if (m_developerColumns) {
    item->setText(11, QString::number(clip->GetChannel()));
    item->setText(12, clip->IsTagged() ? QStringLiteral("Tag") : QString());
    item->setText(13, QString::number(clip->GetLinkGroup()));
    item->setText(14, QString::number(clip->GetChannel()));
    item->setText(15, QString::number(clip->GetChannelCount()));
    item->setText(16, QString::number(trackIndex));
  }
  // Stores where the clip lies rather than the clip, so the list keeps no clip alive; the actions
  // find it again by track, layer and start.
  m_rows.push_back(RowClip{clip->GetStart(), trackIndex, clip->GetLayer()});
}

// Adds up the change counts just as BuildList does while it fills, so the two sums can be compared
// once the list is complete.
int64_t ClipDetailsDlg::VersionSum() const {
  int64_t sum = 0;
  if (m_edit == nullptr) return sum;
  const int32_t tracks = m_edit->GetTrackCount();
  for (int32_t t = 0; t < tracks; ++t) {
    const Ptr<VTrack> track = m_edit->GetTrack(t);
    const Ptr<EditList> list = track ? track->GetEditList() : Ptr<EditList>();
    if (list) sum += list->GetChangeCount();
  }
  return sum;
}

// Track 0 makes BuildList clear the rows and the version sum before it fills.
void ClipDetailsDlg::Rebuild(bool incremental) {
  m_fillTrack = 0;
  BuildList(incremental);
}

// Fills from m_fillTrack on. Not incremental, it runs to the last track; incremental, it stops
// after the track that reaches kRowsPerStep rows, and OnTimer calls it again. Thus a step can
// exceed the limit by the rest of one track.
void ClipDetailsDlg::BuildList(bool incremental) {
  if (m_edit == nullptr) return;
  m_searchLower = Search()->text().toLower();
  QTreeWidget* list = List();
  // Repainting is off while rows are added and must be switched on again at the end.
  list->setUpdatesEnabled(false);
  if (m_fillTrack < 0) m_fillTrack = 0;
  if (m_fillTrack == 0) {
    list->clear();
    m_rows.clear();
    m_versionSum = 0;
  }
  const int32_t tracks = m_edit->GetTrackCount();
  int added = 0;
  while (m_fillTrack >= 0 && m_fillTrack < tracks) {
    const Ptr<VTrack> track = m_edit->GetTrack(m_fillTrack);
    if (track) {
      // The count is taken before the clips are read. An edit made in between then leaves an older
      // sum here, and a later check in OnTimer sees the difference and rebuilds.
      if (const Ptr<EditList> edits = track->GetEditList()) m_versionSum += edits->GetChangeCount();
      for (const Ptr<VClip>& clip : TrackClips(track)) {
        // Both sides are in lower case, so "voc" finds "Vocals 1". An empty search text lets all
        // clips through.
        if (!m_searchLower.isEmpty() && !ClipText(clip->GetName()).toLower().contains(m_searchLower)) continue;
        AddRow(clip, track, m_fillTrack);
        ++added;
      }
    }
    ++m_fillTrack;
    // The limit is looked at after each whole track.
    if (incremental && added >= kRowsPerStep) break;
  }
  // -1 marks the fill as finished.
  if (m_fillTrack >= tracks) m_fillTrack = -1;
  list->setUpdatesEnabled(true);
}

void ClipDetailsDlg::timerEvent(QTimerEvent* event) {
  if (event->timerId() == m_timer) {
    OnTimer();
    return;
  }
  CCoolDialog::timerEvent(event);
}

void ClipDetailsDlg::OnTimer() {
  // The counter moves only while the engine plays: ticks 1 to 4 return here and tick 5 goes on.
  // When stopped, each tick is used.
  if (ClipEngineSpeed() != 0 && (++s_playingTicks % 5) != 0) return;
  if (!isVisible() || m_edit == nullptr) return;
  const int64_t now = CurrentClock().TickCount();
  if (!m_stopwatchStarted) {
    m_stopwatchStarted = true;
    m_stopwatchMs = now;
  }
  const bool under = Check(kUnderPlayheadId)->isChecked();
  // An unfinished fill goes first. m_versionSum covers just the tracks read so far, so comparing
  // it now would report a change that never happened.
  if (!FillComplete()) {
    BuildList(!under);
  } else {
    const Ptr<VProjectInfo> info = m_edit->GetProjectInfo();
    const std::u16string name = info ? info->GetName() : std::u16string();
    // A different name is taken as another project. The old search text is dropped without its
    // signal, since the rebuild follows anyway.
    if (name != m_projectName) {
      m_projectName = name;
      {
        const QSignalBlocker quiet(Search());
        Search()->clear();
      }
      Rebuild(!under);
    } else if (under && now - m_stopwatchMs > kUnderPlayheadMs) {
      const SAMPLE64 playhead = ClipEngineTime();
      // A resting play head and unchanged tracks leave the list alone, so the selection and scroll
      // position are not disturbed.
      if (playhead.GetPtu() != m_playheadSeen.GetPtu() || VersionSum() != m_versionSum) {
        const std::vector<int> selected = SelectedRows();
        Rebuild(false);
        // Selects the same row number as before, for the first selected row only. It may be
        // another clip if the rows have changed.
        if (!selected.empty() && selected.front() < RowCount()) List()->topLevelItem(selected.front())->setSelected(true);
      }
      m_stopwatchMs = now;
      m_playheadSeen = playhead;
    } else if (now - m_stopwatchMs > kVersionCheckMs) {
      // Reached with "Under Playhead" off, since the branch above takes the longer waits too when
      // it is on. The sum visits all tracks, which is why it is not formed on each tick.
      if (VersionSum() != m_versionSum) {
        LogMessage("Versions do not match");
        Rebuild(true);
      }
      m_stopwatchMs = now;
    }
  }
  if (m_updateButtons) UpdateButtons();
}

// Both buttons act on a single clip, so they are enabled for exactly one selected row.
void ClipDetailsDlg::UpdateButtons() {
  m_updateButtons = false;
  const bool one = SelectedRows().size() == 1;
  EnableIfChanged(Control(kRevealId), one);
  EnableIfChanged(Control(kPopId), one);
}

// Rows come in list order, so front() is the topmost selected one.
std::vector<int> ClipDetailsDlg::SelectedRows() const {
  std::vector<int> rows;
  const QTreeWidget* list = List();
  for (int i = 0; i < list->topLevelItemCount(); ++i)
    if (list->topLevelItem(i)->isSelected()) rows.push_back(i);
  return rows;
}

void ClipDetailsDlg::OnRefresh() {
  ApplyUnderPlayheadRule();
  Rebuild(false);
}

// Moves to the clip's start and then sends the two actions for its track. The row is -1 for an
// item that is not at the top level, hence the test.
void ClipDetailsDlg::OnJumpTo(int row) {
  if (row < 0 || row >= int(m_rows.size())) return;
  LogMessage("Item is %d, index = %d", row, row);
  const RowClip& r = m_rows[row];
  const Ptr<Action> locate = CreateAction(133);
  if (locate) {
    GetActionArguments<133>(*locate).SetParam1(r.start);
    Actions::GetInstance().Dispatch(locate);
  }
  Actions::GetInstance().DoActionWithInts(40, r.track, 0);
  Actions::GetInstance().DoActionWithInts(40, r.track, 1);
}

// Takes the topmost selected row and names the clip to the edit engine by track, layer and start.
// A row beyond m_rows is ignored.
void ClipDetailsDlg::OnPop() {
  const std::vector<int> selected = SelectedRows();
  if (selected.empty() || m_edit == nullptr) return;
  const int row = selected.front();
  if (row >= int(m_rows.size())) return;
  const RowClip& r = m_rows[row];
  LogMessage("Clip to pop is %d, index = %d, track %d %s", row, row, int(r.track),
             plat::Utf16ToUtf8(r.start.ToString()).c_str());
  m_edit->PopClip(r.track, r.layer, r.start);
}

// Gives the argument list for the reveal program, or an empty list when there is nothing to show,
// as for "Offline: take.wav". A file /audio/day1/take.wav gives the one argument /audio/day1.
QStringList ClipDetailsDlg::RevealArguments(const QString& fileName) {
  if (fileName.isEmpty() || fileName.startsWith(QStringLiteral("Offline"))) return {};
  const std::string native = plat::ToNativePath(fileName.toStdU16String());
  if (native.empty()) return {};
  // The folder of the file, as one argument: the name never reaches a command line.
  return {QFileInfo(QString::fromStdString(native)).absolutePath()};
}

void ClipDetailsDlg::OnReveal() {
  const std::vector<int> selected = SelectedRows();
  if (selected.size() != 1) return;
  const QString file = List()->topLevelItem(selected.front())->text(kFileColumn);
  LogMessage("%s:", file.toUtf8().constData());
  const QStringList arguments = RevealArguments(file);
  if (arguments.isEmpty()) return;
  // The program is started detached, so it goes on running when this one ends.
  if (!QProcess::startDetached(s_revealProgram, arguments)) {
    LogMessage("Reveal File: %s could not be started", s_revealProgram.toUtf8().constData());
  }
}

// Watches the search box and the list, passing keys between them. Returning true ends a key's
// handling here; the focus event is only reported and goes on as usual.
bool ClipDetailsDlg::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Search() && event->type() == QEvent::FocusIn && m_bridged) {
    MenuGotoClipBridge::Instance().Broadcast(MenuGotoClipBridge::kSearchFocus, 1, this);
  }
  // Enter in the search box goes to the list rather than closing the window.
  if (watched == Search() && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      List()->setFocus(Qt::OtherFocusReason);
      return true;
    }
    if (key == Qt::Key_Up || key == Qt::Key_Down) {
      List()->setFocus(Qt::OtherFocusReason);
      m_updateButtons = true;
      // Moving the focus does not redirect the key being handled, so a copy is sent to the list to
      // make this first press count.
      QKeyEvent copy(QEvent::KeyPress, key, static_cast<QKeyEvent*>(event)->modifiers());
      QCoreApplication::sendEvent(List(), &copy);
      return true;
    }
  }
  // A character typed elsewhere in the window goes to the search box.
  if (watched == List() && event->type() == QEvent::KeyPress && Search()->isEnabled()) {
    auto* key = static_cast<QKeyEvent*>(event);
    const QString text = key->text();
    // Control characters such as Enter are not printable and stay with the list, as do shortcuts
    // with Ctrl or Alt. While "Under Playhead" is on the search box is disabled and this branch is
    // skipped.
    if (!text.isEmpty() && text.at(0).isPrint() && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
      LogMessage("ClipDetailsDlg::PreTranslateMessage: Propagating ...%d", int(text.at(0).unicode()));
      Search()->setFocus(Qt::OtherFocusReason);
      // The copy passes through this filter again with the search box as its target. Being neither
      // Enter nor an arrow key, it falls through to the box.
      QKeyEvent copy(QEvent::KeyPress, key->key(), key->modifiers(), text);
      QCoreApplication::sendEvent(Search(), &copy);
      return true;
    }
    if (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) m_updateButtons = true;
  }
  return CCoolDialog::eventFilter(watched, event);
}

// Ends the window's ties to the rest of the program. Each tie has its flag or timer id reset, so
// the destructor does not repeat the work. The edit field gets its result before the claim on it
// is released.
void ClipDetailsDlg::Finish(bool handBack) {
  if (handBack) {
    const std::vector<int> selected = SelectedRows();
    const bool any = !selected.empty() && selected.front() < int(m_rows.size());
    if (any) {
      const RowClip& r = m_rows[selected.front()];
      Actions::GetInstance().DoActionWithInts(40, r.track, 0);
      Actions::GetInstance().DoActionWithInts(40, r.track, 1);
    }
    // With nothing selected the result is an undefined time.
    m_field->SetResult(any ? m_rows[selected.front()].start : SAMPLE64::Undefined());
  }
  m_field->Release();
  if (m_registered) Actions::GetInstance().UnregisterHandler(kPopClipAction);
  m_registered = false;
  if (m_bridged) MenuGotoClipBridge::Instance().Unsubscribe(this);
  m_bridged = false;
  if (m_timer != 0) killTimer(m_timer);
  m_timer = 0;
  if (IsInitialised()) SaveColumnLayout(List()->header(), QStringLiteral("clipsdetails"));
}

// With the focus in the search box the first call just moves to the list; the next one hands back
// the selection and closes.
void ClipDetailsDlg::OnOK() {
  if (Search()->hasFocus()) {
    List()->setFocus(Qt::OtherFocusReason);
    return;
  }
  Finish(true);
  CCoolDialog::OnOK();
}

void ClipDetailsDlg::OnCancel() {
  Finish(false);
  CCoolDialog::OnCancel();
}

// The work is queued, so the dispatcher returns before the clip is popped. Only the id is
// captured, not the action. True is returned for any action that is not null, and an unknown id is
// logged later.
bool ClipDetailsDlg::HandleAction(Ptr<Action> action) {
  if (!action) return false;
  const int id = action->GetActionId();
  const QPointer<ClipDetailsDlg> self(this);
  QMetaObject::invokeMethod(
      this,
      [self, id] {
        if (!self) return;
        if (id == kPopClipAction) {
          self->OnPop();
        } else {
          LogMessage("ClipDetailsDlg::OnClipSearchAction0Param: Unknown action %d", id);
        }
      },
      Qt::QueuedConnection);
  return true;
}
