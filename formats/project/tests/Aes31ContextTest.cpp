// The AES31 export over a real edit engine and media store: a project made by importing
// a list of sox-made WAVs is exported, its audio written beside the list or referenced,
// and the written list imported again into a new project gives the same clips.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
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
#include "formats/project/EditEngineDataPushPull.h"
#include "media/store/PluginHolder.h"
#include "media/store/DataSourceManager.h"
#include "media/store/VMedia.h"
#include "media/store/WindowsDevice.h"
#include "platform/DriveTable.h"
#include "platform/WinText.h"
#include "platform/tests/ScopedTempFolder.h"
#include "runtime/AppFolders.h"
#include "runtime/FrameRate.h"
#include "runtime/HeadlessUI.h"
#include "runtime/RegistryConfig.h"
#include "runtime/TimeDomain.h"
#include "runtime/VUI.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/edit/ProjectInfo.h"
#include "timeline/model/AudioTrack.h"
#include "timeline/model/EditList.h"
#include "timeline/model/GroupClip.h"
#include "timeline/model/SimplePlaylist.h"
#include "timeline/model/VClip.h"

namespace {

// ForEachClip takes a plain function, which cannot carry a list of its own, so Collect finds its
// target here. It must be set before a walk and is put back to null afterwards, so that it does
// not point at a vector that has gone out of scope.
thread_local std::vector<Ptr<VClip>>* t_clips = nullptr;
// Answering false lets the walk go on; the tests that gather several clips from one track depend
// on it.
bool Collect(const Ptr<VClip>& clip, int32_t, int32_t) {
  t_clips->push_back(clip);
  return false;
}

// What the tests compare of a clip. Start, length and offset are rounded to whole samples, the
// track counts from 0 and the gain is in tenths of a decibel, so -6.0 dB is -60.
struct ClipView {
  int32_t track;
  int64_t start, length, offset;
  std::string name;
  int32_t gain;
  int32_t channel;
  bool operator==(const ClipView&) const = default;
};

// gtest picks this up for ClipView values, so a failed comparison shows the fields and not raw
// bytes.
std::ostream& operator<<(std::ostream& out, const ClipView& c) {
  return out << "track " << c.track << " at " << c.start << " for " << c.length << " from " << c.offset << " \""
             << c.name << "\" gain " << c.gain << " channel " << c.channel;
}

// Gives each test a media store, a headless user interface and two mapped drives in a temporary
// folder: M: for media and lists, B: for the program's base directory. The project itself is not
// made here; a test calls NewProject with the number of tracks it needs, and calls it again for an
// empty project to read a list back into.
class Aes31ContextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string drive = (folder / "drive").string();
    const std::string base = (folder / "base").string();
    std::filesystem::create_directories(drive);
    std::filesystem::create_directories(base);
    SetSystemSampleRate(48000, 1);
    SetCompanyName();
    // The letters must be mapped before the base directory and the device below name paths on
    // them.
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
    // The engine goes first, while the store, the user interface and the drives that its project
    // may refer to are still there.
    engine.reset();
    // gtest runs TearDown even when an assertion in SetUp failed, for instance on Format, and the
    // store is then still null.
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
  // The new engine is constructed before the old one is destroyed, so both exist for a moment. The
  // assertions here leave only this helper: the calling test goes on after a failure.
  void NewProject(int tracks) {
    engine = std::make_unique<EditEngine>();
    Ptr<VProjectInfo> info(new VProjectInfo());
    info->name = u"Reel";
    ASSERT_TRUE(engine->NewProject(info));
    for (int i = 0; i < tracks; ++i) ASSERT_TRUE(engine->AddTrack(Ptr<VTrack>(new AudioTrack())));
  }
  /// A WAV made by sox at `relative` on the media drive.
  bool Sox(const std::string& relative, const std::string& input, const std::string& effects) {
    // The path is quoted for the shell because names may hold spaces. A missing sox and a failed
    // command both give false, so the tests use their first call to decide whether to skip and
    // assert the later ones.
    const std::string path = (folder / "drive" / relative).string();
    return std::system(("sox -q " + input + " '" + path + "' " + effects + " 2>/dev/null").c_str()) == 0;
  }
  // Lists the clips by track, from track 0 until the engine has no further one, and within a track
  // in the order of its edit list. Two lists can therefore be compared index by index when a
  // project is read back.
  std::vector<ClipView> Clips() {
    std::vector<ClipView> views;
    for (int32_t t = 0;; ++t) {
      Ptr<VTrack> track = engine->GetNthTrackOfType(EditEngine::kAudio, t);
      if (!track) break;
      std::vector<Ptr<VClip>> clips;
      // A track without an edit list adds nothing, but the walk still goes on to the next track.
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
  // The timing of a clip and its fades, in samples.
  struct FadeView {
    int64_t start, length, offset, fadeIn, fadeOut;
  };
  // The track must exist and have an edit list, as both are used unchecked.
  std::vector<FadeView> Fades(int32_t track) {
    std::vector<FadeView> views;
    std::vector<Ptr<VClip>> clips;
    t_clips = &clips;
    engine->GetNthTrackOfType(EditEngine::kAudio, track)->GetEditList()->ForEachClip(&Collect, 0, 0);
    t_clips = nullptr;
    // An undefined time counts as 0 samples, so the absence of a fade can be tested as a length of
    // 0.
    const auto samples = [](const SAMPLE64& t) { return t.IsDefined() ? std::llround(t.GetSamples()) : 0; };
    for (const Ptr<VClip>& c : clips) {
      views.push_back({samples(c->GetStart()), samples(c->GetDuration()), samples(c->GetSourceOffset()),
                       samples(c->GetFadeInLength()), samples(c->GetFadeOutLength())});
    }
    // Sorting by start makes index 0 the earliest clip, whatever order the edit list keeps.
    std::sort(views.begin(), views.end(), [](const FadeView& a, const FadeView& b) { return a.start < b.start; });
    return views;
  }
  /// What `track` plays over the first `count` samples, as the playback engine reads it.
  std::vector<float> Render(int32_t track, int32_t count) {
    // The playlists are recalculated first, so the samples stand for the clips as they are now.
    engine->RecalculateAllPlaylists();
    std::vector<float> out(size_t(count), 0.0f);
    Ptr<SimplePlaylist> playlist = engine->GetNthTrackOfType(EditEngine::kAudio, track)->GetPlaylist();
    if (!playlist || !playlist->FillBufferWithSamples(out.data(), SAMPLE64(int64_t(0)), count, 4, false, true, true)) {
      // ASSERT cannot be used in a function that returns a value. The failure is recorded, and a
      // buffer of full length still goes back to the caller.
      ADD_FAILURE() << "track " << track << " did not render";
    }
    return out;
  }
  // The largest absolute difference between two renders, over the length they share. `at` is
  // written only when some sample differs, so the caller must give it a starting value. For {0,
  // 0.5} and {0, 0.25} the result is 0.25 with `at` 1. Different lengths are not noticed here.
  static double Farthest(const std::vector<float>& a, const std::vector<float>& b, size_t* at) {
    double most = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
      if (std::fabs(double(a[i]) - double(b[i])) > most) {
        most = std::fabs(double(a[i]) - double(b[i]));
        *at = i;
      }
    }
    return most;
  }
  // The file's bytes as they are, with line ends untouched. A file that cannot be opened gives an
  // empty string, so a search for an expected text then fails.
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
  // Looks for a part of a line in the whole transcript, so a message from an earlier step of the
  // same test counts too.
  bool Told(const std::u16string& text) {
    for (const std::u16string& line : ui.Transcript()) {
      if (line.find(text) != std::u16string::npos) return true;
    }
    return false;
  }

  // Declared first and so destroyed last, after the members below that may still use files in it.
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
  // A stereo file leaves as one file per channel in a folder beside the list, numbered from 0.
  EXPECT_NE(list.find("\"URL:file://localhost/M:/out/Aes Audio/Stereo_ 0.wav\""), std::string::npos) << list;
  EXPECT_NE(list.find("\"URL:file://localhost/M:/out/Aes Audio/Stereo_ 1.wav\""), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(folder / "drive" / "out" / "Aes Audio" / "mono_ 0.wav"));
  // Both stereo sources are called Stereo.wav and come from different folders. The one clip of the
  // second source plays its first channel only, yet the file of the second channel is looked for
  // too: the channels leave whether or not a clip uses them.
  EXPECT_NE(list.find("\"URL:file://localhost/M:/out/Aes Audio/Stereo0_ 1.wav\""), std::string::npos)
      << "a second source of the same name gets the suffix 0";
  // Compares the exported channel with the source byte for byte. Both go through sox to raw
  // samples, so differing WAV headers do not matter. sox's remix counts channels from 1 and the
  // file names from 0, hence c + 1.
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

  // The list is read into an empty project, so what is found afterwards can only come from the
  // list.
  NewProject(3);
  ASSERT_TRUE(ImportAes31IntoProject(*engine, u"M:\\out\\Reel.adl"));
  std::vector<ClipView> after = Clips();
  ASSERT_EQ(after.size(), before.size());
  // Times may differ by one sample; track, name and gain must match exactly. The channel is left
  // out on purpose: a clip on the second channel of a stereo file comes back on the first channel
  // of a mono one.
  for (size_t i = 0; i < before.size(); ++i) {
    EXPECT_EQ(after[i].track, before[i].track);
    EXPECT_NEAR(after[i].start, before[i].start, 1) << after[i];
    EXPECT_NEAR(after[i].length, before[i].length, 1) << after[i];
    EXPECT_NEAR(after[i].offset, before[i].offset, 1) << after[i];
    EXPECT_EQ(after[i].name, before[i].name);
    EXPECT_EQ(after[i].gain, before[i].gain);
  }

  // The third argument asks for copies, so the mono file that was referenced above now gets a file
  // of its own.
  ASSERT_TRUE(ExportAes31FromProject(*engine, u"M:\\out\\Again.adl", true));
  const std::string again = Text("out/Again.adl");
  EXPECT_NE(again.find("\"URL:file://localhost/M:/out/Aes Audio/mono_ 0.wav\""), std::string::npos)
      << "with copying asked for, mono WAVs are copied too";
}

// Two master mobs of one interchange file made in one second (mob ids 5 and 69 differ
// only in bits 6-21), located as two WAVs: each clip's event names its own file.
TEST_F(Aes31ContextTest, ForeignMediaOfOneSecondLeaveAsTheirOwnFiles) {
  if (!Sox("Five.wav", "-n -r 48000 -b 16 -c 1", "synth 2 sine 440")) GTEST_SKIP() << "sox is not installed";
  ASSERT_TRUE(Sox("SixtyNine.wav", "-n -r 48000 -b 16 -c 1", "synth 3 sine 660"));
  NewProject(2);
  {
    Ptr<EditEngineDataPushPull> seam(new EditEngineDataPushPull(engine.get(), true, 0));
    seam->NewProject(nullptr, 0, 2, nullptr);
    ASSERT_FALSE(seam->GetMediaGuidForFile(u"M:\\Five.wav", nullptr).IsNull());
    // 69 is 5 + 64, so the two guids differ in a single bit of the mob id, while the other
    // arguments are equal. If that bit were lost on the way, both clips would lead to one file.
    const MediaGuid five = MediaGuid::MakeForeignMediaGuid(5, 0x5C3A0011, 0x0001F00D, 1);
    const MediaGuid sixtyNine = MediaGuid::MakeForeignMediaGuid(69, 0x5C3A0011, 0x0001F00D, 1);
    ASSERT_TRUE(store->RecordForeignMediaFile(u"M:\\Five.wav", five));
    ASSERT_TRUE(store->RecordForeignMediaFile(u"M:\\SixtyNine.wav", sixtyNine));
    const MediaGuid guids[2] = {five, sixtyNine};
    for (int t = 0; t < 2; ++t) {
      PushClip c;
      c.track = t;
      c.position = SAMPLE64(int64_t(0));
      // AddClip wants the length in PTU, so one second of 48000 samples is converted through
      // SAMPLE64.
      c.lengthPtu = SAMPLE64(int64_t(48000)).GetPtu();
      c.guid = guids[t];
      c.name = t == 0 ? u"Five" : u"Sixty-nine";
      c.referenceTime = SAMPLE64(int64_t(0));
      ASSERT_TRUE(seam->AddClip(c));
    }
    // The import is closed and the seam's reference goes with this block, before the export reads
    // the project.
    seam->EndOfImport();
  }
  ASSERT_TRUE(ExportAes31FromProject(*engine, u"M:\\out.adl")) << Said();
  const std::string list = Text("out.adl");
  EXPECT_NE(list.find("\"URL:file://localhost/M:/Five.wav\""), std::string::npos) << list;
  EXPECT_NE(list.find("\"URL:file://localhost/M:/SixtyNine.wav\""), std::string::npos) << list;
  NewProject(2);
  ASSERT_TRUE(ImportAes31IntoProject(*engine, u"M:\\out.adl"));
  const char* const kFiles[2] = {"Five.wav", "SixtyNine.wav"};
  for (int t = 0; t < 2; ++t) {
    std::vector<Ptr<VClip>> clips;
    t_clips = &clips;
    engine->GetNthTrackOfType(EditEngine::kAudio, t)->GetEditList()->ForEachClip(&Collect, 0, 0);
    t_clips = nullptr;
    ASSERT_EQ(clips.size(), 1u) << t;
    char16_t path[261] = {};
    ASSERT_TRUE(clips[0]->GetMedia() && clips[0]->GetMedia()->GetFilename(path));
    const std::string text = plat::Utf16ToUtf8(path);
    // The stored path is cut after its last separator of either kind, so M:\Five.wav gives
    // Five.wav. The clip on track 0 must name the first file and the clip on track 1 the second,
    // which also shows that they were not exchanged.
    EXPECT_EQ(text.substr(text.find_last_of("\\/") + 1), kFiles[t]);
  }
}

// The project has a track but no clip, so neither export has audio to write. The first must say
// so; the second asks for snapping through the last argument and must end in the general failure
// message. No list may appear in either case.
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
  // The list counts channels from 1 and the clip from 0, so channel 2 of the event is 1 here.
  ASSERT_EQ(right[0]->GetChannel(), 1);

