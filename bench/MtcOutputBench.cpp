// MIDI timecode sent by the host card on its real-time field clock, beside its peer in
// the same run.
//
// Quarter-frame spacing: a MIDI unit switched on at 25 fps sends a quarter frame every
// 10 ms on its channel's pty for 60 s; a reader on the pty's far end stamps each one as
// it arrives (at a real-time priority above the card's, where the system allows it). The
// deviation of each spacing from 10 ms, p50, p99 and maximum in
// milliseconds (target: p99 below 1 ms). Beside it the bare line: a thread of the same
// priority that sleeps to absolute 10 ms marks with clock_nanosleep and writes the same
// two bytes to a pty, read and stamped the same way. BM_MtcQuarterFrameLatenessBesideBarePty
// runs the two at once over the same 60 s, so that both see the same load, and gives
// the ratio of the card's p99 to the bare line's ("p99_ratio"): on a busy machine the
// 1 ms target can only be judged through it.
//
// The same figures with the prefix "sent_" are taken where the bytes leave: the card's
// send trace stamps each quarter frame as it is written, the bare line its write. The far
// end of a pty adds the pty's own delivery, which the kernel does in a work item of
// normal priority: under load that costs milliseconds whatever the sender does. A FIFO's
// reader is woken by the write itself, as a MIDI interface's driver takes the bytes in
// the writer's call: BM_MtcQuarterFrameLatenessBesideBareFifo runs the card and the bare
// line each on a FIFO of its own. "cpu_percent" is the processor time of the whole run
// (card, bare line and readers) in percent of one core; "real_time" 0 says the system
// refused real-time priority, so that every thread here ran at normal priority.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/HostCommCard.h"

namespace {

constexpr double kSpacingMs = 10.0;  // 25 fps: four quarter frames a 40 ms frame

double MtcNowMs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

int OpenRawPeer(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  termios t{};
  if (fd >= 0 && tcgetattr(fd, &t) == 0) {
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
  }
  return fd;
}

/// Stamps every quarter-frame status byte (F1) read from `fd` until `stop`.
void StampQuarterFrames(int fd, std::atomic<bool>* stop, std::vector<double>* stamps) {
  // Above the senders, so the stamps measure the sending rather than the reader's wake-ups.
  sched_param p{};
  p.sched_priority = 85;
  (void)pthread_setschedparam(pthread_self(), SCHED_FIFO, &p);
  uint8_t buffer[256];
  while (!stop->load()) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 50) != 1) continue;
    const double now = MtcNowMs();
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    for (ssize_t i = 0; i < n; ++i) {
      if (buffer[i] == 0xF1) stamps->push_back(now);
    }
  }
}

std::vector<double> Deviations(const std::vector<double>& stamps) {
  std::vector<double> deviation;
  for (std::size_t i = 1; i < stamps.size(); ++i) deviation.push_back(std::fabs(stamps[i] - stamps[i - 1] - kSpacingMs));
  std::sort(deviation.begin(), deviation.end());
  return deviation;
}

double Quantile(const std::vector<double>& sorted, double q) {
  return sorted.empty() ? 0.0 : sorted[std::min(sorted.size() - 1, std::size_t(q * double(sorted.size())))];
}

void SpacingFigures(benchmark::State& state, const std::vector<double>& stamps, const std::string& prefix = "") {
  const std::vector<double> deviation = Deviations(stamps);
  state.counters[prefix + "quarter_frames"] = double(stamps.size());
  state.counters[prefix + "p50_ms"] = Quantile(deviation, 0.5);
  state.counters[prefix + "p99_ms"] = Quantile(deviation, 0.99);
  state.counters[prefix + "max_ms"] = deviation.empty() ? 0.0 : deviation.back();
}

