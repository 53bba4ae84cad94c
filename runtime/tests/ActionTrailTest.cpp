// The action trail as the crash report reads it, through a source of its own.
#include "runtime/ActionTrail.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/WinText.h"

namespace {

int g_seen = 0;  // actions the fake source has seen, newest = g_seen - 1

int FakeCopier(ActionTrailEntry* entries) {
  const int n = g_seen < kActionTrailLength ? g_seen : kActionTrailLength;
  for (int i = 0; i < n; ++i) entries[i] = ActionTrailEntry{(g_seen - 1 - i) % 3, 0, 1000LL * (g_seen - i)};
  return n;
}

const char16_t* FakeNamer(int32_t id) {
  static const char16_t* names[] = {u"Play", u"Stop", nullptr};
  return id >= 0 && id < 3 ? names[id] : nullptr;
}

std::string Trail(std::size_t capacity = 4096) {
  std::u16string buffer(capacity, u'?');
  FormatActionTrail(buffer.data(), capacity);
  return plat::Utf16ToUtf8(buffer.c_str());
}

class ActionTrail : public ::testing::Test {
 protected:
  void SetUp() override { SetActionTrailSource(&FakeCopier, &FakeNamer); }
  void TearDown() override { SetActionTrailSource(nullptr, nullptr); }
};

TEST_F(ActionTrail, WithoutActionsTheTextSaysSo) {
  g_seen = 0;
  EXPECT_EQ(Trail(), "No actions occured yet\r\n");
  SetActionTrailSource(nullptr, nullptr);
  g_seen = 5;
  ActionTrailEntry entries[kActionTrailLength];
  EXPECT_EQ(CopyRecentActions(entries), 0);
  EXPECT_EQ(Trail(), "No actions occured yet\r\n");
  EXPECT_EQ(plat::Utf16ToUtf8(GetActionTrailName(1)), "Unknown");
}

TEST_F(ActionTrail, SixtyActionsGiveFiftyLinesNewestFirst) {
  g_seen = 60;
  const std::string text = Trail();
  int lines = 0;
  for (char c : text) lines += c == '\n';
  EXPECT_EQ(lines, 50);
  // The newest (the 60th, id 59 % 3 = 2, which has no name) heads the list.
  EXPECT_EQ(text.rfind("[0] = 'Unknown' at time '", 0), 0u) << text;
  EXPECT_NE(text.find("[1] = 'Stop' at time '"), std::string::npos);
  EXPECT_NE(text.find("[49] = 'Stop' at time '"), std::string::npos);
  EXPECT_EQ(text.find("[50]"), std::string::npos);
  // Times are written as the log writes them.
  char16_t time[32];
  ActionTrailEntryTime(ActionTrailEntry{0, 0, 60000}, time);
  EXPECT_EQ(plat::Utf16ToUtf8(time).size(), 12u);  // HH:MM:SS.mmm
}

TEST_F(ActionTrail, LinesThatDoNotFitAreSkippedAndTheTextIsTerminated) {
  g_seen = 3;
  const std::string whole = Trail();
  const std::size_t first = whole.find('\n') + 1;
  // Room for the first line only (and the terminator).
  const std::string cut = Trail(first + 1);
  EXPECT_EQ(cut, whole.substr(0, first));
  EXPECT_EQ(Trail(1), "");
}

}  // namespace
