// The OpenTL reader driven through its scanner and grammar into a seam that records
// what it is given, and the writer's files read back as text and through the reader.
// Project and track files are written by hand after the public description of the
// format (folders "Track Files" and "Audio Files", HFS+ volume paths, unknown blocks).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "formats/opentl/OpenTLBisonReader.h"
#include "formats/opentl/OpenTLWriter.h"
#include "media/audio/SampleProcessing.h"
#include "media/store/VMedia.h"
#include "platform/WinText.h"
#include "platform/tests/ScopedTempFolder.h"
#include "runtime/AppFolders.h"
#include "runtime/TimeDomain.h"

namespace {

// Converts through seconds and rounds to the nearest sample, so that a time a fraction of a sample
// off still compares equal. One second of PTU gives 48000 at the default rate.
int64_t Samples(const SAMPLE64& t, double rate = 48000) {
  return std::llround(double(t.GetPtu()) * rate / double(kPtuPerSecond));
}

/// What the reader gives the seam, in the terms the tests check.
class Seam : public VDataPush {
 public:
  // One recorded AddClip call. The order of the fields matters: AddClip and the round-trip test
  // fill them by position.
  struct Clip {
    int32_t track;
    int64_t start, length, offset, fadeIn, fadeOut;  // samples at 48 kHz
    int32_t gain;
    bool muted;
    std::string name, media;
  };
  void NewProject(const char16_t* name, int32_t, int32_t, const char16_t*) override { project = plat::Utf16ToUtf8(name); }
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
  bool AddTrack(int32_t, const char16_t* name, int32_t, bool, int32_t) override {
    tracks.push_back(plat::Utf16ToUtf8(name));
    return true;
  }
  MediaGuid AddMediaPtr(const Ptr<VMedia>&, const MediaGuid& guid) override { return guid; }
  // Each call makes a new guid from the number of names known so far, so two lookups of one file
  // would give two media. The name is kept with "found:" before it, without its folder, and the
  // count lets tests check that the reader asks once per file.
  MediaGuid GetMediaGuidForFile(const char16_t* path, const char16_t*) override {
    const MediaGuid guid(uint64_t(names.size() + 1) << 48, 3);
    const std::u16string full = path;
    names[guid.ToString()] = "found:" + plat::Utf16ToUtf8(full.substr(full.find_last_of(u'\\') + 1));
    ++lookups;
    return guid;
  }
  // The reader comes here for media it could not find. The "offline:" mark tells such a clip from
  // one whose file was looked up.
  MediaGuid GetGuidForCookie(const char16_t* name, uint32_t) override {
    const MediaGuid guid = AllocMediaGuid(MediaGuid::kKindImpersonator);
    names[guid.ToString()] = "offline:" + plat::Utf16ToUtf8(name);
    return guid;
  }
  bool AddAudioMedia(const MediaGuid& guid, const SoundFileInfo*) override { return !guid.IsNull(); }
  Ptr<VMedia> GetMediaFromGuid(const MediaGuid&, const SoundFileInfo*) override { return Ptr<VMedia>(); }
  Ptr<VClip> AddClip(const PushClip& c) override {
    // A missing fade or gain is recorded as 0, and bit 0 of the first flag byte is the mute. A
    // guid that neither lookup above handed out would show as an empty media name, a null one as
    // "null".
    clips.push_back({c.track, Samples(c.position), Samples(SAMPLE64(PTU(c.lengthPtu))), Samples(c.sourceIn),
                     c.fadeIn ? Samples(c.fadeIn->length) : 0, c.fadeOut ? Samples(c.fadeOut->length) : 0,
                     c.gain ? *c.gain : 0, (c.flags[0] & 1) != 0, plat::Utf16ToUtf8(c.name),
                     c.guid.IsNull() ? "null" : names[c.guid.ToString()]});
    return Ptr<VClip>();
  }
  void AddLocator(const SAMPLE64& time, int32_t, int32_t number, const char16_t* name) override {
    // Joined as time:number:name, so a marker 3 called Hit at sample 48000 reads "48000:3:Hit" and
    // a whole list can be compared at once.
    locators.push_back(std::to_string(Samples(time)) + ":" + std::to_string(number) + ":" + plat::Utf16ToUtf8(name));
  }
  void BeginProgress(int32_t, const char16_t*, bool) override {}
  void SetProgress(int32_t) override {}
  void SetProgressText(const char16_t*) override {}
  void EndOfImport() override { ended = true; }
  void PushReservedB(int32_t) override {}
  void PushReservedC(int32_t) override {}
  void SetProjectRange(const SAMPLE64&, const SAMPLE64&) override {}