/// The host card's MIDI unit 1 sending MTC at 25 fps from 01:00:00:00 on channel 7's
/// pty, read and stamped on the far end.
class CardMtcLine {
 public:
  /// On the card's own pty, or on the FIFO `fifo` (read from here).
  bool Start(std::vector<double>* stamps, std::vector<double>* sent, const std::string& fifo = "") {
    if (!fifo.empty()) m_peer = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (!fifo.empty() && m_peer < 0) return false;
    m_card.SetChannelPath(7, fifo.empty() ? "pty" : fifo);
    m_card.SetSendTrace([sent](int channel, uint8_t byte) {
      if (channel == 7 && byte == 0xF1) sent->push_back(MtcNowMs());
    });
    m_card.SetFieldClock(plat::HostCommCard::FieldClock::kRealTime);
    m_card.SetFieldRate(25, 1);
    if (!m_card.Open() || !m_card.GetChannelProblem(7).empty()) return false;
    if (fifo.empty()) m_peer = OpenRawPeer(m_card.GetPtyPath(7));
    m_card.SetReadNotify(7, plat::kModeMidiSync2);
    uint8_t io[16] = {};
    io[0] = 1;
    io[2] = 1 | 2 | 4;
    io[4] = 7;
    io[6] = 25;
    io[10] = 1;
    m_card.MidiSync(io);
    m_reader = std::thread(StampQuarterFrames, m_peer, &m_stop, stamps);
    return true;
  }
  void Stop() {
    m_stop.store(true);
    if (m_reader.joinable()) m_reader.join();
    m_card.Close();
    if (m_peer >= 0) ::close(m_peer);
    m_peer = -1;
  }

 private:
  plat::HostCommCard m_card{nullptr, nullptr};
  int m_peer = -1;
  std::atomic<bool> m_stop{false};
  std::thread m_reader;
};

/// The bare line: two bytes written to a pty at absolute 10 ms marks by a thread at the
/// card clock's priority, read and stamped the same way.
class BarePtyLine {
 public:
  /// On a pty of its own, or on the FIFO `fifo`.
  bool Start(std::vector<double>* stamps, std::vector<double>* sent, const std::string& fifo = "") {
    if (!fifo.empty()) {
      m_peer = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      m_master = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (m_peer < 0 || m_master < 0) return false;
    } else {
      m_master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
      char name[128] = {};
      if (m_master < 0 || grantpt(m_master) != 0 || unlockpt(m_master) != 0 ||
          ptsname_r(m_master, name, sizeof name) != 0) {
        return false;
      }
      termios t{};
      if (tcgetattr(m_master, &t) == 0) {
        cfmakeraw(&t);
        tcsetattr(m_master, TCSANOW, &t);
      }
      m_peer = OpenRawPeer(name);
    }
    m_reader = std::thread(StampQuarterFrames, m_peer, &m_stop, stamps);
    m_writer = std::thread([this, sent] {
      sched_param p{};
      p.sched_priority = 80;  // the card's clock thread asks for the same
      (void)pthread_setschedparam(pthread_self(), SCHED_FIFO, &p);
      timespec next{};
      clock_gettime(CLOCK_MONOTONIC, &next);
      const uint8_t qf[2] = {0xF1, 0x00};
      while (!m_stop.load()) {
        next.tv_nsec += 10000000;
        if (next.tv_nsec >= 1000000000) {
          next.tv_nsec -= 1000000000;
          ++next.tv_sec;
        }
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) == EINTR) {
        }
        // Stamped once written, as the card's send trace stamps its bytes.
        if (::write(m_master, qf, 2) > 0) sent->push_back(MtcNowMs());
      }
    });
    return true;
  }
  void Stop() {
    m_stop.store(true);
    if (m_writer.joinable()) m_writer.join();
    if (m_reader.joinable()) m_reader.join();
    if (m_peer >= 0) ::close(m_peer);
    if (m_master >= 0) ::close(m_master);
    m_peer = m_master = -1;
  }

 private:
  int m_master = -1;
  int m_peer = -1;
  std::atomic<bool> m_stop{false};
  std::thread m_writer;
  std::thread m_reader;
};

/// Whether a thread of this process is granted the card clock's real-time priority: where
/// it is refused the card's threads run at normal priority and only sleep.
bool RealTimeGranted() {
  bool granted = false;
  std::thread([&granted] {
    sched_param p{};
    p.sched_priority = 80;
    granted = pthread_setschedparam(pthread_self(), SCHED_FIFO, &p) == 0;
  }).join();
  return granted;
}

double ProcessCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

