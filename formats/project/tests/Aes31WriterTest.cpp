// The AES31 decision-list writer: whole-file goldens, the event lines, file URLs, the
// timecode texts at every rate (read back through the list reader's own timecode
// parser) and lists read back by the list reader.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "formats/adl/AdlTimecode.h"
#include "formats/project/Aes31Writer.h"
#include "platform/DriveTable.h"
#include "platform/WinText.h"
#include "platform/tests/ScopedTempFolder.h"
#include "runtime/FrameRate.h"
#include "runtime/HeadlessUI.h"
#include "runtime/TimeDomain.h"
#include "runtime/VUI.h"

namespace {

SAMPLE64 At(int64_t samples, int64_t rate) { return SAMPLE64(PTU(samples * (kPtuPerSecond / rate))); }

class Aes31WriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(plat::DriveTable::Get().SetMapping('Q', m_folder.Path().string()));
    SetGlobalUI(&m_ui);
  }
  void TearDown() override {
    SetGlobalUI(nullptr);
    plat::DriveTable::Get().ClearMapping('Q');
  }
  std::string Text(const std::string& name) {
    std::ifstream in(m_folder / name, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }
  /// The text with the GUID and the date put to fixed values.
  static std::string Fixed(const std::string& text) {
    std::string out = std::regex_replace(
        text, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}"), "GUID");
    return std::regex_replace(out, std::regex("\\d{4}-\\d{2}-\\d{2}"), "DATE");
  }

  ScopedTempFolder m_folder{"orvix-adl-write"};
  HeadlessUI m_ui;
};

const char kGolden[] =
    "<ADL>\r\n"
    "   <VERSION>\r\n"
    "      (ADL_ID)                 \"06,64,43,52,01,01,01,04,01,02,03,04,\"\r\n"
    "      (ADL_UID)                GUID\r\n"
    "      (VER_ADL_VERSION)        01.01.00.00.03\r\n"
    "      (VER_CREATOR)            \"Orvix ZET\"\r\n"
    "      (VER_CRTR)               00.00.00.00.00\r\n"
    "   </VERSION>\r\n"
    "   <PROJECT>\r\n"
    "      (PROJ_TITLE)                      \"Say 'hi'\"\r\n"
    "      (PROJ_ORIGINATOR)                 \"Tarvex User\"\r\n"
    "      (PROJ_CREATE_DATE)                DATE\r\n"
    "      (PROJ_NOTES)                      \"a \"b\" c\"\r\n"
    "      (PROJ_CLIENT_DATA)                \"------------\"\r\n"
    "   </PROJECT>\r\n"
    "   <SEQUENCE>\r\n"
    "      (SEQ_TITLE)                       \"Say 'hi'\"\r\n"
    "      (SEQ_SAMPLE_RATE)                 S44100\r\n"
    "      (SEQ_FRAME_RATE)                  25\r\n"
    "      (SEQ_ADL_LEVEL)                   1\r\n"
    "      (SEQ_CLEAN)                       TRUE\r\n"
    "      (SEQ_SORT)                        0\r\n"
    "      (SEQ_MULTICHAN)                   FALSE\r\n"
    "      (SEQ_DEST_START)                  00.00.00.00|0000\r\n"
    "   </SEQUENCE>\r\n"
    "   \r\n"
    "   /* ----------------------------------------------------------------------------------\r\n"
    "  File - (F) Filename\r\n"
    "          unique_identifier                  start_timecode      file_duration   _  _\r\n"
    "  Tape - (T) Tapename\r\n"
    "          tape_origin      file_origin   tape_channel  file_channel\r\n"
    "----------------------------------------------------------------------------------  */\r\n"
    "\r\n"
    "<SOURCE_INDEX>\r\n"
    "      (Index)  0001\r\n"
    "         (F)  \"URL:file://localhost/D:/Media/Take 1.wav\"\r\n"
    "         _   00.00.00.00|0000   00.00.02.00|0000 _ _\r\n"
    "         (T)  \"\"   00.00.00.00|0001   00.00.00.00|0000   1   1   \r\n"
    "   </SOURCE_INDEX>\r\n"
    "   \r\n"
    "\r\n"
    "/* ----------------------------------------------------------------------------------\r\n"
    "         (Cut)  I File_Index  Source_channel  track\r\n"
    "               Source_offset     Start_timecode    End_timecode  Status\r\n"
    "         (Infade)      Duration      Type _ _ _ _ _ _\r\n"
    "         (Outfade)     Duration      Type _ _ _ _ _ _\r\n"
    "         (Xfade)  PrvClip   Start_Time         End_Time         I SrcIdx   Source_Offset\r\n"
    "         (Rem)  NAME   clipname\r\n"
    "----------------------------------------------------------------------------------  */\r\n"
    "\r\n"
    "\r\n"
    "   <EVENT_LIST>\r\n"
    "      (Entry)  0001\r\n"
    "         (Cut)  I 0001  1  1   \r\n"
    "               00.00.00.10|0000    00.00.01.00|0000    00.00.01.10|0000 _\r\n"
    "         (Rem) NAME \"take  one \"\r\n"
    "      </EVENT_LIST>\r\n"
    "</ADL>";

