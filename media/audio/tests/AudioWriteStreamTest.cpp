// AudioWriteStream: kinds, metadata setters, the float processing paths, destructive
// reopening and the multi-channel join.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/DynamicBuffer.h"
#include "media/audio/AudioWriteStream.h"
#include "media/audio/BextChunk.h"
#include "media/audio/ClipMetadata.h"
#include "media/audio/MultiChannelSampleRateConvertor.h"
#include "media/audio/WaveFileParser.h"
#include "media/audio/tests/MediaTestSupport.h"
#include "media/audio/tests/WriterTestSupport.h"
#include "platform/tests/ScopedTempFolder.h"
#include "runtime/VUI.h"

using namespace writer_test;

namespace {

// The shell returns a non-zero status when sox is not installed, so a missing tool reads as false
// and the caller can skip instead of failing. Its output is thrown away to keep the test log
// readable.
bool HaveSox() { return std::system("sox --version > /dev/null 2>&1") == 0; }

// Builds interleaved floats that climb from -1000 * step to 999 * step and start over every 2000
// values. The index counts single samples, not frames, so neighbouring channels differ by one step
// and a channel swap shows. The remainder is made signed before 1000 is taken off; in size_t the
// first half of the ramp would wrap to huge values.
std::vector<float> Ramp(int64_t frames, int channels, float step) {
  std::vector<float> out(size_t(frames) * size_t(channels));
  for (size_t i = 0; i < out.size(); ++i) out[i] = float(int64_t(i % 2000) - 1000) * step;
  return out;
}

}  // namespace

// Pins where the samples begin for each kind. For plain WAV, 44 is the 12-byte RIFF header, a
// 24-byte fmt chunk and the 8-byte data header. For AIFF, 54 is 12 bytes of FORM, 26 of COMM and
// 16 of SSND before its first sample. The broadcast kinds start 620 bytes later than WAV, the room
// a 612-byte bext body and its chunk header take, and the sav1 kind 52 bytes after that.
TEST(AudioWriteStream, KindsChooseTheWriterAndLayout) {
  ScopedTempFolder folder("orvix-stream");
  const struct {
    int32_t kind;
    uint64_t dataOffset;
  } kinds[] = {{AudioWriteStream::kWav, 44}, {AudioWriteStream::kAiff, 54}, {AudioWriteStream::kBwf, 664},
               {AudioWriteStream::kBwfIXml, 664}, {AudioWriteStream::kBwfSav1, 716}};
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.kind);
    const auto path = folder / ("k" + std::to_string(k.kind));
    AudioWriteStream stream;
    ASSERT_TRUE(stream.Open(k.kind, 2, 48000, Wide(path).c_str(), 2));
    EXPECT_EQ(stream.GetKind(), k.kind);
    std::vector<uint8_t> samples = Staircase(10, 2, 2);
    // Copied before the write because WriteSamples gets a mutable pointer; the comparison must not
    // depend on what the stream does to the caller's buffer.
    const std::vector<uint8_t> expected = samples;
    ASSERT_TRUE(stream.WriteSamples(samples.data(), 10));
    ASSERT_TRUE(stream.Close());
    EXPECT_EQ(stream.GetKind(), AudioWriteStream::kClosed);
    const ReadBack r = Read(path);
    EXPECT_EQ(r.dataOffset, k.dataOffset);
    EXPECT_EQ(r.samples, expected);
  }
  AudioWriteStream stream;
  media_test::LogCapture log;
  // Kind numbers outside the table are refused, and the stream must still report itself closed
  // afterwards.
  EXPECT_FALSE(stream.Open(6, 2, 48000, Wide(folder / "x").c_str(), 1));
  EXPECT_FALSE(stream.Open(0, 2, 48000, Wide(folder / "x").c_str(), 1));
  EXPECT_EQ(stream.GetKind(), AudioWriteStream::kClosed);
  // Here the kind is valid but the parent folder does not exist, so the failure comes from
  // creating the file. The kind must not stay at kWav after that, or later calls would take the
  // stream for an open one.
  EXPECT_FALSE(stream.Open(AudioWriteStream::kWav, 2, 48000, Wide(folder / "none" / "x").c_str(), 1));
  EXPECT_EQ(stream.GetKind(), AudioWriteStream::kClosed);
}

