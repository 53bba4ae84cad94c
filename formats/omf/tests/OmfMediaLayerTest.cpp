/*
 * Checks the OMF media layer by writing sound into files, reading it back, and comparing both with
 * what the sox program makes of the same data. The usual path is a session, a file, a file mob and
 * master mob, then media that is created, written and closed before the file is closed and opened
 * again. Other tests cover the handler names, a session without container handlers, damaged sound
 * headers and the conversion of edit units. Tests that need sox are skipped when it is not
 * installed.
 */
#include "formats/omf/OmfMediaLayer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "formats/omf/OmfMetahandlers.h"
#include "formats/omf/OmfPropertyNames.h"
#include "formats/omf/OmfToolkitAdditions.h"
#include "platform/tests/ScopedTempFolder.h"
#include "platform/tests/StreamBytes.h"

namespace {

bool HaveSox() { return std::system("command -v sox >/dev/null 2>&1") == 0; }

// The redirection is added at the end, so only the last command of a longer line would be
// silenced. The result is true when the exit status is 0.
bool RunQuiet(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return StreamBytes<std::vector<uint8_t>>(in);
}

// Gives each test its own temporary folder and toolkit session, with helpers for making, opening
// and reading files in that folder.
class OmfMediaLayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = TempFolderPattern("omf-media");
    // mkdtemp replaces the end of the pattern in place, so the string holds the real folder name
    // only after this call.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir = pattern;
    ASSERT_EQ(omfsBeginSession(&session), OM_ERR_NONE);
  }
  void TearDown() override {
    omfsEndSession(session);
    std::filesystem::remove_all(dir);
  }
  std::string Path(const std::string& name) const { return dir + "/" + name; }
  // The samples of a file as sox gives them: raw, in the order asked for.
  std::vector<uint8_t> SoxRaw(const std::string& file, const char* order = "-L") {
    // One scratch file serves all calls, each overwriting the last, which works because the bytes
    // are read before returning. The order argument may hold further sox output options, such as
    // an unsigned encoding.
    const std::string raw = Path("raw.bin");
    EXPECT_TRUE(RunQuiet("sox '" + file + "' -t raw " + order + " '" + raw + "'"));
    return ReadAll(raw);
  }
  OmfFile* Create(const std::string& name, OmfRevision rev) {
    OmfFile* file = nullptr;
    // A failure is only recorded, because ASSERT cannot be used in a function that returns a
    // value; callers that depend on the file check the pointer themselves.
    EXPECT_EQ(omfsCreateFile(session, Path(name), rev, &file), OM_ERR_NONE);
    return file;
  }
  OmfFile* Open(const std::string& name) {
    OmfFile* file = nullptr;
    EXPECT_EQ(omfsOpenFile(session, Path(name), &file), OM_ERR_NONE) << session->errors.message;
    return file;
  }
  std::vector<omfObject_t> MobsOfClass(OmfFile* file, const char* cls) {
    std::vector<omfObject_t> out;
    for (const omfObject_t id : omfsAllObjects(file)) {
      if (omfiIsA(file, id, cls)) out.push_back(id);
    }
    return out;
  }
  // Reads blocks of up to 4096 frames until a read returns an error, which is the only way out of
  // the loop. A short last block is kept only if the read that delivers it still reports success.
  std::vector<uint8_t> ReadEverything(OmfMedia* media, int32_t frameBytes) {
    std::vector<uint8_t> out;
    std::vector<uint8_t> block(4096 * size_t(frameBytes));
    for (;;) {
      int32_t frames = 0, bytes = 0;
      if (omfmReadDataSamples(media, 4096, int32_t(block.size()), block.data(), &frames, &bytes) != OM_ERR_NONE) break;
      out.insert(out.end(), block.begin(), block.begin() + bytes);
    }
    return out;
  }

  std::string dir;
  OmfSession* session = nullptr;
};

