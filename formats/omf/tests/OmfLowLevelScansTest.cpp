/*
 * Builds small OMF files by hand, reopens them, and checks what the low-level scans make of their
 * tracks, timecode and master mobs. A test calls Begin, joins component builders into a Slot, and
 * hands that slot to Scan, which closes and reopens the file before scanning, so the scans see
 * stored data rather than the writer's state. Check then compares the clips found with a table in
 * frames. The object ids given out while writing are used again after the reopening. The time
 * domain is a global that the fixture sets to 25 fps, the same rate as the slots, so one edit unit
 * is one frame.
 */
#include "formats/omf/OmfLowLevelScans.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "formats/omf/OmfMobAccess.h"
#include "formats/omf/OmfPropertyNames.h"
#include "formats/omf/OmfMasterMobEmulator.h"
#include "media/audio/SampleProcessing.h"
#include "platform/tests/ScopedTempFolder.h"
#include "timeline/model/ProjectRecords.h"
#include "runtime/TimeDomain.h"

namespace {

// Composition tracks built by hand through our own container writer (no program we
// know of writes OMF on this system): a mob slot over a sequence of components.
class OmfLowLevelScansTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The time domain is shared by the whole program, so the old value is kept for TearDown to put
    // back; otherwise later tests would run at 25 fps.
    saved = CurrentTimeDomain();
    CurrentTimeDomain() = TimeDomain(kFrc25, 48000);
    std::string pattern = TempFolderPattern("omf-scan");
    // mkdtemp writes the final folder name into the pattern itself, which is why dir is taken from
    // it only afterwards.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir = pattern;
    ASSERT_EQ(omfsBeginSession(&session), OM_ERR_NONE);
  }
  void TearDown() override {
    omfsEndSession(session);
    std::filesystem::remove_all(dir);
    CurrentTimeDomain() = saved;
  }
  // Starts a fresh t.omf and may be called several times in one test, because Scan has closed the
  // previous file by then. It must come before the builders: they write into file, and Component
  // refers to the sound data definition made here.
  void Begin() {
    file = nullptr;
    ASSERT_EQ(omfsCreateFile(session, dir + "/t.omf", kOmfRev2x, &file), OM_ERR_NONE);
    omfsObjectNew(file, "DDEF", &sound);
    omfsWriteString(file, sound, "OMFI:DDEF:DataKindID", kOmfDataKindSound);
  }
  omfObject_t Object(const char* cls) {
    omfObject_t o = 0;
    EXPECT_EQ(omfsObjectNew(file, cls, &o), OM_ERR_NONE);
    return o;
  }
  // The length counts edit units, which are frames here. The component is marked as sound; a test
  // that needs picture writes the data kind again.
  omfObject_t Component(const char* cls, int64_t length) {
    const omfObject_t c = Object(cls);
    omfsWriteObjRef(file, c, "OMFI:CPNT:DataKind", sound);
    omfsWriteLength(file, c, "OMFI:CPNT:Length", length, false);
    return c;
  }
  // The mob number goes into both the second and third word of the source id, so a clip made with
  // mob 21 has the source 1.21.21, and Check can tell clips apart by mobMajor alone.
  omfObject_t Clip(int64_t length, uint32_t mob = 7, int64_t start = 0) {
    const omfObject_t c = Component("SCLP", length);
    uint8_t id[12];
    const uint32_t words[3] = {1, mob, mob};
    // omfsWriteRaw takes the 12 bytes as they are, so each word is first put into the file's form
    // at its own offset: 0, 4 and 8.
    for (int w = 0; w < 3; ++w) omfsFormatValue(file, id + 4 * w, 4, &words[w]);
    omfsWriteRaw(file, c, "OMFI:SCLP:SourceID", kOmfTypeUID, id, 12);
    omfsWriteInt32As(file, c, "OMFI:SCLP:SourceTrackID", "omfi:UInt32", 1);
    omfsWriteLength(file, c, "OMFI:SCLP:StartTime", start, true);
    return c;
  }
  omfObject_t Sequence(const std::vector<omfObject_t>& parts) {
    // The sequence states a length of 0, so the positions the tests expect have to come from the
    // lengths of its parts. With no parts, no component array is written at all.
    const omfObject_t s = Component("SEQU", 0);
    for (const omfObject_t p : parts) omfsAppendObjRefArray(file, s, "OMFI:SEQU:Components", p);
    return s;
  }
  omfObject_t Slot(omfObject_t segment, const char* name = "A1") {
    const omfObject_t slot = Object("MSLT"), desc = Object("TRKD");
    omfsWriteInt32As(file, desc, "OMFI:TRKD:TrackID", "omfi:UInt32", 1);
    omfsWriteString(file, desc, "OMFI:TRKD:TrackName", name);
    omfsWriteObjRef(file, slot, "OMFI:MSLT:TrackDesc", desc);
    omfsWriteObjRef(file, slot, "OMFI:MSLT:Segment", segment);
    // This rate has to agree with the 25 fps domain from SetUp, since Check turns frames into time
    // with that domain.
    omfsWriteRational(file, slot, "OMFI:MSLT:EditRate", omfRational_t{25, 1});
    return slot;
  }
  // Wraps each input in an effect slot of its own, in the order given; that order decides which
  // clip counts as the first or second candidate.
  omfObject_t Effect(int64_t length, const std::vector<omfObject_t>& inputs, const char* cls = "EFFE") {
    const omfObject_t e = Component(cls, length);
    for (const omfObject_t in : inputs) {
      const omfObject_t slot = Object("ESLT");
      omfsWriteInt32(file, slot, "OMFI:ESLT:ArgID", 1);
      omfsWriteObjRef(file, slot, "OMFI:ESLT:ArgValue", in);
      omfsAppendObjRefArray(file, e, "OMFI:EFFE:EffectSlots", slot);
    }
    return e;
  }
  // Closes the file, reopens it and scans the slot.
  Ptr<OmfTrack> Scan(omfObject_t slot, bool picture = false, bool eqPreRender = true) {
    // EXPECT is used because a function that returns a value cannot hold ASSERT, so a failure here
    // is recorded but the scan still runs.
    EXPECT_EQ(omfsCloseFile(file), OM_ERR_NONE);
    file = nullptr;
    EXPECT_EQ(omfsOpenFile(session, dir + "/t.omf", &file), OM_ERR_NONE) << session->errors.message;
    options.eqPreRender = eqPreRender;
    OmfTrackScanArgs a;
    a.file = file;
    a.track = slot;
    a.trackNumber = 1;
    a.options = &options;
    a.picture = picture;
    a.revision = kOmfRev2x;
    // The counter is a fixture member that Scan does not reset, so it adds up over the scans of
    // one test.
    a.clipCounter = &counted;
    a.composition = Ptr<OmfCompositionMob>(new OmfCompositionMob(1, 2, 3));
    LowLevelScanTrack(a);
    // The scan adds the track to the composition it was given, and LastScannedTrack hands out the
    // same scan's result.
    EXPECT_EQ(a.composition->tracks->GetCount(), 1);
    Ptr<OmfTrack> track = LastScannedTrack();
    omfsCloseFile(file);
    return track;
  }
  struct Expect {
    int64_t start, length, fadeIn, fadeOut;  // frames
    // Tenths of a decibel, so -990 stands for -99 dB.
    int32_t gain;
    uint32_t mob;
  };
  // Compares the clips in track order. The table is in frames, and the scan's starts, lengths and
  // fades are in PTU, so each is multiplied by the PTU of one frame. A failed ASSERT leaves only
  // this helper, not the calling test.
  void Check(const Ptr<OmfTrack>& track, const std::vector<Expect>& expect) {
    ASSERT_TRUE(track);
    ASSERT_EQ(track->ClipCount(), int32_t(expect.size()));
    const int64_t frame = CurrentTimeDomain().GetPtuPerFrame();
    size_t i = 0;
    for (const Ptr<OmfImportClip>& c : track->clips) {
      SCOPED_TRACE(i);
      EXPECT_EQ(c->start.GetPtu(), expect[i].start * frame);
      EXPECT_EQ(c->length, expect[i].length * frame);
      EXPECT_EQ(c->fadeInLength, expect[i].fadeIn * frame);
      EXPECT_EQ(c->fadeOutLength, expect[i].fadeOut * frame);
      EXPECT_EQ(c->gain, expect[i].gain);
      EXPECT_EQ(c->source.mobMajor, expect[i].mob);
      ++i;
    }
  }

  TimeDomain saved;
  std::string dir;
  OmfSession* session = nullptr;
  OmfFile* file = nullptr;
  omfObject_t sound = 0;
  OmfImportOptions options;
  int32_t counted = 0;
};