  // The stereo file leaves as one file per channel, and the event points at the second
  // one's; the referenced mono file's event names its first channel.
  ASSERT_TRUE(ExportAes31FromProject(*engine, u"M:\\out.adl")) << Said();
  const std::string list = Text("out.adl");
  // pair.wav takes source numbers 1 and 2, one for each channel file, and mono.wav gets 3. The
  // event for the right channel therefore names source 2, but channel 1, since the new file has
  // one channel. The last column is the track.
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
  // The file is the one numbered 1, made from the second channel, and the clip now reads channel 0
  // of it.
  EXPECT_NE(plat::Utf16ToUtf8(path).find("pair_ 1.wav"), std::string::npos) << plat::Utf16ToUtf8(path);
  EXPECT_EQ(again[0]->GetChannel(), 0);
}

TEST_F(Aes31ContextTest, FadesAndACrossfadeLeaveWithTheirLengthsAndPlayTheSameAfterReadingBack) {
  if (!Sox("a.wav", "-n -r 48000 -b 24 -c 1", "synth 4 sine 300 gain -3")) GTEST_SKIP() << "sox is not installed";
  ASSERT_TRUE(Sox("b.wav", "-n -r 48000 -b 24 -c 1", "synth 4 sine 500 gain -3"));
  // A fades out into B over 4,800 samples; C fades in from silence and out to it.
  std::ofstream(folder / "drive" / "in.adl")
      << "<ADL>\n<SEQUENCE>\n(SEQ_DEST_START) 00.00.00.00/0000\n</SEQUENCE>\n<SOURCE_INDEX>\n"
         "(Index) 1 (F) \"URL:file://localhost/M:/a.wav\" _ 00.00.00.00/0000 00.00.04.00/0000 _ N\n"
         "(Index) 2 (F) \"URL:file://localhost/M:/b.wav\" _ 00.00.00.00/0000 00.00.04.00/0000 _ N\n"
         "</SOURCE_INDEX>\n<EVENT_LIST>\n"
         "(Entry) 1 (Cut) I 1 1 1 00.00.00.00/0000 00.00.00.00/0000 00.00.01.00/0000 _ "
         "(Outfade) 00.00.00.02/0960 LIN _ _ _ _ _ _ (Rem) NAME \"A\"\n"
         "(Entry) 2 (Cut) I 2 1 1 00.00.00.10/0000 00.00.00.22/0960 00.00.02.00/0000 _ "
         "(Infade) 00.00.00.02/0960 LIN _ _ _ _ _ _ (Xfade) 0001 00.00.00.22/0960 00.00.01.00/0000 _ _ _ "
         "(Rem) NAME \"B\"\n"
         "(Entry) 3 (Cut) I 1 1 1 00.00.02.00/0000 00.00.02.10/0000 00.00.03.00/0000 _ "
         "(Infade) 00.00.00.05/0000 LIN _ _ _ _ _ _ (Outfade) 00.00.00.03/0000 LIN _ _ _ _ _ _ (Rem) NAME \"C\"\n"
         "</EVENT_LIST>\n</ADL>\n";
  NewProject(1);
  ASSERT_TRUE(ImportAes31IntoProject(*engine, u"M:\\in.adl"));
  const std::vector<FadeView> before = Fades(0);
  ASSERT_EQ(before.size(), 3u);
  // The project the export starts from: A and B overlap over the crossfade.
  EXPECT_EQ(before[0].start + before[0].length, 48000);
  EXPECT_EQ(before[0].fadeOut, 4800);
  EXPECT_EQ(before[1].start, 43200);
  EXPECT_EQ(before[1].fadeIn, 4800);
  EXPECT_EQ(before[2].fadeIn, 9600);
  EXPECT_EQ(before[2].fadeOut, 5760);
  const std::vector<float> heard = Render(0, 3 * 48000);
  size_t at = 0;
  // Guards the comparison at the end of the test: two silent renders would agree perfectly and
  // prove nothing.
  ASSERT_GT(Farthest(heard, std::vector<float>(heard.size(), 0.0f), &at), 0.1) << "the track is heard";

  ASSERT_TRUE(ExportAes31FromProject(*engine, u"M:\\out.adl")) << Said();
  const std::string list = Text("out.adl");
  // Counts the places where a text occurs, moving on one character after each hit. The spaces in
  // the searched texts belong to the match, since the writer pads its fields.
  const auto count = [&](const std::string& what) {
    size_t n = 0;
    for (size_t at = list.find(what); at != std::string::npos; at = list.find(what, at + 1)) ++n;
    return n;
  };
  // The crossfade names A's entry and covers the overlap; each fade is written once.
  EXPECT_NE(list.find("(Xfade)   0001    00.00.00.22/0960   00.00.01.00/0000 _ _ _"), std::string::npos) << list;
  // The crossfade belongs to two clips but must be written once. Finding it a second time would
  // mean that both A and B had carried it.
  EXPECT_EQ(count("(Xfade)   "), 1u) << list;
  EXPECT_EQ(count("(Infade)   00.00.00.02/0960"), 1u) << list;
  EXPECT_EQ(count("(Outfade)   00.00.00.02/0960"), 1u) << list;
  EXPECT_EQ(count("(Infade)   00.00.00.05/0000"), 1u) << list;
  EXPECT_EQ(count("(Outfade)   00.00.00.03/0000"), 1u) << list;
  // Three clips came in, so three events must go out: a fade or crossfade does not become an entry
  // of its own.
  EXPECT_EQ(count("(Entry)  "), 3u);

  NewProject(1);
  ASSERT_TRUE(ImportAes31IntoProject(*engine, u"M:\\out.adl"));
  const std::vector<FadeView> after = Fades(0);
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < after.size(); ++i) {
    EXPECT_NEAR(after[i].start, before[i].start, 1) << i;
    EXPECT_NEAR(after[i].length, before[i].length, 1) << i;
    EXPECT_NEAR(after[i].offset, before[i].offset, 1) << i;
    EXPECT_NEAR(after[i].fadeIn, before[i].fadeIn, 1) << i;
    EXPECT_NEAR(after[i].fadeOut, before[i].fadeOut, 1) << i;
  }
  // Compares what is heard and not only the lengths, so a fade of the right length with a
  // different curve would show. The 3 s rendered reach up to C's end at 144000 samples.
  EXPECT_LE(Farthest(Render(0, 3 * 48000), heard, &at), 1e-4) << "at sample " << at;
}

