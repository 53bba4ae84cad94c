// The WAV/BWF and AIFF writers: layouts, sample storage, pad bytes, limits, the header
// kept up to date while writing, and recording over an existing file.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/Clock.h"
#include "media/audio/BextChunk.h"
#include "media/audio/WaveFileParser.h"
#include "media/audio/aiffFileWriter.h"
#include "media/audio/tests/MediaTestSupport.h"
#include "media/audio/tests/WriterTestSupport.h"
#include "media/audio/waveFileWriter.h"
#include "platform/tests/ScopedTempFolder.h"
#include "runtime/AppFolders.h"

using namespace writer_test;

namespace {

/// Writes `samples` (frames of the format) as a WAV file of `type` and closes it.
void WriteWave(const std::filesystem::path& path, int32_t type, int bytes, int channels,
               std::vector<uint8_t> samples, uint32_t rate = 48000) {
  // `samples` is taken by value because the writer converts 8-bit data in the buffer it is given,
  // so only this copy changes and callers can still compare against their own. A failed ASSERT
  // leaves just this helper; the calling test goes on.
  waveFileWriter writer;
  const std::u16string wide = Wide(path);
  ASSERT_TRUE(writer.Create(type, wide.c_str(), rate, bytes, channels));
  const uint64_t frames = samples.size() / size_t(bytes * channels);
  ASSERT_TRUE(writer.WriteBlock(samples.data(), frames));
  // Set before Close, which would otherwise log and fill in the date itself for a broadcast type.
  writer.SetDateTimeNow();
  ASSERT_TRUE(writer.Close());
}

}  // namespace

// Checks each file twice: first by walking its raw chunks, so that order, sizes and format fields
// are pinned byte by byte, then through Read, which must find the same data offset, width and
// samples.
TEST(WaveFileWriter, EveryLayoutAndWidthReadsBackAsWritten) {
  ScopedTempFolder folder("orvix-wavewriter");
  // The chunk order of each type; float files carry "fact" before "data".
  const struct {
    int32_t type;
    std::vector<std::string> chunks;
    // Bytes before the first sample, for integer widths. Plain: RIFF 12 + fmt 8+16 + data header 8
    // = 44. A bext chunk adds 8+612, giving 664, and sav1 another 8+44, giving 716. The iXML type
    // has the same header as broadcast because its extra chunk follows the samples.
    int header;
  } layouts[] = {{waveFileWriter::kPlain, {"fmt "}, 44},
                 {waveFileWriter::kBroadcast, {"bext", "fmt "}, 664},
                 {waveFileWriter::kBroadcastSav1, {"fmt ", "sav1", "bext"}, 716},
                 {waveFileWriter::kBroadcastIXml, {"bext", "fmt "}, 664}};
  for (const auto& layout : layouts) {
    for (int bytes = 1; bytes <= 4; ++bytes) {
      SCOPED_TRACE("type " + std::to_string(layout.type) + ", bytes " + std::to_string(bytes));
      const auto path = folder / ("t" + std::to_string(layout.type) + "_" + std::to_string(bytes) + ".wav");
      const std::vector<uint8_t> samples = Staircase(250, 2, bytes);
      WriteWave(path, layout.type, bytes, 2, samples);
      const std::vector<uint8_t> file = ReadBytes(path);
      // Float files need 14 bytes more: the fmt body grows from 16 to 18 bytes, and a "fact" chunk
      // adds 8+4.
      const int header = layout.header + (bytes == 4 ? 14 : 0);
      ASSERT_EQ(waveFileWriter::HeaderLength(layout.type, bytes), header);
      EXPECT_EQ(Id(file, 0), "RIFF");
      EXPECT_EQ(Le32(file, 4), file.size() - 8);
      EXPECT_EQ(Id(file, 8), "WAVE");
      size_t at = 12;
      std::vector<std::string> ids;
      // Adds no pad bytes while stepping, which works because the chunks in front of "data" have
      // even sizes. The bound on `at` ends the walk if "data" is missing.
      while (at + 8 <= file.size() && Id(file, at) != "data") {
        ids.push_back(Id(file, at));
        at += 8 + Le32(file, at + 4);
      }
      std::vector<std::string> expected = layout.chunks;
      if (bytes == 4) expected.push_back("fact");
      EXPECT_EQ(ids, expected);
      // The walk stops at the header of "data", whose eight bytes are the last part of the file
      // header.
      ASSERT_EQ(at, size_t(header - 8));
      EXPECT_EQ(Le32(file, at + 4), samples.size());
      const size_t fmt = size_t(std::find(ids.begin(), ids.end(), "fmt ") - ids.begin());
      size_t fmtAt = 12;
      // Skips the chunks in front of "fmt ". For a broadcast file that is the bext chunk, so fmtAt
      // becomes 12 + 620 = 632. The body starts 8 bytes later, which puts the format tag at +8,
      // the byte rate at +16, the frame size at +20 and the bits at +22.
      for (size_t i = 0; i < fmt; ++i) fmtAt += 8 + Le32(file, fmtAt + 4);
      EXPECT_EQ(Le32(file, fmtAt + 4), bytes == 4 ? 18u : 16u);
      EXPECT_EQ(Le16(file, fmtAt + 8), bytes == 4 ? 3 : 1);  // float tag for floats
      EXPECT_EQ(Le32(file, fmtAt + 16), 48000u * 2 * unsigned(bytes));
      EXPECT_EQ(Le16(file, fmtAt + 20), 2 * bytes);
      EXPECT_EQ(Le16(file, fmtAt + 22), 8 * bytes);

      const ReadBack r = Read(path);
      ASSERT_TRUE(r.ok);
      EXPECT_EQ(r.dataOffset, uint64_t(header));
      EXPECT_EQ(r.frames, 250);
      EXPECT_EQ(r.bits, 8 * bytes);
      EXPECT_EQ(r.isFloat, bytes == 4);
      std::vector<uint8_t> stored = samples;
      if (bytes == 1) {
        // The cast wraps modulo 256, so signed silence 0x00 becomes 0x80 and -128 (0x80) becomes
        // 0x00.
        for (uint8_t& b : stored) b = uint8_t(b + 128);  // 8-bit WAV is unsigned
      }
      EXPECT_EQ(r.samples, stored);
      // Type 3 ends with its iXML chunk, other types with the data.
      const size_t end = size_t(header) + samples.size();
      if (layout.type == waveFileWriter::kBroadcastIXml) {
        EXPECT_EQ(Id(file, end), "iXML");
      } else {
        // 250 stereo frames have an even byte count at any width, so no pad byte follows the data
        // here.
        EXPECT_EQ(file.size(), end);
      }
    }
  }
}

