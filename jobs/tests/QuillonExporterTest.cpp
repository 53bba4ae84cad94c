// The interchange exports: the audio files each target writes (checked against sox's
// own reading of the source), the edit lists' events with their fades and opened group
// clips, the QN4 packing, the frame-rate codes, the consolidation that is undone and
// the refusals.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "formats/adl/AES31BisonReader.h"
#include "formats/opentl/OpenTLBisonReader.h"
#include "formats/project/Aes31Export.h"
#include "formats/project/EditEngineDataPushPull.h"
#include "formats/qn4/QN4BisonReader.h"
#include "jobs/QuillonExporter.h"
#include "media/store/DataSourceManager.h"
#include "media/store/WaveSound.h"
#include "media/store/WindowsDevice.h"
#include "platform/DriveTable.h"
#include "platform/ReplaceFile.h"
#include "runtime/ConfigSections.h"
#include "timeline/edit/tests/ProjectTestSupport.h"
#include "timeline/model/EditList.h"
#include "timeline/model/GroupClip.h"
#include "timeline/model/SimpleClip.h"
#include "timeline/model/tests/ClipTestSupport.h"
#include "timeline/model/tests/SamplePathTestSupport.h"

namespace {

namespace fs = std::filesystem;
using projecttest::FileBytes;

// Succeeds only when the shell finds sox on the PATH. Tests that build their sources with sox ask
// this first and skip, so a machine without it reports skipped tests instead of failed ones.
bool QxHaveSox() { return std::system("command -v sox >/dev/null 2>&1") == 0; }

/// What sox reads of `source` as raw samples with `options`.
std::vector<uint8_t> QxSoxRaw(const fs::path& source, const std::string& options, const std::string& effects = "") {
  // The raw file lies beside the source under a longer name, so the reference never overwrites the
  // file it is read from, and it is removed again before returning.
  const fs::path raw = source.parent_path() / (source.filename().string() + ".sox.raw");
  // The -D option turns off sox's dither. With dither the low bits would carry noise and a
  // byte-for-byte comparison with an exported file could not hold.
  const std::string line =
      "sox -D '" + source.string() + "' -t raw " + options + " '" + raw.string() + "' " + effects;
  std::vector<uint8_t> bytes;
  // When sox fails the result stays empty, so a comparison with an export that holds samples fails
  // instead of passing by accident.
  if (std::system(line.c_str()) == 0) bytes = FileBytes(raw);
  fs::remove(raw);
  return bytes;
}

// Reads the file unchanged in binary mode. A file that cannot be opened gives an empty text, which
// shows up in the tests as counts of 0.
std::string QxText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Counts matches that may overlap, because each search resumes one character after the last hit:
// "aa" is found twice in "aaa". The patterns given here must therefore be distinct enough not to
// occur inside other words of the list.
int QxCount(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

/// The data chunk of a WAV file.
std::vector<uint8_t> QxWavData(const fs::path& path) {
  // Walks the RIFF chunks from byte 12, just after the RIFF tag, the size and the WAVE tag. Each
  // chunk has a 4-byte name and a 4-byte little-endian size, so the data is found whether or not a
  // bext or other chunk comes first.
  const std::vector<uint8_t> b = FileBytes(path);
  for (size_t at = 12; at + 8 <= b.size();) {
    const uint32_t size = uint32_t(b[at + 4]) | uint32_t(b[at + 5]) << 8 | uint32_t(b[at + 6]) << 16 |
                          uint32_t(b[at + 7]) << 24;
    if (std::string(b.begin() + long(at), b.begin() + long(at) + 4) == "data") {
      // The end is clamped to the file, so a header that claims more data than there is gives a
      // short result instead of reading past the buffer.
      return std::vector<uint8_t>(b.begin() + long(at) + 8, b.begin() + long(std::min<size_t>(b.size(), at + 8 + size)));
    }
    // RIFF chunks are padded to an even length and the pad byte is not in the size: a chunk of 5
    // bytes moves the walk on by 8 + 5 + 1 = 14.
    at += 8 + size + (size & 1);
  }
  return {};
}

// Fixture for the exporters. Sources are made in the test's folder, laid on audio tracks through
// Clip and Put, and exported to names from Out, so the same relative name can be looked up under
// the folder afterwards.
class QuillonExporterTest : public projecttest::ProjectTest {
 protected:
  void SetUp() override {
    ProjectTest::SetUp();
    // The consolidation settings are a global that one test switches on. Resetting and saving them
    // before each test keeps that choice from changing how much audio the next test's export
    // writes.
    g_consolidationConfig = ConsolidationConfig();
    SaveConsolidationConfig();
  }
  /// A file made by sox of `channels` channels, `seconds` long, at `rate`, and its sound.
  Ptr<VSound> SoxSound(const std::string& name, int channels, double seconds, int rate = 48000,
                       const std::string& encoding = "-b 16 -e signed") {
    // The name may hold a subfolder such as "drive/mono.wav"; that folder has to exist already,
    // since sox does not create it.
    const fs::path path = folder / name;
    std::string remix;
    // Synthesises from no input, with a different tone for each channel: in a stereo file channel
    // 0 holds 440 Hz and channel 1 holds 1000 Hz. An export that mixed up the channels would
    // therefore differ from sox's reading.
    const std::string command = "sox -D -n -r " + std::to_string(rate) + " " + encoding + " -c " +
                                std::to_string(channels) + " '" + path.string() + "' synth " + std::to_string(seconds) +
                                " sine 440 sine 1000 sine 220 gain -3";
    // A null sound stands for failure here and below, so callers assert on the result before they
    // build clips from it.
    if (std::system(command.c_str()) != 0) return Ptr<VSound>();
    Ptr<WaveSound> sound(new WaveSound());
    // On a mapped drive when one holds the file.
    if (!sound->SetFilename(MappedProgramPath(path.string()).c_str())) return Ptr<VSound>();
    sound->SetOnline(true);
    return Ptr<VSound>(sound);
  }
  // Positions and lengths are in samples: start is on the timeline, offset is inside the source.
  // Channels count from 0, so channel 0 here is what sox calls "remix 1". A null sound is accepted
  // and gives a clip without media.
  Ptr<SimpleClip> Clip(const Ptr<VSound>& sound, int channel, int64_t start, int64_t offset, int64_t length,
                       const char16_t* name) {
    Ptr<SimpleClip> clip(new SimpleClip(sound));
    clip->SetMediaChannel(int16_t(channel));
    clip->SetStart(SAMPLE64(start));
    clip->SetDuration(SAMPLE64(length));
    clip->SetSourceOffset(SAMPLE64(offset));
    clip->SetName(name);
    return clip;
  }
  // The track number counts audio tracks from 0. The assertion returns only from this helper, so
  // after a failed insertion the test is marked failed but its body carries on.
  void Put(int track, const Ptr<VClip>& clip) {
    ASSERT_TRUE(engine->InsertClipOntoTrack(clip, engine->GetNthTrackOfType(EditEngine::kAudio, track), false, true,
                                            false, false));
  }
  std::u16string Out(const std::string& name) { return NativeToProgramPath((folder / name).string()); }
};

// Code 2 serves both for an exact 30000/1001 and as the fallback: 50/1 and the zero denominator
// 25/0 also give 2, and only those two write the log line.
TEST_F(QuillonExporterTest, FrameRatesMapToTheWritersCodesAndOnlyStrangeRatesLog) {
  struct Case {
    int32_t numerator, denominator, code;
    bool logs;
  };
  for (const Case c : {Case{24, 1, 0, false}, Case{25, 1, 1, false}, Case{30, 1, 4, false},
                       Case{30000, 1001, 2, false}, Case{50, 1, 2, true}, Case{25, 0, 2, true}}) {
    // The log keeps growing over the cases, so each case is judged by the difference in the count,
    // not by the total.
    const int before = QxCount(log.Text(), "Frame rate does not match perfectly");
    EXPECT_EQ(FrameRateToInterchangeCode(c.numerator, c.denominator), c.code) << c.numerator << "/" << c.denominator;
    EXPECT_EQ(QxCount(log.Text(), "Frame rate does not match perfectly") - before, c.logs ? 1 : 0) << c.numerator;
  }
}

TEST_F(QuillonExporterTest, Aes31ThreeClipsOfOneChannelShareOneBroadcastWave) {
  if (!QxHaveSox()) GTEST_SKIP() << "sox is not installed";
  MakeProject(0, 2, 0);
  const Ptr<VSound> sound = SoxSound("src.wav", 2, 1.0);
  ASSERT_TRUE(sound);
  // The clips use samples 0 to 4000, 8000 to 12000 and 100 to 2100 of the same channel. They
  // differ in range only, so one file has to serve all three.
  Put(0, Ptr<VClip>(Clip(sound, 0, 1000, 0, 4000, u"one")));
  Put(0, Ptr<VClip>(Clip(sound, 0, 9000, 8000, 4000, u"two")));
  Put(0, Ptr<VClip>(Clip(sound, 0, 20000, 100, 2000, u"three")));
  Aes31Exporter exporter(engine.get());
  ASSERT_TRUE(exporter.Run(Out("list.adl")));
  const fs::path wav = folder / "Aes Audio" / "list_0.wav";
  ASSERT_TRUE(fs::is_regular_file(wav));
  EXPECT_FALSE(fs::exists(folder / "Aes Audio" / "list_1.wav"));
  // The whole channel is expected in the file, all 48,000 samples of it, not just the ranges the
  // clips use.
  EXPECT_EQ(QxWavData(wav), QxSoxRaw(folder / "src.wav", "", "remix 1"));
  const std::vector<uint8_t> bytes = FileBytes(wav);
  // Guards the reads below, the furthest of which is byte 20 + 345 = 365. The bext chunk's header
  // takes bytes 12 to 19, so its body starts at 20.
  ASSERT_GT(bytes.size(), 400u);
  EXPECT_EQ(std::string(bytes.begin() + 12, bytes.begin() + 16), "bext");
  // The bext time reference (two 32-bit words at 338) is 0.
  for (size_t i = 20 + 338; i < 20 + 346; ++i) EXPECT_EQ(bytes[i], 0) << i;
  const std::string adl = QxText(folder / "list.adl");
  EXPECT_EQ(QxCount(adl, "(Entry)"), 3) << adl;
  EXPECT_EQ(QxCount(adl, "(Index)"), 1);
  EXPECT_EQ(QxCount(adl, "(Cut)  I 0001  1  "), 3) << adl;
  EXPECT_NE(adl.find("Aes Audio/list_0.wav"), std::string::npos) << adl;
  // The sound's index in the list counts from 1, while the number in its file name counts from 0:
  // list_0.wav goes with index 0001.
  EXPECT_EQ(exporter.GetSounds().InOrder().front()->GetIndex(), 1);
  EXPECT_FALSE(fs::exists(folder / plat::PartialFileFor(std::string("list.adl"))));
  // The list is readable as any new file is, not kept to its owner as a temporary is.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  // The process's umask can only be read by setting it, hence the set and restore above. With a
  // umask of 022 the expected mode is 0666 & ~022 = 0644.
  EXPECT_EQ(int(fs::status(folder / "list.adl").permissions()) & 0777, int(0666 & ~mask));
}

TEST_F(QuillonExporterTest, Aes31WritesACrossfadeWithItsLengthAndFadesWithTheirLevels) {
  if (!QxHaveSox()) GTEST_SKIP() << "sox is not installed";
  MakeProject(0, 2, 0);
  const Ptr<VSound> sound = SoxSound("src.wav", 1, 3.0);
  ASSERT_TRUE(sound);
  // A, a 4,800-sample crossfade into B, and C alone with a fade-in that crosses from nothing.
  Ptr<SimpleClip> a = Clip(sound, 0, 0, 0, 48000, u"A");
  a->SetFadeOutLength(SAMPLE64(int64_t(4800)));
  Ptr<SimpleClip> b = Clip(sound, 0, 43200, 48000, 48000, u"B");
  b->SetFadeInLength(SAMPLE64(int64_t(4800)));
  // B ends at 43,200 + 48,000 = 91,200, so C at 120,000 touches nothing and its fade-in has no
  // partner to cross with.
  Ptr<SimpleClip> c = Clip(sound, 0, 120000, 1000, 9600, u"C");
  c->SetFadeInLength(SAMPLE64(int64_t(960)));
  Put(0, Ptr<VClip>(a));
  Put(0, Ptr<VClip>(b));
  Put(0, Ptr<VClip>(c));
  Aes31Exporter exporter(engine.get());
  ASSERT_TRUE(exporter.Run(Out("xfade.adl")));
  const std::string adl = QxText(folder / "xfade.adl");
  EXPECT_EQ(QxCount(adl, "(Entry)"), 3) << adl;
  // One crossfade, in B's entry and naming A's, over the 4,800 samples where they overlap.
  EXPECT_EQ(QxCount(adl, "(Xfade)   "), 1) << adl;
  // The times are frames and samples at 25 frames a second, 1,920 samples a frame. The overlap
  // starts at 43,200 = 22 * 1,920 + 960, written 22/0960, and ends at 48,000, which is exactly one
  // second.
  EXPECT_NE(adl.find("(Xfade)   0001    00.00.00.22/0960   00.00.01.00/0000 _ _ _"), std::string::npos) << adl;
  // Each fade is written in the shape of its level: the straight line as LIN, any other
  // level as a curve through it.
  const int32_t level = b->GetFadeIn()->level;
  // Three fades were set, A's out, B's in and C's in, and three shapes are expected. B's level
  // stands for all of them, which holds as long as the test leaves the levels at their default.
  const std::string shape = level == -60 ? "LIN _ _ _ _ _ _" : "CURVE 0.0 ";
  EXPECT_EQ(QxCount(adl, "   " + shape), 3) << adl;
}

TEST_F(QuillonExporterTest, OpenTlWritesEachChannelOnceWithFadesAndOpenedGroups) {
  if (!QxHaveSox()) GTEST_SKIP() << "sox is not installed";
  MakeProject(0, 2, 0);
  const Ptr<VSound> sound = SoxSound("src.wav", 2, 3.0);
  ASSERT_TRUE(sound);
  // Clip A, a 4,800-sample crossfade, clip B on the first track.
  Ptr<SimpleClip> a = Clip(sound, 0, 0, 0, 48000, u"A");
  a->SetFadeOutLength(SAMPLE64(int64_t(4800)));
  Ptr<SimpleClip> b = Clip(sound, 1, 43200, 48000, 48000, u"B");
  b->SetFadeInLength(SAMPLE64(int64_t(4800)));
  Put(0, Ptr<VClip>(a));
  Put(0, Ptr<VClip>(b));
  // A group at 10 s whose material starts at its source 2 s; inside, a clip at group
  // time 2 s and one at 2.5 s, and a third channel-0 clip that shares file 0.
  Ptr<EditList> list(new EditList());
  // The clip is placed in the group's own time, not the project's. It uses channel 0 like A, and
  // the next one channel 1 like B, so opening the group must add no audio file.
  ASSERT_TRUE(list->AddClipOnTop(Ptr<VClip>(Clip(sound, 0, 96000, 1000, 12000, u"in1"))));
  ASSERT_TRUE(list->AddClipOnTop(Ptr<VClip>(Clip(sound, 1, 120000, 2000, 12000, u"in2"))));
  Ptr<GroupClip> group(new GroupClip());
  group->SetEditList(list);
  group->SetStart(SAMPLE64(int64_t(480000)));
  group->SetDuration(SAMPLE64(int64_t(48000)));
  // Together with the start this fixes the shift from group time to project time: 480,000 - 96,000
  // = 384,000 samples, or 8 s. So 96,000 becomes 480,000 and 120,000 becomes 504,000, both inside
  // the group's 48,000-sample window.
  group->SetSourceOffset(SAMPLE64(int64_t(96000)));
  Put(1, Ptr<VClip>(group));

  OpenTLExporter exporter(engine.get());
  ASSERT_TRUE(exporter.Run(Out("show.tl")));
  EXPECT_EQ(QxWavData(folder / "Audio Files" / "show_0.wav"), QxSoxRaw(folder / "src.wav", "", "remix 1"));
  EXPECT_EQ(QxWavData(folder / "Audio Files" / "show_1.wav"), QxSoxRaw(folder / "src.wav", "", "remix 2"));
  EXPECT_FALSE(fs::exists(folder / "Audio Files" / "show_2.wav"));
  EXPECT_EQ(exporter.GetSounds().GetCount(), 2);

  std::string tracks;
  // A directory is listed in no fixed order, so the track files are joined in whatever order they
  // come and the checks below go by event name, not by position.
  for (const auto& f : fs::directory_iterator(folder / "Track Files")) tracks += QxText(f.path());
  EXPECT_EQ(QxCount(tracks, "EVNT"), 4) << tracks;
  // A keeps its fade-out and B its fade-in; the crossfade is no event of its own.
  EXPECT_NE(tracks.find("\"A\""), std::string::npos);
  // Takes the name, position, fade-in length and fade-out length, which must follow in that order.
  // The lazy [\s\S] parts cross line ends, which a dot would not. An event that lacked a field
  // would swallow part of the next one, and fewer than four would be found.
  const std::regex event(R"(EDNM\(\"(\w+)\"\)[\s\S]*?EDPT\((\d+)\)[\s\S]*?RULN\((\d+)\)[\s\S]*?RDLN\((\d+)\))");
  std::map<std::string, std::vector<int64_t>> events;
  for (std::sregex_iterator it(tracks.begin(), tracks.end(), event), end; it != end; ++it) {
    events[(*it)[1]] = {std::stoll((*it)[2]), std::stoll((*it)[3]), std::stoll((*it)[4])};
  }
  // Must hold before the lookups below: asking the map for a missing name inserts an empty vector,
  // and indexing that reads out of bounds.
  ASSERT_EQ(events.size(), 4u) << tracks;
  EXPECT_EQ(events["A"][1], 0);
  EXPECT_EQ(events["A"][2], 4800);
  EXPECT_EQ(events["B"][1], 4800);
  EXPECT_EQ(events["B"][2], 0);
  // The group's material lands at 8 s plus its group times.
  EXPECT_EQ(events["in1"][0], 480000);
  EXPECT_EQ(events["in2"][0], 504000);

  // The QN4 list of the same project: A's edit fades out and B's fades in over the
  // crossfade, and so do their wave segments (the playlist's pieces beside it); the
  // crossfade has no record of its own.
  QN4Exporter qn4(engine.get());
  ASSERT_TRUE(qn4.Run(Out("show.qn")));
  const std::string qn = QxText(folder / "show.qn");
  // Collects the first fade of each record of one kind, keyed by clip name and direction. Records
  // without a fade are left out, which is why the group's two clips do not show in the sizes
  // checked below.
  const auto fades = [&](const std::string& record) {
    std::map<std::string, std::pair<int64_t, int64_t>> out;  // "A fadeout" -> length, start
    // The raw string needs its own delimiter because the pattern contains a parenthesis followed
    // by a quote, which would end a plain one. Excluding closing braces keeps a match from running
    // on into the next record.
    const std::regex pattern(record + R"re( \d+ = \{\s*name = "(\w+)"[^}]*?(fadein|fadeout) = \{\s*start = (\d+)\s*stop  = (\d+))re");
    for (std::sregex_iterator it(qn.begin(), qn.end(), pattern), end; it != end; ++it) {
      const int64_t start = std::stoll((*it)[3]);
      out[(*it)[1].str() + " " + (*it)[2].str()] = {std::stoll((*it)[4]) - start, start};
    }
    return out;
  };
  const auto edits = fades("edit"), segments = fades("waveseg");
  using Fade = std::pair<int64_t, int64_t>;
  EXPECT_EQ(edits.size(), 2u) << qn;
  // Both fades span the same 4,800 samples starting at 43,200, where B begins under A's end. Using
  // at() makes a missing fade throw and fail the test instead of comparing with an empty entry.
  EXPECT_EQ(edits.at("A fadeout"), Fade(4800, 43200)) << qn;
  EXPECT_EQ(edits.at("B fadein"), Fade(4800, 43200)) << qn;
  EXPECT_EQ(segments.size(), 2u) << qn;
  EXPECT_EQ(segments.at("A fadeout").first, 4800) << qn;
  EXPECT_EQ(segments.at("B fadein").first, 4800) << qn;
  EXPECT_EQ(QxCount(qn, "edit "), 4) << "two clips and the group's two, no crossfade";
  EXPECT_EQ(QxCount(qn, "waveseg "), 4);
}

TEST_F(QuillonExporterTest, Qn4PacksSoundsIntoAiffFilesByRoomRateAndWidth) {
  if (!QxHaveSox()) GTEST_SKIP() << "sox is not installed";
  MakeProject(0, 2, 0);
  const Ptr<VSound> first = SoxSound("a.wav", 1, 6.0);                      // 576,000 bytes
  const Ptr<VSound> second = SoxSound("b.wav", 1, 6.0);                     // does not fit the room left
  const Ptr<VSound> small = SoxSound("s.wav", 1, 0.5);                      // fits after b
  const Ptr<VSound> wide = SoxSound("f.wav", 1, 1.0, 48000, "-b 32 -e floating-point");  // packed at 3 bytes
  const Ptr<VSound> other = SoxSound("c.wav", 1, 1.0, 44100);               // another rate
  ASSERT_TRUE(first && second && small && wide && other);
  // Each clip plays 1,000 samples or fewer, yet the offsets checked below show that whole sounds
  // are packed, a.wav with all its 576,000 bytes.
  Put(0, Ptr<VClip>(Clip(first, 0, 0, 0, 1000, u"a")));
  Put(0, Ptr<VClip>(Clip(second, 0, 2000, 0, 1000, u"b")));
  Put(0, Ptr<VClip>(Clip(small, 0, 3000, 0, 500, u"s")));
  Ptr<SimpleClip> f = Clip(wide, 0, 4000, 0, 1000, u"f");
  // Half way between two whole decibels, so the list's level shows how a half is rounded: -3.5
  // becomes -4.
  f->SetGainTenthsDb(-35);
  Put(0, Ptr<VClip>(f));
  Put(1, Ptr<VClip>(Clip(other, 0, 0, 0, 1000, u"c")));
  // A clip with no sound at all. It must appear in the list but add no segment, so six clips give
  // five segments.
  Ptr<SimpleClip> offline = Clip(Ptr<VSound>(), 0, 8000, 0, 1000, u"gone");
  Put(1, Ptr<VClip>(offline));

  QN4Exporter exporter(engine.get());
  // The small limit forces a split: two sounds of 576,000 bytes would need 1,152,000. The float
  // sound's 144,000 bytes would still fit after b and s, so there it is the change of width, not
  // the room, that opens a file.
  exporter.SetAiffRoom(1000000);
  ASSERT_TRUE(exporter.Run(Out("reel.qn")));
  const auto& segments = exporter.GetSegments();
  ASSERT_EQ(segments.size(), 5u);
  std::vector<int32_t> files;
  for (const auto& s : segments) files.push_back(s.fileNumber);
  // The short sound joins b in file 1, although file 0 has room for its 48,000 bytes as well:
  // packing goes on in the current file and does not turn back to an earlier one.
  EXPECT_EQ(files, (std::vector<int32_t>{0, 1, 1, 2, 3}));
  // Must stay in the order of the segments, since both are walked by one index. AIFF samples are
  // big-endian, hence -B, and the float source is read as 24-bit to match its packed width.
  const struct {
    const char* source;
    const char* options;
  } expected[] = {{"a.wav", "-e signed -B"}, {"b.wav", "-e signed -B"}, {"s.wav", "-e signed -B"}, {"f.wav", "-e signed -b 24 -B"},
                  {"c.wav", "-e signed -B"}};
  for (size_t i = 0; i < segments.size(); ++i) {
    const auto& s = segments[i];
    const fs::path aif = folder / "QN4_Audio" / ("reel_" + std::to_string(s.fileNumber) + ".aif");
    const std::vector<uint8_t> bytes = FileBytes(aif);
    // Makes sure the range cut out below lies inside the file; without it a truncated file would
    // send the iterators past the end.
    ASSERT_GE(bytes.size(), s.dataOffset + uint64_t(s.byteLength)) << i;
    const std::vector<uint8_t> piece(bytes.begin() + long(s.dataOffset),
                                     bytes.begin() + long(s.dataOffset + uint64_t(s.byteLength)));
    const std::vector<uint8_t> sox = QxSoxRaw(folder / expected[i].source, expected[i].options);
    ASSERT_EQ(piece.size(), sox.size()) << i;
    if (s.bytesPerSample == 2) {
      EXPECT_EQ(piece, sox) << i;
      continue;
    }
    // Floats become 24-bit samples within one step of sox's rounding.
    int worst = 0;
    for (size_t k = 0; k + 2 < piece.size(); k += 3) {
      const auto value = [&](const std::vector<uint8_t>& v) {
        // Puts the three bytes at the top of a 32-bit word and shifts back down by 8, which
        // carries the sign along: FF FF FE becomes FFFFFE00 and then -2.
        return int32_t(uint32_t(v[k]) << 24 | uint32_t(v[k + 1]) << 16 | uint32_t(v[k + 2]) << 8) >> 8;
      };
      worst = std::max(worst, std::abs(value(piece) - value(sox)));
    }
    EXPECT_LE(worst, 1) << i;
  }
  // The 54 bytes before the first sample are the AIFF header: 12 for FORM, 26 for the COMM chunk,
  // and 16 for the SSND chunk's header with its offset and block size.
  EXPECT_EQ(segments[0].dataOffset, 54u);
  EXPECT_EQ(segments[1].dataOffset, 54u);
  // The short sound starts right after b's samples, at 54 + 576,000 = 576,054, with no header of
  // its own.
  EXPECT_EQ(segments[2].dataOffset, 54u + 576000u);
  EXPECT_EQ(segments[3].dataOffset, 54u) << "a width change opens a new file";
  EXPECT_EQ(segments[4].dataOffset, 54u) << "a rate change opens a new file";
  EXPECT_EQ(segments[3].bytesPerSample, 3);
  const std::string qn = QxText(folder / "reel.qn");
  EXPECT_EQ(QxCount(qn, "WF16BM"), 4) << qn;
  EXPECT_EQ(QxCount(qn, "WF24BM"), 1);
  EXPECT_EQ(QxCount(qn, "file 3 = {"), 1);
  EXPECT_EQ(QxCount(qn, "file 4 = {"), 0) << "each AIFF file is listed once";
  EXPECT_NE(qn.find("level = -4"), std::string::npos) << "a level of -3.5 dB, in the list's whole decibels";
  EXPECT_NE(qn.find("wave = -1"), std::string::npos) << "a clip without sound refers to no wave";
  // soxi reads every file at its sounds' rate.
  for (const auto& [name, rate] : {std::pair{"reel_0.aif", "48000"}, std::pair{"reel_2.aif", "48000"},
                                   std::pair{"reel_3.aif", "44100"}}) {
    // The pipeline's status is grep's, and -x wants the whole line to match, so a missing file or
    // a rate that merely contains the digits fails.
    const std::string command =
        "soxi -r '" + (folder / "QN4_Audio" / name).string() + "' | grep -qx " + std::string(rate);
    EXPECT_EQ(std::system(command.c_str()), 0) << name;
  }
}

TEST_F(QuillonExporterTest, ConsolidationIsUndoneAndACancelWritesNothing) {
  if (!QxHaveSox()) GTEST_SKIP() << "sox is not installed";
  MakeProject(0, 1, 0);
  const Ptr<VSound> sound = SoxSound("src.wav", 1, 2.0);
  ASSERT_TRUE(sound);
  Put(0, Ptr<VClip>(Clip(sound, 0, 48000, 24000, 4800, u"one")));
  // A text dump of the project, compared after later exports to show that the run put everything
  // back.
  const std::string before = projecttest::Dump(*engine);

  // Queued before the run so that the export is answered with a cancel. The exporter lives in its
  // own block, as do the later ones, so its destructor has also finished before the disk and
  // project are checked.
  ui.PushAnswer(u"cancel");
  {
    Aes31Exporter exporter(engine.get());
    EXPECT_FALSE(exporter.Run(Out("none.adl")));
  }
  EXPECT_FALSE(fs::exists(folder / "none.adl"));
  EXPECT_FALSE(fs::exists(folder / "Aes Audio"));

  // Stays on for the rest of this test, so the failing export further down has a consolidation to
  // undo as well.
  g_consolidationConfig.useConsolidation = true;
  g_consolidationConfig.headHandleSeconds = u"0.1";
  g_consolidationConfig.tailHandleSeconds = u"0.1";
  SaveConsolidationConfig();
  {
    OpenTLExporter exporter(engine.get());
    ASSERT_TRUE(exporter.Run(Out("c.tl")));
  }
  // The file holds the consolidated window: the clip's 4,800 samples and the handles.
  const std::vector<uint8_t> data = QxWavData(folder / "Audio Files" / "c_0.wav");
  // 0.1 s at 48 kHz is 4,800 samples on each side, and the clip's offset of 24,000 in a
  // 96,000-sample source leaves room for both handles. That makes 14,400 samples of 2 bytes,
  // 28,800 bytes.
  EXPECT_EQ(data.size(), size_t(4800 + 2 * 4800) * 2);
  EXPECT_EQ(projecttest::Dump(*engine), before);

  // A failed write (a folder where the audio file goes) fails the run, leaves no
  // list and still undoes the consolidation.
  fs::create_directories(folder / "Aes Audio" / "d_0.wav");
  {
    Aes31Exporter exporter(engine.get());
    EXPECT_FALSE(exporter.Run(Out("d.adl")));
  }
  EXPECT_FALSE(fs::exists(folder / "d.adl"));
  EXPECT_EQ(projecttest::Dump(*engine), before);
  bool warned = false;
  for (const std::u16string& line : ui.Transcript()) warned |= line == u"warning: Error writing audio files.";
  EXPECT_TRUE(warned);
}

TEST_F(QuillonExporterTest, OpenTlRefusesTimesBeyondThirtyTwoBitsAndSoundWritesThatFail) {
  MakeProject(0, 1, 0);
  // A 96 kHz project: 13:00:00:00 is beyond 2^32 samples.
  Ptr<MemorySound> sound(new MemorySound(std::vector<float>(4800, 0.25f), 96000));
  sound->SetOnline(true);
  {
    // The project rate holds for this block only, so building the clip, inserting it and running
    // the export must all stay inside it.
    ScopedSampleRate rate{96000};
    // 13 * 3600 * 96,000 = 4,492,800,000, past 2^32 = 4,294,967,296; at 48 kHz the same time would
    // still fit. The int64_t cast keeps the product from overflowing int.
    Put(0, Ptr<VClip>(Clip(Ptr<VSound>(sound), 0, int64_t(13) * 3600 * 96000, 0, 4800, u"late")));
    OpenTLExporter exporter(engine.get());
    EXPECT_FALSE(exporter.Run(Out("late.tl")));
    EXPECT_FALSE(fs::exists(folder / "late.tl"));
    bool named = false;
    for (const std::u16string& line : ui.Transcript()) named |= line.find(u"The clip \"late\" at sample 4492800000 of track \"Dialogue 1\" lies beyond") != std::u16string::npos;
    EXPECT_TRUE(named);
  }
}

TEST_F(QuillonExporterTest, SoundsTooLongForTheirFilesAreRefusedNotWrapped) {
  // 32-bit float sounds: 4 bytes a sample in a WAV file, 3 in a QN4 AIFF file.
  struct Case {
    int kind;  // 0 OpenTL, 1 AES31, 2 QN4
    int64_t samples;
    const char16_t* said;
    const char* file;
  };
  // The lengths sit just past the limits. 2^30 samples of 4 bytes are 2^32 bytes, which a 32-bit
  // size would wrap to 0. For QN4, 715,827,883 samples of 3 bytes are 2,147,483,649 bytes, one
  // more than 2^31.
  const Case cases[] = {
      {0, int64_t(1) << 30, u"The sound of clip long is too long for a WAV file", "Audio Files/t0_0.wav"},
      {1, int64_t(1) << 30, u"The sound of clip long is too long for a WAV file", "Aes Audio/t1_0.wav"},
      {2, (int64_t(1) << 31) / 3 + 1, u"The sound of clip long is too long for a QN4 audio file",
       "QN4_Audio/t2_0.aif"},
  };
  for (const Case& c : cases) {
    MakeProject(0, 1, 0);
    Ptr<MemorySound> sound(new MemorySound(std::vector<float>(48, 0.25f), 48000));
    sound->SetOnline(true);
    // Only the stated length is huge; the sound holds 48 real samples, so the test needs no
    // gigabytes of memory.
    sound->lengthSamples = c.samples;
    Put(0, Ptr<VClip>(Clip(Ptr<VSound>(sound), 0, 0, 0, 4800, u"long")));
    const std::string name = "t" + std::to_string(c.kind);
    // Starts as true so that a case which ran no exporter would fail the check below.
    bool ok = true;
    if (c.kind == 0) {
      OpenTLExporter exporter(engine.get());
      ok = exporter.Run(Out(name + ".tl"));
    } else if (c.kind == 1) {
      Aes31Exporter exporter(engine.get());
      ok = exporter.Run(Out(name + ".adl"));
    } else {
      QN4Exporter exporter(engine.get());
      ok = exporter.Run(Out(name + ".qn"));
    }
    EXPECT_FALSE(ok) << c.kind;
    // Refusal has to come from the length alone, before any sample is asked for and before a file
    // or its temporary is created.
    EXPECT_TRUE(sound->requests.empty()) << c.kind << ": nothing is read";
    EXPECT_FALSE(fs::exists(folder / c.file)) << c.kind;
    EXPECT_FALSE(fs::exists(folder / plat::PartialFileFor(std::string(c.file)))) << c.kind;
    for (const char* list : {".tl", ".adl", ".qn"}) EXPECT_FALSE(fs::exists(folder / (name + list))) << c.kind;
    bool said = false;
    for (const std::u16string& line : ui.Transcript()) said |= line.find(c.said) != std::u16string::npos;
    EXPECT_TRUE(said) << c.kind;
  }
}

TEST_F(QuillonExporterTest, ASoundThatCannotBeReadFailsTheOpenTlRun) {
  MakeProject(0, 1, 0);
  Ptr<MemorySound> sound(new MemorySound(std::vector<float>(250000, 0.25f), 48000));
  sound->SetOnline(true);
  sound->fail = true;
  // The clip needs only 4,800 of the sound's 250,000 samples, but the request sizes checked at the
  // end show that the whole sound is read.
  Put(0, Ptr<VClip>(Clip(Ptr<VSound>(sound), 0, 0, 0, 4800, u"bad")));
  OpenTLExporter exporter(engine.get());
  EXPECT_FALSE(exporter.Run(Out("bad.tl")));
  EXPECT_FALSE(fs::exists(folder / "bad.tl"));
  EXPECT_FALSE(fs::exists(folder / "Audio Files" / "bad_0.wav"));
  EXPECT_FALSE(fs::exists(folder / plat::PartialFileFor(std::string("Audio Files/bad_0.wav"))));

  // Read in chunks of 100,000 samples.
  sound->fail = false;
  // Forgets what the failed run asked for, so the counts below belong to the second run alone.
  sound->requests.clear();
  OpenTLExporter again(engine.get());
  ASSERT_TRUE(again.Run(Out("good.tl")));
  std::vector<int32_t> counts;
  for (const auto& [start, count] : sound->requests) counts.push_back(count);
  EXPECT_EQ(counts, (std::vector<int32_t>{100000, 100000, 50000}));
}

TEST_F(QuillonExporterTest, LinksLeftAtTheTemporaryNamesAreReplacedNotFollowed) {
  MakeProject(0, 1, 0);
  Ptr<MemorySound> sound(new MemorySound(std::vector<float>(4800, 0.25f), 48000));
  sound->SetOnline(true);
  Put(0, Ptr<VClip>(Clip(Ptr<VSound>(sound), 0, 0, 0, 4800, u"one")));
  {
    // The block closes the stream, which puts the text on disk before an export could touch it.
    std::ofstream victim(folder / "victim.txt");
    victim << "keep";
  }
  // Links where the lists, a track file and the audio files are written beside their
  // names point at another file.
  const fs::path links[] = {plat::PartialFileFor(std::string("l.tl")),
                            plat::PartialFileFor(std::string("Track Files/l_Dialogue 1")),
                            plat::PartialFileFor(std::string("Audio Files/l_0.wav")),
                            plat::PartialFileFor(std::string("q.qn")),
                            plat::PartialFileFor(std::string("QN4_Audio/q_0.aif"))};
  for (const fs::path& link : links) {
    // The parent folders are made here, so the exporters also meet output folders that already
    // exist.
    fs::create_directories((folder / link).parent_path());
    fs::create_symlink(folder / "victim.txt", folder / link);
  }
  OpenTLExporter opentl(engine.get());
  ASSERT_TRUE(opentl.Run(Out("l.tl")));
  QN4Exporter qn4(engine.get());
  ASSERT_TRUE(qn4.Run(Out("q.qn")));
  // Opening a link for writing would have gone through to this file and changed its text; the text
  // proves that no write did.
  EXPECT_EQ(QxText(folder / "victim.txt"), "keep");
  // symlink_status looks at the link itself. A plain exists would follow it to the victim, and
  // would miss a link whose target is gone.
  for (const fs::path& link : links) EXPECT_FALSE(fs::exists(fs::symlink_status(folder / link))) << link;
  for (const char* written : {"l.tl", "Track Files/l_Dialogue 1", "Audio Files/l_0.wav", "q.qn", "QN4_Audio/q_0.aif"}) {
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(folder / written))) << written;
  }
  // This sound is written as 32-bit floats, so 4,800 samples take 19,200 bytes.
  EXPECT_EQ(QxWavData(folder / "Audio Files" / "l_0.wav").size(), 4800u * 4);

