// Every test program runs in a folder of its own, made fresh when it starts and removed
// when it ends: its settings (QUILLON_CONFIG_DIR), its home and the XDG folders below it
// (HOME, XDG_DATA_HOME, XDG_CONFIG_HOME, XDG_CACHE_HOME, XDG_RUNTIME_DIR) and its
// temporary folder (TMPDIR, which std::filesystem::temp_directory_path(), mkdtemp
// patterns built on it and every child process follow) are sub-folders of it. Test
// programs running side by side never read each other's files, nor what other processes
// leave in the temporary folder, and none writes the home or settings of the user who
// runs it.
//
// What a caller may pass: a settings folder named in QUILLON_CONFIG_DIR is used as given;
// a TMPDIR chooses where the private folder is made. The home, XDG and temporary
// variables of a shell are the user's own, so they are replaced, unless ORVIX_TEST_FOLDER
// names an existing folder: then a test launcher (cmake/run-isolated.py) or the test
// program that started this one has made them private already, and they are kept as
// given.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

class TestConfigFolder {
 public:
  TestConfigFolder() {
    m_owner = ::getpid();
    if (!Isolated()) MakePrivateFolder();
    if (const char* given = std::getenv("QUILLON_CONFIG_DIR"); given != nullptr && *given != '\0') return;
    std::string settings;
    if (!m_folder.empty()) {
      settings = m_folder + "/settings";
      if (::mkdir(settings.c_str(), 0700) != 0) return;  // the tests then use the usual folder
    } else {
      std::error_code ec;
      std::filesystem::path base = std::filesystem::temp_directory_path(ec);
      if (ec) base = "/tmp";
      settings = (base / "orvix-test-config-XXXXXX").string();
      if (::mkdtemp(settings.data()) == nullptr) return;
      m_settings = settings;
    }
    ::setenv("QUILLON_CONFIG_DIR", settings.c_str(), 1);
  }
  ~TestConfigFolder() {
    // A forked child that exits normally leaves the folders to the program that made them.
    if (::getpid() != m_owner) return;
    std::error_code ec;
    if (!m_settings.empty()) std::filesystem::remove_all(m_settings, ec);
    if (!m_folder.empty()) std::filesystem::remove_all(m_folder, ec);
  }
  TestConfigFolder(const TestConfigFolder&) = delete;
  TestConfigFolder& operator=(const TestConfigFolder&) = delete;

 private:
  static bool Isolated() {
    const char* folder = std::getenv("ORVIX_TEST_FOLDER");
    std::error_code ec;
    return folder != nullptr && *folder == '/' && std::filesystem::is_directory(folder, ec);
  }

  void MakePrivateFolder() {
    std::error_code ec;
    std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec) base = "/tmp";
    // Short: the folder holds unix sockets, whose paths have at most 108 bytes.
    std::string pattern = (base / "orvix-t-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return;  // the tests then use the usual folders
    m_folder = pattern;
    // Open to be passed through, as the temporary folder is, for the tests whose children
    // run as another user; the runtime folder must be the user's alone (0700), or its
    // readers refuse it.
    ::chmod(m_folder.c_str(), 0755);
    const struct {
      const char* variable;
      const char* name;
      mode_t mode;
    } folders[] = {{"HOME", "home", 0700},           {"XDG_DATA_HOME", "data", 0700},
                   {"XDG_CONFIG_HOME", "config", 0700}, {"XDG_CACHE_HOME", "cache", 0700},
                   {"XDG_RUNTIME_DIR", "run", 0700},    {"TMPDIR", "tmp", 01777}};
    for (const auto& f : folders) {
      const std::string path = m_folder + "/" + f.name;
      if (::mkdir(path.c_str(), 0700) != 0 || ::chmod(path.c_str(), f.mode) != 0) continue;
      ::setenv(f.variable, path.c_str(), 1);
    }
    ::setenv("ORVIX_TEST_FOLDER", m_folder.c_str(), 1);
  }

  std::string m_folder;    // the private folder this program made, if any
  std::string m_settings;  // a settings folder made outside it (under a launcher's folder)
  pid_t m_owner = 0;
};

// Made before any other static object of the program, so nothing reads the settings, the
// home or the temporary folder first.
__attribute__((init_priority(101))) TestConfigFolder g_testConfigFolder;

}  // namespace
