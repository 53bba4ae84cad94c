/*
 * Picks the user's locale name from the environment and cuts its territory out as two upper-case
 * letters.
 */
#include "platform/UserLocale.h"

#include <cctype>
#include <cstdlib>

namespace plat {

std::string CountryAbbreviationFromLocaleName(const std::string& name) {
  const size_t underscore = name.find('_');
  if (underscore == std::string::npos) return {};
  std::string country;
  for (size_t i = underscore + 1; i < name.size() && country.size() < 2; ++i) {
    const char c = name[i];
    if (!std::isalpha(static_cast<unsigned char>(c))) break;
    country.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  }
  // A single letter is not enough: "en_G" gives an empty string, while "en_gbr" stops after two
  // letters and gives "GB".
  return country.size() == 2 ? country : std::string();
}

std::string GetUserCountryAbbreviation() {
  for (const char* variable : {"LC_ALL", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && value[0] != '\0') return CountryAbbreviationFromLocaleName(value);
  }
  return {};
}

}  // namespace plat
