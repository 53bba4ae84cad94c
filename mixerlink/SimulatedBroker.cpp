/*
 * Plays the broker's side of the protocol inside a process, with its state driven by clients'
 * requests, direct calls or a script. The acceptor hands each client to Serve, which greets it and
 * then answers requests one by one through Answer. A changed parameter goes through Notify to the
 * clients subscribed to it. The broker's lock guards parameters, names, subscriptions and the
 * client list, while each connection has its own lock for writing. The two are never held
 * together: targets are copied under the first and written to under the second. Waits sleep on
 * m_changed.
 */
#include "mixerlink/SimulatedBroker.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "base/StreamFrame.h"

using namespace broker_protocol;

namespace {

// Limits each wait during the greeting, so a client that connects and stays silent does not keep
// its place for long.
constexpr int kSimulatedGreetingMs = 5000;

// Zero milliseconds removes the limit, which Serve uses once the greeting is over.
void SetSimulatedTimeouts(int fd, int ms) {
  timeval tv{ms / 1000, (ms % 1000) * 1000};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

}  // namespace

// Shared between the client list, Serve and any thread sending an event, so the object can outlive
// its serving. The descriptor does not, which is why closed exists.
struct SimulatedBroker::Connection {
  int fd = -1;
  std::mutex writeLock;
  bool closed = false;                   // guarded by writeLock: nothing is sent after it
  // The value is the handle the client gave when subscribing; it is sent back in each event for
  // that key.
  std::map<Key, int32_t> subscriptions;  // guarded by the broker's lock
};

SimulatedBroker::~SimulatedBroker() { Stop(); }

// Prepares a listening socket, then gives it to the acceptor. False with error set when already
// running or when a step fails; a running broker is left as it was.
bool SimulatedBroker::Start(const std::string& listen, const std::string& token, std::string* error) {
  int listenFd = -1;
  // Closes the listening socket if it was already made, so the early returns below need no cleanup
  // of their own.
  auto fail = [&](const std::string& why) {
    *error = why;
    if (listenFd >= 0) ::close(listenFd);
    return false;
  };
  if (m_acceptor.IsRunning()) return fail("already listening");
  m_token = token;
  m_port = 0;
  const bool local = listen.rfind("unix:", 0) == 0;
  std::string path;
  if (local) {
    path = listen.substr(5);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path) return fail("invalid socket path");
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    // A socket file left by an earlier run would make bind fail, so it is removed, but only if it
    // is a socket of this user. lstat looks at the path itself and does not follow a symbolic
    // link.
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
      if (!S_ISSOCK(st.st_mode) || st.st_uid != ::geteuid()) return fail("the socket path holds something else");
      ::unlink(path.c_str());
    }
    listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd < 0) return fail(std::strerror(errno));
    // The socket is made private before anyone can reach it.
    const mode_t old = ::umask(0177);
    // The mask 0177 leaves mode 0600 for the new file. It applies to the whole process, so it is
    // put back right after the bind.
    const int rc = ::bind(listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::umask(old);
    if (rc != 0) return fail(std::strerror(errno));
    ::chmod(path.c_str(), 0600);
  } else {
    // The acceptor's same-user test is used for local sockets only, so over TCP the token is what
    // identifies a client.
    if (token.empty()) return fail("a TCP broker needs a token file");
    const size_t colon = listen.rfind(':');
    if (colon == std::string::npos) return fail("listen on unix:PATH or HOST:PORT");
    const std::string host = listen.substr(0, colon);
    const std::string port = listen.substr(colon + 1);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* found = nullptr;
    // With an empty host, as in ":7000", a null name together with AI_PASSIVE yields the wildcard
    // address, so the broker listens on all interfaces.
    if (::getaddrinfo(host.empty() ? nullptr : host.c_str(), port.c_str(), &hints, &found) != 0 || found == nullptr) {
      return fail("cannot resolve the listening address");
    }
    // Only the first address found is used.
    listenFd = ::socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC, found->ai_protocol);
    const int one = 1;
    // Lets a restarted broker bind its port again while old connections linger in TIME_WAIT.
    if (listenFd >= 0) ::setsockopt(listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    const bool bound = listenFd >= 0 && ::bind(listenFd, found->ai_addr, found->ai_addrlen) == 0;
    ::freeaddrinfo(found);
    if (!bound) return fail(std::strerror(errno));
    sockaddr_storage bound_address{};
    socklen_t length = sizeof bound_address;
    ::getsockname(listenFd, reinterpret_cast<sockaddr*>(&bound_address), &length);
    // Read back from the socket, so listening on port 0 leaves the port the system chose in
    // m_port.
    m_port = bound_address.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&bound_address)->sin6_port)
                                                 : ntohs(reinterpret_cast<sockaddr_in*>(&bound_address)->sin_port);
  }
  // The bind has already created the socket file, so a failure from here on removes it again.
  if (::listen(listenFd, kMaxConnections) != 0) {
    if (local) ::unlink(path.c_str());
    return fail(std::strerror(errno));
  }
  {
    // Set before the acceptor starts, since a client may be served at once and WaitSubscribed
    // fails while this is false.
    std::lock_guard<std::mutex> guard(m_lock);
    m_running = true;
  }
  StreamAcceptor::Options options;
  options.maxConnections = kMaxConnections;
  options.sameUserOnly = local;  // a client of another user is closed at once
  // Peers turned away for their user are counted together with those refused in the greeting.
  if (!m_acceptor.Start(listenFd, options, [this](int fd) { Serve(fd); }, [this](uid_t) { ++m_refusedPeers; },
                        error)) {
    if (local) ::unlink(path.c_str());
    std::lock_guard<std::mutex> guard(m_lock);
    m_running = false;
    return false;
  }
  // Stored only on success and empty for TCP, so Stop removes a file only where one was made.
  m_path = path;
  return true;
}

