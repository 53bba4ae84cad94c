#include "control/net/TcpNetClient.h"

#include <unistd.h>

#include <cstring>
#include <vector>

#include "base/Log.h"
#include "control/net/NetPackets.h"
#include "control/net/QuillonTcpTransportServer.h"

TcpNetClient::~TcpNetClient() { Stop(); }

void TcpNetClient::SetServer(const std::string& host, int port) {
  std::lock_guard<std::mutex> guard(m_request);
  m_host = host.substr(0, 259);
  m_port = port;
}

bool TcpNetClient::Start(bool helloEnabled) {
  {
    std::lock_guard<std::mutex> guard(m_request);
    NetAddress address;
    if (!address.Resolve(m_host)) {
      LogMessage("TcpNetClient: cannot resolve %s", m_host.c_str());
      return false;
    }
    address.port = static_cast<uint16_t>(m_port);
    m_address = address;
    m_socket.SetAddress(address);
  }
  m_hello = helloEnabled;
  m_started = true;
  std::lock_guard<std::mutex> guard(m_threadLock);
  if (!m_thread.joinable()) {
    m_stop = false;
    m_thread = std::thread([this] { KeepAlive(); });
  } else {
    m_wake.notify_all();
  }
  return true;
}

void TcpNetClient::Stop() {
  {
    std::lock_guard<std::mutex> guard(m_threadLock);
    m_stop = true;
  }
  m_wake.notify_all();
  if (m_thread.joinable()) m_thread.join();
  std::lock_guard<std::mutex> guard(m_request);
  m_socket.Close();
  m_connected = false;
  m_started = false;
}

void TcpNetClient::KeepAlive() {
  std::unique_lock<std::mutex> lock(m_threadLock);
  while (!m_stop) {
    lock.unlock();
    if (!m_connected) {
      if (!Connect()) LogMessage("TcpNetClient:: not connected");
    } else if (m_hello) {
      std::lock_guard<std::mutex> guard(m_request);
      if (std::chrono::steady_clock::now() - m_lastExchange > std::chrono::seconds(30)) {
        LogMessage("Time to say hello again");
        HelloLocked();
      }
    }
    lock.lock();
    m_wake.wait_for(lock, std::chrono::milliseconds(m_timings.keepAliveMs), [this] { return m_stop; });
  }
}

bool TcpNetClient::Connect() {
  std::lock_guard<std::mutex> guard(m_request);
  return ConnectLocked();
}

bool TcpNetClient::ConnectLocked() {
  if (m_connected) return true;
  m_socket.SetNoDelay(true);
  if (!m_socket.Open()) return false;
  m_connected = true;
  m_lastExchange = std::chrono::steady_clock::now();
  if (m_hello && !HelloLocked()) return false;
  return true;
}

void TcpNetClient::Drop() {
  m_socket.Close();
  m_connected = false;
  m_started = false;
}

bool TcpNetClient::ReceiveReply(void* reply, std::size_t size, int waitMs) {
  auto* p = static_cast<uint8_t*>(reply);
  std::size_t have = 0;
  int empty = 0;
  while (have < size && empty < 5) {
    std::size_t got = 0;
    if (m_socket.Receive(p + have, size - have, waitMs, nullptr, &got)) {
      have += got;
      continue;
    }
    // Readable at once with nothing received: the peer closed, no use waiting further.
    if (m_socket.WaitReadable(0)) return false;
    ++empty;
  }
  return have == size;
}

bool TcpNetClient::Hello() {
  std::lock_guard<std::mutex> guard(m_request);
  if (!m_connected) return false;
  return HelloLocked();
}

bool TcpNetClient::HelloLocked() {
  netpkt::HelloPacket hello{};
  hello.header = netpkt::MakeNetHeader(netpkt::kNetHello, 256, 0, 0, LocalTransportPort());
  ::gethostname(hello.hostName, sizeof hello.hostName - 1);
  netpkt::HelloPacket echo{};
  if (!m_socket.Send(&hello, sizeof hello) || !ReceiveReply(&echo, sizeof echo, m_timings.helloMs) ||
      std::memcmp(&hello, &echo, sizeof hello) != 0) {
    LogMessage("ERROR - timed out on hello. Didnt receive reply");
    Drop();
    return false;
  }
  m_lastExchange = std::chrono::steady_clock::now();
  LogMessage("Got hello response");
  return true;
}

