// What the project and clip dialogs share: the control kinds their tables leave to the
// dialog (drop lists, radio buttons in groups of their own), the conversions between
// Qt text and the program's wide text, the printf-style texts the dialogs show, and
// the folder and file pickers.
//
// The pickers are Qt's own (non-native) file dialog over the machine's folders: the
// program's paths ("M:\Projects\") are translated through the drive table to the
// folder the dialog starts in, and the chosen path back into the program's form.
#pragma once

#include <QString>
#include <initializer_list>
#include <string>
#include <vector>

#include "gui/draw/DialogTemplate.h"

class QAbstractButton;
class QButtonGroup;
class QComboBox;
class QWidget;

/// Drop lists for the ids in `lists` (editable for those in `editable`), radio buttons
/// for the ids in `radios`.
ControlFactory ProjectDialogControls(std::vector<int> lists, std::vector<int> radios, std::vector<int> editable = {});
/// Makes the radio buttons `ids` of `dialog` one exclusive group (their id is their
/// control id).
QButtonGroup* GroupRadioButtons(QWidget* dialog, std::initializer_list<int> ids);
/// The control id of the checked button of the group, or -1.
int CheckedRadio(const QButtonGroup* group);

QString QtText(const std::u16string& text);
std::u16string WideText(const QString& text);
/// One number in a printf format ("%8.8f", "%.0f").
QString FormatNumber(const char* format, double value);

/// The program's form of a path ending in a backslash.
QString WithTrailingBackslash(QString path);
/// Drops trailing blanks.
QString WithoutTrailingBlanks(QString text);

/// The folder picker, starting at `start` (the program's form); the chosen folder in
/// the program's form, or empty when the user cancelled.
QString PickProgramFolder(QWidget* parent, const QString& title, const QString& start);
/// The file picker of an existing file.
QString PickProgramFile(QWidget* parent, const QString& title, const QString& start, const QString& filter);
