// Archive forms of the clips at every version their layouts change.
//
// For each version a fixture is written byte by byte from the documented layout (not
// by the clip code), and the clip's stored body must equal it; loading the fixture must
// give back exactly the fields that version carries, and defaults for the others.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/tests/LogCapture.h"
#include "platform/WinText.h"
#include "platform/tests/ScopedTempFolder.h"
#include "runtime/FileArchive.h"
#include "timeline/model/ClipEqModule.h"
#include "timeline/model/SimpleClip.h"
#include "timeline/model/VideoClip.h"
#include "timeline/model/tests/ClipTestSupport.h"

namespace {

// The versions at which a clip layout changes, with neighbours on both sides.
const int32_t kVersions[] = {4, 5, 7, 8, 9, 10, 11, 12, 13, 15, 16, 17, 21, 22, 23, 24, 25, 50,
                             51, 52, 58, 59, 60, 69, 70, 71, 81, 82, 83, 84, 85, 86, 87};

SAMPLE64 Samples(int64_t n) { return SAMPLE64(n); }

// Each call appends to the end of one byte string, so the order of calls is the layout, with no
// padding between fields. Bytes are taken from memory as they lie, so the fixture has the byte
// order of the machine running the test.
class Fixture {
 public:
  // The width written is that of the argument's type, which makes the type part of the layout. A
  // literal needs it spelt out: Put<uint8_t>(0) adds one byte, while a bare Put(0) would add four
  // and shift every later field.
  template <typename T>
  void Put(T value) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&value);
    bytes.insert(bytes.end(), p, p + sizeof(T));
  }
  // A time is stored as its PTU count in eight bytes, not as a count of samples.
  void Time(const SAMPLE64& t) { Put<int64_t>(t.GetPtu()); }
  // A name takes 64 UTF-16 units, 128 bytes, whatever its length. "Take 4" is six units and 58
  // zeros; a name of 64 units or more would fill the field and leave no zero at its end.
  void Name(const std::u16string& name) {
    for (int i = 0; i < 64; ++i) Put<char16_t>(i < int(name.size()) ? name[std::size_t(i)] : u'\0');
  }
  void Guid(const MediaGuid& g) {
    Put<uint64_t>(g.GetFirst());
    Put<uint64_t>(g.GetSecond());
  }
  std::vector<uint8_t> bytes;
};

// Field values every clip of these tests carries.
struct SharedFields {
  SAMPLE64 duration = Samples(96000);
  SAMPLE64 sourceOffset = Samples(4800);
  SAMPLE64 start = Samples(480000);
  SAMPLE64 origin = Samples(120000);
  SAMPLE64 syncPoint = Samples(9600);
  // This value goes through SetMediaChannel and is read back with GetChannel. It is separate from
  // channelIndex below, which goes through SetChannel and is read with GetChannelIndex, although
  // both are 1 here.
  int16_t channel = 1;
  int16_t layer = 2;
  uint8_t transparent = 1;
  std::u16string name = u"Take 4";
  // The top byte is zero on purpose for the checks: versions up to 51 must load the colour with
  // that byte set, and a value that already had it set could not show the difference.
  uint32_t colour = 0x00123456;
  int32_t trackIndex = 5;
  int32_t gain = -60;
  SAMPLE64 fadeIn = Samples(480);
  SAMPLE64 fadeOut = Samples(960);
  ClipRate rate{48000, 1};
  uint8_t muted = 1;
  int32_t linkGroup = 9;
  int16_t channelIndex = 1;
  int16_t channelCount = 2;
  // The order is fade-in level, fade-in curve, fade-out level, fade-out curve. Fill, WriteShared
  // and ExpectShared each index or walk the array in this order, so they must change together.
  int32_t levels[4] = {-60, 20, -90, 80};
  uint8_t selected = 1;
  uint8_t marked = 1;
};

