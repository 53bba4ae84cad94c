/*
 * Runs a real-time plug-in over the blocks of an offline render, writing its output back into the
 * channel buffers. SetPlugin supplies the first instance, and MakeInstances adds more until the
 * channels are covered. Each instance works on its own group of neighbouring channels, through the
 * shared scratch buffers m_in and m_out. Instances made later are given the settings kept in
 * m_parameters, so they match the first.
 */
#include "effects/OfflineAudioPlugin.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/Log.h"
#include "effects/AudioPlugin.h"
#include "effects/IsolatedPlugin.h"
#include "platform/WinText.h"

OfflineAudioPlugin::OfflineAudioPlugin(AudioPluginFactory* factory, std::u16string name)
    : m_factory(factory), m_name(std::move(name)) {}

OfflineAudioPlugin::~OfflineAudioPlugin() { ReleasePlugins(); }

void OfflineAudioPlugin::SetPlugin(AudioPlugin* plugin) {
  ReleasePlugins();
  if (plugin == nullptr) return;
  plugin->SetBlockSize(kPluginBlock);
  m_plugins.push_back(plugin);
}

// Clearing the list at the end lets Shutdown and the destructor both call this without releasing
// an instance twice.
void OfflineAudioPlugin::ReleasePlugins() {
  for (AudioPlugin* plugin : m_plugins) {
    if (m_factory != nullptr) {
      m_factory->DestroyPlugin(plugin);
    } else {
      delete plugin;
    }
  }
  m_plugins.clear();
}

void OfflineAudioPlugin::Shutdown() {
  OfflineProcess::Shutdown();
  ReleasePlugins();
}

void OfflineAudioPlugin::SetProcessingLength(int32_t block, int64_t length) {
  OfflineProcess::SetProcessingLength(block, length);
  m_failure.clear();
}

void OfflineAudioPlugin::SetSampleRate(float rate) {
  OfflineProcess::SetSampleRate(rate);
  const int32_t wanted = int32_t(std::lround(rate));
  if (wanted <= 0 || wanted == m_rate || m_factory == nullptr || m_plugins.empty()) return;
  // Plug-ins are made for one rate: a render at the source's rate needs instances made
  // for it, with the parameters set so far.
  AudioPlugin* fresh = m_factory->CreateIsolatedPlugin(m_name, 2048, wanted);
  // The new instance is made before the old ones are released, so a failure leaves those in place.
  // m_rate keeps its former value too, and the next call tries again.
  if (fresh == nullptr) {
    LogMessageW(u"%s: no instance at %d Hz", m_name.c_str(), int(wanted));
    return;
  }
  // All instances go, not only the first; MakeInstances builds the others again at m_rate when the
  // next block is processed.
  ReleasePlugins();
  fresh->SetBlockSize(kPluginBlock);
  for (const auto& p : m_parameters) fresh->SetParameter(p.first, p.second);
  m_plugins.push_back(fresh);
  m_rate = wanted;
}

bool OfflineAudioPlugin::MakeInstances(int32_t channels) {
  if (m_plugins.empty()) return false;
  const int32_t perInstance = std::max(1, m_plugins.front()->GetNumInputs());
  // Rounds up: 5 channels on a plug-in with two inputs need (5 + 2 - 1) / 2 = 3 instances. A
  // plug-in without inputs gets one instance per channel.
  const size_t wanted = size_t((channels + perInstance - 1) / perInstance);
  while (m_plugins.size() < wanted) {
    AudioPlugin* more = m_factory == nullptr ? nullptr : m_factory->CreateIsolatedPlugin(m_name, 2048, m_rate);
    if (more == nullptr) return false;
    more->SetBlockSize(kPluginBlock);
    for (const auto& p : m_parameters) more->SetParameter(p.first, p.second);
    m_plugins.push_back(more);
  }
  size_t ports = 0;
  for (AudioPlugin* plugin : m_plugins) {
    ports = std::max({ports, size_t(std::max(0, plugin->GetNumInputs())), size_t(std::max(0, plugin->GetNumOutputs()))});
  }
  ports = std::max<size_t>(ports, 1);
  // m_in and m_out are sized together, so one check serves both; they grow but never shrink.
  if (m_in.size() < ports) {
    m_in.assign(ports, std::vector<float>(size_t(kPluginBlock), 0.0f));
    m_out.assign(ports, std::vector<float>(size_t(kPluginBlock), 0.0f));
  }
  return true;
}

