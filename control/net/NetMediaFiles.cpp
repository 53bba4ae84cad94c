#include "control/net/NetMediaFiles.h"

#include "base/Log.h"
#include "control/net/NetFile.h"
#include "platform/WinText.h"

NetMediaFiles::~NetMediaFiles() {
  std::lock_guard<std::mutex> guard(m_lock);
  for (auto& [host, client] : m_clients) client->Stop();
}

std::shared_ptr<TcpNetClient> NetMediaFiles::ClientFor(const std::u16string& host) {
  std::string name = plat::Utf16ToUtf8(host);
  int port = TcpNetClient::kDefaultPort;
  const std::size_t colon = name.rfind(':');
  if (colon != std::string::npos) {
    const std::string digits = name.substr(colon + 1);
    if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos) {
      return nullptr;
    }
    port = std::stoi(digits);
    name.resize(colon);
  }
  if (name.empty() || port < 1 || port > 65535) return nullptr;
  std::lock_guard<std::mutex> guard(m_lock);
  std::shared_ptr<TcpNetClient>& client = m_clients[host];
  if (!client) {
    client = std::make_shared<TcpNetClient>();
    client->SetTimings(m_timings);
    client->SetServer(name, port);
    // Connected now, so that the first reads already go to the server; later the
    // client's own keep-alive pass reconnects.
    if (client->Start(false)) client->Connect();
  }
  return client;
}

bool NetMediaFiles::Connect(const std::u16string& host) {
  const std::shared_ptr<TcpNetClient> client = ClientFor(host);
  if (!client) return false;
  // A device's client keeps its connection alive with hellos; starting it again only
  // turns them on and wakes its keep-alive pass.
  if (!client->Start(true)) return false;
  return client->Connect();
}

std::unique_ptr<DFile> NetMediaFiles::Open(const std::u16string& host, const std::u16string& remoteFolder,
                                           const char16_t* localPath, uint32_t flags) {
  if (localPath == nullptr) return nullptr;
  std::shared_ptr<TcpNetClient> client = ClientFor(host);
  if (!client) {
    LogMessage("NetMediaFiles: %s names no media server; the file is read locally",
               plat::Utf16ToUtf8(host).c_str());
  }
  auto file = std::make_unique<NetFile>();
  if (!file->Open(std::move(client), remoteFolder, localPath, flags)) return nullptr;
  return file;
}
