// Localising media and projects onto the permanent devices, and importing media into
// the media drives, over drives mapped to fresh folders. Sources are made by sox.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "media/audio/tests/SoundTestSupport.h"
#include "media/store/DataSourceDevices.h"
#include "media/store/DataSourceManager.h"
#include "media/store/OscillatorSound.h"
#include "media/store/SignalGeneratorVideoSource.h"
#include "media/store/VSound.h"
#include "media/store/WaveSound.h"
#include "media/store/WindowsDevice.h"
#include "media/store/tests/DataSourceManagerFixture.h"
#include "platform/DriveTable.h"
#include "platform/WinText.h"

namespace {

std::string N(const std::u16string& text) { return plat::Utf16ToUtf8(text); }

/// Every sample of one channel of a sound, in its own sample size.
std::vector<uint8_t> ChannelOf(VSound& sound, int channel) {
  const int64_t n = sound.GetNumSamples();
  const int32_t size = sound.BytesPerSample();
  std::vector<uint8_t> bytes(size_t(n * size));
  EXPECT_TRUE(sound.FillBufferWithSamples(bytes.data(), SAMPLE64(int64_t(0)), int32_t(n), channel, size));
  return bytes;
}

/// A media of a type that is neither audio nor video.
class StillMedia : public VMedia {
 public:
  int32_t GetMediaType() override { return 2; }
};

/// Alpha (M:) and Beta (N:) are permanent devices, Gamma (P:) a removable one.
class LocaliseTest : public DataSourceManagerTest {
 protected:
  void SetUp() override {
    DataSourceManagerTest::SetUp();
    if (!sound_test::HaveTool("sox")) GTEST_SKIP() << "sox is not installed";
    plat::DriveTable::Get().SetMapping('N', second.Path().string());
    plat::DriveTable::Get().SetMapping('P', third.Path().string());
    previousReader = SetProjectMediaReader(ReadTestProject);
    FormatDevice(u"M:\\", u"Alpha");
    FormatDevice(u"N:\\", u"Beta");
    FormatDevice(u"P:\\", u"Gamma");
  }
  void TearDown() override {
    SetProjectMediaReader(std::move(previousReader));
    DataSourceManagerTest::TearDown();
  }
  void StartWithGammaRemovable() {
    Start();
    ASSERT_EQ(DeviceNames(manager->GetDeviceList()), u"Alpha,Beta,Gamma");
    static_cast<WindowsDevice*>(Device(2).get())->SetPermanent(false);
  }
  Ptr<VDataSourceDevice> Device(int index) const {
    Ptr<DataSourceDeviceList> devices = manager->GetDeviceList();
    DataSourceDeviceList::Position position;
    Ptr<VDataSourceDevice> device = devices->GetFirst(position);
    for (int i = 0; i < index && position; ++i) device = devices->GetNext(position);
    return device;
  }
  std::filesystem::path Root(char letter) const {
    return letter == 'M' ? drive.Path() : letter == 'N' ? second.Path() : third.Path();
  }
  /// A stereo 16-bit file made by sox, named by `guid`, in the media folder of `letter`;
  /// answers its name.
  std::string SoxMedia(char letter, const MediaGuid& guid, const std::string& channels = "2") const {
    const std::string name = N(guid.MakeWavFileName(u"", 0));
    const auto path = Root(letter) / "TarvexAU" / "Media" / name;
    std::filesystem::create_directories(path.parent_path());
    EXPECT_TRUE(sound_test::Run("sox -n -r 48000 -b 16 -c " + channels + " '" + path.string() +
                                "' synth 0.5 sine 440 sine 1000"));
    return name;
  }
  /// The identity-named files of the media folder of `letter` other than `except`.
  std::vector<std::string> MediaFiles(char letter) const {
    std::vector<std::string> names;
    const auto folder = Root(letter) / "TarvexAU" / "Media";
    if (!std::filesystem::exists(folder)) return names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      const std::string name = entry.path().filename().string();
      if (MediaGuid::IsMediaGuidFileName(plat::Utf8ToUtf16(name).c_str())) names.push_back(name);
    }
    return names;
  }
  void Project(char letter, const std::string& relative, const std::vector<std::string>& media) const {
    const auto path = Root(letter) / "TarvexAU" / "Projects" / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    for (const std::string& line : media) out << line << "\n";
  }
  Ptr<VSound> Sound(const MediaGuid& guid) {
    Ptr<VMedia> media = manager->GetMediaFromGuid(guid, nullptr, true);
    return Ptr<VSound>(dynamic_cast<VSound*>(media.get()));
  }
  static std::string FileOf(VMedia& media) {
    char16_t path[261] = {};
    EXPECT_TRUE(media.GetFilename(path));
    return N(path);
  }

