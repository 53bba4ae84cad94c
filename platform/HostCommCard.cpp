#include "platform/HostCommCard.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include "platform/CpuLatencyRequest.h"
#include "platform/PreciseWait.h"

namespace plat {

// --- Card events. ---

CardEvent::CardEvent() : m_fd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

CardEvent::~CardEvent() {
  if (m_fd >= 0) ::close(m_fd);
}

void CardEvent::Set() {
  if (IsSet()) return;
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(m_fd, &one, sizeof one);
}

void CardEvent::Reset() {
  uint64_t value = 0;
  [[maybe_unused]] const ssize_t n = ::read(m_fd, &value, sizeof value);
}

bool CardEvent::IsSet() const { return Wait(0); }

bool CardEvent::Wait(uint32_t ms) const {
  pollfd p{m_fd, POLLIN, 0};
  return ::poll(&p, 1, int(ms)) == 1 && (p.revents & POLLIN) != 0;
}

std::string CardPortEventName(int channel) {
  static const char kDigits[] = "0123456789ABCDEF";
  return std::string("TmRxPortEvent_") + kDigits[channel & 15];
}

namespace {

constexpr std::size_t kRxLimit = 65536;
constexpr std::size_t kTxLimit = 65536;
constexpr int64_t kMessageGapUs = 15000;  // a longer pause inside a message discards it
constexpr int64_t kTimecodeLeadBoundNs = 2000000;

int64_t SteadyMicroseconds() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A write to a FIFO whose reader may have gone: EPIPE rather than the signal that
// would end the program. The signal is held back in the writing thread for the write
// and taken if the write raised it.
ssize_t WriteWithoutBrokenPipeSignal(int fd, const uint8_t* bytes, std::size_t n) {
  sigset_t brokenPipe, before;
  sigemptyset(&brokenPipe);
  sigaddset(&brokenPipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &brokenPipe, &before);
  const ssize_t written = ::write(fd, bytes, n);
  const int error = errno;
  if (written < 0 && error == EPIPE && !sigismember(&before, SIGPIPE)) {
    const timespec none{};
    while (sigtimedwait(&brokenPipe, nullptr, &none) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  errno = error;
  return written;
}

// Refused without the right to it: the thread carries on at normal priority.
void AskRealTime(int priority) { (void)AskRealTimeScheduling(priority); }

uint8_t Checksum(const uint8_t* bytes, std::size_t n) {
  unsigned sum = 0;
  for (std::size_t i = 0; i < n; ++i) sum += bytes[i];
  return uint8_t(sum);
}

uint8_t Bcd(int v) { return uint8_t(((v / 10) % 10) << 4 | (v % 10)); }

bool FromBcd(uint8_t b, int* v) {
  if ((b >> 4) > 9 || (b & 15) > 9) return false;
  *v = (b >> 4) * 10 + (b & 15);
  return true;
}

int64_t DayFrames(int fps, bool drop) { return drop && fps == 30 ? 2589408 : int64_t(fps) * 86400; }

/// Frames of the day as a time code label (drop-frame numbering at 30 with `drop`).
void FrameToLabel(int64_t frame, int fps, bool drop, int* h, int* m, int* s, int* f) {
  if (fps <= 0) fps = 25;
  const int64_t day = DayFrames(fps, drop);
  frame %= day;
  if (frame < 0) frame += day;
  if (drop && fps == 30) {
    const int64_t tens = frame / 17982, rest = frame % 17982;
    frame += 18 * tens + (rest < 2 ? 0 : 2 * ((rest - 2) / 1798));
  }
  *f = int(frame % fps);
  frame /= fps;
  *s = int(frame % 60);
  frame /= 60;
  *m = int(frame % 60);
  *h = int((frame / 60) % 24);
}

int64_t LabelToFrame(int h, int m, int s, int f, int fps, bool drop) {
  const int64_t minutes = int64_t(h) * 60 + m;
  int64_t frame = (minutes * 60 + s) * fps + f;
  if (drop && fps == 30) frame -= 2 * (minutes - minutes / 10);
  return frame;
}

void AppendTime(std::vector<uint8_t>& out, int64_t frame, int fps, bool drop) {
  int h, m, s, f;
  FrameToLabel(frame, fps, drop, &h, &m, &s, &f);
  out.push_back(uint8_t(Bcd(f) | (drop ? 0x40 : 0)));
  out.push_back(Bcd(s));
  out.push_back(Bcd(m));
  out.push_back(Bcd(h));
}

speed_t StandardSpeed(int rate) {
  switch (rate) {
    case 50: return B50;
    case 75: return B75;
    case 150: return B150;
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    default: return B0;
  }
}

/// The line rate a divisor stands for on the card's UARTs (divisor 4 is MIDI's 31250).
int RateOfDivisor(uint16_t divisor) {
  static const int kRates[][2] = {{2304, 50},  {1536, 75},   {768, 150},   {384, 300},   {192, 600},
                                  {96, 1200},  {48, 2400},   {24, 4800},   {16, 7200},   {12, 9600},
                                  {6, 19200},  {3, 38400},   {2, 57600},   {1, 115200},  {4, 31250}};
  for (const auto& r : kRates) {
    if (r[0] == divisor) return r[1];
  }
  return divisor ? 115200 / divisor : 0;
}

// The kernel's termios2, for rates outside the standard table (31250 for MIDI).
struct KernelTermios2 {
  tcflag_t c_iflag, c_oflag, c_cflag, c_lflag;
  cc_t c_line;
  cc_t c_cc[19];
  speed_t c_ispeed, c_ospeed;
};
constexpr unsigned long kGetTermios2 = _IOR('T', 0x2A, KernelTermios2);
constexpr unsigned long kSetTermios2 = _IOW('T', 0x2B, KernelTermios2);
constexpr tcflag_t kBaudMask = 0010017;
constexpr tcflag_t kOtherBaud = 0010000;

}  // namespace

HostCommCard::HostCommCard(HostClock clock, LogSink log) : m_clock(std::move(clock)), m_log(std::move(log)) {
  if (!m_clock) m_clock = [] { return SteadyMicroseconds(); };
  for (auto& unit : m_midiSync) unit[4] = kCardChannels;  // no MIDI timecode output
}

HostCommCard::~HostCommCard() { Close(); }

void HostCommCard::Log(const char* format, ...) {
  if (!m_log) return;
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  m_log(text);
}

void HostCommCard::Trace(const char* format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  m_trace.emplace_back(text);
  if (m_trace.size() > 4096) m_trace.erase(m_trace.begin());
}

void HostCommCard::SetChannelPath(int channel, const std::string& path) {
  if (channel < 0 || channel >= kCardChannels) return;
  std::lock_guard<PriorityMutex> lock(m_lock);
  m_channels[size_t(channel)].path = path;
}

void HostCommCard::SetFieldRate(int32_t numerator, int32_t denominator) {
  if (numerator <= 0 || denominator <= 0) return;
  std::lock_guard<PriorityMutex> lock(m_lock);
  m_rateNumerator = numerator;
  m_rateDenominator = denominator;
}

std::string HostCommCard::GetPtyPath(int channel) const {
  if (channel < 0 || channel >= kCardChannels) return {};
  std::lock_guard<PriorityMutex> lock(m_lock);
  return m_channels[size_t(channel)].ptyPath;
}

std::string HostCommCard::GetChannelProblem(int channel) const {
  if (channel < 0 || channel >= kCardChannels) return {};
  std::lock_guard<PriorityMutex> lock(m_lock);
  return m_channels[size_t(channel)].problem;
}

std::vector<std::string> HostCommCard::TakeRegisterTrace() {
  std::lock_guard<PriorityMutex> lock(m_lock);
  std::vector<std::string> out;
  out.swap(m_trace);
  return out;
}

void HostCommCard::SetByteTrace(ByteTrace trace) {
  std::lock_guard<PriorityMutex> lock(m_lock);
  m_byteTrace = std::move(trace);
}

void HostCommCard::SetSendTrace(ByteTrace trace) {
  std::lock_guard<PriorityMutex> lock(m_lock);
  m_sendTrace = std::move(trace);
}

void HostCommCard::SetFieldObserver(FieldObserver observer) {
  std::lock_guard<PriorityMutex> lock(m_lock);
  m_fieldObserver = std::move(observer);
}

// --- Open and close. ---

bool HostCommCard::OpenChannel(int index) {
  Channel& ch = m_channels[size_t(index)];
  ch.problem.clear();
  if (ch.path.empty()) return true;
  if (ch.path == "seq" || ch.path.rfind("seq:", 0) == 0) {
    const std::string name = index == 6 ? "MIDI 1" : index == 7 ? "MIDI 2" : "Channel " + std::to_string(index);
    std::string error;
    std::unique_ptr<MidiPort> port = OpenSequencerMidiPort(name, &error);
    if (port && ch.path.size() > 4 && !ConnectSequencerMidiPort(port.get(), ch.path.substr(4), &error)) port.reset();
    const int fd = port ? port->GetPollDescriptor() : -1;
    if (port && fd < 0) error = "the sequencer gives nothing to wait on";
    if (fd < 0) {
      ch.problem = error;
      Log("Host card: channel %d: %s", index, error.c_str());
      return false;
    }
    ch.sequencer = std::move(port);
    ch.fd = fd;
    return true;
  }
  if (ch.path == "pty") {
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
      ch.problem = std::string("no pty: ") + std::strerror(errno);
      Log("Host card: channel %d: no pty (%s)", index, std::strerror(errno));
      if (master >= 0) ::close(master);
      return false;
    }
    char name[128] = {};
    if (ptsname_r(master, name, sizeof name) != 0 || ::chmod(name, 0600) != 0) {
      Log("Host card: channel %d: pty not usable (%s)", index, std::strerror(errno));
      ::close(master);
      return false;
    }
    termios t{};
    if (tcgetattr(master, &t) == 0) {
      cfmakeraw(&t);
      tcsetattr(master, TCSANOW, &t);
    }
    ch.heldPeer = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    ch.fd = master;
    ch.isPty = true;
    ch.ptyPath = name;
    return true;
  }
  return OpenFileChannelLocked(index);
}

// A channel on a file: a serial device (a tty, made raw, its line settings from the UART
// registers), a character device that is no tty (a raw MIDI device: bytes as they are,
// no line settings), or FIFOs. A FIFO carries bytes one way, so one FIFO is a line the
// card only sends on, and "IN,OUT" names a FIFO the card reads and one it sends on (either
// may be left out). Nothing else is opened: a regular file or folder is refused.
bool HostCommCard::OpenFileChannelLocked(int index) {
  Channel& ch = m_channels[size_t(index)];
  auto refuse = [&](const std::string& problem) {
    ch.problem = problem;
    Log("Host card: channel %d: %s", index, problem.c_str());
    return false;
  };
  struct stat st{};
  std::string in, out;
  if (::stat(ch.path.c_str(), &st) == 0) {
    if (S_ISFIFO(st.st_mode)) {
      out = ch.path;
    } else if (!S_ISCHR(st.st_mode)) {
      return refuse(ch.path + " is not a serial device, MIDI device or FIFO");
    }
  } else if (const std::size_t comma = ch.path.find(','); comma != std::string::npos && errno == ENOENT) {
    in = ch.path.substr(0, comma);
    out = ch.path.substr(comma + 1);
    for (const std::string* part : {&in, &out}) {
      if (part->empty()) continue;
      if (::stat(part->c_str(), &st) != 0) return refuse("cannot open " + *part + ": " + std::strerror(errno));
      if (!S_ISFIFO(st.st_mode)) return refuse(*part + " is not a FIFO");
    }
    if (in.empty() && out.empty()) return refuse("no FIFO named in " + ch.path);
  } else {
    return refuse("cannot open " + ch.path + ": " + std::strerror(errno));
  }
  if (!in.empty() || !out.empty()) {
    ch.isFifo = true;
    ch.outFifo = out;
    if (!in.empty()) {
      // Held open for writing too (never written): a writer coming and going never
      // hangs the card's end up, and the open does not wait for one.
      const int fd = ::open(in.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
      if (fd < 0) return refuse("cannot open " + in + ": " + std::strerror(errno));
      if (::fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode)) {
        ::close(fd);
        return refuse(in + " is not a FIFO");
      }
      ch.fd = fd;
    }
    OpenOutFifoLocked(index);
    if (!ch.problem.empty()) {
      if (ch.fd >= 0) ::close(ch.fd);
      ch.fd = -1;
      ch.isFifo = false;
      ch.outFifo.clear();
      return false;
    }
    return true;
  }
  const int fd = ::open(ch.path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return refuse("cannot open " + ch.path + ": " + std::strerror(errno));
  if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) {
    ::close(fd);
    return refuse(ch.path + " is not a serial device, MIDI device or FIFO");
  }
  ch.isTty = isatty(fd) != 0;
  if (ch.isTty) {
    termios t{};
    if (tcgetattr(fd, &t) == 0) {
      cfmakeraw(&t);
      t.c_cflag |= CLOCAL | CREAD;
      tcsetattr(fd, TCSANOW, &t);
    }
  }
  ch.fd = fd;
  return true;
}

// The FIFO a channel sends on opens once a reader holds it (the far end may come later
// or go and come back); until then what the card sends on it leaves into nothing, as on
// a line with nothing plugged in, rather than waiting in the FIFO to arrive stale.
void HostCommCard::OpenOutFifoLocked(int index) {
  Channel& ch = m_channels[size_t(index)];
  if (ch.outFifo.empty() || ch.outFd >= 0) return;
  const int fd = ::open(ch.outFifo.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (errno != ENXIO && errno != EINTR) {
      ch.problem = "cannot open " + ch.outFifo + ": " + std::strerror(errno);
      Log("Host card: channel %d: %s", index, ch.problem.c_str());
      ch.outFifo.clear();
    }
    return;
  }
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode)) {
    ::close(fd);
    ch.problem = ch.outFifo + " is not a FIFO";
    Log("Host card: channel %d: %s", index, ch.problem.c_str());
    ch.outFifo.clear();
    return;
  }
  ch.outFd = fd;
}

