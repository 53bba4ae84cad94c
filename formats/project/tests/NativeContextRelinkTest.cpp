// Opening a native project through its context over a started media store: media that
// were moved into a media folder are found again and the clips play the moved files;
// with every file in place the relink passes are skipped. The media are made by sox.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/CheckedPtrCast.h"
#include "base/tests/LogCapture.h"
#include "formats/project/QuillonContext.h"
#include "media/store/ImportFilesMapping.h"
#include "media/store/VSound.h"
#include "media/store/tests/DataSourceManagerFixture.h"
#include "platform/NativePath.h"
#include "runtime/RegistryConfig.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/edit/ImportClips.h"
#include "timeline/edit/QuillonProjectInfo.h"
#include "timeline/model/AudioTrack.h"
#include "timeline/model/SimpleClip.h"
#include "platform/tests/StreamBytes.h"

namespace {

thread_local std::vector<Ptr<VClip>>* t_clips = nullptr;
bool Gather(const Ptr<VClip>& clip, int32_t, int32_t) {
  t_clips->push_back(clip);
  return false;
}

std::vector<uint8_t> Bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return StreamBytes<std::vector<uint8_t>>(in);
}

class NativeContextRelinkTest : public DataSourceManagerTest {
 protected:
  void SetUp() override {
    DataSourceManagerTest::SetUp();
    if (std::system("command -v sox >/dev/null 2>&1") != 0) GTEST_SKIP() << "sox is not installed";
    FormatDevice(u"M:\\", u"Alpha");
    // A stereo take whose two channels differ, and what sox reads of its left channel.
    std::filesystem::create_directories(Native("Import"));
    const std::string take = Native("Import/Dialogue.wav").string();
    ASSERT_EQ(std::system(("sox -n -r 48000 -b 16 -c 2 '" + take +
                           "' synth 0.25 sine 440 sine 1000 gain -3 >/dev/null 2>&1")
                              .c_str()),
              0);
    left = (base.Path() / "left.raw").string();
    ASSERT_EQ(std::system(("sox '" + take + "' -t raw -e signed -b 16 -c 1 '" + left + "' remix 1").c_str()), 0);
    Start();
  }
  void TearDown() override {
    engine.reset();
    DataSourceManagerTest::TearDown();
  }

  /// A project of two audio tracks holding the take, as imported, with the take's file
  /// recorded in the project's file mappings; saved as "Reel.quillon" on M:.
  void SaveProject() {
    engine = std::make_unique<EditEngine>();
    Ptr<QuillonProjectInfo> info(new QuillonProjectInfo());
    info->name = u"Reel";
    ASSERT_TRUE(engine->NewProject(Ptr<VProjectInfo>(info)));
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(engine->AddTrack(Ptr<VTrack>(new AudioTrack())));
    ImportClipsRequest request;
    request.path = u"M:\\Import\\Dialogue.wav";
    request.placement = SAMPLE64(int64_t(48000));
    ASSERT_TRUE(engine->ImportExternalAudioFileAndMakeClipsUsingContext(request));
    const std::vector<Ptr<VClip>> clips = Clips();
    ASSERT_EQ(clips.size(), 2u);
    guid = clips[0]->GetMediaGuid();
    ASSERT_NE(guid, MediaGuid());
    info->mappings = Ptr<SortedTree<Ptr<ImportFilesMapping>>>(new SortedTree<Ptr<ImportFilesMapping>>());
    info->mappings->Insert(Ptr<ImportFilesMapping>(new ImportFilesMapping(guid, request.path, "booth")));
    ASSERT_TRUE(engine->Save(project.c_str(), false));
    engine.reset();
  }

  /// The program starts again: a new media store whose scanning thread loads the
  /// folder databases, as the program's does before a project is opened.
  void Restart() {
    SetConfigCommandLine(u"");
    NewManager();
    Start();
    manager->WaitForUrgentScan(Ptr<VProgressDisplay>());
  }

