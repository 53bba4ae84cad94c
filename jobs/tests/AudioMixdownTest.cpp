// The mixdown's rules: kept settings and their limits, the gain text, the normalising
// gain, range lengths, the output lists of a mix, and the names and files of exported
// clip groups.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/tests/LogCapture.h"
#include "jobs/AudioMixdown.h"
#include "platform/tests/ScopedTempFolder.h"
#include "platform/WinText.h"
#include "runtime/ConfigSections.h"
#include "runtime/HeadlessUI.h"
#include "runtime/TimeDomain.h"
#include "timeline/model/AudioTrack.h"
#include "timeline/model/SimpleClip.h"
#include "timeline/model/tests/SamplePathTestSupport.h"

namespace {

class AudioMixdownTest : public ::testing::Test {
 protected:
  void SetUp() override { SetGlobalUI(&ui); }
  void TearDown() override { SetGlobalUI(nullptr); }
  Ptr<VClip> Clip(const char16_t* name, float level, int64_t samples = 4800, int16_t channel = -1,
                  int16_t channels = 1) {
    Ptr<MemorySound> sound(new MemorySound(std::vector<float>(size_t(samples), level), 48000));
    sound->SetOnline(true);
    Ptr<SimpleClip> clip(new SimpleClip(Ptr<VSound>(sound)));
    clip->SetName(name);
    clip->SetStart(SAMPLE64(int64_t(48000)));
    clip->SetDuration(SAMPLE64(samples));
    if (channels > 1) {
      clip->SetChannel(channel, channels);
      clip->SetLinkGroup(3);
    }
    return Ptr<VClip>(clip);
  }
  static Ptr<MultiChannelClipGroup> Group(std::initializer_list<Ptr<VClip>> clips) {
    Ptr<MultiChannelClipGroup> g(new MultiChannelClipGroup());
    for (const Ptr<VClip>& c : clips) g->push_back(c);
    return g;
  }
  std::vector<Ptr<VTrack>> Tracks(int n, std::vector<bool> selected = {}) {
    std::vector<Ptr<VTrack>> tracks;
    for (int i = 0; i < n; ++i) {
      Ptr<VTrack> t(new AudioTrack());
      t->SetTrackNumber(i, i);
      if (i < int(selected.size())) t->SetSelected(selected[size_t(i)], nullptr);
      tracks.push_back(t);
    }
    return tracks;
  }

