/*
 * Converts between times of day, counted in PTU, and bars, beats and ticks at one tempo and one
 * time signature, measured from an origin that need not be midnight. TempoMap::Locate does the
 * central work: it fills a cursor with bar, tick and the range of whole bars, and both the
 * bars-and-beats readout and BarBeatCursor build on it. A cursor has to be located before it can
 * step, since that gives it its map and limits. The end of the code derives a tempo from a time
 * range and guards the shared global map.
 */
#include "runtime/TempoMap.h"

#include <mutex>
#include <utility>

#include "base/Log.h"
#include "base/VArchive.h"
#include "runtime/TimeDomain.h"
#include "runtime/TimeMath.h"

using timemath::FloorDivide;

namespace {

bool IsPowerOfTwo(int32_t v) { return v > 0 && (v & (v - 1)) == 0; }

// 672000 ticks hold 2^8: a beat of a 1/256 is the shortest whole number of ticks.
constexpr int32_t kMaxTimeSignaturePart = 256;

SAMPLE64 InDomain(int64_t ptu, const TimeDomain& domain) {
  SAMPLE64 t;
  t.FromPtu(ptu, domain);
  return t;
}

}  // namespace

bool TempoMap::SetTimeSignature(int32_t numerator, int32_t denominator) {
  if (numerator <= 0 || numerator > kMaxTimeSignaturePart || !IsPowerOfTwo(denominator) ||
      denominator > kMaxTimeSignaturePart) {
    return false;
  }
  m_timeSigNumerator = numerator;
  m_timeSigDenominator = denominator;
  return true;
}

void TempoMap::Serialize(VArchive& archive) {
  if (archive.IsRegistering()) return;
  // Loading goes into copies, so that SetTimeSignature can check the pair before the map takes it.
  int32_t numerator = m_timeSigNumerator;
  int32_t denominator = m_timeSigDenominator;
  archive.Archive(numerator, denominator);
  archive.Archive(PtuTime(m_origin));
  if (archive.IsStoring()) {
    double bpm = m_tempo.GetMilliBPM() / 1000.0;
    int32_t pulseType = m_tempo.GetPulse().GetType();
    int32_t snapType = m_snapNoteType;
    archive.Archive(bpm);
    archive.Archive(pulseType);
    archive.Archive(snapType);
    return;
  }
  // A damaged or hostile time signature would divide by zero or overflow later;
  // it is refused with a message and the map keeps its own.
  if (!SetTimeSignature(numerator, denominator)) {
    LogMessage("TempoMap::Serialize illegal time signature %d/%d", numerator, denominator);
  }
  m_origin = SAMPLE64(PTU(m_origin.GetPtu()));
  double bpm = 0.0;
  int32_t pulseType = -1;
  int32_t snapType = m_snapNoteType;
  archive.Archive(bpm);
  archive.Archive(pulseType);
  m_tempo.SetBPM(bpm);
  m_tempo.SetPulseType(pulseType);
  // The snap type is taken only when the archive reports it as read; otherwise the map keeps the
  // one it has.
  if (archive.Archive(snapType)) m_snapNoteType = snapType;
}

SAMPLE64 TempoMap::BarsBeatsToSample64(int32_t bar, int32_t beat, int32_t sixteenth,
                                       const TimeDomain& domain) const {
  // There is no bar 0 in the numbering: bar 1 has index 0 and bar -1 has index -1. A 0 passed as
  // bar, beat or sixteenth counts as the first one.
  const int64_t barIndex = bar > 0 ? int64_t(bar) - 1 : int64_t(bar);
  if (beat == 0) beat = 1;
  if (sixteenth == 0) sixteenth = 1;
  const int64_t ticks =
      barIndex * GetBarTicks() + (int64_t(beat) - 1) * GetBeatTicks() + (int64_t(sixteenth) - 1) * kTicksPerSixteenth;
  // Ticks of a day stay far below 2^63 / PTU per tick, so the product is exact.
  const __int128 ptu = (__int128)m_origin.GetPtu() + (__int128)ticks * m_tempo.GetPtuPerTick();
  const __int128 day = domain.GetPtuPerDay();
  __int128 r = ptu % day;
  // The remainder is negative for a time before midnight; adding a day moves it to the end of the
  // day.
  if (r < 0) r += day;
  return InDomain(int64_t(r), domain);
}

