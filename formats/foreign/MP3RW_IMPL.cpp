/*
 * Hands out MP3READER_IMPL readers whose file opened and records why the others failed. Both open
 * calls go through Open, which waits while the reader's thread scans the file; the reader returned
 * belongs to the caller. Writing is refused, and the error texts come from a fixed table.
 */
#include "formats/foreign/MP3RW_IMPL.h"

#include <memory>
#include <new>

#include "formats/foreign/MP3READER_IMPL.h"
#include "platform/NativePath.h"

namespace {

// Indexed by the Error codes, so the order must follow the enum.
const char* const kMp3ErrorTexts[] = {"no error",
                                      "memory allocation error",
                                      "illegal parameter value",
                                      "could not open file",
                                      "file read error",
                                      "could not write file",
                                      "the input file has bad syntax",
                                      "can't decode frame",
                                      "can't find driver DLL",
                                      "codec DLL was installed -- restart the program to use it",
                                      "nonspecific codec error",
                                      "could not decode",
                                      "could not encode",
                                      "bitrate not supported",
                                      "sample rate not supported"};

}  // namespace

MP3RW_IMPL* CreateMp3ReaderWriter() { return new (std::nothrow) MP3RW_IMPL(); }

MP3RW_IMPL::MP3RW_IMPL() = default;
MP3RW_IMPL::~MP3RW_IMPL() = default;

void MP3RW_IMPL::SetPreferences(int32_t reader, int32_t writer) {
  m_readerPreference = reader;
  m_writerPreference = writer;
}

int32_t MP3RW_IMPL::GetReaderBackend() { return m_readerBackend; }
int32_t MP3RW_IMPL::GetWriterBackend() { return m_writerBackend; }
// Holds the errors of OpenWriter and of a failed allocation; a file that would not open reports
// through GetLastOpenError.
int32_t MP3RW_IMPL::GetLastError() { return m_lastError; }

// The table's size sets the limit: 14 gives "sample rate not supported", 15 gives "unknown error".
const char* MP3RW_IMPL::GetErrorText(int32_t code) {
  if (code < 0 || code >= int32_t(sizeof kMp3ErrorTexts / sizeof kMp3ErrorTexts[0])) return "unknown error";
  return kMp3ErrorTexts[code];
}

MP3READER_IMPL* MP3RW_IMPL::OpenReader(const char16_t* path) { return Open(path, false); }
MP3READER_IMPL* MP3RW_IMPL::OpenAnyLayerReader(const char16_t* path) { return Open(path, true); }

void* MP3RW_IMPL::OpenWriter(const char16_t*, int32_t, int32_t, int32_t) {
  m_lastError = kIllegalParameter;
  return nullptr;
}

MP3READER_IMPL* MP3RW_IMPL::Open(const char16_t* path, bool anyLayer) {
  if (path == nullptr || path[0] == 0) {
    m_lastOpenError = kIllegalParameter;
    return nullptr;
  }
  std::unique_ptr<MP3READER_IMPL> reader(new (std::nothrow) MP3READER_IMPL(this, plat::ToNativePath(std::u16string_view(path)), anyLayer));
  if (!reader) {
    m_lastError = kMemory;
    return nullptr;
  }
  // The error is read first, then Close ends the thread that a failed open leaves waiting; the
  // unique_ptr frees the reader.
  if (!reader->Start()) {
    m_lastOpenError = reader->GetLastError();
    reader->Close();
    return nullptr;
  }
  m_lastOpenError = 0;
  // Stays 3 from the first success on, even when a later open fails.
  m_readerBackend = kDecodeBackend;
  return reader.release();
}
