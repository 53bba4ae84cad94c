/*
 * Lets the user pick a project file by device, folder and name. Each choice narrows the next: the
 * device row sets m_device or m_baseFolder, UpdateFolderList derives m_root and m_folder from it,
 * and FillProjectList lists the projects of m_folder. Rows keep their index in the underlying list
 * as user data, so a selection can be traced back after sorting. OnTimer changes the thumbnails
 * once a second while that view is on. OnOK stores the choice in m_chosen, which
 * GetSelectedProject still answers when the dialog is hidden, and saves the device and view for
 * the next time.
 */
#include "gui/dialogs/CProjectOpenDlg.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QHeaderView>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <cmath>
#include <memory>

#include "base/CheckedPtrCast.h"
#include "gui/dialogs/ProjectDialogSupport.h"
#include "gui/draw/CFileDropListCtrl.h"
#include "media/store/DataSourceDevices.h"
#include "media/store/DataSourceManager.h"
#include "platform/DriveTable.h"
#include "runtime/AppFolders.h"
#include "runtime/ConfigSections.h"
#include "runtime/RegistryConfig.h"
#include "runtime/VUI.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/edit/QuillonProjectInfo.h"
#include "video/BitmapThumbnail.h"

// Project whose row the next FillProjectList selects. That fill empties it, so the mark works
// once; a fill that ends early for want of a device or list leaves it in place.
QString CProjectOpenDlg::s_lastProjectName;

