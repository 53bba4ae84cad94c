// The main frame's project commands on a real edit engine and base folder: the names
// and track counts of new projects, the lock another holder keeps on a project file
// (read-only, Save refused, Save As clearing it), the files and formats Open and Save As
// refuse, the recent-file list, and the start-up project with its crash recovery. No
// command leaves the worker threads paused.
#include "gui/frame/ProjectFileCommands.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "formats/project/Mervale2Context.h"
#include "formats/project/QuillonContext.h"
#include "media/store/MediaGuid.h"
#include "mixer/StudioModelEditAdapter.h"
#include "platform/NativePath.h"
#include "platform/WinText.h"
#include "platform/tests/ScopedTempFolder.h"
#include "runtime/AppFolders.h"
#include "runtime/HeadlessUI.h"
#include "runtime/RegistryConfig.h"
#include "runtime/tests/ConfigTestSupport.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/edit/EditEngineStudio.h"
#include "timeline/edit/EditProject.h"
#include "timeline/edit/ProjectInfo.h"

namespace {

namespace fs = std::filesystem;

// Gives each test an empty base folder, an installed edit engine and commands that answer to a
// scripted user interface. The settings start from user mode 0, no video mode and no loading of
// the last project; a test that needs others changes them itself.
class ProjectCommandsTest : public ::testing::Test {
 protected:
  // The order matters: the base folder is set before the start-up folders are made in it, the
  // studio and the engine are installed before anything works on them, and the commands come last
  // because they take references to the engine and the workers.
  void SetUp() override {
    m_settings = g_globalSetupSettings;
    g_globalSetupSettings.userMode = 0;
    g_globalSetupSettings.inVideoMode = false;
    g_globalSetupSettings.loadLastProject = 0;
    // The base folder is process-wide: it is put back for the tests after these.
    m_previousBase = GetBaseFolder();
    SetBaseDirectory(NativeToProgramPath(m_base.Path().string()).c_str());
    CreateStartUpFolders();
    SetGlobalUI(&m_ui);
    m_studio = MakeStudioModelEditAdapter();
    EditEngineStudio::Install(m_studio.get());
    m_edit = std::make_unique<EditEngine>();
    EditEngine::Install(m_edit.get());
    m_workers = std::make_unique<MainFrameWorkers>(*m_edit);
    m_commands = std::make_unique<ProjectFileCommands>(*m_edit, *m_workers);
  }
  // The pause check runs after every test, while the workers still exist. Then everything goes in
  // the reverse order of SetUp: commands, workers, engine, so that no object outlives one it was
  // given by reference. Each global pointer is cleared before its object is destroyed.
  void TearDown() override {
    EXPECT_FALSE(m_workers->IsPaused());
    m_commands.reset();
    m_workers.reset();
    EditEngine::Install(nullptr);
    m_edit.reset();
    EditEngineStudio::Install(nullptr);
    SetGlobalUI(nullptr);
    // Some tests raise the crash flag; left set, it would make a later start-up offer a recovery.
    SetExceptionOccuredFlag(0);
    g_globalSetupSettings = m_settings;
    SetBaseDirectory(m_previousBase.c_str());
  }
  std::u16string m_previousBase;

