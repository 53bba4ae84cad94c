/*
 * Computes the gains from inputs to bus legs, in tenths of a decibel, and lays out the buses those
 * legs belong to. A bus is a chain of stems drawn from one pool: m_heads names the first stem,
 * each stem names the next, and chain order is leg order. DefineBus builds a chain with its router
 * endpoints, processor indices and bridges, and ReleaseBus takes it down. The per-input updates
 * walk the chain and read the levels and pan position kept in the Input, so UpdateInputLevels and
 * UpdatePanPosition have to run before them. A configuration change clears solos and stems in its
 * prepare step, refreshes the stored bus formats in the next two, and finally puts the solos back.
 */
#include "mixer/AudioProcessorMatrix.h"

#include <algorithm>
#include <cmath>

#include "base/ApplicationProfile.h"
#include "base/Log.h"
#include "mixer/AudioProcessor.h"
#include "mixer/AudioProcessorDynamics.h"
#include "mixer/AudioRouter.h"
#include "mixer/ChannelPath.h"
#include "mixer/MatrixHandlers.h"
#include "mixer/StudioIds.h"
#include "mixer/StudioModel.h"
#include "runtime/ConfigSection.h"

using namespace studio;

namespace {

// Position of one leg, x from -1 (left) to 1 (right) and y from -1 (back) to 1 (front), with the
// distance on each axis over which its gain falls to nothing. A range of 0 takes the axis out of
// the pan, since SpeakerGain then counts the distance as 0. A non-zero lfe marks a leg that is fed
// by the boom levels instead of the pan.
struct Speaker {
  double x, y, xRange, yRange;
  int32_t lfe;
};

/// The speaker template of each format, one entry per leg.
const std::vector<Speaker>& Template(int32_t format) {
  // Each list has as many entries as its format number, which DefineBus relies on when it indexes
  // legs 0 to format - 1.
  static const std::vector<Speaker> kTemplates[9] = {
      {},
      {{0, 0, 0, 0, 0}},
      {{-1, 1, 2, 0, 0}, {1, 1, 2, 0, 0}},
      {{-1, 1, 1, 0, 0}, {0, 1, 1, 0, 0}, {1, 1, 1, 0, 0}},
      {{-1, 1, 1, 2, 0}, {0, 1, 1, 2, 0}, {1, 1, 1, 2, 0}, {0, -1, 0, 2, 0}},
      {{-1, 1, 1, 2, 0}, {0, 1, 1, 2, 0}, {1, 1, 1, 2, 0}, {-1, -1, 2, 2, 0}, {1, -1, 2, 2, 0}},
      {{-1, 1, 1, 2, 0}, {0, 1, 1, 2, 0}, {1, 1, 1, 2, 0}, {-1, -1, 2, 2, 0}, {1, -1, 2, 2, 0}, {0, 0, 0, 0, 1}},
      {{-1, 1, 1, 2, 0},
       {0, 1, 1, 2, 0},
       {1, 1, 1, 2, 0},
       {-1, -1, 1, 2, 0},
       {0, -1, 1, 2, 0},
       {1, -1, 1, 2, 0},
       {0, 0, 0, 0, 1}},
      {{-1, 1, 0.5, 2, 0},
       {-0.5, 1, 0.5, 2, 0},
       {0, 1, 0.5, 2, 0},
       {0.5, 1, 0.5, 2, 0},
       {1, 1, 0.5, 2, 0},
       {-1, -1, 2, 2, 0},
       {1, -1, 2, 2, 0},
       {0, 0, 0, 0, 1}},
  };
  // An unknown format gets the empty list of format 0, so the result must not be indexed without a
  // valid format.
  return kTemplates[format >= 0 && format <= 8 ? format : 0];
}

/// The speaker mask of a format's leg, tested against an input's assign mask.
int32_t LegMask(int32_t format, int32_t leg) {
  // The columns follow the leg order of the templates. Leg 3 of format 5 has mask 0x40, so the
  // main and sub updates silence it for an input whose assign mask lacks that bit. A mask of 0, as
  // for leg 4 of format 7 or for arguments out of range, matches no assignment.
  static const int32_t kMasks[9][8] = {
      {},
      {0x8},
      {0x2, 0x20},
      {0x2, 0x8, 0x20},
      {0x2, 0x8, 0x20, 0x80},
      {0x2, 0x8, 0x20, 0x40, 0x100},
      {0x2, 0x8, 0x20, 0x40, 0x100, 0x200},
      {0x2, 0x8, 0x20, 0x40, 0, 0x100, 0x200},
      {0x2, 0x4, 0x8, 0x10, 0x20, 0x40, 0x100, 0x200},
  };
  if (format < 0 || format > 8 || leg < 0 || leg > 7) return 0;
  return kMasks[format][leg];
}

// Number of buses of a module. Modules that are not buses give 0, so loops from MT_MT_BUS to
// MT_SOLO_BUS pass over them and range checks refuse them.
int32_t BusCount(int32_t module) {
  switch (module) {
    case MT_MT_BUS:
      return AudioProcessorMatrix::kMultitracks;
    case MT_B_BUS:
      return AudioProcessorMatrix::kSubs;
    case MT_AUX_BUS:
      return AudioProcessorMatrix::kAuxes;
    case MT_M_BUS:
    case MT_SOLO_BUS:
      return 1;
    default:
      return 0;
  }
}

// Linear gain to tenths of a decibel, cut toward zero: 0.5 gives -60.2 and so -60. The gain must
// be above 0, because the logarithm of 0 is minus infinity and has no integer value.
int32_t Tenths(double gain) { return int32_t(200.0 * std::log10(gain)); }

// Reads an integer setting and forces it into its range: a PanBend of 5 becomes 10, which the
// constructor turns into 0.10.
int32_t ReadClamped(const char16_t* entry, int32_t fallback, int32_t low, int32_t high) {
  const int32_t v = ConfigProfile().GetProfileInt(u"Audio Engine", entry, fallback);
  return std::clamp(v, low, high);
}

}  // namespace

