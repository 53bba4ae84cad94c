#include "media/audio/SampleBlockCache.h"

#include <atomic>

namespace {
std::atomic<SampleBlockCache*> g_cache{nullptr};
}  // namespace

SampleBlockCache* GetSampleBlockCache() { return g_cache.load(std::memory_order_acquire); }

void SetSampleBlockCache(SampleBlockCache* cache) { g_cache.store(cache, std::memory_order_release); }
