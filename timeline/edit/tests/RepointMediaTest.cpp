// Pointing clips at the media of another file, and the files behind the project's
// media. The files are made by sox.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "media/audio/tests/SoundTestSupport.h"
#include "media/store/ImportFilesMapping.h"
#include "media/store/VContext.h"
#include "media/store/VSound.h"
#include "media/store/tests/DataSourceManagerFixture.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/edit/ProjectInfo.h"
#include "timeline/model/AudioTrack.h"
#include "timeline/model/ClipMedia.h"
#include "timeline/model/SimpleClip.h"
#include "timeline/model/VClip.h"

namespace {

int64_t Samples(const SAMPLE64& t) { return int64_t(t.GetSamples() + 0.5); }

// A project format that holds audio without limits.
class AudioProjectContext : public VContext {
 public:
  bool SupportsAudio() const override { return true; }
  bool SupportsLiveSrc() const override { return true; }
};

class RepointMediaTest : public DataSourceManagerTest {
 protected:
  void SetUp() override {
    if (!sound_test::HaveTool("sox")) GTEST_SKIP() << "sox missing";
    DataSourceManagerTest::SetUp();
    FormatDevice(u"M:\\", u"Alpha");
    Start();
    engine = std::make_unique<EditEngine>();
    Ptr<VProjectInfo> info(new VProjectInfo());
    info->name = u"Repoint";
    ASSERT_TRUE(engine->NewProject(info));
    engine->GetEditProject(-1)->context = Ptr<VContext>(new AudioProjectContext());
    for (int i = 0; i < 3; ++i) {
      Ptr<VTrack> track(new AudioTrack());
      ASSERT_TRUE(engine->AddTrack(track));
      track->SetSelected(i == 0, nullptr);
    }
  }
  void TearDown() override {
    engine.reset();
    DataSourceManagerTest::TearDown();
  }

  /// A file made by sox on the media drive (`channels` channels, `samples` long).
  std::u16string Make(const std::string& relative, int channels, int64_t samples) {
    const std::filesystem::path target = Native("Audio/" + relative);
    std::filesystem::create_directories(target.parent_path());
    EXPECT_TRUE(sound_test::Run("sox -D -n -r 48000 -b 16 -c " + std::to_string(channels) + " '" + target.string() +
                                "' synth " + std::to_string(samples) + "s sine 440"));
    std::string windows = "M:\\Audio\\" + relative;
    for (char& c : windows) {
      if (c == '/') c = '\\';
    }
    return plat::Utf8ToUtf16(windows);
  }
  Ptr<VSound> Media(const std::u16string& path) {
    Ptr<VSound> sound = AsSound(engine->ImportExternalAudioFileUsingContext(path.c_str(), nullptr, nullptr, false, false));
    EXPECT_TRUE(sound) << plat::Utf16ToUtf8(path);
    return sound;
  }
  /// A clip of `sound`'s channel on audio track `track`, 1000 samples into the media.
  Ptr<SimpleClip> Place(int track, const Ptr<VSound>& sound, int16_t channel, int64_t start, int64_t length) {
    Ptr<SimpleClip> clip(new SimpleClip(sound));
    clip->SetMediaChannel(channel);
    clip->SetStart(SAMPLE64(start));
    clip->SetDuration(SAMPLE64(length));
    clip->SetSourceOffset(SAMPLE64(int64_t(1000)));
    EXPECT_TRUE(engine->GetNthTrackOfType(EditEngine::kAudio, track)->AddClipOnTop(Ptr<VClip>(clip), true));
    return clip;
  }
  bool Told(const char16_t* text) const {
    for (const std::u16string& line : ui.Transcript()) {
      if (line.find(text) != std::u16string::npos) return true;
    }
    return false;
  }

  std::unique_ptr<EditEngine> engine;
};

TEST_F(RepointMediaTest, AClipTakesNewMediaOnlyWhenItHoldsTheChannelAndTheStretchItPlays) {
  const Ptr<VSound> mono = Media(Make("mono.wav", 1, 48000));
  const Ptr<VSound> stereo = Media(Make("stereo.wav", 2, 48000));
  struct Case {
    const char* name;
    std::u16string file;
    int channels;
    int64_t samples;
    int16_t channel;
    bool changed;
  };
  const Case cases[] = {
      {"longer media", u"long.wav", 1, 96000, 0, true},
      {"media just long enough", u"exact.wav", 1, 3000, 0, true},
      {"shorter than the clip needs", u"short.wav", 1, 2999, 0, false},
      {"a second channel of a mono file", u"long2.wav", 1, 96000, 1, false},
      {"the second channel of a stereo file", u"wide.wav", 2, 96000, 1, true},
  };
  int64_t start = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Ptr<VSound> old = c.channel == 0 ? mono : stereo;
    const Ptr<VSound> target = Media(Make(plat::Utf16ToUtf8(c.file), c.channels, c.samples));
    start += 100000;
    Ptr<SimpleClip> clip = Place(0, old, c.channel, start, 2000);
    clip->SetSelected(true);
    engine->GetNthTrackOfType(EditEngine::kAudio, 0)->GetSelectedClips()->RemoveAll();
    engine->GetNthTrackOfType(EditEngine::kAudio, 0)->GetSelectedClips()->AddTail(Ptr<VClip>(clip));
    const int32_t undo = engine->GetUndoCount();
    const size_t told = ui.Transcript().size();
    EXPECT_TRUE(engine->ChangeMediaOfClips(false, Ptr<VMedia>(target)));
    EXPECT_EQ(engine->GetUndoCount(), undo + 1);
    EXPECT_EQ(clip->GetSound().get(), c.changed ? target.get() : old.get());
    EXPECT_EQ(clip->GetMediaGuid() == target->GetGuid(), c.changed);
    EXPECT_EQ(clip->GetChannel(), c.channel);
    EXPECT_EQ(Samples(clip->GetSourceOffset()), 1000);
    EXPECT_EQ(Samples(clip->GetDuration()), 2000);
    bool warned = false;
    for (size_t i = told; i < ui.Transcript().size(); ++i) {
      warned = warned || ui.Transcript()[i].find(u"1 clips kept their media") != std::u16string::npos;
    }
    EXPECT_EQ(warned, !c.changed);
    clip->SetSelected(false);
  }
}