TEST(OmfMetahandlerTest, StandardNamesGiveTheirHandlersAndNothingElse) {
  const struct {
    const char* name;
    OmfFileHandler handler;
  } files[] = {
      {"Apple:OpenStream", OmfFileHandler::kOpenStream},
      {"Apple:CloseStream", OmfFileHandler::kCloseStream},
      {"Apple:FlushStream", OmfFileHandler::kFlushStream},
      {"Apple:SetPosStream", OmfFileHandler::kSetPosStream},
      {"Apple:GetPosStream", OmfFileHandler::kGetPosStream},
      {"Apple:ReadStream", OmfFileHandler::kReadStream},
      {"Apple:WriteStream", OmfFileHandler::kWriteStream},
      {"Apple:EofStream", OmfFileHandler::kEofStream},
      {"Apple:SizeStream", OmfFileHandler::kSizeStream},
      {"Apple:ReadLabel", OmfFileHandler::kReadLabel},
      {"Apple:WriteLabel", OmfFileHandler::kWriteLabel},
      {"Apple:ReturnContainerName", OmfFileHandler::kReturnContainerName},
      {"Apple:TargetContainerDynamicValueType", OmfFileHandler::kTargetContainerDynamicValueType},
      {"Apple:ExtractData", OmfFileHandler::kExtractData},
      {"Apple:FormatData", OmfFileHandler::kFormatData},
      // Not provided, or not the whole name.
      {"Apple:TruncateStream", OmfFileHandler::kNone},
      {"Apple:ReturnParentValue", OmfFileHandler::kNone},
      {"ReadStream", OmfFileHandler::kNone},
      {"Apple:ReadStreamX", OmfFileHandler::kNone},
      {"Apple:Read", OmfFileHandler::kNone},
      {"apple:ReadStream", OmfFileHandler::kNone},
      {"Apple:ReportError", OmfFileHandler::kNone},
      {"", OmfFileHandler::kNone},
      {nullptr, OmfFileHandler::kNone},
  };
  // The match is on the whole name: a missing prefix, a lower-case prefix, an extra letter or a
  // shortened name gives kNone, and so do an empty name and a null pointer.
  for (const auto& c : files) EXPECT_EQ(OmfFileMetahandler(c.name), c.handler) << (c.name ? c.name : "null");
  // Sessions have a separate set of names: OpenStream is unknown here, just as ReportError is
  // unknown to the file table above.
  const struct {
    const char* name;
    OmfSessionHandler handler;
  } sessions[] = {
      {"Apple:ReportError", OmfSessionHandler::kReportError},
      {"Apple:AllocMemory", OmfSessionHandler::kAllocMemory},
      {"Apple:FreeMemory", OmfSessionHandler::kFreeMemory},
      {"Apple:FreeCtrMemory", OmfSessionHandler::kFreeCtrMemory},
      {"Apple:OpenStream", OmfSessionHandler::kNone},
      {"Apple:FreeMemoryNow", OmfSessionHandler::kNone},
      {nullptr, OmfSessionHandler::kNone},
  };
  for (const auto& c : sessions) EXPECT_EQ(OmfSessionMetahandler(c.name), c.handler) << (c.name ? c.name : "null");
}

TEST_F(OmfMediaLayerTest, ASessionWithoutTheContainerHandlersOpensNothing) {
  OmfFile* file = Create("ok.omf", kOmfRev2x);
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(omfsCloseFile(file), OM_ERR_NONE);
  ASSERT_EQ(session->metahandlers.count(kOmfContainerTypeName), 1u);
  // Without this entry in the session's map, a file that was written correctly a moment ago can no
  // longer be opened.
  session->metahandlers.erase(kOmfContainerTypeName);
  EXPECT_EQ(omfsOpenFile(session, Path("ok.omf"), &file), OM_ERR_BAD_FHDL);
  EXPECT_EQ(omfsCreateFile(session, Path("new.omf"), kOmfRev2x, &file), OM_ERR_BAD_FHDL);
  // The refusal comes before anything is created on disk, so no empty file is left behind.
  EXPECT_FALSE(std::filesystem::exists(Path("new.omf")));
}

