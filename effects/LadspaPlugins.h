// LadspaPlugins: the LADSPA plug-ins of the LADSPA folders, and one running instance.
//
// An instance goes through the life cycle every LADSPA host keeps: made, every control
// given its value and connected, activated (just before its first block, so that the
// controls set before it are in place when the plug-in prepares itself), run,
// deactivated and cleaned up. One that never ran is activated and deactivated before
// its clean-up, which some plug-ins cannot take on an instance they never prepared. The catalogue lists every plug-in of every library the folders hold, by label (the
// first library found keeps a label that two libraries share). An instance is
// activated at a sample rate, takes its control values through SetControl (the
// port's own units) and runs blocks of any length up to the size it was made for;
// it allocates nothing per block. Plug-ins that cannot work in place get a copy of
// their inputs.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "effects/AudioPlugin.h"
#include "effects/PluginLibrary.h"

struct _LADSPA_Descriptor;

struct LadspaEntry {
  std::string label;
  std::string name;
  std::string path;
  unsigned long uniqueId = 0;
  unsigned long index = 0;
  int32_t audioInputs = 0;
  int32_t audioOutputs = 0;
  int32_t controlInputs = 0;
};

class LadspaCatalog {
 public:
  /// The catalogue of the LADSPA folders, scanned on first use.
  static LadspaCatalog& Instance();
  explicit LadspaCatalog(std::vector<std::string> folders);

  void Scan();
  std::vector<LadspaEntry> GetEntries();
  std::vector<pluginlib::Refusal> GetRefusals();
  bool Find(const std::string& label, LadspaEntry& entry);
  const std::vector<std::string>& GetFolders() const { return m_folders; }

 private:
  std::mutex m_lock;
  bool m_scanned = false;
  std::vector<std::string> m_folders;
  std::vector<LadspaEntry> m_entries;
  std::vector<pluginlib::Refusal> m_refusals;
};

/// A control input port's range and kind.
struct LadspaControl {
  std::string name;
  unsigned long port = 0;
  float minimum = 0.0f;
  float maximum = 1.0f;
  float value = 0.0f;
  bool integer = false;
  bool toggled = false;
};

class LadspaInstance {
 public:
  /// Null (with the reason in `error`) when the label is unknown or will not load.
  static std::unique_ptr<LadspaInstance> Create(LadspaCatalog& catalog, const std::string& label, double sampleRate,
                                                int32_t maxBlock, std::string* error);
  ~LadspaInstance();
  LadspaInstance(const LadspaInstance&) = delete;
  LadspaInstance& operator=(const LadspaInstance&) = delete;

  const LadspaEntry& GetEntry() const { return m_entry; }
  int32_t GetNumInputs() const { return int32_t(m_audioIn.size()); }
  int32_t GetNumOutputs() const { return int32_t(m_audioOut.size()); }
  int32_t GetMaxBlock() const { return m_maxBlock; }
  /// Makes room for blocks of `count` samples (outside the processing path).
  void Reserve(int32_t count);
  std::vector<LadspaControl>& Controls() { return m_controls; }
  bool SetControl(int32_t index, float value);
  float GetControl(int32_t index) const;

  /// Connects the controls, holding the values set so far, and activates the instance,
  /// once; the first Run does it when nobody did before.
  void Activate();
  /// The samples of delay the plug-in reports on its "latency" output control, 0 when
  /// it has none. Before the first block it is asked of a second instance made with
  /// the same controls and run over a block of silence, so that this one's state is
  /// not touched; afterwards it is what the plug-in wrote at its last block.
  int32_t GetLatency();

  /// One block of `count` samples (at most the block size); `inputs` may be the
  /// same buffers as `outputs`. Fewer buffers than ports: the last one repeats.
  void Run(const float* const* inputs, int32_t inputCount, float* const* outputs, int32_t outputCount, int32_t count);

 private:
  LadspaInstance() = default;

  std::shared_ptr<pluginlib::Library> m_library;
  const _LADSPA_Descriptor* m_descriptor = nullptr;
  void* m_handle = nullptr;
  LadspaEntry m_entry;
  int32_t m_maxBlock = 0;
  std::vector<unsigned long> m_audioIn;
  std::vector<unsigned long> m_audioOut;
  std::vector<LadspaControl> m_controls;
  std::vector<float> m_controlValues;   // one per port; control ports point here
  std::vector<std::vector<float>> m_inputCopies;  // for plug-ins that cannot work in place
  std::vector<float> m_spareOutput;
  bool m_inPlaceBroken = false;
  bool m_active = false;
  double m_sampleRate = 0.0;
  long m_latencyPort = -1;  // the "latency" output control, -1 when there is none
  // Written by the thread that runs the blocks, read by the one that patches the chain.
  std::atomic<bool> m_ran{false};
  std::atomic<int32_t> m_latency{0};
  std::atomic<int32_t> m_probed{-1};  // what the second instance told, -1 until asked or after a control changed
};

/// A LADSPA plug-in as a real-time effect ("LADSPA:label"); parameters are the control
/// inputs in the port's own units.
class LadspaAudioPlugin : public AudioPlugin {
 public:
  explicit LadspaAudioPlugin(std::unique_ptr<LadspaInstance> instance);
  bool Process(float* const* inputs, float* const* outputs) override;
  std::u16string GetName() override;
  std::u16string GetCategory() override { return u"LADSPA"; }
  int32_t GetNumInputs() override { return m_instance->GetNumInputs(); }
  int32_t GetNumOutputs() override { return m_instance->GetNumOutputs(); }
  bool SetBlockSize(int32_t samples) override;
  int32_t GetBlockSize() override { return m_blockSize; }
  /// The parameter window of the user interface serves a plug-in with controls.
  bool HasEditor() override { return GetNumParameters() > 0; }
  int32_t GetNumParameters() override;
  std::u16string GetParameterName(int32_t index) override;
  bool SetParameter(int32_t index, float value) override;
  float GetParameter(int32_t index) override;
  int32_t GetLatency() override { return m_instance->GetLatency(); }

 private:
  std::unique_ptr<LadspaInstance> m_instance;
  int32_t m_blockSize;
};
