/*
 * Tests FileSearcher and its wildcard matching against real files in a temporary folder. The
 * fixture maps drive S to that folder, Touch creates files with their parent folders, and All
 * drives the FindFirst and FindNext loop until null and collects the names. Options are set on a
 * searcher before its walk starts. Results are sorted where the order within a folder is not part
 * of the test.
 */
#include "base/FileSearcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/SyncEvent.h"
#include "platform/DriveTable.h"
#include "platform/WinText.h"
#include "platform/tests/ScopedTempFolder.h"

namespace fs = std::filesystem;

namespace {

class FileSearcherTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(plat::DriveTable::Get().SetMapping('S', folder.Path().string())); }
  // The drive table is reached through a shared instance, so the mapping must go before the folder
  // does; the folder is a member and is removed only after TearDown.
  void TearDown() override { plat::DriveTable::Get().ClearMapping('S'); }
  void Touch(const std::string& relative) {
    const fs::path p = folder / relative;
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "x";
  }
  std::vector<std::string> All(FileSearcher& searcher, const char16_t* path) {
    std::vector<std::string> out;
    for (const char16_t* p = searcher.FindFirst(path); p != nullptr; p = searcher.FindNext()) {
      // Converted to an own string before the next FindNext, so the list does not depend on how
      // long the returned pointer stays valid.
      out.push_back(plat::Utf16ToUtf8(p));
    }
    return out;
  }
  ScopedTempFolder folder{"orvix-search"};
};

TEST(Wildcard, MatchesWithoutRegardToCase) {
  // The pattern must cover the whole name, hence no match for \"take.wave\". \"*.*\" also takes a
  // name without a dot, \"?\" needs exactly one character, and brackets are ordinary characters.
  struct Case {
    std::u16string pattern, name;
    bool match;
  } cases[] = {{u"*.wav", u"Take.WAV", true},   {u"*.wav", u"take.wave", false}, {u"t?ke*", u"TAKE 2", true},
               {u"*.*", u"noextension", true},  {u"*", u"", true},               {u"a*b*c", u"aXXbYYc", true},
               {u"a*b*c", u"aXXbYY", false},    {u"?", u"", false},              {u"\u00c9t\u00e9", u"\u00e9T\u00c9", true},
               {u"[ab]", u"a", false}};
  for (const Case& c : cases) {
    EXPECT_EQ(MatchesWildcard(c.pattern, c.name), c.match) << plat::Utf16ToUtf8(c.pattern) << " "
                                                           << plat::Utf16ToUtf8(c.name);
  }
}

TEST_F(FileSearcherTest, FolderWithoutMatchesGivesNullAtOnce) {
  Touch("a.txt");
  FileSearcher searcher;
  EXPECT_EQ(searcher.FindFirst(u"S:\\*.wav"), nullptr);
  // Going on after a failed FindFirst must give null again.
  EXPECT_EQ(searcher.FindNext(), nullptr);
  EXPECT_EQ(searcher.FindFirst(u"Q:\\*.wav"), nullptr);  // a drive without folder
}

TEST_F(FileSearcherTest, RecursiveWalkGivesEachFolderBeforeItsSubfolders) {
  Touch("a/one.wav");
  Touch("a/b/two.WAV");
  Touch("a/b/skip.txt");
  FileSearcher searcher;
  searcher.SetRecurse(true);
  searcher.SetFullPaths(true);
  // The folder on disk is \"a\", but the result keeps the \"A\" of the search path; \"b\" below it
  // is spelled as on disk. The list is left unsorted because the order is what is tested.
  EXPECT_EQ(All(searcher, u"S:\\A\\*.wav"), (std::vector<std::string>{"S:\\A\\one.wav", "S:\\A\\b\\two.WAV"}));
  FileSearcher names;
  names.SetRecurse(true);
  EXPECT_EQ(All(names, u"S:\\a\\*.wav"), (std::vector<std::string>{"one.wav", "two.WAV"}));
  FileSearcher flat;
  EXPECT_EQ(All(flat, u"S:\\a\\*.wav"), (std::vector<std::string>{"one.wav"}));
}

