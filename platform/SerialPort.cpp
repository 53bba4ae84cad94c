/*
 * Drives a serial line in raw mode through a non-blocking descriptor, and lists the ports a user
 * could pick. Open claims and configures the device and stores the descriptor only once every
 * required step has succeeded, so a failed Open leaves the port closed. WaitReadable polls that
 * descriptor together with an eventfd that Wake signals, which lets a waiting caller be released
 * without any serial data. The eventfd belongs to the object and outlasts each Open and Close.
 */
#include "platform/SerialPort.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <tuple>

namespace plat {

namespace {

// B0 doubles as the mark for an unsupported rate, which IsSupportedBaud and Open test for.
speed_t SpeedOf(int baud) {
  switch (baud) {
    case 1200: return B1200;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    default: return B0;
  }
}

std::string FirstLine(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string line;
  if (in) std::getline(in, line);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) line.pop_back();
  return line;
}

/// The devices /proc/consoles names (its first column).
std::set<std::string> ConsoleDevices(const std::string& consoles) {
  std::set<std::string> names;
  std::ifstream in(consoles);
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t end = line.find_first_of(" \t");
    if (end > 0 && end != std::string::npos) names.insert(line.substr(0, end));
  }
  return names;
}

// A steady clock, so that setting the system time cannot stretch or cut a write's time limit.
int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

SerialPort::SerialPort() : m_wake(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

SerialPort::~SerialPort() {
  Close();
  if (m_wake >= 0) ::close(m_wake);
}

bool SerialPort::IsSupportedBaud(int baud) { return SpeedOf(baud) != B0; }

bool SerialPort::Open(const std::string& path, int baud, std::string* error) {
  Close();
  // Callers build `why` from errno before this runs, so the close cannot disturb the reason.
  auto fail = [&](const std::string& why, int fd) {
    if (error != nullptr) *error = why;
    if (fd >= 0) ::close(fd);
    return false;
  };
  const speed_t speed = SpeedOf(baud);
  if (speed == B0) return fail("the rate " + std::to_string(baud) + " is not supported", -1);
  // O_NONBLOCK keeps the open from waiting for a carrier, and stays on so that Read and Write
  // never block in the driver. O_NOCTTY keeps the port from becoming the controlling terminal.
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return fail(std::strerror(errno), -1);
  if (!isatty(fd)) return fail("not a serial device", fd);
  // The device is this program's alone, as a COM port opened without sharing.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return fail("in use by another program", fd);
  ::ioctl(fd, TIOCEXCL);
  termios t{};
  if (tcgetattr(fd, &t) != 0) return fail(std::string("cannot read the line settings: ") + std::strerror(errno), fd);
  cfmakeraw(&t);
  // Together with CS8 this gives eight data bits, no parity, one stop bit and no hardware flow
  // control. Without HUPCL, closing the port does not drop the modem lines.
  t.c_cflag &= ~tcflag_t(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS | HUPCL);
  t.c_cflag |= CS8 | CLOCAL | CREAD;
  t.c_iflag &= ~tcflag_t(IXON | IXOFF | IXANY | INPCK | ISTRIP);
  // With both at zero, a read with nothing waiting can return 0, which Read takes for a lost line.
  // Call Read after WaitReadable has reported kReadable.
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  cfsetispeed(&t, speed);
  cfsetospeed(&t, speed);
  if (tcsetattr(fd, TCSANOW, &t) != 0) {
    return fail(std::string("cannot set the line settings: ") + std::strerror(errno), fd);
  }
  // DTR and RTS off; a pty has no modem lines and refuses, which changes nothing.
  int lines = TIOCM_DTR | TIOCM_RTS;
  ::ioctl(fd, TIOCMBIC, &lines);
  // Drops bytes that were queued before the new settings took effect.
  tcflush(fd, TCIOFLUSH);
  m_fd = fd;
  m_baud = baud;
  m_path = path;
  return true;
}

void SerialPort::Close() {
  if (m_fd < 0) return;
  ::close(m_fd);
  m_fd = -1;
}

SerialPort::WaitResult SerialPort::WaitReadable(int ms) {
  // poll skips a negative descriptor, so a closed port can still wait for a wake.
  pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_wake, POLLIN, 0}};
  const int n = ::poll(fds, 2, ms);
  // A signal that interrupts poll also ends here, so kTimedOut may come before `ms` has passed.
  if (n <= 0) return WaitResult::kTimedOut;
  if (fds[1].revents & POLLIN) {
    uint64_t count = 0;
    if (::read(m_wake, &count, sizeof count) < 0) {
      // Already taken: the wake stands anyway.
    }
  }
  // Data is reported ahead of a hang-up, so the last bytes can be read first. A wake that came
  // with either has already been taken above and is not reported again.
  if (m_fd >= 0 && (fds[0].revents & POLLIN)) return WaitResult::kReadable;
  if (m_fd >= 0 && (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL))) return WaitResult::kHungUp;
  return (fds[1].revents & POLLIN) ? WaitResult::kWoken : WaitResult::kTimedOut;
}

