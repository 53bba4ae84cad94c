/*
 * Shows the background queue in a list, with the running job's percentage and the media store's
 * scan state below it. OnInitDialog fills the list and starts a timer; each tick goes through
 * OnTimer, which refreshes the bar and the status and calls RebuildList when the refresh flag is
 * up and the last rebuild is old enough. RebuildList copies the jobs' texts under the queue's lock
 * and creates the list items after releasing it. Resizing runs LayOut, which places the controls
 * from the geometry captured in the constructor.
 */
#include "gui/dialogs/BackgroundTaskManagerDlg.h"

#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimerEvent>
#include <QTreeWidget>

#include <memory>

#include "base/AutoLockCS.h"
#include "gui/dialogs/ProjectDialogSupport.h"
#include "media/store/DataSourceManager.h"

namespace {

using TaskIds = BackgroundTaskManagerDlg;

constexpr ControlTemplate kTaskManagerControls[] = {
    {ControlKind::ListCtrl, TaskIds::kListId, "", 7, 7, 227, 207},
    {ControlKind::Progress, TaskIds::kJobBarId, "", 7, 217, 227, 13},
    {ControlKind::Progress, TaskIds::kSecondBarId, "", 7, 234, 227, 13},
    {ControlKind::Label, TaskIds::kStatusId, "Background Tasks:", 7, 249, 227, 8},
    {ControlKind::DefPushButton, 1, "Close", 186, 273, 50, 14},
};

// The order must match the strings RebuildList gives each item; "Size" gets an empty one there.
constexpr const char* kTaskColumns[] = {"Name", "Source", "Destination", "Status", "Size"};
// LayOut pairs these ids with m_designRects by index and treats index 0 as the list, so the list
// has to stay first.
constexpr int kTaskLayoutIds[] = {TaskIds::kListId, TaskIds::kJobBarId, TaskIds::kSecondBarId, TaskIds::kStatusId, 1};

// The QString holds its own copy of the characters, so a row's text stays valid after the queue's
// lock is released. Null becomes an empty string.
QString TaskText(const char16_t* text) { return text != nullptr ? QString::fromUtf16(text) : QString(); }

}  // namespace

const DialogTemplate kTaskManagerTemplate{"IDD_IMPORT_MANAGER", "Media Import Manager", 242, 292, "Tahoma", 8,
                                          kTaskManagerControls};

namespace {
const DialogRegistration kTaskManagerRegistration(kTaskManagerTemplate, [] {
  auto dialog = std::make_unique<BackgroundTaskManagerDlg>(Ptr<VBackgroundTaskManager>());
  return std::unique_ptr<QDialog>(std::move(dialog));
});
}  // namespace

BackgroundTaskManagerDlg::BackgroundTaskManagerDlg(const Ptr<VBackgroundTaskManager>& manager, QWidget* parent)
    : CCoolDialog(kTaskManagerTemplate, parent), m_manager(manager) {
  // Null when there is no manager or it is of another kind; the window then shows an empty list
  // and a zero bar. The pointer is borrowed, and m_manager keeps the object alive.
  m_queue = dynamic_cast<BackgroundTaskManager*>(m_manager.get());
  m_keepSize = true;
  m_keepPosition = true;
  m_sizeKey = QStringLiteral("BackgroundTaskManagerDlg");
  m_designSize = size();
  // A missing control still gets an empty rectangle, so the indexes stay in step with
  // kTaskLayoutIds.
  for (const int id : kTaskLayoutIds) m_designRects.push_back(Control(id) != nullptr ? Control(id)->geometry() : QRect());
  QTreeWidget* list = List();
  list->setColumnCount(int(std::size(kTaskColumns)));
  QStringList headers;
  for (const char* c : kTaskColumns) headers << QString::fromLatin1(c);
  list->setHeaderLabels(headers);
  for (int i = 0; i < list->columnCount(); ++i) {
    list->setColumnWidth(i, 100);
    list->headerItem()->setTextAlignment(i, Qt::AlignLeft);
  }
  list->setSelectionBehavior(QAbstractItemView::SelectRows);
  list->header()->setSectionsMovable(true);
  JobBar()->setRange(0, 100);
  static_cast<QProgressBar*>(Control(kSecondBarId))->setRange(0, 100);
  connect(static_cast<QPushButton*>(Control(1)), &QAbstractButton::clicked, this, [this] { OnOK(); });
}

BackgroundTaskManagerDlg::~BackgroundTaskManagerDlg() {
  if (m_timer != 0) killTimer(m_timer);
}

QTreeWidget* BackgroundTaskManagerDlg::List() const { return static_cast<QTreeWidget*>(Control(kListId)); }
QProgressBar* BackgroundTaskManagerDlg::JobBar() const { return static_cast<QProgressBar*>(Control(kJobBarId)); }

bool BackgroundTaskManagerDlg::OnInitDialog() {
  CCoolDialog::OnInitDialog();
  setWindowTitle(QStringLiteral("Background Tasks"));
  RebuildList();
  JobBar()->setValue(0);
  static_cast<QProgressBar*>(Control(kSecondBarId))->setValue(0);
  // The check keeps a second initialisation from starting another timer and losing the id of the
  // first.
  if (m_timer == 0) m_timer = startTimer(kTimerMs);
  OnTimer();
  return true;
}

