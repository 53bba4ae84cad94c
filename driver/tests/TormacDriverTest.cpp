// The driver frame and its device-control interface: the card search, the start and
// its resources, the hardware bring-up and its retry, handles, pending reads, and the
// request codes with their sizes, checks and statuses.
#include <memory>

#include "driver/tests/DriverTestSupport.h"
#include "driver/TimecodeArithmetic.h"
#include "platform/CommCardDevice.h"

namespace {

using drvtest::Bytes;
using drvtest::RegisterBlock;
using namespace tormac;

// Nothing is started here: these tests change the card or the options first and then call Start
// themselves with the status they expect.
class FrameTest : public drvtest::DriverTest {};

TEST_F(FrameTest, TheCardSearchAcceptsOnlyTheCommCardOfItsRevision) {
  struct Case {
    uint16_t subsystem;
    NTSTATUS status;
    const char* reason;
  };
  // Each refused id differs from the accepted 0xD022 in a single hex digit, so each row meets one
  // check and its own message. A null reason marks the accepted card.
  const Case cases[] = {
      {0xD022, kStatusSuccess, nullptr},
      {0xD021, kStatusDeviceDoesNotExist, "Tormac: wrong revision"},
      {0xD032, kStatusDeviceDoesNotExist, "Tormac: not Rodevaro"},
      {0xC022, kStatusDeviceDoesNotExist, "TORMAC: not DSP card"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.subsystem);
    card.SetSubsystemId(c.subsystem);
    card.SetPciLocation(2, 17, 3);
    Start(c.status);
    EXPECT_TRUE(Traced("TORMAC: VendorId and DeviceId match! "));
    if (c.reason != nullptr) {
      EXPECT_TRUE(Traced(c.reason));
      EXPECT_TRUE(Traced("TORMAC: TmFindPciDevice failed!"));
      EXPECT_EQ(driver->DeviceState(), 0);
    } else {
      EXPECT_EQ(driver->DeviceState(), 1);
      EXPECT_EQ(driver->BoardRevision(), 2);
      // The card's place and configuration space, and nothing of the driver's own state.
      auto pci = Ioctl(IOCTL_TM_GET_PCI_DATA, {}, 1000);
      const Bytes out = pci->Output();
      // The request offers 1000 bytes but gets 264: 8 bytes for the card's place and 256 of
      // configuration space. Offsets from 8 on are therefore configuration offsets plus 8.
      ASSERT_EQ(out.size(), 264u);
      EXPECT_EQ(out[0], 2);
      // Device 17 sits in the low five bits and function 3 above them: 17 + 96 = 113.
      EXPECT_EQ(out[4], 17 | 3 << 5);
      // The configuration space begins with the vendor id, low byte first, so 0xB5 and 0x10 stand
      // for 0x10B5. Offset 0x2E is the subsystem id, whose low byte is the 0x22 of 0xD022.
      EXPECT_EQ(out[8], 0xB5);
      EXPECT_EQ(out[9], 0x10);
      EXPECT_EQ(out[8 + 0x2E], 0x22);
    }
    // The driver is taken down in each round so that the next id meets a fresh start. The fixture
    // calls TearDown once more after the test, so it has to bear being repeated.
    TearDown();
  }
}

TEST_F(FrameTest, AStartWithoutItsRegisterWindowsFails) {
  auto resources = card.Resources();
  // Only the windows of 128 bytes are taken out. The interrupt and the other register window stay,
  // which is why the trace shows real values for them and zero for pConfig alone.
  resources.erase(std::remove_if(resources.begin(), resources.end(),
                                 [](const plat::CardResource& r) { return r.length == 128; }),
                  resources.end());
  card.SetResources(resources);
  Start(kStatusMissingResources);
  EXPECT_TRUE(Traced("TORMAC: Fail! devext->Irql=11, devext->pBase=0xFEB01000, devext->pConfig=0x0"));
  // With no resources at all the start ends in a different status from the one for a missing
  // window.
  card.SetResources({});
  TearDown();
  Start(kStatusInsufficientResources);
}

TEST_F(FrameTest, AUartThatFailsItsScratchTestIsRetriedOnEveryFifthTick) {
  card.SetScratchFault(7, true);
  Start();
  EXPECT_FALSE(driver->HardwareReady());
  Advance(25);  // ticks 1, 2 and 3
  EXPECT_FALSE(driver->HardwareReady());
  // The fault is cleared between ticks 3 and 4 on purpose. Tick 4 then finds a working UART and
  // still leaves the hardware not ready, which shows that the retry waits for its tick and not for
  // the fault to go.
  card.SetScratchFault(7, false);
  Advance(10);  // tick 4: no retry
  EXPECT_EQ(driver->TickCount(), 4u);
  EXPECT_FALSE(driver->HardwareReady());
  Advance(10);  // tick 5
  EXPECT_TRUE(driver->HardwareReady());
  // The retry has to do the whole set-up, not just repeat the scratch test: the UART that failed
  // has its line settings too.
  EXPECT_EQ(card.LineSettings(7), "3 8N1");
}

TEST_F(FrameTest, HandlesNeedAStartedDeviceAndReadsStayPendingUntilCancelled) {
  Start();
  auto read = TmRequest::Plain(handle, RequestKind::kRead);
  EXPECT_EQ(driver->DispatchRead(read), kStatusPending);
  auto write = TmRequest::Plain(handle, RequestKind::kWrite);
  EXPECT_EQ(driver->DispatchWrite(write), kStatusPending);
  // Time alone must not complete a read; only a cancel, the closing of its handle or the stop of
  // the device does.
  Advance(50);
  EXPECT_FALSE(read->IsCompleted());
  read->Cancel();
  ASSERT_TRUE(read->IsCompleted());
  EXPECT_EQ(read->Status(), kStatusCancelled);
  EXPECT_TRUE(Traced("TORMAC: IRP Canceled"));
  EXPECT_EQ(driver->Close(handle), kStatusSuccess);  // the handle's clean-up ends the write
  EXPECT_EQ(write->Status(), kStatusCancelled);

  // The first handle is closed by now, so the stop of the device is tested with a read on a new
  // one.
  uint64_t second = 0;
  ASSERT_EQ(driver->Create(&second), kStatusSuccess);
  auto left = TmRequest::Plain(second, RequestKind::kRead);
  EXPECT_EQ(driver->DispatchRead(left), kStatusPending);
  // Minor code 4 is the Plug and Play stop request, as the trace below confirms. It cancels what
  // is pending, and afterwards both requests and new handles are refused.
  EXPECT_EQ(driver->Pnp(4), kStatusSuccess);
  EXPECT_EQ(left->Status(), kStatusCancelled) << "nothing stays pending on a stopped device";
  EXPECT_EQ(Status(IOCTL_TM_TEST, {}), kStatusDeviceRemoved);
  uint64_t late = 0;
  EXPECT_EQ(driver->Create(&late), kStatusDeviceRemoved);
  EXPECT_TRUE(Traced("TORMAC: StopDevice \\Device\\Tormac"));
}

TEST_F(FrameTest, TheEventLogGetsOneEntryFromLevelTwo) {
  for (int level : {0, 1, 2, 5}) {
    // The level is set before Start, and the driver is taken down after each level. The check is
    // for exactly one entry, so an entry carried over from level 2 would make level 5 fail.
    eventLogLevel = level;
    Start();
    EXPECT_EQ(driver->EventLogEntries(), level >= 2 ? 1 : 0) << level;
    EXPECT_TRUE(Traced("[[DRIVER SOFTWARE VERSION = 183]]"));
    TearDown();
  }
}

// Every test here begins with a driver already started on an unchanged card.
class ControlTest : public drvtest::DriverTest {
 protected:
  void SetUp() override { Start(); }
};

TEST_F(ControlTest, TransmitAndReceiveRequestsKeepTheirSizes) {
  EXPECT_EQ(Status(IOCTL_TM_TX, RegisterBlock(0, 0, 2)), kStatusSuccess);
  Bytes small(16, 0);
  small[4] = 5;
  EXPECT_EQ(Status(IOCTL_TM_TX, small), kStatusInvalidParameter);
  // A count of 8193 is refused, whereas the count of 0 above is a valid transmit of nothing.
  EXPECT_EQ(Status(IOCTL_TM_TX, RegisterBlock(0, 8193, 2)), kStatusInvalidParameter);
  EXPECT_EQ(Status(IOCTL_TM_RX, Bytes(12, 0), 100), kStatusInvalidParameter);

  SetMode(4, 2);  // the port event exists
  auto event = driver->OpenEvent("TmRxPortEvent_4");
  ASSERT_TRUE(event);
  // The event is set by hand and no data has arrived, so only the read below can be what resets
  // it.
  event->Set();
  Bytes in(16, 0);
  // The channel is in byte 12, so the input has to be longer than the 12 bytes refused above.
  in[12] = 4;
  auto rx = Ioctl(IOCTL_TM_RX, in, 8192);
  EXPECT_EQ(rx->Status(), kStatusSuccess);
  EXPECT_EQ(rx->Information(), 0u);
  EXPECT_FALSE(event->IsSet()) << "an empty read still resets the port event";
}

TEST_F(ControlTest, TheVersionAnswersAsTheOutputAllows) {
  // Six bytes are offered but the full answer is three. Room for two cuts it to two, and room for
  // one is an error.
  auto three = Ioctl(IOCTL_TM_GET_VERSION, {}, 6);
  EXPECT_EQ(three->Output(), (Bytes{183, 2, 0}));
  auto two = Ioctl(IOCTL_TM_GET_VERSION, {}, 2);
  EXPECT_EQ(two->Output(), (Bytes{183, 2}));
  EXPECT_EQ(Status(IOCTL_TM_GET_VERSION, {}, 1), kStatusInvalidParameter);
  // The driver is not restarted, so the revision is looked up when the request comes. A 4 in the
  // register takes the place of the 2 reported before.
  card.SetBoardRevisionRegister(4);  // a board that names its revision itself
  EXPECT_EQ(Ioctl(IOCTL_TM_GET_VERSION, {}, 3)->Output(), (Bytes{183, 4, 0}));
}

TEST_F(ControlTest, AMidiModeBelongsToOneChannelAtATime) {
  SetMode(3, TMCKRN_MIDISYNC1);
  SetMode(4, TMCKRN_MIDISYNC2);
  // Giving this mode to channel 6 takes it from channel 3. Channel 4 keeps its own, because the
  // rule holds for each MIDI mode separately and not for MIDI as a whole.
  SetMode(6, TMCKRN_MIDISYNC1);
  EXPECT_EQ(driver->Serial().Mode(3), uint32_t(TMCKRN_NONE));
  EXPECT_EQ(driver->Serial().Mode(6), uint32_t(TMCKRN_MIDISYNC1));
  EXPECT_EQ(driver->Serial().Mode(4), uint32_t(TMCKRN_MIDISYNC2));
  Bytes bad(8, 0);
  bad[0] = 12;
  EXPECT_EQ(Status(IOCTL_TM_SET_READ_NOTIFY, bad), kStatusInvalidParameter);
  EXPECT_TRUE(driver->OpenEvent("TmRxPortEvent_6"));
  EXPECT_TRUE(driver->Serial().HasReplyQueue(6) == false) << "MIDI modes get no reply queue";
  SetMode(11, TMCKRN_SONYPKT_CATCH_LTC);
  // The event name ends in the channel as one hex digit, so channel 11 is B.
  EXPECT_TRUE(driver->OpenEvent("TmRxPortEvent_B"));
  EXPECT_TRUE(driver->Serial().HasReplyQueue(11));
}

TEST_F(ControlTest, RegisterRequestsStayInsideTheCardsWindow) {
  struct Case {
    uint32_t code, offset, count, channel;
    NTSTATUS status;
  };
  // The window is 4096 bytes, and offset plus count may reach its end but not pass it: 4090 + 6 =
  // 4096 is accepted, 4095 + 2 = 4097 is not. Offset 4080 fails on channel 11 because a channel
  // adds its own base. 0xFFFFFFF0 + 32 wraps to 0x10 in 32 bits, so a plain sum would wrongly seem
  // to fit.
  const Case cases[] = {
      {IOCTL_TM_REGISTER_READ, 1, 7, 2, kStatusSuccess},        // what the program reads of a UART
      {IOCTL_TM_REGISTER_READ, 8, 1, 0, kStatusSuccess},        // board register 0x08
      {IOCTL_TM_REGISTER_READ, 4090, 16, 0, kStatusInvalidParameter},
      {IOCTL_TM_REGISTER_READ, 4090, 6, 0, kStatusSuccess},
      {IOCTL_TM_REGISTER_READ, 4080, 1, 11, kStatusInvalidParameter},
      {IOCTL_TM_REGISTER_READ, 0xFFFFFFF0u, 32, 1, kStatusInvalidParameter},
      {IOCTL_TM_REGISTER_READ, 0, 1, 12, kStatusInvalidParameter},
      {IOCTL_TM_REGISTER_WRITE, 4095, 2, 0, kStatusInvalidParameter},
      {IOCTL_TM_REGISTER_WRITE, 0, 9000, 0, kStatusInvalidParameter},
      {IOCTL_TC_WRITE, 4, 1, 0, kStatusInvalidParameter},
      {IOCTL_TC_WRITE, 2, 1, 0, kStatusSuccess},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.code << " " << std::dec << c.offset << "+" << c.count);
    // The data and the output size are the same for every row, so a status can only come from the
    // code, offset, count and channel.
    EXPECT_EQ(Status(c.code, RegisterBlock(c.offset, c.count, c.channel, Bytes(16, 0x30)), 184), c.status);
  }
  EXPECT_EQ(Status(IOCTL_TM_REGISTER_READ, Bytes(16, 0), 184), kStatusInvalidParameter) << "the block's own size";
  EXPECT_EQ(Status(IOCTL_TC_READ, {4}, 1), kStatusInvalidParameter);
  // Channel 0, register 8 is the board register the program sets for LTC.
  ASSERT_EQ(Status(IOCTL_TM_REGISTER_WRITE, RegisterBlock(8, 1, 0, {0x66})), kStatusSuccess);
  EXPECT_EQ(card.ReadRegister(0x08), 0x66);
  // Register 3 of a 16550-type UART is its line control, and 0x03 there means 8 data bits, no
  // parity and one stop bit. The read on channel 5 thus reaches that channel's own UART.
  auto lcr = Ioctl(IOCTL_TM_REGISTER_READ, RegisterBlock(3, 1, 5), 184);
  EXPECT_EQ(lcr->Output(), Bytes{0x03});
}

