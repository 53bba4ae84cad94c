// The push/pull seam over a real edit engine and media store: clips collected and placed
// in one pass, offsets, refusals and their log lines, stereo expansion of sox-made files,
// dissolves made into crossfades and clip fades, and the export side's walks.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/tests/LogCapture.h"
#include "formats/project/DataPushScript.h"
#include "formats/project/EditEngineDataPushPull.h"
#include "media/store/DataSourceManager.h"
#include "media/store/VMedia.h"
#include "media/store/WindowsDevice.h"
#include "platform/DriveTable.h"
#include "platform/WinText.h"
#include "platform/tests/ScopedTempFolder.h"
#include "platform/tests/ShellOutput.h"
#include "runtime/AppFolders.h"
#include "runtime/ConfigSections.h"
#include "runtime/HeadlessUI.h"
#include "runtime/RegistryConfig.h"
#include "runtime/TimeDomain.h"
#include "runtime/VUI.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/edit/ProjectInfo.h"
#include "timeline/model/AudioTrack.h"
#include "timeline/model/EditList.h"
#include "timeline/model/Locator.h"
#include "timeline/model/VClip.h"
#include "timeline/model/VideoTrack.h"

namespace {

// Drives an EditEngineDataPushPull against a live edit engine and media store, both built over
// folders of a temporary tree that stand in for two drive letters. A test pushes clips and
// dissolves at the seam, which gathers them, and EndOfImport then places them on the engine's
// tracks in one pass. Results are read back from the engine's edit lists, the seam's lists of
// unplaced items, the captured log and the headless UI's transcript. Times are written in seconds
// and converted at 48 kHz, so the expected numbers hold only while the project runs at that rate.
std::string Narrow(const std::u16string& text) { return plat::Utf16ToUtf8(text); }

// The factor is fixed and does not follow SetSystemSampleRate. Seconds(0.75) is 36000 samples.
SAMPLE64 Seconds(double s) { return SAMPLE64(s * 48000.0); }
// Positions cross the seam as SAMPLE64 but clip and dissolve lengths as PTU, so a length goes
// through here and a position through Seconds.
int64_t Ptu(double s) { return Seconds(s).GetPtu(); }
double SecondsOf(const SAMPLE64& t) { return t.GetSamples() / 48000.0; }

// ForEachClip is given a plain function and two integers, which leaves no room for a destination,
// so the vector is passed through this pointer. It is valid only during a walk started by ClipsOn,
// and Collect uses it without a null check.
thread_local std::vector<Ptr<VClip>>* t_clips = nullptr;
// Returning false lets the walk go on. The tests that expect two clips on one track depend on
// that.
bool Collect(const Ptr<VClip>& clip, int32_t, int32_t) {
  t_clips->push_back(clip);
  return false;
}

// Builds a fresh folder, store, engine and empty project for each test. The globals it sets (UI,
// store, base directory, command line, drive letters) outlive a test, so TearDown has to put them
// back.
class SeamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string drive = (folder / "drive").string();
    const std::string base = (folder / "base").string();
    std::filesystem::create_directories(drive);
    std::filesystem::create_directories(base);
    SetSystemSampleRate(48000, 1);
    SetCompanyName();
    plat::DriveTable::Get().SetMapping('M', drive);
    plat::DriveTable::Get().SetMapping('B', base);
    SetBaseDirectory(u"B:\\");
    CreateStartUpFolders();
    SetConfigCommandLine(u"-NOMEDIATHREAD");
    SetWorkstationMachineNumber(7);
    // The global keeps a raw pointer to a fixture member, so TearDown clears it before the fixture
    // is destroyed.
    SetGlobalUI(&ui);
    Ptr<WindowsDevice> device(new WindowsDevice(u"M:\\"));
    device->ProbeDevice();
    device->SetDeviceName(u"Seam");
    // The drive is formatted before the store starts, so the store finds a usable device. A failed
    // ASSERT here leaves SetUp at once and gtest skips the test body but still runs TearDown,
    // which is why TearDown checks store for null.
    ASSERT_TRUE(device->Format());
    store = new DataSourceManager();
    SetDataSourceManager(store);
    ASSERT_TRUE(store->Startup(Ptr<VProgressDisplay>()));
    engine = std::make_unique<EditEngine>();
    Ptr<VProjectInfo> info(new VProjectInfo());
    info->name = u"Seam";
    ASSERT_TRUE(engine->NewProject(info));
  }
  void TearDown() override {
    // The engine goes first, while the store, the UI and the drive letters it may use during
    // destruction are still in place.
    engine.reset();
    if (store) {
      // The scan thread is stopped before the global and the fixture give up their references, so
      // no scan is running while the store goes away.
      store->StopScanThread();
      SetDataSourceManager(Ptr<DataSourceManager>());
      store.Release();
    }
    SetGlobalUI(nullptr);
    SetConfigCommandLine(u"");
    SetBaseDirectory(u"");
    // The drive table is shared by the whole process. A mapping left behind would point into a
    // temporary folder that no longer exists.
    plat::DriveTable::Get().ClearMapping('M');
    plat::DriveTable::Get().ClearMapping('B');
  }

  // Tracks are numbered per type from 0, so AddTracks(1, 3) gives video track 0 and audio tracks 0
  // to 2. An ASSERT in this helper returns from the helper, not from the test that called it.
  void AddTracks(int video, int audio) {
    for (int i = 0; i < video; ++i) ASSERT_TRUE(engine->AddTrack(Ptr<VTrack>(new VideoTrack())));
    for (int i = 0; i < audio; ++i) {
      Ptr<VTrack> track(new AudioTrack());
      track->SetName(plat::Utf8ToUtf16("Audio " + std::to_string(i + 1)).c_str());
      ASSERT_TRUE(engine->AddTrack(track));
    }
  }

  /// A file made by sox on the media drive, and its guid through the seam.
  MediaGuid SoxFile(EditEngineDataPushPull& seam, const std::string& name, int channels, const std::string& synth) {
    std::filesystem::create_directories(folder / "drive" / "Audio");
    const std::string path = (folder / "drive" / "Audio" / name).string();
    // -D turns off sox's dither, so the samples are the same on each run. The word ok is printed
    // only when sox exits with success.
    const std::string command = "sox -D -n -r 48000 -b 16 -c " + std::to_string(channels) + " '" + path + "' " +
                                synth + " 2>&1 && echo ok";
    // A missing or failing sox ends in a null guid rather than a test failure. Callers test for it
    // and leave out the checks that need real media.
    if (ShellOutput(command).find("ok") == std::string::npos) return MediaGuid();
    return seam.GetMediaGuidForFile((u"M:\\Audio\\" + plat::Utf8ToUtf16(name)).c_str(), nullptr);
  }

  // Type 0 is audio and 1 is video. A missing track and an empty one both give an empty vector, so
  // tests that care about the tracks themselves ask the engine for its track count.
  std::vector<Ptr<VClip>> ClipsOn(int32_t type, int32_t number) {
    std::vector<Ptr<VClip>> clips;
    Ptr<VTrack> track = engine->GetNthTrackOfType(type, number);
    if (!track || !track->GetEditList()) return clips;
    t_clips = &clips;
    track->GetEditList()->ForEachClip(&Collect, 0, 0);
    t_clips = nullptr;
    return clips;
  }

  // Both times are given in seconds. The source start keeps its default, and tests that need
  // material ahead of a clip set sourceIn themselves.
  static PushClip Clip(int32_t type, int32_t track, double at, double length, const MediaGuid& guid,
                       const std::u16string& name) {
    PushClip c;
    c.mediaType = type;
    c.track = track;
    c.position = Seconds(at);
    c.lengthPtu = Ptu(length);
    c.guid = guid;
    c.name = name;
    return c;
  }

  // Declared first and so destroyed last, after the log, the UI and whatever store or engine is
  // still held.
  ScopedTempFolder folder{"orvix-seam"};
  HeadlessUI ui;
  LogCapture log;
  Ptr<DataSourceManager> store;
  std::unique_ptr<EditEngine> engine;
};