namespace {

using OpenIds = CProjectOpenDlg;

constexpr ControlTemplate kOpenControls[] = {
    {ControlKind::Label, -1, "Select Device", 7, 7, 100, 10},
    {ControlKind::ListCtrl, OpenIds::kDevicesId, "", 7, 18, 446, 56},
    {ControlKind::Label, -1, "Folders:", 7, 80, 100, 10},
    {ControlKind::ListBox, OpenIds::kFoldersId, "", 7, 91, 110, 150},
    {ControlKind::Label, -1, "Select Project:", 123, 80, 100, 10},
    {ControlKind::ListCtrl, OpenIds::kProjectsId, "", 123, 91, 330, 150},
    {ControlKind::CheckBox, OpenIds::kBackupsId, "View Backups", 7, 248, 70, 10},
    {ControlKind::CheckBox, OpenIds::kDetailsId, "Details", 123, 248, 50, 10},
    {ControlKind::CheckBox, OpenIds::kThumbnailsId, "Thumbnails", 176, 248, 60, 10},
    {ControlKind::DefPushButton, 1, "OK", 348, 246, 50, 14},
    {ControlKind::PushButton, 2, "Cancel", 403, 246, 50, 14},
};

struct OpenColumn {
  const char* name;
  int width;
};
// FillDeviceList writes these columns by the literal numbers 0 to 5, so a change of order here
// needs the same change there.
constexpr OpenColumn kDeviceColumns[] = {{"Device", 150}, {"Description", 200}, {"Free Space (kb)", 100},
                                         {"DSP Format", 100}, {"Online", 70}, {"Guid", 70}};
constexpr OpenColumn kProjectColumns[] = {{"Project", 170}, {"Type", 70}, {"Comment", 300}, {"Clips", 80},
                                          {"Sample Rate", 80}, {"Frame Rate", 80}, {"Duration(secs)", 80},
                                          {"Last Modified", 80}};

template <std::size_t N>
void SetColumns(CFileDropListCtrl* list, const OpenColumn (&columns)[N]) {
  QStringList names;
  for (const OpenColumn& c : columns) names << QString::fromLatin1(c.name);
  list->setColumnCount(int(N));
  list->setHeaderLabels(names);
  for (std::size_t i = 0; i < N; ++i) list->setColumnWidth(int(i), columns[i].width);
  list->setSelectionBehavior(QAbstractItemView::SelectRows);
  list->header()->setSectionsMovable(true);
}

// Devices() and Projects() cast without a check and depend on the first case. The two view choices
// are check boxes in the template but become radio buttons here; their automatic exclusion, which
// works among radio buttons of the same parent, is off because the constructor groups them in
// m_view.
QWidget* MakeOpenLists(const ControlTemplate& c, QWidget* parent) {
  if (c.id == OpenIds::kDevicesId || c.id == OpenIds::kProjectsId) return new CFileDropListCtrl(parent);
  if (c.id == OpenIds::kDetailsId || c.id == OpenIds::kThumbnailsId) {
    auto* radio = new QRadioButton(QString::fromUtf8(c.text), parent);
    radio->setAutoExclusive(false);
    return radio;
  }
  return nullptr;
}

constexpr int64_t kFileTimeUnixEpoch = 116444736000000000LL;  // 100 ns units from 1601 to 1970

// Drops the part below a second and shows UTC, not local time. 116444736010000000 is 10000000
// units after the epoch, so it reads as one second past midnight on 1 January 1970.
QString FileTimeText(int64_t fileTime) {
  const QDateTime when = QDateTime::fromSecsSinceEpoch((fileTime - kFileTimeUnixEpoch) / 10000000, Qt::UTC);
  return when.toString(QStringLiteral("d MMM, yyyy  HH:mm:ss"));
}

// 30000 over 1001 gives about 29.97. A zero denominator or a numerator of zero or less gives
// "N/A", which CompareItems later reads as 0.
QString RateText(int32_t numerator, int32_t denominator) {
  if (denominator == 0 || numerator <= 0) return QStringLiteral("N/A");
  return FormatNumber("%f", double(numerator) / double(denominator));
}

QString TypeOf(const QString& path) {
  const QString lower = path.toLower();
  if (lower.endsWith(QStringLiteral(".mv2"))) return QStringLiteral("MV2");
  if (lower.endsWith(QStringLiteral(".mt"))) return QStringLiteral("MT");
  return QStringLiteral("Quillon");
}

/// A thumbnail bitmap as a 64 x 64 picture (null for a bitmap of another depth).
QImage ThumbnailImage(const BitmapHandle& bitmap) {
  // QImage reads widthBytes times height bytes straight from the buffer, so a shorter buffer is
  // refused first: 64 rows of 256 bytes need 16384.
  if (!bitmap || bitmap->width <= 0 || bitmap->height <= 0 ||
      bitmap->bits.size() < std::size_t(bitmap->widthBytes) * std::size_t(bitmap->height)) {
    return QImage();
  }
  QImage::Format format = QImage::Format_Invalid;
  if (bitmap->bitsPerPixel == 32) format = QImage::Format_RGB32;
  if (bitmap->bitsPerPixel == 24) format = QImage::Format_BGR888;
  if (format == QImage::Format_Invalid) return QImage();
  const QImage view(bitmap->bits.data(), bitmap->width, bitmap->height, bitmap->widthBytes, format);
  return view.scaled(CProjectOpenDlg::kThumbnailSize, CProjectOpenDlg::kThumbnailSize, Qt::IgnoreAspectRatio,
                     Qt::SmoothTransformation);
}

QImage DefaultThumbnail() {
  QImage image(QStringLiteral(":/bitmaps/288.bmp"));
  if (image.isNull()) {
    image = QImage(CProjectOpenDlg::kThumbnailSize, CProjectOpenDlg::kThumbnailSize, QImage::Format_RGB32);
    image.fill(Qt::darkGray);
  }
  return image.scaled(CProjectOpenDlg::kThumbnailSize, CProjectOpenDlg::kThumbnailSize);
}

/// The index-th thumbnail of a project, null when it has none there.
QImage ProjectThumbnail(const QuillonProjectInfo& info, int index) {
  auto* thumbnail = dynamic_cast<BitmapThumbnail*>(info.GetThumbnail(index).get());
  return thumbnail != nullptr ? ThumbnailImage(thumbnail->GetBitmap()) : QImage();
}

/// The base folder's Projects folder, ending in a backslash; empty without a base folder.
QString BaseProjectsFolder() {
  const char16_t* base = GetBaseFolder();
  if (base == nullptr || *base == 0) return QString();
  return WithTrailingBackslash(QString::fromUtf16(GetProjectsFolder()));
}

/// Whether `path` lies in `folder` (one ending in a backslash), letter case ignored.
bool InFolder(const QString& path, const QString& folder) {
  // The closing backslash matters: with "D:\Projects\" a path under "D:\Projects2" does not match.
  // The empty check is needed because every string starts with the empty one.
  return !folder.isEmpty() && path.startsWith(folder, Qt::CaseInsensitive);
}

int ThumbnailCount(const QuillonProjectInfo& info) {
  const Ptr<VList<Ptr<VObject>>> list = CheckedPtrCast<VList<Ptr<VObject>>>(info.GetThumbnailList());
  return list ? list->GetCount() : 0;
}

}  // namespace

const DialogTemplate kProjectOpenTemplate{"IDD_PROJECT_OPEN", "Select Project to Open", 460, 267, "Tahoma", 8,
                                          kOpenControls};