TEST_F(ControlTest, ACancelledMemoryShareCompletesCancelledAndIsNeverUsedAgain) {
  auto buffer = std::make_unique<plat::CardSharedBlock>();
  std::memset(static_cast<void*>(buffer.get()), 0, sizeof *buffer);
  buffer->size = plat::kSharedBlockSize;
  buffer->signature = plat::kSharedSignature;
  buffer->reply[1].currentFrame = 100;
  buffer->reply[1].currentFps = 25;
  auto share = TmRequest::Direct(handle, IOCTL_TM_MEMSHARE, reinterpret_cast<uint8_t*>(buffer.get()),
                                 plat::kSharedBlockSize);
  // The request stays pending for as long as the block is shared; its completion is what gives the
  // buffer back.
  ASSERT_EQ(driver->TmControl(share), kStatusPending);
  plat::ScriptedUartPeer* peer = Peer(1);
  SetMode(1, TMCKRN_SONYREPLY);
  // The last byte is the checksum, the sum of the others: 0x61 + 0x0C + 0x01 = 0x6E.
  peer->Feed({0x61, 0x0C, 0x01, 0x6E});
  Settle();
  EXPECT_EQ(peer->TakeSent(), drvtest::WithSum({0x74, 0x04, 0x00, 0x04, 0x00, 0x00}));  // frame 100: 4 s
  EXPECT_NE(buffer->channelData[1].queueIndex, 0) << "the received message went into the block";
  driver->CancelHandle(handle);
  ASSERT_TRUE(share->IsCompleted());
  EXPECT_EQ(share->Status(), kStatusCancelled);
  EXPECT_TRUE(Traced("Memshare Cancel"));
  // The copy is taken after the cancel has completed, so whatever the driver wrote while it owned
  // the block does not count as a difference.
  const plat::CardSharedBlock before = *buffer;
  // Frame 200 at 25 frames a second would be answered as 8 s. The zero time expected below
  // therefore shows that the block is no longer read.
  buffer->reply[1].currentFrame = 200;
  peer->Feed({0x61, 0x0C, 0x01, 0x6E});
  Settle();
  EXPECT_EQ(peer->TakeSent(), drvtest::WithSum({0x74, 0x04, 0x00, 0x00, 0x00, 0x00})) << "answered without a block";
  // The test's own change is undone first, so that any difference left would be the driver's
  // writing.
  buffer->reply[1].currentFrame = 100;
  EXPECT_EQ(std::memcmp(&before, buffer.get(), sizeof before), 0) << "the driver wrote nothing after the cancel";
}

