/*
 * Lets the user manage media devices, the folders scanned on them and the projects they hold.
 * Control runs downwards: a rescan fills the device list, a click on a device fills its folders,
 * subfolders and projects, and the buttons act on the selected rows. A row carries a number, not a
 * pointer; each handler looks the number up again in a newly fetched list, so the order in which a
 * list is filled and the order in which it is read must agree. m_currentFolder, kept with a
 * trailing backslash, decides which projects are listed. Closing with OK, and the optional check
 * at program start, both depend on a default project device that is online and initialised.
 */
#include "gui/dialogs/CDataSourceDlg.h"

#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <set>

#include "actions/Actions.h"
#include "base/Log.h"
#include "gui/dialogs/CDeviceDlg.h"
#include "gui/dialogs/CProjectMediaDlg.h"
#include "gui/dialogs/DevicePropDlg.h"
#include "gui/dialogs/ProjectDialogSupport.h"
#include "gui/dialogs/ScriptedAnswers.h"
#include "gui/draw/CFileDropListCtrl.h"
#include "media/store/DataSourceDevices.h"
#include "media/store/DataSourceManager.h"
#include "media/store/DeviceFolder.h"
#include "media/store/WindowsDevice.h"
#include "media/store/WindowsDeviceFolder.h"
#include "platform/DriveTable.h"
#include "platform/WinFormat.h"
#include "platform/WinText.h"
#include "runtime/AppFolders.h"
#include "runtime/ConfigSection.h"
#include "runtime/VUI.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/edit/QuillonProjectInfo.h"

