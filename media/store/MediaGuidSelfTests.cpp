/*
 * Registers two self-tests and holds the checks they are built from. MediaGuidToStringTest sends a
 * rising series of identities through their text forms and back, then tries machine numbers; it
 * logs a failure and carries on, so one run shows them all. FileGuidCookieTest instead ends at the
 * first cookie that does not read back.
 */
#include "media/store/MediaGuidSelfTests.h"

#include "base/Log.h"
#include "base/TestRegistry.h"
#include "media/store/MediaGuid.h"
#include "platform/WinText.h"

namespace {

TestRegistration guidTest(MediaGuidToStringTest, "mediaguid to string", "-guid", 3);
TestRegistration cookieTest(FileGuidCookieTest, "cookie to FileGuid", "-cookie", 3);

constexpr uint64_t kProgressEvery = 900001;

// The name of an identity without an insert: "TX_" and its name text.
void NameOf(const MediaGuid& g, char16_t* name) {
  const char16_t* text = g.ToNameText();
  name[0] = u'T';
  name[1] = u'X';
  name[2] = u'_';
  plat::WideCopy(name + 3, 40, text);
}

}  // namespace

namespace mediaguidselftest {

bool CheckRoundTrips(uint64_t value) {
  const MediaGuid g(0, value);
  bool ok = true;
  char16_t name[48];
  NameOf(g, name);
  // For value 0 the name is a bare "TX_", and the null identity is expected back.
  if (MediaGuid::FromFileName(name) != g) {
    LogMessageW(u"A problem happened @ %s", g.ToString());
    ok = false;
  }
  if (MediaGuid::FromString(g.ToString()) != g) {
    LogMessageW(u"HEX: A problem happened @ %s", g.ToString());
    ok = false;
  }
  const MediaGuid back = MediaGuid::FromOld64(g.ToOld64());
  if (back != g) {
    const MediaGuid old(0, g.ToOld64());
    LogMessageW(u"translation didnt work %s -> %s -> %s", g.ToString(), old.ToString(), back.ToString());
    ok = false;
  }
  return ok;
}

uint64_t NextSeriesValue(uint64_t value) {
  // 65535 is followed by 65536, and that by 65536 + 1 + 1 = 65538. Near the top the unsigned sum
  // wraps to a smaller number, which is turned into the end mark 0.
  const uint64_t next = value + 1 + (value >> 16);
  return next > value ? next : 0;
}

bool CheckCookieRange(uint32_t first, uint32_t last, uint32_t step) {
  // A step of 0 would never advance the loop.
  if (step == 0) step = 1;
  // The 64-bit counter can pass a `last` of 0xFFFFFFFF; a 32-bit one would wrap and never end.
  for (uint64_t c = first; c <= last; c += step) {
    const uint32_t cookie = static_cast<uint32_t>(c);
    MediaGuid g;
    FoldCookieIntoGuid(g, cookie);
    // Cookie 0 needs this check of its own: GetCookie also gives 0 for an unmarked identity, so
    // the comparison below could not tell.
    if (g.GetBits(MediaGuid::kFirstHalf, 32, 1) == 0) {
      LogMessage("FileGuidCookieTest fail%d", static_cast<int>(cookie));
      return false;
    }
    const uint32_t back = g.GetCookie();
    if (back != cookie) {
      LogMessage("FileGuidCookieTest fail %d %d", static_cast<int>(cookie), static_cast<int>(back));
      return false;
    }
  }
  return true;
}

}  // namespace mediaguidselftest

bool MediaGuidToStringTest() {
  bool ok = true;
  uint64_t good = 0;
  uint64_t value = 0;
  // The series both starts at 0 and reports its end as 0, so the test has to come after the body.
  do {
    if (mediaguidselftest::CheckRoundTrips(value)) {
      if (++good % kProgressEvery == 0) {
        LogMessageW(u"@ %I64x = %s ok", value, MediaGuid(0, value).ToNameText());
      }
    } else {
      ok = false;
    }
    value = mediaguidselftest::NextSeriesValue(value);
  } while (value != 0);

  // Every machine number reads back and leaves the rest of the identity alone.
  const MediaGuid base(0x0123456789ABCDEFull, 0x0000FEDCBA987654ull);
  for (uint32_t number = 0; number < 65535; ++number) {
    MediaGuid g = base;
    g.SetMachineNumber(number);
    if (g.GetMachineNumber() != number) {
      LogMessage("Trouble ");
      ok = false;
    }
    // The base has 0 in its machine bits, so writing 0 must restore it exactly; a difference means
    // that other bits were touched.
    g.SetMachineNumber(0);
    if (g != base) {
      LogMessage("Trouble 2");
      ok = false;
    }
  }
  return ok;
}

bool FileGuidCookieTest() {
  for (int pass = 0; pass < 2; ++pass) {
    if (!mediaguidselftest::CheckCookieRange(0, 0xFFFFFFFEu, 1)) return false;
  }
  return true;
}