// WriteBlock shifts 8-bit samples by 128 in the memory passed to it. A caller that still needs the
// signed samples has to keep a copy.
TEST(WaveFileWriter, EightBitSamplesAreStoredUnsignedInTheCallersBuffer) {
  ScopedTempFolder folder("orvix-wavewriter");
  const auto path = folder / "u8.wav";
  waveFileWriter writer;
  ASSERT_TRUE(writer.Create(waveFileWriter::kPlain, Wide(path).c_str(), 8000, 1, 2));
  std::vector<uint8_t> samples = {0, 0x7F, 0x80, 0xFF};  // 0, 127, -128, -1
  ASSERT_TRUE(writer.WriteBlock(samples.data(), 2));
  EXPECT_EQ(samples, (std::vector<uint8_t>{0x80, 0xFF, 0x00, 0x7F}));  // flipped in place
  ASSERT_TRUE(writer.Close());
  const std::vector<uint8_t> file = ReadBytes(path);
  // `samples` now holds the flipped bytes, so this compares the file with what was really stored
  // after the 44-byte header.
  EXPECT_EQ(std::vector<uint8_t>(file.begin() + 44, file.end()), samples);
}

// 101 mono frames of 3 bytes make 303 bytes of data, an odd count. The pad byte belongs to the
// RIFF size but not to the data size, so a reader still gets 101 frames and finds the next chunk
// on an even offset.
TEST(WaveFileWriter, OddDataGetsItsPadByteBeforeTheIXmlChunk) {
  ScopedTempFolder folder("orvix-wavewriter");
  for (int32_t type : {waveFileWriter::kPlain, waveFileWriter::kBroadcastIXml}) {
    const auto path = folder / ("odd" + std::to_string(type) + ".wav");
    waveFileWriter writer;
    ASSERT_TRUE(writer.Create(type, Wide(path).c_str(), 48000, 3, 1));
    // Built for both types, although only the iXML type writes it. The plain file must end right
    // after its pad byte: 44 + 303 + 1 = 348.
    ASSERT_TRUE(writer.GetIXml().Build(nullptr, u"Pad", nullptr, nullptr, nullptr));
    std::vector<uint8_t> samples = Staircase(101, 1, 3);
    ASSERT_TRUE(writer.WriteBlock(samples.data(), 101));
    ASSERT_TRUE(writer.Close());
    const std::vector<uint8_t> file = ReadBytes(path);
    const size_t dataEnd = size_t(waveFileWriter::HeaderLength(type, 3)) + 303;
    ASSERT_GT(file.size(), dataEnd);
    EXPECT_EQ(file[dataEnd], 0);  // the pad byte
    EXPECT_EQ(Le32(file, 4), file.size() - 8);
    if (type == waveFileWriter::kBroadcastIXml) {
      EXPECT_EQ(Id(file, dataEnd + 1), "iXML");
      // The iXML chunk starts on an even offset (664 + 303 + 1 = 968), so an even file size means
      // that this chunk takes up an even number of bytes too.
      EXPECT_EQ(file.size() % 2, 0u);
      WaveFileParser parser;
      ASSERT_TRUE(parser.Open(Wide(path).c_str()));
      ASSERT_TRUE(parser.HasIXml());
      ImportedAudioMetadata metadata;
      ASSERT_TRUE(ReadIXmlClipMetadata(&metadata, parser));
      EXPECT_EQ(metadata.project, u"Pad");
    } else {
      EXPECT_EQ(file.size(), dataEnd + 1);
    }
    EXPECT_EQ(Read(path).frames, 101);
  }
}

