// The metering processor: the scales, the meters' ballistics and peak LEDs, averages,
// and the VU, phase and gain-reduction readings, ticked by hand on a manual clock.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "base/ApplicationProfile.h"
#include "base/Clock.h"
#include "mixer/AudioProcessorMetering.h"
#include "mixer/tests/ConsoleTestSupport.h"
#include "runtime/RegistryConfig.h"

using namespace studio;

namespace {

/// An engine whose readings the test sets.
class MeteringConsole : public ConsoleProcessor {
 public:
  std::vector<float> levels;  // one per meter read
  std::atomic<int> levelReads{0};
  bool vu = false, phase = false, reduction = false;
  float vuLeft = 0, vuRight = 0, phaseValue = 0, comp = 1, gate = 1, lim = 1;
  std::vector<int32_t> reductionIndices;

  bool ReadMeterLevels(int32_t count, float* out, int32_t& read, const int32_t*) override {
    ++levelReads;
    read = std::min<int32_t>(count, int32_t(levels.size()));
    for (int32_t i = 0; i < read; ++i) out[i] = levels[std::size_t(i)];
    return read > 0;
  }
  bool ReadVuMeters(float& left, float& right) override {
    left = vuLeft;
    right = vuRight;
    return vu;
  }
  bool ReadPhaseMeter(float& value) override {
    value = phaseValue;
    return phase;
  }
  bool ReadGainReduction(int32_t index, float& c, float& g, float& l) override {
    reductionIndices.push_back(index);
    c = comp;
    g = gate;
    l = lim;
    return reduction;
  }
  int32_t GetChannelIndex(int32_t module, int32_t channel, int32_t) override {
    return module == MT_TRACK && channel < 100 ? channel : -1;
  }
};

class Metering : public ::testing::Test {
 protected:
  Metering() {
    model.StartUp();
    metering = std::make_unique<AudioProcessorMetering>(&processor, false);
    model.SubscribeIntParameter(MT_METERING, -1, METER_LED, recorder);
    model.SubscribeIntParameter(MT_METERING, -1, PEAK_LED, recorder);
    model.SubscribeIntParameter(MT_METERING, -1, PEAK_LEVEL, recorder);
    model.SubscribeIntParameter(MT_METERING, -1, AVERAGE_LEVEL, recorder);
    recorder->Clear();  // the values told on subscribing
  }
  ~Metering() override {
    model.UnsubscribeIntParameter(MT_METERING, -1, METER_LED, recorder);
    model.UnsubscribeIntParameter(MT_METERING, -1, PEAK_LED, recorder);
    model.UnsubscribeIntParameter(MT_METERING, -1, PEAK_LEVEL, recorder);
    model.UnsubscribeIntParameter(MT_METERING, -1, AVERAGE_LEVEL, recorder);
    metering.reset();
  }

  /// Meter `meter` reads `level`; every other meter up to it reads silence.
  void Feed(int32_t meter, float level) {
    if (int32_t(processor.levels.size()) <= meter) processor.levels.resize(std::size_t(meter) + 1, 0.0f);
    processor.levels[std::size_t(meter)] = level;
  }
  void Tick(int ms = 16) {
    clock->AdvanceMilliseconds(ms);
    metering->UpdateMeters();
  }
  /// A peak meter with 10 segments, past its two skipped ticks.
  void TenSegments(int32_t meter) {
    ASSERT_TRUE(model.SetIntParameter(MT_METERING, meter, SEGMENT_COUNT, 10));
    Feed(meter, 0.0f);
    Tick();
    Tick();
    recorder->Clear();
  }
  /// The values sent for a parameter of a meter, in order.
  std::vector<int64_t> Sent(int32_t meter, int32_t parameter) {
    std::vector<int64_t> values;
    for (const StudioCall& c : recorder->Calls()) {
      if (c.channel == meter && c.parameter == parameter) values.push_back(c.value);
    }
    return values;
  }
  int32_t Get(int32_t module, int32_t channel, int32_t parameter) {
    return model.GetIntParameter(module, channel, parameter);
  }

