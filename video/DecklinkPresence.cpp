/*
 * Searches a snapshot of the machine hive for a filter registered under a category with a given
 * friendly name. FindFilterByFriendlyName repeats its search at each call, while
 * HasDecklinkVideoRender keeps the first answer in a function-local static.
 */
#include "video/DecklinkPresence.h"

#include <atomic>
#include <mutex>
#include <string>

#include "base/Log.h"
#include "platform/RegistryStore.h"

namespace {

std::atomic<int> g_lookups{0};

// Folds ASCII a to z only, which serves key paths and value names, whose case the registry
// ignores; other letters must match exactly.
bool SameText(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i];
    char16_t y = b[i];
    if (x >= u'a' && x <= u'z') x = char16_t(x - 32);
    if (y >= u'a' && y <= u'z') y = char16_t(y - 32);
    if (x != y) return false;
  }
  return true;
}

}  // namespace

bool FindFilterByFriendlyName(std::u16string_view category, std::u16string_view friendlyName) {
  // Category instances are keys directly below ...\{category}\Instance.
  std::u16string prefix = u"Software\\Classes\\CLSID\\";
  prefix.append(category);
  prefix.append(u"\\Instance\\");
  for (const plat::reg::KeyContents& key : plat::reg::Store::Get(plat::reg::Hive::Machine).Snapshot()) {
    if (key.path.size() <= prefix.size() || !SameText(std::u16string_view(key.path).substr(0, prefix.size()), prefix))
      continue;
    // A further backslash means a key deeper than the filter's own, whose values don't count.
    if (key.path.find(u'\\', prefix.size()) != std::u16string::npos) continue;
    for (const plat::reg::NamedValue& value : key.values) {
      // The friendly name is compared exactly, as the framework does.
      if (SameText(value.name, u"FriendlyName") && value.value.kind == plat::reg::ValueKind::String &&
          value.value.text == friendlyName) {
        return true;
      }
    }
  }
  return false;
}

bool HasDecklinkVideoRender() {
  // The language runs a static's initialiser once even when threads race here, and the others wait
  // for it, so the count stays 0 or 1.
  static const bool present = [] {
    g_lookups.fetch_add(1);
    const bool found = FindFilterByFriendlyName(kTransmitCategory, kDecklinkVideoRenderName);
    LogMessage(found ? "Decklink Video Render found" : "Decklink Video Render not installed");
    return found;
  }();
  return present;
}

int DecklinkVideoRenderLookups() { return g_lookups.load(); }
