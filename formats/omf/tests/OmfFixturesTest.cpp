// The OMF files of the shared fixtures, written by another system's toolkit, imported
// through the import's own path and compared with what their README says: every clip's
// position, length and source start to the sample, and every embedded medium's
// samples by their CRC-32.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "formats/omf/OmfImportDriver.h"
#include "formats/omf/OmfMediaLayer.h"
#include "formats/omf/OmfMobAccess.h"
#include "formats/omf/OmfPropertyNames.h"
#include "formats/omf/OmfToolkitAdditions.h"
#include "runtime/HeadlessUI.h"
#include "runtime/TimeDomain.h"

namespace {

const std::string kFixtures = ORVIX_OMF_FIXTURES;

// Bitwise CRC-32 with the reflected polynomial: the register starts as all ones and is inverted at
// the end, so no bytes at all give 0. The text "123456789" gives CBF43926, the usual check value
// of this variant.
uint32_t Crc32(const std::vector<uint8_t>& bytes) {
  uint32_t crc = 0xFFFFFFFFu;
  for (const uint8_t b : bytes) {
    crc ^= b;
    // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the polynomial is
    // applied without a branch.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// Splits a Markdown table row into cells without their outer spaces. "| 1 | SCLP |" gives "1" and
// "SCLP": the text before the first bar is thrown away, and nothing follows the last bar. A line
// without bars gives no cells, and a blank cell stays as an empty string so that column numbers
// hold.
std::vector<std::string> Cells(const std::string& line) {
  std::vector<std::string> out;
  std::stringstream in(line);
  std::string cell;
  std::getline(in, cell, '|');
  while (std::getline(in, cell, '|')) {
    const size_t a = cell.find_first_not_of(' '), b = cell.find_last_not_of(' ');
    out.push_back(a == std::string::npos ? std::string() : cell.substr(a, b - a + 1));
  }
  return out;
}

// What the README says of each fixture.
struct ExpectedClip {
  std::string composition;  // its mob id
  int track = 0;
  int64_t position = 0, length = 0, start = 0;  // samples of the medium
  std::string source;                            // the master mob id
};
struct ExpectedMedium {
  std::string master;
  bool embedded = false;
  uint32_t storedCrc = 0, littleEndianCrc = 0;
  int64_t samples = 0;
};
struct Fixture {
  std::vector<ExpectedClip> clips;
  std::vector<ExpectedMedium> media;
  // Counted from the Composition lines and not from the clip rows, so the number of imported
  // compositions is checked on its own.
  size_t compositions = 0;
};

// Walks the README once, carrying the current fixture and composition from line to line. A "###
// x.omf" heading selects the fixture, and a "### " heading of another kind clears the name, so the
// lines below it are skipped. Clip rows belong to the last Composition line above them.
std::map<std::string, Fixture> ReadReadme() {
  std::map<std::string, Fixture> out;
  std::ifstream in(kFixtures + "/README.md");
  std::string line, name, composition;
  while (std::getline(in, line)) {
    if (line.rfind("### ", 0) == 0) {
      name = line.substr(4);
      // The size is tested first because size() - 4 would wrap around for a shorter heading.
      if (name.size() < 4 || name.compare(name.size() - 4, 4, ".omf") != 0) name.clear();
      continue;
    }
    if (name.empty()) continue;
    // The first line below a heading creates the entry, even a blank one. A fixture described
    // without clip rows therefore still reaches the test and fails there instead of vanishing.
    Fixture& f = out[name];
    if (line.rfind("Composition \"", 0) == 0) {
      const size_t at = line.find("mob id ");
      // The id starts after the seven characters of "mob id " and ends before the next comma,
      // colon or space: "mob id 42.1.2, " gives "42.1.2".
      composition = line.substr(at + 7, line.find_first_of(",: ", at + 7) - at - 7);
      ++f.compositions;
      continue;
    }
    const std::vector<std::string> c = Cells(line);
    // Title and separator rows match neither this condition nor the next, so std::stoi sees only
    // rows that hold data.
    if (c.size() == 9 && c[4] == "SCLP") {
      ExpectedClip clip;
      clip.composition = composition;
      clip.track = std::stoi(c[0]);
      clip.source = c[7].substr(0, c[7].find(' '));
      long long pos = 0, len = 0, start = 0;
      // sscanf returns the number of values it converted; anything but 3 means the wording of the
      // row has changed.
      EXPECT_EQ(std::sscanf(c[8].c_str(), "pos %lld, len %lld; start %lld", &pos, &len, &start), 3) << line;
      clip.position = pos;
      clip.length = len;
      clip.start = start;
      f.clips.push_back(clip);
    } else if (c.size() == 8 && c[0].rfind("42.", 0) == 0) {
      ExpectedMedium m;
      m.master = c[0];
      m.samples = std::stoll(c[5]);
      m.embedded = c[6].rfind("embedded", 0) == 0;
      unsigned stored = 0, le = 0;
      EXPECT_EQ(std::sscanf(c[7].c_str(), "`%x`", &stored), 1) << line;
      // The cell starts with the checksum of the stored bytes; the little-endian one is found by
      // the words in front of it.
      const size_t at = c[7].find("as little-endian PCM `");
      EXPECT_NE(at, std::string::npos) << line;
      std::sscanf(c[7].c_str() + at, "as little-endian PCM `%x`", &le);
      m.storedCrc = stored;
      m.littleEndianCrc = le;
      f.media.push_back(m);
    }
  }
  return out;
}

// Writes an id as the README does, so ids can be compared as plain strings.
std::string IdText(int32_t prefix, uint32_t major, uint32_t minor) {
  return std::to_string(prefix) + "." + std::to_string(major) + "." + std::to_string(minor);
}

class OmfFixturesTest : public ::testing::Test {
 protected:
  // The time domain and the queued answers outlive a test, so both are set to a known state here
  // and put back in TearDown.
  void SetUp() override {
    saved = CurrentTimeDomain();
    CurrentTimeDomain() = TimeDomain(kFrc25, 48000);
    GetHeadlessUI().ClearAnswers();
  }
  void TearDown() override {
    GetHeadlessUI().ClearAnswers();
    CurrentTimeDomain() = saved;
  }
  TimeDomain saved;
};

TEST_F(OmfFixturesTest, EveryToolkitFileImportsAsItsReadmeSays) {
  const std::map<std::string, Fixture> fixtures = ReadReadme();
  // A README that can't be opened gives an empty map, and the loop below would then pass without
  // testing a file.
  ASSERT_EQ(fixtures.size(), 11u) << "the README of " << kFixtures;
  const int64_t ptuPerSample = CurrentTimeDomain().GetPtuPerSample();
  for (const auto& [name, expected] : fixtures) {
    SCOPED_TRACE(name);
    ASSERT_FALSE(expected.clips.empty());
    ContainerOfOmfEdls edls;
    ASSERT_EQ(OmfImportIntoEdls(kFixtures + "/" + name, OmfImportOptions(), {}, edls, nullptr), 1);
    ASSERT_EQ(edls.size(), expected.compositions);
    std::vector<ExpectedClip> got;
    for (const Ptr<OmfCompositionMob>& c : edls) {
      // The position, not the returned pointer, tells when the walk is over.
      VListBase::Position tp;
      for (Ptr<OmfTrack> t = c->tracks->GetFirst(tp); tp; t = c->tracks->GetNext(tp)) {
        for (const Ptr<OmfImportClip>& clip : t->clips) {
          ExpectedClip g;
          g.composition = IdText(c->mobPrefix, c->mobMajor, c->mobMinor);
          g.track = t->trackNumber;
          g.position = clip->start.GetPtu() / ptuPerSample;
          g.length = clip->length / ptuPerSample;
          g.start = clip->sourceOffset.GetPtu() / ptuPerSample;
          g.source = IdText(clip->source.mobPrefix, clip->source.mobMajor, clip->source.mobMinor);
          // The divisions above drop a remainder, so it is checked separately; otherwise a clip
          // slightly off a sample would still compare equal.
          EXPECT_EQ(clip->start.GetPtu() % ptuPerSample, 0) << "a position between samples";
          EXPECT_EQ(clip->length % ptuPerSample, 0) << "a length between samples";
          got.push_back(g);
        }
      }
    }
    ASSERT_EQ(got.size(), expected.clips.size());
    // Equal counts and a search for each expected clip make the comparison independent of the
    // order in which clips arrive.
    for (const ExpectedClip& e : expected.clips) {
      bool found = false;
      for (const ExpectedClip& g : got) {
        found = found || (g.composition == e.composition && g.track == e.track && g.position == e.position &&
                          g.length == e.length && g.start == e.start && g.source == e.source);
      }
      EXPECT_TRUE(found) << e.composition << " track " << e.track << " clip at " << e.position << " length "
                         << e.length << " from " << e.start << " of " << e.source;
    }
    // Embedded media: the samples of each master mob's track, by their checksum.
    OmfSession* session = nullptr;
    ASSERT_EQ(omfsBeginSession(&session), OM_ERR_NONE);
    OmfFile* file = nullptr;
    ASSERT_EQ(omfsOpenFile(session, kFixtures + "/" + name, &file), OM_ERR_NONE) << session->errors.message;
    for (const ExpectedMedium& m : expected.media) {
      SCOPED_TRACE(m.master);
      omfUID_t id{};
      unsigned major = 0, minor = 0;
      ASSERT_EQ(std::sscanf(m.master.c_str(), "%d.%u.%u", &id.prefix, &major, &minor), 3);
      id.major = major;
      id.minor = minor;
      omfObject_t mob = 0;
      ASSERT_EQ(omfiMobFindByID(file, id, &mob), OM_ERR_NONE);
      OmfMedia* media = nullptr;
      // For an external medium the mob itself must be found, and only opening its track 1 fails.
      // Nothing was opened then, so the loop goes on without a close.
      const omfErr_t opened = omfmMediaOpen(file, mob, 1, &media);
      if (!m.embedded) {
        EXPECT_EQ(opened, OM_ERR_MEDIA_NOT_FOUND) << "external media are not in the file";
        continue;
      }
      ASSERT_EQ(opened, OM_ERR_NONE);
      int64_t frames = 0;
      omfmGetSampleCount(media, &frames);
      EXPECT_EQ(frames, m.samples);
      std::vector<uint8_t> samples, block(65536);
      for (;;) {
        int32_t framesRead = 0, bytesRead = 0;
        // 65536 bytes for 4096 frames leave room for 16 bytes a frame. A read error ends the loop
        // like the end of the data does, and shows up as a wrong checksum below.
        if (omfmReadDataSamples(media, 4096, int32_t(block.size()), block.data(), &framesRead, &bytesRead) !=
                OM_ERR_NONE ||
            framesRead == 0) {
          break;
        }
        samples.insert(samples.end(), block.begin(), block.begin() + bytesRead);
      }
      const uint32_t crc = Crc32(samples);
      // The README gives a sum for each byte order, and the samples may come back in either.
      EXPECT_TRUE(crc == m.littleEndianCrc || crc == m.storedCrc) << std::hex << crc;
      omfmMediaClose(media);
    }
    omfsCloseFile(file);
    omfsEndSession(session);
  }
}

}  // namespace
