// Rack files: the layout the writer puts down, a round trip through the reader, and
// the reader's answer to files that are short, too long, hostile or of older versions.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/Clock.h"
#include "control/card/CommsCardDriver.h"
#include "control/card/MultiPortCommProcessor.h"
#include "control/card/SinglePortConnection.h"
#include "control/machines/MachineClasses.h"
#include "control/machines/MachineDatabase.h"
#include "control/machines/NinePinSlaveMachine.h"
#include "control/machines/PatchMachine.h"
#include "control/machines/RackController.h"
#include "control/machines/VirtualController.h"
#include "control/machines/tests/MachineTestSupport.h"
#include "platform/DebugOutput.h"
#include "platform/HostCommCard.h"
#include "platform/WinText.h"
#include "runtime/AppFolders.h"
#include "runtime/HeadlessUI.h"
#include "platform/tests/StreamBytes.h"

namespace {

namespace fs = std::filesystem;

// SetUp hands this function to the HostCommCard, so the card takes its time from the program's
// current clock.
int64_t RackFileClockUs() { return CurrentClock().Counter() / 1000; }

/// A rack file built byte by byte, as another program would write it.
struct RackBytes {
  // The builder calls return a reference to the same object, so a chain can start from a
  // temporary. The bytes must then be copied out through b within that same expression, because
  // the temporary dies at its end.
  std::string b;
  RackBytes& Raw(const std::string& s) {
    b += s;
    return *this;
  }
  RackBytes& I32(int32_t v) {
    // Low byte first: 30000 is 0x7530 and goes out as 30 75 00 00. The cast to unsigned makes the
    // shift well defined for negative values, so -1 becomes four FF bytes.
    for (int i = 0; i < 4; ++i) b.push_back(char(uint32_t(v) >> (8 * i) & 0xFF));
    return *this;
  }
  RackBytes& I64(int64_t v) {
    for (int i = 0; i < 8; ++i) b.push_back(char(uint64_t(v) >> (8 * i) & 0xFF));
    return *this;
  }
  RackBytes& Byte(int v) {
    b.push_back(char(v));
    return *this;
  }
  // Lays down 26 bytes of tag, 4 of version, 64 of name, 8 of zeros and 4 of machine count, 106 in
  // all. The resize pads a short name with zeros and cuts a long one. A name of 64 characters
  // fills the field and leaves no terminator.
  RackBytes& Head(int32_t version, const std::string& name, int32_t count) {
    Raw("Halvan Rack File: Version ").I32(version);
    std::string n = name;
    n.resize(64, '\0');
    return Raw(n).I64(0).I32(count);
  }
  /// One machine entry with a record of `size` bytes (120 or more are written whole).
  RackBytes& Machine(const std::string& type, int32_t port, bool master = false, bool chase = false,
                     int32_t size = 120) {
    // The tag takes 9 bytes, so a plain entry is 9 + 120 = 129. Inside the record the size is at
    // 0, the type name at 8, the port at 40, the master flag at 44 and the chase flag at 45.
    Raw("\nMACHINE ");
    // The buffer has at least 120 bytes whatever size claims, so the fixed offsets below stay in
    // range even for a size of 2. The size field still carries the claimed value.
    std::string r(size_t(std::max(size, 120)), '\0');
    for (int i = 0; i < 4; ++i) r[size_t(i)] = char(uint32_t(size) >> (8 * i) & 0xFF);
    r[4] = 1;
    // At most 32 bytes are copied, which ends the name at offset 39, just before the port.
    std::memcpy(&r[8], type.data(), std::min<size_t>(type.size(), 32));
    for (int i = 0; i < 4; ++i) r[size_t(40 + i)] = char(uint32_t(port) >> (8 * i) & 0xFF);
    r[44] = master ? 1 : 0;
    r[45] = chase ? 1 : 0;
    // A claimed size below 120 writes the four size bytes alone, so the reader meets the bad size
    // with no record body behind it.
    return Raw(size >= 120 ? r : r.substr(0, 4));
  }
  // Writes 1 + 4 + 4 + 1 + 8 + 8 = 26 bytes. The tail of a version 4 file is 28, so a caller
  // building one adds two more bytes itself.
  RackBytes& Tail(int mode, int32_t n, int32_t d, bool drop, int64_t in, int64_t out) {
    return Byte(mode).I32(n).I32(d).Byte(drop ? 1 : 0).I64(in).I64(out);
  }
};

// Gives each test a folder of its own, an emulated card, a port processor and a scripted user
// interface. The racks a test makes share that one processor, and with it the ports and the LTC
// generator, so one rack can block another.
class RackFileTest : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    // The process id keeps test processes running side by side apart. Tests within one process
    // reuse the same path one after another, which works because TearDown removes the folder.
    m_dir = fs::temp_directory_path() / ("rackfile-" + std::to_string(::getpid()));
    fs::create_directories(m_dir);
    SetMachineDatabaseFolder((m_dir / "Machines").string());
    auto card = std::make_unique<plat::HostCommCard>(&RackFileClockUs, [](const char* t) { plat::DebugOutput(t); });
    // The driver takes ownership of the card here, before the processor is initialised. TearDown
    // goes the other way and shuts the processor down before it closes the device.
    TheCommsCardDriver().InstallDevice(std::move(card));
    m_processor = std::make_unique<MultiPortCommProcessor>();
    m_processor->SetVsyncThreadRuns(false);
    ASSERT_TRUE(m_processor->Initialise(false));
    GetHeadlessUI().ClearAnswers();
    // From here on, prompts are answered from the pushed answers and warnings land in the
    // transcript that Warned searches.
    SetGlobalUI(&GetHeadlessUI());
  }
  void TearDown() override {
    SetGlobalUI(nullptr);
    // The controllers hold a raw pointer to the processor, so they must be destroyed before it is
    // shut down and released.
    m_controllers.clear();
    m_processor->Shutdown();
    m_processor.reset();
    TheCommsCardDriver().CloseDevice();
    ClearMachineDatabase();
    std::error_code ec;
    // The error_code overload reports a failed removal without throwing, so cleaning up cannot end
    // the test run with an exception.
    fs::remove_all(m_dir, ec);
  }
  // The fixture owns the rack until TearDown. The vector stores pointers, so a reference returned
  // earlier stays valid when later calls make the vector grow.
  RackController& NewRack() {
    m_controllers.push_back(std::make_unique<RackController>(m_processor.get()));
    return *m_controllers.back();
  }
  std::u16string Path(const std::string& name) { return plat::Utf8ToUtf16((m_dir / name).string()); }
  std::u16string Write(const std::string& name, const std::string& bytes) {
    // The stream is a temporary that closes at the end of this statement, so the bytes are in the
    // file before the path is returned. An existing file of that name is truncated first.
    std::ofstream(m_dir / name, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    return Path(name);
  }
  std::string Read(const std::string& name) {
    std::ifstream in(m_dir / name, std::ios::binary);
    return StreamBytes<std::string>(in);
  }
  // Looks for the text anywhere in any transcript line. A warning from an earlier step also
  // matches for as long as it stays in the transcript.
  bool Warned(const std::string& text) {
    for (const std::u16string& line : GetHeadlessUI().Transcript()) {
      if (plat::Utf16ToUtf8(line).find(text) != std::string::npos) return true;
    }
    return false;
  }
  std::vector<std::string> Types(RackController& rack) {
    std::vector<std::string> types;
    for (int i = 0; i < rack.Rack()->GetMachineCount(); ++i) types.push_back(rack.Rack()->GetMachine(i)->GetTypeName());
    return types;
  }

  fs::path m_dir;
  std::unique_ptr<MultiPortCommProcessor> m_processor;
  // Declared after m_processor, so that default destruction also drops the controllers first.
  std::vector<std::unique_ptr<RackController>> m_controllers;
};

