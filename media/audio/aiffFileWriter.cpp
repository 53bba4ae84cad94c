/*
 * Builds the complete AIFF or AIFF-C header in memory from the format fields and a frame count,
 * and writes it at byte 0. Create writes it for 0 frames and notes where the samples start; later
 * refreshes and Close overwrite it with the current count. The header's length depends only on the
 * sample width, so a rewrite does not reach the samples.
 */
#include "media/audio/aiffFileWriter.h"

#include <cstring>

#include "base/Log.h"
#include "media/audio/Extended80.h"

namespace {

constexpr char kFloatName[] = "32-bit floating point";
constexpr uint32_t kAifcVersion1 = 0xA2805140u;
constexpr uint8_t kZero = 0;

/// Writes header fields one after another into a block of known size.
class HeaderCursor {
 public:
  // The cursor does not check bounds. The block has the length HeaderLength gives, so a field
  // added in BuildHeader must be counted there too.
  explicit HeaderCursor(uint8_t* p) : m_p(p) {}
  void Be16(uint32_t v) {
    *m_p++ = uint8_t(v >> 8);
    *m_p++ = uint8_t(v);
  }
  void Be32(uint32_t v) {
    Be16(v >> 16);
    Be16(v & 0xFFFFu);
  }
  void Id(const char* id) { Bytes(reinterpret_cast<const uint8_t*>(id), 4); }
  void Bytes(const uint8_t* bytes, size_t count) {
    std::memcpy(m_p, bytes, count);
    m_p += count;
  }

 private:
  uint8_t* m_p;
};

// Sizes past 32 bits stay at the maximum instead of wrapping; exactly 4 GiB would otherwise be
// stored as 0.
uint32_t Clamp32(uint64_t v) { return v > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(v); }

/// The COMM body after the 18 common bytes of an AIFF-C float file: compression type
/// and its name as a Pascal string padded to even length.
uint32_t FloatCommExtra() {
  // The 21-character name and its length byte make 22 bytes, already even, so the result is 4 + 22
  // = 26.
  const uint32_t name = 1 + uint32_t(sizeof kFloatName - 1);
  return 4 + name + (name & 1);
}

}  // namespace

aiffFileWriter::aiffFileWriter() = default;

aiffFileWriter::~aiffFileWriter() { Close(); }

int32_t aiffFileWriter::HeaderLength(int32_t bytesPerSample) {
  // 54 is FORM 12, COMM 8 + 18 and SSND 16. Float adds FVER 12 and the 26 extra COMM bytes, giving
  // 92.
  if (bytesPerSample != 4) return 54;
  return 12 + 12 + 8 + 18 + int32_t(FloatCommExtra()) + 16;
}

std::vector<uint8_t> aiffFileWriter::BuildHeader(uint64_t frames) const {
  const bool isFloat = m_bytesPerSample == 4;
  const uint64_t dataLength = frames * uint64_t(m_channels) * uint64_t(m_bytesPerSample);
  const uint64_t headerLength = uint64_t(HeaderLength(m_bytesPerSample));
  std::vector<uint8_t> header(size_t(headerLength), 0);
  HeaderCursor h(header.data());
  h.Id("FORM");
  // FORM leaves out its own 8 bytes but counts the pad byte, which the SSND size omits. Three mono
  // 24-bit frames are 9 bytes: FORM gets 54 - 8 + 9 + 1 = 56 and SSND 17.
  h.Be32(Clamp32(headerLength - 8 + dataLength + (dataLength & 1)));
  h.Id(isFloat ? "AIFC" : "AIFF");
  if (isFloat) {
    h.Id("FVER");
    h.Be32(4);
    h.Be32(kAifcVersion1);
  }
  h.Id("COMM");
  h.Be32(18 + (isFloat ? FloatCommExtra() : 0));
  h.Be16(uint32_t(m_channels));
  h.Be32(Clamp32(frames));
  h.Be16(uint32_t(m_bytesPerSample) * 8);
  uint8_t rate[10];
  DoubleToExtended80(double(m_sampleRate), rate);
  h.Bytes(rate, sizeof rate);
  if (isFloat) {
    h.Id("fl32");
    const uint8_t length = uint8_t(sizeof kFloatName - 1);
    h.Bytes(&length, 1);
    h.Bytes(reinterpret_cast<const uint8_t*>(kFloatName), length);
    if (((1 + length) & 1) != 0) h.Bytes(&kZero, 1);
  }
  h.Id("SSND");
  h.Be32(Clamp32(dataLength + 8));
  h.Be32(0);  // offset
  h.Be32(0);  // block size
  return header;
}

