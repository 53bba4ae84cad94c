// The QN4 scanner, grammar and reader, driven through the generated parser into a seam
// that records every call. Audio is made by sox; lists are written by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "formats/qn4/QN4BisonReader.h"
#include "formats/qn4/QN4Writer.h"
#include "formats/qn4/Qn4Parse.h"
#include "formats/qn4/tests/QnRecordingSeam.h"
#include "media/audio/SoundFileInfo.h"
#include "media/store/VMedia.h"
#include "platform/DriveTable.h"
#include "platform/WinText.h"
#include "platform/tests/ScopedTempFolder.h"
#include "runtime/HeadlessUI.h"
#include "runtime/TimeDomain.h"
#include "runtime/VUI.h"
#include "platform/tests/StreamBytes.h"

namespace {

using qn_test::RecordedClip;
using qn_test::RecordingSeam;
using qn_test::Samples;

/// The tokens of `text` ("NAME" or "number=V" or "string=V"), then "error@LINE:MESSAGE"
/// when the scanner stops at an error.
std::vector<std::string> Tokens(const std::string& text, int32_t* lastLine = nullptr) {
  // The text is written in binary mode, so its CR and LF bytes reach the scanner unchanged. The
  // temporary ofstream is destroyed at the end of its statement, which flushes and closes the file
  // before fopen reads it.
  ScopedTempFolder folder("orvix-qn4-scan");
  const std::filesystem::path path = folder / "t.qn";
  std::ofstream(path, std::ios::binary) << text;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  std::vector<std::string> seen;
  if (file == nullptr) return seen;
  {
    // The scanner lives in this inner block, so it is gone before fclose releases the FILE it
    // reads from.
    Qn4Parse scan(file, nullptr);
    try {
      Qn4Token value;
      // Next returns 0 at the end of the input and fills `value` for numbers and strings; for
      // other tokens only the name is recorded.
      for (int token = scan.Next(value); token != 0; token = scan.Next(value)) {
        std::string one = Qn4Parse::TokenName(token);
        if (one == "number") {
          char n[64];
          // Seventeen significant digits are enough to tell two doubles apart, while a whole value
          // such as 43981 still prints without a decimal point.
          std::snprintf(n, sizeof n, "=%.17g", value.number);
          one += n;
        } else if (one == "string") {
          one += "=" + std::string(value.text);
        }
        seen.push_back(one);
      }
    } catch (const QN4_ErrorStruct& e) {
      seen.push_back("error@" + std::to_string(e.line) + ":" + e.what());
    }
    // This runs after the catch, so the caller gets the scanner's line even when an error stopped
    // the scan. It stays untouched when the file could not be opened.
    if (lastLine != nullptr) *lastLine = scan.line;
  }
  std::fclose(file);
  return seen;
}

// Puts one space between words and none at the ends, so a whole token list can be compared with
// one literal.
std::string Joined(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& w : words) out += (out.empty() ? "" : " ") + w;
  return out;
}

}  // namespace

