// The QN3 scanner, grammar and reader, driven through the generated parser into a seam
// that records every call. Audio is made by sox; lists are written by hand.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "formats/qn4/QN3BisonReader.h"
#include "formats/qn4/QN4BisonReader.h"
#include "formats/qn4/Qn3Parse.h"
#include "formats/qn4/Qn4Import.h"
#include "formats/qn4/tests/QnRecordingSeam.h"
#include "platform/DriveTable.h"
#include "platform/tests/ScopedTempFolder.h"
#include "runtime/HeadlessUI.h"
#include "runtime/VUI.h"

namespace {

using qn_test::RecordedClip;
using qn_test::RecordingSeam;
using qn_test::Samples;

/// The tokens of `text` ("NAME", "number=V" or "string=V"), then "error@LINE:MESSAGE"
/// when the scanner stops at an error; `lastLine` gets the line counter at the end.
std::vector<std::string> Tokens(const std::string& text, int32_t* lastLine = nullptr) {
  ScopedTempFolder folder("orvix-qn3-scan");
  const std::filesystem::path path = folder / "t.qn";
  std::ofstream(path, std::ios::binary) << text;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  std::vector<std::string> seen;
  if (file == nullptr) return seen;
  {
    Qn3Parse scan(file, nullptr);
    try {
      Qn4Token value;
      for (int token = scan.Next(value); token != 0; token = scan.Next(value)) {
        std::string one = Qn3Parse::TokenName(token);
        if (one == "number") {
          char n[64];
          std::snprintf(n, sizeof n, "=%.17g", value.number);
          one += n;
        } else if (one == "string") {
          one += "=" + std::string(value.text);
        }
        seen.push_back(one);
      }
    } catch (const QN3_ErrorStruct& e) {
      seen.push_back("error@" + std::to_string(e.line) + ":" + e.what());
    }
    if (lastLine != nullptr) *lastLine = scan.line;
  }
  std::fclose(file);
  return seen;
}

std::string Joined(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& w : words) out += (out.empty() ? "" : " ") + w;
  return out;
}

}  // namespace

TEST(Qn3ScannerTest, TokensFollowLongestMatchFirstRuleAndSevenQuotes) {
  const struct {
    const char* text;
    const char* tokens;
  } cases[] = {
      {"SRATE srate SampleRate", "K_SAMPLERATE K_SAMPLERATE K_SAMPLERATE"},
      {"1234567A 12345678 ffffffff -2.5 7", "number=305419898 number=12345678 number=-1 number=-2.5 number=7"},
      {"%say \"hi\" 'x' (y)%", "string=say \"hi\" 'x' (y)"},
      {"(a)b( *c\\d* @@", "string=a)b string=c\\d string="},
      {"B12 l3 B A b", "string=B12 string=l3 K_STREAM_B K_STREAM_A K_STREAM_B"},
      {"12/31/99 12:30", "K_DATE_VALUE K_TIME_VALUE"},
      {"12:30:45", "K_TIME_VALUE error@1:line 1: Unrecognised input: :\n"},
      {"WSEG WAVETWO RAMPUP RAMPDOWN TIME SIZEB SEGMENTSB", "K_EDIT K_RIGHTWAVE K_FADEIN K_FADEOUT K_LOCATION K_SIZE "
                                                           "K_SEGMENTS"},
      {"29DF 30nd { } = , [ ]", "K_FR29DF K_FR30ND '{' '}' '=' ',' '[' ']'"},
      {"# note\nEQ $", "K_EQ error@2:line 2: Unrecognised input: $\n"},
      {"\"never closed", "string=never closed"},
  };
  for (const auto& c : cases) EXPECT_EQ(Joined(Tokens(c.text)), c.tokens) << c.text;
  // Line ends inside a string count lines (CR and LF one each) and are left out of its value.
  int32_t line = 0;
  EXPECT_EQ(Joined(Tokens("*one\r\ntwo\n* x", &line)), "string=onetwo error@4:line 4: Unrecognised input: x\n");
  // A string of more than 1023 characters keeps 1023.
  const std::vector<std::string> longOne = Tokens("'" + std::string(5000, 'q') + "'");
  ASSERT_EQ(longOne.size(), 1u);
  EXPECT_EQ(longOne[0], "string=" + std::string(1023, 'q'));
}

