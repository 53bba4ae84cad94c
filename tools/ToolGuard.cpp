/*
 * Forks, runs the job in the child and watches a pipe from the parent. Each beat written to the
 * pipe moves the parent's deadline on, end of file tells it that the child has ended, and a passed
 * deadline makes it kill the child. The wait status then becomes the job's own exit code or a
 * message and 1.
 */
#include "tools/ToolGuard.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int g_beatFd = -1;  // the child's end of the pipe, -1 outside a guarded child

// The whole text must be a number from 1 to 3600000: "5000" gives 5 s, while "5s" or "0" falls
// back to 30 s.
int64_t GuardLimitMs() {
  const char* text = std::getenv("ORVIX_PLUGIN_HOST_LIMIT_MS");
  if (text != nullptr) {
    char* end = nullptr;
    const long long value = std::strtoll(text, &end, 10);
    if (end != text && *end == 0 && value >= 1 && value <= 3600000) return value;
  }
  return 30000;
}

}  // namespace

void ToolGuardBeat() {
  if (g_beatFd < 0) return;
  const char beat = 'b';
  while (write(g_beatFd, &beat, 1) < 0 && errno == EINTR) {
  }
}

int RunGuarded(const char* command, const std::string& plugin, const std::function<int()>& job,
               const std::string& leftover) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return job();
  // Flushed before the fork, or text still buffered would be copied into the child and printed
  // twice.
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t child = fork();
  if (child < 0) {
    close(fds[0]);
    close(fds[1]);
    return job();
  }
  if (child == 0) {
    close(fds[0]);
    // A fault ends this process by its signal, not through a crash report.
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) signal(sig, SIG_DFL);
    g_beatFd = fds[1];
    const int code = job();
    std::fflush(stdout);
    std::fflush(stderr);
    // Skips the exit handlers and static destructors copied from the parent, hence the flushes
    // just above.
    _exit(code);
  }
  // With the parent's own write end left open, read would never report end of file.
  close(fds[1]);
  const int64_t limit = GuardLimitMs();
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit);
  bool hung = false;
  char buffer[256];
  while (true) {
    const int64_t left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) {
      hung = true;
      break;
    }
    pollfd p{fds[0], POLLIN, 0};
    const int r = poll(&p, 1, int(std::min<int64_t>(left, 1000)));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) break;
    if (r == 0) continue;
    const ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the child has ended
    deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit);
  }
  close(fds[0]);
  if (hung) kill(child, SIGKILL);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!hung && WIFEXITED(status)) return WEXITSTATUS(status);
  if (!leftover.empty()) std::remove(leftover.c_str());
  if (hung) {
    std::fprintf(stderr, "%s: the plug-in %s did not answer within %.3g s; it was stopped and nothing was written\n",
                 command, plugin.c_str(), double(limit) / 1000.0);
  } else {
    const int sig = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    const char* text = sig != 0 ? strsignal(sig) : nullptr;
    std::fprintf(stderr, "%s: the plug-in %s faulted (signal %d, %s) while it processed; nothing was written\n",
                 command, plugin.c_str(), sig, text != nullptr ? text : "unknown");
  }
  return 1;
}
