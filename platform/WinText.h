// Text conversions between the program's two text forms.
//
// Wide text is UTF-16 (char16_t), as every stored file and record of the program
// keeps it. Narrow text is UTF-8 in memory; narrow bytes that arrive from a file and
// are not valid UTF-8 are read as Windows-1252, the code page such files were
// written in. The program's "ANSI code page" is therefore UTF-8 with a 1252 fallback.
//
// The bounded conversions never write past the capacity they are given, always
// terminate a non-empty destination, never split a UTF-8 sequence or a surrogate
// pair, and refuse to convert a text onto itself.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace plat {

/// True when the bytes form well-formed UTF-8 (no overlong forms, no surrogates).
bool IsValidUtf8(std::string_view bytes);

/// UTF-8 to UTF-16; ill-formed sequences become U+FFFD.
std::u16string Utf8ToUtf16(std::string_view utf8);
/// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(std::u16string_view utf16);
/// Windows-1252 bytes to UTF-16.
std::u16string Cp1252ToUtf16(std::string_view bytes);
/// UTF-16 to Windows-1252; characters outside the code page become `replacement`.
std::string Utf16ToCp1252(std::u16string_view utf16, char replacement = '?');

/// Narrow text of the program (UTF-8, or Windows-1252 when not valid UTF-8) to UTF-16.
std::u16string NarrowToUtf16(std::string_view narrow);

/// Bounded narrow-to-wide conversion into a caller buffer of `capacity` units.
/// Returns the number of units written, terminator excluded. `src` may be null
/// (converted as empty). Source and destination must not overlap.
std::size_t NarrowToWide(const char* src, char16_t* dst, std::size_t capacity);
/// Bounded wide-to-UTF-8 conversion into a caller buffer of `capacity` bytes.
std::size_t WideToNarrow(const char16_t* src, char* dst, std::size_t capacity);

/// Length of a zero-terminated wide text (0 for null).
std::size_t WideLength(const char16_t* text);
/// Copies at most capacity-1 units and terminates; returns units copied.
std::size_t WideCopy(char16_t* dst, std::size_t capacity, const char16_t* src);
/// Zero-terminated wide text as a view (empty for null).
inline std::u16string_view WideView(const char16_t* text) {
  return text ? std::u16string_view(text, WideLength(text)) : std::u16string_view();
}
/// Byte-for-byte comparison of two wide texts, like wcscmp.
int WideCompare(const char16_t* a, const char16_t* b);
/// Case-insensitive comparison of two wide texts (ASCII and Latin-1 letters fold).
int WideCompareNoCase(std::u16string_view a, std::u16string_view b);

/// Length of the longest prefix of `utf8` not longer than `maxBytes` that ends on a
/// character boundary.
std::size_t Utf8BoundaryAtOrBefore(std::string_view utf8, std::size_t maxBytes);

}  // namespace plat
