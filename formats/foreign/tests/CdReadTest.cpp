// The CD reader over simulated drives: drive rows and sectors per read, the read
// command of every read type, retries with fewer sectors, the CD audio file's rip,
// read rates and their lists, the table of contents through both paths, the ASPI walk,
// and the drive options file.
#include "formats/foreign/TCdRead.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <memory>
#include <string>
#include <vector>

#include "formats/foreign/CdAudioFile.h"
#include "formats/foreign/CdDriveRecord.h"
#include "platform/AspiLayer.h"
#include "platform/CdDevice.h"
#include "platform/DriveTable.h"
#include "platform/SimulatedCdDrive.h"
#include "platform/tests/ScopedTempFolder.h"
#include "runtime/HeadlessUI.h"
#include "runtime/VUI.h"

namespace {

using plat::SimulatedCdDrive;
// 2352 bytes are one CD audio sector: 588 stereo frames of two 16-bit samples, so 588 * 4 = 2352.
// The tests turn sectors into bytes and frames with these figures.
constexpr int32_t kCdTestSector = 2352;
constexpr int32_t kCdTestMiB = 1 << 20;

/// The byte every sample byte of sector `lba` carries at `offset`: stale or skipped
/// sectors show.
uint8_t PatternByte(int32_t lba, int32_t offset) { return uint8_t((lba * 7 + offset * 13 + (offset >> 8)) & 0xFF); }

/// A disc image of `tracks` audio tracks of `sectorsEach` sectors in one file.
class CdImageFixture {
 public:
  CdImageFixture(int tracks, int sectorsEach) {
    // Both streams close when the constructor returns, so the image and its cue sheet are complete
    // on disk before Cue() can be handed to a drive.
    std::ofstream bin(folder / "disc.bin", std::ios::binary);
    std::vector<char> sector(kCdTestSector);
    for (int32_t lba = 0; lba < tracks * sectorsEach; ++lba) {
      // The pattern steps by 7 from one sector to the next, so neighbours differ in every byte. It
      // repeats after 256 sectors: LBA 0 and LBA 256 hold the same bytes, and a mix-up exactly
      // that far apart would not show.
      for (int32_t i = 0; i < kCdTestSector; ++i) sector[std::size_t(i)] = char(PatternByte(lba, i));
      bin.write(sector.data(), kCdTestSector);
    }
    std::ofstream cue(folder / "disc.cue");
    cue << "REM made by the test\nFILE \"disc.bin\" BINARY\n";
    for (int t = 0; t < tracks; ++t) {
      // Cue times are minutes, seconds and frames from the start of the file, with 75 sectors a
      // second and 4,500 a minute. Track 2 of a disc with 200 sectors a track starts at sector
      // 200, written 00:02:50. The two seconds before LBA 0 on a disc are not part of this figure.
      const int at = t * sectorsEach;
      char line[64];
      std::snprintf(line, sizeof(line), "  TRACK %02d AUDIO\n    INDEX 01 %02d:%02d:%02d\n", t + 1, at / 4500,
                    (at / 75) % 60, at % 75);
      cue << line;
    }
  }
  std::string Cue() const { return (folder / "disc.cue").string(); }
  // Public because one test maps the folder itself to a drive letter, as something that is not a
  // CD drive.
  ScopedTempFolder folder{"orvix-cd"};
};

/// Drives on letters, a headless user interface, and every process-wide CD state put
/// back afterwards.
class CdReadTest : public ::testing::Test {
 protected:
  // A reader that finds no drive turns command reads off for the whole process, so each test
  // starts by turning them on again.
  void SetUp() override {
    SetGlobalUI(&ui);
    SetCdCommandReads(1);
  }
  // This also cleans up after a failed ASSERT, which leaves the test body before its own cleanup
  // lines. By now the body's local readers are gone, so the global reader pointer has to be
  // dropped. The members are still alive here, so the global UI pointer is cleared before ui is
  // destroyed.
  void TearDown() override {
    SetCdReader(nullptr);
    SetCdCommandReads(1);
    plat::InstallAspiLayer(nullptr);
    plat::RemoveSimulatedCdDrives();
    plat::DriveTable::Get().Reset();
    SetGlobalUI(nullptr);
  }
  // The test and the installed drive share one object, so a test can look at the command log or
  // change the options while a reader is using the drive. The check is an EXPECT because an ASSERT
  // cannot be used in a function that returns a value.
  std::shared_ptr<SimulatedCdDrive> Drive(char letter, const SimulatedCdDrive::Options& options,
                                          const CdImageFixture& image) {
    std::string error;
    auto drive = SimulatedCdDrive::FromCue(image.Cue(), options, &error);
    EXPECT_TRUE(drive) << error;
    plat::InstallSimulatedCdDrive(letter, drive);
    return drive;
  }
  // ANSI version 2 is the default because version 0 would put the drive in the ATAPI row whatever
  // its vendor text says.
  static SimulatedCdDrive::Options Make(const char* vendor, const char* product, int ansi = 2) {
    SimulatedCdDrive::Options o;
    o.vendor = vendor;
    o.product = product;
    o.ansiVersion = ansi;
    return o;
  }
  // With nothing logged this gives an empty vector, so a comparison with an expected command fails
  // cleanly instead of reading past the end of the log.
  static std::vector<uint8_t> LastCommand(const SimulatedCdDrive& drive) {
    const auto commands = drive.GetRecentCommands();
    return commands.empty() ? std::vector<uint8_t>() : commands.back();
  }
  // Picks out one kind of command, in the order sent, where queries may lie between the commands a
  // test wants to count.
  static std::vector<std::vector<uint8_t>> CommandsWithOpcode(const SimulatedCdDrive& drive, uint8_t opcode) {
    std::vector<std::vector<uint8_t>> out;
    for (const auto& c : drive.GetRecentCommands()) {
      if (!c.empty() && c[0] == opcode) out.push_back(c);
    }
    return out;
  }
  /// A reader whose current drive reads with `readType`, as the settings page sets it.
  static void UseReadType(TCdRead& reader, int32_t readType) {
    // The record is copied, changed and handed back through SetCurrentDrive. Only vendorRow
    // changes, so settings made earlier, such as extended error detection, carry over to the new
    // read type.
    CdDriveRecord current = reader.GetCurrentDrive();
    current.vendorRow = reader.FindRowByReadType(readType);
    reader.SetCurrentDrive(current);
    // A read type without a row falls back to row 22, whose type is 9: asking for 12 would stop
    // here with 9 instead of 12. The ASSERT leaves only this helper, so the calling test still
    // goes on after it.
    ASSERT_EQ(reader.GetReadType(), readType);
  }

