// The data sink's other write paths: samples of another width converted on the writer
// thread, a channel whose input runs at another rate, headers refreshed while a take
// runs, metadata written at close, and a punch-in that runs past the end of the file
// it records over.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "media/audio/AudioWriteStream.h"
#include "media/audio/SimpleDataSink.h"
#include "media/audio/tests/SinkTestSupport.h"
#include "media/audio/tests/WriterTestSupport.h"
#include "media/store/WaveSound.h"
#include "media/store/tests/FakeMediaGuidServices.h"
#include "platform/tests/ScopedTempFolder.h"

using namespace writer_test;

namespace {

class SinkPathsTest : public ::testing::Test {
 protected:
  /// Waits (up to a minute, for slow sanitizer runs) until `done` holds.
  template <typename F>
  static bool WaitFor(F done) {
    for (int i = 0; i < 6000; ++i) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
  }

  FakeMediaGuidServices services;
  ScopedTempFolder folder{"orvix-sink-paths"};
  std::u16string wideFolder = ProgramFolder(folder.Path().string());
};

int32_t Sample24(const std::vector<uint8_t>& bytes, size_t i) {
  const uint8_t* p = bytes.data() + i * 3;
  return int32_t(uint32_t(p[0] | (p[1] << 8) | (p[2] << 16)) << 8) >> 8;
}

}  // namespace

// Floats handed to a 24-bit recording are converted once, on the writer thread.
TEST_F(SinkPathsTest, FloatsReachA24BitFileConverted) {
  Ptr<SimpleDataSink> sink(new SimpleDataSink(wideFolder.c_str()));
  Ptr<RecordingListener> listener(new RecordingListener());
  sink->SetListener(listener);
  const MediaGuid guid = AllocMediaGuid(MediaGuid::kKindMedia);
  ASSERT_TRUE(sink->Open(1, 48000, 3, &guid, 0, false, 1, nullptr));
  // Values on the 24-bit grid convert exactly.
  std::vector<float> floats(30000);
  for (size_t i = 0; i < floats.size(); ++i) floats[i] = float(int32_t(i * 97 % 200001) - 100000) / 8388608.0f;
  for (size_t at = 0; at < floats.size(); at += 3000) ASSERT_TRUE(sink->WriteSamples(0, floats.data() + at, 3000, 4));
  ASSERT_TRUE(sink->Close(nullptr, nullptr));
  ASSERT_EQ(listener->written.size(), 1u);
  const ReadBack r = Read(NativeOf(listener->written[0].second));
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.bits, 24);
  ASSERT_EQ(r.frames, 30000);
  for (size_t i = 0; i < floats.size(); ++i) ASSERT_EQ(Sample24(r.samples, i), int32_t(i * 97 % 200001) - 100000) << i;
}

// A channel fed at 44.1 kHz into a 48 kHz file is converted: a second of input gives
// a second of file, and a 1 kHz tone stays a 1 kHz tone; closing the sink as a whole
// writes the converter's tail as closing the channel does.
TEST_F(SinkPathsTest, AChannelAtAnotherRateIsConverted) {
 for (const bool wholeSink : {false, true}) {
  SCOPED_TRACE(wholeSink ? "Close" : "CloseChannel");
  Ptr<SimpleDataSink> sink(new SimpleDataSink(wideFolder.c_str()));
  SinkChannelRecord record;
  record.channel = 0;
  record.fileRate = 48000;
  record.incomingRate = 44100;
  record.bytesPerSample = 4;
  record.guid = AllocMediaGuid(MediaGuid::kKindMedia);
  ASSERT_TRUE(sink->OpenChannel(record));
  std::vector<float> tone(44100);
  for (size_t i = 0; i < tone.size(); ++i) tone[i] = 0.5f * float(std::sin(2 * std::numbers::pi * 1000.0 * double(i) / 44100.0));
  for (size_t at = 0; at < tone.size(); at += 4410) ASSERT_TRUE(sink->WriteSamples(0, tone.data() + at, 4410));
  const std::u16string name = sink->GetChannelFilename(0);
  if (wholeSink) {
    ASSERT_TRUE(sink->Close(nullptr, nullptr));
  } else {
    sink->CloseChannel(0, nullptr, nullptr, nullptr);
  }
  const ReadBack r = Read(NativeOf(name));
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.rate, 48000);
  EXPECT_NEAR(double(r.frames), 48000.0, 64.0);
  std::vector<float> out(size_t(r.frames));
  std::memcpy(out.data(), r.samples.data(), out.size() * 4);
  int crossings = 0;
  for (size_t i = 1000; i + 1000 < out.size(); ++i) crossings += (out[i - 1] < 0) != (out[i] < 0);
  // 2 crossings per cycle over the middle 46,000 samples (0.958 s).
  EXPECT_NEAR(double(crossings), 2.0 * 1000.0 * double(out.size() - 2000) / 48000.0, 4.0);
 }
}

