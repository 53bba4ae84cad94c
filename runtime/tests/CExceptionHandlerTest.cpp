/*
 * Drives the exception handler with non-fatal, fatal and DirectX exceptions and checks whether a
 * recovery project is saved, which message is shown and what becomes of the exception flag.
 * FakeEngine is registered through SetRecoveryContext and stands behind the save; results are read
 * from its counters, from files under a temporary base folder and from the transcript of
 * HeadlessUI. The state of the recovery save is process-wide, so the fixture resets it around each
 * test, and a test that needs a second report to save again resets it itself. The last test swaps
 * in a trail source steered by two globals and reads the text made from it.
 */
#include "runtime/CExceptionHandler.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/NativePath.h"
#include "platform/WinText.h"
#include "platform/tests/ScopedTempFolder.h"
#include "runtime/ActionTrail.h"
#include "runtime/AppFolders.h"
#include "runtime/HeadlessUI.h"
#include "runtime/RegistryConfig.h"
#include "runtime/tests/ConfigTestSupport.h"
#include "platform/tests/StreamBytes.h"

namespace fs = std::filesystem;

namespace {

/// A stand-in edit engine that writes a one-line project and records its calls.
class FakeEngine : public VRecoveryEngine {
 public:
  // The counter rises before failSave is looked at, so a refused save still counts as an attempt.
  // The number also goes into the file: "project 1" in a copy shows that the first save wrote it.
  // The result is that of the flush, so a path that cannot be opened gives false as well.
  bool Save(const char16_t* path) override {
    ++saves;
    savedTo = path;
    contextDuringSave = inRecoveryContext;
    if (failSave) return false;
    std::ofstream out(plat::ToNativePath(plat::WideView(path)), std::ios::binary | std::ios::trunc);
    out << "project " << saves;
    return static_cast<bool>(out.flush());
  }
  // Returns false while projectFile is empty, which is its default, so a test that leaves the
  // field alone runs without a project file.
  bool GetProjectFile(std::u16string& path) override {
    path = projectFile;
    return !projectFile.empty();
  }
  int GetProjectSlot() override { return 3; }
  int GetUndoCounter() override { return 7; }
  // The counter above is 7 and the newest undo file carries the number before it, so 6 gives
  // UndoFile_03.6 in undoFolder. The 03 is fixed text, not worked out from GetProjectSlot; a
  // different slot needs a change in both places.
  std::u16string GetUndoFileName(int number) override {
    return undoFolder + u"\\UndoFile_03." + plat::Utf8ToUtf16(std::to_string(number));
  }
  void UseRecoveryContext(bool on) override {
    inRecoveryContext = on;
    ++contextSwitches;
  }

  int saves = 0;
  int contextSwitches = 0;
  bool failSave = false;
  bool inRecoveryContext = false;
  // Copied inside Save, because inRecoveryContext is already back to false by the time the handler
  // returns to the test.
  bool contextDuringSave = false;
  std::u16string savedTo;
  std::u16string projectFile;
  std::u16string undoFolder;  // this program's own undo folder
};

class ExceptionHandlerTest : public ::testing::Test {
 protected:
  // Members are built before SetUp runs, so the flag written here already goes to the private
  // configuration of m_config, not to the user's own. Clearing it gives each test a known start.
  void SetUp() override {
    CExceptionHandler::ResetForTest();
    SetBaseDirectory(NativeToProgramPath(m_base.Path().string()).c_str());
    fs::create_directories(m_base / "Debug");
    fs::create_directories(m_base / "Undo" / "4242");
    // The engine's undo folder is one level below Undo, which leaves room for a file of the same
    // name in the parent folder that must not be picked up.
    m_engine.undoFolder = Native16(m_base / "Undo" / "4242");
    fs::create_directories(m_base / "Project");
    SetExceptionOccuredFlag(0);
    SetGlobalUI(&m_ui);
  }
  // The members are destroyed only after TearDown, so the global UI pointer has to be dropped
  // here, before m_ui goes away.
  void TearDown() override {
    SetGlobalUI(nullptr);
    SetActionTrailSource(nullptr, nullptr);
    CExceptionHandler::ResetForTest();
    SetBaseDirectory(u"");
  }

