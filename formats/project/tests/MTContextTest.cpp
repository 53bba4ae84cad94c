// The MT context: its conversions, the names of new audio files, the life cycle of a new
// file, and a whole project of sox-made WAVs saved as MT and imported again through the
// seam over a real edit engine; then the same file with a hostile EXTFILE name and a
// looped EDL; and saves that fail part way, which leave every file as it was.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/DFile.h"
#include "base/DebugFlags.h"
#include "base/TestRegistry.h"
#include "base/tests/LogCapture.h"
#include "formats/project/EditEngineDataPushPull.h"
#include "formats/project/MTContext.h"
#include "formats/project/MTProjectCommands.h"
#include "formats/project/MTProject.h"
#include "formats/project/MTRecords.h"
#include "formats/project/tests/MTTestSupport.h"
#include "media/audio/ClipEq.h"
#include "media/store/DataSourceManager.h"
#include "media/store/WindowsDevice.h"
#include "mixer/StudioModelEditAdapter.h"
#include "platform/NativePath.h"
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
#include "timeline/edit/EditEngineStudio.h"
#include "timeline/edit/ProjectInfo.h"
#include "timeline/model/AudioTrack.h"
#include "timeline/model/EditList.h"
#include "timeline/model/Locator.h"
#include "timeline/model/ProjectRecords.h"
#include "timeline/model/VClip.h"
#include "timeline/model/VTrack.h"
#include "platform/tests/StreamBytes.h"

