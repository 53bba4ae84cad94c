// VideoClip: the clip of a picture track, a stretch of a video source.
//
// Positions and lengths stay on frame boundaries of the project's frame rate: starts
// are truncated to a frame, ends and moves rounded to the nearest one. The clip has
// its own frame rate (the rate at which its source's frames play at normal speed; a
// negative rate plays them backwards) and two picture flags, flip and field switch,
// which it hands to every frame it delivers. Asked for samples, it renders silence.
//
// The clip keeps its source's identity while the source is offline. Its virtual
// operations are the clip interface's 90 and slots 90 to 97 below (docs/slots.md).
#pragma once

#include <cstdint>

#include "runtime/FrameRate.h"
#include "timeline/model/VClip.h"

class VVideoSource;

class VideoClip : public VClip {
 public:
  VideoClip();
  VideoClip(const VideoClip& other);
  ~VideoClip() override;

  /// "VideoClip".
  const char* GetClassName() const override;
  void Serialize(VArchive& archive) override;

  int32_t GetMediaType() override;
  Ptr<VMedia> GetMedia() override;
  void ReleaseMedia() override;
  bool IsMediaOffline() override;
  void SetStart(const SAMPLE64& start) override;
  SAMPLE64 GetEnd() override;
  void SetEnd(const SAMPLE64& end) override;
  void SetDuration(const SAMPLE64& duration) override;
  SAMPLE64 OriginalDuration() override;
  double GetRateRatio() override;
  void SetRateRatio(double ratio) override;
  bool NeedsLiveSrc() override;
  SAMPLE64 MoveBy(const SAMPLE64& delta) override;
  void MoveTo(const SAMPLE64& time) override;
  const char16_t* GetDescription() override;
  bool FillBufferWithSamples(void* buffer, const SAMPLE64& time, int32_t count, int32_t bytesPerSample, bool applyGain,
                             bool applyEq, int32_t fadeBehaviour) override;
  Ptr<VClip> Clone() override;
  /// Sets the frame number of `frame` for `time` and has the source decode that frame
  /// into the record's picture memory (only its format when `b` is not 0).
  bool GetVideoFrame(const SAMPLE64& time, Ptr<ClipFrameBuffer> frame, int32_t a, int32_t b) override;
  bool IsMediaImported() override;
  bool HasTemporaryGuid() override;
  MediaGuid GetMediaGuid() override;
  int32_t GetClipType() override;

  // Slots 90 to 97 ------------------------------------------------------------------
  /// The source's frame rate; 25/1 without a source.
  virtual FrameRate GetVideoFormat();                 // 90
  virtual FrameRate GetFrameRate();                   // 91
  virtual void SetFrameRate(const FrameRate& rate);   // 92
  virtual void SetMediaGuid(const MediaGuid& guid);   // 93
  virtual void SetFlipped(bool flipped);              // 94
  virtual bool IsFlipped();                           // 95
  virtual void SetSwitchFields(bool switchFields);    // 96
  virtual bool IsSwitchFields();                      // 97

  /// Attaches a source (null detaches it); the clip keeps its number of frames, now
  /// timed at the source's rate.
  void SetVideoSource(const Ptr<VVideoSource>& source);
  Ptr<VVideoSource> GetVideoSource() const;
  SAMPLE64 GetSourceLength() const { return m_sourceLength; }

 private:
  Ptr<VVideoSource> m_videoSource;
  SAMPLE64 m_sourceLength;
  MediaGuid m_mediaGuid;
  FrameRate m_frameRate{25, 1, false};
  uint8_t m_flipped = 0;
  uint8_t m_switchFields = 0;
};
