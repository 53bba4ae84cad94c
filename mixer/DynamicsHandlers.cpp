/*
 * Turns the integer settings of the compressor, makeup gain, limiter and gate/expander into
 * display text and into words for the audio engine. Each ActuateChange returns true at once when
 * property is not 0; otherwise it works out its numbers and gives ForEachTarget a function that
 * writes them for one index, and the result of that call is its answer. The in/out switches and
 * the makeup gain store their new state in the dynamics processor before the dependent words are
 * written, and that order has to stay. The limiter and gate handlers read their settings back from
 * the model, so one formula serves several parameters.
 */
#include "mixer/DynamicsHandlers.h"

#include "mixer/AudioProcessor.h"
#include "mixer/StudioIds.h"
#include "mixer/StudioModel.h"
#include "platform/WinFormat.h"

using namespace studio;
using Targets = AudioProcessorDynamics::Targets;

namespace {

// Limit passed to each FormatW call here, so the caller's buffer must hold at least this many
// char16_t units.
constexpr int kUnits = IntParameterHandler::kTextUnits;

char16_t* Fixed(char16_t* text, const char16_t* fixed) {
  // The text is an argument and not the format, so a percent sign in it would be printed as it
  // stands.
  plat::FormatW(text, kUnits, u"%s", fixed);
  return text;
}

char16_t* InOut(char16_t* text, int32_t v) { return Fixed(text, v != 0 ? u"IN" : u"OUT"); }

char16_t* Decibels(char16_t* text, double db) {
  plat::FormatW(text, kUnits, u"%.1f dB", db);
  return text;
}

/// Whether v * 10 indexes a curve.
bool OnCurve(int32_t v) { return v >= 0 && v <= DynamicsCurve::kLast / 10; }

char16_t* TimeText(char16_t* text, const DynamicsCurve& curve, int32_t v, bool attack) {
  // Emptied first, so a value off the curve gives an empty string and not what the buffer held
  // before.
  text[0] = 0;
  if (!OnCurve(v)) return text;
  // The curve is in seconds and has ten points per step of the value: value 12 reads point 120,
  // and 0.025 there becomes 25 ms.
  const float ms = curve.At(v * 10) * 1000.0f;
  // Longer times get fewer digits: 25.4 ms reads "25 ms" and 2.54 ms reads "2.5 ms". Below 1 ms an
  // attack keeps two decimals, as in "0.25 ms", while a release stays at one.
  if (ms >= 10.0f) {
    plat::FormatW(text, kUnits, u"%d ms", int32_t(ms + 0.5f));
  } else if (ms >= 1.0f || !attack) {
    plat::FormatW(text, kUnits, u"%.1f ms", double(ms));
  } else {
    plat::FormatW(text, kUnits, u"%.2f ms", double(ms));
  }
  return text;
}

/// The slope of the expander: the curve's ratio, 2.0 off the curve.
double ExpanderSlope(int32_t v) { return OnCurve(v) ? double(DynamicsCurve::ExpanderRatio().At(v * 10)) : 2.0; }

}  // namespace

// Time constants.

char16_t* DynTimeHandler::ParameterToText(int32_t, int32_t value, char16_t* text) {
  return TimeText(text, m_curve, value, m_attack);
}

// Serves the six attack and release handlers, which differ only in the curve, first offset and
// target set given to the constructor. With first offset 38 the two words are at 38 and 42.
bool DynTimeHandler::ActuateChange(int32_t module, int32_t channel, int32_t, int32_t value, int32_t property) {
  if (property != 0) return true;
  return Dynamics().ForEachTarget(module, channel, m_targets, [&](int32_t c) {
    Dynamics().WriteTimeConstant(c, m_firstOffset, m_firstOffset + 4, m_curve, value);
  });
}

// Attack and release pairs interleave: the attack has offsets 38 and 42, the release below 39 and
// 43. The gate (46, 47) and limiter (54, 55) pairs follow the same pattern, so moving one offset
// can overwrite the other time.
CompAttackHandler::CompAttackHandler(AudioProcessorDynamics* d)
    : DynTimeHandler(d, COMP_ATT, DynamicsCurve::CompressorAttack(), true, 38, Targets::kElements) {}
