#include "mixer/AudioProcessorDynamics.h"

#include <algorithm>
#include <cmath>

#include "mixer/AudioProcessor.h"
#include "mixer/AudioProcessorMatrix.h"
#include "mixer/DynamicsHandlers.h"
#include "mixer/StudioIds.h"
#include "mixer/StudioModel.h"
#include "runtime/TimeDomain.h"

using namespace studio;

DynamicsCurve::DynamicsCurve(std::initializer_list<Breakpoint> points, bool geometric) {
  const std::vector<Breakpoint> list(points);
  double value = 0.0;
  double step = geometric ? 1.0 : 0.0;
  std::size_t next = 0;
  for (int32_t i = 0; i <= kLast; ++i) {
    if (next < list.size() && list[next].index == i) {
      value = list[next].value;
      if (i < kLast && next + 1 < list.size()) {
        const double to = list[next + 1].value;
        const double span = list[next + 1].index - i;
        step = geometric ? std::pow(to / value, 1.0 / span) : (to - value) / span;
      }
      ++next;
    } else if (geometric) {
      value *= step;
    } else {
      value += step;
    }
    m_values[std::size_t(i)] = float(value);
  }
}

const DynamicsCurve& DynamicsCurve::CompressorAttack() {
  static const DynamicsCurve curve({{0, 0.000699f},
                                    {80, 0.0007f},
                                    {150, 0.001f},
                                    {270, 0.0022f},
                                    {400, 0.005f},
                                    {510, 0.01f},
                                    {630, 0.02f},
                                    {730, 0.033f},
                                    {820, 0.05f},
                                    {900, 0.07f},
                                    {1000, 0.1f}},
                                   true);
  return curve;
}

const DynamicsCurve& DynamicsCurve::GateAttack() {
  static const DynamicsCurve curve({{0, 0.0005f},
                                    {80, 0.0007f},
                                    {150, 0.001f},
                                    {270, 0.0022f},
                                    {400, 0.005f},
                                    {510, 0.01f},
                                    {630, 0.02f},
                                    {730, 0.033f},
                                    {820, 0.05f},
                                    {900, 0.07f},
                                    {1000, 0.1f}},
                                   true);
  return curve;
}

const DynamicsCurve& DynamicsCurve::LimiterAttack() {
  static const DynamicsCurve curve({{0, 0.0007f},
                                    {270, 0.00072f},
                                    {300, 0.001f},
                                    {410, 0.0025f},
                                    {510, 0.005f},
                                    {610, 0.009f},
                                    {710, 0.013f},
                                    {810, 0.018f},
                                    {900, 0.023f},
                                    {1000, 0.03f}},
                                   true);
  return curve;
}

const DynamicsCurve& DynamicsCurve::Release() {
  static const DynamicsCurve curve({{0, 0.05f},
                                    {120, 0.07f},
                                    {220, 0.1f},
                                    {330, 0.17f},
                                    {440, 0.3f},
                                    {540, 0.5f},
                                    {600, 0.7f},
                                    {670, 1.0f},
                                    {770, 1.6f},
                                    {880, 2.6f},
                                    {1000, 4.0f}},
                                   true);
  return curve;
}

const DynamicsCurve& DynamicsCurve::CompressorRatio() {
  static const DynamicsCurve curve({{0, float(1.0 / 6)},
                                    {70, float(8.0 / 33)},
                                    {150, float(1.0 / 3)},
                                    {300, 0.5f},
                                    {400, 0.6f},
                                    {480, float(2.0 / 3)},
                                    {570, float(14.0 / 19)},
                                    {660, 0.8f},
                                    {760, float(6.0 / 7)},
                                    {850, 0.9f},
                                    {1000, 0.95f}},
                                   false);
  return curve;
}

const DynamicsCurve& DynamicsCurve::ExpanderRatio() {
  static const DynamicsCurve curve({{0, 1.1f}, {500, 2.0f}, {1000, 3.0f}}, false);
  return curve;
}