TEST_F(Aes31ContextTest, AGroupClipLeavesAsTheMembersItLetsBeHeard) {
  if (!Sox("a.wav", "-n -r 48000 -b 24 -c 1", "synth 4 sine 300 gain -3")) GTEST_SKIP() << "sox is not installed";
  ASSERT_TRUE(Sox("b.wav", "-n -r 48000 -b 24 -c 1", "synth 4 sine 500 gain -3"));
  std::ofstream(folder / "drive" / "in.adl")
      << "<ADL>\n<SEQUENCE>\n(SEQ_DEST_START) 00.00.00.00/0000\n</SEQUENCE>\n<SOURCE_INDEX>\n"
         "(Index) 1 (F) \"URL:file://localhost/M:/a.wav\" _ 00.00.00.00/0000 00.00.04.00/0000 _ N\n"
         "(Index) 2 (F) \"URL:file://localhost/M:/b.wav\" _ 00.00.00.00/0000 00.00.04.00/0000 _ N\n"
         "</SOURCE_INDEX>\n<EVENT_LIST>\n"
         "(Entry) 1 (Cut) I 1 1 1 00.00.00.05/0000 00.00.00.00/0000 00.00.00.13/0000 _ (Rem) NAME \"X\"\n"
         "(Entry) 2 (Cut) I 2 1 1 00.00.00.10/0000 00.00.00.15/1200 00.00.01.03/0000 _ (Rem) NAME \"Y\"\n"
         "</EVENT_LIST>\n</ADL>\n";
  NewProject(2);
  ASSERT_TRUE(ImportAes31IntoProject(*engine, u"M:\\in.adl"));
  const std::vector<FadeView> members = Fades(0);
  ASSERT_EQ(members.size(), 2u);
  // X lasts 13 frames, 13 x 1920 = 24960. Y starts at 15 x 1920 + 1200 = 30000 and ends at 1 s and
  // 3 frames, 53760.
  ASSERT_EQ(members[0].length, 24960);
  ASSERT_EQ(members[1].start, 30000);
  // The two clips as a group on the second track at 2 s, opening 12,000 samples into its
  // material and ending before Y does.
  Ptr<EditList> inside(new EditList());
  std::vector<Ptr<VClip>> clips;
  t_clips = &clips;
  engine->GetNthTrackOfType(EditEngine::kAudio, 0)->GetEditList()->ForEachClip(&Collect, 0, 0);
  t_clips = nullptr;
  // Clones go into the group, so the clips on the first track stay as they are and can be counted
  // again after the export.
  for (const Ptr<VClip>& clip : clips) ASSERT_TRUE(inside->AddClipOnTop(clip->Clone()));
  Ptr<GroupClip> group(new GroupClip());
  group->SetEditList(inside);
  // The group shows the stretch from 12000 to 48000 of its inner time and places it at 96000 to
  // 132000. An inner time t is therefore heard at 96000 - 12000 + t.
  group->SetStart(SAMPLE64(int64_t(96000)));
  group->SetSourceOffset(SAMPLE64(int64_t(12000)));
  group->SetDuration(SAMPLE64(int64_t(36000)));
  group->SetName(u"Group");
  // The group fades in and out: its first and last members take the fades.
  group->SetFadeInLength(SAMPLE64(int64_t(4800)));
  group->SetFadeOutLength(SAMPLE64(int64_t(2400)));
  ASSERT_TRUE(engine->InsertClipOntoTrack(Ptr<VClip>(group), engine->GetNthTrackOfType(EditEngine::kAudio, 1), false,
                                          true, false, false));
  // The render taken before the export is the reference for the one made after reading back. Its
  // 144000 samples take in the group's end at 132000.
  const std::vector<float> heard = Render(1, 3 * 48000);

  ASSERT_TRUE(ExportAes31FromProject(*engine, u"M:\\group.adl")) << Said();
  const std::string list = Text("group.adl");
  EXPECT_EQ(list.find("\"Group\""), std::string::npos) << "the group itself is no event";
  NewProject(2);
  ASSERT_TRUE(ImportAes31IntoProject(*engine, u"M:\\group.adl"));
  // The first track's own two clips must still leave as two, untouched by the group on the second
  // track.
  EXPECT_EQ(Fades(0).size(), 2u);
  const std::vector<FadeView> opened = Fades(1);
  ASSERT_EQ(opened.size(), 2u) << list;
  // X from 12,000 samples into it; Y cut at the group's end.
  EXPECT_EQ(opened[0].start, 96000);
  // X loses its first 12000 samples to the group's opening, which leaves 12960, and its source
  // offset moves on by the same 12000.
  EXPECT_EQ(opened[0].length, 24960 - 12000);
  EXPECT_EQ(opened[0].offset, members[0].offset + 12000);
  // Y starts at 96000 - 12000 + 30000 = 114000 and is cut at the group's end, 132000, so 18000 of
  // its 23760 samples remain. Its beginning is not cut, so its offset stays.
  EXPECT_EQ(opened[1].start, 96000 - 12000 + 30000);
  EXPECT_EQ(opened[1].length, 96000 + 36000 - (96000 - 12000 + 30000));
  EXPECT_EQ(opened[1].offset, members[1].offset);
  // The outer edges carry the group's fades. The inner edges, X's end and Y's start, must stay
  // without one.
  EXPECT_EQ(opened[0].fadeIn, 4800);
  EXPECT_EQ(opened[0].fadeOut, 0);
  EXPECT_EQ(opened[1].fadeIn, 0);
  EXPECT_EQ(opened[1].fadeOut, 2400);
  size_t at = 0;
  const std::vector<float> again = Render(1, 3 * 48000);
  EXPECT_LE(Farthest(again, heard, &at), 1e-4) << "at sample " << at;
  // Rules out that the comparison above held because both renders were silent.
  EXPECT_GT(Farthest(heard, std::vector<float>(heard.size(), 0.0f), &at), 0.1) << "the group is heard";
}

