// DeviceFolder: one folder of a media device that holds media files, and the entries
// of its in-memory identity set.
//
// For every folder the media store keeps the set of media identities whose files lie
// in it, each with its media object once opened. The set is built by scanning the
// folder's file names and native audio containers; files whose names carry no
// identity are bound to identities by the folder database (WindowsDeviceFolder).
#pragma once

#include <cstdint>

#include "base/Ptr.h"
#include "base/SortedTree.h"
#include "base/VObject.h"
#include "media/store/MediaGuid.h"
#include "media/store/VMedia.h"

struct SoundFileInfo;

/// One entry of a folder's identity set: an identity and its media object (empty
/// until the media is opened). Entries are ordered by the full identity, so the
/// channel entries of one container file are distinct.
class MediaGuidContainer : public VObject {
 public:
  explicit MediaGuidContainer(const MediaGuid& guid) : m_guid(guid) {}
  /// The identity is also written into the media object.
  MediaGuidContainer(const MediaGuid& guid, const Ptr<VMedia>& media) : m_guid(guid), m_media(media) {
    if (m_media) m_media->SetGuid(guid);
  }
  const char* GetClassName() const override { return "MediaGuidContainer"; }

  const MediaGuid& GetGuid() const { return m_guid; }
  const Ptr<VMedia>& GetMedia() const { return m_media; }
  void SetMedia(const Ptr<VMedia>& media) { m_media = media; }
  void ReleaseMedia() { m_media.Release(); }

  bool operator<(const MediaGuidContainer& other) const { return m_guid < other.m_guid; }
  bool operator==(const MediaGuidContainer& other) const { return m_guid == other.m_guid; }

 private:
  MediaGuid m_guid;
  Ptr<VMedia> m_media;
};

using MediaGuidSet = SortedTree<Ptr<MediaGuidContainer>>;

/// The folder interface through which devices, the data source manager and the
/// transfers use a media folder.
class DeviceFolder : public VObject {
 public:
  /// The media of `guid` in this folder (opened on first request), or empty.
  virtual Ptr<VMedia> GetMediaFromGuid(const MediaGuid& guid, const SoundFileInfo* hint) = 0;
  /// Registers an identity whose file has been added to the folder.
  virtual bool AddMediaGuid(const MediaGuid& guid) = 0;
  /// Deletes identity-named files in (`deleteListed`) or outside the set.
  virtual bool Purge(const MediaGuidSet* guids, bool deleteListed) = 0;
  virtual bool IsSameFolder(const VObject* object) const = 0;
  /// Rebuilds the identity set from the folder's files; always true.
  virtual bool ScanFolder(bool loadDatabase, bool scanContainers, bool collectNames) = 0;
  virtual bool GetPermanentFlag() const = 0;
  virtual void SetPermanentFlag(bool permanent) = 0;
  virtual void RemoveMediaGuid(const MediaGuid& guid) = 0;
  virtual void ClearAll() = 0;
  virtual void ReleaseAllMedia() = 0;
  virtual void ReleaseMedia(const MediaGuid& guid) = 0;
  /// True when the folder's full path with one trailing "\" equals `path` exactly.
  virtual bool IsFolderPath(const char16_t* /*path*/) const { return false; }
  /// The native audio container of the folder that holds `guid`'s file.
  virtual bool FindZabFileForGuid(const MediaGuid& guid, char16_t* path /* 260 */) = 0;
  /// Writes the folder database when it holds records not yet written.
  virtual void SaveIfDirty() = 0;
};
