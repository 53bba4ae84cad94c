// The output card's driver release, reduced to a small version class. Several timing
// decisions of the card output depend on it (how many frames ahead the ring starts,
// the clock offset the synchronisation aims at, whether more than two channels may be
// sent, how often a still may be cued).
//
// The card here is a device of our own, so the class is a property of the device: the
// "Video" setting "DecklinkDriverClass" (default the newest class). The rules that
// classify a driver file by its version block or its date are kept for the day a
// driver file is read.
#pragma once

#include <cstdint>

#include "runtime/ConfigSections.h"  // GetDecklinkDriverVersion: the configured class

// Version classes: 0 not detected, 1 unknown, 2 … 18 the releases by age.

/// "Decklink Not detected" … "Decklink 6.9"; "ERROR" for an unknown class.
const char* GetDecklinkDriverVersionName(int32_t versionClass);
/// The class of a driver file by its file version's most significant word (major in
/// the high 16 bits, minor in the low 16): 6.1 → 11 (release 6.2), 6.3 … 6.9 → 12 … 18,
/// anything else → 1.
int32_t DecklinkDriverClassFromFileVersion(uint32_t versionMS);
/// The class of a driver file by its date (a boundary day belongs to the later class).
int32_t DecklinkDriverClassFromDate(int32_t year, int32_t month, int32_t day);
