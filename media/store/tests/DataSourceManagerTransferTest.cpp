// Transfers of audio into a project's own storage: the project's media folder (one
// new file, or a copy) and native containers (one entry per channel), checked against
// files made by sox and resampled by libsamplerate's own tool.
#include <gtest/gtest.h>

#include <samplerate.h>
#include <sys/resource.h>

#include <csignal>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/VException.h"
#include "base/tests/LogCapture.h"
#include "media/audio/MultiChannelSampleRateConvertor.h"
#include "media/audio/SampleFormats.h"
#include "media/audio/SoundFileInfo.h"
#include "media/audio/ZabFile.h"
#include "media/audio/tests/SoundTestSupport.h"
#include "media/store/DataSourceManager.h"
#include "media/store/MediaTransferMap.h"
#include "media/store/VContext.h"
#include "media/store/VSound.h"
#include "media/store/WaveSound.h"
#include "media/store/tests/DataSourceManagerFixture.h"

namespace {

using sound_test::HaveTool;


/// A project whose media folder is M:\TarvexAU\Media\Reel1 and whose new containers
/// get the name given.
class ProjectContext : public VContext {
 public:
  bool SupportsAudio() const override { return true; }
  bool SupportsLiveSrc() const override { return true; }
  int32_t GetMaxClipNameLength() const override { return 64; }
  std::u16string GetMediaFolder() const override { return mediaFolder; }
  std::u16string NewMediaFileName() override { return containerName; }
  bool StoresAudioInZabFiles() const override { return zab; }

  std::u16string mediaFolder = u"M:\\TarvexAU\\Media\\Reel1\\";
  std::u16string containerName;
  bool zab = false;
};

/// Interleaved 24-bit little-endian samples to doubles of +-1.0.
std::vector<double> From24(const std::vector<uint8_t>& bytes) {
  std::vector<double> out(bytes.size() / 3);
  for (size_t i = 0; i < out.size(); ++i) {
    const uint8_t* p = &bytes[i * 3];
    const int32_t v = int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24) >> 8;
    out[i] = v / 8388608.0;
  }
  return out;
}

/// The error of `actual` against `reference` in dB of the reference's energy.
double ErrorDb(const std::vector<double>& actual, const std::vector<double>& reference) {
  double error = 0.0;
  double energy = 0.0;
  for (size_t i = 0; i < reference.size(); ++i) {
    const double a = i < actual.size() ? actual[i] : 0.0;
    error += (a - reference[i]) * (a - reference[i]);
    energy += reference[i] * reference[i];
  }
  return error == 0.0 ? -400.0 : 10.0 * std::log10(error / energy);
}

std::vector<uint8_t> ReadBytes(const std::filesystem::path& path, int64_t offset = 0, int64_t count = -1) {
  std::ifstream in(path, std::ios::binary);
  in.seekg(0, std::ios::end);
  const int64_t size = in.tellg();
  if (count < 0) count = size - offset;
  std::vector<uint8_t> bytes(size_t(std::max<int64_t>(count, 0)));
  in.seekg(offset);
  in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
  return bytes;
}

/// Every sample of one channel of a sound, 24-bit.
std::vector<uint8_t> ChannelOf(VSound& sound, int channel) {
  const int64_t n = sound.GetNumSamples();
  std::vector<uint8_t> bytes(size_t(n * 3));
  EXPECT_TRUE(sound.FillBufferWithSamples(bytes.data(), SAMPLE64(int64_t(0)), int32_t(n), channel, 3));
  return bytes;
}

class TransferTest : public DataSourceManagerTest {
 protected:
  void SetUp() override {
    DataSourceManagerTest::SetUp();
    if (!HaveTool("sox")) GTEST_SKIP() << "sox is not installed";
    FormatDevice(u"M:\\", u"Stage A");
    Touch("TarvexAU/Media/Reel1/.keep");
    Start();
    context = new ProjectContext();
    manager->SetContext(Ptr<VContext>(context));
  }
  void TearDown() override {
    if (manager) manager->ClearReusableFileList();
    DataSourceManagerTest::TearDown();
  }

