// File-format plug-ins over the project's own test plug-ins (project/tests/plugins):
// the scan of the plug-in folder and what it refuses, an import through a plug-in whose
// embedded sources are sox-made big-endian raw files, and an export whose audio the
// plug-in pulls through the host's callbacks, checked against sox's own output.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "base/AutoLockCS.h"
#include "base/tests/LogCapture.h"
#include "formats/adl/AdlImport.h"
#include "formats/project/FileFormatPluginCommands.h"
#include "formats/project/FileFormatPluginManager.h"
#include "formats/project/FileFormatPluginModule.h"
#include "formats/project/WendalExportPlugin.h"
#include "media/store/DataSourceManager.h"
#include "media/store/VMedia.h"
#include "media/store/WindowsDevice.h"
#include "platform/DriveTable.h"
#include "platform/WinText.h"
#include "platform/tests/ScopedTempFolder.h"
#include "runtime/AppFolders.h"
#include "runtime/HeadlessUI.h"
#include "runtime/RegistryConfig.h"
#include "runtime/TimeDomain.h"
#include "runtime/VUI.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/edit/ProjectInfo.h"
#include "timeline/model/AudioTrack.h"
#include "timeline/model/EditList.h"
#include "timeline/model/VClip.h"

namespace fs = std::filesystem;