  ScopedSampleRate rate{48000};
  ScopedTempFolder folder{"orvix-mixdown"};
  HeadlessUI ui;
  LogCapture log;
};

TEST_F(AudioMixdownTest, StoredSettingsAreBroughtIntoTheirRanges) {
  struct Case {
    int32_t fileType, mode, depth;
    int32_t wantType, wantMode, wantDepth;
  };
  for (const Case c : {Case{2, 6, 3, 2, 6, 3}, Case{3, 7, 4, 0, 2, 0}, Case{-1, -1, -1, 0, 2, 0}}) {
    AudioMixdown::Settings s;
    s.fileType = c.fileType;
    s.outputMode = c.mode;
    s.bitDepthIndex = c.depth;
    AudioMixdown::Sanitise(s);
    EXPECT_EQ(s.fileType, c.wantType) << "a stored Aif stays Aif";
    EXPECT_EQ(s.outputMode, c.wantMode);
    EXPECT_EQ(s.bitDepthIndex, c.wantDepth);
  }
  EXPECT_EQ(std::u16string(AudioMixdown::GetExtension(AudioMixdown::kAif)), u".aif");
  EXPECT_EQ(std::u16string(AudioMixdown::GetExtension(AudioMixdown::kBWave)), u".wav");
  EXPECT_EQ(AudioMixdown::GetOutputModeText(7), nullptr);
  EXPECT_EQ(std::u16string(AudioMixdown::GetOutputModeText(4)), u"Mix Tracks to a single Stereo File");
  EXPECT_EQ(AudioMixdown::GetWriterKind(AudioMixdown::kBWave, true), 4);
  EXPECT_EQ(AudioMixdown::GetWriterKind(AudioMixdown::kAif, false), 2);
}

TEST_F(AudioMixdownTest, EightBitIsRefusedBeforeAnyFileAndOtherDepthsMapToBytes) {
  struct Case {
    int32_t index, native;
    bool ok;
    int32_t bytes;
  };
  for (const Case c : {Case{0, 2, true, 2}, Case{0, 3, true, 3}, Case{2, 3, true, 2}, Case{3, 2, true, 3},
                       Case{1, 2, false, 1}, Case{0, 1, false, 1}, Case{0, 9, true, 3}}) {
    int32_t bytes = 0;
    EXPECT_EQ(AudioMixdown::GetBytesPerSample(c.index, c.native, bytes), c.ok) << c.index << "/" << c.native;
    if (c.ok) {
      EXPECT_EQ(bytes, c.bytes);
    }
  }
  bool named = false;
  for (const std::u16string& line : ui.Transcript()) named |= line.find(u"16 bit or 24 bit") != std::u16string::npos;
  EXPECT_TRUE(named);
  AudioMixdown::Settings s;
  s.bitDepthIndex = 1;
  s.folder = sound_test::Wide(folder.Path());
  AudioMixdown::ClipExportReport report;
  MultiChannelClipGroups one;
  one.push_back(Group({Clip(u"x", 0.1f)}));
  EXPECT_FALSE(AudioMixdown::ExportSelectedClips(one, s, true, report));
  EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));
}