// Close fills in the date only when nobody has set one. The first file leaves it to Close, the
// second sets it and lets an hour pass before closing.
TEST(WaveFileWriter, BroadcastFileClosedWithoutDateGetsTheCurrentOne) {
  ScopedTempFolder folder("orvix-wavewriter");
  ScopedManualClock clock(1236434709 - 1);
  // The expected texts are local time, so the zone is fixed to keep them the same on every
  // machine; tzset makes the C library take up the new value.
  setenv("TZ", "UTC", 1);
  tzset();
  const auto path = folder / "nodate.wav";
  {
    media_test::LogCapture log;
    waveFileWriter writer;
    ASSERT_TRUE(writer.Create(waveFileWriter::kBroadcast, Wide(path).c_str(), 48000, 2, 1));
    // Larger than 32 bits can hold (4294967295), so a writer that stored just the low half would
    // fail the check below.
    writer.SetTimeReference(5000000000ull);
    // No block was written; closing a file without samples still succeeds and completes its
    // header.
    ASSERT_TRUE(writer.Close());
    EXPECT_TRUE(log.Contains("waveFileWriter::Close: time and date wasnt set"));
  }
  std::vector<uint8_t> file = ReadBytes(path);
  // In this type bext is the first chunk, so its body follows the 12-byte RIFF header and its own
  // 8-byte chunk header.
  const uint8_t* body = file.data() + 20;
  // The date takes 10 characters and the time the next 8, with no separator or terminator between
  // them, so both are read as one text of 18.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(body + bext::kOriginationDate), 18), "2009:03:0714:05:09");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(body + bext::kOriginatorReference + 17), 6), "140509");
  EXPECT_EQ(GetBextTimeReference(body), 5000000000ull);

  // A date set before closing stays, and nothing is logged.
  media_test::LogCapture log;
  waveFileWriter writer;
  ASSERT_TRUE(writer.Create(waveFileWriter::kBroadcast, Wide(path).c_str(), 48000, 2, 1));
  writer.SetDateTimeNow();
  // Moves the clock between setting the date and closing. If Close took the time again, the file
  // would say 15:05:09.
  clock->AdvanceMilliseconds(3600 * 1000);
  ASSERT_TRUE(writer.Close());
  EXPECT_FALSE(log.Contains("time and date wasnt set"));
  file = ReadBytes(path);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.data() + 20 + bext::kOriginationTime), 8), "14:05:09");
}

// After a failed Create the writer must act as closed and refuse blocks.
TEST(WaveFileWriter, CreateFailuresAreLoggedAndLeaveTheWriterClosed) {
  ScopedTempFolder folder("orvix-wavewriter");
  media_test::LogCapture log;
  waveFileWriter writer;
  const auto missing = folder / "no-such-folder" / "x.wav";
  EXPECT_FALSE(writer.Create(waveFileWriter::kPlain, Wide(missing).c_str(), 48000, 2, 1));
  EXPECT_TRUE(log.Contains("WaveWriter:Cannot write to FILE"));
  EXPECT_FALSE(writer.IsOpen());
  uint8_t sample[2] = {};
  EXPECT_FALSE(writer.WriteBlock(sample, 1));
  // An unknown type and a width of 5 bytes are refused without leaving a file behind, as the check
  // for y.wav at the end shows.
  EXPECT_FALSE(writer.Create(7, Wide(folder / "y.wav").c_str(), 48000, 2, 1));
  EXPECT_FALSE(writer.Create(waveFileWriter::kPlain, Wide(folder / "y.wav").c_str(), 48000, 5, 1));
  EXPECT_FALSE(std::filesystem::exists(folder / "y.wav"));
}

TEST(AudioFileWriterBase, LimitIsJustUnder4GiBAndRefusesTheWholeBlock) {
  ScopedTempFolder folder("orvix-wavewriter");
  const auto path = folder / "big.wav";
  waveFileWriter writer;
  ASSERT_TRUE(writer.Create(waveFileWriter::kBroadcast, Wide(path).c_str(), 48000, 2, 2));
  // The sizes in the header are 32-bit, so header and data together stay below 0xFFFF0000 bytes.
  // For 16-bit stereo that is (4294901760 - 664) / 4 - 1 = 1073725273 frames.
  const uint64_t max = (0xFFFF0000ull - 664) / 2 / 2 - 1;
  EXPECT_EQ(writer.GetMaxSampleCount(2), max);
  EXPECT_EQ(writer.GetMaxSampleCount(4), max);  // the writer's own width counts at most
  EXPECT_EQ(writer.GetMaxSampleCount(1), (0xFFFF0000ull - 664) / 1 / 2 - 1);
  {
    media_test::LogCapture log;
    EXPECT_EQ(writer.GetMaxSampleCount(0), 0u);
    EXPECT_TRUE(log.Contains("AudioFileWriterBase::GetMaxSampleCount: illegal bytes per sample"));
  }
  ASSERT_TRUE(writer.Close());

  // A sparse file that already holds max - 10 frames takes 10 more, not 11.
  std::vector<uint8_t> header = ReadBytes(path);
  // Builds the nearly full file by hand: the small closed file gets a header claiming max - 10
  // frames and is then stretched to that length. Stretching leaves a hole, so on file systems with
  // sparse files almost no disk space is used.
  const uint64_t existing = max - 10;
  const uint32_t dataBytes = uint32_t(existing * 4);
  for (int i = 0; i < 4; ++i) {
    // The data size is the last field of the 664-byte header, hence offset 660. The RIFF size at
    // offset 4 leaves out its own first 8 bytes, hence 656 more than the data. Both are stored low
    // byte first.
    header[660 + i] = uint8_t(dataBytes >> (8 * i));
    header[4 + i] = uint8_t((dataBytes + 656) >> (8 * i));
  }
  WriteBytes(path, header);
  std::filesystem::resize_file(path, 664 + uint64_t(dataBytes));
  ASSERT_TRUE(writer.OpenExisting(waveFileWriter::kBroadcast, Wide(path).c_str(), 48000, 2, 2, existing));
  ASSERT_TRUE(writer.SeekExistingInSamples(existing));
  std::vector<uint8_t> block = Staircase(11, 2, 2);
  {
    media_test::LogCapture log;
    // Eleven frames would end one frame past the limit. The block is refused as a whole rather
    // than cut to ten, and the count below stays at `existing`.
    EXPECT_FALSE(writer.WriteBlock(block.data(), 11));
    EXPECT_TRUE(log.Contains("AudioFileWriterBase::WriteSamples: sample count exceeded"));
    std::vector<uint8_t> silence(64);
    EXPECT_FALSE(writer.WriteSilentSamples(11, silence.data(), 64));
    EXPECT_TRUE(log.Contains("AudioFileWriterBase::WriteSilentSamples: sample count exceeded"));
  }
  EXPECT_EQ(writer.GetSamplesWritten(), existing);
  EXPECT_TRUE(writer.WriteBlock(block.data(), 10));
  ASSERT_TRUE(writer.Close());
  // The full file is 664 + 4294901092 = 4294901756 bytes, just below 0xFFFF0000.
  EXPECT_EQ(std::filesystem::file_size(path), 664 + max * 4);
  // Reads the header alone, as loading the whole file would take almost 4 GiB of memory.
  const std::vector<uint8_t> head = ReadHead(path, 664);
  EXPECT_EQ(Le32(head, 660), uint32_t(max * 4));
  EXPECT_EQ(Le32(head, 4), uint32_t(656 + max * 4));
}

