// Native project files: what a save keeps and a load gives back, the header at the
// front of the file, damaged and foreign files, the track limit, rates, and the claim
// on the open project's file.
#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "base/VException.h"
#include "media/audio/ClipEq.h"
#include "runtime/FileArchive.h"
#include "timeline/edit/LocatorThumbnailSet.h"
#include "media/store/DeviceFolder.h"
#include "timeline/model/EditList.h"
#include "timeline/model/GroupClip.h"
#include "timeline/model/VideoClip.h"
#include "timeline/edit/tests/ProjectTestSupport.h"

namespace {

/// Takes the lock the program holds on a project file (0) or fails (-1), as another
/// process would.
int ClaimOf(int fd) {
  // The zeroed start and length make the lock cover the whole file, however long it grows. The
  // zeroed process id is what Linux demands for this kind of lock.
  struct flock claim {};
  claim.l_type = F_WRLCK;
  claim.l_whence = SEEK_SET;
  // The lock belongs to the open file description, not to the process. A second open in this test
  // therefore conflicts with the engine's lock, which a classic F_SETLK within one process would
  // not. The call does not wait, and a write lock needs a descriptor open for writing, hence
  // O_RDWR in the tests.
  return ::fcntl(fd, F_OFD_SETLK, &claim);
}

using namespace projecttest;

class ProjectFileTest : public ProjectTest {};

TEST_F(ProjectFileTest, SavedProjectOpensAsItWasAndSavesToTheSameBytes) {
  MakeProject(1, 3, 4);
  engine->SetNextLinkGroup(41);
  // The dump is taken before the save and serves as the measure for what the load gives back.
  const std::string before = Dump(*engine);
  const std::u16string first = PathOf("Reel.quillon");
  ASSERT_TRUE(engine->Save(first.c_str(), false));
  EXPECT_FALSE(engine->IsProjectModified());

  // A new engine has nothing in memory that could stand in for a value the file failed to keep.
  engine = std::make_unique<EditEngine>();
  ASSERT_TRUE(engine->LoadProjectFile(first.c_str(), false, true, false, 0));
  EXPECT_EQ(Dump(*engine), before);
  EXPECT_EQ(Narrow(engine->GetProjectPath().c_str()), (folder / "Reel.quillon").string());
  const QuillonProjectInfo* info = dynamic_cast<QuillonProjectInfo*>(engine->GetProjectInfo().get());
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->projectNumberB, 7);
  EXPECT_EQ(Narrow(info->notes.c_str()), "Second");
  EXPECT_EQ(info->projectNumberA, 12);
  // The thumbnail path follows from the project path, with .thumb in place of .quillon.
  EXPECT_EQ(Narrow(info->thumbnailPath.c_str()), (folder / "Reel.thumb").string());

  const std::u16string second = PathOf("Again.quillon");
  ASSERT_TRUE(engine->Save(second.c_str(), false));
  // Equal bytes under another name mean that a load loses nothing a save writes, and that the file
  // does not contain its own name.
  EXPECT_EQ(FileBytes(folder / "Again.quillon"), FileBytes(folder / "Reel.quillon"));
}

// A project whose every track was deleted keeps its locators and cues: it opens again
// as it was saved, with no tracks.
TEST_F(ProjectFileTest, ProjectWithoutTracksOpensAsItWasSaved) {
  MakeProject(0, 2, 1);
  engine->RemoveAllTracks();
  // Guards the premise: without it the test could pass on a project that still had tracks.
  ASSERT_EQ(engine->GetTrackCount(), 0);
  const std::string before = Dump(*engine);
  const std::u16string path = PathOf("Bare.quillon");
  ASSERT_TRUE(engine->Save(path.c_str(), false));
  engine = std::make_unique<EditEngine>();
  ASSERT_TRUE(engine->LoadProjectFile(path.c_str(), false, true, false, 0));
  EXPECT_EQ(engine->GetTrackCount(), 0);
  EXPECT_EQ(Dump(*engine), before);
}

