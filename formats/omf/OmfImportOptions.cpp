#include "formats/omf/OmfImportOptions.h"

#include <cmath>
#include <limits>

namespace {

constexpr const char* kKeywords[] = {"externalfiles", "gain", "handles", "clipname", "eqprerender"};

int32_t ToInt(double value) {
  // Cut toward zero; values beyond the 32-bit range stop at its ends.
  if (!(value == value)) return 0;
  if (value >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (value <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return int32_t(std::trunc(value));
}

}  // namespace

int OmfImportOptions::FieldCount(int group) const { return group == 1 ? 5 : 0; }

int OmfImportOptions::FieldType(int group, int index) const {
  if (group != 1) return kNone;
  switch (index) {
    case 0:
    case 3: return kChoice;
    case 1:
    case 4: return kSwitch;
    case 2: return kNumber;
    default: return kNone;
  }
}

const char* OmfImportOptions::FieldName(int group, int index) const {
  if (group != 1 || index < 0 || index >= 5) return nullptr;
  return kKeywords[index];
}

const char* OmfImportOptions::ValueName(int group, int index, int value) const {
  if (group != 1) return nullptr;
  if (index == 0) {
    static constexpr const char* kNames[] = {"no", "specific", "search"};
    return value >= 0 && value < 3 ? kNames[value] : nullptr;
  }
  if (index == 3) {
    static constexpr const char* kNames[] = {"mastermob", "subclip"};
    return value >= 0 && value < 2 ? kNames[value] : nullptr;
  }
  return nullptr;
}

void OmfImportOptions::SetField(int index, double value) {
  switch (index) {
    case 0: externalFiles = ToInt(value); break;
    case 1: gain = value != 0; break;
    case 2: handles = ToInt(value); break;
    case 3: clipName = ToInt(value); break;
    case 4: eqPreRender = value != 0; break;
    default: break;
  }
}

OmfImportOptions& ProcessOmfImportOptions() {
  static OmfImportOptions options;
  return options;
}
