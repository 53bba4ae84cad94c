// The AES31 decision-list reader driven through its grammar into a seam that records
// every call. Source audio is made by sox; lists are written by hand after AES31-3.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "formats/adl/AES31BisonReader.h"
#include "formats/adl/AdlParse.h"
#include "formats/adl/AdlTimecode.h"
#include "media/store/VMedia.h"
#include "platform/DriveTable.h"
#include "platform/WinText.h"
#include "platform/tests/ScopedTempFolder.h"
#include "runtime/HeadlessUI.h"
#include "runtime/VUI.h"

namespace {

struct RecordedClip {
  PushClip clip;
  int32_t gain = 0;
  FadeRecord fadeIn, fadeOut;
  bool stereo = false;
  std::u16string file;  // the file behind the clip's guid ("" offline)
};

struct RecordedDissolve {
  int32_t track;
  int64_t start, length;
  int32_t kind;
};

int64_t Samples(const SAMPLE64& t) { return std::llround(t.GetSamples()); }
int64_t Samples(int64_t ptu) { return Samples(SAMPLE64(PTU(ptu))); }

class RecordingSeam : public VDataPush {
 public:
  void NewProject(const char16_t* title, int32_t, int32_t, const char16_t*) override { this->title = title; }
  bool SetProjectName(const char16_t*) override { return true; }
  bool SetSampleRate(SeamRate r) override {
    rate = r;
    return true;
  }
  bool SetFrameRate(const FrameRate& r) override {
    fps = r;
    return true;
  }
  bool SetProjectNotes(const char16_t*) override { return true; }
  bool AddTrack(int32_t type, const char16_t* name, int32_t number, bool, int32_t) override {
    tracks.push_back(std::to_string(type) + ":" + std::to_string(number) + ":" + plat::Utf16ToUtf8(name));
    return true;
  }
  MediaGuid AddMediaPtr(const Ptr<VMedia>&, const MediaGuid& guid) override { return guid; }
  MediaGuid GetMediaGuidForFile(const char16_t* path, const char16_t*) override {
    const MediaGuid guid(uint64_t(files.size() + 1) << 48, 7);  // clear of the channel bits
    files[guid.ToString()] = path;
    return guid;
  }
  MediaGuid GetGuidForCookie(const char16_t*, uint32_t) override { return MediaGuid(); }
  bool AddAudioMedia(const MediaGuid&, const SoundFileInfo*) override { return true; }
  Ptr<VMedia> GetMediaFromGuid(const MediaGuid&, const SoundFileInfo*) override { return Ptr<VMedia>(); }
  Ptr<VClip> AddClip(const PushClip& c) override {
    Record(c, false);
    return Ptr<VClip>();
  }
  Ptr<VClip> AddStereoClip(const PushClip& c, const MediaGuid&, int16_t) override {
    Record(c, true);
    return Ptr<VClip>();
  }
  bool AddDissolve(int32_t, int32_t track, const SAMPLE64& start, int64_t length, const MediaGuid*, int64_t,
                   int32_t kind) override {
    dissolves.push_back({track, Samples(start), Samples(length), kind});
    return true;
  }
  void AddLocator(const SAMPLE64& time, int32_t, int32_t number, const char16_t* name) override {
    locators.push_back(std::to_string(Samples(time)) + ":" + std::to_string(number) + ":" + plat::Utf16ToUtf8(name));
  }
  void BeginProgress(int32_t, const char16_t*, bool) override {}
  void SetProgress(int32_t) override {}
  void SetProgressText(const char16_t*) override {}
  void EndOfImport() override { ended = true; }
  void PushReservedB(int32_t) override {}
  void PushReservedC(int32_t) override {}
  void SetProjectRange(const SAMPLE64&, const SAMPLE64&) override {}

  void Record(const PushClip& c, bool stereo) {
    RecordedClip r;
    r.clip = c;
    r.gain = c.gain != nullptr ? *c.gain : 0;
    if (c.fadeIn != nullptr) r.fadeIn = *c.fadeIn;
    if (c.fadeOut != nullptr) r.fadeOut = *c.fadeOut;
    r.stereo = stereo;
    auto found = files.find(c.guid.ToString());
    if (found != files.end()) r.file = found->second;
    clips.push_back(r);
  }

