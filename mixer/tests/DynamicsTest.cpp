// The dynamics processor: its curves and texts, and the engine words that compressor,
// gate/expander, limiter and makeup settings turn into.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <set>

#include "mixer/AudioProcessorDynamics.h"
#include "mixer/DynamicsHandlers.h"
#include "mixer/tests/ConsoleTestSupport.h"
#include "runtime/TimeDomain.h"

using namespace studio;

namespace {

/// Tracks 0..99 are indices 0..99, lives 0..49 100..149, sub bus b's element e
/// 150 + 8b + e, the main bus's elements 220.., aux bus b's (b < 4) 230 + 8b + e.
/// Track 20 has index 400, beyond the processor's table.
class DynamicsConsole : public ConsoleProcessor {
 public:
  int32_t GetChannelIndex(int32_t module, int32_t channel, int32_t leg) override {
    switch (module) {
      case MT_TRACK:
        return channel == 20 ? 400 : channel < 100 ? channel : -1;
      case MT_LIVE:
        return channel < 50 ? 100 + channel : -1;
      case MT_B_BUS:
        return 150 + 8 * channel + leg;
      case MT_M_BUS:
        return 220 + leg;
      case MT_AUX_BUS:
        return channel < 4 ? 230 + 8 * channel + leg : -1;
      default:
        return -1;
    }
  }
  /// The last value written to each word.
  std::map<int32_t, double> Words() const {
    std::map<int32_t, double> words;
    for (const auto& [address, value, flag] : dspWords) words[address] = value;
    return words;
  }
};

class Dynamics : public ::testing::Test {
 protected:
  Dynamics() {
    model.StartUp();
    processor.CreateProcessors();
    manager.ChangeEngineConfig(0, EngineDescription{320});
    processor.dspWords.clear();
  }
  ~Dynamics() override {
    processor.DestroyProcessors();
    AudioRouter::GetInstance().Clear();
  }
  bool Set(int32_t module, int32_t channel, int32_t parameter, int32_t value) {
    return model.SetIntParameter(module, channel, parameter, value);
  }
  /// The handler's own answer, whatever range the parameter type has.
  bool Actuate(int32_t module, int32_t channel, int32_t parameter, int32_t value) {
    return model.GetIntParameterHandler(parameter)->ActuateChange(module, channel, parameter, value, 0);
  }
  std::u16string Text(int32_t parameter, int32_t value) {
    char16_t text[IntParameterHandler::kTextUnits];
    return model.GetIntParameterHandler(parameter)->ParameterToText(parameter, value, text);
  }
  double Word(int32_t address) {
    const auto words = processor.Words();
    auto it = words.find(address);
    return it == words.end() ? 12345.0 : it->second;
  }
  static int32_t Lane(int32_t c, int32_t offset) { return AudioProcessorDynamics::LaneWord(c, offset); }
  static int32_t Slot(int32_t c, int32_t offset) { return AudioProcessorDynamics::ChannelWord(c, offset); }

  LogCapture log;
  StudioModel model;
  ResourceManager manager{&model};
  DynamicsConsole processor;
};

constexpr double L = 6.020599913279624;

/// Track 0 and the legs of every bus take the indices a test chooses: track 0
/// `trackIndex`, leg k of any bus `busFirst + k` (-1: none).
class IndexProbeConsole : public ConsoleProcessor {
 public:
  int32_t trackIndex = -1;
  int32_t busFirst = -1;
  int32_t GetChannelIndex(int32_t module, int32_t channel, int32_t leg) override {
    if (module == MT_TRACK && channel == 0) return trackIndex;
    if (module >= MT_MT_BUS && module <= MT_SOLO_BUS && busFirst >= 0) return busFirst + leg;
    return -1;
  }
};

/// The engine's word image as the matrix and the dynamics processor leave it.
class WordImage : public ::testing::Test {
 protected:
  using Write = std::tuple<int32_t, double, int32_t>;
  static constexpr double kNever = 12345.0;

