// WaveSound: a sound read from one WAV, BWF or AIFF file through an AudioFile.
//
// SetFilename opens the file (closing one opened before); the sound keeps the path
// it was asked to open even when that failed, reads silence while it is not open and
// never looks for its file by itself. A sound marked with SetDeleteSourceFile deletes
// its file when it is destroyed, after closing it.
//
// Archived as "WaveSound": the path alone. A loaded sound opens nothing; it takes the
// identity that the media store knows for the path, and the media lookup replaces it
// with an opened one.
#pragma once

#include <cstdint>

#include "media/audio/AudioFile.h"
#include "media/store/BaseWaveSound.h"

class WaveSound : public BaseWaveSound {
 public:
  /// The sound's file: an AudioFile whose data length can be re-read.
  class File : public AudioFile {
   public:
    /// Sets the data length (cut to whole frames).
    void SetDataLength(uint64_t length);
  };

  /// How a loaded sound finds the identity of its path (the media store's lookup);
  /// without one a loaded sound keeps a zero identity.
  using IdentityLookup = bool (*)(const char16_t* path, MediaGuid& guid);
  static void SetIdentityLookup(IdentityLookup lookup);

  WaveSound();
  ~WaveSound() override;

  const char* GetClassName() const override;
  void Serialize(VArchive& archive) override;
  bool GetFilename(char16_t* path) override;
  bool SetFilename(const char16_t* path) override;
  bool RereadDuration(const char16_t* path) override;
  bool IsOpen() override;
  AudioFile* GetAudioFile() override;

 private:
  void CloseFile();

  uint8_t m_isOpen = 0;
  File m_file;
  char16_t m_path[260] = {};
};
