#include "control/net/NetPackets.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "control/net/NetAddress.h"
#include "control/net/tests/NetTestSupport.h"

using namespace netpkt;
using nettest::BytesOf;
using nettest::operator+;
using nettest::TextBytes;

namespace {

std::vector<uint8_t> Marker() { return std::vector<uint8_t>(kTextEndMarker, kTextEndMarker + 4); }

TEST(NetPackets, HeadersCarryTheMagicTwiceTheirSizeAndVersion) {
  const TcHeader tc = MakeTcHeader(kTcCacheStatusReply, 132);
  const std::vector<uint8_t> bytes = BytesOf(tc);
  const uint8_t magic[8] = {0x51, 0x4E, 0x36, 0x34, 0x50, 0x30, 0x31, 0x00};
  EXPECT_EQ(0, std::memcmp(bytes.data(), magic, 8));
  EXPECT_EQ(0, std::memcmp(bytes.data() + 28, magic, 8));
  EXPECT_EQ(36, bytes[8]);
  EXPECT_EQ(1, bytes[12]);
  EXPECT_EQ(132, bytes[16]);
  EXPECT_EQ(4, bytes[20]);
  EXPECT_TRUE(VerifyTcHeader(bytes.data(), bytes.size()));

  const NetHeader net = MakeNetHeader(kNetReadReply, 1000, 0, 0x123456789, 36881);
  const std::vector<uint8_t> n = BytesOf(net);
  EXPECT_EQ(0, std::memcmp(n.data() + 44, magic, 8));
  EXPECT_EQ(56, n[8]);
  EXPECT_EQ(0x89, n[32]);
  EXPECT_EQ(0x01, n[36]);
  EXPECT_EQ(36881 & 0xFF, n[40]);
  EXPECT_TRUE(VerifyNetHeader(n.data(), n.size()));
}

TEST(NetPackets, MalformedHeadersAreRejected) {
  struct Case {
    const char* what;
    std::size_t at;  // byte changed
    uint8_t value;
  };
  std::vector<Case> cases;
  for (std::size_t i = 0; i < 8; ++i) cases.push_back({"second magic", 28 + i, static_cast<uint8_t>(kMagic[i] ^ 0x20)});
  for (std::size_t i = 0; i < 8; ++i) cases.push_back({"first magic", i, static_cast<uint8_t>(kMagic[i] ^ 0x01)});
  cases.push_back({"size 35", 8, 35});
  cases.push_back({"size 37", 8, 37});
  cases.push_back({"version 2", 12, 2});
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = BytesOf(MakeTcHeader(kTcStop));
    bytes[c.at] = c.value;
    EXPECT_FALSE(VerifyTcHeader(bytes.data(), bytes.size())) << c.what << " at " << c.at;
    EXPECT_EQ(Frame::Bad, CheckTcFrame(bytes.data(), bytes.size()).status) << c.what << " at " << c.at;
  }
  // The 56-byte header the same way, with its own size.
  for (std::size_t at : {44u, 47u, 51u}) {
    std::vector<uint8_t> bytes = BytesOf(MakeNetHeader(kNetDebugListRequest));
    bytes[at] ^= 0xFF;
    EXPECT_FALSE(VerifyNetHeader(bytes.data(), bytes.size())) << at;
  }
  std::vector<uint8_t> bytes = BytesOf(MakeNetHeader(kNetDebugListRequest));
  bytes[8] = 36;
  EXPECT_FALSE(VerifyNetHeader(bytes.data(), bytes.size()));
  EXPECT_FALSE(VerifyTcHeader(bytes.data(), 35));
}

TEST(NetPackets, TextCommands) {
  struct Case {
    std::vector<uint8_t> bytes;
    bool valid;
    const char* reply;
  };
  const std::vector<Case> cases = {
      {TextBytes("!VSR%ORVIX[s]clip01.wav") + Marker(), true, "!VSR%ORVIX Add clip01.wav"},
      {TextBytes("!VSR%ORVIX[x]clip01.wav") + Marker(), true, "!VSR%ORVIX Unknown "},
      {TextBytes("!VSR%ORVIX[s]clip01.wav"), false, "!VSR%ORVIX Unknown "},
      {TextBytes("!VSR%ORVIX[s]c:clip.wav") + Marker(), true, "!VSR%ORVIX Add c"},
      {TextBytes("!VSR%ORVIX[s]a/b") + Marker(), true, "!VSR%ORVIX Add a"},
      {TextBytes("!VSR%ORVIX(s)clip") + Marker(), false, "!VSR%ORVIX Unknown "},
      {TextBytes("!VSR%ORVIX[s"), false, "!VSR%ORVIX Unknown "},
  };
  for (const Case& c : cases) {
    const TextCommand command = ParseTextCommand(c.bytes.data(), c.bytes.size());
    const std::string text(c.bytes.begin(), c.bytes.end());
    EXPECT_EQ(c.valid, command.valid) << text;
    EXPECT_EQ(c.reply, TextCommandReply(command)) << text;
  }
  // A 300-character name adds its first 259.
  const std::vector<uint8_t> longName = TextBytes("!VSR%ORVIX[s]" + std::string(300, 'n')) + Marker();
  EXPECT_EQ(std::string(259, 'n'), ParseTextCommand(longName.data(), longName.size()).name);
}

