/*
 * Sends a plug-in's calls to a forked child as fixed-size requests over a stream socket, and runs
 * the child's loop that answers them. Create forks and reads the opening answer (status, port
 * counts, parameter names and values), which Serve writes in the same order. After that each
 * public call sends a Request with any samples and reads the answer, if there is one. The stream
 * has no framing, so both sides must agree on every length, above all on the block size. The first
 * failure is kept in m_failure and makes later sends and receives answer false at once. Nothing
 * here locks, so calls on one plug-in must not overlap.
 */
#include "effects/IsolatedPlugin.h"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/Log.h"
#include "platform/WinText.h"

namespace {

// Operations understood by Serve. All but kParameter are answered, so a caller that skips or adds
// a read puts every later answer out of step.
enum : int32_t { kParameter = 1, kBlock = 2, kLatency = 3, kRun = 4, kQuit = 5 };
// 1048576 samples, or 4 MiB of floats for each port. Parent and child both check it before sizing
// buffers.
constexpr int32_t kMaxBlock = 1 << 20;
constexpr int32_t kMaxPorts = 256;

// Sent as raw bytes, which works because the child is a fork of the same program and shares its
// layout. `a` is the parameter index or the block size; `f` is read for kParameter alone.
struct Request {
  int32_t op;
  int32_t a;
  float f;
  int32_t unused;
};

// Takes the variable only when the whole text is a number from 1 to 3600000: "5000" gives 5 s,
// while "5s", an empty text or an overflowing number gives the default of 30000.
int64_t HostLimitMs() {
  const char* text = std::getenv("ORVIX_PLUGIN_HOST_LIMIT_MS");
  if (text != nullptr) {
    char* end = nullptr;
    const long long value = std::strtoll(text, &end, 10);
    if (end != text && *end == 0 && value >= 1 && value <= 3600000) return value;
  }
  return 30000;
}

// The child's side: plain blocking reads and writes; it ends when the parent goes.
bool ChildRead(int fd, void* data, size_t size) {
  char* at = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t n = read(fd, at, size);
    if (n < 0 && errno == EINTR) continue;
    // 0 is the end of the stream: the other end is closed. Serve then leaves quietly with status
    // 0.
    if (n <= 0) return false;
    at += n;
    size -= size_t(n);
  }
  return true;
}

void ChildWriteAll(int fd, const void* data, size_t size) {
  const char* at = static_cast<const char*>(data);
  while (size > 0) {
    // MSG_NOSIGNAL turns a vanished parent into an error, so the child ends with status 3 and not
    // by SIGPIPE.
    const ssize_t n = send(fd, at, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) _exit(3);
    at += n;
    size -= size_t(n);
  }
}

void ChildWriteInt(int fd, int32_t value) { ChildWriteAll(fd, &value, sizeof value); }

