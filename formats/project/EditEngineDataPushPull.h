// EditEngineDataPushPull: the seam's one implementation, over the edit engine and the
// media store. Its import side collects what a reader pushes and places it at
// EndOfImport in one sorted pass (one undo point for the whole import); its export side
// reads the open project as it stands when a writer asks.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "formats/project/EditEngineImportClip.h"
#include "formats/project/VDataPushPull.h"

class EditEngine;
class VProgressDisplay;

class EditEngineDataPushPull : public VDataPushPull {
 public:
  /// `importOnly`: the import goes into the project already open. `workspace`: the
  /// engine's project slot served (0 the main project).
  EditEngineDataPushPull(EditEngine* engine, bool importOnly, int32_t workspace);
  ~EditEngineDataPushPull() override;
  const char* GetClassName() const override { return "EditEngineDataPushPull"; }

  // Import side.
  void NewProject(const char16_t* path, int32_t videoTracks, int32_t audioTracks, const char16_t* notes) override;
  bool SetProjectName(const char16_t* path) override;
  bool SetSampleRate(SeamRate rate) override;
  bool SetFrameRate(const FrameRate& rate) override;
  bool SetProjectNotes(const char16_t* notes) override;
  bool AddTrack(int32_t mediaType, const char16_t* name, int32_t number, bool safe, int32_t profileGain) override;
  bool SetTrackRecordSeedName(int32_t mediaType, int32_t number, const char16_t* name, int16_t seed) override;
  MediaGuid AddMediaPtr(const Ptr<VMedia>& media, const MediaGuid& guid) override;
  MediaGuid GetMediaGuidForFile(const char16_t* path, const char16_t* resolvedBuffer) override;
  MediaGuid GetMediaGuidForFileWithCookie(const char16_t* path, uint32_t cookie, std::u16string* found) override;
  bool SaveMediaDatabases() override;
  MediaGuid GetGuidForCookie(const char16_t* fileName, uint32_t cookie) override;
  bool AddAudioMedia(const MediaGuid& guid, const SoundFileInfo* description) override;
  Ptr<VMedia> GetMediaFromGuid(const MediaGuid& guid, const SoundFileInfo* description) override;
  Ptr<VMedia> GetMediaFromGuidSearching(const MediaGuid& guid, bool searchFolders) override;
  Ptr<VMedia> GetMediaFromEitherGuid(const MediaGuid& first, bool searchFirst, const MediaGuid& second,
                                     bool searchSecond) override;
  bool GetFolderForeignFiles(std::vector<MediaGuid>& files, uint64_t* generation) override;
  uint64_t GetFolderForeignGeneration() override;
  MediaGuid NewPluginMediaGuid(const int32_t* source) override;
  bool AddPluginGeneratedMedia(const MediaGuid& guid, const Ptr<PluginHolder>& plugin) override;
  bool AddReuseableDataFile(const char16_t* path) override;
  Ptr<VClip> AddClip(const PushClip& clip) override;
  Ptr<VClip> AddStereoClip(const PushClip& clip, const MediaGuid& second, int16_t secondChannel) override;
  bool AddDissolve(int32_t mediaType, int32_t track, const SAMPLE64& start, int64_t lengthPtu, const MediaGuid* source,
                   int64_t sourceOffset, int32_t kind) override;
  void AddLocator(const SAMPLE64& time, int32_t kind, int32_t number, const char16_t* name) override;
  void BeginProgress(int32_t total, const char16_t* caption, bool flag) override;
  void SetProgress(int32_t position) override;
  void SetProgressText(const char16_t* text) override;
  bool IsProgressCancelled() override;
  void EndOfImport() override;
  void RefreshProject() override;
  void PushReservedB(int32_t) override {}
  void PushReservedC(int32_t) override {}
  void SetProjectRange(const SAMPLE64& start, const SAMPLE64& end) override;
  void SetImportOptions(const ImportCompositionOptions& options) override { m_options = options; }