TEST_F(ControlTest, ABlockThatClaimsMoreThanItHasIsUsedOnlyAsFarAsItReaches) {
  Bytes small(700, 0);
  // The block's size field says 7648, but the request hands over only 700 bytes. The limit has to
  // come from the length of the request, never from what the block says about itself.
  const uint32_t claimed = 7648, signature = kSignatureV4;
  std::memcpy(small.data(), &claimed, 4);
  std::memcpy(small.data() + 4, &signature, 4);
  auto share = TmRequest::Direct(handle, IOCTL_TM_MEMSHARE, small.data(), uint32_t(small.size()));
  ASSERT_EQ(driver->TmControl(share), kStatusPending);
  plat::ScriptedUartPeer* peer = Peer(11);
  SetMode(11, TMCKRN_SONYREPLY);
  // The message is valid because its checksum 0x11 equals 0x00 + 0x11, so it reaches the point
  // where it would be recorded for channel 11.
  peer->Feed({0x00, 0x11, 0x11});  // valid: would be recorded in a full block
  Settle();
  EXPECT_EQ(peer->TakeSent().size(), 5u);
  // The share has to end inside the test, since the small buffer is destroyed before the fixture's
  // TearDown runs.
  driver->CancelHandle(handle);
  EXPECT_EQ(share->Status(), kStatusCancelled);
}