// The child's whole life. It leaves through _exit and not exit, which would run the exit handlers
// and static destructors copied from the parent by the fork and flush its copied output buffers a
// second time.
[[noreturn]] void Serve(int fd, AudioPluginFactory& factory, const std::u16string& name, int32_t rate, int32_t block) {
  // A fault here ends this process alone, as the kernel ends it: not through the
  // program's crash report, nor a sanitizer's.
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) signal(sig, SIG_DFL);
  signal(SIGPIPE, SIG_DFL);
  AudioPlugin* plugin = factory.CreatePluginAtRate(name, 2048, rate);
  if (plugin == nullptr || !plugin->SetBlockSize(block)) {
    // A single 0 is the entire answer when no plug-in could be made; Create stops reading there
    // and finds exit status 2.
    ChildWriteInt(fd, 0);
    _exit(2);
  }
  // The limits here and the 1000 bytes per name below are the ones Create checks. Changing one
  // side alone makes Create refuse the plug-in or lose its place in the stream.
  const int32_t inputs = std::clamp(plugin->GetNumInputs(), 0, kMaxPorts);
  const int32_t outputs = std::clamp(plugin->GetNumOutputs(), 0, kMaxPorts);
  const int32_t parameters = std::clamp(plugin->GetNumParameters(), 0, 100000);
  ChildWriteInt(fd, 1);
  ChildWriteInt(fd, inputs);
  ChildWriteInt(fd, outputs);
  ChildWriteInt(fd, parameters);
  for (int32_t i = 0; i < parameters; ++i) {
    const std::string text = plat::Utf16ToUtf8(plugin->GetParameterName(i)).substr(0, 1000);
    ChildWriteInt(fd, int32_t(text.size()));
    ChildWriteAll(fd, text.data(), text.size());
    const float value = plugin->GetParameter(i);
    ChildWriteAll(fd, &value, sizeof value);
  }
  // At least one buffer exists on each side, so a plug-in without inputs or outputs still gets
  // valid pointers. Only the real ports are read from or written to the socket.
  std::vector<std::vector<float>> in(size_t(std::max(inputs, 1)), std::vector<float>(size_t(block), 0.0f));
  std::vector<std::vector<float>> out(size_t(std::max(outputs, 1)), std::vector<float>(size_t(block), 0.0f));
  std::vector<float*> inPointers(in.size()), outPointers(out.size());
  while (true) {
    Request r{};
    if (!ChildRead(fd, &r, sizeof r)) _exit(0);
    switch (r.op) {
      case kParameter:
        // No answer is written. The stream keeps its order, so the value is set before any block
        // sent after it, and a fault here shows up in a later exchange.
        plugin->SetParameter(r.a, r.f);
        break;
      case kBlock: {
        const bool ok = r.a >= 1 && r.a <= kMaxBlock && plugin->SetBlockSize(r.a);
        if (ok) {
          // The child's size and buffers change only once the plug-in has accepted, in step with
          // the parent, which stores the new size only after reading the 1.
          block = r.a;
          for (auto& b : in) b.assign(size_t(block), 0.0f);
          for (auto& b : out) b.assign(size_t(block), 0.0f);
        }
        ChildWriteInt(fd, ok ? 1 : 0);
        break;
      }
      case kLatency:
        ChildWriteInt(fd, plugin->GetLatency());
        break;
      case kRun: {
        for (int32_t i = 0; i < inputs; ++i) {
          // The length comes from the child's own `block`, not from the request. With two inputs
          // and 512 samples it expects 2 x 2048 bytes.
          if (!ChildRead(fd, in[size_t(i)].data(), size_t(block) * sizeof(float))) _exit(0);
        }
        for (size_t i = 0; i < in.size(); ++i) inPointers[i] = in[i].data();
        for (size_t o = 0; o < out.size(); ++o) outPointers[o] = out[o].data();
        const bool ok = plugin->Process(inPointers.data(), outPointers.data());
        ChildWriteInt(fd, ok ? 1 : 0);
        // The outputs follow even when the plug-in answered false, so the length of the reply does
        // not depend on the result.
        for (int32_t o = 0; o < outputs; ++o) ChildWriteAll(fd, out[size_t(o)].data(), size_t(block) * sizeof(float));
        break;
      }
      case kQuit:
      default:
        // The answer comes after the clean-up, so a parent that has read it knows the plug-in is
        // destroyed.
        factory.DestroyPlugin(plugin);
        ChildWriteInt(fd, 1);
        _exit(0);
    }
  }
}

/// Waits until the socket is ready for `events` or the deadline passes: 1 when ready, 0 at the
/// deadline or on an error of the socket, -1 when a signal broke the wait (ask again).
int WaitForSocket(int socket, short events, std::chrono::steady_clock::time_point deadline) {
  const int64_t left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
  if (left <= 0) return 0;
  pollfd p{socket, events, 0};
  // Waits in slices of at most 1 s. A slice that ends without an event also gives -1, so the
  // caller asks again and the deadline is checked afresh; a 30 s limit takes about thirty slices.
  const int r = poll(&p, 1, int(std::min<int64_t>(left, 1000)));
  if (r < 0) return errno == EINTR ? -1 : 0;
  return r == 0 ? -1 : 1;
}

}  // namespace