TEST(NetPackets, TransportStreamIsFramedByLengths) {
  const std::vector<uint8_t> stop = BytesOf(MakeTcHeader(kTcStop));
  // Every proper prefix needs more; the whole is one frame.
  for (std::size_t n = 1; n < stop.size(); ++n) EXPECT_EQ(Frame::NeedMore, CheckTcFrame(stop.data(), n).status) << n;
  FrameCheck check = CheckTcFrame(stop.data(), stop.size());
  EXPECT_EQ(Frame::Complete, check.status);
  EXPECT_EQ(36u, check.length);
  // Two in one segment: the first frame ends at 36.
  const std::vector<uint8_t> two = stop + BytesOf(MakeTcHeader(kTcPlay));
  EXPECT_EQ(36u, CheckTcFrame(two.data(), two.size()).length);
  // A payload length beyond the largest packet, or negative, is bad.
  for (int32_t payload : {133, -1, 0x7FFFFFFF}) {
    const std::vector<uint8_t> bytes = BytesOf(MakeTcHeader(kTcSetDvFramesLoad, payload));
    EXPECT_EQ(Frame::Bad, CheckTcFrame(bytes.data(), bytes.size()).status) << payload;
  }
  // A text command ends at its marker; without one it may grow to 512 bytes, no more.
  const std::vector<uint8_t> text = TextBytes("!VSR%ORVIX[s]a.wav") + Marker() + stop;
  check = CheckTcFrame(text.data(), text.size());
  EXPECT_EQ(Frame::Complete, check.status);
  EXPECT_TRUE(check.text);
  EXPECT_EQ(22u, check.length);
  const std::vector<uint8_t> endless = TextBytes("!VSR%ORVIX[s]" + std::string(600, 'a'));
  EXPECT_EQ(Frame::NeedMore, CheckTcFrame(endless.data(), 511).status);
  EXPECT_EQ(Frame::Bad, CheckTcFrame(endless.data(), endless.size()).status);
  // Bytes that begin neither form are refused at once.
  const std::vector<uint8_t> junk = TextBytes("GET / HTTP/1.0");
  EXPECT_EQ(Frame::Bad, CheckTcFrame(junk.data(), junk.size()).status);
}

TEST(NetPackets, NetworkStreamBoundsEveryDataLength) {
  struct Case {
    int32_t command;
    int32_t dataLength;
    Frame status;
    std::size_t length;
  };
  const Case cases[] = {
      {kNetHello, 256, Frame::NeedMore, 312},
      {kNetHello, 100, Frame::Bad, 0},
      {kNetReadRequest, 0, Frame::NeedMore, 736},
      {kNetReadRequest, 4, Frame::Bad, 0},
      {kNetWriteRequest, 1000, Frame::NeedMore, 1736},
      {kNetWriteRequest, kMaxFileCount + 1, Frame::Bad, 0},
      {kNetWriteRequest, -1, Frame::Bad, 0},
      {kNetDebugListRequest, 0, Frame::Complete, 56},
      {kNetDebugUpdate, 316 * 2 + 100, Frame::NeedMore, 56 + 316 * 2 + 100},
      {kNetDebugUpdate, 316 * 5000, Frame::Bad, 0},
      {77, 0x40000000, Frame::Bad, 0},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> bytes = BytesOf(MakeNetHeader(c.command, c.dataLength));
    const FrameCheck check = CheckNetFrame(bytes.data(), bytes.size());
    EXPECT_EQ(c.status, check.status) << c.command << " " << c.dataLength;
    if (c.status != Frame::Bad) {
      EXPECT_EQ(c.length, check.length) << c.command;
    }
  }
}

TEST(NetPackets, FileRequestNameIsTakenUpToItsTerminator) {
  FileRequest request = MakeFileRequest(kNetReadRequest, u"media\\clip.dv", 12, 34);
  EXPECT_EQ(u"media\\clip.dv", RequestName(request));
  std::fill(std::begin(request.name), std::end(request.name), u'x');  // no terminator
  EXPECT_EQ(258u, RequestName(request).size());
  EXPECT_EQ(-1, request.minusOne);
  EXPECT_EQ(25, request.twentyFive);
}

TEST(NetAddress, ParsesDottedFormsAndLists) {
  NetAddress a;
  EXPECT_TRUE(a.Resolve("10.1.2.3:40000"));
  EXPECT_EQ("10.1.2.3:40000", a.ToText());
  EXPECT_EQ("10.1.2.3", a.AddressText());
  const NetAddress before = a;
  for (const char* bad : {"10.1.2.300", "10.1.2.3:70000", "10.1.2.3:", "1.2.3", "10.1.2.3x"}) {
    EXPECT_FALSE(NetAddress::ParseDotted(bad, &a)) << bad;
  }
  EXPECT_FALSE(a.Resolve("no-such-host.invalid"));
  EXPECT_EQ(before, a);
  std::vector<NetAddress> list;
  EXPECT_TRUE(ParseAddressList("127.0.0.1, 10.0.0.2;192.168.1.9", &list));
  ASSERT_EQ(3u, list.size());
  EXPECT_EQ("192.168.1.9", list[2].AddressText());
  std::string bad;
  EXPECT_FALSE(ParseAddressList("127.0.0.1 somehost", &list, &bad));
  EXPECT_EQ("somehost", bad);
}

}  // namespace
