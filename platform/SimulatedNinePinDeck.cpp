/*
 * A thread started by Open or OpenPty polls the line about every millisecond, moves the tape model
 * on by the time that has passed, and cuts incoming bytes into messages. Each whole message is
 * logged, applied to the model and answered from it; the selected fault then decides how the
 * answer goes out. Model, log and trace pointer are shared with callers under m_lock. The
 * descriptors have no lock and change only while the thread is not running, so opening and closing
 * belong to one controlling thread.
 */
#include "platform/SimulatedNinePinDeck.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace plat {

namespace {

constexpr int64_t kDeckGapUs = 15000;       // a longer pause inside a message discards it
constexpr int64_t kDeckSlowReplyUs = 45000;
constexpr int64_t kDeckSplitPauseUs = 20000;
constexpr double kDeckRampPerSecond = 4.0;  // times play per second the tape speeds up or down

int64_t DeckNowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Sum modulo 256 of the first n bytes: the Ack 0x10 0x01 gets 0x11. A received message is summed
// without its last byte, a reply before its sum is appended.
uint8_t DeckSum(const std::vector<uint8_t>& b, std::size_t n) {
  unsigned s = 0;
  for (std::size_t i = 0; i < n; ++i) s += b[i];
  return uint8_t(s);
}

uint8_t DeckBcd(int v) { return uint8_t(((v / 10) << 4) | (v % 10)); }

bool DeckFromBcd(uint8_t b, int* v) {
  if ((b & 0x0F) > 9 || (b >> 4) > 9) return false;
  *v = (b >> 4) * 10 + (b & 0x0F);
  return true;
}

// The first data byte N gives 10^(N/32 - 2) times play, so 64 is play speed; N = 0 with no
// fraction is a stop rather than 0.01. A second byte moves linearly towards the next step: 64 and
// 128 lie halfway between 1.0 and 1.0746, about 1.037. Serve has made sure that the data bytes
// counted in m[0] are there.
double DeckSpeedOf(const std::vector<uint8_t>& m) {
  const int n = m[0] & 0x0F;
  if (n < 1) return 0;
  const double low = m[2] == 0 && (n < 2 || m[3] == 0) ? 0 : std::pow(10.0, m[2] / 32.0 - 2.0);
  if (n < 2 || low == 0) return low;
  const double high = std::pow(10.0, (m[2] + 1) / 32.0 - 2.0);
  return low + (high - low) * m[3] / 256.0;
}

void DeckRawLine(int fd) {
  termios t{};
  if (tcgetattr(fd, &t) != 0) return;
  cfmakeraw(&t);
  cfsetispeed(&t, B38400);
  cfsetospeed(&t, B38400);
  // Has to follow cfmakeraw, which clears PARENB; the other order would lose the parity.
  t.c_cflag |= PARENB | PARODD | CLOCAL | CREAD;
  tcsetattr(fd, TCSANOW, &t);
}

}  // namespace

SimulatedNinePinDeck::SimulatedNinePinDeck(const Options& options) : m_options(options) {
  m_position = double(options.startFrame);
}

SimulatedNinePinDeck::~SimulatedNinePinDeck() { Close(); }

bool SimulatedNinePinDeck::ParseFault(const std::string& text, Fault* fault) {
  static const struct {
    const char* name;
    Fault fault;
  } kFaults[] = {{"none", Fault::kNone},           {"silent", Fault::kSilent},        {"slow", Fault::kSlow},
                 {"checksum", Fault::kBadChecksum}, {"split", Fault::kSplitReply}, {"oversized", Fault::kOversized}};
  for (const auto& f : kFaults) {
    if (text == f.name) {
      *fault = f.fault;
      return true;
    }
  }
  return false;
}

bool SimulatedNinePinDeck::Open(const std::string& path) {
  Close();
  m_fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (m_fd < 0) return false;
  DeckRawLine(m_fd);
  // Both are set before the thread starts: Close left m_stop true, which would end Serve at once,
  // and an old m_lastUs would count the closed time as tape running.
  m_stop.store(false);
  m_lastUs = DeckNowUs();
  m_thread = std::thread([this] { Serve(); });
  return true;
}

bool SimulatedNinePinDeck::OpenPty(std::string* path) {
  Close();
  m_fd = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (m_fd < 0 || ::grantpt(m_fd) != 0 || ::unlockpt(m_fd) != 0) {
    Close();
    return false;
  }
  const char* name = ::ptsname(m_fd);
  if (name == nullptr) {
    Close();
    return false;
  }
  *path = name;
  DeckRawLine(m_fd);
  // The far end held open so the line never hangs up between its users.
  m_heldSlave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (m_heldSlave >= 0) DeckRawLine(m_heldSlave);
  m_stop.store(false);
  m_lastUs = DeckNowUs();
  m_thread = std::thread([this] { Serve(); });
  return true;
}