// The track offset moves audio clips only, the time offset moves both kinds. The audio clip goes
// from track 0 to 0 + 2 = 2 and from 5 s to 5 + 10 = 15 s; the video clip stays on track 0 and
// also lands at 15 s.
TEST_F(SeamTest, OffsetsMoveAudioClipsAndNothingLandsBeforeTheEndOfTheImport) {
  AddTracks(1, 3);
  Ptr<EditEngineDataPushPull> seam(new EditEngineDataPushPull(engine.get(), true, 0));
  ImportCompositionOptions options;
  ASSERT_TRUE(options.Set("trackoffset=2"));
  ASSERT_TRUE(options.Set("timeoffset=00:00:10:00"));
  EXPECT_FALSE(options.Set("unknown=1"));
  // Minutes above 59 are refused. The refused value must not replace the ten seconds set before
  // it, since the 15 s checks below count on them.
  EXPECT_FALSE(options.Set("timeoffset=10:99:00:00"));
  seam->SetImportOptions(options);
  seam->NewProject(nullptr, 1, 3, nullptr);
  const MediaGuid audio(0x1111, 0x2222);  // unknown media: the clip stays offline
  const MediaGuid video(0x3333, 0x4444);
  ASSERT_TRUE(seam->AddClip(Clip(0, 0, 5, 1, audio, u"Line")));
  ASSERT_TRUE(seam->AddClip(Clip(1, 0, 5, 1, video, u"Picture")));
  // AddClip has answered true twice, yet the engine is still empty: clips wait in the seam until
  // EndOfImport.
  EXPECT_EQ(engine->CountClips(EditEngine::kAllMedia, 0), 0);

  const int32_t undoBefore = engine->GetUndoCount();
  seam->EndOfImport();
  EXPECT_LE(engine->GetUndoCount(), undoBefore + 1);  // one undo point for the whole import
  const std::vector<Ptr<VClip>> placed = ClipsOn(0, 2);
  ASSERT_EQ(placed.size(), 1u);
  EXPECT_NEAR(SecondsOf(placed[0]->GetStart()), 15.0, 1e-6);
  EXPECT_EQ(placed[0]->GetMediaGuid(), audio);  // offline, and keeps its guid
  EXPECT_TRUE(placed[0]->IsMediaOffline());
  // The clip was moved by the offset and not copied, so its own track number stays empty.
  EXPECT_TRUE(ClipsOn(0, 0).empty());
  ASSERT_EQ(ClipsOn(1, 0).size(), 1u);
  EXPECT_NEAR(SecondsOf(ClipsOn(1, 0)[0]->GetStart()), 15.0, 1e-6);

  seam->EndOfImport();  // a second end inserts nothing
  // Still the two clips of the first pass: EndOfImport uses up what was collected, so repeating it
  // cannot place clips twice.
  EXPECT_EQ(engine->CountClips(EditEngine::kAllMedia, 0), 2);
  EXPECT_NE(log.Text().find("No sorted clips to insert"), std::string::npos);
}

