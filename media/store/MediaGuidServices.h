// What media identity needs of the rest of the program: the store that keeps the
// media-guid counter across runs, and a configured machine number.
//
// The program's own services keep the counter in the machine hive of the registry
// store, key "Software\Quillon\GUID", DWORD value "SoundIndex"; a machine number set
// by hand is the DWORD "MachineNumber" of "Software\Quillon\Workstation". Programs
// on one machine share the counter: each reserves blocks of values from it under the
// store's file lock (ReserveCounter), so no two hand out the same value.
#pragma once

#include <cstdint>

class MediaGuidServices {
 public:
  enum class ReadResult {
    kRead,        // the value was read
    kNoKey,       // the key does not exist: the counter starts from 0
    kUnreadable,  // the key opens but the value cannot be read
  };

  virtual ~MediaGuidServices() = default;
  /// Reads the counter; on kUnreadable `error` (a system error code) and `size` (the
  /// stored value's size in bytes) say why.
  virtual ReadResult ReadCounter(uint32_t& value, int& error, int& size) = 0;
  /// Creates the key when needed and writes the counter; false when it could not.
  virtual bool WriteCounter(uint32_t value) = 0;
  /// Reserves `count` counter values for this program: `start` = the larger of the
  /// stored counter and `floor`, and start + count is stored, as one step that no other
  /// program's reservation can come between. False (start = floor) when the counter
  /// could not be stored. This form reads and writes through ReadCounter and
  /// WriteCounter (one program only); the program's own services take the store's lock.
  virtual bool ReserveCounter(uint32_t floor, uint32_t count, uint32_t& start);
  /// The machine number configured for this workstation; false when none is.
  virtual bool ReadConfiguredMachineNumber(uint32_t& number) = 0;
};

/// The counter's key under the machine hive, and its value.
inline constexpr const char16_t* kMediaGuidCounterKey = u"Software\\Quillon\\GUID";
inline constexpr const char16_t* kMediaGuidCounterValue = u"SoundIndex";
/// Where a machine number set by hand is kept in the machine hive.
inline constexpr const char16_t* kMachineNumberKey = u"Software\\Quillon\\Workstation";
inline constexpr const char16_t* kMachineNumberValue = u"MachineNumber";

/// The services in force (the program's own unless a test installed others).
MediaGuidServices& GetMediaGuidServices();
/// Installs `services` (not owned); nullptr restores the program's own.
void SetMediaGuidServices(MediaGuidServices* services);