// With rates converted, media at another rate than the project's leave as new mono files
// at the project's rate, with the samples libsamplerate's own tool gives; the list read
// back gives the same clips. Media that need no conversion are copied as they are, a
// 32-bit integer file as integers.
TEST_F(Aes31ContextTest, ConvertedRatesLeaveAsLibsampleratesOwnToolWritesThem) {
  if (!Sox("sweep.wav", "-n -r 44100 -b 24 -c 1", "synth 3 sine 20-20000 gain -6")) GTEST_SKIP() << "sox is not installed";
  // The reference conversions come from this tool, so the test is skipped where it is missing.
  if (std::system("command -v sndfile-resample >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "sndfile-resample (samplerate-programs) is not installed";
  }
  ASSERT_TRUE(Sox("pair.wav", "-n -r 96000 -b 16 -c 2", "synth 3 sine 440 sine 660 gain -3"));
  ASSERT_TRUE(Sox("wide.wav", "-n -r 48000 -b 32 -e signed-integer -c 2", "synth 3 sine 330 sine 550 gain -3"));
  std::ofstream(folder / "drive" / "in.adl")
      << "<ADL>\n<SEQUENCE>\n(SEQ_DEST_START) 00.00.00.00/0000\n</SEQUENCE>\n<SOURCE_INDEX>\n"
         "(Index) 1 (F) \"URL:file://localhost/M:/sweep.wav\" _ 00.00.00.00/0000 00.00.03.00/0000 _ N\n"
         "(Index) 2 (F) \"URL:file://localhost/M:/pair.wav\" _ 00.00.00.00/0000 00.00.03.00/0000 _ N\n"
         "(Index) 3 (F) \"URL:file://localhost/M:/wide.wav\" _ 00.00.00.00/0000 00.00.03.00/0000 _ N\n"
         "</SOURCE_INDEX>\n<EVENT_LIST>\n"
         "(Entry) 1 (Cut) I 1 1 1 00.00.00.10/0000 00.00.00.00/0000 00.00.02.00/0000 _ (Rem) NAME \"Sweep\"\n"
         "(Entry) 2 (Cut) I 2 1~2 2~3 00.00.00.05/0100 00.00.00.20/0000 00.00.02.10/0000 _ (Rem) NAME \"Pair\"\n"
         "(Entry) 3 (Cut) I 3 1 1 00.00.00.00/0000 00.00.02.10/0000 00.00.02.20/0000 _ (Rem) NAME \"Wide\"\n"
         "</EVENT_LIST>\n</ADL>\n";
  NewProject(3);
  ASSERT_TRUE(ImportAes31IntoProject(*engine, u"M:\\in.adl"));
  const std::vector<ClipView> before = Clips();
  ASSERT_EQ(before.size(), 4u);

  // The fourth argument asks for rate conversion; the third, for copies, stays off. That the mono
  // file still gets a file of its own is therefore due to its rate.
  ASSERT_TRUE(ExportAes31FromProject(*engine, u"M:\\conv.adl", false, true)) << Said();
  const std::string list = Text("conv.adl");
  const std::filesystem::path audio = folder / "drive" / "Aes Audio";
  EXPECT_NE(list.find("\"URL:file://localhost/M:/Aes Audio/sweep_ 0.wav\""), std::string::npos)
      << "a mono WAV at another rate is converted, not referenced\n" << list;
  // Each written channel against the tool's conversion of that channel.
  struct Case {
    std::string source, made;
    int channel;  // of the source, from 1; 0: the source is mono
    bool converted;
  };
  // Has sox decode a file to 32-bit floats, so files of different sample formats can be compared
  // number by number. The raw file is overwritten by each call, and an empty result means that sox
  // failed.
  const auto Floats = [&](const std::filesystem::path& file) {
    const std::filesystem::path raw = folder / "floats.raw";
    std::vector<float> samples;
    if (std::system(("sox '" + file.string() + "' -t raw -e floating-point -b 32 '" + raw.string() + "'").c_str()) != 0) {
      return samples;
    }
    std::ifstream in(raw, std::ios::binary);
    float v = 0;
    while (in.read(reinterpret_cast<char*>(&v), sizeof v)) samples.push_back(v);
    return samples;
  };
  // remix counts from 1 while the file names count from 0, so channel 2 of pair.wav belongs to
  // pair_ 1.wav. The mono sweep has channel 0 and goes through sox without a remix. wide.wav is
  // already at 48000, so its row expects a plain copy.
  for (const Case& c : std::vector<Case>{{"sweep.wav", "sweep_ 0.wav", 0, true},
                                         {"pair.wav", "pair_ 0.wav", 1, true},
                                         {"pair.wav", "pair_ 1.wav", 2, true},
                                         {"wide.wav", "wide_ 1.wav", 2, false}}) {
    const std::filesystem::path source = folder / "drive" / c.source;
    const std::filesystem::path mono = folder / ("mono-" + c.made);
    const std::filesystem::path want = folder / ("want-" + c.made);
    ASSERT_EQ(std::system(("sox '" + source.string() + "' '" + mono.string() + "'" +
                           (c.channel > 0 ? " remix " + std::to_string(c.channel) : std::string()))
                              .c_str()),
              0);
    if (c.converted) {
      // The reference starts from the source's single channel. --no-normalize keeps the tool from
      // rescaling the level, which would show as a difference in every loud sample, and -c 0 picks
      // libsamplerate's best sinc converter.
      ASSERT_EQ(std::system(("sndfile-resample --no-normalize -to 48000 -c 0 '" + mono.string() + "' '" + want.string() +
                             "' >/dev/null")
                                .c_str()),
                0);
    } else {
      std::filesystem::copy_file(mono, want);
    }
    const std::vector<float> got = Floats(audio / c.made), expected = Floats(want);
    // Without this, a failed decoding on both sides would leave two empty lists that agree in
    // length and content.
    ASSERT_FALSE(expected.empty()) << c.made;
    EXPECT_EQ(got.size(), expected.size()) << c.made;
    size_t at = 0;
    // Converted samples may differ by 1e-4 of full scale. A file that needs no conversion must
    // match exactly, hence a limit of 0.
    EXPECT_LE(Farthest(got, expected, &at), c.converted ? 1e-4 : 0.0) << c.made << " at sample " << at;
    // The three calls print one line each: the rate, the bits and the encoding, for example 48000,
    // then 32, then Signed Integer PCM.
    FILE* info = popen(("soxi -r '" + (audio / c.made).string() + "'; soxi -b '" + (audio / c.made).string() + "'; soxi -e '" +
                        (audio / c.made).string() + "'")
                           .c_str(),
                       "r");
    char text[256] = {};
    const size_t n = info != nullptr ? std::fread(text, 1, sizeof text - 1, info) : 0;
    if (info != nullptr) pclose(info);
    const std::string said(text, n);
    // rfind with position 0 tests whether the text begins with the rate, and the line end keeps
    // 480000 from passing. If popen failed, the text is empty and the check fails.
    EXPECT_EQ(said.rfind("48000\n", 0), 0u) << c.made << ": " << said;
    if (c.source == "wide.wav") {
      // The width alone would not do, since a 32-bit file can also hold floats; the name of the
      // encoding tells them apart.
      EXPECT_NE(said.find("Signed Integer PCM"), std::string::npos) << said;
    }
  }

  NewProject(3);
  ASSERT_TRUE(ImportAes31IntoProject(*engine, u"M:\\conv.adl"));
  const std::vector<ClipView> after = Clips();
  ASSERT_EQ(after.size(), before.size());
  // Positions are compared in project samples, so a clip on a 44100 source must come back at the
  // same place although its new file runs at 48000.
  for (size_t i = 0; i < before.size(); ++i) {
    EXPECT_EQ(after[i].track, before[i].track);
    EXPECT_NEAR(after[i].start, before[i].start, 1) << after[i];
    EXPECT_NEAR(after[i].length, before[i].length, 1) << after[i];
    EXPECT_NEAR(after[i].offset, before[i].offset, 1) << after[i];
    EXPECT_EQ(after[i].name, before[i].name);
  }
}

// Snapping asks first; answered no, nothing is written. Answered yes, the events start,
// end and read from frames, the source's length is whole frames, and the project itself
// is left as it was.
TEST_F(Aes31ContextTest, SnappingAsksThenPutsEditPointsOnFrames) {
  // 100.25 frames at 25 fps.
  if (!Sox("a.wav", "-n -r 48000 -b 24 -c 1", "synth 192480s sine 300 gain -3")) GTEST_SKIP() << "sox is not installed";
  std::ofstream(folder / "drive" / "in.adl")
      << "<ADL>\n<SEQUENCE>\n(SEQ_DEST_START) 00.00.00.00/0000\n</SEQUENCE>\n<SOURCE_INDEX>\n"
         "(Index) 1 (F) \"URL:file://localhost/M:/a.wav\" _ 00.00.00.00/0000 00.00.04.00/0480 _ N\n"
         "</SOURCE_INDEX>\n<EVENT_LIST>\n"
         "(Entry) 1 (Cut) I 1 1 1 00.00.00.10/0100 00.00.00.05/0300 00.00.01.07/1500 _ (Rem) NAME \"A\"\n"
         "</EVENT_LIST>\n</ADL>\n";
  NewProject(1);
  ASSERT_TRUE(ImportAes31IntoProject(*engine, u"M:\\in.adl"));
  const std::vector<ClipView> before = Clips();
  ASSERT_EQ(before.size(), 1u);
  // In samples the clip starts at 9900, ends at 32 x 1920 + 1500 = 62940 and reads from 10 x
  // 1920... see the event's second and third times for start and end; its first time gives the
  // source offset 19300. None of the three lies on a frame.
  ASSERT_EQ(before[0].start, 5 * 1920 + 300);

  // The answer is queued before the call because the question comes up while the export is
  // running.
  ui.PushAnswer(u"no");
  EXPECT_FALSE(ExportAes31FromProject(*engine, u"M:\\snap.adl", false, false, true));
  EXPECT_TRUE(Told(u"edit points were moved to the nearest frame boundary. Continue ?")) << Said();
  EXPECT_FALSE(std::filesystem::exists(folder / "drive" / "snap.adl"));

  ui.PushAnswer(u"yes");
  ASSERT_TRUE(ExportAes31FromProject(*engine, u"M:\\snap.adl", false, false, true)) << Said();
  const std::string list = Text("snap.adl");
  // The source is 192480 samples long, 100 frames and 480 samples. The list must give 4 s exactly,
  // 192000, with the odd quarter of a frame left out.
  EXPECT_NE(list.find("_   00.00.00.00/0000   00.00.04.00/0000 _ _"), std::string::npos) << list;
  // A strict comparison of all fields: the snapping may show in the list, but not in the clips of
  // the open project.
  EXPECT_EQ(Clips(), before) << "the project keeps its own edit points";

  NewProject(1);
  ASSERT_TRUE(ImportAes31IntoProject(*engine, u"M:\\snap.adl"));
  const std::vector<ClipView> after = Clips();
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0].start % 1920, 0) << after[0];
  // The end is tested and not the length, since the edit points themselves must lie on frames.
  EXPECT_EQ((after[0].start + after[0].length) % 1920, 0) << after[0];
  // Half a frame, 960 samples, is the farthest that the nearest boundary can be. From 9900 the
  // nearest is 9600, 300 away.
  EXPECT_LE(std::abs(after[0].start - before[0].start), 960) << after[0];
  // The source offset goes to the frame nearest to where the moved start reads from.
  EXPECT_EQ(after[0].offset % 1920, 0) << after[0];
  // The moved start is taken into account: a start pulled back by 300 makes the clip read from
  // 19300 - 300 = 19000, and the frame nearest to that is 19200, which is 200 away.
  EXPECT_LE(std::abs(after[0].offset - (before[0].offset + after[0].start - before[0].start)), 960) << after[0];
}

