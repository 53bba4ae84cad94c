#include "media/audio/RiffChunkWalker.h"

#include <algorithm>

#include "base/DFile.h"

RiffChunkWalker::RiffChunkWalker(DFile& file, int64_t fileLength, ByteOrder order)
    : m_file(file), m_fileLength(fileLength < 0 ? 0 : fileLength), m_order(order) {}

uint32_t RiffChunkWalker::ReadSomeAt(int64_t position, void* buffer, uint32_t count) {
  if (position < 0 || position >= m_fileLength || count == 0) return 0;
  const int64_t available = m_fileLength - position;
  const uint32_t wanted = uint32_t(std::min<int64_t>(count, available));
  if (!m_file.DFile::Seek(position, kFileBegin)) return 0;
  // DFile's own read: a subclass's Read may be the caller that is probing.
  return m_file.DFile::Read(buffer, wanted);
}

bool RiffChunkWalker::ReadAt(int64_t position, void* buffer, uint32_t count) {
  if (position < 0 || count > m_fileLength || position > m_fileLength - int64_t(count)) return false;
  if (count == 0) return true;
  return ReadSomeAt(position, buffer, count) == count;
}

bool RiffChunkWalker::ReadHeader(int64_t position, int64_t end, RiffChunk* chunk) {
  end = std::min(end, m_fileLength);
  if (position < 0 || position > end - 8) return false;
  uint8_t raw[8];
  if (!ReadAt(position, raw, 8)) return false;
  chunk->id = ReadBE32(raw);
  chunk->size = m_order == ByteOrder::kLittleEndian ? ReadLE32(raw + 4) : ReadBE32(raw + 4);
  chunk->position = position;
  chunk->dataPosition = position + 8;
  return true;
}

bool RiffChunkWalker::FindChunk(uint32_t id, int64_t begin, int64_t end, RiffChunk* found) {
  RiffChunk chunk;
  int64_t position = begin;
  while (ReadHeader(position, end, &chunk)) {
    if (chunk.id == id) {
      *found = chunk;
      return true;
    }
    position = chunk.NextPosition();  // always at least 8 bytes on
  }
  return false;
}

int64_t RiffChunkWalker::AvailableBody(const RiffChunk& chunk, int64_t end) const {
  end = std::min(end, m_fileLength);
  if (chunk.dataPosition >= end) return 0;
  return std::min<int64_t>(chunk.size, end - chunk.dataPosition);
}