// The values go in through the clip's setters, while WriteShared puts the same values down as
// bytes. A field added to one must be added to the other, or the stored body and the fixture part
// ways.
void Fill(VClip& clip, const SharedFields& f) {
  clip.SetStart(f.start);
  clip.SetDuration(f.duration);
  clip.SetSourceOffset(f.sourceOffset);
  clip.SetOriginTime(f.origin);
  clip.SetSyncPoint(f.syncPoint);
  clip.SetMediaChannel(f.channel);
  clip.SetLayer(f.layer);
  clip.SetTransparent(f.transparent != 0);
  clip.SetName(f.name.c_str());
  clip.SetColour(f.colour);
  clip.SetTrackIndex(f.trackIndex);
  clip.SetGainTenthsDb(f.gain);
  clip.SetFadeInLength(f.fadeIn);
  clip.SetFadeOutLength(f.fadeOut);
  clip.SetRate(f.rate);
  clip.SetMuted(f.muted != 0);
  clip.SetLinkGroup(f.linkGroup);
  clip.SetChannel(f.channelIndex, f.channelCount);
  clip.GetFadeIn()->level = f.levels[0];
  clip.GetFadeIn()->curve = f.levels[1];
  clip.GetFadeOut()->level = f.levels[2];
  clip.GetFadeOut()->curve = f.levels[3];
  clip.SetSelected(f.selected != 0);
  clip.SetMarked(f.marked != 0);
}

// The shared part as documented, with both fade clips empty.
void WriteShared(Fixture& out, const SharedFields& f, int32_t v) {
  // Before version 5 the first time is the clip's end, not its length: 480000 + 96000 = 576000
  // samples. From 5 on it is the duration, 96000.
  out.Time(v >= 5 ? f.duration : f.start + f.duration);
  out.Time(f.sourceOffset);
  out.Time(f.start);
  out.Put(f.channel);
  out.Put(f.layer);
  out.Put(f.transparent);
  // Up to version 12 one more byte, written as zero, follows the transparent flag. Leaving it out
  // would move the name and everything after it by a byte.
  if (v <= 12) out.Put<uint8_t>(0);
  out.Name(f.name);
  out.Put(f.colour);
  if (v >= 8) out.Time(f.origin);
  if (v >= 9) out.Put(f.trackIndex);
  // Both forms of the gain take four bytes, so the body's size cannot tell them apart. From 60 it
  // is an integer, -60; from 11 to 59 it is the linear factor for that level, about 0.501; below
  // 11 there is none.
  if (v >= 60) {
    out.Put(f.gain);
  } else if (v >= 11) {
    out.Put(static_cast<float>(TenthsDbToGain(f.gain)));
  }
  if (v >= 15) out.Time(f.syncPoint);
  if (v >= 16) {
    out.Time(f.fadeIn);
    out.Time(f.fadeOut);
  }
  if (v >= 22) {
    out.Put(f.rate.numerator);
    out.Put(f.rate.denominator);
  }
  // The two words are the references to the fade-in and fade-out clips, with -1 standing for no
  // object.
  if (v >= 23) {
    out.Put<int32_t>(-1);
    out.Put<int32_t>(-1);
  }
  if (v >= 70) {
    out.Put(f.muted);
    out.Put(f.linkGroup);
    out.Put(f.channelIndex);
    out.Put(f.channelCount);
    for (int32_t level : f.levels) out.Put(level);
  }
  if (v >= 71) out.Put(f.selected);
  // Version 83 alone keeps the mark in the shared part, hence the equality. From 84 on it follows
  // the fields of the clip's own class, so the tests for each class write it themselves.
  if (v == 83) out.Put(f.marked);
}