// Does nothing when not running, so the destructor may follow an explicit call.
void SimulatedBroker::Stop() {
  if (!m_acceptor.IsRunning()) return;
  {
    // Cleared before the clients are shut down, so a thread in WaitSubscribed wakes and gives up
    // at once instead of sitting out its timeout.
    std::lock_guard<std::mutex> guard(m_lock);
    m_running = false;
  }
  m_changed.notify_all();
  // Every client is shut down and its thread has ended when this returns.
  m_acceptor.Stop();
  if (!m_path.empty()) ::unlink(m_path.c_str());
  m_path.clear();
  m_changed.notify_all();
}

// The lock covers the whole frame. Replies come from the serving thread and events from others,
// and without it their bytes could mix on the socket.
bool SimulatedBroker::SendTo(Connection& connection, const std::vector<uint8_t>& payload) {
  std::lock_guard<std::mutex> guard(connection.writeLock);
  // A client whose serving has ended has its descriptor closed (and maybe reused).
  if (connection.closed) return false;
  return stream_frame::WriteFrame(connection.fd, payload.data(), payload.size());
}

// The counterpart of RemoteBroker::Handshake: reads hello, sends the challenge, reads the proof,
// sends the welcome. True means that the client may send requests.
bool SimulatedBroker::Greet(Connection& connection) {
  SetSimulatedTimeouts(connection.fd, kSimulatedGreetingMs);
  std::vector<uint8_t> payload;
  if (!stream_frame::ReadFrame(connection.fd, kMaxFrame, &payload)) return false;
  Reader hello(payload.data(), payload.size());
  int32_t kind = 0, version = 0;
  uint8_t interfaceId[16];
  uint8_t clientNonce[kNonceBytes];
  // A hello that is malformed or names another interface gets no answer at all; the connection
  // just ends.
  if (!hello.Int(&kind) || kind != kHello || !hello.Int(&version) || !hello.Bytes(interfaceId, sizeof interfaceId) ||
      !hello.Bytes(clientNonce, sizeof clientNonce) || !hello.AtEnd() ||
      std::memcmp(interfaceId, kRemoteInterfaceId.data(), sizeof interfaceId) != 0) {
    return false;
  }
  uint8_t brokerNonce[kNonceBytes];
  if (!RandomBytes(brokerNonce, sizeof brokerNonce)) return false;
  // Any configured token is demanded, from local clients too.
  const bool tokenWanted = !m_token.empty();
  Writer challenge(kChallenge);
  challenge.Int(kVersion);
  challenge.Bytes(brokerNonce, sizeof brokerNonce);
  challenge.Int(tokenWanted ? 1 : 0);
  if (!SendTo(connection, challenge.Data()) || !stream_frame::ReadFrame(connection.fd, kMaxFrame, &payload)) {
    return false;
  }
  Reader proof(payload.data(), payload.size());
  // The version is judged only now, after the challenge, so a client of another version has
  // already been told ours and can report it.
  bool accepted = proof.Int(&kind) && kind == kProof && version == kVersion;
  std::array<uint8_t, kMacBytes> mine{};
  if (accepted && tokenWanted) {
    uint8_t mac[kMacBytes];
    std::array<uint8_t, kMacBytes> expected{};
    std::string why;
    // A broker that cannot compute the proofs (no libcrypto) refuses every peer.
    accepted = Proof(m_token, "client", clientNonce, brokerNonce, &expected, &why) && proof.Bytes(mac, sizeof mac) &&
               proof.AtEnd() && SameProof(mac, expected.data()) &&
               Proof(m_token, "broker", clientNonce, brokerNonce, &mine, &why);
  } else if (accepted) {
    // Without a token the proof frame must still come, and must be empty.
    accepted = proof.AtEnd();
  }
  Writer welcome(kWelcome);
  // A refused client is told so by status 1 and gets no proof from us.
  welcome.Int(accepted ? 0 : 1);
  if (accepted && tokenWanted) welcome.Bytes(mine.data(), mine.size());
  // Raised before the welcome is sent, so the count is already right when the client learns of its
  // refusal.
  if (!accepted) ++m_refusedPeers;
  SendTo(connection, welcome.Data());
  return accepted;
}