namespace {

std::string MtcNarrow(const std::u16string& text) { return plat::Utf16ToUtf8(text); }
/// The file an object named `name` is handed over in: the temporary folder's.
std::string MtcObjectFile(std::u16string folder, const char* name) {
  // The separator is added only when the folder lacks one, so "M:\Temp" and "M:\Temp\" give the
  // same path. An empty folder is left empty, and the result is then the bare file name.
  if (!folder.empty() && folder.back() != u'\\' && folder.back() != u'/') folder += u'\\';
  return plat::Utf16ToUtf8(folder) + name + ".obj";
}
// The rate is fixed at 48000, the rate the fixture sets, so 0.5 seconds is 24000 samples. A test
// that changes the system rate must not rely on this helper for the new rate.
SAMPLE64 MtcSeconds(double s) { return SAMPLE64(s * 48000.0); }
// Positions are compared as whole samples, rounded to the nearest, so a tiny fraction left by a
// unit conversion does not fail a comparison.
int64_t MtcSamples(const SAMPLE64& t) { return std::llround(t.GetSamples()); }

TEST(MTContextConversions, GainsLevelsQAndLayersFollowTheFileUnits) {
  LogCapture log;
  struct GainCase {
    int32_t tenths;
    int32_t db;
  };
  // Clip gains are held in tenths of a decibel and written as whole decibels, with halves going
  // up: -15 gives -1, 5 gives 1 and 4 gives 0. The last two cases pass the limits on either side:
  // -1000 is -100 dB and is held to -99, and 1000 is held to 99.
  for (const GainCase& c : {GainCase{-15, -1}, GainCase{14, 1}, GainCase{5, 1}, GainCase{4, 0}, GainCase{-1000, -99},
                            GainCase{1000, 99}}) {
    EXPECT_EQ(MTContext::GainToFile(c.tenths, "Clip level"), c.db) << c.tenths;
  }
  EXPECT_TRUE(log.Contains("Clip level -100 out of range (-99...99)"));

  // The EQ level truncates toward zero; Q code 20 and Q 1210 answer each other.
  uint8_t clip[128] = {};
  EqSettings eq;
  // The trim follows (tenths + 5) / 10 with the division dropping toward zero. So -14 becomes -9 /
  // 10, which is 0, while the -15 tried further down becomes -10 / 10, which is -1.
  eq.trim = -14;
  // Each band takes four bytes of the clip record, the first band from offset 86: a 16-bit
  // frequency, a signed gain byte and a Q code byte. That puts this band's gain at 88 and its code
  // at 89, and the next band's frequency at 90.
  eq.band[0] = {1, 1000, -15, 1210};
  eq.band[1] = {0, 5000, 60, 1000};
  eq.band[2] = {2, 10, 300, 750};
  eq.band[3] = {3, 30000, 0, 750};
  ASSERT_TRUE(MTContext::EqToFile(eq, clip));
  EXPECT_EQ(int8_t(clip[85]), 0);
  EXPECT_EQ(int8_t(clip[88]), -1);
  EXPECT_EQ(clip[89], 20);
  EXPECT_EQ(mt::Get16(clip, 90), 0u);  // off: frequency 0, code 20
  EXPECT_EQ(clip[93], 20);
  EXPECT_EQ(mt::Get16(clip, 94), 20u);  // limited
  EXPECT_EQ(int8_t(clip[96]), 20);      // +30 dB limited to +20
  EXPECT_EQ(clip[97], 0);
  EXPECT_EQ(mt::Get16(clip, 98), 20000u);
  EXPECT_EQ(clip[101], 100);
  EXPECT_TRUE(log.Contains("EQ gain 30 out of range (-99...20)"));
  eq.trim = -15;
  ASSERT_TRUE(MTContext::EqToFile(eq, clip));
  EXPECT_EQ(int8_t(clip[85]), -1);
  // A type outside the known ones makes the conversion fail as a whole instead of writing a guess.
  // The save tests below use the same refusal to make a save fail on a clip.
  eq.band[1].type = 7;
  EXPECT_FALSE(MTContext::EqToFile(eq, clip));
  EXPECT_TRUE(log.Contains("Unknown EQ band type 7"));

  EXPECT_EQ(MTContext::QFromCode(20), 1210);
  EXPECT_EQ(MTContext::CodeFromQ(1210), 20);
  EqSettings back;
  // The 16-bit word at offset 80 is cleared, so the record no longer says that the EQ is in. The
  // band gains written above still make EqFromFile report an EQ, but a disabled one.
  mt::Put16(clip, 80, 0);
  clip[85] = uint8_t(int8_t(-3));
  EXPECT_TRUE(MTContext::EqFromFile(clip, back));  // band gains set, in-bit clear
  EXPECT_EQ(back.enabled, 0);
  EXPECT_EQ(back.trim, -30);
  EXPECT_EQ(back.band[0].type, 1);
  EXPECT_EQ(back.band[0].q, 1210);
  EXPECT_EQ(back.band[1].type, 0);
  // The band that is off was written with frequency 0, and reading it back gives 500 instead of
  // the 5000 it had. The frequency of a band that is off is therefore lost in the file.
  EXPECT_EQ(back.band[1].frequency, 500);
  EXPECT_EQ(back.band[2].type, 2);
  EXPECT_EQ(back.band[2].q, 750);
  uint8_t flat[128] = {};
  EXPECT_FALSE(MTContext::EqFromFile(flat, back));  // no gains, not in: no EQ

  // Ranks run from 0 without gaps, and equal layers are ranked in list order. Here 2 is lowest and
  // gets 0, the first 5 gets 1 and the second 5 gets 2, so no two clips share a rank.
  EXPECT_EQ(MTContext::RankLayers({5, 2, 5}), (std::vector<int32_t>{1, 0, 2}));
  EXPECT_EQ(MTContext::RankLayers({0, 0, 0}), (std::vector<int32_t>{0, 1, 2}));

  // A name is refused if it could lead out of the project's folder: either kind of slash, a drive
  // prefix or a double dot. The double dot counts anywhere, so "x..wav" is refused too, and so is
  // an empty name.
  for (const char* bad : {"..\\x.wav", "../x.wav", "a/b.wav", "C:x.wav", "..", "", "x..wav"}) {
    EXPECT_FALSE(MTContext::IsPlainFileName(bad)) << bad;
  }
  EXPECT_TRUE(MTContext::IsPlainFileName("Take 1.wav"));
}

TEST(MTContextNamer, NamesCountUpAndJumpToTheNextHundred) {
  ScopedTempFolder folder("orvix-mtnamer");
  std::filesystem::create_directories(folder.Path() / "Media");
  plat::DriveTable::Get().SetMapping('D', folder.Path().string());
  ZabNamer namer;
  EXPECT_EQ(MtcNarrow(namer.NewFilename(u"D:\\Media", u"D:\\Show\\Scene 12.MT")), "D:\\Media\\Scene 12_0001.ZAB");
  // A trailing backslash on the folder is not doubled, and the counter goes on from the call
  // before, from 0001 to 0002, although no file was made under the first name.
  EXPECT_EQ(MtcNarrow(namer.NewFilename(u"D:\\Media\\", u"D:\\Show\\Scene 12.MT")), "D:\\Media\\Scene 12_0002.ZAB");
  { std::ofstream(folder.Path() / "Media" / "Scene 12_0003.ZAB") << "x"; }
  // The counter stands at 3, but 0003 already exists on disk. The namer then skips to the next
  // multiple of a hundred, 0100, instead of trying 0004, and leaves the counter at 101.
  EXPECT_EQ(MtcNarrow(namer.NewFilename(u"D:\\Media", u"D:\\Show\\Scene 12.MT")), "D:\\Media\\Scene 12_0100.ZAB");
  // Without a folder there is no name to give. The call uses up no number either, which the
  // counter check below depends on.
  EXPECT_TRUE(namer.NewFilename(u"", u"D:\\Show\\Scene 12.MT").empty());
  // Prime takes the number out of an existing file name and moves the counter just past it, but
  // never backwards: 41 would give 42, which is below 101, so nothing changes until the counter is
  // reset.
  namer.Prime(u"Scene 12_0041.ZAB");
  EXPECT_EQ(namer.GetCounter(), 101u);  // already higher
  namer.Reset();
  namer.Prime(u"Scene 12_0041.ZAB");
  EXPECT_EQ(namer.GetCounter(), 42u);
  namer.SetMode(2);
  // Mode 2 changes the extension, and the long project name is cut to its first 19 characters with
  // no blank left before the underscore. The number 42 is the one Prime left; setting the mode did
  // not touch the counter.
  EXPECT_EQ(MtcNarrow(namer.NewFilename(u"D:\\Media", u"D:\\Show\\A Very Long Project Name Indeed.MT")),
            "D:\\Media\\A Very Long Project_0042.S24");
  // The drive table is shared by the whole process, so a mapping left behind would point later
  // tests at a folder that has been deleted.
  plat::DriveTable::Get().ClearMapping('D');
}

// Gives each test a real media store on a formatted drive M:, a base folder on B: and an engine
// with an empty project, all inside one temporary folder. Much of what it sets is global to the
// process, so whatever SetUp installs TearDown must take back, or the next test inherits it.
class MTContextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string drive = (folder.Path() / "drive").string();
    const std::string base = (folder.Path() / "base").string();
    std::filesystem::create_directories(drive);
    std::filesystem::create_directories(base);
    // Everything in the tests that is given in seconds is turned into samples at this rate, so it
    // has to be set before any engine, file or clip is made.
    SetSystemSampleRate(48000, 1);
    CurrentTimeDomain().SetFRC(kFrc25);
    SetCompanyName();
    // Paths that begin with M: or B: reach the disk through this table, so the mappings come
    // before the base directory, the start-up folders and the device that use them.
    plat::DriveTable::Get().SetMapping('M', drive);
    plat::DriveTable::Get().SetMapping('B', base);
    SetBaseDirectory(u"B:\\");
    CreateStartUpFolders();
    SetConfigCommandLine(u"-NOMEDIATHREAD");
    SetWorkstationMachineNumber(7);
    SetGlobalUI(&ui);
    Ptr<WindowsDevice> device(new WindowsDevice(u"M:\\"));
    // The drive is probed, named and formatted before the store starts, so that the store finds a
    // ready media drive on start-up.
    device->ProbeDevice();
    device->SetDeviceName(u"MtContext");
    ASSERT_TRUE(device->Format());
    store = new DataSourceManager();
    // The store is installed globally before Startup runs, and the engine is made last, when the
    // store it will look up media in is already there.
    SetDataSourceManager(store);
    ASSERT_TRUE(store->Startup(Ptr<VProgressDisplay>()));
    engine = NewEngine();
  }
  void TearDown() override {
    // The engine goes first, while the store that its clips take their media from is still
    // installed.
    engine.reset();
    // TearDown also runs after a failed assertion in SetUp, for instance when the format fails,
    // and then there may be no store yet. The scan thread is stopped before the store is let go.
    if (store) {
      store->StopScanThread();
      SetDataSourceManager(Ptr<DataSourceManager>());
      store.Release();
    }
    // The global pointer refers to a member of this fixture, so it is cleared before the object
    // goes away.
    SetGlobalUI(nullptr);
    SetConfigCommandLine(u"");
    SetBaseDirectory(u"");
    plat::DriveTable::Get().ClearMapping('M');
    plat::DriveTable::Get().ClearMapping('B');
  }

  // Tests call this for a second, empty engine to import into, so that what they find there can
  // only have come from the file.
  static std::unique_ptr<EditEngine> NewEngine() {
    auto e = std::make_unique<EditEngine>();
    Ptr<VProjectInfo> info(new VProjectInfo());
    info->name = u"Mt";
    e->NewProject(info);
    return e;
  }

  MediaGuid Sox(EditEngineDataPushPull& seam, const std::string& name, int channels, const std::string& synth) {
    std::filesystem::create_directories(folder.Path() / "drive" / "Audio");
    const std::string path = (folder.Path() / "drive" / "Audio" / name).string();
    // The -D switch turns dithering off, so the samples are the same on every run. The "ok" is
    // printed only when sox succeeds, and 2>&1 puts its error messages into the same output.
    const std::string command = "sox -D -n -r 48000 -b 16 -c " + std::to_string(channels) + " '" + path + "' " +
                                synth + " 2>&1 && echo ok";
    // A null guid stands for a file that could not be made. Callers check for it with IsNull
    // before they build clips on it.
    if (ShellOutput(command).find("ok") == std::string::npos) return MediaGuid();
    // sox wrote the file under its native path, while the seam is asked for it by its drive-letter
    // path. Both name the same file through the mapping of M:.
    return seam.GetMediaGuidForFile((u"M:\\Audio\\" + plat::Utf8ToUtf16(name)).c_str(), nullptr);
  }

  // Returns the clips of one track from time 0 on, in order of start. The pointers are to the
  // project's own clips and not to copies, so the tests change a project by calling setters on
  // what they get here.
  static std::vector<Ptr<VClip>> Clips(EditEngine& e, int32_t track) {
    std::vector<Ptr<VClip>> clips;
    Ptr<EditEngineDataPushPull> seam(new EditEngineDataPushPull(&e, true, 0));
    ClipTimeIterator it;
    for (Ptr<VClip> c = seam->GetFirstClipFromTime(0, track, SAMPLE64(int64_t(0)), it); c;
         c = seam->GetNextClipFromTime(it)) {
      clips.push_back(c);
    }
    return clips;
  }

  // The position is given in samples but the length in PTU, so the two go through different
  // conversions. Fades, gain and EQ are left unset; a caller adds them as pointers to its own
  // variables, which must live until the clip has been added.
  static PushClip MakeClip(int32_t track, double at, double length, const MediaGuid& guid, const std::u16string& name) {
    PushClip c;
    c.track = track;
    c.position = MtcSeconds(at);
    c.lengthPtu = MtcSeconds(length).GetPtu();
    c.guid = guid;
    c.name = name;
    c.referenceTime = SAMPLE64(int64_t(0));
    return c;
  }

  // Returns everything the user has been told since the test began, not just the latest message. A
  // test that repeats a message must search from a remembered length on.
  std::string Told() const {
    std::string text;
    for (const std::u16string& line : ui.Transcript()) text += MtcNarrow(line) + "\n";
    return text;
  }

  /// Builds the source project: linked pairs of mono and of stereo WAVs, gains, mutes,
  /// fades with curves, EQ, layers, a sync point, locators, a range and a record seed.
  void BuildProject() {
    // The five tracks are used as follows: 0 and 1 hold the pair of mono files, 2 and 3 the two
    // sides of the stereo file, and 4 holds three overlapping single clips.
    for (int i = 0; i < 5; ++i) {
      Ptr<VTrack> track(new AudioTrack());
      track->SetName(plat::Utf8ToUtf16("Dialog " + std::to_string(i + 1)).c_str());
      ASSERT_TRUE(engine->AddTrack(track));
    }
    Ptr<EditEngineDataPushPull> seam(new EditEngineDataPushPull(engine.get(), true, 0));
    seam->NewProject(nullptr, 0, 5, nullptr);
    const MediaGuid left = Sox(*seam, "Left.wav", 1, "synth 4 sine 440");
    const MediaGuid right = Sox(*seam, "Right.wav", 1, "synth 4 sine 660");
    const MediaGuid wide = Sox(*seam, "Wide.wav", 2, "synth 4 sine 330 sine 550");
    ASSERT_FALSE(left.IsNull());
    ASSERT_FALSE(right.IsNull());
    ASSERT_FALSE(wide.IsNull());

    PushClip pair = MakeClip(0, 1.0, 2.0, left, u"Pair");
    pair.sourceIn = MtcSeconds(0.5);
    FadeRecord in;
    in.length = MtcSeconds(0.25);
    in.level = -60;
    in.curve = 30;
    pair.fadeIn = &in;
    // The half decibel is there on purpose: -15 tenths is written as -1 dB and comes back as -10
    // tenths, so the round trip also checks the rounding.
    int32_t gain = -15;
    pair.gain = &gain;
    ASSERT_TRUE(seam->AddStereoClip(pair, right, 0));

    PushClip stereo = MakeClip(2, 0.5, 3.0, wide, u"Wide");
    FadeRecord out;
    out.length = MtcSeconds(0.5);
    out.level = -30;
    out.curve = 70;
    stereo.fadeOut = &out;
    // Both sides of this pair come from the one stereo file, so its guid is given twice, whereas
    // the pair above takes its sides from two mono files.
    ASSERT_TRUE(seam->AddStereoClip(stereo, wide, 1));

    PushClip eqClip = MakeClip(4, 0.0, 1.5, left, u"Eq");
    EqSettings eq;
    eq.enabled = 1;
    eq.trim = 20;
    eq.band[0] = {1, 120, -60, 1210};
    eq.band[1] = {0, 500, 0, 1000};
    eq.band[2] = {2, 2000, 40, 750};
    eq.band[3] = {3, 9000, -20, 750};
    eqClip.eq = &eq;
    int32_t loud = 60;
    eqClip.gain = &loud;
    eqClip.flags[0] = 1;  // muted
    // The three clips of this track get layers 5, 2 and 5 in order of time, so the saved file must
    // show the ranks 1, 0 and 2. They overlap as well, which is where the layer matters: 0 to 1.5,
    // 1.0 to 2.0 and 1.25 to 2.25 seconds.
    eqClip.layer = 5;
    ASSERT_TRUE(seam->AddClip(eqClip));
    PushClip under = MakeClip(4, 1.0, 1.0, right, u"Under");
    under.layer = 2;
    under.sourceIn = MtcSeconds(1.0);
    ASSERT_TRUE(seam->AddClip(under));
    PushClip over = MakeClip(4, 1.25, 1.0, left, u"Over");
    over.layer = 5;
    ASSERT_TRUE(seam->AddClip(over));

    // After the time come the kind and then the number. One locator of each of the three kinds is
    // made, with numbers that differ from the kinds so that a swap of the two would be seen.
    seam->AddLocator(MtcSeconds(1.0), 0, 3, u"Cue");
    seam->AddLocator(MtcSeconds(2.0), 1, 4, u"Picture");
    seam->AddLocator(MtcSeconds(3.0), 2, 5, u"Stop");
    seam->EndOfImport();
    // The stored range, 24000 to 168000 samples, matches neither the start of the first clip nor
    // the end of the last one, so a range worked out from the clips would not pass for it.
    engine->SetStoredProjectExtent(MtcSeconds(0.5), MtcSeconds(3.5));
    for (int t = 0; t < 5; ++t) ASSERT_TRUE(engine->SetTrackRecordSeedName(t, u"Take", 12));
    // A sync point inside the "Under" clip.
    std::vector<Ptr<VClip>> track4 = Clips(*engine, 4);
    // The count is asserted before indexing; in order of start the second clip is the one at 1.0
    // second, and the sync point at 1.5 falls inside it.
    ASSERT_EQ(track4.size(), 3u);
    track4[1]->SetSyncPointTime(MtcSeconds(1.5));
  }

  // Members are destroyed in reverse order, so the folder, declared first, is removed last, after
  // the engine and the store that may still use files in it.
  ScopedTempFolder folder{"orvix-mtcontext"};
  HeadlessUI ui;
  LogCapture log;
  Ptr<DataSourceManager> store;
  std::unique_ptr<EditEngine> engine;
};