TEST_F(ControlTest, EchoRingsAreLimitedAndRepeatedSetUpsReconnect) {
  // Byte 0 is the source, byte 1 the target, and the ring size starts at byte 4. The 20 bytes of
  // output hold the map from byte 8 on, one entry for each of the 12 channels with the channel it
  // echoes to; 12 means none.
  auto echo = [&](int from, int to, uint32_t size) {
    Bytes in(20, 0);
    in[0] = uint8_t(from);
    in[1] = uint8_t(to);
    std::memcpy(in.data() + 4, &size, 4);
    return Ioctl(IOCTL_TM_SET_ECHO, in, 20);
  };
  EXPECT_EQ(echo(2, 5, 65537)->Status(), kStatusInvalidParameter);
  EXPECT_EQ(echo(2, 5, 4096)->Status(), kStatusSuccess);
  EXPECT_EQ(echo(2, 5, 4096)->Status(), kStatusSuccess) << "the same pair is disconnected and connected again";
  auto moved = echo(2, 6, 512);  // the source's echo to 5 goes first
  EXPECT_EQ(moved->Status(), kStatusSuccess);
  const Bytes map = moved->Output();
  ASSERT_EQ(map.size(), 20u);
  EXPECT_EQ(map[8 + 2], 6);
  // Entries are kept by source, so channel 5 has none of its own: it was only ever a target.
  EXPECT_EQ(map[8 + 5], 12);
  auto bad = echo(12, 5, 16);
  EXPECT_EQ(bad->Status(), kStatusInvalidParameter);
  EXPECT_EQ(bad->Output().size(), 20u) << "the map comes back with the error";
  EXPECT_EQ(echo(2, 6, 0)->Output()[8 + 2], 12) << "size 0 disconnects";
}

