/*
 * Checks the crash reporter from the choice of a report file, through stack capture and the stack
 * walkers, up to whole reports of real crashes. Report files form a ring of 24 numbered names in
 * which the files present on disk are the only record of what comes next. Text sent to the debug
 * output is caught with a sink that a test installs and removes again. The crash tests fork, let
 * the child die of a real signal with the reporter installed, and then read the report it left
 * from the parent.
 */
#include "runtime/ExceptionReport.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <set>
#include <string>

#include "platform/DebugOutput.h"
#include "platform/WinText.h"
#include "platform/tests/ScopedTempFolder.h"
#include "runtime/StackWalkers.h"
#include "runtime/tests/ConfigTestSupport.h"
#include "platform/tests/StreamBytes.h"

namespace fs = std::filesystem;

namespace {

// Numbers are padded to two digits, so 7 gives ExceptionDumpFile07.txt.
std::string RingName(int n) {
  char name[40];
  std::snprintf(name, sizeof name, "ExceptionDumpFile%02d.txt", n);
  return name;
}

// Looks beyond the 24 names of the ring, up to 29, so that a file with a number just outside it is
// noticed too.
std::set<int> Present(const fs::path& folder) {
  std::set<int> numbers;
  for (int n = 0; n < 30; ++n)
    if (fs::exists(folder / RingName(n))) numbers.insert(n);
  return numbers;
}

// The first missing number is chosen and the file after it is deleted, which leaves the gap that
// the next choice will find. With 0, 1, 3, 4 and 5 present, 2 is chosen and 3 deleted. When no
// number is missing the ring starts again at 0. After 23 nothing is deleted: the next call finds
// all 24 present and starts over.
TEST(ExceptionReportRing, ChoosesTheFirstGapAndKeepsOneGapAfterTheNewest) {
  struct Case {
    const char* name;
    std::set<int> before;
    int chosen;
    std::set<int> deleted;
  } cases[] = {
      {"empty folder", {}, 0, {}},
      {"00 to 05 present", {0, 1, 2, 3, 4, 5, 7, 8}, 6, {7}},
      {"all 24 present", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23}, 0, {0, 1}},
      {"only 23 missing", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22}, 23, {}},
      {"a gap at 02", {0, 1, 3, 4, 5}, 2, {3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedTempFolder base("orvix-ring");
    const fs::path folder = base / "Debug";  // made by ChooseReportFile
    ExceptionReport::SetReportFolder(plat::Utf8ToUtf16(folder.string()).c_str());
    if (!c.before.empty()) fs::create_directories(folder);
    for (int n : c.before) std::ofstream(folder / RingName(n)) << n;
    ASSERT_TRUE(ExceptionReport::ChooseReportFile());
    EXPECT_EQ(std::string(ExceptionReport::GetReportPath()), (folder / RingName(c.chosen)).string());
    std::set<int> expected = c.before;
    for (int n : c.deleted) expected.erase(n);
    // The chosen number is taken out of both sets, so the comparison does not depend on whether
    // the chosen file itself exists after the call.
    expected.erase(c.chosen);
    std::set<int> now = Present(folder);
    now.erase(c.chosen);
    EXPECT_EQ(now, expected);
  }
}

TEST(ExceptionReportRing, TwentySixReportsFollowTheRing) {
  ScopedTempFolder base("orvix-ring");
  const fs::path folder = base / "Debug";
  ExceptionReport::SetReportFolder(plat::Utf8ToUtf16(folder.string()).c_str());
  std::string last;
  for (int i = 0; i < 26; ++i) {
    ASSERT_TRUE(ExceptionReport::ChooseReportFile());
    last = ExceptionReport::GetReportPath();
    // The file has to be written for real, because the next choice goes by the files it finds.
    std::ofstream(last) << i;
  }
  // 24 fill 00..23; the 25th takes 00 (01 and 00 deleted), the 26th takes 01 and
  // deletes 02: the gap follows the newest.
  EXPECT_EQ(last, (folder / RingName(1)).string());
  std::set<int> expected;
  for (int n = 0; n < 24; ++n)
    if (n != 2) expected.insert(n);
  EXPECT_EQ(Present(folder), expected);
}

TEST(ExceptionReportCodes, TheTableOfNames) {
  EXPECT_STREQ(ExceptionReport::ExceptionCodeName(0xC0000005), "ACCESS_VIOLATION");
  EXPECT_STREQ(ExceptionReport::ExceptionCodeName(0xC00000FD), "STACK_OVERFLOW");
  EXPECT_STREQ(ExceptionReport::ExceptionCodeName(0x80000001), "GUARD_PAGE");
  EXPECT_STREQ(ExceptionReport::ExceptionCodeName(0xC0000096), "PRIV_INSTRUCTION");
  // A code outside the table gives null, not a substitute text, so callers must check before they
  // print it.
  EXPECT_EQ(ExceptionReport::ExceptionCodeName(0x40000015), nullptr);
}

// --- Stack capture and the walkers

__attribute__((noinline)) std::size_t CaptureHere(void* buffer, std::size_t size) {
  // The result goes through a local and the barrier before it is returned. A direct return could
  // become a tail call, and then the frame that a test below looks for by name would be missing.
  const std::size_t used = ExceptionReport::CaptureStack(buffer, size);
  asm volatile("" ::: "memory");  // keeps this frame
  return used;
}

TEST(ExceptionReportStacks, CaptureStackUsesWholeBlocksOf64AndEightBytesPerFrame) {
  // 100 bytes hold one whole block of 64; the other 36 must keep their filling.
  unsigned char buffer[100];
  std::memset(buffer, 0xAB, sizeof buffer);
  const std::size_t used = CaptureHere(buffer, sizeof buffer);
  EXPECT_GT(used, 0u);
  EXPECT_EQ(used % 8, 0u);
  // A multiple of 8 below 64 is at most 56, so this buffer records no more than seven frames.
  EXPECT_LT(used, 64u) << "the last 8 bytes of the 64 are never taken";
  for (std::size_t i = used; i < 64; ++i) EXPECT_EQ(buffer[i], 0) << "cleared at " << i;
  for (std::size_t i = 64; i < 100; ++i) EXPECT_EQ(buffer[i], 0xAB) << "untouched at " << i;
}

TEST(ExceptionReportStacks, PrintCapturedStackNamesTheRecordedFrames) {
  unsigned char buffer[1024];
  const std::size_t used = CaptureHere(buffer, sizeof buffer);
  // Sixteen bytes are two frames, the least that makes the search for names worthwhile.
  ASSERT_GE(used, 16u);
  std::string printed;
  plat::SetDebugOutputSink([&](std::string_view text) { printed.append(text); });
  ExceptionReport::PrintCapturedStack(buffer, used);
  // The sink refers to the local string, so it must be removed before that string goes out of
  // scope.
  plat::SetDebugOutputSink(nullptr);
  EXPECT_NE(printed.find("CaptureHere"), std::string::npos) << printed;
  EXPECT_NE(printed.find("ExceptionReportTest.cpp ("), std::string::npos) << printed;
}

TEST(ExceptionReportStacks, BufferedWalkerKeepsItsLastByteZero) {
  // Lifts WriteText to public so that the test can call it directly.
  struct Probe : BufferedStackWalker {
    using BufferedStackWalker::WriteText;
  } walker;
  char buffer[70];
  std::memset(buffer, 'x', sizeof buffer);
  walker.SetBuffer(buffer, sizeof buffer);  // cut to 64
  walker.WriteText("0123456789012345678901234567890123456789");
  // The two texts are 40 and 26 characters long, 66 in all, but only 63 fit before the final zero.
  // The second is therefore cut after its 23rd letter, w.
  walker.WriteText("abcdefghijklmnopqrstuvwxyz");
  EXPECT_EQ(walker.BytesUsed(), 63u);
  EXPECT_EQ(buffer[63], 0);
  EXPECT_EQ(std::string(buffer), "0123456789012345678901234567890123456789abcdefghijklmnopqrstuvw");
  // Byte 64 belongs to the caller's buffer but lies beyond the size after the cut, so it must not
  // be written.
  EXPECT_EQ(buffer[64], 'x');
}

TEST(ExceptionReportStacks, LogCurrentStackWritesIndentedLinesWithoutTimeStamps) {
  std::string printed;
  plat::SetDebugOutputSink([&](std::string_view text) { printed.append(text); });
  ExceptionReport::LogCurrentStack();
  plat::SetDebugOutputSink(nullptr);
  EXPECT_NE(printed.find("        "), std::string::npos) << printed;
  // GoogleTest builds the name of the test's class from the test name, so the symbol of this very
  // frame contains it.
  EXPECT_NE(printed.find("LogCurrentStackWritesIndentedLines"), std::string::npos) << printed;
}

TEST(ExceptionReportStacks, WriteStackReportWritesTheCallingThreadsStack) {
  ScopedTempFolder base("orvix-stackreport");
  ExceptionReport::SetReportFolder(plat::Utf8ToUtf16((base / "Debug").string()).c_str());
  ExceptionReport::WriteStackReport();
  // The folder is new, so the first free number is 0. This report is searched as plain bytes,
  // unlike the crash reports below, which hold 16-bit characters.
  std::ifstream in(base / "Debug" / RingName(0), std::ios::binary);
  const std::string text = StreamBytes<std::string>(in);
  EXPECT_NE(text.find("SymInit: Symbol-SearchPath: ''"), std::string::npos);
  EXPECT_NE(text.find("WriteStackReportWritesTheCallingThreadsStack"), std::string::npos) << text;
  EXPECT_NE(text.find("\r\n"), std::string::npos);
}

// --- Reports of real crashes, each in a child process

#if defined(ORVIX_ASAN_BUILD) || defined(ORVIX_TSAN_BUILD)
#define ORVIX_SKIP_UNDER_SANITIZERS() GTEST_SKIP() << "the sanitizer owns the fault signals"
#else
// Expands to a harmless expression so that the semicolon after the macro still ends a statement.
// In the other branch GTEST_SKIP returns from the function it stands in, so the macro has to be
// used directly in the body of a test.
#define ORVIX_SKIP_UNDER_SANITIZERS() (void)0
#endif

// Turns a report of 16-bit characters in the machine's byte order into UTF-8 for searching. The
// bytes are copied with memcpy, since a byte string need not be aligned for 16-bit access; an odd
// last byte is dropped.
std::string ReadReport(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes = StreamBytes<std::string>(in);
  std::u16string wide(bytes.size() / 2, u'\0');
  std::memcpy(wide.data(), bytes.data(), wide.size() * 2);
  return plat::Utf16ToUtf8(wide);
}

/// Runs `crash` in a child with the reporter installed; gives the signal that ended it.
void SplitTrail(char16_t* buffer, std::size_t capacity) {
  plat::WideCopy(buffer, capacity, u"[0] = 'Split' at time '10:00:00.000'\r\n");
}

// The fork confines the fault to the child, and the reporter is created there too, so the parent's
// signal handling stays as it was. An ordinary exit comes back as zero or a negative number and
// cannot be mistaken for a signal.
template <typename F>
int CrashInChild(const fs::path& folder, F crash, bool forced = false,
                 ExceptionReport::TextCallback trail = SplitTrail) {
  const pid_t child = ::fork();
  if (child == 0) {
    ExceptionReport reporter;
    ExceptionReport::SetReportFolder(plat::Utf8ToUtf16(folder.string()).c_str());
    ExceptionReport::SetTextCallback(trail);
    if (forced) ExceptionReport::SetForcedException(true);
    // Should the crash return, _exit ends the child without running exit handlers inherited from
    // the test program, and the result is 0, which matches no expected signal.
    crash();
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFSIGNALED(status) ? WTERMSIG(status) : -WEXITSTATUS(status);
}

// The pointers themselves are volatile, so the compiler must read them at run time and cannot use
// its knowledge that they are null to remove or replace the write.
int* volatile g_nowhere = nullptr;
int* volatile g_broken = nullptr;

// The faults are the point: the undefined-behaviour checker must let them reach the
// signal handler.
__attribute__((noinline, no_sanitize("undefined"))) void WriteThroughNull() { *g_nowhere = 1; }
__attribute__((noinline, no_sanitize("undefined"))) void WriteThroughBroken() { *g_broken = 2; }

TEST(ExceptionReportCrash, AnAccessViolationGivesTheHeadRegistersAndANamedStack) {
  ORVIX_SKIP_UNDER_SANITIZERS();
  ScopedConfigFolder config;
  ScopedTempFolder base("orvix-crash");
  // The expected result is the signal itself: after writing the report, the reporter must still
  // let the process die of the original fault.
  EXPECT_EQ(CrashInChild(base.Path(), [] { WriteThroughNull(); }), SIGSEGV);
  const std::string report = ReadReport(base / RingName(0));
  EXPECT_EQ(report.rfind("//=====================================================\r\n", 0), 0u) << "no byte-order mark";
  EXPECT_NE(report.find("[0] = 'Split' at time '10:00:00.000'\r\n"), std::string::npos);
  EXPECT_EQ(report.find("FORCED"), std::string::npos);
  EXPECT_NE(report.find("Exception code: C0000005 ACCESS_VIOLATION\r\n"), std::string::npos);
  EXPECT_NE(report.find("Fault address:  "), std::string::npos);
  EXPECT_NE(report.find("\r\nRegisters:\r\n"), std::string::npos);
  EXPECT_NE(report.find("\r\nCall stack:\r\n"), std::string::npos);
  EXPECT_NE(report.find("WriteThroughNull()+"), std::string::npos) << report;
  EXPECT_NE(report.find("ExceptionReportTest.cpp line "), std::string::npos) << report;
  EXPECT_NE(report.find("Local Variables And Parameters\r\n"), std::string::npos);
  EXPECT_NE(report.find("Global Variables\r\n"), std::string::npos);
  // An empty line is CR LF CR LF, which never has two line feeds side by side, so a match would
  // reveal a line that ends without its CR.
  EXPECT_EQ(report.find("\n\n"), std::string::npos) << "every line ends CR LF";
}

TEST(ExceptionReportCrash, AForcedReportAndACodeOutsideTheTable) {
  ORVIX_SKIP_UNDER_SANITIZERS();
  ScopedConfigFolder config;
  ScopedTempFolder base("orvix-crash");
  // The forced flag: the report says the code means nothing.
  EXPECT_EQ(CrashInChild(base.Path(), [] { WriteThroughNull(); }, true), SIGSEGV);
  EXPECT_NE(ReadReport(base / RingName(0)).find("A FORCED exception occurred.  The exception code is meaningless\r\n\r\n"),
            std::string::npos);
  // A refused system call has no name in the table: the system's text stands instead.
  EXPECT_EQ(CrashInChild(base.Path(), [] { ::raise(SIGSYS); }), SIGSYS);
  // The first crash left number 0 in the same folder, so this report is number 1.
  const std::string report = ReadReport(base / RingName(1));
  EXPECT_NE(report.find("Exception code: C0000002 {Not Implemented}"), std::string::npos) << report;
}

TEST(ExceptionReportCrash, AFaultWhileTakingTheTrailStillLeavesTheReportWithoutNames) {
  ORVIX_SKIP_UNDER_SANITIZERS();
  ScopedConfigFolder config;
  ScopedTempFolder base("orvix-crash");
  // The trail's source faults (as it would in a corrupted heap): the first phase's
  // report is already on disk.
  EXPECT_EQ(CrashInChild(base.Path(), [] { WriteThroughNull(); }, false,
                         [](char16_t*, std::size_t) { WriteThroughBroken(); }),
            SIGSEGV);
  // The trail callback faults while the first fault is being handled. The process must still end
  // with SIGSEGV and not hang or loop, and what was written before the callback ran must be
  // readable.
  const std::string report = ReadReport(base / RingName(0));
  EXPECT_NE(report.find("Exception code: C0000005 ACCESS_VIOLATION\r\n"), std::string::npos) << report;
  EXPECT_NE(report.find("\r\nRegisters:\r\n"), std::string::npos);
  EXPECT_NE(report.find("\r\nCall stack:\r\n"), std::string::npos);
  // Without names a raw frame is known only by its module, which is the test program here; giving
  // that program another file name would break this check.
  EXPECT_NE(report.find("/runtime_tests\r\n"), std::string::npos) << "module of the raw frames: " << report;
  EXPECT_EQ(report.find("WriteThroughNull"), std::string::npos) << "no names: the second phase did not finish";
  // The replacement callback faults before it supplies any text, so nothing of the usual trail may
  // appear.
  EXPECT_EQ(report.find("Split"), std::string::npos);
}

}  // namespace
