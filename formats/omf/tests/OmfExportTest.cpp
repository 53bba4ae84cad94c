// The OMF export over a real edit engine and media store: a project made from sox WAVs
// (through an AES31 list) leaves as an OMF file with its media embedded or beside it,
// and the file imported again gives the same clips. The mends: offline clips keep the
// later clips in place, a cancelled export leaves nothing, and files already in the
// output folder are never written over.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/tests/TimeTestSupport.h"
#include "formats/adl/AdlImport.h"
#include "formats/omf/DissolveSound.h"
#include "formats/omf/FlatCompositionForExporter.h"
#include "formats/omf/OmfExportContext.h"
#include "formats/omf/OmfImport.h"
#include "formats/omf/OmfImportOptions.h"
#include "formats/omf/OmfMobAccess.h"
#include "formats/omf/OmfPropertyNames.h"
#include "formats/project/EditEngineDataPushPull.h"
#include "media/store/DataSourceManager.h"
#include "media/store/VSound.h"
#include "media/store/WindowsDevice.h"
#include "platform/DriveTable.h"
#include "platform/WinText.h"
#include "platform/tests/ScopedTempFolder.h"
#include "runtime/AppFolders.h"
#include "runtime/HeadlessUI.h"
#include "runtime/RegistryConfig.h"
#include "runtime/TimeDomain.h"
#include "runtime/VUI.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/edit/ProjectInfo.h"
#include "timeline/model/AudioTrack.h"
#include "timeline/model/EditList.h"
#include "timeline/model/PlaylistClip.h"
#include "timeline/model/SimplePlaylist.h"
#include "timeline/model/VClipFade.h"
#include "timeline/model/VClip.h"
#include "platform/tests/StreamBytes.h"

