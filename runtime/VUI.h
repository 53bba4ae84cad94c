// The user-interaction service: how code that knows nothing of windows asks the user
// a question, tells them about a problem or shows progress.
//
// One program-wide VUI object answers (the main window's, or a headless one in tools
// and tests); the free functions format a text and forward it. VUI objects are safe to
// call from any thread. Without an object the free functions fall back as documented
// per function; questions are then answered by the headless service's script or
// setting (HeadlessUI.h), never approved silently.
#pragma once

#include <cstdint>
#include <functional>

#include "base/Ptr.h"
#include "base/VObject.h"

class SAMPLE64;

/// A progress display (a dialog, or a bar in the status bar).
class VProgressDisplay : public VObject {
 public:
  const char* GetClassName() const override { return "VProgressDisplay"; }
  /// Adds `amount` to the progress within the current step. Here: nothing.
  virtual void AdvanceStepProgress(int64_t amount) { (void)amount; }
  /// Answers, then clears, a pending cancel request. Here: never one.
  virtual bool IsCancelRequested() { return false; }
  /// The line of text shown with the bar.
  virtual void SetProgressText(const char16_t* /*text*/) {}
  /// The position that means "done".
  virtual void SetProgressRange(int64_t /*total*/) {}
  virtual void SetProgressPosition(int64_t /*position*/) {}
  /// Starts a run of `total` units with an optional message (null: none). Here: sets
  /// the range and the text.
  virtual void Start(int64_t total, const char16_t* message) {
    SetProgressRange(total);
    if (message) SetProgressText(message);
  }
  /// Starts a step described by `text`; `stepSize` 0 leaves the step open-ended. Here:
  /// shows the text.
  virtual void BeginStep(const char16_t* text, int64_t stepSize) {
    (void)stepSize;
    if (text) SetProgressText(text);
  }
  /// Ends the current step. Here: nothing.
  virtual void EndStep() {}
  /// The answer of the last cancel poll (IsCancelRequested). Here: never cancelled.
  virtual bool WasCancelled() { return false; }
  /// Shows or hides the display. Here: nothing.
  virtual void Show(bool shown) { (void)shown; }
  /// The unit the rate is shown in ("kb per sec"); empty hides the rate. Here: nothing.
  virtual void SetRateUnit(const char16_t* unit) { (void)unit; }
};

/// A question box with up to four answer buttons and an optional check box.
class VMultichoiceMessageBox : public VObject {
 public:
  const char* GetClassName() const override { return "VMultichoiceMessageBox"; }
  virtual void SetMessage(const char16_t* text) = 0;
  /// Caption of button 0..3; also shows and enables it. Other indexes are ignored.
  virtual void SetButtonText(int index, const char16_t* text) = 0;
  /// The window title, at most 255 characters.
  virtual void SetTitle(const char16_t* text) = 0;
  virtual void SetButtonShown(int index, bool shown) = 0;
  /// Text of the check box, taken as it is; while it is empty the box is hidden.
  virtual void SetCheckBoxText(const char16_t* text) = 0;
  /// The default button 0..3; -1 for none.
  virtual void SetDefaultButton(int index) = 0;
  virtual void ShowCheckBox(bool show) = 0;
  /// The button that closed the box.
  virtual int GetResult() = 0;
  virtual bool IsChecked() = 0;
  virtual int DoModal() = 0;
};

