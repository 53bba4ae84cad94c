// A simulated capture thread records a sox-made tone through a data sink while the
// sink's writer thread writes the files; the files hold the source sample for sample.
#include "media/audio/SimpleDataSink.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "media/audio/AudioFile.h"
#include "media/audio/tests/SinkTestSupport.h"
#include "media/audio/tests/SoundTestSupport.h"
#include "media/audio/tests/WriterTestSupport.h"
#include "media/store/tests/FakeMediaGuidServices.h"
#include "platform/tests/ScopedTempFolder.h"

namespace {

// Checks SimpleDataSink end to end by comparing what it writes with a known tone. ReadSource loads
// the tone into one interleaved 24-bit buffer, and a separate thread feeds that buffer to the sink
// in short blocks, closes the sink and is joined. The listener then supplies the names of the
// finished files, which are read back and compared byte for byte. Interleaved takes are compared
// with the loaded buffer, separate channels with what sox itself extracts.
struct Source {
  std::vector<uint8_t> interleaved;  // 24-bit frames
  int64_t frames = 0;
};

Source ReadSource(const std::filesystem::path& path) {
  Source s;
  AudioFile file;
  const std::u16string wide = writer_test::Wide(path);
  if (!file.OpenFile(wide.c_str()) || !file.LoadHeader()) return s;
  s.frames = file.GetNumSamples();
  // Fixed at two channels of three bytes, so 144000 frames take 864000 bytes.
  s.interleaved.resize(size_t(s.frames) * 2 * 3);
  file.ReadSamplesAt(0, s.interleaved.data(), int32_t(s.frames));
  return s;
}

}  // namespace

// Two channels into separate files and, in a second take, both into one interleaved
// file; the capture thread delivers blocks of 480 frames as an engine would.
TEST(SimpleDataSinkCapture, RecordsASoxToneSampleForSample) {
  if (!sound_test::HaveTool("sox")) GTEST_SKIP() << "sox is not installed";
  FakeMediaGuidServices services;
  ScopedTempFolder folder("orvix-capture");
  const auto tone = folder / "tone.wav";
  ASSERT_TRUE(sound_test::Run("sox -n -r 48000 -c 2 -b 24 '" + tone.string() +
                              "' synth 3 sine 1000 sine 441 gain -3"));
  const Source source = ReadSource(tone);
  // Three seconds at 48000 frames. A tone that could not be read also ends here, because
  // ReadSource then returns zero frames.
  ASSERT_EQ(source.frames, 144000);
  const std::u16string wideFolder = ProgramFolder(folder.Path().string());

  for (const int mode : {0, 1}) {
    Ptr<SimpleDataSink> sink(new SimpleDataSink(wideFolder.c_str()));
    Ptr<RecordingListener> listener(new RecordingListener());
    sink->SetListener(listener);
    const MediaGuid guids[2] = {AllocMediaGuid(MediaGuid::kKindMedia), AllocMediaGuid(MediaGuid::kKindMedia)};
    ASSERT_TRUE(sink->Open(2, 48000, 3, guids, mode, false, 1, nullptr));
    // Shared with the capture thread without a lock: this thread reads it only after the join.
    bool ok = true;
    std::thread capture([&] {
      std::vector<uint8_t> left(480 * 3), right(480 * 3);
      for (int64_t at = 0; at < source.frames && ok; at += 480) {
        const int64_t n = std::min<int64_t>(480, source.frames - at);
        const uint8_t* block = source.interleaved.data() + at * 6;
        if (mode == 1) {
          ok = sink->WriteInterleavedSamples(block, n);
          continue;
        }
        for (int64_t i = 0; i < n; ++i) {
          // Each frame is six bytes: left in bytes 0 to 2, right in bytes 3 to 5.
          std::memcpy(&left[size_t(i) * 3], block + i * 6, 3);
          std::memcpy(&right[size_t(i) * 3], block + i * 6 + 3, 3);
        }
        ok = sink->WriteSamples(0, left.data(), n) && sink->WriteSamples(1, right.data(), n);
      }
      // Close stands first so that it runs even after a refused write; with the operands swapped,
      // a failed take would stay open.
      ok = sink->Close(nullptr, nullptr) && ok;
    });
    capture.join();
    ASSERT_TRUE(ok);
    ASSERT_EQ(listener->written.size(), mode == 1 ? 1u : 2u);
    for (size_t f = 0; f < listener->written.size(); ++f) {
      const writer_test::ReadBack r = writer_test::Read(NativeOf(listener->written[f].second));
      ASSERT_TRUE(r.ok);
      EXPECT_EQ(r.frames, source.frames);
      EXPECT_EQ(r.bits, 24);
      if (mode == 1) {
        EXPECT_EQ(r.samples, source.interleaved);
      } else {
        // The position in the listener's list serves as the channel number, so the files must be
        // announced in channel order.
        const std::vector<uint8_t> channel = sound_test::SoxChannel(tone, int(f), 24, folder.Path());
        EXPECT_EQ(r.samples, channel) << "channel " << f;
      }
    }
  }
}
