/*
 * Writes small OMF files with the toolkit calls, imports them with OmfImportIntoEdls and checks
 * the compositions that come out. Begin has to run first, because it creates the file and the data
 * kind objects that the other helpers refer to. Clips go into sequences, sequences into tracks,
 * and tracks into a composition that is listed in the file's head object. Import then closes the
 * file and reads it back from the same path. Questions the import asks are answered from the queue
 * of the headless UI.
 */
#include "formats/omf/OmfImportDriver.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "formats/omf/OmfMobAccess.h"
#include "formats/omf/OmfPropertyNames.h"
#include "formats/omf/OmfToolkitAdditions.h"
#include "platform/tests/ScopedTempFolder.h"
#include "runtime/HeadlessUI.h"
#include "runtime/TimeDomain.h"

namespace {

// Composition mobs built by hand through our own container writer (no program on
// this system writes OMF): the structure is our reading of the OMF 2.1 layout.
class OmfImportDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved = CurrentTimeDomain();
    CurrentTimeDomain() = TimeDomain(kFrc25, 48000);
    std::string pattern = TempFolderPattern("omf-driver");
    // mkdtemp writes the final folder name into the pattern itself, which is why the pattern is
    // copied to dir only afterwards.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir = pattern;
    ASSERT_EQ(omfsBeginSession(&session), OM_ERR_NONE);
    GetHeadlessUI().ClearAnswers();
  }
  void TearDown() override {
    GetHeadlessUI().ClearAnswers();
    // The session is ended before the folder that holds its files is removed.
    omfsEndSession(session);
    std::filesystem::remove_all(dir);
    CurrentTimeDomain() = saved;
  }
  std::string Path() const { return dir + "/c.omf"; }
  // Can be called again within a test. Each call starts a new file at the same path and replaces
  // both kinds, since objects made for the previous file don't belong to the new one.
  void Begin() {
    ASSERT_EQ(omfsCreateFile(session, Path(), kOmfRev2x, &file), OM_ERR_NONE);
    sound = Kind(kOmfDataKindSound);
    timecode = Kind("omfi:data:Timecode");
  }
  omfObject_t Kind(const char* id) {
    omfObject_t d = 0;
    omfsObjectNew(file, "DDEF", &d);
    omfsWriteString(file, d, "OMFI:DDEF:DataKindID", id);
    return d;
  }
  omfObject_t Object(const char* cls) {
    omfObject_t o = 0;
    EXPECT_EQ(omfsObjectNew(file, cls, &o), OM_ERR_NONE);
    return o;
  }
  // Writes the two properties that clips, sequences and timecode share; the caller adds those of
  // its own class.
  omfObject_t Component(const char* cls, int64_t length, omfObject_t kind) {
    const omfObject_t c = Object(cls);
    omfsWriteObjRef(file, c, "OMFI:CPNT:DataKind", kind);
    omfsWriteLength(file, c, "OMFI:CPNT:Length", length, false);
    return c;
  }
  // The source id is three 4-byte words, 1.mob.mob, so Clip(10, 9) points at track 1 of mob 1.9.9
  // from its start. No mob with prefix 1 is ever written, so these sources exist only as
  // references.
  omfObject_t Clip(int64_t length, uint32_t mob) {
    const omfObject_t c = Component("SCLP", length, sound);
    uint8_t id[12];
    const uint32_t words[3] = {1, mob, mob};
    // Each word is formatted for this file and put at its own offset: 0, 4 and 8.
    for (int w = 0; w < 3; ++w) omfsFormatValue(file, id + 4 * w, 4, &words[w]);
    omfsWriteRaw(file, c, "OMFI:SCLP:SourceID", kOmfTypeUID, id, 12);
    omfsWriteInt32As(file, c, "OMFI:SCLP:SourceTrackID", "omfi:UInt32", 1);
    omfsWriteLength(file, c, "OMFI:SCLP:StartTime", 0, true);
    return c;
  }
  // The parts keep the order of the vector. The sequence's own length stays 0, whatever its parts
  // add up to.
  omfObject_t Sequence(const std::vector<omfObject_t>& parts, omfObject_t kind) {
    const omfObject_t s = Component("SEQU", 0, kind);
    for (const omfObject_t p : parts) omfsAppendObjRefArray(file, s, "OMFI:SEQU:Components", p);
    return s;
  }
  // The track number is stored in the descriptor and is independent of the slot's place in the
  // mob, so numbers may have gaps.
  void Track(omfObject_t mob, int32_t id, omfRational_t rate, omfObject_t segment) {
    const omfObject_t slot = Object("MSLT"), desc = Object("TRKD");
    omfsWriteInt32As(file, desc, "OMFI:TRKD:TrackID", "omfi:UInt32", id);
    omfsWriteObjRef(file, slot, "OMFI:MSLT:TrackDesc", desc);
    omfsWriteObjRef(file, slot, "OMFI:MSLT:Segment", segment);
    omfsWriteRational(file, slot, "OMFI:MSLT:EditRate", rate);
    omfsAppendObjRefArray(file, mob, kOmfMobSlots, slot);
  }
  // The mob gets the id 7.id.id and is then added to the head object's list. Calling this twice
  // with one id is allowed and gives two mobs with the same identity.
  omfObject_t Composition(const char* name, uint32_t id) {
    const omfObject_t mob = Object("CMOB");
    omfiMobSetIdentity(file, mob, omfUID_t{7, id, id});
    omfsWriteString(file, mob, kOmfMobName, name);
    omfObject_t head = 0;
    omfsGetHeadObject(file, &head);
    omfsAppendObjRefArray(file, head, kOmfHeadCompositionMobs, mob);
    return mob;
  }
  omfObject_t TimecodeClip(int32_t start, int16_t fps, bool drop) {
    const omfObject_t t = Component("TCCP", 100000, timecode);
    omfsWriteLength(file, t, "OMFI:TCCP:Start", start, true);
    uint8_t b[2];
    omfsFormatValue(file, b, 2, &fps);
    omfsWriteRaw(file, t, "OMFI:TCCP:FPS", "omfi:UInt16", b, 2);
    const uint8_t d = drop ? 1 : 0;
    omfsWriteRaw(file, t, "OMFI:TCCP:Drop", "omfi:Boolean", &d, 1);
    return t;
  }
  // The file is closed first so that the import opens a finished one. Returns the import's own
  // code: these tests see 1 for success, -4 after a refused question and -1 for a file that
  // doesn't exist.
  int32_t Import(ContainerOfOmfEdls& edls) {
    EXPECT_EQ(omfsCloseFile(file), OM_ERR_NONE);
    file = nullptr;
    OmfImportOptions options;
    return OmfImportIntoEdls(Path(), options, {}, edls, nullptr);
  }

  TimeDomain saved;
  std::string dir;
  OmfSession* session = nullptr;
  OmfFile* file = nullptr;
  omfObject_t sound = 0, timecode = 0;
};

