// The simulated CD drive's cue sheets and answers, CD drive letters of the drive table,
// and the SG_IO device as far as it runs without a drive.
#include "platform/SimulatedCdDrive.h"

#include <fcntl.h>
#include <scsi/sg.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <string>
#include <vector>

#include "platform/CdDevice.h"
#include "platform/DriveTable.h"
#include "platform/SgIoCdDevice.h"
#include "platform/tests/ScopedTempFolder.h"

namespace {

using plat::CdImage;
using plat::SimulatedCdDrive;

class SimulatedCdDriveTest : public ::testing::Test {
 protected:
  void TearDown() override {
    plat::RemoveSimulatedCdDrives();
    plat::DriveTable::Get().Reset();
  }
  void Bin(const std::string& name, int sectors) {
    std::ofstream out(folder / name, std::ios::binary);
    std::vector<char> sector(2352);
    for (int s = 0; s < sectors; ++s) {
      std::fill(sector.begin(), sector.end(), char(s));
      out.write(sector.data(), std::streamsize(sector.size()));
    }
  }
  std::string Cue(const std::string& text, const std::string& name = "disc.cue") {
    std::ofstream(folder / name) << text;
    return (folder / name).string();
  }
  ScopedTempFolder folder{"orvix-simcd"};
};

TEST_F(SimulatedCdDriveTest, CueSheetsLayTracksAcrossTheirFiles) {
  Bin("a.bin", 300);
  Bin("b b.bin", 100);
  const std::string cue = Cue(
      "REM GENRE Test\r\nCATALOG 0000000000000\r\nPERFORMER \"Someone\"\r\nFILE \"a.bin\" BINARY\r\n"
      "  TRACK 01 AUDIO\r\n    FLAGS DCP PRE\r\n    INDEX 01 00:00:00\r\n"
      "  TRACK 02 MODE1/2352\r\n    INDEX 00 00:02:00\r\n    INDEX 01 00:02:10\r\n"
      "FILE \"b b.bin\" BINARY\r\n  TRACK 03 AUDIO\r\n    ISRC ABCDE1234567\r\n    INDEX 01 00:00:50\r\n");
  CdImage image;
  std::string error;
  ASSERT_TRUE(plat::LoadCueImage(cue, &image, &error)) << error;
  ASSERT_EQ(image.tracks.size(), 3u);
  EXPECT_EQ(image.tracks[0].startLba, 0);
  EXPECT_EQ(image.tracks[0].control, 0x03);
  EXPECT_EQ(image.tracks[1].startLba, 160);
  EXPECT_FALSE(image.tracks[1].audio);
  EXPECT_EQ(image.tracks[1].control, 0x04);
  EXPECT_EQ(image.tracks[2].startLba, 350);
  EXPECT_EQ(image.leadOutLba, 400);

  auto drive = std::make_shared<SimulatedCdDrive>(image, SimulatedCdDrive::Options());
  // READ TOC in LBA form, from track 2.
  uint8_t toc[64] = {};
  const uint8_t readToc[10] = {0x43, 0, 0, 0, 0, 0, 2, 0, 64, 0};
  plat::ScsiOutcome outcome;
  ASSERT_TRUE(drive->Execute(readToc, 10, plat::ScsiDirection::kIn, toc, sizeof(toc), &outcome));
  EXPECT_EQ(outcome.transferred, 4u + 3 * 8);
  EXPECT_EQ(toc[1], 2 + 3 * 8);
  EXPECT_EQ(toc[4 + 1], 0x14);
  EXPECT_EQ(toc[4 + 2], 2);
  EXPECT_EQ(toc[4 + 7], 160);
  EXPECT_EQ(toc[4 + 16 + 2], 0xAA);
  // A sector of the second file.
  std::vector<uint8_t> sector(2352);
  const uint8_t readCd[12] = {0xBE, 0x04, 0, 0, 0x01, 0x5E, 0, 0, 1, 0xF0, 0, 0};  // LBA 350
  ASSERT_TRUE(drive->Execute(readCd, 12, plat::ScsiDirection::kIn, sector.data(), 2352, &outcome));
  EXPECT_EQ(sector[100], 50);
  // CD-DA expected on a data track is refused.
  const uint8_t readData[12] = {0xBE, 0x04, 0, 0, 0, 200, 0, 0, 1, 0xF0, 0, 0};
  EXPECT_FALSE(drive->Execute(readData, 12, plat::ScsiDirection::kIn, sector.data(), 2352, &outcome));
  EXPECT_EQ(outcome.senseKey, 0x05);
}

TEST_F(SimulatedCdDriveTest, CueSheetsThatCannotBeReadAreRefused) {
  Bin("a.bin", 10);
  std::filesystem::create_directory(folder / "sub");
  struct Case {
    const char* text;
    const char* why;
  } cases[] = {
      {"FILE \"../a.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n", "beside"},
      {"FILE \"/etc/passwd\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n", "beside"},
      {"FILE \"sub\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n", "regular"},
      {"FILE \"none.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n", "No such file"},
      {"FILE \"a.bin\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n", "BINARY"},
      {"TRACK 01 AUDIO\nINDEX 01 00:00:00\n", "TRACK before FILE"},
      {"FILE \"a.bin\" BINARY\nTRACK 01 MODE1/2048\nINDEX 01 00:00:00\n", "2,352"},
      {"FILE \"a.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:60:00\n", "malformed"},
      {"FILE \"a.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 03 AUDIO\nINDEX 01 00:00:05\n", "order"},
      {"FILE \"a.bin\" BINARY\nTRACK 01 AUDIO\nTRACK 02 AUDIO\nINDEX 01 00:00:05\n", "no INDEX 01"},
      {"FILE \"a.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:05\nTRACK 02 AUDIO\nINDEX 01 00:00:02\n", "before"},
      {"FILE \"a.bin\" BINARY\nTRACK 01 AUDIO\nPREGAP 00:02:00\nINDEX 01 00:00:00\n", "unsupported"},
      {"FILE \"a.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:20\n", "past its file"},
      {"REM nothing\n", "no tracks"},
  };
  for (const Case& c : cases) {
    CdImage image;
    std::string error;
    EXPECT_FALSE(plat::LoadCueImage(Cue(c.text), &image, &error)) << c.text;
    EXPECT_NE(error.find(c.why), std::string::npos) << error;
  }
  std::string error;
  EXPECT_FALSE(SimulatedCdDrive::FromCue((folder / "missing.cue").string(), {}, &error));
}

TEST_F(SimulatedCdDriveTest, DriveAnswersInquiryModePagesAndLimits) {
  Bin("a.bin", 40);
  SimulatedCdDrive::Options o;
  o.vendor = "TOSHIBA";
  o.product = "CD-ROM XM-5701TA";
  o.ansiVersion = 2;
  o.maxTransfer = 8 * 2352;
  o.ratesKbps = {706, 176, 1411};
  std::string error;
  auto drive = SimulatedCdDrive::FromCue(Cue("FILE \"a.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"), o, &error);
  ASSERT_TRUE(drive) << error;
  uint8_t answer[36] = {};
  const uint8_t inquiry[6] = {0x12, 0, 0, 0, 36, 0};
  ASSERT_TRUE(drive->Execute(inquiry, 6, plat::ScsiDirection::kIn, answer, 36, nullptr));
  EXPECT_EQ(answer[0], 5);
  EXPECT_EQ(answer[2], 2);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(answer + 8), 24), "TOSHIBA CD-ROM XM-5701TA");
  // Page 0x2A: the current speed at bytes 26-27 of the six-byte form, 22-23 of the ten.
  uint8_t page[34] = {};
  const uint8_t sense6[6] = {0x1A, 0, 0x2A, 0, 34, 0};
  ASSERT_TRUE(drive->Execute(sense6, 6, plat::ScsiDirection::kIn, page, 34, nullptr));
  EXPECT_EQ(page[12] & 0x3F, 0x2A);
  EXPECT_EQ(page[26] << 8 | page[27], 1411);
  const uint8_t speed[12] = {0xBB, 0, 0x02, 0xC0, 0, 0, 0, 0, 0, 0, 0, 0};  // 704: the slowest
  ASSERT_TRUE(drive->Execute(speed, 12, plat::ScsiDirection::kNone, nullptr, 0, nullptr));
  const uint8_t sense10[12] = {0x5A, 0, 0x2A, 0, 0, 0, 0, 0, 34, 0, 0, 0};
  ASSERT_TRUE(drive->Execute(sense10, 12, plat::ScsiDirection::kIn, page, 34, nullptr));
  EXPECT_EQ(page[8] & 0x3F, 0x2A);
  EXPECT_EQ(page[22] << 8 | page[23], 176);
  // More than the transfer limit never reaches the drive; reads past the disc fail.
  std::vector<uint8_t> data(9 * 2352);
  plat::ScsiOutcome outcome;
  const uint8_t read9[10] = {0x28, 0, 0, 0, 0, 0, 0, 0, 9, 0};
  EXPECT_FALSE(drive->Execute(read9, 10, plat::ScsiDirection::kIn, data.data(), uint32_t(data.size()), &outcome));
  EXPECT_EQ(outcome.error, EINVAL);
  const uint8_t readEnd[10] = {0x28, 0, 0, 0, 0, 39, 0, 0, 2, 0};
  EXPECT_FALSE(drive->Execute(readEnd, 10, plat::ScsiDirection::kIn, data.data(), 2 * 2352, &outcome));
  EXPECT_EQ(outcome.asc, 0x21);
  const uint8_t unknown[6] = {0xFF, 0, 0, 0, 0, 0};
  EXPECT_FALSE(drive->Execute(unknown, 6, plat::ScsiDirection::kNone, nullptr, 0, &outcome));
  EXPECT_EQ(drive->GetCommandCount(), 7u);
}