TEST_F(RackFileTest, TheWriterLaysTheRackOutAndTheReaderBuildsItAgain) {
  RackController& rack = NewRack();
  rack.SetSingleMachine(Ptr<VMachine>(new VirtualController()));
  // The add calls return the new machine's index in the rack, or -1 when nothing was added. The
  // single machine already holds index 0, so the first add gives 1.
  ASSERT_EQ(rack.AddMidiSlave(6), 1);
  ASSERT_EQ(rack.AddLtcGenerator(), 2);
  ASSERT_EQ(rack.AddVirtualController(), 3);
  rack.Rack()->GetMachine(3)->SetChaseEnabled(true);
  rack.Rack()->GetMachine(3)->SetOffset(SAMPLE64(FRAME(50)));
  rack.Rack()->SetTimecodeMaster(2);
  rack.Rack()->SetMasterMode(2);
  rack.Rack()->SetRecordIn(SAMPLE64(FRAME(100)));
  rack.Rack()->SetRecordOut(SAMPLE64(FRAME(200)));
  rack.Rack()->SetSwapFieldParity(true);
  ASSERT_TRUE(rack.WriteRackFile(Path("r.avr")));
  EXPECT_FALSE(rack.Rack()->IsChanged());

  const std::string f = Read("r.avr");
  // Three entries for four machines: the one set through SetSingleMachine is not written. The size
  // is 106 + 387 + 28 = 521 bytes.
  ASSERT_EQ(f.size(), 106u + 3 * 129 + 28);
  EXPECT_EQ(f.substr(0, 26), "Halvan Rack File: Version ");
  // The explicit length is needed because a string built from a bare literal would stop at the
  // first zero byte.
  EXPECT_EQ(f.substr(26, 4), std::string("\x04\0\0\0", 4));
  EXPECT_EQ(f.substr(30, 34), "Virtual Controller machine control");
  EXPECT_EQ(f.substr(102, 4), std::string("\x03\0\0\0", 4));
  EXPECT_EQ(f.substr(106, 9), "\nMACHINE ");
  EXPECT_EQ(f.substr(115, 4), std::string("\x78\0\0\0", 4));
  // The first record starts at 106 + 9 = 115 and its type name 8 bytes later, at 123. The eleventh
  // byte compared is the terminator.
  EXPECT_EQ(f.substr(123, 11), std::string("MIDI Slave\0", 11));
  EXPECT_EQ(f[115 + 40], 6);  // the MIDI port
  EXPECT_EQ(f[115 + 129 + 44], 1);  // the generator is master
  // The tail follows the third entry at 106 + 387 = 493 and opens with the master mode, set to 2
  // above.
  EXPECT_EQ(f.substr(106 + 3 * 129, 1), std::string("\x02"));

  RackController& again = NewRack();
  // The file does not hold the single machine, so the second rack needs its own before reading.
  // The three loaded machines then follow it at indexes 1 to 3.
  again.SetSingleMachine(Ptr<VMachine>(new VirtualController()));
  rack.ClearRack();  // the ports and the card's generator are free again
  ASSERT_TRUE(again.ReadRackFile(Path("r.avr")));
  EXPECT_EQ(Types(again), (std::vector<std::string>{"Virtual Controller", "MIDI Slave", "LTC Generator",
                                                     "Virtual Controller"}));
  int port = 0, second = 0;
  again.GetPorts(again.Rack()->GetMachine(1).get(), &port, &second);
  EXPECT_EQ(port, 6);
  EXPECT_TRUE(again.Rack()->GetMachine(2)->IsTimecodeMaster());
  EXPECT_TRUE(again.Rack()->GetMachine(3)->IsChaseEnabled());
  EXPECT_EQ(again.Rack()->GetMachine(3)->GetOffset(), SAMPLE64(FRAME(50)));
  EXPECT_EQ(again.Rack()->GetMasterMode(), 2);
  EXPECT_EQ(again.Rack()->GetRecordIn(), SAMPLE64(FRAME(100)));
  EXPECT_TRUE(again.Rack()->GetSwapFieldParity());
  EXPECT_FALSE(again.Rack()->IsChanged());
  EXPECT_EQ(again.GetRackFile(), Path("r.avr"));
}