  std::u16string title;
  SeamRate rate{0, 0};
  FrameRate fps;
  std::vector<std::string> tracks;
  std::map<std::u16string, std::u16string> files;
  std::vector<RecordedClip> clips;
  std::vector<RecordedDissolve> dissolves;
  std::vector<std::string> locators;
  bool ended = false;
};

class AdlReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(plat::DriveTable::Get().SetMapping('Q', m_folder.Path().string()));
    SetGlobalUI(&m_ui);
  }
  void TearDown() override {
    SetGlobalUI(nullptr);
    plat::DriveTable::Get().ClearMapping('Q');
  }
  /// A stereo (or mono) WAV of `seconds` made by sox at `relative` under the folder.
  bool Sox(const std::string& relative, int channels, double seconds) {
    const std::filesystem::path path = m_folder / relative;
    std::filesystem::create_directories(path.parent_path());
    const std::string command = "sox -q -n -r 48000 -b 16 -c " + std::to_string(channels) + " '" + path.string() +
                                "' synth " + std::to_string(seconds) + " sine 440 2>/dev/null";
    return std::system(command.c_str()) == 0;
  }
  std::u16string Write(const std::string& name, const std::string& text) {
    std::ofstream(m_folder / name, std::ios::binary) << text;
    return u"Q:\\" + plat::Utf8ToUtf16(name);
  }
  /// Reads `text` as a list; the error message ("" when it read) and its line.
  std::string Read(const std::string& text, RecordingSeam& seam, bool fadesOnClips = false, int32_t* line = nullptr) {
    AES31BisonReader reader;
    reader.SetFadesOnClips(fadesOnClips);
    try {
      EXPECT_TRUE(reader.Open(&seam, Write("list.adl", text).c_str()));
    } catch (const AES31_ErrorStruct& e) {
      if (line != nullptr) *line = e.line;
      return e.what();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }

  ScopedTempFolder m_folder{"orvix-adl"};
  HeadlessUI m_ui;
};

const char kHeader[] =
    "<ADL>\n"
    "<VERSION>\n"
    "  (ADL_ID) \"06-0c-d4-e2-d4-31-00-00-00-00-00-00-00-00-00-00\"\n"
    "  (VER_ADL_VERSION) 01.02\n"
    "  (VER_CREATOR) \"Hand\"\n"
    "</VERSION>\n"
    "<PROJECT>\n"
    "  (PROJ_TITLE) \"Reel One\"\n"
    "</PROJECT>\n"
    "<SEQUENCE>\n"
    "  (SEQ_SAMPLE_RATE) S48000\n"
    "  (SEQ_FRAME_RATE) 25\n"
    "  (SEQ_DEST_START) 00.00.00.00/0000\n"
    "</SEQUENCE>\n";

std::string Source(int index, const std::string& url) {
  return "  (Index) " + std::to_string(index) + " (F) \"" + url + "\" _ 00.00.00.00/0000 00.00.10.00/0000 _ N\n";
}

}  // namespace

TEST(AdlScannerTest, TokensFollowLongestMatchFirstRuleAndAnyCase) {
  ScopedTempFolder folder("orvix-adl-scan");
  const std::filesystem::path path = folder / "t.adl";
  std::ofstream(path, std::ios::binary)
      << "(Index) (index) (INDEX) (Entry)0001 CASE 12. 1.2.3 12 -3 .5 1~2 _ true Fs_Rate \"two\nlines\" "
         "/* (Entry) <ADL> \n */ word%rest \x80x \"\"\n";
  StringAllocator pool(StringAllocator::kAes31Capacity);
  std::FILE* file = std::fopen(path.c_str(), "rb");
  ASSERT_NE(file, nullptr);
  std::vector<std::string> seen;
  {
    AdlParse scan(file, pool, nullptr);
    AdlToken value;
    for (int token = scan.Next(value); token != 0; token = scan.Next(value)) {
      std::string one = std::string(AdlParse::TokenName(token));
      if (value.text[0] != 0) one += "=" + std::string(value.text);
      seen.push_back(one);
    }
    EXPECT_EQ(scan.line, 4) << "newlines in strings and comments are counted";
  }
  std::fclose(file);
  const std::vector<std::string> expected = {
      "SOURCE_INDEX", "SOURCE_INDEX", "SOURCE_INDEX", "ENTRY", "INTEGER=0001", "STRING2=CASE", "STRING2=12.",
      "STRING2=1.2.3", "INTEGER=12", "INTEGER=-3", "FLOATINGPT=.5", "STRING2=1~2", "DEFAULT=_", "TRUESym",
      "FS_RATE", "STRING=two\nlines", "STRING2=word", "STRING2=rest", "STRING2=x", "STRING"};
  EXPECT_EQ(seen, expected);
}

