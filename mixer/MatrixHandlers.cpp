#include "mixer/MatrixHandlers.h"

#include <algorithm>
#include <functional>

#include "mixer/AudioProcessor.h"
#include "mixer/AudioProcessorMatrix.h"
#include "mixer/StudioIds.h"
#include "mixer/StudioModel.h"
#include "mixer/StudioTypes.h"
#include "platform/WinFormat.h"

using namespace studio;

namespace {

using Input = AudioProcessorMatrix::Input;
constexpr int32_t kSilence = AudioProcessorMatrix::kSilence;

char16_t* Text(char16_t* text, const char16_t* fixed) {
  plat::FormatW(text, IntParameterHandler::kTextUnits, u"%s", fixed);
  return text;
}

char16_t* Decibels(char16_t* text, int32_t v) {
  plat::FormatW(text, IntParameterHandler::kTextUnits, u"%.1f dB", v / 10.0);
  return text;
}

char16_t* Number(char16_t* text, int32_t v) {
  plat::FormatW(text, IntParameterHandler::kTextUnits, u"%d", v);
  return text;
}

char16_t* Pan(char16_t* text, int32_t v, const char16_t* negative, const char16_t* positive) {
  if (v < 0) {
    plat::FormatW(text, IntParameterHandler::kTextUnits, negative, -v / 10);
  } else if (v > 0) {
    plat::FormatW(text, IntParameterHandler::kTextUnits, positive, v / 10);
  } else {
    Text(text, u"Centre");
  }
  return text;
}

std::vector<int32_t> Group(int32_t first, int32_t count) {
  std::vector<int32_t> ids;
  for (int32_t i = 0; i < count; ++i) ids.push_back(first + i);
  return ids;
}

/// A strip handler: stores a value in the input's fields and recomputes what they feed.
class StripHandler : public MatrixParHandler {
 public:
  using Store = std::function<void(Input&, int32_t parameter, int32_t value, int32_t property)>;
  using Texter = std::function<char16_t*(char16_t*, int32_t parameter, int32_t value)>;

  StripHandler(AudioProcessorMatrix* matrix, std::vector<int32_t> ids, unsigned recompute, Texter texter, Store store,
               bool busPath = false, bool secondPosition = false)
      : MatrixParHandler(matrix),
        m_ids(std::move(ids)),
        m_recompute(recompute),
        m_texter(std::move(texter)),
        m_store(std::move(store)),
        m_busPath(busPath),
        m_secondPosition(secondPosition) {}

  std::vector<int32_t> Parameters() const override { return m_ids; }
  char16_t* ParameterToText(int32_t parameter, int32_t value, char16_t* text) override {
    return m_texter(text, parameter, value);
  }
  bool ActuateChange(int32_t module, int32_t channel, int32_t parameter, int32_t value, int32_t property) override {
    if (property != 0 && !(m_secondPosition && property == 3)) return true;
    const int32_t input = InputOf(module, channel);
    if (input < 0) {
      if (m_busPath) BusPath(module, channel);
      return true;
    }
    m_store(Matrix().GetInput(input), parameter, value, property);
    Recalculate(input, m_recompute, module, channel);
    return true;
  }

 private:
  void BusPath(int32_t module, int32_t channel) {
    const bool valid = (module == MT_MT_BUS && channel <= 47) || (module == MT_B_BUS && channel <= 7) ||
                       (module == MT_AUX_BUS && channel <= 23) ||
                       ((module == MT_M_BUS || module == MT_SOLO_BUS) && channel == 0);
    if (valid && channel >= 0) Matrix().UpdateBusMaster(module, channel);
  }