namespace {
const DialogRegistration kOpenRegistration(kProjectOpenTemplate, [] {
  return std::unique_ptr<QDialog>(std::make_unique<CProjectOpenDlg>());
});
}  // namespace

CProjectOpenDlg::CProjectOpenDlg(QWidget* parent) : CCoolDialog(kProjectOpenTemplate, parent, MakeOpenLists) {
  m_view = GroupRadioButtons(this, {kDetailsId, kThumbnailsId});
  // The folder list comes first because it sets m_folder, which FillProjectList reads.
  connect(Devices(), &QTreeWidget::itemClicked, this, [this] {
    UpdateFolderList();
    FillProjectList();
  });
  connect(Folders(), &QListWidget::itemDoubleClicked, this,
          [this](QListWidgetItem* item) { OnFolderDoubleClick(item->text()); });
  connect(static_cast<QCheckBox*>(Control(kBackupsId)), &QAbstractButton::clicked, this, [this] { FillProjectList(); });
  connect(m_view, &QButtonGroup::idClicked, this, [this] { FillProjectList(); });
  connect(Projects(), &QTreeWidget::itemDoubleClicked, this, [this] { OnOK(); });
  connect(static_cast<QPushButton*>(Control(1)), &QAbstractButton::clicked, this, [this] { OnOK(); });
  connect(static_cast<QPushButton*>(Control(2)), &QAbstractButton::clicked, this, [this] { OnCancel(); });
}

CProjectOpenDlg::~CProjectOpenDlg() = default;

CFileDropListCtrl* CProjectOpenDlg::Devices() const { return static_cast<CFileDropListCtrl*>(Control(kDevicesId)); }
CFileDropListCtrl* CProjectOpenDlg::Projects() const { return static_cast<CFileDropListCtrl*>(Control(kProjectsId)); }
QListWidget* CProjectOpenDlg::Folders() const { return static_cast<QListWidget*>(Control(kFoldersId)); }
bool CProjectOpenDlg::Thumbnails() const { return CheckedRadio(m_view) == kThumbnailsId; }

bool CProjectOpenDlg::OnInitDialog() {
  CCoolDialog::OnInitDialog();
  SetColumns(Devices(), kDeviceColumns);
  SetColumns(Projects(), kProjectColumns);
  Devices()->EnableHeaderSort();
  Projects()->EnableHeaderSort();
  Projects()->SetCompareCallback([this](const QString& a, const QString& b, int column) {
    return CompareItems(a, b, column);
  });
  // setChecked does not emit a click, so this triggers no fill; the view is set before
  // FillProjectList below because that asks Thumbnails().
  m_view->button(g_globalSetupSettings.projectOpenView == 0 ? kDetailsId : kThumbnailsId)->setChecked(true);
  // Each of these three uses the result of the one before: the selected device, then its folder,
  // then the projects in it.
  FillDeviceList();
  UpdateFolderList();
  FillProjectList();
  if (m_timer == nullptr) {
    m_timer = new QTimer(this);
    m_timer->setObjectName(QStringLiteral("timer%1").arg(kTimerId));
    connect(m_timer, &QTimer::timeout, this, [this] { OnTimer(); });
  }
  m_timer->start(1000);
  Projects()->LoadColumnLayout(QStringLiteral("open projects"));
  Devices()->LoadColumnLayout(QStringLiteral("open devices"));
  return true;
}

