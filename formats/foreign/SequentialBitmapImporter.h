// SequentialBitmapImporter: a numbered sequence of still pictures imported as a video.
// BMP files (24 or 32 bits a pixel) are read by the bitmap reader, Cineon (".cin")
// files by the Cineon reader with each 10-bit code value v taken as the 8-bit value
// v / 4.
//
// The user picks any one file of the sequence: the decimal digits at the end of its
// name (at most 6) are the frame number, and every file of the folder with the same
// name, the same count of digits and the same extension belongs to the sequence. The
// first and last frames are the smallest and largest numbers found; a name without
// digits is a one-frame sequence. Frames are handed out in number order as 24-bit
// (code 5) or 32-bit (code 6) blue-first pixels, rows top-down, all of the size of the
// chosen file (or of the rectangle given to Open): a frame file of another size is
// resized to it. The frame buffer belongs to the importer and is overwritten by the
// next frame.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "formats/foreign/Cineon.h"
#include "formats/foreign/VAVImportDataSource.h"

class SequentialBitmapImporter : public VAVImportDataSource {
 public:
  /// The largest picture side a sequence is opened or resized at.
  static constexpr int32_t kMaxSide = 16384;

  SequentialBitmapImporter();
  ~SequentialBitmapImporter() override;

  int32_t GetNumFrames() override;
  int32_t GetFramesLeft() override;
  /// Codes 5 and 6 only; `size` (right x bottom) is the picture size wanted.
  bool Open(const char16_t* path, int32_t pixelFormat, const ImportRect* size, bool forPlayback) override;
  bool GetSourceFileName(char16_t* path) override;
  bool HasVideo() override { return true; }
  bool HasAudio() override { return false; }
  int32_t GetWidth() override { return m_width; }
  int32_t GetHeight() override { return m_height; }
  int32_t GetBytesPerLine() override { return m_outputRowBytes; }
  const char16_t* GetTypeName() override { return u"Sequential Bitmap Files"; }
  int32_t GetNativeFormat() override { return m_nativeCode; }
  bool SupportsFormat(int32_t pixelFormat) override;
  const uint8_t* GetNextFrameVideo(int32_t pixelFormat) override;
  /// Frame `frame` of the range counted from the sequence's first; the current frame
  /// stays where it is.
  const uint8_t* GetVideoFrameWanted(int32_t frame, int32_t pixelFormat) override;
  void SetRange(int32_t first, int32_t end) override;
  double GetFrameRate() override { return 25.0; }
  bool FinishAudio(const char16_t* path, VProgressDisplay* progress) override;
  std::string GetLastError() override { return m_lastError; }

  // The recognised sequence.
  const std::string& GetPrefix() const { return m_prefix; }  // native folder and name start
  const std::string& GetExtension() const { return m_extension; }
  int32_t GetDigits() const { return m_digits; }
  int32_t GetFirstNumber() const { return m_first; }
  int32_t GetLastNumber() const { return m_last; }
  bool IsCineon() const { return m_isCineon; }
  /// The native file name of frame number `number`; empty when there is none.
  std::string FrameFileName(int32_t number) const;

 private:
  bool FindSequence(const std::string& nativePath);
  const uint8_t* ReadFrame(int32_t number, int32_t pixelFormat);
  const uint8_t* ReadBitmapFrame(const std::string& file, int32_t pixelFormat);
  const uint8_t* ReadCineonFrame(const std::string& file, int32_t pixelFormat);
  /// Packs `rgb` (3 bytes a pixel, m_width x m_height, tight rows) into the output.
  const uint8_t* Deliver(const uint8_t* rgb, int32_t pixelFormat);
  void Fail(const char* format, ...);

  std::u16string m_path;
  std::string m_prefix;
  std::string m_extension;
  int32_t m_digits = -1;
  int32_t m_first = -1;
  int32_t m_last = 0;
  int32_t m_sequenceLast = 0;  // the largest number found, whatever the range
  int32_t m_current = 0;
  int32_t m_width = 0;
  int32_t m_height = 0;
  int32_t m_outputRowBytes = 0;
  int32_t m_nativeCode = 5;
  bool m_opened = false;
  bool m_isCineon = false;
  CineonHeader m_cineon;
  int32_t m_cineonWidth = 0;  // the chosen file's picture, before a resize
  int32_t m_cineonHeight = 0;
  CineonLookupTable m_cineonTable;
  std::vector<uint8_t> m_fileRows;  // a frame as read
  std::vector<uint8_t> m_rgb;       // a frame at 3 bytes a pixel, sequence size
  std::vector<uint8_t> m_output;    // the frame handed out
  std::string m_lastError;
};
