// BufferedFileReader: a DFile that reads ahead into a buffer the caller supplies.
//
// The object archive, macro and edit-list readers use it. Reads, text reads and line
// reads are served from the buffer; the file is refilled a whole buffer at a time.
// Position the reader with its own Seek only: DFile::Seek and DFile::SeekBack move
// the file under the buffer. Offsets are 64-bit, so files of any length are served.
// The buffer is owned by the caller and must outlive the reader's opening.
#pragma once

#include <cstdint>

#include "base/DFile.h"

class BufferedFileReader : public DFile {
 public:
  BufferedFileReader() = default;
  ~BufferedFileReader() override;
  BufferedFileReader(const BufferedFileReader&) = delete;
  BufferedFileReader& operator=(const BufferedFileReader&) = delete;

  /// Opens `path` for reading (flag 0x80 with `unicode`, 0x200 with `exclusive`) and
  /// fills the buffer once. False only when the file does not open.
  bool Open(const char16_t* path, void* buffer, uint32_t bufferSize, bool unicode = false, bool exclusive = false);
  /// Closes the handle (unless attached) and forgets the buffer; nothing without one.
  void Close() override;
  /// The bytes delivered (up to `count`).
  uint32_t Read(void* destination, uint32_t count) override;
  /// No bytes remain: the end of the file (true without a buffer).
  bool Eof() override;
  /// The file offset of the next byte to be delivered.
  int64_t GetPosition() override;
  /// Moves the read position to `position`, from the buffer when it holds it; a
  /// target before the buffer is re-read so that it sits three quarters into it.
  /// In a Unicode file a target inside the byte-order mark (0 included) moves to
  /// just after it, where the first read began.
  /// False when the file cannot be positioned (the reader is then unchanged).
  /// (DFile::Seek, which moves the file under the buffer, stays reachable only
  /// through a DFile reference, as the text functions of DFile use it.)
  bool Seek(int64_t position);

  bool HoldsWholeFile() const { return m_wholeFile; }

 protected:
  bool MoveBack(int64_t bytes) override;

 private:
  /// Re-reads the buffer so that `position` sits `back` bytes into it.
  bool FillAt(int64_t fileOffset, int64_t position);

  uint8_t* m_buffer = nullptr;
  uint32_t m_bufferSize = 0;
  uint32_t m_readPosition = 0;
  uint32_t m_remaining = 0;
  int64_t m_startOffset = 0;
  int64_t m_endOffset = 0;
  int64_t m_textStart = 0;  // just after the byte-order mark (0 without one)
  bool m_wholeFile = false;
};