  WordImage() {
    model.StartUp();
    processor.CreateProcessors();
    manager.ChangeEngineConfig(0, EngineDescription{320});
    Take();
  }
  ~WordImage() override {
    processor.DestroyProcessors();
    AudioRouter::GetInstance().Clear();
  }
  bool Set(int32_t module, int32_t channel, int32_t parameter, int32_t value) {
    return model.SetIntParameter(module, channel, parameter, value);
  }
  /// The words written since the last call, in order; the image takes them in.
  std::vector<Write> Take() {
    std::vector<Write> writes(processor.dspWords.begin() + std::ptrdiff_t(m_seen), processor.dspWords.end());
    m_seen = processor.dspWords.size();
    for (const auto& [address, value, flag] : writes) {
      EXPECT_GE(address, 0);
      if (address < 0) continue;
      if (std::size_t(address) >= image.size()) image.resize(std::size_t(address) + 1, kNever);
      image[std::size_t(address)] = value;
    }
    return writes;
  }
  /// The addresses whose value differs between two images.
  static std::vector<int32_t> Changed(std::vector<double> before, std::vector<double> after) {
    const std::size_t size = std::max(before.size(), after.size());
    before.resize(size, kNever);
    after.resize(size, kNever);
    std::vector<int32_t> changed;
    // Runs of equal words are passed over a block at a time: the test compares images of
    // thousands of words after each of its thousands of writes.
    constexpr std::size_t kBlock = 64;
    for (std::size_t from = 0; from < size; from += kBlock) {
      const std::size_t to = std::min(size, from + kBlock);
      if (std::memcmp(before.data() + from, after.data() + from, (to - from) * sizeof(double)) == 0) continue;
      for (std::size_t a = from; a < to; ++a) {
        if (std::memcmp(&before[a], &after[a], sizeof(double)) != 0) changed.push_back(int32_t(a));
      }
    }
    return changed;
  }

  LogCapture log;
  StudioModel model;
  ResourceManager manager{&model};
  IndexProbeConsole processor;
  std::vector<double> image;

 private:
  std::size_t m_seen = 0;
};

}  // namespace

TEST(DynamicsCurves, BreakpointsAndFilling) {
  const DynamicsCurve& attack = DynamicsCurve::CompressorAttack();
  EXPECT_EQ(attack.At(0), 0.000699f);
  EXPECT_EQ(attack.At(150), 0.001f);
  EXPECT_EQ(attack.At(1000), 0.1f);
  // Geometric between breakpoints: halfway from 80 to 150 is the geometric mean.
  EXPECT_NEAR(attack.At(115), std::sqrt(double(0.0007f) * double(0.001f)), 1e-9);
  EXPECT_EQ(DynamicsCurve::GateAttack().At(0), 0.0005f);
  EXPECT_EQ(DynamicsCurve::GateAttack().At(80), attack.At(80));
  EXPECT_EQ(DynamicsCurve::GateAttack().At(500), attack.At(500));
  EXPECT_NEAR(DynamicsCurve::Release().At(60), std::sqrt(double(0.05f) * double(0.07f)), 1e-8);
  // Linear: a quarter of the way from 500 (2.0) to 1000 (3.0).
  EXPECT_NEAR(DynamicsCurve::ExpanderRatio().At(625), 2.25, 1e-6);
  EXPECT_NEAR(DynamicsCurve::CompressorRatio().At(225), (1.0 / 3 + 0.5) / 2, 1e-6);
  for (int32_t i = 1; i <= 1000; ++i) {
    ASSERT_GE(DynamicsCurve::LimiterAttack().At(i), DynamicsCurve::LimiterAttack().At(i - 1)) << i;
    ASSERT_GE(DynamicsCurve::CompressorRatio().At(i), DynamicsCurve::CompressorRatio().At(i - 1)) << i;
  }
}

