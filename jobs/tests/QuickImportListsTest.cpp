// The quick import lists: "QImport.dsm" keeps five lists and reads back what it wrote
// (written again, the file is the same to the byte); a file that is not five clip lists
// leaves the lists alone; chosen clips are placed at the play position by "Insert at",
// several clips of one track end to end, and the play head goes after the last.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "jobs/QuickImportLists.h"
#include "runtime/TimeDomain.h"
#include "timeline/edit/tests/ProjectTestSupport.h"
#include "timeline/model/EditList.h"
#include "timeline/model/SimpleClip.h"
#include "platform/tests/StreamBytes.h"

namespace {

std::string QuickFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return StreamBytes<std::string>(in);
}

class QuickImportListsTest : public projecttest::ProjectTest {
 protected:
  Ptr<VClip> Clip(const char16_t* name, int64_t start, int64_t length, int32_t track) {
    Ptr<SimpleClip> clip(new SimpleClip());
    clip->SetName(name);
    clip->SetStart(SAMPLE64(start));
    clip->SetDuration(SAMPLE64(length));
    clip->SetStoredMediaGuid(MediaGuid(0x4321, uint64_t(start + 7)));
    clip->SetTrackIndex(track);
    return Ptr<VClip>(clip);
  }
  int64_t Rate() const { return g_pTimeDomain->GetSampleRateNumerator(); }
};

TEST_F(QuickImportListsTest, TheFileReadsBackWhatItWroteToTheByte) {
  QuickImportLists lists;
  lists.lists[1] = {Clip(u"Kick", 0, 1000, 1), Clip(u"Snare", 5000, 2000, 2), Clip(u"Hat", 9000, 300, 1)};
  const std::u16string first = PathOf("QImport.dsm");
  ASSERT_TRUE(lists.Save(first));
  QuickImportLists read;
  ASSERT_TRUE(read.Load(first));
  for (int i = 0; i < QuickImportLists::kListCount; ++i) EXPECT_EQ(read.lists[i].size(), i == 1 ? 3u : 0u) << i;
  ASSERT_EQ(read.lists[1].size(), 3u);
  EXPECT_EQ(std::u16string(read.lists[1][0]->GetName()), u"Kick");
  EXPECT_EQ(std::u16string(read.lists[1][1]->GetName()), u"Snare");
  EXPECT_EQ(std::u16string(read.lists[1][2]->GetName()), u"Hat");
  EXPECT_EQ(read.lists[1][1]->GetStart(), SAMPLE64(int64_t(5000)));
  ASSERT_TRUE(read.Save(PathOf("again.dsm")));
  EXPECT_EQ(QuickFileBytes(folder / "QImport.dsm"), QuickFileBytes(folder / "again.dsm"));

  // Not five clip lists, or not an archive at all: the lists stay as they were.
  QuickImportLists other;
  other.lists[0] = {Clip(u"Kept", 0, 10, 1)};
  std::ofstream(folder / "junk.dsm", std::ios::binary) << "not an archive at all";
  EXPECT_FALSE(other.Load(PathOf("junk.dsm")));
  const std::string whole = QuickFileBytes(folder / "QImport.dsm");
  std::ofstream(folder / "cut.dsm", std::ios::binary) << whole.substr(0, whole.size() / 3);
  EXPECT_FALSE(other.Load(PathOf("cut.dsm")));
  EXPECT_FALSE(other.Load(PathOf("missing.dsm")));
  ASSERT_EQ(other.lists[0].size(), 1u);
  EXPECT_EQ(std::u16string(other.lists[0][0]->GetName()), u"Kept");
}

TEST_F(QuickImportListsTest, ClipsAreLaidAtThePlayPositionByInsertAt) {
  MakeProject(0, 3, 0);
  const int64_t s = Rate();
  const SAMPLE64 p(int64_t(100 * s));
  const std::vector<Ptr<VClip>> two = {Clip(u"Ten", 7 * s, 10 * s, 2), Clip(u"Five", 40 * s, 5 * s, 2)};
  QuickImportLists::Choices head;
  head.insertAt = QuickImportLists::kHead;
  head.useSourceTrack = true;
  const QuickImportLists::Plan plan = QuickImportLists::PlanInsert(two, head, p, 1, engine->GetTrackCount());
  ASSERT_EQ(plan.placements.size(), 2u);
  EXPECT_EQ(plan.placements[0].start, p);
  EXPECT_EQ(plan.placements[1].start, p + SAMPLE64(int64_t(10 * s)));
  EXPECT_EQ(plan.placements[0].trackNumber, 2);
  EXPECT_EQ(plan.lastPosition, p + SAMPLE64(int64_t(15 * s)));
  // The listed clips never move: the plan holds copies.
  EXPECT_EQ(two[0]->GetStart(), SAMPLE64(int64_t(7 * s)));
  EXPECT_EQ(QuickImportLists::Insert(*engine, plan), 2);
  EXPECT_EQ(engine->GetTrack(2)->GetEditList()->GetClipCount(), 2);

  // One clip at the tail ends at the play position and leaves the play head alone.
  QuickImportLists::Choices tail;
  tail.insertAt = QuickImportLists::kTail;
  tail.useSourceTrack = false;
  const QuickImportLists::Plan one = QuickImportLists::PlanInsert({two[1]}, tail, p, 1, engine->GetTrackCount());
  ASSERT_EQ(one.placements.size(), 1u);
  EXPECT_EQ(one.placements[0].start, p - SAMPLE64(int64_t(5 * s)));
  EXPECT_EQ(one.placements[0].trackNumber, 1);
  EXPECT_FALSE(one.lastPosition.IsDefined());

  // At their own timecode, several clips go back where they were; the play head follows.
  QuickImportLists::Choices source;
  source.insertAt = QuickImportLists::kSourceTc;
  const QuickImportLists::Plan back = QuickImportLists::PlanInsert(two, source, p, 1, engine->GetTrackCount());
  ASSERT_EQ(back.placements.size(), 2u);
  EXPECT_EQ(back.placements[1].start, SAMPLE64(int64_t(40 * s)));
  EXPECT_EQ(back.lastPosition, SAMPLE64(int64_t(40 * s)));

  // A track the project does not have: the clip is left out.
  const QuickImportLists::Plan none =
      QuickImportLists::PlanInsert({Clip(u"Far", 0, s, 9), Clip(u"Near", 0, s, 0)}, head, p, 1, 3);
  ASSERT_EQ(none.placements.size(), 1u);
  EXPECT_EQ(std::u16string(none.placements[0].clip->GetName()), u"Near");
}

}  // namespace
