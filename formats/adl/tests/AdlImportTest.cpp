// The command that imports a decision list into the open project, over a real edit
// engine and media store: a sox-made file on a media drive becomes a clip of the
// project, and a list that does not read is told to the user and changes nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "formats/adl/AdlImport.h"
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

class AdlImportTest : public ::testing::Test {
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
    device->SetDeviceName(u"Adl");
    ASSERT_TRUE(device->Format());
    store = new DataSourceManager();
    SetDataSourceManager(store);
    ASSERT_TRUE(store->Startup(Ptr<VProgressDisplay>()));
    engine = std::make_unique<EditEngine>();
    Ptr<VProjectInfo> info(new VProjectInfo());
    info->name = u"Adl";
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

  ScopedTempFolder folder{"orvix-adl-import"};
  HeadlessUI ui;
  Ptr<DataSourceManager> store;
  std::unique_ptr<EditEngine> engine;
};

}  // namespace

TEST_F(AdlImportTest, AListBecomesClipsOfTheOpenProjectAndABrokenOneIsTold) {
  const std::string wav = (folder / "drive" / "tone.wav").string();
  if (std::system(("sox -q -n -r 48000 -b 16 -c 1 '" + wav + "' synth 2 sine 440 2>/dev/null").c_str()) != 0) {
    GTEST_SKIP() << "sox is not installed";
  }
  const std::string head =
      "<ADL>\n<SEQUENCE>\n(SEQ_DEST_START) 00.00.00.00/0000\n</SEQUENCE>\n<SOURCE_INDEX>\n"
      "(Index) 1 (F) \"URL:file://localhost/M:/tone.wav\" _ 00.00.00.00/0000 00.00.02.00/0000 _ N\n"
      "</SOURCE_INDEX>\n<EVENT_LIST>\n"
      "(Entry) 1 (Cut) I 1 1 1 00.00.00.10/0000 00.00.01.00/0000 00.00.02.00/0000 _ (Rem) NAME \"Tone\"\n";
  std::ofstream(folder / "drive" / "good.adl") << head << "</EVENT_LIST>\n</ADL>\n";
  std::ofstream(folder / "drive" / "bad.adl") << head << "(Entry) 2 (Cut)\n</EVENT_LIST>\n</ADL>\n";

  EXPECT_FALSE(ImportAes31IntoProject(*engine, u"M:\\bad.adl"));
  EXPECT_TRUE(Clips().empty()) << "a list that stops imports nothing";
  bool told = false;
  for (const std::u16string& line : ui.Transcript()) {
    told = told || line.find(u"File could be corrupt, or invalid AES31 file.") != std::u16string::npos;
  }
  EXPECT_TRUE(told);

  ASSERT_TRUE(ImportAes31IntoProject(*engine, u"M:\\good.adl"));
  const std::vector<Ptr<VClip>> clips = Clips();
  ASSERT_EQ(clips.size(), 1u);
  EXPECT_EQ(std::u16string(clips[0]->GetName()), u"Tone");
  EXPECT_NEAR(clips[0]->GetStart().GetSamples(), 48000, 0.5);
  EXPECT_NEAR(clips[0]->GetDuration().GetSamples(), 48000, 0.5);
  EXPECT_NEAR(clips[0]->GetSourceOffset().GetSamples(), 19200, 0.5);
  EXPECT_FALSE(ImportAes31IntoProject(*engine, u"")) << "a cancelled file dialog imports nothing";
}
