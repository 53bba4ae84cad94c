/*
 * Parses the FORM, COMM and SSND parts of a big-endian audio file into fields that the getters
 * return; the samples themselves are not read. Both open calls begin with Close, and ReadHeader
 * leaves every error through Fail, so a false result always means a blank object. Inside
 * ReadHeader the FORM size limits the chunk walk, COMM supplies the format and SSND the start of
 * the data. The data length comes last because it needs all three and the file length.
 */
#include "media/audio/EAFO.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "base/DFile.h"
#include "base/Log.h"
#include "media/audio/Extended80.h"
#include "media/audio/RiffChunkWalker.h"
#include "platform/WinText.h"

namespace {

// Shared by all readers in the process, hence atomic. It thins out the log: with the test for a
// multiple of 40, the 1st, 41st and 81st such file write a line.
std::atomic<int> g_avidLayoutCount{0};

}  // namespace

EAFO::EAFO() = default;

EAFO::~EAFO() { Close(); }

void EAFO::Detach() { m_borrowed = true; }

// Only a file held in m_own is closed. A borrowed one is just forgotten, because m_own is empty
// while a file is borrowed. A repeated call does nothing more.
void EAFO::Close() {
  if (m_own) m_own->Close();
  m_own.reset();
  m_file = nullptr;
  m_borrowed = false;
  std::memset(m_header, 0, sizeof m_header);
  m_dataOffset = m_dataLength = 0;
  m_sampleRateExact = 0;
  m_frames = m_compression = 0;
  m_channels = m_sampleBits = m_sampleRate = 0;
  m_aifc = m_sowt = m_float = false;
}

bool EAFO::Fail() {
  Close();
  return false;
}

bool EAFO::OpenOnFile(DFile& file, int64_t startOffset) {
  Close();
  if (!file.IsOpen()) return false;
  m_file = &file;
  m_borrowed = true;
  return ReadHeader(file, startOffset);
}

bool EAFO::OpenPath(const char16_t* path) {
  Close();
  m_own = std::make_unique<DFile>();
  if (path == nullptr || !m_own->Open(path, 1, true)) {
    LogMessage("EAFO:Cannot read FILE %s", path == nullptr ? "" : plat::Utf16ToUtf8(path).c_str());
    return Fail();
  }
  m_file = m_own.get();
  return ReadHeader(*m_own, 0);
}

