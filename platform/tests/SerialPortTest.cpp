// The serial devices in COM order (from a sysfs and a /dev of the test's own), and a
// device's wait for bytes, its wake and its refusal of what is no serial device.
#include "platform/SerialPort.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

#include "platform/tests/ScopedTempFolder.h"

namespace {

// Makes the parent folders too, so one call is enough for an entry's attribute file. With empty
// text it leaves an empty file, which stands in for a device node.
void WriteSysFile(const std::filesystem::path& file, const std::string& text) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file) << text;
}

// The kinds come in the order ttyS, ttyUSB, ttyACM, and within a kind by number, not by text:
// ttyS2 stands before ttyS10. Names without a plain number after the prefix, such as ttyS and
// ttySx1, are dropped.
TEST(SerialPort, DevicesAreListedInComOrderWithoutTheConsole) {
  ScopedTempFolder root("orvix-serial");
  const std::filesystem::path sys = root / "sys", dev = root / "dev";
  std::filesystem::create_directories(dev);
  const struct {
    const char* name;
    const char* type;     // null: no type file
    const char* console;  // null: no console file
    bool node;
  } entries[] = {
      {"ttyS0", "4", "Y", true},      // the system console
      {"ttyS1", "0", "N", true},      // no UART behind it
      {"ttyS2", "4", "N", true},
      {"ttyS10", "4", "N", true},
      {"ttyS3", "4", "N", true},      // named in the consoles list
      {"ttyUSB10", nullptr, nullptr, true},
      {"ttyUSB2", nullptr, nullptr, true},
      {"ttyUSB0", nullptr, nullptr, true},
      {"ttyUSB1", nullptr, nullptr, false},  // no device node
      {"ttyACM0", nullptr, nullptr, true},
      {"ttyS", "4", "N", true},
      {"ttySx1", "4", "N", true},
      {"tty7", nullptr, nullptr, true},
  };
  for (const auto& e : entries) {
    std::filesystem::create_directories(sys / e.name);
    if (e.type != nullptr) WriteSysFile(sys / e.name / "type", std::string(e.type) + "\n");
    if (e.console != nullptr) WriteSysFile(sys / e.name / "console", std::string(e.console) + "\n");
    if (e.node) WriteSysFile(dev / e.name, "");
  }
  // The console file of ttyS3 says N, so this list is what keeps it out of the result.
  WriteSysFile(root / "consoles", "ttyS3                -W- (EC p a)    4:67\n");
  const std::vector<std::string> got =
      plat::SerialPort::ListDevices(sys.string(), dev.string(), (root / "consoles").string());
  const std::vector<std::string> want = {(dev / "ttyS2").string(),   (dev / "ttyS10").string(),
                                         (dev / "ttyUSB0").string(), (dev / "ttyUSB2").string(),
                                         (dev / "ttyUSB10").string(), (dev / "ttyACM0").string()};
  EXPECT_EQ(got, want);
  EXPECT_TRUE(plat::SerialPort::ListDevices((root / "none").string(), dev.string(), "").empty());
}

TEST(SerialPort, OpensATerminalOnlyAndWaitsForBytesOrAWake) {
  plat::SerialPort port;
  std::string error;
  // This opens as a file but is no terminal, which tells the refusal apart from a missing path.
  EXPECT_FALSE(port.Open("/dev/null", 1200, &error));
  EXPECT_EQ("not a serial device", error);
  // A pseudo-terminal pair plays the cable: the port opens the slave side and the test is the far
  // end through the master. The slave must be granted and unlocked before it can be opened.
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(0, grantpt(master));
  ASSERT_EQ(0, unlockpt(master));
  char name[128] = {};
  ASSERT_EQ(0, ptsname_r(master, name, sizeof name));
  // The same device opens at 19200 just below, so it is the rate that is refused here.
  EXPECT_FALSE(port.Open(name, 4800, &error));
  ASSERT_TRUE(port.Open(name, 19200, &error)) << error;
  EXPECT_EQ(plat::SerialPort::WaitResult::kTimedOut, port.WaitReadable(0));
  // The wake comes before the wait, so it has to be kept until the next wait takes it up.
  port.Wake();
  EXPECT_EQ(plat::SerialPort::WaitResult::kWoken, port.WaitReadable(10000));
  // Bytes that a terminal in line mode would mishandle: input is held back until a newline, so the
  // 0xFF after 0x0A would not arrive.
  const uint8_t out[3] = {0x00, 0x0A, 0xFF};
  ASSERT_EQ(3, ::write(master, out, 3));
  ASSERT_EQ(plat::SerialPort::WaitResult::kReadable, port.WaitReadable(10000));
  uint8_t in[8] = {};
  int got = 0;
  // One read may bring fewer bytes than were sent, so reads are gathered until there are three or
  // a wait ends without data.
  while (got < 3 && port.WaitReadable(10000) == plat::SerialPort::WaitResult::kReadable) {
    got += port.Read(in + got, 8 - got);
  }
  ASSERT_EQ(3, got);
  EXPECT_EQ(0, std::memcmp(in, out, 3)) << "bytes arrive as they were sent, none changed";
  EXPECT_EQ(2, port.Write(out, 2, 100));
  uint8_t back[2] = {};
  ASSERT_EQ(2, ::read(master, back, 2));
  // With output processing on, a terminal sends 0x0A as 0x0D 0x0A, and this byte would be 0x0D.
  EXPECT_EQ(0x0A, back[1]);
  ::close(master);
  // The far end gone: a hang-up, or a read that fails.
  const plat::SerialPort::WaitResult gone = port.WaitReadable(10000);
  EXPECT_TRUE(gone == plat::SerialPort::WaitResult::kHungUp ||
              (gone == plat::SerialPort::WaitResult::kReadable && port.Read(in, 8) < 0));
}

}  // namespace