bool HostCommCard::Open() {
  if (m_open.load()) return false;  // opened exclusively
  {
    std::lock_guard<PriorityMutex> lock(m_lock);
    m_wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wake < 0) return false;
    for (int i = 0; i < kCardChannels; ++i) OpenChannel(i);
    m_shareEnded = std::make_shared<CardEvent>();
    m_shareEnded->Set();
    m_count.store(0);
    m_spanFilled = 0;
  }
  m_stop.store(false);
  m_open.store(true);
  m_io = std::thread([this] { IoThread(); });
  if (m_fieldClock == FieldClock::kRealTime) m_clockThread = std::thread([this] { ClockThread(); });
  return true;
}

void HostCommCard::Close() {
  if (!m_open.exchange(false)) return;
  m_stop.store(true);
  WakeIo();
  if (m_io.joinable()) m_io.join();
  if (m_clockThread.joinable()) m_clockThread.join();
  std::lock_guard<PriorityMutex> lock(m_lock);
  for (Channel& ch : m_channels) {
    if (ch.fd >= 0 && !ch.sequencer) ::close(ch.fd);
    ch.sequencer.reset();
    if (ch.heldPeer >= 0) ::close(ch.heldPeer);
    if (ch.outFd >= 0) ::close(ch.outFd);
    ch.fd = ch.heldPeer = ch.outFd = -1;
    ch.isTty = ch.isFifo = false;
    ch.outFifo.clear();
    ch.ptyPath.clear();
    ch.isPty = false;
    ch.mode = 0;
    ch.rx.clear();
    ch.tx.clear();
    ch.message.clear();
    ch.echoTo = -1;
  }
  m_block = nullptr;
  if (m_shareEnded) m_shareEnded->Set();
  m_events.clear();
  if (m_ltcOut && !m_ltcOut->Close()) Log("Host card: the LTC output could not be completed");
  if (m_wake >= 0) ::close(m_wake);
  m_wake = -1;
}

