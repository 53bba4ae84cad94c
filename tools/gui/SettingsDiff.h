// The settings a dialog changed: the store's values of every section the set-up dialogs
// edit, taken before the dialog opens and after it closed, and the lines that differ.
#pragma once

#include <string>
#include <vector>

#include "platform/RegistryStore.h"

/// Loads every section the set-up dialogs edit and writes it back, so that the store
/// holds each of its values; what the store then holds.
std::vector<plat::reg::KeyContents> SettingsBeforeDialog();
/// Writes every section from the settings in force (as the sheets' openers save them);
/// what the store then holds.
std::vector<plat::reg::KeyContents> SettingsAfterDialog();
/// One line a value that differs: "SECTION/NAME: OLD -> NEW" (numbers, or text in
/// quotes; "(none)" for a value that was not there), sorted.
std::vector<std::string> SettingsChanges(const std::vector<plat::reg::KeyContents>& before,
                                         const std::vector<plat::reg::KeyContents>& after);
