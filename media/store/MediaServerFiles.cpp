/*
 * Holds the installed media server service and uses it to connect the servers of media-link
 * drives. ConnectNetworkDevices picks the devices, takes each host from MediaServerHostOf and
 * hands it to the service.
 */
#include "media/store/MediaServerFiles.h"

#include <atomic>

#include "base/Log.h"
#include "media/store/DataSourceManager.h"
#include "media/store/WindowsDevice.h"
#include "platform/WinText.h"

namespace {
// Not owned: the installer must keep the service alive while callers may still use the pointer Get
// returned.
std::atomic<MediaServerFiles*> g_files{nullptr};
}  // namespace

MediaServerFiles* MediaServerFiles::Get() { return g_files.load(std::memory_order_acquire); }

void MediaServerFiles::Install(MediaServerFiles* files) { g_files.store(files, std::memory_order_release); }

std::u16string MediaServerHostOf(const VDataSourceDevice& device) {
  if (!device.HasClassName("WindowsDevice")) return std::u16string();
  const std::string& address = static_cast<const WindowsDevice&>(device).GetMediaLinkServer();
  // An address of "\\host:5000 " becomes "host:5000". One made up only of slashes and blanks has
  // no first character and gives an empty host.
  std::size_t first = address.find_first_not_of("\\/ \t");
  std::size_t last = address.find_last_not_of(" \t\r\n");
  if (first == std::string::npos || last == std::string::npos || last < first) return std::u16string();
  return plat::Utf8ToUtf16(address.substr(first, last - first + 1));
}

int ConnectNetworkDevices(const Ptr<DataSourceDeviceList>& devices) {
  MediaServerFiles* files = MediaServerFiles::Get();
  if (files == nullptr || !devices) return 0;
  int answered = 0;
  DataSourceDeviceList::Position position;
  // The loop ends on the position, not the handle, so an empty entry is skipped without ending the
  // walk.
  for (Ptr<VDataSourceDevice> device = devices->GetFirst(position); position; device = devices->GetNext(position)) {
    if (!device || !device->IsOnline() || !device->HasClassName("WindowsDevice") || !device->HasNetworkClient()) {
      continue;
    }
    const std::u16string host = MediaServerHostOf(*device);
    if (host.empty()) continue;
    const bool connected = files->Connect(host);
    LogMessage("Media server %s of drive %s: %s", plat::Utf16ToUtf8(host).c_str(),
               plat::Utf16ToUtf8(device->GetRootPath()).c_str(), connected ? "connected" : "not connected");
    // Counts devices, not servers: two drives on one answering host add two.
    if (connected) ++answered;
  }
  return answered;
}
