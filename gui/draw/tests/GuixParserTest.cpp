// The skin-file reader: the callback trace of each rule of the format, read from the
// same text in both encodings a skin file may have.
#include "gui/draw/GuixParser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/tests/LogCapture.h"
#include "gui/draw/GuixTrace.h"
#include "gui/draw/tests/SkinFiles.h"
#include "platform/DebugOutput.h"
#include "platform/WinText.h"
#include "platform/tests/ScopedTempFolder.h"
#include "runtime/AppFolders.h"

namespace {

using SkinEnc = SkinEncoding;

// What one parse leaves behind: the result of ParseFile, the callback lines in the order they were
// made, and the level the trace stood at when reading stopped. The depth of -1 cannot be mistaken
// for the 0 of a file whose bodies were all closed.
struct SkinParsed {
  bool ok = false;
  std::vector<std::string> lines;
  int depth = -1;
};

// Writes the text to a skin file in the wanted encoding and reads it back through GuixTrace,
// because the parser takes a path and not a string. The folder object has to live until ParseFile
// returns, and the result holds its own copy of the lines, so nothing in it depends on the trace
// or the folder afterwards.
SkinParsed ParseSkinText(const std::u16string& text, SkinEnc encoding) {
  ScopedTempFolder folder("orvix-guix");
  const std::u16string path = WriteSkinFile(folder.Path(), "skin.gix", text, encoding);
  GuixTrace trace;
  SkinParsed p;
  p.ok = trace.ParseFile(path.c_str());
  p.lines = trace.Lines();
  p.depth = trace.GetDepth();
  return p;
}

using SkinLines = std::vector<std::string>;

// Stands in front of most case texts. Alone it traces as the single line "1 SetVersion 1.1", so a
// case built on it expects that line first.
const std::u16string& kHeader = kSkinHeader;

// One text and all that reading it must do. The lines are the complete trace, also where ok is
// false: callbacks made before the failure stay in it. The text in what only labels a failed
// expectation.
struct SkinTraceCase {
  const char* what;
  std::u16string text;
  bool ok;
  SkinLines lines;
};

// A trace line is the level, the callback and its arguments. BeginElement and EndElement carry the
// level outside the element, so a TEXT at the top gives "0 BeginElement 3", its properties start
// with 1, and "0 EndElement" closes it. The number after BeginElement tells the tag: 1 for WINDOW,
// 2 for BUTTON, 3 for TEXT, 9 for CHILD_WINDOW.
std::vector<SkinTraceCase> SkinTraceCases() {
  const SkinLines version{"1 SetVersion 1.1"};
  // Puts the version line before a case's own lines, as the header is read first. It works on a
  // copy, so version stays a single line for the next case.
  auto with = [&](SkinLines more) {
    SkinLines all = version;
    all.insert(all.end(), more.begin(), more.end());
    return all;
  };
  // Numbers lose their fraction and are then fitted to the property. The edge colour [511, -1,
  // 0.9] becomes 511, -1, 0, whose low bytes are FF, FF, 00, and with a full alpha byte that is
  // 0xFFFFFF00. Flags become 0 or 1, so FIXED_POS [1, 0, 2, 0] traces as 1 0 1 0 and a
  // TRANSPARENCY of 2 as 1.
  return {
      {"an empty file", u"", true, {}},
      {"the header alone", kHeader, true, version},
      {"a version without a list is not checked", u"<PROJECT>\r\n{\r\n(VERSION)\r\n}\r\n", true, {}},
      {"a button with a caption and a position",
       kHeader + u"<BUTTON>\r\n{\r\n(CAPTION) \"OK\"\r\n(POS) [10, 20, 30, 5]\r\n}\r\n", true,
       with({"0 BeginElement 2", "1 Caption \"OK\"", "1 Pos 10 20 30 5", "0 EndElement"})},
      {"a position of three numbers calls nothing", kHeader + u"<TEXT>{\r\n(POS) [10, 20, 30]\r\n}", true,
       with({"0 BeginElement 3", "0 EndElement"})},
      {"colours: three numbers, their low bytes, or 0",
       kHeader + u"<TEXT>{\r\n(TEXT COL) [255, 0, 0]\r\n(BACK COL) [255, 0]\r\n(EDGE COL) [511, -1, 0.9]\r\n}", true,
       with({"0 BeginElement 3", "1 TextColour 0xFFFF0000", "1 BackColour 0x00000000", "1 EdgeColour 0xFFFFFF00",
             "0 EndElement"})},
      {"fonts: 400 by default, a third number is the weight, one number is not enough",
       kHeader + u"<TEXT>{\r\n(FONT) \"Tahoma\" [6, 15]\r\n(FONT) \"Arial\" [6, 15, 700.9]\r\n(FONT) \"X\" [6]\r\n}",
       true, with({"0 BeginElement 3", "1 Font \"Tahoma\" 6 15 400", "1 Font \"Arial\" 6 15 700", "0 EndElement"})},
      {"each special style in list order", kHeader + u"<TEXT>{(SPECIAL STYLE) [3, 1, 2]\r\n}", true,
       with({"0 BeginElement 3", "1 SpecialStyle 3", "1 SpecialStyle 1", "1 SpecialStyle 2", "0 EndElement"})},
      {"a caption ended by its line is empty; a lower-case name is unknown",
       kHeader + u"<TEXT>{\r\n(CAPTION)\r\n\"next line\"\r\n(caption) \"x\"\r\n}", true,
       with({"0 BeginElement 3", "1 Caption \"\"", "0 EndElement"})},
      {"an unknown property is skipped with its arguments",
       kHeader + u"<TEXT>{\r\n(SHADOW) \"<b>{x}\" [1]\r\n(ID) [3]\r\n}", true,
       with({"0 BeginElement 3", "1 Id 3", "0 EndElement"})},
      {"an action needs two numbers", kHeader + u"<BUTTON>{\r\n(ACTION) \"Play\" [3, 4]\r\n(ACTION) \"Stop\" [1]\r\n}",
       true, with({"0 BeginElement 2", "1 Action \"Play\" 3 4", "0 EndElement"})},
      {"a string before a list may be missing", kHeader + u"<BUTTON>{\r\n(ACTION) [3, 4]\r\n}", true,
       with({"0 BeginElement 2", "1 Action \"\" 3 4", "0 EndElement"})},
      {"comments between tokens; \"**/\" does not end one",
       kHeader + u"/* one */<TEXT>/* two **/ still a comment */{\r\n(ID) /* three */ [1800.7]\r\n}", true,
       with({"0 BeginElement 3", "1 Id 1800", "0 EndElement"})},
      {"the child window's properties",
       kHeader +
           u"<CHILD_WINDOW>{\r\n(TYPE) \"CDDMenu\"\r\n(FIXED_POS) [1, 0, 2, 0]\r\n(FIXED_POS) [1, 0, 2]\r\n"
           u"(MIN MENU BUTTON PICTURES) \"a.bmp\" \"b.bmp\"\r\n(MENU BACK NO FOCUS) \"c.bmp\"\r\n(VISIBLE) [0]\r\n"
           u"(TRANSPARENCY) [2]\r\n(DESIGN_SIZE) [1024.5, 768]\r\n(DESIGN_SIZE) [1]\r\n}",
       true,
       with({"0 BeginElement 9", "1 Type \"CDDMenu\"", "1 FixedPos 1 0 1 0",
             "1 MinMenuButtonPictures \"a.bmp\" \"b.bmp\"", "1 MenuBackNoFocus \"c.bmp\"", "1 Visible 0",
             "1 Transparency 1", "1 DesignSize 1024 768", "0 EndElement"})},
      {"the pictures of a button",
       kHeader + u"<BUTTON>{(ON UP IMG) \"u.bmp\"\r\n(ON DOWN IMG) \"d.bmp\"\r\n(OFF UP IMG) \"ou.bmp\"\r\n"
                 u"(OFF DOWN IMG) \"od.bmp\"\r\n(DISABLED IMG) \"x.bmp\"\r\n(STATE VAR) \"IsPlaying\"\r\n}",
       true,
       with({"0 BeginElement 2", "1 OnUpImage \"u.bmp\"", "1 OnDownImage \"d.bmp\"", "1 OffUpImage \"ou.bmp\"",
             "1 OffDownImage \"od.bmp\"", "1 DisabledImage \"x.bmp\"", "1 StateVar \"IsPlaying\"", "0 EndElement"})},
      {"text outside the code page reads the same in both encodings",
       kHeader + u"<TEXT>{(CAPTION) \"Lautstärke – café\"}", true,
       with({"0 BeginElement 3", "1 Caption \"Lautstärke – café\"", "0 EndElement"})},
      {"a closing brace without a body", u"}}\r\n" + kHeader, true, version},
      {"a property inside the header fails the file", u"<PROJECT>\r\n{\r\n(VERSION) [1.1]\r\n(CAPTION) \"x\"\r\n}\r\n",
       false, version},
      {"an unknown tag opens no element: its properties fail", kHeader + u"<WINDOW>{<SLIDER>{(CAPTION) \"x\"}}", false,
       with({"0 BeginElement 1"})},
      {"a file that ends inside a comment", kHeader + u"<TEXT>{}/* no end *", false,
       with({"0 BeginElement 3", "0 EndElement"})},
      {"a file that ends inside a string", kHeader + u"<TEXT>{(CAPTION) \"no end", false, with({"0 BeginElement 3"})},
      {"a file that ends inside a body", kHeader + u"<TEXT>{(ID) [5]", false, with({"0 BeginElement 3", "1 Id 5"})},
  };
}

}  // namespace

