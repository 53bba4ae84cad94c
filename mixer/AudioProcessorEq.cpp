#include "mixer/AudioProcessorEq.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>

#include "base/AutoThread.h"
#include "base/SyncEvent.h"
#include "mixer/AudioProcessor.h"
#include "mixer/AudioProcessorEffect.h"
#include "mixer/EqHandlers.h"
#include "mixer/StudioIds.h"
#include "mixer/StudioModel.h"
#include "mixer/StudioTypes.h"
#include "runtime/VUI.h"

using namespace studio;

namespace {

constexpr int32_t kMaxBands = 8;  // the band parameter groups

/// Closes an effect instance that no wrapper took.
void CloseUnwrapped(VProcessorPluginEffect* effect) {
  if (effect == nullptr) return;
  PluginDispatchValue none;
  try {
    effect->Dispatch(1, 0, &none);
  } catch (...) {
  }
}

bool Contains(const std::u16string& text, const char16_t* part) { return text.find(part) != std::u16string::npos; }

}  // namespace

AudioProcessorEq::AudioProcessorEq(AudioProcessor* owner)
    : AudioProcessorPluginHost(owner, kHostKind), m_model(&owner->Model()), m_bandCount(GetEqBandCount()) {}

AudioProcessorEq::~AudioProcessorEq() {
  if (m_wake) m_wake->Set();
  if (m_thread.joinable()) m_thread.join();
  {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_tables.clear();
    m_pending.clear();
  }
  if (m_type) {
    m_model->UnregisterIntParameterHandler(EQ_TYPE, m_type.get());
    m_model->UnregisterIntParameterHandler(EQ_IN, m_in.get());
    m_model->UnregisterIntParameterHandler(EQ_LEVEL, m_level.get());
    for (int32_t i = 0; i < m_registeredBands; ++i) {
      m_model->UnregisterIntParameterHandler(GetGroupParameter(i, BAND_IN_0), m_in.get());
      m_model->UnregisterIntParameterHandler(GetGroupParameter(i, BAND_GAIN_0), m_gain.get());
      m_model->UnregisterIntParameterHandler(GetGroupParameter(i, BAND_SHAPE_0), m_shape.get());
      m_model->UnregisterIntParameterHandler(GetGroupParameter(i, BAND_FREQ_0), m_frequency.get());
      m_model->UnregisterIntParameterHandler(GetGroupParameter(i, BAND_Q_0), m_q.get());
    }
  }
}

// ---------------------------------------------------------------------------------
// Plug-in side

int32_t AudioProcessorEq::GetParameterId(const char16_t* name, int32_t contextBand) {
  if (name == nullptr) return -1;
  const std::u16string text(name);
  int32_t band = contextBand;
  if (band == -1) {
    std::size_t digits = text.size();
    while (digits > 0 && text[digits - 1] >= u'0' && text[digits - 1] <= u'9') --digits;
    band = 0;
    if (digits < text.size()) {
      int64_t number = 0;
      for (std::size_t i = digits; i < text.size() && number < 1000; ++i) number = number * 10 + (text[i] - u'0');
      band = int32_t(number) - 1;
    }
  }
  if (text == u"EQ IN") return EQ_IN;
  // A band outside the eight groups would name another parameter.
  if (band < 0 || band >= kMaxBands) return -1;
  if (Contains(text, u"BAND IN")) return BAND_IN_0 + band;
  if (Contains(text, u"GAIN")) return BAND_GAIN_0 + band;
  if (Contains(text, u"FREQ")) return BAND_FREQ_0 + band;
  if (Contains(text, u"Q")) return BAND_Q_0 + band;
  if (Contains(text, u"SHAPE")) return BAND_SHAPE_0 + band;
  return -1;
}

bool AudioProcessorEq::SetParameterValue(const int32_t location[4], int32_t parameter, int32_t value) {
  EqParHandler* handler = nullptr;
  if (parameter == EQ_IN || (parameter >= BAND_IN_0 && parameter <= BAND_IN_7)) {
    handler = m_in.get();
  } else if (parameter >= BAND_GAIN_0 && parameter <= BAND_GAIN_7) {
    handler = m_gain.get();
  } else if (parameter >= BAND_Q_0 && parameter <= BAND_Q_7) {
    handler = m_q.get();
  } else if (parameter >= BAND_FREQ_0 && parameter <= BAND_FREQ_7) {
    handler = m_frequency.get();
  } else if (parameter >= BAND_SHAPE_0 && parameter <= BAND_SHAPE_7) {
    handler = m_shape.get();
  }
  return handler != nullptr && handler->UpdateParameterValue(location[0], location[1], parameter, value);
}

