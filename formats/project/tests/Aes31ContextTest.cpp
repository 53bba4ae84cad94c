// The AES31 export over a real edit engine and media store: a project made by importing
// a list of sox-made WAVs is exported, its audio written beside the list or referenced,
// and the written list imported again into a new project gives the same clips.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "formats/adl/AdlImport.h"
#include "formats/project/Aes31Context.h"
#include "formats/project/Aes31Export.h"
#include "media/store/DataSourceManager.h"
#include "media/store/VMedia.h"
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
#include "timeline/model/VClip.h"

namespace {

thread_local std::vector<Ptr<VClip>>* t_clips = nullptr;
bool Collect(const Ptr<VClip>& clip, int32_t, int32_t) {
  t_clips->push_back(clip);
  return false;
}

struct ClipView {
  int32_t track;
  int64_t start, length, offset;
  std::string name;
  int32_t gain;
  int32_t channel;
  bool operator==(const ClipView&) const = default;
};

std::ostream& operator<<(std::ostream& out, const ClipView& c) {
  return out << "track " << c.track << " at " << c.start << " for " << c.length << " from " << c.offset << " \""
             << c.name << "\" gain " << c.gain << " channel " << c.channel;
}

class Aes31ContextTest : public ::testing::Test {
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
  void NewProject(int tracks) {
    engine = std::make_unique<EditEngine>();
    Ptr<VProjectInfo> info(new VProjectInfo());
    info->name = u"Reel";
    ASSERT_TRUE(engine->NewProject(info));
    for (int i = 0; i < tracks; ++i) ASSERT_TRUE(engine->AddTrack(Ptr<VTrack>(new AudioTrack())));
  }
  /// A WAV made by sox at `relative` on the media drive.
  bool Sox(const std::string& relative, const std::string& input, const std::string& effects) {
    const std::string path = (folder / "drive" / relative).string();
    return std::system(("sox -q " + input + " '" + path + "' " + effects + " 2>/dev/null").c_str()) == 0;
  }
  std::vector<ClipView> Clips() {
    std::vector<ClipView> views;
    for (int32_t t = 0;; ++t) {
      Ptr<VTrack> track = engine->GetNthTrackOfType(EditEngine::kAudio, t);
      if (!track) break;
      std::vector<Ptr<VClip>> clips;
      if (track->GetEditList()) {
        t_clips = &clips;
        track->GetEditList()->ForEachClip(&Collect, 0, 0);
        t_clips = nullptr;
      }
      for (const Ptr<VClip>& c : clips) {
        views.push_back({t, std::llround(c->GetStart().GetSamples()), std::llround(c->GetDuration().GetSamples()),
                         std::llround(c->GetSourceOffset().GetSamples()), plat::Utf16ToUtf8(c->GetName()),
                         c->GetGainTenthsDb(), c->GetChannelIndex()});
      }
    }
    return views;
  }
  std::string Text(const std::string& relative) {
    std::ifstream in(folder / "drive" / relative, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }
  std::string Said() {
    std::string all;
    for (const std::u16string& line : ui.Transcript()) all += plat::Utf16ToUtf8(line) + "\n";
    return all;
  }
  bool Told(const std::u16string& text) {
    for (const std::u16string& line : ui.Transcript()) {
      if (line.find(text) != std::u16string::npos) return true;
    }
    return false;
  }

  ScopedTempFolder folder{"orvix-adl-export"};
  HeadlessUI ui;
  Ptr<DataSourceManager> store;
  std::unique_ptr<EditEngine> engine;
};

}  // namespace

TEST_F(Aes31ContextTest, AProjectLeavesWithItsAudioAndReadsBackToTheSameClips) {
  if (!Sox("mono.wav", "-n -r 48000 -b 16 -c 1", "synth 4 sine 300")) GTEST_SKIP() << "sox is not installed";
  ASSERT_TRUE(Sox("Stereo.wav", "-n -r 48000 -b 16 -c 2", "synth 4 sine 440 sine 660"));
  std::filesystem::create_directories(folder / "drive" / "b");
  ASSERT_TRUE(Sox("b/Stereo.wav", "-n -r 48000 -b 16 -c 2", "synth 4 sine 220 sine 330"));
  std::ofstream(folder / "drive" / "in.adl")
      << "<ADL>\n<SEQUENCE>\n(SEQ_DEST_START) 00.00.00.00/0000\n</SEQUENCE>\n<SOURCE_INDEX>\n"
         "(Index) 1 (F) \"URL:file://localhost/M:/mono.wav\" _ 00.00.00.00/0000 00.00.04.00/0000 _ N\n"
         "(Index) 2 (F) \"URL:file://localhost/M:/Stereo.wav\" _ 00.00.00.00/0000 00.00.04.00/0000 _ N\n"
         "(Index) 3 (F) \"URL:file://localhost/M:/b/Stereo.wav\" _ 00.00.00.00/0000 00.00.04.00/0000 _ N\n"
         "</SOURCE_INDEX>\n<EVENT_LIST>\n"
         "(Entry) 1 (Cut) I 1 1 1 00.00.00.10/0000 00.00.01.00/0000 00.00.02.00/0000 _ (Gain) _ -6.0 "
         "(Rem) NAME \"Mono\"\n"
         "(Entry) 2 (Cut) I 2 1~2 2~3 00.00.00.05/0100 00.00.00.20/0000 00.00.03.00/0000 _ (Rem) NAME \"Pair\"\n"
         "(Entry) 3 (Cut) I 3 1 1 00.00.00.00/0000 00.00.03.00/0000 00.00.03.10/0000 _ (Rem) NAME \"Other\"\n"
         "</EVENT_LIST>\n</ADL>\n";
  NewProject(3);
  ASSERT_TRUE(ImportAes31IntoProject(*engine, u"M:\\in.adl"));
  const std::vector<ClipView> before = Clips();
  ASSERT_EQ(before.size(), 4u);

  std::filesystem::create_directories(folder / "drive" / "out");
  ASSERT_TRUE(ExportAes31FromProject(*engine, u"M:\\out\\Reel.adl")) << Said();
  const std::string list = Text("out/Reel.adl");
  EXPECT_NE(list.find("\"URL:file://localhost/M:/mono.wav\""), std::string::npos) << "mono WAVs are referenced";
  EXPECT_NE(list.find("\"URL:file://localhost/M:/out/Aes Audio/Stereo_ 0.wav\""), std::string::npos) << list;
  EXPECT_NE(list.find("\"URL:file://localhost/M:/out/Aes Audio/Stereo_ 1.wav\""), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(folder / "drive" / "out" / "Aes Audio" / "mono_ 0.wav"));
  EXPECT_NE(list.find("\"URL:file://localhost/M:/out/Aes Audio/Stereo0_ 1.wav\""), std::string::npos)
      << "a second source of the same name gets the suffix 0";
  for (int c = 0; c < 2; ++c) {
    const std::string made = (folder / "drive" / "out" / "Aes Audio" / ("Stereo_ " + std::to_string(c) + ".wav")).string();
    const std::string want = (folder / ("want" + std::to_string(c) + ".raw")).string();
    const std::string got = (folder / ("got" + std::to_string(c) + ".raw")).string();
    ASSERT_EQ(std::system(("sox '" + (folder / "drive" / "Stereo.wav").string() + "' -t raw '" + want + "' remix " +
                           std::to_string(c + 1) + " && sox '" + made + "' -t raw '" + got + "'")
                              .c_str()),
              0);
    EXPECT_EQ(std::system(("cmp -s '" + want + "' '" + got + "'").c_str()), 0) << "channel " << c;
  }

  NewProject(3);
  ASSERT_TRUE(ImportAes31IntoProject(*engine, u"M:\\out\\Reel.adl"));
  std::vector<ClipView> after = Clips();
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < before.size(); ++i) {
    EXPECT_EQ(after[i].track, before[i].track);
    EXPECT_NEAR(after[i].start, before[i].start, 1) << after[i];
    EXPECT_NEAR(after[i].length, before[i].length, 1) << after[i];
    EXPECT_NEAR(after[i].offset, before[i].offset, 1) << after[i];
    EXPECT_EQ(after[i].name, before[i].name);
    EXPECT_EQ(after[i].gain, before[i].gain);
  }

