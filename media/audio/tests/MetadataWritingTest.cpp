// The write side of the broadcast-wave and iXML metadata: bext defaults, date, time,
// originator reference and description; the iXML document and its chunk bytes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "base/Clock.h"
#include "media/audio/BextChunk.h"
#include "media/audio/ClipMetadata.h"
#include "media/audio/iXMLChunk.h"
#include "media/audio/tests/MediaTestSupport.h"
#include "platform/UserLocale.h"
#include "runtime/AppFolders.h"

namespace {

// Returns the raw bytes of a field, zeros included, whereas GetBextText ends at the first zero.
// That makes padding and a missing terminator visible to the tests.
std::string Field(const uint8_t* body, int offset, int size) {
  return std::string(reinterpret_cast<const char*>(body + offset), size_t(size));
}

/// Sets (or clears, with null) an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : m_name(name) {
    // The old value is copied before the variable changes, because the pointer from getenv may not
    // survive setenv. m_had tells a variable that was set but empty from one that was not set at
    // all.
    if (const char* old = std::getenv(name)) m_old = old, m_had = true;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
    // The C library keeps its own copy of the time zone; without this call a new TZ might not
    // reach the local-time functions. The destructor does the same after restoring.
    tzset();
  }
  ~ScopedEnv() {
    if (m_had) {
      setenv(m_name.c_str(), m_old.c_str(), 1);
    } else {
      unsetenv(m_name.c_str());
    }
    tzset();
  }

 private:
  std::string m_name, m_old;
  bool m_had = false;
};

// Reads up to the first zero byte, so it relies on the zeros that Build leaves after the text.
std::string BodyText(const iXMLChunk& chunk) {
  return std::string(reinterpret_cast<const char*>(chunk.GetBody()));
}

}  // namespace

TEST(BextWriting, InitWritesTheDefaultsAndPlaceholders) {
  SetCompanyName();
  uint8_t body[kBextBodySize];
  // A non-zero fill shows up any byte that InitBextChunk fails to write or clear.
  std::memset(body, 0xAB, sizeof body);
  InitBextChunk(body);
  EXPECT_EQ(GetBextText(body, bext::kDescription, bext::kDescriptionSize), "Bwf");
  EXPECT_EQ(GetBextText(body, bext::kOriginator, bext::kOriginatorSize), "TarvexAU");
  EXPECT_EQ(GetBextText(body, bext::kOriginatorReference, bext::kOriginatorReferenceSize), "TarvexAU");
  // Date and time start as fixed placeholders, which SetBextDateTimeAndReference replaces with
  // real ones.
  EXPECT_EQ(Field(body, bext::kOriginationDate, 10), "1999:04:31");
  EXPECT_EQ(Field(body, bext::kOriginationTime, 8), "10:30:02");
  EXPECT_EQ(GetBextTimeReference(body), 0u);
  EXPECT_EQ(GetBextVersion(body), 0u);
  for (int i = bext::kUmid; i < int(kBextBodySize); ++i) ASSERT_EQ(body[i], 0) << i;
}

// The parts always add up to the 32 bytes of the field: 2 for the country, 3 for the name, 12 for
// the maker and zeros, 6 for the time and 9 for the serial.
TEST(BextWriting, OriginatorReferenceIsBuiltFromCountryNameMakerTimeAndSerial) {
  // GB, Abc, TARVEX and six zeros, the time without colons, nine digits.
  EXPECT_EQ(MakeBextOriginatorReference("GB", "Abcdef", 14, 5, 9, 42), "GBAbcTARVEX000000140509000000042");
  // An empty country becomes 00, and a serial of ten digits keeps its last nine: 1234567890 gives
  // 234567890.
  EXPECT_EQ(MakeBextOriginatorReference("", "Abcdef", 0, 0, 0, 1234567890), "00AbcTARVEX000000000000234567890");
  media_test::LogCapture log;
  // A name shorter than three characters is replaced as a whole by 000, not padded, and this is
  // logged.
  EXPECT_EQ(MakeBextOriginatorReference("FR", "ab", 1, 2, 3, 7), "FR000TARVEX000000010203000000007");
  EXPECT_TRUE(log.Contains("Require at least 3 characters for Apt name"));
}

TEST(BextWriting, DateTimeAndReferenceComeFromTheClockLocaleAndProgram) {
  // Fixes the zone and the locale, so that the expected hour and country do not depend on the
  // machine running the test.
  ScopedEnv tz("TZ", "UTC");
  ScopedEnv all("LC_ALL", "en_GB.UTF-8");
  // 7 March 2009, 14:05:09 UTC.
  ScopedManualClock clock(1236434709 - 1);
  uint8_t body[kBextBodySize];
  InitBextChunk(body);
  SetBextDateTimeAndReference(body);
  EXPECT_EQ(Field(body, bext::kOriginationDate, 10), "2009:03:07");
  EXPECT_EQ(Field(body, bext::kOriginationTime, 8), "14:05:09");
  const std::string reference = Field(body, bext::kOriginatorReference, 32);
  EXPECT_EQ(reference.substr(0, 2), "GB");
  EXPECT_EQ(reference.substr(2, 3), "med");  // this program is media_audio_tests
  EXPECT_EQ(reference.substr(5, 12), "TARVEX000000");
  EXPECT_EQ(reference.substr(17, 6), "140509");
  // The last nine characters are the serial, which is not fixed in advance here, so only their
  // being digits is checked.
  EXPECT_EQ(reference.find_first_not_of("0123456789", 23), std::string::npos);
  // The time reference and the rest of the body are left alone.
  EXPECT_EQ(GetBextText(body, bext::kDescription, bext::kDescriptionSize), "Bwf");
}