AudioProcessorDynamics::AudioProcessorDynamics(AudioProcessor* owner) : m_owner(owner), m_model(&owner->Model()) {
  m_rate.store(EnumToSRate(m_model->GetIntParameter(MT_TCS, 0, SAMPLE_RATE)));
  m_handlers = MakeDynamicsHandlers(this);
  for (const auto& handler : m_handlers) {
    for (int32_t p : handler->Parameters()) m_model->RegisterIntParameterHandler(p, handler.get());
  }
  for (int32_t c = 0; c < kIndices; ++c) {
    WriteThresholdWords(c);
    WriteMakeupWords(c);
  }
}

AudioProcessorDynamics::~AudioProcessorDynamics() {
  for (auto& handler : m_handlers) {
    for (int32_t p : handler->Parameters()) m_model->UnregisterIntParameterHandler(p, handler.get());
    handler.reset();
  }
}

int32_t AudioProcessorDynamics::ChannelWord(int32_t c, int32_t offset) {
  return kBlockWords * (c / kBlockIndices) + 24 * (c % kBlockIndices) + offset;
}

int32_t AudioProcessorDynamics::LaneWord(int32_t c, int32_t offset) {
  return kBlockWords * (c / kBlockIndices) + 4 * (c % kBlockIndices) + offset;
}

void AudioProcessorDynamics::WriteWord(int32_t address, double value) { m_owner->WriteDspWord(address, value, 0); }

void AudioProcessorDynamics::WriteThresholdWords(int32_t c) {
  const Channel& ch = m_channels[std::size_t(c)];
  const double t = ch.compressorIn.load() != 0 ? double(ch.threshold.load()) : 0.0;
  WriteWord(LaneWord(c, 639), t);
  WriteWord(LaneWord(c, 563), -t);
}

void AudioProcessorDynamics::WriteMakeupWords(int32_t c) {
  const Channel& ch = m_channels[std::size_t(c)];
  int32_t g = ch.makeupGain.load();
  if (ch.compressorIn.load() == 0 && ch.gateIn.load() == 0 && ch.limiterIn.load() == 0) {
    g = 0;
  } else {
    g = std::clamp(g, -1000, 300);
  }
  WriteWord(LaneWord(c, kMakeupWord), std::pow(10.0, g / 200.0));
  WriteWord(LaneWord(c, kUnityWord), 1.0);
}

void AudioProcessorDynamics::WriteTimeConstant(int32_t c, int32_t firstOffset, int32_t secondOffset,
                                               const DynamicsCurve& curve, int32_t v) {
  const int64_t i = std::clamp(int64_t(v) * 10, int64_t(0), int64_t(DynamicsCurve::kLast));
  const double seconds = curve.At(int32_t(i));
  const double x = std::exp(-1.0 / (seconds * GetSampleRate() / 3.0));
  WriteWord(ChannelWord(c, firstOffset), x);
  WriteWord(ChannelWord(c, secondOffset), 1.0 - x);
}

bool AudioProcessorDynamics::ForEachTarget(int32_t module, int32_t channel, Targets targets,
                                           const std::function<void(int32_t)>& action,
                                           const std::function<void()>& busFirst) {
  const bool bus = module >= MT_MT_BUS && module <= MT_SOLO_BUS;
  if (bus && targets != Targets::kSingle) {
    if (!m_model->IsBusMaster(module, channel)) return false;
    if (busFirst) busFirst();
    AudioProcessorMatrix* matrix = m_owner->GetMatrix();
    if (matrix == nullptr) return true;
    for (int32_t leg = -1; matrix->NextBusLeg(leg, module, channel);) {
      const int32_t c = m_owner->GetChannelIndex(module, channel, leg);
      if (c < 0 || c >= kIndices) return false;
      action(c);
    }
    return true;
  }
  if (targets == Targets::kLimiter && module != MT_TRACK && module != MT_LIVE) return false;
  const int32_t c = m_owner->GetChannelIndex(module, channel, 0);
  // An index beyond the processor's own table is as good as none.
  if (c < 0 || c >= kIndices) return false;
  action(c);
  return true;
}