TEST_F(Aes31WriterTest, AWholeListIsWrittenLineByLine) {
  Aes31Writer writer;
  ASSERT_TRUE(writer.Open(u"Q:\\Reel: one.adl"));
  EXPECT_EQ(writer.GetFolder(), u"Q:\\");
  EXPECT_EQ(writer.GetProjectBaseName(), u"Reel_ one");
  EXPECT_TRUE(std::filesystem::is_directory(m_folder / "Aes Audio"));
  ASSERT_TRUE(writer.WriteVersion("Orvix ZET", 0, 0));
  ASSERT_TRUE(writer.WriteProjectAndSequenceForRateCode(kFrc25, "Say \"hi\"", "a \"b\" c", false, 44100.0));
  ASSERT_TRUE(writer.BeginSourceIndex());
  const std::string tape;
  EXPECT_EQ(writer.AddSource(u"D:\\Media\\Take 1.wav", At(0, 44100), At(88200, 44100), "", &tape), 1);
  EXPECT_TRUE(writer.BeginSourceIndex()) << "a second start of the index writes nothing";
  ASSERT_TRUE(writer.EndSourceIndex());
  ASSERT_TRUE(writer.BeginEventList());
  Aes31Event plain;
  plain.name = "take \"one\"";
  plain.sourceIndex = 1;
  plain.destinationStart = At(44100, 44100);
  plain.sourceOffset = At(17640, 44100);
  plain.length = At(17640, 44100);
  ASSERT_TRUE(writer.AddEntry(plain));
  ASSERT_TRUE(writer.EndEventList());
  EXPECT_FALSE(std::filesystem::exists(m_folder / "Reel: one.adl")) << "nothing is in place before the list is closed";
  ASSERT_TRUE(writer.Close());
  EXPECT_EQ(Fixed(Text("Reel: one.adl")), kGolden);
}

