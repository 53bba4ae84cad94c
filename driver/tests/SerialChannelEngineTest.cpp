// The serial channel engine over scripted peers, stepped on a manual clock: 9-pin
// framing and the card's own answers, transmit blocks, echo order, the reply queue's
// and the receive ring's limits, receive time-outs, cancelled transmits and the
// receive event's pulse.
#include <memory>

#include "driver/tests/DriverTestSupport.h"
#include "platform/CommCardDevice.h"

namespace {

using drvtest::Bytes;
using drvtest::WithSum;
using tormac::ChannelCounters;

// Drives the serial engine through the driver's requests and checks three views of the outcome:
// the bytes a peer was sent, the state of the port and receive events, and the engine's counters.
// A test picks a channel's mode with SetMode, feeds its peer, steps the driver and compares.
// ShareBlock lends the driver a block of the test's memory from which channel 2's answers are
// made; without it the answers carry fixed defaults. It needs the handle, so Start comes first.
class SerialEngineTest : public drvtest::DriverTest {
 protected:
  /// Shares a version-4 block whose channel 2 answers as a machine at 10:00:00:00, 25 fps.
  void ShareBlock() {
    block = std::make_unique<plat::CardSharedBlock>();
    std::memset(static_cast<void*>(block.get()), 0, sizeof *block);
    block->size = plat::kSharedBlockSize;
    block->signature = plat::kSharedSignature;
    plat::CardReplyBlock& r = block->reply[2];
    // Ten hours at 25 frames a second: 10 * 3600 * 25 = 900000.
    r.currentFrame = 900000;
    r.currentFps = 25;
    r.deviceTypeHigh = 0xF0;
    r.deviceTypeLow = 0x1E;
    // Each status byte names its own index, so an answer shows which bytes were read: 0x82 can
    // only be byte 2.
    for (int i = 0; i < 16; ++i) r.status[i] = uint8_t(0x80 + i);
    share = tormac::TmRequest::Direct(handle, tormac::IOCTL_TM_MEMSHARE, reinterpret_cast<uint8_t*>(block.get()),
                                      plat::kSharedBlockSize);
    // The request stays pending for as long as the block is shared, so the fixture holds both the
    // block and the request as members.
    ASSERT_EQ(driver->TmControl(share), tormac::kStatusPending);
  }
  bool PortEventSet(int channel) {
    auto e = driver->OpenEvent(plat::CardPortEventName(channel));
    // An event that cannot be opened counts as not set, so a test expecting false does not tell
    // the two apart.
    return e && e->IsSet();
  }
  Bytes Receive(int channel, uint32_t size = 8192) {
    Bytes in(16, 0);
    // The channel sits at byte 12, as in a register block; its low byte is enough for the small
    // numbers used here.
    in[12] = uint8_t(channel);
    return Ioctl(tormac::IOCTL_TM_RX, in, size)->Output();
  }
  tormac::RequestPtr Transmit(int channel, const Bytes& data) {
    return Ioctl(tormac::IOCTL_TM_TX, drvtest::RegisterBlock(0, uint32_t(data.size()), uint32_t(channel), data));
  }

