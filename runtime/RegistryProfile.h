// The program's profile: the settings sections of the current user, each the key
// "Software\Quillon\<product>\<section>" of the user hive of the registry store.
//
// Integers are DWORD values, texts string values; a value of the other kind reads as
// missing. Store failures reach the log.
#pragma once

#include "base/ApplicationProfile.h"

class RegistryProfile : public VApplicationProfile {
 public:
  int GetProfileInt(const char16_t* section, const char16_t* entry, int defaultValue) override;
  bool WriteProfileInt(const char16_t* section, const char16_t* entry, int value) override;
  std::u16string GetProfileString(const char16_t* section, const char16_t* entry,
                                  const char16_t* defaultValue) override;
  bool WriteProfileString(const char16_t* section, const char16_t* entry, const char16_t* value) override;

  /// "Software\Quillon\<product>"
  static std::u16string ProductKey();
  /// "Software\Quillon\<product>\<section>"
  static std::u16string SectionKey(const char16_t* section);
};

/// The program's profile (never destroyed). The first call sends the store's failure
/// reports to the log.
RegistryProfile& GetProgramProfile();

/// Makes the program's profile the settings store of the configuration sections
/// (SetConfigApp) and of the debug flags (SDebugsHolder::SetWinApp).
void InstallProgramProfile();
