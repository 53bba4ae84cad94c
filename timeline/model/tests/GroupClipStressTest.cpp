// Eight threads render a group clip and a copy of it (sharing its edit list and
// playlist, the copy at another rate) right after both were told their playlist no
// longer matches: the first fills of both recalculate the shared playlist while the
// others read it. Every block must equal the block rendered alone.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "timeline/model/EditList.h"
#include "timeline/model/GroupClip.h"
#include "timeline/model/SimpleClip.h"
#include "timeline/model/tests/SamplePathTestSupport.h"

namespace {

// Renders a set of blocks on one thread as the expected result, then lets eight threads render the
// same blocks at once in several rounds and compares them exactly. Even threads read the group and
// odd ones its copy, and the expected blocks use the same split. Each round must invalidate both
// clips before its threads start, since only the first fills after that recalculate the playlist.
constexpr int kThreads = 8;
constexpr int32_t kBlock = 1000;
constexpr int kBlocksPerThread = 10;
constexpr int kRounds = 4;

// Multiples of 1/4096 are exact in a float, and neighbouring samples differ, so a block read from
// a slightly wrong position cannot compare equal.
std::vector<float> Ramp(size_t n) {
  std::vector<float> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = float(i % 4096) / 4096.0f;
  return v;
}

// Thread 2, block 1 starts at 48000 + 10 × 1000 + 26 = 58026. The last block ends at 128091, well
// inside the group, which covers 48000 to 192000.
int64_t BlockStart(int thread, int block) { return 48000 + int64_t(block * kThreads + thread) * kBlock + 13 * thread; }

TEST(GroupClipStressTest, EightThreadsRenderAGroupClipAndItsCopyWhileTheirPlaylistIsRecalculated) {
  ScopedAutoFade noAutoFade{SAMPLE64()};
  ScopedSampleRate rate48k{48000};
  Ptr<MemorySound> sound(new MemorySound(Ramp(48000 * 4), 48000));
  Ptr<SimpleClip> inner(new SimpleClip(Ptr<VSound>(sound)));
  inner->SetStart(SAMPLE64(int64_t(48000)));

  Ptr<GroupClip> group(new GroupClip());
  group->SetStart(SAMPLE64(int64_t(48000)));
  group->SetDuration(SAMPLE64(int64_t(48000 * 3)));
  ASSERT_TRUE(group->AddClip(Ptr<VClip>(inner), -1));
  Ptr<GroupClip> copy = PtrCast<GroupClip>(group->Clone());
  ASSERT_TRUE(copy);
  copy->SetRate(ClipRate{96000, 1});
  const Ptr<GroupClip> clips[2] = {group, copy};

  std::vector<std::vector<float>> expected(kThreads * kBlocksPerThread, std::vector<float>(kBlock));
  for (int t = 0; t < kThreads; ++t) {
    for (int b = 0; b < kBlocksPerThread; ++b) {
      ASSERT_TRUE(clips[t % 2]->FillBufferWithSamples(expected[size_t(t * kBlocksPerThread + b)].data(),
                                                      SAMPLE64(BlockStart(t, b)), kBlock, 4, true, false, 0));
    }
  }

  for (int round = 0; round < kRounds; ++round) {
    const Ptr<EditList> editList = group->GetEditList();
    // Setting the same edit list again is enough to mark the playlist as no longer matching,
    // without changing what the clips must render.
    group->SetEditList(editList);
    copy->SetEditList(editList);
    ASSERT_FALSE(group->IsPlaylistValid());
    std::atomic<int> mismatches{0};
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      // The thread index is captured by value because the loop goes on changing it. The threads
      // only count problems in atomics; the expectations run after the joins.
      threads.emplace_back([&, t] {
        std::vector<float> out(kBlock);
        for (int b = 0; b < kBlocksPerThread; ++b) {
          if (!clips[t % 2]->FillBufferWithSamples(out.data(), SAMPLE64(BlockStart(t, b)), kBlock, 4, true, false,
                                                   0)) {
            ++failures;
            continue;
          }
          if (out != expected[size_t(t * kBlocksPerThread + b)]) ++mismatches;
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0) << "round " << round;
    EXPECT_EQ(mismatches.load(), 0) << "round " << round;
    EXPECT_TRUE(group->IsPlaylistValid());
    EXPECT_TRUE(copy->IsPlaylistValid());
  }
}

}  // namespace