  std::u16string Native16(const fs::path& p) { return NativeToProgramPath(p.string()); }
  // Gives the newest transcript entry, or an empty string when nothing was shown. Entries start
  // with their kind, such as "message: " or "warning: ", which exact comparisons must include.
  std::u16string LastMessage() {
    const auto t = m_ui.Transcript();
    return t.empty() ? std::u16string() : t.back();
  }
  static std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return StreamBytes<std::string>(in);
  }
  static NonFatalException Record(const char16_t* message) {
    return NonFatalException(12, "editor/Split.cpp", u"Orvix ZET v1", message);
  }

  // Declared first, so it is built first and destroyed last: the configuration stays redirected
  // for the whole life of the other members.
  ScopedConfigFolder m_config;
  ScopedTempFolder m_base{"orvix-recovery"};
  HeadlessUI m_ui;
  FakeEngine m_engine;
  CExceptionHandler m_handler;
};

TEST_F(ExceptionHandlerTest, FirstNonFatalSavesTheRecoveryProjectTheSecondOnlyShowsItsMessage) {
  // With a project file set, the recovery project must turn up twice: in Debug and in the folder
  // of this file.
  m_engine.projectFile = Native16(m_base / "Project" / "Film.quillon");
  std::ofstream(m_base / "Undo" / "4242" / "UndoFile_03.6") << "undo six";
  // A file of the same name in the shared undo folder is not this program's.
  std::ofstream(m_base / "Undo" / "UndoFile_03.6") << "someone else's";
  SetRecoveryContext(&m_engine);
  EXPECT_EQ(plat::WideView(GetRecoveryFileName()), u"SoftwareException.quillon");

  m_handler.OnNonFatalException(Record(u"first"));
  EXPECT_EQ(m_engine.saves, 1);
  EXPECT_TRUE(m_engine.contextDuringSave) << "the save runs in the recovery context";
  EXPECT_FALSE(m_engine.inRecoveryContext) << "the engine's own context comes back";
  const fs::path debugCopy = m_base / "Debug" / "SoftwareException.quillon";
  const fs::path besideProject = m_base / "Project" / "SoftwareException.quillon";
  EXPECT_EQ(Read(debugCopy), "project 1");
  // Both copies read "project 1" after a single save, so the second file is not the product of
  // another call to the engine.
  EXPECT_EQ(Read(besideProject), "project 1");
  struct stat st {};
  ASSERT_EQ(::stat(debugCopy.c_str(), &st), 0);
  // The mask 0222 covers the write bits of owner, group and others. A mode of 0444 gives 0 here,
  // while 0644 would leave 0200 and fail.
  EXPECT_EQ(st.st_mode & 0222, 0u) << "the debug copy is left read-only";
  EXPECT_EQ(Read(m_base / "Debug" / "UndoFile_03.6"), "undo six") << "the newest undo file (counter - 1)";
  EXPECT_TRUE(GetExceptionOccuredFlag());
  EXPECT_EQ(ScopedConfigFolder::User().GetDword(ScopedConfigFolder::Key(u"Exception Handling"), u"Exception Occured"),
            1u);
  std::u16string stored;
  GetExceptionProjectName(stored);
  // The stored name is in the program's own path form and must be converted before it can be
  // compared with a native path.
  EXPECT_EQ(plat::ToNativePath(std::u16string_view(stored)), besideProject.string());
  EXPECT_NE(LastMessage().find(u"The current project has been backed up."), std::u16string::npos);
  EXPECT_NE(LastMessage().find(u"restart Orvix ZET now."), std::u16string::npos);
  EXPECT_NE(LastMessage().find(u"\n\nfirst"), std::u16string::npos);

  m_handler.OnNonFatalException(Record(u"second"));
  EXPECT_EQ(m_engine.saves, 1) << "at most one recovery save per run";
  // The comparison is exact, so it also proves that the text about the backup is not repeated.
  EXPECT_EQ(LastMessage(), u"message: second");
}

