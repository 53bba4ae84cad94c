// VContext: one project or interchange format, as the rest of the program asks it.
//
// A context names its format, answers what the format can hold (capability flags and
// numeric limits) and carries the operations that open, create, load, save and
// save-as a file of that format. The edit engine, the recorder and the media store ask
// the open project's context before they let the user exceed what the format can
// store; import and export commands make a context for the format they handle. The
// concrete contexts live with the project formats; a context reads and writes the
// project only through the data push/pull object it is given (held here as a VObject,
// as the media store lies below the formats).
//
// The operations keep their table order (docs/slots.md lists slot, method and the
// name the format description gives each). Base answers: a format that holds nothing.
#pragma once

#include <cstdint>
#include <string>

#include "base/Ptr.h"
#include "base/VObject.h"
#include "media/store/MediaGuid.h"

class VContext : public VObject {
 public:
  VContext() = default;
  ~VContext() override;  // 1: releases the seam
  const char* GetClassName() const override { return "VContext"; }  // 2

  // 5-7: the format and its seam.
  /// The format's name as the user sees it.
  virtual std::u16string GetName() const { return u"native"; }
  /// The format's file extension, with its dot.
  virtual std::u16string GetExtension() const { return std::u16string(); }
  /// Stores the data push/pull object the context reads and writes the project through.
  virtual void SetDataPushPull(const Ptr<VObject>& seam) { m_seam = seam; }

  // 8-31: what the format can hold.
  virtual bool SupportsVideo() const { return false; }
  virtual bool SupportsAudio() const { return false; }
  /// A project format (not an export-only one).
  virtual bool IsProjectFormat() const { return false; }
  /// Whether loading a file of the format reads its header with the load's header option.
  virtual bool UsesLoadHeaderOption() const { return false; }
  /// A format of the program's own (no caller asks more of it yet).
  virtual bool IsNativeFormat() const { return false; }
  /// Holds the native project records (no caller asks more of it yet).
  virtual bool HoldsNativeProjectRecords() const { return false; }
  /// Holds audio edits (no caller asks more of it yet).
  virtual bool HoldsAudioEdits() const { return false; }
  /// Holds the project's marks (no caller asks more of it yet).
  virtual bool HoldsProjectMarks() const { return false; }
  /// Holds audio clips (no caller asks more of it yet).
  virtual bool HoldsAudioClips() const { return false; }
  /// Holds the track layout (no caller asks more of it yet).
  virtual bool HoldsTrackLayout() const { return false; }
  /// Holds video edits: the answer of SupportsVideo.
  virtual bool HoldsVideoEdits() const { return SupportsVideo(); }
  /// Holds the state of its audio tracks: the answer of SupportsAudio.
  virtual bool HoldsAudioTrackState() const { return SupportsAudio(); }
  virtual bool AllowsMixedSampleRates() const { return false; }
  virtual bool IsSampleRateSupported(int32_t /*hertz*/) const { return true; }
  virtual bool IsFrameRateSupported(int32_t /*frameRateCode*/) const { return true; }
  /// Whether the project plays clips at a rate of their own, backwards included (else a
  /// reversed clip needs media of its own).
  virtual bool SupportsLiveSrc() const { return false; }
  /// Holds edits from other formats as they are (no caller asks more of it yet).
  virtual bool HoldsForeignEdits() const { return false; }
  /// Whether the project's audio may have samples of `bits` bits.
  virtual bool IsBitDepthSupported(int32_t /*bits*/) const { return true; }
  /// Whether the format can store clips of a multichannel set unlinked from each other.
  virtual bool CanUnlinkClips() const { return true; }
  /// Whether the project keeps its audio in native audio containers (else in plain media
  /// files bearing the program's media names).
  virtual bool StoresAudioInZabFiles() const { return false; }
  /// Whether the project limits the number of its media files: recordings then go to
  /// the project's own device and are consolidated into its files.
  bool HasFileLimit() const { return GetMaxFileCount() != -1; }
  /// A capability only the MT format answers yes to (tape mode itself is governed by
  /// AllowsStudioParameter535).
  virtual bool SupportsTapeMode() const { return false; }
  /// Whether linked clips are kept in sets of at most GetMaxLinkedChannels.
  virtual bool LimitsLinkedChannels() const { return false; }
  /// Whether the studio's parameter 535, tape mode, may be switched on for the project
  /// (the edit engine asks this; the native contexts answer yes).
  virtual bool AllowsStudioParameter535() const { return false; }

