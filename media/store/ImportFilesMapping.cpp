/*
 * Pairs a media identity with a file name, size, time and host name, and archives them by format
 * version. Size and time live as 32-bit halves in m_values. Storing normalises the host name in
 * the object itself, so saving can change what GetHostName returns.
 */
#include "media/store/ImportFilesMapping.h"

#include <algorithm>
#include <cstring>

#include "base/DynamicNames.h"
#include "base/Log.h"
#include "base/VArchive.h"

namespace {
const DynamicNames g_importFilesRegistration("ImportFiles", [] { return Ptr<VObject>(new ImportFilesMapping()); });

constexpr int32_t kGuidVersion = 70;
constexpr int32_t kFirstValueVersion = 14;

bool IsAsciiLetterOrDigit(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}
}  // namespace

ImportFilesMapping::ImportFilesMapping(const MediaGuid& guid, std::u16string fileName, const std::string& hostName)
    : m_guid(guid), m_fileName(std::move(fileName)) {
  if (m_fileName.size() >= kFileNameLength) m_fileName.resize(kFileNameLength - 1);
  std::memcpy(m_hostName, hostName.data(), std::min<std::size_t>(hostName.size(), kHostNameLength - 1));
}

std::string ImportFilesMapping::GetHostName() const {
  return std::string(m_hostName, strnlen(m_hostName, kHostNameLength));
}

// Zero bytes are replaced too, so a short name is padded to full length: "PC-1" becomes "PC_1"
// followed by underscores.
void ImportFilesMapping::NormaliseHostName() {
  for (int i = 0; i < kHostNameLength - 1; ++i) {
    if (!IsAsciiLetterOrDigit(m_hostName[i])) m_hostName[i] = '_';
  }
  m_hostName[kHostNameLength - 1] = 0;
}

void ImportFilesMapping::SetFileSizeAndTime(int64_t size, int64_t time) {
  // Low half first: a size of 4294967301 (2^32 + 5) is stored as 5 and 1.
  m_values[0] = static_cast<int32_t>(static_cast<uint32_t>(uint64_t(size)));
  m_values[1] = static_cast<int32_t>(static_cast<uint32_t>(uint64_t(size) >> 32));
  m_values[2] = static_cast<int32_t>(static_cast<uint32_t>(uint64_t(time)));
  m_values[3] = static_cast<int32_t>(static_cast<uint32_t>(uint64_t(time) >> 32));
}

int64_t ImportFilesMapping::GetFileSize() const {
  // The uint32_t casts stop a low half with its top bit set from sign-extending over the high
  // half.
  return static_cast<int64_t>((uint64_t(uint32_t(m_values[1])) << 32) | uint32_t(m_values[0]));
}

int64_t ImportFilesMapping::GetFileTime() const {
  return static_cast<int64_t>((uint64_t(uint32_t(m_values[3])) << 32) | uint32_t(m_values[2]));
}

void ImportFilesMapping::Serialize(VArchive& archive) {
  if (archive.IsRegistering()) return;
  const int32_t version = archive.GetVersion();
  archive.Archive(m_guid);
  char16_t name[kFileNameLength] = {};
  if (archive.IsStoring()) std::memcpy(name, m_fileName.data(), std::min<std::size_t>(m_fileName.size(), kFileNameLength - 1) * 2);
  archive.ArchiveString(name, kFileNameLength);  // UTF-16 from version 76, narrow below
  if (!archive.IsStoring()) {
    std::size_t length = 0;
    while (length < static_cast<std::size_t>(kFileNameLength) && name[length] != 0) ++length;
    // No terminator found: the last character is dropped, giving the same limit as the
    // constructor.
    if (length == static_cast<std::size_t>(kFileNameLength)) {
      LogMessage("Err too long");
      length = kFileNameLength - 1;
    }
    m_fileName.assign(name, length);
  }
  if (version >= kGuidVersion) {
    // Any bytes beyond m_values are written as zero and ignored on load, keeping the record at 48
    // bytes.
    uint8_t block[48] = {};
    if (archive.IsStoring()) std::memcpy(block, m_values, sizeof m_values);
    archive.ArchiveBytes(block, sizeof block);
    if (!archive.IsStoring()) std::memcpy(m_values, block, sizeof m_values);
    if (archive.IsStoring()) NormaliseHostName();
    archive.ArchiveBytes(m_hostName, kHostNameLength);
    m_hostName[kHostNameLength - 1] = 0;
  } else if (version >= kFirstValueVersion) {
    // Versions 14 to 69 hold one integer here, consumed to keep later reads aligned; older ones
    // end at the name.
    int32_t unused = 0;
    archive.Archive(unused);
  }
}