namespace {

// Loads small test plug-in libraries through a FileFormatPluginManager and runs whole imports and
// exports with them. A test copies the libraries into the program's plug-in folder, loads them,
// builds a project and then hands both to the import or export command. The plug-ins are steered
// by these environment variables, and what they did is read from their log lines, the files they
// wrote and the UI's transcript. Audio is compared byte by byte with files made by sox, so the
// tests that need it are skipped where it is not installed.
const char* const kPluginVariables[] = {"ORVIX_FFTEST_GIVEN_FILE", "ORVIX_FFTEST_SOURCE_ID", "ORVIX_FFTEST_RESULT",
                                        "ORVIX_FFTEST_OWN_FILE",   "ORVIX_FFTEST_IMPORT_NAME", "ORVIX_FFTEST_OUT",
                                        "ORVIX_FFTEST_BITS",       "ORVIX_FFTEST_BIG",        "ORVIX_FFTEST_DECLINE",
                                        "ORVIX_FFTEST_ALIGN",      "ORVIX_FFTEST_PROBE",      "ORVIX_FFTEST_LATE"};

// Where CollectPluginClip puts what it is handed during one ForEachClip walk. ClipsOf sets it
// before the walk and clears it afterwards; outside a walk it is null.
thread_local std::vector<Ptr<VClip>>* t_pluginClips = nullptr;
bool CollectPluginClip(const Ptr<VClip>& clip, int32_t, int32_t) {
  t_pluginClips->push_back(clip);
  return false;
}

// Reads in binary, so audio bytes come through unchanged. A file that cannot be opened gives the
// same empty string as an empty one.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

bool SoxWorks() { return std::system("sox --version >/dev/null 2>&1") == 0; }

// Gives each test its own folders, store and plug-in manager, so no test sees plug-ins loaded by
// another. The engine is not made here: a test calls NewProject when it needs one, and may call it
// again to start over.
class FileFormatPluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The environment belongs to the process, so a value left by the shell or by an earlier test
    // would change what a plug-in does. The same list is cleared again in TearDown; a new variable
    // must be added to it.
    for (const char* name : kPluginVariables) ::unsetenv(name);
    fs::create_directories(folder / "drive");
    fs::create_directories(folder / "base");
    SetSystemSampleRate(48000, 1);
    SetCompanyName();
    plat::DriveTable::Get().SetMapping('M', (folder / "drive").string());
    // The plug-in folder and the Temp folder, where the exchanged lists are written, both lie
    // under this letter.
    plat::DriveTable::Get().SetMapping('B', (folder / "base").string());
    SetBaseDirectory(u"B:\\");
    CreateStartUpFolders();
    SetConfigCommandLine(u"-NOMEDIATHREAD");
    SetGlobalUI(&ui);
    Ptr<WindowsDevice> device(new WindowsDevice(u"M:\\"));
    device->ProbeDevice();
    device->SetDeviceName(u"Plugins");
    ASSERT_TRUE(device->Format());
    store = new DataSourceManager();
    SetDataSourceManager(store);
    ASSERT_TRUE(store->Startup(Ptr<VProgressDisplay>()));
    // The global holds a raw pointer to the fixture's member, so TearDown takes it out before the
    // manager is destroyed.
    FileFormatPluginManager::Install(&manager);
  }
  void TearDown() override {
    FileFormatPluginManager::Install(nullptr);
    // The engine is let go before the store, whose media its clips may still hold.
    engine.reset();
    if (store) {
      store->StopScanThread();
      SetDataSourceManager(Ptr<DataSourceManager>());
      store.Release();
    }
    SetGlobalUI(nullptr);
    SetConfigCommandLine(u"");
    SetBaseDirectory(u"");
    plat::DriveTable::Get().ClearMapping('M');
    plat::DriveTable::Get().ClearMapping('B');
    for (const char* name : kPluginVariables) ::unsetenv(name);
  }

  /// The plug-in folder under the base folder, with copies of the named test plug-ins.
  fs::path PluginFolder(const std::vector<std::string>& plugins) {
    const fs::path plugins_ = folder / "base" / "FileFormatPlugins";
    // create_directories follows the umask, which could leave the folder writable by the group,
    // and the scan refuses such a folder. The mode is therefore set outright, both here and on
    // each copied library.
    fs::create_directories(plugins_);
    ::chmod(plugins_.c_str(), 0755);
    for (const std::string& name : plugins) {
      // A short name picks one of the built test plug-ins: export becomes orvix_ff_export.so. A
      // name that contains .so is a copy of the import plug-in under that file name, so if it is
      // left out of the lists, its name is the reason and not its content.
      const fs::path to = plugins_ / (name.find(".so") == std::string::npos ? "orvix_ff_" + name + ".so" : name);
      const std::string from = name.find(".so") == std::string::npos ? name : "import";
      fs::copy_file(fs::path(ORVIX_FF_TEST_PLUGINS) / ("orvix_ff_" + from + ".so"), to,
                    fs::copy_options::overwrite_existing);
      ::chmod(to.c_str(), 0755);
    }
    return plugins_;
  }
  // Replaces the engine of an earlier call, so clips from a previous pass cannot be counted in the
  // next one.
  void NewProject(int tracks) {
    engine = std::make_unique<EditEngine>();
    Ptr<VProjectInfo> info(new VProjectInfo());
    info->name = u"Reel";
    ASSERT_TRUE(engine->NewProject(info));
    for (int i = 0; i < tracks; ++i) ASSERT_TRUE(engine->AddTrack(Ptr<VTrack>(new AudioTrack())));
  }
  // A missing track and a track without clips both give an empty vector.
  std::vector<Ptr<VClip>> ClipsOf(int32_t track) {
    std::vector<Ptr<VClip>> clips;
    Ptr<VTrack> t = engine->GetNthTrackOfType(EditEngine::kAudio, track);
    if (t && t->GetEditList()) {
      t_pluginClips = &clips;
      t->GetEditList()->ForEachClip(&CollectPluginClip, 0, 0);
      t_pluginClips = nullptr;
    }
    return clips;
  }
  // Runs inside the temporary folder, so file names in the arguments are relative to it. -D
  // switches dither off, without which two runs would differ in their lowest bits and an exact
  // comparison would fail.
  bool Sox(const std::string& arguments) {
    return std::system(("cd '" + folder.Path().string() + "' && sox -q -D " + arguments + " 2>/dev/null").c_str()) == 0;
  }
  // Looks for part of a line in the whole transcript, earlier messages included. Tests that must
  // know whether something new was said compare the transcript's size instead.
  bool Told(const std::u16string& text) {
    for (const std::u16string& line : ui.Transcript()) {
      if (line.find(text) != std::u16string::npos) return true;
    }
    return false;
  }
  std::string Said() {
    std::string all;
    for (const std::u16string& line : ui.Transcript()) all += plat::Utf16ToUtf8(line) + "\n";
    return all;
  }
  /// The project of the export tests: a mono 24-bit and a stereo 16-bit sox-made WAV
  /// placed by a decision list.
  void ExportProject() {
    // 1.5 s at 48 kHz is 72000 samples and 2 s is 96000; the export test looks for these two
    // counts in the plug-in's report.
    ASSERT_TRUE(Sox("-n -r 48000 -b 24 -c 1 drive/mono.wav synth 1.5 sine 300 vol 0.7"));
    ASSERT_TRUE(Sox("-n -r 48000 -b 16 -c 2 drive/pair.wav synth 2 sine 440 sine 660 vol 0.5"));
    // The unnamed stream is closed at the end of this statement, so the list is complete on disk
    // before it is imported. Its first entry uses one second of the mono file on track 1, its
    // second spreads the pair's two channels over tracks 2 and 3.
    std::ofstream(folder / "drive" / "in.adl")
        << "<ADL>\n<SEQUENCE>\n(SEQ_SAMPLE_RATE) S48000\n(SEQ_FRAME_RATE) 25\n(SEQ_DEST_START) 00.00.00.00/0000\n"
           "</SEQUENCE>\n<SOURCE_INDEX>\n"
           "(Index) 1 (F) \"URL:file://localhost/M:/mono.wav\" _ 00.00.00.00/0000 00.00.01.10/0000 _ N\n"
           "(Index) 2 (F) \"URL:file://localhost/M:/pair.wav\" _ 00.00.00.00/0000 00.00.02.00/0000 _ N\n"
           "</SOURCE_INDEX>\n<EVENT_LIST>\n"
           "(Entry) 1 (Cut) I 1 1 1 00.00.00.00/0000 00.00.00.00/0000 00.00.01.00/0000 _ (Rem) NAME \"Mono\"\n"
           "(Entry) 2 (Cut) I 2 1~2 2~3 00.00.00.00/0000 00.00.00.00/0000 00.00.02.00/0000 _ (Rem) NAME \"Pair\"\n"
           "</EVENT_LIST>\n</ADL>\n";
    // Three tracks, because the list addresses destinations 1 to 3.
    NewProject(3);
    ASSERT_TRUE(ImportAes31IntoProject(*engine, u"M:\\in.adl")) << Said();
  }
  /// The number the export's list gives the source whose URL ends in `file`.
  int SourceNumber(const std::string& list, const std::string& file) {
    // Captures the index number and the quoted URL of each source line. A list without a matching
    // source gives -1, which callers rule out before using the number.
    const std::regex index("\\(Index\\)\\s+(\\d+)\\s+\\(F\\)\\s+\"([^\"]*)\"");
    for (std::sregex_iterator it(list.begin(), list.end(), index), end; it != end; ++it) {
      const std::string url = (*it)[2];
      // The length is compared first; with a URL shorter than the file name, the subtraction would
      // wrap around.
      if (url.size() >= file.size() && url.compare(url.size() - file.size(), file.size(), file) == 0) {
        return std::stoi((*it)[1]);
      }
    }
    return -1;
  }

  ScopedTempFolder folder{"orvix-ffplugins"};
  LogCapture log{"orvix-ffplugins-log"};
  HeadlessUI ui;
  Ptr<DataSourceManager> store;
  std::unique_ptr<EditEngine> engine;
  // Declared last and so destroyed first, while the log, the UI and the folder that holds the
  // library files still exist.
  FileFormatPluginManager manager;
};