  // GoogleTest builds a new fixture for each test, so the transcript starts empty and one test's
  // messages do not count in another.
  HeadlessUI ui;
  // Two tracks of 200 sectors: track 1 covers LBA 0 to 199 and track 2 covers LBA 200 to 399. The
  // LBAs in the tests below rely on this layout.
  CdImageFixture image{2, 200};
};

// The row is chosen while the reader is built, from what the drive reports about itself. The cases
// pin the order of the checks: the same Sony CDU140 gets row 20 at ANSI version 2 but row 13 at
// version 0, so the version is decided before the vendor. Row numbers are positions in the vendor
// table, so inserting a row moves them.
TEST_F(CdReadTest, VendorRowsFollowMakerModelAndAnsiVersion) {
  struct Case {
    const char* vendor;
    const char* product;
    int ansi;
    int32_t row;
    int32_t readType;
  } cases[] = {
      {"TOSHIBA", "CD-ROM XM-5701TA", 2, 14, 5},  // digits 5701: the newer Toshiba family
      {"TOSHIBA", "CD-ROM XM-3801TA", 2, 14, 5},
      {"TOSHIBA", "CD-ROM XM-9999", 2, 14, 5},
      {"TOSHIBA", "CD-ROM XM-3501TA", 2, 0, 0},  // 3501: the older one
      {"TOSHIBA", "CD-ROM XM-10000", 2, 0, 0},
      {"SONY", "CD-ROM CDU140", 2, 20, 9},  // SONY 140 and 928 speak MMC
      {"SONY", "CDU-928E", 2, 20, 9},
      {"SONY", "CD-ROM CDU77E", 2, 1, 1},
      {"sony", "CD-ROM CDU77E", 2, 1, 1},  // vendor texts compare without case
      {"SONY", "CD-ROM CDU140", 0, 13, 4},  // ANSI version 0 is ATAPI, whatever the vendor
      {"PLEXTOR", "CD-ROM PX-40TS", 2, 7, 8},
      {"MATSHITA", "CD-ROM CR-588", 2, 16, 7},
      {"NEC", "CD-ROM DRIVE:464", 2, 2, 2},
      {"HL-DT-ST", "DVD-RAM GH22NS50", 5, 22, 9},  // no row: read as an MMC drive
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.vendor) + " " + c.product + " ansi " + std::to_string(c.ansi));
    Drive('d', Make(c.vendor, c.product, c.ansi), image);
    // The braces matter: with round brackets, TCdRead reader(CdDriveRecord()) would declare a
    // function instead of a reader.
    TCdRead reader{CdDriveRecord()};
    ASSERT_EQ(reader.GetDriveCount(), 1);
    EXPECT_EQ(reader.GetDrive(0).vendorRow, c.row);
    EXPECT_EQ(reader.GetReadTypeOfRow(c.row), c.readType);
    // The drive has to go before the next case, whose reader is expected to find exactly one.
    plat::RemoveSimulatedCdDrives();
  }
}

// The figures fit the smaller of memory / 16 / 2352 and maxTransfer / 2352, capped at 446. With 64
// MiB, a sixteenth is 4,194,304 bytes or 1,783 sectors; a 65,536 byte transfer holds 27. With 1
// MiB of memory, a sixteenth is 65,536 bytes, so memory is the limit and gives 27 again. A 2,000
// byte transfer gives 0 whole sectors, and the count becomes 26.
TEST_F(CdReadTest, SectorsPerReadComeFromMemoryAndTransferLimit) {
  struct Case {
    uint64_t memory;
    uint32_t maxTransfer;
    int ansi;
    bool aspi;
    int32_t sectors;
  } cases[] = {
      {64ull * kCdTestMiB, 16u * kCdTestMiB, 2, false, 446},  // min(1,783, 7,133) is over 446
      {64ull * kCdTestMiB, 65536, 2, false, 27},
      {64ull * kCdTestMiB, 65536, 0, false, 26},  // ATAPI through pass-through stays at 26
      {64ull * kCdTestMiB, 65536, 0, true, 27},   // ... but not on the ASPI bus
      {64ull * kCdTestMiB, 2000, 2, false, 26},   // no whole sector: 26
      {1ull * kCdTestMiB, 16u * kCdTestMiB, 2, false, 27},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.memory) + " " + std::to_string(c.maxTransfer) + " ansi " + std::to_string(c.ansi));
    SimulatedCdDrive::Options o = Make("SONY", "CD-ROM CDU77E", c.ansi);
    o.maxTransfer = c.maxTransfer;
    auto drive = Drive('d', o, image);
    // Declared outside the if so that it outlives the reader, which sends its commands through it.
    // In the cases without ASPI it is simply not installed.
    plat::aspi::SimulatedBus bus;
    if (c.aspi) {
      bus.AddAdapter("SIMBUS", c.maxTransfer);
      bus.Attach(0, 2, 0, drive);
      plat::InstallAspiLayer(&bus);
    }
    TCdRead::Environment environment;
    // The memory size is passed in, so the expected counts do not depend on the machine that runs
    // the test.
    environment.physicalMemory = c.memory;
    TCdRead reader(CdDriveRecord(), environment);
    ASSERT_EQ(reader.GetDriveCount(), 1);
    // The installed layer alone decides the path: with one present the reader leaves pass-through,
    // although the drive is also there under its letter. The drive count of 1 shows it is not
    // listed twice.
    EXPECT_EQ(reader.IsPassThrough(), !c.aspi);
    EXPECT_EQ(reader.GetDrive(0).sectorsPerRead, c.sectors);
    // The layer is a plain pointer to the bus of this round, so it is taken out before the bus
    // goes out of scope.
    plat::InstallAspiLayer(nullptr);
    plat::RemoveSimulatedCdDrives();
  }
}

