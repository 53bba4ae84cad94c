#include "actions/ActionParameterSubclass.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

bool ActionParameterSubclass::SetByKeyword(const std::string& keyword, const std::string& text) {
  const int count = FieldCount(1);
  for (int index = 0; index < count; ++index) {
    const char* name = FieldName(1, index);
    if (name == nullptr || keyword != name) continue;
    if (FieldType(1, index) == kChoice) {
      for (int value = 0; value < 256; ++value) {
        const char* valueName = ValueName(1, index, value);
        if (valueName != nullptr && text == valueName) {
          SetField(index, value);
          return true;
        }
      }
    }
    if (text.empty()) return false;
    char* end = nullptr;
    const double number = std::strtod(text.c_str(), &end);
    if (end == nullptr || *end != 0 || !std::isfinite(number) || std::fabs(number) > 2147483647.0) return false;
    if (FieldType(1, index) == kChoice && ValueName(1, index, int(number)) == nullptr) return false;
    SetField(index, number);
    return true;
  }
  return false;
}
