/*
 * Hosts the set-up pages in a tab widget and decides when each is activated, checked and told to
 * store or drop its values. m_shown is the page in force, -1 until the first show, and it can
 * differ from the tab widget's index for a moment while a refused change is undone. Page numbers
 * and tab numbers are the same, so pages must be added through AddPage.
 */
#include "gui/dialogs/CSetupSheet.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "gui/dialogs/CSetupPage.h"

CSetupSheet::CSetupSheet(const QString& title, QWidget* parent) : QDialog(parent), m_tabs(new QTabWidget(this)) {
  setWindowTitle(title);
  setObjectName(QStringLiteral("sheet"));
  m_tabs->setObjectName(QStringLiteral("pages"));
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setProperty("controlId", 1);
  ok->setObjectName(QStringLiteral("control1"));
  ok->setDefault(true);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  cancel->setProperty("controlId", 2);
  cancel->setObjectName(QStringLiteral("control2"));
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(m_tabs);
  layout->addLayout(buttons);
  connect(ok, &QAbstractButton::clicked, this, [this] { OnOK(); });
  connect(cancel, &QAbstractButton::clicked, this, [this] { OnCancel(); });
  connect(m_tabs, &QTabWidget::currentChanged, this, [this](int index) { TabChanged(index); });
}

// m_pages holds plain pointers and deletes nothing. addTab made the pages descendants of the tab
// widget, a child of the sheet, so Qt deletes them.
CSetupSheet::~CSetupSheet() = default;

void CSetupSheet::AddPage(CSetupPage* page) {
  page->SetSheet(this);
  m_pages.push_back(page);
  // Adding the first tab makes it current and would emit currentChanged; the blocker keeps
  // TabChanged out of it.
  const QSignalBlocker quiet(m_tabs);
  m_tabs->addTab(page, page->Caption());
}

CSetupPage* CSetupSheet::Page(int index) const {
  return index >= 0 && index < PageCount() ? m_pages[std::size_t(index)] : nullptr;
}

CSetupPage* CSetupSheet::CurrentPage() const { return Page(m_shown); }

bool CSetupSheet::SetActivePage(int index) {
  if (Page(index) == nullptr) return false;
  m_tabs->setCurrentIndex(index);
  return m_shown == index;
}

void CSetupSheet::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (m_shown < 0 && !m_pages.empty()) {
    // A tab selected before the first show is respected: with index 2 current, page 2 is the one
    // activated. Later shows find m_shown set and do nothing.
    m_shown = std::max(0, m_tabs->currentIndex());
    m_pages[std::size_t(m_shown)]->Activate();
  }
}

void CSetupSheet::TabChanged(int index) {
  if (m_turningBack || m_shown < 0) {
    if (m_shown < 0 && Page(index) != nullptr && isVisible()) {
      m_shown = index;
      Page(index)->Activate();
    }
    return;
  }
  if (CSetupPage* leaving = Page(m_shown); leaving != nullptr && index != m_shown && !leaving->OnKillActive()) {
    // setCurrentIndex calls TabChanged again before it returns. The flag makes that inner call
    // leave at once, so the refusing page is not asked twice.
    m_turningBack = true;
    m_tabs->setCurrentIndex(m_shown);
    m_turningBack = false;
    return;
  }
  m_shown = index;
  if (CSetupPage* page = Page(index)) page->Activate();
}

// The first non-zero answer ends the round, so a query meant for all pages works only if each of
// them answers 0.
int CSetupSheet::QuerySiblings(int wparam, int lparam) {
  for (CSetupPage* page : m_pages) {
    if (!page->IsCreated()) continue;
    if (const int answer = page->OnQuerySiblings(wparam, lparam); answer != 0) return answer;
  }
  return 0;
}

int CSetupSheet::DoModal() { return exec(); }

void CSetupSheet::OnOK() {
  // Only the page on show is asked, because the others were asked when the user left them.
  if (CSetupPage* page = CurrentPage(); page != nullptr && !page->OnKillActive()) return;
  for (CSetupPage* page : m_pages)
    if (page->IsCreated()) page->OnOK();
  // done is used because accept is overridden to call OnOK and would start over; reject and
  // OnCancel are tied in the same way.
  done(QDialog::Accepted);
}

void CSetupSheet::OnCancel() {
  for (CSetupPage* page : m_pages)
    if (page->IsCreated()) page->OnCancel();
  done(QDialog::Rejected);
}
