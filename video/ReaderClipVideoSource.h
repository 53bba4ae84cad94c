// ReaderClipVideoSource: a picture clip's source over one of the video readers (".vmu",
// DV, the compressed native files), as the media factory opens them.
//
// The clip asks for frames through its frame record; a record with picture memory is
// filled with the reader's picture in the memory's own format, a record without only
// learns the coding kind. The reader is used by one thread at a time, so calls are
// serialised here.
#pragma once

#include <mutex>

#include "timeline/model/ClipMedia.h"

class VVideoSource;

class ReaderClipVideoSource : public ClipVideoSource {
 public:
  explicit ReaderClipVideoSource(const Ptr<VVideoSource>& reader);
  ~ReaderClipVideoSource() override;

  /// The reader as a clip source; empty when `media` is not a video reader.
  static Ptr<ReaderClipVideoSource> FromMedia(const Ptr<VMedia>& media);

  const char* GetClassName() const override { return "ReaderClipVideoSource"; }
  int32_t GetMediaType() override { return 1; }
  bool GetFilename(char16_t* path) override;
  SAMPLE64 GetDuration() override;

  int32_t GetNumFrames() override;
  FrameRate GetFrameRate() override;
  void SetFrameRate(const FrameRate& rate) override;
  int32_t GetWidth() override;
  int32_t GetHeight() override;
  int32_t GetBitsPerPixel() override;
  /// By the reader: 1 DV, 2 MJPEG, 3 lossless 2:1; 0 for uncompressed pictures.
  int32_t GetCodingKind() override;
  int32_t GetCompressionQuality() override { return 0; }
  /// Fills the record's picture (when it has one) with its frame; false when the
  /// frame is outside the reader or cannot be read.
  bool FillVideoFrameBuffer(const Ptr<ClipFrameBuffer>& buffer, int32_t a, int32_t b, int32_t flag) override;

  const Ptr<VVideoSource>& GetReader() const { return m_reader; }

 private:
  Ptr<VVideoSource> m_reader;
  std::mutex m_readLock;
};