// Levels are summed as decibels, where 0 means unity, so unassigned sends must start at silence or
// they would pass signal at full level.
AudioProcessorMatrix::Input::Input() {
  std::fill(std::begin(auxLevel), std::end(auxLevel), kSilence);
  std::fill(std::begin(auxMute), std::end(auxMute), kSilence);
  std::fill(std::begin(multitrackAssign), std::end(multitrackAssign), kSilence);
}

// Starts with no stems in any bus; -1 marks an empty chain and a track without a record channel.
// Each handler is registered with the model once per parameter it lists, as a raw pointer, so
// m_handlers has to outlive the registrations.
AudioProcessorMatrix::AudioProcessorMatrix(AudioProcessor* owner)
    : m_owner(owner), m_model(&owner->Model()), m_inputs(kInputs) {
  m_recordChannels.fill(-1);
  for (auto& row : m_heads) row.fill(-1);
  for (auto& row : m_formats) row.fill(0);
  m_bend = ReadClamped(u"PanBend", 33, 10, 90) / 100.0;
  m_panGain = ReadClamped(u"PanGain", 100, 50, 200) / 100.0;
  BuildFoldTable();
  m_handlers = MakeMatrixHandlers(this);
  for (const auto& handler : m_handlers) {
    for (int32_t p : handler->Parameters()) m_model->RegisterIntParameterHandler(p, handler.get());
  }
  m_transport = new TransportModeSubscriber(m_model);
  m_transport->Start();
}

// Needs a working owner, model and router, since releasing a bus still silences bridges and
// unregisters endpoints. The handlers are unregistered here because the model holds plain pointers
// to them.
AudioProcessorMatrix::~AudioProcessorMatrix() {
  // The buses' endpoints go before the processor they stand for.
  for (int32_t module = MT_MT_BUS; module <= MT_SOLO_BUS; ++module) {
    for (int32_t bus = 0; bus < BusCount(module); ++bus) ReleaseBus(module, bus, false);
  }
  m_transport->Stop();
  for (const auto& handler : m_handlers) {
    for (int32_t p : handler->Parameters()) m_model->UnregisterIntParameterHandler(p, handler.get());
  }
}

const char16_t* AudioProcessorMatrix::GetComponentName() const { return u"AudioProcessorMatrix"; }

// Finds the first handler that lists the parameter, or returns null, which callers have to test.
// The handler stays owned by m_handlers.
MatrixParHandler* AudioProcessorMatrix::GetHandler(int32_t parameter) const {
  for (const auto& handler : m_handlers) {
    const std::vector<int32_t> ids = handler->Parameters();
    if (std::find(ids.begin(), ids.end(), parameter) != ids.end()) return handler.get();
  }
  return nullptr;
}

int32_t AudioProcessorMatrix::HardwareVersion() const { return m_owner->GetHardwareVersion(); }

// Offset from a stem number to the channel index its bus leg asks for. With 48 play tracks and 24
// lives it is 73, so stem 2 asks for index 75. The value moves with the configuration, so it is
// read afresh for each use.
int32_t AudioProcessorMatrix::ChannelBase() const {
  return m_model->GetIntParameter(MT_SYSTEM, 0, RSC_PLAY_TRACKS) + m_model->GetIntParameter(MT_SYSTEM, 0, RSC_LIVES) +
         1;
}

// Does no range check; module and bus must already have been tested against BusCount.
int32_t& AudioProcessorMatrix::Head(int32_t module, int32_t bus) {
  return m_heads[std::size_t(module - MT_MT_BUS)][std::size_t(bus)];
}

int32_t AudioProcessorMatrix::GetBusFormat(int32_t module, int32_t bus) const {
  if (module < MT_MT_BUS || module > MT_SOLO_BUS || bus < 0 || bus >= BusCount(module)) return 0;
  return m_formats[std::size_t(module - MT_MT_BUS)][std::size_t(bus)];
}

std::vector<int32_t> AudioProcessorMatrix::GetBusStems(int32_t module, int32_t bus) const {
  const StemRun run = BusStemRun(module, bus);
  return std::vector<int32_t>(run.begin(), run.end());
}

// Copies the chain into a fixed list, so a caller may reset stems while it loops over the result,
// as ReleaseBus does. The count limit stops the walk at kStems entries, and a bad module or bus
// gives an empty run.
AudioProcessorMatrix::StemRun AudioProcessorMatrix::BusStemRun(int32_t module, int32_t bus) const {
  StemRun run;
  if (module < MT_MT_BUS || module > MT_SOLO_BUS || bus < 0 || bus >= BusCount(module)) return run;
  for (int32_t s = m_heads[std::size_t(module - MT_MT_BUS)][std::size_t(bus)]; s >= 0 && run.count < kStems;
       s = m_stems[std::size_t(s)].next) {
    run.ids[run.count++] = s;
  }
  return run;
}

// ---------------------------------------------------------------------------------
// The pan law and the speaker gains

double AudioProcessorMatrix::PanLaw(double distance) const {
  // Maps a distance of 0 to full pan gain and 1 or more to 0. m_bend mixes a straight line into
  // the cosine curve: with the default 0.33, distance 0.5 gives t = 0.361 and a gain of 0.711,
  // about 3 dB down.
  const double d = std::min(std::fabs(distance), 1.0);
  const double t = (1.0 - std::cos(d * M_PI / 2.0)) * (1.0 - m_bend) + m_bend * d;
  return (1.0 + std::cos(t * M_PI)) / 2.0 * m_panGain;
}