  LogCapture log;
  ScopedManualClock clock;
  StudioModel model;
  ResourceManager manager{&model};
  MeteringConsole processor;
  std::unique_ptr<AudioProcessorMetering> metering;
  Ptr<RecordingSubscriber> recorder{new RecordingSubscriber};
};

/// Settings with "Scale" of "Audio Engine" set.
class ExtendedScaleProfile : public VApplicationProfile {
 public:
  int GetProfileInt(const char16_t* section, const char16_t* entry, int defaultValue) override {
    return std::u16string(section) == u"Audio Engine" && std::u16string(entry) == u"Scale" ? 1 : defaultValue;
  }
  bool WriteProfileInt(const char16_t*, const char16_t*, int) override { return false; }
};

/// The bar position (thousandths) of a level on a scale, worked out on its own.
double ScalePosition(const MeterScale& s, double db) {
  if (db < s.lowest) return 0;
  double previousPosition = 0, previousLevel = s.lowest;
  for (int32_t k = 0; k < s.count; ++k) {
    if (db < s.points[k].level) {
      return 10 * (previousPosition + (db - previousLevel) * (s.points[k].position - previousPosition) /
                                          (s.points[k].level - previousLevel));
    }
    previousPosition = s.points[k].position;
    previousLevel = s.points[k].level;
  }
  return 1000;
}

}  // namespace

TEST(MeterScales, LevelToIndexAndLookup) {
  struct Case {
    float db;
    int32_t index;
  };
  for (const Case c : {Case{-100, 0}, Case{-120, 0}, Case{0, 1000}, Case{6, 1000}, Case{-12.34f, 877},
                       Case{-0.04f, 1000}, Case{-0.06f, 999}, Case{-60, 400}}) {
    EXPECT_EQ(AudioProcessorMetering::LevelToScaleIndex(c.db), c.index) << c.db;
  }
  struct ScaleCase {
    const MeterScale* scale;
    int32_t zeroBelow;  // index of the scale's lowest level
  };
  for (const ScaleCase sc : {ScaleCase{&MeterScale::Standard(), 400}, ScaleCase{&MeterScale::Extended(), 250}}) {
    const MeterScale& s = *sc.scale;
    for (int32_t i = 0; i < sc.zeroBelow; ++i) ASSERT_EQ(s.lookup[i], 0) << i;
    EXPECT_EQ(s.lookup[1000], 1000);
    for (int32_t i = 1; i <= 1000; ++i) ASSERT_GE(s.lookup[i], s.lookup[i - 1]) << i;
    // Every entry is the straight line between its neighbouring points (the running
    // float level may put an entry one thousandth either way).
    for (int32_t i = sc.zeroBelow; i < 1000; ++i) {
      EXPECT_NEAR(s.lookup[i], std::floor(ScalePosition(s, -100 + i / 10.0)), 1.0) << i;
    }
    // Each labelled point sits at its position.
    for (int32_t k = 0; k < s.count; ++k) {
      const int32_t i = AudioProcessorMetering::LevelToScaleIndex(s.points[k].level);
      EXPECT_NEAR(s.lookup[i], s.points[k].position * 10, 1.0) << k;
    }
  }
}

