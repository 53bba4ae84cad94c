/*
 * Keeps timeline entries ordered by start time and renders audio samples, profiles and video
 * frames from whichever entry covers a requested time. GetClipAtTime is the lookup the fills build
 * on: it returns the entry, or in a gap a position from which GetNext reaches the entry that
 * follows. Positions travel with the change count they were read under, and a step given an
 * outdated count returns null. GetNext and GetPrevious wrap round the ends, so full walks stop on
 * meeting their first entry again. Methods call one another with the lock held, which relies on a
 * thread being able to enter it twice.
 */
#include "timeline/model/SimplePlaylist.h"

#include <cstdlib>
#include <vector>

#include "base/AutoLockCS.h"
#include "base/DynamicNames.h"
#include "base/Log.h"
#include "base/VException.h"
#include "media/audio/SampleFormats.h"
#include "media/audio/SampleProcessing.h"
#include "timeline/model/ClipMedia.h"
#include "timeline/model/VClip.h"
#include "timeline/model/VClipFade.h"

namespace {

const DynamicNames g_simplePlaylistName("SimplePlaylist", [] { return Ptr<VObject>(new SimplePlaylist()); });

// The span used when an empty playlist reports an undefined remaining length. At 281474976710655
// samples it exceeds any 32-bit count, so the sample fill treats the whole request as one silent
// piece.
constexpr double kUndefinedSpanSamples = double((int64_t(1) << 48) - 1);

const char16_t* Text(const SAMPLE64& t) { return t.ToString(); }

void InvalidatePosition(VPlaylist::Position* position) {
  if (position == nullptr) return;
  *position = VPlaylist::Position{};
}

// Logs one clip and, for an audio crossfade, its two sides, then calls itself on each side so that
// a crossfade nested in a crossfade is opened up too. The indent is three spaces a level: Dump
// starts at depth 1, so the sides recurse with six. A null clip logs nothing.
void DumpClipTree(const char16_t* prefix, const Ptr<VClip>& clip, int depth) {
  if (!clip) return;
  std::u16string indent(std::size_t(depth) * 3, u' ');
  const SAMPLE64 start = clip->GetStart();
  const SAMPLE64 duration = clip->GetDuration();
  const SAMPLE64 end = clip->GetEnd();
  // ToString uses a rotating buffer: copy each value before the next call.
  std::u16string s(Text(start)), d(Text(duration)), e(Text(end));
  LogMessageW(u"%s%s-----> @ %s: Duration = %s end = %s. %s", prefix, indent.c_str(), s.c_str(), d.c_str(), e.c_str(),
              clip->GetName());
  if (clip->GetClipType() != kClipTypeAudioCrossfade) return;
  VClipFade* fade = AsFadeClip(clip.get());
  const Ptr<VClip> sides[2] = {fade->GetFromClip(), fade->GetToClip()};
  const char16_t* labels[2] = {u"%s%s  from @ %s: Duration = %s end = %s. %s",
                               u"%s%s  to   @ %s: Duration = %s end = %s. %s"};
  for (int i = 0; i < 2; ++i) {
    if (!sides[i]) continue;
    std::u16string ss(Text(sides[i]->GetStart())), sd(Text(sides[i]->GetDuration())), se(Text(sides[i]->GetEnd()));
    LogMessageW(labels[i], prefix, indent.c_str(), ss.c_str(), sd.c_str(), se.c_str(), sides[i]->GetName());
    DumpClipTree(prefix, sides[i], depth + 1);
  }
}

}  // namespace

VPlaylist::VPlaylist() = default;
VPlaylist::~VPlaylist() = default;

SimplePlaylist::SimplePlaylist() = default;

SimplePlaylist::~SimplePlaylist() { Clear(); }

const char* SimplePlaylist::GetClassName() const { return "SimplePlaylist"; }

// Callers change the set first and raise the count afterwards. The release half of the increment
// pairs with the acquire load in GetChangeCount, so a thread that sees the new count also sees the
// writes made before it.
void SimplePlaylist::MarkChanged() { m_changeCount.fetch_add(1, std::memory_order_acq_rel); }

int32_t SimplePlaylist::GetCount() {
  AutoLockCS lock(m_lock);
  return m_entries.GetCount();
}

