// The project records: their archive layouts at the versions that change them, the
// factories the project loader creates them through, and the time-span helper.
#include "timeline/model/ProjectRecords.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/CheckedPtrCast.h"
#include "base/ClassRegistry.h"
#include "media/store/ImportFilesMapping.h"
#include "platform/WinText.h"
#include "platform/tests/ScopedTempFolder.h"
#include "runtime/FileArchive.h"
#include "timeline/model/ADRNode.h"
#include "timeline/model/ExportProjectFolder.h"
#include "timeline/model/Locator.h"
#include "platform/tests/StreamBytes.h"

namespace {

// Each round trip leaves two results: the loaded object, which is returned, and the raw bytes of
// the root's record, which stay in `body`. A test can thus check the stored layout and the loading
// separately, so that a store and a load that are wrong in the same way do not cancel out.
class ProjectRecordsArchive : public ::testing::Test {
 protected:
  /// Stores `root` at `version`, loads it back and keeps the stored body of the root.
  Ptr<VObject> RoundTrip(const Ptr<VObject>& root, int32_t version) {
    // The name is the same for every call, so a second round trip in a test replaces the first
    // one's file. The last file stays in the folder after the call, and a test may change it and
    // load it again.
    const std::string file = (folder / "records.prj").string();
    const std::u16string path = plat::Utf8ToUtf16(file);
    {
      // The writer lives in a block of its own, so it is destroyed before the reader opens the
      // same path.
      FileArchive out;
      out.SetVersionToWrite(version);
      out.Create(true, path.c_str());
      out.AddObject(root);
      out.StoreAll();
    }
    FileArchive in;
    in.Create(false, path.c_str());
    int64_t start = 0, length = 0;
    // The root is the first object added, so it is object 1. This is an EXPECT because the ASSERT
    // macros return without a value and cannot be used in a function that returns a pointer.
    EXPECT_TRUE(in.GetBodyExtent(1, &start, &length));
    // The file is read a second time as plain bytes, past the archive, so `body` shows what is
    // really on disk.
    std::ifstream stream(file, std::ios::binary);
    std::vector<uint8_t> all = StreamBytes<std::vector<uint8_t>>(stream);
    body.assign(all.begin() + start, all.begin() + start + length);
    return in.GetNextObject();
  }

  // Appends the value's bytes as they lie in memory. Callers name T explicitly, since it sets the
  // width of the field: `Put<int32_t>(expected, 17)` adds four bytes whatever the argument's own
  // type is.
  template <typename T>
  static void Put(std::vector<uint8_t>& bytes, T value) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&value);
    bytes.insert(bytes.end(), p, p + sizeof(T));
  }

  ScopedTempFolder folder{"orvix-project-records"};
  // Replaced by every RoundTrip, so checks on it must come before the next call.
  std::vector<uint8_t> body;
};