IsolatedAudioPlugin* IsolatedAudioPlugin::Create(AudioPluginFactory& factory, const std::u16string& name, int32_t rate,
                                                 int32_t blockSize, std::string* error) {
  auto fail = [&](const std::string& why) -> IsolatedAudioPlugin* {
    if (error != nullptr) *error = why;
    LogMessage("Plug-in %s: %s", plat::Utf16ToUtf8(name).c_str(), why.c_str());
    return nullptr;
  };
  if (blockSize < 1 || blockSize > kMaxBlock) return fail("block size out of range");
  int sockets[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) {
    return fail(std::string("no socket for the plug-in's process: ") + std::strerror(errno));
  }
  const pid_t child = fork();
  if (child < 0) {
    close(sockets[0]);
    close(sockets[1]);
    return fail(std::string("no process for the plug-in: ") + std::strerror(errno));
  }
  if (child == 0) {
    // Each side closes the end it does not use. If this process kept the child's end open, a dead
    // child would never show as the end of the stream.
    close(sockets[0]);
    // Serve does not return, so the child never reaches the parent's code below.
    Serve(sockets[1], factory, name, rate, blockSize);
  }
  close(sockets[1]);
  IsolatedAudioPlugin* plugin = new IsolatedAudioPlugin();
  plugin->m_name = name;
  plugin->m_child = child;
  plugin->m_socket = sockets[0];
  plugin->m_blockSize = blockSize;
  plugin->m_limitMs = HostLimitMs();
  int32_t status = 0, inputs = 0, outputs = 0, parameters = 0;
  bool ok = plugin->Receive(&status, sizeof status) && status == 1 && plugin->Receive(&inputs, sizeof inputs) &&
            plugin->Receive(&outputs, sizeof outputs) && plugin->Receive(&parameters, sizeof parameters) &&
            inputs >= 0 && inputs <= kMaxPorts && outputs >= 0 && outputs <= kMaxPorts && parameters >= 0 &&
            parameters <= 100000;
  for (int32_t i = 0; ok && i < parameters; ++i) {
    int32_t length = 0;
    float value = 0.0f;
    ok = plugin->Receive(&length, sizeof length) && length >= 0 && length <= 1000;
    std::string text(size_t(ok ? length : 0), '\0');
    ok = ok && plugin->Receive(text.data(), text.size()) && plugin->Receive(&value, sizeof value);
    plugin->m_parameterNames.push_back(plat::Utf8ToUtf16(text));
    plugin->m_parameters.push_back(value);
  }
  if (!ok) {
    // A child that refused has sent a proper 0, so no receive failed and m_failure is still empty.
    // Fail collects the child and words its exit status.
    if (plugin->m_failure.empty()) plugin->Fail("it was made");
    // The text is copied before the delete that frees it. Status 0 with an "ended" child becomes
    // the plain message; a child killed by a signal keeps its own reason.
    const std::string why = status == 0 && plugin->m_failure.find("ended") != std::string::npos
                                ? "the plug-in could not be made"
                                : plugin->m_failure;
    delete plugin;
    return fail(why);
  }
  plugin->m_inputs = inputs;
  plugin->m_outputs = outputs;
  return plugin;
}

IsolatedAudioPlugin::~IsolatedAudioPlugin() {
  // Asks for an orderly end only while the child still serves. After a timeout the child is
  // already killed and just has to be collected below.
  if (m_child > 0 && m_failure.empty()) {
    const Request quit{kQuit, 0, 0.0f, 0};
    int32_t done = 0;
    if (Send(&quit, sizeof quit)) Receive(&done, sizeof done);
  }
  if (m_socket >= 0) close(m_socket);
  if (m_child > 0) {
    // A child that has not ended by now (one that hangs in its clean-up) is ended.
    int status = 0;
    // A child caught between its answer and its exit may be killed here too, which loses nothing
    // as its clean-up is done.
    if (waitpid(m_child, &status, WNOHANG) == 0) {
      kill(m_child, SIGKILL);
      while (waitpid(m_child, &status, 0) < 0 && errno == EINTR) {
      }
    }
  }
}

bool IsolatedAudioPlugin::Send(const void* data, size_t size) {
  if (!m_failure.empty()) return false;
  const char* at = static_cast<const char*>(data);
  // One deadline covers the whole buffer, however many partial sends it takes. Process makes
  // several calls, so a block may take longer than one limit.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_limitMs);
  while (size > 0) {
    const int r = WaitForSocket(m_socket, POLLOUT, deadline);
    if (r < 0) continue;
    if (r == 0) {
      Fail("it was sent a block");
      return false;
    }
    // MSG_DONTWAIT keeps a full socket from blocking past the deadline; EAGAIN goes back to the
    // wait.
    const ssize_t n = send(m_socket, at, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) {
      Fail("it processed");
      return false;
    }
    at += n;
    size -= size_t(n);
  }
  return true;
}

