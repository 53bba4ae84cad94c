/*
 * Keeps five tabbed lists of clips and inserts chosen ones into the edit engine's timeline. The
 * rows hold the clip references, so the list widgets are the working store, and LoadLists and
 * SaveList carry them from and to the file through QuickImportLists. m_current selects the list
 * that adding, removing, clearing and inserting work on. An insertion collects the selected clips,
 * has a plan made from the choices and the play position, and then carries it out. The choices
 * come from g_importSettings in OnInitDialog and return there in the destructor.
 */
#include "gui/dialogs/QuickImportDlg.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QPushButton>
#include <QTabBar>
#include <QTreeWidget>

#include <memory>

#include "base/Log.h"
#include "gui/dialogs/CProjectOpenDlg.h"
#include "gui/dialogs/ProjectDialogSupport.h"
#include "gui/draw/CFileDropListCtrl.h"
#include "media/store/DataSourceDevices.h"
#include "runtime/ConfigSections.h"
#include "runtime/TimeDomain.h"
#include "runtime/Timecode.h"
#include "runtime/VUI.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/model/VClip.h"
#include "timeline/model/VideoClip.h"

namespace {

using QuickIds = QuickImportDlg;

// The five lists share one rectangle and only the first starts visible; SelectList swaps them.
// Their ids must stay consecutive, 1113 to 1117, because List finds a list by adding its index to
// the first id.
constexpr ControlTemplate kQuickImportControls[] = {
    {ControlKind::Frame, QuickIds::kTabsId, "", 7, 5, 250, 14},
    {ControlKind::GroupBox, QuickIds::kListAreaId, "", 7, 20, 250, 190, kControlHidden},
    {ControlKind::ListCtrl, QuickIds::kFirstListId + 0, "", 7, 20, 250, 190},
    {ControlKind::ListCtrl, QuickIds::kFirstListId + 1, "", 7, 20, 250, 190, kControlHidden},
    {ControlKind::ListCtrl, QuickIds::kFirstListId + 2, "", 7, 20, 250, 190, kControlHidden},
    {ControlKind::ListCtrl, QuickIds::kFirstListId + 3, "", 7, 20, 250, 190, kControlHidden},
    {ControlKind::ListCtrl, QuickIds::kFirstListId + 4, "", 7, 20, 250, 190, kControlHidden},
    {ControlKind::PushButton, QuickIds::kInsertId, "InsertClips", 263, 5, 64, 14},
    {ControlKind::PushButton, QuickIds::kInsertProjectId, "Insert Projects\nClips", 263, 23, 64, 22},
    {ControlKind::PushButton, QuickIds::kRemoveId, "Remove clips", 263, 49, 64, 14},
    {ControlKind::PushButton, QuickIds::kClearId, "ClearList", 263, 67, 64, 14},
    {ControlKind::PushButton, QuickIds::kSaveId, "Save QImport", 263, 85, 64, 14},
    {ControlKind::CheckBox, QuickIds::kUseSourceTrackId, "Use source track", 263, 105, 64, 10},
    {ControlKind::CheckBox, QuickIds::kFrameAlignId, "Frame Align", 263, 117, 64, 10},
    {ControlKind::GroupBox, -1, "Insert at", 263, 130, 64, 60},
    {ControlKind::CheckBox, QuickIds::kHeadId, "Head", 268, 141, 55, 10},
    {ControlKind::CheckBox, QuickIds::kTailId, "Tail", 268, 153, 55, 10},
    {ControlKind::CheckBox, QuickIds::kSyncPointId, "Sync Point", 268, 165, 55, 10},
    {ControlKind::CheckBox, QuickIds::kSourceTcId, "Source Tc", 268, 177, 55, 10},
    {ControlKind::DefPushButton, 1, "Exit", 277, 196, 50, 14},
};

// The order must match the texts AddClipToList builds, and the widths below run parallel to it.
constexpr const char* kQuickColumns[] = {"Name", "Track", "Prev Timecode", "Duration"};
constexpr int kQuickColumnWidths[] = {200, 50, 85, 100};

// Makes the list and tab controls itself and passes everything else to the shared factory, which
// is captured by value so that it lives as long as the returned function. The widget types made
// here must agree with the static casts in List and in the constructor.
ControlFactory QuickImportFactory() {
  const ControlFactory radios = ProjectDialogControls({}, {QuickIds::kHeadId, QuickIds::kTailId,
                                                           QuickIds::kSyncPointId, QuickIds::kSourceTcId});
  return [radios](const ControlTemplate& c, QWidget* parent) -> QWidget* {
    if (c.id >= QuickIds::kFirstListId && c.id < QuickIds::kFirstListId + QuickImportLists::kListCount) {
      return new CFileDropListCtrl(parent);
    }
    if (c.id == QuickIds::kTabsId) return new QTabBar(parent);
    return radios(c, parent);
  };
}

// An undefined time shows as dashes and is not given to the formatter.
QString QuickTimeText(const SAMPLE64& t) {
  if (!t.IsDefined()) return QStringLiteral("--:--:--:--");
  char16_t text[64] = {};
  FormatTimeString(t, text, *g_pTimeDomain, true);
  return QString::fromUtf16(text);
}

/// A row of a list: it holds a reference to its clip and releases it when it goes.
class QuickImportRow : public QTreeWidgetItem {
 public:
  // Passing the list to the base constructor appends the row at once and makes the list its owner.
  QuickImportRow(QTreeWidget* list, const QStringList& texts, Ptr<VClip> clip)
      : QTreeWidgetItem(list, texts), m_clip(std::move(clip)) {}
  const Ptr<VClip>& Clip() const { return m_clip; }

