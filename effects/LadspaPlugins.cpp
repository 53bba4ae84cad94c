/*
 * Catalogues LADSPA plug-ins by label, runs them and presents them as AudioPlugin effects. The
 * catalogue is filled by a scan on first use; LadspaInstance::Create looks a label up there, opens
 * the library in this process and sorts the plug-in's ports into audio and control lists.
 * m_controlValues has one slot for each port, and the plug-in holds pointers into it, so the
 * vector must keep its size and place after Create. Controls are connected on activation, at the
 * first Run, while audio ports are connected anew for each block. LadspaAudioPlugin passes its
 * calls on to the instance it owns.
 */
#include "effects/LadspaPlugins.h"

#include <ladspa.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "base/Log.h"
#include "effects/PluginScan.h"
#include "platform/WinText.h"

namespace {

constexpr int32_t kLadspaMaxBlockLimit = 1 << 20;

/// The port's default per the hints (LADSPA's own rules), within its bounds.
float LadspaDefault(const LADSPA_PortRangeHint& hint, float low, float high) {
  const LADSPA_PortRangeHintDescriptor d = hint.HintDescriptor;
  // Logarithms need both bounds above zero; otherwise the weighting is linear even when the hint
  // asks for a logarithmic one.
  const bool logarithmic = LADSPA_IS_HINT_LOGARITHMIC(d) && low > 0.0f && high > 0.0f;
  // Weights the lower bound, so 0.75 lies near the bottom. From 20 to 20000 it gives 5015 on the
  // linear scale and about 112 on the logarithmic one.
  auto between = [&](float lowWeight) {
    if (logarithmic) return std::exp(std::log(low) * lowWeight + std::log(high) * (1.0f - lowWeight));
    return low * lowWeight + high * (1.0f - lowWeight);
  };
  switch (d & LADSPA_HINT_DEFAULT_MASK) {
    case LADSPA_HINT_DEFAULT_MINIMUM: return low;
    case LADSPA_HINT_DEFAULT_LOW: return between(0.75f);
    case LADSPA_HINT_DEFAULT_MIDDLE: return between(0.5f);
    case LADSPA_HINT_DEFAULT_HIGH: return between(0.25f);
    case LADSPA_HINT_DEFAULT_MAXIMUM: return high;
    case LADSPA_HINT_DEFAULT_0: return 0.0f;
    case LADSPA_HINT_DEFAULT_1: return 1.0f;
    case LADSPA_HINT_DEFAULT_100: return 100.0f;
    case LADSPA_HINT_DEFAULT_440: return 440.0f;
    default: break;
  }
  // Without a default hint the value nearest zero is sought: -12 to 12 gives 0 and 1 to 10 gives
  // 1. With a lower bound alone, 5 gives 5 and -5 gives 0.
  if (LADSPA_IS_HINT_BOUNDED_BELOW(d) && LADSPA_IS_HINT_BOUNDED_ABOVE(d)) return low <= 0.0f && high >= 0.0f ? 0.0f : low;
  if (LADSPA_IS_HINT_BOUNDED_BELOW(d)) return std::max(low, 0.0f);
  if (LADSPA_IS_HINT_BOUNDED_ABOVE(d)) return std::min(high, 0.0f);
  return 0.0f;
}

LADSPA_Descriptor_Function LadspaEntryPoint(const pluginlib::Library& library) {
  return reinterpret_cast<LADSPA_Descriptor_Function>(library.Symbol("ladspa_descriptor"));
}

}  // namespace

// ---------------------------------------------------------------------------
// Catalogue

LadspaCatalog& LadspaCatalog::Instance() {
  // Built on the first call, which also fixes the list of folders; the libraries are not scanned
  // until entries are asked for.
  static LadspaCatalog catalog(pluginlib::LadspaFolders());
  return catalog;
}

LadspaCatalog::LadspaCatalog(std::vector<std::string> folders) : m_folders(std::move(folders)) {}

