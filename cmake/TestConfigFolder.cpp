// Every test program keeps its settings in a folder of its own, made fresh when it
// starts and removed when it ends: test programs running side by side never read each
// other's saved values, and none writes the settings of the user who runs it. A folder
// named in QUILLON_CONFIG_DIR beforehand is used as given.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

class TestConfigFolder {
 public:
  TestConfigFolder() {
    if (const char* given = std::getenv("QUILLON_CONFIG_DIR"); given != nullptr && *given != '\0') return;
    std::error_code ec;
    std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec) base = "/tmp";
    std::string pattern = (base / "orvix-test-config-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return;  // the tests then use the usual folder
    m_folder = pattern;
    m_owner = ::getpid();
    ::setenv("QUILLON_CONFIG_DIR", m_folder.c_str(), 1);
  }
  ~TestConfigFolder() {
    // A forked child that exits normally leaves the folder to the program that made it.
    if (m_folder.empty() || ::getpid() != m_owner) return;
    std::error_code ec;
    std::filesystem::remove_all(m_folder, ec);
  }
  TestConfigFolder(const TestConfigFolder&) = delete;
  TestConfigFolder& operator=(const TestConfigFolder&) = delete;

 private:
  std::string m_folder;
  pid_t m_owner = 0;
};

// Made before any other static object of the program, so nothing reads the settings first.
__attribute__((init_priority(101))) TestConfigFolder g_testConfigFolder;

}  // namespace
