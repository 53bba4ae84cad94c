// GUID: the 16-byte identifier of the Windows interfaces the program was written
// against (device identifiers, stored identities), in its Windows memory layout so
// that stored bytes keep their meaning.
#pragma once

#include <cstdint>
#include <cstring>

struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];

  bool operator==(const GUID& other) const { return std::memcmp(this, &other, sizeof(GUID)) == 0; }
  /// True when every byte is zero.
  bool IsNull() const {
    static const GUID zero{};
    return *this == zero;
  }
};
static_assert(sizeof(GUID) == 16, "GUID is stored as 16 bytes");
