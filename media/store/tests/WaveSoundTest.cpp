// WaveSound and BaseWaveSound: samples of one channel of files made by sox, the
// three read paths, offline sounds, deletion, archiving.
#include "media/store/WaveSound.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "base/DebugFlags.h"
#include "platform/tests/ScopedTempFolder.h"
#include "base/tests/TestArchive.h"
#include "media/audio/SoundFileInfo.h"
#include "runtime/TimeDomain.h"
#include "media/audio/tests/SoundTestSupport.h"
#include "platform/tests/StreamBytes.h"

using sound_test::MakeSoxFile;
using sound_test::MapBlockCache;
using sound_test::ScopedBlockCache;
using sound_test::SoxChannel;
using sound_test::Wide;
using Path = BaseWaveSound::ReadPath;

namespace {

class WaveSoundFiles : public testing::Test {
 protected:
  void SetUp() override {
    if (!sound_test::HaveTool("sox")) GTEST_SKIP() << "sox is not installed";
  }
  std::filesystem::path Make(const std::string& name, int rate, int channels, int bits, const std::string& length) {
    const std::filesystem::path path = m_folder / name;
    EXPECT_TRUE(MakeSoxFile(path, rate, channels, bits, length)) << name;
    return path;
  }
  Ptr<WaveSound> Open(const std::filesystem::path& path, MediaGuid guid = MediaGuid(0x11, 0x22)) {
    Ptr<WaveSound> sound(new WaveSound());
    EXPECT_TRUE(sound->SetFilename(Wide(path).c_str())) << path;
    sound->SetGuid(guid);
    return sound;
  }
  /// One channel read in calls of `chunk` frames.
  static std::vector<uint8_t> ReadAll(WaveSound& sound, Path path, int channel, int bytesPerSample, int chunk) {
    const int64_t frames = sound.GetNumSamples();
    std::vector<uint8_t> out(size_t(frames * bytesPerSample));
    for (int64_t at = 0; at < frames; at += chunk) {
      const int32_t n = int32_t(std::min<int64_t>(chunk, frames - at));
      EXPECT_TRUE(sound.ReadSamples(path, out.data() + at * bytesPerSample, at, n, channel, bytesPerSample));
    }
    return out;
  }