  ProjectMediaReader previousReader;
};

// A media on the removable device is copied, every channel, onto the first permanent
// device (Alpha); the next lookup finds the local copy, and a second localising only says so.
TEST_F(LocaliseTest, MediaIsCopiedOntoTheFirstPermanentDeviceWithEveryChannel) {
  const MediaGuid guid = AllocMediaGuid(0);
  SoxMedia('P', guid);
  StartWithGammaRemovable();
  Ptr<VSound> before = Sound(guid);
  ASSERT_TRUE(before);
  const std::vector<uint8_t> left = ChannelOf(*before, 0), right = ChannelOf(*before, 1);
  before.Release();

  ASSERT_TRUE(manager->LocaliseMedia(Ptr<VProgressDisplay>(), guid, guid));
  EXPECT_EQ(MediaFiles('M').size(), 1u);
  EXPECT_TRUE(MediaFiles('N').empty());
  Ptr<VSound> after = Sound(guid);
  ASSERT_TRUE(after);
  EXPECT_EQ(FileOf(*after).rfind("M:\\", 0), 0u) << FileOf(*after);
  ASSERT_EQ(after->GetNumChannels(), 2);
  EXPECT_EQ(ChannelOf(*after, 0), left);
  EXPECT_EQ(ChannelOf(*after, 1), right);
  bool local = false;
  EXPECT_TRUE(manager->FindDeviceHoldingMedia(guid, local));
  EXPECT_TRUE(local);

  EXPECT_TRUE(manager->LocaliseMedia(Ptr<VProgressDisplay>(), guid, guid));
  EXPECT_TRUE(Shown(u"message: Media is already local"));
  EXPECT_EQ(MediaFiles('M').size(), 1u);
}

// Unknown identities and media that are offline are refused without a copy.
TEST_F(LocaliseTest, OfflineMediaAreNotLocalised) {
  StartWithGammaRemovable();
  EXPECT_FALSE(manager->LocaliseMedia(Ptr<VProgressDisplay>(), MediaGuid(0x77, 0x88), MediaGuid(0x77, 0x88)));
  EXPECT_TRUE(Shown(u"warning: Media is offline"));
  EXPECT_TRUE(MediaFiles('M').empty());
}

// With no permanent device online there is no room anywhere: nothing is written.
TEST_F(LocaliseTest, WithoutAPermanentDeviceNothingIsWritten) {
  const MediaGuid guid = AllocMediaGuid(0);
  SoxMedia('P', guid);
  StartWithGammaRemovable();
  for (int i = 0; i < 2; ++i) static_cast<WindowsDevice*>(Device(i).get())->SetPermanent(false);
  EXPECT_FALSE(manager->LocaliseMedia(Ptr<VProgressDisplay>(), guid, guid));
  EXPECT_TRUE(Shown(u"warning: Not enough local drive space to localize"));
  MediaGuid imported;
  EXPECT_FALSE(manager->ImportMedia(manager->GetMediaFromGuid(guid, nullptr, true), imported));
  EXPECT_TRUE(Shown(u"warning: Not enough local drive space to localize audio"));
  // Video goes to the recording sinks; without a sink of the recording format there is
  // no room either.
  Ptr<VMedia> video(new SignalGeneratorVideoSource());
  ASSERT_EQ(video->GetMediaType(), 1);
  manager->SetVideoRecordFormat(0);
  EXPECT_FALSE(manager->ImportMedia(video, imported));
  EXPECT_TRUE(Shown(u"warning: Not enough room on Media drives to import media"));
  EXPECT_TRUE(MediaFiles('M').empty());
  EXPECT_TRUE(MediaFiles('N').empty());
}

