// AudioProcessorDynamics: turns the console's compressor, gate/expander, limiter and
// makeup-gain settings into words of the mixing engine's dynamics processing.
//
// Each processing index (the audio processor's GetChannelIndex of a channel or bus
// element) keeps the few values that several parameters combine: the makeup gain, the
// compressor threshold and the three in switches. Everything reaches the engine through
// the owner's WriteDspWord. Word map of index c, with q = c / 19 and r = c % 19 (19
// channels to a block of 1000 words):
//   1000q + 24r + 38/42, 39/43   compressor attack, release: x, 1 - x
//   1000q + 24r + 46/50, 47/51   gate attack, release
//   1000q + 24r + 54/58, 55/59   limiter attack, release
//   1000q + 4r + 639, 563        compressor threshold t, -t
//   1000q + 4r + 715             -(1 - 1/ratio)
//   1000q + 4r + 570, 646, 722, 798   gate A, B, C, -(slope - 1)
//   1000q + 4r + 577, 653, 729   limiter -f, f, -0.95
//   1000q + 4r + 544, 312        makeup factor, 1.0
// The makeup words sit in the same 1000-word block as the rest of the index's words. The
// matrix writes a bus leg's master level to the makeup words of the leg's index, so both
// processors address them through LaneWord: one layout, one block size.
//
// Handlers run on the thread that sets the parameter; the per-index values are atomic
// so that two such threads never tear one.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class AudioProcessor;
class DynParHandler;
class StudioModel;

/// A 1001-point curve of a dynamics setting: entry i is the value of setting i/10.
class DynamicsCurve {
 public:
  struct Breakpoint {
    int32_t index;
    float value;
  };
  /// Fills between breakpoints geometrically (times) or linearly (ratios); the running
  /// value is kept in double precision, each entry stored as a float.
  DynamicsCurve(std::initializer_list<Breakpoint> points, bool geometric);
  float At(int32_t i) const { return m_values[std::size_t(i)]; }
  static constexpr int32_t kLast = 1000;

  static const DynamicsCurve& CompressorAttack();
  static const DynamicsCurve& GateAttack();
  static const DynamicsCurve& LimiterAttack();
  static const DynamicsCurve& Release();
  static const DynamicsCurve& CompressorRatio();  ///< 1 - 1/ratio
  static const DynamicsCurve& ExpanderRatio();

 private:
  float m_values[kLast + 1];
};

class AudioProcessorDynamics {
 public:
  static constexpr int32_t kIndices = 310;
  /// 20 log10(2): dB per unit of the engine's level words.
  static constexpr double kLevelUnit = 6.020599913279624;

  /// Which addresses a change of a handler reaches.
  enum class Targets {
    kElements,  ///< bus modules 4..8: every element of a bus master; others: the channel
    kLimiter,   ///< as kElements, but only tracks and lives besides the buses
    kSingle,    ///< the channel's own index, for every module
  };

  /// Reads the rate, registers the twelve handlers and writes the neutral threshold and
  /// makeup words of every index.
  explicit AudioProcessorDynamics(AudioProcessor* owner);
  ~AudioProcessorDynamics();
  AudioProcessorDynamics(const AudioProcessorDynamics&) = delete;
  AudioProcessorDynamics& operator=(const AudioProcessorDynamics&) = delete;

  /// Time constants written from now on use the rate; nothing is rewritten.
  void SetSampleRate(double rate) { m_rate.store(rate, std::memory_order_relaxed); }
  double GetSampleRate() const { return m_rate.load(std::memory_order_relaxed); }

  // The per-index values (index 0 .. kIndices - 1).
  void SetMakeupGain(int32_t c, int32_t v) { m_channels[std::size_t(c)].makeupGain.store(v); }
  void SetCompressorIn(int32_t c, int32_t v) { m_channels[std::size_t(c)].compressorIn.store(v); }
  void SetThreshold(int32_t c, float v) { m_channels[std::size_t(c)].threshold.store(v); }
  void SetLimiterIn(int32_t c, int32_t v) { m_channels[std::size_t(c)].limiterIn.store(v); }
  void SetGateIn(int32_t c, int32_t v) { m_channels[std::size_t(c)].gateIn.store(v); }
  int32_t GetMakeupGain(int32_t c) const { return m_channels[std::size_t(c)].makeupGain.load(); }

  /// t (the threshold while the compressor is in, else 0) and -t.
  void WriteThresholdWords(int32_t c);
  /// 10^(g/200) of the makeup gain g (clamped to -1000..300; 0 while no section is in),
  /// then 1.0.
  void WriteMakeupWords(int32_t c);
  /// x = exp(-3 / (T rate)) and 1 - x of the time T = curve(v * 10) at the two words.
  void WriteTimeConstant(int32_t c, int32_t firstOffset, int32_t secondOffset, const DynamicsCurve& curve,
                         int32_t v);
  void WriteWord(int32_t address, double value);

  /// The word layout: 19 indices to a block of 1000 words.
  static constexpr int32_t kBlockIndices = 19;
  static constexpr int32_t kBlockWords = 1000;
  /// The lane offsets of the makeup factor (a bus leg's master level) and of its 1.0.
  static constexpr int32_t kMakeupWord = 544;
  static constexpr int32_t kUnityWord = 312;
  /// Word 1000q + 24r + offset and 1000q + 4r + offset of index c.
  static int32_t ChannelWord(int32_t c, int32_t offset);
  static int32_t LaneWord(int32_t c, int32_t offset);

  /// Runs `action` on every index the change of (module, channel) reaches; `busFirst`
  /// runs once before the elements of a bus. False when an index is missing (elements
  /// already done stay done), the channel is not a bus master, or the module is not
  /// served.
  bool ForEachTarget(int32_t module, int32_t channel, Targets targets, const std::function<void(int32_t)>& action,
                     const std::function<void()>& busFirst = {});

  AudioProcessor& Owner() const { return *m_owner; }
  StudioModel& Model() const { return *m_model; }

 private:
  struct Channel {
    std::atomic<int32_t> makeupGain{0};
    std::atomic<int32_t> compressorIn{0};
    std::atomic<float> threshold{0.0f};
    std::atomic<int32_t> limiterIn{0};
    std::atomic<int32_t> gateIn{0};
  };

  AudioProcessor* m_owner;
  StudioModel* m_model;
  std::atomic<double> m_rate{0.0};
  std::vector<std::unique_ptr<DynParHandler>> m_handlers;
  Channel m_channels[kIndices];
};