// Whole commands are compared, length included, because the families differ in more than the
// opcode. The LBA is big-endian in bytes 2 to 5 throughout, but the count ends at byte 8 in the
// 10-byte forms and in 0xBE, and at byte 9 in the 12-byte 0xD8 and 0xD4 forms.
TEST_F(CdReadTest, EveryReadTypeSendsItsReadCommand) {
  auto drive = Drive('d', Make("SONY", "CD-ROM CDU77E"), image);
  TCdRead reader{CdDriveRecord()};
  std::vector<uint8_t> buffer(3 * kCdTestSector);
  // LBA 291 has two different non-zero low bytes, so a swapped byte order would show, and three
  // sectors from there still lie on the 400-sector disc.
  const int32_t lba = 0x0123;
  struct Case {
    int32_t readType;
    bool extended;
    std::vector<uint8_t> cdb;
  } cases[] = {
      {0, false, {0x28, 0, 0, 0, 0x01, 0x23, 0, 0, 3, 0}},
      {3, false, {0x28, 0, 0, 0, 0x01, 0x23, 0, 0, 3, 0}},
      {5, false, {0x28, 0, 0, 0, 0x01, 0x23, 0, 0, 3, 0}},
      {1, false, {0xD8, 0, 0, 0, 0x01, 0x23, 0, 0, 0, 3, 0, 0}},
      {1, true, {0xD8, 0, 0, 0, 0x01, 0x23, 0, 0, 0, 3, 4, 0}},  // extended error detection
      {6, false, {0xD8, 0, 0, 0, 0x01, 0x23, 0, 0, 0, 3, 0, 0}},
      {8, false, {0xD8, 0, 0, 0, 0x01, 0x23, 0, 0, 0, 3, 0, 0}},
      {2, false, {0xD4, 0, 0, 0, 0x01, 0x23, 0, 0, 3, 0}},
      {7, false, {0xD4, 0, 0, 0, 0x01, 0x23, 0, 0, 0, 3, 0, 0}},
      {4, false, {0xBE, 4, 0, 0, 0x01, 0x23, 0, 0, 3, 0xF0, 0, 0}},
      {9, false, {0xBE, 4, 0, 0, 0x01, 0x23, 0, 0, 3, 0xF0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("read type " + std::to_string(c.readType));
    UseReadType(reader, c.readType);
    CdDriveRecord current = reader.GetCurrentDrive();
    // Written in every case, also to 0: the flag stays in the current record, and the case after
    // the extended one would otherwise still send 4 in byte 10.
    current.extendedErrorDetection = c.extended ? 1 : 0;
    reader.SetCurrentDrive(current);
    int32_t read = 0;
    ASSERT_TRUE(reader.ReadSectors(lba, 3, buffer.data(), uint32_t(buffer.size()), &read));
    EXPECT_EQ(read, 3);
    EXPECT_EQ(LastCommand(*drive), c.cdb);
    // Byte 5 of the second sector must come from LBA 292, which checks both the start of the read
    // and the 2,352 byte spacing of the sectors in the buffer.
    EXPECT_EQ(buffer[std::size_t(kCdTestSector + 5)], PatternByte(lba + 1, 5));
  }
}

TEST_F(CdReadTest, RefusedReadsRetryWithFewerSectorsAndSayHowMany) {
  SimulatedCdDrive::Options o = Make("SONY", "CD-ROM CDU77E");
  // Requests for more than 15 sectors are refused, so 16 fails and 15 succeeds. A value of 0 sets
  // no limit, as the later reads of 16 show.
  o.refuseAbove = 15;
  auto drive = Drive('d', o, image);
  TCdRead reader{CdDriveRecord()};
  std::vector<uint8_t> buffer(16 * kCdTestSector);
  // Building the reader already sends commands to the drive, so the log is emptied before the read
  // whose commands are counted.
  drive->ClearLog();
  int32_t read = 0;
  ASSERT_TRUE(reader.ReadSectors(10, 16, buffer.data(), uint32_t(buffer.size()), &read));
  EXPECT_EQ(read, 15);
  const auto commands = drive->GetRecentCommands();
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[0][9], 16);
  EXPECT_EQ(commands[1][9], 15);

  // A block that never reads costs one command for each count from 16 down to 1,
  // asking for 16 + 15 + ... + 1 = 136 sectors in all, then fails.
  o.refuseAbove = 0;
  // The bad sector is the first one asked for, so each shorter try still contains it and no count
  // can succeed. Were it sector 45, a read of 5 from LBA 40 would come through.
  o.badFirstLba = o.badLastLba = 40;
  drive->SetOptions(o);
  drive->ClearLog();
  EXPECT_FALSE(reader.ReadSectors(40, 16, buffer.data(), uint32_t(buffer.size()), &read));
  // The count was 15 after the read above, so this also checks that a failed read sets it back to
  // 0.
  EXPECT_EQ(read, 0);
  EXPECT_EQ(drive->GetCommandCount(), 16u);
  int asked = 0;
  for (const auto& c : drive->GetRecentCommands()) asked += c[8] << 8 | c[9];
  EXPECT_EQ(asked, 136);

  // A buffer that cannot hold the sectors sends nothing.
  drive->ClearLog();
  // The buffer is declared one byte short of 16 * 2352 = 37,632. The size is checked before the
  // first try, not made up for by asking for fewer sectors.
  EXPECT_FALSE(reader.ReadSectors(0, 16, buffer.data(), uint32_t(buffer.size()) - 1, &read));
  EXPECT_EQ(drive->GetCommandCount(), 0u);
}

// RawReadSectors is static and works on a device without a reader, using the drive's audio read
// instead of a read command. The flag before the last argument allows tries with fewer sectors,
// and only a read that brings nothing at all leads to one.
TEST_F(CdReadTest, AudioReadsRetryOnNothingAndFailWhenShort) {
  SimulatedCdDrive::Options o = Make("SONY", "CD-ROM CDU77E");
  o.refuseAbove = 15;
  auto drive = Drive('d', o, image);
  std::unique_ptr<plat::CdDevice> device = plat::OpenCdDrive('d');
  ASSERT_TRUE(device);
  std::vector<uint8_t> buffer(16 * kCdTestSector);
  int32_t read = 0;
  // Nothing for 16: tried again with 15, which come.
  ASSERT_TRUE(TCdRead::RawReadSectors(buffer.data(), uint32_t(buffer.size()), device.get(), 20, 16, true, &read));
  EXPECT_EQ(read, 15);
  // With 15 sectors read from LBA 20, index 14 is the last one, LBA 34, so the data reach the end
  // of the shortened read.
  EXPECT_EQ(buffer[std::size_t(14 * kCdTestSector + 100)], PatternByte(34, 100));
  // The same refused request with retries off fails at the first try.
  EXPECT_FALSE(TCdRead::RawReadSectors(buffer.data(), uint32_t(buffer.size()), device.get(), 20, 16, false, &read));
  // Some bytes but not all is a failure, never a full read.
  o.refuseAbove = 0;
  // Four sectors are 9,408 bytes and the drive gives 9,308. Retries are allowed here, yet the
  // partial read is a failure and the count is 0, not the 3 whole sectors that did arrive.
  o.audioReadShortBy = 100;
  drive->SetOptions(o);
  EXPECT_FALSE(TCdRead::RawReadSectors(buffer.data(), uint32_t(buffer.size()), device.get(), 20, 4, true, &read));
  EXPECT_EQ(read, 0);
  o.audioReadShortBy = 0;
  o.badFirstLba = o.badLastLba = 22;  // the read stops at sector 22
  drive->SetOptions(o);
  EXPECT_FALSE(TCdRead::RawReadSectors(buffer.data(), uint32_t(buffer.size()), device.get(), 20, 4, true, &read));
  EXPECT_FALSE(TCdRead::RawReadSectors(buffer.data(), 4 * kCdTestSector - 1, device.get(), 0, 4, true, &read));
}

// Requests are counted as the file makes them, not as tries on the drive. With a limit of 7, a
// request for 16 takes ten commands, 16 down to 7, but counts once: 200 / 7 rounds up to 29. A
// limit of 15 gives 200 / 15, rounded up to 14. The file must move on by the sectors it got;
// moving on by the 16 it asked for would leave gaps.
TEST_F(CdReadTest, CdAudioFileRipsBitExactThroughShorterReads) {
  struct Case {
    bool commandReads;
    bool jitter;
    uint32_t refuseAbove;
    uint64_t requests;  // for 200 sectors
  } cases[] = {
      {true, false, 0, 13},   // 16 a request
      {true, true, 0, 10},    // 20 with jitter correction
      {true, false, 15, 14},  // each 16 served as 15: the file moves on by 15
      {false, false, 15, 14},
      {true, false, 7, 29},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.commandReads) + " " + std::to_string(c.jitter) + " " + std::to_string(c.refuseAbove));
    SimulatedCdDrive::Options o = Make("SONY", "CD-ROM CDU77E");
    o.refuseAbove = c.refuseAbove;
    Drive('d', o, image);
    TCdRead reader{CdDriveRecord()};
    // The file reads through this global pointer, which does not own the reader. It is cleared at
    // the end of the round, before the reader is destroyed.
    SetCdReader(&reader);
    SetCdCommandReads(c.commandReads ? 1 : 0);
    CdAudioFile file;
    file.SetJitterCorrection(c.jitter);
    ASSERT_TRUE(file.OpenTrack('d', 1));
    ASSERT_EQ(file.GetFirstLba(), 0);
    ASSERT_EQ(file.GetSectorCount(), 200);
    EXPECT_EQ(file.GetNumSamples(), 200 * 588);
    // Fill the shared buffer with a mark: any stale byte would show.
    std::memset(GetCdReadBuffer(), 0xEE, GetCdReadBufferLength());
    // The ten extra bytes ask for more than the track holds. The read must stop at the track's
    // end, although the disc goes on with track 2, and leave the 0x55 after the last sector alone.
    std::vector<uint8_t> all(200 * kCdTestSector + 10, 0x55);
    ASSERT_EQ(file.ReadCdSectors(all.data(), uint32_t(all.size())), 200u * kCdTestSector);
    EXPECT_EQ(file.GetRequestCount(), c.requests);
    // Wrong bytes are counted and checked once, so a bad rip gives one failure instead of up to
    // 470,400.
    std::size_t wrong = 0;
    for (int32_t lba = 0; lba < 200; ++lba) {
      for (int32_t i = 0; i < kCdTestSector; ++i) wrong += all[std::size_t(lba * kCdTestSector + i)] != PatternByte(lba, i);
    }
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(all[200 * kCdTestSector], 0x55);
    SetCdReader(nullptr);
    plat::RemoveSimulatedCdDrives();
  }
}

