// MTContext: the project context of MT project files ("MT", and "MT-Kwl3+" for the
// older KWL 3 generation, which holds less). It opens, creates, loads, saves and
// saves-as an MT file through its MTProject store and moves the whole project between
// the file and the edit engine only through the push/pull seam: Load pushes files,
// waves, tracks, clips (gains, fades, sync points, EQ), marks, the project range and
// embedded objects; Save and SaveAs pull them back into EXTFILE, WAVE, EDL and MARK
// records.
//
// The context keeps an identity table (entry 0 the project file, entry n EXTFILE n:
// the media guid of the whole file and its path); the media guid of wave w of file n
// is that guid with w in its index field. Clips whose media cannot be found go onto one
// "Lost Media" guid made on demand.
//
// Everything read from the file is checked before use: EXTFILE names are plain file
// names joined to the project's folder (a name with a separator, a drive or ".." is
// refused and its waves go offline), EDL links are followed only to clip records of
// the EDL and never back to a clip already read.
//
// The log channel is "MT"; the switch "-mtcontext" turns its verbose lines on.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "media/store/MediaGuid.h"
#include "media/store/VContext.h"

class DFile;
class MTProject;
class VDataPushPull;
class VClip;
class VMedia;
struct EqSettings;

/// Names new audio files of a project: "<project name less 3>_NNNN<ext>" in a folder,
/// the counter skipping to the next hundred when a name is taken.
class ZabNamer {
 public:
  /// 0 ".ZAB", 1 ".OMF", 2 ".S24".
  void SetMode(int32_t mode);
  int32_t GetMode() const { return m_mode; }
  const char16_t* GetExtension() const;
  void Reset();
  /// The next free name in `folder` for the project file at `projectPath`; empty when
  /// there is no folder or name, or the counter ran out.
  std::u16string NewFilename(const std::u16string& folder, const std::u16string& projectPath);
  /// Raises the counter past the number that ends `fileName` before its extension.
  void Prime(const std::u16string& fileName);
  uint32_t GetCounter() const { return m_counter; }

 private:
  std::mutex m_lock;
  uint32_t m_counter = 1;
  int32_t m_mode = 0;
};

class MTContext : public VContext {
 public:
  static constexpr int32_t kIdentityEntries = 256;
  static constexpr int32_t kNoWave = 0xFFFFF;

  MTContext();
  ~MTContext() override;
  const char* GetClassName() const override { return "MTContext"; }
  std::u16string GetName() const override { return m_kwl3 ? u"MT-Kwl3+" : u"MT"; }
  std::u16string GetExtension() const override { return u".MT"; }
  bool SupportsAudio() const override { return true; }
  bool IsProjectFormat() const override { return true; }
  bool UsesLoadHeaderOption() const override { return true; }
  bool HoldsAudioEdits() const override { return true; }
  bool HoldsProjectMarks() const override { return true; }
  bool HoldsAudioClips() const override { return true; }
  bool HoldsTrackLayout() const override { return true; }
  bool HoldsAudioTrackState() const override { return false; }
  bool IsSampleRateSupported(int32_t hertz) const override;
  bool IsFrameRateSupported(int32_t frameRateCode) const override;
  bool IsBitDepthSupported(int32_t bits) const override { return bits == 16 || bits == 20 || bits == 24; }
  bool CanUnlinkClips() const override { return false; }
  bool StoresAudioInZabFiles() const override { return true; }
  bool SupportsTapeMode() const override { return true; }
  bool LimitsLinkedChannels() const override { return true; }
  int32_t GetAudioTrackLimit() const override;
  int32_t GetMaxAudioTracks() const override;
  int32_t GetMaxAudioClipCount() const override;
  int32_t GetMaxMediaCount() const override;
  int32_t GetMaxFileCount() const override { return 255; }
  int32_t GetMaxMarkCount() const override { return 1000; }
  int32_t GetMaxLinkGroupSize() const override { return 2; }
  int32_t GetMaxLinkedChannels() const override { return 2; }
  int32_t GetMaxClipNameLength() const override { return 24; }
  int32_t GetMaxTrackNameLength() const override { return 15; }
  int32_t GetMaxMediaFileNameLength() const override { return 28; }
  bool IsMediaFileUsable(const char16_t* path) const override;
  std::u16string GetMediaFolder() const override { return m_folder; }
  std::u16string NewMediaFileName() override { return NewMediaFileName(std::u16string()); }
  /// A new audio file name in `folder` (the project's folder when empty).
  std::u16string NewMediaFileName(const std::u16string& folder);
  bool IsVariant() const override { return m_kwl3; }
  bool SelectVariant(bool variant) override;
  void ReleaseFile() override { Close(); }

