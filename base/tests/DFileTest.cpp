/*
 * Exercises an open DFile through its whole life: open modes, text and Unicode reading, line
 * splitting, positions, unbuffered, aligned and overlapped transfers, copies and attached handles.
 * Every test runs once per folder kind, since file systems differ in what they accept. The usual
 * path is to prepare bytes with WriteAll, act through a DFile, close it, and compare the raw bytes
 * with ReadAll. The low digit of the mode picks the direction and what happens to old contents,
 * and higher bits add options. Some tests replace process-wide settings such as the clock and must
 * put them back before they end.
 */
#include "base/DFile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/AlignedDynamicBuffer.h"
#include "base/Clock.h"
#include "base/tests/ContainerTestSupport.h"
#include "base/tests/FileTestSupport.h"
#include "platform/DriveTable.h"

using testing_support::FolderKind;
using testing_support::KindFolder;
using testing_support::LogCapture;
using testing_support::ReadAll;
using testing_support::WriteAll;

namespace {

class DFileTest : public ::testing::TestWithParam<FolderKind> {
 protected:
  void SetUp() override {
    // Skipping in SetUp keeps the test body from running, so a machine without this kind of folder
    // reports a skip and not a failure.
    if (folder.Empty()) GTEST_SKIP() << "no " << testing_support::FolderKindName(GetParam()) << " folder here";
  }
  // W gives the UTF-16 path that DFile takes, and P the native path of the same file for the
  // helpers that bypass DFile.
  std::u16string W(const std::string& name) const { return folder.Wide(name); }
  std::filesystem::path P(const std::string& name) const { return folder.Path() / name; }