TEST_F(AudioMixdownTest, GainTextsRoundHalfAwayFromZero) {
  struct Case {
    const char16_t* text;
    bool ok;
    int32_t tenths;
    const char16_t* shown;
  };
  const Case cases[] = {{u"-3.25", true, -33, u"-3.30"}, {u"1.04", true, 10, u"1.00"}, {u"0.05", true, 1, u"0.10"},
                        {u"6", true, 60, u"6.00"},       {u"abc", false, 0, nullptr}, {u"", false, 0, nullptr},
                        {u"1e9", false, 0, nullptr}};
  for (const Case& c : cases) {
    int32_t tenths = 12345;
    EXPECT_EQ(AudioMixdown::ParseGainText(c.text, tenths), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(tenths, c.tenths);
    EXPECT_EQ(AudioMixdown::FormatGain(tenths), c.shown);
  }
}

TEST_F(AudioMixdownTest, NormalisingGainAndRangeLengths) {
  EXPECT_EQ(AudioMixdown::NormaliseGain(0.5), 60);
  EXPECT_EQ(AudioMixdown::NormaliseGain(0.0), 0);
  EXPECT_EQ(AudioMixdown::NormaliseGain(0.99999), 0);
  EXPECT_EQ(AudioMixdown::RangeSamples(SAMPLE64(100.0), SAMPLE64(110.5)), 11);
  EXPECT_EQ(AudioMixdown::RangeSamples(SAMPLE64(int64_t(100)), SAMPLE64(int64_t(110))), 10);
  EXPECT_EQ(AudioMixdown::RangeSamples(SAMPLE64(int64_t(100)), SAMPLE64(int64_t(100))), 0);
  EXPECT_TRUE(log.Contains("fraction sample => +1"));
}

TEST_F(AudioMixdownTest, OutputListsOfTheMixModes) {
  const SAMPLE64 in(int64_t(0)), out(int64_t(48000));
  std::vector<std::vector<VTrackAndGain>> lists;
  // A stereo mix without two-channel groups: every track in both channels at -3.0 dB.
  const std::vector<Ptr<VTrack>> four = Tracks(4);
  MultiChannelClipGroups none;
  ASSERT_TRUE(AudioMixdown::BuildOutputLists(four, 2, 64, lists, false, false, &none, in, out));
  ASSERT_EQ(lists.size(), 2u);
  for (const auto& list : lists) {
    ASSERT_EQ(list.size(), 4u);
    for (const VTrackAndGain& e : list) EXPECT_EQ(e.gain, -30);
  }
  // A track whose stereo clip is channel 1 goes only into the right list.
  Ptr<VClip> left = Clip(u"L", 0.1f, 100, 0, 2), right = Clip(u"R", 0.1f, 100, 1, 2);
  left->SetTrackIndex(0);
  right->SetTrackIndex(1);
  MultiChannelClipGroups stereo;
  stereo.push_back(Group({left, right}));
  ASSERT_TRUE(AudioMixdown::BuildOutputLists(Tracks(2), 2, 64, lists, false, false, &stereo, in, out));
  ASSERT_EQ(lists[0].size(), 1u);
  ASSERT_EQ(lists[1].size(), 1u);
  EXPECT_EQ(lists[1][0].track->GetTrackNumber(), 1);
  EXPECT_EQ(lists[1][0].gain, 0);
  // A multichannel file of the selected tracks: the k-th selected track feeds channel k.
  const std::vector<Ptr<VTrack>> six = Tracks(6, {true, false, true, true, true, true});
  ASSERT_TRUE(AudioMixdown::BuildOutputLists(six, 5, 64, lists, true, true, nullptr, in, out));
  ASSERT_EQ(lists.size(), 5u);
  const int want[] = {0, 2, 3, 4, 5};
  for (int k = 0; k < 5; ++k) {
    ASSERT_EQ(lists[size_t(k)].size(), 1u);
    EXPECT_EQ(lists[size_t(k)][0].track->GetTrackNumber(), want[k]);
  }
  // Mono: every track into the one list; nothing for no channels.
  ASSERT_TRUE(AudioMixdown::BuildOutputLists(four, 1, 64, lists, false, false, nullptr, in, out));
  EXPECT_EQ(lists[0].size(), 4u);
  EXPECT_FALSE(AudioMixdown::BuildOutputLists(four, 0, 64, lists, false, false, nullptr, in, out));
}

TEST_F(AudioMixdownTest, ExportedClipsGetLegalFreeNamesAndTheSkippedGroupKeepsItsNumber) {
  const std::u16string dir = sound_test::Wide(folder.Path());
  struct Case {
    const char* name;
    std::vector<Ptr<MultiChannelClipGroup>> groups;
    std::u16string prefix;
    int32_t naming;
    std::vector<std::string> files;
  };
  std::vector<Case> cases;
  cases.push_back({"numbered, a non-audio group skipped",
                   {Group({Clip(u"a", 0.1f)}), Group({Clip(u"b", 0.1f)}), Group({Ptr<VClip>(new SimpleClip())}),
                    Group({Clip(u"d", 0.1f)})},
                   u"mix",
                   0,
                   {"mix1.wav", "mix2.wav", "mix4.wav"}});
  cases.push_back({"two clips of one name", {Group({Clip(u"Take 1", 0.1f)}), Group({Clip(u"Take 1", 0.2f)})}, u"", 1,
                   {"Take 1.wav", "Take 1_0.wav"}});
  cases.push_back({"a slash in a name", {Group({Clip(u"a/b", 0.1f)})}, u"", 1, {"a_b.wav"}});
  for (const Case& c : cases) {
    std::filesystem::remove_all(folder.Path());
    std::filesystem::create_directories(folder.Path());
    AudioMixdown::Settings s;
    s.folder = dir;
    s.prefix = c.prefix;
    s.naming = c.naming;
    s.bitDepthIndex = 2;
    MultiChannelClipGroups groups;
    for (const auto& g : c.groups) groups.push_back(g);
    AudioMixdown::ClipExportReport report;
    EXPECT_TRUE(AudioMixdown::ExportSelectedClips(groups, s, true, report)) << c.name;
    std::vector<std::string> names;
    for (const std::u16string& p : report.written) names.push_back(std::filesystem::path(plat::Utf16ToUtf8(p)).filename());
    EXPECT_EQ(names, c.files) << c.name;
    for (const std::string& f : c.files) EXPECT_TRUE(std::filesystem::exists(folder.Path() / f)) << c.name << f;
  }
  // An existing file is not overwritten unless asked.
  Ptr<MultiChannelClipGroup> kick = Group({Clip(u"Kick", 0.1f)});
  std::ofstream(folder.Path() / "dr_Kick.wav") << "x";
  EXPECT_EQ(std::filesystem::path(plat::Utf16ToUtf8(AudioMixdown::GetLegalAndAvailableNameForExportedClip(
                                      *kick, dir, u"dr_", true, 0, false, nullptr, u".wav", u"")))
                .filename(),
            "dr_Kick_0.wav");
  EXPECT_EQ(std::filesystem::path(plat::Utf16ToUtf8(AudioMixdown::GetLegalAndAvailableNameForExportedClip(
                                      *kick, dir, u"dr_", true, 0, true, nullptr, u".wav", u"")))
                .filename(),
            "dr_Kick.wav");
}

TEST_F(AudioMixdownTest, TheNormaliseGainOfASelectionIsThatOfItsLoudestClip) {
  AudioMixdown::Settings s;
  AudioMixdown::ClipExportReport report;
  MultiChannelClipGroups groups;
  groups.push_back(Group({Clip(u"quiet", 0.1f)}));
  groups.push_back(Group({Clip(u"loud", 0.5f)}));
  EXPECT_TRUE(AudioMixdown::ExportSelectedClips(groups, s, false, report));
  EXPECT_EQ(report.normaliseGain, 60);
  EXPECT_TRUE(report.written.empty());
}

}  // namespace

