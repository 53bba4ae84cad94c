// Threads reading compressed native files at once (the shared block cache, its lock
// and the one decode thread) while another thread records a file, and a disk cache
// taking and serving blocks from several threads.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "media/store/VVideoFrameBuffer.h"
#include "platform/tests/ScopedTempFolder.h"
#include "runtime/AppFolders.h"
#include "runtime/FrameRate.h"
#include "video/DiskCache.h"
#include "video/GenericCompressedFormatFileSink.h"
#include "video/GenericCompressedFormatVideoSource.h"

namespace {

// A deterministic clip is stored through a sink and read back by several threads, and one
// DiskCache is written and read by four threads. Picture contents depend only on the frame number,
// so a reader rebuilds the expected bytes itself instead of sharing them. The threads count
// mismatches in an atomic, which the test judges after joining them.
constexpr int kW = 64, kH = 32, kFrames = 40;

// Values run from 10 to 239, so the cast never wraps. For n = 1 and i = 2: (1 + 13 + 2) % 230 + 10
// = 26.
std::vector<uint8_t> Picture(int n) {
  std::vector<uint8_t> p(std::size_t(kW) * kH * 2);
  for (std::size_t i = 0; i < p.size(); ++i) p[i] = uint8_t((i / 2 + std::size_t(n) * 13 + i * n) % 230 + 10);
  return p;
}

bool Record(GenericCompressedFormatFileSink& sink, const std::u16string& path, int kind) {
  MediaGuid guid;
  guid.Set(1, 2, 3, 4);
  if (!sink.OpenFile(path.c_str(), FrameRate(25, 1), kW, kH, 16, 1, kind, guid, 0)) return false;
  Ptr<VVideoFrameBuffer> frame(new VVideoFrameBuffer(kW * kH * 2, kW, kH, kW * 2));
  frame->isYuv = 1;
  bool ok = true;
  for (int n = 0; n < kFrames; ++n) {
    const auto p = Picture(n);
    std::memcpy(frame->GetData(), p.data(), p.size());
    // The call stands left of the && so that one failed store doesn't skip the frames after it.
    // Close below comes first for the same reason.
    ok = sink.StoreVideoFrameBuffer(frame, 1, 5000) && ok;
  }
  return sink.Close(0) && ok;
}

TEST(CompressedVideoStressTest, SourcesPlayAtOnceWhileAFileIsRecorded) {
  ScopedTempFolder dir("orvix-cvideo-stress");
  const std::u16string vmh = NativeToProgramPath((dir / "a.vmh").string());
  const std::u16string vmj = NativeToProgramPath((dir / "a.vmj").string());
  {
    HuffmanDataSink sink;
    ASSERT_TRUE(Record(sink, vmh, 3));
  }
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&, t] {
      HuffmanVideoSource source;
      if (!source.SetFilename(vmh.c_str())) {
        ++wrong;
        return;
      }
      Ptr<VVideoFrameBuffer> frame(new VVideoFrameBuffer(kW * kH * 2, kW, kH, kW * 2));
      for (int round = 0; round < 3; ++round)
        for (int f = 0; f < kFrames; ++f) {
          // Each thread plays on its own, one of them jumping about.
          const int n = t == 2 ? (f * 7) % kFrames : f;
          // 7 and 40 share no factor, so the jumping thread also meets each frame once a round: 0,
          // 7, ... 35, 2, 9.
          if (!source.FillVideoFrameBuffer(frame, FRAME(n), false) ||
              std::memcmp(frame->GetData(), Picture(n).data(), std::size_t(kW) * kH * 2) != 0)
            ++wrong;
        }
    });
  }
  threads.emplace_back([&] {
    JpegDataSink sink;
    if (!Record(sink, vmj, 2)) ++wrong;
  });
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST(CompressedVideoStressTest, ADiskCacheTakesAndServesBlocksFromSeveralThreads) {
  ScopedTempFolder dir("orvix-dcache-stress");
  DiskCache cache;
  cache.SetBuildPauses(0, 0);
  const int32_t size = 4096;
  // The file gets 16 blocks' worth of bytes for 4 x 24 = 96 keys, so a get may find nothing, which
  // doesn't count as wrong.
  ASSERT_TRUE(cache.Configure(size, NativeToProgramPath((dir / "c.ccc").string()).c_str(), int64_t(size) * 16));
  cache.SetEnabled(true);
  for (int i = 0; i < 30000 && !cache.IsFileReady(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_TRUE(cache.IsFileReady());
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      MediaGuid media;
      media.Set(uint32_t(t + 1), 7, 8, 9);
      std::vector<uint8_t> block(size), out(size);
      for (int i = 0; i < 300; ++i) {
        const int32_t n = i % 24;
        // The first byte is n * 3 + t * 50, at most 219 and different for each of the 96 keys, so
        // a block served under the wrong key shows. Storing a key again writes the same bytes.
        for (int k = 0; k < size; ++k) block[std::size_t(k)] = uint8_t(k + n * 3 + t * 50);
        cache.GrabItem(block.data(), size, 1, media, n, 0);
        // A block served is always the block stored under its key.
        if (cache.GetItem(media, n, 0, out.data(), size) && out != block) ++wrong;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