// Returns the number of bytes read, 0 when the caller should try again, and -1 when the port is
// closed or lost.
int SerialPort::Read(uint8_t* buffer, int size) {
  if (m_fd < 0 || size <= 0) return -1;
  const ssize_t n = ::read(m_fd, buffer, std::size_t(size));
  if (n > 0) return int(n);
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return 0;
  return -1;  // 0 bytes from a readable device, or an error: the line is gone
}

// `ms` limits the waiting of the whole call, not of each piece. The result may be short: if 60 of
// 100 bytes are taken before time runs out, it is 60.
int SerialPort::Write(const uint8_t* bytes, int count, int ms) {
  if (m_fd < 0 || count <= 0) return 0;
  const int64_t end = NowMs() + ms;
  int done = 0;
  while (done < count) {
    const ssize_t n = ::write(m_fd, bytes + done, std::size_t(count - done));
    if (n > 0) {
      done += int(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) break;
    const int64_t left = end - NowMs();
    if (left <= 0) break;
    pollfd out{m_fd, POLLOUT, 0};
    if (::poll(&out, 1, int(left)) <= 0 || (out.revents & (POLLHUP | POLLERR | POLLNVAL))) break;
  }
  return done;
}

// Counts the bytes the driver has accepted but not yet sent; -1 when the port is closed or cannot
// tell.
int SerialPort::PendingOutput() const {
  if (m_fd < 0) return -1;
  int pending = 0;
  if (::ioctl(m_fd, TIOCOUTQ, &pending) != 0) return -1;
  return pending;
}

// Wakes add up in the counter and one read clears it, so several calls before a wait release it
// once. A wake sent while nobody waits is kept for the next wait.
void SerialPort::Wake() {
  if (m_wake < 0) return;
  const uint64_t one = 1;
  if (::write(m_wake, &one, sizeof one) < 0) {
    // The counter is full: a wake is pending anyway.
  }
}

std::vector<std::string> SerialPort::ListDevices(const std::string& sysClassTty, const std::string& devFolder,
                                                 const std::string& consoles) {
  namespace fs = std::filesystem;
  // The order matters: the index is the first sort key, and index 0 selects the UART check.
  static const char* const kKinds[] = {"ttyS", "ttyUSB", "ttyACM"};
  const std::set<std::string> consoleNames = ConsoleDevices(consoles);
  std::vector<std::tuple<int, long, std::string>> found;
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(sysClassTty, ec)) {
    const std::string name = entry.path().filename().string();
    for (int kind = 0; kind < 3; ++kind) {
      const std::string prefix = kKinds[kind];
      if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
      const std::string digits = name.substr(prefix.size());
      // Turns away names such as "ttySAC0", whose rest is not a number, and keeps stol within
      // range.
      if (digits.size() > 6 || digits.find_first_not_of("0123456789") != std::string::npos) continue;
      // A built-in port without a UART behind it reports type 0.
      if (kind == 0) {
        const std::string type = FirstLine(entry.path() / "type");
        if (type.empty() || type == "0") continue;
      }
      if (FirstLine(entry.path() / "console") == "Y" || consoleNames.count(name) != 0) continue;
      const fs::path device = fs::path(devFolder) / name;
      if (!fs::exists(device, ec)) continue;
      found.emplace_back(kind, std::stol(digits), device.string());
    }
  }
  // Sorts by kind, then by number rather than by text, so ttyS2 comes before ttyS10.
  std::sort(found.begin(), found.end());
  std::vector<std::string> out;
  for (const auto& f : found) out.push_back(std::get<2>(f));
  return out;
}

}  // namespace plat