  // A folder at a temporary name is left as it is, and the export fails.
  const std::string takenNames[] = {plat::PartialFileFor(std::string("Audio Files/k_0.wav")),
                                    plat::PartialFileFor(std::string("QN4_Audio/k_0.aif"))};
  // Unlike a link, a folder is not cleared out of the way: it may hold files, so it has to survive
  // and the run has to fail without leaving a list.
  for (const std::string& taken : takenNames) fs::create_directories(folder / taken);
  OpenTLExporter blocked(engine.get());
  EXPECT_FALSE(blocked.Run(Out("k.tl")));
  QN4Exporter blockedQn4(engine.get());
  EXPECT_FALSE(blockedQn4.Run(Out("k.qn")));
  for (const std::string& taken : takenNames) {
    EXPECT_TRUE(fs::is_directory(folder / taken)) << taken;
  }
  EXPECT_FALSE(fs::exists(folder / "k.tl"));
  EXPECT_FALSE(fs::exists(folder / "k.qn"));
}

}  // namespace

namespace {

/// A clip as an edit list holds it: where it lies, where in its media it starts, its own
/// fades and its gain.
struct RtClip {
  int track = 0;
  int64_t start = 0, length = 0, offset = 0, fadeIn = 0, fadeOut = 0;
  int32_t gain = 0;
  std::string name;
  // Exact to the sample and to the tenth of a decibel; allowance for a coarser format is made by
  // the caller, which adjusts the expected clip first.
  bool operator==(const RtClip& o) const {
    return track == o.track && start == o.start && length == o.length && offset == o.offset && fadeIn == o.fadeIn &&
           fadeOut == o.fadeOut && gain == o.gain && name == o.name;
  }
  std::string Text() const {
    char text[200];
    // The casts match the %lld format, since int64_t is plain long on some platforms. A name too
    // long for the buffer is cut off, not overrun.
    std::snprintf(text, sizeof text, "%s track %d at %lld for %lld offset %lld fades %lld/%lld gain %d", name.c_str(),
                  track, (long long)start, (long long)length, (long long)offset, (long long)fadeIn,
                  (long long)fadeOut, int(gain));
    return text;
  }
};

int64_t RtSamples(const SAMPLE64& t) { return int64_t(t.GetSamples()); }

/// Drive M: on `drive`, a media device, and a media store started over it while it lives.
class RtMediaDrive {
 public:
  // The order matters: the drive letter is mapped before the device on M: is probed and formatted,
  // and the store is started last, over a drive that is ready.
  explicit RtMediaDrive(const fs::path& drive) {
    fs::create_directories(drive);
    plat::DriveTable::Get().SetMapping('M', drive.string());
    SetConfigCommandLine(u"-NOMEDIATHREAD");
    Ptr<WindowsDevice> device(new WindowsDevice(u"M:\\"));
    device->ProbeDevice();
    device->SetDeviceName(u"Interchange");
    // Assertions that return cannot be used in a constructor, so the results of formatting and
    // startup are kept for the test to assert on.
    formatted = device->Format();
    store = new DataSourceManager();
    SetDataSourceManager(store);
    started = store->Startup(Ptr<VProgressDisplay>());
  }
  // Goes backwards through the setup: scanning stops while the store still exists, the global
  // reference and then our own are dropped, and the drive letter goes last.
  ~RtMediaDrive() {
    store->StopScanThread();
    SetDataSourceManager(Ptr<DataSourceManager>());
    store.Release();
    SetConfigCommandLine(u"");
    plat::DriveTable::Get().ClearMapping('M');
  }
  bool formatted = false, started = false;

