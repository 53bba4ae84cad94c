// The main frame's imports and backups on a real edit engine and media store: which
// reader a QN list's head chooses, the 2 GiB limit of OMF files, the read-only refusal
// of every import, the tracks of another native project added with an undo point, the
// export option records kept from one export to the next, the import of an archived project from a folder onto a small tmpfs
// media device (the space margin, the files that are not native, the copies checked
// with cmp), and the backup of a project into a folder (its log, its copies checked with
// cmp, the refusal of two media files of one name).
#include "gui/frame/InterchangeCommands.h"
#include "gui/frame/MediaBackupCommands.h"

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <vector>

#include "base/tests/LogCapture.h"
#include "formats/project/FileFormatPluginManager.h"
#include "gui/draw/MenuResource.h"
#include "gui/frame/MainFrameMenus.h"
#include "gui/frame/ProjectFileCommands.h"
#include "jobs/BackgroundTaskManager.h"
#include "jobs/VBackgroundTaskManager.h"
#include "runtime/ConfigSections.h"
#include "media/store/VContext.h"
#include "media/store/tests/DataSourceManagerFixture.h"
#include "mixer/StudioModelEditAdapter.h"
#include "platform/DriveTable.h"
#include "platform/NativePath.h"
#include "platform/WinText.h"
#include "runtime/tests/ConfigTestSupport.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/edit/EditEngineStudio.h"
#include "timeline/edit/EditProject.h"
#include "timeline/edit/ImportClips.h"
#include "platform/tests/StreamBytes.h"

namespace {

namespace fs = std::filesystem;

class InterchangeTest : public DataSourceManagerTest {
 protected:
  void SetUp() override {
    DataSourceManagerTest::SetUp();
    // The commands name the files, archives and back-up targets of these tests (folders of
    // their own in the program's temporary folder) by their Z: paths, so Z: is the root
    // here; a rescan does not probe it, since no settings of the test made it a media device.
    plat::DriveTable::Get().ClearMapping('Z');
    m_settings = g_globalSetupSettings;
    g_globalSetupSettings.userMode = 0;
    g_globalSetupSettings.inVideoMode = false;
    CreateStartUpFolders();
    m_studio = MakeStudioModelEditAdapter();
    EditEngineStudio::Install(m_studio.get());
    m_edit = std::make_unique<EditEngine>();
    EditEngine::Install(m_edit.get());
    m_workers = std::make_unique<MainFrameWorkers>(*m_edit);
    m_projects = std::make_unique<ProjectFileCommands>(*m_edit, *m_workers);
    m_commands = std::make_unique<InterchangeCommands>(*m_edit, *m_workers);
    m_commands->imported = [this] { ++m_refreshes; };
    m_commands->newProject = [this] { return m_projects->NewProject(2, u""); };
    m_commands->openProject = [this](const std::u16string& path) {
      return m_projects->OpenProjectByName(path, false, true);
    };
    m_commands->openDialog = [this] { ++m_openDialogs; };
    ASSERT_TRUE(m_projects->NewProject(2, u""));
    Slot()->modified = 0;
  }
  void TearDown() override {
    EXPECT_FALSE(m_workers->IsPaused());
    m_commands.reset();
    m_projects.reset();
    m_workers.reset();
    EditEngine::Install(nullptr);
    m_edit.reset();
    EditEngineStudio::Install(nullptr);
    g_globalSetupSettings = m_settings;
    DataSourceManagerTest::TearDown();
  }

  EditProject* Slot() { return m_edit->GetEditProject(-1); }
  /// What the user is told from now on.
  void Mark() { m_mark = ui.Transcript().size(); }
  bool Told(const std::u16string& text) const {
    const std::vector<std::u16string> lines = ui.Transcript();
    for (std::size_t i = m_mark; i < lines.size(); ++i) {
      if (lines[i].find(text) != std::u16string::npos) return true;
    }
    return false;
  }
  std::u16string Write(const std::string& name, const std::string& bytes) {
    std::ofstream(m_files.Path() / name, std::ios::binary) << bytes;
    return NativeToProgramPath((m_files.Path() / name).string());
  }
  std::u16string Sparse(const std::string& name, int64_t bytes) {
    const fs::path file = m_files.Path() / name;
    EXPECT_EQ(std::system(("truncate -s " + std::to_string(bytes) + " '" + file.string() + "'").c_str()), 0);
    return NativeToProgramPath(file.string());
  }

