#include "jobs/ImportCompositionOptions.h"

ImportCompositionOptions& ProcessImportCompositionOptions() {
  static ImportCompositionOptions options;
  return options;
}
