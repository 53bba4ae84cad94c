#include "jobs/ImportCompositionOptions.h"

#include <limits>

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
    if (value > std::numeric_limits<int32_t>::max()) return 0;
  }
  if (!any) return 0;
  return int32_t(negative ? -value : value);
}

SAMPLE64 ImportCompositionOptions::OffsetMagnitude(const SAMPLE64& offset, bool& negative) {
  negative = offset.IsDefined() && offset < SAMPLE64(int64_t(0));
  if (!offset.IsDefined()) return SAMPLE64(int64_t(0));
  return negative ? -offset : offset;
}

SAMPLE64 ImportCompositionOptions::OffsetFromField(const SAMPLE64& magnitude, bool negative) {
  return negative ? -magnitude : magnitude;
}

ImportCompositionOptions& ProcessImportCompositionOptions() {
  static ImportCompositionOptions options;
  return options;
}
