#include "formats/omf/OmfStreamRefCon.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

namespace {

std::string Insert(const char* text, const std::string& insert0, const std::string& insert1 = {}) {
  std::string out;
  for (const char* p = text; *p != 0; ++p) {
    if (p[0] == '^' && (p[1] == '0' || p[1] == '1')) {
      out += p[1] == '0' ? insert0 : insert1;
      ++p;
    } else {
      out += *p;
    }
  }
  return out;
}

void Reverse(const uint8_t* source, int length, uint8_t* destination) {
  uint8_t tmp[8];
  for (int i = 0; i < length; ++i) tmp[i] = source[length - 1 - i];
  std::memcpy(destination, tmp, size_t(length));
}

}  // namespace

void OmfErrorRecord::Report(int32_t errorNumber, const std::string& text) {
  number = errorNumber;
  const size_t n = std::min(text.size(), sizeof(message) - 1);
  std::memcpy(message, text.data(), n);
  message[n] = 0;
  pending = true;
}

OmfStreamRefCon::OmfStreamRefCon(const std::string& name, OmfErrorRecord* errors, int revisionCode)
    : m_errors(errors), m_revisionCode(revisionCode), m_byteSwap(revisionCode == 0), m_name(name) {}

OmfStreamRefCon::~OmfStreamRefCon() { CloseStream(); }

std::unique_ptr<OmfStreamRefCon> NewOmfStreamRefCon(const std::string& name, OmfErrorRecord* errors,
                                                     int revisionCode) {
  std::unique_ptr<OmfStreamRefCon> record(new (std::nothrow) OmfStreamRefCon(name, errors, revisionCode));
  if (!record && errors != nullptr) {
    errors->Report(kOmfErrAllocRefCon, Insert("Allocation of \"refCon\" failed for container \"^0\"!", name));
  }
  return record;
}

void OmfStreamRefCon::Report(int32_t number, const std::string& text) {
  if (m_errors != nullptr) m_errors->Report(number, text);
}

bool OmfStreamRefCon::OpenStream(const char* mode) {
  CloseStream();
  struct stat st {};
  const int64_t length = ::stat(m_name.c_str(), &st) == 0 ? int64_t(st.st_size) : 0;
  m_file = std::fopen(m_name.c_str(), mode);
  if (m_file == nullptr) {
    Report(kOmfErrCannotOpen, Insert("Cannot open \"^0\"!\n    ^1", m_name, std::strerror(errno)));
    return false;
  }
  m_stdioBuffer.reset(new (std::nothrow) char[6000]);
  if (m_stdioBuffer) std::setvbuf(m_file, m_stdioBuffer.get(), _IOFBF, 6000);
  if (length > kLargeFile) {
    m_bufferCount = 3;
    m_bufferSize = 2048;
  } else {
    m_bufferCount = kMaxBuffers;
    m_bufferSize = 262144;
  }
  // A buffer takes its memory when it is first filled: a small container uses few.
  for (int i = 0; i < m_bufferCount; ++i) {
    OmfStreamBuffer& b = m_buffers[i];
    b.data.reset();
    b.capacity = m_bufferSize;
    b.valid = 0;
    b.start = 0;
    b.lastUse = 0;
  }
  m_logical = m_filePos = ::ftello(m_file);
  if (m_logical < 0) m_logical = m_filePos = 0;
  m_written = false;
  m_tick = 0;
  m_seekCalls = m_fileReads = 0;
  return true;
}

void OmfStreamRefCon::CloseStream() {
  if (m_file != nullptr) std::fclose(m_file);
  m_file = nullptr;
  for (int i = 0; i < m_bufferCount; ++i) {
    m_buffers[i].data.reset();
    m_buffers[i].capacity = m_buffers[i].valid = 0;
  }
  m_bufferCount = 0;
  m_stdioBuffer.reset();
}

int OmfStreamRefCon::FlushStream() { return m_file == nullptr ? EOF : std::fflush(m_file); }

bool OmfStreamRefCon::MoveToLogical() {
  if (m_file == nullptr) return false;
  if (m_filePos == m_logical) return true;
  ++m_seekCalls;
  const int result = ::fseeko(m_file, off_t(m_logical), SEEK_SET);
  const int64_t at = ::ftello(m_file);
  m_filePos = m_logical = at;
  return result == 0 && at >= 0;
}

uint64_t OmfStreamRefCon::TransferRead(void* destination, uint64_t n) {
  if (!MoveToLogical()) return 0;
  ++m_fileReads;
  const size_t got = std::fread(destination, 1, size_t(n), m_file);
  m_filePos += int64_t(got);
  return got;
}