// Both encodings are held to the same expected lines, so a character that one of them reads
// differently shows up as a difference between the two passes.
TEST(GuixParser, TracesEachRuleOfTheFormatInBothEncodings) {
  for (const SkinTraceCase& c : SkinTraceCases()) {
    for (const SkinEnc encoding : {SkinEnc::kUtf16, SkinEnc::kAnsi}) {
      LogCapture log;
      const SkinParsed p = ParseSkinText(c.text, encoding);
      const char* name = encoding == SkinEnc::kUtf16 ? "UTF-16" : "ANSI";
      // EXPECT and not ASSERT: one wrong case must not hide the results of those after it, and the
      // message names the case and the encoding.
      EXPECT_EQ(p.ok, c.ok) << c.what << " (" << name << ")";
      EXPECT_EQ(p.lines, c.lines) << c.what << " (" << name << ")";
    }
  }
}

// The trace shows only callbacks, so skipped and refused input is checked through the log. The
// expected texts have to match the logged ones letter for letter, spelling included. One text is
// listed twice because its failure logs two messages, the reason and then the file that failed.
TEST(GuixParser, LogsWhatItSkipsAndWhyAFileFails) {
  struct Case {
    std::u16string text;
    const char* logged;
  } cases[] = {
      {kHeader + u"<TEXT>{(caption) \"x\"}", "Unknown property : caption"},
      {kHeader + u"<SLIDER>{}", "Parse ERROR : Unknown token SLIDER"},
      {u"<PROJECT>{(CAPTION) \"x\"}", "Skipping property (CAPTION) because of unkown control type"},
      {u"<PROJECT>{(CAPTION) \"x\"}", "GuixParser::ParseFile - Failed to parse property for file"},
      {kHeader + u"<CHILD_WINDOW>{(FIXED_POS) [1]}",
       "GuixParser::ProcessProperty - A FIXED_POS token did not contain for parameters"},
      {kHeader + u"/*", "ends inside a comment"},
      {kHeader + u"<TEXT>{(CAPTION) \"", "ends inside a string"},
      {kHeader + u"<TEXT>{", "ends inside an element"},
  };
  // Each case gets its own capture, so a message logged for an earlier text cannot satisfy a later
  // one. The parse result is left unused, as only the log matters here.
  for (const Case& c : cases) {
    LogCapture log;
    ParseSkinText(c.text, SkinEnc::kUtf16);
    EXPECT_TRUE(log.Contains(c.logged)) << c.logged << "\n" << log.Text();
  }
  LogCapture log;
  GuixTrace trace;
  // A file that cannot be opened fails before any callback, so the trace stays empty, and the log
  // gives the path as it was passed in.
  EXPECT_FALSE(trace.ParseFile(u"Z:\\no\\such\\skin.gix"));
  EXPECT_TRUE(log.Contains("Could not open file Z:\\no\\such\\skin.gix for reading"));
  EXPECT_TRUE(trace.Lines().empty());
  // A folder exists but is no skin file, so it must fail as well.
  GuixTrace folder;
  EXPECT_FALSE(folder.ParseFile(NativeToProgramPath(std::filesystem::temp_directory_path().string()).c_str()));
}

