/*
 * Checks that a search from a track and an offset of a mob follows source clips to a mob of the
 * wanted kind, and that position, length and edit rate come back in that mob's own units. The
 * fixture builds the mobs by hand in a new file: a clip goes into a segment, a segment into a
 * track, a track onto a mob. Each test then calls Reopen, so the searches read what was stored,
 * and goes on using the object ids it got while writing. Clips refer to mobs by id bytes, so a mob
 * needs its identity before a clip can name it.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "formats/omf/OmfMediaLayer.h"
#include "formats/omf/OmfPropertyNames.h"
#include "formats/omf/OmfToolkitAdditions.h"
#include "platform/tests/ScopedTempFolder.h"

namespace {

// Mobs made by hand in an OMF 2.x file: master and composition mobs whose tracks
// hold source clips, sequences, fillers and transitions, over file mobs made by the
// media layer.
class OmfSourceSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = TempFolderPattern("omf-search");
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir = pattern;
    ASSERT_EQ(omfsBeginSession(&session), OM_ERR_NONE);
    ASSERT_EQ(omfsCreateFile(session, dir + "/s.omf", kOmfRev2x, &file), OM_ERR_NONE);
  }
  void TearDown() override {
    // The tests leave the reopened file open, so the session ends first and the folder goes after
    // it.
    omfsEndSession(session);
    std::filesystem::remove_all(dir);
  }
  // Makes a new definition object on each call, so two components of the same kind point at
  // different DDEF objects that carry the same kind string.
  omfObject_t Kind(const char* kind) {
    omfObject_t ddef = 0;
    EXPECT_EQ(omfsObjectNew(file, "DDEF", &ddef), OM_ERR_NONE);
    omfsWriteString(file, ddef, "OMFI:DDEF:DataKindID", kind);
    return ddef;
  }
  omfObject_t Component(const char* cls, int64_t length, const char* kind = kOmfDataKindSound) {
    omfObject_t c = 0;
    EXPECT_EQ(omfsObjectNew(file, cls, &c), OM_ERR_NONE);
    omfsWriteLength(file, c, "OMFI:CPNT:Length", length, false);
    omfsWriteObjRef(file, c, "OMFI:CPNT:DataKind", Kind(kind));
    return c;
  }
  omfObject_t Clip(omfObject_t source, int32_t track, int64_t start, int64_t length, const char* kind = kOmfDataKindSound) {
    const omfObject_t c = Component("SCLP", length, kind);
    // A source of 0 keeps these 12 zero bytes, the clip that names no mob. Otherwise the stored id
    // is copied in its raw form, so no field order has to be known here.
    std::vector<uint8_t> id(12, 0);
    if (source != 0) omfsReadRaw(file, source, kOmfMobId, nullptr, &id);
    omfsWriteRaw(file, c, "OMFI:SCLP:SourceID", kOmfTypeUID, id.data(), 12);
    omfsWriteInt32As(file, c, "OMFI:SCLP:SourceTrackID", "omfi:UInt32", track);
    omfsWriteLength(file, c, "OMFI:SCLP:StartTime", start, true);
    return c;
  }
  // The sequence's own length stays 0; the results expected below rest on the lengths of its
  // components, kept in the order given.
  omfObject_t Sequence(const std::vector<omfObject_t>& parts) {
    const omfObject_t s = Component("SEQU", 0);
    for (const omfObject_t p : parts) omfsAppendObjRefArray(file, s, "OMFI:SEQU:Components", p);
    return s;
  }
  // The track number sits in a TRKD object of its own, segment and edit rate on the slot. Statuses
  // go unchecked here, so a failed write shows up later as a failed search.
  void Track(omfObject_t mob, int32_t id, omfRational_t rate, omfObject_t segment) {
    omfObject_t slot = 0, desc = 0;
    omfsObjectNew(file, "MSLT", &slot);
    omfsObjectNew(file, "TRKD", &desc);
    omfsWriteInt32As(file, desc, "OMFI:TRKD:TrackID", "omfi:UInt32", id);
    omfsWriteObjRef(file, slot, "OMFI:MSLT:TrackDesc", desc);
    omfsWriteObjRef(file, slot, "OMFI:MSLT:Segment", segment);
    omfsWriteRational(file, slot, "OMFI:MSLT:EditRate", rate);
    omfsAppendObjRefArray(file, mob, kOmfMobSlots, slot);
  }
  omfObject_t Mob(const char* cls) {
    omfObject_t mob = 0;
    EXPECT_EQ(omfsObjectNew(file, cls, &mob), OM_ERR_NONE);
    omfUID_t id;
    omfiMobIDNew(file, &id);
    omfiMobSetIdentity(file, mob, id);
    return mob;
  }
  // A master mob over one second of 48 kHz silence in a WAVE file mob.
  void SoundMaster(omfObject_t* master, omfObject_t* fileMob) {
    // Results come back through pointers because the ASSERT macros need a function returning void.
    // A failed assertion leaves this helper but not the calling test.
    ASSERT_EQ(omfmFileMobNew(file, "f", omfRational_t{48000, 1}, "WAVE", fileMob), OM_ERR_NONE);
    ASSERT_EQ(omfmMasterMobNew(file, "m", false, master), OM_ERR_NONE);
    OmfMedia* media = nullptr;
    ASSERT_EQ(omfmAudioMediaCreate(file, *master, 1, *fileMob, omfRational_t{48000, 1}, false, 16, 1, &media),
              OM_ERR_NONE);
    // 48,000 samples of one 16-bit channel take 48,000 x 2 = 96,000 bytes.
    std::vector<uint8_t> silence(96000);
    ASSERT_EQ(omfmWriteRawData(media, 48000, silence.data(), int32_t(silence.size())), OM_ERR_NONE);
    ASSERT_EQ(omfmMediaClose(media), OM_ERR_NONE);
  }
  void Reopen() {
    ASSERT_EQ(omfsCloseFile(file), OM_ERR_NONE);
    ASSERT_EQ(omfsOpenFile(session, dir + "/s.omf", &file), OM_ERR_NONE) << session->errors.message;
  }

  std::string dir;
  OmfSession* session = nullptr;
  OmfFile* file = nullptr;
};

TEST_F(OmfSourceSearchTest, FollowsSourceClipsThroughSequencesAndRates) {
  omfObject_t m1 = 0, f1 = 0;
  SoundMaster(&m1, &f1);
  // A 25 fps master track over m1: a 10-frame filler, a 4-frame transition, then a
  // 50-frame clip from frame 10 of m1.
  const omfObject_t m2 = Mob("MMOB");
  // The clip starts at 10 - 4 = 6 in the sequence and ends at 6 + 50 = 56, so frame 56 is the
  // first one past it.
  Track(m2, 3, {25, 1}, Sequence({Component("FILL", 10), Component("TRAN", 4), Clip(m1, 1, 10, 50)}));
  // A composition over m2.
  const omfObject_t comp = Mob("CMOB");
  Track(comp, 1, {25, 1}, Clip(m2, 3, 0, 40));
  // Two master mobs that name each other, and one whose clip names no mob.
  const omfObject_t x = Mob("MMOB"), y = Mob("MMOB"), z = Mob("MMOB");
  // Both mobs exist before either clip is made, since Clip reads the id of the mob it names.
  Track(x, 1, {48000, 1}, Clip(y, 1, 0, 100));
  Track(y, 1, {48000, 1}, Clip(x, 1, 0, 100));
  Track(z, 1, {48000, 1}, Clip(0, 0, 0, 100));
  Reopen();

  // The length is what remains on the shortest stretch of the path. From frame 20 the clip has 36
  // frames left, 69,120 samples, but the file mob ends after 48,000 - 46,080 = 1,920. Stopping at
  // the master mob gives the clip's 69,120, as the sound behind it does not count then.
  const struct {
    const char* what;
    omfObject_t root;
    int32_t track;
    int64_t offset;
    int32_t kind;
    omfErr_t status;
    omfObject_t mob;
    int64_t position, length;
  } cases[] = {
      // Frame 20 lies 14 frames into the clip (the transition overlaps it by 4):
      // (10 + 14) frames of 1,920 samples.
      {"master to file", m2, 3, 20, kFileMob, OM_ERR_NONE, f1, 46080, 1920},
      {"master to master", m2, 3, 20, kMasterMob, OM_ERR_NONE, m1, 46080, (50 - 14) * 1920},
      // Frames 6 to 9 lie in the transition, over the filler's end; frame 10 is the
      // clip's fifth.
      {"first frame after the filler", m2, 3, 10, kFileMob, OM_ERR_NONE, f1, 26880, 48000 - 26880},
      {"own track of a master", m1, 1, 480, kFileMob, OM_ERR_NONE, f1, 480, 48000 - 480},
      {"in the filler", m2, 3, 5, kFileMob, OM_ERR_TRAVERSAL, 0, 0, 0},
      {"past the sequence", m2, 3, 56, kFileMob, OM_ERR_TRAVERSAL, 0, 0, 0},
      {"no such track", m2, 9, 0, kFileMob, OM_ERR_TRACK_NOT_FOUND, 0, 0, 0},
      {"composition as root", comp, 1, 0, kFileMob, OM_ERR_INVALID_MOBTYPE, 0, 0, 0},
      {"mobs naming each other", x, 1, 0, kFileMob, OM_ERR_CYCLE, 0, 0, 0},
      {"a clip of no mob", z, 1, 0, kFileMob, OM_ERR_TRAVERSAL, 0, 0, 0},
      {"a file mob has no tape behind it", f1, 1, 0, kTapeMob, OM_ERR_TRAVERSAL, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    omfFindSourceInfo_t info;
    omfObject_t cpnt = 0;
    ASSERT_EQ(omfiMobSearchSource(file, c.root, c.track, c.offset, c.kind, &cpnt, &info), c.status);
    if (c.status != OM_ERR_NONE) continue;
    EXPECT_EQ(info.mob, c.mob);
    // The sound master and its file mob both carry the sound on track 1, so one number serves both
    // kinds of hit.
    EXPECT_EQ(info.mobTrackID, 1);
    EXPECT_EQ(info.position, c.position);
    EXPECT_EQ(info.length, c.length);
    // The root track may run at 25 fps, yet the answer is in the rate of the mob found.
    EXPECT_EQ(info.editrate.numerator, 48000);
    EXPECT_EQ(cpnt, info.cpnt);
    omfUID_t id;
    ASSERT_EQ(omfiMobGetMobID(file, c.mob, &id), OM_ERR_NONE);
    EXPECT_EQ(info.mobID.major, id.major);
    EXPECT_EQ(info.mobID.minor, id.minor);
  }
  omfFindSourceInfo_t info;
  // A null file is reported through the status, even with no place given for the component.
  EXPECT_EQ(omfiMobSearchSource(nullptr, m2, 3, 0, kFileMob, nullptr, &info), OM_ERR_BAD_FHDL);
}

TEST_F(OmfSourceSearchTest, ExtensionSwitchConsidersPictureTracksOnly) {
  omfObject_t sound = 0, soundFile = 0;
  SoundMaster(&sound, &soundFile);
  // A picture file mob (CDCI descriptor) and a master mob with a sound track 1 and a
  // picture track 2 over it.
  const omfObject_t pictureFile = Mob("SMOB");
  omfObject_t cdci = 0;
  omfsObjectNew(file, "CDCI", &cdci);
  omfsWriteObjRef(file, pictureFile, "OMFI:SMOB:MediaDescription", cdci);
  Track(pictureFile, 1, {25, 1}, Clip(0, 0, 0, 250, kOmfDataKindPicture));
  const omfObject_t master = Mob("MMOB");
  // Track 1 reaches its file mob in two steps, through the sound master.
  Track(master, 1, {25, 1}, Clip(sound, 1, 0, 25));
  Track(master, 2, {25, 1}, Clip(pictureFile, 1, 5, 200, kOmfDataKindPicture));
  Reopen();

  omfFindSourceInfo_t info;
  // The last argument narrows the search to picture tracks. Track 1 holds sound: it is found with
  // false and counts as not found with true, although it exists.
  ASSERT_EQ(DomfiMobSearchSource(file, master, 1, 0, kFileMob, nullptr, &info, false), OM_ERR_NONE);
  EXPECT_EQ(info.mob, soundFile);
  EXPECT_EQ(DomfiMobSearchSource(file, master, 1, 0, kFileMob, nullptr, &info, true), OM_ERR_TRACK_NOT_FOUND);
  ASSERT_EQ(DomfiMobSearchSource(file, master, 2, 10, kFileMob, nullptr, &info, true), OM_ERR_NONE);
  EXPECT_EQ(info.mob, pictureFile);
  // Offset 10 plus the clip's start of 5; both tracks run at 25 fps, so nothing is converted.
  EXPECT_EQ(info.position, 15);
  int16_t pictures = 0, sounds = 0;
  ASSERT_EQ(omfmGetNumChannels(file, master, 2, kOmfDataKindPicture, &pictures), OM_ERR_NONE);
  ASSERT_EQ(omfmGetNumChannels(file, master, 2, kOmfDataKindSound, &sounds), OM_ERR_NONE);
  EXPECT_EQ(pictures, 1);
  EXPECT_EQ(sounds, 0);
}

}  // namespace
