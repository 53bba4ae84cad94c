// The driver card with its own threads under load: a 9-pin controller that sends its
// next request the moment an answer is complete, transmits queued from several
// threads on a loopback, the program reading rings meanwhile, and the shared block
// withdrawn and given again while the card answers from it; and the card's time at a
// fast field rate, with MIDI timecode in and out, LTC both ways, timer tests and the
// program's timecode requests, while the shared block comes and goes.
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "driver/SerialChannelEngine.h"
#include "driver/TimecodeEngine.h"
#include "driver/TormacCommCard.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The condition is tested before the clock, so one that already holds succeeds even with a limit
// of 0 ms. The steady clock keeps a change of the system time from shortening or stretching the
// limit.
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
  // The loopback joins the two ends of the side load: the senders transmit on channel 4 and the
  // reader empties channel 5. Channel 2 is left to the controller alone, so its counters can be
  // checked exactly.
  ASSERT_TRUE(card.SetLoopback(4, 5));
  ASSERT_TRUE(card.Open());
  ASSERT_EQ(card.SetReadNotify(2, plat::kModeSonyReply), plat::kCardDone);
  ASSERT_EQ(card.SetReadNotify(5, plat::kModeEvery), plat::kCardDone);

  constexpr int kExchanges = 2000;
  const Bytes request = {0x61, 0x0C, 0x01, 0x6E};
  std::atomic<int> answered{0};
  std::atomic<std::size_t> pending{0};
  // Answers are counted by bytes, because one call may bring a part of an answer or several of
  // them. With 5 bytes left over and 9 more sent, pending is 14, so two answers are counted and
  // two requests go back together.
  controller->SetResponder([&](const Bytes& sent) {
    pending += sent.size();
    Bytes next;
    while (pending >= 7) {  // a whole answer: the controller asks again at once
      pending -= 7;
      // The last answer asks for nothing more. One request is fed by the test and 1999 come from
      // here, which makes the 2000 packets expected at the end.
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
    // Byte 12 of the request names the channel to read. The count from channel 5 goes into looped;
    // the later read of channel 2 only adds load beside the controller's exchanges.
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
    // One heap block serves every round and outlives each share. It is filled in completely before
    // ShareMemory, because the card may use it from that call on.
    auto block = std::make_unique<plat::CardSharedBlock>();
    while (!stop.load()) {
      std::memset(static_cast<void*>(block.get()), 0, sizeof *block);
      block->size = plat::kSharedBlockSize;
      block->signature = plat::kSharedSignature;
      card.ShareMemory(block.get(), plat::kSharedBlockSize);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      card.CancelMemoryShare();
      // The end of the share has to be waited for: the next round clears the block, and leaving
      // the loop frees it, while the card could still be answering from it.
      EXPECT_TRUE(card.WaitMemoryShareEnded(5000));
    }
  });

  // This one request starts the chain; from here on the responder keeps it going. The load threads
  // have been started by then.
  controller->Feed(request);
  // EXPECT rather than ASSERT matters here: an ASSERT would return from the test with the threads
  // still joinable, and destroying a joinable std::thread ends the whole process.
  EXPECT_TRUE(WaitFor([&] { return answered.load() >= kExchanges; }, 60000))
      << "answered " << answered.load() << " of " << kExchanges;
  stop.store(true);
  for (auto& t : senders) t.join();
  reader.join();
  sharer.join();
  EXPECT_GT(looped.load(), 0u) << "the loopback carried the transmits";
  const tormac::ChannelCounters c = card.Driver().Serial().Counters(2);
  // An exact count shows both that no request was lost under the load and that none was taken
  // twice.
  EXPECT_EQ(c.packets, uint64_t(kExchanges));
  EXPECT_EQ(c.badChecksums, 0u);
  card.Close();
}