TEST_F(Dynamics, Texts) {
  struct Case {
    int32_t parameter, value;
    const char16_t* text;
  };
  const Case cases[] = {
      {COMP_RATIO, 0, u"1.2:1"},
      {COMP_RATIO, 30, u"2.0:1"},
      {COMP_RATIO, 100, u"20:1"},
      {COMP_RATIO, 101, u""},
      {COMP_RATIO, -1, u""},
      {COMP_ATT, 0, u"0.70 ms"},
      {COMP_ATT, 15, u"1.0 ms"},
      {COMP_ATT, 51, u"10 ms"},
      {COMP_ATT, 100, u"100 ms"},
      {COMP_ATT, 101, u""},
      {GATE_ATT, 0, u"0.50 ms"},
      {LIM_ATT, 100, u"30 ms"},
      {LIM_ATT, 0, u"0.70 ms"},
      {COMP_REL, 0, u"50 ms"},
      {COMP_REL, 100, u"4000 ms"},
      {GATE_REL, 67, u"1000 ms"},
      {LIM_REL, -3, u""},
      {COMP_THRES, 205, u"-20.5 dB"},
      {COMP_IN, 1, u"IN"},
      {COMP_IN, 0, u"OUT"},
      {DYN_GAIN, -35, u"-3.5 dB"},
      {DYN_GAIN, 60, u"6.0 dB"},
      {LIM_IN, 7, u"IN"},
      {LIM_THRES, 60, u"-6.0 dB"},
      {GATE_IN, 0, u"OUT"},
      {GATE_RANGE, 100, u"60.0 dB"},
      {GATE_THRES, 400, u"-40.0 dB"},
      {GATE_MODE, 1, u"GATE"},
      {GATE_MODE, 0, u"EXPANDER"},
      {EXP_RATIO, 50, u"1:2.0"},
      {EXP_RATIO, 0, u"1:1.1"},
      {EXP_RATIO, 100, u"1:3.0"},
      {EXP_RATIO, 101, u"Unknown Exp/Gate Parameter"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Text(c.parameter, c.value), c.text) << c.parameter << " " << c.value;
  }
  char16_t text[IntParameterHandler::kTextUnits];
  EXPECT_EQ(std::u16string(model.GetIntParameterHandler(LIM_IN)->ParameterToText(LIM_ATT, 3, text)),
            u"Unknown Limiter Parameter");
  EXPECT_EQ(std::u16string(model.GetIntParameterHandler(GATE_IN)->ParameterToText(GATE_ATT, 3, text)),
            u"Unknown Exp/Gate Parameter");
}

TEST(DynamicsConstruction, WritesNeutralThresholdAndMakeupWordsForEveryIndex) {
  LogCapture log;
  StudioModel model;
  model.StartUp();
  ResourceManager manager(&model);
  DynamicsConsole processor;
  processor.CreateProcessors();
  ASSERT_NE(processor.GetDynamics(), nullptr);
  EXPECT_EQ(processor.GetDynamics()->GetSampleRate(), EnumToSRate(model.GetIntParameter(MT_TCS, 0, SAMPLE_RATE)));
  ASSERT_EQ(processor.dspWords.size(), 310u * 4);
  // Index by index: threshold 0 then -0, makeup 1.0 then 1.0, all with flag 0.
  for (int32_t c = 0; c < 310; ++c) {
    const auto& w = processor.dspWords;
    const std::size_t at = std::size_t(c) * 4;
    const int32_t base = 1000 * (c / 19) + 4 * (c % 19);
    EXPECT_EQ(std::get<0>(w[at]), base + 639);
    EXPECT_EQ(std::get<1>(w[at]), 0.0);
    EXPECT_FALSE(std::signbit(std::get<1>(w[at])));
    EXPECT_EQ(std::get<0>(w[at + 1]), base + 563);
    EXPECT_TRUE(std::signbit(std::get<1>(w[at + 1])));
    EXPECT_EQ(w[at + 2], std::make_tuple(base + 544, 1.0, 0));
    EXPECT_EQ(w[at + 3], std::make_tuple(base + 312, 1.0, 0));
  }
  // Every handler goes with the processor.
  DynParHandler* compIn = dynamic_cast<DynParHandler*>(model.GetIntParameterHandler(COMP_IN));
  EXPECT_NE(compIn, nullptr);
  processor.DestroyProcessors();
  for (int32_t p : {COMP_IN, COMP_ATT, COMP_REL, COMP_THRES, COMP_RATIO, DYN_GAIN, LIM_IN, LIM_THRES, LIM_ATT, LIM_REL,
                    GATE_MODE, GATE_IN, GATE_RANGE, GATE_THRES, EXP_RATIO, GATE_ATT, GATE_REL}) {
    EXPECT_EQ(dynamic_cast<DynParHandler*>(model.GetIntParameterHandler(p)), nullptr) << p;
  }
  AudioRouter::GetInstance().Clear();
}