TEST(AudioWriteStream, TrackNumberAndTimeReferenceOnlyForBroadcastKinds) {
  ScopedTempFolder folder("orvix-stream");
  AudioWriteStream stream;
  ASSERT_TRUE(stream.Open(AudioWriteStream::kBwfSav1, 2, 48000, Wide(folder / "s.wav").c_str(), 1));
  stream.SetTrackNumber(3);
  // Byte 4 of the sav1 body holds the track: a positive number goes in less one, so 3 becomes 2,
  // while -4 goes in as it is. The byte has to be read as int8_t to see the sign.
  EXPECT_EQ(stream.GetWaveWriter().GetSav1Body()[4], 2);  // stored 0-based
  stream.SetTrackNumber(-4);
  EXPECT_EQ(int8_t(stream.GetWaveWriter().GetSav1Body()[4]), -4);
  // Set back to 3 so that the file read after Close carries a positive track and the reader's step
  // back to 1-based numbers is covered too.
  stream.SetTrackNumber(3);
  // One hour at 48 kHz, 172800000 samples.
  stream.SetTimeReference(48000ull * 3600);
  ASSERT_TRUE(stream.Close());
  const ReadBack r = Read(folder / "s.wav");
  EXPECT_EQ(r.track, 3);
  EXPECT_EQ(r.timeReference, 48000 * 3600);

  ASSERT_TRUE(stream.Open(AudioWriteStream::kWav, 2, 48000, Wide(folder / "w.wav").c_str(), 1));
  stream.SetTrackNumber(9);
  stream.SetTimeReference(77);
  // On a plain WAV both setters leave the writer's sav1 and bext bodies untouched, so the 9 and
  // the 77 must not turn up here.
  EXPECT_EQ(stream.GetWaveWriter().GetSav1Body()[4], 0);
  EXPECT_EQ(GetBextTimeReference(stream.GetWaveWriter().GetBext()), 0u);
  // Broadcast metadata on a plain WAV reports success but changes nothing: the description keeps
  // its initial text. Callers can therefore make this call whatever the kind.
  EXPECT_TRUE(stream.SetBroadcastMetadata(u"P", u"S", u"T", u"N", nullptr));
  EXPECT_EQ(GetBextText(stream.GetWaveWriter().GetBext(), 0, 256), "Bwf");
}