  /// A file made by sox on M: (`relative`) in `format` from `effects`, opened as a
  /// sound with identity `guid`.
  Ptr<VSound> SoxSound(const std::string& relative, const std::string& format, const std::string& effects,
                       const MediaGuid& guid) {
    std::filesystem::create_directories(Native(relative).parent_path());
    EXPECT_TRUE(sound_test::Run("sox -n " + format + " '" + Native(relative).string() + "' " + effects)) << effects;
    return Open(u"M:\\" + plat::Utf8ToUtf16(relative), guid);
  }
  static Ptr<VSound> Open(const std::u16string& path, const MediaGuid& guid) {
    std::u16string p = path;
    for (char16_t& c : p) {
      if (c == u'/') c = u'\\';
    }
    Ptr<WaveSound> sound(new WaveSound());
    EXPECT_TRUE(sound->SetFilename(p.c_str())) << plat::Utf16ToUtf8(p);
    sound->SetGuid(guid);
    return Ptr<VSound>(sound);
  }
  /// The sound the store answers for `guid`.
  Ptr<VSound> Lookup(const MediaGuid& guid) {
    Ptr<VMedia> media = manager->GetMediaFromGuid(guid, nullptr, true);
    return Ptr<VSound>(dynamic_cast<VSound*>(media.get()));
  }

  Ptr<ProjectContext> context;
  const MediaGuid sourceGuid{0x1111, 0x2222};
};

// 44.1 kHz to 48 kHz into the project's folder: the length libsamplerate's own tool
// gives (within the room the transfer reserves) and the same samples within -90 dB.
TEST_F(TransferTest, ResampledSweepMatchesLibsampleratesOwnTool) {
  if (!HaveTool("sndfile-resample")) GTEST_SKIP() << "sndfile-resample (samplerate-programs) is not installed";
  Ptr<VSound> source = SoxSound("Sources/sweep.wav", "-r 44100 -b 24 -c 1", "synth 3 sine 20-20000 gain -6", sourceGuid);
  const auto reference = drive.Path() / "reference.wav";
  ASSERT_TRUE(sound_test::Run("sndfile-resample --no-normalize -to 48000 -c 0 '" + Native("Sources/sweep.wav").string() + "' '" +
                  reference.string() + "'"));
  Ptr<VSound> expected = Open(u"M:\\reference.wav", MediaGuid(1, 1));

  LogCapture log;
  MediaTransferMap map;
  ASSERT_TRUE(manager->TransferAudioMediaToContext(Ptr<VMedia>(source), 48000, 1, 0, Ptr<VContext>(context),
                                                   Ptr<VProgressDisplay>(), false, &map));
  ASSERT_EQ(map.GetCount(), 1u);
  const MediaTransferValue* value = map.Find(sourceGuid, 0);
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value->channel, 0);
  EXPECT_EQ(value->rateNumerator, 48000);
  EXPECT_EQ(value->rateDenominator, 1);

  Ptr<VSound> result = Lookup(value->guid);
  ASSERT_TRUE(result);
  int32_t n = 0, d = 0;
  result->GetRate(n, d);
  EXPECT_EQ(double(n) / d, 48000.0);
  EXPECT_EQ(result->BytesPerSample(), 3);
  const int64_t samples = source->GetNumSamples();
  EXPECT_EQ(result->GetNumSamples(), expected->GetNumSamples());
  EXPECT_LE(result->GetNumSamples(), int64_t(double(samples) * 48000.0 / 44100.0 + 100.0));
  EXPECT_LE(ErrorDb(From24(ChannelOf(*result, 0)), From24(ChannelOf(*expected, 0))), -90.0);

  // The file lies in the project's folder, named as processed material.
  char16_t path[261] = {};
  ASSERT_TRUE(result->GetFilename(path));
  const std::string name = plat::Utf16ToUtf8(path);
  EXPECT_EQ(name.rfind("M:\\TarvexAU\\Media\\Reel1\\", 0), 0u) << name;
}