TEST_F(Dynamics, TimeConstants) {
  // 10 ms at 48 kHz: x = exp(-1/160) and 1 - x on the compressor attack words.
  processor.SetSampleRate(48000);
  ASSERT_TRUE(Set(MT_TRACK, 3, COMP_ATT, 51));
  const double x = std::exp(-1.0 / 160);
  EXPECT_NEAR(Word(3 * 24 + 38), x, 1e-9);
  EXPECT_NEAR(Word(3 * 24 + 42), 1 - x, 1e-9);
  struct Case {
    int32_t module, channel, parameter, value;
    int32_t first;  // word of x; 1 - x is 4 further on
    double seconds;
  };
  const Case cases[] = {
      {MT_TRACK, 19, COMP_ATT, 51, 1038, 0.01},  // index 19: block 1, first channel
      {MT_TRACK, 38, COMP_REL, 100, 2039, 4.0},   {MT_LIVE, 1, GATE_ATT, 0, Slot(101, 46), 0.0005},
      {MT_LIVE, 1, GATE_REL, 22, Slot(101, 47), 0.1}, {MT_TRACK, 5, LIM_ATT, 100, Slot(5, 54), 0.03},
      {MT_TRACK, 5, LIM_REL, 0, Slot(5, 55), 0.05},
  };
  for (const Case& c : cases) {
    processor.dspWords.clear();
    ASSERT_TRUE(Set(c.module, c.channel, c.parameter, c.value)) << c.parameter;
    ASSERT_EQ(processor.dspWords.size(), 2u) << c.parameter;
    const double expected = std::exp(-3.0 / (double(float(c.seconds)) * 48000));
    EXPECT_EQ(std::get<0>(processor.dspWords[0]), c.first) << c.parameter;
    EXPECT_EQ(std::get<0>(processor.dspWords[1]), c.first + 4) << c.parameter;
    EXPECT_NEAR(std::get<1>(processor.dspWords[0]), expected, 1e-12) << c.parameter;
    EXPECT_NEAR(std::get<1>(processor.dspWords[1]), 1 - expected, 1e-12) << c.parameter;
  }
  // Values off the curve clamp to its ends; a new rate counts from the next write on.
  processor.dspWords.clear();
  processor.SetSampleRate(96000);
  EXPECT_TRUE(processor.dspWords.empty());
  ASSERT_TRUE(Actuate(MT_TRACK, 3, COMP_ATT, 500));
  EXPECT_NEAR(Word(3 * 24 + 38), std::exp(-3.0 / (double(0.1f) * 96000)), 1e-12);
  ASSERT_TRUE(Actuate(MT_TRACK, 3, COMP_ATT, -9));
  EXPECT_NEAR(Word(3 * 24 + 38), std::exp(-3.0 / (double(0.000699f) * 96000)), 1e-12);
}

