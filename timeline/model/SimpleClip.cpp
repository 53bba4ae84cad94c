/*
 * Plays one channel of a sound as a timeline clip and supplies its fades, EQ, waveform peaks,
 * description, tape-mode check and archiving. A fill settles silent cases first, then reads
 * through ReadAtSystemRate or ReadConverted, applies EQ and gain, and last renders the clip's
 * fades again through temporary fade clips that call back into this clip. The EQ and converter
 * modules each remember the time at which their last fill ended; the EQ compares it with the next
 * request to decide whether its filter state still fits, under the module's lock. The media
 * identity is stored apart from the sound, so releasing the sound keeps what Serialize needs to
 * find it again.
 */
#include "timeline/model/SimpleClip.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <optional>
#include <vector>

#include "base/AutoLockCS.h"
#include "base/DFile.h"
#include "base/PerformanceTimer.h"
#include "base/VException.h"
#include "base/DebugFlags.h"
#include "base/DynamicNames.h"
#include "base/Log.h"
#include "base/SDebug.h"
#include "base/TempTextBuffer.h"
#include "base/VArchive.h"
#include "platform/WinFormat.h"
#include "media/audio/ClipEq.h"
#include "media/audio/Profiler.h"
#include "media/audio/SampleFormats.h"
#include "media/audio/SampleProcessing.h"
#include "media/store/VSound.h"
#include "runtime/ConfigSections.h"
#include "runtime/RegistryConfig.h"
#include "runtime/TimeDomain.h"
#include "runtime/Timecode.h"
#include "runtime/VUI.h"
#include "timeline/model/ClipEqModule.h"
#include "timeline/model/CrossFadeAudioClip.h"
#include "timeline/model/ClipLiveSrcModule.h"
#include "timeline/model/ClipMedia.h"

namespace {
// Ties the class name to a maker of empty clips; the name must stay equal to what GetClassName
// returns.
const DynamicNames g_simpleClipName("SimpleClip", [] { return Ptr<VObject>(new SimpleClip()); });

constexpr uint32_t kDefaultColour = 0xFF808080u;
constexpr uint32_t kTemporaryGuidMark = 0xEEEEEEEEu;
// DFile mode: read and write an existing file without creating it.
constexpr uint32_t kOpenExistingReadWrite = 5;
}  // namespace

SimpleClip::SimpleClip() { m_colour = kDefaultColour; }

// A null sound leaves an empty clip with the default colour. The numerator starts at -1, the value
// that the profile and tape-mode code test for as "no rate of its own".
SimpleClip::SimpleClip(const Ptr<VSound>& sound) {
  m_sound = sound;
  m_colour = kDefaultColour;
  if (sound) {
    SetDuration(sound->GetLengthInSampleTime());
    m_mediaGuid = sound->GetGuid();
    int32_t numerator = -1;
    int32_t denominator = 1;
    sound->GetRate(numerator, denominator);
    m_rate = ClipRate{numerator, denominator};
  }
}

// The sound is shared, but the EQ module is made anew from the settings and the keep flag, so the
// two clips never share filter state or a lock. The live converter is left null; the copy gets its
// own at its first live conversion.
SimpleClip::SimpleClip(const SimpleClip& other)
    : VClip(other), m_mediaGuid(other.m_mediaGuid), m_sound(other.m_sound), m_flags(other.m_flags) {
  if (other.m_eqModule) {
    m_eqModule = new ClipEqModule(other.m_eqModule->GetSettings());
    m_eqModule->SetKeep(other.m_eqModule->GetKeep());
  }
}

SimpleClip::~SimpleClip() = default;

const char* SimpleClip::GetClassName() const { return "SimpleClip"; }

// A null sound leaves the stored identity as it was, which is how a clip that loses its sound
// still knows what it plays.
void SimpleClip::SetSound(const Ptr<VSound>& sound) {
  if (sound) m_mediaGuid = sound->GetGuid();
  m_sound = sound;
}

Ptr<VSound> SimpleClip::GetSound() const { return m_sound; }

Ptr<ClipEqModule> SimpleClip::GetEqModule() const { return m_eqModule; }

Ptr<VMedia> SimpleClip::GetMedia() { return Ptr<VMedia>(m_sound); }

void SimpleClip::ReleaseMedia() { m_sound.Release(); }

bool SimpleClip::IsMediaOffline() { return !m_sound || !m_sound->IsOnline(); }

// Length of the whole media in timeline time, without regard to how the clip is trimmed. The sign
// of the ratio marks a reverse clip and is dropped: 96000 samples at a ratio of 2 or -2 last
// 48000. Without a sound the clip's present duration stands in.
SAMPLE64 SimpleClip::OriginalDuration() {
  Ptr<VSound> sound = m_sound;
  if (!sound) return m_duration;
  const SAMPLE64 length = sound->GetLengthInSampleTime();
  const double ratio = GetRateRatio();
  // A rate with a zero denominator gives ratio 0: the media is then taken as it is.
  if (ratio == 1.0 || ratio == 0.0) return length;
  return SAMPLE64(length.GetSamples() / std::fabs(ratio));
}

