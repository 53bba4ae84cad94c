/*
 * Plays an inner edit list as if it were one clip: a fill turns the asked time into the edit
 * list's time and reads from a playlist calculated from that list. Edits to the contents
 * recalculate the playlist at once, while a new edit list or a load only clears m_playlistValid,
 * and the next fill calculates on demand. Clones share the edit list, the playlist and the master
 * group, so a change to the contents through one copy reaches the others.
 */
#include "timeline/model/GroupClip.h"

#include <cstring>
#include <vector>

#include "base/AutoLockCS.h"
#include "base/DynamicNames.h"
#include "base/Log.h"
#include "base/VArchive.h"
#include "base/VException.h"
#include "media/audio/SampleFormats.h"
#include "media/audio/SampleProcessing.h"
#include "timeline/model/EditList.h"
#include "timeline/model/MasterGroup.h"
#include "timeline/model/SimplePlaylist.h"

namespace {
const DynamicNames g_groupClipName("GroupClip", [] { return Ptr<VObject>(new GroupClip()); });

// A rate without a denominator gives 0, which the sample fill refuses instead of dividing by it.
double Quotient(const ClipRate& rate) {
  return rate.denominator == 0 ? 0.0 : double(rate.numerator) / double(rate.denominator);
}

// The temporary buffer of a converted-rate fill holds three times the request, so
// rate quotients above 3 cannot be played.
constexpr double kMaxRateQuotient = 3.0;
}  // namespace

GroupClip::GroupClip() : m_playlist(new SimplePlaylist()), m_editList(new EditList()) { m_gainTenthsDb = 0; }

GroupClip::GroupClip(const GroupClip& other)
    : VClip(other),
      m_masterGroup(other.m_masterGroup),
      m_playlist(other.m_playlist),
      m_editList(other.m_editList),
      m_playlistValid(other.m_playlistValid.load(std::memory_order_acquire)),
      m_groupRate(ClipRate{48000, 1}),
      m_mediaType(other.m_mediaType) {
  if (m_masterGroup) m_masterGroup->RegisterClone(this, &other, m_mediaType);
}

GroupClip::~GroupClip() {
  // Takes back the registration made on cloning or loading, so the master group does not keep a
  // pointer to a dead clip.
  if (m_masterGroup) m_masterGroup->RemoveClip(this);
}

const char* GroupClip::GetClassName() const { return "GroupClip"; }

int32_t GroupClip::GetMediaType() { return m_mediaType; }

// Leaves the duration alone, so the end moves along. SetEnd measures from the start, so when both
// change the start must be set first.
void GroupClip::SetStart(const SAMPLE64& start) { m_start = start; }

void GroupClip::SetEnd(const SAMPLE64& end) { m_duration = end - m_start; }

void GroupClip::SetDuration(const SAMPLE64& duration) { m_duration = duration; }

void GroupClip::SetSourceOffset(const SAMPLE64& offset) { m_sourceOffset = offset; }

SAMPLE64 GroupClip::OriginalDuration() {
  if (m_masterGroup) return m_masterGroup->GetExtent();
  Ptr<EditList> editList = m_editList;
  if (editList) return editList->GetEndTime() - editList->GetStartTime();
  return SAMPLE64::Undefined();
}

Ptr<VClip> GroupClip::Clone() { return Ptr<VClip>(new GroupClip(*this)); }

void GroupClip::SetTrackIndex(int32_t index) {
  // Must come before the base class call: the master group is told the index the clip is leaving.
  if (m_masterGroup) m_masterGroup->NoteTrackChange(this, m_trackIndex);
  VClip::SetTrackIndex(index);
}

int32_t GroupClip::GetClipType() { return kClipTypeGroup; }

Ptr<MasterGroup> GroupClip::GetMasterGroup() const { return m_masterGroup; }

void GroupClip::SetMasterGroup(const Ptr<MasterGroup>& group) { m_masterGroup = group; }

Ptr<EditList> GroupClip::GetEditList() const { return m_editList; }

Ptr<SimplePlaylist> GroupClip::GetPlaylist() const { return m_playlist; }

void GroupClip::SetEditList(const Ptr<EditList>& editList) {
  m_editList = editList;
  m_playlistValid.store(false, std::memory_order_release);
}

// The flag is set with release order only after the calculation, so a thread that reads it as true
// in EnsurePlaylist also sees the finished entries.
void GroupClip::Recalculate(const Ptr<EditList>& editList, const Ptr<SimplePlaylist>& playlist) {
  if (!editList || !playlist) return;
  editList->CalculatePlaylist(playlist);
  m_playlistValid.store(true, std::memory_order_release);
}