TEST_F(OmfImportDriverTest, EveryTrackOfALargeCompositionIsRead) {
  Begin();
  const omfObject_t mob = Composition("Big", 1);
  // Clip t comes from mob 1.t.t, so the loop at the end can tell that each track kept its own clip
  // and that none was lost or swapped.
  for (int32_t t = 1; t <= 600; ++t) Track(mob, t, {25, 1}, Sequence({Clip(10, uint32_t(t))}, sound));
  // Another reference array of the mob names no tracks.
  for (int i = 0; i < 3; ++i) omfsAppendObjRefArray(file, mob, "OMFI:MOBJ:UserAttributes", Object("ATTB"));
  ContainerOfOmfEdls edls;
  ASSERT_EQ(Import(edls), 1);
  ASSERT_EQ(edls.size(), 1u);
  const Ptr<OmfCompositionMob> c = *edls.begin();
  EXPECT_EQ(c->name, "Big");
  EXPECT_EQ(c->tracks->GetCount(), 600);
  EXPECT_EQ(c->clipCount, 600);
  VListBase::Position pos;
  int32_t expected = 1;
  for (Ptr<OmfTrack> t = c->tracks->GetFirst(pos); pos; t = c->tracks->GetNext(pos), ++expected) {
    EXPECT_EQ(t->trackNumber, expected);
    ASSERT_EQ(t->ClipCount(), 1);
    EXPECT_EQ(t->clips.front()->source.mobMajor, uint32_t(expected));
  }
}

