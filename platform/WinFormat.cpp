#include "platform/WinFormat.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <type_traits>

#include "platform/WinText.h"

namespace plat {
namespace {

// Collects output of one character type. Keeps everything; the bounded forms cut
// the finished text afterwards, on a character boundary.
template <typename Ch>
struct Out {
  std::basic_string<Ch> text;

  void Put(Ch c) { text.push_back(c); }
  void Pad(std::size_t n, Ch c) { text.append(n, c); }
};

// Appends an ASCII/UTF-8 narrow run to an output of either type.
void AppendNarrow(Out<char>& out, std::string_view s) { out.text.append(s); }
void AppendNarrow(Out<char16_t>& out, std::string_view s) { out.text.append(NarrowToUtf16(s)); }
void AppendWide(Out<char>& out, std::u16string_view s) { out.text.append(Utf16ToUtf8(s)); }
void AppendWide(Out<char16_t>& out, std::u16string_view s) { out.text.append(s); }

struct Spec {
  bool left = false, plus = false, space = false, alt = false, zero = false;
  int width = -1;
  int precision = -1;
  enum class Len { None, hh, h, l, ll, L, size, i32, i64 } len = Len::None;
  char conv = 0;
};

// Number of characters a text shows: code points for UTF-8, units for UTF-16.
std::size_t ShownLength(std::string_view s) {
  std::size_t n = 0;
  for (char c : s)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}
std::size_t ShownLength(std::u16string_view s) { return s.size(); }

// Cuts a converted text to `precision` characters without splitting one.
std::string_view CutShown(std::string_view s, int precision) {
  if (precision < 0) return s;
  std::size_t shown = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      if (shown == static_cast<std::size_t>(precision)) return s.substr(0, i);
      ++shown;
    }
  }
  return s;
}
std::u16string_view CutShown(std::u16string_view s, int precision) {
  if (precision < 0 || static_cast<std::size_t>(precision) >= s.size()) return s;
  std::size_t n = static_cast<std::size_t>(precision);
  if (n > 0 && s[n - 1] >= 0xD800 && s[n - 1] <= 0xDBFF) --n;
  return s.substr(0, n);
}

template <typename Ch, typename Str>
void EmitPadded(Out<Ch>& out, const Spec& spec, const Str& body) {
  const std::size_t shown = ShownLength(std::basic_string_view<typename Str::value_type>(body));
  const std::size_t pad =
      spec.width > 0 && static_cast<std::size_t>(spec.width) > shown ? spec.width - shown : 0;
  const Ch padChar = (spec.zero && !spec.left) ? Ch('0') : Ch(' ');
  if (!spec.left) out.Pad(pad, padChar);
  if constexpr (std::is_same_v<typename Str::value_type, char>)
    AppendNarrow(out, std::string_view(body));
  else
    AppendWide(out, std::u16string_view(body));
  if (spec.left) out.Pad(pad, Ch(' '));
}

// Formats one numeric conversion through the C library with a normalised spec.
template <typename Ch, typename T>
void EmitNumber(Out<Ch>& out, const Spec& spec, const char* lenMod, T value) {
  char fmt[32];
  char* p = fmt;
  *p++ = '%';
  if (spec.left) *p++ = '-';
  if (spec.plus) *p++ = '+';
  if (spec.space) *p++ = ' ';
  if (spec.alt) *p++ = '#';
  if (spec.zero) *p++ = '0';
  int n = 0;
  if (spec.width >= 0) n += std::snprintf(p + n, 12, "%d", spec.width);
  if (spec.precision >= 0) n += std::snprintf(p + n, 13, ".%d", spec.precision);
  p += n;
  for (const char* m = lenMod; *m; ++m) *p++ = *m;
  *p++ = spec.conv;
  *p = 0;
  char local[128];
  const int len = std::snprintf(local, sizeof local, fmt, value);
  if (len < 0) return;
  if (static_cast<std::size_t>(len) < sizeof local) {
    AppendNarrow(out, std::string_view(local, static_cast<std::size_t>(len)));
  } else {
    std::string big(static_cast<std::size_t>(len) + 1, '\0');
    std::snprintf(big.data(), big.size(), fmt, value);
    big.resize(static_cast<std::size_t>(len));
    AppendNarrow(out, big);
  }
}

