// Generated and derived sources: oscillator, consolidated window, impersonator,
// plug-in sound, signal generator.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "base/tests/TestArchive.h"
#include "media/store/tests/FakeMediaGuidServices.h"
#include "media/store/ConsolidatedSound.h"
#include "media/store/ImpersonatorSound.h"
#include "media/store/OscillatorSound.h"
#include "media/store/PluginHolder.h"
#include "media/store/PluginSound.h"
#include "media/store/SignalGeneratorVideoSource.h"
#include "media/store/VVideoFrameBuffer.h"
#include "runtime/TimeDomain.h"

namespace {

// Checks sounds and pictures that are computed or derived. ReadFloats reads channel 0 as 4-byte
// floats and fails the test if the read is refused, so two reads can be compared sample for
// sample. The oscillator tests pin down values at known positions; its ramp then serves as the
// source under the consolidated windows, where a shifted read must equal a direct one. Tests on
// the fixture have fake guid services behind them, while the impersonator, plug-in and video tests
// run without it.
std::vector<float> ReadFloats(VSound& sound, int64_t start, int32_t count) {
  std::vector<float> out(static_cast<size_t>(count));
  EXPECT_TRUE(sound.FillBufferWithSamples(out.data(), SAMPLE64(start), count, 0, 4));
  return out;
}

class Generated : public testing::Test {
 protected:
  FakeMediaGuidServices m_services;
};

TEST_F(Generated, OscillatorIsAnOnlineSixtySecondSine) {
  Ptr<OscillatorSound> sine(new OscillatorSound());
  EXPECT_TRUE(sine->IsOnline());
  EXPECT_EQ(sine->GetGuid().GetKind(), uint32_t(MediaGuid::kKindGenerated));
  EXPECT_EQ(sine->GetGeneratorGuid(), sine->GetGuid());
  char16_t name[260];
  ASSERT_TRUE(sine->GetFilename(name));
  EXPECT_EQ(std::u16string(name), u"Oscillator: Sine 48000.00");
  EXPECT_EQ(sine->GetNumSamples(), 60 * 48000);
  EXPECT_EQ(sine->GetLengthInSampleTime(), SAMPLE64(int64_t(60 * 48000)));
  // At 44.1 kHz still sixty seconds.
  ASSERT_TRUE(SetSystemSampleRate(44100, 1));
  EXPECT_EQ(sine->GetNumSamples(), 60 * 44100);
  EXPECT_EQ(sine->GetLengthInSampleTime().GetSamples(), 60.0 * 44100);
  // The rate outlives this test, and the figures below and in the other tests rest on 48 kHz.
  ASSERT_TRUE(SetSystemSampleRate(48000, 1));

  // The sine repeats every 48 samples; from 12 it begins at its positive peak.
  int16_t peak[48];
  ASSERT_TRUE(sine->FillBufferWithSamples(peak, SAMPLE64(int64_t(12)), 48, 0, 2));
  // Full scale is uneven in 16 bits: +1.0 becomes 32767, while -1.0, half a cycle or 24 samples
  // later, reaches -32768.
  EXPECT_EQ(peak[0], 0x7fff);
  EXPECT_EQ(peak[24], -32768);  // the trough
  const std::vector<float> a = ReadFloats(*sine, 100, 48);
  const std::vector<float> b = ReadFloats(*sine, 148, 48);
  EXPECT_EQ(a, b);
  // 100 % 48 is 4, a twelfth of a cycle, so the value expected is sin(30 degrees) = 0.5.
  EXPECT_NEAR(a[0], std::sin(2 * M_PI * (100 % 48) / 48.0), 1e-6);
  int8_t bytes[4];
  ASSERT_TRUE(sine->FillBufferWithSamples(bytes, SAMPLE64(int64_t(0)), 4, 0, 1));
}

TEST_F(Generated, OscillatorRampAndSyncPattern) {
  Ptr<OscillatorSound> ramp(new OscillatorSound(OscillatorSound::kTriangle));
  char16_t name[260];
  ramp->GetFilename(name);
  EXPECT_EQ(std::u16string(name), u"Oscillator: Triangle 48000.00");
  // The expected figures fit a ramp that restarts every 2000 samples: 2999 leaves 999, giving
  // 999/2000, and 3000 leaves 1000, giving 0.5.
  const std::vector<float> r = ReadFloats(*ramp, 2999, 3);
  EXPECT_FLOAT_EQ(r[0], 999.0f / 2000.0f);
  EXPECT_FLOAT_EQ(r[1], 0.5f);

  Ptr<OscillatorSound> sync(new OscillatorSound(OscillatorSound::kSync));
  // 25 fps at 48 kHz: 1920 samples a frame. Frame 3 starts at sample 5760.
  const std::vector<float> s = ReadFloats(*sync, 5760, 1920 + 2);
  EXPECT_FLOAT_EQ(s[0], 1.0f);
  EXPECT_FLOAT_EQ(s[50], 0.5f);
  EXPECT_FLOAT_EQ(s[100], -1.0f);
  EXPECT_FLOAT_EQ(s[150], 0.5f);
  EXPECT_FLOAT_EQ(s[1920], 1.0f);  // the next frame starts again
  // From inside a frame the pattern keeps its place.
  const std::vector<float> mid = ReadFloats(*sync, 5760 + 100, 1);
  EXPECT_FLOAT_EQ(mid[0], -1.0f);
  int16_t ints[1];
  ASSERT_TRUE(sync->FillBufferWithSamples(ints, SAMPLE64(int64_t(5760)), 1, 0, 2));
  EXPECT_EQ(ints[0], 0x7fff);
}

TEST_F(Generated, OscillatorArchivesWaveformAndRate) {
  Ptr<OscillatorSound> ramp(new OscillatorSound(OscillatorSound::kTriangle));
  TestArchive out;
  out.AddObject(Ptr<VObject>(ramp));
  out.StoreAll();
  TestArchive in(out.GetImage());
  Ptr<VObject> loaded = in.GetNextObject();
  ASSERT_TRUE(loaded);
  ASSERT_STREQ(loaded->GetClassName(), "OscillatorSound");
  // Triangle is not what the default constructor gives, so a waveform lost in the archive would
  // show up as sine.
  EXPECT_EQ(PtrCast<OscillatorSound>(loaded)->GetWaveform(), OscillatorSound::kTriangle);
  EXPECT_EQ(PtrCast<OscillatorSound>(loaded)->GetRateLabel(), 48000.0);
}

TEST_F(Generated, ConsolidatedWindowReadsItsSourceAtTheOffset) {
  Ptr<OscillatorSound> ramp(new OscillatorSound(OscillatorSound::kTriangle));
  Ptr<ConsolidatedSound> window(new ConsolidatedSound(48000, 1));
  window->Setup(ramp, SAMPLE64(int64_t(4000)));
  // Setup gives the source and the length, SetOffset where the window starts; both are in samples
  // at the project rate, whatever rate the window has.
  window->SetOffset(SAMPLE64(int64_t(300)));
  EXPECT_EQ(window->GetGuid(), ramp->GetGuid());
  EXPECT_EQ(window->GetNumSamples(), 4000);
  EXPECT_EQ(window->GetDuration(), SAMPLE64(int64_t(4000)));
  EXPECT_EQ(window->GetSourceOffset(), SAMPLE64(int64_t(300)));
  EXPECT_EQ(ReadFloats(*window, 10, 5), ReadFloats(*ramp, 310, 5));
  EXPECT_EQ(window->GetSourceRemainder(), SAMPLE64(int64_t(60 * 48000 - 4300)));
  // At twice the project rate the offset and the count double.
  Ptr<ConsolidatedSound> fast(new ConsolidatedSound(96000, 1));
  fast->Setup(ramp, SAMPLE64(int64_t(4000)));
  fast->SetOffset(SAMPLE64(int64_t(300)));
  EXPECT_EQ(fast->GetNumSamples(), 8000);
  // Only the offset is scaled: 300 becomes 600 at 96 kHz, while the read position 10 already
  // counts in the window's own samples, giving 610.
  EXPECT_EQ(ReadFloats(*fast, 10, 5), ReadFloats(*ramp, 610, 5));
  Ptr<ConsolidatedSound> empty(new ConsolidatedSound(48000, 1));
  float f;
  EXPECT_FALSE(empty->FillBufferWithSamples(&f, SAMPLE64(int64_t(0)), 1, 0, 4));
}

TEST_F(Generated, ConsolidatedWindowsOrderAndMatch) {
  Ptr<OscillatorSound> s1(new OscillatorSound());
  Ptr<OscillatorSound> s2(new OscillatorSound());
  auto make = [](const Ptr<VSound>& source, int32_t n, int32_t d, int64_t offset, int64_t length) {
    Ptr<ConsolidatedSound> w(new ConsolidatedSound(n, d));
    w->Setup(source, SAMPLE64(length));
    w->SetOffset(SAMPLE64(offset));
    return w;
  };
  // Covers project samples 1000 up to 6000 of s1. A match needs the same source, an equal rate and
  // a range that lies wholly inside.
  Ptr<ConsolidatedSound> outer = make(s1, 48000, 1, 1000, 5000);
  const struct {
    Ptr<ConsolidatedSound> inner;
    bool matches;
  } cases[] = {
      {make(s1, 48000, 1, 1000, 5000), true},  {make(s1, 96000, 2, 2000, 1000), true},  // equal as ratios
      {make(s1, 48000, 1, 5500, 1000), false},  // starts inside, ends after
      {make(s1, 48000, 1, 500, 1000), false},   {make(s1, 44100, 1, 2000, 100), false},
      {make(s2, 48000, 1, 2000, 100), false},
  };
  // The window at 5500 ends at 6500, past 6000; the one at 44100 Hz fails on its rate alone, since
  // 2000 to 2100 lies inside.
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(outer->Matches(*cases[i].inner), cases[i].matches) << i;
  EXPECT_FALSE(Ptr<ConsolidatedSound>(new ConsolidatedSound(48000, 1))->Matches(*outer));
  // Order: source identity, then rate, then offset.
  const bool s1First = s1->GetGuid() < s2->GetGuid();
  EXPECT_EQ(make(s1, 48000, 1, 0, 1)->Compare(*make(s2, 48000, 1, 0, 1)), s1First ? -1 : 1);
  // The rate outranks the offset: 44100 comes first although its offset, 900, is the larger.
  EXPECT_EQ(make(s1, 44100, 1, 900, 1)->Compare(*make(s1, 48000, 1, 0, 1)), -1);
  EXPECT_EQ(make(s1, 48000, 1, 10, 1)->Compare(*make(s1, 96000, 2, 20, 1)), -1);
  // Lengths 1 and 99 do not enter the order, so two windows that compare as equal may still differ
  // in extent.
  EXPECT_EQ(make(s1, 48000, 1, 10, 1)->Compare(*make(s1, 96000, 2, 10, 99)), 0);
}

TEST(ImpersonatorSound, IsASilentOfflineStandIn) {
  SoundFileInfo info;
  info.channels = 2;
  info.bitsPerSample = 20;
  info.rateNumerator = 44100;
  info.length = 1234;
  Ptr<ImpersonatorSound> sound(new ImpersonatorSound());
  // The kind is read from the bits above the low 32 of the first word: 0xF00000000 gives 15.
  sound->Setup(u"Missing take", &info, 7, MediaGuid(0xF00000000ull, 1));
  EXPECT_FALSE(sound->IsOnline());
  EXPECT_EQ(sound->GetNumChannels(), 2);
  // 20 bits are rounded up to whole bytes: 3, not 2.5.
  EXPECT_EQ(sound->BytesPerSample(), 3);
  EXPECT_EQ(sound->GetNumSamples(), 1234);
  EXPECT_EQ(sound->GetTag(), 7);
  EXPECT_EQ(sound->GetGuid().GetKind(), 15u);
  int32_t n = 0, d = 0;
  sound->GetRate(n, d);
  EXPECT_EQ(n, 44100);
  char16_t name[260];
  ASSERT_TRUE(sound->GetFilename(name));
  EXPECT_EQ(std::u16string(name), u"Missing take");
  SoundFileInfo back;
  ASSERT_TRUE(sound->GetSoundFileInfo(back));
  EXPECT_EQ(back.length, 1234);
  // Ten samples of 3 bytes; the 0x77 fill proves that the zeros below were written by the call.
  std::vector<uint8_t> out(30, 0x77);
  EXPECT_TRUE(sound->FillBufferWithSamples(out.data(), SAMPLE64(int64_t(5)), 10, 1, 3));
  EXPECT_EQ(out, std::vector<uint8_t>(30, 0));
}

// A plug-in double: stream 0 of media 3 is 16-bit stereo at 44.1 kHz, big-endian,
// whose samples are their own position (channel x 1000 added).
class FakePlugin : public FileFormatPlugin {
 public:
  bool GetStreamFormat(int32_t media, int32_t stream, PluginStreamFormat& f) override {
    if (media != 3 || stream != 0) return false;
    f.channels = 2;
    f.bitsPerSample = 16;
    f.sampleRate = 44100.0;
    f.byteOrder = 1;
    f.numSamples = 5000;
    f.startSample = 48000;
    return true;
  }
  int32_t ReadSamples(void* buffer, int64_t bytes, int32_t, int32_t, int32_t channel, int64_t start,
                      int32_t count) override {
    if (bytes < int64_t(count) * 2) return 5;
    auto* out = static_cast<uint8_t*>(buffer);
    for (int32_t i = 0; i < count; ++i) {
      // Position 10 of channel 1 gives 1010, or bytes 03 F2, so a wrong offset, channel or byte
      // order changes the result.
      const uint16_t v = uint16_t(start + i + channel * 1000);
      out[i * 2] = uint8_t(v >> 8);  // big-endian
      out[i * 2 + 1] = uint8_t(v);
    }
    return failWith;
  }
  const char* GetFirstName() override { return "Reel"; }
  const char* GetSecondName() override { return "Track 2"; }
  // Returned after the buffer has been filled, so a nonzero value tests that the caller heeds the
  // result and not the data.
  int32_t failWith = 0;
};

TEST(PluginSound, ReadsThroughThePluginInEitherWidth) {
  auto plugin = std::make_unique<FakePlugin>();
  // Ownership moves into the holder on the next line; this pointer is usable only while the
  // plug-in lives, and is kept to switch on failures later.
  FakePlugin* raw = plugin.get();
  Ptr<PluginHolder> holder(new PluginHolder(std::move(plugin)));
  Ptr<PluginSound> sound(new PluginSound(holder, 3, 0));
  EXPECT_TRUE(sound->IsOnline()) << "a source the plug-in describes is there to play";
  EXPECT_EQ(sound->GetNumChannels(), 2);
  EXPECT_EQ(sound->BytesPerSample(), 2);
  EXPECT_EQ(sound->GetNumSamples(), 5000);
  EXPECT_TRUE(sound->HasStartTime());
  int32_t n = 0, d = 0;
  sound->GetRate(n, d);
  EXPECT_EQ(double(n) / d, 44100.0);
  char16_t name[260];
  ASSERT_TRUE(sound->GetFilename(name));
  EXPECT_EQ(std::u16string(name), u"Reel: Track 2 embedded media");
  int16_t same[3];
  ASSERT_TRUE(sound->FillBufferWithSamples(same, SAMPLE64(int64_t(10)), 3, 1, 2));
  EXPECT_EQ(same[0], 1010);
  EXPECT_EQ(same[2], 1012);
  float floats[2];
  ASSERT_TRUE(sound->FillBufferWithSamples(floats, SAMPLE64(int64_t(10)), 2, 0, 4));
  EXPECT_FLOAT_EQ(floats[1], 11.0f / 32768.0f);
  raw->failWith = 3;
  EXPECT_FALSE(sound->FillBufferWithSamples(same, SAMPLE64(int64_t(10)), 3, 1, 2));
  Ptr<PluginSound> none(new PluginSound(Ptr<PluginHolder>(), 0, 0));
  EXPECT_FALSE(none->IsOnline());
  EXPECT_FALSE(none->FillBufferWithSamples(same, SAMPLE64(int64_t(10)), 3, 1, 2));
  EXPECT_FALSE(none->GetFilename(name));
}

TEST(SignalGeneratorVideoSource, DrawsSixteenBarsIntoWhatTheBufferHolds) {
  Ptr<SignalGeneratorVideoSource> source(new SignalGeneratorVideoSource());
  EXPECT_TRUE(source->SetFilename(nullptr));
  Ptr<VVideoFrameBuffer> full(new VVideoFrameBuffer(1440 * 576, 720, 576, 1440));
  ASSERT_TRUE(source->FillVideoFrameBuffer(full, FRAME(0), false));
  EXPECT_EQ(full->size, 829440);
  EXPECT_EQ(source->GetFrameSizeBytes(), 829440);
  // 720 pixels over 16 bars is 45 pixels, or 90 bytes, per bar. Even bytes hold a constant 128 and
  // odd ones the level, which climbs by 17 from 0 to 255.
  for (int bar = 0; bar < 16; ++bar) {
    EXPECT_EQ(full->GetData()[bar * 90], 128);
    EXPECT_EQ(full->GetData()[bar * 90 + 1], bar * 17) << bar;
    EXPECT_EQ(full->GetData()[575 * 1440 + bar * 90 + 89], bar * 17) << bar;
  }
  // 360 pixels wide: the first eight bars only, nothing beyond the row.
  Ptr<VVideoFrameBuffer> narrow(new VVideoFrameBuffer(800 * 10, 360, 10, 800));
  // The picture takes 720 of the 800 bytes in a row; the fill makes a write into the other 80
  // visible.
  std::memset(narrow->GetData(), 0xEE, 8000);
  ASSERT_TRUE(source->FillVideoFrameBuffer(narrow, FRAME(0), false));
  // Pixel 359 ends the eighth bar, 8 x 45 = 360, so bars keep their width and are cut off, not
  // squeezed.
  EXPECT_EQ(narrow->GetData()[359 * 2 + 1], 7 * 17);
  EXPECT_EQ(narrow->GetData()[360 * 2], 0xEE);
  // The last row starts at 9 x 800, so rows advance by the buffer's own stride and not by the
  // picture width.
  EXPECT_EQ(narrow->GetData()[9 * 800 + 1], 0);
  // Header only: the format, no pixels.
  Ptr<VVideoFrameBuffer> header(new VVideoFrameBuffer(16, 8, 1, 16));
  std::memset(header->GetData(), 0xEE, 16);
  ASSERT_TRUE(source->FillVideoFrameBuffer(header, FRAME(0), true));
  // The format is the source's own 720 and not the 8 the buffer was made with, while the fill
  // stays in place.
  EXPECT_EQ(header->width, 720);
  EXPECT_EQ(header->GetData()[0], 0xEE);
}

}  // namespace
