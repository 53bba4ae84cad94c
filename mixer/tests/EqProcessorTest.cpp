// The EQ processor: EQ plug-in effects made per processing index, parameter changes
// passed to them, band updates on the update thread and the coefficients written back.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "mixer/AudioProcessorEffect.h"
#include "mixer/AudioProcessorEq.h"
#include "mixer/AudioProcessorPluginHost.h"
#include "mixer/tests/ConsoleTestSupport.h"

using namespace studio;

namespace {

/// What every fake effect was asked, in order, across threads.
struct EffectLog {
  std::mutex lock;
  std::vector<std::string> calls;
  void Add(const std::string& call) {
    std::lock_guard<std::mutex> guard(lock);
    calls.push_back(call);
  }
  int Count(const std::string& prefix) {
    std::lock_guard<std::mutex> guard(lock);
    int n = 0;
    for (const std::string& c : calls) n += c.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
  }
  void Clear() {
    std::lock_guard<std::mutex> guard(lock);
    calls.clear();
  }
};
EffectLog g_effects;

/// An EQ effect: on an update of band b it sends coefficients 1..4 (b * 10 + kind) and
/// a gain factor (2.0 for band 1, else 1.0); it ends itself when closed.
class FakeEqEffect : public VProcessorPluginEffect {
 public:
  void SetHost(AudioProcessorEffect* host) override { m_host = host; }
  int32_t Dispatch(int32_t number, int32_t index, PluginDispatchValue* value) override {
    std::string call = "d" + std::to_string(number) + "/" + std::to_string(index);
    if (value->tag == PluginDispatchValue::kInt) call += "=" + std::to_string(value->value.i);
    if (value->tag == PluginDispatchValue::kFloat) call += "=" + std::to_string(int(value->value.f));
    if (value->tag == PluginDispatchValue::kIntOrPointer) call += "=" + std::to_string(value->value.v);
    g_effects.Add(call);
    if (number == 3) {
      const int32_t band = value->value.i;
      for (int32_t kind = 1; kind <= 4; ++kind) {
        EqCoefficientMessage m{kind, double(band * 10 + kind), kind, band};
        m_host->Notify(1, &m);
      }
      EqCoefficientMessage gain{0, band == 1 ? 2.0 : 1.0, 7, band};
      m_host->Notify(1, &gain);
    }
    if (number == 1) delete this;
    return 1;
  }

 private:
  AudioProcessorEffect* m_host = nullptr;
};

class FakeEqPlugin : public AudioProcessorPlugin {
 public:
  using AudioProcessorPlugin::AudioProcessorPlugin;
  VProcessorPluginEffect* CreateEffect() override {
    ++made;
    return new FakeEqEffect;
  }
  int made = 0;
};

struct Write {
  int32_t index, band, kind;
  double value;
  int32_t extra;
  bool operator==(const Write&) const = default;
};

/// Tracks 0..99 are EQ indices 0..99; sub bus b's element e is 150 + 8b + e. An
/// index's effects are located by module, channel, band and element.
class EqConsole : public ConsoleProcessor {
 public:
  int32_t bands = 8;
  bool located = true;
  int32_t GetEqIndex(int32_t module, int32_t channel, int32_t leg) override {
    if (module == MT_TRACK) return channel < 100 ? channel : -1;
    if (module == MT_B_BUS) return 150 + 8 * channel + leg;
    return -1;
  }
  bool GetEqLocation(int32_t index, int32_t& module, int32_t& channel, int32_t& element) override {
    module = index < 100 ? MT_TRACK : MT_B_BUS;
    channel = index < 100 ? index : (index - 150) / 8;
    element = index < 100 ? 0 : (index - 150) % 8;
    return located;
  }
  int32_t GetHardwareEqBands() override { return bands; }
  void WriteEqCoefficient(int32_t index, int32_t band, int32_t kind, double value, int32_t extra) override {
    std::lock_guard<std::mutex> guard(m_lock);
    m_writes.push_back({index, band, kind, value, extra});
  }
  std::vector<Write> Writes() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_writes;
  }
  void ClearWrites() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_writes.clear();
  }

 private:
  std::mutex m_lock;
  std::vector<Write> m_writes;
};

