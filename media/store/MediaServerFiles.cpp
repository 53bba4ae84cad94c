#include "media/store/MediaServerFiles.h"

#include <atomic>

namespace {
std::atomic<MediaServerFiles*> g_files{nullptr};
}  // namespace

MediaServerFiles* MediaServerFiles::Get() { return g_files.load(std::memory_order_acquire); }

void MediaServerFiles::Install(MediaServerFiles* files) { g_files.store(files, std::memory_order_release); }
