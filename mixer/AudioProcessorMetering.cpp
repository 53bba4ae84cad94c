/*
 * Polls the audio processor for linear level readings and turns them into meter LEDs, peaks,
 * averages, VU, phase and gain reduction values for the studio model. One background thread calls
 * UpdateMeters on each tick, which passes the readings one by one to UpdateMeter and then handles
 * the VU, phase and gain reduction meters. Other threads meet it through atomics: the map and
 * reset flag going in, the published levels coming out. A MeterScale, chosen once at construction,
 * maps decibels to a position on the meter through a lookup table, and the same scale supplies the
 * marks and zones for drawing. Handlers must exist before a meter is initialised and must outlive
 * the thread.
 */
#include "mixer/AudioProcessorMetering.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/ApplicationProfile.h"
#include "base/AutoThread.h"
#include "base/PerformanceTimer.h"
#include "base/SyncEvent.h"
#include "mixer/AudioProcessor.h"
#include "mixer/AudioProcessorMatrix.h"
#include "mixer/MeteringHandlers.h"
#include "mixer/StudioIds.h"
#include "mixer/StudioModel.h"
#include "runtime/ConfigSection.h"

using namespace studio;

namespace {

// Zone limits in pixels, shared by the whole process: SetScaleZones writes them and GetMeterZones
// reads them, so the last height set applies to every reader.
std::atomic<int32_t> g_lowerZone{0};
std::atomic<int32_t> g_upperZone{0};

/// Truncation of a reading's arithmetic to an int; values beyond the int range, and
/// NaN (0), cannot come from a sane reading but must not be undefined.
int32_t Trunc(double v) {
  // NaN compares false with both limits below and would reach the cast, so it is caught first.
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return int32_t(v);
}

// Builds a scale from points given as position in percent, level in dB and label. The points must
// rise in both level and position, because FillLookup interpolates between neighbours, and must
// fit the points array. The zones are fractions of the meter height. Labels are cut to 15
// characters plus the terminating zero.
MeterScale MakeScale(float lowest, float lowerZone, float upperZone,
                     std::initializer_list<std::tuple<float, float, const char16_t*>> points) {
  MeterScale s;
  s.lowest = lowest;
  s.lowerZone = lowerZone;
  s.upperZone = upperZone;
  for (const auto& [position, level, label] : points) {
    MeterScale::Point& p = s.points[std::size_t(s.count++)];
    p.position = position;
    p.level = level;
    std::size_t n = 0;
    for (; label[n] != 0 && n < 15; ++n) p.label[n] = label[n];
    p.label[n] = 0;
  }
  s.FillLookup();
  return s;
}

}  // namespace

// The scale is built on the first call and lives until the program ends, so pointers to it and to
// its labels stay valid. Its zone limits of 0.75 and 0.87 coincide with the -10 and -5 dB marks.
const MeterScale& MeterScale::Standard() {
  static const MeterScale scale = MakeScale(-60.0f, 0.75f, 0.87f,
                                            {{5, -50, u"-50"},
                                             {15, -40, u"-40"},
                                             {32, -30, u"-30"},
                                             {49, -20, u"-20"},
                                             {62, -15, u"-15"},
                                             {75, -10, u"-10"},
                                             {87, -5, u"-5"},
                                             {100, 0, u"0"}});
  return scale;
}

// Both zone limits are 0.493, the position of the -18 dB mark, so the middle zone is empty on this
// scale.
const MeterScale& MeterScale::Extended() {
  static const MeterScale scale = MakeScale(-75.0f, 0.493f, 0.493f,
                                            {{3, -72, u"-72"},
                                             {12.6f, -54, u"-54"},
                                             {24, -42, u"-42"},
                                             {36.7f, -24, u"-24"},
                                             {49.3f, -18, u"-18"},
                                             {62, -12, u"-12"},
                                             {74.7f, -6, u"-6"},
                                             {87.3f, -3, u"-3"},
                                             {100, 0, u"0"}});
  return scale;
}