namespace {

using SourceIds = CDataSourceDlg;

// The rows from y 176 down form the folding panel. They lie below the Close button, whose lower
// edge sets the collapsed height in OnInitDialog, so a control that must stay visible has to be
// placed above that edge.
constexpr ControlTemplate kDataSourceControls[] = {
    {ControlKind::Label, -1, "Devices", 7, 5, 60, 10},
    {ControlKind::ListCtrl, SourceIds::kDevicesId, "", 7, 16, 560, 120},
    {ControlKind::PushButton, SourceIds::kRescanId, "Rescan Devices", 574, 16, 80, 14},
    {ControlKind::PushButton, SourceIds::kConvertId, "Convert to Media device", 574, 34, 80, 14},
    {ControlKind::PushButton, SourceIds::kDeviceInfoId, "Set Device Info", 574, 52, 80, 14},
    {ControlKind::GroupBox, -1, "Rec Priority", 574, 70, 80, 34},
    {ControlKind::PushButton, SourceIds::kUpId, "Up", 580, 84, 33, 14},
    {ControlKind::PushButton, SourceIds::kDownId, "Down", 616, 84, 33, 14},
    {ControlKind::CheckBox, SourceIds::kCdDrivesId, "View CD Drives", 574, 110, 80, 10},
    {ControlKind::Label, SourceIds::kDefaultLabelId, "Default Project Device", 7, 142, 400, 10},
    {ControlKind::PushButton, SourceIds::kDefaultDeviceId, "...", 410, 140, 18, 13},
    {ControlKind::PushButton, SourceIds::kPanelId, ">>", 7, 158, 18, 14},
    {ControlKind::Label, SourceIds::kPanelLabelId, "Show/Hide Folder Panel", 29, 160, 160, 10},
    {ControlKind::DefPushButton, 1, "Close", 604, 158, 50, 14},
    {ControlKind::GroupBox, -1, "", 7, 176, 647, 172},
    {ControlKind::Label, -1, "Scanned Folders:", 13, 184, 100, 10},
    {ControlKind::ListCtrl, SourceIds::kFoldersId, "", 13, 195, 200, 110},
    {ControlKind::PushButton, SourceIds::kStopScanningId, "Stop Scanning", 13, 309, 60, 14},
    {ControlKind::PushButton, SourceIds::kRevealId, "Reveal Folder", 77, 309, 60, 14},
    {ControlKind::Label, -1, "Subfolders:", 219, 184, 80, 10},
    {ControlKind::ListBox, SourceIds::kSubfoldersId, "", 219, 195, 100, 128},
    {ControlKind::Label, SourceIds::kProjectsLabelId, "Projects", 325, 184, 323, 10},
    {ControlKind::ListCtrl, SourceIds::kProjectsId, "", 325, 195, 323, 110},
    {ControlKind::PushButton, SourceIds::kListMediaId, "List Media in Project", 325, 309, 80, 14},
    {ControlKind::PushButton, SourceIds::kDeleteProjectId, "Delete Project", 409, 309, 60, 14},
    {ControlKind::CheckBox, SourceIds::kBackupsId, "View Backup Projects", 475, 311, 90, 10},
    {ControlKind::PushButton, SourceIds::kPurgeId, "Purge Media", 13, 329, 60, 14, kControlHidden},
    {ControlKind::PushButton, SourceIds::kDisconnectId, "Disconnect Device", 77, 329, 70, 14, kControlHidden},
    {ControlKind::PushButton, SourceIds::kExportToDeviceId, "Export Project to another Device", 325, 329, 110,
     14, kControlHidden},
    {ControlKind::PushButton, SourceIds::kLocaliseId, "Localise Project", 439, 329, 60, 14, kControlHidden},
    {ControlKind::PushButton, SourceIds::kExportToFolderId, "Export Project to Folder", 503, 329, 90, 14,
     kControlHidden},
};

struct SourceColumn {
  const char* name;
  int width;
};
// FillProjectList writes its cells by kProject, kType and the other column constants, so the order
// of this table has to match them.
constexpr SourceColumn kProjectColumns[] = {{"Project", 170},      {"Type", 70},        {"Comment", 300},
                                            {"Clips", 80},         {"Sample Rate", 80}, {"Frame Rate", 80},
                                            {"Last Modified", 80}, {"Duration(secs)", 80}};

// The accessors Devices, Folders and Projects cast without a check, so exactly these three ids
// must get a CFileDropListCtrl. For the others nullptr is returned and no widget is made here.
QWidget* MakeSourceLists(const ControlTemplate& c, QWidget* parent) {
  if (c.id == SourceIds::kDevicesId || c.id == SourceIds::kProjectsId || c.id == SourceIds::kFoldersId) {
    return new CFileDropListCtrl(parent);
  }
  return nullptr;
}

// The column count is set first, because the labels and widths apply to columns that exist. Moving
// a section by hand changes only its place on screen; the column numbers used for texts and
// sorting stay the same.
void SetSourceColumns(CFileDropListCtrl* list, const std::vector<std::pair<QString, int>>& columns, bool multiple) {
  QStringList names;
  for (const auto& c : columns) names << c.first;
  list->setColumnCount(int(columns.size()));
  list->setHeaderLabels(names);
  for (std::size_t i = 0; i < columns.size(); ++i) list->setColumnWidth(int(i), columns[i].second);
  list->setSelectionBehavior(QAbstractItemView::SelectRows);
  list->setSelectionMode(multiple ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
  list->setRootIsDecorated(false);
  list->header()->setSectionsMovable(true);
}

constexpr int64_t kSourceFileTimeEpoch = 116444736000000000LL;  // 100 ns units from 1601 to 1970

QString ModifiedText(int64_t fileTime) {
  // Zero stands for a project whose header could not be read, as FillProjectList stores it. For a
  // real time the epoch is taken off and the rest divided down to seconds: 116444736010000000
  // leaves 10000000, which is one second after the start of 1970, shown in local time.
  if (fileTime <= 0) return QStringLiteral("N/A");
  const QDateTime when = QDateTime::fromSecsSinceEpoch((fileTime - kSourceFileTimeEpoch) / 10000000);
  return when.toString(QStringLiteral("d MMM, yyyy  HH:mm:ss"));
}

QString SourceRateText(int32_t numerator, int32_t denominator) {
  // A numerator of 0 means that no rate is known. With a numerator but a denominator of 0 the text
  // is that of 0.0, which avoids the division; 30000 over 1001 shows as about 29.97.
  if (numerator == 0) return QStringLiteral("N/A");
  return FormatNumber("%f", denominator == 0 ? 0.0 : double(numerator) / double(denominator));
}

// The extension is looked for anywhere in the lowered name, not just at its end, so a backup that
// carries more text after the extension still gets the type of its project.
QString ProjectTypeOf(const std::u16string& path) {
  const QString lower = QtText(path).toLower();
  if (lower.contains(QStringLiteral(".mv2"))) return QStringLiteral("MV2");
  if (lower.contains(QStringLiteral(".mt"))) return QStringLiteral("MT");
  return QStringLiteral("Quillon");
}

/// The i-th entry of a list, or empty.
template <typename T>
Ptr<T> EntryAt(const Ptr<VList<Ptr<T>>>& list, int index) {
  // The index comes from a row filled earlier, while the list has usually been fetched again since
  // and may be shorter. Callers therefore have to test the result for empty.
  if (!list || index < 0 || index >= list->GetCount()) return Ptr<T>();
  return (*list)[index];
}

/// Item data of the selected rows, in row order.
std::vector<int> SelectedItemData(const CFileDropListCtrl* list) {
  std::vector<int> data;
  for (int i = 0; i < list->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* item = list->topLevelItem(i);
    // The number stored in the row is the entry's place in the list it was filled from. It stays
    // right when a header click sorts the rows or when backups are left out, which the row's own
    // position would not.
    if (item->isSelected()) data.push_back(item->data(0, Qt::UserRole).toInt());
  }
  return data;
}

std::string NativeOf(const QString& programPath) {
  return plat::DriveTable::Get().ToNative(std::u16string_view(WideText(programPath)));
}

// One opener shared by all dialogs. While it is empty, OnRevealFolder starts the real program;
// once set, it is called instead.
std::function<bool(const std::string&, const std::vector<std::string>&)>& FolderOpener() {
  static std::function<bool(const std::string&, const std::vector<std::string>&)> opener;
  return opener;
}

constexpr const char16_t* kMediaNote =
    u"NOTE: This will only remove the projects media that is in this projects media\n"
    u"directory and which is native media i.e. it will only delete media that has\n"
    u"been localised or created within this project.";

/// The media identities of `project` that no other project of its folder uses (the
/// projects being deleted and their backups aside): the project media folder beside
/// the project files is shared by every project of the folder. Empty when a project of
/// the folder cannot be read, since its media would then be unknown.
Ptr<MediaGuidSet> OwnMediaOf(const Ptr<VDataSourceDevice>& device, const std::u16string& folder,
                             const Ptr<DeviceProjectInfo>& project, const std::vector<Ptr<DeviceProjectInfo>>& going) {
  // Works by subtraction: the project's own identities, less those used by each project of the
  // folder that stays. A project that refers to no media, or whose media cannot be collected, ends
  // here with an empty pointer, and the caller then purges nothing.
  const Ptr<MediaGuidSet> guids = project->CollectMediaGuids(Ptr<MediaGuidSet>(new MediaGuidSet()));
  if (!guids || guids->IsEmpty()) return Ptr<MediaGuidSet>();
  // A backup counts as going when its path is the full path of a deleted project followed by "-"
  // and at least one more character, in any case. With "D:\P\Film.x" chosen, the backup
  // "D:\P\Film.x-2" is going too, but "D:\P\Film2.x" is not and its media are kept.
  const auto isGoing = [&going](const DeviceProjectInfo& p) {
    for (const Ptr<DeviceProjectInfo>& g : going) {
      if (g->GetFullPath() == p.GetFullPath()) return true;
      const std::u16string owner = g->GetFullPath() + u"-";
      if (p.IsBackup() && p.GetFullPath().size() > owner.size() &&
          QtText(p.GetFullPath()).startsWith(QtText(owner), Qt::CaseInsensitive)) {
        return true;
      }
    }
    return false;
  };
  Ptr<MediaGuidSet> others(new MediaGuidSet());
  if (const Ptr<DeviceProjectList> all = device->ListProjects(folder.c_str())) {
    DeviceProjectList::Position position;
    for (Ptr<DeviceProjectInfo> p = all->GetFirst(position); position; p = all->GetNext(position)) {
      if (isGoing(*p)) continue;
      // Each call adds to the same set, so after the loop it holds the media of all projects that
      // stay. A failed read stops the whole purge, because a medium used only by that project
      // would otherwise look unused.
      if (!p->CollectMediaGuids(others)) {
        UserWarning(u"The media of %s are kept: the project %s could not be read", project->GetFileName().c_str(),
                    p->GetFileName().c_str());
        return Ptr<MediaGuidSet>();
      }
    }
  }
  Ptr<MediaGuidSet> own(new MediaGuidSet());
  MediaGuidSet::Position position;
  for (Ptr<MediaGuidContainer> g = guids->GetFirst(position); position; g = guids->GetNext(position)) {
    MediaGuidSet::Position found;
    // The identity is put into a container of its own, so the result does not share entries with
    // the set it was taken from.
    if (!others->Find(g, found)) own->Insert(Ptr<MediaGuidContainer>(new MediaGuidContainer(g->GetGuid())));
  }
  return own;
}

}  // namespace

const DialogTemplate kDataSourceTemplate{"IDD_DATASOURCE_MANAGER_DIALOG", "Media Management", 661, 354, "Tahoma", 8,
                                         kDataSourceControls};

namespace {
const DialogRegistration kDataSourceRegistration(kDataSourceTemplate, [] {
  // The sample works on the program's media store, or on one of its own (with the
  // drives the settings map).
  auto dialog = std::make_unique<CDataSourceDlg>();
  if (!GetDataSourceManager()) dialog->SetStore(Ptr<DataSourceManager>(new DataSourceManager()));
  return std::unique_ptr<QDialog>(std::move(dialog));
});
}  // namespace

bool CDataSourceDlg::CheckProjectDeviceAtStartUp(QWidget* parent, std::string* refusal) {
  // The check is off unless the setting asks for it; without it the program starts whatever the
  // state of the devices.
  if (ConfigSection(u"DataSource").Int(u"RequireProjectDevice", 0) == 0) return true;
  const Ptr<DataSourceManager> store = GetDataSourceManager();
  const Ptr<VDataSourceDevice> current = store ? store->GetDefaultProjectDevice() : Ptr<VDataSourceDevice>();
  // A device that is already in order lets the start go on without any dialog being built.
  if (current && current->IsOnline() && current->IsInitialised()) return true;
  bool accepted = false;
  if (const std::optional<bool> answer = TakeScriptedDialogAnswer(kDataSourceTemplate.name)) {
    // Unwatched: the check runs as the opening would, then the scripted answer.
    CDataSourceDlg dialog(parent);
    // A scripted refusal skips the check altogether. A scripted acceptance still counts only if
    // the check finds, or lets the user choose, a device that is ready.
    accepted = *answer && dialog.CheckDefaultProjectDevice();
  } else {
    CDataSourceDlg dialog(parent);
    // Has to be set before DoModal, since OnInitDialog reads it to close the dialog by itself when
    // the device proves ready after the rescan.
    dialog.startupCheck = true;
    accepted = dialog.DoModal() == QDialog::Accepted;
  }
  if (accepted) return true;
  const std::u16string text = plat::FormatWString(u"%s will not run without a valid project device.", GetProductName());
  LogMessageW(u"%s", text.c_str());
  // The log gets the text in any case; the caller receives it only if it passed a string, and the
  // string is left untouched on success.
  if (refusal != nullptr) *refusal = plat::Utf16ToUtf8(text);
  return false;
}

void CDataSourceDlg::SetFolderOpener(
    std::function<bool(const std::string& program, const std::vector<std::string>& args)> opener) {
  FolderOpener() = std::move(opener);
}

CDataSourceDlg::CDataSourceDlg(QWidget* parent) : CCoolDialog(kDataSourceTemplate, parent, MakeSourceLists) {
  // The wheel scrolls the dialog's own lists.
  m_forwardMouseWheel = false;
  // Connects clicked, which comes from the user and not from setChecked, so handlers may set their
  // own check boxes without being called again. An id whose control is not a button is passed over
  // silently.
  const auto on = [this](int id, void (CDataSourceDlg::*handler)()) {
    if (auto* button = qobject_cast<QAbstractButton*>(Control(id)))
      connect(button, &QAbstractButton::clicked, this, [this, handler] { (this->*handler)(); });
  };
  on(kRescanId, &CDataSourceDlg::OnRescanDevices);
  on(kConvertId, &CDataSourceDlg::OnConvertToMediaDevice);
  on(kDeviceInfoId, &CDataSourceDlg::OnSetDeviceInfo);
  on(kUpId, &CDataSourceDlg::OnDeviceUp);
  on(kDownId, &CDataSourceDlg::OnDeviceDown);
  on(kDefaultDeviceId, &CDataSourceDlg::OnSelectDefaultProjectDevice);
  // The check box shares the rescan handler, which reads the box's new state before it scans.
  on(kCdDrivesId, &CDataSourceDlg::OnRescanDevices);
  // The button with id 1 goes to OnOK, so closing this way is refused until the default project
  // device is in order.
  on(1, &CDataSourceDlg::OnOK);
  on(kPanelId, &CDataSourceDlg::OnToggleFolderPanel);
  on(kListMediaId, &CDataSourceDlg::OnListMediaGuids);
  on(kDeleteProjectId, &CDataSourceDlg::OnDeleteProject);
  on(kBackupsId, &CDataSourceDlg::OnViewBackupProjects);
  on(kStopScanningId, &CDataSourceDlg::OnStopScanning);
  on(kRevealId, &CDataSourceDlg::OnRevealFolder);
  on(kDisconnectId, &CDataSourceDlg::OnDisconnectDevice);
  on(kExportToDeviceId, &CDataSourceDlg::OnExportProjectToDevice);
  on(kLocaliseId, &CDataSourceDlg::OnLocaliseProject);
  // itemClicked is not sent when code changes the selection, so SelectDeviceRow moves the
  // highlight without refilling the folder and project lists.
  connect(Devices(), &QTreeWidget::itemClicked, this, [this] { OnSelectDevice(); });
  connect(Folders(), &QTreeWidget::itemDoubleClicked, this, [this] { OnScannedFolderDoubleClick(); });
  connect(Subfolders(), &QListWidget::itemDoubleClicked, this,
          [this](QListWidgetItem* item) { OnSubfolderDoubleClick(item->text()); });
}

CDataSourceDlg::~CDataSourceDlg() = default;

void CDataSourceDlg::SetStore(const Ptr<DataSourceManager>& store) { m_store = store; }
// A store given by SetStore goes before the program's own. Both may be absent, so callers test the
// result.
Ptr<DataSourceManager> CDataSourceDlg::Store() const { return m_store ? m_store : GetDataSourceManager(); }

CFileDropListCtrl* CDataSourceDlg::Devices() const { return static_cast<CFileDropListCtrl*>(Control(kDevicesId)); }
CFileDropListCtrl* CDataSourceDlg::Folders() const { return static_cast<CFileDropListCtrl*>(Control(kFoldersId)); }
CFileDropListCtrl* CDataSourceDlg::Projects() const { return static_cast<CFileDropListCtrl*>(Control(kProjectsId)); }
QListWidget* CDataSourceDlg::Subfolders() const { return static_cast<QListWidget*>(Control(kSubfoldersId)); }

bool CDataSourceDlg::OnInitDialog() {
  CCoolDialog::OnInitDialog();
  const QString company = QString::fromUtf16(GetCompanyName());
  SetSourceColumns(Devices(),
                   {{QStringLiteral("Name"), 150},
                    {QStringLiteral("Location"), 70},
                    {QStringLiteral("Description"), 100},
                    {QStringLiteral("Media"), 50},
                    {QStringLiteral("R/W"), 40},
                    {QStringLiteral("Free Space (kb)"), 100},
                    {QStringLiteral("%1 Format").arg(company), 100},
                    {QStringLiteral("Speed"), 50},
                    {QStringLiteral("Networked"), 100},
                    {QStringLiteral("Permanent"), 50},
                    {QStringLiteral("Guid"), 70}},
                   false);
  // The column set comes from kProjectColumns; several projects may be selected at once, because
  // listing media, deleting and exporting all work on a group.
  std::vector<std::pair<QString, int>> projectColumns;
  for (const SourceColumn& c : kProjectColumns) projectColumns.emplace_back(QString::fromLatin1(c.name), c.width);
  SetSourceColumns(Projects(), projectColumns, true);
  Projects()->EnableHeaderSort();
  // The rows are compared by what they stand for: numbers as numbers, the modification
  // by the file time, not the text shown.
  Projects()->SetCompareCallback([](const QString& a, const QString& b, int column) {
    if (column == kClips || column == kSampleRate || column == kFrameRate) {
      const double x = a == QLatin1String("N/A") ? 0.0 : a.toDouble(), y = b == QLatin1String("N/A") ? 0.0 : b.toDouble();
      return x < y ? -1 : x > y ? 1 : 0;
    }
    return a.compare(b, Qt::CaseInsensitive);
  });
  SetSourceColumns(Folders(), {{QStringLiteral("Folder"), 600}}, true);
  Folders()->EnableHeaderSort();
  // The saved layouts are loaded after the columns have been made with their default widths, as
  // they would otherwise have no columns to apply to.
  Projects()->LoadColumnLayout(QStringLiteral("VIVU project list"));
  Devices()->LoadColumnLayout(QStringLiteral("VIVU device list"));
  // The lists must be filled from a rescan before the check below, which judges the devices by
  // their present state.
  OnRescanDevices();
  if (CheckDefaultProjectDevice() && startupCheck) {
    // Closed once the modal loop runs (the dialog is still being shown here).
    QTimer::singleShot(0, this, [this] { QDialog::accept(); });
    return true;
  }
  // Both heights are taken while the dialog still has its full size; measured after the first
  // fold, the expanded height would be lost.
  m_expandedHeight = height();
  const QWidget* close = Control(1);
  // QRect::bottom is the last row inside the rectangle, hence the + 1. A button at y 300 with a
  // height of 28 has its bottom at 327, which gives a collapsed height of 338 with the margin of
  // 10.
  m_collapsedHeight = close != nullptr ? close->geometry().bottom() + 1 + 10 : height();
  // Set to true so that the toggle on the next line turns it to false and applies the collapsed
  // height.
  m_panelShown = true;
  OnToggleFolderPanel();  // folded at first
  SetTextIfChanged(Control(kPanelLabelId), QStringLiteral("Show/Hide Folders and Projects"));
  return true;
}

// Media devices come first and the other drives after them. A device row's number is an index into
// this joined list, and the Up and Down handlers use the same number directly in GetDeviceList,
// which works only while that list is the leading part.
std::vector<Ptr<VDataSourceDevice>> CDataSourceDlg::AllDevices() const {
  std::vector<Ptr<VDataSourceDevice>> all;
  const Ptr<DataSourceManager> store = Store();
  if (!store) return all;
  for (const Ptr<DataSourceDeviceList>& list : {store->GetDeviceList(), store->GetNonMediaDrives()}) {
    if (!list) continue;
    DataSourceDeviceList::Position position;
    // The loop ends when the position runs out, not when an entry is empty. GetNext moves the
    // position on as it fetches, so the test sees the position that belongs to the entry just
    // read.
    for (Ptr<VDataSourceDevice> d = list->GetFirst(position); position; d = list->GetNext(position)) all.push_back(d);
  }
  return all;
}

// The stored number is looked up in a list built anew, not in one remembered from the time of
// filling. Whatever changes the order or number of devices must therefore call FillDeviceList
// afterwards, or a row would stand for another device.
Ptr<VDataSourceDevice> CDataSourceDlg::GetSelectedDevice() const {
  const std::vector<int> rows = SelectedItemData(Devices());
  if (rows.empty()) return Ptr<VDataSourceDevice>();
  const std::vector<Ptr<VDataSourceDevice>> all = AllDevices();
  const int index = rows.front();
  return index >= 0 && index < int(all.size()) ? all[std::size_t(index)] : Ptr<VDataSourceDevice>();
}

Ptr<DeviceProjectInfo> CDataSourceDlg::GetSelectedProject() const {
  const std::vector<int> rows = SelectedItemData(Projects());
  const Ptr<VDataSourceDevice> device = GetSelectedDevice();
  if (rows.empty() || !device) return Ptr<DeviceProjectInfo>();
  // Only the first selected row counts here. Its number is the place in the listing of
  // m_currentFolder, the same listing that FillProjectList numbered.
  return EntryAt(device->ListProjects(WideText(m_currentFolder).c_str()), rows.front());
}

void CDataSourceDlg::OnRescanDevices() {
  m_viewCdDrives = static_cast<QCheckBox*>(Control(kCdDrivesId))->isChecked();
  Ptr<VProgressDisplay> progress;
  CreateProgressDisplay(progress, false);
  if (const Ptr<DataSourceManager> store = Store()) store->RescanDevices(progress, m_viewCdDrives);
  // The rows are rebuilt and the selection goes with them, so after a rescan no device is selected
  // until a row is clicked or SelectDeviceRow is called.
  FillDeviceList();
  UpdateDefaultDeviceLabel();
}

void CDataSourceDlg::FillDeviceList() {
  CFileDropListCtrl* list = Devices();
  list->clear();
  int row = 0;
  for (const Ptr<VDataSourceDevice>& d : AllDevices()) {
    auto* item = new QTreeWidgetItem(list);
    // Numbers the rows in the order of AllDevices, which GetSelectedDevice relies on to find the
    // device again.
    item->setData(0, Qt::UserRole, row++);
    item->setText(0, QString::fromUtf16(d->GetDeviceName()));
    item->setText(1, QString::fromUtf16(d->GetDrivePath()));
    item->setText(2, QtText(d->GetStatusText()));
    // The values 0, 1 and -1 have a text of their own; a kind that is none of these is shown as
    // "Unknown" and not left blank.
    switch (d->GetMediaKind()) {
      case 0: item->setText(3, QStringLiteral("Audio")); break;
      case 1: item->setText(3, QStringLiteral("Video")); break;
      case -1: item->setText(3, QStringLiteral("Both")); break;
      default: item->setText(3, QStringLiteral("Unknown")); break;
    }
    item->setText(4, d->GetSpareFlag() ? QStringLiteral("R") : QStringLiteral("R/W"));
    // Whole units of 1024, to suit the column's heading: 1048576 is shown as 1024, and anything
    // below 1024 as 0.
    item->setText(5, QString::number(d->GetFreeDeviceSpace() / 1024));
    item->setText(6, d->IsInitialised() ? QStringLiteral("Yes") : QStringLiteral("No"));
    item->setText(7, QString::number(d->GetPerformanceClass()));
    // The network client is asked about first, so a device that has one is not reported as merely
    // shared.
    item->setText(8, d->HasNetworkClient() ? QStringLiteral("PondrelAV")
                     : d->IsNetworkShare() ? QStringLiteral("Shared")
                                           : QStringLiteral("Local"));
    item->setText(9, d->IsPermanent() ? QStringLiteral("Yes") : QStringLiteral("No"));
    const Ptr<DeviceGuid>& guid = d->GetDeviceGuid();
    item->setText(10, guid ? QtText(guid->ToText()) : QStringLiteral("N/A"));
  }
}

void CDataSourceDlg::SelectDeviceRow(int row) {
  CFileDropListCtrl* list = Devices();
  list->clearSelection();
  for (int i = 0; i < list->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = list->topLevelItem(i);
    // Matched by the stored number, not by the position on screen. If no row has it, the list is
    // left with nothing selected.
    if (item->data(0, Qt::UserRole).toInt() != row) continue;
    item->setSelected(true);
    list->setCurrentItem(item);
    list->scrollToItem(item);
  }
  list->setFocus();
}

void CDataSourceDlg::OnSelectDevice() {
  if (!GetSelectedDevice()) return;
  // The order matters. The folder rows must exist before UpdateFolderList tries to highlight one
  // of them, and UpdateFolderList must set m_currentFolder before FillProjectList lists that
  // folder.
  FillFolderList();
  UpdateFolderList();
  FillProjectList();
}

void CDataSourceDlg::FillFolderList() {
  CFileDropListCtrl* list = Folders();
  list->clear();
  const Ptr<VDataSourceDevice> device = GetSelectedDevice();
  const Ptr<DeviceFolderList> folders = device ? device->GetFolders() : Ptr<DeviceFolderList>();
  if (!folders) return;
  int index = 0;
  DeviceFolderList::Position position;
  // The index also moves on for entries that are skipped below, since continue still runs the
  // loop's increment. Each row thus holds the folder's place in the device's full list, which
  // OnStopScanning uses to remove it.
  for (Ptr<DeviceFolder> f = folders->GetFirst(position); position; f = folders->GetNext(position), ++index) {
    // The class name is tested because the static_cast that follows has no check of its own.
    if (!f || !f->HasClassName("DFolder")) continue;
    const auto* folder = static_cast<const WindowsDeviceFolder*>(f.get());
    auto* item = new QTreeWidgetItem(list);
    item->setText(0, QtText(folder->GetRootPath() + folder->GetPath()));
    item->setData(0, Qt::UserRole, index);
  }
}

void CDataSourceDlg::UpdateFolderList() {
  const Ptr<VDataSourceDevice> device = GetSelectedDevice();
  if (!device) {
    LogMessage("CDataSourceDlg::UpdateFolderList - GetSelectedDevice() returned no device");
    return;
  }
  // Kept as the upper limit for browsing: FillSubfolderList and OnSubfolderDoubleClick compare the
  // current folder with it.
  m_deviceRootPath = QString::fromUtf16(device->GetRootPath());
  std::u16string projects;
  device->GetProjectsFolder(projects);
  // The trailing backslash is the form the other methods expect. OnSubfolderDoubleClick cuts it
  // off to go up a level, and the comparison with the root is exact.
  m_currentFolder = WithTrailingBackslash(QtText(projects));
  FillSubfolderList(m_currentFolder);
  SelectScannedFolder(m_currentFolder);
}

void CDataSourceDlg::FillSubfolderList(const QString& path) {
  QListWidget* list = Subfolders();
  list->clear();
  // The disk is read by the native path, whereas the label and m_currentFolder keep the program's
  // own drive form.
  const QString native = QString::fromStdString(NativeOf(path));
  QStringList entries = QDir(native).entryList(QDir::Dirs | QDir::NoDot, QDir::Name | QDir::IgnoreCase);
  // The parent entry leads above the device's root: it is not offered there.
  entries.removeAll(QStringLiteral(".."));
  // Below the root, ".." is put at the head of the list. With the root "D:\", the folder
  // "D:\Work\" gets the entry and "D:\" itself does not.
  if (path != m_deviceRootPath) entries.prepend(QStringLiteral(".."));
  list->addItems(entries);
  SetTextIfChanged(Control(kProjectsLabelId), path);
}

void CDataSourceDlg::SelectScannedFolder(const QString& path) {
  CFileDropListCtrl* list = Folders();
  const auto find = [list](const QString& text) -> QTreeWidgetItem* {
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
      if (list->topLevelItem(i)->text(0).compare(text, Qt::CaseInsensitive) == 0) return list->topLevelItem(i);
    }
    return nullptr;
  };
  QTreeWidgetItem* found = find(path);
  // Scanned folders may be listed without the closing backslash, so "D:\Work\" is tried a second
  // time as "D:\Work".
  if (found == nullptr && path.endsWith(QLatin1Char('\\'))) found = find(path.left(path.size() - 1));
  // A folder that is not in the scan list is no error; the rows selected before stay selected.
  if (found == nullptr) return;
  list->clearSelection();
  found->setSelected(true);
  list->scrollToItem(found);
}

