/*
 * Plays the part of the user when there is no screen, taking replies from a queue that PushAnswer
 * fills. The text, path, number and time prompts run through PromptAnswer, which records the
 * prompt, takes one answer and turns a missing one or "cancel" into a refusal; the caller then
 * converts the text. Yes/no questions and choice boxes draw on the same queue through TakeAnswer,
 * so answers must be pushed in the order the questions come, whatever their kind. One mutex guards
 * both the queue and the transcript.
 */
#include "runtime/HeadlessUI.h"

#include <cstdlib>
#include <string>

#include "base/Log.h"
#include "platform/WinText.h"
#include "runtime/ConfigSection.h"
#include "runtime/Sample64.h"
#include "base/ApplicationProfile.h"

namespace {

std::string Narrow(const char16_t* text) { return plat::Utf16ToUtf8(plat::WideView(text)); }

// Only the whole word counts, in upper or lower case: "YES" approves, "y" and "1" do not.
bool IsYes(const std::u16string& answer) { return plat::WideCompareNoCase(answer, u"yes") == 0; }

/// A question box answered by the headless script: the answer is a button index,
/// optionally followed by " checked".
class ScriptedMultiChoiceBox : public VMultichoiceMessageBox {
 public:
  explicit ScriptedMultiChoiceBox(HeadlessUI& ui) : m_ui(ui) {}
  const char* GetClassName() const override { return "MultiChoiceBox"; }
  void SetMessage(const char16_t* text) override { m_message = plat::WideView(text); }
  // Giving a button a text also shows it, so a button meant to stay hidden must be hidden after
  // its text is set.
  void SetButtonText(int index, const char16_t* text) override {
    if (index < 0 || index > 3) return;
    m_buttons[index] = plat::WideView(text);
    m_shown[index] = true;
  }
  void SetTitle(const char16_t* text) override { m_title = std::u16string(plat::WideView(text)).substr(0, 255); }
  void SetButtonShown(int index, bool shown) override {
    if (index >= 0 && index <= 3) m_shown[index] = shown;
  }
  void SetCheckBoxText(const char16_t* text) override { m_checkText = plat::WideView(text); }
  void SetDefaultButton(int index) override { m_default = index; }
  void ShowCheckBox(bool show) override { m_checkShown = show; }
  int GetResult() override { return m_result; }
  bool IsChecked() override { return m_checked; }
  // Takes one answer from the queue even if it turns out not to name a shown button. The question
  // goes to the log, not to the transcript.
  int DoModal() override {
    LogMessage("Asking user \"%s\"", plat::Utf16ToUtf8(m_message).c_str());
    std::u16string answer;
    int chosen = -1;
    if (m_ui.TakeAnswer(answer)) {
      const std::string a = plat::Utf16ToUtf8(answer);
      char* end = nullptr;
      const long index = std::strtol(a.c_str(), &end, 10);
      // strtol stops at the first character that is not a digit, so "2 checked" gives 2. The index
      // of a hidden button is refused and the choice below applies.
      if (end != a.c_str() && index >= 0 && index <= 3 && m_shown[index]) chosen = static_cast<int>(index);
      // The tick is read apart from the index, and counts only if the box shows a check box that
      // has a text.
      m_checked = m_checkShown && !m_checkText.empty() && a.find("checked") != std::string::npos;
    }
    if (chosen < 0) {
      // Unscripted: the box is closed the way a cancel closes it, on its last shown
      // button, never on a default that may approve something.
      for (int i = 3; i >= 0 && chosen < 0; --i)
        if (m_shown[i]) chosen = i;
      // With no button shown, index 0 still keeps the access to m_buttons below in range.
      if (chosen < 0) chosen = 0;
    }
    m_result = chosen;
    LogMessage("User answered %s", plat::Utf16ToUtf8(m_buttons[chosen]).c_str());
    return m_result;
  }

 private:
  // Held by reference, so the service must outlive the boxes it creates.
  HeadlessUI& m_ui;
  std::u16string m_message, m_title, m_checkText;
  std::u16string m_buttons[4];
  bool m_shown[4] = {false, false, false, false};
  bool m_checkShown = false;
  bool m_checked = false;
  int m_default = -1;
  int m_result = 0;
};

}  // namespace

HeadlessUI& GetHeadlessUI() {
  // Held by pointer, so no destructor runs at exit and code running during static destruction can
  // still use it.
  static HeadlessUI* ui = new HeadlessUI;
  return *ui;
}

bool HeadlessSettingAnswer() {
  return IsYes(ConfigProfile().GetProfileString(u"User Interface", u"Headless Answer", u"no"));
}

void HeadlessUI::PushAnswer(std::u16string answer) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_answers.push_back(std::move(answer));
}

// Empties the transcript as well, so read that first if it is still needed.
void HeadlessUI::ClearAnswers() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_answers.clear();
  m_transcript.clear();
}

// Gives a copy made under the lock, which the caller can walk while other threads go on recording.
std::vector<std::u16string> HeadlessUI::Transcript() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_transcript;
}

// Removes the answer it hands out. On an empty queue the caller's string stays as it was.
bool HeadlessUI::TakeAnswer(std::u16string& answer) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_answers.empty()) return false;
  answer = std::move(m_answers.front());
  m_answers.pop_front();
  return true;
}

// Takes the mutex itself; calling it with m_mutex held would deadlock, as std::mutex is not
// recursive.
void HeadlessUI::Record(const char16_t* kind, const char16_t* text) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_transcript.push_back(std::u16string(kind) + u": " + std::u16string(plat::WideView(text)));
}

