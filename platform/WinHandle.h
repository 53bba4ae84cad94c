// Windows scalar types whose width on Linux differs from the one the program stores.
//
// A window handle and a Windows `long` are 32 bits in every record and text the
// program keeps. Both are distinct types, so that an overload taking one of them is
// never chosen for a plain integer.
#pragma once

#include <cstdint>

/// A window handle: 32 bits, 0 for none.
enum class HWND : uint32_t {};

/// A 32-bit signed Windows `long` (LPARAM-sized message argument).
enum class WinLong : int32_t {};