bool EAFO::ReadHeader(DFile& file, int64_t startOffset) {
  const int64_t fileLength = file.DFile::GetLength();
  RiffChunkWalker walker(file, fileLength, RiffChunkWalker::ByteOrder::kBigEndian);

  // 1. FORM, any size, AIFF or AIFC.
  uint8_t form[12];
  if (!walker.ReadAt(startOffset, form, sizeof form)) {
    LogMessage("Aiff: Header header not read");
    return Fail();
  }
  const uint32_t formType = RiffChunkWalker::ReadBE32(form + 8);
  if (RiffChunkWalker::ReadBE32(form) != FourCC("FORM") || (formType != FourCC("AIFF") && formType != FourCC("AIFC"))) {
    return Fail();
  }
  m_aifc = formType == FourCC("AIFC");
  const uint32_t formSize = RiffChunkWalker::ReadBE32(form + 4);
  int64_t end = fileLength;
  // The size field counts from byte 8 and includes the 4-byte form type, so a value below 4 is
  // unusable and the file end stays the limit. Example: start 0, size 1000, file of 5000 bytes
  // gives an end of 1008.
  if (formSize >= 4 && startOffset + 8 + int64_t(formSize) < fileLength) end = startOffset + 8 + int64_t(formSize);
  const int64_t first = startOffset + 12;
  std::memcpy(m_header, form, sizeof form);

  // 2. COMM: right after the FORM header in most files; otherwise found by the walk.
  RiffChunk comm;
  if (!walker.ReadHeader(first, end, &comm)) {
    LogMessage("Aiff: Unknown doesnt match");
    return Fail();
  }
  if (comm.id != FourCC("COMM")) {
    if (g_avidLayoutCount.fetch_add(1) % 40 == 0) LogMessage("Aiff: Header doesnt match trying Avid Version 9");
    if (!walker.FindChunk(FourCC("COMM"), first, end, &comm)) {
      LogMessage("Aiff: Unknown doesnt match");
      return Fail();
    }
  }
  uint8_t body[22] = {};
  // At least the 18 common bytes are read even if the chunk claims fewer, and at most what body
  // holds. An AIFC chunk of 38 bytes reads 22, one of 20 reads 20, and plain AIFF reads 18.
  const uint32_t commBytes = std::min<uint32_t>(std::max<uint32_t>(comm.size, 18), m_aifc ? 22 : 18);
  if (!walker.ReadAt(comm.dataPosition, body, commBytes)) {
    LogMessage("Aiff: remaining doesnt match");
    return Fail();
  }
  // The chunk header is rebuilt behind the FORM bytes, so m_header has the same layout even when
  // COMM was found further on: 12 + 8 + 18 = 38 bytes.
  m_header[12] = 'C', m_header[13] = 'O', m_header[14] = 'M', m_header[15] = 'M';
  m_header[16] = uint8_t(comm.size >> 24), m_header[17] = uint8_t(comm.size >> 16);
  m_header[18] = uint8_t(comm.size >> 8), m_header[19] = uint8_t(comm.size);
  std::memcpy(m_header + 20, body, 18);
  m_channels = RiffChunkWalker::ReadBE16(body);
  m_frames = RiffChunkWalker::ReadBE32(body + 2);
  m_sampleBits = RiffChunkWalker::ReadBE16(body + 6);
  m_sampleRateExact = Extended80ToDouble(body + 8);
  // The range test comes before lround because a long has 32 bits on Windows. An infinite, zero,
  // negative or too large rate gives 0, while the exact value stays available.
  m_sampleRate = (std::isfinite(m_sampleRateExact) && m_sampleRateExact > 0 && m_sampleRateExact < 2147483647.0)
                     ? int32_t(std::lround(m_sampleRateExact))
                     : 0;

  // The AIFF-C compression type follows the 18 bytes of the plain COMM.
  m_compression = FourCC("NONE");
  // A shorter AIFC chunk has no complete type field, so it keeps "NONE" and is read as big-endian
  // integers.
  if (m_aifc && comm.size >= 22) {
    m_compression = RiffChunkWalker::ReadBE32(body + 18);
    if (m_compression == FourCC("sowt")) {
      m_sowt = true;
      LogMessage("Sowt aifc file");
    } else if (m_compression == FourCC("fl32") || m_compression == FourCC("FL32") ||
               m_compression == FourCC("fl64") || m_compression == FourCC("FL64")) {
      m_float = true;
    } else if (m_compression != FourCC("NONE") && m_compression != FourCC("twos")) {
      const char kind[5] = {char(body[18]), char(body[19]), char(body[20]), char(body[21]), 0};
      LogMessage("Aiff: compression type %s is not supported", kind);
      return Fail();
    }
  }

  // 3. SSND: its offset field skips bytes before the first sample frame.
  RiffChunk ssnd;
  if (!walker.FindChunk(FourCC("SSND"), first, end, &ssnd)) {
    LogMessage("Aiff: Unknown doesnt match");
    return Fail();
  }
  uint8_t fields[8];
  if (!walker.ReadAt(ssnd.dataPosition, fields, sizeof fields)) {
    LogMessage("Aiff: remaining doesnt match");
    return Fail();
  }
  const uint32_t offset = RiffChunkWalker::ReadBE32(fields);
  // The chunk data opens with two 4-byte fields, the 8 added here. With dataPosition 46 and offset
  // 0 the samples start at 54.
  m_dataOffset = uint64_t(ssnd.dataPosition) + 8 + offset;
  if (m_dataOffset > uint64_t(fileLength)) {
    LogMessage("Aiff: remaining doesnt match");
    return Fail();
  }

  // Data length from COMM, bounded by the SSND chunk and by the file.
  const uint64_t declared = uint64_t(m_frames) * uint64_t(m_channels) * uint64_t(GetBytesPerSample());
  // A size field left at 0 (a writer that could not seek back) bounds nothing.
  uint64_t inChunk = ssnd.size >= 8 + uint64_t(offset) ? ssnd.size - 8 - uint64_t(offset) : 0;
  if (ssnd.size == 0) inChunk = declared;
  const uint64_t inFile = uint64_t(fileLength) > m_dataOffset ? uint64_t(fileLength) - m_dataOffset : 0;
  // With 6000 bytes declared and an SSND size of 4008 at offset 0, the result is 4000, or less if
  // the file ends sooner.
  m_dataLength = std::min({declared, inChunk, inFile});
  return true;
}