TEST_F(RackFileTest, OlderAndOddFilesLoadWhatTheyHold) {
  // Version 1 has no tail: the rack keeps its mode, rate and points.
  RackController& rack = NewRack();
  rack.Rack()->SetMasterMode(1);
  rack.Rack()->SetRecordIn(SAMPLE64(FRAME(7)));
  // The file ends right after its one record. That counts as a complete read for version 1,
  // whereas a newer file that stops early makes the reader answer false.
  ASSERT_TRUE(rack.ReadRackFile(Write("v1.avr", RackBytes().Head(1, "Old", 1).Machine("Virtual Controller", 0).b)));
  EXPECT_EQ(rack.Rack()->GetMasterMode(), 1);
  EXPECT_EQ(rack.Rack()->GetRecordIn(), SAMPLE64(FRAME(7)));
  EXPECT_EQ(rack.Rack()->GetName(), u"Old");
  EXPECT_FALSE(rack.Rack()->GetSwapFieldParity());

  // A longer record is read as 120 bytes and the rest skipped; an unknown type and a
  // kind this program does not have are passed over and the next record loads.
  const std::string odd = RackBytes()
                              .Head(4, std::string(64, 'N'), 3)
                              .Machine("Virtual Controller", 0, false, true, 140)
                              .Machine("Tape Robot", 0)
                              .Machine("MIDI Master", 7)
                              .Tail(0, 30000, 1001, true, 0, 0)
                              .Byte(1)
                              .Byte(0)
                              .b;
  RackController& other = NewRack();
  const bool whole = other.ReadRackFile(Write("odd.avr", odd));
  EXPECT_TRUE(Warned("Unknown machine of type Tape Robot found.  Ignoring machine."));
  EXPECT_EQ(Types(other), (std::vector<std::string>{"Virtual Controller", "MIDI Master"}));
  EXPECT_TRUE(other.Rack()->GetMachine(0)->IsChaseEnabled());
  // The name field was filled with 64 letters and no terminator. The reader keeps 63 of them.
  EXPECT_EQ(other.Rack()->GetName(), std::u16string(63, u'N'));
  EXPECT_TRUE(whole);
  int32_t n = 0, d = 0;
  bool drop = false;
  other.Rack()->GetFrameRate(&n, &d, &drop);
  EXPECT_EQ(n, 30000);
  EXPECT_TRUE(drop);
  EXPECT_TRUE(other.Rack()->IsCorrectedDisplay());
}