  std::vector<int32_t> m_ids;
  unsigned m_recompute;
  Texter m_texter;
  Store m_store;
  bool m_busPath;
  bool m_secondPosition;
};

using R = MatrixParHandler::Recompute;
constexpr unsigned kStripLevels = R::kLevels | R::kMain | R::kAux | R::kSub | R::kMultitrack | R::kSolo | R::kDirect;

char16_t* OnOff(char16_t* text, int32_t v, const char16_t* on, const char16_t* off) {
  return Text(text, v != 0 ? on : off);
}

class PhaseHandler : public StripHandler {
 public:
  explicit PhaseHandler(AudioProcessorMatrix* m)
      : StripHandler(
            m, {PHASE, TRIM}, R::kLevels | R::kMain | R::kAux | R::kSub | R::kMultitrack | R::kSolo,
            [](char16_t* t, int32_t p, int32_t v) {
              if (p == PHASE) return OnOff(t, v, u"Reversed", u"Normal");
              if (p == TRIM) return Decibels(t, v);
              return Text(t, u"Unknown Phase Parameter");
            },
            [](Input& in, int32_t, int32_t v, int32_t) { in.phaseReversed = v != 0; }) {}
  bool ActuateChange(int32_t module, int32_t channel, int32_t parameter, int32_t value, int32_t property) override {
    if (parameter != TRIM) return StripHandler::ActuateChange(module, channel, parameter, value, property);
    if (property != 0) return true;
    const int32_t kind = module == MT_TRACK ? 4 : module == MT_LIVE ? 1 : -1;
    if (kind < 0) return true;
    const int32_t index = Matrix().Owner().GetResourceIndex(kind, channel);
    if (index != -1) Matrix().Owner().SetRecordLevel(index, value, 0);
    return true;
  }
};

class SoloHandler : public StripHandler {
 public:
  explicit SoloHandler(AudioProcessorMatrix* m)
      : StripHandler(
            m, {SOLO}, kStripLevels, [](char16_t* t, int32_t, int32_t v) { return OnOff(t, v, u"SOLO", u"UN-SOLO"); },
            [](Input& in, int32_t, int32_t v, int32_t) { in.solo = v != 0; }) {}
  bool ValidateChange(int32_t module, int32_t channel, int32_t, int32_t) override {
    return !((module == MT_TRACK || module == MT_LIVE) && InputOf(module, channel) < 0);
  }
  bool ActuateChange(int32_t module, int32_t channel, int32_t parameter, int32_t value, int32_t property) override {
    if (property != 0) return true;
    StripHandler::ActuateChange(module, channel, parameter, value, property);
    Matrix().UpdateSoloState();
    return true;
  }
};

class SoloModeHandler : public MatrixParHandler {
 public:
  using MatrixParHandler::MatrixParHandler;
  std::vector<int32_t> Parameters() const override { return {SOLO_MODE}; }
  char16_t* ParameterToText(int32_t, int32_t v, char16_t* text) override {
    static const char16_t* const kNames[] = {u"SIP", u"AFL", u"PFL"};
    return Text(text, v >= 0 && v <= 2 ? kNames[v] : u"ERROR");
  }
  bool ActuateChange(int32_t, int32_t, int32_t, int32_t value, int32_t property) override {
    if (property != 0) return true;
    if (value < 0 || value > 2 || value == Matrix().GetSoloMode()) return false;
    Matrix().SetSoloMode(value);
    Matrix().UpdateAllInputs(true);
    return true;
  }
};

class SoloContrastHandler : public MatrixParHandler {
 public:
  using MatrixParHandler::MatrixParHandler;
  std::vector<int32_t> Parameters() const override { return {SOLO_CONTRAST}; }
  char16_t* ParameterToText(int32_t, int32_t v, char16_t* text) override { return Number(text, v); }
  bool ActuateChange(int32_t, int32_t, int32_t, int32_t value, int32_t property) override {
    if (property != 0) return true;
    Matrix().SetSoloContrast(value);
    if (Matrix().IsSoloActive() && Matrix().GetSoloMode() == 0) Matrix().UpdateAllInputs(true);
    return true;
  }
};

class BusFormatHandler : public MatrixParHandler {
 public:
  using MatrixParHandler::MatrixParHandler;
  std::vector<int32_t> Parameters() const override { return {BUS_FORMAT}; }
  char16_t* ParameterToText(int32_t, int32_t v, char16_t* text) override {
    plat::FormatW(text, kTextUnits, u"Format:%d", v);
    return text;
  }
  bool ActuateChange(int32_t module, int32_t channel, int32_t, int32_t value, int32_t property) override {
    if (property != 0) return true;
    return Matrix().DefineBus(module, channel, value);
  }
};

/// The aux sends: one id of a group of 24 each.
class AuxHandler : public MatrixParHandler {
 public:
  using Store = std::function<void(Input&, int32_t n, int32_t value)>;
  AuxHandler(AudioProcessorMatrix* m, int32_t first, StripHandler::Texter texter, Store store)
      : MatrixParHandler(m), m_first(first), m_texter(std::move(texter)), m_store(std::move(store)) {}
  std::vector<int32_t> Parameters() const override { return Group(m_first, AudioProcessorMatrix::kAuxes); }
  char16_t* ParameterToText(int32_t parameter, int32_t value, char16_t* text) override {
    return m_texter(text, parameter, value);
  }
  bool ActuateChange(int32_t module, int32_t channel, int32_t parameter, int32_t value, int32_t property) override {
    if (property != 0) return true;
    const int32_t input = InputOf(module, channel);
    const int32_t n = GetGroupParIndex(parameter);
    if (input < 0 || n < 0 || n >= AudioProcessorMatrix::kAuxes) return true;
    m_store(Matrix().GetInput(input), n, value);
    Matrix().UpdateAux(n, input);
    return true;
  }