namespace {

thread_local std::vector<Ptr<VClip>>* t_omfExportClips = nullptr;
bool CollectOmfExportClip(const Ptr<VClip>& clip, int32_t, int32_t) {
  t_omfExportClips->push_back(clip);
  return false;
}

struct OmfExportClipView {
  int32_t track;
  int64_t start, length, offset;
  int32_t gain;
  int32_t channel;
};

std::ostream& operator<<(std::ostream& out, const OmfExportClipView& c) {
  return out << "track " << c.track << " at " << c.start << " for " << c.length << " from " << c.offset << " gain "
             << c.gain << " channel " << c.channel;
}

// A progress display whose user presses Cancel at the first poll.
class OmfExportCancellingProgress : public VProgressDisplay {
 public:
  bool IsCancelRequested() override { return true; }
};

class OmfExportTest : public ::testing::Test {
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
    SetGlobalUI(&ui);
    Ptr<WindowsDevice> device(new WindowsDevice(u"M:\\"));
    device->ProbeDevice();
    device->SetDeviceName(u"Omf");
    ASSERT_TRUE(device->Format());
    store = new DataSourceManager();
    SetDataSourceManager(store);
    ASSERT_TRUE(store->Startup(Ptr<VProgressDisplay>()));
    std::filesystem::create_directories(folder / "drive" / "out");
  }
  void TearDown() override {
    engine.reset();
    if (store) {
      store->StopScanThread();
      SetDataSourceManager(Ptr<DataSourceManager>());
      store.Release();
    }
    ui.ClearAnswers();
    SetGlobalUI(nullptr);
    SetConfigCommandLine(u"");
    SetBaseDirectory(u"");
    plat::DriveTable::Get().ClearMapping('M');
    plat::DriveTable::Get().ClearMapping('B');
  }
  void NewProject(int tracks) {
    engine = std::make_unique<EditEngine>();
    Ptr<VProjectInfo> info(new VProjectInfo());
    info->name = u"Reel";
    ASSERT_TRUE(engine->NewProject(info));
    for (int i = 0; i < tracks; ++i) ASSERT_TRUE(engine->AddTrack(Ptr<VTrack>(new AudioTrack())));
  }
  bool Sox(const std::string& relative, const std::string& input, const std::string& effects) {
    const std::string path = (folder / "drive" / relative).string();
    return std::system(("sox -q " + input + " '" + path + "' " + effects + " 2>/dev/null").c_str()) == 0;
  }
  /// The project of the round trips: a mono clip at -6 dB with fades on track 1, an
  /// empty track 2, the two channels of a stereo take on tracks 3 and 4, and on track 1
  /// two pieces of one take that meet in a crossfade.
  bool MakeProject() {
    if (!Sox("Take 1.wav", "-n -r 48000 -b 16 -c 1", "synth 6 sine 300")) return false;
    if (!Sox("Stereo.wav", "-n -r 48000 -b 24 -c 2", "synth 6 sine 440 sine 660")) return false;
    std::ofstream(folder / "drive" / "in.adl")
        << "<ADL>\n<SEQUENCE>\n(SEQ_DEST_START) 00.00.00.00/0000\n</SEQUENCE>\n<SOURCE_INDEX>\n"
           "(Index) 1 (F) \"URL:file://localhost/M:/Take 1.wav\" _ 00.00.00.00/0000 00.00.06.00/0000 _ N\n"
           "(Index) 2 (F) \"URL:file://localhost/M:/Stereo.wav\" _ 00.00.00.00/0000 00.00.06.00/0000 _ N\n"
           "</SOURCE_INDEX>\n<EVENT_LIST>\n"
           "(Entry) 1 (Cut) I 1 1 1 00.00.00.10/0000 00.00.01.00/0000 00.00.02.00/0000 _ (Gain) _ -6.0 "
           "(Rem) NAME \"Take 1\"\n"
           "(Entry) 2 (Cut) I 1 1 1 00.00.02.00/0000 00.00.03.00/0000 00.00.04.12/0000 _ (Rem) NAME \"Take 1\"\n"
           "(Entry) 3 (Cut) I 1 1 1 00.00.04.00/0000 00.00.04.12/0000 00.00.06.00/0000 _ (Rem) NAME \"Take 1\"\n"
           "(Entry) 4 (Cut) I 2 1~2 3~4 00.00.00.05/0100 00.00.00.20/0000 00.00.03.00/0000 _ (Rem) NAME \"Pair\"\n"
           "</EVENT_LIST>\n</ADL>\n";
    NewProject(4);
    if (!ImportAes31IntoProject(*engine, u"M:\\in.adl")) return false;
    // Fades on the first clip, a crossfade where the two pieces meet.
    Ptr<VTrack> first = engine->GetNthTrackOfType(EditEngine::kAudio, 0);
    std::vector<Ptr<VClip>> clips = ClipsOf(first);
    if (clips.size() != 3) return false;
    clips[0]->SetFadeInLength(SAMPLE64(int64_t(4800)));
    clips[0]->SetFadeOutLength(SAMPLE64(int64_t(2400)));
    engine->RecalculateAllPlaylists();
    // The two pieces meet at 4.48 s: they are lengthened into each other by up to a
    // second a side, and the upper one fades out over the lower one.
    if (!engine->MakeCrossFade(SAMPLE64(int64_t(215040)), false)) return false;
    for (const Ptr<VClip>& clip : ClipsOf(first)) {
      if (std::llround(clip->GetStart().GetSamples()) == 144000) clip->SetFadeOutLength(SAMPLE64(int64_t(96000)));
    }
    engine->RecalculateAllPlaylists();
    return true;
  }
  static std::vector<Ptr<VClip>> ClipsOf(const Ptr<VTrack>& track) {
    std::vector<Ptr<VClip>> clips;
    if (track && track->GetEditList()) {
      t_omfExportClips = &clips;
      track->GetEditList()->ForEachClip(&CollectOmfExportClip, 0, 0);
      t_omfExportClips = nullptr;
    }
    return clips;
  }
  std::vector<OmfExportClipView> Clips() {
    std::vector<OmfExportClipView> views;
    for (int32_t t = 0;; ++t) {
      Ptr<VTrack> track = engine->GetNthTrackOfType(EditEngine::kAudio, t);
      if (!track) break;
      for (const Ptr<VClip>& c : ClipsOf(track)) {
        views.push_back({t, std::llround(c->GetStart().GetSamples()), std::llround(c->GetDuration().GetSamples()),
                         std::llround(c->GetSourceOffset().GetSamples()), c->GetGainTenthsDb(), c->GetChannelIndex()});
      }
    }
    // Layers aside: by track and start.
    std::stable_sort(views.begin(), views.end(), [](const OmfExportClipView& a, const OmfExportClipView& b) {
      return a.track != b.track ? a.track < b.track : a.start < b.start;
    });
    return views;
  }
  bool Export(const std::u16string& path, const OmfExportOptions& options,
              const Ptr<VProgressDisplay>& progress = Ptr<VProgressDisplay>()) {
    return ExportOmfFromProject(*engine, path, &options, progress, &notWritten);
  }
  bool ImportAgain(const std::u16string& path) {
    NewProject(4);
    Ptr<EditEngineDataPushPull> seam(new EditEngineDataPushPull(engine.get(), true, 0));
    return RunOmfImport(seam.get(), path, ProcessOmfImportOptions(), {});
  }
  std::vector<std::string> OutFiles() {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder / "drive" / "out")) {
      names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  /// The classes of the objects in an OMF file, counted.
  std::map<std::string, int> Classes(const std::string& relative) {
    std::map<std::string, int> count;
    OmfSession* session = nullptr;
    omfsBeginSession(&session);
    OmfFile* file = nullptr;
    if (omfsOpenFile(session, (folder / "drive" / relative).string(), &file) == OM_ERR_NONE) {
      for (const omfObject_t id : omfsAllObjects(file)) {
        char cls[5] = {};
        omfsReadClassID(file, id, cls);
        ++count[std::string(cls, 4)];
        char name[64] = {};
        if ((std::string(cls, 4) == "CMOB" || std::string(cls, 4) == "MOBJ") &&
            (omfsReadString(file, id, kOmfMobName, name, sizeof(name)) == OM_ERR_NONE ||
             omfsReadString(file, id, kOmf1Name, name, sizeof(name)) == OM_ERR_NONE) &&
            std::string(name) == "Tarvex Composition") {
          count["composition tracks"] = omfiMobGetNumTracks(file, id);
        }
      }
      omfsCloseFile(file);
    }
    omfsEndSession(session);
    return count;
  }
  /// A project of one track from an AES31 list of `events` over the sox WAVs of
  /// MakeProject ("Take 1" 16-bit mono, "Stereo" 24-bit).
  bool ProjectOf(const std::string& events) {
    if (!Sox("Take 1.wav", "-n -r 48000 -b 16 -c 1", "synth 6 sine 300")) return false;
    if (!Sox("Stereo.wav", "-n -r 48000 -b 24 -c 2", "synth 6 sine 440 sine 660")) return false;
    std::ofstream(folder / "drive" / "in.adl")
        << "<ADL>\n<SEQUENCE>\n(SEQ_DEST_START) 00.00.00.00/0000\n</SEQUENCE>\n<SOURCE_INDEX>\n"
           "(Index) 1 (F) \"URL:file://localhost/M:/Take 1.wav\" _ 00.00.00.00/0000 00.00.06.00/0000 _ N\n"
           "(Index) 2 (F) \"URL:file://localhost/M:/Stereo.wav\" _ 00.00.00.00/0000 00.00.06.00/0000 _ N\n"
           "</SOURCE_INDEX>\n<EVENT_LIST>\n"
        << events << "</EVENT_LIST>\n</ADL>\n";
    NewProject(1);
    return ImportAes31IntoProject(*engine, u"M:\\in.adl");
  }
  /// Runs `read` on the OMF file at `relative` (under the drive), opened read-only.
  template <typename Read>
  void ReadOmf(const std::string& relative, Read read) {
    OmfSession* session = nullptr;
    omfsBeginSession(&session);
    OmfFile* file = nullptr;
    if (omfsOpenFile(session, (folder / "drive" / relative).string(), &file) == OM_ERR_NONE) {
      read(file);
      omfsCloseFile(file);
    } else {
      ADD_FAILURE() << "cannot open " << relative;
    }
    omfsEndSession(session);
  }
  /// The start frame of the composition's timecode track (track 1).
  int64_t TimecodeStart(const std::string& relative) {
    int64_t start = -1;
    ReadOmf(relative, [&](OmfFile* file) {
      for (const omfObject_t id : omfsAllObjects(file)) {
        char cls[5] = {};
        omfsReadClassID(file, id, cls);
        if (std::string(cls, 4) != "CMOB") continue;
        omfObject_t track = 0, segment = 0;
        if (omfiMobGetNthTrack(file, id, 1, &track) != OM_ERR_NONE ||
            omfiTrackGetInfo(file, id, track, nullptr, 0, nullptr, nullptr, nullptr, &segment) != OM_ERR_NONE) {
          continue;
        }
        std::vector<uint8_t> bytes;
        if (omfsReadRaw(file, segment, "OMFI:TCCP:Start", nullptr, &bytes) == OM_ERR_NONE && bytes.size() == 4) {
          int32_t v = 0;
          omfsExtractValue(file, bytes.data(), 4, &v);
          start = v;
        }
      }
    });
    return start;
  }
  /// The comments (name, value) of every master mob, by the mob's name.
  std::map<std::string, std::vector<std::pair<std::string, std::string>>> MasterComments(const std::string& relative) {
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> found;
    ReadOmf(relative, [&](OmfFile* file) {
      for (const omfObject_t id : omfsAllObjects(file)) {
        char cls[5] = {}, name[256] = {};
        omfsReadClassID(file, id, cls);
        if (std::string(cls, 4) != "MMOB" || omfsReadString(file, id, kOmfMobName, name, sizeof(name)) != OM_ERR_NONE) {
          continue;
        }
        auto& comments = found[name];
        const int32_t n = omfsLengthObjRefArray(file, id, "OMFI:MOBJ:UserAttributes");
        for (int32_t i = 1; i <= n; ++i) {
          omfObject_t attribute = 0;
          char key[64] = {}, value[256] = {};
          if (omfsGetNthObjRefArray(file, id, "OMFI:MOBJ:UserAttributes", &attribute, i) == OM_ERR_NONE) {
            omfsReadString(file, attribute, "OMFI:ATTB:Name", key, sizeof(key));
            omfsReadString(file, attribute, "OMFI:ATTB:StringAttribute", value, sizeof(value));
            comments.emplace_back(key, value);
          }
        }
      }
    });
    return found;
  }
  std::string Said() {
    std::string all;
    for (const std::u16string& line : ui.Transcript()) all += plat::Utf16ToUtf8(line) + "\n";
    return all;
  }

  ScopedTempFolder folder{"orvix-omf-export"};
  HeadlessUI ui;
  Ptr<DataSourceManager> store;
  std::unique_ptr<EditEngine> engine;
  int32_t notWritten = 0;
};

}  // namespace

