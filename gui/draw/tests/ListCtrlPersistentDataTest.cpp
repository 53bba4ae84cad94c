/*
 * Checks how the column widths and order of a list become text, go to the settings and come back,
 * and how a file list takes dropped paths and sorts its rows. The first tests use the layout
 * record alone, writing and parsing its text; later ones drive real Qt headers, whose state passes
 * through the settings to a second list. Columns have to be set up before a layout is loaded,
 * because a layout is applied only where the column count matches.
 */
#include "gui/draw/ListCtrlPersistentData.h"

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QTreeWidget>

#include <filesystem>
#include <fstream>

#include "gui/draw/CFileDropListCtrl.h"
#include "gui/draw/ListColumnLayout.h"
#include "platform/tests/ScopedTempFolder.h"
#include "runtime/ConfigSection.h"
#include "runtime/tests/ConfigTestSupport.h"

namespace {

// Takes just the first count entries, since the arrays have a fixed size and the slots after count
// are not part of the layout.
std::vector<int> Widths(const ListCtrlPersistentData& d) { return std::vector<int>(d.widths, d.widths + d.count); }
std::vector<int> Order(const ListCtrlPersistentData& d) { return std::vector<int>(d.order, d.order + d.count); }

// Labels the columns C0, C1 and so on; setting the labels is also what gives the tree that many
// columns.
void Columns(QTreeWidget& list, int count) {
  QStringList labels;
  for (int i = 0; i < count; ++i) labels << QStringLiteral("C%1").arg(i);
  list.setHeaderLabels(labels);
}

}  // namespace

// The text is the count and then a width and an order for each column, every number followed by a
// space, the last one too. The order is not set for the first text, so 0 and 1 there are the
// record's defaults.
TEST(ListCtrlPersistentData, WritesCountThenWidthAndOrderOfEachColumn) {
  ListCtrlPersistentData d;
  d.count = 2;
  d.widths[0] = 120;
  d.widths[1] = 80;
  EXPECT_EQ(d.Write(), "2 120 0 80 1 ");

  d.count = 3;
  // Column 0 appears twice and column 2 not at all. Write then drops the whole layout, so the
  // widths 120 and 80 set above are replaced by 60 along with the order.
  d.order[0] = 0;
  d.order[1] = 0;
  d.order[2] = 1;
  EXPECT_EQ(d.Write(), "3 60 0 60 1 60 2 ");  // not a permutation: the defaults
}

// Numbers may be separated by spaces or commas. A width out of range is corrected, 5 to 20 and 900
// to 400, but a wrong count, order or number makes the whole text fail.
TEST(ListCtrlPersistentData, ReadsOnlyConsistentLayouts) {
  struct Case {
    const char* text;
    bool parses;
    std::vector<int> widths, order;
  } const cases[] = {
      {"2 120 0 80 1 ", true, {120, 80}, {0, 1}},
      {"3,100,2,90,0,80,1", true, {100, 90, 80}, {2, 0, 1}},
      {"2 5 0 900 1", true, {20, 400}, {0, 1}},  // widths kept within 20 to 400
      {"3 60 0 60 0 60 1", false, {}, {}},       // order repeats a column
      {"2 60 0 60 2", false, {}, {}},            // order beyond the columns
      {"3 60 0 60 1", false, {}, {}},            // a pair missing
      {"0", false, {}, {}},
      {"60 1 0", false, {}, {}},
      {"2 60 x 60 1", false, {}, {}},
      {"", false, {}, {}},
  };
  for (const Case& c : cases) {
    ListCtrlPersistentData d;
    EXPECT_EQ(d.Parse(c.text), c.parses) << c.text;
    if (c.parses) {
      EXPECT_EQ(Widths(d), c.widths) << c.text;
      EXPECT_EQ(Order(d), c.order) << c.text;
    } else {
      // Every slot is checked, not just those below count: a text that fails halfway, such as "2
      // 60 x 60 1", must leave none of its values behind.
      for (int i = 0; i < ListCtrlPersistentData::kMaxColumns; ++i) {
        ASSERT_EQ(d.widths[i], 60) << c.text;
        ASSERT_EQ(d.order[i], i) << c.text;
      }
    }
  }
}

// A list's layout goes to "List control" under its key and comes back only to a list
// with the same number of columns.
TEST(ListColumnLayout, RoundTripsThroughTheSettings) {
  ScopedConfigFolder config;
  {
    CFileDropListCtrl list;
    Columns(list, 3);
    // Nothing is stored yet, so this call matters for the key: no later line in the block names it
    // or saves, yet the layout is in the settings once the list is gone.
    list.LoadColumnLayout("clipsdetails");
    list.header()->resizeSection(0, 150);
    list.header()->resizeSection(1, 10);  // refused below 20
    list.header()->moveSection(2, 0);
  }
  const std::u16string saved = ConfigSection(u"List control").String(u"clipsdetails", u"");
  // Each pair holds two separate facts: the width of column i and the column shown at place i.
  // Columns 0, 1 and 2 are 150, 20 and 100 wide, and the places show columns 2, 0 and 1, which
  // gives 150 2, 20 0, 100 1.
  EXPECT_EQ(saved, u"3 150 2 20 0 100 1 ");
  CFileDropListCtrl again;
  Columns(again, 3);
  again.LoadColumnLayout("clipsdetails");
  EXPECT_EQ(again.header()->sectionSize(0), 150);
  EXPECT_EQ(again.header()->logicalIndex(0), 2);
  EXPECT_EQ(again.header()->logicalIndex(1), 0);

  // The stored layout has three columns, so a header with four refuses it and keeps its own order.
  QTreeWidget four;
  Columns(four, 4);
  EXPECT_FALSE(RestoreColumnLayout(four.header(), "clipsdetails"));
  EXPECT_EQ(four.header()->logicalIndex(0), 0);

  // More columns than the record can hold: collecting fails and saving writes nothing. The default
  // "-" tells a missing entry from an empty one.
  QTreeWidget many;
  Columns(many, 60);
  ListCtrlPersistentData d;
  EXPECT_FALSE(CollectColumnLayout(many.header(), d));
  SaveColumnLayout(many.header(), "many");
  EXPECT_EQ(ConfigSection(u"List control").String(u"many", u"-"), u"-");
}

