/*
 * Looks up media by identity and narrows it to sound or video, and holds the process-wide record
 * depth query, an atomic function pointer that may be replaced while other threads ask.
 */
#include "timeline/model/ClipMedia.h"

#include <atomic>

#include "media/store/MediaStoreServices.h"
#include "media/store/VSound.h"
#include "media/store/VVideoSource.h"

namespace {
std::atomic<RecordDepthQuery> g_recordDepthQuery{nullptr};
}  // namespace

ClipFrameBuffer::~ClipFrameBuffer() = default;

const char* ClipFrameBuffer::GetClassName() const { return "ClipFrameBuffer"; }

int32_t GetSystemRecordDepth() {
  // Loaded once, so the null test and the call see the same pointer even if another query is
  // installed in between.
  const RecordDepthQuery query = g_recordDepthQuery.load(std::memory_order_acquire);
  return query != nullptr ? query() : -1;
}

void SetRecordDepthQuery(RecordDepthQuery query) { g_recordDepthQuery.store(query, std::memory_order_release); }

Ptr<VMedia> FindMediaByGuid(const MediaGuid& guid) { return GetMediaStoreServices().GetMediaFromGuid(guid); }

Ptr<VSound> AsSound(const Ptr<VMedia>& media) {
  if (!media || media->GetMediaType() != 0) return Ptr<VSound>();
  return Ptr<VSound>(dynamic_cast<VSound*>(media.get()));
}

Ptr<VVideoSource> AsVideoSource(const Ptr<VMedia>& media) {
  if (!media || media->GetMediaType() != 1) return Ptr<VVideoSource>();
  return Ptr<VVideoSource>(dynamic_cast<VVideoSource*>(media.get()));
}
