#include "platform/WinText.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(WinText, Utf8AndUtf16RoundTripIncludingSurrogatePairs) {
  const std::string utf8 = "A\u00e9\u20ac\U0001F3B5z";
  const std::u16string utf16 = plat::Utf8ToUtf16(utf8);
  EXPECT_EQ(utf16, std::u16string(u"A\u00e9\u20ac\U0001F3B5z"));
  EXPECT_EQ(plat::Utf16ToUtf8(utf16), utf8);
}

TEST(WinText, IllFormedUtf8IsReadAsWindows1252) {
  EXPECT_FALSE(plat::IsValidUtf8("caf\xe9"));
  EXPECT_TRUE(plat::IsValidUtf8("caf\xc3\xa9"));
  EXPECT_FALSE(plat::IsValidUtf8("\xc0\xaf"));          // overlong
  EXPECT_FALSE(plat::IsValidUtf8("\xed\xa0\x80"));      // encoded surrogate
  EXPECT_EQ(plat::NarrowToUtf16("caf\xe9 \x80"), std::u16string(u"caf\u00e9 \u20ac"));
  EXPECT_EQ(plat::Utf16ToCp1252(u"caf\u00e9 \u20ac \u4e00"), std::string("caf\xe9 \x80 ?"));
}

TEST(WinText, UnpairedSurrogatesBecomeReplacementCharacters) {
  const char16_t lone[] = {u'a', 0xD800, u'b', 0};
  EXPECT_EQ(plat::Utf16ToUtf8(lone), std::string("a\xef\xbf\xbd" "b"));
}

TEST(WinText, BoundedConversionsNeverOverrunTheDestination) {
  char16_t wide[8];
  for (auto& c : wide) c = u'#';
  EXPECT_EQ(plat::NarrowToWide("abcdefghij", wide, 5), 4u);
  EXPECT_EQ(std::u16string(wide), u"abcd");
  EXPECT_EQ(wide[5], u'#');

  char narrow[8];
  std::memset(narrow, '#', sizeof narrow);
  // A capacity of 4 leaves room for 3 bytes of text; "é" takes two, so the cut falls
  // before it rather than through it.
  EXPECT_EQ(plat::WideToNarrow(u"ab\u00e9\u00e9", narrow, 4), 2u);
  EXPECT_STREQ(narrow, "ab");
  EXPECT_EQ(narrow[4], '#');

  EXPECT_EQ(plat::NarrowToWide(nullptr, wide, 8), 0u);
  EXPECT_EQ(wide[0], 0);
}

TEST(WinText, ConversionOntoItselfIsRefused) {
  union {
    char narrow[32];
    char16_t wide[16];
  } shared;
  std::strcpy(shared.narrow, "overlap");
  EXPECT_EQ(plat::NarrowToWide(shared.narrow, shared.wide, 16), 0u);
  EXPECT_EQ(shared.wide[0], 0);
}

TEST(WinText, CaseInsensitiveComparisonFoldsLatinLetters) {
  EXPECT_EQ(plat::WideCompareNoCase(u"Debugs.LOG", u"debugs.log"), 0);
  EXPECT_EQ(plat::WideCompareNoCase(u"\u00c9t\u00e9", u"\u00e9T\u00c9"), 0);
  EXPECT_LT(plat::WideCompareNoCase(u"abc", u"abd"), 0);
  EXPECT_GT(plat::WideCompareNoCase(u"abcd", u"ABC"), 0);
}

}  // namespace
