// The three servers of the program behind one face for the tests of many peers: the
// transport-control server, the debug server and the media-file server, each started
// on a free loopback port with given settings, with a valid request and the length of
// its answer.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "control/net/DebugServer.h"
#include "control/net/MediaFileServer.h"
#include "control/net/QuillonTcpTransportServer.h"
#include "control/net/RemoteCommandQueue.h"
#include "control/net/ServerTcpSocket.h"
#include "control/net/tests/NetTestSupport.h"
#include "platform/tests/ScopedTempFolder.h"

namespace servedtest {

class Served {
 public:
  virtual ~Served() = default;
  virtual const char* Name() const = 0;
  virtual Server& Get() = 0;
  virtual bool Start(const ServerSettings& settings) = 0;
  virtual void Stop() = 0;
  /// A request the server answers, and the length of the answer.
  virtual std::vector<uint8_t> Request() const = 0;
  virtual std::size_t AnswerLength() const = 0;
};

/// A hello of the file and debug protocols: header and a host name, echoed whole.
inline std::vector<uint8_t> Hello() {
  std::vector<uint8_t> hello = nettest::BytesOf(netpkt::MakeNetHeader(netpkt::kNetHello, 256));
  hello.resize(312);
  std::memcpy(hello.data() + 56, "peers", 5);
  return hello;
}

class ServedTransport : public Served {
 public:
  const char* Name() const override { return "transport control"; }
  Server& Get() override { return m_server; }
  bool Start(const ServerSettings& settings) override { return m_server.Begin(settings, nullptr); }
  void Stop() override {
    m_server.End();
    RemoteCommandQueue::Instance().Clear();
  }
  std::vector<uint8_t> Request() const override {
    return nettest::BytesOf(netpkt::MakeTcHeader(netpkt::kTcCacheStatusRequest));
  }
  std::size_t AnswerLength() const override { return sizeof(netpkt::CacheStatusReply); }

 private:
  QuillonTcpTransportServer m_server;
};

class ServedDebug : public Served {
 public:
  ServedDebug() {
    m_streamTo.SetAddress(NetAddress::Loopback(0));
    EXPECT_TRUE(m_streamTo.Open());
  }
  const char* Name() const override { return "debug"; }
  Server& Get() override { return m_server; }
  bool Start(const ServerSettings& settings) override { return m_server.Begin(settings, m_streamTo.BoundPort()); }
  void Stop() override { m_server.End(); }
  std::vector<uint8_t> Request() const override { return Hello(); }
  std::size_t AnswerLength() const override { return 312; }

 private:
  ServerTcpSocket m_streamTo;  // the stream's peer: its connection waits in the backlog
  DebugServer m_server;
};

class ServedMedia : public Served {
 public:
  ServedMedia() : m_server(m_folder.Path(), false) {}
  const char* Name() const override { return "media file"; }
  Server& Get() override { return m_server; }
  bool Start(const ServerSettings& settings) override { return m_server.Start(settings, 1); }
  void Stop() override { m_server.Stop(); }
  std::vector<uint8_t> Request() const override { return Hello(); }
  std::size_t AnswerLength() const override { return 312; }

 private:
  ScopedTempFolder m_folder{"orvix-peers-media"};
  MediaFileServer m_server;
};

/// Each of the three, made afresh.
inline std::vector<std::unique_ptr<Served>> AllServers() {
  std::vector<std::unique_ptr<Served>> all;
  all.push_back(std::make_unique<ServedTransport>());
  all.push_back(std::make_unique<ServedDebug>());
  all.push_back(std::make_unique<ServedMedia>());
  return all;
}

inline ServerSettings Settings(int idleLimitMs, int connectionLimit) {
  ServerSettings settings;
  settings.listen = NetAddress::Loopback(0);
  settings.acceptWaitMs = 200;
  settings.idleLimitMs = idleLimitMs;
  settings.connectionLimit = connectionLimit;
  return settings;
}

}  // namespace servedtest