CompReleaseHandler::CompReleaseHandler(AudioProcessorDynamics* d)
    : DynTimeHandler(d, COMP_REL, DynamicsCurve::Release(), false, 39, Targets::kElements) {}
GateAttackHandler::GateAttackHandler(AudioProcessorDynamics* d)
    : DynTimeHandler(d, GATE_ATT, DynamicsCurve::GateAttack(), true, 46, Targets::kSingle) {}
GateReleaseHandler::GateReleaseHandler(AudioProcessorDynamics* d)
    : DynTimeHandler(d, GATE_REL, DynamicsCurve::Release(), false, 47, Targets::kSingle) {}
LimiterAttackHandler::LimiterAttackHandler(AudioProcessorDynamics* d)
    : DynTimeHandler(d, LIM_ATT, DynamicsCurve::LimiterAttack(), true, 54, Targets::kLimiter) {}
LimiterReleaseHandler::LimiterReleaseHandler(AudioProcessorDynamics* d)
    : DynTimeHandler(d, LIM_REL, DynamicsCurve::Release(), false, 55, Targets::kLimiter) {}

// Compressor.

CompInHandler::CompInHandler(AudioProcessorDynamics* d) : DynParHandler(d, {COMP_IN}) {}

char16_t* CompInHandler::ParameterToText(int32_t, int32_t value, char16_t* text) { return InOut(text, value); }

bool CompInHandler::ActuateChange(int32_t module, int32_t channel, int32_t, int32_t value, int32_t property) {
  if (property != 0) return true;
  StudioModel& model = Dynamics().Model();
  return Dynamics().ForEachTarget(
      module, channel, Targets::kElements,
      [&](int32_t c) {
        // The two write calls get only the index, not the new value, so the switch has to be
        // stored before them.
        Dynamics().SetCompressorIn(c, value);
        Dynamics().WriteThresholdWords(c);
        Dynamics().WriteMakeupWords(c);
      },
      [&] {
        // A bus compressor coming in gets its settings on every element.
        if (value == 0) return;
        // Each setting is written back with the value just read, so the stored number stays the
        // same. The threshold and makeup gain are not in the list because the function above has
        // already written their words.
        for (int32_t p : {COMP_RATIO, COMP_ATT, COMP_REL}) {
          model.SetIntParameter(module, channel, p, model.GetIntParameter(module, channel, p));
        }
      });
}

CompThresholdHandler::CompThresholdHandler(AudioProcessorDynamics* d) : DynParHandler(d, {COMP_THRES}) {}

char16_t* CompThresholdHandler::ParameterToText(int32_t, int32_t value, char16_t* text) {
  // The value counts tenths of a dB below zero: 125 reads "-12.5 dB". The integer is negated
  // before the division, so 0 reads "0.0 dB" without a minus sign.
  return Decibels(text, -value / 10.0);
}

bool CompThresholdHandler::ActuateChange(int32_t module, int32_t channel, int32_t, int32_t value, int32_t property) {
  if (property != 0) return true;
  // Refuses a channel that has no index before any threshold is stored.
  if (Dynamics().Owner().GetChannelIndex(module, channel, 0) < 0) return false;
  // The sign is opposite to that of the displayed level: value 0 gives 4.0, and a lower threshold
  // gives a larger number.
  const float threshold = float(value / 10.0 / AudioProcessorDynamics::kLevelUnit + 4.0);
  return Dynamics().ForEachTarget(module, channel, Targets::kElements, [&](int32_t c) {
    Dynamics().SetThreshold(c, threshold);
    Dynamics().WriteThresholdWords(c);
  });
}

CompRatioHandler::CompRatioHandler(AudioProcessorDynamics* d) : DynParHandler(d, {COMP_RATIO}) {}

char16_t* CompRatioHandler::ParameterToText(int32_t, int32_t value, char16_t* text) {
  text[0] = 0;
  if (!OnCurve(value)) return text;
  // The curve holds 1 - 1/ratio, so this recovers the ratio: 0.75 on the curve gives 1 / 0.25 and
  // reads "4.0:1".
  const float x = 1.0f / (1.0f - DynamicsCurve::CompressorRatio().At(value * 10));
  if (x >= 10.0f) {
    plat::FormatW(text, kUnits, u"%d:1", int32_t(x + 0.5f));
  } else {
    plat::FormatW(text, kUnits, u"%.1f:1", double(x));
  }
  return text;
}