// Sound written through the media layer reads back sample for sample, and the data
// value cut out of the container is a WAVE or AIFC file that sox reads as the source.
TEST_F(OmfMediaLayerTest, WrittenMediaReadBackAndAreFilesSoxReads) {
  if (!HaveSox()) GTEST_SKIP() << "sox is not installed";
  // The cases mix both codecs, both revisions and four sample widths. A codec is accepted by its
  // short name and by the name with " Codec" after it.
  const struct {
    const char* codec;
    OmfRevision rev;
    int rate, channels, bits;
    const char* synth;
  } cases[] = {
      {"WAVE", kOmfRev2x, 48000, 1, 24, "sine 997"},
      {"WAVE", kOmfRev1x, 44100, 2, 16, "noise"},
      {"AIFC", kOmfRev2x, 44100, 2, 16, "noise"},
      {"AIFC", kOmfRev1x, 48000, 1, 24, "sine 440"},
      {"WAVE Codec", kOmfRev2x, 22050, 1, 8, "sine 300"},
      {"AIFC Codec", kOmfRev2x, 32000, 3, 32, "noise"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.codec) + " rev " + std::to_string(int(c.rev)) + " bits " + std::to_string(c.bits));
    const std::string src = Path("src" + std::to_string(n) + ".wav");
    ASSERT_TRUE(RunQuiet("sox -n -r " + std::to_string(c.rate) + " -c " + std::to_string(c.channels) + " -b " +
                    std::to_string(c.bits) + " '" + src + "' synth 1.01 " + c.synth));
    // Tests for the prefix only, so that "AIFC Codec" counts as well.
    const bool aifc = std::string(c.codec).rfind("AIFC", 0) == 0;
    // The bytes handed to the writer are in the data's own order; 8-bit WAVE is unsigned.
    const std::vector<uint8_t> little = SoxRaw(src, c.bits == 8 ? "-e unsigned -L" : "-L");
    const std::vector<uint8_t> given = aifc ? SoxRaw(src, c.bits == 8 ? "-e signed -B" : "-B") : little;
    // Bytes in one frame over all channels; three channels of 32 bits give 12.
    const int32_t frameBytes = c.channels * c.bits / 8;
    const int32_t frames = int32_t(given.size() / size_t(frameBytes));

    const std::string name = "m" + std::to_string(n++) + ".omf";
    OmfFile* file = Create(name, c.rev);
    ASSERT_NE(file, nullptr);
    omfObject_t fileMob = 0, masterMob = 0;
    const omfRational_t rate{c.rate, 1};
    ASSERT_EQ(omfmFileMobNew(file, "source", rate, c.codec, &fileMob), OM_ERR_NONE);
    ASSERT_EQ(omfmMasterMobNew(file, "master", true, &masterMob), OM_ERR_NONE);
    OmfMedia* media = nullptr;
    ASSERT_EQ(omfmAudioMediaCreate(file, masterMob, 1, fileMob, rate, false, c.bits, c.channels, &media), OM_ERR_NONE);
    // Odd blocks, so that the writes do not line up with anything.
    for (int32_t at = 0; at < frames;) {
      // At 48 kHz the 1.01 seconds are 48480 frames, which makes 62 full blocks and a last one of
      // 306.
      const int32_t take = std::min(frames - at, 777);
      ASSERT_EQ(omfmWriteRawData(media, take, given.data() + size_t(at) * size_t(frameBytes), take * frameBytes),
                OM_ERR_NONE);
      at += take;
    }
    // Two frames are announced with one byte too few. The write is refused and must add nothing,
    // since the sample count is compared with frames further down.
    EXPECT_EQ(omfmWriteRawData(media, 2, given.data(), 2 * frameBytes - 1), OM_ERR_BAD_VALUE);
    ASSERT_EQ(omfmMediaClose(media), OM_ERR_NONE);
    ASSERT_EQ(omfsCloseFile(file), OM_ERR_NONE);

    file = Open(name);
    ASSERT_NE(file, nullptr);
    // In revision 1 the master mob and the file mob share the class MOBJ, so the kind has to be
    // asked for to tell them apart.
    const std::vector<omfObject_t> masters = MobsOfClass(file, c.rev == kOmfRev2x ? "MMOB" : "MOBJ");
    omfObject_t master = 0;
    for (const omfObject_t m : masters) {
      omfMobKind_t kind;
      if (omfiMobGetKind(file, m, &kind) == OM_ERR_NONE && kind == kMasterMob) master = m;
    }
    ASSERT_NE(master, 0u);
    // Opening through the master mob's track makes the layer find the file mob and its sound by
    // itself.
    ASSERT_EQ(omfmMediaOpen(file, master, 1, &media), OM_ERR_NONE);
    int64_t count = 0;
    omfRational_t readRate;
    int32_t bits = 0, channels = 0;
    ASSERT_EQ(omfmGetSampleCount(media, &count), OM_ERR_NONE);
    ASSERT_EQ(omfmGetAudioInfo(media, &readRate, &bits, &channels), OM_ERR_NONE);
    EXPECT_EQ(count, frames);
    EXPECT_EQ(readRate.numerator, c.rate);
    EXPECT_EQ(bits, c.bits);
    EXPECT_EQ(channels, c.channels);
    // Reading gives little-endian samples for AIFC too, although they were written big-endian, so
    // the result is compared with little and not with given.
    EXPECT_EQ(ReadEverything(media, frameBytes), little);
    // A read from frame 101 gives the samples from 100 on.
    ASSERT_EQ(omfmGotoFrameNumber(media, 101), OM_ERR_NONE);
    std::vector<uint8_t> some(size_t(frameBytes) * 10);
    int32_t got = 0, bytes = 0;
    ASSERT_EQ(omfmReadDataSamples(media, 10, int32_t(some.size()), some.data(), &got, &bytes), OM_ERR_NONE);
    EXPECT_EQ(got, 10);
    EXPECT_TRUE(std::equal(some.begin(), some.end(), little.begin() + 100 * frameBytes));
    // Frame numbers start at 1, so the last frame is count, and count + 2 lies clearly beyond the
    // end.
    EXPECT_EQ(omfmGotoFrameNumber(media, count + 2), OM_ERR_BAD_VALUE);
    int16_t sound = 0, picture = 0;
    omfFindSourceInfo_t info;
    // Follows the master mob's track to its file mob, which is where the number of channels is
    // asked for. The same track reports no picture channels.
    ASSERT_EQ(omfiMobSearchSource(file, master, 1, 0, kFileMob, nullptr, &info), OM_ERR_NONE);
    ASSERT_EQ(omfmGetNumChannels(file, info.mob, 1, kOmfDataKindSound, &sound), OM_ERR_NONE);
    ASSERT_EQ(omfmGetNumChannels(file, info.mob, 1, kOmfDataKindPicture, &picture), OM_ERR_NONE);
    EXPECT_EQ(sound, c.channels);
    EXPECT_EQ(picture, 0);

    // The data value cut out whole is a file sox reads as the source.
    omfObject_t data = 0;
    const char* property = nullptr;
    // The media says which object and property hold its data, so the test need not know how the
    // names differ between revisions.
    ASSERT_EQ(omfmGetDataRun(media, &data, &property, nullptr, nullptr), OM_ERR_NONE);
    uint64_t length = 0;
    ASSERT_EQ(omfsLengthDataValue(file, data, property, &length), OM_ERR_NONE);
    std::vector<uint8_t> whole(length);
    uint64_t read = 0;
    ASSERT_EQ(omfsReadDataValue(file, data, property, 0, whole.data(), length, &read), OM_ERR_NONE);
    // The extension tells sox which format to expect.
    const std::string cut = Path(std::string("cut") + (aifc ? ".aifc" : ".wav"));
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // sox opens it.
    std::ofstream(cut, std::ios::binary).write(reinterpret_cast<const char*>(whole.data()), std::streamsize(whole.size()));
    EXPECT_EQ(SoxRaw(cut, c.bits == 8 ? "-e unsigned -L" : "-L"), little);
    omfmMediaClose(media);
    omfsCloseFile(file);
  }
}