TEST_F(MTContextTest, NewFilesRefuseTooManyTracksAndANeverWrittenFileGoes) {
  Ptr<EditEngineDataPushPull> seam(new EditEngineDataPushPull(engine.get(), false, 0));
  Ptr<MTContext> context(new MTContext());
  EXPECT_FALSE(context->CreateNew(u"M:\\New.MT", false, 30, 48000, kFrc25));  // no seam yet
  EXPECT_TRUE(log.Contains("MTContext::CreateNew no VDataPushPull"));
  context->SetDataPushPull(Ptr<VObject>(seam));
  // With this variant selected, 30 tracks are too many and 96000 is not a supported rate. Each
  // refusal has its own message to the user, and neither stops the later calls on the same
  // context.
  context->SelectVariant(true);
  EXPECT_FALSE(context->CreateNew(u"M:\\New.MT", false, 30, 48000, kFrc25));
  EXPECT_NE(Told().find("Cannot Have 30 Tracks"), std::string::npos) << Told();
  EXPECT_FALSE(context->CreateNew(u"M:\\New.MT", false, 24, 96000, kFrc25));
  EXPECT_NE(Told().find("Sample Rate Not Supported"), std::string::npos);
  context->SelectVariant(false);
  // With the other variant, a name that does not end in .MT is still refused. A track count of 0
  // is accepted and gives the full 48 tracks.
  EXPECT_FALSE(context->CreateNew(u"M:\\New.wav", false, 0, 48000, kFrc25));
  ASSERT_TRUE(context->CreateNew(u"M:\\New.MT", false, 0, 48000, kFrc25));
  EXPECT_EQ(context->GetProject()->GetTrackCount(), 48);
  EXPECT_EQ(context->GetAudioTrackLimit(), 48);
  // The clip list has 8192 records. Each track's head takes one, the head of track t being record
  // t + 1, and record 0 is not used for a clip, which leaves 8143 for clips.
  EXPECT_EQ(context->GetMaxAudioClipCount(), 8192 - 48 - 1);
  EXPECT_EQ(MtcNarrow(context->GetMediaFolder()), "M:\\");
  EXPECT_TRUE(DFile::Exists(u"M:\\New.MT"));
  context->Close();
  // The file was created but no project was ever saved into it, so closing the context removes it
  // again.
  EXPECT_FALSE(DFile::Exists(u"M:\\New.MT"));
  // The seam was built on a bare pointer to the engine, so the context gives it up before the
  // engine is destroyed.
  context->SetDataPushPull(Ptr<VObject>());
}

TEST_F(MTContextTest, TheSelfTestSwitchTurnsTheVerboseLinesOn) {
  const TestRegistry& registry = TestRegistry::Get();
  const TestRegistration* entry = nullptr;
  for (int i = 0; i < registry.GetCount(); ++i) {
    if (std::string(registry.GetAt(i)->GetSwitch()) == "-mtcontext") entry = registry.GetAt(i);
  }
  ASSERT_NE(entry, nullptr);
  EXPECT_STREQ(entry->GetDescription(), "Tests MTContext");
  EXPECT_EQ(entry->GetKind(), 2);
  Ptr<EditEngineDataPushPull> seam(new EditEngineDataPushPull(engine.get(), false, 0));
  Ptr<MTContext> context(new MTContext());
  context->SetDataPushPull(Ptr<VObject>(seam));
  // The debug flag turns the lines on while its level is above 0.
  debugflags::MTProject.SetLevel(1);
  ASSERT_TRUE(context->CreateNew(u"M:\\Verbose.MT", false, 24, 48000, kFrc25));
  // The level is back at 0 before the self-test runs, so the second folder line counted below can
  // only be due to the self-test.
  debugflags::MTProject.SetLevel(0);
  EXPECT_EQ(log.Count("MT: folder M:\\"), 1);
  context->Close();
  // The self-test turns them on for the rest of the run.
  ASSERT_TRUE(registry.RunTests(2, "orvix -mtcontext"));
  // The same name can be created again because the first file was never saved and went away when
  // its context was closed.
  ASSERT_TRUE(context->CreateNew(u"M:\\Verbose.MT", false, 24, 48000, kFrc25));
  EXPECT_EQ(log.Count("MT: folder M:\\"), 2);
  context->Close();
  context->SetDataPushPull(Ptr<VObject>());
}