TEST_F(ControlTest, ClosingAHandleForgetsOnlyWhatThatHandleMade) {
  uint64_t other = 0;
  ASSERT_EQ(driver->Create(&other), kStatusSuccess);
  ASSERT_EQ(Ioctl(IOCTL_TM_CREATE_EVENT, {})->Status(), kStatusSuccess);
  SetMode(2, TMCKRN_SONYREPLY);
  // Channel 8 is set up through the second handle and channel 2 through the first, so each close
  // has something to remove and something it must leave alone.
  SetMode(8, TMCKRN_EVERY, other);
  ASSERT_EQ(driver->Close(other), kStatusSuccess);
  EXPECT_EQ(driver->Serial().Mode(8), uint32_t(TMCKRN_NONE));
  EXPECT_FALSE(driver->OpenEvent("TmRxPortEvent_8"));
  EXPECT_EQ(driver->Serial().Mode(2), uint32_t(TMCKRN_SONYREPLY));
  EXPECT_TRUE(driver->OpenEvent("TmRxPortEvent_2"));
  EXPECT_TRUE(driver->OpenEvent("TmRxEvent"));
  ASSERT_EQ(driver->Close(handle), kStatusSuccess);
  // The common event goes with the handle that created it, just as the port events do.
  EXPECT_FALSE(driver->OpenEvent("TmRxEvent"));
  EXPECT_EQ(driver->Serial().Mode(2), uint32_t(TMCKRN_NONE));
}