// Fills one entry per tenth of a dB from -100 to 0 dB with a position from 0 to 1000. Levels below
// the lowest give 0, those between two points are interpolated linearly, and those above the last
// point give 1000. On the standard scale -45 dB lies halfway between 5 and 15 percent, so its
// entry is about 100.
void MeterScale::FillLookup() {
  std::fill(std::begin(lookup), std::end(lookup), 0);
  float l = -100.0f;
  // The step of 0.1 is not exact in a float, but LevelToScaleIndex rounds to the nearest entry, so
  // the small drift skips none.
  for (; l < lowest; l += 0.1f) lookup[AudioProcessorMetering::LevelToScaleIndex(l)] = 0;
  // The first segment starts at position 0 at the lowest level, although no point is listed there.
  float previousPosition = 0.0f;
  float previousLevel = l;
  for (int32_t k = 0; k < count; ++k) {
    const Point& p = points[std::size_t(k)];
    for (; l < p.level; l += 0.1f) {
      const float position =
          previousPosition + (l - previousLevel) * (p.position - previousPosition) / (p.level - previousLevel);
      lookup[AudioProcessorMetering::LevelToScaleIndex(l)] = int32_t(position * 1000.0f / 100.0f);
    }
    previousPosition = p.position;
    previousLevel = p.level;
  }
  for (; l < 0.0f; l += 0.1f) lookup[AudioProcessorMetering::LevelToScaleIndex(l)] = 1000;
  // Set last, because the walk stops short of 0 dB and rounding may have put a slightly lower
  // value here.
  lookup[1000] = 1000;
}

AudioProcessorMetering::AudioProcessorMetering(AudioProcessor* owner, bool startThread)
    : m_owner(owner),
      m_model(&owner->Model()),
      m_count(std::max(0, owner->Model().GetModuleProperty(MT_METERING, 0))),
      m_vuScaleLeft(std::pow(10.0, -0.85) * 1.273),
      m_vuScaleRight(std::pow(10.0, -0.85) * 1.273) {
  // Meter 199 is always addressed.
  m_count = std::max(m_count, kPlainMeter + 1);
  m_records = std::make_unique<MeterRecord[]>(std::size_t(m_count));
  m_indexMap = std::make_unique<std::atomic<int32_t>[]>(std::size_t(m_count));
  m_mapCopy = std::make_unique<int32_t[]>(std::size_t(m_count));
  m_levels = std::make_unique<float[]>(std::size_t(m_count));
  m_published = std::make_unique<std::atomic<float>[]>(std::size_t(m_count));
  for (int32_t i = 0; i < m_count; ++i) {
    // A negative map entry makes UpdateMeter use hold and decay for the meter instead of the
    // sliding window.
    m_indexMap[std::size_t(i)].store(-1);
    m_levels[std::size_t(i)] = 0.0f;
    m_published[std::size_t(i)].store(0.0f);
  }

  m_scale = ConfigProfile().GetProfileInt(u"Audio Engine", u"Scale", 0) != 0 ? &MeterScale::Extended()
                                                                            : &MeterScale::Standard();

  m_segmentCount = std::make_unique<SegmentCountHandler>(this);
  m_model->RegisterIntParameterHandler(SEGMENT_COUNT, m_segmentCount.get());
  m_segmentDecayTime = std::make_unique<SegmentDecayTimeHandler>(this);
  m_model->RegisterIntParameterHandler(SEGMENT_DECAY_TIME, m_segmentDecayTime.get());
  m_peakLed = std::make_unique<PeakLedHandler>(this);
  m_model->RegisterIntParameterHandler(PEAK_LED, m_peakLed.get());
  m_model->RegisterIntParameterHandler(PEAK_HOLD_MODE, m_peakLed.get());
  m_meterLed = std::make_unique<MeterLedHandler>(this);
  m_model->RegisterIntParameterHandler(METER_LED, m_meterLed.get());
  m_peakLevel = std::make_unique<PeakLevelHandler>(this);
  m_model->RegisterIntParameterHandler(PEAK_LEVEL, m_peakLevel.get());
  m_vuSettings = std::make_unique<VUMeterSettingsHandler>(this);
  for (int32_t p : {VU_REFERENCE_LEVEL, VU_TRIM_LEFT, VU_TRIM_RIGHT}) {
    m_model->RegisterIntParameterHandler(p, m_vuSettings.get());
  }
  m_integrationTime = std::make_unique<IntergrationTimeHandler>(this);
  m_model->RegisterIntParameterHandler(INTEGRATION_TIME, m_integrationTime.get());
  m_averageLevel = std::make_unique<AverageLevelHandler>(this);
  m_model->RegisterIntParameterHandler(AVERAGE_LEVEL, m_averageLevel.get());
  m_averagingTime = std::make_unique<AveragingTimeHandler>(this);
  m_model->RegisterIntParameterHandler(AVERAGING_TIME, m_averagingTime.get());

  // Needs m_meterLed, which InitMeter uses without a check, and has to come before the thread
  // starts updating the records.
  InitMeter(kPlainMeter);

  // The millisecond clock counts from the first stopwatch of the process.
  PerformanceTimer clockStart;
  m_lastTick = GetMillisecondTime();
  m_stop = std::make_unique<SyncEvent>(true);
  // Started last, when all the state the thread reads is in place. Without the thread nothing here
  // calls UpdateMeters.
  if (startThread) m_thread = std::thread([this] { ThreadMain(); });
}