Ptr<FakeEqPlugin> g_perBand;
Ptr<FakeEqPlugin> g_shared;

class EqProcessor : public ::testing::Test {
 protected:
  explicit EqProcessor(bool configure = true) {
    g_effects.Clear();
    g_perBand = new FakeEqPlugin(1, 3, u"Four Band", AudioProcessorPlugin::kEffectPerBand, 0);
    g_shared = new FakeEqPlugin(1, 5, u"Shared EQ", AudioProcessorPlugin::kSharedEffect, 4);
    PluginHostRegistry::SetPluginSource([] {
      return std::vector<Ptr<AudioProcessorPlugin>>{g_perBand, g_shared,
                                                    new FakeEqPlugin(2, 9, u"Other kind", 0, 1)};
    });
    model.StartUp();
    processor.SetHardwareVersion(340);
    processor.CreateProcessors();
    if (configure) manager.ChangeEngineConfig(0, EngineDescription{320});
  }
  ~EqProcessor() override {
    processor.DestroyProcessors();
    AudioRouter::GetInstance().Clear();
    PluginHostRegistry::SetPluginSource(nullptr);
    g_perBand = nullptr;
    g_shared = nullptr;
  }
  AudioProcessorEq& Eq() { return *processor.GetEq(); }
  bool Set(int32_t module, int32_t channel, int32_t parameter, int32_t value) {
    return model.SetIntParameter(module, channel, parameter, value);
  }
  /// Waits until the update thread has handled every queued band.
  void Drain() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (Eq().GetPendingCount() != 0 && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(Eq().GetPendingCount(), 0u);
  }
  std::vector<Write> WritesOf(int32_t index, int32_t band) {
    std::vector<Write> writes;
    for (const Write& w : processor.Writes()) {
      if (w.index == index && w.band == band) writes.push_back(w);
    }
    return writes;
  }
  std::u16string Text(int32_t parameter, int32_t value) {
    char16_t text[IntParameterHandler::kTextUnits];
    return model.GetParameterValueText(text, MT_TRACK, 0, parameter, value, 0);
  }

  LogCapture log;
  StudioModel model;
  ResourceManager manager{&model};
  EqConsole processor;
};

class EqUnconfigured : public EqProcessor {
 protected:
  EqUnconfigured() : EqProcessor(false) {}
};

}  // namespace

TEST_F(EqProcessor, ParameterNamesAndValuesForPlugins) {
  struct Case {
    const char16_t* name;
    int32_t contextBand, id;
  };
  const Case cases[] = {
      {u"EQ IN", -1, EQ_IN},          {u"GAIN 3", -1, BAND_GAIN_2},  {u"LOW Q", -1, BAND_Q_0},
      {u"HIGH SHAPE 8", -1, BAND_SHAPE_7}, {u"BAND IN 2", -1, BAND_IN_1}, {u"FREQ", -1, BAND_FREQ_0},
      {u"GAIN", 5, BAND_GAIN_5},      {u"EQ IN", 5, EQ_IN},           {u"LEVEL", -1, -1},
      {u"GAIN 9", -1, -1},            {u"GAIN 0", -1, -1},            {u"MID FREQ 12", 2, BAND_FREQ_2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Eq().GetParameterId(c.name, c.contextBand), c.id) << std::string(c.name, c.name + 4);
  }
  const int32_t location[4] = {MT_TRACK, 4, 2, 0};
  ASSERT_TRUE(Eq().SetParameterValue(location, BAND_Q_3, 0));
  ASSERT_TRUE(Eq().SetParameterValue(location, BAND_FREQ_6, 0));
  EXPECT_EQ(Eq().GetParameterValue(location, BAND_Q_3), 10);
  EXPECT_EQ(Eq().GetParameterValue(location, BAND_FREQ_6), 200);
  ASSERT_TRUE(Set(MT_TRACK, 4, BAND_Q_3, 1500));
  EXPECT_EQ(Eq().GetParameterValue(location, BAND_Q_3), 1500);
  EXPECT_EQ(Eq().GetParameterValue(location, BAND_GAIN_0), model.GetIntParameter(MT_TRACK, 4, BAND_GAIN_0));
  // A plug-in's own change is stored and told, and reaches no effect.
  ASSERT_TRUE(Set(MT_TRACK, 4, EQ_TYPE, 3));
  Drain();
  g_effects.Clear();
  for (int32_t parameter : {BAND_GAIN_2, EQ_IN, BAND_IN_5, BAND_Q_1, BAND_FREQ_7, BAND_SHAPE_0}) {
    EXPECT_TRUE(Eq().SetParameterValue(location, parameter, 45)) << parameter;
    EXPECT_EQ(model.GetIntParameter(MT_TRACK, 4, parameter), 45) << parameter;
  }
  EXPECT_EQ(g_effects.Count("d2/"), 0);
  EXPECT_FALSE(Eq().SetParameterValue(location, EQ_LEVEL, 45));
  EXPECT_FALSE(Eq().SetParameterValue(location, FADER_LEVEL, 45));
}