TEST_F(Dynamics, ThresholdAndMakeupFollowTheInSwitches) {
  // Stored while the compressor is out: the words stay neutral.
  ASSERT_TRUE(Set(MT_TRACK, 7, DYN_GAIN, 60));
  ASSERT_TRUE(Set(MT_TRACK, 7, COMP_THRES, 205));
  EXPECT_EQ(Word(Lane(7, 544)), 1.0);
  EXPECT_EQ(Word(Lane(7, 639)), 0.0);
  ASSERT_TRUE(Set(MT_TRACK, 7, COMP_IN, 1));
  EXPECT_NEAR(Word(Lane(7, 544)), std::pow(10.0, 0.3), 1e-12);
  EXPECT_EQ(Word(Lane(7, 312)), 1.0);
  const double t = float(20.5 / L + 4);
  EXPECT_EQ(Word(Lane(7, 639)), t);
  EXPECT_EQ(Word(Lane(7, 563)), -t);
  ASSERT_TRUE(Set(MT_TRACK, 7, COMP_IN, 0));
  EXPECT_EQ(Word(Lane(7, 544)), 1.0);
  EXPECT_EQ(Word(Lane(7, 639)), 0.0);
  // The gate or the limiter alone bring the makeup in too; the gain is clamped to
  // -100..+30 dB.
  ASSERT_TRUE(Set(MT_TRACK, 7, GATE_IN, 1));
  EXPECT_NEAR(Word(Lane(7, 544)), std::pow(10.0, 0.3), 1e-12);
  ASSERT_TRUE(Actuate(MT_TRACK, 7, DYN_GAIN, 900));
  EXPECT_NEAR(Word(Lane(7, 544)), std::pow(10.0, 1.5), 1e-9);
  ASSERT_TRUE(Actuate(MT_TRACK, 7, DYN_GAIN, -2000));
  EXPECT_NEAR(Word(Lane(7, 544)), 1e-5, 1e-18);
  ASSERT_TRUE(Set(MT_TRACK, 7, GATE_IN, 0));
  ASSERT_TRUE(Set(MT_TRACK, 8, LIM_IN, 1));
  ASSERT_TRUE(Set(MT_TRACK, 8, DYN_GAIN, -60));
  EXPECT_NEAR(Word(Lane(8, 544)), std::pow(10.0, -0.3), 1e-12);
  // Index 19 and above: the makeup words are in the index's own block.
  ASSERT_TRUE(Set(MT_TRACK, 21, COMP_IN, 1));
  ASSERT_TRUE(Set(MT_TRACK, 21, DYN_GAIN, 20));
  EXPECT_NEAR(Word(1000 + 4 * 2 + 544), std::pow(10.0, 0.1), 1e-12);
  EXPECT_EQ(Word(1000 + 4 * 2 + 312), 1.0);
}