TEST_F(ProjectFileTest, HeaderChunkLayoutByVersion) {
  QuillonProjectInfo info;
  // The accented letters tell the encodings apart: one is a single unit in UTF-16 and two bytes in
  // UTF-8.
  info.name = u"Reel \u00e9t\u00e9";
  info.projectNumberA = 321;
  info.projectNumberB = -2;
  info.notes = u"Abc";
  info.frameRateNumerator = 30000;
  info.frameRateDenominator = 1001;
  info.dropFrame = true;
  info.sampleRateNumerator = 48000;
  info.sampleRateDenominator = 1;
  auto int32At = [](const std::vector<uint8_t>& b, std::size_t at) {
    int32_t v;
    // Copied rather than cast, so the read is valid at any offset.
    std::memcpy(&v, b.data() + at, 4);
    return v;
  };
  const std::vector<uint8_t> wide = info.MakeProjectInfoChunk(86);
  // Seven integers take 28 bytes, the notes 64 UTF-16 units (128 bytes, from 28), the name 32
  // units (64 bytes, from 156) and the reserved tail 512 bytes from 220, which makes 732.
  ASSERT_EQ(wide.size(), 732u);
  // The order in the file is both project numbers, frame rate, drop frame, sample rate. It is not
  // the order in which the fields are set above.
  const int32_t expected[] = {321, -2, 30000, 1001, 1, 48000, 1};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(int32At(wide, 4 * i), expected[i]) << "integer " << i;
  EXPECT_EQ(wide[28], 'A');
  EXPECT_EQ(wide[156], 'R');
  EXPECT_EQ(wide[157], 0);
  EXPECT_EQ(wide[156 + 2 * 5], 0xE9);  // UTF-16 little-endian
  for (std::size_t i = 220; i < 732; ++i) ASSERT_EQ(wide[i], 0) << "reserved byte " << i;

  const std::vector<uint8_t> narrow = info.MakeProjectInfoChunk(80);
  // The same 28 bytes of integers, then one byte per unit: 64 for the notes from 28 and 32 for the
  // name from 92, with no reserved tail.
  ASSERT_EQ(narrow.size(), 124u);
  EXPECT_EQ(int32At(narrow, 8), 30000);
  EXPECT_EQ(narrow[28], 'A');
  EXPECT_EQ(narrow[92], 'R');
  EXPECT_EQ(narrow[92 + 5], 0xC3);  // UTF-8
  EXPECT_EQ(narrow[92 + 6], 0xA9);
  // Version 19 has no chunk at all, so the result is empty.
  EXPECT_TRUE(info.MakeProjectInfoChunk(19).empty());

  // Each chunk is read back at the version it was made for, since the version alone tells the
  // reader which layout to expect.
  for (const auto& [bytes, version] : {std::pair{wide, 86}, std::pair{narrow, 80}}) {
    QuillonProjectInfo back;
    ASSERT_TRUE(back.ReadProjectInfoChunk(bytes.data(), int32_t(bytes.size()), version));
    EXPECT_EQ(back.name, info.name);
    EXPECT_EQ(back.notes, info.notes);
    EXPECT_EQ(back.projectNumberA, 321);
    EXPECT_EQ(back.projectNumberB, -2);
    EXPECT_TRUE(back.dropFrame);
    EXPECT_EQ(back.frameRateDenominator, 1001);
  }
  // A chunk of another size than its version's is refused whole.
  QuillonProjectInfo shortRead;
  // The 124 narrow bytes are offered as version 86, which needs 732. The next call is one byte
  // short of the narrow size.
  EXPECT_THROW(shortRead.ReadProjectInfoChunk(narrow.data(), int32_t(narrow.size()), 86), NonFatalException);
  EXPECT_THROW(shortRead.ReadProjectInfoChunk(narrow.data(), 123, 50), NonFatalException);
  // Nothing may be filled in before the size has been checked.
  EXPECT_TRUE(shortRead.name.empty());
  // At version 19 there is no chunk to read, so the answer is false and not an exception.
  EXPECT_FALSE(shortRead.ReadProjectInfoChunk(narrow.data(), 124, 19));

  // Narrow bytes that are not UTF-8 are Windows-1252, as older programs wrote them.
  std::vector<uint8_t> old(narrow);
  // 0xE9 would open a three-byte UTF-8 sequence, but 't' cannot continue one, so the text is not
  // UTF-8. In Windows-1252 the same byte is the accented e. The zero at position 7 ends the name
  // before the leftover bytes.
  old[92 + 5] = 0xE9;
  old[92 + 6] = 't';
  old[92 + 7] = 0;
  QuillonProjectInfo legacy;
  ASSERT_TRUE(legacy.ReadProjectInfoChunk(old.data(), 124, 50));
  EXPECT_EQ(legacy.name, u"Reel \u00e9t");

  // Texts longer than their fields keep their terminating zero, and a narrow cut never
  // splits a character.
  info.name.clear();
  // The field holds 32 units, so 31 letters remain and unit 31 is the terminating zero.
  info.name.append(100, u'x');
  const std::vector<uint8_t> cut = info.MakeProjectInfoChunk(86);
  EXPECT_EQ(cut[156 + 2 * 30], 'x');
  EXPECT_EQ(cut[156 + 2 * 31], 0);
  info.name = u"x";
  // The name is 81 bytes in UTF-8 and 31 fit before the zero: one for x and 30 for fifteen
  // two-byte letters. Byte 30 is thus the second half of a letter, and 16 characters come back.
  info.name.append(40, u'\u00e9');
  const std::vector<uint8_t> cutNarrow = info.MakeProjectInfoChunk(50);
  EXPECT_EQ(cutNarrow[92 + 30], 0xA9);
  EXPECT_EQ(cutNarrow[92 + 31], 0);
  QuillonProjectInfo whole;
  ASSERT_TRUE(whole.ReadProjectInfoChunk(cutNarrow.data(), 124, 50));
  EXPECT_EQ(whole.name.size(), 16u);
}

TEST_F(ProjectFileTest, DamagedFilesLeaveTheOpenProjectAlone) {
  MakeProject(0, 2, 3);
  const std::u16string good = PathOf("Good.quillon");
  ASSERT_TRUE(engine->Save(good.c_str(), false));
  const std::vector<uint8_t> bytes = FileBytes(folder / "Good.quillon");
  // Taken after the save, so it describes the project that the failed loads must leave open.
  const std::string before = Dump(*engine);

  std::vector<uint8_t> garbage(4096, 0x5A);
  // Half of a good file starts correctly, so the failure comes late, when a load may already have
  // built part of the new project. That part must not replace the open one.
  std::vector<uint8_t> truncated(bytes.begin(), bytes.begin() + bytes.size() / 2);
  // The information chunk of version 86 is 732 bytes by itself, so 800 bytes hold little beyond
  // it.
  std::vector<uint8_t> headerOnly(bytes.begin(), bytes.begin() + 800);
  const struct {
    const char* name;
    std::vector<uint8_t> content;
  } cases[] = {{"empty", {}}, {"garbage", garbage}, {"half", truncated}, {"header only", headerOnly}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(folder / "Bad.quillon", c.content);
    const std::u16string bad = PathOf("Bad.quillon");
    EXPECT_FALSE(engine->LoadProjectFile(bad.c_str(), false, true, false, 0));
    EXPECT_EQ(Dump(*engine), before);
    EXPECT_TRUE(log.Contains("could not be loaded"));
  }
  const std::u16string missing = PathOf("Missing.quillon");
  EXPECT_FALSE(engine->LoadProjectFile(missing.c_str(), false, true, false, 0));
  EXPECT_EQ(Dump(*engine), before);
  // Trying to open or claim a missing project must not create it.
  EXPECT_FALSE(std::filesystem::exists(folder / "Missing.quillon"));
}

