#include "actions/ActionParameters.h"

#include <cstdio>

#include "base/TempTextBuffer.h"

namespace actionparam {

const char* KindLabel(Kind kind) {
  switch (kind) {
    case Kind::Int: return "int";
    case Kind::Bool: return "bool";
    case Kind::Long: return "long";
    case Kind::Int64: return "int64";
    case Kind::Time: return "time";
    case Kind::Hwnd: return "hwnd";
    case Kind::Text: return "text";
    case Kind::TrackMask: return "trackmask";
    case Kind::TrackSet: return "trackset";
  }
  return "?";
}

namespace {

const char16_t* CopyAscii(const char* digits) {
  char16_t* out = GetTempTextBuffer();
  std::size_t i = 0;
  for (; digits[i] != 0 && i + 1 < GetTempTextBufferLength(); ++i) out[i] = static_cast<char16_t>(digits[i]);
  out[i] = 0;
  return out;
}

bool IsStreamSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r'; }

}  // namespace

const char16_t* DecimalText(int64_t value) {
  char digits[32];
  std::snprintf(digits, sizeof digits, "%lld", static_cast<long long>(value));
  return CopyAscii(digits);
}

const char16_t* UnsignedDecimalText(uint64_t value) {
  char digits[32];
  std::snprintf(digits, sizeof digits, "%llu", static_cast<unsigned long long>(value));
  return CopyAscii(digits);
}

bool ReadDecimal(const char16_t* text, int64_t min, int64_t max, int64_t* value) {
  if (text == nullptr) return false;
  const char16_t* p = text;
  while (IsStreamSpace(*p)) ++p;
  bool negative = false;
  if (*p == u'+' || *p == u'-') {
    negative = *p == u'-';
    ++p;
  }
  if (*p < u'0' || *p > u'9') return false;
  // Accumulate the magnitude as unsigned; anything beyond 2^63 cannot fit any type.
  uint64_t magnitude = 0;
  const uint64_t limit = uint64_t(1) << 63;
  for (; *p >= u'0' && *p <= u'9'; ++p) {
    const uint64_t digit = static_cast<uint64_t>(*p - u'0');
    if (magnitude > (limit - digit) / 10) return false;
    magnitude = magnitude * 10 + digit;
  }
  int64_t result;
  if (negative) {
    result = magnitude == limit ? INT64_MIN : -static_cast<int64_t>(magnitude);
  } else {
    if (magnitude == limit) return false;
    result = static_cast<int64_t>(magnitude);
  }
  if (result < min || result > max) return false;
  *value = result;
  return true;
}

}  // namespace actionparam