// Media written side by side in room set aside for each: every data value stays one
// run of the file that sox reads as its source (an odd run with its pad byte), a write
// past the room is refused, and room not filled fails the close.
TEST_F(OmfMediaLayerTest, MediaWrittenSideBySideInTheirRoomStayOneRunEach) {
  if (!HaveSox()) GTEST_SKIP() << "sox is not installed";
  // The lengths are in samples, as the s says. The first case is 14401 bytes of 8-bit sound, an
  // odd size that needs a pad byte; the others take 72000 and 39362 bytes.
  const struct {
    const char* codec;
    int bits;
    const char* length;
  } cases[] = {{"WAVE", 8, "14401s"}, {"WAVE", 24, "24000s"}, {"AIFC", 16, "19681s"}};
  OmfFile* file = Create("side.omf", kOmfRev2x);
  ASSERT_NE(file, nullptr);
  std::vector<OmfMedia*> media;
  std::vector<std::vector<uint8_t>> given, little;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const std::string src = Path("side" + std::to_string(i) + ".wav");
    ASSERT_TRUE(RunQuiet("sox -n -r 48000 -c 1 -b " + std::to_string(cases[i].bits) + " '" + src + "' synth " +
                         cases[i].length + " noise"));
    const bool aifc = std::string(cases[i].codec) == "AIFC";
    little.push_back(SoxRaw(src, cases[i].bits == 8 ? "-e unsigned -L" : "-L"));
    given.push_back(aifc ? SoxRaw(src, "-B") : little.back());
    omfObject_t fileMob = 0, masterMob = 0;
    ASSERT_EQ(omfmFileMobNew(file, "source", omfRational_t{48000, 1}, cases[i].codec, &fileMob), OM_ERR_NONE);
    ASSERT_EQ(omfmMasterMobNew(file, "master", true, &masterMob), OM_ERR_NONE);
    OmfMedia* m = nullptr;
    ASSERT_EQ(omfmAudioMediaCreate(file, masterMob, 1, fileMob, omfRational_t{48000, 1}, false, cases[i].bits, 1, &m),
              OM_ERR_NONE);
    // Room is counted in frames, so the byte count is divided by the sample width: 72000 / 3 =
    // 24000. It is set aside before any sound is written, which is what allows the media to be
    // filled in turns.
    ASSERT_EQ(omfmAudioMediaReserve(m, int64_t(given.back().size()) / (cases[i].bits / 8)), OM_ERR_NONE);
    media.push_back(m);
  }
  ASSERT_EQ(given[0].size() % 2, 1u) << "the 8-bit run is odd";
  // Blocks of each in turn.
  for (size_t at = 0;; at += 1000) {
    bool any = false;
    for (size_t i = 0; i < media.size(); ++i) {
      const int32_t width = cases[i].bits / 8;
      const size_t frames = given[i].size() / size_t(width);
      if (at >= frames) continue;
      const int32_t take = int32_t(std::min<size_t>(1000, frames - at));
      ASSERT_EQ(omfmWriteRawData(media[i], take, given[i].data() + at * size_t(width), take * width), OM_ERR_NONE);
      any = true;
    }
    if (!any) break;
  }
  // The 24-bit media already holds its 24000 frames, so a single further frame of 3 bytes is too
  // much. The refused write does no harm: the close below still succeeds.
  EXPECT_EQ(omfmWriteRawData(media[1], 1, given[1].data(), 3), OM_ERR_BAD_VALUE) << "past the room";
  for (OmfMedia* m : media) EXPECT_EQ(omfmMediaClose(m), OM_ERR_NONE);
  // Room that is not filled.
  omfObject_t fileMob = 0;
  ASSERT_EQ(omfmFileMobNew(file, "short", omfRational_t{48000, 1}, "WAVE", &fileMob), OM_ERR_NONE);
  OmfMedia* shortMedia = nullptr;
  // No master mob is given, so this media belongs to its file mob alone. The first bytes of the
  // 24-bit noise serve as filling.
  ASSERT_EQ(omfmAudioMediaCreate(file, 0, 1, fileMob, omfRational_t{48000, 1}, false, 16, 1, &shortMedia), OM_ERR_NONE);
  ASSERT_EQ(omfmAudioMediaReserve(shortMedia, 100), OM_ERR_NONE);
  // 99 of the 100 frames set aside, 198 bytes at 16 bits, so the close has one frame missing and
  // reports it. The file itself can still be closed.
  ASSERT_EQ(omfmWriteRawData(shortMedia, 99, given[1].data(), 198), OM_ERR_NONE);
  EXPECT_EQ(omfmMediaClose(shortMedia), OM_ERR_BAD_VALUE);
  ASSERT_EQ(omfsCloseFile(file), OM_ERR_NONE);

  file = Open("side.omf");
  ASSERT_NE(file, nullptr);
  size_t found = 0;
  for (const omfObject_t object : omfsAllObjects(file)) {
    const bool wave = omfiIsA(file, object, "WAVE");
    if (!wave && !omfiIsA(file, object, "AIFC")) continue;
    OmfRevision rev = kOmfRev2x;
    omfsFileGetRev(file, &rev);
    // The property holding the sound is named differently in the two revisions, so the name is
    // chosen by class and revision.
    const char* property = rev == kOmfRev2x ? (wave ? "OMFI:WAVE:AudioData" : "OMFI:AIFC:AudioData")
                                            : (wave ? "OMFI:WAVE:Data" : "OMFI:AIFC:Data");
    uint64_t offset = 0, length = 0;
    // Succeeds only when the value lies in the file in one piece, which the writing in turns would
    // have broken up without the reserved room.
    ASSERT_TRUE(omfsDataValueFileRun(file, object, property, &offset, &length)) << "one run of the file";
    // The unfilled media was created last, and objects are expected in the order they were made.
    // The comparison with little[found] rests on the same order.
    if (found >= media.size()) break;  // the short one
    std::vector<uint8_t> whole(length);
    uint64_t read = 0;
    ASSERT_EQ(omfsReadDataValue(file, object, property, 0, whole.data(), length, &read), OM_ERR_NONE);
    const std::string cut = Path("sidecut" + std::to_string(found) + (wave ? ".wav" : ".aifc"));
    std::ofstream(cut, std::ios::binary).write(reinterpret_cast<const char*>(whole.data()), std::streamsize(whole.size()));
    EXPECT_EQ(SoxRaw(cut, cases[found].bits == 8 ? "-e unsigned -L" : "-L"), little[found]) << found;
    ++found;
  }
  EXPECT_EQ(found, media.size());
  omfsCloseFile(file);
}

