// Effect: one loaded real-time plug-in made visible to the rest of the system.
//
// It turns the plug-in into a studio-model module type and instance, so that every
// plug-in parameter is an ordinary studio parameter the console and automation can
// address (through Effect::IndexTranslation, shared by all instances of one plug-in),
// gives every plug-in input and output a routing endpoint, and moves the plug-in's
// samples through channels of the engine's bridge: an input without a channel reads
// the bridge's silent buffer, an output without one writes a discard buffer of its own.
//
// Locks: every operation takes the effect's lock except Process, which only tries it,
// so the audio path never waits on a patch: a block that meets one is skipped. The
// translation registry has one lock, always taken after an effect's.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/KriticalSection.h"
#include "base/Ptr.h"
#include "base/VObject.h"
#include "effects/AudioPlugin.h"
#include "mixer/EffectEndpoints.h"
#include "mixer/IntParameterHandler.h"

class SoftwareAudioBridge;

class Effect : public VObject, public AudioPluginParameterMediator {
 public:
  /// Parameter kinds of the studio model that plug-in parameters take.
  static constexpr int32_t kPlainKind = 0;
  static constexpr int32_t kSwitchKind = 2;

  /// Asks the process-wide factory for the plug-in `name` (none: GetPlugin is null).
  Effect(const std::u16string& name, int32_t handle, SoftwareAudioBridge& bridge);
  ~Effect() override;
  const char* GetClassName() const override { return "Effect"; }

  /// One block; false (skipped) when the effect is busy with a patch.
  bool Process();
  /// Makes the plug-in again at `rate` (the project's rate changed), with the parameter
  /// values, block size and patches of the one it replaces; the system's own plug-ins
  /// stay. False when the factory could not make it (the old one stays).
  bool RemakeAtRate(AudioPluginFactory& factory, int32_t rate);
  int32_t GetHandle() const { return m_handle; }
  AudioPlugin* GetPlugin() const { return m_plugin; }
  int32_t GetNumInputs() const { return m_plugin != nullptr ? m_plugin->GetNumInputs() : 0; }
  int32_t GetNumOutputs() const { return m_plugin != nullptr ? m_plugin->GetNumOutputs() : 0; }
  bool HasEditor() const { return m_plugin != nullptr && m_plugin->HasEditor(); }
  int32_t GetPreferredThread() const { return m_plugin != nullptr ? m_plugin->GetPreferredThread() : -1; }
  int32_t GetLatency() const { return m_plugin != nullptr ? m_plugin->GetLatency() : 0; }
  bool SetMidiChannel(int32_t device, int32_t channel);
  bool GetMidiChannel(int32_t& device, int32_t& channel);

  /// Module type "<category>::<name>" (reused), its parameters on first use, a new
  /// instance, and the endpoints. Once, after construction, with a plug-in.
  void CreateLinkToStudio(const std::u16string& name);
  /// Unregisters the endpoints and the instance; removes the module type with its
  /// last instance.
  void DeleteModuleInstance();
  int32_t GetModuleType() const { return m_moduleType; }
  int32_t GetModuleInstance() const { return m_instance; }
  /// The route id (parameter code) of an output's source parameter, 0 when none.
  int32_t GetOutputRouteId(int32_t output);
  int32_t GetInputRouteId(int32_t input);
  /// The effect that owns a route id of its endpoints.
  static Effect* FindEffect(int32_t routeId);
  /// The route id of the source patched into an input (0: none).
  int32_t GetInputSource(int32_t input);
  /// The effect whose output feeds input `input`: through that input's own source, or
  /// for an unpatched input above 0 the first effect up the chain of input 0 whose
  /// input `input` is patched. Null at a processor, or when there is none.
  Effect* FindUpstreamEffect(int32_t input);

  // Bridge channels (the manager's patching).
  int32_t GetInputChannel(int32_t input);
  int32_t GetOutputChannel(int32_t output);
  /// Binds an input to a bridge channel (0: silent) and tells the plug-in.
  void SetInputChannel(int32_t input, int32_t channel);
  void SetOutputChannel(int32_t output, int32_t channel);
  /// Rebuilds both buffer tables from the bridge (after its block size changed).
  void RefreshBuffers();
  /// Whether the plug-in keeps bridge channels of its own, and got them.
  bool AreSystemChannelsBound() const { return m_systemChannelsBound; }

  int32_t GetThreadIndex() const { return m_thread.load(); }
  void SetThreadIndex(int32_t index) { m_thread.store(index); }
  /// The insert (channel type, channel index) the effect is patched into; -1 none.
  int32_t GetInsertType() const { return m_insertType; }
  int32_t GetInsertChannel() const { return m_insertChannel; }
  void SetInsert(int32_t type, int32_t channel) {
    m_insertType = type;
    m_insertChannel = channel;
  }
  int32_t GetPosition() const { return int32_t(uint32_t(m_handle) >> 14); }

  void OnPluginParameterChanged(int32_t index, float value) override;
  void SyncParametersFromPlugin() override;

  /// 2 (switch) for names holding " on", " in", "enable", "active", "bypass", "link"
  /// or "phase" (any case), else 0.
  static int32_t ParameterKindFromName(const std::u16string& name);

  class IndexTranslation;

 private:
  friend class IndexTranslation;
  void CreatePatchPoints();

  SoftwareAudioBridge& m_bridge;
  const int32_t m_handle;
  const std::u16string m_name;
  int32_t m_moduleType = -1;
  int32_t m_instance = 0;
  AudioPlugin* m_plugin = nullptr;
  IndexTranslation* m_translation = nullptr;
  std::vector<Ptr<EffectInput>> m_inputs;
  std::vector<Ptr<EffectOutput>> m_outputs;
  std::vector<int32_t> m_inputChannels;
  std::vector<int32_t> m_outputChannels;
  KriticalSection m_lock;
  std::unique_ptr<float*[]> m_inputTable;
  std::unique_ptr<float*[]> m_outputTable;
  std::unique_ptr<float[]> m_discard;  // this effect's own: effects on several threads never share one
  bool m_systemChannelsBound = false;
  bool m_linked = false;
  std::atomic<int32_t> m_thread{0};
  int32_t m_insertType = -1;
  int32_t m_insertChannel = -1;
};

/// The parameter handler of one plug-in's module type: studio ints to plug-in floats
/// (value x 10000) and back.
class Effect::IndexTranslation : public IntParameterHandler {
 public:
  explicit IndexTranslation(int32_t type) : m_type(type) {}
  char16_t* GetParameterText(int32_t module, int32_t channel, int32_t parameter, char16_t* text) override;
  char16_t* ParameterToText(int32_t parameter, int32_t value, char16_t* text) override;
  bool ActuateChange(int32_t module, int32_t channel, int32_t parameter, int32_t value, int32_t property) override;

  int32_t m_type;
  std::map<int32_t, int32_t> m_indexToParameter;
  std::map<int32_t, int32_t> m_parameterToIndex;
  std::map<int32_t, Effect*> m_instances;
  std::vector<int32_t> m_sources;
  std::vector<int32_t> m_destinations;
  int32_t m_midiDevice = 0;
  int32_t m_midiChannel = 0;
};