// What a clip loaded from version v must hold.
void ExpectShared(VClip& clip, const SharedFields& f, int32_t v) {
  SCOPED_TRACE("version " + std::to_string(v));
  // This holds for version 4 too, where the file has only the end: 576000 less the start of 480000
  // gives 96000 again.
  EXPECT_EQ(clip.GetDuration(), f.duration);
  EXPECT_EQ(clip.GetStoredSourceOffset(), f.sourceOffset);
  EXPECT_EQ(clip.GetStart(), f.start);
  EXPECT_EQ(clip.GetChannel(), f.channel);
  EXPECT_EQ(clip.GetLayer(), f.layer);
  EXPECT_EQ(clip.IsTransparent(), f.transparent != 0);
  EXPECT_EQ(std::u16string(clip.GetName()), f.name);
  // Old files give a colour with the top byte filled in, so 0x00123456 comes back as 0xFF123456 up
  // to version 51 and unchanged from 52.
  EXPECT_EQ(clip.GetColour(), v <= 51 ? (f.colour | 0xFF000000u) : f.colour);
  // Without a stored origin the clip takes its own start as the origin, not zero.
  EXPECT_EQ(clip.GetOriginTime(), v >= 8 ? f.origin : f.start);
  // The default depends on the kind of clip: -1 where GetClipType is 1, and 0 for the others.
  EXPECT_EQ(clip.GetTrackIndex(), v >= 9 ? f.trackIndex : clip.GetClipType() == 1 ? -1 : 0);
  // Versions 11 to 59 keep a linear float; it reads back through the level rule.
  const int32_t floatGain = GainToTenthsDb(static_cast<float>(TenthsDbToGain(f.gain)));
  // The expected value for 11 to 59 passes through the same narrowing to float as the fixture's,
  // so any rounding on the way is allowed for instead of being taken for an error.
  EXPECT_EQ(clip.GetGainTenthsDb(), v >= 60 ? f.gain : v >= 11 ? floatGain : 0);
  EXPECT_EQ(clip.GetSyncPoint(), v >= 15 ? f.syncPoint : SAMPLE64());
  EXPECT_EQ(clip.GetFadeIn()->length, v >= 16 ? f.fadeIn : SAMPLE64());
  EXPECT_EQ(clip.GetFadeOut()->length, v >= 16 ? f.fadeOut : SAMPLE64());
  EXPECT_EQ(clip.GetRate(), v >= 22 ? f.rate : ClipRate{});
  // The flags are compared with the version alone. That works because SharedFields sets them all
  // to 1 and a clip without the field must read false; changing a flag there to 0 would break
  // these checks.
  EXPECT_EQ(clip.IsMuted(), v >= 70);
  EXPECT_EQ(clip.GetLinkGroup(), v >= 70 ? f.linkGroup : 0);
  EXPECT_EQ(clip.GetChannelIndex(), v >= 70 ? f.channelIndex : -1);
  EXPECT_EQ(clip.GetFadeIn()->level, v >= 70 ? f.levels[0] : -30);
  EXPECT_EQ(clip.GetFadeIn()->curve, v >= 70 ? f.levels[1] : 50);
  EXPECT_EQ(clip.GetFadeOut()->level, v >= 70 ? f.levels[2] : -30);
  EXPECT_EQ(clip.GetFadeOut()->curve, v >= 70 ? f.levels[3] : 50);
  // The cache key has no place in the layout, so a loaded clip must have -1 at every version.
  EXPECT_EQ(clip.GetFadeIn()->cacheKey, -1);
  EXPECT_EQ(clip.IsSelected(), v >= 71);
  // The mark must load from 83 on, whichever of its two places in the body that version uses.
  EXPECT_EQ(clip.IsMarked(), v >= 83);
}

// Names and bodies run in parallel: slot 0 is the list of roots and slot 1 the object under test.
// The tests rely on the same numbering when they look at bodies[1] of an archive the clip code
// wrote.
ClipTestArchive::Image ImageOf(const std::string& className, const std::vector<uint8_t>& body, int32_t version) {
  ClipTestArchive::Image image;
  image.version = version;
  image.classNames = {"VList", className};
  Fixture roots;
  roots.Put<int32_t>(1);
  roots.Put<int32_t>(1);
  image.bodies = {roots.bytes, body};
  return image;
}

class ClipArchiveVersions : public ::testing::TestWithParam<int32_t> {
 protected:
  // The automatic fade is held at zero for the whole test, as gtest builds this object before the
  // body runs and destroys it afterwards. ExpectShared wants fade lengths of zero below version
  // 16.
  ScopedAutoFade noAutoFade{SAMPLE64()};
};

