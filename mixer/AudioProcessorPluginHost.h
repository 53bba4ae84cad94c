// Processor plug-ins and their hosts: the narrow face of the plug-in framework that
// the console's processors use.
//
// A processor plug-in (AudioProcessorPlugin) makes effect instances of one type; a
// host of its kind (the EQ processor is the host of kind 1) keeps the plug-ins handed
// to it by the scan, keyed by type id, and hears its effects' messages through the
// EffectHostInterface. The host registry of an audio processor maps kinds to hosts;
// its scan lists the plug-ins of the plug-in source in force and then initialises
// every host. The program's source is the scan of the processor plug-in folder
// ("Effects\Gloam" under the base folder, AudioProcessorPluginLibrary.h), installed at
// start-up; tests install their own.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/Ptr.h"
#include "base/VObject.h"

class AudioProcessor;
class AudioProcessorEffect;
class VProcessorPluginEffect;

namespace tarvex {

/// What an effect asks of its host. Parameters are addressed by the effect's location.
class EffectHostInterface {
 public:
  virtual ~EffectHostInterface() = default;
  /// A message of one of the host's effects.
  virtual bool EffectNotification(AudioProcessorEffect* effect, int32_t message, const void* payload) = 0;
  /// The parameter id of a parameter name; `contextBand` is the asking effect's band
  /// (-1 for an effect of every band). -1 when unknown.
  virtual int32_t GetParameterId(const char16_t* name, int32_t contextBand) = 0;
  virtual bool SetParameterValue(const int32_t location[4], int32_t parameter, int32_t value) = 0;
  virtual int32_t GetParameterValue(const int32_t location[4], int32_t parameter) = 0;
};

}  // namespace tarvex

/// One loaded processor plug-in.
class AudioProcessorPlugin : public VObject {
 public:
  enum Layout : int32_t { kSharedEffect = 0, kEffectPerBand = 1 };

  AudioProcessorPlugin(int32_t kind, int32_t typeId, std::u16string name, int32_t layout, int32_t bandsServed)
      : m_kind(kind), m_typeId(typeId), m_name(std::move(name)), m_layout(layout), m_bandsServed(bandsServed) {}
  const char* GetClassName() const override { return "AudioProcessorPlugin"; }

  int32_t GetKind() const { return m_kind; }
  int32_t GetTypeId() const { return m_typeId; }
  const std::u16string& GetName() const { return m_name; }
  int32_t GetLayout() const { return m_layout; }
  /// Bands one shared effect serves.
  int32_t GetBandsServed() const { return m_bandsServed; }
  /// The plug-in has an editor of its own.
  virtual bool HasEditor() const { return false; }
  /// A new effect instance, null when none can be made. The instance ends itself on
  /// its close dispatch (1).
  virtual VProcessorPluginEffect* CreateEffect() = 0;

 private:
  int32_t m_kind;
  int32_t m_typeId;
  std::u16string m_name;
  int32_t m_layout;
  int32_t m_bandsServed;
};

class PluginHostRegistry;

/// A host of processor plug-ins of one kind.
class AudioProcessorPluginHost : public tarvex::EffectHostInterface {
 public:
  /// Enters the host in the owner's registry under its kind (a kind already there
  /// keeps its first host).
  AudioProcessorPluginHost(AudioProcessor* owner, int32_t kind);
  ~AudioProcessorPluginHost() override;
  AudioProcessorPluginHost(const AudioProcessorPluginHost&) = delete;
  AudioProcessorPluginHost& operator=(const AudioProcessorPluginHost&) = delete;

  /// Forwards the message to OnEffectMessage with the effect's location.
  bool EffectNotification(AudioProcessorEffect* effect, int32_t message, const void* payload) override;
  virtual bool OnEffectMessage(const int32_t location[4], int32_t message, const void* payload) = 0;
  /// Called once by the scan after the plug-ins are listed.
  virtual void Initialise() = 0;

  /// Keeps the plug-in under its type id; a second plug-in with an id already taken is
  /// dropped (the first found stays).
  void AddPlugin(const Ptr<AudioProcessorPlugin>& plugin);
  /// Tells remote clients of every plug-in, in id order: action 279
  /// NotifyEQPluginResource (id, name, has-editor flag) through the program's dispatcher.
  void AnnouncePlugins();
  /// The plug-in listed under a type id, none when there is none.
  Ptr<AudioProcessorPlugin> FindPlugin(int32_t typeId) const;
  bool IsListed(int32_t typeId) const { return m_plugins.count(typeId) != 0; }
  const std::map<int32_t, Ptr<AudioProcessorPlugin>>& Plugins() const { return m_plugins; }
  int32_t GetKind() const { return m_kind; }
  AudioProcessor& Owner() const { return *m_owner; }

 private:
  AudioProcessor* m_owner;
  int32_t m_kind;
  PluginHostRegistry* m_registry = nullptr;
  std::map<int32_t, Ptr<AudioProcessorPlugin>> m_plugins;
};

/// The hosts of one audio processor, by kind.
class PluginHostRegistry {
 public:
  using Source = std::function<std::vector<Ptr<AudioProcessorPlugin>>()>;

  /// False when the kind already has a host.
  bool Register(int32_t kind, AudioProcessorPluginHost* host);
  void Unregister(int32_t kind, AudioProcessorPluginHost* host);
  AudioProcessorPluginHost* GetHost(int32_t kind) const;
  /// Hands every plug-in of the source to the host of its kind (a plug-in whose kind
  /// has no host is dropped), then initialises every host in kind order, then every
  /// host announces its plug-ins.
  void ScanPlugins();

  /// The plug-ins the scans of every registry list (none: no plug-ins).
  static void SetPluginSource(Source source);

 private:
  std::map<int32_t, AudioProcessorPluginHost*> m_hosts;
};
