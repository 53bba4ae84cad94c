// Engine configurations and the three-phase configuration change.
#include <gtest/gtest.h>

#include "mixer/ResourceManager.h"
#include "mixer/StudioIds.h"
#include "mixer/StudioModel.h"
#include "mixer/tests/StudioTestSupport.h"

using namespace studio;

namespace {

// Checks a ResourceManager against a started StudioModel: which counts a configuration number,
// engine version and caps yield, how a change walks the linked components, and who may write the
// published counts. A test builds its manager on the fixture's model, and being a local of the
// test body the manager is gone before the fixture shuts the model down. Components link
// themselves on construction, without being handed the manager, and write each phase into one
// shared list, so its order is the order of the walk across all of them. The counts are read back
// through the model's parameters, as any other client would see them.
class Resources : public ::testing::Test {
 protected:
  Resources() { model.StartUp(); }
  ~Resources() override { model.ShutDown(); }

  // Expected lists must follow this parameter order: tracks, record channels, lives, bus, EQ,
  // dynamics, to host, from host, meters. Index 0 is therefore the play track count.
  std::vector<int32_t> Published() {
    std::vector<int32_t> values;
    for (int32_t p : {RSC_PLAY_TRACKS, RSC_REC_CHANNELS, RSC_LIVES, RSC_BUS_ELEMENTS, RSC_EQ_ELEMENTS, RSC_DYN_ELEMENTS,
                      RSC_AUDIO_TO_HOST_CHANNELS, RSC_AUDIO_FROM_HOST_CHANNELS, RSC_METERING_CHANNELS}) {
      values.push_back(model.GetIntParameter(MT_SYSTEM, 0, p));
    }
    return values;
  }

  // Declared before the model, so it is built first and destroyed last and spans the model's whole
  // life.
  LogCapture log;
  StudioModel model;
};

/// Writes down each phase with the state the manager is in and the configurations it is shown.
class Component : public ResourceManagerComponent {
 public:
  // Keeps the name pointer and a reference to the list, copying neither: both must outlive the
  // component.
  Component(const char16_t* name, std::vector<std::string>& calls) : m_name(name), m_calls(calls) {}
  void PrepareForConfigChange(const EngineConfig& current, const EngineConfig& next) override {
    Add("prepare", current, next);
  }
  void ExecuteConfigChange(const EngineConfig& current, const EngineConfig& next) override {
    Add("execute", current, next);
  }
  void ResyncPostConfigChange(const EngineConfig& current, const EngineConfig& next) override {
    Add("resync", current, next);
  }
  const char16_t* GetComponentName() const override { return m_name; }

 private:
  // Asks the manager for its state during the call, which is how the lists can tell the phases
  // apart. Going from no configuration to number 0, C's first entry is "prepare C state 1 -1->0".
  void Add(const char* phase, const EngineConfig& current, const EngineConfig& next) {
    std::string line = phase;
    line.append(" ").append(plat::Utf16ToUtf8(m_name)).append(" state ");
    line.append(std::to_string(ResourceManager::GetInstance().GetState()));
    line.append(" ").append(std::to_string(current.number)).append("->").append(std::to_string(next.number));
    m_calls.push_back(line);
  }
  const char16_t* m_name;
  std::vector<std::string>& m_calls;
};

}  // namespace