// Only version 1.1 is read; another is refused with a warning that names the file, and
// nothing else happens (the program goes on).
TEST(GuixParser, RefusesOtherVersionsWithAWarningNamingTheFile) {
  struct Case {
    const char16_t* version;
    bool ok;
    const char* warning;
  } cases[] = {
      {u"1.1", true, nullptr},
      {u"1.2", false, "User Warning - Unsupported GUIX file version 1.2, support only up to version 1.1 ("},
      {u"1.0", false, "User Warning - Unsupported GUIX file version 1, Minimum support is for version 1.1 ("},
      {u"nan", false, "Minimum support is for version 1.1"},
  };
  // The text goes on with a TEXT element after the header. For 1.1 it is read as usual; for a
  // refused version the trace must end at the header. NaN compares false with every number, so its
  // case makes sure it is refused, with the minimum-version warning, and does not slip through a
  // comparison.
  for (const Case& c : cases) {
    LogCapture log;
    ScopedTempFolder folder("orvix-guix");
    const std::u16string path = WriteSkinFile(
        folder.Path(), "statusBar2.gix", u"<PROJECT>{(VERSION) [" + std::u16string(c.version) + u"]}<TEXT>{(ID) [1]}");
    GuixTrace trace;
    EXPECT_EQ(trace.ParseFile(path.c_str()), c.ok) << plat::Utf16ToUtf8(c.version);
    // SetVersion is called before the version is judged, so the first line is there for refused
    // files too. The version is printed as a number, which turns 1.0 into "1" while the others
    // read as written.
    EXPECT_EQ(trace.Lines().front(),
              "1 SetVersion " + std::string(c.version == std::u16string(u"1.0") ? "1" : plat::Utf16ToUtf8(c.version)));
    if (c.warning != nullptr) {
      EXPECT_TRUE(log.Contains(c.warning)) << log.Text();
      EXPECT_TRUE(log.Contains("statusBar2.gix)")) << log.Text();
      EXPECT_EQ(trace.Lines().size(), 1u);  // nothing after the refused header
    }
  }
}

