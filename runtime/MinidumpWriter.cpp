/*
 * Catches fatal signals and, if the user agrees, has gcore write a core file of the running
 * process before letting the signal end it. The constructor puts the caption and paths into global
 * state, since a signal handler is given no object, and then installs the handler. OnSignal asks,
 * checks that the file can be created, and runs gcore as a child process. The first live
 * MinidumpWriter owns the handlers, and its destructor puts the earlier ones back.
 */
#include "runtime/MinidumpWriter.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include "base/Log.h"
#include "platform/NativePath.h"
#include "platform/WinText.h"
#include "runtime/AppFolders.h"
#include "runtime/VUI.h"

namespace {

const int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGABRT, SIGSYS};

// The two arrays at the end are indexed by signal number, not by position in kSignals.
struct WriterState {
  std::atomic<bool> installed{false};
  std::atomic<bool> running{false};  // the writer's lock: one dump at a time
  char16_t caption[128] = u"Application";
  char dumpPath[1024] = {};
  char gcore[1024] = {};
  struct sigaction previous[NSIG] = {};
  bool hasPrevious[NSIG] = {};
};
WriterState g_writer;

/// Finds gcore on the search path.
void FindGcore() {
  // An empty string means "not found"; OnSignal tests for it.
  g_writer.gcore[0] = 0;
  const char* path = std::getenv("PATH");
  std::string folders = path != nullptr ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  // The test includes the end of the string so that an empty last element is searched too: "/bin:"
  // tries /bin/gcore, then ./gcore, as an empty element stands for the current folder.
  while (start <= folders.size()) {
    const std::size_t end = folders.find(':', start);
    const std::string folder = folders.substr(start, end == std::string::npos ? std::string::npos : end - start);
    const std::string candidate = (folder.empty() ? std::string(".") : folder) + "/gcore";
    if (::access(candidate.c_str(), X_OK) == 0 && candidate.size() < sizeof g_writer.gcore) {
      std::memcpy(g_writer.gcore, candidate.c_str(), candidate.size() + 1);
      return;
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
}

// Reads the base folder afresh on each call: "/data" and the caption "Application" give
// "/data/Application.core". A path too long for the buffer leaves the previous one in place.
void UpdateDumpPath() {
  std::string path = plat::ToNativePath(std::u16string_view(GetBaseFolder()));
  if (!path.empty() && path.back() != '/') path += '/';
  path += plat::Utf16ToUtf8(plat::WideView(g_writer.caption));
  path += ".core";
  if (path.size() < sizeof g_writer.dumpPath) std::memcpy(g_writer.dumpPath, path.c_str(), path.size() + 1);
}

/// Runs gcore on this process; gives 0 or an error number.
int RunGcore(const std::string& prefix) {
  // The pipe holds the child back until the parent has named it as tracer, because Linux may
  // forbid a child to trace its parent. No byte is sent: the parent closes the write end and the
  // child's read returns at end of file, for which the child must have closed its own copy.
  int goFds[2];
  if (::pipe2(goFds, O_CLOEXEC) != 0) return errno;
  const std::string pid = std::to_string(::getpid());
  const pid_t child = ::fork();
  if (child < 0) return errno;
  if (child == 0) {
    char go;
    ::close(goFds[1]);
    while (::read(goFds[0], &go, 1) < 0 && errno == EINTR) {
    }
    const int devNull = ::open("/dev/null", O_WRONLY);
    if (devNull >= 0) {
      ::dup2(devNull, 1);
      ::dup2(devNull, 2);
    }
    const char* argv[] = {g_writer.gcore, "-o", prefix.c_str(), pid.c_str(), nullptr};
    ::execv(argv[0], const_cast<char* const*>(argv));
    ::_exit(127);
  }
  ::prctl(PR_SET_PTRACER, static_cast<unsigned long>(child), 0, 0, 0);
  ::close(goFds[0]);
  ::close(goFds[1]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status)) return EINTR;
  // The exit status is passed on as it is, so the number shown to the user may not be an errno;
  // 127 means gcore could not be started.
  return WEXITSTATUS(status) == 0 ? 0 : WEXITSTATUS(status);
}

// Does not return, and OnSignal relies on that after each failed step. The signal is blocked while
// its handler runs, so raise would only leave it pending without the unblocking; _exit covers the
// case that raise does not end the process.
void EndWithDefault(int sig) {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(sig, &dfl, nullptr);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, sig);
  ::pthread_sigmask(SIG_UNBLOCK, &unblock, nullptr);
  ::raise(sig);
  ::_exit(128 + sig);
}