TEST_F(ProjectFileTest, FileWithoutATrackListIsCorrupted) {
  MakeProject(0, 1, 1);
  const std::string before = Dump(*engine);
  const std::u16string path = PathOf("Locator.quillon");
  {
    // The archive lives in its own block, so it is gone before the engine opens the same file.
    FileArchive archive;
    archive.Create(true, path.c_str());
    // The chunk is genuine, so the load gets past the header and fails on the missing track list.
    // The second file turns this round, with tracks but no chunk.
    engine->GetProjectInfo()->WriteProjectInfoChunk(archive);
    archive.AddObject(Ptr<VObject>(new Locator()));
    archive.StoreAll();
  }
  EXPECT_FALSE(engine->LoadProjectFile(path.c_str(), false, true, false, 0));
  EXPECT_TRUE(log.Contains("User Warning - Project is corrupted."));
  EXPECT_EQ(Dump(*engine), before);

  // Without its header chunk the file is refused by the header's own message.
  const std::u16string headless = PathOf("Headless.quillon");
  {
    FileArchive archive;
    archive.Create(true, headless.c_str());
    archive.AddObject(Ptr<VObject>(engine->GetEditProject(-1)->tracks));
    archive.StoreAll();
  }
  EXPECT_FALSE(engine->LoadProjectFile(headless.c_str(), false, true, false, 0));
  // The header is checked before the objects, so this message appears although the track list is
  // there.
  EXPECT_TRUE(log.Contains("does not have a correctly sized ProjectInfoChunk"));
  EXPECT_EQ(Dump(*engine), before);
}

TEST_F(ProjectFileTest, TrackLimitRefusesAProjectItWouldCut) {
  // One video track and six audio tracks.
  MakeProject(1, 6, 1);
  const std::u16string path = PathOf("Six.quillon");
  ASSERT_TRUE(engine->Save(path.c_str(), false));
  engine = std::make_unique<EditEngine>();
  // A different, smaller project is open now, so a refused load that still replaced it would
  // change the dump.
  MakeProject(0, 1, 0);
  const std::string before = Dump(*engine);
  // A limit of 4 refuses the six audio tracks outright instead of opening the first four. The 0
  // passed in other tests sets no limit.
  EXPECT_FALSE(engine->LoadProjectFile(path.c_str(), false, true, false, 4));
  EXPECT_TRUE(log.Contains("Only 4 audio tracks can be opened"));
  EXPECT_EQ(Dump(*engine), before);
  // The video track does not count against the audio limit.
  ASSERT_TRUE(engine->LoadProjectFile(path.c_str(), false, true, false, 6));
  // Seven tracks in all open under a limit of 6.
  EXPECT_EQ(engine->GetTrackCountByType(EditEngine::kVideo), 1);
  EXPECT_EQ(engine->GetTrackCountByType(EditEngine::kAudio), 6);
}

TEST_F(ProjectFileTest, RatesOnOpening) {
  MakeProject(0, 1, 1);
  const struct {
    int32_t numerator, denominator;
    bool fromUndo;
    bool loads;  // the rate is supported
    // The numerator expected after the load, whether or not the rate was accepted.
    int32_t openedNumerator;
  } cases[] = {
      {2997, 1, false, true, 30000},  // read as 29.97
      {2997, 1, true, false, 2997},   // an undo load keeps what is stored
      {25, 1, false, true, 25},
      {24000, 1001, false, true, 24000},
      {13, 1, false, false, 13},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.numerator);
    // Fetched again in each round, because the load of the round before brought in the stored
    // project.
    VProjectInfo& info = *engine->GetProjectInfo();
    info.frameRateNumerator = c.numerator;
    info.frameRateDenominator = c.denominator;
    const std::u16string path = PathOf("Rate.quillon");
    ASSERT_TRUE(engine->Save(path.c_str(), false));
    // False here does not mean that nothing was opened. The stored project replaces the open one
    // first and the rate is judged afterwards, unlike a damaged file, which leaves the open
    // project alone.
    const bool loaded = engine->LoadProjectFile(path.c_str(), c.fromUndo, true, false, 0);
    EXPECT_EQ(engine->GetProjectInfo()->frameRateNumerator, c.openedNumerator);
    EXPECT_EQ(loaded, c.loads);
    if (c.openedNumerator == 30000) {
      // 30000/1001 is 29.97, the rate that a stored 2997/1 stands for.
      EXPECT_EQ(engine->GetProjectInfo()->frameRateDenominator, 1001);
    }
    EXPECT_EQ(engine->GetTrackCount(), 1);  // loaded even when the rate is refused
  }
  EXPECT_TRUE(log.Contains("User Warning - Unsupported Frame Rate"));
  // The last case left 13, so a supported frame rate is put back. Only the sample rate can then
  // cause the refusal.
  engine->GetProjectInfo()->frameRateNumerator = 25;
  engine->GetProjectInfo()->sampleRateNumerator = 22050;
  const std::u16string path = PathOf("Rate.quillon");
  ASSERT_TRUE(engine->Save(path.c_str(), false));
  EXPECT_FALSE(engine->LoadProjectFile(path.c_str(), false, true, false, 0));
  EXPECT_TRUE(log.Contains("User Warning - Unsupported Sample Rate"));
}

TEST_F(ProjectFileTest, EmptyDisplayedListShowsEveryTrack) {
  MakeProject(1, 2, 0);
  // Only the list of shown tracks is emptied. The three tracks stay in the project.
  engine->GetEditProject(-1)->displayedTracks->RemoveAll();
  const std::u16string path = PathOf("Hidden.quillon");
  ASSERT_TRUE(engine->Save(path.c_str(), false));
  ASSERT_TRUE(engine->LoadProjectFile(path.c_str(), false, true, false, 0));
  EXPECT_EQ(engine->GetDisplayedTrackCount(), 3);
  // Row and track index agree, so the tracks are shown in project order.
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(engine->FindDisplayedRow(i), i);
}

