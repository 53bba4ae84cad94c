/*
 * Lists the clips of native project files, with the media each refers to, in a sortable table.
 * FillList opens each project and passes its tracks to AddEditList, which collects the clips, has
 * AddClipToList write the rows and descends into group clips. m_listed remembers the media already
 * shown during one fill, across all the projects. SetProjects only raises m_refresh; the timer
 * made in OnInitDialog sees the flag and fills the list. OnFindLostMedia works from the texts of
 * the selected rows, so the guid and type columns serve as data as well as display.
 */
#include "gui/dialogs/CProjectMediaDlg.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QPushButton>
#include <QResizeEvent>
#include <QTimer>

#include <memory>

#include "base/Log.h"
#include "gui/dialogs/ProjectDialogSupport.h"
#include "gui/draw/CFileDropListCtrl.h"
#include "media/store/DataSourceManager.h"
#include "media/store/VMedia.h"
#include "media/store/VSound.h"
#include "media/store/WindowsDevice.h"
#include "runtime/VUI.h"
#include "timeline/edit/QuillonProjectInfo.h"
#include "timeline/edit/TypedList.h"
#include "timeline/model/EditList.h"
#include "timeline/model/GroupClip.h"
#include "timeline/model/SimpleClip.h"
#include "timeline/model/VTrack.h"
#include "timeline/model/VideoClip.h"
#include "video/ConstantSizeVideoSource.h"

namespace {

using MediaIds = CProjectMediaDlg;

constexpr ControlTemplate kMediaControls[] = {
    {ControlKind::ListCtrl, MediaIds::kListId, "", 0, 0, 500, 230},
    {ControlKind::CheckBox, MediaIds::kMultipleId, "View Multiple Media", 7, 238, 100, 10},
    {ControlKind::PushButton, MediaIds::kLocalizeId, "Localize Media", 283, 236, 65, 14, kControlHidden},
    {ControlKind::PushButton, MediaIds::kFindLostId, "Find Lost Media", 353, 236, 65, 14},
    {ControlKind::DefPushButton, 1, "Close", 423, 236, 70, 14},
};

struct MediaColumn {
  const char* name;
  int width;
};
// The order must match the Column enum, since the headers come from this table by position and the
// cell texts are set by enum value.
constexpr MediaColumn kMediaColumns[] = {{"Clip", 250},      {"Project", 125},  {"Track", 100},   {"Type", 100},
                                         {"Start Time", 100}, {"End Time", 100}, {"Duration", 100},
                                         {"Media Guid", 150}, {"File", 180},     {"Unbuffered", 80},
                                         {"Device", 150}};

QWidget* MakeMediaList(const ControlTemplate& c, QWidget* parent) {
  // List() casts the control without a check, so the list id must get a CFileDropListCtrl here.
  return c.id == MediaIds::kListId ? new CFileDropListCtrl(parent) : nullptr;
}

QString TimeText(const SAMPLE64& time) {
  char16_t text[64] = {};
  time.Format(text);
  return QString::fromUtf16(text);
}

QString FileName(const Ptr<VMedia>& media) {
  char16_t path[DataSourceManager::kPathLength] = {};
  if (!media || !media->GetFilename(path)) return QString();
  // fromUtf16 reads up to a zero, so the last element is forced to zero to keep it within the
  // buffer.
  path[DataSourceManager::kPathLength - 1] = 0;
  return QString::fromUtf16(path);
}

// The clips of one edit list in order, gathered by its clip walk.
thread_local std::vector<Ptr<VClip>>* t_mediaClips = nullptr;
// The callback has no parameter for a target, so AddEditList passes its vector through
// t_mediaClips; being thread-local, it keeps walks on different threads apart.
bool GatherMediaClip(const Ptr<VClip>& clip, int32_t, int32_t) {
  if (t_mediaClips != nullptr) t_mediaClips->push_back(clip);
  return false;
}

}  // namespace

const DialogTemplate kProjectMediaTemplate{"IDD_PROJECT_MEDIA", "Project Media", 500, 256, "Tahoma", 8,
                                           kMediaControls};

namespace {
const DialogRegistration kMediaRegistration(kProjectMediaTemplate, [] {
  return std::unique_ptr<QDialog>(std::make_unique<CProjectMediaDlg>());
});
}  // namespace

CProjectMediaDlg::CProjectMediaDlg(QWidget* parent) : CCoolDialog(kProjectMediaTemplate, parent, MakeMediaList) {
  connect(static_cast<QCheckBox*>(Control(kMultipleId)), &QAbstractButton::clicked, this, [this] { FillList(); });
  connect(static_cast<QPushButton*>(Control(kFindLostId)), &QAbstractButton::clicked, this,
          [this] { OnFindLostMedia(); });
  connect(static_cast<QPushButton*>(Control(1)), &QAbstractButton::clicked, this, [this] { OnOK(); });
}

