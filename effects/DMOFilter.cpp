/*
 * Runs one LADSPA plug-in as a single-channel filter. Load picks the label and calls Create, and
 * SetSampleRate calls Create again, so one method builds the instance together with the tables
 * m_type, m_minimum and m_maximum. Process sends the audio through m_instance in pieces of at most
 * kWorkSamples, the size handed over when the instance was made. The parameter methods use the
 * tables to translate between the 0..1 scale and the port's own units, and give neutral values
 * while nothing is loaded.
 */
#include "effects/DMOFilter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "base/Log.h"
#include "media/audio/SampleFormats.h"
#include "platform/WinText.h"
#include "runtime/VUI.h"

namespace {
// Guards the one cursor that all callers of NextDmoName share, so only one enumeration can
// sensibly run at a time.
std::mutex g_dmoEnumerationLock;
int64_t g_dmoEnumeration = -1;  // the next entry to give, -1 when none is running

LadspaCatalog& DmoCatalog(LadspaCatalog* catalog) { return catalog != nullptr ? *catalog : LadspaCatalog::Instance(); }
}  // namespace

DMOFilter::DMOFilter(LadspaCatalog* catalog) : m_catalog(catalog) {}

DMOFilter::~DMOFilter() = default;

bool DMOFilter::NextDmoName(std::string& name, unsigned long& id, LadspaCatalog* catalog) {
  const std::vector<LadspaEntry> entries = DmoCatalog(catalog).GetEntries();
  std::lock_guard<std::mutex> lock(g_dmoEnumerationLock);
  if (g_dmoEnumeration < 0) g_dmoEnumeration = 0;
  // The list is fetched anew on each call, so a cursor left over from a longer list ends the
  // enumeration instead of reading past the end.
  if (size_t(g_dmoEnumeration) >= entries.size()) {
    g_dmoEnumeration = -1;
    return false;
  }
  const LadspaEntry& entry = entries[size_t(g_dmoEnumeration++)];
  name = entry.label.substr(0, 64);
  id = entry.uniqueId;
  return true;
}

void DMOFilter::EndDmoEnumeration() {
  std::lock_guard<std::mutex> lock(g_dmoEnumerationLock);
  g_dmoEnumeration = -1;
}

bool DMOFilter::Load(const std::string& name) {
  LadspaEntry entry;
  if (!DmoCatalog(m_catalog).Find(name.substr(0, 64), entry)) return false;
  m_label = entry.label;
  if (!Create()) {
    LogMessage("Could not create the LADSPA filter %s", m_label.c_str());
    return false;
  }
  m_displayName = ("LADSPA - " + m_label).substr(0, 64);
  return true;
}

bool DMOFilter::Create() {
  // The current values are read by control index before the old instance is replaced; controls
  // beyond kMaxParameters are carried over as well.
  std::vector<float> kept;
  if (m_instance) {
    for (int32_t i = 0; i < int32_t(m_instance->Controls().size()); ++i) kept.push_back(m_instance->GetControl(i));
  }
  std::string error;
  std::unique_ptr<LadspaInstance> instance =
      LadspaInstance::Create(DmoCatalog(m_catalog), m_label, m_rate, kWorkSamples, &error);
  // No member has been changed yet, so a failed creation leaves the present instance and its
  // tables in place.
  if (!instance) {
    LogMessage("LADSPA filter %s: %s", m_label.c_str(), error.c_str());
    return false;
  }
  const int32_t controls = int32_t(instance->Controls().size());
  // Warns only while no instance exists, so a change of rate does not repeat the message.
  if (controls > kMaxParameters && !m_instance) {
    UserWarning(u"This DX8 plug-in contains too many parameters. Truncation will occur");
  }
  m_parameterCount = std::min(controls, kMaxParameters);
  for (int32_t i = 0; i < m_parameterCount; ++i) {
    const LadspaControl& c = instance->Controls()[size_t(i)];
    // Toggled wins when a port is marked as integer too. Integer bounds lose their fraction, so
    // 0.5 to 7.9 becomes 0 to 7.
    m_type[i] = c.toggled ? kBoolean : c.integer ? kInteger : kFloat;
    m_minimum[i] = m_type[i] == kInteger ? std::trunc(c.minimum) : c.minimum;
    m_maximum[i] = m_type[i] == kInteger ? std::trunc(c.maximum) : c.maximum;
  }
  for (size_t i = 0; i < kept.size() && i < size_t(controls); ++i) instance->SetControl(int32_t(i), kept[i]);
  m_work.assign(size_t(kWorkSamples), 0.0f);
  m_instance = std::move(instance);
  return true;
}