void CDataSourceDlg::OnScannedFolderDoubleClick() {
  const QList<QTreeWidgetItem*> selected = Folders()->selectedItems();
  // The list allows several selected rows, but only one folder can become the current one.
  if (selected.size() != 1) return;
  m_currentFolder = WithTrailingBackslash(selected.front()->text(0));
  FillSubfolderList(m_currentFolder);
  FillProjectList();
}

void CDataSourceDlg::OnSubfolderDoubleClick(const QString& entry) {
  // Folder paths stay within 259 characters.
  constexpr int kLongestPath = 259;
  QString next = m_currentFolder;
  // The parent entry is recognised by its leading dot. Hidden folders are not asked for when the
  // list is filled, so on this platform no ordinary folder in it begins with one.
  if (entry.startsWith(QLatin1Char('.'))) {
    // Never above the device's root.
    if (m_currentFolder == m_deviceRootPath) return;
    // Going up cuts the closing backslash and then everything after the one before it: "D:\A\B\"
    // becomes "D:\A\B" and then "D:\A\", which ends in a backslash again.
    next.chop(1);
    next = next.left(next.lastIndexOf(QLatin1Char('\\')) + 1);
  } else {
    next = WithTrailingBackslash(next) + entry + QLatin1Char('\\');
    // Tested before m_currentFolder is changed, so a refused path leaves the folder and the lists
    // as they were. The length includes the closing backslash.
    if (next.size() > kLongestPath) {
      UserWarning(u"The folder path is too long: %s", WideText(next).c_str());
      return;
    }
  }
  // From here on the folder is accepted; the lists are refilled from m_currentFolder, which must
  // therefore be set first.
  m_currentFolder = next;
  FillSubfolderList(m_currentFolder);
  SelectScannedFolder(m_currentFolder);
  FillProjectList();
}