TEST_F(CdReadTest, CdAudioFileGivesSamplesByPositionAndStopsAtAFailure) {
  SimulatedCdDrive::Options o = Make("SONY", "CD-ROM CDU77E");
  auto drive = Drive('d', o, image);
  TCdRead reader{CdDriveRecord()};
  SetCdReader(&reader);
  CdAudioFile file;
  ASSERT_TRUE(file.OpenTrack('d', 2));
  EXPECT_EQ(file.GetFirstLba(), 200);
  EXPECT_EQ(file.GetSampleRate(), 44100);
  EXPECT_EQ(file.GetNumChannels(), 2);
  EXPECT_EQ(file.GetBitsPerSample(), 16);
  // The disc has only two tracks, so opening a third one fails.
  EXPECT_FALSE(CdAudioFile().OpenTrack('d', 3));
  // Frame 1000 lies 4,000 bytes in: sector 201 at byte 1,648.
  std::vector<uint8_t> samples(4 * 10);
  // 4,000 - 2,352 = 1,648, and the 40 bytes wanted end at byte 1,687, inside the same sector. A
  // position that is no sector boundary must therefore skip the start of the sector.
  ASSERT_EQ(file.ReadSamplesAt(1000, samples.data(), 10), 10);
  EXPECT_EQ(samples[0], PatternByte(201, 1648));
  EXPECT_EQ(samples[39], PatternByte(201, 1687));
  // Past the end: only what is there, zeros after.
  ASSERT_EQ(file.ReadSamplesAt(200 * 588 - 2, samples.data(), 10), 2);
  EXPECT_EQ(samples[8], 0);
  // A sector that never reads ends the read with what came before it.
  o.badFirstLba = o.badLastLba = 250;
  drive->SetOptions(o);
  std::vector<uint8_t> all(200 * kCdTestSector);
  // ReadCdSectors goes on from the file's current position, so the start is set explicitly after
  // the reads by position.
  ASSERT_TRUE(file.SeekToSample(0));
  // LBA 250 is sector 50 of this track. With 16 sectors a request, three requests reach LBA 248,
  // the fourth shrinks to the two good sectors before 250, and the next one starts on the bad
  // sector and fails at every count. The 50 sectors already read are still returned.
  EXPECT_EQ(file.ReadCdSectors(all.data(), uint32_t(all.size())), 50u * kCdTestSector);
  SetCdReader(nullptr);
}

TEST_F(CdReadTest, CommandReadsWithoutAReaderUseTheSystemRead) {
  auto drive = Drive('d', Make("SONY", "CD-ROM CDU77E"), image);
  std::unique_ptr<plat::CdDevice> device = plat::OpenCdDrive('d');
  ASSERT_TRUE(device);
  // The caller holds the lock of the shared buffer for the read and for looking at the result.
  // ReadCdSectors must not take it again, since a std::mutex is not recursive.
  std::lock_guard<std::mutex> lock(GetCdReadBufferLock());
  int32_t read = 0;
  SetCdCommandReads(1);
  // The count comes first and the LBA second: four sectors from LBA 7, so the fourth one in the
  // buffer is LBA 10.
  ASSERT_TRUE(ReadCdSectors(4, 7, device.get(), &read));
  EXPECT_EQ(read, 4);
  // Command reads are on, but without a global reader there is nothing to build the command, so
  // the read goes out as one audio read.
  EXPECT_EQ(drive->GetAudioReadCount(), 1u);
  EXPECT_EQ(GetCdReadBuffer()[3 * kCdTestSector + 9], PatternByte(10, 9));
  EXPECT_FALSE(ReadCdSectors(1025, 0, device.get(), &read));  // more than the shared buffer holds
}

TEST_F(CdReadTest, MmcRateSettingStepsTowardTheRateAsked) {
  SimulatedCdDrive::Options o = Make("SONY", "CD-ROM CDU77E");
  o.ratesKbps = {176, 353, 706, 1408, 2822};
  auto drive = Drive('d', o, image);
  TCdRead reader{CdDriveRecord()};
  ASSERT_EQ(reader.GetReadType(), 1);
  drive->ClearLog();
  uint8_t cdb[12] = {0xBB, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  // 1,411,200 bytes a second become 1,411 in bytes 2 and 3. The drive settles on 1,408, below what
  // was asked, so the request goes up by one, to 1,412 and 1,413, before the method accepts 1,408
  // and returns it times 1,000. Missing the exact rate is not an error, as the check of TakeError
  // shows.
  EXPECT_EQ(reader.SetRateMmc(cdb, 1411200), 1408000);
  const auto sent = CommandsWithOpcode(*drive, 0xBB);
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0][2] << 8 | sent[0][3], 1411);
  EXPECT_EQ(sent[1][2] << 8 | sent[1][3], 1412);
  EXPECT_EQ(sent[2][2] << 8 | sent[2][3], 1413);
  EXPECT_EQ(reader.TakeError(), 0);
  // A rate the drive has is reached at once; the maximum is asked for as 0xFFFF.
  drive->ClearLog();
  reader.SetCdRate(706000);
  EXPECT_EQ(CommandsWithOpcode(*drive, 0xBB).size(), 1u);
  EXPECT_EQ(drive->GetCurrentRateKbps(), 706);
  reader.SetCdRate(-1);
  EXPECT_EQ(drive->GetCurrentRateKbps(), 2822);
  // 0 sends nothing; failing commands set the error code, which TakeError clears.
  drive->ClearLog();
  reader.SetCdRate(0);
  EXPECT_EQ(drive->GetCommandCount(), 0u);
  o.failSpeedCommands = true;
  drive->SetOptions(o);
  // A failed query gives 0, the same value some drives give without an error, so only TakeError
  // tells the two apart.
  EXPECT_EQ(reader.GetCdRate(), 0);
  EXPECT_EQ(reader.TakeError(), TCdRead::kRateError);
  EXPECT_EQ(reader.TakeError(), 0);
}