TEST_F(Metering, ScaleMarksAndZones) {
  struct Case {
    int32_t maximum;
    std::vector<std::u16string> labels;
  };
  const Case cases[] = {
      {4, {u"-50", u"-30", u"-15", u"-5"}},
      {9, {u"-50", u"-40", u"-30", u"-20", u"-15", u"-10", u"-5", u"0"}},
      {8, {u"-50", u"-40", u"-30", u"-20", u"-15", u"-10", u"-5", u"0"}},
      {7, {u"-50", u"-30", u"-15", u"-5"}},
      {1, {u"-50"}},
      {0, {u"-50"}},  // no room for one mark still ends
  };
  for (const Case& c : cases) {
    ScaleMarkIterator it;
    metering->BeginScaleMarks(it, 200, c.maximum);
    std::vector<std::u16string> labels;
    int32_t pixel = 0;
    const char16_t* label = nullptr;
    float position = 0, level = 0;
    while (metering->NextScaleMark(it, pixel, label, &position, &level)) {
      labels.push_back(label);
      EXPECT_EQ(pixel, int32_t(position * 2));
      if (labels.size() == 1) {
        EXPECT_EQ(level, -50.0f);
      }
    }
    EXPECT_EQ(labels, c.labels) << c.maximum;
  }
  ScaleMarkIterator it;
  metering->BeginScaleMarks(it, 37, 4);
  int32_t pixel = 0;
  const char16_t* label = nullptr;
  ASSERT_TRUE(metering->NextScaleMark(it, pixel, label));
  EXPECT_EQ(pixel, 1);  // 5% of 37
  EXPECT_TRUE(metering->SetScaleZones(200));
  EXPECT_EQ(GetMeterZones().lower, 150);
  EXPECT_EQ(GetMeterZones().upper, 174);

  // The extended scale when the setting asks for it.
  ExtendedScaleProfile profile;
  SetConfigApp(&profile);
  {
    AudioProcessorMetering extended(&processor, false);
    ScaleMarkIterator e;
    extended.BeginScaleMarks(e, 100, 4);
    std::vector<std::u16string> labels;
    while (extended.NextScaleMark(e, pixel, label)) labels.push_back(label);
    EXPECT_EQ(labels, (std::vector<std::u16string>{u"-72", u"-24", u"-6"}));
    extended.SetScaleZones(1000);
    EXPECT_EQ(GetMeterZones().lower, 493);
    EXPECT_EQ(GetMeterZones().upper, 493);
  }
  SetConfigApp(nullptr);

  // Without a metering processor the audio processor has no marks.
  processor.BeginScaleMarks(it, 100, 4);
  EXPECT_FALSE(processor.NextScaleMark(it, pixel, label));
  EXPECT_FALSE(processor.SetScaleZones(100));
}

TEST_F(Metering, LevelsToSegmentsAndPeaks) {
  TenSegments(5);
  struct Case {
    float reading;
    int32_t segment;
  };
  // Rising readings only, so the bar follows each at once.
  const Case cases[] = {
      {0.0f, 0},        // taken as 1e-6, -120 dB
      {0.001f, 0},      // -60 dB: the foot of the scale
      {0.0316f, 3},     // -30 dB: 32%
      {0.316f, 7},      // -10 dB: 75%
      {0.631f, 8},      // -4 dB
      {1.0f, 10},       // 0 dB: the full count
      {1.5f, 11},       // above 0 dB: the overload position
      {100.0f, 11},     // taken as 12
  };
  for (const Case& c : cases) {
    Feed(5, c.reading);
    Tick();
    EXPECT_EQ(Get(MT_METERING, 5, METER_LED), c.segment) << c.reading;
  }
  EXPECT_EQ(Sent(5, METER_LED), (std::vector<int64_t>{3, 7, 8, 10, 11}));
  // Peaks are sent when exceeded, in tenths of a dB; 12 is +21.6 dB.
  EXPECT_EQ(Sent(5, PEAK_LEVEL).back(), 215);
  EXPECT_EQ(Get(MT_METERING, 5, PEAK_LEVEL), 215);
  float level = 0;
  ASSERT_TRUE(metering->GetAverageLevel(5, level));
  EXPECT_EQ(level, 12.0f);
  // Meter 199's bar is the scale index itself.
  Feed(199, 0.1f);
  Tick();
  Tick();
  Tick();
  EXPECT_EQ(Get(MT_METERING, 199, METER_LED), 800);
  // Outside the meters: nothing.
  EXPECT_FALSE(metering->GetAverageLevel(metering->GetMeterCount(), level));
  EXPECT_EQ(level, 0.0f);
  EXPECT_FALSE(metering->GetAverageLevel(-1, level));
}