void LadspaCatalog::Scan() {
  // Collected in local lists without the lock, as the scan can be slow. Readers see the previous
  // result until both lists are replaced together at the end.
  std::vector<LadspaEntry> entries;
  std::vector<pluginlib::Refusal> refusals;
  for (const std::string& folder : m_folders) {
    // Each library is asked for its plug-ins in a child process (a library that faults
    // or hangs there is unavailable, with the reason, until it changes).
    const std::vector<std::string> paths = pluginlib::FindLibraries(folder, false, &refusals);
    const std::vector<pluginscan::Outcome> outcomes = pluginscan::ScanAll(pluginscan::Kind::kLadspa, paths);
    for (size_t k = 0; k < paths.size(); ++k) {
      const std::string& path = paths[k];
      // Outcomes are matched to paths by position, so ScanAll must give one for each path in the
      // same order.
      const pluginscan::Outcome& scanned = outcomes[k];
      if (!scanned.ok) {
        refusals.push_back({path, "unavailable: " + scanned.reason});
        continue;
      }
      for (const std::vector<std::string>& r : scanned.records) {
        // A record has eight fields: "ladspa", index, label, name, unique id, audio inputs, audio
        // outputs and control inputs. Others are passed over, as is one without a label, since the
        // label is the key for everything later.
        if (r.size() != 8 || r[0] != "ladspa" || r[2].empty()) continue;
        const std::string& label = r[2];
        // The first plug-in found keeps the label, so the order of folders and libraries decides.
        // Find compares labels alone and could not tell two apart.
        const bool taken = std::any_of(entries.begin(), entries.end(),
                                       [&](const LadspaEntry& e) { return e.label == label; });
        if (taken) {
          refusals.push_back({path, "label \"" + label + "\" is already taken: " + path});
          continue;
        }
        LadspaEntry entry;
        entry.label = label;
        // An unnamed plug-in is shown by its label: {"ladspa", "0", "amp", "", ...} gets the name
        // "amp".
        entry.name = r[3].empty() ? label : r[3];
        entry.path = path;
        entry.index = std::strtoul(r[1].c_str(), nullptr, 10);
        entry.uniqueId = std::strtoul(r[4].c_str(), nullptr, 10);
        entry.audioInputs = int32_t(std::strtol(r[5].c_str(), nullptr, 10));
        entry.audioOutputs = int32_t(std::strtol(r[6].c_str(), nullptr, 10));
        entry.controlInputs = int32_t(std::strtol(r[7].c_str(), nullptr, 10));
        entries.push_back(std::move(entry));
      }
    }
  }
  std::lock_guard<std::mutex> lock(m_lock);
  m_entries = std::move(entries);
  m_refusals = std::move(refusals);
  m_scanned = true;
}

std::vector<LadspaEntry> LadspaCatalog::GetEntries() {
  {
    // This lock ends before Scan, which takes the same non-recursive mutex itself; holding it
    // across the call would deadlock. Two first callers may both scan, and each stores a complete
    // result.
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_scanned) return m_entries;
  }
  Scan();
  std::lock_guard<std::mutex> lock(m_lock);
  return m_entries;
}

std::vector<pluginlib::Refusal> LadspaCatalog::GetRefusals() {
  // Called for its effect: it makes sure a scan has filled the refusals.
  GetEntries();
  std::lock_guard<std::mutex> lock(m_lock);
  return m_refusals;
}

bool LadspaCatalog::Find(const std::string& label, LadspaEntry& entry) {
  // Walks a copy of the list, so no lock is held here. `entry` is left alone when the label is not
  // found.
  for (const LadspaEntry& e : GetEntries()) {
    if (e.label == label) {
      entry = e;
      return true;
    }
  }
  return false;
}

// ---------------------------------------------------------------------------
// Instance

