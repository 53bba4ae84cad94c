// The push decoder: sequence headers, output layouts, and pictures handed over once
// each, in display order, as ffmpeg decodes them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/md5.h>
}

#include "platform/tests/ScopedTempFolder.h"
#include "runtime/tests/ConfigTestSupport.h"
#include "video/MpegDecoderWrapper.h"
#include "platform/tests/StreamBytes.h"

namespace {

/// A sequence header of 720x576 with the given values (ISO/IEC 13818-2 6.2.2.1).
std::vector<uint8_t> SequenceHeader(int aspect, int rateCode, int bitRateValue, int bufferValue) {
  // The sequence header start code, then eight bytes for the packed fields filled in below.
  std::vector<uint8_t> b = {0, 0, 1, 0xB3, 0, 0, 0, 0, 0, 0, 0, 0};
  const int w = 720, h = 576;
  // Width and height take 12 bits each, packed into three bytes: 720 is 0x2D0 and 576 is 0x240,
  // giving 2D 02 40.
  b[4] = uint8_t(w >> 4);
  b[5] = uint8_t((w & 15) << 4 | h >> 8);
  b[6] = uint8_t(h & 0xFF);
  b[7] = uint8_t(aspect << 4 | rateCode);
  // The bit rate value has 18 bits, split 8, 8 and 2. 125,000 gives 7A 12, with both remaining
  // bits zero.
  b[8] = uint8_t(bitRateValue >> 10);
  b[9] = uint8_t(bitRateValue >> 2);
  // Holds the last two rate bits, a marker bit that must be 1, and the top five of the ten buffer
  // size bits. For 125,000 and 112 this is 0x23.
  b[10] = uint8_t((bitRateValue & 3) << 6 | 1 << 5 | bufferValue >> 5);
  // The low three bits stay zero. Two of them say whether quantiser matrices follow, so the header
  // ends after these 12 bytes.
  b[11] = uint8_t((bufferValue & 31) << 3);
  return b;
}

TEST(MpegSequenceHeaderTest, HeaderValuesGiveTheStreamDescription) {
  MpegSequenceHeader h;
  // Together with the header's own zeros this makes four in a row. The start code is the last two
  // of them plus the 1, so the search must answer 3 and not stop at the first zero.
  std::vector<uint8_t> bytes = {0xFF, 0x00, 0x00};
  const auto header = SequenceHeader(3, 3, 0x3FFFF, 115);
  bytes.insert(bytes.end(), header.begin(), header.end());
  ASSERT_EQ(FindMpegSequenceHeader(bytes.data(), int64_t(bytes.size()), &h), 3);
  EXPECT_EQ(h.width, 720);
  EXPECT_EQ(h.height, 576);
  EXPECT_EQ(h.bitRateValue, 0x3FFFF);
  EXPECT_EQ(h.bufferSizeValue, 115);
  const MpegStreamDescription d = DescribeMpegStream(h);
  // 0x3FFFF, all 18 bits set, is the value that marks a variable rate.
  EXPECT_EQ(d.bitRate, 0);  // variable bit rate
  // The buffer size counts units of 16,384 bits: 115 * 16,384 = 1,884,160. The rounded size below
  // is the next multiple of 65,536, which is 29 * 65,536.
  EXPECT_EQ(d.bufferBits, 1884160);
  EXPECT_EQ(d.bufferBitsRounded, 1900544);
  // Ticks of a 27 MHz clock: 27,000,000 / 25.
  EXPECT_EQ(d.framePeriod, 1080000);
  EXPECT_EQ(d.aspectX, 16);
  EXPECT_EQ(d.aspectY, 9);
  EXPECT_EQ(d.flags, 0x7Du);
  // 50 Mbit/s is a value of 125,000 in units of 400 bits.
  FindMpegSequenceHeader(SequenceHeader(2, 4, 125000, 112).data(), 12, &h);
  EXPECT_EQ(DescribeMpegStream(h).bitRate, 50000000);
  // A header cut short is not found.
  EXPECT_EQ(FindMpegSequenceHeader(header.data(), 11, &h), -1);

  // Periods are 27 MHz ticks per frame. Code 4, 30000/1001 frames a second, gives 27,000,000 *
  // 1001 / 30000 = 900,900. Codes outside 1 to 8 give 0, even those that do not fit the header's
  // four bits.
  struct Period {
    int code;
    int ticks;
  };
  for (const Period p : {Period{0, 0}, {1, 1126125}, {2, 1125000}, {3, 1080000}, {4, 900900}, {5, 900000},
                         {6, 540000}, {7, 450450}, {8, 450000}, {9, 0}, {15, 0}, {16, 0}, {-1, 0}})
    EXPECT_EQ(MpegFramePeriod(p.code), p.ticks) << "code " << p.code;
}

TEST(MpegOutputLayoutTest, PlanesAndStridesFollowTheFourCC) {
  // Large enough for four bytes a pixel at 62 x 32. Only offsets from its start are compared,
  // never its contents.
  std::vector<uint8_t> buffer(64 * 32 * 4);
  uint8_t* b = buffer.data();
  struct Case {
    const char* fourCC;
    bool planar;
    std::ptrdiff_t first;
    int stride;
    // -1 stands for a layout without separate chroma planes.
    std::ptrdiff_t second;
    int chromaStride;
  };
  const int w = 62, h = 32;  // 62 * 3 + 3 = 189 -> 188
  // The RGB layouts are bottom-up: the first plane pointer is at the last of the 32 lines and the
  // stride is negative. BGR3 lines of 186 bytes are padded to 188, while the 16-bit lines of 124
  // are already a multiple of four. The planar flag turns UYVY into three planes.
  for (const Case c : {Case{"UYVY", false, 0, w * 2, -1, 0}, {"YUY2", false, 0, w * 2, -1, 0},
                       {"YUYV", false, 0, w * 2, -1, 0}, {"YV12", false, 0, w, w * h, w / 2},
                       {"I420", false, 0, w, w * h, w / 2}, {"UYVY", true, 0, w, w * h, w / 2},
                       {"BGR3", false, 31 * 188, -188, -1, 0}, {"BGR4", false, 31 * w * 4, -w * 4, -1, 0},
                       {"BGRA", false, 31 * w * 4, -w * 4, -1, 0}, {"R565", false, 31 * 124, -124, -1, 0},
                       {"R555", false, 31 * 124, -124, -1, 0}}) {
    const uint32_t code = MakeFourCC(c.fourCC[0], c.fourCC[1], c.fourCC[2], c.fourCC[3]);
    const MpegOutputLayout l = ComputeMpegOutputLayout(code, c.planar, b, w, h);
    EXPECT_EQ(l.planes[0] - b, c.first) << c.fourCC;
    EXPECT_EQ(l.strides[0], c.stride) << c.fourCC;
    if (c.second >= 0) {
      EXPECT_EQ(l.planes[1] - b, c.second) << c.fourCC;
      // The third plane follows the quarter-size second one: 1984 + 31 * 16 = 2480.
      EXPECT_EQ(l.planes[2] - b, c.second + (w / 2) * (h / 2)) << c.fourCC;
      EXPECT_EQ(l.strides[1], c.chromaStride) << c.fourCC;
    } else {
      EXPECT_EQ(l.planes[1], nullptr) << c.fourCC;
    }
  }
  // An unknown code gives an empty layout, with no pointer into the buffer.
  const MpegOutputLayout none = ComputeMpegOutputLayout(MakeFourCC('X', 'Y', 'Z', '1'), false, b, w, h);
  EXPECT_EQ(none.fourCC, 0u);
  EXPECT_EQ(none.planes[0], nullptr);
  EXPECT_EQ(none.strides[0], 0);
}

// ---------------------------------------------------------------------------------------
bool HaveFfmpeg() { return std::system("command -v ffmpeg >/dev/null 2>&1") == 0; }

// Lowercase hex, as ffmpeg's framemd5 writes it, so the strings can be compared directly. Each
// `snprintf` has room for two digits and the terminator, which the next pair overwrites.
std::string Md5(const uint8_t* data, std::size_t size) {
  uint8_t sum[16];
  av_md5_sum(sum, data, size);
  char text[33];
  for (int i = 0; i < 16; ++i) std::snprintf(text + 2 * i, 3, "%02x", sum[i]);
  return text;
}

/// What the callback saw.
struct Seen {
  std::vector<std::string> hashes;
  int formatCalls = 0;
  int width = 0;
  int height = 0;
};

// The format call must come before the first picture, since the size it stores decides how many
// bytes are hashed. Two bytes a pixel fits the UYVY output that the fixture asks for.
int32_t Record(MpegOutputRequest* request, int32_t code, const uint8_t* picture) {
  Seen& seen = *static_cast<Seen*>(request->context);
  if (code == MpegOutputRequest::kPictureFormatChanged) {
    ++seen.formatCalls;
    seen.width = request->description.width;
    seen.height = request->description.height;
  } else if (code == MpegOutputRequest::kPictureReady) {
    seen.hashes.push_back(Md5(picture, std::size_t(seen.width) * seen.height * 2));
  }
  return 0;
}

class MpegDecoderWrapperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    request.callback = &Record;
    request.context = &seen;
    request.fourCC = MakeFourCC('U', 'Y', 'V', 'Y');
    request.deliverEveryPicture = 1;
  }
  ScopedConfigFolder config;
  ScopedTempFolder dir{"orvix-mpegpush"};
  // Each wrapper is a local of its test, so the request and the record its context points to
  // outlive it.
  MpegOutputRequest request;
  Seen seen;
};

