/*
 * Plays, edits and archives a clip whose material is a small timeline of other clips. A fill maps
 * the requested time into group time, scales it when the clip has a rate of its own, passes the
 * request to the contents object and then applies the clip's gain. The playlist inside is
 * calculated on demand: m_playlistValid tells whether it matches the edit list, edits made through
 * this class recalculate it at once, and loading or replacing the contents clears the flag so that
 * the next fill recalculates it.
 */
#include "timeline/GroupClip.h"

#include <cstring>
#include <vector>

#include "base/DynamicNames.h"
#include "base/Log.h"
#include "base/VArchive.h"
#include "base/VException.h"
#include "media/SampleFormats.h"
#include "media/SampleProcessing.h"
#include "timeline/GroupClipContents.h"
#include "timeline/MasterGroup.h"

namespace {
const DynamicNames g_groupClipName("GroupClip", [] { return Ptr<VObject>(new GroupClip()); });

GroupClipContentsFactory g_contentsFactory = nullptr;

// A zero denominator gives 0 instead of a division by zero; the sample fill then refuses the rate.
double Quotient(const ClipRate& rate) {
  return rate.denominator == 0 ? 0.0 : double(rate.numerator) / double(rate.denominator);
}

// The temporary buffer of a converted-rate fill holds three times the request, so
// rate quotients above 3 cannot be played.
constexpr double kMaxRateQuotient = 3.0;
}  // namespace

GroupClipContents::~GroupClipContents() = default;

void SetGroupClipContentsFactory(GroupClipContentsFactory factory) { g_contentsFactory = factory; }

Ptr<GroupClipContents> MakeGroupClipContents() {
  return g_contentsFactory != nullptr ? g_contentsFactory() : Ptr<GroupClipContents>();
}

GroupClip::GroupClip() : m_contents(MakeGroupClipContents()) { m_gainTenthsDb = 0; }

// The contents handle is shared with the original, while m_playlistValid is separate in each copy.
// m_groupRate starts again at 48000/1 and is not taken from the original.
GroupClip::GroupClip(const GroupClip& other)
    : VClip(other),
      m_masterGroup(other.m_masterGroup),
      m_contents(other.m_contents),
      m_playlistValid(other.m_playlistValid),
      m_groupRate(ClipRate{48000, 1}),
      m_mediaType(other.m_mediaType) {
  if (m_masterGroup) m_masterGroup->RegisterClone(this, &other, m_mediaType);
}

// Withdraws the raw pointer that the copy constructor or Serialize handed to the master group.
GroupClip::~GroupClip() {
  if (m_masterGroup) m_masterGroup->RemoveClip(this);
}

const char* GroupClip::GetClassName() const { return "GroupClip"; }

int32_t GroupClip::GetMediaType() { return m_mediaType; }

void GroupClip::SetStart(const SAMPLE64& start) { m_start = start; }

// Needs the start to be set first, because only the duration is stored. Start 100 and end 300 give
// 200; a later SetStart(150) moves the end to 350.
void GroupClip::SetEnd(const SAMPLE64& end) { m_duration = end - m_start; }

void GroupClip::SetDuration(const SAMPLE64& duration) { m_duration = duration; }

void GroupClip::SetSourceOffset(const SAMPLE64& offset) { m_sourceOffset = offset; }

// The master group's extent takes precedence over the clip's own contents. With neither, the
// result is undefined, not zero.
SAMPLE64 GroupClip::OriginalDuration() {
  if (m_masterGroup) return m_masterGroup->GetExtent();
  if (m_contents) return m_contents->GetEndTime() - m_contents->GetStartTime();
  return SAMPLE64::Undefined();
}

Ptr<VClip> GroupClip::Clone() { return Ptr<VClip>(new GroupClip(*this)); }

void GroupClip::SetTrackIndex(int32_t index) {
  // Must run before the base call, which replaces m_trackIndex: the master group is told the index
  // the clip is leaving.
  if (m_masterGroup) m_masterGroup->NoteTrackChange(this, m_trackIndex);
  VClip::SetTrackIndex(index);
}

int32_t GroupClip::GetClipType() { return kClipTypeGroup; }

void GroupClip::SetContents(const Ptr<GroupClipContents>& contents) {
  m_contents = contents;
  m_playlistValid = false;
}

bool GroupClip::AddClip(const Ptr<VClip>& clip, int32_t layer) {
  if (!m_contents) ORVIX_THROW_NONFATAL(u"GroupClip does not contain an editlist");
  if (!clip) return false;
  // The first clip put into an empty group decides the group's media type, and later clips must
  // match it.
  if (m_contents->IsEmpty()) {
    m_mediaType = clip->GetMediaType();
  } else if (clip->GetMediaType() != m_mediaType) {
    LogMessage("Different media types were attempted to be placed inside a group clip");
    return false;
  }
  // Turns timeline time into group time: in a group starting at 1000, a clip at 1500 moves to 500.
  // The caller's clip object itself is moved, and only after the type test, so a refused clip
  // keeps its position.
  clip->MoveBy(-m_start);
  if (layer == -1) {
    m_contents->AddClipOnTop(clip);
  } else {
    m_contents->InsertClipAtLayer(clip, layer);
  }
  m_contents->CalculatePlaylist();
  m_playlistValid = true;
  return true;
}

void GroupClip::Rebuild() {
  if (!m_contents) return;
  // Layers are settled first because the playlist is calculated from the edit list as it then
  // stands.
  m_contents->SettleLayers(0);
  m_contents->CalculatePlaylist();
  m_playlistValid = true;
}