namespace {

TEST(AudioMixdownAlignTest, TheRangeMovesOutwardToFrameStartsAndAFrameStartStays) {
  ScopedSampleRate rate{48000};
  const int64_t frame = int64_t(g_pTimeDomain->GetPtuPerFrame() / SAMPLE64(int64_t(1)).GetPtu());
  ASSERT_GT(frame, 0);
  struct Case {
    int64_t in, out, wantIn, wantOut;
  };
  for (const Case c : {Case{frame + 5, 3 * frame + 1, frame, 4 * frame}, Case{2 * frame, 3 * frame, 2 * frame, 3 * frame},
                       Case{0, frame - 1, 0, frame}}) {
    SAMPLE64 in(c.in), out(c.out);
    AudioMixdown::AlignToFrames(in, out);
    EXPECT_EQ(in.GetPtu(), SAMPLE64(c.wantIn).GetPtu()) << c.in;
    EXPECT_EQ(out.GetPtu(), SAMPLE64(c.wantOut).GetPtu()) << c.out;
  }
}

}  // namespace

TEST_F(AudioMixdownTest, TheExportSectionKeepsTheDialogsValuesAndOpensThemInRange) {
  const ExportSettings saved = g_exportSettings;
  AudioMixdown::Settings s;
  s.what = 2;
  s.alignToFrames = s.iXML = s.clipsInBackground = s.overwrite = s.emptyTracks = true;
  s.clipEq = s.clipLevel = s.clipFades = s.selectedTracksOnly = true;
  s.fileType = AudioMixdown::kAif;
  s.outputMode = 5;
  s.gain = -33;
  s.bitDepthIndex = 3;
  s.folder = u"M:\\Mixes\\";
  s.naming = 1;
  s.prefix = std::u16string(400, u'p');  // longer than the section keeps
  AudioMixdown::StoreSettings(s);
  EXPECT_EQ(g_exportSettings.useClipFade, 1);
  const AudioMixdown::Settings back = AudioMixdown::LoadSettings();
  EXPECT_EQ(back.what, 2);
  EXPECT_TRUE(back.alignToFrames && back.iXML && back.clipsInBackground && back.overwrite && back.emptyTracks);
  EXPECT_TRUE(back.clipEq && back.clipLevel && back.clipFades && back.selectedTracksOnly);
  EXPECT_EQ(back.fileType, AudioMixdown::kAif);
  EXPECT_EQ(back.outputMode, 5);
  EXPECT_EQ(back.gain, -33);
  EXPECT_EQ(back.bitDepthIndex, 3);
  EXPECT_EQ(back.folder, u"M:\\Mixes\\");
  EXPECT_EQ(back.naming, 1);
  EXPECT_EQ(back.prefix, std::u16string(259, u'p'));
  EXPECT_EQ(back.sampleRate, 48000);
  // Values out of range open in range.
  g_exportSettings.preferredExportChannels = 9;
  g_exportSettings.what = 7;
  EXPECT_EQ(AudioMixdown::LoadSettings().outputMode, 2);
  EXPECT_EQ(AudioMixdown::LoadSettings().what, 0);
  g_exportSettings = saved;
}

