// What media identity and naming need of the rest of the program: the store that keeps
// the media-guid counter across runs, and the application's base folder.
//
// The counter lives in the machine-wide settings under "Software\Quillon\GUID", value
// "SoundIndex" (a DWORD).
#pragma once

#include <cstdint>
#include <string>

class MediaGuidServices {
 public:
  enum class ReadResult {
    kRead,        // the value was read
    kNoKey,       // the key does not exist: the counter starts from 0
    kUnreadable,  // the key opens but the value cannot be read
  };

  virtual ~MediaGuidServices() = default;
  /// Reads a DWORD of the counter's key; on kUnreadable `error` and `size` say why.
  virtual ReadResult ReadCounterValue(const char16_t* valueName, uint32_t& value, int& error, int& size) = 0;
  /// Creates the key when needed and writes a DWORD; false when it could not.
  virtual bool WriteCounterValue(const char16_t* valueName, uint32_t value) = 0;
  /// The application's base folder, without a trailing backslash.
  virtual std::u16string GetBaseFolder() = 0;
};

/// The counter's key under the machine hive, and its value.
inline constexpr const char16_t* kMediaGuidCounterKey = u"Software\\Quillon\\GUID";
inline constexpr const char16_t* kMediaGuidCounterValue = u"SoundIndex";

/// The services in force (the program's own unless a test installed others).
MediaGuidServices& GetMediaGuidServices();
/// Installs `services` (not owned); nullptr restores the program's own.
void SetMediaGuidServices(MediaGuidServices* services);
