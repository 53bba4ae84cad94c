// Numbered backups beside a project file: the rotation on its own, and the backups
// that a run of saves leaves.
#include "timeline/edit/tests/ProjectTestSupport.h"

namespace {

using namespace projecttest;

class ProjectBackupsTest : public ProjectTest {
 protected:
  std::filesystem::path File(const std::string& name) { return folder / name; }
  void Put(const std::string& name, const std::string& content) {
    WriteBytes(File(name), std::vector<uint8_t>(content.begin(), content.end()));
  }
  // A missing file reads as "-", the mark the rotation table uses, so absence and content are
  // compared in the same way.
  std::string Get(const std::string& name) {
    if (!std::filesystem::exists(File(name))) return "-";
    const std::vector<uint8_t> bytes = FileBytes(File(name));
    return std::string(bytes.begin(), bytes.end());
  }
};

TEST_F(ProjectBackupsTest, RotationTable) {
  // With three kept, b3 falls off the end, the others move up one and the project becomes Backup1,
  // leaving its own name free for the next save. A gap moves along with its neighbours. With none
  // kept the project stays where it is, though Backup0 is still deleted. With one kept, p replaces
  // b1, and b2 is beyond the count and stays.
  const struct {
    const char* name;
    int32_t count;
    std::vector<std::string> before;  // P, Backup0, Backup1, Backup2, Backup3, Backup4
    std::vector<std::string> after;
  } cases[] = {
      {"three full", 3, {"p", "-", "b1", "b2", "b3", "-"}, {"-", "-", "p", "b1", "b2", "-"}},
      {"only the project", 3, {"p", "-", "-", "-", "-", "-"}, {"-", "-", "p", "-", "-", "-"}},
      {"a gap", 3, {"p", "-", "-", "b2", "-", "-"}, {"-", "-", "p", "-", "b2", "-"}},
      {"none kept", 0, {"p", "b0", "b1", "-", "-", "-"}, {"p", "-", "b1", "-", "-", "-"}},
      {"one kept", 1, {"p", "-", "b1", "b2", "-", "-"}, {"-", "-", "p", "b2", "-", "-"}},
  };
  const std::string names[] = {"P.quillon", "P.quillon-Backup0", "P.quillon-Backup1",
                               "P.quillon-Backup2", "P.quillon-Backup3", "P.quillon-Backup4"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (int i = 0; i < 6; ++i) {
      // Clears what the previous case left. Removing a file that does not exist is no error.
      std::filesystem::remove(File(names[i]));
      if (c.before[i] != "-") Put(names[i], c.before[i]);
    }
    engine->SetNumberOfBackups(c.count);
    engine->RotateProjectBackups(PathOf("P.quillon").c_str());
    for (int i = 0; i < 6; ++i) EXPECT_EQ(Get(names[i]), c.after[i]) << names[i];
  }
}

TEST_F(ProjectBackupsTest, NamesTooLongForAPathMoveNothing) {
  // With the separator the path is 256 characters, inside the limit of 259, but the eight of
  // "-Backup1" would make it 264. The rotation has to give up before it moves the project away.
  const std::string longName = std::string(259 - folder.Path().string().size() - 4, 'n');
  Put(longName, "p");
  engine->SetNumberOfBackups(3);
  engine->RotateProjectBackups(PathOf(longName).c_str());
  EXPECT_EQ(Get(longName), "p");
  EXPECT_TRUE(log.Contains("backup names of"));
}

TEST_F(ProjectBackupsTest, FourSavesWithThreeBackups) {
  MakeProject(0, 1, 0);
  engine->SetNumberOfBackups(3);
  const std::u16string path = PathOf("Reel.quillon");
  std::vector<std::vector<uint8_t>> saves;
  for (int i = 0; i < 4; ++i) {
    // Each round adds a clip, so the four saves differ in their bytes and can be told apart after
    // the rotation.
    ASSERT_TRUE(AddClip(0, 10000 * i, 100, "Save " + std::to_string(i + 1), false));
    ASSERT_TRUE(engine->Save(path.c_str(), false));
    saves.push_back(FileBytes(File("Reel.quillon")));
  }
  // After four saves the project holds the fourth, and Backup1 to Backup3 hold the third, second
  // and first.
  EXPECT_EQ(FileBytes(File("Reel.quillon")), saves[3]);
  EXPECT_EQ(FileBytes(File("Reel.quillon-Backup1")), saves[2]);
  EXPECT_EQ(FileBytes(File("Reel.quillon-Backup2")), saves[1]);
  EXPECT_EQ(FileBytes(File("Reel.quillon-Backup3")), saves[0]);
  EXPECT_FALSE(std::filesystem::exists(File("Reel.quillon-Backup4")));
  // Every backup is a project that opens.
  engine = std::make_unique<EditEngine>();
  const std::u16string backup = PathOf("Reel.quillon-Backup3");
  ASSERT_TRUE(engine->LoadProjectFile(backup.c_str(), false, true, false, 0));
  // Backup3 is the first save, made when the track had a single clip.
  EXPECT_EQ(engine->GetTrack(0)->GetClipCount(), 1);
  // The project file is a file of its own, not a second name of a backup.
  EXPECT_FALSE(std::filesystem::equivalent(File("Reel.quillon"), File("Reel.quillon-Backup1")));
}

}  // namespace
