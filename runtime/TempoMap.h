// The tempo map: one tempo and one time signature anchored at an origin.
//
// The origin is the position of bar 1, beat 1, sixteenth 1. Positions convert to
// bars, beats and sixteenths and back, snap to a note grid and are walked bar by bar
// or beat by beat with a BarBeatCursor (the bars-and-beats ruler does that).
//
// Bars are indexed from the origin: index 0 starts at the origin, negative indices
// lie before it. On screen there is no bar 0: index i >= 0 shows as i + 1, a negative
// index as itself. Only the whole bars that fit inside the day (between midnight and
// the origin, and between the origin and the next midnight) are in range; positions
// in a partial bar at either end show as "  ######.##.##".
//
// One global map serves the program. Maps are replaced, not edited, once published:
// a reader takes its own reference with GetGlobalTempoMap for the duration of a call.
#pragma once

#include <cstdint>

#include "base/Ptr.h"
#include "base/VObject.h"
#include "runtime/MusicalTime.h"
#include "runtime/Sample64.h"

class BarBeatCursor;
class TimeDomain;

class TempoMap : public VObject {
 public:
  TempoMap() = default;
  const char* GetClassName() const override { return "TempoMap"; }

  bool SetTempo(const Tempo& tempo) {
    m_tempo = tempo;
    return true;
  }
  const Tempo& GetTempo() const { return m_tempo; }
  void Serialize(VArchive& archive) override;

  /// False unless 0 < numerator <= 256 and the denominator is a power of two up to
  /// 256, so that a beat is a whole number of ticks and a bar's length in PTU fits
  /// 64 bits at every tempo.
  bool SetTimeSignature(int32_t numerator, int32_t denominator);
  void GetTimeSignature(int32_t* numerator, int32_t* denominator) const {
    *numerator = m_timeSigNumerator;
    *denominator = m_timeSigDenominator;
  }

  int64_t GetBarTicks() const { return int64_t(m_timeSigNumerator) * kTicksPerWholeNote / m_timeSigDenominator; }
  int64_t GetBeatTicks() const { return kTicksPerWholeNote / m_timeSigDenominator; }

  /// The position of a displayed bar, beat and sixteenth (beat or sixteenth 0
  /// counts as 1; bar 0 and bar 1 are the same bar).
  SAMPLE64 BarsBeatsToSample64(int32_t bar, int32_t beat, int32_t sixteenth, const TimeDomain& domain) const;
  /// The displayed bar, beat and sixteenth holding `t`; all 0 outside the day's bars.
  void BarsBeatsFromSample64(const SAMPLE64& t, int32_t* bar, int32_t* beat, int32_t* sixteenth,
                             const TimeDomain& domain) const;
  /// The nearest position of the grid of `noteType` anchored at the origin (halfway
  /// rounds up); an illegal type snaps to whole notes.
  SAMPLE64 Snap(const SAMPLE64& t, int32_t noteType, const TimeDomain& domain) const;
  /// Fills `cursor` (bar, tick, time signature, tempo, the day's bar range) for
  /// position `t`; the low two bits of `mode` choose how `t` rounds to a tick (0 down,
  /// 1 nearest, 2 up). With `skipPositions` the cursor's bar start and position are
  /// left 0. Returns whether `t` lies in a whole bar of the day; outside, the cursor
  /// is placed at tick 0 of the last bar (rounding down) or of the first bar.
  bool Locate(BarBeatCursor& cursor, const SAMPLE64& t, int32_t mode, const TimeDomain& domain,
              bool skipPositions) const;

  // Plain fields, written directly by the time-signature dialog.
  SAMPLE64 m_origin;
  int32_t m_snapNoteType = kNoteType16th;

 private:
  Tempo m_tempo;
  int32_t m_timeSigNumerator = 4;
  int32_t m_timeSigDenominator = 4;
};

/// A position in bars and ticks that walks the bars and beats of one map.
class BarBeatCursor {
 public:
  BarBeatCursor() = default;
  BarBeatCursor(const Ptr<TempoMap>& map, const SAMPLE64& t, int32_t mode) { Locate(map, t, mode); }

  /// Locates `t` on `map` and applies the step of `mode`:
  ///   0 start of the bar holding t; 1 that bar or the next when past its half;
  ///   2 t when it is a bar start, else the next bar; 256 start of the beat holding t;
  ///   257 nearest beat; 258 next beat at or after t; anything else: t itself.
  /// Returns the cursor's position.
  SAMPLE64 Locate(const Ptr<TempoMap>& map, const SAMPLE64& t, int32_t mode);
  SAMPLE64 NextBar();
  SAMPLE64 PrevBar();
  SAMPLE64 NextBeat();
  SAMPLE64 PrevBeat();

  SAMPLE64 GetBarStart() const { return m_barStart; }
  SAMPLE64 GetPosition() const { return m_position; }
  int32_t GetBar() const { return m_bar; }
  int32_t GetTick() const { return m_tick; }
  int32_t GetFirstBar() const { return m_firstBar; }
  int32_t GetLastBar() const { return m_lastBar; }
  int32_t GetPartialBar() const { return m_partialBar; }
  const Ptr<TempoMap>& GetMap() const { return m_map; }

 private:
  friend class TempoMap;
  void SetBar(int32_t bar);
  int64_t BarPtu() const;

  int32_t m_bar = 0;
  int32_t m_tick = 0;
  int32_t m_timeSigNumerator = 4;
  int32_t m_timeSigDenominator = 4;
  Tempo m_tempo;
  SAMPLE64 m_barStart;
  SAMPLE64 m_position;
  int32_t m_firstBar = 0;
  int32_t m_lastBar = 0;
  int32_t m_partialBar = 0;
  Ptr<TempoMap> m_map;
};

/// The BPM that makes `count` notes of `unit` fill [start, end) when one beat counts
/// `pulse`; 0 when none can be formed.
double BpmFromRange(const SAMPLE64& start, const SAMPLE64& end, int32_t count, const NoteDuration& unit,
                    const NoteDuration& pulse);

/// The global map, with a reference for the caller.
Ptr<TempoMap> GetGlobalTempoMap();
/// Replaces the global map; the previous one loses the global reference.
void SetGlobalTempoMap(const Ptr<TempoMap>& map);