void SimplePlaylist::Clear() {
  {
    AutoLockCS lock(m_lock);
    m_entries.RemoveAll();
  }
  MarkChanged();
}

void SimplePlaylist::TakeEntriesFrom(SimplePlaylist& other) {
  // Without this test the RemoveAll below would empty the very set that is about to be read.
  if (&other == this) return;
  {
    AutoLockCS lock(m_lock);
    AutoLockCS otherLock(other.m_lock);
    m_entries.RemoveAll();
    Position position;
    // The entry objects themselves are handed over through their Ptr, not cloned. The lock order
    // is this playlist first, then the other.
    for (Ptr<PlaylistClip> entry = other.m_entries.GetHead(position); entry; entry = other.m_entries.GetNext(position)) {
      m_entries.Insert(entry);
    }
    other.m_entries.RemoveAll();
  }
  MarkChanged();
  other.MarkChanged();
}

bool SimplePlaylist::AddClip(const SAMPLE64& start, const Ptr<PlaylistClip>& entry) {
  if (!entry) ORVIX_THROW_NONFATAL(u"Invalid clip added to playlist");
  // An entry whose end equals its start covers no time under the half-open test in GetClipAtTime,
  // so no lookup could return it.
  if ((entry->GetEnd() - entry->GetStart()).GetPtu() == 0) ORVIX_THROW_NONFATAL(u"zero length clip added");
  {
    AutoLockCS lock(m_lock);
    // The set is ordered by start time, so the start has to be final before the insert; changing
    // it later would leave the entry at the wrong place in the order.
    entry->SetStart(start);
    m_entries.Insert(entry);
  }
  MarkChanged();
  return true;
}

// Finds the entry covering a time. The three outcomes are told apart by the outputs: a hit fills
// offset and remaining, an empty playlist returns null with remaining undefined, and a gap returns
// null and leaves remaining as the caller had it. In a gap the position is still usable, which is
// how the fills go on to the next entry. All four output pointers may be null.
Ptr<PlaylistClip> SimplePlaylist::GetClipAtTime(const SAMPLE64& time, SAMPLE64* offset, SAMPLE64* remaining,
                                                Position* position, int32_t* version) {
  AutoLockCS lock(m_lock);
  if (version != nullptr) *version = GetChangeCount();
  Position local;
  Position& pos = position != nullptr ? *position : local;
  if (m_entries.IsEmpty()) {
    pos = Position{&m_entries, m_entries.end(), false};
    if (remaining != nullptr) *remaining = SAMPLE64::Undefined();
    return Ptr<PlaylistClip>();
  }
  if (!m_findKey) m_findKey = Ptr<PlaylistClip>(new PlaylistClip());
  m_findKey->SetStart(time);
  m_entries.Find(m_findKey, pos);
  Ptr<PlaylistClip> entry = m_entries.GetAt(pos);
  if (!entry) {
    LogMessage("Something very bad happened");
    return Ptr<PlaylistClip>();
  }
  // The end is exclusive: for an entry from 100 to 200, time 150 gives offset 50 and remaining 50,
  // while time 200 is no longer inside it.
  if (time.IsInsideHalfOpen(entry->GetStart(), entry->GetEnd())) {
    if (offset != nullptr) *offset = time - entry->GetStart();
    if (remaining != nullptr) *remaining = entry->GetEnd() - time;
    return entry;
  }
  return Ptr<PlaylistClip>();
}

// Starts a walk. The version handed out here is the one to pass to the later steps; on an empty
// playlist the result is null and the start is not written.
Ptr<PlaylistClip> SimplePlaylist::GetFirst(SAMPLE64* start, Position* position, int32_t* version) {
  AutoLockCS lock(m_lock);
  if (version != nullptr) *version = GetChangeCount();
  Position local;
  Position& pos = position != nullptr ? *position : local;
  Ptr<PlaylistClip> entry = m_entries.GetHead(pos);
  if (entry && start != nullptr) *start = entry->GetStart();
  return entry;
}

namespace {
// Shared by the steps that take a version: false (position cleared) when stale.
bool VersionHolds(int32_t given, int32_t current, VPlaylist::Position* position) {
  // A version of -1 switches the check off, for callers that hold the lock across the lookup and
  // the step.
  if (given == -1 || given == current) return true;
  LogMessage("playlist has changed - Goodbye");
  InvalidatePosition(position);
  return false;
}
}  // namespace