TEST(OmfExportMathsTest, ConvertToEditRateRoundsHalvesDownAndTruncatesOnRequest) {
  const struct {
    int64_t v;
    bool truncate;
    int32_t c, d, e, f;
    int32_t want;
  } cases[] = {
      {961, false, 48000, 1, 25, 1, 1},   {960, false, 48000, 1, 25, 1, 0},
      {959, false, 48000, 1, 25, 1, 0},   {1, false, 25, 1, 48000, 1, 1920},
      {1000, true, 48000, 1, 25, 1, 0},   {1000, false, 48000, 1, 25, 1, 1},
      {12345, false, 48000, 1, 48000, 1, 12345}, {5, false, 48000, 0, 25, 1, 0},
      {5, false, 48000, 1, 0, 1, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ConvertToEditRate(c.v, c.truncate, c.c, c.d, c.e, c.f), c.want)
        << c.v << " at " << c.c << "/" << c.d << " to " << c.e << "/" << c.f;
  }
}

TEST(OmfExportMathsTest, NamingSchemesShapeTheMobNames) {
  const struct {
    int32_t scheme;
    const char* media;
    const char* master;
    const char* fileMob;
  } cases[] = {
      {4, "ABCD", "ABCD ", "File Mob"}, {4, "ABC", "ABC", "File Mob"}, {0, "AB", "AB", "FileMob"},
      {0, "Take 1;Scene 4", "Take 1", "FileMob"}, {5, "A/b:c", "A_b_c", "File Mob"},
  };
  for (const auto& c : cases) {
    OmfExportOptions options;
    options.namingScheme = c.scheme;
    std::string master, fileMob;
    OmfExportContext::FileMobNames(options, c.media, &master, &fileMob);
    EXPECT_EQ(master, c.master) << c.media << " under " << c.scheme;
    EXPECT_EQ(fileMob, c.fileMob) << c.media << " under " << c.scheme;
  }
}