TEST_P(ClipArchiveVersions, SimpleClipBodyMatchesTheDocumentedLayoutAndLoadsBack) {
  const int32_t v = GetParam();
  FakeMediaStore store;
  Ptr<FakeSound> sound(new FakeSound());
  // The fixture carries only the sound's identity, so the loaded clip can hold this very object
  // only by finding it in the store.
  store.Add(Ptr<VMedia>(sound));
  SharedFields f;
  Ptr<SimpleClip> clip(new SimpleClip());
  Fill(*clip, f);
  clip->SetStoredMediaGuid(sound->GetGuid());
  clip->SetPhaseInverted(true);

  Fixture expected;
  WriteShared(expected, f, v);
  if (v <= 12) {
    expected.Put<int32_t>(-1);  // the sound as an object: none
  } else {
    expected.Guid(sound->GetGuid());
  }
  if (v >= 70) expected.Put<int32_t>(-1);  // no EQ module
  // The phase flag is a four-byte integer here, unlike the one-byte flags of the video clip.
  if (v >= 82) expected.Put<int32_t>(1);
  if (v >= 84) expected.Put(f.marked);

  ClipTestArchive::Image image;
  bool clean = false;
  Ptr<VObject> loaded = RoundTrip(Ptr<VObject>(clip), v, &image, &clean);
  // Two names mean that only the list and the clip were written, with no further object. The
  // assertion also guards the indexing of slot 1 below.
  ASSERT_EQ(image.classNames.size(), 2u);
  EXPECT_EQ(image.classNames[1], "SimpleClip");
  EXPECT_EQ(image.bodies[1], expected.bytes) << "version " << v;
  EXPECT_TRUE(clean);

  // Load the independent fixture, not our own output.
  ClipTestArchive in(ImageOf("SimpleClip", expected.bytes, v), true);
  in.Load();
  // Together with the count of unread bytes this shows that the loader consumed the body exactly,
  // neither running past its end nor leaving a field behind.
  EXPECT_FALSE(in.Overran());
  EXPECT_EQ(in.UnreadBytes(), 0u);
  Ptr<SimpleClip> back = PtrCast<SimpleClip>(in.GetNextObject());
  ASSERT_TRUE(back);
  ExpectShared(*back, f, v);
  EXPECT_EQ(back->IsPhaseInverted(), v >= 82);
  if (v > 12) {
    EXPECT_EQ(back->GetSound().get(), sound.get());
  } else {
    EXPECT_FALSE(back->GetSound());
  }
  (void)loaded;
}

TEST_P(ClipArchiveVersions, VideoClipBodyMatchesTheDocumentedLayoutAndLoadsBack) {
  const int32_t v = GetParam();
  FakeMediaStore store;
  Ptr<FakeVideoSource> source(new FakeVideoSource());
  store.Add(Ptr<VMedia>(source));
  SharedFields f;
  f.duration = Samples(96000);        // 50 frames at 25 fps
  f.start = Samples(480000);          // on a frame
  f.fadeIn = f.fadeOut = SAMPLE64();  // video clips carry none here
  Ptr<VideoClip> clip(new VideoClip());
  Fill(*clip, f);
  clip->SetMediaGuid(source->GetGuid());
  clip->SetFrameRate(FrameRate(30000, 1001, true));
  clip->SetFlipped(true);
  clip->SetSwitchFields(true);
  // The source length as the clip last saw it.
  clip->SetVideoSource(Ptr<VVideoSource>(source));
  // Rate and duration are set again once the source is attached, so the stored values are these
  // whatever attaching it did to them.
  clip->SetFrameRate(FrameRate(30000, 1001, true));
  clip->SetDuration(f.duration);
  (void)clip->OriginalDuration();
  // The length is read after the media is let go, so it has to come from what the clip itself
  // remembers: 100 frames of 1920 samples, 192000.
  clip->ReleaseMedia();
  const SAMPLE64 sourceLength = clip->GetSourceLength();
  ASSERT_EQ(sourceLength, Samples(100 * 1920));

  Fixture expected;
  WriteShared(expected, f, v);
  // The video source changes from an object reference to an identity at version 25, whereas the
  // sound of a SimpleClip changes at 13.
  if (v < 25) {
    expected.Put<int32_t>(-1);
  } else {
    expected.Guid(source->GetGuid());
  }
  if (v >= 17) expected.Time(sourceLength);
  if (v >= 51) {
    expected.Put<int32_t>(30000);
    expected.Put<int32_t>(1001);
    // The third argument of FrameRate is kept as one byte after the two integers.
    expected.Put<uint8_t>(1);
  }
  if (v >= 59) expected.Put<uint8_t>(1);
  if (v >= 84) expected.Put(f.marked);
  // The field switch comes after the mark, at the very end of the body.
  if (v >= kClipUndoFieldsVersion) expected.Put<uint8_t>(1);

  ClipTestArchive::Image image;
  bool clean = false;
  RoundTrip(Ptr<VObject>(clip), v, &image, &clean);
  EXPECT_EQ(image.classNames[1], "VideoClip");
  EXPECT_EQ(image.bodies[1], expected.bytes) << "version " << v;
  EXPECT_TRUE(clean);

  ClipTestArchive in(ImageOf("VideoClip", expected.bytes, v), true);
  in.Load();
  EXPECT_EQ(in.UnreadBytes(), 0u);
  Ptr<VideoClip> back = PtrCast<VideoClip>(in.GetNextObject());
  ASSERT_TRUE(back);
  ExpectShared(*back, f, v);
  EXPECT_EQ(back->GetSourceLength(), v >= 17 ? sourceLength : SAMPLE64());
  EXPECT_EQ(back->GetFrameRate(), v >= 51 ? FrameRate(30000, 1001, true) : FrameRate(25, 1, false));
  EXPECT_EQ(back->IsFlipped(), v >= 59);
  // The field switch survives a save from the version that carries it.
  EXPECT_EQ(back->IsSwitchFields(), v >= kClipUndoFieldsVersion);
  if (v >= 25) {
    EXPECT_EQ(back->GetVideoSource().get(), source.get());
    EXPECT_EQ(back->GetMediaGuid(), source->GetGuid());
  }
}