TEST_F(MpegDecoderWrapperTest, BytesBeforeASequenceHeaderLeaveTheDecoderWaiting) {
  MpegDecoderWrapper wrapper;
  EXPECT_EQ(wrapper.SetOutput(nullptr), kMpegInvalidArgument);
  ASSERT_EQ(wrapper.SetOutput(&request), kMpegOk);
  // One to three bytes cannot hold a four-byte start code and are refused, whereas the longer run
  // of noise below is accepted without starting the decoder.
  const uint8_t bytes[3] = {0, 0, 1};
  for (int n = 1; n <= 3; ++n) EXPECT_EQ(wrapper.Push(bytes, n), kMpegInvalidArgument) << n;
  const std::vector<uint8_t> noise(4000, 0x55);
  EXPECT_EQ(wrapper.Push(noise.data(), int64_t(noise.size())), kMpegOk);
  EXPECT_FALSE(wrapper.IsStarted());
  // An empty push is the flush. Before any header it succeeds and calls nothing back.
  EXPECT_EQ(wrapper.Push(nullptr, 0), kMpegOk);
  EXPECT_EQ(seen.formatCalls, 0);
  // The header alone starts it and describes the stream.
  const auto header = SequenceHeader(2, 3, 125000, 112);
  EXPECT_EQ(wrapper.Push(header.data(), int64_t(header.size())), kMpegOk);
  EXPECT_TRUE(wrapper.IsStarted());
  EXPECT_EQ(seen.formatCalls, 1);
  EXPECT_EQ(request.description.width, 720);
  EXPECT_EQ(request.description.bitRate, 50000000);
  EXPECT_TRUE(wrapper.Release());
}

