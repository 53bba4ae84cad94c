// Mixer routing: the choice of output, moving tracks when outputs go, removing, the
// track table and video track, handing tracks to a new mixer, gains and pan.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/VException.h"
#include "base/tests/LogCapture.h"
#include "mixer/tests/MixerTestSupport.h"
#include "platform/WinText.h"
#include "runtime/HeadlessUI.h"

namespace {

// Checks where a Mixer puts its tracks, without playing any audio. A test sets the number of
// outputs with PhysicalOutputsChanged, adds tracks, and then compares up to four views that must
// agree: the answer of AddTrack, the routing stored in the track, the ordered list of each output,
// and the table by track number. Tests whose routing can raise messages install the headless UI
// for their scope with this class and count the messages in the captured log. The last tests cover
// the gain tables, which work without any track added.
class ScopedHeadlessUI {
 public:
  ScopedHeadlessUI() { SetGlobalUI(&GetHeadlessUI()); }
  ~ScopedHeadlessUI() { SetGlobalUI(nullptr); }
};

// Reads the routing back from the tracks themselves, to show that the mixer stored its choice
// there and did not just return it.
std::vector<int32_t> Outputs(const std::vector<Ptr<AudioTrack>>& tracks) {
  std::vector<int32_t> out;
  for (const Ptr<AudioTrack>& t : tracks) out.push_back(t->GetRouting());
  return out;
}

/// The track numbers of an output's list, in order.
std::vector<int32_t> ListOf(Mixer& mixer, int32_t output) {
  std::vector<int32_t> out;
  for (const VTrackAndGain& item : mixer.GetOutputTracks(output)) out.push_back(item.track->GetTrackNumber());
  return out;
}

// Returns a string object, so the comparisons look at the text and not at a pointer.
std::u16string MessageOf(const NonFatalException& e) { return e.GetMessage(); }

// The results follow the parity of the track number: with two or more outputs, even tracks land on
// even outputs and odd tracks on odd ones, and the load decides among those.
TEST(MixerRouting, TracksGoToTheirOutputOrTheLeastLoadedOne) {
  ScopedHeadlessUI ui;
  struct Case {
    const char* name;
    int32_t outputs;
    // -1 means unrouted. A value from 0 up to the output count is a fixed output.
    std::vector<int32_t> stored;    // each track's stored output before AddTrack
    std::vector<int32_t> expected;  // AddTrack's answers
    // Expected number of warnings about a stored output that does not exist. An unrouted track
    // gives none.
    int32_t messages;
  };
  // In the three-output row, track 5 finds two tracks each on outputs 0 and 1 and one on output 2,
  // yet goes to 1 because it is odd. In the row with {3, 3, 1, -1}, outputs 0 and 2 are free, but
  // track 3 chooses between 1 (one track) and 3 (two tracks) and takes 1.
  const std::vector<Case> cases = {
      {"unrouted, two outputs: free outputs first, then fewest (lowest on a tie)", 2, {-1, -1, -1, -1}, {0, 1, 0, 1}, 0},
      {"three outputs fill in order, each track on a side it is heard on", 3, {-1, -1, -1, -1, -1, -1},
       {0, 1, 2, 1, 0, 1}, 0},
      {"a lone output takes every track", 1, {-1, -1, -1}, {0, 0, 0}, 0},
      {"stored outputs are kept; an unrouted odd track goes right", 4, {3, 3, 1, -1}, {3, 3, 1, 1}, 0},
      {"a stored output beyond the count is routed like an unrouted track", 4, {5, -1}, {0, 1}, 1},
      {"below -2 likewise", 2, {-7}, {0}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new capture for each row, so messages of earlier rows are not counted.
    LogCapture log;
    Ptr<Mixer> mixer(new Mixer());
    mixer->PhysicalOutputsChanged(0, c.outputs);
    std::vector<Ptr<AudioTrack>> tracks;
    std::vector<int32_t> answers;
    for (size_t i = 0; i < c.stored.size(); ++i) {
      tracks.push_back(PatternTrack(int32_t(i), 0, 0.5f, false));
      tracks.back()->SetRouting(c.stored[i]);
      answers.push_back(mixer->AddTrack(AsTrack(tracks.back())));
    }
    EXPECT_EQ(answers, c.expected);
    EXPECT_EQ(Outputs(tracks), c.expected);
    EXPECT_EQ(log.Count("Number of physical outputs has changed.  Track will be mixed"), c.messages);
    // The table is indexed by track number, whichever output the track went to.
    for (size_t i = 0; i < tracks.size(); ++i) EXPECT_EQ(mixer->GetTableTrack(int32_t(i)), AsTrack(tracks[i]));
  }
}

// -2 is the routing value for all outputs. It can be set by AddTrackToAllOutputs or be stored in
// the track before AddTrack, and both ways must lead to the same lists.
TEST(MixerRouting, AllOutputsRoutingPutsTheTrackOnEveryListAndRemovesItEverywhere) {
  Ptr<Mixer> mixer(new Mixer());
  mixer->PhysicalOutputsChanged(0, 3);
  Ptr<AudioTrack> a = PatternTrack(0, 0, 0.5f, false);
  Ptr<AudioTrack> b = PatternTrack(1, 0, 0.5f, false);
  a->SetRouting(1);
  EXPECT_EQ(mixer->AddTrackToAllOutputs(AsTrack(a)), 1);  // the setting before the call
  EXPECT_EQ(a->GetRouting(), -2);
  b->SetRouting(-2);
  EXPECT_EQ(mixer->AddTrack(AsTrack(b)), -2);
  for (int32_t o = 0; o < 3; ++o) EXPECT_EQ(ListOf(*mixer, o), (std::vector<int32_t>{0, 1}));
  EXPECT_FALSE(mixer->HasTrack(0));  // the table is not changed by all-output routing

  EXPECT_TRUE(mixer->RemoveTrack(AsTrack(a)));
  // RemoveTrack follows the stored -2 and clears the track from all three lists, leaving the other
  // track in place.
  for (int32_t o = 0; o < 3; ++o) EXPECT_EQ(ListOf(*mixer, o), (std::vector<int32_t>{1}));
  // Removing it again finds nothing and answers false; it does not throw.
  EXPECT_FALSE(mixer->RemoveTrackFromAllOutputs(AsTrack(a)));
}

// One call can lower the outputs and raise the inputs together; both effects are checked after the
// change from 2 inputs and 4 outputs to 4 inputs and 2 outputs.
TEST(MixerRouting, FewerOutputsMoveTheirTracksAndMoreInputsForgetTheirTracks) {
  ScopedHeadlessUI ui;
  LogCapture log;
  Ptr<Mixer> mixer(new Mixer());
  mixer->PhysicalOutputsChanged(2, 4);
  std::vector<Ptr<AudioTrack>> tracks;
  for (int32_t i = 0; i < 6; ++i) {
    tracks.push_back(PatternTrack(i, 0, 0.5f, false));
    mixer->AddTrack(AsTrack(tracks.back()));
  }
  EXPECT_EQ(Outputs(tracks), (std::vector<int32_t>{0, 1, 2, 3, 0, 1}));
  // The input keeps the track and its number separately; the change of inputs below resets the
  // number but not the track.
  mixer->SetInputTrack(1, AsTrack(tracks[5]), 5);
  EXPECT_EQ(mixer->GetInputTrackNumber(1), 5);

  mixer->PhysicalOutputsChanged(4, 2);
  EXPECT_EQ(mixer->GetNumPhysicalOutputs(), 2);
  EXPECT_EQ(mixer->GetNumPhysicalInputs(), 4);
  // Track 2 from the vanished output 2 goes to output 0, behind the tracks already there; track 3
  // likewise moves to output 1.
  EXPECT_EQ(ListOf(*mixer, 0), (std::vector<int32_t>{0, 4, 2}));
  EXPECT_EQ(ListOf(*mixer, 1), (std::vector<int32_t>{1, 5, 3}));
  EXPECT_TRUE(mixer->HasOutputList(2));  // emptied lists stay
  EXPECT_TRUE(ListOf(*mixer, 2).empty());
  EXPECT_TRUE(ListOf(*mixer, 3).empty());
  EXPECT_EQ(Outputs(tracks), (std::vector<int32_t>{0, 1, 0, 1, 0, 1}));
  // Logged once for the change as a whole, whereas the next message comes once for each moved
  // track, here tracks 2 and 3.
  EXPECT_EQ(log.Count("The number of physical outputs has been reduced."), 1);
  EXPECT_EQ(log.Count("Number of physical outputs has changed.  Track will be mixed"), 2);
  // More inputs: every input's track number is forgotten, the input tracks are kept.
  EXPECT_EQ(mixer->GetInputTrackNumber(1), -1);
  EXPECT_EQ(mixer->GetInputTrack(1), AsTrack(tracks[5]));

  // Hostile counts: no outputs is refused, too many are cut to the limit.
  try {
    // Reaching the line after this call means no exception came, which counts as a failure.
    mixer->PhysicalOutputsChanged(0, 0);
    ADD_FAILURE() << "no outputs accepted";
  } catch (const NonFatalException& e) {
    EXPECT_EQ(MessageOf(e), u"No valid physical outputs exist");
  }
  // The refused call has left the earlier count in force.
  EXPECT_EQ(mixer->GetNumPhysicalOutputs(), 2);
  mixer->PhysicalOutputsChanged(100000, 100000);
  EXPECT_EQ(mixer->GetNumPhysicalOutputs(), Mixer::kMaxOutputs);
  EXPECT_EQ(mixer->GetNumPhysicalInputs(), Mixer::kMaxInputs);
}

TEST(MixerRouting, RemovingATrackReleasesItsTableEntryAndItsInput) {
  Ptr<Mixer> mixer(new Mixer());
  mixer->PhysicalOutputsChanged(2, 2);
  Ptr<AudioTrack> a = PatternTrack(0, 0, 0.5f, false);
  Ptr<AudioTrack> b = PatternTrack(1, 0, 0.5f, false);
  mixer->AddTrack(AsTrack(a));
  mixer->AddTrack(AsTrack(b));
  // Armed on the track directly, without ArmTrack, so the input has to be set by hand in the next
  // line.
  a->SetArmed(true);
  mixer->SetInputTrack(0, AsTrack(a), 0);
  EXPECT_TRUE(mixer->IsTrackArmed(0));
  // One call undoes all ties: the armed state, the input's track and number, and the table entry.
  // Track b must keep its own.
  EXPECT_TRUE(mixer->RemoveTrack(AsTrack(a)));
  EXPECT_FALSE(a->IsArmed());
  EXPECT_FALSE(mixer->GetInputTrack(0));
  EXPECT_EQ(mixer->GetInputTrackNumber(0), -1);
  EXPECT_FALSE(mixer->HasTrack(0));
  EXPECT_TRUE(mixer->HasTrack(1));
  EXPECT_FALSE(mixer->RemoveTrack(AsTrack(a)));  // its output's list no longer holds it

  // With two outputs, 0 and 1 are valid. An unrouted track (-1) and outputs beyond the count are
  // refused with an exception, while a valid output that does not hold the track just gives false,
  // as above.
  for (int32_t bad : {-1, 2, 9}) {
    a->SetRouting(bad);
    try {
      mixer->RemoveTrack(AsTrack(a));
      ADD_FAILURE() << "output " << bad << " accepted";
    } catch (const NonFatalException& e) {
      EXPECT_EQ(MessageOf(e), u"The channel of the track to remove is invalid");
    }
  }
  b->SetArmed(true);
  mixer->SetInputTrack(1, AsTrack(b), 1);
  mixer->RemoveAllTracks();
  EXPECT_FALSE(b->IsArmed());
  // Here the lists themselves are gone, unlike after a reduction of outputs, which leaves them
  // empty.
  EXPECT_FALSE(mixer->HasOutputList(0));
  EXPECT_FALSE(mixer->HasOutputList(1));
  EXPECT_FALSE(mixer->HasTrack(1));
}

// Once a video track is present, audio tracks are numbered from zero without it: the audio track
// with own number 1 becomes mixer track 0, and the table, the track set and the routing go by that
// number.
TEST(MixerRouting, AVideoTrackIsKeptApartAndShiftsTrackNumbers) {
  Ptr<Mixer> mixer(new Mixer());
  mixer->PhysicalOutputsChanged(0, 2);
  Ptr<VideoTrack> video(new VideoTrack());
  video->SetTrackNumber(0, 0);
  Ptr<AudioTrack> first = PatternTrack(1, 0, 0.5f, false);
  EXPECT_EQ(mixer->AddTrack(Ptr<VTrack>(video.get())), 1);
  EXPECT_EQ(mixer->AddTrackToAllOutputs(Ptr<VTrack>(video.get())), 1);
  // The video track was accepted by both calls but appears on no output list.
  EXPECT_TRUE(mixer->GetOutputTracks(0).empty());
  EXPECT_EQ(mixer->AddTrack(AsTrack(first)), 0);
  EXPECT_TRUE(mixer->HasTrack(0));  // the audio track whose own index is 1 is number 0
  EXPECT_FALSE(mixer->HasTrack(1));
  // The bit set uses the mixer's numbers too, so bit 0 is set and bit 1 is not.
  const TBitSet<Mixer::kTrackSetBits> set = mixer->GetTrackSet();
  EXPECT_TRUE(set.Get(0));
  EXPECT_FALSE(set.Get(1));
  // A number far beyond the tracks in use is answered with false, not with an exception.
  EXPECT_FALSE(mixer->HasTrack(192));
  EXPECT_TRUE(mixer->RemoveTrack(Ptr<VTrack>(video.get())));
  EXPECT_FALSE(mixer->GetVideoTrack());
}

TEST(MixerRouting, TransferredTracksComeBackDisarmed) {
  // The video track comes first, as the engine adds it: audio tracks 1, 2, 3 are mixer
  // tracks 0, 1, 2.
  Ptr<Mixer> old(new Mixer());
  old->PhysicalOutputsChanged(0, 2);
  Ptr<VideoTrack> video(new VideoTrack());
  old->AddTrack(Ptr<VTrack>(video.get()));
  std::vector<Ptr<AudioTrack>> tracks;
  for (int32_t i = 0; i < 3; ++i) {
    // Own numbers 1 to 3, to leave 0 for the video track; the mixer counts these as 0 to 2.
    tracks.push_back(PatternTrack(i + 1, 0, 0.5f, false));
    tracks.back()->SetArmed(true);
    old->AddTrack(AsTrack(tracks.back()));
  }
  // The video track goes over before the audio tracks are routed again, so an unrouted
  // track is routed by the number the mixer mixes it under.
  tracks[0]->SetRouting(-1);
  Ptr<Mixer> replacement(new Mixer());
  replacement->PhysicalOutputsChanged(0, 2);
  Mixer::TransferTracks(*old, replacement);
  EXPECT_EQ(replacement->GetVideoTrack(), Ptr<VTrack>(video.get()));
  // Track 1 was unrouted, and as mixer track 0 it is even, so it goes to output 0. Routed by its
  // own number it would count as odd and end up on output 1.
  EXPECT_EQ(ListOf(*replacement, 0), (std::vector<int32_t>{1, 3}));
  EXPECT_EQ(ListOf(*replacement, 1), (std::vector<int32_t>{2}));
  for (const Ptr<AudioTrack>& t : tracks) EXPECT_FALSE(t->IsArmed());

  // A track on every output goes over once, and is on every output once.
  Ptr<AudioTrack> everywhere = PatternTrack(9, 0, 0.5f, false);
  // The first transfer left the old mixer's lists as they were, so it can serve as the source a
  // second time.
  old->AddTrackToAllOutputs(AsTrack(everywhere));
  Ptr<Mixer> third(new Mixer());
  third->PhysicalOutputsChanged(0, 2);
  Mixer::TransferTracks(*old, third);
  // The old lists are {1, 3, 9} and {2, 9}. Visiting the first puts track 9 on both new outputs,
  // which is why it precedes track 2 on output 1; meeting it again in the second list adds
  // nothing.
  EXPECT_EQ(ListOf(*third, 0), (std::vector<int32_t>{1, 3, 9}));
  EXPECT_EQ(ListOf(*third, 1), (std::vector<int32_t>{9, 2}));  // in the order the lists are visited
}

// Both calls refuse a null track with an exception whose text names the method, so the two
// messages must not be mixed up.
TEST(MixerRouting, MuteAndSoloNeedATrack) {
  Ptr<Mixer> mixer(new Mixer());
  try {
    mixer->MuteTrack(Ptr<VTrack>(), true);
    ADD_FAILURE();
  } catch (const NonFatalException& e) {
    EXPECT_EQ(MessageOf(e), u"Invalid track passed into Mixer::MuteTrack");
  }
  try {
    mixer->SoloTrack(Ptr<VTrack>(), true);
    ADD_FAILURE();
  } catch (const NonFatalException& e) {
    EXPECT_EQ(MessageOf(e), u"Invalid track passed into Mixer::SoloTrack");
  }
}

// Panning leaves the near side at 1 and lowers the far side: at 0.25 the left gain is 1 - 0.25 =
// 0.75 and the right stays 1. Values outside -1 to 1 are cut to that range, so -3 reads back as
// -1.
TEST(MixerGains, PanSetsTheTwoStereoRows) {
  struct Case {
    // In each row readBack equals right minus left, for example 0.5 - 1.0 = -0.5.
    float pan, left, right, readBack;
  };
  const Case cases[] = {
      {-0.5f, 1.0f, 0.5f, -0.5f}, {0.25f, 0.75f, 1.0f, 0.25f}, {0.0f, 1.0f, 1.0f, 0.0f},
      {-1.0f, 1.0f, 0.0f, -1.0f}, {-3.0f, 1.0f, 0.0f, -1.0f},  {4.0f, 0.0f, 1.0f, 1.0f},
  };
  Ptr<Mixer> mixer(new Mixer());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pan);
    // Track 7 was never added; the gain tables are addressed by number alone. The same mixer
    // serves all rows, so each call must overwrite both gains of the previous one.
    EXPECT_TRUE(mixer->SetTrackPan(7, c.pan));
    EXPECT_FLOAT_EQ(mixer->GetMatrixGain(0, 7), c.left);
    EXPECT_FLOAT_EQ(mixer->GetMatrixGain(1, 7), c.right);
    EXPECT_FLOAT_EQ(mixer->GetTrackPan(7), c.readBack);
  }
}