// A 23.976 fps project leaves with the pulled-down separator, which reads back as
// 24 x 1.001 frames: the clips land on the same samples in a project of another rate.
TEST_F(Aes31ContextTest, A23976ProjectLeavesAndReadsBackAtItsOwnRate) {
  if (!Sox("a.wav", "-n -r 48000 -b 16 -c 1", "synth 4 sine 300")) GTEST_SKIP() << "sox is not installed";
  NewProject(1);
  // The rate is set before the import so that the list's frames are read against it. One frame
  // lasts 48000 x 1001 / 24000 = 2002 samples, and 1 s and 13 frames of the event's start are 24 +
  // 13 = 37 frames.
  ASSERT_TRUE(engine->SetProjectFrameRate(kFrc2398));
  std::ofstream(folder / "drive" / "in.adl")
      << "<ADL>\n<SEQUENCE>\n(SEQ_DEST_START) 00-00-00.00/0000\n</SEQUENCE>\n<SOURCE_INDEX>\n"
         "(Index) 1 (F) \"URL:file://localhost/M:/a.wav\" _ 00-00-00.00/0000 00-00-03.00/0000 _ N\n"
         "</SOURCE_INDEX>\n<EVENT_LIST>\n"
         "(Entry) 1 (Cut) I 1 1 1 00-00-00.07/0123 00-00-01.13/1000 00-00-02.21/0007 _ (Rem) NAME \"A\"\n"
         "</EVENT_LIST>\n</ADL>\n";
  ASSERT_TRUE(ImportAes31IntoProject(*engine, u"M:\\in.adl"));
  const std::vector<ClipView> before = Clips();
  ASSERT_EQ(before.size(), 1u);
  // 37 frames of 2002 samples and 1000 samples.
  ASSERT_NEAR(before[0].start, 37 * 2002 + 1000, 1);

  ASSERT_TRUE(ExportAes31FromProject(*engine, u"M:\\film.adl")) << Said();
  const std::string list = Text("film.adl");
  // Hyphens between hours, minutes and seconds mark the pulled-down rate, where the other lists in
  // these tests have dots.
  EXPECT_NE(list.find("(SEQ_DEST_START)                  00-00-00.00/0000"), std::string::npos) << list;
  EXPECT_EQ(list.find("Frame rate"), std::string::npos);

  // Opened as a project of its own, the list sets the project's rate.
  NewProject(1);
  // Set to 25 fps first, so the rate found after opening can only have come from the list.
  ASSERT_TRUE(engine->SetProjectFrameRate(kFrc25));
  Ptr<EditEngineDataPushPull> opening(new EditEngineDataPushPull(engine.get(), false, 0));
  ASSERT_TRUE(ImportAes31List(opening.get(), u"M:\\film.adl", Ptr<PluginHolder>(), 0));
  EXPECT_EQ(CurrentTimeDomain().GetFRC(), kFrc2398);
  // Imported into a project of 25 fps, its clips land on the same samples.
  NewProject(1);
  // The start, 37 x 2002 + 1000 = 75074 samples, is no whole number of 1920-sample frames. It
  // survives only if the times are read at the list's own rate and not at the project's.
  ASSERT_TRUE(engine->SetProjectFrameRate(kFrc25));
  ASSERT_TRUE(ImportAes31IntoProject(*engine, u"M:\\film.adl"));
  const std::vector<ClipView> after = Clips();
  ASSERT_EQ(after.size(), 1u);
  EXPECT_NEAR(after[0].start, before[0].start, 1) << after[0];
  EXPECT_NEAR(after[0].length, before[0].length, 1) << after[0];
  EXPECT_NEAR(after[0].offset, before[0].offset, 1) << after[0];
}

