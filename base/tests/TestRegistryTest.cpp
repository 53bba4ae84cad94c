#include "base/TestRegistry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/Log.h"
#include "platform/WinText.h"
#include "platform/tests/ScopedTempFolder.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> g_ran;

bool RunA() {
  g_ran.push_back("a");
  return true;
}
bool RunAMulti() {
  g_ran.push_back("amulti");
  return true;
}
bool RunKind1() {
  g_ran.push_back("kind1");
  return false;
}
bool RunKind2() {
  g_ran.push_back("kind2");
  return true;
}

// Registered in this order by the static initialisers of this file.
TestRegistration testA(RunA, "Alpha", "-zzalpha", 3);
TestRegistration testAMulti(RunAMulti, "Alpha at all rates", "-zzalphamulti", 3);
TestRegistration testKind1(RunKind1, "Kind one", "-zzkindone", 1);
TestRegistration testKind2(RunKind2, "Kind two", "-zzkindtwo", 2);
TestRegistration testMissing(nullptr, "Missing", "-zzmissing", 3);

class TestRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_ran.clear();
    logdetail::ResetForTest();
    dir = MakeUniqueTestFolder("orvix-selftest");
    OpenDebugLog(plat::Utf8ToUtf16((dir / "Debugs.log").string()).c_str(), 0);
  }
  void TearDown() override {
    logdetail::ResetForTest();
    fs::remove_all(dir);
  }
  std::string Log() {
    std::ifstream in(dir / "Debugs.log", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  fs::path dir;
};

TEST_F(TestRegistryTest, ListsRegistrationsInOrderNumberedFromZero) {
  TestRegistry& registry = TestRegistry::Get();
  registry.ListTests();
  int first = -1;
  for (int i = 0; i < registry.GetCount(); ++i)
    if (registry.GetAt(i) == &testA) first = i;
  ASSERT_GE(first, 0);
  EXPECT_EQ(registry.GetAt(first + 1), &testAMulti);
  const std::string text = Log();
  const std::string header = "\r\n\r\n-----------------------------------------------------------\r\nThe following " +
                             std::to_string(registry.GetCount()) + " automated tests are available\r\n\r\n";
  EXPECT_EQ(text.rfind(header, 0), 0u) << text;
  EXPECT_NE(text.find("Test: # " + std::to_string(first) + " is \"Alpha\"      -  \"-zzalpha\"\r\n"),
            std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
}

TEST_F(TestRegistryTest, SwitchesMatchAsSubstringsInRegistrationOrder) {
  EXPECT_TRUE(TestRegistry::Get().RunTests(3, "orvixzet -zzalphamulti"));
  EXPECT_EQ(g_ran, (std::vector<std::string>{"a", "amulti"}));
  g_ran.clear();
  EXPECT_TRUE(TestRegistry::Get().RunTests(3, "orvixzet"));
  EXPECT_TRUE(g_ran.empty());
}

TEST_F(TestRegistryTest, KindFilterAndFailuresTurnTheResultFalse) {
  const std::string all = "x -zzalpha -zzkindone -zzkindtwo";
  EXPECT_FALSE(TestRegistry::Get().RunTests(1, all));
  EXPECT_EQ(g_ran, (std::vector<std::string>{"a", "kind1"}));
  g_ran.clear();
  EXPECT_TRUE(TestRegistry::Get().RunTests(2, all));
  EXPECT_EQ(g_ran, (std::vector<std::string>{"a", "kind2"}));
  EXPECT_FALSE(TestRegistry::Get().RunTests(3, "-zzmissing"));
}

TEST_F(TestRegistryTest, EachRunIsFramedAndLogsItsResult) {
  TestRegistry::Get().RunTests(3, "-zzkindone");
  const std::string rule = "-----------------------------------------------------------\r\n";
  const std::string text = Log();
  EXPECT_EQ(text.rfind(rule + "Running Test: \"Kind one\"\r\nTest: \"Kind one\" return value: 0. Took ", 0), 0u)
      << text;
  EXPECT_EQ(text.substr(text.size() - rule.size()), rule);
}

}  // namespace