TEST(AudioWriteStream, FieldRecorderMetadataOfTheIXmlKind) {
  ScopedTempFolder folder("orvix-stream");
  const auto path = folder / "fr.wav";
  AudioWriteStream stream;
  ASSERT_TRUE(stream.Open(AudioWriteStream::kBwfIXml, 3, 48000, Wide(path).c_str(), 1));
  // Plants text in the sav1 body so that the check below can tell a body that was emptied from one
  // that was blank all along.
  std::memcpy(stream.GetWaveWriter().GetSav1Body() + 8, "old text", 8);
  ClipMetadataTiming timing;
  ASSERT_TRUE(stream.SetBroadcastMetadata(u"Proj", u"S1", u"T2", u"N", &timing));
  EXPECT_EQ(stream.GetWaveWriter().GetSav1Body()[8], 0);  // the sav1 text is emptied
  // Three mono 24-bit samples make 9 bytes. An odd data length needs a pad byte in RIFF, so the
  // parser must step over it correctly if it is to find whatever follows the samples.
  std::vector<uint8_t> samples = Staircase(3, 1, 3);
  ASSERT_TRUE(stream.WriteSamples(samples.data(), 3));
  ASSERT_TRUE(stream.Close());
  WaveFileParser parser;
  ASSERT_TRUE(parser.Open(Wide(path).c_str()));
  ASSERT_TRUE(parser.HasBext());
  // The description is a list of key=value lines, each ended by CR LF. An item with no value, such
  // as the tape, keeps its line. The project has no line here; it is checked through the iXML
  // chunk below.
  EXPECT_EQ(GetBextText(parser.GetBext(), bext::kDescription, 256),
            "fUBITS=$        \r\nfSCENE=S1\r\nfTAKE=T2\r\nfTAPE=\r\nfNOTE=N\r\n");
  EXPECT_EQ(GetBextText(parser.GetBext(), bext::kOriginator, 32), "Fostex PD6");
  ASSERT_TRUE(parser.HasIXml());
  ImportedAudioMetadata metadata;
  ASSERT_TRUE(ReadIXmlClipMetadata(&metadata, parser));
  EXPECT_EQ(metadata.project, u"Proj");
  EXPECT_EQ(metadata.scene, u"S1");
  EXPECT_EQ(metadata.take, u"T2");
  EXPECT_EQ(metadata.note, u"N");

  // Long texts are cut: scene to 32, take to 8, note to 32 characters.
  ASSERT_TRUE(stream.Open(AudioWriteStream::kBwfIXml, 2, 48000, Wide(path).c_str(), 1));
  // Each text is longer than its limit: 40 characters against 32, 10 against 8, and 40 against 32.
  // The project and the timing are null, which the call must accept. The result is read from the
  // writer's own bext body, so no Close is needed first.
  const std::u16string s40(40, u's'), t10(10, u't'), n40(40, u'n');
  ASSERT_TRUE(stream.SetBroadcastMetadata(nullptr, s40.c_str(), t10.c_str(), n40.c_str(), nullptr));
  EXPECT_EQ(GetBextText(stream.GetWaveWriter().GetBext(), 0, 256),
            "fUBITS=$        \r\nfSCENE=" + std::string(32, 's') + "\r\nfTAKE=" + std::string(8, 't') +
                "\r\nfTAPE=\r\nfNOTE=" + std::string(32, 'n') + "\r\n");

  // The sav1 kind: the scene is the description; the originator stays.
  ASSERT_TRUE(stream.Open(AudioWriteStream::kBwfSav1, 2, 48000, Wide(path).c_str(), 1));
  // The 300 characters come back as 255, one less than the 256-byte description field. The Open
  // above runs while the previous file is still open on this stream, and it has to succeed and
  // start with fresh metadata.
  const std::u16string s300(300, u'z');
  ASSERT_TRUE(stream.SetBroadcastMetadata(nullptr, s300.c_str(), nullptr, nullptr, nullptr));
  EXPECT_EQ(GetBextText(stream.GetWaveWriter().GetBext(), 0, 256), std::string(255, 'z'));
  EXPECT_NE(GetBextText(stream.GetWaveWriter().GetBext(), bext::kOriginator, 32), "Fostex PD6");
}

// Writes one ramp at the three file widths and turns the stored bytes back into floats, so scale,
// sign and byte order are all tested against the input.
TEST(AudioWriteStream, FloatFramesAreConvertedToTheFileWidth) {
  ScopedTempFolder folder("orvix-stream");
  for (int bytes : {2, 3, 4}) {
    SCOPED_TRACE(bytes);
    const auto path = folder / ("w" + std::to_string(bytes) + ".wav");
    AudioWriteStream stream;
    ASSERT_TRUE(stream.Open(AudioWriteStream::kWav, bytes, 48000, Wide(path).c_str(), 2));
    // The ramp peaks at 1000/1024, about 0.977, so nothing reaches full scale and clipping cannot
    // hide a scaling error.
    std::vector<float> samples = Ramp(70000, 2, 1.0f / 1024);  // more than one conversion piece
    const std::vector<float> original = samples;
    DynamicBuffer width;
    ASSERT_TRUE(stream.ProcessBPSAndWrite(samples.data(), 70000, 2, bytes, &width));
    ASSERT_TRUE(stream.Close());
    const ReadBack r = Read(path);
    ASSERT_EQ(r.frames, 70000);
    // The step of 997 is odd, so the checks alternate between the two channels, and it shares no
    // factor with the ramp's 2000, so they land on different heights.
    for (size_t i = 0; i < original.size(); i += 997) {
      double value;
      if (bytes == 2) {
        // The cast to int16_t restores the sign: the ramp's first value, -1000/1024, is -32000 in
        // 16 bits, and without the cast it would read as 33536.
        value = int16_t(r.samples[2 * i] | (r.samples[2 * i + 1] << 8)) / 32768.0;
      } else if (bytes == 3) {
        // The three bytes go into the top of a 32-bit word, and the signed shift right by 8 then
        // spreads the sign. Bytes 00 00 80 become 0x80000000, then -8388608, which is -1.0 after
        // the division.
        const int32_t v = int32_t(uint32_t(r.samples[3 * i]) << 8 | uint32_t(r.samples[3 * i + 1]) << 16 |
                                  uint32_t(r.samples[3 * i + 2]) << 24) >> 8;
        value = v / 8388608.0;
      } else {
        float f;
        std::memcpy(&f, r.samples.data() + 4 * i, 4);
        value = f;
      }
      // One 16-bit step is allowed at every width, which leaves room for the rounding of the
      // narrowest one.
      ASSERT_NEAR(value, original[i], 1.0 / 32768) << i;
    }
  }
}

