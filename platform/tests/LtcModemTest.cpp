// The LTC modem: the bit layout of a frame, drop-frame numbering, and the encoder and
// decoder over float audio at every rate, in reverse, at varied speed, through
// dropouts and noise; both checked against libltc.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "platform/LtcDecoder.h"
#include "platform/LtcEncoder.h"
#include "platform/LtcFrame.h"

#if ORVIX_HAVE_LIBLTC
#include <ltc.h>
#endif

using namespace plat;

namespace {

struct RateCase {
  const char* name;
  LtcRate rate;
};

const RateCase kRates[] = {
    {"24", LtcRate::Fps24()},
    {"25", LtcRate::Fps25()},
    {"29.97df", LtcRate::Fps2997Drop()},
    {"30", LtcRate::Fps30()},
};

std::string Label(const LtcFrame& f) {
  char text[32];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d%c%02d", f.hours, f.minutes, f.seconds, f.drop ? ';' : ':',
                f.frames);
  return text;
}

// Encodes `count` consecutive frames from `first` (frame of day), stepping by `step`.
std::vector<float> EncodeRun(double sampleRate, const LtcRate& rate, int32_t first, int count, double speed,
                             int step = 1) {
  LtcEncoder encoder(sampleRate, rate);
  encoder.SetSpeed(speed);
  std::vector<float> out;
  for (int i = 0; i < count; ++i) encoder.Encode(LtcFrame::FromFrameOfDay(first + i * step, rate), out);
  return out;
}

std::vector<LtcDecodedFrame> DecodeAll(double sampleRate, const LtcRate& rate, const std::vector<float>& audio,
                                       std::size_t block = 512) {
  LtcDecoder decoder(sampleRate, rate);
  std::vector<LtcDecodedFrame> frames;
  for (std::size_t at = 0; at < audio.size(); at += block)
    decoder.Decode(audio.data() + at, std::min(block, audio.size() - at), frames);
  decoder.Finish(frames);
  return frames;
}

// The decoded frames continue from `first` by `step`; the first frame may be missed
// (nothing before it tells the decoder where its bits start), and off play speed the
// second too, while the cell length is learnt.
void ExpectRun(const std::vector<LtcDecodedFrame>& frames, const LtcRate& rate, int32_t first, int count, int step,
               int mayMiss = 1) {
  ASSERT_GE(int(frames.size()), count - mayMiss);
  const int32_t missed = (frames[0].frame.ToFrameOfDay(rate) - first) * step;
  ASSERT_TRUE(missed >= 0 && missed <= mayMiss) << Label(frames[0].frame);
  EXPECT_EQ(frames.back().frame.ToFrameOfDay(rate), first + (count - 1) * step);
  for (std::size_t i = 0; i < frames.size(); ++i) {
    ASSERT_EQ(frames[i].frame.ToFrameOfDay(rate), first + (missed + int32_t(i)) * step) << Label(frames[i].frame);
    EXPECT_EQ(frames[i].reverse, step < 0);
  }
}

}  // namespace

// Known frames and their bits, from the published layout: BCD digits least significant
// bit first with user-bit groups between them, drop flag at bit 10, sync word
// 0011 1111 1111 1101 in bits 64..79, and the polarity bit making the zeros even.
TEST(LtcFrameTest, BitLayoutOfKnownFrames) {
  struct Case {
    uint8_t h, m, s, f;
    bool drop;
    int fps;
    std::array<uint8_t, 10> bits;
  };
  const Case cases[] = {
      // 00:00:00:00 at 25: data all zero, sync word bytes FC BF; 13 ones, polarity bit 59 set.
      {0, 0, 0, 0, false, 25, {0, 0, 0, 0, 0, 0, 0, 0x08, 0xFC, 0xBF}},
      // 00:00:00:00 at 30: the polarity bit is 27.
      {0, 0, 0, 0, false, 30, {0, 0, 0, 0x08, 0, 0, 0, 0, 0xFC, 0xBF}},
      // 10:00:00:00 at 25: hours tens 1 in bit 56; 14 ones, no polarity bit.
      {10, 0, 0, 0, false, 25, {0, 0, 0, 0, 0, 0, 0, 0x01, 0xFC, 0xBF}},
      // 23:59:59:24 at 25: frames 4 / 2, seconds 9 / 5, minutes 9 / 5, hours 3 / 2; 26 ones.
      {23, 59, 59, 24, false, 25, {0x04, 0x02, 0x09, 0x05, 0x09, 0x05, 0x03, 0x02, 0xFC, 0xBF}},
      // 01:02:03:04 drop-frame at 30: drop flag bit 10 (byte 1 bit 2); 19 ones, polarity bit 27.
      {1, 2, 3, 4, true, 30, {0x04, 0x04, 0x03, 0x08, 0x02, 0x00, 0x01, 0x00, 0xFC, 0xBF}},
  };
  for (const Case& c : cases) {
    LtcFrame frame;
    frame.hours = c.h, frame.minutes = c.m, frame.seconds = c.s, frame.frames = c.f, frame.drop = c.drop;
    std::array<uint8_t, 10> bits = frame.ToBits(c.fps);
    int ones = 0;
    for (uint8_t b : bits) ones += __builtin_popcount(b);
    SCOPED_TRACE(Label(frame));
    EXPECT_EQ(ones % 2, 0);
    // The expected table leaves the polarity bit to the count of ones.
    std::array<uint8_t, 10> expected = c.bits;
    EXPECT_EQ(bits, expected);
    const std::optional<LtcFrame> back = LtcFrame::FromBits(bits);
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->SameLabel(frame));
    EXPECT_EQ(back->drop, c.drop);
  }
}

