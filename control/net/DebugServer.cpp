#include "control/net/DebugServer.h"

#include <netinet/tcp.h>
#include <sys/socket.h>

#include <chrono>
#include <cstring>

#include "base/DebugFlags.h"
#include "base/Log.h"
#include "base/LogRing.h"
#include "base/SDebug.h"
#include "base/SDebugsHolder.h"
#include "control/net/NetworkSettings.h"
#include "control/net/QuillonTcpTransportServer.h"

namespace {

// The stream the log writer feeds (null: none). Set and cleared under the listener
// switch of the log ring, which waits for a running listener call to return.
std::atomic<DebugStream*> g_stream{nullptr};

void ForwardToStream(const char* bytes, std::size_t count) {
  if (DebugStream* stream = g_stream.load()) stream->Offer(bytes, count);
}

class DebugServerThread : public ServerThread {
 public:
  explicit DebugServerThread(DebugServer& server) : m_server(server) {}
  netpkt::FrameCheck CheckFrame(const uint8_t* data, std::size_t size) override {
    return netpkt::CheckNetFrame(data, size);
  }
  void ProcessPacket(const uint8_t* packet, std::size_t length, const NetAddress& peer,
                     TcpSocket* connection) override {
    m_server.HandleRequest(packet, length, peer, connection);
  }

 private:
  DebugServer& m_server;
};

}  // namespace

// --- DebugStream ----------------------------------------------------------------------

DebugStream::DebugStream(std::size_t queueBytes, int retryMs) : m_capacity(queueBytes), m_retryMs(retryMs) {}

DebugStream::~DebugStream() { Reset(); }

bool DebugStream::Aim(const NetAddress& target) {
  std::lock_guard<std::mutex> guard(m_lock);
  if (m_target) return false;
  m_target = target;
  m_stop = false;
  m_thread = std::thread([this] { Run(); });
  return true;
}

bool DebugStream::IsAimed() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_target.has_value();
}

std::optional<NetAddress> DebugStream::Target() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_target;
}

void DebugStream::Reset() {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_stop = true;
  }
  m_wake.notify_all();
  if (m_thread.joinable()) m_thread.join();
  std::lock_guard<std::mutex> guard(m_lock);
  m_target.reset();
  m_queue.clear();
  m_queued = 0;
  m_connected = false;
}

void DebugStream::Offer(const char* bytes, std::size_t count) {
  if (count == 0) return;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_connected || m_queued + count > m_capacity) {
      // Whole stretches only, so that the peer's stream stays made of whole entries.
      m_dropped += count;
      return;
    }
    m_queue.emplace_back(bytes, bytes + count);
    m_queued += count;
  }
  m_wake.notify_one();
}

