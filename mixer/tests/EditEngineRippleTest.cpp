// Deletes that close the gap behind them, sent as macro lines through the dispatcher:
// only the Insert and Drag edit modes close it, and a linked pair that straddles
// selected and unselected tracks is unlinked, or, in a project whose format cannot
// keep such clips apart, the whole delete is taken back.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "actions/ActionMacro.h"
#include "actions/Actions.h"
#include "mixer/tests/EditEngineTestSupport.h"
#include "timeline/model/SimpleClip.h"
#include "timeline/model/VClip.h"

namespace {

/// A format that cannot store the clips of a multichannel set unlinked.
class LinkedOnlyContext : public VContext {
 public:
  bool SupportsAudio() const override { return true; }
  bool SupportsLiveSrc() const override { return true; }
  int32_t GetMaxClipNameLength() const override { return 64; }
  bool CanUnlinkClips() const override { return false; }
};

class EditEngineRipple : public EditEngineFixture {
 protected:
  /// A clip of the kind projects keep (so that undo points can be read back).
  Ptr<SimpleClip> Put(int32_t track, const char* name, int64_t start, int64_t length, int32_t link = 0) {
    Ptr<SimpleClip> clip(new SimpleClip());
    clip->SetName(plat::Utf8ToUtf16(name).c_str());
    clip->SetStart(S(start));
    clip->SetDuration(S(length));
    EXPECT_TRUE(engine->GetTrack(track)->AddClipOnTop(Ptr<VClip>(clip), true));
    clip->SetTrackIndex(track);
    clip->SetLinkGroup(link);
    return clip;
  }
  /// "start+length link" of every clip of a track, in time order.
  std::string Clips(int32_t track) {
    std::vector<Ptr<VClip>> clips;
    const Ptr<EditList> list = engine->GetTrack(track)->GetEditList();
    for (int32_t layer = 0; layer < list->GetLayerCount(); ++layer) {
      const Ptr<EditList::Layer> row = list->GetLayer(layer);
      EditList::Layer::Position at;
      for (Ptr<VClip> clip = row->GetFirst(at); at; clip = row->GetNext(at)) clips.push_back(clip);
    }
    std::sort(clips.begin(), clips.end(),
              [](const Ptr<VClip>& a, const Ptr<VClip>& b) { return a->GetStart().GetPtu() < b->GetStart().GetPtu(); });
    std::string out;
    for (const Ptr<VClip>& clip : clips) {
      if (!out.empty()) out += ' ';
      out += std::to_string(Samples(clip->GetStart())) + "+" + std::to_string(Samples(clip->GetDuration())) + " " +
             std::to_string(clip->GetLinkGroup());
    }
    return out;
  }
  bool Run(const char16_t* line) {
    Ptr<Action> action;
    EXPECT_GT(ActionMacro::ParseMacroLine(line, action), 0);
    return action && Actions::GetInstance().Dispatch(action);
  }
  /// Two clips on track 0 and a stereo pair after them on tracks 0 and 1; only track 0
  /// is selected, and the range 1200..1800 lies inside the first clip.
  void Layout() {
    Build(0, 2);
    Put(0, "a", 1000, 2000);
    Put(0, "l", 5000, 1000, 7);
    Put(1, "r", 5000, 1000, 7);
    engine->SelectTrackRange(0, 1, 0);
    ASSERT_TRUE(engine->SetRange(true, S(1200), S(1800)));
    engine->SetCurrentTime(S(1500));
    // The undo point of the finished layout (the clips above were placed without one).
    ASSERT_TRUE(engine->CreateUndo(10));
  }
};

TEST_F(EditEngineRipple, OnlyTheInsertAndDragModesCloseTheGap) {
  struct Case {
    const char* what;
    int32_t mode, depth;
    std::string track0;
  } cases[] = {
      {"normal", 0, 0, "1000+200 0 1800+1200 0 5000+1000 7"},
      {"normal in razor depth", 0, 2, "1000+200 0 1800+1200 0 5000+1000 7"},
      {"drag", 2, 0, "1000+200 0 1200+1200 0 4400+1000 0"},
      {"insert in razor depth", 1, 2, "1000+200 0 1200+1200 0 4400+1000 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Layout();
    engine->SetEditMode(c.mode);
    ASSERT_TRUE(engine->SetEditDepth(c.depth, false));
    EXPECT_TRUE(Run(u"Delete 0"));
    EXPECT_EQ(Clips(0), c.track0);
  }
}

TEST_F(EditEngineRipple, AFormatThatCannotUnlinkTakesTheWholeDeleteBack) {
  Layout();
  const std::string before = Clips(0) + " | " + Clips(1);
  engine->GetEditProject(-1)->context = Ptr<VContext>(new LinkedOnlyContext());
  engine->SetEditMode(2);
  Run(u"Delete 0");
  EXPECT_TRUE(Warned(u"Operation aborted as multi-channel linked clip straddles selected and unselected tracks"));
  EXPECT_FALSE(Warned(u"have been unlinked"));
  EXPECT_TRUE(log.Contains("aborting offset as context does not support unlinking"));
  // The range's piece of the first clip is back, and the pair is still linked.
  EXPECT_EQ(Clips(0) + " | " + Clips(1), before);

  // A format that can unlink them lets the delete through and unlinks the pair.
  Layout();
  engine->GetEditProject(-1)->context = Ptr<VContext>(new VContext());
  engine->SetEditMode(2);
  EXPECT_TRUE(Run(u"Delete 0"));
  EXPECT_TRUE(Warned(u"Multi-channel clips straddling selected and unselected tracks have been unlinked"));
  EXPECT_EQ(Clips(0), "1000+200 0 1200+1200 0 4400+1000 0");
  EXPECT_EQ(Clips(1), "5000+1000 0");
}

}  // namespace