TEST_F(ControlTest, UnknownAndMalformedRequestsAreRefused) {
  EXPECT_EQ(Status(0x223FFC, {}), kStatusInvalidParameter);
  EXPECT_TRUE(Traced("Rodevaro: unknown control code: 0x223FFC"));
  EXPECT_EQ(driver->TmControl(nullptr), kStatusInvalidParameter);
  // The control entry takes only control requests; a read handed to it is refused for its kind.
  auto read = TmRequest::Plain(handle, RequestKind::kRead);
  EXPECT_EQ(driver->TmControl(read), kStatusInvalidParameter);
  // The length of 16 is right here, so the refusal comes from the contents. The requests that
  // follow are each one byte short, or have a wrong length, instead.
  EXPECT_EQ(Status(IOCTL_GETSETMIDISYNC, Bytes(16, 2), 16), kStatusInvalidParameter);
  EXPECT_EQ(Status(IOCTL_VIDEOMODE_XCHG, Bytes(7, 0), 8), kStatusInvalidParameter);
  EXPECT_EQ(Status(IOCTL_TC_LTC_READ, {}, 23), kStatusInvalidParameter);
  EXPECT_EQ(Status(IOCTL_TM_SET_TRILEVEL, Bytes(3, 0)), kStatusInvalidParameter);
  EXPECT_EQ(Status(IOCTL_TM_DEBUG_ON, Bytes(2, 0)), kStatusInvalidParameter);
  EXPECT_TRUE(driver->DebugOn()) << "a bad debug request still switches the trace on";
  auto share = TmRequest::Direct(handle, IOCTL_TM_MEMSHARE, nullptr, 0);
  EXPECT_EQ(driver->TmControl(share), kStatusInvalidParameter);
  EXPECT_TRUE(share->IsCompleted()) << "no refused request stays pending";
}

