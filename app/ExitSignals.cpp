#include "app/ExitSignals.h"

#include <atomic>
#include <csignal>

#include <fcntl.h>
#include <unistd.h>

namespace exit_signals {
namespace {

std::atomic<int> g_count{0};
int g_pipe[2] = {-1, -1};

void OnSignal(int signal) {
  if (g_count.fetch_add(1) > 0) {
    // The normal exit did not finish: end now, as the signal would have by default.
    std::signal(signal, SIG_DFL);
    raise(signal);
    return;
  }
  if (g_pipe[1] >= 0) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = write(g_pipe[1], &byte, 1);
  }
}

}  // namespace

void Install() {
  if (pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) g_pipe[0] = g_pipe[1] = -1;
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
}

bool Requested() { return g_count.load() > 0; }

int WakeDescriptor() { return g_pipe[0]; }

}  // namespace exit_signals
