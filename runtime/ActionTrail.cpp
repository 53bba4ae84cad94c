#include "runtime/ActionTrail.h"

#include <atomic>
#include <cstring>

#include "base/Log.h"
#include "platform/WinFormat.h"
#include "platform/WinText.h"

namespace {

std::atomic<ActionTrailCopier> g_copier{nullptr};
std::atomic<ActionTrailNamer> g_namer{nullptr};

}  // namespace

void SetActionTrailSource(ActionTrailCopier copier, ActionTrailNamer namer) {
  g_namer.store(namer);
  g_copier.store(copier);
}

int CopyRecentActions(ActionTrailEntry* entries) {
  if (entries == nullptr) return 0;
  std::memset(entries, 0, sizeof(ActionTrailEntry) * kActionTrailLength);
  const ActionTrailCopier copier = g_copier.load();
  if (copier == nullptr) return 0;
  const int n = copier(entries);
  return n < 0 ? 0 : (n > kActionTrailLength ? kActionTrailLength : n);
}

const char16_t* GetActionTrailName(int32_t actionId) {
  const ActionTrailNamer namer = g_namer.load();
  const char16_t* name = namer != nullptr ? namer(actionId) : nullptr;
  return name != nullptr ? name : u"Unknown";
}

void ActionTrailEntryTime(const ActionTrailEntry& entry, char16_t* buffer) {
  if (buffer == nullptr) return;
  FormatLogTimestamp(entry.time, buffer, 32);
}

void FormatActionTrail(char16_t* buffer, std::size_t capacity) {
  if (buffer == nullptr || capacity == 0) return;
  buffer[0] = 0;
  ActionTrailEntry entries[kActionTrailLength];
  const int count = CopyRecentActions(entries);
  if (count == 0) {
    plat::WideCopy(buffer, capacity, u"No actions occured yet\r\n");
    return;
  }
  std::size_t used = 0;
  for (int i = 0; i < count; ++i) {
    char16_t time[32];
    ActionTrailEntryTime(entries[i], time);
    char16_t line[256];
    plat::FormatW(line, 256, u"[%d] = '%s' at time '%s'\r\n", i, GetActionTrailName(entries[i].actionId), time);
    const std::size_t length = plat::WideLength(line);
    if (used + length + 1 > capacity) continue;
    std::memcpy(buffer + used, line, length * sizeof(char16_t));
    used += length;
    buffer[used] = 0;
  }
}
