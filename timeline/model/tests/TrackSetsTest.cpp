// Track-set addressing: fixed bits per media type and number, refusals logged.
#include "timeline/model/TrackSets.h"

#include <gtest/gtest.h>

#include "base/tests/LogCapture.h"

namespace {

TEST(TrackSets, VideoAndAudioNumbersMapToTheirFixedBits) {
  TrackSet set;
  // Video takes bits 0..3 and audio number n takes bit n + 4, so 191 lands on 195, the last of the
  // 196 bits.
  SetTrackInSet(191, 0, true, set);
  EXPECT_TRUE(set.Get(195));
  SetTrackInSet(3, 1, true, set);
  EXPECT_TRUE(set.Get(3));
  SetTrackInSet(0, 0, true, set);
  EXPECT_TRUE(set.Get(4));
  EXPECT_TRUE(IsTrackInSet(0, 0, set));
  EXPECT_FALSE(IsTrackInSet(0, 1, set));
  SetTrackInSet(0, 0, false, set);
  EXPECT_FALSE(IsTrackInSet(0, 0, set));

  EXPECT_EQ(TracksPerTypeInSet(0), 192);
  EXPECT_EQ(TracksPerTypeInSet(1), 4);
  EXPECT_EQ(TracksPerTypeInSet(-1), 0);
  EXPECT_EQ(TracksPerTypeInSet(2), 0);
}

TEST(TrackSets, NumbersOutOfRangeAreLoggedAndRefused) {
  LogCapture log;
  TrackSet set;
  SetTrackInSet(192, 0, true, set);
  SetTrackInSet(4, 1, true, set);
  SetTrackInSet(0, 2, true, set);
  SetTrackInSet(-1, 0, true, set);
  // Every bit is checked because an unchecked number could land on another track: audio -1 would
  // give bit 3, which is video 3, and video 4 would give bit 4, which is audio 0.
  for (int i = 0; i < 196; ++i) EXPECT_FALSE(set.Get(i)) << i;
  EXPECT_FALSE(IsTrackInSet(192, 0, set));
  EXPECT_TRUE(log.Contains("Error - invalid audio track 192")) << log.Text();
  EXPECT_TRUE(log.Contains("Error - invalid video track 4"));
}

}  // namespace