// Runs for the whole life of one client; returning ends the connection.
void SimulatedBroker::Serve(int fd) {
  auto connection = std::make_shared<Connection>();
  connection->fd = fd;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    // Listed before the greeting, so WaitNoClients also waits for a client that is still being
    // greeted.
    m_connections.push_back(connection);
  }
  if (Greet(*connection)) {
    // An accepted client may stay idle as long as it likes between requests.
    SetSimulatedTimeouts(connection->fd, 0);
    std::vector<uint8_t> payload;
    while (stream_frame::ReadFrame(connection->fd, kMaxFrame, &payload)) {
      Reader request(payload.data(), payload.size());
      int32_t kind = 0;
      if (!request.Int(&kind) || kind != kRequest) break;
      std::string method;
      const std::vector<uint8_t> reply = Answer(*connection, request, &method);
      // An empty reply means a request that could not be understood. A real one holds at least its
      // kind and slot, so it is never empty.
      if (reply.empty()) break;
      if (!SendTo(*connection, reply)) break;
      // Counted once answered: a script that waits for a call and then quits never
      // takes the answer away from the client.
      {
        std::lock_guard<std::mutex> guard(m_lock);
        ++m_methodCalls[method];
      }
      m_changed.notify_all();
    }
  }
  {
    std::lock_guard<std::mutex> guard(m_lock);
    // From here on new events no longer pick this client, but a thread that copied the pointer
    // earlier may still send until closed is set below.
    m_connections.erase(std::find(m_connections.begin(), m_connections.end(), connection));
  }
  // An event being sent to this client now ends before the acceptor closes the descriptor.
  {
    std::lock_guard<std::mutex> guard(connection->writeLock);
    connection->closed = true;
  }
  m_changed.notify_all();
}

