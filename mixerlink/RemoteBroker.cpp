/*
 * Speaks the client side of the broker protocol over one stream socket. Init connects, runs the
 * handshake and builds an epoll descriptor, and only then marks the remote as present. Call sends
 * a request and reads frames until its reply comes, putting the events it meets on a queue that
 * Dispatch later empties into the sink. Both read through ReadIncoming, which drops the connection
 * when the stream cannot be followed. The pair m_hasRemote and m_fd tells the states apart: a
 * remote with a negative descriptor is a lost one. The code takes no lock, so callers must not
 * overlap.
 */
#include "mixerlink/RemoteBroker.h"

#include <netdb.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/StreamFrame.h"
#include "mixerlink/BrokerEventSink.h"

using namespace broker_protocol;

namespace {

// Splits milliseconds into seconds and microseconds: 1500 becomes 1 s and 500000 us. Zero in both
// means that the socket waits without limit.
void SetTimeouts(int fd, int ms) {
  timeval tv{ms / 1000, (ms % 1000) * 1000};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

int ConnectUnix(const std::string& path, std::string* error) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path must leave room for its terminator, which the copy below includes; a path as long as
  // the field is already too long.
  if (path.empty() || path.size() >= sizeof address.sun_path) {
    *error = "invalid socket path";
    return -1;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *error = std::strerror(errno);
    return -1;
  }
  // Set before connecting, because on Linux the send timeout also bounds connect.
  SetTimeouts(fd, RemoteBroker::kReplyTimeoutMs);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    *error = std::string("cannot connect: ") + std::strerror(errno);
    ::close(fd);
    return -1;
  }
  // Only a broker of our own user may drive us.
  ucred peer{};
  socklen_t length = sizeof peer;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || length != sizeof peer ||
      peer.uid != ::geteuid()) {
    *error = "the broker runs as user " + std::to_string(peer.uid) + ", not as this user; refused";
    ::close(fd);
    return -1;
  }
  return fd;
}

// Answers a connected descriptor, or -1 with the reason in error.
int ConnectTcp(const std::string& host, std::string* error) {
  // The last colon divides host and port, so "[::1]:7000" gives "[::1]" and "7000" although the
  // address has colons of its own.
  const size_t colon = host.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == host.size()) {
    *error = "the broker is named HOST:PORT or unix:PATH";
    return -1;
  }
  std::string name = host.substr(0, colon);
  const std::string port = host.substr(colon + 1);
  char* end = nullptr;
  const long number = std::strtol(port.c_str(), &end, 10);
  // strtol stops at the first character that is no digit, so "70x" leaves end on the x and is
  // refused here.
  if (*end != '\0' || number < 1 || number > 65535) {
    *error = "invalid port";
    return -1;
  }
  // The brackets only keep the address apart from the port; getaddrinfo wants the bare address.
  if (name.size() > 2 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (const int rc = ::getaddrinfo(name.c_str(), port.c_str(), &hints, &found); rc != 0) {
    *error = std::string("cannot find the host: ") + ::gai_strerror(rc);
    return -1;
  }
  int fd = -1;
  *error = "cannot connect";
  // A name may have several addresses, for instance IPv6 and IPv4. They are tried in the
  // resolver's order until one connects, and after a failure the text holds the last connect
  // error.
  for (addrinfo* a = found; a != nullptr && fd < 0; a = a->ai_next) {
    fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    SetTimeouts(fd, RemoteBroker::kReplyTimeoutMs);
    if (::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
      *error = std::string("cannot connect: ") + std::strerror(errno);
      ::close(fd);
      // Back to -1, since both the loop condition and the result read fd as "connected".
      fd = -1;
    }
  }
  ::freeaddrinfo(found);
  if (fd >= 0) {
    // Requests are small and each one waits for its reply, so the kernel must not hold a short
    // frame back to join it with later data.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, 1 /* TCP_NODELAY */, &one, sizeof one);
  }
  return fd;
}

bool Send(int fd, const Writer& w) { return stream_frame::WriteFrame(fd, w.Data().data(), w.Data().size()); }

}  // namespace