int32_t TcpNetClient::ReadFile(const std::u16string& name, int64_t offset, void* buffer, int32_t length,
                               int32_t* status) {
  std::lock_guard<std::mutex> guard(m_request);
  if (!m_connected || length < 0) return 0;
  const netpkt::FileRequest request =
      netpkt::MakeFileRequest(netpkt::kNetReadRequest, name, offset, length, LocalTransportPort());
  if (!m_socket.Send(&request, sizeof request)) {
    LogMessage("Tcp send failed:");
    Drop();
    *status = kSendFailed;
    return 0;
  }
  netpkt::NetHeader reply;
  if (!ReceiveReply(&reply, sizeof reply, m_timings.replyMs)) {
    LogMessage("ERROR - timed out on Read request. Didnt receive reply");
    Drop();
    *status = kTimedOut;
    return 0;
  }
  m_lastReplyStatus = reply.status;
  if (!netpkt::VerifyNetHeader(&reply, sizeof reply) || reply.command != netpkt::kNetReadReply ||
      reply.status != 0) {
    LogMessage(!netpkt::VerifyNetHeader(&reply, sizeof reply) ? "ERROR - reply didnt verify"
               : reply.command != netpkt::kNetReadReply      ? "ERROR - reply is not a read response."
                                                              : "ERROR - response is bad");
    // A reply that does not verify leaves the stream unframed: start afresh.
    if (!netpkt::VerifyNetHeader(&reply, sizeof reply)) Drop();
    *status = kBadReply;
    return 0;
  }
  if (reply.dataLength < 0 || reply.dataLength > length) {
    LogMessage("ERROR - the reply announces %d bytes for a request of %d", reply.dataLength, length);
    Drop();  // the surplus is never read: the connection starts afresh
    *status = kBadReply;
    return 0;
  }
  if (length == 0) {
    LogMessage("Zero byte request okay");
    *status = kOk;
    return 0;
  }
  auto* p = static_cast<uint8_t*>(buffer);
  int32_t have = 0;
  int empty = 0;
  while (have < reply.dataLength) {
    std::size_t got = 0;
    const std::size_t piece = static_cast<std::size_t>(std::min(netpkt::kDataPiece, reply.dataLength - have));
    if (m_socket.Receive(p + have, piece, m_timings.dataMs, nullptr, &got)) {
      have += static_cast<int32_t>(got);
      continue;
    }
    if (++empty >= 5 || m_socket.WaitReadable(0)) {
      LogMessage("ERROR - timed out on Data. Didnt receive reply");
      Drop();
      *status = kTimedOut;
      return 0;
    }
  }
  m_lastExchange = std::chrono::steady_clock::now();
  *status = kOk;
  return have;
}

int64_t TcpNetClient::GetFileSize(const std::u16string& name, int32_t* status) {
  std::lock_guard<std::mutex> guard(m_request);
  if (!m_connected) return 0;
  const netpkt::FileRequest request =
      netpkt::MakeFileRequest(netpkt::kNetFileSizeRequest, name, 0, 0, LocalTransportPort());
  if (!m_socket.Send(&request, sizeof request)) {
    LogMessage("Tcp send failed:");
    Drop();
    *status = kSendFailed;
    return 0;
  }
  netpkt::NetHeader reply;
  if (!ReceiveReply(&reply, sizeof reply, m_timings.replyMs)) {
    LogMessage("ERROR - timed out on FileSize request. Didnt receive reply");
    Drop();
    *status = kTimedOut;
    return 0;
  }
  m_lastReplyStatus = reply.status;
  if (!netpkt::VerifyNetHeader(&reply, sizeof reply)) {
    LogMessage("ERROR - reply didnt verify");
    Drop();
    *status = kBadReply;
    return 0;
  }
  if (reply.command != netpkt::kNetFileSizeReply || reply.status != 0 || reply.dataLength != 0 || reply.result < 0) {
    LogMessage(reply.command != netpkt::kNetFileSizeReply ? "ERROR - reply is not a filesize response."
                                                           : "ERROR - response is bad");
    if (reply.dataLength != 0) Drop();
    *status = kBadReply;
    return 0;
  }
  m_lastExchange = std::chrono::steady_clock::now();
  *status = kOk;
  return reply.result;
}

bool TcpNetClient::WriteFile(const std::u16string& name, int64_t offset, const void* data, int32_t length,
                             int32_t* status) {
  std::lock_guard<std::mutex> guard(m_request);
  if (!m_connected || length < 0 || length > netpkt::kMaxFileCount) return false;
  const netpkt::FileRequest request =
      netpkt::MakeFileRequest(netpkt::kNetWriteRequest, name, offset, length, LocalTransportPort());
  if (!m_socket.Send(&request, sizeof request) || !m_socket.Send(data, static_cast<std::size_t>(length))) {
    LogMessage("Tcp send failed:2");
    Drop();
    *status = kSendFailed;
    return false;
  }
  netpkt::NetHeader reply;
  if (!ReceiveReply(&reply, sizeof reply, m_timings.writeReplyMs)) {
    LogMessage("ERROR - timed out on write. Didnt receive reply");
    Drop();
    *status = kTimedOut;
    return false;
  }
  m_lastExchange = std::chrono::steady_clock::now();
  m_lastReplyStatus = reply.status;
  if (!netpkt::VerifyNetHeader(&reply, sizeof reply) || reply.command != netpkt::kNetWriteReply || reply.status != 0) {
    LogMessage("ERROR - got bad write response");
    if (!netpkt::VerifyNetHeader(&reply, sizeof reply)) Drop();
    *status = kBadReply;
    return false;
  }
  *status = kOk;
  return true;
}

void TcpNetClient::CloseFile(const std::u16string& name) {
  std::lock_guard<std::mutex> guard(m_request);
  if (!m_connected) return;
  const netpkt::FileRequest request =
      netpkt::MakeFileRequest(netpkt::kNetCloseRequest, name, 0, 0, LocalTransportPort());
  m_socket.Send(&request, sizeof request);
  netpkt::NetHeader reply;
  if (!ReceiveReply(&reply, sizeof reply, m_timings.closeMs)) {
    LogMessage("ERROR - timed out on Close request. Didnt receive reply");
    Drop();
    return;
  }
  m_lastReplyStatus = reply.status;
  if (!netpkt::VerifyNetHeader(&reply, sizeof reply)) {
    LogMessage("ERROR - reply didnt verify");
    Drop();
  } else if (reply.command != netpkt::kNetCloseReply) {
    LogMessage("ERROR - reply is not a close response.");
  } else if (reply.status != 0) {
    LogMessage("ERROR - response is bad");
  }
}
