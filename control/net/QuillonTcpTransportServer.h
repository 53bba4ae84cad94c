// QuillonTcpTransportServer: lets another machine drive the transport and a few windows
// (see NetPackets.h for the packets). Each command becomes a code in the remote command
// queue; the main frame takes the codes on its timer, so the server never acts on the
// project or the windows from its own thread. Only the text command and the cache
// status request are answered.
//
// The DV frames-at-once count is taken only within 1..64.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "control/net/Server.h"

/// Fills the cache status of the frames around the play head: up to 128 flags (1 when
/// the frame is in the video cache) and answers their count. The program's source reads
/// the first track of the edit engine when it is a video track.
class TransportCacheStatusSource {
 public:
  virtual ~TransportCacheStatusSource() = default;
  virtual int32_t FillCacheStatus(uint8_t (&map)[128]) = 0;
};

/// The network file client's off switch (set by transport packets 6 and 7).
bool IsNetworkClientOff();
void SetNetworkClientOff(bool off);

/// The port the sending program serves transport control on (36880 when not running).
int32_t LocalTransportPort();

/// What a transport-control connection did with one packet, for the developer tool.
class TransportServerObserver {
 public:
  virtual ~TransportServerObserver() = default;
  virtual void OnPosted(int32_t code, bool queued) = 0;
  virtual void OnReply(const uint8_t* bytes, std::size_t length) = 0;
};

class QuillonTcpTransportServer : public Server {
 public:
  static constexpr int kMinDvFrames = 1;
  static constexpr int kMaxDvFrames = 64;

  /// The program's server.
  static QuillonTcpTransportServer& Instance();

  QuillonTcpTransportServer() = default;
  ~QuillonTcpTransportServer() override { End(); }

  /// Starts serving with one connection thread; `cacheSource` (may be null) answers
  /// cache status requests while the server runs.
  bool Begin(const ServerSettings& settings, TransportCacheStatusSource* cacheSource);
  void End();

  void SetObserver(TransportServerObserver* observer) { m_observer = observer; }

  std::unique_ptr<ServerThread> CreateThread() override;
  const char* ServiceName() const override { return "The transport-control server"; }

  /// The codes a packet posts, the replies it sends: one packet of the stream.
  void HandlePacket(const uint8_t* packet, std::size_t length, TcpSocket* connection);
  /// The 168-byte cache status reply.
  netpkt::CacheStatusReply BuildCacheStatus();

 private:
  void Post(int32_t code);
  void Reply(TcpSocket* connection, const void* bytes, std::size_t length);

  std::mutex m_sourceLock;  // guards m_cacheSource against End
  TransportCacheStatusSource* m_cacheSource = nullptr;
  std::atomic<TransportServerObserver*> m_observer{nullptr};
};