int32_t AudioProcessorEq::GetParameterValue(const int32_t location[4], int32_t parameter) {
  const int32_t value = m_model->GetIntParameter(location[0], location[1], parameter);
  if (value == 0 && parameter >= BAND_Q_0 && parameter <= BAND_Q_7) return 10;
  if (value == 0 && parameter >= BAND_FREQ_0 && parameter <= BAND_FREQ_7) return 200;
  return value;
}

bool AudioProcessorEq::OnEffectMessage(const int32_t location[4], int32_t message, const void* payload) {
  if (message != 1 || payload == nullptr) return false;
  const int32_t index = Owner().GetEqIndex(location[0], location[1], location[3]);
  if (index < 0 || index >= EqElementCount()) return false;
  const EqCoefficientMessage& m = *static_cast<const EqCoefficientMessage*>(payload);
  const int32_t band = location[2] != -1 ? location[2] : m.band;
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  Band* entry = BandAt(index, band);
  if (entry == nullptr) return false;
  if (m.kind != 0) {
    Owner().WriteEqCoefficient(index, band, m.kind, m.value, m.extra);
    return true;
  }
  entry->gain = m.value;
  double g = 1.0;
  if (m_model->GetIntParameter(location[0], location[1], EQ_IN) != 0) {
    g = std::pow(10.0, m_model->GetIntParameter(location[0], location[1], EQ_LEVEL) / 200.0);
  }
  g *= GainProduct(index);
  Owner().WriteEqCoefficient(index, band, 0, g, m.extra);
  if (IsOldHardware()) {
    Owner().WriteEqCoefficient(index, band, 0, g, 0);
    Owner().WriteEqCoefficient(index, band, 0, g, 2);
  }
  return true;
}

void AudioProcessorEq::Initialise() {
  if (Plugins().empty()) UserWarning(u"No EQ plug-ins installed - EQ will be unavailable");
  const int32_t bands = std::clamp(GetEqBandCount(), 0, kMaxBands);
  m_bandCount.store(bands);
  {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    AllocateBands(bands);
  }

  m_type = std::make_unique<EqTypeHandler>(this);
  m_in = std::make_unique<EqInHandler>(this);
  m_level = std::make_unique<EqLevelHandler>(this);
  m_gain = std::make_unique<EqGainHandler>(this);
  m_shape = std::make_unique<EqShapeHandler>(this);
  m_q = std::make_unique<EqQHandler>(this);
  m_frequency = std::make_unique<EqFreqHandler>(this);
  m_model->RegisterIntParameterHandler(EQ_TYPE, m_type.get());
  m_model->RegisterIntParameterHandler(EQ_IN, m_in.get());
  m_model->RegisterIntParameterHandler(EQ_LEVEL, m_level.get());
  int32_t largest = 0;
  for (const auto& [typeId, plugin] : Plugins()) largest = std::max(largest, typeId);
  m_type->UpdateParameterProperty(EQ_TYPE, 3, 0);
  m_type->UpdateParameterProperty(EQ_TYPE, 4, largest);
  for (int32_t i = 0; i < bands; ++i) {
    m_model->RegisterIntParameterHandler(GetGroupParameter(i, BAND_IN_0), m_in.get());
    m_model->RegisterIntParameterHandler(GetGroupParameter(i, BAND_GAIN_0), m_gain.get());
    m_model->RegisterIntParameterHandler(GetGroupParameter(i, BAND_SHAPE_0), m_shape.get());
    m_model->RegisterIntParameterHandler(GetGroupParameter(i, BAND_FREQ_0), m_frequency.get());
    m_model->RegisterIntParameterHandler(GetGroupParameter(i, BAND_Q_0), m_q.get());
  }
  m_registeredBands = bands;

  // The console's band defaults: low shelf, bells, a flat band, then two bands out.
  static constexpr int32_t kShapes[kMaxBands] = {2, 1, 1, 0, 5, 4, 1, 1};
  for (int32_t module : {MT_TRACK, MT_LIVE, MT_M_BUS, MT_B_BUS, MT_AUX_BUS}) {
    const int32_t channels = m_model->GetModuleProperty(module, 0);
    for (int32_t channel = 0; channel < channels; ++channel) {
      for (int32_t j = 0; j < bands; ++j) {
        m_shape->UpdateParameterValue(module, channel, BAND_SHAPE_0 + j, kShapes[j]);
        m_in->UpdateParameterValue(module, channel, BAND_IN_0 + j, j < 4 ? 1 : 0);
      }
    }
  }

  m_wake = std::make_unique<SyncEvent>(true);
  m_thread = std::thread([this] { ThreadMain(); });
}