TEST_F(MTContextTest, AProjectOfSoxFilesSavedAsMtImportsWithTheSameClips) {
  BuildProject();
  // A failed assertion inside BuildProject returns only from BuildProject. Without this check the
  // test would go on with a project that is half built.
  ASSERT_FALSE(HasFailure());
  // A stereo pair whose right side would lie past the last track is written mono.
  std::vector<Ptr<VClip>> last = Clips(*engine, 4);
  // The last clip is made to look like the left side of a stereo pair, although track 4 is the
  // last track and no clip shares the link group 777.
  last[2]->SetLinkGroup(777);
  last[2]->SetChannel(0, 2);
  {
    Ptr<EditEngineDataPushPull> seam(new EditEngineDataPushPull(engine.get(), true, 0));
    Ptr<MTContext> out(new MTContext());
    out->SetDataPushPull(Ptr<VObject>(seam));
    ASSERT_TRUE(out->SaveAs(u"M:\\Show.MT")) << Told();
    EXPECT_TRUE(log.Contains("NO RIGHT CLIP for stereo track 4 clip 'Over' linkId 777"));
    // The file itself: layers ranked, gains in decibels.
    MTProject* p = out->GetProject();
    EXPECT_EQ(p->GetTrackCount(), 24);
    out->Close();
    out->SetDataPushPull(Ptr<VObject>());
  }
  // The clip is made mono again before the comparison below, because the file holds it as mono and
  // the channel counts would otherwise differ.
  last[2]->SetLinkGroup(0);
  last[2]->SetChannel(0, 1);
  {
    DFile file;
    ASSERT_TRUE(file.Open(u"M:\\Show.MT", 1));
    MTProject p(&file);
    ASSERT_TRUE(p.LoadProject(MTProject::kAll));
    const uint8_t* head = p.EdlRecord(5);  // track 4
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(mt::Get32(head, mt::edl::kClipCount), 3u);
    std::vector<uint32_t> layers;
    std::vector<uint16_t> flags;
    std::vector<int16_t> gains;
    // The links hold addresses, which EdlIndex turns into record numbers; a result of 0 or less
    // ends the list. The guard stops after ten records, so a list that loops by mistake fails the
    // checks below instead of hanging the test.
    for (int32_t r = p.EdlIndex(mt::Get32(head, 0)), guard = 0; r > 0 && guard < 10; r = p.EdlIndex(mt::Get32(p.EdlRecord(r), 0)), ++guard) {
      layers.push_back(mt::Get32(p.EdlRecord(r), 42));
      flags.push_back(uint16_t(mt::Get16(p.EdlRecord(r), 16)));
      gains.push_back(int16_t(mt::Get16(p.EdlRecord(r), 82)));
    }
    EXPECT_EQ(layers, (std::vector<uint32_t>{1, 0, 2}));
    ASSERT_EQ(flags.size(), 3u);
    EXPECT_EQ(flags[2] & 0x2000, 0);  // written mono
    EXPECT_NE(flags[1] & 0x4000, 0);  // the sync point is kept
    EXPECT_EQ(flags[0] & 0x4000, 0);  // no sync point
    EXPECT_EQ(gains[0], 6);
    // Record 1 is the head of track 0, and the link at its offset 0 leads to the first clip of
    // that track.
    const uint8_t* pair = p.EdlRecord(p.EdlIndex(mt::Get32(p.EdlRecord(1), 0)));
    EXPECT_EQ(int16_t(mt::Get16(pair, 82)), -1);  // -15 tenths
    EXPECT_NE(mt::Get16(pair, 16) & 0x3000, 0);   // stereo, external
  }

  // Imported into a new project.
  std::unique_ptr<EditEngine> back = NewEngine();
  Ptr<EditEngineDataPushPull> seam(new EditEngineDataPushPull(back.get(), false, 0));
  Ptr<MTContext> in(new MTContext());
  in->SetDataPushPull(Ptr<VObject>(seam));
  ASSERT_TRUE(in->OpenExisting(u"M:\\Show.MT"));
  ASSERT_TRUE(in->Load()) << Told();
  EXPECT_EQ(Told().find("File Not Found"), std::string::npos) << Told();
  for (int t = 0; t < 5; ++t) {
    const std::vector<Ptr<VClip>> a = Clips(*engine, t);
    const std::vector<Ptr<VClip>> b = Clips(*back, t);
    ASSERT_EQ(a.size(), b.size()) << "track " << t;
    for (size_t i = 0; i < a.size(); ++i) {
      SCOPED_TRACE("track " + std::to_string(t) + " clip " + std::to_string(i));
      EXPECT_EQ(MtcNarrow(a[i]->GetName()), MtcNarrow(b[i]->GetName()));
      EXPECT_EQ(MtcSamples(a[i]->GetStart()), MtcSamples(b[i]->GetStart()));
      EXPECT_EQ(MtcSamples(a[i]->GetDuration()), MtcSamples(b[i]->GetDuration()));
      EXPECT_EQ(MtcSamples(a[i]->GetSourceOffset()), MtcSamples(b[i]->GetSourceOffset()));
      EXPECT_EQ(MtcSamples(a[i]->GetSyncPointTime()), MtcSamples(b[i]->GetSyncPointTime()));
      // The expected gain is the original put through the file's own rounding and back to tenths:
      // 60 stays 60, while -15 becomes -10.
      EXPECT_EQ(MTContext::GainToFile(a[i]->GetGainTenthsDb(), "") * 10, b[i]->GetGainTenthsDb());
      EXPECT_EQ(a[i]->IsMuted(), b[i]->IsMuted());
      EXPECT_EQ(a[i]->GetChannelCount(), b[i]->GetChannelCount());
      if (a[i]->GetChannelCount() == 2) {
        EXPECT_EQ(a[i]->GetChannelIndex(), b[i]->GetChannelIndex());
      }
      EXPECT_EQ(a[i]->GetChannel(), b[i]->GetChannel());
      EXPECT_EQ(MtcSamples(a[i]->GetFadeInLength()), MtcSamples(b[i]->GetFadeInLength()));
      EXPECT_EQ(MtcSamples(a[i]->GetFadeOutLength()), MtcSamples(b[i]->GetFadeOutLength()));
      if (a[i]->GetFadeInLength().GetPtu() > 0) {
        EXPECT_EQ(a[i]->GetFadeIn()->level, b[i]->GetFadeIn()->level);
        EXPECT_EQ(a[i]->GetFadeIn()->curve, b[i]->GetFadeIn()->curve);
      }
      if (a[i]->GetFadeOutLength().GetPtu() > 0) {
        EXPECT_EQ(a[i]->GetFadeOut()->curve, b[i]->GetFadeOut()->curve);
      }
      EXPECT_EQ(a[i]->HasEq(), b[i]->HasEq());
      if (a[i]->HasEq() && b[i]->HasEq()) {
        const EqSettings& x = *a[i]->GetEqSettings();
        const EqSettings& y = *b[i]->GetEqSettings();
        EXPECT_EQ(x.enabled, y.enabled);
        EXPECT_EQ(x.trim, y.trim);
        for (int k = 0; k < 4; ++k) {
          EXPECT_EQ(x.band[k].type, y.band[k].type) << k;
          // Band gains lose up to a decibel on the way. A gain of 40 comes back as 40, but -60
          // becomes -55 / 10, which drops to -5, and so comes back as -50.
          EXPECT_EQ((x.band[k].gain + 5) / 10 * 10, y.band[k].gain) << k;  // whole decibels, truncated
          // A band that is off is stored with frequency 0, so its original frequency cannot be
          // expected back.
          if (x.band[k].type != 0) {
            EXPECT_EQ(x.band[k].frequency, y.band[k].frequency) << k;
          }
          if (x.band[k].type == 1) {
            // Q is stored as a one-byte code, so in general only a near value returns. Three
            // percent of 1210 allows a difference of about 36.
            EXPECT_NEAR(x.band[k].q, y.band[k].q, x.band[k].q * 0.03) << k;
          }
        }
      }
      EXPECT_FALSE(b[i]->IsMediaOffline());
    }
  }
  // The layer comes back as its rank in the file: the clip had layer 5 and now has 1. That is why
  // layers are left out of the comparison above.
  EXPECT_EQ(Clips(*back, 4)[0]->GetLayer(), 1);
  std::vector<std::string> marks;
  SeamIterator it;
  for (Ptr<Locator> l = seam->GetFirstLocator(it); l; l = seam->GetNextLocator(it)) {
    marks.push_back(std::to_string(l->GetNumber()) + ":" + std::to_string(l->GetKind()) + ":" +
                    std::to_string(MtcSamples(l->GetTime())) + ":" + MtcNarrow(l->GetName()));
  }
  // Kind 2 comes back on a plain locator.
  EXPECT_EQ(marks, (std::vector<std::string>{"3:0:48000:Cue", "4:1:96000:Picture", "5:2:144000:Stop"}));
  SAMPLE64 start, end;
  ASSERT_TRUE(seam->GetProjectRange(start, end));
  EXPECT_EQ(MtcSamples(start), 24000);
  EXPECT_EQ(MtcSamples(end), 168000);
  Ptr<CRecordSeedName> seed = PtrCast<CRecordSeedName>(back->GetNthTrackOfType(0, 2)->GetAttachedObject());
  ASSERT_TRUE(seed);
  EXPECT_EQ(MtcNarrow(seed->GetName()), "Take");
  EXPECT_EQ(seed->GetNextTake(), 12);
  in->Close();
  in->SetDataPushPull(Ptr<VObject>());
}