// Decodes one request, performs it on the simulated state and encodes the reply. The result is
// empty for an unknown slot or for arguments that do not fit the method, and the method's name
// goes to answered for the call count.
std::vector<uint8_t> SimulatedBroker::Answer(Connection& connection, Reader& request, std::string* answered) {
  int32_t slot = 0;
  if (!request.Int(&slot)) return {};
  const Method* method = MethodOf(slot);
  if (method == nullptr) return {};
  std::vector<Value> in(std::strlen(method->inputs));
  for (size_t i = 0; i < in.size(); ++i) {
    if (!request.Get(method->inputs[i], &in[i])) return {};
  }
  if (!request.AtEnd()) return {};
  ++m_calls;
  // Reads input i as an integer. std::get throws on another type, so the index must be one that
  // the method declares as an integer.
  auto L = [&](size_t i) { return std::get<int32_t>(in[i]); };
  const std::string name = method->name;
  *answered = name;
  std::vector<Value> out;
  int32_t refused = 0;
  // Collected under the lock and sent after it is released: Notify takes the same lock, which is
  // not recursive, so calling it inside would deadlock.
  std::vector<std::pair<Key, double>> changes;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    // A method listed by Refuse skips its whole branch, so a refused call changes nothing.
    if (m_refused.count(name) != 0) refused = 1;
    if (refused == 0) {
      if (name == "SetParameter") {
        const Key key{L(0), L(1), L(2)};
        m_parameters[key] = std::get<double>(in[3]);
        changes.emplace_back(key, std::get<double>(in[3]));
      } else if (name == "GetParameter") {
        auto it = m_parameters.find({L(0), L(1), L(2)});
        // A parameter that was never set reads as 0.
        out.emplace_back(it == m_parameters.end() ? 0.0 : it->second);
      } else if (name == "GetParameterText") {
        auto it = m_parameters.find({L(0), L(1), L(2)});
        char text[64];
        // Six significant digits: 0.5 gives "0.5" and 1234567 gives "1.23457e+06".
        std::snprintf(text, sizeof text, "%g", it == m_parameters.end() ? 0.0 : it->second);
        out.emplace_back(std::string(text));
      } else if (name == "SubscribeParameter") {
        // Subscribing again to the same key replaces the handle, so each change sends one event
        // per client, not two.
        connection.subscriptions[{L(0), L(1), L(2)}] = L(4);
        m_changed.notify_all();
      } else if (name == "UnSubscribeParameter") {
        // Erasing nothing means that there was no such subscription, which is answered as a
        // refusal.
        refused = connection.subscriptions.erase({L(0), L(1), L(2)}) == 0 ? 1 : 0;
      } else if (name == "DecodeAudioHandle") {
        // The upper 16 bits, then two bytes: 0x00150203 gives 21, 2 and 3. The cast to unsigned
        // keeps the shift from copying a sign bit.
        const uint32_t h = static_cast<uint32_t>(L(0));
        out = {static_cast<int32_t>(h >> 16), static_cast<int32_t>((h >> 8) & 0xFF), static_cast<int32_t>(h & 0xFF)};
      } else if (name == "SetModuleName") {
        m_moduleNames[{L(0), L(1), L(2)}] = std::get<std::string>(in[3]);
      } else if (name == "GetModuleName") {
        auto it = m_moduleNames.find({L(0), L(1), L(2)});
        out.emplace_back(it == m_moduleNames.end() ? std::string() : it->second);
      } else if (name == "GetMixFileCount") {
        out.emplace_back(int32_t{0});
      } else if (name == "GetMixFileName") {
        refused = 1;  // no mix files
      } else if (name == "JrvTestSum") {
        // Added as unsigned so that a sum out of range wraps instead of being undefined:
        // 2147483647 + 1 gives -2147483648.
        out.emplace_back(static_cast<int32_t>(static_cast<uint32_t>(L(0)) + static_cast<uint32_t>(L(1))));
      } else if (name == "ZuvOpenSession") {
        out.emplace_back(m_nextSession++);
      } else if (name == "JrvMdrVersion") {
        out.emplace_back(int32_t{1});
      } else if (name == "MessageSend") {
        // Echoes the block it was given and its first argument.
        out.emplace_back(std::get<Block>(in[8]));
        out.emplace_back(L(0));
      } else if (name == "GetProjectName") {
        // An empty name stands for "no project open", so the call is refused rather than answered
        // with an empty text.
        if (m_projectName.empty()) {
          refused = 1;
        } else {
          out.emplace_back(m_projectName);
        }
      }
    }
  }
  // Runs before the reply is sent, so a client that sets a parameter it subscribed to receives the
  // event first and its reply second.
  for (const auto& [key, value] : changes) Notify(key, value);
  Writer reply(kReply);
  reply.Int(slot);
  reply.Int(0);
  // A method that cannot be refused reports 0 here, and its outputs are then written regardless.
  reply.Int(method->refusal ? refused : 0);
  if (refused == 0 || !method->refusal) {
    for (size_t i = 0; i < out.size() && i < std::strlen(method->outputs); ++i) reply.Put(method->outputs[i], out[i]);
  }
  return reply.Data();
}