SAMPLE64 SimpleClip::AutoFadeLength() {
  const SAMPLE64 length = g_globalSetupSettings.autoFadeDuration;
  if (length.IsUndefined() || length <= SAMPLE64(int32_t(0))) return SAMPLE64();
  return length;
}

// A length of 0 means that the edge has no fade of its own and takes the automatic one. The result
// never exceeds the clip: own 0, automatic 480 and a duration of 300 samples give 300.
SAMPLE64 SimpleClip::SoftEditLength(const SAMPLE64& own) {
  SAMPLE64 f = own;
  if (f.GetPtu() == 0) f = AutoFadeLength();
  return m_duration.GetPtu() < f.GetPtu() ? m_duration : f;
}

SAMPLE64 SimpleClip::GetFadeInLength() { return SoftEditLength(VClip::GetFadeInLength()); }

SAMPLE64 SimpleClip::GetFadeOutLength() { return SoftEditLength(VClip::GetFadeOutLength()); }

// Keeps the fade-out clear of the clip's beginning, by 3 samples and, where there is room, by the
// automatic length too. With a duration of 1000 and an automatic length of 100, room is 997 - 100
// = 897, so an own fade of 950 is cut to 897. A clip of 4 samples or fewer gets 0.
SAMPLE64 SimpleClip::GetPlayFadeOutLength() {
  const SAMPLE64 automatic = AutoFadeLength();
  SAMPLE64 f = VClip::GetFadeOutLength();
  if (f.GetPtu() == 0) f = automatic;
  int64_t room = 0;
  if (m_duration.GetPtu() > SAMPLE64(int32_t(4)).GetPtu()) room = (m_duration - int32_t(3)).GetPtu();
  if (room > automatic.GetPtu()) room -= automatic.GetPtu();
  return f.GetPtu() < room ? f : SAMPLE64(PTU(room));
}

// The states are 0 for no fade, 1 for the clip's own fade and 2 for the automatic one. This reads
// the base class's length, because the override in this class already has the automatic length
// filled in and could not tell 1 from 2.
int32_t SimpleClip::GetFadeInState() {
  const int64_t own = VClip::GetFadeInLength().GetPtu();
  if (AutoFadeLength().GetPtu() > 0) return own == 0 ? 2 : 1;
  return own > 0 ? 1 : 0;
}

int32_t SimpleClip::GetFadeOutState() {
  const int64_t own = VClip::GetFadeOutLength().GetPtu();
  if (AutoFadeLength().GetPtu() > 0) return own == 0 ? 2 : 1;
  return own > 0 ? 1 : 0;
}

// Reports the rate of the sound, not that of the clip, which may differ when the clip is
// stretched. Without a sound it answers 48000/1, so callers get a nonzero denominator.
ClipRate SimpleClip::GetMediaRate() {
  Ptr<VSound> sound = m_sound;
  if (!sound) return ClipRate{48000, 1};
  ClipRate rate;
  sound->GetRate(rate.numerator, rate.denominator);
  return rate;
}

// The text is built in the buffer from GetTempTextBuffer and is not owned by the clip, so copy it
// to keep it. A clip "Vox" on channel 0 of 2, with gain -35 and 3-byte samples, reads "Vox_L (
// -3.5 dB 24 bit )". The bit depth is left out unless the sound is open.
const char16_t* SimpleClip::GetDescription() {
  char16_t suffix[16] = {};
  const int32_t count = GetChannelCount();
  if (count == 2) {
    const char16_t* text = m_channelIndex == 0 ? u"_L" : m_channelIndex == 1 ? u"_R" : u"channel error";
    plat::FormatW(suffix, 16, u"%s", text);
  } else if (count >= 3) {
    plat::FormatW(suffix, 16, u"_%01d", m_channelIndex + 1);
  }
  char16_t gain[32] = {};
  if (m_gainTenthsDb != 0) plat::FormatW(gain, 32, u"%.1f dB", double(m_gainTenthsDb) / 10.0);
  char16_t depth[32] = {};
  Ptr<VSound> sound = m_sound;
  if (sound && sound->IsOpen()) plat::FormatW(depth, 32, u" %d bit", sound->BytesPerSample() * 8);
  char16_t layer[32] = {};
  if (debugflags::NameDiagnostic.IsOn()) plat::FormatW(layer, 32, u" layer %d", int32_t(m_layer));
  char16_t* text = GetTempTextBuffer();
  plat::FormatW(text, GetTempTextBufferLength(), u"%s%s ( %s%s )%s", m_name, suffix, gain, depth, layer);
  return text;
}

bool SimpleClip::HasEq() {
  Ptr<ClipEqModule> module = m_eqModule;
  return module && module->IsEnabled();
}

