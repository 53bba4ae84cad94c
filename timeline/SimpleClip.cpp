/*
 * Implements the audio clip that plays one channel of a sound. The clip holds both the sound and
 * its identity, so it still knows its media when the sound is released or cannot be found; loading
 * uses the identity to look the sound up again. Fade lengths combine the clip's own values with
 * the global automatic fade, and equaliser settings live in an optional module that is created on
 * first use. The tape mode check runs a chain of tests and stops at the first that fails.
 */
#include "timeline/SimpleClip.h"

#include <cmath>

#include "base/DFile.h"
#include "base/DebugFlags.h"
#include "base/DynamicNames.h"
#include "base/Log.h"
#include "base/SDebug.h"
#include "base/TempTextBuffer.h"
#include "base/VArchive.h"
#include "platform/WinFormat.h"
#include "runtime/RegistryConfig.h"
#include "runtime/TimeDomain.h"
#include "runtime/VUI.h"
#include "timeline/ClipEqModule.h"
#include "media/VSound.h"
#include "timeline/ClipMedia.h"

namespace {
const DynamicNames g_simpleClipName("SimpleClip", [] { return Ptr<VObject>(new SimpleClip()); });

constexpr uint32_t kDefaultColour = 0xFF808080u;
constexpr uint32_t kTemporaryGuidMark = 0xEEEEEEEEu;
// DFile mode: read and write an existing file without creating it.
constexpr uint32_t kOpenExistingReadWrite = 5;
}  // namespace

SimpleClip::SimpleClip() { m_colour = kDefaultColour; }

// Length, identity and rate are taken from the sound; a null sound leaves the inherited defaults.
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

// The sound is shared with the original, but the equaliser module is made anew from its settings
// and keep flag, so changing the equaliser of one clip does not alter the other.
SimpleClip::SimpleClip(const SimpleClip& other)
    : VClip(other), m_mediaGuid(other.m_mediaGuid), m_sound(other.m_sound), m_flags(other.m_flags) {
  if (other.m_eqModule) {
    m_eqModule = new ClipEqModule(other.m_eqModule->GetSettings());
    m_eqModule->SetKeep(other.m_eqModule->GetKeep());
  }
}

SimpleClip::~SimpleClip() = default;

const char* SimpleClip::GetClassName() const { return "SimpleClip"; }

// Passing null drops the sound but keeps the old identity, which GetMediaGuid then goes on
// reporting.
void SimpleClip::SetSound(const Ptr<VSound>& sound) {
  if (sound) m_mediaGuid = sound->GetGuid();
  m_sound = sound;
}

Ptr<VSound> SimpleClip::GetSound() const { return m_sound; }

Ptr<ClipEqModule> SimpleClip::GetEqModule() const { return m_eqModule; }

Ptr<VMedia> SimpleClip::GetMedia() { return Ptr<VMedia>(m_sound); }

void SimpleClip::ReleaseMedia() { m_sound.Release(); }

bool SimpleClip::IsMediaOffline() { return !m_sound || !m_sound->IsOnline(); }

// Length of the whole media at the clip's rate: 96000 samples at ratio 2 give 48000. The absolute
// value keeps the length positive for a negative ratio. Without a sound the clip's present
// duration is returned.
SAMPLE64 SimpleClip::OriginalDuration() {
  Ptr<VSound> sound = m_sound;
  if (!sound) return m_duration;
  const SAMPLE64 length = sound->GetLengthInSampleTime();
  const double ratio = GetRateRatio();
  // A rate with a zero denominator gives ratio 0: the media is then taken as it is.
  if (ratio == 1.0 || ratio == 0.0) return length;
  return SAMPLE64(length.GetSamples() / std::fabs(ratio));
}

// Undefined and non-positive settings are filtered out here, so the fade methods can compare the
// result without testing for them.
SAMPLE64 SimpleClip::AutoFadeLength() {
  const SAMPLE64 length = g_globalSetupSettings.autoFadeDuration;
  if (length.IsUndefined() || length <= SAMPLE64(int32_t(0))) return SAMPLE64();
  return length;
}

