#include "platform/WinText.h"

#include <cstdint>
#include <cstring>

namespace plat {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Windows-1252 0x80..0x9F; 0 marks the five unassigned bytes (mapped to C1 controls).
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Decodes one UTF-8 sequence at s[i]; returns the length consumed (0 when ill-formed).
std::size_t DecodeUtf8(std::string_view s, std::size_t i, char32_t& cp) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  std::size_t len;
  char32_t min;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2;
    cp = b0 & 0x1F;
    min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3;
    cp = b0 & 0x0F;
    min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4;
    cp = b0 & 0x07;
    min = 0x10000;
  } else {
    return 0;
  }
  if (i + len > s.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

void AppendUtf16(std::u16string& out, char32_t cp) {
  if (cp >= 0x10000) {
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  } else {
    out.push_back(static_cast<char16_t>(cp));
  }
}

// Decodes one UTF-16 code point at s[i]; returns units consumed (always >= 1).
std::size_t DecodeUtf16(std::u16string_view s, std::size_t i, char32_t& cp) {
  const char16_t u = s[i];
  if (u >= 0xD800 && u <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
    cp = 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (s[i + 1] - 0xDC00);
    return 2;
  }
  cp = (u >= 0xD800 && u <= 0xDFFF) ? kReplacement : u;
  return 1;
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

bool Overlaps(const void* a, std::size_t aBytes, const void* b, std::size_t bBytes) {
  auto pa = reinterpret_cast<std::uintptr_t>(a);
  auto pb = reinterpret_cast<std::uintptr_t>(b);
  return pa < pb + bBytes && pb < pa + aBytes;
}

}  // namespace

bool IsValidUtf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    char32_t cp;
    const std::size_t n = DecodeUtf8(bytes, i, cp);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::u16string Utf8ToUtf16(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    char32_t cp;
    std::size_t n = DecodeUtf8(utf8, i, cp);
    if (n == 0) {
      cp = kReplacement;
      n = 1;
    }
    AppendUtf16(out, cp);
    i += n;
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
  std::string out;
  out.reserve(utf16.size());
  for (std::size_t i = 0; i < utf16.size();) {
    char32_t cp;
    i += DecodeUtf16(utf16, i, cp);
    AppendUtf8(out, cp);
  }
  return out;
}

std::u16string Cp1252ToUtf16(std::string_view bytes) {
  std::u16string out;
  out.reserve(bytes.size());
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x80 && b < 0xA0 && kCp1252High[b - 0x80] != 0) {
      out.push_back(kCp1252High[b - 0x80]);
    } else {
      out.push_back(b);
    }
  }
  return out;
}

std::string Utf16ToCp1252(std::u16string_view utf16, char replacement) {
  std::string out;
  out.reserve(utf16.size());
  for (std::size_t i = 0; i < utf16.size();) {
    char32_t cp;
    i += DecodeUtf16(utf16, i, cp);
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
      out.push_back(static_cast<char>(cp));
      continue;
    }
    char mapped = replacement;
    for (int k = 0; k < 32; ++k) {
      if (kCp1252High[k] != 0 && kCp1252High[k] == cp) {
        mapped = static_cast<char>(0x80 + k);
        break;
      }
      if (kCp1252High[k] == 0 && cp == static_cast<char32_t>(0x80 + k)) {
        mapped = static_cast<char>(0x80 + k);
        break;
      }
    }
    out.push_back(mapped);
  }
  return out;
}

std::u16string NarrowToUtf16(std::string_view narrow) {
  return IsValidUtf8(narrow) ? Utf8ToUtf16(narrow) : Cp1252ToUtf16(narrow);
}

std::size_t NarrowToWide(const char* src, char16_t* dst, std::size_t capacity) {
  if (dst == nullptr || capacity == 0) return 0;
  const std::string_view in = src ? std::string_view(src) : std::string_view();
  if (!in.empty() && Overlaps(in.data(), in.size() + 1, dst, capacity * sizeof(char16_t))) {
    dst[0] = 0;  // converting a text onto itself would read what it has just written
    return 0;
  }
  const std::u16string wide = NarrowToUtf16(in);
  std::size_t n = wide.size() < capacity - 1 ? wide.size() : capacity - 1;
  if (n > 0 && n < wide.size() && wide[n - 1] >= 0xD800 && wide[n - 1] <= 0xDBFF) --n;
  std::memcpy(dst, wide.data(), n * sizeof(char16_t));
  dst[n] = 0;
  return n;
}

std::size_t WideToNarrow(const char16_t* src, char* dst, std::size_t capacity) {
  if (dst == nullptr || capacity == 0) return 0;
  const std::u16string_view in = WideView(src);
  if (!in.empty() && Overlaps(in.data(), (in.size() + 1) * sizeof(char16_t), dst, capacity)) {
    dst[0] = 0;
    return 0;
  }
  const std::string narrow = Utf16ToUtf8(in);
  const std::size_t n = Utf8BoundaryAtOrBefore(narrow, capacity - 1);
  std::memcpy(dst, narrow.data(), n);
  dst[n] = 0;
  return n;
}

std::size_t WideLength(const char16_t* text) {
  if (text == nullptr) return 0;
  std::size_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

std::size_t WideCopy(char16_t* dst, std::size_t capacity, const char16_t* src) {
  if (dst == nullptr || capacity == 0) return 0;
  std::size_t n = 0;
  if (src != nullptr) {
    while (n + 1 < capacity && src[n] != 0) {
      dst[n] = src[n];
      ++n;
    }
  }
  dst[n] = 0;
  return n;
}

int WideCompare(const char16_t* a, const char16_t* b) {
  const std::u16string_view va = WideView(a), vb = WideView(b);
  const int c = va.compare(vb);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

namespace {
char16_t FoldCase(char16_t c) {
  if (c >= u'a' && c <= u'z') return static_cast<char16_t>(c - 32);
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<char16_t>(c - 32);
  return c;
}
}  // namespace

int WideCompareNoCase(std::u16string_view a, std::u16string_view b) {
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    const char16_t ca = FoldCase(a[i]), cb = FoldCase(b[i]);
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

std::size_t Utf8BoundaryAtOrBefore(std::string_view utf8, std::size_t maxBytes) {
  if (maxBytes >= utf8.size()) return utf8.size();
  std::size_t n = maxBytes;
  // Step back over continuation bytes so that the cut does not split a sequence.
  while (n > 0 && (static_cast<unsigned char>(utf8[n]) & 0xC0) == 0x80) --n;
  return n;
}

}  // namespace plat
