// A private configuration folder for a settings test.
#pragma once

#include <cstdlib>
#include <string>

#include "platform/RegistryStore.h"
#include "platform/WinText.h"
#include "platform/tests/ScopedTempFolder.h"
#include "runtime/RegistryConfig.h"

/// Points QUILLON_CONFIG_DIR at a fresh folder for the test and puts it back after.
class ScopedConfigFolder {
 public:
  ScopedConfigFolder() {
    const char* old = std::getenv("QUILLON_CONFIG_DIR");
    m_had = old != nullptr;
    if (m_had) m_old = old;
    ::setenv("QUILLON_CONFIG_DIR", m_folder.Path().c_str(), 1);
    SetConfigApp(nullptr);
  }
  ~ScopedConfigFolder() {
    if (m_had)
      ::setenv("QUILLON_CONFIG_DIR", m_old.c_str(), 1);
    else
      ::unsetenv("QUILLON_CONFIG_DIR");
  }
  const std::filesystem::path& Path() const { return m_folder.Path(); }

  static plat::reg::Store& User() { return plat::reg::Store::Get(plat::reg::Hive::User); }
  static plat::reg::Store& Machine() { return plat::reg::Store::Get(plat::reg::Hive::Machine); }
  static std::u16string Key(const char16_t* section) {
    return u"Software\\Quillon\\Orvix ZET\\" + std::u16string(section);
  }

 private:
  ScopedTempFolder m_folder{"orvix-config"};
  bool m_had = false;
  std::string m_old;
};