std::unique_ptr<LadspaInstance> LadspaInstance::Create(LadspaCatalog& catalog, const std::string& label,
                                                       double sampleRate, int32_t maxBlock, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error != nullptr) *error = why;
    return std::unique_ptr<LadspaInstance>();
  };
  LadspaEntry entry;
  if (!catalog.Find(label, entry)) return fail("no LADSPA plug-in labelled \"" + label + "\"");
  // Written as a negated range so that NaN, which fails every comparison, is refused too.
  if (!(sampleRate >= 1000.0 && sampleRate <= 1536000.0)) return fail("sample rate out of range");
  if (maxBlock < 1 || maxBlock > kLadspaMaxBlockLimit) return fail("block size out of range");
  std::string reason;
  std::shared_ptr<pluginlib::Library> library = pluginlib::Open(entry.path, catalog.GetFolders(), &reason);
  if (!library) return fail(reason);
  const LADSPA_Descriptor_Function entryPoint = LadspaEntryPoint(*library);
  const LADSPA_Descriptor* d = entryPoint != nullptr ? entryPoint(entry.index) : nullptr;
  // The catalogue may be older than the file on disk, so the descriptor at the stored index must
  // still carry the label and have the functions that are called without a check later.
  if (d == nullptr || d->Label == nullptr || label != d->Label || d->instantiate == nullptr || d->run == nullptr ||
      d->connect_port == nullptr) {
    return fail("LADSPA plug-in \"" + label + "\" is no longer in " + entry.path);
  }
  std::unique_ptr<LadspaInstance> instance(new LadspaInstance());
  // The instance shares ownership of the library: the descriptor and its functions live in it and
  // must stay loaded until the destructor has called the clean-up.
  instance->m_library = std::move(library);
  instance->m_descriptor = d;
  instance->m_entry = entry;
  instance->m_inPlaceBroken = LADSPA_IS_INPLACE_BROKEN(d->Properties);
  // Indexed by port number, with unused slots for audio ports, so that no mapping is needed. Sized
  // once, before any pointer into it is handed out.
  instance->m_controlValues.assign(d->PortCount, 0.0f);
  for (unsigned long p = 0; p < d->PortCount; ++p) {
    const LADSPA_PortDescriptor pd = d->PortDescriptors[p];
    if (LADSPA_IS_PORT_AUDIO(pd)) {
      (LADSPA_IS_PORT_INPUT(pd) ? instance->m_audioIn : instance->m_audioOut).push_back(p);
    } else if (LADSPA_IS_PORT_CONTROL(pd) && LADSPA_IS_PORT_OUTPUT(pd)) {
      const char* name = d->PortNames != nullptr ? d->PortNames[p] : nullptr;
      // LADSPA has no call for latency; by convention a plug-in reports it through an output
      // control of this name. The first such port counts, whatever its letter case.
      if (name != nullptr && strcasecmp(name, "latency") == 0 && instance->m_latencyPort < 0) {
        instance->m_latencyPort = long(p);
      }
    } else if (LADSPA_IS_PORT_CONTROL(pd) && LADSPA_IS_PORT_INPUT(pd)) {
      const LADSPA_PortRangeHint& hint = d->PortRangeHints[p];
      // With the sample-rate hint the bounds are fractions of the rate: an upper bound of 0.5 at
      // 48000 means 24000.
      const float scale = LADSPA_IS_HINT_SAMPLE_RATE(hint.HintDescriptor) ? float(sampleRate) : 1.0f;
      LadspaControl control;
      control.name = d->PortNames != nullptr && d->PortNames[p] != nullptr ? d->PortNames[p] : "";
      control.port = p;
      control.toggled = LADSPA_IS_HINT_TOGGLED(hint.HintDescriptor);
      control.integer = !control.toggled && LADSPA_IS_HINT_INTEGER(hint.HintDescriptor);
      const float low = LADSPA_IS_HINT_BOUNDED_BELOW(hint.HintDescriptor) ? hint.LowerBound * scale : 0.0f;
      // Without an upper bound the range is made at least 1 wide and reaches at least 1: a low of
      // 10 gives 11, a low of -5 gives 1.
      const float high = LADSPA_IS_HINT_BOUNDED_ABOVE(hint.HintDescriptor) ? hint.UpperBound * scale
                                                                          : std::max(low + 1.0f, 1.0f);
      control.minimum = control.toggled ? 0.0f : low;
      control.maximum = control.toggled ? 1.0f : high;
      control.value = LadspaDefault(hint, low, high);
      if (control.toggled) control.value = control.value > 0.0f ? 1.0f : 0.0f;
      instance->m_controlValues[p] = control.value;
      instance->m_controls.push_back(std::move(control));
    }
  }
  instance->m_sampleRate = sampleRate;
  instance->m_handle = d->instantiate(d, static_cast<unsigned long>(sampleRate));
  // The half-made instance is destroyed on return. Its handle is null, so the destructor calls
  // nothing in the plug-in.
  if (instance->m_handle == nullptr) return fail("LADSPA plug-in \"" + label + "\" could not be made");
  // Must follow the port loop, because it makes one copy buffer for each audio input found there.
  instance->Reserve(maxBlock);
  // The controls are connected and the instance activated before the first block, so
  // that the values set before it (a delay's longest time, a gain that the plug-in
  // glides from the value it finds when its port is connected) are in place.
  return instance;
}

