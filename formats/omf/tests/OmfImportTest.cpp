// The main window's OMF import into the open project, over a real edit engine and media
// store: a file of one master mob over embedded sound (written by our own OMF media
// layer) becomes a clip that plays the embedded samples; a file that cannot be read is
// refused and changes nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "formats/omf/OmfFileMedia.h"
#include "formats/omf/OmfImport.h"
#include "formats/omf/OmfMediaLayer.h"
#include "formats/omf/OmfMobAccess.h"
#include "formats/omf/OmfPropertyNames.h"
#include "formats/omf/OmfToolkitAdditions.h"
#include "formats/omf/OmfTrackParser.h"
#include "formats/project/EditEngineDataPushPull.h"
#include "formats/omf/OmfToolkit.h"
#include "media/store/DataSourceManager.h"
#include "media/store/WindowsDevice.h"
#include "platform/DriveTable.h"
#include "platform/WinText.h"
#include "platform/tests/ScopedTempFolder.h"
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
#include "timeline/model/VClip.h"

namespace {

thread_local std::vector<Ptr<VClip>>* t_clips = nullptr;
bool Collect(const Ptr<VClip>& clip, int32_t, int32_t) {
  t_clips->push_back(clip);
  return false;
}

// Writes an OMF file of one master mob over `samples` of embedded 48 kHz sound; the
// master mob's id goes to `id`.
void WriteMasterMobFile(const std::string& path, const std::vector<int16_t>& samples, omfUID_t* id) {
  OmfSession* session = nullptr;
  ASSERT_EQ(omfsBeginSession(&session), OM_ERR_NONE);
  ASSERT_EQ(omfmInit(session), OM_ERR_NONE);
  OmfFile* file = nullptr;
  ASSERT_EQ(omfsCreateFile(session, path, kOmfRev2x, &file), OM_ERR_NONE);
  omfObject_t fileMob = 0, masterMob = 0;
  OmfMedia* media = nullptr;
  const int32_t frames = int32_t(samples.size());
  ASSERT_EQ(omfmFileMobNew(file, "take", omfRational_t{48000, 1}, "WAVE", &fileMob), OM_ERR_NONE);
  ASSERT_EQ(omfmMasterMobNew(file, "Take 1", true, &masterMob), OM_ERR_NONE);
  ASSERT_EQ(omfmAudioMediaCreate(file, masterMob, 1, fileMob, omfRational_t{48000, 1}, false, 16, 1, &media),
            OM_ERR_NONE);
  ASSERT_EQ(omfmWriteRawData(media, frames, samples.data(), frames * 2), OM_ERR_NONE);
  ASSERT_EQ(omfmMediaClose(media), OM_ERR_NONE);
  if (id != nullptr) {
    ASSERT_EQ(omfiMobGetMobID(file, masterMob, id), OM_ERR_NONE);
  }
  ASSERT_EQ(omfsCloseFile(file), OM_ERR_NONE);
  omfsEndSession(session);
}

// Writes an OMF file of one composition at 25 fps whose one sound track holds a clip of
// `frames` frames from track 1 of the mob `source`, which the file does not hold.
void WriteCompositionOf(const std::string& path, const omfUID_t& source, int64_t frames) {
  OmfSession* session = nullptr;
  ASSERT_EQ(omfsBeginSession(&session), OM_ERR_NONE);
  OmfFile* file = nullptr;
  ASSERT_EQ(omfsCreateFile(session, path, kOmfRev2x, &file), OM_ERR_NONE);
  omfObject_t sound = 0, mob = 0, head = 0, seq = 0, clip = 0, slot = 0, desc = 0;
  omfsObjectNew(file, "DDEF", &sound);
  omfsWriteString(file, sound, "OMFI:DDEF:DataKindID", kOmfDataKindSound);
  omfsObjectNew(file, "CMOB", &mob);
  omfiMobSetIdentity(file, mob, omfUID_t{9, 2, 3});
  omfsWriteString(file, mob, kOmfMobName, "Edit");
  omfsGetHeadObject(file, &head);
  omfsAppendObjRefArray(file, head, kOmfHeadCompositionMobs, mob);
  omfsObjectNew(file, "SEQU", &seq);
  omfsWriteObjRef(file, seq, "OMFI:CPNT:DataKind", sound);
  omfsWriteLength(file, seq, "OMFI:CPNT:Length", frames, false);
  omfsObjectNew(file, "SCLP", &clip);
  omfsWriteObjRef(file, clip, "OMFI:CPNT:DataKind", sound);
  omfsWriteLength(file, clip, "OMFI:CPNT:Length", frames, false);
  uint8_t id[12];
  const uint32_t words[3] = {uint32_t(source.prefix), source.major, source.minor};
  for (int w = 0; w < 3; ++w) omfsFormatValue(file, id + 4 * w, 4, &words[w]);
  omfsWriteRaw(file, clip, "OMFI:SCLP:SourceID", kOmfTypeUID, id, 12);
  omfsWriteInt32As(file, clip, "OMFI:SCLP:SourceTrackID", "omfi:UInt32", 1);
  omfsWriteLength(file, clip, "OMFI:SCLP:StartTime", 0, true);
  omfsAppendObjRefArray(file, seq, "OMFI:SEQU:Components", clip);
  omfsObjectNew(file, "MSLT", &slot);
  omfsObjectNew(file, "TRKD", &desc);
  omfsWriteInt32As(file, desc, "OMFI:TRKD:TrackID", "omfi:UInt32", 1);
  omfsWriteObjRef(file, slot, "OMFI:MSLT:TrackDesc", desc);
  omfsWriteObjRef(file, slot, "OMFI:MSLT:Segment", seq);
  omfsWriteRational(file, slot, "OMFI:MSLT:EditRate", omfRational_t{25, 1});
  omfsAppendObjRefArray(file, mob, kOmfMobSlots, slot);
  ASSERT_EQ(omfsCloseFile(file), OM_ERR_NONE);
  omfsEndSession(session);
}

class OmfImportTest : public ::testing::Test {
 protected:
  void SetUp() override { Start(true); }
  // Starts the media store (after the first time, a new one over the same folders, as
  // when the program starts again) and, with `project`, a project of one sound track.
  void Start(bool project) {
    if (!project) {
      store->StopScanThread();
      SetDataSourceManager(Ptr<DataSourceManager>());
      store.Release();
      store = new DataSourceManager();
      SetDataSourceManager(store);
      ASSERT_TRUE(store->Startup(Ptr<VProgressDisplay>()));
      return;
    }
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
    engine = std::make_unique<EditEngine>();
    Ptr<VProjectInfo> info(new VProjectInfo());
    info->name = u"Omf";
    ASSERT_TRUE(engine->NewProject(info));
    ASSERT_TRUE(engine->AddTrack(Ptr<VTrack>(new AudioTrack())));
  }
  void TearDown() override {
    engine.reset();
    if (store) {
      store->StopScanThread();
      SetDataSourceManager(Ptr<DataSourceManager>());
      store.Release();
    }
    SetGlobalUI(nullptr);
    SetConfigCommandLine(u"");
    SetBaseDirectory(u"");
    plat::DriveTable::Get().ClearMapping('M');
    plat::DriveTable::Get().ClearMapping('B');
  }
  std::vector<Ptr<VClip>> Clips() {
    std::vector<Ptr<VClip>> clips;
    Ptr<VTrack> track = engine->GetNthTrackOfType(EditEngine::kAudio, 0);
    if (!track || !track->GetEditList()) return clips;
    t_clips = &clips;
    track->GetEditList()->ForEachClip(&Collect, 0, 0);
    t_clips = nullptr;
    return clips;
  }

