// A console for the processor tests: a started store, a configured engine and an audio
// processor that keeps the last gain it was given for every crosspoint, monitor leg,
// bridge and record level.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "mixer/AudioProcessor.h"
#include "mixer/AudioProcessorMatrix.h"
#include "mixer/AudioRouter.h"
#include "mixer/ResourceManager.h"
#include "mixer/StudioIds.h"
#include "mixer/StudioModel.h"
#include "mixer/tests/StudioTestSupport.h"

/// Tracks 0..99 are matrix inputs 0..99, lives 0..99 inputs 100..199.
class ConsoleProcessor : public AudioProcessor {
 public:
  struct Crosspoint {
    int32_t gain = 0;
    bool phase = false;
    bool flag = false;
  };
  std::map<std::pair<int32_t, int32_t>, Crosspoint> crosspoints;  // (input, stem)
  int crosspointCalls = 0;
  std::map<std::pair<int32_t, int32_t>, std::pair<int32_t, bool>> monitors;  // (monitor, leg) -> gain, phase
  std::map<std::pair<int32_t, int32_t>, int32_t> bridges;                    // (bridge, main leg) -> gain
  std::map<int32_t, int32_t> recordLevels;                                   // resource -> level
  std::vector<std::tuple<int32_t, double, int32_t>> dspWords;
  int calls = 0;  // every crosspoint, monitor, bridge, record level and word sent
  std::vector<std::pair<int32_t, int32_t>> oscillator;
  std::vector<int32_t> styles;

  void SetCrosspoint(int32_t input, int32_t stem, int32_t gain, bool phase, bool flag) override {
    crosspoints[{input, stem}] = {gain, phase, flag};
    ++crosspointCalls;
    ++calls;
  }
  void SetMonitorGain(int32_t monitor, int32_t leg, int32_t gain, bool phase) override {
    monitors[{monitor, leg}] = {gain, phase};
    ++calls;
  }
  void SetBridgeGain(int32_t bridge, int32_t leg, int32_t gain) override {
    bridges[{bridge, leg}] = gain;
    ++calls;
  }
  void SetRecordLevel(int32_t resource, int32_t level, int32_t) override {
    recordLevels[resource] = level;
    ++calls;
  }
  void WriteDspWord(int32_t address, double value, int32_t flag) override {
    dspWords.emplace_back(address, value, flag);
    ++calls;
  }
  void SetOscillator(int32_t frequency, int32_t level) override { oscillator.emplace_back(frequency, level); }
  void MonitorStyleChanged(int32_t style) override { styles.push_back(style); }
  int32_t GetMatrixChannel(int32_t module, int32_t channel) override {
    if (channel < 0 || channel >= 100) return -1;
    return module == studio::MT_TRACK ? channel : module == studio::MT_LIVE ? 100 + channel : -1;
  }
  bool GetModuleChannel(int32_t input, int32_t& module, int32_t& channel) override {
    if (input < 0 || input >= 200) return false;
    module = input < 100 ? studio::MT_TRACK : studio::MT_LIVE;
    channel = input % 100;
    return true;
  }
  int32_t GetResourceIndex(int32_t kind, int32_t channel) override { return kind * 1000 + channel; }
  int32_t GetPhysicalChannel(int32_t kind, int32_t index) override { return kind * 1000 + index; }
};

class ConsoleTest : public ::testing::Test {
 protected:
  ConsoleTest() {
    model.StartUp();
    processor.CreateProcessors();
    manager.ChangeEngineConfig(0, EngineDescription{320});
  }
  ~ConsoleTest() override {
    processor.DestroyProcessors();
    AudioRouter::GetInstance().Clear();
  }

  AudioProcessorMatrix& Matrix() { return *processor.GetMatrix(); }
  bool Set(int32_t module, int32_t channel, int32_t parameter, int32_t value, int32_t property = 0) {
    return model.SetIntParameter(module, channel, parameter, value, property);
  }
  /// The gains a matrix input has on the stems of a bus, in leg order.
  std::vector<int32_t> Gains(int32_t input, int32_t module, int32_t bus = 0) {
    std::vector<int32_t> gains;
    for (int32_t stem : Matrix().GetBusStems(module, bus)) {
      auto it = processor.crosspoints.find({input, stem});
      gains.push_back(it == processor.crosspoints.end() ? 12345 : it->second.gain);
    }
    return gains;
  }
  /// A track heard at unity on the main bus, on every speaker.
  void OpenTrack(int32_t track) {
    Set(studio::MT_TRACK, track, studio::MUTE, 0);
    Set(studio::MT_TRACK, track, studio::FADER_LEVEL, 0);
    Set(studio::MT_TRACK, track, studio::M_ASSIGN, 0x4000 | 0x3FE);
  }
  std::u16string ValueText(int32_t module, int32_t channel, int32_t parameter, int32_t value) {
    char16_t text[IntParameterHandler::kTextUnits];
    return model.GetParameterValueText(text, module, channel, parameter, value, 0);
  }

  LogCapture log;
  StudioModel model;
  ResourceManager manager{&model};
  ConsoleProcessor processor;
};