  std::unique_ptr<plat::CardSharedBlock> block;
  tormac::RequestPtr share;
};

TEST_F(SerialEngineTest, ReplyModeAnswersFromTheBlockAndWakesAsTheTableSays) {
  plat::ScriptedUartPeer* peer = Peer(2);
  Start();
  ShareBlock();
  SetMode(2, tormac::TMCKRN_SONYREPLY);
  struct Case {
    const char* what;
    Bytes request;
    Bytes answer;
    bool wakes;
  };
  // The time answer runs frames, seconds, minutes, hours, which puts the 0x10 of ten o'clock last.
  // A status sense packs its start and count into one byte: 0x24 asks for 4 bytes from byte 2.
  // 0xE4 asks for 4 from byte 14, where only two remain, so the answer is cut to 0x8E and 0x8F and
  // its first byte drops from 0x74 to 0x72. Answering and waking are independent: the unknown key
  // wakes without an answer, the device type request is answered without a wake.
  const Case cases[] = {
      {"current time sense", {0x61, 0x0C, 0x01, 0x6E}, WithSum({0x74, 0x04, 0x00, 0x00, 0x00, 0x10}), true},
      {"device type request", {0x00, 0x11, 0x11}, WithSum({0x12, 0x11, 0xF0, 0x1E}), false},
      {"a wrong checksum", {0x61, 0x0C, 0x01, 0x6F}, {}, false},
      {"a key without a row", WithSum({0x20, 0x4B}), {}, true},
      {"status sense of 4 from 2", WithSum({0x61, 0x20, 0x24}), WithSum({0x74, 0x20, 0x82, 0x83, 0x84, 0x85}), true},
      {"status sense past the sixteen bytes", WithSum({0x61, 0x20, 0xE4}),
       WithSum({0x72, 0x20, 0x8E, 0x8F}), true},
      {"stop, acknowledged", WithSum({0x20, 0x00}), WithSum({0x10, 0x01}), true},
      {"timer mode sense", WithSum({0x61, 0x36, 0x00}), WithSum({0x71, 0x36, 0x00}), false},
      {"edit preset sense of 3", WithSum({0x61, 0x30, 0x03}), WithSum({0x72, 0x30, 0x00, 0x00}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Receive(2);  // empties the ring and resets the port event
    ASSERT_FALSE(PortEventSet(2));
    peer->Feed(c.request);
    Settle();
    EXPECT_EQ(peer->TakeSent(), c.answer);
    EXPECT_EQ(PortEventSet(2), c.wakes);
    EXPECT_EQ(Receive(2), c.request) << "the ring keeps every byte received";
  }
  const ChannelCounters counters = driver->Serial().Counters(2);
  EXPECT_EQ(counters.badChecksums, 1u);
  // Nine cases less the two that expect no answer, the wrong checksum and the unknown key.
  EXPECT_EQ(counters.answers, 7u);
}

TEST_F(SerialEngineTest, AnswersKeepTheirFormAndTheBlockKeepsTheEditFields) {
  plat::ScriptedUartPeer* peer = Peer(2);
  Start();
  ShareBlock();
  block->reply[2].currentFps = 0;  // a record the program has not filled yet
  // A value unlike the block's zeros, so the edit counts checked below can only have been taken
  // from it.
  block->vsyncCount = 123;
  SetMode(2, tormac::TMCKRN_SONYREPLY);
  // A MIDI message queued on the channel before a controller's request leaves as MIDI,
  // the answer after it as a 9-pin answer.
  ASSERT_TRUE(driver->Serial().QueueReply(2, 1, 0xF1, 0x12, 0));
  peer->Feed({0x61, 0x0C, 0x01, 0x6E});
  Settle();
  // The MIDI pair leaves without a checksum; the answer's 0x78 is 0x74 + 0x04 and covers its own
  // bytes alone.
  EXPECT_EQ(peer->TakeSent(), (Bytes{0xF1, 0x12, 0x74, 0x04, 0x00, 0x00, 0x00, 0x00, 0x78}))
      << "a record without a rate answers 00:00:00:00";
  peer->Feed(WithSum({0x20, 0x65}));  // Edit On
  peer->Feed(WithSum({0x20, 0x64}));  // Edit Off
  Settle();
  EXPECT_EQ(peer->TakeSent(), (Bytes{0x10, 0x01, 0x11, 0x10, 0x01, 0x11})) << "both acknowledged";
  EXPECT_EQ(block->channelData[2].editOnCount, 123);
  EXPECT_EQ(block->channelData[2].editOffCount, 123);
  // The time sense, Edit On and Edit Off; the queued MIDI message was sent, not received, and does
  // not count.
  EXPECT_EQ(block->channelData[2].queueIndex, 3) << "three messages in the received-message ring";
  // The port event stays set while the ring holds more than a read takes.
  Receive(2, 4);
  // The ring held 4 + 3 + 3 = 10 bytes, so a read of 4 leaves 6 and the event must not be reset
  // yet.
  EXPECT_TRUE(PortEventSet(2));
  Receive(2);
  EXPECT_FALSE(PortEventSet(2));
  // A second sharing request shares its own block; cancelling the first keeps it shared.
  auto second = std::make_unique<plat::CardSharedBlock>(*block);
  // Frame 25 at 25 fps is 00:00:01:00. The first block still has a rate of zero and would give all
  // zeros, so the 0x01 in the answer proves the second block is the one read.
  second->reply[2].currentFps = 25;
  second->reply[2].currentFrame = 25;
  auto later = tormac::TmRequest::Direct(handle, tormac::IOCTL_TM_MEMSHARE, reinterpret_cast<uint8_t*>(second.get()),
                                         plat::kSharedBlockSize);
  ASSERT_EQ(driver->TmControl(later), tormac::kStatusPending);
  share->Cancel();
  EXPECT_EQ(share->Status(), tormac::kStatusCancelled);
  peer->Feed({0x61, 0x0C, 0x01, 0x6E});
  Settle();
  EXPECT_EQ(peer->TakeSent(), WithSum({0x74, 0x04, 0x00, 0x01, 0x00, 0x00}));
  // Ends the later request while its block, a local of this test, still exists.
  driver->CancelHandle(handle);
  EXPECT_EQ(later->Status(), tormac::kStatusCancelled);
}

TEST_F(SerialEngineTest, WithoutASharedBlockTheAnswersCarryTheCardsDefaults) {
  plat::ScriptedUartPeer* peer = Peer(4);
  Start();
  SetMode(4, tormac::TMCKRN_SONYREPLY);
  peer->Feed({0x61, 0x0C, 0x01, 0x6E});
  Settle();
  EXPECT_EQ(peer->TakeSent(), WithSum({0x74, 0x04, 0x00, 0x00, 0x00, 0x00}));
  peer->Feed({0x00, 0x11, 0x11});
  Settle();
  // 0x20 and 0x25 stand where a shared block would supply its two device type bytes; 0x68 is the
  // sum of the four bytes before it.
  EXPECT_EQ(peer->TakeSent(), Bytes({0x12, 0x11, 0x20, 0x25, 0x68}));
}

TEST_F(SerialEngineTest, PacketModeFramesByLengthAndWakesEvenOnAWrongChecksum) {
  plat::ScriptedUartPeer* peer = Peer(3);
  Start();
  SetMode(3, tormac::TMCKRN_SONYPKT);
  // The low digit of 0x74 announces four data bytes, so the packet is two command bytes, four of
  // data and a checksum, seven in all. Nothing may wake before the seventh.
  peer->Feed({0x74, 0x04, 0x01, 0x02});  // three of the six bytes
  Settle();
  EXPECT_FALSE(PortEventSet(3));
  // The bytes before the checksum add up to 0x82, not 0x00.
  peer->Feed({0x03, 0x04, 0x00});  // the rest, with a checksum that does not add up
  Settle();
  EXPECT_TRUE(PortEventSet(3));
  EXPECT_TRUE(peer->TakeSent().empty()) << "a master's channel answers nothing";
}

TEST_F(SerialEngineTest, ATransmitLeavesAsOnePrimedByteAndBlocksOfSixteen) {
  plat::ScriptedUartPeer* peer = Peer(2);
  Start();
  SetDebugMask(tormac::kTraceTransmit);
  ClearTrace();
  Bytes data(40);
  for (int i = 0; i < 40; ++i) data[size_t(i)] = uint8_t(0x40 + i);
  auto request = Transmit(2, data);
  EXPECT_FALSE(request->IsCompleted()) << "a transmit stays pending until its last byte is in the FIFO";
  Settle();
  ASSERT_TRUE(request->IsCompleted());
  EXPECT_EQ(request->Status(), tormac::kStatusSuccess);
  EXPECT_EQ(request->Information(), 40u);
  EXPECT_EQ(peer->TakeSent(), data);
  EXPECT_EQ(TraceStarting("TXP:2 "), std::vector<std::string>{"TXP:2 0 = 40"});
  // One primed byte and blocks of 16, 16 and 7 make 40. Data counts up from 0x40, so the blocks
  // begin at 0x41, 0x51 and 0x61, which shows that none overlaps or skips a byte.
  EXPECT_EQ(TraceStarting("TXi:2 "), (std::vector<std::string>{"TXi:2 16 = 41", "TXi:2 16 = 51", "TXi:2 7 = 61"}));
  EXPECT_TRUE(Traced("TX complete 2 40 40"));
}

TEST_F(SerialEngineTest, EchoLeavesAfterTheChannelsAnswersAndBeforeItsQueuedRequests) {
  plat::ScriptedUartPeer* source = Peer(2);
  plat::ScriptedUartPeer* target = Peer(5);
  Start();
  SetDebugMask(tormac::kTraceTransmit);
  Bytes echo(20);
  // Byte 0 is the source channel, byte 1 the target, and bytes 4 to 7 hold the ring size.
  echo[0] = 2;
  echo[1] = 5;
  const uint32_t ring = 256;
  std::memcpy(echo.data() + 4, &ring, 4);
  auto set = Ioctl(tormac::IOCTL_TM_SET_ECHO, echo, 20);
  ASSERT_EQ(set->Status(), tormac::kStatusSuccess);
  const Bytes map = set->Output();
  ASSERT_EQ(map.size(), 20u);
  // From byte 8 the output has one entry per channel, giving its echo target; 12 is past the last
  // index, 11, and marks a channel without one.
  for (int n = 0; n < 12; ++n) EXPECT_EQ(map[size_t(8 + n)], n == 2 ? 5 : 12) << n;
  SetMode(5, tormac::TMCKRN_SONYREPLY);

  auto busy = Transmit(5, {0xA0, 0xA1, 0xA2});   // the transfer in progress
  auto queued = Transmit(5, {0xB0, 0xB1});        // waits behind it
  Bytes bytes(40);
  for (int i = 0; i < 40; ++i) bytes[size_t(i)] = uint8_t(i);
  ClearTrace();
  source->Feed(bytes);
  target->Feed({0x00, 0x11, 0x11});  // an answer for channel 5's controller
  Advance(30);
  // The transfer already under way finishes first, then channel 5's own answer, then the echoed
  // bytes and last the queued request. An answer held back behind 40 echoed bytes would keep the
  // controller waiting.
  Bytes expected = {0xA0, 0xA1, 0xA2, 0x12, 0x11, 0x20, 0x25, 0x68};
  expected.insert(expected.end(), bytes.begin(), bytes.end());
  expected.insert(expected.end(), {0xB0, 0xB1});
  EXPECT_EQ(target->TakeSent(), expected);
  EXPECT_TRUE(source->TakeSent().empty());
  // Two blocks could carry only 38 bytes.
  EXPECT_EQ(TraceStarting("Echo 5 ").size(), 3u) << "40 bytes in blocks of at most 19";
  EXPECT_EQ(busy->Information(), 3u);
  EXPECT_EQ(queued->Information(), 2u);
}

TEST_F(SerialEngineTest, AFullReplyQueueRefusesTheNewEntryAndKeepsTheOthers) {
  plat::ScriptedUartPeer* peer = Peer(2);
  Start();
  ShareBlock();
  SetMode(2, tormac::TMCKRN_SONYREPLY);
  Bytes requests;
  for (int i = 0; i < 1024; ++i) requests.insert(requests.end(), {0x00, 0x11, 0x11});
  peer->Feed(requests);
  // Calls the interrupt service directly instead of Step, so replies pile up in the queue rather
  // than leaving between packets.
  for (int i = 0; i < 1000; ++i) {  // every packet framed, a FIFO at a time; no answer sent yet
    card.Pump();
    driver->ServiceInterrupt();
  }
  ChannelCounters counters = driver->Serial().Counters(2);
  EXPECT_EQ(counters.packets, 1024u);
  // The queue takes 1023 entries, so the last of the 1024 answers is refused while its packet is
  // still counted.
  EXPECT_EQ(counters.replyDropped, 1u);
  Advance(50);
  const Bytes sent = peer->TakeSent();
  const Bytes one = WithSum({0x12, 0x11, 0xF0, 0x1E});
  EXPECT_EQ(sent.size(), 1023 * one.size());
  // Checks every answer in turn, as the right total size alone would not show one damaged by the
  // overflow.
  for (std::size_t i = 0; i + one.size() <= sent.size(); i += one.size()) {
    ASSERT_TRUE(std::equal(one.begin(), one.end(), sent.begin() + std::ptrdiff_t(i))) << "answer " << i / one.size();
  }
  EXPECT_EQ(driver->Serial().Counters(2).answers, 1023u);
}

TEST_F(SerialEngineTest, AFullReceiveRingDrainsTheUartAndKeepsWhatItHolds) {
  plat::ScriptedUartPeer* peer = Peer(7);
  Start();
  Bytes flood(70000);
  // Multiplying by 7 changes the value at each byte, so a lost or swapped neighbour shows in the
  // comparison.
  for (std::size_t i = 0; i < flood.size(); ++i) flood[i] = uint8_t(i * 7);
  peer->Feed(flood);
  // Runs until a step reports nothing left to do.
  while (driver->Step()) {
  }
  EXPECT_FALSE(card.InterruptAsserted()) << "the receive interrupt does not stay pending";
  const ChannelCounters counters = driver->Serial().Counters(7);
  // Only bytes that entered the ring count as received; the other 4465 are counted as dropped.
  EXPECT_EQ(counters.received, 65535u);
  EXPECT_EQ(counters.ringDropped, 70000u - 65535u);
  Bytes got;
  // A read returns at most 8192 bytes, so 65535 come back in eight reads, the last of 8191, and an
  // empty ninth ends the loop.
  for (Bytes part = Receive(7); !part.empty(); part = Receive(7)) got.insert(got.end(), part.begin(), part.end());
  EXPECT_EQ(got, Bytes(flood.begin(), flood.begin() + 65535));
}

TEST_F(SerialEngineTest, APartialPacketIsAbandonedAfterTwentyMillisecondsAndWakesTheProgram) {
  plat::ScriptedUartPeer* peer = Peer(2);
  Start();
  SetMode(2, tormac::TMCKRN_SONYREPLY);
  // A time sense without its data byte and checksum.
  peer->Feed({0x61, 0x0C});
  Settle();
  Advance(9);
  EXPECT_FALSE(PortEventSet(2));
  // 24 ms in all since the last byte, past the limit.
  Advance(15);
  EXPECT_TRUE(PortEventSet(2));
  EXPECT_EQ(driver->Serial().Counters(2).timeouts, 1u);
  // Framing starts again with the next byte.
  peer->Feed({0x61, 0x0C, 0x01, 0x6E});
  Settle();
  // Two command bytes, four of time and a checksum: the abandoned bytes did not become part of the
  // new packet.
  EXPECT_EQ(peer->TakeSent().size(), 7u);
}

TEST_F(SerialEngineTest, ACancelledQueuedTransmitEndsCancelledAndTheTransferInProgressFinishes) {
  plat::ScriptedUartPeer* peer = Peer(9);
  Start();
  // The channel is idle, so this transfer starts at once and the next one has to queue.
  auto first = Transmit(9, Bytes(30, 0x11));
  auto second = Transmit(9, Bytes(5, 0x22));
  second->Cancel();
  first->Cancel();
  ASSERT_TRUE(second->IsCompleted());
  EXPECT_EQ(second->Status(), tormac::kStatusCancelled);
  EXPECT_FALSE(first->IsCompleted()) << "the transfer in progress is not cancelled";
  Settle();
  ASSERT_TRUE(first->IsCompleted());
  EXPECT_EQ(first->Status(), tormac::kStatusSuccess);
  EXPECT_EQ(first->Information(), 30u);
  // None of the cancelled request's 0x22 bytes reached the line.
  EXPECT_EQ(peer->TakeSent(), Bytes(30, 0x11));
}

TEST_F(SerialEngineTest, TheReceiveEventIsPulsedForOneTickWhileARingHoldsBytes) {
  plat::ScriptedUartPeer* peer = Peer(0);
  Start();
  // The event is created by this request, so it has to come before OpenEvent.
  ASSERT_EQ(Ioctl(tormac::IOCTL_TM_CREATE_EVENT, {})->Status(), tormac::kStatusSuccess);
  auto rx = driver->OpenEvent("TmRxEvent");
  ASSERT_TRUE(rx);
  Advance(12);
  EXPECT_FALSE(rx->IsSet());
  peer->Feed({0x42});
  Advance(10);
  EXPECT_TRUE(rx->IsSet());
  // Empties the ring, so the next tick finds no reason to pulse again.
  EXPECT_EQ(Receive(0), Bytes{0x42});
  Advance(10);
  EXPECT_FALSE(rx->IsSet()) << "the pulse ends at the next tick";
  SetMode(-1, tormac::TMCKRN_NONE);  // no global notification
  peer->Feed({0x43});
  // 0x43 stays unread in the ring for all 30 ms, so only the changed mode can be keeping the event
  // quiet.
  Advance(30);
  EXPECT_FALSE(rx->IsSet());
}

}  // namespace