int HostCommCard::StartService() { return kCardNotSupported; }

void HostCommCard::WakeIo() {
  if (m_wake < 0) return;
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(m_wake, &one, sizeof one);
}

std::shared_ptr<CardEvent> HostCommCard::EventLocked(const std::string& name) {
  auto& slot = m_events[name];
  if (!slot) slot = std::make_shared<CardEvent>();
  return slot;
}

std::shared_ptr<CardEvent> HostCommCard::OpenEvent(const std::string& name) {
  std::lock_guard<PriorityMutex> lock(m_lock);
  const auto it = m_events.find(name);
  return it == m_events.end() ? nullptr : it->second;
}

int HostCommCard::CreateEvents() {
  if (!m_open.load()) return kCardInvalidHandle;
  std::lock_guard<PriorityMutex> lock(m_lock);
  for (const char* name : {"TmRxEvent", "TcIoEvent", "TmVideoLineIrq", "TmMidiSyncRecv1", "TmMidiSyncRecv2"}) {
    EventLocked(name);
  }
  return kCardDone;
}

// --- Registers. ---

int HostCommCard::RegisterRead(const CardTransferBlock& in, uint8_t* out, uint32_t outSize, uint32_t* returned) {
  if (returned) *returned = 0;
  if (!m_open.load()) return kCardInvalidHandle;
  if (in.channel >= uint32_t(kCardChannels) || in.reg >= 16 || out == nullptr || outSize == 0) {
    return kCardInvalidParameter;
  }
  std::lock_guard<PriorityMutex> lock(m_lock);
  const Channel& ch = m_channels[in.channel];
  const bool latch = (ch.uart[3] & 0x80) != 0;
  uint8_t value = ch.uart[in.reg];
  if (latch && in.reg == 0) value = uint8_t(ch.divisor & 0xFF);
  if (latch && in.reg == 1) value = uint8_t(ch.divisor >> 8);
  out[0] = value;
  if (returned) *returned = 1;
  return kCardDone;
}

int HostCommCard::RegisterWrite(const CardTransferBlock& in) {
  if (!m_open.load()) return kCardInvalidHandle;
  if (in.channel >= uint32_t(kCardChannels) || in.reg >= 16) return kCardInvalidParameter;
  std::lock_guard<PriorityMutex> lock(m_lock);
  Channel& ch = m_channels[in.channel];
  const uint8_t value = in.data[0];
  const bool latch = (ch.uart[3] & 0x80) != 0;
  if (latch && in.reg == 0) {
    ch.divisor = uint16_t((ch.divisor & 0xFF00) | value);
  } else if (latch && in.reg == 1) {
    ch.divisor = uint16_t((ch.divisor & 0x00FF) | value << 8);
  } else {
    const uint8_t before = ch.uart[in.reg];
    ch.uart[in.reg] = value;
    if (in.reg == 3 && (value & 0x80) == 0 && before != value) ApplyLineSettingsLocked(int(in.channel));
    if (in.reg >= 8) Trace("channel %u register %u = %u", in.channel, in.reg, value);
  }
  return kCardDone;
}

void HostCommCard::ApplyLineSettingsLocked(int index) {
  Channel& ch = m_channels[size_t(index)];
  const uint8_t lcr = ch.uart[3];
  const int bits = 5 + (lcr & 3);
  const bool parity = (lcr & 0x08) != 0;
  const int kind = (lcr >> 4) & 3;
  const char parityLetter = !parity ? 'N' : kind == 0 ? 'O' : kind == 1 ? 'E' : kind == 2 ? 'M' : 'S';
  const int stops = (lcr & 0x04) ? 2 : 1;
  const int rate = RateOfDivisor(ch.divisor);
  Trace("channel %d divisor %u rate %d %d%c%d", index, ch.divisor, rate, bits, parityLetter, stops);
  if (ch.fd < 0 || !ch.isTty || rate == 0) return;
  termios t{};
  if (tcgetattr(ch.fd, &t) != 0) return;
  t.c_cflag &= ~tcflag_t(CSIZE | PARENB | PARODD | CSTOPB | CMSPAR);
  t.c_cflag |= CLOCAL | CREAD;
  t.c_cflag |= bits == 5 ? CS5 : bits == 6 ? CS6 : bits == 7 ? CS7 : CS8;
  if (parity) t.c_cflag |= PARENB | (kind == 0 || kind == 2 ? PARODD : 0) | (kind >= 2 ? CMSPAR : 0);
  if (stops == 2) t.c_cflag |= CSTOPB;
  const speed_t speed = StandardSpeed(rate);
  if (speed != B0) {
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
  }
  if (tcsetattr(ch.fd, TCSANOW, &t) != 0) {
    Log("Host card: channel %d: line settings not taken (%s)", index, std::strerror(errno));
    return;
  }
  if (speed == B0) {
    KernelTermios2 t2{};
    if (ioctl(ch.fd, kGetTermios2, &t2) == 0) {
      t2.c_cflag = (t2.c_cflag & ~kBaudMask) | kOtherBaud;
      t2.c_ispeed = t2.c_ospeed = speed_t(rate);
      if (ioctl(ch.fd, kSetTermios2, &t2) == 0) return;
    }
    Log("Host card: channel %d: the device does not take %d baud", index, rate);
  }
}

// --- Transmit and receive. ---

void HostCommCard::FlushLocked(int index) {
  Channel& ch = m_channels[size_t(index)];
  if (ch.sequencer) {
    // The sequencer takes whole events at once, or the client's queue is full.
    if (!ch.tx.empty() && !ch.sequencer->Send(ch.tx.data(), ch.tx.size())) {
      Log("Host card: channel %d: the sequencer did not take %zu bytes", index, ch.tx.size());
    } else if (m_sendTrace) {
      for (const uint8_t b : ch.tx) m_sendTrace(index, b);
    }
    ch.tx.clear();
    return;
  }
  if (ch.isFifo) {
    OpenOutFifoLocked(index);
    if (ch.outFd < 0) {
      ch.tx.clear();  // no reader: nothing to send to
      return;
    }
  }
  const int fd = ch.isFifo ? ch.outFd : ch.fd;
  while (!ch.tx.empty() && fd >= 0) {
    const ssize_t n = ch.isFifo ? WriteWithoutBrokenPipeSignal(fd, ch.tx.data(), ch.tx.size())
                                : ::write(fd, ch.tx.data(), ch.tx.size());
    if (n < 0 && ch.isFifo && errno == EPIPE) {
      // The reader went: its FIFO opens again once another holds it.
      ::close(ch.outFd);
      ch.outFd = -1;
      ch.tx.clear();
      return;
    }
    if (n <= 0) break;
    if (m_sendTrace) {
      for (ssize_t k = 0; k < n; ++k) m_sendTrace(index, ch.tx[size_t(k)]);
    }
    ch.tx.erase(ch.tx.begin(), ch.tx.begin() + n);
  }
}

void HostCommCard::WriteLocked(int index, const uint8_t* bytes, std::size_t n) {
  Channel& ch = m_channels[size_t(index)];
  if (!ConnectedLocked(ch)) return;  // an unconnected channel: the bytes leave into nothing
  if (ch.tx.size() + n > kTxLimit) {
    Log("Host card: channel %d: transmit overrun, %zu bytes dropped", index, n);
    return;
  }
  const bool wasEmpty = ch.tx.empty();
  ch.tx.insert(ch.tx.end(), bytes, bytes + n);
  FlushLocked(index);
  if (wasEmpty && !ch.tx.empty()) WakeIo();
}

