// Extracting the audio embedded in a video file through a data sink: every channel
// of every frame reaches one interleaved file (checked with sox), frames of 29.97 fps
// carry their varying sample counts, and sources without audio or with unreadable
// audio are reported.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <utility>
#include <vector>

#include "base/tests/LogCapture.h"
#include "media/audio/SegmentedAudioFile.h"
#include "media/audio/SimpleDataSink.h"
#include "media/audio/ZAB_AudioWriter.h"
#include "media/audio/tests/SinkTestSupport.h"
#include "media/audio/tests/SoundTestSupport.h"
#include "media/audio/tests/WriterTestSupport.h"
#include "media/store/VVideoSource.h"
#include "media/store/tests/FakeMediaGuidServices.h"
#include "platform/tests/ScopedTempFolder.h"

namespace {

/// The sample of `channel` at `n`, within 16 bits so that any width holds it.
int32_t Expected(int64_t n, int32_t channel) { return int32_t((n * 37 + channel * 9001) % 60001) - 30000; }

/// A video source whose file carries generated audio.
class AudioCarryingVideo : public VVideoSource {
 public:
  AudioCarryingVideo(int32_t channels, int32_t rate, int32_t bits, int32_t frames, const FrameRate& frameRate)
      : m_channels(channels), m_rate(rate), m_bits(bits) {
    SetNumFrames(frames);
    SetFrameRate(frameRate);
  }
  const char* GetClassName() const override { return "AudioCarryingVideo"; }
  bool GetStreamInfo(VideoStreamInfo& info) override {
    if (m_channels == 0) return false;
    info.words[0] = m_channels;
    info.words[1] = m_rate;
    info.words[2] = m_bits;
    return true;
  }
  bool GetAudioSamples(void* destination, int64_t start, int32_t count, int32_t channel, int32_t bytesPerSample,
                       int32_t) override {
    if (channel == 0) requests.emplace_back(start, count);
    if (start >= failAt) return false;
    auto* out = static_cast<uint8_t*>(destination);
    for (int32_t i = 0; i < count; ++i) {
      const int32_t v = Expected(start + i, channel);
      for (int32_t b = 0; b < bytesPerSample; ++b) out[i * bytesPerSample + b] = uint8_t(uint32_t(v) >> (8 * b));
    }
    return true;
  }
  std::vector<std::pair<int64_t, int32_t>> requests;
  int64_t failAt = INT64_MAX;

 private:
  int32_t m_channels, m_rate, m_bits;
};

class EmbeddedAudioTest : public ::testing::Test {
 protected:
  std::vector<std::filesystem::path> Files() {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
      if (entry.is_regular_file()) files.push_back(entry.path());
    }
    return files;
  }

  FakeMediaGuidServices services;
  ScopedTempFolder folder{"orvix-embedded"};
  std::u16string wideFolder = ProgramFolder(folder.Path().string());
};

}  // namespace

TEST_F(EmbeddedAudioTest, EveryChannelOfEveryFrameReachesOneInterleavedFile) {
  if (!sound_test::HaveTool("sox")) GTEST_SKIP() << "sox is not installed";
  // 100 frames at 29.97 fps: 1601 or 1602 samples each, 160160 in all.
  Ptr<AudioCarryingVideo> video(new AudioCarryingVideo(3, 48000, 24, 100, FrameRate(30000, 1001)));
  Ptr<SimpleDataSink> sink(new SimpleDataSink(wideFolder.c_str()));
  ASSERT_TRUE(ExtractEmbeddedAudioFromVideo(sink.get(), video.get()));
  ASSERT_TRUE(sink->Close(nullptr, nullptr));

  int64_t next = 0;
  for (const auto& [start, count] : video->requests) {
    ASSERT_EQ(start, next);
    EXPECT_TRUE(count == 1601 || count == 1602) << count;
    next += count;
  }
  EXPECT_EQ(next, 160160);

  const auto files = Files();
  ASSERT_EQ(files.size(), 1u);
  const writer_test::ReadBack r = writer_test::Read(files[0]);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.channels, 3);
  EXPECT_EQ(r.bits, 24);
  EXPECT_EQ(r.rate, 48000);
  EXPECT_EQ(r.frames, 160160);
  const auto scratch = folder / "scratch";
  std::filesystem::create_directory(scratch);
  for (int32_t channel = 0; channel < 3; ++channel) {
    const std::vector<uint8_t> raw = sound_test::SoxChannel(files[0], channel, 24, scratch);
    ASSERT_EQ(raw.size(), size_t(160160) * 3) << channel;
    for (int64_t n = 0; n < 160160; ++n) {
      const uint8_t* p = raw.data() + n * 3;
      const int32_t v = int32_t(uint32_t(p[0] | (p[1] << 8) | (p[2] << 16)) << 8) >> 8;
      ASSERT_EQ(v, Expected(n, channel)) << "channel " << channel << " sample " << n;
    }
  }
}