INSTANTIATE_TEST_SUITE_P(EveryLayout, ClipArchiveVersions, ::testing::ValuesIn(kVersions));

TEST(ClipArchive, EqModuleTravelsWithTheClipAndKeepsItsTrimFromTheUndoFieldsVersion) {
  for (int32_t v : {70, 86, kClipUndoFieldsVersion}) {
    SCOPED_TRACE(v);
    Ptr<SimpleClip> clip(new SimpleClip());
    clip->SetDuration(Samples(48000));
    EqSettings eq;
    eq.enabled = 1;
    eq.trim = -35;
    eq.bandCount = 2;
    eq.band[0] = EqBand{1, 2000, 45, 1400};
    eq.band[1] = EqBand{3, 8000, -30, 700};
    clip->SetEqSettings(&eq);
    ClipTestArchive::Image image;
    Ptr<SimpleClip> back = PtrCast<SimpleClip>(RoundTrip(Ptr<VObject>(clip), v, &image));
    ASSERT_TRUE(back);
    // The EQ module is an object of its own, so it adds a third class name and a third body; the
    // clip's body holds just a reference to it.
    ASSERT_EQ(image.classNames.size(), 3u);
    EXPECT_EQ(image.classNames[2], "ClipEqModule");
    Fixture expected;
    expected.Put<uint8_t>(1);
    expected.Put<int32_t>(2);
    for (int i = 0; i < 2; ++i) {
      expected.Put(eq.band[i].frequency);
      expected.Put(eq.band[i].gain);
      expected.Put(eq.band[i].q);
      // The type is written last in each band, although it comes first in EqBand's initialiser:
      // band 1 starts with type 3 and then frequency 8000 there.
      expected.Put(eq.band[i].type);
    }
    if (v >= kClipUndoFieldsVersion) expected.Put<int32_t>(-35);
    EXPECT_EQ(image.bodies[2], expected.bytes);
    ASSERT_NE(back->GetEqSettings(), nullptr);
    EXPECT_TRUE(back->HasEq());
    EXPECT_EQ(back->GetEqSettings()->band[1].frequency, 8000);
    EXPECT_EQ(back->GetEqSettings()->band[1].type, 3);
    EXPECT_EQ(back->GetEqSettings()->trim, v >= kClipUndoFieldsVersion ? -35 : 0);
    // Neither of these two states is in the body checked above. A loaded module must start out
    // dirty and with no next time.
    EXPECT_TRUE(back->GetEqModule()->IsDirty());
    EXPECT_TRUE(back->GetEqModule()->GetNextTime().IsUndefined());
  }
}

