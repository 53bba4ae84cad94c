// BufferedFileWriter: a DFile that collects writes in a buffer the caller supplies
// and writes it whole.
//
// With an alignment the file is unbuffered and its last write is padded with zero
// bytes to a multiple of the alignment, so the file is a whole multiple of it long
// (the object archive relies on that). For an unbuffered writer the buffer must lie
// on a sector boundary and its size be a multiple of the sector size.
#pragma once

#include <cstdint>

#include "base/DFile.h"

class BufferedFileWriter : public DFile {
 public:
  BufferedFileWriter() = default;
  ~BufferedFileWriter() override;
  BufferedFileWriter(const BufferedFileWriter&) = delete;
  BufferedFileWriter& operator=(const BufferedFileWriter&) = delete;

  /// Creates `path` (mode 2, unbuffered when `alignment` is not 0). On failure the
  /// buffer is forgotten and the answer is false.
  bool Open(const char16_t* path, void* buffer, uint32_t bufferSize, uint32_t alignment = 0);
  /// Collects the bytes and writes every full buffer. A failed write logs
  /// "Could not write buffered file!" and leaves the buffer full.
  bool Write(const void* source, uint32_t count) override;
  /// The file position plus the bytes collected.
  int64_t GetPosition() override;
  /// Writes what the buffer holds (padded with an alignment), closes the handle and
  /// forgets the buffer. Nothing without a buffer.
  void Close() override;
  /// Closes without writing what the buffer holds.
  void Discard();
  /// Whether every write so far, and the last Close, reached the file.
  bool Succeeded() const { return !m_failed; }

 private:
  uint8_t* m_buffer = nullptr;
  uint32_t m_bufferSize = 0;
  uint32_t m_used = 0;
  uint32_t m_alignment = 0;
  bool m_failed = false;
};