  ScopedConfigFolder m_config;
  ScopedTempFolder m_files{"orvix-interchange"};
  GlobalSetupSettings m_settings;
  std::unique_ptr<EditEngineStudio> m_studio;
  std::unique_ptr<EditEngine> m_edit;
  std::unique_ptr<MainFrameWorkers> m_workers;
  std::unique_ptr<ProjectFileCommands> m_projects;
  std::unique_ptr<InterchangeCommands> m_commands;
  int m_refreshes = 0;
  int m_openDialogs = 0;
  std::size_t m_mark = 0;
};

TEST_F(InterchangeTest, TheFirstTwelveBytesChooseTheQnReader) {
  const std::string qn3 = "REVISION = 3\nPROJECT \"Old show\" {\nSRATE = 48000\nFRAMERATE = 25\n}\n";
  const struct {
    std::string text;
    const char* logged;   // the reader chosen, or null when the file is not read
    const char16_t* told;  // what the user is told, or null
    bool imported;
  } cases[] = {
      {qn3, "as a QN3 edit list", nullptr, true},
      {"REVISION = 4\nPROJECT \"p\" { }\n", "as a QN4 edit list", u"Failed to parse file", false},
      {"revision = 3\nPROJECT \"p\" { }\n", "as a QN4 edit list", u"Failed to parse file", false},
      {"REVISION = ", nullptr, u"Failed to read", false},
  };
  for (const auto& c : cases) {
    LogCapture log;
    Mark();
    Slot()->modified = 0;
    const std::u16string path = Write("list.qn", c.text);
    EXPECT_EQ(m_commands->DoImportQnFile(path), c.imported) << c.text;
    if (c.logged != nullptr) {
      EXPECT_TRUE(log.Contains(c.logged)) << c.text;
    } else {
      EXPECT_FALSE(log.Contains("edit list")) << c.text;
      // A file that is not read leaves the project as it was.
      EXPECT_EQ(Slot()->modified, 0) << c.text;
    }
    if (c.told != nullptr) {
      EXPECT_TRUE(Told(std::u16string(c.told) + u" " + path)) << c.text;
    }
    if (c.imported) {
      EXPECT_EQ(Slot()->modified, 1) << c.text;
    }
  }
  EXPECT_EQ(m_refreshes, 1);
  Mark();
  EXPECT_FALSE(m_commands->DoImportQnFile(NativeToProgramPath((m_files.Path() / "missing.qn").string())));
  EXPECT_TRUE(Told(u"Failed to open"));
}

TEST_F(InterchangeTest, OmfFilesOfTwoGigabytesAreRefusedAndOneByteLessIsRead) {
  const std::u16string big = Sparse("big.omf", InterchangeCommands::kOmfSizeLimit);
  EXPECT_FALSE(m_commands->DoImportOmfFile(big));
  EXPECT_TRUE(Told(u"Sorry file too large.  Files must be under 2.0 gigabytes."));
  EXPECT_EQ(Slot()->modified, 0);

  Mark();
  LogCapture log;
  const std::u16string under = Sparse("under.omf", InterchangeCommands::kOmfSizeLimit - 1);
  m_commands->DoImportOmfFile(under);
  EXPECT_FALSE(Told(u"Sorry file too large"));
  EXPECT_FALSE(log.Contains("Cannot read FILE"));
  // The reader ran (the file is no OMF container, so nothing was placed).
  EXPECT_EQ(Slot()->modified, 1);
}

TEST_F(InterchangeTest, AReadOnlyProjectRefusesEveryImportAndAPickerCancelChangesNothing) {
  const std::u16string file = Write("any.txt", "REVISION = 3 and more");
  using Import = bool (InterchangeCommands::*)(std::u16string);
  const Import imports[] = {&InterchangeCommands::DoImportQnFile,     &InterchangeCommands::DoImportOmfFile,
                            &InterchangeCommands::DoImportAesFile,    &InterchangeCommands::DoImportOpenTLFile,
                            &InterchangeCommands::DoImportThomsonFile, &InterchangeCommands::DoImportNativeFile,
                            &InterchangeCommands::DoImportAafFile};
  m_edit->SetProjectReadOnly(true);
  for (const Import import : imports) {
    Mark();
    EXPECT_FALSE((m_commands.get()->*import)(file));
    EXPECT_TRUE(Told(u"ReadOnly. Cannot import"));
  }
  m_edit->SetProjectReadOnly(false);
  // No file chosen: nothing happens.
  for (const Import import : imports) {
    ui.ClearAnswers();
    ui.PushAnswer(u"cancel");
    EXPECT_FALSE((m_commands.get()->*import)(u""));
  }
  EXPECT_EQ(Slot()->modified, 0);
  EXPECT_EQ(m_refreshes, 0);
  // Without an AAF plug-in the AAF import says so and changes nothing.
  Mark();
  EXPECT_FALSE(m_commands->DoImportAafFile(file));
  EXPECT_TRUE(Told(u"Aaf Plugin not installed"));
  EXPECT_EQ(Slot()->modified, 0);
}

TEST_F(InterchangeTest, AnEditListTypedWithoutExtensionGetsTheKindsAndACancelWritesNothing) {
  const struct {
    const char16_t* path;
    const char16_t* expected;
  } names[] = {{u"C:\\Lists\\reel", u"C:\\Lists\\reel.qn"}, {u"C:\\Lists\\reel.QN", u"C:\\Lists\\reel.QN"},
               {u"C:\\Lists.v2\\reel", u"C:\\Lists.v2\\reel.qn"}, {u"C:\\Lists\\.hidden", u"C:\\Lists\\.hidden.qn"}};
  for (const auto& n : names) EXPECT_EQ(InterchangeCommands::WithDefaultExtension(n.path, u".qn"), n.expected);

  std::vector<std::pair<int, std::u16string>> written;
  m_commands->exportEditList = [&](InterchangeCommands::EditListKind kind, const std::u16string& path) {
    written.emplace_back(int(kind), path);
    return true;
  };
  ui.PushAnswer(u"C:\\Lists\\reel");
  EXPECT_TRUE(m_commands->ExportEditList(InterchangeCommands::kQn4));
  ui.PushAnswer(u"C:\\Lists\\reel");
  EXPECT_TRUE(m_commands->ExportEditList(InterchangeCommands::kOpenTL));
  ui.PushAnswer(u"cancel");
  EXPECT_FALSE(m_commands->ExportEditList(InterchangeCommands::kAes31));
  EXPECT_EQ(written, (std::vector<std::pair<int, std::u16string>>{{2, u"C:\\Lists\\reel.qn"},
                                                                   {0, u"C:\\Lists\\reel.TL"}}));
  EXPECT_TRUE(Told(u"Select file to save as"));
}

TEST_F(InterchangeTest, AnExportAsksAboutOfflineClipsAndHasNoTapeFadesWhileItWrites) {
  // Two events of an AES31 list whose sources are nowhere: two offline clips.
  const std::string list =
      "<ADL>\n<VERSION>\n  (ADL_ID) \"06-0c-d4-e2-d4-31-00-00-00-00-00-00-00-00-00-00\"\n"
      "  (VER_ADL_VERSION) 01.02\n  (VER_CREATOR) \"Hand\"\n</VERSION>\n<PROJECT>\n  (PROJ_TITLE) \"Reel\"\n"
      "</PROJECT>\n<SEQUENCE>\n  (SEQ_SAMPLE_RATE) S48000\n  (SEQ_FRAME_RATE) 25\n"
      "  (SEQ_DEST_START) 00.00.00.00/0000\n</SEQUENCE>\n<SOURCE_INDEX>\n"
      "  (Index) 1 (F) \"gone1.wav\" _ 00.00.00.00/0000 00.00.10.00/0000 _ N\n"
      "  (Index) 2 (F) \"gone2.wav\" _ 00.00.00.00/0000 00.00.10.00/0000 _ N\n</SOURCE_INDEX>\n<EVENT_LIST>\n"
      "(Entry) 1 (Cut) I 1 1 1 00.00.00.00/0000 00.00.00.00/0000 00.00.01.00/0000 _\n"
      "(Entry) 2 (Cut) I 2 1 2 00.00.00.00/0000 00.00.00.00/0000 00.00.01.00/0000 _\n"
      "</EVENT_LIST>\n</ADL>\n";
  ui.PushAnswer(u"cancel");
  ui.PushAnswer(u"yes");
  ASSERT_TRUE(m_commands->DoImportAesFile(Write("gone.adl", list)));
  ASSERT_EQ(m_edit->CountOfflineClips(0), 2);

  int writes = 0, fadeWhileWriting = -1;
  bool throwNow = false;
  m_commands->exportThroughContext = [&](InterchangeCommands::ExportKind, const std::u16string&) {
    ++writes;
    fadeWhileWriting = g_globalSetupSettings.tapeModeFadeDuration;
    if (throwNow) throw std::runtime_error("the writer broke");
    return true;
  };
  g_globalSetupSettings.tapeModeFadeDuration = 480;
  const std::u16string target = NativeToProgramPath((m_files.Path() / "out.adl").string());
  // Declined: nothing written.
  ui.ClearAnswers();  // (the transcript too)
  Mark();
  ui.PushAnswer(u"no");
  EXPECT_FALSE(m_commands->DoExportToContext(target, InterchangeCommands::kExportAes31));
  EXPECT_TRUE(Told(u"2 audio clips are currently OFFLINE and cannot be included in the export."));
  EXPECT_EQ(writes, 0);
  // Accepted: written without tape fades, the setting back afterwards, also after a throw.
  for (const bool fails : {false, true}) {
    throwNow = fails;
    ui.PushAnswer(u"yes");
    EXPECT_EQ(m_commands->DoExportToContext(target, InterchangeCommands::kExportOmf), !fails);
    EXPECT_EQ(fadeWhileWriting, 0);
    EXPECT_EQ(g_globalSetupSettings.tapeModeFadeDuration, 480);
  }
  EXPECT_EQ(writes, 2);
  EXPECT_TRUE(Told(u"Export failed. Check the logs for specific errors"));
}

TEST_F(InterchangeTest, TheExportOptionRecordsLastFromOneExportToTheNext) {
  InterchangeCommands::ProcessExportRecords() = InterchangeCommands::ExportRecords();
  std::u16string folder0 = g_exportSettings.exportProjectFolder;
  std::vector<std::vector<int>> shown;
  const std::u16string target = NativeToProgramPath((m_files.Path() / "reel.adl").string());
  m_commands->aes31OptionsDialog = [&](uint8_t options[3], std::u16string& folder, std::u16string& path) {
    shown.push_back({options[0], options[1], options[2]});
    // The user copies the media and keeps the rate, in another folder.
    options[0] = 1;
    options[1] = 0;
    folder = u"C:\\Exports\\";
    path = target;
    return true;
  };
  int writes = 0;
  m_commands->exportThroughContext = [&](InterchangeCommands::ExportKind, const std::u16string& path) {
    EXPECT_EQ(path, target);
    ++writes;
    return true;
  };
  const uint8_t first[3] = {0, 1, 1};
  const uint8_t other[3] = {1, 1, 1};
  EXPECT_TRUE(m_commands->DoExportToContext(u"", InterchangeCommands::kExportAes31, first));
  // The second export starts from the first one's choices, whatever its caller passes.
  EXPECT_TRUE(m_commands->DoExportToContext(u"", InterchangeCommands::kExportAes31, other));
  EXPECT_EQ(shown, (std::vector<std::vector<int>>{{0, 1, 1}, {1, 0, 1}}));
  EXPECT_EQ(writes, 2);
  // The dialog's folder is the next export's: the OMF name proposed lies in it.
  EXPECT_EQ(std::u16string(g_exportSettings.exportProjectFolder), u"C:\\Exports\\");
  // A cancelled OMF save dialog writes nothing; the composition record has the range.
  ui.PushAnswer(u"cancel");
  EXPECT_FALSE(m_commands->DoExportToContext(u"", InterchangeCommands::kExportOmf));
  EXPECT_EQ(writes, 2);
  // A plug-in export without a plug-in is refused before any dialog.
  const LogCapture log;
  EXPECT_FALSE(m_commands->DoExportToContext(u"", InterchangeCommands::kExportPlugin));
  EXPECT_TRUE(log.Contains("CMainFrame::DoExportToContext: no plugin"));
  EXPECT_EQ(writes, 2);
  std::fill(std::begin(g_exportSettings.exportProjectFolder), std::end(g_exportSettings.exportProjectFolder), u'\0');
  std::copy(folder0.begin(), folder0.end(), g_exportSettings.exportProjectFolder);
}

// A tmpfs of a fixed size as the media drive M:, so its free space is known exactly.
class FolderImportTest : public InterchangeTest {
 protected:
  void SetUp() override {
    InterchangeTest::SetUp();
    if (::mount("tmpfs", m_mount.Path().c_str(), "tmpfs", 0, "size=8m") != 0) {
      GTEST_SKIP() << "a tmpfs cannot be mounted here";
    }
    m_mounted = true;
    plat::DriveTable::Get().SetMapping('M', m_mount.Path().string());
    FormatDevice(u"M:\\", u"Small");
    Start();
    if (HasFatalFailure()) return;
    m_media = fs::path(plat::ToNativePath(std::u16string_view(manager->GetMediaDir(u""))));
    // The archive: a project, a recording made by sox and a note.
    const fs::path archive = m_archive.Path();
    ASSERT_TRUE(m_projects->NewProject(2, NativeToProgramPath((archive / "Reel.quillon").string())));
    ASSERT_EQ(std::system(("sox -q -n -r 48000 -b 16 -c 1 '" + (archive / "TXA_0A1B2C3D_4E5F6071.wav").string() +
                           "' synth 0.5 sine 440 2>/dev/null")
                              .c_str()),
              0);
  }
  void TearDown() override {
    InterchangeTest::TearDown();
    if (m_mounted) ::umount2(m_mount.Path().c_str(), MNT_DETACH);
  }
  int64_t Free() const {
    struct statvfs info {};
    EXPECT_EQ(::statvfs(m_mount.Path().c_str(), &info), 0);
    return int64_t(info.f_bavail) * int64_t(info.f_frsize);
  }
  /// The archive's note sized so that the folder holds `total` bytes.
  void SizeFolderTo(int64_t total) {
    int64_t others = 0;
    for (const auto& entry : fs::directory_iterator(m_archive.Path())) {
      if (entry.is_regular_file() && entry.path().filename() != "notes.txt") others += int64_t(entry.file_size());
    }
    ASSERT_GT(total, others);
    ASSERT_EQ(std::system(("truncate -s " + std::to_string(total - others) + " '" +
                           (m_archive.Path() / "notes.txt").string() + "'")
                              .c_str()),
              0);
  }
  std::u16string Chosen() const { return NativeToProgramPath(m_archive.Path().string()); }