TEST_F(OmfExportTest, EmbeddedExportsReadBackToTheSameClips) {
  if (!MakeProject()) GTEST_SKIP() << "sox is not installed or the project could not be made";
  const std::vector<OmfExportClipView> before = Clips();
  ASSERT_EQ(before.size(), 5u);
  EXPECT_GT(before[1].start + before[1].length, before[2].start + 48000) << "the two pieces overlap in a crossfade";
  for (const uint8_t rev : {uint8_t(1), uint8_t(0)}) {
    SCOPED_TRACE(rev ? "OMF 2.x" : "OMF 1.x");
    MakeProject();
    OmfExportOptions options;
    options.omf2x = rev;
    const std::u16string path = rev ? u"M:\\out\\mix.omf" : u"M:\\out\\mix1.omf";
    ASSERT_TRUE(Export(path, options)) << Said();
    EXPECT_EQ(notWritten, 0);
    for (const std::string& name : OutFiles()) EXPECT_EQ(name.find(".part"), std::string::npos) << name;
    // A timecode track and sound tracks 2 to 5 (3 empty); two fades and a crossfade as
    // dissolves; the clip gain as a scope (OMF 2.x only); three channels of media.
    std::map<std::string, int> classes = Classes(rev ? "out/mix.omf" : "out/mix1.omf");
    EXPECT_EQ(classes["composition tracks"], 5);
    EXPECT_EQ(classes["TRAN"], 3);
    EXPECT_EQ(classes["NEST"], rev ? 1 : 0);
    EXPECT_EQ(classes[rev ? "MMOB" : "MOBJ"] > 0, true);
    EXPECT_EQ(classes["WAVE"], 3);
    ASSERT_TRUE(ImportAgain(path)) << Said();
    const std::vector<OmfExportClipView> after = Clips();
    ASSERT_EQ(after.size(), before.size()) << ::testing::PrintToString(before) << "\n"
                                           << ::testing::PrintToString(after) << Said();
    for (size_t i = 0; i < before.size(); ++i) {
      EXPECT_EQ(after[i].track, before[i].track) << after[i];
      EXPECT_NEAR(after[i].start, before[i].start, 1) << after[i] << " / " << before[i];
      EXPECT_NEAR(after[i].length, before[i].length, 1) << after[i] << " / " << before[i];
      EXPECT_NEAR(after[i].offset, before[i].offset, 1) << after[i] << " / " << before[i];
      // Each channel comes back as media of its own, with the clip's own gain: the level
      // is written rounded up, so the import's rounding down to tenths finds it again.
      if (rev) {
        EXPECT_EQ(after[i].gain, before[i].gain) << after[i];
      }
    }
  }
}

TEST_F(OmfExportTest, ExternalChannelFilesTakeFreeNamesBesideTheFile) {
  if (!MakeProject()) GTEST_SKIP() << "sox is not installed or the project could not be made";
  // The user's own file of the first name is left as it is.
  std::ofstream(folder / "drive" / "out" / "Take 1_00.wav") << "mine";
  OmfExportOptions options;
  options.mediaLocation = 1;
  options.bytesPerSample = 4;  // not a width of channel files: 24-bit
  ASSERT_TRUE(Export(u"M:\\out\\mix.omf", options)) << Said();
  std::ifstream mine(folder / "drive" / "out" / "Take 1_00.wav");
  std::string text;
  std::getline(mine, text);
  EXPECT_EQ(text, "mine");
  const std::vector<std::string> files = OutFiles();
  auto has = [&files](const std::string& n) { return std::find(files.begin(), files.end(), n) != files.end(); };
  EXPECT_TRUE(has("Take 10_00.wav")) << ::testing::PrintToString(files);
  EXPECT_TRUE(has("Pair_00.wav")) << ::testing::PrintToString(files);
  EXPECT_TRUE(has("Pair_01.wav")) << ::testing::PrintToString(files);
  EXPECT_TRUE(has("mix.omf"));
  const std::string pair0 = (folder / "drive" / "out" / "Pair_00.wav").string();
  EXPECT_EQ(std::system(("test \"$(soxi -b '" + pair0 + "')\" = 24").c_str()), 0);
  const std::vector<OmfExportClipView> before = Clips();
  ASSERT_TRUE(ImportAgain(u"M:\\out\\mix.omf")) << Said();
  const std::vector<OmfExportClipView> after = Clips();
  ASSERT_EQ(after.size(), before.size()) << Said();
  for (size_t i = 0; i < before.size(); ++i) {
    EXPECT_NEAR(after[i].start, before[i].start, 1) << after[i];
    EXPECT_NEAR(after[i].length, before[i].length, 1) << after[i];
  }
}

TEST_F(OmfExportTest, AnOfflineClipBecomesAFillerAndTheLaterClipsKeepTheirPlaces) {
  if (!MakeProject()) GTEST_SKIP() << "sox is not installed or the project could not be made";
  std::vector<Ptr<VClip>> first = ClipsOf(engine->GetNthTrackOfType(EditEngine::kAudio, 0));
  ASSERT_FALSE(first.empty());
  first[0]->ReleaseMedia();
  engine->RecalculateAllPlaylists();
  const std::vector<OmfExportClipView> before = Clips();
  OmfExportOptions options;
  ASSERT_TRUE(Export(u"M:\\out\\mix.omf", options)) << Said();
  EXPECT_EQ(notWritten, 1);
  ASSERT_TRUE(ImportAgain(u"M:\\out\\mix.omf")) << Said();
  const std::vector<OmfExportClipView> after = Clips();
  ASSERT_EQ(after.size() + 1, before.size());
  for (size_t i = 0; i < after.size(); ++i) {
    EXPECT_NEAR(after[i].start, before[i + 1].start, 1) << after[i];
  }
}

