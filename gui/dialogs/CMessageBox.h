// The program's own question box: a message, a caption, up to four buttons with texts
// of the caller's choice, an optional "apply to all" check box and a default button. It
// answers with the index of the button pressed. MultiChoiceBox offers it to code below
// the GUI as the user-interaction service's multiple-choice box.
#pragma once

#include <QString>

#include "gui/draw/CCoolDialog.h"
#include "runtime/VUI.h"

class CMessageBox : public CCoolDialog {
  Q_OBJECT

 public:
  static constexpr int kButtonIds[4] = {1747, 1748, 1749, 1750};
  static constexpr int kMessageId = 1057;
  static constexpr int kCheckBoxId = 1755;

  explicit CMessageBox(QWidget* parent = nullptr);

  void SetMessage(const QString& text) { m_message = text; }
  /// Index 0 to 3 (others are ignored); the button is also shown and enabled.
  void SetButtonText(int index, const QString& text);
  void SetButtonShown(int index, bool shown);
  /// At most 256 characters.
  void SetCaption(const QString& text) { m_caption = text.left(256); }
  /// Taken as it is (never as a format).
  void SetCheckBoxText(const QString& text) { m_checkText = text; }
  void AllowCheckBox(bool allow) { m_checkAllowed = allow; }
  /// 0 to 3; anything else keeps the template's default button.
  void SetDefaultButton(int index) { m_default = index; }

  int GetPressedIndex() const { return m_pressed; }
  bool IsChecked() const { return m_checked; }

  bool OnInitDialog() override;
  void OnCancel() override;
  void OnOK() override;
  const char* GetName() const override { return "CMessageBox"; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void Press(int index);

  QString m_message;
  QString m_buttonTexts[4];
  bool m_buttonShown[4] = {false, false, false, false};
  QString m_caption;
  QString m_checkText;
  bool m_checkAllowed = false;
  int m_default = -1;
  int m_pressed = 0;
  bool m_checked = false;
};

/// The multiple-choice box of the user-interaction service, over CMessageBox. It may be
/// set up on any thread; DoModal shows the box on the GUI thread and waits for it.
class MultiChoiceBox : public VMultichoiceMessageBox {
 public:
  const char* GetClassName() const override { return "MultiChoiceBox"; }
  void SetMessage(const char16_t* text) override;
  void SetButtonText(int index, const char16_t* text) override;
  void SetTitle(const char16_t* text) override;
  void SetButtonShown(int index, bool shown) override;
  void SetCheckBoxText(const char16_t* text) override;
  void SetDefaultButton(int index) override;
  void ShowCheckBox(bool show) override;
  int GetResult() override { return m_result; }
  bool IsChecked() override { return m_checked; }
  int DoModal() override;

 private:
  QString m_message, m_title, m_checkText;
  QString m_buttons[4];
  bool m_shown[4] = {false, false, false, false};
  bool m_checkShown = false;
  int m_default = -1;
  int m_result = 0;
  bool m_checked = false;
};