  ScopedTempFolder m_folder{"orvix-wavesound"};
};

// Every channel of 8-, 16- and 24-bit WAV and AIFF files, mono to six channels, read
// into the file's own width, equals sox's extraction of that channel.
TEST_F(WaveSoundFiles, EachChannelEqualsSoxExtraction) {
  for (const char* extension : {"wav", "aiff"}) {
    for (int bits : {8, 16, 24}) {
      for (int channels : {1, 2, 6}) {
        const std::string name = std::to_string(bits) + "-" + std::to_string(channels) + "." + extension;
        const auto file = Make(name, 48000, channels, bits, "0.3");
        Ptr<WaveSound> sound = Open(file);
        ASSERT_EQ(sound->BytesPerSample(), bits / 8) << name;
        ASSERT_EQ(sound->GetNumChannels(), channels) << name;
        for (int c = 0; c < channels; ++c) {
          const std::vector<uint8_t> expected = SoxChannel(file, c, bits, m_folder.Path());
          ASSERT_FALSE(expected.empty()) << name;
          EXPECT_EQ(ReadAll(*sound, Path::kDirect, c, bits / 8, 4801), expected) << name << " channel " << c;
        }
      }
    }
  }
}

// One read of every channel gives each channel as its own read does, in every
// destination width, for unsigned 8-bit WAV, signed 8-bit AIFF and wider files, and
// past the end of the data (silence).
TEST_F(WaveSoundFiles, AllChannelsAtOnceEqualEachChannelRead) {
  for (const char* extension : {"wav", "aiff"}) {
    for (int bits : {8, 16, 24}) {
      const std::string name = "all" + std::to_string(bits) + "." + extension;
      Ptr<WaveSound> sound = Open(Make(name, 48000, 3, bits, "0.2"));
      const int64_t frames = sound->GetNumSamples();
      const int32_t count = int32_t(frames + 500);  // runs past the end
      for (int bytes = 1; bytes <= 4; ++bytes) {
        std::vector<std::vector<uint8_t>> all(3, std::vector<uint8_t>(size_t(count) * size_t(bytes), 0xAA));
        uint8_t* destinations[3] = {all[0].data(), all[1].data(), all[2].data()};
        ASSERT_TRUE(sound->ReadAllChannels(destinations, 0, count, bytes)) << name;
        for (int c = 0; c < 3; ++c) {
          std::vector<uint8_t> one(size_t(count) * size_t(bytes), 0x55);
          ASSERT_TRUE(sound->ReadSamples(Path::kDirect, one.data(), 0, count, c, bytes));
          EXPECT_EQ(all[size_t(c)], one) << name << " channel " << c << " into " << bytes << " bytes";
        }
      }
    }
  }
}

// The cached read and the direct read give the same samples for 1, 2 and 6 channels
// at 24 bit, across many cache blocks, whether the blocks come from the file or from
// the cache. Six 24-bit channels make 18-byte frames, which do not divide the block.
TEST_F(WaveSoundFiles, CachedReadEqualsDirectRead) {
  for (int channels : {1, 2, 6}) {
    const auto file = Make("c" + std::to_string(channels) + ".wav", 48000, channels, 24, "4.2");
    Ptr<WaveSound> sound = Open(file, MediaGuid(0x100 + channels, 7));
    MapBlockCache cache;
    ScopedBlockCache installed(&cache);
    for (int bytes : {3, 4, 2}) {
      for (int c : {0, channels - 1}) {
        const std::vector<uint8_t> direct = ReadAll(*sound, Path::kDirect, c, bytes, 48000);
        // First pass fills the cache, second reads from it, with call sizes that
        // straddle block boundaries.
        EXPECT_EQ(ReadAll(*sound, Path::kCached, c, bytes, 7777), direct) << channels << " ch, " << bytes;
        EXPECT_EQ(ReadAll(*sound, Path::kCached, c, bytes, 1000), direct) << channels << " ch, " << bytes;
      }
    }
    EXPECT_GT(cache.hits, 0) << cache.stores;
    // Every block of the sound has its own number: frames / frames per block.
    const int64_t blockFrames = cache.GetBlockSize() / (channels * 3);
    EXPECT_EQ(int64_t(cache.Offsets().size()), sound->GetNumSamples() / blockFrames) << channels;
  }
}

// A 4-byte destination receives floats: the integer sample scaled to -1 .. 1.
TEST_F(WaveSoundFiles, FloatDestinationIsScaledIntegerSamples) {
  const auto file = Make("f.wav", 44100, 2, 16, "0.1");
  Ptr<WaveSound> sound = Open(file);
  const std::vector<uint8_t> ints = ReadAll(*sound, Path::kDirect, 1, 2, 3000);
  const std::vector<uint8_t> floats = ReadAll(*sound, Path::kDirect, 1, 4, 3000);
  ASSERT_EQ(floats.size(), ints.size() * 2);
  for (size_t i = 0; i < ints.size() / 2; ++i) {
    int16_t v;
    float f;
    std::memcpy(&v, &ints[i * 2], 2);
    std::memcpy(&f, &floats[i * 4], 4);
    ASSERT_FLOAT_EQ(f, float(v) / 32768.0f) << i;
  }
}

// Float files: a 4-byte destination receives the file's floats of the channel as sox
// extracts them; a 2-byte destination their 16-bit conversion.
// 32- and 64-bit float files read as floats (a double rounded to the nearest float,
// as ffmpeg rounds it) and into every integer width, scaled to its full scale.
TEST_F(WaveSoundFiles, FloatFilesReadAsFloatsAndEveryIntegerWidth) {
  if (!sound_test::HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  for (int bits : {32, 64}) {
    SCOPED_TRACE(bits);
    const auto file = m_folder / ("float" + std::to_string(bits) + ".wav");
    ASSERT_TRUE(MakeSoxFile(file, 48000, 2, bits, "0.2", "floating-point"));
    Ptr<WaveSound> sound = Open(file);
    ASSERT_EQ(sound->BytesPerSample(), bits / 8);
    const auto raw = m_folder / "float.raw";
    ASSERT_TRUE(sound_test::Run("ffmpeg -v error -y -i '" + file.string() +
                                "' -af pan=mono\\|c0=c1 -f f32le -c:a pcm_f32le '" + raw.string() + "'"));
    std::ifstream in(raw, std::ios::binary);
    const std::vector<uint8_t> expected = StreamBytes<std::vector<uint8_t>>(in);
    EXPECT_EQ(ReadAll(*sound, Path::kDirect, 1, 4, 5000), expected);
    for (int width = 1; width <= 3; ++width) {
      const std::vector<uint8_t> ints = ReadAll(*sound, Path::kDirect, 1, width, 5000);
      const float scale = float(1 << (8 * width - 1));
      for (size_t i = 0; i < ints.size() / size_t(width); i += 97) {
        int32_t v = 0;
        std::memcpy(&v, &ints[i * size_t(width)], size_t(width));
        v = int32_t(uint32_t(v) << (32 - 8 * width)) >> (32 - 8 * width);
        float f;
        std::memcpy(&f, &expected[i * 4], 4);
        EXPECT_NEAR(v, std::min(f * scale, scale - 1), 1.0) << "width " << width << " sample " << i;
      }
    }
  }
}

// 8-bit samples arrive signed, whether the file stores them unsigned (WAV) or signed
// (AIFF); the comparing read delivers what the direct read does.
TEST_F(WaveSoundFiles, EightBitSamplesArriveSignedAndComparingReadAgrees) {
  for (const char* name : {"u8.wav", "s8.aiff"}) {
    const auto file = Make(name, 8000, 2, 8, "0.2");
    Ptr<WaveSound> sound = Open(file);
    EXPECT_EQ(sound->BytesPerSample(), 1);
    const std::vector<uint8_t> expected = SoxChannel(file, 1, 8, m_folder.Path());
    EXPECT_EQ(ReadAll(*sound, Path::kDirect, 1, 1, 999), expected) << name;
    MapBlockCache cache;
    ScopedBlockCache installed(&cache);
    EXPECT_EQ(ReadAll(*sound, Path::kCompare, 1, 1, 999), expected) << name;
  }
}

// Past the end of the data every width and layout reads silence, on every read path
// and into every destination width: an unsigned 8-bit file too (its zero fill must not
// be taken for unsigned samples and turn into full negative scale).
TEST_F(WaveSoundFiles, PastTheEndIsSilenceForEveryWidthLayoutAndPath) {
  struct Case {
    const char* name;
    int bits;
    const char* encoding;
  };
  const Case cases[] = {{"u8.wav", 8, "unsigned-integer"}, {"s8.aiff", 8, "signed-integer"},
                        {"s16.wav", 16, "signed-integer"}, {"s24.wav", 24, "signed-integer"},
                        {"s32.wav", 32, "signed-integer"}, {"f32.wav", 32, "floating-point"},
                        {"f64.wav", 64, "floating-point"}};
  MapBlockCache cache;
  ScopedBlockCache installed(&cache);
  for (const Case& c : cases) {
    for (int channels : {1, 2}) {
      const auto file = m_folder / (std::to_string(channels) + c.name);
      ASSERT_TRUE(sound_test::Run("sox -n -r 8000 -c " + std::to_string(channels) + " -b " + std::to_string(c.bits) +
                                  " -e " + c.encoding + " '" + file.string() + "' synth 0.1 sine 300 gain -1"));
      Ptr<WaveSound> sound = Open(file);
      const int64_t frames = sound->GetNumSamples();
      for (Path path : {Path::kDirect, Path::kCached, Path::kCompare}) {
        for (int width = 1; width <= 4; ++width) {
          SCOPED_TRACE(std::string(c.name) + " channels " + std::to_string(channels) + " path " +
                       std::to_string(int(path)) + " width " + std::to_string(width));
          const std::vector<uint8_t> all = ReadAll(*sound, Path::kDirect, channels - 1, width, 4096);
          std::vector<uint8_t> tail(size_t(100 * width), 0xAA);
          ASSERT_TRUE(sound->ReadSamples(path, tail.data(), frames - 10, 100, channels - 1, width));
          const std::string label = std::string(c.name) + " channels " + std::to_string(channels) + " path " +
                                    std::to_string(int(path)) + " width " + std::to_string(width);
          EXPECT_TRUE(std::equal(tail.begin(), tail.begin() + 10 * width, all.end() - 10 * width)) << label;
          EXPECT_TRUE(std::all_of(tail.begin() + 10 * width, tail.end(), [](uint8_t b) { return b == 0; })) << label;
          // Wholly past the end too.
          std::vector<uint8_t> beyond(size_t(50 * width), 0xAA);
          ASSERT_TRUE(sound->ReadSamples(path, beyond.data(), frames + 1000, 50, 0, width));
          EXPECT_TRUE(std::all_of(beyond.begin(), beyond.end(), [](uint8_t b) { return b == 0; })) << label;
        }
      }
    }
  }
}

// FillBufferWithSamples takes its position as a time at the project rate and follows
// the switches: by default the direct read.
TEST_F(WaveSoundFiles, FillBufferWithSamplesReadsAtTheSamplePosition) {
  const auto file = Make("p.wav", 48000, 2, 16, "0.2");
  Ptr<WaveSound> sound = Open(file);
  const std::vector<uint8_t> all = ReadAll(*sound, Path::kDirect, 0, 2, 9600);
  std::vector<uint8_t> part(200 * 2);
  ASSERT_TRUE(sound->FillBufferWithSamples(part.data(), SAMPLE64(int64_t(1234)), 200, 0, 2));
  EXPECT_TRUE(std::equal(part.begin(), part.end(), all.begin() + 1234 * 2));
  // Past the end: zeros, and still true.
  std::vector<uint8_t> tail(100 * 2, 0xAA);
  ASSERT_TRUE(sound->FillBufferWithSamples(tail.data(), SAMPLE64(sound->GetNumSamples() - 10), 100, 0, 2));
  EXPECT_TRUE(std::equal(tail.begin(), tail.begin() + 20, all.end() - 20));
  EXPECT_TRUE(std::all_of(tail.begin() + 20, tail.end(), [](uint8_t b) { return b == 0; }));
  // A channel the file does not have is refused.
  EXPECT_FALSE(sound->FillBufferWithSamples(part.data(), SAMPLE64(int64_t(0)), 10, 2, 2));
  EXPECT_FALSE(sound->FillBufferWithSamples(part.data(), SAMPLE64(int64_t(0)), 10, -1, 2));
}

TEST_F(WaveSoundFiles, AnswersFromTheFile) {
  const auto file = Make("a.wav", 96000, 2, 24, "0.5");
  Ptr<WaveSound> sound = Open(file);
  int32_t n = 0;
  int32_t d = 0;
  sound->GetRate(n, d);
  EXPECT_EQ(n, 96000);
  EXPECT_EQ(d, 1);
  EXPECT_EQ(sound->GetNumSamples(), 48048);  // half a second and the second channel's delay
  EXPECT_EQ(sound->GetFileLength(), int64_t(std::filesystem::file_size(file)));
  EXPECT_NE(sound->GetLastWriteTime(), 0u);
  EXPECT_TRUE(sound->IsWavFile());
  SoundFileInfo info;
  ASSERT_TRUE(sound->GetSoundFileInfo(info));
  EXPECT_EQ(info.channels, 2);
  EXPECT_EQ(info.bitsPerSample, 24);
  // Samples at 96 kHz count half at the project's 48 kHz.
  EXPECT_EQ(sound->GetDuration(), SAMPLE64(int64_t(24024)));
  char16_t path[260];
  ASSERT_TRUE(sound->GetFilename(path));
  EXPECT_EQ(std::u16string(path), Wide(file));
  EXPECT_STREQ(sound->GetClassName(), "WaveSound");
}

// RereadDuration takes the new data length of a file that grew.
TEST_F(WaveSoundFiles, RereadDurationTakesTheNewLength) {
  const auto file = Make("grow.wav", 48000, 1, 16, "4800s");
  Ptr<WaveSound> sound = Open(file);
  EXPECT_EQ(sound->GetNumSamples(), 4800);
  ASSERT_TRUE(MakeSoxFile(m_folder / "long.wav", 48000, 1, 16, "9600s"));
  std::filesystem::copy_file(m_folder / "long.wav", file, std::filesystem::copy_options::overwrite_existing);
  ASSERT_TRUE(sound->RereadDuration(Wide(file).c_str()));
  EXPECT_EQ(sound->GetNumSamples(), 9600);
  EXPECT_FALSE(sound->RereadDuration(Wide(m_folder / "none.wav").c_str()));
}

TEST(WaveSound, MissingFileReadsSilence) {
  ScopedTempFolder folder("orvix-wavesound");
  Ptr<WaveSound> sound(new WaveSound());
  EXPECT_FALSE(sound->SetFilename(Wide(folder / "absent.wav").c_str()));
  EXPECT_FALSE(sound->IsOpen());
  std::vector<uint8_t> out(300, 0x55);
  EXPECT_TRUE(sound->FillBufferWithSamples(out.data(), SAMPLE64(int64_t(0)), 100, 0, 3));
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == 0; }));
  char16_t path[260];
  ASSERT_TRUE(sound->GetFilename(path));
  EXPECT_EQ(std::u16string(path), Wide(folder / "absent.wav"));
  EXPECT_FALSE(sound->RereadDuration(path));
  EXPECT_EQ(sound->GetFileLength(), 0);
  // A file that is not a sound does not open either.
  std::ofstream(folder / "text.wav") << "not a wave file at all";
  EXPECT_FALSE(sound->SetFilename(Wide(folder / "text.wav").c_str()));
}

