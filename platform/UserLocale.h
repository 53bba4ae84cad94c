// The user's regional settings, as far as the program asks for them.
//
// On this system the user's locale is the one the environment names: LC_ALL when set,
// else LANG, in the form language_TERRITORY[.codeset][@modifier] ("en_GB.UTF-8").
#pragma once

#include <string>

namespace plat {

/// The two-letter country code of the user's locale ("GB" for en_GB.UTF-8), taken
/// from LC_ALL or else LANG; empty when neither names a territory (C, POSIX, unset).
std::string GetUserCountryAbbreviation();

/// The same for a locale name as the environment gives it.
std::string CountryAbbreviationFromLocaleName(const std::string& name);

}  // namespace plat