TEST_F(OmfExportTest, ACancelledExportLeavesNoFileBehind) {
  if (!MakeProject()) GTEST_SKIP() << "sox is not installed or the project could not be made";
  for (const int32_t location : {0, 1}) {
    OmfExportOptions options;
    options.mediaLocation = location;
    ui.PushAnswer(u"yes");  // "Are you sure you want to cancel Export ?"
    EXPECT_FALSE(Export(u"M:\\out\\mix.omf", options, Ptr<VProgressDisplay>(new OmfExportCancellingProgress())));
    EXPECT_TRUE(OutFiles().empty()) << ::testing::PrintToString(OutFiles());
  }
  // Declining the moved edit points leaves nothing either.
  std::vector<Ptr<VClip>> first = ClipsOf(engine->GetNthTrackOfType(EditEngine::kAudio, 0));
  first[0]->SetStart(first[0]->GetStart() + SAMPLE64(int64_t(7)));
  engine->RecalculateAllPlaylists();
  OmfExportOptions frames;
  frames.editResolution = 1;
  ui.PushAnswer(u"no");
  EXPECT_FALSE(Export(u"M:\\out\\mix.omf", frames));
  EXPECT_TRUE(OutFiles().empty()) << ::testing::PrintToString(OutFiles());
}

TEST_F(OmfExportTest, ResampledMediaAreWrittenAtTheAskedRateBesideAndEmbedded) {
  if (!Sox("Slow.wav", "-n -r 44100 -b 16 -c 1", "synth 3 sine 440 gain -6")) GTEST_SKIP() << "sox is not installed";
  std::ofstream(folder / "drive" / "in.adl")
      << "<ADL>\n<SEQUENCE>\n(SEQ_DEST_START) 00.00.00.00/0000\n</SEQUENCE>\n<SOURCE_INDEX>\n"
         "(Index) 1 (F) \"URL:file://localhost/M:/Slow.wav\" _ 00.00.00.00/0000 00.00.03.00/0000 _ N\n"
         "</SOURCE_INDEX>\n<EVENT_LIST>\n"
         "(Entry) 1 (Cut) I 1 1 1 00.00.00.00/0000 00.00.01.00/0000 00.00.02.00/0000 _ (Rem) NAME \"Slow\"\n"
         "</EVENT_LIST>\n</ADL>\n";
  NewProject(1);
  ASSERT_TRUE(ImportAes31IntoProject(*engine, u"M:\\in.adl")) << Said();
  ASSERT_EQ(Clips().size(), 1u);
  OmfExportOptions options;
  options.mediaLocation = 1;
  options.resampleRate = 48000;
  ASSERT_TRUE(Export(u"M:\\out\\mix.omf", options)) << Said();
  const std::string made = (folder / "drive" / "out" / "Slow_00.wav").string();
  const std::string want = (folder / "want.wav").string();
  ASSERT_EQ(std::system(("sox '" + (folder / "drive" / "Slow.wav").string() + "' -r 48000 '" + want + "'").c_str()), 0);
  auto samples = [](const std::string& path) {
    FILE* p = ::popen(("soxi -s '" + path + "'").c_str(), "r");
    long long n = -1;
    if (p != nullptr && std::fscanf(p, "%lld", &n) != 1) n = -1;
    if (p != nullptr) ::pclose(p);
    return n;
  };
  EXPECT_EQ(std::system(("test \"$(soxi -r '" + made + "')\" = 48000").c_str()), 0);
  EXPECT_NEAR(double(samples(made)), double(samples(want)), 1.0);
  // Away from the first and last 100 ms the two conversions agree below -80 dBFS RMS.
  const std::string diff = (folder / "diff.wav").string();
  ASSERT_EQ(std::system(("sox -m -v 1 '" + made + "' -v -1 '" + want + "' '" + diff + "' trim 0.1 -0.1").c_str()), 0);
  FILE* p = ::popen(("sox '" + diff + "' -n stats 2>&1 | awk '/RMS lev dB/ {print $4}'").c_str(), "r");
  double rms = 0;
  ASSERT_NE(p, nullptr);
  const int got = std::fscanf(p, "%lf", &rms);
  ::pclose(p);
  ASSERT_EQ(got, 1);
  EXPECT_LT(rms, -80.0);

  // Embedded, the media data is at 48 kHz too.
  std::filesystem::remove_all(folder / "drive" / "out");
  std::filesystem::create_directories(folder / "drive" / "out");
  options.mediaLocation = 0;
  ASSERT_TRUE(Export(u"M:\\out\\mix.omf", options)) << Said();
  ASSERT_TRUE(ImportAgain(u"M:\\out\\mix.omf")) << Said();
  EXPECT_EQ(Clips().size(), 1u);
}