TEST_F(Metering, PeakMeterHoldsThenFalls) {
  TenSegments(2);
  Feed(2, 0.631f);  // segment 8
  Tick();
  // A dip of less than two segments keeps holding however long it lasts.
  Feed(2, 0.316f);  // segment 7
  for (int i = 0; i < 20; ++i) Tick();
  EXPECT_EQ(Sent(2, METER_LED), (std::vector<int64_t>{8}));
  // A larger drop: the 55 ms hold, renewed by the last dip and 16 ms into its count,
  // runs out on the third tick and the LED goes out.
  Feed(2, 0.0f);
  Tick();
  Tick();
  EXPECT_EQ(Sent(2, METER_LED), (std::vector<int64_t>{8}));
  Tick();
  EXPECT_EQ(Sent(2, METER_LED), (std::vector<int64_t>{8, 0}));
  // Then the bar falls one segment per 200 ms (2000 ms over 10 segments): 0.08 a tick.
  EXPECT_EQ(Get(MT_METERING, 2, SEGMENT_DECAY_TIME), 200);
  Feed(2, 0.316f);
  for (int i = 0; i < 13; ++i) Tick();  // the bar before the 13th: 8 - 12 * 0.08 = 7.04, above 7
  EXPECT_EQ(Sent(2, METER_LED), (std::vector<int64_t>{8, 0}));
  Tick();
  EXPECT_EQ(Sent(2, METER_LED), (std::vector<int64_t>{8, 0, 7}));
}

TEST_F(Metering, SegmentCountRestartsTheMeter) {
  TenSegments(9);
  Feed(9, 1.0f);
  ASSERT_TRUE(model.SetIntParameter(MT_METERING, 9, SEGMENT_COUNT, 20));
  EXPECT_EQ(Get(MT_METERING, 9, SEGMENT_DECAY_TIME), 100);
  Tick();
  Tick();
  EXPECT_TRUE(Sent(9, METER_LED).empty());  // two ticks skipped
  Tick();
  EXPECT_EQ(Sent(9, METER_LED), (std::vector<int64_t>{20}));
  // More segments than milliseconds of decay still fall 1 ms per segment.
  ASSERT_TRUE(model.SetIntParameter(MT_METERING, 9, SEGMENT_COUNT, 5000));
  EXPECT_EQ(Get(MT_METERING, 9, SEGMENT_DECAY_TIME), 1);
  EXPECT_EQ(metering->Record(9).decayPerSegment.load(), 1);
}

TEST_F(Metering, PeakLedHoldModes) {
  TenSegments(4);
  metering->Record(4).peak.store(50);
  ASSERT_TRUE(model.SetIntParameter(MT_METERING, 0, PEAK_HOLD_MODE, 1));
  EXPECT_EQ(metering->Record(4).peak.load(), -1000);
  EXPECT_EQ(metering->Record(300).holdMode.load(), 1);
  struct Case {
    int32_t mode;
    int ticksLit;  // silent ticks the LED stays lit
  };
  for (const Case c : {Case{1, 156}, Case{2, 312}}) {
    ASSERT_TRUE(model.SetIntParameter(MT_METERING, 0, PEAK_HOLD_MODE, c.mode));
    Feed(4, 0.631f);
    Tick();
    EXPECT_EQ(Get(MT_METERING, 4, PEAK_LED), 8) << c.mode;
    Feed(4, 0.0f);
    for (int i = 0; i < c.ticksLit; ++i) Tick();
    EXPECT_EQ(Get(MT_METERING, 4, PEAK_LED), 8) << c.mode;
    Tick();
    EXPECT_EQ(Get(MT_METERING, 4, PEAK_LED), 0) << c.mode;
  }
  // Mode 3: the LED only moves up, until the mode is set again.
  ASSERT_TRUE(model.SetIntParameter(MT_METERING, 0, PEAK_HOLD_MODE, 3));
  Feed(4, 0.316f);
  Tick();
  EXPECT_EQ(Get(MT_METERING, 4, PEAK_LED), 7);
  Feed(4, 0.0f);
  for (int i = 0; i < 600; ++i) Tick();
  EXPECT_EQ(Get(MT_METERING, 4, PEAK_LED), 7);
  Feed(4, 1.0f);
  Tick();
  EXPECT_EQ(Get(MT_METERING, 4, PEAK_LED), 10);
  ASSERT_TRUE(model.SetIntParameter(MT_METERING, 0, PEAK_HOLD_MODE, 3));
  EXPECT_EQ(Get(MT_METERING, 4, PEAK_LED), 0);
  EXPECT_EQ(metering->Record(4).peak.load(), -1000);
  // Mode 0: no LED at all.
  ASSERT_TRUE(model.SetIntParameter(MT_METERING, 0, PEAK_HOLD_MODE, 0));
  recorder->Clear();
  Tick();
  EXPECT_TRUE(Sent(4, PEAK_LED).empty());
}