TEST_F(MTContextTest, TheTracksProfileGainsSurviveASaveInPlace) {
  BuildProject();
  ASSERT_FALSE(HasFailure());
  {
    Ptr<MTContext> out(new MTContext());
    out->SetDataPushPull(Ptr<VObject>(new EditEngineDataPushPull(engine.get(), true, 0)));
    ASSERT_TRUE(out->SaveAs(u"M:\\Gain.MT")) << Told();
    // A project saved from an engine that never came from an MT file starts with no profile gain
    // on any of the file's 24 tracks.
    for (int t = 0; t < 24; ++t) EXPECT_EQ(out->GetProject()->Track(t)[mt::track::kProfileGain], 0) << t;
    out->Close();
    out->SetDataPushPull(Ptr<VObject>());
  }
  {
    DFile file;
    ASSERT_TRUE(file.Open(u"M:\\Gain.MT", 5));
    MTProject p(&file);
    ASSERT_TRUE(p.LoadProject(MTProject::kAll));
    // The values are put straight into the file's track records. The byte is signed, so -12 is
    // stored as 244; 120 fits the byte but lies past the format's limit of 99.
    p.Track(1)[mt::track::kProfileGain] = 6;
    p.Track(2)[mt::track::kProfileGain] = uint8_t(int8_t(-12));
    p.Track(3)[mt::track::kProfileGain] = 120;  // beyond what the format takes
    ASSERT_TRUE(p.SaveProject(MTProject::kAll));
  }
  std::unique_ptr<EditEngine> back = NewEngine();
  Ptr<MTContext> in(new MTContext());
  in->SetDataPushPull(Ptr<VObject>(new EditEngineDataPushPull(back.get(), false, 0)));
  ASSERT_TRUE(in->OpenExisting(u"M:\\Gain.MT"));
  ASSERT_TRUE(in->Load());
  // Nothing is changed between loading and saving, so any difference found afterwards was made by
  // the round trip itself. Only the value past the limit may change, from 120 to 99.
  ASSERT_TRUE(in->Save()) << Told();
  in->Close();
  in->SetDataPushPull(Ptr<VObject>());
  EXPECT_TRUE(log.Contains("Profile gain 120 out of range (-99...99)"));
  DFile file;
  ASSERT_TRUE(file.Open(u"M:\\Gain.MT", 1));
  MTProject p(&file);
  ASSERT_TRUE(p.LoadProject(MTProject::kAll));
  EXPECT_EQ(int8_t(p.Track(0)[mt::track::kProfileGain]), 0);
  EXPECT_EQ(int8_t(p.Track(1)[mt::track::kProfileGain]), 6);
  EXPECT_EQ(int8_t(p.Track(2)[mt::track::kProfileGain]), -12);
  EXPECT_EQ(int8_t(p.Track(3)[mt::track::kProfileGain]), 99);
}

TEST_F(MTContextTest, HostileNamesAndLoopedListsLoadWithoutHarm) {
  BuildProject();
  ASSERT_FALSE(HasFailure());
  {
    Ptr<EditEngineDataPushPull> seam(new EditEngineDataPushPull(engine.get(), true, 0));
    Ptr<MTContext> out(new MTContext());
    out->SetDataPushPull(Ptr<VObject>(seam));
    ASSERT_TRUE(out->SaveAs(u"M:\\Bad.MT")) << Told();
    out->Close();
    out->SetDataPushPull(Ptr<VObject>());
  }
  {
    DFile file;
    ASSERT_TRUE(file.Open(u"M:\\Bad.MT", 5));
    MTProject p(&file);
    ASSERT_TRUE(p.LoadProject(MTProject::kAll));
    uint8_t* e = p.GetExtfile(1);
    ASSERT_NE(e, nullptr);
    // The whole name field is cleared first, because the new name is copied without an end mark:
    // its eight characters are followed by the zeroes left here.
    std::memset(e + mt::extfile::kName, 0, mt::extfile::kNameField);
    std::memcpy(e + mt::extfile::kName, "..\\x.wav", 8);
    // Track 4's last clip links back to its first.
    uint8_t* head = p.EdlRecord(5);
    const int32_t first = p.EdlIndex(mt::Get32(head, 0));
    const int32_t lastClip = p.EdlIndex(mt::Get32(head, 4));
    ASSERT_GT(first, 0);
    ASSERT_GT(lastClip, 0);
    // The link at offset 0 of the last record would end the list; it now points to the first clip,
    // so a reader that just follows links would never stop.
    mt::Put32(p.EdlRecord(lastClip), 0, p.EdlAddress(first));
    ASSERT_TRUE(p.SaveProject(MTProject::kAll));
  }
  std::unique_ptr<EditEngine> back = NewEngine();
  Ptr<EditEngineDataPushPull> seam(new EditEngineDataPushPull(back.get(), false, 0));
  Ptr<MTContext> in(new MTContext());
  in->SetDataPushPull(Ptr<VObject>(seam));
  ASSERT_TRUE(in->OpenExisting(u"M:\\Bad.MT"));
  // Neither fault makes the load fail. The bad name costs the clips that use it their media, and
  // the loop ends the reading of that track's list.
  ASSERT_TRUE(in->Load());
  EXPECT_TRUE(log.Contains("File #1 name '..\\x.wav' is not a plain file name"));
  EXPECT_TRUE(log.Contains("track 5 clip list breaks at record"));
  // The three clips read before the list turns back on itself are kept, each of them once. The log
  // counts tracks from 1, so its track 5 is index 4 here.
  EXPECT_EQ(Clips(*back, 4).size(), 3u);
  // The waves of the refused file are offline, on the lost-media guid.
  EXPECT_TRUE(log.Contains("Load: NO MEDIA FOR CLIP"));
  in->Close();
  in->SetDataPushPull(Ptr<VObject>());
}