void CDataSourceDlg::FillProjectList() {
  CFileDropListCtrl* list = Projects();
  list->clear();
  // Refilled along with the rows, one time per listed project, because CompareProjects looks the
  // times up by the number stored in the row.
  m_fileTimes.clear();
  const Ptr<VDataSourceDevice> device = GetSelectedDevice();
  if (!device) return;
  const Ptr<DeviceProjectList> projects = device->ListProjects(WideText(m_currentFolder).c_str());
  if (!projects) return;
  int n = 0;
  DeviceProjectList::Position position;
  for (Ptr<DeviceProjectInfo> p = projects->GetFirst(position); position; p = projects->GetNext(position), ++n) {
    QuillonProjectInfo info(p->GetFullPath(), p->GetThumbnailPath());
    bool read = false;
    // An exception while reading one header is treated like a plain failure, so a damaged project
    // cannot stop the rest from being listed.
    try {
      read = info.ReadHeader();
    } catch (...) {
      read = false;
    }
    // Stored before hidden backups are skipped, so that the entry at n always belongs to project
    // n. Were it done after the test, every backup left out would shift the times that follow.
    m_fileTimes.push_back(read ? info.GetFileTime() : 0);
    if (p->IsBackup() && !m_viewBackupProjects) continue;
    auto* item = new QTreeWidgetItem(list);
    item->setData(0, Qt::UserRole, n);
    const QString name = QtText(p->GetFileName());
    // The third backup of "Film" appears as "Film~3"; the real file name is in the tool tip.
    item->setText(kProject, p->IsBackup() ? QStringLiteral("%1~%2").arg(QtText(p->GetProjectName())).arg(p->GetBackupNumber())
                                          : QtText(p->GetProjectName()));
    item->setToolTip(kProject, name);
    item->setText(kType, ProjectTypeOf(p->GetFileName()));
    // A project that cannot be read still gets a row with its number, so it can be selected and
    // deleted like the others.
    if (!read) {
      item->setText(kComment, QStringLiteral("Invalid Project"));
      for (int c : {int(kClips), int(kSampleRate), int(kFrameRate), int(kLastModified), int(kDuration)})
        item->setText(c, QStringLiteral("N/A"));
      continue;
    }
    item->setText(kComment, QtText(info.GetNotes()));
    // -1 means that the count is not known, unlike 0, which is shown as a number; the duration
    // below follows the same rule.
    item->setText(kClips, info.projectNumberA == -1 ? QStringLiteral("N/A") : QString::number(info.projectNumberA));
    item->setText(kSampleRate, SourceRateText(info.sampleRateNumerator, info.sampleRateDenominator));
    item->setText(kFrameRate, SourceRateText(info.frameRateNumerator, info.frameRateDenominator));
    item->setText(kLastModified, ModifiedText(info.GetFileTime()));
    const int32_t duration = info.GetProjectNumberB();
    item->setText(kDuration, duration == -1 ? QStringLiteral("N/A") : QString::number(duration));
  }
}