 private:
  Ptr<VClip> m_clip;
};

/// The clip a row holds.
Ptr<VClip> RowClip(const QTreeWidgetItem* item) {
  // The cast gives null for a null item or another kind of row, and the result is then an empty
  // reference.
  const auto* row = dynamic_cast<const QuickImportRow*>(item);
  return row != nullptr ? row->Clip() : Ptr<VClip>();
}

}  // namespace

const DialogTemplate kQuickImportTemplate{"IDD_QUICK_IMPORT", "Quick Import list", 334, 216, "Tahoma", 8,
                                          kQuickImportControls};

namespace {
// This instance has no engine, so InsertClips and InsertFirstSelected return at once in it.
const DialogRegistration kQuickImportRegistration(kQuickImportTemplate, [] {
  auto dialog = std::make_unique<QuickImportDlg>(nullptr);
  dialog->filePath = u"";  // the sample neither reads nor writes a file
  return std::unique_ptr<QDialog>(std::move(dialog));
});
}  // namespace

QuickImportDlg::QuickImportDlg(EditEngine* engine, QWidget* parent)
    : CCoolDialog(kQuickImportTemplate, parent, QuickImportFactory()), filePath(QuickImportLists::FilePath()),
      m_engine(engine) {
  m_tabs = static_cast<QTabBar*>(Control(kTabsId));
  for (int i = 1; i <= QuickImportLists::kListCount; ++i) m_tabs->addTab(QStringLiteral("QList %1").arg(i));
  // Connected after the tabs are added, because the first tab becomes current on being added and
  // would call SelectList before the lists are set up.
  connect(m_tabs, &QTabBar::currentChanged, this, [this](int index) { SelectList(index); });
  // The ids 1540 to 1543 must stay consecutive and in this order, since the stored insertType is
  // the offset from kHeadId.
  m_insertAt = GroupRadioButtons(this, {kHeadId, kTailId, kSyncPointId, kSourceTcId});
  for (int i = 0; i < QuickImportLists::kListCount; ++i) {
    CFileDropListCtrl* list = List(i);
    list->setColumnCount(int(std::size(kQuickColumns)));
    QStringList headers;
    for (const char* c : kQuickColumns) headers << QString::fromLatin1(c);
    list->setHeaderLabels(headers);
    for (int c = 0; c < list->columnCount(); ++c) list->setColumnWidth(c, kQuickColumnWidths[c]);
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->EnableHeaderSort();
    // Each list has its own layout name, "qimport1" to "qimport5". Loading follows the default
    // widths, so these cannot overwrite what was loaded.
    list->LoadColumnLayout(QStringLiteral("qimport%1").arg(i + 1));
    connect(list, &QTreeWidget::itemDoubleClicked, this, [this] { InsertFirstSelected(); });
  }
  const auto on = [this](int id, auto handler) {
    connect(static_cast<QPushButton*>(Control(id)), &QAbstractButton::clicked, this, handler);
  };
  on(kSaveId, [this] { SaveList(); });
  on(kClearId, [this] { ClearList(); });
  on(kRemoveId, [this] { RemoveClips(); });
  on(kInsertProjectId, [this] { OnInsertProjectClips(); });
  on(kInsertId, [this] { InsertClips(); });
  on(1, [this] { OnOK(); });
}