int HostCommCard::Transmit(const CardTransferBlock& in, uint32_t inSize) {
  if (!m_open.load()) return kCardInvalidHandle;
  if (inSize != sizeof(CardTransferBlock) || in.channel >= uint32_t(kCardChannels) || in.count > kCardTransferData) {
    return kCardInvalidParameter;
  }
  if (in.count == 0) return kCardDone;
  std::lock_guard<PriorityMutex> lock(m_lock);
  WriteLocked(int(in.channel), in.data, in.count);
  return kCardPending;
}

int HostCommCard::Receive(const uint8_t* in, uint8_t* out, uint32_t outSize, uint32_t* returned) {
  if (returned) *returned = 0;
  if (!m_open.load()) return kCardInvalidHandle;
  uint32_t channel;
  std::memcpy(&channel, in + 12, 4);
  if (channel >= uint32_t(kCardChannels)) return kCardInvalidParameter;
  std::lock_guard<PriorityMutex> lock(m_lock);
  Channel& ch = m_channels[channel];
  uint32_t n = 0;
  while (n < outSize && !ch.rx.empty()) {
    out[n++] = ch.rx.front();
    ch.rx.pop_front();
  }
  if (returned) *returned = n;
  const auto it = m_events.find(CardPortEventName(int(channel)));
  if (it != m_events.end()) {
    it->second->Reset();
    if (!ch.rx.empty()) it->second->Set();
  }
  return kCardDone;
}

void HostCommCard::ReceivedLocked(int index, const uint8_t* bytes, std::size_t n) {
  Channel& ch = m_channels[size_t(index)];
  const int64_t nowUs = SteadyMicroseconds();
  for (std::size_t i = 0; i < n; ++i) {
    const uint8_t b = bytes[i];
    if (m_byteTrace) m_byteTrace(index, b);
    if (ch.echoTo >= 0) WriteLocked(ch.echoTo, &b, 1);
    if (ch.rx.size() >= kRxLimit) {
      ch.rx.pop_front();
      Log("Host card: channel %d: receive overrun", index);
    }
    ch.rx.push_back(b);
    if (ch.mode == kModeMidiSync1 || ch.mode == kModeMidiSync2) {
      MidiInputLocked(index, b);
      continue;
    }
    const bool ninePin = ch.mode == kModeSonyPacket || ch.mode == kModeSonyReply || ch.mode == kModeSonyCatch;
    if (!ninePin) continue;
    if (!ch.message.empty() && nowUs - ch.lastByteUs > kMessageGapUs) ch.message.clear();
    ch.lastByteUs = nowUs;
    ch.message.push_back(b);
    const std::size_t length = 3 + (ch.message[0] & 0x0F);
    if (ch.message.size() == length) {
      const std::vector<uint8_t> message = std::move(ch.message);
      ch.message.clear();
      if (Checksum(message.data(), length - 1) == message[length - 1]) MessageLocked(index, message);
    }
  }
  if (n == 0) return;
  if (ch.mode != kModeNone && ch.mode != kModeTimer) {
    const auto it = m_events.find(CardPortEventName(index));
    if (it != m_events.end()) it->second->Set();
  }
  const auto rx = m_events.find("TmRxEvent");
  if (rx != m_events.end()) rx->second->Set();
}

void HostCommCard::MessageLocked(int index, const std::vector<uint8_t>& message) {
  Channel& ch = m_channels[size_t(index)];
  const uint32_t count = m_count.load();
  if (m_block != nullptr && m_block->signature == kSharedSignature) {
    CardChannelData& data = m_block->channelData[index];
    const int32_t at = data.queueIndex >= 0 && data.queueIndex < 16 ? data.queueIndex : 0;
    data.queue[at].command = int32_t((message[0] & 0xF0) << 4) + message[1];
    data.queue[at].data = message.size() > 3 ? message[2] : 0;
    data.queue[at].count = int32_t(count);
    data.queueIndex = (at + 1) % 16;
    // The field of an edit controller's Edit On and Edit Off, for the 9-pin slave.
    if (message[0] == 0x20 && message[1] == 0x65) data.editOnCount = int32_t(count);
    if (message[0] == 0x20 && message[1] == 0x64) data.editOffCount = int32_t(count);
  }
  if (ch.mode == kModeSonyReply) SonyReplyLocked(index, message);
  if (ch.mode == kModeSonyCatch) CatchTimeLocked(index, message);
}

void HostCommCard::SonyReplyLocked(int index, const std::vector<uint8_t>& message) {
  static const CardReplyBlock kEmpty = [] {
    CardReplyBlock b{};
    b.deviceTypeHigh = 0x20;
    b.deviceTypeLow = 0x25;
    return b;
  }();
  const CardReplyBlock& r = m_block != nullptr ? m_block->reply[index] : kEmpty;
  const uint8_t cmd1 = message[0], cmd2 = message[1];
  const int dataCount = cmd1 & 0x0F;
  std::vector<uint8_t> out;
  out.reserve(24);
  if (cmd1 == 0x00 && cmd2 == 0x11) {
    out = {0x12, 0x11, r.deviceTypeHigh, r.deviceTypeLow};
  } else if ((cmd1 & 0xF0) == 0x60 && cmd2 == 0x0C) {
    out = {0x74, 0x04};
    AppendTime(out, r.currentFrame, r.currentFps, r.currentDrop != 0);
  } else if ((cmd1 & 0xF0) == 0x60 && cmd2 == 0x31) {
    out = {0x74, 0x31};
    AppendTime(out, r.prerollFrame, r.prerollFps, r.prerollDrop != 0);
  } else if ((cmd1 & 0xF0) == 0x60 && cmd2 == 0x10) {
    out = {0x74, 0x10};
    AppendTime(out, r.inFrame, r.inFps, r.inDrop != 0);
  } else if ((cmd1 & 0xF0) == 0x60 && cmd2 == 0x11) {
    out = {0x74, 0x11};
    AppendTime(out, r.outFrame, r.outFps, r.outDrop != 0);
  } else if ((cmd1 & 0xF0) == 0x60 && cmd2 == 0x36) {
    out = {0x71, 0x36, 0x00};
  } else if ((cmd1 & 0xF0) == 0x60 && cmd2 == 0x20 && dataCount >= 1) {
    const int start = message[2] >> 4;
    int n = message[2] & 0x0F;
    if (start + n > 16) n = 16 - start;  // only the 16 status bytes exist
    out = {uint8_t(0x70 + n), 0x20};
    out.insert(out.end(), r.status + start, r.status + start + n);
  } else if ((cmd1 & 0xF0) == 0x60 && cmd2 == 0x30) {
    // As many edit-preset bytes as the request byte's low nibble asks for, at most two
    // (a request without its byte asks for none).
    const int asked = dataCount >= 1 ? (message[2] & 0x0F) : 0;
    const int b = asked > 2 ? 2 : asked;
    out = {uint8_t(0x70 + b), 0x30};
    if (b >= 1) out.push_back(r.editPreset);
    if (b == 2) out.push_back(r.recordPreset);
  } else {
    out = {0x10, 0x01};
  }
  out.push_back(Checksum(out.data(), out.size()));
  WriteLocked(index, out.data(), out.size());
}

void HostCommCard::CatchTimeLocked(int index, const std::vector<uint8_t>& message) {
  if (message[0] != 0x74 || (message[1] != 0x04 && message[1] != 0x06 && message[1] != 0x14)) return;
  if (m_block == nullptr || (m_block->signature != kSharedSignature && m_block->signature != kSharedSignatureOld)) {
    return;
  }
  CardTimecodeBlock& tc = m_block->portBlock[index];
  if (tc.fps == 0) {
    Log("catchReceivedTimeFps is 0");
    return;
  }
  int f, s, m, h;
  if (!FromBcd(message[2] & 0x3F, &f) || !FromBcd(message[3] & 0x7F, &s) || !FromBcd(message[4] & 0x7F, &m) ||
      !FromBcd(message[5] & 0x3F, &h) || f >= tc.fps || s >= 60 || m >= 60 || h >= 24) {
    return;
  }
  const uint32_t count = m_count.load();
  const int64_t frame = LabelToFrame(h, m, s, f, tc.fps, tc.drop != 0);
  tc.caughtFrame = int32_t(frame);
  tc.frameOffset = int32_t(int64_t(count / 2) - frame);
  tc.caughtCount = int32_t(count);
  tc.caughtStamp = NowMs();
}

