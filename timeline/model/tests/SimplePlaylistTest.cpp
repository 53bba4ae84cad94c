// Playlists: entries, navigation, the sample fill and its staleness rule.
#include "timeline/model/SimplePlaylist.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "base/VException.h"
#include "base/tests/LogCapture.h"
#include "timeline/model/tests/ClipTestSupport.h"
#include "timeline/model/tests/EditListTestSupport.h"

namespace {

// Checks how a playlist stores its entries, walks over them and turns them into samples. Add wraps
// a clip of one constant value in an entry, so a value in the output tells which entry wrote it,
// and Fill starts from a prefill that shows up samples nobody wrote. Walking and filling both
// depend on the entries staying as they were: a change in between makes a position stale or cuts a
// fill short. The later tests cover replacing the whole set of entries and reading profiles.
class SimplePlaylistTest : public ::testing::Test {
 protected:
  void Add(const char* name, int64_t start, int64_t length, float value) {
    Ptr<ConstantClip> clip = MakeClip(name, start, length, value);
    clips.push_back(clip);
    playlist->AddClip(S(start), Ptr<PlaylistClip>(new PlaylistClip(Ptr<VClip>(clip))));
  }
  // Returns the buffer even when the fill fails, so that a test can look at what was written. The
  // result goes to ok if the caller gives one.
  std::vector<float> Fill(int64_t time, int32_t count, bool* ok = nullptr, bool mix = false, float prefill = -9.0f) {
    std::vector<float> out(std::size_t(count), prefill);
    const bool result = playlist->FillBufferWithSamples(out.data(), S(time), count, 4, mix, true, true);
    if (ok != nullptr) *ok = result;
    return out;
  }