std::vector<std::string> NamesOf(const FileFormatPluginManager& manager, bool import) {
  std::vector<std::string> names;
  const int32_t count = import ? manager.GetImportPluginCount() : manager.GetExportPluginCount();
  for (int32_t i = 0; i < count; ++i) {
    const Ptr<PluginHolder> holder = import ? manager.GetImportPlugin(i) : manager.GetExportPlugin(i);
    // The name is read from the plug-in's module, which is reached under the holder's lock.
    AutoLockCS lock(holder->GetLock());
    names.push_back(FileFormatPluginModule::Of(holder)->GetName());
  }
  return names;
}

// /proc/self/maps names each file mapped into this process, so a library shows up there while it
// is loaded. This makes the check specific to Linux.
bool Mapped(const std::string& name) { return ReadAll("/proc/self/maps").find(name) != std::string::npos; }

}  // namespace

// Of the libraries put in the folder, one importer and one exporter reach the lists. The
// version-16 one is refused with a message to the user, the idle one is loaded but belongs to
// neither list, and the one with a filtered name is passed over. The text file and the Windows
// library must not upset the scan.
TEST_F(FileFormatPluginTest, TheScanListsVersion17PluginsAndLeavesTheRestOut) {
  PluginFolder({"import", "export", "old16", "idle", "msvcrt-test.so"});
  std::ofstream(folder / "base" / "FileFormatPlugins" / "notes.txt") << "not a library";
  std::ofstream(folder / "base" / "FileFormatPlugins" / "Windows.dll") << "MZ";
  std::vector<std::string> reported;
  // The sink gets the same lines as the log, which the search in reported further down confirms.
  // It holds a reference to that local vector.
  manager.SetReportSink([&reported](const std::string& line) { reported.push_back(line); });

  // The program's folder, named without its final backslash.
  EXPECT_TRUE(manager.ScanFolder(u"B:\\FileFormatPlugins"));
  EXPECT_EQ(NamesOf(manager, true), std::vector<std::string>{"TestImport"});
  EXPECT_EQ(NamesOf(manager, false), std::vector<std::string>{"TestExport"});
  // An index past the end or below zero gives a null holder and not a failure.
  EXPECT_FALSE(manager.GetImportPlugin(1));
  EXPECT_FALSE(manager.GetExportPlugin(-1));
  // The count of 1 also shows that the library was loaded a single time.
  EXPECT_EQ(log.Count("Got TestImport big-endian raw test projects .h version 17"), 1) << log.Text();
  EXPECT_TRUE(log.Contains("Got TestExport raw channel files .h version 17"));
  EXPECT_TRUE(log.Contains("Got Idle lists nothing .h version 17")) << "loaded, but in neither list";
  EXPECT_TRUE(log.Contains("Warning - different interface version - Plugin not loaded"));
  EXPECT_TRUE(Told(u"Plugin B:\\FileFormatPlugins\\orvix_ff_old16.so is incompatible with this version of Brisculo"))
      << Said();
  EXPECT_FALSE(Mapped((folder / "base" / "FileFormatPlugins" / "orvix_ff_old16.so").string()))
      << "the version-16 plug-in is unloaded";
  EXPECT_TRUE(log.Contains("Filtering Fileformat plugin: B:\\FileFormatPlugins\\msvcrt-test.so"));
  EXPECT_FALSE(Mapped((folder / "base" / "FileFormatPlugins" / "msvcrt-test.so").string()))
      << "a filtered library is never opened";
  EXPECT_TRUE(log.Contains("Windows.dll is a Windows library, not loaded"));
  EXPECT_NE(std::find(reported.begin(), reported.end(), "Got TestExport raw channel files .h version 17"),
            reported.end());
  EXPECT_TRUE(log.Contains("plugin: host ORVIX prefix Brq")) << "the host callbacks are handed over at load";
}