TEST(AudioFileWriterBase, SilentSamplesAreWrittenInPiecesAndCounted) {
  ScopedTempFolder folder("orvix-wavewriter");
  const auto path = folder / "silence.wav";
  waveFileWriter writer;
  ASSERT_TRUE(writer.Create(waveFileWriter::kPlain, Wide(path).c_str(), 48000, 3, 2));
  std::vector<uint8_t> block = Staircase(5, 2, 3);
  ASSERT_TRUE(writer.WriteBlock(block.data(), 5));
  // Filled with a non-zero pattern, so the zeros found in the file prove that the writer clears
  // the scratch buffer itself. 100 bytes hold 16 whole frames, so 40 frames go out as 16, 16 and
  // 8.
  std::vector<uint8_t> scratch(100, 0xEE);  // 16 frames of 6 bytes per piece
  ASSERT_TRUE(writer.WriteSilentSamples(40, scratch.data(), uint32_t(scratch.size())));
  EXPECT_EQ(writer.GetSamplesWritten(), 45u);
  EXPECT_EQ(writer.GetTotalSamplesWritten(), 45u);
  ASSERT_TRUE(writer.Close());
  const ReadBack r = Read(path);
  ASSERT_EQ(r.frames, 45);
  // The five frames written before the silence take 5 * 6 = 30 bytes.
  EXPECT_EQ(std::vector<uint8_t>(r.samples.begin(), r.samples.begin() + 30), block);
  for (size_t i = 30; i < r.samples.size(); ++i) ASSERT_EQ(r.samples[i], 0) << i;
}

// Writes the same samples once in order and once in stretches from four threads, then compares the
// files byte for byte, header included. Plain files carry no date chunk, so the time of writing
// cannot make them differ.
TEST(AudioFileWriterBase, StretchesWrittenInPlaceByManyThreadsMakeTheFileOfOneWriter) {
  ScopedTempFolder folder("orvix-wavewriter");
  for (int bytes = 2; bytes <= 4; ++bytes) {
    SCOPED_TRACE("bytes " + std::to_string(bytes));
    const int64_t frames = 10007;  // stretches of 1000, the last one short
    const std::vector<uint8_t> samples = Staircase(frames, 2, bytes);
    const auto inOrder = folder / ("order" + std::to_string(bytes) + ".wav");
    WriteWave(inOrder, waveFileWriter::kPlain, bytes, 2, samples);

    const auto inPlace = folder / ("place" + std::to_string(bytes) + ".wav");
    waveFileWriter writer;
    ASSERT_TRUE(writer.Create(waveFileWriter::kPlain, Wide(inPlace).c_str(), 48000, bytes, 2));
    ASSERT_TRUE(writer.CanWriteSamplesAt(bytes));
    EXPECT_FALSE(writer.CanWriteSamplesAt(bytes == 4 ? 2 : 4));  // only the file's own width
    // Announces the full length before any thread writes; a length beyond the file's limit is
    // refused here.
    ASSERT_TRUE(writer.BeginWritingAt(uint64_t(frames)));
    std::atomic<int64_t> next{0};
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&] {
        // Stretches from the end backwards: no write lands at the file's end first.
        for (int64_t s; (s = next.fetch_add(1)) * 1000 < frames;) {
          // Turns the rising number into a falling position: 0 gives frame 10000 with the 7 frames
          // left over, and 10 gives frame 0 with a full 1000.
          const int64_t from = ((frames - 1) / 1000 - s) * 1000;
          const int64_t count = std::min<int64_t>(1000, frames - from);
          if (!writer.WriteSamplesAt(uint64_t(from), samples.data() + from * 2 * bytes, uint64_t(count))) ++failures;
        }
      });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
    // Called once, after the join, with the total number of frames. The count and the header then
    // match what the threads wrote together.
    ASSERT_TRUE(writer.CountFramesWrittenAt(uint64_t(frames)));
    EXPECT_EQ(writer.GetSamplesWritten(), uint64_t(frames));
    writer.SetDateTimeNow();
    ASSERT_TRUE(writer.Close());
    EXPECT_EQ(ReadBytes(inPlace), ReadBytes(inOrder));
  }
}