// --- MIDI timecode. ---

void HostCommCard::MidiInputLocked(int index, uint8_t byte) {
  Channel& ch = m_channels[size_t(index)];
  if (ch.afterQuarter && byte < 0x80 && (byte >> 4) == 0) ch.firstQuarterMs = NowMs();
  ch.afterQuarter = byte == 0xF1;
  const uint32_t count = m_count.load();
  const MidiReceiver::Event e = ch.midi.Take(byte);
  if (byte == 0xFE && m_block != nullptr && m_block->signature == kSharedSignature)
    m_block->channelData[index].activeSensing++;
  switch (e.kind) {
    case MidiReceiver::Kind::kQuarterFrameTime:
      MidiTimecodeLocked(index, e.time, true, ch.firstQuarterMs, count);
      break;
    case MidiReceiver::Kind::kFullFrame:
    case MidiReceiver::Kind::kLocate:
      MidiTimecodeLocked(index, e.time, false, NowMs(), count);
      break;
    case MidiReceiver::Kind::kOverflow:
      Log("MMC Read overflow.");
      break;
    default:
      break;
  }
}

// A time received on a MIDI unit: the unit's last timecode and running flag, the rate in
// the channel data and, like caught timecode, the frame (two frames on for a run of
// quarter frames, which took two frames to send) in the port block.
void HostCommCard::MidiTimecodeLocked(int index, const MtcTime& time, bool running, int64_t stampMs,
                                      uint32_t count) {
  const int unit = m_channels[size_t(index)].mode == kModeMidiSync1 ? 0 : 1;
  int fps;
  bool drop;
  MtcRateOf(time.rateCode, &fps, &drop);
  std::array<uint8_t, 16>& s = m_midiSync[unit];
  s[11] = time.frames, s[12] = time.seconds, s[13] = time.minutes, s[14] = time.hours;
  s[15] = running ? 1 : 0;
  const LtcRate rate = fps == 24 ? LtcRate::Fps24() : fps == 25 ? LtcRate::Fps25()
                       : drop   ? LtcRate::Fps2997Drop()
                                : LtcRate::Fps30();
  LtcFrame label;
  label.hours = time.hours, label.minutes = time.minutes, label.seconds = time.seconds, label.frames = time.frames;
  label.drop = drop;
  int32_t frame = label.ToFrameOfDay(rate);
  if (frame < 0) {
    Log("Host card: MIDI unit %d: impossible timecode %02d:%02d:%02d:%02d", unit, time.hours, time.minutes,
        time.seconds, time.frames);
    return;
  }
  if (running) frame = (frame + 2) % rate.FramesPerDay();
  if (m_block != nullptr && m_block->signature == kSharedSignature) {
    CardChannelData& data = m_block->channelData[index];
    data.midiRate = uint8_t(fps);
    data.midiDrop = drop ? 1 : 0;
    data.midiRunning = running ? 1 : 0;
    CardTimecodeBlock& tc = m_block->portBlock[index];
    tc.caughtFrame = frame;
    tc.frameOffset = int32_t((count + 1) / 2) - frame;
    tc.caughtStamp = stampMs;
    tc.caughtCount = int32_t(count);
  }
  if (running) {
    const auto it = m_events.find(unit == 0 ? "TmMidiSyncRecv1" : "TmMidiSyncRecv2");
    if (it != m_events.end()) it->second->Set();
  }
}

// A quarter frame every quarter of a frame on each unit switched on (byte 4 below 12;
// the program's locate updates leave it so), on the unit's own channel (6 or 7), of the
// time in its locate bytes (frames, seconds, minutes, hours) taken at piece 0: the
// first of a field's two at the interrupt, the second half a field later. `pieces` 1
// sends the owed second one (half a field on), 2 a field's first (after any still owed).
void HostCommCard::MtcOutputLocked(int pieces) {
  for (int unit = 0; unit < 2; ++unit) {
    const std::array<uint8_t, 16>& s = m_midiSync[unit];
    const int channel = unit == 0 ? 6 : 7;
    if (s[4] >= kCardChannels || !ConnectedLocked(m_channels[size_t(channel)])) {
      m_mtcPiece[unit] = 0;
      m_mtcOwed[unit] = false;
      continue;
    }
    const bool field = pieces == 2;
    int send = field ? (m_mtcOwed[unit] ? 2 : 1) : (m_mtcOwed[unit] ? 1 : 0);
    m_mtcOwed[unit] = field;
    for (; send > 0; --send) {
      if (m_mtcPiece[unit] == 0) {
        const int fps = s[6] == 29 ? 30 : s[6] ? s[6] : 25;
        m_mtcRun[unit] = MtcTime{uint8_t(s[10] & 0x1F), s[9], s[8], s[7], MtcRateCode(fps, s[6] == 29)};
      }
      const std::array<uint8_t, 16> qf = MtcQuarterFrames(m_mtcRun[unit]);
      WriteLocked(channel, qf.data() + 2 * m_mtcPiece[unit], 2);
      m_mtcPiece[unit] = (m_mtcPiece[unit] + 1) % 8;
    }
  }
}

void HostCommCard::StepHalfField() {
  if (!m_open.load()) return;
  std::lock_guard<PriorityMutex> lock(m_lock);
  MtcOutputLocked(1);
}

// --- LTC. ---

void HostCommCard::SetLtcInput(std::unique_ptr<LtcAudioInput> input) {
  std::lock_guard<PriorityMutex> lock(m_lock);
  m_ltcIn = std::move(input);
  m_ltcDecoder = m_ltcIn ? std::make_unique<LtcDecoder>(m_ltcIn->GetSampleRate()) : nullptr;
  m_ltcInOwed = 0;
  m_ltcInSamples = 0;
}

void HostCommCard::SetLtcOutput(std::unique_ptr<LtcAudioOutput> output) {
  std::lock_guard<PriorityMutex> lock(m_lock);
  m_ltcOut = std::move(output);
  m_ltcEncoder = m_ltcOut ? std::make_unique<LtcEncoder>(m_ltcOut->GetSampleRate(), LtcRate::Fps25()) : nullptr;
}

int64_t HostCommCard::GetLtcRefused() const {
  std::lock_guard<PriorityMutex> lock(m_lock);
  return m_ltcRefused;
}

int64_t HostCommCard::GetLtcGenerated() const {
  std::lock_guard<PriorityMutex> lock(m_lock);
  return m_ltcGenerated;
}

double HostCommCard::FieldPeriodUsLocked() const {
  const double num = m_rateNumerator > 0 ? m_rateNumerator : m_videoNumerator;
  const double den = m_rateNumerator > 0 ? m_rateDenominator : m_videoDenominator;
  return 1e6 * den / (num * (m_perFrame ? 1 : 2));
}

// The rate the divisor register (182) sets: 3731 23.976, 3728 24, 3579 25, 2982 30,
// 2985 29.97 (drop-frame as the caller says).
LtcRate HostCommCard::ChipRateLocked(bool drop) const {
  switch (m_ltcDivisor) {
    case 3731: return {24, false, 24000.0 / 1001.0};
    case 3728: return LtcRate::Fps24();
    case 2982: return LtcRate::Fps30();
    case 2985: return {30, drop, 30000.0 / 1001.0};
    default: return LtcRate::Fps25();
  }
}