// ---------------------------------------------------------------------------------
// Host side

void AudioProcessorEq::SetSampleRate(double rate) {
  m_rate.store(rate);
  if (ResourceManager::GetInstance().GetState() == ResourceManager::kConfigured) {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    ApplyRate();
  } else {
    m_rateApplied.store(false);
  }
}

void AudioProcessorEq::ApplyRate() {
  const float rate = float(m_rate.load());
  const int32_t elements = EqElementCount();
  for (int32_t index = 0; index < elements && index < int32_t(m_tables.size()); ++index) {
    bool told = false;
    for (Band& band : m_tables[std::size_t(index)]) {
      if (band.effect) {
        band.effect->CallFloat(rate);
        told = true;
      }
    }
    // Effects recompute on a new rate: give them time before the next index's. An
    // index without effects has nothing to pace.
    if (told) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  m_rateApplied.store(true);
}

void AudioProcessorEq::SelectEqType(int32_t index, int32_t module, int32_t channel) {
  BuildEffects(index, FindPlugin(m_model->GetIntParameter(module, channel, EQ_TYPE)));
}

void AudioProcessorEq::ClearBands(int32_t index) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  ReleaseBands(index);
}

void AudioProcessorEq::ReleaseBands(int32_t index) {
  if (index < 0 || index >= int32_t(m_tables.size())) return;
  for (Band& band : m_tables[std::size_t(index)]) {
    band.effect = nullptr;
    band.gain = 1.0;
    band.pending = false;
  }
}

void AudioProcessorEq::SendEffectCommand(int32_t code, int32_t flag, int64_t value) {
  const int32_t index = Owner().GetEqIndex(code >> 16, code & 0xFFFF, 0);
  if (Ptr<AudioProcessorEffect> effect = GetBandEffect(index, 0)) effect->CallValue(value, flag);
}

void AudioProcessorEq::BuildEffects(int32_t index, const Ptr<AudioProcessorPlugin>& plugin) {
  {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (index < 0 || index >= int32_t(m_tables.size())) return;
    ReleaseBands(index);
    std::vector<Band>& bands = m_tables[std::size_t(index)];
    const float rate = float(m_rate.load());
    int32_t a = 0, b = 0, c = 0;
    if (plugin && plugin->GetLayout() == AudioProcessorPlugin::kEffectPerBand) {
      if (Owner().GetEqLocation(index, a, b, c)) {
        for (int32_t j = 0; j < int32_t(bands.size()); ++j) {
          VProcessorPluginEffect* instance = plugin->CreateEffect();
          if (instance == nullptr) continue;
          Ptr<AudioProcessorEffect> effect(new AudioProcessorEffect({{a, b, j, c}}, instance, rate));
          effect->SetEffectHost(this);
          bands[std::size_t(j)].effect = effect;
        }
      }
    } else if (plugin && plugin->GetLayout() == AudioProcessorPlugin::kSharedEffect) {
      VProcessorPluginEffect* instance = plugin->CreateEffect();
      if (instance != nullptr) {
        if (Owner().GetEqLocation(index, a, b, c)) {
          Ptr<AudioProcessorEffect> effect(new AudioProcessorEffect({{a, b, -1, c}}, instance, rate));
          effect->SetEffectHost(this);
          const int32_t served = std::clamp(plugin->GetBandsServed(), 0, int32_t(bands.size()));
          for (int32_t j = 0; j < served; ++j) bands[std::size_t(j)].effect = effect;
        } else {
          CloseUnwrapped(instance);
        }
      }
    }
  }
  for (int32_t band = 0; band < GetBandCount(); ++band) QueueBandUpdate(index, band);
}

