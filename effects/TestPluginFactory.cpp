/*
 * Builds small plug-ins with predictable output from names of the form kind or kind:number, and
 * passes other names on to PluginFactory. The plug-ins share a base that holds the name, channel
 * count and block size, and each Process call handles exactly one block of that size. The delay
 * and the parameter plug-in also keep state of their own between calls.
 */
#include "effects/TestPluginFactory.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "base/Log.h"
#include "effects/EffectSettings.h"
#include "platform/WinText.h"

namespace {

class SimplePlugin : public AudioPlugin {
 public:
  SimplePlugin(std::u16string name, int32_t channels, int32_t blockSize)
      : m_name(std::move(name)), m_channels(channels), m_blockSize(blockSize) {}
  std::u16string GetName() override { return m_name; }
  std::u16string GetCategory() override { return u"TEST"; }
  int32_t GetNumInputs() override { return m_channels; }
  int32_t GetNumOutputs() override { return m_channels; }
  // Only the number changes: the plug-ins here hold no buffer sized by the block, so it can change
  // between Process calls.
  bool SetBlockSize(int32_t samples) override {
    m_blockSize = samples;
    return true;
  }
  int32_t GetBlockSize() override { return m_blockSize; }
  bool HasEditor() override { return false; }

 protected:
  std::u16string m_name;
  int32_t m_channels;
  int32_t m_blockSize;
};

// Scales each channel by a fixed factor; a factor of 1 passes samples through bit for bit.
class GainPlugin : public SimplePlugin {
 public:
  GainPlugin(std::u16string name, int32_t channels, int32_t blockSize, float factor)
      : SimplePlugin(std::move(name), channels, blockSize), m_factor(factor) {}
  bool Process(float* const* in, float* const* out) override {
    for (int32_t c = 0; c < m_channels; ++c) {
      if (m_factor == 1.0f) {
        // A channel processed in place needs no copy, and memmove also allows buffers that overlap
        // in part.
        if (in[c] != out[c]) std::memmove(out[c], in[c], size_t(m_blockSize) * sizeof(float));
      } else {
        for (int32_t i = 0; i < m_blockSize; ++i) out[c][i] = in[c][i] * m_factor;
      }
    }
    return true;
  }

 private:
  float m_factor;
};

// Delays one channel through a ring of latency + 1 samples that starts as silence, so the first
// latency samples out are zeros. The ring is kept across Process calls, which makes the delay
// independent of the block size.
class LatencyPlugin : public SimplePlugin {
 public:
  LatencyPlugin(std::u16string name, int32_t blockSize, int32_t latency)
      : SimplePlugin(std::move(name), 1, blockSize), m_line(size_t(latency) + 1, 0.0f), m_latency(latency) {}
  int32_t GetLatency() override { return m_latency; }
  bool Process(float* const* in, float* const* out) override {
    const size_t n = m_line.size();
    for (int32_t i = 0; i < m_blockSize; ++i) {
      // The input is stored before the output is written, so in and out may be the same buffer,
      // and latency 0 reads back this very sample.
      m_line[m_write] = in[0][i];
      // n is added before the subtraction because size_t can't go below zero. With latency 3 the
      // ring has 4 slots, and writing slot 1 reads slot (1 + 4 - 3) % 4 = 2, written three samples
      // earlier.
      const size_t read = (m_write + n - size_t(m_latency)) % n;
      out[0][i] = m_line[read];
      m_write = (m_write + 1) % n;
    }
    return true;
  }

