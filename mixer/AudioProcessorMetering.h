// AudioProcessorMetering: turns the engine's raw level readings into the console's
// meter parameters.
//
// Every meter of the metering module keeps a segment bar with hold and decay, a peak
// LED with four hold modes, a running peak level and, when asked, a smoothed average
// level. The system module gets the VU readings, the phase reading and the gain
// reduction of the selected channel. A thread of its own ticks every 16 ms, asks the
// audio processor for readings and writes results into the studio model only when
// they change (peak levels: when exceeded).
//
// The processor also owns the meter scale, which maps a level in dB to a bar position,
// chosen at construction from two built-in scales by the "Scale" setting of "Audio
// Engine", and answers the level-meter controls' questions about marks and colour zones.
//
// Handlers (on the thread that sets a parameter) and the metering thread share the
// meter records: every shared field is an atomic 32-bit value, so a change takes effect
// at the latest one tick later. No lock is held while the studio model is called.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

class AudioProcessor;
class AverageLevelHandler;
class AveragingTimeHandler;
class IntergrationTimeHandler;
class MeterLedHandler;
class PeakLedHandler;
class PeakLevelHandler;
class SegmentCountHandler;
class SegmentDecayTimeHandler;
class StudioModel;
class SyncEvent;
class VUMeterSettingsHandler;

/// A meter scale: up to 12 labelled points and a lookup from -100.0 .. 0.0 dB (in
/// tenths) to the bar position in thousandths of the height.
struct MeterScale {
  struct Point {
    float position;  ///< percent of the height
    float level;     ///< dB
    char16_t label[16];
  };
  float lowest = 0.0f;
  float lowerZone = 0.0f;
  float upperZone = 0.0f;
  int32_t count = 0;
  Point points[12] = {};
  int32_t lookup[1001] = {};

  static const MeterScale& Standard();
  static const MeterScale& Extended();
  /// Fills the lookup from the points.
  void FillLookup();
};

/// Where a walk over a scale's marks stands.
struct ScaleMarkIterator {
  int32_t index = 0;
  int32_t step = 1;
  int32_t height = 0;
  const MeterScale* scale = nullptr;
};

/// One meter's state. Shared fields are atomic (see the header comment); the history
/// and its sum belong to the metering thread.
struct MeterRecord {
  std::atomic<float> bar{0.0f};                 ///< segments (meter 199: scale units)
  std::atomic<int32_t> holdCountdown{0};        ///< ms before the bar may fall
  std::atomic<int32_t> holdTime{55};            ///< ms
  std::atomic<int32_t> decayTime{1000};         ///< ms for the full scale
  std::atomic<int32_t> decayPerSegment{1};      ///< ms
  std::atomic<int32_t> segmentCount{0};
  std::atomic<int32_t> lastLed{0};              ///< the METER_LED value last sent
  std::atomic<int32_t> peak{-200};              ///< tenths of a dB
  std::atomic<int32_t> skipCountdown{0};        ///< ticks
  std::atomic<int32_t> holdMode{0};             ///< 0 off, 1 2.5 s, 2 5 s, 3 until reset
  std::atomic<int32_t> peakLedValue{0};
  std::atomic<int32_t> peakLedCountdown{-1};    ///< ms
  float history[64] = {};
  float windowSum = 0.0f;
  std::atomic<bool> reset{false};
  std::atomic<bool> averaging{false};
  std::atomic<float> average{-100.0f};          ///< dB
  std::atomic<int32_t> lastAverageSent{0};      ///< tenths of a dB
};

class AudioProcessorMetering {
 public:
  static constexpr int32_t kTickMilliseconds = 16;
  static constexpr int32_t kRefreshPeriod = 31;  ///< ticks between average publications
  static constexpr int32_t kWindow = 21;         ///< readings in an averaged meter's window
  static constexpr int32_t kPlainMeter = 199;    ///< the meter whose bar is the scale index

  /// Builds the records, registers the handlers, fills the scale lookup, resets meter
  /// 199 and, unless told otherwise, starts the metering thread.
  explicit AudioProcessorMetering(AudioProcessor* owner, bool startThread = true);
  /// Stops the thread, then unregisters and deletes the handlers.
  ~AudioProcessorMetering();
  AudioProcessorMetering(const AudioProcessorMetering&) = delete;
  AudioProcessorMetering& operator=(const AudioProcessorMetering&) = delete;