// Copies the subscribed clients first and writes afterwards, so a slow client does not hold up the
// broker's lock. The shared pointers keep the connections alive meanwhile, and a failed send is
// ignored.
void SimulatedBroker::Notify(const Key& key, double value) {
  std::vector<std::pair<std::shared_ptr<Connection>, int32_t>> targets;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    for (auto& c : m_connections) {
      auto it = c->subscriptions.find(key);
      if (it != c->subscriptions.end()) targets.emplace_back(c, it->second);
    }
  }
  for (auto& [connection, handle] : targets) {
    // The event carries the three numbers of the key, the subscriber's own handle and the value,
    // so it is built anew for each target.
    Writer event(kEvent);
    event.Int(kEventParameter);
    event.Int(std::get<0>(key));
    event.Int(std::get<1>(key));
    event.Int(std::get<2>(key));
    event.Int(handle);
    event.Double(value);
    SendTo(*connection, event.Data());
  }
}

// A name that is no method is rejected, so a misspelt one does not pass unnoticed. The refusal
// lasts until it is taken back.
bool SimulatedBroker::Refuse(const std::string& name, bool refuse) {
  if (MethodNamed(name) == nullptr) return false;
  std::lock_guard<std::mutex> guard(m_lock);
  if (refuse) {
    m_refused.insert(name);
  } else {
    m_refused.erase(name);
  }
  return true;
}

// The value is stored before the event goes out, so a client that reads the parameter on receiving
// it does not find the old one.
void SimulatedBroker::SetParameter(int32_t component, int32_t channel, int32_t parameter, double value) {
  const Key key{component, channel, parameter};
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_parameters[key] = value;
  }
  Notify(key, value);
}

// The name is in place before (21, 0, 305) changes to 1, so a client that asks for it on that
// event gets it.
void SimulatedBroker::OpenProject(const std::string& path) {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_projectName = path;
  }
  SetParameter(21, 0, 305, 1.0);
}

// Once the name is cleared, GetProjectName is refused; the event with value 0 follows.
void SimulatedBroker::CloseProject() {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_projectName.clear();
  }
  SetParameter(21, 0, 305, 0.0);
}

// Goes to every listed client, whatever it subscribed to. Integers and doubles are encoded in the
// order given; values of other types are left out.
void SimulatedBroker::SendEvent(int32_t number, const std::vector<Value>& arguments) {
  Writer event(kEvent);
  event.Int(number);
  for (const Value& v : arguments) {
    if (std::holds_alternative<int32_t>(v)) event.Int(std::get<int32_t>(v));
    if (std::holds_alternative<double>(v)) event.Double(std::get<double>(v));
  }
  std::vector<std::shared_ptr<Connection>> targets;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    targets = m_connections;
  }
  for (auto& c : targets) SendTo(*c, event.Data());
}

// True as soon as any client holds the subscription, at once if one already does. False on timeout
// or when the broker is stopped.
bool SimulatedBroker::WaitSubscribed(int32_t component, int32_t channel, int32_t parameter, int timeoutMs) {
  std::unique_lock<std::mutex> guard(m_lock);
  const Key key{component, channel, parameter};
  return m_changed.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] {
    for (auto& c : m_connections) {
      if (c->subscriptions.count(key) != 0) return true;
    }
    // Stopping also ends the wait; the test of m_running after it, still under the lock, turns
    // that into false.
    return !m_running;
  }) && m_running;
}

bool SimulatedBroker::WaitNoClients(int timeoutMs) {
  std::unique_lock<std::mutex> guard(m_lock);
  return m_changed.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] { return m_connections.empty(); });
}