 private:
  std::vector<float> m_line;
  size_t m_write = 0;
  int32_t m_latency;
};

// The seven values are only stored and given back: the audio passes through at the fixed factor 1,
// whatever they are set to.
class ParameterPlugin : public GainPlugin {
 public:
  ParameterPlugin(std::u16string name, int32_t blockSize) : GainPlugin(std::move(name), 1, blockSize, 1.0f) {}
  int32_t GetNumParameters() override { return 7; }
  std::u16string GetParameterName(int32_t index) override {
    static const char16_t* const kNames[] = {u"Gain", u"Gain", u"Gain", u"Phase Invert", u"Link L/R", u"Bypass",
                                             u"Input Gain"};
    return index >= 0 && index < 7 ? kNames[index] : u"";
  }
  bool SetParameter(int32_t index, float value) override {
    // The value itself isn't clamped; only the index is checked.
    if (index < 0 || index >= 7) return false;
    m_values[index] = value;
    return true;
  }
  float GetParameter(int32_t index) override { return index >= 0 && index < 7 ? m_values[index] : 0.0f; }
  bool SaveState(EffectSettings* settings) override {
    const auto* bytes = reinterpret_cast<const uint8_t*>(m_values);
    // The state is the raw bytes of the array, so its layout follows the size and byte order of
    // float on this machine.
    settings->state.assign(bytes, bytes + sizeof m_values);
    return true;
  }
  bool RestoreState(EffectSettings* settings) override {
    // A state of another size is refused before anything is copied, which leaves the current
    // values as they were.
    if (settings->state.size() != sizeof m_values) return false;
    std::memcpy(m_values, settings->state.data(), sizeof m_values);
    return true;
  }

 private:
  float m_values[7] = {0.5f, 0.5f, 0.5f, 0.0f, 0.0f, 0.0f, 0.5f};
};

// Accepts the text only when strtod uses all of it and the result is finite: "-6" passes, while
// "6dB", "inf" and an empty text fail. After a failure value may already have been overwritten.
bool ParseNumber(const std::string& text, double& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  return end != nullptr && *end == 0 && std::isfinite(value);
}

}  // namespace

AudioPlugin* TestPluginFactory::CreatePluginAtRate(const std::u16string& name, int32_t flags, int32_t rate) {
  const std::string text = plat::Utf16ToUtf8(name);
  const size_t colon = text.find(':');
  // Without a colon find gives npos, and substr then takes the whole text as the kind.
  const std::string kind = text.substr(0, colon);
  const std::string argument = colon == std::string::npos ? std::string() : text.substr(colon + 1);
  const int32_t block = GetBlockSize();
  // Names that FindSystemPlugin knows skip the kinds below, so a test kind can't hide a system
  // plug-in.
  if (FindSystemPlugin(name) == nullptr) {
    double value = 0.0;
    // Kinds without a number must stand alone: "pass:1" matches nothing here and goes on to the
    // base factory.
    if (kind == "pass" && colon == std::string::npos) return new GainPlugin(name, 1, block, 1.0f);
    if (kind == "invert" && colon == std::string::npos) return new GainPlugin(name, 1, block, -1.0f);
    if (kind == "dual" && colon == std::string::npos) return new GainPlugin(name, 2, block, 1.0f);
    if (kind == "params" && colon == std::string::npos) return new ParameterPlugin(name, block);
    // The bounds keep the factor between 1e-10 and 1000; a number outside them falls through to
    // the base factory.
    if (kind == "gain" && ParseNumber(argument, value) && value >= -200.0 && value <= 60.0) {
      return new GainPlugin(name, 1, block, float(std::pow(10.0, value / 20.0)));
    }
    // Whole sample counts up to 1048576 only, so "latency:2.5" isn't taken. The limit also bounds
    // the memory of the ring and makes the cast to int32_t exact.
    if (kind == "latency" && ParseNumber(argument, value) && value >= 0.0 && value <= 1 << 20 &&
        value == std::floor(value)) {
      return new LatencyPlugin(name, block, int32_t(value));
    }
  }
  return PluginFactory::CreatePluginAtRate(name, flags, rate);
}

int32_t TestPluginFactory::GetPluginList(std::vector<std::u16string>& names) {
  names = {u"pass", u"invert", u"dual", u"params"};
  return 1;
}