TEST_F(FileFormatPluginTest, UnsafeFoldersAndLibrariesAreSkippedBeforeTheyAreOpened) {
  struct Case {
    const char* what;
    mode_t folderMode;
    mode_t libraryMode;
    bool otherOwner;
    const char* reason;
  };
  // Apart from the last case, each row differs from the accepted modes in one write bit: 0775 lets
  // the group write, 0757 lets others write. A good library in such a folder is refused as well,
  // because the folder's own mode counts.
  const Case cases[] = {
      {"a group-writable folder", 0775, 0755, false, "can be written by other users"},
      {"a group-writable library", 0755, 0775, false, "can be written by other users"},
      {"a world-writable library", 0755, 0757, false, "can be written by other users"},
      {"a library of another user", 0755, 0755, true, "owned by another user"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Only root may give a file away, so this row is left out for other users while the rest still
    // run.
    if (c.otherOwner && ::geteuid() != 0) {
      std::printf("skipped: %s needs root to give a file to another user\n", c.what);
      continue;
    }
    // A manager for this row alone, so the count of 0 speaks for this scan and not for an earlier
    // one.
    FileFormatPluginManager scan;
    const fs::path plugins = PluginFolder({"import"});
    const fs::path library = plugins / "orvix_ff_import.so";
    // Must come after PluginFolder, which sets both modes back to 0755.
    ASSERT_EQ(::chmod(plugins.c_str(), c.folderMode), 0);
    ASSERT_EQ(::chmod(library.c_str(), c.libraryMode), 0);
    if (c.otherOwner) {
      ASSERT_EQ(::chown(library.c_str(), 65534, 65534), 0);
    }
    // The log grows from row to row and three rows share the same reason text, so only what was
    // added since this point is searched.
    const size_t before = log.Text().size();
    EXPECT_FALSE(scan.ScanFolder(GetFileFormatPluginsFolder()));
    EXPECT_EQ(scan.GetImportPluginCount(), 0);
    const std::string said = log.Text().substr(before);
    EXPECT_NE(said.find(c.reason), std::string::npos) << said;
    EXPECT_EQ(said.find("Got TestImport"), std::string::npos);
    EXPECT_FALSE(Mapped(library.string()));
    // Removes the copy along with the altered mode and owner, so the next row starts from a new
    // file.
    fs::remove_all(plugins);
  }
}

TEST_F(FileFormatPluginTest, StartUpLoadsTheBaseFolderPluginsUnlessToldNot) {
  PluginFolder({"import", "export"});
  // With -NOPLUGS the load answers false and opens nothing. The same manager then loads both
  // plug-ins once the switch is gone, so the first call leaves no lasting state.
  SetConfigCommandLine(u"-NOMEDIATHREAD -NOPLUGS");
  EXPECT_FALSE(manager.LoadProgramPlugins());
  EXPECT_EQ(manager.GetImportPluginCount() + manager.GetExportPluginCount(), 0);
  EXPECT_FALSE(log.Contains("Got "));
  EXPECT_FALSE(Mapped((folder / "base" / "FileFormatPlugins" / "orvix_ff_import.so").string()));

  SetConfigCommandLine(u"-NOMEDIATHREAD");
  EXPECT_TRUE(manager.LoadProgramPlugins());
  EXPECT_EQ(manager.GetImportPluginCount(), 1);
  EXPECT_EQ(manager.GetExportPluginCount(), 1);
  EXPECT_TRUE(manager.FindExportPlugin("testexport")) << "names are matched in any case";
  // Importers and exporters are looked up in separate lists, so a name from one is not found in
  // the other.
  EXPECT_FALSE(manager.FindImportPlugin("TestExport"));
}

// Checks the whole way of an import: the plug-in names its embedded sources, the host places clips
// for them, and playing a clip must return the bytes sox wrote, turned from big-endian to
// little-endian.
TEST_F(FileFormatPluginTest, ImportedClipsPlayTheEmbeddedSourcesAsSoxWroteThem) {
  if (!SoxWorks()) GTEST_SKIP() << "sox is not installed";
  PluginFolder({"import"});
  ASSERT_TRUE(manager.LoadProgramPlugins());
  const Ptr<PluginHolder> importer = manager.FindImportPlugin("TestImport");
  ASSERT_TRUE(importer);
  // A mono 16-bit and a stereo 24-bit source, big-endian as sox writes them with -B.
  ASSERT_TRUE(Sox("-n -r 48000 -b 16 -c 1 -e signed -B -t raw drive/mono16.raw synth 0.7 sine 300 vol 0.6"));
  ASSERT_TRUE(Sox("-n -r 48000 -b 24 -c 2 -e signed -B -t raw drive/pair24.raw synth 0.5 sine 440 sine 550 vol 0.6"));
  // One line per source, giving its path, bits, channels and sample rate.
  std::ofstream(folder / "drive" / "take.ortp") << "source " << (folder / "drive" / "mono16.raw").string()
                                                << " 16 1 48000\nsource " << (folder / "drive" / "pair24.raw").string()
                                                << " 24 2 48000\n";
  // Runs the import with two source numbers. 0 must work like any other number and not be taken
  // for a missing source.
  for (const char* identifier : {"7", "0"}) {
    SCOPED_TRACE(std::string("plug-in source ") + identifier);
    ::setenv("ORVIX_FFTEST_SOURCE_ID", identifier, 1);
    // The new project keeps the clips of the first pass out of the counts below.
    NewProject(3);
    ASSERT_TRUE(OpenFileFormatPlugin(*engine, importer, false, u"M:\\take.ortp")) << Said();

    // The plug-in was driven in its order.
    const std::string text = log.Text();
    // The log still holds the first pass, so the search starts at the last CanImport.
    const size_t from = text.rfind("plugin: call CanImport");
    ASSERT_NE(from, std::string::npos);
    size_t at = from;
    const std::vector<std::string> steps = {
        "call SetImportMode 0", "call SetFilePath " + (folder / "drive" / "take.ortp").string(),
        "call SetOutputPath " + (folder / "base" / "Temp" / "mervaleTempFF.adl").string(), "call ImportEDL -1"};
    // Each search begins where the previous step was found, so the steps must appear in this order
    // and not merely somewhere. The paths in them are host paths: the plug-in is not handed drive
    // letters.
    for (const std::string& step : steps) {
      const size_t next = text.find("plugin: " + step, at);
      EXPECT_NE(next, std::string::npos) << step << "\n" << text.substr(from);
      if (next != std::string::npos) at = next;
    }
    EXPECT_EQ(text.find("call SelectsOwnFile", from), std::string::npos) << "a given file needs no question";
    // Both lists lie in the program's private temporary folder.
    EXPECT_TRUE(fs::exists(folder / "base" / "Temp" / "mervaleTempFF2.adl"));
    struct stat st {};
    ASSERT_EQ(::stat((folder / "base" / "Temp").c_str(), &st), 0);
    // 0700 leaves the folder open to its owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    struct Expect {
      int32_t track;
      std::string raw;
      int32_t width, channels, channel;
    };
    // The mono source takes track 0, and the stereo one is split over tracks 1 and 2 with one
    // channel each.
    for (const Expect& e : {Expect{0, "mono16.raw", 2, 1, 0}, Expect{1, "pair24.raw", 3, 2, 0},
                            Expect{2, "pair24.raw", 3, 2, 1}}) {
      SCOPED_TRACE("track " + std::to_string(e.track));
      const std::vector<Ptr<VClip>> clips = ClipsOf(e.track);
      ASSERT_EQ(clips.size(), 1u);
      const Ptr<VClip>& clip = clips[0];
      const Ptr<VMedia> media = clip->GetMedia();
      ASSERT_TRUE(media);
      char16_t name[260] = {};
      ASSERT_TRUE(media->GetFilename(name));
      EXPECT_EQ(plat::Utf16ToUtf8(name), "TestImport: big-endian raw test projects embedded media");
      EXPECT_EQ(media->GetNumChannels(), e.channels);
      EXPECT_TRUE(media->IsOnline()) << "the plug-in serves it";
      const std::string raw = ReadAll(folder / "drive" / e.raw);
      // Bytes divided by the size of a frame: 0.7 s of mono 16-bit is 67200 / 2 = 33600 frames,
      // 0.5 s of stereo 24-bit is 144000 / 6 = 24000.
      const int64_t frames = int64_t(raw.size()) / (e.width * e.channels);
      ASSERT_EQ(std::llround(clip->GetDuration().GetSamples()), frames);
      // Room for one channel only, since a clip plays a single channel of its source.
      std::vector<uint8_t> played(size_t(frames) * e.width);
      ASSERT_TRUE(clip->FillBufferWithSamples(played.data(), clip->GetStart(), int32_t(frames), e.width, true, true, 0));
      int64_t differ = 0, silent = 0;
      for (int64_t i = 0; i < frames; ++i) {
        bool zero = true;
        // Walks the played sample from its lowest byte while the file is read from the sample's
        // far end. For the 24-bit pair, channel 1, frame 10, the sample begins at (10 × 2 + 1) × 3
        // = 63, so played byte 0 is compared with file byte 63 + 2 = 65.
        for (int32_t b = 0; b < e.width; ++b) {
          // Little-endian as played, big-endian in the file.
          const uint8_t want = uint8_t(raw[size_t((i * e.channels + e.channel) * e.width + (e.width - 1 - b))]);
          if (played[size_t(i * e.width + b)] != want) ++differ;
          if (want != 0) zero = false;
        }
        if (zero) ++silent;
      }
      EXPECT_EQ(differ, 0);
      // Without this, a source and a playback that were both empty of sound would agree byte for
      // byte and pass.
      EXPECT_LT(silent, frames / 10) << "the source is a tone, not silence";
    }
  }
}

