/*
 * Takes a database type and file from the user, keeps the open database in m_db and maps its
 * fields when "Open" is pressed. Picking another type clears the path and the database; loading a
 * file sets the path and calls Connect, whose result decides whether "Open" is enabled.
 * OpenDatabase needs that connection, so the steps run in the order type, file, connect, map.
 * OnInitDialog replays the same steps from the stored selection, which a successful "Open",
 * "Cancel" and closing the window write back.
 */
#include "gui/dialogs/CDbfetchDlg.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <filesystem>

#include "base/Log.h"
#include "gui/dialogs/SelectAField.h"
#include "platform/WinText.h"
#include "runtime/VUI.h"

namespace {

constexpr ControlTemplate kDbfetchControls[] = {
    {ControlKind::Label, -1, "Database Type", 7, 7, 80, 9},
    {ControlKind::ListBox, CDbfetchDlg::kTypeListId, "", 7, 18, 80, 40},
    {ControlKind::PushButton, CDbfetchDlg::kLoadId, "Load Database", 95, 18, 70, 14, kControlDisabled},
    {ControlKind::Label, -1, "Selected Database:", 7, 64, 80, 9},
    {ControlKind::Edit, CDbfetchDlg::kPathId, "", 7, 75, 230, 12, kControlReadOnly},
    {ControlKind::DefPushButton, 1, "Open", 133, 95, 50, 14, kControlDisabled},
    {ControlKind::PushButton, 2, "Cancel", 187, 95, 50, 14},
};

const DialogTemplate kDbfetchTemplate{"IDD_DBFETCH_DIALOG", "Database Selection", 244, 116, "Tahoma", 8,
                                      kDbfetchControls};

const char* const kTypes[] = {"dBase", "MS Access", "CSV"};

// With an empty selection file this instance reads nothing in OnInitDialog and SaveSelection
// returns before writing, so it leaves the user's stored selection alone.
const DialogRegistration kDbfetchRegistration(kDbfetchTemplate, [] {
  auto dialog = std::make_unique<CDbfetchDlg>();
  dialog->SetSelectionFile(std::string());
  return std::unique_ptr<QDialog>(std::move(dialog));
});

}  // namespace

CDbfetchDlg::CDbfetchDlg(QWidget* parent) : CCoolDialog(kDbfetchTemplate, parent) {
  m_removeCaption = false;
  m_dragByClientArea = false;
  // Set here and not in OnInitDialog, so a caller can replace it through SetSelectionFile before
  // the dialog reads it.
  m_selectionFile = (std::filesystem::path(QCoreApplication::applicationDirPath().toStdString()) / "DbFetch.ser").string();
  for (const char* type : kTypes) TypeList()->addItem(QString::fromLatin1(type));
  // Only a click reaches OnTypeChanged. The setCurrentRow call in OnInitDialog does not, so
  // restoring a selection runs no type-change step.
  connect(TypeList(), &QListWidget::itemClicked, this,
          [this](QListWidgetItem* item) { OnTypeChanged(TypeList()->row(item)); });
  connect(static_cast<QPushButton*>(Control(kLoadId)), &QAbstractButton::clicked, this, [this] { OnLoadDatabase(); });
  connect(static_cast<QPushButton*>(Control(1)), &QAbstractButton::clicked, this, [this] { OnOK(); });
  connect(static_cast<QPushButton*>(Control(2)), &QAbstractButton::clicked, this, [this] { OnCancel(); });
}

CDbfetchDlg::~CDbfetchDlg() = default;

QListWidget* CDbfetchDlg::TypeList() const { return static_cast<QListWidget*>(Control(kTypeListId)); }

// A message sink replaces the user message completely. Otherwise the text is passed as an argument
// of "%s", so a percent sign in a driver's error is not read as a format.
void CDbfetchDlg::Message(const std::string& text) {
  if (m_message) {
    m_message(text);
    return;
  }
  UserMessage(u"%s", plat::Utf8ToUtf16(text).c_str());
}

bool CDbfetchDlg::OnInitDialog() {
  CCoolDialog::OnInitDialog();
  SfxDatabase::Selection selection;
  // A selection without a type is ignored as a whole, because the path means nothing until the
  // type picks a driver.
  if (!m_selectionFile.empty() && SfxDatabase::ReadSelection(m_selectionFile, &selection) && !selection.type.empty()) {
    m_path = plat::Utf16ToUtf8(selection.path);
    m_table = plat::Utf16ToUtf8(selection.table);
    m_connection = plat::Utf16ToUtf8(selection.connection);
    // m_lastType is set along with m_type, so that clicking the restored type again keeps the
    // restored path instead of clearing it.
    m_type = m_lastType = plat::Utf16ToUtf8(selection.type);
    for (int i = 0; i < 3; ++i)
      if (m_type == kTypes[i]) TypeList()->setCurrentRow(i);
    static_cast<QLineEdit*>(Control(kPathId))->setText(QString::fromStdString(m_path));
    Control(kLoadId)->setEnabled(true);
    // Connecting here can show a driver or open error while the dialog is still starting. "Load
    // Database" is enabled first and stays so, which lets the user pick another file after a
    // failure.
    Control(1)->setEnabled(Connect());
  }
  return true;
}