// Both items are the numbers stored in the rows, not row positions. Times are compared by value,
// three columns as numbers and the rest as text without regard to case; the result is -1, 0 or 1
// for the first two and a negative, zero or positive number for text.
int CDataSourceDlg::CompareProjects(int item1, int item2, int column) const {
  if (column == kLastModified) {
    // A number outside the stored times counts as 0, the same as an unreadable project, and so
    // sorts before those with a time.
    const auto at = [this](int i) { return i >= 0 && i < int(m_fileTimes.size()) ? m_fileTimes[std::size_t(i)] : 0; };
    return at(item1) < at(item2) ? -1 : at(item1) > at(item2) ? 1 : 0;
  }
  QString a, b;
  // The rows may have been sorted, so the two texts are found by searching for the stored numbers.
  // A number without a row leaves its text empty.
  for (int i = 0; i < Projects()->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* item = Projects()->topLevelItem(i);
    const int data = item->data(0, Qt::UserRole).toInt();
    if (data == item1) a = item->text(column);
    if (data == item2) b = item->text(column);
  }
  if (column == kClips || column == kSampleRate || column == kFrameRate) {
    const double x = a.toDouble(), y = b.toDouble();  // "N/A" counts as 0
    return x < y ? -1 : x > y ? 1 : 0;
  }
  return a.compare(b, Qt::CaseInsensitive);
}

