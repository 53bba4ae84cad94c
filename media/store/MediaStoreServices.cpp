/*
 * Supplies the plain services used while no others are installed, the switch between the two, and
 * the workstation's name.
 */
#include "media/store/MediaStoreServices.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>

#include "media/audio/ZabFile.h"
#include "media/store/DeviceFolder.h"
#include "media/store/VMedia.h"

Ptr<VMedia> MediaStoreServices::CreateMedia(const char16_t*, const MediaGuid&, const SoundFileInfo*) {
  return Ptr<VMedia>();
}

// The scan's outcome is not looked at: any folder that is not null counts as entered.
bool MediaStoreServices::AddMediaFolder(const Ptr<DeviceFolder>& folder, bool, bool scan, bool loadDatabase) {
  if (!folder) return false;
  if (scan) folder->ScanFolder(loadDatabase, true, false);
  return true;
}

bool MediaStoreServices::AddTemporaryMedia(const Ptr<VMedia>&, const MediaGuid&) { return false; }

Ptr<VMedia> MediaStoreServices::GetMediaFromGuid(const MediaGuid&) { return Ptr<VMedia>(); }

bool MediaStoreServices::ReadNativeContainer(const char16_t* path, bool compatibilityTest, MediaGuid& guid,
                                             int& entries) {
  // The count goes through a local, so a file that is not a container always reports 0 entries,
  // whatever the check left there.
  int32_t count = 0;
  const bool container = ZabFile::IsAZabFile(path, compatibilityTest, &guid, &count);
  entries = container ? count : 0;
  return container;
}

namespace {
std::atomic<MediaStoreServices*> g_installed{nullptr};
}

MediaStoreServices& GetMediaStoreServices() {
  // Built on the first call and kept until exit, so a null installed pointer always has something
  // to fall back on.
  static MediaStoreServices plain;
  MediaStoreServices* installed = g_installed.load(std::memory_order_acquire);
  return installed != nullptr ? *installed : plain;
}

void SetMediaStoreServices(MediaStoreServices* services) { g_installed.store(services, std::memory_order_release); }

std::string GetWorkstationHostName() {
  const char* forced = std::getenv("QUILLON_HOST_NAME");
  if (forced != nullptr && forced[0] != 0) return forced;
  // Zeroed and passed one byte short, so a name that fills the space still ends in a zero. On
  // failure the result is an empty string.
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) != 0) host[0] = 0;
  return host;
}