TEST_F(Metering, AveragesArePublishedEvery31stTick) {
  struct Case {
    float db;
    int32_t published;
  };
  for (const Case c : {Case{-12.34f, -120}, Case{-5.67f, -56}, Case{-9.96f, -99}, Case{-10.04f, -100}}) {
    metering = std::make_unique<AudioProcessorMetering>(&processor, false);
    recorder->Clear();
    ASSERT_TRUE(model.SetIntParameter(MT_METERING, 6, AVERAGING_TIME, 5));
    metering->Record(6).average.store(c.db);
    Feed(6, float(std::pow(10.0, c.db / 20.0)));
    for (int i = 0; i < 30; ++i) Tick();
    EXPECT_TRUE(Sent(6, AVERAGE_LEVEL).empty()) << c.db;
    Tick();
    EXPECT_EQ(Sent(6, AVERAGE_LEVEL), (std::vector<int64_t>{c.published})) << c.db;
    for (int i = 0; i < 31; ++i) Tick();  // unchanged: not sent again
    EXPECT_EQ(Sent(6, AVERAGE_LEVEL).size(), 1u) << c.db;
  }
  // The average moves 5% of the way to each new level.
  ASSERT_TRUE(model.SetIntParameter(MT_METERING, 7, AVERAGING_TIME, 1));
  EXPECT_EQ(metering->Record(7).average.load(), -100.0f);
  Feed(7, 0.1f);  // -20 dB
  Tick();
  EXPECT_NEAR(metering->Record(7).average.load(), 0.05 * -20 + 0.95 * -100, 1e-4);
  // Off again, and a meter outside the range is refused.
  ASSERT_TRUE(model.SetIntParameter(MT_METERING, 7, AVERAGING_TIME, 0));
  EXPECT_FALSE(metering->Record(7).averaging.load());
  IntParameterHandler* handler = model.GetIntParameterHandler(AVERAGING_TIME);
  EXPECT_FALSE(handler->ActuateChange(MT_METERING, metering->GetMeterCount(), AVERAGING_TIME, 1, 0));
  EXPECT_FALSE(handler->ActuateChange(MT_METERING, -1, AVERAGING_TIME, 1, 0));
}

TEST_F(Metering, AveragedMetersUseAWindowOf21Readings) {
  metering->SetMeterMap(3, 0);
  Feed(3, 0.42f);
  float level = 0;
  Tick();
  ASSERT_TRUE(metering->GetAverageLevel(3, level));
  EXPECT_FLOAT_EQ(level, 0.42f / 21);
  for (int i = 0; i < 20; ++i) Tick();
  metering->GetAverageLevel(3, level);
  EXPECT_NEAR(level, 0.42f, 1e-6);
  Feed(3, 0.0f);
  for (int i = 0; i < 10; ++i) Tick();
  metering->GetAverageLevel(3, level);
  EXPECT_NEAR(level, 0.42f * 11 / 21, 1e-6);
  // A new map entry starts the window again.
  metering->SetMeterMap(3, 5);
  Feed(3, 0.21f);
  Tick();
  metering->GetAverageLevel(3, level);
  EXPECT_FLOAT_EQ(level, 0.01f);
  // Out of range: nothing.
  metering->SetMeterMap(-2, 0);
  metering->SetMeterMap(metering->GetMeterCount(), 0);
}