// Each way an import can stop must add no clip and give the user the matching message. A cancel,
// result 3, is the exception: it adds nothing and says nothing.
TEST_F(FileFormatPluginTest, AnImportThatCannotGoAheadIsToldAndAddsNothing) {
  PluginFolder({"import"});
  ASSERT_TRUE(manager.LoadProgramPlugins());
  const Ptr<PluginHolder> importer = manager.FindImportPlugin("TestImport");
  ASSERT_TRUE(importer);
  std::ofstream(folder / "drive" / "empty.ortp") << "nothing here\n";
  struct Case {
    const char* variable;
    const char* value;
    const char16_t* told;  // null: nothing told
  };
  // The variable names what the plug-in is told to answer. In the last row the result is left
  // empty, so the plug-in runs normally and finds no source in the file.
  const Case cases[] = {
      {"ORVIX_FFTEST_GIVEN_FILE", "refuse", u"TestImport cannot import M:\\empty.ortp"},
      {"ORVIX_FFTEST_RESULT", "1", u"Pluggin could not find file."},
      {"ORVIX_FFTEST_RESULT", "2", u"Pluggin does not support conversion."},
      {"ORVIX_FFTEST_RESULT", "3", nullptr},
      {"ORVIX_FFTEST_RESULT", "", u"Pluggin could not find file."},  // the plug-in finds no source
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.variable) + "=" + c.value);
    ::unsetenv("ORVIX_FFTEST_GIVEN_FILE");
    ::unsetenv("ORVIX_FFTEST_RESULT");
    ::setenv(c.variable, c.value, 1);
    ui.ClearAnswers();
    // Sizes are taken just before the import, so messages and log lines of earlier rows are not
    // mistaken for this one's.
    const size_t toldBefore = ui.Transcript().size();
    const size_t logged = log.Text().size();
    NewProject(1);
    EXPECT_FALSE(OpenFileFormatPlugin(*engine, importer, false, u"M:\\empty.ortp"));
    EXPECT_TRUE(ClipsOf(0).empty());
    if (std::string(c.value) == "refuse") {
      EXPECT_EQ(log.Text().find("call SetFilePath", logged), std::string::npos) << "a refused drop is not handed over";
    }
    const std::vector<std::u16string> told = ui.Transcript();
    if (c.told != nullptr) {
      ASSERT_GT(told.size(), toldBefore);
      EXPECT_NE(told.back().find(c.told), std::u16string::npos) << Said();
    } else {
      EXPECT_EQ(told.size(), toldBefore) << "a cancel is only logged: " << Said();
    }
  }
  // A read-only project and a missing AAF plug-in are refused before the plug-in is asked.
  NewProject(1);
  engine->SetProjectReadOnly(true);
  EXPECT_FALSE(OpenFileFormatPlugin(*engine, importer, false, u"M:\\empty.ortp"));
  EXPECT_TRUE(Told(u"ReadOnly. Cannot import"));
  engine->SetProjectReadOnly(false);
  // The only importer loaded is TestImport, which does not pass for an AAF plug-in, so the import
  // has nothing to hand the file to.
  EXPECT_FALSE(ImportAafFile(*engine, u"M:\\empty.ortp"));
  EXPECT_TRUE(Told(u"Aaf Plugin not installed"));
}