TEST(LtcFrameTest, ImpossibleBitsAreRefused) {
  LtcFrame frame;
  frame.hours = 1;
  std::array<uint8_t, 10> good = frame.ToBits(25);
  ASSERT_TRUE(LtcFrame::FromBits(good));
  std::array<uint8_t, 10> bad = good;
  bad[9] ^= 0x40;  // sync word
  EXPECT_FALSE(LtcFrame::FromBits(bad));
  bad = good;
  bad[0] |= 0x0A;  // frame units 10
  EXPECT_FALSE(LtcFrame::FromBits(bad));
  bad = good;
  bad[3] |= 0x06;  // seconds tens 6
  EXPECT_FALSE(LtcFrame::FromBits(bad));
  bad = good;
  bad[6] = 0x04, bad[7] |= 0x02;  // hours 24
  EXPECT_FALSE(LtcFrame::FromBits(bad));
}

TEST(LtcFrameTest, DropFrameNumbering) {
  const LtcRate rate = LtcRate::Fps2997Drop();
  struct Case {
    int32_t frame;
    const char* label;
  };
  const Case cases[] = {
      {0, "00:00:00;00"},       {1799, "00:00:59;29"},     {1800, "00:01:00;02"},
      {17981, "00:09:59;29"},   {17982, "00:10:00;00"},    {17983, "00:10:00;01"},
      {19782, "00:11:00;02"},   {107892, "01:00:00;00"},   {2589407, "23:59:59;29"},
      {2589408, "00:00:00;00"},
  };
  for (const Case& c : cases) {
    const LtcFrame f = LtcFrame::FromFrameOfDay(c.frame, rate);
    EXPECT_EQ(Label(f), c.label) << c.frame;
    EXPECT_EQ(f.ToFrameOfDay(rate), c.frame % rate.FramesPerDay());
  }
  LtcFrame dropped;
  dropped.minutes = 1, dropped.frames = 1, dropped.drop = true;
  EXPECT_FALSE(dropped.IsValid(rate));
  EXPECT_EQ(dropped.ToFrameOfDay(rate), -1);
  EXPECT_EQ(rate.FramesPerDay(), 2589408);
  EXPECT_EQ(LtcRate::Fps25().FramesPerDay(), 2160000);
}

// Every rate at 44.1 and 48 kHz: each frame comes back, in order, stamped one frame
// length apart at its sync word.
TEST(LtcModemTest, RoundTripAtEveryRate) {
  for (double sampleRate : {44100.0, 48000.0}) {
    for (const RateCase& r : kRates) {
      SCOPED_TRACE(std::string(r.name) + " at " + std::to_string(int(sampleRate)));
      const int32_t first = LtcFrame{0, 9, 59, 0}.ToFrameOfDay(r.rate) + (r.rate.drop ? 0 : 0);
      const std::vector<float> audio = EncodeRun(sampleRate, r.rate, first, 200, 1.0);
      const std::vector<LtcDecodedFrame> frames = DecodeAll(sampleRate, r.rate, audio);
      ExpectRun(frames, r.rate, first, 200, 1);
      const int32_t offset = frames[0].frame.ToFrameOfDay(r.rate) - first;
      const double perFrame = sampleRate / r.rate.framesPerSecond;
      for (std::size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].frame.drop, r.rate.drop);
        // Frame n's sync word ends at the end of frame n.
        EXPECT_NEAR(frames[i].syncSample, (offset + i + 1) * perFrame, 1.0);
        EXPECT_NEAR(frames[i].speed, 1.0, 0.01);
      }
    }
  }
}

