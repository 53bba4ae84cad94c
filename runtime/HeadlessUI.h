// The user-interaction service without a screen (tools, tests, start-up).
//
// Messages and warnings go to the log. Questions are logged and answered from a
// script of answers, taken in order; when the script is empty, a yes/no question is
// answered by the setting "Headless Answer" of the section "User Interface" ("yes" or
// "no", no when missing) and every other question is cancelled. Nothing is approved
// unless the script or the setting says so. (Without a UI object a question whose
// default is yes is not asked: UserYesNoDefaultYes takes its default.)
#pragma once

#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "runtime/VUI.h"

class HeadlessUI : public VUI {
 public:
  /// Appends an answer: "yes"/"no" for questions, a text or number for prompts, a
  /// time text ("HH:MM:SS:FF") for time prompts, a button index for multi-choice boxes,
  /// "cancel" to refuse a prompt.
  void PushAnswer(std::u16string answer);
  void ClearAnswers();
  /// Every text shown or asked, in order ("message: ...", "warning: ...", "notice: ...",
  /// "question: ...").
  std::vector<std::u16string> Transcript() const;

  bool GetUserString(const char16_t* prompt, char16_t* text, int length, bool fileNameOnly, int unused) override;
  void UserMessage(const char16_t* text) override;
  void UserMessage(int level, const char16_t* text) override;
  void UserWarning(const char16_t* text) override;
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
  bool UserYesNo(const char16_t* text, bool defaultYes) override;
  bool FolderDialog(const char16_t* title, char16_t* path, int length, const char16_t* startFolder) override;

  /// The next scripted answer, or false when the script is empty.
  bool TakeAnswer(std::u16string& answer);

 private:
  void Record(const char16_t* kind, const char16_t* text);
  /// A text answer for a prompt; false when there is none or it is "cancel".
  bool PromptAnswer(const char16_t* kind, const char16_t* prompt, std::u16string& answer);

  mutable std::mutex m_mutex;
  std::deque<std::u16string> m_answers;
  std::vector<std::u16string> m_transcript;
};

/// The service used when no UI object is installed (never destroyed).
HeadlessUI& GetHeadlessUI();

/// The answer of the setting "User Interface" / "Headless Answer" to a yes/no question.
bool HeadlessSettingAnswer();