TEST_F(RepointMediaTest, AllMatchingTakesEveryClipOnTheSelectedClipsMediaOffSafeTracks) {
  const Ptr<VSound> take = Media(Make("take.wav", 1, 48000));
  const Ptr<VSound> other = Media(Make("other.wav", 1, 48000));
  const Ptr<SimpleClip> selected = Place(0, take, 0, 0, 2000);
  const Ptr<SimpleClip> unselected = Place(1, take, 0, 5000, 2000);
  const Ptr<SimpleClip> onSafe = Place(2, take, 0, 5000, 2000);
  const Ptr<SimpleClip> otherMedia = Place(1, other, 0, 9000, 2000);
  engine->GetNthTrackOfType(EditEngine::kAudio, 2)->SetSafe(true);
  engine->SetCurrentTime(SAMPLE64(int64_t(100)));
  // The dialog's answer, with an extension in capitals: the audio import reads it.
  ui.PushAnswer(Make("new.WAV", 1, 48000));
  EXPECT_TRUE(engine->ChangeMediaOfClips(true));
  const Ptr<VSound> now = selected->GetSound();
  ASSERT_TRUE(now);
  EXPECT_NE(now.get(), take.get());
  EXPECT_EQ(unselected->GetSound().get(), now.get());
  EXPECT_EQ(onSafe->GetSound().get(), take.get());
  EXPECT_EQ(otherMedia->GetSound().get(), other.get());
}

TEST_F(RepointMediaTest, TheMappingHoldsOneEntryPerMediaAndCopiesKnownEntriesForOfflineClips) {
  const std::u16string takePath = Make("A/take.wav", 1, 48000);
  const Ptr<VSound> take = Media(takePath);
  const Ptr<VSound> again = Media(Make("B/TAKE.WAV", 1, 48000));
  Place(0, take, 0, 0, 2000);
  Place(1, take, 0, 0, 2000);
  Place(2, again, 0, 0, 2000);
  // An offline clip: its identity is only known to the known mapping.
  Ptr<SimpleClip> offline(new SimpleClip());
  offline->SetStoredMediaGuid(MediaGuid(77, 88));
  offline->SetStart(SAMPLE64(int64_t(90000)));
  offline->SetDuration(SAMPLE64(int64_t(100)));
  ASSERT_TRUE(engine->GetNthTrackOfType(EditEngine::kAudio, 0)->AddClipOnTop(Ptr<VClip>(offline), true));
  Ptr<ImportFileTree> known(new ImportFileTree());
  known->Insert(Ptr<ImportFilesMapping>(new ImportFilesMapping(MediaGuid(77, 88), u"D:\\Old\\gone.wav", "")));

  Ptr<ImportFileTree> mapping(new ImportFileTree());
  EXPECT_FALSE(engine->BuildImportFilesMapping(-1, Ptr<ImportFileTree>(), known));
  EXPECT_TRUE(engine->BuildImportFilesMapping(-1, mapping, known));
  EXPECT_EQ(mapping->GetCount(), 3);
  ImportFileTree::Position at;
  Ptr<ImportFilesMapping> key(new ImportFilesMapping());
  key->SetGuid(take->GetGuid());
  ASSERT_TRUE(mapping->Find(key, at));
  const Ptr<ImportFilesMapping> entry = ImportFileTree::GetAt(at);
  EXPECT_NE(entry->GetFileName().find(u"take.wav"), std::u16string::npos);
  EXPECT_EQ(entry->GetFileSize(), take->GetFileLength());
  EXPECT_EQ(entry->GetFileTime(), int64_t(take->GetLastWriteTime()));
  key->SetGuid(MediaGuid(77, 88));
  ASSERT_TRUE(mapping->Find(key, at));
  EXPECT_EQ(ImportFileTree::GetAt(at)->GetFileName(), u"D:\\Old\\gone.wav");
  // Video only: nothing.
  Ptr<ImportFileTree> video(new ImportFileTree());
  EXPECT_TRUE(engine->BuildImportFilesMapping(1, video, known));
  EXPECT_EQ(video->GetCount(), 0);

  // The same name in two folders, whatever the case, is one duplicate name.
  std::map<std::u16string, std::set<std::u16string>> names;
  EXPECT_EQ(engine->CountDuplicateFileNames(names), 1);
  ASSERT_EQ(names.count(u"take.wav"), 1u);
  EXPECT_EQ(names[u"take.wav"].size(), 2u);
  EXPECT_TRUE(engine->HasProjectInfo());
}

}  // namespace
