/*
 * Asks for one line of text, an integer or a real number. A Setup call chooses the mode and stores
 * the prompt, start value and limits; it has to come before the dialog opens, because OnInitDialog
 * copies them into the controls. On OK, Validate parses the box and writes the result back to the
 * same member that held the start value, or returns a message that keeps the dialog open. Text can
 * also be filtered while it is typed.
 */
#include "gui/dialogs/UserStringDlg.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include "runtime/VUI.h"

namespace {

constexpr ControlTemplate kControls[] = {
    {ControlKind::Label, UserStringDlg::kPromptId, "Static", 7, 7, 172, 30},
    {ControlKind::Edit, UserStringDlg::kEditId, "", 7, 42, 172, 14},
    {ControlKind::DefPushButton, 1, "OK", 74, 65, 50, 14},
    {ControlKind::PushButton, 2, "Cancel", 129, 65, 50, 14},
};

}  // namespace

const DialogTemplate kUserStringTemplate{"IDD_USER_STRING", "Enter Text", 186, 86, "Tahoma", 8, kControls};

namespace {
const DialogRegistration kRegistration(kUserStringTemplate, [] {
  auto dialog = std::make_unique<UserStringDlg>();
  dialog->SetupText(QStringLiteral("Enter the new name"), QStringLiteral("Reel 12 dialogue"), 64, true);
  return std::unique_ptr<QDialog>(std::move(dialog));
});

// Fifteen significant digits keep 0.1 as 0.1; seventeen would show 0.10000000000000001.
QString Number(double v) { return QString::number(v, 'g', 15); }
}  // namespace

UserStringDlg::UserStringDlg(QWidget* parent) : CCoolDialog(kUserStringTemplate, parent) {
  connect(static_cast<QPushButton*>(Control(1)), &QAbstractButton::clicked, this, [this] { OnOK(); });
  connect(static_cast<QPushButton*>(Control(2)), &QAbstractButton::clicked, this, [this] { OnCancel(); });
  connect(Edit(), &QLineEdit::textEdited, this, [this](const QString& t) { CheckFileName(t); });
}

QLineEdit* UserStringDlg::Edit() const { return static_cast<QLineEdit*>(Control(kEditId)); }

void UserStringDlg::SetupText(const QString& prompt, const QString& text, int room, bool fileNameCheck) {
  m_prompt = prompt;
  m_mode = kText;
  // The room counts one place beyond the text, so 64 allows 63 characters. Raising it to at least
  // 1 keeps the length from going negative, which left() would take as the whole string.
  m_room = room > 0 ? room : 1;
  m_text = text.left(m_room - 1);
  m_fileNameCheck = fileNameCheck;
}

void UserStringDlg::SetupInteger(const QString& prompt, int value, int minimum, int maximum) {
  m_prompt = prompt;
  m_mode = kInteger;
  m_integer = value;
  m_integerMin = minimum;
  m_integerMax = maximum;
}

void UserStringDlg::SetupReal(const QString& prompt, double value, double minimum, double maximum) {
  m_prompt = prompt;
  m_mode = kReal;
  m_real = value;
  m_realMin = minimum;
  m_realMax = maximum;
}

bool UserStringDlg::OnInitDialog() {
  CCoolDialog::OnInitDialog();
  static_cast<QLabel*>(Control(kPromptId))->setText(m_prompt);
  QLineEdit* edit = Edit();
  switch (m_mode) {
    case kText:
      edit->setMaxLength(std::max(m_room - 1, 0));
      edit->setText(m_text);
      break;
    case kInteger:
      edit->setText(QString::number(m_integer));
      break;
    default:
      edit->setText(Number(m_real));
      break;
  }
  m_previous = edit->text();
  edit->selectAll();
  edit->setFocus();
  return true;
}

// Returns an empty string when the input is accepted. A refused number leaves the member as it
// was. Both limits are included: with 1 to 10, 10 passes and 11 does not.
QString UserStringDlg::Validate() {
  const QString t = Edit()->text().trimmed();
  bool ok = false;
  if (m_mode == kInteger) {
    const int v = t.toInt(&ok);
    if (!ok) return QStringLiteral("Please enter an integer.");
    if (v < m_integerMin || v > m_integerMax)
      return QStringLiteral("Please enter an integer between %1 and %2.").arg(m_integerMin).arg(m_integerMax);
    m_integer = v;
  } else if (m_mode == kReal) {
    const double v = t.toDouble(&ok);
    if (!ok) return QStringLiteral("Please enter a number.");
    if (v < m_realMin || v > m_realMax)
      return QStringLiteral("Please enter a number between %1 and %2.").arg(Number(m_realMin), Number(m_realMax));
    m_real = v;
  } else {
    // Taken from the box again, as t has lost its outer spaces, which are part of a text answer.
    m_text = Edit()->text().left(m_room - 1);
  }
  return QString();
}

void UserStringDlg::OnOK() {
  m_lastRefusal = Validate();
  if (m_lastRefusal.isEmpty()) {
    CCoolDialog::OnOK();
    return;
  }
  // The standard refusal: a message over the dialog, which stays open.
  auto* box = new QMessageBox(QMessageBox::Warning, windowTitle(), m_lastRefusal, QMessageBox::Ok, this);
  box->setAttribute(Qt::WA_DeleteOnClose);
  // open() returns at once, so the box is on the heap and deletes itself when closed.
  box->open();
  Edit()->setFocus();
  Edit()->selectAll();
}

void UserStringDlg::CheckFileName(const QString& edited) {
  if (m_mode != kText || !m_fileNameCheck) {
    m_previous = edited;
    return;
  }
  const QString forbidden = QString::fromUtf16(kFileNameForbidden);
  QChar refused;
  QString kept;
  int removedBeforeCaret = 0;
  QLineEdit* edit = Edit();
  const int caret = edit->cursorPosition();
  // Say x is forbidden and "axbxc" has the caret at 4: "abc" remains, two characters went before
  // the caret, and it moves to 2.
  for (int i = 0; i < edited.size(); ++i) {
    if (forbidden.contains(edited[i])) {
      if (refused.isNull()) refused = edited[i];
      if (i < caret) ++removedBeforeCaret;
      continue;
    }
    kept += edited[i];
  }
  if (refused.isNull()) {
    m_previous = edited;
    return;
  }
  // setText puts the caret at the end, so the position is set afterwards. It emits textChanged but
  // not textEdited, so this method is not entered again.
  edit->setText(kept);
  edit->setCursorPosition(caret - removedBeforeCaret);
  m_previous = kept;
  QApplication::beep();
  UserWarning(u"Invalid character %c entered", static_cast<int>(refused.unicode()));
}