// Gain of one leg for the input's pan position, added to base. In stereo, a centred source is 1
// away from the left speaker, whose range is 2, so the distance is 0.5 and the leg gets base - 29
// at default settings. Without withY the front-back position has no effect.
int32_t AudioProcessorMatrix::SpeakerGain(const Stem& stem, const Input& in, int32_t base, Kind kind,
                                          bool withY) const {
  auto distance = [](double delta, double w, double range) {
    // Divergence splits the source into two images, w to either side of the pan position, and the
    // image nearer to the speaker sets the distance.
    double d = std::min(std::fabs(delta + w), std::fabs(delta - w));
    if (range == 0) return 0.0;
    return std::min(d, range) / range;
  };
  // On the main bus divergence is a width in pan units, on other buses a share of the speaker's
  // range. A divergence of 500 is 0.5 on main, but 1.0 for a sub leg with xRange 2.
  const double wx = kind == Kind::kMain ? in.divergence / 1000.0 : in.divergence * stem.xRange / 1000.0;
  double g = PanLaw(distance(stem.x - in.x / 1000.0, wx, stem.xRange));
  if (withY) {
    double wy = 0;
    // yDivergence only switches the front-back spread on; the width comes from the same divergence
    // value as the left-right one.
    if (in.yDivergence != 0) wy = kind == Kind::kMain ? in.divergence / 1000.0 : in.divergence * stem.yRange / 1000.0;
    g *= PanLaw(distance(stem.y - in.y / 1000.0, wy, stem.yRange));
  }
  // Tenths cannot take a gain of 0, which PanLaw returns at full distance.
  if (g <= 0) return kSilence;
  return base + Tenths(g);
}

// ---------------------------------------------------------------------------------
// Per-input recomputation

void AudioProcessorMatrix::SendCrosspoint(int32_t input, int32_t stem, int32_t gain, bool phase, bool flag) {
  // Sums of silent terms stay plain silence.
  m_owner->SetCrosspoint(input, stem, std::max(gain, kSilence), phase, flag);
}

// Refreshes the three level sums that the bus updates read, so it must run before them when fader,
// mute or solo state changes. With fader -100, no mute and a solo contrast of -200 applied,
// preFader is -200 and postFader -300.
void AudioProcessorMatrix::UpdateInputLevels(int32_t i) {
  Input& in = m_inputs[std::size_t(i)];
  // The contrast applies only in solo mode 0, and only to inputs that are neither soloed nor
  // exempt through soloSafe.
  const int32_t dim = m_soloActive && !in.solo && !in.soloSafe && m_soloMode == 0 ? m_soloContrast : 0;
  in.preFader = in.mute + dim;
  in.postFader = in.fader + in.mute + dim;
  in.faderDim = in.fader + dim;
}

// Derives the x and y that SpeakerGain uses, in thousandths; it sends nothing itself, so the bus
// updates have to follow.
void AudioProcessorMatrix::UpdatePanPosition(int32_t i) {
  Input& in = m_inputs[std::size_t(i)];
  int32_t a = in.lr[0];
  int32_t b = in.fb[0];
  // For stems of two or more legs, spread weighs the first position against the second: 1000 takes
  // lr[0], 0 takes lr[1], and 500 between -1000 and 1000 gives 0. Front-back positions are blended
  // only above stem format 3.
  if (in.stemFormat >= 2) {
    a = (in.spread * in.lr[0] + in.lr[1] * (1000 - in.spread)) / 1000;
    b = in.stemFormat > 3 ? (in.fb[0] * in.spread + in.fb[1] * (1000 - in.spread)) / 1000 : in.fb[1];
  }
  a = std::clamp(a, -1000, 1000);
  b = std::clamp(b, -1000, 1000);
  // Turns the position clockwise by the rotation: front centre (0, 1000) at 90 degrees becomes
  // (1000, 0). The clamp comes before the turn, so a corner can end outside the square, as (1000,
  // 1000) at 45 degrees gives x = 1414.
  const float theta = float(360 - in.rotation) * 2.0f * float(M_PI) / 360.0f;
  const float c = std::cos(theta), s = std::sin(theta);
  in.x = int32_t(std::floor(float(a) * c - float(b) * s + 0.5f));
  in.y = int32_t(std::floor(float(a) * s + float(b) * c + 0.5f));
}

// Sends one input's gain to each leg of the main bus. Without the whole-bus bit the base is
// silence, and with panning disabled each assigned leg, LFE included, gets the plain base.
void AudioProcessorMatrix::UpdateMainBus(int32_t i) {
  const Input& in = m_inputs[std::size_t(i)];
  const bool whole = (in.mainAssign & kWholeBus) != 0;
  int32_t base = whole ? in.postFader : kSilence;
  if (HardwareVersion() >= 200) base += m_mainMaster;
  const int32_t format = GetBusFormat(MT_M_BUS, 0);
  int32_t leg = 0;
  for (int32_t s : BusStemRun(MT_M_BUS, 0)) {
    const Stem& stem = m_stems[std::size_t(s)];
    int32_t gain;
    if (!in.panEnabled) {
      gain = base;
    } else if (stem.lfe != 0) {
      // The pre-fader choice replaces the whole base, so neither the fader nor the bus master
      // affects the LFE leg then.
      gain = (in.boomPreFader ? (whole ? in.preFader : kSilence) : base) + in.boomIn + in.boomLevel;
    } else {
      gain = SpeakerGain(stem, in, base, Kind::kMain, true);
    }
    // The mask is tested last so that it overrides the pan and boom results alike. leg has to
    // advance for silenced legs too, or later masks would be read for the wrong speaker.
    if ((LegMask(format, leg) & in.mainAssign) == 0) gain = kSilence;
    SendCrosspoint(i, s, gain, in.phaseReversed, m_crosspointFlag);
    ++leg;
  }
}