TEST(GuixParser, ElevenNestedBodiesWarnOnceAndStayTenDeep) {
  // One tag followed by eleven opening braces: each brace begins another TEXT element, one level
  // deeper than the last.
  std::u16string text = kHeader + u"<TEXT>";
  for (int i = 0; i < 11; ++i) text += u"{";
  text += u"(ID) [7]";
  for (int i = 0; i < 11; ++i) text += u"}";
  LogCapture log;
  const SkinParsed p = ParseSkinText(text, SkinEnc::kUtf16);
  EXPECT_TRUE(p.ok);
  EXPECT_EQ(log.Count("GUIX parser is out of stack scope"), 1);
  // One version line, eleven BeginElement, one Id and ten EndElement make 23 lines. Line n, from 1
  // to 11, is the BeginElement at level n - 1. The eleventh element got no level, so ten closing
  // braces bring the depth back to 0 and the last one closes nothing. The ASSERT guards the
  // indexing below.
  ASSERT_EQ(p.lines.size(), 1u + 11 + 1 + 10);
  EXPECT_EQ(p.lines[10], "9 BeginElement 3");
  EXPECT_EQ(p.lines[11], "10 BeginElement 3");  // begun, but given no level
  EXPECT_EQ(p.lines[12], "10 Id 7");            // its property goes to the tenth level
  EXPECT_EQ(p.lines[13], "9 EndElement");
  EXPECT_EQ(p.lines.back(), "0 EndElement");
  EXPECT_EQ(p.depth, 0);
}