// Takes a clip placed in the group's outer time and moves it to inner time: with the group at
// 1000, a clip at 1200 lands at 200. The first clip into an empty list sets the media type that
// later ones must match.
bool GroupClip::AddClip(const Ptr<VClip>& clip, int32_t layer) {
  Ptr<EditList> editList = m_editList;
  if (!editList) ORVIX_THROW_NONFATAL(u"GroupClip does not contain an editlist");
  if (!clip) return false;
  if (editList->IsEmpty()) {
    m_mediaType = clip->GetMediaType();
  } else if (clip->GetMediaType() != m_mediaType) {
    LogMessage("Different media types were attempted to be placed inside a group clip");
    return false;
  }
  const SAMPLE64 moved = clip->MoveBy(-m_start);
  // At a layer: a new layer at that index, as a track places a clip; Rebuild lets the
  // clips settle afterwards.
  const bool placed =
      layer == -1 ? editList->AddClipOnTop(clip) : editList->InsertClipAtLayer(clip, layer, false, false);
  // Undoes the distance that MoveBy reported.
  if (!placed) {
    // The edit list refused the clip (one of no length): it stays where it was.
    clip->MoveBy(-moved);
    return false;
  }
  Recalculate(editList, m_playlist);
  return true;
}

void GroupClip::Rebuild() {
  Ptr<EditList> editList = m_editList;
  if (!editList) return;
  editList->SettleLayers(0);
  Recalculate(editList, m_playlist);
}

void GroupClip::EnsurePlaylist() {
  if (m_playlistValid.load(std::memory_order_acquire)) return;
  Ptr<EditList> editList = m_editList;
  if (!editList) return;
  // Several render threads may find the playlist invalid at once: the edit list's
  // own lock lets one of them recalculate it. Copies share the playlist but each has
  // its own flag: when a copy already calculated this edit list into it, it is not
  // calculated again under the feet of the copy's readers.
  AutoLockCS lock(editList->GetLock());
  if (m_playlistValid.load(std::memory_order_acquire)) return;
  Ptr<SimplePlaylist> playlist = m_playlist;
  if (playlist && editList->GetLastPlaylist() == playlist) {
    m_playlistValid.store(true, std::memory_order_release);
    return;
  }
  Recalculate(editList, playlist);
}

// Shifts the inner clips by delta while the group itself stays in place.
void GroupClip::MoveContents(const SAMPLE64& delta) {
  Ptr<EditList> editList = m_editList;
  if (!editList) return;
  {
    AutoLockCS lock(editList->GetLock());
    // The clips in start order from the edit list's start, each once.
    std::vector<Ptr<VClip>> clips;
    EditList::EventPosition position;
    int32_t changeCount = 0;
    Ptr<VClip> clip = editList->GetFirstClipFrom(editList->GetStartTime(), &changeCount, nullptr, &position);
    const Ptr<VClip> first = clip;
    // The walk comes round to the first clip, which ends it; the guard bounds it should that clip
    // not be met again.
    for (int32_t guard = 2 * editList->GetClipCount() + 2; clip && guard > 0; --guard) {
      clips.push_back(clip);
      clip = editList->GetClipAtPosition(-1, &position);
      if (clip.get() == first.get()) break;
    }
    // Moved only after all are collected, since changing starts during the walk would disturb the
    // order it follows.
    for (const Ptr<VClip>& c : clips) c->MoveBy(delta);
  }
  editList->SettleLayers(0);
  // Needed before Recalculate, because CalculatePlaylist makes a new event list only when the
  // present one is empty and would otherwise sweep the old times.
  editList->GenerateEventList();
  Recalculate(editList, m_playlist);
}

