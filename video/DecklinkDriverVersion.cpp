#include "video/DecklinkDriverVersion.h"


const char* GetDecklinkDriverVersionName(int32_t versionClass) {
  static const char* const kNames[] = {
      "Decklink Not detected", "Decklink Unknown Version", "Decklink pre 4.4b10", "Decklink 4.4b10",
      "Decklink 4.9b1",        "Decklink 5.0",             "Decklink 5.2",        "Multibridge 5.4.1",
      "Decklink 5.4.2",        "Decklink 5.6",             "Decklink 5.8",        "Decklink 6.2",
      "Decklink 6.3",          "Decklink 6.4",             "Decklink 6.5",        "Decklink 6.6",
      "Decklink 6.7",          "Decklink 6.8",             "Decklink 6.9"};
  if (versionClass < 0 || versionClass > kDecklinkNewestDriverClass) return "ERROR";
  return kNames[versionClass];
}

int32_t DecklinkDriverClassFromFileVersion(uint32_t versionMS) {
  const uint32_t major = versionMS >> 16;
  const uint32_t minor = versionMS & 0xFFFF;
  if (major != 6) return 1;
  if (minor == 1) return 11;
  if (minor >= 3 && minor <= 9) return int32_t(minor) + 9;
  return 1;
}

int32_t DecklinkDriverClassFromDate(int32_t year, int32_t month, int32_t day) {
  const int32_t d = year * 10000 + month * 100 + day;
  if (d < 20040920) return 2;
  if (d < 20050524) return 3;
  if (d < 20050710) return 4;
  if (d < 20050901) return 5;
  if (d < 20051221) return 6;
  if (d < 20060101) return 9;
  if (d < 20060122) return 7;
  if (d < 20060501) return 8;
  if (d < 20061101) return 9;
  if (d < 20070101) return 10;
  return month >= 11 ? 10 : 9;
}
