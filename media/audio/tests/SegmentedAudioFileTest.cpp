#include "media/audio/SegmentedAudioFile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "media/audio/tests/AudioFixtures.h"
#include "media/audio/tests/MediaTestSupport.h"
#include "platform/tests/ScopedTempFolder.h"

using namespace audio_fixture;
using media_test::LogCapture;

namespace {

class SegmentedAudioFileTest : public ::testing::Test {
 protected:
  std::u16string Write(const Bytes& bytes) {
    const auto path = m_folder / ("s" + std::to_string(m_count++) + ".bin");
    WriteFile(path, bytes);
    return Wide(path);
  }
  ScopedTempFolder m_folder{"orvix-segmented"};
  int m_count = 0;
};

// Two segments of 1000 and 500 bytes of 16-bit mono make one stream of 750 samples;
// 600 bytes from frame 400 are 200 from the first and 400 from the second.
TEST_F(SegmentedAudioFileTest, SegmentsReadAsOneStream) {
  const Bytes stream = Staircase(750, 2);
  Bytes file(4000, 0xCD);
  std::copy(stream.begin(), stream.begin() + 1000, file.begin() + 100);
  std::copy(stream.begin() + 1000, stream.end(), file.begin() + 3000);
  const std::u16string path = Write(file);
  SegmentedAudioFile f;
  ASSERT_TRUE(f.Open(path.c_str(), 48000, 16, false, 1));
  EXPECT_TRUE(f.AddSegment(100, 1000));
  EXPECT_TRUE(f.AddSegment(3000, 500));
  EXPECT_EQ(f.GetNumSamples(), 750);
  EXPECT_EQ(f.GetSampleRate(), 48000);

  std::vector<int16_t> samples(300);
  ASSERT_TRUE(f.SeekToSample(400));
  EXPECT_EQ(f.ReadBytes(samples.data(), 600), 600u);
  for (int i = 0; i < 300; ++i) ASSERT_EQ(samples[i], 400 + i) << i;
  EXPECT_EQ(f.GetPosition64(), 700u);

  // Past the last segment nothing comes.
  ASSERT_TRUE(f.SeekToSample(750));
  EXPECT_EQ(f.ReadBytes(samples.data(), 600), 0u);

  // ReadSamplesAt: what is there, then zeros.
  std::fill(samples.begin(), samples.end(), 0x1111);
  EXPECT_EQ(f.ReadSamplesAt(745, samples.data(), 10), 5);
  EXPECT_EQ(samples[4], 749);
  EXPECT_EQ(samples[5], 0);
  EXPECT_EQ(samples[9], 0);

  SoundFileInfo info;
  ASSERT_TRUE(f.GetSoundFileInfo(&info));
  EXPECT_EQ(info.length, 750);
  ASSERT_EQ(info.segmentCount, 2);
  EXPECT_EQ(info.segments[1].fileOffset, 3000);
  EXPECT_EQ(info.segments[1].byteLength, 500);
}

// Seeking with segments only sets the stream position.
TEST_F(SegmentedAudioFileTest, SeekDoesNotTouchTheFile) {
  SegmentedAudioFile f;
  ASSERT_TRUE(f.Open(Write(Bytes(100, 1)).c_str(), 44100, 16, false, 2));
  ASSERT_TRUE(f.AddSegment(0, 100));
  const int64_t before = f.DFile::GetPosition();
  EXPECT_TRUE(f.SeekToSample(20));
  EXPECT_EQ(f.DFile::GetPosition(), before);
  EXPECT_EQ(f.GetPosition64(), 20u);
}

// Big-endian segments are swapped on positioned reads.
TEST_F(SegmentedAudioFileTest, ByteSwappedSegments) {
  SegmentedAudioFile f;
  ASSERT_TRUE(f.Open(Write(Staircase(30, 3, true)).c_str(), 48000, 24, true, 3));
  ASSERT_TRUE(f.AddSegment(0, 90));
  Bytes out(30);
  EXPECT_EQ(f.ReadSamplesAt(2, out.data(), 1), 1);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 9), Bytes({6, 0, 0, 7, 0, 0, 8, 0, 0}));
}

// Ranges outside the file are reported (and kept, as the container's entries expect).
TEST_F(SegmentedAudioFileTest, AddSegmentChecksTheRangeAgainstTheFile) {
  SegmentedAudioFile f;
  ASSERT_TRUE(f.Open(Write(Bytes(1000, 0)).c_str(), 48000, 16, false, 1));
  struct Case {
    int64_t offset, count;
    bool ok;
    const char* message;
  } cases[] = {
      {0, 1000, true, nullptr},
      {-4, 10, false, "Error fileOffset less than 0"},
      {1200, 10, false, "Error fileOffset greater than fileSize"},
      {900, 200, false, "Data not contained within file"},
  };
  int added = 0;
  for (const Case& c : cases) {
    LogCapture log;
    EXPECT_EQ(f.AddSegment(c.offset, c.count), c.ok) << c.offset;
    if (c.message != nullptr) {
      EXPECT_TRUE(log.Contains(c.message)) << c.message;
    }
    EXPECT_EQ(f.GetSegmentCount(), ++added);
  }
  // The bad ranges add nothing that can be read.
  std::vector<int16_t> samples(10);
  EXPECT_EQ(f.ReadSamplesAt(500, samples.data(), 10), 0);
}

