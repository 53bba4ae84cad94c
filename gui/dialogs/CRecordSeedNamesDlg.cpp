/*
 * Edits a seed name and its starting number, held both in fields and in the two edit controls.
 * SetSeed and OnInitDialog write the fields to the controls; ReadValues is the one way back and
 * stores nothing unless both texts pass. OnOK and a scripted run both go through it.
 */
#include "gui/dialogs/CRecordSeedNamesDlg.h"

#include <QLineEdit>
#include <QPushButton>

#include "gui/dialogs/ScriptedAnswers.h"
#include "runtime/VUI.h"

namespace {

constexpr ControlTemplate kSeedControls[] = {
    {ControlKind::Label, 1510, "Enter the seed name you would like use for the selected tracks:", 7, 7, 172, 18},
    {ControlKind::Edit, CRecordSeedNamesDlg::kNameId, "", 7, 28, 172, 14},
    {ControlKind::Label, 1511, "Starting Seed Number:", 7, 50, 90, 10},
    {ControlKind::Edit, CRecordSeedNamesDlg::kNumberId, "", 100, 48, 79, 14},
    {ControlKind::DefPushButton, 1, "OK", 74, 70, 50, 14},
    {ControlKind::PushButton, 2, "Cancel", 129, 70, 50, 14},
};

}  // namespace

const DialogTemplate kRecordSeedTemplate{"IDD_RECORD_SEED_NAME", "Dialog", 186, 91, "Tahoma", 8, kSeedControls};

namespace {
const DialogRegistration kRecordSeedRegistration(kRecordSeedTemplate, [] {
  auto dialog = std::make_unique<CRecordSeedNamesDlg>();
  dialog->SetSeed(QStringLiteral("Reel 4 dialogue"), 12);
  return std::unique_ptr<QDialog>(std::move(dialog));
});
}  // namespace

CRecordSeedNamesDlg::CRecordSeedNamesDlg(QWidget* parent) : CCoolDialog(kRecordSeedTemplate, parent) {
  setObjectName(QStringLiteral("recordSeedName"));
  connect(static_cast<QPushButton*>(Control(1)), &QAbstractButton::clicked, this, [this] { OnOK(); });
  connect(static_cast<QPushButton*>(Control(2)), &QAbstractButton::clicked, this, [this] { OnCancel(); });
  // textEdited reports typing but not setText, so filling the name from code does not count as the
  // first edit.
  connect(NameEdit(), &QLineEdit::textEdited, this, [this] { OnNameEdited(); });
}

QLineEdit* CRecordSeedNamesDlg::NameEdit() const { return static_cast<QLineEdit*>(Control(kNameId)); }
QLineEdit* CRecordSeedNamesDlg::NumberEdit() const { return static_cast<QLineEdit*>(Control(kNumberId)); }

// The controls are written here as well because a scripted run reads them without OnInitDialog
// having run.
void CRecordSeedNamesDlg::SetSeed(const QString& name, int64_t number) {
  m_name = name;
  m_number = number;
  NameEdit()->setText(name);
  NumberEdit()->setText(QString::number(number));
}

bool CRecordSeedNamesDlg::OnInitDialog() {
  CCoolDialog::OnInitDialog();
  NameEdit()->setText(m_name);
  NumberEdit()->setText(QString::number(m_number));
  return true;
}

// With seed number 12, the first keystroke in the name puts 1 in the number field; a number typed
// after that survives further name changes.
void CRecordSeedNamesDlg::OnNameEdited() {
  if (m_nameEdited) return;
  m_nameEdited = true;
  NumberEdit()->setText(QStringLiteral("1"));
}

QString CRecordSeedNamesDlg::ReadValues() {
  const QString name = NameEdit()->text();
  if (name.size() > kMaxName) return QStringLiteral("Enter no more than %1 characters.").arg(kMaxName);
  bool ok = false;
  const qlonglong number = NumberEdit()->text().trimmed().toLongLong(&ok);
  // An empty text, "12a" or a number beyond 64 bits ends here, before either field has changed.
  if (!ok) return QStringLiteral("Please enter an integer.");
  m_name = name;
  m_number = number;
  return QString();
}

void CRecordSeedNamesDlg::OnOK() {
  const QString refusal = ReadValues();
  if (!refusal.isEmpty()) {
    UserMessage(u"%s", refusal.toStdU16String().c_str());
    NameEdit()->setFocus();
    return;
  }
  CCoolDialog::OnOK();
}

int CRecordSeedNamesDlg::RunModal() {
  if (const std::optional<bool> answer = TakeScriptedDialogAnswer(kRecordSeedTemplate.name)) {
    // A scripted yes still has its values checked; a refusal counts as Cancel and shows no
    // message.
    return *answer && ReadValues().isEmpty() ? QDialog::Accepted : QDialog::Rejected;
  }
  return DoModal();
}