// Moves on one entry, from the last round to the first, so null means an empty set or an outdated
// version, not the end of the walk. The position is dereferenced and must not be null.
Ptr<PlaylistClip> SimplePlaylist::GetNext(SAMPLE64* start, Position* position, int32_t version) {
  AutoLockCS lock(m_lock);
  if (!VersionHolds(version, GetChangeCount(), position)) {
    if (start != nullptr) *start = SAMPLE64::Undefined();
    return Ptr<PlaylistClip>();
  }
  Ptr<PlaylistClip> entry = m_entries.GetNextWrap(*position);
  if (entry && start != nullptr) *start = entry->GetStart();
  return entry;
}

// Unlike GetNext this does not go round to the first entry, so a loop may simply run until null.
// An outdated version leaves the start unwritten here.
Ptr<PlaylistClip> SimplePlaylist::GetNextNoWrap(SAMPLE64* start, Position* position, int32_t version) {
  AutoLockCS lock(m_lock);
  if (!VersionHolds(version, GetChangeCount(), position)) return Ptr<PlaylistClip>();
  Ptr<PlaylistClip> entry = m_entries.GetNext(*position);
  if (entry && start != nullptr) *start = entry->GetStart();
  return entry;
}

Ptr<PlaylistClip> SimplePlaylist::GetPrevious(SAMPLE64* start, Position* position, int32_t version) {
  AutoLockCS lock(m_lock);
  if (!VersionHolds(version, GetChangeCount(), position)) {
    if (start != nullptr) *start = SAMPLE64::Undefined();
    return Ptr<PlaylistClip>();
  }
  Ptr<PlaylistClip> entry = m_entries.GetPrevWrap(*position);
  if (entry && start != nullptr) *start = entry->GetStart();
  return entry;
}

Ptr<PlaylistClip> SimplePlaylist::GetAt(SAMPLE64* start, const Position& position, int32_t version) {
  AutoLockCS lock(m_lock);
  // The caller's position is const, so a failed version check clears this copy and leaves the
  // original alone.
  Position copy = position;
  if (!VersionHolds(version, GetChangeCount(), &copy)) return Ptr<PlaylistClip>();
  Ptr<PlaylistClip> entry = m_entries.GetAt(position);
  if (entry && start != nullptr) *start = entry->GetStart();
  return entry;
}

// Searches for the entry that plays a clip, either directly or as the top clip of a fade. With a
// usable start position the search begins at the entry after it and ends before the stop entry, or
// before the head if no stop is given; otherwise it covers the whole set and ignores the stop.
// With entries A, B, C, D and a start at B, it tests C and D; with D as the stop, just C.
Ptr<PlaylistClip> SimplePlaylist::FindEntryForClip(const Ptr<VClip>& clip, const Position& start,
                                                   const Ptr<PlaylistClip>& stop, int32_t* version) {
  AutoLockCS lock(m_lock);
  if (version != nullptr) *version = GetChangeCount();
  if (m_entries.IsEmpty()) return Ptr<PlaylistClip>();
  Position pos;
  Ptr<PlaylistClip> entry;
  Ptr<PlaylistClip> end = stop;
  // A position counts as usable if it belongs to this set, is valid and is not at the end.
  const bool fromStart = !(start.set == &m_entries && start.valid && start.it != m_entries.end());
  if (!fromStart) {
    pos = start;
    entry = m_entries.GetNextWrap(pos);
    if (!end) {
      Position first;
      end = m_entries.GetHead(first);
    }
  } else {
    entry = m_entries.GetHead(pos);
    end = entry;
  }
  const Ptr<PlaylistClip> begin = entry;
  while (entry) {
    VClip* entryClip = entry->GetClip().get();
    if (entryClip == clip.get()) return entry;
    if (VClipFade* fade = AsFadeClip(entryClip)) {
      // The test for a non-null clip keeps a search for null from matching a fade that has no top
      // clip.
      if (fade->GetTopClip().get() == clip.get() && clip) return entry;
    }
    entry = m_entries.GetNextWrap(pos);
    // Tested after the step, so the first entry is examined even when it is also the stop. Meeting
    // the first entry again ends the search if the stop is not in the set.
    if (entry.get() == end.get() || entry.get() == begin.get()) break;
  }
  return Ptr<PlaylistClip>();
}

