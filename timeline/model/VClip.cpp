#include "timeline/model/VClip.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "base/Log.h"
#include "base/VArchive.h"
#include "runtime/FrameRate.h"
#include "runtime/TimeDomain.h"
#include "timeline/model/ClipMedia.h"
#include "timeline/model/CrossFadeAudioClip.h"
#include "timeline/model/LinearDissolve.h"

double SystemSampleRate() {
  const TimeDomain& domain = *g_pTimeDomain;
  const int32_t denominator = domain.GetSampleRateDenominator();
  return denominator == 0 ? 0.0 : double(domain.GetSampleRateNumerator()) / double(denominator);
}

VClip::VClip() = default;

VClip::VClip(const VClip& other)
    : VObject(other),
      m_duration(other.m_duration),
      m_sourceOffset(other.m_sourceOffset),
      m_start(other.m_start),
      m_originTime(other.m_originTime),
      m_syncPoint(other.m_syncPoint),
      m_channel(other.m_channel),
      m_layer(other.m_layer),
      m_muted(other.m_muted),
      m_transparent(other.m_transparent),
      m_trackIndex(other.m_trackIndex),
      m_colour(other.m_colour),
      m_gainTenthsDb(other.m_gainTenthsDb),
      m_fadeOutClip(other.m_fadeOutClip),
      m_fadeInClip(other.m_fadeInClip),
      m_rate(other.m_rate),
      m_linkGroup(other.m_linkGroup),
      m_channelIndex(other.m_channelIndex),
      m_channelCount(other.m_channelCount),
      m_marked(other.m_marked),
      m_fadeIn(other.m_fadeIn),
      m_fadeOut(other.m_fadeOut),
      m_selected(other.m_selected),
      m_tagged(other.m_tagged),
      m_heardInPlaylist(other.m_heardInPlaylist),
      m_effectName(other.m_effectName) {
  std::memcpy(m_name, other.m_name, sizeof m_name);
}

VClip::~VClip() = default;

std::u16string VClip::GetEffectName() const { return m_effectName; }

void VClip::SetEffectName(const std::u16string& name) { m_effectName = name; }

const char* VClip::GetClassName() const { return "VClip"; }

int32_t VClip::GetMediaType() { return 0; }
Ptr<VMedia> VClip::GetMedia() { return Ptr<VMedia>(); }
void VClip::ReleaseMedia() {}
bool VClip::IsMediaOffline() { return false; }

void VClip::SetStart(const SAMPLE64& start) { m_start = start; }

void VClip::SetStartPtu(int64_t ptu, const TimeDomain& domain) { m_start.FromPtu(ptu, domain); }

SAMPLE64 VClip::GetEnd() { return m_start + m_duration; }

void VClip::ClampFadesToDuration() {
  const int64_t duration = m_duration.GetPtu();
  if (m_fadeIn.length.GetPtu() > duration) m_fadeIn.length = m_duration;
  if (m_fadeIn.length.GetPtu() + m_fadeOut.length.GetPtu() > duration) {
    m_fadeOut.length = SAMPLE64(PTU(duration - m_fadeIn.length.GetPtu()));
  }
}

void VClip::SetEnd(const SAMPLE64& end) {
  if (IsReverse()) {
    const SAMPLE64 tail = GetTailLength();
    m_duration = end - m_start;
    m_sourceOffset = OriginalDuration() - m_duration - tail;
  } else {
    m_duration = end - m_start;
  }
  ClampFadesToDuration();
}

void VClip::SetDuration(const SAMPLE64& duration) {
  if (IsReverse()) {
    // The end moves; the offset stored from the media's end grows by what it gave up.
    const SAMPLE64 given = GetEnd() - (m_start + duration);
    m_sourceOffset = m_sourceOffset + given;
  }
  m_duration = duration;
  ClampFadesToDuration();
}

SAMPLE64 VClip::GetSourceOffset() { return IsReverse() ? GetTailLength() : m_sourceOffset; }

void VClip::SetSourceOffset(const SAMPLE64& offset) {
  if (IsReverse()) {
    m_sourceOffset = OriginalDuration() - m_duration - offset;
  } else {
    m_sourceOffset = offset;
  }
}