CProjectMediaDlg::~CProjectMediaDlg() = default;

CFileDropListCtrl* CProjectMediaDlg::List() const { return static_cast<CFileDropListCtrl*>(Control(kListId)); }

void CProjectMediaDlg::SetProjects(std::vector<std::u16string> paths) {
  m_projects = std::move(paths);
  m_refresh = true;
}

bool CProjectMediaDlg::OnInitDialog() {
  CCoolDialog::OnInitDialog();
  CFileDropListCtrl* list = List();
  QStringList names;
  for (const MediaColumn& c : kMediaColumns) names << QString::fromLatin1(c.name);
  list->setColumnCount(int(names.size()));
  list->setHeaderLabels(names);
  for (int i = 0; i < int(names.size()); ++i) list->setColumnWidth(i, kMediaColumns[i].width);
  list->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list->setSelectionBehavior(QAbstractItemView::SelectRows);
  list->header()->setSectionsMovable(true);
  FillList();
  // The fill just made covers a SetProjects call from before the dialog opened, so the timer need
  // not repeat it.
  m_refresh = false;
  list->EnableHeaderSort();
  list->LoadColumnLayout(QStringLiteral("PMD clips"));
  auto* timer = new QTimer(this);
  timer->setObjectName(QStringLiteral("timer%1").arg(kTimerId));
  connect(timer, &QTimer::timeout, this, [this] {
    if (!m_refresh) return;
    // Cleared before the fill, so that a request raised while it runs stays set for the next tick.
    m_refresh = false;
    FillList();
  });
  timer->start(500);
  LayOut();
  return true;
}

void CProjectMediaDlg::FillList() {
  // Emptied once per fill and not per project: with the box off, a media used by two projects is
  // listed under the first only.
  m_listed.RemoveAll();
  List()->clear();
  for (const std::u16string& path : m_projects) {
    QuillonProjectInfo info(path, std::u16string());
    Ptr<VList<Ptr<VTrack>>> tracks;
    try {
      if (info.ReadHeader()) tracks = TypedList<VTrack>(info.LoadProjectObjects(nullptr));
    } catch (...) {
      // One unreadable project is logged and left out; the rest are still listed.
      LogMessageW(u"CProjectMediaDlg::FillList - the project %s could not be read", path.c_str());
      continue;
    }
    if (!tracks) continue;
    const QString project = QtText(info.GetName());
    VList<Ptr<VTrack>>::Position position;
    for (Ptr<VTrack> track = tracks->GetFirst(position); position; track = tracks->GetNext(position)) {
      if (!track) continue;
      AddEditList(track->GetEditList(), project, QString::fromUtf16(track->GetName() ? track->GetName() : u""));
    }
  }
}

void CProjectMediaDlg::AddEditList(const Ptr<EditList>& list, const QString& project, const QString& track) {
  if (!list) return;
  std::vector<Ptr<VClip>> clips;
  t_mediaClips = &clips;
  list->ForEachClip(&GatherMediaClip, 0, 0);
  // The walk is finished before the recursion below, because a nested call uses the same pointer
  // for its own vector.
  t_mediaClips = nullptr;
  for (const Ptr<VClip>& clip : clips) {
    AddClipToList(clip, project, track);
    if (auto* group = dynamic_cast<GroupClip*>(clip.get())) AddEditList(group->GetEditList(), project, track);
  }
}