void CDataSourceDlg::OnToggleFolderPanel() {
  m_panelShown = !m_panelShown;
  const int h = m_panelShown ? m_expandedHeight : m_collapsedHeight;
  // A height of 0 means that it has not been measured yet; the flag and the button still change,
  // but the size does not.
  if (h > 0) {
    // A minimum height left from the expanded size would keep the dialog from shrinking.
    setMinimumHeight(0);
    resize(width(), h);
  }
  SetTextIfChanged(Control(kPanelId), m_panelShown ? QStringLiteral("^") : QStringLiteral("v"));
}

void CDataSourceDlg::OnViewBackupProjects() {
  m_viewBackupProjects = !m_viewBackupProjects;
  // The flag leads and the box is set to match it, so the two agree even if they started out
  // differently.
  static_cast<QCheckBox*>(Control(kBackupsId))->setChecked(m_viewBackupProjects);
  FillProjectList();
}

void CDataSourceDlg::UpdateDefaultDeviceLabel() {
  const Ptr<DataSourceManager> store = Store();
  const Ptr<VDataSourceDevice> device = store ? store->GetDefaultProjectDevice() : Ptr<VDataSourceDevice>();
  // A default device that is not connected is still named, with "(OFFLINE)" after it; only a store
  // without a default shows as not specified.
  const QString text = device ? QStringLiteral("Default Project Device: %1%2")
                                    .arg(QString::fromUtf16(device->GetDeviceName()),
                                         device->IsOnline() ? QString() : QStringLiteral("(OFFLINE)"))
                              : QStringLiteral("Default Project Device: NOT SPECIFIED");
  SetTextIfChanged(Control(kDefaultLabelId), text);
}

void CDataSourceDlg::OnSelectDefaultProjectDevice() {
  const Ptr<DataSourceManager> store = Store();
  if (store) {
    CDeviceDlg chooser(this);
    // Only media devices are offered; the plain drives that AllDevices adds are not in this list.
    chooser.devices = store->GetDeviceList();
    chooser.caption = QStringLiteral("Select device to store project files.");
    if (chooser.DoModal() == QDialog::Accepted && chooser.chosenDevice) {
      store->SetDefaultProjectDevice(chooser.chosenDevice);
      // Saved at once, so the choice does not depend on how this dialog is closed later.
      store->SaveDeviceDatabaseDev();
    }
  }
  UpdateDefaultDeviceLabel();
}

bool CDataSourceDlg::CheckDefaultProjectDevice() {
  const Ptr<DataSourceManager> store = Store();
  if (!store) return false;
  // Collects the devices that could serve as default. Their number decides what the user is asked:
  // none gives only a message, one a yes or no question, and several the chooser.
  std::vector<Ptr<VDataSourceDevice>> ready;
  if (const Ptr<DataSourceDeviceList> devices = store->GetDeviceList()) {
    DataSourceDeviceList::Position position;
    for (Ptr<VDataSourceDevice> d = devices->GetFirst(position); position; d = devices->GetNext(position)) {
      if (d->IsInitialised() && d->IsOnline()) ready.push_back(d);
    }
  }
  const char16_t* product = GetProductName();
  if (ready.empty()) {
    const std::u16string gap(19, u' ');
    // The three product names passed to UserMessage fill the three %s in this order; a change to
    // the text has to keep their number.
    const std::u16string format = u"No online %s devices have been found on this machine." + gap +
                                  u"\nPlease connect a %s device to this machine and 'Rescan devices'" + gap +
                                  u"\nor convert an existing drive to a %s compatible device" + gap +
                                  u"\nusing the 'Convert to Media device' button.";
    UserMessage(format.c_str(), product, product, product);
    return false;
  }
  // Asks the store each time it is called, because the questions below may change the default
  // between the first call and the last.
  const auto defaultReady = [&store] {
    const Ptr<VDataSourceDevice> d = store->GetDefaultProjectDevice();
    return d && d->IsOnline() && d->IsInitialised();
  };
  if (defaultReady()) return true;
  const Ptr<VDataSourceDevice> current = store->GetDefaultProjectDevice();
  std::u16string text = current ? u"The default project device (" + std::u16string(current->GetDeviceName()) +
                                      u") is OFFLINE."
                                : std::u16string(u"No default project device has been selected.");
  text += u"\nA default project device must be specified to function correctly.";
  if (ready.size() == 1) {
    text += u"\nWould you like to make the device (" + std::u16string(ready.front()->GetDeviceName()) +
            u") the default project device?";
    // The text holds a device name and so goes in as an argument; a percent sign in the name would
    // be taken for a format if it were passed directly.
    if (UserYesNo(u"%s", text.c_str())) {
      store->SetDefaultProjectDevice(ready.front());
      store->SaveDeviceDatabaseDev();
    }
  } else {
    text += u"\nDo you want to select a device to store your default project files now ?";
    if (UserYesNo(u"%s", text.c_str())) OnSelectDefaultProjectDevice();
  }
  UpdateDefaultDeviceLabel();
  // A refusal, or a chooser closed without a choice, ends here with false. OnOK then keeps the
  // dialog open.
  return defaultReady();
}

void CDataSourceDlg::OnOK() {
  if (!CheckDefaultProjectDevice()) return;
  CCoolDialog::OnOK();
}

void CDataSourceDlg::OnConvertToMediaDevice() {
  const Ptr<VDataSourceDevice> device = GetSelectedDevice();
  if (!device) return;
  if (device->IsInitialised()) {
    UserMessage(u"This device is already in %s Media format", GetProductName());
    return;
  }
  // The question is put only for a single-folder device; for the others the left side is false and
  // the conversion goes on without it.
  if (device->IsSingleFolderDevice() &&
      !UserYesNo(u"Formatting this drive will erase all existing data on this drive. \n Are you sure you wish to "
                 u"continue?")) {
    return;
  }
  DevicePropDlg properties(this);
  properties.SetDevice(device);
  // The properties are filled in before formatting, and cancelling them leaves the device
  // unformatted.
  if (properties.DoModal() != QDialog::Accepted) return;
  if (!device->Format()) UserWarning(u"Failed to format device");
  // Runs after a failed format as well, so the list shows the state the device is really in.
  OnRescanDevices();
}

