#include "control/net/QuillonTcpTransportServer.h"

#include <cstring>

#include "base/Log.h"
#include "control/net/RemoteCommandQueue.h"
#include "platform/WinText.h"
#include "video/DifVideoSource.h"

namespace {

std::atomic<bool> g_networkClientOff{false};
std::atomic<int32_t> g_localTransportPort{36880};

class TransportServerThread : public ServerThread {
 public:
  explicit TransportServerThread(QuillonTcpTransportServer& server) : m_server(server) {}
  netpkt::FrameCheck CheckFrame(const uint8_t* data, std::size_t size) override {
    return netpkt::CheckTcFrame(data, size);
  }
  void ProcessPacket(const uint8_t* packet, std::size_t length, const NetAddress&, TcpSocket* connection) override {
    m_server.HandlePacket(packet, length, connection);
  }
  void OnConnectionEnd(const uint8_t* rest, std::size_t length, const NetAddress& peer,
                       TcpSocket* connection) override {
    // A text command the peer ended without its marker is still answered (as not valid).
    if (netpkt::IsTextCommand(rest, length)) {
      m_server.HandlePacket(rest, length, connection);
      return;
    }
    ServerThread::OnConnectionEnd(rest, length, peer, connection);
  }

 private:
  QuillonTcpTransportServer& m_server;
};

int32_t Int32At(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

}  // namespace

bool IsNetworkClientOff() { return g_networkClientOff.load(); }
void SetNetworkClientOff(bool off) { g_networkClientOff = off; }
int32_t LocalTransportPort() { return g_localTransportPort.load(); }

QuillonTcpTransportServer& QuillonTcpTransportServer::Instance() {
  static QuillonTcpTransportServer server;
  return server;
}

bool QuillonTcpTransportServer::Begin(const ServerSettings& settings, TransportCacheStatusSource* cacheSource) {
  {
    std::lock_guard<std::mutex> guard(m_sourceLock);
    m_cacheSource = cacheSource;
  }
  if (!Start(settings, 1)) {
    std::lock_guard<std::mutex> guard(m_sourceLock);
    m_cacheSource = nullptr;
    return false;
  }
  g_localTransportPort = Port();
  LogMessage("Transport control served on %s:%d", settings.listen.AddressText().c_str(), Port());
  return true;
}

void QuillonTcpTransportServer::End() {
  Stop();
  std::lock_guard<std::mutex> guard(m_sourceLock);
  m_cacheSource = nullptr;
  g_localTransportPort = 36880;
}

std::unique_ptr<ServerThread> QuillonTcpTransportServer::CreateThread() {
  return std::make_unique<TransportServerThread>(*this);
}

void QuillonTcpTransportServer::Post(int32_t code) {
  const bool queued = PostRemoteCommand(code);
  if (TransportServerObserver* observer = m_observer.load()) observer->OnPosted(code, queued);
}

void QuillonTcpTransportServer::Reply(TcpSocket* connection, const void* bytes, std::size_t length) {
  if (TransportServerObserver* observer = m_observer.load())
    observer->OnReply(static_cast<const uint8_t*>(bytes), length);
  if (connection != nullptr) connection->Send(bytes, length);
}

void QuillonTcpTransportServer::HandlePacket(const uint8_t* packet, std::size_t length, TcpSocket* connection) {
  if (netpkt::IsTextCommand(packet, length)) {
    const netpkt::TextCommand command = netpkt::ParseTextCommand(packet, length);
    // The logged copy is cut to 511 characters, and stops at a zero byte.
    const std::string copy(reinterpret_cast<const char*>(packet), std::min<std::size_t>(length, 511));
    LogMessage("VSR:ACK %s. verify %d - command %s", copy.c_str(), command.valid ? 1 : 0,
               command.IsAdd() ? "Add" : "Unknown");
    const std::string reply = netpkt::TextCommandReply(command);
    Reply(connection, reply.data(), reply.size());
    SetRemoteAddFileName(command.IsAdd() ? plat::Utf8ToUtf16(command.name) : std::u16string());
    Post(kRemoteAddFile);
    return;
  }
  if (length < sizeof(netpkt::TcHeader)) {
    LogMessage("ERror - insufficient bytes received");
    return;
  }
  if (!netpkt::VerifyTcHeader(packet, length)) {
    LogMessage("Didnt verify header");
    return;
  }
  const int32_t type = Int32At(packet + offsetof(netpkt::TcHeader, type));
  switch (type) {
    case netpkt::kTcStop:
      Post(kRemoteStop);
      break;
    case netpkt::kTcPlay:
      Post(kRemotePlay);
      break;
    case netpkt::kTcSetDvFramesLoad: {
      if (length < sizeof(netpkt::TcHeader) + 4) {
        LogMessage("TC_SET_DVFRAMES_LOAD - error - insufficient extra data");
        break;
      }
      const int32_t count = Int32At(packet + sizeof(netpkt::TcHeader));
      if (count < kMinDvFrames || count > kMaxDvFrames) {
        LogMessage("TC_SET_DVFRAMES_LOAD - error - %d is outside %d..%d, the count stays %d", count, kMinDvFrames,
                   kMaxDvFrames, globalDVReadFramesAtOncePlaying.load());
        break;
      }
      globalDVReadFramesAtOncePlaying = count;
      LogMessage("TC_SET_DVFRAMES_LOAD set to %d", count);
      break;
    }
    case netpkt::kTcCacheStatusRequest: {
      const netpkt::CacheStatusReply reply = BuildCacheStatus();
      Reply(connection, &reply, sizeof reply);
      break;
    }
    case netpkt::kTcExit:
      Post(kRemoteExit);
      break;
    case netpkt::kTcNetworkClientOff:
      SetNetworkClientOff(true);
      LogMessage("Network file client switched off");
      break;
    case netpkt::kTcNetworkClientOn:
      SetNetworkClientOff(false);
      LogMessage("Network file client switched on");
      break;
    case netpkt::kTcTransportExercise:
      Post(kRemoteTransportExercise);
      break;
    case netpkt::kTcRewind:
    case netpkt::kTcFastForward:
      Post(type);
      break;
    default:
      if (type >= netpkt::kTcFirstAdr && type <= netpkt::kTcLastAdr) Post(type);
      break;
  }
}

netpkt::CacheStatusReply QuillonTcpTransportServer::BuildCacheStatus() {
  netpkt::CacheStatusReply reply{};
  reply.header = netpkt::MakeTcHeader(netpkt::kTcCacheStatusReply, sizeof reply - sizeof(netpkt::TcHeader));
  std::lock_guard<std::mutex> guard(m_sourceLock);
  if (m_cacheSource != nullptr) {
    uint8_t map[128] = {};
    int32_t n = m_cacheSource->FillCacheStatus(map);
    if (n < 0) n = 0;
    if (n > 128) n = 128;
    reply.count = n;
    for (int32_t i = 0; i < n; ++i) reply.map[i] = map[i] != 0 ? 1 : 0;
  }
  return reply;
}
