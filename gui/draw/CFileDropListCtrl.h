// The report-style list of the media, project and import dialogs. It takes files and
// folders dragged onto it (following links, filtering by kind and extension, refusing
// duplicates), sorts by a clicked column, keeps every column at least 20 pixels wide,
// and keeps its column widths and order in the settings under a key of its owner's
// choice.
#pragma once

#include <QStringList>
#include <QTreeWidget>
#include <functional>

class CFileDropListCtrl : public QTreeWidget {
  Q_OBJECT

 public:
  enum DropMode : int {
    kAcceptFiles = 1,
    kAcceptFolders = 2,
    kAllowDuplicates = 4,
    kFilterByExtension = 16,
    kUseCallback = 32,
  };
  /// The kind a drop callback is given.
  static constexpr int kDroppedFolder = 64;
  static constexpr int kDroppedFile = 128;
  static constexpr int kMinColumnWidth = 20;

  using DropCallback = std::function<void(int kind, CFileDropListCtrl* list, const QString& path)>;
  using CompareCallback = std::function<int(const QString& a, const QString& b, int column)>;

  explicit CFileDropListCtrl(QWidget* parent = nullptr);
  ~CFileDropListCtrl() override;

  /// False when the callback is asked for without one.
  bool SetDropMode(int flags, const QString& extension = QString(), DropCallback callback = DropCallback());
  int GetDropMode() const { return m_dropMode; }
  void EnableHeaderSort();
  void SetCompareCallback(CompareCallback compare) { m_compare = std::move(compare); }
  /// Stores the key and applies the layout kept under it.
  void LoadColumnLayout(const QString& key);
  /// Writes the layout under the key (done when the list is destroyed).
  void SaveColumnLayout() const;

  /// Inserts the path as the new first item; -1 for a refused duplicate.
  virtual int InsertPathItem(const QString& path);
  /// Takes dropped paths in order: links are followed; paths that do not exist or whose
  /// kind the drop mode does not accept are skipped.
  void DropPaths(const QStringList& paths);
  /// Steps the selection as a hardware control does: an Up-arrow press for n <= 0, a
  /// Down-arrow press for n > 0.
  void PostStep(int n);

  int SortColumn() const { return m_sortColumn; }
  bool SortDescending() const { return m_sortDescending; }
  /// Sorts by a column as a click on its header does.
  void ClickHeader(int column);
  QStringList ColumnTexts(int column) const;

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void SortItems();

  int m_dropMode = kAcceptFiles | kAcceptFolders;
  QString m_extension;
  DropCallback m_callback;
  bool m_sortingEnabled = false;
  bool m_sortDescending = true;
  int m_sortColumn = -1;
  CompareCallback m_compare;
  QString m_layoutKey;
};
