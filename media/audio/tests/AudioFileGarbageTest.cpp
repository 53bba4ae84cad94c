// Truncated, corrupted and hostile headers: every reader refuses or reads within the
// file, never more. Runs under the address sanitizer in CI; the fuzz target (fuzz/)
// drives the same readers with generated input.
#include <gtest/gtest.h>

#include <random>

#include "media/audio/tests/AudioFixtures.h"
#include "media/audio/tests/AudioReaderExercise.h"
#include "media/audio/tests/MediaTestSupport.h"
#include "platform/tests/ScopedTempFolder.h"

using namespace audio_fixture;
using audio_exercise::ExerciseAudioReaders;

namespace {

// Writes damaged WAV and AIFF bytes to disk and checks what the audio readers make of them. Seeds
// builds three well-formed files; one test cuts them at each length, one overwrites bytes near
// their start, and one uses headers made by hand. The tests pass their bytes to Run, which goes
// through a real file to ExerciseAudioReaders, and they judge the Outcome by headerValid,
// dataOffset and frames. Run reuses one path per fixture, so its calls must follow one another.
Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

/// The files the corruption starts from: a BWF with sav1 and iXML, an AIFF-C and an
/// AIFF with odd chunks.
std::vector<Bytes> Seeds() {
  Bytes sav1(44, 0);
  sav1[4] = 1;
  const std::string ixml = "<?xml version=\"1.0\"?><BWFXML><SCENE>1</SCENE><TRACK><CHANNEL_INDEX>1</CHANNEL_INDEX>"
                           "</TRACK><TRACK><CHANNEL_INDEX>2</CHANNEL_INDEX></TRACK></BWFXML>";
  // The sample data matches each header: 60 samples over 2 channels are 30 frames, 20 over 2 are
  // the 10 frames COMM states, and 9 mono ones are 9. In the WAV, iXML comes after the samples, so
  // some cuts leave the audio whole and damage only a later chunk.
  return {
      Wave({Chunk("fmt ", FmtBody(2, 48000, 24)), Chunk("sav1", sav1), Chunk("bext", BextBody(123456)),
            Chunk("data", Staircase(60, 3)), Chunk("iXML", Text(ixml))}),
      Form("AIFC", {ChunkBE("FVER", Bytes{0xA2, 0x80, 0x51, 0x40}), ChunkBE("COMM", CommBody(2, 10, 16, 44100, "sowt")),
                    ChunkBE("NAME", Bytes{'x'}), ChunkBE("SSND", SsndBody(Staircase(20, 2)))}),
      Form("AIFF", {ChunkBE("COMM", CommBody(1, 9, 8, 8000)), ChunkBE("SSND", SsndBody(Staircase(9, 1), 3))}),
  };
}

class AudioFileGarbageTest : public ::testing::Test {
 protected:
  audio_exercise::Outcome Run(const Bytes& bytes) {
    const auto path = m_folder / "garbage.bin";
    WriteFile(path, bytes);
    return ExerciseAudioReaders(Wide(path));
  }
  ScopedTempFolder m_folder{"orvix-garbage"};
  media_test::LogCapture m_quiet;  // keeps the readers' complaints out of the way
};

// Every truncation of a good file: a file cut before its first sample is refused; one
// cut inside its samples gives the whole frames that remain.
TEST_F(AudioFileGarbageTest, TruncatedFilesAreRefusedOrShortened) {
  for (const Bytes& seed : Seeds()) {
    // The uncut file supplies the offset and frame count that the cuts are measured against, so
    // the test stops if it is refused.
    const audio_exercise::Outcome whole = Run(seed);
    ASSERT_TRUE(whole.headerValid);
    // Starts with an empty file and ends one byte short of the whole one.
    for (size_t length = 0; length < seed.size(); ++length) {
      const audio_exercise::Outcome cut = Run(Bytes(seed.begin(), seed.begin() + int64_t(length)));
      if (length < whole.dataOffset) {
        EXPECT_FALSE(cut.headerValid) << "cut at " << length;
      } else if (cut.headerValid) {
        // Not a strict comparison: a cut behind the samples loses no frames. A refusal is also
        // accepted from dataOffset onwards.
        EXPECT_LE(cut.frames, whole.frames) << "cut at " << length;
        EXPECT_EQ(cut.dataOffset, whole.dataOffset) << "cut at " << length;
      }
    }
    m_quiet.Clear();
  }
}

// Random bytes and random 32-bit values written over the headers.
TEST_F(AudioFileGarbageTest, CorruptedHeadersAreSurvived) {
  // The constant seed repeats the same edits on each run, so the round number in a failure
  // identifies the file. One more draw anywhere in the loop changes all later rounds.
  std::mt19937 random(20261216);
  const std::vector<Bytes> seeds = Seeds();
  // Holds the extremes of signed and unsigned 32-bit sizes. The draw below uses % 8, which must
  // match the number of entries.
  static const uint32_t kHostile[] = {0, 1, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0xFFFFFFFE, 0x10000, 17};
  for (int round = 0; round < 600; ++round) {
    Bytes file = seeds[size_t(round) % seeds.size()];
    const int edits = 1 + int(random() % 4);
    for (int e = 0; e < edits; ++e) {
      // Keeps the edits to the first 120 bytes, or to the whole file if it is shorter.
      const size_t at = random() % std::min<size_t>(file.size(), 120);
      if (random() % 2 == 0) {
        file[at] = uint8_t(random());
      } else if (at + 4 <= file.size()) {
        const uint32_t v = random() % 3 == 0 ? uint32_t(random()) : kHostile[random() % 8];
        for (int k = 0; k < 4; ++k) file[at + size_t(k)] = uint8_t(v >> (8 * (random() % 2 ? k : 3 - k)));
      }
    }
    const audio_exercise::Outcome outcome = Run(file);
    if (outcome.headerValid) {
      // Equality is allowed: a data chunk may start at the very end of the file and hold nothing.
      EXPECT_LE(outcome.dataOffset, file.size()) << "round " << round;
    }
    if (round % 50 == 0) m_quiet.Clear();
  }
}

// Hand-made hostile headers: sizes and counts far beyond the file.
TEST_F(AudioFileGarbageTest, HostileSizesAreBoundedByTheFile) {
  Bytes bigCbSize = FmtBody(2, 48000, 16, 0xFFFE);
  // Claims 65,535 extension bytes with none added behind the field. The file must still open: 4
  // samples over 2 channels give 2 frames.
  PutLE(bigCbSize, 0xFFFF, 2);
  Bytes fmtHuge = FmtBody(65535, 48000, 65535);
  // A size passed last to Chunk or ChunkBE is what the header claims, whatever the body holds.
  // With 0xFFFFFFFF claimed for 8 bytes of mono 16-bit data, the expected count is still 8 / 2 = 4
  // frames.
  struct Case {
    const char* name;
    Bytes file;
    bool valid;
    int64_t frames;
  } cases[] = {
      {"every size 0xFFFFFFFF", Wave({Chunk("fmt ", FmtBody(1, 8000, 16), 0xFFFFFFFF), Chunk("data", Staircase(4, 2), 0xFFFFFFFF)}),
       false, 0},
      {"data size 0xFFFFFFFF", Wave({Chunk("fmt ", FmtBody(1, 8000, 16)), Chunk("data", Staircase(4, 2), 0xFFFFFFFF)}),
       true, 4},
      {"cbSize beyond fmt", Wave({Chunk("fmt ", bigCbSize), Chunk("data", Staircase(4, 2))}), true, 2},
      {"65535 channels of 65535 bits", Wave({Chunk("fmt ", fmtHuge), Chunk("data", Staircase(4, 2))}), false, 0},
      {"iXML size beyond the file", Wave({Chunk("fmt ", FmtBody(1, 8000, 16)), Chunk("data", Staircase(4, 2)),
                                          Chunk("iXML", Text("<?xml version=\"1.0\"?><a/>"), 0xFFF0)}),
       true, 4},
      {"bext size beyond the file", Wave({Chunk("fmt ", FmtBody(1, 8000, 16)), Chunk("data", Staircase(4, 2)),
                                          Chunk("bext", Bytes(10, 0), 600)}),
       false, 0},
      {"COMM frames 0xFFFFFFFF", Form("AIFF", {ChunkBE("COMM", CommBody(2, 0xFFFFFFFF, 16, 8000)),
                                               ChunkBE("SSND", SsndBody(Staircase(8, 2)))}),
       true, 4},
      {"SSND offset beyond the file", Form("AIFF", {ChunkBE("COMM", CommBody(1, 4, 16, 8000)),
                                                    ChunkBE("SSND", SsndBody(Staircase(4, 2)), 0xFFFFFFF0)}),
       true, 4},
      {"AIFF rate infinite", Form("AIFF", {ChunkBE("COMM", [] {
                                             Bytes b = CommBody(1, 4, 16, 8000);
                                             // In COMM, channels (2 bytes), frames (4) and sample
                                             // size (2) come first, so byte 8 starts the 80-bit
                                             // rate. 0x7FFF sets every exponent bit, which leaves
                                             // no finite rate.
                                             b[8] = 0x7F, b[9] = 0xFF;
                                             return b;
                                           }()),
                                           ChunkBE("SSND", SsndBody(Staircase(4, 2)))}),
       false, 0},
  };
  for (Case& c : cases) {
    const audio_exercise::Outcome outcome = Run(c.file);
    EXPECT_EQ(outcome.headerValid, c.valid) << c.name;
    // Checked for refused files too, so a refusal must report 0 frames.
    EXPECT_EQ(outcome.frames, c.frames) << c.name;
  }
}

}  // namespace
