// The CMX-style edit-list tool: a public list read in place from the shared fixtures,
// lists written by the npm EDL composer (committed), and hand-written lines for the
// merging rules, the limits and hostile input.
#include "formats/project/CmxEdl.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include "platform/DebugOutput.h"
#include "platform/tests/ScopedTempFolder.h"
#include "platform/tests/StreamBytes.h"

namespace {

/// Collects what the log sends to the debugger channel while it lives.
class LogLines {
 public:
  LogLines() {
    plat::SetDebugOutputSink([this](std::string_view text) {
      std::lock_guard<std::mutex> hold(m_lock);
      m_text.append(text);
    });
  }
  ~LogLines() { plat::SetDebugOutputSink(nullptr); }
  bool Has(const std::string& needle) {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_text.find(needle) != std::string::npos;
  }

 private:
  std::mutex m_lock;
  std::string m_text;
};

std::string Text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return StreamBytes<std::string>(in);
}

/// One event as "number kind channels recordIn-recordOut" and its sides.
std::string Brief(const cmx::EdlEvent& e) {
  std::string s = std::to_string(e.number) + " " + std::to_string(e.kind) + " " + cmx::EDL::ChannelText(e) + " " +
                  std::to_string(e.recordIn) + "-" + std::to_string(e.recordOut);
  if (e.kind == cmx::kDissolve) s += " d" + std::to_string(e.duration) + (e.transition.empty() ? "" : " " + e.transition);
  return s;
}

const cmx::EdlEvent* Find(const cmx::EDL& edl, int32_t number, int32_t kind = -1) {
  for (const cmx::EdlEvent& e : edl.Events()) {
    if (e.number == number && (kind < 0 || e.kind == kind)) return &e;
  }
  return nullptr;
}

std::string ReadLines(cmx::EDL& edl, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) edl.ReadLine(line.c_str());
  std::string out;
  for (const cmx::EdlEvent& e : edl.Events()) out += (out.empty() ? "" : "; ") + Brief(e);
  return out;
}

}  // namespace

TEST(CmxEdlTest, PublicListPlacesEveryEventAt25Fps) {
  const std::string path = ORVIX_EDL_TEST_25;
  ASSERT_TRUE(std::filesystem::is_regular_file(path)) << path << " is missing: the shared fixtures sit beside the clone";
  LogLines log;
  cmx::EDL edl(25);
  ASSERT_TRUE(edl.Read(path));
  EXPECT_TRUE(log.Has("Making a dummy initial comment"));
  EXPECT_TRUE(log.Has("wipe W001 of 25 frames"));
  const std::vector<std::string> expected = {
      "0 4 NONE 0-0",   "1 0 V 0-1499",      "2 0 AA 0-2250",         "3 0 VA34 1499-2250",
      "4 0 V 2250-2867", "5 1 V 2867-3035 d70", "6 0 AA 2250-2976",     "7 1 AA 2976-3271 d25 W001",
      "8 0 V 3035-3160", "9 0 V 3160-3271",    "10 0 V 3271-4022",      "11 0 AA 3271-4022"};
  std::vector<std::string> got;
  for (const cmx::EdlEvent& e : edl.Events()) got.push_back(Brief(e));
  EXPECT_EQ(got, expected);
  ASSERT_EQ(edl.Events().size(), expected.size());
  // The title is the first event, a comment.
  EXPECT_EQ(edl.Comment(edl.Events()[0].comments.at(0)), "TITLE: Sequence 01");
  // 005: side A AX at 00:00:24:17 with its old record out; side B AX 00:59:58:21 to 01:00:05:14.
  const cmx::EdlEvent& five = *Find(edl, 5);
  EXPECT_EQ(edl.ReelText(five.a.reel), "      AX");
  EXPECT_EQ(five.a.sourceIn, 24 * 25 + 17);
  EXPECT_EQ(five.a.recordOut, 2867);
  EXPECT_EQ(five.b.reel, five.a.reel);
  EXPECT_EQ(edl.TimecodeText(five.b.sourceIn, false), "00:59:58:21");
  EXPECT_EQ(edl.TimecodeText(five.b.sourceOut, false), "01:00:05:14");
  ASSERT_EQ(five.comments.size(), 3u);
  EXPECT_EQ(edl.Comment(five.comments[0]), "EFFECTS NAME IS CROSS DISSOLVE");
  EXPECT_EQ(edl.Comment(five.comments[2]), "* TO CLIP NAME: Jellyfish.jpg");
  // 007: from AX into black.
  const cmx::EdlEvent& seven = *Find(edl, 7);
  EXPECT_NE(seven.a.reel, 0);
  EXPECT_EQ(seven.b.reel, 0);
  // 010 and 011 play side A backwards at 25 fps.
  for (int32_t n : {10, 11}) {
    EXPECT_EQ(Find(edl, n)->a.playRate, -25.0) << n;
    EXPECT_EQ(Find(edl, n)->b.playRate, 25.0) << n;
  }
  EXPECT_EQ(edl.Comment(Find(edl, 1)->comments.at(0)), "* FROM CLIP NAME: Jellyfish.jpg");
}

