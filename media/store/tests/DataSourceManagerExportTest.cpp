// Export of projects and media onto other devices: a project back-up between two
// mapped drives checked with cmp, same-name files at the destination, the copy
// totals, the space check of audio exports and the writing of video into a sink.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/VException.h"
#include "base/tests/LogCapture.h"
#include "media/audio/SimpleDataSink.h"
#include "media/audio/tests/SoundTestSupport.h"
#include "media/store/DataSourceManager.h"
#include "media/store/VSound.h"
#include "media/store/VVideoDatasink.h"
#include "media/store/VVideoFrameBuffer.h"
#include "media/store/VVideoSource.h"
#include "media/store/WaveSound.h"
#include "media/store/WindowsDeviceFolder.h"
#include "media/store/WindowsSingleFolderDevice.h"
#include "media/store/tests/DataSourceManagerFixture.h"
#include "runtime/FileArchive.h"
#include "platform/tests/StreamBytes.h"

namespace {

namespace fs = std::filesystem;

/// A video source of any size and class, whose stored frames are `storedBytes` long.
class FakeVideoSource : public VVideoSource {
 public:
  FakeVideoSource(const char* className, int32_t width, int32_t height, int32_t frames, int32_t variant = 0)
      : m_class(className) {
    m_width = width;
    m_height = height;
    m_bitsPerPixel = 16;
    m_bytesPerLine = width * 2;
    m_numFrames = frames;
    m_formatVariant = variant;
    SetOnline(true);
  }
  const char* GetClassName() const override { return m_class; }
  bool ReadFrameData(FRAME, void* destination) override {
    std::memset(destination, 0x5A, std::size_t(storedBytes));
    return true;
  }
  bool FillVideoFrameBuffer(Ptr<VVideoFrameBuffer> buffer, FRAME frame, bool) override {
    return buffer && frame.GetValue() != unreadableFrame;
  }

  bool GetFilename(char16_t* path) override {
    const std::size_t n = std::min<std::size_t>(file.size(), 259);
    std::copy_n(file.data(), n, path);
    path[n] = 0;
    return !file.empty();
  }

  int32_t GetFrameSizeBytes() override { return frameSizeBytes > 0 ? frameSizeBytes : VVideoSource::GetFrameSizeBytes(); }

  int32_t storedBytes = 0;
  int32_t frameSizeBytes = 0;
  int32_t unreadableFrame = -1;
  std::u16string file;

 private:
  const char* m_class;
};

/// A video sink that records what it was asked.
class RecordingVideoSink : public VVideoDatasink {
 public:
  const char* GetClassName() const override { return "RecordingVideoSink"; }
  int64_t SpaceAvailable() override { return 1LL << 40; }
  void SetFolder(const char16_t*) override {}
  void SetFormatValue(int32_t) override {}
  void SetSource(const Ptr<VDataSourceDevice>& source) override { device = source; }
  Ptr<VDataSourceDevice> GetSource() override { return device; }
  bool Open(const FrameRate&, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t format, const MediaGuid& guid,
            int32_t, int32_t sector) override {
    ++opens;
    openedFormat = format;
    openedGuid = guid;
    sectorSize = sector;
    return true;
  }
  bool StoreVideoFrameBuffer(const Ptr<VVideoFrameBuffer>& frame, int32_t, int32_t) override {
    frameSizes.push_back(frame->size);
    compressions.push_back(frame->compression);
    return stored++ < failAfter;
  }
  bool Close(int32_t) override { return ++closes, true; }
  void Abort() override { ++aborts; }
  const char16_t* GetFileName() override { return u"N:\\TarvexAU\\Media\\clip.dif"; }

  int opens = 0, closes = 0, aborts = 0, stored = 0, failAfter = 1 << 30;
  int32_t openedFormat = -1;
  int32_t sectorSize = -1;
  MediaGuid openedGuid;
  Ptr<VDataSourceDevice> device;
  std::vector<int64_t> frameSizes;
  std::vector<int32_t> compressions;
};

/// Counts the progress advanced.
class CountingProgress : public VProgressDisplay {
 public:
  void AdvanceStepProgress(int64_t amount) override { advanced += amount; }
  bool IsCancelRequested() override { return cancelAt > 0 && advanced >= cancelAt; }
  void EndStep() override { ++steps; }
  int64_t advanced = 0;
  int64_t cancelAt = 0;
  int steps = 0;
};

/// A drive device whose audio sink reports the free space given.
class SmallDevice : public WindowsDevice {
 public:
  explicit SmallDevice(const char16_t* root) : WindowsDevice(root) {}
  Ptr<VDatasink> GetAudioDataSink() override {
    class Sink : public SimpleDataSink {
     public:
      Sink(const char16_t* folder, int64_t space) : SimpleDataSink(folder), m_space(space) {}
      int64_t SpaceAvailable() override { return m_space; }

     private:
      int64_t m_space;
    };
    return Ptr<VDatasink>(new Sink(u"N:\\TarvexAU\\Media", space));
  }
  int64_t space = 0;
};

/// File times are kept to the 100 ns of the stored form.
bool SameTime(const fs::path& a, const fs::path& b) {
  const auto skew = fs::last_write_time(a) - fs::last_write_time(b);
  return std::chrono::abs(std::chrono::duration_cast<std::chrono::nanoseconds>(skew)).count() < 100;
}

int WaveFiles(const fs::path& folder) {
  int n = 0;
  for (const auto& entry : fs::directory_iterator(folder)) n += entry.path().extension() == ".wav";
  return n;
}

bool Cmp(const fs::path& a, const fs::path& b) {
  return sound_test::Run("cmp '" + a.string() + "' '" + b.string() + "'");
}

class ExportTest : public DataSourceManagerTest {
 protected:
  void SetUp() override {
    DataSourceManagerTest::SetUp();
    plat::DriveTable::Get().SetMapping('N', second.Path().string());
    FormatDevice(u"M:\\", u"Stage A");
    FormatDevice(u"N:\\", u"Backup");
  }
  void TearDown() override {
    SetProjectMediaReader(ProjectMediaReader());
    DataSourceManagerTest::TearDown();
  }