bool CompRatioHandler::ActuateChange(int32_t module, int32_t channel, int32_t, int32_t value, int32_t property) {
  if (property != 0) return true;
  // The engine takes the curve number itself, negated: a 4:1 ratio writes -0.75. Off the curve the
  // word is a zero, which in the same terms is 1:1.
  const double word = OnCurve(value) ? -double(DynamicsCurve::CompressorRatio().At(value * 10)) : -0.0;
  return Dynamics().ForEachTarget(module, channel, Targets::kElements, [&](int32_t c) {
    Dynamics().WriteWord(AudioProcessorDynamics::LaneWord(c, 715), word);
  });
}

// Makeup gain.

DynGainHandler::DynGainHandler(AudioProcessorDynamics* d) : DynParHandler(d, {DYN_GAIN}) {}

char16_t* DynGainHandler::ParameterToText(int32_t, int32_t value, char16_t* text) {
  return Decibels(text, value / 10.0);
}

bool DynGainHandler::ActuateChange(int32_t module, int32_t channel, int32_t, int32_t value, int32_t property) {
  if (property != 0) return true;
  return Dynamics().ForEachTarget(module, channel, Targets::kElements, [&](int32_t c) {
    // Stored first, because WriteMakeupWords is given only the index. The compressor, limiter and
    // gate switches rewrite the same words, so the gain must be kept and not just written once.
    Dynamics().SetMakeupGain(c, value);
    Dynamics().WriteMakeupWords(c);
  });
}

// Limiter.

LimiterInHandler::LimiterInHandler(AudioProcessorDynamics* d) : DynParHandler(d, {LIM_IN, LIM_THRES}) {}

char16_t* LimiterInHandler::ParameterToText(int32_t parameter, int32_t value, char16_t* text) {
  if (parameter == LIM_IN) return InOut(text, value);
  if (parameter == LIM_THRES) return Decibels(text, -value / 10.0);
  return Fixed(text, u"Unknown Limiter Parameter");
}

bool LimiterInHandler::ActuateChange(int32_t module, int32_t channel, int32_t parameter, int32_t value,
                                     int32_t property) {
  if (property != 0) return true;
  StudioModel& model = Dynamics().Model();
  // Both settings come from the model and not from value, so a change of either LIM_IN or
  // LIM_THRES gives the full result. The model must therefore hold the new value by the time this
  // runs. When the limiter is out, f is 0.0 whatever the threshold.
  const double f = model.GetIntParameter(module, channel, LIM_IN) != 0
                       ? model.GetIntParameter(module, channel, LIM_THRES) / 10.0 / AudioProcessorDynamics::kLevelUnit + 4.0
                       : 0.0;
  return Dynamics().ForEachTarget(
      module, channel, Targets::kLimiter,
      [&](int32_t c) {
        // Only the switch affects the makeup words; a threshold change leaves them alone.
        if (parameter == LIM_IN) {
          Dynamics().SetLimiterIn(c, value);
          Dynamics().WriteMakeupWords(c);
        }
        // The threshold goes out twice with opposite signs, and the two words must change
        // together. The third word is the same whether the limiter is in or out.
        Dynamics().WriteWord(AudioProcessorDynamics::LaneWord(c, 577), -f);
        Dynamics().WriteWord(AudioProcessorDynamics::LaneWord(c, 653), f);
        Dynamics().WriteWord(AudioProcessorDynamics::LaneWord(c, 729), -0.95);
      },
      [&] {
        if (value == 0) return;
        for (int32_t p : {LIM_ATT, LIM_REL}) model.SetIntParameter(module, channel, p, model.GetIntParameter(module, channel, p));
      });
}

// Gate and expander.

GateInHandler::GateInHandler(AudioProcessorDynamics* d)
    : DynParHandler(d, {GATE_MODE, GATE_IN, GATE_RANGE, GATE_THRES, EXP_RATIO}) {}