// Same scheme as UpdateMainBus, with the input's own offset and assign mask for each sub. A
// negative bus means all subs; a number past the end is ignored.
void AudioProcessorMatrix::UpdateSubBus(int32_t bus, int32_t i) {
  if (bus < 0) {
    for (int32_t n = 0; n < kSubs; ++n) UpdateSubBus(n, i);
    return;
  }
  if (bus >= kSubs) return;
  const Input& in = m_inputs[std::size_t(i)];
  const bool whole = (in.subAssign[bus] & kWholeBus) != 0;
  int32_t base = whole ? in.subOffset[bus] + in.postFader : kSilence;
  if (HardwareVersion() >= 200) base += m_subMaster[std::size_t(bus)];
  const int32_t format = GetBusFormat(MT_B_BUS, bus);
  int32_t leg = 0;
  for (int32_t s : BusStemRun(MT_B_BUS, bus)) {
    const Stem& stem = m_stems[std::size_t(s)];
    int32_t gain;
    if (!in.panEnabled) {
      gain = base;
    } else if (stem.lfe != 0) {
      gain = (in.boomPreFader ? (whole ? in.preFader : kSilence) : base) + in.boomIn + in.boomLevel;
    } else {
      gain = SpeakerGain(stem, in, base, Kind::kSub, true);
    }
    if ((LegMask(format, leg) & in.subAssign[bus]) == 0) gain = kSilence;
    SendCrosspoint(i, s, gain, in.phaseReversed, m_crosspointFlag);
    ++leg;
  }
}

// Sends one input to an aux, or to all of them when aux is negative. With send level -60 and fader
// -100, mode 0 gives -160, while mode 1 leaves the fader out and gives -60. Modes other than 0, 1,
// 3 and 5 take in neither the fader nor the input's mute and solo dimming.
void AudioProcessorMatrix::UpdateAux(int32_t aux, int32_t i) {
  if (aux < 0) {
    for (int32_t n = 0; n < kAuxes; ++n) UpdateAux(n, i);
    return;
  }
  if (aux >= kAuxes) return;
  const Input& in = m_inputs[std::size_t(i)];
  const int32_t mode = in.auxMode[aux];
  int32_t r = in.auxLevel[aux] + in.auxMute[aux];
  if (HardwareVersion() >= 200) r += m_auxMaster[std::size_t(aux)];
  switch (mode) {
    case 0:
    case 3:
      r += in.postFader;
      break;
    case 1:
    case 5:
      r += in.preFader;
      break;
    default:
      break;
  }
  const bool ownPan = mode == 3 || mode == 4 || mode == 5;
  const int32_t format = GetBusFormat(MT_AUX_BUS, aux);
  // Works on a copy because the aux pan replaces x for this send only. Modes 3 to 5, and formats
  // above 3, keep the input's own position.
  Input panned = in;
  if (!(format > 3 || ownPan)) panned.x = in.auxPan[aux];
  for (int32_t s : BusStemRun(MT_AUX_BUS, aux)) {
    const Stem& stem = m_stems[std::size_t(s)];
    const int32_t gain =
        stem.lfe != 0 ? r + in.boomIn + in.boomLevel : SpeakerGain(stem, panned, r, Kind::kAux, format >= 4);
    SendCrosspoint(i, s, gain, in.phaseReversed, false);
  }
}

// Every leg gets the same gain, without pan. The assignment is itself a level, silence when off,
// that is added to the post-fader sum.
void AudioProcessorMatrix::UpdateMultitrackBus(int32_t bus, int32_t i) {
  if (bus < 0) {
    for (int32_t n = 0; n < kMultitracks; ++n) UpdateMultitrackBus(n, i);
    return;
  }
  if (bus >= kMultitracks) return;
  const Input& in = m_inputs[std::size_t(i)];
  for (int32_t s : BusStemRun(MT_MT_BUS, bus)) {
    SendCrosspoint(i, s, in.multitrackAssign[bus] + in.postFader, in.phaseReversed, false);
  }
}

void AudioProcessorMatrix::UpdateSoloBus(int32_t i) {
  const Input& in = m_inputs[std::size_t(i)];
  // A soloed input is heard at unity in the solo bus, or at its post-fader level in solo mode 1.
  int32_t b = m_soloMode == 1 ? in.postFader : 0;
  if (!in.solo) b = kSilence;
  const bool whole = (in.mainAssign & kWholeBus) != 0;
  for (int32_t s : BusStemRun(MT_SOLO_BUS, 0)) {
    const Stem& stem = m_stems[std::size_t(s)];
    int32_t gain = b;
    if (in.panEnabled) {
      if (stem.lfe != 0) {
        gain = (in.boomPreFader ? (whole ? in.preFader : kSilence) : b) + in.boomIn + in.boomLevel;
      } else {
        // Only the left-right position counts in the solo bus.
        gain = SpeakerGain(stem, in, b, Kind::kSub, false);
      }
    }
    SendCrosspoint(i, s, gain, in.phaseReversed, false);
  }
}

// Only tracks and lives have a direct out; other modules are passed over. A pre-fader direct out
// starts from 0, so mute and solo dimming do not reach it, while the post-fader one depends on an
// up-to-date postFader.
void AudioProcessorMatrix::UpdateDirectOut(int32_t module, int32_t channel) {
  if (module != MT_TRACK && module != MT_LIVE) return;
  const int32_t i = m_owner->GetMatrixChannel(module, channel);
  if (i < 0 || i >= kInputs) return;
  const Input& in = m_inputs[std::size_t(i)];
  const int32_t gain = in.directOn ? (in.directPreFader ? 0 : in.postFader) + in.directLevel : kSilence;
  const int32_t index = m_owner->GetResourceIndex(module == MT_TRACK ? 0 : 2, channel);
  if (index != -1) m_owner->SetRecordLevel(index, gain, 0);
}