// A field's worth of the LTC input; each good frame goes into the LTC block (when the
// program shares memory and has set the block's rate), stamped at its sync word.
void HostCommCard::LtcReadLocked(uint32_t count, int64_t stampUs) {
  if (!m_ltcIn || !m_ltcDecoder) return;
  const double rate = m_ltcIn->GetSampleRate();
  m_ltcInOwed += rate * FieldPeriodUsLocked() / 1e6;
  const std::size_t want = std::size_t(m_ltcInOwed);
  m_ltcInOwed -= double(want);
  m_ltcInBuffer.resize(want);
  const std::size_t got = want ? m_ltcIn->Read(m_ltcInBuffer.data(), want) : 0;
  CardTimecodeBlock* block = m_block != nullptr && (m_block->signature == kSharedSignature ||
                                                    m_block->signature == kSharedSignatureOld)
                                 ? &m_block->ltcBlock
                                 : nullptr;
  LtcRate blockRate = ChipRateLocked(block && block->drop);
  if (block && block->fps != 0) {
    if (block->fps == 24) blockRate = LtcRate::Fps24();
    else if (block->fps == 25) blockRate = LtcRate::Fps25();
    else blockRate = block->drop ? LtcRate::Fps2997Drop() : ChipRateLocked(false);
  }
  m_ltcDecoder->SetRate(blockRate);
  m_ltcFrames.clear();
  m_ltcDecoder->Decode(m_ltcInBuffer.data(), got, m_ltcFrames);
  if (got < want) m_ltcDecoder->Finish(m_ltcFrames);  // the file ended
  m_ltcInSamples += int64_t(got);
  if (block == nullptr || block->fps == 0) return;
  const double latency = m_ltcIn->GetLatencySamples();
  const double samplesPerField = rate * FieldPeriodUsLocked() / 1e6;
  for (const LtcDecodedFrame& d : m_ltcFrames) {
    const int32_t frame = d.frame.ToFrameOfDay(blockRate);
    if (frame < 0 || (blockRate.fps == 30 && d.frame.drop != blockRate.drop)) {
      ++m_ltcRefused;
      continue;
    }
    // The sync word's time: this field's stamp less the samples read after it and those
    // the input still holds back (a live input's latency). The frame counts as read at
    // this field, as the chip's would, less the whole fields the input held it back.
    const double after = double(m_ltcInSamples) - d.syncSample + latency;
    const int64_t stamp = stampUs - int64_t(after / rate * 1e6);
    const uint32_t late = uint32_t(std::max(0.0, latency / samplesPerField));
    const uint32_t at = late < count ? count - late : 1;
    block->caughtFrame = frame;
    block->frameOffset = int32_t((at + 1) / 2) - frame - 1;
    block->ltcFlag = d.frame.colour ? 1 : 0;
    block->caughtStamp = stamp / 1000;
    block->caughtCount = int32_t(at);
  }
}

// One frame of the LTC output while the chip runs (register 52 non-zero): the LTC
// block's output frame, or the digits written last; silence otherwise.
void HostCommCard::LtcGenerateLocked(uint32_t count) {
  if (!m_ltcOut || !m_ltcEncoder) return;
  const auto mode = m_tcRegisters.find(52);
  const bool running = mode != m_tcRegisters.end() && mode->second != 0;
  const CardTimecodeBlock* block = m_block != nullptr && (m_block->signature == kSharedSignature ||
                                                          m_block->signature == kSharedSignatureOld)
                                       ? &m_block->ltcBlock
                                       : nullptr;
  std::optional<LtcFrame> frame;
  LtcRate rate = ChipRateLocked(false);
  if (block && block->fps != 0 && block->outputValid) {
    rate = ChipRateLocked(block->drop != 0);
    if (block->fps == 24 || block->fps == 25) rate = block->fps == 24 ? LtcRate::Fps24() : LtcRate::Fps25();
    const int32_t value = block->outputRelative ? int32_t(count / 2) - block->outputValue : block->outputValue;
    frame = LtcFrame::FromFrameOfDay(value, rate);
  } else if (m_ltcDigitsValid) {
    const uint8_t* d = m_ltcDigits.data();
    LtcFrame f;
    f.frames = uint8_t((d[1] & 3) * 10 + (d[0] & 15));
    f.seconds = uint8_t((d[3] & 7) * 10 + (d[2] & 15));
    f.minutes = uint8_t((d[5] & 7) * 10 + (d[4] & 15));
    f.hours = uint8_t((d[7] & 3) * 10 + (d[6] & 15));
    f.drop = (d[1] & 4) != 0;
    rate = ChipRateLocked(f.drop);
    if (f.IsValid(rate)) frame = f;
  }
  m_ltcEncoder->SetRate(rate);
  m_ltcOutBuffer.clear();
  if (running && frame) {
    m_ltcEncoder->Encode(*frame, m_ltcOutBuffer);
    ++m_ltcGenerated;
  } else {
    const double samples = m_ltcOut->GetSampleRate() / rate.framesPerSecond;
    m_ltcEncoder->Silence(int64_t(std::lround(samples)), m_ltcOutBuffer);
  }
  if (!m_ltcOut->Write(m_ltcOutBuffer.data(), m_ltcOutBuffer.size())) Log("Host card: LTC output failed");
}

// --- The field clock. ---

void HostCommCard::StepField() {
  if (!m_open.load()) return;
  const int64_t stamp = m_clock();
  std::shared_ptr<CardEvent> vsync;
  {
    std::lock_guard<PriorityMutex> lock(m_lock);
    FieldLocked(stamp);
    const auto it = m_events.find("TmVideoLineIrq");
    if (it != m_events.end()) vsync = it->second;
  }
  if (vsync) vsync->Set();
}

void HostCommCard::FieldLocked(int64_t stampUs) {
  const uint32_t count = m_count.load() + 1;
  const bool first = m_perFrame || (count & 1) != 0;
  // The span of the last ten interrupts, in microseconds.
  for (std::size_t i = m_spanStamps.size() - 1; i > 0; --i) m_spanStamps[i] = m_spanStamps[i - 1];
  m_spanStamps[0] = stampUs;
  if (m_spanFilled < int(m_spanStamps.size())) ++m_spanFilled;
  if (m_block != nullptr) {
    const int64_t ms = stampUs / 1000;
    CardVsyncEntry& e = m_block->ring[count % kVsyncRingEntries];
    e.count = count;
    e.stampLow = uint32_t(uint64_t(ms) & 0xFFFFFFFFu);
    e.stampHigh = (uint32_t(uint64_t(ms) >> 32) & ~kVsyncFirstFieldBit) | (first ? kVsyncFirstFieldBit : 0);
    StoreCardField(m_block->fieldAccurate, uint8_t(m_perFrame ? 0 : 1));
    StoreCardField(m_block->perFrame, uint8_t(m_perFrame ? 1 : 0));
    StoreCardField(m_block->interruptSpan, m_reportsSpan && m_spanFilled == int(m_spanStamps.size())
                                               ? uint64_t(m_spanStamps[0] - m_spanStamps[10])
                                               : uint64_t(0));
    StoreVsyncCount(m_block, count);
  }
  m_count.store(count);
  // The quarter frames leave first: they are the field's timing, which the LTC
  // decoding of the field's audio would only delay.
  MtcOutputLocked(2);
  LtcReadLocked(count, stampUs);
  if (first) {
    FrameServicesLocked(count);
    LtcGenerateLocked(count);
  }
}

void HostCommCard::FrameServicesLocked(uint32_t count) {
  if (m_block == nullptr) return;
  const bool portBlocks = m_block->signature == kSharedSignature || m_block->signature == kSharedSignatureOld;
  for (int i = 0; i < kCardChannels; ++i) {
    Channel& ch = m_channels[size_t(i)];
    if (!portBlocks) break;
    CardTimecodeBlock& tc = m_block->portBlock[i];
    if (tc.senseCountdown != 0) {
      --tc.senseCountdown;
      const uint8_t sense[4] = {0x61, 0x0C, tc.senseData, uint8_t(0x61 + 0x0C + tc.senseData)};
      WriteLocked(i, sense, sizeof sense);
    }
    if (ch.mode != kModeSonyReply) continue;
    CardReplyBlock& r = m_block->reply[i];
    if ((r.status[1] & 0x01) == 0 || (r.status[2] & 0x80) == 0) continue;
    const int fps = r.currentFps ? r.currentFps : 25;
    const int64_t day = DayFrames(fps, r.currentDrop != 0);
    int64_t frame = (int64_t(r.currentFrame) + 1) % day;
    if (tc.outputValid) {
      const int64_t alternative = tc.outputRelative ? int64_t(count / 2) - tc.outputValue : tc.outputValue;
      if (alternative != frame) Log("alternative != frames_ %d %d ", int(alternative), int(frame));
      frame = ((alternative % day) + day) % day;
    }
    r.currentFrame = int32_t(frame);
  }
}