TEST_F(Dynamics, RatioLimiterAndGateWords) {
  ASSERT_TRUE(Set(MT_TRACK, 2, COMP_RATIO, 30));
  EXPECT_EQ(Word(Lane(2, 715)), -0.5);
  ASSERT_TRUE(Actuate(MT_TRACK, 2, COMP_RATIO, 101));
  EXPECT_EQ(Word(Lane(2, 715)), 0.0);
  EXPECT_TRUE(std::signbit(Word(Lane(2, 715))));

  // Limiter: its words follow the stored switch and threshold.
  ASSERT_TRUE(Set(MT_TRACK, 4, LIM_THRES, 60));
  EXPECT_EQ(Word(Lane(4, 653)), 0.0);
  EXPECT_EQ(Word(Lane(4, 729)), -0.95);
  ASSERT_TRUE(Set(MT_TRACK, 4, LIM_IN, 1));
  const double f = 6.0 / L + 4;
  EXPECT_NEAR(Word(Lane(4, 577)), -f, 1e-12);
  EXPECT_NEAR(Word(Lane(4, 653)), f, 1e-12);
  EXPECT_EQ(Word(Lane(4, 729)), -0.95);
  // Only tracks, lives and buses have limiters.
  processor.dspWords.clear();
  EXPECT_FALSE(Set(MT_RET, 0, LIM_IN, 1));
  EXPECT_FALSE(Set(MT_RET, 0, LIM_ATT, 10));
  EXPECT_EQ(model.GetIntParameter(MT_RET, 0, LIM_IN), 0);
  EXPECT_TRUE(processor.dspWords.empty());

  // Gate out: fixed words whatever the other values; the slope word stays live.
  ASSERT_TRUE(Set(MT_LIVE, 3, GATE_THRES, 300));
  ASSERT_TRUE(Set(MT_LIVE, 3, GATE_RANGE, 50));
  ASSERT_TRUE(Set(MT_LIVE, 3, EXP_RATIO, 50));
  const int32_t c = 103;
  EXPECT_EQ(Word(Lane(c, 570)), -25.0);
  EXPECT_EQ(Word(Lane(c, 646)), -25.0);
  EXPECT_EQ(Word(Lane(c, 722)), 25.0);
  EXPECT_NEAR(Word(Lane(c, 798)), -1.0, 1e-6);
  ASSERT_TRUE(Set(MT_LIVE, 3, GATE_IN, 1));
  const double T = -30.0 / L, R = 30.0 / L;
  EXPECT_NEAR(Word(Lane(c, 570)), (T - 4) - R / 1.0, 1e-6);
  EXPECT_NEAR(Word(Lane(c, 646)), T - 4, 1e-12);
  EXPECT_NEAR(Word(Lane(c, 722)), -(T - 4), 1e-12);
  ASSERT_TRUE(Set(MT_LIVE, 3, GATE_MODE, 1));  // a gate: slope 5
  EXPECT_NEAR(Word(Lane(c, 570)), (T - 4) - R / 4.0, 1e-12);
  EXPECT_EQ(Word(Lane(c, 798)), -4.0);
  ASSERT_TRUE(Set(MT_LIVE, 3, GATE_MODE, 0));
  ASSERT_TRUE(Actuate(MT_LIVE, 3, EXP_RATIO, 300));  // off the curve: slope 2
  EXPECT_EQ(Word(Lane(c, 798)), -1.0);
}

TEST_F(Dynamics, BusMastersReachEveryElement) {
  processor.SetSampleRate(48000);
  ASSERT_TRUE(Set(MT_B_BUS, 1, BUS_FORMAT, 2));
  processor.dspWords.clear();
  ASSERT_TRUE(Set(MT_B_BUS, 1, COMP_ATT, 51));
  ASSERT_EQ(processor.dspWords.size(), 4u);
  EXPECT_NEAR(Word(Slot(158, 38)), std::exp(-1.0 / 160), 1e-9);
  EXPECT_NEAR(Word(Slot(159, 38)), std::exp(-1.0 / 160), 1e-9);

  // The compressor coming in on a bus writes its ratio and times on every element.
  ASSERT_TRUE(Set(MT_B_BUS, 1, COMP_RATIO, 30));
  ASSERT_TRUE(Set(MT_B_BUS, 1, COMP_THRES, 100));
  ASSERT_TRUE(Set(MT_B_BUS, 1, DYN_GAIN, 40));
  processor.dspWords.clear();
  ASSERT_TRUE(Set(MT_B_BUS, 1, COMP_IN, 1));
  for (int32_t c : {158, 159}) {
    EXPECT_EQ(Word(Lane(c, 715)), -0.5) << c;
    EXPECT_NEAR(Word(Slot(c, 39)), std::exp(-3.0 / (double(DynamicsCurve::Release().At(0)) * 48000)), 1e-12);
    EXPECT_EQ(Word(Lane(c, 639)), float(10.0 / L + 4)) << c;
    // The bus's makeup gain reaches its elements as well.
    EXPECT_NEAR(Word(Lane(c, 544)), std::pow(10.0, 0.2), 1e-12) << c;
  }
  EXPECT_EQ(Word(Lane(160, 715)), 12345.0);  // a third element does not exist

  // Only a bus master is a target; the gate has no bus path and takes the master's
  // own index.
  const int32_t leg = model.GetBusLegChannel(MT_B_BUS, 1, 0);
  EXPECT_FALSE(Set(MT_B_BUS, leg, COMP_ATT, 20));
  EXPECT_FALSE(Set(MT_B_BUS, leg, LIM_REL, 20));
  ASSERT_TRUE(Set(MT_B_BUS, 1, GATE_MODE, 1));
  EXPECT_EQ(Word(Lane(158, 798)), -4.0);
  EXPECT_EQ(Word(Lane(159, 798)), 12345.0);
}

