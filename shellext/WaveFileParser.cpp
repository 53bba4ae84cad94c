#include "shellext/WaveFileParser.h"

#include <fcntl.h>

#include <algorithm>
#include <cstring>

#include "base/DFile.h"
#include "base/Log.h"
#include "media/audio/RiffChunkWalker.h"

namespace shellext {

bool WaveFileParser::Open(const char16_t* path) {
  m_iXmlValid = false;
  m_iXml.SetLength(0);
  if (path == nullptr) return false;
  DFile file;
  if (!file.Open(path, 1, true)) return false;
  const int64_t length = file.GetLength();
  if (length <= 0) return false;
  // Only chunk headers and the iXML body are read: no read-ahead of the sound between.
  ::posix_fadvise(file.GetHandle(), 0, 0, POSIX_FADV_RANDOM);
  RiffChunkWalker walker(file, length, RiffChunkWalker::ByteOrder::kLittleEndian);
  uint8_t head[12];
  if (!walker.ReadAt(0, head, sizeof head) || std::memcmp(head, "RIFF", 4) != 0) return false;

  RiffChunk chunk;
  for (int64_t position = 12; walker.ReadHeader(position, length, &chunk); position = chunk.NextPosition()) {
    if (chunk.id != FourCC("iXML")) continue;
    if (chunk.size >= kMaxIXmlChunk) {
      LogMessage("WaveFileParser::Open: Error iXML chunk too big.");
      continue;
    }
    // A body cut short by the end of the file is read as far as it goes, the rest zeros.
    m_iXml.SetLength(chunk.size);
    const uint32_t available = uint32_t(std::max<int64_t>(0, walker.AvailableBody(chunk, length)));
    walker.ReadSomeAt(chunk.dataPosition, m_iXml.GetBody(), std::min(available, chunk.size));
    m_iXmlValid = m_iXml.DetectEncoding();
  }
  return true;
}

}  // namespace shellext