/// The program's seam with a wish for embedded objects: it lists the names it wants,
/// keeps what the reader hands over and gives each wanted object's bytes to a writer.
class MtcObjectSeam : public EditEngineDataPushPull {
 public:
  using EditEngineDataPushPull::EditEngineDataPushPull;
  // Starts the list over and then shares the step with GetNextEmbeddedObjectName, so an empty list
  // gives false at the very first call.
  bool GetFirstEmbeddedObjectName(std::u16string& name) override {
    m_next = 0;
    return GetNextEmbeddedObjectName(name);
  }
  bool GetNextEmbeddedObjectName(std::u16string& name) override {
    if (m_next >= wanted.size()) return false;
    name = wanted[m_next++];
    return true;
  }
  void PutEmbeddedObject(const char*, const char16_t* name, const char16_t* path, const void*) override {
    // A wanted object that the file does not hold is handed over with a null path, which is
    // recorded as "-" so that a test can tell it from a real one.
    put.push_back(MtcNarrow(name) + "=" + (path != nullptr ? MtcNarrow(path) : std::string("-")));
  }
  // Returns 1 when the object was written to the given path and 0 when there is none. The path is
  // recorded before that choice, so a test also sees the requests that were turned down.
  int32_t GetEmbeddedObject(const char*, const char16_t* name, const char16_t* path) override {
    asked.push_back(MtcNarrow(path));
    if (std::u16string(name) != u"Notes") return 0;
    // The stream is a temporary that closes at the end of the statement, so all bytes are on disk
    // before the caller is told that the file is ready.
    std::ofstream(plat::ToNativePath(std::u16string_view(path)), std::ios::binary) << bytes;
    return 1;
  }
  std::vector<std::u16string> wanted;
  std::vector<std::string> put, asked;
  std::string bytes;

 private:
  size_t m_next = 0;
};

TEST_F(MTContextTest, ObjectsTheProgramWantsTravelWithTheProject) {
  BuildProject();
  ASSERT_FALSE(HasFailure());
  std::string bytes;
  // The object is longer than 65536 bytes, so a size cut to 16 bits would show: 70000 would become
  // 4464. The values run through all 256 bytes, zero and line ends included.
  for (int i = 0; i < 70000; ++i) bytes += char(i * 13);
  {
    Ptr<MtcObjectSeam> seam(new MtcObjectSeam(engine.get(), true, 0));
    seam->wanted = {u"Notes", u"..\\Escape", u"Absent"};
    seam->bytes = bytes;
    Ptr<MTContext> out(new MTContext());
    out->SetDataPushPull(Ptr<VObject>(seam));
    ASSERT_TRUE(out->SaveAs(u"M:\\Objects.MT")) << Told();
    // A name that is not a plain file name is never asked for: no file is written for it.
    ASSERT_EQ(seam->asked.size(), 2u);
    EXPECT_EQ(seam->asked[0], MtcObjectFile(seam->GetTempFolder(), "Notes"));
    EXPECT_NE(seam->asked[1].find("Absent.obj"), std::string::npos);
    MTProject* p = out->GetProject();
    // FindObject gives an index, or a negative number when the project has no such object. An
    // object the seam could not supply leaves no entry behind.
    EXPECT_GE(p->FindObject("Notes"), 0);
    EXPECT_LT(p->FindObject("Absent"), 0);
    out->Close();
    out->SetDataPushPull(Ptr<VObject>());
  }
  std::unique_ptr<EditEngine> back = NewEngine();
  Ptr<MtcObjectSeam> seam(new MtcObjectSeam(back.get(), false, 0));
  seam->wanted = {u"Notes", u"Absent"};
  Ptr<MTContext> in(new MTContext());
  in->SetDataPushPull(Ptr<VObject>(seam));
  ASSERT_TRUE(in->OpenExisting(u"M:\\Objects.MT"));
  ASSERT_TRUE(in->Load()) << Told();
  const std::string extracted = MtcObjectFile(seam->GetTempFolder(), "Notes");
  EXPECT_EQ(seam->put, (std::vector<std::string>{"Notes=" + extracted, "Absent=-"}));
  std::ifstream file(plat::ToNativePath(std::string_view(extracted)), std::ios::binary);
  const std::string back_bytes = StreamBytes<std::string>(file);
  // The strings are compared inside EXPECT_TRUE so that a failure prints the length read back and
  // not 70000 raw bytes.
  EXPECT_TRUE(back_bytes == bytes) << back_bytes.size();
  in->Close();
  in->SetDataPushPull(Ptr<VObject>());
}

TEST_F(MTContextTest, TheMenuCommandsWriteAndReadWholeProjects) {
  BuildProject();
  ASSERT_FALSE(HasFailure());
  // The import into the open project sets the rates through the studio, as in the program.
  const std::unique_ptr<EditEngineStudio> studio = MakeStudioModelEditAdapter();
  EditEngineStudio::Install(studio.get());
  const std::filesystem::path written = folder.Path() / "drive" / "Menu.MT";
  EXPECT_FALSE(ExportMtFromProject(*engine, u""));  // the dialog cancelled
  // The answer is queued before the call, since an empty path makes the export ask the user for a
  // name. The call above had no answer waiting and so counted as cancelled.
  ui.PushAnswer(u"M:\\Menu.MT");
  ASSERT_TRUE(ExportMtFromProject(*engine, u"")) << Told();
  ASSERT_TRUE(std::filesystem::exists(written));
  const auto size = std::filesystem::file_size(written);
  // An existing file is never written over.
  EXPECT_FALSE(ExportMtFromProject(*engine, u"M:\\Menu.MT"));
  EXPECT_NE(Told().find("Cannot overwrite existing file Menu.MT"), std::string::npos) << Told();
  EXPECT_EQ(std::filesystem::file_size(written), size);
  // An export that fails half way (an EQ band the format cannot hold) leaves no file.
  Ptr<VClip> eqClip = Clips(*engine, 4)[0];
  EqSettings odd = *eqClip->GetEqSettings();
  // The bad band stays on the clip for the rest of the test. That does no harm to the checks
  // below, because they import Menu.MT, written earlier, and do not compare EQ.
  odd.band[1].type = 9;
  eqClip->SetEqSettings(&odd);
  EXPECT_FALSE(ExportMtFromProject(*engine, u"M:\\Odd.MT"));
  EXPECT_NE(Told().find("Save Failed - Critical Error"), std::string::npos) << Told();
  EXPECT_FALSE(std::filesystem::exists(folder.Path() / "drive" / "Odd.MT"));

  // Imported into an open project that has tracks and no clips yet: the same clips.
  std::unique_ptr<EditEngine> back = NewEngine();
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(back->AddTrack(Ptr<VTrack>(new AudioTrack())));
  // A missing file fails before anything is added, so the import after it still meets a project
  // without clips.
  EXPECT_FALSE(ImportMtIntoProject(*back, u"M:\\Missing.MT"));
  ASSERT_TRUE(ImportMtIntoProject(*back, u"M:\\Menu.MT")) << Told();
  for (int t = 0; t < 5; ++t) {
    const std::vector<Ptr<VClip>> a = Clips(*engine, t);
    const std::vector<Ptr<VClip>> b = Clips(*back, t);
    ASSERT_EQ(a.size(), b.size()) << "track " << t;
    for (size_t i = 0; i < a.size(); ++i) {
      EXPECT_EQ(MtcNarrow(a[i]->GetName()), MtcNarrow(b[i]->GetName()));
      EXPECT_EQ(MtcSamples(a[i]->GetStart()), MtcSamples(b[i]->GetStart()));
      EXPECT_EQ(MtcSamples(a[i]->GetDuration()), MtcSamples(b[i]->GetDuration()));
      EXPECT_FALSE(b[i]->IsMediaOffline());
    }
  }
  std::vector<std::string> marks;
  Ptr<EditEngineDataPushPull> look(new EditEngineDataPushPull(back.get(), true, 0));
  SeamIterator it;
  for (Ptr<Locator> l = look->GetFirstLocator(it); l; l = look->GetNextLocator(it)) {
    marks.push_back(std::to_string(l->GetKind()) + ":" + MtcNarrow(l->GetName()));
  }
  EXPECT_EQ(marks, (std::vector<std::string>{"0:Cue", "1:Picture", "2:Stop"}));
  // Again into the project that now has clips: its own rates are no change, so the
  // clips come in once more; at another rate nothing comes in, and the user is told.
  ASSERT_TRUE(ImportMtIntoProject(*back, u"M:\\Menu.MT")) << Told();
  // The second import adds to the project and replaces nothing, so the track holds each clip
  // twice.
  EXPECT_EQ(Clips(*back, 2).size(), 2 * Clips(*engine, 2).size());
  SetSystemSampleRate(96000, 1);
  const size_t before = Clips(*back, 2).size();
  EXPECT_FALSE(ImportMtIntoProject(*back, u"M:\\Menu.MT"));
  // The rate is set back right after the call, before the results are checked, so that the checks
  // do not run at 96000.
  SetSystemSampleRate(48000, 1);
  EXPECT_NE(Told().find("Cannot set Sample Rate"), std::string::npos) << Told();
  EXPECT_EQ(Clips(*back, 2).size(), before);
  // The installed studio is owned by this function, so the global pointer is cleared before the
  // object is destroyed.
  EditEngineStudio::Install(nullptr);
}

