// TestPluginFactory: a plug-in factory of simple processing plug-ins by name, for the
// developer tool and the tests, until the factory over third-party plug-ins exists.
//
//   "pass"         one in, one out, copies
//   "gain:DB"      one in, one out, scales by DB decibels
//   "invert"       one in, one out, turns the phase over
//   "latency:L"    one in, one out, delays by L samples and reports L as its latency
//   "dual"         two in, two out, copies each
//   "params"       one in, one out, with the parameters Gain, Gain, Gain, Phase Invert,
//                  Link L/R, Bypass and Input Gain
//   "LADSPA:label" the LADSPA plug-in of that label from the LADSPA folders
//   "LV2:uri"      the LV2 plug-in of that URI from the LV2 folders
// System plug-ins registered by name are handed out by CreatePlugin as they are.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "effects/AudioPlugin.h"

class TestPluginFactory : public AudioPluginFactory {
 public:
  TestPluginFactory() = default;
  ~TestPluginFactory() override;

  void Initialise(const std::u16string& name, int32_t sampleRate, int32_t blockSize) override;
  void Shutdown() override {}
  void SetSampleRate(int32_t rate) override { m_rate = rate; }
  void SetFrameRate(int32_t) override {}
  void SetBlockSize(int32_t samples) override { m_blockSize = samples; }
  void StartSystemPlugins() override {}
  void UnloadAll() override {}
  void RegisterSystemPlugin(const std::u16string& name, AudioPlugin* plugin) override;
  void SetPosition(int64_t position, int32_t) override { m_position = position; }
  void BlockProcessed() override { ++m_blocks; }
  AudioPlugin* CreatePlugin(const std::u16string& name, int32_t flags) override;
  AudioPlugin* CreatePluginAtRate(const std::u16string& name, int32_t flags, int32_t rate) override;
  void DestroyPlugin(AudioPlugin* plugin) override;
  int32_t GetPluginList(std::vector<std::u16string>& names) override;
  bool Rescan(bool, int32_t) override;
  bool CancelScan() override { return true; }
  void Idle() override {}

  int64_t GetBlocksProcessed() const { return m_blocks; }
  int32_t GetRescans() const { return m_rescans; }

 private:
  std::mutex m_lock;
  std::map<std::u16string, AudioPlugin*> m_system;
  int32_t m_rate = 48000;
  int32_t m_blockSize = 1024;
  int64_t m_position = 0;
  int64_t m_blocks = 0;  // written by the processing thread that completes a block
  int32_t m_rescans = 0;
};
