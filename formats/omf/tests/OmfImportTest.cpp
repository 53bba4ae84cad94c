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

#include "formats/omf/OmfImport.h"
#include "formats/omf/OmfMediaLayer.h"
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

class OmfImportTest : public ::testing::Test {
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
