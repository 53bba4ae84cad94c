// The engine and picture source a video cache is driven with in tests: an engine that
// stands at a position and speed the test sets, and a cache whose picture source
// writes a frame's number into its buffer, takes a set time in simulated
// milliseconds and records the order of the loads.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/Clock.h"
#include "engines/DirectXVideoFrameBuffer.h"
#include "engines/VAudioEngine.h"
#include "media/store/VVideoFrameBuffer.h"
#include "timeline/model/VClip.h"  // before the mixer, which holds clips by Ptr
#include "mixer/Mixer.h"
#include "timeline/model/SimplePlaylist.h"
#include "runtime/Sample64.h"
#include "video/CVideoCache.h"

class FakeEngine : public VAudioEngine {
 public:
  int32_t speed = 0;
  SAMPLE64 time;

  bool SetSampleRate(const EngineSampleRate&) override { return true; }
  EngineSampleRate GetSampleRate() override { return {}; }
  bool SetBytesPerSample(int32_t) override { return true; }
  int32_t GetBytesPerSample() override { return 2; }
  bool Start() override { return true; }
  bool Shutdown() override { return true; }
  bool Reinitialise() override { return true; }
  int32_t GetNumInputChannels() override { return 0; }
  int32_t GetNumOutputChannels() override { return 2; }
  bool RecordAt(const SAMPLE64&) override { return false; }
  bool SetPlaySpeed(int32_t s) override {
    speed = s;
    return true;
  }
  bool Play() override { return SetPlaySpeed(10000); }
  bool PlayReverse() override { return SetPlaySpeed(-10000); }
  bool Stop() override { return SetPlaySpeed(0); }
  bool StopAt(const SAMPLE64&) override { return Stop(); }
  int32_t GetPlaySpeed() override { return speed; }
  bool IsPlaying() override { return speed != 0; }
  bool IsRecording() override { return false; }
  void PeriodicRoutine() override {}
  void Jog() override {}
  void JogBy(int64_t) override {}
  void GetJogTarget(SAMPLE64& target) override { target = time; }
  void JogTo(const SAMPLE64& t) override { time = t; }
  void GetCurrentTime(SAMPLE64& t) override { t = time; }
  bool SetCurrentTime(const SAMPLE64& t) override {
    time = t;
    return true;
  }
  void CreateMixer(const Ptr<Mixer>&) override {}
  Ptr<Mixer> GetMixer() override { return Ptr<Mixer>(); }
  int32_t GetMaxPlaySpeed() override { return 80000; }
};

/// A cache whose picture source is simulated (see the file comment).
class SimulatedSourceCache : public CVideoCache {
 public:
  explicit SimulatedSourceCache(ManualClock* clock) : m_clock(clock) {}

  int32_t loadMs = 0;
  bool cardOutput = false;
  /// The status the source reports for every frame (0 fills the picture).
  int32_t sourceStatus = kStatusFilled;
  std::vector<int32_t> loads;

 protected:
  bool FillFromSource(const Ptr<SimplePlaylist>&, const SAMPLE64& time, const Ptr<VVideoFrameBuffer>& buffer,
                      int32_t, int32_t* status) override {
    const FRAME f(time);
    loads.push_back(f.GetValue());
    if (m_clock != nullptr) m_clock->AdvanceMilliseconds(loadMs);
    *status = sourceStatus;
    if (sourceStatus != kStatusFilled) return false;
    buffer->width = 480;
    buffer->height = 288;
    buffer->frameNumber = f.GetValue();
    // The picture is one grey whose luma tells the frame: 20 + frame mod 200. One line is
    // made and copied to every line (the thread sanitizer checks a copy as one range, where
    // a store of each byte was most of a loading thread's time).
    if (auto* surface = dynamic_cast<DirectXVideoFrameBuffer*>(buffer.get())) {
      uint8_t* pixels = surface->GetPixels();
      std::array<uint8_t, 480 * 2> line;
      for (int x = 0; x < 480; ++x) line[x * 2] = 128, line[x * 2 + 1] = uint8_t(20 + f.GetValue() % 200);
      for (int y = 0; y < 288 && pixels != nullptr; ++y) {
        std::memcpy(pixels + std::ptrdiff_t(y) * surface->GetPitch(), line.data(), line.size());
      }
    }
    return true;
  }
  bool UsesCardOutput() const override { return cardOutput; }

 private:
  ManualClock* m_clock;
};
