// The user-interaction service of the GUI. Questions open the program's dialogs:
// texts and numbers the text entry dialog, yes/no and messages a message box, files the
// file list or the system's file dialog, choices the program's message box, progress a
// progress dialog.
//
// Safe from any thread: on the GUI thread the dialog is shown at once; from another
// thread the question is queued for the GUI thread and the caller waits for the answer.
// The GUI thread serves queued questions from its event loop and whenever it waits on a
// worker through WaitServingUser, so a worker asking a question never deadlocks it.
// Installing the service also installs that wait; a question still queued when the
// service goes is answered as cancelled.
//
// A warning goes to the status bar's warning line and into the warning box: a message
// box over the main window that does not hold up the program (not modal, not taking the
// keyboard), one for all warnings, showing the latest in full with an OK button; the one
// before it stays on the previous-warning line. Without a status bar a warning is a
// modal message box.
#pragma once

#include <QPointer>
#include <QString>
#include <functional>

#include "runtime/VUI.h"

class QMessageBox;
class QWidget;

class QuillonUI : public VUI {
 public:
  QuillonUI();
  ~QuillonUI() override;

  /// Makes this the program-wide service (SetGlobalUI) with its wait; Uninstall undoes it.
  void Install();
  void Uninstall();
  /// The window dialogs open over (none: no owner).
  void SetMainWindow(QWidget* window);
  /// What RequestDisplayUpdate, UpdateAllDisplays and UpdateMainFrame do (the main window's).
  void SetDisplayUpdate(std::function<void(uint32_t flags, bool synchronous)> update) { m_displayUpdate = std::move(update); }
  void SetMainFrameUpdate(std::function<void()> update) { m_mainFrameUpdate = std::move(update); }
  /// The status bar's text lines: kMessageLine, kWarningLine and kPreviousWarningLine.
  /// The function shows a text on a line and answers false when the status bar has no
  /// such line (or no window yet); messages and warnings then open a message box.
  static constexpr int kMessageLine = 1;
  static constexpr int kWarningLine = 2;
  static constexpr int kPreviousWarningLine = 9;
  void SetStatusLines(std::function<bool(int line, const QString& text)> show) { m_statusLines = std::move(show); }
  /// The progress shown in the status bar while it exists: a question that allows the
  /// status bar gets it instead of a progress dialog (none: always the dialog).
  void SetStatusBarProgress(std::function<Ptr<VProgressDisplay>()> make) { m_statusBarProgress = std::move(make); }

  /// Forgets the main window's parts.
  void Reset();
  /// The warning box while it is shown (none otherwise). GUI thread.
  QMessageBox* WarningBox() const;

  bool GetUserString(const char16_t* prompt, char16_t* text, int length, bool fileNameOnly, int unused) override;
  void UserMessage(const char16_t* text) override;
  void UserMessage(int level, const char16_t* text) override;
  void UserWarning(const char16_t* text) override;
  /// The warning line alone: a notice opens no box (nor a message box without a status bar).
  void UserNotice(const char16_t* text) override;
  bool PickFileFromList(const char16_t* title, char16_t* result, int length, const char16_t* extension,
                        const char16_t* folder) override;
  bool FileDialog(const char16_t* title, char16_t* path, int length, const char16_t* defaultExtension,
                  const char16_t* filter, bool open) override;
  bool GetUserInteger(const char16_t* prompt, int& value, int minimum, int maximum) override;
  bool GetUserDouble(const char16_t* prompt, double& value, double minimum, double maximum, int unused) override;
  bool GetUserTime(const char16_t* prompt, SAMPLE64* time, bool* flag, int option1, int option2, int unused,
                   bool* asked) override;
  void NoOperation() override {}
  void CreateProgressDisplay(Ptr<VProgressDisplay>& result, bool statusBar) override;
  void CreateMultiChoiceBox(Ptr<VMultichoiceMessageBox>& result) override;
  void RequestDisplayUpdate(uint32_t flags, bool synchronous) override;
  void UpdateAllDisplays() override;
  void UpdateMainFrame() override;
  bool UserYesNo(const char16_t* text, bool defaultYes) override;
  /// The folder picker over the machine's folders, in the program's path form.
  bool FolderDialog(const char16_t* title, char16_t* path, int length, const char16_t* startFolder) override;

 private:
  std::function<void(uint32_t, bool)> m_displayUpdate;
  std::function<void()> m_mainFrameUpdate;
  std::function<bool(int, const QString&)> m_statusLines;
  std::function<Ptr<VProgressDisplay>()> m_statusBarProgress;
  QString m_warning;  // the warning line's text
  QPointer<QMessageBox> m_warningBox;
  bool m_installed = false;

  void ShowWarningBox(const QString& warning);
  /// Puts a warning's first line on the warning line (the one shown before moves to the
  /// previous-warning line); false without one.
  bool ShowWarningLine(const QString& warning, bool box);
};