/// Packs 20-bit samples (5 nibbles each, most significant nibble of each byte first)
/// after `leadNibbles` nibbles of 0xF; the unpacked 3-byte form of each sample is
/// nibbles (0,1), (2,3), (4,0).
void Pack20(const std::vector<uint32_t>& samples, int leadNibbles, Bytes* packed, Bytes* unpacked) {
  std::vector<uint8_t> nibbles(size_t(leadNibbles), 0xF);
  for (uint32_t s : samples) {
    uint8_t n[5];
    for (int k = 0; k < 5; ++k) n[k] = uint8_t((s >> (4 * (4 - k))) & 0xF);
    nibbles.insert(nibbles.end(), n, n + 5);
    unpacked->push_back(uint8_t((n[0] << 4) | n[1]));
    unpacked->push_back(uint8_t((n[2] << 4) | n[3]));
    unpacked->push_back(uint8_t(n[4] << 4));
  }
  if (nibbles.size() % 2 != 0) nibbles.push_back(0);
  for (size_t i = 0; i < nibbles.size(); i += 2) packed->push_back(uint8_t((nibbles[i] << 4) | nibbles[i + 1]));
}

// 20-bit stereo: 4 frames (8 samples) need 20 source bytes and give 24 output bytes;
// starting at bit 4 they need 21.
TEST_F(SegmentedAudioFileTest, PackedTwentyBitSamplesAreWidened) {
  std::mt19937 random(7);
  for (int startBit : {0, 4}) {
    std::vector<uint32_t> values(8);
    for (uint32_t& v : values) v = random() & 0xFFFFF;
    Bytes packed, expected;
    Pack20(values, startBit / 4, &packed, &expected);
    ASSERT_EQ(packed.size(), startBit == 0 ? 20u : 21u);
    SegmentedAudioFile f;
    Bytes file(50, 0x99);
    file.insert(file.begin() + 10, packed.begin(), packed.end());
    ASSERT_TRUE(f.Open(Write(file).c_str(), 48000, 20, false, 2, uint16_t(startBit)));
    ASSERT_TRUE(f.AddSegment(10, int64_t(packed.size())));
    LogCapture log;
    Bytes out(24, 0x55);
    EXPECT_EQ(f.ReadBytes(out.data(), 24), 24u);
    EXPECT_EQ(out, expected) << "start bit " << startBit;
    EXPECT_FALSE(log.Contains("Not all source bytes could be read !"));
    EXPECT_EQ(f.GetPosition64(), 4u);

    // One byte short of what the samples need is reported.
    SegmentedAudioFile g;
    ASSERT_TRUE(g.Open(Write(file).c_str(), 48000, 20, false, 2, uint16_t(startBit)));
    ASSERT_TRUE(g.AddSegment(10, int64_t(packed.size()) - 1));
    EXPECT_EQ(g.ReadBytes(out.data(), 24), 24u);
    EXPECT_TRUE(log.Contains("Not all source bytes could be read !"));
  }
}

// From a later frame, the 20-bit reader starts at the right nibble.
TEST_F(SegmentedAudioFileTest, TwentyBitReadsFromAPosition) {
  std::vector<uint32_t> values(21);
  for (size_t i = 0; i < values.size(); ++i) values[i] = uint32_t(0x10101 * (i + 1)) & 0xFFFFF;
  Bytes packed, expected;
  Pack20(values, 0, &packed, &expected);
  SegmentedAudioFile f;
  ASSERT_TRUE(f.Open(Write(packed).c_str(), 48000, 20, false, 1));
  ASSERT_TRUE(f.AddSegment(0, int64_t(packed.size())));
  EXPECT_EQ(f.GetNumSamples(), 21);
  Bytes out(9);
  EXPECT_EQ(f.ReadSamplesAt(5, out.data(), 3), 3);
  EXPECT_EQ(out, Bytes(expected.begin() + 15, expected.begin() + 24));
  LogCapture log;
  EXPECT_EQ(f.ReadBytes(out.data(), 8), 6u);
  EXPECT_TRUE(log.Contains("WARNING = Reading 20bit audio, not a multiple of 3 bytes"));
}

}  // namespace
