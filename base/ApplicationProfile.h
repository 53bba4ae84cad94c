// VApplicationProfile: the per-user settings that the application object reads and
// writes by section and entry name ("Settings" / "omf3_Master mobs").
//
// The program's settings store implements it; code below the settings layer (the
// debug flags) is handed one at start-up and never reaches the store itself.
#pragma once

#include <string>

class VApplicationProfile {
 public:
  virtual ~VApplicationProfile() = default;
  /// The integer value, or `defaultValue` when it is missing or not an integer.
  virtual int GetProfileInt(const char16_t* section, const char16_t* entry, int defaultValue) = 0;
  /// Writes the integer value; false when the store could not keep it.
  virtual bool WriteProfileInt(const char16_t* section, const char16_t* entry, int value) = 0;
  /// The text value, or `defaultValue` (null: empty) when it is missing or not a text.
  virtual std::u16string GetProfileString(const char16_t* section, const char16_t* entry,
                                          const char16_t* defaultValue) {
    (void)section;
    (void)entry;
    return defaultValue != nullptr ? std::u16string(defaultValue) : std::u16string();
  }
  /// Writes the text value; false when the store could not keep it.
  virtual bool WriteProfileString(const char16_t* section, const char16_t* entry, const char16_t* value) {
    (void)section;
    (void)entry;
    (void)value;
    return false;
  }
};