// The callback runs with the lock held. If it adds to or clears this playlist, the count moves on,
// GetNext returns null and the walk ends early.
void SimplePlaylist::ForEachEntry(EntryCallback callback, intptr_t a, intptr_t b) {
  AutoLockCS lock(m_lock);
  Position pos;
  int32_t version = 0;
  const Ptr<PlaylistClip> first = GetFirst(nullptr, &pos, &version);
  Ptr<PlaylistClip> entry = first;
  while (entry) {
    callback(entry, a, b);
    entry = GetNext(nullptr, &pos, version);
    if (entry.get() == first.get()) break;
  }
}

void SimplePlaylist::Dump(const char16_t* prefix) {
  AutoLockCS lock(m_lock);
  Position pos;
  int32_t version = 0;
  const Ptr<PlaylistClip> first = GetFirst(nullptr, &pos, &version);
  for (Ptr<PlaylistClip> entry = first; entry;) {
    const Ptr<VClip>& clip = entry->GetClip();
    std::u16string s(Text(entry->GetStart())), d(Text(entry->GetEnd() - entry->GetStart())), e(Text(entry->GetEnd()));
    LogMessageW(u"%s CLIP @ %s: Duration = %s end = %s. w=%s", prefix, s.c_str(), d.c_str(), e.c_str(),
                clip ? clip->GetName() : u"");
    DumpClipTree(prefix, clip, 1);
    entry = GetNext(nullptr, &pos, version);
    if (entry.get() == first.get()) break;
  }
}

bool SimplePlaylist::FillBufferWithSamples(void* buffer, const SAMPLE64& time, int32_t count, int32_t bytesPerSample,
                                           bool mix, bool applyGain, bool applyEq) {
  if (count <= 0) return true;
  uint8_t* out = static_cast<uint8_t*>(buffer);
  // The fill holds no lock while clips render, so this count is compared before each piece, and a
  // change in between ends the loop.
  const int32_t startVersion = GetChangeCount();
  SAMPLE64 now = time;
  int64_t wanted = count;
  std::vector<uint8_t> scratch;
  bool allRead = true;
  while (GetChangeCount() == startVersion) {
    SAMPLE64 remaining;
    Position pos;
    int32_t version = 0;
    const Ptr<PlaylistClip> entry = GetClipAtTime(now, nullptr, &remaining, &pos, &version);
    bool stale = false;
    bool ahead = false;
    if (!entry && remaining.IsDefined()) {
      SAMPLE64 nextStart;
      // In a gap, the silence lasts until the next entry starts. If the set changed since the
      // lookup, GetNext returns null and the rest of the request is given up as stale.
      const Ptr<PlaylistClip> next = GetNext(&nextStart, &pos, version);
      if (next && pos.valid) {
        remaining = next->GetStart() - now;
        ahead = true;
      } else {
        LogMessage("%s: Playlist is stale", "SimplePlaylist::FillBufferWithSamples");
        remaining = SAMPLE64();
        stale = true;
      }
    }
    const double span = remaining.IsDefined() ? remaining.GetSamples() : kUndefinedSpanSamples;
    int64_t n;
    if (span < double(wanted)) {
      n = static_cast<int64_t>(span + 0.5);
      // A fraction below half a sample rounds to nothing, which would stop the fill, so a piece
      // has at least one sample. With 1000 wanted and 300.4 left in the clip, the first pass
      // renders 300, the next finds 0.4 left and renders 1, and 699 remain for what follows.
      if (n == 0 && (entry || ahead)) n = 1;
    } else {
      n = wanted;
    }
    if (entry) {
      void* target = out;
      if (mix) {
        try {
          // Clips write their output over the target, so mixing renders into a zeroed scratch
          // buffer first and adds that to the caller's samples.
          scratch.assign(std::size_t(n) * std::size_t(bytesPerSample), 0);
        } catch (const std::bad_alloc&) {
          return false;
        }
        target = scratch.data();
      }
      // A clip fills its whole piece, with silence where it cannot be read; the caller
      // hears of such a failure once the rest is rendered. An offline clip is silent
      // by its nature and is no failure of this fill.
      const Ptr<VClip>& clip = entry->GetClip();
      if (!clip->FillBufferWithSamples(target, now, static_cast<int32_t>(n), bytesPerSample, applyGain, applyEq, 0) &&
          !clip->IsMediaOffline()) {
        allRead = false;
      }
      if (mix && bytesPerSample == 4) {
        // The sample mixer leaves float buffers alone: floats are added here.
        float* sum = reinterpret_cast<float*>(out);
        const float* add = reinterpret_cast<const float*>(scratch.data());
        for (int64_t i = 0; i < n; ++i) sum[i] += add[i];
      } else if (mix) {
        MixSamples(n, bytesPerSample, out, bytesPerSample, scratch.data());
      }
    } else if (!mix) {
      // In a gap the buffer is silenced unless mixing, where adding nothing is already right. A
      // count of 0 silences all that is still wanted, since the fill ends just below.
      ZeroSamples(n == 0 ? wanted : n, out, bytesPerSample);
    }
    if (n == 0) {
      // Nothing can advance the fill: the rest stays silent and the caller is told
      // that it did not get what it asked for.
      if (!stale) LogMessage("ERROR - INFINITE LOOP");
      return false;
    }
    out += n * bytesPerSample;
    wanted -= n;
    now = now + SAMPLE64(n);
    if (wanted <= 0) return allRead;
  }
  LogMessage("%s: Stale playlist - returning silence", "SimplePlaylist::FillBufferWithSamples");
  if (!mix) ZeroSamples(wanted, out, bytesPerSample);
  return false;
}

