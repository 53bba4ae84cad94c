// The main frame keeps one process-wide record of the user's last composition import
// choices (ImportCompositionOptions: time offset, first destination track, stereo
// remapping); the options dialogs edit it and the readers take it.
#pragma once

#include "formats/project/ImportCompositionOptions.h"

/// The process-wide record (the user-interface thread alone uses it).
ImportCompositionOptions& ProcessImportCompositionOptions();
