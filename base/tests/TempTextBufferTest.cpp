#include "base/TempTextBuffer.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace {

TEST(TempTextBuffer, RingIsWalkedDownwardsAndTheSeventeenthReusesTheFirst) {
  std::thread([] {
    char16_t* first = GetTempTextBuffer();
    for (std::size_t i = 0; i < GetTempTextBufferLength(); ++i) ASSERT_EQ(first[i], 0);
    first[0] = u'A';
    first[1] = 0;
    char16_t* previous = first;
    char16_t* sixteenth = nullptr;
    for (int call = 2; call <= 16; ++call) {
      char16_t* next = GetTempTextBuffer();
      EXPECT_EQ(next, previous - GetTempTextBufferLength());  // buffer 15, then 14, ...
      previous = next;
      sixteenth = next;
    }
    EXPECT_EQ(sixteenth, first - 15 * GetTempTextBufferLength());  // buffer 0
    char16_t* seventeenth = GetTempTextBuffer();
    EXPECT_EQ(seventeenth, first);
    EXPECT_EQ(seventeenth[0], u'A');  // not cleared when handed out again
  }).join();
}

TEST(TempTextBuffer, ThreadsHaveRingsOfTheirOwn) {
  char16_t* mine = GetTempTextBuffer();
  char16_t* theirs = nullptr;
  std::thread([&] { theirs = GetTempTextBuffer(); }).join();
  EXPECT_NE(mine, theirs);
  // The other thread's call did not move this thread's index: the next buffer is the
  // one just below, or the top one when the last was the lowest.
  const std::size_t length = GetTempTextBufferLength();
  char16_t* next = GetTempTextBuffer();
  EXPECT_TRUE(next == mine - length || next == mine + 15 * length);
}

TEST(TempTextBuffer, NarrowTextIsConvertedAndCutTo259Units) {
  EXPECT_EQ(std::u16string(AnsiToTempWide("")), u"");
  const std::string ascii(300, 'x');
  const std::u16string cut(AnsiToTempWide(ascii.c_str()));
  EXPECT_EQ(cut, std::u16string(259, u'x'));

  // The cut counts converted units, not input bytes: 200 two-byte characters fit whole.
  std::string accents;
  for (int i = 0; i < 200; ++i) accents += "\u00e9";
  EXPECT_EQ(std::u16string(ToWideString(accents.c_str())), std::u16string(200, u'\u00e9'));
}

TEST(TempTextBuffer, SixteenResultsHeldAtOnceAndTheSeventeenthOverwritesTheOldest) {
  const char16_t* held[16];
  for (int i = 0; i < 16; ++i) held[i] = AnsiToTempWide(std::to_string(i).c_str());
  for (int i = 0; i < 16; ++i) {
    const std::string n = std::to_string(i);
    EXPECT_EQ(std::u16string(held[i]), std::u16string(n.begin(), n.end()));
  }
  EXPECT_EQ(std::u16string(held[3]), u"3");
  EXPECT_EQ(std::u16string(held[15]), u"15");
  AnsiToTempWide("new");
  EXPECT_EQ(std::u16string(held[0]), u"new");
  EXPECT_EQ(std::u16string(held[1]), u"1");
}

}  // namespace