TEST(CmxEdlTest, WrittenListReadsBackAndListsKeepTheirOwnReels) {
  ScopedTempFolder folder("orvix-cmx");
  cmx::EDL edl(25);
  ASSERT_TRUE(edl.Read(ORVIX_EDL_TEST_25));
  const std::filesystem::path out = folder / "again.edl";
  ASSERT_TRUE(edl.Write(out.string()));
  const std::string text = Text(out);
  EXPECT_NE(text.find("M2         AX        -25.0               00:00:00:00"), std::string::npos) << text;
  EXPECT_NE(text.find("W001 025"), std::string::npos) << text;
  cmx::EDL again(25);
  // A second list read meanwhile by another object leaves the first one's reels alone.
  cmx::EDL other(25);
  ASSERT_TRUE(again.Read(out.string()));
  const std::vector<std::string> reels = again.ReelNames();
  ASSERT_TRUE(other.Read((std::filesystem::path(ORVIX_CMX_DATA) / "composer-25.edl").string()));
  EXPECT_EQ(again.ReelNames(), reels);
  EXPECT_EQ(again.ReelText(Find(again, 1)->a.reel), "      AX");
  ASSERT_EQ(again.Events().size(), edl.Events().size());
  for (size_t i = 0; i < edl.Events().size(); ++i) {
    const cmx::EdlEvent &x = edl.Events()[i], &y = again.Events()[i];
    EXPECT_EQ(Brief(y), Brief(x));
    EXPECT_EQ(y.a.sourceIn, x.a.sourceIn);
    EXPECT_EQ(y.a.sourceOut, x.a.sourceOut);
    EXPECT_EQ(y.a.playRate, x.a.playRate);
    EXPECT_EQ(y.b.sourceIn, x.b.sourceIn);
    EXPECT_EQ(y.b.sourceOut, x.b.sourceOut);
    EXPECT_EQ(y.b.reel, x.b.reel);
    EXPECT_EQ(y.a.recordOut, x.a.recordOut);
    ASSERT_EQ(y.comments.size(), x.comments.size());
    for (size_t c = 0; c < x.comments.size(); ++c) EXPECT_EQ(again.Comment(y.comments[c]), edl.Comment(x.comments[c]));
  }
  // A writer never replaces what is not a file.
  std::filesystem::create_directory(folder / "dir.edl");
  EXPECT_FALSE(edl.Write((folder / "dir.edl").string()));
  EXPECT_TRUE(std::filesystem::is_directory(folder / "dir.edl"));
}

