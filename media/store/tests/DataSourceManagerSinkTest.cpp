// Record data sinks handed out by the data source manager and its devices: which
// device takes a recording, where its files go, and how the device learns of them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "base/DynamicNames.h"
#include "base/tests/LogCapture.h"
#include "media/audio/SimpleDataSink.h"
#include "media/audio/ZAB_AudioWriter.h"
#include "media/audio/tests/SinkTestSupport.h"
#include "media/store/VContext.h"
#include "media/store/VMedia.h"
#include "media/store/VSound.h"
#include "media/store/VVideoDatasink.h"
#include "media/store/WindowsDeviceFolder.h"
#include "media/store/WindowsSingleFolderDevice.h"
#include "media/store/tests/DataSourceManagerFixture.h"
#include "platform/tests/StreamBytes.h"

namespace {

class SinkContext : public VContext {
 public:
  bool SupportsAudio() const override { return true; }
  bool SupportsLiveSrc() const override { return true; }
  int32_t GetMaxClipNameLength() const override { return 64; }
  SinkContext(std::u16string media, std::u16string video) : m_media(std::move(media)), m_video(std::move(video)) {}
  std::u16string GetMediaFolder() const override { return m_media; }
  std::u16string GetVideoMediaFolderPath(const char16_t* root) const override {
    return std::u16string(root) == u"M:\\" ? m_video : std::u16string();
  }

 private:
  std::u16string m_media;
  std::u16string m_video;
};

/// A video sink of recording format 3 that only remembers how it was set up.
class FakeVideoSink : public VVideoDatasink {
 public:
  const char* GetClassName() const override { return "HuffmanDataSink"; }
  int64_t SpaceAvailable() override { return space; }
  void SetFolder(const char16_t* path) override { folder = path; }
  void SetFormatValue(int32_t value) override { formatValue = value; }
  void SetSource(const Ptr<VDataSourceDevice>& device) override { source = device; }
  Ptr<VDataSourceDevice> GetSource() override { return source; }
  bool Open(const FrameRate&, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, const MediaGuid&, int32_t,
            int32_t) override {
    return false;
  }
  bool StoreVideoFrameBuffer(const Ptr<VVideoFrameBuffer>&, int32_t, int32_t) override { return false; }
  bool Close(int32_t) override { return true; }
  void Abort() override {}
  const char16_t* GetFileName() override { return u""; }