TEST_F(Metering, AWindowSumRoundedBelowZeroReadsSilence) {
  // Loud readings and then silence: the float running sum ends below zero.
  const float loud[] = {0x1.3a5f12p+0f, 0x1.99b04p+2f,  0x1.3dfeb8p+2f, 0x1.6cc6b8p+3f, 0x1.0aa65p+3f,
                        0x1.7aab76p+2f, 0x1.3e16f4p+2f, 0x1.9f2e64p+2f, 0x1.32eap-1f,   0x1.25f24p+3f,
                        0x1.9b9186p+2f, 0x1.169aa8p-1f, 0x1.fdcb56p+2f, 0x1.adf9d4p+0f, 0x1.8b6f52p+2f,
                        0x1.30487p+3f,  0x1.6ab97p+3f,  0x1.6e32f8p-2f, 0x1.c2796cp+2f, 0x1.531ec4p+3f,
                        0x1.5ae806p+3f, 0x1.9f5348p+2f, 0x1.a6528p+0f,  0x1.580c7ep+2f, 0x1.abdb6p+0f,
                        0x1.569486p+3f, 0x1.3609ccp+3f, 0x1.21fc1ap+2f, 0x1.316a72p+2f, 0x1.9d8298p+2f};
  // The meter's window starts with the clock's history position; line it up with a
  // window that starts at the first tick.
  TenSegments(1);
  metering->SetMeterMap(1, 0);
  for (float v : loud) {
    Feed(1, v);
    Tick();
  }
  Feed(1, 1e-6f);
  for (int i = 0; i < 25; ++i) Tick();
  float level = 0;
  metering->GetAverageLevel(1, level);
  EXPECT_GE(level, 1e-6f);
  EXPECT_EQ(Get(MT_METERING, 1, METER_LED), 0);
  EXPECT_EQ(metering->Record(1).lastLed.load(), 0);
}

TEST_F(Metering, PeakLevelTexts) {
  struct Case {
    int32_t value;
    const char16_t* text;
  };
  for (const Case c : {Case{37, u"3.7"}, Case{-125, u"-12.5"}, Case{-5, u"-0.5"}, Case{0, u"0.0"}, Case{1200, u"120.0"},
                       Case{INT32_MIN, u"-214748364.8"}}) {
    char16_t text[IntParameterHandler::kTextUnits];
    EXPECT_EQ(std::u16string(model.GetIntParameterHandler(PEAK_LEVEL)->ParameterToText(PEAK_LEVEL, c.value, text)),
              c.text);
  }
  // A client's value becomes the meter's peak.
  ASSERT_TRUE(model.SetIntParameter(MT_METERING, 8, PEAK_LEVEL, -1000));
  EXPECT_EQ(metering->Record(8).peak.load(), -1000);
}

