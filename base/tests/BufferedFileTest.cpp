/*
 * Exercises the buffered reader and writer, the aligned reader and the text cleaner on real files,
 * once for each folder kind. The tests own the buffers and pass them to Open, so the chosen size
 * decides whether a file fits at once or is refilled in parts. Reads are compared with the bytes
 * that were written, and writers are checked by reading the file back after they have closed or
 * discarded their data.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "base/AlignedDynamicBuffer.h"
#include "base/AlignedFileReader.h"
#include "base/BufferedFileReader.h"
#include "base/BufferedFileWriter.h"
#include "base/RemoveIllegalCharactersFromFile.h"
#include "base/tests/ContainerTestSupport.h"
#include "base/tests/FileTestSupport.h"

using testing_support::FolderKind;
using testing_support::KindFolder;
using testing_support::LogCapture;
using testing_support::ReadAll;
using testing_support::WriteAll;

namespace {

std::string Pattern(std::size_t n) {
  std::string s(n, '\0');
  // The i / 251 term keeps the data from repeating every 256 bytes, which would hide a read from
  // the wrong block. Byte 0 is 0, while byte 256 is (1792 + 1) & 0xFF = 1.
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return s;
}

class BufferedFileTest : public ::testing::TestWithParam<FolderKind> {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running.
    if (folder.Empty()) GTEST_SKIP() << "no such folder here";
  }
  std::u16string W(const std::string& name) const { return folder.Wide(name); }
  std::filesystem::path P(const std::string& name) const { return folder.Path() / name; }
  KindFolder folder{GetParam()};
};

TEST_P(BufferedFileTest, ReaderDeliversTheFileAcrossRefills) {
  const std::string data = Pattern(10000);
  WriteAll(P("r"), data);
  for (uint32_t bufferSize : {64u, 1000u, 4096u, 10000u, 20000u}) {
    std::vector<uint8_t> buffer(bufferSize);
    BufferedFileReader reader;
    ASSERT_TRUE(reader.Open(W("r").c_str(), buffer.data(), bufferSize));
    // The buffer must be larger than the file, not just equal: with exactly 10000 bytes the answer
    // is false.
    EXPECT_EQ(reader.HoldsWholeFile(), bufferSize > 10000) << bufferSize;
    std::string got;
    // 333 is larger than the smallest buffer and divides none of the sizes, so reads run across
    // refill borders. Full reads leave 10 bytes for the last one.
    char chunk[333];
    while (!reader.Eof()) {
      const uint32_t n = reader.Read(chunk, sizeof(chunk));
      ASSERT_GT(n, 0u);
      got.append(chunk, n);
      ASSERT_EQ(reader.GetPosition(), int64_t(got.size()));
    }
    EXPECT_EQ(got, data) << bufferSize;
    EXPECT_EQ(reader.Read(chunk, 1), 0u);
  }
  std::vector<uint8_t> buffer(16);
  BufferedFileReader missing;
  EXPECT_FALSE(missing.Open(W("none").c_str(), buffer.data(), 16));
  EXPECT_EQ(missing.Read(buffer.data(), 1), 0u);
}

TEST_P(BufferedFileTest, SeekServesFromTheBufferOrRereadsAroundTheTarget) {
  const std::string data = Pattern(5000);
  WriteAll(P("s"), data);
  std::vector<uint8_t> buffer(1000);
  BufferedFileReader reader;
  ASSERT_TRUE(reader.Open(W("s").c_str(), buffer.data(), 1000));
  char c;
  // The order matters: 10 and 999 lie in the first 1000 bytes, 1000 is just past them, 4999 is the
  // last byte, and 3000 to 2999 and 1500 to 1499 are single steps back.
  for (int64_t target : {10, 999, 1000, 4999, 3000, 2999, 0, 1500, 1499}) {
    ASSERT_TRUE(reader.Seek(target)) << target;
    EXPECT_EQ(reader.GetPosition(), target);
    ASSERT_EQ(reader.Read(&c, 1), 1u) << target;
    EXPECT_EQ(c, data[target]) << target;
  }
  // One byte back from the start of a refilled buffer: the target sits three
  // quarters into the new buffer, so further steps back need no disk read.
  ASSERT_TRUE(reader.Seek(3000));
  ASSERT_TRUE(reader.Seek(2999));
  // The last p is 2250. A buffer that starts 750 bytes before 2999 begins at 2249, so each step
  // stays inside it.
  for (int64_t p = 2998; p > 2999 - 750; --p) {
    ASSERT_TRUE(reader.Seek(p));
    reader.Read(&c, 1);
    ASSERT_EQ(c, data[p]);
  }
  // A seek to exactly the file size is accepted and leaves the reader at the end.
  ASSERT_TRUE(reader.Seek(5000));
  EXPECT_TRUE(reader.Eof());
}

TEST_P(BufferedFileTest, ReaderServesFilesBeyondFourGiB) {
  // The value is 4294979641; cut to 32 bits it would become 12345, so a narrowed position would
  // show up as a wrong one.
  const int64_t far = (int64_t(4) << 30) + 12345;  // past 2^32
  {
    DFile w;
    ASSERT_TRUE(w.Open(W("big").c_str(), 2));
    // Writing after a seek past the end makes the file far + 4 bytes long without filling the gap
    // by hand; the gap reads as zeros.
    ASSERT_TRUE(w.Seek(far));
    ASSERT_TRUE(w.Write("LATE", 4));
  }
  std::vector<uint8_t> buffer(4096);
  BufferedFileReader reader;
  ASSERT_TRUE(reader.Open(W("big").c_str(), buffer.data(), 4096));
  // Starting two bytes early makes the six-byte read cover two gap bytes and the text, and stop
  // exactly at the end.
  ASSERT_TRUE(reader.Seek(far - 2));
  EXPECT_EQ(reader.GetPosition(), far - 2);
  char text[6] = {};
  ASSERT_EQ(reader.Read(text, 6), 6u);
  EXPECT_EQ(std::string(text, 6), std::string("\0\0LATE", 6));
  EXPECT_TRUE(reader.Eof());
  // Back across the 4 GiB line: refilled around the target.
  ASSERT_TRUE(reader.Seek((int64_t(4) << 30) - 1));
  EXPECT_EQ(reader.GetPosition(), (int64_t(4) << 30) - 1);
  EXPECT_EQ(reader.Read(text, 1), 1u);
  EXPECT_FALSE(reader.Eof());
}

TEST_P(BufferedFileTest, ShortFileIsReadOnceAndSeekedWithoutTheDisk) {
  WriteAll(P("short"), "abcdef");
  std::vector<uint8_t> buffer(64);
  BufferedFileReader reader;
  ASSERT_TRUE(reader.Open(W("short").c_str(), buffer.data(), 64));
  EXPECT_TRUE(reader.HoldsWholeFile());
  std::filesystem::remove(P("short"));  // the buffer holds it all
  char c;
  ASSERT_TRUE(reader.Seek(4));
  reader.Read(&c, 1);
  EXPECT_EQ(c, 'e');
  ASSERT_TRUE(reader.Seek(0));
  reader.Read(&c, 1);
  EXPECT_EQ(c, 'a');
  // The file has 6 bytes, so 7 is past the end and is refused.
  EXPECT_FALSE(reader.Seek(7));
}

TEST_P(BufferedFileTest, ReaderLinesTellEmptyLinesFromTheEndOfTheFile) {
  WriteAll(P("l"), "first\r\n\r\nthird\nx");
  // With 3 bytes the buffer is shorter than most lines. The first line's \r is byte 5 and its \n
  // byte 6, which fall in different 3-byte blocks.
  for (uint32_t bufferSize : {3u, 4096u}) {
    std::vector<uint8_t> buffer(bufferSize);
    BufferedFileReader reader;
    ASSERT_TRUE(reader.Open(W("l").c_str(), buffer.data(), bufferSize));
    char line[64];
    EXPECT_EQ(reader.ReadLine(line, 64), 5);
    EXPECT_STREQ(line, "first");
    EXPECT_EQ(reader.ReadLine(line, 64), 0);
    EXPECT_EQ(reader.ReadLine(line, 64), 5);
    EXPECT_STREQ(line, "third");
    // The last line has no line end but still counts as a line; only the next call reports -1.
    EXPECT_EQ(reader.ReadLine(line, 64), 1);
    EXPECT_STREQ(line, "x");
    EXPECT_EQ(reader.ReadLine(line, 64), -1) << bufferSize;
  }
  // The explicit length keeps the embedded zero bytes, which would otherwise end the literal.
  WriteAll(P("u"), std::string("\xFF\xFEh\0i\0\r\0\n\0", 10));
  std::vector<uint8_t> buffer(5);
  BufferedFileReader wide;
  // An odd buffer size makes a two-byte character fall across a refill.
  ASSERT_TRUE(wide.Open(W("u").c_str(), buffer.data(), 5, true));
  char16_t text[8];
  EXPECT_EQ(wide.ReadLine(text, 8), 2);
  EXPECT_EQ(std::u16string(text), u"hi");
  // Line lengths count characters, but positions count bytes: 2 for the mark and 2 for each of
  // four characters give 10.
  EXPECT_EQ(wide.GetPosition(), 10);
  EXPECT_EQ(wide.ReadLine(text, 8), -1);
}

TEST_P(BufferedFileTest, SeekToTheStartOfAUnicodeFileSkipsTheByteOrderMark) {
  std::string data("\xFF\xFE", 2);
  // 300 two-byte letters after the mark make 602 bytes, which fit in the 4096-byte buffer but not
  // in the 16-byte one.
  for (int i = 0; i < 300; ++i) data += std::string(1, char('a' + i % 26)) + std::string(1, '\0');
  WriteAll(P("mark"), data);
  // A buffer that holds the whole file, and one that is refilled from the disk.
  for (uint32_t bufferSize : {4096u, 16u}) {
    std::vector<uint8_t> buffer(bufferSize);
    BufferedFileReader reader;
    ASSERT_TRUE(reader.Open(W("mark").c_str(), buffer.data(), bufferSize, true));
    ASSERT_TRUE(reader.IsUnicode());
    EXPECT_EQ(reader.GetPosition(), 2);
    char16_t text[4] = {};
    ASSERT_EQ(reader.ReadString(text, 3), 3u);
    EXPECT_EQ(std::u16string(text), u"abc");
    // Moves away from the start, so the small buffer has to be refilled on the way back.
    ASSERT_TRUE(reader.Seek(500));
    // Both targets lie inside the two-byte mark, and both must land on 2, the first character.
    for (int64_t target : {0, 1}) {
      ASSERT_TRUE(reader.Seek(target)) << bufferSize;
      EXPECT_EQ(reader.GetPosition(), 2) << bufferSize;
      // Cleared so that the text of the previous read cannot satisfy the check.
      std::fill(std::begin(text), std::end(text), u'\0');
      ASSERT_EQ(reader.ReadString(text, 3), 3u);
      EXPECT_EQ(std::u16string(text), u"abc") << bufferSize << " " << target;
    }
  }
  // Without the Unicode flag the same bytes are plain bytes: 0 is the first of them.
  std::vector<uint8_t> buffer(64);
  BufferedFileReader plain;
  ASSERT_TRUE(plain.Open(W("mark").c_str(), buffer.data(), 64));
  ASSERT_TRUE(plain.Seek(0));
  uint8_t first = 0;
  ASSERT_EQ(plain.Read(&first, 1), 1u);
  EXPECT_EQ(first, 0xFF);
}

TEST_P(BufferedFileTest, WriterCollectsAndPadsToItsAlignment) {
  AlignedDynamicBuffer aligned(4096);
  uint8_t* buffer = aligned.GetBuffer(4096);
  const std::string data = Pattern(1500);
  {
    BufferedFileWriter writer;
    // The last argument asks for padding to 1024 bytes. The 1500 bytes fit in the buffer, and the
    // enclosing block ends the writer before the file is read back.
    ASSERT_TRUE(writer.Open(W("padded").c_str(), buffer, 4096, 1024));
    EXPECT_TRUE(writer.IsUnbuffered());
    EXPECT_TRUE(writer.Write(data.data(), 1000));
    EXPECT_TRUE(writer.Write(data.data() + 1000, 500));
    // The position counts the caller's bytes only, without the padding.
    EXPECT_EQ(writer.GetPosition(), 1500);
  }
  const std::string padded = ReadAll(P("padded"));
  // 1500 rounds up to 2048, the next multiple of 1024, which leaves 548 zero bytes.
  ASSERT_EQ(padded.size(), 2048u);
  EXPECT_EQ(padded.substr(0, 1500), data);
  EXPECT_EQ(padded.substr(1500), std::string(548, '\0'));

  const std::string big = Pattern(10000);
  // The writers share one buffer, so each has to be finished before the next one opens.
  BufferedFileWriter plain;
  ASSERT_TRUE(plain.Open(W("plain").c_str(), buffer, 4096));
  // 777 does not divide 4096, so the sixth write, from 3885 to 4662, crosses the end of the
  // buffer. The last write has 676 bytes.
  for (std::size_t i = 0; i < big.size(); i += 777) {
    ASSERT_TRUE(plain.Write(big.data() + i, static_cast<uint32_t>(std::min<std::size_t>(777, big.size() - i))));
  }
  EXPECT_EQ(plain.GetPosition(), 10000);
  plain.Close();
  // Asked after Close, so that the result covers the remaining buffered bytes too.
  EXPECT_TRUE(plain.Succeeded());
  EXPECT_EQ(ReadAll(P("plain")), big);

  BufferedFileWriter discarded;
  ASSERT_TRUE(discarded.Open(W("discarded").c_str(), buffer, 4096));
  discarded.Write("lost", 4);
  // Discard drops the four collected bytes, leaves an empty file and makes later writes fail.
  discarded.Discard();
  EXPECT_EQ(ReadAll(P("discarded")), "");
  EXPECT_FALSE(discarded.Write("x", 1));
}

TEST_P(BufferedFileTest, CleaningKeepsPrintableTextAndLeavesNoPadding) {
  std::string input = "Track\t1\r\nCaf\xE9\x80 ok\n";
  // Added separately because a zero inside the literal would cut the string short.
  input.push_back('\0');
  input += "end";
  WriteAll(P("in.txt"), input);
  WriteAll(P("out.txt"), "an older good file");
  ASSERT_TRUE(RemoveIllegalCharactersFromFile(W("in.txt").c_str(), W("out.txt").c_str()));
  // The tab, the two bytes above 0x7F and the zero byte each become one underscore, while \r and
  // \n stay.
  EXPECT_EQ(ReadAll(P("out.txt")), "Track_1\r\nCaf__ ok\n_end");
  // No working file may remain beside the output after a success.
  EXPECT_FALSE(std::filesystem::exists(P("out.txt.cleaning~")));
  // A missing input leaves the output as it was.
  EXPECT_FALSE(RemoveIllegalCharactersFromFile(W("none.txt").c_str(), W("out.txt").c_str()));
  EXPECT_EQ(ReadAll(P("out.txt")), "Track_1\r\nCaf__ ok\n_end");
  // The output's folder does not exist, so the call must fail although the input is good.
  EXPECT_FALSE(RemoveIllegalCharactersFromFile(W("in.txt").c_str(), W("no/folder/out.txt").c_str()));
}

TEST_P(BufferedFileTest, AlignedReaderServesAnySpanOfAnUnbufferedFile) {
  const std::string data = Pattern(9000);
  WriteAll(P("a"), data);
  AlignedFileReader reader(512);
  ASSERT_TRUE(reader.Open(W("a").c_str(), 0x11));
  std::vector<char> out(3000);
  // The steps cover two whole 512-byte blocks, a short read from a block border, a start 100 bytes
  // into a block (1124 = 2 * 512 + 100), a read cut to the 10 bytes left, and one at the end that
  // returns 0.
  struct Step {
    int64_t position;
    uint32_t count, expected;
  } steps[] = {{0, 1024, 1024}, {1024, 100, 100}, {1124, 2000, 2000}, {8990, 100, 10}, {9000, 10, 0}};
  for (const Step& s : steps) {
    reader.SetPosition(s.position);
    const uint32_t got = reader.Read(out.data(), s.count);
    ASSERT_EQ(got, s.expected) << s.position;
    EXPECT_EQ(std::memcmp(out.data(), data.data() + s.position, got), 0) << s.position;
    // The position moves by the bytes delivered, not by the count asked for.
    EXPECT_EQ(reader.GetPosition(), s.position + got);
  }
}

// The name function puts the folder kind into each test's name, so a failure shows where it
// happened.
INSTANTIATE_TEST_SUITE_P(Folders, BufferedFileTest, ::testing::Values(FolderKind::Disk, FolderKind::Tmpfs),
                         [](const auto& info) { return std::string(testing_support::FolderKindName(info.param)); });

}  // namespace