  ScopedTempFolder folder{"orvix-omf-import"};
  HeadlessUI ui;
  Ptr<DataSourceManager> store;
  std::unique_ptr<EditEngine> engine;
};

}  // namespace

TEST_F(OmfImportTest, AMasterMobOverEmbeddedSoundBecomesAClipThatPlaysIt) {
  constexpr int32_t kFrames = 4800;
  std::vector<int16_t> samples(kFrames);
  for (int32_t i = 0; i < kFrames; ++i) samples[size_t(i)] = int16_t(i * 3 - 7000);
  {
    OmfSession* session = nullptr;
    ASSERT_EQ(omfsBeginSession(&session), OM_ERR_NONE);
    ASSERT_EQ(omfmInit(session), OM_ERR_NONE);
    OmfFile* file = nullptr;
    ASSERT_EQ(omfsCreateFile(session, (folder / "drive" / "cut.omf").string(), kOmfRev2x, &file), OM_ERR_NONE);
    omfObject_t fileMob = 0, masterMob = 0;
    OmfMedia* media = nullptr;
    ASSERT_EQ(omfmFileMobNew(file, "take", omfRational_t{48000, 1}, "WAVE", &fileMob), OM_ERR_NONE);
    ASSERT_EQ(omfmMasterMobNew(file, "Take 1", true, &masterMob), OM_ERR_NONE);
    ASSERT_EQ(omfmAudioMediaCreate(file, masterMob, 1, fileMob, omfRational_t{48000, 1}, false, 16, 1, &media),
              OM_ERR_NONE);
    ASSERT_EQ(omfmWriteRawData(media, kFrames, samples.data(), kFrames * 2), OM_ERR_NONE);
    ASSERT_EQ(omfmMediaClose(media), OM_ERR_NONE);
    ASSERT_EQ(omfsCloseFile(file), OM_ERR_NONE);
    omfsEndSession(session);
  }
  std::filesystem::create_directories(folder / "drive" / "folder.omf");
  EXPECT_FALSE(ImportOmfIntoProject(*engine, u"M:\\missing.omf"));
  EXPECT_FALSE(ImportOmfIntoProject(*engine, u"M:\\folder.omf"));
  EXPECT_TRUE(Clips().empty());

  ASSERT_TRUE(ImportOmfIntoProject(*engine, u"M:\\cut.omf"));
  const std::vector<Ptr<VClip>> clips = Clips();
  ASSERT_EQ(clips.size(), 1u);
  EXPECT_EQ(std::u16string(clips[0]->GetName()), u"Take 1");
  EXPECT_NEAR(clips[0]->GetStart().GetSamples(), 0, 0.5);
  EXPECT_NEAR(clips[0]->GetDuration().GetSamples(), kFrames, 0.5);
  std::vector<float> played(kFrames);
  ASSERT_TRUE(clips[0]->FillBufferWithSamples(played.data(), SAMPLE64(int64_t(0)), kFrames, 4, true, true, 0));
  int32_t differ = 0;
  for (int32_t i = 0; i < kFrames; ++i) differ += played[size_t(i)] != float(samples[size_t(i)]) / 32768.0f;
  EXPECT_EQ(differ, 0);
}