  // Export side.
  SeamRate GetSampleRate() override;
  FrameRate GetFrameRate() override;
  std::u16string GetProjectName() override;
  std::u16string GetProjectNotes() override;
  int32_t GetTrackCount(int32_t mediaType) override;
  int32_t CountClips(int32_t mediaType, int32_t groupSize) override;
  int32_t CountMedia(int32_t mediaType) override;
  Ptr<VClip> GetFirstClip(int32_t mediaType, int32_t track, int32_t* position) override;
  Ptr<VClip> GetFirstClipFromTime(int32_t mediaType, int32_t track, const SAMPLE64& start,
                                  ClipTimeIterator& iterator) override;
  Ptr<VClip> GetNextClip(int32_t* position) override;
  Ptr<VClip> GetNextClipFromTime(ClipTimeIterator& iterator) override;
  Ptr<VTrack> GetTrack(int32_t mediaType, int32_t track) override;
  Ptr<VMedia> GetFirstMedia(SeamIterator& iterator) override;
  Ptr<VMedia> GetNextMedia(SeamIterator& iterator) override;
  Ptr<Locator> GetFirstLocator(SeamIterator& iterator) override;
  Ptr<Locator> GetNextLocator(SeamIterator& iterator) override;
  int32_t PullReservedA() override { return 0; }
  int32_t PullReservedB() override { return 0; }
  int32_t PullReservedC(int32_t) override { return 0; }
  int32_t PullReservedD(int32_t) override { return 0; }
  int32_t PullReservedE(int32_t) override { return 0; }
  int32_t PullReservedF(int32_t) override { return 0; }
  bool GetProjectRange(SAMPLE64& start, SAMPLE64& end) override;
  bool GetProjectExtent(SAMPLE64& start, SAMPLE64& end) override;
  /// The folder Temp under the base folder (where embedded objects are handed over).
  std::u16string GetTempFolder() override;
  int32_t IsWorkspace() override { return m_workspace; }
  bool HasTrackWithListEntries() override;

  /// What the last EndOfImport could not place: the names of the clips that found no
  /// track and a description of each dissolve that touched no clip.
  const std::vector<std::u16string>& GetUnplacedClips() const { return m_unplacedClips; }
  /// The clips of the last import that run past the end of their file (told the user).
  const std::vector<std::u16string>& GetClipsPastTheirFile() const { return m_pastTheirFile; }
  const std::vector<std::u16string>& GetUnplacedDissolves() const { return m_unplacedDissolves; }
  /// Clips collected and not yet placed.
  size_t GetCollectedCount() const { return m_collected.size(); }

  /// Stereo expansion keeps one mark a reader's track number below this.
  static constexpr int32_t kExpansionMarks = 1024;

 private:
  struct Dissolve {
    int32_t mediaType = 0;
    int32_t track = 0;
    int64_t start = 0;  // PTU
    int64_t length = 0;
    MediaGuid source;
    int64_t sourceOffset = 0;
    int32_t kind = -1;
  };
  struct CookieEntry {
    MediaGuid guid;
    std::u16string name;
    uint32_t cookie = 0;
  };

  void ExpandStereo();
  void ApplyDissolves();
  void EnsureProgress();
  int32_t CountProjectClips();

  EditEngine* m_engine;
  int32_t m_walkTrack = -1;
  int32_t m_walkType = 0;
  Ptr<VClip> m_walkClip;
  Ptr<VProgressDisplay> m_progress;
  std::vector<Ptr<EditEngineImportClip>> m_collected;
  std::vector<Dissolve> m_dissolves;
  std::vector<CookieEntry> m_cookies;
  int32_t m_workspace;
  bool m_importOnly;
  bool m_projectHadClips = false;
  int32_t m_pluginSource = -1;
  ImportCompositionOptions m_options;
  std::map<std::pair<int32_t, int32_t>, std::u16string> m_trackNames;
  std::vector<std::u16string> m_unplacedClips;
  std::vector<std::u16string> m_pastTheirFile;
  std::vector<std::u16string> m_unplacedDissolves;
  std::vector<bool> m_marks;
  std::vector<Ptr<VClip>> m_walkClips;
  std::u16string m_notes;
};