// Null switches the EQ off but keeps the module, and makes one if there was none; RemoveEq is the
// call that drops it.
void SimpleClip::SetEqSettings(const EqSettings* settings) {
  if (!m_eqModule) m_eqModule = new ClipEqModule();
  if (settings != nullptr) {
    m_eqModule->SetSettings(*settings);
  } else {
    m_eqModule->Disable();
  }
}

// Points into the module's own settings, so a write through it changes the clip's EQ and the
// pointer must not outlive the module.
EqSettings* SimpleClip::GetEqSettings() { return m_eqModule ? &m_eqModule->GetSettings() : nullptr; }

void SimpleClip::RemoveEq() { m_eqModule.Release(); }

bool SimpleClip::GetEqKeepFlag() { return m_eqModule && m_eqModule->GetKeep(); }

void SimpleClip::SetEqKeepFlag(bool keep) {
  if (m_eqModule) m_eqModule->SetKeep(keep);
}

namespace {
// A fill's EQ prebuffer: samples rendered before the request so that the filter settles.
constexpr int32_t kEqPrebufferSamples = 1000;
constexpr int64_t kEqPrebufferLimit = 96000;
// The gain that silences a bypassed clip in phantom track mode.
constexpr int32_t kSilentGain = -990;

// Guards the making of a clip's live converter module (docs/locking.md).
KriticalSection g_liveSrcModuleLock;

// Working buffers of the converted-rate read, one pair per thread: a fill never waits
// for another thread's buffers, and a nested fill (a fade or group clip rendering this
// clip) is done with them before it returns.
thread_local std::vector<uint8_t> t_readBuffer;
thread_local std::vector<uint8_t> t_convertBuffer;

// A position as the log shows it.
struct TimeText {
  // The text lives as long as the object. Used as a temporary in a log call, it lasts until that
  // whole statement ends, so the pointer must not be stored.
  explicit TimeText(const SAMPLE64& t) { FormatTimeString(t, text, *g_pTimeDomain, false); }
  char16_t text[64] = {};
};

// Rounds towards minus infinity, where plain division rounds towards zero; b must be above 0.
// FloorDiv(-1, 160) is -1 and not 0, so block starts stay evenly spaced for positions before the
// media's start.
int64_t FloorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
int64_t CeilDiv(int64_t a, int64_t b) { return -FloorDiv(-a, b); }
}  // namespace

std::atomic<bool> g_applyClipGain{true};
std::atomic<bool> g_applyClipEq{true};

const EqSettings& GetDefaultEqSettings() {
  static const EqSettings settings;
  return settings;
}

// Fills on several threads may want the converter at the same moment; the lock makes them all get
// the same module. The returned Ptr keeps it alive while the caller works with it.
Ptr<ClipLiveSrcModule> SimpleClip::GetLiveSrcModule() {
  AutoLockCS lock(g_liveSrcModuleLock);
  if (!m_liveSrcModule) m_liveSrcModule = new ClipLiveSrcModule();
  return m_liveSrcModule;
}