  ScopedTempFolder m_mount{"orvix-tmpfs"};
  ScopedTempFolder m_archive{"orvix-archive"};
  bool m_mounted = false;
  fs::path m_media;
};

TEST_F(FolderImportTest, SpaceForLessThan105PercentIsRefusedAndTheCopiesMatchTheirSources) {
  // An empty file whose name the program would read as a path out of the folder.
  std::ofstream(m_archive.Path() / "..\\Escaped.quillon", std::ios::binary).flush();
  // Free space of 104 % of the folder: refused, nothing copied.
  SizeFolderTo(Free() * 100 / 104);
  ui.PushAnswer(Chosen());
  EXPECT_FALSE(m_commands->ImportProjectFromFolder());
  EXPECT_TRUE(Told(u"Insufficient space available to import"));
  EXPECT_FALSE(fs::exists(m_media / "TXA_0A1B2C3D_4E5F6071.wav"));

  // 105 %: the media and the project are copied, the note is named and skipped, and
  // the copied project is opened.
  Mark();
  SizeFolderTo(Free() * 100 / 105);
  ui.PushAnswer(Chosen());
  EXPECT_TRUE(m_commands->ImportProjectFromFolder());
  EXPECT_FALSE(Told(u"Insufficient space"));
  EXPECT_TRUE(Told(u"File: notes.txt - not in Orvix native format."));
  EXPECT_FALSE(Told(u"Import from folder cancelled"));
  const fs::path copied = m_media / "TXA_0A1B2C3D_4E5F6071.wav";
  ASSERT_TRUE(fs::exists(copied));
  EXPECT_EQ(std::system(("cmp -s '" + copied.string() + "' '" + (m_archive.Path() / "TXA_0A1B2C3D_4E5F6071.wav").string() + "'")
                            .c_str()),
            0);
  const fs::path project = fs::path(plat::ToNativePath(std::u16string_view(GetProjectsFolder()))) / "Reel.quillon";
  ASSERT_TRUE(fs::exists(project));
  EXPECT_EQ(std::system(("cmp -s '" + project.string() + "' '" + (m_archive.Path() / "Reel.quillon").string() + "'")
                            .c_str()),
            0);
  EXPECT_EQ(fs::path(plat::ToNativePath(std::u16string_view(m_edit->GetProjectPath()))), project);
  EXPECT_EQ(m_openDialogs, 0);
  EXPECT_FALSE(fs::exists(project.parent_path().parent_path() / "Escaped.quillon"));
  EXPECT_FALSE(Told(u"Escaped"));
}

TEST_F(FolderImportTest, AFolderWithoutNativeFilesIsRefusedAndADeclinedReplacementOpensNothing) {
  ScopedTempFolder empty{"orvix-archive-empty"};
  std::ofstream(empty.Path() / "readme.txt") << "nothing native";
  ui.PushAnswer(NativeToProgramPath(empty.Path().string()));
  EXPECT_FALSE(m_commands->ImportProjectFromFolder());
  EXPECT_TRUE(Told(u"No projects or media files were found in that folder"));

  // The project exists in the projects folder already; the user keeps it.
  const fs::path existing = fs::path(plat::ToNativePath(std::u16string_view(GetProjectsFolder()))) / "Reel.quillon";
  std::ofstream(existing, std::ios::binary) << "kept";
  Mark();
  ui.PushAnswer(Chosen());
  ui.PushAnswer(u"no");
  const std::u16string before = m_edit->GetProjectPath();
  EXPECT_FALSE(m_commands->ImportProjectFromFolder());
  EXPECT_TRUE(Told(u"Already exists in"));
  std::ifstream in(existing, std::ios::binary);
  std::string text = StreamBytes<std::string>(in);
  EXPECT_EQ(text, "kept");
  EXPECT_NE(m_edit->GetProjectPath(), NativeToProgramPath(existing.string()));
  (void)before;
}

class BackupTest : public InterchangeTest {
 protected:
  void SetUp() override {
    InterchangeTest::SetUp();
    FormatDevice(u"M:\\", u"Stage");
    Start();
    if (HasFatalFailure()) return;
    m_backup = std::make_unique<MediaBackupCommands>(*m_edit, *m_workers);
    m_backup->chooseFolder = [this](const std::u16string& word, const std::u16string&, std::u16string& folder) {
      EXPECT_EQ(word, u"Backup");
      folder = NativeToProgramPath(m_target.string());
      return true;
    };
    m_backup->saveProject = [this] { return m_projects->FileSave(); };
  }
  void TearDown() override {
    m_backup.reset();
    InterchangeTest::TearDown();
  }
  /// A recording made by sox at `relative` on M:, placed as a clip on track `track`.
  fs::path Place(const std::string& relative, int track, double frequency, int rate = 48000) {
    const fs::path file = Native(relative);
    fs::create_directories(file.parent_path());
    EXPECT_EQ(std::system(("sox -q -n -r " + std::to_string(rate) + " -b 16 -c 1 '" + file.string() + "' synth 0.25 sine " +
                           std::to_string(frequency) + " 2>/dev/null")
                              .c_str()),
              0);
    ImportClipsRequest request;
    request.audioTrack = track;
    std::string onDrive = "M:\\" + relative;
    std::replace(onDrive.begin(), onDrive.end(), '/', '\\');
    request.path = plat::Utf8ToUtf16(onDrive);
    request.placement = SAMPLE64(int64_t(0));
    EXPECT_TRUE(m_edit->ImportExternalAudioFileAndMakeClipsUsingContext(request)) << relative;
    return file;
  }
  /// Every file of the target whose name is `name`, anywhere below it.
  std::vector<fs::path> Copies(const std::string& name) const {
    std::vector<fs::path> found;
    if (!fs::exists(m_target)) return found;
    for (const auto& entry : fs::recursive_directory_iterator(m_target)) {
      if (entry.is_regular_file() && entry.path().filename() == name) found.push_back(entry.path());
    }
    return found;
  }
  static bool Same(const fs::path& a, const fs::path& b) {
    return std::system(("cmp -s '" + a.string() + "' '" + b.string() + "'").c_str()) == 0;
  }