int32_t OfflineAudioPlugin::ProcessBlock(float* const* channels, int32_t count, int32_t length) {
  if (m_plugins.empty() || count <= 0) return 0;
  if (!MakeInstances(count)) return 0;
  const int32_t k = ReadInput(channels, length);
  if (k <= 0) return 0;
  const int32_t perInstance = std::max(1, m_plugins.front()->GetNumInputs());
  float* in[64];
  float* out[64];
  for (int32_t first = 0, p = 0; first < count; first += perInstance, ++p) {
    AudioPlugin* plugin = m_plugins[size_t(p)];
    const int32_t inputs = std::min<int32_t>(std::max(0, plugin->GetNumInputs()), 64);
    const int32_t outputs = std::min<int32_t>(std::max(0, plugin->GetNumOutputs()), 64);
    const int32_t mine = std::min(perInstance, count - first);
    for (int32_t done = 0; done < k;) {
      const int32_t n = std::min(k - done, kPluginBlock);
      for (int32_t i = 0; i < inputs; ++i) {
        std::vector<float>& buffer = m_in[size_t(i)];
        // A last group with fewer channels than inputs repeats its last channel: with 5 channels
        // and two inputs, the third instance has mine = 1 and gets channel 4 on both inputs.
        const int32_t c = first + std::min(i, mine - 1);
        std::memcpy(buffer.data(), channels[c] + done, size_t(n) * sizeof(float));
        // The plug-in was set to blocks of 4096, so a short piece is padded with silence: 10000
        // samples run as 4096, 4096 and 1808, and only the first n of each are copied back.
        std::fill(buffer.begin() + n, buffer.end(), 0.0f);
        in[i] = buffer.data();
      }
      for (int32_t o = 0; o < outputs; ++o) out[o] = m_out[size_t(o)].data();
      if (!plugin->Process(in, out)) {
        // A plug-in that failed in its own process ends the render, which keeps nothing.
        auto* isolated = dynamic_cast<IsolatedAudioPlugin*>(plugin);
        const std::string why = isolated != nullptr && !isolated->GetFailure().empty() ? isolated->GetFailure()
                                                                                        : "it could not process a block";
        m_failure = m_name + u": " + plat::Utf8ToUtf16(why);
        return 0;
      }
      for (int32_t c = 0; c < mine; ++c) {
        // A channel beyond the plug-in's outputs keeps the samples it came in with.
        if (c < outputs) std::memcpy(channels[first + c] + done, out[c], size_t(n) * sizeof(float));
      }
      done += n;
    }
  }
  return k;
}

int32_t OfflineAudioPlugin::GetLatency() {
  return m_plugins.empty() ? 0 : std::max(0, m_plugins.front()->GetLatency());
}

double OfflineAudioPlugin::GetParameter(int32_t index) {
  return m_plugins.empty() ? 0.0 : double(m_plugins.front()->GetParameter(index));
}

bool OfflineAudioPlugin::SetParameter(int32_t index, double value) {
  if (m_plugins.empty()) return false;
  bool done = true;
  // The call stands before done in the &&, so each instance gets the value even after another has
  // refused it. Only a value that all accepted is kept for later instances.
  for (AudioPlugin* plugin : m_plugins) done = plugin->SetParameter(index, float(value)) && done;
  if (done) {
    auto it = std::find_if(m_parameters.begin(), m_parameters.end(), [&](const auto& p) { return p.first == index; });
    if (it != m_parameters.end()) {
      it->second = float(value);
    } else {
      m_parameters.emplace_back(index, float(value));
    }
  }
  return done;
}