void CDataSourceDlg::OnSetDeviceInfo() {
  const Ptr<VDataSourceDevice> device = GetSelectedDevice();
  // The information is saved on the device itself, so it must be initialised and online.
  if (!device || !device->IsInitialised() || !device->IsOnline()) return;
  DevicePropDlg properties(this);
  properties.SetDevice(device);
  if (properties.DoModal() != QDialog::Accepted) return;
  device->SaveDeviceInfo();
  // Two records are brought up to date: the one on the device above and the one in the store's
  // database here.
  if (const Ptr<DataSourceManager> store = Store()) store->SaveDeviceDatabaseDev();
  FillDeviceList();
}

void CDataSourceDlg::OnDeviceUp() {
  const std::vector<int> rows = SelectedItemData(Devices());
  const Ptr<DataSourceManager> store = Store();
  const Ptr<DataSourceDeviceList> list = store ? store->GetDeviceList() : Ptr<DataSourceDeviceList>();
  if (rows.empty() || !list) return;
  const int i = rows.front();
  // The first row cannot go up. Rows from GetCount on are plain drives, which stand after the
  // media devices and have no place in this list.
  if (i <= 0 || i >= list->GetCount()) return;
  const Ptr<VDataSourceDevice> device = (*list)[i];
  if (!device->IsInitialised()) return;
  DataSourceDeviceList::Position at;
  // With A, B, C and i = 2, removing C leaves A, B; the entry at i - 1 is then B, and inserting
  // before it gives A, C, B. The device pointer taken above keeps C alive while it is in neither
  // place.
  list->GetNthItem(i, at);
  list->RemoveItem(at);
  DataSourceDeviceList::Position before;
  list->GetNthItem(i - 1, before);
  list->InsertBefore(before, device);
  store->SaveDeviceDatabaseDev();
  FillDeviceList();
  // The moved device is selected again, so a further click on Up carries the same one on.
  SelectDeviceRow(i - 1);
}

void CDataSourceDlg::OnDeviceDown() {
  const std::vector<int> rows = SelectedItemData(Devices());
  const Ptr<DataSourceManager> store = Store();
  const Ptr<DataSourceDeviceList> list = store ? store->GetDeviceList() : Ptr<DataSourceDeviceList>();
  if (rows.empty() || !list) return;
  const int i = rows.front();
  // The last media device cannot go down, even though rows of plain drives may follow it on
  // screen.
  if (i < 0 || i >= list->GetCount() - 1) return;
  const Ptr<VDataSourceDevice> device = (*list)[i];
  if (!device->IsInitialised()) return;
  DataSourceDeviceList::Position at;
  list->GetNthItem(i, at);
  list->RemoveItem(at);
  DataSourceDeviceList::Position after;
  // After the removal the former neighbour has moved up to i. With A, B, C and i = 0 the list is
  // B, C; the entry at 0 is B, and inserting after it gives B, A, C.
  list->GetNthItem(i, after);
  list->InsertAfter(after, device);
  store->SaveDeviceDatabaseDev();
  FillDeviceList();
  SelectDeviceRow(i + 1);
}

void CDataSourceDlg::OnDeleteProject() {
  const Ptr<VDataSourceDevice> device = GetSelectedDevice();
  if (!device) return;
  const std::vector<int> rows = SelectedItemData(Projects());
  if (rows.empty()) {
    UserWarning(u"No projects selected");
    return;
  }
  const std::u16string folder = WideText(m_currentFolder);
  // Every selected row is resolved before anything is deleted.
  const Ptr<DeviceProjectList> listed = device->ListProjects(folder.c_str());
  std::vector<Ptr<DeviceProjectInfo>> chosen;
  for (std::size_t k = 0; k < rows.size(); ++k) {
    Ptr<DeviceProjectInfo> p = EntryAt(listed, rows[k]);
    if (!p) {
      // If the first selected row cannot be resolved, nothing is deleted; later ones are just left
      // out. Past this loop, chosen therefore holds at least one project, which the question below
      // relies on.
      if (k == 0) return;
      continue;
    }
    chosen.push_back(p);
  }
  const bool several = chosen.size() > 1;
  if (several ? !UserYesNo(u"Are you sure you want to delete these projects?")
              : !UserYesNo(u"Are you sure you want to delete this project?\n%s", chosen.front()->GetFileName().c_str())) {
    return;
  }
  bool removeBackups = false, deleteMedia = false;
  // For several projects the answers are collected once and hold for all of them; for a single one
  // they are asked inside the loop. The media question comes only after a yes to the backups.
  if (several) {
    removeBackups = UserYesNo(u"Do you wish to remove all backups for these projects as well?");
    if (removeBackups) {
      deleteMedia = UserYesNo(u"Do you wish to delete the media for these projects as well?\n\n%s", kMediaNote);
    }
  }
  // Closed by EndLongOperation after the loop. The loop leaves a project only with continue, and
  // must not return, or the operation would stay open.
  BeginLongOperation();
  const Ptr<DataSourceManager> store = Store();
  for (const Ptr<DeviceProjectInfo>& project : chosen) {
    const std::u16string name = project->GetFileName();
    if (!several && !project->IsBackup()) {
      // Backups of this project file only: never another project of the same name.
      bool hasBackup = false;
      if (const Ptr<DeviceProjectList> now = device->ListProjects(folder.c_str())) {
        const std::u16string owner = project->GetFileName() + u"-";
        DeviceProjectList::Position position;
        for (Ptr<DeviceProjectInfo> p = now->GetFirst(position); position && !hasBackup; p = now->GetNext(position)) {
          hasBackup = p->IsBackup() && p->GetFileName().size() > owner.size() &&
                      QtText(p->GetFileName()).startsWith(QtText(owner), Qt::CaseInsensitive);
        }
      }
      bool askMedia = true;
      if (hasBackup) {
        removeBackups = UserYesNo(u"Do you wish to remove all backups for this project as well?");
        // If the backups are to stay, the media are not asked about and are kept, because
        // OwnMediaOf ignores the backups of a chosen project and would count media they need as
        // unused.
        askMedia = removeBackups;
      }
      if (askMedia) {
        deleteMedia = UserYesNo(u"Do you wish to delete the media for this project as well?\n\n%s", kMediaNote);
      }
    }
    if (deleteMedia && !project->IsBackup()) {
      // Has to run before DeleteProject, while the project file can still be read for its media.
      const Ptr<MediaGuidSet> guids = OwnMediaOf(device, folder, project, chosen);
      // Open media are closed before the purge, so that no file is removed while the store still
      // has it open.
      if (store) store->CloseAllMedia();
      if (guids && !guids->IsEmpty()) {
        // "<folder of the project without its drive>\Media"
        std::u16string path = project->GetFullPath();
        // "D:\Work\Film.x" becomes "D:\Work\", then "\Work\" and "Work\", and at last
        // "Work\Media". Without any backslash find_last_of gives npos, and npos + 1 is 0, so the
        // path ends up as "Media".
        path.resize(path.find_last_of(u'\\') + 1);
        if (path.size() > 2 && path[1] == u':') path.erase(0, 2);
        if (!path.empty() && path.front() == u'\\') path.erase(0, 1);
        path += u"Media";
        Ptr<DeviceFolder> mediaFolder;
        // FindFolder belongs to WindowsDevice, so the class is checked before the cast. Another
        // kind of device leaves mediaFolder empty, which is logged, and the project is still
        // deleted.
        if (device->HasClassName("WindowsDevice")) {
          mediaFolder = static_cast<WindowsDevice*>(device.get())->FindFolder(path.c_str());
        }
        if (!mediaFolder) {
          LogMessageW(u"CDataSourceDlg::OnDeleteProject - WARNING: Could not find a media directory for project %s",
                      project->GetFullPath().c_str());
        } else {
          mediaFolder->Purge(guids.get(), true);
        }
      }
    }
    if (!device->DeleteProject(project.get())) {
      UserWarning(u"Could not delete project %s", name.c_str());
      LogMessageW(u"Could not delete project %s", name.c_str());
      // The backups of a project that could not be deleted are left alone, and the loop goes on
      // with the next one.
      continue;
    }
    if (removeBackups && !project->IsBackup()) DeleteProjectBackups(device, folder.c_str(), project);
  }
  EndLongOperation();
  FillProjectList();
}

