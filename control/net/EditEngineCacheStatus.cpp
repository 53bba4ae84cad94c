#include "control/net/EditEngineCacheStatus.h"

#include <algorithm>
#include <cstring>

#include "base/AutoLockCS.h"
#include "engines/VAVEngine.h"
#include "engines/VAudioEngine.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/model/VCache.h"
#include "timeline/model/VideoTrack.h"

EditEngineCacheStatus::EditEngineCacheStatus(EditEngine& edit, Clock now) : m_edit(edit), m_now(std::move(now)) {}

int32_t EditEngineCacheStatus::FillCacheStatus(uint8_t (&map)[128]) {
  std::memset(map, 0, sizeof map);
  Ptr<VTrack> first;
  {
    AutoLockCS lock(m_edit.GetLock());
    first = m_edit.GetTrack(0);
  }
  const VideoTrack* track = dynamic_cast<const VideoTrack*>(first.get());
  const Ptr<VCache> cache = track != nullptr ? track->GetVideoCache() : Ptr<VCache>();
  if (!cache) return 0;
  const int32_t n = std::clamp(cache->GetFrameSlotCount(), 0, 128);
  if (n == 0) return 0;
  SAMPLE64 now(int64_t(0));
  if (m_now) {
    now = m_now();
  } else if (const Ptr<VAVEngine> engine = TheAudioEngine()) {
    now = engine->GetCurrentTimeValue();
  }
  if (now.IsUndefined()) now = SAMPLE64(int64_t(0));
  const FRAME start = FRAME(now) - n / 2;
  for (int32_t i = 0; i < n; ++i) map[i] = cache->IsFrameCached(start + i) ? 1 : 0;
  return n;
}
