// SimulatedBroker: a broker of a remote mixing console for tests and demonstrations.
// It keeps a parameter store, answers every method of the remote interface, refuses
// the methods it is told to, tells each subscriber of a parameter when it changes,
// announces the time-code format on (21, 0, 302) and opens and closes projects on
// (21, 0, 305).
//
// It listens on "unix:PATH" (socket mode 0600; a client of another user is closed at
// once) or "HOST:PORT" (TCP; a shared token is then required, and the client must
// prove it holds it). A script drives it line by line (see RunScript).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "base/StreamAcceptor.h"
#include "mixerlink/BrokerProtocol.h"

class SimulatedBroker {
 public:
  static constexpr int32_t kMaxConnections = 16;

  SimulatedBroker() = default;
  ~SimulatedBroker();
  SimulatedBroker(const SimulatedBroker&) = delete;
  SimulatedBroker& operator=(const SimulatedBroker&) = delete;

  /// Starts listening; `token` empty means none (refused for TCP). False with `error`.
  bool Start(const std::string& listen, const std::string& token, std::string* error);
  void Stop();
  /// The TCP port listened on (0 for a Unix socket).
  int Port() const { return m_port; }

  /// Refuses (or again accepts) every call of the method called `name`.
  bool Refuse(const std::string& name, bool refuse = true);
  /// Sets a parameter and tells its subscribers.
  void SetParameter(int32_t component, int32_t channel, int32_t parameter, double value);
  void SetTimeCodeFormat(int32_t key) { SetParameter(21, 0, 302, key); }
  void OpenProject(const std::string& path);
  void CloseProject();
  /// Sends an event as it stands to every connection (tests of the client's checks).
  void SendEvent(int32_t event, const std::vector<broker_protocol::Value>& arguments);
  /// Waits until a client subscribed to the parameter; false after `timeoutMs`.
  bool WaitSubscribed(int32_t component, int32_t channel, int32_t parameter, int timeoutMs);
  /// Waits until no client is connected.
  bool WaitNoClients(int timeoutMs);

  /// Runs a script: one command a line, "#" starts a comment.
  ///   wait-subscribed C CH P     format KEY        open PATH      close
  ///   set C CH P VALUE           refuse METHOD     accept METHOD
  ///   test-event N               event N ARGS...   (ints, or doubles with a point)
  ///   repeat N C CH P            (sets the parameter N times, values 1..N)
  ///   sleep MS                   wait-gone          quit
  ///   wait-calls METHOD N        (until the method was called and answered N times in all)
  /// Each wait gives up after three minutes. Answers false with `error` at the first line
  /// it cannot run; `quit` ends it.
  bool RunScript(const std::string& text, std::string* error);

  uint64_t GetRefusedPeers() const { return m_refusedPeers.load(); }
  uint64_t GetCalls() const { return m_calls.load(); }

 private:
  struct Connection;
  using Key = std::tuple<int32_t, int32_t, int32_t>;

  /// One client, on the acceptor's thread for it, until it leaves or breaks the protocol.
  void Serve(int fd);
  bool Greet(Connection& connection);
  /// The reply to one request (empty: not a request), and the name of its method.
  std::vector<uint8_t> Answer(Connection& connection, broker_protocol::Reader& request, std::string* answered);
  void Notify(const Key& key, double value);
  bool SendTo(Connection& connection, const std::vector<uint8_t>& payload);

  StreamAcceptor m_acceptor;
  int m_port = 0;
  std::string m_path;
  std::string m_token;

  std::mutex m_lock;
  std::condition_variable m_changed;
  bool m_running = false;  // guarded by m_lock
  std::vector<std::shared_ptr<Connection>> m_connections;  // the clients being served
  std::map<Key, double> m_parameters;
  std::map<Key, std::string> m_moduleNames;
  std::map<std::string, int64_t> m_methodCalls;
  std::set<std::string> m_refused;
  std::string m_projectName;
  int32_t m_nextSession = 1;
  std::atomic<uint64_t> m_refusedPeers{0};
  std::atomic<uint64_t> m_calls{0};
};