// Fills in the devices and, when none of them has the base projects folder as its own, a row for
// that folder. The row to select is chosen in this order: the base folder if the open project lies
// in it, the device used last, the first row.
void CProjectOpenDlg::FillDeviceList() {
  CFileDropListCtrl* list = Devices();
  list->clear();
  const Ptr<DataSourceManager> store = GetDataSourceManager();
  const Ptr<DataSourceDeviceList> devices = store ? store->GetDeviceList() : Ptr<DataSourceDeviceList>();
  const QString base = BaseProjectsFolder();
  bool baseIsDevice = false;
  int index = 0;
  DataSourceDeviceList::Position position;
  for (Ptr<VDataSourceDevice> d = devices ? devices->GetFirst(position) : Ptr<VDataSourceDevice>(); devices && position;
       d = devices->GetNext(position), ++index) {
    std::u16string projects;
    // Both sides end in a backslash and letter case is ignored, so "D:\Projects" and
    // "d:\projects\" count as the same folder.
    if (d->GetProjectsFolder(projects) && WithTrailingBackslash(QtText(projects)).compare(base, Qt::CaseInsensitive) == 0) {
      baseIsDevice = true;
    }
    auto* item = new QTreeWidgetItem(list);
    item->setText(0, QString::fromUtf16(d->GetDeviceName()));
    item->setText(1, QtText(d->GetStatusText()));
    const int64_t free = d->GetFreeDeviceSpace();
    item->setText(2, QString::number(free < 0 ? 0 : free / 1024));
    item->setText(3, QStringLiteral("No"));
    item->setText(4, d->IsOnline() ? QStringLiteral("Yes") : QStringLiteral("No"));
    const Ptr<DeviceGuid>& guid = d->GetDeviceGuid();
    item->setText(5, guid ? QtText(guid->ToText()) : QStringLiteral("N/A"));
    item->setData(0, Qt::UserRole, index);
    if (guid && !g_lastDevice.IsZero() && guid->ToText() == g_lastDevice.ToText()) item->setSelected(true);
  }
  // Projects saved where a new project goes are reached here even though no media
  // device holds them.
  if (!baseIsDevice && !base.isEmpty()) {
    auto* item = new QTreeWidgetItem(list);
    item->setText(0, QStringLiteral("Base Folder"));
    item->setText(1, base);
    item->setText(2, QStringLiteral("N/A"));
    item->setText(3, QStringLiteral("No"));
    item->setText(4, QStringLiteral("Yes"));
    item->setText(5, QStringLiteral("N/A"));
    // This row has no place in the device list, so it carries a marker that BaseFolderChosen looks
    // for instead of an index.
    item->setData(0, Qt::UserRole, kBaseFolderRow);
    const QString open = editEngine != nullptr ? QtText(editEngine->GetProjectPath()) : QString();
    if (InFolder(open, base)) {
      list->clearSelection();
      item->setSelected(true);
    }
  }
  if (list->selectedItems().isEmpty() && list->topLevelItemCount() > 0) list->topLevelItem(0)->setSelected(true);
}

Ptr<VDataSourceDevice> CProjectOpenDlg::GetSelectedDevice() const {
  const QList<QTreeWidgetItem*> selected = Devices()->selectedItems();
  const Ptr<DataSourceManager> store = GetDataSourceManager();
  const Ptr<DataSourceDeviceList> devices = store ? store->GetDeviceList() : Ptr<DataSourceDeviceList>();
  if (selected.isEmpty() || !devices) return Ptr<VDataSourceDevice>();
  // The stored index is used, not the row number, because a header sort moves rows. The range
  // check turns an index outside the list into no device.
  const int index = selected.front()->data(0, Qt::UserRole).toInt();
  if (index < 0 || index >= devices->GetCount()) return Ptr<VDataSourceDevice>();
  return (*devices)[index];
}

bool CProjectOpenDlg::BaseFolderChosen() const {
  const QList<QTreeWidgetItem*> selected = Devices()->selectedItems();
  return !selected.isEmpty() && selected.front()->data(0, Qt::UserRole).toInt() == kBaseFolderRow;
}

// Gives the list that the row indexes of FillProjectList refer to. A device is asked each time;
// the base folder's list is kept and read again only when a fresh one is asked for, none is held
// or the folder has changed, so a file added meanwhile does not shift the indexes.
Ptr<DeviceProjectList> CProjectOpenDlg::ListedProjects(bool fresh) {
  if (m_device) return m_device->ListProjects(WideText(m_folder).c_str());
  if (!m_baseFolder) return Ptr<DeviceProjectList>();
  if (fresh || !m_baseProjects || m_baseListed != m_folder) {
    m_baseProjects = ListProjectFiles(WideText(m_folder));
    m_baseListed = m_folder;
  }
  return m_baseProjects;
}

void CProjectOpenDlg::ListSubFolders() {
  QListWidget* folders = Folders();
  folders->clear();
  const QString native = QString::fromStdString(plat::DriveTable::Get().ToNative(std::u16string_view(WideText(m_folder))));
  const QStringList entries = QDir(native).entryList(QDir::Dirs | QDir::NoDot, QDir::Name | QDir::IgnoreCase);
  // At the root ".." is left out, so browsing can't leave it. For a device the root is its root
  // path, so the user can climb above its projects folder; for the base folder the projects folder
  // itself is the root.
  const bool atRoot = m_folder.compare(WithTrailingBackslash(m_root), Qt::CaseInsensitive) == 0;
  for (const QString& entry : entries) {
    if (entry == QStringLiteral("..") && atRoot) continue;
    folders->addItem(entry);
  }
}

