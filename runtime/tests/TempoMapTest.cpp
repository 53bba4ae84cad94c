/*
 * Checks how musical time maps to clock time: note lengths in ticks, tempo in PTU per tick, and a
 * TempoMap and BarBeatCursor that combine them into bars and beats on a day that wraps at
 * midnight. The position tests start from MapAt120, where a beat lasts 0.5 s and a bar 2 s, so
 * expected values can be worked out by hand. Tests that need a day length construct
 * ScopedTimeDomain before they read g_pTimeDomain. Storing and loading go through an in-memory
 * StreamArchive, whose bytes one test inspects and another fills with illegal values.
 */
#include "runtime/TempoMap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/VArchive.h"
#include "platform/WinText.h"
#include "runtime/TimeSelfTests.h"
#include "TimeTestSupport.h"

namespace {

// Goes through whole milliseconds, and the cast drops any fraction of one, so expected values
// given here must be multiples of 0.001 s to be exact.
SAMPLE64 Seconds(double s) { return SAMPLE64(PTU(int64_t(s * 1000.0) * kPtuPerMillisecond)); }

// Leaves the time signature and origin at their defaults, 4/4 from midnight, which the expected
// bar starts at 0, 2 and 4 s rely on.
Ptr<TempoMap> MapAt120() {
  Ptr<TempoMap> map(new TempoMap());
  map->SetTempo(Tempo(120.0, kNoteTypeQuarter));
  return map;
}

TEST(NoteDuration, TicksOfTheListedNoteTypes) {
  // A whole note is 672000 ticks, so a sixteenth is 672000 / 16 = 42000, a dotted 1/64 is 3/128 or
  // 15750, and a 1/64 triplet is 1/96 or 7000.
  EXPECT_EQ(NoteDuration(kNoteType16th).GetTicks(), 42000);
  EXPECT_EQ(NoteDuration(12).GetTicks(), 15750);  // dotted 1/64
  EXPECT_EQ(NoteDuration(18).GetTicks(), 7000);   // 1/64 triplet
  EXPECT_EQ(plat::Utf16ToUtf8(GetNoteTypeName(10)), "dotted 1/16");
  EXPECT_EQ(plat::Utf16ToUtf8(GetNoteTypeName(19)), "?");
  for (int32_t type = 0; type < kNoteTypeCount; ++type) {
    SCOPED_TRACE(type);
    const NoteDuration note(type);
    EXPECT_EQ(note.GetType(), type);
    // Multiplied out instead of divided, so a type whose length is not a whole number of ticks
    // would fail here and not be hidden by integer division.
    EXPECT_EQ(note.GetTicks() * note.GetDenominator(), int64_t(note.GetNumerator()) * 672000);
  }
}

TEST(NoteDuration, SetReducesAndRefusesNotesThatAreNotWholeTicks) {
  LogCapture log;
  NoteDuration note;
  EXPECT_TRUE(note.Set(16, 128));
  EXPECT_EQ(note.GetNumerator(), 1);
  EXPECT_EQ(note.GetDenominator(), 8);
  // 4/20 reduces to 1/5, which is 134400 whole ticks and therefore legal, but no listed note type
  // has that length, so GetType gives -1.
  EXPECT_TRUE(note.Set(4, 20));
  EXPECT_EQ(note.GetDenominator(), 5);
  EXPECT_EQ(note.GetType(), -1);
  // A zero numerator is refused without the "illegal" message; the next check depends on nothing
  // having been logged so far.
  EXPECT_FALSE(note.Set(0, 4));
  EXPECT_FALSE(log.Contains("illegal"));
  // 672000 / 1024 is 656.25 ticks, so this note is refused, and the 1/5 set earlier must still be
  // there afterwards.
  EXPECT_FALSE(note.Set(1, 1024));
  EXPECT_TRUE(log.Contains("NoteDuration::Set illegal note 1/1024"));
  EXPECT_EQ(note.GetDenominator(), 5);
  EXPECT_FALSE(note.SetType(19));
  EXPECT_TRUE(log.Contains("NoteDuration::Set illegal NoteType 19"));
  EXPECT_EQ(NoteDuration(-1, 4).GetDenominator(), 1);  // refused values fall back to 1/1
}

TEST(Tempo, BpmRangeAndPulseRules) {
  LogCapture log;
  Tempo t;
  EXPECT_EQ(t.GetMilliBPM(), 60000);
  // The range is 10 to 480 BPM with both ends included, counted in thousandths: 9.999 gives 9999,
  // one step below the lowest legal value of 10000.
  EXPECT_FALSE(t.SetBPM(9.999));
  EXPECT_TRUE(t.SetBPM(10.0));
  EXPECT_EQ(t.GetMilliBPM(), 10000);
  // Rounding comes before the range check: 480.0004 becomes 480000 thousandths and passes, while
  // 480.001 becomes 480001 and is refused, leaving the old tempo.
  EXPECT_TRUE(t.SetBPM(480.0004));
  EXPECT_EQ(t.GetMilliBPM(), 480000);
  EXPECT_FALSE(t.SetBPM(480.001));
  EXPECT_EQ(t.GetMilliBPM(), 480000);
  // 1/12 would be 56000 whole ticks, so a pulse has to meet a stricter rule than a note duration
  // does. Type 14, which is 1/6, fails in the same way.
  EXPECT_FALSE(t.SetPulse(1, 12));
  EXPECT_TRUE(log.Contains("Tempo::SetPulse illegal pulse 1/12"));
  EXPECT_FALSE(t.SetPulseType(14));
  EXPECT_TRUE(log.Contains("Tempo::SetPulse illegal pulse 1/6"));
  EXPECT_TRUE(t.SetPulse(3, 8));
  EXPECT_EQ(t.GetPulse().GetType(), 8);
  // Both arguments are illegal here, and each falls back separately: the tempo to 60 BPM and the
  // pulse to a quarter.
  const Tempo fallback(1000.0, 14);
  EXPECT_EQ(fallback.GetMilliBPM(), 60000);
  EXPECT_EQ(fallback.GetPulse().GetDenominator(), 4);
}

TEST(Tempo, PtuPerTickAt120BpmMakesATwoSecondBar) {
  const Tempo t(120.0, kNoteTypeQuarter);
  // A quarter is 168000 ticks and lasts half a second, 7056000000000 PTU, which divides to exactly
  // 42000000 PTU per tick.
  EXPECT_EQ(t.GetPtuPerTick(), 42000000);
  EXPECT_EQ(672000 * t.GetPtuPerTick(), 2 * kPtuPerSecond);
}

TEST(TempoMap, BarsBeatsAndSixteenthsToPositions) {
  ScopedTimeDomain scope;
  const Ptr<TempoMap> map = MapAt120();
  const TimeDomain& d = *g_pTimeDomain;
  // Bars, beats and sixteenths count from 1, so bar 2 starts one bar length after the origin, and
  // beat 3 of bar 1 lies two beats, or 1 s, in.
  EXPECT_EQ(map->BarsBeatsToSample64(2, 1, 1, d), Seconds(2));
  EXPECT_EQ(map->BarsBeatsToSample64(1, 3, 1, d), Seconds(1));
  // Zero is read as 1 in all three places. Bar -1 is then the bar directly before bar 1, which is
  // why it starts at -2 s and not at -4 s.
  EXPECT_EQ(map->BarsBeatsToSample64(0, 0, 0, d), map->BarsBeatsToSample64(1, 1, 1, d));
  EXPECT_EQ(map->BarsBeatsToSample64(-1, 1, 1, d), SAMPLE64(PTU(-2 * kPtuPerSecond)));
  EXPECT_EQ(map->BarsBeatsToSample64(1, 1, 2, d), Seconds(0.125));

  int32_t bar, beat, sixteenth;
  // 3.625 s is 1.625 s into bar 2: three full beats take 1.5 s, which makes it beat 4, and the
  // remaining 0.125 s is one sixteenth, which makes it sixteenth 2.
  map->BarsBeatsFromSample64(Seconds(3.625), &bar, &beat, &sixteenth, d);
  EXPECT_EQ(bar, 2);
  EXPECT_EQ(beat, 4);
  EXPECT_EQ(sixteenth, 2);
  // 86400 s hold 43200 bars exactly: the last position of the day is in the last bar.
  map->BarsBeatsFromSample64(SAMPLE64(PTU(d.GetPtuPerDay() - 1)), &bar, &beat, &sixteenth, d);
  EXPECT_EQ(bar, 43200);
}

TEST(TempoMap, PartialBarsAtEitherEndOfTheDayAreOutOfRange) {
  ScopedTimeDomain scope;
  const Ptr<TempoMap> map = MapAt120();
  // With bars starting at 0.5 s, 43199 whole bars fit before midnight and end at 86398.5 s. That
  // leaves a 0.5 s piece at the start of the day and a 1.5 s piece at its end, and positions in
  // either report bar 0, beat 0.
  map->m_origin = Seconds(0.5);
  const TimeDomain& d = *g_pTimeDomain;
  int32_t bar, beat, sixteenth;
  map->BarsBeatsFromSample64(Seconds(0.25), &bar, &beat, &sixteenth, d);
  EXPECT_EQ(bar, 0);
  EXPECT_EQ(beat, 0);
  map->BarsBeatsFromSample64(SAMPLE64(PTU(d.GetPtuPerDay() - 1)), &bar, &beat, &sixteenth, d);
  EXPECT_EQ(bar, 0);
  map->BarsBeatsFromSample64(Seconds(86398.5 - 0.001), &bar, &beat, &sixteenth, d);
  EXPECT_EQ(bar, 43199);

  BarBeatCursor cursor;
  // Locate returns false for the partial bar but still places the cursor: on the last bar,
  // starting at 86398.5 s, with the partial flag set. Callers can therefore read the cursor after
  // a false result.
  EXPECT_EQ(map->Locate(cursor, SAMPLE64(PTU(d.GetPtuPerDay() - 1)), 0, d, false), false);
  EXPECT_EQ(cursor.GetBar(), cursor.GetLastBar());
  EXPECT_EQ(cursor.GetBarStart(), Seconds(86398.5));
  EXPECT_EQ(cursor.GetPartialBar(), 1);
  EXPECT_EQ(cursor.GetFirstBar(), 0);
}

TEST(TempoMap, SnapRoundsToTheNearestGridPositionFromTheOrigin) {
  ScopedTimeDomain scope;
  const Ptr<TempoMap> map = MapAt120();
  const TimeDomain& d = *g_pTimeDomain;
  EXPECT_EQ(map->Snap(Seconds(0.24), kNoteTypeQuarter, d), Seconds(0));
  // Exactly halfway between two grid positions goes to the later one, so 0.25 s on a 0.5 s grid
  // becomes 0.5 s.
  EXPECT_EQ(map->Snap(Seconds(0.25), kNoteTypeQuarter, d), Seconds(0.5));
  map->m_origin = Seconds(0.1);
  EXPECT_EQ(map->Snap(Seconds(0.3), kNoteTypeQuarter, d), Seconds(0.1));
  EXPECT_EQ(map->Snap(Seconds(0.05), kNoteTypeQuarter, d), Seconds(0.1));
  // The offset from the origin is -0.1 s here, which rounds to zero grid steps, so a position
  // before the origin can move forward to it.
  EXPECT_EQ(map->Snap(Seconds(0.0), kNoteTypeQuarter, d), Seconds(0.1));
  // A quarter grid would give 0.6 s, since 0.26 s past the origin is over half a beat; 0.1 s
  // therefore shows that the 2 s whole-note grid was used.
  EXPECT_EQ(map->Snap(Seconds(0.36), 99, d), Seconds(0.1));  // an illegal type snaps to whole notes
}

TEST(TempoMap, BpmFromRangeInvertsTheTempo) {
  ScopedTimeDomain scope;
  const NoteDuration quarter(kNoteTypeQuarter);
  EXPECT_DOUBLE_EQ(BpmFromRange(Seconds(10), Seconds(12), 4, quarter, quarter), 120.0);
  // The last argument is the pulse: four quarters are eight eighths, and eight pulses in 2 s make
  // 240 per minute.
  EXPECT_DOUBLE_EQ(BpmFromRange(Seconds(10), Seconds(12), 4, quarter, NoteDuration(1, 8)), 240.0);
  // An empty range, a tempo outside the legal limits and a note count of zero all give 0.0, so
  // callers must treat 0.0 as "no tempo".
  EXPECT_EQ(BpmFromRange(Seconds(10), Seconds(10), 4, quarter, quarter), 0.0);
  EXPECT_EQ(BpmFromRange(Seconds(0), Seconds(600), 1, quarter, quarter), 0.0);  // 0.1 BPM
  EXPECT_EQ(BpmFromRange(Seconds(0), Seconds(1), 0, quarter, quarter), 0.0);
}

TEST(TempoMap, TimeSignatureRefusesBeatsThatAreNotWholeTicks) {
  TempoMap map;
  EXPECT_TRUE(map.SetTimeSignature(7, 8));
  // A sixth is 112000 whole ticks and is refused all the same, so being whole ticks is not
  // sufficient for a beat. The refusals must leave 7/8 in place.
  EXPECT_FALSE(map.SetTimeSignature(3, 6));
  EXPECT_FALSE(map.SetTimeSignature(0, 4));
  EXPECT_FALSE(map.SetTimeSignature(4, 1 << 20));
  int32_t n, dd;
  map.GetTimeSignature(&n, &dd);
  EXPECT_EQ(n, 7);
  EXPECT_EQ(dd, 8);
  EXPECT_STREQ(map.GetClassName(), "TempoMap");
}

TEST(BarBeatCursor, ModesPlaceTheCursorOnBarsAndBeats) {
  ScopedTimeDomain scope;
  const Ptr<TempoMap> map = MapAt120();
  BarBeatCursor c;
  EXPECT_EQ(c.NextBar(), SAMPLE64());  // no map
  // Modes 0, 1 and 2 pick the bar at or before, nearest to, and at or after the position; 256, 257
  // and 258 do the same for beats. A position already on a bar stays there in mode 2.
  EXPECT_EQ(c.Locate(map, Seconds(3.2), 0), Seconds(2));
  EXPECT_EQ(c.Locate(map, Seconds(2.9), 1), Seconds(2));
  EXPECT_EQ(c.Locate(map, Seconds(3.2), 1), Seconds(4));
  EXPECT_EQ(c.Locate(map, Seconds(2.0), 2), Seconds(2));
  EXPECT_EQ(c.Locate(map, Seconds(2.1), 2), Seconds(4));
  EXPECT_EQ(c.Locate(map, Seconds(3.2), 256), Seconds(3.0));
  EXPECT_EQ(c.Locate(map, Seconds(3.2), 257), Seconds(3.0));
  EXPECT_EQ(c.Locate(map, Seconds(3.3), 257), Seconds(3.5));
  EXPECT_EQ(c.Locate(map, Seconds(3.2), 258), Seconds(3.5));
  EXPECT_EQ(c.Locate(map, Seconds(3.8), 258), Seconds(4.0));
  // The cursor counts bars from 0, unlike BarsBeatsFromSample64: the bar starting at 4 s is number
  // 2 here and number 3 there.
  EXPECT_EQ(c.GetBar(), 2);
  // A mode outside the two groups leaves the position as given, without moving it to a bar or
  // beat.
  EXPECT_EQ(c.Locate(map, Seconds(3.2), 7), Seconds(3.2));
  EXPECT_EQ(BarBeatCursor(map, Seconds(5), 0).GetBarStart(), Seconds(4));
}

TEST(BarBeatCursor, WalksBeatsAcrossMidnight) {
  ScopedTimeDomain scope;
  const Ptr<TempoMap> map = MapAt120();
  BarBeatCursor c(map, Seconds(86399.2), 258);
  EXPECT_EQ(c.GetPosition(), Seconds(86399.5));
  EXPECT_EQ(c.NextBeat(), SAMPLE64());
  EXPECT_EQ(c.GetBar(), 0);
  EXPECT_EQ(c.NextBeat(), Seconds(0.5));
  EXPECT_EQ(c.PrevBeat(), SAMPLE64());
  EXPECT_EQ(c.PrevBeat(), Seconds(86399.5));
  EXPECT_EQ(c.GetBar(), 43199);
  // PrevBar goes to the start of the bar before the current one, not to the start of the current
  // bar: from 86399.5 s, inside the bar at 86398 s, it lands on 86396 s.
  EXPECT_EQ(c.PrevBar(), Seconds(86396));
  EXPECT_EQ(c.NextBar(), Seconds(86398));
  EXPECT_EQ(c.NextBar(), SAMPLE64());
}

TEST(TempoMap, GlobalMapIsReplacedNotEdited) {
  const Ptr<TempoMap> original = GetGlobalTempoMap();
  ASSERT_TRUE(original);
  // Counted while both the global slot and this test hold the map, so replacing the global map
  // must lower it by exactly one.
  const int32_t references = original->GetReferenceCount();
  Ptr<TempoMap> replacement(new TempoMap());
  SetGlobalTempoMap(replacement);
  EXPECT_EQ(GetGlobalTempoMap(), replacement);
  EXPECT_EQ(original->GetReferenceCount(), references - 1);
  // The global map outlives the test, so the original goes back in for whatever runs afterwards.
  SetGlobalTempoMap(original);
  EXPECT_EQ(GetGlobalTempoMap(), original);
}

// A byte stream with the typed operations a tempo map uses, little-endian like the
// file archive; enough to store a map and load it back.
class StreamArchive : public VArchive {
 public:
  // The direction is fixed for the lifetime of the object; a test that stores and loads needs two
  // archives and copies bytes from one to the other.
  explicit StreamArchive(bool storing) : m_storing(storing) {}
  using VArchive::Archive;

