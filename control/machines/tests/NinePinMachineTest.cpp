// The 9-pin family on the manual clock: the command and device tables against the
// protocol's byte values, time code and speed bytes, the master's queue, polling,
// time-outs, receiving and status decoding, the slave's actions and replies, the ADR
// point ring, the patch machine's per-port receivers, and the port configuration a
// rack file carries.
#include <cmath>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <vector>

#include "control/card/MultiPortCommProcessor.h"
#include "control/card/VConnection.h"
#include "control/machines/MachineClasses.h"
#include "control/machines/NinePinCommandTable.h"
#include "control/machines/NinePinMasterMachine.h"
#include "control/machines/NinePinSlaveMachine.h"
#include "control/machines/PatchMachine.h"
#include "control/machines/PortConfig.h"
#include "control/machines/tests/MachineTestSupport.h"
#include "platform/WinText.h"
#include "platform/tests/ScopedTempFolder.h"
#include "runtime/FileArchive.h"

namespace {

using NpBytes = std::vector<uint8_t>;

NpBytes NpWithSum(NpBytes b) {
  b.push_back(ninepin::Checksum(b.data(), int(b.size())));
  return b;
}

/// A byte stream that keeps what the machine sends and hands it bytes.
class NpLine : public VConnection {
 public:
  bool SendByte(uint8_t byte) override { return Send(&byte, 1); }
  bool Send(const uint8_t* bytes, int count) override {
    std::lock_guard<std::mutex> lock(m_lock);
    sent.emplace_back(bytes, bytes + count);
    return true;
  }
  int GetPendingOutput() override { return 0; }
  int Read(uint8_t*, int) override { return 0; }
  int Peak() override { return 0; }
  void SetReceiveCallback(ReceiveCallback callback, void* data) override {
    m_callback = callback;
    m_data = data;
  }
  const char* GetClassName() override { return "NpLine"; }
  void Feed(const NpBytes& bytes) {
    for (uint8_t b : bytes) m_callback(m_data, b);
  }
  bool HasCallback() const { return m_callback != nullptr; }
  std::vector<NpBytes> sent;

