// Importing an outside audio file: the context's rules, and one linked clip per channel
// placed at the file's broadcast time reference. Files are made by sox and ffmpeg.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <vector>
#include <string>

#include "media/audio/tests/AudioFixtures.h"
#include "media/audio/tests/SoundTestSupport.h"
#include "media/store/VContext.h"
#include "media/store/tests/DataSourceManagerFixture.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/edit/ImportClips.h"
#include "timeline/edit/MultiChannelClipGroup.h"
#include "timeline/edit/ProjectInfo.h"
#include "timeline/model/AudioTrack.h"
#include "timeline/model/SimpleClip.h"
#include "timeline/model/VClip.h"

namespace {

int64_t Samples(const SAMPLE64& t) { return int64_t(t.GetSamples() + 0.5); }

class LimitedContext : public VContext {
 public:
  bool SupportsAudio() const override { return true; }
  int32_t GetMaxClipNameLength() const override { return 64; }
  int32_t GetMaxMediaCount() const override { return mediaLimit; }
  bool SupportsLiveSrc() const override { return liveSrc; }
  int32_t mediaLimit = -1;
  bool liveSrc = true;
};

class ImportClipsTest : public DataSourceManagerTest {
 protected:
  void SetUp() override {
    if (!sound_test::HaveTool("sox") || !sound_test::HaveTool("ffmpeg")) GTEST_SKIP() << "sox or ffmpeg missing";
    DataSourceManagerTest::SetUp();
    FormatDevice(u"M:\\", u"Alpha");
    Start();
    engine = std::make_unique<EditEngine>();
    Ptr<VProjectInfo> info(new VProjectInfo());
    info->name = u"Import";
    ASSERT_TRUE(engine->NewProject(info));
    for (int i = 0; i < 6; ++i) ASSERT_TRUE(engine->AddTrack(Ptr<VTrack>(new AudioTrack())));
    context = Ptr<LimitedContext>(new LimitedContext());
    engine->GetEditProject(-1)->context = Ptr<VContext>(context);
  }
  void TearDown() override {
    engine.reset();
    DataSourceManagerTest::TearDown();
  }

  /// A file on the media drive made by sox (`channels` channels, `samples` long); with
  /// `timeReference` >= 0 a broadcast wave carrying it, made by ffmpeg.
  std::u16string Make(const std::string& name, int channels, int64_t samples, int64_t timeReference = -1) {
    const std::filesystem::path plain = second.Path() / ("plain-" + name);
    EXPECT_TRUE(sound_test::Run("sox -D -n -r 48000 -b 16 -c " + std::to_string(channels) + " '" + plain.string() +
                                "' synth " + std::to_string(samples) + "s sine 440"));
    std::filesystem::create_directories(Native("Audio"));
    const std::filesystem::path target = Native("Audio/" + name);
    if (timeReference >= 0) {
      EXPECT_TRUE(sound_test::Run("ffmpeg -y -i '" + plain.string() + "' -c:a pcm_s16le -write_bext 1 -metadata time_reference=" +
                                  std::to_string(timeReference) + " '" + target.string() + "'"));
    } else {
      std::filesystem::copy_file(plain, target);
    }
    return plat::Utf8ToUtf16("M:\\Audio\\" + name);
  }
  int ClipCount(int audioTrack) {
    return engine->GetNthTrackOfType(EditEngine::kAudio, audioTrack)->GetClipCount();
  }
  bool Told(const char16_t* text) const {
    for (const std::u16string& line : ui.Transcript()) {
      if (line.find(text) != std::u16string::npos) return true;
    }
    return false;
  }