// The expected bodies are built field by field, so a swapped, widened or missing field shows. The
// first record comes to 4 + 8 + 8 = 20 bytes, the second to 8 + 8 + 4 + 4 + 8 + 8 + 4 = 44. Times
// are expected as their GetPtu values, not as sample counts.
TEST_F(ProjectRecordsArchive, MiscInfoRecordsKeepTheirFieldsInOrder) {
  Ptr<V70MiscInfo> v70(new V70MiscInfo());
  v70->linkGroupCounter = 17;
  v70->extentStart = SAMPLE64(int64_t(48000));
  v70->extentEnd = SAMPLE64(int64_t(960000));
  Ptr<V70MiscInfo> back70 = PtrCast<V70MiscInfo>(RoundTrip(Ptr<VObject>(v70), 86));
  ASSERT_TRUE(back70);
  std::vector<uint8_t> expected;
  Put<int32_t>(expected, 17);
  Put<int64_t>(expected, v70->extentStart.GetPtu());
  Put<int64_t>(expected, v70->extentEnd.GetPtu());
  EXPECT_EQ(body, expected);
  EXPECT_EQ(back70->linkGroupCounter, 17);
  EXPECT_EQ(back70->extentEnd, v70->extentEnd);

  Ptr<V71MiscInfo> v71(new V71MiscInfo());
  v71->rangeStart = SAMPLE64(int64_t(100));
  v71->rangeEnd = SAMPLE64(int64_t(200));
  v71->rangeMode = 2;
  v71->rangeValue2 = 1;
  v71->playHead = SAMPLE64(int64_t(150));
  // All eight bytes differ, so a value cut to 32 bits or stored in another byte order cannot pass.
  v71->zoom = 0x0123456789ABCDEFll;
  v71->currentTrack = 4;
  Ptr<V71MiscInfo> back71 = PtrCast<V71MiscInfo>(RoundTrip(Ptr<VObject>(v71), 86));
  ASSERT_TRUE(back71);
  // Put only appends, so the first record's bytes have to go first.
  expected.clear();
  Put<int64_t>(expected, v71->rangeStart.GetPtu());
  Put<int64_t>(expected, v71->rangeEnd.GetPtu());
  Put<int32_t>(expected, 2);
  Put<int32_t>(expected, 1);
  Put<int64_t>(expected, v71->playHead.GetPtu());
  Put<int64_t>(expected, v71->zoom);
  Put<int32_t>(expected, 4);
  EXPECT_EQ(body, expected);
  EXPECT_EQ(back71->rangeEnd, v71->rangeEnd);
  EXPECT_EQ(back71->playHead, v71->playHead);
  EXPECT_EQ(back71->zoom, v71->zoom);
  EXPECT_EQ(back71->currentTrack, 4);
}

TEST_F(ProjectRecordsArchive, ProjectMiscInfoStoresOnly508ReservedBytes) {
  Ptr<ProjectMiscInfo> info(new ProjectMiscInfo());
  info->topDisplayedTrack = 12;
  // The pattern is not zero in the bytes that are left out: at i = 508 it gives 3557, whose low
  // byte is 229. Zeros found there after loading therefore show that these bytes were not stored.
  for (int i = 0; i < ProjectMiscInfo::kReservedBytes; ++i) info->reserved[i] = uint8_t(i * 7 + 1);
  Ptr<ProjectMiscInfo> back = PtrCast<ProjectMiscInfo>(RoundTrip(Ptr<VObject>(info), 86));
  ASSERT_TRUE(back);
  // Four bytes for the track number, then the reserved bytes that are stored.
  EXPECT_EQ(body.size(), 4u + 508u);
  EXPECT_EQ(back->topDisplayedTrack, 12);
  EXPECT_EQ(std::memcmp(back->reserved, info->reserved, 508), 0);
  for (int i = 508; i < 512; ++i) EXPECT_EQ(back->reserved[i], 0) << i;
}