// Writing in place needs samples that are stored exactly as they are in memory. Formats that
// convert them refuse at every step, and so do ranges past the limit and a writer without a file.
TEST(AudioFileWriterBase, InPlaceWritesRefuseWhatTheFileWouldChangeOrCannotHold) {
  ScopedTempFolder folder("orvix-wavewriter");
  std::vector<uint8_t> block = Staircase(10, 1, 3);
  {
    waveFileWriter eightBit;  // stored unsigned: the samples would change
    ASSERT_TRUE(eightBit.Create(waveFileWriter::kPlain, Wide(folder / "8.wav").c_str(), 48000, 1, 1));
    EXPECT_FALSE(eightBit.CanWriteSamplesAt(1));
    EXPECT_FALSE(eightBit.BeginWritingAt(10));
    EXPECT_FALSE(eightBit.WriteSamplesAt(0, block.data(), 10));
    eightBit.Close();
  }
  {
    aiffFileWriter bigEndian;  // byte-swapped
    ASSERT_TRUE(bigEndian.Create(Wide(folder / "a.aif").c_str(), 48000, 3, 1));
    EXPECT_FALSE(bigEndian.CanWriteSamplesAt(3));
    EXPECT_FALSE(bigEndian.WriteSamplesAt(0, block.data(), 10));
    bigEndian.Close();
  }
  waveFileWriter writer;
  ASSERT_TRUE(writer.Create(waveFileWriter::kPlain, Wide(folder / "limit.wav").c_str(), 48000, 3, 1));
  const uint64_t most = writer.GetMaxSampleCount(3);
  // The limit itself is accepted and one frame more is not. Announcing this many frames does not
  // set the final length: the file read back at the end has the ten that were counted.
  EXPECT_TRUE(writer.BeginWritingAt(most));
  EXPECT_FALSE(writer.BeginWritingAt(most + 1));
  // Starts below the limit but would end 5 frames beyond it, so the end of the range is what
  // counts.
  EXPECT_FALSE(writer.WriteSamplesAt(most - 5, block.data(), 10));
  EXPECT_FALSE(writer.CountFramesWrittenAt(most + 1));
  // The refusals above must not spoil the writer: a valid write, the count and Close still
  // succeed.
  ASSERT_TRUE(writer.WriteSamplesAt(0, block.data(), 10));
  ASSERT_TRUE(writer.CountFramesWrittenAt(10));
  ASSERT_TRUE(writer.Close());
  waveFileWriter closed;
  EXPECT_FALSE(closed.CanWriteSamplesAt(3));
  EXPECT_FALSE(closed.WriteSamplesAt(0, block.data(), 1));
  EXPECT_FALSE(closed.CountFramesWrittenAt(1));
  const ReadBack r = Read(folder / "limit.wav");
  ASSERT_EQ(r.frames, 10);
  EXPECT_EQ(r.samples, block);
}

TEST(AudioFileWriterBase, HeaderOnDiskFollowsTheRecordingWhileItRuns) {
  ScopedTempFolder folder("orvix-wavewriter");
  const auto path = folder / "live.wav";
  waveFileWriter writer;
  ASSERT_TRUE(writer.Create(waveFileWriter::kBroadcast, Wide(path).c_str(), 48000, 2, 1));
  EXPECT_EQ(writer.GetHeaderRefreshInterval(), 48000u);  // one second by default
  writer.SetHeaderRefreshInterval(100);
  std::vector<uint8_t> block = Staircase(50, 1, 2);
  // The first block is in the header at once; then every further 100 frames.
  const int64_t expected[] = {50, 50, 150, 150, 250, 250};
  for (int64_t frames : expected) {
    // Traced for an interval of 100: block 1 updates the header at 50 frames, block 2 leaves it
    // because just 50 are new, and block 3 makes it 100 new and writes 150. Samples since the last
    // update are in the file but not yet in the header.
    ASSERT_TRUE(writer.WriteBlock(block.data(), 50));
    const ReadBack r = Read(path);  // what a reader sees after a crash now
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.frames, frames);
    EXPECT_EQ(Le32(ReadBytes(path), 4), uint32_t(656 + frames * 2));
  }
  // Updating the header must not move the place where the next block goes: it is still the end of
  // all 300 frames.
  EXPECT_EQ(writer.GetFilePosition(), 664 + 300 * 2);
  ASSERT_TRUE(writer.Close());
  // The last update said 250; Close brings the header up to the full count.
  EXPECT_EQ(Read(path).frames, 300);

  // Interval 0: the header says nothing until the file is closed (or rewritten).
  ASSERT_TRUE(writer.Create(waveFileWriter::kPlain, Wide(path).c_str(), 48000, 2, 1));
  writer.SetHeaderRefreshInterval(0);
  ASSERT_TRUE(writer.WriteBlock(block.data(), 50));
  EXPECT_EQ(Read(path).frames, 0);
  ASSERT_TRUE(writer.RewriteHeaderAndReopen(Wide(path).c_str()));
  EXPECT_EQ(Read(path).frames, 50);
  ASSERT_TRUE(writer.WriteBlock(block.data(), 50));  // continues at the end
  ASSERT_TRUE(writer.Close());
  const ReadBack r = Read(path);
  ASSERT_EQ(r.frames, 100);
  // Each frame is 2 bytes, so the second block starts at byte 100.
  EXPECT_EQ(std::vector<uint8_t>(r.samples.begin() + 100, r.samples.end()), block);
}