// Breaks one condition per call and names the log line each refusal must leave. The order of the
// arguments is samples, frames, channels, bytes per sample, then buffers.
TEST(AudioWriteStream, ProcessingChecksComeBeforeAnythingIsWritten) {
  ScopedTempFolder folder("orvix-stream");
  const auto path = folder / "c.wav";
  AudioWriteStream stream;
  ASSERT_TRUE(stream.Open(AudioWriteStream::kWav, 2, 48000, Wide(path).c_str(), 2));
  std::vector<float> samples = Ramp(100, 2, 0.001f);
  DynamicBuffer width, conversion;
  media_test::LogCapture log;
  EXPECT_FALSE(stream.ProcessBPSAndWrite(samples.data(), 100, 2, 2, nullptr));
  EXPECT_TRUE(log.Contains("AudioWriteStream::ProcessBPSAndWrite: No Conversion Buffer"));
  // 50 frames of 4 channels are the same 200 floats as 100 stereo frames, so only the channel
  // count disagrees with the file.
  EXPECT_FALSE(stream.ProcessBPSAndWrite(samples.data(), 50, 4, 2, &width));
  EXPECT_TRUE(log.Contains("AudioWriteStream::ProcessBPSAndWrite: illegal Channels or mismatch"));
  EXPECT_FALSE(stream.ProcessBPSAndWrite(samples.data(), 100, 2, 3, &width));
  EXPECT_TRUE(log.Contains("AudioWriteStream::ProcessBPSAndWrite: illegal BPS or mismatch"));
  EXPECT_FALSE(stream.ProcessGainSrcBPSAndWrite(samples.data(), 100, 1, 0, nullptr, 2, &conversion, &width));
  EXPECT_TRUE(log.Contains("AudioWriteStream::ProcessGainSrcBPSAndWrite: illegal Channels or mismatch"));
  MultiChannelSampleRateConvertor mono;
  // This converter differs from the stereo one below in its channel count alone. The refusal it
  // draws is logged with the bytes per sample text, so that is the line to look for.
  ASSERT_TRUE(mono.Init(1, 48000, 44100, 256, 4, nullptr));
  EXPECT_FALSE(stream.ProcessGainSrcBPSAndWrite(samples.data(), 100, 2, 0, &mono, 2, &conversion, &width));
  EXPECT_TRUE(log.Contains("AudioWriteStream::ProcessGainSrcBPSAndWrite: bytes per sample mismatch"));
  MultiChannelSampleRateConvertor stereo;
  ASSERT_TRUE(stereo.Init(2, 48000, 44100, 256, 4, nullptr));
  EXPECT_FALSE(stream.ProcessGainSrcBPSAndWrite(samples.data(), 100, 2, 0, &stereo, 2, nullptr, &width));
  EXPECT_TRUE(log.Contains("AudioWriteStream::ProcessGainSrcBPSAndWrite: No Conversion Buffer"));
  // Starts at -1 so that the 0 checked below proves the refused drain set it.
  int64_t frames = -1;
  std::vector<float> tail(4096);
  // The capacity is passed in bytes, 4096 floats of 4 bytes, not in samples or frames.
  EXPECT_FALSE(stream.DrainSrcBPSAndWrite(nullptr, tail.data(), 4096 * 4, 2, 2, &width, &frames));
  EXPECT_TRUE(log.Contains("AudioWriteStream::DrainSrcBPSAndWrite: NO SRC to drain"));
  EXPECT_EQ(frames, 0);
  // After all these refusals the writer's count is still zero, and the file must close as a valid
  // WAV with no frames.
  EXPECT_EQ(stream.GetWriter().GetSamplesWritten(), 0u);
  ASSERT_TRUE(stream.Close());
  EXPECT_EQ(Read(path).frames, 0);

  // Float files need no width buffer.
  ASSERT_TRUE(stream.Open(AudioWriteStream::kWav, 4, 48000, Wide(path).c_str(), 2));
  EXPECT_TRUE(stream.ProcessBPSAndWrite(samples.data(), 100, 2, 4, nullptr));
  // Nothing is open: the closed kind writes nothing.
  ASSERT_TRUE(stream.Close());
  EXPECT_FALSE(stream.ProcessBPSAndWrite(samples.data(), 100, 2, 4, nullptr));
}