LadspaInstance::~LadspaInstance() {
  if (m_handle != nullptr) {
    // A plug-in's clean-up may free what its activation made (swh's Butterworth filters
    // do): an instance that never ran is activated first.
    Activate();
    if (m_descriptor->deactivate != nullptr) m_descriptor->deactivate(m_handle);
    if (m_descriptor->cleanup != nullptr) m_descriptor->cleanup(m_handle);
  }
}

// Does its work once. Controls, outputs included, are connected before activate so that the
// plug-in finds its values there. Audio ports are left to Run.
void LadspaInstance::Activate() {
  if (m_active || m_handle == nullptr) return;
  for (unsigned long p = 0; p < m_descriptor->PortCount; ++p) {
    if (LADSPA_IS_PORT_CONTROL(m_descriptor->PortDescriptors[p])) {
      m_descriptor->connect_port(m_handle, p, &m_controlValues[p]);
    }
  }
  if (m_descriptor->activate != nullptr) m_descriptor->activate(m_handle);
  m_active = true;
}

// Takes the best source at hand: what the last Run reported, else a remembered probe, else a new
// probe. The probe allocates and runs the plug-in, so the first call, or one after SetControl,
// costs far more than the rest.
int32_t LadspaInstance::GetLatency() {
  if (m_latencyPort < 0) return 0;
  // Pairs with the release store in Run: whoever sees m_ran set also sees a latency stored before
  // it.
  if (m_ran.load(std::memory_order_acquire)) return m_latency.load(std::memory_order_relaxed);
  if (const int32_t known = m_probed.load(); known >= 0) return known;
  // A second instance with the same controls tells it, run over one block of silence,
  // and this one keeps its state for its own first block.
  const LADSPA_Descriptor* d = m_descriptor;
  LADSPA_Handle probe = d->instantiate(d, static_cast<unsigned long>(m_sampleRate));
  if (probe == nullptr) return 0;
  // A copy, so that the probe's output controls do not write into the slots of the live instance.
  std::vector<float> values = m_controlValues;
  const unsigned long block = static_cast<unsigned long>(std::clamp<int32_t>(m_maxBlock, 1, 1024));
  std::vector<float> silence(block, 0.0f);
  std::vector<std::vector<float>> outputs(m_audioOut.size(), std::vector<float>(block, 0.0f));
  for (unsigned long p = 0; p < d->PortCount; ++p) {
    if (LADSPA_IS_PORT_CONTROL(d->PortDescriptors[p])) d->connect_port(probe, p, &values[p]);
  }
  for (unsigned long port : m_audioIn) d->connect_port(probe, port, silence.data());
  for (size_t o = 0; o < m_audioOut.size(); ++o) d->connect_port(probe, m_audioOut[o], outputs[o].data());
  if (d->activate != nullptr) d->activate(probe);
  d->run(probe, block);
  const float reported = values[size_t(m_latencyPort)];
  if (d->deactivate != nullptr) d->deactivate(probe);
  if (d->cleanup != nullptr) d->cleanup(probe);
  // NaN, infinity, zero, negative values and anything from 1048576 up count as no latency; 63.6 is
  // rounded to 64.
  const int32_t latency = std::isfinite(reported) && reported > 0.0f && reported < float(kLadspaMaxBlockLimit)
                              ? int32_t(std::lround(reported))
                              : 0;
  m_probed.store(latency);
  return latency;
}

// Sets the largest block Run will process and replaces the work buffers. Must not overlap a Run;
// between blocks it is harmless to the connections, since Run connects audio ports each time. A
// count out of range changes nothing.
void LadspaInstance::Reserve(int32_t count) {
  if (count < 1 || count > kLadspaMaxBlockLimit) return;
  m_maxBlock = count;
  m_spareOutput.assign(size_t(count), 0.0f);
  m_inputCopies.assign(m_audioIn.size(), std::vector<float>(size_t(count), 0.0f));
}

bool LadspaInstance::SetControl(int32_t index, float value) {
  if (index < 0 || size_t(index) >= m_controls.size() || !std::isfinite(value)) return false;
  LadspaControl& control = m_controls[size_t(index)];
  control.value = value;
  // The plug-in reads this slot through its connected pointer, so the value takes effect at the
  // next block without a new connection.
  m_controlValues[control.port] = value;
  m_probed.store(-1);  // a control may change the latency
  return true;
}

