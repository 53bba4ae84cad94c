/*
 * Builds a question box from a template of one label, one check box and four buttons, and lets
 * code on any thread ask through it. The setters only store values; OnInitDialog copies them into
 * the controls, so they have to be called before the dialog runs. A click goes through Press,
 * which records the answer before the dialog ends. MultiChoiceBox holds its own copies of the
 * texts and flags and creates the real box only inside DoModal, then reads the answer back before
 * that box is destroyed.
 */
#include "gui/dialogs/CMessageBox.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

#include "base/Log.h"
#include "gui/dialogs/GuiThreadCall.h"

namespace {

constexpr ControlTemplate kControls[] = {
    {ControlKind::Label, CMessageBox::kMessageId, "Static", 7, 7, 244, 38},
    {ControlKind::CheckBox, CMessageBox::kCheckBoxId, "Apply to all Items", 7, 45, 120, 10, kControlHidden},
    {ControlKind::DefPushButton, 1747, "1", 7, 58, 56, 14},
    {ControlKind::PushButton, 1748, "2", 69, 58, 56, 14},
    {ControlKind::PushButton, 1749, "3", 131, 58, 56, 14},
    {ControlKind::PushButton, 1750, "4", 193, 58, 56, 14},
};

}  // namespace

const DialogTemplate kMessageBoxTemplate{"IDD_MESSAGEBOX_DIALOG", "", 258, 77, "MS Shell Dlg", 8, kControls};

namespace {
// Fills the box with example content. The fourth button gets no text, so it stays hidden, and
// index 2 makes "Skip" the default.
const DialogRegistration kRegistration(kMessageBoxTemplate, [] {
  auto box = std::make_unique<CMessageBox>();
  box->SetMessage(QStringLiteral("The media file \"Take 4.wav\" already exists in the project folder. "
                                 "Replace it with the imported file?"));
  box->SetCaption(QStringLiteral("Import"));
  box->SetButtonText(0, QStringLiteral("Replace"));
  box->SetButtonText(1, QStringLiteral("Keep both"));
  box->SetButtonText(2, QStringLiteral("Skip"));
  box->SetCheckBoxText(QStringLiteral("Apply to all Items"));
  box->AllowCheckBox(true);
  box->SetDefaultButton(2);
  return std::unique_ptr<QDialog>(std::move(box));
});
}  // namespace

CMessageBox::CMessageBox(QWidget* parent) : CCoolDialog(kMessageBoxTemplate, parent) {
  for (int i = 0; i < 4; ++i) {
    auto* button = static_cast<QPushButton*>(Control(kButtonIds[i]));
    // The index is captured by value, so each button reports its own position: a click on id 1749
    // calls Press(2).
    connect(button, &QAbstractButton::clicked, this, [this, i] { Press(i); });
  }
}

// Giving a text also shows the button, so a caller that wants it hidden must call
// SetButtonShown(index, false) afterwards.
void CMessageBox::SetButtonText(int index, const QString& text) {
  if (index < 0 || index > 3) return;
  m_buttonTexts[index] = text;
  m_buttonShown[index] = true;
}

void CMessageBox::SetButtonShown(int index, bool shown) {
  if (index >= 0 && index <= 3) m_buttonShown[index] = shown;
}

bool CMessageBox::OnInitDialog() {
  CCoolDialog::OnInitDialog();
  auto* check = static_cast<QCheckBox*>(Control(kCheckBoxId));
  // An empty text wins over the permission: the check box shown here is disabled and hidden again
  // below.
  if (m_checkAllowed) check->show();
  if (!m_checkText.isEmpty()) {
    check->setText(m_checkText);
  } else {
    check->setEnabled(false);
    check->hide();
  }
  static_cast<QLabel*>(Control(kMessageId))->setText(m_message);
  for (int i = 0; i < 4; ++i) {
    auto* button = static_cast<QPushButton*>(Control(kButtonIds[i]));
    button->setText(m_buttonTexts[i]);
    button->setEnabled(m_buttonShown[i]);
    button->setVisible(m_buttonShown[i]);
  }
  setWindowTitle(m_caption);
  // With 2, only id 1749 becomes the default button and it takes the focus; -1 skips the whole
  // step.
  if (m_default >= 0 && m_default <= 3) {
    for (int i = 0; i < 4; ++i) static_cast<QPushButton*>(Control(kButtonIds[i]))->setDefault(i == m_default);
    Control(kButtonIds[m_default])->setFocus();
  }
  installEventFilter(this);
  return true;
}