// An own length of 0 means the automatic fade applies, and no fade is longer than the clip: own 0,
// automatic 480 and duration 300 give 300.
SAMPLE64 SimpleClip::SoftEditLength(const SAMPLE64& own) {
  SAMPLE64 f = own;
  if (f.GetPtu() == 0) f = AutoFadeLength();
  return m_duration.GetPtu() < f.GetPtu() ? m_duration : f;
}

SAMPLE64 SimpleClip::GetFadeInLength() { return SoftEditLength(VClip::GetFadeInLength()); }

SAMPLE64 SimpleClip::GetFadeOutLength() { return SoftEditLength(VClip::GetFadeOutLength()); }

SAMPLE64 SimpleClip::GetPlayFadeOutLength() {
  const SAMPLE64 automatic = AutoFadeLength();
  SAMPLE64 f = VClip::GetFadeOutLength();
  if (f.GetPtu() == 0) f = automatic;
  // Room left for the fade: the duration less 3 samples, less the automatic length where that
  // still fits. With duration 1000 and automatic 100, room is 897, so a fade of 950 is cut to 897.
  // With duration 50 it stays 47. Clips of 4 samples or fewer have no room and get no fade.
  int64_t room = 0;
  if (m_duration.GetPtu() > SAMPLE64(int32_t(4)).GetPtu()) room = (m_duration - int32_t(3)).GetPtu();
  if (room > automatic.GetPtu()) room -= automatic.GetPtu();
  return f.GetPtu() < room ? f : SAMPLE64(PTU(room));
}

// 0 is no fade, 1 the clip's own fade, 2 the automatic one. An own length takes precedence even
// while automatic fades are on.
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

ClipRate SimpleClip::GetMediaRate() {
  Ptr<VSound> sound = m_sound;
  // Without a sound, 48000/1 stands in, so callers can still divide by the rate.
  if (!sound) return ClipRate{48000, 1};
  ClipRate rate;
  sound->GetRate(rate.numerator, rate.denominator);
  return rate;
}

// Builds for instance "Kick_L ( -3.5 dB 24 bit )" from channel index 0 of 2, a gain of -35 tenths
// and 3 bytes per sample. Mono clips get no suffix; from three channels on the number counts from
// 1, so index 2 shows "_3". The text lives in the temporary buffer, not in the clip, so copy it if
// it must last.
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

bool SimpleClip::HasEq() { return m_eqModule && m_eqModule->GetSettings().enabled != 0; }

// Null switches the equaliser off but keeps the module, creating it if need be; RemoveEq drops the
// module altogether.
void SimpleClip::SetEqSettings(const EqSettings* settings) {
  if (!m_eqModule) m_eqModule = new ClipEqModule();
  if (settings != nullptr) {
    m_eqModule->SetSettings(*settings);
  } else {
    m_eqModule->Disable();
  }
}

// The pointer leads into the module, so it must not be used after RemoveEq.
EqSettings* SimpleClip::GetEqSettings() { return m_eqModule ? &m_eqModule->GetSettings() : nullptr; }

void SimpleClip::RemoveEq() { m_eqModule.Release(); }

bool SimpleClip::GetEqKeepFlag() { return m_eqModule && m_eqModule->GetKeep(); }

void SimpleClip::SetEqKeepFlag(bool keep) {
  // Without a module the flag is not stored anywhere, and the call has no effect.
  if (m_eqModule) m_eqModule->SetKeep(keep);
}

bool SimpleClip::FillBufferWithSamples(void*, const SAMPLE64&, int32_t, int32_t, bool, bool, int32_t) {
  return false;
}

Ptr<VClip> SimpleClip::Clone() { return Ptr<VClip>(new SimpleClip(*this)); }

bool SimpleClip::HasComponent() {
  Ptr<VSound> sound = m_sound;
  return sound && sound->GetComponent(m_channel);
}