SAMPLE64 VClip::OriginalDuration() { return m_duration; }

SAMPLE64 VClip::GetTailLength() { return OriginalDuration() - m_duration - m_sourceOffset; }

void VClip::SetOriginTime(const SAMPLE64& time) { m_originTime = time; }
SAMPLE64 VClip::GetOriginTime() { return m_originTime; }
SAMPLE64 VClip::GetOriginTimeAtStart() { return m_originTime + GetSourceOffset(); }

void VClip::SetFadeInLength(const SAMPLE64& length) {
  if (m_fadeIn.length.GetPtu() == 0) {
    m_fadeIn.level = -30;
    m_fadeIn.curve = 50;
    m_fadeIn.length = SAMPLE64();
  }
  m_fadeIn.length = length < SAMPLE64(int32_t(0)) ? SAMPLE64() : length;
  ClampFades(0);
}

void VClip::SetFadeOutLength(const SAMPLE64& length) {
  if (m_fadeOut.length.GetPtu() == 0) {
    m_fadeOut.level = -30;
    m_fadeOut.curve = 50;
    m_fadeOut.length = SAMPLE64();
  }
  m_fadeOut.length = length < SAMPLE64(int32_t(0)) ? SAMPLE64() : length;
  ClampFades(1);
}

void VClip::ClampFades(int32_t mode) {
  if (mode == 2) {
    if (m_fadeOut.length.GetPtu() == 0) {
      mode = 0;
    } else if (m_fadeIn.length.GetPtu() == 0) {
      mode = 1;
    }
  }
  // A duration that is 0, or negative on the circle (an end set before the start).
  if (m_duration <= SAMPLE64(int32_t(0))) {
    LogMessage("Error - clip with duration <=0");
    m_fadeIn.length = SAMPLE64();
    m_fadeOut.length = SAMPLE64();
    return;
  }
  const int64_t duration = m_duration.GetPtu();
  int64_t in = m_fadeIn.length.GetPtu();
  int64_t out = m_fadeOut.length.GetPtu();
  if (in + out <= duration) return;
  if (mode == 0) {
    in = std::min(in, duration);
    if (in + out > duration) out = duration - in;
  } else if (mode == 1) {
    out = std::min(out, duration);
    if (in + out > duration) in = duration - out;
  } else {
    const SAMPLE64 oldSum(PTU(in + out));
    LogMessageW(u"Old in %s out %s", SAMPLE64(PTU(in)).ToString(), SAMPLE64(PTU(out)).ToString());
    const long double r = static_cast<long double>(duration) / static_cast<long double>(in + out);
    in = static_cast<int64_t>(static_cast<long double>(in) * r);
    out = static_cast<int64_t>(static_cast<long double>(out) * r);
    if (in + out > duration) out = duration - in;
    LogMessageW(u"new in %s out %s total %s, %I64d %I64d total %I64d, duration: %I64d", SAMPLE64(PTU(in)).ToString(),
                SAMPLE64(PTU(out)).ToString(), oldSum.ToString(), in, out, in + out, duration);
  }
  m_fadeIn.length = SAMPLE64(PTU(in));
  m_fadeOut.length = SAMPLE64(PTU(out));
}

void VClip::SetFadeIn(const FadeRecord& fade) {
  m_fadeIn = fade;
  ClampFades(0);
}

void VClip::SetFadeOut(const FadeRecord& fade) {
  m_fadeOut = fade;
  ClampFades(1);
}

void VClip::SetFades(const FadeRecord& fadeIn, const FadeRecord& fadeOut) {
  m_fadeIn = fadeIn;
  m_fadeOut = fadeOut;
  ClampFades(2);
}

FadeRecord* VClip::GetFadeIn() { return &m_fadeIn; }
FadeRecord* VClip::GetFadeOut() { return &m_fadeOut; }

FadeRecord* VClip::GetFadeAt(const SAMPLE64& time) {
  if (m_fadeIn.length.GetPtu() != 0 && time.IsInsideHalfOpen(m_start, m_start + m_fadeIn.length)) return &m_fadeIn;
  const SAMPLE64 end = GetEnd();
  if (m_fadeOut.length.GetPtu() != 0 && time.IsInsideHalfOpen(end - m_fadeOut.length, end)) return &m_fadeOut;
  return nullptr;
}

