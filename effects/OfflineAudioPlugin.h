// OfflineAudioPlugin: an offline process over a real-time plug-in of the plug-in
// factory ("LADSPA:amp_mono"), so that any factory plug-in also renders selected clips.
//
// A plug-in with fewer inputs than the render has channels gets one more instance from
// the factory for each further group of channels (a mono plug-in runs once per channel,
// each with its own state). Parameters set on the process go to every instance. The
// instances go back to the factory when the process shuts down or is destroyed.
// Third-party plug-ins run in a process of their own (the factory's isolated plug-ins):
// one that faults or hangs fails the render, which then keeps no file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "effects/OfflineProcess.h"

class AudioPlugin;
class AudioPluginFactory;

class OfflineAudioPlugin : public OfflineProcess {
 public:
  OfflineAudioPlugin(AudioPluginFactory* factory, std::u16string name);
  ~OfflineAudioPlugin() override;
  const char* GetClassName() const override { return "OfflineAudioPlugin"; }

  /// The first instance, made by the factory; the process owns it from now on.
  void SetPlugin(AudioPlugin* plugin);

  void Shutdown() override;
  void SetProcessingLength(int32_t block, int64_t length) override;
  /// The rate the render runs at: the instances are made again for it when it changes.
  void SetSampleRate(float rate) override;
  int32_t ProcessBlock(float* const* channels, int32_t count, int32_t length) override;
  std::u16string GetName() override { return m_name; }
  int32_t GetBlockSize() override { return kPluginBlock; }
  /// The plug-in's own latency at the render's rate, which the render trims.
  int32_t GetLatency() override;
  std::u16string GetFailure() override { return m_failure; }
  double GetParameter(int32_t index) override;
  bool SetParameter(int32_t index, double value) override;

 private:
  static constexpr int32_t kPluginBlock = 4096;
  void ReleasePlugins();
  bool MakeInstances(int32_t channels);

  AudioPluginFactory* m_factory;
  std::u16string m_name;
  std::vector<AudioPlugin*> m_plugins;
  int32_t m_rate = 0;  // the instances' rate when set by SetSampleRate; 0: the factory's
  std::vector<std::pair<int32_t, float>> m_parameters;  // set so far, for later instances
  std::vector<std::vector<float>> m_in;
  std::vector<std::vector<float>> m_out;
  std::u16string m_failure;  // the plug-in that failed this render, and how
};
