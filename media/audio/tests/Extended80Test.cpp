/*
 * Checks the conversion between doubles and 10-byte big-endian extended floats in both directions.
 * Encoding is held against fixed byte patterns, and finite values must survive the way there and
 * back exactly. Patterns the encoder does not produce, such as unnormalised mantissas, are fed
 * straight to the decoder. The last test takes the rate field out of AIFF files made by sox,
 * decodes it, encodes the result again and expects the same ten bytes. Byte arrays are compared as
 * hex text, so a failure shows both patterns.
 */
#include "media/audio/Extended80.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "base/tests/LogCapture.h"
#include "platform/tests/ScopedTempFolder.h"
#include "platform/tests/StreamBytes.h"

namespace {

using Bytes = std::array<uint8_t, 10>;

Bytes Encode(double value) {
  Bytes b{};
  DoubleToExtended80(value, b.data());
  return b;
}

std::string Hex(const Bytes& b) {
  std::string s;
  // Two digits, a space and the terminator fill the four characters exactly.
  char part[4];
  for (uint8_t v : b) {
    std::snprintf(part, sizeof part, "%02X ", v);
    s += part;
  }
  return s;
}

TEST(Extended80, KnownRatesAndSpecialValuesEncodeToTheirBytes) {
  struct Case {
    double value;
    Bytes bytes;
  };
  const double huge = std::numeric_limits<double>::max();
  const double inf = std::numeric_limits<double>::infinity();
  // The first two bytes hold the sign and the exponent plus 16383, the other eight the mantissa
  // with its leading 1 stored. For 44100 the exponent is 15, so 15 + 16383 = 0x400E, and the
  // mantissa starts with 0xAC44, which is 44100 itself.
  const Case cases[] = {
      {44100, {0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0}},
      {48000, {0x40, 0x0E, 0xBB, 0x80, 0, 0, 0, 0, 0, 0}},
      {1, {0x3F, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0}},
      {-2, {0xC0, 0x00, 0x80, 0, 0, 0, 0, 0, 0, 0}},
      {0.5, {0x3F, 0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0}},
      {0, {}},
      {-0.0, {}},  // the sign of a negative zero is not kept
      // The low mantissa word carries the bits below the top 32.
      {4294967297.0, {0x40, 0x1F, 0x80, 0, 0, 0, 0x80, 0, 0, 0}},
      // The largest double still fits: exponent 1023 + 16383.
      {huge, {0x43, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xF8, 0}},
      {inf, {0x7F, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0}},
      {-inf, {0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0}},
      {std::numeric_limits<double>::quiet_NaN(), {0x7F, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Hex(Encode(c.value)), Hex(c.bytes)) << c.value;
  }
}

TEST(Extended80, DecodesBackExactlyForEveryFiniteDouble) {
  const double values[] = {8000,   11025,  22050,  44100,       48000,    88200,    96000,
                           192000, 44056,  47952,  44100.0 / 1.001, 1e-300, -3.75,   1e300,
                           std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::max()};
  for (double v : values) {
    const Bytes b = Encode(v);
    // Exact equality is right here: the 64-bit mantissa holds all 53 bits of a double, and even
    // the smallest denormal, 2^-1074, lies well inside the wider exponent range.
    EXPECT_EQ(Extended80ToDouble(b.data()), v) << Hex(b);
  }
  const Bytes zero{};
  EXPECT_EQ(Extended80ToDouble(zero.data()), 0.0);
  // 0.0 and -0.0 compare equal, so the sign has to be tested on its own.
  EXPECT_FALSE(std::signbit(Extended80ToDouble(zero.data())));
  const Bytes negativeZero{0x80};
  EXPECT_TRUE(std::signbit(Extended80ToDouble(negativeZero.data())));
}

TEST(Extended80, TheInfinityPatternReadsAsTheOverflowMagnitudeAndLogs) {
  LogCapture log;
  // One pattern has the top mantissa bit set and the other does not; both are taken as infinity.
  // The second is what the encoder writes for negative infinity, so an infinity does not survive a
  // round trip.
  const Bytes positive{0x7F, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0};
  const Bytes negative{0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(Extended80ToDouble(positive.data()), 999998000001.0);
  EXPECT_EQ(Extended80ToDouble(negative.data()), -999998000001.0);
  EXPECT_TRUE(log.Contains("Error: Overflow"));
}

TEST(Extended80, ExtendedValuesBeyondTheDoubleRangeOrWithUnnormalisedMantissasStillRead) {
  // A denormal-range extended exponent reads as zero rather than failing.
  const Bytes tiny{0x00, 0x01, 0x80, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(Extended80ToDouble(tiny.data()), 0.0);
  // A mantissa without its integer bit (written by some old tools) still has its value.
  const Bytes unnormalised{0x40, 0x0F, 0x56, 0x22, 0, 0, 0, 0, 0, 0};
  // Exponent 0x400F stands for 2^16 and the mantissa 0x5622 is 22050, so the value is 22050 /
  // 32768 * 65536 = 44100.
  EXPECT_EQ(Extended80ToDouble(unnormalised.data()), 44100.0);
}

// The COMM chunk's 10-byte rate field of an AIFF or AIFF-C file, or empty.
std::vector<uint8_t> ReadCommRate(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> file = StreamBytes<std::vector<uint8_t>>(in);
  auto be32 = [&](std::size_t at) {
    return (uint32_t{file[at]} << 24) | (uint32_t{file[at + 1]} << 16) | (uint32_t{file[at + 2]} << 8) |
           uint32_t{file[at + 3]};
  };
  if (file.size() < 12 || std::string(file.begin(), file.begin() + 4) != "FORM") return {};
  // The first chunk follows the FORM id, its size and the four-character form type.
  std::size_t at = 12;
  while (at + 8 <= file.size()) {
    const std::string id(file.begin() + static_cast<long>(at), file.begin() + static_cast<long>(at) + 4);
    const uint32_t size = be32(at + 4);
    // 18 bytes cover the channel count (2), frame count (4), sample width (2) and rate (10).
    // AIFF-C adds more after them, so a larger size is accepted.
    if (id == "COMM" && size >= 18 && at + 8 + 18 <= file.size()) {
      // Skips the 8-byte chunk header and the 8 bytes of fields in front of the rate.
      const auto rate = file.begin() + static_cast<long>(at) + 8 + 8;
      return std::vector<uint8_t>(rate, rate + 10);
    }
    // Chunks start at even offsets: an odd size is followed by one pad byte that the size does not
    // count.
    at += 8 + size + (size & 1);
  }
  return {};
}

TEST(Extended80, RateFieldsOfFilesWrittenBySoxDecodeAndReencodeByteForByte) {
  if (std::system("sox --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "sox is not installed";
  ScopedTempFolder folder("orvix-aiff");
  const int rates[] = {8000, 11025, 22050, 44100, 48000, 88200, 96000, 192000};
  for (const char* type : {"aiff", "aifc"}) {
    for (int rate : rates) {
      const auto path = folder / (std::to_string(rate) + "." + type);
      const std::string command = "sox -q -n -r " + std::to_string(rate) + " -c 1 -b 16 -t " + type + " '" +
                                  path.string() + "' synth 0.01 sine 440 vol 0.5";
      ASSERT_EQ(std::system(command.c_str()), 0) << command;
      const std::vector<uint8_t> field = ReadCommRate(path);
      ASSERT_EQ(field.size(), 10u) << path;
      EXPECT_EQ(Extended80ToDouble(field.data()), rate) << type;
      Bytes again{};
      DoubleToExtended80(rate, again.data());
      Bytes stored{};
      std::copy(field.begin(), field.end(), stored.begin());
      EXPECT_EQ(Hex(again), Hex(stored)) << type << " " << rate;
    }
  }
}

}  // namespace