 private:
  std::mutex m_lock;
  ReceiveCallback m_callback = nullptr;
  void* m_data = nullptr;
};

struct NpRequests {
  static void Take(void* data, const MachineRequest& r) { static_cast<NpRequests*>(data)->list.push_back(r); }
  std::vector<MachineRequest> list;
};

class NinePinTest : public MachineTest {
 protected:
  /// One poll field after `ms` milliseconds.
  void Poll(NinePinMasterMachine& m, int64_t ms = 20) {
    Advance(ms);
    m.ProcessVsync(Now(), ++m_tick, SAMPLE64(int64_t(0)));
  }
  int32_t m_tick = 0;
};

TEST(NinePinTableTest, RowCountsAndRowsMatchTheProtocolBytes) {
  ASSERT_EQ(ninepin::kCommandCount, 97);
  ASSERT_EQ(ninepin::kDeviceTypeCount, 78);
  const NinePinCommand* c = ninepin::Commands();
  struct Row {
    int index;
    uint8_t b0, b1;
    int count, reply, receive, send;
    const char* name;
  } rows[] = {
      {0, 0x61, 0x0C, 1, 3, 0, 5, "Current Time Sense"}, {1, 0x61, 0x20, 1, 6, 0, 4, "Status Sense"},
      {20, 0x24, 0x31, 4, 1, 1, 3, "Cue up with Data"},  {18, 0x20, 0x23, -1, 1, 18, 22, "Shuttle Rev"},
      {85, 0x74, 0x04, 4, 0, 31, 0, "LTC Time Data"},    {95, 0x12, 0x11, 1, 0, 32, 0, "Device Type Reply"},
      {96, 0xC5, 0x80, 5, 1, 34, 0, "ADR point Data Preset  10 01  Ack"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.index);
    EXPECT_EQ(c[r.index].byte0, r.b0);
    EXPECT_EQ(c[r.index].byte1, r.b1);
    EXPECT_EQ(c[r.index].dataCount, r.count);
    EXPECT_EQ(c[r.index].replyKind, r.reply);
    EXPECT_EQ(c[r.index].receiveAction, r.receive);
    EXPECT_EQ(c[r.index].sendAction, r.send);
    EXPECT_STREQ(c[r.index].name, r.name);
  }
  // Lookup by group nibble and command, first match; send actions.
  EXPECT_EQ(ninepin::FindCommand(0x61, 0x20), 1);
  EXPECT_EQ(ninepin::FindCommand(0x42, 0x30), 48);
  EXPECT_EQ(ninepin::FindCommand(0x12, 0x11), 95);
  EXPECT_EQ(ninepin::FindCommand(0x20, 0x99), -1);
  EXPECT_EQ(ninepin::FindSendAction(ninepin::kSendShuttleRev), 18);
  NinePinDeviceType d;
  ASSERT_TRUE(ninepin::GetDeviceTypeEntry(23, &d));
  EXPECT_EQ(d.id, 0x2025);
  EXPECT_STREQ(d.name, "Betacam BVW-75");
  ASSERT_TRUE(ninepin::GetDeviceTypeEntry(77, &d));
  EXPECT_STREQ(d.name, "Orvix (NTSC)");
  EXPECT_FALSE(ninepin::GetDeviceTypeEntry(78, &d));
  EXPECT_STREQ(ninepin::DeviceTypeName(0x202D), "Betacam BVW-75PM");
  EXPECT_EQ(ninepin::DeviceTypeName(0x1234), nullptr);
}

TEST(NinePinTableTest, TimeCodeAndSpeedBytes) {
  uint8_t b[4];
  ninepin::FrameToBcd(90125, 25, false, b);
  EXPECT_EQ(NpBytes(b, b + 4), (NpBytes{0x00, 0x05, 0x00, 0x01}));
  ninepin::FrameToBcd(2 * 90125, 50, false, b);  // halved first
  EXPECT_EQ(NpBytes(b, b + 4), (NpBytes{0x00, 0x05, 0x00, 0x01}));
  int64_t f = 0;
  ASSERT_TRUE(ninepin::BcdToFrame(b, 50, false, &f));
  EXPECT_EQ(f, 2 * 90125);
  // Drop frame: 00:01:00;02 is frame 1800 at 30 fps; the label carries bit 6.
  ninepin::FrameToBcd(1800, 30, true, b);
  EXPECT_EQ(NpBytes(b, b + 4), (NpBytes{0x42, 0x00, 0x01, 0x00}));
  ASSERT_TRUE(ninepin::BcdToFrame(b, 30, true, &f));
  EXPECT_EQ(f, 1800);
  const uint8_t notBcd[4] = {0x0A, 0, 0, 0};
  EXPECT_FALSE(ninepin::BcdToFrame(notBcd, 25, false, &f));

  const uint8_t one[1] = {64}, two[2] = {64, 128}, zeros[2] = {0, 0};
  EXPECT_DOUBLE_EQ(ninepin::GetJogVarSpeed(one, 1), 1.0);
  EXPECT_NEAR(ninepin::GetJogVarSpeed(two, 2), (1.0 + std::pow(10.0, 1.0 / 32)) / 2, 1e-12);
  EXPECT_EQ(ninepin::GetJogVarSpeed(zeros, 2), 0.0);
  LogCapture log;
  EXPECT_EQ(ninepin::GetJogVarSpeed(two, 3), 0.0);
  EXPECT_EQ(log.Count("GetJogVarSpeed error incorrect byte count 3"), 1);
  EXPECT_EQ(ninepin::EncodeSpeedByte(10000), 64);
  EXPECT_EQ(ninepin::EncodeSpeedByte(-100000), 96);
  EXPECT_EQ(ninepin::EncodeSpeedByte(50), 0);
}

TEST_F(NinePinTest, ClassKeysMakeTheNinePinClasses) {
  for (const char* key : {"9PinSlave", "9PinMaster", "PatchMachine"}) {
    const Ptr<VMachine> m = CreateMachineByClassKey(key);
    ASSERT_TRUE(m) << key;
    EXPECT_STREQ(m->GetClassName(), key);
  }
  EXPECT_STREQ(CreateMachineByClassKey("9PinSlave")->GetTypeName(), "Sony 9-Pin Slave");
  EXPECT_STREQ(CreateMachineByClassKey("9PinMaster")->GetTypeName(), "Sony 9-Pin Master");
  EXPECT_STREQ(CreateMachineByClassKey("PatchMachine")->GetTypeName(), "Patch");
}

TEST_F(NinePinTest, LocateSendsOneCueUpAndPollsFallOnEverySeventh) {
  Ptr<NinePinMasterMachine> m(new NinePinMasterMachine());
  NpLine line;
  m->SetConnection(&line);
  SAMPLE64 t;
  t.SetHMSF(1, 0, 0, 0, 0, 0);
  m->Locate(t);
  m->Locate(t);  // the same target within a second: one command
  std::vector<int> statusPolls;
  int cues = 0;
  for (int poll = 1; poll <= 25; ++poll) {
    const std::size_t before = line.sent.size();
    Poll(*m);
    for (std::size_t i = before; i < line.sent.size(); ++i) {
      if (line.sent[i] == NpBytes({0x24, 0x31, 0x00, 0x00, 0x00, 0x01, 0x56})) ++cues;
      if (line.sent[i] == NpBytes({0x61, 0x20, 0x0E, 0x8F})) statusPolls.push_back(poll);
    }
    line.Feed(NpWithSum({0x10, 0x01}));
  }
  EXPECT_EQ(cues, 1);
  EXPECT_EQ(statusPolls, (std::vector<int>{7, 14, 21}));
  m->SetConnection(nullptr);
}

TEST_F(NinePinTest, TransportCommandsQueueTheirMessages) {
  Ptr<NinePinMasterMachine> m(new NinePinMasterMachine());
  NpLine line;
  m->SetConnection(&line);
  m->Varispeed(10000);
  m->Shuttle(-100000);  // purges the varispeed
  Poll(*m);
  m->Play();
  Poll(*m);
  m->SetMasterStop(VMachine::kPause);
  m->Stop();
  Poll(*m, 5);  // within 11 ms of the last send: nothing
  Poll(*m, 10);
  ASSERT_EQ(line.sent.size(), 3u);
  EXPECT_EQ(line.sent[0], NpWithSum({0x21, 0x23, 96}));
  EXPECT_EQ(line.sent[1], NpWithSum({0x20, 0x01}));
  EXPECT_EQ(line.sent[2], NpWithSum({0x21, 0x11, 0x00}));
  // A full queue drops the command with its message.
  for (int i = 0; i < 50; ++i) m->RequestDeviceType();
  EXPECT_EQ(m->GetQueuedCommandCount(), 49);
  EXPECT_EQ(m_log.Count("Q overflow with 8"), 1);
  m->SetConnection(nullptr);
}

TEST_F(NinePinTest, SilentDeviceTimesOutAndIsAskedForItsTypeEveryTwentyTicks) {
  Ptr<NinePinMasterMachine> m(new NinePinMasterMachine());
  NpLine line;
  m->SetConnection(&line);
  m->Play();
  Poll(*m);
  ASSERT_EQ(line.sent.size(), 1u);
  Advance(39);
  EXPECT_FALSE(m->IsTimedOut());
  Poll(*m, 1);  // 40 ms after the send
  EXPECT_TRUE(m->IsTimedOut());
  EXPECT_EQ(m->GetStatusText(), "**TIME-OUT**");
  for (int i = 0; i < 41; ++i) Poll(*m);
  std::vector<NpBytes> after(line.sent.begin() + 1, line.sent.end());
  EXPECT_EQ(after.size(), 2u);
  for (const NpBytes& b : after) EXPECT_EQ(b, NpBytes({0x00, 0x11, 0x11}));
  line.Feed(NpWithSum({0x12, 0x11, 0x20, 0x25}));
  EXPECT_FALSE(m->IsTimedOut());
  EXPECT_EQ(m->GetDeviceType(), 0x2025);
  m->SetConnection(nullptr);
}

TEST_F(NinePinTest, ReceivingDiscardsPausedAndOversizedMessages) {
  Ptr<NinePinMasterMachine> m(new NinePinMasterMachine());
  NpLine line;
  m->SetConnection(&line);
  std::vector<NpBytes> got;
  m->SetMessageObserver([&](bool sent, const uint8_t* b, int n) {
    if (!sent) got.emplace_back(b, b + n);
  });
  // 20 ms between the first two bytes: the first is dropped, the next starts afresh.
  line.Feed({0x20});
  Advance(20);
  line.Feed(NpWithSum({0x10, 0x01}));
  EXPECT_EQ(m_log.Count("Sony Timeout received=1"), 1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], NpWithSum({0x10, 0x01}));
  // A bad checksum is logged and the message still used.
  line.Feed({0x12, 0x11, 0x20, 0x25, 0x00});
  EXPECT_EQ(m_log.Count("********* Bad Sony CheckSum"), 1);
  EXPECT_EQ(m->GetDeviceType(), 0x2025);
  // A time reply with too few data bytes is not read past its end.
  line.Feed(NpWithSum({0x72, 0x04, 0x00, 0x00}));
  EXPECT_EQ(m_log.Count("Short Sony packet"), 1);
  m->SetConnection(nullptr);
}

