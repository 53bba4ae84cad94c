/*
 * Runs the event loop and turns an exception that escapes an event handler into an orderly exit.
 * notify catches it, LoopFailureText makes it readable, and OnLoopFailure shows it and queues the
 * session's close. Once exec returns, Run takes the session down and reports exit code 1.
 */
#include "gui/frame/CQuillonApp.h"

#include <QAbstractEventDispatcher>
#include <QTimer>

#include <exception>

#include "base/Log.h"
#include "base/VException.h"
#include "gui/frame/MessagePreFilter.h"
#include "runtime/RegistryConfig.h"
#include "runtime/VUI.h"

CQuillonApp::CQuillonApp(int& argc, char** argv)
    : QApplication(argc, argv),
      m_session(std::make_unique<ApplicationSession>()),
      m_preFilter(std::make_unique<MessagePreFilter>()) {
  // Installed first, so the drawn menu's filter (installed with the menu) sees events
  // before it.
  installEventFilter(m_preFilter.get());
}

CQuillonApp::~CQuillonApp() {
  // Also reached after Run has already called it, so the session's shut-down must bear a second
  // call.
  ExitInstance();
  removeEventFilter(m_preFilter.get());
}

int CQuillonApp::Run() {
  QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
  // The connection is kept so that idle work can be cut off before ExitInstance takes down the
  // frame it uses.
  const QMetaObject::Connection idle =
      dispatcher != nullptr ? connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this,
                                      [this] {
                                        ++m_idleCount;
                                        if (CMainFrame* frame = m_session->MainFrame()) frame->OnIdle();
                                      })
                            : QMetaObject::Connection();
  exec();
  disconnect(idle);
  return ExitInstance();
}

int CQuillonApp::ExitInstance() {
  const int code = m_session->ExitInstance();
  return m_loopFailed ? 1 : code;
}

void CQuillonApp::OnLoopFailure(const QString& message) {
  LogMessage("The message loop caught: %s", message.toUtf8().constData());
  if (m_failing) return;  // the exit is on its way
  // Set before the message is shown and never reset, so a further failure while it is up is only
  // logged.
  m_failing = true;
  m_loopFailed = true;
  UserMessage(u"%s", message.toStdU16String().c_str());
  // The normal exit, once the event that failed is over.
  QTimer::singleShot(0, this, [this] { m_session->CloseAfterFailure(); });
}

QString CQuillonApp::LoopFailureText(const std::exception_ptr& failure) {
  try {
    // Rethrown to sort it by type; handlers are tried in order, so specific types must stay ahead
    // of general ones.
    std::rethrow_exception(failure);
  } catch (const DirectXException& e) {
    QString message = QStringLiteral("DirectX Error: %1").arg(QString::fromUtf16(e.GetMessage()));
    if (e.fatal) {
      message += QStringLiteral("\nShutting down.");
      SaveGlobalSetupConfig();
    }
    return message;
  } catch (const VException& e) {
    return QStringLiteral("%1\n\nFile:\t%2\nLine:\t%3\nVersion:\t%4\n\n%5")
        .arg(QString::fromUtf16(e.GetKind()), QString::fromUtf16(e.GetSourceFile()))
        .arg(e.GetLine())
        .arg(QString::fromUtf16(e.GetVersionCaption()), QString::fromUtf16(e.GetMessage()));
  } catch (const std::exception& e) {
    return QStringLiteral("Caught an exception: %1").arg(QString::fromUtf8(e.what()));
  } catch (...) {
    return QStringLiteral("Caught an unknown exception");
  }
}

bool CQuillonApp::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    OnLoopFailure(LoopFailureText(std::current_exception()));
  }
  // The failed event counts as handled.
  return true;
}