// A stereo conversion makes one file for both channels and maps (source, -1).
TEST_F(TransferTest, StereoConversionMakesOneFileAndMapsEveryChannel) {
  MediaGuid::SetHumanReadableFilenameInsert(u"X:\\Projects\\Reel 7.quillon");
  Ptr<VSound> source = SoxSound("Sources/take 1.wav", "-r 48000 -b 16 -c 2", "synth 1 sine 440 sine 1000", sourceGuid);
  MediaTransferMap map;
  ASSERT_TRUE(manager->TransferAudioMediaToContext(Ptr<VMedia>(source), 0, 0, 3, Ptr<VContext>(context),
                                                   Ptr<VProgressDisplay>(), false, &map));
  const MediaTransferValue* value = map.Find(sourceGuid, -1);
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value->channel, -1);
  EXPECT_EQ(value->rateNumerator, 48000);
  Ptr<VSound> result = Lookup(value->guid);
  ASSERT_TRUE(result);
  ASSERT_EQ(result->GetNumChannels(), 2);
  ASSERT_EQ(result->GetNumSamples(), 48000);
  // 16-bit samples widened to 24 bits, unchanged otherwise, each in its channel.
  for (int c = 0; c < 2; ++c) EXPECT_EQ(ChannelOf(*result, c), ChannelOf(*source, c)) << c;
  // The broadcast metadata names the project and, as the tape, the source's name.
  char16_t path[261] = {};
  ASSERT_TRUE(result->GetFilename(path));
  const std::vector<uint8_t> file = ReadBytes(plat::DriveTable::Get().ToNative(std::u16string_view(path)));
  const std::string text(file.begin(), file.end());
  EXPECT_NE(text.find("<PROJECT>Reel 7</PROJECT>"), std::string::npos);
  EXPECT_NE(text.find("<TAPE>take 1</TAPE>"), std::string::npos);
  EXPECT_NE(text.find("fTAPE=take 1"), std::string::npos);

  // A second transfer into the same map keeps the first entry.
  LogCapture log;
  ASSERT_TRUE(manager->TransferAudioMediaToContext(Ptr<VMedia>(source), 0, 0, 3, Ptr<VContext>(context),
                                                   Ptr<VProgressDisplay>(), false, &map));
  EXPECT_EQ(map.GetCount(), 1u);
  EXPECT_EQ(map.Find(sourceGuid, -1)->guid, value->guid);
  EXPECT_TRUE(log.Contains("DataSourceManager::TransferAudioMediaToContext: Error item already exists"));
  MediaGuid::SetHumanReadableFilenameInsert(u"");
}

// 32-bit integer sources go into the project's folder as they are, whether the size is
// kept or asked for as 4 bytes: the new file holds sox's own raw samples of the source,
// stored as integers.
TEST_F(TransferTest, ThirtyTwoBitIntegersAreKeptAsTheyAre) {
  Ptr<VSound> source = SoxSound("Sources/int32.wav", "-r 48000 -b 32 -e signed-integer -c 2",
                                "synth 0.5 sine 440 whitenoise gain -1", sourceGuid);
  const auto raw = drive.Path() / "int32.raw";
  ASSERT_TRUE(sound_test::Run("sox '" + Native("Sources/int32.wav").string() + "' -t raw '" + raw.string() + "'"));
  const std::vector<uint8_t> expected = ReadBytes(raw);
  ASSERT_EQ(expected.size(), 24000u * 2 * 4);
  for (const int32_t size : {0, 4}) {
    SCOPED_TRACE(size);
    MediaTransferMap map;
    ASSERT_TRUE(manager->TransferAudioMediaToContext(Ptr<VMedia>(source), 0, 0, size, Ptr<VContext>(context),
                                                     Ptr<VProgressDisplay>(), false, &map));
    const MediaTransferValue* value = map.Find(sourceGuid, -1);
    ASSERT_NE(value, nullptr);
    Ptr<VSound> result = Lookup(value->guid);
    ASSERT_TRUE(result);
    SoundFileInfo info;
    ASSERT_TRUE(result->GetSoundFileInfo(info));
    EXPECT_FALSE(info.isFloat);
    EXPECT_EQ(info.bitsPerSample, 32);
    char16_t path[261] = {};
    ASSERT_TRUE(result->GetFilename(path));
    const auto native = plat::DriveTable::Get().ToNative(std::u16string_view(path));
    const auto copy = drive.Path() / "result.raw";
    ASSERT_TRUE(sound_test::Run("sox '" + native + "' -t raw '" + copy.string() + "'"));
    EXPECT_EQ(ReadBytes(copy), expected);
    const std::vector<uint8_t> file = ReadBytes(native);
    EXPECT_NE(std::search(file.begin(), file.end(), expected.begin(), expected.end()), file.end());
  }
}