TEST_F(MpegDecoderWrapperTest, EveryPictureReachesTheCallbackOnceInDisplayOrder) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  const auto file = dir / "gop.m2v";
  const auto hashes = dir / "gop.md5";
  // With two B pictures between references, coding order differs from display order, so matching
  // ffmpeg's list proves the reordering too.
  ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i testsrc=s=352x288:r=25 -frames:v 23 -c:v mpeg2video "
                         "-g 9 -bf 2 -pix_fmt yuv420p '" + file.string() + "' && ffmpeg -v error -y -i '" +
                         file.string() + "' -filter_threads 1 -pix_fmt uyvy422 -f framemd5 '" + hashes.string() + "'")
                            .c_str()),
            0);
  std::vector<std::string> expected;
  // Lines starting with '#' are framemd5's preamble. On the others the hash is the last
  // comma-separated field.
  std::ifstream in(hashes);
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line[0] != '#') expected.push_back(line.substr(line.find_last_of(", ") + 1));
  // Checked first, so that two empty lists cannot pass as equal.
  ASSERT_EQ(expected.size(), 23u);
  std::ifstream stream(file, std::ios::binary);
  const std::vector<uint8_t> bytes = StreamBytes<std::vector<uint8_t>>(stream);

  MpegDecoderWrapper wrapper;
  ASSERT_EQ(wrapper.SetOutput(&request), kMpegOk);
  // Pieces of an odd size that cut headers and pictures anywhere.
  for (std::size_t at = 0; at < bytes.size(); at += 777)
    ASSERT_EQ(wrapper.Push(bytes.data() + at, int64_t(std::min<std::size_t>(777, bytes.size() - at))), kMpegOk);
  EXPECT_LT(seen.hashes.size(), 23u);  // the last pictures wait for the flush
  ASSERT_EQ(wrapper.Push(nullptr, 0), kMpegOk);
  EXPECT_EQ(seen.hashes, expected);
  EXPECT_EQ(seen.formatCalls, 1);
  // A second flush hands over nothing further.
  EXPECT_EQ(wrapper.Push(nullptr, 0), kMpegOk);
  EXPECT_EQ(seen.hashes.size(), 23u);

  // After Finish the next push looks for a sequence header again, and decodes the stream
  // from the start.
  wrapper.Finish();
  EXPECT_FALSE(wrapper.IsStarted());
  // Only the hashes are cleared. The format count runs on, which is why it reaches 2 below.
  seen.hashes.clear();
  // The whole stream in one push must give the same pictures as the 777-byte pieces did.
  ASSERT_EQ(wrapper.Push(bytes.data(), int64_t(bytes.size())), kMpegOk);
  ASSERT_EQ(wrapper.Push(nullptr, 0), kMpegOk);
  EXPECT_EQ(seen.hashes, expected);
  EXPECT_EQ(seen.formatCalls, 2);

  // With every pool buffer held, a picture to show ends the decode with out of memory.
  wrapper.Finish();
  // Enough to bring in the sequence header, so the decoder is running before its buffers are
  // taken.
  ASSERT_EQ(wrapper.Push(bytes.data(), 4000), kMpegOk);
  // Takes one buffer per call until none is left.
  while (wrapper.HoldPoolBuffer(true)) {
  }
  EXPECT_EQ(wrapper.GetBuffersInUse(), MpegDecoderWrapper::kPoolBuffers);
  EXPECT_EQ(wrapper.Push(bytes.data() + 4000, int64_t(bytes.size()) - 4000), kMpegOutOfMemory);
  // Release fails while buffers are held, and succeeds once the loop below has given them all
  // back.
  EXPECT_FALSE(wrapper.Release());
  while (wrapper.HoldPoolBuffer(false)) {
  }
  EXPECT_TRUE(wrapper.Release());
}