// A project at a rate no list can name is refused with the message, and neither a list
// nor its audio is left behind.
TEST_F(Aes31ContextTest, AProjectAtARateOutsideTheListsIsRefusedAndLeavesNothing) {
  if (!Sox("pair.wav", "-n -r 48000 -b 16 -c 2", "synth 1 sine 440 sine 660")) GTEST_SKIP() << "sox is not installed";
  std::ofstream(folder / "drive" / "in.adl")
      << "<ADL>\n<SEQUENCE>\n(SEQ_DEST_START) 00.00.00.00/0000\n</SEQUENCE>\n<SOURCE_INDEX>\n"
         "(Index) 1 (F) \"URL:file://localhost/M:/pair.wav\" _ 00.00.00.00/0000 00.00.01.00/0000 _ N\n"
         "</SOURCE_INDEX>\n<EVENT_LIST>\n"
         "(Entry) 1 (Cut) I 1 1~2 1~2 00.00.00.00/0000 00.00.00.00/0000 00.00.01.00/0000 _ (Rem) NAME \"Pair\"\n"
         "</EVENT_LIST>\n</ADL>\n";
  NewProject(2);
  ASSERT_TRUE(ImportAes31IntoProject(*engine, u"M:\\in.adl"));
  // The rate is raised after the import, so the clips are in place and the export has real audio
  // to refuse.
  ASSERT_TRUE(engine->SetProjectSampleRate(192000));
  std::filesystem::create_directories(folder / "drive" / "out");
  // Copies and conversion are both asked for, so channel files would be due if the refusal came
  // too late.
  EXPECT_FALSE(ExportAes31FromProject(*engine, u"M:\\out\\high.adl", true, true));
  SetSystemSampleRate(48000, 1);
  EXPECT_TRUE(Told(u"Sample rate 192000 is not supported by AES31.")) << Said();
  size_t left = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder / "drive" / "out")) {
    // Only files are counted: an empty folder left behind does not fail the test.
    if (entry.is_regular_file()) ++left;
  }
  EXPECT_EQ(left, 0u) << "no list, no temporary and no channel file";
}