// Does nothing for a track without a record channel (-1) or when the processor has no resource
// index for that channel.
void AudioProcessorMatrix::UpdateRecordLevel(int32_t track) {
  if (track < 0 || track >= kInputs) return;
  const int32_t r = m_recordChannels[std::size_t(track)];
  if (r == -1) return;
  const int32_t index = m_owner->GetResourceIndex(3, r);
  if (index != -1) m_owner->SetRecordLevel(index, m_model->GetIntParameter(MT_TRACK, track, RECORD_LEVEL), 0);
}

// Stores the channel before updating, as UpdateRecordLevel looks it up again. Passing -1 detaches
// the track and writes no level.
void AudioProcessorMatrix::SetRecordChannel(int32_t track, int32_t recordChannel) {
  if (track < 0 || track >= kInputs) return;
  m_recordChannels[std::size_t(track)] = recordChannel;
  if (recordChannel != -1) UpdateRecordLevel(track);
}

// Recomputes all inputs. Levels come first because each later update reads them; solo bus and
// direct outs are left alone unless asked for.
void AudioProcessorMatrix::UpdateAllInputs(bool soloAndDirect) {
  for (int32_t i = 0; i < kInputs; ++i) {
    UpdateInputLevels(i);
    UpdateMainBus(i);
    UpdateAux(-1, i);
    UpdateSubBus(-1, i);
    UpdateMultitrackBus(-1, i);
    if (!soloAndDirect) continue;
    UpdateSoloBus(i);
    int32_t module = 0, channel = 0;
    if (m_owner->GetModuleChannel(i, module, channel)) UpdateDirectOut(module, channel);
  }
}

bool AudioProcessorMatrix::AnySolo() const {
  return std::any_of(m_inputs.begin(), m_inputs.end(), [](const Input& in) { return in.solo; });
}

// Acts only when the first solo goes on or the last goes off, since that alone changes the dimming
// of the other inputs. A further solo in between returns early here, with nothing recomputed.
void AudioProcessorMatrix::UpdateSoloState() {
  const bool active = AnySolo();
  if (active == m_soloActive) return;
  // Has to be set before the recomputation, because UpdateInputLevels reads it.
  m_soloActive = active;
  UpdateAllInputs(true);
  if (MatrixParHandler* on = GetHandler(SOLO_IS_ON))
    on->UpdateParameterValue(MT_SOLO_BUS, 0, SOLO_IS_ON, active ? 1 : 0);
}

// ---------------------------------------------------------------------------------
// Buses

bool AudioProcessorMatrix::NextBusLeg(int32_t& leg, int32_t module, int32_t bus) {
  // Steps through the legs of a bus: start with leg at -1 and call until false. For format 2 this
  // yields 0, then 1, then false with leg unchanged. The format is the model's, not the defined
  // layout in m_formats.
  if (!m_model->IsBusMaster(module, bus)) return false;
  const int32_t format = m_model->GetIntParameter(module, bus, BUS_FORMAT);
  if (leg < 0) {
    if (format < 1) return false;
    leg = 0;
    return true;
  }
  if (leg + 1 >= format) return false;
  ++leg;
  return true;
}

// Applies a bus's fader and mute. Hardware 200 to 220 takes the level as part of each input's
// crosspoint gain, so all inputs are recomputed; other versions get it written once per leg.
void AudioProcessorMatrix::UpdateBusMaster(int32_t module, int32_t bus) {
  if (module < MT_MT_BUS || module > MT_SOLO_BUS || bus < 0 || bus >= BusCount(module)) return;
  int32_t level = m_model->GetIntParameter(module, bus, FADER_LEVEL);
  if (m_model->GetIntParameter(module, bus, MUTE) != 0) level = kSilence;
  const int32_t version = HardwareVersion();
  if (version >= 200 && version <= 220) {
    switch (module) {
      case MT_M_BUS:
        m_mainMaster = level;
        for (int32_t i = 0; i < kInputs; ++i) UpdateMainBus(i);
        break;
      case MT_B_BUS:
        m_subMaster[std::size_t(bus)] = level;
        for (int32_t i = 0; i < kInputs; ++i) UpdateSubBus(bus, i);
        break;
      case MT_AUX_BUS:
        m_auxMaster[std::size_t(bus)] = level;
        for (int32_t i = 0; i < kInputs; ++i) UpdateAux(bus, i);
        break;
      default:
        break;
    }
    return;
  }
  // Each leg's level goes to the makeup words of the leg's own dynamics index, in the
  // dynamics processor's word layout; a leg the processor gave no index keeps the index
  // the bus definition asked for.
  const int32_t base = ChannelBase();
  int32_t leg = 0;
  for (int32_t s : BusStemRun(module, bus)) {
    int32_t c = m_owner->GetChannelIndex(module, bus, leg++);
    if (c < 0) c = s + base;
    m_owner->WriteDspWord(AudioProcessorDynamics::LaneWord(c, AudioProcessorDynamics::kMakeupWord), double(level), 1);
    m_owner->WriteDspWord(AudioProcessorDynamics::LaneWord(c, AudioProcessorDynamics::kUnityWord), 1.0, 0);
  }
}