TEST_F(Dynamics, MissingIndicesAreRefused) {
  struct Case {
    int32_t module, channel, parameter, value;
  };
  const Case cases[] = {
      {MT_TRACK, 150, COMP_ATT, 20},  // no index
      {MT_TRACK, 150, COMP_THRES, 20}, {MT_TRACK, 150, GATE_IN, 1}, {MT_LIVE, 60, DYN_GAIN, 20},
      {MT_AUX_BUS, 6, COMP_RATIO, 20},  // a defined bus whose elements have no index
      {MT_TRACK, 20, COMP_IN, 1},       // an index beyond the processor's table
      {MT_TRACK, 20, GATE_ATT, 1},
  };
  for (const Case& c : cases) {
    if (c.module == MT_AUX_BUS) {
      ASSERT_TRUE(Set(MT_AUX_BUS, 6, BUS_FORMAT, 2));
    }
    processor.dspWords.clear();
    const int32_t before = model.GetIntParameter(c.module, c.channel, c.parameter);
    EXPECT_FALSE(Set(c.module, c.channel, c.parameter, c.value)) << c.module << ":" << c.channel << " " << c.parameter;
    EXPECT_EQ(model.GetIntParameter(c.module, c.channel, c.parameter), before);
    EXPECT_TRUE(processor.dspWords.empty()) << c.parameter;
  }
  // A change of any other property writes nothing and is accepted.
  EXPECT_TRUE(model.GetIntParameterHandler(COMP_ATT)->ActuateChange(MT_TRACK, 150, COMP_ATT, 3, 1));
}

TEST_F(WordImage, EveryIndexKeepsItsWordsToItself) {
  // Each index in turn takes every dynamics setting; no word is written for two indices,
  // and a makeup gain changes its own two words and nothing else in the image.
  const std::pair<int32_t, int32_t> settings[] = {
      {COMP_IN, 1},     {COMP_ATT, 30},    {COMP_REL, 30},  {COMP_THRES, 100}, {COMP_RATIO, 30}, {DYN_GAIN, 60},
      {LIM_IN, 1},      {LIM_THRES, 50},   {LIM_ATT, 30},   {LIM_REL, 30},     {GATE_IN, 1},     {GATE_MODE, 1},
      {GATE_RANGE, 50}, {GATE_THRES, 100}, {EXP_RATIO, 50}, {GATE_ATT, 30},    {GATE_REL, 30}};
  std::map<int32_t, int32_t> owner;  // word -> index
  for (int32_t c = 0; c < AudioProcessorDynamics::kIndices; ++c) {
    processor.trackIndex = c;
    for (const auto& [parameter, value] : settings) {
      ASSERT_TRUE(Set(MT_TRACK, 0, parameter, value)) << c << " " << parameter;
    }
    for (const auto& [address, value, flag] : Take()) {
      const auto [it, fresh] = owner.emplace(address, c);
      ASSERT_TRUE(fresh || it->second == c) << "word " << address << " of indices " << it->second << " and " << c;
    }
    const std::vector<double> before = image;
    const int32_t gain = 10 + c % 200;
    ASSERT_TRUE(Set(MT_TRACK, 0, DYN_GAIN, gain));
    const std::vector<Write> writes = Take();
    ASSERT_EQ(writes.size(), 2u) << c;
    for (const Write& w : writes) ASSERT_EQ(owner[std::get<0>(w)], c) << std::get<0>(w);
    EXPECT_NEAR(std::get<1>(writes[0]), std::pow(10.0, gain / 200.0), 1e-12) << c;
    EXPECT_EQ(std::get<1>(writes[1]), 1.0) << c;
    for (int32_t a : Changed(before, image)) ASSERT_EQ(a, std::get<0>(writes[0])) << c;
  }
}

