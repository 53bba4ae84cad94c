// Shared pieces of the console tests: the program's log lines captured, a pty pair
// whose one end the console link opens as its serial device (the test holds the
// other, as the console would), the wire forms of the console's packets and frames,
// and a reading of the LED commands the link sends.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/DebugOutput.h"

namespace consoletest {

/// Key word bits: the marker of the console's own switches, and a release.
constexpr uint32_t kMarker = 0x600;
constexpr uint32_t kRelease = 0x80000000u;

class LogLines {
 public:
  LogLines() {
    plat::SetDebugOutputSink([this](std::string_view text) {
      std::lock_guard<std::mutex> lock(m_lock);
      m_text.append(text);
    });
  }
  ~LogLines() { plat::SetDebugOutputSink(nullptr); }
  int Count(const std::string& what) {
    std::lock_guard<std::mutex> lock(m_lock);
    int n = 0;
    for (std::size_t at = m_text.find(what); at != std::string::npos; at = m_text.find(what, at + 1)) ++n;
    return n;
  }
  bool Has(const std::string& what) { return Count(what) > 0; }
  /// Waits up to `ms` for `what` to be logged.
  bool WaitFor(const std::string& what, int ms = 10000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
      if (Has(what)) return true;
      ::usleep(2000);
    }
    return Has(what);
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_text.clear();
  }
  std::string Text() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_text;
  }

 private:
  std::mutex m_lock;
  std::string m_text;
};

/// A pty pair: Path() is the end the link opens; the test reads and writes the other.
class PtyPeer {
 public:
  PtyPeer() {
    m_master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    EXPECT_GE(m_master, 0);
    EXPECT_EQ(0, grantpt(m_master));
    EXPECT_EQ(0, unlockpt(m_master));
    char name[128] = {};
    EXPECT_EQ(0, ptsname_r(m_master, name, sizeof name));
    m_path = name;
    termios t{};
    if (tcgetattr(m_master, &t) == 0) {
      cfmakeraw(&t);
      tcsetattr(m_master, TCSANOW, &t);
    }
  }
  ~PtyPeer() { Hangup(); }
  PtyPeer(const PtyPeer&) = delete;
  PtyPeer& operator=(const PtyPeer&) = delete;

  const std::string& Path() const { return m_path; }
  int Fd() const { return m_master; }
  void Write(const std::vector<uint8_t>& bytes) {
    ASSERT_EQ(ssize_t(bytes.size()), ::write(m_master, bytes.data(), bytes.size()));
  }
  /// Reads until `count` bytes came or `ms` passed.
  std::vector<uint8_t> Read(std::size_t count, int ms = 10000) {
    std::vector<uint8_t> out;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (out.size() < count) {
      const int left =
          int(std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
      if (left <= 0) break;
      pollfd p{m_master, POLLIN, 0};
      if (::poll(&p, 1, left) <= 0) break;
      uint8_t buffer[256];
      const ssize_t n = ::read(m_master, buffer, std::min(sizeof buffer, count - out.size()));
      if (n <= 0) break;
      out.insert(out.end(), buffer, buffer + n);
    }
    return out;
  }
  /// Reads up to and including the byte `sentinel`; what came before it.
  std::vector<uint8_t> ReadUntil(uint8_t sentinel, int ms = 10000) {
    std::vector<uint8_t> out;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
      const std::vector<uint8_t> b = Read(1, 200);
      if (b.empty()) continue;
      if (b[0] == sentinel) return out;
      out.push_back(b[0]);
    }
    ADD_FAILURE() << "the sentinel byte never came";
    return out;
  }
  void Hangup() {
    if (m_master >= 0) ::close(m_master);
    m_master = -1;
  }

 private:
  int m_master = -1;
  std::string m_path;
};

/// A revision 4 to 7 switch packet.
inline std::vector<uint8_t> SwitchPacket(int s, bool on) {
  return {uint8_t((on ? 0xA8 : 0xB8) | ((s >> 7) & 7)), uint8_t(s & 0x7F)};
}
/// A revision 4 to 7 wheel movement in x (-128 to 127).
inline std::vector<uint8_t> WheelPacket(int x) {
  const uint8_t v = uint8_t(int8_t(x));
  return {uint8_t(0x80 | (v >> 7)), uint8_t(v & 0x7F)};
}

/// A revision 9 frame with a two-byte address; `check` replaces the check byte when >= 0.
inline std::vector<uint8_t> Frame(uint8_t type, uint16_t address, const std::vector<uint8_t>& data, int check = -1) {
  std::vector<uint8_t> f = {uint8_t(data.size() + 4), type, uint8_t(address >> 8), uint8_t(address & 0xFF)};
  unsigned sum = type + (address >> 8) + (address & 0xFF);
  for (uint8_t d : data) {
    f.push_back(d);
    sum += d;
  }
  f.push_back(check >= 0 ? uint8_t(check) : uint8_t(0xFF - (sum & 0xFF)));
  return f;
}

/// The colour the LED commands give each LED: C0h + n (n below 32) and E8h + n - 32
/// with colour + 16 x (run - 1). `revision7` reads that revision's addressing (16 to 23
/// for LEDs 8 to 15).
inline std::map<int, int> LedColours(const std::vector<uint8_t>& bytes, bool revision7 = false) {
  std::map<int, int> leds;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    int first = bytes[i] >= 0xE8 ? 32 + bytes[i] - 0xE8 : bytes[i] - 0xC0;
    if (revision7 && first >= 16 && first < 24) first -= 8;
    const int run = (bytes[i + 1] >> 4) + 1;
    for (int k = 0; k < run; ++k) leds[first + k] = bytes[i + 1] & 0x0F;
  }
  return leds;
}

}  // namespace consoletest