// The thread is joined first because its updates send values through the handlers. Each handler is
// then unregistered before it is destroyed, so the model holds no pointer to a deleted one; the
// peak LED handler is registered for two parameters and needs both removed.
AudioProcessorMetering::~AudioProcessorMetering() {
  m_stop->Set();
  if (m_thread.joinable()) m_thread.join();
  m_model->UnregisterIntParameterHandler(SEGMENT_COUNT, m_segmentCount.get());
  m_segmentCount.reset();
  m_model->UnregisterIntParameterHandler(SEGMENT_DECAY_TIME, m_segmentDecayTime.get());
  m_segmentDecayTime.reset();
  m_model->UnregisterIntParameterHandler(PEAK_LED, m_peakLed.get());
  m_model->UnregisterIntParameterHandler(PEAK_HOLD_MODE, m_peakLed.get());
  m_peakLed.reset();
  m_model->UnregisterIntParameterHandler(PEAK_LEVEL, m_peakLevel.get());
  m_peakLevel.reset();
  m_model->UnregisterIntParameterHandler(METER_LED, m_meterLed.get());
  m_meterLed.reset();
  for (int32_t p : {VU_REFERENCE_LEVEL, VU_TRIM_LEFT, VU_TRIM_RIGHT}) {
    m_model->UnregisterIntParameterHandler(p, m_vuSettings.get());
  }
  m_vuSettings.reset();
  m_model->UnregisterIntParameterHandler(INTEGRATION_TIME, m_integrationTime.get());
  m_integrationTime.reset();
  m_model->UnregisterIntParameterHandler(AVERAGE_LEVEL, m_averageLevel.get());
  m_averageLevel.reset();
  m_model->UnregisterIntParameterHandler(AVERAGING_TIME, m_averagingTime.get());
  m_averagingTime.reset();
}

void AudioProcessorMetering::ThreadMain() {
  SetThreadName(0xFFFFFFFFu, "AudioProcessorMetering");
  // Restarts the clock so that the time between construction and thread start does not count as
  // decay in the first pass.
  m_lastTick = GetMillisecondTime();
  while (!m_stop->Wait(kTickMilliseconds)) UpdateMeters();
}

