// OMFVideoImportDataSource: the picture media of an OMF file, frame by frame, in the
// pixel format the video import and the importer video source ask for: 0 UYVY, 5 BGR
// (3 bytes), 6 BGRA (4 bytes), 3 the frames as the media layer hands them out.
// Component video (CDCI) comes through the OMF media layer; JPEG frames are decoded
// with libjpeg-turbo, one field per JFIF picture: with the "fullQualityAvidJpeg" video
// setting on, both fields interleaved into a frame of twice the field height, with it
// off the first field alone.
//
// Every source has its own read and output buffers, sized from each frame with an upper
// bound, and its own handle on the file (the OMF file's objects are read at the opening
// only): a returned frame stays valid until the next read on the same source, and two
// sources may read on two threads at once.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "base/Ptr.h"
#include "formats/foreign/VAVImportDataSource.h"
#include "formats/omf/OmfImportClip.h"
#include "formats/omf/OmfJpegFieldDecoder.h"
#include "formats/omf/OmfMobAccess.h"
#include "formats/omf/OmfVideoMedia.h"
#include "media/store/OmfImportServices.h"

/// The id of `mob` by the first of its id properties that reads (the mob id of a mob,
/// the file mob's id of a media data object); the error of the last attempt otherwise.
omfErr_t ReadOmfMobUIDs(omfUID_t* id, omfObject_t mob, OmfFile* file);

class OMFVideoImportDataSource : public VAVImportDataSource {
 public:
  /// The largest JPEG field read (8 MiB); a larger one is refused.
  static constexpr int64_t kMaxFieldBytes = int64_t(8) << 20;

  OMFVideoImportDataSource();
  ~OMFVideoImportDataSource() override;

  int32_t GetNumFrames() override;
  int32_t GetFramesLeft() override;
  /// Opens the first picture track of the file's file mobs.
  bool Open(const char16_t* path, int32_t pixelFormat, const ImportRect* size, bool forPlayback) override;
  bool GetSourceFileName(char16_t* path) override;
  void Close() override;
  bool HasVideo() override { return true; }
  bool HasAudio() override { return false; }
  int32_t GetWidth() override;
  int32_t GetHeight() override;
  /// The bytes between the lines of a delivered frame in the current output format.
  int32_t GetBytesPerLine() override;
  const char16_t* GetTypeName() override { return u"OMF Video"; }
  int32_t GetNativeFormat() override { return 3; }
  bool SupportsFormat(int32_t pixelFormat) override;
  const uint8_t* GetNextFrameVideo(int32_t pixelFormat) override;
  const uint8_t* GetVideoFrameWanted(int32_t frame, int32_t pixelFormat) override;
  bool CanSeek() override { return true; }
  void SetRange(int32_t start, int32_t end) override;
  double GetFrameRate() override { return m_frameRate; }
  /// 2 while the full-quality setting is off (one field), else 0.
  int32_t GetFormatVariant() override;
  std::string GetLastError() override;

  /// Opens the OMF file at `path` (program or native form) and its first picture track.
  bool OpenFile(const char16_t* path);
  /// Opens one mob's picture track: a master mob's through its file mob, or a file
  /// mob's own. `path` is the file's program path, for GetSourceFileName.
  bool OpenMedia(OmfFile* file, omfObject_t mob, bool masterMob, int32_t trackID,
                 const std::u16string& path = std::u16string());
  /// Sets the media layer's memory format for a pixel format code.
  bool SetOutputFormat(int32_t pixelFormat);

  const MobNTrack& GetMobNTrack() const { return m_mobNTrack; }
  void SetMobNTrack(const MobNTrack& key) { m_mobNTrack = key; }
  /// The class of the picture descriptor ("CDCI", "JPED").
  std::string GetDescriptorClass() const { return m_descriptorClass; }
  bool IsCompressed() const;
  /// Frames read from the file since the opening (a repeated request served from the
  /// buffers counts none).
  int64_t GetFramesRead() const { return m_framesRead; }
  int32_t GetLineOffset();
  /// Where frame `frame` (from 0) lies in the file and its stored length.
  bool GetFrameFileOffset(int32_t frame, uint64_t* offset, uint64_t* length);

 private:
  void RefreshGeometry();
  void RefreshIfNeeded();
  int32_t OutputBytesPerPixel(int32_t pixelFormat) const;
  const uint8_t* ReadFrame(int32_t frame, int32_t pixelFormat);
  const uint8_t* DecodeJpeg(int32_t bytes, int32_t pixelFormat);
  bool Fail(const char* text);

  std::mutex m_lock;
  OmfVideoMedia* m_media = nullptr;
  std::u16string m_path;
  int32_t m_xOffset = 0;
  int32_t m_lineOffset = 0;
  bool m_fullQuality = false;    // the setting the geometry was made for
  bool m_formatQuality = false;  // the setting the memory format was set for
  int32_t m_storedFormat = 8;
  int32_t m_outputCode = 8;
  int32_t m_width = 0;
  int32_t m_height = 0;
  bool m_geometryValid = false;
  int32_t m_frameCount = 0;
  int32_t m_nextFrame = 0;
  int32_t m_firstFrame = 0;
  int32_t m_endFrame = 0;
  int32_t m_bytesPerPixel = 2;
  double m_frameRate = 25.0;
  MobNTrack m_mobNTrack;
  int32_t m_layout = kOmfFullFrame;
  int32_t m_fieldWidth = 0;
  int32_t m_fieldHeight = 0;
  std::string m_descriptorClass;
  std::string m_lastError;
  // This source's buffers and the frame they hold.
  std::vector<uint8_t> m_read;
  std::vector<uint8_t> m_output;
  OmfJpegFieldDecoder m_decoder;
  int32_t m_lastFrame = -1;
  int32_t m_lastCode = -1;
  bool m_lastQuality = false;
  const uint8_t* m_lastPixels = nullptr;
  int64_t m_framesRead = 0;
  // Read statistics of GetVideoFrameWanted.
  int64_t m_reads = 0;
  int64_t m_readMsTotal = 0;
  int64_t m_readMsMin = 0;
  int64_t m_readMsMax = 0;
};