 private:
  int32_t m_first;
  StripHandler::Texter m_texter;
  Store m_store;
};

class BusAssignHandler : public MatrixParHandler {
 public:
  using MatrixParHandler::MatrixParHandler;
  std::vector<int32_t> Parameters() const override {
    std::vector<int32_t> ids{M_ASSIGN};
    for (int32_t id : Group(B_ASSIGN_0, AudioProcessorMatrix::kSubs)) ids.push_back(id);
    for (int32_t id : Group(MTR_ASSIGN_0, AudioProcessorMatrix::kMultitracks)) ids.push_back(id);
    return ids;
  }
  char16_t* ParameterToText(int32_t, int32_t v, char16_t* text) override { return OnOff(text, v & 1, u"ON", u"OFF"); }
  bool ActuateChange(int32_t module, int32_t channel, int32_t parameter, int32_t value, int32_t property) override {
    if (property != 0) return true;
    const int32_t input = InputOf(module, channel);
    if (input < 0) {
      if (module == MT_B_BUS) Matrix().UpdateSubBusToMain(channel, value != 0);
      return true;
    }
    Input& in = Matrix().GetInput(input);
    if (parameter == M_ASSIGN) {
      in.mainAssign = value;
      Matrix().UpdateMainBus(input);
    } else if (parameter >= B_ASSIGN_0 && parameter < B_ASSIGN_0 + AudioProcessorMatrix::kSubs) {
      const int32_t n = parameter - B_ASSIGN_0;
      in.subAssign[n] = value;
      Matrix().UpdateSubBus(n, input);
    } else {
      const int32_t n = parameter - MTR_ASSIGN_0;
      if (n < 0 || n >= AudioProcessorMatrix::kMultitracks) return true;
      in.multitrackAssign[n] = value != 0 ? 0 : kSilence;
      Matrix().UpdateMultitrackBus(n, input);
    }
    return true;
  }
};

class BusOffsetHandler : public MatrixParHandler {
 public:
  using MatrixParHandler::MatrixParHandler;
  std::vector<int32_t> Parameters() const override { return Group(B_OFFSET_0, AudioProcessorMatrix::kSubs); }
  char16_t* ParameterToText(int32_t, int32_t v, char16_t* text) override {
    plat::FormatW(text, kTextUnits, u"%.1f", v / 10.0);
    return text;
  }
  bool ActuateChange(int32_t module, int32_t channel, int32_t parameter, int32_t value, int32_t property) override {
    const int32_t input = InputOf(module, channel);
    const int32_t n = parameter - B_OFFSET_0;
    if (property != 0 || input < 0 || n < 0 || n >= AudioProcessorMatrix::kSubs) return true;
    Matrix().GetInput(input).subOffset[n] = value;
    Matrix().UpdateSubBus(n, input);
    return true;
  }
};

class DirectLevelHandler : public MatrixParHandler {
 public:
  using MatrixParHandler::MatrixParHandler;
  std::vector<int32_t> Parameters() const override { return {DIR_LEVEL, DIR_OUT_ON, DIR_OUT_POINT}; }
  char16_t* ParameterToText(int32_t, int32_t v, char16_t* text) override { return Decibels(text, v); }
  bool ActuateChange(int32_t module, int32_t channel, int32_t parameter, int32_t value, int32_t property) override {
    if (property != 0 || (module != MT_TRACK && module != MT_LIVE)) return true;
    const int32_t input = InputOf(module, channel);
    if (input < 0) return true;
    Input& in = Matrix().GetInput(input);
    if (parameter == DIR_LEVEL) in.directLevel = value;
    if (parameter == DIR_OUT_ON) in.directOn = value != 0;
    if (parameter == DIR_OUT_POINT) in.directPreFader = value == 0;
    Matrix().UpdateDirectOut(module, channel);
    return true;
  }
};

class RecordLevelHandler : public MatrixParHandler {
 public:
  using MatrixParHandler::MatrixParHandler;
  std::vector<int32_t> Parameters() const override { return {RECORD_LEVEL}; }
  char16_t* ParameterToText(int32_t, int32_t v, char16_t* text) override {
    // Tenths of a dB with their sign, also between 0 and -1 dB.
    const int64_t magnitude = v < 0 ? -int64_t(v) : int64_t(v);
    plat::FormatW(text, kTextUnits, v < 0 ? u"-%d.%d" : u"%d.%d", int(magnitude / 10), int(magnitude % 10));
    return text;
  }
  bool ActuateChange(int32_t module, int32_t channel, int32_t, int32_t, int32_t property) override {
    if (property == 0 && module == MT_TRACK) Matrix().UpdateRecordLevel(channel);
    return true;
  }
};

}  // namespace

