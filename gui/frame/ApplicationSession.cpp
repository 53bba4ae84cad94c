#include "gui/frame/ApplicationSession.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QSocketNotifier>

#include "base/Log.h"
#include "base/VException.h"
#include "engines/AsioAudioEngine.h"
#include "gui/dialogs/AsioPropDlg.h"
#include "gui/dialogs/CSplashScreen.h"
#include "gui/dialogs/MachineRackWindows.h"
#include "gui/dialogs/QuillonUI.h"
#include "gui/draw/CStatusBarDialog.h"
#include "gui/draw/CustomEditField.h"
#include "gui/frame/GuiSession.h"
#include "mixer/StudioIds.h"
#include "mixer/StudioModel.h"
#include "platform/WinText.h"
#include "runtime/RegistryConfig.h"
#include "runtime/VUI.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/edit/EditProject.h"
#include "timeline/edit/ProjectInfo.h"

ApplicationSession::ApplicationSession() = default;

ApplicationSession::~ApplicationSession() { ExitInstance(); }

void ApplicationSession::SetWakeDescriptor(int descriptor) {
  delete m_wake;
  m_wake = nullptr;
  if (descriptor < 0) return;
  m_wake = new QSocketNotifier(descriptor, QSocketNotifier::Read);
  QObject::connect(m_wake, &QSocketNotifier::activated, m_wake, [this] {
    m_wake->setEnabled(false);
    LogMessage("Exit requested by a signal");
    if (m_frame && m_frame->isVisible()) {
      m_frame->close();
    } else {
      QCoreApplication::quit();
    }
  });
}

void ApplicationSession::SplashText(const char* text) {
  if (m_splash) m_splash->SetStatusText(QString::fromUtf8(text));
}

bool ApplicationSession::Fail(const QString& message) {
  LogMessage("Start-up failed: %s", message.toUtf8().constData());
  std::fprintf(stderr, "orvixzet: %s\n", message.toUtf8().constData());
  if (m_splash) m_splash->hide();
  UserMessage(u"%s", message.toStdU16String().c_str());
  m_exitCode = 1;
  return false;
}

