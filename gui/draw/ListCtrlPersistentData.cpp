#include "gui/draw/ListCtrlPersistentData.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include "base/Log.h"

namespace {
constexpr std::size_t kMaxParsedLength = 1023;

bool ValidCount(int count) { return count >= 1 && count < ListCtrlPersistentData::kMaxColumns; }
}  // namespace

void ListCtrlPersistentData::Reset() {
  for (int i = 0; i < kMaxColumns; ++i) {
    widths[i] = kDefaultWidth;
    order[i] = i;
  }
}

bool ListCtrlPersistentData::IsConsistent() const {
  if (!ValidCount(count)) return false;
  bool taken[kMaxColumns] = {};
  for (int i = 0; i < count; ++i) {
    const int o = order[i];
    if (o < 0 || o >= count || taken[o]) return false;
    taken[o] = true;
  }
  return true;
}

bool ListCtrlPersistentData::Parse(std::string_view text) {
  const std::string bounded(text.substr(0, std::min(text.size(), kMaxParsedLength)));
  Reset();
  std::vector<long> numbers;
  const char* p = bounded.c_str();
  while (*p != 0) {
    if (*p == ' ' || *p == ',' || *p == '\t' || *p == '\r' || *p == '\n') {
      ++p;
      continue;
    }
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(p, &end, 10);
    if (end == p || errno == ERANGE || v < -1000000 || v > 1000000) {
      Reset();
      return false;
    }
    numbers.push_back(v);
    p = end;
  }
  if (numbers.empty() || !ValidCount(static_cast<int>(numbers[0]))) {
    Reset();
    return false;
  }
  const int n = static_cast<int>(numbers[0]);
  if (numbers.size() < 1 + 2 * static_cast<std::size_t>(n)) {
    Reset();
    return false;
  }
  count = n;
  for (int i = 0; i < n; ++i) {
    widths[i] = static_cast<int>(numbers[1 + 2 * i]);
    order[i] = static_cast<int>(numbers[2 + 2 * i]);
  }
  for (int& w : widths) w = std::clamp(w, kMinWidth, kMaxWidth);
  if (!IsConsistent()) {
    Reset();
    return false;
  }
  return true;
}

std::string ListCtrlPersistentData::Write() {
  if (!ValidCount(count)) {
    Reset();
  } else if (!IsConsistent()) {
    LogMessage("Warning - Persistent data is not consistent");
    Reset();
  }
  std::string text = std::to_string(count) + " ";
  for (int i = 0; i < count && i < kMaxColumns; ++i) {
    text += std::to_string(widths[i]) + " " + std::to_string(order[i]) + " ";
  }
  return text;
}