// Bad arguments return false with the buffer untouched. From there on the buffer is filled in
// every case, and false tells that the clip, or one of its fades, could not be read.
bool SimpleClip::FillBufferWithSamples(void* buffer, const SAMPLE64& time, int32_t count, int32_t bytesPerSample,
                                       bool applyGain, bool applyEq, int32_t fadeBehaviour) {
  if (buffer == nullptr || count < 0 || bytesPerSample < 1 || bytesPerSample > 4) return false;
  PerformanceTimer timer;
  int32_t gain = (g_applyClipGain && applyGain) ? m_gainTenthsDb : 0;
  if (debugflags::ClipEqMode.IsOn() && IsEqBypassed()) gain = kSilentGain;
  // Tested before the sound is looked at, so a muted clip whose media is offline counts as a
  // success.
  if (gain == kSilentGain || IsMuted()) {
    ZeroSamples(count, buffer, bytesPerSample);
    return true;
  }
  Ptr<VSound> sound = m_sound;
  if (!sound) {
    ZeroSamples(count, buffer, bytesPerSample);
    return false;
  }
  // The part of the request before the clip's start is silence; the clip plays from
  // its start. A fade whose span begins before a lower clip does asks for it.
  if (time < m_start) {
    // With the clip at 1000, a request for 256 samples from 900 gives 100 zeros and then a nested
    // fill of 156 samples from 1000. A gap of less than half a sample rounds to a lead of 0 and
    // goes on below, where MediaPositionOf copes with a time just before the start.
    const int64_t lead = std::min<int64_t>(int64_t((m_start - time).GetSamples() + 0.5), count);
    if (lead > 0) {
      ZeroSamples(lead, buffer, bytesPerSample);
      if (lead == count) return true;
      return FillBufferWithSamples(static_cast<uint8_t*>(buffer) + lead * bytesPerSample, time + lead,
                                   int32_t(count - lead), bytesPerSample, applyGain, applyEq, fadeBehaviour);
    }
  }

  // The EQ works on 4-byte samples, taken as floats. For other sizes it is skipped and the gain
  // alone is applied.
  const bool eq = g_applyClipEq && applyEq && !debugflags::DisableClipEq.IsOn() && HasEq() && bytesPerSample == 4;
  Ptr<ClipEqModule> module;
  std::optional<AutoLockCS> eqLock;
  std::vector<float> prebuffer;
  void* target = buffer;
  int64_t renderCount = count;
  SAMPLE64 renderStart = time;
  bool prebuffered = false;
  if (eq) {
    module = m_eqModule;
    if (!module) ORVIX_THROW_NONFATAL(u"No eq handler");
    // Held from the test of the next time until that time is set again, so that no other fill of
    // this clip can change the filter state in between.
    eqLock.emplace(module->GetLock());
    // A request that begins where the last one ended goes on with the stored filter state and
    // needs no prebuffer.
    if (module->GetNextTime() != time) {
      SAMPLE64 pre = time - kEqPrebufferSamples;
      // The timeline time at which the media's first sample would play; nothing can be prebuffered
      // from before it. For a request at 5000, a clip start of 4800 and a source offset of 100,
      // origin is 4700, so m is 300 instead of 1000.
      const SAMPLE64 origin = m_start - GetSourceOffset();
      if (pre < origin) pre = origin;
      int64_t m = int64_t((time - pre).GetSamples());
      if (m > kEqPrebufferLimit) {
        LogMessageW(u"SimpleClip::FillBufferWithSamples Serious Error !, prebuffer too big %d, Clip = %s. Start = %s",
                    int32_t(m), m_name, TimeText(m_start).text);
        m = 0;
      }
      if (m < 0) m = 0;
      if (debugflags::ClipEqDebug.IsOn()) {
        LogMessageW(u"Prebuffering for EQ @%s pre %s, samples = %d", TimeText(time).text, TimeText(pre).text, int32_t(m));
        const EqSettings& s = module->GetSettings();
        for (int i = 0; i < 4; ++i) {
          LogMessage("Band %d, freq %d gain:%f %f", i, s.band[i].frequency, double(s.band[i].gain) / 10.0,
                     double(s.band[i].q) / 100.0);
        }
      }
      prebuffer.assign(size_t(m + count), 0.0f);
      // The prebuffer and the request are rendered together into this scratch buffer; the caller's
      // buffer has room for count samples and no more.
      target = prebuffer.data();
      renderCount = m + count;
      renderStart = time - m;
      prebuffered = true;
    }
  }

  const bool ok = NeedsLiveSrc() ? ReadConverted(*sound, target, renderStart, renderCount, bytesPerSample)
                                 : ReadAtSystemRate(*sound, target, renderStart, renderCount, bytesPerSample);
  if (!ok) {
    // Nothing of what the buffer held before may be heard in place of the clip.
    ZeroSamples(count, buffer, bytesPerSample);
    // An undefined next time makes the following fill prebuffer again instead of relying on filter
    // state from before the gap.
    if (eq) module->SetNextTime(SAMPLE64::Undefined());
    return false;
  }

  if (eq) {
    // A bypassed clip still runs through ApplyClipEq, with the default settings, because on this
    // path that call also applies the clip gain.
    const EqSettings* settings = IsEqBypassed() ? &GetDefaultEqSettings() : GetEqSettings();
    if (settings == nullptr) ORVIX_THROW_NONFATAL(u"No eq");
    float* state = module->GetFilterState();
    // The state is cleared for the module's first use and before a prebuffer, since it then
    // belongs to another place in the sound. A fill that continues the last one must keep it, or
    // the filter would restart at each buffer edge.
    if (!module->IsFilterStateUsed() || prebuffered) std::fill_n(state, kEqStateFloats, 0.0f);
    module->SetFilterStateUsed();
    auto* samples = static_cast<float*>(target);
    ApplyClipEq(*settings, gain, samples, samples, renderCount, state, SystemSampleRate());
    // The wanted samples are the last count of those rendered; the ones before them served to
    // settle the filter.
    if (prebuffered) std::memcpy(buffer, samples + (renderCount - count), size_t(count) * sizeof(float));
    module->SetNextTime(renderStart + renderCount);
    // Released before the fades are rendered, since these fill from this same clip again and need
    // the module for themselves.
    eqLock.reset();
  } else if (gain != 0) {
    ApplyGain(count, GetGain(), buffer, bytesPerSample);
  }

  bool result = true;
  // 1 renders the clip's own fades, 2 the automatic ones as well; with other values the samples
  // stay unfaded.
  if (fadeBehaviour == 1 || fadeBehaviour == 2) {
    result = ApplyOwnFades(buffer, time, count, bytesPerSample, applyGain, applyEq, fadeBehaviour);
  }

  const int64_t ms = timer.ElapsedMilliseconds();
  if (ms > 500) LogMessage("SimpleClip::FillBufferWithSamples: time = %d", int32_t(ms));
  return result;
}