// Media data written by sox (extensible WAVE, AIFF, AIFC) and embedded as they are
// read back as sox reads them.
TEST_F(OmfMediaLayerTest, EmbeddedSoxFilesReadAsSoxReadsThem) {
  if (!HaveSox()) GTEST_SKIP() << "sox is not installed";
  const struct {
    const char* file;
    const char* cls;
    const char* property;
    const char* make;
    int channels, bits;
  } cases[] = {
      {"a.wav", "WAVE", "OMFI:WAVE:Data", "-r 48000 -c 1 -b 24", 1, 24},
      {"b.wav", "WAVE", "OMFI:WAVE:Data", "-r 44100 -c 2 -b 16", 2, 16},
      {"c.aiff", "AIFC", "OMFI:AIFC:Data", "-r 44100 -c 2 -b 16", 2, 16},
      {"d.aifc", "AIFC", "OMFI:AIFC:Data", "-r 48000 -c 1 -b 24", 1, 24},
      {"e.wav", "WAVE", "OMFI:WAVE:Data", "-r 96000 -c 6 -b 32", 6, 32},
  };
  // The same e.omf is written anew for each case. Its data sits under the property name that
  // revision 1 uses, although the file is revision 2, so the reader has to accept that name as
  // well.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string src = Path(c.file);
    ASSERT_TRUE(RunQuiet(std::string("sox -n ") + c.make + " '" + src + "' synth 0.5 noise"));
    const std::vector<uint8_t> bytes = ReadAll(src);
    OmfFile* file = Create("e.omf", kOmfRev2x);
    omfObject_t fileMob = 0, data = 0;
    // The mob is given 48000 whatever the rate of the sox file. That does not matter here, because
    // only the bits, channels and samples are compared.
    ASSERT_EQ(omfmFileMobNew(file, "embedded", omfRational_t{48000, 1}, c.cls, &fileMob), OM_ERR_NONE);
    omfObject_t clip = 0;
    (void)clip;
    ASSERT_EQ(omfsObjectNew(file, c.cls, &data), OM_ERR_NONE);
    std::vector<uint8_t> id;
    // The data object is tied to its file mob by carrying the same mob id. The id is copied as raw
    // bytes, and without it the opening could not match the two.
    ASSERT_EQ(omfsReadRaw(file, fileMob, kOmfMobId, nullptr, &id), OM_ERR_NONE);
    ASSERT_EQ(omfsWriteRaw(file, data, "OMFI:MDAT:MobID", kOmfTypeUID, id.data(), id.size()), OM_ERR_NONE);
    ASSERT_EQ(omfsWriteDataValue(file, data, c.property, bytes.data(), bytes.size()), OM_ERR_NONE);
    ASSERT_EQ(omfsCloseFile(file), OM_ERR_NONE);

    file = Open("e.omf");
    omfObject_t mob = 0;
    for (const omfObject_t o : omfsAllObjects(file)) {
      // No master mob was made, so the media is opened straight from the file mob, the one SMOB in
      // the file.
      if (omfiIsA(file, o, "SMOB")) mob = o;
    }
    OmfMedia* media = nullptr;
    ASSERT_EQ(omfmMediaOpen(file, mob, 1, &media), OM_ERR_NONE);
    int32_t bits = 0, channels = 0;
    omfmGetAudioInfo(media, nullptr, &bits, &channels);
    EXPECT_EQ(bits, c.bits);
    EXPECT_EQ(channels, c.channels);
    // sox reads its own file as little-endian raw samples, which is also the order the media layer
    // delivers, for AIFF and AIFC as well.
    EXPECT_EQ(ReadEverything(media, c.channels * c.bits / 8), SoxRaw(src));
    omfmMediaClose(media);
    omfsCloseFile(file);
  }
}

