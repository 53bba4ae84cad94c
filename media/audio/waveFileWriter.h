// waveFileWriter: writes WAV and Broadcast Wave (BWF) files.
//
// Four layouts, chosen by the type given to Create (little-endian throughout):
//
//   type 0  plain WAV         RIFF, fmt, data                      data at 44
//   type 1  BWF               RIFF, bext, fmt, data                data at 664
//   type 2  BWF with sav1     RIFF, fmt, sav1, bext, data          data at 716
//   type 3  BWF with iXML     as type 1, and an iXML chunk after the data, written
//                             when the file is closed
//
// Float samples (4 bytes per sample) are written under the IEEE float format tag
// with the 18-byte format body and a "fact" chunk (frames) before "data", which moves
// the data 14 bytes further (58, 678, 730). Integer samples are PCM; 8-bit samples
// are stored unsigned. 4-byte samples are 32-bit integers (PCM, data where the other
// integer widths have it) instead when SetInteger32 asks for it. A data chunk of odd length is followed by its pad byte.
//
// The "bext" body starts with the placeholders of InitBextChunk; a broadcast file
// closed without SetDateTimeNow gets today's date, time and a fresh originator
// reference. The "sav1" body carries the recorder's track index.
//
// A file can be reopened (OpenExisting) to record over part of it: the header is
// rewritten for the frames it holds, SeekExistingInSamples positions the recording,
// and closing keeps the larger of the old and the new length. Only files laid out as
// this writer lays them out (data right after the header of the type) are reopened;
// their bext and sav1 bodies and any chunks after their data are kept.
#pragma once

#include <cstdint>
#include <vector>

#include "media/audio/AudioFileWriterBase.h"
#include "media/audio/BextChunk.h"
#include "media/audio/iXMLChunk.h"

class waveFileWriter : public AudioFileWriterBase {
 public:
  enum Type : int32_t { kPlain = 0, kBroadcast = 1, kBroadcastSav1 = 2, kBroadcastIXml = 3 };
  static constexpr uint32_t kSav1BodySize = 44;

  waveFileWriter();
  /// Closes an open file as Close does.
  ~waveFileWriter() override;

  int32_t GetBytesPerSample() const override { return m_bytesPerSample; }
  int32_t GetNumChannels() const override { return m_channels; }
  bool IsBigEndian() const override { return false; }
  bool IsUnsigned8Bit() const override { return true; }

  /// The header length of a layout: where its samples start.
  static int32_t HeaderLength(int32_t type, int32_t bytesPerSample, bool isFloat);
  static int32_t HeaderLength(int32_t type, int32_t bytesPerSample) {
    return HeaderLength(type, bytesPerSample, bytesPerSample == 4);
  }
  /// 4-byte samples of the files Create makes from now on are 32-bit integers (true)
  /// or floats (false, the program's own format).
  void SetInteger32(bool integer) { m_integer32 = integer; }
  /// Whether the samples of the file are floats.
  bool IsFloatFormat() const { return m_bytesPerSample == 4 && !m_integer32; }

  /// Creates `path` (an existing file is replaced) with the header of `type` for 0
  /// frames. Logs "WaveWriter:Cannot write to FILE %s" and returns false when it
  /// cannot be created; a failed header write closes it.
  bool Create(int32_t type, const char16_t* path, uint32_t sampleRate, int32_t bytesPerSample, int32_t channels);
  /// Opens the existing file `path`, which holds `existingFrames` frames of this
  /// format, to record over it; its header is rewritten in the layout of `type` and
  /// the position is the first sample.
  bool OpenExisting(int32_t type, const char16_t* path, uint32_t sampleRate, int32_t bytesPerSample, int32_t channels,
                    uint64_t existingFrames);
  /// Moves a reopened file to `frame`; the next block overwrites from there.
  bool SeekExistingInSamples(uint64_t frame);
  /// Writes the header of the type at the current position and takes the position
  /// after it as the data start.
  bool WriteHeader();
  /// Finishes the file: pad byte, iXML chunk (type 3), final sizes, date and time of a
  /// broadcast file that has none; closes it. True when the header was written.
  bool Close();
  /// Brings the header on disk up to date (no iXML chunk, no date), closes the file
  /// and opens it again positioned at its end.
  bool RewriteHeaderAndReopen(const char16_t* path);

  void SetTimeReference(uint64_t samples);
  /// Today's date and time and a new originator reference in the bext body.
  void SetDateTimeNow();

  int32_t GetType() const { return m_type; }
  bool IsBroadcast() const { return m_broadcast; }
  bool HasIXmlChunk() const { return m_iXmlFlag; }
  bool IsReopened() const { return m_reopened; }
  bool IsDateTimeSet() const { return m_dateTimeSet; }
  uint32_t GetSampleRate() const { return m_sampleRate; }
  uint8_t* GetBext() { return m_bext; }
  const uint8_t* GetBext() const { return m_bext; }
  uint8_t* GetSav1Body() { return m_sav1; }
  iXMLChunk& GetIXml() { return m_iXml; }

 protected:
  bool RefreshHeader() override;

 private:
  /// Sets the type's flags and the format, and puts every header back to its defaults.
  bool SetUp(int32_t type, uint32_t sampleRate, int32_t bytesPerSample, int32_t channels);
  /// The header bytes of the type for `frames` frames and the given RIFF size.
  std::vector<uint8_t> BuildHeader(uint64_t frames, uint64_t riffSize) const;
  /// Writes the header for `frames` at position 0 and returns to `position`.
  bool WriteHeaderAt0(uint64_t frames, uint64_t riffSize, int64_t position);
  /// Reads what a reopened file keeps: its bext and sav1 bodies and the chunks after
  /// its data. False (logged) when it is not a file this writer can record over.
  bool ReadExisting(const char16_t* path, uint64_t existingFrames);
  int64_t DataEnd(uint64_t frames) const { return m_dataStart + int64_t(frames) * FrameBytes(); }

  int32_t m_type = kPlain;
  uint32_t m_sampleRate = 0;
  int32_t m_bytesPerSample = 2;
  int32_t m_channels = 1;
  uint8_t m_bext[kBextBodySize];
  uint8_t m_sav1[kSav1BodySize];
  iXMLChunk m_iXml;
  bool m_broadcast = false;
  bool m_sav1Layout = false;
  bool m_iXmlFlag = false;
  bool m_dateTimeSet = false;
  bool m_reopened = false;
  bool m_integer32 = false;
  /// The chunks that followed the data of a reopened file, put back after the data
  /// when recording made it longer.
  std::vector<uint8_t> m_trailingChunks;
};