// A source with a start time gives the new file its time stamp, in samples since
// midnight at the new rate.
TEST_F(TransferTest, StartTimeBecomesTheTimeStampAtTheNewRate) {
  // One hour past midnight (the time domain runs at 48 kHz).
  class StampedSound : public WaveSound {
   public:
    bool HasStartTime() override { return true; }
    SAMPLE64 GetStartTime() override { return SAMPLE64(int64_t(172800000)); }
  };
  SoxSound("Sources/stamped.wav", "-r 48000 -b 24 -c 1", "synth 0.5 sine 440", sourceGuid);
  Ptr<WaveSound> stamped(new StampedSound());
  ASSERT_TRUE(stamped->SetFilename(u"M:\\Sources\\stamped.wav"));
  stamped->SetGuid(sourceGuid);
  Ptr<VSound> source(stamped);
  MediaTransferMap map;
  ASSERT_TRUE(manager->TransferAudioMediaToContext(Ptr<VMedia>(source), 96000, 1, 0, Ptr<VContext>(context),
                                                   Ptr<VProgressDisplay>(), false, &map));
  Ptr<VSound> result = Lookup(map.Find(sourceGuid, 0)->guid);
  ASSERT_TRUE(result);
  char16_t path[261] = {};
  ASSERT_TRUE(result->GetFilename(path));
  const std::vector<uint8_t> file = ReadBytes(plat::DriveTable::Get().ToNative(std::u16string_view(path)));
  const std::string text(file.begin(), file.end());
  EXPECT_NE(text.find("<TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO>345600000</TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO>"),
            std::string::npos);
  EXPECT_NE(text.find("<TIMESTAMP_SAMPLE_RATE>96000</TIMESTAMP_SAMPLE_RATE>"), std::string::npos);
  // The source's name carries no identity: the tape is its name.
  EXPECT_NE(text.find("<TAPE>stamped</TAPE>"), std::string::npos);
}

// An identity-named file that needs no conversion is copied under its own name; a
// same-length file already there counts as done unless a copy is always asked.
TEST_F(TransferTest, UnconvertedIdentityNamedFileIsCopiedOnce) {
  const MediaGuid guid = AllocMediaGuid(MediaGuid::kKindMedia, 1);
  const std::string name = plat::Utf16ToUtf8(guid.MakeWavFileName(nullptr, -1));
  Ptr<VSound> source = SoxSound("Elsewhere/" + name, "-r 48000 -b 24 -c 1", "synth 0.5 sine 440", guid);
  const auto copy = Native("TarvexAU/Media/Reel1/" + name);
  MediaTransferMap map;
  ASSERT_TRUE(manager->TransferAudioMediaToContext(Ptr<VMedia>(source), 0, 0, 0, Ptr<VContext>(context),
                                                   Ptr<VProgressDisplay>(), false, &map));
  EXPECT_TRUE(map.IsEmpty());
  ASSERT_TRUE(std::filesystem::exists(copy));
  EXPECT_EQ(ReadBytes(copy), ReadBytes(Native("Elsewhere/" + name)));
  EXPECT_TRUE(manager->IsAudioMediaInContextPreferredFormat(Ptr<VMedia>(source), 0, 0, 0));

  // Same length, other bytes: kept, then replaced when a copy is always asked.
  std::vector<uint8_t> other(ReadBytes(copy).size(), 0x55);
  std::ofstream(copy, std::ios::binary).write(reinterpret_cast<const char*>(other.data()), std::streamsize(other.size()));
  ASSERT_TRUE(manager->TransferAudioMediaToContext(Ptr<VMedia>(source), 0, 0, 0, Ptr<VContext>(context),
                                                   Ptr<VProgressDisplay>(), false, &map));
  EXPECT_EQ(ReadBytes(copy), other);
  ASSERT_TRUE(manager->TransferAudioMediaToContext(Ptr<VMedia>(source), 0, 0, 0, Ptr<VContext>(context),
                                                   Ptr<VProgressDisplay>(), true, &map));
  EXPECT_EQ(ReadBytes(copy), ReadBytes(Native("Elsewhere/" + name)));
}