TEST(ClipArchive, EqModuleWithABandCountOutOfRangeLoadsWithinEightBands) {
  Fixture body;
  body.Put<uint8_t>(1);
  // The count claims 1000 bands but only eight follow. The loader has to limit the count before it
  // reads the bands, or it would run past the end of the body.
  body.Put<int32_t>(1000);
  for (int i = 0; i < 8; ++i) {
    for (int32_t word : {100 * (i + 1), 0, 1000, 1}) body.Put(word);
  }
  ClipTestArchive in(ImageOf("ClipEqModule", body.bytes, 86), false);
  in.Load();
  Ptr<ClipEqModule> eq = PtrCast<ClipEqModule>(in.GetNextObject());
  ASSERT_TRUE(eq);
  EXPECT_EQ(eq->GetSettings().bandCount, 8);
  EXPECT_EQ(eq->GetSettings().band[7].frequency, 800);
  // Version 86 has no trim, so the body ends after the eighth band: 1 + 4 + 8 * 16 = 133 bytes,
  // all of them read.
  EXPECT_EQ(in.UnreadBytes(), 0u);
}

TEST(ClipArchive, EqValuesFromAProjectAreBoundedAsTheEqualiserBoundsThem) {
  Fixture body;
  body.Put<uint8_t>(1);
  body.Put<int32_t>(2);
  for (int32_t word : {1000, 100000, -5, 1}) body.Put(word);        // frequency, gain, q, type
  for (int32_t word : {50000, -2147483647, 2000000000, 3}) body.Put(word);
  body.Put<int32_t>(99999);  // trim
  ClipTestArchive in(ImageOf("ClipEqModule", body.bytes, kClipUndoFieldsVersion), false);
  in.Load();
  Ptr<ClipEqModule> eq = PtrCast<ClipEqModule>(in.GetNextObject());
  ASSERT_TRUE(eq);
  const EqSettings& s = eq->GetSettings();
  // Values out of range are pulled to the nearest bound and the module still loads: gain 100000
  // becomes 240 and -2147483647 becomes -240, q -5 becomes 1 and 2000000000 becomes 1000000, trim
  // 99999 becomes 240.
  EXPECT_EQ(s.band[0].gain, 240);
  EXPECT_EQ(s.band[0].q, 1);
  EXPECT_EQ(s.band[1].gain, -240);
  EXPECT_EQ(s.band[1].q, 1000000);
  EXPECT_EQ(s.band[1].frequency, 50000);  // beyond Nyquist: kept, and passed through when played
  EXPECT_EQ(s.trim, 240);
  EXPECT_EQ(in.UnreadBytes(), 0u);
}

TEST(ClipArchive, FadeClipsTravelAsObjectReferences) {
  Ptr<SimpleClip> clip(new SimpleClip());
  clip->SetDuration(Samples(48000));
  Ptr<SimpleClip> fadeIn(new SimpleClip());
  fadeIn->SetName(u"in");
  clip->SetFadeInClip(Ptr<VClip>(fadeIn));
  // Version 23 is the first to store the two references. The side that was not set must come back
  // empty, not as a copy of the other.
  Ptr<SimpleClip> back = PtrCast<SimpleClip>(RoundTrip(Ptr<VObject>(clip), 23));
  ASSERT_TRUE(back);
  Ptr<VClip> loadedFade = back->GetCachedFadeInClip();
  ASSERT_TRUE(loadedFade);
  EXPECT_EQ(std::u16string(loadedFade->GetName()), u"in");
  EXPECT_FALSE(back->GetCachedFadeOutClip());
  clip->SetFadeInClip(Ptr<VClip>());
  // Below version 23 the caches are not stored.
  clip->SetFadeInClip(Ptr<VClip>(fadeIn));
  back = PtrCast<SimpleClip>(RoundTrip(Ptr<VObject>(clip), 22));
  EXPECT_FALSE(back->GetCachedFadeInClip());
  clip->SetFadeInClip(Ptr<VClip>());
}