TEST_F(RackFileTest, CorruptFilesAreRefusedBeforeAnythingIsTouched) {
  struct Case {
    const char* what;
    std::string bytes;
    const char* warning;
    size_t machines;
  };
  // The bad values sit on both sides of what is accepted: a count of 31 or -1, a record size of 2
  // or 100000, a port of 12 or -5. The bad tag has the same length as the real one, so its
  // spelling alone gives it away, and the bad header stops two bytes short.
  const Case cases[] = {
      {"count 31", RackBytes().Head(4, "x", 31).b, "File is corrupt.  Aborting Read", 0},
      {"negative count", RackBytes().Head(4, "x", -1).b, "File is corrupt.  Aborting Read", 0},
      {"record size 2", RackBytes().Head(4, "x", 1).Machine("Virtual Controller", 0, false, false, 2).b,
       "File is corrupt... Sorry", 0},
      {"record size 100000", RackBytes().Head(4, "x", 1).Machine("Virtual Controller", 0, false, false, 100000).b,
       "File is corrupt... Sorry", 0},
      {"MIDI port 12", RackBytes().Head(4, "x", 1).Machine("MIDI Slave", 12).b, "File is corrupt... Sorry", 0},
      {"9-pin port -5", RackBytes().Head(4, "x", 1).Machine("Sony 9-Pin Master", -5).b, "File is corrupt... Sorry",
       0},
      {"bad tag", RackBytes().Head(4, "x", 1).Raw("\nMACHINA ").b, "File is corrupt... Sorry", 0},
      {"bad header", "Halvan Rack File: Versio", "Invalid File Format.", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GetHeadlessUI().ClearAnswers();
    // A fresh rack for each case, so a machine or path left by one case cannot hide or cause a
    // failure in the next.
    RackController& rack = NewRack();
    EXPECT_FALSE(rack.ReadRackFile(Write("bad.avr", c.bytes)));
    EXPECT_TRUE(Warned(c.warning));
    EXPECT_EQ(size_t(rack.Rack()->GetMachineCount()), c.machines);
    // The rack takes over a file's path on a successful read. After a refusal it stays empty, so
    // the rack is not tied to the bad file.
    EXPECT_TRUE(rack.GetRackFile().empty());
  }
  // A file cut short keeps the machines read so far and answers false, quietly.
  RackController& cut = NewRack();
  const std::string whole = RackBytes().Head(4, "x", 2).Machine("Virtual Controller", 0).Machine("Virtual Controller", 0).b;
  // The full file is 106 + 2 * 129 = 364 bytes. Cutting 30 leaves the second record with 90 of its
  // 120 bytes, so the first machine alone is loaded.
  EXPECT_FALSE(cut.ReadRackFile(Write("cut.avr", whole.substr(0, whole.size() - 30))));
  EXPECT_EQ(cut.Rack()->GetMachineCount(), 1);
}

TEST_F(RackFileTest, TheWriterReplacesOnlyRegularFiles) {
  RackController& rack = NewRack();
  ASSERT_EQ(rack.AddVirtualController(), 0);
  fs::create_directories(m_dir / "folder.avr");
  EXPECT_FALSE(rack.WriteRackFile(Path("folder.avr")));
  EXPECT_TRUE(fs::is_directory(m_dir / "folder.avr"));
  // Opening a FIFO for writing normally blocks until a reader appears, so a writer that opened it
  // without checking its type would hang here.
  ASSERT_EQ(::mkfifo((m_dir / "fifo.avr").c_str(), 0600), 0);
  EXPECT_FALSE(rack.WriteRackFile(Path("fifo.avr")));
  // An existing file is replaced whole, and nothing is left beside it.
  Write("old.avr", std::string(1000, 'x'));
  EXPECT_TRUE(rack.WriteRackFile(Path("old.avr")));
  // The new file is 106 + 129 + 28 = 263 bytes. Any remainder of the old 1000 would show in the
  // size. The controller came from AddVirtualController, so unlike a single machine it has an
  // entry.
  EXPECT_EQ(Read("old.avr").size(), 106u + 129 + 28);
  int files = 0;
  // The rfind from position 0 is a prefix test, so a leftover such as old.avr.tmp would be counted
  // too. The comparison adds 0 or 1.
  for (const auto& e : fs::directory_iterator(m_dir)) files += e.path().filename().string().rfind("old.avr", 0) == 0;
  EXPECT_EQ(files, 1);
}

// A name without a folder or drive, with no base folder: the file goes in the working
// folder under that name (a folder written with backslashes is a folder), never as a
// file whose name begins with a backslash, and reads back from there.
TEST_F(RackFileTest, ANameWithoutABaseFolderIsWrittenInTheWorkingFolder) {
  ASSERT_TRUE(std::u16string(GetBaseFolder()).empty());
  const fs::path was = fs::current_path();
  fs::current_path(m_dir);
  fs::create_directories(m_dir / "sub");
  RackController& rack = NewRack();
  ASSERT_EQ(rack.AddVirtualController(), 0);
  // The results are kept and checked later, so that the working folder, which belongs to the whole
  // process, is put back before the expectations run.
  const bool bare = rack.WriteRackFile(u"rel.avr");
  const bool below = rack.WriteRackFile(u"sub\\rel.avr");
  RackController& again = NewRack();
  const bool read = again.ReadRackFile(u"sub\\rel.avr");
  fs::current_path(was);
  EXPECT_TRUE(bare);
  EXPECT_TRUE(below);
  EXPECT_TRUE(read);
  EXPECT_TRUE(fs::is_regular_file(m_dir / "rel.avr"));
  EXPECT_TRUE(fs::is_regular_file(m_dir / "sub" / "rel.avr"));
  // A backslash is a legal character in a POSIX file name, so a path that was not converted would
  // succeed and leave a file called sub\rel.avr. The walk over the whole tree would find it.
  for (const auto& e : fs::recursive_directory_iterator(m_dir)) {
    EXPECT_EQ(e.path().filename().string().find('\\'), std::string::npos) << e.path();
  }
  EXPECT_EQ(Types(again).size(), Types(rack).size());
}

TEST_F(RackFileTest, PortsAreTakenOnceAndClearingTheRackGivesThemBack) {
  RackController& rack = NewRack();
  ASSERT_EQ(rack.AddMidiSlave(6), 0);
  EXPECT_EQ(rack.AddMidiMaster(6), -1);
  EXPECT_TRUE(Warned("WARNING: The port 6 is already in use.\nIgnoring machine."));
  EXPECT_EQ(rack.AddMidiMaster(3), -1);  // a 9-pin port is no MIDI port
  // A port above 11 asks the user: the script answers 7.
  GetHeadlessUI().PushAnswer(u"7");
  EXPECT_EQ(rack.AddMidiMaster(RackController::kAskPort), 1);
  EXPECT_EQ(rack.AddLtcGenerator(), 2);
  EXPECT_EQ(rack.AddLtcGenerator(), -1);
  EXPECT_TRUE(Warned("The LTC Generator is already in use."));
  rack.ClearRack();
  EXPECT_EQ(rack.Rack()->GetMachineCount(), 0);
  // The indexes start at 0 again, and port 6 and the generator can be taken once more.
  EXPECT_EQ(rack.AddMidiSlave(6), 0);
  EXPECT_EQ(rack.AddLtcGenerator(), 1);
}

TEST_F(RackFileTest, ANinePinSlaveDrivesTheFirstMachineAndAPatchListensOnBothPorts) {
  RackController& rack = NewRack();
  ASSERT_EQ(rack.AddVirtualController(), 0);
  // A controller on port 2 drives the rack's first machine as a PAL Betacam.
  ASSERT_EQ(rack.AddNinePinSlave(2), 1);
  auto* slave = dynamic_cast<NinePinSlaveMachine*>(rack.Rack()->GetMachine(1).get());
  ASSERT_NE(slave, nullptr);
  // The slave is pointed at machine 0, which is why the virtual controller is added first.
  EXPECT_EQ(slave->GetTargetMachine().get(), rack.Rack()->GetMachine(0).get());
  EXPECT_EQ(slave->GetDeviceType(), 0x2101);
  // The slave reports the master's type name. The same name stands in the file record, and reading
  // it back below gives a NinePinSlaveMachine.
  EXPECT_STREQ(slave->GetTypeName(), "Sony 9-Pin Master");

  // The patch machine listens on both of its ports, and the rack gives both back.
  ASSERT_EQ(rack.AddPatchMachine(4, 5), 2);
  auto* patch = dynamic_cast<PatchMachine*>(rack.Rack()->GetMachine(2).get());
  ASSERT_NE(patch, nullptr);
  auto* second = dynamic_cast<SinglePortConnection*>(patch->GetSecondConnection());
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->GetChannel(), 5);
  int port = -1, secondPort = -1;
  rack.GetPorts(patch, &port, &secondPort);
  EXPECT_EQ(port, 4);
  EXPECT_EQ(secondPort, 5);
  const Ptr<VMachine> kept = rack.Rack()->GetMachine(2);  // outlives its place in the rack
  rack.RemoveMachine(2);
  EXPECT_EQ(patch->GetSecondConnection(), nullptr);
  // Asking for the same two ports in swapped order succeeds only if removal released both. It also
  // makes 4 the second port, which the check after reloading relies on.
  EXPECT_EQ(rack.AddPatchMachine(5, 4), 2);

  // Saved and read again: the slave and the patch come back on their ports.
  ASSERT_TRUE(rack.WriteRackFile(Path("slave.avr")));
  RackController& again = NewRack();
  // Both racks use the same processor, so the first must let go of ports 2, 4 and 5 before the
  // second can claim them. The file is already written, so nothing is lost.
  rack.ClearRack();
  ASSERT_TRUE(again.ReadRackFile(Path("slave.avr")));
  ASSERT_EQ(again.Rack()->GetMachineCount(), 3);
  auto* read = dynamic_cast<NinePinSlaveMachine*>(again.Rack()->GetMachine(1).get());
  ASSERT_NE(read, nullptr);
  // The target is the new rack's own first machine, linked again during the read.
  EXPECT_EQ(read->GetTargetMachine().get(), again.Rack()->GetMachine(0).get());
  auto* readPatch = dynamic_cast<PatchMachine*>(again.Rack()->GetMachine(2).get());
  ASSERT_NE(readPatch, nullptr);
  ASSERT_NE(readPatch->GetSecondConnection(), nullptr);
  EXPECT_EQ(static_cast<SinglePortConnection*>(readPatch->GetSecondConnection())->GetChannel(), 4);
}

