// Answers to the program's own modal dialogs for runs nobody watches: the environment
// variable ORVIX_DIALOG_ANSWERS names dialogs and their answers, in order,
// "IDD_BASE_DIRECTORY=cancel,IDD_ABOUTBOX=ok" (the program's message box is named
// "userMessage", its warning box "userWarning"). A dialog that finds an answer for itself
// takes the first one (and logs it) instead of waiting for the user. GUI thread.
#pragma once

#include <optional>
#include <string_view>

/// The next scripted answer for the dialog `name` (true: OK, false: Cancel), taken off
/// the list, or none.
std::optional<bool> TakeScriptedDialogAnswer(std::string_view name);
/// Reads the variable again (tests).
void ReloadScriptedDialogAnswers();