bool GroupClip::FillBufferWithSamples(void* buffer, const SAMPLE64& time, int32_t count, int32_t bytesPerSample,
                                      bool applyGain, bool applyEq, int32_t fadeBehaviour) {
  Ptr<SimplePlaylist> playlist = m_playlist;
  if (!playlist) ORVIX_THROW_NONFATAL(u"GroupClip does not have a playlist");
  if (buffer == nullptr || count < 0 || bytesPerSample < 1 || bytesPerSample > 4) return false;
  EnsurePlaylist();
  // With the group at 1000 and a source offset of 50, time 1200 reads the playlist at 250.
  SAMPLE64 p = (time - m_start) + GetSourceOffset();
  // A numerator of -1 means that the clip sets no rate of its own, so samples are read one to one,
  // as they are when both rates are equal.
  if (m_rate.numerator == -1 || Quotient(m_groupRate) == Quotient(m_rate)) {
    if (!playlist->FillBufferWithSamples(buffer, p, count, bytesPerSample, false, true, true)) return false;
  } else {
    const double clipRate = Quotient(m_rate);
    const double r = clipRate == 0.0 ? 0.0 : Quotient(m_groupRate) / clipRate;
    if (r <= 0.0 || r > kMaxRateQuotient) {
      LogMessage("GroupClip::FillBufferWithSamples: rate %d/%d cannot be played", m_rate.numerator,
                 m_rate.denominator);
      ZeroSamples(count, buffer, bytesPerSample);
      return false;
    }
    // With a group rate of 48000 and a clip rate of 24000, r is 2: a request for 100 samples at
    // position 250 reads 200 from 500 and fits them into 100.
    p = SAMPLE64(int64_t(p.GetSamples() * r));
    const int64_t m = int64_t(double(count) * r);
    // Since r is at most 3, the m samples read always fit; the extra sample keeps the buffer from
    // being empty when count is 0.
    std::vector<uint8_t> temporary(size_t(3) * size_t(count) * size_t(bytesPerSample) + size_t(bytesPerSample));
    if (m > 0 && !playlist->FillBufferWithSamples(temporary.data(), p, int32_t(m), bytesPerSample, false, true, true)) {
      return false;
    }
    StretchSamples16(false, bytesPerSample, temporary.data(), buffer, count, m);
  }
  if (applyGain && m_gainTenthsDb != 0) ApplyGain(count, GetGain(), buffer, bytesPerSample);
  if (applyEq) LogMessage("GroupClip::FillBufferWithSamples: eq not applied");
  if (fadeBehaviour != 0) LogMessage("GroupClip::FillBufferWithSamples: fades not applied");
  return true;
}

bool GroupClip::FillBufferWithProfiles(int16_t* buffer, const SAMPLE64& time, int32_t count, double samplesPerValue,
                                       int32_t* extraGainTenthsDb) {
  Ptr<SimplePlaylist> playlist = m_playlist;
  if (!playlist) ORVIX_THROW_NONFATAL(u"GroupClip does not have a playlist");
  if (count == 0) return true;
  if (buffer == nullptr || count < 0) return false;
  EnsurePlaylist();
  SAMPLE64 position = (time - m_start) + m_sourceOffset;
  double step = samplesPerValue;
  if (m_rate.numerator != -1) {
    const double clipRate = Quotient(m_rate);
    const double q = clipRate == 0.0 ? 0.0 : Quotient(GetMediaRate()) / clipRate;
    // Values are asked for at a wider or narrower step instead of being stretched afterwards, so
    // no temporary buffer limits the quotient. With q at 2, a step of 256 becomes 512 and the
    // position doubles.
    step *= q;
    position = SAMPLE64(int64_t(position.GetSamples() * q));
  }
  if (!playlist->FillBufferWithProfiles(buffer, position, count, step, extraGainTenthsDb)) return false;
  // Profile values are 16-bit, hence the sample size of 2.
  if (m_gainTenthsDb != 0) ApplyGain(count, GetGain(), buffer, 2);
  return true;
}

// The fields must keep this order and these version limits, or older archives would be read out of
// step.
void GroupClip::Serialize(VArchive& archive) {
  VClip::Serialize(archive);
  const int32_t v = archive.GetVersion();
  const bool loading = !archive.IsStoring();
  ArchiveObject(archive, m_editList);
  if (v > 3) ArchiveObject(archive, m_playlist);
  if (loading) {
    // Even a playlist read from the archive counts as stale, so the first fill calculates it again
    // from the edit list.
    m_playlistValid.store(false, std::memory_order_release);
    if (!m_editList) {
      // A damaged file: the group keeps an empty edit list rather than none.
      LogMessage("GroupClip::Serialize: group clip without an edit list");
      m_editList = new EditList();
    }
    if (!m_playlist) m_playlist = new SimplePlaylist();
  }
  if (v > 6) {
    ArchiveObject(archive, m_masterGroup);
    // Only a loaded clip has to join its group here.
    if (loading && m_masterGroup) m_masterGroup->AddClip(this);
  }
  if (v >= 12) archive.Archive(m_mediaType);
}