SAMPLE64 VClip::Wrapped(const SAMPLE64& t) { return SAMPLE64(PTU(t.GetPtu())); }

SAMPLE64 VClip::GetFadeInLength() {
  const SAMPLE64 length = Wrapped(m_fadeIn.length);
  return m_duration.GetPtu() < length.GetPtu() ? m_duration : length;
}

SAMPLE64 VClip::GetFadeOutLength() {
  const SAMPLE64 length = Wrapped(m_fadeOut.length);
  return m_duration.GetPtu() < length.GetPtu() ? m_duration : length;
}

SAMPLE64 VClip::GetPlayFadeOutLength() { return GetFadeOutLength(); }

int32_t VClip::GetFadeInState() { return GetFadeInLength().GetPtu() > 0 ? 1 : 0; }
int32_t VClip::GetFadeOutState() { return GetFadeOutLength().GetPtu() > 0 ? 1 : 0; }

Ptr<VClip> VClip::GetFadeInClip(bool rebuild) {
  if (!rebuild && m_fadeInClip) return m_fadeInClip;
  Ptr<VClip> made;
  if (GetMediaType() != 0) {
    Ptr<LinearDissolve> dissolve(new LinearDissolve(Ptr<VClip>(), Ptr<VClip>(this), false));
    // The user's dissolve curve survives a rebuild.
    if (Ptr<LinearDissolve> earlier = PtrCast<LinearDissolve>(m_fadeInClip)) {
      dissolve->SetSegments(earlier->GetSegments());
    }
    made = dissolve;
  } else {
    Ptr<CrossFadeAudioClip> fade(new CrossFadeAudioClip(Ptr<VClip>(), Ptr<VClip>(this), false));
    fade->SetFade(m_fadeIn);
    made = fade;
  }
  made->SetStart(m_start);
  made->SetDuration(GetFadeInLength());
  made->SetLayer(m_layer);
  return made;
}

Ptr<VClip> VClip::GetFadeOutClip(bool rebuild) {
  if (!rebuild && m_fadeOutClip) return m_fadeOutClip;
  Ptr<VClip> made;
  if (GetMediaType() != 0) {
    Ptr<LinearDissolve> dissolve(new LinearDissolve(Ptr<VClip>(this), Ptr<VClip>(), true));
    if (Ptr<LinearDissolve> earlier = PtrCast<LinearDissolve>(m_fadeOutClip)) {
      dissolve->SetSegments(earlier->GetSegments());
    }
    made = dissolve;
  } else {
    Ptr<CrossFadeAudioClip> fade(new CrossFadeAudioClip(Ptr<VClip>(this), Ptr<VClip>(), true));
    fade->SetFade(m_fadeOut);
    made = fade;
  }
  made->SetStart(GetEnd() - GetFadeOutLength());
  made->SetDuration(GetFadeOutLength());
  made->SetLayer(m_layer);
  return made;
}
void VClip::SetFadeInClip(const Ptr<VClip>& clip) { m_fadeInClip = clip; }
void VClip::SetFadeOutClip(const Ptr<VClip>& clip) { m_fadeOutClip = clip; }

ClipRate VClip::GetMediaRate() { return ClipRate{48000, 1}; }
ClipRate VClip::GetRate() { return m_rate; }
void VClip::SetRate(const ClipRate& rate) { m_rate = rate; }

double VClip::GetRateRatio() {
  if (m_rate.numerator == -1) return 1.0;
  if (m_rate.denominator == 0) return 0.0;
  const double system = SystemSampleRate();
  if (system == 0.0) return 0.0;
  return (double(m_rate.numerator) / double(m_rate.denominator)) / system;
}

void VClip::SetRateRatio(double ratio) {
  int32_t numerator = static_cast<int32_t>(SystemSampleRate() * ratio * 1000.0);
  int32_t denominator = 1000;
  ReduceFraction(numerator, denominator);
  m_rate = ClipRate{numerator, denominator};
}