template <typename Ch>
void FormatInto(Out<Ch>& out, const Ch* f, va_list args) {
  constexpr bool kWide = std::is_same_v<Ch, char16_t>;
  if (f == nullptr) return;
  while (*f) {
    if (*f != Ch('%')) {
      out.Put(*f++);
      continue;
    }
    const Ch* start = f++;
    if (*f == Ch('%')) {
      out.Put(Ch('%'));
      ++f;
      continue;
    }
    Spec spec;
    for (;; ++f) {
      if (*f == Ch('-')) spec.left = true;
      else if (*f == Ch('+')) spec.plus = true;
      else if (*f == Ch(' ')) spec.space = true;
      else if (*f == Ch('#')) spec.alt = true;
      else if (*f == Ch('0')) spec.zero = true;
      else break;
    }
    if (*f == Ch('*')) {
      spec.width = va_arg(args, int);
      if (spec.width < 0) {
        spec.left = true;
        spec.width = -spec.width;
      }
      ++f;
    } else {
      while (*f >= Ch('0') && *f <= Ch('9')) {
        spec.width = (spec.width < 0 ? 0 : spec.width) * 10 + (*f - Ch('0'));
        if (spec.width > 100000) spec.width = 100000;
        ++f;
      }
    }
    if (*f == Ch('.')) {
      ++f;
      spec.precision = 0;
      if (*f == Ch('*')) {
        spec.precision = va_arg(args, int);
        ++f;
      } else {
        while (*f >= Ch('0') && *f <= Ch('9')) {
          spec.precision = spec.precision * 10 + (*f - Ch('0'));
          if (spec.precision > 100000) spec.precision = 100000;
          ++f;
        }
      }
    }
    // Length modifiers, including the Windows I64 / I32 / I / w forms.
    if (*f == Ch('h')) {
      ++f;
      spec.len = Spec::Len::h;
      if (*f == Ch('h')) {
        ++f;
        spec.len = Spec::Len::hh;
      }
    } else if (*f == Ch('l')) {
      ++f;
      spec.len = Spec::Len::l;
      if (*f == Ch('l')) {
        ++f;
        spec.len = Spec::Len::ll;
      }
    } else if (*f == Ch('w')) {
      ++f;
      spec.len = Spec::Len::l;
    } else if (*f == Ch('L') || *f == Ch('q') || *f == Ch('j')) {
      spec.len = *f == Ch('L') ? Spec::Len::L : Spec::Len::ll;
      ++f;
    } else if (*f == Ch('z') || *f == Ch('t')) {
      ++f;
      spec.len = Spec::Len::size;
    } else if (*f == Ch('I')) {
      if (f[1] == Ch('6') && f[2] == Ch('4')) {
        f += 3;
        spec.len = Spec::Len::i64;
      } else if (f[1] == Ch('3') && f[2] == Ch('2')) {
        f += 3;
        spec.len = Spec::Len::i32;
      } else {
        ++f;
        spec.len = Spec::Len::size;
      }
    }
    if (*f == 0) {  // a lone % at the end: print it as it stands
      for (const Ch* c = start; c != f; ++c) out.Put(*c);
      break;
    }
    const Ch conv = *f++;
    spec.conv = static_cast<char>(conv);
    switch (conv) {
      case 'd':
      case 'i': {
        long long v;
        switch (spec.len) {
          case Spec::Len::hh: v = static_cast<signed char>(va_arg(args, int)); break;
          case Spec::Len::h: v = static_cast<short>(va_arg(args, int)); break;
          case Spec::Len::l: v = va_arg(args, long); break;
          case Spec::Len::ll:
          case Spec::Len::i64: v = va_arg(args, long long); break;
          case Spec::Len::size: v = static_cast<long long>(va_arg(args, std::ptrdiff_t)); break;
          default: v = va_arg(args, int); break;
        }
        spec.conv = 'd';
        EmitNumber(out, spec, "ll", v);
        break;
      }
      case 'u':
      case 'o':
      case 'x':
      case 'X': {
        unsigned long long v;
        switch (spec.len) {
          case Spec::Len::hh: v = static_cast<unsigned char>(va_arg(args, unsigned)); break;
          case Spec::Len::h: v = static_cast<unsigned short>(va_arg(args, unsigned)); break;
          case Spec::Len::l: v = va_arg(args, unsigned long); break;
          case Spec::Len::ll:
          case Spec::Len::i64: v = va_arg(args, unsigned long long); break;
          case Spec::Len::size: v = va_arg(args, std::size_t); break;
          default: v = va_arg(args, unsigned); break;
        }
        EmitNumber(out, spec, "ll", v);
        break;
      }
      case 'f':
      case 'F':
      case 'e':
      case 'E':
      case 'g':
      case 'G':
      case 'a':
      case 'A': {
        if (spec.len == Spec::Len::L) {
          EmitNumber(out, spec, "L", va_arg(args, long double));
        } else {
          EmitNumber(out, spec, "", va_arg(args, double));
        }
        break;
      }
      case 'p': {
        const auto v = reinterpret_cast<std::uintptr_t>(va_arg(args, void*));
        Spec hex = spec;
        hex.conv = 'X';
        hex.zero = true;
        hex.alt = false;
        if (hex.width < static_cast<int>(2 * sizeof(void*))) hex.width = 2 * sizeof(void*);
        EmitNumber(out, hex, "ll", static_cast<unsigned long long>(v));
        break;
      }
      case 'c':
      case 'C': {
        // Which width the character argument has depends on the format's own type.
        bool wideArg = kWide;
        if (conv == 'C') wideArg = !kWide;
        if (spec.len == Spec::Len::h || spec.len == Spec::Len::hh) wideArg = false;
        if (spec.len == Spec::Len::l) wideArg = true;
        const int v = va_arg(args, int);
        if (wideArg) {
          const char16_t c = static_cast<char16_t>(v);
          EmitPadded(out, spec, std::u16string(1, c));
        } else {
          const char c = static_cast<char>(v);
          EmitPadded(out, spec, std::string(1, c));
        }
        break;
      }
      case 's':
      case 'S': {
        bool wideArg = kWide;
        if (conv == 'S') wideArg = !kWide;
        if (spec.len == Spec::Len::h || spec.len == Spec::Len::hh) wideArg = false;
        if (spec.len == Spec::Len::l) wideArg = true;
        if (wideArg) {
          const char16_t* s = va_arg(args, const char16_t*);
          if (s == nullptr) s = u"(null)";
          if constexpr (kWide) {
            EmitPadded(out, spec, std::u16string(CutShown(WideView(s), spec.precision)));
          } else {
            const std::string u8 = Utf16ToUtf8(WideView(s));
            EmitPadded(out, spec, std::string(CutShown(u8, spec.precision)));
          }
        } else {
          const char* s = va_arg(args, const char*);
          if (s == nullptr) s = "(null)";
          if constexpr (kWide) {
            const std::u16string w = NarrowToUtf16(s);
            EmitPadded(out, spec, std::u16string(CutShown(w, spec.precision)));
          } else {
            // A narrow text is measured by its characters; an ill-formed one by bytes.
            const std::string_view v(s);
            if (IsValidUtf8(v)) {
              EmitPadded(out, spec, std::string(CutShown(v, spec.precision)));
            } else {
              EmitPadded(out, spec, Utf16ToUtf8(CutShown(Cp1252ToUtf16(v), spec.precision)));
            }
          }
        }
        break;
      }
      case 'n':
        (void)va_arg(args, void*);  // never write through a caller's pointer
        break;
      default:
        // Unknown conversion: print the directive as it stands.
        for (const Ch* c = start; c != f; ++c) out.Put(*c);
        break;
    }
  }
}