class Qn3ReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(plat::DriveTable::Get().SetMapping('Q', m_folder.Path().string()));
    SetGlobalUI(&m_ui);
  }
  void TearDown() override {
    SetGlobalUI(nullptr);
    plat::DriveTable::Get().ClearMapping('Q');
  }
  std::u16string Write(const std::string& name, const std::string& text) {
    std::filesystem::create_directories((m_folder / name).parent_path());
    std::ofstream(m_folder / name, std::ios::binary) << text;
    return u"Q:\\" + plat::Utf8ToUtf16(name);
  }
  /// Reads `text` as a QN3 list; the error ("" when it read) and its line.
  std::string Read(const std::string& text, RecordingSeam& seam, int32_t* line = nullptr) {
    QN3BisonReader reader;
    try {
      EXPECT_TRUE(reader.Open(&seam, Write("old.qn", text).c_str()));
    } catch (const QN3_ErrorStruct& e) {
      if (line != nullptr) *line = e.line;
      return e.what();
    }
    return "";
  }
  static std::string List(const std::string& body) {
    return "REVISION = 3\nPROJECT \"Old show\" {\nSRATE = 48000\n" + body + "\n}\n";
  }

  ScopedTempFolder m_folder{"orvix-qn3"};
  HeadlessUI m_ui;
};

TEST_F(Qn3ReaderTest, ListBecomesTracksClipsWithEqAndMarks) {
  // A big-endian 16-bit stereo raw file made by sox, behind a 44-byte header of zeros.
  const std::filesystem::path raw = m_folder / "QN3_audio" / "take.raw";
  std::filesystem::create_directories(raw.parent_path());
  ASSERT_EQ(std::system(("sox -q -n -r 48000 -b 16 -c 2 -e signed -B -t raw '" + (m_folder / "body.raw").string() +
                         "' synth 0.1 sine 440 2>/dev/null")
                            .c_str()),
            0);
  {
    std::ofstream out(raw, std::ios::binary);
    out << std::string(44, '\0');
    std::ifstream in(m_folder / "body.raw", std::ios::binary);
    out << in.rdbuf();
  }
  RecordingSeam seam;
  const int64_t day = int64_t(48000) * 86400;
  ASSERT_EQ(Read(List("FRAMERATE = 24 DAY = 1 TOTALTRACKS = 1\n"
                      "FILE 0 { NAME = \"take.raw\" TYPE = WAV DATE = 1/2/99 10:30 FID = 1234567A BLOCKSIZE = 512 }\n"
                      "WAVE 0 { FILE = 0 SAMPLERATE = 48000 SIZEB = 4800 BIRTHDAY = 96000 OFFSET = 7\n"
                      "  FORMAT = %B.216....44% SEGMENTSB { } }\n"
                      "CHANNEL 1 { NAME = 'Dialogue' TRACKPAN = 0 TRACKLEVEL = 0\n"
                      " STREAM A { WSEG 0 { NAME = \"One\" START = 1000 STOP = 5800 SYNC = " +
                      std::to_string(day + 100) +
                      " LEVEL = -3.5 WAVE = 0\n"
                      "   EQ { EQLEVEL = -1.5 BAND 1 { FREQ = 12000.7 GAIN = 3.25 Q = 0.7 TYPE = HIGHSHELF }\n"
                      "        BAND 3 { FREQ = 400 GAIN = -6 Q = 2 TYPE = BELL }\n"
                      "        BAND 5 { FREQ = 90 GAIN = 9 Q = 1 TYPE = LOWSHELF } }\n"
                      "   RAMPUP { SPAN = 1000, 1480 XLEVEL = 0 XRATIO = 1 } }\n"
                      " }\n"
                      " STREAM B { WSEG 1 { START = 6000 STOP = 7000 SYNC = 5 WAVE = 0\n"
                      "   EQ { BAND 2 { FREQ = 100 GAIN = 12 } } } }\n"
                      "}\n"
                      "MARK 0 { NAME = \"Hit\" TIME = 48000 FLAGS = 1 }"),
                 seam),
            "");
  EXPECT_TRUE(seam.ended);
  EXPECT_EQ(seam.title, u"Old show");
  EXPECT_EQ(seam.source, "QN3");
  EXPECT_EQ(seam.rate.numerator, 48000);
  EXPECT_EQ(seam.fps.GetNumerator(), 24);
  EXPECT_EQ(seam.tracks, (std::vector<std::string>{"0:0:Dialogue"}));
  ASSERT_EQ(seam.clips.size(), 2u);
  const RecordedClip& one = seam.clips[0];
  EXPECT_EQ(one.file, u"Q:\\QN3_audio\\take.raw");
  EXPECT_EQ(Samples(one.clip.position), 1000);
  EXPECT_EQ(Samples(one.clip.lengthPtu), 4800);
  EXPECT_EQ(Samples(one.clip.sourceIn), 100);  // the sync, wrapped into the day
  EXPECT_EQ(one.gain, -35);
  ASSERT_TRUE(one.hasFadeIn);
  EXPECT_EQ(Samples(one.fadeIn.length), 480);
  ASSERT_TRUE(one.hasEq);
  EXPECT_EQ(one.eq.enabled, 1);
  EXPECT_EQ(one.eq.trim, -15);
  EXPECT_EQ(one.eq.bandCount, 4);
  EXPECT_EQ(one.eq.band[0].type, 3);  // high shelf
  EXPECT_EQ(one.eq.band[0].frequency, 12000);
  EXPECT_EQ(one.eq.band[0].gain, 33);
  EXPECT_EQ(one.eq.band[0].q, 700);
  EXPECT_EQ(one.eq.band[1].type, 0);  // never set: flat
  EXPECT_EQ(one.eq.band[2].type, 1);  // bell
  EXPECT_EQ(one.eq.band[2].frequency, 400);
  EXPECT_EQ(one.eq.band[2].gain, -60);
  EXPECT_EQ(one.eq.band[2].q, 2000);
  EXPECT_EQ(one.eq.band[3].type, 0);  // band 5 went nowhere
  EXPECT_EQ(one.eq.band[3].frequency, 50);
  // Stream B's edit lands on the same track; bands without EQLEVEL give no EQ.
  EXPECT_EQ(seam.clips[1].clip.track, 0);
  EXPECT_EQ(Samples(seam.clips[1].clip.sourceIn), 5);
  EXPECT_FALSE(seam.clips[1].hasEq);
  // The wave plays per its format text: big-endian, two channels of 16 bits after the
  // 44-byte header (not the OFFSET field); its birthday counted at 48 kHz.
  ASSERT_EQ(seam.media.size(), 1u);
  const SoundFileInfo& info = seam.media.begin()->second;
  EXPECT_TRUE(info.bigEndian);
  EXPECT_EQ(info.channels, 2);
  EXPECT_EQ(info.bitsPerSample, 16);
  ASSERT_EQ(info.segments.size(), 1u);
  EXPECT_EQ(info.segments[0].fileOffset, 44);
  EXPECT_EQ(info.segments[0].byteLength, 4800 * 4);
  EXPECT_EQ(Samples(info.startTime), 96000);
  EXPECT_EQ(int64_t(std::filesystem::file_size(raw)), 44 + 4800 * 4);
  EXPECT_EQ(seam.locators, (std::vector<std::string>{"48000:0:Hit"}));
}