void GroupClip::EnsurePlaylist() {
  if (m_playlistValid || !m_contents) return;
  m_contents->CalculatePlaylist();
  m_playlistValid = true;
}

void GroupClip::MoveContents(const SAMPLE64& delta) {
  if (!m_contents) return;
  m_contents->MoveAllBy(delta);
  m_contents->SettleLayers(0);
  m_contents->GenerateEventList();
  m_contents->CalculatePlaylist();
  m_playlistValid = true;
}

bool GroupClip::FillBufferWithSamples(void* buffer, const SAMPLE64& time, int32_t count, int32_t bytesPerSample,
                                      bool applyGain, bool applyEq, int32_t fadeBehaviour) {
  Ptr<GroupClipContents> contents = m_contents;
  if (!contents) ORVIX_THROW_NONFATAL(u"GroupClip does not have a playlist");
  if (buffer == nullptr || count < 0 || bytesPerSample < 1 || bytesPerSample > 4) return false;
  EnsurePlaylist();
  // Group time of the first sample: with start 1000, source offset 200 and time 1500, p is 700.
  SAMPLE64 p = (time - m_start) + GetSourceOffset();
  // A numerator of -1 means that the clip has no rate of its own; then, or when both quotients are
  // equal, the samples go straight into the caller's buffer.
  if (m_rate.numerator == -1 || Quotient(m_groupRate) == Quotient(m_rate)) {
    if (!contents->FillBufferWithSamples(buffer, p, count, bytesPerSample)) return false;
  } else {
    const double clipRate = Quotient(m_rate);
    // Group samples consumed per output sample: a group at 48000 and a clip at 24000 give 2, so
    // 100 output samples read 200, starting at twice the position.
    const double r = clipRate == 0.0 ? 0.0 : Quotient(m_groupRate) / clipRate;
    if (r <= 0.0 || r > kMaxRateQuotient) {
      LogMessage("GroupClip::FillBufferWithSamples: rate %d/%d cannot be played", m_rate.numerator,
                 m_rate.denominator);
      ZeroSamples(count, buffer, bytesPerSample);
      return false;
    }
    p = SAMPLE64(int64_t(p.GetSamples() * r));
    const int64_t m = int64_t(double(count) * r);
    // As r is at most 3, m fits into 3 * count samples. The one extra sample keeps the buffer
    // non-empty when count is 0. It starts zeroed, which matters when m truncates to 0 (count 1, r
    // 0.5) and the contents are not asked.
    std::vector<uint8_t> temporary(size_t(3) * size_t(count) * size_t(bytesPerSample) + size_t(bytesPerSample));
    if (m > 0 && !contents->FillBufferWithSamples(temporary.data(), p, int32_t(m), bytesPerSample)) return false;
    StretchSamples16(false, bytesPerSample, temporary.data(), buffer, count, m);
  }
  if (applyGain && m_gainTenthsDb != 0) ApplyGain(count, GetGain(), buffer, bytesPerSample);
  if (applyEq) LogMessage("GroupClip::FillBufferWithSamples: eq not applied");
  if (fadeBehaviour != 0) LogMessage("GroupClip::FillBufferWithSamples: fades not applied");
  return true;
}

bool GroupClip::FillBufferWithProfiles(int16_t* buffer, const SAMPLE64& time, int32_t count, double samplesPerValue,
                                       int32_t* extraGainTenthsDb) {
  Ptr<GroupClipContents> contents = m_contents;
  if (!contents) ORVIX_THROW_NONFATAL(u"GroupClip does not have a playlist");
  // Tested before the buffer, so an empty request succeeds even with a null buffer.
  if (count == 0) return true;
  if (buffer == nullptr || count < 0) return false;
  EnsurePlaylist();
  SAMPLE64 position = (time - m_start) + m_sourceOffset;
  double step = samplesPerValue;
  if (m_rate.numerator != -1) {
    const double clipRate = Quotient(m_rate);
    const double q = clipRate == 0.0 ? 0.0 : Quotient(GetMediaRate()) / clipRate;
    // Position and step take the same factor, so each value still covers the right stretch: 100
    // samples per value with q = 2 reads 200 group samples.
    step *= q;
    position = SAMPLE64(int64_t(position.GetSamples() * q));
  }
  if (!contents->FillBufferWithProfiles(buffer, position, count, step, extraGainTenthsDb)) return false;
  if (m_gainTenthsDb != 0) ApplyGain(count, GetGain(), buffer, 2);
  return true;
}

void GroupClip::Serialize(VArchive& archive) {
  VClip::Serialize(archive);
  const int32_t v = archive.GetVersion();
  const bool loading = !archive.IsStoring();
  // Contents must exist before ArchiveReferences can load into them; without a factory they stay
  // null and that part is passed over.
  if (loading && !m_contents) m_contents = MakeGroupClipContents();
  if (m_contents) {
    m_contents->ArchiveReferences(archive, v);
  } else if (!loading) {
    LogMessage("GroupClip::Serialize: group clip without an edit list");
  }
  if (loading) m_playlistValid = false;
  if (v > 6) {
    ArchiveObject(archive, m_masterGroup);
    if (loading && m_masterGroup) m_masterGroup->AddClip(this);
  }
  // The version tests and their order define the archive layout for both directions. Archives
  // before version 12 leave m_mediaType as it was.
  if (v >= 12) archive.Archive(m_mediaType);
}