class VUI {
 public:
  virtual ~VUI() = default;
  // Slots in order.
  virtual bool GetUserString(const char16_t* prompt, char16_t* text, int length, bool fileNameOnly, int unused) = 0;
  virtual void UserMessage(const char16_t* text) = 0;
  virtual void UserMessage(int level, const char16_t* text) = 0;
  virtual void UserWarning(const char16_t* text) = 0;
  /// A notice: a warning that reports what was done, not a problem (where a clip was
  /// placed, a conversion started). It is told where warnings are, without asking for
  /// the user's attention; here it is shown as a warning.
  virtual void UserNotice(const char16_t* text) { UserWarning(text); }
  virtual bool PickFileFromList(const char16_t* title, char16_t* result, int length, const char16_t* extension,
                                const char16_t* folder) = 0;
  virtual bool FileDialog(const char16_t* title, char16_t* path, int length, const char16_t* defaultExtension,
                          const char16_t* filter, bool open) = 0;
  virtual bool GetUserInteger(const char16_t* prompt, int& value, int minimum, int maximum) = 0;
  virtual bool GetUserDouble(const char16_t* prompt, double& value, double minimum, double maximum, int unused) = 0;
  virtual bool GetUserTime(const char16_t* prompt, SAMPLE64* time, bool* flag, int option1, int option2, int unused,
                           bool* asked) = 0;
  virtual void NoOperation() = 0;
  virtual void CreateProgressDisplay(Ptr<VProgressDisplay>& result, bool statusBar) = 0;
  virtual void CreateMultiChoiceBox(Ptr<VMultichoiceMessageBox>& result) = 0;
  virtual void RequestDisplayUpdate(uint32_t flags, bool synchronous) = 0;
  virtual void UpdateAllDisplays() {}
  virtual void UpdateMainFrame() {}
  virtual bool UserYesNo(const char16_t* text, bool defaultYes) = 0;
  virtual int QueryUser(int, int) { return 0; }
  /// A folder question: `path` (of `length` characters) gets the chosen folder. Typed
  /// paths are accepted; the browser starts in `startFolder` when it is not empty. False
  /// when no folder was chosen.
  virtual bool FolderDialog(const char16_t* title, char16_t* path, int length, const char16_t* startFolder) {
    (void)title, (void)path, (void)length, (void)startFolder;
    return false;
  }
  virtual void BeginLongOperation() {}
  virtual void EndLongOperation() {}
};

/// Installs the program-wide object (null: none). The caller keeps it alive while installed.
void SetGlobalUI(VUI* ui);
VUI* GetGlobalUI();

// Free functions. Formats take the program's printf dialect (wide %s) and are cut to
// 549 characters.
void UserMessage(const char16_t* format, ...);
void UserMessageWithLevel(int level, const char16_t* format, ...);
/// Logs "User Warning - %s", then shows the warning.
void UserWarning(const char16_t* format, ...);
/// Logs "User Warning - %s", then shows the text as a notice (VUI::UserNotice).
void UserNotice(const char16_t* format, ...);
/// Logs the question and the answer; the default answer is no.
bool UserYesNo(const char16_t* format, ...);
/// As UserYesNo with yes as the default button. Without a UI object nothing is asked:
/// the answer is yes (and logged).
bool UserYesNoDefaultYes(const char16_t* format, ...);
bool GetUserString(const char16_t* prompt, char16_t* text, int length, bool fileNameOnly, int unused);
/// The macro file list ("Select Macro to play", ".mcr").
bool ChooseFileFromList(char16_t* result, const char16_t* folder);
bool UserFileDialog(char16_t* path, const char16_t* title);
bool UserFileDialog(const char16_t* title, char16_t* path, const char16_t* defaultExtension, const char16_t* filter,
                    bool open);
bool GetUserInteger(const char16_t* prompt, int& value, int minimum, int maximum);
bool GetUserDouble(const char16_t* prompt, double& value, double minimum, double maximum);
bool GetUserTime(const char16_t* prompt, SAMPLE64* time, bool* flag, int option1, int option2, bool* asked);
void CreateProgressDisplay(Ptr<VProgressDisplay>& result, bool statusBar);
void RequestDisplayUpdate(uint32_t flags, bool synchronous);
void UpdateAllDisplays();
void UpdateMainFrame();
void BeginLongOperation();
void EndLongOperation();

/// Waits until `finished` answers true, or `timeoutMs` passed (negative: no limit);
/// true when finished. A thread that may be the GUI thread waits on a worker through
/// this: while it waits, the questions that workers put to the user are answered (the
/// GUI's wait service), so a worker asking a question never deadlocks the GUI. Without a
/// wait service it polls.
bool WaitServingUser(const std::function<bool()>& finished, int timeoutMs);
/// The GUI installs its wait service (null: none).
using UserWaitService = bool (*)(const std::function<bool()>& finished, int timeoutMs);
void SetUserWaitService(UserWaitService service);