TEST_F(OmfExportTest, FadesRenderedAsClipsBecomeMediaOfTheirOwn) {
  if (!MakeProject()) GTEST_SKIP() << "sox is not installed or the project could not be made";
  OmfExportOptions options;
  options.virtualFades = 0;
  ASSERT_TRUE(Export(u"M:\\out\\mix.omf", options)) << Said();
  std::map<std::string, int> classes = Classes("out/mix.omf");
  EXPECT_EQ(classes["TRAN"], 0) << "no dissolves: every fade is a clip";
  EXPECT_EQ(classes["WAVE"], 6) << "three channels and three rendered fades";
  ASSERT_TRUE(ImportAgain(u"M:\\out\\mix.omf")) << Said();
  // The first track: fade in, clip, fade out, the first piece, the crossfade, the second.
  int32_t first = 0;
  for (const OmfExportClipView& c : Clips()) first += c.track == 0 ? 1 : 0;
  EXPECT_EQ(first, 6);
}

TEST_F(OmfExportTest, AClipOfOneChannelOfAFileLeavesWithThatChannel) {
  if (!Sox("Stereo.wav", "-n -r 48000 -b 24 -c 2", "synth 2 sine 440 sine 660")) GTEST_SKIP() << "sox is not installed";
  // The right channel of a stereo file alone on a track.
  std::ofstream(folder / "drive" / "in.adl")
      << "<ADL>\n<SEQUENCE>\n(SEQ_DEST_START) 00.00.00.00/0000\n</SEQUENCE>\n<SOURCE_INDEX>\n"
         "(Index) 1 (F) \"URL:file://localhost/M:/Stereo.wav\" _ 00.00.00.00/0000 00.00.02.00/0000 _ N\n"
         "</SOURCE_INDEX>\n<EVENT_LIST>\n"
         "(Entry) 1 (Cut) I 1 2 1 00.00.00.00/0000 00.00.00.00/0000 00.00.01.00/0000 _ (Rem) NAME \"Right\"\n"
         "</EVENT_LIST>\n</ADL>\n";
  NewProject(1);
  ASSERT_TRUE(ImportAes31IntoProject(*engine, u"M:\\in.adl")) << Said();
  ASSERT_EQ(ClipsOf(engine->GetNthTrackOfType(EditEngine::kAudio, 0)).at(0)->GetChannel(), 1);
  ASSERT_TRUE(Export(u"M:\\out\\right.omf", OmfExportOptions())) << Said();
  ASSERT_TRUE(ImportAgain(u"M:\\out\\right.omf")) << Said();
  const std::vector<Ptr<VClip>> clips = ClipsOf(engine->GetNthTrackOfType(EditEngine::kAudio, 0));
  ASSERT_EQ(clips.size(), 1u);
  std::vector<uint8_t> played(48000 * 3);
  ASSERT_TRUE(clips[0]->FillBufferWithSamples(played.data(), clips[0]->GetStart(), 48000, 3, true, true, 0));
  const std::string right = (folder / "right.raw").string();
  ASSERT_EQ(std::system(("sox '" + (folder / "drive" / "Stereo.wav").string() + "' -t raw -e signed -b 24 -L '" +
                         right + "' remix 2 trim 0s 48000s")
                            .c_str()),
            0);
  std::ifstream in(right, std::ios::binary);
  const std::vector<uint8_t> want = StreamBytes<std::vector<uint8_t>>(in);
  EXPECT_TRUE(played == want) << "the clip plays the file's right channel";
}

TEST_F(OmfExportTest, TheTimecodeTrackStartsAtTheFrameOfTheProjectsFirstSample) {
  // One clip at sample 1,000 at 25 frames/s: "Audio Sample" truncates to frame 0 (the
  // start lies 1,000 samples after it); "Video Frame" moves the edit points to frames
  // and rounds to frame 1 (the start lies 920 samples before it).
  const struct {
    int32_t resolution;
    int64_t frame;
    const char* logged;
  } cases[] = {{0, 0, "1000.000000 sample difference"}, {1, 1, "-920.000000 sample difference"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.resolution);
    if (!ProjectOf("(Entry) 1 (Cut) I 1 1 1 00.00.01.00/0000 00.00.00.00/1000 00.00.02.00/0000 _ (Rem) NAME \"A\"\n")) {
      GTEST_SKIP() << "sox is not installed or the project could not be made";
    }
    ASSERT_EQ(Clips().at(0).start, 1000);
    LogCapture log;
    OmfExportOptions options;
    options.editResolution = c.resolution;
    if (c.resolution != 0) ui.PushAnswer(u"yes");  // the edit points moved to frames
    const std::string name = "tc" + std::to_string(c.resolution) + ".omf";
    ASSERT_TRUE(Export(plat::Utf8ToUtf16("M:\\out\\" + name), options)) << Said();
    EXPECT_TRUE(log.Contains(c.logged)) << log.Text();
    EXPECT_EQ(TimecodeStart("out/" + name), c.frame);
  }
}

TEST_F(OmfExportTest, TheNamingFieldsOfAMediaNameBecomeCommentsOfItsMasterMob) {
  if (!ProjectOf("(Entry) 1 (Cut) I 1 1 1 00.00.00.00/0000 00.00.00.00/0000 00.00.01.00/0000 _ "
                 "(Rem) NAME \"12;Wide;;x\"\n")) {
    GTEST_SKIP() << "sox is not installed or the project could not be made";
  }
  // The name's words go to the fields in order; an empty word writes no comment, and a
  // word for a field without a name is still written under the empty name.
  OmfExportOptions options;
  std::snprintf(options.fieldNames[1], sizeof(options.fieldNames[1]), "Take");
  ASSERT_TRUE(Export(u"M:\\out\\names.omf", options)) << Said();
  const auto comments = MasterComments("out/names.omf");
  ASSERT_EQ(comments.count("12"), 1u) << "the master mob takes the first word as its name";
  const std::vector<std::pair<std::string, std::string>> want = {{"Scene", "12"}, {"Take", "Wide"}, {"", "x"}};
  EXPECT_EQ(comments.at("12"), want);
  // Scheme 4 names the mob after the whole name (made of odd length) and writes no comments.
  options.namingScheme = 4;
  ASSERT_TRUE(Export(u"M:\\out\\scheme4.omf", options)) << Said();
  const auto plain = MasterComments("out/scheme4.omf");
  ASSERT_EQ(plain.size(), 1u);
  EXPECT_TRUE(plain.begin()->second.empty());
}