TEST_F(Resources, ConfigurationTable) {
  struct Case {
    const char* what;
    // One column steers three caps: a negative value lifts the track, live and bus caps together,
    // any other value sets the track cap and puts the other two at 16. At 48k a 16 gives 16
    // tracks, 16 lives and 16 bus elements, while -1 gives 96, 48 and 76.
    int32_t number, version, playCap;
    // A request, not a result: the rows at versions 312 and 320 ask for it and still expect 0 in
    // the last field. At 330 it is granted and raises the EQ elements from 235 to 304.
    bool extended;
    EngineConfig expected;
  };
  // number, rate, play, record, lives, bus, eq, dyn, to host, from host, meters, spare, extended
  const Case cases[] = {
      {"48k, default caps, version 311", 0, 311, 16, false, {0, 48000, 16, 64, 16, 16, 235, 304, 64, 64, 512, 56, 0}},
      {"48k, default caps, version 312", 0, 312, 16, false, {0, 48000, 16, 64, 16, 16, 235, 304, 128, 128, 512, 56, 0}},
      {"48k, no caps", 0, 330, -1, false, {0, 48000, 96, 64, 48, 76, 235, 304, 128, 128, 512, 56, 0}},
      {"48k large layout, version 320", 0, 320, 150, true, {0, 48000, 150, 96, 16, 16, 235, 304, 128, 128, 512, 56, 0}},
      {"48k large layout, version 312",
       0,
       312,
       200,
       false,
       {0, 48000, 192, 64, 16, 16, 235, 304, 128, 128, 512, 56, 0}},
      {"48k large layout, version 330, extended",
       0,
       330,
       200,
       true,
       {0, 48000, 192, 96, 16, 16, 304, 304, 128, 128, 512, 56, 1}},
      {"48k small layout, version 330, extended",
       0,
       330,
       16,
       true,
       {0, 48000, 16, 64, 16, 16, 304, 304, 128, 128, 512, 56, 1}},
      {"96k, version 312", 1, 312, 16, true, {1, 96000, 16, 32, 16, 16, 118, 152, 28, 28, 296, 37, 0}},
      {"96k, version 313, no caps", 1, 313, -1, false, {1, 96000, 64, 48, 20, 76, 118, 152, 28, 28, 296, 37, 0}},
      {"192k", 2, 330, 16, false, {2, 192000, 16, 24, 8, 16, 54, 76, 16, 16, 128, 37, 0}},
      {"48k host", 4, 330, -1, false, {4, 48000, 4, 4, 4, 65, 234, 304, 256, 256, 128, 56, 0}},
      {"96k host", 5, 330, 16, false, {5, 96000, 4, 4, 4, 16, 108, 152, 140, 140, 128, 37, 0}},
      {"192k host", 6, 330, -1, false, {6, 192000, 4, 4, 4, 65, 54, 76, 94, 94, 128, 37, 0}},
  };
  // Caps only lower a count: 150 gives 150 tracks, 200 stops at the layout's 192, and the 96k host
  // row keeps its 4 tracks under a cap of 16.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResourceManager manager(&model);
    manager.SetPlayTrackCap(c.playCap);
    manager.SetLiveCap(c.playCap < 0 ? -1 : 16);
    manager.SetBusElementCap(c.playCap < 0 ? -1 : 16);
    manager.SetExtended(c.extended);
    EngineConfig got;
    // A refused row ends the whole test here, whereas a wrong count below fails its row and lets
    // the next ones run.
    ASSERT_TRUE(manager.BuildEngineConfig(got, EngineDescription{c.version}, c.number));
    const EngineConfig& e = c.expected;
    EXPECT_EQ(std::vector<int32_t>({got.number, got.sampleRate, got.playTracks, got.recordChannels, got.lives,
                                    got.busElements, got.eqElements, got.dynamicsElements, got.toHostChannels,
                                    got.fromHostChannels, got.meteringChannels, got.spare, got.extended}),
              std::vector<int32_t>({e.number, e.sampleRate, e.playTracks, e.recordChannels, e.lives, e.busElements,
                                    e.eqElements, e.dynamicsElements, e.toHostChannels, e.fromHostChannels,
                                    e.meteringChannels, e.spare, e.extended}));
  }
  ResourceManager manager(&model);
  EngineConfig untouched;
  // The valid numbers have a gap: 0 to 2 and 4 to 6 build, 3 does not.
  for (int32_t number : {3, 7, -1}) EXPECT_FALSE(manager.BuildEngineConfig(untouched, EngineDescription{330}, number));
  EXPECT_EQ(untouched.number, -1);
}

