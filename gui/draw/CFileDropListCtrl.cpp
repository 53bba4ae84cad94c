#include "gui/draw/CFileDropListCtrl.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QUrl>

#include <algorithm>

#include "gui/draw/ListColumnLayout.h"

CFileDropListCtrl::CFileDropListCtrl(QWidget* parent) : QTreeWidget(parent) {
  setRootIsDecorated(false);
  setAcceptDrops(true);
  setDropIndicatorShown(false);
  header()->setMinimumSectionSize(kMinColumnWidth);
  header()->setSectionsMovable(true);
  header()->setStretchLastSection(false);
  connect(header(), &QHeaderView::sectionClicked, this, [this](int column) {
    if (m_sortingEnabled) ClickHeader(column);
  });
}

CFileDropListCtrl::~CFileDropListCtrl() { SaveColumnLayout(); }

bool CFileDropListCtrl::SetDropMode(int flags, const QString& extension, DropCallback callback) {
  if ((flags & kUseCallback) && !callback) return false;
  m_dropMode = flags;
  m_extension = extension;
  m_callback = std::move(callback);
  return true;
}

void CFileDropListCtrl::EnableHeaderSort() { m_sortingEnabled = true; }

void CFileDropListCtrl::LoadColumnLayout(const QString& key) {
  m_layoutKey = key;
  RestoreColumnLayout(header(), key);
}

void CFileDropListCtrl::SaveColumnLayout() const { ::SaveColumnLayout(header(), m_layoutKey); }

int CFileDropListCtrl::InsertPathItem(const QString& path) {
  if (!(m_dropMode & kAllowDuplicates)) {
    for (int i = 0; i < topLevelItemCount(); ++i)
      if (topLevelItem(i)->text(0) == path) return -1;
  }
  auto* item = new QTreeWidgetItem(QStringList{path});
  insertTopLevelItem(0, item);
  return 0;
}

void CFileDropListCtrl::DropPaths(const QStringList& paths) {
  for (QString path : paths) {
    QFileInfo info(path);
    if (info.isSymLink()) {
      const QString target = info.symLinkTarget();
      if (!target.isEmpty()) {
        path = target;
        info = QFileInfo(path);
      }
    }
    if (!info.exists()) continue;
    int kind = 0;
    if (info.isDir()) {
      if (!(m_dropMode & kAcceptFolders)) continue;
      kind = kDroppedFolder;
    } else {
      if (!(m_dropMode & kAcceptFiles)) continue;
      if (m_dropMode & kFilterByExtension) {
        const QString name = info.fileName();
        const int dot = name.lastIndexOf(QLatin1Char('.'));
        const QString extension = dot >= 0 ? name.mid(dot) : QString();
        if (extension.compare(m_extension, Qt::CaseInsensitive) != 0) continue;
      }
      kind = kDroppedFile;
    }
    if (m_dropMode & kUseCallback) {
      m_callback(kind, this, path);
    } else {
      InsertPathItem(path);
    }
  }
}

void CFileDropListCtrl::PostStep(int n) {
  const int key = n <= 0 ? Qt::Key_Up : Qt::Key_Down;
  QCoreApplication::postEvent(this, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier));
}

void CFileDropListCtrl::ClickHeader(int column) {
  if (column == m_sortColumn) {
    m_sortDescending = !m_sortDescending;
  } else {
    m_sortColumn = column;
    m_sortDescending = false;
  }
  SortItems();
}

void CFileDropListCtrl::SortItems() {
  if (m_sortColumn < 0) return;
  QList<QTreeWidgetItem*> items;
  while (topLevelItemCount() > 0) items.append(takeTopLevelItem(0));
  const int column = m_sortColumn;
  std::stable_sort(items.begin(), items.end(), [this, column](QTreeWidgetItem* a, QTreeWidgetItem* b) {
    const int c = m_compare ? m_compare(a->text(column), b->text(column), column)
                            : a->text(column).compare(b->text(column), Qt::CaseInsensitive);
    return m_sortDescending ? c > 0 : c < 0;
  });
  addTopLevelItems(items);
}

QStringList CFileDropListCtrl::ColumnTexts(int column) const {
  QStringList texts;
  for (int i = 0; i < topLevelItemCount(); ++i) texts.append(topLevelItem(i)->text(column));
  return texts;
}

void CFileDropListCtrl::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void CFileDropListCtrl::dragMoveEvent(QDragMoveEvent* event) {
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void CFileDropListCtrl::dropEvent(QDropEvent* event) {
  QStringList paths;
  for (const QUrl& url : event->mimeData()->urls())
    if (url.isLocalFile()) paths.append(url.toLocalFile());
  DropPaths(paths);
  event->acceptProposedAction();
}