// Whether a media needs a transfer at all.
TEST_F(TransferTest, PreferredFormatAsksForFormatAndAWholeCopy) {
  const MediaGuid guid = AllocMediaGuid(MediaGuid::kKindMedia, 1);
  const std::string name = plat::Utf16ToUtf8(guid.MakeWavFileName(nullptr, -1));
  Ptr<VSound> source = SoxSound("Elsewhere/" + name, "-r 48000 -b 24 -c 1", "synth 0.2 sine 440", guid);
  Ptr<VMedia> media(source);
  // No copy in the project's folder yet.
  EXPECT_FALSE(manager->IsAudioMediaInContextPreferredFormat(media, 0, 0, 0));
  std::filesystem::copy_file(Native("Elsewhere/" + name), Native("TarvexAU/Media/Reel1/" + name));
  EXPECT_TRUE(manager->IsAudioMediaInContextPreferredFormat(media, 0, 0, 0));
  EXPECT_TRUE(manager->IsAudioMediaInContextPreferredFormat(media, 48000, 1, 3));
  EXPECT_FALSE(manager->IsAudioMediaInContextPreferredFormat(media, 0, 0, 2));
  EXPECT_FALSE(manager->IsAudioMediaInContextPreferredFormat(media, 44100, 1, 0));

  // A copy of another length (cut short) is not the project's own: transfer again.
  std::filesystem::resize_file(Native("TarvexAU/Media/Reel1/" + name), 1000);
  LogCapture log;
  EXPECT_FALSE(manager->IsAudioMediaInContextPreferredFormat(media, 0, 0, 0));
  EXPECT_TRUE(log.Contains("Somehow these two files are different sizes"));
  ASSERT_TRUE(manager->TransferAudioMediaToContext(media, 0, 0, 0, Ptr<VContext>(context), Ptr<VProgressDisplay>(),
                                                   false, nullptr));
  EXPECT_TRUE(manager->IsAudioMediaInContextPreferredFormat(media, 0, 0, 0));

  // A file without an identity name is never taken as already there.
  Ptr<VSound> plain = SoxSound("Elsewhere/plain.wav", "-r 48000 -b 24 -c 1", "synth 0.2 sine 440", MediaGuid(5, 5));
  std::filesystem::copy_file(Native("Elsewhere/plain.wav"), Native("TarvexAU/Media/Reel1/plain.wav"));
  EXPECT_FALSE(manager->IsAudioMediaInContextPreferredFormat(Ptr<VMedia>(plain), 0, 0, 0));
}

TEST_F(TransferTest, MissingMediaOrContextRaises) {
  EXPECT_THROW(manager->TransferAudioMediaToContext(Ptr<VMedia>(), 0, 0, 0, Ptr<VContext>(context),
                                                    Ptr<VProgressDisplay>(), false, nullptr),
               NonFatalException);
  Ptr<VSound> source = SoxSound("Sources/a.wav", "-r 48000 -b 16 -c 1", "synth 0.1 sine 440", sourceGuid);
  EXPECT_THROW(manager->TransferAudioMediaToContext(Ptr<VMedia>(source), 0, 0, 0, Ptr<VContext>(),
                                                    Ptr<VProgressDisplay>(), false, nullptr),
               NonFatalException);
  EXPECT_THROW(manager->TransferAudioMediaToZabFile(Ptr<VMedia>(), 0, 0, 0, Ptr<VContext>(context),
                                                    Ptr<VProgressDisplay>(), nullptr),
               NonFatalException);
  EXPECT_THROW(manager->IsAudioMediaInContextPreferredFormat(Ptr<VMedia>(), 0, 0, 0), NonFatalException);
  manager->SetContext(Ptr<VContext>());
  EXPECT_THROW(manager->IsAudioMediaInContextPreferredFormat(Ptr<VMedia>(source), 0, 0, 0), NonFatalException);
}

// Native containers ----------------------------------------------------------------------

struct ByteOrderCase {
  const char* container;
  const char* soxOrder;  // how sox writes the reference: -B big-endian, -L little-endian
  bool bigEndian;
};

class ZabByteOrderTest : public TransferTest, public ::testing::WithParamInterface<ByteOrderCase> {};