// Renders the parts of the fill inside the clip's fade-in and fade-out again through a
// fade clip over this clip alone. Both edges are treated, each on its own: exports
// that ask for fades expect both ends of a clip faded. False when a fade could not
// read the clip.
bool SimpleClip::ApplyOwnFades(void* buffer, const SAMPLE64& time, int32_t count, int32_t bytesPerSample,
                               bool applyGain, bool applyEq, int32_t fadeBehaviour) {
  const SAMPLE64 fillEnd = time + count;
  bool result = true;
  // Cuts the fade's span to the part that the fill covers. For a fill of 256 samples from 800 and
  // a span of 900 to 1000, skip is 100 and q falls from 156 to 100, so samples 100 to 199 of the
  // buffer are replaced.
  const auto render = [&](const Ptr<CrossFadeAudioClip>& fade, const SAMPLE64& spanStart, const SAMPLE64& spanEnd) {
    if (fillEnd <= spanStart || time >= spanEnd) return;
    const int64_t skip = time < spanStart ? int64_t((spanStart - time).GetSamples()) : 0;
    const SAMPLE64 t = time < spanStart ? spanStart : time;
    int64_t q = count - skip;
    const int64_t room = int64_t((spanEnd - t).GetSamples());
    if (q > room) q = room;
    if (q <= 0) return;
    fade->SetLayer(m_layer);
    if (!fade->FillBufferWithSamples(static_cast<uint8_t*>(buffer) + skip * bytesPerSample, t, int32_t(q),
                                     bytesPerSample, applyGain, applyEq, 0)) {
      result = false;
    }
  };
  const auto admitted = [fadeBehaviour](int32_t state) { return state == 1 || (state == 2 && fadeBehaviour == 2); };

  const SAMPLE64 fadeInLength = GetFadeInLength();
  if (int64_t(fadeInLength.GetSamples()) > 0 && admitted(GetFadeInState())) {
    // An empty first side makes this a fade up from silence; the fade-out below has the empty side
    // second.
    Ptr<CrossFadeAudioClip> fade(new CrossFadeAudioClip(Ptr<VClip>(), Ptr<VClip>(this), false));
    FadeRecord record = m_fadeIn;
    // The stored record may hold 0 for an automatic fade, or more than the clip's duration, so the
    // effective length replaces it in this copy. The clip's own record is not changed.
    record.length = fadeInLength;
    fade->SetFade(record);
    fade->SetStart(m_start);
    fade->SetDuration(fadeInLength);
    render(fade, m_start, m_start + fadeInLength);
  }
  const SAMPLE64 fadeOutLength = GetFadeOutLength();
  if (int64_t(fadeOutLength.GetSamples()) > 0 && admitted(GetFadeOutState())) {
    const SAMPLE64 fadeOutStart = GetEnd() - fadeOutLength;
    Ptr<CrossFadeAudioClip> fade(new CrossFadeAudioClip(Ptr<VClip>(this), Ptr<VClip>(), true));
    FadeRecord record = m_fadeOut;
    record.length = fadeOutLength;
    fade->SetFade(record);
    fade->SetStart(fadeOutStart);
    fade->SetDuration(fadeOutLength);
    render(fade, fadeOutStart, GetEnd());
  }
  return result;
}

// With the clip at 1000 and an offset of 200, time 1050 gives 250 and time 900 gives 100. Time 700
// would give -100 and is held at 0.
SAMPLE64 SimpleClip::MediaPositionOf(const SAMPLE64& t, const SAMPLE64& offset) const {
  if (t >= m_start) return (t - m_start) + offset;
  const SAMPLE64 back = m_start - t;
  return back.GetPtu() >= offset.GetPtu() ? SAMPLE64() : offset - back;
}

// Timeline and media samples run one to one here, so count is read as it stands. On false the
// caller silences the request.
bool SimpleClip::ReadAtSystemRate(VSound& sound, void* target, const SAMPLE64& renderStart, int64_t count,
                                  int32_t bytesPerSample) {
  const SAMPLE64 position = MediaPositionOf(renderStart, GetSourceOffset());
  if (!sound.FillBufferWithSamples(target, position, int32_t(count), m_channel, bytesPerSample)) return false;
  if (IsPhaseInverted()) GeneralisedInvertPhase(target, count, bytesPerSample);
  return true;
}

