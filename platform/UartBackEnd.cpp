#include "platform/UartBackEnd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace plat {

void UartBackEnd::SetArrivalNotifier(std::function<void()> notify) {
  std::lock_guard<std::mutex> lock(m_notifyLock);
  m_notify = std::move(notify);
}

void UartBackEnd::NotifyArrival() {
  std::function<void()> notify;
  {
    std::lock_guard<std::mutex> lock(m_notifyLock);
    notify = m_notify;
  }
  if (notify) notify();
}

// --- Memory loopback. ---

namespace {

class LoopbackEnd;

struct LoopbackLine {
  std::mutex lock;
  std::deque<uint8_t> toEnd[2];  // bytes waiting to be received at end 0 or 1
  LoopbackEnd* ends[2] = {nullptr, nullptr};
};

class LoopbackEnd final : public UartBackEnd {
 public:
  LoopbackEnd(std::shared_ptr<LoopbackLine> line, int side) : m_line(std::move(line)), m_side(side) {
    std::lock_guard<std::mutex> lock(m_line->lock);
    m_line->ends[side] = this;
  }
  ~LoopbackEnd() override {
    std::lock_guard<std::mutex> lock(m_line->lock);
    m_line->ends[m_side] = nullptr;
  }
  std::size_t Receive(uint8_t* out, std::size_t n) override {
    std::lock_guard<std::mutex> lock(m_line->lock);
    std::deque<uint8_t>& q = m_line->toEnd[m_side];
    std::size_t got = 0;
    while (got < n && !q.empty()) {
      out[got++] = q.front();
      q.pop_front();
    }
    return got;
  }
  std::size_t Send(const uint8_t* bytes, std::size_t n) override {
    constexpr std::size_t kLineRoom = 65536;  // what the far end holds before it refuses
    LoopbackEnd* other = nullptr;
    std::size_t taken = 0;
    {
      std::lock_guard<std::mutex> lock(m_line->lock);
      std::deque<uint8_t>& q = m_line->toEnd[1 - m_side];
      while (taken < n && q.size() < kLineRoom) q.push_back(bytes[taken++]);
      other = m_line->ends[1 - m_side];
      // The notifier is called below without the line's lock; the other end outlives
      // the call because both ends belong to one card, which stops its I/O first.
    }
    if (other != nullptr && taken > 0) other->NotifyArrival();
    return taken;
  }
  std::string Describe() const override { return "loopback"; }

 private:
  std::shared_ptr<LoopbackLine> m_line;
  int m_side;
};

void MakeRaw(int fd) {
  termios t{};
  if (tcgetattr(fd, &t) == 0) {
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    tcsetattr(fd, TCSANOW, &t);
  }
}

std::size_t ReadSome(int fd, uint8_t* out, std::size_t n) {
  if (fd < 0 || n == 0) return 0;
  const ssize_t got = ::read(fd, out, n);
  return got > 0 ? std::size_t(got) : 0;  // EAGAIN, or EIO while no peer holds the line
}

std::size_t WriteSome(int fd, const uint8_t* bytes, std::size_t n) {
  if (fd < 0 || n == 0) return 0;
  const ssize_t put = ::write(fd, bytes, n);
  return put > 0 ? std::size_t(put) : 0;
}

}  // namespace

std::pair<std::unique_ptr<UartBackEnd>, std::unique_ptr<UartBackEnd>> MakeLoopbackPair() {
  auto line = std::make_shared<LoopbackLine>();
  return {std::make_unique<LoopbackEnd>(line, 0), std::make_unique<LoopbackEnd>(line, 1)};
}

// --- Scripted peer. ---

void ScriptedUartPeer::Feed(const std::vector<uint8_t>& bytes) {
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_incoming.insert(m_incoming.end(), bytes.begin(), bytes.end());
  }
  NotifyArrival();
}

std::vector<uint8_t> ScriptedUartPeer::TakeSent() {
  std::lock_guard<std::mutex> lock(m_lock);
  std::vector<uint8_t> out;
  out.swap(m_sent);
  return out;
}

std::size_t ScriptedUartPeer::SentCount() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_sentTotal;
}

void ScriptedUartPeer::SetResponder(Responder responder) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_responder = std::move(responder);
}

void ScriptedUartPeer::SetSendRoom(std::size_t room) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_room = room;
}

std::size_t ScriptedUartPeer::Receive(uint8_t* out, std::size_t n) {
  std::lock_guard<std::mutex> lock(m_lock);
  std::size_t got = 0;
  while (got < n && !m_incoming.empty()) {
    out[got++] = m_incoming.front();
    m_incoming.pop_front();
  }
  return got;
}

std::size_t ScriptedUartPeer::Send(const uint8_t* bytes, std::size_t n) {
  Responder responder;
  std::vector<uint8_t> batch;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_room != 0) {
      const std::size_t left = m_sent.size() < m_room ? m_room - m_sent.size() : 0;
      if (n > left) n = left;
    }
    m_sent.insert(m_sent.end(), bytes, bytes + n);
    m_sentTotal += n;
    responder = m_responder;
    if (responder) batch.assign(bytes, bytes + n);
  }
  if (responder && n > 0) {
    const std::vector<uint8_t> answer = responder(batch);
    if (!answer.empty()) Feed(answer);
  }
  return n;
}

// --- Pty. ---

PtyUartLine::PtyUartLine(int master, int heldPeer, std::string path)
    : m_master(master), m_heldPeer(heldPeer), m_path(std::move(path)) {}

std::unique_ptr<PtyUartLine> PtyUartLine::Open(std::string* error) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    if (error) *error = std::string("no pty: ") + std::strerror(errno);
    if (master >= 0) ::close(master);
    return nullptr;
  }
  char name[128] = {};
  if (ptsname_r(master, name, sizeof name) != 0 || ::chmod(name, 0600) != 0) {
    if (error) *error = std::string("pty not usable: ") + std::strerror(errno);
    ::close(master);
    return nullptr;
  }
  MakeRaw(master);
  const int held = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (held >= 0) MakeRaw(held);
  return std::unique_ptr<PtyUartLine>(new PtyUartLine(master, held, name));
}

PtyUartLine::~PtyUartLine() {
  if (m_master >= 0) ::close(m_master);
  if (m_heldPeer >= 0) ::close(m_heldPeer);
}

std::size_t PtyUartLine::Receive(uint8_t* out, std::size_t n) { return ReadSome(m_master, out, n); }

std::size_t PtyUartLine::Send(const uint8_t* bytes, std::size_t n) { return WriteSome(m_master, bytes, n); }

// --- Serial device. ---

std::unique_ptr<TtyUartLine> TtyUartLine::Open(const std::string& path, std::string* error) {
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (error) *error = "cannot open " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  if (!isatty(fd)) {
    if (error) *error = path + " is not a serial device";
    ::close(fd);
    return nullptr;
  }
  MakeRaw(fd);
  return std::unique_ptr<TtyUartLine>(new TtyUartLine(fd, path));
}

TtyUartLine::~TtyUartLine() {
  if (m_fd >= 0) ::close(m_fd);
}

std::size_t TtyUartLine::Receive(uint8_t* out, std::size_t n) { return ReadSome(m_fd, out, n); }

std::size_t TtyUartLine::Send(const uint8_t* bytes, std::size_t n) { return WriteSome(m_fd, bytes, n); }

}  // namespace plat