// ---------------------------------------------------------------------------------

int32_t MatrixParHandler::InputOf(int32_t module, int32_t channel) const {
  const int32_t input = m_matrix->Owner().GetMatrixChannel(module, channel);
  return input >= 0 && input < AudioProcessorMatrix::kInputs ? input : -1;
}

void MatrixParHandler::Recalculate(int32_t input, unsigned what, int32_t module, int32_t channel) const {
  AudioProcessorMatrix& m = *m_matrix;
  if (what & kLevels) m.UpdateInputLevels(input);
  if (what & kPan) m.UpdatePanPosition(input);
  if (what & kMain) m.UpdateMainBus(input);
  if (what & kSub) m.UpdateSubBus(-1, input);
  if (what & kAux) m.UpdateAux(-1, input);
  if (what & kMultitrack) m.UpdateMultitrackBus(-1, input);
  if (what & kSolo) m.UpdateSoloBus(input);
  if (what & kDirect) m.UpdateDirectOut(module, channel);
}

std::vector<int32_t> SoloOnHandler::Parameters() const { return {SOLO_IS_ON}; }

char16_t* SoloOnHandler::ParameterToText(int32_t, int32_t v, char16_t* text) {
  return OnOff(text, v, u"SOLO ON", u"SOLO OFF");
}

