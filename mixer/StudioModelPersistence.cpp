// Persistent parameters: the values of the parameter types flagged persistent are kept
// in the settings section "Persistent Parameters", one value per module, channel and
// parameter ("17-0-443"): ints as numbers, 64-bit values as sixteen hexadecimal digits.
#include <cerrno>
#include <cstdlib>
#include <string>

#include "base/ApplicationProfile.h"
#include "base/Log.h"
#include "mixer/StudioIds.h"
#include "mixer/StudioModel.h"
#include "mixer/StudioTables.h"
#include "platform/RegistryStore.h"
#include "platform/WinFormat.h"
#include "platform/WinText.h"

using namespace studio;

namespace {

constexpr int32_t kMissing = int32_t(0xDEADBEEFu);

// The hexadecimal number at the start of a stored text; false when there is none.
bool ParseHex64(const std::u16string& text, int64_t& value) {
  const std::string narrow = plat::Utf16ToUtf8(text);
  const char* begin = narrow.c_str();
  while (*begin == ' ' || *begin == '\t') ++begin;
  if (*begin == '-' || *begin == '+') return false;
  char* end = nullptr;
  errno = 0;
  const unsigned long long parsed = std::strtoull(begin, &end, 16);
  if (end == begin || errno != 0) return false;
  value = int64_t(parsed);
  return true;
}

}  // namespace

void StudioModel::LoadPersistentParameters() {
  LogMessage("StudioModel::LoadPersistentParameters ...");
  if (!IsStarted()) {
    LogMessage("StudioModel::LoadPersistentParameters not initialised");
    return;
  }
  if (m_persistentLoaded) {
    LogMessage("StudioModel::LoadPersistentParameters already loaded");
    return;
  }
  if (m_profile == nullptr) {
    LogMessage("StudioModel::LoadPersistentParameters no App");
    return;
  }
  for (int32_t p = 0; p < kStaticParameterTypeCount; ++p) {
    const ParameterType& type = m_staticParameters[p];
    if ((type.flags & (kPersistent | kReapplyAtLoad)) == 0) continue;
    LogMessageW(u"%s", type.displayName);
    for (int32_t m = 0; m < kStaticModuleTypeCount; ++m) {
      if ((type.moduleMask & m_staticModules[m].moduleMask) == 0) continue;
      for (int32_t c = 0; c < m_staticModules[m].channelCount; ++c) {
        char16_t name[64];
        plat::FormatW(name, 64, u"%d-%d-%d", m, c, p);
        if (type.kind == kInt) {
          const int32_t current = GetIntParameter(m, c, p, 0);
          int32_t value = current;
          if ((type.flags & kPersistent) != 0) {
            value = m_profile->GetProfileInt(kPersistentSection, name, kMissing);
            if (value == kMissing) {
              LogMessageW(u"GetProfileInt %s failed, using %d", name, current);
              value = current;
            }
            if (p == SAMPLE_RATE && value > GetParameterTypeProperty(SAMPLE_RATE, 4)) value = current;
          }
          if (value != current || (type.flags & kReapplyAtLoad) != 0) SetIntParameter(m, c, p, value, 0);
        } else if (type.kind == kPtu) {
          const int64_t current = GetPtuParameter(m, c, p);
          int64_t value = current;
          if ((type.flags & kPersistent) != 0) {
            int64_t stored = 0;
            if (ParseHex64(m_profile->GetProfileString(kPersistentSection, name, nullptr), stored)) value = stored;
          }
          if (value != current || (type.flags & kReapplyAtLoad) != 0) SetPtuParameter(m, c, p, value);
        }
      }
    }
  }
  m_persistentLoaded = true;
  LogMessage("StudioModel::LoadPersistentParameters done");
}

void StudioModel::UpdatePersistentParameters() {
  if (!m_persistentLoaded) return;
  LogMessage("StudioModel::UpdatePersistentParameters");
  if (m_profile == nullptr) return;
  // The program's profile keeps its values in the user settings store: every value is
  // written in one save at the end rather than one save (a read and a rewrite of the
  // whole file) each.
  plat::reg::Store::Batch batch(plat::reg::Store::Get(plat::reg::Hive::User));
  for (int32_t p = 0; p < kStaticParameterTypeCount; ++p) {
    const ParameterType& type = m_staticParameters[p];
    if ((type.flags & kPersistent) == 0 || type.kind == kText) continue;
    for (int32_t m = 0; m < kStaticModuleTypeCount; ++m) {
      if ((type.moduleMask & m_staticModules[m].moduleMask) == 0) continue;
      for (int32_t c = 0; c < m_staticModules[m].channelCount; ++c) {
        char16_t name[64];
        plat::FormatW(name, 64, u"%d-%d-%d", m, c, p);
        bool written = false;
        if (type.kind == kInt) {
          written = m_profile->WriteProfileInt(kPersistentSection, name, GetIntParameter(m, c, p, 0));
        } else {
          char16_t text[32];
          plat::FormatW(text, 32, u"%016I64x", (long long)GetPtuParameter(m, c, p));
          written = m_profile->WriteProfileString(kPersistentSection, name, text);
        }
        if (!written) LogMessageW(u"UpdatePersistentParameters failed for %s", name);
      }
    }
  }
  if (!batch.Commit()) LogMessage("UpdatePersistentParameters: the settings could not be saved");
}