TEST(CFileDropListCtrl, TakesDroppedFilesAndFoldersByItsMode) {
  ScopedTempFolder folder("orvix-drop");
  const auto wave = (folder / "TAKE.WAV").string();
  const auto text = (folder / "notes.txt").string();
  // The files have to exist on disk, as paths that do not are ignored when dropped. The upper-case
  // name lets the ".wav" filter below show that case does not matter.
  std::ofstream(wave) << "x";
  std::ofstream(text) << "x";
  const auto sub = folder / "media";
  std::filesystem::create_directory(sub);
  std::filesystem::create_directory_symlink(sub, folder / "link to media");

  CFileDropListCtrl list;
  Columns(list, 1);
  const QString q = QString::fromStdString(wave);
  list.DropPaths({q, q, QString::fromStdString((folder / "missing.wav").string())});
  EXPECT_EQ(list.ColumnTexts(0), QStringList{q});  // once, and nothing for a missing path

  ASSERT_TRUE(list.SetDropMode(CFileDropListCtrl::kAcceptFiles | CFileDropListCtrl::kAllowDuplicates));
  list.DropPaths({q});
  EXPECT_EQ(list.topLevelItemCount(), 2);

  list.clear();
  list.SetDropMode(CFileDropListCtrl::kAcceptFolders);
  // With folders only, the file is passed over, and the link is listed under the path of the
  // folder it points to.
  list.DropPaths({QString::fromStdString((folder / "link to media").string()), q});
  EXPECT_EQ(list.ColumnTexts(0), QStringList{QString::fromStdString(sub.string())});

  list.clear();
  list.SetDropMode(CFileDropListCtrl::kAcceptFiles | CFileDropListCtrl::kFilterByExtension, ".wav");
  list.DropPaths({QString::fromStdString(text), q});
  EXPECT_EQ(list.ColumnTexts(0), QStringList{q});

  // A callback mode without a callback is refused. With one, it is called once for each path in
  // the order dropped, and told whether that is a file or a folder.
  EXPECT_FALSE(list.SetDropMode(CFileDropListCtrl::kUseCallback));
  std::vector<int> kinds;
  ASSERT_TRUE(list.SetDropMode(CFileDropListCtrl::kUseCallback | 3, QString(),
                               [&kinds](int kind, CFileDropListCtrl*, const QString&) { kinds.push_back(kind); }));
  list.DropPaths({q, QString::fromStdString(sub.string())});
  EXPECT_EQ(kinds, (std::vector<int>{CFileDropListCtrl::kDroppedFile, CFileDropListCtrl::kDroppedFolder}));
}

// The first click sorts upwards and the second downwards. Comparing by character code would put
// "C" before "a", so the mixed case is what tests the rule.
TEST(CFileDropListCtrl, SortsByAClickedColumnWithoutRegardToCase) {
  CFileDropListCtrl list;
  Columns(list, 1);
  for (const char* name : {"b", "C", "a"}) list.InsertPathItem(name);
  list.EnableHeaderSort();
  list.ClickHeader(0);
  EXPECT_EQ(list.ColumnTexts(0), (QStringList{"a", "b", "C"}));
  list.ClickHeader(0);
  EXPECT_EQ(list.ColumnTexts(0), (QStringList{"C", "b", "a"}));
}

TEST(ListColumnLayout, ReadsAndAppliesColumnOrderRecords) {
  QTreeWidget list;
  Columns(list, 3);
  list.header()->moveSection(2, 0);  // shown: 2, 0, 1
  // The records come in column order, and order is the place where a column is shown. With 2, 0, 1
  // on screen, the record of column 2 has order 0 and moves to the front when sorted by order.
  std::vector<ColumnOrderRecord> records = ReadColumnOrder(list.header());
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[2].order, 0);
  SortColumnOrder(records, static_cast<int>(ColumnSort::ByOrder));
  EXPECT_EQ(records[0].column, 2);
  std::vector<ColumnOrderRecord> before = records;
  SortColumnOrder(records, 7);  // unknown: unchanged
  EXPECT_EQ(records[0].column, before[0].column);
  QTreeWidget other;
  Columns(other, 3);
  ApplyColumnOrder(other.header(), ReadColumnOrder(list.header()));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(other.header()->logicalIndex(i), list.header()->logicalIndex(i)) << i;
}