TEST_F(FileFormatPluginTest, AnInteractiveImportAsksForTheFileUnlessThePluginDoes) {
  if (!SoxWorks()) GTEST_SKIP() << "sox is not installed";
  ::setenv("ORVIX_FFTEST_IMPORT_NAME", "AAF Test", 1);
  // The variable that gives the test plug-in an AAF name is set before the load, so
  // GetAafImportPlugin can find it under that name.
  PluginFolder({"import"});
  ASSERT_TRUE(manager.LoadProgramPlugins());
  ASSERT_TRUE(manager.GetAafImportPlugin());
  ASSERT_TRUE(Sox("-n -r 48000 -b 16 -c 1 -e signed -B -t raw drive/one.raw synth 0.2 sine 300"));
  std::ofstream(folder / "drive" / "one.ortp") << "source " << (folder / "drive" / "one.raw").string() << " 16 1 48000\n";

  NewProject(1);
  // The answer is queued ahead of time because the dialog is asked during the import call itself.
  ui.PushAnswer(u"M:\\one.ortp");
  // An empty path means that no file was given, so the plug-in is asked whether it selects its
  // own, and if not, the user is.
  ASSERT_TRUE(ImportAafFile(*engine, u"")) << Said();
  EXPECT_TRUE(log.Contains("plugin: call SetImportMode 1"));
  EXPECT_TRUE(log.Contains("plugin: call SelectsOwnFile"));
  EXPECT_EQ(ClipsOf(0).size(), 1u);

  // A cancelled dialog imports nothing; a plug-in that picks its own file is not given one.
  NewProject(1);
  ui.PushAnswer(u"cancel");
  EXPECT_FALSE(ImportAafFile(*engine, u""));
  EXPECT_TRUE(ClipsOf(0).empty());
  ::setenv("ORVIX_FFTEST_OWN_FILE", (folder / "drive" / "one.ortp").c_str(), 1);
  // The log already holds SetFilePath from the first import, so the test compares the count before
  // and after rather than looking for its absence.
  const size_t calls = size_t(log.Count("plugin: call SetFilePath"));
  ASSERT_TRUE(ImportAafFile(*engine, u"")) << Said();
  EXPECT_EQ(size_t(log.Count("plugin: call SetFilePath")), calls);
  EXPECT_EQ(ClipsOf(0).size(), 1u);
}