bool SimplePlaylist::FillBufferWithProfiles(int16_t* buffer, const SAMPLE64& time, int32_t count,
                                            double samplesPerValue, int32_t* extraGainTenthsDb) {
  // Held for the whole fill, clip calls included, which is why the GetNext calls below can pass -1
  // as the version.
  AutoLockCS lock(m_lock);
  if (count <= 0) return true;
  bool result = true;
  SAMPLE64 now = time;
  // A single value is the highest peak of the entries met in the window. Each is asked for one
  // value over its full length, from its own start, even if the window covers a part of it.
  if (count == 1) {
    buffer[0] = 0;
    const SAMPLE64 windowEnd = time + samplesPerValue;
    double scanned = 0.0;
    while (scanned < samplesPerValue) {
      SAMPLE64 remaining;
      Position pos;
      const Ptr<PlaylistClip> entry = GetClipAtTime(now, nullptr, &remaining, &pos, nullptr);
      if (entry) {
        int16_t value = 0;
        const SAMPLE64 entryLength = entry->GetEnd() - entry->GetStart();
        result = entry->GetClip()->FillBufferWithProfiles(&value, entry->GetStart(), 1, entryLength.GetSamples(),
                                                          extraGainTenthsDb) && result;
        if (value > buffer[0]) buffer[0] = value;
      } else {
        if (remaining.IsUndefined()) break;
        const Ptr<PlaylistClip> next = GetNext(nullptr, &pos, -1);
        if (!next) break;
        remaining = next->GetStart() - now;
        // The next entry starts beyond the window, so nothing more can contribute.
        if (!next->Overlaps(now, windowEnd)) break;
      }
      const double step = remaining.GetSamples();
      if (step <= 0.0) break;
      scanned += step;
      now = now + remaining;
    }
    return result;
  }
  int64_t done = 0;
  int16_t* out = buffer;
  while (done < count) {
    SAMPLE64 remaining;
    Position pos;
    const Ptr<PlaylistClip> entry = GetClipAtTime(now, nullptr, &remaining, &pos, nullptr);
    const double left = samplesPerValue * double(count - done);
    if (entry) {
      const double span = remaining.GetSamples();
      if (span > left) {
        result = entry->GetClip()->FillBufferWithProfiles(out, now, int32_t(count - done), samplesPerValue,
                                                          extraGainTenthsDb) && result;
        break;
      }
      // The number of whole values that fit in what is left of the clip: 250 samples at 100 per
      // value give 2. A clip with less than one value left gets no call and is passed over.
      const int64_t k = static_cast<int64_t>(span / samplesPerValue);
      if (k > 0) {
        result = entry->GetClip()->FillBufferWithProfiles(out, now, int32_t(k), samplesPerValue, extraGainTenthsDb) &&
                 result;
      }
      const int64_t newDone = static_cast<int64_t>(span / samplesPerValue + double(done));
      out += newDone - done;
      done = newDone;
      now = now + remaining;
      if (k == 0 && span <= 0.0) break;
    } else {
      if (remaining.IsUndefined()) {
        for (int64_t i = done; i < count; ++i) buffer[i] = 0;
        break;
      }
      const Ptr<PlaylistClip> next = GetNext(nullptr, &pos, -1);
      remaining = next ? next->GetStart() - now : SAMPLE64();
      const double span = remaining.GetSamples();
      // The gap reaches past the end of the request, or there is no later entry to move on to, so
      // the rest of the values are zero.
      if (!next || span > left || span <= 0.0) {
        for (int64_t i = done; i < count; ++i) buffer[i] = 0;
        break;
      }
      const int64_t newDone = static_cast<int64_t>(span / samplesPerValue + double(done));
      for (int64_t i = done; i < newDone && i < count; ++i) buffer[i] = 0;
      out += newDone - done;
      done = newDone;
      now = now + remaining;
    }
  }
  return result;
}