// Clip takes its length in seconds. The log line under test prints the PTU value, so the field is
// set directly to get exactly -1.
PushClip NegativeLength(PushClip clip) {
  clip.lengthPtu = -1;
  return clip;
}

// These clips are turned down by AddClip itself, not at EndOfImport. The log grows through the
// test and is searched whole, so each case needs a line of its own, such as 0 PTU against -1 PTU.
TEST_F(SeamTest, RefusalsAreLoggedAndAddNothing) {
  AddTracks(0, 2);
  Ptr<EditEngineDataPushPull> seam(new EditEngineDataPushPull(engine.get(), true, 0));
  seam->NewProject(nullptr, 0, 2, nullptr);
  const MediaGuid guid(0x1111, 0x2222);
  struct Case {
    const char* what;
    PushClip clip;
    const char* line;
  };
  const std::vector<Case> cases = {
      {"length 0", Clip(0, 0, 1, 0, guid, u"A"), "Error length = 0 PTU. Clip will not be added"},
      {"negative length", NegativeLength(Clip(0, 0, 1, 1, guid, u"A")), "Error length = -1 PTU"},
      {"null guid", Clip(0, 0, 1, 1, MediaGuid(), u"A"), "Error Null MediaGuid. Clip will not be added."},
      {"media type 7", Clip(7, 0, 1, 1, guid, u"A"), "Illegal media type"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(seam->AddClip(c.clip)) << c.what;
    EXPECT_NE(log.Text().find(c.line), std::string::npos) << c.what;
  }
  // A refused clip must leave no trace in the collection, or EndOfImport would still try to place
  // it.
  EXPECT_EQ(seam->GetCollectedCount(), 0u);
  // The log line carries the rate as numerator/denominator, here 44000/1.
  EXPECT_FALSE(seam->SetSampleRate(SeamRate{44000, 1}));
  EXPECT_NE(log.Text().find("EditEngineDataPushPull::SetSampleRate: illegal sample rate 44000/1"), std::string::npos);

  // Media of the wrong type: an audio file named for a video clip.
  const MediaGuid tone = SoxFile(*seam, "tone.wav", 1, "synth 1 sine 440");
  if (!tone.IsNull()) {
    EXPECT_FALSE(seam->AddClip(Clip(1, 0, 1, 1, tone, u"V")));
    EXPECT_NE(log.Text().find("The media specified by the guid is incorrect"), std::string::npos);
  }
  // A dissolve of length 0 is refused outright, unlike one that merely touches no clip, which is
  // accepted and reported after the import.
  EXPECT_FALSE(seam->AddDissolve(0, 0, Seconds(1), 0, nullptr, 0, -1));
}

// A project that holds a clip keeps its sample rate and frame rate. Asking for another rate is
// refused and logged, while asking for the one already in use succeeds, so an import at matching
// rates is not stopped.
TEST_F(SeamTest, RateChangeIntoAProjectWithClipsIsRefusedAndItsOwnRateTaken) {
  AddTracks(0, 1);
  {
    Ptr<EditEngineDataPushPull> first(new EditEngineDataPushPull(engine.get(), true, 0));
    first->NewProject(nullptr, 0, 1, nullptr);
    // A made-up guid gives an offline clip, which is enough to make the project count as having
    // clips.
    ASSERT_TRUE(first->AddClip(Clip(0, 0, 1, 1, MediaGuid(1, 2), u"A")));
    first->EndOfImport();
  }
  Ptr<EditEngineDataPushPull> seam(new EditEngineDataPushPull(engine.get(), true, 0));
  seam->NewProject(nullptr, 0, 1, nullptr);
  EXPECT_FALSE(seam->SetSampleRate(SeamRate{96000, 1}));
  EXPECT_NE(log.Text().find("EditEngineDataPushPull::SetSampleRate: Cannot change sample rate"), std::string::npos);
  EXPECT_EQ(CurrentTimeDomain().GetSampleRateNumerator(), 48000);
  const FRC frc = CurrentTimeDomain().GetFRC();
  // Chooses a rate that differs from the project's own: 24 when the project runs at 25, otherwise
  // 25. A fixed choice could match the project and be accepted.
  EXPECT_FALSE(seam->SetFrameRate(FrameRate(FRC(frc == kFrc25 ? kFrc24 : kFrc25))));
  EXPECT_NE(log.Text().find("EditEngineDataPushPull::SetFrameRate: Cannot change frame rate"), std::string::npos);
  // The project's own rates are no change: a list at those rates comes in.
  EXPECT_TRUE(seam->SetSampleRate(SeamRate{48000, 1}));
  EXPECT_TRUE(seam->SetFrameRate(FrameRate(frc)));
  EXPECT_EQ(CurrentTimeDomain().GetFRC(), frc);
}

// The pair of name and cookie is the key. The same pair gives the same guid again, so several
// clips can share one source, while another cookie or another spelling gives a new guid.
TEST_F(SeamTest, CookieGuidsAreOnePerNameAndCookie) {
  Ptr<EditEngineDataPushPull> seam(new EditEngineDataPushPull(engine.get(), true, 0));
  const MediaGuid a = seam->GetGuidForCookie(u"take.wav", 17);
  EXPECT_EQ(a.GetKind(), uint32_t(MediaGuid::kKindImpersonator));
  EXPECT_EQ(seam->GetGuidForCookie(u"take.wav", 17), a);
  EXPECT_NE(seam->GetGuidForCookie(u"take.wav", 18), a);
  EXPECT_NE(seam->GetGuidForCookie(u"TAKE.wav", 17), a);  // names compare exactly
}

TEST_F(SeamTest, ClipsWithoutATrackAreNamedToTheUserOnce) {
  AddTracks(0, 2);
  Ptr<EditEngineDataPushPull> seam(new EditEngineDataPushPull(engine.get(), true, 0));
  seam->NewProject(nullptr, 0, 2, nullptr);
  // Track 1 exists, so this clip is placed. The next three name tracks 5 and 9 in a project with
  // two tracks; AddClip accepts them because the track is looked up only at EndOfImport.
  ASSERT_TRUE(seam->AddClip(Clip(0, 1, 0, 1, MediaGuid(1, 1), u"Kept")));
  ASSERT_TRUE(seam->AddClip(Clip(0, 5, 0, 1, MediaGuid(1, 2), u"Take 1")));
  ASSERT_TRUE(seam->AddClip(Clip(0, 5, 2, 1, MediaGuid(1, 3), u"Take 2")));
  ASSERT_TRUE(seam->AddClip(Clip(0, 9, 0, 1, MediaGuid(1, 4), u"Door")));
  seam->EndOfImport();
  // Missing tracks are not created to make room for the clips.
  EXPECT_EQ(engine->GetTrackCountByType(EditEngine::kAudio), 2);
  EXPECT_EQ(engine->CountClips(EditEngine::kAllMedia, 0), 1);
  std::string transcript;
  for (const std::u16string& line : ui.Transcript()) transcript += Narrow(line) + "\n";
  // The three clips share one message, in the order they were added.
  EXPECT_NE(transcript.find("3 clips found no track: Take 1, Take 2, Door"), std::string::npos) << transcript;
}

// Expansion gives a stereo clip on track 0 the tracks 0 and 1, so a mono clip meant for track 1
// moves to 2. With three tracks it fits there; with two it has nowhere to go and is named as
// unplaced.
TEST_F(SeamTest, StereoExpansionSpreadsChannelsAndNamesWhatFindsNoTrack) {
  for (const int tracks : {3, 2}) {
    SCOPED_TRACE(tracks);
    // Both rounds use the same engine, so the first round's tracks and clips are dropped before
    // the next count begins.
    engine->RemoveAllTracks();
    AddTracks(0, tracks);
    Ptr<EditEngineDataPushPull> seam(new EditEngineDataPushPull(engine.get(), true, 0));
    ImportCompositionOptions options;
    options.stereoExpand = true;
    seam->SetImportOptions(options);
    seam->NewProject(nullptr, 0, tracks, nullptr);
    const MediaGuid stereo = SoxFile(*seam, "stereo.wav", 2, "synth 2 sine 440 sine 660");
    const MediaGuid mono = SoxFile(*seam, "mono.wav", 1, "synth 2 sine 550");
    if (stereo.IsNull() || mono.IsNull()) GTEST_SKIP() << "sox-made files were not found by the media store";
    ASSERT_TRUE(seam->AddClip(Clip(0, 0, 0, 1, stereo, u"Both")));
    ASSERT_TRUE(seam->AddClip(Clip(0, 1, 0, 1, mono, u"Mono")));
    seam->EndOfImport();
    const std::vector<Ptr<VClip>> left = ClipsOn(0, 0);
    const std::vector<Ptr<VClip>> right = ClipsOn(0, 1);
    ASSERT_EQ(left.size(), 1u);
    ASSERT_EQ(right.size(), 1u);
    EXPECT_EQ(left[0]->GetChannel(), 0);
    EXPECT_EQ(right[0]->GetChannel(), 1);
    EXPECT_EQ(left[0]->GetChannelIndex(), 0);
    EXPECT_EQ(right[0]->GetChannelIndex(), 1);
    EXPECT_EQ(right[0]->GetChannelCount(), 2);
    // A link group of 0 means not linked. The two channels must carry the same group, different
    // from 0.
    EXPECT_NE(left[0]->GetLinkGroup(), 0);
    EXPECT_EQ(left[0]->GetLinkGroup(), right[0]->GetLinkGroup());
    if (tracks == 3) {
      ASSERT_EQ(ClipsOn(0, 2).size(), 1u);
      EXPECT_EQ(ClipsOn(0, 2)[0]->GetMediaGuid(), mono);
    } else {
      EXPECT_EQ(seam->GetUnplacedClips(), std::vector<std::u16string>{u"Mono"});
      EXPECT_EQ(engine->GetTrackCountByType(EditEngine::kAudio), 2);
    }
  }
}

TEST_F(SeamTest, StereoExpansionPastTheMarkTableStaysInBounds) {
  AddTracks(0, 1);
  Ptr<EditEngineDataPushPull> seam(new EditEngineDataPushPull(engine.get(), true, 0));
  ImportCompositionOptions options;
  options.stereoExpand = true;
  // Puts the target tracks at 2000 and up while the project has one track, so each lookup runs far
  // past the end.
  options.trackOffset = 2000;
  seam->SetImportOptions(options);
  seam->NewProject(nullptr, 0, 1, nullptr);
  const MediaGuid stereo = SoxFile(*seam, "wide.wav", 2, "synth 1 sine 440 sine 660");
  if (stereo.IsNull()) GTEST_SKIP() << "sox-made file was not found by the media store";
  for (int t = 0; t < 4; ++t) {
    ASSERT_TRUE(seam->AddTrack(0, u"Named", t, false, 0));
    ASSERT_TRUE(seam->AddClip(Clip(0, t, 0, 1, stereo, u"Wide")));
  }
  seam->EndOfImport();
  // Each channel is listed by itself: 4 stereo clips of 2 channels give 8 entries.
  EXPECT_EQ(seam->GetUnplacedClips().size(), 8u);
  EXPECT_EQ(engine->CountClips(EditEngine::kAllMedia, 0), 0);
}

// Clip A covers 1 to 3 s and clip B 3 to 4.5 s. The dissolve at 2.75 s lasting 0.5 s straddles
// their cut, so A is lengthened to 3.25 s, B starts at 2.75 s and both fade over 0.5 s. The
// dissolves that end at A's start and begin at B's end become a fade-in and a fade-out, and each
// lengthens its clip by 0.25 s.
TEST_F(SeamTest, DissolvesBecomeCrossfadesAndClipFades) {
  AddTracks(0, 1);
  Ptr<EditEngineDataPushPull> seam(new EditEngineDataPushPull(engine.get(), true, 0));
  seam->NewProject(nullptr, 0, 1, nullptr);
  const MediaGuid a = SoxFile(*seam, "a.wav", 1, "synth 3 sine 440");
  const MediaGuid b = SoxFile(*seam, "b.wav", 1, "synth 3 sine 660");
  if (a.IsNull() || b.IsNull()) GTEST_SKIP() << "sox-made files were not found by the media store";
  PushClip clipA = Clip(0, 0, 1, 2, a, u"A");
  // Starting half a second into a 3 s file leaves material ahead of the clip. Moving the start
  // back by 0.25 s then moves the source offset from 0.5 to 0.25 s, which keeps the sound in sync.
  clipA.sourceIn = Seconds(0.5);
  PushClip clipB = Clip(0, 0, 3, 1.5, b, u"B");
  clipB.sourceIn = Seconds(0.5);
  ASSERT_TRUE(seam->AddClip(clipA));
  ASSERT_TRUE(seam->AddClip(clipB));
  EXPECT_TRUE(seam->AddDissolve(0, 0, Seconds(0.75), Ptu(0.25), nullptr, 0, -1));
  EXPECT_TRUE(seam->AddDissolve(0, 0, Seconds(2.75), Ptu(0.5), nullptr, 0, 1000));
  EXPECT_TRUE(seam->AddDissolve(0, 0, Seconds(4.5), Ptu(0.25), nullptr, 0, -1));
  EXPECT_TRUE(seam->AddDissolve(0, 0, Seconds(20), Ptu(0.25), nullptr, 0, -1));  // touches no clip
  seam->EndOfImport();
  std::vector<Ptr<VClip>> clips = ClipsOn(0, 0);
  ASSERT_EQ(clips.size(), 2u);
  // The walk's order is not relied on; the clips are put in time order before they are checked.
  if (clips[0]->GetStart().GetPtu() > clips[1]->GetStart().GetPtu()) std::swap(clips[0], clips[1]);
  EXPECT_NEAR(SecondsOf(clips[0]->GetStart()), 0.75, 1e-6);
  EXPECT_NEAR(SecondsOf(clips[0]->GetEnd()), 3.25, 1e-6);
  EXPECT_NEAR(SecondsOf(clips[0]->GetSourceOffset()), 0.25, 1e-6);
  EXPECT_NEAR(SecondsOf(clips[1]->GetStart()), 2.75, 1e-6);
  EXPECT_NEAR(SecondsOf(clips[1]->GetEnd()), 4.75, 1e-6);
  EXPECT_NEAR(SecondsOf(clips[1]->GetSourceOffset()), 0.25, 1e-6);
  EXPECT_NEAR(SecondsOf(clips[0]->GetFadeIn()->length), 0.25, 1e-6);
  EXPECT_NEAR(SecondsOf(clips[0]->GetFadeOut()->length), 0.5, 1e-6);
  EXPECT_NEAR(SecondsOf(clips[1]->GetFadeIn()->length), 0.5, 1e-6);
  EXPECT_NEAR(SecondsOf(clips[1]->GetFadeOut()->length), 0.25, 1e-6);
  // The dissolve at 20 s was accepted by AddDissolve and turns up here, because matching against
  // clips happens only at EndOfImport.
  EXPECT_EQ(seam->GetUnplacedDissolves().size(), 1u);
}

// With nothing to lengthen the clips by, the cut stays at 3 s and the fades move inside: A fades
// out from 2.5 to 3 s and B fades in from 3 to 3.5 s, each for the dissolve's full 0.5 s.
TEST_F(SeamTest, CrossfadeWithoutMaterialKeepsItsLengthInsideTheClips) {
  AddTracks(0, 1);
  Ptr<EditEngineDataPushPull> seam(new EditEngineDataPushPull(engine.get(), true, 0));
  seam->NewProject(nullptr, 0, 1, nullptr);
  // Offline clips: no material either side.
  ASSERT_TRUE(seam->AddClip(Clip(0, 0, 1, 2, MediaGuid(1, 1), u"A")));
  ASSERT_TRUE(seam->AddClip(Clip(0, 0, 3, 2, MediaGuid(1, 2), u"B")));
  EXPECT_TRUE(seam->AddDissolve(0, 0, Seconds(2.75), Ptu(0.5), nullptr, 0, 1000));
  seam->EndOfImport();
  std::vector<Ptr<VClip>> clips = ClipsOn(0, 0);
  ASSERT_EQ(clips.size(), 2u);
  if (clips[0]->GetStart().GetPtu() > clips[1]->GetStart().GetPtu()) std::swap(clips[0], clips[1]);
  EXPECT_NEAR(SecondsOf(clips[0]->GetEnd()), 3.0, 1e-6);
  EXPECT_NEAR(SecondsOf(clips[1]->GetStart()), 3.0, 1e-6);
  EXPECT_NEAR(SecondsOf(clips[0]->GetFadeOut()->length), 0.5, 1e-6);
  EXPECT_NEAR(SecondsOf(clips[1]->GetFadeIn()->length), 0.5, 1e-6);
}

// The import seam is gone before the export seam is made, so what the second one answers comes
// from the engine alone. The three clips start at 1, 3 and 5 s and last 1 s each.
TEST_F(SeamTest, ExportSideWalksClipsAndAnswersTheRange) {
  AddTracks(0, 2);
  {
    Ptr<EditEngineDataPushPull> in(new EditEngineDataPushPull(engine.get(), true, 0));
    in->NewProject(nullptr, 0, 2, nullptr);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(in->AddClip(Clip(0, 0, 1 + 2 * i, 1, MediaGuid(1, i + 1), u"C")));
    in->AddLocator(Seconds(2), 0, 4, u"Scene");
    in->AddLocator(Seconds(1), 1, -1, u"Cut");
    in->AddLocator(Seconds(3), 2, 5, u"Stop");  // MT's third mark type
    in->AddLocator(Seconds(4), 7, 6, u"Odd");   // a kind no project knows: plain
    in->EndOfImport();
  }
  Ptr<EditEngineDataPushPull> out(new EditEngineDataPushPull(engine.get(), true, 0));
  // Filled with 9s to show that GetFirstClip sets up the position itself and does not need it
  // cleared.
  int32_t position[3] = {9, 9, 9};
  int count = 0;
  for (Ptr<VClip> clip = out->GetFirstClip(0, 0, position); clip; clip = out->GetNextClip(position)) ++count;
  EXPECT_EQ(count, 3);
  EXPECT_EQ(position[0], 0);
  // A finished walk stays finished, and so does one whose GetFirstClip found no track.
  EXPECT_FALSE(out->GetNextClip(position));
  EXPECT_FALSE(out->GetFirstClip(0, 7, position));
  EXPECT_FALSE(out->GetNextClip(position));
  ClipTimeIterator it;
  ASSERT_TRUE(out->GetFirstClipFromTime(0, 0, Seconds(2), it));
  // The clip at 1 s ends exactly at the asked time of 2 s and is passed over, so the walk begins
  // with the one at 3 s.
  EXPECT_NEAR(SecondsOf(it.clip->GetStart()), 3.0, 1e-6);
  EXPECT_TRUE(out->GetNextClipFromTime(it));
  EXPECT_FALSE(out->GetNextClipFromTime(it));
  // The end of the walk is marked in the iterator by track -1.
  EXPECT_EQ(it.track, -1);

  SeamIterator loc;
  // Locators come back by time, not in the order they were added: Cut at 1 s before Scene at 2 s.
  Ptr<Locator> first = out->GetFirstLocator(loc);
  ASSERT_TRUE(first);
  EXPECT_EQ(Narrow(first->GetName()), "Cut");
  EXPECT_EQ(first->GetKind(), 1);
  Ptr<Locator> second = out->GetNextLocator(loc);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->GetNumber(), 4);
  std::vector<std::string> rest;
  for (Ptr<Locator> l = out->GetNextLocator(loc); l; l = out->GetNextLocator(loc)) {
    rest.push_back(Narrow(l->GetName()) + ":" + std::to_string(l->GetKind()) + ":" + l->GetClassName());
  }
  // Kind 2 is kept as it is, while the unknown kind 7 comes back as 0.
  EXPECT_EQ(rest, (std::vector<std::string>{"Stop:2:Locator", "Odd:0:Locator"}));

  SAMPLE64 start, end;
  // With no stored extent the range spans the clips, from the first start at 1 s to the last end
  // at 5 + 1 = 6 s. Once an extent is stored it takes precedence, even though clips lie outside
  // it.
  ASSERT_TRUE(out->GetProjectRange(start, end));
  EXPECT_NEAR(SecondsOf(start), 1.0, 1e-6);
  EXPECT_NEAR(SecondsOf(end), 6.0, 1e-6);
  engine->SetStoredProjectExtent(Seconds(2), Seconds(3));
  ASSERT_TRUE(out->GetProjectRange(start, end));
  EXPECT_NEAR(SecondsOf(start), 2.0, 1e-6);
  EXPECT_NEAR(SecondsOf(end), 3.0, 1e-6);
  EXPECT_TRUE(out->HasTrackWithListEntries());

  // A seam without an engine must still answer: a fixed name, a count of 0 and false.
  Ptr<EditEngineDataPushPull> none(new EditEngineDataPushPull(nullptr, true, 0));
  EXPECT_EQ(Narrow(none->GetProjectName()), "No edit engine");
  EXPECT_EQ(none->GetTrackCount(-1), 0);
  EXPECT_FALSE(none->GetProjectRange(start, end));
}