TEST(CmxEdlTest, ComposerListsReadWithTheirOwnTimecodes) {
  const struct {
    const char* file;
    double rate;
  } lists[] = {{"composer-24.edl", 24}, {"composer-25.edl", 25}, {"composer-2997.edl", 29.97}};
  const std::regex line(R"((\d{3})\s+(\S+)\s+AA/V\s+C\s+(\S+) (\S+) (\S+) (\S+))");
  for (const auto& l : lists) {
    LogLines log;
    const std::filesystem::path path = std::filesystem::path(ORVIX_CMX_DATA) / l.file;
    cmx::EDL edl(l.rate);
    ASSERT_TRUE(edl.Read(path.string())) << path;
    EXPECT_TRUE(edl.HasFrameCodeMode());
    EXPECT_FALSE(edl.IsFrameCodeDrop());
    EXPECT_TRUE(log.Has("Making a dummy initial comment"));
    const std::string text = Text(path);
    int checked = 0;
    for (std::sregex_iterator it(text.begin(), text.end(), line), end; it != end; ++it, ++checked) {
      const std::smatch& m = *it;
      const cmx::EdlEvent* e = Find(edl, std::stoi(m[1]));
      ASSERT_NE(e, nullptr) << l.file << " " << m[0];
      EXPECT_EQ(edl.TimecodeText(e->a.sourceIn, e->a.dropFrame), m[3].str()) << l.file;
      EXPECT_EQ(edl.TimecodeText(e->a.sourceOut, e->a.dropFrame), m[4].str()) << l.file;
      EXPECT_EQ(edl.TimecodeText(e->recordIn, false), m[5].str()) << l.file;
      EXPECT_EQ(edl.TimecodeText(e->recordOut, false), m[6].str()) << l.file;
      // AX and AXB are one reel; BL, BLK and BLACK_R are black.
      const std::string reel = m[2];
      if (reel == "AXB") {
        EXPECT_EQ(e->a.reel, Find(edl, 1)->a.reel);
      } else if (reel == "BL" || reel == "BLK" || reel == "BLACK_R") {
        EXPECT_EQ(e->a.reel, 0) << reel;
      } else if (reel == "CAMERA2") {
        EXPECT_LT(e->a.reel, 0);
      }
      EXPECT_TRUE(e->video);
    }
    EXPECT_EQ(checked, 6) << l.file;
    // The sixth clip starts 47.5 seconds after the hour, whatever the rate.
    EXPECT_EQ(Find(edl, 6)->a.sourceIn, int32_t(edl.GetFps()) * 3647 + (l.rate == 25 ? 12 : l.rate == 24 ? 12 : 14));
  }
}