  /// A file made by sox, or a fixture wave when sox is missing, at `relative` on M:.
  void MakeWave(const std::string& relative, int channels, const std::string& tone) {
    fs::create_directories(Native(relative).parent_path());
    if (sound_test::HaveTool("sox")) {
      ASSERT_TRUE(sound_test::Run("sox -n -r 48000 -b 16 -c " + std::to_string(channels) + " '" +
                                  Native(relative).string() + "' synth 0.25 sine " + tone));
    } else {
      WriteWave(relative, 12000);
    }
  }
  /// The identity the media store gives the file at `path` on M:.
  MediaGuid GuidOf(const std::u16string& path) {
    MediaFileIdentity any;
    Ptr<VMedia> media = manager->GetMediaForFile(path.c_str(), any, nullptr, 1, true);
    EXPECT_TRUE(media) << plat::Utf16ToUtf8(path);
    return media ? media->GetGuid() : MediaGuid();
  }
  Ptr<VDataSourceDevice> Device(const char16_t* name) {
    Ptr<DataSourceDeviceList> devices = manager->GetDeviceList();
    DataSourceDeviceList::Position p;
    for (Ptr<VDataSourceDevice> d = devices->GetFirst(p); p; d = devices->GetNext(p)) {
      if (std::u16string(d->GetDeviceName()) == name) return d;
    }
    ADD_FAILURE() << "no device";
    return {};
  }
  static Ptr<MediaGuidTree> Tree(const std::vector<MediaGuid>& guids) {
    Ptr<MediaGuidTree> tree(new MediaGuidTree());
    for (const MediaGuid& g : guids) tree->Insert(Ptr<MediaGuidContainer>(new MediaGuidContainer(g)));
    return tree;
  }
  int Warnings(const std::u16string& text) const {
    int n = 0;
    for (const auto& line : ui.Transcript()) n += line.rfind(u"warning", 0) == 0 && line.find(text) != line.npos;
    return n;
  }
  fs::path Backup(const std::string& relative) const { return second.Path() / relative; }
};

// The back-up of a project between two mapped drives copies media that compare equal,
// keeps their times, enters the foreign file in the target's database and copies the
// project; a second back-up copies nothing.
TEST_F(ExportTest, ProjectBackUpCopiesEqualMediaOnceAndKeepsTheirTimes) {
  MakeWave("TarvexAU/Media/Take 1.wav", 2, "440");
  const MediaGuid named = AllocMediaGuid(MediaGuid::kKindMedia, 1);
  const std::string namedFile = plat::Utf16ToUtf8(named.MakeWavFileName(nullptr, -1));
  MakeWave("TarvexAU/Media/" + namedFile, 1, "880");
  Touch("TarvexAU/Projects/Cut 1.quillon", "project");
  Start();
  const MediaGuid take = GuidOf(u"M:\\TarvexAU\\Media\\Take 1.wav");
  ASSERT_FALSE(take.IsNull());
  ASSERT_EQ(GuidOf(u"M:\\TarvexAU\\Media\\" + plat::Utf8ToUtf16(namedFile)), named);
  SetProjectMediaReader([&](const std::u16string&, std::vector<MediaGuid>* guids) {
    guids->assign({take, named});
    return true;
  });
  Ptr<DeviceProjectInfo> project(new DeviceProjectInfo(u"M:\\TarvexAU\\Projects\\Cut 1.quillon", u""));
  Ptr<VDataSourceDevice> backup = Device(u"Backup");

  MediaCopyTotals totals;
  ASSERT_TRUE(manager->GetMediaCopyTotals(project->CollectMediaGuids({}), &totals, backup, false));
  EXPECT_EQ(totals.audioMediaToCopy, 2);
  EXPECT_EQ(totals.mediaToCopy, 2);

  LogCapture log;
  ASSERT_TRUE(manager->ExportProjectToDevice(project, backup, Ptr<MediaGuidTree>()));
  for (const std::string& name : {std::string("Take 1.wav"), namedFile}) {
    const fs::path from = Native("TarvexAU/Media/" + name);
    const fs::path to = Backup("TarvexAU/Media/" + name);
    ASSERT_TRUE(fs::exists(to)) << name;
    EXPECT_TRUE(Cmp(from, to)) << name;
    EXPECT_TRUE(SameTime(to, from)) << name;
  }
  EXPECT_TRUE(Cmp(Native("TarvexAU/Projects/Cut 1.quillon"), Backup("TarvexAU/Projects/Cut 1.quillon")));
  EXPECT_TRUE(log.Contains("should be added to database"));
  EXPECT_TRUE(log.Contains("exported to N:\\TarvexAU\\Media\\Take 1.wav"));

  // The target's folder now knows both identities, and nothing is left to copy.
  ASSERT_TRUE(manager->GetMediaCopyTotals(Tree({take, named}), &totals, backup, false));
  EXPECT_EQ(totals.mediaToCopy, 0);
  EXPECT_EQ(totals.bytesToCopy, 0);

  // Again, replacing the project file: no media is copied.
  const auto before = fs::last_write_time(Backup("TarvexAU/Media/Take 1.wav"));
  ui.PushAnswer(u"yes");
  LogCapture again;
  ASSERT_TRUE(manager->ExportProjectToDevice(project, backup, Ptr<MediaGuidTree>()));
  EXPECT_FALSE(again.Contains("exported to"));
  EXPECT_TRUE(again.Contains("already exists on target. The file will not be copied"));
  EXPECT_EQ(fs::last_write_time(Backup("TarvexAU/Media/Take 1.wav")), before);
  EXPECT_FALSE(fs::exists(Backup("TarvexAU/Media/Take 1 (2).wav")));
}

// A different file of the same name at the destination is never replaced: a foreign
// name gets a free name beside it (and its record), an identity name is refused.
TEST_F(ExportTest, DifferentFileOfTheSameNameIsNeverReplaced) {
  MakeWave("TarvexAU/Media/Take 1.wav", 1, "440");
  const MediaGuid named = AllocMediaGuid(MediaGuid::kKindMedia, 1);
  const std::string namedFile = plat::Utf16ToUtf8(named.MakeWavFileName(nullptr, -1));
  MakeWave("TarvexAU/Media/" + namedFile, 1, "880");
  std::ofstream(Backup("TarvexAU/Media/Take 1.wav"), std::ios::binary) << "another take";
  std::ofstream(Backup("TarvexAU/Media/" + namedFile), std::ios::binary) << "another file";
  Start();
  const MediaGuid take = GuidOf(u"M:\\TarvexAU\\Media\\Take 1.wav");
  Ptr<VDataSourceDevice> backup = Device(u"Backup");

  char16_t out[DataSourceManager::kPathLength] = u"x";
  Ptr<VMedia> media = manager->GetMediaFromGuid(take, nullptr, true);
  ASSERT_TRUE(manager->ExportMediaToDevice(media, backup, {}, false, true, true, out, take));
  EXPECT_EQ(std::u16string(out), u"N:\\TarvexAU\\Media\\Take 1 (2).wav");
  EXPECT_TRUE(Cmp(Native("TarvexAU/Media/Take 1.wav"), Backup("TarvexAU/Media/Take 1 (2).wav")));
  std::ifstream kept(Backup("TarvexAU/Media/Take 1.wav"));
  EXPECT_EQ(StreamBytes<std::string>(kept), "another take");
  // The copy is what the target's folder answers for the identity; a second export
  // finds it and copies nothing.
  Ptr<VMedia> copy = backup->GetFolder(0)->GetMediaFromGuid(take, nullptr);
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->GetLastWriteTime(), media->GetLastWriteTime());
  ASSERT_TRUE(manager->ExportMediaToDevice(media, backup, {}, false, true, true, out, take));
  EXPECT_EQ(std::u16string(out), u"");
  EXPECT_FALSE(fs::exists(Backup("TarvexAU/Media/Take 1 (3).wav")));

