#include "base/BufferedFileWriter.h"

#include <unistd.h>

#include <cstring>

#include "base/FastMemory.h"
#include "base/Log.h"

BufferedFileWriter::~BufferedFileWriter() {
  BufferedFileWriter::Close();
  DFile::Close();
}

bool BufferedFileWriter::Open(const char16_t* path, void* buffer, uint32_t bufferSize, uint32_t alignment) {
  m_alignment = alignment;
  m_buffer = static_cast<uint8_t*>(buffer);
  m_bufferSize = bufferSize;
  m_used = 0;
  m_failed = false;
  if (!DFile::Open(path, alignment != 0 ? 0x12 : 2, false)) {
    m_buffer = nullptr;
    m_bufferSize = 0;
    return false;
  }
  return true;
}

bool BufferedFileWriter::Write(const void* source, uint32_t count) {
  if (m_buffer == nullptr || m_bufferSize == 0) return false;
  const uint8_t* in = static_cast<const uint8_t*>(source);
  while (count > 0) {
    if (m_used == m_bufferSize) {
      if (!DFile::Write(m_buffer, m_bufferSize)) {
        LogMessage("Could not write buffered file!");
        m_failed = true;
        return false;
      }
      m_used = 0;
    }
    const uint32_t room = m_bufferSize - m_used;
    const uint32_t n = count < room ? count : room;
    FastMemCopy(m_buffer + m_used, in, n);
    m_used += n;
    in += n;
    count -= n;
    if (m_used == m_bufferSize) {
      if (!DFile::Write(m_buffer, m_bufferSize)) {
        LogMessage("Could not write buffered file!");
        m_failed = true;
        return false;
      }
      m_used = 0;
    }
  }
  return true;
}

int64_t BufferedFileWriter::GetPosition() { return DFile::GetPosition() + m_used; }

void BufferedFileWriter::Close() {
  if (m_buffer == nullptr || m_bufferSize == 0) return;
  if (m_used > 0) {
    uint32_t amount = m_used;
    if (m_alignment != 0 && amount % m_alignment != 0) {
      const uint32_t padded = amount + (m_alignment - amount % m_alignment);
      if (padded <= m_bufferSize) {
        std::memset(m_buffer + amount, 0, padded - amount);
        amount = padded;
      } else {
        // The buffer is not a multiple of the alignment: pad with a second write.
        static const uint8_t zeros[4096] = {};
        uint32_t pad = padded - amount;
        if (!DFile::Write(m_buffer, amount)) m_failed = true;
        while (!m_failed && pad > 0) {
          const uint32_t n = pad < sizeof(zeros) ? pad : static_cast<uint32_t>(sizeof(zeros));
          if (!DFile::Write(zeros, n)) m_failed = true;
          pad -= n;
        }
        amount = 0;
        if (m_failed) LogMessage("Could not write buffered file!");
      }
    }
    if (amount > 0 && !DFile::Write(m_buffer, amount)) {
      LogMessage("Could not write buffered file!");
      m_failed = true;
    }
    m_used = 0;
  }
  if (m_handle != kInvalidFileHandle && !m_attached) {
    if (::close(m_handle) != 0) m_failed = true;
  }
  m_handle = kInvalidFileHandle;
  m_attached = false;
  m_buffer = nullptr;
  m_bufferSize = 0;
}

void BufferedFileWriter::Discard() {
  if (m_handle != kInvalidFileHandle && !m_attached) ::close(m_handle);
  m_handle = kInvalidFileHandle;
  m_attached = false;
  m_buffer = nullptr;
  m_bufferSize = 0;
  m_used = 0;
}