bool ApplicationSession::InitInstance(const MainFrameOptions& options) {
  // Other threads (the console link) hand the GUI thread work from now on.
  SetGuiLoop(QCoreApplication::instance());
  // Questions from anywhere in the program now open the program's dialogs; a numeric
  // field with the focus tells the studio model which field it is, so that a hardware
  // control can step it.
  m_ui = std::make_unique<QuillonUI>();
  CustomEditField::SetFocusCodeSink([](int code) {
    StudioModel& model = StudioModel::Instance();
    if (model.IsStarted()) model.SetIntParameter(studio::MT_SYSTEM, 0, studio::EDIT_FIELD_IDENTIFIER, code);
  });
  // The status bar's panes show the program's messages and warnings once it exists
  // (before, the window's status line, and before the frame the splash screen's line,
  // so that a warning of the services' start-up does not stop it); long operations that
  // allow it show their progress in it.
  m_ui->SetStatusLines([this](int line, const QString& text) {
    if (line != QuillonUI::kMessageLine && line != QuillonUI::kWarningLine && line != QuillonUI::kPreviousWarningLine)
      return false;
    if (!m_frame) {
      if (!m_splash || !m_splash->isVisible()) return false;
      if (line != QuillonUI::kPreviousWarningLine) m_splash->SetStatusText(text);
      return true;
    }
    if (CStatusBarDialog* bar = m_frame->StatusBar(); bar != nullptr && bar->IsLoaded())
      return bar->SetPaneText(line, text.toStdU16String());
    if (line != QuillonUI::kPreviousWarningLine) m_frame->SetStatusText(text);
    return true;
  });
  m_ui->SetStatusBarProgress([this] {
    CStatusBarDialog* bar = m_frame ? m_frame->StatusBar() : nullptr;
    return bar != nullptr ? bar->CreateStatusBarProgress() : Ptr<VProgressDisplay>();
  });
  m_ui->Install();
  // A callback engine whose device cannot be set up asks for new settings here.
  AsioAudioEngine::SetSetupRequest([this] {
    AsioPropDlg setup(m_frame.get());
    return setup.DoModal() == QDialog::Accepted;
  });

  // The machine-control rack the services open at start-up gets its window (shown by
  // "view rack").
  m_rackWindows = std::make_unique<MachineRackWindows>();
  m_rackWindows->Install();

  m_splash = std::make_unique<CSplashScreen>();
  m_splash->show();
  QCoreApplication::processEvents();
  try {
    std::string error;
    if (m_services.start) {
      const bool started = m_services.start([this](const char* step) { SplashText(step); }, error);
      m_servicesStarted = true;  // what it built is taken down either way
      if (!started) return Fail(QString::fromStdString(error));
    }
    SplashText("Setting up display....please wait.");
    m_frame = std::make_unique<CMainFrame>(QString::fromUtf16(GetVersionString()), options);
    m_ui->SetMainWindow(m_frame.get());
    QObject::connect(m_frame.get(), &CMainFrame::TrackViewGoing, m_frame.get(), [this] {
      if (m_ui) m_ui->SetDisplayUpdate(nullptr);
      if (m_services.frameGoing) m_services.frameGoing();
    });
    // The program ends with its main frame, also while windows of its own stay open
    // (the video display window on the second monitor, the rack window).
    QObject::connect(m_frame.get(), &CMainFrame::Closed, QCoreApplication::instance(), &QCoreApplication::quit);
    std::string refusal;
    if (!m_frame->Create(m_splash.get(), &refusal)) {
      m_frame.reset();
      m_ui->SetMainWindow(nullptr);
      return Fail(QString::fromStdString(refusal));
    }
    if (m_services.frameReady) m_services.frameReady(*m_frame);
    m_frame->show();
    LogMessage("Main window shown on %s", QGuiApplication::platformName().toUtf8().constData());
    SplashText("Setting up project....please wait.");
    if (m_services.openStartUpProject) m_services.openStartUpProject(*m_frame);
    m_frame->SetStartUpProjectOpen(true);
    m_frame->LayoutWindows();
  } catch (const DirectXException& e) {
    const QString message = QStringLiteral("DirectX Error: %1").arg(QString::fromUtf16(e.GetMessage()));
    LogMessage(e.fatal ? "************** Major Direct X Engine Exception ***********************************************"
                       : "************** Non-major Direct X Engine Exception ***********************************************");
    LogMessage("%s", message.toUtf8().constData());
    if (e.fatal) SaveGlobalSetupConfig();
    // Without a main frame the program could not be used or closed: it ends.
    if (e.fatal || !m_frame) return Fail(message);
    UserMessage(u"%s", message.toStdU16String().c_str());
  } catch (const VException& e) {
    return Fail(QStringLiteral("Unhandled Exception::%1\n\nFile:\t%2\nLine:\t%3\nVersion:\t%4\n\n%5")
                    .arg(QString::fromUtf16(e.GetKind()), QString::fromUtf16(e.GetSourceFile()))
                    .arg(e.GetLine())
                    .arg(QString::fromUtf16(e.GetVersionCaption()), QString::fromUtf16(e.GetMessage())));
  } catch (const std::exception& e) {
    LogMessage("Start-up: %s", e.what());
    return Fail(QStringLiteral("Caught an exception while starting up."));
  }
  m_splash->hide();
  m_splash.reset();
  m_frame->activateWindow();
  return true;
}

void ApplicationSession::CloseAfterFailure() {
  if (!m_frame) {
    QCoreApplication::quit();
    return;
  }
  EditEngine* edit = EditEngine::Get();
  const EditProject* open = edit != nullptr ? edit->GetEditProject(-1) : nullptr;
  if (open != nullptr && open->modified != 0 && !edit->IsProjectReadOnly() && edit->GetProjectInfo() &&
      UserYesNoDefaultYes(u"The program must close after this error.\nWould you like to save the current project first?")) {
    if (!m_frame->RunFrameCommand(FrameCommand::SaveProject, {})) LogMessage("The project could not be saved");
  }
  m_frame->CloseWithoutQuestion();
  QCoreApplication::quit();
}

void ApplicationSession::TearDownUI() {
  AsioAudioEngine::SetSetupRequest(nullptr);
  CustomEditField::SetFocusCodeSink(nullptr);
  if (m_ui) {
    m_ui->SetMainWindow(nullptr);
    m_ui->Reset();
    m_ui->Uninstall();
  }
  m_ui.reset();
}

int ApplicationSession::ExitInstance() {
  if (m_exited) return m_exitCode;
  m_exited = true;
  SetGuiLoop(nullptr);
  delete m_wake;
  m_wake = nullptr;
  m_splash.reset();
  if (m_frame) {
    m_frame->CloseWithoutQuestion();
    m_ui->SetMainWindow(nullptr);
    m_frame.reset();
  }
  // The rack window goes before the rack (the services close it).
  m_rackWindows.reset();
  if (m_servicesStarted && m_services.stop) m_services.stop();
  m_servicesStarted = false;
  TearDownUI();
  return m_exitCode;
}
