// MP3, MP2 and AAC files made at test time by lame, twolame and ffmpeg from sox-made
// sine and noise: the file decoders against mpg123's and ffmpeg's own decodes, the MP3
// source's fills at any position, the error texts, cancels, cut files and bad input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/ClassRegistry.h"
#include "base/tests/FileBytes.h"
#include "formats/foreign/AACFileDecoder.h"
#include "formats/foreign/MP2FileDecoder.h"
#include "formats/foreign/MP3AudioSource.h"
#include "formats/foreign/MP3READER_IMPL.h"
#include "formats/foreign/MP3RW_IMPL.h"
#include "formats/foreign/Mp3FileDecoder.h"
#include "formats/foreign/tests/MovieFixtures.h"
#include "media/audio/SampleFormats.h"
#include "media/audio/SimpleDataSink.h"
#include "media/store/MediaFactory.h"
#include "media/store/tests/FakeMediaGuidServices.h"
#include "platform/NativePath.h"
#include "platform/WinText.h"
#include "runtime/AppFolders.h"
#include "runtime/HeadlessUI.h"
#include "runtime/VUI.h"

namespace {

using movie_fixtures::Capture;
using movie_fixtures::Folder;

std::u16string Mp3ProgramPath(const std::filesystem::path& native) {
  return NativeToProgramPath(std::filesystem::absolute(native).lexically_normal().string());
}

/// Runs a shell command in the fixture folder; true on success.
bool Mp3Shell(const std::string& command) {
  int status = 0;
  Capture("cd '" + Folder().string() + "' && " + command + " >/dev/null 2>&1; echo", &status);
  return status == 0;
}

bool Mp3Made(const std::string& name, const std::string& command) {
  if (std::filesystem::exists(Folder() / name)) return true;
  return Mp3Shell(command) && std::filesystem::exists(Folder() / name);
}

/// The test files, made once per run: 30 s of stereo (a sine left, noise right) and
/// 60 s of mono, and their encodings. The noise is sox's repeatable one (-R): the AAC
/// encoder's choices for the sine channel follow the noise beside it, so a new noise
/// each run would move the sine's error against faad from run to run.
struct Mp3Files {
  bool ok = false;
  Mp3Files() {
    ok = Mp3Made("stereo.wav", "sox -R -n -r 44100 -c 2 stereo.wav synth 30 sine 440 whitenoise vol 0.5") &&
         Mp3Made("mono.wav", "sox -n -r 44100 -c 1 mono.wav synth 60 sine 300 vol 0.5") &&
         Mp3Made("pic.jpg", "convert -size 80x80 xc: +noise Random pic.jpg") &&
         Mp3Made("tagged.mp3", "lame --quiet -b 128 --add-id3v2 --ti pic.jpg stereo.wav tagged.mp3") &&
         Mp3Made("vbr.mp3", "lame --quiet -V 2 stereo.wav vbr.mp3") &&
         Mp3Made("lsf.mp3", "lame --quiet -b 8 --resample 22.05 -m m mono.wav lsf.mp3") &&
         Mp3Made("monocbr.mp3", "lame --quiet -b 96 -m m mono.wav monocbr.mp3") &&
         Mp3Made("stereo.mp2", "twolame --quiet -b 192 stereo.wav stereo.mp2") &&
         Mp3Made("mono.mp2", "twolame --quiet -b 96 -m m mono.wav mono.mp2") &&
         Mp3Made("stereo.aac", "ffmpeg -nostdin -v error -y -i stereo.wav -t 10 -c:a aac -b:a 192k -f adts stereo.aac");
  }
  static const Mp3Files& Get() {
    static const Mp3Files files;
    return files;
  }
};

std::string Mp3Fixture(const char* name) { return (Folder() / name).string(); }

/// mpg123's own decode of the file, 16-bit in the file's channels.
std::vector<int16_t> Mpg123Decode(const std::string& path) {
  const std::vector<uint8_t> bytes = Capture("mpg123 -q -s '" + path + "'");
  std::vector<int16_t> samples(bytes.size() / 2);
  if (!samples.empty()) std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

std::vector<int16_t> FfmpegDecode(const std::string& path) {
  const std::vector<uint8_t> bytes = Capture("ffmpeg -nostdin -v error -i '" + path + "' -f s16le -");
  std::vector<int16_t> samples(bytes.size() / 2);
  if (!samples.empty()) std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

/// The samples and format of a WAV or BWF file (its "fmt " and "data" chunks).
struct Mp3Wav {
  int channels = 0;
  int rate = 0;
  int bits = 0;
  std::vector<int16_t> samples;
};

Mp3Wav ReadMp3Wav(const std::string& path) {
  Mp3Wav wav;
  const std::vector<uint8_t> b = testing_support::ReadFileBytes(path);
  auto u32 = [&](size_t at) { return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24; };
  auto u16 = [&](size_t at) { return int(b[at]) | int(b[at + 1]) << 8; };
  size_t at = 12;
  while (b.size() >= 12 && at + 8 <= b.size()) {
    const uint32_t size = u32(at + 4);
    if (std::memcmp(&b[at], "fmt ", 4) == 0 && at + 24 <= b.size()) {
      wav.channels = u16(at + 10);
      wav.rate = int(u32(at + 12));
      wav.bits = u16(at + 22);
    } else if (std::memcmp(&b[at], "data", 4) == 0) {
      const size_t n = std::min<size_t>(size, b.size() - at - 8) / 2;
      wav.samples.resize(n);
      std::memcpy(wav.samples.data(), &b[at + 8], n * 2);
    }
    at += 8 + size + (size & 1);
  }
  return wav;
}

/// A sink folder of its own for one test.
class CompressedAudioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Mp3Files::Get().ok) << "lame, twolame, mpg123, sox or ffmpeg is missing (scripts/install-deps)";
    sinkFolder = Folder() / ("sink-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::remove_all(sinkFolder);
    std::filesystem::create_directories(sinkFolder);
  }
  void TearDown() override { std::filesystem::remove_all(sinkFolder); }

  Ptr<SimpleDataSink> NewSink() { return Ptr<SimpleDataSink>(new SimpleDataSink(Mp3ProgramPath(sinkFolder).c_str())); }

  /// Decodes into a new sink; the WAV file written (empty format when it failed).
  Mp3Wav Decode(VFileDecoder& decoder, const std::string& file, bool* ok = nullptr) {
    Ptr<SimpleDataSink> sink = NewSink();
    const bool decoded = decoder.DecodeToSink(Mp3ProgramPath(file).c_str(), sink);
    if (ok != nullptr) *ok = decoded;
    if (!decoded || sink->GetChannelFilename(0) == nullptr) return Mp3Wav();
    return ReadMp3Wav(plat::ToNativePath(std::u16string_view(sink->GetChannelFilename(0))));
  }

  size_t FilesInSinkFolder() {
    size_t n = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(sinkFolder)) n += entry.is_regular_file();
    return n;
  }

