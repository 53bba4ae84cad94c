// Reattaching offline media through a project's foreign-file mappings, the media
// folders and folders the user points at; the file checks; selection by region.
#include <memory>

#include "base/tests/LogCapture.h"
#include "base/DFile.h"
#include "platform/WinFile.h"
#include "platform/WinText.h"
#include "runtime/AppFolders.h"
#include "runtime/HeadlessUI.h"
#include "runtime/VUI.h"
#include "timeline/edit/tests/RelinkMediaSandbox.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/model/AudioTrack.h"
#include "timeline/model/SimpleClip.h"
#include "timeline/edit/ProjectInfo.h"

namespace {

/// Answers every folder question from a list; an empty answer is a cancel.
class ScriptedChooser : public FolderChooser {
 public:
  bool ChooseFolder(const char16_t* title, const char16_t*, void*, std::u16string& folder) override {
    titles.push_back(title);
    if (answers.empty() || answers.front().empty()) return false;
    folder = answers.front();
    answers.erase(answers.begin());
    return true;
  }
  std::vector<std::u16string> answers;
  std::vector<std::u16string> titles;
};

class RelinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sandbox = std::make_unique<RelinkMediaSandbox>();
    engine = std::make_unique<EditEngine>();
    Ptr<VProjectInfo> info(new VProjectInfo());
    info->name = u"Relink";
    ASSERT_TRUE(engine->NewProject(info));
    ASSERT_TRUE(engine->AddTrack(Ptr<VTrack>(new AudioTrack())));
    FolderChooser::Install(&chooser);
    database = Ptr<SortedTree<Ptr<ImportFilesMapping>>>(new SortedTree<Ptr<ImportFilesMapping>>());
  }
  void TearDown() override {
    FolderChooser::Install(nullptr);
    engine.reset();
    sandbox.reset();
    SetBaseDirectory(u"");
  }

  /// An offline clip of `guid`, recorded in the mappings as `path` (none when null).
  void Offline(const MediaGuid& guid, const char16_t* path, int64_t start) {
    Ptr<SimpleClip> clip(new SimpleClip());
    clip->SetStoredMediaGuid(guid);
    clip->SetStart(SAMPLE64(start));
    clip->SetDuration(SAMPLE64(int64_t(100)));
    ASSERT_TRUE(engine->InsertClipOntoTrack(Ptr<VClip>(clip), engine->GetTrack(0), false, true, false, false));
    if (path != nullptr) database->Insert(Ptr<ImportFilesMapping>(new ImportFilesMapping(guid, path, "host")));
  }
  int32_t Relink(uint8_t* allowPrompt) {
    RelinkArguments arguments;
    arguments.database = database;
    arguments.allowPrompt = allowPrompt;
    return engine->FindAndRelinkMissingGuidsUsingDataBaseGuid(arguments);
  }

  LogCapture log;
  std::unique_ptr<RelinkMediaSandbox> sandbox;
  ScriptedChooser chooser;
  std::unique_ptr<EditEngine> engine;
  Ptr<SortedTree<Ptr<ImportFilesMapping>>> database;
};

TEST_F(RelinkTest, MovedMediaIsFoundInTheMediaFoldersOncePerRecordedPath) {
  sandbox->FormatMediaDrive();
  sandbox->Write("TarvexAU/Media/Door.wav");
  sandbox->Start();
  Offline(MediaGuid(0x100000000ull, 1), u"Z:\\Gone\\Media\\Door.wav", 0);
  Offline(MediaGuid(0x100000000ull, 2), u"Z:\\Gone\\Media\\Door.wav", 1000);  // the same file again
  Offline(MediaGuid(0x100000000ull, 3), nullptr, 2000);                        // not in the mappings
  Offline(MediaGuid(0x100000000ull, 4), u"Z:\\Gone\\Media\\Nowhere.wav", 3000);
  uint8_t allow = 0;
  EXPECT_EQ(Relink(&allow), 1);
  EXPECT_TRUE(log.Contains("Door.wav already found"));
  EXPECT_TRUE(log.Contains("FindAndRelinkMissingGuidsUsingDataBaseGuid: "));
  EXPECT_TRUE(log.Contains("not found"));
  EXPECT_TRUE(chooser.titles.empty());
  EXPECT_TRUE(log.Contains("Unique Media Guids for mediaType all = 4 are offline"));
}

TEST_F(RelinkTest, ACancelledFolderQuestionIsTheLastOne) {
  sandbox->Start();
  Offline(MediaGuid(0x100000000ull, 1), u"Z:\\Gone\\A.wav", 0);
  Offline(MediaGuid(0x100000000ull, 2), u"Z:\\Gone\\B.wav", 1000);
  uint8_t allow = 1;
  EXPECT_EQ(Relink(&allow), 0);
  ASSERT_EQ(chooser.titles.size(), 1u);
  EXPECT_EQ(chooser.titles[0], u"Please locate: A.wav");
  EXPECT_EQ(allow, 0);
  // Without prompts nothing is asked at all.
  EXPECT_EQ(Relink(&allow), 0);
  EXPECT_EQ(chooser.titles.size(), 1u);
}

