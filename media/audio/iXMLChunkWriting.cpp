// The write side of iXMLChunk: the program's document and the chunk's bytes.
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>

#include "base/Log.h"
#include "media/audio/ClipMetadata.h"
#include "media/audio/iXMLChunk.h"
#include "platform/WinFormat.h"
#include "platform/WinText.h"

namespace {

/// A text as XML character data: UTF-8 with &, < and > escaped.
std::string Escaped(const char16_t* text) {
  // Testing single bytes works because UTF-8 uses these three ASCII values only for the characters
  // themselves. Quotes stay as they are, since Build places the result between tags and not in
  // attributes.
  const std::string utf8 = plat::Utf16ToUtf8(plat::WideView(text));
  std::string out;
  out.reserve(utf8.size());
  for (char c : utf8) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

/// numerator / denominator rounded to the nearest integer; 0 for a zero denominator.
int32_t Rounded(int32_t numerator, int32_t denominator) {
  if (denominator == 0) return 0;
  return int32_t(std::lround(double(numerator) / double(denominator)));
}

void PutLe32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

}  // namespace

bool iXMLChunk::Build(const ClipMetadataTiming* timing, const char16_t* project, const char16_t* scene,
                      const char16_t* take, const char16_t* note, const char16_t* tape) {
  std::string text =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<BWFXML>\n"
      "<IXML_VERSION>1.5</IXML_VERSION>\n";
  const struct {
    const char* name;
    const char16_t* value;
  } elements[] = {{"PROJECT", project}, {"SCENE", scene}, {"TAKE", take}, {"TAPE", tape}, {"NOTE", note}};
  // The table sets the order in the document, with tape before note although the parameters come
  // the other way round. The text enters FormatString as an argument, so a percent sign in it is
  // not read as a format.
  for (const auto& element : elements) {
    if (element.value == nullptr || element.value[0] == 0) continue;
    text += plat::FormatString("<%s>%s</%s>", element.name, Escaped(element.value).c_str(), element.name);
  }
  if (timing != nullptr) {
    const ClipMetadataTiming& t = *timing;
    // The two speed elements carry the rounded rate over 1: 30000/1001 becomes 30/1. TIMECODE_RATE
    // below keeps the exact fraction.
    const int32_t speed = Rounded(t.timecodeRateNumerator, t.timecodeRateDenominator);
    text += "<SPEED>";
    // This empty NOTE shares its name with the take's note above. GetElementTexts for NOTE
    // therefore also returns an empty string for it, after the take's note if one was given.
    text += "    <NOTE></NOTE>";
    text += plat::FormatString("    <MASTER_SPEED>%d/%d</MASTER_SPEED>", speed, 1);
    text += plat::FormatString("    <CURRENT_SPEED>%d/%d</CURRENT_SPEED>", speed, 1);
    text += plat::FormatString("    <TIMECODE_FLAG>%s</TIMECODE_FLAG>", t.nonDropFrame != 0 ? "NDF" : "DF");
    text += plat::FormatString("    <TIMECODE_RATE>%d/%d</TIMECODE_RATE>", t.timecodeRateNumerator,
                               t.timecodeRateDenominator);
    text += plat::FormatString("    <FILE_SAMPLE_RATE>%d</FILE_SAMPLE_RATE>",
                               Rounded(t.fileSampleRateNumerator, t.fileSampleRateDenominator));
    text += plat::FormatString("    <AUDIO_BIT_DEPTH>%d</AUDIO_BIT_DEPTH>", t.bitDepth);
    text += plat::FormatString("    <DIGITIZER_SAMPLE_RATE>%d</DIGITIZER_SAMPLE_RATE>",
                               Rounded(t.digitizerSampleRateNumerator, t.digitizerSampleRateDenominator));
    // The sample count is split into two 32-bit halves, each written in decimal. At 96000 Hz,
    // 13:00 is 4492800000 samples: HI is 1 and LO is 197832704.
    text += plat::FormatString("    <TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_HI>%u</TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_HI>",
                               unsigned(t.timestampSamplesSinceMidnight >> 32));
    text += plat::FormatString("    <TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO>%u</TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO>",
                               unsigned(t.timestampSamplesSinceMidnight & 0xFFFFFFFFu));
    text += plat::FormatString("    <TIMESTAMP_SAMPLE_RATE>%d</TIMESTAMP_SAMPLE_RATE>",
                               Rounded(t.timestampSampleRateNumerator, t.timestampSampleRateDenominator));
    text += "</SPEED>";
  }
  text += "</BWFXML>\n";
  // SetLength zeroes the body and clears the wide flag, so the text is copied in after it. A text
  // of 101 bytes gives 105, rounded up to 106, which leaves 5 zeros in the chunk after the text.
  SetLength(uint32_t(text.size()) + 4);
  std::memcpy(m_body.data(), text.data(), text.size());
  return true;
}

bool iXMLChunk::WriteToMem(uint8_t* buffer, uint32_t bufferSize) const {
  // The sum is made in 64 bits so that a large length cannot wrap and pass the test.
  if (buffer == nullptr || uint64_t(bufferSize) < uint64_t(m_length) + 8) {
    LogMessage("iXMLChunk::WriteToMem: Insufficient buffer size");
    return false;
  }
  std::memcpy(buffer, "iXML", 4);
  // The length covers the body without these 8 bytes. It is even, so no pad byte has to follow,
  // and the extra zeros kept in m_body are not copied.
  PutLe32(buffer + 4, m_length);
  std::memcpy(buffer + 8, m_body.data(), m_length);
  return true;
}

bool iXMLChunk::WriteToFile(FileHandle handle) const {
  if (handle == kInvalidFileHandle) return false;
  uint8_t header[8];
  std::memcpy(header, "iXML", 4);
  PutLe32(header + 4, m_length);
  auto put = [handle](const uint8_t* p, size_t count) {
    while (count > 0) {
      const ssize_t n = ::write(handle, p, count);
      // A write interrupted by a signal before it moved any byte is tried again. A short write
      // goes on with the rest, and a result of 0 counts as failure, so the loop cannot spin
      // without progress.
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      p += n;
      count -= size_t(n);
    }
    return true;
  };
  // The body is written only after the whole header. If it fails, the bytes already written stay
  // in the file.
  return put(header, sizeof header) && put(m_body.data(), m_length);
}

bool iXMLChunk::WriteToDFile(DFile* file) const {
  if (file == nullptr) return false;
  uint8_t header[8];
  std::memcpy(header, "iXML", 4);
  PutLe32(header + 4, m_length);
  return file->Write(header, sizeof header) && file->Write(m_body.data(), m_length);
}