// A temporary media is never taken as local: it is written under the identity given.
TEST_F(LocaliseTest, TemporaryMediaIsWrittenUnderTheNewIdentity) {
  StartWithGammaRemovable();
  Ptr<VMedia> oscillator(new OscillatorSound());
  ASSERT_TRUE(manager->AddTemporaryMedia(oscillator, nullptr));
  const MediaGuid temporary = oscillator->GetGuid();
  ASSERT_TRUE(DataSourceManager::IsTemporaryGuid(temporary));
  const MediaGuid copy = AllocMediaGuid(0);
  ASSERT_TRUE(manager->LocaliseMedia(Ptr<VProgressDisplay>(), temporary, copy));
  const std::vector<std::string> files = MediaFiles('M');
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(MediaGuid::FromFileName(plat::Utf8ToUtf16(files[0]).c_str()).WithChannel(0), copy);
  EXPECT_FALSE(Shown(u"Media is already local"));
}

// A project is localised with its media and its file; a project file already on the
// target that the user keeps ends the localising with success and nothing copied; a
// media that fails makes the answer false while the others are still localised.
TEST_F(LocaliseTest, ProjectIsLocalisedWithItsMediaAndFile) {
  const MediaGuid a = AllocMediaGuid(0), b = AllocMediaGuid(0);
  const std::string nameA = SoxMedia('P', a), nameB = SoxMedia('P', b, "1");
  Project('P', "Reel 1.quillon", {nameA, nameB});
  StartWithGammaRemovable();
  Ptr<DeviceProjectInfo> project(new DeviceProjectInfo(u"P:\\TarvexAU\\Projects\\Reel 1.quillon", u""));

  ASSERT_TRUE(manager->LocaliseProject(project));
  EXPECT_EQ(MediaFiles('M').size(), 2u);
  EXPECT_TRUE(std::filesystem::exists(drive.Path() / "TarvexAU" / "Projects" / "Reel 1.quillon"));

  // The file is on the target now: keeping it copies nothing.
  for (const std::string& name : MediaFiles('M')) std::filesystem::remove(drive.Path() / "TarvexAU" / "Media" / name);
  manager->ClearMediaTree();
  ui.PushAnswer(u"no");
  EXPECT_TRUE(manager->LocaliseProject(project));
  EXPECT_TRUE(Shown(u"A project with the name 'Reel 1' already exists on this device, would you like to overwrite it?"));
  EXPECT_TRUE(MediaFiles('M').empty());

  // Offline media: the question counts them, and no stops before anything is copied.
  Project('P', "Reel 2.quillon", {nameA, N(AllocMediaGuid(0).MakeWavFileName(u"", 0))});
  Ptr<DeviceProjectInfo> reel2(new DeviceProjectInfo(u"P:\\TarvexAU\\Projects\\Reel 2.quillon", u""));
  ui.PushAnswer(u"no");
  EXPECT_FALSE(manager->LocaliseProject(reel2));
  EXPECT_TRUE(Shown(u"1 Media are currently OFFLINE and cannot be localised.\nContinue ?"));
  EXPECT_TRUE(MediaFiles('M').empty());
  // Yes: the online one is localised and the file copied, but the answer says not all was.
  ui.PushAnswer(u"yes");
  EXPECT_FALSE(manager->LocaliseProject(reel2));
  EXPECT_EQ(MediaFiles('M').size(), 1u);
  EXPECT_TRUE(std::filesystem::exists(drive.Path() / "TarvexAU" / "Projects" / "Reel 2.quillon"));
}

// Without a permanent online device nothing is localised and nothing is said; a project
// that cannot be read is refused.
TEST_F(LocaliseTest, ProjectWithoutLocalTargetOrReadableFileFails) {
  Project('P', "Damaged.quillon", {"unreadable"});
  StartWithGammaRemovable();
  Ptr<DeviceProjectInfo> damaged(new DeviceProjectInfo(u"P:\\TarvexAU\\Projects\\Damaged.quillon", u""));
  EXPECT_FALSE(manager->LocaliseProject(damaged));
  EXPECT_TRUE(Shown(u"Damaged.quillon could not be read"));
  for (int i = 0; i < 2; ++i) static_cast<WindowsDevice*>(Device(i).get())->SetPermanent(false);
  const size_t shown = ui.Transcript().size();
  EXPECT_FALSE(manager->LocaliseProject(damaged));
  EXPECT_EQ(ui.Transcript().size(), shown);
}

