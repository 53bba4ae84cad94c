// RemoteBroker: the library's connection to the broker of a remote mixing console.
//
// The host is "unix:PATH" for a broker of the same user on this computer (the peer's
// user id, SO_PEERCRED, must be ours) or "HOST:PORT" for a console computer over TCP,
// which must prove it holds the shared token of the token file (and so must we; the
// token itself never travels and is never logged). One wrapper, Call, sends a request
// of the remote interface's method and waits for its reply; events the broker sends
// meanwhile are queued and handed to the event sink only by Dispatch, which the
// connecting thread calls when EventFd is readable.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "mixerlink/BrokerProtocol.h"

class BrokerEventSink;

class RemoteBroker {
 public:
  /// Longest wait for a reply or for the rest of a frame.
  static constexpr int kReplyTimeoutMs = 10000;
  /// Events held while the client has not dispatched; the oldest are dropped beyond.
  static constexpr size_t kMaxQueuedEvents = 65536;

  RemoteBroker() = default;
  ~RemoteBroker();
  RemoteBroker(const RemoteBroker&) = delete;
  RemoteBroker& operator=(const RemoteBroker&) = delete;

  /// Connects and authenticates; false with `error` set (a reason fit for a log).
  bool Init(const std::string& host, const std::string& tokenFile, std::string* error);
  /// Drops the connection (closing the remote session); safe to call repeatedly.
  void UnInit();
  /// True while a connection was made (also after it was lost: calls then fail).
  bool HasRemote() const { return m_hasRemote; }
  /// True when a connection was made and then lost.
  bool IsLost() const { return m_hasRemote && m_fd < 0; }

  /// Calls the method of `slot` with `inputs` (of its input types); fills `outputs`
  /// and `refused`. Answers 0, kResultNoRemote without a connection (outputs
  /// untouched), or a negative failure (the connection is then dropped).
  int32_t Call(int32_t slot, const std::vector<broker_protocol::Value>& inputs,
               std::vector<broker_protocol::Value>* outputs, int32_t* refused);

  /// A descriptor that is readable while events wait (-1 without a connection).
  int EventFd() const { return m_epollFd; }
  /// Reads what the broker has sent and hands every waiting event to `sink`;
  /// answers the number of events handled.
  int32_t Dispatch(BrokerEventSink& sink);

  uint64_t GetDroppedEvents() const { return m_dropped; }

 private:
  bool Handshake(const std::string& token, bool tokenWanted, std::string* error);
  bool ReadIncoming(bool wait, std::vector<uint8_t>* reply);
  void Queue(std::vector<uint8_t> event);
  void Lost();

  int m_fd = -1;
  int m_epollFd = -1;
  int m_wakeFd = -1;
  bool m_hasRemote = false;
  std::deque<std::vector<uint8_t>> m_events;
  uint64_t m_dropped = 0;
};