// The component is stored in the sound, not in the clip, so other clips on the same sound and
// channel see the change.
void SimpleClip::SetComponent(const Ptr<VObject>& component) {
  Ptr<VSound> sound = m_sound;
  if (sound) sound->SetComponent(m_channel, component);
}

bool SimpleClip::IsMediaImported() {
  Ptr<VSound> sound = m_sound;
  return sound && sound->GetImporterName() != nullptr;
}

bool SimpleClip::HasTemporaryGuid() {
  // Only the low 32 bits of the second word are compared; its upper half may hold anything.
  return m_mediaGuid.GetFirst() == 0 && (m_mediaGuid.GetSecond() & 0xFFFFFFFFull) == kTemporaryGuidMark;
}

MediaGuid SimpleClip::GetMediaGuid() {
  Ptr<VSound> sound = m_sound;
  // The sound's own identity wins; the stored one answers while no sound is attached.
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
  // Cross-multiplying compares the fractions exactly: 48000/1 matches 96000/2, as both products
  // are 96000. The 64-bit casts keep the products from overflowing.
  if (int64_t(numerator) * domain.GetSampleRateDenominator() !=
      int64_t(domain.GetSampleRateNumerator()) * denominator) {
    LogMessage("SimpleClip::GetIsCompatibleWithTapeMode: not matching sample rate");
    UserWarning(u"Not matching sample rate. Cannot overwrite record");
    return false;
  }
  // A numerator of -1 means that the clip is not stretched, so only a rate of its own is compared.
  if (m_rate.numerator != -1 && int64_t(m_rate.numerator) * domain.GetSampleRateDenominator() !=
                                    int64_t(domain.GetSampleRateNumerator()) * m_rate.denominator) {
    LogMessage("SimpleClip::GetIsCompatibleWithTapeMode: not matching sample rate: clip is stretched");
    UserWarning(u"Not matching sample rate. Clip is stretched. Cannot overwrite record");
    return false;
  }
  // The setting is two below the byte count: a value of 1 asks for 3 bytes per sample.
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
  // Guarantees a terminator within the array before the path is parsed and printed.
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
  // Write access is tested by really opening the file. It is closed again at once, so this check
  // does not keep it open.
  if (!file.Open(path, kOpenExistingReadWrite, true)) {
    LogMessageW(u"SimpleClip::GetIsCompatibleWithTapeMode: %s is not writeable", path);
    UserWarning(u": %s is not writeable. Cannot overwrite record", path);
    return false;
  }
  file.Close();
  return true;
}

void SimpleClip::Serialize(VArchive& archive) {
  VClip::Serialize(archive);
  const int32_t v = archive.GetVersion();
  const bool loading = !archive.IsStoring();
  // Up to version 12 the sound object itself is archived. Later versions write the identity and
  // find the sound through it.
  if (v <= 12) {
    ArchiveObject(archive, m_sound);
  } else {
    archive.Archive(m_mediaGuid);
    // A generated sound is archived along with its identity instead of being looked up.
    if (m_mediaGuid.GetKind() == MediaGuid::kKindGenerated) {
      if (!archive.IsRegistering()) LogMessage("SimpleClip::Serialize: virtual sound being serialised");
      ArchiveObject(archive, m_sound);
    } else if (loading) {
      m_sound.Release();
      m_sound = AsSound(FindMediaByGuid(m_mediaGuid));
      // Missing media does not stop the load: the clip keeps its identity and duration and counts
      // as offline.
      if (!m_sound) LogMessageW(u"Media doesnt exist %s", m_mediaGuid.ToString());
    }
  }
  if (v >= 70) ArchiveObject(archive, m_eqModule);
  if (v >= 82) {
    // The phase bit travels as an int32 of 0 or 1, so its position within m_flags is not part of
    // the archive format.
    int32_t phase = IsPhaseInverted() ? 1 : 0;
    archive.Archive(phase);
    if (loading) SetPhaseInverted(phase != 0);
  }
  if (v >= 84) archive.Archive(m_marked);
}