TEST_F(CdReadTest, RateQueriesAndSettingsOfTheVendorPages) {
  auto drive = Drive('d', Make("SONY", "CD-ROM CDU77E"), image);
  TCdRead reader{CdDriveRecord()};
  // Page 0x23: the code sits in byte 16, or 14 for the "2000" and "4020" models.
  UseReadType(reader, 3);
  EXPECT_EQ(reader.GetCdRate(), -1);
  reader.SetCdRate(4 * TCdRead::kOneX);
  // Opcode 0x15 is MODE SELECT(6), and byte 4 is the length of the data that follows, not a rate.
  // The rate code travels in those 20 bytes, so it is checked by reading the rate back.
  EXPECT_EQ(LastCommand(*drive), (std::vector<uint8_t>{0x15, 0x10, 0, 0, 20, 0}));
  EXPECT_EQ(reader.GetCdRate(), 4 * TCdRead::kOneX);
  reader.SetCdRate(5 * TCdRead::kOneX);  // no code: the maximum
  EXPECT_EQ(reader.GetCdRate(), -1);
  CdDriveRecord current = reader.GetCurrentDrive();
  // Only the reader's record gets the new name; the simulated drive stays as it was. The place of
  // the code is thus chosen from the record's product text, both when setting and when reading.
  std::snprintf(current.product, sizeof(current.product), "CDR-4020");
  reader.SetCurrentDrive(current);
  reader.SetCdRate(2 * TCdRead::kOneX);
  EXPECT_EQ(reader.GetCdRate(), 2 * TCdRead::kOneX);
  // Page 0x20: two bits of byte 14.
  UseReadType(reader, 5);
  EXPECT_EQ(reader.GetCdRate(), TCdRead::kOneX);
  reader.SetCdRate(4 * TCdRead::kOneX);
  EXPECT_EQ(reader.GetCdRate(), 4 * TCdRead::kOneX);
  // -2 is a value of its own among the rates, not an error: it can be set and comes back
  // unchanged. The maximum is -1.
  reader.SetCdRate(-2);
  EXPECT_EQ(reader.GetCdRate(), -2);
  // MODE SENSE(10) of page 0x2A for the ATAPI row.
  UseReadType(reader, 4);
  reader.SetCdRate(1411200);
  // This page holds whole thousands of bytes a second, so 1,411,200 comes back as 1,411,000.
  EXPECT_EQ(reader.GetCdRate(), 1411000);
  // NEC: the page goes back unchanged and the rate reads as 0.
  UseReadType(reader, 2);
  drive->ClearLog();
  reader.SetCdRate(TCdRead::kOneX);
  // One command fetches the page and the other, 0xC5, sends it back with 12 bytes of data.
  EXPECT_EQ(drive->GetCommandCount(), 2u);
  EXPECT_EQ(LastCommand(*drive), (std::vector<uint8_t>{0xC5, 0x10, 0, 0, 0, 0, 0, 0, 12, 0}));
  EXPECT_EQ(reader.GetCdRate(), 0);
  EXPECT_EQ(reader.TakeError(), 0);
}

// The class comes from the product text alone, so no drive is needed for it. It then selects the
// table that turns rate codes into rates and back. Class 7 also takes names without a usable
// number. PX-43CS gets 7 and not the 0 of PX-4XCE, so the first digit does not decide by itself.
TEST_F(CdReadTest, PlextorClassesAndRateCodes) {
  struct ClassCase {
    const char* product;
    int32_t plextorClass;
  } classes[] = {
      {"CD-ROM PX-W4220T", 6}, {"CD-ROM PX-w8220t", 6}, {"CD-ROM PX-R412C", 6}, {"CD-ROM PX-R820T", 6},
      {"CD-ROM PX-40TS", 7},   {"CD-ROM PX-32TS", 5},   {"CD-ROM PX-20TS", 4},  {"CD-ROM PX-12TS", 3},
      {"CD-ROM PX-8XCS", 2},   {"CD-ROM PX-6XMA", 1},   {"CD-ROM PX-4XCE", 0},  {"CD-ROM PX-43CS", 7},
      {"CD-ROM PX-XX", 7},     {"CD-ROM", 7},
  };
  for (const ClassCase& c : classes) {
    CdDriveRecord record;
    std::snprintf(record.product, sizeof(record.product), "%s", c.product);
    EXPECT_EQ(TCdRead::GetPlextorClass(record), c.plextorClass) << c.product;
  }
  constexpr int32_t x = TCdRead::kOneX;
  struct CodeCase {
    int32_t plextorClass;
    std::vector<int32_t> rates;  // by code
  } codes[] = {
      {0, {x, 2 * x, 4 * x}},
      {1, {x, 4 * x, 6 * x}},
      {2, {x, 2 * x, 4 * x, 8 * x}},
      {3, {x, 2 * x, 4 * x, 8 * x, 8 * x, 12 * x}},
      {4, {x, 2 * x, 4 * x, 8 * x, 8 * x, -2, 12 * x}},
      {5, {x, 2 * x, 4 * x, 8 * x, 8 * x, 8 * x, 14 * x}},
      {7, {x, 2 * x, 4 * x, 8 * x, 8 * x, 10 * x, 17 * x}},
  };
  for (const CodeCase& c : codes) {
    SCOPED_TRACE("class " + std::to_string(c.plextorClass));
    for (std::size_t code = 0; code < c.rates.size(); ++code) {
      EXPECT_EQ(TCdRead::PlextorCodeToRate(c.plextorClass, int32_t(code)), c.rates[code]);
      // Setting a rate gives its first code (8x is always code 3).
      const int32_t rate = c.rates[code];
      // Class 4 has a code that reads as -2, which has no multiple of 1x to turn back into a code,
      // so the way back is checked for real rates only.
      if (rate > 0) {
        const int32_t first = int32_t(std::find(c.rates.begin(), c.rates.end(), rate) - c.rates.begin());
        EXPECT_EQ(TCdRead::PlextorRateToCode(c.plextorClass, rate), first);
      }
    }
    // The first code past the table reads as -1. In the other direction, -1 asks for the maximum
    // and gives the last code: for class 0 that is code 2, or 4x. The same -1 as a result means
    // that the rate has no code, as for 3x.
    EXPECT_EQ(TCdRead::PlextorCodeToRate(c.plextorClass, int32_t(c.rates.size())), -1);
    EXPECT_EQ(TCdRead::PlextorRateToCode(c.plextorClass, -1), int32_t(c.rates.size()) - 1);
    EXPECT_EQ(TCdRead::PlextorRateToCode(c.plextorClass, 3 * x), -1);
  }
  // Through a drive: a rate without a code is an error and sends nothing.
  auto drive = Drive('d', Make("PLEXTOR", "CD-ROM PX-4XCE"), image);
  TCdRead reader{CdDriveRecord()};
  ASSERT_EQ(reader.GetReadType(), 8);
  reader.SetCdRate(2 * x);
  EXPECT_EQ(reader.GetCdRate(), 2 * x);
  drive->ClearLog();
  // This model is class 0, which ends at 4x, so 8x is turned down before anything goes to the
  // drive.
  reader.SetCdRate(8 * x);
  EXPECT_EQ(reader.TakeError(), TCdRead::kRateError);
  EXPECT_EQ(drive->GetCommandCount(), 0u);
}