  // The source changes: the target's copy of the identity is another version now,
  // which may be the newer one, so it is not replaced.
  const fs::path source = Native("TarvexAU/Media/Take 1.wav");
  const fs::path held = Backup("TarvexAU/Media/Take 1 (2).wav");
  if (!sound_test::HaveTool("sox")) GTEST_SKIP() << "sox is not installed";
  ASSERT_TRUE(sound_test::Run("sox -n -r 48000 -b 16 -c 1 '" + source.string() + "' synth 0.25 sine 660"));
  fs::last_write_time(source, fs::last_write_time(held) + std::chrono::seconds(10));
  EXPECT_FALSE(manager->ExportMediaToDevice(media, backup, {}, false, true, true, out, take));
  EXPECT_EQ(Warnings(u"holds a different version"), 1);
  EXPECT_FALSE(Cmp(source, held));
  // The same bytes with another time are copied over, which gives the copy the time.
  fs::copy_file(source, held, fs::copy_options::overwrite_existing);
  fs::last_write_time(held, fs::last_write_time(source) - std::chrono::seconds(5));
  ASSERT_TRUE(manager->ExportMediaToDevice(media, backup, {}, false, true, true, out, take));
  EXPECT_EQ(std::u16string(out), u"N:\\TarvexAU\\Media\\Take 1 (2).wav");
  EXPECT_TRUE(SameTime(source, held));

  // An identity-named file cannot be renamed: refused, and the file there stays.
  Ptr<VMedia> other = manager->GetMediaFromGuid(named, nullptr, true);
  EXPECT_FALSE(manager->ExportMediaToDevice(other, backup, {}, false, true, true, out, named));
  EXPECT_EQ(Warnings(u"It was not replaced"), 2);
  std::ifstream still(Backup("TarvexAU/Media/" + namedFile));
  EXPECT_EQ(StreamBytes<std::string>(still), "another file");
}

