// The console link's lock-free rings between its reader thread and the GUI thread, under
// load: keys and wheel movements decoded on the reader thread and taken on another, LED
// commands queued while the reader sends and answers, and a notify interface set and
// cleared while bytes arrive.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "control/console/CommStreamProcessor.h"
#include "control/console/SpscRing.h"
#include "control/console/tests/ConsoleTestSupport.h"

namespace {

using consoletest::Frame;
using consoletest::PtyPeer;
using consoletest::SwitchPacket;
using consoletest::WheelPacket;

bool Before(std::chrono::steady_clock::time_point end) { return std::chrono::steady_clock::now() < end; }

TEST(ConsoleRingStress, ValuesCrossInOrderWhole) {
  struct Pair {
    uint32_t a;
    uint32_t b;
  };
  SpscRing<Pair, 64> ring;
  constexpr uint32_t kCount = 50000;
  std::thread writer([&ring] {
    for (uint32_t i = 0; i < kCount;) {
      if (ring.Push(Pair{i, ~i})) {
        ++i;
      } else {
        std::this_thread::sleep_for(std::chrono::microseconds(50));
      }
    }
  });
  uint32_t next = 0;
  bool whole = true;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (next < kCount && Before(end)) {
    Pair p{};
    if (!ring.Pop(&p)) {
      std::this_thread::sleep_for(std::chrono::microseconds(50));
      continue;
    }
    whole = whole && p.a == next && p.b == ~next;
    ++next;
  }
  writer.join();
  EXPECT_EQ(kCount, next);
  EXPECT_TRUE(whole) << "every value arrives whole and in order";
}

TEST(ConsoleLinkStress, KeysAndMovementsReachAnotherThread) {
  PtyPeer peer;
  CommStreamProcessor link;
  ASSERT_TRUE(link.OpenConsolePort(peer.Path(), 1200));
  constexpr int kPackets = 3000;
  std::atomic<int> keysTaken{0};
  std::atomic<int> moved{0};
  std::atomic<bool> inOrder{true};
  std::atomic<bool> done{false};
  std::thread gui([&] {
    int expected = 0;
    while (!done.load()) {
      const uint32_t k = link.PopConsoleKey();
      if (k != 0) {
        // Presses and releases of switch 5 alternate.
        const bool release = (expected % 2) == 1;
        if (k != (178u | 0x600u | (release ? 0x80000000u : 0u))) inOrder.store(false);
        ++expected;
        keysTaken.fetch_add(1);
      }
      int32_t x = 0, y = 0;
      if (link.TakeConsoleMovement(x, y)) moved.fetch_add(x);
      if (k == 0) std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
  });
  // The console sends a key, a wheel count and the key's release, keeping at most eight
  // keys ahead of the GUI thread (the queue holds fifteen).
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  for (int i = 0; i < kPackets && Before(end); ++i) {
    while (2 * i - keysTaken.load() > 8 && Before(end)) std::this_thread::sleep_for(std::chrono::microseconds(200));
    std::vector<uint8_t> bytes = SwitchPacket(5, true);
    const std::vector<uint8_t> wheel = WheelPacket(1), off = SwitchPacket(5, false);
    bytes.insert(bytes.end(), wheel.begin(), wheel.end());
    bytes.insert(bytes.end(), off.begin(), off.end());
    peer.Write(bytes);
  }
  while ((keysTaken.load() < 2 * kPackets || moved.load() < kPackets) && Before(end)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  done.store(true);
  gui.join();
  EXPECT_EQ(2 * kPackets, keysTaken.load());
  EXPECT_EQ(kPackets, moved.load());
  EXPECT_TRUE(inOrder.load());
  link.CloseConsolePort();
}

TEST(ConsoleLinkStress, LedsQueuedWhileTheReaderSendsAndAnswers) {
  PtyPeer peer;
  CommStreamProcessor link;
  link.SetConsoleRevision(9);
  ASSERT_TRUE(link.OpenConsolePort(peer.Path(), 19200));
  constexpr int kLeds = 2000, kRequests = 200;
  std::atomic<int> queued{0};
  std::thread gui([&] {
    // Every LED frame is 6 bytes; a full queue refuses a whole frame, never part of one.
    for (int i = 0; i < kLeds; ++i) {
      while (!link.SetConsoleLed(i % 35, (i % 2) ? 8 : 0)) std::this_thread::sleep_for(std::chrono::microseconds(200));
      queued.fetch_add(1);
    }
  });
  std::thread console([&] {
    for (int i = 0; i < kRequests; ++i) peer.Write(Frame(128, 0x120, {0x01}));
  });
  // Read everything back: LED frames (6 bytes) and replies (6 bytes), each whole.
  int frames = 0, replies = 0;
  bool whole = true;
  std::vector<uint8_t> buffer;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while ((frames < kLeds || replies < kRequests) && Before(end)) {
    const std::vector<uint8_t> got = peer.Read(600, 200);
    buffer.insert(buffer.end(), got.begin(), got.end());
    while (buffer.size() >= 6) {
      unsigned sum = 0;
      for (int i = 1; i < 6; ++i) sum += buffer[std::size_t(i)];
      whole = whole && buffer[0] == 5 && (sum & 0xFF) == 0xFF;
      if (buffer[1] == 32) {
        ++replies;
      } else {
        ++frames;
      }
      buffer.erase(buffer.begin(), buffer.begin() + 6);
    }
  }
  gui.join();
  console.join();
  EXPECT_EQ(kLeds, frames);
  EXPECT_EQ(kRequests, replies);
  EXPECT_TRUE(whole) << "no frame was cut or mixed with another";
  link.CloseConsolePort();
}

TEST(ConsoleLinkStress, AClearedNotifyIsNeverCalledAgain) {
  struct Counting : ConsoleNotify {
    void ConsoleByteReceived() override { calls.fetch_add(1); }
    std::atomic<int> calls{0};
  };
  PtyPeer peer;
  CommStreamProcessor link;
  ASSERT_TRUE(link.OpenConsolePort(peer.Path(), 1200));
  Counting notify;
  std::atomic<bool> done{false};
  std::thread console([&] {
    while (!done.load()) {
      peer.Write({0x00, 0x01, 0x02, 0x03});
      std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
  });
  // Set and cleared while bytes arrive, until some notices came.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (int i = 0; (i < 500 || notify.calls.load() == 0) && Before(end); ++i) {
    link.SetConsoleNotifyWindow(&notify);
    std::this_thread::sleep_for(std::chrono::microseconds(100));
    link.SetConsoleNotifyWindow(nullptr);
  }
  EXPECT_GT(notify.calls.load(), 0);
  const int after = notify.calls.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(after, notify.calls.load());
  done.store(true);
  console.join();
  link.CloseConsolePort();
}

}  // namespace