  fs::path Projects() const { return fs::path(plat::ToNativePath(std::u16string_view(GetProjectsFolder()))); }
  static std::u16string Program(const fs::path& native) { return NativeToProgramPath(native.string()); }
  std::string Native(const std::u16string& path) const { return plat::ToNativePath(std::u16string_view(path)); }
  // Finds the text anywhere inside a line of the transcript, so a test can name just the part of a
  // message it cares about.
  bool Said(const std::u16string& text) const {
    for (const std::u16string& line : m_ui.Transcript()) {
      if (line.find(text) != std::u16string::npos) return true;
    }
    return false;
  }
  // Counts lines, not occurrences: a line that holds the text twice adds 1.
  int Asked(const std::u16string& text) const {
    int n = 0;
    for (const std::u16string& line : m_ui.Transcript()) n += line.find(text) != std::u16string::npos ? 1 : 0;
    return n;
  }
  // Replaces what the file held. With 0 bytes it leaves an existing but empty file, which the
  // numbering of new projects treats differently from a filled one.
  static void Fill(const fs::path& file, std::size_t bytes) {
    std::ofstream out(file, std::ios::binary);
    out << std::string(bytes, 'x');
  }
  /// A saved native project at `name` in the projects folder, left open.
  std::u16string SavedProject(const char* name) {
    const std::u16string path = Program(Projects() / name);
    EXPECT_TRUE(m_commands->NewProject(2, path));
    // Returns the path as the engine holds it, so that later comparisons with GetProjectPath do
    // not depend on how the argument was spelled.
    return m_edit->GetProjectPath();
  }

