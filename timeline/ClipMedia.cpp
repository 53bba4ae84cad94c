/*
 * Keeps the process-wide media store pointer and record depth query in atomics: each release store
 * publishes to the acquire loads on other threads, and nothing here owns or deletes what they
 * point to.
 */
#include "timeline/ClipMedia.h"

#include <atomic>

namespace {
std::atomic<ClipMediaStore*> g_mediaStore{nullptr};
std::atomic<RecordDepthQuery> g_recordDepthQuery{nullptr};
}  // namespace

ClipMedia::~ClipMedia() = default;
ClipSound::~ClipSound() = default;
ClipVideoSource::~ClipVideoSource() = default;
ClipMediaStore::~ClipMediaStore() = default;
ClipFrameBuffer::~ClipFrameBuffer() = default;

const char* ClipFrameBuffer::GetClassName() const { return "ClipFrameBuffer"; }

ClipMediaStore* GetClipMediaStore() { return g_mediaStore.load(std::memory_order_acquire); }

void SetClipMediaStore(ClipMediaStore* store) { g_mediaStore.store(store, std::memory_order_release); }

int32_t GetSystemRecordDepth() {
  // Loaded once, so the null test and the call use the same pointer even if another thread
  // replaces it in between.
  const RecordDepthQuery query = g_recordDepthQuery.load(std::memory_order_acquire);
  return query != nullptr ? query() : -1;
}

void SetRecordDepthQuery(RecordDepthQuery query) { g_recordDepthQuery.store(query, std::memory_order_release); }