// The scanner takes the longest text that forms a token and carries on right behind it. "5."
// therefore gives the number 5 and then an error on the dot, and SAMPLERATEX gives the keyword and
// then an error on X. A minus sign belongs to a number only when a digit follows it.
TEST(Qn4ScannerTest, TokensFollowLongestMatchFirstRuleAndAnyCase) {
  // Hexadecimal needs the full eight digits and is read as a signed 32-bit value: 0xffffFFFF is
  // -1, while 0x123 falls apart into 0 and a stray x. A '#' opens a comment at the start of a
  // line, but is an error after other text.
  const struct {
    const char* text;
    const char* tokens;
  } cases[] = {
      {"-12.5 0 42", "number=-12.5 number=0 number=42"},
      {"5.", "number=5 error@1:line 1: Unrecognised input: .\n"},
      {"5e3", "number=5 error@1:line 1: Unrecognised input: e\n"},
      {"-.5", "error@1:line 1: Unrecognised input: -\n"},
      {"+1", "error@1:line 1: Unrecognised input: +\n"},
      {"0x0000ABCD 0XffffFFFF 0x80000000", "number=43981 number=-1 number=-2147483648"},
      {"0x123", "number=0 error@1:line 1: Unrecognised input: x\n"},
      {"\"a\\\"b\" \"a\\\\b\" \"\" \"x\ry\"", "string=a\"b string=a\\b string= string=x\ry"},
      {"\"open\nx\"", "error@1:line 1: Unterminated string constant: \"open\n"},
      {"fr23x98 FR23.98 Fr24 fr29df FR30ND", "K_FR2398 K_FR2398 K_FR24 K_FR29DF K_FR30ND"},
      {"samplerate SampleRate SAMPLERATE", "K_SAMPLERATE K_SAMPLERATE K_SAMPLERATE"},
      {"SAMPLERATEX", "K_SAMPLERATE error@1:line 1: Unrecognised input: X\n"},
      {"wf16ls WF24BM bell Q q", "K_WF16LS K_WF24BM K_BELL K_Q K_Q"},
      {"{ } = [ ]", "'{' '}' '=' '[' ']'"},
      {"# a comment { }\n{", "'{'"},
      {"{ #", "'{' error@1:line 1: Unrecognised input: #\n"},
      {"a,", "error@1:line 1: Unrecognised input: a\n"},
      {"{\r\n}\r\n,", "'{' '}' error@5:line 5: Unrecognised input: ,\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(Joined(Tokens(c.text)), c.tokens) << c.text;
  int32_t line = 0;
  // Counting from 1: LF gives 2, the CR and LF that follow give 3 and 4, and the CR ending the
  // comment gives 5. The CR between a and b lies inside the string and leaves the count at 5.
  Tokens("{\n\r\n#x\r\"a\rb\"", &line);
  EXPECT_EQ(line, 5) << "LF, CR and a comment's line end count; a CR inside a string does not";
}

// Maps drive Q: to a fresh temporary folder and installs a scripted UI, so the reader and writer
// can use drive paths and ask questions without a person. Both are process-wide settings, so
// TearDown must undo them before the members they refer to are destroyed.
class Qn4ReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(plat::DriveTable::Get().SetMapping('Q', m_folder.Path().string()));
    SetGlobalUI(&m_ui);
  }
  void TearDown() override {
    SetGlobalUI(nullptr);
    plat::DriveTable::Get().ClearMapping('Q');
  }
  // Creates the parent folders as needed, writes the bytes as given and returns the name as a Q:
  // path.
  std::u16string Write(const std::string& name, const std::string& text) {
    std::filesystem::create_directories((m_folder / name).parent_path());
    std::ofstream(m_folder / name, std::ios::binary) << text;
    return u"Q:\\" + plat::Utf8ToUtf16(name);
  }
  // The 4096 zero bytes are no valid sound file, so tests using it rely on names and on the list's
  // own wave data. The size matches the 4096 given in kWaves and expected from the writer.
  void Touch(const std::string& name) { Write(name, std::string(4096, '\0')); }
  /// Reads `text` as a list; the error ("" when it read) and its line.
  std::string Read(const std::string& text, RecordingSeam& seam, int32_t* line = nullptr) {
    // Every call overwrites the same list.qn, which is also where the title "list" comes from. A
    // false return from Open is recorded as a test failure, whereas a syntax error arrives as an
    // exception and becomes the returned text.
    QN4BisonReader reader;
    try {
      EXPECT_TRUE(reader.Open(&seam, Write("list.qn", text).c_str()));
    } catch (const QN4_ErrorStruct& e) {
      // `line` is written only on an error, so a caller should give it a start value that no case
      // expects.
      if (line != nullptr) *line = e.line;
      return e.what();
    }
    return "";
  }

  ScopedTempFolder m_folder{"orvix-qn4"};
  HeadlessUI m_ui;
};

namespace {

std::string Edit(int index, const std::string& fields) {
  return "edit " + std::to_string(index) + " = {" + fields + "}\n";
}

// The waves differ on purpose: wave 0 has its own rate and an explicit byte range, wave 1 has
// neither and must take defaults, and wave 2 shares file 0 with wave 0 but in another format.
const char kWaves[] =
    "file 0 = { filename = \"mono.raw\" size = 4096 }\n"
    "file 1 = { filename = \"stereo.raw\" }\n"
    "wave 0 = { file = 0 samplerate = SR48000 format = WF16BM size = 1000 fileseg 0 = [ 100 2000 ] }\n"
    "wave 1 = { file = 1 format = WF16LS size = 500 birthday = 48000 }\n"
    "wave 2 = { file = 0 format = WF24BM size = 10 }\n";

}  // namespace