TEST(LtcModemTest, DropFrameRunSkipsTheDroppedLabels) {
  const LtcRate rate = LtcRate::Fps2997Drop();
  const int32_t first = LtcFrame{0, 0, 59, 20, true}.ToFrameOfDay(rate);
  const std::vector<LtcDecodedFrame> frames = DecodeAll(48000, rate, EncodeRun(48000, rate, first, 40, 1.0));
  ASSERT_GE(frames.size(), 39u);
  std::vector<std::string> labels;
  for (const LtcDecodedFrame& f : frames) labels.push_back(Label(f.frame));
  EXPECT_NE(std::find(labels.begin(), labels.end(), "00:00:59;29"), labels.end());
  EXPECT_NE(std::find(labels.begin(), labels.end(), "00:01:00;02"), labels.end());
  EXPECT_EQ(std::find(labels.begin(), labels.end(), "00:01:00;00"), labels.end());
  EXPECT_EQ(std::find(labels.begin(), labels.end(), "00:01:00;01"), labels.end());
}

TEST(LtcModemTest, ReversePlayReadsFramesBackwards) {
  for (const RateCase& r : kRates) {
    SCOPED_TRACE(r.name);
    const int32_t first = 5000;
    // Reverse play: each frame's bits go out last to first and the labels count down.
    const std::vector<float> audio = EncodeRun(48000, r.rate, first, 60, -1.0, -1);
    const std::vector<LtcDecodedFrame> frames = DecodeAll(48000, r.rate, audio);
    ExpectRun(frames, r.rate, first, 60, -1);
    const int32_t offset = first - frames[0].frame.ToFrameOfDay(r.rate);
    const double perFrame = 48000 / r.rate.framesPerSecond;
    for (std::size_t i = 0; i < frames.size(); ++i) {
      EXPECT_NEAR(frames[i].speed, -1.0, 0.01);
      // In reverse the frame boundary at the sync word is where the frame starts in time.
      EXPECT_NEAR(frames[i].syncSample, (offset + i) * perFrame, 1.0);
    }
  }
}

// Speeds from a tenth to ten times play (at a sample rate that gives a half cell two
// samples or more), and a ramp through them.
TEST(LtcModemTest, VariedSpeed) {
  const LtcRate rate = LtcRate::Fps25();
  struct Case {
    double sampleRate, speed;
  };
  const Case cases[] = {{48000, 0.1}, {48000, 0.5}, {48000, 2.0}, {48000, 4.0}, {44100, 4.0},
                        {192000, 10.0}, {96000, 8.0}, {48000, -4.0}, {192000, -10.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.speed) + " at " + std::to_string(int(c.sampleRate)));
    const int count = std::fabs(c.speed) < 1 ? 20 : 100;
    const int step = c.speed < 0 ? -1 : 1;
    const std::vector<LtcDecodedFrame> frames =
        DecodeAll(c.sampleRate, rate, EncodeRun(c.sampleRate, rate, 90000, count, c.speed, step));
    ExpectRun(frames, rate, 90000, count, step, 2);
    EXPECT_NEAR(frames.back().speed, c.speed, std::fabs(c.speed) * 0.02);
  }
  // A ramp from half speed to three times speed over 150 frames loses no frame.
  LtcEncoder encoder(48000, rate);
  std::vector<float> audio;
  for (int i = 0; i < 150; ++i) {
    encoder.SetSpeed(0.5 + 2.5 * i / 149.0);
    encoder.Encode(LtcFrame::FromFrameOfDay(1000 + i, rate), audio);
  }
  const std::vector<LtcDecodedFrame> frames = DecodeAll(48000, rate, audio);
  ASSERT_GE(frames.size(), 148u);
  for (std::size_t i = 1; i < frames.size(); ++i)
    EXPECT_EQ(frames[i].frame.ToFrameOfDay(rate), frames[i - 1].frame.ToFrameOfDay(rate) + 1);
}

