// The media-guid counter kept in the machine hive of the registry store.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "base/Clock.h"
#include "base/VException.h"
#include "base/tests/LogCapture.h"
#include "media/store/MediaGuid.h"
#include "media/store/MediaGuidServices.h"
#include "platform/RegistryStore.h"
#include "platform/tests/ScopedTempFolder.h"

namespace {

// Points the registry store at a folder of its own for one test.
class MediaGuidRegistry : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* old = std::getenv("QUILLON_CONFIG_DIR")) m_saved = old, m_hadSaved = true;
    ::setenv("QUILLON_CONFIG_DIR", m_folder.Path().c_str(), 1);
    mediaguiddetail::ResetForTest();
  }
  void TearDown() override {
    mediaguiddetail::ResetForTest();
    if (m_hadSaved) {
      ::setenv("QUILLON_CONFIG_DIR", m_saved.c_str(), 1);
    } else {
      ::unsetenv("QUILLON_CONFIG_DIR");
    }
  }
  plat::reg::Store& Machine() { return plat::reg::Store::Get(plat::reg::Hive::Machine); }
  std::string MachineFile() {
    std::ifstream in(m_folder / "machine.reg", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  ScopedTempFolder m_folder{"orvix-guid-reg"};
  LogCapture log;

 private:
  std::string m_saved;
  bool m_hadSaved = false;
};

TEST_F(MediaGuidRegistry, TheCounterIsReservedInBlocksAndLoadedAfterARestart) {
  ScopedManualClock clock(1700000000);
  LoadMediaGuidCounter();  // no key yet: 0, silently
  EXPECT_EQ(GetMediaGuidCounter(), 0u);
  const MediaGuid a = AllocMediaGuid(0);
  const MediaGuid b = AllocMediaGuid(0);
  EXPECT_EQ(b.GetSecond(), a.GetSecond() + 1);
  AllocMediaGuid(0, 3);
  // The store holds the end of the block reserved for this program.
  EXPECT_EQ(Machine().GetDword(u"Software\\Quillon\\GUID", u"SoundIndex"), 256u);
  const std::string file = MachineFile();
  EXPECT_NE(file.find("[HKEY_LOCAL_MACHINE\\Software\\Quillon\\GUID]"), std::string::npos) << file;
  EXPECT_NE(file.find("\"SoundIndex\"=dword:00000100"), std::string::npos) << file;

  // A restart in the same second goes on from the stored counter.
  mediaguiddetail::ResetForTest();
  LoadMediaGuidCounter();
  EXPECT_EQ(GetMediaGuidCounter(), 256u);
  EXPECT_EQ(AllocMediaGuid(0).GetSecond(), a.GetSecond() + 256);
  EXPECT_TRUE(log.Contains("Loaded Media guid is 256 - it is 256"));
}

TEST_F(MediaGuidRegistry, AKeyWhoseCounterCannotBeReadRaises) {
  struct Case {
    const char* what;
    bool string;
  } cases[] = {{"missing value", false}, {"text value", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Machine().DeleteTree(u"Software\\Quillon\\GUID");
    if (c.string) {
      Machine().SetString(u"Software\\Quillon\\GUID", u"SoundIndex", u"12");
    } else {
      Machine().SetDword(u"Software\\Quillon\\GUID", u"Other", 1);
    }
    EXPECT_THROW(LoadMediaGuidCounter(), NonFatalException);
  }
  EXPECT_TRUE(log.Contains("RegQueryValueEx failed with error 2 - size 0"));
  EXPECT_TRUE(log.Contains("RegQueryValueEx failed with error 13 - size 6"));
}

TEST_F(MediaGuidRegistry, AMachineNumberSetByHandIsUsed) {
  Machine().SetDword(u"Software\\Quillon\\Workstation", u"MachineNumber", 4711);
  EXPECT_EQ(ChooseWorkstationMachineNumber(), 4711);
  // The counter's own key is left alone.
  EXPECT_FALSE(Machine().KeyExists(u"Software\\Quillon\\GUID"));
}

}  // namespace
