// Built-in self-tests of media identities, run by name from the program's command
// line by the self-test runner:
//
//   "-guid"    "mediaguid to string"  MediaGuidToStringTest
//   "-cookie"  "cookie to FileGuid"   FileGuidCookieTest
//
// Each logs every check that fails and returns true when all held. The cookie test
// walks every 32-bit cookie twice (about 8.6 billion checks, tens of seconds); the
// test suites run a sample of it through CheckCookieRange.
#pragma once

#include <cstdint>

bool MediaGuidToStringTest();
bool FileGuidCookieTest();

namespace mediaguidselftest {
/// The checks of MediaGuidToStringTest for one identity whose first half is 0: the
/// name text read back through FromFileName, the hexadecimal text through FromString
/// and the old 64-bit form back. Logs each failure.
bool CheckRoundTrips(uint64_t value);
/// The next value of the rising series that MediaGuidToStringTest walks: every value
/// below 2^16, then steps of about 1/65536 of the value up to the top of the 64-bit
/// range; 0 after the last.
uint64_t NextSeriesValue(uint64_t value);
/// The cookie checks for first, first + step, ... up to last (inclusive); stops and
/// returns false at the first failure.
bool CheckCookieRange(uint32_t first, uint32_t last, uint32_t step);
}  // namespace mediaguidselftest