TEST(AdlTimecodeTest, SeparatorsGiveTheirRatesAndBadCharactersAreRefused) {
  struct Case {
    const char* text;
    int64_t samples;
    int32_t numerator;
    double fps;
    bool drop;
  };
  const Case cases[] = {
      {"00.00.01.00/0000", 48000, 48000, 25, false},
      {"00|00|01.15/0010", 48000 + 24000 + 10, 48000, 30, false},
      {"00:01:00,02|0000", 2648646 /* 1800 frames x 44100 / 30 x 1.001 */, 44100, 29.97, true},
      {"01=00=00.00*0000", 3600LL * 96000, 96000, 24, false},
      {"00.00.00:00/0000", 960, 48000, 25, false},  // the second field is half a frame on
      {"00.00.01.00", 48000, 48000, 25, false},
      {"00-00-01.00/0000", 48048 /* 24 frames of 2002 samples */, 48000, 24000.0 / 1001.0, false},
  };
  for (const Case& c : cases) {
    AdlTimecode t;
    std::string error;
    ASSERT_TRUE(ParseAdlTimecode(c.text, 0, 0, t, error)) << c.text << ": " << error;
    EXPECT_EQ(t.samples, c.samples) << c.text;
    EXPECT_EQ(t.rateNumerator, c.numerator) << c.text;
    EXPECT_DOUBLE_EQ(t.frameRate, c.fps) << c.text;
    EXPECT_EQ(t.dropFrame, c.drop) << c.text;
  }
  for (const char* bad : {"00x00x01x00/0000", "00.00.01.00%0000", "00.00.01x00/0000", "0a.00.01.00/0000",
                          "00.00.01.00/000", ""}) {
    AdlTimecode t;
    std::string error;
    EXPECT_FALSE(ParseAdlTimecode(bad, 0, 0, t, error)) << bad;
    EXPECT_FALSE(error.empty());
  }
  AdlTimecode t;
  std::string error;
  ASSERT_TRUE(ParseAdlTimecode("00.00.01.00/0000", 44100, 1, t, error));
  EXPECT_EQ(t.samples, 44100) << "a caller's rate replaces the text's own";
}

TEST_F(AdlReaderTest, ListsOutsideTheGrammarAreRefusedWithTheirLine) {
  struct Case {
    std::string text;
    std::string message;
    int32_t line;
  };
  std::string manyValues = std::string(kHeader) + "FOO";
  for (int i = 0; i < 12000; ++i) manyValues += " 1";
  manyValues += "\n</ADL>\n";
  const std::string longText = std::string(kHeader) + "<PROJECT>\n(PROJ_NOTES) \"" + std::string(60000, 'n') +
                               "\"\n</PROJECT>\n</ADL>\n";
  const Case cases[] = {
      {"<VERSION>\n</VERSION>\n", "Not a AES31 File\n", 1},
      {"<ADL>\n<VERSION>\n(ADL_ID) 12a4\n</VERSION>\n</ADL>\n", "parse error", 3},
      {std::string(kHeader) + "<EVENT_LIST>\n(Entry) 1 (Cut) I 1 1 1 00.00.00.00/0000\n</EVENT_LIST>\n</ADL>\n",
       "parse error", 17},
      {manyValues, "parser stack overflow", 15},
      {longText, "Ran out of string memory in Bison reader.", 0},
      {std::string(kHeader) + "<EVENT_LIST>\n(Entry) 1 (Cut) I 1 1 1 00.00.00.00/0000 00.00.00.00,0000 "
                              "00.00.01.00/0000 _\n</EVENT_LIST>\n</ADL>\n",
       "sample-rate separator ','", 17},
      {std::string(kHeader) + "<SOURCE_INDEX>\n" + Source(2000000000, "x.wav") + "</SOURCE_INDEX>\n</ADL>\n",
       "source index 2000000000", 17},
      {std::string(kHeader) + "<EVENT_LIST>\n", "parse error", 16},
  };
  for (const Case& c : cases) {
    RecordingSeam seam;
    int32_t line = -1;
    const std::string message = Read(c.text, seam, false, &line);
    EXPECT_NE(message.find(c.message), std::string::npos) << message << " for " << c.text.substr(c.text.size() > 200 ? c.text.size() - 200 : 0);
    if (c.line != 0) {
      EXPECT_EQ(line, c.line) << message;
    }
    EXPECT_FALSE(seam.ended);
  }
  RecordingSeam seam;
  EXPECT_EQ(Read("<ADL>\n<VERSION>\n(ADL_ID) 1234\n</VERSION>\n</ADL>\n", seam), "")
      << "a bare number is an identifier";
  EXPECT_TRUE(seam.ended);
}