// Runs one command per line, in order, on the calling thread. It stops at the first failure with
// the line number in error; the end of the text and "quit" both count as success.
bool SimulatedBroker::RunScript(const std::string& text, std::string* error) {
  std::istringstream lines(text);
  std::string line;
  int number = 0;
  // A wait gives its client three minutes: the program a script waits for may be a
  // sanitized build starting on a busy machine, which takes tens of seconds to connect.
  constexpr int kScriptWaitMs = 180000;
  while (std::getline(lines, line)) {
    ++number;
    // A hash cuts the line wherever it stands, even inside the path of an "open".
    if (const size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    std::string command;
    if (!(words >> command)) continue;
    auto bad = [&](const std::string& why) {
      *error = "line " + std::to_string(number) + ": " + why;
      return false;
    };
    int32_t c = 0, ch = 0, p = 0;
    if (command == "quit") return true;
    if (command == "wait-subscribed") {
      if (!(words >> c >> ch >> p)) return bad("wait-subscribed C CH P");
      if (!WaitSubscribed(c, ch, p, kScriptWaitMs)) return bad("nobody subscribed");
    } else if (command == "wait-calls") {
      std::string method;
      int64_t count = 0;
      if (!(words >> method >> count)) return bad("wait-calls METHOD N");
      std::unique_lock<std::mutex> guard(m_lock);
      // The counts are running totals, not calls since the last wait: after "wait-calls X 1",
      // "wait-calls X 2" waits for one more. A method not yet called counts as 0.
      if (!m_changed.wait_for(guard, std::chrono::milliseconds(kScriptWaitMs),
                              [&] { return m_methodCalls[method] >= count; })) {
        return bad("not called");
      }
    } else if (command == "wait-gone") {
      if (!WaitNoClients(kScriptWaitMs)) return bad("a client stayed");
    } else if (command == "format") {
      int32_t key = 0;
      if (!(words >> key)) return bad("format KEY");
      SetTimeCodeFormat(key);
    } else if (command == "open") {
      std::string path;
      // Takes the rest of the line, so a path may contain spaces.
      std::getline(words >> std::ws, path);
      if (path.empty()) return bad("open PATH");
      OpenProject(path);
    } else if (command == "close") {
      CloseProject();
    } else if (command == "set") {
      double value = 0;
      if (!(words >> c >> ch >> p >> value)) return bad("set C CH P VALUE");
      SetParameter(c, ch, p, value);
    } else if (command == "repeat") {
      int32_t count = 0;
      if (!(words >> count >> c >> ch >> p) || count < 0) return bad("repeat N C CH P");
      // Sends the values 1 to N, so "repeat 3" gives 1, 2 and 3 and a receiver can check count and
      // order; 0 sends nothing.
      for (int32_t i = 1; i <= count; ++i) SetParameter(c, ch, p, i);
    } else if (command == "refuse" || command == "accept") {
      std::string name;
      if (!(words >> name) || !Refuse(name, command == "refuse")) return bad("no such method");
    } else if (command == "test-event") {
      int32_t value = 0;
      if (!(words >> value)) return bad("test-event N");
      SendEvent(kEventTest, {value});
    } else if (command == "event") {
      int32_t event = 0;
      if (!(words >> event)) return bad("event N ARGS...");
      std::vector<Value> arguments;
      std::string word;
      while (words >> word) {
        char* end = nullptr;
        // The dot decides the type: "1" is sent as an integer and "1.0" as a double, which are
        // encoded differently, so write each argument as the event expects it.
        if (word.find('.') != std::string::npos) {
          arguments.emplace_back(std::strtod(word.c_str(), &end));
        } else {
          arguments.emplace_back(static_cast<int32_t>(std::strtol(word.c_str(), &end, 10)));
        }
        // Both conversions leave end at the first character they could not use, so a word with
        // trailing letters is refused before anything is sent.
        if (*end != '\0') return bad("not a number: " + word);
      }
      SendEvent(event, arguments);
    } else if (command == "sleep") {
      int ms = 0;
      if (!(words >> ms) || ms < 0) return bad("sleep MS");
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    } else {
      return bad("unknown command " + command);
    }
  }
  return true;
}
