// Helpers of the mixer tests: audio tracks whose caches hold a known pattern, a studio
// model for mute and solo, and a processor that records what it was given.
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <utility>
#include <tuple>
#include <vector>

#include "media/audio/AudioCache.h"
#include "mixer/Mixer.h"
#include "mixer/MixerInterfaces.h"
#include "timeline/model/AudioTrack.h"
#include "timeline/model/TrackStudioModel.h"
#include "timeline/model/VClip.h"
#include "timeline/model/VideoTrack.h"

/// The sample a pattern clip plays at time t: a spread of values in -scale..scale that
/// differs from sample to sample and from pattern to pattern.
inline float PatternValue(int32_t pattern, int64_t t, float scale) {
  const int64_t k = (t * 7919 + int64_t(pattern) * 104729) % 2001;
  return scale * float(k - 1000) / 1000.0f;
}

/// A clip that plays PatternValue(pattern, t, scale) at every timeline sample t from 0.
class PatternClip : public VClip {
 public:
  PatternClip(int32_t pattern, float scale) : m_pattern(pattern), m_scale(scale) {}
  PatternClip(const PatternClip& other) = default;
  const char* GetClassName() const override { return "PatternClip"; }
  int32_t GetMediaType() override { return 0; }
  int32_t GetClipType() override { return kClipTypeAudio; }
  Ptr<VClip> Clone() override { return Ptr<VClip>(new PatternClip(*this)); }
  bool FillBufferWithSamples(void* buffer, const SAMPLE64& time, int32_t count, int32_t bytesPerSample, bool, bool,
                             int32_t) override {
    const int64_t start = int64_t(std::llround(time.GetSamples()));
    for (int32_t i = 0; i < count; ++i) {
      const float v = PatternValue(m_pattern, start + i, m_scale);
      if (bytesPerSample == 4) static_cast<float*>(buffer)[i] = v;
      if (bytesPerSample == 2) static_cast<int16_t*>(buffer)[i] = int16_t(std::lrint(v * 32767.0f));
    }
    return true;
  }
  bool FillBufferWithProfiles(int16_t*, const SAMPLE64&, int32_t, double, int32_t*) override { return false; }

 private:
  int32_t m_pattern;
  float m_scale;
};

/// A clip that plays value(t) at every timeline sample t from 0 (float caches only).
class FunctionClip : public VClip {
 public:
  explicit FunctionClip(std::function<float(int64_t)> f) : m_value(std::move(f)) {}
  const char* GetClassName() const override { return "FunctionClip"; }
  int32_t GetMediaType() override { return 0; }
  int32_t GetClipType() override { return kClipTypeAudio; }
  Ptr<VClip> Clone() override { return Ptr<VClip>(new FunctionClip(m_value)); }
  bool FillBufferWithSamples(void* buffer, const SAMPLE64& time, int32_t count, int32_t bytesPerSample, bool, bool,
                             int32_t) override {
    const int64_t start = int64_t(std::llround(time.GetSamples()));
    for (int32_t i = 0; i < count && bytesPerSample == 4; ++i) static_cast<float*>(buffer)[i] = m_value(start + i);
    return bytesPerSample == 4;
  }
  bool FillBufferWithProfiles(int16_t*, const SAMPLE64&, int32_t, double, int32_t*) override { return false; }

 private:
  std::function<float(int64_t)> m_value;
};

/// The play engine the caches ask: stopped at `position`.
class StoppedEngine : public VObject, public AudioCacheEngine {
 public:
  explicit StoppedEngine(int64_t at) : position(at) {}
  double GetPlayVelocity() override { return 0; }
  SAMPLE64 GetPlayPosition() override { return SAMPLE64(position); }
  double GetCacheVelocityLimit() override { return 20000; }
  int64_t position;
};

/// Samples each test track's cache holds, from 0.
constexpr int32_t kCachedSamples = 96000;