TEST_F(OmfExportTest, ACrossfadeRenderedAsMediaTakesTheNarrowerOfItsTwoClipsWidths) {
  // Crossfades between 16- and 24-bit media, in both orders, and between two 24-bit clips.
  const struct {
    int from, to;
    int32_t bytes;
  } cases[] = {{1, 2, 2}, {2, 1, 2}, {2, 2, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to));
    const std::string events =
        "(Entry) 1 (Cut) I " + std::to_string(c.from) + " 1 1 00.00.01.00/0000 00.00.00.00/0000 00.00.02.00/0000 _ "
        "(Rem) NAME \"A\"\n(Entry) 2 (Cut) I " + std::to_string(c.to) +
        " 1 1 00.00.03.00/0000 00.00.02.00/0000 00.00.04.00/0000 _ (Rem) NAME \"B\"\n";
    if (!ProjectOf(events)) GTEST_SKIP() << "sox is not installed or the project could not be made";
    // The clips are lengthened into each other; the first fades out over the second.
    ASSERT_TRUE(engine->MakeCrossFade(SAMPLE64(int64_t(96000)), false));
    std::vector<Ptr<VClip>> two = ClipsOf(engine->GetNthTrackOfType(EditEngine::kAudio, 0));
    ASSERT_EQ(two.size(), 2u);
    std::sort(two.begin(), two.end(), [](const Ptr<VClip>& a, const Ptr<VClip>& b) {
      return a->GetStart().GetPtu() < b->GetStart().GetPtu();
    });
    const SAMPLE64 overlap = two[0]->GetStart() + two[0]->GetDuration() - two[1]->GetStart();
    ASSERT_GT(overlap.GetSamples(), 0.0);
    two[0]->SetFadeOutLength(overlap);
    engine->RecalculateAllPlaylists();
    Ptr<SimplePlaylist> playlist = engine->GetNthTrackOfType(EditEngine::kAudio, 0)->GetPlaylist();
    ASSERT_TRUE(playlist);
    Ptr<VClip> crossfade;
    SAMPLE64 at;
    VPlaylist::Position position;
    int32_t version = 0;
    for (Ptr<PlaylistClip> item = playlist->GetFirst(&at, &position, &version); item;
         item = playlist->GetNextNoWrap(&at, &position, version)) {
      const int32_t kind = item->GetClip() ? item->GetClip()->GetClipType() : -1;
      if (kind == kClipTypeDissolve || kind == kClipTypeAudioCrossfade) crossfade = item->GetClip();
    }
    ASSERT_TRUE(crossfade) << "the two clips meet in a crossfade";
    DissolveSound sound(crossfade, 48000, 1, SAMPLE64(int64_t(0)), SAMPLE64(int64_t(4800)));
    EXPECT_EQ(sound.BytesPerSample(), c.bytes);
  }
}

// The export's media trace holds one sound per key: the channels of a native file
// share one, while imported (foreign) media keep their mob and track apart.
TEST(OmfExportTrace, ForeignMediaKeepTheirMobAndTrack) {
  const MediaGuid native((uint64_t{1} << 32) | (uint64_t{3} << 6), 0x77);
  EXPECT_EQ(TraceKeyOf(native), TraceKeyOf(native.WithChannel(0)));
  const MediaGuid five = MediaGuid::MakeForeignMediaGuid(5, 0x5C3A0011, 0x0001F00D, 1);
  const MediaGuid sixtyNine = MediaGuid::MakeForeignMediaGuid(69, 0x5C3A0011, 0x0001F00D, 1);
  const MediaGuid fiveTrack2 = MediaGuid::MakeForeignMediaGuid(5, 0x5C3A0011, 0x0001F00D, 2);
  EXPECT_NE(TraceKeyOf(five), TraceKeyOf(sixtyNine));
  EXPECT_NE(TraceKeyOf(five), TraceKeyOf(fiveTrack2));
  EXPECT_EQ(TraceKeyOf(five), five);
}

namespace {

// Class -> property -> the types its values take, over every object of the OMF files
// given, and the properties every object of a class has; read through our own reader.
struct OmfObjectModel {
  std::map<std::string, std::map<std::string, std::set<std::string>>> types;
  std::map<std::string, std::set<std::string>> always;
  std::map<std::string, int> count;
};

void AddToModel(const std::string& path, OmfObjectModel& model, OmfRevision* revision, std::string* version) {
  OmfSession* session = nullptr;
  omfsBeginSession(&session);
  OmfFile* file = nullptr;
  ASSERT_EQ(omfsOpenFile(session, path, &file), OM_ERR_NONE) << path << ": " << session->errors.message;
  omfsFileGetRev(file, revision);
  omfObject_t head = 0;
  omfsGetHeadObject(file, &head);
  EXPECT_EQ(head, 1u) << path << ": the head is the table-of-contents object";
  std::vector<uint8_t> bytes;
  if (omfsReadRaw(file, head, *revision == kOmfRev2x ? "OMFI:HEAD:Version" : "OMFI:Version", nullptr, &bytes) ==
          OM_ERR_NONE &&
      bytes.size() == 2) {
    *version = std::to_string(bytes[0]) + "." + std::to_string(bytes[1]);
  }
  OmfIterator* it = nullptr;
  omfiIteratorAlloc(file, &it);
  for (const omfObject_t id : omfsAllObjects(file)) {
    char cls[5] = {};
    if (omfsReadClassID(file, id, cls) != OM_ERR_NONE) continue;
    const std::string c(cls, 4);
    std::set<std::string> names;
    int32_t property = 0;
    while (omfiGetNextProperty(it, id, &property) == OM_ERR_NONE) {
      char name[128] = {}, type[128] = {};
      omfiGetPropertyName(file, id, property, sizeof(name), name);
      omfiGetPropertyTypename(file, id, property, sizeof(type), type);
      model.types[c][name].insert(type);
      names.insert(name);
    }
    if (model.count[c]++ == 0) {
      model.always[c] = names;
    } else {
      std::set<std::string> both;
      for (const std::string& n : model.always[c]) {
        if (names.count(n) != 0) both.insert(n);
      }
      model.always[c] = both;
    }
  }
  omfiIteratorDispose(file, it);
  omfsCloseFile(file);
  omfsEndSession(session);
}

}  // namespace

