// NoiseGenerator: the system plug-in that plays white or pink test noise into the mixer.
//
// It follows the console's signal generator: on/off, level (tenths of a decibel) and
// noise type of the oscillator module, and the project sample rate. The noise is
// computed off the audio path into a ten-second buffer whenever one of those changes,
// and Process only copies from it in a loop; while a change is being computed the
// processing thread gets a silent block instead of waiting.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "base/Ptr.h"
#include "effects/AudioPlugin.h"

class StudioModel;
class NoiseStudioSubscriber;

/// A 15-bit pseudo-random source (0..32767), the same sequence for the same seed.
class NoiseRandom {
 public:
  explicit NoiseRandom(uint32_t seed = 1) : m_state(seed) {}
  void Seed(uint32_t seed) { m_state = seed; }
  int32_t Next() {
    m_state = m_state * 214013u + 2531011u;
    return int32_t((m_state >> 16) & 0x7FFF);
  }

 private:
  uint32_t m_state;
};

class NoiseGenerator : public AudioPlugin {
 public:
  static constexpr float kWhiteOffsetDb = 1.77f;
  static constexpr float kPinkOffsetDb = -7.7f;
  static constexpr int32_t kBufferSeconds = 10;

  /// Subscribes to the generator's parameters of `model` (none: not subscribed, driven
  /// by the setters alone); seeded from the clock.
  explicit NoiseGenerator(StudioModel* model);
  ~NoiseGenerator() override;

  bool Process(float* const* inputs, float* const* outputs) override;
  std::u16string GetName() override { return u"Generator"; }
  std::u16string GetCategory() override { return u"SYSTEM"; }
  int32_t GetNumInputs() override { return 0; }
  int32_t GetNumOutputs() override { return 1; }
  bool SetBlockSize(int32_t samples) override;
  int32_t GetBlockSize() override;
  bool HasEditor() override { return false; }
  std::u16string GetInputName(int32_t) override { return u""; }
  std::u16string GetOutputName(int32_t) override { return u"Noise"; }
  bool IsSystemPlugin() override { return true; }

  // What the console's parameters set (the subscriber calls these).
  void SetEnabled(bool on);
  /// Regenerates with the filter states reset.
  void SetPink(bool pink);
  /// Tenths of a decibel; regenerates.
  void SetLevel(int32_t tenthsDb);
  /// A new buffer of ten seconds at `rate`, regenerated; 0 or less frees it.
  void SetSampleRate(int32_t rate);
  /// Restarts the random sequence (tests); regenerates.
  void Seed(uint32_t seed);

  bool IsEnabled();
  bool IsPink();
  int32_t GetBufferLength();
  int32_t GetReadPosition();
  /// The whole noise buffer as it stands.
  std::vector<float> CopyBuffer();
  /// The linear gain of a level and noise type (10 ^ ((level + offset) / 20)).
  static float GainFor(float levelDb, bool pink);

 private:
  friend class NoiseStudioSubscriber;
  /// The caller holds the lock.
  void Regenerate();

  std::mutex m_lock;
  std::atomic<int32_t> m_blockSize{512};
  bool m_enabled = false;
  bool m_pink = false;
  int32_t m_levelTenths = 0;
  float m_b[7] = {};
  std::vector<float> m_buffer;
  int32_t m_readPosition = 0;
  NoiseRandom m_random;
  StudioModel* m_model = nullptr;
  Ptr<NoiseStudioSubscriber> m_subscriber;
};