  // 32-47: the format's limits; -1 for no limit.
  int32_t GetVideoTrackLimit() const { return SupportsVideo() ? GetMaxVideoTracks() : 0; }
  virtual int32_t GetAudioTrackLimit() const { return SupportsAudio() ? GetMaxAudioTracks() : 0; }
  virtual int32_t GetMaxVideoTracks() const { return SupportsVideo() ? 1 : 0; }
  virtual int32_t GetMaxAudioTracks() const { return SupportsAudio() ? 4 : 0; }
  virtual int32_t GetMaxVideoClipCount() const { return SupportsVideo() ? -1 : 0; }
  /// The number of audio clips the format can hold.
  virtual int32_t GetMaxAudioClipCount() const { return SupportsAudio() ? -1 : 0; }
  /// The most media objects a project of this kind may use.
  virtual int32_t GetMaxMediaCount() const { return SupportsAudio() ? -1 : 0; }
  /// The most media files a project of this kind may use.
  virtual int32_t GetMaxFileCount() const { return SupportsAudio() ? -1 : 0; }
  /// The most marks a project of this kind keeps.
  virtual int32_t GetMaxMarkCount() const { return -1; }
  /// The most clips one link group may hold.
  virtual int32_t GetMaxLinkGroupSize() const { return SupportsAudio() ? -1 : 0; }
  virtual int32_t GetMaxLinkedChannels() const { return LimitsLinkedChannels() ? 2 : 0; }
  /// The longest clip name the format keeps, in characters.
  virtual int32_t GetMaxClipNameLength() const { return SupportsAudio() ? -1 : 0; }
  /// The longest track name the format keeps, in characters.
  virtual int32_t GetMaxTrackNameLength() const { return SupportsAudio() ? -1 : 0; }
  /// The longest media file name the format can reference.
  virtual int32_t GetMaxMediaFileNameLength() const { return SupportsAudio() ? -1 : 0; }
  /// Whether the audio file at `path` (program form) can be used where it lies.
  virtual bool IsMediaFileUsable(const char16_t* /*path*/) const { return true; }
  virtual int64_t GetReservedValue64() const { return 0; }

  // 48-53: media of the project.
  /// The project's own media folder (program form, ends in "\"); empty when none.
  virtual std::u16string GetMediaFolder() const { return std::u16string(); }
  /// The media folder moved onto `drive` ("E:" or a path): the drive's text without
  /// its trailing separators, then the media folder's folders; empty when the project
  /// has no media folder.
  std::u16string GetMediaFolderOnDrive(const char16_t* drive) const;
  /// A path for a new native audio container of the project; empty when the format
  /// makes none.
  virtual std::u16string NewMediaFileName() { return std::u16string(); }
  virtual bool IsVariant() const { return false; }
  /// Chooses the format's variant; true only when asked for the plain one.
  virtual bool SelectVariant(bool variant) { return !variant; }
  virtual void ReleaseFile() {}

  // 54-59: the file.
  virtual bool OpenExisting(const char16_t* /*path*/) { return false; }
  /// A new project: video track or not, `audioTracks` audio tracks, the sample rate in
  /// hertz and the frame-rate code.
  virtual bool CreateNew(const char16_t* /*path*/, bool /*video*/, int32_t /*audioTracks*/, int32_t /*hertz*/,
                         int32_t /*frameRateCode*/) {
    return false;
  }
  virtual bool Load() { return false; }
  virtual bool Save() { return false; }
  virtual bool SaveAs(const char16_t* /*path*/) { return false; }
  virtual bool Close() { return true; }

  // 60-63.
  /// The project file's path; empty for a project without a file.
  virtual std::u16string GetProjectPath() const { return std::u16string(); }
  virtual std::u16string GetLocaliseCommandName() const { return u"Localize"; }
  bool IsCommentPromptSuppressed() const { return m_suppressCommentPrompt; }
  void SuppressCommentPrompt(bool suppress) { m_suppressCommentPrompt = suppress; }

  // Beside the table: what the media store asks of a project's video media.
  /// The folder in which the project puts video media on the device rooted at
  /// `deviceRoot` ("M:\"); empty when the project has none there.
  virtual std::u16string GetVideoMediaFolderPath(const char16_t* /*deviceRoot*/) const { return std::u16string(); }
  /// Whether a project of this kind can use the media file of `guid` as it is named.
  virtual bool IsMediaFileUsable(const MediaGuid& /*guid*/) const { return true; }

 protected:
  const Ptr<VObject>& GetDataPushPull() const { return m_seam; }

 private:
  Ptr<VObject> m_seam;
  bool m_suppressCommentPrompt = false;
};