TEST(WaveSound, DeletesItsFileWhenMarkedAndDestroyed) {
  if (!sound_test::HaveTool("sox")) GTEST_SKIP() << "sox is not installed";
  ScopedTempFolder folder("orvix-wavesound");
  const auto kept = folder / "kept.wav";
  const auto removed = folder / "removed.wav";
  ASSERT_TRUE(MakeSoxFile(kept, 48000, 1, 16, "100s"));
  ASSERT_TRUE(MakeSoxFile(removed, 48000, 1, 16, "100s"));
  {
    Ptr<WaveSound> a(new WaveSound());
    Ptr<WaveSound> b(new WaveSound());
    ASSERT_TRUE(a->SetFilename(Wide(kept).c_str()));
    ASSERT_TRUE(b->SetFilename(Wide(removed).c_str()));
    a->SetDeleteSourceFile(true);
    a->SetDeleteSourceFile(false);
    b->SetDeleteSourceFile(true);
    EXPECT_EQ(b->GetDeleteSourceWord(), kDeleteSourceMark);
    a->DeleteSourceFileIfRequired();
    EXPECT_TRUE(std::filesystem::exists(kept));
  }
  EXPECT_TRUE(std::filesystem::exists(kept));
  EXPECT_FALSE(std::filesystem::exists(removed));
}