TEST_F(AdlReaderTest, SourcesAreKeptByTheirIndexAndFoundBesideTheList) {
  ASSERT_TRUE(Sox("one.wav", 1, 1.0));
  ASSERT_TRUE(Sox("two.wav", 1, 1.0));
  ASSERT_TRUE(Sox("sub/three.wav", 1, 1.0));
  // The first moved beside the list from C:, the second named by a bare path, the
  // third under its folder beside the list.
  const std::string list = std::string(kHeader) + "<SOURCE_INDEX>\n" +
                           "  (Index) 4 (T) \"Tape 7\" 00.00.00.00/0000 00.00.00.00/0000 1 1\n" +
                           Source(3, "URL:file://localhost/C:/Elsewhere/one.wav") + Source(1, "D:\\x\\two.wav") +
                           Source(2, "URL:file://localhost/C:/Deep/sub/three.wav") +
                           "</SOURCE_INDEX>\n<EVENT_LIST>\n"
                           "(Entry) 1 (Cut) I 1 1 1 00.00.00.00/0000 00.00.00.00/0000 00.00.00.10/0000 _\n"
                           "(Entry) 2 (Cut) I 2 1 1 00.00.00.00/0000 00.00.00.10/0000 00.00.00.20/0000 _\n"
                           "(Entry) 3 (Cut) I 3 1 1 00.00.00.00/0000 00.00.00.20/0000 00.00.01.00/0000 _\n"
                           "(Entry) 4 (Cut) T 4 1 1 00.00.00.00/0000 00.00.01.00/0000 00.00.01.10/0000 _\n"
                           "</EVENT_LIST>\n</ADL>\n";
  RecordingSeam seam;
  ASSERT_EQ(Read(list, seam), "");
  ASSERT_EQ(seam.clips.size(), 4u);
  EXPECT_EQ(seam.clips[0].file, u"Q:\\two.wav");
  EXPECT_EQ(seam.clips[1].file, u"Q:\\sub\\three.wav");
  EXPECT_EQ(seam.clips[2].file, u"Q:\\one.wav");
  EXPECT_EQ(seam.clips[3].file, u"") << "a tape source is offline";
  EXPECT_FALSE(seam.clips[3].clip.guid.IsNull());
  EXPECT_EQ(seam.title, u"Reel One");
  EXPECT_EQ(seam.rate.numerator, 48000);
  EXPECT_EQ(seam.fps.GetNumerator(), 25);
  for (const std::u16string& line : m_ui.Transcript()) {
    EXPECT_EQ(line.find(u"question"), std::u16string::npos) << plat::Utf16ToUtf8(line);
  }
}

TEST_F(AdlReaderTest, ASourceOnTheListsDriveIsFoundAndTheOfflineQuestionIsAskedOnce) {
  ASSERT_TRUE(Sox("Media/take.wav", 1, 1.0));
  const std::string list = std::string(kHeader) + "<SOURCE_INDEX>\n" +
                           Source(1, "URL:file://localhost/C:/Media/take.wav") + Source(2, "URL:file:gone1.wav") +
                           Source(3, "gone2.wav") + "</SOURCE_INDEX>\n</ADL>\n";
  m_ui.PushAnswer(u"cancel");
  m_ui.PushAnswer(u"yes");
  RecordingSeam seam;
  ASSERT_EQ(Read(list, seam), "");
  ASSERT_EQ(seam.files.size(), 1u);
  EXPECT_EQ(seam.files.begin()->second, u"Q:\\Media\\take.wav");
  int questions = 0;
  for (const std::u16string& line : m_ui.Transcript()) {
    if (line.find(u"unfound clips offline") != std::u16string::npos) ++questions;
  }
  EXPECT_EQ(questions, 1);
}