// Joins before closing, so the thread cannot poll a descriptor that is gone or reused. The wait
// can last as long as a slow reply. A trace function must not call this, as it runs on the very
// thread being joined.
void SimulatedNinePinDeck::Close() {
  m_stop.store(true);
  if (m_thread.joinable()) m_thread.join();
  if (m_fd >= 0) ::close(m_fd);
  if (m_heldSlave >= 0) ::close(m_heldSlave);
  m_fd = m_heldSlave = -1;
}

std::vector<SimulatedNinePinDeck::Received> SimulatedNinePinDeck::GetReceived() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_received;
}

void SimulatedNinePinDeck::ClearReceived() {
  std::lock_guard<std::mutex> lock(m_lock);
  m_received.clear();
}

// Message copies the pair under the lock and calls it after letting go, so the former trace may
// still be called once this has returned; its data has to outlive that.
void SimulatedNinePinDeck::SetTrace(Trace trace, void* data) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_trace = trace;
  m_traceData = data;
}

int64_t SimulatedNinePinDeck::GetFrame() {
  std::lock_guard<std::mutex> lock(m_lock);
  Advance(DeckNowUs());
  return int64_t(std::floor(m_position));
}

double SimulatedNinePinDeck::GetSpeed() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_speed;
}

bool SimulatedNinePinDeck::IsServoLocked() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_atPlayFrames >= m_options.servoLockFrames;
}

bool SimulatedNinePinDeck::IsCued() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_cued;
}

void SimulatedNinePinDeck::Serve() {
  std::vector<uint8_t> message;
  int64_t lastByteUs = 0;
  while (!m_stop.load()) {
    pollfd p{m_fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, 1);
    const int64_t now = DeckNowUs();
    {
      std::lock_guard<std::mutex> lock(m_lock);
      Advance(now);
    }
    if (ready <= 0 || !(p.revents & POLLIN)) continue;
    uint8_t buffer[256];
    const ssize_t got = ::read(m_fd, buffer, sizeof buffer);
    if (got <= 0) continue;
    for (ssize_t i = 0; i < got; ++i) {
      // Bytes of one read share a time, so only a pause between reads can discard a partial
      // message.
      if (!message.empty() && now - lastByteUs > kDeckGapUs) message.clear();
      lastByteUs = now;
      message.push_back(buffer[i]);
      // The low four bits of the first byte count the data bytes; two command bytes and the sum
      // come on top, so 0x61 starts a message of 4 bytes.
      const std::size_t length = 3 + (message[0] & 0x0F);
      if (message.size() < 3 || message.size() < length) continue;
      std::vector<uint8_t> whole;
      whole.swap(message);
      Message(whole, now);
    }
  }
}

void SimulatedNinePinDeck::Advance(int64_t nowUs) {
  const double seconds = double(nowUs - m_lastUs) / 1e6;
  m_lastUs = nowUs;
  if (seconds <= 0) return;
  if (m_cueing) {
    // In a 1 ms pass at 50 times play and 25 fps the step is 1.25 frames. A target within one step
    // is hit exactly instead of being passed back and forth.
    const double step = m_options.windSpeed * m_options.fps * seconds;
    const double distance = m_cueTarget - m_position;
    if (std::fabs(distance) <= step) {
      m_position = m_cueTarget;
      m_cueing = false;
      m_cued = true;
      m_stopped = true;
      m_speed = m_target = 0;
    } else {
      m_position += distance > 0 ? step : -step;
      m_speed = distance > 0 ? m_options.windSpeed : -m_options.windSpeed;
    }
  } else {
    if (!m_options.speedModel) {
      m_speed = m_target;
    } else {
      // 0.004 in a 1 ms pass, so play speed is reached 0.25 s after a stop. The last step lands
      // exactly on the target, which the play-speed test below depends on.
      const double ramp = kDeckRampPerSecond * seconds;
      if (std::fabs(m_target - m_speed) <= ramp) m_speed = m_target;
      else m_speed += m_target > m_speed ? ramp : -ramp;
    }
    m_position += m_speed * m_options.fps * seconds;
  }
  const double end = double(m_options.tapeEndFrame);
  if (m_position < 0 || m_position > end) {
    m_position = m_position < 0 ? 0 : end;
    m_speed = m_target = 0;
    m_stopped = true;
    m_playing = m_ff = m_rew = m_var = m_jog = m_shuttle = m_cueing = false;
  }
  // Counts frames only while playing at 1.0; any departure starts the count again. Ten frames at
  // 25 fps take 0.4 s.
  if (m_playing && std::fabs(m_speed - 1.0) < 1e-9) m_atPlayFrames += seconds * m_options.fps;
  else m_atPlayFrames = 0;
}