// For some read types the list is found by trying rates on the drive, so the rate set before must
// be put back. That is checked twice, through the reader's query and in the drive's own state.
// Lists are not freed of duplicates throughout: read type 5 gives 4x twice, while the PX-40TS
// gives 8x once although two of its codes mean 8x.
TEST_F(CdReadTest, RateListsByReadTypeLeaveTheDriveAtItsRate) {
  constexpr int32_t x = TCdRead::kOneX;
  struct Case {
    const char* vendor;
    const char* product;
    int32_t before;  // the rate set before the list
    std::vector<int32_t> rates;
  } cases[] = {
      {"SONY", "CD-ROM CDU77E", 706000, {176000, 353000, 706000, 1411000, 2822000}},
      {"RICOH", "CD-ROM MP6200", 353000, {176000, 353000, 706000, 1411000, 2822000}},
      {"MMC-2", "CD-ROM", 1411000, {176000, 353000, 706000, 1411000, 2822000}},
      {"PHILIPS", "CDD2000", 2 * x, {-1, x, 2 * x, 4 * x, 6 * x}},
      {"MATSHITA", "CD-ROM CR-588", 6 * x, {-1, x, 2 * x, 4 * x, 6 * x}},
      {"PLEXTOR", "CD-ROM PX-40TS", 4 * x, {x, 2 * x, 4 * x, 8 * x, 10 * x, 17 * x}},
      {"TOSHNEW", "CD-ROM XM-6201", 4 * x, {x, 4 * x, 4 * x, -2}},
      {"TOSHIBA", "CD-ROM XM-3301", 0, {}},
      {"NEC", "CD-ROM DRIVE:464", 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.vendor) + " " + c.product);
    SimulatedCdDrive::Options o = Make(c.vendor, c.product);
    o.ratesKbps = {176, 353, 706, 1411, 2822};
    auto drive = Drive('d', o, image);
    TCdRead reader{CdDriveRecord()};
    // MMC-2 and TOSHNEW are labels that pick the read type by hand here.
    if (std::strcmp(c.vendor, "MMC-2") == 0) UseReadType(reader, 9);
    if (std::strcmp(c.vendor, "TOSHNEW") == 0) UseReadType(reader, 5);
    if (c.before != 0) reader.SetCdRate(c.before);
    const int32_t rateBefore = reader.GetCdRate();
    const int32_t kbpsBefore = drive->GetCurrentRateKbps();
    // Cleared after the rate was set and queried, so that for read type 5 the one command left is
    // the query after the list: its list comes without asking the drive.
    drive->ClearLog();
    reader.ListCdRates();
    std::vector<int32_t> listed;
    for (int32_t i = 0; i < reader.GetRateCount(); ++i) listed.push_back(reader.GetRate(i));
    EXPECT_EQ(listed, c.rates);
    // An index at the count or below zero gives 0 instead of reading outside the list.
    EXPECT_EQ(reader.GetRate(reader.GetRateCount()), 0);
    EXPECT_EQ(reader.GetRate(-1), 0);
    EXPECT_EQ(reader.GetCdRate(), rateBefore);
    EXPECT_EQ(drive->GetCurrentRateKbps(), kbpsBefore);
    if (reader.GetReadType() == 5) {
      EXPECT_EQ(drive->GetCommandCount(), 1u);  // only the query above
    }
    plat::RemoveSimulatedCdDrives();
  }
}

TEST_F(CdReadTest, TableOfContentsOverTheAspiBusAndPassThroughAgree) {
  CdImageFixture twelve(12, 80);
  auto drive = Drive('d', Make("SONY", "CD-ROM CDU77E"), twelve);
  // 804 bytes are a 4-byte header and 100 entries of 8 bytes, room for 99 tracks and the lead-out.
  // The same number, 0x0324, is the length in the READ TOC command checked at the end.
  uint8_t passThrough[804] = {};
  {
    TCdRead reader{CdDriveRecord()};
    ASSERT_TRUE(reader.IsPassThrough());
    ASSERT_TRUE(reader.GetCdToc(passThrough));
  }
  plat::aspi::SimulatedBus bus;
  bus.AddAdapter("SIMBUS", 65536);
  bus.Attach(0, 3, 0, drive);
  // A reader picks its path when it is built, so the pass-through reader above comes first and the
  // ASPI one only after the layer is in place.
  plat::InstallAspiLayer(&bus);
  TCdRead reader{CdDriveRecord()};
  ASSERT_FALSE(reader.IsPassThrough());
  uint8_t toc[804];
  // The fill makes bytes the method leaves alone visible: both the byte after the last entry and
  // the comparison of all 804 bytes need the rest to be cleared.
  std::memset(toc, 0x77, sizeof(toc));
  ASSERT_TRUE(reader.GetCdToc(toc));
  EXPECT_EQ(toc[2], 1);
  EXPECT_EQ(toc[3], 12);
  // The length field does not count its own two bytes: 2 more header bytes and 13 entries of 8
  // make 106.
  EXPECT_EQ(toc[0] << 8 | toc[1], 2 + 13 * 8);
  // Track 1 at LBA 0: 00:02:00; the thirteenth entry is the lead-out.
  EXPECT_EQ(std::vector<uint8_t>(toc + 4, toc + 12), (std::vector<uint8_t>{0, 0x10, 1, 0, 0, 0, 2, 0}));
  const uint8_t* leadOut = toc + 4 + 12 * 8;
  EXPECT_EQ(leadOut[2], 0xAA);
  // Disc times include the 150 sectors before LBA 0. The lead-out at LBA 960 becomes 1,110, which
  // is 00:14:60.
  const int32_t f = 12 * 80 + 150;
  EXPECT_EQ(std::vector<uint8_t>(leadOut + 4, leadOut + 8),
            (std::vector<uint8_t>{0, uint8_t(f / 4500), uint8_t((f / 75) % 60), uint8_t(f % 75)}));
  EXPECT_EQ(toc[4 + 13 * 8], 0);  // nothing past the entries
  EXPECT_EQ(0, std::memcmp(toc, passThrough, sizeof(toc)));
  const auto sent = CommandsWithOpcode(*drive, 0x43);
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.back(), (std::vector<uint8_t>{0x43, 0, 0, 0, 0, 0, 0, 0x03, 0x24, 0}));
}