TEST_F(ProjectFileTest, NoProjectNothingToSave) {
  // The index -1 means the open project, as it does for GetEditProject.
  engine->ResetProject(-1);
  const std::u16string path = PathOf("None.quillon");
  EXPECT_FALSE(engine->Save(path.c_str(), false));
  EXPECT_TRUE(log.Contains("EditEngine::Save: No project to save"));
  // The check for a project comes before the file is created.
  EXPECT_FALSE(std::filesystem::exists(folder / "None.quillon"));
}

TEST_F(ProjectFileTest, FailedSaveKeepsTheOldFileAndItsBackups) {
  MakeProject(0, 1, 2);
  engine->SetNumberOfBackups(2);
  const std::u16string path = PathOf("Keep.quillon");
  ASSERT_TRUE(engine->Save(path.c_str(), false));
  // The second save is what creates Backup1, since the first finds nothing to rotate.
  ASSERT_TRUE(engine->Save(path.c_str(), false));
  const std::vector<uint8_t> old = FileBytes(folder / "Keep.quillon");
  const std::vector<uint8_t> backup = FileBytes(folder / "Keep.quillon-Backup1");
  // A save that cannot write its new file (the name it writes under is a folder).
  std::filesystem::create_directory(folder / ("Keep.quillon." + std::to_string(::getpid()) + ".new"));
  // The new clip makes the failing save differ from the old file, so a partial write could not
  // pass unnoticed.
  AddClip(0, 90000, 10, "More", false);
  // The new content goes to a file of its own, named after the project and the process id, before
  // the old file is moved. The folder of that name stops the save at this step.
  EXPECT_FALSE(engine->Save(path.c_str(), false));
  EXPECT_TRUE(log.Contains("User Warning - Error: cannot save:"));
  EXPECT_EQ(FileBytes(folder / "Keep.quillon"), old);
  EXPECT_EQ(FileBytes(folder / "Keep.quillon-Backup1"), backup);
  // Two backups are allowed, so a rotation would have moved Backup1 to Backup2. Its absence shows
  // that the rotation waits until the new file is written.
  EXPECT_FALSE(std::filesystem::exists(folder / "Keep.quillon-Backup2"));
}

TEST_F(ProjectFileTest, ProjectNameAsLongAsAPathTakes) {
  MakeProject(0, 1, 1);
  // A backup suffix would push a name of this length over the limit.
  engine->SetNumberOfBackups(0);
  // The 1 is the path separator and the 8 the length of ".quillon", so the whole path is exactly
  // 259 characters.
  const std::string name = std::string(259 - folder.Path().string().size() - 1 - 8, 'n') + ".quillon";
  const std::u16string path = PathOf(name);
  ASSERT_EQ(path.size(), 259u);
  ASSERT_TRUE(engine->Save(path.c_str(), false));
  // The second save has to replace an existing file, which the first did not.
  ASSERT_TRUE(engine->Save(path.c_str(), false));
  ASSERT_TRUE(engine->LoadProjectFile(path.c_str(), false, true, false, 0));
  EXPECT_EQ(engine->GetTrack(0)->GetClipCount(), 1);
  int files = 0;
  // Each entry adds 1 if it is a regular file and 0 otherwise.
  for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) files += entry.is_regular_file();
  EXPECT_EQ(files, 1);  // nothing left beside it
}