void CProjectMediaDlg::AddClipToList(const Ptr<VClip>& clip, const QString& project, const QString& track) {
  const QString name = QString::fromUtf16(clip->GetName() ? clip->GetName() : u"");
  try {
    const bool multiple = static_cast<QCheckBox*>(Control(kMultipleId))->isChecked();
    auto* sound = dynamic_cast<SimpleClip*>(clip.get());
    auto* video = dynamic_cast<VideoClip*>(clip.get());
    const bool hasIdentity = sound != nullptr || video != nullptr;
    // A clip that is neither a SimpleClip nor a VideoClip has no guid to compare, so it is listed
    // only with the box on.
    if (!hasIdentity && !multiple) return;
    MediaGuid guid;
    if (hasIdentity) {
      guid = clip->GetMediaGuid();
      Ptr<MediaGuidContainer> key(new MediaGuidContainer(guid));
      MediaGuidSet::Position found;
      // For clips with media A, A and B this gives two rows with the box off and three with it on.
      if (m_listed.Find(key, found)) {
        if (!multiple) return;
      } else {
        m_listed.Insert(key);
      }
    }
    // The constructor adds the row to the list, which owns it; if a later call throws, the row
    // keeps the texts set so far.
    auto* item = new QTreeWidgetItem(List());
    item->setText(kClip, name);
    item->setText(kProject, project);
    item->setText(kTrack, track);
    item->setText(kStart, TimeText(clip->GetStart()));
    item->setText(kEnd, TimeText(clip->GetEnd()));
    item->setText(kDuration, TimeText(clip->GetDuration()));
    const int32_t type = clip->GetMediaType();
    item->setText(kType, type == 0 ? QStringLiteral("Audio") : type == 1 ? QStringLiteral("Video")
                                                                         : QStringLiteral("Unknown"));
    // The blank guid left here makes OnFindLostMedia skip the row.
    if (!hasIdentity) return;
    item->setText(kGuid, QString::fromUtf16(guid.ToString()));
    item->setText(kDevice, DeviceOf(guid));
    if (video != nullptr) {
      const Ptr<VVideoSource> source = video->GetVideoSource();
      if (source) {
        item->setText(kFile, FileName(Ptr<VMedia>(source)));
        auto* file = dynamic_cast<ConstantSizeVideoSource*>(source.get());
        item->setText(kUnbuffered, file != nullptr && file->IsUnbuffered() ? QStringLiteral("Yes") : QStringLiteral("No"));
      } else {
        item->setText(kFile, QStringLiteral("Offline"));
        item->setText(kUnbuffered, QStringLiteral("?"));
      }
    } else {
      // sound is not null here: the clip has an identity and is not a video.
      item->setText(kFile, FileName(Ptr<VMedia>(sound->GetSound())));
      item->setText(kUnbuffered, QStringLiteral("N/A"));
    }
  } catch (...) {
    LogMessage("CProjectMediaDlg::AddClipToList - Caught an excpetion");
    LogMessageW(u"\t- Tried to add clip details for clip %s", WideText(name).c_str());
    UserWarning(u"Failed adding clip details for clip %s", WideText(name).c_str());
  }
}

QString CProjectMediaDlg::DeviceOf(const MediaGuid& guid) {
  const Ptr<DataSourceManager> store = GetDataSourceManager();
  const Ptr<VMedia> media = store ? store->GetMediaFromGuid(guid, nullptr, false) : Ptr<VMedia>();
  const QString path = FileName(media);
  // Without a store the media is null and the path empty, so store is used here only when it
  // exists.
  const Ptr<WindowsDevice> device = path.isEmpty() ? Ptr<WindowsDevice>() : store->FindDeviceForPath(WideText(path).c_str());
  return device ? QString::fromUtf16(device->GetDeviceName()) : QStringLiteral("Offline");
}

void CProjectMediaDlg::OnFindLostMedia() {
  const Ptr<DataSourceManager> store = GetDataSourceManager();
  for (QTreeWidgetItem* row : List()->selectedItems()) {
    const QString text = row->text(kGuid);
    if (text.isEmpty()) continue;
    const MediaGuid guid = MediaGuid::FromString(WideText(text).c_str());
    UserMessage(u"Find the file for guid %s", WideText(text).c_str());
    const Ptr<VMedia> media = store ? store->GetMediaFromGuid(guid, nullptr, true) : Ptr<VMedia>();
    if (media && media->IsOnline()) {
      UserMessage(u"Media is already online.");
    } else if (store) {
      // The same numbers as GetMediaType gives in AddClipToList, read back from the text;
      // "Unknown" counts as 0.
      const uint32_t kind = row->text(kType) == QStringLiteral("Video") ? 1u : 0u;
      store->RelinkOfflineMedia(guid, kind, 0, 0, 0, 0, nullptr);
    }
    // Looked up again whatever the outcome, so the row shows where the media is now.
    row->setText(kDevice, DeviceOf(guid));
  }
}

// Keeps the Close button 10 pixels from the right and bottom edges and a 40-pixel strip below the
// list. In a 500 by 256 window a 70 by 14 button goes to (420, 232) and the list is 216 high. The
// height is taken as at least 40 so that the list's height can't be negative.
void CProjectMediaDlg::LayOut() {
  const int height = std::max(this->height(), 40);
  List()->setGeometry(0, 0, width(), height - 40);
  QWidget* close = Control(1);
  const QRect closeRect(width() - 10 - close->width(), height - 10 - close->height(), close->width(), close->height());
  // Measured before Close moves: the two buttons beside it shift by the same distance and keep
  // their gaps, while the check box follows only vertically.
  const int shift = closeRect.left() - close->x();
  const int drop = closeRect.top() - close->y();
  for (const int id : {kFindLostId, kLocalizeId}) Control(id)->move(Control(id)->x() + shift, Control(id)->y() + drop);
  close->setGeometry(closeRect);
  Control(kMultipleId)->move(Control(kMultipleId)->x(), Control(kMultipleId)->y() + drop);
}

void CProjectMediaDlg::resizeEvent(QResizeEvent* event) {
  CCoolDialog::resizeEvent(event);
  if (Control(kListId) != nullptr) LayOut();
}