// Exports one project at both widths and byte orders. The plug-in fetches each channel through the
// host's callbacks and writes it to a file, which must equal what sox makes of the same source.
TEST_F(FileFormatPluginTest, ThePluginPullsEverySourceAsSoxWouldWriteIt) {
  if (!SoxWorks()) GTEST_SKIP() << "sox is not installed";
  PluginFolder({"export"});
  ASSERT_TRUE(manager.LoadProgramPlugins());
  const Ptr<PluginHolder> exporter = manager.FindExportPlugin("TestExport");
  ASSERT_TRUE(exporter);
  ExportProject();
  struct Case {
    const char* bits;
    bool big;
  };
  for (const Case& c : {Case{"24", true}, Case{"16", true}, Case{"24", false}, Case{"16", false}}) {
    SCOPED_TRACE(std::string(c.bits) + (c.big ? " big-endian" : " little-endian"));
    // A folder per variant, such as out24B, so files of an earlier variant cannot be read by
    // mistake.
    const fs::path out = folder / ("out" + std::string(c.bits) + (c.big ? "B" : "L"));
    fs::create_directories(out);
    ::setenv("ORVIX_FFTEST_OUT", out.c_str(), 1);
    ::setenv("ORVIX_FFTEST_BITS", c.bits, 1);
    ::setenv("ORVIX_FFTEST_BIG", c.big ? "1" : "0", 1);
    ::setenv("ORVIX_FFTEST_PROBE", "1", 1);
    ASSERT_TRUE(ExportThroughFileFormatPlugin(*engine, exporter)) << Said();
    const std::string list = ReadAll(out / "list.adl");
    EXPECT_EQ(ReadAll(out / "list.adl"), ReadAll(folder / "base" / "Temp" / "mervaleTempFFExp.adl"))
        << "the plug-in was given the list in the private temporary folder";
    const std::string report = ReadAll(out / "export.txt");
    EXPECT_NE(report.find("project Reel\n"), std::string::npos) << report;
    // The numbers come from the exported list itself, because the plug-in uses them in its report
    // and in the names of its channel files.
    const int mono = SourceNumber(list, "/M:/mono.wav");
    const int pair = SourceNumber(list, "/M:/pair.wav");
    ASSERT_GT(mono, 0) << list;
    ASSERT_GT(pair, 0) << "every source is referenced where it lies: " << list;
    // Bits and length describe the source, not the width asked for: the mono file stays 24 bits
    // and 72000 samples in each of the four variants.
    EXPECT_NE(report.find("source " + std::to_string(mono) + " bits 24 rate 48000.000 reserved 0 samples 72000"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("source " + std::to_string(pair) + " bits 16 rate 48000.000 reserved 0 samples 96000"),
              std::string::npos);
    // sox writes each channel at the width asked for; a narrower width than the file's is
    // the file's samples cut to their top bytes (a wider one, sox's zero-padded samples).
    const int width = std::string(c.bits) == "24" ? 3 : 2;
    for (const auto& [source, channel, file, fileWidth] : {std::tuple{mono, 0, "mono.wav", 3},
                                                           std::tuple{pair, 0, "pair.wav", 2},
                                                           std::tuple{pair, 1, "pair.wav", 2}}) {
      // sox is asked for the wider of the two widths, so that narrowing is a plain cut made below
      // and not sox's own conversion. The 24-bit mono file wanted at 16 bits is written at 24; the
      // 16-bit pair wanted at 24 is padded by sox.
      const int soxWidth = std::max(width, fileWidth);
      const fs::path want = out / ("want" + std::to_string(source) + "_" + std::to_string(channel) + ".raw");
      // remix counts channels from 1, the plug-in from 0.
      ASSERT_TRUE(Sox(std::string("drive/") + file + " -t raw -e signed -b " + std::to_string(soxWidth * 8) +
                      (c.big ? " -B '" : " -L '") + want.string() + "' remix " + std::to_string(channel + 1)));
      const std::string sox = ReadAll(want);
      std::string expected;
      for (size_t at = 0; at + size_t(soxWidth) <= sox.size(); at += size_t(soxWidth)) {
        // Keeps the top bytes of each sample. For 0x123456 cut to two bytes, big-endian 12 34 56
        // keeps its first two, while little-endian 56 34 12 skips one byte and keeps 34 12. With
        // equal widths the whole sample is kept.
        expected += sox.substr(c.big ? at : at + size_t(soxWidth - width), size_t(width));
      }
      const std::string got =
          ReadAll(out / ("source" + std::to_string(source) + "_channel" + std::to_string(channel) + ".raw"));
      EXPECT_FALSE(got.empty()) << list << report;
      // Compared as a plain truth value, so a mismatch does not print whole audio files into the
      // test's output.
      EXPECT_TRUE(got == expected) << "source " << source << " channel " << channel;
    }
    // Edge requests on source 1: too small a buffer, an exact one, past the end, no such
    // source or channel.
    for (const char* line : {"small 0 1\n", "exact 1000 0\n", "tail 10 0\n", "missing 0 3\n", "channel 0 3\n",
                             "nodetails 0 length 0\n"}) {
      EXPECT_NE(report.find(line), std::string::npos) << line << report;
    }
  }
  EXPECT_TRUE(log.Contains("WendalExportPlugin::FillBufferCallBack: - insufficient buffer"));
  EXPECT_TRUE(log.Contains("WendalExportPlugin::FillBufferCallBack - could not get media from index 999"));
  EXPECT_TRUE(log.Contains("Calling plugins ExportEDLAndAudio"));
}

// A result other than success makes the export answer false, with a message of its own and a
// general one. A plug-in that declines is different: the export answers true, writes nothing and
// tells the user nothing.
TEST_F(FileFormatPluginTest, TheResultOfThePluginIsTold) {
  if (!SoxWorks()) GTEST_SKIP() << "sox is not installed";
  PluginFolder({"export"});
  ASSERT_TRUE(manager.LoadProgramPlugins());
  const Ptr<PluginHolder> exporter = manager.FindExportPlugin("TestExport");
  ExportProject();
  const fs::path out = folder / "out";
  fs::create_directories(out);
  ::setenv("ORVIX_FFTEST_OUT", out.c_str(), 1);
  struct Case {
    const char* result;
    const char16_t* told;
  };
  for (const Case& c : {Case{"1", u"Pluggin could not find file."}, Case{"2", u"Pluggin does not support conversion."},
                        Case{"3", u"User pressed cancel"}, Case{"4", u"failed to export file"}}) {
    SCOPED_TRACE(c.result);
    ::setenv("ORVIX_FFTEST_RESULT", c.result, 1);
    EXPECT_FALSE(ExportThroughFileFormatPlugin(*engine, exporter));
    EXPECT_TRUE(Told(c.told)) << Said();
    EXPECT_TRUE(Told(u"Export failed. Check the logs for specific errors"));
  }

  // A plug-in that declines at the start: success, and nothing written by anyone.
  ::unsetenv("ORVIX_FFTEST_RESULT");
  ::setenv("ORVIX_FFTEST_DECLINE", "1", 1);
  // Clears what the failed exports may have left, both here and the list in Temp, so that a file
  // found afterwards can only come from the declined export.
  fs::remove_all(out);
  fs::create_directories(out);
  fs::remove(folder / "base" / "Temp" / "mervaleTempFFExp.adl");
  ui.ClearAnswers();
  const size_t toldBefore = ui.Transcript().size();
  EXPECT_TRUE(ExportThroughFileFormatPlugin(*engine, exporter));
  EXPECT_TRUE(fs::is_empty(out));
  EXPECT_FALSE(fs::exists(folder / "base" / "Temp" / "mervaleTempFFExp.adl"));
  EXPECT_EQ(ui.Transcript().size(), toldBefore);

  // Frame alignment asked for by the plug-in's settings.
  ::unsetenv("ORVIX_FFTEST_DECLINE");
  ::setenv("ORVIX_FFTEST_ALIGN", "1", 1);
  // The earlier variables are unset first, since a plug-in still declining would end the export
  // before the alignment is applied.
  EXPECT_TRUE(ExportThroughFileFormatPlugin(*engine, exporter)) << Said();
  EXPECT_TRUE(log.Contains("WendalExportPlugin::SaveAs: align to frame boundaries"));
}

// The plug-in keeps the callbacks it was given and calls them once the export is over. They must
// notice that no export is running, log it and answer with empty values instead of reaching for an
// object that is gone.
TEST_F(FileFormatPluginTest, ACallbackAfterTheExportFindsNoExport) {
  if (!SoxWorks()) GTEST_SKIP() << "sox is not installed";
  PluginFolder({"export"});
  ASSERT_TRUE(manager.LoadProgramPlugins());
  const Ptr<PluginHolder> exporter = manager.FindExportPlugin("TestExport");
  ExportProject();
  const fs::path out = folder / "out";
  fs::create_directories(out);
  ::setenv("ORVIX_FFTEST_OUT", out.c_str(), 1);
  ::setenv("ORVIX_FFTEST_LATE", "1", 1);
  ASSERT_TRUE(ExportThroughFileFormatPlugin(*engine, exporter)) << Said();
  // The context is gone; the plug-in calls what it kept.
  {
    AutoLockCS lock(exporter->GetLock());
    // Called for its effect and not for the name: with ORVIX_FFTEST_LATE set, this is where the
    // plug-in uses the callbacks it kept and writes late.txt.
    FileFormatPluginModule::Of(exporter)->GetName();
  }
  EXPECT_EQ(ReadAll(out / "late.txt"), "fill 0 error 0 length 0 details 0 bits -1\n");
  EXPECT_TRUE(log.Contains("WendalExportPlugin::_FillBufferCallBack: no globalWendalPlugin"));
  EXPECT_TRUE(log.Contains("WendalExportPlugin::_GetNumberOfSamplesCallback: no globalWendalPlugin"));
  EXPECT_TRUE(log.Contains("WendalExportPlugin::_GetSourceDetailsCallback: no globalWendalPlugin"));
}

// SaveAs needs both a plug-in and an importerExporter. The first object has neither and fails on
// the plug-in, the second has a plug-in and fails on the other part, each with its own log line.
TEST_F(FileFormatPluginTest, AnExportWithoutItsPartsIsRefused) {
  Ptr<WendalExportPlugin> none(new WendalExportPlugin(Ptr<PluginHolder>()));
  EXPECT_FALSE(none->SaveAs(u""));
  EXPECT_TRUE(log.Contains("WendalExportPlugin::SaveAs - no plugin"));
  PluginFolder({"export"});
  ASSERT_TRUE(manager.LoadProgramPlugins());
  Ptr<WendalExportPlugin> alone(new WendalExportPlugin(manager.GetExportPlugin(0)));
  EXPECT_FALSE(alone->SaveAs(u""));
  EXPECT_TRUE(log.Contains("WendalExportPlugin::SaveAs - no importerExporter"));
  // Without an export the callbacks answer nothing.
  int32_t error = -1;
  uint8_t buffer[16];
  // Called directly with no export running. It returns 0 and also writes 0 to error, which was set
  // to -1 beforehand so that the write can be seen.
  EXPECT_EQ(WendalExportPlugin::FillBufferCallBack(buffer, 16, 0, 0, 1, 0, 0, 4, &error), 0);
  EXPECT_EQ(error, 0);
}
