// The user's input to a dialog as a script, one step a line ("#" starts a comment):
//
//   type ID TEXT     types TEXT into control ID (the caret at the end), key by key
//   set ID TEXT      sets the text of control ID as the program would (in a multi-line
//                    text "\n" stands for a line break)
//   slide ID N       drags slider ID to position N
//   click ID         clicks control ID (a button, check box or radio button)
//   choose ID TEXT   chooses the entry TEXT of drop list ID, as the user does
//   key ID NAME      presses one key in control ID: Backspace, Delete, Home, End,
//                    Left, Right, Return, Escape, Tab
//   wait 0 MS        serves events for MS milliseconds of real time (input another
//                    program sends meanwhile), then prints "waited"
//   geometry 0       prints "geometry W H", the dialog's size
//   rows ID          prints "rows ID N" for list control, list box or drop list ID,
//                    then "row I: TEXT" for each row (its cells joined by " | "); for a
//                    drop list then "chosen ID I", the entry chosen (-1 for none)
//   tab PAGE         clicks the tab of a sheet's page, named by its caption or its
//                    place from 0
//
// On a sheet of tabbed pages a control id names the control of the page on show, or
// else one outside the pages (the sheet's OK 1 and Cancel 2).
//
// The steps run in order, each followed by the events it caused.
#pragma once

#include <string>

class QWidget;

/// Runs the script at `path` on `dialog`; false, with `error`, for a step that cannot
/// run (no such control, no such entry, an unknown step).
bool RunDialogScript(QWidget* dialog, const std::string& path, std::string* error);