TEST_F(ExceptionHandlerTest, TheMessageSaysBackedUpOnlyWhenTheSaveSucceeded) {
  struct Case {
    const char* name;
    bool withContext;
    bool failSave;
    bool backedUp;
  } cases[] = {
      {"no recovery context", false, false, false},
      {"the save fails", true, true, false},
      {"the save succeeds", true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A run saves at most once. Without this reset an earlier case could use up the save that a
    // later one is meant to test; clearing the flag as well makes the check below prove that this
    // very case set it.
    CExceptionHandler::ResetForTest();
    SetExceptionOccuredFlag(0);
    m_engine.failSave = c.failSave;
    SetRecoveryContext(c.withContext ? &m_engine : nullptr);
    m_handler.OnNonFatalException(Record(u"boom"));
    EXPECT_TRUE(GetExceptionOccuredFlag()) << "the flag is set all the same";
    const bool saidBackedUp = LastMessage().find(u"has been backed up") != std::u16string::npos;
    EXPECT_EQ(saidBackedUp, c.backedUp);
    if (!c.backedUp) {
      EXPECT_NE(LastMessage().find(u"could not be backed up"), std::u16string::npos);
    }
  }
}

// The texts share one beginning and differ in the ending, which depends on whether this particular
// crash produced a save. The second crash therefore gets the failure ending although the first
// one's save succeeded.
TEST_F(ExceptionHandlerTest, FatalExceptionTexts) {
  SetRecoveryContext(&m_engine);
  // A crash first: the save runs and the message says so.
  m_handler.OnFatalException();
  EXPECT_EQ(m_engine.saves, 1);
  EXPECT_EQ(LastMessage(), u"message: A serious exception has occurred in Orvix ZET...Recovery file was created");
  // A crash after an earlier report in the same run saves nothing more.
  m_handler.OnFatalException();
  EXPECT_EQ(m_engine.saves, 1);
  EXPECT_EQ(LastMessage(),
            u"message: A serious exception has occurred in Orvix ZET...COULD NOT CREATE RECOVERY FILE!!");
  // A crash whose save fails never claims a recovery file.
  CExceptionHandler::ResetForTest();
  SetExceptionOccuredFlag(0);
  m_engine.failSave = true;
  SetRecoveryContext(&m_engine);
  m_handler.OnFatalException();
  EXPECT_EQ(LastMessage(),
            u"message: A serious exception has occurred in Orvix ZET...COULD NOT CREATE RECOVERY FILE!!");
}

TEST_F(ExceptionHandlerTest, OnlyOneRecoverySaveRunsAtATime) {
  // The first save waits inside the engine until the test lets it go.
  struct BlockingEngine : FakeEngine {
    // Guards entered and release. One condition variable carries both signals, test to engine and
    // engine to test.
    std::mutex m;
    std::condition_variable cv;
    bool entered = false, release = false;
    bool Save(const char16_t* path) override {
      {
        std::unique_lock<std::mutex> lock(m);
        entered = true;
        cv.notify_all();
        // The predicate covers spurious wake-ups and a release that was set before the wait began.
        cv.wait(lock, [&] { return release; });
      }
      return FakeEngine::Save(path);
    }
  } engine;
  SetRecoveryContext(&engine);
  // Written by the thread and read only after join, so it needs no lock.
  bool firstResult = false;
  std::thread first([&] { firstResult = SaveRecoveryProject(); });
  {
    std::unique_lock<std::mutex> lock(engine.m);
    // Waiting for entered makes sure the thread holds the save. If this thread got there first, it
    // would block inside Save for a release that only it can give.
    engine.cv.wait(lock, [&] { return engine.entered; });
  }
  EXPECT_FALSE(SaveRecoveryProject()) << "a second save while one runs is refused";
  {
    std::lock_guard<std::mutex> lock(engine.m);
    engine.release = true;
  }
  engine.cv.notify_all();
  first.join();
  EXPECT_TRUE(firstResult);
  // Still one: the refused call never reached the engine.
  EXPECT_EQ(engine.saves, 1);
  // release is still true, so this save passes the wait at once.
  EXPECT_TRUE(SaveRecoveryProject()) << "the guard is free again afterwards";
}

TEST_F(ExceptionHandlerTest, ANormalEndClearsOnlyTheFlagThisRunSet) {
  // A flag left by an earlier run stays for the next start to ask about.
  SetExceptionOccuredFlag(1);
  CExceptionHandler::EndSession();
  EXPECT_TRUE(GetExceptionOccuredFlag());
  // A flag this run set is cleared when it ends normally.
  SetExceptionOccuredFlag(0);
  SetRecoveryContext(&m_engine);
  m_handler.OnNonFatalException(Record(u"boom"));
  // Setting the flag directly, as above, does not count as this run's doing; a report through the
  // handler does. EndSession relies on that difference.
  EXPECT_TRUE(CExceptionHandler::FlagSetThisRun());
  CExceptionHandler::EndSession();
  EXPECT_FALSE(GetExceptionOccuredFlag());
  EXPECT_EQ(ScopedConfigFolder::User().GetDword(ScopedConfigFolder::Key(u"Exception Handling"), u"Exception Occured"),
            0u);
}

TEST_F(ExceptionHandlerTest, ADirectXErrorThatIsNotFatalOnlyShowsItsText) {
  SetRecoveryContext(&m_engine);
  DirectXException record(0, "draw/Surface.cpp", u"Orvix ZET v1", u"surface lost");
  // A new record counts as fatal unless changed; the next test relies on this default.
  record.fatal = false;
  m_handler.OnDirectXException(record);
  EXPECT_EQ(m_engine.saves, 0);
  EXPECT_EQ(LastMessage(), u"warning: DirectX Error: surface lost");
}

TEST_F(ExceptionHandlerTest, AFatalDirectXErrorSavesAndEndsTheProcessWithMinusOne) {
  SetRecoveryContext(&m_engine);
  const fs::path debugCopy = m_base / "Debug" / "SoftwareException.quillon";
  EXPECT_EXIT(
      {
        DirectXException record(0, "draw/Surface.cpp", u"Orvix ZET v1", u"device removed");
        m_handler.OnDirectXException(record);
      },
      ::testing::ExitedWithCode(255), "");
  // The death test runs its statement in a child process, so the engine's counter here does not
  // move and only the file on disk can prove the save. The exit code -1 reaches the parent as its
  // low eight bits, 255.
  EXPECT_TRUE(fs::exists(debugCopy)) << "the recovery project was saved before the end";
}

// --- The trail that heads a crash report

int g_trailLength = 0;
bool g_trailThrows = false;
// Fills at most kActionTrailLength entries and returns how many. With g_trailLength at 60, entry 0
// gets id 59 and entry 49 gets id 10.
int TestTrail(ActionTrailEntry* entries) {
  if (g_trailThrows) throw std::runtime_error("trail broken");
  const int n = g_trailLength < kActionTrailLength ? g_trailLength : kActionTrailLength;
  for (int i = 0; i < n; ++i) entries[i].actionId = g_trailLength - 1 - i;  // newest first
  return n;
}
// Only id 59 has a name; null for the others must come out as 'Unknown' in the text.
const char16_t* TestName(int32_t id) { return id == 59 ? u"Newest" : nullptr; }

TEST_F(ExceptionHandlerTest, TheActionTrailText) {
  char16_t buffer[4096];
  // No trail.
  m_handler.OnFatalExceptionText(buffer, 4096);
  EXPECT_EQ(plat::WideView(buffer), u"No actions occured yet\r\n");

  // Sixty actions: fifty lines, [0] the newest.
  SetActionTrailSource(TestTrail, TestName);
  g_trailLength = 60;
  m_handler.OnFatalExceptionText(buffer, 4096);
  const std::u16string text(buffer);
  int lines = 0;
  for (std::size_t at = text.find(u"\r\n"); at != std::u16string::npos; at = text.find(u"\r\n", at + 2)) ++lines;
  EXPECT_EQ(lines, 50);
  // rfind with position 0 can match only at the very start, so this asks whether the text begins
  // with the newest entry.
  EXPECT_EQ(text.rfind(u"[0] = 'Newest' at time '", 0), 0u);
  EXPECT_NE(text.find(u"[49] = 'Unknown' at time '"), std::u16string::npos);

  // A small buffer: whole lines only, always terminated.
  char16_t small[100];
  // With the buffer full of x, a terminator found afterwards must have been written by the call.
  for (char16_t& c : small) c = u'x';
  m_handler.OnFatalExceptionText(small, 100);
  const std::u16string cut(small);
  EXPECT_LT(cut.size(), 100u);
  EXPECT_EQ(cut.substr(cut.size() - 2), u"\r\n");

  // A failure while reading the trail.
  g_trailThrows = true;
  m_handler.OnFatalExceptionText(buffer, 4096);
  // The switch is a global that outlives the test, so it is put back at once.
  g_trailThrows = false;
  EXPECT_EQ(plat::WideView(buffer), u"Exception during FatalExceptionText\r\n");
}

}  // namespace
