#include "media/audio/AudioFile.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "media/audio/AudioFormatProbe.h"
#include "media/audio/SoundFileInfo.h"
#include "media/audio/tests/AudioFixtures.h"
#include "media/audio/tests/MediaTestSupport.h"
#include "platform/tests/ScopedTempFolder.h"
#include "runtime/TimeDomain.h"

using namespace audio_fixture;
using media_test::LogCapture;

namespace {

class AudioFileTest : public ::testing::Test {
 protected:
  /// Writes `bytes` to a file of the test's folder and opens an AudioFile on it.
  AudioFile& Open(const Bytes& bytes, int32_t startOffset = 0) {
    const auto path = m_folder / ("f" + std::to_string(m_files.size()) + ".wav");
    WriteFile(path, bytes);
    m_files.push_back(std::make_unique<AudioFile>());
    EXPECT_TRUE(m_files.back()->OpenAtOffset(Wide(path).c_str(), startOffset));
    return *m_files.back();
  }
  /// All frames as the reader delivers them.
  static Bytes ReadAll(AudioFile& f) {
    const int64_t frames = f.GetNumSamples();
    Bytes out(size_t(frames) * size_t(f.GetNumChannels() * f.GetBitsPerSample() / 8));
    EXPECT_EQ(f.ReadSamplesAt(0, out.data(), int32_t(frames)), frames);
    return out;
  }