// Gain is given in tenths of a decibel: -60 is -6 dB, a factor of 10^(-6/20), about 0.501. With no
// converter and a float file, both work buffers may be null.
TEST(AudioWriteStream, GainScalesTheSamplesInPlace) {
  ScopedTempFolder folder("orvix-stream");
  AudioWriteStream stream;
  ASSERT_TRUE(stream.Open(AudioWriteStream::kWav, 4, 48000, Wide(folder / "g.wav").c_str(), 1));
  std::vector<float> samples = {0.5f, -0.25f, 1.0f};
  // A gain of 0 must leave the samples exactly as they were, and it still writes them.
  ASSERT_TRUE(stream.ProcessGainSrcBPSAndWrite(samples.data(), 3, 1, 0, nullptr, 4, nullptr, nullptr));
  EXPECT_EQ(samples, (std::vector<float>{0.5f, -0.25f, 1.0f}));
  ASSERT_TRUE(stream.ProcessGainSrcBPSAndWrite(samples.data(), 3, 1, -60, nullptr, 4, nullptr, nullptr));
  EXPECT_NEAR(samples[0], 0.25, 0.002);  // -6 dB halves, roughly
  EXPECT_NEAR(samples[2], 0.501, 0.001);
  ASSERT_TRUE(stream.Close());
  const ReadBack r = Read(folder / "g.wav");
  // Both calls wrote three frames. Byte 20 is float number 5, the last sample of the second call,
  // so the file must hold the scaled values and not the original ones.
  ASSERT_EQ(r.frames, 6);
  float last;
  std::memcpy(&last, r.samples.data() + 20, 4);
  EXPECT_FLOAT_EQ(last, samples[2]);
}

TEST(AudioWriteStream, RateConversionAndDrainWriteTheConvertedLength) {
  ScopedTempFolder folder("orvix-stream");
  const auto path = folder / "src.wav";
  AudioWriteStream stream;
  ASSERT_TRUE(stream.Open(AudioWriteStream::kBwf, 3, 44100, Wide(path).c_str(), 2));
  MultiChannelSampleRateConvertor converter;
  ASSERT_TRUE(converter.Init(2, 48000, 44100, 1000, 4, nullptr));
  DynamicBuffer conversion, width;
  // A 1 kHz sine at 48 kHz, given in blocks larger than the converter's.
  std::vector<float> sine(48000 * 2);
  // i / 2 is an integer division that gives the frame number, so both channels carry the same
  // sine.
  for (size_t i = 0; i < sine.size(); ++i) sine[i] = 0.5f * float(std::sin(2 * M_PI * 1000.0 * double(i / 2) / 48000));
  for (int64_t at = 0; at < 48000; at += 4800) {
    ASSERT_TRUE(stream.ProcessGainSrcBPSAndWrite(sine.data() + at * 2, 4800, 2, 0, &converter, 3, &conversion, &width));
  }
  std::vector<float> tail(8192);
  // The converter keeps frames back until it is drained. got starts at 1 just to enter the loop;
  // each call replaces it, and a 0 means that nothing is left. Without this loop the file would
  // end short.
  for (int64_t got = 1; got > 0;) {
    ASSERT_TRUE(stream.DrainSrcBPSAndWrite(&converter, tail.data(), int64_t(tail.size() * 4), 2, 3, &width, &got));
  }
  ASSERT_TRUE(stream.Close());
  const ReadBack r = Read(path);
  EXPECT_EQ(r.rate, 44100);
  // 48000 frames at 48 kHz are one second, so 44100 frames are expected; the margin of 60 covers
  // what the converter gains or loses at the ends.
  EXPECT_NEAR(double(r.frames), 44100.0, 60.0);
  // The level of the sine survives the conversion.
  double peak = 0;
  // 2000 frames are left out at each end, so the converter's run-in and run-out cannot affect the
  // peak. A frame is 6 bytes, two channels of 3, and the first channel alone is measured.
  for (int64_t f = 2000; f < r.frames - 2000; ++f) {
    const size_t i = size_t(f) * 6;
    const int32_t v = int32_t(uint32_t(r.samples[i]) << 8 | uint32_t(r.samples[i + 1]) << 16 |
                              uint32_t(r.samples[i + 2]) << 24) >> 8;
    peak = std::max(peak, std::abs(v / 8388608.0));
  }
  EXPECT_NEAR(peak, 0.5, 0.02);
}