void HostCommCard::ClockThread() {
  AskRealTime(80);
  PreciseWaiter waiter(CurrentThreadIsRealTime());
  std::unique_ptr<CpuLatencyRequest> awake;  // held while MIDI timecode is sent
  auto nsOf = [](const timespec& t) { return int64_t(t.tv_sec) * 1000000000LL + t.tv_nsec; };
  timespec next{};
  clock_gettime(CLOCK_MONOTONIC, &next);
  while (!m_stop.load()) {
    int64_t periodNs;
    bool sendingTimecode = false;
    {
      std::lock_guard<PriorityMutex> lock(m_lock);
      const int64_t num = m_rateNumerator > 0 ? m_rateNumerator : m_videoNumerator;
      const int64_t den = m_rateNumerator > 0 ? m_rateDenominator : m_videoDenominator;
      periodNs = 1000000000LL * den / (num * (m_perFrame ? 1 : 2));
      for (int unit = 0; unit < 2; ++unit) {
        const int channel = unit == 0 ? 6 : 7;
        if (m_midiSync[unit][4] < kCardChannels && ConnectedLocked(m_channels[size_t(channel)])) sendingTimecode = true;
      }
    }
    // A quarter frame is due every 10 ms or less: while they are sent, the waits may start
    // their spin as early as the wake-ups' lateness asks, up to 2 ms.
    waiter.SetLeadBound(sendingTimecode ? kTimecodeLeadBoundNs : kPreciseSpinNs);
    // Nor may the processor the clock sleeps on be halted when the quarter frame falls due.
    if (sendingTimecode && !awake) {
      awake = std::make_unique<CpuLatencyRequest>(0);
      if (awake->IsHeld()) Log("Host card: processors kept from deep idle while MIDI timecode is sent");
    } else if (!sendingTimecode && awake) {
      awake.reset();
    }
    int64_t ns = next.tv_nsec + periodNs;
    next.tv_sec += ns / 1000000000LL;
    next.tv_nsec = ns % 1000000000LL;
    waiter.SleepUntil(nsOf(next));
    if (m_stop.load()) break;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const int64_t late = (now.tv_sec - next.tv_sec) * 1000000000LL + (now.tv_nsec - next.tv_nsec);
    if (late > periodNs * 4) next = now;  // a long stall: start the beat again
    StepField();
    FieldObserver observer;
    bool owed;
    {
      std::lock_guard<PriorityMutex> lock(m_lock);
      observer = m_fieldObserver;
      owed = m_mtcOwed[0] || m_mtcOwed[1];
    }
    if (observer) observer(m_count.load(), late);
    if (owed) {
      // The field's second quarter frame, half a field on.
      timespec half = next;
      const int64_t halfNs = half.tv_nsec + periodNs / 2;
      half.tv_sec += halfNs / 1000000000LL;
      half.tv_nsec = halfNs % 1000000000LL;
      waiter.SleepUntil(nsOf(half));
      if (m_stop.load()) break;
      StepHalfField();
    }
  }
}

// --- The card's channel thread. ---

void HostCommCard::IoThread() {
  AskRealTime(70);
  std::vector<pollfd> fds;
  std::vector<int> owners;
  uint8_t buffer[4096];
  while (!m_stop.load()) {
    fds.clear();
    owners.clear();
    fds.push_back({m_wake, POLLIN, 0});
    owners.push_back(-1);
    {
      std::lock_guard<PriorityMutex> lock(m_lock);
      for (int i = 0; i < kCardChannels; ++i) {
        const Channel& ch = m_channels[size_t(i)];
        if (ch.isFifo) {
          // A FIFO pair: the one read, and the one sent on while bytes wait for room.
          if (ch.fd >= 0) fds.push_back({ch.fd, POLLIN, 0}), owners.push_back(i);
          if (ch.outFd >= 0 && !ch.tx.empty()) fds.push_back({ch.outFd, POLLOUT, 0}), owners.push_back(i);
          continue;
        }
        if (ch.fd < 0) continue;
        fds.push_back({ch.fd, short(POLLIN | (ch.tx.empty() ? 0 : POLLOUT)), 0});
        owners.push_back(i);
      }
    }
    const int ready = ::poll(fds.data(), fds.size(), 200);
    if (ready <= 0) continue;
    if (fds[0].revents & POLLIN) {
      uint64_t value;
      [[maybe_unused]] const ssize_t n = ::read(m_wake, &value, sizeof value);
    }
    std::lock_guard<PriorityMutex> lock(m_lock);
    for (std::size_t k = 1; k < fds.size(); ++k) {
      const int i = owners[k];
      Channel& ch = m_channels[size_t(i)];
      if (ch.isFifo && ch.outFd >= 0 && fds[k].fd == ch.outFd && fds[k].fd != ch.fd) {
        // Room again, or the reader gone (the write then says so).
        if (fds[k].revents & (POLLOUT | POLLERR | POLLHUP)) FlushLocked(i);
        continue;
      }
      if (ch.fd != fds[k].fd) continue;
      if (fds[k].revents & POLLOUT) FlushLocked(i);
      if (ch.sequencer && (fds[k].revents & (POLLIN | POLLHUP | POLLERR))) {
        m_sequencerIn.clear();
        if (!ch.sequencer->Receive(m_sequencerIn)) {
          Log("Host card: channel %d: the sequencer port failed", i);
          ch.sequencer.reset();
          ch.fd = -1;
        } else if (!m_sequencerIn.empty()) {
          ReceivedLocked(i, m_sequencerIn.data(), m_sequencerIn.size());
        }
        continue;
      }
      if (fds[k].revents & (POLLIN | POLLHUP | POLLERR)) {
        const ssize_t n = ::read(ch.fd, buffer, sizeof buffer);
        const bool idle = n < 0 && (errno == EAGAIN || errno == EINTR);
        if (n > 0) {
          ReceivedLocked(i, buffer, std::size_t(n));
        } else if (!idle || (fds[k].revents & (POLLHUP | POLLERR)) != 0) {
          // The line has gone (a closed peer device): stop polling it rather than spin.
          Log("Host card: channel %d: %s closed", i, ch.isPty ? ch.ptyPath.c_str() : ch.path.c_str());
          ::close(ch.fd);
          ch.fd = -1;
        }
      }
    }
  }
}

// --- Notification, version, sharing. ---

int HostCommCard::SetDebug(bool on, uint32_t mask) {
  if (!m_open.load()) return kCardInvalidHandle;
  if (on) Log("Debug mask = %8.8x", mask);
  return kCardDone;
}

int HostCommCard::GetVersion(uint8_t* out, uint32_t outSize, uint32_t* returned) {
  if (returned) *returned = 0;
  if (!m_open.load()) return kCardInvalidHandle;
  if (out == nullptr || outSize < 2) return kCardInvalidParameter;
  out[0] = uint8_t(m_version & 0xFF);
  out[1] = 4;  // board revision: tri-level sync available
  uint32_t n = 2;
  if (outSize > 2) out[n++] = uint8_t(m_version >> 8);
  if (returned) *returned = n;
  return kCardDone;
}