// Dropouts (silence inside a frame), white noise at -26 dB under the signal, a DC
// offset and a level of -30 dBFS: frames hit by a dropout are lost, never wrong.
TEST(LtcModemTest, DropoutsNoiseAndLevel) {
  const LtcRate rate = LtcRate::Fps25();
  std::vector<float> audio = EncodeRun(48000, rate, 0, 250, 1.0);
  std::mt19937 random(7);
  std::normal_distribution<float> noise(0.0f, 0.025f);
  for (float& s : audio) s = s + noise(random) + 0.05f;
  // Three dropouts of 5 ms inside frames 50, 120 and 121.
  for (int frame : {50, 120, 121})
    for (int i = 0; i < 240; ++i) audio[std::size_t(frame * 1920 + 700 + i)] = 0.05f;
  std::vector<LtcDecodedFrame> frames = DecodeAll(48000, rate, audio);
  std::set<int32_t> seen;
  for (const LtcDecodedFrame& f : frames) {
    const int32_t n = f.frame.ToFrameOfDay(rate);
    EXPECT_TRUE(seen.insert(n).second) << n;
    EXPECT_NE(n, 50);
    EXPECT_NE(n, 120);
    EXPECT_NE(n, 121);
  }
  EXPECT_GE(seen.size(), 240u);

  // Quiet LTC (-30 dBFS peak) is read; silence and low noise give nothing.
  std::vector<float> quiet = EncodeRun(48000, rate, 0, 50, 1.0);
  for (float& s : quiet) s *= 0.0632f;
  EXPECT_GE(DecodeAll(48000, rate, quiet).size(), 49u);
  std::vector<float> hiss(48000);
  for (float& s : hiss) s = noise(random) * 0.03f;
  LtcDecoder decoder(48000, rate);
  std::vector<LtcDecodedFrame> none;
  decoder.Decode(hiss.data(), hiss.size(), none);
  EXPECT_TRUE(none.empty());
}

TEST(LtcModemTest, EncoderOutputShape) {
  const LtcRate rate = LtcRate::Fps25();
  LtcEncoder encoder(48000, rate);
  std::vector<float> out;
  for (int i = 0; i < 25; ++i) encoder.Encode(LtcFrame::FromFrameOfDay(i, rate), out);
  EXPECT_EQ(out.size(), 48000u);
  EXPECT_EQ(encoder.GetSamplePosition(), 48000);
  float peak = 0;
  for (float s : out) peak = std::max(peak, std::fabs(s));
  EXPECT_FLOAT_EQ(peak, 0.5f);
  // 29.97 at 48 kHz: 1601.6 samples a frame on average, never drifting.
  LtcEncoder ntsc(48000, LtcRate::Fps2997Drop());
  std::vector<float> out2;
  for (int i = 0; i < 30; ++i) ntsc.Encode(LtcFrame::FromFrameOfDay(i, LtcRate::Fps2997Drop()), out2);
  EXPECT_EQ(out2.size(), 48048u);
}

#if ORVIX_HAVE_LIBLTC

namespace {

LTC_TV_STANDARD StandardOf(const LtcRate& rate) {
  return rate.fps == 24 ? LTC_TV_FILM_24 : rate.fps == 25 ? LTC_TV_625_50 : LTC_TV_525_60;
}

// LTC made by libltc: `count` frames from the label of `first`.
std::vector<float> LibltcEncode(double sampleRate, const LtcRate& rate, int32_t first, int count) {
  LTCEncoder* encoder =
      ltc_encoder_create(sampleRate, rate.framesPerSecond, StandardOf(rate), LTC_BGF_DONT_TOUCH);
  const LtcFrame start = LtcFrame::FromFrameOfDay(first, rate);
  SMPTETimecode tc{};
  std::strcpy(tc.timezone, "+0000");
  tc.hours = start.hours, tc.mins = start.minutes, tc.secs = start.seconds, tc.frame = start.frames;
  ltc_encoder_set_timecode(encoder, &tc);
  LTCFrame frame;
  ltc_encoder_get_frame(encoder, &frame);
  frame.dfbit = rate.drop ? 1 : 0;
  ltc_encoder_set_frame(encoder, &frame);
  std::vector<float> out;
  std::vector<ltcsnd_sample_t> buffer(ltc_encoder_get_buffersize(encoder));
  for (int i = 0; i < count; ++i) {
    ltc_encoder_encode_frame(encoder);
    const int n = ltc_encoder_copy_buffer(encoder, buffer.data());
    for (int k = 0; k < n; ++k) out.push_back((float(buffer[k]) - 128.0f) / 128.0f);
    ltc_encoder_inc_timecode(encoder);
  }
  ltc_encoder_free(encoder);
  return out;
}

std::vector<LtcFrame> LibltcDecode(double sampleRate, const LtcRate& rate, std::vector<float> audio) {
  LTCDecoder* decoder = ltc_decoder_create(int(sampleRate / rate.framesPerSecond), 32);
  std::vector<LtcFrame> out;
  for (std::size_t at = 0; at < audio.size(); at += 1024) {
    ltc_decoder_write_float(decoder, audio.data() + at, std::min<std::size_t>(1024, audio.size() - at),
                            ltc_off_t(at));
    LTCFrameExt ext;
    while (ltc_decoder_read(decoder, &ext)) {
      std::array<uint8_t, 10> bits;
      static_assert(sizeof(LTCFrame) >= 10);  // bit k of the frame in byte k / 8 on this machine
      std::memcpy(bits.data(), &ext.ltc, 10);
      const std::optional<LtcFrame> f = LtcFrame::FromBits(bits);
      if (f) out.push_back(*f);
    }
  }
  ltc_decoder_free(decoder);
  return out;
}

}  // namespace

