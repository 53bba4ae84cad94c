/*
 * Checks that a filter registered in the machine registry is found by its exact category and
 * friendly name, and that the program's answer about the renderer is worked out once per process.
 * Each test starts by building an OwnRegistry, which points QUILLON_CONFIG_DIR at a fresh folder;
 * RegisterFilter then writes entries which the lookups read. The second test expects a lookup
 * count of 1, so nothing run earlier in the same process may call HasDecklinkVideoRender.
 */
#include "video/DecklinkPresence.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/RegistryStore.h"

namespace {

/// Points the registry at a folder of the test's own for its lifetime.
class OwnRegistry {
 public:
  OwnRegistry() {
    std::string pattern = (std::filesystem::temp_directory_path() / "orvix-decklink-XXXXXX").string();
    // mkdtemp replaces the six X's in the buffer itself, so the folder's real name is in pattern
    // afterwards.
    if (mkdtemp(pattern.data()) != nullptr) m_path = pattern;
    const char* old = std::getenv("QUILLON_CONFIG_DIR");
    // Copied before setenv runs, because setenv may invalidate the pointer that getenv gave.
    if (old != nullptr) m_old = old, m_hadOld = true;
    setenv("QUILLON_CONFIG_DIR", m_path.c_str(), 1);
  }
  ~OwnRegistry() {
    if (m_hadOld) {
      setenv("QUILLON_CONFIG_DIR", m_old.c_str(), 1);
    } else {
      unsetenv("QUILLON_CONFIG_DIR");
    }
    std::error_code ignored;
    // The error_code overload does not throw when the removal fails, which matters in a
    // destructor.
    std::filesystem::remove_all(m_path, ignored);
  }

 private:
  std::string m_path;
  std::string m_old;
  bool m_hadOld = false;
};

void RegisterFilter(std::u16string_view category, std::u16string_view instance, std::u16string_view name) {
  std::u16string key = u"Software\\Classes\\CLSID\\";
  key.append(category).append(u"\\Instance\\").append(instance);
  plat::reg::Store::Get(plat::reg::Hive::Machine).SetString(key, u"FriendlyName", name);
}

}  // namespace

TEST(DecklinkPresenceTest, FiltersAreFoundByTheirExactNameInTheirCategory) {
  OwnRegistry registry;
  EXPECT_FALSE(FindFilterByFriendlyName(kTransmitCategory, kDecklinkVideoRenderName));
  RegisterFilter(kTransmitCategory, u"{00000000-0000-0000-0000-000000000001}", u"Decklink Video Render 2");
  RegisterFilter(kTransmitCategory, u"{00000000-0000-0000-0000-000000000002}", u"decklink video render");
  // The right name under another category must not count.
  RegisterFilter(u"{083863F1-70DE-11D0-BD40-00A0C911CE86}", u"{00000000-0000-0000-0000-000000000003}",
                 u"Decklink Video Render");
  EXPECT_FALSE(FindFilterByFriendlyName(kTransmitCategory, kDecklinkVideoRenderName));
  RegisterFilter(kTransmitCategory, u"{00000000-0000-0000-0000-000000000004}", u"Decklink Video Render");
  EXPECT_TRUE(FindFilterByFriendlyName(kTransmitCategory, kDecklinkVideoRenderName));
  EXPECT_FALSE(FindFilterByFriendlyName(kTransmitCategory, u"Decklink Audio Render"));
}

TEST(DecklinkPresenceTest, TheAnswerIsLookedForOnceAndKeptForTheRun) {
  OwnRegistry registry;
  // A machine without the renderer: the display cache only.
  const bool first = HasDecklinkVideoRender();
  EXPECT_FALSE(first);
  EXPECT_EQ(DecklinkVideoRenderLookups(), 1);
  // Installed while the program runs: not seen until the next start.
  RegisterFilter(kTransmitCategory, u"{00000000-0000-0000-0000-000000000004}", u"Decklink Video Render");
  EXPECT_TRUE(FindFilterByFriendlyName(kTransmitCategory, kDecklinkVideoRenderName));
  EXPECT_EQ(HasDecklinkVideoRender(), first);
  EXPECT_EQ(DecklinkVideoRenderLookups(), 1);
}
