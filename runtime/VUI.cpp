/*
 * Gives code without a window a set of free functions that reach the user through one installed
 * VUI object. Printf-style calls are first turned into one bounded string, which is then logged
 * where needed and handed on. With no object installed, messages and display requests are dropped
 * and value or file questions answer false, while yes/no questions still get an answer. Waiting is
 * separate: it goes to an installed wait service, or polls when there is none.
 */
#include "runtime/VUI.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <cstdarg>
#include <string>

#include "base/Log.h"
#include "platform/WinFormat.h"
#include "platform/WinText.h"
#include "runtime/HeadlessUI.h"

namespace {

// Callers load this once into a local, so the null test and the call see the same pointer even if
// another thread installs a different one in between. The load does not keep the object alive.
std::atomic<VUI*> g_globalUI{nullptr};
std::atomic<UserWaitService> g_waitService{nullptr};

constexpr std::size_t kMessageLength = 550;  // 549 characters and the terminator

// Uses up the caller's va_list, so each variadic function makes its own va_start and va_end around
// this call. A null format gives an empty text.
std::u16string FormatMessage(const char16_t* format, va_list args) {
  char16_t text[kMessageLength];
  plat::FormatWV(text, kMessageLength, format != nullptr ? format : u"", args);
  return text;
}

std::string Narrow(const std::u16string& text) { return plat::Utf16ToUtf8(text); }

bool AskYesNo(const std::u16string& text, bool defaultYes) {
  VUI* ui = g_globalUI.load();
  // This return comes before the question is logged, so in this case the log holds only the
  // answer.
  if (ui == nullptr && defaultYes) {
    // Nobody to ask: a question whose default is yes takes its default.
    LogMessage("User answered %s", "yes");
    return true;
  }
  if (ui == nullptr && !defaultYes) LogMessage("UserYesNo: No globalUi - using AfxMessageBox");
  // Logged before the call, which may block until someone answers. The text is passed as an
  // argument, not as the format, so a percent sign in it stays harmless.
  LogMessage("Asking user \"%s\"", Narrow(text).c_str());
  // Without a UI object the headless service answers a plain yes/no question from its
  // script or setting.
  const bool yes = ui != nullptr ? ui->UserYesNo(text.c_str(), defaultYes)
                                 : GetHeadlessUI().UserYesNo(text.c_str(), defaultYes);
  LogMessage("User answered %s", yes ? "yes" : "no");
  return yes;
}

}  // namespace

void SetGlobalUI(VUI* ui) { g_globalUI.store(ui); }

VUI* GetGlobalUI() { return g_globalUI.load(); }

void UserMessage(const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  const std::u16string text = FormatMessage(format, args);
  va_end(args);
  // The string dies when this function returns, so a UI object that shows it later must keep its
  // own copy.
  if (VUI* ui = g_globalUI.load()) ui->UserMessage(text.c_str());
}

void UserMessageWithLevel(int level, const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  const std::u16string text = FormatMessage(format, args);
  va_end(args);
  if (VUI* ui = g_globalUI.load()) ui->UserMessage(level, text.c_str());
}

void UserWarning(const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  const std::u16string text = FormatMessage(format, args);
  va_end(args);
  // Logged before looking for a UI object, so the warning leaves a trace even when nobody can show
  // it.
  LogMessage("User Warning - %s", Narrow(text).c_str());
  if (VUI* ui = g_globalUI.load()) ui->UserWarning(text.c_str());
}

void UserNotice(const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  const std::u16string text = FormatMessage(format, args);
  va_end(args);
  LogMessage("User Warning - %s", Narrow(text).c_str());
  if (VUI* ui = g_globalUI.load()) ui->UserNotice(text.c_str());
}

bool UserYesNo(const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  const std::u16string text = FormatMessage(format, args);
  va_end(args);
  return AskYesNo(text, false);
}