TEST_F(OmfLowLevelScansTest, TransitionsAndFillersOnATrack) {
  Begin();
  // The transition overlaps its neighbours: the second clip starts at 100 - 10 = 90 and fades in
  // over 10 frames, while the first keeps its full length and gets no fade-out.
  Check(Scan(Slot(Sequence({Clip(100, 1), Component("TRAN", 10), Clip(50, 2)}))),
        {{0, 100, 0, 0, 0, 1}, {90, 50, 10, 0, 0, 2}});
  Begin();
  // Before a filler the transition becomes a fade-out of the first clip instead. The filler then
  // runs from 90 to 120, where the next clip starts without a fade.
  Check(Scan(Slot(Sequence({Clip(100, 1), Component("TRAN", 10), Component("FILL", 30), Clip(20, 2)}))),
        {{0, 100, 0, 10, 0, 1}, {120, 20, 0, 0, 0, 2}});
  // Two clips in each of the two scans; transitions and fillers are not counted.
  EXPECT_EQ(counted, 4);
}

TEST_F(OmfLowLevelScansTest, SelectorsTakeTheSelectedAlternative) {
  // The selection counts from zero, so 2 takes the third alternative, mob 13. Values outside the
  // three alternatives, such as 5 and -1, fall back to the first, mob 11.
  const struct {
    int16_t selected;
    uint32_t mob;
  } cases[] = {{2, 13}, {5, 11}, {0, 11}, {-1, 11}, {1, 12}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.selected);
    Begin();
    const omfObject_t slct = Component("SLCT", 40);
    omfsWriteInt16(file, slct, "OMFI:SLCT:SelectedTrack", c.selected);
    for (const uint32_t mob : {11u, 12u, 13u}) omfsAppendObjRefArray(file, slct, "OMFI:SLCT:Alternates", Clip(40, mob));
    // Whichever alternative is taken, the selector fills its own 40 frames: 5 to 45 after the
    // filler, so the last clip starts at 45.
    Check(Scan(Slot(Sequence({Component("FILL", 5), slct, Clip(10, 20)}))), {{5, 40, 0, 0, 0, c.mob}, {45, 10, 0, 0, 0, 20}});
  }
}

