// The surface frame buffer: creation, the three tries of Lock, the frame lock across
// threads, copies between surfaces, and the memory a source writes through.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "base/Ptr.h"
#include "base/tests/LogCapture.h"
#include "engines/DirectXVideoFrameBuffer.h"
#include "engines/FrameSurface.h"
#include "media/store/SignalGeneratorVideoSource.h"
#include "media/store/VVideoFrameBuffer.h"

namespace {

/// A memory surface whose first `failures` locks fail.
class FlakySurface : public MemoryFrameSurface {
 public:
  FlakySurface(int32_t w, int32_t h, int failures) : MemoryFrameSurface(w, h), m_failures(failures) {}
  bool Lock(uint8_t*& pixels) override {
    ++tries;
    if (m_failures > 0) {
      --m_failures;
      pixels = nullptr;
      return false;
    }
    return MemoryFrameSurface::Lock(pixels);
  }
  int tries = 0;

 private:
  int m_failures;
};

struct FactoryGuard {
  ~FactoryGuard() { FrameSurfaces::SetFactory({}); }
};

TEST(DirectXVideoFrameBuffer, CreateMakesOneSurfaceAndKeepsIt) {
  LogCapture log("orvix-framebuffer");
  Ptr<DirectXVideoFrameBuffer> frame(new DirectXVideoFrameBuffer());
  ASSERT_TRUE(frame->Create(720, 576));
  EXPECT_EQ(frame->GetPitch(), 1440);
  EXPECT_EQ(frame->GetSurfaceCapacity(), 576 * 1440);
  EXPECT_EQ(frame->bitsPerPixel, 16);
  FrameSurface* surface = frame->GetSurface();
  ASSERT_TRUE(frame->Create(1920, 1080));  // only the size changes
  EXPECT_EQ(frame->GetSurface(), surface);
  EXPECT_EQ(frame->bufferWidth, 1920);
  EXPECT_EQ(frame->bufferRows, 1080);
  EXPECT_STREQ(frame->GetClassName(), "DirectXVideoFrameBuffer");

  Ptr<DirectXVideoFrameBuffer> bad(new DirectXVideoFrameBuffer());
  EXPECT_FALSE(bad->Create(0, 576));
  EXPECT_FALSE(bad->Lock());
  EXPECT_FALSE(bad->Unlock());
  EXPECT_TRUE(log.Contains("DirectXVideoFrameBuffer::Create - failed to create frame surface"));
}

TEST(DirectXVideoFrameBuffer, LockTriesThreeTimes) {
  FactoryGuard guard;
  struct Case {
    int failures;
    bool locks;
    int tries;
  } cases[] = {{0, true, 1}, {1, true, 2}, {2, true, 3}, {3, false, 3}, {5, false, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failures);
    LogCapture log("orvix-framebuffer-lock");
    FlakySurface* made = nullptr;
    FrameSurfaces::SetFactory([&](int32_t w, int32_t h, bool) {
      auto s = std::make_unique<FlakySurface>(w, h, c.failures);
      made = s.get();
      return std::unique_ptr<FrameSurface>(std::move(s));
    });
    Ptr<DirectXVideoFrameBuffer> frame(new DirectXVideoFrameBuffer());
    ASSERT_TRUE(frame->Create(64, 8));
    EXPECT_EQ(frame->Lock(), c.locks);
    EXPECT_EQ(made->tries, c.tries);
    EXPECT_EQ(frame->GetPixels() != nullptr, c.locks);
    EXPECT_EQ(log.Contains("DirectXVideoFrameBuffer::Lock - Lock() failed, trying again"), c.failures >= 1);
    EXPECT_EQ(log.Contains("being persistent and trying one more time"), c.failures >= 2);
    // "failed, trying again", "failed again, ...", then "failed": one line a failure.
    const std::string text = log.Text();
    int lines = 0;
    for (size_t at = text.find("Lock() failed"); at != std::string::npos; at = text.find("Lock() failed", at + 1)) ++lines;
    EXPECT_EQ(lines, std::min(c.failures, 3));
    EXPECT_TRUE(frame->Unlock());
  }
}

TEST(DirectXVideoFrameBuffer, FrameLockSerialisesThreadsAndSurfacesCopy) {
  Ptr<DirectXVideoFrameBuffer> a(new DirectXVideoFrameBuffer());
  Ptr<DirectXVideoFrameBuffer> b(new DirectXVideoFrameBuffer());
  ASSERT_TRUE(a->Create(8, 4));
  ASSERT_TRUE(b->Create(6, 3));
  ASSERT_TRUE(a->LockFrame());
  std::atomic<bool> got{false};
  std::thread other([&] {
    b->LockFrame();
    a->LockFrame();
    got = true;
    a->UnlockFrame();
    b->UnlockFrame();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_FALSE(got.load());
  ASSERT_TRUE(a->Lock());
  for (int r = 0; r < 4; ++r) std::memset(a->GetPixels() + r * a->GetPitch(), 10 + r, size_t(a->GetPitch()));
  ASSERT_TRUE(a->Unlock());
  a->UnlockFrame();
  other.join();
  EXPECT_TRUE(got.load());
  // Surface to surface: the overlapping 6 x 3 pixels.
  ASSERT_TRUE(b->GetSurface()->Blt(*a->GetSurface()));
  ASSERT_TRUE(b->Lock());
  EXPECT_EQ(b->GetPixels()[0], 10);
  EXPECT_EQ(b->GetPixels()[2 * b->GetPitch() + 11], 12);
  EXPECT_EQ(b->GetPixels()[2 * b->GetPitch() + 12], 0);  // past 6 pixels: untouched
  b->Unlock();
}

}  // namespace

// A surface buffer's memory is the surface's pixels while it is locked and nothing
// outside that span, so a video source asked to fill a locked surface buffer writes
// the surface itself; an unlocked one is left alone.
TEST(DirectXVideoFrameBuffer, ASourceFillsTheSurfaceWhileTheBufferIsLocked) {
  Ptr<DirectXVideoFrameBuffer> frame(new DirectXVideoFrameBuffer());
  ASSERT_TRUE(frame->Create(720, 576));
  EXPECT_EQ(frame->GetData(), nullptr);
  EXPECT_EQ(frame->GetCapacity(), 0);
  Ptr<SignalGeneratorVideoSource> bars(new SignalGeneratorVideoSource());
  EXPECT_TRUE(bars->FillVideoFrameBuffer(Ptr<VVideoFrameBuffer>(frame), FRAME(0), false));  // nothing to write to

  ASSERT_TRUE(frame->Lock());
  EXPECT_EQ(frame->GetData(), frame->GetPixels());
  EXPECT_EQ(frame->GetCapacity(), frame->GetSurfaceCapacity());
  ASSERT_TRUE(bars->FillVideoFrameBuffer(Ptr<VVideoFrameBuffer>(frame), FRAME(0), false));
  ASSERT_TRUE(frame->Unlock());
  EXPECT_EQ(frame->GetData(), nullptr);

  // The surface holds the bars: the last bar's luma on the last line.
  uint8_t* pixels = nullptr;
  ASSERT_TRUE(frame->GetSurface()->Lock(pixels));
  const uint8_t* last = pixels + 575 * frame->GetPitch();
  EXPECT_EQ(last[0], 128);
  EXPECT_EQ(last[1], 0);
  EXPECT_EQ(last[719 * 2 + 1], 255);
  frame->GetSurface()->Unlock();
}

// A plain buffer laid over its user's memory writes there; a copy of it shares that
// memory, while a copy of a buffer with its own block gets a block of its own.
TEST(VVideoFrameBuffer, AttachedMemoryBelongsToItsUser) {
  std::vector<uint8_t> user(64 * 2 * 4, 0);
  Ptr<VVideoFrameBuffer> over(new VVideoFrameBuffer(0, 64, 4, 128));
  over->AttachMemory(user.data(), int64_t(user.size()));
  EXPECT_EQ(over->GetData(), user.data());
  EXPECT_EQ(over->GetCapacity(), int64_t(user.size()));
  VVideoFrameBuffer shared(*over);
  EXPECT_EQ(shared.GetData(), user.data());
  over->AttachMemory(nullptr, 0);  // back to its own (empty) block
  EXPECT_EQ(over->GetCapacity(), 0);

  VVideoFrameBuffer owner(16, 4, 2, 8);
  owner.GetData()[3] = 7;
  VVideoFrameBuffer copy(owner);
  EXPECT_NE(copy.GetData(), owner.GetData());
  EXPECT_EQ(copy.GetCapacity(), 16);
  EXPECT_EQ(copy.GetData()[3], 7);
  copy.GetData()[3] = 9;
  EXPECT_EQ(owner.GetData()[3], 7);
}
