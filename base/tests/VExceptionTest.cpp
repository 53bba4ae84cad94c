#include "base/VException.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <regex>
#include <sstream>
#include <string>

#include "base/Log.h"
#include "platform/DebugOutput.h"
#include "platform/WinText.h"
#include "platform/tests/ScopedTempFolder.h"

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class VExceptionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    logdetail::ResetForTest();
    SetExceptionHandler(nullptr);
    dir = MakeUniqueTestFolder("orvix-exc");
  }
  void TearDown() override {
    SetExceptionHandler(nullptr);
    SetVersionString(u"Unknown");
    logdetail::ResetForTest();
    fs::remove_all(dir);
  }
  void OpenLogs() {
    ASSERT_TRUE(OpenPermanentLog(plat::Utf8ToUtf16((dir / "Permanent.log").string()).c_str()));
    ASSERT_TRUE(OpenDebugLog(plat::Utf8ToUtf16((dir / "Debugs.log").string()).c_str(), 0));
  }
  std::string Permanent() { return ReadFile(dir / "Permanent.log"); }
  std::string Debugs() { return ReadFile(dir / "Debugs.log"); }
  fs::path dir;
};

TEST_F(VExceptionTest, RaisingAppendsTheBlockToThePermanentLogAndTheMessageToTheDebugLog) {
  SetVersionString(u"Orvix ZET 1.86");
  OpenLogs();
  const std::size_t bannerEnd = Permanent().size();
  NonFatalException e(221, "VList", GetVersionString(), u"Bad position %d");
  const std::string block = Permanent().substr(bannerEnd);
  const std::regex shape(
      "\r\n########  ERROR  ########\r\n\r\n"
      "Time:\\d\\d/\\d\\d/\\d\\d\t\\d\\d:\\d\\d:\\d\\d\r\n"
      "File:\tVList\r\nLine:\t221\r\nVersion:\tOrvix ZET 1.86\r\n\r\nBad position %d\r\n");
  EXPECT_TRUE(std::regex_match(block, shape)) << block;
  EXPECT_EQ(Debugs(), "Bad position %d\r\n");
}

TEST_F(VExceptionTest, EachKindCarriesItsText) {
  const NonFatalException a(1, "f", u"v", u"m");
  const FatalException b(2, "f", u"v", u"m");
  const MemoryException c(3, "f", u"m");
  const DirectXException d(0, "f", u"v", u"m");
  EXPECT_EQ(std::u16string(a.GetKind()), u"ERROR");
  EXPECT_EQ(std::u16string(b.GetKind()), u"FATAL ERROR!!");
  EXPECT_EQ(std::u16string(c.GetKind()), u"Memory Exception");
  EXPECT_EQ(std::u16string(c.GetVersionCaption()), u"Unknown");
  EXPECT_EQ(std::u16string(d.GetKind()), u"DirectX Exception");
  EXPECT_TRUE(d.fatal);
}

TEST_F(VExceptionTest, FieldsAreCutToTheirLengths) {
  const std::u16string message(300, u'm');
  const std::u16string caption(40, u'c');
  const std::string file(300, 'f');
  const VException e(5, file.c_str(), caption.c_str(), message.c_str(), u"A kind text longer than thirty-one");
  EXPECT_EQ(std::u16string(e.GetMessage()), std::u16string(255, u'm'));
  EXPECT_EQ(std::u16string(e.GetVersionCaption()), std::u16string(31, u'c'));
  EXPECT_EQ(std::u16string(e.GetSourceFile()), std::u16string(255, u'f'));
  EXPECT_EQ(std::u16string(e.GetKind()).size(), 31u);
}

TEST_F(VExceptionTest, RecordBuiltWhileThePermanentLogIsClosedWritesNothing) {
  ASSERT_TRUE(OpenDebugLog(plat::Utf8ToUtf16((dir / "Debugs.log").string()).c_str(), 0));
  NonFatalException e(1, "f", u"v", u"quiet");
  EXPECT_EQ(Debugs(), "");
  EXPECT_FALSE(fs::exists(dir / "Permanent.log"));
}