TEST_F(AdlReaderTest, FadesGainsNamesAndChannelsBecomeClipsAndDissolves) {
  ASSERT_TRUE(Sox("st.wav", 2, 4.0));
  const std::string events =
      "<SOURCE_INDEX>\n" + Source(1, "st.wav") +
      "</SOURCE_INDEX>\n<EVENT_LIST>\n"
      "(Entry) 1 (Cut) I 1 1~2 3~4 00.00.00.00/0000 00.00.01.00/0000 00.00.03.00/0000 _\n"
      "  (Infade) 00.00.01.00/0000 LIN _ _ _ _ _ _\n"
      "  (Outfade) 00.00.00.12/0000 CURVE 1.0 -45.0 2.0\n"
      "  (Gain) _ -6.02\n"
      "  (Rem) SOURCE \"not the name\"\n"
      "  (Rem) NAME \"Take\"\n"
      "(Entry) 2 (Cut) I 1 1 1 00.00.00.00/0000 00.00.03.00/0000 00.00.04.00/0000 _\n"
      "  (Infade) 00.00.00.10/0000 LIN\n"
      "  (Xfade) 1 00.00.02.20/0000 00.00.03.05/0000 _ _ _\n"
      "  /* (Outfade) 00.00.01.00/0000 LIN _ _ _ */\n"
      "</EVENT_LIST>\n"
      "<NUENDO_CUELIST>\n  00.00.02.00/0000 \"Cue A\"\n</NUENDO_CUELIST>\n</ADL>\n";
  RecordingSeam dissolves, onClips;
  ASSERT_EQ(Read(std::string(kHeader) + events, dissolves, false), "");
  ASSERT_EQ(Read(std::string(kHeader) + events, onClips, true), "");
  ASSERT_EQ(dissolves.clips.size(), 2u);
  ASSERT_EQ(onClips.clips.size(), 2u);

  const RecordedClip& a = onClips.clips[0];
  EXPECT_TRUE(a.stereo) << "source 1~2 on tracks 3~4 of a stereo file";
  EXPECT_EQ(a.clip.track, 2);
  EXPECT_EQ(Samples(a.clip.position), 48000);
  EXPECT_EQ(Samples(a.clip.lengthPtu), 96000);
  EXPECT_EQ(Samples(a.fadeIn.length), 48000);
  EXPECT_EQ(a.fadeIn.level, -60);
  EXPECT_EQ(Samples(a.fadeOut.length), 23040);
  EXPECT_EQ(a.fadeOut.level, -45);
  EXPECT_EQ(a.gain, -60);
  EXPECT_EQ(a.clip.name, u"Take");
  EXPECT_TRUE(onClips.dissolves.size() == 1 && onClips.dissolves[0].kind == 1000);

  const RecordedClip& b = dissolves.clips[0];
  EXPECT_EQ(Samples(b.clip.position), 96000) << "the clip starts after its in-fade";
  EXPECT_EQ(Samples(b.clip.sourceIn), 48000);
  EXPECT_EQ(Samples(b.clip.lengthPtu), 96000 - 48000 - 23040);
  EXPECT_EQ(Samples(b.fadeIn.length), 0);
  EXPECT_EQ(b.fadeIn.level, -60) << "the dissolve keeps the list's shape";
  EXPECT_EQ(b.fadeOut.level, -45);
  // Both tracks of the stereo cut fade; the crossfade of the mono cut is on its track.
  ASSERT_EQ(dissolves.dissolves.size(), 5u);
  EXPECT_EQ(dissolves.dissolves[0].track, 2);
  EXPECT_EQ(dissolves.dissolves[1].track, 3);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(dissolves.dissolves[i].start, 48000);
    EXPECT_EQ(dissolves.dissolves[i].length, 48000);
    // Each fade is its clip's alone: a neighbour that butts onto it takes no part.
    EXPECT_EQ(dissolves.dissolves[i].kind, VDataPush::kFadeInOnly);
    EXPECT_EQ(dissolves.dissolves[2 + i].start, 3 * 48000 - 23040);
    EXPECT_EQ(dissolves.dissolves[2 + i].length, 23040);
    EXPECT_EQ(dissolves.dissolves[2 + i].kind, VDataPush::kFadeOutOnly);
  }
  EXPECT_EQ(dissolves.dissolves[4].kind, 1000);
  EXPECT_EQ(dissolves.dissolves[4].track, 0);
  EXPECT_EQ(dissolves.dissolves[4].start, 2 * 48000 + 20 * 1920);
  EXPECT_EQ(dissolves.dissolves[4].length, 10 * 1920);
  EXPECT_EQ(Samples(dissolves.clips[1].clip.position), 3 * 48000) << "a fade of shape only adds nothing";
  ASSERT_EQ(dissolves.locators.size(), 1u);
  EXPECT_EQ(dissolves.locators[0], "96000:0:Cue A");
}

