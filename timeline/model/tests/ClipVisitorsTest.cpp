// The clip visitors: media identity exchange, counting, flag clearing, selection
// bookkeeping and default colours.
#include "timeline/model/ClipVisitors.h"

#include <gtest/gtest.h>

#include "base/tests/LogCapture.h"
#include "media/audio/ClipEq.h"
#include "timeline/model/BufferClip.h"
#include "timeline/model/SimpleClip.h"
#include "timeline/model/VideoClip.h"
#include "timeline/model/tests/ClipTestSupport.h"

namespace {

// Runs the clip visitors on hand-made clips and checks both what they return and what they leave
// behind on the clip. The exchange tests share a fixture with a media store, one replacement sound
// and a map from an identity and channel to its substitute. Each of them fills the map first and
// then passes a clip through Exchange, whose result tells whether the clip was matched, not
// whether the new media was found. The later tests call the counting, flag, extent and colour
// functions directly and need no store.
SAMPLE64 Samples(int64_t n) { return SAMPLE64(n); }

const MediaGuid kOld(0x100000000ull, 0x1111);
const MediaGuid kNew(0x100000000ull, 0x2222);

Ptr<FakeSound> SoundOf(const MediaGuid& guid, int32_t channels) {
  Ptr<FakeSound> sound(new FakeSound());
  sound->SetGuid(guid);
  sound->channels = channels;
  return sound;
}

Ptr<SimpleClip> ClipPlaying(const Ptr<FakeSound>& sound, int16_t channel) {
  Ptr<SimpleClip> clip(new SimpleClip(Ptr<VSound>(sound)));
  clip->SetMediaChannel(channel);
  return clip;
}

class ExchangeTest : public ::testing::Test {
 protected:
  // The members are initialised before this body runs, so the replacement exists here although it
  // is declared after the store.
  ExchangeTest() { store.Add(Ptr<VMedia>(replacement)); }
  bool Exchange(const Ptr<VClip>& clip) { return ExchangeMultiMediaGuids(clip, &map); }