// No outputs are set up here, so these are the values the constructor leaves.
TEST(MixerGains, DefaultsAndRangesOfTheGainTables) {
  Ptr<Mixer> mixer(new Mixer());
  // Even tracks to the left row, odd to the right; the other rows silent.
  EXPECT_EQ(mixer->GetMatrixGain(0, 4), 1.0f);
  EXPECT_EQ(mixer->GetMatrixGain(0, 5), 0.0f);
  EXPECT_EQ(mixer->GetMatrixGain(1, 5), 1.0f);
  EXPECT_EQ(mixer->GetMatrixGain(2, 4), 0.0f);
  EXPECT_EQ(mixer->GetTrackGain(Mixer::kMaxTracks - 1), 1.0f);
  EXPECT_EQ(mixer->GetOutputGain(7), 1.0f);
  // Rows run from 0 to 7. The setters answer a bad row or track with false and do not throw.
  EXPECT_FALSE(mixer->SetMatrixGain(8, 0, 1.0f));
  EXPECT_FALSE(mixer->SetMatrixGain(0, Mixer::kMaxTracks, 1.0f));
  EXPECT_FALSE(mixer->SetMatrixGain(-1, 0, 1.0f));
  // The last row and last track together, the far corner of the table, are still accepted.
  EXPECT_TRUE(mixer->SetMatrixGain(7, Mixer::kMaxTracks - 1, 0.5f));
  EXPECT_FALSE(mixer->SetOutputGain(8, 1.0f));
  EXPECT_FALSE(mixer->SetTrackInsertsEnabled(Mixer::kMaxTracks, true));
  EXPECT_FALSE(mixer->SetTrackGain(-1, 1.0f));
  EXPECT_FALSE(mixer->SetTrackPan(Mixer::kMaxTracks, 0.0f));
  // Before any samples are metered, level and held peak rest at -60, not at 0.
  EXPECT_EQ(mixer->GetVULevel(3), -60.0f);
  EXPECT_EQ(mixer->GetHeldPeak(3), -60.0f);
}

}  // namespace