TEST_F(SeamTest, CallsFileRunsThroughTheSeamAndReportsLinesThatDoNotRead) {
  AddTracks(0, 1);
  Ptr<EditEngineDataPushPull> seam(new EditEngineDataPushPull(engine.get(), true, 0));
  DataPushScript script(*seam);
  std::vector<std::string> echoed;
  script.SetEcho([&echoed](const std::string& line) { echoed.push_back(line); });
  const bool clean = script.Run(
      "# a take\n"
      "NewProject - 0 1 -\n"
      "$t = GetGuidForCookie \"Take 1.wav\" 5\n"
      "AddClip 0 0 1.5s 00:00:01:00 $t name=\"Take 1\" fadein=0.1s@-60/50\n"
      "AddClip 0 0 3s 0 $t\n"
      "AddClip 0 0 3s 1s $missing\n"
      "AddDissolve 0 0 1.4s 0.1s -1\n"
      "AddClip 0 0 \"open\n"
      "EndOfImport\n");
  EXPECT_FALSE(clean);
  ASSERT_EQ(script.GetErrors().size(), 2u);
  EXPECT_EQ(script.GetErrors()[0].rfind("line 6:", 0), 0u);
  EXPECT_EQ(script.GetErrors()[1].rfind("line 8:", 0), 0u);
  EXPECT_EQ(script.GetAnswers(), std::vector<bool>{true});
  const std::vector<Ptr<VClip>> clips = ClipsOn(0, 0);
  ASSERT_EQ(clips.size(), 1u);
  EXPECT_EQ(Narrow(clips[0]->GetName()), "Take 1");
  EXPECT_NEAR(SecondsOf(clips[0]->GetStart()), 1.5, 1e-6);  // offline: the fade-in lies inside the clip
  // The level comes from the clip's own fadein text and survives the dissolve that ends at the
  // clip's start.
  EXPECT_EQ(clips[0]->GetFadeIn()->level, -60);
  EXPECT_NEAR(SecondsOf(clips[0]->GetFadeIn()->length), 0.1, 1e-6);
  EXPECT_EQ(clips[0]->GetMediaGuid().GetKind(), uint32_t(MediaGuid::kKindImpersonator));
  ASSERT_GE(echoed.size(), 4u);
  // Index 3 is the fourth call made, after NewProject, GetGuidForCookie and the first AddClip; the
  // comment line is not echoed. A refused call is echoed with null as its answer.
  EXPECT_EQ(echoed[3], "AddClip 0 0 3s 0 $t -> null");

  struct TimeCase {
    const char* text;
    bool reads;
    int64_t samples;
  };
  // A bare whole number counts samples, an s suffix means seconds (1.5 × 48000 = 72000), and four
  // fields are a timecode. A fraction without a unit, 61 minutes, empty text, nan and a number too
  // large for 64 bits are refused.
  for (const TimeCase& c : std::vector<TimeCase>{{"48000", true, 48000},
                                                 {"1.5s", true, 72000},
                                                 {"00:00:02:00", true, 96000},
                                                 {"00:61:00:00", false, 0},
                                                 {"1.5", false, 0},
                                                 {"", false, 0},
                                                 {"nan s", false, 0},
                                                 {"99999999999999999999", false, 0}}) {
    SAMPLE64 t;
    EXPECT_EQ(DataPushScript::ParseTime(c.text, t), c.reads) << c.text;
    if (c.reads) {
      EXPECT_NEAR(t.GetSamples(), double(c.samples), 0.5) << c.text;
    }
  }
}

}  // namespace
