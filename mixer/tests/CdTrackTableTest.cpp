// Audio CD track positions: the arithmetic on a table of contents (start, end and
// length in MSF, bytes and sectors), its range rule, and the positions of a cue/bin
// image as cd-info (libcdio) reads them.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <climits>
#include <filesystem>
#include <string>
#include <vector>

#include "mixer/CdTrackTable.h"
#include "platform/tests/ScopedTempFolder.h"

namespace {

struct Msf {
  int m, s, f;
};

/// A driver table of contents: tracks first..first+n-1 at `starts`, then the lead-out.
std::vector<uint8_t> MakeToc(int first, const std::vector<Msf>& startsAndLeadOut) {
  std::vector<uint8_t> toc(CdTrackTable::kTocBytes, 0);
  const int last = first + static_cast<int>(startsAndLeadOut.size()) - 2;
  const int length = static_cast<int>(2 + startsAndLeadOut.size() * 8);
  toc[0] = static_cast<uint8_t>(length >> 8);
  toc[1] = static_cast<uint8_t>(length);
  toc[2] = static_cast<uint8_t>(first);
  toc[3] = static_cast<uint8_t>(last);
  for (size_t i = 0; i < startsAndLeadOut.size(); ++i) {
    uint8_t* d = &toc[4 + i * 8];
    d[1] = 0x10;
    d[2] = static_cast<uint8_t>(i + 1 == startsAndLeadOut.size() ? 0xAA : first + i);
    d[5] = static_cast<uint8_t>(startsAndLeadOut[i].m);
    d[6] = static_cast<uint8_t>(startsAndLeadOut[i].s);
    d[7] = static_cast<uint8_t>(startsAndLeadOut[i].f);
  }
  return toc;
}

Msf ToMsf(int64_t sector) {
  return {static_cast<int>(sector / 4500), static_cast<int>(sector / 75 % 60), static_cast<int>(sector % 75)};
}

TEST(CdTrackTable, PositionsLengthsAndDurationsOfATrack) {
  const auto raw = MakeToc(1, {{0, 2, 0}, {3, 2, 10}, {5, 0, 0}});
  CdTrackTable table(raw.data(), raw.size());
  EXPECT_EQ(table.GetTrackCount(), 2);
  EXPECT_EQ(table.GetTrackStartByte(0), 0);
  EXPECT_EQ(table.GetTrackStartSector(0), 150);
  EXPECT_EQ(table.GetTrackLengthSectors(0), 13510);
  EXPECT_EQ(table.GetTrackLengthBytes(0), 13510LL * 2352);
  EXPECT_EQ(table.GetTrackEndByte(0), 13510LL * 2352);
  EXPECT_EQ(table.GetTrackEndSector(0), 13660);
  int m = -1, s = -1, f = -1;
  table.GetTrackDuration(0, &m, &s, &f);
  EXPECT_EQ((std::vector<int>{m, s, f}), (std::vector<int>{3, 0, 10}));
  table.GetTrackEndMsf(0, &m, &s, &f);
  EXPECT_EQ((std::vector<int>{m, s, f}), (std::vector<int>{3, 2, 10}));
  table.GetTrackDuration(1, &m, &s, &f);  // 05:00:00 - 03:02:10 = 01:57:65
  EXPECT_EQ((std::vector<int>{m, s, f}), (std::vector<int>{1, 57, 65}));
  EXPECT_EQ(table.GetSectorByte(150), 0);
  EXPECT_EQ(table.GetSectorByte(0), -352800);
}

TEST(CdTrackTable, IndexesOutsideTheTableReadAsZero) {
  const auto raw = MakeToc(1, {{0, 2, 0}, {3, 2, 10}, {5, 0, 0}});
  CdTrackTable table(raw.data(), raw.size());
  struct Case {
    int index;
    Msf start;
  } cases[] = {{-1, {0, 0, 0}}, {2, {5, 0, 0}}, {3, {0, 0, 0}}, {1000, {0, 0, 0}}, {INT32_MAX, {0, 0, 0}}};
  for (const Case& c : cases) {
    int m = -1, s = -1, f = -1;
    table.GetTrackStartMsf(c.index, &m, &s, &f);
    EXPECT_EQ((std::vector<int>{m, s, f}), (std::vector<int>{c.start.m, c.start.s, c.start.f})) << c.index;
    EXPECT_NO_FATAL_FAILURE(table.GetTrackLengthBytes(c.index));
  }

  // A header claiming 255 tracks (or a full 99-track disc) stays inside the 100
  // descriptors: the descriptor after the last reads as 0.
  std::vector<uint8_t> hostile(CdTrackTable::kTocBytes, 0xFF);
  hostile[2] = 1;
  hostile[3] = 255;
  CdTrackTable wild(hostile.data(), hostile.size());
  int m = -1, s = -1, f = -1;
  wild.GetTrackStartMsf(99, &m, &s, &f);
  EXPECT_EQ(m, 255);
  wild.GetTrackEndMsf(99, &m, &s, &f);
  EXPECT_EQ((std::vector<int>{m, s, f}), (std::vector<int>{0, 0, 0}));
  wild.GetTrackStartMsf(200, &m, &s, &f);
  EXPECT_EQ((std::vector<int>{m, s, f}), (std::vector<int>{0, 0, 0}));

  // A short table reads as zeros beyond what was given.
  CdTrackTable shortTable(raw.data(), 12);
  shortTable.GetTrackStartMsf(1, &m, &s, &f);
  EXPECT_EQ((std::vector<int>{m, s, f}), (std::vector<int>{0, 0, 0}));
}

TEST(CdTrackTable, SectorsOfBytesAndUsedSlots) {
  struct Case {
    int64_t bytes, sectors;
  } cases[] = {{4704, 2}, {0, 0}, {2351, 0}, {-2353, -1}, {-352800, -150}, {int64_t{1} << 40, (int64_t{1} << 40) / 2352}};
  for (const Case& c : cases) EXPECT_EQ(BytesToCdSectors(c.bytes), c.sectors) << c.bytes;
  const int32_t slots[10] = {-1, 0, 5, -1, -2, -1, -1, -1, -1, 7};
  EXPECT_FALSE(IsSlotUsed(-1, slots));
  EXPECT_FALSE(IsSlotUsed(0, slots));
  EXPECT_TRUE(IsSlotUsed(1, slots));
  EXPECT_TRUE(IsSlotUsed(4, slots));
  EXPECT_TRUE(IsSlotUsed(9, slots));
  EXPECT_FALSE(IsSlotUsed(10, slots));
}

// A bin image made by sox and a cue sheet for it: the table of contents the driver
// would give for it (starts two seconds on, lead-out at the end of the image) gives
// the track list that cd-info prints for the same image.
TEST(CdTrackTable, TrackListOfACueBinImageAgreesWithCdInfo) {
  if (std::system("command -v cd-info >/dev/null 2>&1 && command -v sox >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "cd-info (libcdio-utils) or sox is not installed";
  ScopedTempFolder folder("orvix-cd");
  const int64_t totalSectors = 10 * 75 + 37;
  const std::vector<int64_t> starts = {0, 235, 599, 700};  // sectors into the image
  const std::string bin = (folder / "disc.bin").string();
  ASSERT_EQ(std::system(("sox -r 44100 -c 2 -n -r 44100 -c 2 -b 16 -e signed -t raw '" + bin + "' synth " +
                         std::to_string(totalSectors * 588) + "s sine 440 vol 0.5 >/dev/null 2>&1")
                            .c_str()),
            0);
  {
    std::ofstream cue(folder / "disc.cue");
    cue << "FILE \"disc.bin\" BINARY\n";
    for (size_t i = 0; i < starts.size(); ++i) {
      const Msf at = ToMsf(starts[i]);
      char line[64];
      std::snprintf(line, sizeof line, "  TRACK %02zu AUDIO\n    INDEX 01 %02d:%02d:%02d\n", i + 1, at.m, at.s, at.f);
      cue << line;
    }
  }
  const std::string command = "cd-info --no-device-info --no-header --no-cddb --cue-file '" +
                              (folder / "disc.cue").string() + "' 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  pclose(pipe);

  // "  2: 00:05:10  000235 audio ..." and "170: 00:11:37  000712 leadout ...".
  std::regex row(R"(^\s*(\d+): (\d\d):(\d\d):(\d\d)\s+(\d+) (audio|leadout))");
  std::vector<Msf> listed;
  std::vector<int64_t> lsns;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (!std::regex_search(line, m, row)) continue;
    listed.push_back({std::stoi(m[2]), std::stoi(m[3]), std::stoi(m[4])});
    lsns.push_back(std::stoll(m[5]));
  }
  ASSERT_EQ(listed.size(), starts.size() + 1) << output;

  std::vector<Msf> toc;
  for (int64_t start : starts) toc.push_back(ToMsf(start + 150));
  toc.push_back(ToMsf(totalSectors + 150));
  const auto raw = MakeToc(1, toc);
  CdTrackTable table(raw.data(), raw.size());
  ASSERT_EQ(table.GetTrackCount(), static_cast<int>(starts.size()));
  for (size_t i = 0; i < listed.size(); ++i) {
    int m, s, f;
    table.GetTrackStartMsf(static_cast<int>(i), &m, &s, &f);
    EXPECT_EQ((std::vector<int>{m, s, f}), (std::vector<int>{listed[i].m, listed[i].s, listed[i].f})) << i;
    EXPECT_EQ(table.GetTrackStartSector(static_cast<int>(i)) - 150, lsns[i]) << i;
    EXPECT_EQ(table.GetTrackStartByte(static_cast<int>(i)), lsns[i] * 2352) << i;
  }
  for (size_t i = 0; i < starts.size(); ++i) {
    EXPECT_EQ(table.GetTrackLengthSectors(static_cast<int>(i)), lsns[i + 1] - lsns[i]) << i;
    EXPECT_EQ(table.GetTrackEndSector(static_cast<int>(i)) - 150, lsns[i + 1]) << i;
  }
  // The image holds exactly the bytes from track 1's start to the lead-out.
  EXPECT_EQ(table.GetTrackEndByte(static_cast<int>(starts.size()) - 1), std::filesystem::file_size(bin));
}

}  // namespace