  ScopedTempFolder m_folder{"orvix-audiofile"};
  std::vector<std::unique_ptr<AudioFile>> m_files;
};

// A plain 16-bit stereo WAV: format, offsets, staircase samples, the file record.
TEST_F(AudioFileTest, PlainWaveDescribesItsSamples) {
  const Bytes samples = Staircase(20, 2);  // 10 frames
  AudioFile& f = Open(Wave({Chunk("fmt ", FmtBody(2, 44100, 16)), Chunk("data", samples)}));
  EXPECT_FALSE(f.IsHeaderValid());  // probed only when first asked
  EXPECT_EQ(f.GetSampleRate(), 44100);
  EXPECT_TRUE(f.IsHeaderValid());
  EXPECT_EQ(f.GetNumChannels(), 2);
  EXPECT_EQ(f.GetBitsPerSample(), 16);
  EXPECT_EQ(f.GetNumSamples(), 10);
  EXPECT_EQ(f.GetDataOffset(), 44u);
  EXPECT_EQ(f.GetTimeReference(), -1);
  EXPECT_EQ(f.GetTrackNumber(), -1);
  EXPECT_EQ(ReadAll(f), samples);

  SoundFileInfo info;
  ASSERT_TRUE(f.GetSoundFileInfo(&info));
  EXPECT_FALSE(info.bigEndian);
  EXPECT_EQ(info.bitsPerSample, 16);
  EXPECT_EQ(info.channels, 2);
  EXPECT_EQ(info.rateNumerator, 44100);
  EXPECT_EQ(info.length, 10);
  EXPECT_EQ(info.startTime.GetPtu(), 0);
  EXPECT_EQ(info.segmentCount, 1);
  ASSERT_EQ(info.segments.size(), 1u);
  EXPECT_EQ(info.segments[0].fileOffset, 44);
  EXPECT_EQ(info.segments[0].byteLength, 40);
}

// Chunks of odd size carry a pad byte; the chunks after them are still found.
TEST_F(AudioFileTest, OddChunksAreFollowedByTheirPadByte) {
  const Bytes samples = Staircase(7, 1);  // 7 frames of 8-bit mono: an odd data chunk
  const Bytes wave = Wave({Chunk("LIST", Bytes{'a', 'b', 'c'}), Chunk("fmt ", FmtBody(1, 8000, 8)),
                           Chunk("junk", Bytes(5, 0x55)), Chunk("data", samples), Chunk("iXML", Bytes(9, 'x'))});
  AudioFile& f = Open(wave);
  ASSERT_EQ(f.GetNumSamples(), 7);
  // RIFF(12) + LIST(8+3+1) + fmt(24) + junk(8+5+1) + data header(8)
  EXPECT_EQ(f.GetDataOffset(), 12u + 12 + 24 + 14 + 8);
  EXPECT_EQ(ReadAll(f), samples);
}

// A 20-bit WAV keeps its 3-byte containers: every frame is read at the right stride.
TEST_F(AudioFileTest, TwentyBitWaveIsReadInThreeByteContainers) {
  const Bytes samples = Staircase(8, 3);  // 4 stereo frames
  AudioFile& f = Open(Wave({Chunk("fmt ", FmtBody(2, 48000, 20)), Chunk("data", samples)}));
  EXPECT_EQ(f.GetBitsPerSample(), 24);
  EXPECT_EQ(f.GetValidBitsPerSample(), 20);
  EXPECT_EQ(f.GetNumSamples(), 4);
  EXPECT_EQ(ReadAll(f), samples);
}

// WAVE_FORMAT_EXTENSIBLE: the container width and the float sub-format are honoured.
TEST_F(AudioFileTest, ExtensibleFloatWaveIsFloat) {
  Bytes fmt = FmtBody(2, 48000, 32, 0xFFFE);
  PutLE(fmt, 22, 2);  // cbSize
  PutLE(fmt, 32, 2);  // valid bits
  PutLE(fmt, 3, 4);   // channel mask
  const uint8_t kFloatGuid[16] = {3, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
  fmt.insert(fmt.end(), kFloatGuid, kFloatGuid + 16);
  AudioFile& f = Open(Wave({Chunk("fmt ", fmt), Chunk("data", Staircase(8, 4))}));
  EXPECT_EQ(f.GetBitsPerSample(), 32);
  EXPECT_TRUE(f.IsFloat());
  EXPECT_EQ(f.GetNumSamples(), 4);
}

// A format the walk cannot reach is found by the byte scan; a big-endian size of 16
// means big-endian format fields and "data" right after "fmt ".
TEST_F(AudioFileTest, AvidFormatIsFoundByTheScanAndSwapped) {
  LogCapture log;
  Bytes fmtBE;
  PutBE(fmtBE, 1, 2);
  PutBE(fmtBE, 1, 2);
  PutBE(fmtBE, 32000, 4);
  PutBE(fmtBE, 64000, 4);
  PutBE(fmtBE, 2, 2);
  PutBE(fmtBE, 16, 2);
  Bytes body;
  PutId(body, "WAVE");
  PutId(body, "JUNK");  // a size the walk jumps over the whole file with
  PutLE(body, 0x40000000, 4);
  PutId(body, "fmt ");
  PutBE(body, 16, 4);
  Append(body, fmtBE);
  Append(body, Chunk("data", Staircase(6, 2)));
  Bytes file;
  PutId(file, "RIFF");
  PutLE(file, body.size(), 4);
  Append(file, body);
  AudioFile& f = Open(file);
  EXPECT_EQ(f.GetSampleRate(), 32000);
  EXPECT_EQ(f.GetNumChannels(), 1);
  EXPECT_EQ(f.GetNumSamples(), 6);
  EXPECT_EQ(f.GetDataOffset(), 12u + 8 + 32);
  EXPECT_TRUE(log.Contains("Manually found fmt Correcting for stupid Avid MC 10.1 error"));
  EXPECT_EQ(ReadAll(f), Staircase(6, 2));
}

// The BWF time reference: kept within the day, folded into it beyond, with the recorder
// track from "sav1" and the start time of the file record.
TEST_F(AudioFileTest, BroadcastWaveTimeReferenceAndTrack) {
  struct Case {
    uint64_t reference;
    int64_t expected;
    bool illegal;
  } cases[] = {
      {48000ull * 3600, 48000ll * 3600, false},
      {48000ull * 86400, 48000ll * 86400, false},  // exactly a day stays
      {48000ull * 86400 + 5, 5, true},
      {(1ull << 40) + 7, int64_t(((1ull << 40) + 7) % (48000ull * 86400)), true},
  };
  for (const Case& c : cases) {
    LogCapture log;
    Bytes sav1(44, 0);
    sav1[4] = 2;  // track index 2
    AudioFile& f = Open(Wave({Chunk("fmt ", FmtBody(1, 48000, 24)), Chunk("sav1", sav1),
                              Chunk("bext", BextBody(c.reference)), Chunk("data", Staircase(3, 3))}));
    ASSERT_TRUE(f.LoadHeader());
    EXPECT_EQ(f.GetTimeReference(), c.expected) << c.reference;
    EXPECT_EQ(log.Contains("Illegal sampleReference"), c.illegal) << c.reference;
    EXPECT_EQ(f.GetTrackNumber(), 3);
  }
  g_pTimeDomain->SetSampleRate(48000);
  AudioFile& f = Open(Wave({Chunk("fmt ", FmtBody(1, 48000, 24)), Chunk("bext", BextBody(48000 * 10)),
                            Chunk("data", Staircase(3, 3))}));
  SoundFileInfo info;
  ASSERT_TRUE(f.GetSoundFileInfo(&info));
  EXPECT_EQ(info.startTime.GetPtu(), SAMPLE64(int64_t(480000)).GetPtu());
}

// A bext body longer than 612 bytes, or shorter, is read as far as it goes.
TEST_F(AudioFileTest, BextOfAnyLengthIsRead) {
  for (size_t size : {602u, 612u, 700u, 701u}) {
    AudioFile& f = Open(Wave({Chunk("bext", BextBody(1234, "x", size)), Chunk("fmt ", FmtBody(1, 44100, 16)),
                              Chunk("data", Staircase(4, 2))}));
    ASSERT_TRUE(f.LoadHeader()) << size;
    EXPECT_EQ(f.GetTimeReference(), 1234) << size;
    EXPECT_EQ(f.GetNumSamples(), 4) << size;
  }
}

// AIFF is big-endian: reads swap to little-endian. AIFF-C with "sowt" is little-endian
// already; one with a format-version chunk before COMM is found by the walk.
TEST_F(AudioFileTest, AiffAndAifcByteOrders) {
  const Bytes le = Staircase(12, 2);  // 6 stereo frames
  struct Case {
    const char* name;
    Bytes file;
    bool swapped;
  } cases[] = {
      {"AIFF", Form("AIFF", {ChunkBE("COMM", CommBody(2, 6, 16, 44100)), ChunkBE("SSND", SsndBody(Staircase(12, 2, true)))}),
       true},
      {"AIFC NONE", Form("AIFC", {ChunkBE("FVER", Bytes{0xA2, 0x80, 0x51, 0x40}),
                                  ChunkBE("COMM", CommBody(2, 6, 16, 44100, "NONE")),
                                  ChunkBE("SSND", SsndBody(Staircase(12, 2, true)))}),
       true},
      {"AIFC sowt", Form("AIFC", {ChunkBE("FVER", Bytes{0xA2, 0x80, 0x51, 0x40}),
                                  ChunkBE("COMM", CommBody(2, 6, 16, 44100, "sowt")),
                                  ChunkBE("SSND", SsndBody(le))}),
       false},
      {"SSND offset", Form("AIFF", {ChunkBE("COMM", CommBody(2, 6, 16, 44100)),
                                    ChunkBE("SSND", SsndBody(Staircase(12, 2, true), 6))}),
       true},
  };
  for (Case& c : cases) {
    AudioFile& f = Open(c.file);
    ASSERT_EQ(f.GetNumSamples(), 6) << c.name;
    EXPECT_EQ(f.GetSampleRate(), 44100) << c.name;
    EXPECT_EQ(f.IsByteSwapped(), c.swapped) << c.name;
    EXPECT_EQ(ReadAll(f), le) << c.name;
  }
}

// An odd chunk before SSND and an odd sample count: pad bytes are honoured in IFF too.
TEST_F(AudioFileTest, AiffOddChunksArePadded) {
  const Bytes samples = Staircase(5, 1);
  AudioFile& f = Open(Form("AIFF", {ChunkBE("NAME", Bytes{'a', 'b', 'c'}), ChunkBE("COMM", CommBody(1, 5, 8, 8000)),
                                    ChunkBE("ANNO", Bytes{'z'}), ChunkBE("SSND", SsndBody(samples))}));
  ASSERT_EQ(f.GetNumSamples(), 5);
  EXPECT_EQ(ReadAll(f), samples);
}

// Compressed AIFF-C is refused rather than read as PCM.
TEST_F(AudioFileTest, CompressedAifcIsRefused) {
  LogCapture log;
  AudioFile& f = Open(Form("AIFC", {ChunkBE("COMM", CommBody(1, 4, 16, 8000, "ulaw")),
                                    ChunkBE("SSND", SsndBody(Bytes(4, 1)))}));
  EXPECT_FALSE(f.LoadHeader());
  EXPECT_TRUE(log.Contains("Aiff: compression type ulaw is not supported"));
}

// Sizes from the file never reach beyond it: a data chunk that claims more than the
// file holds gives the frames that are there.
TEST_F(AudioFileTest, DataSizeIsBoundedByTheFile) {
  Bytes wave = Wave({Chunk("fmt ", FmtBody(2, 48000, 16)), Chunk("data", Staircase(40, 2), 1000000)});
  wave.resize(wave.size() - 6);  // a frame and a half cut off
  AudioFile& f = Open(wave);
  EXPECT_EQ(f.GetNumSamples(), 18);
  Bytes aiff = Form("AIFF", {ChunkBE("COMM", CommBody(1, 100000, 16, 8000)), ChunkBE("SSND", SsndBody(Staircase(10, 2, true)))});
  AudioFile& g = Open(aiff);
  EXPECT_EQ(g.GetNumSamples(), 10);
}

// Reads at and past the end give zeros; a chunk after the data is never read as audio.
TEST_F(AudioFileTest, ReadsBeyondTheSamplesGiveZeros) {
  const Bytes samples = Staircase(8, 2);  // 8 mono frames
  AudioFile& f = Open(Wave({Chunk("fmt ", FmtBody(1, 44100, 16)), Chunk("data", samples), Chunk("LIST", Bytes(64, 0x7F))}));
  std::vector<int16_t> buffer(6, 0x1111);
  EXPECT_EQ(f.ReadSamplesAt(5, buffer.data(), 6), 3);
  EXPECT_EQ(buffer, (std::vector<int16_t>{5, 6, 7, 0, 0, 0}));
  std::fill(buffer.begin(), buffer.end(), 0x1111);
  EXPECT_EQ(f.ReadSamplesAt(8, buffer.data(), 6), 0);
  EXPECT_EQ(buffer, std::vector<int16_t>(6, 0));
  EXPECT_EQ(f.ReadSamplesAt(-1, buffer.data(), 6), 0);
}

// The sector-aligned read: the out offset points at the first asked sample.
TEST_F(AudioFileTest, UnbufferedFillFindsTheSamplesInTheSectors) {
  LogCapture log;
  const Bytes samples = Staircase(2000, 2);  // 1000 stereo frames, data at byte 44
  AudioFile& f = Open(Wave({Chunk("fmt ", FmtBody(2, 48000, 16)), Chunk("data", samples)}));
  ASSERT_TRUE(f.LoadHeader());
  alignas(4096) static uint8_t buffer[8192];
  uint32_t offset = 99;
  EXPECT_EQ(f.FillBufferWithSamplesUnbuffered(100, 50, buffer, sizeof buffer, 512, &offset), 50);
  EXPECT_EQ(offset, (44 + 400) % 512);
  int16_t first[2];
  std::memcpy(first, buffer + offset, 4);
  EXPECT_EQ(first[0], 200);
  EXPECT_EQ(first[1], 201);
  // Across the end: cut to what remains, the rest zeros.
  EXPECT_EQ(f.FillBufferWithSamplesUnbuffered(990, 20, buffer, sizeof buffer, 512, &offset), 10);
  EXPECT_TRUE(log.Contains("Samples reduced to 10 from 20"));
  int16_t last[2];
  std::memcpy(last, buffer + offset + 9 * 4, 4);
  EXPECT_EQ(last[1], 1999);
  for (int i = 10 * 4; i < 20 * 4; ++i) EXPECT_EQ(buffer[offset + i], 0) << i;
  std::memset(buffer, 0x33, sizeof buffer);
  EXPECT_EQ(f.FillBufferWithSamplesUnbuffered(1000, 20, buffer, sizeof buffer, 512, &offset), 0);
  EXPECT_EQ(buffer[0], 0);
  EXPECT_EQ(buffer[sizeof buffer - 1], 0);
}

// Offline readers ask for the system's cache, before or after the probe: the descriptor
// loses its unbuffered flag, the file answers IsUnbuffered false (so sounds read it with
// plain positioned reads), and unaligned reads give the file's samples.
TEST_F(AudioFileTest, SystemCacheReadsGiveTheSamplesOfUnbufferedReads) {
  const Bytes samples = Staircase(30000, 2);  // 15000 stereo frames: reads cross many sectors
  const Bytes file = Wave({Chunk("fmt ", FmtBody(2, 48000, 16)), Chunk("data", samples)});
  AudioFile& unbuffered = Open(file);
  ASSERT_TRUE(unbuffered.LoadHeader());
  const bool directAllowed = (::fcntl(unbuffered.GetHandle(), F_GETFL) & O_DIRECT) != 0;
  EXPECT_TRUE(unbuffered.IsUnbuffered());
  EXPECT_FALSE(unbuffered.UsesSystemCache());
  for (bool beforeProbe : {true, false}) {
    AudioFile& f = Open(file);
    if (beforeProbe) f.UseSystemCache();
    ASSERT_TRUE(f.LoadHeader());
    if (!beforeProbe) {
      if (directAllowed) {
        EXPECT_NE(::fcntl(f.GetHandle(), F_GETFL) & O_DIRECT, 0);
      }
      f.UseSystemCache();
    }
    EXPECT_TRUE(f.UsesSystemCache()) << beforeProbe;
    EXPECT_FALSE(f.IsUnbuffered()) << beforeProbe;
    EXPECT_EQ(::fcntl(f.GetHandle(), F_GETFL) & O_DIRECT, 0) << beforeProbe;
    EXPECT_EQ(ReadAll(f), samples) << beforeProbe;
    // Unaligned pieces, and one across the end.
    for (const auto& [position, count] : {std::pair{1, 7}, std::pair{1234, 4321}, std::pair{14990, 20}}) {
      std::vector<uint8_t> got(size_t(count) * 4, 0x55), expected(size_t(count) * 4, 0);
      const int frames = std::min(count, 15000 - position);
      EXPECT_EQ(f.ReadSamplesAt(position, got.data(), count), frames);
      std::memcpy(expected.data(), samples.data() + position * 4, size_t(frames) * 4);
      EXPECT_EQ(got, expected) << position;
    }
  }
}

// Audio embedded in another file: the probe starts at the start offset.
TEST_F(AudioFileTest, WaveAtAnOffsetInsideAnotherFile) {
  Bytes file(300, 0xAB);
  const Bytes samples = Staircase(6, 2);
  Append(file, Wave({Chunk("fmt ", FmtBody(1, 22050, 16)), Chunk("data", samples)}));
  AudioFile& f = Open(file, 300);
  ASSERT_EQ(f.GetNumSamples(), 6);
  EXPECT_EQ(f.GetDataOffset(), 344u);
  EXPECT_EQ(ReadAll(f), samples);
}

// Files that are neither RIFF/WAVE nor AIFF answer 0 to every query.
TEST_F(AudioFileTest, NonAudioFilesAnswerZero) {
  const Bytes cases[] = {
      Bytes{},
      Bytes{'R', 'I', 'F'},
      Bytes(100, 0),
      Wave({Chunk("data", Staircase(4, 2))}),                          // no format
      Wave({Chunk("fmt ", FmtBody(0, 44100, 16)), Chunk("data", {})}), // no channels
      Wave({Chunk("fmt ", FmtBody(1, 0, 16)), Chunk("data", {})}),     // no rate
      Wave({Chunk("fmt ", FmtBody(1, 44100, 16))}),                    // no data
      Form("AIFF", {ChunkBE("COMM", CommBody(1, 4, 16, 8000))}),       // no SSND
  };
  for (const Bytes& bytes : cases) {
    AudioFile& f = Open(bytes);
    EXPECT_FALSE(f.LoadHeader());
    EXPECT_EQ(f.GetNumSamples(), 0);
    EXPECT_EQ(f.GetSampleRate(), 0);
    EXPECT_EQ(f.GetNumChannels(), 0);
    EXPECT_EQ(f.GetBitsPerSample(), 0);
    int16_t buffer[4] = {1, 1, 1, 1};
    EXPECT_EQ(f.ReadSamplesAt(0, buffer, 2), 0);
    SoundFileInfo info;
    EXPECT_FALSE(f.GetSoundFileInfo(&info));
  }
}

}  // namespace

namespace {

// The stand-alone probe: kind, format and the BWF level of a file.
TEST_F(AudioFileTest, FormatProbeTellsKindAndBwfLevel) {
  const auto write = [&](const std::string& name, const Bytes& bytes) {
    WriteFile(m_folder / name, bytes);
    return Wide(m_folder / name);
  };
  Bytes sav1(44, 0);
  struct Case {
    std::u16string path;
    AudioFormatProbe::Kind kind;
    int32_t bwfLevel;
    int32_t rate;
    bool bigEndian;
  } cases[] = {
      {write("plain.wav", Wave({Chunk("fmt ", FmtBody(1, 22050, 16)), Chunk("data", Staircase(4, 2))})),
       AudioFormatProbe::kRiffWave, 0, 22050, false},
      {write("bwf.wav", Wave({Chunk("fmt ", FmtBody(1, 22050, 16)), Chunk("bext", BextBody(0)), Chunk("data", Staircase(4, 2))})),
       AudioFormatProbe::kRiffWave, 1, 22050, false},
      {write("sav1.wav", Wave({Chunk("fmt ", FmtBody(1, 22050, 16)), Chunk("sav1", sav1), Chunk("bext", BextBody(0)),
                               Chunk("data", Staircase(4, 2))})),
       AudioFormatProbe::kRiffWave, 2, 22050, false},
      {write("a.aiff", Form("AIFF", {ChunkBE("COMM", CommBody(1, 4, 16, 11025)), ChunkBE("SSND", SsndBody(Staircase(4, 2, true)))})),
       AudioFormatProbe::kAiff, 0, 11025, true},
      {write("none.bin", Bytes(64, 9)), AudioFormatProbe::kNone, 0, 44100, false},
  };
  for (const Case& c : cases) {
    AudioFormatProbe probe;
    EXPECT_EQ(probe.Open(c.path.c_str()), c.kind != AudioFormatProbe::kNone);
    EXPECT_EQ(probe.GetKind(), c.kind);
    EXPECT_EQ(probe.GetBwfLevel(), c.bwfLevel);
    EXPECT_EQ(probe.GetSampleRate(), c.rate);
    EXPECT_EQ(probe.IsBigEndian(), c.bigEndian);
    EXPECT_EQ(probe.GetNumSampleFrames(), c.kind == AudioFormatProbe::kNone ? 0u : 4u);
    EXPECT_EQ(probe.GetBytesPerSample(), 2);
  }
}

}  // namespace