// Imitates a full disk with a file size limit. The writer may count whole frames only, and the
// half frame that reached the file must be overwritten by the next block.
TEST(AudioFileWriterBase, FailedWriteCountsOnlyTheFramesThatReachedTheFile) {
  ScopedTempFolder folder("orvix-wavewriter");
  const auto path = folder / "full.wav";
  waveFileWriter writer;
  ASSERT_TRUE(writer.Create(waveFileWriter::kPlain, Wide(path).c_str(), 48000, 2, 2));
  writer.SetHeaderRefreshInterval(0);
  std::vector<uint8_t> block = Staircase(1000, 2, 2);
  ASSERT_TRUE(writer.WriteBlock(block.data(), 1000));
  // The file may grow to 44 + 1500.5 frames: the disk is "full" after that.
  struct rlimit old {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  // Exceeding the limit raises SIGXFSZ, which ends the process by default. With the signal
  // ignored, the write fails with an error instead, and the writer can handle it.
  auto* oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit limited = old;
  // 1500 frames of 4 bytes and 2 bytes more. The first block takes 1000 frames, so the second gets
  // 500 and a half onto the disk. Only the soft limit is lowered, because an unprivileged process
  // could not raise the hard one again.
  limited.rlim_cur = 44 + 1500 * 4 + 2;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  bool wrote;
  {
    media_test::LogCapture log;
    wrote = writer.WriteBlock(block.data(), 1000);
    EXPECT_TRUE(log.Contains("AudioFileWriterBase::WriteSamples - Failed:"));
  }
  const uint64_t counted = writer.GetSamplesWritten();
  // The limit covers the whole process, so it is lifted before the results are checked and before
  // the next block is written.
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_FALSE(wrote);
  EXPECT_EQ(counted, 1500u);
  // The next block follows the last whole frame.
  std::vector<uint8_t> tail = Staircase(10, 2, 2, 99);
  ASSERT_TRUE(writer.WriteBlock(tail.data(), 10));
  ASSERT_TRUE(writer.Close());
  const ReadBack r = Read(path);
  ASSERT_EQ(r.frames, 1510);
  // Had the two stray bytes been kept, the file would be longer and the tail shifted by half a
  // frame.
  EXPECT_EQ(std::filesystem::file_size(path), 44 + 1510 * 4u);
  EXPECT_EQ(std::vector<uint8_t>(r.samples.end() - 40, r.samples.end()), tail);
}

// AIFF --------------------------------------------------------------------------------

TEST(AiffFileWriter, IntegerSamplesAreBigEndianBehindA54ByteHeader) {
  // Mono, 99 frames: the data of 1 and 3 bytes per sample is odd and gets a pad byte.
  ScopedTempFolder folder("orvix-aiffwriter");
  // Header: FORM 12 + COMM 8+18 + SSND 8 and its two 4-byte fields = 54.
  for (int bytes = 1; bytes <= 3; ++bytes) {
    SCOPED_TRACE(bytes);
    const auto path = folder / ("a" + std::to_string(bytes) + ".aif");
    aiffFileWriter writer;
    ASSERT_TRUE(writer.Create(Wide(path).c_str(), 44100, bytes, 1));
    const std::vector<uint8_t> samples = Staircase(99, 1, bytes);
    // The writer gets a copy, so `samples` keeps its byte order for the comparisons whatever
    // happens to the buffer.
    std::vector<uint8_t> buffer = samples;
    ASSERT_TRUE(writer.WriteBlock(buffer.data(), 99));
    ASSERT_TRUE(writer.Close());
    const std::vector<uint8_t> file = ReadBytes(path);
    ASSERT_EQ(file.size(), 54 + samples.size() + (samples.size() & 1));
    EXPECT_EQ(Id(file, 0), "FORM");
    EXPECT_EQ(Be32(file, 4), 46 + samples.size() + (samples.size() & 1));
    EXPECT_EQ(Id(file, 8), "AIFF");
    EXPECT_EQ(Id(file, 12), "COMM");
    EXPECT_EQ(Be32(file, 16), 18u);
    EXPECT_EQ(Be16(file, 20), 1);
    EXPECT_EQ(Be32(file, 22), 99u);
    EXPECT_EQ(Be16(file, 26), 8 * bytes);
    EXPECT_EQ(Id(file, 38), "SSND");
    // The SSND size includes its offset and block size fields, 8 bytes together, but not the pad
    // byte, which is in the FORM size alone.
    EXPECT_EQ(Be32(file, 42), samples.size() + 8);
    EXPECT_EQ(Be32(file, 46), 0u);
    EXPECT_EQ(Be32(file, 50), 0u);
    EXPECT_EQ(Be32(file, 4), file.size() - 8);
    if (samples.size() % 2 == 1) {
      EXPECT_EQ(file.back(), 0);
    }
    // Each sample's bytes reversed on disk; the reader gives them back as written.
    for (size_t i = 0; i < samples.size(); i += size_t(bytes)) {
      // With 3 bytes per sample, file bytes 0, 1, 2 come from memory bytes 2, 1, 0. With 1 byte
      // nothing changes: AIFF keeps 8-bit samples signed, so they are not shifted as in a WAV
      // file.
      for (int k = 0; k < bytes; ++k) ASSERT_EQ(file[54 + i + size_t(k)], samples[i + size_t(bytes - 1 - k)]);
    }
    const ReadBack r = Read(path);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.rate, 44100);
    EXPECT_EQ(r.frames, 99);
    EXPECT_EQ(r.samples, samples);
  }
}