// Sets the bridge gains from each leg of a sub to each leg of the main bus, using the fold table
// while assigned and silence otherwise. A sub leg without a bridge is skipped.
void AudioProcessorMatrix::UpdateSubBusToMain(int32_t sub, bool assigned) {
  if (sub < 0 || sub >= kSubs) return;
  const int32_t subFormat = GetBusFormat(MT_B_BUS, sub);
  const int32_t mainFormat = GetBusFormat(MT_M_BUS, 0);
  const StemRun subStems = BusStemRun(MT_B_BUS, sub);
  const std::size_t mainLegs = BusStemRun(MT_M_BUS, 0).size();
  for (std::size_t i = 0; i < mainLegs; ++i) {
    for (std::size_t h = 0; h < subStems.size(); ++h) {
      const int32_t bridge = m_stems[std::size_t(subStems.ids[h])].bridge;
      if (bridge < 0) continue;
      const int32_t gain = assigned ? GetFold(subFormat, int32_t(h), mainFormat, int32_t(i)) : kBridgeSilence;
      m_owner->SetBridgeGain(bridge, int32_t(i), gain);
    }
  }
}

// Hands out the lowest free bridge below the configured count, or -1 when all are taken.
int32_t AudioProcessorMatrix::AllocateBridge() {
  for (int32_t c = 0; c < m_bridgeCount && c < kStems; ++c) {
    if (!m_bridgeUsed[std::size_t(c)]) {
      m_bridgeUsed[std::size_t(c)] = true;
      return c;
    }
  }
  return -1;
}

// Accepts -1 for a leg that never got a bridge. All eight outputs are silenced so that the next
// user does not inherit the old gains.
void AudioProcessorMatrix::FreeBridge(int32_t channel) {
  if (channel < 0 || channel >= kStems) return;
  m_bridgeUsed[std::size_t(channel)] = false;
  for (int32_t i = 0; i < 8; ++i) m_owner->SetBridgeGain(channel, i, kBridgeSilence);
}

// Removes a bus's endpoints, bridges and stems. With freeElements it also gives back the EQ and
// channel indices, as DefineBus needs before it allocates new ones. Module and bus must be valid.
void AudioProcessorMatrix::ReleaseBus(int32_t module, int32_t bus, bool freeElements) {
  AudioRouter& router = AudioRouter::GetInstance();
  int32_t leg = 0;
  for (int32_t s : BusStemRun(module, bus)) {
    if (m_trace) LogMessage("Freeing Stem: %d", s);
    const int32_t channel = m_model->GetBusLegChannel(module, bus, leg);
    for (int32_t p : {int32_t(BUS_OUTPUT), int32_t(SEND), int32_t(DIR_OUT)}) {
      if (m_model->IsParameterValid(kInt, p, module, channel))
        router.UnregisterSource(m_model->GetIntParameter(module, channel, p));
    }
    router.UnregisterDestination(m_model->EncodeParameterCode(leg, module, bus, RETURN));
    if (freeElements) {
      const int32_t eq = m_owner->GetEqIndex(module, bus, leg);
      if (eq >= 0) m_owner->FreeEqIndex(eq);
      const int32_t dyn = m_owner->GetChannelIndex(module, bus, leg);
      if (dyn >= 0) m_owner->FreeChannelIndex(dyn);
    }
    Stem& stem = m_stems[std::size_t(s)];
    // The bridge has to be freed before the reset below wipes its number from the stem.
    FreeBridge(stem.bridge);
    stem = Stem();
    ++leg;
  }
  Head(module, bus) = -1;
  m_formats[std::size_t(module - MT_MT_BUS)][std::size_t(bus)] = 0;
}

