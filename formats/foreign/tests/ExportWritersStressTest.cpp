// The export queues under two threads: the sink's thread queues frames and sound into
// two buffers each while the writer threads take them; every byte arrives once and in
// order, no buffer is refilled while a writer still reads it, and the AVI sink's own
// writer threads finish a file whose frames and sound are those given.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "formats/foreign/AUDSRCSTREAM.h"
#include "formats/foreign/AVIEXPFILT.h"
#include "formats/foreign/VIDSRCSTREAM.h"
#include "formats/foreign/tests/MovieFixtures.h"
#include "runtime/AppFolders.h"

namespace export_writers_stress {

// Two tests drive the export from the main thread while other threads take its data. In the first,
// each stream has two buffers with a status byte each, and the main thread waits until a buffer's
// byte no longer reads kQueued before refilling it. Two writer threads pull samples with
// FillBuffer until a null buffer ends the stream. The byte patterns depend on position, so lost,
// repeated or overwritten data shows as a mismatch. The second test takes the AVIEXPFILT instance
// from Initialise to close and has ffmpeg decode the result.
void WaitWhileQueued(const std::atomic<uint8_t>& status) {
  while (status.load(std::memory_order_acquire) == VIDSRCSTREAM::kQueued) std::this_thread::yield();
}

TEST(ExportWritersStress, TwoBuffersPerStreamCarryEveryByteInOrder) {
  constexpr int kFrames = 2000;
  constexpr int kFrameBytes = 4096;
  VIDSRCSTREAM video;
  AUDSRCSTREAM audio;
  audio.SetFormat(2, 48000);
  // 10 ms at 48000 Hz is 480 sample frames, and with two channels of 16 bits that makes 480 * 4 =
  // 1920 bytes.
  audio.SetBufferMs(10);  // samples of 1920 bytes, blocks of 1000: samples straddle blocks
  const int32_t sampleBytes = audio.GetSampleBytes();
  ASSERT_EQ(sampleBytes, 1920);

  std::atomic<int> videoErrors{0}, audioErrors{0};
  std::atomic<int64_t> framesTaken{0}, audioBytes{0};
  std::thread videoWriter([&] {
    video.OnThreadCreate();
    for (int n = 0;; ++n) {
      // No memory is given here: the video stream sets the data pointer itself, while the audio
      // stream below writes into memory its caller supplies.
      ExportSample sample;
      if (video.FillBuffer(sample) != kExportSampleFilled) break;
      // The offsets are multiples of 512, so uint8_t(n + i) is just the low byte of n: frame 300
      // must read 44 at all eight places. A buffer refilled too early would show 46, the value of
      // frame 302.
      for (int i = 0; i < kFrameBytes; i += 512)
        if (sample.data[i] != uint8_t(n + i)) ++videoErrors;
      // The picture has to be checked before this call, because the release lets the main thread
      // refill the buffer.
      video.ReleaseSample();
      ++framesTaken;
    }
  });
  std::thread audioWriter([&] {
    audio.OnThreadCreate();
    std::vector<uint8_t> memory(static_cast<size_t>(sampleBytes));
    int64_t position = 0;
    for (;;) {
      ExportSample sample;
      sample.data = memory.data();
      sample.size = sampleBytes;
      if (audio.FillBuffer(sample) != kExportSampleFilled) break;
      // The position runs on across samples, so a lost or repeated block shifts the pattern: 1000
      // % 251 is 247, not 0. The loop goes by actualLength because 2,000,000 bytes fill 1041
      // samples and leave 1280 bytes over.
      for (int32_t i = 0; i < sample.actualLength; ++i, ++position)
        if (memory[size_t(i)] != uint8_t(position % 251)) ++audioErrors;
      audioBytes += sample.actualLength;
    }
  });

  std::vector<uint8_t> frames[2] = {std::vector<uint8_t>(kFrameBytes), std::vector<uint8_t>(kFrameBytes)};
  std::vector<uint8_t> blocks[2] = {std::vector<uint8_t>(1000), std::vector<uint8_t>(1000)};
  std::atomic<uint8_t> vstatus[2], astatus[2];
  // Before C++20 a default-constructed atomic holds no defined value, and the first wait on each
  // buffer reads it.
  for (auto& s : vstatus) s.store(0);
  for (auto& s : astatus) s.store(0);
  int64_t audioPosition = 0;
  for (int n = 0; n < kFrames; ++n) {
    const int v = n % 2;
    WaitWhileQueued(vstatus[v]);
    for (int i = 0; i < kFrameBytes; ++i) frames[v][size_t(i)] = uint8_t(n + i);
    // The reset comes before the queue call. Done after it, it could wipe out the queued state,
    // and the next wait would let a buffer still in use be refilled.
    vstatus[v].store(0);
    while (video.queue_buffer(frames[v].data(), &vstatus[v], kFrameBytes) == VIDSRCSTREAM::kRingFull)
      std::this_thread::yield();
    WaitWhileQueued(astatus[v]);
    for (auto& b : blocks[v]) b = uint8_t(audioPosition++ % 251);
    astatus[v].store(0);
    while (audio.queue_buffer(blocks[v].data(), &astatus[v], 1000) == AUDSRCSTREAM::kRingFull)
      std::this_thread::yield();
  }
  while (video.queue_buffer(nullptr, nullptr, 0) == VIDSRCSTREAM::kRingFull) std::this_thread::yield();
  while (audio.queue_buffer(nullptr, nullptr, 0) == AUDSRCSTREAM::kRingFull) std::this_thread::yield();
  // The null buffers just queued end both writers' loops, without which these joins would hang.
  videoWriter.join();
  audioWriter.join();
  EXPECT_EQ(framesTaken.load(), kFrames);
  EXPECT_EQ(videoErrors.load(), 0);
  EXPECT_EQ(audioBytes.load(), int64_t(kFrames) * 1000);
  EXPECT_EQ(audioErrors.load(), 0);
  EXPECT_FALSE(video.IsActive());
  EXPECT_FALSE(audio.IsActive());
}

TEST(ExportWritersStress, TheAviSinksWritersFinishWhatTheExportGave) {
  const std::string out = (movie_fixtures::Folder() / "stress.avi").string();
  AVIEXPFILT& avi = AVIEXPFILT::Instance();
  ASSERT_TRUE(AVIEXPFILT::FindCompressor(nullptr));
  ASSERT_TRUE(avi.Initialise(NativeToProgramPath(out).c_str(), 5));
  avi.SetFrameSize(64, 36);
  ASSERT_TRUE(avi.Start(25.0, 25, FRAME(0), false));
  avi.SetAudioFormat(2, 48000, 80.0);
  std::vector<uint8_t> frame(64 * 36 * 4);
  // One picture's worth of sound: 48000 / 25 = 1920 samples for each of two channels.
  std::vector<int16_t> sound(1920 * 2);
  constexpr int kFrames = 300;
  for (int n = 0; n < kFrames; ++n) {
    // The whole picture has one value, so a single byte identifies it later. The value wraps, and
    // frame 256 is 0 again.
    std::memset(frame.data(), n & 0xFF, frame.size());
    ASSERT_EQ(avi.NextFrame(frame.data(), int32_t(frame.size()), 6, 64, 36, 0), 0) << n;
    for (size_t i = 0; i < sound.size(); ++i) sound[i] = int16_t(n * 7 + int(i));
    // The size here counts 16-bit values, 3840 a call, whereas NextFrame takes bytes.
    ASSERT_EQ(avi.NextAudio(sound.data(), int32_t(sound.size())), 0) << n;
  }
  EXPECT_TRUE(avi.Stop());
  // Writing may go on after Stop returns, so the file is read only after this bounded wait and
  // close.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (avi.IsBusy() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_FALSE(avi.HasFailed()) << avi.GetLastError();
  avi.close();
  const std::vector<uint8_t> pictures = movie_fixtures::Capture("ffmpeg -nostdin -v error -i '" + out +
                                                                "' -map 0:v -f rawvideo -pix_fmt bgra -");
  // 9216 bytes a picture times 300; a short decode must stop here, before the loop indexes into
  // it.
  ASSERT_EQ(pictures.size(), frame.size() * kFrames);
  for (int n = 0; n < kFrames; ++n) EXPECT_EQ(pictures[size_t(n) * frame.size() + 5], uint8_t(n & 0xFF)) << n;
  const std::vector<uint8_t> pcm =
      movie_fixtures::Capture("ffmpeg -nostdin -v error -i '" + out + "' -map 0:a -f s16le -");
  EXPECT_EQ(pcm.size(), sound.size() * 2 * kFrames);
}

}  // namespace export_writers_stress