TEST_F(EqProcessor, ConsoleDefaultsTextsAndTypeRange) {
  for (const auto& [module, channel] : {std::pair{MT_TRACK, 5}, std::pair{MT_LIVE, 3}, std::pair{MT_M_BUS, 0},
                                        std::pair{MT_B_BUS, 2}, std::pair{MT_AUX_BUS, 7}}) {
    std::vector<int32_t> shapes, ins;
    for (int32_t j = 0; j < 8; ++j) {
      shapes.push_back(model.GetIntParameter(module, channel, BAND_SHAPE_0 + j));
      ins.push_back(model.GetIntParameter(module, channel, BAND_IN_0 + j));
    }
    EXPECT_EQ(shapes, (std::vector<int32_t>{2, 1, 1, 0, 5, 4, 1, 1})) << module;
    EXPECT_EQ(ins, (std::vector<int32_t>{1, 1, 1, 1, 0, 0, 0, 0})) << module;
  }
  EXPECT_EQ(model.GetParameterTypeProperty(EQ_TYPE, 3), 0);
  EXPECT_EQ(model.GetParameterTypeProperty(EQ_TYPE, 4), 5);  // plug-ins of other kinds are not the EQ's
  struct Case {
    int32_t parameter, value;
    const char16_t* text;
  };
  const Case cases[] = {
      {EQ_TYPE, 3, u"Four Band"}, {EQ_TYPE, 5, u"Shared EQ"}, {EQ_TYPE, 4, u"Unknown"}, {EQ_TYPE, 9, u"Unknown"},
      {EQ_IN, 1, u"IN"},          {BAND_IN_3, 0, u"OUT"},     {EQ_LEVEL, 60, u"+6.0"},  {BAND_GAIN_0, -35, u"-3.5"},
      {BAND_FREQ_1, 10000, u"+1000.0"}, {BAND_Q_2, 7, u"+0.7"}, {BAND_SHAPE_4, 5, u"5"},
  };
  for (const Case& c : cases) EXPECT_EQ(Text(c.parameter, c.value), c.text) << c.parameter << " " << c.value;
  EXPECT_FALSE(log.Contains("No EQ plug-ins installed"));
}