TEST_F(Metering, VuPhaseAndGainReduction) {
  processor.vu = true;
  processor.vuLeft = 0.5f;
  processor.vuRight = 0.25f;
  const double initial = std::pow(10.0, -0.85) * 1.273;
  EXPECT_NEAR(initial, 0.180, 0.001);
  Tick();
  EXPECT_EQ(Get(MT_SYSTEM, 0, VU_METER_READING_LEFT), int32_t(0.5f / initial * 1000));
  EXPECT_EQ(Get(MT_SYSTEM, 0, VU_METER_READING_RIGHT), int32_t(0.25f / initial * 1000));
  ASSERT_TRUE(model.SetIntParameter(MT_SYSTEM, 0, VU_REFERENCE_LEVEL, 0));
  const double zero = std::pow(10.0, 0.15) * 0.6365;
  EXPECT_NEAR(metering->GetVuScaleLeft(), zero, 1e-12);
  EXPECT_NEAR(zero, 0.899, 0.001);
  ASSERT_TRUE(model.SetIntParameter(MT_SYSTEM, 0, VU_TRIM_RIGHT, 30));
  EXPECT_NEAR(metering->GetVuScaleRight(), 0.6365, 1e-12);
  EXPECT_NEAR(metering->GetVuScaleLeft(), zero, 1e-12);
  Tick();
  EXPECT_EQ(Get(MT_SYSTEM, 0, VU_METER_READING_LEFT), int32_t(0.5f / zero * 1000));
  EXPECT_EQ(Get(MT_SYSTEM, 0, VU_METER_READING_RIGHT), int32_t(0.25f / 0.6365 * 1000));

  processor.phase = true;
  struct PhaseCase {
    float reading;
    int32_t value;
  };
  for (const PhaseCase c : {PhaseCase{-1, 0}, PhaseCase{0, 500}, PhaseCase{1, 1000}, PhaseCase{-0.5f, 237},
                            PhaseCase{std::nanf(""), 0}}) {
    processor.phaseValue = c.reading;
    Tick();
    EXPECT_EQ(Get(MT_SYSTEM, 0, PHASE_METER_READING), c.value) << c.reading;
  }

  // Gain reduction of the selected channel, in percent of 42 dB.
  processor.reduction = true;
  ASSERT_TRUE(model.SetIntParameter(MT_SYSTEM, 0, CURR_SEL_MODULE, (MT_TRACK << 16) | 4));
  struct ReductionCase {
    float comp, gate, lim;
    int32_t c, g, l;
  };
  for (const ReductionCase r : {ReductionCase{1.0f, 0.001f, 0.5f, 0, 100, 14}, ReductionCase{0.1f, 1.0f, 0.0f, 47, 0, 100},
                                ReductionCase{0.00795f, 0.00793f, 2.0f, 99, 100, 14}}) {
    processor.comp = r.comp;
    processor.gate = r.gate;
    processor.lim = r.lim;
    Tick();
    EXPECT_EQ(Get(MT_TRACK, 4, COMP_GR), r.c) << r.comp;
    EXPECT_EQ(Get(MT_TRACK, 4, GATE_GR), r.g) << r.gate;
    EXPECT_EQ(Get(MT_TRACK, 4, LIM_GR), r.l) << r.lim;
  }
  EXPECT_EQ(processor.reductionIndices.back(), 4);
  // No index for the selection, or a bus without a matrix to find its leg: nothing read.
  processor.reductionIndices.clear();
  ASSERT_TRUE(model.SetIntParameter(MT_SYSTEM, 0, CURR_SEL_MODULE, (MT_TRACK << 16) | 150));
  Tick();
  ASSERT_TRUE(model.SetIntParameter(MT_SYSTEM, 0, CURR_SEL_MODULE, (MT_B_BUS << 16) | 1));
  Tick();
  EXPECT_TRUE(processor.reductionIndices.empty());
  EXPECT_FALSE(metering->UpdateGainReduction(MT_TRACK, 150, -1));
}

TEST_F(Metering, TicksWithoutTimeOrReadings) {
  // No readings: no meter is touched, the system readings still are.
  processor.vu = true;
  processor.vuLeft = 1.0f;
  Tick();
  EXPECT_NE(Get(MT_SYSTEM, 0, VU_METER_READING_LEFT), 0);
  EXPECT_TRUE(recorder->Calls().empty());
  // Two ticks in one millisecond: the second reads nothing.
  const int reads = processor.levelReads;
  Tick(1);
  metering->UpdateMeters();
  EXPECT_EQ(processor.levelReads, reads + 1);
}

TEST(MeteringThread, TicksOnItsOwnAndStops) {
  LogCapture log;
  StudioModel model;
  model.StartUp();
  ResourceManager manager(&model);
  MeteringConsole processor;
  processor.levels.assign(300, 0.5f);
  processor.CreateProcessors();
  ASSERT_NE(processor.GetMetering(), nullptr);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (processor.levelReads < 4 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_GE(processor.levelReads, 4);
  // The audio processor's meters are the metering processor's from 200 on.
  float level = 0;
  EXPECT_TRUE(processor.GetAverageLevel(3, level));
  EXPECT_EQ(level, 0.5f);
  processor.DestroyProcessors();
  const int reads = processor.levelReads;
  std::this_thread::sleep_for(std::chrono::milliseconds(40));
  EXPECT_EQ(processor.levelReads, reads);
  EXPECT_FALSE(processor.GetAverageLevel(3, level));
  // Its handlers went with it.
  EXPECT_TRUE(model.SetIntParameter(MT_METERING, 3, AVERAGING_TIME, 1));
  EXPECT_TRUE(model.SetIntParameter(MT_METERING, 3000, AVERAGING_TIME, 1) == false);
  AudioRouter::GetInstance().Clear();
}