/// A bus whose one drive answers READ TOC with more tracks than it describes.
class LyingTocBus final : public plat::aspi::Layer {
 public:
  // The low byte is the number of adapters, one here, and the high byte is the status for success.
  uint32_t GetSupportInfo() override { return 0x0101; }
  uint32_t SendCommand(void* request) override {
    // Each request starts with the same header, so the command can be read first and the block
    // then treated as the type that belongs to it.
    auto* header = static_cast<plat::aspi::RequestHeader*>(request);
    if (header->command == plat::aspi::kHostAdapterInquiry) {
      auto* r = static_cast<plat::aspi::HostAdapterInquiry*>(request);
      std::memcpy(r->identifier, "LIARBUS", 7);
      return header->status = plat::aspi::kComplete;
    }
    if (header->command != plat::aspi::kExecuteScsiCommand) return header->status = plat::aspi::kInvalidCommand;
    auto* r = static_cast<plat::aspi::ExecuteRequest*>(request);
    // Only target 0 with LUN 0 answers, so the walk finds exactly one drive.
    if (r->target != 0 || r->lun != 0) return header->status = plat::aspi::kNoDevice;
    if (r->cdb[0] == 0x12) {
      // The reply to INQUIRY: blank texts, device type 5 for a CD drive and ANSI version 2. It
      // writes 36 bytes whatever the buffer length says, so the caller has to provide that many.
      std::memset(r->buffer, ' ', 36);
      r->buffer[0] = 5;
      r->buffer[2] = 2;
    } else if (r->cdb[0] == 0x43) {
      std::memset(r->buffer, 0, r->bufferLength);
      // A length of 10 is the 2 remaining header bytes and one entry. Believing the last track
      // number instead would mean 251 entries with the lead-out, or 2,012 bytes, far beyond an 804
      // byte table.
      r->buffer[1] = 10;  // one entry described
      r->buffer[2] = 1;
      r->buffer[3] = 250;  // ... but 250 tracks named
    }
    return header->status = plat::aspi::kComplete;
  }
};

TEST_F(CdReadTest, ATableOfContentsThatDoesNotFitIsRefused) {
  LyingTocBus bus;
  plat::InstallAspiLayer(&bus);
  TCdRead reader{CdDriveRecord()};
  ASSERT_EQ(reader.GetDriveCount(), 1);
  uint8_t toc[804] = {};
  // The command itself completes without an error, so the refusal has to come from checking the
  // contents.
  EXPECT_FALSE(reader.GetCdToc(toc));
}

TEST_F(CdReadTest, AspiWalkListsCdUnitsOfEveryAdapterButFastcdmp) {
  SimulatedCdDrive::Options worm = Make("YAMAHA", "CRW4416S");
  // Type 4 is a write-once device, as some CD writers report themselves. The walk must list it
  // along with type 5.
  worm.deviceType = 4;
  std::string error;
  auto cd = SimulatedCdDrive::FromCue(image.Cue(), Make("TEAC", "CD-532S"), &error);
  auto writer = SimulatedCdDrive::FromCue(image.Cue(), worm, &error);
  auto hidden = SimulatedCdDrive::FromCue(image.Cue(), Make("SONY", "CD-ROM CDU77E"), &error);
  plat::aspi::SimulatedBus bus;
  bus.AddAdapter("FASTCDMP", 65536);  // passed over, whatever it holds
  bus.AddAdapter("SIMBUS", 16 * kCdTestMiB);
  bus.Attach(0, 1, 0, hidden);
  bus.AttachOther(1, 0, 0, 0);  // a disk
  bus.Attach(1, 2, 0, cd);
  bus.Attach(1, 5, 3, writer);
  plat::InstallAspiLayer(&bus);
  CdDriveRecord saved;
  saved.drive = 5;  // the saved target is found and stays current
  saved.lun = 3;
  saved.adapter = 1;
  saved.vendorRow = 4;
  std::snprintf(saved.product, sizeof(saved.product), "My writer");
  TCdRead::Environment environment;
  environment.physicalMemory = 64ull * kCdTestMiB;
  TCdRead reader(saved, environment);
  // The skipped adapter still counts and keeps its number, so the drives on the second one have
  // adapter 1.
  EXPECT_EQ(reader.GetAdapterCount(), 2);
  ASSERT_EQ(reader.GetDriveCount(), 2);
  const CdDriveRecord& first = reader.GetDrive(0);
  EXPECT_EQ(first.drive, 2);
  EXPECT_EQ(first.lun, 0);
  EXPECT_EQ(first.adapter, 1);
  EXPECT_EQ(first.foundBy, 2);
  EXPECT_EQ(first.vendorRow, 19);
  // 64 MiB of memory and a 16 MiB transfer limit both allow more than 446 sectors, so the cap
  // applies.
  EXPECT_EQ(first.sectorsPerRead, 446);
  EXPECT_STREQ(first.vendor, "TEAC    ");
  EXPECT_EQ(reader.GetDrive(1).drive, 5);
  EXPECT_EQ(reader.GetDrive(1).lun, 3);
  EXPECT_EQ(reader.GetDrive(1).listIndex, 1);
  EXPECT_EQ(reader.GetMaxTransferOf(1), 16u * kCdTestMiB);
  // The saved record is matched by adapter, target and LUN and then kept, so the user's own name
  // stays instead of the CRW4416S the drive reports.
  EXPECT_STREQ(reader.GetCurrentDrive().product, "My writer");
  // Commands go to the current drive's adapter, target and LUN.
  writer->ClearLog();
  EXPECT_TRUE(reader.TestUnitReady());
  EXPECT_EQ(writer->GetCommandCount(), 1u);
  // The LUN goes into the top three bits of byte 1, so LUN 3 gives 0x60.
  EXPECT_EQ(LastCommand(*writer)[1], 3 << 5);
  // A command that never completes is aborted when its time is up.
  SimulatedCdDrive::Options hang = worm;
  hang.hang = true;
  writer->SetOptions(hang);
  reader.SetAspiTimeout(20);
  std::vector<uint8_t> buffer(kCdTestSector);
  EXPECT_FALSE(reader.ReadSectors(0, 1, buffer.data(), uint32_t(buffer.size())));
  // No request may stay with the bus after the read has returned, since a late completion would
  // write into memory the caller has taken back.
  EXPECT_EQ(bus.PendingCount(), 0u);
}

TEST_F(CdReadTest, PassThroughKeepsTheSavedDriveOrTakesTheFirst) {
  Drive('e', Make("SONY", "CD-ROM CDU77E"), image);
  Drive('g', Make("TOSHIBA", "CD-ROM XM-5701TA"), image);
  plat::DriveTable::Get().SetMapping('c', image.folder.Path().string());  // a folder: no CD drive
  CdDriveRecord saved;
  // On the pass-through path the drive field is the letter's index from A, so G is 6; on the ASPI
  // path it is the target.
  saved.drive = 'g' - 'a';
  saved.vendorRow = 21;  // the user's choice stays
  TCdRead reader(saved);
  ASSERT_EQ(reader.GetDriveCount(), 2);
  EXPECT_EQ(reader.GetDrive(0).drive, 'e' - 'a');
  EXPECT_EQ(reader.GetDrive(1).adapter, 1);  // the ordinal among the CD drives
  EXPECT_EQ(reader.GetCurrentDrive().vendorRow, 21);
  EXPECT_NE(reader.GetDriveHandle(), nullptr);
  EXPECT_EQ(GetCdCommandReads(), 1);
  // Choosing by letter takes the record the search made, with the row found for the Sony, not the
  // saved choice of 21.
  EXPECT_EQ(reader.SelectDriveByLetter('e' - 'a').vendorRow, 1);
  EXPECT_EQ(reader.SelectDriveByLetter(25).drive, 'e' - 'a');  // no such drive: unchanged
  // No drive has this letter, so the saved record is dropped for the first drive found, and a
  // handle is opened for that one.
  saved.drive = 'z' - 'a';
  TCdRead other(saved);
  EXPECT_EQ(other.GetCurrentDrive().drive, 'e' - 'a');
  EXPECT_NE(other.GetDriveHandle(), nullptr);
}