TEST_F(Resources, AChangeWalksTheComponentsNewestFirstAndPublishesTheCounts) {
  ResourceManager manager(&model);
  std::vector<std::string> calls;
  {
    Component a(u"A", calls), b(u"B", calls), c(u"C", calls);
    EXPECT_EQ(manager.GetState(), ResourceManager::kNeverConfigured);
    manager.ChangeEngineConfig(0, EngineDescription{320});
    // Each phase finishes for all components before the next starts, so a component that executes
    // can count on every other one having prepared.
    EXPECT_EQ(calls,
              (std::vector<std::string>{"prepare C state 1 -1->0", "prepare B state 1 -1->0", "prepare A state 1 -1->0",
                                        "execute C state 2 -1->0", "execute B state 2 -1->0", "execute A state 2 -1->0",
                                        "resync C state 3 -1->0", "resync B state 3 -1->0", "resync A state 3 -1->0"}));
    EXPECT_EQ(manager.GetState(), ResourceManager::kConfigured);
    EXPECT_EQ(manager.GetCurrentConfig().sampleRate, 48000);
    // No cap was set here, yet tracks, lives and bus elements come out as 16: a new manager starts
    // capped.
    EXPECT_EQ(Published(), (std::vector<int32_t>{16, 64, 16, 16, 235, 304, 128, 128, 512}));
    EXPECT_TRUE(log.Contains("ResourceManager::ChangeEngineConfig #0 48000 Hz begin --------------------"));
    EXPECT_TRUE(log.Contains("ResourceManager C::PrepareForConfigChange"));
    EXPECT_TRUE(log.Contains("ResourceManager A::ResyncPostConfigChange"));
    EXPECT_TRUE(log.Contains("ResourceManager::ChangeEngineConfig end --------------------"));

    // The same number again runs nothing.
    calls.clear();
    // The list was emptied just before, so a single phase call would show.
    manager.ChangeEngineConfig(0, EngineDescription{320});
    EXPECT_TRUE(calls.empty());

    // A number that names no configuration changes nothing.
    manager.ChangeEngineConfig(3, EngineDescription{320});
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(log.Contains("ResourceManager::ChangeEngineConfig No resources"));
    EXPECT_EQ(manager.GetState(), ResourceManager::kConfigured);
    EXPECT_EQ(manager.GetCurrentConfigNumber(), 0);
    EXPECT_EQ(Published()[0], 16);

    // A late component is told so and takes part in the next change; an unlinked one does not.
    EXPECT_FALSE(log.Contains("ResourceManager linking component after 1st config"));
    // Linked while configuration 0 is current, which is what triggers the message; A, B and C were
    // linked before the first change and caused none.
    Component d(u"D", calls);
    EXPECT_EQ(log.Count("ResourceManager linking component after 1st config"), 1);
    { Component gone(u"Gone", calls); }
    manager.ChangeEngineConfig(2, EngineDescription{320});
    // Four components times three phases. The list has been empty since the clear above, so a call
    // to the component that already left its block would make it more than 12.
    EXPECT_EQ(calls.size(), 12u);
    // D was linked last and so goes first, and the state starts again at 1 although the manager
    // was already configured.
    EXPECT_EQ(calls.front(), "prepare D state 1 0->2");
    EXPECT_EQ(calls.back(), "resync A state 3 0->2");
    EXPECT_EQ(Published(), (std::vector<int32_t>{16, 24, 8, 16, 54, 76, 16, 16, 128}));
  }
}

// A write from outside is refused and leaves the count alone, and the text is made from that same
// current value.
TEST_F(Resources, OnlyTheManagerChangesTheCounts) {
  ResourceManager manager(&model);
  manager.ChangeEngineConfig(4, EngineDescription{330});
  EXPECT_FALSE(model.SetIntParameter(MT_SYSTEM, 0, RSC_LIVES, 99));
  EXPECT_EQ(model.GetIntParameter(MT_SYSTEM, 0, RSC_LIVES), 4);
  char16_t text[IntParameterHandler::kTextUnits];
  EXPECT_EQ(std::u16string(model.GetParameterValueText(text, MT_SYSTEM, 0, RSC_LIVES, StudioModel::kCurrentValue, 0)),
            u"4");
}

// A refused first change still installs the manager as handler of the counts, so outside writes
// are turned down even before a configuration exists.
TEST_F(Resources, TheFirstRefusedNumberStillTakesTheCounts) {
  ResourceManager manager(&model);
  manager.ChangeEngineConfig(9, EngineDescription{330});
  EXPECT_EQ(manager.GetState(), ResourceManager::kNeverConfigured);
  EXPECT_EQ(model.GetIntParameterHandler(RSC_PLAY_TRACKS), &manager);
  EXPECT_FALSE(model.SetIntParameter(MT_SYSTEM, 0, RSC_PLAY_TRACKS, 1));
}