int HostCommCard::SetReadNotify(int32_t channel, int32_t mode) {
  if (!m_open.load()) return kCardInvalidHandle;
  if (channel >= kCardChannels || mode < 0 || mode > kModeSonyCatch) return kCardInvalidParameter;
  if (channel < 0) return kCardDone;  // a global setting: nothing of it is used here
  std::lock_guard<PriorityMutex> lock(m_lock);
  if (mode == kModeMidiSync1 || mode == kModeMidiSync2) {
    for (int i = 0; i < kCardChannels; ++i) {
      if (i != channel && m_channels[size_t(i)].mode == mode) m_channels[size_t(i)].mode = kModeNone;
    }
  }
  Channel& ch = m_channels[size_t(channel)];
  ch.mode = mode;
  ch.message.clear();
  if (mode != kModeNone && mode != kModeTimer) EventLocked(CardPortEventName(channel));
  return kCardDone;
}

int HostCommCard::ShareMemory(CardSharedBlock* block, uint32_t size) {
  if (!m_open.load()) return kCardInvalidHandle;
  if (block == nullptr || size < 680) return kCardInvalidParameter;
  const uint32_t signature = block->signature;
  if (signature != 0x5AA55AA5 && signature != 0x5AA55BA6 && signature != kSharedSignatureOld &&
      signature != kSharedSignature) {
    return kCardInvalidParameter;
  }
  if ((signature == kSharedSignature && size < kSharedBlockSize) ||
      (signature == kSharedSignatureOld && size < offsetof(CardSharedBlock, channelData))) {
    return kCardInvalidParameter;
  }
  std::lock_guard<PriorityMutex> lock(m_lock);
  if (m_block != nullptr) return kCardInvalidParameter;
  m_block = block;
  m_shareEnded->Reset();
  return kCardPending;
}

void HostCommCard::CancelMemoryShare() {
  std::lock_guard<PriorityMutex> lock(m_lock);
  m_block = nullptr;
  if (m_shareEnded) m_shareEnded->Set();
}

bool HostCommCard::WaitMemoryShareEnded(uint32_t ms) {
  std::shared_ptr<CardEvent> ended;
  {
    std::lock_guard<PriorityMutex> lock(m_lock);
    ended = m_shareEnded;
  }
  return !ended || ended->Wait(ms);
}

// --- Timecode chip, video mode, echo, MIDI sync. ---

int HostCommCard::TimecodeRead(uint8_t port, uint8_t* value) {
  if (!m_open.load()) return kCardInvalidHandle;
  std::lock_guard<PriorityMutex> lock(m_lock);
  *value = port == 0 ? m_tcControl : port == 3 ? m_tcRegisters[m_tcSelected] : uint8_t(m_tcSelected);
  return kCardDone;
}

int HostCommCard::TimecodeWrite(const CardTransferBlock& in, uint32_t* returned) {
  if (returned) *returned = 0;
  if (!m_open.load()) return kCardInvalidHandle;
  if (in.reg > 3) return kCardInvalidParameter;
  std::lock_guard<PriorityMutex> lock(m_lock);
  const uint8_t value = in.data[0];
  if (in.reg == 0) {
    m_tcControl = value;
    Trace("timecode control = %u", value);
  } else if (in.reg == 2) {
    m_tcSelected = value;
    m_divisorBytes = 0;
  } else if (in.reg == 3) {
    if (m_tcSelected == 182) {
      // The LTC bit-clock divisor: low byte, then high byte.
      if (m_divisorBytes == 0) {
        m_ltcDivisor = value;
        m_divisorBytes = 1;
      } else {
        m_ltcDivisor = uint16_t(m_ltcDivisor | value << 8);
        m_divisorBytes = 0;
        Trace("timecode register 182 LTC divisor %u", m_ltcDivisor);
      }
    } else {
      m_tcRegisters[m_tcSelected] = value;
      Trace("timecode register %d = %u", m_tcSelected, value);
    }
  }
  if (returned) *returned = 1;
  return kCardDone;
}

int HostCommCard::LtcWrite(const uint8_t* digits, uint32_t* returned) {
  if (returned) *returned = 0;
  if (!m_open.load()) return kCardInvalidHandle;
  if (digits == nullptr) return kCardInvalidParameter;
  {
    std::lock_guard<PriorityMutex> lock(m_lock);
    std::memcpy(m_ltcDigits.data(), digits, 8);
    m_ltcDigitsValid = true;
    Trace("ltc digits %u %u %u %u %u %u %u %u", digits[0], digits[1], digits[2], digits[3], digits[4], digits[5],
          digits[6], digits[7]);
  }
  if (returned) *returned = 24;
  return kCardDone;
}

int HostCommCard::VideoModeExchange(uint8_t* io) {
  if (!m_open.load()) return kCardInvalidHandle;
  std::shared_ptr<CardEvent> vsync;
  {
    std::lock_guard<PriorityMutex> lock(m_lock);
    const uint16_t flags = uint16_t(io[0] | io[1] << 8);
    if (flags & 1) {
      m_tcControl = io[2];
      Trace("timecode control = %u", io[2]);
    }
    if (flags & 2) {
      m_tcRegisters[50] = io[4];
      Trace("timecode register 50 = %u", io[4]);
      m_videoNumerator = io[4] == 129 ? 25 : 30000;
      m_videoDenominator = io[4] == 129 ? 1 : 1001;
    }
    if (flags & 4) {
      m_tcRegisters[51] = uint8_t(io[5] & 0x7F);
      Trace("timecode register 51 = %u", io[5] & 0x7F);
    }
    if (flags & 8) {
      m_tcRegisters[52] = io[6];
      Trace("timecode register 52 = %u", io[6]);
    }
    io[3] = m_tcControl;
    io[4] = m_tcRegisters[50];
    io[5] = m_tcRegisters[51];
    io[6] = m_tcRegisters[52];
    io[7] = 1;
    const auto it = m_events.find("TmVideoLineIrq");
    if (it != m_events.end()) vsync = it->second;
  }
  if (vsync) vsync->Reset();
  return kCardDone;
}

int HostCommCard::SetEcho(uint8_t* io) {
  if (!m_open.load()) return kCardInvalidHandle;
  const int target = io[0], source = io[1];
  if (target >= kCardChannels || source >= kCardChannels) return kCardInvalidParameter;
  int32_t mode;
  std::memcpy(&mode, io + 4, 4);
  std::lock_guard<PriorityMutex> lock(m_lock);
  Channel& from = m_channels[size_t(source)];
  from.echoMode = mode;
  from.echoTo = mode != 0 && source != target ? target : -1;
  for (int i = 0; i < kCardChannels; ++i) io[8 + i] = m_channels[size_t(i)].echoTo >= 0 ? 1 : 0;
  return kCardDone;
}

int HostCommCard::MidiSync(uint8_t* io) {
  if (!m_open.load()) return kCardInvalidHandle;
  const int unit = io[0];
  if (unit > 1) return kCardInvalidParameter;
  const uint16_t flags = uint16_t(io[2] | io[3] << 8);
  if ((flags & 4) && io[6] != 24 && io[6] != 25 && io[6] != 29 && io[6] != 30) return kCardInvalidParameter;
  std::shared_ptr<CardEvent> event;
  {
    std::lock_guard<PriorityMutex> lock(m_lock);
    std::array<uint8_t, 16>& s = m_midiSync[unit];
    if (flags & 1) {
      s[4] = io[4];
      s[5] = io[5];
    }
    if (flags & 2) std::memcpy(&s[7], io + 7, 4);
    if (flags & 4) s[6] = io[6];
    if (flags & 8) s[5] = io[5];
    std::memcpy(io + 4, &s[4], 12);
    const auto it = m_events.find(unit == 0 ? "TmMidiSyncRecv1" : "TmMidiSyncRecv2");
    if (it != m_events.end()) event = it->second;
  }
  if (event) event->Reset();
  return kCardDone;
}

int HostCommCard::SetTriLevelSync(uint32_t word) {
  if (!m_open.load()) return kCardInvalidHandle;
  std::lock_guard<PriorityMutex> lock(m_lock);
  Trace("sync register %u%s%s", word & 0xFF, (word & 0x100) ? " bi-level" : "", (word & 0x200) ? " tri-level" : "");
  return kCardDone;
}

}  // namespace plat