TEST_F(CdReadTest, NoDriveMeansNoHandleNoMessageAndNoCommandReads) {
  CdDriveRecord saved;  // drive -1
  TCdRead reader(saved);
  EXPECT_EQ(reader.GetDriveCount(), 0);
  EXPECT_EQ(reader.GetDriveHandle(), nullptr);
  // SetUp turned command reads on, so this 0 was set by the reader itself when it found no drive.
  EXPECT_EQ(GetCdCommandReads(), 0);
  EXPECT_TRUE(ui.Transcript().empty());
  uint8_t toc[804];
  EXPECT_FALSE(reader.GetCdToc(toc));
}

TEST_F(CdReadTest, ADriveTheUserMayNotOpenIsToldOnceAndReadingGoesOn) {
  SimulatedCdDrive::Options o = Make("SONY", "CD-ROM CDU77E");
  o.openError = EACCES;
  Drive('k', o, image);
  {
    TCdRead reader{CdDriveRecord()};
    EXPECT_EQ(reader.GetDriveCount(), 0);
    EXPECT_EQ(reader.GetDriveHandle(), nullptr);
    EXPECT_EQ(GetCdCommandReads(), 0);
  }
  // The first reader turned command reads off; they are turned on again so that the second one
  // starts from the same state.
  SetCdCommandReads(1);
  TCdRead again{CdDriveRecord()};
  again.ReopenDriveHandle();
  const std::vector<std::u16string> said = ui.Transcript();
  // Two readers and an explicit reopen give one message in all, so the record of having told the
  // user outlives a single reader.
  ASSERT_EQ(said.size(), 1u);
  const std::u16string& text = said[0];
  // The text must name the drive and the cdrom group, which can be granted to a user, and must not
  // send the user to an administrator or root account.
  EXPECT_NE(text.find(u"K:"), std::u16string::npos);
  EXPECT_NE(text.find(u"cdrom"), std::u16string::npos);
  EXPECT_EQ(text.find(u"Administrator"), std::u16string::npos);
  EXPECT_EQ(text.find(u"root"), std::u16string::npos);
}

TEST_F(CdReadTest, ModelNumbersAndRowLookups) {
  EXPECT_EQ(TCdRead::GetModelNumber("CD-ROM XM-5701TA"), 5701);
  EXPECT_EQ(TCdRead::GetModelNumber("CD-ROM"), 0);
  // The digits of the whole text are joined, whatever stands between them, and a number too large
  // stops at INT32_MAX instead of wrapping round.
  EXPECT_EQ(TCdRead::GetModelNumber("R 1 2 x3"), 123);
  EXPECT_EQ(TCdRead::GetModelNumber("99999999999999"), INT32_MAX);
  // No drive is installed: the row lookups work on the vendor table alone.
  TCdRead reader{CdDriveRecord()};
  EXPECT_EQ(reader.FindRowByVendor("plextor"), 7);
  EXPECT_EQ(reader.FindRowByVendor("CyberDrv"), 20);
  EXPECT_EQ(reader.FindRowByVendor("UNKNOWN"), 22);
  EXPECT_EQ(reader.FindRowByReadType(4), 13);
  // A read type or vendor not in the table gives row 22, the general MMC row, so callers get a
  // usable row either way.
  EXPECT_EQ(reader.FindRowByReadType(12), 22);
  EXPECT_STREQ(reader.GetVendorName(0), "TOSHIBA ");
}

TEST(CdDriveRecordTest, StoredLayoutAndOptionsFile) {
  CdDriveRecord r;
  r.drive = 3;
  r.lun = 1;
  r.adapter = 2;
  r.vendorRow = 7;
  r.sectorsPerRead = 446;
  r.foundBy = 2;
  std::snprintf(r.vendor, sizeof(r.vendor), "PLEXTOR ");
  std::snprintf(r.product, sizeof(r.product), "Studio drive");
  r.readRate = -1;
  r.extendedErrorDetection = 1;
  r.reduceRateOnErrors = 1;
  r.listIndex = 5;
  uint8_t bytes[92];
  r.ToBytes(bytes);
  // Puts the value together byte by byte, so the stored layout is checked as little-endian
  // whatever the byte order of the machine.
  auto le = [&](int at) { return int32_t(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | bytes[at + 3] << 24); };
  EXPECT_EQ(le(0), 3);
  EXPECT_EQ(le(12), 7);
  EXPECT_EQ(le(16), 446);
  EXPECT_EQ(le(20), 3);
  EXPECT_EQ(le(24), 2);
  // The vendor field takes 9 bytes from 28 and the product field 17 from 37, both with a
  // terminator. They end at 54, and two bytes of padding bring the next number to 56.
  EXPECT_EQ(0, std::memcmp(bytes + 28, "PLEXTOR \0", 9));
  EXPECT_EQ(0, std::memcmp(bytes + 37, "Studio drive\0", 13));
  EXPECT_EQ(le(56), -1);
  EXPECT_EQ(le(60), 1);
  EXPECT_EQ(le(64), 2);
  EXPECT_EQ(le(68), 5);
  EXPECT_EQ(le(76), 1);
  EXPECT_EQ(le(80), 1);
  EXPECT_EQ(le(88), 5);
  // Texts without their terminator end within their fields when read back.
  std::memset(bytes + 28, 'A', 26);
  // The 26 bytes overwritten are exactly both text fields with their terminators. Reading back
  // must end them at 8 and 16 characters, or strlen would run on into the next field.
  const CdDriveRecord back = CdDriveRecord::FromBytes(bytes);
  EXPECT_EQ(std::strlen(back.vendor), 8u);
  EXPECT_EQ(std::strlen(back.product), 16u);

  ScopedTempFolder folder("orvix-cdopt");
  const std::string path = (folder / "ASPIOptions.opt").string();
  ASSERT_TRUE(SaveCdOptions(path, 1, r));
  // Four bytes for the command read setting and 92 for the record.
  EXPECT_EQ(std::filesystem::file_size(path), 96u);
  int32_t commandReads = 0;
  CdDriveRecord loaded;
  ASSERT_TRUE(LoadCdOptions(path, &commandReads, &loaded));
  EXPECT_EQ(commandReads, 1);
  EXPECT_EQ(loaded.listIndex, 5);
  EXPECT_STREQ(loaded.product, "Studio drive");
  // A truncated file changes nothing; a folder in the file's place is never replaced.
  std::filesystem::resize_file(path, 60);
  CdDriveRecord untouched;
  // 60 bytes hold the setting and only part of the record. The load must fail as a whole, leaving
  // the caller's record with its default drive of -1.
  EXPECT_FALSE(LoadCdOptions(path, &commandReads, &untouched));
  EXPECT_EQ(untouched.drive, -1);
  const std::string folderPath = (folder / "dir.opt").string();
  std::filesystem::create_directory(folderPath);
  EXPECT_FALSE(SaveCdOptions(folderPath, 1, r));
  EXPECT_TRUE(std::filesystem::is_directory(folderPath));
  EXPECT_FALSE(LoadCdOptions(folderPath, &commandReads, &untouched));
}

}  // namespace
