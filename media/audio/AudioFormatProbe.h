// AudioFormatProbe: a short-lived look at an audio file's header, as RIFF/WAVE or as
// AIFF/AIFF-C, for code that needs the format of a file without reading it.
#pragma once

#include <cstdint>
#include <memory>

class DFile;
class EAFO;
class WaveChunkReader;

class AudioFormatProbe {
 public:
  enum Kind : int32_t { kNone = 0, kRiffWave = 1, kAiff = 2 };

  AudioFormatProbe();
  ~AudioFormatProbe();
  AudioFormatProbe(const AudioFormatProbe&) = delete;
  AudioFormatProbe& operator=(const AudioFormatProbe&) = delete;

  /// Opens `path`: as AIFF/AIFF-C first, then as RIFF/WAVE. True with the kind set.
  bool Open(const char16_t* path);
  /// Releases both readers; the kind becomes kNone.
  void Close();

  Kind GetKind() const { return m_kind; }
  int32_t GetNumChannels() const;
  /// Bytes per sample; 2 when nothing is open.
  int32_t GetBytesPerSample() const;
  /// Samples per second; 44100 when nothing is open.
  int32_t GetSampleRate() const;
  uint64_t GetDataLength() const;
  uint64_t GetDataOffset() const;
  uint64_t GetNumSampleFrames() const;
  /// AIFF samples other than "sowt" are big-endian.
  bool IsBigEndian() const;
  bool HasBext() const;
  /// 0 without a bext chunk (or not RIFF/WAVE), 2 with a sav1 chunk too, else 1.
  int32_t GetBwfLevel() const;

 private:
  std::unique_ptr<EAFO> m_aiff;
  std::unique_ptr<WaveChunkReader> m_wave;
  std::unique_ptr<DFile> m_file;
  Kind m_kind = kNone;
};