void CDataSourceDlg::OnListMediaGuids() {
  const std::vector<int> rows = SelectedItemData(Projects());
  const Ptr<VDataSourceDevice> device = GetSelectedDevice();
  if (rows.empty() || !device) return;
  const Ptr<DeviceProjectList> listed = device->ListProjects(WideText(m_currentFolder).c_str());
  std::vector<std::u16string> paths;
  for (const int row : rows) {
    const Ptr<DeviceProjectInfo> p = EntryAt(listed, row);
    if (!p) continue;
    QuillonProjectInfo info(p->GetFullPath(), p->GetThumbnailPath());
    bool read = false;
    try {
      read = info.ReadHeader();
    } catch (...) {
      read = false;
    }
    // Only projects whose header can be read are passed on; the others are named in the log. The
    // dialog opens even if none remain.
    if (read) {
      paths.push_back(p->GetFullPath());
    } else {
      LogMessageW(u"CDataSourceDlg::OnListMediaGuids: project: %s read info not okay", p->GetFullPath().c_str());
    }
  }
  CProjectMediaDlg media(this);
  media.SetProjects(std::move(paths));
  media.DoModal();
}

void CDataSourceDlg::OnStopScanning() {
  const Ptr<VDataSourceDevice> device = GetSelectedDevice();
  const std::vector<int> rows = SelectedItemData(Folders());
  if (!device || rows.empty()) return;
  const Ptr<DeviceFolderList> folders = device->GetFolders();
  if (!folders) return;
  const QList<QTreeWidgetItem*> selected = Folders()->selectedItems();
  const bool asked = rows.size() == 1
                         ? UserYesNo(u"Remove %s from the scan list of %s ?", WideText(selected.front()->text(0)).c_str(),
                                     device->GetDrivePath())
                         : UserYesNo(u"Remove %d folders from the scan list of %s ?", int(rows.size()),
                                     device->GetDrivePath());
  if (!asked) return;
  // Highest index first, so that a removal never shifts an index still to come.
  std::set<int> indexes;
  // The set sorts the indexes and drops repeats, and the range test discards rows that the folder
  // list no longer has.
  for (const int row : rows) {
    if (row >= 0 && row < folders->GetCount()) indexes.insert(row);
  }
  const Ptr<DataSourceManager> store = Store();
  for (auto it = indexes.rbegin(); it != indexes.rend(); ++it) {
    DeviceFolderList::Position at;
    // Fetches the entry and sets at, the position RemoveItem needs. The folder pointer keeps the
    // entry alive after its removal, for the call to the store.
    const Ptr<DeviceFolder> folder = folders->GetNthItem(*it, at);
    if (!folder || !folder->HasClassName("DFolder")) continue;
    LogMessageW(u"Remove item %d %s", *it, static_cast<const WindowsDeviceFolder*>(folder.get())->GetFullPath().c_str());
    // With 1 and 3 selected, 3 goes first; taking out 1 first would have moved the other folder to
    // 2.
    folders->RemoveItem(at);
    if (store) store->RemoveMediaFolder(folder);
  }
  device->SaveDeviceInfo();
  // Refills all three lists, as the remaining folders now have new numbers. This also returns the
  // view to the device's projects folder.
  OnSelectDevice();
}

void CDataSourceDlg::OnRevealFolder() {
  const QList<QTreeWidgetItem*> selected = Folders()->selectedItems();
  if (selected.isEmpty()) return;
  // The desktop's file manager opens the folder; started by its full path with the
  // folder as its one argument, never through a shell, never waited for.
  const std::string folder = NativeOf(selected.front()->text(0));
  const std::string program = "/usr/bin/xdg-open";
  // A replacement opener gets the same program and argument, and its result is not looked at.
  if (FolderOpener()) {
    FolderOpener()(program, {folder});
    return;
  }
  if (!QProcess::startDetached(QString::fromStdString(program), {QString::fromStdString(folder)})) {
    LogMessage("CDataSourceDlg::OnRevealFolder - cannot start %s", program.c_str());
  }
}

void CDataSourceDlg::OnDisconnectDevice() {
  const Ptr<VDataSourceDevice> device = GetSelectedDevice();
  if (!device || !UserYesNo(u"Do you really want to permantly remove this device?")) return;
  if (const Ptr<DataSourceManager> store = Store()) store->RemoveDeviceFromDatabase(device);
  // Rebuilds the device rows, whose numbers no longer fit once the device has left the database.
  OnRescanDevices();
}

void CDataSourceDlg::OnLocaliseProject() {
  const Ptr<DeviceProjectInfo> project = GetSelectedProject();
  const Ptr<DataSourceManager> store = Store();
  if (project && store) store->LocaliseProject(project);
}

void CDataSourceDlg::OnExportProjectToDevice() {
  const Ptr<VDataSourceDevice> device = GetSelectedDevice();
  const std::vector<int> rows = SelectedItemData(Projects());
  if (!device || rows.empty()) return;
  const Ptr<DeviceProjectList> listed = device->ListProjects(WideText(m_currentFolder).c_str());
  if (!EntryAt(listed, rows.front())) return;
  std::u16string openName;
  bool modified = false;
  // Without an edit engine no project counts as modified, and the question about saving is never
  // put.
  if (editEngine != nullptr) {
    if (const Ptr<VProjectInfo> open = editEngine->GetProjectInfo()) openName = open->GetName();
    modified = editEngine->IsProjectModified();
  }
  const Ptr<DataSourceManager> store = Store();
  if (!store) return;
  CDeviceDlg chooser(this);
  chooser.devices = store->GetDeviceList();
  if (chooser.DoModal() != QDialog::Accepted || !chooser.chosenDevice) return;
  for (const int row : rows) {
    const Ptr<DeviceProjectInfo> project = EntryAt(listed, row);
    if (!project) continue;
    // The open project is recognised by its name alone. It is saved before the export, which works
    // from the project on disk; after a no, the export still goes ahead without the unsaved
    // changes.
    if (modified && project->GetProjectName() == openName &&
        UserYesNo(u"The project '%s' is currently open and not saved, would you like to save it now.\nIf you do not "
                  u"save it, then current changes will not be exported.",
                  openName.c_str())) {
      Actions::GetInstance().DoAction(14);
    }
    // The second question appears only if the export fails. A yes goes on with the next project
    // and a no ends the loop; projects exported before that are not undone.
    if (!store->ExportProjectToDevice(project, chooser.chosenDevice, Ptr<MediaGuidSet>()) &&
        !UserYesNo(u"An error occured exporting this project. Check disk space. Continue ?")) {
      break;
    }
  }
  // Exporting uses up space on the target, so the devices are scanned again to show it.
  OnRescanDevices();
}