  ScopedTempFolder m_targets{"orvix-backups"};
  fs::path m_target = m_targets.Path() / "Reel backup";
  std::unique_ptr<MediaBackupCommands> m_backup;
};

TEST_F(BackupTest, ABackupCopiesTheMediaAndTheProjectAndLeavesItsLog) {
  const LogCapture debugLog;
  const fs::path one = Place("Takes/A/one.wav", 0, 440);
  const fs::path two = Place("Takes/B/two.wav", 1, 660);
  EXPECT_TRUE(m_backup->BackupProjectToFolder());
  for (const auto& [name, source] : {std::pair<std::string, fs::path>{"one.wav", one}, {"two.wav", two}}) {
    const std::vector<fs::path> copies = Copies(name);
    ASSERT_EQ(copies.size(), 1u) << name;
    EXPECT_TRUE(Same(copies.front(), source)) << name;
  }
  const fs::path project = fs::path(plat::ToNativePath(std::u16string_view(m_edit->GetProjectPath())));
  const std::vector<fs::path> projects = Copies(project.filename().string());
  ASSERT_EQ(projects.size(), 1u);
  EXPECT_TRUE(Same(projects.front(), project));
  std::ifstream in(m_target / "backuplog.txt", std::ios::binary);
  const std::string log = StreamBytes<std::string>(in);
  EXPECT_NE(log.find("Exporting project"), std::string::npos);
  EXPECT_NE(log.find("Stopping logged debug"), std::string::npos);
  EXPECT_NE(log.find("starting logged CMainFrame::OnFileBackupProjectToFolder"), std::string::npos);
  // The folder is the project's own from now on; the same folder again changes nothing.
  Slot()->modified = 0;
  EXPECT_TRUE(m_backup->BackupProjectToFolder());
  EXPECT_EQ(Slot()->modified, 0);
}

TEST_F(BackupTest, TwoMediaFilesOfOneNameStopTheBackup) {
  Place("Takes/A/take.wav", 0, 440);
  Place("Takes/B/take.wav", 1, 660);
  EXPECT_FALSE(m_backup->BackupProjectToFolder());
  EXPECT_TRUE(Told(u"There is 1 instance of source media files with duplicate names.\nBackup cannot proceed"));
  EXPECT_TRUE(Told(u">take.wav<"));
  EXPECT_TRUE(Copies("take.wav").empty());
}

TEST_F(BackupTest, LocalisingQueuesAJobPerMediaAndConvertsOnlyWhatIsAtAnotherRate) {
  Ptr<BackgroundTaskManager> jobs(new BackgroundTaskManager(3600 * 1000));  // never started: the jobs wait
  SetBackgroundTaskManager(Ptr<VBackgroundTaskManager>(jobs));
  m_backup->consolidationOptions = [](const std::u16string& caption) {
    EXPECT_EQ(caption, u"Localize Audio");
    g_consolidationConfig = ConsolidationConfig();
    return true;
  };
  const auto queued = [&jobs] {
    int n = 0;
    for (const Ptr<VBackgroundTask>& task : jobs->GetTasks()) n += task && task->HasClassName("ConsolidateMediaJob");
    return n;
  };
  Place("Takes/A/one.wav", 0, 440);
  Place("Takes/B/two.wav", 1, 660);
  ui.ClearAnswers();
  Mark();
  EXPECT_TRUE(m_backup->LocalizeAudio());
  EXPECT_EQ(queued(), 2);
  EXPECT_FALSE(Told(u"Sample rate converting in background"));

  Place("Takes/C/slow.wav", 0, 220, 44100);
  Mark();
  EXPECT_TRUE(m_backup->LocalizeAudio());
  EXPECT_EQ(queued(), 5);
  EXPECT_TRUE(Told(u"Sample rate converting in background"));

  m_edit->SetProjectReadOnly(true);
  Mark();
  EXPECT_FALSE(m_backup->LocalizeAudio());
  EXPECT_TRUE(Told(u"ReadOnly. Cannot Move Audio"));
  EXPECT_FALSE(m_backup->ConsolidateProjectMedia(false, false));
  EXPECT_TRUE(Told(u"ReadOnly. Cannot Consolidate"));
  m_edit->SetProjectReadOnly(false);
  EXPECT_EQ(queued(), 5);
  SetBackgroundTaskManager(Ptr<VBackgroundTaskManager>());
}

TEST_F(BackupTest, AnotherProjectsTracksJoinThisOneWithAnUndoPoint) {
  // The other project: one clip on its first track, saved on the media device.
  const std::u16string other = u"M:\\Other.quillon";
  ASSERT_TRUE(m_projects->NewProject(2, other));
  Place("Takes/A/one.wav", 0, 440);
  ASSERT_TRUE(m_projects->FileSave());
  ASSERT_TRUE(m_projects->NewProject(2, u"M:\\This.quillon"));
  Slot()->modified = 0;
  ASSERT_EQ(m_edit->CountClips(-1, 8), 0);

  const LogCapture log;
  ASSERT_TRUE(m_commands->DoImportNativeFile(other));
  EXPECT_EQ(m_edit->CountClips(-1, 8), 1);
  EXPECT_EQ(Slot()->modified, 1);
  EXPECT_EQ(m_refreshes, 1);
  EXPECT_TRUE(log.Contains("There are now 1 active audio file guids"));
  EXPECT_FALSE(m_workers->IsPaused());
  // The undo point was made before the tracks came.
  ASSERT_TRUE(m_edit->Undo(1));
  EXPECT_EQ(m_edit->CountClips(-1, 8), 0);

  // A file that is not on a media device, and one on it that is no project.
  const struct {
    std::u16string path;
    const char16_t* told;
  } refusals[] = {
      {Write("Loose.quillon", "not here"), u"is not a media device"},
      {[this] {
         Touch("Broken.quillon", "no project at all");
         return std::u16string(u"M:\\Broken.quillon");
       }(),
       u"Failed to import file"},
  };
  for (const auto& r : refusals) {
    Mark();
    Slot()->modified = 0;
    EXPECT_FALSE(m_commands->DoImportNativeFile(r.path));
    EXPECT_TRUE(Told(r.told)) << plat::Utf16ToUtf8(r.path);
    EXPECT_EQ(Slot()->modified, 0);
    EXPECT_FALSE(m_workers->IsPaused());
  }
}

#ifdef ORVIX_FF_TEST_PLUGINS
// The plug-in entries of the Import and Export menus, and an import through a plug-in in
// the common frame: the plug-in's list read into the project after an undo point.
TEST_F(BackupTest, PluginMenusListThePluginsAndAPluginImportRunsInTheCommonFrame) {
  if (std::system("sox --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "sox is not installed";
  const fs::path plugins = fs::path(plat::ToNativePath(std::u16string_view(GetBaseFolder()))) / "FileFormatPlugins";
  fs::create_directories(plugins);
  ::chmod(plugins.c_str(), 0755);
  const std::pair<const char*, const char*> copies[] = {{"orvix_ff_import.so", "a_import.so"},
                                                        {"orvix_ff_import.so", "b_import.so"},
                                                        {"orvix_ff_import.so", "c_import.so"},
                                                        {"orvix_ff_export.so", "d_export.so"}};
  for (const auto& [from, to] : copies) {
    fs::copy_file(fs::path(ORVIX_FF_TEST_PLUGINS) / from, plugins / to, fs::copy_options::overwrite_existing);
    ::chmod((plugins / to).c_str(), 0755);
  }
  FileFormatPluginManager manager;
  FileFormatPluginManager::Install(&manager);
  ASSERT_TRUE(manager.LoadProgramPlugins());
  ASSERT_EQ(manager.GetImportPluginCount(), 3);

  const std::shared_ptr<MenuResource> bar = MakeMainFrameMenu(kStandardMenu);
  ASSERT_TRUE(bar);
  const int before = bar->GetSubMenu(0)->GetSubMenu(InterchangeCommands::FindMenuItemByText(*bar->GetSubMenu(0),
                                                                                           u"&Import"))->GetMenuItemCount();
  EXPECT_EQ(InterchangeCommands::BuildPluginMenus(*bar, &manager), 3 + manager.GetExportPluginCount());
  const std::shared_ptr<MenuResource> file = bar->GetSubMenu(0);
  EXPECT_EQ(InterchangeCommands::FindMenuItemByText(*file, u"&Nothing"), -1);
  const std::shared_ptr<MenuResource> imports = file->GetSubMenu(InterchangeCommands::FindMenuItemByText(*file, u"&Import"));
  const std::shared_ptr<MenuResource> exports = file->GetSubMenu(InterchangeCommands::FindMenuItemByText(*file, u"&Export"));
  ASSERT_TRUE(imports);
  ASSERT_TRUE(exports);
  ASSERT_EQ(imports->GetMenuItemCount(), before + 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(imports->GetMenuItemID(before + i), 34304 + i);
  EXPECT_EQ(imports->GetMenuString(before).rfind(u"TestImport ", 0), 0u) << plat::Utf16ToUtf8(imports->GetMenuString(before));
  EXPECT_EQ(exports->GetMenuItemID(exports->GetMenuItemCount() - 1), 34314 + manager.GetExportPluginCount() - 1);

  // An import through the second plug-in of the menu: the user picks the file.
  const fs::path raw = Native("tone.raw");
  ASSERT_EQ(std::system(("sox -q -D -n -r 48000 -b 16 -c 1 -e signed -B -t raw '" + raw.string() +
                         "' synth 0.2 sine 300 2>/dev/null")
                            .c_str()),
            0);
  Touch("tone.ortp", "source " + raw.string() + " 16 1 48000\n");
  Slot()->modified = 0;
  ui.ClearAnswers();
  ui.PushAnswer(u"M:\\tone.ortp");
  const LogCapture log;
  ASSERT_TRUE(m_commands->OnFileImportPlugin(1));
  EXPECT_TRUE(log.Contains("CMainFrame::OnFileImportPlugin: 1"));
  EXPECT_EQ(m_edit->CountClips(-1, 8), 1);
  EXPECT_EQ(Slot()->modified, 1);
  EXPECT_EQ(m_refreshes, 1);
  EXPECT_FALSE(m_workers->IsPaused());
  ASSERT_TRUE(m_edit->Undo(1));
  EXPECT_EQ(m_edit->CountClips(-1, 8), 0);
  // With the options shown (the AAF import's), the chosen time offset places the clip;
  // a cancelled options dialog imports nothing.
  int asked = 0;
  m_commands->compositionImportDialog = [&asked](bool&, int32_t&, SAMPLE64& timeOffset) {
    timeOffset = SAMPLE64(int64_t(48000));
    return ++asked == 1;
  };
  ui.PushAnswer(u"M:\\tone.ortp");
  ASSERT_TRUE(m_commands->OpenFileFormatPlugin(u"", manager.GetImportPlugin(0), true));
  ASSERT_EQ(m_edit->CountClips(-1, 8), 1);
  SAMPLE64 start, end;
  ASSERT_TRUE(m_edit->GetProjectExtent(start, end, true));
  EXPECT_EQ(start, SAMPLE64(int64_t(48000)));
  ASSERT_TRUE(m_edit->Undo(1));
  EXPECT_FALSE(m_commands->OpenFileFormatPlugin(u"", manager.GetImportPlugin(0), true));
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(m_edit->CountClips(-1, 8), 0);
  // A file dialog cancelled after the undo point leaves the project unmodified.
  Slot()->modified = 0;
  ui.PushAnswer(u"cancel");
  EXPECT_FALSE(m_commands->OnFileImportPlugin(0));
  EXPECT_EQ(Slot()->modified, 0);
  EXPECT_FALSE(m_workers->IsPaused());
  // Read-only: refused before the plug-in is asked; an entry with no plug-in says so.
  m_edit->SetProjectReadOnly(true);
  Mark();
  EXPECT_FALSE(m_commands->OnFileImportPlugin(0));
  EXPECT_TRUE(Told(u"ReadOnly. Cannot import"));
  m_edit->SetProjectReadOnly(false);
  Mark();
  EXPECT_FALSE(m_commands->OnFileImportPlugin(5));
  EXPECT_TRUE(Told(u"This plug-in is not loaded"));
  FileFormatPluginManager::Install(nullptr);
}
#endif

}  // namespace