void CProjectOpenDlg::UpdateFolderList() {
  m_device = GetSelectedDevice();
  // The base folder counts only when no device is selected, so m_device and m_baseFolder are never
  // both set.
  m_baseFolder = !m_device && BaseFolderChosen();
  if (m_baseFolder) {
    m_root = BaseProjectsFolder();
    m_folder = m_root;
    ListSubFolders();
    return;
  }
  if (!m_device) {
    Folders()->clear();
    LogMessage("CProjectOpenDlg::UpdateFolderList - GetSelectedDevice() returned no device");
    return;
  }
  m_root = QString::fromUtf16(m_device->GetRootPath());
  std::u16string projects;
  m_folder = m_device->GetProjectsFolder(projects) ? WithTrailingBackslash(QtText(projects)) : WithTrailingBackslash(m_root);
  ListSubFolders();
}

void CProjectOpenDlg::OnFolderDoubleClick(const QString& entry) {
  if (entry.startsWith(QLatin1Char('.'))) {
    QString up = m_folder;
    // Without its last backslash "D:\Projects\Old\" is cut after the one before "Old", which gives
    // "D:\Projects\"; the result keeps the closing backslash that appending an entry relies on.
    // With no backslash left the folder stays.
    if (up.endsWith(QLatin1Char('\\'))) up.chop(1);
    const int cut = up.lastIndexOf(QLatin1Char('\\'));
    if (cut >= 0) m_folder = up.left(cut + 1);
  } else {
    m_folder = WithTrailingBackslash(m_folder + entry);
  }
  ListSubFolders();
  FillProjectList();
}

void CProjectOpenDlg::FillProjectList() {
  CFileDropListCtrl* list = Projects();
  list->clear();
  m_fileTimes.clear();
  m_device = GetSelectedDevice();
  m_baseFolder = !m_device && BaseFolderChosen();
  if (!m_device && !m_baseFolder) return;
  const bool thumbnails = Thumbnails();
  const bool backups = static_cast<QCheckBox*>(Control(kBackupsId))->isChecked();
  list->setIconSize(thumbnails ? QSize(kThumbnailSize, kThumbnailSize) : QSize());
  const QImage fallback = DefaultThumbnail();
  const Ptr<DeviceProjectList> projects = ListedProjects(true);
  if (!projects) return;
  int index = 0;
  QTreeWidgetItem* marked = nullptr;
  DeviceProjectList::Position position;
  for (Ptr<DeviceProjectInfo> p = projects->GetFirst(position); position; p = projects->GetNext(position), ++index) {
    // A skipped backup still advances index, which must point into the whole list: with a hidden
    // backup at 1, the projects at 0 and 2 become the first two rows but keep 0 and 2.
    if (p->IsBackup() && !backups) continue;
    auto* item = new QTreeWidgetItem(list);
    item->setData(0, Qt::UserRole, index);
    QuillonProjectInfo info(p->GetFullPath(), p->GetThumbnailPath());
    bool valid = false;
    // A header that cannot be read, by a false answer or an exception, still gets a row, marked as
    // invalid, and the loop goes on.
    try {
      valid = info.ReadHeader();
    } catch (...) {
      UserWarning(u"Project is invalid");
    }
    const QString name = QtText(p->GetProjectName());
    if (!valid) {
      item->setText(kProject, name);
      item->setText(kType, QStringLiteral("xxxxxxx"));
      item->setText(kComment, QStringLiteral("Invalid Project"));
      continue;
    }
    item->setText(kProject, p->IsBackup() ? QStringLiteral("%1~%2").arg(name).arg(p->GetBackupNumber()) : name);
    // A backup is never marked, only the project itself.
    if (!p->IsBackup() && !s_lastProjectName.isEmpty() && name.compare(s_lastProjectName, Qt::CaseInsensitive) == 0) {
      marked = item;
    }
    item->setText(kType, TypeOf(QtText(p->GetFullPath())));
    item->setText(kComment, QtText(info.GetNotes()));
    item->setText(kClips, info.projectNumberA == -1 ? QStringLiteral("N/A") : QString::number(info.projectNumberA));
    item->setText(kSampleRate, RateText(info.sampleRateNumerator, info.sampleRateDenominator));
    item->setText(kFrameRate, RateText(info.frameRateNumerator, info.frameRateDenominator));
    const QString modified = FileTimeText(info.GetFileTime());
    // The shown text is the key with which CompareItems gets the time back; two files of the same
    // second share one entry.
    m_fileTimes[modified] = info.GetFileTime();
    item->setText(kLastModified, modified);
    item->setText(kDuration,
                  info.GetProjectNumberB() == -1 ? QStringLiteral("N/A") : QString::number(info.GetProjectNumberB()));
    if (thumbnails) {
      // Only the first picture is set here; OnTimer goes through the others.
      const QImage picture = ProjectThumbnail(info, 0);
      item->setIcon(0, QIcon(QPixmap::fromImage(picture.isNull() ? fallback : picture)));
    }
  }
  if (marked != nullptr) marked->setSelected(true);
  s_lastProjectName.clear();
}