TEST_F(ProjectRecordsArchive, MuteAndSoloRideInTheReservedAreaAndAnAreaWithoutThemKeepsNone) {
  using MuteSolo = ProjectMiscInfo::MuteSolo;
  struct Case {
    size_t tracks;
    bool kept;  // all of them
  };
  // No tracks, a few, exactly the most that fit, and three too many.
  for (const Case c : {Case{0, true}, Case{5, true}, Case{size_t(ProjectMiscInfo::kMostMuteSoloTracks), true},
                       Case{size_t(ProjectMiscInfo::kMostMuteSoloTracks) + 3, false}}) {
    std::vector<MuteSolo> states(c.tracks);
    // The two remainders mix the states: track 0 has neither, track 1 is muted, track 2 is soloed,
    // and track 7 would be both, as 7 % 3 is 1 and 7 % 5 is 2.
    for (size_t i = 0; i < c.tracks; ++i) states[i] = MuteSolo{i % 3 == 1, i % 5 == 2};
    Ptr<ProjectMiscInfo> info(new ProjectMiscInfo());
    // Too many tracks give false, yet the first kMostMuteSoloTracks states are stored all the
    // same, as the read below expects.
    EXPECT_EQ(info->StoreMuteAndSolo(states), c.kept) << c.tracks;
    Ptr<ProjectMiscInfo> back = PtrCast<ProjectMiscInfo>(RoundTrip(Ptr<VObject>(info), 86));
    ASSERT_TRUE(back);
    std::vector<MuteSolo> read;
    // True even for zero tracks: a stored empty list is told apart from an area in which nothing
    // was ever stored.
    ASSERT_TRUE(back->ReadMuteAndSolo(read)) << c.tracks;
    ASSERT_EQ(read.size(), std::min(c.tracks, size_t(ProjectMiscInfo::kMostMuteSoloTracks)));
    for (size_t i = 0; i < read.size(); ++i) {
      EXPECT_EQ(read[i].muted, states[i].muted) << i;
      EXPECT_EQ(read[i].soloed, states[i].soloed) << i;
    }
  }
  // A zero area (every file written before) and one whose count overruns it keep none.
  ProjectMiscInfo empty;
  // Starts with two entries, so the check for an empty vector shows that a failed read clears what
  // the caller passed in.
  std::vector<MuteSolo> read(2);
  EXPECT_FALSE(empty.ReadMuteAndSolo(read));
  EXPECT_TRUE(read.empty());
  ProjectMiscInfo damaged;
  ASSERT_TRUE(damaged.StoreMuteAndSolo(std::vector<MuteSolo>(3)));
  // Three states were stored properly; these two bytes now make the count far larger than the area
  // can hold, and the read has to refuse it instead of running past the end.
  damaged.reserved[4] = 0xFF;
  damaged.reserved[5] = 0xFF;
  EXPECT_FALSE(damaged.ReadMuteAndSolo(read));
}

// One seed is stored on both sides of the version limit. At 76 the record is 136 bytes and the
// flags come back as 0, not as the 3 that was set; at 77 four more bytes carry them.
TEST_F(ProjectRecordsArchive, RecordSeedNameCarriesFlagsFromVersion77) {
  Ptr<CRecordSeedName> seed(new CRecordSeedName());
  seed->SetName(u"Dialogue");
  seed->SetNextTake(42);
  seed->SetFlags(3);

  Ptr<CRecordSeedName> old = PtrCast<CRecordSeedName>(RoundTrip(Ptr<VObject>(seed), 76));
  ASSERT_TRUE(old);
  EXPECT_EQ(body.size(), 128u + 8u);
  EXPECT_EQ(std::u16string(old->GetName()), u"Dialogue");
  EXPECT_EQ(old->GetNextTake(), 42);
  EXPECT_EQ(old->GetFlags(), 0);

  Ptr<CRecordSeedName> now = PtrCast<CRecordSeedName>(RoundTrip(Ptr<VObject>(seed), 77));
  ASSERT_TRUE(now);
  EXPECT_EQ(body.size(), 128u + 8u + 4u);
  EXPECT_EQ(now->GetFlags(), 3);
}

// 63 characters and the closing zero make 64 units of two bytes, the 128 bytes the name takes in
// the stored record.
TEST(CRecordSeedName, NameIsCutTo63Characters) {
  CRecordSeedName seed;
  const std::u16string longName(80, u'x');
  seed.SetName(longName.c_str());
  EXPECT_EQ(std::u16string(seed.GetName()).size(), 63u);
  EXPECT_EQ(seed.GetNextTake(), 1);
}

