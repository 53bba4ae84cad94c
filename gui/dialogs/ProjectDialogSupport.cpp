/*
 * Builds the combo boxes and radio buttons a dialog names by id, and runs Qt's file dialog on
 * paths in the program's form. A dialog gives the factory to its base constructor and then groups
 * its radio buttons. The group ids equal the control ids, so the checked id is the choice itself.
 * The pickers turn the start path into a native one, run the dialog and turn the result back, an
 * empty string meaning that nothing was chosen.
 */
#include "gui/dialogs/ProjectDialogSupport.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFileDialog>
#include <QRadioButton>

#include <algorithm>

#include "platform/DriveTable.h"

ControlFactory ProjectDialogControls(std::vector<int> lists, std::vector<int> radios, std::vector<int> editable) {
  return [lists = std::move(lists), radios = std::move(radios), editable = std::move(editable)](
             const ControlTemplate& c, QWidget* parent) -> QWidget* {
    const auto has = [&c](const std::vector<int>& ids) { return std::find(ids.begin(), ids.end(), c.id) != ids.end(); };
    if (has(lists) || has(editable)) {
      auto* combo = new QComboBox(parent);
      combo->setEditable(has(editable));
      return combo;
    }
    if (has(radios)) {
      auto* radio = new QRadioButton(QString::fromUtf8(c.text), parent);
      // Qt would otherwise make all radio buttons under one parent exclude each other; with this
      // off, only the QButtonGroup they join decides.
      radio->setAutoExclusive(false);
      return radio;
    }
    // Null means that the factory does not claim the control.
    return nullptr;
  };
}

QButtonGroup* GroupRadioButtons(QWidget* dialog, std::initializer_list<int> ids) {
  auto* group = new QButtonGroup(dialog);
  group->setExclusive(true);
  for (int id : ids) {
    // An id without a button is skipped.
    if (auto* button = qobject_cast<QAbstractButton*>(FindControl(dialog, id))) group->addButton(button, id);
  }
  return group;
}

// checkedId() is also -1 when nothing is checked, so a null group and an empty choice read the
// same.
int CheckedRadio(const QButtonGroup* group) { return group != nullptr ? group->checkedId() : -1; }

QString QtText(const std::u16string& text) {
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

std::u16string WideText(const QString& text) { return text.toStdU16String(); }

QString FormatNumber(const char* format, double value) { return QString::asprintf(format, value); }

QString WithTrailingBackslash(QString path) {
  // "M:\Projects" becomes "M:\Projects\"; a path that already ends in a backslash is unchanged.
  if (!path.endsWith(QLatin1Char('\\'))) path += QLatin1Char('\\');
  return path;
}

QString WithoutTrailingBlanks(QString text) {
  while (!text.isEmpty() && text.back().isSpace()) text.chop(1);
  return text;
}

namespace {

QString PickerNativeStart(const QString& start) {
  // An empty path stays empty and does not reach the drive table.
  if (start.isEmpty()) return QString();
  return QString::fromStdString(plat::DriveTable::Get().ToNative(std::u16string_view(WideText(start))));
}

QString PickerProgramPath(const QString& native) {
  if (native.isEmpty()) return QString();
  return QtText(plat::DriveTable::Get().ToProgramPath(native.toStdString()));
}

}  // namespace

QString PickProgramFolder(QWidget* parent, const QString& title, const QString& start) {
  QFileDialog dialog(parent, title, PickerNativeStart(start));
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setOption(QFileDialog::ShowDirsOnly, true);
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
  return PickerProgramPath(dialog.selectedFiles().front());
}

QString PickProgramFile(QWidget* parent, const QString& title, const QString& start, const QString& filter) {
  QFileDialog dialog(parent, title, PickerNativeStart(start), filter);
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
  return PickerProgramPath(dialog.selectedFiles().front());
}