void CProjectOpenDlg::OnTimer() {
  if (!Thumbnails() || (!m_device && !m_baseFolder)) return;
  const bool backups = static_cast<QCheckBox*>(Control(kBackupsId))->isChecked();
  const Ptr<DeviceProjectList> projects = ListedProjects();
  if (!projects) return;
  int row = 0;
  DeviceProjectList::Position position;
  for (Ptr<DeviceProjectInfo> p = projects->GetFirst(position); position; p = projects->GetNext(position)) {
    if (p->IsBackup() && !backups) continue;
    QTreeWidgetItem* item = Projects()->topLevelItem(row++);
    if (item == nullptr) break;
    QuillonProjectInfo info(p->GetFullPath(), p->GetThumbnailPath());
    if (!info.ReadHeader()) continue;
    const int count = ThumbnailCount(info);
    if (count <= 1) continue;
    // The projects share m_tick and wrap at their own count: tick 7 takes index 1 of a project
    // with 3 thumbnails and index 3 of one with 4.
    const QImage picture = ProjectThumbnail(info, m_tick % count);
    if (!picture.isNull()) item->setIcon(0, QIcon(QPixmap::fromImage(picture)));
  }
  ++m_tick;
  update();
}

// Orders the project rows for a header sort. Clip counts and rates compare as numbers, so 9 comes
// before 10, with "N/A" read as 0. Dates compare by the file time behind the text, because the
// text begins with the day and would not sort by date; a text that is not in the map counts as 0.
int CProjectOpenDlg::CompareItems(const QString& a, const QString& b, int column) const {
  if (column == kClips || column == kSampleRate || column == kFrameRate) {
    const double x = a.toDouble(), y = b.toDouble();
    return x < y ? -1 : x > y ? 1 : 0;
  }
  if (column == kLastModified) {
    const auto x = m_fileTimes.find(a), y = m_fileTimes.find(b);
    const int64_t tx = x == m_fileTimes.end() ? 0 : x->second, ty = y == m_fileTimes.end() ? 0 : y->second;
    return tx < ty ? -1 : tx > ty ? 1 : 0;
  }
  // Every other column, the duration among them, as text.
  return a.compare(b, Qt::CaseInsensitive);
}

Ptr<DeviceProjectInfo> CProjectOpenDlg::GetSelectedProject() {
  // Once hidden, the dialog answers with the project stored last, so a caller can ask for it after
  // the dialog has closed.
  if (!isVisible()) return m_chosen;
  const QList<QTreeWidgetItem*> selected = Projects()->selectedItems();
  if (selected.isEmpty() || (!m_device && !m_baseFolder)) return Ptr<DeviceProjectInfo>();
  const Ptr<DeviceProjectList> projects = ListedProjects();
  const int index = selected.front()->data(0, Qt::UserRole).toInt();
  if (!projects || index < 0 || index >= projects->GetCount()) return Ptr<DeviceProjectInfo>();
  m_chosen = (*projects)[index];
  return m_chosen;
}

void CProjectOpenDlg::OnOK() {
  // This call also stores m_chosen while the dialog is still visible, so it must come before the
  // base class's OnOK.
  if (!GetSelectedProject()) {
    UserWarning(u"You must select a valid project");
    return;
  }
  // For a project from the base folder g_lastDevice keeps its old value; FillDeviceList recognises
  // that folder by the open project's path instead.
  if (m_device && m_device->GetDeviceGuid()) {
    const Ptr<DeviceGuid>& guid = m_device->GetDeviceGuid();
    g_lastDevice = DeviceGuid(guid->Word(0), guid->Word(1), guid->Word(2), guid->Word(3));
    SaveDataSourceConfig();
  }
  // 0 is the details view and 1 the thumbnails, as OnInitDialog reads it.
  g_globalSetupSettings.projectOpenView = Thumbnails() ? 1 : 0;
  SaveGlobalSetupConfig();
  CCoolDialog::OnOK();
}