TEST_F(Qn3ReaderTest, FrameRatesAndTheRevisionLineChooseTheReader) {
  const struct {
    const char* rate;
    int32_t numerator, denominator;
    bool drop;
  } rates[] = {{"24", 24, 1, false}, {"25", 25, 1, false}, {"30", 25, 1, false},
               {"29DF", 30000, 1001, true}, {"30ND", 30, 1, false}};
  for (const auto& r : rates) {
    RecordingSeam seam;
    ASSERT_EQ(Read(List(std::string("FRAMERATE = ") + r.rate), seam), "") << r.rate;
    EXPECT_EQ(seam.fps.GetNumerator(), r.numerator) << r.rate;
    EXPECT_EQ(seam.fps.GetDenominator(), r.denominator) << r.rate;
    EXPECT_EQ(seam.fps.IsDropFrame(), r.drop) << r.rate;
  }
  // Only the exact first twelve bytes choose QN3; the QN4 reader stops at its first
  // token on any other spelling.
  const struct {
    const char* head;
    bool qn3;
  } heads[] = {{"REVISION = 3\n", true}, {"REVISION = 3.0\n", true}, {"revision = 3\n", false},
               {"REVISION =3\n", false}, {"REVISION  = 3\n", false}, {"REVISION = ", false}};
  for (const auto& h : heads) {
    const std::u16string path = Write("head.qn", std::string(h.head) + "PROJECT \"p\" { }\n");
    EXPECT_EQ(IsQn3List(path), h.qn3) << h.head;
    if (h.qn3) continue;
    RecordingSeam seam;
    QN4BisonReader qn4;
    EXPECT_THROW(qn4.Open(&seam, path.c_str()), QN4_ErrorStruct) << h.head;
    EXPECT_TRUE(seam.clips.empty());
  }
}

