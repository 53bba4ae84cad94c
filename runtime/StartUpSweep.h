// The start-up sweep: the partial files that writes killed before they finished left
// behind (hidden, named after their process, with the suffixes of
// plat::kPartialFileSuffixes) are removed from the folders the program writes, once
// the process that wrote each has ended. A running writer's file, a file of any other
// name, and anything that is not a regular file (a link, a folder, a FIFO) stay.
#pragma once

#include <string>
#include <vector>

/// The folders the sweep looks in, as native paths, each once: the base folder and
/// each of its own folders, the export folders the settings remember, then `more`
/// (program paths, such as the media devices' folders). Empty without a base folder
/// but for the remembered and the given ones.
std::vector<std::string> StartUpSweepFolders(const std::vector<std::u16string>& more = {});

/// Sweeps those folders (only each folder itself, not the folders in it). The number of
/// files removed; a sweep that removes any says so in the log.
int SweepEndedPartialFiles(const std::vector<std::u16string>& more = {});