// The part of the project the export's selection names leaves alone: every audio track,
// the selected tracks, or what lies within the range.
TEST_F(Aes31ContextTest, OnlyTheChosenTracksAndRangeLeave) {
  if (!Sox("mono.wav", "-n -r 48000 -b 16 -c 1", "synth 4 sine 300")) GTEST_SKIP() << "sox is not installed";
  std::ofstream(folder / "drive" / "in.adl")
      << "<ADL>\n<SEQUENCE>\n(SEQ_DEST_START) 00.00.00.00/0000\n</SEQUENCE>\n<SOURCE_INDEX>\n"
         "(Index) 1 (F) \"URL:file://localhost/M:/mono.wav\" _ 00.00.00.00/0000 00.00.04.00/0000 _ N\n"
         "</SOURCE_INDEX>\n<EVENT_LIST>\n"
         "(Entry) 1 (Cut) I 1 1 1 00.00.00.00/0000 00.00.00.00/0000 00.00.01.00/0000 _ (Rem) NAME \"First\"\n"
         "(Entry) 2 (Cut) I 1 1 2 00.00.01.00/0000 00.00.02.00/0000 00.00.03.00/0000 _ (Rem) NAME \"Second\"\n"
         "</EVENT_LIST>\n</ADL>\n";
  NewProject(2);
  // First lies on track 1 from 0 to 48000 samples, Second on track 2 from 96000 to 144000, so a
  // choice by track and a choice by range each separate the two.
  ASSERT_TRUE(ImportAes31IntoProject(*engine, u"M:\\in.adl"));
  ASSERT_EQ(Clips().size(), 2u);
  // The second track alone is selected.
  engine->GetNthTrackOfType(EditEngine::kAudio, 0)->SetSelected(false, nullptr);
  ASSERT_TRUE(engine->GetNthTrackOfType(EditEngine::kAudio, 1)->SetSelected(true, nullptr));
  // The range ends at 72000, after First's end at 48000 and before Second's start at 96000, so no
  // clip is cut by it.
  const SAMPLE64 from(int64_t(0)), to(int64_t(72000));  // the first 1.5 s
  // Mode 0 takes the audio tracks whatever their selection, mode 1 the selected ones. The cases
  // are everything, the selected second track, and both tracks within the range; the last two
  // fields say which clip must appear.
  const struct {
    int32_t mode;
    bool range;
    bool first, second;
  } cases[] = {{0, false, true, true}, {1, false, false, true}, {0, true, true, false}};
  int n = 0;
  for (const auto& c : cases) {
    // A new name for each case keeps a list written earlier from answering for an export that
    // wrote nothing.
    const std::string name = "out" + std::to_string(n++) + ".adl";
    Ptr<EditEngineDataPushPull> seam(new EditEngineDataPushPull(engine.get(), true, 0));
    Ptr<Aes31Context> context(new Aes31Context());
    context->SetSelection(c.mode, c.range, from, to, from);
    context->SetDataPushPull(seam);
    // The converted path is a temporary that lives until the end of this full expression, so the
    // pointer from c_str() holds for the whole call.
    ASSERT_TRUE(context->SaveAs(plat::Utf8ToUtf16("M:\\" + name).c_str())) << Said();
    // A null pointer detaches the context from the seam before the two go out of scope at the end
    // of the pass.
    context->SetDataPushPull(Ptr<VObject>());
    const std::string list = Text(name);
    // Compares whether the name was found with whether it was expected, so a clip that should have
    // stayed behind fails the test just as a missing one does.
    EXPECT_EQ(list.find("\"First\"") != std::string::npos, c.first) << c.mode << c.range << "\n" << list;
    EXPECT_EQ(list.find("\"Second\"") != std::string::npos, c.second) << c.mode << c.range << "\n" << list;
  }
}