TEST_F(AudioMixdownTest, ThePreviewNamesTheFirstFileAndTheCountTakesTheQualifyingTracks) {
  const std::u16string dir = sound_test::Wide(folder.Path()) + u"/";
  AudioMixdown::Settings s;
  s.folder = dir;
  s.prefix = u"dr_";
  s.what = 1;
  s.naming = 1;
  MultiChannelClipGroups one;
  one.push_back(Group({Clip(u"Kick", 0.1f)}));
  EXPECT_EQ(AudioMixdown::PreviewFileName(s, one), dir + u"dr_Kick.wav");
  std::ofstream(folder.Path() / "dr_Kick.wav") << "x";
  EXPECT_EQ(AudioMixdown::PreviewFileName(s, one), dir + u"dr_Kick_0.wav");
  s.overwrite = true;
  EXPECT_EQ(AudioMixdown::PreviewFileName(s, one), dir + u"dr_Kick.wav");
  MultiChannelClipGroups two = one;
  two.push_back(Group({Clip(u"Snare", 0.1f)}));
  EXPECT_EQ(AudioMixdown::PreviewFileName(s, two), dir + u"dr_<clipname>.wav");
  s.naming = 0;
  s.fileType = AudioMixdown::kAif;
  EXPECT_EQ(AudioMixdown::PreviewFileName(s, two), dir + u"dr_<number>.aif");
  s.what = 2;
  EXPECT_EQ(AudioMixdown::PreviewFileName(s, one), dir + u"dr_<track number>.aif");
  s.folder = dir + u"missing/";
  EXPECT_EQ(AudioMixdown::PreviewFileName(s, one), u"Folder does not exist");

  // Three tracks, a clip on the first; the second selected.
  std::vector<Ptr<VTrack>> tracks = Tracks(3, {false, true, false});
  ASSERT_TRUE(tracks[0]->AddClipOnTop(Clip(u"a", 0.1f), true));
  const SAMPLE64 in(int64_t(48000)), out(int64_t(52800));
  struct Case {
    bool selectedOnly, empty;
    SAMPLE64 in, out;
    int32_t count;
  };
  for (const Case c : {Case{false, false, in, out, 1}, Case{false, true, in, out, 3}, Case{true, true, in, out, 1},
                       Case{true, false, in, out, 0}, Case{false, false, SAMPLE64(int64_t(0)), SAMPLE64(int64_t(100)), 0}}) {
    AudioMixdown::Settings r;
    r.selectedTracksOnly = c.selectedOnly;
    r.emptyTracks = c.empty;
    EXPECT_EQ(AudioMixdown::CountExportTracks(tracks, r, c.in, c.out), c.count) << c.selectedOnly << c.empty;
  }
}