TEST_F(MTContextTest, ARightClipWithoutItsLeftIsWrittenOnItsOwn) {
  BuildProject();
  ASSERT_FALSE(HasFailure());
  // The pair's left clip no longer belongs to it: the right one stays in the project.
  Clips(*engine, 0)[0]->SetLinkGroup(0);
  ASSERT_TRUE(ExportMtFromProject(*engine, u"M:\\Alone.MT")) << Told();
  EXPECT_TRUE(log.Contains("RIGHT CLIP without its left: track 1 clip 'Pair'"));
  DFile file;
  ASSERT_TRUE(file.Open(u"M:\\Alone.MT", 1));
  MTProject p(&file);
  ASSERT_TRUE(p.LoadProject(MTProject::kAll));
  // The pair has come apart into two single clips: each of the two tracks has one clip of its own,
  // and neither carries the stereo flag.
  for (int t : {0, 1}) {
    EXPECT_EQ(mt::Get32(p.EdlRecord(t + 1), mt::edl::kClipCount), 1u) << t;
    const uint8_t* clip = p.EdlRecord(p.EdlIndex(mt::Get32(p.EdlRecord(t + 1), 0)));
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(mt::Get16(clip, 16) & 0x2000, 0) << t;  // mono
  }
}

// Two master mobs of one interchange file made in one second: their mob ids differ only
// in bits 6-21 (5 and 69). Located as two WAVs, each must keep a file entry of its own,
// so that after the project is opened again each clip plays its own file.
TEST_F(MTContextTest, ForeignMediaOfOneSecondKeepTheirOwnFilesThroughASave) {
  constexpr uint32_t kHigh = 0x5C3A0011;
  constexpr uint32_t kLow = 0x0001F00D;
  for (int i = 0; i < 2; ++i) {
    Ptr<VTrack> track(new AudioTrack());
    track->SetName(i == 0 ? u"Five" : u"Sixty-nine");
    ASSERT_TRUE(engine->AddTrack(track));
  }
  {
    Ptr<EditEngineDataPushPull> seam(new EditEngineDataPushPull(engine.get(), true, 0));
    seam->NewProject(nullptr, 0, 2, nullptr);
    ASSERT_FALSE(Sox(*seam, "Five.wav", 1, "synth 2 sine 440").IsNull());
    ASSERT_FALSE(Sox(*seam, "SixtyNine.wav", 1, "synth 3 sine 660").IsNull());
    // The two ids share their low six bits, since 69 is 64 + 5. A key that kept only those bits
    // would take both files for one.
    const MediaGuid five = MediaGuid::MakeForeignMediaGuid(5, kHigh, kLow, 1);
    const MediaGuid sixtyNine = MediaGuid::MakeForeignMediaGuid(69, kHigh, kLow, 1);
    ASSERT_TRUE(store->RecordForeignMediaFile(u"M:\\Audio\\Five.wav", five));
    ASSERT_TRUE(store->RecordForeignMediaFile(u"M:\\Audio\\SixtyNine.wav", sixtyNine));
    ASSERT_TRUE(seam->AddClip(MakeClip(0, 0.0, 1.0, five, u"Five")));
    ASSERT_TRUE(seam->AddClip(MakeClip(1, 0.0, 1.0, sixtyNine, u"Sixty-nine")));
    seam->EndOfImport();
  }
  auto fileOf = [](const Ptr<VClip>& clip) {
    char16_t path[1024] = {};
    if (!clip->GetMedia() || !clip->GetMedia()->GetFilename(path)) return std::string();
    const std::string text = MtcNarrow(path);
    // When the path has no separator, find_last_of gives npos, and adding 1 wraps it to 0, so the
    // whole text is returned.
    return text.substr(text.find_last_of("\\/") + 1);
  };
  const char* const kFiles[2] = {"Five.wav", "SixtyNine.wav"};
  for (int t = 0; t < 2; ++t) {
    const std::vector<Ptr<VClip>> clips = Clips(*engine, t);
    ASSERT_EQ(clips.size(), 1u) << t;
    // The clips are checked before the export as well, so a wrong file found after the import must
    // come from the save or the load.
    ASSERT_EQ(fileOf(clips[0]), kFiles[t]) << t;
  }
  ASSERT_TRUE(ExportMtFromProject(*engine, u"M:\\Foreign.MT")) << Told();

  std::unique_ptr<EditEngine> back = NewEngine();
  Ptr<EditEngineDataPushPull> seam(new EditEngineDataPushPull(back.get(), false, 0));
  Ptr<MTContext> in(new MTContext());
  in->SetDataPushPull(Ptr<VObject>(seam));
  ASSERT_TRUE(in->OpenExisting(u"M:\\Foreign.MT"));
  ASSERT_TRUE(in->Load()) << Told();
  EXPECT_EQ(Told().find("File Not Found"), std::string::npos) << Told();
  for (int t = 0; t < 2; ++t) {
    SCOPED_TRACE(kFiles[t]);
    const std::vector<Ptr<VClip>> clips = Clips(*back, t);
    ASSERT_EQ(clips.size(), 1u);
    EXPECT_FALSE(clips[0]->IsMediaOffline());
    EXPECT_EQ(fileOf(clips[0]), kFiles[t]);
    // The files were made 2 and 3 seconds long, so the length, 96000 or 144000 samples, shows
    // which media was really opened, whatever its name says.
    EXPECT_EQ(MtcSamples(clips[0]->GetMedia()->GetDuration()), (t + 2) * 48000);
  }
  in->Close();
  in->SetDataPushPull(Ptr<VObject>());
}