// Exports of the shapes the toolkit-written fixtures hold (both revisions, embedded and
// beside the file, WAVE and AIFC, 16 and 24 bits, gaps and dissolves) are written in
// the toolkit's object model: read back, every class the fixtures know has the
// properties of the fixtures' objects of that class, of the same types, and none of a
// type the toolkit would not read; the head is object 1 and says 2.0 or 1.0.
TEST_F(OmfExportTest, ExportsKeepTheObjectModelOfToolkitWrittenFiles) {
  if (!MakeProject()) GTEST_SKIP() << "sox is not installed or the project could not be made";
  OmfObjectModel toolkit[2];
  for (const auto& entry : std::filesystem::directory_iterator(ORVIX_OMF_FIXTURES)) {
    if (entry.path().extension() != ".omf") continue;
    OmfObjectModel& model = toolkit[entry.path().filename().string().rfind("r1_", 0) == 0 ? 0 : 1];
    OmfRevision rev = kOmfRev2x;
    std::string version;
    AddToModel(entry.path().string(), model, &rev, &version);
  }
  ASSERT_GT(toolkit[0].count["MOBJ"], 0);
  ASSERT_GT(toolkit[1].count["CMOB"], 0);
  // Properties of ours the toolkit's files lack, of the toolkit's own classes: skipped by
  // a reader that does not know them.
  const std::set<std::string> ours = {"OMFI:MOBJ:UserAttributes", "OMFI:TRAK:TrackName", "OMFI:EFFE:EffectSlots",
                                      "OMFI:WAVD:SampleSize",
                                      "OMFI:WAVD:Channels", "OMFI:AIFD:SampleSize", "OMFI:AIFD:Channels"};
  struct Case {
    uint8_t omf2x;
    int32_t location;
    uint8_t wave;
  } cases[] = {{1, 0, 1}, {1, 1, 1}, {1, 0, 0}, {0, 0, 1}, {0, 1, 0}, {0, 0, 0}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.omf2x ? "2.x" : "1.x") + (c.location ? " beside" : " embedded") +
                 (c.wave ? " WAVE" : " AIFC"));
    for (const auto& e : std::filesystem::directory_iterator(folder / "drive" / "out")) std::filesystem::remove(e.path());
    OmfExportOptions options;
    options.omf2x = c.omf2x;
    options.mediaLocation = c.location;
    options.wave = c.wave;
    const std::string name = "model" + std::to_string(n++) + ".omf";
    ASSERT_TRUE(Export(u"M:\\out\\" + plat::Utf8ToUtf16(name), options)) << Said();
    OmfObjectModel written;
    OmfRevision rev = kOmfRev2x;
    std::string version;
    AddToModel((folder / "drive" / "out" / name).string(), written, &rev, &version);
    EXPECT_EQ(rev, c.omf2x ? kOmfRev2x : kOmfRev1x);
    EXPECT_EQ(version, c.omf2x ? "2.0" : "1.0");
    EXPECT_GT(written.count["TRAN"], 0) << "dissolves";
    EXPECT_GT(written.count["FILL"], 0) << "gaps";
    EXPECT_GT(written.count[c.wave ? "WAVD" : "AIFD"], 0);
    EXPECT_EQ(written.count[c.wave ? "WAVE" : "AIFC"] > 0, c.location == 0) << "media data only when embedded";
    const OmfObjectModel& model = toolkit[c.omf2x ? 1 : 0];
    for (const auto& [cls, properties] : written.types) {
      auto known = model.types.find(cls);
      if (known == model.types.end()) continue;  // a class the fixtures do not hold (timecode, tape, comments)
      for (const auto& [property, types] : properties) {
        auto p = known->second.find(property);
        if (p == known->second.end()) {
          EXPECT_EQ(ours.count(property), 1u) << cls << " " << property << " is not the toolkit's";
          continue;
        }
        for (const std::string& type : types) {
          // Lengths past 32 bits take the 64-bit type of 2.x (a tape's open length).
          if (c.omf2x && type == "omfi:Length64" && p->second.count("omfi:Length32") != 0) continue;
          EXPECT_EQ(p->second.count(type), 1u) << cls << " " << property << " of type " << type << ", the toolkit's "
                                               << ::testing::PrintToString(p->second);
        }
      }
      for (const std::string& property : model.always.at(cls)) {
        EXPECT_EQ(written.always[cls].count(property), 1u) << cls << " lacks " << property;
      }
    }
  }
}