bool LookupForTest(const char16_t* path, MediaGuid& guid) {
  if (std::u16string(path) != u"Z:\\media\\take.wav") return false;
  guid = MediaGuid(5, 6);
  return true;
}

// Archived as its path; a loaded sound opens nothing and takes the identity the media
// store knows for the path.
TEST(WaveSound, ArchivesItsPathAndTakesTheKnownIdentity) {
  Ptr<WaveSound> sound(new WaveSound());
  EXPECT_FALSE(sound->SetFilename(u"Z:\\media\\take.wav"));
  TestArchive out;
  out.AddObject(Ptr<VObject>(sound));
  out.StoreAll();
  WaveSound::SetIdentityLookup(LookupForTest);
  TestArchive in(out.GetImage());
  WaveSound::SetIdentityLookup(nullptr);
  Ptr<VObject> loaded = in.GetNextObject();
  ASSERT_TRUE(loaded);
  ASSERT_STREQ(loaded->GetClassName(), "WaveSound");
  Ptr<WaveSound> back = PtrCast<WaveSound>(loaded);
  char16_t path[260];
  ASSERT_TRUE(back->GetFilename(path));
  EXPECT_EQ(std::u16string(path), u"Z:\\media\\take.wav");
  EXPECT_EQ(back->GetGuid(), MediaGuid(5, 6));
  EXPECT_FALSE(back->IsOpen());
}

}  // namespace
