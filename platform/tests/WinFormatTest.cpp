#include "platform/WinFormat.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/WinText.h"

namespace {

using plat::FormatString;
using plat::FormatWString;

TEST(WinFormat, NarrowConversionsFollowTheWindowsDialect) {
  struct Case {
    std::string got;
    std::string want;
  };
  const int64_t big = 1234567890123LL;
  const Case cases[] = {
      {FormatString("%d|%5d|%-5d|%05d", 42, 42, 42, 42), "42|   42|42   |00042"},
      {FormatString("%s and %hs", "narrow", "also narrow"), "narrow and also narrow"},
      {FormatString("%S|%ls|%ws", u"wide", u"w\u00e9de", u"x"), "wide|w\u00e9de|x"},
      {FormatString("%I64d", big), "1234567890123"},
      {FormatString("%I64u", static_cast<uint64_t>(-1)), "18446744073709551615"},
      {FormatString("%I64x|%I64X", int64_t{0xABCDEF0123}, int64_t{0xABCDEF0123}), "abcdef0123|ABCDEF0123"},
      {FormatString("%I32d|%Iu", -7, std::size_t{9}), "-7|9"},
      {FormatString("%lld|%llu|%ld", -5LL, 5ULL, -3L), "-5|5|-3"},
      {FormatString("%hd|%hu|%hhd", 70000, 70000, 300), "4464|4464|44"},
      {FormatString("%.3f|%8.2f|%-8.1f|%e", 3.14159, 2.5, 1.25, 1000.0), "3.142|    2.50|1.2     |1.000000e+03"},
      {FormatString("%g|%G", 0.0001, 1e20), "0.0001|1E+20"},
      {FormatString("%x|%X|%#x|%o", 255, 255, 255, 8), "ff|FF|0xff|10"},
      {FormatString("%+d|% d", 5, 5), "+5| 5"},
      {FormatString("%.3s|%10s|%-6s|", "abcdef", "right", "left"), "abc|     right|left  |"},
      {FormatString("%*d|%-*d|%.*s", 4, 7, 3, 7, 2, "xyz"), "   7|7  |xy"},
      {FormatString("%c%c", 'o', 'k'), "ok"},
      {FormatString("%C", static_cast<int>(u'\u00e9')), "\u00e9"},
      {FormatString("%s|%S", static_cast<const char*>(nullptr), static_cast<const char16_t*>(nullptr)),
       "(null)|(null)"},
      {FormatString("100%%"), "100%"},
      {FormatString("%p", reinterpret_cast<void*>(0x1234)), "0000000000001234"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(WinFormat, WideFormatTakesWideStringsUnderPercentS) {
  struct Case {
    std::u16string got;
    std::u16string want;
  };
  const Case cases[] = {
      {FormatWString(u"%s", u"wide"), u"wide"},
      {FormatWString(u"%hs|%S", "narrow", "also"), u"narrow|also"},
      {FormatWString(u"%ls|%ws", u"a", u"b"), u"a|b"},
      {FormatWString(u"%d items, %I64d bytes", 3, int64_t{5000000000}), u"3 items, 5000000000 bytes"},
      {FormatWString(u"%I64x", int64_t{0xFEDCBA9876}), u"fedcba9876"},
      {FormatWString(u"%-6s|%6s|%.2s", u"ab", u"cd", u"efgh"), u"ab    |    cd|ef"},
      {FormatWString(u"%c%hc", static_cast<int>(u'\u00e9'), 'x'), u"\u00e9x"},
      {FormatWString(u"%5.1f", 2.25), u"  2.2"},
      {FormatWString(u"%hs", "caf\xe9"), u"caf\u00e9"},  // not UTF-8: read as Windows-1252
      {FormatWString(u"%hs", "caf\xc3\xa9"), u"caf\u00e9"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(WinFormat, BoundedFormsCutOnCharacterBoundariesAndReportFullLength) {
  char small[6];
  EXPECT_EQ(plat::Format(small, sizeof small, "%s", "abcdefgh"), 8);
  EXPECT_STREQ(small, "abcde");

  // "é" is two bytes: a cut through it drops the whole character.
  char cut[5];
  plat::Format(cut, sizeof cut, "abc%s", "\u00e9z");
  EXPECT_STREQ(cut, "abc");

  char16_t wide[4];
  EXPECT_EQ(plat::FormatW(wide, 4, u"%s", u"\U0001F600\U0001F600"), 4);
  EXPECT_EQ(std::u16string(wide), std::u16string(u"\U0001F600"));

  char guard[8] = {'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x'};
  plat::Format(guard, 3, "%d", 123456);
  EXPECT_STREQ(guard, "12");
  EXPECT_EQ(guard[3], 'x');  // nothing written past the capacity

  EXPECT_EQ(plat::Format(nullptr, 0, "%d", 1234), 4);
}

TEST(WinFormat, PercentNWritesNothingAndUnknownDirectivesStandAsWritten) {
  int target = 77;
  EXPECT_EQ(FormatString("a%nb", &target), "ab");
  EXPECT_EQ(target, 77);
  EXPECT_EQ(FormatString("%y|%"), "%y|%");
}

}  // namespace