// Plain AIFF has no float format, so 4-byte samples switch the file to AIFC. FVER then takes 12
// bytes in front of COMM, and the compression type follows the 18 common bytes of COMM: 24 + 8 +
// 18 = 50.
TEST(AiffFileWriter, FloatSamplesGoIntoAnAifcFl32File) {
  ScopedTempFolder folder("orvix-aiffwriter");
  const auto path = folder / "f.aif";
  aiffFileWriter writer;
  ASSERT_TRUE(writer.Create(Wide(path).c_str(), 96000, 4, 1));
  std::vector<float> samples = {0.0f, 0.5f, -0.25f, 1.0f, -1.0f};
  std::vector<float> buffer = samples;
  ASSERT_TRUE(writer.WriteBlock(buffer.data(), samples.size()));
  ASSERT_TRUE(writer.Close());
  const std::vector<uint8_t> file = ReadBytes(path);
  EXPECT_EQ(Id(file, 8), "AIFC");
  EXPECT_EQ(Id(file, 12), "FVER");
  EXPECT_EQ(Id(file, 24), "COMM");
  EXPECT_EQ(Id(file, 50), "fl32");
  ASSERT_EQ(aiffFileWriter::HeaderLength(4), 92);
  EXPECT_EQ(Id(file, 76), "SSND");
  EXPECT_EQ(Be32(file, 4), file.size() - 8);
  const ReadBack r = Read(path);
  ASSERT_TRUE(r.ok);
  EXPECT_TRUE(r.isFloat);
  EXPECT_EQ(r.rate, 96000);
  ASSERT_EQ(r.samples.size(), samples.size() * 4);
  // Compares bits rather than values, so even a change in the sign of zero would show.
  EXPECT_EQ(std::memcmp(r.samples.data(), samples.data(), r.samples.size()), 0);
}

// Recording over an existing file --------------------------------------------------------

namespace {

/// A 1000-frame 16-bit mono file of `type` with a known bext body.
std::vector<uint8_t> MakeTake(const std::filesystem::path& path, int32_t type) {
  // EXPECT is used throughout because a function that returns a value cannot contain ASSERT.
  waveFileWriter writer;
  EXPECT_TRUE(writer.Create(type, Wide(path).c_str(), 48000, 2, 1));
  // The metadata is set for any type, but a file holds just the parts its type has chunks for: a
  // plain take keeps none of it.
  writer.SetTimeReference(123456789);
  SetBextDescription(writer.GetBext(), "Original take");
  writer.GetSav1Body()[4] = 6;
  writer.GetIXml().Build(nullptr, u"Kept", nullptr, nullptr, nullptr);
  std::vector<uint8_t> samples = Staircase(1000, 1, 2);
  std::vector<uint8_t> buffer = samples;
  EXPECT_TRUE(writer.WriteBlock(buffer.data(), 1000));
  EXPECT_TRUE(writer.Close());
  return samples;
}

}  // namespace

// Records from frame 200 of a 1000-frame take. 100 frames end at 300, inside the take, so the
// length stays; 900 end at 1100 and lengthen it.
TEST(WaveFileWriterReopen, RecordingInsideKeepsTheLengthAndPastTheEndExtendsIt) {
  ScopedTempFolder folder("orvix-reopen");
  for (uint64_t written : {100u, 900u}) {
    SCOPED_TRACE(written);
    const auto path = folder / "take.wav";
    std::vector<uint8_t> expected = MakeTake(path, waveFileWriter::kPlain);
    waveFileWriter writer;
    ASSERT_TRUE(writer.OpenExisting(waveFileWriter::kPlain, Wide(path).c_str(), 48000, 2, 1, 1000));
    ASSERT_TRUE(writer.SeekExistingInSamples(200));
    std::vector<uint8_t> punch = Staircase(int64_t(written), 1, 2, 200);
    expected.resize(std::max<size_t>(expected.size(), (200 + written) * 2));
    // Frame 200 starts at byte 400, with 2 bytes per frame.
    std::copy(punch.begin(), punch.end(), expected.begin() + 400);
    ASSERT_TRUE(writer.WriteBlock(punch.data(), written));
    ASSERT_TRUE(writer.Close());
    const ReadBack r = Read(path);
    EXPECT_EQ(r.frames, written == 100 ? 1000 : 1100);
    EXPECT_EQ(r.samples, expected);
    EXPECT_EQ(std::filesystem::file_size(path), 44 + expected.size());
  }
}