void AudioProcessorEq::QueueBandUpdate(int32_t index, int32_t band) {
  if (ResourceManager::GetInstance().GetState() != ResourceManager::kConfigured) return;
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  Band* entry = BandAt(index, band);
  if (entry == nullptr || entry->pending) return;
  entry->pending = true;
  m_pending.emplace_back(index, band);
}

Ptr<AudioProcessorEffect> AudioProcessorEq::GetBandEffect(int32_t index, int32_t band) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  Band* entry = BandAt(index, band);
  return entry != nullptr ? entry->effect : Ptr<AudioProcessorEffect>();
}

std::size_t AudioProcessorEq::GetPendingCount() {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  return m_pending.size();
}

bool AudioProcessorEq::IsOldHardware() const {
  const int32_t version = Owner().GetHardwareVersion();
  return version < 340 && version != 305;
}

void AudioProcessorEq::ThreadMain() {
  SetThreadName(0xFFFFFFFFu, "AudioProcessorEQ");
  for (;;) {
    if (m_wake->Wait(m_newHardware.load() ? 1 : 5)) return;
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (m_pending.empty()) continue;
    const auto [index, band] = m_pending.front();
    m_pending.pop_front();
    Band* entry = BandAt(index, band);
    if (entry == nullptr) continue;
    if (entry->effect) {
      entry->effect->CallInt(band);
      entry->pending = false;
    } else {
      Neutralise(index, band);  // stays marked: there is nothing to update
    }
  }
}

void AudioProcessorEq::Neutralise(int32_t index, int32_t band) {
  Band* entry = BandAt(index, band);
  if (entry == nullptr) return;
  entry->gain = 1.0;
  AudioProcessor& owner = Owner();
  owner.WriteEqCoefficient(index, band, 1, 0.0, 0);
  owner.WriteEqCoefficient(index, band, 2, 0.0, 1);
  owner.WriteEqCoefficient(index, band, 3, 0.0, 1);
  owner.WriteEqCoefficient(index, band, 4, 0.0, 1);
  const double p = GainProduct(index);
  owner.WriteEqCoefficient(index, band, 0, p, 2);
  if (IsOldHardware()) {
    owner.WriteEqCoefficient(index, band, 0, p, 0);
    owner.WriteEqCoefficient(index, band, 0, p, 2);
  }
}

double AudioProcessorEq::GainProduct(int32_t index) const {
  double p = 1.0;
  for (const Band& band : m_tables[std::size_t(index)]) p *= band.gain;
  return p;
}

void AudioProcessorEq::AllocateBands(int32_t count) {
  m_tables.assign(std::size_t(kIndices), std::vector<Band>(std::size_t(count)));
}

AudioProcessorEq::Band* AudioProcessorEq::BandAt(int32_t index, int32_t band) {
  if (index < 0 || index >= int32_t(m_tables.size())) return nullptr;
  std::vector<Band>& bands = m_tables[std::size_t(index)];
  if (band < 0 || band >= int32_t(bands.size())) return nullptr;
  return &bands[std::size_t(band)];
}

int32_t AudioProcessorEq::EqElementCount() const {
  return std::min(m_model->GetIntParameter(MT_SYSTEM, 0, RSC_EQ_ELEMENTS), kIndices);
}

// ---------------------------------------------------------------------------------
// Configuration changes

void AudioProcessorEq::PrepareForConfigChange(const EngineConfig&, const EngineConfig&) {
  m_lock.lock();  // held until ResyncPostConfigChange
  m_pending.clear();
  for (int32_t index = 0; index < int32_t(m_tables.size()); ++index) {
    for (Band& band : m_tables[std::size_t(index)]) {
      band.effect = nullptr;
      band.pending = false;
    }
  }
  m_newHardware.store(Owner().GetHardwareVersion() >= 340);
}

void AudioProcessorEq::ExecuteConfigChange(const EngineConfig&, const EngineConfig&) {
  // The band tables follow the engine's band count (at most the eight band groups).
  const int32_t bands = std::clamp(Owner().GetHardwareEqBands(), 0, kMaxBands);
  m_bandCount.store(bands);
  if (!m_tables.empty() && int32_t(m_tables.front().size()) != bands) AllocateBands(bands);
  if (!m_rateApplied.load()) ApplyRate();
}

void AudioProcessorEq::ResyncPostConfigChange(const EngineConfig&, const EngineConfig&) { m_lock.unlock(); }
