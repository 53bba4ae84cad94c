// The consolidation job over the media store and the edit engine, on sox-made files:
// a stereo file into native containers (a mono entry per channel, each clip following
// its own channel), into the project's folder at a new rate (one file, the channels
// kept), a transfer that fails (the user told, the project unchanged), and "delete
// source", which keeps the old file while the engine holds undo points.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/tests/LogCapture.h"
#include "jobs/ConsolidateMediaJob.h"
#include "media/audio/tests/SoundTestSupport.h"
#include "media/store/VContext.h"
#include "media/store/VSound.h"
#include "media/store/WaveSound.h"
#include "media/store/tests/DataSourceManagerFixture.h"
#include "runtime/HeadlessUI.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/edit/QuillonProjectInfo.h"
#include "timeline/model/AudioTrack.h"
#include "timeline/model/SimpleClip.h"

namespace {

class ConsolidationContext : public VContext {
 public:
  bool SupportsAudio() const override { return true; }
  bool SupportsLiveSrc() const override { return true; }
  int32_t GetMaxClipNameLength() const override { return 64; }
  std::u16string GetMediaFolder() const override { return mediaFolder; }
  std::u16string NewMediaFileName() override { return containerName; }
  bool StoresAudioInZabFiles() const override { return zab; }

  std::u16string mediaFolder = u"M:\\TarvexAU\\Media\\Reel1\\";
  std::u16string containerName = u"M:\\TarvexAU\\Media\\Reel1\\reel1.zab";
  bool zab = false;
};

class ConsolidateMediaJobTest : public DataSourceManagerTest {
 protected:
  void SetUp() override {
    DataSourceManagerTest::SetUp();
    if (!sound_test::HaveTool("sox")) GTEST_SKIP() << "sox is not installed";
    SetGlobalUI(&ui);
    FormatDevice(u"M:\\", u"Stage A");
    Touch("TarvexAU/Media/Reel1/.keep");
    Start();
    context = new ConsolidationContext();
    manager->SetContext(Ptr<VContext>(context));
    engine = std::make_unique<EditEngine>();
    Ptr<QuillonProjectInfo> info(new QuillonProjectInfo());
    info->name = u"Reel";
    ASSERT_TRUE(engine->NewProject(Ptr<VProjectInfo>(info)));
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(engine->AddTrack(Ptr<VTrack>(new AudioTrack())));
  }
  void TearDown() override {
    clips.clear();
    engine.reset();
    ConsolidateMediaJob::ReleaseDeferredSourceDeletions();
    if (manager) manager->ClearReusableFileList();
    SetGlobalUI(nullptr);
    DataSourceManagerTest::TearDown();
  }
  /// A sox-made file on M:, known to the store, with a clip of each channel on the
  /// tracks from the first on.
  Ptr<VSound> Source(const std::string& relative, const std::string& format, const std::string& effects) {
    std::filesystem::create_directories(Native(relative).parent_path());
    EXPECT_TRUE(sound_test::Run("sox -n " + format + " '" + Native(relative).string() + "' " + effects));
    Ptr<WaveSound> sound(new WaveSound());
    std::u16string path = u"M:\\" + plat::Utf8ToUtf16(relative);
    for (char16_t& c : path) {
      if (c == u'/') c = u'\\';
    }
    EXPECT_TRUE(sound->SetFilename(path.c_str()));
    sound->SetOnline(true);
    // Known to the store under an identity of its own.
    EXPECT_TRUE(manager->AddTemporaryMedia(Ptr<VMedia>(sound), nullptr));
    guid = sound->GetGuid();
    int32_t num = 0, den = 1;
    sound->GetRate(num, den);
    for (int ch = 0; ch < sound->GetNumChannels(); ++ch) {
      Ptr<SimpleClip> clip(new SimpleClip(Ptr<VSound>(sound)));
      clip->SetRate(ClipRate{num, den});  // as an import of a file at another rate makes it
      clip->SetMediaChannel(int16_t(ch));
      clip->SetStart(SAMPLE64(int64_t(1000)));
      clip->SetDuration(SAMPLE64(int64_t(4800)));
      EXPECT_TRUE(engine->InsertClipOntoTrack(Ptr<VClip>(clip), engine->GetNthTrackOfType(EditEngine::kAudio, ch),
                                              false, true, false, false));
      clips.push_back(clip);
    }
    return Ptr<VSound>(sound);
  }
  Ptr<ConsolidateMediaJob> Job(int32_t rate, bool deleteSource) {
    return Ptr<ConsolidateMediaJob>(new ConsolidateMediaJob(guid, rate, 1, 0, engine.get(), u"Consolidate",
                                                            deleteSource, false, Ptr<VContext>(context)));
  }
  /// One channel of a sound, 24-bit.
  static std::vector<uint8_t> ChannelOf(VSound& sound, int channel, int64_t count) {
    std::vector<uint8_t> bytes(size_t(count * 3));
    EXPECT_TRUE(sound.FillBufferWithSamples(bytes.data(), SAMPLE64(int64_t(0)), int32_t(count), channel, 3));
    return bytes;
  }
  int Told(const std::u16string& text) const {
    int n = 0;
    for (const std::u16string& line : ui.Transcript()) n += line.find(text) != std::u16string::npos;
    return n;
  }

