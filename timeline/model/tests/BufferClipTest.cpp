// A block of samples in memory played as a clip.
#include "timeline/model/BufferClip.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "base/tests/LogCapture.h"
#include "timeline/model/tests/ClipTestSupport.h"

namespace {

SAMPLE64 Samples(int64_t n) { return SAMPLE64(n); }

// A block whose sample i holds i + 1, so zeros can only come from outside it.
std::vector<int16_t> Staircase(int n) {
  std::vector<int16_t> block(static_cast<std::size_t>(n));
  std::iota(block.begin(), block.end(), int16_t(1));
  return block;
}

std::vector<int16_t> Render(BufferClip& clip, int64_t time, int count) {
  std::vector<int16_t> out(std::size_t(count), int16_t(-7));
  EXPECT_TRUE(clip.FillBufferWithSamples(out.data(), Samples(time), count, 2, true, true, 1));
  return out;
}

TEST(BufferClip, DeliversTheBlockFromItsStartAndZerosAroundIt) {
  std::vector<int16_t> block = Staircase(10);
  BufferClip clip(block.data(), 10, 2);
  clip.SetStart(Samples(100));
  clip.SetDuration(Samples(10));

  struct Case {
    int64_t time;
    int count;
    std::vector<int16_t> expected;
  } cases[] = {
      {100, 4, {1, 2, 3, 4}},                   // from the start
      {97, 5, {0, 0, 0, 1, 2}},                 // straddles the start
      {107, 6, {8, 9, 10, 0, 0, 0}},            // straddles the block's end
      {50, 3, {0, 0, 0}},                       // wholly before
      {200, 3, {0, 0, 0}},                      // wholly after
  };
  for (const Case& c : cases) EXPECT_EQ(Render(clip, c.time, c.count), c.expected) << c.time;
}

// A request may start between two samples (a clip placed at a time that is not on the
// sample grid, or a rate-converted read): the samples are still delivered, the whole
// samples of silence before the block counted as the block's edges are.
TEST(BufferClip, ARequestOffTheSampleGridDeliversTheBlock) {
  std::vector<int16_t> block = Staircase(10);
  BufferClip clip(block.data(), 10, 2);
  clip.SetStart(Samples(100));
  clip.SetDuration(Samples(10));
  BufferClip late(block.data(), 10, 2, Samples(3));
  late.SetStart(Samples(100));
  late.SetDuration(Samples(13));

  struct Case {
    BufferClip* clip;
    double time;
    int count;
    std::vector<int16_t> expected;
  } cases[] = {
      {&clip, 99.5, 4, {1, 2, 3, 4}},          // half a sample before the start
      {&clip, 97.5, 5, {0, 0, 1, 2, 3}},       // two and a half before it
      {&clip, 100.5, 3, {1, 2, 3}},            // half a sample into the block
      {&clip, 107.5, 4, {8, 9, 10, 0}},        // over the block's end
      {&late, 102.5, 3, {1, 2, 3}},            // half a sample before a lead-in's end
      {&late, 100.25, 5, {0, 0, 1, 2, 3}},     // inside the lead-in
  };
  for (const Case& c : cases) {
    std::vector<int16_t> out(std::size_t(c.count), int16_t(-7));
    EXPECT_TRUE(c.clip->FillBufferWithSamples(out.data(), SAMPLE64(c.time), c.count, 2, true, true, 1));
    EXPECT_EQ(out, c.expected) << c.time;
  }
}

TEST(BufferClip, ALeadInPlaysSilenceBeforeTheBlock) {
  std::vector<int16_t> block = Staircase(4);
  BufferClip clip(block.data(), 4, 2, Samples(3));
  clip.SetStart(Samples(100));
  clip.SetDuration(Samples(8));
  EXPECT_EQ(Render(clip, 100, 8), (std::vector<int16_t>{0, 0, 0, 1, 2, 3, 4, 0}));
  EXPECT_EQ(clip.GetSourceOffset(), -Samples(3));
}

TEST(BufferClip, ARequestInAnotherSampleWidthIsRefusedAndLeavesTheBuffer) {
  LogCapture log;
  std::vector<int16_t> block = Staircase(4);
  BufferClip clip(block.data(), 4, 2);
  std::vector<float> out(4, 5.0f);
  EXPECT_FALSE(clip.FillBufferWithSamples(out.data(), Samples(0), 4, 4, false, false, 0));
  EXPECT_EQ(out, std::vector<float>(4, 5.0f));
  EXPECT_TRUE(log.Contains("Incompatible bytes Per Sample"));
}

TEST(BufferClip, IsNeverCopiedAndAnswersAsTheBaseClip) {
  ScopedAutoFade fade(Samples(72));
  std::vector<int16_t> block = Staircase(4);
  Ptr<BufferClip> clip(new BufferClip(block.data(), 4, 2));
  EXPECT_FALSE(clip->Clone());
  EXPECT_STREQ(clip->GetClassName(), "VClip");
  EXPECT_EQ(clip->GetClipType(), 0);
  EXPECT_EQ(clip->GetMediaType(), 0);
  EXPECT_EQ(clip->OriginalDuration(), Samples(72));
}

}  // namespace