float LadspaInstance::GetControl(int32_t index) const {
  if (index < 0 || size_t(index) >= m_controls.size()) return 0.0f;
  return m_controlValues[m_controls[size_t(index)].port];
}

void LadspaInstance::Run(const float* const* inputs, int32_t inputCount, float* const* outputs, int32_t outputCount,
                         int32_t count) {
  if (count <= 0) return;
  // Samples beyond the reserved size are not processed and their outputs stay untouched: 4096
  // asked with 1024 reserved yields the first 1024.
  count = std::min(count, m_maxBlock);
  Activate();
  for (size_t i = 0; i < m_audioIn.size(); ++i) {
    // Missing inputs repeat the last one given, so a mono source feeds both sides of a stereo
    // plug-in: for i = 1 and one input the index is min(1, 0) = 0.
    const float* in = inputCount > 0 ? inputs[std::min<size_t>(i, size_t(inputCount) - 1)] : m_spareOutput.data();
    // Cleared for each input because surplus outputs of an earlier block may have written into the
    // same buffer.
    if (inputCount <= 0) std::fill_n(m_spareOutput.data(), count, 0.0f);
    // Such a plug-in cannot have an input and an output share memory, and callers may pass the
    // same buffers for both, so it reads from private copies.
    if (m_inPlaceBroken) {
      std::memcpy(m_inputCopies[i].data(), in, size_t(count) * sizeof(float));
      in = m_inputCopies[i].data();
    }
    m_descriptor->connect_port(m_handle, m_audioIn[i], const_cast<float*>(in));
  }
  for (size_t o = 0; o < m_audioOut.size(); ++o) {
    // Outputs that the caller has no room for all write into one spare buffer, whose contents are
    // dropped.
    float* out = o < size_t(outputCount) ? outputs[o] : m_spareOutput.data();
    m_descriptor->connect_port(m_handle, m_audioOut[o], out);
  }
  m_descriptor->run(m_handle, static_cast<unsigned long>(count));
  if (m_latencyPort >= 0) {
    // The plug-in has just written this slot during run. The value is stored before m_ran is set,
    // so GetLatency never takes the initial value for a report.
    const float reported = m_controlValues[size_t(m_latencyPort)];
    m_latency.store(std::isfinite(reported) && reported > 0.0f && reported < float(kLadspaMaxBlockLimit)
                        ? int32_t(std::lround(reported))
                        : 0,
                    std::memory_order_relaxed);
    m_ran.store(true, std::memory_order_release);
  }
}

// ---------------------------------------------------------------------------
// Real-time effect

LadspaAudioPlugin::LadspaAudioPlugin(std::unique_ptr<LadspaInstance> instance)
    : m_instance(std::move(instance)), m_blockSize(m_instance->GetMaxBlock()) {}

bool LadspaAudioPlugin::Process(float* const* inputs, float* const* outputs) {
  // The channel counts are the instance's own, so both arrays must hold that many channels of
  // m_blockSize samples.
  m_instance->Run(inputs, m_instance->GetNumInputs(), outputs, m_instance->GetNumOutputs(), m_blockSize);
  return true;
}

std::u16string LadspaAudioPlugin::GetName() { return u"LADSPA:" + plat::Utf8ToUtf16(m_instance->GetEntry().label); }

bool LadspaAudioPlugin::SetBlockSize(int32_t samples) {
  if (samples < 1 || samples > kLadspaMaxBlockLimit) return false;
  // Buffers only grow: going from 1024 to 256 and back allocates nothing.
  if (samples > m_instance->GetMaxBlock()) m_instance->Reserve(samples);
  m_blockSize = samples;
  return true;
}

// Parameters are the control inputs in port order, not port numbers: if port 0 is audio and port 1
// a control input, parameter 0 is port 1.
int32_t LadspaAudioPlugin::GetNumParameters() { return int32_t(m_instance->Controls().size()); }

std::u16string LadspaAudioPlugin::GetParameterName(int32_t index) {
  if (index < 0 || index >= GetNumParameters()) return u"";
  return plat::Utf8ToUtf16(m_instance->Controls()[size_t(index)].name);
}

bool LadspaAudioPlugin::SetParameter(int32_t index, float value) { return m_instance->SetControl(index, value); }

float LadspaAudioPlugin::GetParameter(int32_t index) { return m_instance->GetControl(index); }