TEST_F(EqProcessor, TypeChangeBuildsEffectsAndUpdatesEveryBand) {
  ASSERT_TRUE(Set(MT_TRACK, 6, EQ_TYPE, 3));
  EXPECT_EQ(g_perBand->made, 8);
  for (int32_t band = 0; band < 8; ++band) {
    Ptr<AudioProcessorEffect> effect = Eq().GetBandEffect(6, band);
    ASSERT_TRUE(effect);
    const auto& v = effect->GetDescription().values;
    EXPECT_EQ(std::make_tuple(v[0], v[1], v[2], v[3]), std::make_tuple(int32_t(MT_TRACK), 6, band, 0));
  }
  EXPECT_EQ(g_effects.Count("d0/0=48000"), 8);  // opened at the EQ's rate
  Drain();
  EXPECT_EQ(g_effects.Count("d3/0="), 8);
  // Band 2's update: its four coefficients, then the gain product (band 1 doubles it;
  // EQ_IN is off, so no level) with the effect's extra value.
  const std::vector<Write> band2 = WritesOf(6, 2);
  ASSERT_EQ(band2.size(), 5u);
  EXPECT_EQ(band2[0], (Write{6, 2, 1, 21.0, 1}));
  EXPECT_EQ(band2[3], (Write{6, 2, 4, 24.0, 4}));
  EXPECT_EQ(band2[4].kind, 0);
  EXPECT_DOUBLE_EQ(band2[4].value, 2.0);
  EXPECT_EQ(band2[4].extra, 7);

  // A new type drops the old effects (closed) and builds the shared one: four bands
  // share it, the other four have none and are written neutral.
  g_effects.Clear();
  processor.ClearWrites();
  ASSERT_TRUE(Set(MT_TRACK, 6, EQ_TYPE, 5));
  EXPECT_EQ(g_effects.Count("d1/"), 8);
  EXPECT_EQ(g_shared->made, 1);
  EXPECT_EQ(Eq().GetBandEffect(6, 0).get(), Eq().GetBandEffect(6, 3).get());
  EXPECT_EQ(Eq().GetBandEffect(6, 0)->GetDescription().values[2], -1);
  EXPECT_FALSE(Eq().GetBandEffect(6, 4));
  Drain();
  EXPECT_EQ(g_effects.Count("d3/"), 4);
  const std::vector<Write> band5 = WritesOf(6, 5);
  ASSERT_EQ(band5.size(), 5u);
  EXPECT_EQ(band5[0], (Write{6, 5, 1, 0.0, 0}));
  EXPECT_EQ(band5[1], (Write{6, 5, 2, 0.0, 1}));
  EXPECT_EQ(band5[3], (Write{6, 5, 4, 0.0, 1}));
  EXPECT_EQ(band5[4].kind, 0);
  EXPECT_EQ(band5[4].extra, 2);

  // A type with no plug-in is refused and the old type stays.
  EXPECT_FALSE(Set(MT_TRACK, 6, EQ_TYPE, 4));
  EXPECT_EQ(model.GetIntParameter(MT_TRACK, 6, EQ_TYPE), 5);
  // Without a location the shared instance is closed unwrapped.
  processor.located = false;
  g_effects.Clear();
  ASSERT_TRUE(Set(MT_TRACK, 7, EQ_TYPE, 5));
  EXPECT_EQ(g_effects.Count("d1/"), 1);
  EXPECT_FALSE(Eq().GetBandEffect(7, 0));
  // Neither a channel without an EQ index.
  EXPECT_FALSE(Set(MT_TRACK, 150, EQ_TYPE, 3));
}

TEST_F(EqProcessor, BandChangesReachTheirEffect) {
  ASSERT_TRUE(Set(MT_TRACK, 2, EQ_TYPE, 3));
  Drain();
  g_effects.Clear();
  struct Case {
    int32_t parameter, value;
    const char* sent;  // the SetParameter dispatch
    int updates;
  };
  const Case cases[] = {
      {BAND_GAIN_2, 45, "d2/160=45", 1}, {BAND_FREQ_0, 1000, "d2/174=1000", 1}, {BAND_Q_7, 700, "d2/173=700", 1},
      {BAND_SHAPE_3, 2, "d2/185=2", 1},  {BAND_IN_4, 1, "d2/194=1", 1},       {EQ_IN, 1, "d2/156=1", 8},
      {EQ_LEVEL, 30, nullptr, 1},
  };
  for (const Case& c : cases) {
    g_effects.Clear();
    ASSERT_TRUE(Set(MT_TRACK, 2, c.parameter, c.value)) << c.parameter;
    if (c.sent != nullptr) {
      EXPECT_EQ(g_effects.Count(c.sent), c.parameter == EQ_IN ? 8 : 1) << c.sent;
    }
    Drain();
    EXPECT_EQ(g_effects.Count("d3/"), c.updates) << c.parameter;
  }
  // The level enters the gain product once EQ_IN is on: 10^(30/200) x 2.0.
  const std::vector<Write> band0 = WritesOf(2, 0);
  EXPECT_NEAR(band0.back().value, std::pow(10.0, 0.15) * 2.0, 1e-12);
  // No index: gain, frequency, Q, shape and level are accepted without effect; the in
  // switches are refused.
  for (int32_t parameter : {BAND_GAIN_1, BAND_FREQ_1, BAND_Q_1, BAND_SHAPE_1, EQ_LEVEL}) {
    EXPECT_TRUE(Set(MT_TRACK, 150, parameter, 20)) << parameter;
  }
  EXPECT_FALSE(Set(MT_TRACK, 150, EQ_IN, 1));
  EXPECT_FALSE(Set(MT_TRACK, 150, BAND_IN_2, 1));
}