TEST(AudioWriteStream, DestructiveReopenOfWaveFilesOnly) {
  ScopedTempFolder folder("orvix-stream");
  media_test::LogCapture log;
  AudioWriteStream stream;
  EXPECT_FALSE(stream.OpenExistingDestructive(Wide(folder / "missing.wav").c_str()));
  EXPECT_TRUE(log.Contains("AudioWriteStream::OpenExisting"));
  EXPECT_TRUE(log.Contains("missing.wav does not exist"));
  // This file exists but has no RIFF header, so it must give a different message from the missing
  // one.
  WriteBytes(folder / "junk.wav", std::vector<uint8_t>(100, 'j'));
  EXPECT_FALSE(stream.OpenExistingDestructive(Wide(folder / "junk.wav").c_str()));
  EXPECT_TRUE(log.Contains("junk.wav cannot be opened"));
  ASSERT_TRUE(stream.Open(AudioWriteStream::kAiff, 2, 48000, Wide(folder / "a.aif").c_str(), 1));
  // The AIFF file is a good one; it is refused for its format, and the stream must end up closed.
  std::vector<uint8_t> samples = Staircase(100, 1, 2);
  ASSERT_TRUE(stream.WriteSamples(samples.data(), 100));
  ASSERT_TRUE(stream.Close());
  EXPECT_FALSE(stream.OpenExistingDestructive(Wide(folder / "a.aif").c_str()));
  EXPECT_TRUE(log.Contains("AudioWriteStream::OpenExistingDestructive recording must be wave file"));
  EXPECT_EQ(stream.GetKind(), AudioWriteStream::kClosed);

  // A sav1 BWF keeps its layout, track and time reference; the stream is kind 1.
  const auto path = folder / "take.wav";
  ASSERT_TRUE(stream.Open(AudioWriteStream::kBwfSav1, 2, 48000, Wide(path).c_str(), 1));
  stream.SetTrackNumber(5);
  stream.SetTimeReference(1234);
  samples = Staircase(1000, 1, 2);
  // samples stays untouched because it is patched below and then serves as the expected content of
  // the whole file.
  std::vector<uint8_t> buffer = samples;
  ASSERT_TRUE(stream.WriteSamples(buffer.data(), 1000));
  ASSERT_TRUE(stream.Close());
  ASSERT_TRUE(stream.OpenExistingDestructive(Wide(path).c_str()));
  // After a reopen the stream reports kWav even for a broadcast file. The writer's type is what
  // still tells the sav1 layout apart.
  EXPECT_EQ(stream.GetKind(), AudioWriteStream::kWav);
  EXPECT_EQ(stream.GetWaveWriter().GetType(), waveFileWriter::kBroadcastSav1);
  ASSERT_TRUE(stream.SeekExistingInSamples(200));
  // The byte position is the 716-byte start of the data plus 200 mono frames of 2 bytes: 716 + 400
  // = 1116.
  EXPECT_TRUE(log.Contains("waveFileWriter::SeekExistingInSamplesOffset in samples = 200, 200 bytes = 1116"));
  std::vector<uint8_t> punch = Staircase(100, 1, 2, 77);
  // 400 bytes is frame 200 again, so the expected file changes in frames 200 to 299 only. The 700
  // frames after them must survive, which means Close may not cut the file or its sizes at the end
  // of the last write.
  std::copy(punch.begin(), punch.end(), samples.begin() + 400);
  ASSERT_TRUE(stream.WriteSamples(punch.data(), 100));
  ASSERT_TRUE(stream.Close());
  const ReadBack r = Read(path);
  EXPECT_EQ(r.frames, 1000);
  EXPECT_EQ(r.samples, samples);
  EXPECT_EQ(r.track, 5);
  EXPECT_EQ(r.timeReference, 1234);

  ASSERT_TRUE(stream.Open(AudioWriteStream::kBwf, 2, 48000, Wide(folder / "b.wav").c_str(), 1));
  // Seeking goes by the stream's kind: a new kBwf stream is refused, although a reopened broadcast
  // file, whose kind is kWav, may seek.
  EXPECT_FALSE(stream.SeekExistingInSamples(0));
  EXPECT_TRUE(log.Contains("AudioWriteStream::SeekExistingInSamples: not a wave file"));
}