QuickImportDlg::~QuickImportDlg() {
  // What the window kept goes to the file and the "Import" section in memory.
  if (IsInitialised()) {
    SaveList();
    const QuickImportLists::Choices c = Choices();
    g_importSettings.useSourceTrack = c.useSourceTrack;
    g_importSettings.quickImportFrameAlign = c.frameAlign;
    g_importSettings.insertType = c.insertAt;
  }
  // Deleting the rows releases their clip references before the base class takes the widgets down.
  for (int i = 0; i < QuickImportLists::kListCount; ++i) List(i)->clear();
}

// The index is not checked; callers keep it from 0 to kListCount - 1.
CFileDropListCtrl* QuickImportDlg::List(int index) const {
  return static_cast<CFileDropListCtrl*>(Control(kFirstListId + index));
}

bool QuickImportDlg::OnInitDialog() {
  CCoolDialog::OnInitDialog();
  LoadLists();
  // The button lookup below gives null for an unknown id, so the stored value is first brought
  // into range: 7 becomes 3, which selects id 1543, "Source Tc".
  g_importSettings.insertType = std::clamp(g_importSettings.insertType, 0, 3);
  m_insertAt->button(kHeadId + g_importSettings.insertType)->setChecked(true);
  static_cast<QCheckBox*>(Control(kUseSourceTrackId))->setChecked(g_importSettings.useSourceTrack);
  static_cast<QCheckBox*>(Control(kFrameAlignId))->setChecked(g_importSettings.quickImportFrameAlign);
  return true;
}

void QuickImportDlg::SelectList(int index) {
  // A tab bar reports -1 when it has no current tab, and such an index leaves the shown list as it
  // is.
  if (index < 0 || index >= QuickImportLists::kListCount) return;
  for (int i = 0; i < QuickImportLists::kListCount; ++i) List(i)->setVisible(i == index);
  m_current = index;
  // Changing the tab calls this method again through currentChanged; the indexes then agree and
  // the recursion ends.
  if (m_tabs->currentIndex() != index) m_tabs->setCurrentIndex(index);
}

// Appends to the list m_current names, even if another one is visible; LoadLists relies on this.
// The new row belongs to that list, so nothing here deletes it.
void QuickImportDlg::AddClipToList(const Ptr<VClip>& clip) {
  if (!clip) return;
  // Video clips show "video" in the Track column, other clips their track index.
  const bool video = dynamic_cast<VideoClip*>(clip.get()) != nullptr;
  const char16_t* name = clip->GetName();
  new QuickImportRow(List(m_current),
                     QStringList{name != nullptr ? QString::fromUtf16(name) : QString(),
                                 video ? QStringLiteral("video") : QString::number(clip->GetTrackIndex()),
                                 QuickTimeText(clip->GetStart()), QuickTimeText(clip->GetDuration())},
                     clip);
}

void QuickImportDlg::LoadLists() {
  QuickImportLists lists;
  if (!filePath.empty() && lists.Load(filePath)) {
    // AddClipToList has no list argument, so m_current is pointed at each list in turn and
    // restored afterwards.
    const int kept = m_current;
    for (int i = 0; i < QuickImportLists::kListCount; ++i) {
      m_current = i;
      // Clearing first makes a repeated load replace the rows; a failed load leaves them
      // untouched.
      List(i)->clear();
      for (const Ptr<VClip>& clip : lists.lists[i]) AddClipToList(clip);
    }
    m_current = kept;
  }
  // Runs even when nothing was loaded, so the visible list and m_current agree with the tab.
  SelectList(m_tabs->currentIndex());
}

