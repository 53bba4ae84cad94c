#include "gui/frame/MainWindow.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>

#include <algorithm>

#include "base/Log.h"
#include "gui/draw/AppMessages.h"
#include "gui/draw/CDXWin.h"
#include "gui/draw/DDWinWidget.h"
#include "gui/draw/EditorGuixParser.h"
#include "gui/draw/GuiTimer.h"
#include "gui/draw/CDDMenu.h"
#include "gui/draw/CFillerDialog.h"
#include "gui/draw/CStatusBarDialog.h"
#include "gui/draw/CommandRouter.h"
#include "gui/draw/MeterPanel.h"
#include "gui/draw/SkinnedPanel.h"
#include "gui/views/CTrackInfoDisplay.h"
#include "gui/frame/VideoViews.h"
#include "timeline/edit/EditEngine.h"

namespace {
// The status panel's height when its skin gives none, and the filler's.
constexpr int kDefaultPanelHeight = 24;
constexpr int kDefaultFillerHeight = 40;
// The menu bar's height, the track information panel's width, the meters' width and
// how many there are (the engine's first output channels).
constexpr int kMenuBarHeight = 30;
constexpr int kTrackInfoWidth = 200;
constexpr int kMeterWidth = 240;
constexpr int kMeterCount = 8;
// The panels' update timer: the track information panel and the project facts.
constexpr int kPanelUpdateMs = 250;
constexpr uint32_t kWorkAreaColour = 0xFF26282E;  // (38, 40, 46)
// The menu bar's colours: background, lines, selection.
constexpr uint32_t kMenuBackground = 0xFFD6D3CE;
constexpr uint32_t kMenuLine = 0xFF0B77AF;
constexpr uint32_t kMenuSelection = 0xFFB9D9EE;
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
  m_router = new CommandRouter(this);
  // Until the frame's own menus come, the menu bar's one command ends the program.
  m_router->OnCommand(ID_APP_EXIT, [this] { close(); });
  resize(kDefaultWidth, kDefaultHeight);
}

MainWindow::~MainWindow() {
  delete m_panelTimer;
  m_panelTimer = nullptr;
  m_guiTimer.reset();
  if (m_display) {
    // The frame loop stops (with the display window's widget) before the panels go.
    m_display->RemoveAllChildWindows();
    m_video.reset();
    if (m_menu) m_menu->DestroyWindow();
    if (m_trackInfo) m_trackInfo->DestroyWindow();
    if (m_meters) m_meters->DestroyWindow();
    if (m_filler) m_filler->DestroyWindow();
    if (m_statusPanel) m_statusPanel->DestroyWindow();
    delete m_display->Widget();
  }
  m_menu.reset();
  m_trackInfo.reset();
  m_meters.reset();
  m_filler.reset();
  m_statusPanel.reset();
  m_display.reset();
}

SkinnedPanel* MainWindow::StatusPanel() const { return m_statusPanel.get(); }

void MainWindow::SetStatusText(const QString& text) { m_status->setText(text); }

void MainWindow::CreatePanels() {
  if (m_display) return;
  const QScreen* screen = QGuiApplication::primaryScreen();
  const QRect desktop = screen != nullptr ? screen->virtualGeometry() : QRect(0, 0, kDefaultWidth, kDefaultHeight);
  EditorGuixParser::SetDesktopRect(DRect{0, 0, desktop.width(), desktop.height()});
  m_statusPanel = std::make_unique<CStatusBarDialog>();
  m_filler = std::make_unique<CFillerDialog>();
  m_trackInfo = std::make_unique<CTrackInfoDisplay>();
  m_meters = std::make_unique<MeterPanel>();
  m_menu = std::make_unique<CDDMenu>();
  m_filler->SetEditEngine(EditEngine::Get());
  m_trackInfo->SetEditEngine(EditEngine::Get());
  m_meters->SetMeterCount(kMeterCount);
  m_meters->SetLevelSource(&MeterPanel::EngineLevel);
  const DRect skin = SkinnedPanel::SkinWindowRect(m_statusPanel->SkinPath());
  m_panelHeight = skin.Height() > 0 ? std::clamp(skin.Height(), 8, 200) : kDefaultPanelHeight;
  const DRect filler = SkinnedPanel::SkinWindowRect(m_filler->SkinPath());
  m_fillerHeight = filler.Height() > 0 ? std::clamp(filler.Height(), 8, 200) : kDefaultFillerHeight;
  m_display = std::make_unique<CDXWin>();
  for (VDDChildWin* child : std::initializer_list<VDDChildWin*>{m_statusPanel.get(), m_filler.get(), m_trackInfo.get(),
                                                                 m_meters.get(), m_menu.get()})
    m_display->AddChildWindow(child);
  m_display->SetDrawingSuspended(true);  // until the panels' windows and surfaces are made
  // The display window keeps the size it is made with: it is made as large as the
  // screen, over the whole work area, so the work area (and the panels in it) can grow.
  m_displayWidth = std::max({m_workArea->width(), width(), desktop.width(), 1});
  const int displayHeight = std::max({m_workArea->height(), height(), desktop.height(), 1});
  if (!m_display->Create("display", m_workArea, DRect{0, 0, m_displayWidth, displayHeight})) {
    LogMessage("MainWindow::CreatePanels - the display window was refused");
    m_display->RemoveAllChildWindows();
    m_display.reset();
    m_menu.reset();
    m_meters.reset();
    m_trackInfo.reset();
    m_filler.reset();
    m_statusPanel.reset();
    return;
  }
  static_cast<DDWinWidget*>(m_display->Widget())->SetMessageTarget(this);
  QWidget* host = m_display->Widget();
  m_statusPanel->Create(host, false, false);
  m_filler->Create(host, false, false);
  m_trackInfo->Create(host, false, true);
  m_meters->Create(host, false, false);
  m_menu->CreateMenuBar(u"menuBackground.bmp", *MakeProgramMenu(), host, m_router, kMenuBackground, kMenuLine,
                        kMenuSelection, MakeLogicalFont("Tahoma", 13, 400), 0, 0);
  m_menu->SetCaptionButtonPictures(u"captionMinimise.bmp", u"captionMinimiseDn.bmp", u"captionExit.bmp",
                                   u"captionExitDn.bmp");
  m_menu->ShowCaption();
  if (VideoViews::Wanted()) {
    m_video = std::make_unique<VideoViews>();
    m_video->Attach(*m_display, host, EditEngine::Get(), m_router);
  }
  PlacePanels();
  PlaceView();
  ClearWorkArea();
  m_display->CreateCustomSurfaces();
  m_display->SetDrawingSuspended(false);
  m_display->Widget()->show();
  if (m_view) m_view->raise();  // a view set before the panels stays over the display window
  m_guiTimer = std::make_unique<GuiTimer>();
  m_panelTimer = new QTimer(this);
  connect(m_panelTimer, &QTimer::timeout, this, [this] { UpdatePanels(); });
  m_panelTimer->start(kPanelUpdateMs);
  m_workArea->installEventFilter(this);
}