bool SimpleClip::ReadConverted(VSound& sound, void* target, const SAMPLE64& renderStart, int64_t count,
                               int32_t bytesPerSample) {
  const double system = SystemSampleRate();
  const double rate = m_rate.denominator == 0 ? 0.0 : double(m_rate.numerator) / double(m_rate.denominator);
  // Media samples used up per output sample; a negative value means that the clip plays in
  // reverse.
  const double r = system == 0.0 ? 0.0 : rate / system;
  if (r == 0.0) {
    LogMessage("SimpleClip::FillBufferWithSamples: clip rate %d/%d cannot be played", m_rate.numerator,
               m_rate.denominator);
    ZeroSamples(count, target, bytesPerSample);
    return false;
  }
  // The rate is compared with its sign, so a reverse clip is always stretched, never converted
  // live.
  const bool live = g_liveSampleRateConversionQuality != 0 && std::fabs(rate) != system &&
                    (rate == 44100.0 || rate == 48000.0 || rate == 96000.0);
  const uint32_t inputRate = uint32_t(std::lround(std::fabs(rate)));
  const uint32_t outputRate = uint32_t(std::lround(system));

  // A reverse clip starts at the media's far end, so its position is counted from the tail length
  // instead of the source offset.
  const SAMPLE64 p = MediaPositionOf(renderStart, r < 0.0 ? GetTailLength() : GetSourceOffset());
  const double ps = p.GetSamples();
  int64_t n = int64_t(double(count) * std::fabs(r));
  int64_t outputSpan = count;
  int64_t drop = 0;
  int64_t readStart = int64_t(ps * r);
  const uint32_t gcd = live ? std::gcd(inputRate, outputRate) : 0;
  // The smallest whole numbers of input and output samples that span the same time: 44100 to 48000
  // has a divisor of 300, giving 147 in for 160 out. Reading in multiples of these keeps rounding
  // from building up between fills.
  const int64_t a = gcd == 0 ? 0 : int64_t(inputRate / gcd);
  const int64_t b = gcd == 0 ? 0 : int64_t(outputRate / gcd);
  if (live && a != 0 && b != 0) {
    // Whole converter blocks with two blocks of lead-in and two of run-out.
    const int64_t s = int64_t(ps);
    const int64_t e = s + count;
    // For s = 1000, count = 256 and 147 in for 160 out: x is 882, readStart 588 and o 640. The
    // span runs to 1280 + 320 = 1600, so outputSpan is 960, drop is 360 and n is 882.
    const int64_t x = FloorDiv(s, b) * a;
    readStart = x - 2 * a;
    const int64_t o = FloorDiv(readStart * b, a);
    outputSpan = (CeilDiv(e, b) * b + 2 * b) - o;
    drop = s - o;
    n = (outputSpan / b) * a;
  }
  Ptr<ClipLiveSrcModule> module;
  if (live) {
    module = GetLiveSrcModule();
    // A jump is logged and nothing more; Convert receives readStart in any case.
    if (module->GetNextTime() != p) LogMessage("Not contiguous");
  }
  // Turns the distance from the end into a forward read position. For a media length of 10000, r =
  // -1, a position of 200 and 100 samples, it is 10000 - 200 - 100 = 9700, and the stretch then
  // plays that block backwards.
  if (r < 0.0) readStart = int64_t(sound.GetLengthInSampleTime().GetSamples()) + readStart - n;

  // Sized for both uses: the n samples read and up to three times the output span from the
  // converter. The thread's buffers grow but never shrink here, so old samples may lie beyond what
  // this fill writes.
  const size_t bytes = size_t(std::max(outputSpan * 3, n)) * size_t(bytesPerSample);
  std::vector<uint8_t>& readBuffer = t_readBuffer;
  if (readBuffer.size() < bytes) readBuffer.resize(bytes);
  // Media before its start reads as silence.
  int64_t lead = 0;
  if (readStart < 0) {
    // The lead-in before the media's first sample lands here: a readStart of -294 gives 294 zeros,
    // then a read from 0. If the whole stretch lies before the start, the sound is not read at
    // all.
    lead = std::min(-readStart, n);
    ZeroSamples(lead, readBuffer.data(), bytesPerSample);
  }
  if (n - lead > 0 && !sound.FillBufferWithSamples(readBuffer.data() + lead * bytesPerSample,
                                                   SAMPLE64(readStart + lead), int32_t(n - lead), m_channel,
                                                   bytesPerSample)) {
    return false;
  }
  if (IsPhaseInverted()) GeneralisedInvertPhase(readBuffer.data(), n, bytesPerSample);

  if (module) {
    std::vector<uint8_t>& convertBuffer = t_convertBuffer;
    const int64_t capacity = int64_t(bytes / size_t(bytesPerSample));
    if (convertBuffer.size() < bytes) convertBuffer.resize(bytes);
    const int64_t produced = module->Convert(inputRate, outputRate, bytesPerSample, debugflags::SrcUseNewSrc.IsOn(),
                                             debugflags::SrcHq1Or2.IsOn(), readBuffer.data(), n,
                                             convertBuffer.data(), capacity, readStart);
    // Skips the lead-in and takes no more than was asked for. With drop 360 and count 256, a
    // converter that yields just 500 samples leaves 140 to copy, and the other 116 become silence.
    const int64_t available = std::clamp<int64_t>(produced - drop, 0, count);
    if (available > 0) {
      std::memcpy(target, convertBuffer.data() + drop * bytesPerSample, size_t(available) * size_t(bytesPerSample));
    }
    if (available < count) {
      ZeroSamples(count - available, static_cast<uint8_t*>(target) + available * bytesPerSample, bytesPerSample);
    }
    module->SetNextTime(p + count);
  } else if (n > 0) {
    StretchSamples16(r < 0.0, bytesPerSample, readBuffer.data(), target, count, n);
  } else {
    // Reached when the request is too short to use up one media sample, such as 1 output sample at
    // r = 0.5. That counts as silence, not as a failure.
    ZeroSamples(count, target, bytesPerSample);
  }
  return true;
}