TEST_F(MTContextTest, SavesThatFailPartWayLeaveEveryFileAsItWasAndTheNextOnesWork) {
  BuildProject();
  ASSERT_FALSE(HasFailure());
  const std::filesystem::path show = folder.Path() / "drive" / "Safe";
  const std::filesystem::path file = show / "Safe.MT";
  std::filesystem::create_directories(show);
  ASSERT_TRUE(ExportMtFromProject(*engine, u"M:\\Safe\\Safe.MT")) << Told();
  // The project files in the folder, and any file made beside one (the media store keeps
  // its own notes there too).
  auto listing = [&] {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(show)) {
      const std::string name = entry.path().filename().string();
      // The text .MT is looked for anywhere in the name, so a leftover such as "Safe.MT" with
      // something added after it is listed too. Directory order is not defined, hence the sort.
      if (name.find(".MT") != std::string::npos) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  };
  // Reads a file into an engine of its own and returns the gain of the first clip on track 0, or
  // -9999 if it cannot be loaded. The gains the test sets are whole decibels, so the file's
  // rounding does not alter them.
  auto gainIn = [&](const char16_t* path) {
    std::unique_ptr<EditEngine> e = NewEngine();
    Ptr<MTContext> c(new MTContext());
    c->SetDataPushPull(Ptr<VObject>(new EditEngineDataPushPull(e.get(), false, 0)));
    int32_t gain = -9999;
    if (c->OpenExisting(path) && c->Load() && !Clips(*e, 0).empty()) gain = Clips(*e, 0)[0]->GetGainTenthsDb();
    c->Close();
    c->SetDataPushPull(Ptr<VObject>());
    return gain;
  };

  std::unique_ptr<EditEngine> back = NewEngine();
  Ptr<MTContext> in(new MTContext());
  in->SetDataPushPull(Ptr<VObject>(new EditEngineDataPushPull(back.get(), false, 0)));
  ASSERT_TRUE(in->OpenExisting(u"M:\\Safe\\Safe.MT"));
  ASSERT_TRUE(in->Load()) << Told();
  // The project now differs from the file. Without this change a save that wrongly went through
  // could leave the same bytes and pass for one that failed.
  Clips(*back, 0)[0]->SetGainTenthsDb(60);
  const std::vector<uint8_t> before = mttest::ReadBytes(file);
  ASSERT_FALSE(before.empty());

  // Each way a save can fail part way: the file keeps every byte and nothing is left beside it.
  Ptr<VClip> eqClip = Clips(*back, 4)[0];
  const EqSettings eq = *eqClip->GetEqSettings();
  const std::filesystem::path aside = folder.Path() / "drive" / "Aside.MT";
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
  void (*xfsz)(int) = SIG_DFL;
  // arrange sets up one kind of failure and restore takes it away again; exactly one save runs
  // between them.
  struct Case {
    const char* what;
    std::function<void()> arrange, restore;
  };
  // The number given to the write hook is how many writes still succeed before one fails, and -1
  // turns it off. The values 0, 4 and 9 stop the save at its start, among the tables and near its
  // end.
  const std::vector<Case> cases = {
      {"the first write fails", [] { mtprojectdetail::FailWriteAfterForTest(0); },
       [] { mtprojectdetail::FailWriteAfterForTest(-1); }},
      {"a write among the tables fails", [] { mtprojectdetail::FailWriteAfterForTest(4); },
       [] { mtprojectdetail::FailWriteAfterForTest(-1); }},
      {"a late write fails", [] { mtprojectdetail::FailWriteAfterForTest(9); },
       [] { mtprojectdetail::FailWriteAfterForTest(-1); }},
      {"a clip the format cannot hold",
       [&] {
         EqSettings odd = eq;
         odd.band[1].type = 9;
         eqClip->SetEqSettings(&odd);
       },
       [&] { eqClip->SetEqSettings(&eq); }},
      {"the disk takes no more than half the file",
       [&] {
         // Going over the file size limit raises SIGXFSZ, which by default ends the process. With
         // the signal ignored, the write itself fails and the save can report it.
         xfsz = std::signal(SIGXFSZ, SIG_IGN);
         rlimit small = limit;
         // Only the soft limit is lowered. The hard limit stays as it was, so restore can raise
         // the soft one again without special rights.
         small.rlim_cur = rlim_t(before.size() / 2);
         ::setrlimit(RLIMIT_FSIZE, &small);
       },
       [&] {
         ::setrlimit(RLIMIT_FSIZE, &limit);
         std::signal(SIGXFSZ, xfsz);
       }},
      {"the project's name now names a folder",
       [&] {
         std::filesystem::rename(file, aside);
         std::filesystem::create_directory(file);
       },
       [&] {
         // This remove takes away a directory only when it is empty, and it must be gone before
         // the real file can have its name back.
         std::filesystem::remove(file);
         std::filesystem::rename(aside, file);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The same message is expected in every round, so the search starts where the transcript ended
    // before this save; an older message cannot satisfy it.
    const size_t told = Told().size();
    c.arrange();
    const bool saved = in->Save();
    // The failure is lifted before anything is checked, since the checks read files themselves and
    // an early exit must not leave the limit or the hook in force.
    c.restore();
    EXPECT_FALSE(saved);
    EXPECT_NE(Told().find("Save Failed - Critical Error", told), std::string::npos) << Told();
    EXPECT_TRUE(mttest::ReadBytes(file) == before);
    EXPECT_EQ(listing(), (std::vector<std::string>{"Safe.MT"}));
  }
  EXPECT_TRUE(log.Contains("is not a regular file; it was not replaced"));

  // Then saved, saved again after another change, and saved as a new file: each file
  // holds the latest change, and the context goes on with the file it wrote.
  ASSERT_TRUE(in->Save()) << Told();
  EXPECT_EQ(listing(), (std::vector<std::string>{"Safe.MT"}));
  EXPECT_EQ(gainIn(u"M:\\Safe\\Safe.MT"), 60);
  Clips(*back, 0)[0]->SetGainTenthsDb(-120);
  ASSERT_TRUE(in->Save()) << Told();
  EXPECT_EQ(gainIn(u"M:\\Safe\\Safe.MT"), -120);
  EXPECT_EQ(listing(), (std::vector<std::string>{"Safe.MT"}));
  // A Save As that fails part way leaves nothing under the new name, and the context
  // goes on with the file it had.
  Clips(*back, 0)[0]->SetGainTenthsDb(-60);
  // The hook fails the first write once and a later one once, so both a file that was barely begun
  // and one partly written must be cleared away.
  for (int32_t writes : {0, 5}) {
    SCOPED_TRACE(writes);
    mtprojectdetail::FailWriteAfterForTest(writes);
    EXPECT_FALSE(in->SaveAs(u"M:\\Safe\\Lost.MT"));
    mtprojectdetail::FailWriteAfterForTest(-1);
    EXPECT_EQ(listing(), (std::vector<std::string>{"Safe.MT"}));
    EXPECT_EQ(MtcNarrow(in->GetProjectPath()), "M:\\Safe\\Safe.MT");
  }
  ASSERT_TRUE(in->Save()) << Told();
  EXPECT_EQ(gainIn(u"M:\\Safe\\Safe.MT"), -60);
  Clips(*back, 0)[0]->SetGainTenthsDb(30);
  ASSERT_TRUE(in->SaveAs(u"M:\\Safe\\Copy.MT")) << Told();
  // This save names no path and so goes to Copy.MT, the file last written. Safe.MT must therefore
  // keep the -60 of its own last save.
  ASSERT_TRUE(in->Save()) << Told();
  in->Close();
  in->SetDataPushPull(Ptr<VObject>());
  EXPECT_EQ(gainIn(u"M:\\Safe\\Copy.MT"), 30);
  EXPECT_EQ(gainIn(u"M:\\Safe\\Safe.MT"), -60);
  EXPECT_EQ(listing(), (std::vector<std::string>{"Copy.MT", "Safe.MT"}));
  // A project opened through a symbolic link: the file it names takes the save, and the
  // link stays a link.
  const std::filesystem::path link = folder.Path() / "drive" / "Link.MT";
  // The link lies in a different folder from the file it names, so a save that worked beside the
  // link could be told from one that worked beside the file.
  std::filesystem::create_symlink(file, link);
  {
    std::unique_ptr<EditEngine> e = NewEngine();
    Ptr<MTContext> c(new MTContext());
    c->SetDataPushPull(Ptr<VObject>(new EditEngineDataPushPull(e.get(), false, 0)));
    ASSERT_TRUE(c->OpenExisting(u"M:\\Link.MT"));
    ASSERT_TRUE(c->Load()) << Told();
    Clips(*e, 0)[0]->SetGainTenthsDb(90);
    EXPECT_TRUE(c->Save()) << Told();
    c->Close();
    c->SetDataPushPull(Ptr<VObject>());
  }
  // A save that moved its new file onto the link's own path would have turned the link into an
  // ordinary file and left Safe.MT with the old gain.
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(gainIn(u"M:\\Safe\\Safe.MT"), 90);
  for (const auto& entry : std::filesystem::directory_iterator(folder.Path() / "drive")) {
    // The dot after the name matters: the link itself does not match, only something made beside
    // it with a longer name does.
    EXPECT_EQ(entry.path().filename().string().find("Link.MT."), std::string::npos) << entry.path();
  }
  // A new file gets the permissions any new file of the user's gets.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  // A mask can only be read by setting it, so it was set to 0 and put straight back. With a mask
  // of 022 the file must have mode 0644; a private mode such as 0600, carried over from a
  // temporary file, would fail here.
  EXPECT_EQ(std::filesystem::status(show / "Copy.MT").permissions(),
            std::filesystem::perms(0666 & ~mask));
}

}  // namespace