// A clip whose identity a media folder recorded (for an OMF file imported before) finds
// its media through the folder, also when the store has started again since; the
// import's list of what the folders hold sends every other identity to the store's own
// media alone, and is given up once a folder records something new.
TEST_F(OmfImportTest, AClipFindsTheMediaAFolderRecordedForItsMasterMob) {
  constexpr int32_t kFrames = 4800;
  std::vector<int16_t> samples(kFrames);
  for (int32_t i = 0; i < kFrames; ++i) samples[size_t(i)] = int16_t(i * 5 - 9000);
  omfUID_t master{};
  WriteMasterMobFile((folder / "drive" / "takes.omf").string(), samples, &master);
  ASSERT_FALSE(HasFatalFailure());
  InstallOmfImportServices();
  ASSERT_TRUE(store->ImportOmfFile(u"M:\\takes.omf", true, MediaFileIdentity()).tookMasterMob);
  Start(false);  // the temporary media are gone; the folder's records stay
  WriteCompositionOf((folder / "drive" / "edit.omf").string(), master, 2);
  ASSERT_FALSE(HasFatalFailure());

  {
    Ptr<EditEngineDataPushPull> seam(new EditEngineDataPushPull(engine.get(), true, 0));
    OmfFolderMediaView view;
    view.Take(seam.get());
    const MediaGuid recorded = OmfForeignGuid(master.prefix, master.major, master.minor, 1);
    const MediaGuid unknown = OmfForeignGuid(7, 1000, 1, 1);
    EXPECT_TRUE(view.MustSearch(recorded));
    EXPECT_FALSE(view.MustSearch(unknown));
    EXPECT_TRUE(view.MustSearch(MediaGuid::FromFileName(u"0000000000000001_0000000000000002.wav")))
        << "only foreign identities are listed";
    WriteMasterMobFile((folder / "drive" / "more.omf").string(), samples, nullptr);
    ASSERT_FALSE(HasFatalFailure());
    store->ImportOmfFile(u"M:\\more.omf", true, MediaFileIdentity());
    EXPECT_TRUE(view.MustSearch(unknown)) << "a folder recorded more since the list was taken";
    OmfFolderMediaView none;
    EXPECT_TRUE(none.MustSearch(unknown)) << "a view never taken searches always";
  }

  ASSERT_TRUE(ImportOmfIntoProject(*engine, u"M:\\edit.omf"));
  const std::vector<Ptr<VClip>> clips = Clips();
  ASSERT_EQ(clips.size(), 1u);
  constexpr int32_t kPlayed = 2 * 48000 / 25;  // two frames at 25 fps
  EXPECT_NEAR(clips[0]->GetDuration().GetSamples(), kPlayed, 0.5);
  std::vector<float> played(kPlayed);
  ASSERT_TRUE(clips[0]->FillBufferWithSamples(played.data(), SAMPLE64(int64_t(0)), kPlayed, 4, true, true, 0));
  int32_t differ = 0;
  for (int32_t i = 0; i < kPlayed; ++i) differ += played[size_t(i)] != float(samples[size_t(i)]) / 32768.0f;
  EXPECT_EQ(differ, 0);
}