  // Members are destroyed from last to first, so the configuration and base folders outlive the
  // engine and the commands that work in them.
  ScopedConfigFolder m_config;
  ScopedTempFolder m_base{"orvix-projects"};
  GlobalSetupSettings m_settings;
  HeadlessUI m_ui;
  // TearDown only uninstalls the studio; it is destroyed with the fixture, after the engine.
  std::unique_ptr<EditEngineStudio> m_studio;
  std::unique_ptr<EditEngine> m_edit;
  std::unique_ptr<MainFrameWorkers> m_workers;
  std::unique_ptr<ProjectFileCommands> m_commands;
};

TEST(ProjectFileCommandsRules, DefaultTrackCounts) {
  struct Case {
    int userMode, videoMode;
    bool plusEight;
    int32_t tracks;
  };
  // In user mode 1 the video mode decides: 1 gives 8 tracks, 2 gives 2, and 0 gives 4, or 8 with
  // plusEight. The cases of mode 3 give 6 and those of modes 0 and 2 give 2, whatever their other
  // values.
  for (const Case c : {Case{1, 1, false, 8}, Case{1, 0, false, 4}, Case{1, 0, true, 8}, Case{1, 2, false, 2},
                       Case{3, 1, false, 6}, Case{3, 0, true, 6}, Case{0, 1, false, 2}, Case{2, 0, true, 2}}) {
    EXPECT_EQ(ProjectFileCommands::DefaultTrackCount(c.userMode, c.videoMode, c.plusEight), c.tracks)
        << c.userMode << ' ' << c.videoMode << ' ' << c.plusEight;
  }
}

TEST(ProjectFileCommandsRules, KindsOfContextsAndOfSaveAsPaths) {
  QuillonContext native(nullptr);
  Mervale2Context earlier(nullptr);
  EXPECT_EQ(ProjectFileCommands::ProjectKindFromName(&native), 3);
  EXPECT_EQ(ProjectFileCommands::ProjectKindFromName(&earlier), 0);
  // No context gives 255, while a path of unknown kind gives -1 below; callers cannot test both
  // with one value.
  EXPECT_EQ(ProjectFileCommands::ProjectKindFromName(nullptr), 255);
  struct Case {
    const char16_t* path;
    int kind;
  };
  // The extension alone decides, in capitals or small letters. An extension on a folder does not
  // count: C:\P.quillon\Song has none of its own and gives -1.
  for (const Case c : {Case{u"C:\\P\\Song.quillon", 3}, Case{u"C:\\P\\Song.QUILLON", 3}, Case{u"Song.mv2", 0},
                       Case{u"Song.MT", 1}, Case{u"Song.wav", -1}, Case{u"C:\\P.quillon\\Song", -1},
                       Case{u"Song", -1}}) {
    EXPECT_EQ(ProjectFileCommands::ProjectKindFromPath(c.path), c.kind) << plat::Utf16ToUtf8(c.path);
  }
}

TEST_F(ProjectCommandsTest, NewProjectsTakeTheFirstFreeOrEmptyNumberThenBlankProject) {
  // Numbers 1 and 2 hold data and are passed over. Number 3 exists with 0 bytes, counts as free
  // and is taken.
  Fill(Projects() / "New Project1.QUILLON", 10);
  Fill(Projects() / "New Project2.QUILLON", 10);
  Fill(Projects() / "New Project3.QUILLON", 0);
  // A track count of 0 asks for the default of the user mode; the 3 passed further down is taken
  // as it is.
  ASSERT_TRUE(m_commands->NewProject(0, u""));
  EXPECT_EQ(fs::path(Native(m_edit->GetProjectPath())).filename(), "New Project3.QUILLON");
  EXPECT_GT(fs::file_size(Projects() / "New Project3.QUILLON"), 0u);
  EXPECT_EQ(m_edit->GetTrackCount(), 2);  // "User Mode" 0
  // Fills every number up to 99 that is still free. Number 3 now holds a real project, so no
  // number is left and the next new project falls back to the blank name.
  for (int n = 1; n <= 99; ++n) {
    if (!fs::exists(Projects() / ("New Project" + std::to_string(n) + ".QUILLON"))) {
      Fill(Projects() / ("New Project" + std::to_string(n) + ".QUILLON"), 10);
    }
  }
  ASSERT_TRUE(m_commands->NewProject(3, u""));
  EXPECT_EQ(fs::path(Native(m_edit->GetProjectPath())).filename(), "Blank Project.QUILLON");
  EXPECT_EQ(m_edit->GetTrackCount(), 3);
  // Another new project takes the name again but leaves the file that holds one.
  const auto blankSize = fs::file_size(Projects() / "Blank Project.QUILLON");
  // Seven bytes stand in for someone's data: if the command wrote the file again, the size would
  // change.
  Fill(Projects() / "Blank Project.QUILLON", 7);
  ASSERT_TRUE(m_commands->NewProject(2, u""));
  EXPECT_EQ(fs::path(Native(m_edit->GetProjectPath())).filename(), "Blank Project.QUILLON");
  EXPECT_EQ(fs::file_size(Projects() / "Blank Project.QUILLON"), 7u);
  // Shows that a written blank project is larger than 7 bytes, without which the size check above
  // would prove nothing.
  EXPECT_GT(blankSize, 7u);
}

TEST_F(ProjectCommandsTest, AHeldProjectOpensReadOnlyRefusesSaveAndSaveAsClearsIt) {
  const std::u16string path = SavedProject("Held.quillon");
  // Opening another project makes the engine let go of the first file, so that the claim below can
  // succeed.
  ASSERT_TRUE(m_commands->NewProject(2, Program(Projects() / "Other.quillon")));
  // Another process holds the project file as the program does.
  const int other = ::open(Native(path).c_str(), O_RDWR);
  ASSERT_GE(other, 0);
  // The zeroed start and length make the lock cover the whole file, and this kind of lock also
  // requires the process id in it to be 0.
  struct flock claim {};
  claim.l_type = F_WRLCK;
  claim.l_whence = SEEK_SET;
  // An F_OFD_SETLK lock belongs to the open file description, not to the process. That lets this
  // test play the other holder from the same process, where an ordinary fcntl lock would not
  // conflict with the program's own. The call does not wait; it fails if the file is still held.
  ASSERT_EQ(::fcntl(other, F_OFD_SETLK, &claim), 0);

  ASSERT_TRUE(m_commands->OpenProjectByName(path, true, false));
  EXPECT_TRUE(m_edit->IsProjectReadOnly());
  EXPECT_TRUE(Said(u"Project owned by another workstation, changes can not be saved"));
  // Taken before the refused save, so that the comparison after it shows the file was not written.
  const auto before = fs::last_write_time(Native(path));
  EXPECT_FALSE(m_commands->FileSave());
  EXPECT_TRUE(Said(u"The project is read only. Do a Save-As"));
  EXPECT_EQ(fs::last_write_time(Native(path)), before);

  // Neither of the two folders exists yet; Save As has to make them.
  const std::u16string copy = Program(Projects() / "Copy" / "Deeper" / "Mine.quillon");
  ASSERT_TRUE(m_commands->PerformSaveAs(copy));
  EXPECT_FALSE(m_edit->IsProjectReadOnly());
  EXPECT_TRUE(fs::is_regular_file(Native(copy)));
  EXPECT_EQ(m_edit->GetProjectPath(), copy);
  EXPECT_EQ(m_edit->GetProjectInfo()->GetName(), u"Mine");
  // Saving works again although the other holder still has its lock, because that lock is on the
  // old file and the open project is now the copy.
  EXPECT_TRUE(m_commands->FileSave());
  EXPECT_EQ(m_commands->RecentFiles().front(), copy);
  ::close(other);
}

TEST_F(ProjectCommandsTest, OpenRefusesWhatIsNotANativeProjectAndSaysSo) {
  const std::u16string path = SavedProject("Kept.quillon");
  // Both copies hold a valid project, so they can only be refused for their names. A backup name
  // needs the dash after the extension, as in Kept.quillon-Backup1 further down.
  fs::copy_file(Native(path), Projects() / "Kept.QUILLONbackup");
  fs::copy_file(Native(path), Projects() / "Kept.wav");
  struct Case {
    std::u16string name;
    const char16_t* said;
  };
  for (const Case& c : {Case{Program(Projects() / "Kept.wav"), u"Unsupported file format"},
                        Case{Program(Projects() / "Kept.QUILLONbackup"), u"Unsupported file format"},
                        Case{Program(Projects() / "Gone.quillon"), u"Could not find project file"},
                        Case{u"\\\\server\\share\\Kept.quillon", u"Project file is not local"},
                        Case{u"Missing.quillon", nullptr}}) {
    m_ui.ClearAnswers();
    EXPECT_FALSE(m_commands->OpenProjectByName(c.name, false, false)) << plat::Utf16ToUtf8(c.name);
    if (c.said != nullptr) {
      EXPECT_TRUE(Said(c.said)) << plat::Utf16ToUtf8(c.name);
    }
    // A refused open must leave the project that was open before it in place.
    EXPECT_EQ(m_edit->GetProjectPath(), path) << plat::Utf16ToUtf8(c.name);
  }
  // A bare file name is found in the projects folder; its backup copies open too.
  ASSERT_TRUE(m_commands->NewProject(2, Program(Projects() / "Elsewhere.quillon")));
  EXPECT_TRUE(m_commands->OpenProjectByName(u"Kept.quillon", false, false));
  EXPECT_EQ(m_edit->GetProjectPath(), path);
  fs::copy_file(Native(path), Projects() / "Kept.quillon-Backup1");
  EXPECT_TRUE(m_commands->OpenProjectByName(Program(Projects() / "Kept.quillon-Backup1"), false, false));
}

TEST_F(ProjectCommandsTest, ABackupCopyIsNotSavedInPlaceAndOtherFormatsSayWhy) {
  SavedProject("Plain.quillon");
  // Index -1 reaches the open project: the flag set here is what makes the save refuse.
  m_edit->GetEditProject(-1)->isBackup = 1;
  EXPECT_FALSE(m_commands->FileSave());
  EXPECT_TRUE(Said(u"The project is a backup. Do a Save-As"));
  m_edit->GetEditProject(-1)->isBackup = 0;
  EXPECT_FALSE(m_commands->PerformSaveAs(Program(Projects() / "Plain.wav")));
  EXPECT_TRUE(Said(u"Unknown filetype chosen"));
  // Unlike .wav, .mv2 is a known kind of project, so the refusal names the format to use instead.
  EXPECT_FALSE(m_commands->PerformSaveAs(Program(Projects() / "Plain.mv2")));
  EXPECT_TRUE(Said(u"save it as .quillon"));
  // The refusal comes before a file is made, and the open project keeps its native context.
  EXPECT_FALSE(fs::exists(Projects() / "Plain.mv2"));
  EXPECT_EQ(ProjectFileCommands::ProjectKindFromName(m_edit->GetContext().get()), 3);
}

TEST_F(ProjectCommandsTest, AutoSaveSavesOnlyWhatSaveWould) {
  const std::u16string path = SavedProject("Auto.quillon");
  const auto size = fs::file_size(Native(path));
  EXPECT_FALSE(m_commands->AutoSave());  // nothing changed
  // The change mark stays set through the next two refusals, so the backup flag and then the
  // read-only flag are the only reasons left for them.
  m_edit->GetEditProject(-1)->modified = 1;
  m_edit->GetEditProject(-1)->isBackup = 1;
  EXPECT_FALSE(m_commands->AutoSave());  // never a backup copy in place
  m_edit->GetEditProject(-1)->isBackup = 0;
  m_edit->GetEditProject(-1)->readOnly = 1;
  EXPECT_FALSE(m_commands->AutoSave());
  EXPECT_EQ(fs::file_size(Native(path)), size);
  // A refused auto-save must not leave a backup copy behind either.
  EXPECT_FALSE(fs::exists(Native(path) + "-Backup1"));
  m_edit->GetEditProject(-1)->readOnly = 0;
  EXPECT_TRUE(m_commands->AutoSave());
  EXPECT_TRUE(Said(u"Auto-Saving project file"));
  EXPECT_EQ(m_edit->GetEditProject(-1)->modified, 0);
}

TEST_F(ProjectCommandsTest, TheRecentListKeepsSixNewestFirstAndForgetsAMissingFile) {
  // Eight entries go into a list of six, which leaves 8, 7, 6, 5, 4, 3.
  for (int i = 1; i <= 8; ++i) m_commands->AddRecentFile(plat::Utf8ToUtf16("C:\\P\\" + std::to_string(i) + ".quillon"));
  // Entry 5 moves to the front in its new spelling instead of being added: 5, 8, 7, 6, 4, 3. The
  // size stays six and 3 stays last.
  m_commands->AddRecentFile(u"C:\\P\\5.QUILLON");  // the same file in other letters moves up
  const std::vector<std::u16string> recent = m_commands->RecentFiles();
  ASSERT_EQ(recent.size(), 6u);
  EXPECT_EQ(recent[0], u"C:\\P\\5.QUILLON");
  EXPECT_EQ(recent[1], u"C:\\P\\8.quillon");
  EXPECT_EQ(recent[5], u"C:\\P\\3.quillon");
  // A recent entry whose file is gone leaves the list, and a new project is made.
  ASSERT_TRUE(m_commands->OpenRecent(0));
  EXPECT_TRUE(Said(u"Could not find project file in recent files"));
  ASSERT_EQ(m_commands->RecentFiles().size(), 5u);
  EXPECT_EQ(m_commands->RecentFiles()[0], u"C:\\P\\8.quillon");
  EXPECT_EQ(fs::path(Native(m_edit->GetProjectPath())).filename(), "New Project1.QUILLON");
}

TEST(ProjectFileCommandsRules, RecentMenuTextsNumberTheEntriesAndShortenLongPaths) {
  struct Case {
    int index;
    std::u16string path;
    std::u16string shown;
  };
  // The number shown is the index plus one, after the & that marks the menu's access key. The
  // limit of 40 counts the path alone, without that prefix: the path to Reel 123456 has 40
  // characters and stays whole, while Reel 1234567 makes 41 and loses its first folder.
  const Case cases[] = {
      {0, u"D:\\Work\\Reel 1.quillon", u"&1 D:\\Work\\Reel 1.quillon"},
      // 40 characters exactly stay whole.
      {1, u"D:\\Projects\\Features\\Reel 123456.quillon", u"&2 D:\\Projects\\Features\\Reel 123456.quillon"},
      {1, u"D:\\Projects\\Features\\Reel 1234567.quillon", u"&2 D:\\...\\Features\\Reel 1234567.quillon"},
      // Folders go from the front until the rest fits.
      {2, u"D:\\Projects\\Features 2026\\The Long One\\Reel 3.quillon",
       u"&3 D:\\...\\The Long One\\Reel 3.quillon"},
      {3, u"D:\\Projects\\Features 2026\\The Longest Of Them All\\Reel 4.quillon",
       u"&4 D:\\...\\Reel 4.quillon"},
      // A file name too long for even that is shown alone.
      {5, u"D:\\Projects\\A Very Long Project Name For A Feature Film.quillon",
       u"&6 A Very Long Project Name For A Feature Film.quillon"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ProjectFileCommands::RecentMenuText(c.index, c.path), c.shown) << plat::Utf16ToUtf8(c.path);
  }
}

// A command that asks to save the open project asks once, also when what it does next
// (a new project in place of a recent file that is gone) would ask again.
TEST_F(ProjectCommandsTest, TheSaveQuestionIsAskedOncePerCommand) {
  int asked = 0;
  // Answering true lets the command go on; the counter shows how often it asked.
  m_commands->querySaveModified = [&asked] {
    ++asked;
    return true;
  };
  m_commands->AddRecentFile(Program(Projects() / "Gone.quillon"));
  ASSERT_TRUE(m_commands->OpenRecent(0));
  EXPECT_EQ(asked, 1);
  // The question comes even though the open then fails, so the count rises here too.
  EXPECT_FALSE(m_commands->OpenProjectByName(Program(Projects() / "Gone.quillon"), true, false));
  EXPECT_EQ(asked, 2);
  ASSERT_TRUE(m_commands->NewProject(2, u""));
  EXPECT_EQ(asked, 3);
  // A No keeps the open project.
  m_commands->querySaveModified = [&asked] {
    ++asked;
    return false;
  };
  const std::u16string open = m_edit->GetProjectPath();
  // Both commands ask, are told no and return false, which takes the count from 3 to 5 and leaves
  // the path alone.
  EXPECT_FALSE(m_commands->OpenRecent(0));
  EXPECT_FALSE(m_commands->NewProject(2, u""));
  EXPECT_EQ(m_edit->GetProjectPath(), open);
  EXPECT_EQ(asked, 5);
}

// The end of the start-up clears the safe-mode flag and deletes the waveform profiles that
// temporary media of an earlier run left, keeping those of media with a lasting identity.
TEST_F(ProjectCommandsTest, StartUpDeletesTheProfilesOfTemporaryMedia) {
  // The second word becomes 0xEEEEEEEE00000003. The widening to 64 bits has to come before the
  // shift, since shifting a 32-bit value by 32 is undefined.
  const MediaGuid temporary(0, (uint64_t{0xEEEEEEEEu} << 32) | 3);
  const MediaGuid lasting(0x0000000200000000ull, 0x1234);
  const fs::path temporaryFile = Native(temporary.MakeProfileFileName(0));
  const fs::path lastingFile = Native(lasting.MakeProfileFileName(1));
  fs::create_directories(temporaryFile.parent_path());
  Fill(temporaryFile, 64);
  Fill(lastingFile, 64);
  SetSafeModeFlag(1);
  m_commands->StartUpProject();
  m_commands->FinishStartUp();
  EXPECT_FALSE(GetSafeModeFlag());
  EXPECT_FALSE(fs::exists(temporaryFile));
  EXPECT_TRUE(fs::exists(lastingFile));
}

TEST_F(ProjectCommandsTest, ACrashIsOfferedOnceAndAnEmptyRecoveryNameStillStarts) {
  SetExceptionOccuredFlag(1);
  SetExceptionProjectName(u"");
  // The answer is queued before the start-up, which asks its question and reads the reply within
  // the one call.
  m_ui.PushAnswer(u"yes");
  m_commands->StartUpProject();
  EXPECT_EQ(Asked(u"Would you like to attempt a recovery?"), 1);
  EXPECT_TRUE(Said(u"Exception project could not be found"));
  // The flag is cleared even though the recovery failed; this is what keeps the second start below
  // from asking again.
  EXPECT_FALSE(GetExceptionOccuredFlag());
  EXPECT_FALSE(m_edit->GetProjectPath().empty());  // a project to work in all the same
  // The next start asks nothing.
  m_commands->StartUpProject();
  EXPECT_EQ(Asked(u"Would you like to attempt a recovery?"), 1);
}

TEST_F(ProjectCommandsTest, ARecoveryProjectIsOpenedAndNoMakesANewOne) {
  const std::u16string saved = SavedProject("Recover.quillon");
  SetExceptionProjectName(saved.c_str());
  // Moves the engine to another project, so that finding the saved path afterwards proves the
  // recovery opened it.
  ASSERT_TRUE(m_commands->NewProject(2, Program(Projects() / "Meanwhile.quillon")));
  SetExceptionOccuredFlag(1);
  m_ui.PushAnswer(u"yes");
  m_commands->StartUpProject();
  EXPECT_EQ(m_edit->GetProjectPath(), saved);
  // The first start cleared the flag, so the crash has to be staged again for the answer No.
  SetExceptionOccuredFlag(1);
  g_globalSetupSettings.loadLastProject = 1;  // No wins over the last project
  m_ui.PushAnswer(u"no");
  m_commands->StartUpProject();
  // Number 1 is still free because the projects made so far in this test had names of their own.
  EXPECT_EQ(fs::path(Native(m_edit->GetProjectPath())).filename(), "New Project1.QUILLON");
}

TEST_F(ProjectCommandsTest, LoadLastProjectOpensTheNewestAndWithAnEmptyListMakesANewProject) {
  g_globalSetupSettings.loadLastProject = 1;
  m_commands->StartUpProject();
  EXPECT_EQ(fs::path(Native(m_edit->GetProjectPath())).filename(), "New Project1.QUILLON");
  // Finding nothing to load must not switch the setting off.
  EXPECT_EQ(g_globalSetupSettings.loadLastProject, 1);
  const std::u16string last = SavedProject("Last.quillon");
  ASSERT_TRUE(m_commands->NewProject(2, Program(Projects() / "Later.quillon")));
  // Puts the older project at the front of the list. The start-up then has to follow the list and
  // not the project made or opened last.
  m_commands->AddRecentFile(last);
  m_commands->StartUpProject();
  EXPECT_EQ(m_edit->GetProjectPath(), last);
}

TEST_F(ProjectCommandsTest, CommandsThatFailLeaveTheWorkersRunning) {
  // The threads really run here, so a command that fails and forgets to resume them would be
  // caught.
  m_workers->StartCacheAndProfileThreads(2);
  EXPECT_FALSE(m_commands->OpenProjectByName(Program(Projects() / "None.quillon"), false, false));
  EXPECT_FALSE(m_commands->PerformSaveAs(Program(Projects() / "None.aif")));
  // A project file that is a folder cannot be made.
  fs::create_directories(Projects() / "Folder.quillon");
  EXPECT_FALSE(m_commands->NewProject(2, Program(Projects() / "Folder.quillon")));
  EXPECT_FALSE(m_workers->IsPaused());
  // Beyond the pause flag, the threads must finish passes within a minute, which they could not do
  // while stopped.
  EXPECT_TRUE(m_workers->WaitForPasses(60000));
}

}  // namespace
