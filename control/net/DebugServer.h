// DebugServer: lets a diagnostics tool list and switch the program's debug flags and
// receive the debug log as a live stream (see NetPackets.h for the packets).
//
// A request is acted on only when its header verified. The stream is aimed at the
// first peer whose request verified, at the stream port (36897 by default) of that
// peer's address; a later peer never takes it over while the server runs. The stream
// carries the log ring's entries as the log writer drains them, through a bounded
// queue: while the peer is not connected, or is slower than the log, whole stretches
// are dropped and counted (the sender logs the count), so the log writer never waits
// for the network.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "control/net/Server.h"

/// The sending side of the debug stream: a connection to one target, fed from the log
/// writer through a bounded queue.
class DebugStream {
 public:
  static constexpr std::size_t kDefaultQueueBytes = 1 << 20;

  explicit DebugStream(std::size_t queueBytes = kDefaultQueueBytes, int retryMs = 10000);
  ~DebugStream();
  DebugStream(const DebugStream&) = delete;
  DebugStream& operator=(const DebugStream&) = delete;

  /// Aims the stream at the target and starts its sender; false (unchanged) when it is
  /// already aimed.
  bool Aim(const NetAddress& target);
  bool IsAimed() const;
  bool IsConnected() const { return m_connected.load(); }
  std::optional<NetAddress> Target() const;
  /// Stops the sender and forgets the target.
  void Reset();

  /// Takes a stretch of log bytes, never waiting for the network: dropped (counted)
  /// when not connected or when the queue has no room for all of it.
  void Offer(const char* bytes, std::size_t count);

  uint64_t BytesSent() const { return m_sent.load(); }
  uint64_t BytesDropped() const { return m_dropped.load(); }

 private:
  void Run();

  const std::size_t m_capacity;
  const int m_retryMs;
  mutable std::mutex m_lock;
  std::condition_variable m_wake;
  std::deque<std::vector<char>> m_queue;
  std::size_t m_queued = 0;
  std::optional<NetAddress> m_target;
  bool m_stop = false;
  std::thread m_thread;
  std::atomic<bool> m_connected{false};
  std::atomic<uint64_t> m_sent{0};
  std::atomic<uint64_t> m_dropped{0};
};

class DebugServer : public Server {
 public:
  /// The program's server.
  static DebugServer& Instance();

  DebugServer() = default;
  ~DebugServer() override { End(); }

  /// Starts serving with one connection thread; the stream goes to `streamPort` of the
  /// first verified peer.
  bool Begin(const ServerSettings& settings, int streamPort);
  /// Stops serving, detaches the stream from the log and forgets its target.
  void End();

  std::unique_ptr<ServerThread> CreateThread() override;
  const char* ServiceName() const override { return "The debug server"; }
  /// One framed request from `peer`; replies go on `connection` (may be null).
  void HandleRequest(const uint8_t* packet, std::size_t length, const NetAddress& peer, TcpSocket* connection);

  DebugStream& Stream() { return *m_stream; }
  /// Shortens the stream's reconnect wait and queue (tests).
  void SetStreamLimits(std::size_t queueBytes, int retryMs);

 private:
  void AimStream(const NetAddress& peer);
  std::unique_ptr<DebugStream> m_stream = std::make_unique<DebugStream>();
  int m_streamPort = 36897;
};

/// Starts and stops the program's debug server with the "Network" settings.
bool DebugServerBegin();
void DebugServerEnd();
