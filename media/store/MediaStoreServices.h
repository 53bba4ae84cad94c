// What the media store's devices and folders need of the rest of the media store: the
// media factory that opens a file as a media object, and the data source manager that
// enters new folders, keeps temporary media and answers lookups by identity.
//
// The program installs its own implementation once the data source manager exists;
// until then, and in tools and tests, a plain one answers: it opens no media, enters a
// new folder by scanning it on the calling thread (when asked to scan), knows no
// media, and reads native audio containers itself. Tests install doubles.
#pragma once

#include <string>

#include "base/Ptr.h"
#include "base/VObject.h"

class DeviceFolder;
class MediaGuid;
class VMedia;
struct SoundFileInfo;

class MediaStoreServices {
 public:
  virtual ~MediaStoreServices() = default;
  /// The media object for the file at `path` (program form) under `guid`, with the
  /// optional description `hint`; an empty handle when the file cannot be opened.
  virtual Ptr<VMedia> CreateMedia(const char16_t* path, const MediaGuid& guid, const SoundFileInfo* hint);
  /// Enters a folder that a device has just made; with `scan` the folder is scanned
  /// at once (loading its database with `loadDatabase`). False when it was refused.
  virtual bool AddMediaFolder(const Ptr<DeviceFolder>& folder, bool refuseDuplicate, bool scan, bool loadDatabase);
  /// Keeps `media` as temporary media under `guid`.
  virtual bool AddTemporaryMedia(const Ptr<VMedia>& media, const MediaGuid& guid);
  /// The media of `guid` that the store knows (empty when none).
  virtual Ptr<VMedia> GetMediaFromGuid(const MediaGuid& guid);
  /// Whether `path` is a native audio container (header and table of contents
  /// readable); if so its header identity and number of entries. With
  /// `compatibilityTest` a container must also carry the older-engine flag.
  virtual bool ReadNativeContainer(const char16_t* path, bool compatibilityTest, MediaGuid& guid, int& entries);
};

/// The services in force (the plain ones unless others are installed).
MediaStoreServices& GetMediaStoreServices();
/// Installs `services` (not owned, kept alive while installed); null restores the plain ones.
void SetMediaStoreServices(MediaStoreServices* services);

/// This workstation's network name as the media store records it. The environment
/// variable QUILLON_HOST_NAME, when set and not empty, replaces the system's name
/// (several simulated workstations on one machine in tests).
std::string GetWorkstationHostName();
