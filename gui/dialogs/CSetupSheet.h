// A set-up sheet: a dialog with one tab per set-up page and the OK and Cancel buttons
// (ids 1 and 2). The sheet owns its pages. The first page is created when the sheet
// shows, every other when the user first turns to it; leaving a page asks it whether
// its values are acceptable, and OK asks the page on show before every created page
// stores its values. Cancel tells every created page.
#pragma once

#include <QDialog>
#include <vector>

class CSetupPage;
class QTabWidget;

class CSetupSheet : public QDialog {
  Q_OBJECT

 public:
  /// The parameter of the query that tells the pages to show the settings again.
  static constexpr int kReloadQuery = 13;

  explicit CSetupSheet(const QString& title, QWidget* parent = nullptr);
  ~CSetupSheet() override;

  /// Adds a page at the end; the sheet takes it.
  void AddPage(CSetupPage* page);
  int PageCount() const { return static_cast<int>(m_pages.size()); }
  CSetupPage* Page(int index) const;
  CSetupPage* CurrentPage() const;
  QTabWidget* Tabs() const { return m_tabs; }
  /// Turns to page `index` as the user does (false when the current page refuses).
  bool SetActivePage(int index);

  /// Sends the query to every created page until one answers non-zero; that answer.
  int QuerySiblings(int wparam, int lparam);

  /// Runs the sheet modally; QDialog::Accepted after OK.
  int DoModal();

  void OnOK();
  void OnCancel();

  void accept() override { OnOK(); }
  void reject() override { OnCancel(); }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void TabChanged(int index);

  QTabWidget* m_tabs;
  std::vector<CSetupPage*> m_pages;
  int m_shown = -1;
  bool m_turningBack = false;
};