int OmfStreamRefCon::SetPosStream(int64_t offset, int mode) {
  if (mode == 0) {
    m_logical = offset;
    return 0;
  }
  if (m_file == nullptr || (mode != 1 && mode != 2)) return -1;
  if (mode == 1) {
    // "From the current position" is from where the caller stands: the logical one.
    offset += m_logical;
    mode = 0;
  }
  ++m_seekCalls;
  const int result = ::fseeko(m_file, off_t(offset), mode == 0 ? SEEK_SET : SEEK_END);
  const int64_t at = ::ftello(m_file);
  if (at >= 0) m_filePos = m_logical = at;
  return result;
}

uint64_t OmfStreamRefCon::ReadStream(void* buffer, uint64_t size, uint64_t count) {
  if (m_file == nullptr || size == 0 || count == 0) return 0;
  if (count > UINT64_MAX / size) return 0;
  const uint64_t n = size * count;
  if (m_written) {
    // After a write the stream is placed explicitly, even if it seems in place.
    ++m_seekCalls;
    ::fseeko(m_file, off_t(m_logical), SEEK_SET);
    m_filePos = ::ftello(m_file);
    m_written = false;
  }
  ++m_tick;
  if (n > uint64_t(m_bufferSize)) {
    const uint64_t got = TransferRead(buffer, n);
    m_logical += int64_t(got);
    return got;
  }
  for (int i = 0; i < m_bufferCount; ++i) {
    OmfStreamBuffer& b = m_buffers[i];
    const int64_t d = m_logical - b.start;
    if (b.valid > 0 && d >= 0 && d + int64_t(n) < b.valid) {
      std::memcpy(buffer, b.data.get() + d, size_t(n));
      b.lastUse = m_tick;
      m_logical += int64_t(n);
      return n;
    }
  }
  int victim = -1;
  for (int i = 0; i < m_bufferCount && victim < 0; ++i) {
    if (m_buffers[i].valid == 0) victim = i;
  }
  if (victim < 0) {
    victim = 0;
    for (int i = 1; i < m_bufferCount; ++i) {
      if (m_buffers[i].lastUse < m_buffers[victim].lastUse) victim = i;
    }
  }
  if (victim < 0 || victim >= m_bufferCount) return 0;
  OmfStreamBuffer& b = m_buffers[victim];
  if (!b.data && b.capacity > 0) {
    b.data.reset(new (std::nothrow) uint8_t[size_t(b.capacity)]);
    if (!b.data) b.capacity = 0;  // a buffer without memory delivers nothing
  }
  b.start = m_logical;
  const uint64_t got = b.capacity > 0 ? TransferRead(b.data.get(), uint64_t(b.capacity)) : 0;
  b.valid = int64_t(got);
  b.lastUse = m_tick;
  const uint64_t delivered = std::min(n, got);
  if (delivered != 0) std::memcpy(buffer, b.data.get(), size_t(delivered));
  m_logical += int64_t(delivered);
  return delivered;
}

uint64_t OmfStreamRefCon::WriteStream(const void* buffer, uint64_t size, uint64_t count) {
  for (int i = 0; i < m_bufferCount; ++i) m_buffers[i].valid = 0;
  if (m_file == nullptr) return 0;
  uint64_t items = 0;
  if (count != 0 && size != 0) {
    if (!MoveToLogical()) return 0;
    items = std::fwrite(buffer, size_t(size), size_t(count), m_file);
  }
  m_filePos += int64_t(items * size);
  m_logical = m_filePos;
  m_written = true;
  return items;
}

bool OmfStreamRefCon::EofStream() const { return m_file != nullptr && std::feof(m_file) != 0; }

int64_t OmfStreamRefCon::SizeStream() {
  if (m_file == nullptr) return 0;
  ++m_seekCalls;
  ::fseeko(m_file, 0, SEEK_END);
  const int64_t at = ::ftello(m_file);
  m_filePos = at;
  return at < 0 ? 0 : at;
}

void OmfStreamRefCon::ExtractData(const void* source, int length, void* destination) const {
  if (!m_byteSwap) {
    if (length > 0) std::memcpy(destination, source, size_t(length));
    return;
  }
  if (length == 1) {
    std::memcpy(destination, source, 1);
  } else if (length == 2 || length == 4 || length == 8) {
    Reverse(static_cast<const uint8_t*>(source), length, static_cast<uint8_t*>(destination));
  }
}