TEST_F(NinePinTest, StatusDecodingSetsFlagsAndReportsTransportChanges) {
  Ptr<NinePinMasterMachine> m(new NinePinMasterMachine());
  NpRequests requests;
  m->SetStateCallback(&NpRequests::Take, &requests);
  NpLine line;
  m->SetConnection(&line);
  // Playing, servo locked, edit preset tracks 0 and 1 with the preset flag, tracks 0-2 armed.
  NpBytes status = {0x7E, 0x20, 0x00, 0x01, 0x80, 0x00, 0x00, 0x13, 0, 0, 0, 0, 0, 0, 0x07, 0};
  line.Feed(NpWithSum(status));
  EXPECT_TRUE(m->IsPlaying());
  EXPECT_TRUE(m->IsServoLocked());
  EXPECT_FALSE(m->IsStopped());
  EXPECT_TRUE(m->GetPresetFlag());
  EXPECT_TRUE(m->IsMachineTrackPreset(1));
  EXPECT_FALSE(m->IsMachineTrackPreset(2));
  EXPECT_TRUE(m->IsTrackArmed(2));
  EXPECT_FALSE(m->IsTrackArmed(3));
  EXPECT_EQ(m->GetSpeed(), 10000);
  ASSERT_EQ(requests.list.size(), 1u);
  EXPECT_EQ(requests.list[0].command, 7);
  EXPECT_EQ(requests.list[0].execute, 0);
  line.Feed(NpWithSum({0x72, 0x20, 0x00, 0x20}));  // stopped
  ASSERT_EQ(requests.list.size(), 2u);
  EXPECT_EQ(requests.list[1].command, 6);
  EXPECT_EQ(m->GetStatusText(), "Stop");
  m->SetStateCallback(nullptr, nullptr);
  m->SetConnection(nullptr);
}