TEST_F(OmfImportDriverTest, TimecodeTracksGiveTheFrameRateAndStart) {
  const struct {
    const char* what;
    bool inSequence;  // read by the fallback scan
    omfRational_t editRate;
    int16_t fps;
    bool drop;
    int32_t num, den;
  } cases[] = {
      {"25 fps", false, {25, 1}, 25, false, 25, 1},
      {"29.97 as 2997/100 kept", false, {2997, 100}, 30, true, 2997, 100},
      {"an edit rate of 12 replaced by the timecode's", false, {12, 1}, 24, false, 24, 1},
      {"fallback, 30 fps non-drop stays 30", true, {30, 1}, 30, false, 30, 1},
      {"fallback, 30 fps drop is 29.97", true, {30, 1}, 30, true, 30000, 1001},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Begin();
    const omfObject_t mob = Composition("TC", 2);
    const omfObject_t tc = TimecodeClip(90000, c.fps, c.drop);
    // Directly in the slot, the timecode is found by the normal path; wrapped in a sequence, it is
    // left to the fallback scan.
    Track(mob, 1, c.editRate, c.inSequence ? Sequence({tc}, timecode) : tc);
    // The sound track runs at the expected rate. In the last case that is 30000/1001, while the
    // timecode track says 30/1.
    Track(mob, 2, {c.num, c.den}, Sequence({Clip(10, 9)}, sound));
    ContainerOfOmfEdls edls;
    ASSERT_EQ(Import(edls), 1);
    ASSERT_EQ(edls.size(), 1u);
    const Ptr<OmfCompositionMob> comp = *edls.begin();
    EXPECT_EQ(comp->frameRateNumerator, c.num);
    EXPECT_EQ(comp->frameRateDenominator, c.den);
    EXPECT_EQ(comp->dropFrame, c.drop ? 1 : 0);
    // Two slots were written but one track is expected: the timecode track gives the rate and
    // isn't listed itself.
    ASSERT_EQ(comp->tracks->GetCount(), 1);
  }
}

TEST_F(OmfImportDriverTest, AFileWithoutCompositionsAsksBeforeGoingOn) {
  Begin();
  ContainerOfOmfEdls edls;
  // A composition already in the set shows that neither a refusal nor an import without
  // compositions disturbs what the caller had.
  const Ptr<OmfCompositionMob> before(new OmfCompositionMob(1, 1, 1));
  edls.Add(before);
  GetHeadlessUI().PushAnswer(u"no");
  EXPECT_EQ(Import(edls), -4);
  ASSERT_EQ(edls.size(), 1u);
  EXPECT_EQ(edls.begin()->get(), before.get());
  GetHeadlessUI().PushAnswer(u"yes");
  // Import can't be used a second time, because it has already closed the file and set the pointer
  // to null.
  EXPECT_EQ(OmfImportIntoEdls(Path(), OmfImportOptions(), {}, edls, nullptr), 1);
  EXPECT_EQ(edls.size(), 1u);
  EXPECT_EQ(OmfImportIntoEdls(dir + "/missing.omf", OmfImportOptions(), {}, edls, nullptr), -1);
}

TEST_F(OmfImportDriverTest, CompositionsAreKeptOncePerMobIdWithTheirMarkers) {
  Begin();
  const omfObject_t a = Composition("A", 5);
  Track(a, 3, {25, 1}, Sequence({Clip(10, 1)}, sound));
  Track(a, 4, {25, 1}, Sequence({Clip(10, 2)}, sound));
  Track(a, 7, {25, 1}, Sequence({Clip(10, 3)}, sound));
  // Same id 7.5.5 as the first mob. The first one read wins: the name stays "A", and the twin's
  // track 1 doesn't appear among 3, 4 and 7.
  const omfObject_t twin = Composition("A again", 5);
  Track(twin, 1, {25, 1}, Sequence({Clip(10, 1)}, sound));
  const omfObject_t marked = Composition("Marked", 6);
  // The application code 5 comes out as usage marker 1, which takes this mob out of the walk over
  // plain compositions.
  omfsWriteInt32(file, marked, kOmfMobAppCode, 5);
  ContainerOfOmfEdls edls;
  ASSERT_EQ(Import(edls), 1);
  ASSERT_EQ(edls.size(), 2u);
  const Ptr<OmfCompositionMob> first = ContainerOfOmfEdls::FindByMobId(edls, 7, 5, 5);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->name, "A");
  EXPECT_EQ(first->index, 0);
  std::vector<int32_t> numbers;
  VListBase::Position pos;
  for (Ptr<OmfTrack> t = first->tracks->GetFirst(pos); pos; t = first->tracks->GetNext(pos)) numbers.push_back(t->trackNumber);
  EXPECT_EQ(numbers, (std::vector<int32_t>{3, 4, 7}));
  EXPECT_EQ(ContainerOfOmfEdls::FindByMobId(edls, 7, 6, 6)->usageMarker, 1);
  EXPECT_EQ(ContainerOfOmfEdls::FirstPlainComposition(edls).get(), first.get());
  // 7.6.6 does follow in the set, but it is marked, so the walk ends with null.
  EXPECT_FALSE(ContainerOfOmfEdls::NextPlainComposition(edls, first));
}

}  // namespace
