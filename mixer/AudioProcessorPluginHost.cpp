/*
 * Keeps plug-in hosts in a table by kind and runs the scan that fills them. A host enters its
 * owner's registry on construction and leaves it on destruction, so the registry holds plain
 * pointers and owns no host. A scan has three stages in order: the source's plug-ins are handed
 * out by kind, the hosts are initialised, then they announce their plug-ins. One source, behind
 * one lock, serves the registries of the whole process.
 */
#include "mixer/AudioProcessorPluginHost.h"

#include <mutex>

#include "actions/ActionPrototypes.h"
#include "actions/Actions.h"
#include "actions/GenericActionArguments.h"
#include "mixer/AudioProcessor.h"
#include "mixer/AudioProcessorEffect.h"

namespace {

std::mutex g_sourceLock;

PluginHostRegistry::Source& SourceSlot() {
  static PluginHostRegistry::Source source;
  return source;
}

}  // namespace

AudioProcessorPluginHost::AudioProcessorPluginHost(AudioProcessor* owner, int32_t kind)
    : m_owner(owner), m_kind(kind) {
  PluginHostRegistry* registry = owner->GetPluginHosts();
  // m_registry stays null when the kind was already taken, so a rejected host's destructor leaves
  // the first host's entry alone.
  if (registry != nullptr && registry->Register(kind, this)) m_registry = registry;
}

AudioProcessorPluginHost::~AudioProcessorPluginHost() {
  if (m_registry != nullptr) m_registry->Unregister(m_kind, this);
}

bool AudioProcessorPluginHost::EffectNotification(AudioProcessorEffect* effect, int32_t message, const void* payload) {
  if (effect == nullptr) return false;
  return OnEffectMessage(effect->GetDescription().values, message, payload);
}

void AudioProcessorPluginHost::AddPlugin(const Ptr<AudioProcessorPlugin>& plugin) {
  if (plugin) m_plugins.emplace(plugin->GetTypeId(), plugin);
}

void AudioProcessorPluginHost::AnnouncePlugins() {
  for (const auto& [typeId, plugin] : m_plugins) {
    Ptr<Action> action = CreateAction(279);
    // A missing action ends the whole announcement, not just this plug-in's turn.
    if (!action || action->GetArguments() == nullptr) return;
    action->GetArguments()->SetParam1(int(typeId));
    action->GetArguments()->SetParam2(plugin->GetName().c_str());
    action->GetArguments()->SetParam3(plugin->HasEditor());
    Actions::GetInstance().Dispatch(action);
  }
}

Ptr<AudioProcessorPlugin> AudioProcessorPluginHost::FindPlugin(int32_t typeId) const {
  auto it = m_plugins.find(typeId);
  return it == m_plugins.end() ? Ptr<AudioProcessorPlugin>() : it->second;
}

bool PluginHostRegistry::Register(int32_t kind, AudioProcessorPluginHost* host) {
  return m_hosts.emplace(kind, host).second;
}

void PluginHostRegistry::Unregister(int32_t kind, AudioProcessorPluginHost* host) {
  auto it = m_hosts.find(kind);
  if (it != m_hosts.end() && it->second == host) m_hosts.erase(it);
}

AudioProcessorPluginHost* PluginHostRegistry::GetHost(int32_t kind) const {
  auto it = m_hosts.find(kind);
  return it == m_hosts.end() ? nullptr : it->second;
}

void PluginHostRegistry::ScanPlugins() {
  Source source;
  {
    // Only the copy is made under the lock. The source runs after it is released, so a slow scan
    // does not block SetPluginSource, and a source that calls it cannot deadlock on this
    // non-recursive mutex.
    std::lock_guard<std::mutex> lock(g_sourceLock);
    source = SourceSlot();
  }
  if (source) {
    for (const Ptr<AudioProcessorPlugin>& plugin : source()) {
      if (!plugin) continue;
      if (AudioProcessorPluginHost* host = GetHost(plugin->GetKind())) host->AddPlugin(plugin);
    }
  }
  // Separate loops, so that every host is initialised before the first one announces anything.
  for (auto& [kind, host] : m_hosts) host->Initialise();
  for (auto& [kind, host] : m_hosts) host->AnnouncePlugins();
}

void PluginHostRegistry::SetPluginSource(Source source) {
  std::lock_guard<std::mutex> lock(g_sourceLock);
  SourceSlot() = std::move(source);
}