TEST_F(NinePinTest, SlaveActionsPostRequestsAndGuardRecord) {
  Ptr<NinePinSlaveMachine> s(new NinePinSlaveMachine());
  NpRequests requests;
  s->SetStateCallback(&NpRequests::Take, &requests);
  NpLine line;
  s->SetConnection(&line);
  line.Feed(NpWithSum({0x20, 0x01}));                          // Play
  line.Feed(NpWithSum({0x20, 0x00}));                          // Stop
  line.Feed(NpWithSum({0x24, 0x31, 0x00, 0x05, 0x00, 0x01}));  // Cue up 01:00:05:00
  line.Feed(NpWithSum({0x21, 0x12, 64}));                      // Var Fwd at play speed
  ASSERT_EQ(requests.list.size(), 4u);
  EXPECT_EQ(requests.list[0].command, 7);
  EXPECT_EQ(requests.list[1].command, 6);
  EXPECT_EQ(requests.list[2].command, 1);
  EXPECT_EQ(requests.list[2].GetValue64(), 90125 * 1920);
  EXPECT_EQ(requests.list[3].command, 14);
  EXPECT_EQ(requests.list[3].GetValue64(), 10000);
  // Line noise must not start a take: a bad-checksum Record or Edit On is dropped.
  line.Feed({0x20, 0x02, 0x00});
  line.Feed({0x20, 0x65, 0x00});
  EXPECT_EQ(requests.list.size(), 4u);
  line.Feed(NpWithSum({0x20, 0x65}));
  ASSERT_EQ(requests.list.size(), 5u);
  EXPECT_EQ(requests.list[4].command, 5);
  // Edit preset 0x10 arms with only the preset flag; 0x00 0x00 disarms.
  line.Feed(NpWithSum({0x41, 0x30, 0x10}));
  EXPECT_TRUE(s->AreTracksArmed());
  EXPECT_TRUE(s->GetPresetFlag());
  for (int t = 0; t < 8; ++t) EXPECT_FALSE(s->IsRecordPresetTrack(t) || s->IsEditPresetTrack(t));
  line.Feed(NpWithSum({0x42, 0x30, 0x00, 0x00}));
  EXPECT_FALSE(s->AreTracksArmed());
  EXPECT_EQ(requests.list.size(), 5u);  // edit presets post nothing
  s->SetStateCallback(nullptr, nullptr);
  s->SetConnection(nullptr);
}

