// What an audio track's scroller fill sees of a waveform strip: the track caches' fills
// (initial, incremental, the clipboard ghost) reach the strip through this, on the
// cache and profile threads. No Qt here.
#pragma once

#include "gui/views/CAudioScroller.h"
#include "timeline/model/TrackScrollers.h"
#include "timeline/model/VClip.h"

// An adapter that adds no state but its pointer to the strip: what is set here is set on the
// strip, and what is read comes from there.
class AudioStripFeed : public AudioTrackScroller {
 public:
  // The strip must not be null, since the methods use it without a check.
  explicit AudioStripFeed(Ptr<CAudioScroller> strip) : m_strip(std::move(strip)) {}
  const char* GetClassName() const override { return "AudioStripFeed"; }

  // A null name becomes an empty one, so the strip is not handed a null pointer.
  void SetTrackName(const char16_t* name) override { m_strip->SetName(name ? name : u""); }
  // Forwarded values have no effect on a strip.
  void ForwardValue(int32_t) override {}
  // The width is the length of the strip's ring.
  int32_t GetWidth() override { return m_strip->GetRingLength(); }
  double GetSamplesPerValue() override { return m_strip->GetSamplesPerPixel(); }
  // The scale is set in whole samples but read back as a double, so a fractional scale can be seen
  // through this interface but not set.
  void SetSamplesPerValue(int32_t samplesPerValue) override { m_strip->SetSamplesPerPixel(samplesPerValue); }
  bool IsReady() override { return m_strip->IsFilled(); }
  void DrawTitle() override { m_strip->UpdateNameTexture(); }
  bool InitialBufFil(const int16_t* values, int32_t count, const SAMPLE64& start,
                     const Ptr<SimplePlaylist>& playlist) override {
    return m_strip->InitialBufFil(values, count, start, playlist);
  }
  void bufFill(const int16_t* values, int32_t count, const SAMPLE64& start, const Ptr<SimplePlaylist>& playlist,
               bool backward) override {
    m_strip->bufFill(values, count, start, playlist, backward);
  }
  bool RedrawFromPlaylist(const Ptr<SimplePlaylist>& playlist) override { return m_strip->RedrawWithClips(playlist); }
  void GetFillRequest(SAMPLE64* start, int32_t* count, int32_t direction) override;
  void UpdateScrollDirection(int32_t direction) override;
  SAMPLE64 GetCurrentTime() override { return m_strip->GetScrollTime(); }
  void SetCurrentTime(const SAMPLE64& time) override { m_strip->SetScrollTime(time); }
  void ScrollBy(int64_t samples) override { m_strip->ScrollBy(double(samples)); }
  // Forward is the last time held and backward the first; swapping them would turn round what a
  // caller sees as filled.
  SAMPLE64 GetForwardEdge() override { return m_strip->GetHeldLast(); }
  SAMPLE64 GetBackwardEdge() override { return m_strip->GetHeldFirst(); }
  bool CreateCopySurface(const int16_t* values, int32_t count) override {
    return m_strip->CreateCopySurface(values, count);
  }
  void DestroyCopySurface() override { m_strip->ReleaseCopySurface(); }

  // The reference lives only as long as this feed; copy the pointer to keep the strip longer.
  const Ptr<CAudioScroller>& Strip() const { return m_strip; }

 private:
  Ptr<CAudioScroller> m_strip;
};