void BackgroundTaskManagerDlg::OnCancel() { hide(); }

void BackgroundTaskManagerDlg::OnOK() { hide(); }

void BackgroundTaskManagerDlg::RebuildList() {
  QTreeWidget* list = List();
  list->clear();
  if (m_queue != nullptr) {
    struct Row {
      QString name, source, destination, state;
      uint32_t id;
    };
    std::vector<Row> rows;
    {
      // Only the jobs' own text and state operations run under the lock.
      AutoLockCS hold(m_queue->GetLock());
      // Lowered before the queue is read: a raise that arrives during the copy stays up and brings
      // another rebuild, whereas lowering it afterwards would lose that change.
      m_refresh.store(false);
      for (const Ptr<VBackgroundTask>& task : m_queue->GetTasks()) {
        if (!task) continue;
        // The row keeps the low 32 bits of the task id: 0x100000002 becomes 2.
        rows.push_back(Row{TaskText(task->GetName()), TaskText(task->GetSource()), TaskText(task->GetDestination()),
                           TaskText(VBackgroundTask::GetStateText(task->GetState())),
                           uint32_t(uint64_t(task->GetTaskId()) & 0xFFFFFFFFu)});
      }
    }
    for (const Row& r : rows) {
      auto* item = new QTreeWidgetItem(list, QStringList{r.name, r.source, r.destination, r.state, QString()});
      item->setData(0, Qt::UserRole, r.id);
    }
  } else {
    // Lowered here too, or OnTimer would keep rebuilding an empty list.
    m_refresh.store(false);
  }
  m_lastRebuild = GetMillisecondTime();
}

void BackgroundTaskManagerDlg::OnTimer() {
  int32_t queued = 0;
  if (m_queue != nullptr) {
    // The lock covers just the count and is released before RebuildList takes it for itself.
    AutoLockCS hold(m_queue->GetLock());
    queued = int32_t(m_queue->GetTasks().size());
  }
  // The gap must be exceeded, not just reached. A flag raised too early stays up, so the change is
  // shown by a later tick and not dropped.
  if (m_refresh.load() && GetMillisecondTime() - m_lastRebuild > kRebuildGapMs) RebuildList();
  // Stays 0 for an empty queue, which sets the bar back once the last job has gone.
  int percentage = 0;
  if (queued > 0 && m_queue != nullptr) {
    if (const Ptr<BackgroundTaskProgressDisplay> progress = m_queue->GetProgressDisplay()) {
      percentage = progress->GetJobPercentage();
    }
  }
  if (JobBar()->value() != percentage) JobBar()->setValue(percentage);
  if (const Ptr<DataSourceManager> store = GetDataSourceManager()) {
    SetTextIfChanged(Control(kStatusId), StatusText(store->IsScanPassComplete(), store->GetScanVisitedCount(),
                                                    store->GetScanFolderCount()));
  }
}

QString BackgroundTaskManagerDlg::StatusText(bool complete, int32_t visited, int32_t folders) {
  if (complete) return QStringLiteral("Background Tasks: Idle");
  // With 5 of 8 folders visited this is 62.5. A count of zero folders gives 0 and avoids the
  // division.
  const double percent = folders > 0 ? double(visited) * 100.0 / double(folders) : 0.0;
  return QStringLiteral("Background Tasks: ") + FormatNumber("%2.2f", percent);
}

void BackgroundTaskManagerDlg::timerEvent(QTimerEvent* event) {
  if (event->timerId() == m_timer) {
    OnTimer();
    return;
  }
  CCoolDialog::timerEvent(event);
}

void BackgroundTaskManagerDlg::resizeEvent(QResizeEvent* event) {
  CCoolDialog::resizeEvent(event);
  LayOut();
}

void BackgroundTaskManagerDlg::LayOut() {
  // Without a full set of captured rectangles and a real design size there is nothing to measure
  // from.
  if (m_designRects.size() != std::size(kTaskLayoutIds) || m_designSize.isEmpty()) return;
  // Differences are taken from the design size, not the last size, so repeated resizing adds up no
  // error. In a window 100 wider and 50 taller, the list grows by both, Close moves by both, and
  // the bars and status move down 50 and widen by 100.
  const int dx = width() - m_designSize.width();
  const int dy = height() - m_designSize.height();
  for (std::size_t i = 0; i < m_designRects.size(); ++i) {
    QWidget* control = Control(kTaskLayoutIds[i]);
    if (control == nullptr) continue;
    QRect r = m_designRects[i];
    if (i == 0) {
      r.setSize(QSize(std::max(20, r.width() + dx), std::max(20, r.height() + dy)));  // the list stretches
    } else if (kTaskLayoutIds[i] == 1) {
      r.translate(dx, dy);  // Close keeps to the bottom-right corner
    } else {
      r.translate(0, dy);  // the bars and the status keep to the bottom, stretching across
      r.setWidth(std::max(20, r.width() + dx));
    }
    control->setGeometry(r);
  }
}