// Stereo into a container: two new entries and two map entries; an ".s24" container
// holds its 24-bit samples big-endian, a ".zab" one little-endian.
TEST_P(ZabByteOrderTest, StereoGivesTwoEntriesInTheContainersByteOrder) {
  const ByteOrderCase& c = GetParam();
  context->zab = true;
  context->containerName = u"M:\\TarvexAU\\Media\\Reel1\\reel1" + plat::Utf8ToUtf16(c.container);
  Ptr<VSound> source = SoxSound("Sources/stereo.wav", "-r 48000 -b 24 -c 2", "synth 0.5 sine 440 sine 1000", sourceGuid);

  MediaTransferMap map;
  ASSERT_TRUE(manager->TransferAudioMediaToZabFile(Ptr<VMedia>(source), 0, 0, 0, Ptr<VContext>(context),
                                                   Ptr<VProgressDisplay>(), &map));
  ASSERT_EQ(manager->GetReusableFileCount(), 1);
  ASSERT_EQ(map.GetCount(), 2u);
  Ptr<ZabFileVObject> container = manager->FindReusableZabFile(0);
  ASSERT_TRUE(container);
  manager->ReleaseReusableZabFile(container);  // offered again to the next transfer
  ASSERT_EQ(container->GetEntryCount(), 2);
  for (int ch = 0; ch < 2; ++ch) {
    const MediaTransferValue* value = map.Find(sourceGuid, ch);
    ASSERT_NE(value, nullptr) << ch;
    EXPECT_EQ(value->channel, 0);
    EXPECT_EQ(value->rateNumerator, 48000);
    EXPECT_TRUE(value->guid.SameFileAs(container->GetGuid()));
    EXPECT_EQ(value->guid.GetIndexField(), uint32_t(ch));
    EXPECT_TRUE(manager->IsGuidInReusableFiles(value->guid));

    const ZabEntry* entry = container->GetEntry(ch);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->type, c.bigEndian ? ZabEntry::kAudioBigEndian : ZabEntry::kAudioLittleEndian);
    EXPECT_EQ(entry->bytesPerSample, 3);
    EXPECT_EQ(entry->channels, 1);
    EXPECT_EQ(entry->bytes, 24000 * 3);
    // The entry's bytes are sox's own extraction of the channel in that byte order.
    const auto raw = drive.Path() / "channel.raw";
    ASSERT_TRUE(sound_test::Run("sox '" + Native("Sources/stereo.wav").string() + "' -t raw -e signed-integer -b 24 " +
                    c.soxOrder + " '" + raw.string() + "' remix " + std::to_string(ch + 1)));
    EXPECT_EQ(ReadBytes(Native(std::string("TarvexAU/Media/Reel1/reel1") + c.container), entry->offset, entry->bytes),
              ReadBytes(raw))
        << ch;

    // The store answers the entry as a mono sound with the channel's samples.
    Ptr<VSound> sound = Lookup(value->guid);
    ASSERT_TRUE(sound) << ch;
    EXPECT_EQ(sound->GetNumChannels(), 1);
    EXPECT_EQ(sound->GetNumSamples(), 24000);
    EXPECT_EQ(ChannelOf(*sound, 0), ChannelOf(*source, ch));
  }

  // Into the same map again: two more entries in the container, the map unchanged.
  LogCapture log;
  ASSERT_TRUE(manager->TransferAudioMediaToZabFile(Ptr<VMedia>(source), 0, 0, 0, Ptr<VContext>(context),
                                                   Ptr<VProgressDisplay>(), &map));
  EXPECT_EQ(container->GetEntryCount(), 4);
  EXPECT_EQ(map.GetCount(), 2u);
  EXPECT_EQ(map.Find(sourceGuid, 1)->guid.GetIndexField(), 1u);
  EXPECT_TRUE(log.Contains("DataSourceManager::TransferAudioMediaToZabFile: Error item already exists"));
  EXPECT_EQ(manager->GetReusableFileCount(), 1);

  // The project's containers count as its own storage until the list is cleared.
  EXPECT_TRUE(manager->IsAudioMediaInContextPreferredFormat(Ptr<VMedia>(Lookup(map.Find(sourceGuid, 0)->guid)), 0,
                                                            0, 0));
  EXPECT_FALSE(manager->IsAudioMediaInContextPreferredFormat(Ptr<VMedia>(source), 0, 0, 0));
  EXPECT_TRUE(manager->ClearReusableFileList());
  EXPECT_EQ(manager->GetReusableFileCount(), 0);
  EXPECT_FALSE(container->IsOpen());
}

INSTANTIATE_TEST_SUITE_P(Containers, ZabByteOrderTest,
                         ::testing::Values(ByteOrderCase{".s24", "-B", true}, ByteOrderCase{".zab", "-L", false}),
                         [](const auto& info) { return info.param.bigEndian ? "s24" : "zab"; });