bool SoloOnHandler::ActuateChange(int32_t, int32_t, int32_t, int32_t, int32_t) { return true; }

// ---------------------------------------------------------------------------------
// Monitoring

std::vector<int32_t> MonitoringHandler::Parameters() const {
  return {MON_LEVEL, DIM_LEVEL, FIXED_LEVEL, DIM_ON, FIXED_ON, MON_MUTE, MON_PHASE, OP_TRIM};
}

char16_t* MonitoringHandler::ParameterToText(int32_t parameter, int32_t v, char16_t* text) {
  switch (parameter) {
    case DIM_ON:
      return OnOff(text, v, u"DIM", u"DIM OFF");
    case FIXED_ON:
      return OnOff(text, v, u"Fixed", u"Variable");
    case MON_MUTE:
      return OnOff(text, v, u"MUTE", u"UN-MUTE");
    case MON_PHASE:
      return text;
    default:
      return Decibels(text, v);
  }
}

bool MonitoringHandler::ActuateChange(int32_t module, int32_t channel, int32_t parameter, int32_t value,
                                      int32_t property) {
  if (property != 0) return true;
  StudioModel& model = Matrix().Model();
  int32_t m = 0;
  if (model.IsBusMaster(module, channel)) {
    m = channel;
    if (m > 1) return true;  // masters 2 and 3 drive no output
    Monitor& mon = m_monitors[m];
    switch (parameter) {
      case MON_LEVEL:
        mon.level = value;
        break;
      case DIM_LEVEL:
        mon.dimLevel = value;
        break;
      case FIXED_LEVEL:
        mon.fixedLevel = value;
        break;
      case DIM_ON:
        mon.dimOn = value != 0;
        break;
      case FIXED_ON:
        mon.fixedOn = value != 0;
        break;
      case MON_MUTE:
        mon.muted = value != 0;
        break;
      default:
        break;
    }
  } else {
    int32_t bus = 0, leg = 0;
    const bool split = model.SplitBusLegChannel(module, channel, bus, leg);
    if (parameter == OP_TRIM || parameter == MON_PHASE) {
      if (split && bus <= 1 && leg >= 0 && leg < 8) {
        if (parameter == OP_TRIM) m_monitors[bus].trim[leg] = value;
        if (parameter == MON_PHASE) m_monitors[bus].phase[leg] = value != 0;
      }
    } else if (parameter != MON_MUTE) {
      return false;
    }
    m = channel % 4;
    if (m > 1) return true;
  }
  const Monitor& mon = m_monitors[m];
  int32_t level = mon.fixedOn ? mon.fixedLevel : mon.level;
  if (mon.muted) level -= 900;
  if (mon.dimOn) level += mon.dimLevel;
  for (int32_t k = 0; k < 8; ++k) {
    int32_t g = level + mon.trim[k];
    if (model.GetIntParameter(MT_MONITORING, model.GetBusLegChannel(MT_MONITORING, m, k), MON_MUTE) != 0) g -= 1000;
    g = std::clamp(g, -1000, 50);
    Matrix().Owner().SetMonitorGain(m, k, g, mon.phase[k]);
  }
  return true;
}

// ---------------------------------------------------------------------------------