// Replaces a bus's layout. Format 0 just leaves the bus without stems. False means the request was
// refused and the existing layout is untouched.
bool AudioProcessorMatrix::DefineBus(int32_t module, int32_t bus, int32_t format) {
  if (module < MT_MT_BUS || module > MT_SOLO_BUS || format < 0 || format >= 9) return false;
  if (bus < 0 || bus >= BusCount(module)) return false;
  // Before the first configuration the format is only kept; the configuration defines it.
  if (ResourceManager::GetInstance().GetState() == ResourceManager::kNeverConfigured) return true;
  // Every leg needs a stem of the pool: a format the pool cannot hold is refused
  // before the bus loses its present layout.
  const std::size_t held = BusStemRun(module, bus).size();
  const std::size_t free =
      std::size_t(std::count_if(m_stems.begin(), m_stems.end(), [](const Stem& s) { return !s.used; }));
  // The bus's own stems count as available because they are released next: with 2 held and 3 free,
  // format 6 is refused and format 5 fits.
  if (std::size_t(format) > free + held) {
    LogMessage("AudioProcessorMatrix::DefineBus %d-%d: no stems left for %d legs", module, bus, format);
    return false;
  }
  ReleaseBus(module, bus, true);

  AudioRouter& router = AudioRouter::GetInstance();
  AudioProcessor& p = *m_owner;
  const int32_t base = ChannelBase();
  const int32_t version = HardwareVersion();
  int32_t previous = -1;
  for (int32_t k = 0; k < format; ++k) {
    // The search for a free stem needs no bound, as the check above ensured enough of them.
    int32_t s = 0;
    while (m_stems[std::size_t(s)].used) ++s;
    Stem& stem = m_stems[std::size_t(s)];
    const Speaker& speaker = Template(format)[std::size_t(k)];
    stem = Stem();
    stem.used = true;
    stem.x = speaker.x;
    stem.y = speaker.y;
    stem.xRange = speaker.xRange;
    stem.yRange = speaker.yRange;
    stem.lfe = speaker.lfe;
    // Links the stem at the end of the chain, which keeps chain order equal to leg order.
    if (previous < 0) {
      Head(module, bus) = s;
    } else {
      m_stems[std::size_t(previous)].next = s;
    }
    previous = s;

    const int32_t legChannel = m_model->GetBusLegChannel(module, bus, k);
    const int32_t sendCode = m_model->EncodeParameterCode(-1, module, legChannel, SEND);
    int32_t sendChannel;
    if (module == MT_M_BUS) {
      p.ConnectPhysical(5, k + 50, p.GetPhysicalChannel(6, s));
      sendChannel = p.GetPhysicalChannel(5, k + 31);
      if (m_trace) LogMessage("Using B2B mixer channel: %d", k);
    } else {
      sendChannel = p.GetPhysicalChannel(6, s);
    }
    router.RegisterSource(Ptr<AudioSource>(new AudioProcessorSource(sendCode, sendChannel)));

    int32_t eq = -1;
    // The solo bus gets no EQ. When no EQ index is given, the return feeds the channel input
    // directly; otherwise it feeds the EQ, whose output is then connected to that channel.
    if (module != MT_SOLO_BUS) eq = p.AllocateEqIndex(s + base, module, bus, k);
    p.AllocateChannelIndex(s + base, module, bus, k);
    const int32_t returnCode = m_model->EncodeParameterCode(-1, module, legChannel, RETURN);
    if (eq == -1) {
      router.RegisterDestination(Ptr<AudioDestination>(new ChannelPath(returnCode, m_owner, 3, s + base)), true);
    } else {
      p.ConnectPhysical(3, s + base, p.GetPhysicalChannel(4, eq));
      router.RegisterDestination(Ptr<AudioDestination>(new ChannelPath(returnCode, m_owner, 4, eq + 1)), true);
    }

    // On versions 200 to 220 the output is taken straight from the mixer, where the crosspoints
    // already hold the bus level. Elsewhere it comes after the channel stage, where
    // UpdateBusMaster writes that level.
    const int32_t outChannel =
        version >= 200 && version <= 220 ? p.GetPhysicalChannel(6, s) : p.GetPhysicalChannel(3, s + base);
    for (int32_t par : {int32_t(BUS_OUTPUT), int32_t(DIR_OUT)}) {
      if (!m_model->IsParameterValid(kInt, par, module, legChannel)) continue;
      router.RegisterSource(Ptr<AudioSource>(
          new AudioProcessorSource(m_model->EncodeParameterCode(-1, module, legChannel, par), outChannel)));
    }
    // Only subs use bridges, to reach the main bus. When none is left the sub still works, but
    // UpdateSubBusToMain skips the leg.
    if (module == MT_B_BUS) {
      stem.bridge = AllocateBridge();
      if (stem.bridge != -1) p.ConnectPhysical(module, stem.bridge + 58, p.GetPhysicalChannel(3, s + base));
    }
    if (m_trace) {
      LogMessage("Defining new bus: %d-%d (%d) = %d (B2B: %d)", module, bus, k, s, stem.bridge);
    }
  }
  // Must be stored before the updates below, since the leg masks and fold gains are looked up by
  // this format.
  m_formats[std::size_t(module - MT_MT_BUS)][std::size_t(bus)] = format;

  if (module == MT_M_BUS && version >= 111 && format > 0) {
    const int32_t left = m_model->EncodeParameterCode(-1, module, m_model->GetBusLegChannel(module, 0, 0), BUS_OUTPUT);
    // The right leg is 0 in mono, 1 in stereo and 2 from format 3 on, where the centre sits
    // between left and right.
    const int32_t rightLeg = format < 2 ? 0 : format < 3 ? 1 : 2;
    const int32_t right =
        m_model->EncodeParameterCode(-1, module, m_model->GetBusLegChannel(module, 0, rightLeg), BUS_OUTPUT);
    m_model->SetIntParameter(MT_SYSTEM, 0, PHASE_METER_IN_LEFT, left);
    m_model->SetIntParameter(MT_SYSTEM, 0, VU_METER_IN_LEFT, left);
    m_model->SetIntParameter(MT_SYSTEM, 0, PHASE_METER_IN_RIGHT, right);
    m_model->SetIntParameter(MT_SYSTEM, 0, VU_METER_IN_RIGHT, right);
  }
  if (module == MT_M_BUS) m_model->SetIntParameter(MT_M_BUS, 0, INS_IN, 0);
  if (module == MT_M_BUS || module == MT_B_BUS) {
    // All subs are redone, because a new main format changes the fold gains of each one.
    for (int32_t j = 0; j < kSubs; ++j) UpdateSubBusToMain(j, m_model->GetIntParameter(MT_B_BUS, j, M_ASSIGN) != 0);
  }
  UpdateAllInputs(false);
  for (int32_t par : {INS_IN, MUTE, LIM_IN, LIM_ATT, LIM_REL, COMP_IN, COMP_RATIO, COMP_THRES, COMP_ATT, COMP_REL}) {
    if (m_model->IsParameterValid(kInt, par, module, bus)) m_model->RefreshIntParameter(module, bus, par);
  }
  return true;
}

// ---------------------------------------------------------------------------------
// Configuration changes

void AudioProcessorMatrix::RefreshBusFormats() {
  m_model->RefreshIntParameter(MT_M_BUS, 0, BUS_FORMAT);
  for (int32_t n = 0; n < kSubs; ++n) m_model->RefreshIntParameter(MT_B_BUS, n, BUS_FORMAT);
  for (int32_t n = 0; n < kAuxes; ++n) m_model->RefreshIntParameter(MT_AUX_BUS, n, BUS_FORMAT);
  for (int32_t n = 0; n < kMultitracks; ++n) m_model->RefreshIntParameter(MT_MT_BUS, n, BUS_FORMAT);
  m_model->RefreshIntParameter(MT_SOLO_BUS, 0, BUS_FORMAT);
}

