// AlignedFileReader: reads any span of an unbuffered file through a bounce buffer.
//
// An unbuffered file can only be read at aligned offsets in aligned amounts. Reads
// that already are aligned go straight into the destination; others read the aligned
// span around them into the reader's own buffer and copy the useful bytes out.
#pragma once

#include <cstdint>

#include "base/AlignedDynamicBuffer.h"
#include "base/DFile.h"

class AlignedFileReader : public DFile {
 public:
  /// `alignment` 0 reads without alignment.
  explicit AlignedFileReader(uint32_t alignment);
  AlignedFileReader(const AlignedFileReader&) = delete;
  AlignedFileReader& operator=(const AlignedFileReader&) = delete;

  /// Reads `count` bytes at the reader's position and advances it; the bytes read.
  uint32_t Read(void* destination, uint32_t count) override;
  /// The reader's own position.
  int64_t GetPosition() override { return m_position; }
  void SetPosition(int64_t position) { m_position = position; }
  uint32_t GetAlignment() const { return m_alignment; }

 private:
  uint32_t m_alignment;
  int64_t m_position = 0;
  AlignedDynamicBuffer m_bounce;
};