  FakeMediaStore store;
  // Four channels, so the channels 1 and 2 that the multichannel test ends up on exist in the new
  // sound.
  Ptr<FakeSound> replacement = SoundOf(kNew, 4);
  MediaGuidExchangeMap map;
};

TEST_F(ExchangeTest, AMonoClipIsFoundUnderTheAnyChannelKey) {
  Ptr<SimpleClip> clip = ClipPlaying(SoundOf(kOld, 1), 0);
  // The key is an identity and a channel, where -1 stands for any channel. The value holds the new
  // identity, the new channel and a rate as a pair of numbers.
  map[{kOld, -1}] = MediaGuidExchange{kNew, -1, 0, 1};
  EXPECT_TRUE(Exchange(Ptr<VClip>(clip)));
  EXPECT_EQ(clip->GetSound().get(), replacement.get());
  EXPECT_EQ(clip->GetMediaGuid(), kNew);
}

TEST_F(ExchangeTest, AChannelOfAMultichannelSoundMatchesOnlyItsChannelOrAny) {
  Ptr<FakeSound> four = SoundOf(kOld, 4);
  map[{kOld, 0}] = MediaGuidExchange{kNew, -1, 0, 1};
  map[{kOld, 3}] = MediaGuidExchange{kNew, -1, 0, 1};
  // Entries for channels 0 and 3 do not serve a clip on channel 2: a four-channel sound gets no
  // fallback to channel 0, unlike the mono sound in the next test.
  EXPECT_FALSE(Exchange(Ptr<VClip>(ClipPlaying(four, 2))));
  map[{kOld, 2}] = MediaGuidExchange{kNew, 1, 0, 1};
  Ptr<SimpleClip> clip = ClipPlaying(four, 2);
  EXPECT_TRUE(Exchange(Ptr<VClip>(clip)));
  EXPECT_EQ(clip->GetChannel(), 1);  // the map's new channel
  // The exact entry has to go so that the any-channel entry is the one that answers. The entries
  // for 0 and 3 stay and still must not match.
  map.erase({kOld, 2});
  map[{kOld, -1}] = MediaGuidExchange{kNew, -1, 0, 1};
  // A new clip is needed because the exchanged one now carries kNew and would no longer be looked
  // up under kOld.
  clip = ClipPlaying(four, 2);
  EXPECT_TRUE(Exchange(Ptr<VClip>(clip)));
  EXPECT_EQ(clip->GetChannel(), 2);  // -1 keeps it
}

TEST_F(ExchangeTest, AMonoSoundOnAnOtherChannelFallsBackToChannelZero) {
  map[{kOld, 0}] = MediaGuidExchange{kNew, -1, 0, 1};
  // The clip sits on channel 1 and the map has neither that channel nor -1, so the match can come
  // only from the key with channel 0.
  EXPECT_TRUE(Exchange(Ptr<VClip>(ClipPlaying(SoundOf(kOld, 1), 1))));
}

TEST_F(ExchangeTest, AReverseClipKeepsPlayingBackwards) {
  Ptr<SimpleClip> clip = ClipPlaying(SoundOf(kOld, 1), 0);
  clip->SetRate(ClipRate{-44100, 1});
  // The map's rate is positive. The clip supplies the direction and the map the size, so -44100
  // becomes -48000.
  map[{kOld, -1}] = MediaGuidExchange{kNew, -1, 48000, 1};
  EXPECT_TRUE(Exchange(Ptr<VClip>(clip)));
  EXPECT_EQ(clip->GetRate(), (ClipRate{-48000, 1}));
  Ptr<SimpleClip> forward = ClipPlaying(SoundOf(kOld, 1), 0);
  EXPECT_TRUE(Exchange(Ptr<VClip>(forward)));
  EXPECT_EQ(forward->GetRate(), (ClipRate{48000, 1}));
}

TEST_F(ExchangeTest, TheOldProfileComponentGoes) {
  Ptr<FakeSound> sound = SoundOf(kOld, 1);
  Ptr<SimpleClip> clip = ClipPlaying(sound, 0);
  // A plain clip serves as the component, since the slot takes a VObject. It hangs on the
  // replacement sound, and the clip must still report no component after the exchange.
  replacement->SetComponent(0, Ptr<VObject>(new SimpleClip()));
  map[{kOld, -1}] = MediaGuidExchange{kNew, -1, 0, 1};
  EXPECT_TRUE(Exchange(Ptr<VClip>(clip)));
  EXPECT_FALSE(clip->HasComponent());
}

TEST_F(ExchangeTest, AnIdentityWithoutMediaLeavesTheClipAsItWas) {
  const MediaGuid nowhere(0x100000000ull, 0x9999);
  Ptr<FakeSound> sound = SoundOf(kOld, 1);
  Ptr<SimpleClip> clip = ClipPlaying(sound, 0);
  // Channel 3 differs from the clip's channel 0, so a half-applied entry would show. The result is
  // still true because the entry matched, even though the store has no such media.
  map[{kOld, -1}] = MediaGuidExchange{nowhere, 3, 48000, 1};
  EXPECT_TRUE(Exchange(Ptr<VClip>(clip)));
  EXPECT_EQ(clip->GetSound().get(), sound.get());
  EXPECT_EQ(clip->GetChannel(), 0);
}

TEST_F(ExchangeTest, AnOfflineClipOnAnOtherChannelWarnsTheUser) {
  LogCapture log;
  Ptr<SimpleClip> clip(new SimpleClip());
  // With no sound attached, the stored identity is what the map is searched for.
  clip->SetStoredMediaGuid(kOld);
  clip->SetMediaChannel(1);
  map[{kOld, 1}] = MediaGuidExchange{kNew, -1, 0, 1};
  EXPECT_TRUE(Exchange(Ptr<VClip>(clip)));
  EXPECT_TRUE(log.Contains("User Warning - Media Offline @:"));
  EXPECT_EQ(clip->GetSound().get(), replacement.get());
}

TEST_F(ExchangeTest, VideoClipsTakeTheNewIdentityAndSource) {
  LogCapture log;
  Ptr<FakeVideoSource> oldSource(new FakeVideoSource());
  oldSource->SetGuid(kOld);
  Ptr<FakeVideoSource> newSource(new FakeVideoSource());
  newSource->SetGuid(kNew);
  // Kind 3 has a colour of its own, so the colour check below shows that the exchange recoloured
  // the clip from its new source.
  newSource->SetCodingKind(3);
  store.Add(Ptr<VMedia>(newSource));
  Ptr<VideoClip> clip(new VideoClip());
  clip->SetDuration(Samples(1920 * 10));
  clip->SetVideoSource(Ptr<VVideoSource>(oldSource));
  map[{kOld, -1}] = MediaGuidExchange{kNew, -1, 0, 1};
  EXPECT_TRUE(Exchange(Ptr<VClip>(clip)));
  EXPECT_EQ(clip->GetVideoSource().get(), newSource.get());
  EXPECT_EQ(clip->GetColour(), 0xFF1BF132u);
  EXPECT_TRUE(log.Contains("ExchangeMultiMediaGuids: Substitute video guid, got media = 1"));

  // An identity the store does not know: the clip goes offline under it.
  const MediaGuid nowhere(0x100000000ull, 0x9999);
  // The key is now kNew, the identity that the first exchange gave the clip.
  map[{kNew, -1}] = MediaGuidExchange{nowhere, -1, 0, 1};
  EXPECT_TRUE(Exchange(Ptr<VClip>(clip)));
  EXPECT_TRUE(clip->IsMediaOffline());
  // An audio clip keeps its old sound when the store lacks the new identity, but a video clip
  // takes the identity and goes offline.
  EXPECT_EQ(clip->GetMediaGuid(), nowhere);
  EXPECT_EQ(clip->GetColour(), 0xFF7878FFu);
  EXPECT_TRUE(log.Contains("got media = 0"));
}

TEST_F(ExchangeTest, OtherClipsAreNotExchanged) {
  LogCapture log;
  int16_t block[4] = {};
  Ptr<VClip> buffer(new BufferClip(block, 4, 2));
  // The map is empty, so false alone would prove little. The log line shows that the clip was
  // turned away for its type.
  EXPECT_FALSE(Exchange(buffer));
  EXPECT_TRUE(log.Contains("Unknown clip type"));
}

TEST(CountClipsVisitor, CountsALinkedPairOnceUnderAWideChannelLimit) {
  Ptr<SimpleClip> left(new SimpleClip());
  Ptr<SimpleClip> right(new SimpleClip());
  left->SetLinkGroup(4);
  right->SetLinkGroup(4);
  left->SetChannel(0, 2);
  right->SetChannel(1, 2);
  Ptr<VideoClip> picture(new VideoClip());
  const Ptr<VClip> clips[] = {Ptr<VClip>(left), Ptr<VClip>(right), Ptr<VClip>(picture)};
  struct Case {
    CountClipsFilter* filter;
    int32_t expected;
  };
  // The first number picks the kind of clip: 0 audio, 1 video, -1 both. The second is the channel
  // limit: at 8 the linked pair counts as one, at 1 each half counts.
  CountClipsFilter wide{0, 8};
  CountClipsFilter narrow{0, 1};
  CountClipsFilter any{-1, 8};
  CountClipsFilter video{1, 8};
  // Three clips are visited: with both kinds and limit 8 the pair gives 1 and the picture 1,
  // making 2. A null filter counts each clip, links or not, making 3.
  for (const Case& c : {Case{&wide, 1}, Case{&narrow, 2}, Case{&any, 2}, Case{&video, 1}, Case{nullptr, 3}}) {
    int32_t counter = 0;
    // The visitor returns false for each of these clips, counted or not; the result is in the
    // counter.
    for (const Ptr<VClip>& clip : clips) EXPECT_FALSE(CountClipsVisitor(clip, &counter, c.filter));
    EXPECT_EQ(counter, c.expected);
  }
}

TEST(ClipFlagVisitors, ClearEqBypassDropsAnEqThatIsNotKept) {
  Ptr<SimpleClip> clip(new SimpleClip());
  EXPECT_FALSE(ClearEqBypassVisitor(Ptr<VClip>(clip)));
  EqSettings eq;
  clip->SetEqSettings(&eq);
  clip->SetEqBypassed(true);
  EXPECT_TRUE(ClearEqBypassVisitor(Ptr<VClip>(clip)));
  EXPECT_FALSE(clip->IsEqBypassed());
  EXPECT_TRUE(clip->HasEq());  // kept (the keep flag is set on a new module)
  // With the keep flag off, clearing the bypass also removes the module, so the settings read back
  // as null.
  clip->SetEqKeepFlag(false);
  clip->SetEqBypassed(true);
  EXPECT_TRUE(ClearEqBypassVisitor(Ptr<VClip>(clip)));
  EXPECT_EQ(clip->GetEqSettings(), nullptr);
}

TEST(ClipFlagVisitors, TagsFollowTheSelection) {
  Ptr<SimpleClip> clip(new SimpleClip());
  EXPECT_FALSE(ClearTagVisitor(Ptr<VClip>(clip)));
  clip->SetSelected(true);
  EXPECT_TRUE(TagSelectedVisitor(Ptr<VClip>(clip)));
  EXPECT_TRUE(clip->IsTagged());
  EXPECT_TRUE(ClearTagVisitor(Ptr<VClip>(clip)));
  EXPECT_FALSE(clip->IsTagged());
  clip->SetSelected(false);
  // A tag left on an unselected clip is taken off, so this visitor clears as well as sets, and its
  // result mirrors the selection.
  clip->SetTagged(true);
  EXPECT_FALSE(TagSelectedVisitor(Ptr<VClip>(clip)));
  EXPECT_FALSE(clip->IsTagged());
}

TEST(ClipFlagVisitors, SelectedExtentCoversEverySelectedClip) {
  Ptr<SimpleClip> a(new SimpleClip());
  a->SetStart(Samples(1000));
  a->SetDuration(Samples(500));
  Ptr<SimpleClip> b(new SimpleClip());
  b->SetStart(Samples(200));
  b->SetDuration(Samples(100));
  Ptr<SimpleClip> unselected(new SimpleClip());
  unselected->SetStart(Samples(0));
  unselected->SetDuration(Samples(5000));
  a->SetSelected(true);
  b->SetSelected(true);
  // Both ends start undefined so that the first selected clip sets them. A start of 0 would
  // already lie below both clips and never move.
  SAMPLE64 start = SAMPLE64::Undefined();
  SAMPLE64 end = SAMPLE64::Undefined();
  EXPECT_TRUE(SelectedExtentVisitor(Ptr<VClip>(a), &start, &end));
  // The first clip gives 1000 to 1500. This one spans 200 to 300, so it pulls the start down and
  // must leave the end alone.
  EXPECT_TRUE(SelectedExtentVisitor(Ptr<VClip>(b), &start, &end));
  // This clip spans 0 to 5000 and would widen both ends if it were taken in.
  EXPECT_FALSE(SelectedExtentVisitor(Ptr<VClip>(unselected), &start, &end));
  EXPECT_EQ(start, Samples(200));
  EXPECT_EQ(end, Samples(1500));
}

TEST(SetDefaultColour, AudioClipsByMarkAndVideoClipsByCoding) {
  Ptr<SimpleClip> audio(new SimpleClip());
  SetDefaultColour(*audio);
  EXPECT_EQ(audio->GetColour(), 0xFF73BEFAu);
  audio->SetMarked(true);
  SetDefaultColour(*audio);
  EXPECT_EQ(audio->GetColour(), 0xFFD2A925u);

  const struct {
    int32_t kind;
    uint32_t colour;
  } kinds[] = {{1, 0xFF64CD55u}, {2, 0xFFF19309u}, {3, 0xFF1BF132u}, {7, 0xFF7878FFu}};
  for (const auto& k : kinds) {
    Ptr<FakeVideoSource> source(new FakeVideoSource());
    source->SetCodingKind(k.kind);
    Ptr<VideoClip> clip(new VideoClip());
    clip->SetVideoSource(Ptr<VVideoSource>(source));
    SetDefaultColour(*clip);
    EXPECT_EQ(clip->GetColour(), k.colour) << k.kind;
  }
}

}  // namespace