// Frames, seconds, minutes, hours, in that order: frame 93784 at 25 fps is 01:02:31:09 and gives
// 0x09 0x31 0x02 0x01. Hours wrap at 24. The caller holds m_lock.
void SimulatedNinePinDeck::TimeBcd(uint8_t out[4]) {
  int64_t f = int64_t(std::floor(m_position));
  const int fps = m_options.fps;
  out[0] = DeckBcd(int(f % fps));
  f /= fps;
  out[1] = DeckBcd(int(f % 60));
  f /= 60;
  out[2] = DeckBcd(int(f % 60));
  out[3] = DeckBcd(int((f / 60) % 24));
}

// Bytes not set here stay 0. A tape playing with the servo locked gives s[1] = 0x01 and s[2] =
// 0x80. The caller holds m_lock.
void SimulatedNinePinDeck::Status(uint8_t s[16]) {
  std::memset(s, 0, 16);
  s[1] = uint8_t((m_playing ? 0x01 : 0) | (m_ff ? 0x04 : 0) | (m_rew ? 0x08 : 0) | (m_stopped ? 0x20 : 0) |
                 (m_editOn ? 0x02 : 0));
  s[2] = uint8_t((m_cued ? 0x01 : 0) | (m_speed < 0 ? 0x04 : 0) | (m_var ? 0x08 : 0) | (m_jog ? 0x10 : 0) |
                 (m_shuttle ? 0x20 : 0) | (m_atPlayFrames >= m_options.servoLockFrames ? 0x80 : 0));
  s[4] = uint8_t((m_cueing ? 0x01 : 0) | (m_editOn ? 0x10 : 0));
  s[5] = uint8_t(m_editPreset[0] & 0x7F);
  s[8] = uint8_t(m_position >= double(m_options.tapeEndFrame) ? 0x10 : 0);
  s[12] = m_editPreset[1];
}

