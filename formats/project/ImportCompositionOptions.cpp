/*
 * Reads "key=value" text into merge settings and converts a signed time offset to and from the
 * magnitude and sign of a dialog field. Set stores a member only after its whole value has been
 * read and checked, so refused text leaves the options as they were. The static helpers keep no
 * state.
 */
#include "formats/project/ImportCompositionOptions.h"

#include <cstdio>
#include <cstdlib>
#include <limits>

bool ImportCompositionOptions::Set(const std::string& keyValue) {
  const size_t eq = keyValue.find('=');
  if (eq == std::string::npos) return false;
  const std::string key = keyValue.substr(0, eq);
  const std::string value = keyValue.substr(eq + 1);
  if (value.empty()) return false;
  char* end = nullptr;
  if (key == "stereoexpand") {
    const long v = std::strtol(value.c_str(), &end, 10);
    if (*end != 0) return false;
    stereoExpand = v != 0;
    return true;
  }
  if (key == "trackoffset") {
    const long v = std::strtol(value.c_str(), &end, 10);
    if (*end != 0 || v < 0 || v > 100000) return false;
    trackOffset = static_cast<int32_t>(v);
    return true;
  }
  if (key == "timeoffset") {
    int h = 0, m = 0, s = 0, f = 0;
    char tail = 0;
    // The %c after the fourth number catches trailing text: "01:00:00:00" converts four items,
    // while "01:00:00:00x" converts five and goes on to the sample count, where strtoll stops at
    // the first colon and the text is refused.
    if (std::sscanf(value.c_str(), "%d:%d:%d:%d%c", &h, &m, &s, &f, &tail) == 4) {
      if (h < 0 || h > 23 || m < 0 || m > 59 || s < 0 || s > 59 || f < 0 || f > 119) return false;
      SAMPLE64 t;
      t.SetHMSF(h, m, s, f, 0, 0);
      if (t.IsUndefined()) return false;
      timeOffset = t;
      return true;
    }
    const long long v = std::strtoll(value.c_str(), &end, 10);
    if (*end != 0 || v < 0) return false;
    timeOffset = SAMPLE64(static_cast<int64_t>(v));
    return true;
  }
  return false;
}

std::vector<int32_t> ImportCompositionOptions::TrackOffsetChoices(int32_t trackCount) {
  std::vector<int32_t> choices;
  for (int32_t offset = 0; offset < trackCount; offset += 16) choices.push_back(offset);
  return choices;
}

int32_t ImportCompositionOptions::ParseTrackOffset(std::u16string_view text) {
  while (!text.empty() && (text.front() == u' ' || text.front() == u'\t')) text.remove_prefix(1);
  bool negative = false;
  if (!text.empty() && (text.front() == u'-' || text.front() == u'+')) {
    negative = text.front() == u'-';
    text.remove_prefix(1);
  }
  int64_t value = 0;
  bool any = false;
  for (const char16_t c : text) {
    if (c < u'0' || c > u'9') break;
    any = true;
    value = value * 10 + (c - u'0');
    // Tested after each digit, so the 64-bit value cannot overflow however long the text is.
    // 2147483648 gives 0, with or without a minus sign.
    if (value > std::numeric_limits<int32_t>::max()) return 0;
  }
  if (!any) return 0;
  return int32_t(negative ? -value : value);
}

SAMPLE64 ImportCompositionOptions::OffsetMagnitude(const SAMPLE64& offset, bool& negative) {
  // An undefined time counts as a zero offset that is not negative.
  negative = offset.IsDefined() && offset < SAMPLE64(int64_t(0));
  if (!offset.IsDefined()) return SAMPLE64(int64_t(0));
  return negative ? -offset : offset;
}

SAMPLE64 ImportCompositionOptions::OffsetFromField(const SAMPLE64& magnitude, bool negative) {
  return negative ? -magnitude : magnitude;
}