TEST_F(OmfLowLevelScansTest, EffectsKeepOneCandidateByTrackKindAndPreRender) {
  const struct {
    const char* what;
    bool picture, preRender;
    uint32_t mob;
    int64_t length;
  } cases[] = {
      {"sound, pre-render on: the first clip", false, true, 31, 100},
      {"sound, pre-render off: the second clip cut to the effect", false, false, 32, 100},
      {"picture: the clip as long as the effect", true, false, 31, 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Begin();
    // One candidate survives and the other leaves no trace. The effect takes up 100 frames in each
    // case, so the next clip starts at 100 even when the 120-frame candidate was chosen.
    Check(Scan(Slot(Sequence({Effect(100, {Clip(100, 31), Clip(120, 32)}), Clip(10, 40)})), c.picture, c.preRender),
          {{0, c.length, 0, 0, 0, c.mob}, {100, 10, 0, 0, 0, 40}});
  }
}

TEST_F(OmfLowLevelScansTest, ClipVolumeGivesTheNextClipItsGain) {
  // A level of 1 << 29 is full volume and half of it is a gain of 0.5. Level 0 has no finite
  // decibel value and becomes -990, and a level not marked as set changes nothing.
  const struct {
    int32_t level;
    bool levelSet;
    int32_t tenths;
  } cases[] = {{1 << 29, true, 0}, {0, true, -990}, {1 << 28, true, GainToTenthsDb(0.5)}, {1 << 28, false, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.level);
    Begin();
    const omfObject_t pvol = Object("PVOL");
    omfsWriteInt32(file, pvol, "OMFI:PVOL:MC:Level", c.level);
    if (!c.levelSet) omfsWriteInt32As(file, pvol, "OMFI:PVOL:MC:LevelSet", "omfi:Boolean", 0);
    // The volume object takes no time on the track, as the first clip still starts at 0, and its
    // gain is used up by that clip: the second one is back at 0.
    Check(Scan(Slot(Sequence({pvol, Clip(10, 1), Clip(10, 2)}))), {{0, 10, 0, 0, c.tenths, 1}, {10, 10, 0, 0, 0, 2}});
  }
}

TEST_F(OmfLowLevelScansTest, NestedSequencesBecomeClipsAndFillers) {
  Begin();
  // A 30-frame nest whose sequence starts with a 10-frame gap.
  const omfObject_t nest = Component("NEST", 30);
  omfsAppendObjRefArray(file, nest, "OMFI:NEST:Slots", Sequence({Component("FILL", 10), Clip(20, 5)}));
  // The nest starts at 10 and its inner filler lasts 10, so the inner clip lands at 20. The clip
  // after the nest starts at 10 + 30 = 40.
  Check(Scan(Slot(Sequence({Clip(10, 1), nest, Clip(10, 2)}))),
        {{0, 10, 0, 0, 0, 1}, {20, 20, 0, 0, 0, 5}, {40, 10, 0, 0, 0, 2}});
  Begin();
  // An empty nested sequence becomes one filler for the whole nest.
  const omfObject_t empty = Component("NEST", 30);
  omfsAppendObjRefArray(file, empty, "OMFI:NEST:Slots", Sequence({}));
  Check(Scan(Slot(Sequence({empty, Clip(10, 2)}))), {{30, 10, 0, 0, 0, 2}});
}

TEST_F(OmfLowLevelScansTest, TrackNamesAndUnreadableClips) {
  Begin();
  // A source clip without its source id is skipped, its place kept; the track name
  // is cut to 64 characters.
  const omfObject_t broken = Component("SCLP", 10);
  // The temporary string lives until the end of this whole statement, so the pointer stays valid
  // while Slot writes the name.
  const Ptr<OmfTrack> track = Scan(Slot(Sequence({broken, Clip(10, 3)}), std::string(70, 'x').c_str()));
  Check(track, {{10, 10, 0, 0, 0, 3}});
  EXPECT_EQ(std::u16string(track->name), std::u16string(64, u'x'));
  EXPECT_EQ(track->trackNumber, 1);
  EXPECT_EQ(track->kind, 0);
}

TEST_F(OmfLowLevelScansTest, TimecodeClipsAreRead) {
  Begin();
  const omfObject_t tccp = Component("TCCP", 1000);
  omfsWriteLength(file, tccp, "OMFI:TCCP:Start", 90000, true);
  omfsWriteInt32As(file, tccp, "OMFI:TCCP:FPS", "omfi:UInt16", 0);
  {
    // FPS is 16 bits.
    uint16_t fps = 30;
    uint8_t b[2];
    omfsFormatValue(file, b, 2, &fps);
    omfsWriteRaw(file, tccp, "OMFI:TCCP:FPS", "omfi:UInt16", b, 2);
  }
  omfsWriteRaw(file, tccp, "OMFI:TCCP:Drop", "omfi:Boolean", "\x01", 1);
  const omfObject_t slot = Slot(Sequence({tccp}));
  ASSERT_EQ(omfsCloseFile(file), OM_ERR_NONE);
  ASSERT_EQ(omfsOpenFile(session, dir + "/t.omf", &file), OM_ERR_NONE);
  OmfTimecode tc;
  // Scan is not used in this test because it reads the slot as a clip track and closes the file;
  // here the file has to stay open for the direct reads below.
  EXPECT_TRUE(LowLevelScanTimecodeTrack(file, slot, &options, &counted, kOmfRev2x, 1, tc));
  EXPECT_EQ(tc.startFrame, 90000);
  EXPECT_EQ(tc.framesPerSecond, 30);
  EXPECT_EQ(tc.drop, 1);
  EXPECT_EQ(ReadTimecodeClipDirect(nullptr, tccp, &tc), OM_ERR_BAD_FHDL);
  EXPECT_EQ(ReadTimecodeClipDirect(file, 0, &tc), OM_ERR_NULLOBJECT);
  // A null result is allowed: the clip is read and the values are dropped without an error.
  EXPECT_EQ(ReadTimecodeClipDirect(file, tccp, nullptr), OM_ERR_NONE);
  OmfTimecode none;
  // The object passed here is a data definition and not a slot, so no timecode is found.
  EXPECT_FALSE(LowLevelScanTimecodeTrack(file, sound, &options, &counted, kOmfRev2x, 1, none));
  omfsCloseFile(file);
}

TEST_F(OmfLowLevelScansTest, MasterMobTracksBecomeEmulatorsWithTheirPieces) {
  Begin();
  const omfObject_t picture = Object("DDEF");
  omfsWriteString(file, picture, "OMFI:DDEF:DataKindID", kOmfDataKindPicture);
  const omfObject_t master = Object("MMOB");
  omfiMobSetIdentity(file, master, omfUID_t{3, 44, 45});
  omfsWriteString(file, master, kOmfMobName, "\"Scene 1\"\"Take 2\"");
  // Slot writes track id 1 for whatever it makes, so the id is written again in the track
  // description before the slot joins the master mob.
  auto slot = [&](int32_t id, omfObject_t segment) {
    const omfObject_t s = Slot(segment);
    omfObject_t desc = 0;
    omfsReadObjRef(file, s, "OMFI:MSLT:TrackDesc", &desc);
    omfsWriteInt32As(file, desc, "OMFI:TRKD:TrackID", "omfi:UInt32", id);
    omfsAppendObjRefArray(file, master, kOmfMobSlots, s);
  };
  slot(1, Sequence({Clip(100, 21, 5), Clip(50, 22)}));
  const omfObject_t pictureClip = Clip(75, 23);
  // Clip marks its component as sound; replacing the data kind is what makes this track a picture
  // track.
  omfsWriteObjRef(file, pictureClip, "OMFI:CPNT:DataKind", picture);
  slot(2, pictureClip);
  // A composition track whose clip plays the master mob's first track.
  const omfObject_t use = Component("SCLP", 10);
  uint8_t id[12];
  const uint32_t words[3] = {3, 44, 45};
  for (int w = 0; w < 3; ++w) omfsFormatValue(file, id + 4 * w, 4, &words[w]);
  omfsWriteRaw(file, use, "OMFI:SCLP:SourceID", kOmfTypeUID, id, 12);
  omfsWriteInt32As(file, use, "OMFI:SCLP:SourceTrackID", "omfi:UInt32", 1);
  omfsWriteLength(file, use, "OMFI:SCLP:StartTime", 0, true);
  const omfObject_t compositionSlot = Slot(Sequence({use}));
  ASSERT_EQ(omfsCloseFile(file), OM_ERR_NONE);
  ASSERT_EQ(omfsOpenFile(session, dir + "/t.omf", &file), OM_ERR_NONE);

  const Ptr<SortedMasterMobs> set(new SortedMasterMobs());
  ASSERT_EQ(LowLevelScanMasterMobs(*set, &options, file), 0);
  // One emulator is made for each track of the master mob, not one for the mob, hence two.
  ASSERT_EQ(set->GetMobs().GetCount(), 2);
  const Ptr<OmfMasterMobEmulator> sound = FindMasterMobEmulator(*set, 3, 44, 45, 1);
  ASSERT_TRUE(sound);
  EXPECT_STREQ(sound->name, "Scene 1Take 2");
  EXPECT_EQ(sound->kind, 0);
  ASSERT_EQ(sound->channels.size(), 2u);
  // The pieces of the sequence become channels in order. Offset 5 and length 100 are the clip's
  // own values, and 25 is the numerator of the slot's edit rate.
  EXPECT_EQ(sound->channels[0].source.ToString(), "1.21.21 #1");
  EXPECT_EQ(sound->channels[0].startOffset, 5);
  EXPECT_EQ(sound->channels[0].length, 100);
  EXPECT_EQ(sound->channels[0].rateNumerator, 25);
  EXPECT_EQ(sound->channels[1].source.ToString(), "1.22.22 #1");
  // Picture tracks are filed under their number plus an offset, which keeps them apart from sound
  // tracks. The piece's source track is shifted in the same way, as checked below.
  const Ptr<OmfMasterMobEmulator> pictures = FindMasterMobEmulator(*set, 3, 44, 45, 2 + kOmfPictureTrackOffset);
  ASSERT_TRUE(pictures);
  EXPECT_EQ(pictures->kind, 1);
  ASSERT_EQ(pictures->channels.size(), 1u);
  EXPECT_EQ(pictures->channels[0].source.track, 1 + kOmfPictureTrackOffset);
  EXPECT_FALSE(FindMasterMobEmulator(*set, 3, 44, 45, 3));
  // Scanning again adds pieces to the same emulators.
  ASSERT_EQ(LowLevelScanMasterMobs(*set, &options, file), 0);
  EXPECT_EQ(set->GetMobs().GetCount(), 2);

  // A composition clip of the master mob takes the master mob's name.
  OmfTrackScanArgs a;
  a.file = file;
  a.track = compositionSlot;
  a.trackNumber = 1;
  a.options = &options;
  // With the master mobs at hand, the scan can look up the clip's source 3.44.45 track 1 and take
  // the name from there, already without its quotes.
  a.masterMobs = set.get();
  LowLevelScanTrack(a);
  const Ptr<OmfTrack> track = LastScannedTrack();
  ASSERT_EQ(track->ClipCount(), 1);
  EXPECT_EQ(std::u16string(track->clips.front()->name), u"Scene 1Take 2");
  omfsCloseFile(file);
}

TEST(OmfStripQuotesTest, EveryQuoteGoes) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {{"\"Take 1\"", "Take 1"}, {"a\"\"b", "ab"}, {"\"\"\"", ""}, {"plain", "plain"}, {"", ""}};
  for (const auto& c : cases) {
    // StripQuotes edits the name in place, so it needs a writable copy. The buffer starts zeroed
    // and its last byte is never copied over, so the text stays terminated.
    char name[256] = {};
    std::strncpy(name, c.in, sizeof(name) - 1);
    StripQuotes(name);
    EXPECT_STREQ(name, c.out) << c.in;
  }
}

}  // namespace