  /// The project opened through the native context in a fresh engine.
  bool Open() {
    engine = std::make_unique<EditEngine>();
    context = Ptr<QuillonContext>(new QuillonContext(engine.get()));
    engine->SetProjectContext(Ptr<VContext>(context));
    return context->OpenExisting(project.c_str());
  }

  std::vector<Ptr<VClip>> Clips() {
    std::vector<Ptr<VClip>> clips;
    t_clips = &clips;
    for (int32_t i = 0; i < engine->GetTrackCount(); ++i) engine->GetTrack(i)->ForEachClip(&Gather, 0, 0);
    t_clips = nullptr;
    return clips;
  }

  /// Every clip plays `file` (program form), channel by channel, and the first plays
  /// what sox reads of the left channel.
  void ExpectClipsPlay(const std::u16string& file) {
    const std::vector<Ptr<VClip>> clips = Clips();
    ASSERT_EQ(clips.size(), 2u);
    for (std::size_t c = 0; c < clips.size(); ++c) {
      SCOPED_TRACE(c);
      const Ptr<VSound> sound = CheckedPtrCast<VSound>(clips[c]->GetMedia());
      ASSERT_TRUE(sound) << "clip offline";
      char16_t path[260] = {};
      sound->GetFilename(path);
      EXPECT_EQ(std::u16string(path), file);
      EXPECT_EQ(clips[c]->GetMediaGuid(), guid);
      EXPECT_EQ(sound->GetNumSamples(), 12000);
    }
    const std::vector<uint8_t> expected = Bytes(left);
    ASSERT_EQ(expected.size(), 24000u);
    std::vector<uint8_t> got(expected.size());
    const Ptr<VSound> sound = CheckedPtrCast<VSound>(clips[0]->GetMedia());
    ASSERT_TRUE(sound->FillBufferWithSamples(got.data(), SAMPLE64(int64_t(0)), 12000, clips[0]->GetChannel(), 2));
    EXPECT_EQ(got, expected);
  }

  LogCapture log;
  std::string left;
  std::u16string project = u"M:\\Reel.quillon";
  std::unique_ptr<EditEngine> engine;
  Ptr<QuillonContext> context;
  MediaGuid guid;
};

TEST_F(NativeContextRelinkTest, MediaMovedIntoAMediaFolderAreFoundAgain) {
  SaveProject();
  // The take is moved into the drive's media folder and the program starts again.
  std::filesystem::create_directories(Native("TarvexAU/Media"));
  std::filesystem::rename(Native("Import/Dialogue.wav"), Native("TarvexAU/Media/Dialogue.wav"));
  Restart();

  ASSERT_TRUE(Open());
  EXPECT_TRUE(log.Contains("Looking for missing clips"));
  EXPECT_FALSE(log.Contains("Looking again for missing clips"));
  EXPECT_TRUE(log.Contains("Unique Media Guids for mediaType all = 0 are offline"));
  ExpectClipsPlay(u"M:\\TarvexAU\\Media\\Dialogue.wav");
  // The mappings the relink read were left in the private temporary folder.
  const std::string temp = plat::ToNativePath(plat::WideView(GetTempFolder()));
  EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::path(temp) / "projdatabase.txt"));
}

TEST_F(NativeContextRelinkTest, WithEveryFileInPlaceTheRelinkPassesAreSkipped) {
  SaveProject();
  Restart();

  ASSERT_TRUE(Open());
  EXPECT_TRUE(context->GetProjectPath() == project);
  EXPECT_FALSE(log.Contains("Looking for missing clips")) << log.Text();
  EXPECT_FALSE(log.Contains("Looking again for missing clips"));
  EXPECT_FALSE(log.Contains("FindAndRelinkMissingGuidsUsingDataBaseGuid"));
  // No pass ran, so no mappings were written out for one.
  const std::string temp = plat::ToNativePath(plat::WideView(GetTempFolder()));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(temp) / "projdatabase.txt"));
  ExpectClipsPlay(u"M:\\Import\\Dialogue.wav");
}

}  // namespace