class RecordingHandler : public VExceptionHandler {
 public:
  void OnNonFatalException(const VException& record) override { last = record.GetMessage(); }
  void OnFatalException() override { ++fatal; }
  void OnDirectXException(const DirectXException& record) override { last = record.GetMessage(); }
  void OnFatalExceptionText(char16_t* buffer, std::size_t capacity) override {
    plat::WideCopy(buffer, capacity, u"recent actions");
  }
  std::u16string last;
  int fatal = 0;
};

TEST_F(VExceptionTest, ReportsGoToTheSinkOrLeaveOneLogLine) {
  OpenLogs();
  NonFatalException e(7, "f", u"v", u"lost");
  const std::string before = Debugs();
  ReportNonFatalException(e);
  EXPECT_EQ(Debugs().substr(before.size()), "Caught a Non-Fatal Exception\r\n");

  char16_t text[64] = u"unchanged";
  ReportFatalExceptionText(text, 64);
  EXPECT_EQ(std::u16string(text), u"unchanged");
  EXPECT_NE(Debugs().find("Caught a Fatal Exception text 'unchanged' at line 64"), std::string::npos);

  RecordingHandler handler;
  SetExceptionHandler(&handler);
  ReportNonFatalException(e);
  EXPECT_EQ(handler.last, u"lost");
  ReportFatalException();
  EXPECT_EQ(handler.fatal, 1);
  ReportFatalExceptionText(text, 64);
  EXPECT_EQ(std::u16string(text), u"recent actions");
}

TEST_F(VExceptionTest, ThrowNonFatalFormatsTheMessage) {
  try {
    ORVIX_THROW_NONFATAL(u"Clip %s at %d", u"A", 12);
    FAIL() << "no exception";
  } catch (const NonFatalException& e) {
    EXPECT_EQ(std::u16string(e.GetMessage()), u"Clip A at 12");
    EXPECT_EQ(std::u16string(e.GetSourceFile()), u"base/tests/VExceptionTest.cpp");
    EXPECT_GT(e.GetLine(), 0);
  }
}

TEST_F(VExceptionTest, AllocationFailureRaisesAMemoryException) {
  try {
    void* p = AllocOrThrow(std::numeric_limits<std::size_t>::max() / 2, "Buffer", 99);
    free(p);
    FAIL() << "allocation of half the address space succeeded";
  } catch (const MemoryException& e) {
    EXPECT_EQ(e.GetLine(), 99);
    EXPECT_EQ(std::u16string(e.GetMessage()).rfind(u"Out of memory trying to allocate ", 0), 0u);
  }
  void* small = AllocOrThrow(16, "Buffer", 1);
  ASSERT_NE(small, nullptr);
  free(small);
}

TEST_F(VExceptionTest, ZeroByteAllocationsAreDistinctAndFreeable) {
  char* a = new char[0];
  char* b = new char[0];
  EXPECT_NE(a, b);
  delete[] a;
  delete[] b;
  void* c = ::operator new(0);
  ::operator delete(c);
}

TEST_F(VExceptionTest, VersionValuesAndLanguageNames) {
  EXPECT_EQ(std::u16string(GetVersionString()), u"Unknown");
  SetVersionString(std::u16string(200, u'v').c_str());
  EXPECT_EQ(std::u16string(GetVersionString()).size(), 127u);
  EXPECT_DOUBLE_EQ(GetLibraryVersion(), 1.86);
  EXPECT_EQ(GetArchiveVersion(), 86);
  CInternationalStrings strings;
  EXPECT_EQ(std::u16string(strings.GetLanguageName(0)), u"English");
  EXPECT_EQ(std::u16string(strings.GetLanguageName(1)), u"Invalid");
}

}  // namespace
