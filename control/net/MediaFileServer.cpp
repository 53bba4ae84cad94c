#include "control/net/MediaFileServer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include "base/DebugFlags.h"
#include "base/Log.h"
#include "base/SDebug.h"
#include "control/net/QuillonTcpTransportServer.h"
#include "control/net/UdpSocket.h"
#include "platform/WinText.h"

namespace fs = std::filesystem;

namespace {

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::string Key(const std::u16string& name) {
  std::string key = plat::Utf16ToUtf8(name);
  std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::tolower(c); });
  return key;
}

bool Within(const fs::path& path, const fs::path& root) {
  const auto [r, p] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
  return r == root.end();
}

}  // namespace

struct MediaFileCache::Entry {
  std::mutex lock;
  int fd = -1;
  bool forWrite = false;
  int64_t lastUse = 0;
  ~Entry() {
    if (fd >= 0) ::close(fd);
  }
};

MediaFileCache::MediaFileCache(fs::path root, bool writable, int32_t sectorSize)
    : m_root(fs::weakly_canonical(root)), m_writable(writable), m_sector(std::clamp(sectorSize, 1, 65536)) {}

MediaFileCache::~MediaFileCache() = default;

bool MediaFileCache::ResolveName(const std::u16string& name, bool forWrite, fs::path* path) const {
  if (name.empty() || name.size() > 257) return false;
  std::string text = plat::Utf16ToUtf8(name);
  if (text.find('\0') != std::string::npos) return false;
  std::replace(text.begin(), text.end(), '\\', '/');
  if (text[0] == '/' || (text.size() >= 2 && text[1] == ':')) return false;  // absolute, or a drive letter
  fs::path relative(text);
  for (const fs::path& part : relative) {
    if (part == ".." || part.string().find(':') != std::string::npos) return false;
  }
  const fs::path joined = m_root / relative;
  std::error_code error;
  // Every link on the way is followed: the file, or for a new file its folder, must lie
  // below the root.
  const fs::path real = fs::weakly_canonical(joined, error);
  if (error || !Within(real, m_root)) return false;
  const fs::file_status status = fs::symlink_status(real, error);
  if (fs::exists(status)) {
    if (!fs::is_regular_file(status)) return false;
  } else if (!forWrite) {
    return false;
  }
  *path = real;
  return true;
}