  std::string project;
  SeamRate rate{0, 0};
  FrameRate fps;
  std::vector<std::string> tracks, locators;
  std::vector<Clip> clips;
  std::map<std::u16string, std::string> names;
  int lookups = 0;
  // Set by EndOfImport alone, which lets a test tell a finished import from one that was given up
  // halfway.
  bool ended = false;
};

class OpenTlTest : public ::testing::Test {
 protected:
  void Write(const std::string& name, const std::string& text) {
    // The folders of a name such as "Track Files/T1" are made on the way. Binary mode keeps line
    // ends as given, here and in Read, which the goldens with their "\r\n" depend on.
    std::filesystem::create_directories((folder / name).parent_path());
    std::ofstream(folder / name, std::ios::binary) << text;
  }
  std::string Read(const std::string& name) {
    std::ifstream in(folder / name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  std::u16string Path(const std::string& name) { return NativeToProgramPath((folder / name).string()); }
  /// Imports "P.tl"; the error message of a file that does not read, else "".
  std::string Import(Seam& seam, bool* opened = nullptr) {
    // A fresh reader for each import, so nothing carries over between cases. `opened` is set only
    // when Open returns, and keeps its value when it throws.
    OpenTLBisonReader reader;
    try {
      const bool ok = reader.Open(Path("P.tl").c_str(), &seam);
      if (opened != nullptr) *opened = ok;
    } catch (const TL_ErrorStruct& e) {
      return e.what();
    } catch (const std::exception& e) {
      // The prefix keeps another exception from passing for the parse error that a test expects.
      return std::string("other: ") + e.what();
    }
    return std::string();
  }
  /// A project of one track whose track file "Track Files/T1" holds `trackText`.
  void OneTrack(const std::string& trackText, const std::string& header = "SMRT(4) FRRT(2)") {
    // The four backslashes in the source become two in the file, which the scanner reads as one.
    // The track file is named under C:\Old but written beside P.tl, so these imports also depend
    // on the reader finding it by way of the project's own folder.
    Write("P.tl", "PJNM(\"Proj\")\n" + header +
                      "\nTKLS {\n TRAK { TKNM(\"One\") TKIN(0) TKDS { FILE { VLTY(\"FAT-32\") VLNM(\"1A2B\") "
                      "DSNM(\"C:\\\\Old\\\\Track Files\\\\T1\") } } }\n}\n#");
    Write("Track Files/T1", trackText);
  }

  ScopedTempFolder folder{"opentl"};
};

std::string Event(const std::string& body) { return "EVNT { " + body + " }"; }

TEST_F(OpenTlTest, ScannerAndGrammarCases) {
  Write("Audio Files/a.wav", "x");
  const std::string file = "EVDS { FILE { VLTY(\"FAT-32\") DSNM(\"C:\\\\x\\\\a.wav\") } }";
  // A case with an empty error must read to the end of the import. If it names a clip as well,
  // exactly one clip must arrive, with its media found.
  struct Case {
    const char* what;
    std::string track;  // the track file
    std::string error;  // "" when it reads
    std::string name;   // the first clip's name, when it reads
  };
  // The huge event time has twenty digits: the scanner holds it at kOpenTlIntegerLimit, 2 to the
  // power of 53, and the reader then refuses it as a time, as it does the negative one. The cases
  // without a closing "#" show that a file has to end with that mark.
  const std::vector<Case> cases = {
      {"lower-case keyword skipped as unknown", "TKNM(\"T\") pjnm(\"x\") EDLS { " + Event("EDNM(\"c\") EDLN(10) " + file) + " }#", "", "c"},
      {"escaped double quote kept", "EDLS { " + Event("EDNM(\"say \\\"hi\\\"\") EDLN(10) " + file) + " }#", "", "say \"hi\""},
      {"doubled backslashes read as one", "EDLS { " + Event("EDNM(\"a\\\\b\") EDLN(10) " + file) + " }#", "", "a\\b"},
      {"word of the letters a c e p s is an identifier", "space(1) EDLS { " + Event("EDNM(\"s\") EDLN(10) " + file) + " }#", "", "s"},
      {"unknown blocks skipped", "TPMD { FILE(\"x\") GNEV { MUPT(1) } 12(3) } EDLS { " +
           Event("VTTB { ab(1.5) } EDNM(\"u\") EDLN(10) " + file) + " }#", "", "u"},
      {"comments skipped", "/* a \n comment */ EDLS { " + Event("EDNM(\"m\") EDLN(10) " + file) + " }#", "", "m"},
      {"gain and mute lists read", "GNLS { GNEV { GNPT(1) GNLV(0.5) } } MULS { MUEV { MUPT(2) MULV(1) } } EDLS { }#", "", ""},
      {"empty event list accepted", "TKNM(\"T\") STTM(0) EDLS { }#", "", ""},
      {"file without # fails", "EDLS { }", "parse error", ""},
      {"truncated string fails", "TKNM(\"abc", "parse error", ""},
      {"keyword with a wrong value fails", "EDLS { EVNT { EDPT(\"x\") } }#", "parse error", ""},
      {"huge number refused", "EDLS { " + Event("EDPT(99999999999999999999) EDLN(10)") + " }#", "event time out of range", ""},
      {"negative time refused", "EDLS { " + Event("EDPT(-5) EDLN(10)") + " }#", "event time out of range", ""},
      {"deep nesting refused", "XY" + std::string(30000, '{') + "#", "parse error", ""},
      {"deep unknown blocks refused", "XY {" + [] {
         // Builds 20000 unknown blocks, one inside the other and none closed. The parser has to
         // stop with an error of its own at some depth instead of using up memory or the call
         // stack.
         std::string s;
         for (int i = 0; i < 20000; ++i) s += "ab {";
         return s;
       }() + "#", "parser stack overflow", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OneTrack(c.track);
    Seam seam;
    EXPECT_EQ(Import(seam), c.error);
    if (!c.name.empty()) {
      ASSERT_EQ(seam.clips.size(), 1u);
      EXPECT_EQ(seam.clips[0].name, c.name);
      EXPECT_EQ(seam.clips[0].media, "found:a.wav");
    }
    if (c.error.empty()) {
      EXPECT_TRUE(seam.ended);
    }
  }
}

TEST_F(OpenTlTest, LongTokensAreBounded) {
  // A string of 4 MB is cut, an identifier of 4 MB skipped; neither grows the scanner.
  OneTrack("TKNM(\"" + std::string(4 << 20, 'n') + "\") " + std::string(4 << 20, 'w') + "(1) EDLS { }#");
  // Passing here means that both 4,194,304-character tokens were read without an error; the cut
  // name itself is not compared.
  Seam seam;
  EXPECT_EQ(Import(seam), "");
  // An event name of 100000 characters, far over the 1023 that are kept, in an event with neither
  // length nor media, followed by 9000 end marks where one would do. None of this may fail the
  // import.
  OneTrack("EDLS { " + Event("EDNM(\"" + std::string(100000, 'n') + "\")") + " }" + std::string(9000, '#'));
  EXPECT_EQ(Import(seam), "");
}

TEST_F(OpenTlTest, ProjectValuesAndMarkers) {
  // The rate is held as a fraction, because some codes stand for rates that are no whole number of
  // Hz: 44100000/1001 is about 44055.94.
  struct Case {
    const char* header;
    SeamRate rate;
    int32_t fpsNumerator, fpsDenominator;
    bool drop;
  };
  // The rows also pin the drop-frame flag apart from the rate: code 1 is 30 fps with drop frame
  // and code 0 is 30 fps without. In the last row SMRT(99) is passed over and the later SMRT(1)
  // still takes effect.
  const Case cases[] = {
      {"SMRT(68) FRRT(5)", {96000, 1}, 30000, 1001, true},
      {"SMRT(65) FRRT(0)", {88200, 1}, 30, 1, false},
      {"SMRT(0) FRRT(1)", {44100000, 1001}, 30, 1, true},
      {"SMRT(77) FRRT(3)", {1200000000, 11988}, 24, 1, false},
      {"SMRT(99) FRRT(9) SMRT(1)", {44100, 1}, 25, 1, false},  // unknown codes keep the rate
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    OneTrack("EDLS { }#", c.header);
    Seam seam;
    ASSERT_EQ(Import(seam), "");
    // Numerator and denominator are compared one by one, so an equal rate written as another
    // fraction would fail.
    EXPECT_EQ(seam.rate.numerator, c.rate.numerator);
    EXPECT_EQ(seam.rate.denominator, c.rate.denominator);
    EXPECT_EQ(seam.fps.GetNumerator(), c.fpsNumerator);
    EXPECT_EQ(seam.fps.GetDenominator(), c.fpsDenominator);
    EXPECT_EQ(seam.fps.IsDropFrame(), c.drop);
    EXPECT_EQ(seam.project, "Proj");
  }
  // The second marker gives a point and nothing else. It must come out with number 0 and no name,
  // which shows that the values of the marker before it do not leak into it.
  Write("P.tl", "PJNM(\"M\") SMRT(4) MKLS { MARK { MKNB(3) MKPT(48000) MKNM(\"Hit\") } MARK { MKPT(5) } } #");
  Seam seam;
  ASSERT_EQ(Import(seam), "");
  EXPECT_EQ(seam.locators, (std::vector<std::string>{"48000:3:Hit", "5:0:"}));
}

TEST_F(OpenTlTest, EventsBecomeClipsWithFadesGainsAndOneMediaAFile) {
  Write("Audio Files/a.wav", "x");
  const std::string a = "EVDS { FILE { VLTY(\"FAT-32\") DSNM(\"C:\\\\Session\\\\a.wav\") } }";
  // Four events on one track: ramps at unity gain, a muted one at reduced gain, one whose file
  // does not exist, and one with gain 0. Three of them use a.wav.
  OneTrack("TKNM(\"One\") STTM(0) EDLS {\n" +
           Event("EDNM(\"first\") EDPT(1000) EDLN(10000) RULN(480) RUOF(240) RDLN(100) RDOF(50) INGN(1.000000) "
                 "FNGN(1.000000) DSOF(760) " + a) +
           "\n" + Event("EDNM(\"second\") EDPT(20000) EDLN(500) INGN(0.501188) FNGN(0.501188) EVMU(1) " + a) + "\n" +
           Event("EDNM(\"gone\") EDPT(30000) EDLN(500) EVDS { FILE { DSNM(\"C:\\\\Else\\\\missing.wav\") } }") +
           "\n" + Event("EDNM(\"silent\") EDPT(40000) EDLN(500) INGN(0.0) FNGN(0.0) " + a) + "\n}#");
  Seam seam;
  bool opened = false;
  ASSERT_EQ(Import(seam, &opened), "");
  EXPECT_TRUE(opened);
  ASSERT_EQ(seam.clips.size(), 4u);
  // The ramps lie before and after the clip's body (1240, 9710 long, offset 1000): the
  // clip is widened over them and takes them as its fades.
  const Seam::Clip& first = seam.clips[0];
  // The ramp offsets are the parts of the ramps inside the event: 1000 + 240 = 1240 starts the
  // body, and 10000 - 240 - 50 = 9710 is its length. Widened by 480 before and 100 after, the clip
  // starts at 760, is 10290 long and reads its source from 1000 - 480 = 520.
  EXPECT_EQ(first.start, 1240 - 480);
  EXPECT_EQ(first.length, 10000 - 240 - 50 + 480 + 100);
  EXPECT_EQ(first.offset, 1000 - 480);
  EXPECT_EQ(first.fadeIn, 480);
  EXPECT_EQ(first.fadeOut, 100);
  EXPECT_EQ(first.gain, 0);
  EXPECT_FALSE(first.muted);
  // Gains arrive in tenths of a dB: 20 * log10(0.501188) is about -6.0 dB, which gives -60.
  EXPECT_EQ(seam.clips[1].gain, -60);
  EXPECT_TRUE(seam.clips[1].muted);
  // The missing file does not add to the count, since it goes through GetGuidForCookie.
  EXPECT_EQ(seam.lookups, 1) << "two events on one file share one media";
  EXPECT_EQ(seam.clips[1].media, "found:a.wav");
  EXPECT_EQ(seam.clips[2].media, "offline:missing.wav") << "an unfound file gives an offline clip";
  // A factor of 0 has no finite value in dB, so it must come out as the fixed silence value.
  EXPECT_EQ(seam.clips[3].gain, kSilenceTenthsDb);
  EXPECT_EQ(seam.tracks, (std::vector<std::string>{"One"}));
}

TEST_F(OpenTlTest, ListAtItsOwnRateLandsAtItsTimes) {
  // The file lies directly beside the project and not in "Audio Files", so that place is covered
  // too.
  Write("a.wav", "x");
  OneTrack("EDLS { " + Event("EDNM(\"c\") EDPT(44100) EDLN(22050) EVDS { FILE { DSNM(\"a.wav\") } }") + " }#",
           "SMRT(1)");
  // The list counts at 44.1 kHz while the system runs at 48 kHz. Sample 44100 is one second and
  // must land at 48000; the length of 22050 is half a second and gives 24000. Taking the numbers
  // over unchanged would fail both checks.
  SetSystemSampleRate(48000, 1);
  Seam seam;
  ASSERT_EQ(Import(seam), "");
  ASSERT_EQ(seam.clips.size(), 1u);
  EXPECT_EQ(seam.clips[0].start, 48000);
  EXPECT_EQ(seam.clips[0].length, 24000);
  EXPECT_EQ(seam.clips[0].media, "found:a.wav");
}

TEST_F(OpenTlTest, TrackFilesAreFoundBesideTheProject) {
  // `written` is the path as the project file spells it, with its backslashes doubled, and
  // `stored` is where the track file really lies in the test folder.
  struct Case {
    const char* what;
    std::string volume, written, stored;
  };
  const Case cases[] = {
      {"in Track Files", "FAT-32", "D:\\\\Any\\\\Track Files\\\\Song_A", "Track Files/Song_A"},
      {"beside the project", "FAT-32", "Song_A", "Song_A"},
      {"HFS+ path", "HFS+", "Macintosh HD:Users:me:Song:Song_A", "Song_A"},
      {"HFS+ name found with .txt", "HFS+", "Macintosh HD:Song:Song_A", "Song_A.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Removes what the case before left behind; otherwise its track file could be found and the
    // next case would pass for the wrong reason.
    std::filesystem::remove_all(folder / "Track Files");
    std::filesystem::remove(folder / "Song_A");
    std::filesystem::remove(folder / "Song_A.txt");
    Write("P.tl", "PJNM(\"S\") TKLS { TRAK { TKNM(\"A\") TKIN(0) TKDS { FILE { VLTY(\"" + c.volume +
                      "\") DSNM(\"" + c.written + "\") } } } } #");
    // An empty event list is enough, because the test asks only whether the file is found and
    // read.
    Write(c.stored, "TKNM(\"A\") EDLS { }#");
    Seam seam;
    bool opened = false;
    EXPECT_EQ(Import(seam, &opened), "");
    EXPECT_TRUE(opened);
  }
  // Not found and nobody to ask: the import ends unfinished.
  Write("P.tl", "PJNM(\"S\") TKLS { TRAK { TKDS { FILE { DSNM(\"..\") } } } } #");
  Seam seam;
  // Starts as true, so the false checked below can only come from Open returning it. The import
  // ends without an exception, and the seam is not told that it is finished.
  bool opened = true;
  EXPECT_EQ(Import(seam, &opened), "");
  EXPECT_FALSE(opened);
  EXPECT_FALSE(seam.ended);
}

/// The writer's calls for one project; answers the project file's text.
class OpenTlWriterTest : public OpenTlTest {};

TEST_F(OpenTlWriterTest, HeaderGoldens) {
  // The expected text holds the whole file, so the order of the header lines and the "\r\n" ends
  // are pinned as well.
  struct Case {
    int32_t rate, code;
    bool drop;
    const char* expected;
  };
  // The last row has a rate and a rate code that are not in the tables and fall back to SMRT(4)
  // and FRRT(2). No track is begun, so there is no track list and "#" follows the last header line
  // directly.
  const Case cases[] = {
      {96000, 1, false, "PJNM(\"A'b\")\r\nSMRT(68)\r\nFRRT(2)\r\nSASI(2)\r\nSNTY(\"WAV\")\r\nPUSQ(0)\r\nTKSQ(0)#"},
      {88200, 0, false, "PJNM(\"A'b\")\r\nSMRT(65)\r\nFRRT(3)\r\nSASI(2)\r\nSNTY(\"WAV\")\r\nPUSQ(0)\r\nTKSQ(0)#"},
      {48000, 2, true, "PJNM(\"A'b\")\r\nSMRT(4)\r\nFRRT(5)\r\nSASI(2)\r\nSNTY(\"WAV\")\r\nPUSQ(0)\r\nTKSQ(0)#"},
      {44100, 4, true, "PJNM(\"A'b\")\r\nSMRT(1)\r\nFRRT(1)\r\nSASI(2)\r\nSNTY(\"WAV\")\r\nPUSQ(0)\r\nTKSQ(0)#"},
      {32000, 7, false, "PJNM(\"A'b\")\r\nSMRT(4)\r\nFRRT(2)\r\nSASI(2)\r\nSNTY(\"WAV\")\r\nPUSQ(0)\r\nTKSQ(0)#"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    OpenTLWriter writer;
    // Each case writes to the same Out.tl, so from the second one on the writer also has to
    // replace a finished file.
    ASSERT_TRUE(writer.Open(Path("Out.tl").c_str()));
    // The double quote in the name comes out as an apostrophe in the expected PJNM line.
    ASSERT_TRUE(writer.WriteHeader(c.rate, u"A\"b", c.code, c.drop));
    ASSERT_TRUE(writer.Close());
    EXPECT_EQ(Read("Out.tl"), c.expected);
  }
  EXPECT_TRUE(std::filesystem::is_directory(folder / "Track Files"));
  EXPECT_TRUE(std::filesystem::is_directory(folder / "Audio Files"));
}

TEST_F(OpenTlWriterTest, EventsAndTrackFiles) {
  // Exports the same project twice. The track name "Dia:1" gives the file Out_Dia_1; the second
  // pass finds that name taken and writes Out_Dia_11, which the new project file must then name.
  for (int pass = 0; pass < 2; ++pass) {
    OpenTLWriter writer;
    ASSERT_TRUE(writer.Open(Path("Out.tl").c_str()));
    ASSERT_TRUE(writer.WriteHeader(48000, u"Out", 1, false));
    ASSERT_TRUE(writer.BeginTrack(0, u"Dia:1"));
    ASSERT_TRUE(writer.AddEvent(u"c1", 48000, 1000, 480, 96000, 0, 0.0f, u"C:\\Audio\\a.wav"));
    ASSERT_TRUE(writer.AddEvent(u"c2", 0, 100, 480, 2000, 0, -6.0f, u"C:\\Audio\\a.wav"));
    ASSERT_TRUE(writer.Close());
  }
  const std::string project = Read("Out.tl");
  EXPECT_NE(project.find("TKLS\r\n{\r\n   TRAK\r\n   {\r\n      TKNM(\"Dia:1\")\r\n      TKIN(0)"), std::string::npos);
  EXPECT_NE(project.find("Track Files\\\\Out_Dia_11\")"), std::string::npos) << "a second export appends 1";
  // The last four characters close the track list and end the file, with no line end after the
  // "#".
  EXPECT_EQ(project.substr(project.size() - 4), "\r\n}#");
  // This is the track file of the first pass, which the second export must have left alone.
  const std::string track = Read("Track Files/Out_Dia_1");
  // rfind with position 0 can match only at the very start, so this checks what the file begins
  // with.
  EXPECT_EQ(track.rfind("TKNM(\"Dia:1\")\r\nSTTM(0)\r\nEDLS\r\n{\r\n   EVNT\r\n   {\r\n      EDNM(\"c1\")", 0), 0u);
  // Half of the 480-sample fade, 240, is moved into the event: 48000 - 240 = 47760 for its start,
  // 96000 + 240 = 96240 for its length and 1000 - 240 = 760 for its source offset. The gain of -6
  // dB is the factor 0.501187233628.
  for (const char* line : {"EDPT(47760)", "EDLN(96240)", "RULN(480)", "RUOF(240)", "RDLN(0)", "RDOF(0)",
                           "DSOF(760)", "INGN(1.000000000000)", "DSNM(\"C:\\\\Audio\\\\a.wav\")",
                           "INGN(0.501187233628)"}) {
    EXPECT_NE(track.find(std::string("      ") + line), std::string::npos) << line;
  }
  // A clip at the start with a fade-in: no half fade before it, no time near 4.29e9.
  EXPECT_NE(track.find("EDNM(\"c2\")\r\n      EDPT(0)\r\n      EDLN(2000)\r\n      RULN(480)\r\n      RUOF(0)"),
            std::string::npos);
  // Taking 240 from 0 in unsigned 32-bit arithmetic would give 4294967056, which this search would
  // catch.
  EXPECT_EQ(track.find("42949"), std::string::npos);
  EXPECT_EQ(track.back(), '#');
}

TEST_F(OpenTlWriterTest, WrittenProjectReadsBack) {
  OpenTLWriter writer;
  ASSERT_TRUE(writer.Open(Path("RT.tl").c_str()));
  ASSERT_TRUE(writer.WriteHeader(48000, u"RT", 1, false));
  // The media has to exist when the project is read back, or the clips would come out as offline
  // ones.
  Write("Audio Files/a.wav", "x");
  const std::u16string media = Path("Audio Files/a.wav");
  ASSERT_TRUE(writer.BeginTrack(0, u"One"));
  ASSERT_TRUE(writer.AddEvent(u"x", 0, 10, 480, 4800, 960, 0.0f, media));
  // The odd fade of 301 samples cannot be halved evenly, so the two parts that are written must
  // still add up to the whole when they are read.
  ASSERT_TRUE(writer.AddEvent(u"y", 9000, 2000, 301, 4800, 0, -6.0f, media));
  ASSERT_TRUE(writer.BeginTrack(1, u"Two"));
  ASSERT_TRUE(writer.AddEvent(u"z", 100, 0, 0, 100, 0, -20.0f, media));
  ASSERT_TRUE(writer.Close());
  // Import opens P.tl. Only the project file is renamed; the track files keep their names because
  // the project refers to them by those.
  std::filesystem::rename(folder / "RT.tl", folder / "P.tl");
  Seam seam;
  ASSERT_EQ(Import(seam), "");
  ASSERT_EQ(seam.clips.size(), 3u);
  // The events' bodies come back widened over their fades (as far as the media and the
  // start of the time allow).
  const Seam::Clip want[] = {{0, 0, 4800 + 960, 10, 480, 960, 0, false, "x", "found:a.wav"},
                             {0, 9000 - 301, 4800 + 301, 2000 - 301, 301, 0, -60, false, "y", "found:a.wav"},
                             {1, 100, 100, 0, 0, 0, -200, false, "z", "found:a.wav"}};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const Seam::Clip& got = seam.clips[i];
    EXPECT_EQ(got.track, want[i].track);
    EXPECT_EQ(got.start, want[i].start);
    EXPECT_EQ(got.length, want[i].length);
    EXPECT_EQ(got.offset, want[i].offset);
    EXPECT_EQ(got.fadeIn, want[i].fadeIn);
    EXPECT_EQ(got.fadeOut, want[i].fadeOut);
    EXPECT_EQ(got.gain, want[i].gain);
    EXPECT_EQ(got.name, want[i].name);
    EXPECT_EQ(got.media, want[i].media);
  }
  // Three events in two track files share one lookup, so the reader must keep its media across
  // tracks.
  EXPECT_EQ(seam.lookups, 1);
}

}  // namespace
