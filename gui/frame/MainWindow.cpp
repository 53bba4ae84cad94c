#include "gui/frame/MainWindow.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QStatusBar>

#include <algorithm>

#include "base/Log.h"
#include "gui/draw/AppMessages.h"
#include "gui/draw/CDXWin.h"
#include "gui/draw/DDWinWidget.h"
#include "gui/draw/EditorGuixParser.h"
#include "gui/draw/GuiTimer.h"
#include "gui/draw/SkinnedPanel.h"

namespace {
// The status panel's height when its skin gives none.
constexpr int kDefaultPanelHeight = 24;
}  // namespace

MainWindow::MainWindow(const QString& caption, QWidget* parent) : QMainWindow(parent) {
  setObjectName(QStringLiteral("mainFrame"));
  setWindowTitle(caption);
  m_workArea = new QWidget(this);
  m_workArea->setObjectName(QStringLiteral("workArea"));
  m_workArea->setAutoFillBackground(true);
  QPalette palette = m_workArea->palette();
  palette.setColor(QPalette::Window, QColor(38, 40, 46));
  m_workArea->setPalette(palette);
  setCentralWidget(m_workArea);
  m_status = new QLabel(QStringLiteral("Ready"), this);
  m_status->setObjectName(QStringLiteral("statusText"));
  statusBar()->setObjectName(QStringLiteral("statusBar"));
  statusBar()->setSizeGripEnabled(false);
  statusBar()->addWidget(m_status, 1);
  resize(kDefaultWidth, kDefaultHeight);
}

MainWindow::~MainWindow() {
  m_guiTimer.reset();
  if (m_display) {
    // The frame loop stops (with the display window's widget) before the panel goes.
    m_display->RemoveAllChildWindows();
    if (m_statusPanel) m_statusPanel->DestroyWindow();
    delete m_display->Widget();
  }
  m_statusPanel.reset();
  m_display.reset();
}

void MainWindow::SetStatusText(const QString& text) { m_status->setText(text); }

void MainWindow::CreatePanels() {
  if (m_display) return;
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect desktop = screen->virtualGeometry();
    EditorGuixParser::SetDesktopRect(DRect{0, 0, desktop.width(), desktop.height()});
  }
  m_statusPanel = std::make_unique<SkinnedPanel>(u"statusBar.gix", "statusBarDialog");
  const DRect skin = SkinnedPanel::SkinWindowRect(m_statusPanel->SkinPath());
  m_panelHeight = skin.Height() > 0 ? std::clamp(skin.Height(), 8, 200) : kDefaultPanelHeight;
  m_display = std::make_unique<CDXWin>();
  m_display->AddChildWindow(m_statusPanel.get());
  m_display->SetDrawingSuspended(true);  // until the panel's window and surfaces are made
  // The display window keeps the size it is made with: it is made as wide as the screen,
  // so the work area (and the panels in it) can grow to it.
  const QScreen* screen = QGuiApplication::primaryScreen();
  m_displayWidth = std::max({m_workArea->width(), width(), screen != nullptr ? screen->virtualGeometry().width() : 0});
  m_displayWidth = std::max(m_displayWidth, 1);
  const int width = std::max(1, m_workArea->width()), top = std::max(0, m_workArea->height() - m_panelHeight);
  if (!m_display->Create("display", m_workArea, DRect{0, top, m_displayWidth, top + m_panelHeight})) {
    LogMessage("MainWindow::CreatePanels - the display window was refused");
    m_display->RemoveAllChildWindows();
    m_display.reset();
    m_statusPanel.reset();
    return;
  }
  static_cast<DDWinWidget*>(m_display->Widget())->SetMessageTarget(this);
  m_statusPanel->Create(m_display->Widget(), false, false);
  m_statusPanel->MoveWindow(DRect{0, 0, width, m_panelHeight});
  m_display->CreateCustomSurfaces();
  m_display->SetDrawingSuspended(false);
  m_display->Widget()->show();
  m_guiTimer = std::make_unique<GuiTimer>();
  m_workArea->installEventFilter(this);
}

void MainWindow::SetWorkView(QWidget* view) {
  m_view = view;
  if (m_view) {
    connect(m_view, &QObject::destroyed, this, [this](QObject* gone) {
      if (gone == m_view) m_view = nullptr;
    });
  }
  m_workArea->installEventFilter(this);
  LayOutPanels();
  if (m_display && m_display->Widget()) m_display->Widget()->raise();
}

void MainWindow::LayOutPanels() {
  if (m_view) {
    const int panels = m_display && m_display->Widget() ? m_panelHeight : 0;
    m_view->setGeometry(0, 0, m_workArea->width(), std::max(0, m_workArea->height() - panels));
  }
  if (!m_display || !m_display->Widget()) return;
  const int width = std::clamp(m_workArea->width(), 1, m_displayWidth);
  const int top = std::max(0, m_workArea->height() - m_panelHeight);
  m_display->Widget()->move(0, top);
  if (m_statusPanel->GetRect().Width() == width) return;
  m_display->SetDrawingSuspended(true);
  m_statusPanel->MoveWindow(DRect{0, 0, width, m_panelHeight});
  m_display->CreateCustomSurfaces();  // the panel's surfaces and skin for the new width
  m_display->SetDrawingSuspended(false);
}

bool MainWindow::event(QEvent* event) {
  if (AppMessageOf(event) == kMsgSetUpChildWindows) {
    // After lost surfaces: the panels' surfaces are made again.
    if (m_display) m_display->CreateCustomSurfaces();
    return true;
  }
  return QMainWindow::event(event);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_workArea && event->type() == QEvent::Resize) LayOutPanels();
  return QMainWindow::eventFilter(watched, event);
}
