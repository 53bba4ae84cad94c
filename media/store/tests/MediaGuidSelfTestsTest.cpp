#include "media/store/MediaGuidSelfTests.h"

#include <gtest/gtest.h>

#include <string>

#include "base/TestRegistry.h"
#include "base/tests/LogCapture.h"

namespace {

TEST(MediaGuidSelfTests, AreRegisteredUnderTheirSwitchesInOrder) {
  const struct {
    const char* switchText;
    const char* description;
  } expected[] = {{"-guid", "mediaguid to string"}, {"-cookie", "cookie to FileGuid"}};
  const TestRegistry& registry = TestRegistry::Get();
  int previous = -1;
  for (const auto& e : expected) {
    int found = -1;
    for (int i = 0; i < registry.GetCount(); ++i) {
      if (std::string(registry.GetAt(i)->GetSwitch()) == e.switchText) found = i;
    }
    ASSERT_GE(found, 0) << e.switchText;
    EXPECT_STREQ(registry.GetAt(found)->GetDescription(), e.description);
    EXPECT_EQ(registry.GetAt(found)->GetKind(), 3);
    EXPECT_GT(found, previous);
    previous = found;
  }
}

TEST(MediaGuidSelfTests, TheRisingSeriesCoversEverySmallValueAndReachesTheTop) {
  uint64_t value = 0;
  uint64_t count = 0;
  uint64_t last = 0;
  do {
    ++count;
    last = value;
    value = mediaguidselftest::NextSeriesValue(value);
    if (count <= 65536) {
      ASSERT_EQ(value, count);
    }
  } while (value != 0);
  EXPECT_GT(last, ~uint64_t{0} - (~uint64_t{0} >> 15));
  EXPECT_EQ(count, 2218297u);
}

TEST(MediaGuidSelfTests, GuidTestPassesThroughTheRunnerAndLogsProgress) {
  LogCapture log;
  EXPECT_TRUE(TestRegistry::Get().RunTests(3, "orvixzet -guid"));
  EXPECT_TRUE(log.Contains("Test: \"mediaguid to string\" return value: 1"));
  // Progress after every 900,001 good values of the 2,218,297 (worked out apart).
  EXPECT_TRUE(log.Contains("@ 7e322765e = _KL4YLZ ok"));
  EXPECT_TRUE(log.Contains("@ 6ecc6ce61f31ed = WQDFMM1ZDHF ok"));
  EXPECT_FALSE(log.Contains("cookie to FileGuid\" return value"));
}

TEST(MediaGuidSelfTests, CookieChecksOverASampleOfTheRange) {
  LogCapture log;
  EXPECT_TRUE(mediaguidselftest::CheckCookieRange(0, 0xFFFFF, 1));
  EXPECT_TRUE(mediaguidselftest::CheckCookieRange(0, 0xFFFFFFFEu, 65521));
  EXPECT_TRUE(mediaguidselftest::CheckCookieRange(0xFFF00000u, 0xFFFFFFFEu, 1));
  EXPECT_FALSE(log.Contains("FileGuidCookieTest fail"));
}

}  // namespace
