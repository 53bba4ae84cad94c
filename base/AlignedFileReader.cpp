/*
 * Seeks to its own position before each read, widens unaligned requests to aligned spans that pass
 * through the bounce buffer, and advances only by the bytes delivered.
 */
#include "base/AlignedFileReader.h"

#include "base/FastMemory.h"
#include "base/Log.h"

AlignedFileReader::AlignedFileReader(uint32_t alignment)
    : m_alignment(alignment), m_bounce(alignment > 16 ? alignment : 16) {}

uint32_t AlignedFileReader::Read(void* destination, uint32_t count) {
  const uint32_t a = m_alignment;
  if (a != 0 && m_position % a == 0 && count % a == 0) {
    if (!DFile::Seek(m_position, kFileBegin)) return 0;
    const uint32_t got = DFile::Read(destination, count);
    m_position += got;
    return got;
  }
  const int64_t start = a == 0 ? m_position : m_position - m_position % a;
  if (!DFile::Seek(start, kFileBegin)) return 0;
  const int64_t lead = m_position - start;
  int64_t span = lead + count;
  // With alignment 512, position 1000 and count 100, start is 512, lead 488 and span 588, which is
  // rounded up to 1024.
  if (a != 0 && span % a != 0) span += a - span % a;
  uint8_t* bounce = span <= 0x7FFFFFFF ? m_bounce.GrowBuffer(static_cast<int32_t>(span), 0) : nullptr;
  if (bounce == nullptr) {
    LogMessage("Couldnt allocate buffer - size too big ? %d", static_cast<int>(count));
    return 0;
  }
  const uint32_t got = DFile::Read(bounce, static_cast<uint32_t>(span));
  // Nothing beyond the lead-in bytes arrived, as at the end of the file, so the position stays
  // put.
  if (got <= lead) return 0;
  uint32_t useful = static_cast<uint32_t>(got - lead);
  if (useful > count) useful = count;
  FastMemCopy(destination, bounce + lead, useful);
  m_position += useful;
  return useful;
}