// A file the import cannot read, or one that holds nothing to import, is refused with a
// message saying why, and the project is left as it was.
TEST_F(OmfImportTest, AFileThatCannotBeReadOrHoldsNothingIsRefusedWithItsReason) {
  const std::filesystem::path drive = folder / "drive";
  {
    std::ofstream(drive / "text.omf") << "not an OMF file, only some words";
  }
  {
    // A toolkit-written file cut short: its label is gone.
    std::ifstream in(std::string(ORVIX_OMF_FIXTURES) + "/r2_wave16_48k_1trk.omf", std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 100000u);
    std::ofstream(drive / "cut.omf", std::ios::binary).write(bytes.data(), 100000);
  }
  {
    OmfSession* session = nullptr;
    ASSERT_EQ(omfsBeginSession(&session), OM_ERR_NONE);
    OmfFile* file = nullptr;
    ASSERT_EQ(omfsCreateFile(session, (drive / "empty.omf").string(), kOmfRev2x, &file), OM_ERR_NONE);
    ASSERT_EQ(omfsCloseFile(file), OM_ERR_NONE);
    omfsEndSession(session);
  }
  struct Case {
    const char16_t* path;
    const char* reason;
  } cases[] = {
      {u"M:\\missing.omf", "cannot be opened"},
      {u"M:\\text.omf", "is not an OMF file this program reads"},
      {u"M:\\cut.omf", "is not an OMF file this program reads"},
      {u"M:\\empty.omf", "holds no composition"},
  };
  for (const Case& c : cases) {
    const std::string path = plat::Utf16ToUtf8(c.path);
    const size_t told = ui.Transcript().size();
    EXPECT_FALSE(ImportOmfIntoProject(*engine, c.path)) << path;
    ASSERT_GT(ui.Transcript().size(), told) << path << ": the user is told";
    const std::string last = plat::Utf16ToUtf8(ui.Transcript().back());
    EXPECT_NE(last.find(c.reason), std::string::npos) << path << ": " << last;
    EXPECT_TRUE(Clips().empty()) << path;
  }
}

// A file of another system's toolkit plays the samples it holds where it says.
TEST_F(OmfImportTest, AToolkitFilePlaysItsEmbeddedSamplesAtItsPlace) {
  const std::string fixture = std::string(ORVIX_OMF_FIXTURES) + "/r1_wave16_48k_offset.omf";
  std::filesystem::copy_file(fixture, folder / "drive" / "offset.omf");
  ASSERT_TRUE(ImportOmfIntoProject(*engine, u"M:\\offset.omf"));
  const std::vector<Ptr<VClip>> clips = Clips();
  ASSERT_EQ(clips.size(), 1u);
  // At 24000 for 48000 samples, from sample 12000 of the medium, whose 16-bit samples
  // lie at byte 475 of the file.
  EXPECT_NEAR(clips[0]->GetStart().GetSamples(), 24000, 0.5);
  EXPECT_NEAR(clips[0]->GetDuration().GetSamples(), 48000, 0.5);
  std::ifstream in(fixture, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  constexpr int32_t kPlayed = 4800;
  std::vector<float> played(kPlayed);
  ASSERT_TRUE(clips[0]->FillBufferWithSamples(played.data(), SAMPLE64(int64_t(24000)), kPlayed, 4, true, true, 0));
  int32_t differ = 0;
  for (int32_t i = 0; i < kPlayed; ++i) {
    const size_t at = 475 + size_t(12000 + i) * 2;
    const int16_t stored = int16_t(uint8_t(bytes[at]) | (uint8_t(bytes[at + 1]) << 8));
    differ += played[size_t(i)] != float(stored) / 32768.0f;
  }
  EXPECT_EQ(differ, 0);
}
