// AVIFILTIN: the import data source for every movie that no other importer claims
// (AVI, MPEG program and transport streams, DV, MXF that the native readers refuse...),
// read by one pull decoder per source with a small cache of the frames around the last
// request.
//
// Frames are numbered rate x time + 0.5 (27.5 frames per second when the file gives no
// rate), read in sequence or by number, with top-down rows. A sequential read delivers
// every frame number of the range: one the file lacks repeats the frame before it, and
// the count is logged when the range is done. The sound of the first sound stream is
// written as a 16-bit WAV file of the header's channel count (two unless given) at the
// stream's rate.
#pragma once

#include <algorithm>
#include <climits>

#include <cstdint>
#include <string>
#include <vector>

#include "formats/foreign/MovieReader.h"
#include "formats/foreign/VAVImportDataSource.h"

/// The last error codes of the import (the values the failure reports log).
constexpr int32_t kImportNotImplemented = int32_t(0x80004001u);
constexpr int32_t kImportInvalidArgument = int32_t(0x80070057u);
constexpr int32_t kImportFail = int32_t(0x80004005u);

class AVIFILTIN : public VAVImportDataSource {
 public:
  AVIFILTIN();
  ~AVIFILTIN() override;

  int32_t GetNumFrames() override { return m_numFrames; }
  int32_t GetFramesLeft() override;
  bool Open(const char16_t* path, int32_t pixelFormat, const ImportRect* size, bool forPlayback) override;
  bool GetSourceFileName(char16_t* path) override;
  void Close() override;
  bool HasVideo() override { return m_open; }
  bool HasAudio() override { return m_hasAudio; }
  int32_t GetWidth() override { return m_open ? m_reader.Width() : 0; }
  int32_t GetHeight() override { return m_open ? m_reader.Height() : 0; }
  int32_t GetBytesPerLine() override;
  const char16_t* GetTypeName() override { return m_open ? u"Movie File" : u""; }
  int32_t GetNativeFormat() override { return 5; }
  bool SupportsFormat(int32_t pixelFormat) override { return pixelFormat == m_pixelFormat; }
  const uint8_t* GetNextFrameVideo(int32_t pixelFormat) override;
  const uint8_t* GetVideoFrameWanted(int32_t frame, int32_t pixelFormat) override;
  void SetRange(int32_t start, int32_t end) override;
  bool CanSeek() override { return true; }
  double GetFrameRate() override { return m_frameRate == 0 ? 27.5 : m_frameRate; }
  bool HasFrameRate() override { return GetFrameRate() != 27.5; }
  void SetFrameRate(double rate) override;
  bool FinishAudio(const char16_t* path, VProgressDisplay* progress) override;
  bool SetAudioOutputFile(const char16_t* path) override;
  void GetAudioRate(int32_t& numerator, int32_t& denominator) override {
    numerator = m_audioRate;
    denominator = 1;
  }
  int32_t GetAudioChannels() override { return m_channels; }
  int32_t GetAudioBits() override { return 16; }
  void SetKnownFormat(double duration, double rate, int32_t frames, bool noAudio, bool preference) override;
  void SetDecoderPreference(bool flag);
  int64_t GetRepeatedFrames() override { return m_reader.RepeatCount(); }
  /// The file's start timecode as frames at its nominal rate.
  bool HasStartTimecode() override { return m_open && m_reader.HasStartTimecode(); }
  int32_t GetStartTimecode() override {
    return int32_t(std::clamp<int64_t>(m_reader.StartTimecodeFrame(), 0, INT32_MAX));
  }
  std::string GetLastError() override { return m_error; }
  int32_t GetLastErrorCode() const { return m_lastError; }

 private:
  bool FailOpen(int32_t code, const std::string& text);
  const uint8_t* Frame(int32_t frame);

  MovieReader m_reader;
  std::u16string m_path;
  std::u16string m_capturePath;
  bool m_open = false;
  bool m_hasAudio = false;
  int32_t m_pixelFormat = 0;
  int32_t m_bitsPerPixel = 16;
  double m_duration = 0.0;
  double m_frameRate = 27.5;
  int32_t m_numFrames = 0;
  int32_t m_audioRate = 48000;
  int32_t m_channels = 0;
  bool m_preset = false;
  bool m_noAudioWanted = false;
  bool m_tryMainConcept = false;
  bool m_tryElecard = false;
  int32_t m_rangeFirst = 0;
  int32_t m_rangeLast = -1;
  int32_t m_wanted = 0;
  int32_t m_lastError = 0;
  std::string m_error;
  std::vector<uint8_t> m_pixels;
};