TEST_F(NinePinTest, SlaveAnswersItselfWithoutKernelMode) {
  Ptr<NinePinSlaveMachine> s(new NinePinSlaveMachine());
  MachineSettings settings = s->GetSettings();
  settings.kernelMode = 0;
  s->SetSettings(settings);
  s->SetDeviceType(0xF9A4);
  NpLine line;
  s->SetConnection(&line);
  SAMPLE64 t;
  t.SetHMSF(10, 0, 0, 0, 0, 0);
  s->Locate(t);
  line.Feed(NpWithSum({0x00, 0x11}));
  line.Feed(NpWithSum({0x61, 0x0C, 0x01}));
  line.Feed(NpWithSum({0x61, 0x20, 0x12}));  // status bytes 1 and 2
  line.Feed(NpWithSum({0x20, 0x01}));
  ASSERT_EQ(line.sent.size(), 4u);
  EXPECT_EQ(line.sent[0], NpWithSum({0x12, 0x11, 0xF9, 0xA4}));
  EXPECT_EQ(line.sent[1], NpWithSum({0x74, 0x04, 0x00, 0x00, 0x00, 0x10}));
  EXPECT_EQ(line.sent[2], NpWithSum({0x72, 0x20, 0xA0, 0x00}));  // stopped, tape in
  EXPECT_EQ(line.sent[3], NpWithSum({0x10, 0x01}));
  // A preroll preset of 5 s is what preroll time sense answers. Edit preset sense
  // answers the count of its request byte's low three bits (all seven with bit 3), as
  // many as the track layout holds: two in the standard layout (the edit-preset byte
  // and the record-preset tracks), seven with 24 or 48 tracks.
  line.Feed(NpWithSum({0x44, 0x31, 0x00, 0x05, 0x00, 0x00}));
  line.Feed(NpWithSum({0x60, 0x31}));
  line.Feed(NpWithSum({0x42, 0x30, 0x13, 0x05}));  // edit preset: tracks 0 and 1, flag, record 0 and 2
  ASSERT_EQ(line.sent.size(), 7u);
  EXPECT_EQ(line.sent[4], NpWithSum({0x10, 0x01}));
  EXPECT_EQ(line.sent[5], NpWithSum({0x74, 0x31, 0x00, 0x05, 0x00, 0x00}));
  const uint8_t preset = s->GetEditPresetStatusByte(), record = s->GetArmedTracksNibble();
  EXPECT_EQ(preset, 0x53);
  EXPECT_EQ(record, 0x05);
  struct Sense {
    int layout;
    uint8_t request;
    std::size_t count;
  };
  const Sense senses[] = {{0, 0x07, 2}, {0, 0x0F, 2}, {0, 0x01, 1}, {0, 0x12, 1}, {0, 0x22, 0},
                          {1, 0x07, 7}, {1, 0x08, 7}, {1, 0x02, 2}, {2, 0x27, 5}};
  for (const Sense& c : senses) {
    settings = s->GetSettings();
    settings.trackLayout = c.layout;
    s->SetSettings(settings);
    line.sent.clear();
    line.Feed(NpWithSum({0x61, 0x30, c.request}));
    ASSERT_EQ(line.sent.size(), 1u) << c.layout << " " << int(c.request);
    const NpBytes& reply = line.sent[0];
    ASSERT_EQ(reply.size(), 2u + c.count + 1u) << c.layout << " " << int(c.request);
    EXPECT_EQ(reply[0], 0x70 + c.count);
    EXPECT_EQ(reply[1], 0x30);
    if (c.layout == 0) {
      const uint8_t both[2] = {preset, record};
      for (std::size_t i = 0; i < c.count; ++i) EXPECT_EQ(reply[2 + i], both[(c.request >> 4) + i]);
    }
  }
  s->SetConnection(nullptr);
}