Ptr<VClip> SimpleClip::Clone() { return Ptr<VClip>(new SimpleClip(*this)); }

bool SimpleClip::HasComponent() {
  Ptr<VSound> sound = m_sound;
  return sound && sound->GetComponent(m_channel);
}

void SimpleClip::SetComponent(const Ptr<VObject>& component) {
  Ptr<VSound> sound = m_sound;
  if (sound) sound->SetComponent(m_channel, component);
}

bool SimpleClip::FillBufferWithProfiles(int16_t* buffer, const SAMPLE64& time, int32_t count, double samplesPerValue,
                                        int32_t* extraGainTenthsDb) {
  Ptr<VSound> sound = m_sound;
  if (!sound) return false;
  Ptr<Profiler> profiler = PtrCast<Profiler>(sound->GetComponent(m_channel));
  // An empty request succeeds even with a null buffer or no profile, but not without a sound.
  if (count == 0) return true;
  if (buffer == nullptr || count < 0) return false;
  if (!profiler || !profiler->IsValid()) {
    std::fill_n(buffer, count, int16_t(0));
    return false;
  }
  SAMPLE64 position = (time - m_start) + m_sourceOffset + sound->GetSourceOffset();
  // A numerator of -1 means that the clip has no rate of its own, so position and step are used
  // unscaled.
  if (m_rate.numerator != -1) {
    const double system = SystemSampleRate();
    const double rate = m_rate.denominator == 0 ? 0.0 : double(m_rate.numerator) / double(m_rate.denominator);
    const double r = system == 0.0 ? 0.0 : rate / system;
    // Converts the step from timeline to media samples: 256 per value becomes 512 for a 96000 clip
    // in a 48000 system. A reverse clip makes it negative, and that sign is passed on in the
    // request.
    samplesPerValue *= r;
    if (samplesPerValue < 0.0) position = (time - m_start) + GetTailLength() + sound->GetSourceOffset();
    double samples = position.GetSamples() * r;
    // A reverse clip counts back from the media's end: the request names the end of
    // the stretch its values cover.
    if (r < 0.0) samples += std::fabs(r) * OriginalDuration().GetSamples();
    position = SAMPLE64(int64_t(samples));
  }
  ProfileRequest request;
  request.samplesPerValue = samplesPerValue;
  request.count = count;
  request.start = position;
  request.output = buffer;
  if (!profiler->GetProfiles(request)) return false;
  // Gains in tenths of a dB add up, so -30 and 10 give -20, or -2 dB, turned into one linear
  // factor for the 16-bit values.
  const int32_t gain = m_gainTenthsDb + (extraGainTenthsDb != nullptr ? *extraGainTenthsDb : 0);
  if (gain != 0) ApplyGain(count, float(TenthsDbToGain(gain)), buffer, 2);
  return true;
}

bool SimpleClip::IsMediaImported() {
  Ptr<VSound> sound = m_sound;
  return sound && sound->GetImporterName() != nullptr;
}

bool SimpleClip::HasTemporaryGuid() {
  // The upper half of the second word is ignored; the mark is looked for in its low 32 bits.
  return m_mediaGuid.GetFirst() == 0 && (m_mediaGuid.GetSecond() & 0xFFFFFFFFull) == kTemporaryGuidMark;
}

// The sound's own identity wins while there is one; the stored one answers for an offline clip.
MediaGuid SimpleClip::GetMediaGuid() {
  Ptr<VSound> sound = m_sound;
  return sound ? sound->GetGuid() : m_mediaGuid;
}

bool SimpleClip::IsEqBypassed() { return (m_flags & kFlagEqBypass) != 0; }

void SimpleClip::SetEqBypassed(bool bypassed) {
  m_flags = bypassed ? (m_flags | kFlagEqBypass) : (m_flags & ~kFlagEqBypass);
}

bool SimpleClip::IsEqOverridden() { return IsEqBypassed() || (m_flags & kFlagReserved) != 0; }

int32_t SimpleClip::GetClipType() { return kClipTypeAudio; }

bool SimpleClip::IsPhaseInverted() { return (m_flags & kFlagPhaseInverted) != 0; }

void SimpleClip::SetPhaseInverted(bool inverted) {
  m_flags = inverted ? (m_flags | kFlagPhaseInverted) : (m_flags & ~kFlagPhaseInverted);
}

