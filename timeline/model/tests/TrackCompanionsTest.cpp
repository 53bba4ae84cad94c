// Counting the clips of a range, the visit after media identities were replaced, and
// the small companions of the edit engine: solo following selection, its studio-model
// subscriber and automation edit handles.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "base/tests/LogCapture.h"
#include "timeline/model/AudioTrack.h"
#include "timeline/model/AutomationEdit.h"
#include "timeline/model/EditEngineStudioModelSubscriber.h"
#include "timeline/model/SoloFollowsSelect.h"
#include "timeline/model/TrackStudioModel.h"
#include "timeline/model/VideoTrack.h"
#include "timeline/model/tests/EditListTestSupport.h"

namespace {

/// A track with A [100, 200) and B [300, 400) on layer 0, C [150, 350) above them
/// (two channels of a link group) and D [400, 500) on layer 0.
Ptr<AudioTrack> RangeTrack() {
  Ptr<AudioTrack> track(new AudioTrack());
  track->InsertClip(MakeClip("A", 100, 100), 0, true, false);
  track->InsertClip(MakeClip("B", 300, 100), 0, false, false);
  Ptr<ConstantClip> c = MakeClip("C", 150, 200);
  c->SetLinkGroup(7);
  // Two channels make C the one clip that filter 2 finds. A, B and D keep the single channel they
  // were made with and answer to filter 1.
  c->SetChannel(0, 2);
  track->AddClipOnTop(c, false);
  track->InsertClip(MakeClip("D", 400, 100), 0, false, false);
  return track;
}

TEST(SimpleTrack, ClipsInTimeRangeCountWhatMeetsTheRange) {
  Ptr<AudioTrack> track = RangeTrack();
  // Filter 0 takes clips of either channel width. Ranges and clips are both half-open: 400..401
  // meets D [400, 500) but not B, whose last sample is 399. In 180..320, A still covers 180..199,
  // B begins at 300 and C spans the middle, which makes 3.
  struct Case {
    const char* what;
    int64_t start, end;
    int32_t filter;
    int32_t count;
  } cases[] = {
      {"whole track", 0, 1000, 0, 4},
      {"ends at a clip's start", 0, 100, 0, 0},
      {"starts at a clip's end", 500, 600, 0, 0},
      {"the last sample of A", 199, 200, 0, 2},       // C covers it too
      {"between A's end and C", 200, 300, 0, 1},      // only C covers it
      {"A's end to B's start, edges only", 200, 300, 1, 0},
      {"touching B and D at 400", 400, 401, 0, 1},   // B ends there, D starts
      {"overlapping A, C and B", 180, 320, 0, 3},
      {"two-channel clips only", 0, 1000, 2, 1},
      {"single-channel clips only", 0, 1000, 1, 3},
      {"a point inside C", 250, 250, 0, 1},
      {"a point between clips", 520, 520, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(track->GetClipsInTimeRange(c.filter, S(c.start), S(c.end)), c.count) << c.what;
  }
  Ptr<AudioTrack> empty(new AudioTrack());
  EXPECT_EQ(empty->GetClipsInTimeRange(0, S(0), S(1000)), 0);
  // Without an edit list the count is 0, whereas InsertClip raises in the same state.
  track->SetEditList(Ptr<EditList>());
  EXPECT_EQ(track->GetClipsInTimeRange(0, S(0), S(1000)), 0);
}

TEST(SimpleTrack, ClipsInTimeRangeFollowTheDayAroundMidnight) {
  // A range from just before midnight to just after it meets the clips on both sides
  // of midnight, and none of the day between.
  const int64_t day = int64_t(std::llround((S(0) - S(1)).GetSamples())) + 1;  // samples a day
  // Time differences wrap at midnight: 0 - 1 comes out as a day less one sample, and adding 1
  // gives the whole day. Without the wrap the sum would be -1 + 1 = 0 and "late" would be placed
  // at -300, so the test stops here first.
  ASSERT_GT(day, 1000);
  Ptr<AudioTrack> track(new AudioTrack());
  track->InsertClip(MakeClip("late", day - 300, 200), 0, true, false);
  track->InsertClip(MakeClip("noon", day / 2, 200), 0, false, false);
  track->InsertClip(MakeClip("early", 100, 200), 0, false, false);
  // The start is later in the day than the end, which is what marks a range across midnight.
  // "late" covers day-300 to day-100 and "early" starts at 100, before the end at 200, so both
  // count.
  EXPECT_EQ(track->GetClipsInTimeRange(0, S(day - 400), S(200)), 2);
  // This range also crosses midnight but falls in the gap: "late" is over at day-100 and "early"
  // begins at 100.
  EXPECT_EQ(track->GetClipsInTimeRange(0, S(day - 50), S(50)), 0);
}

TEST(SimpleTrack, CountClipsCountsOnlyTheTracksMediaType) {
  Ptr<AudioTrack> track = RangeTrack();
  EXPECT_EQ(track->CountClips(), 4);
  // A clip of another media type that reached the edit list directly is not counted.
  Ptr<ConstantClip> picture = MakeClip("P", 800, 100);
  picture->mediaType = 1;
  // The track's own insert methods refuse a clip of the wrong media type, so the clip has to go in
  // through the edit list. CountClips then stays at 4 while GetClipCount, which does not look at
  // the type, gives 5.
  track->GetEditList()->AddClipOnTop(Ptr<VClip>(picture));
  EXPECT_EQ(track->CountClips(), 4);
  EXPECT_EQ(track->GetClipCount(), 5);
  Ptr<VideoTrack> video(new VideoTrack());
  EXPECT_EQ(video->CountClips(), 0);
  // The clone gives the video track a clip object of its own, since the original still sits in the
  // audio track's edit list. It must keep mediaType 1, or the video track would refuse it.
  video->InsertClip(Ptr<VClip>(picture->Clone()), 0, true, false);
  EXPECT_EQ(video->CountClips(), 1);
}

TEST(SimpleTrack, ReplacedMediaIdentitiesMakeEditListPositionsStale) {
  Ptr<AudioTrack> track = RangeTrack();
  const int32_t before = track->GetEditList()->GetChangeCount();
  SimpleTrack::MediaGuidsReplacedVisit(Ptr<VTrack>(track));
  EXPECT_NE(track->GetEditList()->GetChangeCount(), before);
  int32_t count = 0;
  EditList::EventPosition position;
  ASSERT_TRUE(track->GetEditList()->GetVeryFirstClipAtTime(S(100), &count, nullptr, &position));
  // The position was taken after the first visit, so a second one is needed to make it stale. The
  // edit list then refuses the lookup and logs it instead of returning a clip.
  SimpleTrack::MediaGuidsReplacedVisit(Ptr<VTrack>(track));
  LogCapture log;
  EXPECT_FALSE(track->GetEditList()->GetClipAtPosition(count, &position));
  EXPECT_TRUE(log.Contains("Edl Has changed - Goodbye"));
  SimpleTrack::MediaGuidsReplacedVisit(Ptr<VTrack>());  // nothing to visit
}

TEST(ClipTimeRange, WhollyAndPartlyInside) {
  Ptr<ConstantClip> clip = MakeClip("X", 100, 100);
  EXPECT_FALSE(clip->IsInTimeRange(S(200), S(300), true));
  EXPECT_FALSE(clip->IsInTimeRange(S(200), S(300), false));
  // X covers 100..199, so a range from 199 shares exactly one sample with it: enough for partly
  // inside, not for wholly inside.
  EXPECT_TRUE(clip->IsInTimeRange(S(199), S(300), false));
  EXPECT_FALSE(clip->IsInTimeRange(S(199), S(300), true));
  // Matching edges still count as wholly inside.
  EXPECT_TRUE(clip->IsInTimeRange(S(100), S(200), true));
}

/// A studio model that keeps parameters, subscriptions and handlers in tables.
class RecordingStudioModel : public TrackStudioModel {
 public:
  // The installed model is shared by the whole program. The destructor takes it out again so that
  // a later test cannot reach a destroyed one, and two of these must not be alive together.
  RecordingStudioModel() { Install(this); }
  ~RecordingStudioModel() override { Install(nullptr); }
  int32_t GetIntParameter(int32_t component, int32_t channel, int32_t parameter) override {
    const auto it = values.find({component, channel, parameter});
    return it == values.end() ? 0 : it->second;
  }
  // Only this path adds to `writes`. UpdateParameterValue and Change leave it alone, so its size
  // tells how many values the code under test has set by itself.
  void SetIntParameter(int32_t component, int32_t channel, int32_t parameter, int32_t value,
                       const Ptr<VObject>&) override {
    values[{component, channel, parameter}] = value;
    writes.push_back({component, channel, parameter});
  }
  bool UpdateParameterValue(int32_t component, int32_t channel, int32_t parameter, int32_t value) override {
    values[{component, channel, parameter}] = value;
    return true;
  }
  int32_t GetChannelCount(int32_t component) override { return component == 0 ? channels : 0; }
  void SubscribeIntParameter(const Ptr<TrackStudioSubscriber>& subscriber, int32_t component, int32_t channel,
                             int32_t parameter, int32_t property) override {
    subscriptions.push_back({subscriber, component, channel, parameter, property});
  }
  // Removes the first subscription held by this subscriber, whatever its parameter. It must return
  // right after the erase, because the loop's iterator is no longer valid.
  void UnsubscribeIntParameter(const Ptr<TrackStudioSubscriber>& subscriber, int32_t, int32_t, int32_t,
                               int32_t) override {
    for (auto it = subscriptions.begin(); it != subscriptions.end(); ++it) {
      if (it->subscriber.get() == subscriber.get()) {
        subscriptions.erase(it);
        return;
      }
    }
  }
  void RegisterIntParameterHandler(int32_t parameter, TrackParameterHandler* handler) override {
    handlers[parameter] = handler;
  }
  void UnregisterIntParameterHandler(int32_t parameter, TrackParameterHandler* handler) override {
    if (handlers[parameter] == handler) handlers.erase(parameter);
  }
  /// A change asked by the user: validated and applied by the handler, then the
  /// subscribers of the parameter are told.
  bool Change(int32_t component, int32_t channel, int32_t parameter, int32_t value) {
    // A refusal at either step returns before the value is stored or anyone is told. A parameter
    // without a handler is changed directly.
    const auto it = handlers.find(parameter);
    if (it != handlers.end()) {
      if (!it->second->ValidateChange(component, channel, parameter, value)) return false;
      if (!it->second->ActuateChange(component, channel, parameter, value)) return false;
    }
    values[{component, channel, parameter}] = value;
    // The value is already stored, so a subscriber that reads it back sees the new one.
    // Subscribers must not subscribe or unsubscribe during the call, as that would invalidate this
    // loop.
    for (const Subscription& s : subscriptions) {
      // A subscription to channel -1 hears every channel. The property is not compared, and 0 is
      // always passed on.
      if (s.component == component && s.parameter == parameter && (s.channel == -1 || s.channel == channel)) {
        s.subscriber->IntSubscriber(component, channel, parameter, value, 0);
      }
    }
    return true;
  }

  struct Subscription {
    Ptr<TrackStudioSubscriber> subscriber;
    int32_t component, channel, parameter, property;
  };
  std::map<std::tuple<int32_t, int32_t, int32_t>, int32_t> values;
  std::vector<std::tuple<int32_t, int32_t, int32_t>> writes;
  std::vector<Subscription> subscriptions;
  // Plain pointers that own nothing: a handler has to unregister before it is destroyed.
  // Subscriptions, by contrast, hold a reference to their subscriber.
  std::map<int32_t, TrackParameterHandler*> handlers;
  int32_t channels = 4;
};

int32_t Solo(RecordingStudioModel& model, int32_t channel) {
  return model.GetIntParameter(0, channel, TrackStudioModel::kSolo);
}

TEST(SoloFollowsSelect, SoloCopiesTheSelectionOnceThenFollowsIt) {
  // The model comes first so that it is installed when Register looks for it, and so that it
  // outlives `solo`.
  RecordingStudioModel model;
  Ptr<SoloFollowsSelect> solo(new SoloFollowsSelect());
  solo->Register();
  ASSERT_EQ(model.handlers[TrackStudioModel::kSoloFollowsSelect], solo.get());
  ASSERT_EQ(model.subscriptions.size(), 1u);
  EXPECT_EQ(model.subscriptions[0].component, 0);
  EXPECT_EQ(model.subscriptions[0].channel, -1);
  EXPECT_EQ(model.subscriptions[0].parameter, TrackStudioModel::kModuleIsSelected);
  EXPECT_EQ(model.subscriptions[0].property, 0);

  // Off: selection changes leave solo alone.
  model.Change(0, 1, TrackStudioModel::kModuleIsSelected, 1);
  // The 5 stays in the table as channel 3's selection. It later shows that switching on copies the
  // raw value, where following writes 1 or 0.
  model.Change(0, 3, TrackStudioModel::kModuleIsSelected, 5);
  EXPECT_EQ(Solo(model, 1), 0);

  // Only SOLO_FOLLOWS_SELECT of component 9, channel 0 switches it.
  EXPECT_FALSE(model.Change(9, 1, TrackStudioModel::kSoloFollowsSelect, 1));
  EXPECT_FALSE(solo->IsEnabled());
  // Cleared so that the size checked below counts the writes of the switch-on alone.
  model.writes.clear();
  ASSERT_TRUE(model.Change(9, 0, TrackStudioModel::kSoloFollowsSelect, 1));
  EXPECT_TRUE(solo->IsEnabled());
  EXPECT_EQ(model.writes.size(), 4u);  // every channel of component 0
  EXPECT_EQ(Solo(model, 0), 0);
  EXPECT_EQ(Solo(model, 1), 1);
  EXPECT_EQ(Solo(model, 3), 5);        // the selection value as it is

  // Switching on again copies nothing.
  model.values[{0, 1, TrackStudioModel::kSolo}] = 0;
  // Any value but 0 means on, so going from 1 to 2 is no switch. Channel 1 is still selected, and
  // a second copy would have put its solo back to 1.
  ASSERT_TRUE(model.Change(9, 0, TrackStudioModel::kSoloFollowsSelect, 2));
  EXPECT_EQ(model.writes.size(), 4u);
  EXPECT_EQ(Solo(model, 1), 0);

  // On: each selection change sets that channel's solo to 1 or 0.
  model.Change(0, 2, TrackStudioModel::kModuleIsSelected, 7);
  EXPECT_EQ(Solo(model, 2), 1);
  model.Change(0, 3, TrackStudioModel::kModuleIsSelected, 0);
  EXPECT_EQ(Solo(model, 3), 0);
  // Called directly because Change always passes property 0. If property 2 were accepted, channel
  // 1's solo would become 1.
  solo->IntSubscriber(0, 1, TrackStudioModel::kModuleIsSelected, 1, 2);  // another property
  EXPECT_EQ(Solo(model, 1), 0);

  // Off again, then unregistered.
  ASSERT_TRUE(model.Change(9, 0, TrackStudioModel::kSoloFollowsSelect, 0));
  model.Change(0, 2, TrackStudioModel::kModuleIsSelected, 0);
  EXPECT_EQ(Solo(model, 2), 1);
  solo->Unregister();
  EXPECT_TRUE(model.handlers.empty());
  EXPECT_TRUE(model.subscriptions.empty());
}

class FakeEngineTarget : public EditEngineSubscriberTarget {
 public:
  void IntSubscriber(bool video, int32_t channel, int32_t value) override {
    links.push_back({video, channel, value});
  }
  // The range check comes before the cast to size_t, which would turn a negative number into a
  // huge index. A number without a track gives a null Ptr.
  Ptr<VTrack> GetNthTrackOfType(int32_t mediaType, int32_t n) override {
    return mediaType == 0 && n >= 0 && n < int32_t(tracks.size()) ? tracks[size_t(n)] : Ptr<VTrack>();
  }
  std::vector<std::tuple<bool, int32_t, int32_t>> links;
  std::vector<Ptr<VTrack>> tracks;
};

TEST(EditEngineStudioModelSubscriber, LinksGoToTheEngineAndNamesRenameAudioTracks) {
  LogCapture log;
  Ptr<EditEngineStudioModelSubscriber> subscriber(new EditEngineStudioModelSubscriber());
  EXPECT_EQ(subscriber->GetEditEngine(), nullptr);
  subscriber->IntSubscriber(0, 1, TrackStudioModel::kChannelLink, 1, 0);
  subscriber->TextSubscriber(0, 1, TrackStudioModel::kUserName, u"Dialogue");
  EXPECT_TRUE(log.Contains("EditEngineStudioModelSubscriber::IntSubscriber - m_editEngine not setup"));
  EXPECT_TRUE(log.Contains("EditEngineStudioModelSubscriber::TextSubscriber - m_editEngine not setup"));

  FakeEngineTarget engine;
  engine.tracks = {Ptr<VTrack>(new AudioTrack()), Ptr<VTrack>(new AudioTrack())};
  subscriber->SetEditEngine(&engine);
  subscriber->IntSubscriber(0, 1, TrackStudioModel::kChannelLink, 1, 0);
  // Component 22 stands for video and 0 for audio, which becomes the bool of the recorded link:
  // {true, 0, 0} here and {false, 1, 1} for the call above.
  subscriber->IntSubscriber(22, 0, TrackStudioModel::kChannelLink, 0, 0);
  subscriber->IntSubscriber(0, 1, TrackStudioModel::kChannelLink, 1, 1);  // another property
  subscriber->IntSubscriber(0, 1, TrackStudioModel::kSolo, 1, 0);         // another parameter
  const std::vector<std::tuple<bool, int32_t, int32_t>> expected = {{false, 1, 1}, {true, 0, 0}};
  EXPECT_EQ(engine.links, expected);

  subscriber->TextSubscriber(0, 1, TrackStudioModel::kUserName, u"Dialogue");
  subscriber->TextSubscriber(22, 0, TrackStudioModel::kUserName, u"Picture");  // video names are ignored
  subscriber->TextSubscriber(0, 0, TrackStudioModel::kSolo, u"Other");
  subscriber->TextSubscriber(0, 9, TrackStudioModel::kUserName, u"Nobody");    // no such track
  EXPECT_EQ(std::u16string(engine.tracks[1]->GetName()), u"Dialogue");
  // Still the default name, so neither the video name nor the text for kSolo, both sent to channel
  // 0, has reached the first audio track.
  EXPECT_EQ(std::u16string(engine.tracks[0]->GetName()), u"Audio");
  // `engine` was declared after `subscriber` and is destroyed before it, so the pointer is cleared
  // while it is still valid.
  subscriber->SetEditEngine(nullptr);
}

class RecordingAutomation : public VAutomationEngine {
 public:
  const char* GetClassName() const override { return "RecordingAutomation"; }
  // Opens an edit. The returned 41 is its id, and the later calls must carry it; the other two
  // overloads return 10 and 5 so that a mix-up would show.
  int32_t SetMode(int64_t time, int32_t a, int32_t b, int32_t c) override {
    calls.push_back("begin " + std::to_string(time) + " " + std::to_string(a) + " " + std::to_string(b) + " " +
                    std::to_string(c));
    return 41;
  }
  int32_t SetMode(int32_t editId, const TenValues& values) override {
    // Recording the last element shows that the whole array has arrived in order.
    calls.push_back("ten " + std::to_string(editId) + " " + std::to_string(values[9]));
    return 10;
  }
  int32_t SetMode(int32_t editId, const FiveValues& values) override {
    calls.push_back("five " + std::to_string(editId) + " " + std::to_string(values[4]));
    return 5;
  }
  int32_t GetMode(int32_t editId) override {
    calls.push_back("end " + std::to_string(editId));
    return editId;
  }
  std::vector<std::string> calls;
};

TEST(AutomationEdit, AHandleOpensActsInAndClosesOneEdit) {
  Ptr<RecordingAutomation> engine(new RecordingAutomation());
  {
    AutomationEdit edit(Ptr<VAutomationEngine>(engine), 1, 7, 2, 480000);
    EXPECT_EQ(edit.GetEditId(), 41);
    EXPECT_EQ(edit.Edit({1, 2, 3, 4, 5}), 5);
    EXPECT_EQ(edit.EditExtended({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}), 10);
  }
  {
    // The caller passes 4 and 0, and the paste handle puts a 3 of its own before them, hence
    // "begin 96000 3 4 0".
    AutomationPaste paste(Ptr<VAutomationEngine>(engine), 4, 0, 96000);
    EXPECT_EQ(paste.valueA, -1);
    EXPECT_EQ(paste.valueB, -1);
  }
  // Each handle closes its edit in its destructor. The blocks above end the first before the
  // second opens, which fixes the place of the first "end 41".
  const std::vector<std::string> expected = {"begin 480000 1 7 2", "five 41 5", "ten 41 10", "end 41",
                                             "begin 96000 3 4 0", "end 41"};
  EXPECT_EQ(engine->calls, expected);

  // With no engine the handle opens nothing: its id is 0 and its edits return 0 without a call.
  AutomationEdit none(Ptr<VAutomationEngine>(), 1, 2, 3, 4);
  EXPECT_EQ(none.GetEditId(), 0);
  EXPECT_EQ(none.Edit({1, 2, 3, 4, 5}), 0);
  EXPECT_EQ(none.EditExtended({}), 0);
}

}  // namespace