  FakeMediaGuidServices services;
  std::filesystem::path sinkFolder;
};

TEST_F(CompressedAudioTest, MpegAudioDecodesSampleForSampleAsMpg123Does) {
  struct Case {
    const char* file;
    bool mp2;
    int channels;
    int rate;
  };
  const Case cases[] = {{"tagged.mp3", false, 2, 44100}, {"vbr.mp3", false, 2, 44100},
                        {"lsf.mp3", false, 1, 22050},    {"stereo.mp2", true, 2, 44100},
                        {"mono.mp2", true, 1, 44100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::unique_ptr<VFileDecoder> decoder(c.mp2 ? static_cast<VFileDecoder*>(new MP2FileDecoder())
                                                 : new Mp3FileDecoder());
    bool ok = false;
    const Mp3Wav wav = Decode(*decoder, Mp3Fixture(c.file), &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(wav.channels, c.channels);
    EXPECT_EQ(wav.rate, c.rate);
    EXPECT_EQ(wav.bits, 16);
    const std::vector<int16_t> reference = Mpg123Decode(Mp3Fixture(c.file));
    ASSERT_FALSE(reference.empty());
    ASSERT_EQ(wav.samples.size(), reference.size());
    EXPECT_TRUE(wav.samples == reference);
  }
  // Gapless: the encoder's delay and padding are not in the medium.
  EXPECT_EQ(Mpg123Decode(Mp3Fixture("vbr.mp3")).size(), size_t(30 * 44100 * 2));
}

TEST_F(CompressedAudioTest, AacDecodesWithinOneStepOfFfmpegAndFaad) {
  AACFileDecoder decoder;
  bool ok = false;
  const Mp3Wav wav = Decode(decoder, Mp3Fixture("stereo.aac"), &ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(wav.channels, 2);
  EXPECT_EQ(wav.rate, 44100);
  // ffmpeg hands out the encoder's priming, the first frame of 1,024 samples, which the
  // medium leaves out; the rest is the same decoder's.
  constexpr size_t kPriming = 2 * 1024;
  const std::vector<int16_t> reference = FfmpegDecode(Mp3Fixture("stereo.aac"));
  ASSERT_EQ(wav.samples.size() + kPriming, reference.size());
  int worst = 0;
  for (size_t i = 0; i < wav.samples.size(); ++i)
    worst = std::max(worst, std::abs(int(wav.samples[i]) - reference[i + kPriming]));
  EXPECT_LE(worst, 1);
  // faad leaves the priming out too: equal lengths. The noise channel's substituted
  // noise is random in every decoder, so only the sine channel is compared; the two
  // decoders start up differently over their first three frames and run out
  // differently over the last three.
  const std::string faadOut = (sinkFolder / "faad.wav").string();
  ASSERT_TRUE(Mp3Shell("faad -q -o '" + faadOut + "' '" + Mp3Fixture("stereo.aac") + "'"));
  const Mp3Wav faad = ReadMp3Wav(faadOut);
  ASSERT_EQ(faad.samples.size(), wav.samples.size());
  int worstStart = 0;
  worst = 0;
  for (size_t i = 0; i < faad.samples.size(); i += 2) {
    const int d = std::abs(int(wav.samples[i]) - faad.samples[i]);
    int& slot = i < 2 * 3 * 1024 || i + 2 * 3 * 1024 >= faad.samples.size() ? worstStart : worst;
    slot = std::max(slot, d);
  }
  EXPECT_LE(worst, 1);
  EXPECT_LE(worstStart, 256);
}

TEST_F(CompressedAudioTest, AacSoundStartsWhereTheEncodedSoundDid) {
  // A tone burst after 11,025 samples of silence lands at the same sample of the medium.
  ASSERT_TRUE(Mp3Made("burst.wav", "sox -n -r 44100 -b 16 -c 1 burst.wav synth 0.5 sine 1000 vol 0.5 pad 0.25 0.25"));
  ASSERT_TRUE(Mp3Made("burst.aac",
                      "ffmpeg -nostdin -v error -y -i burst.wav -c:a aac -b:a 128k -f adts burst.aac"));
  AACFileDecoder decoder;
  bool ok = false;
  const Mp3Wav wav = Decode(decoder, Mp3Fixture("burst.aac"), &ok);
  ASSERT_TRUE(ok);
  ASSERT_EQ(wav.channels, 1);
  const auto onset = [](const std::vector<int16_t>& samples) {
    for (size_t i = 0; i < samples.size(); ++i)
      if (std::abs(int(samples[i])) > 4000) return int64_t(i);
    return int64_t(-1);
  };
  const int64_t source = onset(ReadMp3Wav(Mp3Fixture("burst.wav")).samples);
  ASSERT_GT(source, 11025);
  EXPECT_NEAR(double(onset(wav.samples)), double(source), 2.0);
  // The medium holds the whole sound: its length is the source's, rounded up to frames.
  EXPECT_GE(wav.samples.size(), size_t(44100));
  EXPECT_LT(wav.samples.size(), size_t(44100 + 1024));
}

TEST_F(CompressedAudioTest, SourceFillsEqualTheSliceOfTheWholeDecode) {
  for (const char* file : {"tagged.mp3", "vbr.mp3", "monocbr.mp3", "lsf.mp3"}) {
    SCOPED_TRACE(file);
    const std::vector<int16_t> whole = Mpg123Decode(Mp3Fixture(file));
    Ptr<MP3AudioSource> source(new MP3AudioSource());
    ASSERT_TRUE(source->SetFilename(Mp3ProgramPath(Mp3Fixture(file)).c_str()));
    const int c = source->GetNumChannels();
    const int64_t frames = source->GetNumSamples();
    ASSERT_EQ(int64_t(whole.size()), frames * c);
    int32_t rate = 0, denominator = 0;
    source->GetRate(rate, denominator);
    EXPECT_EQ(denominator, 1);
    EXPECT_EQ(source->BytesPerSample(), 2);
    constexpr int32_t n = 2048;
    for (int64_t p : {int64_t(0), int64_t(50000), int64_t(1234567), frames - 1000}) {
      if (p + 1000 > frames) continue;  // the 22.05 kHz file is shorter than 1,234,567 frames
      const int32_t valid = int32_t(std::min<int64_t>(n, frames - p));
      for (int channel = 0; channel < c; ++channel) {
        std::vector<int16_t> expected(n, 0);
        for (int32_t i = 0; i < valid; ++i) expected[size_t(i)] = whole[size_t((p + i) * c + channel)];
        for (int d : {2, 3, 4}) {
          SCOPED_TRACE(testing::Message() << "position " << p << " channel " << channel << " bytes " << d);
          std::vector<uint8_t> out(size_t(n) * size_t(d), 0xAA);
          ASSERT_TRUE(source->FillBufferWithSamples(out.data(), SAMPLE64(p), n, channel, d));
          // The width conversions are exact; after a seek libmpg123's filter bank may
          // round a sample one step differently than in a decode from the start.
          std::vector<int16_t> got16(n);
          if (d == 4)
            ConvertFloatBufferTo16Bit(got16.data(), reinterpret_cast<const float*>(out.data()), n, nullptr);
          else
            ConvertSampleWidth(2, got16.data(), d, out.data(), n);
          int worst = 0;
          for (int32_t i = 0; i < n; ++i)
            worst = std::max(worst, std::abs(int(got16[size_t(i)]) - expected[size_t(i)]));
          ASSERT_LE(worst, 1);
        }
      }
    }
    // Past the end: silence; a channel the file does not have: refused.
    std::vector<int16_t> beyond(64, 7);
    EXPECT_TRUE(source->FillBufferWithSamples(beyond.data(), SAMPLE64(frames + 10), 64, 0, 2));
    EXPECT_TRUE(std::all_of(beyond.begin(), beyond.end(), [](int16_t s) { return s == 0; }));
    EXPECT_FALSE(source->FillBufferWithSamples(beyond.data(), SAMPLE64(int64_t(0)), 64, c, 2));
  }
}

TEST_F(CompressedAudioTest, SourceWithoutFileAnswersItsDefaults) {
  Ptr<VObject> made = CreateObjectByClassName("MP3AudioSource");
  ASSERT_TRUE(made);
  EXPECT_STREQ(made->GetClassName(), "MP3AudioSource");
  MP3AudioSource source;
  int32_t rate = 0, denominator = 0;
  source.GetRate(rate, denominator);
  EXPECT_EQ(rate, 48000);
  EXPECT_EQ(source.GetNumChannels(), 0);
  EXPECT_EQ(source.GetNumSamples(), 0);
  EXPECT_EQ(source.BytesPerSample(), 2);
  EXPECT_EQ(source.GetMediaType(), 0);
  EXPECT_FALSE(source.SetOption(1));
  int16_t out[4];
  EXPECT_FALSE(source.FillBufferWithSamples(out, SAMPLE64(int64_t(0)), 4, 0, 2));
}

TEST_F(CompressedAudioTest, MediaFactoryPlaysMp3FilesDirectly) {
  const std::u16string path = Mp3ProgramPath(Mp3Fixture("vbr.mp3"));
  const MediaGuid guid = AllocMediaGuid(0, 1);
  Ptr<VMedia> media = CreateMedia(nullptr, path.c_str(), nullptr, guid, nullptr);
  ASSERT_TRUE(media);
  EXPECT_STREQ(media->GetClassName(), "MP3AudioSource");
  EXPECT_TRUE(media->IsOnline());
  EXPECT_TRUE(media->IsAudio());
  EXPECT_EQ(media->GetGuid(), guid);
  EXPECT_EQ(media->GetNumChannels(), 2);
  char16_t file[260] = {};
  ASSERT_TRUE(media->GetFilename(file));
  EXPECT_EQ(std::u16string(file), path);
}

TEST_F(CompressedAudioTest, ReaderFiguresAndErrorTexts) {
  std::unique_ptr<MP3RW_IMPL> component(CreateMp3ReaderWriter());
  component->SetPreferences(3, 5);
  EXPECT_EQ(component->GetReaderBackend(), 0);
  const char* texts[] = {"no error", "memory allocation error", "illegal parameter value", "could not open file",
                         "file read error", "could not write file", "the input file has bad syntax",
                         "can't decode frame", "can't find driver DLL",
                         "codec DLL was installed -- restart the program to use it", "nonspecific codec error",
                         "could not decode", "could not encode", "bitrate not supported",
                         "sample rate not supported", "unknown error", "unknown error"};
  for (int code = 0; code < 17; ++code) EXPECT_STREQ(component->GetErrorText(code), texts[code]) << code;
  EXPECT_STREQ(component->GetErrorText(-1), "unknown error");
  EXPECT_EQ(component->OpenWriter(u"x.mp3", 44100, 2, 128), nullptr);

  std::unique_ptr<MP3READER_IMPL> tagged(component->OpenReader(Mp3ProgramPath(Mp3Fixture("tagged.mp3")).c_str()));
  ASSERT_TRUE(tagged);
  EXPECT_EQ(component->GetReaderBackend(), 3);
  EXPECT_EQ(tagged->GetSampleRate(), 44100);
  EXPECT_EQ(tagged->GetChannels(), 2);
  EXPECT_EQ(tagged->GetBitRate(), 128000);
  EXPECT_EQ(tagged->GetLayer(), 3);
  EXPECT_GT(tagged->GetFirstFrameOffset(), 10000);  // past the picture tag
  EXPECT_EQ(tagged->GetLengthInSamples(), int64_t(30 * 44100 * 2));
  // Reading at the end of the file gives fewer samples than asked.
  ASSERT_TRUE(tagged->Seek(30 * 44100 - 10));
  int16_t tail[100];
  EXPECT_EQ(tagged->Read(100, tail, sizeof tail), 20);
  EXPECT_EQ(tagged->Read(100, tail, sizeof tail), 0);
  EXPECT_FALSE(tagged->Seek(30 * 44100 + 1));
  EXPECT_EQ(tagged->GetLastError(), MP3RW_IMPL::kIllegalParameter);
  EXPECT_TRUE(tagged->Close());
  EXPECT_EQ(tagged->GetState(), MP3READER_IMPL::kThreadEnded);

  // A Layer II stream is not an MP3 file; the MP2 path opens it.
  EXPECT_EQ(component->OpenReader(Mp3ProgramPath(Mp3Fixture("stereo.mp2")).c_str()), nullptr);
  EXPECT_EQ(component->GetLastOpenError(), MP3RW_IMPL::kBadSyntax);
  std::unique_ptr<MP3READER_IMPL> layer2(component->OpenAnyLayerReader(Mp3ProgramPath(Mp3Fixture("stereo.mp2")).c_str()));
  ASSERT_TRUE(layer2);
  EXPECT_EQ(layer2->GetLayer(), 2);
}

TEST_F(CompressedAudioTest, BadFilesFailWithoutOpeningTheSink) {
  // Garbage, an empty file, a missing file and a folder: no reader, no medium.
  std::vector<uint8_t> garbage(100000);
  uint32_t x = 12345;
  for (uint8_t& b : garbage) b = uint8_t((x = x * 1103515245 + 12345) >> 24);
  std::ofstream((sinkFolder / "garbage.mp3").string(), std::ios::binary)
      .write(reinterpret_cast<const char*>(garbage.data()), std::streamsize(garbage.size()));
  std::ofstream((sinkFolder / "empty.mp3").string(), std::ios::binary);
  std::filesystem::create_directories(sinkFolder / "folder.mp3");
  std::unique_ptr<MP3RW_IMPL> component(CreateMp3ReaderWriter());
  struct Case {
    const char* name;
    int error;
  };
  for (const Case& c : {Case{"garbage.mp3", MP3RW_IMPL::kBadSyntax}, Case{"empty.mp3", MP3RW_IMPL::kBadSyntax},
                        Case{"missing.mp3", MP3RW_IMPL::kCannotOpen}, Case{"folder.mp3", MP3RW_IMPL::kCannotOpen}}) {
    SCOPED_TRACE(c.name);
    const std::u16string path = Mp3ProgramPath(sinkFolder / c.name);
    EXPECT_EQ(component->OpenReader(path.c_str()), nullptr);
    EXPECT_EQ(component->GetLastOpenError(), c.error);
    Mp3FileDecoder decoder;
    Ptr<SimpleDataSink> sink = NewSink();
    EXPECT_FALSE(decoder.DecodeToSink(path.c_str(), sink));
    EXPECT_TRUE(sink->GetChannelFilename(0) == nullptr || sink->GetChannelFilename(0)[0] == 0);
    if (c.error == MP3RW_IMPL::kCannotOpen || std::string(c.name) == "empty.mp3") {
      AACFileDecoder aac;
      EXPECT_FALSE(aac.DecodeToSink(path.c_str(), sink));
    }
    MP3AudioSource source;
    EXPECT_FALSE(source.SetFilename(path.c_str()));
  }
  EXPECT_EQ(FilesInSinkFolder(), 2u);  // the two inputs written above
}

TEST_F(CompressedAudioTest, AFileCutInAFrameDecodesWhatItHolds) {
  const std::string whole = Mp3Fixture("tagged.mp3");
  const auto size = std::filesystem::file_size(whole);
  const std::filesystem::path cut = sinkFolder / "cut.mp3";
  std::filesystem::copy_file(whole, cut);
  std::filesystem::resize_file(cut, size / 2 + 101);  // inside a frame
  Mp3FileDecoder decoder;
  bool ok = false;
  const Mp3Wav wav = Decode(decoder, cut.string(), &ok);
  ASSERT_TRUE(ok);
  // The frame count no longer matches the encoder's tag, so libmpg123 leaves the
  // encoder delay in: the medium is every whole frame of the cut file, as mpg123
  // decodes the whole file without gapless trimming.
  const std::vector<uint8_t> bytes = Capture("mpg123 -q --no-gapless -s '" + whole + "'");
  ASSERT_GT(wav.samples.size(), bytes.size() / 2 / 3);
  ASSERT_LT(wav.samples.size(), bytes.size() / 2);
  EXPECT_EQ(std::memcmp(wav.samples.data(), bytes.data(), wav.samples.size() * 2), 0);
  EXPECT_EQ(wav.samples.size() % (1152 * 2), 0u);
}

/// A reader that reports no channels, as a damaged stream might.
class NoChannelReader : public MP3READER_IMPL {
 public:
  using MP3READER_IMPL::MP3READER_IMPL;
  int32_t GetChannels() override { return 0; }
};
class NoChannelComponent : public MP3RW_IMPL {
 public:
  MP3READER_IMPL* OpenReader(const char16_t* path) override {
    std::unique_ptr<NoChannelReader> reader(
        new NoChannelReader(this, plat::ToNativePath(std::u16string_view(path)), false));
    return reader->Start() ? reader.release() : nullptr;
  }
};
class NoChannelMp3Decoder : public Mp3FileDecoder {
 protected:
  MP3RW_IMPL* CreateReaderWriter() override { return new NoChannelComponent(); }
};

TEST_F(CompressedAudioTest, AReaderWithoutChannelsLeavesTheSinkUnopened) {
  NoChannelMp3Decoder decoder;
  Ptr<SimpleDataSink> sink = NewSink();
  EXPECT_FALSE(decoder.DecodeToSink(Mp3ProgramPath(Mp3Fixture("lsf.mp3")).c_str(), sink));
  EXPECT_EQ(sink->GetRecordChannels(), 0);
  EXPECT_TRUE(sink->GetChannelFilename(0) == nullptr || sink->GetChannelFilename(0)[0] == 0);
  EXPECT_EQ(FilesInSinkFolder(), 0u);
}

/// Cancels at the first look.
class CancellingDisplay : public VProgressDisplay {
 public:
  bool IsCancelRequested() override { return true; }
};
class CancellingUI : public HeadlessUI {
 public:
  void CreateProgressDisplay(Ptr<VProgressDisplay>& result, bool) override {
    result = Ptr<VProgressDisplay>(new CancellingDisplay());
  }
};

TEST_F(CompressedAudioTest, ACancelledConversionLeavesNoMedium) {
  CancellingUI ui;
  SetGlobalUI(&ui);
  struct Case {
    const char* file;
    VFileDecoder* decoder;
  };
  for (const Case& c : {Case{"lsf.mp3", new Mp3FileDecoder()}, Case{"mono.mp2", new MP2FileDecoder()},
                        Case{"stereo.aac", new AACFileDecoder()}}) {
    SCOPED_TRACE(c.file);
    std::unique_ptr<VFileDecoder> decoder(c.decoder);
    decoder->SetShowProgress(1);
    Ptr<SimpleDataSink> sink = NewSink();
    EXPECT_FALSE(decoder->DecodeToSink(Mp3ProgramPath(Mp3Fixture(c.file)).c_str(), sink));
    EXPECT_EQ(FilesInSinkFolder(), 0u);
  }
  SetGlobalUI(nullptr);
}

}  // namespace
