// The media of an OMF file in a media folder are registered through the folder that
// holds it: records naming the file, and the media as temporary media found by their
// foreign identities.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "base/tests/LogCapture.h"
#include "media/store/OmfImportServices.h"
#include "media/store/VMedia.h"
#include "media/store/WindowsDeviceFolder.h"
#include "media/store/tests/DataSourceManagerFixture.h"
#include "platform/NativePath.h"

namespace {

class OmfMedia : public VMedia {};

/// An OMF reader over any existing file: two file mobs, two master mobs of which only
/// the first can be made into media.
class FakeOmf : public OmfImportServices {
 public:
  FakeOmf() { SetOmfImportServices(this); }
  ~FakeOmf() override { SetOmfImportServices(nullptr); }
  Ptr<OmfFileHolder> OpenOmfFile(const char16_t* path) override {
    if (!std::filesystem::exists(plat::ToNativePath(std::u16string(path)))) return Ptr<OmfFileHolder>();
    return Ptr<OmfFileHolder>(new OmfFileHolder());
  }
  bool GetFileMobMedia(const char16_t*, OmfFileHolder&, std::vector<Ptr<VMedia>>& media) override {
    for (const MediaGuid& guid : fileMobs) {
      Ptr<VMedia> one(new OmfMedia());
      one->SetGuid(guid);
      media.push_back(one);
    }
    return true;
  }
  bool ScanMasterMobs(OmfFileHolder&, std::vector<OmfMobId>& mobs) override {
    mobs = masterMobs;
    return true;
  }
  Ptr<VMedia> MakeMasterMobMedia(OmfFileHolder&, const OmfMobId& mob) override {
    return mob == masterMobs[0] ? Ptr<VMedia>(new OmfMedia()) : Ptr<VMedia>();
  }

