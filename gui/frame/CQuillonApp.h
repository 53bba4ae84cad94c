// The program's application object: the message loop with its pre-filter and its last
// catch, around the window half of start-up and shut-down (ApplicationSession).
//
// Run is the event loop. Every event passes the pre-filter first (MessagePreFilter, an
// application event filter; the drawn menu's own filter, installed later, sees events
// before it). Idle work runs whenever the loop is about to wait. An exception that
// reaches the loop is shown, and the program then ends through its normal exit (the
// project offered for saving, the services stopped, settings stored, logs closed) with
// exit code 1.
#pragma once

#include <QApplication>

#include <exception>
#include <functional>
#include <memory>

#include "gui/frame/ApplicationSession.h"

class MessagePreFilter;

class CQuillonApp : public QApplication {
  Q_OBJECT

 public:
  CQuillonApp(int& argc, char** argv);
  ~CQuillonApp() override;

  ApplicationSession& Session() { return *m_session; }
  /// Start-up; false when the program is to end at once (ExitCode says with what).
  bool InitInstance(const MainFrameOptions& options) { return m_session->InitInstance(options); }
  /// The message loop, then ExitInstance; the program's exit code.
  int Run();
  /// Takes down what InitInstance made; the program's exit code.
  int ExitInstance();
  int ExitCode() const { return m_loopFailed ? 1 : m_session->ExitCode(); }

  /// The loop's last catch: an exception never crosses Qt.
  bool notify(QObject* receiver, QEvent* event) override;
  /// What the loop's catch shows for the exception `failure` (a fatal drawing failure
  /// also stores "Global Setup").
  static QString LoopFailureText(const std::exception_ptr& failure);
  int IdleCount() const { return m_idleCount; }

 private:
  void OnLoopFailure(const QString& message);

  std::unique_ptr<ApplicationSession> m_session;
  std::unique_ptr<MessagePreFilter> m_preFilter;
  int m_idleCount = 0;
  bool m_loopFailed = false;
  bool m_failing = false;
};