 private:
  Ptr<DataSourceManager> store;
};

// Flattens the first audio tracks into plain records, layer by layer, so that projects built in
// different ways can be compared. Missing tracks or lists are passed over, which shows up as a
// smaller count.
std::vector<RtClip> RtClips(EditEngine& engine, int tracks) {
  std::vector<RtClip> out;
  for (int t = 0; t < tracks; ++t) {
    const Ptr<VTrack> track = engine.GetNthTrackOfType(EditEngine::kAudio, t);
    const Ptr<EditList> list = track ? track->GetEditList() : Ptr<EditList>();
    if (!list) continue;
    for (int32_t i = 0; i < list->GetLayerCount(); ++i) {
      const Ptr<EditList::Layer> layer = list->GetLayer(i);
      if (!layer) break;
      EditList::Layer::Position position;
      // The loop ends on the position, not on the clip, and GetNext must be called with the same
      // position to move it on.
      for (Ptr<VClip> clip = layer->GetFirst(position); position; clip = layer->GetNext(position)) {
        if (dynamic_cast<SimpleClip*>(clip.get()) == nullptr) continue;
        RtClip c;
        c.track = t;
        c.start = RtSamples(clip->GetStart());
        c.length = RtSamples(clip->GetDuration());
        c.offset = RtSamples(clip->GetSourceOffset());
        // The qualified call picks VClip's own version even where a subclass overrides it, so the
        // clip's own fade is recorded and not one the engine supplies for a soft edge.
        c.fadeIn = RtSamples(clip->VClip::GetFadeInLength());
        c.fadeOut = RtSamples(clip->VClip::GetFadeOutLength());
        c.gain = clip->GetGainTenthsDb();
        c.name = plat::Utf16ToUtf8(clip->GetName() != nullptr ? clip->GetName() : u"");
        out.push_back(c);
      }
    }
  }
  // Overlapping clips may be spread over layers differently after an import, so the order is made
  // from track, start and name, not from the layers.
  std::sort(out.begin(), out.end(), [](const RtClip& a, const RtClip& b) {
    return std::tie(a.track, a.start, a.name) < std::tie(b.track, b.start, b.name);
  });
  return out;
}

}  // namespace