TEST_F(ProjectRecordsArchive, ForeignFileDatabaseWithoutMappingsStoresOnlyACount) {
  Ptr<ForeignFileDatabase> empty(new ForeignFileDatabase());
  Ptr<ForeignFileDatabase> back = PtrCast<ForeignFileDatabase>(RoundTrip(Ptr<VObject>(empty), 86));
  ASSERT_TRUE(back);
  // A missing tree is stored as a zero count alone, and it loads as a missing tree again, not as
  // an empty one.
  EXPECT_EQ(body, (std::vector<uint8_t>{0, 0, 0, 0}));
  EXPECT_FALSE(back->GetMappings());

  Ptr<ForeignFileDatabase> db(new ForeignFileDatabase());
  Ptr<ForeignFileDatabase::MappingTree> tree(new ForeignFileDatabase::MappingTree());
  tree->Insert(Ptr<ImportFilesMapping>(new ImportFilesMapping(MediaGuid(1, 2), u"reel1.omf", "host")));
  tree->Insert(Ptr<ImportFilesMapping>(new ImportFilesMapping(MediaGuid(3, 4), u"reel2.omf", "host")));
  db->SetMappings(tree);
  back = PtrCast<ForeignFileDatabase>(RoundTrip(Ptr<VObject>(db), 86));
  ASSERT_TRUE(back);
  // The record's count, then the tree's own count, then a reference to each mapping.
  ASSERT_GE(body.size(), 8u);
  // Only the two counts are compared; the references after them are left to the checks on the
  // loaded tree.
  EXPECT_EQ(std::vector<uint8_t>(body.begin(), body.begin() + 8), (std::vector<uint8_t>{2, 0, 0, 0, 2, 0, 0, 0}));
  ASSERT_TRUE(back->GetMappings());
  EXPECT_EQ(back->GetCount(), 2);
  ForeignFileDatabase::MappingTree::Position position;
  Ptr<ImportFilesMapping> first = back->GetMappings()->GetFirst(position);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->GetFileName(), u"reel1.omf");
}