  std::unique_ptr<EditEngine> engine;
  Ptr<LimitedContext> context;
};

TEST_F(ImportClipsTest, ChannelsGoToConsecutiveTracksLinkedAtTheTimeReference) {
  const int64_t reference = int64_t(48000) * 3600 * 10;
  ImportClipsRequest r;
  r.path = Make("six.wav", 6, 4800, reference);
  r.audioTrack = 3;
  r.clipName = u"Mixdown";
  r.useTimeReference = true;
  r.createUndo = true;
  MultiChannelClipGroup group;
  r.group = &group;
  SAMPLE64 duration, position;
  r.duration = &duration;
  r.position = &position;
  const int32_t undo = engine->GetUndoCount();
  ASSERT_TRUE(engine->ImportExternalAudioFileAndMakeClipsUsingContext(r));
  EXPECT_EQ(engine->GetUndoCount(), undo + 1);
  // Only tracks 3 to 5 exist: three clips, channels 0..2 of 3.
  ASSERT_EQ(group.size(), 3u);
  EXPECT_EQ(ClipCount(2), 0);
  for (int i = 0; i < 3; ++i) {
    const Ptr<VClip>& clip = group[size_t(i)];
    EXPECT_EQ(ClipCount(3 + i), 1);
    EXPECT_EQ(Samples(clip->GetStart()), reference);
    EXPECT_EQ(Samples(clip->GetDuration()), 4800);
    EXPECT_EQ(clip->GetChannelIndex(), i);
    EXPECT_EQ(clip->GetChannelCount(), 3);
    EXPECT_EQ(clip->GetChannel(), i);
    EXPECT_EQ(clip->GetLinkGroup(), group[0]->GetLinkGroup());
    EXPECT_EQ(clip->GetColour(), group[0]->GetColour());
    EXPECT_EQ(std::u16string(clip->GetName()), u"Mixdown");
  }
  EXPECT_NE(group[0]->GetLinkGroup(), 0);
  EXPECT_EQ(Samples(position), reference);
  EXPECT_EQ(Samples(duration), 4800);
  EXPECT_TRUE(Told(u"notice: Clip placed at")) << "a placement is told as a notice, not a warning";
}

TEST_F(ImportClipsTest, AnExpectedLengthWithinASampleWins) {
  const std::u16string path = Make("mono.wav", 1, 4801);
  struct Case {
    int64_t expected;
    int64_t duration;
  };
  int track = 0;
  for (const Case c : {Case{4800, 4800}, Case{4799, 4801}, Case{4802, 4802}}) {
    ImportClipsRequest r;
    r.path = path;
    r.audioTrack = track++;
    r.placement = SAMPLE64(int64_t(96000));
    r.expectedLength = SAMPLE64(c.expected);
    SAMPLE64 duration;
    r.duration = &duration;
    ASSERT_TRUE(engine->ImportExternalAudioFileAndMakeClipsUsingContext(r));
    EXPECT_EQ(Samples(duration), c.duration) << c.expected;
  }
}

TEST_F(ImportClipsTest, ContextRulesRefuseOrConvert) {
  const std::u16string path = Make("rule.wav", 1, 480);
  SAMPLE64 reference;
  ClipRate rate;
  // A file without a time reference: undefined, the file's rate.
  ASSERT_TRUE(engine->ImportExternalAudioFileUsingContext(path.c_str(), &reference, &rate, false, false));
  EXPECT_TRUE(reference.IsUndefined());
  EXPECT_EQ(rate.numerator, 48000);

  // A media limit already reached.
  ImportClipsRequest r;
  r.path = path;
  ASSERT_TRUE(engine->ImportExternalAudioFileAndMakeClipsUsingContext(r));
  context->mediaLimit = 1;
  EXPECT_FALSE(engine->ImportExternalAudioFileUsingContext(path.c_str(), nullptr, nullptr, false, false));
  EXPECT_TRUE(Told(u"No new audio media allowed with this context - limit of 1 reached"));
  context->mediaLimit = -1;

  // An ".mp3" is not opened as an audio file: rate 0, and no conversion warning when
  // the project plays other rates live.
  std::filesystem::copy_file(Native("Audio/rule.wav"), Native("Audio/song.mp3"));
  engine->ImportExternalAudioFileUsingContext(u"M:\\Audio\\song.mp3", &reference, &rate, false, false);
  EXPECT_EQ(rate.numerator, 0);
  EXPECT_TRUE(reference.IsUndefined());
  EXPECT_FALSE(Told(u"Sample rate converting in background"));

  // A project that cannot play other rates live converts a 44.1 kHz file, given room.
  context->liveSrc = false;
  const std::filesystem::path other = Native("Audio/other.wav");
  ASSERT_TRUE(sound_test::Run("sox -D -n -r 44100 -b 16 -c 1 '" + other.string() + "' synth 441s sine 440"));
  EXPECT_FALSE(engine->ImportExternalAudioFileUsingContext(u"M:\\Audio\\other.wav", nullptr, &rate, false, false));
  EXPECT_TRUE(Told(u"notice: Sample rate converting in background"));
  EXPECT_TRUE(Told(u"Insufficient space to import M:\\Audio\\other.wav"));  // the context names no folder
  EXPECT_EQ(rate.numerator, 44100);

  EXPECT_FALSE(engine->ImportExternalAudioFileUsingContext(u"M:\\Audio\\missing.wav", nullptr, nullptr, false, false));
  EXPECT_TRUE(Told(u"Error: Cannot open M:\\Audio\\missing.wav"));
}

TEST_F(ImportClipsTest, TheTrackNamedInTheFilesIXmlTakesTheClip) {
  using namespace audio_fixture;
  const std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><BWFXML><IXML_VERSION>1.5</IXML_VERSION><TRACK_LIST>"
      "<TRACK_COUNT>1</TRACK_COUNT><TRACK><CHANNEL_INDEX>3</CHANNEL_INDEX><INTERLEAVE_INDEX>1</INTERLEAVE_INDEX>"
      "<NAME>Boom</NAME></TRACK></TRACK_LIST></BWFXML>";
  const Bytes bytes = Wave({Chunk("fmt ", FmtBody(1, 48000, 16)), Chunk("iXML", Bytes(xml.begin(), xml.end())),
                            Chunk("data", Staircase(960, 2))});
  Touch("Audio/boom.wav", std::string(bytes.begin(), bytes.end()));
  ImportClipsRequest r;
  r.path = u"M:\\Audio\\boom.wav";
  r.audioTrack = 0;
  r.readMetadata = true;
  ASSERT_TRUE(engine->ImportExternalAudioFileAndMakeClipsUsingContext(r));
  EXPECT_EQ(ClipCount(0), 0);
  EXPECT_EQ(ClipCount(2), 1);

  // Without the flag the metadata is not read.
  r.readMetadata = false;
  ASSERT_TRUE(engine->ImportExternalAudioFileAndMakeClipsUsingContext(r));
  EXPECT_EQ(ClipCount(0), 1);
}

TEST_F(ImportClipsTest, ConsolidatedWindowsBecomeTemporaryMediaOfTheStore) {
  ImportClipsRequest r;
  r.path = Make("long.wav", 1, 48000);
  MultiChannelClipGroup group;
  r.group = &group;
  ASSERT_TRUE(engine->ImportExternalAudioFileAndMakeClipsUsingContext(r));
  ASSERT_EQ(group.size(), 1u);
  const Ptr<VClip> clip = group[0];
  const Ptr<VTrack> track = engine->GetNthTrackOfType(EditEngine::kAudio, 0);
  track->RemoveClip(clip, false);
  clip->SetSourceOffset(SAMPLE64(int64_t(10000)));
  clip->SetDuration(SAMPLE64(int64_t(5000)));
  track->InsertClip(clip, 0, true, true);
  std::vector<float> before(5000), after(5000);
  ASSERT_TRUE(clip->FillBufferWithSamples(before.data(), clip->GetStart(), 5000, 4, false, false, 0));

  std::set<MediaGuid> guids;
  ASSERT_TRUE(engine->ConsolidateClips(manager, false, &guids, false, SAMPLE64(int64_t(480)), SAMPLE64(int64_t(480))));
  ASSERT_EQ(guids.size(), 1u);
  EXPECT_EQ(clip->GetMediaGuid(), *guids.begin());
  EXPECT_EQ(Samples(clip->GetSourceOffset()), 480);
  const Ptr<VMedia> window = manager->GetMediaFromGuid(*guids.begin(), nullptr, false);
  ASSERT_TRUE(window);
  EXPECT_EQ(window.get(), clip->GetMedia().get());
  EXPECT_EQ(Samples(window->GetDuration()), 5000 + 2 * 480);
  ASSERT_TRUE(clip->FillBufferWithSamples(after.data(), clip->GetStart(), 5000, 4, false, false, 0));
  EXPECT_EQ(after, before);
}

TEST(ImportSpaceTest, TheSpaceCheckBoundary) {
  const int64_t file = 1000000, pending = 12345;
  const int64_t needed = file * 11 / 10 + pending + 10485760;
  EXPECT_TRUE(ImportSpaceSufficient(needed, file, pending));
  EXPECT_FALSE(ImportSpaceSufficient(needed - 1, file, pending));
  EXPECT_FALSE(ImportSpaceSufficient(0, 0, 0));
}

}  // namespace