TEST_F(ControlTest, TheCodesTheProgramUsesAnswerWithTheirCounts) {
  EXPECT_EQ(Ioctl(IOCTL_TM_TEST, {})->Information(), 0u);
  Bytes ltc(24, 0);
  for (int i = 0; i < 8; ++i) ltc[size_t(i)] = uint8_t(i);
  EXPECT_EQ(Ioctl(IOCTL_TC_LTC_WRITE, ltc)->Information(), 24u);
  EXPECT_EQ(Ioctl(IOCTL_TC_LTC_READ, {}, 24)->Information(), 24u);
  Bytes mode(8, 0);
  mode[0] = 0x7;
  mode[2] = 0x38;
  mode[4] = 129;
  mode[5] = 50;
  auto video = Ioctl(IOCTL_VIDEOMODE_XCHG, mode, 8);
  ASSERT_EQ(video->Information(), 8u);
  EXPECT_EQ(video->Output()[4], 129);
  EXPECT_EQ(video->Output()[5], 50);
  // Byte 4 of the mode must reach the timecode chip as well as come back in the answer.
  EXPECT_EQ(card.TimecodeRegister(0x32), 129);
  uint32_t tri = 0x201;
  Bytes word(4);
  std::memcpy(word.data(), &tri, 4);
  EXPECT_EQ(Ioctl(IOCTL_TM_SET_TRILEVEL, word)->Information(), 1u) << "the register read back";
  Bytes midi(16, 0);
  midi[2] = 0x1 | 0x4;
  midi[4] = 6;
  midi[6] = 25;
  // The request sets and reads in one call: the 16 bytes that come back show the settings now in
  // force.
  auto sync = Ioctl(IOCTL_GETSETMIDISYNC, midi, 16);
  ASSERT_EQ(sync->Information(), 16u);
  EXPECT_EQ(sync->Output()[4], 6);
  EXPECT_EQ(sync->Output()[6], 25);
  // Choosing channel 6 for MIDI output gives it a reply queue, which the MIDI receive modes do
  // not.
  EXPECT_TRUE(driver->Serial().HasReplyQueue(6));
}

TEST(TimecodeArithmetic, DropFrameLabelsBcdTimesAndDays) {
  struct Drop {
    uint32_t label, frames;
  };
  // Drop-frame counting skips two labels in each minute except every tenth. Label 18000 is ten
  // minutes, with nine minutes that skip, so 18000 - 18 = 17982 frames. Label 1802 is the first of
  // minute one and belongs to frame 1800. Each pair is checked in both directions.
  for (const Drop& d : {Drop{18000, 17982}, Drop{1802, 1800}, Drop{1799, 1799}, Drop{0, 0}, Drop{17982, 17964}}) {
    EXPECT_EQ(DropLabelToFrames(d.label), d.frames) << d.label;
    EXPECT_EQ(FramesToDropLabel(d.frames), d.label) << d.frames;
  }
  std::array<uint8_t, 4> bcd{};
  ASSERT_TRUE(EncodeBcdTime(1800, 30, true, &bcd));
  // The bytes run frames, seconds, minutes, hours. Frame 1800 has the drop label 1802, which is
  // 00:01:00:02, and the drop flag 0x40 on the frames byte makes 0x42.
  EXPECT_EQ(bcd, (std::array<uint8_t, 4>{0x42, 0x00, 0x01, 0x00}));
  ASSERT_TRUE(EncodeBcdTime(900000, 25, false, &bcd));
  // 900000 / 25 = 36000 seconds, which is 10 hours, written in BCD as 0x10.
  EXPECT_EQ(bcd, (std::array<uint8_t, 4>{0x00, 0x00, 0x00, 0x10}));
  // A rate of 0 must be refused, as no time can be worked out by dividing by it.
  EXPECT_FALSE(EncodeBcdTime(10, 0, false, &bcd));
  const uint8_t time[4] = {0x42, 0x00, 0x01, 0x00};
  EXPECT_EQ(NinePinTimeToFrames(time, 30, true), 1800u);
  std::string complaint;
  // Ten minutes of drop-frame hold 17982 frames and a day has 144 such spans: 17982 * 144 =
  // 2589408.
  EXPECT_EQ(FramesPerDay(30, true), 2589408u);
  EXPECT_EQ(FramesPerDay(24, false), 2073600u);
  // An unknown rate is reported and then counted as 25: 25 * 86400 = 2160000.
  EXPECT_EQ(FramesPerDay(29, false, [&](const char* t) { complaint = t; }), 2160000u);
  EXPECT_EQ(complaint, "Error - bad frameRate");
}

}  // namespace