  std::vector<MediaGuid> fileMobs = {MediaGuid::MakeForeignMediaGuid(0x11, 1, 2, 0),
                                     MediaGuid::MakeForeignMediaGuid(0x12, 0, 0, 1)};
  std::vector<OmfMobId> masterMobs = {{0x21, 3, 4}, {0x22, 5, 6}};
};

TEST_F(DataSourceManagerTest, OmfFileInAMediaFolderRegistersItsMobsOnce) {
  FormatDevice(u"M:\\", u"Alpha");
  Touch("TarvexAU/Media/cut.omf", "omf");
  Start();
  MediaFileIdentity any;
  {
    LogCapture log;
    // Without OMF support nothing can be read.
    const OmfImportResult none = manager->ImportOmfFile(u"M:\\TarvexAU\\Media\\cut.omf", true, any);
    EXPECT_FALSE(none.tookMasterMob);
    EXPECT_TRUE(log.Contains("WindowsDeviceFolder::ImportOmfFile: could not open file"));
  }
  FakeOmf omf;
  EXPECT_TRUE(manager->ImportOmfFile(u"missing.omf", true, any).masterMobs.empty());

  // A name alone is found in the media folders.
  const OmfImportResult result = manager->ImportOmfFile(u"cut.omf", true, any);
  EXPECT_TRUE(result.tookMasterMob);
  ASSERT_EQ(result.masterMobs.size(), 1u);
  EXPECT_TRUE(result.masterMobs[0] == omf.masterMobs[0]);

  Ptr<WindowsDevice> device = manager->FindDeviceForPath(u"M:\\x");
  auto* folder = static_cast<WindowsDeviceFolder*>(device->FindFolder(u"TarvexAU\\Media").get());
  ASSERT_NE(folder, nullptr);
  auto records = [&] {
    std::vector<std::u16string> names;
    Ptr<ImportFileTree> tree = folder->CopyDatabaseTree();
    ImportFileTree::Position position;
    for (Ptr<ImportFilesMapping> r = tree->GetFirst(position); position; r = tree->GetNext(position)) {
      EXPECT_EQ(r->GetGuid().GetKind(), static_cast<uint32_t>(MediaGuid::kKindForeign));
      names.push_back(r->GetFileName());
    }
    return names;
  };
  EXPECT_EQ(records(), std::vector<std::u16string>(3, u"cut.omf"));
  EXPECT_TRUE(std::filesystem::exists(Native("TarvexAU/Media/FolderInfo128.dsm")));  // saved at once

  // The media are found by their foreign identities.
  const MediaGuid master = MediaGuid::MakeForeignMediaGuid(0x21, 3, 4, 0);
  Ptr<VMedia> masterMedia = manager->GetMediaFromGuid(master, nullptr, true);
  ASSERT_TRUE(masterMedia);
  EXPECT_EQ(masterMedia->GetGuid(), master);
  for (const MediaGuid& guid : omf.fileMobs) EXPECT_TRUE(manager->GetMediaFromGuid(guid, nullptr, true));
  EXPECT_EQ(manager->GetTemporaryMediaCount(), 3);

  // A second import adds no record and keeps the media already known.
  manager->ImportOmfFile(u"M:\\TarvexAU\\Media\\cut.omf", true, any);
  EXPECT_EQ(records().size(), 3u);
  EXPECT_EQ(manager->GetMediaFromGuid(master, nullptr, true).get(), masterMedia.get());
  EXPECT_EQ(manager->GetTemporaryMediaCount(), 3);
}

TEST_F(DataSourceManagerTest, EitherOfTwoIdentitiesIsFoundAsTwoLookUpsFindIt) {
  // A track's identity and then its whole mob's, in one call: the cases a pair of
  // look-ups tells apart, the folders searched for each only when asked.
  FormatDevice(u"M:\\", u"Alpha");
  WriteWave("TarvexAU/Media/take.wav");
  Start();
  // The folder keeps the record of its file; after a restart only a search of the
  // folder finds it.
  MediaFileIdentity any;
  Ptr<VMedia> take = manager->GetMediaForFile(u"M:\\TarvexAU\\Media\\take.wav", any, nullptr, 1, true);
  ASSERT_TRUE(take);
  const MediaGuid inFolder = take->GetGuid();
  take.Release();
  NewManager();
  Start();
  ASSERT_FALSE(manager->GetMediaFromGuid(inFolder, nullptr, false));
  const auto foreign = [](uint32_t n) { return MediaGuid::MakeForeignMediaGuid(0x31, n, n, 1); };
  const auto held = [&](uint32_t n) {
    Ptr<VMedia> media(new OmfMedia());
    const MediaGuid guid = foreign(n);
    EXPECT_TRUE(manager->AddTemporaryMedia(media, &guid));
    return media;
  };
  const Ptr<VMedia> a = held(1), b = held(2);
  struct Case {
    const char* what;
    MediaGuid first;
    bool searchFirst;
    MediaGuid second;
    bool searchSecond;
    const VMedia* expected;  // null: none found
    bool fromFolder;         // the folder's media, found by the search
  } cases[] = {
      {"neither is known", foreign(8), true, foreign(9), true, nullptr, false},
      {"the first held", foreign(1), false, foreign(2), false, a.get(), false},
      {"the first held, the folders searched", foreign(1), true, foreign(2), true, a.get(), false},
      {"the second held", foreign(8), false, foreign(2), false, b.get(), false},
      {"a null first", MediaGuid(), false, foreign(2), true, b.get(), false},
      {"the second in a folder not searched", foreign(8), false, inFolder, false, nullptr, false},
      {"the first in a folder not searched", inFolder, false, foreign(2), false, b.get(), false},
      {"the second in a folder searched", foreign(8), false, inFolder, true, nullptr, true},
  };
  for (const Case& c : cases) {
    const Ptr<VMedia> got = manager->GetMediaFromEitherGuid(c.first, c.searchFirst, c.second, c.searchSecond);
    if (c.fromFolder) {
      ASSERT_TRUE(got) << c.what;
      EXPECT_EQ(got->GetGuid(), inFolder) << c.what;
      EXPECT_EQ(manager->GetMediaFromGuid(inFolder, nullptr, false).get(), got.get()) << c.what << ": now held";
    } else {
      EXPECT_EQ(got.get(), c.expected) << c.what;
    }
  }
}

}  // namespace
