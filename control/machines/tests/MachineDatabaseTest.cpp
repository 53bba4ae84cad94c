// The machine database: files named by machine and device type, duplicates refused,
// names kept inside the machines folder, removal of only the file the database knows.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <unistd.h>

#include "control/machines/MachineClasses.h"
#include "control/machines/MachineDatabase.h"
#include "control/machines/tests/MachineTestSupport.h"

namespace fs = std::filesystem;

namespace {

class MachineDatabaseTest : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    m_root = fs::temp_directory_path() / ("machine-db-" + std::to_string(::getpid()));
    fs::remove_all(m_root);
    m_dir = m_root / "machines";
    fs::create_directories(m_dir);
    SetMachineDatabaseFolder(m_dir.string());
    ClearMachineDatabase();
  }
  void TearDown() override {
    ClearMachineDatabase();
    fs::remove_all(m_root);
  }
  Ptr<VMachine> Make(const char16_t* name, int64_t type, const char* key = "9PinSlave") {
    Ptr<VMachine> m = CreateMachineByClassKey(key);
    m->SetName(name);
    m->SetDeviceType(type);
    return m;
  }
  fs::path m_root, m_dir;
};

TEST_F(MachineDatabaseTest, SavesOneFilePerDeviceTypeAndRefusesASecond) {
  ASSERT_TRUE(SaveMachineToDatabase(Make(u"VTR 1", 8449)));
  EXPECT_TRUE(fs::is_regular_file(m_dir / "VTR 1_8449.mch"));
  EXPECT_FALSE(SaveMachineToDatabase(Make(u"VTR 2", 8449)));
  EXPECT_EQ(m_log.Count("has the same ID as another and will be ignored"), 1);
  EXPECT_FALSE(fs::exists(m_dir / "VTR 2_8449.mch"));
  ASSERT_TRUE(SaveMachineToDatabase(Make(u"Deck", 17, "VirtualController")));

  // A fresh load reads both back, in device-type order.
  ClearMachineDatabase();
  EXPECT_TRUE(LoadMachineDatabase());
  Ptr<VMachine> first = GetFirstDatabaseMachine();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->GetDeviceType(), 17);
  Ptr<VMachine> second = GetNextDatabaseMachine();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->GetName(), u"VTR 1");
  EXPECT_FALSE(GetNextDatabaseMachine());
  EXPECT_EQ(LookupMachine(Make(u"x", 8449)).get(), second.get());
}

TEST_F(MachineDatabaseTest, DuplicateAndUnreadableFilesAreReportedAndSkipped) {
  ASSERT_TRUE(SaveMachineToDatabase(Make(u"A", 5)));
  fs::copy_file(m_dir / "A_5.mch", m_dir / "B_5.mch");
  std::ofstream(m_dir / "junk_9.mch") << "not an archive";
  ClearMachineDatabase();
  LoadMachineDatabase();
  EXPECT_EQ(m_log.Count("has the same ID as another"), 1);
  EXPECT_EQ(m_log.Count("Error reading machine file"), 1);
  EXPECT_TRUE(LookupMachine(Make(u"x", 5)));
}

TEST_F(MachineDatabaseTest, NamesNeverLeaveTheFolderAndRemovalDeletesOnlyTheKnownFile) {
  const struct {
    const char16_t* name;
    const char* file;
  } cases[] = {{u"../up", "___up_1.mch"}, {u"a/b", "a_b_2.mch"}, {u"..\\..\\x", "______x_3.mch"}, {u"..", "___4.mch"}};
  int64_t type = 1;
  for (const auto& c : cases) {
    EXPECT_EQ(MachineFileName(c.name, type), c.file);
    ASSERT_TRUE(SaveMachineToDatabase(Make(c.name, type)));
    EXPECT_TRUE(fs::is_regular_file(m_dir / c.file)) << c.file;
    ++type;
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(m_root), fs::directory_iterator()), 1) << "only the folder itself";

  // Renamed since it was saved: removal deletes the file the database wrote, never a
  // file named after the new name.
  std::ofstream(m_dir / "Other_1.mch") << "keep";
  const Ptr<VMachine> renamed = Make(u"Other", 1);
  EXPECT_TRUE(RemoveMachineFromDatabase(renamed));
  EXPECT_FALSE(fs::exists(m_dir / "___up_1.mch"));
  EXPECT_TRUE(fs::exists(m_dir / "Other_1.mch"));
  EXPECT_FALSE(RemoveMachineFromDatabase(renamed));
  EXPECT_EQ(m_log.Count("was not found in database"), 1);
}

}  // namespace