void OmfStreamRefCon::FormatData(void* destination, int length, const void* source) const {
  // The inverse of ExtractData, so that what we write reads back as written.
  if (!m_byteSwap) {
    if (length > 0) std::memcpy(destination, source, size_t(length));
    return;
  }
  if (length == 1) {
    std::memcpy(destination, source, 1);
  } else if (length == 2 || length == 4 || length == 8) {
    Reverse(static_cast<const uint8_t*>(source), length, static_cast<uint8_t*>(destination));
  }
}

bool OmfStreamRefCon::ReadLabel(OmfContainerLabel& label) {
  uint8_t raw[kOmfLabelSize];
  SetPosStream(-kOmfLabelSize, 2);
  if (SizeStream() < kOmfLabelSize || (SetPosStream(-kOmfLabelSize, 2), ReadStream(raw, 1, kOmfLabelSize)) != kOmfLabelSize) {
    Report(kOmfErrLabelShort, Insert("Incorrect byte length read while reading label from container \"^0\"!", m_name));
    return false;
  }
  const unsigned major = (unsigned(raw[12]) << 8) | raw[13];
  if (major == 1 || major == 256 || major == 257) {
    m_byteSwap = false;
  } else {
    m_byteSwap = (raw[8] & 1) == 0 && (raw[9] & 1) == 0;
  }
  std::memcpy(label.magic, raw, 8);
  ExtractData(raw + 8, 2, &label.flags);
  ExtractData(raw + 10, 2, &label.bufferSizeKiB);
  ExtractData(raw + 12, 2, &label.major);
  ExtractData(raw + 14, 2, &label.minor);
  // The extended label of a container past 4 GiB, whichever table it has.
  if (label.minor == 1) {
    uint8_t extra[kOmfLabelSize];
    if (SizeStream() < 2 * kOmfLabelSize ||
        (SetPosStream(-2 * kOmfLabelSize, 2), ReadStream(extra, 1, kOmfLabelSize)) != kOmfLabelSize) {
      Report(kOmfErrExtraLabelShort, Insert("Incorrect byte length on extra label from container \"^0\"!", m_name));
      return false;
    }
    if (std::memcmp(extra, kBentoExtendedMagic, 8) != 0) {
      Report(kOmfErrExtendedMagic, "Incorrect extended magic byte sequence!");
      return false;
    }
    ExtractData(extra + 8, 8, &label.tocOffset);
    ExtractData(extra + 16, 8, &label.tocSize);
  } else {
    uint32_t offset = 0, size = 0;
    ExtractData(raw + 16, 4, &offset);
    ExtractData(raw + 20, 4, &size);
    label.tocOffset = offset;
    label.tocSize = size;
  }
  if (label.bufferSizeKiB == 0 || uint64_t(label.bufferSizeKiB) * 1024 > label.tocSize) {
    label.bufferSizeKiB = uint16_t(std::min<uint64_t>(label.tocSize / 1024 + 1, 0xFFFF));
  }
  return true;
}

bool OmfStreamRefCon::WriteLabel(OmfContainerLabel label) {
  if (m_revisionCode != 0) {
    label.flags |= 0x0101;
  } else {
    m_byteSwap = false;
  }
  bool ok = true;
  uint32_t offset32 = uint32_t(label.tocOffset), size32 = uint32_t(label.tocSize);
  if (((label.tocOffset + label.tocSize) >> 32) != 0 || label.tocOffset >> 32 != 0 || label.tocSize >> 32 != 0) {
    uint8_t extra[kOmfLabelSize];
    std::memcpy(extra, kBentoExtendedMagic, 8);
    FormatData(extra + 8, 8, &label.tocOffset);
    FormatData(extra + 16, 8, &label.tocSize);
    label.minor = 1;
    SetPosStream(0, 2);
    if (WriteStream(extra, 1, kOmfLabelSize) != kOmfLabelSize) {
      Report(kOmfErrExtraLabelWrite,
             Insert("Incorrect byte length written on EXTRA label to container \"^0\"!", m_name));
      ok = false;
    }
    offset32 = size32 = 0;
  }
  uint8_t raw[kOmfLabelSize];
  std::memcpy(raw, label.magic, 8);
  FormatData(raw + 8, 2, &label.flags);
  FormatData(raw + 10, 2, &label.bufferSizeKiB);
  FormatData(raw + 12, 2, &label.major);
  FormatData(raw + 14, 2, &label.minor);
  FormatData(raw + 16, 4, &offset32);
  FormatData(raw + 20, 4, &size32);
  SetPosStream(0, 2);
  if (WriteStream(raw, 1, kOmfLabelSize) != kOmfLabelSize) {
    Report(kOmfErrLabelWrite, Insert("Incorrect byte length written while writing label to container \"^0\"!", m_name));
    ok = false;
  }
  return ok;
}
