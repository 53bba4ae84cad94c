// The line tokenizer: every reader on a table of lines, each either consuming what it
// recognised or leaving the position where it was; lines read from files with every
// kind of line end, plain and through the buffered reader.
#include "runtime/TextTokenizer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "TimeTestSupport.h"
#include "base/BufferedFileReader.h"
#include "base/DFile.h"
#include "platform/tests/ScopedTempFolder.h"
#include "runtime/AppFolders.h"

namespace {

/// Runs `ops` on `line` and gives "result[=value]@position" for each.
std::string RunOps(const std::string& line, const std::vector<std::string>& ops) {
  TextTokenizer t;
  t.SetLine(line.c_str());
  std::string out;
  for (const std::string& op : ops) {
    bool ok = false;
    std::string value;
    if (op == "word") {
      char buffer[256];
      ok = t.ReadWord(buffer, sizeof buffer);
      if (ok) value = buffer;
    } else if (op.rfind("next", 0) == 0) {
      char buffer[256];
      ok = t.NextWord(buffer, op.substr(4).c_str());
      value = buffer;
    } else if (op == "int") {
      int32_t n = 0;
      ok = t.ReadInteger(n);
      if (ok) value = std::to_string(n);
    } else if (op == "real") {
      double r = 0;
      ok = t.ReadReal(r);
      char text[32];
      std::snprintf(text, sizeof text, "%g", r);
      if (ok) value = text;
    } else if (op == "tc") {
      int32_t f = 0;
      ok = t.ReadTimecode(f);
      if (ok) value = std::to_string(f);
    } else if (op.rfind("tc@", 0) == 0) {
      int32_t f = 0;
      ok = t.ReadTimecodeAtRate(std::atoi(op.c_str() + 3), op.find("df") != std::string::npos, f);
      if (ok) value = std::to_string(f);
    } else if (op.rfind("lit", 0) == 0) {
      ok = t.MatchLiteral(op.substr(3).c_str());
    } else if (op.rfind("char", 0) == 0) {
      ok = t.MatchChar(op[4]);
    } else if (op == "skipword") {
      t.SkipWord();
      ok = true;
    }
    out += (out.empty() ? "" : " ") + std::string(ok ? "T" : "F") + (value.empty() ? "" : "=" + value) + "@" +
           std::to_string(t.GetPosition()) + (t.HasMore() ? "" : "$");
  }
  return out;
}

}  // namespace

TEST(TextTokenizerTest, ReadersConsumeWhatTheyRecogniseOrMoveNothing) {
  ScopedTimeDomain at25(kFrc25);
  const struct {
    const char* line;
    std::vector<std::string> ops;
    const char* expected;
  } cases[] = {
      {"BL", {"litBL"}, "T@2$"},
      {"  BLK x", {"litBL", "litK", "litX"}, "T@4 T@5 F@5"},
      {"a,b,c", {"next,", "next,", "next,"}, "T=a@2 T=b@4 T=c@5$"},
      {"a,b,", {"next,", "next,", "next,"}, "T=a@2 T=b@4$ T@4$"},
      {"one  ,two", {"next,", "next,"}, "T=one@6 T=two@9$"},
      {"1.05 -2.5 3. -x", {"real", "real", "real", "real"}, "T=1.05@4 T=-2.5@9 T=3@12 F@12"},
      {"12 x", {"int", "int", "word", "int"}, "T=12@2 F@2 T=x@4$ F@4$"},
      {"2147483647 2147483648", {"int", "int"}, "T=2147483647@10 F@10"},
      {"\xd9\xa3 7", {"int", "word"}, "F@0 F@0"},
      {"a/b\\c_d9 e", {"word", "word"}, "T=a/b\\c_d9@8 T=e@10$"},
      {"01:00:00;12 01:00:00.12 1:00:00 12", {"tc", "tc", "tc"}, "T=90012@11 T=90012@23 F@23"},
      {"00:01:00,05 00:00:01:30", {"tc@30", "tc@30df"}, "T=1805@11 T=60@23$"},
      {"00;01;00;02", {"tc@30df", "tc"}, "T=1800@11$ F@11$"},
      {"00:10:00:00 99999:00:00:00", {"tc@30df", "tc@30"}, "T=17982@11 F@11"},
      {":;.,", {"char:", "char;", "char.", "char,", "char:"}, "T@1 T@2 T@3 T@4$ F@4$"},
      {"first second", {"skipword", "word"}, "T@5 T=second@12$"},
  };
  for (const auto& c : cases) EXPECT_EQ(RunOps(c.line, c.ops), c.expected) << c.line;
}