void QuickImportDlg::SaveList() {
  if (filePath.empty()) return;
  QuickImportLists lists;
  for (int i = 0; i < QuickImportLists::kListCount; ++i) {
    CFileDropListCtrl* list = List(i);
    for (int row = 0; row < list->topLevelItemCount(); ++row) {
      // Clips are saved in the present row order, and a row without a clip is left out.
      if (const Ptr<VClip> clip = RowClip(list->topLevelItem(row))) lists.lists[i].push_back(clip);
    }
  }
  lists.Save(filePath);
}

// The file keeps the old contents until SaveList runs, from its button or the destructor.
void QuickImportDlg::ClearList() { List(m_current)->clear(); }

void QuickImportDlg::RemoveClips() {
  // Deleting an item also takes it out of its tree. selectedItems returns a separate list, so the
  // loop is not disturbed.
  for (QTreeWidgetItem* item : List(m_current)->selectedItems()) delete item;
}

void QuickImportDlg::OnInsertProjectClips() {
  CProjectOpenDlg open(this);
  open.editEngine = m_engine;
  if (open.DoModal() != QDialog::Accepted) return;
  const Ptr<DeviceProjectInfo> chosen = open.GetSelectedProject();
  if (chosen) InsertProjectClips(chosen->GetFullPath());
}

void QuickImportDlg::InsertProjectClips(const std::u16string& projectFile) {
  std::vector<Ptr<VClip>> clips;
  // The clips are gathered before any row is made, so a failed read adds nothing to the list.
  if (!QuickImportLists::ReadProjectClips(projectFile, clips)) {
    UserWarning(u"Failed to read %s", projectFile.c_str());
    return;
  }
  for (const Ptr<VClip>& clip : clips) AddClipToList(clip);
}

QuickImportLists::Choices QuickImportDlg::Choices() const {
  QuickImportLists::Choices c;
  // The checked id becomes an offset: 1542 - 1540 gives 2, "Sync Point". With no button checked,
  // -1 - 1540 is negative and the maximum turns it into 0, "Head".
  c.insertAt = std::max(0, CheckedRadio(m_insertAt) - kHeadId);
  c.useSourceTrack = static_cast<QCheckBox*>(Control(kUseSourceTrackId))->isChecked();
  c.frameAlign = static_cast<QCheckBox*>(Control(kFrameAlignId))->isChecked();
  return c;
}

std::vector<Ptr<VClip>> QuickImportDlg::SelectedClips(int index) const {
  std::vector<Ptr<VClip>> clips;
  CFileDropListCtrl* list = List(index);
  // Walking the rows returns the clips from top to bottom, whatever order they were selected in.
  for (int row = 0; row < list->topLevelItemCount(); ++row) {
    QTreeWidgetItem* item = list->topLevelItem(row);
    if (item->isSelected()) clips.push_back(RowClip(item));
  }
  return clips;
}

void QuickImportDlg::InsertClips() {
  if (m_engine == nullptr) return;
  const std::vector<Ptr<VClip>> selected = SelectedClips(m_current);
  if (selected.empty()) return;
  // The plan is complete before the engine is changed; the play position, default track and track
  // count are those from before the insertion.
  const QuickImportLists::Plan plan =
      QuickImportLists::PlanInsert(selected, Choices(), m_engine->GetCurrentTime(),
                                   QuickImportLists::DefaultTrackNumber(*m_engine), m_engine->GetTrackCount());
  QuickImportLists::Insert(*m_engine, plan);
  RequestDisplayUpdate(0xFFFFFFFFu, false);
}

void QuickImportDlg::InsertFirstSelected() {
  if (m_engine == nullptr) return;
  const std::vector<Ptr<VClip>> selected = SelectedClips(m_current);
  if (selected.empty()) return;
  QuickImportLists::Choices c = Choices();
  // The plan is made with the source track choice off, whatever the check box says; the other
  // choices still count.
  c.useSourceTrack = false;
  // The topmost selected row is taken, as SelectedClips goes by row order.
  QuickImportLists::Plan plan = QuickImportLists::PlanInsert({selected.front()}, c, m_engine->GetCurrentTime(),
                                                             QuickImportLists::DefaultTrackNumber(*m_engine),
                                                             m_engine->GetTrackCount());
  // InsertClips hands on the planned last position; here it is cleared between planning and
  // inserting.
  plan.lastPosition = SAMPLE64::Undefined();
  QuickImportLists::Insert(*m_engine, plan);
  RequestDisplayUpdate(0xFFFFFFFFu, false);
}