TEST_F(Qn3ReaderTest, HostileIndexesFormatsAndTruncatedListsAreRefused) {
  // Huge, negative and fractional indexes, a wave without a layout and a file index out of
  // range: no table grows, the edits' clips are offline, nothing crashes.
  RecordingSeam seam;
  ASSERT_EQ(Read(List("FILE 1000000000000 { NAME = \"x\" } FILE -1 { } FILE 0 { NAME = \"gone.raw\" }\n"
                      "WAVE 4000000000 { FILE = 0 FORMAT = 'B.216....44' }\n"
                      "WAVE 0 { FILE = 0 FORMAT = 'short' }\n"
                      "WAVE 1 { FILE = 9 FORMAT = 'L.116....00' }\n"
                      "WAVE 2 { FILE = 0 FORMAT = 'L.999....00' SEGMENTSB { 1, 2 -5, 3 } }\n"
                      "CHANNEL 1000000000 { STREAM A { WSEG 0 { STOP = 5 } } }\n"
                      "CHANNEL 1 { STREAM A { WSEG 0 { STOP = 5 WAVE = 1000000000000000 } WSEG 1 { STOP = 5 WAVE = 0 } "
                      "WSEG 2 { START = 9 STOP = 5 } } }"),
                 seam),
            "");
  EXPECT_TRUE(seam.media.empty());
  EXPECT_EQ(seam.tracks, (std::vector<std::string>{"0:0:"}));
  ASSERT_EQ(seam.clips.size(), 2u);
  for (const RecordedClip& c : seam.clips) EXPECT_EQ(c.file, u"");
  EXPECT_TRUE(seam.ended);

  // Format texts: endianness at 0, channels at 2, bits at 3 and 4, data offset at 9 and 10.
  const struct {
    const char* text;
    bool ok;
    bool big;
    int32_t channels, bits, offset;
  } formats[] = {{"B.216....44", true, true, 2, 16, 44},  {"L.124xxxx08", true, false, 1, 24, 8},
                 {"b.108....00", true, false, 1, 8, 0},   {"B.016....44", false, true, 0, 16, 44},
                 {"B.217....44", false, true, 2, 17, 44}, {"B.216....4", false, false, 0, 0, 0},
                 {"", false, false, 0, 0, 0}};
  for (const auto& f : formats) {
    struct Probe : QN3BisonReader {
      static bool Parse(const std::string& text, bool& big, int32_t& channels, int32_t& bits, int32_t& offset) {
        WaveLayout layout;
        const bool ok = ParseFormat(text, layout, offset);
        big = layout.bigEndian;
        channels = layout.channels;
        bits = layout.bits;
        return ok;
      }
    };
    bool big = false;
    int32_t channels = 0, bits = 0, offset = 0;
    EXPECT_EQ(Probe::Parse(f.text, big, channels, bits, offset), f.ok) << f.text;
    if (!f.ok) continue;
    EXPECT_EQ(big, f.big) << f.text;
    EXPECT_EQ(channels, f.channels) << f.text;
    EXPECT_EQ(bits, f.bits) << f.text;
    EXPECT_EQ(offset, f.offset) << f.text;
  }
  // Truncated and broken lists end the parse with the line; nothing is placed.
  const struct {
    const char* text;
    const char* error;
    int32_t line;
  } broken[] = {
      {"REVISION = 3\nPROJECT \"p\" {\nCHANNEL 1 { STREAM A { WSEG 0 { STOP", "parse error, expecting `'='", 3},
      {"REVISION = 3\n{ }", "parse error, expecting `K_PROJECT'", 2},
      {"REVISION = 3\nPROJECT \"p\" { SRATE = 48000 \n\nTOTALEDITS 3 }", "parse error, expecting `'='", 4},
      {"REVISION = 3\nPROJECT \"p\" { COOKIE = 1 }", "parse error", 2},
      {"REVISION = 3\nPROJECT \"p\" { ~ }", "Unrecognised input", 2},
  };
  for (const auto& b : broken) {
    RecordingSeam again;
    int32_t line = 0;
    const std::string error = Read(b.text, again, &line);
    EXPECT_NE(error.find(b.error), std::string::npos) << b.text << " gave " << error;
    EXPECT_EQ(line, b.line) << b.text;
    EXPECT_FALSE(again.ended) << b.text;
  }
}