  static inline int64_t space = int64_t(1) << 40;
  std::u16string folder;
  int32_t formatValue = -1;
  Ptr<VDataSourceDevice> source;
};
const DynamicNames g_fakeVideoSink("HuffmanDataSink", [] { return Ptr<VObject>(new FakeVideoSink()); });

class DataSourceManagerSinkTest : public DataSourceManagerTest {
 protected:
  /// Records a ramp of `frames` 16-bit samples on each of `channels` channels through
  /// `sink`; answers the identities of its files.
  static std::vector<MediaGuid> Record(VDatasink& sink, int channels, int frames) {
    std::vector<MediaGuid> guids;
    for (int c = 0; c < channels; ++c) guids.push_back(AllocMediaGuid(MediaGuid::kKindMedia));
    EXPECT_TRUE(sink.Open(channels, 48000, 2, guids.data(), 0, false, 1, nullptr));
    for (int c = 0; c < channels; ++c) {
      std::vector<int16_t> ramp(frames);
      for (int i = 0; i < frames; ++i) ramp[i] = static_cast<int16_t>(i * (c + 1));
      EXPECT_TRUE(sink.WriteSamples(c, ramp.data(), frames));
    }
    EXPECT_TRUE(sink.Close(nullptr, nullptr));
    return guids;
  }
  static WindowsDeviceFolder* Folder(const Ptr<DeviceFolder>& folder) {
    return static_cast<WindowsDeviceFolder*>(folder.get());
  }
};

TEST_F(DataSourceManagerSinkTest, AudioSinkOfTheFirstDeviceRecordsIntoItsMediaFolderAndTellsTheDevice) {
  FormatDevice(u"M:\\", u"Alpha");
  plat::DriveTable::Get().SetMapping('N', second.Path().string());
  FormatDevice(u"N:\\", u"Beta");
  Start();
  ASSERT_EQ(DeviceNames(manager->GetDeviceList()), u"Alpha,Beta");

  Ptr<VDatasink> sink = manager->GetAudioDataSink(0, Ptr<VContext>(), 1 << 20);
  ASSERT_TRUE(sink);
  const std::vector<MediaGuid> guids = Record(*sink, 2, 4800);
  for (int c = 0; c < 2; ++c) {
    const std::u16string path = sink->GetChannelFilename(c);
    EXPECT_EQ(path.rfind(u"M:\\TarvexAU\\Media\\", 0), 0u) << plat::Utf16ToUtf8(path);
    // The device recorded the new file in its media folder ...
    Ptr<WindowsDevice> device = manager->FindDeviceForPath(path.c_str());
    ASSERT_TRUE(device);
    EXPECT_TRUE(Folder(device->FindFolder(u"TarvexAU\\Media"))->HoldsGuid(guids[c]));
    // ... so the recording is found by its identity, always as the one object.
    Ptr<VMedia> media = manager->GetMediaFromGuid(guids[c], nullptr, true);
    ASSERT_TRUE(media) << c;
    EXPECT_EQ(manager->GetMediaFromGuid(guids[c], nullptr, true).get(), media.get());
    char16_t file[DataSourceManager::kPathLength] = {};
    ASSERT_TRUE(media->GetFilename(file));
    EXPECT_EQ(std::u16string(file), path);
  }
  // The file is a WAV file that another program reads sample for sample.
  if (std::system("sox --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "sox is not installed";
  const std::string wav = NativeOf(sink->GetChannelFilename(1));
  const std::string raw = (base.Path() / "channel1.raw").string();
  ASSERT_EQ(std::system(("sox '" + wav + "' -t raw -e signed -b 16 '" + raw + "'").c_str()), 0);
  std::ifstream in(raw, std::ios::binary);
  std::vector<char> bytes = StreamBytes<std::vector<char>>(in);
  ASSERT_EQ(bytes.size(), 4800u * 2);
  const int16_t* samples = reinterpret_cast<const int16_t*>(bytes.data());
  for (int i = 0; i < 4800; ++i) ASSERT_EQ(samples[i], static_cast<int16_t>(i * 2)) << i;
}

// A take recorded into a native container of a media folder through the container
// sink is found again after a restart, under the identity the sink gave it, with the
// samples it recorded.
TEST_F(DataSourceManagerSinkTest, ContainerTakeIsOnlineAfterARestartWithItsIdentityAndSamples) {
  FormatDevice(u"M:\\", u"Alpha");
  Start();
  std::vector<MediaGuid> takes;
  std::vector<std::vector<int16_t>> recorded;
  for (int take = 0; take < 2; ++take) {
    Ptr<ZAB_AudioWriter> sink(new ZAB_AudioWriter());
    const char16_t* path = u"M:\\TarvexAU\\Media\\Takes.zab";
    ASSERT_TRUE(take == 0 ? sink->GetZabFile().CreateNew(path, false) : sink->GetZabFile().OpenExisting(path));
    const MediaGuid asked = AllocMediaGuid(MediaGuid::kKindMedia);
    ASSERT_TRUE(sink->Open(1, 48000, 2, &asked, 0, false, 1, nullptr));
    std::vector<int16_t> ramp(3000);
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<int16_t>((take + 1) * 7 * int(i) - 9000);
    ASSERT_TRUE(sink->WriteSamples(0, ramp.data(), int64_t(ramp.size()), 2));
    takes.push_back(sink->GetChannelGuid(0));
    recorded.push_back(ramp);
    ASSERT_TRUE(sink->Close(nullptr, nullptr));
  }

  NewManager();
  Start();
  for (size_t t = 0; t < takes.size(); ++t) {
    Ptr<VMedia> media = manager->GetMediaFromGuid(takes[t], nullptr, true);
    ASSERT_TRUE(media) << t;
    EXPECT_TRUE(media->IsOnline());
    EXPECT_EQ(media->GetGuid(), takes[t]);
    Ptr<VSound> sound = PtrCast<VSound>(media);
    ASSERT_EQ(sound->GetNumSamples(), recorded[t].size());
    std::vector<int16_t> back(recorded[t].size());
    ASSERT_TRUE(sound->FillBufferWithSamples(back.data(), SAMPLE64(0), int64_t(back.size()), 0, 2));
    EXPECT_EQ(back, recorded[t]) << t;
  }
}

TEST_F(DataSourceManagerSinkTest, DeviceWalkSkipsOfflineVideoOnlyAndFullDevices) {
  FormatDevice(u"M:\\", u"Alpha");
  plat::DriveTable::Get().SetMapping('N', second.Path().string());
  FormatDevice(u"N:\\", u"Beta");
  Start();
  Ptr<WindowsDevice> alpha = manager->FindDeviceForPath(u"M:\\x");
  Ptr<WindowsDevice> beta = manager->FindDeviceForPath(u"N:\\x");
  ASSERT_TRUE(alpha && beta);
  auto sinkFolder = [&](int32_t minimum) -> std::u16string {
    Ptr<VDatasink> sink = manager->GetAudioDataSink(0, Ptr<VContext>(), minimum);
    if (!sink) return u"none";
    const std::u16string path = Record(*sink, 1, 10).empty() ? u"" : sink->GetChannelFilename(0);
    return path.substr(0, 3);
  };
  EXPECT_EQ(sinkFolder(0), u"M:\\");
  alpha->SetOnline(false);
  EXPECT_EQ(sinkFolder(0), u"N:\\");
  alpha->SetOnline(true);
  alpha->SetMediaKind(1);  // video only
  EXPECT_EQ(sinkFolder(0), u"N:\\");
  alpha->SetMediaKind(0);
  // A drive whose free space cannot be read offers none: not even 0 bytes is "more
  // than" what it has.
  plat::DriveTable::Get().ClearMapping('M');
  EXPECT_EQ(sinkFolder(0), u"N:\\");
  beta->SetMediaKind(1);
  EXPECT_EQ(sinkFolder(0), u"none");
}

TEST_F(DataSourceManagerSinkTest, ContextFolderTakesTheRecordingWithoutASpaceCheck) {
  FormatDevice(u"M:\\", u"Alpha");
  std::filesystem::create_directories(Native("TarvexAU/Media/Reel 4"));
  Start();
  Ptr<VContext> context(new SinkContext(u"M:/TarvexAU/Media/Reel 4", u""));
  // Mode 1 with the context's folder: no space check, however much is asked for.
  Ptr<VDatasink> sink = manager->GetAudioDataSink(1, context, 0x7FFFFFFF);
  ASSERT_TRUE(sink);
  const std::vector<MediaGuid> guids = Record(*sink, 1, 100);
  EXPECT_EQ(std::u16string(sink->GetChannelFilename(0)).rfind(u"M:\\TarvexAU\\Media\\Reel 4\\", 0), 0u);
  EXPECT_TRUE(manager->IsFolderInMediaFolders(u"M:\\TarvexAU\\Media\\Reel 4"));
  Ptr<WindowsDevice> device = manager->FindDeviceForPath(u"M:\\x");
  EXPECT_TRUE(Folder(device->FindFolder(u"TarvexAU\\Media\\Reel 4"))->HoldsGuid(guids[0]));

  // The manager's own context serves when none is given; mode 0 always walks the devices.
  manager->SetContext(context);
  sink = manager->GetAudioDataSink(1, Ptr<VContext>(), 0);
  ASSERT_TRUE(sink);
  Record(*sink, 1, 10);
  EXPECT_EQ(std::u16string(sink->GetChannelFilename(0)).rfind(u"M:\\TarvexAU\\Media\\Reel 4\\", 0), 0u);
  sink = manager->GetAudioDataSink(0, Ptr<VContext>(), 0);
  ASSERT_TRUE(sink);
  Record(*sink, 1, 10);
  EXPECT_EQ(std::u16string(sink->GetChannelFilename(0)).rfind(u"M:\\TarvexAU\\Media\\TX", 0), 0u);

  // A context without a media folder falls back to the walk, which checks the space.
  sink = manager->GetAudioDataSink(1, Ptr<VContext>(new SinkContext(u"", u"")), 0);
  ASSERT_TRUE(sink);
  Record(*sink, 1, 10);
  EXPECT_EQ(std::u16string(sink->GetChannelFilename(0)).rfind(u"M:\\TarvexAU\\Media\\TX", 0), 0u);
  device->SetOnline(false);
  EXPECT_TRUE(manager->GetAudioDataSink(1, context, 0x7FFFFFFF));
  EXPECT_FALSE(manager->GetAudioDataSink(1, Ptr<VContext>(new SinkContext(u"", u"")), 0));
}

TEST_F(DataSourceManagerSinkTest, SingleFolderDeviceRecordsIntoItsMediaFolder) {
  Ptr<WindowsSingleFolderDevice> device(new WindowsSingleFolderDevice(u"M:\\temp"));
  Ptr<VDatasink> sink = device->GetAudioDataSink();
  ASSERT_TRUE(sink);
  Record(*sink, 1, 100);
  EXPECT_EQ(std::u16string(sink->GetChannelFilename(0)).rfind(u"M:\\temp\\media\\", 0), 0u);
  EXPECT_TRUE(std::filesystem::exists(NativeOf(sink->GetChannelFilename(0))));
}

TEST_F(DataSourceManagerSinkTest, VideoSinksAreMadeByRecordingFormatOnDevicesThatTakeVideo) {
  LogCapture log;
  FormatDevice(u"M:\\", u"Alpha");
  Start();
  Ptr<WindowsDevice> device = manager->FindDeviceForPath(u"M:\\x");
  ASSERT_TRUE(device);

  // No sink of the format exists here: every device answers none, and says so.
  manager->SetVideoRecordFormat(0);
  EXPECT_FALSE(manager->GetVideoDataSink(Ptr<VContext>(), 0));
  EXPECT_TRUE(log.Contains("WindowsDevice::GetVideoDataSink - Failed to get datasink"));
  EXPECT_FALSE(device->GetVideoDataSink(Ptr<VContext>(), 7, -1));
  Ptr<WindowsSingleFolderDevice> single(new WindowsSingleFolderDevice(u"M:\\temp"));
  EXPECT_FALSE(single->GetVideoDataSink(Ptr<VContext>(), 1, -1));
  EXPECT_TRUE(log.Contains("WindowsSingleFolderDevice::GetVideoDataSink - Failed to get datasink"));

  // Format 3 is registered: the sink gets the media folder, the quality and the device.
  manager->SetVideoRecordFormat(3);
  manager->SetVideoRecordJpegQuality(50);
  Ptr<VVideoDatasink> sink = manager->GetVideoDataSink(Ptr<VContext>(), 1 << 20);
  ASSERT_TRUE(sink);
  auto* fake = static_cast<FakeVideoSink*>(sink.get());
  EXPECT_EQ(fake->folder, u"M:\\TarvexAU\\Media");
  EXPECT_EQ(fake->formatValue, 50);
  EXPECT_EQ(fake->GetSource().get(), static_cast<VDataSourceDevice*>(device.get()));
  manager->SetVideoRecordJpegQuality(-1);
  sink = manager->GetVideoDataSink(Ptr<VContext>(), 0);
  ASSERT_TRUE(sink);
  EXPECT_EQ(static_cast<FakeVideoSink*>(sink.get())->formatValue, -1);

  // The context's video folder on this device is made when missing.
  Ptr<VContext> context(new SinkContext(u"", u"M:\\TarvexAU\\Video\\reel1\\"));
  sink = manager->GetVideoDataSink(context, 0);
  ASSERT_TRUE(sink);
  EXPECT_EQ(static_cast<FakeVideoSink*>(sink.get())->folder, u"M:\\TarvexAU\\Video\\reel1");
  EXPECT_TRUE(std::filesystem::is_directory(Native("TarvexAU/Video/reel1")));

  // Audio-only devices and sinks without more room than asked are passed over.
  FakeVideoSink::space = 1000;
  EXPECT_FALSE(manager->GetVideoDataSink(Ptr<VContext>(), 1000));
  EXPECT_TRUE(manager->GetVideoDataSink(Ptr<VContext>(), 999));
  FakeVideoSink::space = int64_t(1) << 40;
  device->SetMediaKind(0);
  EXPECT_FALSE(manager->GetVideoDataSink(Ptr<VContext>(), 0));
}

}  // namespace