void MainWindow::PlacePanels() {
  const int width = std::clamp(m_workArea->width(), 1, m_displayWidth);
  const int height = std::max(m_workArea->height(), m_panelHeight + 1);
  const int statusTop = std::max(0, height - m_panelHeight);
  const int fillerBottom = std::min(statusTop, kMenuBarHeight + m_fillerHeight);
  m_menu->MoveWindow(DRect{0, 0, width, kMenuBarHeight});
  m_filler->MoveWindow(DRect{0, kMenuBarHeight, width, fillerBottom});
  // The video windows take a band under the filler; the track view goes under it.
  const int videoBottom = m_video ? std::min(m_video->Place(width, fillerBottom, height), statusTop) : fillerBottom;
  m_trackInfo->MoveWindow(DRect{0, videoBottom, std::min(kTrackInfoWidth, width), statusTop});
  m_meters->MoveWindow(DRect{std::max(0, width - kMeterWidth), videoBottom, width, statusTop});
  m_statusPanel->MoveWindow(DRect{0, statusTop, width, statusTop + m_panelHeight});
}

void MainWindow::SetWorkView(QWidget* view) {
  m_view = view;
  if (m_view) {
    connect(m_view, &QObject::destroyed, this, [this](QObject* gone) {
      if (gone == m_view) m_view = nullptr;
    });
  }
  m_workArea->installEventFilter(this);
  PlaceView();
  if (m_view) m_view->raise();
}

void MainWindow::PlaceView() {
  if (!m_view) return;
  const int width = std::max(m_workArea->width(), 1);
  const int height = std::max(m_workArea->height(), 1);
  if (!m_display || !m_display->Widget() || !m_statusPanel) {
    m_view->setGeometry(0, 0, width, height);
    return;
  }
  const DRect info = m_trackInfo->GetRect();
  const DRect meters = m_meters->GetRect();
  const int left = std::clamp(int(info.right), 0, width);
  const int right = std::clamp(int(meters.left), left, width);
  const int top = std::clamp(int(info.top), 0, height);
  const int bottom = std::clamp(int(m_statusPanel->GetRect().top), top, height);
  m_view->setGeometry(left, top, right - left, bottom - top);
}

void MainWindow::ClearWorkArea() {
  // What no panel covers shows the work area's own colour (drawing is suspended here).
  DSurface& back = m_display->BackSurface();
  if (back.IsCreated()) back.Fill(kWorkAreaColour, nullptr);
}

void MainWindow::UpdatePanels() {
  if (m_trackInfo) m_trackInfo->RequestUpdate();
  if (m_filler) m_filler->UpdateProjectInfo();
  if (m_video) m_video->Tick();
}

void MainWindow::LayOutPanels() {
  if (!m_display || !m_display->Widget()) {
    PlaceView();
    return;
  }
  const int width = std::clamp(m_workArea->width(), 1, m_displayWidth);
  if (m_statusPanel->GetRect().Width() == width &&
      m_statusPanel->GetRect().bottom == std::max(m_workArea->height(), m_panelHeight + 1)) {
    PlaceView();
    return;
  }
  m_display->SetDrawingSuspended(true);
  PlacePanels();
  PlaceView();
  ClearWorkArea();
  m_display->CreateCustomSurfaces();  // the panels' surfaces and skins for the new size
  m_display->SetDrawingSuspended(false);
}

bool MainWindow::event(QEvent* event) {
  if (AppMessageOf(event) == kMsgSetUpChildWindows) {
    // After lost surfaces: the panels' surfaces are made again.
    if (m_display) {
      m_display->SetDrawingSuspended(true);
      ClearWorkArea();
      m_display->CreateCustomSurfaces();
      m_display->SetDrawingSuspended(false);
    }
    return true;
  }
  return QMainWindow::event(event);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_workArea && event->type() == QEvent::Resize) LayOutPanels();
  return QMainWindow::eventFilter(watched, event);
}