TEST(BextWriting, CountryComesFromTheLocaleName) {
  const struct {
    const char* name;
    const char* country;
  } cases[] = {{"en_GB.UTF-8", "GB"}, {"de_DE@euro", "DE"}, {"fr_ca", "CA"}, {"C", ""},
               {"POSIX", ""},         {"C.UTF-8", ""},      {"en_", ""},     {"", ""}};
  // The two letters after the underscore count, in upper case, and whatever follows them is
  // dropped: fr_ca gives CA. Names without an underscore, or with nothing after it, give an empty
  // string.
  for (const auto& c : cases) EXPECT_EQ(plat::CountryAbbreviationFromLocaleName(c.name), c.country) << c.name;
  // LC_ALL takes precedence over LANG, so it has to be cleared for LANG to decide.
  ScopedEnv all("LC_ALL", nullptr);
  ScopedEnv lang("LANG", "nl_BE.UTF-8");
  EXPECT_EQ(plat::GetUserCountryAbbreviation(), "BE");
}

TEST(BextWriting, DescriptionIsCutTo256BytesWithoutTerminator) {
  SetCompanyName();
  uint8_t body[kBextBodySize];
  InitBextChunk(body);
  const std::string longText(300, 'x');
  SetBextDescription(body, longText.c_str());
  // The 300 characters fill the field to its last byte, leaving no room for a terminator, so a
  // reader must stop at the field size.
  EXPECT_EQ(Field(body, 0, 256), std::string(256, 'x'));
  EXPECT_EQ(Field(body, bext::kOriginator, 8), "TarvexAU");  // the next field is untouched

  // A shorter text replaces the whole field; a UTF-8 character is never split.
  SetBextDescription(body, "S1");
  EXPECT_EQ(GetBextText(body, 0, 256), "S1");
  // These bytes still held x from the long text; zeros here show that the rest of the field was
  // cleared.
  EXPECT_EQ(body[2], 0);
  EXPECT_EQ(body[3], 0);
  std::string accents(255, 'a');
  accents += "\xC3\xA9";
  SetBextDescription(body, accents.c_str());
  // The text is 257 bytes and ends in a two-byte character. A plain cut at 256 would keep half of
  // it, so the whole character is dropped and its place holds a zero.
  EXPECT_EQ(Field(body, 0, 256), std::string(255, 'a') + '\0');

  SetBextFieldRecorderOriginator(body);
  EXPECT_EQ(GetBextText(body, bext::kOriginator, bext::kOriginatorSize), "Fostex PD6");
}

TEST(IXmlBuild, DocumentWithAProjectOnly) {
  iXMLChunk chunk;
  // The texts are project, scene, take and note in that order. A null and an empty one are treated
  // alike: neither leaves an element in the document.
  ASSERT_TRUE(chunk.Build(nullptr, u"P", nullptr, u"", nullptr));
  const std::string expected =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<BWFXML>\n<IXML_VERSION>1.5</IXML_VERSION>\n"
      "<PROJECT>P</PROJECT></BWFXML>\n";
  EXPECT_EQ(BodyText(chunk), expected);
  // Text length + 4, rounded up to even; zeros after the text.
  const uint32_t length = uint32_t(expected.size()) + 4;
  // The text is 111 bytes, plus 4 is 115, rounded up to 116. The loop below goes 4 bytes past that
  // length, so bytes 111 to 119 must all be zero.
  EXPECT_EQ(chunk.GetLength(), length + (length & 1));
  for (uint32_t i = uint32_t(expected.size()); i < chunk.GetLength() + 4; ++i) ASSERT_EQ(chunk.GetBody()[i], 0);
  EXPECT_TRUE(chunk.DetectEncoding());
}