bool TempoMap::Locate(BarBeatCursor& cursor, const SAMPLE64& t, int32_t mode, const TimeDomain& domain,
                      bool skipPositions) const {
  const int64_t ppt = m_tempo.GetPtuPerTick();
  const int64_t barTicks = GetBarTicks();
  const int64_t barPtu = barTicks * ppt;
  const int64_t origin = m_origin.GetPtu();

  // The whole bars of the day: [first, last).
  int64_t r1 = 0;
  int64_t r2 = 0;
  // With an origin 2.5 bars after midnight and a day of 10 bars, first is -2 and last is 7. Half a
  // bar is left over at each end of the day, so partial is 1.
  const int64_t first = -FloorDivide(origin, barPtu, &r1);
  const int64_t last = FloorDivide(domain.GetPtuPerDay() - origin, barPtu, &r2);
  const int32_t partial = (r1 != 0 || r2 != 0) ? 1 : 0;

  const int64_t d = domain.WrapPtu(t.GetPtu()) - origin;
  // The low two bits choose the tick rounding, so the beat modes 256, 257 and 258 round ticks like
  // 0, 1 and 2: down, nearest and up.
  const int32_t rounding = mode & 3;
  int64_t ticks = 0;
  if (rounding == 1) {
    ticks = FloorDivide(d + ppt / 2, ppt);
  } else if (rounding == 2) {
    int64_t r = 0;
    ticks = FloorDivide(d, ppt, &r);
    if (r != 0) ++ticks;
  } else {
    ticks = FloorDivide(d, ppt);
  }
  // Floor division keeps the tick from 0 to barTicks - 1 before the origin too: tick count -1 is
  // the last tick of bar -1.
  int64_t bar = FloorDivide(ticks, barTicks);
  int64_t tick = ticks - bar * barTicks;

  const bool inRange = first <= bar && bar < last;
  // The time lies outside the whole bars. Rounding down puts the cursor at the start of bar
  // `last`; the other roundings go on to the first whole bar, unless the tick is already 0.
  if (!inRange) {
    if (rounding == 0 || rounding == 3) {
      bar = last;
    } else {
      bar = tick != 0 ? first : last;
    }
    tick = 0;
  }

  cursor.m_bar = int32_t(bar);
  cursor.m_tick = int32_t(tick);
  cursor.m_timeSigNumerator = m_timeSigNumerator;
  cursor.m_timeSigDenominator = m_timeSigDenominator;
  cursor.m_tempo = m_tempo;
  cursor.m_firstBar = int32_t(first);
  cursor.m_lastBar = int32_t(last);
  cursor.m_partialBar = partial;
  if (skipPositions) {
    cursor.m_barStart = SAMPLE64();
    cursor.m_position = SAMPLE64();
  } else {
    cursor.m_barStart = InDomain(origin + bar * barPtu, domain);
    cursor.m_position = t;
  }
  return inRange;
}

void TempoMap::BarsBeatsFromSample64(const SAMPLE64& t, int32_t* bar, int32_t* beat, int32_t* sixteenth,
                                     const TimeDomain& domain) const {
  BarBeatCursor cursor;
  if (!Locate(cursor, t, 0, domain, true)) {
    *bar = *beat = *sixteenth = 0;
    return;
  }
  // With 672000 ticks to a whole note in 4/4, tick 210000 is one beat of 168000 plus one sixteenth
  // of 42000, so beat 2, sixteenth 2.
  const int64_t beatTicks = GetBeatTicks();
  *bar = cursor.m_bar >= 0 ? cursor.m_bar + 1 : cursor.m_bar;
  *beat = int32_t(cursor.m_tick / beatTicks + 1);
  *sixteenth = int32_t((cursor.m_tick % beatTicks) / kTicksPerSixteenth + 1);
}

