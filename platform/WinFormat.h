// The printf dialect of the program's texts, for narrow and wide formats.
//
// Every message, log line and file text of the program is written with printf-style
// formats in the Windows dialect, which differs from the C library's:
// - in a wide format, %s takes a wide (char16_t) text and %S a narrow one;
//   in a narrow format, %s takes a narrow text and %S a wide one;
// - %hs always takes a narrow text and %ls / %ws always a wide one (likewise %hc, %lc);
// - %I64d, %I64u, %I64x, %I64X take 64-bit integers, %I32d a 32-bit one, %Id a size;
// - a null text prints as "(null)"; %p prints the address in upper-case hexadecimal;
// - %n writes nothing (it is consumed and ignored).
// Flags, widths and precisions (including *) work as in C. Narrow texts are UTF-8;
// a narrow argument that is not valid UTF-8 is read as Windows-1252 when it goes
// into a wide result.
//
// The bounded forms always terminate a non-empty destination, never write past its
// capacity and never split a UTF-8 sequence or a surrogate pair. They return the
// length the whole result would have had (as snprintf does), so a return value not
// below the capacity means the text was cut.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>

namespace plat {

int FormatV(char* dst, std::size_t capacity, const char* format, va_list args);
int Format(char* dst, std::size_t capacity, const char* format, ...);
int FormatWV(char16_t* dst, std::size_t capacity, const char16_t* format, va_list args);
int FormatW(char16_t* dst, std::size_t capacity, const char16_t* format, ...);

std::string FormatStringV(const char* format, va_list args);
std::string FormatString(const char* format, ...);
std::u16string FormatWStringV(const char16_t* format, va_list args);
std::u16string FormatWString(const char16_t* format, ...);

}  // namespace plat
