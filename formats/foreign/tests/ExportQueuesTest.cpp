// The frame and sound queues between a video export sink and its writer threads: the
// ring's size, the status bits, the end marker, the time stamps and the sound samples
// gathered across queued blocks.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "formats/foreign/AUDSRCSTREAM.h"
#include "formats/foreign/VIDSRCSTREAM.h"

namespace export_queues_test {

// A refused buffer leaves no trace: neither its status byte nor the count changes, so the caller
// can offer the same buffer again, as the last line does once a frame has been taken.
TEST(ExportQueues, TheRingTakesNineteenBuffersAndAnswersFullForTheTwentieth) {
  VIDSRCSTREAM video;
  AUDSRCSTREAM audio;
  std::vector<uint8_t> block(64, 1);
  std::atomic<uint8_t> status[20];
  for (auto& s : status) s.store(0);
  for (int i = 0; i < 19; ++i) {
    EXPECT_EQ(video.queue_buffer(block.data(), &status[i], 64), 0) << i;
    EXPECT_EQ(status[i].load(), VIDSRCSTREAM::kQueued) << i;
  }
  EXPECT_EQ(video.queue_buffer(block.data(), &status[19], 64), VIDSRCSTREAM::kRingFull);
  EXPECT_EQ(status[19].load(), 0) << "a refused buffer is not marked";
  EXPECT_EQ(video.QueuedCount(), 19);
  for (int i = 0; i < 19; ++i) EXPECT_EQ(audio.queue_buffer(block.data(), nullptr, 64), 0);
  EXPECT_EQ(audio.queue_buffer(block.data(), nullptr, 64), AUDSRCSTREAM::kRingFull);
  // One frame taken makes room for one more.
  ExportSample sample;
  std::vector<uint8_t> memory(64);
  sample.data = memory.data();
  sample.size = 64;
  // The sample brings its own memory, so the buffer is marked written within this call; no
  // ReleaseSample is needed, unlike for a lent frame.
  ASSERT_EQ(video.FillBuffer(sample), kExportSampleFilled);
  EXPECT_EQ(status[0].load(), VIDSRCSTREAM::kQueued | VIDSRCSTREAM::kWritten);
  EXPECT_EQ(video.queue_buffer(block.data(), &status[19], 64), 0);
}

TEST(ExportQueues, VideoSamplesAreStampedFrameByFrameAndMarkedWhenUsed) {
  VIDSRCSTREAM video;
  // Times count in units of 100 nanoseconds: 10000000 / 25 = 400000 for one frame.
  video.SetFrameTime(400000);  // 25 frames a second
  // No writer thread runs in this test, so it makes the thread's opening call itself before it
  // takes samples.
  video.OnThreadCreate();
  std::vector<std::vector<uint8_t>> frames(10, std::vector<uint8_t>(16));
  std::atomic<uint8_t> status[10];
  for (int i = 0; i < 10; ++i) {
    std::memset(frames[size_t(i)].data(), i, 16);
    status[i].store(0);
    ASSERT_EQ(video.queue_buffer(frames[size_t(i)].data(), &status[i], 16), 0);
  }
  for (int i = 0; i < 10; ++i) {
    ExportSample sample;  // no memory of its own: the queued frame is lent
    ASSERT_EQ(video.FillBuffer(sample), kExportSampleFilled);
    EXPECT_EQ(sample.data, frames[size_t(i)].data());
    EXPECT_EQ(sample.actualLength, 16);
    EXPECT_TRUE(sample.syncPoint);
    EXPECT_EQ(status[i].load(), VIDSRCSTREAM::kQueued) << "the sink keeps off a lent frame";
    // A lent frame is in the writer's hands until this call. Reusing its memory while only kQueued
    // is set would change a picture still being written.
    video.ReleaseSample();
    EXPECT_EQ(status[i].load(), VIDSRCSTREAM::kQueued | VIDSRCSTREAM::kWritten);
    if (i == 9) {
      // The tenth frame starts at 9 * 400000 = 3600000 and ends where an eleventh begins.
      EXPECT_EQ(sample.start, 3600000);
      EXPECT_EQ(sample.end, 4000000);
    }
  }
  // A sample smaller than the frame takes its first bytes.
  std::vector<uint8_t> big(32, 7), small(8, 0);
  ASSERT_EQ(video.queue_buffer(big.data(), nullptr, 32), 0);
  ExportSample sample;
  sample.data = small.data();
  sample.size = 8;
  ASSERT_EQ(video.FillBuffer(sample), kExportSampleFilled);
  EXPECT_EQ(small, std::vector<uint8_t>(8, 7));
  // The clock runs on from the tenth frame's end, whether frames are lent or copied.
  EXPECT_EQ(sample.start, 4000000);
}

TEST(ExportQueues, TheEndMarkerEndsTheStreamForGood) {
  VIDSRCSTREAM video;
  EXPECT_TRUE(video.IsActive());
  ASSERT_EQ(video.queue_buffer(nullptr, nullptr, 0), 0);
  ExportSample sample;
  EXPECT_EQ(video.FillBuffer(sample), kExportStreamEnded);
  EXPECT_FALSE(video.IsActive());
  std::vector<uint8_t> later(4);
  // Queuing after the end still answers 0, so a caller cannot learn from this result that the
  // stream is over.
  EXPECT_EQ(video.queue_buffer(later.data(), nullptr, 4), 0);
  EXPECT_EQ(video.FillBuffer(sample), kExportStreamEnded) << "nothing follows the end";
}

TEST(ExportQueues, SoundSamplesGatherBytesAcrossBlocksAndStampTheirSampleFrames) {
  AUDSRCSTREAM audio;
  audio.SetFormat(2, 48000);
  audio.SetBufferMs(40);
  // 48000 * 40 / 1000 = 1920 sample frames, times 2 channels, times 2 bytes = 7680.
  ASSERT_EQ(audio.GetSampleBytes(), 7680);
  audio.OnThreadCreate();
  // A block is shorter than a sample, so samples must straddle blocks: 4 * 6400 = 25600 bytes make
  // three full samples of 7680 and 2560 bytes over.
  std::vector<std::vector<uint8_t>> blocks(4, std::vector<uint8_t>(6400));
  std::atomic<uint8_t> status[4];
  for (int i = 0; i < 4; ++i) {
    std::memset(blocks[size_t(i)].data(), 10 + i, 6400);
    status[i].store(0);
    ASSERT_EQ(audio.queue_buffer(blocks[size_t(i)].data(), &status[i], 6400), 0);
  }
  std::vector<uint8_t> memory(7680);
  ExportSample sample;
  sample.data = memory.data();
  sample.size = 7680;
  ASSERT_EQ(audio.FillBuffer(sample), kExportSampleFilled);
  EXPECT_EQ(sample.actualLength, 7680);
  EXPECT_EQ(sample.start, 0);
  EXPECT_EQ(sample.end, 400000);
  // The first sample takes all 6400 bytes of block 0 and 1280 of block 1.
  EXPECT_EQ(memory[0], 10);
  EXPECT_EQ(memory[6399], 10);
  EXPECT_EQ(memory[6400], 11);
  EXPECT_EQ(status[0].load(), 3) << "the first block went out whole";
  EXPECT_EQ(status[1].load(), 1) << "the second only in part";
  ASSERT_EQ(audio.FillBuffer(sample), kExportSampleFilled);
  EXPECT_EQ(sample.start, 400000);
  EXPECT_EQ(sample.end, 800000);
  EXPECT_EQ(status[1].load(), 3);
  // Block 1 has 6400 - 1280 = 5120 bytes left; block 2 gives the other 2560.
  EXPECT_EQ(memory[5119], 11);
  EXPECT_EQ(memory[5120], 12);

  // A block of no bytes ends the stream; the partly filled sample goes out with what
  // it holds, the rest zeroed.
  ASSERT_EQ(audio.queue_buffer(blocks[0].data(), nullptr, 0), 0);
  ASSERT_EQ(audio.FillBuffer(sample), kExportSampleFilled);  // 3840 + 3840 bytes
  EXPECT_EQ(sample.actualLength, 7680);
  // The third sample was full before the end marker was reached, so the stream still counts as
  // active.
  EXPECT_TRUE(audio.IsActive());
  // The old contents are overwritten with 0xFF so that the zero at byte 2560 can only come from
  // FillBuffer.
  std::memset(memory.data(), 0xFF, memory.size());
  ASSERT_EQ(audio.FillBuffer(sample), kExportSampleFilled);
  EXPECT_EQ(sample.actualLength, 2560);
  EXPECT_EQ(memory[2559], 13);
  EXPECT_EQ(memory[2560], 0);
  // 2560 bytes are 640 sample frames, so the end time follows the sound really held, 133333 units,
  // not the 400000 of a full sample.
  EXPECT_EQ(sample.end - sample.start, 640 * 10000000LL / 48000);
  // The call that hands out the last, short sample also ends the stream; only the call after it
  // answers kExportStreamEnded.
  EXPECT_FALSE(audio.IsActive());
  EXPECT_EQ(audio.FillBuffer(sample), kExportStreamEnded);
  EXPECT_EQ(sample.actualLength, 0);
}

TEST(ExportQueues, CancelEndsAWriterThatWaitsForData) {
  VIDSRCSTREAM video;
  AUDSRCSTREAM audio;
  std::atomic<int> ended{0};
  std::thread v([&] {
    ExportSample sample;
    if (video.FillBuffer(sample) == kExportStreamEnded) ++ended;
  });
  std::thread a([&] {
    std::vector<uint8_t> memory(64);
    ExportSample sample;
    sample.data = memory.data();
    sample.size = 64;
    if (audio.FillBuffer(sample) == kExportStreamEnded) ++ended;
  });
  // Nothing makes the threads reach FillBuffer first, so Cancel has to work in both orders: wake a
  // writer already waiting, and turn away one that asks later.
  video.Cancel();
  audio.Cancel();
  v.join();
  a.join();
  EXPECT_EQ(ended.load(), 2);
  EXPECT_FALSE(video.IsActive());
  EXPECT_FALSE(audio.IsActive());
}

}  // namespace export_queues_test