SAMPLE64 TempoMap::Snap(const SAMPLE64& t, int32_t noteType, const TimeDomain& domain) const {
  const NoteDuration note(noteType);
  const int64_t notePtu = note.GetTicks() * m_tempo.GetPtuPerTick();
  const int64_t origin = m_origin.GetPtu();
  // Half a note is added before rounding down, which gives the nearest grid line, counted from the
  // origin and not from midnight. With a note of 100 PTU and an origin of 30, 175 snaps to 130 and
  // 180 to 230.
  const int64_t offset = domain.WrapPtu(t.GetPtu()) - origin + notePtu / 2;
  return InDomain(origin + timemath::RoundDownToMultiple(offset, notePtu), domain);
}

// ---------------------------------------------------------------------------
// BarBeatCursor

int64_t BarBeatCursor::BarPtu() const {
  return int64_t(m_timeSigNumerator) * kTicksPerWholeNote / m_timeSigDenominator * m_tempo.GetPtuPerTick();
}

void BarBeatCursor::SetBar(int32_t bar) {
  m_bar = bar;
  m_tick = 0;
  // Tempo and time signature must be refreshed before the bar start is worked out, because BarPtu
  // reads the cursor's own copies.
  m_tempo = m_map->GetTempo();
  m_map->GetTimeSignature(&m_timeSigNumerator, &m_timeSigDenominator);
  m_barStart = SAMPLE64(PTU(m_map->m_origin.GetPtu() + int64_t(bar) * BarPtu()));
  m_position = m_barStart;
}

SAMPLE64 BarBeatCursor::Locate(const Ptr<TempoMap>& map, const SAMPLE64& t, int32_t mode) {
  m_map = map;
  if (!m_map) return SAMPLE64();
  m_map->Locate(*this, t, mode, *g_pTimeDomain, false);
  const int64_t barTicks = int64_t(m_timeSigNumerator) * kTicksPerWholeNote / m_timeSigDenominator;
  const int64_t beatTicks = kTicksPerWholeNote / m_timeSigDenominator;
  const int64_t ppt = m_tempo.GetPtuPerTick();
  switch (mode) {
    case 0: SetBar(m_bar); break;
    case 1:
      // Exactly half a bar still rounds down.
      if (m_tick > barTicks / 2) return NextBar();
      SetBar(m_bar);
      break;
    case 2:
      if (m_tick != 0) return NextBar();
      SetBar(m_bar);
      break;
    case 256:
    case 257:
    case 258: {
      int64_t tick = m_tick;
      // In 4/4 with beats of 168000 ticks, tick 600000 goes down to 504000 in mode 256. Mode 257
      // makes it 684000 and cuts that to 672000, a full bar, so the cursor moves to the next bar.
      if (mode == 257) tick += beatTicks / 2;
      if (mode == 258) tick += beatTicks - 1;
      tick -= tick % beatTicks;
      if (tick >= barTicks) return NextBar();
      m_tick = int32_t(tick);
      m_position = m_barStart + SAMPLE64(PTU(tick * ppt));
      break;
    }
    default: break;
  }
  return m_position;
}

SAMPLE64 BarBeatCursor::NextBar() {
  if (!m_map) return SAMPLE64();
  int32_t bar = m_bar + 1;
  // The walk wraps at midnight and visits the partial bar `last` only if there is one. With first
  // -2, last 7 and partial 1, bar 7 is followed by -2, and PrevBar goes from -2 back to 7.
  if (bar >= m_lastBar + m_partialBar) bar = m_firstBar;
  SetBar(bar);
  return m_position;
}

SAMPLE64 BarBeatCursor::PrevBar() {
  if (!m_map) return SAMPLE64();
  int32_t bar = m_bar - 1;
  if (bar < m_firstBar) bar = m_lastBar + m_partialBar - 1;
  SetBar(bar);
  return m_position;
}