TEST_F(EqProcessor, GainMessagesAndHardwareVersions) {
  ASSERT_TRUE(Set(MT_TRACK, 9, EQ_TYPE, 3));
  Drain();
  ASSERT_TRUE(Set(MT_TRACK, 9, EQ_LEVEL, 60));
  Drain();
  const int32_t location[4] = {MT_TRACK, 9, 4, 0};
  struct Case {
    int32_t version, eqIn;
    std::size_t writes;
    double value;
  };
  // Band 1's factor is 2.0 from its last update; this message resets band 4's to 1.0.
  const Case cases[] = {
      {340, 1, 1, std::pow(10.0, 0.3) * 2}, {305, 1, 1, std::pow(10.0, 0.3) * 2}, {400, 0, 1, 2.0},
      {339, 1, 3, std::pow(10.0, 0.3) * 2}, {200, 0, 3, 2.0},
  };
  for (const Case& c : cases) {
    processor.SetHardwareVersion(c.version);
    ASSERT_TRUE(Set(MT_TRACK, 9, EQ_IN, c.eqIn));
    Drain();
    processor.ClearWrites();
    EqCoefficientMessage gain{0, 1.0, 5, -1};
    ASSERT_TRUE(Eq().OnEffectMessage(location, 1, &gain));
    const std::vector<Write> writes = processor.Writes();
    ASSERT_EQ(writes.size(), c.writes) << c.version;
    EXPECT_NEAR(writes[0].value, c.value, 1e-12) << c.version;
    EXPECT_EQ(writes[0].extra, 5);
    if (c.writes == 3) {
      EXPECT_EQ(writes[1].extra, 0);
      EXPECT_EQ(writes[2].extra, 2);
    }
  }
  // All gains 1.0, EQ_IN on, EQ_LEVEL 60: 10^0.3.
  processor.SetHardwareVersion(340);
  ASSERT_TRUE(Set(MT_TRACK, 9, EQ_IN, 1));
  Drain();
  EqCoefficientMessage unity{0, 1.0, 0, 1};
  const int32_t shared[4] = {MT_TRACK, 9, -1, 0};
  processor.ClearWrites();
  ASSERT_TRUE(Eq().OnEffectMessage(shared, 1, &unity));
  ASSERT_EQ(processor.Writes().size(), 1u);
  EXPECT_EQ(processor.Writes()[0].band, 1);
  EXPECT_NEAR(processor.Writes()[0].value, std::pow(10.0, 0.3), 1e-12);

  // Refused: another message, an index beyond the engine's EQ elements, a band
  // outside the table, a location without an index.
  processor.ClearWrites();
  EXPECT_FALSE(Eq().OnEffectMessage(location, 2, &unity));
  const int32_t beyond[4] = {MT_B_BUS, 20, 0, 0};  // index 310
  EXPECT_FALSE(Eq().OnEffectMessage(beyond, 1, &unity));
  const int32_t noBand[4] = {MT_TRACK, 9, 8, 0};
  EXPECT_FALSE(Eq().OnEffectMessage(noBand, 1, &unity));
  const int32_t noIndex[4] = {MT_LIVE, 9, 0, 0};
  EXPECT_FALSE(Eq().OnEffectMessage(noIndex, 1, &unity));
  EXPECT_TRUE(processor.Writes().empty());
}

TEST_F(EqProcessor, SubBusMasterTypeReachesEveryElement) {
  ASSERT_TRUE(Set(MT_B_BUS, 1, BUS_FORMAT, 3));
  ASSERT_TRUE(Set(MT_B_BUS, 1, EQ_TYPE, 3));
  for (int32_t index : {158, 159, 160}) EXPECT_TRUE(Eq().GetBandEffect(index, 7)) << index;
  EXPECT_FALSE(Eq().GetBandEffect(161, 0));
  EXPECT_EQ(g_perBand->made, 24);
  EXPECT_FALSE(Set(MT_B_BUS, model.GetBusLegChannel(MT_B_BUS, 1, 0), EQ_TYPE, 3));
  Drain();
}

