// Each thread's ring of sixteen temporary wide text buffers.
//
// Functions that hand back a short wide text without taking a buffer from the caller
// (a time as timecode, a folder path, a bit set as text) write it into the next
// buffer of the calling thread's ring. A caller may hold up to sixteen such results
// at once; the seventeenth overwrites the oldest. Whatever must live longer is copied.
#pragma once

#include <cstddef>

/// The next buffer of the calling thread: 260 UTF-16 units, not cleared.
char16_t* GetTempTextBuffer();
/// 260, the capacity of one buffer in UTF-16 units (terminator included).
std::size_t GetTempTextBufferLength();
/// A narrow text converted to wide in the next buffer, cut to 259 units.
const char16_t* AnsiToTempWide(const char* text);
/// The same conversion; the two have one contract.
const char16_t* ToWideString(const char* text);