TEST_F(Aes31WriterTest, EventModifiersFollowTheirLengthsAndGain) {
  struct Case {
    const char* what;
    int64_t fadeIn, fadeOut, crossfade;
    float gain;
    std::vector<std::string> lines;  // after the (Entry) line
    int32_t fadeInLevel = -60, fadeOutLevel = -60;
  };
  const Case cases[] = {
      {"fade in",
       4800, 0, 0, 1.0f,
       {"(Cut)  I 0002  2  3   ", "00.00.00.05/0000    00.00.01.00/0000    00.00.03.00/0000 _",
        "(Infade)   00.00.00.02/0960   LIN _ _ _ _ _ _", "(Rem) NAME \"n\""}},
      {"fade out and crossfade",
       0, 2400, 960, 1.0f,
       {"(Cut)  I 0002  2  3   ", "00.00.00.05/0000    00.00.01.00/0000    00.00.03.00/0000 _",
        "(Outfade)   00.00.00.01/0480   LIN _ _ _ _ _ _", "(Xfade)   0000    00.00.01.00/0000   00.00.01.00/0960 _ _ _",
        "(Rem) NAME \"n\""}},
      {"fades of other levels are curves through them",
       4800, 2400, 0, 1.0f,
       {"(Cut)  I 0002  2  3   ", "00.00.00.05/0000    00.00.01.00/0000    00.00.03.00/0000 _",
        "(Infade)   00.00.00.02/0960   CURVE 0.0 -30.0 0.0 _ _ _",
        "(Outfade)   00.00.00.01/0480   CURVE 0.0 -45.0 0.0 _ _ _", "(Rem) NAME \"n\""},
       -30, -45},
      {"silent gain", 0, 0, 0, 0.0f,
       {"(Cut)  I 0002  2  3   ", "00.00.00.05/0000    00.00.01.00/0000    00.00.03.00/0000 _",
        "(Gain)   _   -1000.000", "(Rem) NAME \"n\""}},
      {"half gain", 0, 0, 0, 0.5f,
       {"(Cut)  I 0002  2  3   ", "00.00.00.05/0000    00.00.01.00/0000    00.00.03.00/0000 _",
        "(Gain)   _   -6.021", "(Rem) NAME \"n\""}},
      {"louder", 0, 0, 0, 2.0f,
       {"(Cut)  I 0002  2  3   ", "00.00.00.05/0000    00.00.01.00/0000    00.00.03.00/0000 _",
        "(Gain)   _   +6.021", "(Rem) NAME \"n\""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Aes31Writer writer;
    ASSERT_TRUE(writer.Open(u"Q:\\e.adl"));
    ASSERT_TRUE(writer.WriteProjectAndSequence("t", "", "o", 48000.0, 1, false));
    ASSERT_TRUE(writer.BeginEventList());
    writer.SetTrackNumber(3);
    Aes31Event e;
    e.name = "n";
    e.sourceIndex = 2;
    e.sourceChannel = 1;
    e.gain = c.gain;
    e.destinationStart = At(48000 + c.fadeIn, 48000);
    e.sourceOffset = At(9600 + c.fadeIn, 48000);
    e.length = At(96000 - c.fadeIn - c.fadeOut, 48000);
    e.fadeIn = At(c.fadeIn, 48000);
    e.fadeOut = At(c.fadeOut, 48000);
    e.crossfade = At(c.crossfade, 48000);
    e.fadeInLevel = c.fadeInLevel;
    e.fadeOutLevel = c.fadeOutLevel;
    ASSERT_TRUE(writer.AddEntry(e));
    ASSERT_TRUE(writer.EndEventList());
    ASSERT_TRUE(writer.Close());
    const std::string text = Text("e.adl");
    const size_t entry = text.find("(Entry)  0001");
    ASSERT_NE(entry, std::string::npos);
    std::string expected;
    const char* indents[] = {"\r\n         ", "\r\n               "};
    for (const std::string& line : c.lines) {
      const bool times = line[0] != '(';
      expected += (times ? indents[1] : indents[0]) + line;
    }
    expected += "\r\n      </EVENT_LIST>\r\n</ADL>";
    EXPECT_EQ(text.substr(entry + 13), expected);
  }
}

TEST(Aes31WriterUrlTest, PathsBecomeFileUrls) {
  struct Case {
    const char16_t* path;
    bool quoted, escaped;
    const char* url;
  } const cases[] = {
      {u"D:\\Media\\Take 1.wav", true, false, "\"URL:file://localhost/D:/Media/Take 1.wav\""},
      {u"D:\\Media\\Take 1.wav", false, true, "file://localhost/D:/Media/Take%201.wav"},
      {u"\\\\srv\\share\\a.wav", true, false, "\"URL:file://srv/share/a.wav\""},
      {u"\\\\srv\\share\\a.wav", false, false, "file://srv/share/a.wav"},
      {u"C:\\\\double\\\\slash.wav", true, false, "\"URL:file://localhost/C:/double/slash.wav\""},
      {u"URL:file://localhost/E:/kept as it is.wav", false, false, "URL:file://localhost/E:/kept as it is.wav"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Aes31Writer::MakeFileUrl(c.path, c.quoted, c.escaped), c.url) << plat::Utf16ToUtf8(c.path);
  }
}

TEST_F(Aes31WriterTest, TimecodesReadBackToTheirSampleAtEveryRate) {
  struct Case {
    int32_t frc;
    bool drop;
    double rate;
    const char* zero;  // time zero
  } const cases[] = {
      {kFrc2398, false, 48000, "00-00-00.00/0000"}, {kFrc24, false, 44100, "00=00=00.00|0000"},
      {kFrc25, false, 96000, "00.00.00.00*0000"},   {kFrc2997DF, true, 48000, "00:00:00,00/0000"},
      {kFrc2997ND, false, 88200, "00:00:00.00@0000"}, {kFrc30ND, false, 32000, "00|00|00.00=0000"},
      {kFrc25, false, 47952.048, "00.00.00.00-0000"}, {kFrc24, false, 45937.5, "00=00=00.00]0000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zero);
    Aes31Writer writer;
    ASSERT_TRUE(writer.Open(u"Q:\\t.adl"));
    ASSERT_TRUE(writer.WriteProjectAndSequenceForRateCode(c.frc, "t", "", c.drop, c.rate));
    EXPECT_EQ(writer.TimecodeOfSamples(0), c.zero);
    uint64_t seed = 12345;
    for (int i = 0; i < 2000; ++i) {
      seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
      const int64_t samples = i < 10 ? i : int64_t(seed >> 33) % (int64_t(c.rate) * 3600 * 20);
      const std::string text = writer.TimecodeOfSamples(samples);
      AdlTimecode back;
      std::string error;
      ASSERT_TRUE(ParseAdlTimecode(text, 0, 0, back, error)) << error;
      ASSERT_LE(std::llabs(back.samples - samples), 1) << samples << " " << text;
    }
  }
}

TEST_F(Aes31WriterTest, RatesOutsideTheTableAreRefusedAndNothingIsWritten) {
  {
    Aes31Writer writer;
    ASSERT_TRUE(writer.Open(u"Q:\\r.adl"));
    EXPECT_FALSE(writer.WriteProjectAndSequenceForRateCode(kFrc25, "t", "", false, 192000.0));
    EXPECT_FALSE(writer.Close());
  }
  EXPECT_FALSE(std::filesystem::exists(m_folder / "r.adl"));
  const std::vector<std::u16string> said = m_ui.Transcript();
  ASSERT_FALSE(said.empty());
  EXPECT_NE(said.back().find(u"Sample rate 192000 is not supported by AES31."), std::u16string::npos);
  {
    Aes31Writer writer;
    ASSERT_TRUE(writer.Open(u"Q:\\r.adl"));
    EXPECT_FALSE(writer.WriteProjectAndSequenceForRateCode(kFrc50, "t", "", false, 48000.0)) << "50 fps has no form";
  }
  {
    Aes31Writer unfinished;
    ASSERT_TRUE(unfinished.Open(u"Q:\\u.adl"));
    ASSERT_TRUE(unfinished.WriteVersion("x", 0, 0));
  }
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(m_folder.Path())) {
    left.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(left.size(), 1u) << "only Aes Audio stays; an unfinished list leaves nothing";
  std::filesystem::create_directory(m_folder / "dir.adl");
  Aes31Writer onFolder;
  EXPECT_FALSE(onFolder.Open(u"Q:\\dir.adl")) << "a folder is never replaced";
}

}  // namespace
