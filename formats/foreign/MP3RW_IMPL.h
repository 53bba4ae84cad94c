// MP3RW_IMPL: the MP3 component. It opens MP3READER_IMPL readers on files and keeps
// the error code of its last operation.
//
// Decoding is libmpg123's: the reader backend is always 3 (decode only). There is no
// MP3 writer (OpenWriter answers null with error 2).
//
// Error codes and their texts (GetErrorText; 15 and above give "unknown error"):
//   0 no error, 1 memory allocation error, 2 illegal parameter value, 3 could not open
//   file, 4 file read error, 5 could not write file, 6 the input file has bad syntax,
//   7 can't decode frame, 8 can't find driver DLL, 9 codec DLL was installed -- restart
//   the program to use it, 10 nonspecific codec error, 11 could not decode, 12 could
//   not encode, 13 bitrate not supported, 14 sample rate not supported. Codes 8 and 9
//   belong to codec drivers this program does not have and never arise.
#pragma once

#include <cstdint>

class MP3READER_IMPL;

class MP3RW_IMPL {
 public:
  enum Error : int32_t {
    kNoError = 0,
    kMemory = 1,
    kIllegalParameter = 2,
    kCannotOpen = 3,
    kReadError = 4,
    kCannotWrite = 5,
    kBadSyntax = 6,
    kCannotDecodeFrame = 7,
    kNoDriver = 8,
    kRestartNeeded = 9,
    kCodecError = 10,
    kCannotDecode = 11,
    kCannotEncode = 12,
    kBitRateNotSupported = 13,
    kSampleRateNotSupported = 14
  };
  /// The decode-only backend, the one this component reads with.
  static constexpr int32_t kDecodeBackend = 3;

  MP3RW_IMPL();
  virtual ~MP3RW_IMPL();

  virtual void SetPreferences(int32_t reader, int32_t writer);
  /// 3 once a reader was opened, else 0.
  virtual int32_t GetReaderBackend();
  /// Always 0.
  virtual int32_t GetWriterBackend();
  /// A reader of the program path `path` (Layer III streams only), or null.
  virtual MP3READER_IMPL* OpenReader(const char16_t* path);
  /// No writer: null, error 2.
  virtual void* OpenWriter(const char16_t* path, int32_t sampleRate, int32_t channels, int32_t bitRate);
  virtual int32_t GetLastError();
  virtual const char* GetErrorText(int32_t code);

  /// As OpenReader, for any MPEG audio layer (MP2 and MP1 files too).
  MP3READER_IMPL* OpenAnyLayerReader(const char16_t* path);

  int32_t GetReaderPreference() const { return m_readerPreference; }
  int32_t GetWriterPreference() const { return m_writerPreference; }
  /// The error of the reader whose open failed last (0 when the last open succeeded).
  int32_t GetLastOpenError() const { return m_lastOpenError; }

 private:
  MP3READER_IMPL* Open(const char16_t* path, bool anyLayer);

  int32_t m_lastError = 0;
  int32_t m_lastOpenError = 0;
  int32_t m_readerPreference = 0;
  int32_t m_writerPreference = 0;
  int32_t m_readerBackend = 0;
  int32_t m_writerBackend = 0;
};

/// A new component with every field cleared.
MP3RW_IMPL* CreateMp3ReaderWriter();