// With a header interval, a take still running shows on disk with what it has so far.
TEST_F(SinkPathsTest, HeadersAreRefreshedWhileTheTakeRuns) {
  Ptr<SimpleDataSink> sink(new SimpleDataSink(wideFolder.c_str()));
  const MediaGuid guid = AllocMediaGuid(MediaGuid::kKindMedia);
  ASSERT_TRUE(sink->Open(1, 48000, 2, &guid, 0, false, 1, nullptr));
  sink->SetHeaderUpdateInterval(1);
  const std::string path = NativeOf(sink->GetChannelFilename(0));
  std::vector<int16_t> block(4800, 7);
  ASSERT_TRUE(sink->WriteSamples(0, block.data(), 4800));
  ASSERT_TRUE(WaitFor([&] { return sink->GetQueuedSamples(0) == 0; }));
  // The refresh comes with the next write once the interval has passed.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(sink->WriteSamples(0, block.data(), 4800));
  ASSERT_TRUE(WaitFor([&] {
    const std::vector<uint8_t> head = ReadHead(path, 44);
    return head.size() == 44 && Le32(head, 40) >= 4800u * 2;
  }));
  ASSERT_TRUE(sink->Close(nullptr, nullptr));
  EXPECT_EQ(Read(path).frames, 9600);
}

// Without a setting the headers follow every second of audio; the setting 0 leaves the
// header of the creation until the take is closed.
TEST_F(SinkPathsTest, TheHeaderIntervalSettingGovernsTheRefreshes) {
  for (const bool never : {false, true}) {
    SCOPED_TRACE(never ? "never" : "default");
    Ptr<SimpleDataSink> sink(new SimpleDataSink(wideFolder.c_str()));
    const MediaGuid guid = AllocMediaGuid(MediaGuid::kKindMedia);
    ASSERT_TRUE(sink->Open(1, 48000, 2, &guid, 0, false, 1, nullptr));
    if (never) sink->SetHeaderUpdateInterval(0);
    const std::string path = NativeOf(sink->GetChannelFilename(0));
    std::vector<int16_t> block(4800, 7);
    for (int i = 0; i < 20; ++i) {
      ASSERT_TRUE(sink->WriteSamples(0, block.data(), 4800));
      ASSERT_TRUE(WaitFor([&] { return sink->GetQueuedSamples(0) == 0; }));
    }
    const std::vector<uint8_t> head = ReadHead(path, 44);
    ASSERT_EQ(head.size(), 44u);
    if (never) {
      EXPECT_EQ(Le32(head, 40), 0u);
    } else {
      EXPECT_GE(Le32(head, 40), 48000u * 2);
    }
    ASSERT_TRUE(sink->Close(nullptr, nullptr));
    EXPECT_EQ(Read(path).frames, 96000);
  }
}

// The scene and take given at close go into every broadcast file of the take.
TEST_F(SinkPathsTest, MetadataIsWrittenAtClose) {
  Ptr<SimpleDataSink> sink(new SimpleDataSink(wideFolder.c_str()));
  Ptr<RecordingListener> listener(new RecordingListener());
  sink->SetListener(listener);
  const MediaGuid guids[2] = {AllocMediaGuid(MediaGuid::kKindMedia), AllocMediaGuid(MediaGuid::kKindMedia)};
  ASSERT_TRUE(sink->Open(2, 48000, 2, guids, 0, true, 3, nullptr));
  std::vector<int16_t> block(1000, 3);
  ASSERT_TRUE(sink->WriteSamples(0, block.data(), 1000));
  ASSERT_TRUE(sink->WriteSamples(1, block.data(), 1000));
  SinkMetadata metadata;
  metadata.scene = u"Scene 12A";
  metadata.take = u"Take 4";
  ASSERT_TRUE(sink->Close(&metadata, nullptr));
  ASSERT_EQ(listener->written.size(), 2u);
  for (const auto& file : listener->written) {
    const std::vector<uint8_t> bytes = ReadBytes(NativeOf(file.second));
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_NE(text.find("<SCENE>Scene 12A</SCENE>"), std::string::npos);
    EXPECT_NE(text.find("<TAKE>Take 4</TAKE>"), std::string::npos);
    EXPECT_EQ(Read(NativeOf(file.second)).frames, 1000);
  }
}