void CDbfetchDlg::OnTypeChanged(int row) {
  if (row < 0 || row > 2) {
    Message("You must select a database type");
    return;
  }
  const std::string chosen = kTypes[row];
  // Clicking the current type again keeps the path and the connection: with a CSV file loaded,
  // another click on "CSV" leaves "Open" as it was.
  if (chosen == m_lastType) {
    Control(kLoadId)->setEnabled(true);
    return;
  }
  const SfxDatabase::Type type = SfxDatabase::TypeFromName(chosen);
  // A missing driver is only reported. The type is still taken, and Connect checks the driver
  // again once there is a file.
  if (!SfxDatabase::HasDriver(type)) Message(SfxDatabase::MissingDriverText(type));
  m_lastType = m_type = chosen;
  m_path.clear();
  m_table.clear();
  m_connection.clear();
  // The old database belongs to the previous type, so it is dropped together with its texts;
  // "Open" stays disabled until a new file connects.
  m_db = SfxDatabase();
  static_cast<QLineEdit*>(Control(kPathId))->clear();
  Control(1)->setEnabled(false);
  Control(kLoadId)->setEnabled(true);
}

void CDbfetchDlg::OnLoadDatabase() {
  const SfxDatabase::Type type = SfxDatabase::TypeFromName(m_type);
  if (type == SfxDatabase::Type::None) {
    Message("Select a database type first !");
    return;
  }
  const QString filter = type == SfxDatabase::Type::DBase    ? QStringLiteral("dBase Files(*.dbf) (*.dbf)")
                         : type == SfxDatabase::Type::Access ? QStringLiteral("MS Access Files(*.mdb) (*.mdb)")
                                                             : QStringLiteral("Text CSV Files(*.csv) (*.csv)");
  const QString file = QFileDialog::getOpenFileName(this, QStringLiteral("Select a Database File"), QString(), filter,
                                                    nullptr, QFileDialog::DontUseNativeDialog);
  // Cancelling the picker gives an empty name and leaves the current path and connection
  // unchanged.
  if (file.isEmpty()) return;
  LoadDatabase(file.toStdString());
}

bool CDbfetchDlg::LoadDatabase(const std::string& path) {
  const SfxDatabase::Type type = SfxDatabase::TypeFromName(m_type);
  if (type == SfxDatabase::Type::None) {
    Message("Select a database type first !");
    return false;
  }
  // Made absolute because the path is stored and used again in a later run, which may have another
  // working directory.
  m_path = std::filesystem::absolute(path).string();
  // A first value derived from the file name; Connect replaces it with the table the opened
  // database reports. If connecting fails, this one stays and is what gets saved.
  m_table = SfxDatabase::TableName(type, m_path);
  static_cast<QLineEdit*>(Control(kPathId))->setText(QString::fromStdString(m_path));
  const bool connected = Connect();
  Control(1)->setEnabled(connected);
  return connected;
}

// Works on m_type and m_path, so both must be set first. An empty path or a missing file returns
// false without a message, while driver and open errors are shown. The error_code overload keeps
// the file test from throwing on an unreadable path.
bool CDbfetchDlg::Connect() {
  const SfxDatabase::Type type = SfxDatabase::TypeFromName(m_type);
  std::error_code ec;
  if (m_path.empty() || !std::filesystem::exists(m_path, ec)) return false;
  m_connection = SfxDatabase::ConnectionText(type);
  std::string error;
  if (!SfxDatabase::OdbcAttributes(type, m_path, &error)) {
    Message(error);
    return false;
  }
  if (!m_db.Open(type, m_path, &error)) {
    LogMessage("Database Selection: %s", error.c_str());
    Message(error);
    return false;
  }
  m_table = m_db.GetTable();
  return true;
}

bool CDbfetchDlg::OpenDatabase() {
  if (!m_db.IsOpen()) return false;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // Without a chooser set by the caller, the question dialog is used with this dialog as its
  // parent.
  const SfxDatabase::FieldChooser chooser =
      m_chooser ? m_chooser : [this](const std::string& question, const std::vector<std::string>& columns) {
        return SelectAField::Ask(this, question, columns);
      };
  std::string error;
  m_mapped = m_db.MapFields(chooser, &error);
  // Restored before the error message, so that the user does not answer it under the wait cursor.
  // Each setOverrideCursor needs its own restore, since Qt keeps them on a stack.
  QApplication::restoreOverrideCursor();
  if (!m_mapped) {
    Message(error);
    return false;
  }
  LogMessage("Database Selection: %zu CDs in %s", m_db.Cds().size(), m_table.c_str());
  return true;
}

void CDbfetchDlg::OnOK() {
  // A failed or cancelled mapping also skips SaveSelection, so the stored selection changes only
  // when the dialog really leaves.
  if (!OpenDatabase()) return;  // the dialog stays open
  SaveSelection();
  CCoolDialog::OnOK();
}

void CDbfetchDlg::OnCancel() {
  SaveSelection();
  CCoolDialog::OnCancel();
}

void CDbfetchDlg::closeEvent(QCloseEvent* event) {
  SaveSelection();
  CCoolDialog::closeEvent(event);
}

// Returns false for an empty file name, which turns saving off, and for a failed write, which is
// only logged. The callers ignore the result, so a read-only folder does not keep the dialog open.
bool CDbfetchDlg::SaveSelection() {
  if (m_selectionFile.empty()) return false;
  const SfxDatabase::Selection selection{plat::Utf8ToUtf16(m_path), plat::Utf8ToUtf16(m_table),
                                         plat::Utf8ToUtf16(m_connection), plat::Utf8ToUtf16(m_type)};
  std::string error;
  if (!SfxDatabase::WriteSelection(m_selectionFile, selection, &error)) {
    LogMessage("Database Selection: %s", error.c_str());
    return false;
  }
  return true;
}
