// SegmentedFileSound: sounds described as byte ranges of files made by sox read what
// the same file read as a wave sound gives.
#include "media/store/SegmentedFileSound.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/tests/ScopedTempFolder.h"
#include "base/tests/TestArchive.h"
#include "media/audio/tests/MediaTestSupport.h"
#include "media/audio/AudioFile.h"
#include "media/audio/SoundFileInfo.h"
#include "media/store/WaveSound.h"
#include "media/audio/tests/SoundTestSupport.h"

using sound_test::Wide;

namespace {

// Reads the whole sound in a single call from position 0. `bytes` is the space taken per frame in
// the output: 2 for one 16-bit channel, 4 for as much as a 16-bit stereo frame holds.
std::vector<uint8_t> ReadChannel(VSound& sound, int channel, int bytes) {
  const int64_t frames = sound.GetNumSamples();
  std::vector<uint8_t> out(static_cast<size_t>(frames * bytes));
  // EXPECT is used because gtest's ASSERT macros return without a value and cannot stand in a
  // function that returns one.
  EXPECT_TRUE(sound.FillBufferWithSamples(out.data(), SAMPLE64(int64_t(0)), int32_t(frames), channel, bytes));
  return out;
}

class SegmentedSounds : public testing::Test {
 protected:
  // A skip raised in SetUp also keeps the test body from running, so the tests need no check for
  // sox themselves.
  void SetUp() override {
    if (!sound_test::HaveTool("sox")) GTEST_SKIP() << "sox is not installed";
  }
  /// The description of a file's samples, split into two segments at `split` bytes.
  static SoundFileInfo Describe(const std::filesystem::path& path, int64_t split) {
    // Lets AudioFile parse the header, then cuts its first segment in two. The parts stay adjacent
    // and add up to the original length, so `split` must not exceed it. For the first test, 0.25 s
    // of 16-bit stereo at 48000 Hz is 48000 bytes, cut into 4000 and 44000.
    AudioFile file;
    EXPECT_TRUE(file.OpenFile(Wide(path).c_str()));
    SoundFileInfo info;
    EXPECT_TRUE(file.GetSoundFileInfo(&info));
    const SoundFileSegment whole = info.segments.at(0);
    info.segments = {{whole.fileOffset, split}, {whole.fileOffset + split, whole.byteLength - split}};
    // The count is held apart from the vector and has to be changed along with it.
    info.segmentCount = 2;
    return info;
  }
  ScopedTempFolder m_folder{"orvix-segmented"};
};

TEST_F(SegmentedSounds, ReadLikeTheWholeFile) {
  // The two formats store their samples in opposite byte orders, so both paths of the reader are
  // compared with WaveSound.
  for (const char* name : {"s.wav", "s.aiff"}) {
    const auto path = m_folder / name;
    ASSERT_TRUE(sound_test::MakeSoxFile(path, 48000, 2, 16, "0.25"));
    const SoundFileInfo info = Describe(path, 4000);  // a split on a frame boundary
    Ptr<SegmentedFileSound> segmented(new SegmentedFileSound());
    ASSERT_TRUE(segmented->OpenSegments(Wide(path).c_str(), &info));
    Ptr<WaveSound> wave(new WaveSound());
    ASSERT_TRUE(wave->SetFilename(Wide(path).c_str()));
    EXPECT_EQ(segmented->GetNumSamples(), wave->GetNumSamples()) << name;
    EXPECT_EQ(ReadChannel(*segmented, 1, 2), ReadChannel(*wave, 1, 2)) << name;
    EXPECT_EQ(ReadChannel(*segmented, 0, 4), ReadChannel(*wave, 0, 4)) << name;
    SoundFileInfo back;
    ASSERT_TRUE(segmented->GetSoundFileInfo(back));
    EXPECT_EQ(back.segmentCount, 2);
    EXPECT_EQ(back.bigEndian, info.bigEndian);
    EXPECT_STREQ(segmented->GetClassName(), "SegmentedFileSound");
  }
}

TEST_F(SegmentedSounds, SegmentsBeyondTheFileAreLoggedAndKept) {
  const auto path = m_folder / "t.wav";
  // "100s" means 100 samples to sox, which is 200 bytes of mono 16-bit sound. The split at 100
  // gives two equal segments, and the second is then stretched to 1100 bytes, far past the end of
  // the file.
  ASSERT_TRUE(sound_test::MakeSoxFile(path, 48000, 1, 16, "100s"));
  SoundFileInfo info = Describe(path, 100);
  info.segments[1].byteLength += 1000;
  media_test::LogCapture log;
  Ptr<SegmentedFileSound> sound(new SegmentedFileSound());
  EXPECT_TRUE(sound->OpenSegments(Wide(path).c_str(), &info));
  EXPECT_TRUE(log.Contains("Data not contained within file"));
  // Both refused opens come after a successful one, and the sound must end up closed rather than
  // keep its earlier file.
  EXPECT_FALSE(sound->OpenSegments(Wide(path).c_str(), nullptr));
  EXPECT_FALSE(sound->OpenSegments(Wide(m_folder / "absent.raw").c_str(), &info));
  EXPECT_FALSE(sound->IsOpen());
  // Filled with ones so that the zeros found afterwards prove the call wrote all 20 bytes, 10
  // samples of 2 bytes. A closed sound still reports success and delivers silence.
  std::vector<uint8_t> silence(20, 1);
  EXPECT_TRUE(sound->FillBufferWithSamples(silence.data(), SAMPLE64(int64_t(0)), 10, 0, 2));
  EXPECT_EQ(silence, std::vector<uint8_t>(20, 0));
}

// The archive keeps the sound's own description; a loaded sound reads the same samples.
TEST_F(SegmentedSounds, ArchiveKeepsTheDescription) {
  const auto path = m_folder / "a.aiff";
  ASSERT_TRUE(sound_test::MakeSoxFile(path, 44100, 2, 24, "0.1"));
  // A 24-bit stereo frame takes 6 bytes, so the first segment holds 1000 of the 4410 frames and no
  // frame is cut in half.
  const SoundFileInfo info = Describe(path, 6 * 1000);
  Ptr<SegmentedFileSound> sound(new SegmentedFileSound());
  ASSERT_TRUE(sound->OpenSegments(Wide(path).c_str(), &info));
  TestArchive out;
  out.AddObject(Ptr<VObject>(sound));
  out.StoreAll();
  // The class is not created by name: its owner loads the body into a new sound.
  TestArchive in(out.GetImage());
  Ptr<SegmentedFileSound> copy(new SegmentedFileSound());
  in.LoadBodyInto(1, *copy);
  // Nothing has called OpenSegments on the copy, so being open shows that loading the body also
  // opened the file it describes.
  ASSERT_TRUE(copy->IsOpen());
  SoundFileInfo back;
  ASSERT_TRUE(copy->GetSoundFileInfo(back));
  EXPECT_EQ(back.segmentCount, 2);
  EXPECT_TRUE(back.bigEndian);
  EXPECT_EQ(back.bitsPerSample, 24);
  EXPECT_EQ(back.rateNumerator, 44100);
  EXPECT_EQ(ReadChannel(*copy, 1, 3), ReadChannel(*sound, 1, 3));
}

}  // namespace