TEST(CmxEdlTest, MergingRulesDurationsAndFrameCodeLines) {
  const struct {
    double rate;
    std::vector<std::string> lines;
    const char* events;
    const char* logged;
  } cases[] = {
      // A duration of seconds:frames counts at the list's rate.
      {24, {"001 AX V C 00:00:01:00 00:00:05:00 00:00:00:00 00:00:04:00",
            "001 BX V D 1:12 00:00:10:00 00:00:12:00 00:00:04:00 00:00:06:00"},
       "1 1 V 0-144 d36", ""},
      {25, {"001 AX V C 00:00:01:00 00:00:05:00 00:00:00:00 00:00:04:00",
            "001 BX V D 1:12 00:00:10:00 00:00:12:00 00:00:04:00 00:00:06:00"},
       "1 1 V 0-150 d37", ""},
      // A dissolve that does not start where the last event ends is dropped.
      {25, {"001 AX V C 00:00:01:00 00:00:05:00 00:00:00:00 00:00:04:00",
            "001 BX V D 010 00:00:10:00 00:00:12:00 00:00:04:01 00:00:06:00"},
       "1 0 V 0-100", "AD: Not match frame"},
      {25, {"001 BX V D 010 00:00:10:00 00:00:12:00 00:00:04:01 00:00:06:00"}, "", "Error - first edit a dissolve"},
      {25, {"M2 AX 050.0 00:00:01:00"}, "", "Error - first edit a motion directive"},
      {25, {"AUD 3 4"}, "", "Error - first edit is an extra channels event"},
      {25, {"001 AX A C 00:00:01:00 00:00:05:00 00:00:00:00 00:00:04:00", "M2 AX 050.0 00:00:02:00"},
       "1 0 A 0-100", "Add_motion : does not match this edit"},
      {25, {"002 AX B C 00:00:01:00 00:00:05:00 00:00:00:00 00:00:04:00", "AUD 5 9"}, "2 0 VA15 0-100", ""},
      // Numbered and named reels, B rolls, bad lines.
      {25, {"003 BLUE A2 C 00:00:01:00 00:00:05:00 00:00:00:00 00:00:04:00", "004 V C 00:00:01:00"},
       "3 0 A2 0-100", "Didnt add an edit 6"},
  };
  for (const auto& c : cases) {
    LogLines log;
    cmx::EDL edl(c.rate);
    EXPECT_EQ(ReadLines(edl, c.lines), c.events) << c.lines[0];
    if (*c.logged != 0) {
      EXPECT_TRUE(log.Has(c.logged)) << c.logged;
    }
  }
  // After an FCM line with DROP, source timecodes are drop-frame at the list's rate;
  // record timecodes keep the list's own numbering.
  cmx::EDL ntsc(29.97);
  ReadLines(ntsc, {"FCM: DROP FRAME", "001 AX V C 00:10:00;00 00:10:00;10 00:10:00:00 00:10:00:10"});
  const cmx::EdlEvent& e = ntsc.Events().at(0);
  EXPECT_TRUE(e.a.dropFrame);
  EXPECT_EQ(e.a.sourceIn, 17982);
  // The record times follow the FCM line too: 00:10:00:00 drop-frame is frame 17982.
  EXPECT_TRUE(ntsc.IsRecordDropFrame());
  EXPECT_EQ(e.recordIn, 17982);
  EXPECT_EQ(ntsc.TimecodeText(e.a.sourceIn, true), "00:10:00;00");
  EXPECT_NE(ntsc.EventText(e).find("00:10:00;00 00:10:00;10 00:10:00;00 00:10:00;10"), std::string::npos)
      << ntsc.EventText(e);
  // Numbered reels with a B roll.
  LogLines log;
  cmx::EDL numbered(25);
  numbered.SetNumberedReels(true);
  EXPECT_EQ(ReadLines(numbered, {"005 12 B V C 00:00:01:00 00:00:05:00 00:00:00:00 00:00:04:00"}), "5 0 V 0-100");
  EXPECT_EQ(numbered.Events()[0].a.reel, 12);
  EXPECT_TRUE(log.Has("Got b roll"));
  EXPECT_EQ(numbered.ReelText(12), "012");
  // Written back with its B.
  const std::string written = numbered.EventText(numbered.Events()[0]);
  EXPECT_EQ(written.rfind("005 012 B V ", 0), 0u) << written;
}