TEST_F(Qn4ReaderTest, ListBecomesTracksClipsStereoPairsAndMarks) {
  Touch("QN4_Audio/mono.raw");
  Touch("stereo.raw");
  RecordingSeam seam;
  // The list runs at 44100 while the seam's positions count at 48000, so each position has to be
  // converted. Track 1 is named twice, and the later name wins.
  ASSERT_EQ(Read("# TARVEX GENERIC STORAGE 1.0\n{ revision = 4.0 samplerate = SR44100 framerate = FR29DF\n"
                 "created = \"Tester\" site = \"x\" date = \"today\" source = 0 this = 1\n" +
                     std::string(kWaves) +
                     "object 0 = { name = \"o\" file = 0 fileseg 0 = [ 1 2 ] }\n"
                     "track 1 = { name = \"Dialogue\" name = \"Dialog 1\"\n" +
                     Edit(0,
                          "name = \"Take 1/2 (alt)\" start = 1000 stop = 5410 hook = 1000 sync = 44100 "
                          "level = -3.5 wave = 0 layer = 2 "
                          "fadein = { start = 1000 stop = 1441 level = -10 ratio = 1 } "
                          "fadeout = { start = 5410 stop = 5410 } eq = { level = 1 band 0 = { type = bell q = 2 } }") +
                     Edit(1, "start = 10000 stop = 20000 hook = 10000 sync = 0 wave = 1 rightwave = 1 level = 2.5") +
                     Edit(2, "start = 30000 stop = 31000 wave = 0 rightwave = 2 layer = 1") +
                     "}\n"
                     "track 2 = { }\n"
                     "mark 0 = { name = \"Hit\" location = 44100 }\n}",
                 seam),
            "");
  EXPECT_TRUE(seam.ended);
  EXPECT_EQ(seam.title, u"list");
  EXPECT_EQ(seam.source, "QN4");
  EXPECT_EQ(seam.rate.numerator, 44100);
  EXPECT_EQ(seam.fps.GetNumerator(), 30000);
  EXPECT_EQ(seam.fps.GetDenominator(), 1001);
  EXPECT_TRUE(seam.fps.IsDropFrame());
  // Tracks 1 and 2 of the list become indexes 0 and 1. A track without edits or a name is still
  // created.
  EXPECT_EQ(seam.tracks, (std::vector<std::string>{"0:0:Dialog 1", "0:1:"}));
  // Edit 0 gives one clip and the two edits with a rightwave give two each: 1 + 2 + 2 = 5. The
  // left clip comes first in each pair.
  ASSERT_EQ(seam.clips.size(), 5u);
  // Converts a position at 48000 back to the list's 44100. Rounding absorbs a fraction lost on the
  // way: 1000 becomes about 1088.4 at 48000, and even a whole 1088 turns back into 999.6, which
  // rounds to 1000.
  const auto at44 = [](const SAMPLE64& t) { return std::llround(t.GetSamples() * 44100.0 / 48000.0); };
  // Lengths are in PTU rather than samples, so they go through seconds with kPtuPerSecond.
  const auto len44 = [](int64_t ptu) { return std::llround(double(ptu) * 44100.0 / double(kPtuPerSecond)); };
  const RecordedClip& first = seam.clips[0];
  EXPECT_EQ(first.clip.track, 0);
  EXPECT_EQ(at44(first.clip.position), 1000);
  EXPECT_EQ(len44(first.clip.lengthPtu), 4410);
  // The source position is start - hook + sync. Hook equals start here, so sync is left alone:
  // 1000 - 1000 + 44100.
  EXPECT_EQ(at44(first.clip.sourceIn), 44100);
  EXPECT_EQ(first.clip.name, u"Take 1_2 _alt_");
  // Gain is held in tenths of the list's level, so -3.5 becomes -35.
  EXPECT_EQ(first.gain, -35);
  EXPECT_EQ(first.clip.layer, 2);
  EXPECT_EQ(first.clip.channel, 0);
  EXPECT_EQ(first.file, u"Q:\\QN4_audio\\mono.raw") << "the folder's letter case does not matter";
  ASSERT_TRUE(first.hasFadeIn);
  EXPECT_EQ(len44(first.fadeIn.length.GetPtu()), 441);
  // A fade's level does not simply take the factor of ten used for gain: -10 arrives as -30.
  EXPECT_EQ(first.fadeIn.level, -30);
  EXPECT_EQ(first.fadeIn.curve, 50);
  EXPECT_FALSE(first.hasFadeOut) << "a fade whose stop equals its start is none";
  // A stereo wave paired with itself: both channels, the right one on the next track
  // and one layer up.
  const RecordedClip& left = seam.clips[1];
  const RecordedClip& right = seam.clips[2];
  EXPECT_EQ(left.gain, 25);
  EXPECT_EQ(left.file, u"Q:\\stereo.raw");
  EXPECT_EQ(right.file, u"Q:\\stereo.raw");
  // Both sides come from the same wave, so they share one identity and differ only in channel,
  // track and layer.
  EXPECT_EQ(right.clip.guid, left.clip.guid);
  EXPECT_EQ(left.clip.channel, 0);
  EXPECT_EQ(right.clip.channel, 1);
  EXPECT_EQ(right.clip.track, 1);
  EXPECT_EQ(right.clip.layer, left.clip.layer + 1);
  EXPECT_EQ(at44(right.clip.position), 10000);
  // Wave 2 lies in wave 0's file at other byte ranges: one file, one identity, so its
  // clip stays offline rather than play wave 0.
  EXPECT_EQ(seam.clips[4].clip.guid.GetKind(), uint32_t(MediaGuid::kKindImpersonator));
  // The right side of this pair is a different wave from the left, so it uses channel 0, unlike
  // the self-paired stereo wave above. Its layer is still one above the edit's: 1 + 1.
  EXPECT_EQ(seam.clips[4].clip.channel, 0);
  EXPECT_EQ(seam.clips[4].clip.layer, 2);
  // 44100 samples at the list's rate are one second, which is 48000 at the seam's rate.
  EXPECT_EQ(seam.locators, (std::vector<std::string>{"48000:0:Hit"}));
  // The waves as byte ranges of their files.
  ASSERT_EQ(seam.media.size(), 2u);
  const SoundFileInfo& mono = seam.media.at(first.clip.guid.ToString());
  EXPECT_TRUE(mono.bigEndian);
  EXPECT_EQ(mono.bitsPerSample, 16);
  EXPECT_EQ(mono.channels, 1);
  EXPECT_EQ(mono.rateNumerator, 48000);
  EXPECT_EQ(mono.length, 1000);
  ASSERT_EQ(mono.segmentCount, 1);
  // The fileseg pair is a byte offset and a byte length. 1000 samples of 16-bit mono fill exactly
  // the 2000 bytes given.
  EXPECT_EQ(mono.segments[0].fileOffset, 100);
  EXPECT_EQ(mono.segments[0].byteLength, 2000);
  const SoundFileInfo& stereo = seam.media.at(left.clip.guid.ToString());
  EXPECT_FALSE(stereo.bigEndian);
  EXPECT_EQ(stereo.channels, 2);
  EXPECT_EQ(stereo.rateNumerator, 44100) << "a wave without a rate is at the list's";
  // Birthday counts at the wave's own rate, here 44100 taken from the list, so the value is
  // converted back before it is compared.
  EXPECT_EQ(at44(stereo.startTime), 48000);
  ASSERT_EQ(stereo.segmentCount, 1);
  // Without a fileseg, one segment is worked out from size and format: 500 frames of two channels
  // at two bytes each make 2000 bytes, whatever the file's real length of 4096.
  EXPECT_EQ(stereo.segments[0].byteLength, 500 * 4);
}