// LTC written by libltc, read by our decoder, at every rate.
TEST(LtcModemTest, ReadsLibltcOutput) {
  for (double sampleRate : {44100.0, 48000.0}) {
    for (const RateCase& r : kRates) {
      SCOPED_TRACE(std::string(r.name) + " at " + std::to_string(int(sampleRate)));
      const int32_t first = LtcFrame{10, 0, 0, 0}.ToFrameOfDay(r.rate);
      const std::vector<LtcDecodedFrame> frames =
          DecodeAll(sampleRate, r.rate, LibltcEncode(sampleRate, r.rate, first, 300));
      // Every frame, the first and the last included.
      ASSERT_EQ(frames.size(), 300u);
      for (std::size_t i = 0; i < frames.size(); ++i) {
        ASSERT_EQ(frames[i].frame.ToFrameOfDay(r.rate), first + int32_t(i)) << Label(frames[i].frame);
        EXPECT_EQ(frames[i].frame.drop, r.rate.drop);
      }
    }
  }
}

// A frame played forward is complete within its own samples: the sync word's last bit
// is taken at its mid-cell edge, so a reader given libltc's LTC a frame at a time hears
// each frame in the call that brought its end, stamped within a cell of that end.
TEST(LtcModemTest, FrameIsReadWithinItsOwnSamples) {
  for (const RateCase& r : kRates) {
    SCOPED_TRACE(r.name);
    LTCEncoder* encoder = ltc_encoder_create(48000, r.rate.framesPerSecond, StandardOf(r.rate), LTC_BGF_DONT_TOUCH);
    std::vector<ltcsnd_sample_t> buffer(ltc_encoder_get_buffersize(encoder));
    std::vector<float> audio;
    std::vector<std::size_t> ends;
    for (int i = 0; i < 20; ++i) {
      ltc_encoder_encode_frame(encoder);
      const int n = ltc_encoder_copy_buffer(encoder, buffer.data());
      for (int k = 0; k < n; ++k) audio.push_back((float(buffer[size_t(k)]) - 128.0f) / 128.0f);
      ends.push_back(audio.size());
      ltc_encoder_inc_timecode(encoder);
    }
    ltc_encoder_free(encoder);
    LtcDecoder decoder(48000, r.rate);
    std::vector<LtcDecodedFrame> frames;
    const double cell = 48000 / (r.rate.framesPerSecond * 80);
    std::size_t from = 0;
    for (std::size_t i = 0; i < ends.size(); ++i) {
      decoder.Decode(audio.data() + from, ends[i] - from, frames);
      from = ends[i];
      if (i == 0) continue;  // the first frame teaches the decoder the cell
      ASSERT_FALSE(frames.empty()) << "frame " << i;
      EXPECT_EQ(frames.back().frame.ToFrameOfDay(r.rate), int32_t(i)) << "frame " << i;
      EXPECT_NEAR(frames.back().syncSample, double(ends[i]), cell) << "frame " << i;
    }
  }
}

// Our LTC read by libltc, at every rate: the same labels, the drop flag as set.
TEST(LtcModemTest, LibltcReadsOurOutput) {
  for (const RateCase& r : kRates) {
    SCOPED_TRACE(r.name);
    const int32_t first = LtcFrame{1, 0, 0, 0}.ToFrameOfDay(r.rate);
    const std::vector<LtcFrame> frames =
        LibltcDecode(48000, r.rate, EncodeRun(48000, r.rate, first, 250, 1.0));
    ASSERT_GE(frames.size(), 249u);
    const int32_t offset = frames[0].ToFrameOfDay(r.rate) - first;
    EXPECT_LE(offset, 1);
    for (std::size_t i = 0; i < frames.size(); ++i) {
      ASSERT_EQ(frames[i].ToFrameOfDay(r.rate), first + offset + int32_t(i)) << Label(frames[i]);
      EXPECT_EQ(frames[i].drop, r.rate.drop);
    }
  }
}

#else
TEST(LtcModemTest, ReadsLibltcOutput) { GTEST_SKIP() << "libltc-dev is not installed"; }
#endif