RemoteBroker::~RemoteBroker() { UnInit(); }

// Any earlier connection is given up first, so a second call replaces it even if the new one
// fails. The token file is optional for a local broker and compulsory over TCP.
bool RemoteBroker::Init(const std::string& host, const std::string& tokenFile, std::string* error) {
  UnInit();
  // A search from position 0 only, that is, a test for the prefix; the substr(5) below skips its
  // five characters.
  const bool local = host.rfind("unix:", 0) == 0;
  std::string token;
  if (!tokenFile.empty()) {
    if (!ReadTokenFile(tokenFile, &token, error)) return false;
  } else if (!local) {
    *error = "a broker on another computer needs the shared token file";
    return false;
  }
  m_fd = local ? ConnectUnix(host.substr(5), error) : ConnectTcp(host, error);
  if (m_fd < 0) return false;
  const bool ok = Handshake(token, !local, error);
  std::fill(token.begin(), token.end(), '\0');
  if (!ok) {
    ::close(m_fd);
    m_fd = -1;
    return false;
  }
  // Events met while Call waits have already been read off the socket, so the socket alone would
  // not show them. The eventfd stands for that queue, and the epoll descriptor is readable when
  // either has something. It is nonblocking so that Dispatch can read it when nothing was queued.
  m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  m_epollFd = ::epoll_create1(EPOLL_CLOEXEC);
  epoll_event socketEvent{};
  socketEvent.events = EPOLLIN;
  socketEvent.data.fd = m_fd;
  epoll_event wakeEvent{};
  wakeEvent.events = EPOLLIN;
  wakeEvent.data.fd = m_wakeFd;
  if (m_wakeFd < 0 || m_epollFd < 0 || ::epoll_ctl(m_epollFd, EPOLL_CTL_ADD, m_fd, &socketEvent) != 0 ||
      ::epoll_ctl(m_epollFd, EPOLL_CTL_ADD, m_wakeFd, &wakeEvent) != 0) {
    *error = std::strerror(errno);
    UnInit();
    return false;
  }
  // Set last: when a step above fails, UnInit closes the descriptors without sending a close
  // request, and HasRemote stays false.
  m_hasRemote = true;
  return true;
}

// Four messages: hello with our nonce, challenge with the broker's nonce and its wish for a token,
// proof from us, welcome with a status and the broker's own proof. Both proofs cover both nonces,
// so they belong to this connection. The caller closes the socket on failure.
bool RemoteBroker::Handshake(const std::string& token, bool tokenRequired, std::string* error) {
  uint8_t clientNonce[kNonceBytes];
  if (!RandomBytes(clientNonce, sizeof clientNonce)) {
    *error = "no random source";
    return false;
  }
  Writer hello(kHello);
  hello.Int(kVersion);
  hello.Bytes(kRemoteInterfaceId.data(), kRemoteInterfaceId.size());
  hello.Bytes(clientNonce, sizeof clientNonce);
  std::vector<uint8_t> payload;
  if (!Send(m_fd, hello) || !stream_frame::ReadFrame(m_fd, kMaxFrame, &payload)) {
    *error = "the broker did not answer";
    return false;
  }
  Reader challenge(payload.data(), payload.size());
  int32_t kind = 0, version = 0, tokenWanted = 0;
  uint8_t brokerNonce[kNonceBytes];
  if (!challenge.Int(&kind) || kind != kChallenge || !challenge.Int(&version) ||
      !challenge.Bytes(brokerNonce, sizeof brokerNonce) || !challenge.Int(&tokenWanted) || !challenge.AtEnd()) {
    *error = "the peer does not speak the broker protocol";
    return false;
  }
  if (version != kVersion) {
    *error = "the broker speaks protocol version " + std::to_string(version);
    return false;
  }
  // A wanted token that we lack ends the handshake, and so does a TCP broker that wants none. A
  // local broker that wants none is accepted even if a token file was given.
  const bool useToken = !token.empty();
  if (tokenWanted != 0 && !useToken) {
    *error = "the broker wants a token; no token file is set";
    return false;
  }
  if (tokenRequired && tokenWanted == 0) {
    *error = "the broker does not prove the shared token; refused";
    return false;
  }
  // The frame is sent even when it carries no proof, because the broker reads one before it
  // answers with the welcome.
  Writer proof(kProof);
  if (useToken && tokenWanted != 0) {
    std::array<uint8_t, kMacBytes> mac{};
    if (!Proof(token, "client", clientNonce, brokerNonce, &mac, error)) return false;
    proof.Bytes(mac.data(), mac.size());
  }
  if (!Send(m_fd, proof) || !stream_frame::ReadFrame(m_fd, kMaxFrame, &payload)) {
    *error = "the broker closed the connection (a wrong token?)";
    return false;
  }
  Reader welcome(payload.data(), payload.size());
  int32_t status = -1;
  if (!welcome.Int(&kind) || kind != kWelcome || !welcome.Int(&status)) {
    *error = "the peer does not speak the broker protocol";
    return false;
  }
  if (status != 0) {
    *error = "the broker refused the connection (a wrong token?)";
    return false;
  }
  // A zero status only says that the broker accepted us. Its own proof, made with the label
  // "broker", must match as well before the connection counts.
  if (tokenWanted != 0) {
    uint8_t mac[kMacBytes];
    std::array<uint8_t, kMacBytes> expected{};
    if (!Proof(token, "broker", clientNonce, brokerNonce, &expected, error)) return false;
    if (!welcome.Bytes(mac, sizeof mac) || !welcome.AtEnd() || !SameProof(mac, expected.data())) {
      *error = "the broker does not hold the shared token; refused";
      return false;
    }
  } else if (!welcome.AtEnd()) {
    *error = "the peer does not speak the broker protocol";
    return false;
  }
  return true;
}