// A resampled transfer into an ".s24" container: the converter's tail is byte-swapped
// like the rest, and the entry matches libsamplerate's own tool.
TEST_F(TransferTest, ResampledEntryOfAnS24ContainerMatchesTheToolTailIncluded) {
  if (!HaveTool("sndfile-resample")) GTEST_SKIP() << "sndfile-resample (samplerate-programs) is not installed";
  context->zab = true;
  context->containerName = u"M:\\TarvexAU\\Media\\Reel1\\reel1.s24";
  Ptr<VSound> source = SoxSound("Sources/sweep.wav", "-r 44100 -b 24 -c 1", "synth 1 sine 20-20000 gain -6", sourceGuid);
  const auto reference = drive.Path() / "reference.wav";
  ASSERT_TRUE(sound_test::Run("sndfile-resample --no-normalize -to 48000 -c 0 '" + Native("Sources/sweep.wav").string() + "' '" +
                  reference.string() + "'"));
  Ptr<VSound> expected = Open(u"M:\\reference.wav", MediaGuid(1, 1));

  LogCapture log;
  MediaTransferMap map;
  ASSERT_TRUE(manager->TransferAudioMediaToZabFile(Ptr<VMedia>(source), 48000, 1, 0, Ptr<VContext>(context),
                                                   Ptr<VProgressDisplay>(), &map));
  EXPECT_TRUE(log.Contains("DataSourceManager::TransferAudioMediaToZabFile: sample rates was 44100.000000 now "
                           "48000.000000"));
  Ptr<ZabFileVObject> container = manager->FindReusableZabFile(0);
  ASSERT_TRUE(container);
  manager->ReleaseReusableZabFile(container);
  const ZabEntry* entry = container->GetEntry(0);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->bytes / 3, expected->GetNumSamples());
  EXPECT_LE(entry->bytes / 3, int64_t(44100.0 * 48000.0 / 44100.0 + 100.0));
  std::vector<uint8_t> bytes =
      ReadBytes(Native("TarvexAU/Media/Reel1/reel1.s24"), entry->offset, entry->bytes);
  SwapSampleBytes(3, int64_t(bytes.size()), bytes.data());
  const std::vector<double> reference24 = From24(ChannelOf(*expected, 0));
  const std::vector<double> actual = From24(bytes);
  EXPECT_LE(ErrorDb(actual, reference24), -90.0);
  // The tail (the last 2000 samples, written by the drain) on its own as well.
  const size_t tail = 2000;
  ASSERT_GT(actual.size(), tail);
  EXPECT_LE(ErrorDb(std::vector<double>(actual.end() - tail, actual.end()),
                    std::vector<double>(reference24.end() - tail, reference24.end())),
            -90.0);
  Ptr<VSound> sound = Lookup(map.Find(sourceGuid, 0)->guid);
  ASSERT_TRUE(sound);
  int32_t n = 0, d = 0;
  sound->GetRate(n, d);
  EXPECT_EQ(double(n) / d, 48000.0);
  // The entry reads back (big-endian on disk) as the samples written.
  EXPECT_EQ(ChannelOf(*sound, 0), bytes);
}

TEST_F(TransferTest, ContainerRefusalsLeaveNoContainer) {
  Ptr<VSound> source = SoxSound("Sources/a.wav", "-r 48000 -b 16 -c 1", "synth 0.1 sine 440", sourceGuid);
  context->zab = true;
  // The context names no container.
  EXPECT_FALSE(manager->TransferAudioMediaToZabFile(Ptr<VMedia>(source), 0, 0, 0, Ptr<VContext>(context),
                                                    Ptr<VProgressDisplay>(), nullptr));
  EXPECT_TRUE(Shown(u"Cant make a new reusable media file"));
  // It names a file that is already there: that file is never replaced.
  Touch("TarvexAU/Media/Reel1/taken.zab", "keep me");
  context->containerName = u"M:\\TarvexAU\\Media\\Reel1\\taken.zab";
  EXPECT_FALSE(manager->TransferAudioMediaToZabFile(Ptr<VMedia>(source), 0, 0, 0, Ptr<VContext>(context),
                                                    Ptr<VProgressDisplay>(), nullptr));
  EXPECT_TRUE(Shown(u"already exists"));
  EXPECT_EQ(ReadBytes(Native("TarvexAU/Media/Reel1/taken.zab")).size(), 7u);
  EXPECT_EQ(manager->GetReusableFileCount(), 0);
}

/// Limits the size of every file the process writes while it lives (a full disk).
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &m_old);
    m_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = m_old;
    limited.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limited);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &m_old);
    std::signal(SIGXFSZ, m_handler);
  }

 private:
  struct rlimit m_old {};
  void (*m_handler)(int) = nullptr;
};

// A conversion whose file cannot be written in full leaves no file and no map entry.
TEST_F(TransferTest, ContextFileThatCannotBeWrittenIsRemoved) {
  Ptr<VSound> source = SoxSound("Sources/long.wav", "-r 48000 -b 24 -c 2", "synth 2 sine 440 sine 1000", sourceGuid);
  MediaTransferMap map;
  bool transferred = true;
  LogCapture log;
  {
    FileSizeLimit limit(200000);
    transferred = manager->TransferAudioMediaToContext(Ptr<VMedia>(source), 0, 0, 3, Ptr<VContext>(context),
                                                       Ptr<VProgressDisplay>(), false, &map);
  }
  EXPECT_FALSE(transferred);
  EXPECT_TRUE(map.IsEmpty());
  // Found at the close (the usual case: the writer thread meets the limit) or while queueing.
  EXPECT_TRUE(log.Contains("failed; the file is deleted") || log.Contains("error writing to zabfile"));
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(Native("TarvexAU/Media/Reel1"))) {
    files += entry.path().extension() == ".wav" ? 1 : 0;
  }
  EXPECT_EQ(files, 0);
}

