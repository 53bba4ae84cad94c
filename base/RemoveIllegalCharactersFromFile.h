// Cleaning of text files that other systems wrote.
#pragma once

/// Copies the text file `input` to `output`, keeping CR, LF and the printable
/// characters 0x20-0x7E and writing "_" for every other byte. The output is written
/// under a temporary name and put in place only when complete. False when either
/// file cannot be opened or a write fails.
bool RemoveIllegalCharactersFromFile(const char16_t* input, const char16_t* output);
