// The one door between the project and every reader or writer of a project or
// edit-list format: readers build the open project only through VDataPush, writers read
// it only through VDataPull. VDataPushPull joins the two in one reference-counted
// object; EditEngineDataPushPull is the system's implementation of it.
//
// The operations keep the order of the seam's two tables. Results named bool are true on
// success; where the base classes give an answer, readers may rely on it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/Ptr.h"
#include "base/VObject.h"
#include "formats/project/ImportCompositionOptions.h"
#include "media/audio/SampleProcessing.h"
#include "media/store/MediaGuid.h"
#include "runtime/FrameRate.h"
#include "runtime/Sample64.h"
#include "timeline/model/ProjectRecords.h"
#include "timeline/model/VClip.h"

class VMedia;
class VClip;
class VTrack;
class Locator;
class PluginHolder;
struct SoundFileInfo;
struct EqSettings;

/// A sample rate as a ratio of two integers.
struct SeamRate {
  int32_t numerator = 48000;
  int32_t denominator = 1;
};

/// The arguments of AddClip, in their order (fades and the pointer arguments may be null).
struct PushClip {
  int32_t mediaType = 0;
  int32_t track = 0;
  SAMPLE64 position;
  int64_t lengthPtu = 0;
  MediaGuid guid;
  int16_t channel = 0;
  SAMPLE64 sourceIn;
  SAMPLE64 referenceTime;
  std::u16string name;
  const int32_t* gain = nullptr;  // tenths of a decibel
  const EqSettings* eq = nullptr;
  uint8_t flags[2] = {0, 0};
  int32_t layer = -1;
  const FadeRecord* fadeIn = nullptr;
  const FadeRecord* fadeOut = nullptr;
};

/// Caller-owned state of a clip walk from a time.
struct ClipTimeIterator {
  int32_t position[3] = {0, 0, 0};
  Ptr<VClip> clip;
  int32_t track = -1;
  int32_t mediaType = 0;
  void Reset() {
    position[0] = position[1] = position[2] = 0;
    clip = Ptr<VClip>();
    track = -1;
  }
};

/// Caller-owned position of a media or locator walk (an index into the tree's order).
struct SeamIterator {
  int64_t index = -1;
};

class VDataPush {
 public:
  virtual ~VDataPush() = default;
  virtual void NewProject(const char16_t* path, int32_t videoTracks, int32_t audioTracks, const char16_t* notes) = 0;
  virtual bool SetProjectName(const char16_t* path) = 0;
  virtual bool SetSampleRate(SeamRate rate) = 0;
  virtual bool SetFrameRate(const FrameRate& rate) = 0;
  virtual bool SetProjectNotes(const char16_t* notes) = 0;
  virtual bool AddTrack(int32_t mediaType, const char16_t* name, int32_t number, bool safe, int32_t profileGain) = 0;
  virtual bool SetTrackRecordSeedName(int32_t mediaType, int32_t number, const char16_t* name, int16_t seed);
  virtual MediaGuid AddMediaPtr(const Ptr<VMedia>& media, const MediaGuid& guid) = 0;
  virtual MediaGuid GetMediaGuidForFile(const char16_t* path, const char16_t* resolvedBuffer = nullptr) = 0;
  /// The guid of the file at `path` whose cookie is `cookie` (0: any); a bare file name
  /// is looked for in the media folders and the path found goes into `found`. The base
  /// answers GetMediaGuidForFile for the path as given.
  virtual MediaGuid GetMediaGuidForFileWithCookie(const char16_t* path, uint32_t cookie, std::u16string* found);
  virtual bool SaveMediaDatabases();
  virtual MediaGuid GetGuidForCookie(const char16_t* fileName, uint32_t cookie) = 0;
  virtual bool AddAudioMedia(const MediaGuid& guid, const SoundFileInfo* description) = 0;
  virtual Ptr<VMedia> GetMediaFromGuid(const MediaGuid& guid, const SoundFileInfo* description) = 0;
  /// As GetMediaFromGuid, the media folders searched only with `searchFolders`: for a
  /// caller that knows from GetFolderForeignFiles that no folder holds the identity.
  virtual Ptr<VMedia> GetMediaFromGuidSearching(const MediaGuid& guid, bool searchFolders);
  /// GetMediaFromGuidSearching(first, searchFirst), or else
  /// GetMediaFromGuidSearching(second, searchSecond), in one call.
  virtual Ptr<VMedia> GetMediaFromEitherGuid(const MediaGuid& first, bool searchFirst, const MediaGuid& second,
                                             bool searchSecond);
  /// The file identities (channel 0), sorted, of the foreign media that a search of the
  /// media folders could find now, and the generation they stand for; false (the
  /// default) when the importer cannot tell.
  virtual bool GetFolderForeignFiles(std::vector<MediaGuid>& files, uint64_t* generation);
  /// The media folders' generation now; a list from GetFolderForeignFiles stands while
  /// it is the same.
  virtual uint64_t GetFolderForeignGeneration();
  virtual MediaGuid NewPluginMediaGuid(const int32_t* source);
  virtual bool AddPluginGeneratedMedia(const MediaGuid& guid, const Ptr<PluginHolder>& plugin);
  virtual bool AddReuseableDataFile(const char16_t* path);
  virtual Ptr<VClip> AddClip(const PushClip& clip) = 0;
  /// Two clips on consecutive tracks; the second is tried only when the first was taken.
  virtual Ptr<VClip> AddStereoClip(const PushClip& clip, const MediaGuid& second, int16_t secondChannel);
  /// One clip a channel on consecutive tracks, whatever the earlier ones answered; the
  /// clip of the last channel (null for a count of 0 or less).
  virtual Ptr<VClip> AddMultiChannelClip(const PushClip& clip, int32_t count, const MediaGuid* guids,
                                         const int16_t* channels);
  /// A fade (final value -1) or crossfade (1000) that no clip carries. A fade of one
  /// clip alone says which: kFadeInOnly (the clip that starts in it) or kFadeOutOnly (the
  /// clip that ends in it), so that a clip merely butting onto the fade takes no part.
  static constexpr int32_t kFadeInOnly = -2;
  static constexpr int32_t kFadeOutOnly = -3;
  virtual bool AddDissolve(int32_t mediaType, int32_t track, const SAMPLE64& start, int64_t lengthPtu,
                           const MediaGuid* source, int64_t sourceOffset, int32_t kind);
  virtual void AddSilence(int32_t mediaType, int32_t track, const SAMPLE64& start, int64_t lengthPtu);
  virtual bool PushReservedA(int32_t a, int32_t b);
  virtual void AddLocator(const SAMPLE64& time, int32_t kind, int32_t number, const char16_t* name) = 0;
  virtual void SetSourceFormat(const char* format);
  virtual void BeginProgress(int32_t total, const char16_t* caption, bool flag) = 0;
  virtual void SetProgress(int32_t position) = 0;
  virtual void SetProgressText(const char16_t* text) = 0;
  virtual bool IsProgressCancelled();
  virtual void EndOfImport() = 0;
  virtual void RefreshProject();
  virtual void PushReservedB(int32_t value) = 0;
  virtual void PushReservedC(int32_t value) = 0;
  virtual void SetProjectRange(const SAMPLE64& start, const SAMPLE64& end) = 0;
  virtual bool GetFirstEmbeddedObjectName(std::u16string& name);
  virtual bool GetNextEmbeddedObjectName(std::u16string& name);
  virtual void PutEmbeddedObject(const char* format, const char16_t* name, const char16_t* path, const void* data);
  virtual void SetImportOptions(const ImportCompositionOptions& options);