// Each descriptor is tested and reset to -1, so a repeated call does nothing more. After a loss
// there is no socket to send the close request on, but the other two descriptors are still open
// and are closed here. Waiting events are discarded; the dropped count is kept.
void RemoteBroker::UnInit() {
  if (m_fd >= 0 && m_hasRemote) {
    // Close the remote session; the broker answers, but nothing waits for it.
    Writer close(kRequest);
    close.Int(9);
    Send(m_fd, close);
  }
  if (m_fd >= 0) ::close(m_fd);
  if (m_epollFd >= 0) ::close(m_epollFd);
  if (m_wakeFd >= 0) ::close(m_wakeFd);
  m_fd = m_epollFd = m_wakeFd = -1;
  m_hasRemote = false;
  m_events.clear();
}

// Closes the socket alone. The queue and its wake descriptor remain, so Dispatch can still hand
// over events received before the loss, and Call answers kResultUnreachable instead of
// kResultNoRemote.
void RemoteBroker::Lost() {
  if (m_fd >= 0) {
    // Done while the descriptor is still open, since epoll_ctl needs a valid one.
    if (m_epollFd >= 0) ::epoll_ctl(m_epollFd, EPOLL_CTL_DEL, m_fd, nullptr);
    ::close(m_fd);
  }
  m_fd = -1;
}

// Keeps the whole payload, kind included; Dispatch parses it again from the start.
void RemoteBroker::Queue(std::vector<uint8_t> event) {
  if (m_events.size() >= kMaxQueuedEvents) {
    m_events.pop_front();
    ++m_dropped;
  }
  m_events.push_back(std::move(event));
  // The write adds one to the eventfd's counter. Its result can be ignored: a counter too full to
  // grow is readable anyway.
  const uint64_t one = 1;
  (void)!::write(m_wakeFd, &one, sizeof one);
}

