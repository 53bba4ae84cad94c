// The media factory: the class and online mark for each kind of file, the path it
// builds and the identity it writes.
#include "media/store/MediaFactory.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/tests/ScopedTempFolder.h"
#include "media/audio/AudioFile.h"
#include "media/audio/SoundFileInfo.h"
#include "media/audio/ZAB_AudioWriter.h"
#include "media/store/VMedia.h"
#include "media/store/VSound.h"
#include "media/store/WindowsDeviceFolder.h"
#include "media/store/tests/FakeMediaGuidServices.h"
#include "media/audio/tests/MediaTestSupport.h"
#include "media/audio/tests/SoundTestSupport.h"
#include "platform/WinText.h"

using sound_test::Wide;

namespace {

// Drives CreateMedia with a folder, a name, a sub-folder, an identity and an optional segment
// description, then checks the class, path, online mark and identity of what comes back. kGuid is
// a fixed identity for cases where its value does not matter. For container takes it does matter:
// RecordTake writes real entries through the sink and answers their identities, and CreateMedia
// must find each entry again by the index inside. Tests needing sox are skipped where it is
// absent.
const MediaGuid kGuid(0x0000000100000040ull, 0x1234);

TEST(MediaFactory, JoinsFolderSubFolderAndNameIntoAWaveSound) {
  // Not on disk: still a WaveSound with the identity, offline.
  Ptr<VMedia> media = CreateMedia(u"D:\\Media\\", u"TAKE.WAV", u"\\Clips", kGuid, nullptr);
  ASSERT_TRUE(media);
  EXPECT_STREQ(media->GetClassName(), "WaveSound");
  EXPECT_EQ(media->GetGuid(), kGuid);
  EXPECT_FALSE(media->IsOnline());
  char16_t path[260];
  ASSERT_TRUE(media->GetFilename(path));
  // The backslash ending the folder and the one opening the sub-folder become one, and another is
  // put before the name.
  EXPECT_EQ(std::u16string(path), u"D:\\Media\\Clips\\TAKE.WAV");
  // Without a sub-folder the name follows the folder; without a folder it stands alone.
  media = CreateMedia(u"D:\\Media\\", u"a.aif", u"", kGuid, nullptr);
  media->GetFilename(path);
  EXPECT_EQ(std::u16string(path), u"D:\\Media\\a.aif");
  // With a null folder the name is taken as a full path, so the sub-folder is dropped as well.
  media = CreateMedia(nullptr, u"D:\\x.bwf", u"sub", kGuid, nullptr);
  media->GetFilename(path);
  EXPECT_EQ(std::u16string(path), u"D:\\x.bwf");
}

TEST(MediaFactory, ClassAndOnlineMarkByKindOfFile) {
  if (!sound_test::HaveTool("sox")) GTEST_SKIP() << "sox is not installed";
  ScopedTempFolder folder("orvix-factory");
  const std::u16string dir = Wide(folder.Path()) + u"/";
  ASSERT_TRUE(sound_test::MakeSoxFile(folder / "take.WAV", 48000, 2, 24, "0.1"));
  ASSERT_TRUE(sound_test::MakeSoxFile(folder / "take.aiff", 48000, 1, 16, "0.1"));
  ASSERT_TRUE(sound_test::Run("ffmpeg -v error -y -f lavfi -i testsrc2=size=64x32 -frames:v 1 -pix_fmt bgr24 '" +
                              (folder / "still.bmp").string() + "'"));
  std::ofstream(folder / "notes.txt") << "text";
  // Starts with the bitmap signature but has no valid header after it, so the extension and first
  // bytes alone do not make a source.
  std::ofstream(folder / "broken.bmp") << "BMxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx";

  // Only the take, still, notes and broken files exist on disk. A wave name without a file still
  // gives an offline object; a bitmap that cannot be read gives none, and a good still is made but
  // not marked online.
  const struct {
    const char16_t* name;
    const char* className;  // null: no media
    bool online;
  } cases[] = {
      {u"take.WAV", "WaveSound", true},    {u"take.aiff", "WaveSound", true},
      {u"missing.wav", "WaveSound", false}, {u"still.bmp", "StillImageSource", false},
      {u"broken.bmp", nullptr, false},      {u"notes.txt", nullptr, false},
      {u"clip.VMU", nullptr, false},        {u"clip.dif", nullptr, false},
      {u"clip.vmh", nullptr, false},        {u"clip.mxf", nullptr, false},
      {u"clip.omf", nullptr, false},        {u"clip.mov", nullptr, false},
      {u"audio.zab", nullptr, false},       {u"project.mt", nullptr, false},
  };
  for (const auto& c : cases) {
    const std::string label(c.name, c.name + std::char_traits<char16_t>::length(c.name));
    Ptr<VMedia> media = CreateMedia(dir.c_str(), c.name, u"", kGuid, nullptr);
    if (c.className == nullptr) {
      EXPECT_FALSE(media) << label;
      continue;
    }
    ASSERT_TRUE(media) << label;
    EXPECT_STREQ(media->GetClassName(), c.className) << label;
    EXPECT_EQ(media->IsOnline(), c.online) << label;
    EXPECT_EQ(media->GetGuid(), kGuid) << label;
  }
}

TEST(MediaFactory, UnknownKindsLogNothingAndFailedOpensLogThePath) {
  // In a folder of the test's own: names no other process can have made.
  ScopedTempFolder folder("orvix-factory");
  const std::u16string dir = Wide(folder.Path()) + u"/";
  media_test::LogCapture log;
  EXPECT_FALSE(CreateMedia(dir.c_str(), u"readme.txt", u"", kGuid, nullptr));
  EXPECT_FALSE(CreateMedia(dir.c_str(), u"clip.vmu", u"", kGuid, nullptr));
  EXPECT_EQ(log.Text(), "");
  const std::u16string missing = dir + u"no such folder/";
  EXPECT_FALSE(CreateMedia(missing.c_str(), u"p.bmp", u"", kGuid, nullptr));
  EXPECT_TRUE(log.Contains("CreateMedia - Could not open media: " + plat::Utf16ToUtf8(missing) + "p.bmp"))
      << log.Text();
  // A path longer than a path can be is refused, not cut.
  const std::u16string longName(300, u'a');
  // A wave name that is merely absent would give an offline object, so null here comes from the
  // length: the name alone is 304 characters, against the 260 of a path buffer.
  EXPECT_FALSE(CreateMedia(dir.c_str(), (longName + u".wav").c_str(), u"", kGuid, nullptr));
}

TEST(MediaFactory, ASegmentDescriptionMakesAnOnlineSegmentedSound) {
  if (!sound_test::HaveTool("sox")) GTEST_SKIP() << "sox is not installed";
  ScopedTempFolder folder("orvix-factory");
  ASSERT_TRUE(sound_test::MakeSoxFile(folder / "entry.raw.wav", 48000, 1, 16, "0.1"));
  AudioFile file;
  ASSERT_TRUE(file.OpenFile(Wide(folder / "entry.raw.wav").c_str()));
  SoundFileInfo info;
  ASSERT_TRUE(file.GetSoundFileInfo(&info));
  // The same .wav name without a description would give a WaveSound; the pointer to info is what
  // selects the segmented class.
  Ptr<VMedia> media = CreateMedia(nullptr, Wide(folder / "entry.raw.wav").c_str(), nullptr, kGuid, &info);
  ASSERT_TRUE(media);
  EXPECT_STREQ(media->GetClassName(), "SegmentedFileSound");
  EXPECT_TRUE(media->IsOnline());
  EXPECT_EQ(media->GetGuid(), kGuid);
  // Unlike a plain wave, a segmented sound has to open its file, so an absent one gives null and
  // not an offline object.
  EXPECT_FALSE(CreateMedia(nullptr, Wide(folder / "absent").c_str(), nullptr, kGuid, &info));
}

/// Records `raw` (16-bit little-endian mono) as a new take of the container at `path`
/// through the container sink; answers the take's identity.
MediaGuid RecordTake(const std::filesystem::path& path, const std::vector<uint8_t>& raw) {
  Ptr<ZAB_AudioWriter> sink(new ZAB_AudioWriter());
  ZabFile& zab = sink->GetZabFile();
  // The first take creates the container; later ones open it and add an entry, so the order of
  // calls decides each take's index.
  const bool opened = std::filesystem::exists(path) ? zab.OpenExisting(Wide(path).c_str())
                                                    : zab.CreateNew(Wide(path).c_str(), false);
  EXPECT_TRUE(opened);
  const MediaGuid asked = AllocMediaGuid(MediaGuid::kKindMedia);
  EXPECT_TRUE(sink->Open(1, 48000, 2, &asked, 0, false, 1, nullptr));
  // Blocks of 1024 samples, 2048 bytes: 24000 samples go out as 23 full blocks and a last one of
  // 448. raw must hold whole 16-bit samples.
  for (size_t at = 0; at < raw.size(); at += 1024 * 2) {
    const size_t n = std::min<size_t>(1024, (raw.size() - at) / 2);
    EXPECT_TRUE(sink->WriteSamples(0, raw.data() + at, int64_t(n), 2));
  }
  // Taken from the sink and not from asked: that one has kind kKindMedia, while the take comes
  // back as kKindNativeAudio.
  const MediaGuid take = sink->GetChannelGuid(0);
  EXPECT_TRUE(sink->Close(nullptr, nullptr));
  return take;
}

// Reads channel 0 from the first sample to the last as 2 bytes each, so the result can be compared
// byte for byte with what was recorded.
std::vector<uint8_t> ReadAll16(VSound& sound) {
  std::vector<uint8_t> back(size_t(sound.GetNumSamples()) * 2);
  EXPECT_TRUE(sound.FillBufferWithSamples(back.data(), SAMPLE64(0), sound.GetNumSamples(), 0, 2));
  return back;
}

// A take in a native container is opened as the entry that the identity's index field
// names, sample for sample as sox made it.
TEST(MediaFactory, ContainerEntryOfTheIdentitysIndexIsAnOnlineSegmentedSound) {
  if (!sound_test::HaveTool("sox")) GTEST_SKIP() << "sox is not installed";
  // Must exist before RecordTake, which allocates a guid; its counter starts unset, so the first
  // read answers kNoKey.
  FakeMediaGuidServices services;
  ScopedTempFolder folder("orvix-factory-zab");
  ASSERT_TRUE(sound_test::Run("sox -n -r 48000 -c 2 -b 16 '" + (folder / "tones.wav").string() +
                              "' synth 0.5 sine 440 sine 1250 gain -3"));
  // The channels carry different tones, 440 and 1250 Hz, so a mix-up of entries would fail the
  // sample comparison.
  const std::vector<uint8_t> left = sound_test::SoxChannel(folder / "tones.wav", 0, 16, folder.Path());
  const std::vector<uint8_t> right = sound_test::SoxChannel(folder / "tones.wav", 1, 16, folder.Path());
  ASSERT_EQ(left.size(), 24000u * 2);
  const auto path = folder / "Takes.ZAB";
  const MediaGuid first = RecordTake(path, left);
  const MediaGuid second = RecordTake(path, right);
  // One file, two entries: the identities agree on the file and differ in the index, 0 for the
  // first take and 1 for the second.
  EXPECT_TRUE(first.SameFileAs(second));
  EXPECT_EQ(first.GetKind(), uint32_t(MediaGuid::kKindNativeAudio));
  EXPECT_EQ(first.GetIndexField(), 0u);
  EXPECT_EQ(second.GetIndexField(), 1u);

  for (const auto& [guid, samples] : {std::make_pair(first, left), std::make_pair(second, right)}) {
    Ptr<VMedia> media = CreateMedia(nullptr, Wide(path).c_str(), nullptr, guid, nullptr);
    ASSERT_TRUE(media);
    EXPECT_STREQ(media->GetClassName(), "SegmentedFileSound");
    EXPECT_TRUE(media->IsOnline());
    EXPECT_EQ(media->GetGuid(), guid);
    Ptr<VSound> sound = PtrCast<VSound>(media);
    EXPECT_EQ(sound->GetNumSamples(), 24000u);
    int32_t numerator = 0;
    int32_t denominator = 0;
    sound->GetRate(numerator, denominator);
    EXPECT_EQ(numerator, 48000);
    EXPECT_EQ(ReadAll16(*sound), samples);
  }

  // No entry at the index, or a file that is no container: no media.
  media_test::LogCapture log;
  EXPECT_FALSE(CreateMedia(nullptr, Wide(path).c_str(), nullptr, first.WithChannel(2), nullptr));
  std::ofstream(folder / "fake.zab") << "not a container at all";
  EXPECT_FALSE(CreateMedia(nullptr, Wide(folder / "fake.zab").c_str(), nullptr, first, nullptr));
  EXPECT_TRUE(log.Contains("CreateMedia Error cannot open file:"));
  // The older form is opened only while its switch is on.
  std::filesystem::copy_file(path, folder / "older.s24");
  // A byte copy of the valid container, so the refusal comes from the extension and the switch,
  // not from the content.
  EXPECT_FALSE(CreateMedia(nullptr, Wide(folder / "older.s24").c_str(), nullptr, first, nullptr));
  WindowsDeviceFolder::SetScanOlderContainers(true);
  Ptr<VMedia> older = CreateMedia(nullptr, Wide(folder / "older.s24").c_str(), nullptr, first, nullptr);
  // Switched off before the asserts: the setting is static, and a failed ASSERT_TRUE would leave
  // the test with it still on.
  WindowsDeviceFolder::SetScanOlderContainers(false);
  ASSERT_TRUE(older);
  EXPECT_TRUE(older->IsOnline());
}

TEST(MediaFactory, DumpsImportFileMappings) {
  ImportFileTree tree;
  tree.Insert(Ptr<ImportFilesMapping>(new ImportFilesMapping(MediaGuid(1, 2), u"Take 1.wav", std::string())));
  tree.Insert(Ptr<ImportFilesMapping>(new ImportFilesMapping(MediaGuid(3, 4), u"Take 2.wav", std::string())));
  media_test::LogCapture log;
  DumpImportFileMappings(tree);
  // Each 64-bit half prints as two groups of 8 hex digits, high group first: 1 becomes
  // 00000000_00000001.
  EXPECT_TRUE(log.Contains("File [Take 1.wav]  <-> 00000000_00000001_00000000_00000002"));
  EXPECT_TRUE(log.Contains("File [Take 2.wav]  <-> 00000000_00000003_00000000_00000004"));
}

}  // namespace
