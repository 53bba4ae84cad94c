/*
 * Resolves FreeType and fontconfig functions by name at run time into one table of typed pointers.
 * Fonts keeps the outcome of a single LoadFontFunctions call and hands out that table or its error
 * text.
 */
#include "video/FontLibraries.h"

#include <vector>

#include "platform/SharedLibraries.h"

bool LoadFontFunctions(const std::string* names, int count, FontFunctions* functions, std::string* error) {
  std::vector<void*> handles;
  if (!plat::OpenSharedLibraries(names, count, &handles, error)) return false;
  const auto find = [&](const char* name) { return plat::FindSharedSymbol(handles, name); };
  // Filled locally and copied out only when complete, so a missing function leaves the caller's
  // table untouched.
  FontFunctions found;
#define ORVIX_FONT_FIND(name)                                           \
  found.name = reinterpret_cast<decltype(found.name)>(find(#name));     \
  if (found.name == nullptr) {                                          \
    *error = std::string("the font libraries have no function ") + #name; \
    return false;                                                       \
  }
  ORVIX_FONT_FUNCTIONS(ORVIX_FONT_FIND)
#undef ORVIX_FONT_FIND
  *functions = found;
  return true;
}

const FontFunctions* Fonts(std::string* error) {
  struct Loaded {
    FontFunctions functions;
    std::string error;
    bool ok = false;
  };
  // Initialised once even when first calls coincide. A failure is kept too: later calls repeat the
  // error without trying again.
  static const Loaded loaded = [] {
    // The names the libraries' packages give them (their ABI versions, which the
    // headers do not carry).
    const std::string names[] = {"libfreetype.so.6", "libfontconfig.so.1"};
    Loaded l;
    l.ok = LoadFontFunctions(names, 2, &l.functions, &l.error);
    return l;
  }();
  if (!loaded.ok) {
    if (error != nullptr) *error = loaded.error;
    return nullptr;
  }
  return &loaded.functions;
}
