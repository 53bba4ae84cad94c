// RiffChunkWalker: the chunk walk shared by the WAV, RF64, AIFF and AIFF-C readers.
//
// RIFF (little-endian sizes) and IFF (big-endian sizes, AIFF) files are a sequence of
// chunks: a 4-byte id, a 4-byte size and that many bytes of body, followed by one pad
// byte when the size is odd, so that every chunk starts on an even offset. The walker
// reads chunk headers through a DFile and steps from chunk to chunk honouring the pad
// byte, never beyond an end it is given (at most the file's length): a size field that
// runs past the end makes the chunk the last one, and a walk always moves forward.
//
// Reads go through DFile's own Read (never a subclass's), so an audio file can walk
// itself while it probes its header. The walker borrows the file; it is used by one
// thread at a time, inside the caller's lock.
#pragma once

#include <cstdint>

class DFile;

/// A four-character chunk id in reading order: 'R' 'I' 'F' 'F' is 0x52494646.
constexpr uint32_t FourCC(const char (&text)[5]) {
  return (uint32_t(uint8_t(text[0])) << 24) | (uint32_t(uint8_t(text[1])) << 16) |
         (uint32_t(uint8_t(text[2])) << 8) | uint32_t(uint8_t(text[3]));
}

/// One chunk header as found in the file.
struct RiffChunk {
  uint32_t id = 0;
  uint32_t size = 0;          ///< the size field as stored
  int64_t position = 0;       ///< file position of the id
  int64_t dataPosition = 0;   ///< file position of the body (position + 8)

  /// Where the next chunk begins: after the body and its pad byte.
  int64_t NextPosition() const { return dataPosition + int64_t(size) + int64_t(size & 1u); }
};

class RiffChunkWalker {
 public:
  enum class ByteOrder { kLittleEndian, kBigEndian };

  /// Walks `file` with sizes in `order`; nothing is read at or beyond `fileLength`.
  RiffChunkWalker(DFile& file, int64_t fileLength, ByteOrder order);

  int64_t GetFileLength() const { return m_fileLength; }

  /// Reads exactly `count` bytes at `position`; false (nothing promised about the
  /// buffer) when they do not all lie within the file or cannot be read.
  bool ReadAt(int64_t position, void* buffer, uint32_t count);
  /// Reads up to `count` bytes at `position`, at most to the file's end; the bytes read.
  uint32_t ReadSomeAt(int64_t position, void* buffer, uint32_t count);

  /// The chunk header at `position`; false when fewer than 8 bytes lie before `end`.
  bool ReadHeader(int64_t position, int64_t end, RiffChunk* chunk);
  /// The first chunk with `id` among the chunks from `begin` to `end`.
  bool FindChunk(uint32_t id, int64_t begin, int64_t end, RiffChunk* found);

  /// The bytes of a chunk's body that lie within the file (its size, cut at the end).
  int64_t AvailableBody(const RiffChunk& chunk, int64_t end) const;

  static uint32_t ReadLE32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
  }
  static uint16_t ReadLE16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
  static uint32_t ReadBE32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
  }
  static uint16_t ReadBE16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }
  static uint64_t ReadLE64(const uint8_t* p) { return uint64_t(ReadLE32(p)) | (uint64_t(ReadLE32(p + 4)) << 32); }

 private:
  DFile& m_file;
  int64_t m_fileLength;
  ByteOrder m_order;
};