TEST_F(RelinkTest, AChosenFolderServesTheFilesThatFollow) {
  sandbox->FormatMediaDrive();
  sandbox->Write("Elsewhere/A.wav");
  sandbox->Write("Elsewhere/B.wav");
  sandbox->Start();
  Offline(MediaGuid(0x100000000ull, 1), u"Z:\\Gone\\A.wav", 0);
  Offline(MediaGuid(0x100000000ull, 2), u"Z:\\Gone\\B.wav", 1000);
  chooser.answers = {u"M:\\Elsewhere"};
  uint8_t allow = 1;
  EXPECT_EQ(Relink(&allow), 2);
  EXPECT_EQ(chooser.titles.size(), 1u);  // B.wav came from the folder chosen for A.wav
  EXPECT_EQ(allow, 1);
}

TEST_F(RelinkTest, NoMappingsNoRelink) {
  Offline(MediaGuid(0x100000000ull, 1), nullptr, 0);
  RelinkArguments arguments;
  EXPECT_EQ(engine->FindAndRelinkMissingGuidsUsingDataBaseGuid(arguments), 0);
}

TEST_F(RelinkTest, FileChecksTable) {
  sandbox->Write("Reels/Media/take.wav", "12345");
  const char16_t* path = u"M:\\Reels\\Media\\take.wav";
  FILETIME written;
  ASSERT_TRUE(DFile::GetLastWriteTime(path, &written));
  const int64_t time = int64_t((uint64_t(written.dwHighDateTime) << 32) | written.dwLowDateTime);
  const struct {
    const char16_t* path;
    bool size, time, folder;
    int64_t recordedSize, recordedTime;
    const char16_t* folderName;
    bool match;
  } cases[] = {
      {u"M:\\Nowhere\\x.wav", false, false, false, 5, 1, u"Media", true},  // no check looks at the file
      {path, true, false, false, 5, 0, u"", true},
      {path, true, false, false, 6, 0, u"", false},
      {path, true, false, false, 0, 0, u"", true},  // size not recorded
      {path, false, true, false, 0, time, u"", true},
      {path, false, true, false, 0, time + 1, u"", false},
      {path, false, false, true, 0, 0, u"Media", true},
      {path, false, false, true, 0, 0, u"Reels", false},
      {path, false, false, true, 0, 0, u"", true},
      {path, true, true, true, 5, time, u"Media", true},
      {u"M:\\Reels\\Media\\missing.wav", true, false, false, 5, 0, u"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EditEngine::MatchMediaFile(c.path, c.size, c.time, c.folder, c.recordedSize, c.recordedTime,
                                         c.folderName),
              c.match)
        << plat::Utf16ToUtf8(c.path) << " " << c.size << c.time << c.folder << " " << c.recordedSize;
  }
}

// Selection by region ----------------------------------------------------------------

class SelectRegionTest : public RelinkTest {
 protected:
  void SetUp() override {
    RelinkTest::SetUp();
    for (int t = 1; t < 4; ++t) ASSERT_TRUE(engine->AddTrack(Ptr<VTrack>(new AudioTrack())));
    for (int t = 0; t < 4; ++t) {
      for (int64_t start : {0, 1000, 5000}) {
        Ptr<SimpleClip> clip(new SimpleClip());
        clip->SetStart(SAMPLE64(start));
        clip->SetDuration(SAMPLE64(int64_t(2000)));
        ASSERT_TRUE(engine->InsertClipOntoTrack(Ptr<VClip>(clip), engine->GetTrack(t), false, true, false, false));
      }
    }
  }
  std::vector<int> SelectedCounts() {
    std::vector<int> counts;
    for (int t = 0; t < 4; ++t) counts.push_back(engine->GetTrack(t)->GetSelectedClips()->GetCount());
    return counts;
  }
};

TEST_F(SelectRegionTest, RowsAndSpan) {
  engine->GetTrack(0)->GetSelectedClips()->AddTail(Ptr<VClip>(new SimpleClip()));  // cleared: before the rows
  ClipRegion region;
  region.start = SAMPLE64(int64_t(0));
  region.end = SAMPLE64(int64_t(3500));
  region.firstRow = 1;
  region.lastRow = 2;
  const uint8_t inside = 1;
  region.inside = &inside;
  ASSERT_TRUE(engine->SelectRegion(region));
  EXPECT_EQ(SelectedCounts(), (std::vector<int>{0, 2, 2, 0}));
  const uint8_t overlap = 0;
  region.inside = &overlap;
  region.end = SAMPLE64(int64_t(6000));
  ASSERT_TRUE(engine->SelectRegion(region));
  EXPECT_EQ(SelectedCounts(), (std::vector<int>{0, 3, 3, 0}));
  engine->DeselectAllClips();
  EXPECT_EQ(SelectedCounts(), (std::vector<int>{0, 0, 0, 0}));
}

TEST_F(SelectRegionTest, AnEmptySpanWithTheRangeClearsEverything) {
  ClipRegion region;
  region.start = SAMPLE64(int64_t(0));
  region.end = SAMPLE64(int64_t(9000));
  region.lastRow = 3;
  ASSERT_TRUE(engine->SelectRegion(region));
  EXPECT_EQ(SelectedCounts(), (std::vector<int>{3, 3, 3, 3}));
  region.setRange = true;
  region.end = region.start;
  ASSERT_TRUE(engine->SelectRegion(region));
  EXPECT_EQ(SelectedCounts(), (std::vector<int>{0, 0, 0, 0}));
}

}  // namespace
