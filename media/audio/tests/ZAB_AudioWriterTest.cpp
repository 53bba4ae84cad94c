// The container sink: one mono entry per take, width conversion, refusals.
#include "media/audio/ZAB_AudioWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "base/TestRegistry.h"
#include "base/tests/LogCapture.h"
#include "media/audio/SegmentedAudioFile.h"
#include "media/audio/tests/SoundTestSupport.h"
#include "media/audio/tests/WriterTestSupport.h"
#include "media/store/tests/FakeMediaGuidServices.h"
#include "platform/tests/ScopedTempFolder.h"

using namespace writer_test;

TEST(ZAB_AudioWriter, RecordsMonoTakesConvertingTheWidth) {
  FakeMediaGuidServices services;
  ScopedTempFolder folder("orvix-zabsink");
  LogCapture log;
  const auto path = folder / "test.zab";
  const MediaGuid guid = AllocMediaGuid(MediaGuid::kKindMedia);
  {
    Ptr<ZAB_AudioWriter> sink(new ZAB_AudioWriter());
    ASSERT_TRUE(sink->GetZabFile().CreateNew(Wide(path).c_str(), false));
    EXPECT_FALSE(sink->Open(2, 48000, 2, &guid, 0, false, 1, nullptr));
    EXPECT_TRUE(log.Contains("MultiChannel Recording NOT SUPPORTED"));
    EXPECT_EQ(sink->GetZabFile().GetEntryCount(), 0);
    EXPECT_EQ(sink->GetRemainingSamplesAvailable(0, 3, nullptr), 0u);
    EXPECT_FALSE(sink->WriteInterleavedSamples(nullptr, 0));

    // A 16-bit entry fed with float blocks stores 16-bit samples.
    ASSERT_TRUE(sink->Open(1, 48000, 2, &guid, 0, false, 3, nullptr));
    // The take is named as the media store finds it: the container's identity with
    // the entry's index, not the identity the caller made.
    EXPECT_EQ(sink->GetChannelGuid(0), sink->GetZabFile().GetGuid().WithChannel(0));
    EXPECT_NE(sink->GetChannelGuid(0), guid);
    const std::vector<float> floats = {0.0f, 0.5f, -0.5f, -1.0f};
    ASSERT_TRUE(sink->WriteSamples(0, floats.data(), 4, 4));
    EXPECT_TRUE(log.Contains("bit depth converting"));
    const std::vector<int16_t> raw = {7, -7};
    ASSERT_TRUE(sink->WriteSamples(0, raw.data(), 2, -1));
    EXPECT_FALSE(sink->WriteSamples(1, raw.data(), 2, -1));
    ASSERT_TRUE(sink->CloseRecording());
    // A take that is aborted leaves no entry.
    ASSERT_TRUE(sink->Open(1, 48000, 2, &guid, 0, false, 3, nullptr));
    EXPECT_EQ(sink->GetChannelGuid(0), sink->GetZabFile().GetGuid().WithChannel(1));
    ASSERT_TRUE(sink->WriteSamples(0, raw.data(), 2, -1));
    sink->Abort();
    EXPECT_EQ(sink->GetZabFile().GetEntryCount(), 1);
  }
  ZabFile zab;
  ASSERT_TRUE(zab.OpenExisting(Wide(path).c_str()));
  ASSERT_EQ(zab.GetEntryCount(), 1);
  EXPECT_EQ(zab.GetEntry(0)->bytes, 12);
  EXPECT_EQ(zab.GetEntry(0)->trackNumber, 3);
  SegmentedAudioFile reader;
  ASSERT_TRUE(zab.AttachEntry(0, reader));
  int16_t back[6] = {};
  ASSERT_EQ(reader.ReadSamplesAt(0, back, 6), 6);
  EXPECT_EQ(back[0], 0);
  EXPECT_EQ(back[1], 16384);
  EXPECT_EQ(back[2], -16384);
  EXPECT_EQ(back[3], -32768);
  EXPECT_EQ(back[4], 7);
  EXPECT_EQ(back[5], -7);
}

// The built-in container test runs through the self-test runner and passes.
TEST(ZAB_AudioWriter, SelfTestPassesThroughTheRunner) {
  FakeMediaGuidServices services;
  LogCapture log;
  EXPECT_TRUE(TestRegistry::Get().RunTests(2, "orvixzet -TMF"));
  EXPECT_TRUE(log.Contains("Test: \"Tarvex media format\" return value: 1"));
  EXPECT_TRUE(log.Contains("Samples written = 48000"));
}

// A tone made by sox, recorded through the sink in blocks of 1024 frames into a
// container with a leader, lies in its entry exactly as sox gives it raw.
TEST(ZAB_AudioWriter, RecordsASoxToneIntoAnEntryUnchanged) {
  if (!sound_test::HaveTool("sox")) GTEST_SKIP() << "sox is not installed";
  FakeMediaGuidServices services;
  ScopedTempFolder folder("orvix-zabtone");
  const auto tone = folder / "tone.wav";
  ASSERT_TRUE(sound_test::Run("sox -n -r 44100 -c 1 -b 24 '" + tone.string() + "' synth 2.5 sine 1000 gain -3"));
  const std::vector<uint8_t> raw = sound_test::SoxChannel(tone, 0, 24, folder.Path());
  ASSERT_EQ(raw.size(), 110250u * 3);
  const auto path = folder / "tone.s24";
  const MediaGuid guid = AllocMediaGuid(MediaGuid::kKindMedia);
  {
    Ptr<ZAB_AudioWriter> sink(new ZAB_AudioWriter());
    ASSERT_TRUE(sink->GetZabFile().CreateNew(Wide(path).c_str(), true));
    ASSERT_TRUE(sink->Open(1, 44100, 3, &guid, 0, false, 2, nullptr));
    for (size_t at = 0; at < raw.size(); at += 1024 * 3) {
      const size_t n = std::min<size_t>(1024, (raw.size() - at) / 3);
      ASSERT_TRUE(sink->WriteSamples(0, raw.data() + at, int64_t(n), 3));
    }
    ASSERT_TRUE(sink->Close(nullptr, nullptr));
  }
  ZabFile zab;
  ASSERT_TRUE(zab.OpenExisting(Wide(path).c_str()));
  ASSERT_EQ(zab.GetEntryCount(), 1);
  const ZabEntry* entry = zab.GetEntry(0);
  EXPECT_EQ(entry->rateCode, 1);
  EXPECT_EQ(entry->bytesPerSample, 3);
  ASSERT_EQ(entry->bytes, int64_t(raw.size()));
  const std::vector<uint8_t> bytes = ReadBytes(path);
  ASSERT_GE(int64_t(bytes.size()), entry->offset + entry->bytes);
  EXPECT_TRUE(std::equal(raw.begin(), raw.end(), bytes.begin() + entry->offset));
  SegmentedAudioFile reader;
  ASSERT_TRUE(zab.AttachEntry(0, reader));
  std::vector<uint8_t> back(raw.size());
  ASSERT_EQ(reader.ReadSamplesAt(0, back.data(), 110250), 110250);
  EXPECT_EQ(back, raw);
}