bool HeadlessUI::PromptAnswer(const char16_t* kind, const char16_t* prompt, std::u16string& answer) {
  Record(kind, prompt);
  LogMessage("Asking user \"%s\"", Narrow(prompt).c_str());
  // "cancel" must match exactly, case included, unlike "yes".
  if (!TakeAnswer(answer) || answer == u"cancel") {
    LogMessage("User cancelled");
    return false;
  }
  LogMessage("User answered %s", plat::Utf16ToUtf8(answer).c_str());
  return true;
}

bool HeadlessUI::GetUserString(const char16_t* prompt, char16_t* text, int length, bool fileNameOnly, int) {
  std::u16string answer;
  // The length is tested first, so a call without room for a result uses up no answer and leaves
  // no trace in the transcript.
  if (length <= 0 || !PromptAnswer(u"string", prompt, answer)) return false;
  // These are the characters Windows does not allow in a file name, so an answer holding a path,
  // such as "a/b", is refused. The answer is used up all the same and the caller's buffer is not
  // written.
  if (fileNameOnly && answer.find_first_of(u"\\/:*?\"<>|") != std::u16string::npos) {
    LogMessage("User answer refused: not a file name");
    return false;
  }
  plat::WideCopy(text, static_cast<std::size_t>(length), answer.c_str());
  return true;
}

void HeadlessUI::UserMessage(const char16_t* text) {
  Record(u"message", text);
  LogMessage("User Message - %s", Narrow(text).c_str());
}

void HeadlessUI::UserMessage(int, const char16_t* text) { UserMessage(text); }

void HeadlessUI::UserWarning(const char16_t* text) { Record(u"warning", text); }

void HeadlessUI::UserNotice(const char16_t* text) { Record(u"notice", text); }

bool HeadlessUI::PickFileFromList(const char16_t* title, char16_t* result, int length, const char16_t*,
                                  const char16_t*) {
  std::u16string answer;
  if (length <= 0 || !PromptAnswer(u"file", title, answer)) return false;
  plat::WideCopy(result, static_cast<std::size_t>(length), answer.c_str());
  return true;
}

// The scripted path is handed over as it stands: the default extension, the filter and the open
// flag play no part, and nothing checks that the file exists.
bool HeadlessUI::FileDialog(const char16_t* title, char16_t* path, int length, const char16_t*, const char16_t*,
                            bool) {
  std::u16string answer;
  if (length <= 0 || !PromptAnswer(u"file", title != nullptr ? title : u"", answer)) return false;
  plat::WideCopy(path, static_cast<std::size_t>(length), answer.c_str());
  return true;
}

bool HeadlessUI::FolderDialog(const char16_t* title, char16_t* path, int length, const char16_t*) {
  std::u16string answer;
  if (length <= 0 || !PromptAnswer(u"folder", title != nullptr ? title : u"", answer)) return false;
  plat::WideCopy(path, static_cast<std::size_t>(length), answer.c_str());
  return true;
}

bool HeadlessUI::GetUserInteger(const char16_t* prompt, int& value, int minimum, int maximum) {
  std::u16string answer;
  if (!PromptAnswer(u"integer", prompt, answer)) return false;
  const std::string a = plat::Utf16ToUtf8(answer);
  char* end = nullptr;
  const long v = std::strtol(a.c_str(), &end, 10);
  // The whole text must be a number within the inclusive bounds: for 1 to 20, "12" passes while
  // "12 frames" and "21" are refused and leave value unchanged. Where long has 64 bits, an
  // overflowing text saturates far outside the int range and is refused too.
  if (end == a.c_str() || *end != '\0' || v < minimum || v > maximum) return false;
  value = static_cast<int>(v);
  return true;
}

bool HeadlessUI::GetUserDouble(const char16_t* prompt, double& value, double minimum, double maximum, int) {
  std::u16string answer;
  if (!PromptAnswer(u"number", prompt, answer)) return false;
  const std::string a = plat::Utf16ToUtf8(answer);
  char* end = nullptr;
  // strtod takes the decimal sign from the current C locale, so "29.97" is read in full only where
  // that is a point.
  const double v = std::strtod(a.c_str(), &end);
  if (end == a.c_str() || *end != '\0' || v < minimum || v > maximum) return false;
  value = v;
  return true;
}

bool HeadlessUI::GetUserTime(const char16_t* prompt, SAMPLE64* time, bool*, int, int, int, bool* asked) {
  // A scripted answer is a time text ("HH:MM:SS:FF"); one that does not read as a time
  // cancels, as does an empty script.
  if (asked != nullptr) *asked = true;
  std::u16string answer;
  if (!PromptAnswer(u"time", prompt, answer)) return false;
  SAMPLE64 value;
  // Parsing into a local keeps the caller's time unchanged when the text is refused. A null time
  // refuses too, but only after the answer has been taken.
  if (time == nullptr || !value.FromString(answer.c_str())) return false;
  *time = value;
  return true;
}

void HeadlessUI::CreateProgressDisplay(Ptr<VProgressDisplay>& result, bool) { result = new VProgressDisplay; }

void HeadlessUI::CreateMultiChoiceBox(Ptr<VMultichoiceMessageBox>& result) {
  result = new ScriptedMultiChoiceBox(*this);
}

void HeadlessUI::RequestDisplayUpdate(uint32_t, bool) {}

// Any scripted answer other than "yes" means no, "cancel" included. The setting is consulted only
// when the queue is empty, and the caller's default is not used.
bool HeadlessUI::UserYesNo(const char16_t* text, bool) {
  Record(u"question", text);
  std::u16string answer;
  if (TakeAnswer(answer)) return IsYes(answer);
  return HeadlessSettingAnswer();
}