bool UserYesNoDefaultYes(const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  const std::u16string text = FormatMessage(format, args);
  va_end(args);
  return AskYesNo(text, true);
}

// False can also mean that no UI object exists; `text` is then left as it was.
bool GetUserString(const char16_t* prompt, char16_t* text, int length, bool fileNameOnly, int unused) {
  VUI* ui = g_globalUI.load();
  return ui != nullptr && ui->GetUserString(prompt, text, length, fileNameOnly, unused);
}

// The length is fixed at 260, so `result` must have room for that many char16_t units.
bool ChooseFileFromList(char16_t* result, const char16_t* folder) {
  VUI* ui = g_globalUI.load();
  return ui != nullptr && ui->PickFileFromList(u"Select Macro to play", result, 260, u".mcr", folder);
}

// Takes the path first, unlike the longer overload, which takes the title first. It passes `open`
// as true with no extension or filter, and `path` must hold 260 units.
bool UserFileDialog(char16_t* path, const char16_t* title) {
  VUI* ui = g_globalUI.load();
  return ui != nullptr && ui->FileDialog(title, path, 260, nullptr, nullptr, true);
}

bool UserFileDialog(const char16_t* title, char16_t* path, const char16_t* defaultExtension, const char16_t* filter,
                    bool open) {
  VUI* ui = g_globalUI.load();
  return ui != nullptr && ui->FileDialog(title, path, 260, defaultExtension, filter, open);
}

bool GetUserInteger(const char16_t* prompt, int& value, int minimum, int maximum) {
  VUI* ui = g_globalUI.load();
  return ui != nullptr && ui->GetUserInteger(prompt, value, minimum, maximum);
}

bool GetUserDouble(const char16_t* prompt, double& value, double minimum, double maximum) {
  VUI* ui = g_globalUI.load();
  return ui != nullptr && ui->GetUserDouble(prompt, value, minimum, maximum, 0);
}

// Without a UI object none of the outputs is written, `asked` included, so callers should
// initialise them.
bool GetUserTime(const char16_t* prompt, SAMPLE64* time, bool* flag, int option1, int option2, bool* asked) {
  VUI* ui = g_globalUI.load();
  return ui != nullptr && ui->GetUserTime(prompt, time, flag, option1, option2, 0, asked);
}

// Clears `result` when there is no UI object, so a display left in it from before is not reused;
// callers must expect null.
void CreateProgressDisplay(Ptr<VProgressDisplay>& result, bool statusBar) {
  if (VUI* ui = g_globalUI.load())
    ui->CreateProgressDisplay(result, statusBar);
  else
    result = nullptr;
}

void RequestDisplayUpdate(uint32_t flags, bool synchronous) {
  if (VUI* ui = g_globalUI.load()) ui->RequestDisplayUpdate(flags, synchronous);
}

void UpdateAllDisplays() {
  if (VUI* ui = g_globalUI.load()) ui->UpdateAllDisplays();
}

void UpdateMainFrame() {
  if (VUI* ui = g_globalUI.load()) ui->UpdateMainFrame();
}

void BeginLongOperation() {
  if (VUI* ui = g_globalUI.load()) ui->BeginLongOperation();
}

// Looks the object up again, so the begin and end calls reach the same one only if it was not
// replaced in between.
void EndLongOperation() {
  if (VUI* ui = g_globalUI.load()) ui->EndLongOperation();
}

void SetUserWaitService(UserWaitService service) { g_waitService.store(service); }

bool WaitServingUser(const std::function<bool()>& finished, int timeoutMs) {
  // An installed service takes over the whole wait, including the time limit.
  if (UserWaitService service = g_waitService.load()) return service(finished, timeoutMs);
  const auto start = std::chrono::steady_clock::now();
  while (!finished()) {
    // `finished` is tested before the clock, so a timeout of 0 still returns true for work already
    // done, and work that completes during the last sleep counts as finished.
    if (timeoutMs >= 0 &&
        std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(timeoutMs)) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}