TEST(ClipArchive, ASoundKeptInsideTheProjectTravelsAsAnObject) {
  LogCapture log;
  Ptr<SimpleClip> clip(new SimpleClip());
  clip->SetDuration(Samples(48000));
  Ptr<SimpleClip> stand(new SimpleClip());  // any archivable object stands for the sound here
  MediaGuid guid;
  // The kind written into the identity marks the sound as generated, which is what leads to the
  // logged message. No sound object is attached, so the reference after the identity is -1.
  guid.SetBits(MediaGuid::kFirstHalf, 32, 4, MediaGuid::kKindGenerated);
  clip->SetStoredMediaGuid(guid);
  ClipTestArchive::Image image;
  RoundTrip(Ptr<VObject>(clip), 86, &image);
  EXPECT_TRUE(log.Contains("SimpleClip::Serialize: virtual sound being serialised"));
  // The identity is followed by an object reference (none here).
  const std::vector<uint8_t>& body = image.bodies[1];
  int32_t reference = 0;
  // The offset is counted back from the end of a version 86 body: one byte of mark, four of phase,
  // four of EQ reference, then the four of the sound reference, 13 in all. The bytes are copied
  // out because the position need not be aligned for an integer.
  std::memcpy(&reference, body.data() + body.size() - 4 - 4 - 4 - 1, 4);
  EXPECT_EQ(reference, -1);
}

TEST(ClipArchive, MissingMediaLoadsOfflineWithItsIdentity) {
  LogCapture log;
  FakeMediaStore store;
  Ptr<SimpleClip> clip(new SimpleClip());
  clip->SetDuration(Samples(48000));
  const MediaGuid guid(0x0000000000000000ull, 0x00000000ABCDEF01ull);
  // The store is empty, so this identity cannot be found. The clip must still load and keep the
  // identity, which the log prints as four groups of eight hex digits, first half first.
  clip->SetStoredMediaGuid(guid);
  Ptr<SimpleClip> back = PtrCast<SimpleClip>(RoundTrip(Ptr<VObject>(clip), 86));
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->IsMediaOffline());
  EXPECT_EQ(back->GetMediaGuid(), guid);
  EXPECT_TRUE(log.Contains("Media doesnt exist 00000000_00000000_00000000_ABCDEF01"));
  // Without any media store the clip loads offline as well.
  SetMediaStoreServices(nullptr);
  back = PtrCast<SimpleClip>(RoundTrip(Ptr<VObject>(clip), 86));
  EXPECT_TRUE(back->IsMediaOffline());
}

TEST(ClipArchive, EndStoredBeforeVersion5BecomesTheDuration) {
  // A version-4 body: the end, then offset and start.
  SharedFields f;
  Fixture body;
  WriteShared(body, f, 4);
  // A version 4 SimpleClip body ends with the sound as an object reference, here none.
  body.Put<int32_t>(-1);
  ClipTestArchive in(ImageOf("SimpleClip", body.bytes, 4), false);
  in.Load();
  Ptr<SimpleClip> back = PtrCast<SimpleClip>(in.GetNextObject());
  ASSERT_TRUE(back);
  // The end is read before the start, so the loader can work out the duration only after the third
  // time: 576000 - 480000 = 96000.
  EXPECT_EQ(back->GetDuration(), f.duration);
  EXPECT_EQ(back->GetEnd(), f.start + f.duration);
}

// The same clips through the file archive, at every version it reads.
class ClipFileArchiveVersions : public ::testing::TestWithParam<int32_t> {
 protected:
  /// Stores the clips at `version` and loads them back in order.
  std::vector<Ptr<VObject>> StoreAndLoad(const std::vector<Ptr<VObject>>& roots, int32_t version) {
    const std::u16string path = plat::Utf8ToUtf16((folder / "clips.prj").string());
    {
      // The inner block destroys the writing archive before the same path is opened for reading.
      FileArchive out;
      out.SetVersionToWrite(version);
      out.Create(true, path.c_str());
      for (const Ptr<VObject>& root : roots) out.AddObject(root);
      out.StoreAll();
    }
    FileArchive in;
    in.SetMediaLookupFlag(true);
    in.Create(false, path.c_str());
    EXPECT_EQ(in.GetVersion(), version);
    std::vector<Ptr<VObject>> loaded;
    // Objects are asked for in the order they were added, so the caller can match them by index.
    for (std::size_t i = 0; i < roots.size(); ++i) loaded.push_back(in.GetNextObject());
    return loaded;
  }

  ScopedAutoFade noAutoFade{SAMPLE64()};
  ScopedTempFolder folder{"orvix-clip-archive"};
};

