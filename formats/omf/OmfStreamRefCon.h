// The record behind one open container file, and the file handlers the container
// layer reads, writes and positions it through.
//
// Reads of up to one buffer are served from a small set of read buffers with
// least-recently-used replacement; larger reads go straight to the file. Positioning
// from the start is lazy: the stream is moved only at the next transfer. Every
// position is 64-bit (fseeko/ftello), so containers past 2 GiB and 4 GiB work.
//
// Multi-byte values are converted between memory order and container order by
// ExtractData and FormatData; with the byte-swap flag set both reverse 2-, 4- and
// 8-byte values, so that a value written through FormatData reads back through
// ExtractData unchanged.
//
// One thread at a time uses a record.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

/// Where handler errors go: the message (cut to 255 bytes), its number and a flag
/// that marks an error not yet turned into a toolkit status.
struct OmfErrorRecord {
  int32_t number = 0;
  char message[256] = {};
  bool pending = false;

  void Report(int32_t errorNumber, const std::string& text);
  void Clear() { number = 0; message[0] = 0; pending = false; }
};

/// Numbers of the errors the handlers report.
enum OmfStreamError : int32_t {
  kOmfErrAllocRefCon = 1,
  kOmfErrCannotOpen = 2,
  kOmfErrLabelShort = 3,
  kOmfErrExtraLabelShort = 4,
  kOmfErrExtendedMagic = 5,
  kOmfErrLabelWrite = 6,
  kOmfErrExtraLabelWrite = 7,
};

struct OmfStreamBuffer {
  std::unique_ptr<uint8_t[]> data;  // allocated when the buffer is first filled
  int64_t capacity = 0;  // bytes of the buffer; 0 when its allocation failed
  int64_t valid = 0;     // bytes of file data held; 0 = empty
  int64_t start = 0;     // file offset of the first byte held
  uint32_t lastUse = 0;
};

/// The container label, as read or to be written.
struct OmfContainerLabel {
  uint8_t magic[8] = {};
  uint16_t flags = 0;
  uint16_t bufferSizeKiB = 0;
  uint16_t major = 0;
  uint16_t minor = 0;
  uint64_t tocOffset = 0;
  uint64_t tocSize = 0;
};

inline constexpr uint8_t kBentoMagic[8] = {0xA4, 0x43, 0x4D, 0xA5, 0x48, 0x64, 0x72, 0xD7};
inline constexpr uint8_t kBentoExtendedMagic[8] = {0xA5, 0x43, 0x4D, 0xA5, 0x48, 0x64, 0x72, 0xD7};
inline constexpr int kOmfLabelSize = 24;

class OmfStreamRefCon {
 public:
  static constexpr int kMaxBuffers = 18;
  static constexpr int64_t kLargeFile = 10485760;  // longer files get the small plan
  /// Toolkit revision code of a file with none (raw media files).
  static constexpr int kNoRevision = -1;

  /// The record for `name`; `revisionCode` is the owning toolkit file's (0 for OMF
  /// 1.x), or kNoRevision. Errors go to `errors` when given.
  OmfStreamRefCon(const std::string& name, OmfErrorRecord* errors, int revisionCode);
  ~OmfStreamRefCon();
  OmfStreamRefCon(const OmfStreamRefCon&) = delete;
  OmfStreamRefCon& operator=(const OmfStreamRefCon&) = delete;

  // File handlers ---------------------------------------------------------------------
  /// Opens the file with a stdio mode ("rb", "rb+", "ab+", "wb+"); false after a report.
  bool OpenStream(const char* mode);
  void CloseStream();
  int FlushStream();
  /// Mode 0 from the start (lazy), 1 from the current position, 2 from the end.
  int SetPosStream(int64_t offset, int mode);
  /// The logical position: where the next transfer takes place.
  int64_t GetPosStream() const { return m_logical; }
  /// Bytes delivered.
  uint64_t ReadStream(void* buffer, uint64_t size, uint64_t count);
  /// Items written.
  uint64_t WriteStream(const void* buffer, uint64_t size, uint64_t count);
  bool EofStream() const;
  int64_t SizeStream();
  const std::string& ReturnContainerName() const { return m_name; }

  /// Reads the label at the end of the container (and the extended label before it
  /// when the label says so); false after a report. Sets the byte-swap flag.
  bool ReadLabel(OmfContainerLabel& label);
  /// Writes the label at the end of the container (the extended label first when the
  /// table of contents ends at or beyond 4 GiB); false after a report.
  bool WriteLabel(OmfContainerLabel label);

  /// Container order to memory order (`length` bytes).
  void ExtractData(const void* source, int length, void* destination) const;
  /// Memory order to container order.
  void FormatData(void* destination, int length, const void* source) const;

  // Inspection (tests, tools) ---------------------------------------------------------
  bool byteSwap() const { return m_byteSwap; }
  void setByteSwap(bool on) { m_byteSwap = on; }
  int bufferCount() const { return m_bufferCount; }
  int64_t bufferSize() const { return m_bufferSize; }
  const OmfStreamBuffer& buffer(int i) const { return m_buffers[i]; }
  int64_t filePosition() const { return m_filePos; }
  /// Positionings of the stdio stream, and reads from it, since the stream was opened.
  uint64_t seekCalls() const { return m_seekCalls; }
  uint64_t fileReads() const { return m_fileReads; }
  std::FILE* stream() const { return m_file; }

 private:
  void Report(int32_t number, const std::string& text);
  bool MoveToLogical();
  uint64_t TransferRead(void* destination, uint64_t n);

  OmfErrorRecord* m_errors;
  std::FILE* m_file = nullptr;
  int m_revisionCode;
  bool m_byteSwap;
  int64_t m_logical = 0;
  int64_t m_filePos = 0;
  bool m_written = false;
  int m_bufferCount = 0;
  int64_t m_bufferSize = 0;
  uint32_t m_tick = 0;
  OmfStreamBuffer m_buffers[kMaxBuffers];
  uint64_t m_seekCalls = 0;
  uint64_t m_fileReads = 0;
  std::unique_ptr<char[]> m_stdioBuffer;
  std::string m_name;
};

/// Creates the record behind one container file; null after reporting
/// "Allocation of "refCon" failed for container "^0"!".
std::unique_ptr<OmfStreamRefCon> NewOmfStreamRefCon(const std::string& name, OmfErrorRecord* errors,
                                                     int revisionCode);
