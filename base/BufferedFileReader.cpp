#include "base/BufferedFileReader.h"

#include <unistd.h>

#include "base/FastMemory.h"

BufferedFileReader::~BufferedFileReader() {
  BufferedFileReader::Close();
  DFile::Close();
}

bool BufferedFileReader::Open(const char16_t* path, void* buffer, uint32_t bufferSize, bool unicode,
                              bool exclusive) {
  m_buffer = static_cast<uint8_t*>(buffer);
  m_bufferSize = bufferSize;
  m_readPosition = m_remaining = 0;
  m_startOffset = m_endOffset = 0;
  m_textStart = 0;
  m_wholeFile = false;
  uint32_t flags = 1;
  if (unicode) flags |= 0x80;
  if (exclusive) flags |= 0x200;
  if (!DFile::Open(path, flags, false)) {
    m_buffer = nullptr;
    m_bufferSize = 0;
    return false;
  }
  if (m_buffer == nullptr || m_bufferSize == 0) return true;
  m_startOffset = DFile::GetPosition();  // after a byte-order mark
  m_textStart = m_startOffset;
  const uint32_t got = DFile::Read(m_buffer, m_bufferSize);
  m_remaining = got;
  m_endOffset = m_startOffset + got;
  m_wholeFile = got < m_bufferSize;
  return true;
}

void BufferedFileReader::Close() {
  if (m_buffer == nullptr) return;
  if (m_handle != kInvalidFileHandle && !m_attached) ::close(m_handle);
  m_handle = kInvalidFileHandle;
  m_attached = false;
  m_buffer = nullptr;
  m_bufferSize = 0;
  m_remaining = 0;
}

uint32_t BufferedFileReader::Read(void* destination, uint32_t count) {
  if (m_buffer == nullptr || m_bufferSize == 0 || m_remaining == 0 || count == 0) return 0;
  uint8_t* out = static_cast<uint8_t*>(destination);
  uint32_t delivered = 0;
  while (delivered < count) {
    const uint32_t n = m_remaining < count - delivered ? m_remaining : count - delivered;
    FastMemCopy(out + delivered, m_buffer + m_readPosition, n);
    delivered += n;
    m_readPosition += n;
    m_remaining -= n;
    if (m_remaining == 0) {
      if (m_wholeFile || DFile::Eof()) break;
      const uint32_t got = DFile::Read(m_buffer, m_bufferSize);
      m_startOffset = m_endOffset;
      m_endOffset += got;
      m_readPosition = 0;
      m_remaining = got;
      if (got == 0) break;
    }
  }
  return delivered;
}

bool BufferedFileReader::Eof() { return m_buffer == nullptr || m_remaining == 0; }

int64_t BufferedFileReader::GetPosition() { return m_startOffset + m_readPosition; }

bool BufferedFileReader::FillAt(int64_t fileOffset, int64_t position) {
  if (!DFile::Seek(fileOffset, kFileBegin)) return false;
  const uint32_t got = DFile::Read(m_buffer, m_bufferSize);
  const int64_t back = position - fileOffset;
  m_startOffset = fileOffset;
  m_endOffset = fileOffset + got;
  m_readPosition = static_cast<uint32_t>(back);
  m_remaining = got > back ? static_cast<uint32_t>(got - back) : 0;
  return true;
}

bool BufferedFileReader::Seek(int64_t position) {
  if (m_buffer == nullptr || m_bufferSize == 0 || position < 0) return false;
  // The byte-order mark of a Unicode file is not text: a seek to the start of the
  // file lands after it, where the first read began.
  if (position < m_textStart) position = m_textStart;
  if (m_wholeFile && position >= m_startOffset) {
    if (position > m_endOffset) return false;
    m_readPosition = static_cast<uint32_t>(position - m_startOffset);
    m_remaining = static_cast<uint32_t>(m_endOffset - position);
    return true;
  }
  if (position >= m_startOffset && position < m_endOffset) {
    m_readPosition = static_cast<uint32_t>(position - m_startOffset);
    m_remaining = static_cast<uint32_t>(m_endOffset - position);
    return true;
  }
  if (position < m_startOffset) {
    const int64_t quarter3 = int64_t(m_bufferSize) * 3 / 4;
    const int64_t back = quarter3 < position ? quarter3 : position;
    return FillAt(position - back, position);
  }
  return FillAt(position, position);
}

bool BufferedFileReader::MoveBack(int64_t bytes) {
  const int64_t position = GetPosition();
  return Seek(position >= bytes ? position - bytes : 0);
}
