#include "media/audio/WaveFileParser.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "media/audio/tests/AudioFixtures.h"
#include "media/audio/tests/MediaTestSupport.h"
#include "platform/tests/ScopedTempFolder.h"
#include "runtime/TimeDomain.h"

using namespace audio_fixture;
using media_test::LogCapture;

namespace {

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

/// The document as UTF-16, little- or big-endian, with an optional byte-order mark.
Bytes Utf16(const std::string& s, bool bigEndian, bool mark) {
  Bytes b;
  if (mark) {
    b.push_back(bigEndian ? 0xFE : 0xFF);
    b.push_back(bigEndian ? 0xFF : 0xFE);
  }
  for (char c : s) {
    if (bigEndian) b.push_back(0);
    b.push_back(uint8_t(c));
    if (!bigEndian) b.push_back(0);
  }
  return b;
}

const char kDocument[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<BWFXML><IXML_VERSION>1.5</IXML_VERSION>"
    "<PROJECT>Night &amp; Day</PROJECT><SCENE>12A</SCENE><TAKE>3</TAKE><TAPE>T01</TAPE>"
    "<NOTE>wind</NOTE><TRACK_LIST><TRACK_COUNT>3</TRACK_COUNT>"
    "<TRACK><CHANNEL_INDEX>1</CHANNEL_INDEX><NAME>Boom</NAME></TRACK>"
    "<TRACK><CHANNEL_INDEX>2</CHANNEL_INDEX><NAME>Lav 1</NAME></TRACK>"
    "<TRACK><CHANNEL_INDEX>3</CHANNEL_INDEX><NAME>Lav 2</NAME></TRACK></TRACK_LIST></BWFXML>";

class WaveFileParserTest : public ::testing::Test {
 protected:
  std::u16string Write(const Bytes& bytes) {
    const auto path = m_folder / ("p" + std::to_string(m_count++) + ".wav");
    WriteFile(path, bytes);
    return Wide(path);
  }
  ScopedTempFolder m_folder{"orvix-wavparser"};
  int m_count = 0;
};

// A BWF with iXML: texts (entities decoded), channels, start time and duration.
TEST_F(WaveFileParserTest, ReadsTheTakeFromIXmlAndBext) {
  g_pTimeDomain->SetSampleRate(48000);
  // An odd chunk before the metadata: its pad byte must not hide what follows.
  const std::u16string path = Write(Wave({Chunk("fmt ", FmtBody(3, 48000, 24)), Chunk("junk", Bytes(3, 1)),
                                          Chunk("bext", BextBody(48000 * 60)), Chunk("data", Staircase(30, 3)),
                                          Chunk("iXML", Text(kDocument))}));
  WaveFileParser parser;
  ASSERT_TRUE(parser.Open(path.c_str()));
  EXPECT_TRUE(parser.HasFormat());
  EXPECT_EQ(parser.GetNumChannels(), 3);
  EXPECT_EQ(parser.GetBytesPerSample(), 3);
  EXPECT_EQ(parser.GetDataLengthInFrames(), 10u);
  ASSERT_TRUE(parser.HasBext());
  ASSERT_TRUE(parser.HasIXml());
  EXPECT_FALSE(parser.GetIXml().IsWide());

  ImportedAudioMetadata m;
  m.tape = u"unchanged";
  ASSERT_TRUE(ReadIXmlClipMetadata(&m, parser));
  EXPECT_EQ(m.project, u"Night & Day");
  EXPECT_EQ(m.scene, u"12A");
  EXPECT_EQ(m.take, u"3");
  EXPECT_EQ(m.tape, u"T01");
  EXPECT_EQ(m.note, u"wind");
  EXPECT_EQ(m.startTime.GetPtu(), SAMPLE64(int64_t(48000 * 60)).GetPtu());
  EXPECT_EQ(m.duration.GetPtu(), SAMPLE64(int64_t(10)).GetPtu());
  EXPECT_EQ(m.channels.CountSet(), 3);
  EXPECT_TRUE(m.channels.Get(0) && m.channels.Get(1) && m.channels.Get(2));
}

// CHANNEL_INDEX elements that do not match the file's channel count are replaced by
// channels 0 to count - 1; indices outside the set are reported.
TEST_F(WaveFileParserTest, ChannelIndicesThatDoNotMatchTheFile) {
  struct Case {
    const char* tracks;
    int channels;
    std::vector<int> expected;
    bool illegal;
  } cases[] = {
      {"<CHANNEL_INDEX>2</CHANNEL_INDEX><CHANNEL_INDEX>4</CHANNEL_INDEX>", 2, {1, 3}, false},
      {"<CHANNEL_INDEX>2</CHANNEL_INDEX>", 2, {0, 1}, false},
      {"<CHANNEL_INDEX>1</CHANNEL_INDEX><CHANNEL_INDEX>500</CHANNEL_INDEX>", 2, {0, 1}, true},
      {"", 4, {0, 1, 2, 3}, false},
  };
  for (const Case& c : cases) {
    LogCapture log;
    const std::string doc = std::string("<?xml version=\"1.0\"?><BWFXML>") + c.tracks + "</BWFXML>";
    WaveFileParser parser;
    ASSERT_TRUE(parser.Open(Write(Wave({Chunk("fmt ", FmtBody(c.channels, 48000, 16)), Chunk("iXML", Text(doc)),
                                        Chunk("data", Staircase(c.channels * 2, 2))}))
                                .c_str()));
    ImportedAudioMetadata m;
    ASSERT_TRUE(ReadIXmlClipMetadata(&m, parser));
    std::vector<int> got;
    for (int i = m.channels.FindNextSet(0); i >= 0; i = m.channels.FindNextSetAfter(i)) got.push_back(i);
    EXPECT_EQ(got, c.expected) << c.tracks;
    EXPECT_EQ(log.Contains("TBitSet::Set() error - illegal index 499. size = 192"), c.illegal) << c.tracks;
  }
}

// UTF-16 bodies: little-endian with or without a mark, big-endian swapped in place.
TEST_F(WaveFileParserTest, Utf16IXmlBodies) {
  const std::string doc = "<?xml version=\"1.0\"?><BWFXML><SCENE>7B</SCENE><TAKE>1</TAKE><TAKE>2</TAKE></BWFXML>";
  for (bool bigEndian : {false, true}) {
    for (bool mark : {false, true}) {
      if (bigEndian && !mark) continue;  // big-endian is told by its mark
      WaveFileParser parser;
      ASSERT_TRUE(parser.Open(Write(Wave({Chunk("fmt ", FmtBody(1, 48000, 16)), Chunk("data", Staircase(2, 2)),
                                          Chunk("iXML", Utf16(doc, bigEndian, mark))}))
                                  .c_str()));
      ASSERT_TRUE(parser.HasIXml()) << bigEndian << mark;
      const iXMLChunk& chunk = parser.GetIXml();
      EXPECT_TRUE(chunk.IsWide());
      char16_t text[256];
      int32_t position = 0;
      ASSERT_TRUE(chunk.GetElement(&position, u"TAKE", text));
      EXPECT_EQ(std::u16string(text), u"1");
      ASSERT_TRUE(chunk.GetElement(&position, u"TAKE", text));
      EXPECT_EQ(std::u16string(text), u"2");
      EXPECT_FALSE(chunk.GetElement(&position, u"TAKE", text));
      ImportedAudioMetadata m;
      ASSERT_TRUE(ReadIXmlClipMetadata(&m, parser));
      EXPECT_EQ(m.scene, u"7B");
      EXPECT_EQ(m.take, u"1");
    }
  }
}

// Element lookups by plain search: repeated elements in order, empty and overlong
// names refused; a document the XML parser refuses is still searched.
TEST_F(WaveFileParserTest, ElementSearchOnBrokenDocuments) {
  const std::string doc = "<?xml version=\"1.0\"?><BWFXML><NOTE></NOTE><SCENE>4</SCENE><PROJECT>Caf\xE9</PROJECT><TAKE>1</TAKES></BWFXML>";
  iXMLChunk chunk;
  chunk.SetLength(uint32_t(doc.size()));
  std::memcpy(chunk.GetBody(), doc.data(), doc.size());
  ASSERT_TRUE(chunk.DetectEncoding());
  char16_t text[256];
  EXPECT_FALSE(chunk.GetElement(u"NOTE", text));  // empty
  EXPECT_TRUE(chunk.GetElement(u"SCENE", text));
  EXPECT_EQ(std::u16string(text), u"4");
  EXPECT_TRUE(chunk.GetElement(u"PROJECT", text));
  EXPECT_EQ(std::u16string(text), u"Caf\u00E9");  // not UTF-8: read as Windows-1252
  EXPECT_FALSE(chunk.GetElement(std::u16string(120, u'A').c_str(), text));
  std::vector<std::u16string> texts;
  EXPECT_FALSE(chunk.GetElementTexts("SCENE", &texts));  // TAKE closed as TAKES

  WaveFileParser parser;
  ASSERT_TRUE(parser.Open(Write(Wave({Chunk("fmt ", FmtBody(1, 48000, 16)), Chunk("data", Staircase(2, 2)),
                                      Chunk("iXML", Text(doc))}))
                              .c_str()));
  ImportedAudioMetadata m;
  ASSERT_TRUE(ReadIXmlClipMetadata(&m, parser));
  EXPECT_EQ(m.scene, u"4");
  EXPECT_EQ(m.note, u"");

  iXMLChunk small;
  small.SetLength(10);  // too short to be a document
  std::memcpy(small.GetBody(), "<?xml ver=", 10);
  EXPECT_FALSE(small.DetectEncoding());
  small.SetLength(20);
  std::memcpy(small.GetBody(), "PK\x03\x04 not xml at all", 20);
  EXPECT_FALSE(small.DetectEncoding());
  EXPECT_EQ(small.GetLength(), 20u);
  small.SetLength(21);
  EXPECT_EQ(small.GetLength(), 22u);
}

// A chunk of 65,536 bytes or more is skipped with a message; the rest is read.
TEST_F(WaveFileParserTest, LargeChunksAreSkipped) {
  LogCapture log;
  WaveFileParser parser;
  ASSERT_TRUE(parser.Open(Write(Wave({Chunk("LIST", Bytes(70000, 0)), Chunk("fmt ", FmtBody(2, 44100, 16)),
                                      Chunk("bext", BextBody(5)), Chunk("data", Staircase(8, 2))}))
                              .c_str()));
  EXPECT_TRUE(log.Contains("WaveFileParser::ReadAndExtract: Error iXML chunk too big."));
  EXPECT_TRUE(parser.HasBext());
  EXPECT_EQ(parser.GetDataLengthInFrames(), 4u);
}

// RF64 files take their data length from ds64; sizes are bounded by the file.
TEST_F(WaveFileParserTest, Rf64DataLengthFromDs64) {
  Bytes ds64;
  PutLE(ds64, 0, 8);    // RIFF size
  PutLE(ds64, 40, 8);   // data size
  PutLE(ds64, 10, 8);   // sample count
  PutLE(ds64, 0, 4);    // table length
  Bytes file = Wave({Chunk("ds64", ds64), Chunk("fmt ", FmtBody(2, 48000, 16)), Chunk("data", Staircase(20, 2), 0xFFFFFFFF)});
  std::memcpy(file.data(), "RF64", 4);
  WaveFileParser parser;
  ASSERT_TRUE(parser.Open(Write(file).c_str()));
  EXPECT_TRUE(parser.IsRf64());
  EXPECT_EQ(parser.GetDataLength(), 40u);
  EXPECT_EQ(parser.GetDataLengthInFrames(), 10u);

  // A ds64 size beyond the file gives what the file holds.
  file.resize(file.size() - 8);
  ASSERT_TRUE(parser.Open(Write(file).c_str()));
  EXPECT_EQ(parser.GetDataLengthInFrames(), 8u);
}

// An RF64 file as ffmpeg writes it.
TEST_F(WaveFileParserTest, Rf64WrittenByFfmpeg) {
  if (std::system("ffmpeg -version > /dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg is not installed";
  const auto path = m_folder / "rf64.wav";
  const std::string command = "ffmpeg -v error -y -f lavfi -i sine=sample_rate=48000:duration=0.5 -ac 2 -c:a pcm_s16le "
                              "-rf64 always '" + path.string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  WaveFileParser parser;
  ASSERT_TRUE(parser.Open(Wide(path).c_str()));
  EXPECT_TRUE(parser.IsRf64());
  EXPECT_EQ(parser.GetDataLengthInFrames(), 24000u);
}

// The chunk step: pad bytes, the silent end, and a header cut off by the end.
TEST_F(WaveFileParserTest, ReadNextChunkSteps) {
  const Bytes file = Wave({Chunk("abcd", Bytes(3, 0)), Chunk("efgh", Bytes(2, 0))});  // 12 + 12 + 10 = 34 bytes
  DFile f;
  const std::u16string path = Write(file);
  ASSERT_TRUE(f.Open(path.c_str(), 1));
  char id[4];
  uint32_t size = 0;
  EXPECT_EQ(GenericiXMLFileParser::ReadNextChunk(&f, 34, 12, id, &size), 24);
  EXPECT_EQ(std::string(id, 4), "abcd");
  EXPECT_EQ(size, 3u);
  EXPECT_EQ(GenericiXMLFileParser::ReadNextChunk(&f, 34, 24, id, &size), 34);
  LogCapture log;
  EXPECT_EQ(GenericiXMLFileParser::ReadNextChunk(&f, 34, 34, id, &size), 0);
  EXPECT_FALSE(log.Contains("seek would extend past end of file"));
  EXPECT_EQ(GenericiXMLFileParser::ReadNextChunk(&f, 34, 30, id, &size), 0);
  EXPECT_TRUE(log.Contains("GenericiXMLFileParser::ReadNextChunk: seek would extend past end of file"));
  EXPECT_EQ(GenericiXMLFileParser::ReadNextChunk(&f, 34, -2, id, &size), 0);
}

// The program's video files carry their iXML chunk at byte 512.
TEST_F(WaveFileParserTest, VideoFileIXmlAtByte512) {
  Bytes file(512, 0);
  Append(file, Chunk("iXML", Text(kDocument)));
  TarvexVFilesParser parser;
  ASSERT_TRUE(parser.Open(Write(file).c_str()));
  ASSERT_TRUE(parser.HasIXml());
  char16_t text[256];
  EXPECT_TRUE(parser.GetIXml().GetElement(u"SCENE", text));
  EXPECT_EQ(std::u16string(text), u"12A");

  TarvexVFilesParser none;
  EXPECT_TRUE(none.Open(Write(Bytes(600, 0)).c_str()));
  EXPECT_FALSE(none.HasIXml());
  EXPECT_FALSE(none.Open(Write(Bytes{}).c_str()));
}

// Not RIFF: refused.
TEST_F(WaveFileParserTest, NonRiffFilesAreRefused) {
  WaveFileParser parser;
  EXPECT_FALSE(parser.Open(Write(Bytes{}).c_str()));
  EXPECT_FALSE(parser.Open(Write(Form("AIFF", {ChunkBE("COMM", CommBody(1, 0, 16, 8000))})).c_str()));
  EXPECT_FALSE(parser.Open(Write(Bytes{'R', 'I', 'F', 'F', 0}).c_str()));
}

}  // namespace

namespace {

// Attaching to another open handle reads the same file and leaves the process-wide
// duplication switch as it was.
TEST_F(WaveFileParserTest, AttachReadsTheFileBehindAHandle) {
  Bytes file(100, 0);  // the WAV begins 100 bytes in
  Append(file, Wave({Chunk("fmt ", FmtBody(2, 96000, 24)), Chunk("bext", BextBody(77)), Chunk("data", Staircase(12, 3))}));
  const std::u16string path = Write(file);
  DFile owner;
  ASSERT_TRUE(owner.Open(path.c_str(), 1));
  for (bool before : {false, true}) {
    DFile::SetAttachByDuplicate(before);
    WaveFileParser parser;
    ASSERT_TRUE(parser.Attach(owner.GetHandle(), 100));
    EXPECT_EQ(DFile::GetAttachByDuplicate(), before);
    EXPECT_EQ(parser.GetSampleRate(), 96000);
    EXPECT_EQ(parser.GetDataLengthInFrames(), 6u);
    EXPECT_EQ(GetBextTimeReference(parser.GetBext()), 77u);
  }
  DFile::SetAttachByDuplicate(false);
  LogCapture log;
  WaveFileParser parser;
  EXPECT_FALSE(parser.Attach(kInvalidFileHandle, 0));
  EXPECT_TRUE(log.Contains("WaveFileParser::Attatch: Could not attach to handle"));
}

}  // namespace