bool DMOFilter::SetSampleRate(double rate) {
  // The negated range test refuses NaN as well, since NaN fails both comparisons.
  if (!(rate >= 1000.0 && rate <= 1536000.0)) return false;
  if (rate == m_rate) return true;
  // Stored before the call to Create, which takes the rate from m_rate.
  m_rate = rate;
  return !m_instance || Create();
}

bool DMOFilter::Process(void* input, void* output, const SAMPLE64&, int32_t count, int32_t bytesPerSample) {
  // Having no plug-in or no samples counts as success, and the output is left as it was.
  if (!m_instance || count <= 0) return true;
  if (bytesPerSample == 2) {
    const auto* in = static_cast<const int16_t*>(input);
    auto* out = static_cast<int16_t*>(output);
    float* work = m_work.data();
    for (int32_t done = 0; done < count;) {
      // A block of 10000 samples runs as 4096, 4096 and 1808.
      const int32_t n = std::min(count - done, kWorkSamples);
      // The lowest sample, -32768, becomes -1.0. Each piece is read into m_work before its output
      // is written, so input and output may be the same block.
      for (int32_t i = 0; i < n; ++i) work[i] = float(in[done + i]) * (1.0f / 32768.0f);
      m_instance->Run(&work, 1, &work, 1, n);
      ConvertFloatBufferTo16Bit(out + done, work, n, nullptr);
      done += n;
    }
    return true;
  }
  if (bytesPerSample == 4) {
    const auto* in = static_cast<const float*>(input);
    auto* out = static_cast<float*>(output);
    for (int32_t done = 0; done < count;) {
      const int32_t n = std::min(count - done, kWorkSamples);
      const float* source = in + done;
      float* destination = out + done;
      m_instance->Run(&source, 1, &destination, 1, n);
      done += n;
    }
    return true;
  }
  return true;
}

std::u16string DMOFilter::GetParameterName(int32_t index) {
  if (!m_instance || index < 0 || index >= m_parameterCount) return std::u16string();
  return plat::Utf8ToUtf16(m_instance->Controls()[size_t(index)].name.substr(0, 32));
}

float DMOFilter::GetParameterValue(int32_t index) {
  if (!m_instance || index < 0 || index >= m_parameterCount) return 0.0f;
  const float value = m_instance->GetControl(index);
  const float low = m_minimum[index];
  const float high = m_maximum[index];
  if (high == low) {
    LogMessage("Divide by zero");
    return 0.0f;
  }
  switch (m_type[index]) {
    // A port value of 3 between the bounds 0 and 10 reads as 0.3.
    case kInteger: return (std::trunc(value) - low) / (high - low);
    case kFloat: return (value - low) / (high - low);
    case kBoolean: return value == 1.0f ? 1.0f : 0.0f;
    default: break;
  }
  LogMessage("Unsupported parameter type in filter %s", m_displayName.c_str());
  return 0.0f;
}

bool DMOFilter::SetParameter(int32_t index, float x) {
  if (!m_instance || index < 0 || index >= m_parameterCount || !std::isfinite(x)) return false;
  const float low = m_minimum[index];
  const float high = m_maximum[index];
  float v = low + (high - low) * x;
  // Cutting to a whole number means that a value may not read back as it was set: 0.35 between the
  // bounds 0 and 10 stores 3, which GetParameterValue returns as 0.3.
  if (m_type[index] == kInteger) v = std::trunc(v);
  // Tests x rather than v, so the port gets 0 or 1 whatever its bounds are.
  if (m_type[index] == kBoolean) v = x > 0.5f ? 1.0f : 0.0f;
  return m_instance->SetControl(index, v);
}

std::u16string DMOFilter::GetDisplayName() { return plat::Utf8ToUtf16(m_displayName); }

int32_t DMOFilter::GetLatency() { return m_instance ? m_instance->GetLatency() : 0; }

int32_t DMOFilter::GetParameterType(int32_t index) const {
  return index >= 0 && index < m_parameterCount ? m_type[index] : -1;
}

float DMOFilter::GetPortValue(int32_t index) const {
  return m_instance && index >= 0 && index < m_parameterCount ? m_instance->GetControl(index) : 0.0f;
}