std::shared_ptr<MediaFileCache::Entry> MediaFileCache::Find(const std::u16string& name, bool forWrite) {
  const std::string key = Key(name);
  {
    // Names are compared without regard to case: an open file serves every spelling.
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_files.find(key);
    if (it != m_files.end() && (!forWrite || it->second->forWrite)) {
      it->second->lastUse = NowMs();
      return it->second;
    }
  }
  fs::path path;
  if (!ResolveName(name, forWrite, &path)) {
    LogMessage("Error - couldnt open %s: refused", plat::Utf16ToUtf8(name).c_str());
    return nullptr;
  }
  auto entry = std::make_shared<Entry>();
  const int flags = forWrite ? (O_RDWR | O_CREAT) : O_RDONLY;
  entry->fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (entry->fd < 0) {
    LogMessage("Error - couldnt open %s", path.c_str());
    return nullptr;
  }
  struct stat st {};
  if (::fstat(entry->fd, &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  entry->forWrite = forWrite;
  entry->lastUse = NowMs();
  std::lock_guard<std::mutex> guard(m_lock);
  m_files[key] = entry;
  return entry;
}

bool MediaFileCache::Read(const std::u16string& name, int64_t offset, int32_t count, uint8_t* buffer,
                          std::size_t bufferSize, int32_t* bytesRead, int32_t* offsetToValid) {
  *bytesRead = 0;
  *offsetToValid = 0;
  if (offset < 0 || count < 0) return false;
  const std::shared_ptr<Entry> entry = Find(name, false);
  if (!entry) return false;
  const int64_t aligned = offset / m_sector * m_sector;
  *offsetToValid = static_cast<int32_t>(offset - aligned);
  const int64_t want = (static_cast<int64_t>(*offsetToValid) + count + m_sector - 1) / m_sector * m_sector;
  if (want > static_cast<int64_t>(bufferSize)) {
    LogMessage("Error - buffser is too small");
    return false;
  }
  std::lock_guard<std::mutex> guard(entry->lock);
  int64_t got = 0;
  while (got < want) {
    const ssize_t n = ::pread(entry->fd, buffer + got, static_cast<std::size_t>(want - got), aligned + got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    got += n;
  }
  *bytesRead = static_cast<int32_t>(std::clamp<int64_t>(got - *offsetToValid, 0, count));
  return true;
}

bool MediaFileCache::GetSize(const std::u16string& name, int64_t* size) {
  const std::shared_ptr<Entry> entry = Find(name, false);
  if (!entry) return false;
  std::lock_guard<std::mutex> guard(entry->lock);
  struct stat st {};
  if (::fstat(entry->fd, &st) != 0) return false;
  *size = st.st_size;
  return true;
}

bool MediaFileCache::Write(const std::u16string& name, int64_t offset, const uint8_t* data, int32_t count) {
  if (!m_writable || offset < 0 || count < 0) return false;
  const std::shared_ptr<Entry> entry = Find(name, true);
  if (!entry) return false;
  std::lock_guard<std::mutex> guard(entry->lock);
  int32_t done = 0;
  while (done < count) {
    const ssize_t n = ::pwrite(entry->fd, data + done, static_cast<std::size_t>(count - done), offset + done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<int32_t>(n);
  }
  return true;
}

bool MediaFileCache::Close(const std::u16string& name) {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_files.erase(Key(name)) != 0;
}

int MediaFileCache::HouseKeeping(int64_t idleMs) {
  std::lock_guard<std::mutex> guard(m_lock);
  const int64_t now = NowMs();
  int closed = 0;
  for (auto it = m_files.begin(); it != m_files.end();) {
    if (now - it->second->lastUse > idleMs) {
      LogMessage("Found a file %s that should be pruned. Age = %d secs", it->first.c_str(),
                 static_cast<int>((now - it->second->lastUse) / 1000));
      it = m_files.erase(it);
      ++closed;
    } else {
      ++it;
    }
  }
  return closed;
}

std::size_t MediaFileCache::OpenFiles() {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_files.size();
}

// --- The server ----------------------------------------------------------------------

namespace {

class MediaServerThread : public ServerThread {
 public:
  explicit MediaServerThread(MediaFileServer& server) : m_server(server) {}
  netpkt::FrameCheck CheckFrame(const uint8_t* data, std::size_t size) override {
    return netpkt::CheckNetFrame(data, size);
  }
  void ProcessPacket(const uint8_t* packet, std::size_t length, const NetAddress& peer,
                     TcpSocket* connection) override {
    m_server.HandleRequest(packet, length, peer, connection);
  }
  void OnIdle() override { m_server.Cache().HouseKeeping(); }

 private:
  MediaFileServer& m_server;
};

void SendReply(TcpSocket* connection, int32_t command, int32_t status, int32_t dataLength = 0, int64_t result = 0) {
  const netpkt::NetHeader reply = netpkt::MakeNetHeader(command, dataLength, status, result, LocalTransportPort());
  if (connection != nullptr) connection->Send(&reply, sizeof reply);
}

}  // namespace

MediaFileServer::MediaFileServer(fs::path root, bool writable, int32_t sectorSize)
    : m_cache(std::move(root), writable, sectorSize) {}

std::unique_ptr<ServerThread> MediaFileServer::CreateThread() { return std::make_unique<MediaServerThread>(*this); }

void MediaFileServer::HandleRequest(const uint8_t* packet, std::size_t length, const NetAddress& peer,
                                    TcpSocket* connection) {
  if (!netpkt::VerifyNetHeader(packet, length)) {
    LogMessage("Didnt verify header");
    return;
  }
  netpkt::NetHeader header;
  std::memcpy(&header, packet, sizeof header);
  if (header.command == netpkt::kNetHello) {
    if (connection != nullptr) connection->Send(packet, length);
    netpkt::HelloPacket hello;
    std::memcpy(&hello, packet, sizeof hello);
    hello.hostName[255] = 0;
    debugflags::Server.Debug("Hello %s", hello.hostName);
    return;
  }
  if (header.command != netpkt::kNetReadRequest && header.command != netpkt::kNetFileSizeRequest &&
      header.command != netpkt::kNetWriteRequest && header.command != netpkt::kNetCloseRequest) {
    LogMessage("Got unknown packet");
    return;
  }
  netpkt::FileRequest request;
  std::memcpy(&request, packet, sizeof request);  // framing gave at least 736 bytes
  const std::u16string name = netpkt::RequestName(request);
  switch (header.command) {
    case netpkt::kNetReadRequest: {
      debugflags::Server.Debug("Read");
      const int32_t count = request.count;
      if (count < 0 || count > netpkt::kMaxFileCount) {
        LogMessage("ERROR - read size is too big %d", count);
        SendReply(connection, netpkt::kNetReadReply, 2, count < 0 ? 0 : count);
        return;
      }
      if (count == 0) {
        LogMessage("Zero byte request");
        SendReply(connection, netpkt::kNetReadReply, 0, 0);
        return;
      }
      std::vector<uint8_t> buffer(static_cast<std::size_t>(count) + 2 * m_cache.SectorSize());
      int32_t got = 0, valid = 0;
      if (!m_cache.Read(name, request.offset, count, buffer.data(), buffer.size(), &got, &valid)) {
        LogMessage("Bad read");
        SendReply(connection, netpkt::kNetReadReply, 4, 0);
        return;
      }
      if (got == 0) {
        SendReply(connection, netpkt::kNetReadReply, 5, 0);
        return;
      }
      SendReply(connection, netpkt::kNetReadReply, 0, got);
      const uint8_t* data = buffer.data() + valid;
      if (request.replyByDatagram != 0 && request.portCount >= 1 && request.portCount <= 32) {
        UdpSocket udp;
        if (!udp.Open(NetAddress::Loopback())) return;
        for (int32_t at = 0, i = 0; at < got; at += netpkt::kDataPiece, ++i) {
          NetAddress to = peer;  // only ever the TCP peer's own address
          to.port = static_cast<uint16_t>(request.ports[i % request.portCount]);
          udp.SetAddress(to);
          udp.Send(data + at, static_cast<std::size_t>(std::min(netpkt::kDataPiece, got - at)));
        }
      } else if (connection != nullptr) {
        connection->Send(data, static_cast<std::size_t>(got));
      }
      return;
    }
    case netpkt::kNetFileSizeRequest: {
      debugflags::Server.Debug("Filesize");
      int64_t size = 0;
      if (!m_cache.GetSize(name, &size)) {
        LogMessage("Bad GetFileSize");
        SendReply(connection, netpkt::kNetFileSizeReply, 4);
        return;
      }
      SendReply(connection, netpkt::kNetFileSizeReply, 0, 0, size);
      return;
    }
    case netpkt::kNetWriteRequest: {
      debugflags::Server.Debug("Write");
      const int32_t count = request.count;
      bool ok = count >= 0 && count <= netpkt::kMaxFileCount && header.dataLength == count &&
                length == sizeof request + static_cast<std::size_t>(count);
      if (!ok) {
        LogMessage("ERROR - did not write because the data do not match the count %d", count);
      } else if (!m_cache.Write(name, request.offset, packet + sizeof request, count)) {
        LogMessage("ERROR - file was not written");
        ok = false;
      }
      SendReply(connection, netpkt::kNetWriteReply, ok ? 0 : 1, count);
      return;
    }
    case netpkt::kNetCloseRequest: {
      debugflags::Server.Debug("Close");
      const bool closed = m_cache.Close(name);
      if (!closed) LogMessage("File Close Failed");
      SendReply(connection, netpkt::kNetCloseReply, closed ? 0 : 1);
      return;
    }
    default:
      return;
  }
}
