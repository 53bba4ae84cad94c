// Which tracks show scrollers: the 16 slots taken in track order, the default choice of a
// new project in each user mode, and the scroller area's wanted height.
#include "gui/frame/ScrollerSelection.h"

#include <gtest/gtest.h>

namespace {

TEST(ScrollerSelection, SelectedTracksTakeTheSixteenSlotsInTrackOrder) {
  // 17 selected tracks: the first 16 show scrollers.
  std::vector<int> first16;
  for (int i = 0; i < 16; ++i) first16.push_back(i);
  EXPECT_EQ(scrollers::AssignSlots(std::vector<uint8_t>(17, 1), 17), first16);
  // Gaps are skipped; a selection longer than the track list stops at its end, a shorter
  // one counts its missing entries as not selected.
  EXPECT_EQ(scrollers::AssignSlots({0, 1, 0, 1, 1}, 4), (std::vector<int>{1, 3}));
  EXPECT_EQ(scrollers::AssignSlots({1, 1}, 6), (std::vector<int>{0, 1}));
  EXPECT_TRUE(scrollers::AssignSlots({}, 6).empty());
  std::vector<uint8_t> sparse(40, 0);
  for (int i = 0; i < 40; i += 2) sparse[size_t(i)] = 1;
  const std::vector<int> taken = scrollers::AssignSlots(sparse, 40);
  ASSERT_EQ(taken.size(), 16u);
  EXPECT_EQ(taken.back(), 30);
}

TEST(ScrollerSelection, ANewProjectsDefaultChoice) {
  struct Case {
    std::vector<bool> video;
    int userMode;
    bool inVideoMode;
    std::vector<uint8_t> selection;
  };
  const std::vector<Case> cases = {
      {{true, false, false, false}, 1, true, {1, 0, 0, 0}},   // the video scroller alone
      {{true, false, false, false}, 1, false, {1, 1, 1, 0}},  // video and two audio tracks
      {{true, false}, 0, false, {1, 1}},
      {{false, false, false}, 0, false, {1, 1, 0}},
      {{false}, 0, false, {1}},
      {{false, false, false, false, false, false}, 3, false, {0, 0, 0, 0, 0, 0}},  // none in user mode 3
      {{}, 1, true, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(scrollers::DefaultSelection(c.video, c.userMode, c.inVideoMode), c.selection)
        << c.video.size() << " tracks, user mode " << c.userMode;
  }
}

TEST(ScrollerSelection, TheAreaHeightFollowsTheScrollersShown) {
  EXPECT_EQ(scrollers::WantedAreaHeight(3, true), 200);
  EXPECT_EQ(scrollers::WantedAreaHeight(1, true), 75);
  EXPECT_EQ(scrollers::WantedAreaHeight(0, true), -1);
  EXPECT_EQ(scrollers::WantedAreaHeight(0, false), 0);
  EXPECT_EQ(scrollers::WantedAreaHeight(1, false), 200);
  EXPECT_EQ(scrollers::WantedAreaHeight(-1, false), -1);
}

}  // namespace
