/*
 * Looks up and validates the runs of an elementary stream, and holds the process-wide factory
 * through which MXF readers are created.
 */
#include "video/MxfFileReaderBase.h"

#include <algorithm>
#include <atomic>

namespace {
std::atomic<MxfFileReaderBase::Factory> g_factory{nullptr};
}  // namespace

// Binary search, so entries must be sorted by streamPosition. With runs 0-99 and 100-149, position
// 100 gives index 1 and position 150 gives -1.
int64_t MpegIndexDatabase::Find(int64_t position) const {
  // The last entry that starts at or before the position.
  auto after = std::upper_bound(entries.begin(), entries.end(), position,
                                [](int64_t p, const MpegIndexEntry& e) { return p < e.streamPosition; });
  // Covers an empty table as well as a position before the first run.
  if (after == entries.begin()) return -1;
  const auto& e = *(after - 1);
  if (position >= e.streamPosition + int64_t(e.length)) return -1;
  return int64_t(after - entries.begin()) - 1;
}

bool MpegIndexDatabase::IsConsistent() const {
  int64_t next = 0;
  for (const auto& e : entries) {
    if (e.streamPosition != next || e.fileOffset < 0) return false;
    next += e.length;
  }
  // An empty table passes only with a stream length of 0.
  return next == streamLength;
}

Ptr<MxfFileReaderBase> MxfFileReaderBase::Create() {
  const Factory factory = g_factory.load();
  return factory != nullptr ? factory() : Ptr<MxfFileReaderBase>();
}

MxfFileReaderBase::Factory MxfFileReaderBase::SetFactory(Factory factory) { return g_factory.exchange(factory); }

bool MxfFileReaderBase::IsLongGopPattern(int32_t pattern) {
  static constexpr int32_t kLongGop[] = {9, 13, 20, 24, 41, 45, 49, 51};
  return std::find(std::begin(kLongGop), std::end(kLongGop), pattern) != std::end(kLongGop);
}