// Resets the bar, hold and LED of a meter and derives its decay from SEGMENT_COUNT. Peak, average
// and peak LED state are left as they are. An index out of range is ignored.
void AudioProcessorMetering::InitMeter(int32_t meter) {
  if (meter < 0 || meter >= m_count) return;
  MeterRecord& r = Record(meter);
  r.bar.store(0.0f);
  r.decayTime.store(2000);
  const int32_t segments =
      meter == kPlainMeter ? 0 : m_model->GetIntParameter(MT_METERING, meter, SEGMENT_COUNT, 0);
  r.segmentCount.store(segments);
  r.holdTime.store(55);
  r.holdCountdown.store(0);
  // More segments than milliseconds of decay still fall at least 1 ms per segment.
  const int32_t perSegment = segments > 0 ? std::max(r.decayTime.load() / segments, 1) : 1;
  // With 2000 ms of decay, 20 segments give 100 ms each. The value must never be 0, since
  // UpdateMeter divides by it; a meter without segments gets 1.
  r.decayPerSegment.store(perSegment);
  // The next two updates only publish the raw reading and leave window, peak and bar alone.
  r.skipCountdown.store(2);
  m_meterLed->UpdateParameterValue(MT_METERING, meter, METER_LED, 0);
  r.lastLed.store(0);
  if (m_segmentDecayTime) m_segmentDecayTime->UpdateParameterValue(MT_METERING, meter, SEGMENT_DECAY_TIME, perSegment);
}

// Shows a peak LED value and restarts its countdown in milliseconds according to the hold mode.
// Mode 3 has no timeout: UpdateMeter counts down only in modes 1 and 2. Clearing with 0 goes
// through here too and rearms the countdown.
void AudioProcessorMetering::SetPeakLed(int32_t meter, int32_t value) {
  if (meter < 0 || meter >= m_count) return;
  MeterRecord& r = Record(meter);
  m_peakLed->UpdateParameterValue(MT_METERING, meter, PEAK_LED, value);
  r.peakLedValue.store(value);
  switch (r.holdMode.load()) {
    case 1:
      r.peakLedCountdown.store(2500);
      break;
    case 2:
      r.peakLedCountdown.store(5000);
      break;
    case 3:
      r.peakLedCountdown.store(-1);
      break;
    default:
      break;
  }
}

// The map is used from the next pass on. The history belongs to the metering thread, so this only
// raises a flag, and UpdateMeter clears the window when it next averages this meter.
void AudioProcessorMetering::SetMeterMap(int32_t meter, int32_t value) {
  if (meter < 0 || meter >= m_count) return;
  m_indexMap[std::size_t(meter)].store(value);
  Record(meter).reset.store(true);
}

// Returns the linear level last published, smoothed over the window for mapped meters. This is not
// the dB average sent as AVERAGE_LEVEL.
bool AudioProcessorMetering::GetAverageLevel(int32_t meter, float& level) const {
  if (meter < 0 || meter >= m_count) {
    level = 0.0f;
    return false;
  }
  level = m_published[std::size_t(meter)].load();
  return true;
}

// Maps -100 to 0 dB onto 0 to 1000, rounded to the nearest tenth of a dB: -20 dB gives 800, and
// anything above 0 dB gives 1000.
int32_t AudioProcessorMetering::LevelToScaleIndex(float db) {
  const float clamped = std::clamp(db, -100.0f, 0.0f);
  const int32_t i = Trunc((double(clamped) + 100.0) * 1000.0 / 100.0 + 0.5);
  return std::clamp(i, 0, 1000);
}

void AudioProcessorMetering::SetVuScales(double left, double right) {
  m_vuScaleLeft.store(left);
  m_vuScaleRight.store(right);
}

// Metering runs on every tick, so the model is written only when the value differs from the one it
// holds.
void AudioProcessorMetering::SetIfChanged(int32_t module, int32_t channel, int32_t parameter, int32_t value) {
  if (m_model->GetIntParameter(module, channel, parameter, 0) != value) {
    m_model->SetIntParameter(module, channel, parameter, value, 0);
  }
}

