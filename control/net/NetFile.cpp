#include "control/net/NetFile.h"

#include <atomic>

#include "base/Log.h"
#include "control/net/QuillonTcpTransportServer.h"
#include "platform/WinText.h"

namespace {
std::atomic<bool> g_smallReadsLocal{false};
constexpr uint32_t kSmallRead = 262144;
}  // namespace

bool IsSmallReadsLocal() { return g_smallReadsLocal.load(); }
void SetSmallReadsLocal(bool on) { g_smallReadsLocal = on; }

bool NetFile::Open(std::shared_ptr<TcpNetClient> client, const std::u16string& remoteFolder,
                   const char16_t* localPath, uint32_t flags) {
  if (IsOpen()) DFile::Close();
  DFile::Open(localPath, flags);
  m_position = 0;
  m_remoteWrite = false;
  m_client = std::move(client);
  // The remote name: the folder, then the file name with its extension.
  std::u16string path(localPath);
  const std::size_t slash = path.find_last_of(u"\\/");
  const std::u16string file = slash == std::u16string::npos ? path : path.substr(slash + 1);
  m_remoteName = remoteFolder.empty() ? file : remoteFolder + u"\\" + file;
  if (m_client) {
    if (!m_client->IsStarted()) m_client->Start(false);
    if (m_client->IsConnected() && IsOpen() && IsWriteMode()) {
      // The local copy stays open, so that a failed remote write lands in it.
      m_remoteWrite = true;
    }
  }
  return IsOpen();
}

void NetFile::Close() {
  DFile::Close();
  m_client.reset();
  m_remoteWrite = false;
  m_position = 0;
}

uint32_t NetFile::LocalRead(void* buffer, uint32_t count) {
  m_lastLocal = true;
  if (!IsOpen() || !DFile::Seek(m_position, kFileBegin)) return 0;
  return DFile::Read(buffer, count);
}

bool NetFile::LocalWrite(const void* buffer, uint32_t count) {
  m_lastLocal = true;
  return IsOpen() && DFile::Seek(m_position, kFileBegin) && DFile::Write(buffer, count);
}

uint32_t NetFile::Read(void* buffer, uint32_t count) {
  uint32_t got = 0;
  if (IsNetworkClientOff() || !m_client || (IsSmallReadsLocal() && count < kSmallRead) ||
      count > static_cast<uint32_t>(INT32_MAX)) {
    got = LocalRead(buffer, count);
  } else {
    int32_t status = 0;
    const int32_t remote = m_client->IsConnected()
                               ? m_client->ReadFile(m_remoteName, m_position, buffer, static_cast<int32_t>(count), &status)
                               : 0;
    m_lastStatus = status;
    if (!m_client->IsConnected() || status != 0) {
      got = LocalRead(buffer, count);
    } else {
      m_lastLocal = false;
      got = static_cast<uint32_t>(remote);
    }
  }
  m_position += got;
  return got;
}

bool NetFile::Write(const void* buffer, uint32_t count) {
  bool ok = false;
  if (!IsNetworkClientOff() && m_client && m_remoteWrite && count <= static_cast<uint32_t>(netpkt::kMaxFileCount)) {
    int32_t status = 0;
    ok = m_client->WriteFile(m_remoteName, m_position, buffer, static_cast<int32_t>(count), &status);
    m_lastStatus = status;
    m_lastLocal = false;
    if (!ok) ok = LocalWrite(buffer, count);
  } else {
    ok = LocalWrite(buffer, count);
  }
  if (ok) m_position += count;
  return ok;
}

int64_t NetFile::GetLength() {
  if (m_client && m_client->IsConnected() && !IsNetworkClientOff()) {
    int32_t status = 0;
    const int64_t length = m_client->GetFileSize(m_remoteName, &status);
    m_lastStatus = status;
    if (status == 0) return length;
  }
  return IsOpen() ? DFile::GetLength() : 0;
}

bool NetFile::Seek(int64_t distance, int method) {
  int64_t to = distance;
  if (method == kFileCurrent) to = m_position + distance;
  if (method == kFileEnd) to = GetLength() + distance;
  if (to < 0) return false;
  m_position = to;
  if (IsOpen()) DFile::Seek(to, kFileBegin);
  return true;
}
