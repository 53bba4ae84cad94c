// Geometry, fades, rates and the audio clip's own operations.
#include "timeline/model/SimpleClip.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>
#include <string>

#include "base/DebugFlags.h"
#include "base/tests/LogCapture.h"
#include "platform/WinText.h"
#include "platform/tests/ScopedTempFolder.h"
#include "timeline/model/ClipEqModule.h"
#include "timeline/model/tests/ClipTestSupport.h"

namespace {

// Checks a single clip's own arithmetic and state: how its fades, source offset, rate, EQ and
// description answer after a change. The tests build a clip directly, often over a FakeSound whose
// fields they alter while the clip holds it, then read the result back through the getters. Times
// pass through Seconds or Samples, both counted at 48000 per second. The fixture sets the
// automatic fade length to zero, so fade lengths come from the clip's own fades unless a test sets
// another. The record depth query and the NameDiagnostic level live outside the clip, so the tests
// that set them put them back at their end.
SAMPLE64 Seconds(double s) { return SAMPLE64(s * 48000.0); }
SAMPLE64 Samples(int64_t n) { return SAMPLE64(n); }

// The clip has no sound and an unset rate, and it keeps its default start, so SetEnd(x) on it
// gives a duration of x.
Ptr<SimpleClip> ClipOfSeconds(double seconds) {
  Ptr<SimpleClip> clip(new SimpleClip());
  clip->SetDuration(Seconds(seconds));
  return clip;
}

class SimpleClipTest : public ::testing::Test {
 protected:
  ScopedAutoFade noAutoFade{SAMPLE64()};
};

TEST_F(SimpleClipTest, SetFadesShrinksBothInProportionWhenTheyExceedTheClip) {
  Ptr<SimpleClip> clip = ClipOfSeconds(2);
  FadeRecord in, out;
  in.length = Seconds(3);
  out.length = Seconds(1);
  // Setting both fades in one call gives neither priority, so both are scaled. The single setters
  // in the next test favour the fade being set.
  clip->SetFades(in, out);
  // 3 s and 1 s on a 2 s clip: scaled by 2/4.
  EXPECT_EQ(clip->GetFadeIn()->length, Seconds(1.5));
  EXPECT_EQ(clip->GetFadeOut()->length, Seconds(0.5));
}

TEST_F(SimpleClipTest, FadeInLongerThanTheClipTakesTheWholeClipAndTheFadeOutGoes) {
  Ptr<SimpleClip> clip = ClipOfSeconds(2);
  clip->SetFadeOutLength(Seconds(0.5));
  // 5 s is cut to the clip's 2 s, which leaves 2 - 2 = 0 for the fade-out, so its 0.5 s is lost
  // and does not come back later.
  clip->SetFadeInLength(Seconds(5));
  EXPECT_EQ(clip->GetFadeIn()->length, Seconds(2));
  EXPECT_EQ(clip->GetFadeOut()->length.GetPtu(), 0);
  // The fade-out wins when it is the one set.
  clip->SetFadeOutLength(Seconds(0.5));
  EXPECT_EQ(clip->GetFadeOut()->length, Seconds(0.5));
  // The fade-in held all 2 s and gives up what the new fade-out needs: 2 - 0.5 = 1.5.
  EXPECT_EQ(clip->GetFadeIn()->length, Seconds(1.5));
}

TEST_F(SimpleClipTest, SettingAFadeFromNothingResetsItsShape) {
  Ptr<SimpleClip> clip = ClipOfSeconds(2);
  // The shape is written while the length is still zero. Going from zero to a real length replaces
  // it with the defaults, level -30 and curve 50, so a caller who wants a special shape has to set
  // it after the length.
  clip->GetFadeIn()->level = -120;
  clip->GetFadeIn()->curve = 10;
  clip->SetFadeInLength(Seconds(0.2));
  EXPECT_EQ(clip->GetFadeIn()->level, -30);
  EXPECT_EQ(clip->GetFadeIn()->curve, 50);
  // A fade that already has a length keeps its shape.
  clip->GetFadeIn()->curve = 10;
  clip->SetFadeInLength(Seconds(0.3));
  EXPECT_EQ(clip->GetFadeIn()->curve, 10);
  // A negative length becomes 0.
  clip->SetFadeInLength(-Seconds(0.1));
  EXPECT_EQ(clip->GetFadeIn()->length.GetPtu(), 0);
}

TEST_F(SimpleClipTest, ShorteningAClipClampsItsFadesAndAZeroLengthClipLosesThem) {
  LogCapture log;
  Ptr<SimpleClip> clip = ClipOfSeconds(4);
  FadeRecord in, out;
  in.length = Seconds(1);
  out.length = Seconds(2);
  clip->SetFades(in, out);
  // The fades total 3 s against 2.5 s now. Shortening keeps the fade-in whole and cuts the
  // fade-out to 2.5 - 1 = 1.5, whereas scaling in proportion, as SetFades does, would give about
  // 0.83 and 1.67.
  clip->SetEnd(Seconds(2.5));
  EXPECT_EQ(clip->GetFadeIn()->length, Seconds(1));
  EXPECT_EQ(clip->GetFadeOut()->length, Seconds(1.5));
  clip->SetDuration(SAMPLE64());
  clip->ClampFades(2);
  EXPECT_EQ(clip->GetFadeIn()->length.GetPtu(), 0);
  EXPECT_EQ(clip->GetFadeOut()->length.GetPtu(), 0);
  EXPECT_TRUE(log.Contains("Error - clip with duration <=0"));
}

TEST_F(SimpleClipTest, UnsetRatePlaysAtTheSystemRate) {
  Ptr<SimpleClip> clip = ClipOfSeconds(1);
  // A numerator of -1 marks a rate that was never set. It is not a reverse rate, which is why the
  // ratio below is 1.0 and not a tiny negative number.
  EXPECT_EQ(clip->GetRate().numerator, -1);
  EXPECT_DOUBLE_EQ(clip->GetRateRatio(), 1.0);
  EXPECT_FALSE(clip->NeedsLiveSrc());
  EXPECT_EQ(clip->OriginalDuration(), Seconds(1));  // no sound: its own duration
}

TEST_F(SimpleClipTest, A44kSoundInA48kProjectPlaysThroughTheConverterAtItsOwnRate) {
  Ptr<FakeSound> sound(new FakeSound());
  sound->rateNumerator = 44100;
  sound->lengthSamples = 441000;
  // The clip takes its rate from the sound: 44100 / 48000 = 0.91875.
  Ptr<SimpleClip> clip(new SimpleClip(Ptr<VSound>(sound)));
  EXPECT_EQ(clip->GetRate(), (ClipRate{44100, 1}));
  EXPECT_DOUBLE_EQ(clip->GetRateRatio(), 0.91875);
  EXPECT_TRUE(clip->NeedsLiveSrc());
  // The length on the timeline is the media's sample count divided by the ratio: 441000 / 0.91875
  // = 480000 samples, which is 10 s at either rate.
  EXPECT_EQ(clip->OriginalDuration(), SAMPLE64(441000.0 / 0.91875));
  EXPECT_EQ(clip->GetMediaGuid(), sound->GetGuid());
  EXPECT_EQ(clip->GetColour(), 0xFF808080u);
  EXPECT_EQ(clip->GetMediaRate(), (ClipRate{44100, 1}));
  // The same sound at the system rate needs no converter and keeps its length.
  sound->rateNumerator = 48000;
  Ptr<SimpleClip> plain(new SimpleClip(Ptr<VSound>(sound)));
  EXPECT_FALSE(plain->NeedsLiveSrc());
  EXPECT_EQ(plain->OriginalDuration(), Samples(441000));
}

TEST_F(SimpleClipTest, SetRateRatioMakesAReducedFraction) {
  Ptr<SimpleClip> clip = ClipOfSeconds(1);
  // The ratio is applied to the system rate: 0.5 * 48000 = 24000 over 1. A negative ratio keeps
  // its sign in the numerator, and that sign is what makes a clip play in reverse.
  clip->SetRateRatio(0.5);
  EXPECT_EQ(clip->GetRate(), (ClipRate{24000, 1}));
  clip->SetRateRatio(-1.0);
  EXPECT_EQ(clip->GetRate(), (ClipRate{-48000, 1}));
  // The ratio getter answers 0.0 for a zero denominator, so code that divides by the ratio has to
  // handle that value.
  clip->SetRate(ClipRate{48000, 0});
  EXPECT_DOUBLE_EQ(clip->GetRateRatio(), 0.0);
  // A rate with a zero denominator (a damaged file) leaves the media's length as it is
  // rather than dividing by zero.
  Ptr<FakeSound> sound(new FakeSound());
  clip->SetSound(Ptr<VSound>(sound));
  EXPECT_EQ(clip->OriginalDuration(), Samples(sound->lengthSamples));
}

TEST_F(SimpleClipTest, AReverseClipCountsItsStoredOffsetFromTheMediaEnd) {
  Ptr<FakeSound> sound(new FakeSound());
  sound->lengthSamples = 480000;  // 10 s
  Ptr<SimpleClip> clip(new SimpleClip(Ptr<VSound>(sound)));
  // Direction and duration are set before the offset because the stored value depends on both.
  clip->SetRate(ClipRate{-48000, 1});
  clip->SetDuration(Seconds(4));
  clip->SetSourceOffset(Seconds(2));
  EXPECT_EQ(clip->GetStoredSourceOffset(), Seconds(4));  // 10 - 4 - 2
  EXPECT_EQ(clip->GetSourceOffset(), Seconds(2));
  // The tail is the media left over after the stored offset and the duration: 10 - 4 - 4 = 2. The
  // forward clip below follows the same sum with its own stored offset: 10 - 2 - 4 = 4.
  EXPECT_EQ(clip->GetTailLength(), Seconds(2));

  // Shortening from the end: the stored offset grows by what the end gave up, and
  // the media at the clip's start stays where it was.
  clip->SetDuration(Seconds(3));
  // The stored offset is worked out again from the new duration: 10 - 3 - 2 = 5.
  EXPECT_EQ(clip->GetStoredSourceOffset(), Seconds(5));
  EXPECT_EQ(clip->GetSourceOffset(), Seconds(2));
  // Lengthening goes the other way: the end takes back 0.5 s of media, so the stored offset falls
  // from 5 to 10 - 3.5 - 2 = 4.5.
  clip->SetEnd(Seconds(3.5));
  EXPECT_EQ(clip->GetDuration(), Seconds(3.5));
  EXPECT_EQ(clip->GetSourceOffset(), Seconds(2));
  EXPECT_EQ(clip->GetStoredSourceOffset(), Seconds(4.5));

  // A forward clip stores the offset as given.
  Ptr<SimpleClip> forward(new SimpleClip(Ptr<VSound>(sound)));
  forward->SetDuration(Seconds(4));
  forward->SetSourceOffset(Seconds(2));
  EXPECT_EQ(forward->GetStoredSourceOffset(), Seconds(2));
  EXPECT_EQ(forward->GetTailLength(), Seconds(4));
}

TEST_F(SimpleClipTest, SoftEditFadesStandInForMissingFades) {
  ScopedAutoFade tenMs(Seconds(0.010));
  Ptr<SimpleClip> clip = ClipOfSeconds(1);
  // The fade states are 2 for an automatic fade standing in, 1 for the clip's own fade and 0 for
  // none. An own fade takes precedence over the automatic one, as the fade-in shows once it is
  // given 0.1 s.
  EXPECT_EQ(clip->GetFadeInState(), 2);
  EXPECT_EQ(clip->GetFadeOutState(), 2);
  EXPECT_EQ(clip->GetFadeInLength(), Seconds(0.010));
  EXPECT_EQ(clip->GetFadeOutLength(), Seconds(0.010));
  clip->SetFadeInLength(Seconds(0.1));
  EXPECT_EQ(clip->GetFadeInState(), 1);
  EXPECT_EQ(clip->GetFadeInLength(), Seconds(0.1));

  Ptr<SimpleClip> shortClip(new SimpleClip());
  shortClip->SetDuration(Samples(100));
  // The automatic fade is 480 samples, longer than this clip, so it is cut to the clip's 100.
  EXPECT_EQ(shortClip->GetFadeInLength(), Samples(100));
  // Play fade-out: room is the duration less 3 samples, less the automatic length when
  // it fits; 100 - 3 = 97 is below 480, so the fade-out plays over 97 samples.
  EXPECT_EQ(shortClip->GetPlayFadeOutLength(), Samples(97));
  EXPECT_EQ(clip->GetPlayFadeOutLength(), Seconds(0.010));
  Ptr<SimpleClip> tiny(new SimpleClip());
  tiny->SetDuration(Samples(4));
  // With 4 samples, taking off the 3 leaves a single one, and the clip gets no play fade-out.
  EXPECT_EQ(tiny->GetPlayFadeOutLength().GetPtu(), 0);
}

TEST_F(SimpleClipTest, WithoutAnAutomaticLengthFadeStatesFollowTheOwnFades) {
  Ptr<SimpleClip> clip = ClipOfSeconds(1);
  EXPECT_EQ(clip->GetFadeInState(), 0);
  EXPECT_EQ(clip->GetFadeInLength().GetPtu(), 0);
  clip->SetFadeOutLength(Seconds(0.2));
  EXPECT_EQ(clip->GetFadeOutState(), 1);
}

TEST_F(SimpleClipTest, FadeAtSyncPointAndRangeTests) {
  Ptr<SimpleClip> clip = ClipOfSeconds(4);
  clip->SetStart(Seconds(10));
  clip->SetFadeInLength(Seconds(1));
  clip->SetFadeOutLength(Seconds(1));
  // The clip spans 10 s to 14 s. A fade includes its first instant and excludes its last: the
  // fade-in covers 10 up to 11, the fade-out 13 up to 14, and the time between belongs to neither.
  EXPECT_EQ(clip->GetFadeAt(Seconds(10)), clip->GetFadeIn());
  EXPECT_EQ(clip->GetFadeAt(Seconds(11)), nullptr);
  EXPECT_EQ(clip->GetFadeAt(Seconds(13)), clip->GetFadeOut());
  EXPECT_EQ(clip->GetFadeAt(Seconds(14)), nullptr);

  clip->SetSourceOffset(Seconds(5));
  // The sync point is kept as a position in the media. 12 s is 2 s into the clip, and with the
  // source offset of 5 s that gives 7 s.
  clip->SetSyncPointTime(Seconds(12));
  EXPECT_EQ(clip->GetSyncPoint(), Seconds(7));
  EXPECT_EQ(clip->GetSyncPointTime(), Seconds(12));
  clip->MoveSyncPointTo(Seconds(20));
  // Moving the sync point moves the whole clip: it lies 2 s after the start, so the start becomes
  // 20 - 2 = 18.
  EXPECT_EQ(clip->GetStart(), Seconds(18));
  // MoveBy returns the distance moved. The clip now covers 15 s to 19 s, which the range tests
  // below rely on.
  EXPECT_EQ(clip->MoveBy(Seconds(-3)), -Seconds(3));

  // With true the clip must lie wholly inside the range, and equal edges count as inside. With
  // false an overlap is enough, but touching at 19 s is not an overlap.
  EXPECT_TRUE(clip->IsInTimeRange(Seconds(15), Seconds(19), true));
  EXPECT_FALSE(clip->IsInTimeRange(Seconds(16), Seconds(19), true));
  EXPECT_TRUE(clip->IsInTimeRange(Seconds(18), Seconds(30), false));
  EXPECT_FALSE(clip->IsInTimeRange(Seconds(19), Seconds(30), false));
}

TEST_F(SimpleClipTest, DescriptionCarriesChannelGainDepthAndLayer) {
  Ptr<FakeSound> sound(new FakeSound());
  Ptr<SimpleClip> clip(new SimpleClip(Ptr<VSound>(sound)));
  clip->SetName(u"Dialogue");
  // The suffix depends on the link group as well as the channel. Without a group there is none, a
  // pair gives _L and _R, larger counts give the index plus one (index 2 of 6 is _3), and a single
  // channel gives none. An index outside the count yields the error text.
  struct Case {
    int32_t linkGroup;
    int16_t index;
    int16_t count;
    const char16_t* suffix;
  } cases[] = {{0, 0, 2, u""},          {7, 0, 2, u"_L"}, {7, 1, 2, u"_R"},
               {7, 2, 2, u"channel error"}, {7, 2, 6, u"_3"}, {7, 0, 1, u""}};
  for (const Case& c : cases) {
    clip->SetLinkGroup(c.linkGroup);
    clip->SetChannel(c.index, c.count);
    // The two blanks after the bracket are expected: the gain's place stays empty at zero gain.
    EXPECT_EQ(std::u16string(clip->GetDescription()), u"Dialogue" + std::u16string(c.suffix) + u" (  24 bit )")
        << c.index << "/" << c.count;
  }
  clip->SetLinkGroup(0);
  clip->SetGainTenthsDb(-65);
  EXPECT_EQ(std::u16string(clip->GetDescription()), u"Dialogue ( -6.5 dB 24 bit )");
  // A sound that is not open drops the bit depth from the text, while the gain stays because it
  // belongs to the clip.
  sound->open = false;
  debugflags::NameDiagnostic.SetLevel(1);
  clip->SetLayer(3);
  EXPECT_EQ(std::u16string(clip->GetDescription()), u"Dialogue ( -6.5 dB ) layer 3");
  debugflags::NameDiagnostic.SetLevel(0);
}

TEST_F(SimpleClipTest, NamesAreCutTo63Characters) {
  Ptr<SimpleClip> clip(new SimpleClip());
  const std::u16string longName(100, u'x');
  clip->SetName(longName.c_str());
  EXPECT_EQ(std::u16string(clip->GetName()), std::u16string(63, u'x'));
}

TEST_F(SimpleClipTest, CloneCopiesFieldsAndGivesTheCopyItsOwnEq) {
  Ptr<FakeSound> sound(new FakeSound());
  Ptr<SimpleClip> clip(new SimpleClip(Ptr<VSound>(sound)));
  EqSettings eq;
  eq.trim = 25;
  eq.band[1].gain = 60;
  clip->SetEqSettings(&eq);
  clip->SetEqKeepFlag(false);
  clip->SetPhaseInverted(true);
  clip->SetHeardInPlaylist(true);
  Ptr<SimpleClip> fade(new SimpleClip());
  clip->SetFadeInClip(Ptr<VClip>(fade));
  Ptr<SimpleClip> copy = PtrCast<SimpleClip>(clip->Clone());
  ASSERT_TRUE(copy);
  // The copy needs its own module, or an EQ change on one clip would be heard on the other. The
  // settings inside are equal, and the sound is shared.
  EXPECT_NE(copy->GetEqModule().get(), clip->GetEqModule().get());
  EXPECT_EQ(copy->GetEqSettings()->trim, 25);
  EXPECT_EQ(copy->GetEqSettings()->band[1].gain, 60);
  EXPECT_FALSE(copy->GetEqKeepFlag());
  EXPECT_TRUE(copy->IsPhaseInverted());
  EXPECT_TRUE(copy->IsHeardInPlaylist());
  EXPECT_EQ(copy->GetSound().get(), sound.get());
  EXPECT_EQ(copy->GetFadeInClip(false).get(), fade.get());  // shared, not copied
  // Both clips hold the same fade clip, so each has to let go of it separately.
  clip->SetFadeInClip(Ptr<VClip>());
  copy->SetFadeInClip(Ptr<VClip>());
}

TEST_F(SimpleClipTest, EqSettingsLifecycle) {
  Ptr<SimpleClip> clip(new SimpleClip());
  EXPECT_FALSE(clip->HasEq());
  EXPECT_EQ(clip->GetEqSettings(), nullptr);
  EXPECT_FALSE(clip->GetEqKeepFlag());
  // HasEq asks whether the EQ is in use, not whether a module exists: after this call there are
  // settings to read and the keep flag is true, yet HasEq is still false. Passing real settings
  // turns it on.
  clip->SetEqSettings(nullptr);  // makes a module, disabled
  ASSERT_NE(clip->GetEqSettings(), nullptr);
  EXPECT_FALSE(clip->HasEq());
  EXPECT_TRUE(clip->GetEqKeepFlag());
  EqSettings eq;
  clip->SetEqSettings(&eq);
  EXPECT_TRUE(clip->HasEq());
  clip->SetEqBypassed(true);
  EXPECT_TRUE(clip->IsEqBypassed());
  EXPECT_TRUE(clip->IsEqOverridden());
  clip->RemoveEq();
  EXPECT_FALSE(clip->HasEq());
}

TEST_F(SimpleClipTest, MediaQueriesFollowTheSound) {
  Ptr<FakeSound> sound(new FakeSound());
  Ptr<SimpleClip> clip(new SimpleClip());
  // Without a sound the clip counts as offline and not imported, and its media rate falls back to
  // the system rate.
  EXPECT_TRUE(clip->IsMediaOffline());
  EXPECT_EQ(clip->GetMediaRate(), (ClipRate{48000, 1}));
  EXPECT_FALSE(clip->IsMediaImported());
  clip->SetSound(Ptr<VSound>(sound));
  EXPECT_FALSE(clip->IsMediaOffline());
  // The sound is changed behind the clip's back: the answer has to follow it without another
  // SetSound.
  sound->SetOnline(false);
  EXPECT_TRUE(clip->IsMediaOffline());
  sound->imported = true;
  EXPECT_TRUE(clip->IsMediaImported());
  EXPECT_FALSE(clip->HasComponent());
  // The media channel picks the slot on the sound where the component is kept, so it is set before
  // SetComponent.
  clip->SetMediaChannel(1);
  Ptr<SimpleClip> component(new SimpleClip());
  clip->SetComponent(Ptr<VObject>(component));
  EXPECT_TRUE(clip->HasComponent());
  EXPECT_EQ(sound->GetComponent(1).get(), component.get());
  // Releasing the media keeps the identity.
  clip->ReleaseMedia();
  EXPECT_EQ(clip->GetMediaGuid(), sound->GetGuid());

  // The second value is the same in both calls, so the first one decides here: 0 makes the GUID
  // temporary and 1 does not.
  clip->SetStoredMediaGuid(MediaGuid(0, 0x12345678EEEEEEEEull));
  EXPECT_TRUE(clip->HasTemporaryGuid());
  clip->SetStoredMediaGuid(MediaGuid(1, 0x12345678EEEEEEEEull));
  EXPECT_FALSE(clip->HasTemporaryGuid());
}

// Tape mode: each check in turn fails with its own log line and user warning.
TEST_F(SimpleClipTest, TapeModeChecksFailInOrderWithTheirWarnings) {
  ScopedTempFolder folder("orvix-tape");
  // This file must really exist, because the last check in the table looks at whether it can be
  // written.
  const std::filesystem::path file = folder / "ABC_0000000A_00000001.wav";
  { std::ofstream(file) << "RIFF"; }
  const std::u16string path = plat::Utf8ToUtf16(file.string());
  ASSERT_TRUE(MediaGuid::IsMediaGuidFileName(path.c_str()));
  const std::u16string foreign = plat::Utf8ToUtf16((folder / "take1.wav").string());
  // This name has the native form but no file is created for it, so it gets past the name check
  // and fails at the writeable one.
  const std::u16string missing = plat::Utf8ToUtf16((folder / "ABC_0000000A_00000002.wav").string());

  SetRecordDepthQuery([] { return int32_t(1); });  // 24-bit recording
  Ptr<FakeSound> sound(new FakeSound());
  Ptr<SimpleClip> clip(new SimpleClip());
  {
    // A clip without a sound is logged but raises no user warning, unlike the steps below.
    LogCapture log;
    EXPECT_FALSE(clip->GetIsCompatibleWithTapeMode());
    EXPECT_TRUE(log.Contains("SimpleClip::GetIsCompatibleWithTapeMode: no sound ptr"));
    EXPECT_FALSE(log.Contains("User Warning"));
  }
  clip = new SimpleClip(Ptr<VSound>(sound));
  struct Step {
    std::function<void()> breakIt;
    std::function<void()> mendIt;
    std::string logLine;
    std::string warning;
  };
  // The order of the steps matters. The empty file name is mended to the foreign one, which is
  // itself the next fault, so that next step has nothing to break and its mend brings in the
  // native path the later steps need.
  const std::vector<Step> steps = {
      {[&] { sound->rateNumerator = 44100; }, [&] { sound->rateNumerator = 48000; },
       "GetIsCompatibleWithTapeMode: not matching sample rate", "Not matching sample rate. Cannot overwrite record"},
      {[&] { clip->SetRate(ClipRate{44100, 1}); }, [&] { clip->SetRate(ClipRate{-1, 1}); },
       "not matching sample rate: clip is stretched", "Not matching sample rate. Clip is stretched. Cannot overwrite record"},
      {[&] { sound->bytesPerSample = 2; }, [&] { sound->bytesPerSample = 3; },
       "not matching bit depth to system record depth", "Not matching bit depth. Cannot overwrite record"},
      {[&] { sound->channels = 2; }, [&] { sound->channels = 1; }, "not a mono file",
       "Clip is not mono. Cannot overwrite record"},
      {[&] { sound->fileName.clear(); }, [&] { sound->fileName = foreign; }, "Cant obtain filename",
       "Clip: Cant obtain filename. Cannot overwrite record"},
      {[] {}, [&] { sound->fileName = path; }, "take1.wav is not a native file",
       "take1.wav is not a native file. Cannot overwrite record"},
      {[&] { sound->wav = false; }, [&] { sound->wav = true; }, "is not a wave file",
       "ABC_0000000A_00000001.wav is not a wav file. Cannot overwrite record"},
      {[&] { sound->fileName = missing; }, [&] { sound->fileName = path; }, "is not writeable",
       "ABC_0000000A_00000002.wav is not writeable. Cannot overwrite record"},
  };
  for (const Step& step : steps) {
    step.breakIt();
    // A new capture for each step keeps a line logged by an earlier one from satisfying this
    // check.
    LogCapture log;
    EXPECT_FALSE(clip->GetIsCompatibleWithTapeMode()) << step.logLine;
    EXPECT_TRUE(log.Contains(step.logLine)) << step.logLine;
    EXPECT_TRUE(log.Contains("User Warning - ") && log.Contains(step.warning)) << log.Text();
    // Each fault is undone before the next, otherwise the earlier check would fail again and hide
    // the one under test.
    step.mendIt();
  }
  EXPECT_TRUE(clip->GetIsCompatibleWithTapeMode());
  SetRecordDepthQuery(nullptr);
  // Without a studio model to answer the record depth, no clip qualifies.
  EXPECT_FALSE(clip->GetIsCompatibleWithTapeMode());
}

}  // namespace