  bool Archive(GUID&) override { return false; }
  bool ArchiveBytes(void* data, int32_t length) override { return Move(data, size_t(length)); }
  bool ArchiveBitSet(TBitSet<196>&) override { return false; }
  // The time travels as a raw 64-bit PTU count. If the bytes run out, the target time is left as
  // it was.
  bool Archive(PtuTime time) override {
    int64_t raw = time.time.GetPtu();
    if (!Move(&raw, 8)) return false;
    if (!m_storing) time.time = SAMPLE64(PTU(raw));
    return true;
  }
  bool Archive(int64_t& v) override { return Move(&v, 8); }
  bool Archive(MediaGuid&) override { return false; }
  bool Archive(uint32_t& v) override { return Move(&v, 4); }
  bool Archive(uint16_t& v) override { return Move(&v, 2); }
  bool Archive(double& v) override { return Move(&v, 8); }
  bool Archive(float& v) override { return Move(&v, 4); }
  bool Archive(uint8_t& v) override { return Move(&v, 1); }
  bool Archive(uint64_t& v) override { return Move(&v, 8); }
  // The second value is moved only if the first succeeded, so a stream with 4 bytes left changes a
  // and not b, and still returns false.
  bool Archive(int32_t& a, int32_t& b) override { return Move(&a, 4) && Move(&b, 4); }
  bool Archive(SAMPLE64&) override { return false; }
  bool Archive(int16_t& v) override { return Move(&v, 2); }
  bool Archive(int32_t& v) override { return Move(&v, 4); }
  bool ArchiveString(char16_t*, int32_t) override { return false; }
  bool ArchiveChars(char*, int32_t) override { return false; }
  Ptr<VObject> Serialize(Ptr<VObject>& object) override { return object; }
  bool StoreAll() override { return false; }
  int32_t GetVersion() override { return 86; }
  bool IsStoring() override { return m_storing; }
  bool IsRegistering() override { return m_registering; }
  int32_t GetOption() override { return 0; }
  void SetDataChunk(const void*, int32_t) override {}
  bool GetDataChunk(void*, int32_t) override { return false; }
  int32_t GetDataChunkLength() override { return 0; }