// Clears everything tied to the old layout. Going from 48 to 32 play tracks, the solos of tracks
// 32 to 47 are switched off for good, while those of remaining tracks are only dropped from the
// inputs and return in the resync.
void AudioProcessorMatrix::PrepareForConfigChange(const EngineConfig& current, const EngineConfig& next) {
  m_crosspointFlag = false;
  if (MatrixParHandler* solo = GetHandler(SOLO)) {
    for (int32_t c = next.playTracks; c < current.playTracks; ++c) solo->UpdateParameterValue(MT_TRACK, c, SOLO, 0);
    for (int32_t c = next.lives; c < current.lives; ++c) solo->UpdateParameterValue(MT_LIVE, c, SOLO, 0);
  }
  m_soloActive = false;
  for (Input& in : m_inputs) in.solo = false;
  // The buses' endpoints go with their stems, so the new definitions register afresh.
  for (int32_t module = MT_MT_BUS; module <= MT_SOLO_BUS; ++module) {
    for (int32_t bus = 0; bus < BusCount(module); ++bus) ReleaseBus(module, bus, false);
  }
  // Comes after the release loop, which needs the chains to find each bus's stems.
  for (Stem& stem : m_stems) stem = Stem();
  m_bridgeUsed.fill(false);
  m_bridgeCount = std::clamp(next.spare, 0, int32_t(kStems));
}

void AudioProcessorMatrix::ExecuteConfigChange(const EngineConfig&, const EngineConfig&) { RefreshBusFormats(); }

// Refreshes the formats once more, then writes the solos held in the model again, because the
// prepare step cleared them in the inputs. The flag is raised last, so main and sub crosspoints
// sent during the change carry false.
void AudioProcessorMatrix::ResyncPostConfigChange(const EngineConfig&, const EngineConfig& next) {
  RefreshBusFormats();
  for (int32_t c = 0; c < next.playTracks; ++c) {
    if (m_model->GetIntParameter(MT_TRACK, c, SOLO) != 0) m_model->SetIntParameter(MT_TRACK, c, SOLO, 1);
  }
  for (int32_t c = 0; c < next.lives; ++c) {
    if (m_model->GetIntParameter(MT_LIVE, c, SOLO) != 0) m_model->SetIntParameter(MT_LIVE, c, SOLO, 1);
  }
  m_crosspointFlag = true;
}

// ---------------------------------------------------------------------------------
// The fold table: how a sub bus's legs reach the main bus's legs

int32_t AudioProcessorMatrix::GetFold(int32_t subFormat, int32_t subLeg, int32_t mainFormat, int32_t mainLeg) const {
  // The table covers formats and legs 0 to 7; format 8, which DefineBus accepts, falls outside it
  // and gives silence.
  if (subFormat < 0 || subFormat > 7 || subLeg < 0 || subLeg > 7 || mainFormat < 0 || mainFormat > 7 || mainLeg < 0 ||
      mainLeg > 7) {
    return kBridgeSilence;
  }
  // The index must match the one in BuildFoldTable: right leg of a stereo sub into mono is ((2 * 8
  // + 1) * 8 + 1) * 8 + 0 = 1096, which holds -30.
  return m_fold[std::size_t(((subFormat * 8 + subLeg) * 8 + mainFormat) * 8 + mainLeg)];
}

// Fills the table with silence first, so a pair of legs passes signal only where a line below sets
// it.
void AudioProcessorMatrix::BuildFoldTable() {
  m_fold.assign(8 * 8 * 8 * 8, kBridgeSilence);
  auto set = [&](int32_t sf, int32_t sl, int32_t mf, int32_t ml, int32_t gain) {
    m_fold[std::size_t(((sf * 8 + sl) * 8 + mf) * 8 + ml)] = gain;
  };
  // Leg numbers for formats with a centre, in template order. Stereo has its right at leg 1, which
  // is why the stereo block picks it by format.
  enum { L = 0, C = 1, R = 2 };
  // Mono.
  set(1, 0, 1, 0, 0);
  set(1, 0, 2, 0, -30);
  set(1, 0, 2, 1, -30);
  // From format 3 on there is a centre speaker, so mono goes there at full level instead of being
  // split at -30 between left and right.
  for (int32_t mf = 3; mf <= 6; ++mf) set(1, 0, mf, C, 0);
  // Stereo.
  set(2, 0, 1, 0, -30);
  set(2, 1, 1, 0, -30);
  for (int32_t mf = 2; mf <= 6; ++mf) {
    const int32_t right = mf == 2 ? 1 : R;
    set(2, 0, mf, L, 0);
    set(2, 1, mf, right, 0);
  }
  // Formats 3 to 6: L, C and R.
  for (int32_t sf = 3; sf <= 6; ++sf) {
    // Three legs summed into one mono leg are each lowered by 45.
    for (int32_t leg : {L, C, R}) set(sf, leg, 1, 0, -45);
    set(sf, L, 2, 0, -45);
    set(sf, C, 2, 0, -45);
    set(sf, C, 2, 1, -45);
    set(sf, R, 2, 1, -45);
    for (int32_t mf = 4; mf <= 6; ++mf) {
      for (int32_t leg : {L, C, R}) set(sf, leg, mf, leg, 0);
    }
  }
  // Format 4's surround.
  set(4, 3, 4, 3, 0);
  // A single surround is split over the pair at -30 each, and the pair is summed into a single
  // surround with the same reduction.
  for (int32_t mf : {5, 6}) {
    set(4, 3, mf, 3, -30);
    set(4, 3, mf, 4, -30);
  }
  // Formats 5 and 6: the surround pair.
  for (int32_t sf : {5, 6}) {
    set(sf, 3, 4, 3, -30);
    set(sf, 4, 4, 3, -30);
    // Between formats with a surround pair, each side passes straight through at 0.
    for (int32_t mf : {5, 6}) {
      set(sf, 3, mf, 3, 0);
      set(sf, 4, mf, 4, 0);
    }
  }
  set(6, 5, 6, 5, 0);
}