// Totals count every channel in 64 bits, video frames in 64 bits, and offline media;
// a null list is a coding error.
TEST_F(ExportTest, CopyTotalsCountChannelsOfflineMediaAndLargeVideo) {
  MakeWave("TarvexAU/Media/Stereo.wav", 2, "440");
  Start();
  const MediaGuid stereo = GuidOf(u"M:\\TarvexAU\\Media\\Stereo.wav");
  Ptr<VSound> sound = PtrCast<VSound>(manager->GetMediaFromGuid(stereo, nullptr, true));
  ASSERT_TRUE(sound);
  const int64_t oneChannel = int64_t(sound->GetLengthInSampleTime().GetSamples()) * sound->BytesPerSample();

  // 50000 frames of 720 x 576 x 2 bytes: more than 32 bits hold.
  Ptr<FakeVideoSource> video(new FakeVideoSource("DifVideoSource", 720, 576, 50000));
  ASSERT_TRUE(manager->AddTemporaryMedia(Ptr<VMedia>(video), nullptr));
  const MediaGuid videoGuid = video->GetGuid();
  const MediaGuid missing = AllocMediaGuid(MediaGuid::kKindMedia, 1);
  // A media that is neither audio nor video is counted nowhere and not exported.
  class OtherMedia : public VMedia {
   public:
    int32_t GetMediaType() override { return 2; }
  };
  Ptr<VMedia> other(new OtherMedia());
  other->SetOnline(true);
  ASSERT_TRUE(manager->AddTemporaryMedia(other, nullptr));
  EXPECT_FALSE(manager->ExportMediaToDevice(other, Device(u"Backup"), {}, false, true, true, nullptr, other->GetGuid()));
  EXPECT_EQ(Warnings(u"Only Video And Audio Media types are supported for export."), 1);

  MediaCopyTotals totals;
  ASSERT_TRUE(manager->GetMediaCopyTotals(Tree({stereo, videoGuid, missing, other->GetGuid()}), &totals,
                                          Device(u"Backup"), false));
  EXPECT_EQ(totals.audioMedia, 1);
  EXPECT_EQ(totals.videoMedia, 1);
  EXPECT_EQ(totals.offlineMedia, 1);
  EXPECT_EQ(totals.totalMedia, 3);
  EXPECT_EQ(totals.audioBytesToCopy, 2 * oneChannel);
  EXPECT_EQ(totals.videoBytesToCopy, 50000LL * 720 * 576 * 2);
  EXPECT_EQ(totals.bytesToCopy, totals.audioBytesToCopy + totals.videoBytesToCopy);

  // Locally, the stereo file lies on a permanent device: nothing to copy. A media
  // that no device holds stops the walk with the sums unwritten.
  ASSERT_TRUE(manager->GetMediaCopyTotals(Tree({stereo}), &totals, {}, true));
  EXPECT_EQ(totals.audioMedia, 1);
  EXPECT_EQ(totals.mediaToCopy, 0);
  EXPECT_FALSE(manager->GetMediaCopyTotals(Tree({stereo, videoGuid}), &totals, {}, true));
  EXPECT_EQ(Warnings(u"Media is offline"), 1);
  EXPECT_EQ(totals.totalMedia, 0);

  EXPECT_THROW(manager->GetMediaCopyTotals({}, &totals, {}, false), NonFatalException);
  EXPECT_THROW(manager->GetMediaCopyTotals(Tree({}), nullptr, {}, false), NonFatalException);
}

// The audio space check counts every channel: a device with room for one channel of
// a stereo media is refused in both modes; the rewrite writes both channels.
TEST_F(ExportTest, AudioExportChecksSpaceForEveryChannel) {
  // Left and right differ, so that their order is checked.
  fs::create_directories(Native("TarvexAU/Media"));
  if (sound_test::HaveTool("sox")) {
    ASSERT_TRUE(sound_test::Run("sox -n -r 48000 -b 16 -c 2 '" + Native("TarvexAU/Media/Stereo.wav").string() +
                                "' synth 1.25 sine 440 sine 1000"));
  } else {
    MakeWave("TarvexAU/Media/Stereo.wav", 2, "440");
  }
  Start();
  Ptr<VSound> sound =
      PtrCast<VSound>(manager->GetMediaFromGuid(GuidOf(u"M:\\TarvexAU\\Media\\Stereo.wav"), nullptr, true));
  ASSERT_TRUE(sound);
  const int64_t oneChannel = int64_t(sound->GetLengthInSampleTime().GetSamples()) * sound->BytesPerSample();
  Ptr<SmallDevice> small(new SmallDevice(u"N:\\"));
  small->ProbeDevice();
  small->space = oneChannel + 100;
  char16_t out[DataSourceManager::kPathLength] = u"x";
  for (bool copy : {true, false}) {
    EXPECT_FALSE(DataSourceManager::ExportAudioToDevice(sound, small, {}, copy, out, sound->GetGuid())) << copy;
    EXPECT_EQ(out[0], 0);
  }
  EXPECT_EQ(Warnings(u"Not enough space left on device"), 2);
  EXPECT_EQ(WaveFiles(Backup("TarvexAU/Media")), 0);

  small->space = 1LL << 40;
  Ptr<CountingProgress> progress(new CountingProgress());
  const MediaGuid guid = AllocMediaGuid(MediaGuid::kKindMedia, 1);
  ASSERT_TRUE(DataSourceManager::ExportAudioToDevice(sound, small, progress, false, out, guid));
  ASSERT_NE(out[0], 0);
  EXPECT_EQ(progress->advanced, oneChannel);
  Ptr<WaveSound> written(new WaveSound());
  ASSERT_TRUE(written->SetFilename(out));
  EXPECT_EQ(written->GetNumChannels(), 2);
  EXPECT_EQ(written->GetNumSamples(), sound->GetNumSamples());
  // sox reads the same samples, in the same channel order, from both files.
  if (sound_test::HaveTool("sox")) {
    const fs::path copy = plat::DriveTable::Get().ToNative(std::u16string_view(out));
    const fs::path a = second.Path() / "source.raw";
    const fs::path b = second.Path() / "copy.raw";
    ASSERT_TRUE(sound_test::Run("sox '" + Native("TarvexAU/Media/Stereo.wav").string() + "' -t raw '" + a.string() + "'"));
    ASSERT_TRUE(sound_test::Run("sox '" + copy.string() + "' -t raw '" + b.string() + "'"));
    EXPECT_TRUE(Cmp(a, b));
  }
}