bool VClip::NeedsLiveSrc() {
  if (m_rate.numerator == -1) return false;
  const TimeDomain& domain = *g_pTimeDomain;
  return int64_t(m_rate.numerator) * domain.GetSampleRateDenominator() !=
         int64_t(domain.GetSampleRateNumerator()) * m_rate.denominator;
}

SAMPLE64 VClip::GetSyncPointTime() {
  const SAMPLE64 p = m_syncPoint - m_sourceOffset;
  if (SAMPLE64(int32_t(0)) < p && p <= m_duration) return m_start + p;
  return m_start;
}

void VClip::SetSyncPointTime(const SAMPLE64& time) { m_syncPoint = time - m_start + GetSourceOffset(); }

SAMPLE64 VClip::MoveBy(const SAMPLE64& delta) {
  const SAMPLE64 old = m_start;
  SetStart(m_start + delta);
  return m_start - old;
}

void VClip::MoveTo(const SAMPLE64& time) { SetStart(time); }

void VClip::MoveSyncPointTo(const SAMPLE64& time) {
  const SAMPLE64 p = m_syncPoint - m_sourceOffset;
  if (SAMPLE64(int32_t(0)) < p && p <= m_duration) {
    MoveTo(time - p);
  } else {
    MoveTo(time);
  }
}

const char16_t* VClip::GetName() { return m_name; }

void VClip::SetName(const char16_t* name) {
  int i = 0;
  if (name != nullptr) {
    for (; i < kNameLength - 1 && name[i] != 0; ++i) m_name[i] = name[i];
  }
  for (; i < kNameLength; ++i) m_name[i] = 0;
}

const char16_t* VClip::GetDescription() { return GetName(); }

float VClip::GetGain() { return static_cast<float>(TenthsDbToGain(m_gainTenthsDb)); }
int32_t VClip::GetGainTenthsDb() { return m_gainTenthsDb; }
void VClip::SetGainTenthsDb(int32_t gain) { m_gainTenthsDb = gain; }

bool VClip::HasEq() { return false; }
void VClip::SetEqSettings(const EqSettings*) {}
EqSettings* VClip::GetEqSettings() { return nullptr; }
void VClip::RemoveEq() {}
bool VClip::GetEqKeepFlag() { return false; }
void VClip::SetEqKeepFlag(bool) {}

// A clip without samples of its own renders silence: a caller's buffer never keeps
// what it held before.
bool VClip::FillBufferWithSamples(void* buffer, const SAMPLE64&, int32_t count, int32_t bytesPerSample, bool, bool,
                                  int32_t) {
  if (buffer != nullptr && count > 0 && bytesPerSample > 0) {
    std::memset(buffer, 0, std::size_t(count) * std::size_t(bytesPerSample));
  }
  return false;
}

void VClip::SetTrackIndex(int32_t index) { m_trackIndex = index; }
int32_t VClip::GetTrackIndex() { return m_trackIndex; }
uint32_t VClip::GetColour() { return m_colour; }
bool VClip::HasComponent() { return false; }
void VClip::SetComponent(const Ptr<VObject>&) {}

bool VClip::FillBufferWithProfiles(int16_t*, const SAMPLE64&, int32_t, double, int32_t*) { return false; }

bool VClip::GetVideoFrame(const SAMPLE64&, Ptr<ClipFrameBuffer> frame, int32_t, int32_t) {
  frame.Release();
  return false;
}

bool VClip::IsMediaImported() { return false; }
bool VClip::HasTemporaryGuid() { return false; }
void VClip::SetSelected(bool selected) { m_selected = selected ? 1 : 0; }
bool VClip::IsSelected() { return m_selected != 0; }
void VClip::SetTagged(bool tagged) { m_tagged = tagged ? 1 : 0; }
bool VClip::IsTagged() { return m_tagged != 0; }
MediaGuid VClip::GetMediaGuid() { return MediaGuid(); }

void VClip::SetChannel(int16_t index, int16_t count) {
  m_channelIndex = index;
  m_channelCount = count;
}