TEST_F(Qn4ReaderTest, HookSyncAndDayLengthPlaceTheSource) {
  // One day at 48000 is 4147200000 samples, which does not fit in 32 bits, hence the LL suffix.
  const int64_t day = 48000LL * 86400;
  const struct {
    int64_t start, hook, sync, stop;
    int64_t sourceIn;
  } cases[] = {
      {100, 500, 200, 1000, -200 + day},
      {1000, 1000, 48000, 2000, 48000},
      {1000, day + 1000, 5, 2000, 5},
      {1000, 2 * day + 1000, 5, 2000, 5 - day + day},  // one day only: -day + 5 wraps once more
  };
  // A hook lying a day or more late loses one day, and a negative source position gains one day.
  // First case: 100 - 500 + 200 = -200, which wraps to 4147199800. Third case: the hook falls back
  // to 1000, leaving 1000 - 1000 + 5 = 5.
  for (const auto& c : cases) {
    RecordingSeam seam;
    // The edit names no samplerate and no file, so only the placement arithmetic is under test.
    const std::string list = "{ track 1 = { " +
                             Edit(0, "start = " + std::to_string(c.start) + " stop = " + std::to_string(c.stop) +
                                         " hook = " + std::to_string(c.hook) + " sync = " + std::to_string(c.sync)) +
                             "} }";
    ASSERT_EQ(Read(list, seam), "");
    ASSERT_EQ(seam.clips.size(), 1u);
    EXPECT_EQ(seam.rate.numerator, 48000) << "no samplerate: 48000 for every edit";
    // The seam is told the rate exactly once, even when the list leaves it out.
    EXPECT_EQ(seam.rateCalls, 1);
    EXPECT_EQ(Samples(seam.clips[0].clip.position), c.start);
    EXPECT_EQ(Samples(seam.clips[0].clip.lengthPtu), c.stop - c.start);
    // The remainder is taken twice because % keeps the sign in C++. Adding a day in between brings
    // a negative expectation into the range from 0 to day - 1.
    EXPECT_EQ(Samples(seam.clips[0].clip.sourceIn), ((c.sourceIn % day) + day) % day) << c.hook;
  }
  // A time base shorter than the day: the hook loses one time base.
  RecordingSeam seam;
  ASSERT_EQ(
      Read("{ timebaselen = 1000000 track 1 = { " + Edit(0, "start = 10 stop = 20 hook = 1000500 sync = 0") + "} }",
           seam),
      "");
  ASSERT_EQ(seam.clips.size(), 1u);
  // The hook drops from 1000500 to 500, so the position is 10 - 500 + 0 = -490. Adding the list's
  // own time base rather than a day gives 999510.
  EXPECT_EQ(Samples(seam.clips[0].clip.sourceIn), 10 - 500 + 1000000);
}

TEST_F(Qn4ReaderTest, ClipAndWaveSegElementsAddNothingAndFadesOfNoLengthAreNone) {
  RecordingSeam seam;
  // The clip element comes first and sets a name, start, level and wave, so anything left over
  // from it would show in edit 0, which gives only a stop.
  ASSERT_EQ(Read("{ track 1 = { clip 0 = { name = \"c\" start = 5 stop = 9 level = 6 wave = 3 }\n" +
                     Edit(0, "stop = 100") + "waveseg 0 = { start = 1 stop = 2 }\n" +
                     Edit(1,
                          "start = 200 stop = 300 fadein = { start = 200 stop = 200 } "
                          "fadeout = { start = 300 stop = 290 }") +
                     Edit(2, "start = 400 stop = 500 fadein = { start = 0 stop = 400 }") + "} }",
                 seam),
            "");
  ASSERT_EQ(seam.clips.size(), 3u);
  EXPECT_EQ(seam.clips[0].clip.name, u"");
  EXPECT_EQ(seam.clips[0].gain, 0) << "the clip's fields never reach the edit";
  EXPECT_EQ(Samples(seam.clips[0].clip.position), 0);
  EXPECT_FALSE(seam.clips[1].hasFadeIn);
  // The length runs from the fade's start to the edit's stop, 300 - 300. The fade's own stop of
  // 290 plays no part.
  EXPECT_FALSE(seam.clips[1].hasFadeOut) << "edit stop minus fade-out start is 0: no fade";
  // The length runs from the edit's start to the fade's stop, 400 - 400, although the fade itself
  // claims to span 0 to 400.
  EXPECT_FALSE(seam.clips[2].hasFadeIn) << "a fade-in ending at the edit start has length 0";
}

