// The driver card with its own threads under load: a 9-pin controller that sends its
// next request the moment an answer is complete, transmits queued from several
// threads on a loopback, the program reading rings meanwhile, and the shared block
// withdrawn and given again while the card answers from it.
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "driver/SerialChannelEngine.h"
#include "driver/TormacCommCard.h"

namespace {

using Bytes = std::vector<uint8_t>;

template <typename Condition>
bool WaitFor(Condition condition, int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

TEST(TormacDriverStress, EveryRequestIsAnsweredWhileTheCardIsBusyElsewhere) {
  tormac::TormacDriver::Options options;
  options.calibrationRounds = 1000;
  options.eventLogLevel = 0;
  tormac::TormacCommCard card(options);
  plat::ScriptedUartPeer* controller = card.AttachScripted(2);
  ASSERT_TRUE(card.SetLoopback(4, 5));
  ASSERT_TRUE(card.Open());
  ASSERT_EQ(card.SetReadNotify(2, plat::kModeSonyReply), plat::kCardDone);
  ASSERT_EQ(card.SetReadNotify(5, plat::kModeEvery), plat::kCardDone);

  constexpr int kExchanges = 2000;
  const Bytes request = {0x61, 0x0C, 0x01, 0x6E};
  std::atomic<int> answered{0};
  std::atomic<std::size_t> pending{0};
  controller->SetResponder([&](const Bytes& sent) {
    pending += sent.size();
    Bytes next;
    while (pending >= 7) {  // a whole answer: the controller asks again at once
      pending -= 7;
      if (++answered < kExchanges) next.insert(next.end(), request.begin(), request.end());
    }
    return next;
  });

  std::atomic<bool> stop{false};
  std::atomic<uint64_t> looped{0};
  std::vector<std::thread> senders;
  for (int t = 0; t < 3; ++t) {
    senders.emplace_back([&] {
      plat::CardTransferBlock block;
      block.channel = 4;
      block.count = 24;
      while (!stop.load()) {
        card.Transmit(block, sizeof block);
        std::this_thread::sleep_for(std::chrono::microseconds(300));
      }
    });
  }
  std::thread reader([&] {
    uint8_t in[16] = {};
    in[12] = 5;
    std::vector<uint8_t> out(8192);
    while (!stop.load()) {
      uint32_t n = 0;
      card.Receive(in, out.data(), uint32_t(out.size()), &n);
      looped += n;
      uint8_t other[16] = {};
      other[12] = 2;
      card.Receive(other, out.data(), uint32_t(out.size()), &n);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  std::thread sharer([&] {
    auto block = std::make_unique<plat::CardSharedBlock>();
    while (!stop.load()) {
      std::memset(static_cast<void*>(block.get()), 0, sizeof *block);
      block->size = plat::kSharedBlockSize;
      block->signature = plat::kSharedSignature;
      card.ShareMemory(block.get(), plat::kSharedBlockSize);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      card.CancelMemoryShare();
      EXPECT_TRUE(card.WaitMemoryShareEnded(5000));
    }
  });

  controller->Feed(request);
  EXPECT_TRUE(WaitFor([&] { return answered.load() >= kExchanges; }, 60000))
      << "answered " << answered.load() << " of " << kExchanges;
  stop.store(true);
  for (auto& t : senders) t.join();
  reader.join();
  sharer.join();
  EXPECT_GT(looped.load(), 0u) << "the loopback carried the transmits";
  const tormac::ChannelCounters c = card.Driver().Serial().Counters(2);
  EXPECT_EQ(c.packets, uint64_t(kExchanges));
  EXPECT_EQ(c.badChecksums, 0u);
  card.Close();
}

}  // namespace