TEST(CmxEdlTest, LimitsAndHostileInputStopCleanly) {
  ScopedTempFolder folder("orvix-cmx-limits");
  LogLines log;
  cmx::EDL edl(25);
  std::string text;
  for (int i = 0; i < 1300; ++i) text += "001 AX V C 00:00:01:00 00:00:05:00 00:00:00:00 00:00:04:00\n";
  for (int i = 0; i < 1100; ++i) text += "* " + std::string(30, 'c') + "\n";
  // Garbage: zero bytes and character 15 are taken out, a huge number is no event, a
  // line longer than a line is read in pieces.
  text += std::string("0\x0f") + std::string(1, '\0') + "01 AX V C 00:00:01:00 00:00:05:00 00:00:00:00 00:00:04:00\n";
  text += "99999999999 AX V C 99999:99:99:99\n" + std::string(10000, 'x') + "\n\xff\xfe\x01\n";
  std::ofstream(folder / "big.edl", std::ios::binary) << text;
  ASSERT_TRUE(edl.Read((folder / "big.edl").string()));
  EXPECT_EQ(edl.Events().size(), size_t(cmx::EDL::kMaxEvents));
  EXPECT_TRUE(log.Has("OUT of EDL SPACE"));
  EXPECT_TRUE(log.Has("Out of comment memory"));
  size_t comments = 0, characters = 0;
  for (const cmx::EdlEvent& e : edl.Events()) {
    comments += e.comments.size();
    for (int32_t c : e.comments) characters += edl.Comment(c).size() + 1;
  }
  EXPECT_LE(comments, size_t(cmx::EDL::kMaxComments));
  EXPECT_LE(characters, size_t(cmx::EDL::kCommentCharacters));
  // A list of nothing but bad lines keeps a bounded report and counts the rest.
  std::ofstream(folder / "bad.edl", std::ios::binary) << [] {
    std::string bad;
    for (int i = 0; i < 6000; ++i) bad += "001 AX QQ C 00:00:01:00 00:00:05:00 00:00:00:00 00:00:04:00\n";
    return bad;
  }();
  ASSERT_TRUE(edl.Read((folder / "bad.edl").string()));
  EXPECT_EQ(edl.Problems().size(), cmx::EDL::kMaxProblems);
  EXPECT_EQ(edl.ProblemsNotListed(), 6000 - int32_t(cmx::EDL::kMaxProblems));
  EXPECT_FALSE(edl.Read((folder / "missing.edl").string()));
  EXPECT_FALSE(edl.Read(folder.Path().string()));
}

TEST(CmxEdlTest, SortingPiecesAndJoins) {
  cmx::EDL edl(25);
  ReadLines(edl, {"003 AX V C 00:00:10:00 00:00:12:00 00:00:04:00 00:00:06:00",
                  "001 BX V C 00:00:01:00 00:00:05:00 00:00:00:00 00:00:04:00",
                  "002 AX V C 00:00:05:00 00:00:10:00 00:00:06:00 00:00:11:00",
                  "004 AX A C 00:00:12:00 00:00:14:00 00:00:11:00 00:00:13:00"});
  edl.SortByRecord(true);
  EXPECT_EQ(ReadLines(edl, {}), "1 0 V 0-100; 3 0 V 100-150; 2 0 V 150-275; 4 0 A 275-325");
  edl.SortByRecord(false);
  EXPECT_EQ(edl.Events().front().number, 4);
  edl.SortBySource();
  EXPECT_EQ(ReadLines(edl, {}), "2 0 V 150-275; 3 0 V 100-150; 4 0 A 275-325; 1 0 V 0-100");
  // AX 5:00-10:00 and 10:00-12:00 touch: one piece (the audio piece of AX joins too).
  const std::vector<cmx::EdlPiece> pieces = edl.BuildPieceIndex(0);
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(pieces[0].events, (std::set<int32_t>{2, 3, 4}));
  EXPECT_EQ(pieces[0].sourceIn, 125);
  EXPECT_EQ(pieces[0].sourceOut, 350);
  // A piece of picture from 4:00 to 5:00 of AX joins event 2 at its tail.
  cmx::EdlPiece piece;
  piece.channels = 1 << 16;
  piece.sourceIn = 100;
  piece.sourceOut = 125;
  LogLines log;
  EXPECT_EQ(edl.FindJoinsAndOptimise(piece, false, true).sourceOut, 0);
  EXPECT_TRUE(log.Has("works only with separate dissolves"));
  const cmx::EdlPiece joined = edl.FindJoinsAndOptimise(piece, true, true);
  EXPECT_EQ(joined.sourceIn, 100);
  EXPECT_EQ(joined.sourceOut, 250);
  EXPECT_TRUE(log.Has("Join at tail"));
  EXPECT_TRUE(Find(edl, 2)->joined);
  EXPECT_NE(edl.EventText(*Find(edl, 2)).find("00:00:11:00 r"), std::string::npos) << edl.EventText(*Find(edl, 2));
}