  /// The importer's set of OMF master-mob emulators: made empty on the first request,
  /// the same set on every later one.
  Ptr<SortedMasterMobs> GetSortedMasterMobs();

 private:
  Ptr<SortedMasterMobs> m_sortedMasterMobs;
};

class VDataPull {
 public:
  virtual SeamRate GetSampleRate() = 0;
  virtual FrameRate GetFrameRate() = 0;
  virtual std::u16string GetProjectName();
  virtual std::u16string GetProjectNotes();
  virtual int32_t GetTrackCount(int32_t mediaType) = 0;
  virtual int32_t CountClips(int32_t mediaType, int32_t groupSize) = 0;
  virtual int32_t CountMedia(int32_t mediaType) = 0;
  virtual Ptr<VClip> GetFirstClip(int32_t mediaType, int32_t track, int32_t* position) = 0;
  virtual Ptr<VClip> GetFirstClipFromTime(int32_t mediaType, int32_t track, const SAMPLE64& start,
                                          ClipTimeIterator& iterator);
  virtual Ptr<VClip> GetNextClip(int32_t* position) = 0;
  virtual Ptr<VClip> GetNextClipFromTime(ClipTimeIterator& iterator);
  virtual Ptr<VTrack> GetTrack(int32_t mediaType, int32_t track) = 0;
  virtual Ptr<VMedia> GetFirstMedia(SeamIterator& iterator) = 0;
  virtual Ptr<VMedia> GetNextMedia(SeamIterator& iterator) = 0;
  virtual Ptr<Locator> GetFirstLocator(SeamIterator& iterator) = 0;
  virtual Ptr<Locator> GetNextLocator(SeamIterator& iterator) = 0;
  virtual int32_t PullReservedA() = 0;
  virtual int32_t PullReservedB() = 0;
  virtual int32_t PullReservedC(int32_t value) = 0;
  virtual int32_t PullReservedD(int32_t value) = 0;
  virtual int32_t PullReservedE(int32_t value) = 0;
  virtual int32_t PullReservedF(int32_t value) = 0;
  virtual bool GetProjectRange(SAMPLE64& start, SAMPLE64& end);
  virtual bool GetProjectExtent(SAMPLE64& start, SAMPLE64& end);
  virtual int32_t GetEmbeddedObject(const char* format, const char16_t* name, const char16_t* path);
  virtual std::u16string GetTempFolder();
  virtual int32_t IsWorkspace();
  virtual bool HasTrackWithListEntries();

 protected:
  ~VDataPull() = default;
};

class VDataPushPull : public VDataPush, public VDataPull, public VObject {
 public:
  const char* GetClassName() const override { return "VDataPushPull"; }
};