TEST(TormacDriverStress, TheCardKeepsTimeWhileTheProgramAsksAndTheBlockComesAndGoes) {
  tormac::TormacDriver::Options options;
  options.calibrationRounds = 1000;
  options.eventLogLevel = 0;
  tormac::TormacCommCard card(options);
  card.Driver().SetTraceSink({});
  plat::ScriptedUartPeer* midiIn = card.AttachScripted(6);
  plat::ScriptedUartPeer* midiOut = card.AttachScripted(7);
  card.Card().SetFieldClock(plat::SimTormacCard::FieldClockMode::kRealTime);
  card.Card().SetFieldRate(500, 1);  // ten times a picture's rate
  ASSERT_TRUE(card.Open());
  ASSERT_EQ(card.CreateEvents(), plat::kCardDone);
  ASSERT_EQ(card.SetReadNotify(6, plat::kModeMidiSync1), plat::kCardDone);
  uint8_t video[8] = {7, 0, 0x38, 0, 129, 50, 0, 0};
  ASSERT_EQ(card.VideoModeExchange(video), plat::kCardDone);
  plat::CardTransferBlock generator;
  generator.count = 1;
  // The first element spells out the pair type so that the second can be a bare braced list. The
  // block is reused, with only the port and the one data byte changed between the two writes.
  for (const auto& [port, value] : {std::pair<uint32_t, uint8_t>{2, 0x34}, {3, 0x90}}) {
    generator.reg = port;
    generator.data[0] = value;
    uint32_t returned = 0;
    ASSERT_EQ(card.TimecodeWrite(generator, &returned), plat::kCardDone);
  }
  // Byte 4 selects channel 7, the one midiOut is attached to, so its count of sent bytes measures
  // this output.
  uint8_t out[16] = {1, 0, 0x0F, 0, 7, 1, 25, 4, 3, 2, 1};
  ASSERT_EQ(card.MidiSync(out), plat::kCardDone);

  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  threads.emplace_back([&] {  // a MIDI timecode source
    // The sequence carries both forms of MIDI timecode, eight 0xF1 quarter-frame messages and one
    // full-frame message from 0xF0 to 0xF7, with an 0xFE active sensing byte between them.
    const Bytes sequence = {0xF1, 0x04, 0xF1, 0x10, 0xF1, 0x23, 0xF1, 0x30, 0xF1, 0x42, 0xF1, 0x50, 0xF1, 0x61, 0xF1,
                            0x72, 0xFE, 0xF0, 0x7F, 0x7F, 0x01, 0x01, 0x21, 0x02, 0x03, 0x04, 0xF7};
    while (!stop.load()) {
      midiIn->Feed(sequence);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  threads.emplace_back([&] {  // LTC heard, and the program's requests of the chip
    uint8_t digits = 0;
    while (!stop.load()) {
      // The digit received and the digit written differ by one step: the first round hears 0 and
      // writes 1. The remainder keeps both below 10, also when the 8-bit counter wraps from 255 to
      // 0.
      card.Card().ReceiveLtcDigits({uint8_t(digits++ % 10), 0, 1, 0, 2, 0, 3, 0});
      uint8_t ltc[24] = {};
      ltc[0] = digits % 10;
      uint32_t returned = 0;
      card.LtcWrite(ltc, &returned);
      uint8_t sync[16] = {0};
      card.MidiSync(sync);
      uint8_t mode[8] = {};
      card.VideoModeExchange(mode);
      uint8_t status = 0;
      card.TimecodeRead(1, &status);
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
  });
  threads.emplace_back([&] {  // the shared block withdrawn and given again, with timer tests
    auto block = std::make_unique<plat::CardSharedBlock>();
    while (!stop.load()) {
      std::memset(static_cast<void*>(block.get()), 0, sizeof *block);
      block->size = plat::kSharedBlockSize;
      block->signature = plat::kSharedSignature;
      // Clearing the block wipes these fields, so they are set anew in each round, and before the
      // block is shared. Entry 6 is the channel the MIDI timecode arrives on.
      block->portBlock[6].fps = 25;
      block->ltcBlock.fps = 25;
      block->ltcBlock.outputValid = 1;
      block->ltcBlock.outputRelative = 1;
      block->timerTest = 3;
      card.ShareMemory(block.get(), plat::kSharedBlockSize);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      card.CancelMemoryShare();
      EXPECT_TRUE(card.WaitMemoryShareEnded(5000));
    }
  });

  // Both counts must be reached, so neither the field clock nor the MIDI output can stall
  // unnoticed. At 500 fields a second, 1500 fields take about 3 seconds, far less than the limit
  // of 60. The threads are still running, hence no ASSERT.
  EXPECT_TRUE(WaitFor([&] { return card.Card().FieldsServed() >= 1500 && midiOut->SentCount() >= 2000; }, 60000))
      << "fields " << card.Card().FieldsServed() << ", MIDI bytes out " << midiOut->SentCount();
  stop.store(true);
  for (auto& t : threads) t.join();
  EXPECT_GT(card.Card().LtcFramesSent(), 0u);
  card.Close();
}

}  // namespace
