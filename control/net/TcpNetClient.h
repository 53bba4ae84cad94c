// TcpNetClient: the program's client of the network media file protocol: one
// connection to a media server (port 36865 by default), one request at a time under
// the request lock. A keep-alive thread connects, reconnects after a failure and, when
// hello is on, says hello after 30 s without an exchange.
//
// Status of a request: 0 success, 2 send failed, 3 bad reply, 4 timed out. A reply is
// checked before anything of it is used: its header, its command, its status, a data
// length no larger than the count asked for (the caller's buffer) and a file size of 0
// or more. A reply that announces more data than asked for closes the connection
// unread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "control/net/TcpSocket.h"

struct TcpNetClientTimings {
  int helloMs = 4000;       // each of 5 receives of the hello echo
  int replyMs = 2500;       // each of 5 receives of a read or size reply
  int dataMs = 2000;        // each receive of read data (5 empty ones end the request)
  int writeReplyMs = 4000;  // each of 5 receives of a write reply
  int closeMs = 200;        // each of 5 receives of a close reply
  int keepAliveMs = 10000;  // the keep-alive pass
};

class TcpNetClient {
 public:
  enum Status : int32_t { kOk = 0, kSendFailed = 2, kBadReply = 3, kTimedOut = 4 };
  static constexpr int kDefaultPort = 36865;

  TcpNetClient() = default;
  ~TcpNetClient();
  TcpNetClient(const TcpNetClient&) = delete;
  TcpNetClient& operator=(const TcpNetClient&) = delete;

  void SetServer(const std::string& host, int port = kDefaultPort);
  void SetTimings(const TcpNetClientTimings& timings) { m_timings = timings; }
  /// Resolves the host and starts the keep-alive thread, whose first pass connects at
  /// once. False when the host does not resolve.
  bool Start(bool helloEnabled);
  /// Stops the keep-alive thread and closes the connection.
  void Stop();
  bool IsStarted() const { return m_started.load(); }
  bool IsConnected() const { return m_connected.load(); }
  /// Connects now (and says hello when on), as the keep-alive pass does.
  bool Connect();

  bool Hello();
  int32_t ReadFile(const std::u16string& name, int64_t offset, void* buffer, int32_t length, int32_t* status);
  int64_t GetFileSize(const std::u16string& name, int32_t* status);
  bool WriteFile(const std::u16string& name, int64_t offset, const void* data, int32_t length, int32_t* status);
  void CloseFile(const std::u16string& name);
  /// The status field of the last reply received (the server's own code).
  int32_t LastReplyStatus() const { return m_lastReplyStatus.load(); }

 private:
  bool ConnectLocked();
  bool HelloLocked();
  void Drop();  // closes the connection after a failure; caller holds m_request
  bool ReceiveReply(void* reply, std::size_t size, int waitMs);
  void KeepAlive();

  TcpNetClientTimings m_timings;
  std::string m_host;
  int m_port = kDefaultPort;
  NetAddress m_address;
  std::mutex m_request;  // one request and its reply at a time
  TcpSocket m_socket;
  std::atomic<bool> m_started{false};
  std::atomic<bool> m_connected{false};
  std::atomic<bool> m_hello{false};
  std::atomic<int32_t> m_lastReplyStatus{0};
  std::chrono::steady_clock::time_point m_lastExchange;
  std::mutex m_threadLock;
  std::condition_variable m_wake;
  bool m_stop = false;
  std::thread m_thread;
};