TEST_F(OmfMediaLayerTest, BrokenMediaDataAreRefused) {
  // A minimal 16-bit mono WAVE file: 44 bytes of header and 8 bytes of samples, which make 8 / 2 =
  // 4 frames. The overall RIFF size is left at 0, and the good case shows that the reader accepts
  // this.
  const std::vector<uint8_t> good = [] {
    std::vector<uint8_t> h = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0,
                              1,   0,   1,   0,   0x80, 0xBB, 0, 0, 0, 0, 0, 0, 2, 0, 16, 0, 'd', 'a', 't', 'a', 8, 0, 0, 0};
    h.insert(h.end(), 8, 0x11);
    return h;
  }();
  // Each case lays a few bytes over the good file at one offset, so one thing is wrong at a time;
  // the channel count, for instance, is at 22 and the sample width at 34. An empty patch leaves
  // the file good.
  struct Case {
    const char* what;
    size_t at;
    std::vector<uint8_t> bytes;
    omfErr_t expect;
  };
  const Case cases[] = {
      {"good", 0, {}, OM_ERR_NONE},
      {"not RIFF", 0, {'R', 'I', 'F', 'X'}, OM_ERR_MEDIA_NOT_FOUND},
      {"compressed format", 20, {3, 0}, OM_ERR_MEDIA_NOT_FOUND},
      {"no channels", 22, {0, 0}, OM_ERR_MEDIA_NOT_FOUND},
      {"65535 channels", 22, {0xFF, 0xFF}, OM_ERR_MEDIA_NOT_FOUND},
      {"12-bit samples", 34, {12, 0}, OM_ERR_MEDIA_NOT_FOUND},
      {"no data chunk", 36, {'j', 'u', 'n', 'k'}, OM_ERR_MEDIA_NOT_FOUND},
      {"fmt chunk too short", 16, {4, 0, 0, 0}, OM_ERR_MEDIA_NOT_FOUND},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bytes = good;
    std::copy(c.bytes.begin(), c.bytes.end(), bytes.begin() + long(c.at));
    OmfFile* file = Create("bad.omf", kOmfRev2x);
    omfObject_t fileMob = 0, data = 0;
    ASSERT_EQ(omfmFileMobNew(file, "x", omfRational_t{48000, 1}, "WAVE", &fileMob), OM_ERR_NONE);
    ASSERT_EQ(omfsObjectNew(file, "WAVE", &data), OM_ERR_NONE);
    std::vector<uint8_t> id;
    omfsReadRaw(file, fileMob, kOmfMobId, nullptr, &id);
    omfsWriteRaw(file, data, "OMFI:MDAT:MobID", kOmfTypeUID, id.data(), id.size());
    omfsWriteDataValue(file, data, "OMFI:WAVE:Data", bytes.data(), bytes.size());
    // The damaged bytes are stored without complaint, since the container does not look inside the
    // value. The refusal is expected only when the media is opened.
    ASSERT_EQ(omfsCloseFile(file), OM_ERR_NONE);
    file = Open("bad.omf");
    omfObject_t mob = 0;
    for (const omfObject_t o : omfsAllObjects(file)) {
      if (omfiIsA(file, o, "SMOB")) mob = o;
    }
    OmfMedia* media = nullptr;
    EXPECT_EQ(omfmMediaOpen(file, mob, 1, &media), c.expect);
    // The pointer starts as null and stays so after a refusal, so only the good case is counted
    // and closed.
    if (media != nullptr) {
      int64_t frames = 0;
      omfmGetSampleCount(media, &frames);
      EXPECT_EQ(frames, 4);
      omfmMediaClose(media);
    }
    omfsCloseFile(file);
  }
}