void DebugStream::Run() {
  TcpSocket socket;
  uint64_t droppedReported = 0;
  std::unique_lock<std::mutex> lock(m_lock);
  while (!m_stop) {
    if (!socket.IsOpen()) {
      socket.SetAddress(*m_target);
      lock.unlock();
      const bool connected = socket.Open();
      if (connected) {
        socket.SetNoDelay(true);
        // A peer that stops reading fails a send after a while instead of holding it.
        const timeval wait{2, 0};
        ::setsockopt(socket.Handle(), SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
      }
      lock.lock();
      if (!connected) {
        m_wake.wait_for(lock, std::chrono::milliseconds(m_retryMs), [this] { return m_stop; });
        continue;
      }
      m_connected = true;
      continue;
    }
    m_wake.wait_for(lock, std::chrono::milliseconds(500), [this] { return m_stop || !m_queue.empty(); });
    if (m_stop) break;
    if (m_queue.empty()) continue;
    std::vector<char> stretch = std::move(m_queue.front());
    m_queue.pop_front();
    m_queued -= stretch.size();
    lock.unlock();
    const bool sent = socket.Send(stretch.data(), stretch.size());
    const uint64_t dropped = m_dropped.load();
    if (dropped != droppedReported) {
      LogMessage("Debug stream: %llu bytes dropped so far", static_cast<unsigned long long>(dropped));
      droppedReported = dropped;
    }
    lock.lock();
    if (sent) {
      m_sent += stretch.size();
    } else {
      m_connected = false;
      m_dropped += stretch.size() + m_queued;
      m_queue.clear();
      m_queued = 0;
      socket.Close();
    }
  }
  m_connected = false;
}

// --- DebugServer ----------------------------------------------------------------------

DebugServer& DebugServer::Instance() {
  static DebugServer server;
  return server;
}

bool DebugServer::Begin(const ServerSettings& settings, int streamPort) {
  m_streamPort = streamPort;
  if (!Start(settings, 1)) return false;
  LogMessage("Debug server on %s:%d", settings.listen.AddressText().c_str(), Port());
  return true;
}

void DebugServer::End() {
  Stop();
  if (g_stream.load() == m_stream.get()) {
    g_stream = nullptr;
    SetDebugListener(nullptr);
  }
  m_stream->Reset();
}

void DebugServer::SetStreamLimits(std::size_t queueBytes, int retryMs) {
  if (g_stream.load() == m_stream.get()) {
    g_stream = nullptr;
    SetDebugListener(nullptr);
  }
  m_stream = std::make_unique<DebugStream>(queueBytes, retryMs);
}

std::unique_ptr<ServerThread> DebugServer::CreateThread() { return std::make_unique<DebugServerThread>(*this); }

void DebugServer::AimStream(const NetAddress& peer) {
  if (m_stream->IsAimed()) return;
  if (!IsDebugBuffering()) {
    LogMessage("\nDebugServerThread::ProcessPacket - WARNING: Buffered debug is not on and is required for debugs to "
               "be sent.\n");
  }
  NetAddress target = peer;
  target.port = static_cast<uint16_t>(m_streamPort);
  if (!m_stream->Aim(target)) return;
  g_stream = m_stream.get();
  SetDebugListener(ForwardToStream);
  LogMessage("Debug stream aimed at %s", target.ToText().c_str());
}

void DebugServer::HandleRequest(const uint8_t* packet, std::size_t length, const NetAddress& peer,
                                TcpSocket* connection) {
  // The framing verified the header and the sizes; act only on what verifies.
  if (!netpkt::VerifyNetHeader(packet, length)) return;
  netpkt::NetHeader header;
  std::memcpy(&header, packet, sizeof header);
  switch (header.command) {
    case netpkt::kNetHello:
      AimStream(peer);
      debugflags::HelloPacket.Debug("recieved hello packet");
      if (connection != nullptr) connection->Send(packet, length);
      break;
    case netpkt::kNetDebugListRequest: {
      AimStream(peer);
      LogMessage("Recieved request for Switchable debugs");
      SDebugsHolder& holder = SDebugsHolder::Get();
      std::vector<uint8_t> records;
      for (int i = 0; i < holder.GetCount(); ++i) {
        const SDebug* flag = holder.GetDebug(i);
        if (flag == nullptr) continue;  // the slot of a flag that no longer exists
        unsigned char record[316];
        flag->CopyRecord(record);
        records.insert(records.end(), record, record + sizeof record);
      }
      const netpkt::NetHeader reply = netpkt::MakeNetHeader(netpkt::kNetReadReply, static_cast<int32_t>(records.size()),
                                                            0, 0, LocalTransportPort());
      if (connection != nullptr) {
        records.insert(records.begin(), reinterpret_cast<const uint8_t*>(&reply),
                       reinterpret_cast<const uint8_t*>(&reply) + sizeof reply);
        connection->Send(records.data(), records.size());
      }
      break;
    }
    case netpkt::kNetDebugUpdate: {
      AimStream(peer);
      LogMessage("Recieved buffer to update Switchable debugs");
      SDebugsHolder& holder = SDebugsHolder::Get();
      std::size_t at = sizeof(netpkt::NetHeader);
      while (at < length) {
        if (length - at < sizeof(netpkt::DebugFlagRecord)) {
          LogMessage("DebugServerThread::ProcessPacket - buffer does not divide evenly amongst SDebugs");
          break;
        }
        netpkt::DebugFlagRecord record;
        std::memcpy(&record, packet + at, sizeof record);
        at += sizeof record;
        for (int i = 0; i < holder.GetCount(); ++i) {
          SDebug* flag = holder.GetDebug(i);
          if (flag == nullptr || flag->GetIndex() != record.index) continue;
          flag->SetLevel(record.level);
          flag->SetDebuggerOutput(record.debuggerOutput != 0);
          flag->SetHidden(record.hidden != 0);
          break;
        }
      }
      break;
    }
    default:
      LogMessage("Got unknown packet.  Command was %d", header.command);
      break;
  }
}

bool DebugServerBegin() {
  const NetworkSettings network = NetworkSettings::Load();
  return DebugServer::Instance().Begin(network.ForPort(network.debugPort), network.debugStreamPort);
}

void DebugServerEnd() { DebugServer::Instance().End(); }