SAMPLE64 BarBeatCursor::NextBeat() {
  if (!m_map) return SAMPLE64();
  // The partial bar before midnight has no beats of its own to walk.
  if (m_bar >= m_lastBar) return NextBar();
  const int64_t barTicks = int64_t(m_timeSigNumerator) * kTicksPerWholeNote / m_timeSigDenominator;
  const int64_t beatTicks = kTicksPerWholeNote / m_timeSigDenominator;
  const int64_t tick = m_tick + beatTicks;
  if (tick >= barTicks) return NextBar();
  m_tick = int32_t(tick);
  m_position.AddPtu(beatTicks * m_tempo.GetPtuPerTick());
  return m_position;
}

SAMPLE64 BarBeatCursor::PrevBeat() {
  if (!m_map) return SAMPLE64();
  const int64_t barTicks = int64_t(m_timeSigNumerator) * kTicksPerWholeNote / m_timeSigDenominator;
  const int64_t beatTicks = kTicksPerWholeNote / m_timeSigDenominator;
  const int64_t tick = m_tick - beatTicks;
  if (tick < 0) {
    PrevBar();
    // PrevBar leaves the cursor at the start of a bar. In a whole bar it moves on to the last
    // beat; in the partial bar it stays at the start.
    if (m_bar != m_lastBar) {
      m_tick = int32_t(barTicks - beatTicks);
      m_position = m_barStart + SAMPLE64(PTU(int64_t(m_tick) * m_tempo.GetPtuPerTick()));
    }
    return m_position;
  }
  m_tick = int32_t(tick);
  m_position.SubtractPtu(beatTicks * m_tempo.GetPtuPerTick());
  return m_position;
}

double BpmFromRange(const SAMPLE64& start, const SAMPLE64& end, int32_t count, const NoteDuration& unit,
                    const NoteDuration& pulse) {
  // The wrap lets a range run over midnight: an end earlier than the start counts as the next day.
  const int64_t length = g_pTimeDomain->WrapPtu(end.GetPtu() - start.GetPtu());
  const int64_t units = unit.GetTicks() * count;
  if (length <= 0 || units <= 0) return 0.0;
  // The length of a tick is rounded to whole PTU first and the tempo is derived from that. Four
  // quarter notes in 2 seconds with a quarter pulse come to about 120 BPM. A result of 0.0 means
  // that no tempo in the allowed range fits.
  const int64_t ptuPerTick = FloorDivide(length + units / 2, units);
  const int64_t pulsePtu = pulse.GetTicks() * ptuPerTick;
  if (pulsePtu <= 0) return 0.0;
  constexpr int64_t kMilliMinute = kPtuPerMinute * 1000;
  const int64_t milli = FloorDivide(kMilliMinute + pulsePtu / 2, pulsePtu);
  if (milli < Tempo::kMinMilliBpm || milli > Tempo::kMaxMilliBpm) return 0.0;
  return double(milli) / 1000.0;
}

// ---------------------------------------------------------------------------
// The global map

namespace {

struct GlobalTempoMapHolder {
  // Taking a reference is "read the pointer, then count it"; the lock keeps a
  // replacement from releasing the old map between the two steps.
  std::mutex lock;
  // Starts with a default map, so readers get one even before SetGlobalTempoMap is first called.
  Ptr<TempoMap> map{new TempoMap()};
};

GlobalTempoMapHolder& GlobalTempoMap() {
  // Built on first use, so it exists before any static registration reads it.
  static GlobalTempoMapHolder holder;
  return holder;
}

}  // namespace

Ptr<TempoMap> GetGlobalTempoMap() {
  GlobalTempoMapHolder& g = GlobalTempoMap();
  std::lock_guard<std::mutex> hold(g.lock);
  return g.map;
}

// Holders of the old map, such as a located cursor, keep it alive through their own reference and
// go on using it. A null map is stored as it is, and GetGlobalTempoMap then returns null.
void SetGlobalTempoMap(const Ptr<TempoMap>& map) {
  GlobalTempoMapHolder& g = GlobalTempoMap();
  Ptr<TempoMap> previous;
  {
    std::lock_guard<std::mutex> hold(g.lock);
    previous = std::move(g.map);
    g.map = map;
  }
  // The previous map loses the global reference outside the lock.
}
