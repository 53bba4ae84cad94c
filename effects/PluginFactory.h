// PluginFactory: the program's plug-in factory. It makes the real-time effects by name:
//
//   "LADSPA:label"  the LADSPA plug-in of that label from the LADSPA folders
//   "LV2:uri"       the LV2 plug-in of that URI from the LV2 folders
//   any other name  a system plug-in registered under it (the previewer, the noise
//                   generator), handed out as it is and kept by the factory
//
// A rescan reads the plug-in folders again; the list of names is the one of the last
// rescan, LADSPA labels first, in the order the folders give them. Plug-ins are made at
// the factory's sample rate and block size, or at a rate asked for (offline renders).
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "effects/AudioPlugin.h"

class PluginFactory : public AudioPluginFactory {
 public:
  PluginFactory() = default;
  ~PluginFactory() override;
  PluginFactory(const PluginFactory&) = delete;
  PluginFactory& operator=(const PluginFactory&) = delete;

  void Initialise(const std::u16string& name, int32_t sampleRate, int32_t blockSize) override;
  void Shutdown() override {}
  void SetSampleRate(int32_t rate) override;
  void SetFrameRate(int32_t) override {}
  void SetBlockSize(int32_t samples) override;
  void StartSystemPlugins() override {}
  void UnloadAll() override {}
  void RegisterSystemPlugin(const std::u16string& name, AudioPlugin* plugin) override;
  void SetPosition(int64_t position, int32_t) override { m_position = position; }
  void BlockProcessed() override { ++m_blocks; }
  AudioPlugin* CreatePlugin(const std::u16string& name, int32_t flags) override;
  AudioPlugin* CreatePluginAtRate(const std::u16string& name, int32_t flags, int32_t rate) override;
  /// LADSPA and LV2 plug-ins run in a process of their own (IsolatedAudioPlugin).
  AudioPlugin* CreateIsolatedPlugin(const std::u16string& name, int32_t flags, int32_t rate) override;
  void DestroyPlugin(AudioPlugin* plugin) override;
  /// The names of the last rescan; 0 before the first.
  int32_t GetPluginList(std::vector<std::u16string>& names) override;
  bool Rescan(bool deep, int32_t flags) override;
  bool CancelScan() override { return true; }
  void Idle() override {}

  int32_t GetSampleRate() const { return m_rate; }
  int32_t GetBlockSize() const { return m_blockSize; }
  int64_t GetBlocksProcessed() const { return m_blocks; }
  int32_t GetRescans() const { return m_rescans; }

 protected:
  /// A system plug-in registered under `name`, or null.
  AudioPlugin* FindSystemPlugin(const std::u16string& name);

 private:
  std::mutex m_lock;
  std::map<std::u16string, AudioPlugin*> m_system;
  std::vector<std::u16string> m_names;
  bool m_listed = false;
  // Set by the thread that follows the project; read by the manager's thread as it makes
  // plug-ins.
  std::atomic<int32_t> m_rate{48000};
  std::atomic<int32_t> m_blockSize{1024};
  int64_t m_position = 0;
  int64_t m_blocks = 0;  // written by the processing thread that completes a block
  int32_t m_rescans = 0;
};