TEST_F(ProjectRecordsArchive, ForeignFileDatabaseLeavesOutObjectsThatAreNoMappings) {
  Ptr<ForeignFileDatabase> db(new ForeignFileDatabase());
  Ptr<ForeignFileDatabase::MappingTree> tree(new ForeignFileDatabase::MappingTree());
  tree->Insert(Ptr<ImportFilesMapping>(new ImportFilesMapping(MediaGuid(1, 2), u"reel1.omf", "host")));
  tree->Insert(Ptr<ImportFilesMapping>(new ImportFilesMapping(MediaGuid(3, 4), u"reel2.omf", "host")));
  db->SetMappings(tree);
  // Called for the file and for `body`; the object it returns is only checked for being there.
  ASSERT_TRUE(RoundTrip(Ptr<VObject>(db), 86));
  // The second mapping's reference is pointed at the database itself (object 1), as a
  // damaged file may do: the database keeps the first mapping only.
  const std::string file = (folder / "records.prj").string();
  std::vector<uint8_t> all;
  {
    std::ifstream stream(file, std::ios::binary);
    all.assign((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
  }
  // The stored record is found in the file by its own bytes, so the test needs no knowledge of the
  // archive's header.
  const auto at = std::search(all.begin(), all.end(), body.begin(), body.end());
  ASSERT_NE(at, all.end());
  const int32_t self = 1;
  // Offset 12 skips the record's count, the tree's count and the first reference, four bytes each,
  // and so lands on the second reference. The copy goes through memcpy because the position need
  // not be aligned for an int32_t.
  std::memcpy(&*(at + 12), &self, 4);
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the archive opens the file.
  std::ofstream(file, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(all.data()), all.size());
  FileArchive in;
  in.Create(false, plat::Utf8ToUtf16(file).c_str());
  const Ptr<ForeignFileDatabase> back = CheckedPtrCast<ForeignFileDatabase>(in.GetNextObject());
  ASSERT_TRUE(back);
  // The counts in the file still say 2; the loaded database counts what it kept.
  EXPECT_EQ(back->GetCount(), 1);
  ForeignFileDatabase::MappingTree::Position position;
  const Ptr<ImportFilesMapping> only = back->GetMappings()->GetFirst(position);
  ASSERT_TRUE(only);
  EXPECT_EQ(only->GetFileName(), u"reel1.omf");
}

TEST_F(ProjectRecordsArchive, MasterMobsKeepTheirRecordsInTreeOrder) {
  Ptr<SortedMasterMobs> empty(new SortedMasterMobs());
  Ptr<SortedMasterMobs> back = PtrCast<SortedMasterMobs>(RoundTrip(Ptr<VObject>(empty), 86));
  ASSERT_TRUE(back);
  EXPECT_EQ(body, (std::vector<uint8_t>{0, 0, 0, 0}));
  EXPECT_EQ(back->GetMobs().GetCount(), 0);

  // The records are the importer's; any stored class with an order will do here.
  Ptr<SortedMasterMobs> mobs(new SortedMasterMobs());
  Ptr<Locator> late(new Locator());
  late->SetTime(SAMPLE64(int64_t(96000)));
  Ptr<Locator> early(new Locator());
  early->SetTime(SAMPLE64(int64_t(48000)));
  // The later one goes in first, so the order read back comes from the tree's sorting and not from
  // the order of insertion.
  mobs->GetMobs().Insert(Ptr<VObject>(late));
  mobs->GetMobs().Insert(Ptr<VObject>(early));
  back = PtrCast<SortedMasterMobs>(RoundTrip(Ptr<VObject>(mobs), 86));
  ASSERT_TRUE(back);
  // A count, then a four-byte reference for each of the two records; the locators' own data is not
  // in this body.
  EXPECT_EQ(body.size(), 4u + 2u * 4u);
  ASSERT_EQ(back->GetMobs().GetCount(), 2);
  SortedMasterMobs::MobTree::Position position;
  Ptr<Locator> first = PtrCast<Locator>(back->GetMobs().GetFirst(position));
  // GetNext goes on from the position that GetFirst has set, so the two calls must stay in this
  // order.
  Ptr<Locator> second = PtrCast<Locator>(back->GetMobs().GetNext(position));
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->GetTime(), early->GetTime());
  EXPECT_EQ(second->GetTime(), late->GetTime());
}

TEST(ProjectRecordFactories, EveryStoredRecordIsCreatedByName) {
  for (const char* name : {"Locator", "ADRNode", "CRecordSeedName", "ExportProjectFolder", "V70MiscInfo",
                           "V71MiscInfo", "ForeignFileDatabase", "SortedMasterMobs", "ProjectMiscInfo", "TempoMap"}) {
    Ptr<VObject> object = CreateObjectByClassName(name);
    ASSERT_TRUE(object) << name;
    // Compares the text, not the pointers: an object made under the wrong name would be caught
    // here.
    EXPECT_STREQ(object->GetClassName(), name);
  }
  // From here on the values of freshly made records are checked. Most are zero or empty, but the
  // link group counter and the next take start at 1.
  Ptr<V71MiscInfo> v71 = PtrCast<V71MiscInfo>(CreateObjectByClassName("V71MiscInfo"));
  ASSERT_TRUE(v71);
  EXPECT_EQ(v71->playHead, SAMPLE64());
  EXPECT_EQ(v71->rangeMode, 0);
  Ptr<V70MiscInfo> v70 = PtrCast<V70MiscInfo>(CreateObjectByClassName("V70MiscInfo"));
  ASSERT_TRUE(v70);
  EXPECT_EQ(v70->linkGroupCounter, 1);
  EXPECT_EQ(v70->extentStart, SAMPLE64());
  Ptr<ProjectMiscInfo> misc = PtrCast<ProjectMiscInfo>(CreateObjectByClassName("ProjectMiscInfo"));
  ASSERT_TRUE(misc);
  EXPECT_EQ(misc->topDisplayedTrack, 0);
  for (uint8_t byte : misc->reserved) EXPECT_EQ(byte, 0);
  Ptr<CRecordSeedName> seed = PtrCast<CRecordSeedName>(CreateObjectByClassName("CRecordSeedName"));
  ASSERT_TRUE(seed);
  EXPECT_EQ(seed->GetName()[0], 0);
  EXPECT_EQ(seed->GetNextTake(), 1);
  EXPECT_EQ(seed->GetFlags(), 0);
  Ptr<ForeignFileDatabase> foreign = PtrCast<ForeignFileDatabase>(CreateObjectByClassName("ForeignFileDatabase"));
  ASSERT_TRUE(foreign);
  EXPECT_FALSE(foreign->GetMappings());
  Ptr<ExportProjectFolder> exportFolder = PtrCast<ExportProjectFolder>(CreateObjectByClassName("ExportProjectFolder"));
  ASSERT_TRUE(exportFolder);
  EXPECT_EQ(exportFolder->GetPath()[0], 0);
}

TEST(ADRNode, NodesOrderByStartThenIdAndEveryNewNodeTakesANewId) {
  Ptr<ADRNode> first = PtrCast<ADRNode>(CreateObjectByClassName("ADRNode"));
  Ptr<ADRNode> second = PtrCast<ADRNode>(CreateObjectByClassName("ADRNode"));
  ASSERT_TRUE(first && second);
  // Only the difference is checked, since the ids' starting value depends on the nodes made
  // before. No other node may be created between the two.
  EXPECT_EQ(second->GetId(), first->GetId() + 1);
  EXPECT_EQ(first->GetStart().GetPtu(), 0);
  EXPECT_EQ(first->GetText()[0], 0);
  first->SetStart(SAMPLE64(int64_t(48000)));
  second->SetStart(SAMPLE64(int64_t(48000)));
  EXPECT_LT(first->Compare(*second), 0);  // same start: the older node first
  EXPECT_GT(second->Compare(*first), 0);
  EXPECT_EQ(first->Compare(*first), 0);
  second->SetStart(SAMPLE64(int64_t(24000)));
  EXPECT_GT(first->Compare(*second), 0);

  // The starts are set before the nodes go in, since they decide each node's place. The order is
  // second (24000), then first and third, which share 48000 and are ordered by id. The equal start
  // does not make the third a duplicate, so the count is 3.
  SortedTree<Ptr<ADRNode>> cues;
  cues.Insert(first);
  cues.Insert(second);
  Ptr<ADRNode> third(new ADRNode());
  third->SetStart(SAMPLE64(int64_t(48000)));
  cues.Insert(third);
  EXPECT_EQ(cues.GetCount(), 3);
  SortedTree<Ptr<ADRNode>>::Position position;
  EXPECT_EQ(cues.GetFirst(position).get(), second.get());
  EXPECT_EQ(cues.GetNext(position).get(), first.get());
  EXPECT_EQ(cues.GetNext(position).get(), third.get());
}

TEST_F(ProjectRecordsArchive, AdrNodesAndExportFoldersKeepTheirText) {
  Ptr<ADRNode> cue(new ADRNode());
  cue->SetStart(SAMPLE64(int64_t(96000)));
  cue->SetEnd(SAMPLE64(int64_t(144000)));
  cue->SetText(std::u16string(300, u'a').c_str());
  EXPECT_EQ(std::u16string(cue->GetText()).size(), 255u);
  Ptr<ADRNode> back = PtrCast<ADRNode>(RoundTrip(Ptr<VObject>(cue), 86));
  ASSERT_TRUE(back);
  // Start and end take eight bytes each; the text takes 512 at any length, room for 255 characters
  // and the closing zero.
  EXPECT_EQ(body.size(), 8u + 8u + 512u);
  EXPECT_EQ(back->GetStart(), cue->GetStart());
  EXPECT_EQ(back->GetEnd(), cue->GetEnd());
  EXPECT_EQ(std::u16string(back->GetText()), std::u16string(255, u'a'));
  EXPECT_NE(back->GetId(), cue->GetId());  // ids are never stored

  Ptr<ExportProjectFolder> folderRecord(new ExportProjectFolder());
  folderRecord->SetPath(u"E:\\Backups\\Reel 3");
  Ptr<ExportProjectFolder> backFolder = PtrCast<ExportProjectFolder>(RoundTrip(Ptr<VObject>(folderRecord), 86));
  ASSERT_TRUE(backFolder);
  // The path also has a fixed size, 260 units of two bytes, however short the text is.
  EXPECT_EQ(body.size(), 520u);
  EXPECT_EQ(std::u16string(backFolder->GetPath()), u"E:\\Backups\\Reel 3");
}

TEST(EditRegion, LengthIsTheCircularDifference) {
  // Only the two ends are given. The constructor works out the length, 250 - 100 = 150, and sets
  // the kind to 2 by itself.
  const EditRegion region(SAMPLE64(int64_t(100)), SAMPLE64(int64_t(250)));
  EXPECT_EQ(region.length, SAMPLE64(int64_t(150)));
  EXPECT_EQ(region.kind, 2);
}

}  // namespace