TEST_F(SimulatedCdDriveTest, DriveLettersNameCdDevicesAndImages) {
  Bin("a.bin", 20);
  const std::string cue = Cue("FILE \"a.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n");
  plat::DriveTable::Get().SetMapping('M', folder.Path().string());
  plat::DriveTable::Get().SetMapping('E', cue);
  EXPECT_FALSE(plat::IsCdDriveLetter('m'));
  EXPECT_TRUE(plat::IsCdDriveLetter('e'));
  EXPECT_FALSE(plat::IsCdDriveLetter('q'));
  int error = 0;
  std::string path;
  EXPECT_EQ(plat::OpenCdDrive('m', &error, &path), nullptr);
  EXPECT_EQ(error, ENODEV);
  EXPECT_EQ(plat::OpenCdDrive('9', &error), nullptr);
  // An image mapped by the settings is one drive, whichever handle speaks to it.
  std::unique_ptr<plat::CdDevice> one = plat::OpenCdDrive('E', &error, &path);
  std::unique_ptr<plat::CdDevice> two = plat::OpenCdDrive('e');
  ASSERT_TRUE(one && two);
  EXPECT_EQ(path, cue);
  const uint8_t speed[12] = {0xBB, 0, 0, 176, 0, 0, 0, 0, 0, 0, 0, 0};
  ASSERT_TRUE(one->Execute(speed, 12, plat::ScsiDirection::kNone, nullptr, 0));
  uint8_t page[34] = {};
  const uint8_t sense6[6] = {0x1A, 0, 0x2A, 0, 34, 0};
  ASSERT_TRUE(two->Execute(sense6, 6, plat::ScsiDirection::kIn, page, 34));
  EXPECT_EQ(page[26] << 8 | page[27], 176);
  // An installed drive comes before the table, and may refuse to open.
  SimulatedCdDrive::Options refusing;
  refusing.openError = EACCES;
  plat::InstallSimulatedCdDrive('m', SimulatedCdDrive::FromCue(cue, refusing, nullptr));
  EXPECT_TRUE(plat::IsCdDriveLetter('m'));
  EXPECT_EQ(plat::OpenCdDrive('m', &error), nullptr);
  EXPECT_EQ(error, EACCES);
  const std::vector<char> letters = plat::GetLogicalDriveLetters();
  EXPECT_EQ(letters, (std::vector<char>{'e', 'm', 'z'}));
}

