// RemoteMixerServer: lets another process of the same user set the gains and pans of
// the software mixer and read its levels (the procedures of RemoteMixerProtocol.h).
//
// It listens on a Unix stream socket of its own, bound to a path in a folder only the
// user can enter, never to a network address. By default each settings folder has a
// socket of its own, "remote-mixer-<tag of the settings folder>" in the private runtime
// folder ("$XDG_RUNTIME_DIR/orvixzet", platform/RuntimeFolder.h), so two programs of one
// user with settings of their own each serve their own mixer, and a client started with
// a program's settings finds that program's socket. A peer whose user id (SO_PEERCRED)
// is not the server's is closed at once. Each connection is served on its own thread, at
// most 20 at once; further peers are closed.
//
// A socket is never taken from a program that serves it: a socket found at the path is
// replaced only when no one listens on it any more (a connect is refused: a program that
// died left it), and a server removes the socket when it stops only while it is still
// the one it bound (same device and inode). The check and the bind, and the check and the
// removal, are made under a lock on the socket's folder, so two programs that start or
// stop at once never both take one path.
//
// Every track, output, channel and count from a peer is checked before it reaches the
// mixer, and so is every gain and pan (NaN and infinity are refused): a request outside the ranges is refused with kStatusOutOfRange, a request
// whose length is not its procedure's with kStatusBadStubData, and a frame longer
// than any request ends the connection before anything is read into memory.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "base/Ptr.h"
#include "base/StreamAcceptor.h"
#include "mixer/RemoteMixerProtocol.h"
#include "runtime/Sample64.h"

class Mixer;

/// What the server asks of the audio engine.
class RemoteMixerHost {
 public:
  virtual ~RemoteMixerHost() = default;
  /// The engine's mixer, or null.
  virtual Ptr<Mixer> GetMixer() = 0;
  virtual SAMPLE64 GetCurrentTime() = 0;
  /// The level of a meter channel (0..255); the base engine has none and gives 0.
  virtual float UpdateVUData(int32_t channel, int32_t flag) {
    (void)channel;
    (void)flag;
    return 0.0f;
  }
};

class RemoteMixerServer {
 public:
  static constexpr int32_t kMaxConnections = 20;
  /// The track numbers a client addresses (0..255), however many the mixer holds.
  static constexpr int32_t kTracks = 256;

  explicit RemoteMixerServer(RemoteMixerHost& host);
  ~RemoteMixerServer();
  RemoteMixerServer(const RemoteMixerServer&) = delete;
  RemoteMixerServer& operator=(const RemoteMixerServer&) = delete;

  /// The socket path of the programs of the settings folder in force (the folder of
  /// QUILLON_CONFIG_DIR, ...); creates the private runtime folder (mode 0700) when
  /// absent. Empty when no private folder can be had.
  static std::string DefaultSocketPath();

  /// Binds `path` and starts listening on a thread of its own. A socket there that no
  /// one listens on is replaced; a live one (another program serves it), or anything but
  /// a socket of this user, is left alone and refused. False with `error` set on failure.
  bool Start(const std::string& path, std::string* error = nullptr);
  /// Stops listening, closes every connection and removes the socket if it is still the
  /// one this server bound (never one another program put there); waits for the threads.
  void Stop();
  bool IsRunning() const { return m_acceptor.IsRunning(); }
  const std::string& GetPath() const { return m_path; }

  /// Performs one decoded request against the host's mixer (also the socket's path).
  remote_mixer::Reply Execute(const remote_mixer::Request& request);
  /// Decodes and performs one request payload; writes the reply payload and returns
  /// its size.
  size_t Handle(const uint8_t* payload, size_t size, uint8_t* replyPayload);

  /// Connections refused because their peer was another user.
  uint64_t GetRefusedPeers() const { return m_refusedPeers.load(); }

 private:
  /// One connection, on its own thread, until the peer leaves or sends what no
  /// request is.
  void Serve(int fd);

  RemoteMixerHost& m_host;
  std::string m_path;
  // The socket file bound, to know it again at the stop. Its inode cannot be another
  // file's while this server runs: the bound socket holds it even once it is unlinked.
  dev_t m_device = 0;
  ino_t m_inode = 0;
  StreamAcceptor m_acceptor;
  std::atomic<uint64_t> m_refusedPeers{0};
};

/// A peer of the server: one connection, one request at a time.
class RemoteMixerClient {
 public:
  RemoteMixerClient() = default;
  ~RemoteMixerClient();
  RemoteMixerClient(const RemoteMixerClient&) = delete;
  RemoteMixerClient& operator=(const RemoteMixerClient&) = delete;

  bool Connect(const std::string& path);
  void Close();
  /// Sends the request and reads its reply; false when the connection failed or the
  /// reply did not fit the procedure.
  bool Call(const remote_mixer::Request& request, remote_mixer::Reply* reply);
  /// Sends a raw payload and reads the raw reply payload (for malformed requests).
  bool CallRaw(const uint8_t* payload, uint32_t size, std::vector<uint8_t>* reply);

 private:
  int m_fd = -1;
};
