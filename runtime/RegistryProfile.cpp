/*
 * Maps the four profile accessors onto the user hive of the registry store. The profile keeps no
 * state of its own: each accessor builds the full key from the section name and goes to the store
 * on every call. InstallProgramProfile hands the same shared object to the configuration sections
 * and the debug flags, so both use one set of keys.
 */
#include "runtime/RegistryProfile.h"

#include <string>

#include "base/Log.h"
#include "base/SDebugsHolder.h"
#include "platform/RegistryStore.h"
#include "platform/WinText.h"
#include "runtime/AppFolders.h"
#include "runtime/RegistryConfig.h"

namespace {

plat::reg::Store& UserStore() { return plat::reg::Store::Get(plat::reg::Hive::User); }

}  // namespace

std::u16string RegistryProfile::ProductKey() { return u"Software\\Quillon\\" + std::u16string(GetProductName()); }

std::u16string RegistryProfile::SectionKey(const char16_t* section) {
  return ProductKey() + u"\\" + std::u16string(plat::WideView(section));
}

int RegistryProfile::GetProfileInt(const char16_t* section, const char16_t* entry, int defaultValue) {
  auto v = UserStore().GetDword(SectionKey(section), plat::WideView(entry));
  // The cast restores the sign: -1 is stored as 0xFFFFFFFF and comes back as -1. A stored 0 counts
  // as present and does not give the default.
  return v ? static_cast<int>(*v) : defaultValue;
}

bool RegistryProfile::WriteProfileInt(const char16_t* section, const char16_t* entry, int value) {
  return UserStore().SetDword(SectionKey(section), plat::WideView(entry), static_cast<uint32_t>(value));
}

std::u16string RegistryProfile::GetProfileString(const char16_t* section, const char16_t* entry,
                                                 const char16_t* defaultValue) {
  auto v = UserStore().GetString(SectionKey(section), plat::WideView(entry));
  return v ? *v : std::u16string(plat::WideView(defaultValue));
}

bool RegistryProfile::WriteProfileString(const char16_t* section, const char16_t* entry, const char16_t* value) {
  return UserStore().SetString(SectionKey(section), plat::WideView(entry), plat::WideView(value));
}

RegistryProfile& GetProgramProfile() {
  // The initializer runs once, even when threads race for the first call, and sets the listener
  // before any caller can use the profile.
  static RegistryProfile* profile = [] {
    plat::reg::SetFailureListener([](std::string_view text) {
      // The view may lack a terminating null, which %s needs, hence the copy.
      LogMessage("%s", std::string(text).c_str());
    });
    return new RegistryProfile;
  }();
  return *profile;
}

void InstallProgramProfile() {
  SetConfigApp(&GetProgramProfile());
  SDebugsHolder::Get().SetWinApp(&GetProgramProfile());
}