TEST_P(ClipFileArchiveVersions, EveryClipClassRoundTrips) {
  const int32_t v = GetParam();
  FakeMediaStore store;
  // Identities with an empty first half survive the 64-bit form of old files.
  Ptr<FakeSound> sound(new FakeSound());
  // The second half has bits set above its low 32, so a reader that kept only 32 bits would not
  // find the sound. The source's identity differs in its last byte, which shows a mix-up of the
  // two.
  sound->SetGuid(MediaGuid(0, 0x00000001000000A1ull));
  Ptr<FakeVideoSource> source(new FakeVideoSource());
  source->SetGuid(MediaGuid(0, 0x00000001000000B2ull));
  store.Add(Ptr<VMedia>(sound));
  store.Add(Ptr<VMedia>(source));

  SharedFields f;
  f.name = u"Szene 4";
  Ptr<SimpleClip> audio(new SimpleClip());
  Fill(*audio, f);
  audio->SetStoredMediaGuid(sound->GetGuid());
  audio->SetPhaseInverted(true);
  EqSettings eq;
  eq.trim = 45;
  eq.band[2].gain = -80;
  audio->SetEqSettings(&eq);

  SharedFields vf = f;
  // The video clip gets its own copy of the fields with no fades, and ExpectShared must be given
  // that copy for it, not f.
  vf.fadeIn = vf.fadeOut = SAMPLE64();
  Ptr<VideoClip> video(new VideoClip());
  Fill(*video, vf);
  video->SetVideoSource(Ptr<VVideoSource>(source));
  // As in the test above, duration and rate follow the source, so the clip ends up with the values
  // the checks expect.
  video->SetDuration(vf.duration);
  video->SetFrameRate(FrameRate(50, 1, false));
  video->SetFlipped(true);
  video->SetSwitchFields(true);
  (void)video->OriginalDuration();

  std::vector<Ptr<VObject>> loaded = StoreAndLoad({Ptr<VObject>(audio), Ptr<VObject>(video)}, v);
  ASSERT_EQ(loaded.size(), 2u);
  Ptr<SimpleClip> audioBack = PtrCast<SimpleClip>(loaded[0]);
  Ptr<VideoClip> videoBack = PtrCast<VideoClip>(loaded[1]);
  ASSERT_TRUE(audioBack);
  ASSERT_TRUE(videoBack);
  ExpectShared(*audioBack, f, v);
  ExpectShared(*videoBack, vf, v);
  EXPECT_EQ(audioBack->GetSound().get(), v > 12 ? sound.get() : nullptr);
  EXPECT_EQ(audioBack->IsPhaseInverted(), v >= 82);
  if (v >= 70) {
    // The assertion stops the test here, before the settings are dereferenced on the next lines.
    // Below version 70 no EQ is stored and the pointer must be null.
    ASSERT_NE(audioBack->GetEqSettings(), nullptr);
    EXPECT_EQ(audioBack->GetEqSettings()->band[2].gain, -80);
    EXPECT_EQ(audioBack->GetEqSettings()->trim, v >= kClipUndoFieldsVersion ? 45 : 0);
  } else {
    EXPECT_EQ(audioBack->GetEqSettings(), nullptr);
  }
  EXPECT_EQ(videoBack->GetVideoSource().get(), v >= 25 ? source.get() : nullptr);
  EXPECT_EQ(videoBack->GetSourceLength(), v >= 17 ? SAMPLE64(int64_t(100 * 1920)) : SAMPLE64());
  // The 50 fps set above is kept from version 51; older files fall back to 25.
  EXPECT_EQ(videoBack->GetFrameRate(), v >= 51 ? FrameRate(50, 1) : FrameRate(25, 1));
  EXPECT_EQ(videoBack->IsFlipped(), v >= 59);
  EXPECT_EQ(videoBack->IsSwitchFields(), v >= kClipUndoFieldsVersion);
}

// Versions the file archive reads (10 on), where a clip layout or a value form changes.
INSTANTIATE_TEST_SUITE_P(FileForms, ClipFileArchiveVersions,
                         ::testing::Values(10, 11, 12, 13, 15, 16, 17, 22, 23, 25, 50, 51, 52, 57, 58, 59, 60, 69, 70,
                                           71, 75, 76, 82, 83, 84, 85, 86, kClipUndoFieldsVersion));

}  // namespace