int32_t VClip::GetChannelIndex() { return m_channelIndex; }
int32_t VClip::GetChannelCount() { return m_linkGroup != 0 ? m_channelCount : 1; }
bool VClip::IsEqBypassed() { return false; }
void VClip::SetEqBypassed(bool) {}
void VClip::SetMarked(bool marked) { m_marked = marked ? 1 : 0; }
bool VClip::IsMarked() { return m_marked != 0; }
bool VClip::IsEqOverridden() { return false; }
bool VClip::GetIsCompatibleWithTapeMode() { return false; }
int32_t VClip::GetClipType() { return 0; }

int32_t VClip::ResetFadeCaches() {
  m_fadeIn.cacheKey = -1;
  m_fadeOut.cacheKey = -1;
  return -1;
}

bool VClip::IsPhaseInverted() { return false; }
void VClip::SetPhaseInverted(bool) {}

bool VClip::IsInTimeRange(const SAMPLE64& rangeStart, const SAMPLE64& rangeEnd, bool inside) {
  const SAMPLE64 end = GetEnd();
  if (inside) return m_start >= rangeStart && end <= rangeEnd;
  return m_start < rangeEnd && end > rangeStart;
}

// The shared part of every clip's archive form. Fields of later versions are read
// only from the version that introduced them.
void VClip::Serialize(VArchive& archive) {
  const int32_t v = archive.GetVersion();
  const bool loading = !archive.IsStoring();

  SAMPLE64 end;
  if (v >= 5) {
    archive.Archive(m_duration);
  } else {
    if (!loading) end = GetEnd();
    archive.Archive(end);
  }
  archive.Archive(m_sourceOffset);
  archive.Archive(m_start);
  archive.Archive(m_channel);
  archive.Archive(m_layer);
  archive.Archive(m_transparent);
  if (v <= 12) {
    uint8_t dropped = 0;
    archive.Archive(dropped);
  }
  archive.ArchiveString(m_name, kNameLength);
  if (loading) m_name[kNameLength - 1] = 0;
  archive.Archive(m_colour);
  if (loading && v <= 51) m_colour |= 0xFF000000u;
  if (loading && v < 5) SetEnd(end);
  if (v >= 8) {
    archive.Archive(m_originTime);
  } else if (loading) {
    m_originTime = m_start;
  }
  if (v >= 9) archive.Archive(m_trackIndex);
  if (v >= 60) {
    archive.Archive(m_gainTenthsDb);
  } else if (v >= 11) {
    float gain = loading ? 1.0f : GetGain();
    archive.Archive(gain);
    if (loading) SetGainTenthsDb(GainToTenthsDb(gain));
  }
  if (v >= 15) archive.Archive(m_syncPoint);
  if (v >= 16) {
    SAMPLE64 in = Wrapped(m_fadeIn.length);
    SAMPLE64 out = Wrapped(m_fadeOut.length);
    archive.Archive(in);
    archive.Archive(out);
    if (loading) {
      SetFadeInLength(in);
      SetFadeOutLength(out);
    }
  }
  if (v >= 22) archive.Archive(m_rate.numerator, m_rate.denominator);
  if (v >= 23) {
    ArchiveObject(archive, m_fadeInClip);
    ArchiveObject(archive, m_fadeOutClip);
  }
  if (v >= 70) {
    archive.Archive(m_muted);
    archive.Archive(m_linkGroup);
    archive.Archive(m_channelIndex);
    archive.Archive(m_channelCount);
    archive.Archive(m_fadeIn.level);
    archive.Archive(m_fadeIn.curve);
    archive.Archive(m_fadeOut.level);
    archive.Archive(m_fadeOut.curve);
    if (loading) {
      for (FadeRecord* fade : {&m_fadeIn, &m_fadeOut}) {
        fade->cacheKey = -1;
        fade->cache[1] = 0;
        fade->cache[2] = 0;
      }
    }
  }
  if (v >= 71) archive.Archive(m_selected);
  if (v == 83) archive.Archive(m_marked);
}

namespace {
std::atomic<bool> g_circularClipOrder{false};
}  // namespace

void SetCircularClipOrder(bool circular) { g_circularClipOrder.store(circular, std::memory_order_release); }
bool IsCircularClipOrder() { return g_circularClipOrder.load(std::memory_order_acquire); }
