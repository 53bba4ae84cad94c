/*
 * Shows a list of messages in a read-only, scrollable box and beeps when it opens. SetMessages
 * only stores the lines and OnInitDialog puts them into the box, so they must be set before the
 * dialog starts.
 */
#include "gui/dialogs/CDlgMessage.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>

namespace {

constexpr ControlTemplate kDlgMessageControls[] = {
    {ControlKind::Frame, CDlgMessage::kTextId, "", 7, 7, 246, 120},
    {ControlKind::DefPushButton, 1, "Close", 203, 133, 50, 14},
};

const DialogTemplate kDlgMessageTemplate{"IDD_DIALOG_MESSAGE", "Message Dispaly", 260, 154, "Tahoma", 8,
                                         kDlgMessageControls};

// Puts a text box where the template has a frame; OnInitDialog casts the control to that type.
QWidget* MakeMessageControl(const ControlTemplate& control, QWidget* parent) {
  if (control.id != CDlgMessage::kTextId) return nullptr;
  auto* text = new QPlainTextEdit(parent);
  text->setReadOnly(true);
  return text;
}

const DialogRegistration kDlgMessageRegistration(kDlgMessageTemplate, [] {
  auto dialog = std::make_unique<CDlgMessage>();
  dialog->SetMessages({"Required field not found", "OpenEx failed!"});
  return std::unique_ptr<QDialog>(std::move(dialog));
});

}  // namespace

CDlgMessage::CDlgMessage(QWidget* parent) : CCoolDialog(kDlgMessageTemplate, parent, &MakeMessageControl) {
  m_removeCaption = false;
  m_dragByClientArea = false;
  connect(static_cast<QPushButton*>(Control(1)), &QAbstractButton::clicked, this, [this] { OnOK(); });
}

CDlgMessage::~CDlgMessage() = default;

void CDlgMessage::SetMessages(const std::vector<std::string>& lines) { m_lines = lines; }

QString CDlgMessage::Text() const {
  QString text;
  // Every line gets an ending, the last one too; without messages the text is empty.
  for (const std::string& line : m_lines) text += QString::fromStdString(line) + QStringLiteral("\r\n");
  return text;
}

bool CDlgMessage::OnInitDialog() {
  CCoolDialog::OnInitDialog();
  auto* box = static_cast<QPlainTextEdit*>(Control(kTextId));
  box->setPlainText(Text());
  // Scrolls to the end so the last messages are in view. This has to follow setPlainText, since
  // the scroll range depends on the text.
  box->verticalScrollBar()->setValue(box->verticalScrollBar()->maximum());
  QApplication::beep();
  return true;
}
