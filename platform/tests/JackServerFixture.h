// A JACK server of a test's own: `jackd -n NAME -d dummy -r 48000 -p 256`, timer-paced
// with no sound card, under a name no other test uses (PREFIX-PID-N, the prefix
// "orvix-test" or JACK_DEFAULT_SERVER's value), so tests in parallel never share one. Start waits until a client can connect; the destructor stops the server
// and waits for it to end, and a test that dies takes its server with it (the server
// is told when the thread that started it ends).
#pragma once

#include <jack/jack.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

class JackServerFixture {
 public:
  JackServerFixture() = default;
  ~JackServerFixture() { Stop(); }
  JackServerFixture(const JackServerFixture&) = delete;
  JackServerFixture& operator=(const JackServerFixture&) = delete;

  /// The path of jackd, or empty when it is not installed.
  static std::string FindJackd() {
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    size_t from = 0;
    while (from <= dirs.size()) {
      const size_t to = dirs.find(':', from);
      const std::string dir = dirs.substr(from, to == std::string::npos ? std::string::npos : to - from);
      const std::string candidate = (dir.empty() ? "." : dir) + "/jackd";
      if (::access(candidate.c_str(), X_OK) == 0) return candidate;
      if (to == std::string::npos) break;
      from = to + 1;
    }
    return std::string();
  }

  /// Starts the server with periods of `period` frames at `rate`; false with `error`.
  /// A synchronous server (`-S`, with a client time-out of 20 s) waits for every
  /// client's cycle: a client the machine keeps waiting slows its clock down rather
  /// than losing samples.
  bool Start(std::string& error, int rate = 48000, int period = 256, bool synchronous = false) {
    const std::string jackd = FindJackd();
    if (jackd.empty()) {
      error = "jackd is not installed";
      return false;
    }
    static std::atomic<int> serial{0};
    // The caller may choose the names' prefix through JACK_DEFAULT_SERVER (the server
    // itself is started without it): a shared machine's own names.
    const char* prefix = std::getenv("JACK_DEFAULT_SERVER");
    m_name = std::string(prefix != nullptr && prefix[0] != '\0' ? prefix : "orvix-test") + "-" +
             std::to_string(::getpid()) + "-" + std::to_string(serial.fetch_add(1));
    const std::string rateText = std::to_string(rate);
    const std::string periodText = std::to_string(period);
    std::vector<std::string> args = {jackd, "-n", m_name, "-d", "dummy", "-r", rateText, "-p", periodText};
    if (synchronous) args.insert(args.begin() + 1, {"-S", "-t", "20000"});
    const std::string priorityText = std::to_string(m_priority);
    if (m_priority > 0) args.insert(args.begin() + 1, {"-P", priorityText});
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envText;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      if (entry.rfind("JACK_NO_AUDIO_RESERVATION=", 0) == 0 || entry.rfind("JACK_DEFAULT_SERVER=", 0) == 0) continue;
      envText.push_back(entry);
    }
    envText.push_back("JACK_NO_AUDIO_RESERVATION=1");
    std::vector<char*> envp;
    for (std::string& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);
    // The server ends with the test, also when the test dies without its clean-up.
    const pid_t parent = ::getpid();
    auto launch = [&] {
      const pid_t pid = ::fork();
      if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent) ::_exit(127);
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) {
          ::dup2(null, 1);
          ::dup2(null, 2);
        }
        ::execve(jackd.c_str(), argv.data(), envp.data());
        ::_exit(127);
      }
      return pid;
    };
    m_pid = launch();
    if (m_pid < 0) {
      m_pid = -1;
      error = "jackd could not be started";
      return false;
    }
    // Ready when a client gets in; the attempts before that are not worth a line each.
    // A server that ends at once is started again until the deadline: JACK keeps at most
    // eight servers a machine, and on a machine running many tests the others' servers
    // come and go.
    jack_set_error_function([](const char*) {});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        m_pid = std::chrono::steady_clock::now() < deadline ? launch() : -1;
        if (m_pid < 0) {
          m_pid = -1;
          error = "jackd ended at once (on every attempt for 30 s)";
          return false;
        }
        continue;
      }
      jack_status_t js{};
      jack_client_t* probe = jack_client_open("orvix-probe", jack_options_t(JackNoStartServer | JackServerName), &js,
                                              m_name.c_str());
      if (probe != nullptr) {
        jack_client_close(probe);
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    error = "jackd did not answer";
    Stop();
    return false;
  }

  void Stop() {
    if (m_pid <= 0) return;
    ::kill(m_pid, SIGCONT);
    ::kill(m_pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int status = 0;
    while (::waitpid(m_pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    m_pid = -1;
    // What a client left behind when the server went first (its semaphore files).
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/shm", ec)) {
      const std::string file = entry.path().filename().string();
      if (file.rfind("jack", 0) == 0 && file.find("_" + m_name + "_") != std::string::npos) {
        std::filesystem::remove(entry.path(), ec);
      }
    }
  }

  /// Freezes the server (SIGSTOP) or lets it go on (SIGCONT): a server that answers
  /// late, as on a swamped machine.
  void Pause() {
    if (m_pid > 0) ::kill(m_pid, SIGSTOP);
  }
  void Resume() {
    if (m_pid > 0) ::kill(m_pid, SIGCONT);
  }

  const std::string& Name() const { return m_name; }
  /// The real-time priority of the server's thread for the next Start (jackd -P; its
  /// clients' threads run 5 below it); 0 leaves jackd's own (10).
  void SetRealtimePriority(int priority) { m_priority = priority; }

 private:
  int m_priority = 0;
  pid_t m_pid = -1;
  std::string m_name;
};