TEST_F(WordImage, ABusLevelAndItsMakeupGainLandOnTheLegsOwnWords) {
  // Where the dynamics processor puts each index's makeup factor and its 1.0.
  std::vector<std::pair<int32_t, int32_t>> makeup;
  for (int32_t c = 0; c < AudioProcessorDynamics::kIndices; ++c) {
    processor.trackIndex = c;
    ASSERT_TRUE(Set(MT_TRACK, 0, DYN_GAIN, 10));
    const std::vector<Write> writes = Take();
    ASSERT_EQ(writes.size(), 2u);
    makeup.emplace_back(std::get<0>(writes[0]), std::get<0>(writes[1]));
    processor.GetDynamics()->SetCompressorIn(c, 1);
  }
  processor.trackIndex = -1;

  for (int32_t module : {MT_M_BUS, MT_B_BUS, MT_AUX_BUS, MT_MT_BUS, MT_SOLO_BUS}) {
    const bool levels = model.IsParameterValid(kInt, FADER_LEVEL, module, 0);
    const bool gains = model.IsParameterValid(kInt, DYN_GAIN, module, 0);
    EXPECT_TRUE(levels) << module;
    for (int32_t format = 1; format <= 8; ++format) {
      SCOPED_TRACE(testing::Message() << "module " << module << " format " << format);
      processor.busFirst = -1;
      ASSERT_TRUE(Set(module, 0, BUS_FORMAT, format));
      std::vector<int32_t> firsts;
      if (module == MT_M_BUS) {
        for (int32_t first = 0; first + format <= AudioProcessorDynamics::kIndices; ++first) firsts.push_back(first);
      } else {
        firsts = {0, 11, 18, 19, 150, AudioProcessorDynamics::kIndices - format};
      }
      for (int32_t first : firsts) {
        processor.busFirst = first;
        Take();
        // The bus master level: tenths of a dB on each leg's makeup word, flagged.
        std::vector<double> before = image;
        const int32_t level = -10 * (1 + (first + format) % 90);
        if (levels) {
          ASSERT_TRUE(Set(module, 0, FADER_LEVEL, level));
          std::vector<Write> writes = Take();
          ASSERT_EQ(writes.size(), std::size_t(2 * format)) << first;
          std::set<int32_t> expected;
          for (int32_t k = 0; k < format; ++k) {
            const auto& [word, unity] = makeup[std::size_t(first + k)];
            ASSERT_EQ(writes[std::size_t(2 * k)], Write(word, double(level), 1)) << first << " leg " << k;
            ASSERT_EQ(writes[std::size_t(2 * k + 1)], Write(unity, 1.0, 0)) << first << " leg " << k;
            expected.insert(word);
          }
          for (int32_t a : Changed(before, image)) ASSERT_TRUE(expected.count(a)) << first << " word " << a;
        }
        // The bus's makeup gain: the factor on the same words of each leg.
        if (gains) {
          before = image;
          const int32_t gain = 20 + first % 50;
          ASSERT_TRUE(Set(module, 0, DYN_GAIN, gain));
          std::vector<Write> writes = Take();
          ASSERT_EQ(writes.size(), std::size_t(2 * format)) << first;
          std::set<int32_t> expected;
          for (int32_t k = 0; k < format; ++k) {
            const auto& [word, unity] = makeup[std::size_t(first + k)];
            ASSERT_EQ(std::get<0>(writes[std::size_t(2 * k)]), word) << first << " leg " << k;
            EXPECT_NEAR(std::get<1>(writes[std::size_t(2 * k)]), std::pow(10.0, gain / 200.0), 1e-12);
            ASSERT_EQ(writes[std::size_t(2 * k + 1)], Write(unity, 1.0, 0)) << first << " leg " << k;
            expected.insert(word);
          }
          for (int32_t a : Changed(before, image)) ASSERT_TRUE(expected.count(a)) << first << " word " << a;
        }
      }
    }
  }
}