// The take has an iXML chunk behind its samples. Ten frames from 500 leave that chunk in place;
// 1500 frames reach 2000, so the chunk has to end up behind the longer data instead of being
// overwritten.
TEST(WaveFileWriterReopen, TheTakeKeepsItsBroadcastMetadataAndTrailingChunks) {
  ScopedTempFolder folder("orvix-reopen");
  const auto path = folder / "ixml.wav";
  MakeTake(path, waveFileWriter::kBroadcastIXml);
  const std::vector<uint8_t> before = ReadBytes(path);
  for (uint64_t written : {10u, 1500u}) {
    SCOPED_TRACE(written);
    // Puts back the untouched take, since the previous round changed the file.
    WriteBytes(path, before);
    waveFileWriter writer;
    // Opened as plain broadcast although it was made with the iXML type: both have a header of 664
    // bytes, and the trailing chunk must survive all the same.
    ASSERT_TRUE(writer.OpenExisting(waveFileWriter::kBroadcast, Wide(path).c_str(), 48000, 2, 1, 1000));
    ASSERT_TRUE(writer.SeekExistingInSamples(500));
    std::vector<uint8_t> punch = Staircase(int64_t(written), 1, 2, 50);
    ASSERT_TRUE(writer.WriteBlock(punch.data(), written));
    ASSERT_TRUE(writer.Close());
    const ReadBack r = Read(path);
    EXPECT_EQ(r.frames, int64_t(std::max<uint64_t>(1000, 500 + written)));
    // This writer never set a time reference or a description, so the values found here were
    // carried over from the file.
    EXPECT_EQ(r.timeReference, 123456789);
    WaveFileParser parser;
    ASSERT_TRUE(parser.Open(Wide(path).c_str()));
    ASSERT_TRUE(parser.HasBext());
    EXPECT_EQ(GetBextText(parser.GetBext(), bext::kDescription, 256), "Original take");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(parser.GetBext() + bext::kOriginatorReference), 6),
              std::string(reinterpret_cast<const char*>(before.data() + 20 + bext::kOriginatorReference), 6));
    ASSERT_TRUE(parser.HasIXml());  // the chunk after the samples survives, whole
    ImportedAudioMetadata metadata;
    ASSERT_TRUE(ReadIXmlClipMetadata(&metadata, parser));
    EXPECT_EQ(metadata.project, u"Kept");
    const std::vector<uint8_t> after = ReadBytes(path);
    EXPECT_EQ(Le32(after, 4), after.size() - 8);
  }
}

// Seeking works just after OpenExisting; a writer that has created its file refuses, even though
// it is open.
TEST(WaveFileWriterReopen, SeekNeedsAReopenedFile) {
  ScopedTempFolder folder("orvix-reopen");
  waveFileWriter writer;
  ASSERT_TRUE(writer.Create(waveFileWriter::kPlain, Wide(folder / "new.wav").c_str(), 48000, 2, 1));
  media_test::LogCapture log;
  EXPECT_FALSE(writer.SeekExistingInSamples(10));
  EXPECT_TRUE(log.Contains("waveFileWriter::SeekExistingInSamples: not an existing file. Cant seek"));
}

// A header of fixed length is rewritten in place, so a file whose samples start elsewhere must be
// turned away before anything is written to it.
TEST(WaveFileWriterReopen, FilesLaidOutOtherwiseAreRefusedAndLeftAlone) {
  ScopedTempFolder folder("orvix-reopen");
  const auto path = folder / "take.wav";
  MakeTake(path, waveFileWriter::kPlain);
  // The same samples behind a LIST chunk, as other programs write them.
  std::vector<uint8_t> file = ReadBytes(path);
  std::vector<uint8_t> list = {'L', 'I', 'S', 'T', 4, 0, 0, 0, 'I', 'N', 'F', 'O'};
  // Offset 36 lies between the fmt chunk (12 + 24) and the data header. The samples now start at
  // byte 56 instead of 44.
  file.insert(file.begin() + 36, list.begin(), list.end());
  // The RIFF size is corrected, so the file is well formed and the position of its samples is the
  // reason for the refusal.
  const uint32_t riff = uint32_t(file.size() - 8);
  std::memcpy(file.data() + 4, &riff, 4);
  WriteBytes(folder / "list.wav", file);
  media_test::LogCapture log;
  waveFileWriter writer;
  EXPECT_FALSE(writer.OpenExisting(waveFileWriter::kPlain, Wide(folder / "list.wav").c_str(), 48000, 2, 1, 1000));
  EXPECT_TRUE(log.Contains("not after a header of 44 bytes"));
  EXPECT_EQ(ReadBytes(folder / "list.wav"), file);
  // A format other than the one given.
  const std::vector<uint8_t> original = ReadBytes(path);
  // The frame counts suit the 2000 data bytes in both calls (666 * 3 = 1998 and 500 * 4 = 2000),
  // so it is the width or channel count in the fmt chunk that does not match.
  EXPECT_FALSE(writer.OpenExisting(waveFileWriter::kPlain, Wide(path).c_str(), 48000, 3, 1, 666));
  EXPECT_FALSE(writer.OpenExisting(waveFileWriter::kPlain, Wide(path).c_str(), 48000, 2, 2, 500));
  EXPECT_EQ(ReadBytes(path), original);
  EXPECT_FALSE(writer.IsOpen());
}