// A mono source goes through the sink's single-channel writes, so a sink that takes
// no interleaved blocks (the native container's) records it too.
TEST_F(EmbeddedAudioTest, MonoAudioGoesIntoAContainerEntry) {
  Ptr<AudioCarryingVideo> video(new AudioCarryingVideo(1, 44100, 16, 50, FrameRate(25, 1)));
  Ptr<ZAB_AudioWriter> sink(new ZAB_AudioWriter());
  const auto path = folder / "embedded.zab";
  ASSERT_TRUE(sink->GetZabFile().CreateNew(writer_test::Wide(path).c_str(), false));
  ASSERT_TRUE(ExtractEmbeddedAudioFromVideo(sink.get(), video.get()));
  ASSERT_TRUE(sink->CloseRecording());
  const ZabEntry* entry = sink->GetZabFile().GetEntry(0);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->bytes, int64_t(50 * 1764 * 2));
  SegmentedAudioFile reader;
  ASSERT_TRUE(sink->GetZabFile().AttachEntry(0, reader));
  std::vector<int16_t> back(50 * 1764);
  ASSERT_EQ(reader.ReadSamplesAt(0, back.data(), int32_t(back.size())), int32_t(back.size()));
  for (size_t n = 0; n < back.size(); ++n) ASSERT_EQ(back[n], Expected(int64_t(n), 0)) << n;
}

TEST_F(EmbeddedAudioTest, NoAudioOrUnreadableAudioIsReported) {
  LogCapture log;
  Ptr<SimpleDataSink> sink(new SimpleDataSink(wideFolder.c_str()));
  Ptr<AudioCarryingVideo> silent(new AudioCarryingVideo(0, 48000, 16, 10, FrameRate(25, 1)));
  EXPECT_FALSE(ExtractEmbeddedAudioFromVideo(sink.get(), silent.get()));
  EXPECT_TRUE(log.Contains("SimpleDataSink::ExtractEmbeddedAudioFromVideo: cant get information about embedded audio"));
  EXPECT_TRUE(Files().empty());

  // A read that fails part-way reports false and leaves the sink to its caller, who
  // aborts: nothing stays behind.
  Ptr<AudioCarryingVideo> broken(new AudioCarryingVideo(2, 48000, 16, 10, FrameRate(25, 1)));
  broken->failAt = 5 * 1920;
  EXPECT_FALSE(ExtractEmbeddedAudioFromVideo(sink.get(), broken.get()));
  EXPECT_TRUE(log.Contains("could not read channel 0 of frame 5"));
  EXPECT_EQ(Files().size(), 1u);
  sink->Abort();
  EXPECT_TRUE(Files().empty());

  // A sink that cannot open.
  Ptr<SimpleDataSink> nowhere(new SimpleDataSink(u"Z:\\nonexistent-folder-of-orvix\\deeper"));
  Ptr<AudioCarryingVideo> fine(new AudioCarryingVideo(1, 48000, 16, 2, FrameRate(25, 1)));
  EXPECT_FALSE(ExtractEmbeddedAudioFromVideo(nowhere.get(), fine.get()));
  EXPECT_TRUE(log.Contains("SimpleDataSink::ExtractEmbeddedAudioFromVideo: couldnt open"));
}