TEST_F(AdlReaderTest, AnIntegerSourceOffsetResetsTheOffset) {
  const std::string events =
      "<EVENT_LIST>\n(Entry) 1 (Cut) I 9 1 1 00.00.00.00/0000 00.00.01.00/0000 00.00.02.00/0000 _\n"
      "</EVENT_LIST>\n</ADL>\n";
  RecordingSeam withText, withNumber;
  ASSERT_EQ(Read(std::string(kHeader) + "<SYSTEM>\n(SYS_SRC_OFFSET) 00.00.01.00/0000\n</SYSTEM>\n" + events,
                 withText),
            "");
  ASSERT_EQ(Read(std::string(kHeader) + "<SYSTEM>\n(SYS_SRC_OFFSET) 00.00.01.00/0000\n(SYS_SRC_OFFSET) 5\n</SYSTEM>\n" +
                     events,
                 withNumber),
            "");
  ASSERT_EQ(withText.clips.size(), 1u);
  ASSERT_EQ(withNumber.clips.size(), 1u);
  EXPECT_EQ(Samples(withText.clips[0].clip.position), 96000);
  EXPECT_EQ(Samples(withNumber.clips[0].clip.position), 48000);
}

TEST_F(AdlReaderTest, TextsLongerThanTheirFieldsAreCut) {
  const std::string longName(300, 'n');
  const std::string list = std::string(kHeader) +
                           "<EVENT_LIST>\n(Entry) 1 (Cut) I 9 1 1 00.00.00.00/0000 00.00.01.00/0000 00.00.02.00/0000 _\n"
                           "  (Rem) NAME \"" + longName + "\"\n</EVENT_LIST>\n<NUENDO_CUELIST>\n  00.00.01.00/0000 \"" +
                           longName + "\"\n</NUENDO_CUELIST>\n</ADL>\n";
  RecordingSeam seam;
  ASSERT_EQ(Read(list, seam), "");
  ASSERT_EQ(seam.clips.size(), 1u);
  EXPECT_EQ(seam.clips[0].clip.name, std::u16string(AES31BisonReader::kFieldLength, u'n'));
  ASSERT_EQ(seam.locators.size(), 1u);
  EXPECT_EQ(seam.locators[0], "48000:0:" + std::string(AES31BisonReader::kFieldLength, 'n'));
}

TEST_F(AdlReaderTest, NarrowTextsAreUtf8ElseWindows1252) {
  const std::string list = std::string(kHeader) +
                           "<EVENT_LIST>\n(Entry) 1 (Cut) I 9 1 1 00.00.00.00/0000 00.00.01.00/0000 00.00.02.00/0000 _\n"
                           "  (Rem) NAME \"Caf\xc3\xa9\"\n"
                           "(Entry) 2 (Cut) I 9 1 1 00.00.00.00/0000 00.00.02.00/0000 00.00.03.00/0000 _\n"
                           "  (Rem) NAME \"Caf\xe9 \x80\"\n</EVENT_LIST>\n</ADL>\n";
  RecordingSeam seam;
  ASSERT_EQ(Read(list, seam), "");
  ASSERT_EQ(seam.clips.size(), 2u);
  EXPECT_EQ(seam.clips[0].clip.name, u"Caf\u00e9");
  EXPECT_EQ(seam.clips[1].clip.name, u"Caf\u00e9 \u20ac");
}
