// DecklinkSourceFilter: the program's source of the output card, with its video output
// pin (this file) and its audio output pin (DecklinkSourceFilterAudioOutputPin).
//
// The video pin owns a fixed set of card-sized buffers, each bound for good to one
// sample of its pool (CCustomAllocator2): N play buffers form a ring into which the
// video cache writes pictures ahead of the play head, and eight jog buffers hold
// line-doubled single fields for still pictures. Each frame period the card asks the
// pin for its next picture; the pin hands out the ring strictly in order, starting a
// few frames ahead of the engine's position, and never copies a picture then (except
// the one-off line doubling of a still field). The synchronisation moves the filter's
// reference frame by whole frames, which makes the ring skip or repeat a frame.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/VideoOutputDevice.h"
#include "video/CCustomAllocator2.h"

class VAudioEngine;
class TextRaster;
class DecklinkSourceFilter;
class DecklinkSourceFilterAudioOutputPin;

class DecklinkSourceFilterOutputPin : public plat::VideoOutputFeed {
 public:
  static constexpr int32_t kMaxPlayBuffers = 100;
  static constexpr int32_t kJogBuffers = 8;
  /// What `activeInfo` keeps per play buffer (−1: unknown).
  struct ActiveInfo {
    int32_t width = -1;
    int32_t height = -1;
    int32_t keyX = -1;
    int32_t keyY = -1;
  };

  explicit DecklinkSourceFilterOutputPin(DecklinkSourceFilter* owner);
  ~DecklinkSourceFilterOutputPin() override;

  // --- Format (written by the graph manager) ---
  void SetSize(int32_t width, int32_t height);
  int32_t GetWidth() const { return m_width; }
  int32_t GetHeight() const { return m_height; }
  /// 16 or 20; other depths are refused (false).
  bool SetBitDepth(int32_t depth);
  int32_t GetBitDepth() const { return m_bitDepth; }
  void SetFrameRate(double rate);
  double GetFrameRate() const { return m_frameRate; }
  /// Clamped to 1 … 99 (n ≤ 0 gives 1); applies at the next connection.
  void SetPlayBufferCount(int32_t n);
  int32_t GetPlayBufferCount() const { return m_playBufferCount; }
  /// The frame time of the format in 100 ns units (333,666 becomes 333,667).
  int64_t AvgTimePerFrame() const;
  /// Bytes of one picture: the 4:2:2 pitch of the width × the height.
  int32_t ImageSize() const;

  // --- Settings written by the video cache ---
  bool singleFieldStills = false;
  int32_t stillField = 0;
  int32_t playAdvance = 0;
  bool quickStart = false;
  int32_t driverAdvance = 5;

  // --- Connection and samples ---
  /// Sizes and commits the pool: play buffers + 8 buffers of ImageSize(); false when
  /// the pool refuses.
  bool Connect();
  /// Binds every buffer to a sample and takes them all (painting each black); false
  /// when not all could be had.
  bool AllocateAllMediaSamples();
  void FreeAllMediaSamples();
  CCustomAllocator2& GetAllocator() { return m_allocator; }

  // --- Buffer access (the video cache) ---
  uint8_t* GetNthBufferAddress(int32_t i, int32_t* size);
  uint8_t* GetNthJogFrameBufferAddress(int32_t i, int32_t* size);
  int32_t GetFrameInBuffer(int32_t i) const;
  void SetFrameInBuffer(int32_t i, int32_t f);
  ActiveInfo* GetActiveFrameInfo(int32_t i);
  /// The play buffer whose frame is nearest to f (the first of equals); 0 when none.
  int32_t FindNearestBuffer(int32_t f) const;
  /// Still picture of frame f (field given); −1 follows the engine again.
  void SetPlayFrame(int32_t f, int32_t field);
  /// Forgets what every play and jog buffer holds.
  void ForgetFrames();

  // --- Seeking ---
  void ChangeStart(int64_t start, int64_t stop);
  void ChangeStop(int64_t stop);
  int64_t GetSegmentStop() const;
  int32_t GetDeliveredCount() const;

  // --- Feed ---
  void OnStartPlay() override;
  bool NextFrame(plat::VideoOutputFrame& frame) override;

  /// The ring index the next delivery starts from (tests).
  int32_t GetNextIndex() const;
  /// The starting ring index for the nearest buffer `nearest`, in 0 … N−1.
  static int32_t StartIndex(int32_t nearest, int32_t playAdvance, int32_t advance, int32_t n);

 private:
  /// The identification picture: black with three lines of text (format, depth,
  /// driver) from the middle down.
  void FillBlack(uint8_t* data, int32_t size);
  static constexpr int32_t kStripLines = 30;
  int64_t FrameStartTime(int64_t n) const;

  DecklinkSourceFilter* m_owner;
  mutable std::recursive_mutex m_pinLock;
  std::mutex m_sampleLock;
  CCustomAllocator2 m_allocator;
  int32_t m_width = 720;
  int32_t m_height = 576;
  int32_t m_bitDepth = 16;
  double m_frameRate = 25.0;
  int32_t m_playBufferCount = 56;
  int32_t m_connectedCount = 0;
  int32_t m_deliveredCount = 0;
  int64_t m_segmentStart = 0;
  int64_t m_segmentStop = 8800000000LL;
  std::array<MediaSample*, kMaxPlayBuffers> m_playSamples{};
  std::array<MediaSample*, kJogBuffers> m_jogSamples{};
  int64_t m_nextIndex = -1;
  int32_t m_lastIndex = 0;
  std::array<std::atomic<int32_t>, kMaxPlayBuffers> m_bufferFrame;
  std::array<std::pair<int32_t, int32_t>, kJogBuffers> m_jogFrame;
  std::array<ActiveInfo, kMaxPlayBuffers> m_activeInfo{};
  bool m_delivered = false;
  bool m_ended = false;
  int32_t m_playFromFrame = -1;
  int32_t m_playFromField = 0;
  int32_t m_startFrame = 0;  // p: the engine frame when the run started
  std::unique_ptr<TextRaster> m_strip;
};

class DecklinkSourceFilter {
 public:
  /// `engine` gives the play position (not owned; may be null: position 0).
  explicit DecklinkSourceFilter(VAudioEngine* engine);
  ~DecklinkSourceFilter();
  DecklinkSourceFilter(const DecklinkSourceFilter&) = delete;
  DecklinkSourceFilter& operator=(const DecklinkSourceFilter&) = delete;

  DecklinkSourceFilterOutputPin* GetVideoPin() { return m_videoPin.get(); }
  DecklinkSourceFilterAudioOutputPin* GetAudioPin() { return m_audioPin.get(); }
  VAudioEngine* GetEngine() const { return m_engine; }
  /// The engine's present frame (0 without an engine).
  int32_t EngineFrame() const;

  /// Engine frame at which the present run started, moved by the synchronisation.
  std::atomic<int32_t> referenceFrame{0};

 private:
  VAudioEngine* m_engine;
  std::unique_ptr<DecklinkSourceFilterOutputPin> m_videoPin;
  std::unique_ptr<DecklinkSourceFilterAudioOutputPin> m_audioPin;
};