void AudioProcessorMetering::UpdateMeters() {
  const int64_t now = GetMillisecondTime();
  const int32_t elapsed = int32_t(uint32_t(uint64_t(now - m_lastTick)));
  // Without elapsed time there is nothing to decay, and m_lastTick stays as it is so no time is
  // lost.
  if (elapsed == 0) return;
  m_lastTick = now;

  // One copy of the map serves both the read and UpdateMeter, so a change by SetMeterMap during
  // the pass cannot mix two mappings.
  for (int32_t i = 0; i < m_count; ++i) m_mapCopy[std::size_t(i)] = m_indexMap[std::size_t(i)].load();
  int32_t n = 0;
  m_owner->ReadMeterLevels(m_count, m_levels.get(), n, m_mapCopy.get());
  // Keeps the loop below inside the arrays. Meters past n keep their state unchanged for this
  // pass.
  n = std::clamp(n, 0, m_count);

  --m_refreshCountdown;
  const int32_t w = (m_historyPosition + 1) % 64;
  m_historyPosition = w;
  // The history is a ring of 64 slots. A reading written to slot c is reached by w exactly kWindow
  // passes later and then leaves the sum, so kWindow must stay below 64.
  const int32_t c = (w + kWindow) % 64;
  for (int32_t i = 0; i < n; ++i) UpdateMeter(i, elapsed, w, c, m_levels[std::size_t(i)]);
  // Reset only after the loop, so that every meter sees the 0 that lets its average be sent in
  // this pass.
  if (m_refreshCountdown <= 0) m_refreshCountdown = kRefreshPeriod;

  // VU.
  float a = 0.0f, b = 0.0f;
  if (m_owner->ReadVuMeters(a, b)) {
    // The reading is expressed in thousandths of the scale value: with a scale near 0.18, a
    // reading of 0.09 gives about 500.
    SetIfChanged(MT_SYSTEM, 0, VU_METER_READING_LEFT, Trunc(a / m_vuScaleLeft.load() * 1000.0));
    SetIfChanged(MT_SYSTEM, 0, VU_METER_READING_RIGHT, Trunc(b / m_vuScaleRight.load() * 1000.0));
  }
  // Phase.
  float p = 0.0f;
  if (m_owner->ReadPhaseMeter(p)) {
    // Phase 0 lands in the middle at 500. The factor 1.05 makes the ends reachable slightly early:
    // a phase of 1 gives 1025, which is clamped to 1000.
    SetIfChanged(MT_SYSTEM, 0, PHASE_METER_READING, std::clamp(Trunc((p * 1.05 + 1.0) * 500.0), 0, 1000));
  }
  // Gain reduction of the selected channel.
  const int32_t selected = m_model->GetIntParameter(MT_SYSTEM, 0, CURR_SEL_MODULE, 0);
  // The selection packs the module in the upper 16 bits and the channel in the lower 16.
  const int32_t module = selected >> 16;
  const int32_t channel = selected & 0xFFFF;
  int32_t index = -1;
  if (module < MT_B_BUS) {
    index = m_owner->GetChannelIndex(module, channel, 0);
  } else {
    int32_t leg = -1;
    AudioProcessorMatrix* matrix = m_owner->GetMatrix();
    // Without a bus leg there is no channel to read. The return skips gain reduction only because
    // that is the last step; anything added after it would be skipped too.
    if (matrix == nullptr || !matrix->NextBusLeg(leg, module, channel)) return;
    index = m_owner->GetChannelIndex(module, channel, leg);
  }
  UpdateGainReduction(module, channel, index);
}