TEST_F(Qn4ReaderTest, MissingAndInvalidWavesGiveOfflineClips) {
  RecordingSeam seam;
  // The clips go offline for different reasons: wave 0 names a file that does not exist, wave 1
  // refers to an undefined file 7, and waves 9 and -1 are not defined at all.
  ASSERT_EQ(Read("{ file 0 = { filename = \"absent.wav\" }\n"
                 "wave 0 = { file = 0 } wave 1 = { file = 7 } wave 2 = { file = 0.5 }\n"
                 "track 1 = { " +
                     Edit(0, "stop = 10 wave = 0") + Edit(1, "stop = 10 wave = 1") + Edit(2, "stop = 10 wave = 9") +
                     Edit(3, "stop = 10 wave = -1") + Edit(4, "stop = 10 wave = 0") + "} }",
                 seam),
            "");
  ASSERT_EQ(seam.clips.size(), 5u);
  for (const RecordedClip& c : seam.clips) {
    EXPECT_EQ(c.clip.guid.GetKind(), uint32_t(MediaGuid::kKindImpersonator));
    EXPECT_TRUE(c.file.empty());
  }
  EXPECT_EQ(seam.clips[0].clip.guid, seam.clips[4].clip.guid) << "the clips of one missing wave share its identity";
  EXPECT_NE(seam.clips[0].clip.guid, seam.clips[2].clip.guid);
  EXPECT_TRUE(seam.media.empty());
  // The file dialog was offered once (cancelled), then the offline question once.
  int questions = 0;
  // Five clips are offline, yet the transcript may hold the question only once, since it covers
  // the whole import.
  for (const std::u16string& line : m_ui.Transcript()) {
    if (line.find(u"unfound clips offline") != std::u16string::npos) ++questions;
  }
  EXPECT_EQ(questions, 1);
}

TEST_F(Qn4ReaderTest, HostileIndexesSegmentsAndStringsAreRefusedOrCut) {
  RecordingSeam seam;
  // Segment i starts at byte i * 10 and is 10 bytes long, so the offset of the last one kept shows
  // where the cut fell: index 255 starts at 2550.
  std::string segments;
  for (int i = 0; i < 300; ++i)
    segments += "fileseg " + std::to_string(i) + " = [ " + std::to_string(i * 10) + " 10 ]\n";
  Touch("a.raw");
  // Records with huge, negative or fractional indexes must be skipped without stopping the parse,
  // because the good file, wave and track follow them in the same list.
  ASSERT_EQ(Read("{ file 1000000000 = { filename = \"a.raw\" } file -1 = { } file 2.5 = { }\n"
                 "file 0 = { filename = \"a.raw\" }\n"
                 "wave 1000000000 = { file = 0 } wave -3 = { file = 0 } wave 0.5 = { file = 0 }\n"
                 "wave 0 = { file = 0 " +
                     segments +
                     "}\n"
                     "track 1 = { name = \"" +
                     std::string(5000, 'n') + "\" " + Edit(0, "stop = 10 wave = 1000000000") + Edit(1, "stop = 10") +
                     "}\n" + "track 1000000000 = { " + Edit(0, "stop = 10") + "} }",
                 seam),
            "");
  ASSERT_EQ(seam.media.size(), 1u) << "only wave 0 has an index that a table may hold";
  EXPECT_EQ(seam.media.begin()->second.segmentCount, 256) << "segments after the 256th are dropped";
  EXPECT_EQ(seam.media.begin()->second.segments[255].fileOffset, 2550);
  ASSERT_EQ(seam.tracks.size(), 1u) << "a track number of 1e9 is refused";
  // The name of 5000 characters is cut to 255, and the track is still made.
  EXPECT_EQ(seam.tracks[0], "0:0:" + std::string(255, 'n'));
  ASSERT_EQ(seam.clips.size(), 2u) << "the refused track's edits are skipped";
  EXPECT_EQ(seam.clips[0].clip.guid.GetKind(), uint32_t(MediaGuid::kKindImpersonator));
  // An edit without a wave field uses wave 0, so this clip finds a.raw, while its neighbour with
  // the refused index stays offline.
  EXPECT_EQ(seam.clips[1].file, u"Q:\\a.raw");
}