TEST_F(SimulatedCdDriveTest, SgIoHeaderAndDeviceWithoutADrive) {
  const uint8_t cdb[12] = {0xBE, 0x04, 0, 0, 0, 1, 0, 0, 2, 0xF0, 0, 0};
  uint8_t data[16];
  uint8_t sense[32];
  sg_io_hdr header;
  plat::FillSgIoHeader(&header, cdb, 12, plat::ScsiDirection::kIn, data, sizeof(data), sense, sizeof(sense));
  EXPECT_EQ(header.interface_id, 'S');
  EXPECT_EQ(header.dxfer_direction, SG_DXFER_FROM_DEV);
  EXPECT_EQ(header.cmd_len, 12);
  EXPECT_EQ(header.cmdp, cdb);
  EXPECT_EQ(header.dxferp, data);
  EXPECT_EQ(header.dxfer_len, sizeof(data));
  EXPECT_EQ(header.mx_sb_len, 32);
  EXPECT_EQ(header.timeout, plat::kScsiTimeoutMs);
  plat::FillSgIoHeader(&header, cdb, 12, plat::ScsiDirection::kOut, data, 8, sense, 400);
  EXPECT_EQ(header.dxfer_direction, SG_DXFER_TO_DEV);
  EXPECT_EQ(header.mx_sb_len, 255);
  plat::FillSgIoHeader(&header, cdb, 12, plat::ScsiDirection::kNone, data, 8, sense, 32);
  EXPECT_EQ(header.dxfer_direction, SG_DXFER_NONE);
  EXPECT_EQ(header.dxferp, nullptr);
  EXPECT_EQ(header.dxfer_len, 0u);

  int error = 0;
  EXPECT_EQ(plat::SgIoCdDevice::Open("/dev/orvix-no-such-drive", &error), nullptr);
  EXPECT_EQ(error, ENOENT);
  EXPECT_FALSE(plat::IsCdBlockDevice("/dev/null"));
  EXPECT_FALSE(plat::IsCdBlockDevice(folder.Path().string()));
  // A device that is no SCSI device: every command and read fails cleanly.
  std::unique_ptr<plat::CdDevice> null = plat::SgIoCdDevice::Open("/dev/null", &error);
  ASSERT_TRUE(null);
  plat::ScsiOutcome outcome;
  uint8_t answer[36];
  const uint8_t inquiry[6] = {0x12, 0, 0, 0, 36, 0};
  EXPECT_FALSE(null->Execute(inquiry, 6, plat::ScsiDirection::kIn, answer, 36, &outcome));
  EXPECT_NE(outcome.error, 0);
  EXPECT_FALSE(null->Execute(inquiry, 2, plat::ScsiDirection::kIn, answer, 36, &outcome));
  EXPECT_EQ(outcome.error, EINVAL);
  uint32_t max = 0;
  EXPECT_FALSE(null->GetMaxTransfer(&max));
  std::vector<uint8_t> sectors(2 * 2352);
  EXPECT_EQ(null->ReadAudioSectors(0, 2, sectors.data(), uint32_t(sectors.size())), 0u);
  EXPECT_EQ(null->ReadAudioSectors(0, 3, sectors.data(), uint32_t(sectors.size())), 0u);
  uint8_t toc[804];
  EXPECT_FALSE(null->ReadToc(toc));
}

}  // namespace