TEST(IXmlBuild, SpeedBlockCarriesRatesFlagsAndTimestamp) {
  // The values are picked so that each conversion shows: 30000/1001 gives a nominal speed of 30/1
  // but stays exact as the timecode rate, 441000/10 is reduced to 44100, and 2^32 + 5 splits into
  // a high word of 1 and a low word of 5.
  ClipMetadataTiming timing;
  timing.timecodeRateNumerator = 30000;
  timing.timecodeRateDenominator = 1001;
  timing.nonDropFrame = 0;
  timing.fileSampleRateNumerator = 96000;
  timing.digitizerSampleRateNumerator = 48048;
  timing.digitizerSampleRateDenominator = 1;
  timing.timestampSampleRateNumerator = 441000;
  timing.timestampSampleRateDenominator = 10;
  timing.timestampSamplesSinceMidnight = (uint64_t(1) << 32) + 5;
  timing.bitDepth = 24;
  iXMLChunk chunk;
  ASSERT_TRUE(chunk.Build(&timing, u"P", u"S", u"T", u"N"));
  const std::string text = BodyText(chunk);
  EXPECT_NE(text.find("<PROJECT>P</PROJECT><SCENE>S</SCENE><TAKE>T</TAKE><NOTE>N</NOTE><SPEED>    <NOTE></NOTE>"
                      "    <MASTER_SPEED>30/1</MASTER_SPEED>    <CURRENT_SPEED>30/1</CURRENT_SPEED>"
                      "    <TIMECODE_FLAG>DF</TIMECODE_FLAG>    <TIMECODE_RATE>30000/1001</TIMECODE_RATE>"
                      "    <FILE_SAMPLE_RATE>96000</FILE_SAMPLE_RATE>    <AUDIO_BIT_DEPTH>24</AUDIO_BIT_DEPTH>"
                      "    <DIGITIZER_SAMPLE_RATE>48048</DIGITIZER_SAMPLE_RATE>"
                      "    <TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_HI>1</TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_HI>"
                      "    <TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO>5</TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO>"
                      "    <TIMESTAMP_SAMPLE_RATE>44100</TIMESTAMP_SAMPLE_RATE></SPEED></BWFXML>\n"),
            std::string::npos)
      << text;
  // A default block is 25 fps non-drop.
  ASSERT_TRUE(chunk.Build(nullptr, nullptr, nullptr, nullptr, nullptr));
  // The same object was built with a speed block before, so its absence shows that Build replaces
  // the old document.
  EXPECT_EQ(BodyText(chunk).find("SPEED"), std::string::npos);
  ClipMetadataTiming defaults;
  ASSERT_TRUE(chunk.Build(&defaults, nullptr, nullptr, nullptr, nullptr));
  EXPECT_NE(BodyText(chunk).find("<MASTER_SPEED>25/1</MASTER_SPEED>"), std::string::npos);
  EXPECT_NE(BodyText(chunk).find("<TIMECODE_FLAG>NDF</TIMECODE_FLAG>"), std::string::npos);
}

TEST(IXmlBuild, TextsAreEscapedAndReadBackAsGiven) {
  iXMLChunk chunk;
  ASSERT_TRUE(chunk.Build(nullptr, u"Film <1> & \u00e9t\u00e9", nullptr, u"3", u"a&&b"));
  EXPECT_NE(BodyText(chunk).find("<PROJECT>Film &lt;1&gt; &amp; \xC3\xA9t\xC3\xA9</PROJECT>"), std::string::npos);
  ASSERT_TRUE(chunk.DetectEncoding());
  std::vector<std::u16string> texts;
  ASSERT_TRUE(chunk.GetElementTexts("PROJECT", &texts));
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0], u"Film <1> & \u00e9t\u00e9");
  ASSERT_TRUE(chunk.GetElementTexts("NOTE", &texts));
  // The vector still held the project text. Finding the note at index 0 shows that GetElementTexts
  // replaces the contents and does not append.
  EXPECT_EQ(texts[0], u"a&&b");
}

TEST(IXmlBuild, ChunkBytesInMemoryAndInAFile) {
  iXMLChunk chunk;
  ASSERT_TRUE(chunk.Build(nullptr, u"P", nullptr, nullptr, nullptr));
  // The chunk takes 8 bytes more than its length, for the id and the size. A buffer one byte short
  // of that is refused.
  std::vector<uint8_t> buffer(chunk.GetLength() + 8);
  {
    media_test::LogCapture log;
    EXPECT_FALSE(chunk.WriteToMem(buffer.data(), uint32_t(buffer.size() - 1)));
    EXPECT_TRUE(log.Contains("iXMLChunk::WriteToMem: Insufficient buffer size"));
  }
  ASSERT_TRUE(chunk.WriteToMem(buffer.data(), uint32_t(buffer.size())));
  EXPECT_EQ(std::memcmp(buffer.data(), "iXML", 4), 0);
  // The size is stored low byte first and counts the body only, without the 8-byte header.
  EXPECT_EQ(buffer[4] | (buffer[5] << 8) | (buffer[6] << 16) | (buffer[7] << 24), int(chunk.GetLength()));
  EXPECT_EQ(std::memcmp(buffer.data() + 8, chunk.GetBody(), chunk.GetLength()), 0);
  // A null file or an invalid handle is reported by returning false.
  EXPECT_FALSE(chunk.WriteToDFile(nullptr));
  EXPECT_FALSE(chunk.WriteToFile(kInvalidFileHandle));
}