std::vector<std::unique_ptr<MatrixParHandler>> MakeMatrixHandlers(AudioProcessorMatrix* m) {
  std::vector<std::unique_ptr<MatrixParHandler>> h;
  auto add = [&](MatrixParHandler* handler) { h.emplace_back(handler); };
  auto number = [](char16_t* t, int32_t, int32_t v) { return Number(t, v); };
  const unsigned panned = R::kPan | R::kMain | R::kSub | R::kSolo | R::kAux;
  // MuteHandler, FaderLevelHandler
  add(new StripHandler(
      m, {MUTE}, kStripLevels, [](char16_t* t, int32_t, int32_t v) { return OnOff(t, v, u"MUTE", u"UN-MUTE"); },
      [](Input& in, int32_t, int32_t v, int32_t) { in.mute = v != 0 ? kSilence : 0; }, true));
  add(new StripHandler(
      m, {FADER_LEVEL}, kStripLevels, [](char16_t* t, int32_t, int32_t v) { return Decibels(t, v); },
      [](Input& in, int32_t, int32_t v, int32_t) { in.fader = v; }, true));
  add(new PhaseHandler(m));
  // LrPanHandler, FbPanHandler: property 3 is the second position.
  add(new StripHandler(
      m, {LR_PAN}, panned, [](char16_t* t, int32_t, int32_t v) { return Pan(t, v, u"%d %%L", u"%d %%R"); },
      [](Input& in, int32_t, int32_t v, int32_t property) { in.lr[property == 3 ? 1 : 0] = v; }, false, true));
  add(new StripHandler(
      m, {FB_PAN}, R::kPan | R::kMain | R::kSub | R::kAux,
      [](char16_t* t, int32_t, int32_t v) { return Pan(t, v, u"%d %%B", u"%d %%F"); },
      [](Input& in, int32_t, int32_t v, int32_t property) { in.fb[property == 3 ? 1 : 0] = v; }, false, true));
  // PanDefeatHandler, RotateHandler, SpreadHandler
  add(new StripHandler(
      m, {PAN_DEFEAT}, R::kMain | R::kAux | R::kSub | R::kSolo,
      [](char16_t* t, int32_t, int32_t v) { return OnOff(t, v, u"PAN OUT", u"PAN IN"); },
      [](Input& in, int32_t, int32_t v, int32_t) { in.panEnabled = v == 0; }));
  add(new StripHandler(m, {ROTATE}, panned, number, [](Input& in, int32_t, int32_t v, int32_t) { in.rotation = v; }));
  add(new StripHandler(m, {SPREAD}, panned, number, [](Input& in, int32_t, int32_t v, int32_t) { in.spread = v; }));
  // LinkHandler: CH_LINK is only named here.
  class LinkHandler : public StripHandler {
   public:
    explicit LinkHandler(AudioProcessorMatrix* mm)
        : StripHandler(
              mm, {CH_LINK, STEM_FORMAT}, R::kPan | R::kMain | R::kSub,
              [](char16_t* t, int32_t, int32_t v) { return Number(t, v); },
              [](Input& in, int32_t, int32_t v, int32_t) { in.stemFormat = v; }) {}
    bool ActuateChange(int32_t module, int32_t channel, int32_t parameter, int32_t value, int32_t property) override {
      if (parameter == CH_LINK) return true;
      return StripHandler::ActuateChange(module, channel, parameter, value, property);
    }
  };
  add(new LinkHandler(m));
  // DivergenceHandler, DivergenceModeHandler
  add(new StripHandler(m, {DIVERGENCE}, panned, number,
                       [](Input& in, int32_t, int32_t v, int32_t) { in.divergence = v; }));
  add(new StripHandler(
      m, {DIVERGENCE_MODE}, panned, [](char16_t* t, int32_t, int32_t v) { return OnOff(t, v, u"2D", u"1D"); },
      [](Input& in, int32_t, int32_t v, int32_t) { in.yDivergence = 1 - (v & 1); }));
  // Solo
  add(new SoloHandler(m));
  add(new StripHandler(
      m, {SOLO_SAFE}, R::kLevels | R::kMain | R::kAux | R::kSub | R::kMultitrack | R::kDirect,
      [](char16_t* t, int32_t, int32_t v) { return OnOff(t, v, u"SOLO-SAFE", u"NOT SOLO-SAFE"); },
      [](Input& in, int32_t, int32_t v, int32_t) { in.soloSafe = v != 0; }));
  add(new SoloOnHandler(m));
  add(new SoloModeHandler(m));
  add(new SoloContrastHandler(m));
  add(new MonitoringHandler(m));
  add(new BusFormatHandler(m));
  // AuxLevelHandler, AuxMuteHandler, AuxPanHandler, AuxPreHandler
  add(new AuxHandler(
      m, AUX_LEVEL_0, [](char16_t* t, int32_t, int32_t v) { return Decibels(t, v); },
      [](Input& in, int32_t n, int32_t v) { in.auxLevel[n] = v; }));
  add(new AuxHandler(
      m, AUX_MUTE_0, [](char16_t* t, int32_t, int32_t v) { return OnOff(t, v, u"MUTE", u"UN-MUTE"); },
      [](Input& in, int32_t n, int32_t v) { in.auxMute[n] = v != 0 ? kSilence : 0; }));
  add(new AuxHandler(
      m, AUX_PAN_LR_0, [](char16_t* t, int32_t, int32_t v) { return Pan(t, v, u"%d %%L", u"%d %%R"); },
      [](Input& in, int32_t n, int32_t v) { in.auxPan[n] = v; }));
  add(new AuxHandler(
      m, AUX_PRE_0, [](char16_t* t, int32_t, int32_t v) { return OnOff(t, v, u"PRE", u"POST"); },
      [](Input& in, int32_t n, int32_t v) { in.auxMode[n] = v; }));
  add(new BusAssignHandler(m));
  add(new BusOffsetHandler(m));
  // BoomLevelHandler, BoomInHandler, BoomPreHandler
  const unsigned boom = R::kSub | R::kMain | R::kAux;
  add(new StripHandler(
      m, {BOOM_LEVEL}, boom, [](char16_t* t, int32_t, int32_t v) { return Decibels(t, v); },
      [](Input& in, int32_t, int32_t v, int32_t) { in.boomLevel = v; }));
  add(new StripHandler(
      m, {BOOM_IN}, boom, [](char16_t* t, int32_t, int32_t v) { return OnOff(t, v, u"IN", u"OUT"); },
      [](Input& in, int32_t, int32_t v, int32_t) { in.boomIn = v != 0 ? 0 : kSilence; }));
  add(new StripHandler(
      m, {BOOM_PRE}, boom, [](char16_t* t, int32_t, int32_t v) { return OnOff(t, v, u"PRE", u"POST"); },
      [](Input& in, int32_t, int32_t v, int32_t) { in.boomPreFader = v != 0; }));
  add(new DirectLevelHandler(m));
  add(new RecordLevelHandler(m));
  return h;
}