void AudioProcessorMetering::UpdateMeter(int32_t i, int32_t elapsed, int32_t w, int32_t c, float reading) {
  MeterRecord& r = Record(i);
  const int32_t skip = r.skipCountdown.load();
  if (skip > 0) {
    r.skipCountdown.store(skip - 1);
    m_published[std::size_t(i)].store(reading);
  } else {
    float x = reading;
    // Limits the reading to -120 dB up to about +21.6 dB. This has to precede the window, because
    // a NaN added to the running sum would stay there until a reset.
    if (!(x >= 1e-6f)) x = 1e-6f;  // also a NaN reading
    if (x > 12.0f) x = 12.0f;
    const bool averaged = m_mapCopy[std::size_t(i)] >= 0;
    if (averaged) {
      // The exchange takes the request once. History and sum are cleared together, since the sum
      // must equal the readings still in the window.
      if (r.reset.exchange(false)) {
        std::fill(std::begin(r.history), std::end(r.history), 0.0f);
        r.windowSum = 0.0f;
      }
      r.history[c] = x;
      r.windowSum += x;
      r.windowSum -= r.history[w];
      x = r.windowSum / float(kWindow);
      // The running sum of floats can round below the quietest reading (even below
      // zero); the window's level never is.
      if (!(x >= 1e-6f)) x = 1e-6f;
    }
    m_levels[std::size_t(i)] = x;
    m_published[std::size_t(i)].store(x);
    const float db = float(20.0 * std::log10(double(x)));

    if (r.averaging.load()) {
      // The smoothing works on decibels, not on linear levels; the floor of -200 dB bounds the
      // stored value.
      float average = m_newWeight * db + m_oldWeight * r.average.load();
      if (average < -200.0f) average = -200.0f;
      r.average.store(average);
      if (m_refreshCountdown == 0) {
        int32_t v = Trunc(double(average * 10.0f));
        // Coarser steps mean fewer updates at low levels. Values are tenths of a dB and the
        // division truncates toward zero: -457 becomes -450.
        if (v < -100) v = v / 10 * 10;  // whole dB below -10 dB
        if (v != r.lastAverageSent.load()) {
          m_averageLevel->UpdateParameterValue(MT_METERING, i, AVERAGE_LEVEL, v);
          r.lastAverageSent.store(v);
        }
      }
    }

    const int32_t peak = Trunc(double(db * 10.0f));
    // Here the stored peak only rises, in tenths of a dB.
    if (peak > r.peak.load()) {
      m_peakLevel->UpdateParameterValue(MT_METERING, i, PEAK_LEVEL, peak);
      r.peak.store(peak);
    }

    const int32_t position = LevelToScaleIndex(db);
    const int32_t segments = r.segmentCount.load();
    int32_t s;
    if (i == kPlainMeter) {
      // The plain meter has no segments and shows the index from 0 to 1000 directly.
      s = position;
    } else if (db > 0.0f) {
      // Above 0 dB one step beyond the last segment signals an over: 21 on a meter of 20 segments.
      s = segments + 1;
    } else {
      // On the standard scale -20 dB looks up about 490, which lights 9 of 20 segments. The
      // product is taken in 64 bits so a large segment count cannot overflow it.
      s = int32_t(int64_t(m_scale->lookup[position]) * segments / 1000);
    }

    const float bar = r.bar.load();
    // The window already smooths these meters, so the bar follows the level up and down at once,
    // with no decay. Nothing in this branch counts the hold down.
    if (averaged) {
      if (s != r.lastLed.load()) {
        r.lastLed.store(s);
        m_meterLed->UpdateParameterValue(MT_METERING, i, METER_LED, s);
        r.bar.store(float(s));
        r.holdCountdown.store(r.holdTime.load());
      }
    } else if (float(s) >= bar) {
      if (s != r.lastLed.load()) {
        r.lastLed.store(s);
        m_meterLed->UpdateParameterValue(MT_METERING, i, METER_LED, s);
      }
      r.bar.store(float(s));
      r.holdCountdown.store(r.holdTime.load());
    } else {
      // A small dip keeps the hold.
      if (s > 2 && bar - float(s) < 2.0f && r.lastLed.load() != 0) r.holdCountdown.store(r.holdTime.load());
      const int32_t hold = r.holdCountdown.load();
      if (hold > 0) {
        r.holdCountdown.store(hold - elapsed);
        if (hold - elapsed <= 0) {
          // When the hold runs out the LED goes to 0 at once, while the bar keeps its value and
          // falls from the next pass on. Clearing lastLed makes the next rise send its value
          // again.
          r.lastLed.store(0);
          m_meterLed->UpdateParameterValue(MT_METERING, i, METER_LED, 0);
        }
      } else if (bar > 0.0f) {
        // At 100 ms per segment, a pass of 10 ms lowers the bar by 0.1. It may drop just below 0;
        // the next pass then finds the level not below the bar and sets it again.
        r.bar.store(bar - float(elapsed) / float(r.decayPerSegment.load()));
      }
    }
  }

  // Peak LED.
  const int32_t mode = r.holdMode.load();
  if (mode != 0) {
    const float bar = r.bar.load();
    // A new peak counts only while the bar is held, not while it falls.
    if (bar > float(r.peakLedValue.load()) && r.holdCountdown.load() > 0) {
      SetPeakLed(i, Trunc(bar));
    } else if (mode == 1 || mode == 2) {
      const int32_t left = r.peakLedCountdown.load() - elapsed;
      r.peakLedCountdown.store(left);
      if (left <= 0) SetPeakLed(i, 0);
    }
  }
}