// What a list holds that the model cannot is named by line and event number, and what it
// can hold is read whole: reels named by file name, channels written the CMX way, times
// across midnight and drop-frame record times.
TEST(CmxEdlTest, EveryEventIsReadOrReportedByNumber) {
  struct Want {
    int32_t event;
    bool dropped;
    const char* text;
  };
  const struct {
    double rate;
    std::vector<std::string> lines;
    const char* events;
    std::vector<Want> problems;
  } cases[] = {
      // Reels are whole words, dots and dashes included.
      {25, {"001  FKI_LEADER_HEAD_1920X1080.MOV    V     C        01:00:00:00 01:00:08:00 01:00:00:00 01:00:08:00 ",
            "002  ANTI-RUS A3    C        00:00:00:00 00:00:01:00 01:00:08:00 01:00:09:00 "},
       "1 0 V 90000-90200; 2 0 A3 90200-90225", {}},
      // Channels past eight: an event on none it can hold is left out, with its
      // transition, speed and AUD lines; one that keeps some channels is kept.
      {25, {"003 AX A10 C 00:00:01:00 00:00:05:00 00:00:00:00 00:00:04:00",
            "003 BX A10 D 010 00:00:10:00 00:00:12:00 00:00:04:00 00:00:06:00", "M2 AX 050.0 00:00:01:00", "AUD 3",
            "004 AX A12/V C 00:00:01:00 00:00:05:00 00:00:06:00 00:00:10:00", "AUD 4 11"},
       "4 0 VA4 150-250",
       {{3, true, "A10"}, {3, true, "transition"}, {3, true, "speed"}, {3, true, "audio"}, {4, false, "A12"},
        {4, false, "11"}}},
      // A word that is no channel word, times that do not read, a transition that does
      // not join, a 1201st event are all named.
      {25, {"005 AX QQ C 00:00:01:00 00:00:05:00 00:00:00:00 00:00:04:00", "006 AX V C 00:00:01:00",
            "007 AX V C 00:00:01:00 00:00:05:00 00:00:00:00 00:00:04:00",
            "007 BX V D 010 00:00:10:00 00:00:12:00 00:00:04:01 00:00:06:00"},
       "7 0 V 0-100", {{5, true, "QQ"}, {6, true, "times"}, {7, true, "record in"}}},
      // Sources and records run across midnight end on the next day.
      {25, {"008 AX V C 23:59:50:00 00:00:05:00 23:59:59:00 00:00:14:00"}, "8 0 V 2159975-2160350", {}},
  };
  for (const auto& c : cases) {
    cmx::EDL edl(c.rate);
    EXPECT_EQ(ReadLines(edl, c.lines), c.events) << c.lines[0];
    ASSERT_EQ(edl.Problems().size(), c.problems.size()) << c.lines[0];
    for (size_t i = 0; i < c.problems.size(); ++i) {
      const cmx::EdlProblem& p = edl.Problems()[i];
      EXPECT_EQ(p.event, c.problems[i].event) << p.text;
      EXPECT_EQ(p.dropped, c.problems[i].dropped) << p.text;
      EXPECT_NE(p.text.find(c.problems[i].text), std::string::npos) << p.text;
      EXPECT_GE(p.line, 1);
    }
  }
  // Midnight: the source runs 15 seconds, and is written with the next day's times.
  cmx::EDL night(25);
  ReadLines(night, {"008 AX V C 23:59:50:00 00:00:05:00 23:59:59:00 00:00:14:00"});
  const cmx::EdlEvent& e = night.Events().at(0);
  EXPECT_EQ(e.a.sourceOut - e.a.sourceIn, 15 * 25);
  EXPECT_NE(night.EventText(e).find("23:59:50:00 00:00:05:00 23:59:59:00 00:00:14:00"), std::string::npos);
  // A file of more than 1200 events names each one it leaves out.
  ScopedTempFolder folder("orvix-cmx-report");
  std::string text;
  for (int i = 1; i <= 1203; ++i) {
    char line[128];
    std::snprintf(line, sizeof line, "%04d AX V C 00:00:01:00 00:00:05:00 00:00:00:00 00:00:04:00\n", i);
    text += line;
  }
  std::ofstream(folder / "full.edl", std::ios::binary) << text;
  cmx::EDL full(25);
  ASSERT_TRUE(full.Read((folder / "full.edl").string()));
  ASSERT_EQ(full.Problems().size(), 3u);
  EXPECT_EQ(full.Problems()[0].event, 1201);
  EXPECT_EQ(full.Problems()[0].line, 1201);
  EXPECT_EQ(full.Problems()[2].event, 1203);
  // A new read starts a new report.
  ASSERT_TRUE(full.Read(ORVIX_EDL_TEST_25));
  EXPECT_TRUE(full.Problems().empty());
}