// With wait, reads until a reply arrives and queues the events before it. Without, takes only what
// is already there and answers true with reply untouched once the socket is quiet.
bool RemoteBroker::ReadIncoming(bool wait, std::vector<uint8_t>* reply) {
  for (;;) {
    if (m_fd < 0) return false;
    if (!wait) {
      pollfd p{m_fd, POLLIN, 0};
      // A hang-up also counts as ready, so the read below then fails and the loss is noticed here.
      if (::poll(&p, 1, 0) <= 0) return true;
    }
    std::vector<uint8_t> payload;
    // After a broken or late frame the position in the stream is unknown, and a late reply could
    // be taken for the next request's, so the connection is given up.
    if (!stream_frame::ReadFrame(m_fd, kMaxFrame, &payload)) {
      Lost();
      return false;
    }
    Reader r(payload.data(), payload.size());
    int32_t kind = 0;
    if (!r.Int(&kind)) {
      Lost();
      return false;
    }
    if (kind == kEvent) {
      Queue(std::move(payload));
      continue;
    }
    if (kind != kReply || !wait) {
      // A reply nobody asked for, or a message out of turn: the broker is not well.
      Lost();
      return false;
    }
    *reply = std::move(payload);
    return true;
  }
}

// Writes outputs and refused only after a complete, well-formed reply; either pointer may be null.
int32_t RemoteBroker::Call(int32_t slot, const std::vector<Value>& inputs, std::vector<Value>* outputs,
                           int32_t* refused) {
  if (!m_hasRemote) return kResultNoRemote;
  if (m_fd < 0) return kResultUnreachable;
  const Method* method = MethodOf(slot);
  // The method's type strings hold one letter for each argument, so their length is the argument
  // count.
  if (method == nullptr || std::strlen(method->inputs) != inputs.size()) return kResultBadReply;
  Writer request(kRequest);
  request.Int(slot);
  for (size_t i = 0; i < inputs.size(); ++i) {
    // Nothing has been sent yet, so leaving here keeps the stream in step.
    if (!request.Put(method->inputs[i], inputs[i])) return kResultBadReply;
  }
  if (!Send(m_fd, request)) {
    Lost();
    return kResultUnreachable;
  }
  std::vector<uint8_t> payload;
  if (!ReadIncoming(true, &payload)) return kResultUnreachable;
  Reader reply(payload.data(), payload.size());
  int32_t kind = 0, answered = 0, result = 0, refusal = 1;
  reply.Int(&kind);
  // The kind was checked by ReadIncoming and is only stepped over. The slot must be the one asked
  // for, or requests and replies no longer pair up.
  if (!reply.Int(&answered) || answered != slot || !reply.Int(&result) || !reply.Int(&refusal)) {
    Lost();
    return kResultBadReply;
  }
  if (result < 0) return result;
  std::vector<Value> values;
  const size_t count = std::strlen(method->outputs);
  // Outputs travel only with an answer that was not refused.
  if (result == 0 && (refusal == 0 || !method->refusal)) {
    values.resize(count);
    for (size_t i = 0; i < count; ++i) {
      if (!reply.Get(method->outputs[i], &values[i])) break;
    }
  }
  // Bytes left over mean that the two sides disagree about the method's outputs.
  if (!reply.AtEnd()) {
    Lost();
    return kResultBadReply;
  }
  if (refused != nullptr) *refused = refusal;
  if (outputs != nullptr) *outputs = std::move(values);
  return result;
}

// Takes in what the socket holds, then empties the queue. Events are delivered even when that read
// finds the connection lost.
int32_t RemoteBroker::Dispatch(BrokerEventSink& sink) {
  std::vector<uint8_t> none;
  if (m_fd >= 0) ReadIncoming(false, &none);
  uint64_t count = 0;
  // Resets the counter before the callbacks run, so an event queued by a callback makes the
  // descriptor readable again.
  if (m_wakeFd >= 0) (void)!::read(m_wakeFd, &count, sizeof count);
  int32_t handled = 0;
  // The callbacks may call the library again (and so queue further events): each
  // event is taken off the queue before it is handed over.
  while (!m_events.empty()) {
    std::vector<uint8_t> event = std::move(m_events.front());
    m_events.pop_front();
    Reader r(event.data(), event.size());
    int32_t kind = 0, number = 0;
    // An event too short to hold its number is skipped and not counted. The sink gets the reader
    // placed at the first argument.
    if (!r.Int(&kind) || !r.Int(&number)) continue;
    sink.Invoke(number, r);
    ++handled;
  }
  return handled;
}
