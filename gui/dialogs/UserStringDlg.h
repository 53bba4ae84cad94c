// The window through which the program asks the user for one value: a text, an integer
// or a real number, with a prompt. The user-interaction service runs it modally.
//
// With the file-name check on, the characters a file name cannot hold (\ / : * ? " < > |)
// are refused as they are typed or pasted: each is taken out where it was put, the rest
// of the text and the caret stay, and a warning names the character.
#pragma once

#include <QString>

#include "gui/draw/CCoolDialog.h"

class QLineEdit;

class UserStringDlg : public CCoolDialog {
  Q_OBJECT

 public:
  static constexpr int kPromptId = 1038;
  static constexpr int kEditId = 1037;
  enum Mode { kText = 0, kInteger = 1, kReal = 2 };
  /// The characters a file name cannot hold.
  static constexpr const char16_t* kFileNameForbidden = u"\\/:*?\"<>|";

  explicit UserStringDlg(QWidget* parent = nullptr);

  /// Text request: the edit starts with `text`; at most room - 1 characters are taken.
  void SetupText(const QString& prompt, const QString& text, int room, bool fileNameCheck);
  void SetupInteger(const QString& prompt, int value, int minimum, int maximum);
  void SetupReal(const QString& prompt, double value, double minimum, double maximum);

  QString Text() const { return m_text; }
  int IntegerValue() const { return m_integer; }
  double RealValue() const { return m_real; }
  QLineEdit* Edit() const;

  bool OnInitDialog() override;
  void OnOK() override;
  const char* GetName() const override { return "UserStringDlg"; }

  /// The message of a refused value ("" when the value is taken).
  QString Validate();
  /// The refusal last shown (the dialog stays open).
  QString LastRefusal() const { return m_lastRefusal; }

 private:
  void CheckFileName(const QString& edited);

  QString m_prompt;
  int m_mode = kText;
  QString m_text;
  int m_room = 64;
  int m_integer = 0, m_integerMin = 0, m_integerMax = 0;
  double m_real = 0, m_realMin = 0, m_realMax = 0;
  bool m_fileNameCheck = false;
  QString m_previous;
  QString m_lastRefusal;
};