  std::vector<uint8_t> bytes;
  // Set by a test to imitate a registering pass, during which the map must write nothing even
  // though the archive is storing.
  bool m_registering = false;

 private:
  // Appends when storing and copies from the read position when loading. A read longer than what
  // is left fails whole: nothing is copied and the read position stays put.
  bool Move(void* data, size_t n) {
    if (m_storing) {
      const auto* p = static_cast<const uint8_t*>(data);
      bytes.insert(bytes.end(), p, p + n);
      return true;
    }
    if (m_read + n > bytes.size()) return false;
    std::memcpy(data, bytes.data() + m_read, n);
    m_read += n;
    return true;
  }
  bool m_storing;
  size_t m_read = 0;
};

TEST(TempoMap, StoreAndLoadKeepEveryFieldIn32Bytes) {
  ScopedTimeDomain scope;
  Ptr<TempoMap> map(new TempoMap());
  map->SetTimeSignature(7, 8);
  Tempo tempo(133.337, 8);  // dotted quarter pulse
  map->SetTempo(tempo);
  map->m_origin = Seconds(3600.04);
  map->m_snapNoteType = 15;

  StreamArchive out(true);
  map->Serialize(out);
  // Two 4-byte signature values, the 8-byte origin, the 8-byte tempo, then the pulse type and snap
  // type at 4 bytes each. This puts the tempo at offset 16, where it is read below.
  ASSERT_EQ(out.bytes.size(), 32u);
  int32_t header[2];
  std::memcpy(header, out.bytes.data(), 8);
  EXPECT_EQ(header[0], 7);
  EXPECT_EQ(header[1], 8);
  double bpm;
  std::memcpy(&bpm, out.bytes.data() + 16, 8);
  EXPECT_EQ(bpm, 133.337);

  StreamArchive in(false);
  in.bytes = out.bytes;
  Ptr<TempoMap> loaded(new TempoMap());
  loaded->Serialize(in);
  int32_t n, d;
  loaded->GetTimeSignature(&n, &d);
  EXPECT_EQ(n, 7);
  EXPECT_EQ(d, 8);
  EXPECT_EQ(loaded->m_origin, map->m_origin);
  EXPECT_EQ(loaded->GetTempo().GetMilliBPM(), 133337);
  EXPECT_EQ(loaded->GetTempo().GetPulse().GetType(), 8);
  EXPECT_EQ(loaded->m_snapNoteType, 15);

  StreamArchive registering(true);
  registering.m_registering = true;
  map->Serialize(registering);
  EXPECT_TRUE(registering.bytes.empty());
}

TEST(TempoMap, LoadingADamagedBodyKeepsSafeValues) {
  ScopedTimeDomain scope;
  LogCapture log;
  StreamArchive out(true);
  // Written in the order Serialize reads the fields; each value except the snap type is one the
  // map must reject or wrap.
  int32_t numerator = 4, denominator = 0;  // a zero beat note would divide by zero
  int64_t origin = -5;
  double bpm = 9000.0;
  int32_t pulse = 14, snap = 4;
  out.Archive(numerator, denominator);
  out.Archive(origin);
  out.Archive(bpm);
  out.Archive(pulse);
  out.Archive(snap);
  StreamArchive in(false);
  in.bytes = out.bytes;
  Ptr<TempoMap> map(new TempoMap());
  map->Serialize(in);
  EXPECT_TRUE(log.Contains("TempoMap::Serialize illegal time signature 4/0"));
  int32_t n, d;
  map->GetTimeSignature(&n, &d);
  EXPECT_EQ(d, 4);
  EXPECT_EQ(map->GetTempo().GetMilliBPM(), 60000);
  EXPECT_EQ(map->GetTempo().GetPulse().GetDenominator(), 4);
  // The origin is not refused but wrapped into the day, so -5 becomes 5 PTU before the next
  // midnight.
  EXPECT_EQ(map->m_origin.GetPtu(), g_pTimeDomain->GetPtuPerDay() - 5);
  int32_t bar, beat, sixteenth;
  map->BarsBeatsFromSample64(Seconds(5), &bar, &beat, &sixteenth, *g_pTimeDomain);
  // At 60 BPM a bar lasts 4 s, and 5 s lies about 86395 s before the origin. That is 21598.75
  // bars, rounded down to bar -21599.
  EXPECT_EQ(bar, -21599);  // the origin lies 5 PTU before midnight

  // A body cut short loads what it has and keeps the rest.
  StreamArchive cut(false);
  // Only the numerator fits in 4 bytes, so every later read fails and the map keeps its default
  // denominator.
  cut.bytes.assign(out.bytes.begin(), out.bytes.begin() + 4);
  Ptr<TempoMap> other(new TempoMap());
  other->Serialize(cut);
  other->GetTimeSignature(&n, &d);
  EXPECT_EQ(n, 4);
  EXPECT_EQ(d, 4);
}

TEST(TimeSelfTests, TempoMapSelfTestWalksTheDayAndCrossesMidnight) {
  ScopedTimeDomain scope;
  LogCapture log;
  EXPECT_TRUE(TestTempoMap());
  EXPECT_TRUE(log.Contains("time sig 4/4 tempo 1/4 = 60.000"));
  // The walk uses 4 s bars counted from 0, so bar 900 starts at 3600 s.
  EXPECT_TRUE(log.Contains("bar 900 01:00:00:00"));
  EXPECT_TRUE(log.Contains("Begin    bar 0 uBeat 0 00:00:00:00"));
  EXPECT_TRUE(log.Contains("NextBeat bar 2 uBeat 0 00:00:08:00"));
  // uBeat is the offset within the bar in ticks: 504000 is three quarters of 168000, the last beat
  // before midnight.
  EXPECT_TRUE(log.Contains("PrevBeat bar 21599 uBeat 504000 23:59:59:00"));
}

}  // namespace