  // Declared first, so the rate is in force before the playlist and clips are built and is
  // restored after they are gone.
  ScopedSampleRate rate{48000};
  Ptr<SimplePlaylist> playlist{new SimplePlaylist()};
  std::vector<Ptr<ConstantClip>> clips;
};

TEST_F(SimplePlaylistTest, AnEmptyPlaylistGivesSilence) {
  bool ok = false;
  std::vector<float> out = Fill(100, 50, &ok);
  EXPECT_TRUE(ok);
  for (float v : out) EXPECT_EQ(v, 0.0f);
  out = Fill(100, 50, &ok, true, 0.5f);  // mixing adds nothing
  EXPECT_TRUE(ok);
  for (float v : out) EXPECT_EQ(v, 0.5f);
  VPlaylist::Position position;
  // The start and version pointers may be null when the caller has no use for them.
  EXPECT_FALSE(playlist->GetFirst(nullptr, &position, nullptr));
  EXPECT_EQ(playlist->GetCount(), 0);
}

TEST_F(SimplePlaylistTest, PiecesAreCutAtEveryEntryEdgeAndGapsAreSilent) {
  // A and B touch at 150 while B and C leave 200 to 300 empty, so the cases meet both a join
  // without a gap and a real gap.
  Add("A", 100, 50, 1.0f);
  Add("B", 150, 50, 2.0f);
  Add("C", 300, 100, 3.0f);
  struct Case {
    int64_t time;
    int32_t count;
    std::vector<std::pair<int32_t, float>> runs;  // (length, value)
  } cases[] = {
      {0, 120, {{100, 0.0f}, {20, 1.0f}}},                  // starts in a gap before the first entry
      {100, 50, {{50, 1.0f}}},                              // ends exactly at an entry's end
      {140, 20, {{10, 1.0f}, {10, 2.0f}}},                  // across touching entries
      {190, 120, {{10, 2.0f}, {100, 0.0f}, {10, 3.0f}}},    // a gap in the middle
      {390, 30, {{10, 3.0f}, {20, 0.0f}}},                  // past the last entry
  };
  for (const Case& c : cases) {
    bool ok = false;
    std::vector<float> out = Fill(c.time, c.count, &ok);
    EXPECT_TRUE(ok);
    std::size_t i = 0;
    for (auto [length, value] : c.runs) {
      for (int32_t k = 0; k < length; ++k, ++i) ASSERT_EQ(out[i], value) << "at " << c.time << "+" << i;
    }
  }
}

TEST_F(SimplePlaylistTest, MixingAddsIntoTheBuffer) {
  Add("A", 0, 10, 0.25f);
  std::vector<int16_t> out(20, 1000);
  ASSERT_TRUE(playlist->FillBufferWithSamples(out.data(), S(0), 20, 2, true, true, true));
  // ConstantClip writes 16-bit samples at 10000 for 1.0, so 0.25 adds 2500. Sample 15 lies past
  // the entry's end at 10 and keeps its 1000.
  EXPECT_EQ(out[0], 1000 + 2500);
  EXPECT_EQ(out[15], 1000);
  // Float buffers are mixed too.
  std::vector<float> mixed = Fill(0, 20, nullptr, true, 0.5f);
  EXPECT_FLOAT_EQ(mixed[0], 0.75f);
  EXPECT_FLOAT_EQ(mixed[15], 0.5f);
}

TEST_F(SimplePlaylistTest, AnEntryAcrossMidnightIsFoundOnBothSides) {
  // Time wraps at midnight, so zero less one sample is the last sample of the day. Adding 1 gives
  // the day's length, and the extra 0.5 makes the cast round instead of cutting off.
  const int64_t day = static_cast<int64_t>((SAMPLE64() - S(1)).GetSamples() + 1.5);
  Add("N", day - 100, 200, 4.0f);
  SAMPLE64 offset, remaining;
  EXPECT_TRUE(playlist->GetClipAtTime(S(day - 50), &offset, &remaining, nullptr, nullptr));
  EXPECT_EQ(Samples(offset), 50);
  EXPECT_TRUE(playlist->GetClipAtTime(S(50), &offset, &remaining, nullptr, nullptr));
  // 50 samples after midnight is 150 into the 200-sample entry, which leaves 50. At 150 the entry
  // has already ended.
  EXPECT_EQ(Samples(remaining), 50);
  EXPECT_FALSE(playlist->GetClipAtTime(S(150), nullptr, nullptr, nullptr, nullptr));
  std::vector<float> out = Fill(day - 10, 20);
  for (float v : out) EXPECT_EQ(v, 4.0f);
}

TEST_F(SimplePlaylistTest, NavigationWrapsAndRefusesStalePositions) {
  LogCapture log;
  Add("A", 0, 10, 1.0f);
  Add("B", 20, 10, 1.0f);
  Add("C", 40, 10, 1.0f);
  VPlaylist::Position position;
  int32_t version = 0;
  SAMPLE64 start;
  // The version received here goes back in with every later step, and it is how the playlist
  // notices that the position is out of date.
  Ptr<PlaylistClip> first = playlist->GetFirst(&start, &position, &version);
  EXPECT_EQ(ClipLabel(first->GetClip()), "A");
  EXPECT_EQ(ClipLabel(playlist->GetPrevious(&start, &position, version)->GetClip()), "C");  // first → last
  EXPECT_EQ(ClipLabel(playlist->GetNext(&start, &position, version)->GetClip()), "A");      // last → first
  playlist->GetNext(&start, &position, version);
  playlist->GetNext(&start, &position, version);
  EXPECT_FALSE(playlist->GetNextNoWrap(&start, &position, version));
  playlist->GetFirst(&start, &position, &version);
  Add("D", 60, 10, 1.0f);
  EXPECT_FALSE(playlist->GetNext(&start, &position, version));
  // The start is made undefined as well, so a caller who misses the null result does not go on
  // with the old time.
  EXPECT_TRUE(start.IsUndefined());
  EXPECT_TRUE(log.Contains("playlist has changed - Goodbye"));
}

TEST_F(SimplePlaylistTest, AddClipRefusesNullAndEmptyEntriesAndKeepsTheFirstOfEqualStarts) {
  EXPECT_THROW(playlist->AddClip(S(0), Ptr<PlaylistClip>()), NonFatalException);
  Ptr<ConstantClip> clip = MakeClip("A", 0, 10);
  Ptr<PlaylistClip> empty(new PlaylistClip(Ptr<VClip>(clip)));
  // Moving the end to the start leaves an entry of zero length.
  empty->SetEnd(S(0));
  EXPECT_THROW(playlist->AddClip(S(0), empty), NonFatalException);
  EXPECT_EQ(playlist->GetCount(), 0);
  Add("A", 0, 10, 1.0f);
  Add("B", 0, 20, 2.0f);
  // An equal start is ignored without an exception, even though B is longer than A.
  EXPECT_EQ(playlist->GetCount(), 1);
  EXPECT_EQ(DumpPlaylist(*playlist), "0-10 A");
}

// A clip that adds an entry to its playlist while it renders, as another thread's
// recalculation into a shared playlist would.
class IntrudingClip : public ConstantClip {
 public:
  using ConstantClip::ConstantClip;
  bool FillBufferWithSamples(void* buffer, const SAMPLE64& time, int32_t count, int32_t bps, bool g, bool e,
                             int32_t f) override {
    if (target) {
      // The new entry lies at 5000, far outside the fill of 0 to 20, so it is the change itself
      // that makes the fill stale and not an overlap.
      Ptr<ConstantClip> other = MakeClip("X", 5000, 10);
      target->AddClip(S(5000), Ptr<PlaylistClip>(new PlaylistClip(Ptr<VClip>(other))));
      // Cleared so that the clip intrudes once and renders like a plain ConstantClip afterwards.
      target = nullptr;
    }
    return ConstantClip::FillBufferWithSamples(buffer, time, count, bps, g, e, f);
  }
  // A plain pointer, because the playlist already holds this clip and an owning one would form a
  // cycle.
  SimplePlaylist* target = nullptr;
};

TEST_F(SimplePlaylistTest, AChangeDuringTheFillSilencesTheRestAndReturnsFalse) {
  LogCapture log;
  Ptr<IntrudingClip> clip(new IntrudingClip(1.0f));
  clip->SetStart(S(0));
  clip->SetDuration(S(10));
  clip->target = playlist.get();
  playlist->AddClip(S(0), Ptr<PlaylistClip>(new PlaylistClip(Ptr<VClip>(clip))));
  Add("B", 10, 10, 2.0f);
  bool ok = true;
  std::vector<float> out = Fill(0, 20, &ok);
  EXPECT_FALSE(ok);
  // What was rendered before the change was noticed stays. B's part from 10 on becomes zero,
  // neither its own 2.0 nor the prefill.
  EXPECT_EQ(out[0], 1.0f);
  EXPECT_EQ(out[15], 0.0f);
  EXPECT_TRUE(log.Contains("SimplePlaylist::FillBufferWithSamples: Stale playlist - returning silence"));
}

TEST_F(SimplePlaylistTest, TakingEntriesPublishesAWholeSetInOneChange) {
  Add("A", 0, 10, 1.0f);
  Ptr<SimplePlaylist> fresh(new SimplePlaylist());
  Ptr<ConstantClip> b = MakeClip("B", 100, 10);
  fresh->AddClip(S(100), Ptr<PlaylistClip>(new PlaylistClip(Ptr<VClip>(b))));
  const int32_t before = playlist->GetChangeCount();
  playlist->TakeEntriesFrom(*fresh);
  // A leaves and B arrives under a single count, and the entries are moved, so the source ends up
  // empty.
  EXPECT_EQ(playlist->GetChangeCount(), before + 1);
  EXPECT_EQ(DumpPlaylist(*playlist), "100-110 B");
  EXPECT_EQ(fresh->GetCount(), 0);
}

TEST_F(SimplePlaylistTest, ProfilesComeFromTheEntriesAndGapsAreZero) {
  Add("A", 0, 100, 0.5f);
  Add("B", 300, 100, 0.25f);
  std::vector<int16_t> values(8, -1);
  ASSERT_TRUE(playlist->FillBufferWithProfiles(values.data(), S(0), 8, 50.0, nullptr));
  // Eight windows of 50 samples cover 0 to 400: two over A, four over the gap and two over B. The
  // -1 prefill proves that the zeros were written.
  EXPECT_EQ(values, (std::vector<int16_t>{5000, 5000, 0, 0, 0, 0, 2500, 2500}));
  int16_t one = -1;
  // This window runs from 50 to 450 and meets A's 5000 and B's 2500.
  ASSERT_TRUE(playlist->FillBufferWithProfiles(&one, S(50), 1, 400.0, nullptr));
  EXPECT_EQ(one, 5000);  // the largest of the entries the window overlaps
}

}  // namespace