// The multi-channel join -----------------------------------------------------------------

namespace {

// Keeps what the join reports: the latest text and range, and every position in order, so the test
// can check the steps and not just the last one.
class RecordingProgress : public VProgressDisplay {
 public:
  void SetProgressText(const char16_t* text) override { this->text = text; }
  void SetProgressRange(int64_t total) override { range = total; }
  void SetProgressPosition(int64_t position) override { positions.push_back(position); }
  std::u16string text;
  int64_t range = 0;
  std::vector<int64_t> positions;
};

// True only when sox exits with status 0. The arguments pass through the shell as one string, and
// error output is dropped.
bool Sox(const std::string& arguments) { return std::system(("sox " + arguments + " 2>/dev/null").c_str()) == 0; }

}  // namespace

TEST(CreateMultiChannelWaveFromWaves, InterleavesAStereoAndAMonoFileInBlocks) {
  if (!HaveSox()) GTEST_SKIP() << "sox is not installed";
  ScopedTempFolder folder("orvix-join");
  for (int bits : {8, 16, 24}) {
    SCOPED_TRACE(bits);
    const auto stereo = folder / "stereo.wav", mono = folder / "mono.wav", out = folder / "out.wav";
    const std::string b = " -b " + std::to_string(bits) + " ";
    // The s after 100000 makes sox count samples instead of seconds, so both inputs have exactly
    // the same length.
    ASSERT_TRUE(Sox("-n -r 48000 -c 2" + b + stereo.string() + " synth 100000s sine 440 sine 660 gain -3"));
    ASSERT_TRUE(Sox("-n -r 48000 -c 1" + b + mono.string() + " synth 100000s square 100 gain -6"));
    // The join takes fixed rows of 260 characters. Zeroing them first supplies the terminator,
    // since the copies below bring only the characters of the path.
    char16_t paths[2][260] = {};
    const std::u16string s = Wide(stereo), m = Wide(mono);
    std::copy(s.begin(), s.end(), paths[0]);
    std::copy(m.begin(), m.end(), paths[1]);
    RecordingProgress progress;
    ASSERT_TRUE(CreateMultiChannelWaveFromWaves(Wide(out).c_str(), paths, 2, &progress));
    EXPECT_EQ(progress.text, u"Creating single multi-channel wave file");
    EXPECT_EQ(progress.range, 100000);
    // The join works in blocks of 44100 frames and reports whole blocks. 100000 frames take three,
    // the last with 11800 frames in it, so the final position passes the range.
    EXPECT_EQ(progress.positions, (std::vector<int64_t>{44100, 88200, 132300}));

    const ReadBack joined = Read(out), a = Read(stereo), c = Read(mono);
    ASSERT_EQ(joined.channels, 3);
    ASSERT_EQ(joined.frames, 100000);
    EXPECT_EQ(joined.rate, 48000);
    EXPECT_EQ(joined.dataOffset, 44u);
    const size_t w = size_t(bits / 8);
    for (size_t f = 0; f < 100000; f += 331) {
      // A joined frame holds the inputs in list order: two stereo samples, then the mono one. At
      // 24 bits a frame is 9 bytes, with the mono sample at byte 6.
      ASSERT_EQ(std::memcmp(&joined.samples[f * 3 * w], &a.samples[f * 2 * w], 2 * w), 0) << f;
      ASSERT_EQ(std::memcmp(&joined.samples[(f * 3 + 2) * w], &c.samples[f * w], w), 0) << f;
    }
    // sox agrees on the joined file (its own merge of the two inputs).
    ASSERT_TRUE(Sox("-M " + stereo.string() + " " + mono.string() + " " + (folder / "ref.wav").string()));
    EXPECT_EQ(Read(folder / "ref.wav").samples, joined.samples);
  }
}