  /// One tick: readings in, meter parameters out.
  void UpdateMeters();
  /// Resets one meter's bar state (and skips it for two ticks).
  void InitMeter(int32_t meter);
  /// Sends PEAK_LED and arms the LED's countdown by the meter's hold mode.
  void SetPeakLed(int32_t meter, int32_t value);
  /// An entry of 0 or more makes the meter averaged; its window starts again.
  void SetMeterMap(int32_t meter, int32_t value);
  /// The last processed level of a meter (linear); false and 0.0 outside the meters.
  bool GetAverageLevel(int32_t meter, float& level) const;
  /// Gain reduction of the selected channel; false without an index.
  bool UpdateGainReduction(int32_t module, int32_t channel, int32_t index);

  /// A level in dB (clamped to -100..0) as a lookup index 0..1000.
  static int32_t LevelToScaleIndex(float db);
  /// Every step-th mark, step the least for which at most `maximum` marks are given.
  void BeginScaleMarks(ScaleMarkIterator& it, int32_t height, int32_t maximum) const;
  /// The next mark: pixel offset from the bottom, label and, when asked, position (%)
  /// and level (dB). False when none is left.
  bool NextScaleMark(ScaleMarkIterator& it, int32_t& pixel, const char16_t*& label, float* position = nullptr,
                     float* level = nullptr) const;
  /// Sets the level-meter controls' zone boundaries for a height in pixels.
  bool SetScaleZones(int32_t height) const;

  // For the handlers.
  int32_t GetMeterCount() const { return m_count; }
  MeterRecord& Record(int32_t meter) { return m_records[std::size_t(meter)]; }
  const MeterScale& GetScale() const { return *m_scale; }
  void SetVuScales(double left, double right);
  double GetVuScaleLeft() const { return m_vuScaleLeft.load(); }
  double GetVuScaleRight() const { return m_vuScaleRight.load(); }
  int32_t GetMeterMap(int32_t meter) const { return m_indexMap[std::size_t(meter)]; }
  StudioModel& Model() const { return *m_model; }

 private:
  void ThreadMain();
  void UpdateMeter(int32_t i, int32_t elapsed, int32_t w, int32_t c, float reading);
  void SetIfChanged(int32_t module, int32_t channel, int32_t parameter, int32_t value);

  std::unique_ptr<SegmentCountHandler> m_segmentCount;
  std::unique_ptr<SegmentDecayTimeHandler> m_segmentDecayTime;
  std::unique_ptr<PeakLedHandler> m_peakLed;
  std::unique_ptr<MeterLedHandler> m_meterLed;
  std::unique_ptr<PeakLevelHandler> m_peakLevel;
  std::unique_ptr<VUMeterSettingsHandler> m_vuSettings;
  std::unique_ptr<IntergrationTimeHandler> m_integrationTime;
  std::unique_ptr<AverageLevelHandler> m_averageLevel;
  std::unique_ptr<AveragingTimeHandler> m_averagingTime;

  const MeterScale* m_scale;
  AudioProcessor* m_owner;
  StudioModel* m_model;
  std::unique_ptr<SyncEvent> m_stop;
  std::thread m_thread;

  int32_t m_refreshCountdown = kRefreshPeriod;
  float m_newWeight = 0.05f;
  float m_oldWeight = 0.95f;
  int32_t m_historyPosition = 0;

  int32_t m_count;
  std::unique_ptr<MeterRecord[]> m_records;
  std::unique_ptr<std::atomic<int32_t>[]> m_indexMap;
  std::unique_ptr<int32_t[]> m_mapCopy;         // handed to the engine, per tick
  std::unique_ptr<float[]> m_levels;            // the engine's readings, metering thread only
  std::unique_ptr<std::atomic<float>[]> m_published;  // the processed levels, for any thread
  int64_t m_lastTick = 0;
  std::atomic<double> m_vuScaleLeft;
  std::atomic<double> m_vuScaleRight;
};

/// The level-meter controls' zone boundaries in pixels (shared by all of them): bar
/// positions above `lower` take the second colour, above `upper` the third.
struct MeterZones {
  int32_t lower;
  int32_t upper;
};
MeterZones GetMeterZones();