void CMessageBox::Press(int index) {
  m_pressed = index;
  m_checked = static_cast<QCheckBox*>(Control(kCheckBoxId))->isChecked();
  // Calls the QDialog method directly because this class's OnOK only logs and would leave the box
  // open.
  QDialog::accept();
}

void CMessageBox::OnCancel() {
  LogMessage("CMessageBox::OnCancel");
  // The check box is read on a cancel too, so IsChecked holds its last state then as after a
  // button press.
  m_checked = static_cast<QCheckBox*>(Control(kCheckBoxId))->isChecked();
  QDialog::reject();
}

void CMessageBox::OnOK() { LogMessage("CMessageBox::OnOK"); }

bool CMessageBox::eventFilter(QObject* watched, QEvent* event) {
  // Enter never closes the box, whichever control has the focus.
  if (event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      OnOK();
      // Returning true ends the handling of the key here, before the base class sees it.
      return true;
    }
  }
  return CCoolDialog::eventFilter(watched, event);
}

void CMessageBox::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    OnOK();
    event->accept();
    return;
  }
  CCoolDialog::keyPressEvent(event);
}

namespace {
// Null becomes an empty string; any other text must be zero-terminated, since no length is passed.
QString FromWide(const char16_t* text) { return text != nullptr ? QString::fromUtf16(text) : QString(); }
}  // namespace

void MultiChoiceBox::SetMessage(const char16_t* text) { m_message = FromWide(text); }

void MultiChoiceBox::SetButtonText(int index, const char16_t* text) {
  if (index < 0 || index > 3) return;
  m_buttons[index] = FromWide(text);
  m_shown[index] = true;
}

void MultiChoiceBox::SetTitle(const char16_t* text) { m_title = FromWide(text).left(255); }

void MultiChoiceBox::SetButtonShown(int index, bool shown) {
  if (index >= 0 && index <= 3) m_shown[index] = shown;
}

void MultiChoiceBox::SetCheckBoxText(const char16_t* text) { m_checkText = FromWide(text); }

void MultiChoiceBox::SetDefaultButton(int index) { m_default = index; }

void MultiChoiceBox::ShowCheckBox(bool show) { m_checkShown = show; }

int MultiChoiceBox::DoModal() {
  int outcome = QDialog::Rejected;
  LogMessage("Asking user \"%s\"", m_message.toUtf8().constData());
  // The lambda writes to outcome by reference, which relies on the call waiting until the box has
  // closed.
  const bool asked = CallOnGuiThread([this, &outcome] {
    CMessageBox box(GuiDialogParent());
    box.SetMessage(m_message);
    for (int i = 0; i < 4; ++i) {
      // Empty texts are skipped and the shown flag is applied second, because SetButtonText turns
      // the button on. A button with a text but a false flag therefore ends up hidden.
      if (!m_buttons[i].isEmpty()) box.SetButtonText(i, m_buttons[i]);
      box.SetButtonShown(i, m_shown[i]);
    }
    box.SetCaption(m_title);
    box.SetCheckBoxText(m_checkText);
    box.AllowCheckBox(m_checkShown);
    box.SetDefaultButton(m_default);
    outcome = box.DoModal();
    m_result = box.GetPressedIndex();
    m_checked = box.IsChecked();
  });
  if (!asked) {
    // No GUI to ask: closed as a cancel closes it, on its last shown button.
    m_result = 0;
    // Counting down finds the highest shown index: with 0 and 1 shown the result is 1, and with
    // none shown it stays 0.
    for (int i = 3; i >= 0; --i)
      if (m_shown[i]) {
        m_result = i;
        break;
      }
    m_checked = false;
  }
  LogMessage("User answered %s", m_buttons[m_result].toUtf8().constData());
  (void)outcome;
  return m_result;  // as the headless box answers: the button that closed it
}