// A 64-bit float file is rewritten in the widest format the reader gives, 32-bit
// float, with the samples sox makes of it.
TEST_F(ExportTest, SixtyFourBitFloatAudioIsRewrittenAsFloat) {
  if (!sound_test::HaveTool("sox")) GTEST_SKIP() << "sox is not installed";
  fs::create_directories(Native("TarvexAU/Media"));
  ASSERT_TRUE(sound_test::Run("sox -n -r 48000 -b 64 -e floating-point -c 2 '" +
                              Native("TarvexAU/Media/Double.wav").string() + "' synth 0.5 sine 440 sine 1000 gain -3"));
  Start();
  Ptr<VSound> sound =
      PtrCast<VSound>(manager->GetMediaFromGuid(GuidOf(u"M:\\TarvexAU\\Media\\Double.wav"), nullptr, true));
  ASSERT_TRUE(sound);
  EXPECT_EQ(sound->BytesPerSample(), 8);
  Ptr<SmallDevice> target(new SmallDevice(u"N:\\"));
  target->ProbeDevice();
  target->space = 1LL << 40;
  char16_t out[DataSourceManager::kPathLength] = {};
  const MediaGuid guid = AllocMediaGuid(MediaGuid::kKindMedia, 1);
  ASSERT_TRUE(DataSourceManager::ExportAudioToDevice(sound, target, {}, false, out, guid));
  const fs::path copy = plat::DriveTable::Get().ToNative(std::u16string_view(out));
  EXPECT_TRUE(sound_test::Run("test \"$(soxi -b '" + copy.string() + "')\" = 32"));
  // ffmpeg rounds each double to the nearest float (sox dithers on the way, so it is no
  // reference here).
  if (!sound_test::HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  const fs::path a = second.Path() / "source.f32";
  const fs::path b = second.Path() / "copy.f32";
  ASSERT_TRUE(sound_test::Run("ffmpeg -v error -y -i '" + Native("TarvexAU/Media/Double.wav").string() +
                              "' -f f32le -c:a pcm_f32le '" + a.string() + "'"));
  ASSERT_TRUE(sound_test::Run("ffmpeg -v error -y -i '" + copy.string() + "' -f f32le -c:a pcm_f32le '" + b.string() +
                              "'"));
  EXPECT_TRUE(Cmp(a, b));
}

// Video: bad sizes are refused before the sink opens; DIF pass-through stores whole
// frames of the source's DV flavour (120000 or 144000 bytes when the source gives no
// DV frame size), labelled with its code; failures abort the sink.
TEST_F(ExportTest, VideoIsWrittenFrameByFrameAndBadSourcesAreRefused) {
  LogCapture log;
  struct Bad {
    int32_t width, height;
  };
  for (Bad bad : {Bad{10001, 480}, Bad{720, -1}, Bad{0, 480}, Bad{720, 0}}) {
    Ptr<RecordingVideoSink> sink(new RecordingVideoSink());
    Ptr<FakeVideoSource> source(new FakeVideoSource("DifVideoSource", bad.width, bad.height, 3));
    EXPECT_FALSE(DataSourceManager::WriteVideoSourceToSink(source, sink, 1, {}, nullptr, MediaGuid(1, 2)));
    EXPECT_EQ(sink->opens, 0) << bad.width << "x" << bad.height;
  }
  EXPECT_TRUE(log.Contains("Error - video source has bad size 10001 480"));

  struct PassThrough {
    int32_t width, height;
    int64_t frameBytes;
  };
  for (PassThrough c : {PassThrough{720, 480, 120000}, PassThrough{720, 576, 144000}, PassThrough{8, 480, 120000}}) {
    Ptr<RecordingVideoSink> sink(new RecordingVideoSink());
    Ptr<FakeVideoSource> source(new FakeVideoSource("DifVideoSource", c.width, c.height, 4, 1));
    source->storedBytes = int32_t(c.frameBytes);  // a tiny picture still reads a whole DV frame
    Ptr<CountingProgress> progress(new CountingProgress());
    char16_t out[DataSourceManager::kPathLength] = {};
    ASSERT_TRUE(DataSourceManager::WriteVideoSourceToSink(source, sink, 1, progress, out, MediaGuid(1, 2)));
    EXPECT_EQ(progress->advanced, 4 * c.frameBytes) << c.height;
    EXPECT_EQ(sink->frameSizes, std::vector<int64_t>(4, c.frameBytes));
    EXPECT_EQ(sink->compressions, std::vector<int32_t>(4, 1));
    EXPECT_EQ(sink->closes, 1);
    EXPECT_EQ(std::u16string(out), u"N:\\TarvexAU\\Media\\clip.dif");
  }

  // DV50 and DV100 frames pass whole, sized and labelled by their flavour.
  struct Flavour {
    int32_t width, height, variant, frameBytes;
  };
  for (Flavour c : {Flavour{720, 576, 5, 288000}, Flavour{720, 480, 5, 240000}, Flavour{1920, 1080, 6, 576000},
                    Flavour{720, 576, 1, 144000}}) {
    Ptr<RecordingVideoSink> sink(new RecordingVideoSink());
    Ptr<FakeVideoSource> source(new FakeVideoSource("DifVideoSource", c.width, c.height, 3, c.variant));
    source->storedBytes = c.frameBytes;
    source->frameSizeBytes = c.frameBytes;
    ASSERT_TRUE(DataSourceManager::WriteVideoSourceToSink(source, sink, 1, {}, nullptr, MediaGuid(1, 2)));
    EXPECT_EQ(sink->frameSizes, std::vector<int64_t>(3, c.frameBytes)) << c.frameBytes;
    EXPECT_EQ(sink->compressions, std::vector<int32_t>(3, c.variant)) << c.frameBytes;
  }

  // A frame that cannot be stored, and a cancel, abort the sink.
  Ptr<FakeVideoSource> source(new FakeVideoSource("JPEGVideoSource", 64, 48, 5));
  Ptr<RecordingVideoSink> failing(new RecordingVideoSink());
  failing->failAfter = 2;
  EXPECT_FALSE(DataSourceManager::WriteVideoSourceToSink(source, failing, 2, {}, nullptr, MediaGuid(1, 2)));
  EXPECT_EQ(failing->aborts, 1);
  EXPECT_EQ(Warnings(u"Could not store frame"), 1);
  Ptr<RecordingVideoSink> cancelled(new RecordingVideoSink());
  Ptr<CountingProgress> progress(new CountingProgress());
  progress->cancelAt = 1;
  ui.PushAnswer(u"yes");
  EXPECT_FALSE(DataSourceManager::WriteVideoSourceToSink(source, cancelled, 2, progress, nullptr, MediaGuid(1, 2)));
  EXPECT_EQ(cancelled->aborts, 1);
  EXPECT_EQ(cancelled->stored, 1);

  // A frame the source cannot give is not stored as a wrong picture.
  Ptr<RecordingVideoSink> unreadable(new RecordingVideoSink());
  source->unreadableFrame = 3;
  EXPECT_FALSE(DataSourceManager::WriteVideoSourceToSink(source, unreadable, 2, {}, nullptr, MediaGuid(1, 2)));
  EXPECT_EQ(unreadable->stored, 3);
  EXPECT_EQ(unreadable->aborts, 1);
  EXPECT_EQ(unreadable->closes, 0);

  // No frames: a closed sink that holds none.
  Ptr<RecordingVideoSink> empty(new RecordingVideoSink());
  EXPECT_TRUE(DataSourceManager::WriteVideoSourceToSink(
      Ptr<FakeVideoSource>(new FakeVideoSource("JPEGVideoSource", 64, 48, 0)), empty, 2, {}, nullptr, MediaGuid(1, 2)));
  EXPECT_EQ(empty->closes, 1);
  EXPECT_TRUE(empty->frameSizes.empty());
}

// Unbuffered video files are laid out in sectors of the volume they are written to,
// whatever its sector size; a volume whose size cannot be read gets 4 KiB sectors,
// which suit 512-byte and 4 KiB disks alike.
TEST_F(ExportTest, VideoIsWrittenInTheSectorsOfTheTargetVolume) {
  const uint32_t mapped = DFile::GetDriveSectorSize('N', true);
  struct Case {
    const char16_t* root;  // null: a sink without a device
    int32_t expected;
  };
  for (Case c : {Case{nullptr, 4096}, Case{u"N:\\", mapped != 0 ? int32_t(mapped) : 4096},
                 Case{u"Q:\\", 4096}}) {
    Ptr<RecordingVideoSink> sink(new RecordingVideoSink());
    if (c.root != nullptr) sink->SetSource(Ptr<VDataSourceDevice>(new WindowsDevice(c.root)));
    Ptr<FakeVideoSource> source(new FakeVideoSource("JPEGVideoSource", 64, 48, 1));
    ASSERT_TRUE(DataSourceManager::WriteVideoSourceToSink(source, sink, 2, {}, nullptr, MediaGuid(1, 2)));
    EXPECT_EQ(sink->sectorSize, c.expected) << (c.root != nullptr ? plat::Utf16ToUtf8(c.root) : "no device");
  }
}

// Without a registered video writer, re-encoding fails cleanly; conversions to an
// unknown format are refused.
TEST_F(ExportTest, VideoWithoutAWriterFailsCleanly) {
  Start();
  LogCapture log;
  Ptr<FakeVideoSource> source(new FakeVideoSource("SomeOtherVideoSource", 64, 48, 2));
  char16_t out[DataSourceManager::kPathLength] = u"x";
  EXPECT_FALSE(manager->ExportVideoToDevice(source, Device(u"Backup"), {}, true, out, MediaGuid(1, 2)));
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(Warnings(u"Unable to create file on destination device"), 1);
  EXPECT_FALSE(manager->ConvertVideoToFormat(source, {}, MediaGuid(1, 2), 4, 80));
  EXPECT_TRUE(log.Contains("Error - unsupported destination format 4"));
  EXPECT_FALSE(manager->ConvertVideoToFormat(source, {}, MediaGuid(1, 2), 2, 80));
}

// A native video file named by its identity is copied as it is, keeping its time;
// under another identity, or missing, it is not.
TEST_F(ExportTest, NativeVideoFileIsCopiedUnderItsOwnIdentity) {
  Start();
  LogCapture log;
  const MediaGuid guid = AllocMediaGuid(MediaGuid::kKindMedia, 1);
  const std::string name = plat::Utf16ToUtf8(guid.MakeDifFileName());
  Touch("Elsewhere/" + name, std::string(144000 * 2, '\x3C'));
  Ptr<FakeVideoSource> source(new FakeVideoSource("DifVideoSource", 720, 576, 2, 1));
  source->file = u"M:\\Elsewhere\\" + plat::Utf8ToUtf16(name);
  source->SetGuid(guid);
  Ptr<VDataSourceDevice> backup = Device(u"Backup");
  char16_t out[DataSourceManager::kPathLength] = {};
  ASSERT_TRUE(manager->ExportVideoToDevice(source, backup, {}, true, out, guid));
  EXPECT_EQ(std::u16string(out), u"N:\\TarvexAU\\Media\\" + plat::Utf8ToUtf16(name));
  EXPECT_TRUE(Cmp(Native("Elsewhere/" + name), Backup("TarvexAU/Media/" + name)));
  EXPECT_TRUE(SameTime(Native("Elsewhere/" + name), Backup("TarvexAU/Media/" + name)));
  // Again: the copy there is left alone.
  ASSERT_TRUE(manager->ExportVideoToDevice(source, backup, {}, true, out, guid));
  EXPECT_EQ(out[0], 0);

  // Under a new identity the source is re-encoded, and no writer is registered.
  EXPECT_FALSE(manager->ExportVideoToDevice(source, backup, {}, true, out, MediaGuid(5, 6)));
  EXPECT_EQ(Warnings(u"Unable to create file on destination device"), 1);
  fs::remove(Native("Elsewhere/" + name));
  EXPECT_FALSE(manager->ExportVideoToDevice(source, backup, {}, true, out, guid));
  EXPECT_TRUE(log.Contains("does not exist"));
}

// A target drive whose root folder is the older word "Quorrel": an existing project
// there is asked about before it is replaced, and the media land in that drive's own
// media folder and its database.
TEST_F(ExportTest, OlderRootFolderWordTakesTheBackUpInItsOwnFolders) {
  // The back-up drive made over as an older one: its folders under "Quorrel".
  fs::rename(Backup("TarvexAU"), Backup("Quorrel"));
  {
    Ptr<WindowsDevice> device(new WindowsDevice(u"N:\\"));
    device->SetDeviceName(u"Old Backup");
    Ptr<DeviceFolderList> list(new DeviceFolderList());
    list->AddTail(Ptr<DeviceFolder>(new WindowsDeviceFolder(u"Quorrel\\Media")));
    FileArchive archive;
    archive.SetVersionToWrite(75);
    archive.SetLowestReaderVersionToWrite(59);
    ASSERT_TRUE(archive.Create(true, u"N:\\Quorrel\\deviceInfo.dsm"));
    archive.AddObject(Ptr<VObject>(MakeDeviceGuid(MediaGuid(0x0000000200000000ull, 0x4321))));
    archive.AddObject(Ptr<VObject>(list));
    archive.AddObject(Ptr<VObject>(device));
    archive.AddObject(Ptr<VObject>(new WindowsDeviceAuxInfo(-1)));
    archive.StoreAll();
  }
  MakeWave("TarvexAU/Media/Take 1.wav", 1, "440");
  Touch("TarvexAU/Projects/Cut 1.quillon", "new cut");
  std::ofstream(Backup("Quorrel/Projects/Cut 1.quillon"), std::ios::binary) << "earlier cut";
  Start();
  Ptr<VDataSourceDevice> old = Device(u"Old Backup");
  ASSERT_TRUE(old);
  std::u16string path;
  ASSERT_TRUE(old->GetMediaFolderPath(path, 0));
  EXPECT_EQ(path, u"N:\\Quorrel\\Media");
  const MediaGuid take = GuidOf(u"M:\\TarvexAU\\Media\\Take 1.wav");
  Ptr<DeviceProjectInfo> project(new DeviceProjectInfo(u"M:\\TarvexAU\\Projects\\Cut 1.quillon", u""));
  ASSERT_TRUE(old->FindProjectOnDevice(project.get(), &path));
  EXPECT_EQ(path, u"N:\\Quorrel\\Projects\\Cut 1.quillon");

  // Declining keeps the earlier project, and copies nothing.
  ui.PushAnswer(u"no");
  ASSERT_TRUE(manager->ExportProjectToDevice(project, old, Tree({take})));
  EXPECT_EQ(Questions(), 1);
  std::ifstream earlier(Backup("Quorrel/Projects/Cut 1.quillon"), std::ios::binary);
  EXPECT_EQ(StreamBytes<std::string>(earlier), "earlier cut");
  EXPECT_FALSE(fs::exists(Backup("Quorrel/Media/Take 1.wav")));
  // Replacing it copies the media into the drive's own media folder and database.
  ui.PushAnswer(u"yes");
  ASSERT_TRUE(manager->ExportProjectToDevice(project, old, Tree({take})));
  EXPECT_TRUE(Cmp(Native("TarvexAU/Projects/Cut 1.quillon"), Backup("Quorrel/Projects/Cut 1.quillon")));
  EXPECT_TRUE(Cmp(Native("TarvexAU/Media/Take 1.wav"), Backup("Quorrel/Media/Take 1.wav")));
  EXPECT_FALSE(fs::exists(Backup("TarvexAU")));
  ASSERT_TRUE(manager->SaveFolderDatabases());
  std::ifstream text(Backup("Quorrel/Media/FolderInfo.txt"), std::ios::binary);
  const std::string listing = StreamBytes<std::string>(text);
  const std::u16string wanted = u"<Take 1.wav>";
  EXPECT_NE(listing.find(std::string(reinterpret_cast<const char*>(wanted.data()), wanted.size() * 2)),
            std::string::npos);
}

// The existing project file on the target: locked refuses, "no" keeps it and succeeds.
// Offline media are asked about and reported.
TEST_F(ExportTest, ExistingProjectAndOfflineMediaAreAskedAbout) {
  MakeWave("TarvexAU/Media/Take 1.wav", 1, "440");
  Touch("TarvexAU/Projects/Cut 1.quillon", "project");
  Start();
  const MediaGuid take = GuidOf(u"M:\\TarvexAU\\Media\\Take 1.wav");
  const MediaGuid missing = AllocMediaGuid(MediaGuid::kKindMedia, 1);
  Ptr<DeviceProjectInfo> project(new DeviceProjectInfo(u"M:\\TarvexAU\\Projects\\Cut 1.quillon", u""));
  Ptr<VDataSourceDevice> backup = Device(u"Backup");

  // Declining the offline question stops before anything is copied.
  ui.PushAnswer(u"no");
  EXPECT_FALSE(manager->ExportProjectToDevice(project, backup, Tree({take, missing})));
  EXPECT_TRUE(Shown(u"1 Media are currently OFFLINE and cannot be copied to target device.\nContinue ?"));
  EXPECT_FALSE(fs::exists(Backup("TarvexAU/Media/Take 1.wav")));
  // Going on copies the online one and reports the other.
  ui.PushAnswer(u"yes");
  EXPECT_TRUE(manager->ExportProjectToDevice(project, backup, Tree({take, missing})));
  EXPECT_TRUE(fs::exists(Backup("TarvexAU/Media/Take 1.wav")));
  EXPECT_EQ(Warnings(u"1 media files were not online and could not be backed up"), 1);

  // The project file is on the target now: "no" keeps it and succeeds.
  std::ofstream(Backup("TarvexAU/Projects/Cut 1.quillon"), std::ios::binary) << "older";
  ui.PushAnswer(u"no");
  EXPECT_TRUE(manager->ExportProjectToDevice(project, backup, Tree({take})));
  EXPECT_TRUE(Shown(u"Already exists on this device."));
  std::ifstream kept(Backup("TarvexAU/Projects/Cut 1.quillon"));
  EXPECT_EQ(StreamBytes<std::string>(kept), "older");

  // A project whose media list cannot be read is not backed up without its media.
  SetProjectMediaReader([](const std::u16string&, std::vector<MediaGuid>*) { return false; });
  fs::remove(Backup("TarvexAU/Projects/Cut 1.quillon"));
  EXPECT_FALSE(manager->ExportProjectToDevice(project, backup, Ptr<MediaGuidTree>()));
  EXPECT_EQ(Warnings(u"Could not read the media list of project"), 1);
  EXPECT_FALSE(fs::exists(Backup("TarvexAU/Projects/Cut 1.quillon")));

  // A project file that cannot be opened for appending is locked.
  fs::create_directories(Backup("TarvexAU/Projects/Cut 1.quillon"));
  EXPECT_FALSE(manager->ExportProjectToDevice(project, backup, Tree({take})));
  EXPECT_EQ(Warnings(u"The project file is locked"), 1);
}

// A single-folder target asks "in this folder"; its media go into its media folder.
TEST_F(ExportTest, SingleFolderTargetAsksAboutItsFolder) {
  plat::DriveTable::Get().SetMapping('P', third.Path().string());
  MakeWave("TarvexAU/Media/Take 1.wav", 1, "440");
  Touch("TarvexAU/Projects/Cut 1.quillon", "project");
  Start();
  const MediaGuid take = GuidOf(u"M:\\TarvexAU\\Media\\Take 1.wav");
  Ptr<DeviceProjectInfo> project(new DeviceProjectInfo(u"M:\\TarvexAU\\Projects\\Cut 1.quillon", u""));
  Ptr<VDataSourceDevice> folder(new WindowsSingleFolderDevice(u"P:\\Export"));
  folder->ProbeDevice();
  ASSERT_TRUE(manager->ExportProjectToDevice(project, folder, Tree({take})));
  std::u16string media;
  ASSERT_TRUE(folder->GetMediaFolderPath(media, 0));
  const fs::path copy = plat::DriveTable::Get().ToNative(std::u16string_view(media + u"\\Take 1.wav"));
  EXPECT_TRUE(Cmp(Native("TarvexAU/Media/Take 1.wav"), copy));
  EXPECT_TRUE(fs::exists(third.Path() / "Export" / "Cut 1.quillon"));

  ui.PushAnswer(u"no");
  EXPECT_TRUE(manager->ExportProjectToDevice(project, folder, Tree({take})));
  EXPECT_TRUE(Shown(u"Project File: 'Cut 1'  Already exists in this folder.\nReplace:\n"));
}

}  // namespace