// A channel that cannot be written into a container leaves the channels before it
// as complete entries, with their map entries, and nothing of itself.
TEST_F(TransferTest, ContainerChannelThatCannotBeWrittenKeepsTheChannelsBefore) {
  context->zab = true;
  context->containerName = u"M:\\TarvexAU\\Media\\Reel1\\reel1.zab";
  Ptr<VSound> source = SoxSound("Sources/stereo.wav", "-r 48000 -b 24 -c 2", "synth 0.5 sine 440 sine 1000", sourceGuid);
  MediaTransferMap map;
  bool transferred = true;
  {
    // Room for the table and the first entry (it ends below 1.26 MB), not the second.
    FileSizeLimit limit(1300000);
    transferred = manager->TransferAudioMediaToZabFile(Ptr<VMedia>(source), 0, 0, 0, Ptr<VContext>(context),
                                                       Ptr<VProgressDisplay>(), &map);
  }
  EXPECT_FALSE(transferred);
  ASSERT_EQ(map.GetCount(), 1u);
  ASSERT_NE(map.Find(sourceGuid, 0), nullptr);
  Ptr<ZabFileVObject> container = manager->FindReusableZabFile(0);
  ASSERT_TRUE(container);
  manager->ReleaseReusableZabFile(container);
  EXPECT_EQ(container->GetEntryCount(), 1);
  // The container, opened again, lists the first entry whole.
  manager->ClearReusableFileList();
  ZabFile reopened;
  ASSERT_TRUE(reopened.OpenExisting(u"M:\\TarvexAU\\Media\\Reel1\\reel1.zab"));
  ASSERT_EQ(reopened.GetEntryCount(), 1);
  EXPECT_EQ(reopened.GetEntry(0)->bytes, 24000 * 3);
}

// The libsamplerate mode of the multichannel converter, block by block and drained,
// gives what one call of the library over the whole signal gives.
TEST(MultiChannelSampleRateConvertorLib, BlocksAndDrainGiveTheLibrarysWholeSignalResult) {
  const int channels = 3;
  const int64_t frames = 30000;
  std::vector<float> input(size_t(frames * channels));
  for (int64_t i = 0; i < frames; ++i) {
    for (int c = 0; c < channels; ++c) input[size_t(i * channels + c)] = float(0.5 * std::sin(0.01 * (c + 1) * i));
  }
  std::vector<float> whole(size_t(frames * channels * 2));
  SRC_DATA data{};
  data.data_in = input.data();
  data.input_frames = long(frames);
  data.data_out = whole.data();
  data.output_frames = long(frames * 2);
  data.src_ratio = 48000.0 / 44100.0;
  ASSERT_EQ(src_simple(&data, SRC_SINC_BEST_QUALITY, channels), 0);

  SampleRateConvertorSettings settings;
  settings.kind = SampleRateConvertorSettings::kLibSampleRate;
  MultiChannelSampleRateConvertor converter;
  ASSERT_TRUE(converter.Init(channels, 44100, 48000, 4096, 4, &settings));
  EXPECT_TRUE(converter.UsesLibSampleRate());
  std::vector<float> out(size_t(converter.GetMaxOutputFrames() * channels));
  std::vector<float> got;
  for (int64_t at = 0; at < frames; at += 4096) {
    const int64_t n = std::min<int64_t>(4096, frames - at);
    const int64_t m = converter.Process(n, input.data() + at * channels, out.data());
    got.insert(got.end(), out.begin(), out.begin() + m * channels);
  }
  for (int64_t m; (m = converter.DrainAll(out.data(), 4096)) > 0;) got.insert(got.end(), out.begin(), out.begin() + m * channels);
  ASSERT_EQ(int64_t(got.size()), int64_t(data.output_frames_gen) * channels);
  double worst = 0.0;
  for (size_t i = 0; i < got.size(); ++i) worst = std::max(worst, double(std::fabs(got[i] - whole[i])));
  EXPECT_LT(worst, 1e-5);

  // Any number of channels up to the library's limit; the polyphase limit stays 7.
  EXPECT_TRUE(converter.Init(12, 44100, 48000, 1024, 3, &settings));
  EXPECT_FALSE(converter.Init(12, 44100, 48000, 1024, 3, nullptr));
  converter.Reset();
  EXPECT_FALSE(converter.IsActive());
}

}  // namespace