TEST_F(ProjectFileTest, UndoFormKeepsNoBackupAndLeavesTheClaimAlone) {
  MakeProject(0, 1, 1);
  const std::u16string path = PathOf("Form.quillon");
  ASSERT_TRUE(engine->Save(path.c_str(), false));
  EXPECT_FALSE(engine->IsProjectReadOnly());
  const std::u16string undo = PathOf("Form.undo");
  ASSERT_TRUE(engine->Save(undo.c_str(), true));
  // Saved twice because a backup could only appear once there is an older file to keep.
  ASSERT_TRUE(engine->Save(undo.c_str(), true));
  EXPECT_FALSE(std::filesystem::exists(folder / "Form.undo-Backup1"));
  // The claim is still on the project's file: another opener cannot take it.
  const int fd = ::open((folder / "Form.quillon").c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  // The descriptor is new, so the lock that the engine took when it saved the project stands in
  // its way.
  EXPECT_NE(ClaimOf(fd), 0);
  ::close(fd);
  // ... and none on the undo file.
  const int undoFd = ::open((folder / "Form.undo").c_str(), O_RDWR);
  ASSERT_GE(undoFd, 0);
  // Success means that nobody holds the undo file. Had the undo save moved the claim here, the
  // project itself would be open to others.
  EXPECT_EQ(ClaimOf(undoFd), 0);
  ::close(undoFd);
}

/// A project file made by hand at `version`: the header, the tracks, every list the
/// version has, and the records given.
void WriteHandMadeFile(const std::u16string& path, int32_t version, EditEngine& engine,
                       const std::vector<Ptr<VObject>>& records) {
  // The project supplies the lists as they are in memory, with no check on them, so a test can
  // store combinations that an ordinary save might not.
  EditProject& project = *engine.GetEditProject(-1);
  FileArchive archive;
  archive.SetVersionToWrite(version);
  archive.Create(true, path.c_str());
  // The chunk has to be made for the same version as the archive, because a reader refuses a size
  // that does not fit the version: 124 bytes at version 80, 732 at 86.
  const std::vector<uint8_t> chunk = project.projectInfo->MakeProjectInfoChunk(version);
  archive.SetDataChunk(chunk.data(), int32_t(chunk.size()));
  archive.AddObject(Ptr<VObject>(project.tracks));
  archive.AddObject(Ptr<VObject>(project.displayedTracks));
  archive.AddObject(Ptr<VObject>(project.locators));
  archive.AddObject(Ptr<VObject>(engine.GetMasterGroups()));
  archive.AddObject(Ptr<VObject>(project.adrTree));
  // The list of record seed names exists from version 59 on. At 58 it is left out and the load has
  // to supply it.
  if (version >= 59) archive.AddObject(Ptr<VObject>(project.recordSeedNames));
  // The records come last and in the order given, which lets a test shuffle them.
  for (const Ptr<VObject>& record : records) archive.AddObject(record);
  archive.StoreAll();
}

TEST_F(ProjectFileTest, FileOfVersion58GetsTheDefaultRecordSeedNames) {
  MakeProject(1, 2, 1);
  const std::u16string path = PathOf("Old.quillon");
  WriteHandMadeFile(path, 58, *engine, {});
  engine = std::make_unique<EditEngine>();
  ASSERT_TRUE(engine->LoadProjectFile(path.c_str(), false, true, false, 0));
  EditProject& project = *engine->GetEditProject(-1);
  // The two defaults are one seed for video and one for audio, in that order.
  ASSERT_EQ(project.recordSeedNames->GetCount(), 2);
  EXPECT_EQ(Narrow((*project.recordSeedNames)[0]->GetName()), "Recorded Video");
  EXPECT_EQ(Narrow((*project.recordSeedNames)[1]->GetName()), "Recorded Audio");
  // Each track is tied to the seed of its own kind. These compare pointers, so a copy with the
  // same name would not do. Track 0 is the video track and track 2 the second audio track.
  EXPECT_EQ(engine->GetTrack(0)->GetAttachedObject().get(), (*project.recordSeedNames)[0].get());
  EXPECT_EQ(engine->GetTrack(2)->GetAttachedObject().get(), (*project.recordSeedNames)[1].get());
  EXPECT_EQ(engine->GetTrack(1)->GetClipCount(), 1);
  EXPECT_EQ(Narrow(engine->GetProjectInfo()->name.c_str()), "Reel");
}

TEST_F(ProjectFileTest, StoredRecordsAreTakenByClassWhateverTheirOrder) {
  MakeProject(0, 2, 0);
  Ptr<V70MiscInfo> v70(new V70MiscInfo());
  // Zero is stored on purpose, to show that the load raises it to 1.
  v70->linkGroupCounter = 0;
  Ptr<ProjectMiscInfo> misc(new ProjectMiscInfo());
  misc->topDisplayedTrack = 1;
  const std::u16string path = PathOf("Records.quillon");
  // The locator between the two records belongs to neither class and has to be passed over without
  // ending the search.
  WriteHandMadeFile(path, 86, *engine, {Ptr<VObject>(misc), Ptr<VObject>(new Locator()), Ptr<VObject>(v70)});
  ASSERT_TRUE(engine->LoadProjectFile(path.c_str(), false, true, false, 0));
  EXPECT_EQ(engine->GetEditProject(-1)->nextLinkGroup, 1);  // a stored 0 reads as 1
  EXPECT_EQ(engine->GetEditProject(-1)->storedRangeValid, 1);
  EXPECT_EQ(engine->GetTopDisplayedTrack(), 1);
}

TEST_F(ProjectFileTest, DisplayedTracksOutsideTheProjectAreNotShown) {
  MakeProject(0, 2, 0);
  Ptr<VTrack> stray(new AudioTrack());
  stray->SetName(u"Stray");
  // Placed at the head, so the stray track would take row 0 if it were kept.
  engine->GetEditProject(-1)->displayedTracks->AddHead(stray);
  const std::u16string path = PathOf("Stray.quillon");
  WriteHandMadeFile(path, 86, *engine, {});
  ASSERT_TRUE(engine->LoadProjectFile(path.c_str(), false, true, false, 0));
  // Three tracks are listed in the file and two belong to the project.
  EXPECT_EQ(engine->GetDisplayedTrackCount(), 2);
  EXPECT_EQ(Narrow(engine->GetDisplayedTrack(0)->GetName()), "Dialogue 1");
}

TEST_F(ProjectFileTest, FinishImportSettlesTracksBuiltIntoTheSlot) {
  MakeProject(0, 0, 0);
  EditProject& project = *engine->GetEditProject(-1);
  for (int i = 0; i < 3; ++i) {
    Ptr<VTrack> track(new AudioTrack());
    // The tracks go straight into the lists and not through the engine, as an importer would build
    // them, so numbering and the display set are left to FinishImport.
    project.tracks->AddTail(track);
    project.displayedTracks->AddTail(track);
  }
  // The top row and the modified flag start at values that FinishImport must set back to zero.
  project.topDisplayedTrack = 2;
  project.modified = 1;
  engine->FinishImport();
  EXPECT_EQ(engine->GetTrackCountByType(EditEngine::kAudio), 3);
  // Track numbers count from zero, so the third track has number 2.
  EXPECT_EQ(engine->GetTrack(2)->GetTrackNumber(), 2);
  EXPECT_EQ(engine->GetTopDisplayedTrack(), 0);
  EXPECT_EQ(engine->GetDisplaySet().GetCount(), 3u);
  EXPECT_FALSE(engine->IsProjectModified());
  // The clipboard count matches the number of tracks.
  EXPECT_EQ(engine->GetClipboardCount(), 3);
}

// The claim --------------------------------------------------------------------------

TEST_F(ProjectFileTest, ProjectHeldByAnotherOpenerOpensReadOnlyAndIsNeverWritten) {
  MakeProject(0, 2, 2);
  const std::u16string path = PathOf("Held.quillon");
  ASSERT_TRUE(engine->Save(path.c_str(), false));
  // Replacing the engine gives up its claim from the save. Otherwise the other opener below could
  // not take the lock.
  engine = std::make_unique<EditEngine>();
  const std::vector<uint8_t> bytes = FileBytes(folder / "Held.quillon");

  // Another program holds the project.
  const int other = ::open((folder / "Held.quillon").c_str(), O_RDWR);
  ASSERT_GE(other, 0);
  ASSERT_EQ(ClaimOf(other), 0);

  // The load succeeds although the claim fails. Losing the claim costs only the right to save.
  ASSERT_TRUE(engine->LoadProjectFile(path.c_str(), false, true, false, 0));
  EXPECT_TRUE(engine->IsProjectReadOnly());
  EXPECT_TRUE(log.Contains("is already open, saving of project has been disabled"));
  EXPECT_TRUE(log.Contains("User Warning - Project owned by another workstation, changes can not be saved"));
  // Editing and undoing go on; saving is refused and writes nothing.
  EXPECT_TRUE(AddClip(0, 50000, 100, "New", true));
  EXPECT_TRUE(engine->Undo(1));
  // The same path was saved without trouble before, so the refusal comes from the claim alone.
  EXPECT_FALSE(engine->Save(path.c_str(), false));
  EXPECT_TRUE(log.Contains("User Warning - Saving disabled. Project is owned by another workstation"));
  EXPECT_EQ(FileBytes(folder / "Held.quillon"), bytes);
  // The refusal comes before the backups are rotated, so the holder's file is not moved either.
  EXPECT_FALSE(std::filesystem::exists(folder / "Held.quillon-Backup1"));
  ::close(other);
}

TEST_F(ProjectFileTest, SaveAsOverAFileHeldByAnotherOpenerIsRefused) {
  MakeProject(0, 1, 1);
  // The content does not have to be a project: the lock alone protects the file.
  WriteBytes(folder / "Theirs.quillon", std::vector<uint8_t>(100, 7));
  const int other = ::open((folder / "Theirs.quillon").c_str(), O_RDWR);
  ASSERT_EQ(ClaimOf(other), 0);
  const std::u16string path = PathOf("Theirs.quillon");
  // The open project itself may be saved, and what is refused is this target. The claim on the
  // target must therefore be tried before the old file is moved or written.
  EXPECT_FALSE(engine->Save(path.c_str(), false));
  EXPECT_EQ(FileBytes(folder / "Theirs.quillon"), std::vector<uint8_t>(100, 7));
  EXPECT_FALSE(std::filesystem::exists(folder / "Theirs.quillon-Backup1"));
  ::close(other);
}

TEST_F(ProjectFileTest, ClaimNeverTruncatesAndIsReleasedWithTheProject) {
  MakeProject(0, 1, 3);
  const std::u16string path = PathOf("Claim.quillon");
  ASSERT_TRUE(engine->Save(path.c_str(), false));
  const std::vector<uint8_t> bytes = FileBytes(folder / "Claim.quillon");
  ASSERT_TRUE(engine->LoadProjectFile(path.c_str(), false, true, false, 0));
  // The engine already holds this file from the load, and claiming it again must succeed and not
  // collide with its own lock.
  EXPECT_TRUE(engine->LockProjectFile(path.c_str()));
  // Opening the file to lock it with truncation would empty the project, which this comparison
  // would catch.
  EXPECT_EQ(FileBytes(folder / "Claim.quillon"), bytes);
  EXPECT_FALSE(engine->IsProjectReadOnly());
  // Destroying the engine has to close its descriptor, which drops the lock.
  engine.reset();
  const int fd = ::open((folder / "Claim.quillon").c_str(), O_RDWR);
  EXPECT_EQ(ClaimOf(fd), 0);
  ::close(fd);
}

TEST_F(ProjectFileTest, ReadOnlyFileOpensReadOnly) {
  // Permission bits do not stop the superuser, so the file would open as writable.
  if (::geteuid() == 0) GTEST_SKIP() << "the superuser writes to read-only files";
  MakeProject(0, 1, 1);
  const std::u16string path = PathOf("Locked.quillon");
  ASSERT_TRUE(engine->Save(path.c_str(), false));
  engine = std::make_unique<EditEngine>();
  // By default this call replaces the whole set of bits, so nobody keeps write permission.
  std::filesystem::permissions(folder / "Locked.quillon", std::filesystem::perms::owner_read);
  ASSERT_TRUE(engine->LoadProjectFile(path.c_str(), false, true, false, 0));
  EXPECT_TRUE(engine->IsProjectReadOnly());
  EXPECT_TRUE(log.Contains("User Warning - Project is read only, changes can not be saved"));
  // Read-only concerns the file. Edits that can be undone are still accepted in memory.
  EXPECT_TRUE(AddClip(0, 9000, 10, "Undoable", true));
  EXPECT_FALSE(engine->Save(path.c_str(), false));
}

TEST_F(ProjectFileTest, OpeningABackupMarksTheProject) {
  MakeProject(0, 1, 1);
  engine->SetNumberOfBackups(1);
  const std::u16string path = PathOf("Mark.quillon");
  ASSERT_TRUE(engine->Save(path.c_str(), false));
  // The first save has nothing to rotate, so a second is needed for Backup1 to exist.
  ASSERT_TRUE(engine->Save(path.c_str(), false));
  const std::u16string backup = PathOf("Mark.quillon-Backup1");
  ASSERT_TRUE(engine->LoadProjectFile(backup.c_str(), false, true, false, 0));
  // The mark comes from the name the project was opened under, as the backup was written as an
  // ordinary project file.
  EXPECT_EQ(engine->GetEditProject(-1)->isBackup, 1);
  const std::u16string saved = PathOf("Mark2.quillon");
  ASSERT_TRUE(engine->Save(saved.c_str(), false));
  // Saving under an ordinary name turns the opened backup into a normal project again.
  EXPECT_EQ(engine->GetEditProject(-1)->isBackup, 0);
  ASSERT_TRUE(engine->LoadProjectFile(path.c_str(), false, true, false, 0));
  EXPECT_EQ(engine->GetEditProject(-1)->isBackup, 0);
}

// Locator thumbnails ------------------------------------------------------------------

class RecordedThumbnails : public LocatorThumbnailSet {
 public:
  bool CanDeliverPictures() override { return deliver; }
  // Keeps the time in samples in place of a picture, so a test can check which moments were asked
  // for, and in what order.
  bool AddPicture(const SAMPLE64& time) override {
    times.push_back(Samples(time));
    return true;
  }
  int32_t GetCount() override { return int32_t(times.size()); }
  bool Write(const char16_t* path) override {
    // The path is noted even when the write is set to fail, so an empty one means that Write was
    // not called.
    written = Narrow(path);
    return writes;
  }
  bool deliver = true;
  bool writes = true;
  std::vector<int64_t> times;
  std::string written;
};

TEST_F(ProjectFileTest, ThumbnailsOfVideoLocatorsOrOfTheFirstVideoClip) {
  MakeProject(1, 1, 0);  // 25 frames a second at 48 kHz: 1920 samples a frame
  Ptr<VideoClip> clip(new VideoClip());
  clip->SetStart(SAMPLE64(int64_t(48000)));
  clip->SetDuration(SAMPLE64(int64_t(96000)));
  ASSERT_TRUE(engine->InsertClipOntoTrack(Ptr<VClip>(clip), engine->GetTrack(0), false, true, false, false));
  const std::u16string path = PathOf("Reel.quillon");

  // Only plain locators: the first video clip, 10 frames inside each end.
  RecordedThumbnails fromClip;
  EXPECT_TRUE(engine->SaveVideoLocatorThumbnails(path.c_str(), &fromClip));
  // Ten frames are 19200 samples. The clip runs from 48000 to 144000, so the pictures are taken at
  // 67200 and 124800.
  EXPECT_EQ(fromClip.times, (std::vector<int64_t>{48000 + 19200, 144000 - 19200}));
  EXPECT_EQ(fromClip.written, (folder / "Reel.thumb").string());

  Ptr<VideoLocator> video(new VideoLocator());
  video->SetTime(SAMPLE64(int64_t(5000)));
  engine->GetEditProject(-1)->locators->Insert(Ptr<Locator>(video));
  RecordedThumbnails fromLocators;
  EXPECT_TRUE(engine->SaveVideoLocatorThumbnails(path.c_str(), &fromLocators));
  // One video locator is enough to put the clip out of use: its own time is the only one asked
  // for.
  EXPECT_EQ(fromLocators.times, (std::vector<int64_t>{5000}));

  RecordedThumbnails failing;
  failing.writes = false;
  EXPECT_FALSE(engine->SaveVideoLocatorThumbnails(path.c_str(), &failing));
  RecordedThumbnails readOnly;
  engine->SetProjectReadOnly(true);
  EXPECT_FALSE(engine->SaveVideoLocatorThumbnails(path.c_str(), &readOnly));
  // In a read-only project the thumbnail file is not written, just as the project file is not.
  EXPECT_TRUE(readOnly.written.empty());
}

// A picture clip's field switch and an EQ trim are stored only from the next archive
// version: a project that holds either is written at that version and opens with them;
// one that holds neither stays at the current version.
TEST_F(ProjectFileTest, FieldSwitchAndEqTrimSurviveASave) {
  MakeProject(1, 1, 1);
  Ptr<VideoClip> picture(new VideoClip());
  picture->SetStart(SAMPLE64(int64_t(48000)));
  picture->SetDuration(SAMPLE64(int64_t(96000)));
  ASSERT_TRUE(engine->InsertClipOntoTrack(Ptr<VClip>(picture), engine->GetTrack(0), false, true, false, false));
  // Opens the file for reading and returns the version stored in it, which shows what the save
  // chose.
  auto versionOf = [&](const std::u16string& path) {
    FileArchive header;
    header.Create(false, path.c_str(), true);
    return header.GetVersion();
  };
  const std::u16string plain = PathOf("Plain.quillon");
  ASSERT_TRUE(engine->Save(plain.c_str(), false));
  // The fixture's project with an untouched picture clip uses neither feature, so the save stays
  // at the current version.
  EXPECT_EQ(versionOf(plain), FileArchive::kCurrentVersion);

  struct Case {
    bool switchFields;
    int32_t trim;
  } cases[] = {{true, 0}, {false, -35}, {true, 60}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "switch " << c.switchFields << " trim " << c.trim);
    // Each case starts again from the plain file, so no setting of the case before can raise the
    // version.
    ASSERT_TRUE(engine->LoadProjectFile(plain.c_str(), false, true, false, 0));
    // Position 60000 lies inside the picture, which covers 48000 to 144000. The raw pointer is
    // owned by the project and is valid only as long as the project is loaded.
    VideoClip* video = dynamic_cast<VideoClip*>(engine->GetTrack(0)->GetTopLayeredClip(SAMPLE64(int64_t(60000))).get());
    ASSERT_NE(video, nullptr);
    video->SetSwitchFields(c.switchFields);
    const Ptr<VClip> sound = engine->GetTrack(1)->GetTopLayeredClip(SAMPLE64(int64_t(500)));
    ASSERT_TRUE(sound);
    EqSettings eq;
    eq.trim = c.trim;
    sound->SetEqSettings(&eq);
    const std::u16string path = PathOf("Switched.quillon");
    ASSERT_TRUE(engine->Save(path.c_str(), false));
    EXPECT_EQ(versionOf(path), kClipUndoFieldsVersion);

    engine = std::make_unique<EditEngine>();
    ASSERT_TRUE(engine->LoadProjectFile(path.c_str(), false, true, false, 0));
    // Looked up again because the clip found earlier went away with the old engine.
    video = dynamic_cast<VideoClip*>(engine->GetTrack(0)->GetTopLayeredClip(SAMPLE64(int64_t(60000))).get());
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->IsSwitchFields(), c.switchFields);
    const EqSettings* loaded = engine->GetTrack(1)->GetTopLayeredClip(SAMPLE64(int64_t(500)))->GetEqSettings();
    // The settings come back as an object even in the case where the trim is 0.
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->trim, c.trim);
  }
}

}  // namespace

