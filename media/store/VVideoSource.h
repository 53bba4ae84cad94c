// VVideoSource: the video interface of the media store.
//
// A video source answers its frame count, frame size and frame rate and fills frame
// buffers with pictures. The base constructor sets the frame rate (25/1, not drop
// frame); a subclass fills the picture format when it opens its file.
//
// Slots 21 (FillVideoFrameBuffer) to 34 (IsNativeVideo) follow VMedia's.
#pragma once

#include <cstdint>

#include "media/store/VMedia.h"
#include "runtime/FrameRate.h"

class VVideoFrameBuffer;

/// The three words a source reports about the audio its file carries beside the
/// pictures: channels, sample rate and bits per sample.
struct VideoStreamInfo {
  int32_t words[3] = {0, 0, 0};
  int32_t GetChannels() const { return words[0]; }
  int32_t GetSampleRate() const { return words[1]; }
  int32_t GetBitsPerSample() const { return words[2]; }
};

class VVideoSource : public VMedia {
 public:
  VVideoSource();
  ~VVideoSource() override;

  /// Keeps "VMedia".
  int32_t GetMediaType() override;
  /// Base: false.
  bool GetFilename(char16_t* path) override;
  /// The time of the frame count.
  SAMPLE64 GetDuration() override;

  // Slots 21 to 34 -----------------------------------------------------------------
  /// Fills `buffer` with frame `frame`; with `headerOnly` only the format. Base: false.
  virtual bool FillVideoFrameBuffer(Ptr<VVideoFrameBuffer> buffer, FRAME frame, bool headerOnly);
  virtual bool ReadFrameData(FRAME frame, void* destination);
  virtual bool SetFilename(const char16_t* path);
  virtual bool IsOpen();
  virtual FRAME GetNumFrames();
  /// bytesPerLine x height.
  virtual int32_t GetFrameSizeBytes();
  virtual int32_t GetFormatParameter();
  virtual bool HasFirstFrame();
  virtual FRAME GetFirstFrame();
  virtual void SetFirstFrame(FRAME frame);
  /// The format of the audio embedded in the file. Base: false (none).
  virtual bool GetStreamInfo(VideoStreamInfo& info);
  /// `count` samples of one channel of the embedded audio from sample `start`, in
  /// `bytesPerSample` (4: float, else little-endian integers); `option` 0. Base: false.
  virtual bool GetAudioSamples(void* destination, int64_t start, int32_t count, int32_t channel, int32_t bytesPerSample,
                               int32_t option);
  virtual void SetNumFrames(int32_t frames);
  virtual int32_t IsNativeVideo();

  const FrameRate& GetFrameRate() const { return m_frameRate; }
  void SetFrameRate(const FrameRate& rate) { m_frameRate = rate; }
  int32_t GetWidth() const { return m_width; }
  int32_t GetHeight() const { return m_height; }
  int32_t GetBitsPerPixel() const { return m_bitsPerPixel; }
  int32_t GetBytesPerLine() const { return m_bytesPerLine; }
  int32_t GetPixelFormat() const { return m_pixelFormat; }
  int32_t GetFormatVariant() const { return m_formatVariant; }

 protected:
  int32_t m_width = 0;
  int32_t m_height = 0;
  int32_t m_bitsPerPixel = 0;
  int32_t m_bytesPerLine = 0;
  int32_t m_pixelFormat = 0;
  int32_t m_formatVariant = 0;
  int32_t m_numFrames = 0;
  FrameRate m_frameRate;
};