TEST_F(NinePinTest, AdrRingHoldsNineAndDropsTheTenth) {
  AdrPointQueue& q = TheAdrPointQueue();
  q.Clear();
  Ptr<NinePinSlaveMachine> s(new NinePinSlaveMachine());
  NpLine line;
  s->SetConnection(&line);
  for (int i = 0; i < 10; ++i) line.Feed(NpWithSum({0xC5, 0x80, 0x00, uint8_t(i), 0x00, 0x00, 0x01}));
  EXPECT_EQ(q.Count(), 9);
  EXPECT_EQ(m_log.Count("Q overflow with 9"), 1);
  SAMPLE64 first;
  ASSERT_TRUE(q.Pop(&first));
  EXPECT_EQ(FRAME(first).GetValue(), 90000);
  q.Clear();
  s->SetConnection(nullptr);
}

TEST_F(NinePinTest, PatchMachinesKeepTheirPacketsApart) {
  Ptr<PatchMachine> a(new PatchMachine()), b(new PatchMachine());
  NpLine a0, b0;
  a->SetConnection(&a0);
  b->SetConnection(&b0);
  // Bytes of both machines interleaved: each assembles its own.
  const NpBytes typeA = NpWithSum({0x12, 0x11, 0x20, 0x25}), typeB = NpWithSum({0x12, 0x11, 0xF9, 0xA4});
  for (std::size_t i = 0; i < typeA.size(); ++i) {
    a->ReceivePortByte(1, typeA[i]);
    b->ReceivePortByte(1, typeB[i]);
  }
  EXPECT_EQ(a->GetDeviceType(), 0x2025);
  EXPECT_EQ(b->GetDeviceType(), 0xF9A4);
  // The active port follows the time data.
  const NpBytes time = NpWithSum({0x74, 0x04, 0, 0, 0, 1});
  for (uint8_t x : time) a->ReceivePortByte(1, x);
  EXPECT_EQ(a->GetActivePort(), 1);
  for (uint8_t x : time) a->ReceivePortByte(0, x);
  EXPECT_EQ(a->GetActivePort(), 0);
  // A packet half received on one port is not completed by the other's bytes.
  a->ReceivePortByte(0, 0x12);
  a->ReceivePortByte(0, 0x11);
  for (uint8_t x : NpWithSum({0x10, 0x01})) a->ReceivePortByte(1, x);
  for (uint8_t x : NpBytes{0x20, 0x26, 0x69}) a->ReceivePortByte(0, x);
  EXPECT_EQ(a->GetDeviceType(), 0x2026);
  a->SetConnection(nullptr);
  b->SetConnection(nullptr);
}

}  // namespace

// The port configuration of a rack file: names and descriptions of the twelve ports go
// out with the file and come back into the comm card's processor when it is read.
namespace {

TEST(NinePinPortConfigTest, PortNamesTravelWithTheRackFile) {
  ScopedTempFolder folder("orvix-port-config");
  const std::filesystem::path file = folder.Path() / "ports.avr";
  MultiPortCommProcessor& card = PciCommsCard();
  card.SetPortName(2, u"Deck A");
  card.SetPortDescription(2, u"The deck on the left, a name longer than it may be kept in full by the rack");
  {
    FileArchive archive;
    archive.Create(true, plat::Utf8ToUtf16(file.string()).c_str());
    archive.AddObject(Ptr<VObject>(new PortConfig()));
    archive.StoreAll();
  }
  card.SetPortName(2, u"");
  card.SetPortDescription(2, u"");
  EXPECT_EQ(std::u16string(card.GetPortName(2)), u"VTR 1");
  {
    FileArchive archive;
    archive.Create(false, plat::Utf8ToUtf16(file.string()).c_str());
    const Ptr<VObject> root = archive.GetNextObject();
    ASSERT_TRUE(root);
    EXPECT_STREQ(root->GetClassName(), "PortConfig");
  }
  EXPECT_EQ(std::u16string(card.GetPortName(2)), u"Deck A");
  EXPECT_EQ(std::u16string(card.GetPortDescription(2)).size(), 63u);
  EXPECT_EQ(std::u16string(card.GetPortName(6)), u"MIDI 1");
  card.SetPortName(2, u"");
  card.SetPortDescription(2, u"");
}

}  // namespace