TEST_F(RackFileTest, WithoutACardHardwareAddsStopWithTheirWarning) {
  // Built directly because NewRack would pass the fixture's processor.
  RackController rack(nullptr);
  EXPECT_EQ(rack.AddNinePinMachine(3), -1);
  EXPECT_TRUE(Warned("Comms Card not found.  Cannot add 9-pin machine"));
  EXPECT_EQ(rack.AddPatchMachine(1, 2), -1);
  EXPECT_TRUE(Warned("Comms Card not found.  Cannot add Direct Patch machine"));
  EXPECT_EQ(rack.AddLtcReader(), -1);
  EXPECT_TRUE(Warned("Comms Card not found.  Cannot add LTC"));
  EXPECT_EQ(rack.AddMidiSlave(6), -1);
  EXPECT_TRUE(Warned("Comms Card not found.  Cannot add Machine"));
  // A virtual controller needs no card. Index 0 also shows that the refused adds left nothing in
  // the rack.
  EXPECT_EQ(rack.AddVirtualController(), 0);
}

TEST_F(RackFileTest, AChangedRackAsksBeforeItClosesAndDropInFollowsTheRack) {
  RackController& rack = NewRack();
  ASSERT_EQ(rack.AddVirtualController(), 0);
  GetHeadlessUI().PushAnswer(u"2");  // Cancel
  EXPECT_FALSE(rack.AskToSaveRack());
  GetHeadlessUI().PushAnswer(u"1");  // No
  // No lets the close go ahead without saving, so the rack is still changed and the next call asks
  // again.
  EXPECT_TRUE(rack.AskToSaveRack());
  GetHeadlessUI().PushAnswer(u"0");  // Yes, then the save dialog's path
  GetHeadlessUI().PushAnswer(Path("asked.avr"));
  EXPECT_TRUE(rack.AskToSaveRack());
  EXPECT_TRUE(fs::exists(m_dir / "asked.avr"));
  // The rack takes its name from the chosen file, without folder or extension.
  EXPECT_EQ(rack.Rack()->GetName(), u"asked");
  EXPECT_FALSE(rack.Rack()->IsChanged());

  rack.Rack()->SetRecordIn(SAMPLE64(FRAME(25)));
  rack.Rack()->SetRecordOut(SAMPLE64(FRAME(50)));
  rack.ToggleDropIn();
  rack.Tick();
  // The drop-in uses the rack's record points. At 25 frames a second, frame 25 reads as
  // 00:00:01:00 and frame 50 as 00:00:02:00.
  EXPECT_EQ(plat::Utf16ToUtf8(rack.GetTitle()), "Halvan : Drop in Record in: 00:00:01:00 out: 00:00:02:00");
  rack.CancelDropIn();
  rack.Tick();
  EXPECT_EQ(rack.GetTitle(), u"asked");
}

}  // namespace
