// AudioPlugin: one real-time effect's processing object, and the factory that makes
// plug-ins by name.
//
// A plug-in processes one block of float samples from a table of input buffers (one
// per input, of the block size) into a table of output buffers, and describes itself.
// Outputs may be the same buffers as inputs (chained effects work in place on one
// bridge channel), so a plug-in reads a sample before it writes that position.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct EffectSettings;
class AudioPluginParameterMediator;

class AudioPlugin {
 public:
  virtual ~AudioPlugin() = default;
  /// One block; false when it could not be processed.
  virtual bool Process(float* const* inputs, float* const* outputs) = 0;
  virtual std::u16string GetName() = 0;
  /// "SYSTEM" for the system's own plug-ins; "IN" and "REWIRE" announce instruments.
  virtual std::u16string GetCategory() = 0;
  virtual int32_t GetNumInputs() = 0;
  virtual int32_t GetNumOutputs() = 0;
  virtual bool SetBlockSize(int32_t samples) = 0;
  virtual int32_t GetBlockSize() = 0;
  virtual bool HasEditor() = 0;
  virtual bool OnInputPatched(int32_t index, bool connected);
  virtual bool OnOutputPatched(int32_t index, bool connected);
  /// Samples of delay the plug-in adds.
  virtual int32_t GetLatency();
  virtual void SetChannelsInUse(int32_t outputsUsed, int32_t inputsUsed);
  virtual std::u16string GetDisplayName();
  virtual bool OnInsertRouteChanged();
  virtual void SetParameterMediator(AudioPluginParameterMediator* mediator);
  virtual void ReleaseParameterMediator(AudioPluginParameterMediator* mediator);
  virtual bool SetMidiChannel(int32_t device, int32_t channel);
  /// All -1 when unknown.
  virtual bool GetEditorRect(int32_t& left, int32_t& top, int32_t& right, int32_t& bottom);
  virtual int32_t GetNumParameters();
  virtual std::u16string GetParameterName(int32_t index);
  virtual bool SetParameter(int32_t index, float value);
  virtual float GetParameter(int32_t index);
  virtual std::u16string GetParameterText(int32_t index);
  /// Fills the settings' state block; false when there is nothing to save.
  virtual bool SaveState(EffectSettings* settings);
  virtual bool RestoreState(EffectSettings* settings);
  virtual std::u16string GetInputName(int32_t index);
  virtual std::u16string GetOutputName(int32_t index);
  /// True: the plug-in keeps bridge channels of its own for every input and output.
  virtual bool IsSystemPlugin();
  /// The 0-based processing thread that must run it, -1 for any.
  virtual int32_t GetPreferredThread();
};

/// The name of channel `index` of `count` channels: "In L", "In R", "In", "In 4"...
std::u16string MakeChannelName(const char16_t* prefix, int32_t index, int32_t count);

/// Told of parameter changes made inside a plug-in (its editor, its automation).
class AudioPluginParameterMediator {
 public:
  virtual ~AudioPluginParameterMediator() = default;
  virtual void OnPluginParameterChanged(int32_t index, float value) = 0;
  virtual void SyncParametersFromPlugin() = 0;
};

class AudioPluginFactory {
 public:
  virtual ~AudioPluginFactory() = default;
  /// The factory effect instances ask for their plug-ins (none until the manager sets it).
  static AudioPluginFactory* GetCurrent();
  static void SetCurrent(AudioPluginFactory* factory);

  virtual void Initialise(const std::u16string& name, int32_t sampleRate, int32_t blockSize) = 0;
  virtual void Shutdown() = 0;
  virtual void SetSampleRate(int32_t rate) = 0;
  virtual void SetFrameRate(int32_t code) = 0;
  virtual void SetBlockSize(int32_t samples) = 0;
  virtual void StartSystemPlugins() = 0;
  virtual void UnloadAll() = 0;
  /// Hands over a system plug-in; CreatePlugin(name) then gives that object.
  virtual void RegisterSystemPlugin(const std::u16string& name, AudioPlugin* plugin) = 0;
  /// At the start of every block (processing threads).
  virtual void SetPosition(int64_t position, int32_t flag) = 0;
  /// When every processing thread has finished the block (processing threads).
  virtual void BlockProcessed() = 0;
  virtual AudioPlugin* CreatePlugin(const std::u16string& name, int32_t flags) = 0;
  /// A plug-in made for `rate` rather than the factory's own (an offline render runs at
  /// its source's rate). Factories whose plug-ins do not depend on the rate make it as
  /// CreatePlugin does.
  virtual AudioPlugin* CreatePluginAtRate(const std::u16string& name, int32_t flags, int32_t rate) {
    (void)rate;
    return CreatePlugin(name, flags);
  }
  /// A plug-in for processing that is not real-time: the factory may run it in a process
  /// of its own (IsolatedPlugin), so that a plug-in that faults or hangs fails the job
  /// rather than the program. `rate` 0: the factory's. Made as CreatePluginAtRate by default.
  virtual AudioPlugin* CreateIsolatedPlugin(const std::u16string& name, int32_t flags, int32_t rate) {
    return rate > 0 ? CreatePluginAtRate(name, flags, rate) : CreatePlugin(name, flags);
  }
  virtual void DestroyPlugin(AudioPlugin* plugin) = 0;
  /// 1 when the list is filled.
  virtual int32_t GetPluginList(std::vector<std::u16string>& names) = 0;
  virtual bool Rescan(bool deep, int32_t flags) = 0;
  virtual bool CancelScan() = 0;
  /// Every 100 ms from the effects UI thread.
  virtual void Idle() = 0;
};