namespace {

TEST_F(ProjectFileTest, HeaderIsReadWithoutLoadingAndMediaAreListedThroughGroups) {
  MakeProject(0, 2, 2);
  // A group clip on the second track whose inner clip plays media of its own.
  Ptr<SimpleClip> inner(new SimpleClip());
  inner->SetStart(SAMPLE64(int64_t(0)));
  inner->SetDuration(SAMPLE64(int64_t(500)));
  // The inner clip has no sound object, only a stored GUID, so the listing has to take the GUID
  // from the clip itself.
  inner->SetStoredMediaGuid(MediaGuid(0x9999, 42));
  Ptr<EditList> list(new EditList());
  ASSERT_TRUE(list->AddClipOnTop(Ptr<VClip>(inner)));
  Ptr<GroupClip> group(new GroupClip());
  // The clip hangs two levels down, inside the edit list of a group clip. A listing that looked
  // only at the clips on the tracks would miss it.
  group->SetEditList(list);
  group->SetStart(SAMPLE64(int64_t(20000)));
  group->SetDuration(SAMPLE64(int64_t(500)));
  ASSERT_TRUE(engine->InsertClipOntoTrack(Ptr<VClip>(group), engine->GetNthTrackOfType(EditEngine::kAudio, 1), false,
                                          true, false, false));
  engine->GetProjectInfo()->SetNotes(u"Temp dub");
  const std::u16string path = PathOf("Listed.quillon");
  ASSERT_TRUE(engine->Save(path.c_str(), false));

  QuillonProjectInfo header(path, PathOf("Listed.thumb"));
  // The header object reads the file by itself. No engine is involved and the open project stays
  // as it is.
  ASSERT_TRUE(header.ReadHeader());
  EXPECT_TRUE(header.IsLoaded());
  EXPECT_EQ(header.GetName(), u"Reel");
  EXPECT_EQ(header.GetNotes(), u"Temp dub");
  EXPECT_EQ(header.GetFileName(), u"Listed.quillon");
  EXPECT_EQ(header.archiveVersion, FileArchive::kCurrentVersion);
  EXPECT_NE(header.GetFileTime(), 0);
  EXPECT_FALSE(header.IsBackupOrForeign());
  EXPECT_EQ(header.GetExtensionNumber(), 0);

  const Ptr<MediaGuidTree> media = header.GetMediaGuids(Ptr<MediaGuidTree>());
  std::vector<MediaGuid> guids;
  MediaGuidTree::Position position;
  // GetFirst and GetNext move the position by reference, and the loop ends when the position runs
  // out, not when an element is null.
  for (Ptr<MediaGuidContainer> e = media->GetFirst(position); position; e = media->GetNext(position)) {
    guids.push_back(e->GetGuid());
  }
  // Two clips on each track (start 0 and 3000 share nothing), and the group's inner clip.
  EXPECT_EQ(guids.size(), 3u);
  // The clips on the tracks bring two different GUIDs and the inner clip this third one.
  EXPECT_NE(std::find(guids.begin(), guids.end(), MediaGuid(0x9999, 42)), guids.end());
  std::vector<MediaGuid> read;
  EXPECT_TRUE(ReadQuillonProjectMedia(path, &read));
  // Comparing the vectors checks the order as well as the content.
  EXPECT_EQ(read, guids);

  // An empty name lists as the file's name; an MT file is not read; a damaged file
  // lists as invalid.
  QuillonProjectInfo unnamed(PathOf("Untitled 4.mv2"), u"");
  // The name comes from the path alone, with the extension removed. The file does not exist and is
  // not read.
  EXPECT_EQ(unnamed.GetName(), u"Untitled 4");
  QuillonProjectInfo mt(PathOf("Elsewhere.MT"), u"");
  // Succeeds without opening anything, as there is no such file in the folder.
  EXPECT_TRUE(mt.ReadHeader());
  EXPECT_EQ(mt.GetCreatorText(), "MT Project");
  WriteBytes(folder / "Broken.quillon", std::vector<uint8_t>(100, 0x41));
  QuillonProjectInfo broken(PathOf("Broken.quillon"), u"");
  EXPECT_FALSE(broken.ReadHeader());
  // The failed read replaces the name, so the entry still shows up in a list but cannot be taken
  // for a real project.
  EXPECT_EQ(broken.GetName(), u"xxx Invalid Project xxx");
  EXPECT_EQ(broken.GetCreatorText(), "xxxxx");
  EXPECT_TRUE(log.Contains("Error reading project file"));
  std::vector<MediaGuid> none;
  EXPECT_FALSE(ReadQuillonProjectMedia(PathOf("Broken.quillon"), &none));

  // Backups carry their number from the extension's ninth character.
  QuillonProjectInfo backup(PathOf("Listed.quillon12"), u"");
  // The object above was built before its file existed. The file is needed only from ReadHeader
  // on.
  std::filesystem::copy_file(folder / "Listed.quillon", folder / "Listed.quillon12");
  EXPECT_TRUE(backup.ReadHeader());
  // The first eight characters of the extension are ".quillon", so the number starts at the ninth
  // and reads 12.
  EXPECT_EQ(backup.GetExtensionNumber(), 12);
  EXPECT_TRUE(backup.IsBackupOrForeign());
}

TEST_F(ProjectFileTest, OldInformationObjectKeepsNoNameBelowVersion19) {
  // The two versions lie on either side of the change: both files are given the same name, and
  // only the one of version 19 returns it.
  for (const auto& [version, name] : {std::pair{18, u""}, std::pair{19, u"Named"}}) {
    const std::u16string path = PathOf("Old" + std::to_string(version) + ".quillon");
    {
      FileArchive archive;
      archive.SetVersionToWrite(version);
      archive.Create(true, path.c_str());
      Ptr<QuillonProjectInfo> info(new QuillonProjectInfo());
      info->SetName(u"Named");
      info->SetNotes(u"Kept");
      info->projectNumberA = 5;
      // At these versions the information has no chunk and is stored as an ordinary object among
      // the others.
      archive.AddObject(Ptr<VObject>(info));
      archive.StoreAll();
    }
    FileArchive archive;
    archive.Create(false, path.c_str());
    const VProjectInfo* read = dynamic_cast<const VProjectInfo*>(archive.GetNextObject().get());
    ASSERT_NE(read, nullptr) << version;
    EXPECT_EQ(read->name, name) << version;
    // Notes and number are kept in both versions, so an empty name at 18 is not a sign of a failed
    // read.
    EXPECT_EQ(read->notes, u"Kept");
    EXPECT_EQ(read->projectNumberA, 5);
  }
}

}  // namespace