// A stereo import makes one new two-channel file with the same samples under a new
// identity, registered in the device's folder; other media are refused.
TEST_F(LocaliseTest, ImportKeepsEveryChannel) {
  const MediaGuid guid = AllocMediaGuid(0);
  SoxMedia('P', guid);
  StartWithGammaRemovable();
  Ptr<VSound> source = Sound(guid);
  ASSERT_TRUE(source);
  MediaGuid imported;
  ASSERT_TRUE(manager->ImportMedia(Ptr<VMedia>(source), imported));
  EXPECT_NE(imported, guid);
  EXPECT_EQ(MediaFiles('M').size(), 1u);
  Ptr<VSound> copy = Sound(imported);
  ASSERT_TRUE(copy);
  EXPECT_EQ(FileOf(*copy).rfind("M:\\", 0), 0u);
  ASSERT_EQ(copy->GetNumChannels(), 2);
  EXPECT_EQ(copy->GetNumSamples(), source->GetNumSamples());
  EXPECT_EQ(ChannelOf(*copy, 0), ChannelOf(*source, 0));
  EXPECT_EQ(ChannelOf(*copy, 1), ChannelOf(*source, 1));
  // sox reads the file as a stereo wave of the same length.
  char16_t path[261] = {};
  ASSERT_TRUE(copy->GetFilename(path));
  const std::string native = plat::DriveTable::Get().ToNative(std::u16string_view(path));
  EXPECT_TRUE(sound_test::Run("test \"$(soxi -c '" + native + "')\" = 2"));

  EXPECT_FALSE(manager->ImportVideoMedia(Ptr<VMedia>(source), imported));
  EXPECT_TRUE(Shown(u"warning: Only video media is supported for exporting at this time!!!"));
  Ptr<VMedia> still(new StillMedia());
  EXPECT_FALSE(manager->ImportMedia(still, imported));
  EXPECT_TRUE(Shown(u"warning: Only Video and Audio media can be imported"));
  EXPECT_EQ(MediaFiles('M').size(), 1u);
}

// A 64-bit float file is imported in the widest format the reader gives, 32-bit
// float, every channel.
TEST_F(LocaliseTest, SixtyFourBitFloatMediaIsImportedAsFloat) {
  const MediaGuid guid = AllocMediaGuid(0);
  const std::string name = N(guid.MakeWavFileName(u"", 0));
  const auto path = Root('P') / "TarvexAU" / "Media" / name;
  std::filesystem::create_directories(path.parent_path());
  ASSERT_TRUE(sound_test::Run("sox -n -r 48000 -b 64 -e floating-point -c 2 '" + path.string() +
                              "' synth 0.5 sine 440 sine 1000 gain -3"));
  StartWithGammaRemovable();
  Ptr<VSound> source = Sound(guid);
  ASSERT_TRUE(source);
  MediaGuid imported;
  ASSERT_TRUE(manager->ImportMedia(Ptr<VMedia>(source), imported));
  Ptr<VSound> copy = Sound(imported);
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->BytesPerSample(), 4);
  ASSERT_EQ(copy->GetNumChannels(), 2);
  EXPECT_EQ(copy->GetNumSamples(), source->GetNumSamples());
  const std::string native = plat::DriveTable::Get().ToNative(std::u16string_view(plat::Utf8ToUtf16(FileOf(*copy))));
  const auto a = Root('P') / "source.f32";
  const auto b = Root('P') / "copy.f32";
  // ffmpeg rounds each double to the nearest float (sox dithers on the way).
  if (!sound_test::HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  ASSERT_TRUE(sound_test::Run("ffmpeg -v error -y -i '" + path.string() + "' -f f32le -c:a pcm_f32le '" + a.string() +
                              "'"));
  ASSERT_TRUE(sound_test::Run("ffmpeg -v error -y -i '" + native + "' -f f32le -c:a pcm_f32le '" + b.string() + "'"));
  EXPECT_TRUE(sound_test::Run("cmp '" + a.string() + "' '" + b.string() + "'"));
}

}  // namespace
