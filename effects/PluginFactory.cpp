/*
 * Makes plug-ins by name and destroys them again, keeping two kinds of ownership apart: a
 * registered system plug-in stays the factory's, while a newly made one is the caller's until
 * DestroyPlugin. Creation asks the system map first and then goes by the name's prefix; the
 * isolated way hands other names to the ordinary one. One lock guards the system map and the name
 * list, and it is not held while plug-ins are made or folders are scanned.
 */
#include "effects/PluginFactory.h"

#include <memory>

#include "base/Log.h"
#include "effects/IsolatedPlugin.h"
#include "effects/LadspaPlugins.h"
#include "effects/Lv2Plugins.h"
#include "platform/WinText.h"

PluginFactory::~PluginFactory() {
  for (auto& entry : m_system) delete entry.second;
}

void PluginFactory::Initialise(const std::u16string&, int32_t sampleRate, int32_t blockSize) {
  // Zero or negative values keep the present setting, so the rate and block size stay positive.
  if (sampleRate > 0) m_rate = sampleRate;
  if (blockSize > 0) m_blockSize = blockSize;
}

void PluginFactory::SetSampleRate(int32_t rate) {
  if (rate > 0) m_rate = rate;
}

void PluginFactory::SetBlockSize(int32_t samples) {
  if (samples > 0) m_blockSize = samples;
}

void PluginFactory::RegisterSystemPlugin(const std::u16string& name, AudioPlugin* plugin) {
  std::lock_guard<std::mutex> lock(m_lock);
  auto it = m_system.find(name);
  // Replacing a name deletes the plug-in that stood there, so pointers handed out earlier for it
  // end here; registering the same object again must not delete it.
  if (it != m_system.end() && it->second != plugin) delete it->second;
  m_system[name] = plugin;
}

AudioPlugin* PluginFactory::FindSystemPlugin(const std::u16string& name) {
  std::lock_guard<std::mutex> lock(m_lock);
  auto it = m_system.find(name);
  return it != m_system.end() ? it->second : nullptr;
}

AudioPlugin* PluginFactory::CreatePlugin(const std::u16string& name, int32_t flags) {
  return CreatePluginAtRate(name, flags, m_rate);
}

AudioPlugin* PluginFactory::CreatePluginAtRate(const std::u16string& name, int32_t, int32_t rate) {
  if (rate <= 0) rate = m_rate;
  // The system map wins over the prefixes, and the flags and rate have no effect on what it
  // returns: each caller gets the same shared object.
  if (AudioPlugin* system = FindSystemPlugin(name)) return system;
  const std::string text = plat::Utf16ToUtf8(name);
  if (text.rfind("LADSPA:", 0) == 0) {
    std::string error;
    std::unique_ptr<LadspaInstance> instance =
        LadspaInstance::Create(LadspaCatalog::Instance(), text.substr(7), rate, m_blockSize, &error);
    if (!instance) {
      LogMessage("Plug-in %s: %s", text.c_str(), error.c_str());
      return nullptr;
    }
    return new LadspaAudioPlugin(std::move(instance));
  }
  if (text.rfind("LV2:", 0) == 0) return lv2host::CreatePlugin(text.substr(4), rate, m_blockSize, nullptr);
  return nullptr;
}

AudioPlugin* PluginFactory::CreateIsolatedPlugin(const std::u16string& name, int32_t flags, int32_t rate) {
  if (rate <= 0) rate = m_rate;
  if (name.rfind(u"LADSPA:", 0) != 0 && name.rfind(u"LV2:", 0) != 0) return CreatePluginAtRate(name, flags, rate);
  // A system plug-in registered under a prefixed name is handed out in this process, not isolated.
  if (FindSystemPlugin(name) != nullptr) return CreatePluginAtRate(name, flags, rate);
  // The catalogue is read here, so the plug-in's process starts with it.
  if (name.rfind(u"LADSPA:", 0) == 0) {
    LadspaEntry entry;
    if (!LadspaCatalog::Instance().Find(plat::Utf16ToUtf8(name.substr(7)), entry)) {
      LogMessage("Plug-in %s: no such LADSPA plug-in", plat::Utf16ToUtf8(name).c_str());
      return nullptr;
    }
  }
  return IsolatedAudioPlugin::Create(*this, name, rate, m_blockSize, nullptr);
}

void PluginFactory::DestroyPlugin(AudioPlugin* plugin) {
  if (plugin == nullptr) return;
  {
    // The lock ends with this block, so the plug-in's destructor runs without it and may take its
    // time or call the factory.
    std::lock_guard<std::mutex> lock(m_lock);
    for (auto& entry : m_system) {
      if (entry.second == plugin) return;  // the factory keeps system plug-ins
    }
  }
  delete plugin;
}

int32_t PluginFactory::GetPluginList(std::vector<std::u16string>& names) {
  std::lock_guard<std::mutex> lock(m_lock);
  names = m_names;
  return m_listed ? 1 : 0;
}

bool PluginFactory::Rescan(bool, int32_t) {
  LadspaCatalog& ladspa = LadspaCatalog::Instance();
  ladspa.Scan();
  // The new list is built aside and swapped in under the lock, so GetPluginList sees the old names
  // or the new ones, not a mixture.
  std::vector<std::u16string> names;
  for (const LadspaEntry& e : ladspa.GetEntries()) names.push_back(u"LADSPA:" + plat::Utf8ToUtf16(e.label));
  for (const std::string& uri : lv2host::ListPluginUris()) names.push_back(u"LV2:" + plat::Utf8ToUtf16(uri));
  std::lock_guard<std::mutex> lock(m_lock);
  m_names = std::move(names);
  m_listed = true;
  ++m_rescans;
  return true;
}