TEST_F(MpegDecoderWrapperTest, OutputFormatFlagsAreReadPerUser) {
  // A stored 0 turns a format off; UYVY, with no entry set here, counts as enabled.
  ScopedConfigFolder::User().SetDword(ScopedConfigFolder::Key(u"Mpeg Decoder Formats"), u"BGR3", 0);
  MpegDecoderWrapper wrapper;
  EXPECT_FALSE(wrapper.IsFormatEnabled(MakeFourCC('B', 'G', 'R', '3')));
  EXPECT_TRUE(wrapper.IsFormatEnabled(MakeFourCC('U', 'Y', 'V', 'Y')));
  // The last argument is the default: it is returned for a missing value, while a stored 9 wins
  // over it.
  EXPECT_EQ(ReadUserDword(u"Video\\Mpeg", u"Missing", 7), 7u);
  EXPECT_EQ(WriteUserDword(u"Video\\Mpeg", u"Present", 9), 0);
  EXPECT_EQ(ReadUserDword(u"Video\\Mpeg", u"Present", 7), 9u);
  // Room for seven characters and the terminator, so "default text" is cut to "default" and the
  // read still succeeds. With neither a value nor a default the read fails.
  char16_t text[8];
  EXPECT_TRUE(ReadUserText(u"Video\\Mpeg", u"Name", text, 8, u"default text"));
  EXPECT_EQ(std::u16string(text), u"default");
  EXPECT_FALSE(ReadUserText(u"Video\\Mpeg", u"Name", text, 8, nullptr));
}

}  // namespace