/// An audio track numbered `number` (channel `number`) playing the pattern over a
/// long clip, its cache filled with [0, kCachedSamples). With `fill` false the cache
/// stays empty.
inline Ptr<AudioTrack> PatternTrack(int32_t number, int32_t pattern, float scale = 0.5f, bool fill = true) {
  Ptr<AudioTrack> track(new AudioTrack(Ptr<AudioCache>(new AudioCache(kCachedSamples * CacheBytesPerSample()))));
  Ptr<PatternClip> clip(new PatternClip(pattern, scale));
  clip->SetStart(SAMPLE64(int64_t(0)));
  clip->SetDuration(SAMPLE64(int64_t(10) * kCachedSamples));
  track->InsertClip(Ptr<VClip>(clip), 0, true, true);
  track->SetTrackNumber(number, number);
  if (fill) {
    Ptr<StoppedEngine> engine(new StoppedEngine(kCachedSamples / 2));
    track->SetupCache(Ptr<VObject>(engine), true, false);
  }
  return track;
}

/// A track numbered `number` playing value(t), its cache filled with [0, kCachedSamples).
inline Ptr<AudioTrack> FunctionTrack(int32_t number, std::function<float(int64_t)> value) {
  Ptr<AudioTrack> track(new AudioTrack(Ptr<AudioCache>(new AudioCache(kCachedSamples * CacheBytesPerSample()))));
  Ptr<FunctionClip> clip(new FunctionClip(std::move(value)));
  clip->SetStart(SAMPLE64(int64_t(0)));
  clip->SetDuration(SAMPLE64(int64_t(10) * kCachedSamples));
  track->InsertClip(Ptr<VClip>(clip), 0, true, true);
  track->SetTrackNumber(number, number);
  Ptr<StoppedEngine> engine(new StoppedEngine(kCachedSamples / 2));
  track->SetupCache(Ptr<VObject>(engine), true, false);
  return track;
}

inline Ptr<VTrack> AsTrack(const Ptr<AudioTrack>& track) { return Ptr<VTrack>(track.get()); }

/// A studio model that keeps mute and solo (any parameter) per (component, channel).
class MuteSoloModel : public TrackStudioModel {
 public:
  int32_t GetIntParameter(int32_t component, int32_t channel, int32_t parameter) override {
    std::lock_guard<std::mutex> lock(m_lock);
    const auto it = m_values.find({component, channel, parameter});
    return it == m_values.end() ? 0 : it->second;
  }
  void SetIntParameter(int32_t component, int32_t channel, int32_t parameter, int32_t value,
                       const Ptr<VObject>&) override {
    std::lock_guard<std::mutex> lock(m_lock);
    m_values[{component, channel, parameter}] = value;
  }
  bool UpdateParameterValue(int32_t, int32_t, int32_t, int32_t) override { return false; }

 private:
  std::mutex m_lock;
  std::map<std::tuple<int32_t, int32_t, int32_t>, int32_t> m_values;
};

/// Installs a MuteSoloModel for a scope.
class ScopedMuteSoloModel {
 public:
  ScopedMuteSoloModel() { TrackStudioModel::Install(&model); }
  ~ScopedMuteSoloModel() { TrackStudioModel::Install(nullptr); }
  MuteSoloModel model;
};

/// A processor that multiplies float samples by a factor and counts its calls.
class ScalingProcessor : public MixProcessor {
 public:
  explicit ScalingProcessor(float f) : factor(f) {}
  void Process(const void* input, void* output, const SAMPLE64&, int32_t count, int32_t bytesPerSample) override {
    ++calls;
    lastWidth = bytesPerSample;
    if (bytesPerSample != 4) return;
    const float* in = static_cast<const float*>(input);
    float* out = static_cast<float*>(output);
    for (int32_t i = 0; i < count; ++i) out[i] = in[i] * factor;
  }
  float factor;
  int32_t calls = 0;
  int32_t lastWidth = 0;
};
