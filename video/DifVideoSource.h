// DifVideoSource: the reader of raw DV stream files (".dif": DV frames of one size back
// to back, without a header), and of DV essence inside other files.
//
// The first frame tells the flavour: DV25 PAL or NTSC (code 1), DV50 (5) or DVCPRO HD
// "DV100" (6). Frames are served as stored into compressed frame buffers (the whole
// frame, labelled with the flavour's code) or decoded into UYVY buffers through one of
// eight process-wide decoders. While playing, several frames are read per file access
// into one shared read-ahead buffer, and frames are taken from and given to the DV disk
// cache. One process-wide lock guards the decoders, the read-ahead buffer and the count
// of live sources, so DV frames are decoded one at a time in the process.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "video/ConstantSizeVideoSource.h"

/// Frames read per file access while playing (8 by default).
extern std::atomic<int32_t> globalDVReadFramesAtOncePlaying;

/// The audio a DV stream carries.
struct DvAudioFormat {
  int32_t channels = 0;
  int32_t sampleRate = 0;
  int32_t bitsPerSample = 0;
  int32_t samplesPerFrame = 0;  // of the first frame
};

class DifVideoSource : public ConstantSizeVideoSource {
 public:
  static constexpr int32_t kReadAheadBytes = 9216000;
  static constexpr int32_t kNormalPlay = 10000;
  /// The largest DV frame (DVCPRO HD 1080/50i).
  static constexpr int32_t kMaxFrameSize = 576000;

  DifVideoSource();
  ~DifVideoSource() override;
  const char* GetClassName() const override { return "DifVideoSource"; }

  /// Opens the file for buffered reading and detects its flavour over its length;
  /// false (logged) when the first frame is no DV frame.
  bool SetFilename(const char16_t* path) override;
  /// The same for DV essence of `length` bytes from `dataOffset` of a file.
  bool OpenEssence(const char16_t* path, int64_t dataOffset, int64_t length);
  /// A compressed buffer gets the stored frame (its flavour's size and code); any other
  /// buffer the decoded UYVY picture. False (logged, buffer not valid) when the frame
  /// cannot be read or decoded.
  bool FillVideoFrameBuffer(Ptr<VVideoFrameBuffer> buffer, FRAME frame, bool headerOnly) override;
  bool GetStreamInfo(VideoStreamInfo& info) override;

  /// The audio of frame 0; false when it carries none.
  bool GetAudioFormat(DvAudioFormat* format);
  /// The samples of one frame's channel pair (0, or 2 for the second pair of DV50)
  /// interleaved into `destination`, which holds `capacity` 16-bit samples; `*count`
  /// gets the samples per channel. False (logged) when the frame carries no usable
  /// audio or the destination cannot hold count x 2 samples.
  bool GetFrameAudio(int32_t frame, int32_t channelPair, int16_t* destination, int32_t capacity, int32_t* count,
                     int32_t option);
  /// `count` samples of channel `channel` (0-3) from sample `start` of the file's
  /// audio, in `bytesPerSample` (2: 16-bit, 4: float, 3: 24-bit little-endian); frames
  /// keep the sample counts they carry. False when a frame in the range has no audio.
  bool GetAudioSamples(void* destination, int64_t start, int32_t count, int32_t channel, int32_t bytesPerSample,
                       int32_t option) override;
  /// Whether playing may read ahead.
  virtual bool AllowReadAhead() { return true; }

  /// The play rate the next fills read for (10000: normal forward play).
  void SetPlayRate(int32_t rate) { m_playRate = rate; }
  int32_t GetCompression() const { return m_compression; }
  int32_t GetDvFrameSize() const { return m_frameSize; }
  int32_t GetCodedWidth() const { return m_codedWidth; }
  /// Reads of frames from the file (one for all the frames a read ahead takes in), and
  /// frames served from the read-ahead buffer.
  int64_t GetFrameReads() const { return m_frameReads; }
  int64_t GetBufferHits() const { return m_bufferHits; }
  /// Sources alive in the process; the last one to go closes the shared decoders.
  static int32_t GetLiveCount();

 private:
  bool Detect(int64_t length);
  /// The frame's bytes, from the disk cache, the read-ahead buffer or the file; the
  /// DV lock must be held.
  const uint8_t* FetchFrame(int32_t frame);

  int32_t m_frameSize = 0;
  int32_t m_compression = 0;
  int32_t m_codedWidth = 0;
  int32_t m_playRate = kNormalPlay;
  uint64_t m_opening = 0;
  int64_t m_frameReads = 0;
  int64_t m_bufferHits = 0;
  std::vector<uint8_t> m_frameCopy;
  std::vector<int64_t> m_audioStarts;  // first sample of each frame, as far as known
};