/// Two FIFOs in a folder of their own, gone with it.
class MtcFifoFolder {
 public:
  MtcFifoFolder() {
    char name[] = "/tmp/orvix-mtc-XXXXXX";
    if (::mkdtemp(name) == nullptr) return;
    m_path = name;
    if (::mkfifo(Card().c_str(), 0600) != 0 || ::mkfifo(Bare().c_str(), 0600) != 0) m_path.clear();
  }
  ~MtcFifoFolder() {
    std::error_code ignored;
    if (!m_path.empty()) std::filesystem::remove_all(m_path, ignored);
  }
  bool Made() const { return !m_path.empty(); }
  std::string Card() const { return m_path + "/card"; }
  std::string Bare() const { return m_path + "/bare"; }

 private:
  std::string m_path;
};

std::vector<double> StampsReserved(double seconds) {
  std::vector<double> stamps;
  stamps.reserve(std::size_t(seconds * 100) + 100);
  return stamps;
}

void BM_MtcQuarterFrameLateness(benchmark::State& state) {
  const double seconds = double(state.range(0));
  std::vector<double> stamps, sent;
  for (auto _ : state) {
    stamps = StampsReserved(seconds);
    sent = StampsReserved(seconds);
    CardMtcLine card;
    const double cpu = ProcessCpuSeconds();
    if (!card.Start(&stamps, &sent)) return state.SkipWithError("the host card did not open");
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    card.Stop();
    state.counters["cpu_percent"] = 100.0 * (ProcessCpuSeconds() - cpu) / seconds;
  }
  state.counters["real_time"] = RealTimeGranted() ? 1 : 0;
  SpacingFigures(state, stamps);
  SpacingFigures(state, sent, "sent_");
}
BENCHMARK(BM_MtcQuarterFrameLateness)->Arg(60)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_BarePtyQuarterFrameLateness(benchmark::State& state) {
  const double seconds = double(state.range(0));
  std::vector<double> stamps, sent;
  for (auto _ : state) {
    stamps = StampsReserved(seconds);
    sent = StampsReserved(seconds);
    BarePtyLine bare;
    if (!bare.Start(&stamps, &sent)) return state.SkipWithError("no pty");
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    bare.Stop();
  }
  SpacingFigures(state, stamps);
  SpacingFigures(state, sent, "sent_");
}
BENCHMARK(BM_BarePtyQuarterFrameLateness)->Arg(60)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

/// The card and the bare line at once, on ptys or (`fifos`) each on a FIFO.
void MtcBesideBareLine(benchmark::State& state, bool fifos) {
  const double seconds = double(state.range(0));
  std::vector<double> card, cardSent;
  std::vector<double> bare, bareSent;
  for (auto _ : state) {
    card = StampsReserved(seconds);
    bare = StampsReserved(seconds);
    cardSent = StampsReserved(seconds);
    bareSent = StampsReserved(seconds);
    MtcFifoFolder folder;
    if (fifos && !folder.Made()) return state.SkipWithError("no FIFO");
    CardMtcLine line;
    BarePtyLine peer;
    const double cpu = ProcessCpuSeconds();
    if (!line.Start(&card, &cardSent, fifos ? folder.Card() : "")) {
      return state.SkipWithError("the host card did not open");
    }
    if (!peer.Start(&bare, &bareSent, fifos ? folder.Bare() : "")) {
      line.Stop();
      return state.SkipWithError("no pty");
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    peer.Stop();
    line.Stop();
    state.counters["cpu_percent"] = 100.0 * (ProcessCpuSeconds() - cpu) / seconds;
  }
  state.counters["real_time"] = RealTimeGranted() ? 1 : 0;
  SpacingFigures(state, card);
  SpacingFigures(state, bare, "peer_");
  SpacingFigures(state, cardSent, "sent_");
  SpacingFigures(state, bareSent, "peer_sent_");
  const double peer = Quantile(Deviations(bare), 0.99);
  state.counters["p99_ratio"] = peer > 0.0 ? Quantile(Deviations(card), 0.99) / peer : 0.0;
}

void BM_MtcQuarterFrameLatenessBesideBarePty(benchmark::State& state) { MtcBesideBareLine(state, false); }
BENCHMARK(BM_MtcQuarterFrameLatenessBesideBarePty)->Arg(60)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_MtcQuarterFrameLatenessBesideBareFifo(benchmark::State& state) { MtcBesideBareLine(state, true); }
BENCHMARK(BM_MtcQuarterFrameLatenessBesideBareFifo)->Arg(60)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