// The state changes and the reply is built under m_lock, but tracing and sending come after its
// release: a trace function can then call the getters, and a slow reply does not hold up other
// threads.
void SimulatedNinePinDeck::Message(const std::vector<uint8_t>& m, int64_t nowUs) {
  std::vector<uint8_t> reply;
  Trace trace;
  void* traceData;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_received.push_back({nowUs, m});
    trace = m_trace;
    traceData = m_traceData;
    Advance(nowUs);
    if (DeckSum(m, m.size() - 1) != m.back()) {
      reply = {0x11, 0x12, 0x04};  // Nack: checksum error
    } else {
      const uint8_t group = m[0] & 0xF0, cmd = m[1];
      const int n = m[0] & 0x0F;
      // Each motion command replaces the mode before it, cue-up included. A zero target is marked
      // as stopped and m_ff and m_rew are cleared, so commands that differ set their flags after
      // the call.
      auto motion = [&](double target, bool var, bool jog, bool shuttle) {
        m_target = target;
        m_var = var, m_jog = jog, m_shuttle = shuttle;
        m_playing = var;
        m_stopped = target == 0 && !var;
        m_cueing = m_cued = m_ff = m_rew = false;
      };
      if (group == 0x00 && cmd == 0x11) {
        reply = {0x12, 0x11, uint8_t(m_options.deviceType >> 8), uint8_t(m_options.deviceType)};
      } else if (group == 0x60 && cmd == 0x0C) {
        reply = {0x74, 0x04, 0, 0, 0, 0};
        TimeBcd(reply.data() + 2);
      } else if (group == 0x60 && cmd == 0x20 && n >= 1) {
        uint8_t s[16];
        Status(s);
        // High four bits: first status byte; low four: how many. 0x8F asks for 15 bytes from 8 and
        // is cut to the 8 left in the array, answered with 0x78.
        const int start = m[2] >> 4;
        int count = m[2] & 0x0F;
        if (start + count > 16) count = 16 - start;
        reply = {uint8_t(0x70 + count), 0x20};
        reply.insert(reply.end(), s + start, s + start + count);
      } else if (group == 0x60 && cmd == 0x30) {
        reply = {0x77, 0x30};
        reply.insert(reply.end(), m_editPreset, m_editPreset + 7);
      } else {
        if (group == 0x20 && cmd == 0x00) {
          motion(0, false, false, false);
        } else if (group == 0x20 && cmd == 0x01) {
          motion(1.0, false, false, false);
          m_playing = true;
          m_stopped = false;
        } else if ((group == 0x20 && (cmd == 0x12 || cmd == 0x22)) || (group == 0x20 && (cmd == 0x11 || cmd == 0x21)) ||
                   (group == 0x20 && (cmd == 0x13 || cmd == 0x23))) {
          const double speed = DeckSpeedOf(m) * ((cmd & 0xF0) == 0x20 ? -1.0 : 1.0);
          const int kind = cmd & 0x0F;
          motion(speed, kind == 2 && speed != 0, kind == 1, kind == 3 && speed != 0);
          if (speed == 0) m_stopped = kind != 1;  // jog at 0 is a pause
        } else if (group == 0x20 && cmd == 0x10) {
          motion(m_options.windSpeed, false, false, false);
          m_ff = true;
        } else if (group == 0x20 && cmd == 0x20) {
          motion(-m_options.windSpeed, false, false, false);
          m_rew = true;
        } else if (group == 0x20 && cmd == 0x31 && n >= 4) {
          // The masks drop the bits above the BCD digits. Data bytes 0x09 0x31 0x02 0x01 give
          // frame 93784 at 25 fps, the reverse of TimeBcd; a digit above 9 leaves the transport as
          // it was.
          int f, s, mi, h;
          if (DeckFromBcd(m[2] & 0x3F, &f) && DeckFromBcd(m[3] & 0x7F, &s) && DeckFromBcd(m[4] & 0x7F, &mi) &&
              DeckFromBcd(m[5] & 0x7F, &h)) {
            motion(0, false, false, false);
            m_stopped = false;
            m_cueing = true;
            m_cueTarget = double(((int64_t(h) * 60 + mi) * 60 + s) * m_options.fps + f);
          }
        } else if (group == 0x20 && cmd == 0x65) {
          m_editOn = true;
        } else if (group == 0x20 && cmd == 0x64) {
          m_editOn = false;
        } else if (group == 0x40 && cmd == 0x30) {
          std::memset(m_editPreset, 0, sizeof m_editPreset);
          for (int i = 0; i < n && i < 7; ++i) m_editPreset[i] = m[2 + i];
        } else if (group == 0x20 && cmd == 0x37 && n >= 1) {
          motion(1.0, false, false, false);
          m_playing = true;
          m_stopped = false;
        }
        // A command that gets this far is acknowledged even if it changed nothing.
        reply = {0x10, 0x01};
      }
    }
  }
  // The message has still been logged and applied; only the answer is withheld.
  if (m_fault.load() == Fault::kSilent) {
    if (trace) trace(traceData, false, nowUs, m.data(), int(m.size()));
    return;
  }
  reply.push_back(DeckSum(reply, reply.size()));
  if (trace) {
    trace(traceData, false, nowUs, m.data(), int(m.size()));
    trace(traceData, true, DeckNowUs(), reply.data(), int(reply.size()));
  }
  Reply(std::move(reply));
}

// Runs on the serving thread, so its pauses also delay reading and the tape, which catches up at
// the next advance. The trace has already shown the reply without the fault.
void SimulatedNinePinDeck::Reply(std::vector<uint8_t> body) {
  switch (m_fault.load()) {
    case Fault::kSlow:
      std::this_thread::sleep_for(std::chrono::microseconds(kDeckSlowReplyUs));
      break;
    case Fault::kBadChecksum:
      body.back() = uint8_t(body.back() + 1);
      break;
    case Fault::kSplitReply:
      (void)!::write(m_fd, body.data(), 1);
      std::this_thread::sleep_for(std::chrono::microseconds(kDeckSplitPauseUs));
      (void)!::write(m_fd, body.data() + 1, body.size() - 1);
      return;
    case Fault::kOversized: {
      // A reply that claims 15 data bytes and runs on past them.
      std::vector<uint8_t> big(40, 0x55);
      // 0x7F promises 18 bytes in all with the sum; 40 are sent.
      big[0] = 0x7F;
      big[1] = 0x20;
      (void)!::write(m_fd, big.data(), big.size());
      return;
    }
    default:
      break;
  }
  (void)!::write(m_fd, body.data(), body.size());
}

}  // namespace plat