  KindFolder folder{GetParam()};
};

TEST_P(DFileTest, MissingFileFailsQuietlyInReadModeAndAppendCreatesIt) {
  LogCapture log;
  DFile f;
  // Neither a missing file in read mode nor a missing folder in write mode is logged; the caller
  // learns of it from the return value alone.
  EXPECT_FALSE(f.Open(W("missing.bin").c_str(), 1));
  EXPECT_FALSE(f.Open(W("no/such/folder/x.bin").c_str(), 2));
  EXPECT_EQ(log.Text(), "");
  EXPECT_TRUE(f.Open(W("missing.bin").c_str(), 4));
  EXPECT_TRUE(f.IsWriteMode());
  f.Close();
  EXPECT_TRUE(std::filesystem::exists(P("missing.bin")));
  EXPECT_EQ(f.GetMode(), 4);  // the mode outlives Close
}

TEST_P(DFileTest, OpeningAnOpenFileIsRefusedAndKeepsTheFirst) {
  WriteAll(P("a"), "first");
  WriteAll(P("b"), "second");
  LogCapture log;
  DFile f;
  ASSERT_TRUE(f.Open(W("a").c_str(), 1));
  EXPECT_FALSE(f.Open(W("b").c_str(), 1));
  EXPECT_TRUE(log.Contains("DFile::Open handle not NULL!"));
  // Zero-filled and longer than the read, so the five bytes end in a terminator for the string
  // comparison.
  char text[8] = {};
  EXPECT_EQ(f.Read(text, 5), 5u);
  EXPECT_STREQ(text, "first");
}

TEST_P(DFileTest, ModesTruncateCreateAppendAndRefuseTheOtherDirection) {
  WriteAll(P("f"), "0123456789");
  LogCapture log;
  // Modes 2 and 3 empty the file on opening, 4 adds at the end, and 5 keeps the contents and
  // overwrites from the current position.
  struct Case {
    uint32_t mode;
    bool canRead, canWrite;
    std::string after;  // contents after writing "AB"
  } cases[] = {{1, true, false, "0123456789"},
               {2, false, true, "AB"},
               {3, true, true, "AB"},
               {4, false, true, "0123456789AB"},
               {5, true, true, "AB23456789"}};
  for (const Case& c : cases) {
    // The previous round may have changed the file, so each mode starts again from the same ten
    // digits.
    WriteAll(P("f"), "0123456789");
    DFile f;
    ASSERT_TRUE(f.Open(W("f").c_str(), c.mode)) << c.mode;
    char b[4];
    log.Clear();
    // Mode 3 may read, but it has just emptied the file, so the read delivers nothing.
    EXPECT_EQ(f.Read(b, 1) == 1, c.canRead && c.mode != 3) << c.mode;
    if (!c.canRead) {
      EXPECT_TRUE(log.Contains("DFile::Read reading on a non read mode file"));
    }
    // The read above moved the position to 1. Without this seek, mode 5 would leave 0AB3456789
    // instead of AB23456789.
    if (c.mode != 4) f.Seek(0);  // append mode writes where the open left it: the end
    EXPECT_EQ(f.Write("AB", 2), c.canWrite) << c.mode;
    f.Close();
    EXPECT_EQ(ReadAll(P("f")), c.after) << c.mode;
  }
  DFile bad;
  // Mode 7 is not a valid mode; the logged error 87 is the Windows code for an invalid parameter.
  EXPECT_FALSE(bad.Open(W("f").c_str(), 7));
  EXPECT_TRUE(log.Contains("DFile: Open failed with error 87"));
}

TEST_P(DFileTest, UnicodeMarkIsFoundOrWritten) {
  // The literal is split because A is a hex digit and would otherwise be taken into the \xFE
  // escape. The explicit length keeps the embedded zero bytes.
  WriteAll(P("marked"), std::string("\xFF\xFE" "A\0B\0", 6));
  WriteAll(P("plain"), "AB");
  DFile a;
  ASSERT_TRUE(a.Open(W("marked").c_str(), 1 | 0x80));
  EXPECT_TRUE(a.IsUnicode());
  // The mark takes two bytes and is consumed by the open, so reading starts with the text. In the
  // plain file below, the position is back at 0 and no text is lost.
  EXPECT_EQ(a.GetPosition(), 2);
  char16_t wide[3] = {};
  EXPECT_EQ(a.ReadString(wide, 2), 2u);
  EXPECT_EQ(std::u16string(wide, 2), u"AB");
  DFile b;
  ASSERT_TRUE(b.Open(W("plain").c_str(), 1 | 0x80));
  EXPECT_FALSE(b.IsUnicode());
  EXPECT_EQ(b.GetPosition(), 0);

  LogCapture log;
  DFile c;
  ASSERT_TRUE(c.Open(W("new").c_str(), 0x182));
  // Nothing has been written by the test yet: the two bytes are the mark that the open itself put
  // there.
  EXPECT_EQ(c.GetLength(), 2);
  EXPECT_FALSE(c.WriteString("narrow"));
  EXPECT_TRUE(log.Contains("DFile::WriteString - The file is unicode you should be using"));
  EXPECT_TRUE(c.WriteLine(u"h\u00e9"));
  c.Close();
  // Ten bytes: 2 for the mark, 4 for the two characters, and 4 for CR and LF, which are two bytes
  // wide here as well.
  EXPECT_EQ(ReadAll(P("new")), std::string("\xFF\xFEh\0\xE9\0\r\0\n\0", 10));

  DFile d;
  ASSERT_TRUE(d.Open(W("narrow").c_str(), 2));
  EXPECT_FALSE(d.WriteString(u"wide"));
  EXPECT_TRUE(log.Contains("DFile::WriteString - The file is not unicode use"));
  EXPECT_TRUE(d.WriteLine("line"));
  d.Close();
  EXPECT_EQ(ReadAll(P("narrow")), "line\r\n");
}

TEST_P(DFileTest, ReopeningForgetsTheUnicodeMarkOfTheEarlierFile) {
  WriteAll(P("marked"), std::string("\xFF\xFE" "A\0", 4));
  WriteAll(P("plain"), "AB");
  DFile f;
  ASSERT_TRUE(f.Open(W("marked").c_str(), 1 | 0x80));
  EXPECT_TRUE(f.IsUnicode());
  f.Close();
  EXPECT_TRUE(f.IsUnicode());  // Close keeps it
  // Opening decides the flag afresh. If the old value survived, the two bytes AB would be read as
  // one wide character.
  ASSERT_TRUE(f.Open(W("plain").c_str(), 1 | 0x80));
  EXPECT_FALSE(f.IsUnicode());
  char text[4] = {};
  EXPECT_EQ(f.ReadString(text, 2), 2u);
  EXPECT_STREQ(text, "AB");
}

/// A clock that moves 50 ms each time it is read, so every timed read looks slow.
class SlowClock : public ManualClock {
 public:
  // The clock advances before it answers, so two successive readings are 50 ms apart.
  int64_t Counter() override {
    AdvanceMilliseconds(50);
    return ManualClock::Counter();
  }
};

TEST_P(DFileTest, EveryFortiethSlowFrameReadIsReported) {
  const std::string frame(829440, 'v');
  WriteAll(P("frames"), frame);
  std::vector<char> buffer(frame.size());
  LogCapture log;
  SlowClock clock;
  InstallClock(&clock);
  // The statistics live outside the DFile object, so reads made by earlier tests would otherwise
  // shift the count of forty.
  dfiledetail::ResetReadStatisticsForTest();
  DFile f;
  ASSERT_TRUE(f.Open(W("frames").c_str(), 1));
  for (int i = 1; i <= 80; ++i) {
    // The file holds exactly one frame, so every read ends at its end and the next one needs a
    // rewind.
    ASSERT_TRUE(f.Seek(0));
    ASSERT_EQ(f.Read(buffer.data(), 829440), 829440u);
    if (i == 39) {
      EXPECT_FALSE(log.Contains("DFile::Read took a long time"));
    }
    if (i == 40) {
      // A duration of exactly 50 means the clock was read once before and once after the transfer;
      // a further reading in between would make it 100.
      EXPECT_TRUE(log.Contains("---> DFile::Read took a long time: 50 to read 829440 Avg50 Max50"));
    }
  }
  ASSERT_TRUE(f.Seek(0));
  f.Read(buffer.data(), 829439);  // below one frame: not timed
  // The installed clock is a local variable and must be uninstalled before it goes out of scope.
  InstallClock(nullptr);
  dfiledetail::ResetReadStatisticsForTest();
  const std::string text = log.Text();
  std::size_t reports = 0;
  for (std::size_t at = text.find("took a long time"); at != std::string::npos; at = text.find("took a long time", at + 1)) {
    ++reports;
  }
  // Eighty timed reads give reports at 40 and 80. The last, shorter read adds none.
  EXPECT_EQ(reports, 2u);
}

TEST_P(DFileTest, TextReadsConvertWithoutCorruptingTheBuffer) {
  WriteAll(P("utf8"), "h\xC3\xA9llo");  // "héllo" in UTF-8
  DFile f;
  ASSERT_TRUE(f.Open(W("utf8").c_str(), 1));
  char16_t wide[16];
  // Every element becomes 0x5555, so a write beyond the delivered characters would show.
  std::memset(wide, 0x55, sizeof(wide));
  // The count is in bytes of the file: six UTF-8 bytes become five characters, and no terminator
  // follows them.
  const uint32_t n = f.ReadString(wide, 6);
  EXPECT_EQ(std::u16string(wide, n), u"h\u00e9llo");
  EXPECT_EQ(wide[n], 0x5555) << "nothing written past the characters delivered";

  WriteAll(P("utf16"), std::string("\xFF\xFEh\0\xE9\0l\0", 8));
  DFile u;
  ASSERT_TRUE(u.Open(W("utf16").c_str(), 1 | 0x80));
  char narrow[8];
  std::memset(narrow, 0x55, sizeof(narrow));
  // Three UTF-16 characters would need four UTF-8 bytes, so the l is dropped. Because of the 0x55
  // fill, the string comparison passes only if a zero was stored at index 3.
  EXPECT_EQ(u.ReadString(narrow, 3), 3u);
  EXPECT_STREQ(narrow, "h\xC3\xA9");  // cut at a character boundary to 3 bytes
  EXPECT_EQ(narrow[5], 0x55);
}

TEST_P(DFileTest, EofOfAFileBeyondFourGiBKeepsThePosition) {
  {
    DFile w;
    ASSERT_TRUE(w.Open(W("big").c_str(), 2));
    // Seeking ahead and setting the end there gives the file its length without writing 5 GiB of
    // data.
    ASSERT_TRUE(w.Seek(5LL << 30));
    ASSERT_TRUE(w.SetEndOfFile());
  }
  DFile f;
  ASSERT_TRUE(f.Open(W("big").c_str(), 1));
  EXPECT_EQ(f.GetLength(), 5LL << 30);
  ASSERT_TRUE(f.Seek(3LL << 30));
  // 5 GiB cut to 32 bits is 1 GiB, which lies before the position of 3 GiB, so a narrowed length
  // would wrongly report the end.
  EXPECT_FALSE(f.Eof());
  EXPECT_EQ(f.GetPosition(), 3LL << 30);
  // The seek returns false, yet the position does move, to four bytes past the end.
  ASSERT_TRUE(f.Seek(4, kFileEnd) == false);
  EXPECT_EQ(f.GetPosition(), (5LL << 30) + 4);
  EXPECT_TRUE(f.Eof());
  // Going back further than the start stops at 0 and still counts as success.
  EXPECT_TRUE(f.SeekBack(1LL << 40));
  EXPECT_EQ(f.GetPosition(), 0);
}

TEST_P(DFileTest, ClosedAndWrongModeFilesAnswerWithoutTouchingTheSystem) {
  LogCapture log;
  DFile f;
  char b[4];
  EXPECT_EQ(f.Read(b, 4), 0u);
  EXPECT_FALSE(f.Write(b, 4));
  EXPECT_TRUE(f.Eof());
  EXPECT_EQ(f.GetPosition(), 0);
  EXPECT_EQ(f.ReadLine(b, 4), -1);
  EXPECT_TRUE(log.Contains("DFile::Read reading a file with null handle"));
  EXPECT_TRUE(log.Contains("DFile::Write writing a file with null handle"));
  EXPECT_TRUE(log.Contains("DFile::ReadLine reading a file with null handle"));
  ASSERT_TRUE(f.Open(W("w").c_str(), 2));
  log.Clear();
  // Writing zero bytes succeeds and logs nothing.
  EXPECT_TRUE(f.Write(b, 0));
  EXPECT_EQ(log.Text(), "");
  // On a write-only file the answer is false plus a log entry, whereas a closed file answered true
  // above.
  EXPECT_FALSE(f.Eof());
  EXPECT_TRUE(log.Contains("DFile::Eof on a non read mode file"));
}

// One input and the lines it must yield. After the last of them ReadLine has to return -1, which
// is how an empty line, returning 0, differs from the end.
struct LineCase {
  std::string bytes;
  std::vector<std::string> lines;  // then -1
};

TEST_P(DFileTest, ReadLineTellsEmptyLinesFromTheEnd) {
  const LineCase cases[] = {
      {"ab\rcd", {"ab", "cd"}},
      {"ab\r\ncd", {"ab", "cd"}},
      {"a\r\n\r\nb\r\n", {"a", "", "b"}},
      {"a\n\nb", {"a", "", "b"}},
      {"\n", {""}},
      {"x", {"x"}},
      {"", {}},
  };
  for (const LineCase& c : cases) {
    WriteAll(P("lines"), c.bytes);
    DFile f;
    ASSERT_TRUE(f.Open(W("lines").c_str(), 1));
    char buffer[32];
    for (const std::string& expected : c.lines) {
      const int32_t n = f.ReadLine(buffer, sizeof(buffer));
      ASSERT_EQ(n, int32_t(expected.size())) << c.bytes;
      EXPECT_EQ(std::string(buffer), expected);
    }
    EXPECT_EQ(f.ReadLine(buffer, sizeof(buffer)), -1) << c.bytes;
  }
  WriteAll(P("lines"), "ab\rcd");
  DFile f;
  ASSERT_TRUE(f.Open(W("lines").c_str(), 1));
  char buffer[8];
  EXPECT_EQ(f.ReadLine(buffer, 8), 2);
  // After a CR, ReadLine has to look whether an LF follows, and must not swallow another
  // character. Two letters and the CR make 3; at 4 the next line would be just d.
  EXPECT_EQ(f.GetPosition(), 3);  // on "c"
  // A line longer than the buffer comes in pieces, always terminated.
  WriteAll(P("long"), "abcdefgh\n");
  DFile g;
  ASSERT_TRUE(g.Open(W("long").c_str(), 1));
  // The size includes the terminator, so a buffer of 4 takes three characters per call.
  EXPECT_EQ(g.ReadLine(buffer, 4), 3);
  EXPECT_STREQ(buffer, "abc");
}

TEST_P(DFileTest, WideReadLineOnBothKindsOfFile) {
  WriteAll(P("u"), std::string("\xFF\xFE" "a\0\r\0\n\0\r\0\n\0\xE9\0", 14));
  DFile u;
  ASSERT_TRUE(u.Open(W("u").c_str(), 1 | 0x80));
  char16_t wide[8];
  // The three lines are a, an empty one, and an accented letter without a line end. Lengths count
  // UTF-16 units here.
  EXPECT_EQ(u.ReadLine(wide, 8), 1);
  EXPECT_EQ(u.ReadLine(wide, 8), 0);
  EXPECT_EQ(u.ReadLine(wide, 8), 1);
  EXPECT_EQ(wide[0], u'\u00e9');
  EXPECT_EQ(u.ReadLine(wide, 8), -1);
  WriteAll(P("n"), "h\xC3\xA9\r\nz");
  DFile n;
  ASSERT_TRUE(n.Open(W("n").c_str(), 1));
  EXPECT_EQ(n.ReadLine(wide, 8), 2);
  EXPECT_EQ(std::u16string(wide), u"h\u00e9");
  // The same Unicode file read as narrow lines gives UTF-8.
  DFile u8;
  ASSERT_TRUE(u8.Open(W("u").c_str(), 1 | 0x80));
  char narrow[8];
  u8.ReadLine(narrow, 8);
  u8.ReadLine(narrow, 8);
  // The length counts units of the caller's buffer: the letter that was 1 wide character is 2
  // bytes in UTF-8.
  EXPECT_EQ(u8.ReadLine(narrow, 8), 2);
  EXPECT_STREQ(narrow, "\xC3\xA9");
}

TEST_P(DFileTest, UnbufferedFilesWorkOnEveryFileSystem) {
  LogCapture log;
  AlignedDynamicBuffer buffer(4096);
  uint8_t* block = buffer.GetBuffer(8192);
  // The pattern changes from byte to byte, so data taken from a neighbouring address would not
  // match.
  for (int i = 0; i < 8192; ++i) block[i] = static_cast<uint8_t>(i * 31);
  DFile w;
  // 0x12 is mode 2 with the unbuffered bit 0x10.
  ASSERT_TRUE(w.Open(W("direct").c_str(), 0x12));
  EXPECT_TRUE(w.IsUnbuffered());
  EXPECT_TRUE(w.Write(block, 8192));
  // An odd amount from an odd address: served buffered, with the reasons logged.
  EXPECT_TRUE(w.Write(block + 1, 100));
  w.Close();
  const std::string data = ReadAll(P("direct"));
  ASSERT_EQ(data.size(), 8292u);
  EXPECT_EQ(std::memcmp(data.data(), block, 8192), 0);
  EXPECT_EQ(std::memcmp(data.data() + 8192, block + 1, 100), 0);
  // Whether the odd address is refused depends on the file system, so the fallback message is
  // required only if the complaint was logged.
  if (log.Contains("ERR - input buffer is not aligned")) {
    EXPECT_TRUE(log.Contains("DFile::Write - unbuffered access refused by the file system, using buffered access"));
  }
  if (GetParam() == FolderKind::Disk) {
    EXPECT_TRUE(log.Contains("ERR - amount is not aligned"));
  }
  DFile r;
  ASSERT_TRUE(r.Open(W("direct").c_str(), 0x11));
  EXPECT_EQ(r.Read(block, 4096), 4096u);
  EXPECT_EQ(std::memcmp(block, data.data(), 4096), 0);
}

TEST_P(DFileTest, RefusedUnbufferedOpenFallsBackWithOneLogLine) {
  LogCapture log;
  dfiledetail::SetRefuseUnbufferedForTest(true);
  DFile w;
  const bool opened = w.Open(W("fallback").c_str(), 0x12);
  // Switched off before the assertion, since a failing ASSERT returns at once and would leave the
  // refusal on for later tests.
  dfiledetail::SetRefuseUnbufferedForTest(false);
  ASSERT_TRUE(opened);
  EXPECT_TRUE(w.IsUnbuffered());  // the flag asked for is kept
  EXPECT_TRUE(w.Write("odd amount", 10));
  w.Close();
  EXPECT_EQ(ReadAll(P("fallback")), "odd amount");
  const std::string text = log.Text();
  const std::string line = "DFile::Open - unbuffered access refused by the file system, using buffered access";
  ASSERT_NE(text.find(line), std::string::npos);
  // The second search starts one character after the first hit, so it finds only a repeated
  // message.
  EXPECT_EQ(text.find(line, text.find(line) + 1), std::string::npos);
  EXPECT_EQ(text.find("ERR -"), std::string::npos);
}

TEST_P(DFileTest, CopiesAndAttachedFilesHaveTheirOwnPositions) {
  WriteAll(P("shared"), "0123456789");
  DFile a;
  ASSERT_TRUE(a.Open(W("shared").c_str(), 1));
  a.Seek(4);
  // The copy gets a handle of its own and starts at byte 0, although the source stands at 4.
  // Reading from one does not move the other.
  DFile b(a);
  ASSERT_TRUE(b.IsOpen());
  EXPECT_NE(b.GetHandle(), a.GetHandle());
  char c = 0;
  b.Read(&c, 1);
  EXPECT_EQ(c, '0');
  a.Read(&c, 1);
  EXPECT_EQ(c, '4');

  char16_t name[260];
  ASSERT_TRUE(DFile::GetFilenameFromHandle(a.GetHandle(), name));
  EXPECT_EQ(plat::DriveTable::Get().ToNative(std::u16string_view(name)), P("shared").string());
  // Both ways of attaching must start at byte 0 even though the source now stands at 5.
  for (bool duplicate : {false, true}) {
    DFile::SetAttachByDuplicate(duplicate);
    DFile d;
    ASSERT_TRUE(d.AttachRead(a.GetHandle())) << duplicate;
    EXPECT_EQ(d.GetMode(), 1);
    d.Read(&c, 1);
    EXPECT_EQ(c, '0');
  }
  // The setting is static and applies beyond this test, so it returns to false.
  DFile::SetAttachByDuplicate(false);

  DFile e;
  ASSERT_TRUE(e.Open(W("shared").c_str(), 1));
  // After Detach the caller owns the handle: Close no longer closes it, and the test has to.
  const FileHandle handle = e.Detach();
  e.Close();
  EXPECT_NE(::fcntl(handle, F_GETFD), -1) << "Close of an attached file leaves its handle open";
  ::close(handle);

  DFile x, y;
  ASSERT_TRUE(x.Open(W("shared").c_str(), 1));
  const FileHandle xh = x.GetHandle();
  EXPECT_TRUE(x.Swap(y));
  EXPECT_FALSE(x.IsOpen());
  EXPECT_EQ(y.GetHandle(), xh);
}

TEST_P(DFileTest, ReadAlignedDeliversTheUsefulPart) {
  std::string bytes(10000, '\0');
  // 251 does not divide the alignment, so neighbouring 512-byte blocks differ and data from the
  // wrong block is noticed.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i % 251);
  WriteAll(P("aligned"), bytes);
  DFile f;
  ASSERT_TRUE(f.Open(W("aligned").c_str(), 1));
  std::vector<char> buffer(4096);
  LogCapture log;
  struct Case {
    uint32_t alignment;
    int64_t position;
    uint32_t count;
    // The read starts at the aligned place at or below the position, and offset tells where the
    // wanted bytes begin. Position 1030 gives start 1024 and offset 6. Position 9900 gives start
    // 9728 and offset 172, with only 100 bytes left before the end at 10000. Alignment 0 means no
    // rounding.
    uint32_t useful, offset;
  } cases[] = {{512, 1024, 512, 512, 0},    {512, 1030, 100, 100, 6},     {512, 1000, 600, 600, 488},
               {0, 77, 10, 10, 0},          {512, 9900, 500, 100, 172},   {512, 20000, 10, 0, 0}};
  for (const Case& c : cases) {
    uint32_t offset = 99;
    const uint32_t useful = f.ReadAligned(buffer.data(), 4096, c.alignment, c.position, c.count, &offset);
    EXPECT_EQ(useful, c.useful) << c.position;
    if (useful > 0) {
      EXPECT_EQ(offset, c.offset) << c.position;
      EXPECT_EQ(std::memcmp(buffer.data() + offset, bytes.data() + c.position, useful), 0);
    }
  }
  uint32_t offset = 0;
  // The buffer must hold the whole aligned span, not just part of it; a smaller one is refused
  // with 0 instead of being filled partly.
  EXPECT_EQ(f.ReadAligned(buffer.data(), 1024, 512, 100, 2000, &offset), 0u);
  EXPECT_TRUE(log.Contains("Buffer is not big enough"));
  // Each read is at its own place: the file's position stays where it was.
  ASSERT_TRUE(f.Seek(123, kFileBegin));
  EXPECT_EQ(f.ReadAligned(buffer.data(), 4096, 512, 1030, 100, &offset), 100u);
  EXPECT_EQ(f.GetPosition(), 123);
  EXPECT_EQ(f.ReadAligned(buffer.data(), 4096, 512, -1, 100, &offset), 0u);
}

TEST_P(DFileTest, ReadEntryReadsTagLengthAndText) {
  // An entry is a 5-byte tag without terminator, a 2-byte length with the low byte first, 2 bytes
  // that do not count towards the length, and the text. The AA BB bytes would give a huge length
  // if they were included.
  std::string good = std::string("TAG01") + std::string("\x03\x00\xAA\xBB", 4) + "xyz";
  // The length bytes 01 01 mean 257, one more than the 256 characters that fit beside the
  // terminator in text.
  std::string longOne = std::string("TAG02") + std::string("\x01\x01\x00\x00", 4);
  // It promises five characters and delivers two, so the text read comes up short.
  std::string shortOne = std::string("TAG03") + std::string("\x05\x00\x00\x00", 4) + "ab";
  WriteAll(P("entries"), good + longOne);
  WriteAll(P("short"), shortOne);
  LogCapture log;
  DFile f;
  ASSERT_TRUE(f.Open(W("entries").c_str(), 1));
  char tag[5], text[257];
  uint32_t length = 0;
  EXPECT_TRUE(f.ReadEntry(tag, text, &length));
  EXPECT_EQ(length, 3u);
  EXPECT_STREQ(text, "xyz");
  EXPECT_FALSE(f.ReadEntry(tag, text, &length));
  EXPECT_TRUE(log.Contains("E: len > max in read entry"));
  DFile s;
  ASSERT_TRUE(s.Open(W("short").c_str(), 1));
  EXPECT_FALSE(s.ReadEntry(tag, text, &length));
  EXPECT_TRUE(log.Contains("E: cant read char entry"));
}

TEST_P(DFileTest, OverlappedWritesLandAtTheirOffsets) {
  DFile f;
  ASSERT_TRUE(f.Open(W("async").c_str(), 0x43));
  EXPECT_TRUE(f.IsOverlapped());
  EXPECT_TRUE(f.Write("hello", 5));
  DFileOverlapped record;
  record.offset = 10;
  EXPECT_TRUE(f.WriteAsync("world", 5, &record));
  uint32_t written = 0;
  // The last argument asks to wait, so the write has finished before its range is read back.
  EXPECT_TRUE(GetOverlappedResult(record, &written, true));
  EXPECT_EQ(written, 5u);
  char back[5];
  DFileOverlapped read;
  read.offset = 10;
  EXPECT_TRUE(f.ReadAsync(back, 5, &read));
  EXPECT_EQ(std::string(back, 5), "world");
  f.Close();
  // The write at offset 10 leaves bytes 5 to 9 untouched, and the file system fills such a gap
  // with zeros.
  EXPECT_EQ(ReadAll(P("async")), std::string("hello\0\0\0\0\0world", 15));
}

TEST_P(DFileTest, FileTimesAndInformation) {
  WriteAll(P("t"), "12345");
  DFile f;
  ASSERT_TRUE(f.Open(W("t").c_str(), 5));
  // A fixed time far from the present cannot be confused with the time at which the file was
  // written.
  const FILETIME when = plat::Int64ToFileTime(131000000000000000LL);  // 2016
  EXPECT_TRUE(f.SetLastWriteTime(when));
  FILETIME back;
  ASSERT_TRUE(f.GetFileTime(&back));
  EXPECT_EQ(plat::FileTimeToInt64(back), plat::FileTimeToInt64(when));
  const FileInformation* info = f.GetFileInformation();
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->fileSize, 5u);
  EXPECT_EQ(plat::FileTimeToInt64(info->lastWriteTime), plat::FileTimeToInt64(when));
  DFile closed;
  EXPECT_EQ(closed.GetFileInformation(), nullptr);
  EXPECT_FALSE(closed.CopyFileTimes(info));
}

// The last argument names the runs after the folder kind; gtest accepts only unique names made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Folders, DFileTest, ::testing::Values(FolderKind::Disk, FolderKind::Tmpfs),
                         [](const auto& info) { return std::string(testing_support::FolderKindName(info.param)); });

}  // namespace
