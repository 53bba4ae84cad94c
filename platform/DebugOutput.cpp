/*
 * Passes narrow and wide text through one locked function to a process-wide listener: the
 * installed sink, else standard error if the environment chose it, else nowhere.
 */
#include "platform/DebugOutput.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/WinText.h"

namespace plat {
namespace {

struct Channel {
  std::mutex lock;
  DebugOutputSink sink;
  bool toStderr = false;
  // The environment is read once, on first use of the channel.
  Channel() {
    const char* env = std::getenv("QUILLON_DEBUG_OUTPUT");
    toStderr = env != nullptr && std::strcmp(env, "stderr") == 0;
  }
};

Channel& TheChannel() {
  static Channel* channel = new Channel;  // never destroyed: used until the last exit handler
  return *channel;
}

void Send(std::string_view text) {
  Channel& c = TheChannel();
  // Held while the sink runs, so a sink must not call back into these functions: the mutex is not
  // recursive.
  std::lock_guard<std::mutex> hold(c.lock);
  if (c.sink) {
    c.sink(text);
  } else if (c.toStderr) {
    std::fwrite(text.data(), 1, text.size(), stderr);
  }
}

}  // namespace

void DebugOutput(const char* text) {
  if (text != nullptr) Send(text);
}

void DebugOutputW(const char16_t* text) {
  if (text != nullptr) Send(Utf16ToUtf8(WideView(text)));
}

void SetDebugOutputSink(DebugOutputSink sink) {
  Channel& c = TheChannel();
  std::lock_guard<std::mutex> hold(c.lock);
  c.sink = std::move(sink);
}

}  // namespace plat