TEST(CreateMultiChannelWaveFromWaves, RefusesMissingOrMismatchedInputsAndAnUnwritableOutput) {
  ScopedTempFolder folder("orvix-join");
  AudioWriteStream stream;
  std::vector<uint8_t> samples = Staircase(500, 1, 2);
  // Two files that differ in nothing but their sample rate, so the mismatch below can have no
  // other cause.
  for (uint32_t rate : {48000u, 44100u}) {
    ASSERT_TRUE(stream.Open(AudioWriteStream::kWav, 2, rate, Wide(folder / ("r" + std::to_string(rate))).c_str(), 1));
    std::vector<uint8_t> buffer = samples;
    ASSERT_TRUE(stream.WriteSamples(buffer.data(), 500));
    ASSERT_TRUE(stream.Close());
  }
  // Makes zero-filled rows of 260 characters from file names, so each path ends in a zero as long
  // as it is shorter than the row.
  auto paths = [&](std::initializer_list<std::string> names) {
    std::vector<std::array<char16_t, 260>> out;
    for (const std::string& name : names) {
      std::array<char16_t, 260> p{};
      const std::u16string w = Wide(folder / name);
      std::copy(w.begin(), w.end(), p.begin());
      out.push_back(p);
    }
    return out;
  };
  media_test::LogCapture log;
  auto missing = paths({"r48000", "nothing"});
  char16_t list[2][260];
  // Copies exactly two rows, so the vector must hold at least two paths or this would read past
  // its end.
  std::memcpy(list, missing.data(), sizeof list);
  EXPECT_FALSE(CreateMultiChannelWaveFromWaves(Wide(folder / "o.wav").c_str(), list, 2, nullptr));
  EXPECT_TRUE(log.Contains("CreateMultiChannelWaveFromWaves - failed to open file"));
  auto mixed = paths({"r48000", "r44100"});
  std::memcpy(list, mixed.data(), sizeof list);
  EXPECT_FALSE(CreateMultiChannelWaveFromWaves(Wide(folder / "o.wav").c_str(), list, 2, nullptr));
  EXPECT_TRUE(log.Contains("does not share the format of the first file"));
  // Inputs are compared before the output is created, so a refused join leaves no file behind.
  EXPECT_FALSE(std::filesystem::exists(folder / "o.wav"));
  auto same = paths({"r48000", "r48000"});
  std::memcpy(list, same.data(), sizeof list);
  EXPECT_FALSE(CreateMultiChannelWaveFromWaves(Wide(folder / "no" / "o.wav").c_str(), list, 2, nullptr));
  EXPECT_FALSE(CreateMultiChannelWaveFromWaves(Wide(folder / "o.wav").c_str(), list, 0, nullptr));
  // The same list and output path now succeed, which shows that the refusals above came from the
  // one thing each had changed. One mono file named twice gives two channels of 500 frames.
  ASSERT_TRUE(CreateMultiChannelWaveFromWaves(Wide(folder / "o.wav").c_str(), list, 2, nullptr));
  const ReadBack r = Read(folder / "o.wav");
  EXPECT_EQ(r.channels, 2);
  EXPECT_EQ(r.frames, 500);
}