void OnSignal(int sig, siginfo_t*, void*) {
  if (g_writer.running.exchange(true)) {
    for (;;) ::pause();  // one dump at a time; the first thread ends the process
  }
  ::alarm(120);  // a hanging debugger does not keep the process
  const char16_t* caption = g_writer.caption;
  if (g_writer.gcore[0] == 0) {
    UserMessage(u"%s: gcore not found", caption);
    EndWithDefault(sig);
  }
  UpdateDumpPath();
  const std::u16string path = plat::Utf8ToUtf16(g_writer.dumpPath);
  // The alarm is already running, so the time taken to answer counts towards its 120 seconds.
  if (!UserYesNo(u"An error was encountered, would you like to save a diagnostic file?")) EndWithDefault(sig);
  // Creating the file first reports an unwritable folder before gcore is run. It also empties an
  // earlier dump of the same name.
  const int probe = ::open(g_writer.dumpPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (probe < 0) {
    UserMessage(u"Failed to create dump file '%s' (error %d)", path.c_str(), errno);
    EndWithDefault(sig);
  }
  ::close(probe);
  // gcore names its file "<prefix>.<pid>"; it is renamed to the caption's name.
  const std::string prefix = std::string(g_writer.dumpPath) + ".part";
  const std::string written = prefix + "." + std::to_string(::getpid());
  int error = RunGcore(prefix);
  // Both names are in the same folder, so the rename simply replaces the empty probe file.
  if (error == 0 && ::rename(written.c_str(), g_writer.dumpPath) != 0) error = errno;
  if (error == 0) {
    UserMessage(u"Saved dump file to '%s'", path.c_str());
  } else {
    ::unlink(written.c_str());
    ::unlink(g_writer.dumpPath);
    UserMessage(u"Failed to save dump file to '%s' (error %d)", path.c_str(), error);
  }
  EndWithDefault(sig);
}

}  // namespace

MinidumpWriter::MinidumpWriter(const char16_t* applicationName) {
  // While one writer is installed, further ones do nothing: their name is ignored and their
  // destructors leave the handlers alone.
  if (g_writer.installed.exchange(true)) return;
  m_owner = true;
  plat::WideCopy(g_writer.caption, 128,
                 applicationName != nullptr && applicationName[0] != 0 ? applicationName : u"Application");
  FindGcore();
  UpdateDumpPath();
  struct sigaction action {};
  action.sa_sigaction = OnSignal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  // Blocks the whole set during OnSignal. Otherwise a second fault on the same thread would enter
  // the handler again and wait there in pause.
  for (int sig : kSignals) sigaddset(&action.sa_mask, sig);
  for (int sig : kSignals) g_writer.hasPrevious[sig] = ::sigaction(sig, &action, &g_writer.previous[sig]) == 0;
}

MinidumpWriter::~MinidumpWriter() {
  if (!m_owner) return;
  g_writer.installed.store(false);
  for (int sig : kSignals)
    if (g_writer.hasPrevious[sig]) ::sigaction(sig, &g_writer.previous[sig], nullptr);
}

// Points into the shared buffer, which the next update of the path overwrites; copy the text to
// keep it.
const char* MinidumpWriter::GetDumpPath() {
  UpdateDumpPath();
  return g_writer.dumpPath;
}