TEST(TextTokenizerTest, LinesAndWordsStopAtTheirLimits) {
  TextTokenizer t;
  // A line keeps 255 characters; a line feed ends it.
  EXPECT_TRUE(t.SetLine(std::string(300, 'x').c_str()));
  EXPECT_EQ(t.GetLength(), 255);
  EXPECT_EQ(std::strlen(t.GetLine()), 255u);
  EXPECT_TRUE(t.SetLine("ab\ncd"));
  EXPECT_STREQ(t.GetLine(), "ab");
  EXPECT_FALSE(t.SetLine(""));
  // A word that does not fit its buffer is refused, and nothing past the buffer is written.
  char small[8];
  std::memset(small, 0x55, sizeof small);
  t.SetLine("abcdefghij k");
  EXPECT_FALSE(t.ReadWord(small, 4));
  EXPECT_EQ(small[4], 0x55);
  EXPECT_EQ(t.GetPosition(), 0);
  EXPECT_TRUE(t.ReadWord(small, 8) == false);
  char fits[11];
  EXPECT_TRUE(t.ReadWord(fits, sizeof fits));
  EXPECT_STREQ(fits, "abcdefghij");
  // A literal longer than 256 characters, or one that would pass the line's end.
  LogCapture log;
  t.SetLine(std::string(250, 'y').c_str());
  EXPECT_FALSE(t.MatchLiteral(std::string(300, 'y').c_str()));
  EXPECT_TRUE(log.Contains("ErrorTE1"));
  EXPECT_FALSE(t.MatchLiteral(std::string(252, 'y').c_str()));
  EXPECT_EQ(t.GetPosition(), 0);
  // A word of the whole line fills NextWord's buffer without a delimiter.
  t.SetLine(std::string(255, 'z').c_str());
  char word[256];
  EXPECT_TRUE(t.NextWord(word, ","));
  EXPECT_EQ(std::strlen(word), 255u);
}

TEST(TextTokenizerTest, ReadLineTakesEveryKindOfLineEnd) {
  ScopedTempFolder folder("orvix-textline");
  const std::string text = std::string("one\r\ntwo\rthree\n\nfour ") + std::string(300, 'w') + "\nlast";
  const std::string native = (folder / "lines.txt").string();
  std::ofstream(native, std::ios::binary) << text;
  const std::vector<std::string> expected = {"one", "two", "three", "", "four " + std::string(249, 'w'),
                                             std::string(51, 'w'), "last"};
  // Through a plain file and through the buffered reader (with a buffer smaller than a
  // line, so that the look-ahead after a CR crosses a refill).
  for (int buffered = 0; buffered < 2; ++buffered) {
    TextTokenizer t;
    std::vector<std::string> lines;
    if (buffered == 0) {
      DFile file;
      ASSERT_TRUE(file.Open(NativeToProgramPath(native).c_str(), 1));
      while (t.ReadLine(file)) lines.push_back(t.GetLine());
    } else {
      BufferedFileReader file;
      char buffer[7];
      ASSERT_TRUE(file.Open(NativeToProgramPath(native).c_str(), buffer, sizeof buffer));
      while (t.ReadLine(file)) lines.push_back(t.GetLine());
    }
    EXPECT_EQ(lines, expected) << (buffered ? "buffered" : "plain");
    EXPECT_EQ(t.GetLineCount(), int32_t(expected.size()));
  }
}