char16_t* GateInHandler::ParameterToText(int32_t parameter, int32_t value, char16_t* text) {
  // Default text for an unknown parameter; an EXP_RATIO value off the curve keeps it too.
  Fixed(text, u"Unknown Exp/Gate Parameter");
  switch (parameter) {
    case GATE_IN:
      return InOut(text, value);
    case GATE_RANGE:
      // One step of the range is 0.6 dB, so 100 reads "60.0 dB". The 0.6 used for the range in
      // ActuateChange has to match.
      return Decibels(text, value * 0.6);
    case GATE_THRES:
      return Decibels(text, -value / 10.0);
    case GATE_MODE:
      return Fixed(text, value != 0 ? u"GATE" : u"EXPANDER");
    case EXP_RATIO:
      if (OnCurve(value)) plat::FormatW(text, kUnits, u"1:%.1f", double(DynamicsCurve::ExpanderRatio().At(value * 10)));
      return text;
    default:
      return text;
  }
}

bool GateInHandler::ActuateChange(int32_t module, int32_t channel, int32_t parameter, int32_t value, int32_t property) {
  if (property != 0) return true;
  StudioModel& model = Dynamics().Model();
  constexpr double L = AudioProcessorDynamics::kLevelUnit;
  // The words depend on five settings together, so they are all read from the model whichever one
  // changed. That needs the model to hold the new value already.
  const double t = -model.GetIntParameter(module, channel, GATE_THRES) / 10.0 / L;
  const double range = model.GetIntParameter(module, channel, GATE_RANGE) * 0.6 / L;
  double slope = ExpanderSlope(model.GetIntParameter(module, channel, EXP_RATIO));
  // Gate mode ignores EXP_RATIO and uses a fixed, steep slope.
  if (model.GetIntParameter(module, channel, GATE_MODE) != 0) slope = 5.0;
  // Here b is the threshold and a the lower level at which the full range is reached. With b = -8,
  // a range of 4 and slope 5, a is -8 - 4/4 = -9; slope 2 gives -12. In both cases (b - a) times
  // (slope - 1) is the range.
  double a = (t - 4.0) - range / (slope - 1.0);
  double b = t - 4.0;
  double c = -(t - 4.0);
  // When the gate is out, a and b become equal, so no span is left between them. The slope word is
  // still written as computed.
  if (model.GetIntParameter(module, channel, GATE_IN) == 0) {
    a = -25.0;
    b = -25.0;
    c = 25.0;
  }
  return Dynamics().ForEachTarget(module, channel, Targets::kSingle, [&](int32_t index) {
    // The state is stored before the makeup words are rewritten, as for the compressor; the other
    // four parameters do not touch either.
    if (parameter == GATE_IN) {
      Dynamics().SetGateIn(index, value);
      Dynamics().WriteMakeupWords(index);
    }
    Dynamics().WriteWord(AudioProcessorDynamics::LaneWord(index, 570), a);
    Dynamics().WriteWord(AudioProcessorDynamics::LaneWord(index, 646), b);
    Dynamics().WriteWord(AudioProcessorDynamics::LaneWord(index, 722), c);
    Dynamics().WriteWord(AudioProcessorDynamics::LaneWord(index, 798), -(slope - 1.0));
  });
}

// The caller owns the handlers, but they keep d as a plain pointer, so the dynamics processor must
// outlive their use. Nothing is registered here.
std::vector<std::unique_ptr<DynParHandler>> MakeDynamicsHandlers(AudioProcessorDynamics* d) {
  std::vector<std::unique_ptr<DynParHandler>> handlers;
  handlers.push_back(std::make_unique<CompInHandler>(d));
  handlers.push_back(std::make_unique<CompAttackHandler>(d));
  handlers.push_back(std::make_unique<CompReleaseHandler>(d));
  handlers.push_back(std::make_unique<CompThresholdHandler>(d));
  handlers.push_back(std::make_unique<CompRatioHandler>(d));
  handlers.push_back(std::make_unique<DynGainHandler>(d));
  handlers.push_back(std::make_unique<LimiterInHandler>(d));
  handlers.push_back(std::make_unique<LimiterAttackHandler>(d));
  handlers.push_back(std::make_unique<LimiterReleaseHandler>(d));
  handlers.push_back(std::make_unique<GateInHandler>(d));
  handlers.push_back(std::make_unique<GateAttackHandler>(d));
  handlers.push_back(std::make_unique<GateReleaseHandler>(d));
  return handlers;
}
