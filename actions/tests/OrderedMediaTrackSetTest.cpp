// The ordered media track set and its text form.
#include "actions/OrderedMediaTrackSet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/tests/TimeTestSupport.h"

namespace {

using Entry = OrderedMediaTrackSet::Entry;

// An entry is a pair of media type and track number, type 1 being video. Pairs stay in the order
// they were added, except that AddVideoAtFront puts its track before all others.
TEST(OrderedMediaTrackSet, AddKeepsPairsUniqueAndOrdered) {
  OrderedMediaTrackSet set;
  set.Add(0, 5);
  set.Add(0, 5);
  set.Add(1, 5);
  set.Add(0, 8192);  // beyond the largest track number
  EXPECT_EQ(set.GetEntries(), (std::vector<Entry>{{0, 5}, {1, 5}}));
  set.Remove(0, 5);
  EXPECT_EQ(set.GetEntries(), (std::vector<Entry>{{1, 5}}));

  OrderedMediaTrackSet front;
  front.Add(0, 1);
  front.AddVideoAtFront(3);
  EXPECT_EQ(front.GetEntries(), (std::vector<Entry>{{1, 3}, {0, 1}}));
  OrderedMediaTrackSet copy(front);
  EXPECT_TRUE(copy.IsEqual(front));
  copy.Add(0, 2);
  EXPECT_FALSE(copy.IsEqual(front));
}

TEST(OrderedMediaTrackSet, TextFormRoundTrips) {
  OrderedMediaTrackSet set;
  set.Add(0, 1);
  set.Add(0, 2);
  set.Add(1, 0);
  const std::u16string text = set.GetString();
  // Each character holds the media type plus one in its top four bits and the track in the low
  // twelve: type 1, track 0 gives 0x2000. The added one keeps every character non-zero, so none
  // can end the text early.
  EXPECT_EQ(text, (std::u16string{char16_t(0x1001), char16_t(0x1002), char16_t(0x2000)}));
  OrderedMediaTrackSet back;
  back.FromString(text.c_str());
  EXPECT_TRUE(back.IsEqual(set));

  // The longest text the form holds (259 entries, video first, up to the largest
  // track number the 12 bits carry) reads back as the same set; a repeated
  // character adds nothing.
  OrderedMediaTrackSet full;
  // Four high tracks, 255 low ones and one video track make 260. Removing track 254 brings the set
  // down to the 259 entries the text can hold.
  for (int i = 0; i < 4; ++i) full.Add(0, 4095 - i);
  for (int i = 0; i < 255; ++i) full.Add(0, i);
  full.AddVideoAtFront(3);
  full.Remove(0, 254);
  ASSERT_EQ(full.GetCount(), 259u);
  const std::u16string longest = full.GetString();
  ASSERT_EQ(longest.size(), 259u);
  EXPECT_EQ(longest[0], char16_t(0x2003));
  EXPECT_EQ(longest[1], char16_t(0x1FFF));
  OrderedMediaTrackSet fullBack;
  fullBack.FromString(longest.c_str());
  EXPECT_TRUE(fullBack.IsEqual(full));
  const std::u16string twice = longest + longest;
  fullBack.FromString(twice.c_str());
  EXPECT_TRUE(fullBack.IsEqual(full));
}

TEST(OrderedMediaTrackSet, BadTextAndOversizedSetsAreCutAndLogged) {
  LogCapture log;
  OrderedMediaTrackSet set;
  // 0x3001 decodes to type 2, track 1, which is not a valid type. Reading stops there: track 4
  // before it is kept, track 5 after it is never added.
  const char16_t bad[] = {char16_t(0x1004), char16_t(0x3001), char16_t(0x1005), 0};
  set.FromString(bad);
  EXPECT_EQ(set.GetEntries(), (std::vector<Entry>{{0, 4}}));
  EXPECT_NE(log.Text().find("OrderedMediaTrackSet::FromString - Invalid media type 2 for track 1"), std::string::npos)
      << log.Text();

  OrderedMediaTrackSet big;
  // One entry more than the text can hold. Only the text is cut and the cut is logged.
  for (int i = 0; i < 260; ++i) big.Add(0, i);
  EXPECT_EQ(std::u16string(big.GetString()).size(), 259u);
  EXPECT_NE(log.Text().find("OrderedMediaTrackSet::GetString - There are two many tracks to add to the string only "
                            "259 added"),
            std::string::npos);
  EXPECT_EQ(big.GetCount(), 260u) << "the set itself keeps every entry";

  OrderedMediaTrackSet all;
  all.Add(0, 1);
  // The value for all media types has no place in the text, so this entry is logged and left out
  // while the other is still written.
  all.Add(OrderedMediaTrackSet::kAllMediaTypes, 2);
  EXPECT_EQ(std::u16string(all.GetString()).size(), 1u);
  EXPECT_NE(log.Text().find("OrderedMediaTrackSet::GetString - ERROR an 'mtALL' was specified as a media type"),
            std::string::npos);

  OrderedMediaTrackSet wide;  // a track the 12 bits of the text cannot carry
  // 4096 needs a thirteenth bit. Added to 0x1000 it would give 0x2000, which reads back as video
  // track 0, so the entry is left out.
  wide.Add(0, 4096);
  EXPECT_EQ(std::u16string(wide.GetString()).size(), 0u);
}

}  // namespace
