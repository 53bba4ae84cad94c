#include "timeline/edit/NativeProjectInfo.h"

#include <algorithm>
#include <cstring>

#include "platform/WinText.h"

namespace {

void PutInt(std::vector<uint8_t>& bytes, std::size_t at, int32_t value) {
  const uint32_t v = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

int32_t GetInt(const uint8_t* bytes, std::size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= uint32_t(bytes[at + i]) << (8 * i);
  return static_cast<int32_t>(v);
}

void PutWide(std::vector<uint8_t>& bytes, std::size_t at, const std::u16string& text, int units) {
  const std::size_t n = std::min<std::size_t>(text.size(), std::size_t(units - 1));
  for (std::size_t i = 0; i < n; ++i) {
    bytes[at + 2 * i] = static_cast<uint8_t>(text[i] & 0xFF);
    bytes[at + 2 * i + 1] = static_cast<uint8_t>(text[i] >> 8);
  }
}

std::u16string GetWide(const uint8_t* bytes, std::size_t at, int units) {
  std::u16string text;
  for (int i = 0; i < units; ++i) {
    const char16_t c = static_cast<char16_t>(bytes[at + 2 * i] | (bytes[at + 2 * i + 1] << 8));
    if (c == 0) break;
    text += c;
  }
  return text;
}

void PutNarrow(std::vector<uint8_t>& bytes, std::size_t at, const std::u16string& text, int length) {
  const std::string narrow = plat::Utf16ToCp1252(std::u16string_view(text));
  const std::size_t n = std::min<std::size_t>(narrow.size(), std::size_t(length - 1));
  std::memcpy(bytes.data() + at, narrow.data(), n);
}

std::u16string GetNarrow(const uint8_t* bytes, std::size_t at, int length) {
  std::string narrow;
  for (int i = 0; i < length && bytes[at + i] != 0; ++i) narrow += static_cast<char>(bytes[at + i]);
  return plat::Cp1252ToUtf16(narrow);
}

}  // namespace

std::vector<uint8_t> NativeProjectInfo::MakeHeaderChunk(const VProjectInfo& info, int32_t clipCount,
                                                        int32_t version) {
  if (version < kFirstChunkVersion) return {};
  const bool wide = version > kLastNarrowVersion;
  std::vector<uint8_t> bytes(wide ? kWideChunkBytes : kNarrowChunkBytes, 0);
  const NativeProjectInfo* native = dynamic_cast<const NativeProjectInfo*>(&info);
  PutInt(bytes, 0, clipCount);
  PutInt(bytes, 4, native != nullptr ? native->secondValue : 0);
  PutInt(bytes, 8, info.frameRateNumerator);
  PutInt(bytes, 12, info.frameRateDenominator);
  PutInt(bytes, 16, info.dropFrame ? 1 : 0);
  PutInt(bytes, 20, info.sampleRateNumerator);
  PutInt(bytes, 24, info.sampleRateDenominator);
  const std::u16string second = native != nullptr ? native->secondText : std::u16string();
  if (wide) {
    PutWide(bytes, 28, info.name, kNameLength);
    PutWide(bytes, 28 + 2 * kNameLength, second, kSecondTextLength);
  } else {
    PutNarrow(bytes, 28, info.name, kNameLength);
    PutNarrow(bytes, 28 + kNameLength, second, kSecondTextLength);
  }
  return bytes;
}

bool NativeProjectInfo::ReadHeaderChunk(const uint8_t* bytes, int32_t length, int32_t version) {
  if (version < kFirstChunkVersion || bytes == nullptr) return false;
  const bool wide = version > kLastNarrowVersion;
  if (length < (wide ? kWideChunkBytes : kNarrowChunkBytes)) return false;
  clipCount = GetInt(bytes, 0);
  secondValue = GetInt(bytes, 4);
  frameRateNumerator = GetInt(bytes, 8);
  frameRateDenominator = GetInt(bytes, 12);
  dropFrame = GetInt(bytes, 16) != 0;
  sampleRateNumerator = GetInt(bytes, 20);
  sampleRateDenominator = GetInt(bytes, 24);
  if (wide) {
    name = GetWide(bytes, 28, kNameLength);
    secondText = GetWide(bytes, 28 + 2 * kNameLength, kSecondTextLength);
  } else {
    name = GetNarrow(bytes, 28, kNameLength);
    secondText = GetNarrow(bytes, 28 + kNameLength, kSecondTextLength);
  }
  return true;
}
