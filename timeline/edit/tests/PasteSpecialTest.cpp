// Paste special: which clipboard clips are the models, what each option copies onto
// which clips, and the refusals.
#include "media/audio/ClipEq.h"
#include "timeline/model/EditList.h"
#include "timeline/model/VideoClip.h"
#include "timeline/model/tests/ClipTestSupport.h"

#include "timeline/edit/tests/ProjectTestSupport.h"

namespace {

using namespace projecttest;

constexpr int64_t kAt = 10000;  // where the clips the paste applies to lie

class PasteSpecialTest : public ProjectTest {
 protected:
  void SetUp() override {
    ProjectTest::SetUp();
    MakeProject(1, 2, 0);
    targetA = Audio(0, "target A");
    targetB = Audio(1, "target B");
    targetV = Ptr<VideoClip>(new VideoClip());
    targetV->SetName(u"target V");
    targetV->SetStart(SAMPLE64(kAt));
    targetV->SetDuration(SAMPLE64(int64_t(19200)));
    ASSERT_TRUE(engine->InsertClipOntoTrack(Ptr<VClip>(targetV), engine->GetTrack(0), false, true, false, false));
    engine->SetCurrentTime(SAMPLE64(kAt + 100));
  }

  Ptr<SimpleClip> Audio(int track, const char* name) {
    Ptr<SimpleClip> clip(new SimpleClip());
    clip->SetName(plat::Utf8ToUtf16(name).c_str());
    clip->SetStart(SAMPLE64(kAt));
    clip->SetDuration(SAMPLE64(int64_t(20000)));
    clip->SetSourceOffset(SAMPLE64(int64_t(700)));
    clip->SetColour(0xFF111111u);
    EXPECT_TRUE(engine->InsertClipOntoTrack(Ptr<VClip>(clip), engine->GetNthTrackOfType(EditEngine::kAudio, track),
                                            false, true, false, false));
    return clip;
  }

  /// An audio model on clipboard list `list`: gain 40, fades 300 and 400, its own colour.
  Ptr<SimpleClip> AudioModel(int list, const char* name, int64_t start = 0) {
    Ptr<SimpleClip> model(new SimpleClip());
    model->SetName(plat::Utf8ToUtf16(name).c_str());
    model->SetStart(SAMPLE64(start));
    model->SetDuration(SAMPLE64(int64_t(5000)));
    model->SetGainTenthsDb(40);
    model->SetFadeInLength(SAMPLE64(int64_t(300)));
    model->SetFadeOutLength(SAMPLE64(int64_t(400)));
    model->SetColour(0xFF0000AAu);
    EXPECT_TRUE(engine->GetClipboardList(list)->AddClipOnTop(Ptr<VClip>(model)));
    return model;
  }

  Ptr<VideoClip> VideoModel(int list) {
    Ptr<VideoClip> model(new VideoClip());
    model->SetName(u"video model");
    model->SetStart(SAMPLE64(int64_t(0)));
    model->SetDuration(SAMPLE64(int64_t(19200)));
    model->SetColour(0xFF00BB00u);
    EXPECT_TRUE(engine->GetClipboardList(list)->AddClipOnTop(Ptr<VClip>(model)));
    return model;
  }