bool IsolatedAudioPlugin::Receive(void* data, size_t size) {
  if (!m_failure.empty()) return false;
  char* at = static_cast<char*>(data);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_limitMs);
  while (size > 0) {
    const int r = WaitForSocket(m_socket, POLLIN, deadline);
    if (r < 0) continue;
    if (r == 0) {
      // The child is killed but not waited for: m_child stays set, so the destructor collects it.
      // A limit of 1500 ms reads "within 1.5 s".
      kill(m_child, SIGKILL);
      char why[96];
      std::snprintf(why, sizeof why, "it did not answer within %.3g s", double(m_limitMs) / 1000.0);
      m_failure = why;
      LogMessage("Plug-in %s: %s", plat::Utf16ToUtf8(m_name).c_str(), why);
      return false;
    }
    const ssize_t n = read(m_socket, at, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      Fail("it processed");
      return false;
    }
    at += n;
    size -= size_t(n);
  }
  return true;
}

// Collects the child and turns its wait status into the reason; `during` completes the sentence.
// The first reason stands, as later calls return at once.
void IsolatedAudioPlugin::Fail(const std::string& during) {
  if (!m_failure.empty()) return;
  int status = 0;
  pid_t waited;
  do {
    waited = waitpid(m_child, &status, 0);
  } while (waited < 0 && errno == EINTR);
  if (waited == m_child && WIFSIGNALED(status)) {
    const char* text = strsignal(WTERMSIG(status));
    m_failure = "it faulted (signal " + std::to_string(WTERMSIG(status)) + ", " + (text != nullptr ? text : "unknown") +
                ") while " + during;
  } else if (waited == m_child && WIFEXITED(status)) {
    m_failure = "its process ended (status " + std::to_string(WEXITSTATUS(status)) + ") while " + during;
  } else {
    m_failure = "its process was lost while " + during;
  }
  // Keeps the destructor from signalling or waiting for a process id that the system may have
  // given to another process.
  m_child = -1;  // reaped
  LogMessage("Plug-in %s: %s", plat::Utf16ToUtf8(m_name).c_str(), m_failure.c_str());
}

// All inputs go out before anything is read, matching the child, which reads every input before it
// writes. The arrays must hold m_inputs and m_outputs channels of m_blockSize samples.
bool IsolatedAudioPlugin::Process(float* const* inputs, float* const* outputs) {
  if (!m_failure.empty()) return false;
  const Request run{kRun, m_blockSize, 0.0f, 0};
  if (!Send(&run, sizeof run)) return false;
  for (int32_t i = 0; i < m_inputs; ++i) {
    if (!Send(inputs[i], size_t(m_blockSize) * sizeof(float))) return false;
  }
  int32_t ok = 0;
  if (!Receive(&ok, sizeof ok)) return false;
  for (int32_t o = 0; o < m_outputs; ++o) {
    if (!Receive(outputs[o], size_t(m_blockSize) * sizeof(float))) return false;
  }
  // Judged only after the outputs are read; returning earlier on 0 would leave samples in the
  // socket to be taken for the next answer.
  return ok == 1;
}

bool IsolatedAudioPlugin::SetBlockSize(int32_t samples) {
  if (samples < 1 || samples > kMaxBlock) return false;
  if (samples == m_blockSize) return true;
  const Request block{kBlock, samples, 0.0f, 0};
  int32_t ok = 0;
  if (!Send(&block, sizeof block) || !Receive(&ok, sizeof ok) || ok != 1) return false;
  m_blockSize = samples;
  return true;
}

int32_t IsolatedAudioPlugin::GetLatency() {
  const Request ask{kLatency, 0, 0.0f, 0};
  int32_t latency = 0;
  if (!Send(&ask, sizeof ask) || !Receive(&latency, sizeof latency)) return 0;
  return std::max(0, latency);
}

std::u16string IsolatedAudioPlugin::GetParameterName(int32_t index) {
  return index >= 0 && size_t(index) < m_parameterNames.size() ? m_parameterNames[size_t(index)] : std::u16string();
}

bool IsolatedAudioPlugin::SetParameter(int32_t index, float value) {
  if (index < 0 || size_t(index) >= m_parameters.size() || !std::isfinite(value)) return false;
  const Request set{kParameter, index, value, 0};
  if (!Send(&set, sizeof set)) return false;
  // Stored once the request is sent, not once the plug-in has accepted it, so GetParameter tells
  // the last value sent.
  m_parameters[size_t(index)] = value;
  return true;
}

float IsolatedAudioPlugin::GetParameter(int32_t index) {
  return index >= 0 && size_t(index) < m_parameters.size() ? m_parameters[size_t(index)] : 0.0f;
}