TEST_F(EqProcessor, RateCommandsAndConfigurationChanges) {
  ASSERT_TRUE(Set(MT_TRACK, 3, EQ_TYPE, 3));
  Drain();
  g_effects.Clear();
  ASSERT_TRUE(processor.SetSampleRate(96000));
  EXPECT_EQ(g_effects.Count("d4/0=96000"), 8);
  EXPECT_TRUE(log.Contains("<AudioProcessor::SetSampleRate EQ> took"));

  Eq().SendEffectCommand((MT_TRACK << 16) | 3, 1, 77);
  Eq().SendEffectCommand((MT_TRACK << 16) | 3, 0, 77);
  Eq().SendEffectCommand((MT_TRACK << 16) | 150, 1, 77);
  EXPECT_EQ(g_effects.Count("d7/0=77"), 1);
  EXPECT_EQ(g_effects.Count("d8/"), 1);

  // A configuration change drops every effect; the band count follows the engine.
  processor.bands = 4;
  g_effects.Clear();
  manager.ChangeEngineConfig(1, EngineDescription{320});
  EXPECT_EQ(g_effects.Count("d1/"), 8);
  EXPECT_FALSE(Eq().GetBandEffect(3, 0));
  EXPECT_EQ(Eq().GetBandCount(), 4);
  ASSERT_TRUE(Set(MT_TRACK, 3, EQ_TYPE, 3));
  EXPECT_EQ(g_perBand->made, 12);
  EXPECT_FALSE(Eq().GetBandEffect(3, 4));
  Drain();
  // A band change beyond the engine's bands reaches nothing.
  g_effects.Clear();
  EXPECT_TRUE(Set(MT_TRACK, 3, BAND_GAIN_6, 10));
  EXPECT_EQ(g_effects.Count("d2/"), 0);
  // More bands than the console has groups are kept to eight.
  processor.bands = 12;
  manager.ChangeEngineConfig(0, EngineDescription{320});
  EXPECT_EQ(Eq().GetBandCount(), 8);
  Eq().ClearBands(3);
  Eq().ClearBands(-1);
  Eq().ClearBands(400);
  EXPECT_FALSE(Eq().GetBandEffect(3, 0));
}

TEST_F(EqUnconfigured, NothingIsQueuedBeforeTheEngineIsConfigured) {
  ASSERT_TRUE(Set(MT_TRACK, 6, EQ_TYPE, 3));
  EXPECT_TRUE(Eq().GetBandEffect(6, 0));
  EXPECT_EQ(Eq().GetPendingCount(), 0u);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(g_effects.Count("d3/"), 0);
  EXPECT_TRUE(processor.Writes().empty());
  // A rate set now waits for the configuration.
  g_effects.Clear();
  processor.SetSampleRate(44100);
  EXPECT_EQ(g_effects.Count("d4/"), 0);
  manager.ChangeEngineConfig(0, EngineDescription{320});
  Eq().SelectEqType(6, MT_TRACK, 6);
  Drain();
  EXPECT_EQ(g_effects.Count("d3/"), 8);
  EXPECT_EQ(g_effects.Count("d0/0=44100"), 8);
}

TEST(EqWithoutPlugins, WarnsAndOffersNoType) {
  LogCapture log;
  StudioModel model;
  model.StartUp();
  ResourceManager manager(&model);
  EqConsole processor;
  processor.CreateProcessors();
  EXPECT_EQ(log.Count("User Warning - No EQ plug-ins installed - EQ will be unavailable"), 1);
  EXPECT_EQ(model.GetParameterTypeProperty(EQ_TYPE, 4), 0);
  EXPECT_FALSE(model.SetIntParameter(MT_TRACK, 1, EQ_TYPE, 0));
  processor.DestroyProcessors();
  // Its handlers went with it.
  EXPECT_TRUE(model.SetIntParameter(MT_TRACK, 1, EQ_TYPE, 0));
  AudioRouter::GetInstance().Clear();
}