  Ptr<SimpleClip> targetA;
  Ptr<SimpleClip> targetB;
  Ptr<VideoClip> targetV;
};

TEST_F(PasteSpecialTest, EachOptionCopiesItsAttributeFromTheModelOfTheClipsKind) {
  AudioModel(1, "audio model");
  VideoModel(0);
  struct Case {
    uint32_t options;
    int32_t gain;
    const char* audioName;
    const char* videoName;
    uint32_t audioColour;
    uint32_t videoColour;
    int64_t fadeIn;
  };
  const Case cases[] = {
      {0x01, 40, "target A", "target V", 0xFF111111u, 0, 0},
      {0x10, 0, "audio model", "video model", 0xFF111111u, 0, 0},
      {0x08, 0, "target A", "target V", 0xFF0000AAu, 0xFF00BB00u, 0},
      {0x20, 0, "target A", "target V", 0xFF111111u, 0, 300},
      {0x39, 40, "audio model", "video model", 0xFF0000AAu, 0xFF00BB00u, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    for (const Ptr<SimpleClip>& clip : {targetA, targetB}) {
      clip->SetGainTenthsDb(0);
      clip->SetName(clip.get() == targetA.get() ? u"target A" : u"target B");
      clip->SetColour(0xFF111111u);
      clip->SetFadeInLength(SAMPLE64(int64_t(0)));
    }
    targetV->SetName(u"target V");
    targetV->SetColour(0);
    const int32_t undo = engine->GetUndoCount();
    ASSERT_TRUE(engine->PasteSpecialSelectedClips(c.options, SAMPLE64::Undefined()));
    EXPECT_EQ(engine->GetUndoCount(), undo + 1);
    EXPECT_EQ(engine->GetUndoHistory()[static_cast<std::size_t>(undo)].type, 10009);
    EXPECT_EQ(targetA->GetGainTenthsDb(), c.gain);
    EXPECT_EQ(targetB->GetGainTenthsDb(), c.gain);
    EXPECT_EQ(Narrow(targetA->GetName()), c.audioName);
    EXPECT_EQ(Narrow(targetV->GetName()), c.videoName);
    EXPECT_EQ(targetA->GetColour(), c.audioColour);
    EXPECT_EQ(targetV->GetColour(), c.videoColour);
    EXPECT_EQ(Samples(targetA->GetFadeIn()->length), c.fadeIn);
    // The clips stay where they are.
    EXPECT_EQ(Samples(targetA->GetStart()), kAt);
    EXPECT_EQ(Samples(targetA->GetDuration()), 20000);
  }
}

TEST_F(PasteSpecialTest, TheModelsAreTheEarliestClipsOfTheFirstListsOfEachKind) {
  AudioModel(1, "late", 4000);
  AudioModel(1, "early", 1000);
  AudioModel(2, "second list");
  ASSERT_TRUE(engine->PasteSpecialSelectedClips(0x10, SAMPLE64::Undefined()));
  EXPECT_EQ(Narrow(targetA->GetName()), "early");
  // Without a video model a video clip takes the audio model's name.
  EXPECT_EQ(Narrow(targetV->GetName()), "early");
}

TEST_F(PasteSpecialTest, AVideoModelAloneLeavesAudioAttributesButStillRecordsAnUndoPoint) {
  VideoModel(0);
  const int32_t undo = engine->GetUndoCount();
  ASSERT_TRUE(engine->PasteSpecialSelectedClips(0x01 | 0x02 | 0x04, SAMPLE64::Undefined()));
  EXPECT_EQ(engine->GetUndoCount(), undo + 1);
  EXPECT_EQ(targetA->GetGainTenthsDb(), 0);
  EXPECT_EQ(Narrow(targetA->GetName()), "target A");
}

TEST_F(PasteSpecialTest, AnOverwriteableClipKeepsItsColour) {
  AudioModel(1, "audio model");
  targetB->SetOverwriteable(true);
  ASSERT_TRUE(engine->PasteSpecialSelectedClips(0x08, SAMPLE64::Undefined()));
  EXPECT_EQ(targetA->GetColour(), 0xFF0000AAu);
  EXPECT_EQ(targetB->GetColour(), 0xFF111111u);
}

TEST_F(PasteSpecialTest, EqIsCopiedOnlyFromAModelWhoseEqIsOn) {
  const Ptr<SimpleClip> model = AudioModel(1, "audio model");
  EqSettings own;
  own.trim = 15;
  targetA->SetEqSettings(&own);
  EqSettings off;
  off.enabled = 0;
  off.trim = 99;
  model->SetEqSettings(&off);
  ASSERT_FALSE(model->HasEq());
  ASSERT_TRUE(engine->PasteSpecialSelectedClips(0x02, SAMPLE64::Undefined()));
  ASSERT_TRUE(targetA->HasEq());
  EXPECT_EQ(targetA->GetEqSettings()->trim, 15);
  EXPECT_FALSE(targetB->HasEq());

  EqSettings on;
  on.trim = 60;
  model->SetEqSettings(&on);
  ASSERT_TRUE(engine->PasteSpecialSelectedClips(0x02, SAMPLE64::Undefined()));
  ASSERT_TRUE(targetA->HasEq() && targetB->HasEq());
  EXPECT_EQ(targetA->GetEqSettings()->trim, 60);
  EXPECT_EQ(targetB->GetEqSettings()->trim, 60);
}

TEST_F(PasteSpecialTest, MediaChangesTheSoundAndIdentityButNotThePlace) {
  const Ptr<SimpleClip> model = AudioModel(1, "audio model");
  Ptr<FakeSound> ownSound(new FakeSound());
  ownSound->SetGuid(MediaGuid(7, 7));
  targetA->SetSound(Ptr<VSound>(ownSound));
  Ptr<FakeSound> modelSound(new FakeSound());
  modelSound->SetGuid(MediaGuid(9, 9));
  model->SetSound(Ptr<VSound>(modelSound));
  const Ptr<VideoClip> videoModel = VideoModel(0);
  Ptr<FakeVideoSource> source(new FakeVideoSource());
  source->SetGuid(MediaGuid(5, 5));
  videoModel->SetMediaGuid(source->GetGuid());
  videoModel->SetVideoSource(Ptr<VVideoSource>(source));

  ASSERT_TRUE(engine->PasteSpecialSelectedClips(0x04, SAMPLE64::Undefined()));
  EXPECT_EQ(targetA->GetSound().get(), modelSound.get());
  EXPECT_EQ(targetA->GetMediaGuid(), MediaGuid(9, 9));
  EXPECT_EQ(targetB->GetMediaGuid(), MediaGuid(9, 9));
  EXPECT_EQ(Samples(targetA->GetStart()), kAt);
  EXPECT_EQ(Samples(targetA->GetDuration()), 20000);
  EXPECT_EQ(Samples(targetA->GetStoredSourceOffset()), 700);
  EXPECT_EQ(targetV->GetMediaGuid(), MediaGuid(5, 5));
  EXPECT_EQ(targetV->GetVideoSource().get(), source.get());

  // An offline model (no sound): the clips name its media and play nothing until it is
  // found, instead of keeping an identity that no longer matches what they play.
  model->SetSound(Ptr<VSound>());
  model->SetStoredMediaGuid(MediaGuid(3, 3));
  ASSERT_TRUE(engine->PasteSpecialSelectedClips(0x04, SAMPLE64::Undefined()));
  EXPECT_FALSE(targetA->GetSound());
  EXPECT_EQ(targetA->GetMediaGuid(), MediaGuid(3, 3));
}

TEST_F(PasteSpecialTest, RefusalsChangeNothing) {
  // An empty clipboard.
  int32_t undo = engine->GetUndoCount();
  EXPECT_FALSE(engine->PasteSpecialSelectedClips(0x3F, SAMPLE64::Undefined()));
  EXPECT_EQ(engine->GetUndoCount(), undo);
  ASSERT_FALSE(ui.Transcript().empty());
  EXPECT_NE(Narrow(ui.Transcript().back().c_str()).find("Nothing on clipboard"), std::string::npos);

  // A clip on a safe track is left alone; with every selected track safe nothing is
  // done, and the answer is true.
  AudioModel(1, "audio model");
  engine->GetNthTrackOfType(EditEngine::kAudio, 1)->SetSafe(true);
  ASSERT_TRUE(engine->PasteSpecialSelectedClips(0x10, SAMPLE64::Undefined()));
  EXPECT_EQ(Narrow(targetA->GetName()), "audio model");
  EXPECT_EQ(Narrow(targetB->GetName()), "target B");
  for (int32_t i = 0; i < engine->GetTrackCount(); ++i) engine->GetTrack(i)->SetSafe(true);
  undo = engine->GetUndoCount();
  targetA->SetName(u"target A");
  EXPECT_TRUE(engine->PasteSpecialSelectedClips(0x10, SAMPLE64::Undefined()));
  EXPECT_EQ(engine->GetUndoCount(), undo);
  EXPECT_EQ(Narrow(targetA->GetName()), "target A");
}

}  // namespace