  bool OpenExisting(const char16_t* path) override;
  bool CreateNew(const char16_t* path, bool video, int32_t audioTracks, int32_t hertz,
                 int32_t frameRateCode) override;
  bool Load() override;
  bool Save() override;
  bool SaveAs(const char16_t* path) override;
  bool Close() override;
  std::u16string GetProjectPath() const override { return m_path; }
  std::u16string GetLocaliseCommandName() const override { return u"Zab Stuff"; }

  /// The store of the open project (null before the first open).
  MTProject* GetProject() { return m_project.get(); }
  /// The guid of WAVE entry `wave`; zero when it has none.
  MediaGuid WaveToGuid(int32_t wave);
  const MediaGuid& GetIdentityGuid(int32_t entry) const { return m_identity[size_t(entry)].guid; }
  ZabNamer& GetNamer() { return m_namer; }

  // The conversions of the file's fields (public for their tests).
  /// Tenths of a decibel to whole decibels, floor((g + 5) / 10), limited to -99..99.
  static int32_t GainToFile(int32_t tenths, const char* what);
  /// The EQ settings as the bytes 85 to 101 of a clip record; false for a band type
  /// the format cannot hold.
  static bool EqToFile(const EqSettings& eq, uint8_t* clip);
  /// The EQ of clip record bytes 80 to 101; false when the record carries none.
  static bool EqFromFile(const uint8_t* clip, EqSettings& eq);
  static int32_t QFromCode(int32_t code);
  static int32_t CodeFromQ(int32_t q);
  /// The stored layers of clips in start order with layer values `values`.
  static std::vector<int32_t> RankLayers(const std::vector<int32_t>& values);
  /// Whether an EXTFILE name is a plain file name (no folder, drive or "..").
  static bool IsPlainFileName(const std::string& name);

 private:
  struct Identity {
    MediaGuid guid;
    std::u16string path;
    // The file's waves are its identity with their index in bits 6-21 (files this
    // project names); false for a foreign file taken from the edit, whose clips keep
    // their mob ids there and are found by their file identity.
    bool indexed = true;
  };
  struct NewMedia {
    MediaGuid guid;
    Ptr<VMedia> media;
  };

  VDataPushPull* Seam() const;
  bool CheckContext(const char* operation, bool open);
  bool OpenFile(const char16_t* path, bool create);
  bool CreateForSaveAs(const char16_t* path, int32_t tracks);
  void SetIdentity(int32_t entry, const MediaGuid& guid, const std::u16string& path, bool indexed = true);
  int32_t FindIdentity(const MediaGuid& guid) const;
  /// The WAVE entry of a clip's guid, -1 when none; `external` tells whether its file is.
  int32_t GuidToWave(const MediaGuid& guid, bool* external);
  MediaGuid LostMediaGuid();

  void PushFiles();
  void RegisterFile(int32_t file, const MediaGuid& guid, const std::u16string& path);
  void DetectModeAndOwnFiles();
  void PushTracks();
  void PushClip(int32_t track, const uint8_t* clip);
  void PushMarks();
  void PushObjects();

  /// Copies the project's file to a new file beside it (native path into `staged`) and
  /// turns the open file to the copy; false with the file still open when it cannot.
  bool StageCopy(std::string& staged);
  /// Flushes the copy and renames it over the project's file when `written`, else
  /// removes it; the project's file is open again afterwards. Whether the copy is in place.
  bool PutStagedCopyInPlace(const std::string& staged, bool written);
  bool WriteAll(bool saveAs, const std::u16string& oldPath);
  /// After a Save As that failed: the context holds the file at `path` again (opened
  /// with `mode`), with its identity table, and its store reloaded when `reload`.
  void ReturnToFile(const std::u16string& path, uint32_t mode, bool created, bool reload,
                    const std::vector<Identity>& identity);
  bool PullMedia();
  bool PullEDL();
  bool PullTrack(int32_t track);
  bool PullClip(int32_t track, VClip& clip, uint8_t* record, int32_t& layerValue);
  static bool IsStereoLeft(VClip& clip);
  /// The clip on the next track that a stereo pair's left clip takes as its right side.
  Ptr<VClip> RightClipOf(int32_t track, VClip& left);
  /// Whether a pair's right clip is written in its left clip's record.
  bool IsWrittenWithItsLeft(int32_t track, VClip& clip);
  bool PullMarks();
  bool PullObjects();

  std::unique_ptr<DFile> m_file;
  std::unique_ptr<MTProject> m_project;
  std::u16string m_path;
  std::u16string m_folder;
  bool m_created = false;
  int32_t m_trackCount = 48;
  bool m_kwl3 = false;
  std::vector<Identity> m_identity;
  MediaGuid m_lostMedia;
  ZabNamer m_namer;
  /// The right clips of linked pairs that their left clips took in this save.
  std::set<const VClip*> m_takenRight;
};