// Converts the three linear gains of a channel to percent of a 42 dB range: a gain of 0.5 is about
// 6 dB and gives 14. Gains below -42 dB and NaN give 100. False means only that the index was
// negative; a failed read still returns true and leaves the parameters alone.
bool AudioProcessorMetering::UpdateGainReduction(int32_t module, int32_t channel, int32_t index) {
  if (index < 0) return false;
  const float floor = float(std::pow(10.0, -2.1));
  float readings[3] = {0.0f, 0.0f, 0.0f};
  if (m_owner->ReadGainReduction(index, readings[0], readings[1], readings[2])) {
    const int32_t parameters[3] = {COMP_GR, GATE_GR, LIM_GR};
    for (int k = 0; k < 3; ++k) {
      const float g = readings[k];
      const int32_t v = g < floor || !(g == g) ? 100 : Trunc(std::fabs(20.0 * std::log10(double(g))) * 100.0 / 42.0);
      SetIfChanged(module, channel, parameters[k], v);
    }
  }
  return true;
}

// Finds the smallest step that leaves at most the given number of marks. With 8 points and a
// maximum of 3, a step of 2 leaves 4 marks and a step of 3 leaves 3: points 0, 3 and 6.
void AudioProcessorMetering::BeginScaleMarks(ScaleMarkIterator& it, int32_t height, int32_t maximum) const {
  it.index = 0;
  it.height = height;
  it.scale = m_scale;
  const int32_t count = m_scale->count;
  // With no room for even one mark the walk still ends: one mark, the first.
  int32_t step = 1;
  while (step < count && (count + step - 1) / step > maximum) ++step;
  it.step = std::max(step, 1);
}

// Needs an iterator prepared by BeginScaleMarks and returns false at the end. The pixel is counted
// from the low end, so position 75 at height 200 gives 150. The label points into the scale and is
// not copied.
bool AudioProcessorMetering::NextScaleMark(ScaleMarkIterator& it, int32_t& pixel, const char16_t*& label,
                                           float* position, float* level) const {
  if (it.scale == nullptr || it.index >= it.scale->count) return false;
  const MeterScale::Point& p = it.scale->points[std::size_t(it.index)];
  pixel = Trunc(double(p.position) * it.height / 100.0);
  label = p.label;
  if (position != nullptr) *position = p.position;
  if (level != nullptr) *level = p.level;
  it.index += it.step;
  return true;
}

// Converts the zone fractions to pixels for GetMeterZones: on the standard scale a height of 200
// gives 150 and 174.
bool AudioProcessorMetering::SetScaleZones(int32_t height) const {
  g_lowerZone.store(Trunc(double(height) * double(m_scale->lowerZone)));
  g_upperZone.store(Trunc(double(height) * double(m_scale->upperZone)));
  return true;
}

MeterZones GetMeterZones() { return {g_lowerZone.load(), g_upperZone.load()}; }
