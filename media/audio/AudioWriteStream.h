// AudioWriteStream: the one object through which the program writes an audio file of
// any of its interchange kinds (recording sinks, mixdown and export, offline
// processing, media transfer).
//
//   kind 0  closed
//   kind 1  WAV                  waveFileWriter type 0
//   kind 2  AIFF                 aiffFileWriter
//   kind 3  BWF                  waveFileWriter type 1
//   kind 4  BWF with iXML        waveFileWriter type 3
//   kind 5  BWF with sav1        waveFileWriter type 2
//
// Besides raw blocks in the file's own width (WriteSamples), it takes interleaved
// float frames, applies a gain in tenths of a dB, converts the sample rate through a
// MultiChannelSampleRateConvertor and the samples to the file's width before writing.
// It can also reopen an existing WAV file to record over part of it ("destructive"
// recording).
//
// Metadata setters may be called any time while a file is open; their values reach
// the file when it is closed. One thread at a time uses a stream.
#pragma once

#include <cstdint>

#include "media/audio/aiffFileWriter.h"
#include "media/audio/waveFileWriter.h"

class DynamicBuffer;
class MultiChannelSampleRateConvertor;
class VProgressDisplay;
struct ClipMetadataTiming;

class AudioWriteStream {
 public:
  enum Kind : int32_t { kClosed = 0, kWav = 1, kAiff = 2, kBwf = 3, kBwfIXml = 4, kBwfSav1 = 5 };

  AudioWriteStream();
  /// Closes the open file.
  ~AudioWriteStream();
  AudioWriteStream(const AudioWriteStream&) = delete;
  AudioWriteStream& operator=(const AudioWriteStream&) = delete;

  /// Creates a file of `kind` (1 to 5); false for another kind or when it cannot be
  /// created. A file still open is closed first.
  bool Open(int32_t kind, int32_t bytesPerSample, uint32_t sampleRate, const char16_t* path, int32_t channels);
  /// 4-byte samples of the next file Open makes are 32-bit integers (PCM) instead of
  /// floats (WAV and BWF kinds); the next Open uses it up.
  void SetInteger32ForNextOpen(bool integer) { m_nextInteger32 = integer; }
  /// Finishes the open file; the kind becomes 0. True when the file was finished.
  bool Close();
  /// Writes `frames` frames in the file's width; the buffer may be changed in place
  /// (8-bit sign flip, byte swap).
  bool WriteSamples(void* buffer, uint64_t frames);

  /// The bext time reference in samples since midnight (not for WAV and AIFF).
  void SetTimeReference(uint64_t samples);
  /// The bext date, time and originator reference now, kept at closing (not for WAV
  /// and AIFF).
  void SetDateTimeNow();
  /// The recorder track of the sav1 body: n - 1, or n when n <= 0 (not for WAV and
  /// AIFF).
  void SetTrackNumber(int32_t n);
  /// The description, originator and iXML document of the broadcast kinds; nothing
  /// for WAV and AIFF. Returns the iXML builder's result, else true.
  bool SetBroadcastMetadata(const char16_t* project, const char16_t* scene, const char16_t* take,
                            const char16_t* note, const ClipMetadataTiming* format, const char16_t* tape = u"");

  /// Interleaved float frames: gain (tenths of a dB, 0 none), rate conversion through
  /// an active `converter` (float, same channels) into `conversionBuffer`, then
  /// ProcessBPSAndWrite. `samples` is scaled in place.
  bool ProcessGainSrcBPSAndWrite(float* samples, int64_t frames, int32_t channels, int32_t gain,
                                 MultiChannelSampleRateConvertor* converter, int32_t bytesPerSample,
                                 DynamicBuffer* conversionBuffer, DynamicBuffer* widthBuffer);
  /// Drains the converter into `buffer` (of `bufferBytes`) and writes what came; the
  /// frames obtained go to `framesOut`. No frames is success.
  bool DrainSrcBPSAndWrite(MultiChannelSampleRateConvertor* converter, void* buffer, int64_t bufferBytes,
                           int32_t channels, int32_t bytesPerSample, DynamicBuffer* widthBuffer, int64_t* framesOut);
  /// Interleaved float frames converted to the file's width (2 or 3 bytes, through
  /// `widthBuffer`) or written as floats (4 bytes).
  bool ProcessBPSAndWrite(float* samples, int64_t frames, int32_t channels, int32_t bytesPerSample,
                          DynamicBuffer* widthBuffer);

  /// Reopens the existing WAV/BWF file `path` to record over part of it (kind 1).
  bool OpenExistingDestructive(const char16_t* path);
  /// Positions the recording of a reopened file at `frame`.
  bool SeekExistingInSamples(uint64_t frame);

  int32_t GetKind() const { return m_kind; }
  waveFileWriter& GetWaveWriter() { return m_wave; }
  aiffFileWriter& GetAiffWriter() { return m_aiff; }
  /// The writer of the kind: the AIFF writer for kind 2, else the wave writer.
  AudioFileWriterBase& GetWriter();

 private:
  /// The channel and width checks of the processing paths; `name` prefixes the logs.
  bool CheckFormat(const char* name, int32_t channels, int32_t bytesPerSample);

  waveFileWriter m_wave;
  aiffFileWriter m_aiff;
  int32_t m_kind = kClosed;
  bool m_nextInteger32 = false;
};

/// Interleaves the channels of several WAV files (all of the first one's format, rate
/// and length) into one multi-channel WAV file at `outputPath`, in blocks of 44,100
/// frames, reporting to `progress` (may be null). False (logged) when an input cannot
/// be opened or differs in format or rate, or the output cannot be written.
bool CreateMultiChannelWaveFromWaves(const char16_t* outputPath, const char16_t (*inputPaths)[260],
                                     int32_t inputCount, VProgressDisplay* progress);
