#include "control/net/RemoteCommandQueue.h"

#include "actions/Actions.h"
#include "base/Log.h"

#include <mutex>

RemoteCommandQueue& RemoteCommandQueue::Instance() {
  static RemoteCommandQueue queue;
  return queue;
}

bool RemoteCommandQueue::Post(int32_t code) { return m_ring.Push(code); }

bool RemoteCommandQueue::Take(int32_t* code) { return m_ring.Pop(code); }

uint64_t RemoteCommandQueue::Overflows() const { return m_ring.Overflows(); }

void RemoteCommandQueue::Clear() { m_ring.Clear(); }

RemoteCommandMapping RemoteCommandAction(int32_t code) {
  switch (code) {
    case kRemoteStop:
      return {1, -1, "Stop"};
    case kRemotePlay:
      return {0, 10000, "Play"};
    case kRemoteExit:
      return {23, -1, "ExitApplication"};
    case kRemoteRewind:
      return {4, -1, "Rewind"};
    case kRemoteFastForward:
      return {3, -1, "FastForward"};
    case kRemoteTransportExercise:
      return {-1, -1, "transport exercise"};
    case kRemoteAddFile:
      return {-1, -1, "add file"};
    default:
      break;
  }
  static const char* const kAdr[] = {"ADR show", "ADR hide", "ADR toggle", "ADR Take", "ADR Mark in",
                                     "ADR Mark out", "ADR Clear in", "ADR Clear out", "ADR Add cue",
                                     "ADR Edit text", "ADR previous cue", "ADR next cue", "ADR Review",
                                     "ADR Add cue without asking", "ADR Jump to"};
  if (code >= kRemoteFirstAdr && code <= kRemoteLastAdr) return {-1, -1, kAdr[code - kRemoteFirstAdr]};
  return {-1, -1, "unknown"};
}

namespace {
std::mutex g_nameLock;
std::u16string g_addFileName;
}  // namespace

std::u16string GetRemoteAddFileName() {
  std::lock_guard<std::mutex> guard(g_nameLock);
  return g_addFileName;
}

void SetRemoteAddFileName(const std::u16string& name) {
  std::lock_guard<std::mutex> guard(g_nameLock);
  g_addFileName = name.substr(0, 259);
}

int DrainRemoteCommands(const std::function<void(int32_t, const RemoteCommandMapping&, bool)>& report) {
  int taken = 0;
  int32_t code;
  while (RemoteCommandQueue::Instance().Take(&code)) {
    ++taken;
    const RemoteCommandMapping mapping = RemoteCommandAction(code);
    bool done = false;
    if (mapping.action >= 0) {
      done = mapping.argument >= 0 ? Actions::GetInstance().DoActionWithInts(mapping.action, mapping.argument, 0)
                                   : Actions::GetInstance().DoAction(mapping.action);
    }
    if (report) report(code, mapping, done);
  }
  return taken;
}