// Names, strings and items hold 255 characters: the rest is cut (and logged), and the
// file goes on being read after it.
TEST(GuixParser, CutsItemsLongerThanTheirBuffers) {
  const std::u16string longText(300, u'a');
  // A 1 and 299 zeros. Even cut to 255 digits it is far beyond the range of int.
  const std::u16string digits = u"1" + std::u16string(299, u'0');
  LogCapture log;
  // Three things are too long here: the caption, a property name and a list item, hence three "was
  // cut" messages. The cut name is still an unknown property and leaves no line, so the trace has
  // six: version, BeginElement, Caption, Id, the second Caption, EndElement.
  const SkinParsed p = ParseSkinText(kHeader + u"<TEXT>{(CAPTION) \"" + longText + u"\"\r\n(" + longText +
                                         u")\r\n(ID) [" + digits + u", 2]\r\n(CAPTION) \"after\"}",
                                     SkinEnc::kAnsi);
  EXPECT_TRUE(p.ok);
  ASSERT_EQ(p.lines.size(), 6u);
  EXPECT_EQ(p.lines[2], "1 Caption \"" + std::string(255, 'a') + "\"");
  EXPECT_EQ(p.lines[3], "1 Id 2147483647");  // 255 digits, held at the largest int
  EXPECT_EQ(p.lines[4], "1 Caption \"after\"");
  EXPECT_EQ(log.Count("was cut"), 3);
  // More than 50 items: the rest are left out.
  std::u16string many = u"(SPECIAL STYLE) [";
  // Sixty ones with commas between them. Fifty SpecialStyle lines, the version, BeginElement and
  // EndElement make the 53 lines expected below.
  for (int i = 0; i < 60; ++i) many += std::u16string(i ? u"," : u"") + u"1";
  LogCapture log2;
  const SkinParsed q = ParseSkinText(kHeader + u"<TEXT>{" + many + u"]}", SkinEnc::kUtf16);
  EXPECT_EQ(q.lines.size(), 1u + 1 + 50 + 1);
  EXPECT_TRUE(log2.Contains("a list of more than 50 items was cut"));
}

// The base callbacks write the trace lines of the format to the debugger channel, one
// tab a level deep.
TEST(GuixParser, BaseCallbacksTraceToTheDebuggerChannel) {
  std::string out;
  // The sink writes to out by reference, so it has to be taken away again before out goes out of
  // scope.
  plat::SetDebugOutputSink([&](std::string_view text) { out += text; });
  ScopedTempFolder folder("orvix-guix");
  const std::u16string path = WriteSkinFile(
      folder.Path(), "s.gix", kHeader + u"<WINDOW>{(POS) [0.9, 96, 100, 4]\r\n(ID) [12]\r\n(TEXT COL) [1, 2, 3]\r\n}");
  GuixParser parser;
  // An EXPECT, so that a failed parse still reaches the call that removes the sink.
  EXPECT_TRUE(parser.ParseFile(path.c_str()));
  plat::SetDebugOutputSink({});
  EXPECT_FLOAT_EQ(parser.GetVersion(), 1.1f);
  // The header writes no line of its own. The element's lines have no tab and its properties have
  // one; 0.9 is written as 0, and the colour [1, 2, 3] gains a full alpha byte to become
  // 0xff010203.
  EXPECT_EQ(out,
            "New Window\r\n\tWindow Pos : 0 96 100 4\r\n\tWindow ID : 12\r\n\tText Colour : 0xff010203\r\n"
            "Closing Window\r\n");
}
