// VContext: what the media store asks of the open project's context.
//
// The project formats own the contexts (native, Mervale 2, MT, AES31); the media store
// only needs the project's path, for its log, the project's own media folder, which
// lookups try before every other folder and which takes recordings, and, for the
// formats that keep their audio in native containers, the name of a new container.
#pragma once

#include <cstdint>
#include <string>

#include "base/VObject.h"
#include "media/store/MediaGuid.h"

class VContext : public VObject {
 public:
  const char* GetClassName() const override { return "VContext"; }
  /// The project file's path; empty for a project without a file.
  virtual std::u16string GetProjectPath() const { return std::u16string(); }
  /// The project's own media folder (program form, may end in "\"); empty when none.
  virtual std::u16string GetMediaFolderPath() const { return std::u16string(); }
  /// The folder in which the project puts video media on the device rooted at
  /// `deviceRoot` ("M:\"); empty when the project has none there.
  virtual std::u16string GetVideoMediaFolderPath(const char16_t* /*deviceRoot*/) const { return std::u16string(); }
  /// A path for a new native audio container of the project; empty when the format
  /// makes none.
  virtual std::u16string NewMediaFileName() { return std::u16string(); }
  /// Whether the project keeps its audio in native audio containers.
  virtual bool StoresAudioInZabFiles() const { return false; }
  /// Whether a project of this kind can use the media file of `guid` as it is named.
  virtual bool IsMediaFileUsable(const MediaGuid& /*guid*/) const { return true; }
  /// Whether projects of this kind can be recorded in tape mode.
  virtual bool SupportsTapeMode() const { return false; }
  /// Whether the project plays clips at a rate of their own, backwards included (else a
  /// reversed clip needs media of its own).
  virtual bool SupportsLiveSrc() const { return true; }
  /// The most media objects a project of this kind may use; -1 for no limit.
  virtual int32_t GetMediaLimit() const { return -1; }
  /// The most media files a project of this kind may use; -1 for no limit.
  virtual int32_t GetFileLimit() const { return -1; }
  /// Whether the project limits the number of its media files: recordings then go to
  /// the project's own device and are consolidated into its files.
  bool HasFileLimit() const { return GetFileLimit() != -1; }
  /// The most clips one link group may hold; -1 for no limit.
  virtual int32_t GetMaxLinkGroupSize() const { return -1; }
  /// Whether the audio file at `path` (program form) can be used where it lies.
  virtual bool IsMediaFileUsable(const char16_t* /*path*/) const { return true; }
  /// Whether the project's audio may have samples of `bytesPerSample` bytes.
  virtual bool IsBitDepthSupported(int32_t /*bytesPerSample*/) const { return true; }
  /// Whether the format can store clips of a multichannel set unlinked from each other.
  virtual bool CanUnlinkClips() const { return true; }
  /// The longest clip name the format keeps, in characters.
  virtual int32_t GetMaxClipNameLength() const { return 64; }
  /// The format's name as the user sees it.
  virtual std::u16string GetName() const { return u"native"; }
};