TEST_F(Qn4ReaderTest, ErrorsNameTheirLineAndEndTheImportBeforeAnythingIsPlaced) {
  const struct {
    std::string text;
    int32_t line;
    const char* error;
  } cases[] = {
      {"{\n track 1 = {\n" + Edit(0, "stop = 10") + "\n\n\n wave = 3\n}", 7,
       "parse error, expecting `K_EDIT' or `K_CLIP' or `K_WAVESEG' or `'}''"},
      {"{ samplerate = SR88200 }", 1, "line 1: Unrecognised input: S\n"},
      {"{ revision = 4 ", 1, "parse error"},
      {"{ track 1 = { edit 0 = { name = \"x\n\" } } }", 1, "line 1: Unterminated string constant: \"x\n"},
      {"REVISION = 3\n", 1, "parse error, expecting `'{''"},
  };
  for (const auto& c : cases) {
    RecordingSeam seam;
    // Zero is a line no case expects, so a list that wrongly reads without an error fails here
    // too.
    int32_t line = 0;
    const std::string error = Read(c.text, seam, &line);
    // Only as many characters as the expected text has are compared, so a short "parse error" also
    // accepts a message that goes on to list tokens.
    EXPECT_EQ(error.substr(0, std::strlen(c.error)), c.error) << c.text;
    EXPECT_EQ(line, c.line) << c.text;
    EXPECT_FALSE(seam.ended) << c.text;
  }
}

// The list's paths come from another machine, so leading parts are dropped until the rest exists
// beside the list: /Volumes/Sound/Reel/c.wav is found as Reel/c.wav. A bare name is also looked up
// in the audio folder.
TEST_F(Qn4ReaderTest, MediaSearchFollowsTheListsNamesAndChecksCookies) {
  const struct {
    const char* name;
    const char* where;
    const char16_t* found;
  } cases[] = {
      {"URL:file://localhost/Vol/Audio/a.wav", "Audio/a.wav", u"Q:\\Audio\\a.wav"},
      {"b.wav", "QN4_audio/b.wav", u"Q:\\QN4_audio\\b.wav"},
      {"/Volumes/Sound/Reel/c.wav", "Reel/c.wav", u"Q:\\Reel\\c.wav"},
  };
  for (const auto& c : cases) {
    // Files from earlier rounds stay in the folder; the distinct names keep one case from finding
    // another's file.
    Touch(c.where);
    RecordingSeam seam;
    ASSERT_EQ(Read(std::string("{ file 0 = { filename = \"") + c.name + "\" } wave 0 = { file = 0 } track 1 = { " +
                       Edit(0, "stop = 5") + "} }",
                   seam),
              "");
    ASSERT_EQ(seam.clips.size(), 1u);
    EXPECT_EQ(seam.clips[0].file, c.found) << c.name;
  }
  // A file whose own cookie differs from the list's is another recording; the user is
  // asked for the file, and the folder picked is remembered for the next one.
  ASSERT_EQ(std::system(
                ("sox -q -n -r 48000 -b 16 -c 1 '" + (m_folder / "d.wav").string() + "' synth 0.1 sine 440 2>/dev/null")
                    .c_str()),
            0);
  Touch("picked/d.wav");
  Touch("picked/e.wav");
  // One answer is queued, before the read that uses it. e.wav has none of its own, so it can only
  // be found through the remembered folder.
  m_ui.PushAnswer(u"Q:\\picked\\d.wav");
  RecordingSeam seam;
  ASSERT_EQ(Read("{ file 0 = { filename = \"d.wav\" cookie = 12345 } file 1 = { filename = \"e.wav\" }\n"
                 "wave 0 = { file = 0 } wave 1 = { file = 1 } track 1 = { " +
                     Edit(0, "stop = 5") + Edit(1, "stop = 5 wave = 1") + "} }",
                 seam),
            "");
  ASSERT_EQ(seam.clips.size(), 2u);
  EXPECT_EQ(seam.clips[0].file, u"Q:\\picked\\d.wav");
  EXPECT_EQ(seam.clips[1].file, u"Q:\\picked\\e.wav");
}

namespace {

// Binary mode keeps the CR LF pairs that the layout checks look for.
std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return StreamBytes<std::string>(in);
}

}  // namespace