  HeadlessUI ui;
  LogCapture log;
  Ptr<ConsolidationContext> context;
  std::unique_ptr<EditEngine> engine;
  std::vector<Ptr<SimpleClip>> clips;
  MediaGuid guid;
};

TEST_F(ConsolidateMediaJobTest, AStereoFileIntoNativeContainersKeepsEveryChannel) {
  context->zab = true;
  const Ptr<VSound> source = Source("Sources/stereo.wav", "-r 48000 -b 24 -c 2", "synth 0.2 sine 440 sine 1000");
  const int64_t n = source->GetNumSamples();
  Ptr<ConsolidateMediaJob> job = Job(0, false);
  EXPECT_TRUE(job->Run(Ptr<VProgressDisplay>()));
  ASSERT_TRUE(job->Succeeded()) << plat::Utf16ToUtf8(ui.Transcript().empty() ? u"" : ui.Transcript().back());
  EXPECT_EQ(std::u16string(job->GetSource()), u"48000 audio");
  EXPECT_EQ(std::u16string(job->GetName()), u"Consolidate");
  EXPECT_EQ(std::u16string(job->GetDestination()), u"consolidated");
  ASSERT_EQ(clips.size(), 2u);
  EXPECT_NE(clips[0]->GetMediaGuid(), clips[1]->GetMediaGuid());
  for (int ch = 0; ch < 2; ++ch) {
    const Ptr<SimpleClip>& clip = clips[size_t(ch)];
    EXPECT_NE(clip->GetMediaGuid(), guid) << ch;
    EXPECT_EQ(clip->GetChannel(), 0) << "channel " << ch << " is the first of its own entry";
    const Ptr<VSound> now = clip->GetSound();
    ASSERT_TRUE(now) << ch;
    EXPECT_EQ(now->GetNumChannels(), 1) << ch;
    EXPECT_EQ(ChannelOf(*now, 0, n), ChannelOf(*source, ch, n)) << "channel " << ch;
  }
}

TEST_F(ConsolidateMediaJobTest, A44kFileIntoTheProjectsFolderAt48kIsOneFileOfBothChannels) {
  const Ptr<VSound> source = Source("Sources/wide.wav", "-r 44100 -b 24 -c 2", "synth 0.2 sine 440 sine 1000");
  Ptr<ConsolidateMediaJob> job = Job(48000, false);
  EXPECT_TRUE(job->Run(Ptr<VProgressDisplay>()));
  ASSERT_TRUE(job->Succeeded());
  EXPECT_EQ(std::u16string(job->GetName()), u"Sample Rate Conversion");
  EXPECT_EQ(std::u16string(job->GetSource()), u"44100 audio");
  EXPECT_EQ(std::u16string(job->GetDestination()), u"48000");
  EXPECT_EQ(clips[0]->GetMediaGuid(), clips[1]->GetMediaGuid());
  EXPECT_NE(clips[0]->GetMediaGuid(), guid);
  for (int ch = 0; ch < 2; ++ch) {
    EXPECT_EQ(clips[size_t(ch)]->GetChannel(), ch);
    // The clip plays its new media at the new media's rate, as it played the old one
    // at the old one's.
    EXPECT_EQ(clips[size_t(ch)]->GetRate(), (ClipRate{48000, 1})) << ch;
    const Ptr<VSound> now = clips[size_t(ch)]->GetSound();
    ASSERT_TRUE(now);
    int32_t num = 0, den = 1;
    now->GetRate(num, den);
    EXPECT_EQ(num / den, 48000);
    EXPECT_EQ(now->GetNumChannels(), 2);
  }
}

TEST_F(ConsolidateMediaJobTest, AFailedTransferIsToldAndTheProjectKeepsItsMedia) {
  // A container on a drive that does not exist: nothing can be written there.
  context->zab = true;
  context->containerName = u"Q:\\Nowhere\\reel1.zab";
  Source("Sources/mono.wav", "-r 48000 -b 16 -c 1", "synth 0.1 sine 440");
  Ptr<ConsolidateMediaJob> job = Job(0, true);
  EXPECT_TRUE(job->Run(Ptr<VProgressDisplay>()));
  EXPECT_EQ(job->GetState(), VBackgroundTask::finished);
  EXPECT_FALSE(job->Succeeded());
  EXPECT_EQ(Told(u"failed; the project keeps its media"), 1);
  EXPECT_EQ(clips[0]->GetMediaGuid(), guid);
  EXPECT_EQ(ConsolidateMediaJob::GetDeferredSourceDeletionCount(), 0);
  EXPECT_TRUE(std::filesystem::exists(Native("Sources/mono.wav")));
}

TEST_F(ConsolidateMediaJobTest, DeleteSourceWaitsUntilTheUndoHistoryIsGone) {
  struct Case {
    const char* name;
    int how;  // 0: the engine goes, 1: a new project, 2: a new project that plays the old file again
    int released;
    bool fileStays;
  };
  const Case cases[] = {{"the engine goes", 0, 1, false},
                        {"another project", 1, 1, false},
                        {"a project that plays it again", 2, 0, true}};
  for (const Case& c : cases) {
    const std::string file = "Sources/take" + std::to_string(c.how) + ".wav";
    Source(file, "-r 44100 -b 16 -c 1", "synth 0.1 sine 440");
    ASSERT_GT(engine->GetUndoCount(), 0) << c.name;
    Ptr<ConsolidateMediaJob> job = Job(48000, true);
    EXPECT_TRUE(job->Run(Ptr<VProgressDisplay>())) << c.name;
    ASSERT_TRUE(job->Succeeded()) << c.name;
    EXPECT_NE(clips[0]->GetMediaGuid(), guid) << c.name;
    // The clips play the new file; the old one stays for an undo to bring back, also
    // once nothing else holds it.
    clips.clear();
    job = Ptr<ConsolidateMediaJob>();
    manager->ForgetMedia(guid);
    EXPECT_EQ(ConsolidateMediaJob::GetDeferredSourceDeletionCount(), 1) << c.name;
    EXPECT_EQ(ConsolidateMediaJob::ReleaseDeferredSourceDeletions(engine.get()), 0) << "the same history: " << c.name;
    EXPECT_TRUE(std::filesystem::exists(Native(file))) << c.name;
    int released = 0;
    if (c.how == 0) {
      engine.reset();
      released = ConsolidateMediaJob::ReleaseDeferredSourceDeletions();
    } else {
      Ptr<QuillonProjectInfo> info(new QuillonProjectInfo());
      info->name = u"Next";
      ASSERT_TRUE(engine->NewProject(Ptr<VProjectInfo>(info)));
      ASSERT_TRUE(engine->AddTrack(Ptr<VTrack>(new AudioTrack())));
      if (c.how == 2) {
        Ptr<SimpleClip> old(new SimpleClip());
        old->SetStoredMediaGuid(guid);
        old->SetStart(SAMPLE64(int64_t(0)));
        old->SetDuration(SAMPLE64(int64_t(100)));
        ASSERT_TRUE(engine->InsertClipOntoTrack(Ptr<VClip>(old), engine->GetNthTrackOfType(EditEngine::kAudio, 0),
                                                false, true, false, false));
      }
      released = ConsolidateMediaJob::ReleaseDeferredSourceDeletions(engine.get());
    }
    EXPECT_EQ(released, c.released) << c.name;
    EXPECT_EQ(ConsolidateMediaJob::GetDeferredSourceDeletionCount(), 0) << c.name;
    EXPECT_EQ(std::filesystem::exists(Native(file)), c.fileStays) << c.name;
    // The next case starts on a project of two tracks again.
    engine = std::make_unique<EditEngine>();
    Ptr<QuillonProjectInfo> info(new QuillonProjectInfo());
    info->name = u"Reel";
    ASSERT_TRUE(engine->NewProject(Ptr<VProjectInfo>(info)));
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(engine->AddTrack(Ptr<VTrack>(new AudioTrack())));
  }
}

}  // namespace
