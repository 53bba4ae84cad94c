#include "media/store/WindowsDeviceFolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <fstream>

#include "base/tests/LogCapture.h"
#include "media/store/FolderLock.h"
#include "media/store/tests/MediaStoreFixture.h"
#include "runtime/FileArchive.h"
#include "platform/tests/StreamBytes.h"

namespace {

std::string N(const std::u16string& text) { return plat::Utf16ToUtf8(text); }

class WindowsDeviceFolderTest : public MediaStoreTest {
 protected:
  void SetUp() override {
    MediaStoreTest::SetUp();
    MediaGuid::SetDefaultFilenameIdentifierFormat();
    std::filesystem::create_directories(Native("TarvexAU/Media"));
    setenv("QUILLON_HOST_NAME", "bay", 1);
  }
  void TearDown() override {
    unsetenv("QUILLON_HOST_NAME");
    MediaStoreTest::TearDown();
  }
  Ptr<WindowsDeviceFolder> Folder() {
    Ptr<WindowsDeviceFolder> folder(new WindowsDeviceFolder(u"TarvexAU\\Media\\"));
    folder->SetRootPath(u"M:\\");
    return folder;
  }
  // A media file of the folder named from `guid`; returns its name.
  std::string MediaFile(const MediaGuid& guid, int channel = 0) {
    const std::string name = N(guid.MakeWavFileName(u"", channel));
    Touch("TarvexAU/Media/" + name);
    return name;
  }
  MediaGuid Associate(WindowsDeviceFolder& folder, const char16_t* name, MediaGuid* expected = nullptr,
                      const uint32_t* fields = nullptr) {
    const uint32_t none[6] = {};
    return folder.AssociateFileToGuid(name, 1, true, fields != nullptr ? fields : none, expected);
  }
  std::string Text() {
    std::ifstream in(Native("TarvexAU/Media/FolderInfo.txt"), std::ios::binary);
    std::string bytes = StreamBytes<std::string>(in);
    if (bytes.size() < 2) return std::string();
    std::u16string units((bytes.size() - 2) / 2, u'\0');
    std::memcpy(units.data(), bytes.data() + 2, units.size() * 2);
    return N(units);
  }
  void SetTime(const std::string& relative, time_t seconds) {
    struct utimbuf times {seconds, seconds};
    ASSERT_EQ(utime(Native(relative).c_str(), &times), 0);
  }
};

TEST_F(WindowsDeviceFolderTest, ScanCountsNamedFilesOnceAndEveryContainerEntry) {
  const MediaGuid a = AllocMediaGuid(0), b = AllocMediaGuid(0), zab = AllocMediaGuid(MediaGuid::kKindNativeAudio);
  MediaFile(a, 0);
  MediaFile(a, 1);  // a second channel file of the same identity
  MediaFile(b);
  Touch("TarvexAU/Media/notes.txt");
  Touch("TarvexAU/Media/reel.zab");
  Touch("TarvexAU/Media/fake.zab");
  store.containers[Native("TarvexAU/Media/reel.zab").string()] = {zab, 3};
  Ptr<WindowsDeviceFolder> folder = Folder();
  EXPECT_TRUE(folder->ScanFolder(false, true, true));
  EXPECT_EQ(folder->GetGuidCount(), 2 + 3);
  EXPECT_EQ(folder->GetMediaFileCount(), 3);
  EXPECT_TRUE(folder->HasMedia());
  for (uint32_t i = 0; i < 3; ++i) EXPECT_TRUE(folder->HoldsGuid(zab.WithChannel(i)));
  char16_t path[260] = {};
  ASSERT_TRUE(folder->FindZabFileForGuid(zab.WithChannel(2), path));
  EXPECT_EQ(std::u16string(path), folder->GetFullPath() + u"\\reel.zab");
}

// The folder is read once and every pass takes its names from that reading: a fresh
// scan (whose set is built at once), a scan that also collects names and a rescan into
// a set that already holds identities all find the same identities and files, and the
// set stays usable for later registrations and removals.
TEST_F(WindowsDeviceFolderTest, EveryKindOfScanFindsTheSameIdentities) {
  std::vector<MediaGuid> guids;
  int files = 0;
  for (int i = 0; i < 300; ++i) {
    guids.push_back(AllocMediaGuid(0));
    MediaFile(guids.back(), 0);
    ++files;
    if (i % 3 == 0) {
      MediaFile(guids.back(), 1);
      ++files;
    }
  }
  // Names that no pass takes: plain files, a non-ASCII name, a folder named like media.
  Touch("TarvexAU/Media/a_b_c.txt");
  Touch("TarvexAU/Media/r\xc3\xa9sum\xc3\xa9_take_1.wav");
  std::filesystem::create_directories(Native("TarvexAU/Media/" + N(AllocMediaGuid(0).MakeWavFileName(u"", 0))));

  Ptr<WindowsDeviceFolder> fresh = Folder();
  ASSERT_TRUE(fresh->ScanFolder(false, true, false));
  Ptr<WindowsDeviceFolder> collecting = Folder();
  ASSERT_TRUE(collecting->ScanFolder(false, true, true));
  Ptr<WindowsDeviceFolder> rescanned = Folder();
  ASSERT_TRUE(rescanned->AddMediaGuid(guids[7]));
  ASSERT_TRUE(rescanned->ScanFolder(false, true, false));
  for (WindowsDeviceFolder* folder : {fresh.get(), collecting.get(), rescanned.get()}) {
    EXPECT_EQ(folder->GetGuidCount(), 300);
    EXPECT_EQ(folder->GetMediaFileCount(), files);
    for (const MediaGuid& guid : guids) ASSERT_TRUE(folder->HoldsGuid(guid));
  }
  // A second scan of the same folder object counts its files afresh.
  ASSERT_TRUE(fresh->ScanFolder(false, true, false));
  EXPECT_EQ(fresh->GetMediaFileCount(), files);
  EXPECT_EQ(fresh->GetGuidCount(), 300);

  const MediaGuid added = AllocMediaGuid(0);
  EXPECT_TRUE(fresh->AddMediaGuid(added));
  for (size_t i = 0; i < guids.size(); i += 2) fresh->RemoveMediaGuid(guids[i]);
  EXPECT_EQ(fresh->GetGuidCount(), 151);
  EXPECT_TRUE(fresh->HoldsGuid(added));
  for (size_t i = 0; i < guids.size(); ++i) ASSERT_EQ(fresh->HoldsGuid(guids[i]), i % 2 == 1) << i;
}

TEST_F(WindowsDeviceFolderTest, MediaOfAnIdentityIsOpenedOnceAndForgottenWhenItsFileIsGone) {
  const MediaGuid a = AllocMediaGuid(0);
  const std::string name = MediaFile(a);
  Ptr<WindowsDeviceFolder> folder = Folder();
  folder->ScanFolder(false, true, false);
  Ptr<VObject> first = folder->GetMediaFromGuid(a, nullptr);
  ASSERT_TRUE(first);
  EXPECT_EQ(folder->GetMediaFromGuid(a, nullptr).get(), first.get());
  EXPECT_EQ(store.creations, 1);
  folder->ReleaseAllMedia();
  std::filesystem::remove(Native("TarvexAU/Media/" + name));
  EXPECT_FALSE(folder->GetMediaFromGuid(a, nullptr));
  EXPECT_FALSE(folder->HoldsGuid(a));
}

TEST_F(WindowsDeviceFolderTest, DatabaseRecordWhoseFileIsGoneIsRemovedOnLookup) {
  Touch("TarvexAU/Media/Take 1.wav");
  Ptr<WindowsDeviceFolder> folder = Folder();
  const MediaGuid guid = Associate(*folder, u"Take 1.wav");
  ASSERT_TRUE(guid.IsValid());
  EXPECT_TRUE(folder->GetMediaFromGuid(guid, nullptr));
  std::filesystem::remove(Native("TarvexAU/Media/Take 1.wav"));
  EXPECT_FALSE(folder->GetMediaFromGuid(guid, nullptr));
  EXPECT_EQ(folder->CopyDatabaseTree()->GetCount(), 0);
}

TEST_F(WindowsDeviceFolderTest, PurgeDeletesOnlyNamedNonContainerFilesOutsideTheSet) {
  const MediaGuid keep = AllocMediaGuid(0), drop = AllocMediaGuid(0), stereo = AllocMediaGuid(0);
  const std::string kept = MediaFile(keep), dropped = MediaFile(drop), right = MediaFile(stereo, 1);
  const std::string container = N(drop.ToNameText()) + "_x_y.zab";
  Touch("TarvexAU/Media/TX_" + container);
  Touch("TarvexAU/Media/foreign.wav");
  Ptr<MediaGuidSet> set(new MediaGuidSet());
  set->Insert(Ptr<MediaGuidContainer>(new MediaGuidContainer(keep)));
  set->Insert(Ptr<MediaGuidContainer>(new MediaGuidContainer(stereo.WithChannel(1))));  // a channel identity
  Ptr<WindowsDeviceFolder> folder = Folder();
  EXPECT_FALSE(folder->Purge(nullptr, false));
  EXPECT_TRUE(folder->Purge(set.get(), false));
  EXPECT_TRUE(std::filesystem::exists(Native("TarvexAU/Media/" + kept)));
  EXPECT_TRUE(std::filesystem::exists(Native("TarvexAU/Media/" + right)));  // protected by its channel identity
  EXPECT_FALSE(std::filesystem::exists(Native("TarvexAU/Media/" + dropped)));
  EXPECT_TRUE(std::filesystem::exists(Native("TarvexAU/Media/foreign.wav")));
  EXPECT_TRUE(std::filesystem::exists(Native("TarvexAU/Media/TX_" + container)));
  EXPECT_TRUE(folder->Purge(set.get(), true));
  EXPECT_FALSE(std::filesystem::exists(Native("TarvexAU/Media/" + kept)));
}

TEST_F(WindowsDeviceFolderTest, FolderPathComparisons) {
  Ptr<WindowsDeviceFolder> folder = Folder();
  EXPECT_TRUE(folder->IsFolderPath(u"M:\\TarvexAU\\Media\\"));
  EXPECT_FALSE(folder->IsFolderPath(u"M:\\TarvexAU\\Media"));
  Ptr<WindowsDeviceFolder> same = Folder();
  EXPECT_TRUE(folder->IsSameFolder(same.get()));
  same->SetRootPath(u"N:\\");
  EXPECT_FALSE(folder->IsSameFolder(same.get()));
}

TEST_F(WindowsDeviceFolderTest, ForeignFilesGetOneIdentityThatEveryLaterLookupFinds) {
  Touch("TarvexAU/Media/Take 1.wav");
  Touch("TarvexAU/Media/interview.MXF");
  Ptr<WindowsDeviceFolder> folder = Folder();
  const MediaGuid take = Associate(*folder, u"Take 1.wav");
  EXPECT_EQ(take.GetKind(), MediaGuid::kKindMedia);
  EXPECT_EQ(Associate(*folder, u"TAKE 1.WAV"), take);  // names match without regard to case
  EXPECT_EQ(Associate(*folder, u"interview.MXF").GetKind(), MediaGuid::kKindMxf);
  EXPECT_FALSE(folder->IsDirty());
  // A new folder object (another run) reads the same identities back.
  Ptr<WindowsDeviceFolder> again = Folder();
  EXPECT_TRUE(again->LoadDatabase(false));
  EXPECT_EQ(again->GetRecordCount(), 2);
  EXPECT_EQ(Associate(*again, u"Take 1.wav"), take);
  EXPECT_NE(Text().find("<Take 1.wav> bay____________\r\n"), std::string::npos) << Text();
}

// The master mobs of one interchange file made in one second have the same high and
// low words and mob ids that differ in few bits: each must find its own file.
TEST_F(WindowsDeviceFolderTest, ForeignIdentitiesOfOneSecondFindTheirOwnFiles) {
  constexpr uint32_t kHigh = 0x5C3A0011;
  constexpr uint32_t kLow = 0x0001F00D;
  Touch("TarvexAU/Media/five.wav");
  Touch("TarvexAU/Media/sixty-nine.wav");
  const MediaGuid five = MediaGuid::MakeForeignMediaGuid(5, kHigh, kLow, 0xFFFF);
  const MediaGuid sixtyNine = MediaGuid::MakeForeignMediaGuid(69, kHigh, kLow, 0xFFFF);  // 5 + bit 6
  {
    Ptr<WindowsDeviceFolder> folder = Folder();
    ASSERT_TRUE(folder->AddForeignMediaFile(five, u"five.wav"));
    ASSERT_TRUE(folder->AddForeignMediaFile(sixtyNine, u"sixty-nine.wav"));
    EXPECT_EQ(folder->GetRecordCount(), 2);
  }
  // A new folder object reads both records back from the stored database.
  Ptr<WindowsDeviceFolder> folder = Folder();
  EXPECT_TRUE(folder->LoadDatabase(false));
  EXPECT_EQ(folder->GetRecordCount(), 2);
  const struct {
    MediaGuid asked;
    const char16_t* file;
  } cases[] = {
      {five, u"five.wav"},
      {sixtyNine, u"sixty-nine.wav"},
      // Another channel of either file finds that file, and the media is made for it.
      {MediaGuid::MakeForeignMediaGuid(5, kHigh, kLow, 2), u"five.wav"},
      {MediaGuid::MakeForeignMediaGuid(69, kHigh, kLow, 513), u"sixty-nine.wav"},
      {MediaGuid::MakeForeignMediaGuid(69, kHigh, kLow, 1500), u"sixty-nine.wav"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(N(c.asked.ToString()));
    Ptr<VMedia> media = folder->GetMediaFromDatabase(c.asked, nullptr);
    ASSERT_TRUE(media);
    const std::u16string& path = static_cast<FakeMedia*>(media.get())->path;
    EXPECT_EQ(N(path.substr(path.find_last_of(u'\\') + 1)), N(c.file));
    EXPECT_EQ(store.createdFor, c.asked);
  }
  // Neither file is found for a mob id of its second that has no record.
  EXPECT_FALSE(folder->GetMediaFromDatabase(MediaGuid::MakeForeignMediaGuid(5 + (1u << 21), kHigh, kLow, 0), nullptr));
  std::vector<MediaGuid> files;
  folder->CollectForeignFiles(files);
  EXPECT_EQ(files, (std::vector<MediaGuid>{five.FileIdentity(), sixtyNine.FileIdentity()}));
}

// A record as databases written before foreign file identities kept their mob ids
// ordered them: by the identity with bits 6-21 cleared.
struct RecordInEarlierOrder : ImportFilesMapping {
  using ImportFilesMapping::ImportFilesMapping;
  bool operator<(const RecordInEarlierOrder& other) const {
    return GetGuid().WithChannel(0) < other.GetGuid().WithChannel(0);
  }
  bool operator==(const RecordInEarlierOrder& other) const {
    return GetGuid().WithChannel(0) == other.GetGuid().WithChannel(0);
  }
};

TEST_F(WindowsDeviceFolderTest, DatabasesInTheEarlierOrderLoadAndFindEveryFile) {
  Touch("TarvexAU/Media/reel.omf");
  Touch("TarvexAU/Media/other.omf");
  Touch("TarvexAU/Media/old.wav");
  auto mob = [](uint32_t id, uint16_t track) { return MediaGuid::MakeForeignMediaGuid(id, 0x5C3A0011, 0x2F, track); };
  {
    // Stored as that order had them: mob 64 before mob 1, and a record of its own for
    // each track of mob 64.
    Ptr<SortedTree<Ptr<RecordInEarlierOrder>>> tree(new SortedTree<Ptr<RecordInEarlierOrder>>());
    for (const auto& [guid, name] : std::vector<std::pair<MediaGuid, const char16_t*>>{
             {mob(64, 0), u"reel.omf"}, {mob(64, 1), u"reel.omf"}, {mob(64, 2), u"reel.omf"},
             {mob(1, 0), u"other.omf"}, {MediaGuid(0, 0x55), u"old.wav"}}) {
      tree->Insert(Ptr<RecordInEarlierOrder>(new RecordInEarlierOrder(guid, name, "bay")));
    }
    FileArchive archive;
    ASSERT_TRUE(archive.Create(true, u"M:\\TarvexAU\\Media\\FolderInfo128.dsm"));
    archive.AddObject(Ptr<VObject>(tree));
    archive.StoreAll();
  }
  Ptr<WindowsDeviceFolder> folder = Folder();
  EXPECT_TRUE(folder->LoadDatabase(false));
  EXPECT_EQ(folder->GetRecordCount(), 3);  // the tracks of mob 64 are one file
  const struct {
    MediaGuid asked;
    const char16_t* file;
  } cases[] = {
      {mob(64, 2), u"reel.omf"}, {mob(64, 0), u"reel.omf"}, {mob(1, 0), u"other.omf"},
      {mob(1, 3), u"other.omf"}, {MediaGuid(0, 0x55), u"old.wav"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(N(c.asked.ToString()));
    Ptr<VMedia> media = folder->GetMediaFromDatabase(c.asked, nullptr);
    ASSERT_TRUE(media);
    const std::u16string& path = static_cast<FakeMedia*>(media.get())->path;
    EXPECT_EQ(N(path.substr(path.find_last_of(u'\\') + 1)), N(c.file));
  }
  // The load wrote the database back in the order of today's file identities.
  Ptr<ImportFileTree> stored;
  bool changed = true;
  int64_t stamp = 0;
  ASSERT_EQ(WindowsDeviceFolder::ScanDatabaseIntoTree(u"M:\\TarvexAU\\Media", stored, changed, stamp),
            WindowsDeviceFolder::ScanResult::kRead);
  EXPECT_FALSE(changed);
  EXPECT_EQ(stored->GetCount(), 3);
}

TEST_F(WindowsDeviceFolderTest, IdentityNamedFilesNeverMakeRecords) {
  const MediaGuid a = AllocMediaGuid(0);
  const std::string name = MediaFile(a);
  Ptr<WindowsDeviceFolder> folder = Folder();
  MediaGuid expected;
  EXPECT_EQ(Associate(*folder, plat::Utf8ToUtf16(name).c_str(), &expected), a);
  EXPECT_EQ(expected, a);  // the caller receives the identity from the name
  EXPECT_TRUE(folder->HoldsGuid(a));
  EXPECT_FALSE(std::filesystem::exists(Native("TarvexAU/Media/FolderInfo128.dsm")));
}

TEST_F(WindowsDeviceFolderTest, CookiesKeepFilesOfOneNameApart) {
  Touch("TarvexAU/Media/Scene.wav");
  Ptr<WindowsDeviceFolder> folder = Folder();
  const uint32_t first[6] = {1, 0x12345678, 0, 0, 0, 0};
  const uint32_t second[6] = {1, 0x0BADF00D, 0, 0, 0, 0};
  const MediaGuid a = Associate(*folder, u"Scene.wav", nullptr, first);
  EXPECT_EQ(a.GetCookie(), 0x12345678u);
  EXPECT_EQ(Associate(*folder, u"Scene.wav", nullptr, first), a);
  const MediaGuid b = Associate(*folder, u"Scene.wav", nullptr, second);
  EXPECT_NE(b, a);
  EXPECT_EQ(b.GetCookie(), 0x0BADF00Du);
}

TEST_F(WindowsDeviceFolderTest, ShortHostNamesArePaddedAndOddCharactersReplaced) {
  ImportFilesMapping record(MediaGuid(1, 2), u"x.wav", "abc");
  record.NormaliseHostName();
  EXPECT_EQ(record.GetHostName(), "abc____________");
  ImportFilesMapping dotted(MediaGuid(1, 2), u"x.wav", "mix-1.studio.local");
  dotted.NormaliseHostName();
  EXPECT_EQ(dotted.GetHostName(), "mix_1_studio_lo");
}

TEST_F(WindowsDeviceFolderTest, OldDatabaseAloneIsReadAndGainsTheNewFiles) {
  Touch("TarvexAU/Media/old.wav");
  {
    Ptr<ImportFileTree> tree(new ImportFileTree());
    tree->Insert(Ptr<ImportFilesMapping>(new ImportFilesMapping(MediaGuid(0, 0x55), u"old.wav", "legacy")));
    FileArchive archive;
    archive.SetVersionToWrite(59);
    archive.SetLowestReaderVersionToWrite(59);
    ASSERT_TRUE(archive.Create(true, u"M:\\TarvexAU\\Media\\FolderInfo.dsm"));
    archive.AddObject(Ptr<VObject>(tree));
    archive.StoreAll();
  }
  Ptr<WindowsDeviceFolder> folder = Folder();
  EXPECT_TRUE(folder->LoadDatabase(false));
  EXPECT_EQ(Associate(*folder, u"old.wav"), MediaGuid(0, 0x55));
  Touch("TarvexAU/Media/new.wav");
  Associate(*folder, u"new.wav");
  EXPECT_TRUE(std::filesystem::exists(Native("TarvexAU/Media/FolderInfo128.dsm")));
  // Files of version 59 carry no host names.
  EXPECT_NE(Text().find("<old.wav> _______________\r\n"), std::string::npos) << Text();
}

TEST_F(WindowsDeviceFolderTest, NewerOldDatabaseMergesOnlyRecordsNewInIdentityAndName) {
  Ptr<ImportFileTree> mine(new ImportFileTree());
  mine->Insert(Ptr<ImportFilesMapping>(new ImportFilesMapping(MediaGuid(0, 1), u"a.wav", "one")));
  ASSERT_TRUE(WindowsDeviceFolder::WriteDatabaseFiles(u"M:\\TarvexAU\\Media", mine.get()));
  Ptr<ImportFileTree> older(new ImportFileTree());
  older->Insert(Ptr<ImportFilesMapping>(new ImportFilesMapping(MediaGuid(0, 1), u"other.wav", "two")));  // same identity
  older->Insert(Ptr<ImportFilesMapping>(new ImportFilesMapping(MediaGuid(0, 2), u"A.WAV", "two")));      // same name
  older->Insert(Ptr<ImportFilesMapping>(new ImportFilesMapping(MediaGuid(0, 3), u"c.wav", "two")));      // new
  {
    FileArchive archive;
    archive.SetVersionToWrite(59);
    archive.SetLowestReaderVersionToWrite(59);
    ASSERT_TRUE(archive.Create(true, u"M:\\TarvexAU\\Media\\FolderInfo.dsm"));
    archive.AddObject(Ptr<VObject>(older));
    archive.StoreAll();
  }
  SetTime("TarvexAU/Media/FolderInfo128.dsm", 1700000000);
  SetTime("TarvexAU/Media/FolderInfo.dsm", 1700000100);
  Ptr<WindowsDeviceFolder> folder = Folder();
  EXPECT_TRUE(folder->LoadDatabase(false));
  Ptr<ImportFileTree> tree = folder->CopyDatabaseTree();
  ASSERT_EQ(tree->GetCount(), 2);
  ImportFileTree::Position position;
  EXPECT_EQ(tree->GetFirst(position)->GetFileName(), u"a.wav");
  EXPECT_EQ(tree->GetNext(position)->GetFileName(), u"c.wav");
  // The merge was written back, so the next load finds the same two records.
  Ptr<WindowsDeviceFolder> again = Folder();
  again->LoadDatabase(false);
  EXPECT_EQ(again->GetRecordCount(), 2);
}

TEST_F(WindowsDeviceFolderTest, TwoWorkstationsSavingInOneFolderKeepBothRecords) {
  Touch("TarvexAU/Media/one.wav");
  Touch("TarvexAU/Media/two.wav");
  Ptr<WindowsDeviceFolder> first = Folder();
  Ptr<WindowsDeviceFolder> second = Folder();
  first->LoadDatabase(false);
  second->LoadDatabase(false);
  const MediaGuid one = Associate(*first, u"one.wav");
  const MediaGuid two = Associate(*second, u"two.wav");
  Ptr<WindowsDeviceFolder> reader = Folder();
  reader->LoadDatabase(false);
  EXPECT_EQ(reader->GetRecordCount(), 2);
  EXPECT_EQ(Associate(*reader, u"one.wav"), one);
  EXPECT_EQ(Associate(*reader, u"two.wav"), two);
}

TEST_F(WindowsDeviceFolderTest, AnotherWorkstationsSaveWithinOneSecondIsNoticed) {
  Touch("TarvexAU/Media/one.wav");
  Touch("TarvexAU/Media/two.wav");
  Ptr<WindowsDeviceFolder> mine = Folder();
  Ptr<WindowsDeviceFolder> theirs = Folder();
  Associate(*mine, u"one.wav");
  theirs->LoadDatabase(false);
  EXPECT_FALSE(theirs->ScanDatabaseIfModified());
  const MediaGuid two = Associate(*mine, u"two.wav");
  // Saved moments later: a two-second file time would not tell the two saves apart.
  EXPECT_TRUE(theirs->ScanDatabaseIfModified());
  EXPECT_EQ(theirs->GetRecordCount(), 2);
  EXPECT_EQ(Associate(*theirs, u"two.wav"), two);
  EXPECT_FALSE(theirs->ScanDatabaseIfModified());
  EXPECT_FALSE(mine->ScanDatabaseIfModified());  // its own save is not taken for another's
}

// Both database files damaged: nothing is written over them, and no identity is made
// that could never be saved (the file may have one in the damaged files).
TEST_F(WindowsDeviceFolderTest, UnreadableDatabaseIsNeverOverwritten) {
  Touch("TarvexAU/Media/one.wav");
  Touch("TarvexAU/Media/two.wav");
  Associate(*Folder(), u"one.wav");
  const std::filesystem::path db128 = Native("TarvexAU/Media/FolderInfo128.dsm");
  const std::filesystem::path dbOld = Native("TarvexAU/Media/FolderInfo.dsm");
  std::filesystem::resize_file(db128, 300);
  std::filesystem::resize_file(dbOld, 200);
  Ptr<WindowsDeviceFolder> folder = Folder();
  EXPECT_TRUE(Associate(*folder, u"two.wav").IsNull());
  EXPECT_FALSE(folder->IsDirty());
  EXPECT_TRUE(Shown(u"Could not open media folder M:\\TarvexAU\\Media\\FolderInfo128.dsm"));
  EXPECT_EQ(std::filesystem::file_size(db128), 300u);
  EXPECT_EQ(std::filesystem::file_size(dbOld), 200u);
  EXPECT_FALSE(folder->SaveDatabase());
  EXPECT_EQ(std::filesystem::file_size(db128), 300u);
}

// A damaged FolderInfo128.dsm beside a FolderInfo.dsm that reads: the file keeps the
// identity it has; the damaged file is kept aside before the next save replaces it.
TEST_F(WindowsDeviceFolderTest, DamagedNewerDatabaseFallsBackToTheOlderOne) {
  Touch("TarvexAU/Media/one.wav");
  Touch("TarvexAU/Media/two.wav");
  const MediaGuid one = Associate(*Folder(), u"one.wav");
  ASSERT_TRUE(one.IsValid());
  const std::filesystem::path db128 = Native("TarvexAU/Media/FolderInfo128.dsm");
  std::filesystem::resize_file(db128, 300);
  LogCapture log;
  Ptr<WindowsDeviceFolder> folder = Folder();
  EXPECT_EQ(Associate(*folder, u"one.wav"), one);
  EXPECT_TRUE(log.Contains("Reverting to"));
  EXPECT_EQ(std::filesystem::file_size(Native("TarvexAU/Media/FolderInfo128.dsm.damaged")), 300u);
  // The next save writes a whole FolderInfo128.dsm again, with both files.
  const MediaGuid two = Associate(*folder, u"two.wav");
  ASSERT_TRUE(two.IsValid());
  EXPECT_FALSE(folder->IsDirty());
  Ptr<WindowsDeviceFolder> again = Folder();
  EXPECT_TRUE(again->LoadDatabase(false));
  EXPECT_EQ(Associate(*again, u"one.wav"), one);
  EXPECT_EQ(Associate(*again, u"two.wav"), two);
  EXPECT_EQ(std::filesystem::file_size(Native("TarvexAU/Media/FolderInfo128.dsm.damaged")), 300u);
}

// The user gives up on a lock held elsewhere: no identity is made for the file, which
// may have one in the database that could not be read, or whose new one could not be
// saved; once the lock is free the file's stored identity is found.
TEST_F(WindowsDeviceFolderTest, GivingUpOnAHeldLockMakesNoIdentity) {
  Touch("TarvexAU/Media/one.wav");
  Touch("TarvexAU/Media/two.wav");
  const MediaGuid one = Associate(*Folder(), u"one.wav");
  ASSERT_TRUE(one.IsValid());
  Ptr<WindowsDeviceFolder> loaded = Folder();
  ASSERT_TRUE(loaded->LoadDatabase(false));
  FolderLock elsewhere;
  ASSERT_EQ(elsewhere.Acquire(u"M:\\TarvexAU\\Media"), FolderLock::Result::kAcquired);
  // Not loaded yet: the database cannot be read.
  ui.PushAnswer(u"no");
  Ptr<WindowsDeviceFolder> folder = Folder();
  EXPECT_TRUE(Associate(*folder, u"one.wav").IsNull());
  EXPECT_FALSE(folder->IsDirty());
  // Loaded, but the new record cannot be saved.
  ui.PushAnswer(u"no");
  EXPECT_TRUE(Associate(*loaded, u"two.wav").IsNull());
  EXPECT_FALSE(loaded->IsDirty());
  EXPECT_EQ(loaded->GetRecordCount(), 1);
  elsewhere.Release();
  EXPECT_EQ(Associate(*folder, u"one.wav"), one);
  EXPECT_TRUE(Associate(*loaded, u"two.wav").IsValid());
}

TEST_F(WindowsDeviceFolderTest, LockFileKeepsOutASecondHolderUntilReleased) {
  FolderLock first;
  FolderLock second;
  ASSERT_EQ(first.Acquire(u"M:\\TarvexAU\\Media"), FolderLock::Result::kAcquired);
  std::ifstream line(Native("TarvexAU/Media/folderInfoLock.txt"));
  std::string host;
  std::getline(line, host);
  EXPECT_EQ(host, "bay\r");
  EXPECT_EQ(second.Acquire(u"M:\\TarvexAU\\Media", 60), FolderLock::Result::kTimedOut);
  first.Release();
  EXPECT_FALSE(std::filesystem::exists(Native("TarvexAU/Media/folderInfoLock.txt")));
  // A lock file left behind by a crashed holder is taken over.
  Touch("TarvexAU/Media/folderInfoLock.txt", "crashed\r\n");
  EXPECT_EQ(second.Acquire(u"M:\\TarvexAU\\Media", 60), FolderLock::Result::kAcquired);
}

TEST_F(WindowsDeviceFolderTest, RecordsNamingFilesOutsideTheFolderAreRefused) {
  Touch("secret.wav");
  Ptr<ImportFileTree> tree(new ImportFileTree());
  tree->Insert(Ptr<ImportFilesMapping>(new ImportFilesMapping(MediaGuid(0, 9), u"..\\..\\secret.wav", "evil")));
  ASSERT_TRUE(WindowsDeviceFolder::WriteDatabaseFiles(u"M:\\TarvexAU\\Media", tree.get()));
  Ptr<WindowsDeviceFolder> folder = Folder();
  folder->LoadDatabase(false);
  EXPECT_FALSE(folder->GetMediaFromGuid(MediaGuid(0, 9), nullptr));
  EXPECT_EQ(store.creations, 0);
}

}  // namespace
