// NetMediaFiles: the media server service of the program. Each server host gets one
// media file client, made on first use and connected at once; every file opened
// through it is a NetFile, so a server that stops answering leaves the readers on
// their local copies.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "control/net/TcpNetClient.h"
#include "media/store/MediaServerFiles.h"

class NetMediaFiles : public MediaServerFiles {
 public:
  NetMediaFiles() = default;
  ~NetMediaFiles() override;

  std::unique_ptr<DFile> Open(const std::u16string& host, const std::u16string& remoteFolder,
                              const char16_t* localPath, uint32_t flags) override;
  /// The client of `host` made when missing, started with hello on and connected now
  /// when it is not.
  bool Connect(const std::u16string& host) override;

  /// Timings of the clients made from now on (tests shorten them).
  void SetTimings(const TcpNetClientTimings& timings) { m_timings = timings; }
  /// The client of `host` ("name" or "name:port"), made when missing; null for a
  /// host text that names no port within 1..65535.
  std::shared_ptr<TcpNetClient> ClientFor(const std::u16string& host);

 private:
  std::mutex m_lock;
  std::map<std::u16string, std::shared_ptr<TcpNetClient>> m_clients;
  TcpNetClientTimings m_timings;
};