// In tape mode a recording overwrites the clip's file in place; only a native mono
// WAV at the system's rate and record depth, which can be opened for writing, will do.
bool SimpleClip::GetIsCompatibleWithTapeMode() {
  Ptr<VSound> sound = m_sound;
  if (!sound) {
    LogMessage("SimpleClip::GetIsCompatibleWithTapeMode: no sound ptr");
    return false;
  }
  const TimeDomain& domain = *g_pTimeDomain;
  int32_t numerator = 0;
  int32_t denominator = 1;
  sound->GetRate(numerator, denominator);
  // Cross-multiplying compares the two fractions exactly: 48000/1 equals 48048000/1001. The
  // products are 64 bits wide because the second of these numbers times 1001 does not fit in 32.
  if (int64_t(numerator) * domain.GetSampleRateDenominator() !=
      int64_t(domain.GetSampleRateNumerator()) * denominator) {
    LogMessage("SimpleClip::GetIsCompatibleWithTapeMode: not matching sample rate");
    UserWarning(u"Not matching sample rate. Cannot overwrite record");
    return false;
  }
  // The file may match the system's rate while the clip plays it at another; its samples would
  // then not line up with the recording.
  if (m_rate.numerator != -1 && int64_t(m_rate.numerator) * domain.GetSampleRateDenominator() !=
                                    int64_t(domain.GetSampleRateNumerator()) * m_rate.denominator) {
    LogMessage("SimpleClip::GetIsCompatibleWithTapeMode: not matching sample rate: clip is stretched");
    UserWarning(u"Not matching sample rate. Clip is stretched. Cannot overwrite record");
    return false;
  }
  // The depth setting is 2 below the bytes per sample, so a value of 1 asks for 3-byte samples.
  if (sound->BytesPerSample() != GetSystemRecordDepth() + 2) {
    LogMessage("SimpleClip::GetIsCompatibleWithTapeMode: not matching bit depth to system record depth");
    UserWarning(u"Not matching bit depth. Cannot overwrite record");
    return false;
  }
  if (sound->GetNumChannels() != 1) {
    LogMessage("SimpleClip::GetIsCompatibleWithTapeMode: not a mono file");
    UserWarning(u"Clip is not mono. Cannot overwrite record");
    return false;
  }
  char16_t path[260] = {};
  if (!sound->GetFilename(path)) {
    LogMessage("SimpleClip::GetIsCompatibleWithTapeMode: Cant obtain filename");
    UserWarning(u"Clip: Cant obtain filename. Cannot overwrite record");
    return false;
  }
  path[259] = 0;
  if (!MediaGuid::IsMediaGuidFileName(path)) {
    LogMessageW(u"SimpleClip::GetIsCompatibleWithTapeMode: %s is not a native file", path);
    UserWarning(u": %s is not a native file. Cannot overwrite record", path);
    return false;
  }
  if (!sound->IsWavFile()) {
    LogMessageW(u"SimpleClip::GetIsCompatibleWithTapeMode: %s is not a wave file", path);
    UserWarning(u": %s is not a wav file. Cannot overwrite record", path);
    return false;
  }
  DFile file;
  // Opening the file is the actual test of write access. It is closed again at once, so the check
  // keeps no hold on it.
  if (!file.Open(path, kOpenExistingReadWrite, true)) {
    LogMessageW(u"SimpleClip::GetIsCompatibleWithTapeMode: %s is not writeable", path);
    UserWarning(u": %s is not writeable. Cannot overwrite record", path);
    return false;
  }
  file.Close();
  return true;
}

// One routine both stores and loads, so the order of the calls and the version limits are the
// archive format; a new field belongs at the end behind a higher version.
void SimpleClip::Serialize(VArchive& archive) {
  VClip::Serialize(archive);
  const int32_t v = archive.GetVersion();
  const bool loading = !archive.IsStoring();
  if (v <= 12) {
    ArchiveObject(archive, m_sound);
  } else {
    archive.Archive(m_mediaGuid);
    // A generated sound is archived whole along with its identity; for other kinds the identity
    // alone is stored and the sound is looked up on loading.
    if (m_mediaGuid.GetKind() == MediaGuid::kKindGenerated) {
      if (!archive.IsRegistering()) LogMessage("SimpleClip::Serialize: virtual sound being serialised");
      ArchiveObject(archive, m_sound);
    } else if (loading) {
      m_sound.Release();
      m_sound = AsSound(FindMediaByGuid(m_mediaGuid));
      // Missing media does not fail the load: the clip stays offline with its identity intact.
      if (!m_sound) LogMessageW(u"Media doesnt exist %s", m_mediaGuid.ToString());
    }
  }
  if (v >= 70) ArchiveObject(archive, m_eqModule);
  if (v >= 82) {
    // Of m_flags just the phase bit is archived here, as a 32-bit 0 or 1. When loading, the value
    // set on this line is overwritten by the one read.
    int32_t phase = IsPhaseInverted() ? 1 : 0;
    archive.Archive(phase);
    if (loading) SetPhaseInverted(phase != 0);
  }
  if (v >= 84) archive.Archive(m_marked);
}