  ASSERT_TRUE(ExportAes31FromProject(*engine, u"M:\\out\\Again.adl", true));
  const std::string again = Text("out/Again.adl");
  EXPECT_NE(again.find("\"URL:file://localhost/M:/out/Aes Audio/mono_ 0.wav\""), std::string::npos)
      << "with copying asked for, mono WAVs are copied too";
}

TEST_F(Aes31ContextTest, AProjectWithoutAudioOrWithSnappingWritesNothing) {
  NewProject(1);
  EXPECT_FALSE(ExportAes31FromProject(*engine, u"M:\\empty.adl"));
  EXPECT_TRUE(Told(u"This project contains no audio media"));
  EXPECT_FALSE(std::filesystem::exists(folder / "drive" / "empty.adl"));
  EXPECT_FALSE(ExportAes31FromProject(*engine, u"M:\\snap.adl", false, false, true));
  EXPECT_FALSE(std::filesystem::exists(folder / "drive" / "snap.adl"));
  EXPECT_TRUE(Told(u"Export failed. Check the logs for specific errors"));
}

TEST_F(Aes31ContextTest, AClipOfOneChannelOfAFileLeavesWithThatChannel) {
  if (!Sox("pair.wav", "-n -r 48000 -b 16 -c 2", "synth 2 sine 440 sine 660")) GTEST_SKIP() << "sox is not installed";
  ASSERT_TRUE(Sox("mono.wav", "-n -r 48000 -b 16 -c 1", "synth 2 sine 300"));
  // The right channel of a stereo file alone on a track, and a mono file.
  std::ofstream(folder / "drive" / "in.adl")
      << "<ADL>\n<SEQUENCE>\n(SEQ_DEST_START) 00.00.00.00/0000\n</SEQUENCE>\n<SOURCE_INDEX>\n"
         "(Index) 1 (F) \"URL:file://localhost/M:/pair.wav\" _ 00.00.00.00/0000 00.00.02.00/0000 _ N\n"
         "(Index) 2 (F) \"URL:file://localhost/M:/mono.wav\" _ 00.00.00.00/0000 00.00.02.00/0000 _ N\n"
         "</SOURCE_INDEX>\n<EVENT_LIST>\n"
         "(Entry) 1 (Cut) I 1 2 1 00.00.00.00/0000 00.00.00.00/0000 00.00.01.00/0000 _ (Rem) NAME \"Right\"\n"
         "(Entry) 2 (Cut) I 2 1 2 00.00.00.00/0000 00.00.00.00/0000 00.00.01.00/0000 _ (Rem) NAME \"Mono\"\n"
         "</EVENT_LIST>\n</ADL>\n";
  NewProject(2);
  ASSERT_TRUE(ImportAes31IntoProject(*engine, u"M:\\in.adl"));
  std::vector<Ptr<VClip>> right;
  t_clips = &right;
  engine->GetNthTrackOfType(EditEngine::kAudio, 0)->GetEditList()->ForEachClip(&Collect, 0, 0);
  t_clips = nullptr;
  ASSERT_EQ(right.size(), 1u);
  ASSERT_EQ(right[0]->GetChannel(), 1);

  // The stereo file leaves as one file per channel, and the event points at the second
  // one's; the referenced mono file's event names its first channel.
  ASSERT_TRUE(ExportAes31FromProject(*engine, u"M:\\out.adl")) << Said();
  const std::string list = Text("out.adl");
  EXPECT_NE(list.find("(Cut)  I 0002  1  1"), std::string::npos) << list;
  EXPECT_NE(list.find("(Cut)  I 0003  1  2"), std::string::npos) << list;
  NewProject(2);
  ASSERT_TRUE(ImportAes31IntoProject(*engine, u"M:\\out.adl"));
  std::vector<Ptr<VClip>> again;
  t_clips = &again;
  engine->GetNthTrackOfType(EditEngine::kAudio, 0)->GetEditList()->ForEachClip(&Collect, 0, 0);
  t_clips = nullptr;
  ASSERT_EQ(again.size(), 1u);
  char16_t path[261] = {};
  ASSERT_TRUE(again[0]->GetMedia() && again[0]->GetMedia()->GetFilename(path));
  EXPECT_NE(plat::Utf16ToUtf8(path).find("pair_ 1.wav"), std::string::npos) << plat::Utf16ToUtf8(path);
  EXPECT_EQ(again[0]->GetChannel(), 0);
}