bool aiffFileWriter::WriteHeaderAt0(int64_t position) {
  const std::vector<uint8_t> header = BuildHeader(DataFrames());
  bool ok = m_file.Seek(0) && m_file.Write(header.data(), uint32_t(header.size()));
  // The seek runs even after a failed write, so that sample writing can go on from the caller's
  // position.
  if (!m_file.Seek(position)) ok = false;
  return ok;
}

bool aiffFileWriter::Create(const char16_t* path, uint32_t sampleRate, int32_t bytesPerSample, int32_t channels) {
  // Close must come before the new format is stored, since it finishes the old file with the old
  // channels and width.
  Close();
  m_sampleRate = sampleRate;
  m_bytesPerSample = bytesPerSample;
  m_channels = channels;
  m_dataStart = 0;
  ResetCounters(0, sampleRate);
  if (bytesPerSample < 1 || bytesPerSample > 4 || channels < 1 || channels > 0xFFFF || sampleRate == 0) {
    LogMessage("aiffFileWriter::Create: illegal rate %u, bytes per sample %d or channels %d", sampleRate,
               bytesPerSample, channels);
    return false;
  }
  if (path == nullptr || !m_file.Open(path, 2)) {
    LogMessageW(u"AiffWriter:Cannot write to FILE %s", path != nullptr ? path : u"");
    return false;
  }
  const std::vector<uint8_t> header = BuildHeader(0);
  if (!m_file.Write(header.data(), uint32_t(header.size()))) {
    m_file.Close();
    return false;
  }
  m_dataStart = m_file.GetPosition();
  return true;
}

bool aiffFileWriter::RefreshHeader() {
  if (!m_file.IsOpen()) return false;
  return WriteHeaderAt0(m_file.GetPosition());
}

bool aiffFileWriter::Close() {
  if (!m_file.IsOpen()) return false;
  // Bytes after the last counted frame are cut off. The pad byte then goes right at the new end,
  // outside the counted data.
  const int64_t dataEnd = m_dataStart + int64_t(m_samplesWritten) * int64_t(m_channels) * m_bytesPerSample;
  bool ok = m_file.Seek(dataEnd) && m_file.SetEndOfFile();
  if (((dataEnd - m_dataStart) & 1) != 0) {
    static const uint8_t kPad = 0;
    ok = m_file.Write(&kPad, 1) && ok;
  }
  // The call stands before "&& ok" so that the header is still written after an earlier failure.
  ok = WriteHeaderAt0(0) && ok;
  m_file.Close();
  return ok;
}

bool aiffFileWriter::RewriteHeaderAndReopen(const char16_t* path) {
  if (!m_file.IsOpen()) return false;
  // Unlike Close, this adds no pad byte and cuts nothing off. With a null path or a failed open
  // the file stays closed, after the header rewrite was tried.
  bool ok = WriteHeaderAt0(0);
  m_file.Close();
  if (path == nullptr || !m_file.Open(path, 5 | 0x20)) {
    LogMessageW(u"AiffWriter:Cannot write to FILE %s", path != nullptr ? path : u"");
    return false;
  }
  m_file.Seek(0, kFileEnd);
  return ok;
}