bool SimplePlaylist::GetVideoFrame(const SAMPLE64& time, const Ptr<ClipFrameBuffer>& frame, int32_t a, int32_t b) {
  const Ptr<PlaylistClip> entry = GetClipAtTime(time, nullptr, nullptr, nullptr, nullptr);
  if (!entry) {
    if (frame) frame->status = 1;
    return false;
  }
  const Ptr<VClip>& clip = entry->GetClip();
  // Returns without touching the frame's status, unlike the other ways out.
  if (!clip || clip->GetMediaType() != 1) return false;
  const bool filled = clip->GetVideoFrame(time, frame, a, b);
  if (frame) frame->status = filled ? 0 : 2;
  return filled;
}

bool SimplePlaylist::RemoveSoftEditFadeAtEdge(const SAMPLE64& edge) {
  AutoLockCS lock(m_lock);
  Position pos;
  int32_t version = 0;
  Ptr<PlaylistClip> entry = GetClipAtTime(edge, nullptr, nullptr, &pos, &version);
  if (!entry) {
    SAMPLE64 before = edge;
    // Entry ends are exclusive, so an edge at the very end of an entry with nothing after it is
    // found by looking one PTU earlier.
    before.SubtractPtu(1);
    entry = GetClipAtTime(before, nullptr, nullptr, &pos, &version);
  }
  const Ptr<PlaylistClip> first = entry;
  while (entry) {
    LogMessageW(u"SimplePlaylist::RemoveSoftEditFadeAtEdgesearching at %s", entry->GetStart().ToString());
    VClipFade* fade = AsFadeClip(entry->GetClip().get());
    // Both ends are inclusive here, so a fade that merely touches the edge qualifies.
    if (fade != nullptr && entry->GetStart() <= edge && edge <= entry->GetEnd()) {
      const Ptr<VClip> top = fade->GetTopClip();
      if (top) {
        int32_t state = 0;
        bool known = true;
        if (top->GetStart() == entry->GetStart()) {
          LogMessage("In");
          state = top->GetFadeInState();
        } else if (top->GetEnd() == entry->GetEnd()) {
          LogMessage("out");
          state = top->GetFadeOutState();
        } else {
          LogMessage("Dont know");
          known = false;
        }
        if (known && state == 2) {
          // The top clip can replace the fade if it covers the entry's full span. For a fade from
          // 100 to 200, a top clip from 100 to 500 passes and one from 100 to 150 does not. The
          // entry keeps its start and end, so the order of the set is unaffected.
          if (top->GetStart() <= entry->GetStart() && top->GetEnd() >= entry->GetEnd()) {
            entry->SetClip(top);
            LogMessageW(u"Replaced Xfade at %s", entry->GetStart().ToString());
            return true;
          }
          LogMessage("Insufficient time for top clip");
        }
      }
    }
    entry = GetNext(nullptr, &pos, version);
    if (entry.get() == first.get()) break;
  }
  return false;
}