TEST_F(Qn4ReaderTest, WriterLaysOutRecordsAndItsListReadsBackExactly) {
  Touch("QN4_Audio/render1.raw");
  QN4Writer writer;
  ASSERT_TRUE(writer.Open(u"Q:\\out.qn"));
  EXPECT_TRUE(std::filesystem::is_directory(m_folder / "QN4_Audio"));
  ASSERT_TRUE(writer.WriteHeader(48000, 1, false, u"Orvix \"ZET\""));
  // AddFile returns the new record's index, which AddWave takes as its last argument.
  ASSERT_EQ(writer.AddFile(u"Q:\\QN4_Audio\\render1.raw"), 0);
  ASSERT_EQ(writer.AddFile(u"Q:\\QN4_Audio\\absent.raw"), 1) << "a file that cannot be examined keeps its record";
  // 2048 samples of 16-bit mono are 4096 bytes from offset 0, written as fileseg 0 = [ 0 4096 ].
  ASSERT_TRUE(writer.AddWave(48000, 2048, "WF16BM", 0, 4096, 0));
  EXPECT_FALSE(writer.AddWave(48000, 1, "WF16BM", 0, 2, 2)) << "no file 2";
  ASSERT_TRUE(writer.BeginTrack(u"A \"quoted\" track name"));
  const Qn4WriterFade in{1000, 1480, -3.25, 1};
  // The hook is written as the edit's start and the source position of 500 goes into sync, so the
  // reader's sum 1000 - 1000 + 500 returns the same 500.
  ASSERT_TRUE(writer.AddEdit(u"Take 1/2 (alt)", 1000, 3000, 500, -3.5f, 0, 0, &in, nullptr));
  ASSERT_TRUE(writer.AddEdit(u"Second", 48000, 50000, 0, 2.5f, 0, 1, nullptr, nullptr));
  ASSERT_TRUE(writer.AddWaveSeg(u"seg", 1, 2, 3, 0, 0, nullptr, nullptr));
  ASSERT_TRUE(writer.EndTrack());
  ASSERT_TRUE(writer.BeginTrack(u"Empty"));
  ASSERT_TRUE(writer.EndTrack());
  ASSERT_TRUE(writer.AddMark(u"Marker with a long name", 96000));
  // Until Finish, nothing appears under the final name, so an interrupted export cannot be
  // mistaken for a complete list.
  EXPECT_FALSE(std::filesystem::exists(m_folder / "out.qn")) << "the list is put in place only when finished";
  ASSERT_TRUE(writer.Finish());
  const std::string text = ReadText(m_folder / "out.qn");
  EXPECT_EQ(text.substr(0, 31), "# TARVEX GENERIC STORAGE 1.0\r\n{");
  EXPECT_EQ(text.substr(text.size() - 3), "\r\n}");
  // Each fragment starts with the line end and its indentation, three spaces per level, so it
  // matches only at the right nesting depth. Edit levels are written as whole numbers with halves
  // going away from zero, -3.5 to -4 and 2.5 to 3, while fade levels keep four decimals.
  for (const char* line : {"\r\n   revision = 4.0000",
                           "\r\n   samplerate = SR48000",
                           "\r\n   framerate = FR25",
                           "\r\n   timebaselen = 4147200000",
                           "\r\n   created = \"Orvix \\\"ZET\\\"\"",
                           "\r\n   source = 0",
                           "\r\n   file 0 = {\r\n      filename = \"render1.raw\"\r\n      size = 4096",
                           "\r\n   file 1 = {\r\n      filename = \"absent.raw\"\r\n   }",
                           "\r\n      fileseg 0 = [ 0 4096 ]",
                           "\r\n   track 1 = {\r\n      name = \"A \\\"quoted\\\" tra\"",
                           "\r\n         name = \"Take 1_2 _alt_\"",
                           "\r\n         stop  = 3000",
                           "\r\n         hook = 1000",
                           "\r\n         level = -4",
                           "\r\n         level = 3",
                           "\r\n         fadein = {\r\n            start = 1000\r\n            stop  = 1480\r\n"
                           "            level = -3.2500\r\n            ratio = 1\r\n         }",
                           "\r\n      waveseg 0 = {",
                           "\r\n   track 2 = {",
                           "\r\n      name = \"Marker with a long \"",
                           "\r\n      location = 96000"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
  // The search runs from the wave segment to the end of the list. No edit comes after it, so the
  // layers of the earlier edits do not count.
  EXPECT_EQ(text.find("layer", text.find("waveseg 0")), std::string::npos) << "a wave segment has no layer";

  RecordingSeam seam;
  QN4BisonReader reader;
  ASSERT_TRUE(reader.Open(&seam, u"Q:\\out.qn"));
  EXPECT_TRUE(seam.ended);
  EXPECT_EQ(seam.rate.numerator, 48000);
  EXPECT_EQ(seam.fps.GetNumerator(), 25);
  EXPECT_EQ(seam.tracks, (std::vector<std::string>{"0:0:A \"quoted\" tra", "0:1:Empty"}));
  // The wave segment was written but the reader makes no clip from it, so only the two edits
  // return.
  ASSERT_EQ(seam.clips.size(), 2u);
  EXPECT_EQ(seam.clips[0].clip.name, u"Take 1_2 _alt_");
  EXPECT_EQ(Samples(seam.clips[0].clip.position), 1000);
  EXPECT_EQ(Samples(seam.clips[0].clip.lengthPtu), 2000);
  EXPECT_EQ(Samples(seam.clips[0].clip.sourceIn), 500);
  // The rounding on writing is permanent: -3.5 went out as -4 and comes back as -40 tenths.
  EXPECT_EQ(seam.clips[0].gain, -40);
  EXPECT_EQ(Samples(seam.clips[0].fadeIn.length.GetPtu()), 480);
  EXPECT_EQ(seam.clips[0].file, u"Q:\\QN4_audio\\render1.raw");
  EXPECT_EQ(Samples(seam.clips[1].clip.position), 48000);
  EXPECT_EQ(seam.clips[1].clip.layer, 1);
  EXPECT_EQ(seam.clips[1].gain, 30);
  // The mark's name was cut to 19 characters when written, and its trailing space survives the
  // round trip.
  EXPECT_EQ(seam.locators, (std::vector<std::string>{"96000:0:Marker with a long "}));
}

TEST_F(Qn4ReaderTest, WriterRefusesRatesAndPathsItCannotHold) {
  {
    QN4Writer writer;
    ASSERT_TRUE(writer.Open(u"Q:\\rate.qn"));
    EXPECT_FALSE(writer.WriteHeader(88200, 1, false, u"x")) << "88.2 kHz positions cannot be written as 48 kHz";
    EXPECT_FALSE(writer.WriteSampleRate(192000));
    // A rate the format has is still accepted after two refusals. The writer then goes out of
    // scope without Finish, which must remove its unfinished file.
    EXPECT_TRUE(writer.WriteSampleRate(96000));
  }
  EXPECT_FALSE(std::filesystem::exists(m_folder / "rate.qn"));
  for (const auto& entry : std::filesystem::directory_iterator(m_folder.Path())) {
    EXPECT_EQ(entry.path().filename().string().find(".part"), std::string::npos) << "an unfinished list leaves nothing";
  }
  const std::vector<std::u16string> told = m_ui.Transcript();
  ASSERT_FALSE(told.empty());
  // The first refused call wrote the first message, so the 88200 text must stand at the front of
  // the transcript.
  EXPECT_NE(told[0].find(u"The sample rate 88200 is not supported by QN4 format."), std::u16string::npos);

  // Frame rates QN4 lacks are written as the nearest it has when the user agrees.
  const struct {
    int32_t code;
    bool drop;
    // Null means that the rate is expected to be written without a question, so no answer is
    // queued.
    const char* answer;
    // Null means that WriteFrameRate must return false and leave the framerate line out. With code
    // 6 and "yes" the list gets FR25; with code 8 and "no" it gets nothing.
    const char* written;
  } rates[] = {{0, false, nullptr, "FR24"},  {2, true, nullptr, "FR29DF"},   {3, false, nullptr, "FR29ND"},
               {4, true, nullptr, "FR30DF"}, {5, false, nullptr, "FR23.98"}, {6, false, "yes", "FR25"},
               {7, false, "yes", "FR29ND"},  {8, false, "no", nullptr},      {11, false, "yes", "FR25"}};
  for (const auto& r : rates) {
    if (r.answer != nullptr) m_ui.PushAnswer(plat::Utf8ToUtf16(r.answer));
    QN4Writer writer;
    ASSERT_TRUE(writer.Open(u"Q:\\fps.qn"));
    EXPECT_EQ(writer.WriteFrameRate(r.code, r.drop), r.written != nullptr) << r.code;
    // Declining a frame rate does not spoil the list: it can still be finished. Each round
    // replaces the fps.qn of the round before, so the text read next is this round's.
    ASSERT_TRUE(writer.Finish());
    const std::string text = ReadText(m_folder / "fps.qn");
    if (r.written != nullptr) {
      EXPECT_NE(text.find(std::string("framerate = ") + r.written), std::string::npos) << r.code;
    } else {
      EXPECT_EQ(text.find("framerate"), std::string::npos);
    }
  }

  // A directory in the list's place is never replaced.
  std::filesystem::create_directory(m_folder / "taken.qn");
  QN4Writer writer;
  // Open itself fails, so the caller learns of the problem before writing anything.
  EXPECT_FALSE(writer.Open(u"Q:\\taken.qn"));
  EXPECT_TRUE(std::filesystem::is_directory(m_folder / "taken.qn"));
}

TEST(Qn4WriterTest, DateGivesUtcTimeAndTheZonesOffset) {
  const char* saved = std::getenv("TZ");
  // The value is copied because setenv may invalidate the pointer from getenv. Afterwards `saved`
  // serves only to tell whether TZ was set.
  const std::string restore = saved != nullptr ? saved : "";
  const std::time_t t = 1797563264;  // Fri, 18 Dec 2026 03:07:44 UTC
  const struct {
    // Etc zone names carry the POSIX sign, which is reversed: Etc/GMT-2 lies two hours ahead of
    // UTC and so gives +0200.
    const char* zone;
    const char* date;
  } cases[] = {{"Etc/GMT-2", "Fri, 18 Dec 2026 03:07:44 +0200"},
               {"Etc/GMT+2", "Fri, 18 Dec 2026 03:07:44 -0200"},
               {"UTC", "Fri, 18 Dec 2026 03:07:44 +0000"},
               {"Asia/Kolkata", "Fri, 18 Dec 2026 03:07:44 +0530"}};
  for (const auto& c : cases) {
    ::setenv("TZ", c.zone, 1);
    ::tzset();
    // The clock time stays 03:07:44 UTC in all four zones and only the offset changes. Kolkata
    // checks that the minutes of the offset are written too.
    EXPECT_EQ(QN4Writer::DateText(t), c.date) << c.zone;
  }
  // An unset TZ is removed again rather than set to an empty string, which would count as a
  // setting of its own for later tests.
  if (saved != nullptr) {
    ::setenv("TZ", restore.c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
}