TEST(OmfEditUnitsTest, ConversionsKeepExactPositionsFarOut) {
  // The result is position * to / from, with both rates as fractions. For the first case that is
  // 1078920 * 1001 / 30000 * 48000 = 1727998272 exactly.
  const struct {
    int64_t position;
    omfRational_t from, to;
    int64_t expect;
  } cases[] = {
      // 10 hours of 29.97 frames in 48 kHz samples: 1,078,920 frames.
      {1078920, {30000, 1001}, {48000, 1}, 1727998272},
      {25, {25, 1}, {48000, 1}, 48000},
      {10, {25, 1}, {48000, 1}, 19200},
      // 6 hours at 44.1 kHz in 48 kHz samples.
      {int64_t(44100) * 21600, {44100, 1}, {48000, 1}, int64_t(48000) * 21600},
      // Far beyond 32 bits in the intermediate: 2^40 samples at 48 kHz in 30000/1001.
      {int64_t(1) << 40, {48000, 1}, {30000, 1001}, 686508259},
      {1, {48000, 1}, {25, 1}, 0},
      {-1, {48000, 1}, {25, 1}, -1},
  };
  for (const auto& c : cases) {
    int64_t out = 0;
    ASSERT_TRUE(OmfConvertEditUnits(c.position, c.from, c.to, &out)) << c.position;
    // Results are rounded down, not towards zero: 2^40 samples give about 686508259.1 and become
    // 686508259, and one sample before zero becomes frame -1 rather than 0.
    EXPECT_EQ(out, c.expect) << c.position;
  }
  int64_t out = 0;
  // A source rate with a zero numerator or a zero denominator is refused rather than divided by.
  EXPECT_FALSE(OmfConvertEditUnits(1, {0, 1}, {25, 1}, &out));
  EXPECT_FALSE(OmfConvertEditUnits(1, {25, 0}, {25, 1}, &out));
  // The true result, 48000 times the largest 64-bit value, does not fit, so the call reports
  // failure instead of wrapping round.
  EXPECT_FALSE(OmfConvertEditUnits(INT64_MAX, {1, 1}, {48000, 1}, &out));
}

}  // namespace