// ---------------------------------------------------------------------------------
// Jog dim

void TransportModeSubscriber::Start() {
  Ptr<StudioModelSubscriber> self(this);
  for (int32_t p : {TRANSPORT_MODE, JOG_DIM_LINK, JOG_STYLE}) m_model->SubscribeIntParameter(MT_TCS, 0, p, self);
}

void TransportModeSubscriber::Stop() {
  Ptr<StudioModelSubscriber> self(this);
  for (int32_t p : {TRANSPORT_MODE, JOG_DIM_LINK, JOG_STYLE}) m_model->UnsubscribeIntParameter(MT_TCS, 0, p, self);
}

void TransportModeSubscriber::IntSubscriber(int32_t, int32_t, int32_t parameter, int32_t value, int32_t property) {
  if (property != 0) return;
  if (parameter == TRANSPORT_MODE) m_mode = value;
  if (parameter == JOG_DIM_LINK) m_link = value;
  if (parameter == JOG_STYLE) m_style = value;
  const bool want = m_mode == 2 && m_style >= 0 && m_style < 32 && ((uint32_t(m_link) >> m_style) & 1u) != 0;
  if (want == m_dimmed) return;
  if (want && m_model->GetIntParameter(MT_MONITORING, 0, DIM_ON) != 0) return;
  m_model->SetIntParameter(MT_MONITORING, 0, DIM_ON, want ? 1 : 0);
  m_dimmed = want;
}
