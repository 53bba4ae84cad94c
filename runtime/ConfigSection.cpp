#include "runtime/ConfigSection.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "base/ApplicationProfile.h"
#include "platform/RegistryStore.h"
#include "platform/WinText.h"
#include "runtime/RegistryConfig.h"
#include "runtime/RegistryProfile.h"

namespace {
VApplicationProfile* g_configApp = nullptr;
}

void SetConfigApp(VApplicationProfile* app) { g_configApp = app; }

VApplicationProfile& ConfigProfile() { return g_configApp != nullptr ? *g_configApp : GetProgramProfile(); }

struct ConfigSection::Batch {
  plat::reg::Store::Batch batch{plat::reg::Store::Get(plat::reg::Hive::User)};
};

ConfigSection::ConfigSection(const char16_t* name) : m_name(name), m_batch(std::make_unique<Batch>()) {}

ConfigSection::~ConfigSection() = default;

VApplicationProfile& ConfigSection::Profile() { return ConfigProfile(); }

int ConfigSection::Int(const char16_t* value, int fallback) { return Profile().GetProfileInt(m_name, value, fallback); }

bool ConfigSection::Flag(const char16_t* value, bool fallback) {
  return Profile().GetProfileInt(m_name, value, fallback ? 1 : 0) != 0;
}

double ConfigSection::Thousandths(const char16_t* value, int fallback) {
  return Profile().GetProfileInt(m_name, value, fallback) / 1000.0;
}

std::u16string ConfigSection::String(const char16_t* value, const char16_t* fallback) {
  return Profile().GetProfileString(m_name, value, fallback);
}

void ConfigSection::Text(const char16_t* value, const char16_t* fallback, char16_t* array, std::size_t size) {
  const std::u16string text = String(value, fallback);
  plat::WideCopy(array, size, text.c_str());
}

void ConfigSection::WriteInt(const char16_t* value, int v) { Profile().WriteProfileInt(m_name, value, v); }

void ConfigSection::WriteFlag(const char16_t* value, bool v) { WriteInt(value, v ? 1 : 0); }

int FractionToStored(double v, double scale) {
  double x = v * scale;
  // A value read as k / 1000 is rarely exactly representable: k / 1000 × 1000 can
  // come out a hair below k, and a plain truncation would lower the stored setting by
  // one at every save. Within the precision of a single-precision field the nearest
  // integer is taken; genuine fractions of a thousandth are still truncated.
  const double nearest = std::nearbyint(x);
  if (std::fabs(x - nearest) <= 1e-6 * std::max(1.0, std::fabs(x))) x = nearest;
  if (x >= 2147483647.0) return INT_MAX;
  if (x <= -2147483648.0) return INT_MIN;
  return static_cast<int>(x);
}

int ThousandthsToStored(double v) { return FractionToStored(v, 1000.0); }

void ConfigSection::WriteThousandths(const char16_t* value, double v) { WriteInt(value, ThousandthsToStored(v)); }

void ConfigSection::WriteString(const char16_t* value, const std::u16string& text) {
  Profile().WriteProfileString(m_name, value, text.c_str());
}

void ConfigSection::WriteString(const char16_t* value, const char16_t* text) {
  Profile().WriteProfileString(m_name, value, text ? text : u"");
}