// A project of 300 clips with fades, crossfades, butted clips, gaps, gains and a stereo
// pair exported to each edit list and as an AES-31 project and imported into a new
// project gives the same clips:
// start, length and offset to the sample, the clips' own fades (the engine's soft edges
// stay the engine's), and gains to the format's resolution.
TEST_F(QuillonExporterTest, EveryListExportedAndImportedGivesTheSameClips) {
  if (!QxHaveSox()) GTEST_SKIP() << "sox is not installed";
  constexpr int kTracks = 4;
  RtMediaDrive media(folder / "drive");
  ASSERT_TRUE(media.formatted && media.started);
  MakeProject(0, kTracks, 0);
  // Gives the engine automatic fades of 72 samples while the test runs, so an export or import
  // that took them for the clips' own fades would show as a difference.
  ScopedAutoFade softEdges(SAMPLE64(int64_t(72)));
  // The sources lie on the media drive, where the project export's list names them.
  const Ptr<VSound> mono = SoxSound("drive/mono.wav", 1, 30.0);
  const Ptr<VSound> stereo = SoxSound("drive/stereo.wav", 2, 30.0);
  ASSERT_TRUE(mono && stereo);
  const int64_t soundLength = 30 * 48000;
  // A fixed seed gives the same 300 clips on each run, so a failure can be repeated. Adding or
  // reordering a random call changes all the clips after it.
  uint32_t seed = 161;
  const auto random = [&seed](int64_t below) {
    // A linear congruential step in wrapping 32-bit arithmetic. The lowest 8 bits are dropped
    // because they repeat with short periods. The result runs from 0 to below - 1, so below must
    // be above 0.
    seed = seed * 1664525u + 1013904223u;
    return int64_t((seed >> 8) % uint32_t(below));
  };
  // Tracks 0 and 1 hold clips of the mono file; tracks 2 and 3 the two channels of the
  // stereo file at the same times (a stereo pair).
  for (int pair = 0; pair < 3; ++pair) {
    const int track = pair == 2 ? 2 : pair;
    int64_t cursor = 1000 + random(5000);
    Ptr<SimpleClip> previous[2];
    for (int i = 0; i < 75; ++i) {
      const int64_t length = 3000 + random(12000);
      // Leaves at least 5,000 samples of media before and after each clip, so no clip begins or
      // ends at the edge of its file.
      const int64_t offset = 5000 + random(soundLength - length - 10000);
      const int relation = i == 0 ? 0 : int(random(3));  // 0 gap, 1 butted, 2 crossfade
      int64_t start = cursor;
      int64_t fadeIn = 0;
      if (relation == 0) start += 1 + random(4000);
      if (relation == 2) {
        // At most 1,499 samples, so crossfades at both ends of the shortest clip take 2,998 of its
        // 3,000 samples and do not meet.
        const int64_t overlap = 100 + random(1400);
        start -= overlap;
        fadeIn = overlap;
        // The earlier clips are already on their tracks; their fade-outs are changed through the
        // kept pointers and replace any length drawn before. On a mono pass the second entry stays
        // null and is skipped.
        for (const Ptr<SimpleClip>& clip : previous) {
          if (clip) clip->SetFadeOutLength(SAMPLE64(overlap));
        }
      } else if (random(3) == 0) {
        fadeIn = 50 + random(length / 4);
      }
      const int64_t fadeOut = random(3) == 0 ? 50 + random(length / 4) : 0;
      // One clip in four stays at 0 dB; the others range from -400 to 119 tenths, that is -40.0 to
      // +11.9 dB.
      const int32_t gain = random(4) == 0 ? 0 : int32_t(random(520)) - 400;
      // All the random values are drawn before this loop, so both channels of the stereo pass get
      // identical times, fades and gains. With 75 steps the passes give 75 + 75 + 150 = 300 clips.
      for (int channel = 0; channel < (pair == 2 ? 2 : 1); ++channel) {
        // Names such as c3_17 are unique across the project, which lets them break ties in the
        // sort and makes a swapped clip visible.
        const std::u16string name = plat::Utf8ToUtf16("c" + std::to_string(track + channel) + "_" + std::to_string(i));
        Ptr<SimpleClip> clip = Clip(pair == 2 ? stereo : mono, channel, start, offset, length, name.c_str());
        if (fadeIn > 0) clip->SetFadeInLength(SAMPLE64(fadeIn));
        if (fadeOut > 0) clip->SetFadeOutLength(SAMPLE64(fadeOut));
        clip->SetGainTenthsDb(gain);
        previous[channel] = clip;
        Put(track + channel, Ptr<VClip>(clip));
      }
      cursor = start + length;
    }
  }
  const std::vector<RtClip> original = RtClips(*engine, kTracks);
  ASSERT_EQ(original.size(), 300u);
  const std::u16string names[kTracks] = {u"Dia A", u"Dia B", u"Music L", u"Music R"};
  for (int t = 0; t < kTracks; ++t) engine->GetNthTrackOfType(EditEngine::kAudio, t)->SetName(names[t].c_str());

  // The lists and their audio go onto the media drive.
  const auto onDrive = [](const std::string& name) { return u"M:\\" + plat::Utf8ToUtf16(name); };
  OpenTLExporter opentl(engine.get());
  ASSERT_TRUE(opentl.Run(onDrive("rt.tl")));
  Aes31Exporter aes31(engine.get());
  ASSERT_TRUE(aes31.Run(onDrive("rt.adl")));
  QN4Exporter qn4(engine.get());
  ASSERT_TRUE(qn4.Run(onDrive("rt.qn")));
  // The AES-31 project export, which names the project's own files.
  ASSERT_TRUE(ExportAes31FromProject(*engine, onDrive("project.adl")));
  EXPECT_EQ(RtClips(*engine, kTracks), original) << "the exports left the project as it was";

  // Gains to the format's resolution: tenths of a dB, whole dB in QN4's edits.
  const struct {
    const char* kind;
    int32_t gainStep;
  } formats[] = {{"opentl", 1}, {"aes31", 1}, {"qn4", 10}, {"aes31 project", 1}};
  for (const auto& format : formats) {
    const std::string kind = format.kind;
    SCOPED_TRACE(kind);
    // Each format starts from an empty project, so clips of an earlier import cannot make up for
    // ones that are missing.
    MakeProject(0, kTracks, 0);
    Ptr<EditEngineDataPushPull> seam(new EditEngineDataPushPull(engine.get(), true, 0));
    bool opened = false;
    // The readers report errors by throwing their own types. Catching them here records the list's
    // line number; the assertion on opened then ends the test.
    try {
      if (kind == "opentl") {
        OpenTLBisonReader reader;
        opened = reader.Open(onDrive("rt.tl").c_str(), seam.get());
      } else if (kind == "aes31" || kind == "aes31 project") {
        AES31BisonReader reader;
        opened = reader.Open(seam.get(), onDrive(kind == "aes31" ? "rt.adl" : "project.adl").c_str());
      } else {
        QN4BisonReader reader;
        opened = reader.Open(seam.get(), onDrive("rt.qn").c_str());
      }
    } catch (const TL_ErrorStruct& e) {
      ADD_FAILURE() << "line " << e.line << ": " << e.what();
    } catch (const AES31_ErrorStruct& e) {
      ADD_FAILURE() << "line " << e.line << ": " << e.what();
    } catch (const QN4_ErrorStruct& e) {
      ADD_FAILURE() << "line " << e.line << ": " << e.what();
    }
    ASSERT_TRUE(opened);
    const std::vector<RtClip> back = RtClips(*engine, kTracks);
    // Only an expectation, so that with a wrong count the loop still runs over the shorter of the
    // two and reports which clips differ.
    EXPECT_EQ(back.size(), original.size());
    std::string differences;
    int count = 0;
    for (size_t i = 0; i < std::min(back.size(), original.size()); ++i) {
      RtClip want = original[i];
      if (format.gainStep > 1) {
        // Rounds the expected gain to the format's step, halves away from zero: -35 tenths become
        // -4 whole decibels and so -40, while 12 becomes 10.
        want.gain = int32_t(std::lround(double(want.gain) / format.gainStep)) * format.gainStep;
      }
      if (back[i] == want) continue;
      // All differences are counted, but only the first six are written out, so that a systematic
      // error does not bury the message.
      if (++count <= 6) differences += "\n  " + original[i].Text() + "\n  " + back[i].Text() + " came back";
    }
    EXPECT_EQ(count, 0) << count << " clips differ:" << differences;
    if (kind == "opentl") {
      // The list's track names name the tracks.
      for (int t = 0; t < kTracks; ++t) {
        const Ptr<VTrack> track = engine->GetNthTrackOfType(EditEngine::kAudio, t);
        EXPECT_EQ(plat::Utf16ToUtf8(track->GetName()), plat::Utf16ToUtf8(names[t])) << t;
      }
    }
  }
}