TEST_F(FileSearcherTest, FoldersOnlyNeverGivesDotEntries) {
  Touch("x/f");
  Touch("y/g");
  Touch(".hidden/h");
  FileSearcher searcher;
  searcher.SetReturnFolders(true);
  searcher.SetReturnFiles(false);
  std::vector<std::string> got = All(searcher, u"S:\\*");
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{"x", "y"}));
}

TEST_F(FileSearcherTest, FoldersWhoseNameStartsWithADotAreNeitherListedNorEntered) {
  Touch("a.wav");
  Touch(".b.wav");  // a file is a file, whatever its name
  Touch(".hidden/c.wav");
  Touch("..odd/d.wav");
  Touch("shown/e.wav");
  Touch("shown/.deeper/f.wav");
  FileSearcher searcher;
  searcher.SetRecurse(true);
  searcher.SetReturnFolders(true);
  std::vector<std::string> got = All(searcher, u"S:\\*");
  std::sort(got.begin(), got.end());
  // \"..odd\" is skipped like the other dot folders, and \".deeper\" is skipped although its
  // parent is entered, so neither d.wav nor f.wav appears.
  EXPECT_EQ(got, (std::vector<std::string>{".b.wav", "a.wav", "e.wav", "shown"}));
}

TEST_F(FileSearcherTest, ExcludedPrefixInAnyCaseIsNotEntered) {
  Touch("Keep/a.wav");
  Touch("_CACHE_x/b.wav");
  Touch("_cache/c.wav");
  FileSearcher searcher;
  searcher.SetRecurse(true);
  // The text is compared as a prefix, so it shuts out \"_CACHE_x\" as well as \"_cache\".
  searcher.SetExcludedFolderPrefix("_Cache");
  EXPECT_EQ(All(searcher, u"S:\\*.wav"), (std::vector<std::string>{"a.wav"}));
}

TEST_F(FileSearcherTest, SymbolicLinkLoopsAreListedButNotFollowed) {
  Touch("top/sub/x.wav");
  // The link leads back to its own ancestor: following it would give top/sub/back/sub/back and so
  // on.
  fs::create_directory_symlink(folder / "top", folder / "top" / "sub" / "back");
  fs::create_symlink(folder / "nowhere", folder / "top" / "broken.wav");
  FileSearcher searcher;
  searcher.SetRecurse(true);
  searcher.SetReturnFolders(true);
  searcher.SetFullPaths(true);
  const std::string base = folder.Path().string();
  // A host path with forward slashes is searched here instead of the mapped drive, and the results
  // keep that form.
  std::vector<std::string> got = All(searcher, plat::Utf8ToUtf16(base + "/*").c_str());
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{base + "/top", base + "/top/broken.wav", base + "/top/sub",
                                           base + "/top/sub/back", base + "/top/sub/x.wav"}));
}

TEST_F(FileSearcherTest, StopEventEndsADeepWalk) {
  for (int i = 0; i < 5; ++i) Touch("d1/d2/d3/d4/f" + std::to_string(i));
  // Declared before the searcher, which holds its address, so that it is destroyed after it.
  SyncEvent stop;
  FileSearcher searcher;
  searcher.SetRecurse(true);
  searcher.SetStopEvent(&stop);
  ASSERT_NE(searcher.FindFirst(u"S:\\*"), nullptr);
  ASSERT_NE(searcher.FindNext(), nullptr);
  stop.Set();
  EXPECT_EQ(searcher.FindNext(), nullptr);
  stop.Reset();
  int count = 0;
  for (const char16_t* p = searcher.FindFirst(u"S:\\*"); p != nullptr; p = searcher.FindNext()) ++count;
  // FindFirst starts over, giving all five files and not the three left from the stopped walk. The
  // four folders are not counted, as returning folders was not asked for.
  EXPECT_EQ(count, 5);
}

}  // namespace