TEST(CmxEdlTest, WriterUsesTheCmxChannelFormsTitleFirstAndKeepsReels) {
  ScopedTempFolder folder("orvix-cmx-writer");
  cmx::EDL edl(29.97);
  ReadLines(edl, {"TITLE: Reel 1", "FCM: DROP FRAME", "* a note before the first event",
                  "001 SROY-12B AA/V C 00:00:01;00 00:00:05;00 00:00:00;00 00:00:04;00", "AUD 3 4",
                  "002 C033C007_150523_R57B A2/V C 00:00:01;00 00:00:05;00 00:00:04;00 00:00:08;00",
                  "003 BH_PRODUCTIONS_1.85_PRORES.MOV NONE C 00:00:01;00 00:00:05;00 00:00:08;00 00:00:12;00",
                  "AUD 3", "004 AX A C 00:00:01;00 00:00:05;00 00:00:12;00 00:00:16;00", "AUD 5 6",
                  "AUD 7"});
  EXPECT_TRUE(edl.Problems().empty());
  EXPECT_EQ(ReadLines(edl, {}), "0 4 NONE 0-0; 1 0 VA1234 0-120; 2 0 VA2 120-240; 3 0 A3 240-360; 4 0 A1567 360-480");
  // SROY-12B is the B roll of SROY-12 and is written back as it was; a file name that
  // ends in B is a reel of its own.
  EXPECT_EQ(edl.ReelNames().at(size_t(-Find(edl, 1)->a.reel)), "SROY-12");
  EXPECT_EQ(edl.ReelNames().at(size_t(-Find(edl, 2)->a.reel)), "C033C007_150523_R57B");
  const std::filesystem::path out = folder / "written.edl";
  ASSERT_TRUE(edl.Write(out.string()));
  const std::string text = Text(out);
  EXPECT_EQ(text.rfind("TITLE: Reel 1\nFCM: DROP FRAME\n* a note before the first event\n", 0), 0u) << text;
  for (const char* want : {"SROY-12B AA/V ", "00:00:01;00 00:00:05;00 00:00:00;00 00:00:04;00", "\nAUD  3    4\n",
                           "C033C007_150523_R57B A2/V ", "BH_PRODUCTIONS_1.85_PRORES.MOV NONE ", "\nAUD  3\n",
                           "      AX A ", "\nAUD  5    6\nAUD  7\n"}) {
    EXPECT_NE(text.find(want), std::string::npos) << want << " in\n" << text;
  }
  EXPECT_EQ(text.find("VA34"), std::string::npos) << text;
  cmx::EDL again(29.97);
  ASSERT_TRUE(again.Read(out.string()));
  EXPECT_TRUE(again.Problems().empty());
  EXPECT_EQ(ReadLines(again, {}), ReadLines(edl, {}));
  for (size_t i = 0; i < edl.Events().size(); ++i) {
    EXPECT_EQ(again.SideReelText(edl.Events()[i].a), edl.SideReelText(edl.Events()[i].a));
  }
}