// A punch that runs past the end of the file lengthens it, has no fade-out, and the
// sound is told its new length.
TEST_F(SinkPathsTest, PunchPastTheEndLengthensTheFile) {
  const auto original = folder / "original.wav";
  std::vector<int16_t> old(20000);
  for (size_t i = 0; i < old.size(); ++i) old[i] = int16_t(i);
  {
    AudioWriteStream stream;
    ASSERT_TRUE(stream.Open(AudioWriteStream::kWav, 2, 48000, Wide(original).c_str(), 1));
    ASSERT_TRUE(stream.WriteSamples(old.data(), old.size()));
    ASSERT_TRUE(stream.Close());
  }
  Ptr<WaveSound> sound(new WaveSound());
  ASSERT_TRUE(sound->SetFilename(Wide(original).c_str()));
  ASSERT_EQ(sound->GetNumSamples(), 20000);
  MarkingCrossfader crossfader(0, 20000);
  {
    Ptr<SimpleDataSink> sink(new SimpleDataSink(wideFolder.c_str()));
    SinkChannelRecord record;
    record.channel = 0;
    record.existingSound = sound;
    record.punchedClip = Ptr<VObject>(new RecordingListener());
    record.overwritePosition = 15000;
    record.startTime = SAMPLE64(int64_t(15000));
    ASSERT_TRUE(sink->OpenChannel(record));
    const std::vector<int16_t> fresh(10000, -5);
    ASSERT_TRUE(sink->WriteSamples(0, fresh.data(), 10000));
    sink->CloseChannel(0, nullptr, nullptr, u"never");
  }
  EXPECT_EQ(sound->GetNumSamples(), 25000);
  const ReadBack r = Read(original);
  ASSERT_TRUE(r.ok);
  ASSERT_EQ(r.frames, 25000);
  std::vector<int16_t> now(25000);
  std::memcpy(now.data(), r.samples.data(), now.size() * 2);
  for (size_t i = 0; i < 15000; ++i) ASSERT_EQ(now[i], old[i]) << i;
  for (size_t i = 15000; i < 25000; ++i) {
    ASSERT_EQ(now[i], i < 15000 + 1920 ? crossfader.marker : int16_t(-5)) << i;
  }
  ASSERT_EQ(crossfader.calls.size(), 1u);
  EXPECT_TRUE(crossfader.calls[0].fadeIn);
  EXPECT_TRUE(std::filesystem::exists(original));
}

// A punch-in finished by closing the whole sink keeps the samples the channel held back
// for its fade-out: every recorded sample reaches the file.
TEST_F(SinkPathsTest, ClosingTheSinkWritesWhatAPunchHeldBack) {
  const auto original = folder / "held.wav";
  std::vector<int16_t> old(20000);
  for (size_t i = 0; i < old.size(); ++i) old[i] = int16_t(i);
  {
    AudioWriteStream stream;
    ASSERT_TRUE(stream.Open(AudioWriteStream::kWav, 2, 48000, Wide(original).c_str(), 1));
    ASSERT_TRUE(stream.WriteSamples(old.data(), old.size()));
    ASSERT_TRUE(stream.Close());
  }
  Ptr<WaveSound> sound(new WaveSound());
  ASSERT_TRUE(sound->SetFilename(Wide(original).c_str()));
  MarkingCrossfader crossfader(0, 20000);
  Ptr<SimpleDataSink> sink(new SimpleDataSink(wideFolder.c_str()));
  SinkChannelRecord record;
  record.channel = 0;
  record.existingSound = sound;
  record.punchedClip = Ptr<VObject>(new RecordingListener());
  record.overwritePosition = 5000;
  record.startTime = SAMPLE64(int64_t(5000));
  ASSERT_TRUE(sink->OpenChannel(record));
  const std::vector<int16_t> fresh(20000, -5);
  ASSERT_TRUE(sink->WriteSamples(0, fresh.data(), 20000));
  ASSERT_TRUE(sink->Close(nullptr, nullptr));
  const ReadBack r = Read(original);
  ASSERT_TRUE(r.ok);
  ASSERT_EQ(r.frames, 25000);
  std::vector<int16_t> now(25000);
  std::memcpy(now.data(), r.samples.data(), now.size() * 2);
  for (size_t i = 0; i < 5000; ++i) ASSERT_EQ(now[i], old[i]) << i;
  for (size_t i = 5000 + 1920; i < 25000; ++i) ASSERT_EQ(now[i], -5) << i;
}