template <typename Ch>
int CopyBounded(const std::basic_string<Ch>& text, Ch* dst, std::size_t capacity) {
  if (dst != nullptr && capacity > 0) {
    std::size_t n = text.size();
    if (n > capacity - 1) {
      n = capacity - 1;
      if constexpr (std::is_same_v<Ch, char>) {
        n = Utf8BoundaryAtOrBefore(text, n);
      } else {
        if (n > 0 && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) --n;
      }
    }
    std::memcpy(dst, text.data(), n * sizeof(Ch));
    dst[n] = 0;
  }
  return static_cast<int>(text.size());
}

}  // namespace

int FormatV(char* dst, std::size_t capacity, const char* format, va_list args) {
  Out<char> out;
  va_list copy;
  va_copy(copy, args);
  FormatInto(out, format, copy);
  va_end(copy);
  return CopyBounded(out.text, dst, capacity);
}

int Format(char* dst, std::size_t capacity, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = FormatV(dst, capacity, format, args);
  va_end(args);
  return n;
}

int FormatWV(char16_t* dst, std::size_t capacity, const char16_t* format, va_list args) {
  Out<char16_t> out;
  va_list copy;
  va_copy(copy, args);
  FormatInto(out, format, copy);
  va_end(copy);
  return CopyBounded(out.text, dst, capacity);
}

int FormatW(char16_t* dst, std::size_t capacity, const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = FormatWV(dst, capacity, format, args);
  va_end(args);
  return n;
}

std::string FormatStringV(const char* format, va_list args) {
  Out<char> out;
  va_list copy;
  va_copy(copy, args);
  FormatInto(out, format, copy);
  va_end(copy);
  return std::move(out.text);
}

std::string FormatString(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string s = FormatStringV(format, args);
  va_end(args);
  return s;
}

std::u16string FormatWStringV(const char16_t* format, va_list args) {
  Out<char16_t> out;
  va_list copy;
  va_copy(copy, args);
  FormatInto(out, format, copy);
  va_end(copy);
  return std::move(out.text);
}

std::u16string FormatWString(const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  std::u16string s = FormatWStringV(format, args);
  va_end(args);
  return s;
}

}  // namespace plat
