// EditEngine: the owner of the open project's tracks and of every editing operation on
// them.
//
// One engine exists in the program (Install / Get); it runs without any window. It
// keeps ten project slots (EditProject), one of them current: every track, selection,
// locator, ADR and undo state belongs to the current slot. It owns a set of studio
// parameters (the edit range, the edit depth, track counts, current track, track view)
// through EditEngineStudio, and it is the action handler of the editing actions.
//
// Tracks are addressed three ways: by absolute index into the slot's track list (video
// tracks 0..V-1, then audio tracks V..V+A-1), by (media type, number within type) with
// media type 0 audio and 1 video, and by row among the displayed tracks.
//
// Locks (docs/locking.md): the engine lock, then the range lock, then the
// displayed-track lock, then the track-selection table's lock; edit list locks are
// taken under all of them, never the other way round. The engine lock is recursive.
//
// Operations that later parts of the engine fill in are declared here already; until
// then they log "... not built yet" and return their failure value.
#pragma once

#include <atomic>
#include <functional>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "actions/Actions.h"
#include "actions/OrderedMediaTrackSet.h"
#include "base/KriticalSection.h"
#include "base/Ptr.h"
#include "base/TBitSet.h"
#include "base/VList.h"
#include "media/store/ImportFilesMapping.h"
#include "media/store/MediaGuid.h"
#include "runtime/ConfigSections.h"
#include "runtime/Sample64.h"
#include "timeline/edit/EditEngineStudio.h"
#include "timeline/edit/EditProject.h"
#include "timeline/edit/ProgramUndoFolder.h"
#include "timeline/model/VTrack.h"

class AudioCache;
class ClipWalk;
class MultiChannelClipGroup;
class MultiChannelClipGroups;
class EditEngineMixer;
class EditEngineStudioModelSubscriber;
class EditList;
class GroupClip;
class GroupTrack;
class ExportProjectFolder;
class ForeignFileDatabase;
class ImportFilesMapping;
class MediaTransferMap;
class LocatorThumbnailSet;
class MasterGroup;
class SoloFollowsSelect;
class VCache;
class VClip;
class VContext;
class VMedia;
class VSound;
class PunchUndo;
class ProjectMiscInfo;
struct ClipRate;
struct ImportClipsRequest;
class DataSourceManager;
class VProgressDisplay;
struct GateRegion;
class VProjectInfo;
class Locator;
class ADRNode;

/// The edit range: start and end in order, RANGE_ENTIRE and RANGE_ON (0 none, 1 a
/// point, 2 a time range).
struct EditRange {
  SAMPLE64 start;
  SAMPLE64 end;
  int32_t entire = 0;
  int32_t on = 0;
};

/// A set of clips (each clip once, in no particular order).
struct ClipAddressLess {
  bool operator()(const Ptr<VClip>& a, const Ptr<VClip>& b) const { return std::less<VClip*>()(a.get(), b.get()); }
};
using ClipSet = std::set<Ptr<VClip>, ClipAddressLess>;

/// Every linked clip of the project by its link-group number.
using GroupedClipMap = std::map<int32_t, Ptr<MultiChannelClipGroup>>;

/// What a media relink works from and may do.
struct RelinkArguments {
  Ptr<SortedTree<Ptr<ImportFilesMapping>>> database;  // null: nothing to relink
  uint8_t* allowPrompt = nullptr;  // folders may be asked for while set; cleared on a cancel
  void* parentWindow = nullptr;
  bool checkSize = false;    // a candidate must have the recorded size
  bool checkTime = false;    // ... the recorded last-write time
  bool checkFolder = false;  // ... lie in a folder of the recorded innermost folder name
};

/// A rectangle of tracks and time whose clips a rubber band or a range selects.
struct ClipRegion {
  SAMPLE64 start;
  SAMPLE64 end;
  int32_t firstRow = 0;
  int32_t firstRowLayer = -1;
  int32_t lastRow = 0;
  int32_t lastRowLayer = -1;
  const uint8_t* inside = nullptr;  // clips inside the span (1) or overlapping it; null: 1
  int32_t byEditList = 0;
  bool setRange = false;       // make the span the edit range first
  bool displayedOnly = false;  // rows count the displayed tracks, else all tracks
};

/// Asks the user for a folder (the GUI installs one; without it every question is
/// answered with a cancel).
class FolderChooser {
 public:
  virtual ~FolderChooser() = default;
  /// True with the chosen folder in `folder`, false when the user cancelled.
  virtual bool ChooseFolder(const char16_t* title, const char16_t* initialFolder, void* parentWindow,
                            std::u16string& folder) = 0;
  static FolderChooser* Get();
  static void Install(FolderChooser* chooser);
};

/// Where the track view draws the layers of an edit list: the top of the list, the
/// number of layer rows drawn and the height of one (the view installs it).
class LayerGeometrySource {
 public:
  virtual ~LayerGeometrySource() = default;
  /// False when the list is not drawn.
  virtual bool GetLayerGeometry(EditList& list, int32_t& top, int32_t& layerSpan, double& layerHeight) = 0;
};

/// Where the track view puts a clip it carries: the time of its grab point, the track
/// index and the layer.
struct ClipDropPosition {
  SAMPLE64 time;
  int32_t trackIndex = 0;
  int32_t layer = 0;
};

/// One entry per absolute track index of the track-selection table (16 bytes).
struct TrackSelectState {
  uint64_t selectedAtMs = 0;
  uint8_t selected = 0;
  uint8_t unused[7] = {};
};
static_assert(sizeof(TrackSelectState) == 16);

class EditEngine : public EditEngineParameterOwner, public ActionHandler, public EditEngineStudioListener {
 public:
  static constexpr int kProjectSlots = 10;
  static constexpr int kAudioCaches = 512;
  static constexpr int kTrackBitLimit = 772;
  static constexpr int32_t kAudio = 0;
  static constexpr int32_t kVideo = 1;
  static constexpr int32_t kAllMedia = -1;

  /// Registers the actions and parameters and subscribes to the studio model (the
  /// installed EditEngineStudio, if any).
  EditEngine();
  ~EditEngine() override;
  EditEngine(const EditEngine&) = delete;
  EditEngine& operator=(const EditEngine&) = delete;

  /// The program's engine (not owned), or null.
  static EditEngine* Get();
  static void Install(EditEngine* engine);

  // Studio parameters -----------------------------------------------------------------
  bool ValidateChange(int32_t module, int32_t channel, int32_t parameter, int32_t value) override;
  bool ActuateChange(int32_t module, int32_t channel, int32_t parameter, int32_t value) override;
  bool ValidatePtuChange(int32_t module, int32_t channel, int32_t parameter, int64_t value) override;
  bool ActuatePtuChange(int32_t module, int32_t channel, int32_t parameter, int64_t value) override;
  char16_t* ParameterToText(int32_t parameter, int32_t value, char16_t* text) override;
  const char* GetName() const override { return "Edit Engine"; }
  void RegisterParameterHandlers();
  void UnregisterParameterHandlers();
  void SubscribeToStudioModel();
  void UnsubscribeFromStudioModel();
  /// The name of an undo type (10000..10034); "Unknown" for every other value.
  static const char16_t* GetUndoTypeName(int32_t undoType);

  // Actions ---------------------------------------------------------------------------
  bool HandleAction(Ptr<Action> action) override;
  bool HandlesAsyncActionsItself() override { return false; }
  void RegisterActions();
  void UnregisterActions();
  /// The transport time the actions work at (the engines set it; 0 until then).
  void SetCurrentTime(const SAMPLE64& time) { m_transportTime.store(time.GetPtu()); }
  SAMPLE64 GetCurrentTime() const;

  // Studio-model listener -------------------------------------------------------------
  /// CH_LINK of a channel of the video tracks (`video`) or of the audio tracks changed:
  /// builds the group track of a stem when its last member's value arrives, dissolves
  /// the group of a channel whose link goes to 0. Always true.
  bool IntSubscriber(bool video, int32_t channel, int32_t value);
  /// Deliveries of the studio model, handed to the engine's subscriber.
  void OnStudioInt(int32_t module, int32_t channel, int32_t parameter, int32_t value, int32_t property) override;
  void OnStudioText(int32_t module, int32_t channel, int32_t parameter, const char16_t* text) override;
  Ptr<VTrack> GetNthTrackOfType(int32_t mediaType, int32_t n);

  // Slots -----------------------------------------------------------------------------
  Ptr<TrackList> GetTracks();
  /// The current slot's tracks, copied under the engine lock: what a thread other than
  /// the one that edits walks (a new project or a load replaces the list while it
  /// runs). With `wait` false it gives up at once when another thread holds the lock,
  /// and answers false with `tracks` empty.
  bool CopyTracks(std::vector<Ptr<VTrack>>& tracks, bool wait = true);
  Ptr<TrackList> GetDisplayedTrackList();
  Ptr<VContext> GetContext();
  Ptr<VProjectInfo> GetProjectInfo();
  Ptr<SortedTree<Ptr<Locator>>> GetLocators();
  Ptr<SortedTree<Ptr<ADRNode>>> GetADRTree();
  /// Index -2 slot 0, -1 the current slot, 0..9 that slot; else null.
  Ptr<TrackList> GetTrackListOfProject(int32_t index);
  Ptr<VProjectInfo> GetProjectInfoOfProject(int32_t index);
  EditProject* GetEditProject(int32_t index);
  int32_t GetWorkingProjectIndex() const;
  int32_t GetCurrentProjectIndex() const { return m_currentProject; }
  void SetAlternateProject(int32_t index) { m_alternateProject = index; }
  /// Starts a new, empty project in the current slot (after a slot reset).
  bool NewProject(const Ptr<VProjectInfo>& info);
  /// A new, empty project at the engine's rates: a video track "Video" when asked, then
  /// `audioTracks` audio tracks "Track 1", "Track 2"...; the nudge step becomes one frame.
  void NewProject(bool withVideo, uint32_t audioTracks);
  /// Empties a slot (every track leaves its group first).
  void ResetProject(int32_t index);
  void SetProjectReadOnly(bool readOnly);
  int32_t NewLinkGroupId();
  void SetNextLinkGroup(int32_t n);
  void RecalculateNextLinkGroup();
  void SetMixer(const Ptr<EditEngineMixer>& mixer);
  Ptr<EditEngineMixer> GetMixer();
  bool IsFrameRateGlobal();
  bool IsSampleRateGlobal();
  void SetProjectPath(const char16_t* path);
  std::u16string GetProjectPath();

  // Track counting and addressing -----------------------------------------------------
  int32_t GetTrackCount();
  int32_t GetTrackCountByType(int32_t type);
  int32_t GetDisplayedTrackCount();
  int32_t TrackIndexToTypeIndex(int32_t index, int32_t& type);
  int32_t TypeIndexToTrackIndex(int32_t type, int32_t number);
  Ptr<VTrack> GetTrack(int32_t index);
  Ptr<VTrack> GetNthTrackOfType(int32_t type, int32_t n, int32_t& index);
  bool GetMediaTypeOfTrack(int32_t index, int32_t& type);
  Ptr<VTrack> GetDisplayedTrack(int32_t row);
  int32_t GetFirstDisplayedTrackIndex();
  int32_t DisplayedPositionOfTrack(int32_t index);
  int32_t FindDisplayedRow(int32_t index);
  int32_t ResolveVideoTrackIndex(int32_t index);
  Ptr<VTrack> GetFirstSelectedTrack(bool skipSafe);
  int32_t CountSelectedTracks(int32_t type);
  bool IsTrackSelected(int32_t number);
  bool IsTrackSelected(int32_t type, int32_t number);
  OrderedMediaTrackSet GetDisplaySet();
  int64_t SumEditListCounters(int32_t type);
  void StampClipsWithTrackIndex(const Ptr<VTrack>& track);
  bool HasVideoTrack();
  /// Clips in the tracks' edit lists (the clips inside group clips are not counted).
  int32_t GetTotalClipCount();
  bool RecalculateAllPlaylists();
  /// The earliest first and latest last time over the filled audio-track caches; both
  /// undefined when no cache holds anything.
  void GetAudioCacheSpan(SAMPLE64& start, SAMPLE64& end);
  /// The ADR cue whose reach (start less `preRoll` to end) holds `time`: the last cue
  /// starting at or before it, else the one after; null when neither reaches it.
  Ptr<ADRNode> FindAdrNodeAtTime(const SAMPLE64& time, const SAMPLE64& preRoll);
  /// Gives the current project an empty ADR tree, after an undo point.
  void RemoveAllADRNodes();
  /// Empties every slot except the current one (projects of other rates cannot stay).
  void ClearOtherProjectSlots();
  /// The next slot after the current one (wrapping) that holds a project; 0 when none.
  int32_t GetNextUsedProjectSlot();
  /// "Empty", or "N: >PROJ: name<" (">"/"<" for the current slot, "LIB:" when read-only).
  std::u16string DescribeProjectSlot(int32_t index);
  /// Frame-rate change to a code: false (nothing changed) for an invalid code or when a
  /// project with clips would have to move for a new day length and cannot.
  bool ChangeFrameRate(int32_t code);
  bool ChangeFrameRate(FrameRate rate);
  /// Sample-rate change; false (nothing changed) for an unsupported rate. Moves nothing.
  bool ChangeSampleRate(int32_t rate);
  bool ChangeSampleRate(int32_t numerator, int32_t denominator);
  /// Some track of the media type (0 audio, 1 video) holds a clip.
  bool HasClipsOnTracksOfType(int32_t type);
  bool ProjectHasClips();
  /// Moves the project's material by `shift` time units for a new day length.
  bool ShiftProjectForDayLength(int64_t shift, const TimeDomain& domain);
  /// The project's rates as a project is opened or created: in a secondary slot (import
  /// option A off) the engine's change directly, otherwise through the studio values
  /// FRAME_RATE / SAMPLE_RATE, and the engine's change after them so that the time
  /// domain holds the rate whether or not a handler of the value made it already.
  bool SetProjectFrameRate(int32_t code);
  bool SetProjectSampleRate(int32_t rate);
  /// In a secondary slot, the rates of the studio values FRAME_RATE and SAMPLE_RATE
  /// (nothing without a studio model, or with import option A set). Always true.
  bool ApplyImportedProjectRates();
  void SetImportOptionA(bool on) { m_importOptionA = on ? 1 : 0; }
  /// The clips after the project's sample rate changed from `oldRate` to `newRate`: with
  /// `rescalePositions` they stay at their spot and audio clips play their media at its
  /// own rate; otherwise they keep their sample counts (shifted on the timeline by old /
  /// new) and the audio clips' play ratios scale by new / old. With `ensureVideoSync` and
  /// shifted clips the video clips' frame rates scale with the audio.
  void RescaleClipsForSampleRateChange(bool rescalePositions, bool ensureVideoSync, ClipRate oldRate,
                                       ClipRate newRate);
  void RescaleTracksForSampleRateChange(const Ptr<TrackList>& tracks, bool rescalePositions, bool ensureVideoSync,
                                        bool recalculate, ClipRate oldRate, ClipRate newRate);
  /// Every clip's start, length and media offset as whole samples divided by a / b (none
  /// changed when a equals b); audio clips without a rate of their own take their media's.
  void RescaleEditList(const Ptr<EditList>& list, ClipRate a, ClipRate b);
  void ScalePlayRatios(const Ptr<EditList>& list, double audioRatio, double videoRatio);
  /// The video track's clips after a frame-rate change: snapped to frames, and, without
  /// `ensureVideoSync`, their own frame rates scaled by new / old.
  void RescaleVideoForFrameRateChange(const FrameRate& oldRate, const FrameRate& newRate, bool ensureVideoSync);
  /// Starts to the nearest frame (lengths kept); "VideoClip" frame rates scaled by `ratio`.
  void SnapVideoClipsToFrames(const Ptr<EditList>& list, double ratio);
  /// The first track is a video track with a scroller.
  bool HasVideoScroller();
  /// The video cache's frame size; false (both 0) without a video cache.
  bool GetVideoFrameSize(int32_t& width, int32_t& height);
  /// The largest frame of the video track's playlist; false when the first track is not
  /// a video track.
  bool GetMaxVideoFrameSize(int32_t& width, int32_t& height);
  /// Some clip of the project, inside group clips too, plays temporary media.
  bool HasTemporaryClips();
  /// A slot's project path (the current project's own path when its information keeps
  /// none); empty for an empty slot or an index outside 0..9.
  std::u16string GetProjectSlotPath(int32_t index);
  /// Path to slot, from slot 0 or 1 on; of slots sharing a path the first one stays.
  void MapProjectPathsToSlots(std::map<std::u16string, int32_t>& slots, bool includeSlot0);
  /// Makes a slot current: the program takes its project's rates (nothing moves, the
  /// project is not marked changed), the mixer, clipboard and studio model follow.
  /// False for an index outside 0..9, or an empty slot when a project is required.
  bool SwitchProjectSlot(int32_t index, bool requireLoaded, bool keepClipboard);
  /// Empties the current slot; the track counts read 0 and the media store has no context.
  void ResetCurrentProjectSlot();
  /// Gives the current slot its context; in slot 0 a context without tape mode switches
  /// tape mode off.
  void SetProjectContext(const Ptr<VContext>& context);
  /// Logs whether the n-th audio track's cache holds at `time` what its top clip plays.
  void CheckTrackCacheAgainstClip(int32_t number, const SAMPLE64& time);
  int32_t GetTopDisplayedTrack();

  // Track management ------------------------------------------------------------------
  bool AddTrack(const Ptr<VTrack>& track);
  void RenumberTracks();
  /// Mode 2 toggles, 1 sets, anything else clears. A bad index throws.
  void MuteTrack(int32_t index, int16_t mode);
  void SoloTrack(int32_t index, int16_t mode);
  bool DeleteTrack(int32_t number);
  void RemoveAllTracks();
  bool SelectTrack(int32_t type, int32_t number, int32_t mode, bool withRange);
  void SelectOnlyCurrentTrack();
  void SetAllowMultipleTrackSelection(bool allow) { m_allowMultipleTrackSelection = allow ? 1 : 0; }
  void ShowTrackPage(int32_t first, int32_t count, bool deselectHidden);
  void RestoreDisplaySet(const OrderedMediaTrackSet& set, bool deselectHidden, int32_t top);
  void SetIfVideoTrackIsDisplayed(int32_t flag);
  int32_t IsVideoTrackDisplayed() const { return m_videoTrackDisplayed; }
  void MakeCurrentTrackVisible();
  void RenameCurrentTrack();
  void SetTracksDisplayLevel(int32_t level, bool relative);
  /// Multiple video tracks (off by default: a second video track is refused).
  void SetMultipleVideoTracksEnabled(bool on) { m_multipleVideoTracks = on; }
  /// The track-selection table, one entry per track (grown, and then wholly cleared,
  /// when the track count outgrew it).
  std::vector<TrackSelectState> GetTrackSelectStates();
  /// The selected track selected last (the lower number on equal times), or -1.
  int32_t MostRecentlySelectedTrack();
  int32_t GetLastSelectedTrack() { return MostRecentlySelectedTrack(); }
  void SetCurrentTrack(int32_t index);
  int32_t GetCurrentTrackIndex();
  /// The current track when it is selected, else null.
  Ptr<VTrack> GetCurrentTrack();
  Ptr<VClip> GetTopClipOnCurrentTrack(const SAMPLE64& time);
  void SetLastTrackSelected(int32_t index);
  void GetSelectedTracksSet(TBitSet<kTrackBitLimit>& set, bool groupAware);
  /// True: MODULE_IS_SELECTED of every track channel follows the tracks; false: the
  /// tracks follow the studio model.
  void SyncTrackSelection(bool modelFromTracks);
  void SyncTrackSafe();
  /// Track numbers to the 196-bit track set (video channels 0..3, audio channels 0..191).
  TBitSet<196> ToTrackSet(const TBitSet<kTrackBitLimit>& tracks);
  /// Moves the selection (and the slot's two remembered track sets) by `n` tracks;
  /// false when it would leave no track selected.
  bool ShiftTrackSelection(int32_t n, bool passRange);
  void SelectTrackRange(int32_t first, int32_t end, int32_t current);
  void SelectTracksFromTrackSet(const TBitSet<196>& set, bool clearRemembered, bool passRange);
  void SelectArmedTracks(int32_t current);
  void PublishTrackSelectionStates();
  void PublishTrackSafeStates();
  void SetDestinationTrackIndex(int32_t index);
  int32_t GetDestinationTrackIndex() const { return m_destinationTrack; }
  bool IsInAuditionMode();
  /// Switches IN_AUDITION_MODE (written by the engine; refused from outside).
  void SetAuditionMode(bool on);
  /// The audition block: `count` consecutive tracks from `first` (count 0: none).
  void SetAuditionBlock(int32_t first, int32_t count);
  void GetAuditionBlock(int32_t& first, int32_t& count);
  void MoveAuditionClipsTrack();
  bool IsActionAllowedDuringAudition(int32_t actionId);
  /// Rows of the display and indices of the track list.
  int32_t DisplayedTrackToTrackIndex(int32_t row);
  int32_t TrackIndexToDisplayedRow(int32_t index);
  Ptr<VClip> GetTopClipOnDisplayedTrack(int32_t row, const SAMPLE64& time);
  /// The drawn top of `layer`'s clips on a row, or -1 (a group row, no edit list, or
  /// nothing drawn).
  int32_t GetClipTopPoint(int32_t row, int32_t layer);
  void SetLayerGeometrySource(LayerGeometrySource* source) { m_layerGeometry.store(source); }

  // Groups of tracks and the channel links ---------------------------------------------
  bool GroupSelectedTracks();
  void UngroupSelectedTracks();
  bool WriteStemLayout(const Ptr<GroupTrack>& group);
  bool SyncChannelLink(bool tracksFollowStudioModel);
  bool SyncTrackNames();
  bool RefreshCurrentTrack();

  // Housekeeping ------------------------------------------------------------------------
  void ResetAllTrackCaches();
  void SetAllTracksSafe(bool safe);
  void LockDisplayedTracks();
  void UnlockDisplayedTracks();
  void RenumberTracksAndClips();
  void QuantiseAllTracks(const SAMPLE64& quantum);
  bool IsTapeModeAllowed();
  /// The process-wide tape-mode flag (clip compatibility checks and drawing read it).
  static bool IsTapeModeOn();
  Ptr<VTrack> GetVideoWindowTrack();
  void SetVideoWindowProject(int32_t index) { m_videoWindowProject = index; }
  void LoadClipboardMedia();
  bool ClipboardHasClips();

  bool CheckSelectedTracksEditable();
  bool CheckSelectedTracks();
  Ptr<AudioCache> GetAudioCache(int32_t number);
  void SetVideoCache(VCache* cache) { m_videoCaches = cache; }

  // Clipboard alignment ---------------------------------------------------------------
  void GrowClipboard();
  int32_t CountVideoClipboardLists();
  bool FindClipboardAudioRange(int32_t& first, int32_t& last);
  void AdjustClipboardForVideoTrackCount(int32_t oldVideoCount);
  void NormaliseClipboard();
  void ResetClipboardRange();
  void ShiftEditListClips(const Ptr<EditList>& list, const SAMPLE64& amount);
  int32_t GetClipboardCount() const { return m_clipboard.GetCount(); }
  int32_t GetClipboardChangeCount() const { return m_clipboardChangeCount; }
  Ptr<EditList> GetClipboardList(int32_t position);

  // Clip insertion --------------------------------------------------------------------
  bool InsertClipOntoTrack(Ptr<VClip> clip, Ptr<VTrack> track, bool makeUndo, bool recalculate, bool select,
                           bool colourFromTrack);
  /// InsertClipOntoTrack(clip, track, false, false, false, colourFromTrack) of each clip
  /// in turn, the clips of a plain track placed in one go (an import's clips of a
  /// track). The clips and the track must not be null. The number placed.
  int32_t InsertClipsOntoTrack(const std::vector<Ptr<VClip>>& clips, const Ptr<VTrack>& track, bool colourFromTrack);
  bool PlaceRecordedClip(const Ptr<VTrack>& track, const Ptr<VClip>& clip, const SAMPLE64& stopTime);
  bool ExtendClipToTime(const Ptr<VTrack>& track, const Ptr<VClip>& clip, const SAMPLE64& time);
  /// The track colour palette (ARGB, entry n for colour index n).
  void SetTrackColours(const std::vector<uint32_t>& colours);
  std::vector<uint32_t> GetTrackColours();

  // Clip selection and walks ----------------------------------------------------------
  using ClipVisitor = std::function<bool(const Ptr<VClip>& clip)>;  // true: the clip changed
  using TrackVisitor = std::function<void(const Ptr<VTrack>& track)>;
  /// Every clip of every track; the tracks whose clips changed get their playlist
  /// rebuilt when asked; a display update follows when anything changed.
  bool ForEachClip(VTrack::ClipFunction visit, int32_t a, int32_t b, bool recalculate, bool notify);
  /// The same with a visitor; `cacheReset` non-zero sends that reset to the changed
  /// tracks' caches; `send` sends the display update instead of posting it.
  bool ForEachClip(const ClipVisitor& visit, bool rebuild, bool displayUpdate, bool send, int32_t cacheReset);
  /// The clips an edit applies to (a ClipWalk at the play head over the selected,
  /// unsafe tracks, links followed), of the asked media types; afterwards every track
  /// met gets the asked rebuild and cache reset, and a posted display update.
  void ForEachSelectedClip(bool video, bool audio, const ClipVisitor& visit, bool inside, bool rebuild,
                           bool displayUpdate, int32_t cacheReset);
  void ForEachSelectedAudioClip(const ClipVisitor& visit, bool inside, bool rebuild, int32_t cacheReset,
                                bool displayUpdate);
  void ForEachSelectedVideoClip(const ClipVisitor& visit, int32_t cacheReset);
  void ForEachTrack(const TrackVisitor& visit);
  /// The audio clips carrying `linkGroup`, in walk order.
  Ptr<MultiChannelClipGroup> BuildMultiChannelClipGroup(int32_t linkGroup);
  /// The clip walk (ClipWalk::First / Next call these).
  Ptr<VClip> GetFirstClip(ClipWalk& walk);
  Ptr<VClip> GetNextClip(ClipWalk& walk);
  /// Master groups left without clips go; the groups split off while clips were cloned
  /// join the list.
  void TidyMasterGroups();
  /// Every linked clip by its link-group number (complete sets and broken ones).
  bool ConstructMapOfGroupedClips(GroupedClipMap& map);
  // Statistics of the clips (filter: -1 every clip, 0 audio, 1 video) ------------------
  /// Clips passing the filter; a linked audio set of 2 .. maxChannels clips counts once.
  int32_t CountClips(int32_t filter, int32_t maxChannels);
  int32_t CountOfflineClips(int32_t filter);
  /// Audio clips with a rate of their own other than the time domain's.
  int32_t CountLiveSrcClips();
  /// Clips on media of an interchange master mob.
  int32_t CountOmfMasterMobsClips(int32_t filter);
  int32_t CountOmfBasedClips(int32_t filter);
  int32_t CountPluginGeneratedClips(int32_t filter);
  int32_t CountMultiAudioWaveBasedClips(int32_t filter);
  int32_t CountTemporaryClips(int32_t filter);
  /// Distinct media files of the audio clips (the channel of an identity ignored).
  int32_t CountUniqueFileGuids();
  /// The same over every clip, timed and logged for the main window.
  int32_t FindUniqueFileGuids();
  /// Distinct media identities of the audio clips.
  int32_t CountUniqueMediaGuids();
  int32_t BuildVClipSetWithMatchingGuid(ClipSet& clips, const MediaGuid& guid);
  int32_t BuildVClipSetWhichAreOffline(ClipSet& clips, int32_t filter);
  /// Whether the project format accepts the media file of every clip passing the filter.
  bool CheckMediaNamesValid(const Ptr<VContext>& context, int32_t filter);
  void BuildLinkGroupMap(std::map<int32_t, std::vector<Ptr<VClip>>>& map);
  static const char16_t* MediaTypeName(int32_t filter);

  /// All selected simple audio clips take the opposite of the first one's phase.
  bool PhaseInvertSelectedAudioClips();
  /// The two clips of every selected stereo pair swap the media channels they play;
  /// false (with a warning) when no clip group is selected.
  bool LRSwitchSelectedAudioClips();
  /// The top clip of the current track at `time`, else the first one after it; null
  /// (with a message) when there is none or no current track.
  Ptr<VClip> GetClipOnCurrentTrack(const SAMPLE64& time);
  /// The complete multichannel groups of the clips an edit applies to; true when
  /// `groups` holds one afterwards.
  bool GetSelectedClipGroups(MultiChannelClipGroups& groups, bool inside);
  int32_t GetSelectedClipCount();
  bool SelectTaggedClips();
  void DeselectAllClips();
  /// The clips of all tracks between `belowLayer` and `aboveLayer` in the span.
  bool SelectRegion(const SAMPLE64& start, const SAMPLE64& end, int32_t belowLayer, int32_t aboveLayer, bool inside,
                    bool topLayerOnly);
  bool SelectRegion(const ClipRegion& region);
  bool DeselectClipsOutsideRange(bool inside, const EditRange* range);
  void CollectLinkGroups(std::map<int32_t, std::vector<Ptr<VClip>>>& groups);
  bool IsClipPickedUp();

  // Range -----------------------------------------------------------------------------
  // The edit range and the edit depth live in the studio model (component 9); the
  // engine alone writes them. Setters run under the range lock and release it before
  // the clip selection follows the range (which takes the engine lock).
  bool IsRangeAllowed();
  int32_t GetRangeState();
  bool IsRangeOn() { return GetRangeState() != 0; }
  int32_t GetRangeType();
  SAMPLE64 GetRangeStart();
  SAMPLE64 GetRangeEnd();
  int32_t GetEditDepth();
  int32_t GetMaxEditDepth();
  /// Start and end in order (an open range ends at `time`; undefined: the play head);
  /// true while a range is on. Both outputs are always written.
  bool GetRangeTimes(const SAMPLE64& time, SAMPLE64& start, SAMPLE64& end);
  bool GetCurrentRange(const SAMPLE64& time, EditRange& range) { return GetRange(range, time); }
  bool GetRange(EditRange& range, const SAMPLE64& time);
  bool GetRangeAtPlayhead(EditRange& range);
  bool SetRangeFrom(const SAMPLE64& time, bool restart);
  bool SetRangeTo(const SAMPLE64& time, bool restart);
  bool SetRange(bool selectClips, const SAMPLE64& from, const SAMPLE64& to);
  /// `state` 0 off, positive on, negative toggle.
  bool SetRangeOn(int32_t state, bool reselect);
  bool SetRangeType(int32_t type, bool reselect, int32_t* oldType = nullptr);
  bool SetEditDepth(int32_t depth, bool reselect, int32_t* oldDepth = nullptr);
  /// The edit depth from the all-layers and razor flags (set first by the caller).
  void SetRangeMode();
  void SetEditDepthFlags(int32_t allLayers, int32_t razor) {
    m_editAllLayers = allLayers;
    m_razor = razor;
  }
  int32_t GetEditRazor() const { return m_razor; }
  /// The razor's distance from the play head (undefined while no razor is placed).
  SAMPLE64 GetRazorTime() const { return m_razorTime; }
  bool SetMaxEditDepth(int32_t maximum);
  void UpdateEffectiveRange();
  /// The outer edge (side 0 start, else end) of the run of touching clips around
  /// `time` on the current track; false when that is `time` itself.
  bool FindClipRunEdge(int32_t side, SAMPLE64& time, const EditRange* range);
  bool SelectClipsToMatchCurrentRange();
  bool ApplyOpenRange(const EditRange* range, bool inside);
  bool RestrictSelectionToRange(bool inside, const EditRange* range);
  /// A click on a clip: 0 no clip there, 1 selected, 2 deselected.
  int32_t ToggleClipSelection(int32_t row, int32_t layer, bool force, const SAMPLE64& time);
  void ExtendRangeToClip(const SAMPLE64& start, const SAMPLE64& end);
  Ptr<VClip> GetClipAtDisplayedTrack(int32_t row, const SAMPLE64& time, int32_t layer);
  bool AnyTrackHasSelectedClips();
  /// Whether the view shows each layer of a track (clicks then pick on a layer).
  void SetShowLayerInformation(bool on) { m_showLayerInformation = on; }
  bool GetShowLayerInformation() const { return m_showLayerInformation; }

  // Clipboard -------------------------------------------------------------------------
  /// Shows the clipboard ghost (never for an empty clipboard) or hides it and frees
  /// its buffers; CLIPBOARD_GHOST follows.
  bool SetClipboardGhost(bool on);
  bool IsClipboardGhostOn(int32_t* changeCount = nullptr);
  bool IsClipboardEmpty();
  void FreeClipboardGhostBuffers();
  /// Shows the clipboard on the audio tracks from the destination track on (while the
  /// ghost is on), rendering each track's picture once and reusing it afterwards.
  void BuildClipboardGhost();
  /// The peak values of `list` at the track scroller's ghost geometry around `time`.
  std::vector<int16_t> RenderClipboardGhostBuffer(const Ptr<VTrack>& track, const Ptr<EditList>& list,
                                                  const SAMPLE64& time);
  /// Where the clipboard's clips are drawn around (set as clips go to the clipboard).
  void SetClipboardReferenceTime(const SAMPLE64& time) { m_clipboardOffset = time; }
  int32_t GetGhostPointCount() const { return m_ghostPointCount; }
  bool HasGhostBuffer(int32_t index) const {
    return index >= 0 && index < static_cast<int32_t>(m_ghostBuffers.size()) && !m_ghostBuffers[index].empty();
  }
  /// Copies the clips an edit at `time` applies to into the clipboard.
  bool CopySelectedClips(const SAMPLE64& time);
  /// Copies (or, with `cut`, moves) those clips into the clipboard; `clipKind` 0 for a
  /// copy, 1 for a cut; a cut leaves the clipboard valid for a paste while `keepValid`.
  bool SelectedClipsToClipboard(const SAMPLE64& time, bool cut, int32_t clipKind, bool keepValid);
  /// Puts the clipboard onto consecutive tracks from the destination track on, at a
  /// time that keeps it where it was relative to the play head when it was taken.
  bool PasteClipboardToTracks(const SAMPLE64& time, bool withAutomation, bool emptyAfterPaste);
  /// Where the clipboard's range starts and ends relative to its anchor (0 outside
  /// razor mode).
  SAMPLE64 GetClipboardStart();
  SAMPLE64 GetClipboardEnd();
  SAMPLE64 GetClipboardOffset() const { return m_clipboardOffset; }
  /// Empties every clipboard edit list, hides the ghost, resets the paste state and
  /// counts one change.
  bool ClearClipboard();

  // Editing operations ----------------------------------------------------------------
  bool OffsetTracks(const SAMPLE64& from, const SAMPLE64& amount);
  bool OffsetRegionOfTrack(const Ptr<VTrack>& track, std::map<int32_t, std::vector<Ptr<VClip>>>& links,
                           const SAMPLE64& point, const SAMPLE64& delta);
  /// Cuts the clips of the walk at `time`. Mode 0 splits them on their tracks; 1 and 2
  /// cut the head or the tail into the clipboard, 3 and 4 copy it there. `outPoint`, when
  /// given, receives the split point used.
  bool SplitSelectedClips(const SAMPLE64& time, int32_t mode, bool withUndo, SAMPLE64* outPoint,
                          const EditRange* range, bool underTime);
  /// Splits at both edges of the range (the given one, else the edit range); a given
  /// record is updated to the split points used.
  bool SplitRange(EditRange* range, bool withUndo, bool selectAfter);
  /// Makes one clip again of the two pieces a split left at `time` (undefined: the play
  /// head) on every selected track that may be edited; true when something was joined.
  bool JoinSplit(const SAMPLE64& time);
  /// Lengthens the two pieces meeting at `time` into each other by up to one second
  /// each, so that they overlap for a cross-fade; true when a cross-fade was made.
  bool MakeCrossFade(const SAMPLE64& time, bool selectedOnly);
  /// Copies every clip of `source` onto `destination`, above its clips; false when
  /// either track has no edit list.
  bool MergeTrackClips(const Ptr<VTrack>& source, const Ptr<VTrack>& destination);
  /// Copies the clips of an imported project's tracks onto this project's tracks of the
  /// same media type, the n-th onto the n-th.
  bool MergeImportedTracks(const Ptr<TrackList>& imported);
  /// Unlinks every multichannel set with a clip at `time` on the selected tracks, each
  /// clip becoming a mono clip; a format that cannot store unlinked clips of one
  /// interleaved file keeps such a set. False only for a project without tracks.
  bool CleaveClips(const SAMPLE64& time);
  bool HeadSelectedClips(const SAMPLE64& time, bool slip);
  bool TailSelectedClips(const SAMPLE64& time, bool slip);
  bool RestoreHeadSelectedClips(const SAMPLE64& time, bool byTag, bool trim);
  bool RestoreTailSelectedClips(const SAMPLE64& time, bool byTag, bool trim);
  bool TrimSelectedClipsBy(const SAMPLE64& amount);
  bool TrimSelectedClips(const SAMPLE64& amount);
  bool OffsetMediaInSelectedClips(const SAMPLE64& time, const SAMPLE64& amount);
  bool MuteSelectedClips(const SAMPLE64& time, int32_t mode);
  bool NudgeSelectedClips(const SAMPLE64& time, const SAMPLE64& amount);
  bool NudgeSyncSelectedClips(const SAMPLE64& time, const SAMPLE64& amount, bool flagA, bool flagB);
  bool InsertSpace(const SAMPLE64& time, bool makeUndo);
  /// The nearest jump point after (before) `time` of the types in `mask` (null: the
  /// engine's default types), going round the day when there is none on that side;
  /// `time` itself when there is none at all.
  SAMPLE64 FindNextEventTime(const SAMPLE64& time, const uint32_t* mask = nullptr);
  SAMPLE64 FindPrevEventTime(const SAMPLE64& time, const uint32_t* mask = nullptr);
  /// The top clips at `time` of the selected, editable tracks become the channels of
  /// one new link group (at least two of them).
  bool MultichannelLinkClips(const SAMPLE64& time);
  /// The top clip at `time` and the selected clips of every selected, editable track
  /// join one new link group.
  bool LinkSelectedClips(const SAMPLE64& time);
  /// Gathers the selected clips of the track (else its top clip at `time`) into a new
  /// group clip on it; null when there is no clip.
  Ptr<GroupClip> MakeGroupClipOnTrack(const Ptr<VTrack>& track, const SAMPLE64& time);
  /// A group clip on every selected, editable displayed track; several share one
  /// extent and a new master group.
  bool GroupClips(const SAMPLE64& time);
  bool ExpandSelectedGroupedTracks();
  bool DeflateSelectedGroupedTracks();
  /// A row of a folded group unfolds it; any other row folds its group.
  bool ToggleGroupAtDisplayedTrack(int32_t row);
  bool FoldGroupOfDisplayedTrack(int32_t row);
  bool QuickFadeIn(const SAMPLE64& time);
  bool QuickFadeOut(const SAMPLE64& time);
  /// A fade-in or fade-out at `time` on the top clip of every selected track, the side
  /// chosen by where `time` lies in the clip.
  bool QuickFadeAuto(const SAMPLE64& time);

  // Rendering and analysing edits ------------------------------------------------------
  // Long renders and scans read the media without the engine lock: the clips are
  // copied under the lock, worked on outside it, and the result is applied under the
  // lock only to clips that are still where they were.
  /// Reverses the clips of the walk at `time` (undo point 81).
  bool ReverseSelectedClips(const SAMPLE64& time);
  /// A negative play ratio where the project plays clips at their own rate, else the
  /// clip's sound rendered backwards into a new file that the clip then plays.
  bool ReverseClip(const Ptr<VClip>& clip);
  /// The gate of the engine's settings over the selected clip groups (action 251).
  bool ProcessGate(GateSettings settings);
  /// The gate regions of one group's channels; false on a refusal or a cancel.
  bool CalculatedGateThresholdAudio(const MultiChannelClipGroup& group, std::vector<GateRegion>& regions,
                                    const GateSettings& settings, const Ptr<VProgressDisplay>& progress);
  /// The gate regions of one audio track's rendered sound between two times.
  bool CalculatedGateThresholdAudioOnTrackRange(const Ptr<VTrack>& track, const SAMPLE64& start, const SAMPLE64& end,
                                                const GateSettings& settings, std::vector<GateRegion>& regions,
                                                const Ptr<VProgressDisplay>& progress);
  /// The gate over the selected audio tracks between two times: the clips there are cut
  /// down to the regions of each track's sound.
  bool GateTracksInRange(const SAMPLE64& start, const SAMPLE64& end, GateSettings settings);
  bool SplitClipsAtTime(int32_t layer, const Ptr<VTrack>& track, bool allLayers, bool tidy, const SAMPLE64& time,
                        std::map<int32_t, int32_t>& newLinks);
  bool TrimClipHeadsAtTime(int32_t layer, const Ptr<VTrack>& track, bool allLayers, bool tidy, const SAMPLE64& time);
  bool TrimClipTailsAtTime(int32_t layer, const Ptr<VTrack>& track, bool allLayers, bool tidy, const SAMPLE64& time);
  void DumpGateRegions(const std::vector<GateRegion>& regions);
  /// Re-points the clips of the walk (the selection, else every clip of the project and
  /// of its group clips) at new windows of their sounds: per sound and clip rate, the
  /// ranges the clips use plus the handles, merged where they overlap or touch. Each
  /// window gets a new identity, goes to `store` as temporary media and into `guids`
  /// when given. With `onlyNonPreferred` clips whose media already has the project's
  /// preferred format keep it. Throws NonFatalException when a clip finds no window.
  bool ConsolidateClips(const Ptr<DataSourceManager>& store, bool onlyNonPreferred, std::set<MediaGuid>* guids,
                        bool selectedOnly, const SAMPLE64& headHandle, const SAMPLE64& tailHandle);
  /// Every clip of every track, then the clips of the group clips met (breadth first);
  /// null at the end. The engine lock must be held across the whole walk.
  Ptr<VClip> GetFirstProjectClip();
  Ptr<VClip> GetNextProjectClip();
  /// Sets the gain of the clips of the walk at `time` so that each clip's profile peak
  /// reaches the normalise level (undo point 193), waiting for profiles still being
  /// made; false only when the user cancelled such a wait.
  bool NormaliseSelectedClips(const SAMPLE64& time);
  /// The level the clips are normalised to, in dB (0 at start, not kept between runs).
  static void SetNormaliseLevel(double decibels);
  static double GetNormaliseLevel();
  /// Throws away the waveform profiles of the selected clips (or of every clip of the
  /// project) so that they are made again; always true.
  bool RegenerateProfiles(const SAMPLE64& time, bool selectedOnly);
  /// The clips on media `guid` lose their profiles and its profile files go; false when
  /// no audio clip plays that media.
  bool RemoveClipProfilesForAllClipsWithSpecificGuid(const MediaGuid& guid);
  /// Inverts the flip-fields flag (or, with `switchLines`, the switch-lines flag) of the
  /// selected video clips (those at `time` when none is selected) under one undo point;
  /// false when no video clip is found.
  bool InvertSelectedVideoClipFlag(const SAMPLE64& time, bool switchLines);
  /// Re-encodes the media of the selected clips of the video track into native video
  /// format `format` (0 uncompressed, 1 DV, 2 MJPEG, 3 Huffman) at JPEG quality
  /// `quality` (-1: not given) through `store`; every clip keeps its place and length.
  bool ConvertSelectedVideoToDifferentCompressedFormat(const SAMPLE64& time, Ptr<DataSourceManager> store,
                                                       int32_t format, int32_t quality);
  /// Renders the media of the selected clips of the video track again, one field later,
  /// into format `format` at quality `quality` through `store`.
  bool ChangeFieldDominanceOnSelectedVideoClips(const SAMPLE64& time, Ptr<DataSourceManager> store, int32_t format,
                                                int32_t quality);
  /// The two re-encodes: the first track must be a selected video track that is not
  /// safe; its clips of the walk at `time` get new media.
  bool RenderSelectedVideo(const SAMPLE64& time, const Ptr<DataSourceManager>& store, int32_t format,
                           int32_t quality, bool fieldDominance);
  GateSettings GetGateSettings() const { return m_gateSettings; }
  void SetGateSettings(const GateSettings& settings) { m_gateSettings = settings; }

  // Undo, load, save ------------------------------------------------------------------
  /// Writes the current slot to the next numbered undo file before an edit of the
  /// given action id or undo-type code. False while undo is disabled or when the
  /// undo file could not be written (the counters then stay).
  bool CreateUndo(int32_t undoType);
  bool Undo(int32_t steps);
  bool Redo();
  bool GoToUndoLevel(int32_t level);
  bool UndoSteps(int32_t steps);
  bool RedoSteps(int32_t index);
  /// The Undo and Redo actions: Undo(1) from position 2 on, Redo() below the limit.
  bool UndoAction();
  bool RedoAction();
  /// The undo file of `number` for the current slot (group form while a group clip is
  /// edited), in this program's own undo folder.
  std::u16string GetUndoFileName(int32_t number);
  int32_t GetUndoCount();
  int32_t GetUndoTop();
  std::vector<UndoEntry> GetUndoHistory();
  /// A tape-mode take recorded over an earlier take's file: `undo` holds what it
  /// overwrote. The punch belongs to the current slot's history from position
  /// `undoCount` on (the state its drop-in's undo point leads to): an undo below it puts
  /// the file back byte for byte, a redo brings the punch back. `sound` is the media of
  /// the file, reread after each exchange.
  void KeepPunchUndo(std::shared_ptr<PunchUndo> undo, const Ptr<VSound>& sound, const MediaGuid& guid,
                     int32_t undoCount);
  /// The punches kept for the current slot's history.
  int32_t GetKeptPunchCount();
  /// Writes the current slot as a native project file; `undoForm` for undo points
  /// (no claim, no backups, no foreign-file database).
  bool Save(const char16_t* path, bool undoForm);
  /// Reads a native project file into the current slot. The slot is replaced only
  /// once the whole file has been read; `maxAudioTracks` 0 means no limit.
  bool LoadProjectFile(const char16_t* path, bool fromUndo, bool headerOption, bool readerOptionOff,
                       int32_t maxAudioTracks);
  /// Settles the tracks an import has built into the current slot.
  void FinishImport();
  /// Claims the project file for this slot (open for writing, never truncated, held
  /// against every other opener); on failure the slot becomes read-only. Always true.
  bool LockProjectFile(const char16_t* path);
  bool IsProjectReadOnly();
  bool IsProjectModified();
  /// Moves the backups of `path` up one number before a save; the project file itself
  /// stays in place and its contents become backup 1.
  void RotateBackups(const char16_t* path);
  /// Moves the backups of `path` up one number; the project file becomes backup 1.
  void RotateProjectBackups(const char16_t* path);
  void SetNumberOfBackups(int32_t count) { m_numberOfBackups = count; }
  int32_t GetNumberOfBackups() const { return m_numberOfBackups; }
  void SetUndoEnabled(bool on) { m_undoEnabled = on ? 1 : 0; }
  bool IsUndoEnabled() const { return m_undoEnabled != 0; }

  // Media -----------------------------------------------------------------------------
  /// Reattaches offline media through the project's foreign-file mappings, the media
  /// folders and, when allowed, folders the user points at; the number reattached.
  int32_t FindAndRelinkMissingGuidsUsingDataBaseGuid(RelinkArguments arguments);
  /// True when every requested check of the file at `path` passes (a check with a
  /// zero recorded value, or an empty folder name, passes).
  static bool MatchMediaFile(const char16_t* path, bool checkSize, bool checkTime, bool checkFolder, int64_t size,
                             int64_t time, const char16_t* folderName);
  /// Pictures of the video locators (or of the first video clip) written beside the
  /// project as "<name>.thumb"; false for a read-only project or a failed write.
  bool SaveVideoLocatorThumbnails(const char16_t* projectPath, LocatorThumbnailSet* pictures);
  int32_t BuildGuidSetWhichAreOffline(std::set<MediaGuid>& guids);
  /// Points every clip whose media identity the map names at the replacement (the
  /// media store's medium when it knows it, else offline under the new identity);
  /// every edit list counts a change, the project is marked modified. False for an
  /// empty map.
  bool UpdateMediaGuidsInProject(const std::map<MediaGuid, MediaGuid>& map);
  /// The same through a transfer's map, channel by channel: a clip whose media and
  /// channel the map names plays the new media's channel of the entry; an entry for
  /// every channel (-1) keeps the channel each clip plays.
  bool UpdateMediaGuidsInProject(const MediaTransferMap& map);
  /// The same for the clips in the clipboard; its ghost buffers are freed.
  bool UpdateMediaGuidsInClipboard(const std::map<MediaGuid, MediaGuid>& map);
  bool UpdateMediaGuidsInClipboard(const MediaTransferMap& map);
  /// The paths of the media files the project's clips play, and of the outside files
  /// the project was imported from (its file mappings); false without an open project.
  bool GetForeignFileList(std::set<std::u16string>& paths);
  bool HasTemporaryMedia();
  void BuildForeignFileDatabase(ForeignFileDatabase& database);
  /// The media of an outside audio file under the rules of the project's context (media
  /// and file limits, copy or conversion into the project, free space); null after a
  /// refusal. `timeReference` receives the file's broadcast time reference (undefined
  /// when none), `rate` its sample rate (48000/1 when the file was not read).
  Ptr<VMedia> ImportExternalAudioFileUsingContext(const char16_t* path, SAMPLE64* timeReference, ClipRate* rate,
                                                  bool lookupFlag, bool jobFlag);
  /// One clip per channel of the file, on consecutive audio tracks, linked as one
  /// multichannel set; true when every clip was placed.
  bool ImportExternalAudioFileAndMakeClipsUsingContext(const ImportClipsRequest& request);
  bool ImportExternalAudioFileAndMakeClipsUsingContext(const char16_t* path);
  bool IsFrameRateSupported(int32_t numerator, int32_t denominator);
  bool IsSampleRateSupported(int32_t rate);
  bool SetTrackRecordSeedName(int32_t number, const char16_t* name, int64_t take);

  // Range edits, spacing, landmarks and layer edits ---------------------------------------
  /// Selects every displayed track (and no other).
  void SelectAllTracks();
  /// Selects the first displayed tracks when fewer are selected than not, else
  /// unselects them.
  void ToggleSelectionSelectedTracks();
  /// 0 Normal, 1 Insert, 2 Drag: Insert and Drag make deletions and fills ripple (as
  /// razor edits do).
  void SetEditMode(int32_t mode) { m_editMode = mode; }
  int32_t GetEditMode() const { return m_editMode; }
  /// Deletes the clips an edit at `time` applies to (inside the edit range, cut at its
  /// ends, when one is set); with `fadesOnly` and no range a fade under `time` goes
  /// instead of its clip. Rippling edits close the gap. False when nothing was done.
  bool DeleteClips(const SAMPLE64& time, bool fadesOnly);
  /// Removes the track shown on `row` (undo point 160); false when there is none or it
  /// is a folded group.
  bool DeleteDisplayedTrack(int32_t row);
  /// Pastes the clipboard again and again from the start of the edit range to its end,
  /// consecutive copies overlapping by `overlapFrames` frames with a fade-in; with
  /// `reverse` every second copy plays backwards. False when refused or nothing pasted.
  bool FillRegionWithClipboard(int32_t overlapFrames, bool reverse);
  /// Gives the clipboard's linked clips new link-group numbers (clips that shared one
  /// keep sharing).
  void RenumberClipboardLinkGroups();
  /// The earliest start and the latest end of the clipboard's clips; false (both
  /// undefined) when it is empty.
  bool GetClipboardExtent(SAMPLE64& start, SAMPLE64& end);
  bool GetClipboardLength(SAMPLE64& length);
  /// Asks for a spacing (without holding the engine lock), then lays the selected
  /// clips of each track out one after another on a grid of that spacing.
  bool SpaceSelectedClips(const SAMPLE64& time);
  /// The same with a given spacing; a spacing of zero or less is refused.
  bool SpaceSelectedClips(const SAMPLE64& time, const SAMPLE64& spacing);
  /// Every clip of `track` from `time` on becomes its selection (undefined: no change).
  void SelectClipsFromTime(const Ptr<VTrack>& track, const SAMPLE64& time);
  /// The top clip under `time` of each selected track goes to the bottom layer (with
  /// `backwards` the bottom clip goes to the top).
  bool Rotate(const SAMPLE64& time, bool backwards);
  /// Asks for a name (without holding the engine lock), preset with the first clip's,
  /// and gives it to every clip an edit at `time` applies to (undo point 10014). False
  /// when cancelled or there is no clip.
  bool RenameClip(const SAMPLE64& time);
  /// The clip of track `index` on `layer` at `time` goes above every other clip.
  bool PopClip(int32_t index, int32_t layer, const SAMPLE64& time);
  /// The earliest clip start and the latest clip end of the project; the stored
  /// extent widens to them. False when some track has no clip.
  bool GetProjectExtent(SAMPLE64& start, SAMPLE64& end, bool force);
  bool GetStoredProjectExtent(SAMPLE64& start, SAMPLE64& end);
  void SetStoredProjectExtent(const SAMPLE64& start, const SAMPLE64& end);

  // ADR cues and locators (each change records its undo point first) ---------------
  /// Inserts the cue unless it is in the tree already (warned); undo point 137 when
  /// `makeUndo`.
  void InsertADR(const Ptr<ADRNode>& node, bool makeUndo);
  /// Removes the cue when it is in the tree (undo point 138).
  void RemoveADR(const Ptr<ADRNode>& node);
  /// Adds the locator unless one of its time and name is there (undo point 111 when
  /// `makeUndo`).
  void AddLocator(const Ptr<Locator>& locator, bool makeUndo);
  /// Removes the locator of the same time and name (undo point 10001, even when none).
  void RemoveLocator(const Ptr<Locator>& locator);
  /// Empties the locator tree (undo point 147).
  void RemoveAllLocators();
  /// The next locator's time after `time` (round the day to the first one), skipping
  /// those at `time`; the previous one before it. The time itself without locators.
  SAMPLE64 FindNextLocatorTime(const SAMPLE64& time);
  SAMPLE64 FindPrevLocatorTime(const SAMPLE64& time);
  /// As FindNextLocatorTime, over the video locators only.
  SAMPLE64 FindNextVideoLocatorTime(const SAMPLE64& time);
  /// The nearest sync point (other than a clip's start) of the clips under `time` on
  /// the selected tracks after (before) it; `time` itself when there is none.
  SAMPLE64 FindNextSyncPoint(const SAMPLE64& time);
  SAMPLE64 FindPrevSyncPoint(const SAMPLE64& time);
  /// The nearest end of a fade-in or start of a fade-out of those clips after (before)
  /// `time`; `time` itself when there is none.
  SAMPLE64 FindNextFadeBoundary(const SAMPLE64& time);
  SAMPLE64 FindPrevFadeBoundary(const SAMPLE64& time);

  // Group edit mode, mouse pick-up and drop, paste special ---------------------------
  /// Opens the group clip under `time` for editing: the project's tracks are put aside
  /// (with their undo position) for one temporary audio track per group clip of its
  /// multi-track group, the inner clips at their timeline places. `row` -1 takes the
  /// first group clip on a selected, editable displayed track; another row must exist
  /// (NonFatalException "Track index is out of range"). False when there is no group
  /// clip or the mode is on already; true also when the selected-track check refused.
  bool EditGroup(int32_t row, const SAMPLE64& time);
  /// Moves the temporary tracks' clips back into their group clips and gives the
  /// project its own tracks and undo history again, with one undo point (124) for the
  /// change to the group clips; false when group edit mode is not on.
  bool ReturnFromEditGroup();
  bool IsInGroupEditMode();
  /// Replaces each group clip an edit at `time` applies to by its inner clips, at their
  /// timeline places from the group clip's layer up (undo point 122); false when no
  /// clip was found.
  bool UnGroupClips(const SAMPLE64& time);
  /// Picks up the clip of displayed row `row` at `time` (on `layer` while the view shows
  /// layers, else the top clip; `layer` receives its layer). A selected or linked clip
  /// copies the selection to the clipboard instead (`asClipboard` true); any other is
  /// taken out of its track and carried, placed at `drop` at once when given (`trim`
  /// cuts the part before `time` away). Undo point 10012. A row outside the displayed
  /// tracks throws NonFatalException; a safe track is refused with "Track is safe".
  bool PickUpClip(int32_t row, int32_t& layer, bool trim, bool& asClipboard, const ClipDropPosition* drop,
                  SAMPLE64* clipEnd, SAMPLE64* clipStart, const SAMPLE64& time);
  /// Carries a copy of the clip, leaving the clip itself where it is (undo point 10013).
  bool PickUpClipCopy(int32_t row, int32_t& layer, bool trim, const ClipDropPosition* drop, const SAMPLE64& time);
  /// The carried clip follows the pointer at `time`, keeping its grab point.
  bool MovePickedUpClip(const SAMPLE64& time);
  /// Puts the carried clip down on displayed row `row`, `layer`, with its grab point at
  /// `time`. On a safe track it is refused ("Track is safe") and a clip taken out of a
  /// track goes back where it was. False when nothing was inserted.
  bool DropPickedUpClip(int32_t row, int32_t layer, const SAMPLE64& time);
  bool IsPickedUpClipVideo();
  /// The carried clip (none when no clip is picked up), for the views to draw.
  Ptr<VClip> GetPickedUpClip();
  /// Forgets the carried clip (a clip taken out of its track stays out; undo brings it
  /// back).
  void ReleasePickedUpClip();
  bool IsClipInSelectedList(const Ptr<VTrack>& track, const Ptr<VClip>& clip);
  SAMPLE64 GetPickUpGrabOffset() const { return m_grabOffset; }
  /// Copies the attributes chosen by `options` (1 gain, 2 EQ, 4 media, 8 colour, 0x10
  /// name, 0x20 fades) of the clipboard's first audio and first video clip onto every
  /// clip an edit at the play head applies to (undo point 10009); `time` is not used.
  /// False ("Nothing on clipboard") when the clipboard holds neither; true also when
  /// the selected-track check refused.
  bool PasteSpecialSelectedClips(uint32_t options, const SAMPLE64& time);
  // Colours, hidden clips, media re-pointing, arming and sync points ------------------
  /// The colour of palette entry `index`; kDefaultClipColour outside the palette.
  static constexpr uint32_t kDefaultClipColour = 0xFF73BEFAu;
  uint32_t LookupTrackColour(int32_t index);
  /// The selected tracks that take no video get palette entry `index` (undo point 10034);
  /// their clips still showing the track's old colour follow it.
  void ColourSelectedTracks(int32_t index);
  /// Every selected clip that is not overwriteable takes palette entry `index` (undo
  /// point 10033).
  void ColourSelectedClips(int32_t index);
  /// The selected clips go back to their track's colour (video tracks: their default).
  void ResetSelectedClipColours();
  /// Every clip of the selected tracks goes back to its track's colour (video tracks:
  /// their default).
  void ResetSelectedTrackClipColours();
  /// Clips showing a colour of the current palette take the new palette's entry of the
  /// same index; the palette itself stays.
  void RemapPaletteColours(const std::vector<uint32_t>& palette);
  /// Tape-mode recording may record over the selected audio clips (undo point 254).
  bool MakeSelectedClipsOverwriteable();
  /// Deletes, on every track that is not safe, the clips its playlist never plays (a
  /// clip a cross-fade or dissolve reads stays). Always true.
  bool RemoveHiddenClips();
  /// Asks for a file and points the selected clips (`allMatching`: every clip on the
  /// media of a selected clip) at its media; false when cancelled or no media results.
  bool ChangeMediaOfClips(bool allMatching);
  /// The same with the media given (`guard`: the selected tracks are checked first);
  /// clips the media cannot play as they played before (too short, a channel it
  /// lacks) keep theirs, with a warning.
  bool ChangeMediaOfClips(bool allMatching, const Ptr<VMedia>& media, bool guard = true);
  bool HasProjectInfo();
  /// Adds, per media identity of the project's clips (of media type `filter`, -1 all),
  /// the file behind it to `mapping`; an offline clip takes the entry of `known`.
  bool BuildImportFilesMapping(int32_t filter, const Ptr<ImportFileTree>& mapping, const Ptr<ImportFileTree>& known);
  /// Lower-case file name -> lower-case paths of the project's media files; the number
  /// of names with more than one path.
  int32_t CountDuplicateFileNames(std::map<std::u16string, std::set<std::u16string>>& names);
  /// Mode 0 disarms, 1 arms, 2 toggles the record arm of track `number` (the video
  /// track's through the mixer's video record).
  void ArmTrack(int32_t number, int32_t mode);
  /// The clips an edit at `time` applies to go back to where their material was
  /// recorded (undo point 126).
  void ReSyncClips(const SAMPLE64& time);
  /// Their sync points become the media position that plays at `time` (undo point 132).
  void SetSyncPoints(const SAMPLE64& time);

  // Engine-wide values ---------------------------------------------------------------
  int32_t GetEditRipple() const { return m_editRipple; }
  int32_t GetEditAllLayers() const { return m_editAllLayers; }
  /// The edit style: 0 edits the top clip only, 1 all clips under the time.
  void SetEditAllLayers(int32_t allLayers) { m_editAllLayers = allLayers; }
  /// What the snap jumps pass over: 0 nothing (all events), 1 clips, 2 marks.
  int16_t GetJumpSkipMode() const { return m_jumpSkipMode; }
  void SetJumpSkipMode(int16_t mode) { m_jumpSkipMode = mode; }
  /// The in and out points the transport locates to (undefined when not set).
  SAMPLE64 GetInPoint() const { return m_inPoint; }
  void SetInPoint(const SAMPLE64& time) { m_inPoint = time; }
  SAMPLE64 GetOutPoint() const { return m_outPoint; }
  void SetOutPoint(const SAMPLE64& time) { m_outPoint = time; }
  SAMPLE64 GetNudgeSize() const { return m_nudgeSize; }
  void SetNudgeSize(const SAMPLE64& size) { m_nudgeSize = size; }
  SAMPLE64 GetPreRollSize() const { return m_preRollSize; }
  void SetPreRollSize(const SAMPLE64& size) { m_preRollSize = size; }
  Ptr<ExportProjectFolder> GetExportFolder();
  Ptr<VList<Ptr<MasterGroup>>> GetMasterGroups() { return m_masterGroups; }
  KriticalSection& GetLock() { return m_lock; }
  /// Moves on whenever the open project's content may have changed: an undo point is
  /// made (every edit makes one, under the lock it edits under) or a state is loaded into
  /// the slot (undo, redo, open, revert). The track view reads the timeline again
  /// whenever it moved, so that every change shows, whichever command, key, dialog or
  /// button made it. Any thread.
  uint64_t ContentRevision() const { return m_contentRevision.load(std::memory_order_acquire); }
  /// The track view's zoom (PTU per pixel) that the last open or undo restored, once:
  /// the view takes it and zooms to it (0: nothing restored since). Any thread.
  int64_t TakeRestoredZoom() { return m_restoredZoom.exchange(0); }
  /// The project's frame rate (with its drop-frame flag) and sample rate, as fractions.
  FrameRate GetProjectFrameRate() const {
    return FrameRate(m_projectFrameRateNumerator, m_projectFrameRateDenominator, m_projectDropFrame != 0);
  }
  FrameRate GetProjectSampleRate() const {
    return FrameRate(m_projectSampleRateNumerator, m_projectSampleRateDenominator);
  }

 private:
  void NoteContentChanged() { m_contentRevision.fetch_add(1, std::memory_order_acq_rel); }
  EditProject& Current();
  EditProject& Working();
  void PublishTrackCounts();
  void SetTrackSelectState(int32_t index, bool selected, bool stamp);
  void StampTrackSelectState(int32_t index, uint64_t stamp);
  void ClearRememberedTrackSets();
  /// The range at `time` as the tracks take it, when it is fixed (state 2).
  bool FixedRangeForTracks(const SAMPLE64& time, TrackRange& range);
  void GrowTrackSelectStates(int32_t count);
  bool IsShown(int32_t index);
  int32_t CountSelected();
  bool CheckSelected(bool quietWhenSome);
  bool NotBuilt(const char* operation);
  /// Takes a track out of the slot, the mixer and its group; the rest are renumbered.
  /// Takes the track out of the mixer; false (reported, nothing changed) when the
  /// mixer refuses.
  bool ReleaseTrackFromMixer(const Ptr<VTrack>& track);
  void RemoveTrackFromProject(const Ptr<VTrack>& track);
  SAMPLE64 FindLocatorTime(const SAMPLE64& time, bool forward, bool videoOnly);
  SAMPLE64 FindFadeBoundary(const SAMPLE64& time, bool forward);
  std::vector<Ptr<VClip>> ClipsUnderTimeOnSelectedTracks(const SAMPLE64& time);
  /// One action's case, under the engine lock; `display` receives its update flags.
  bool RunAction(int32_t id, const Action& action, const SAMPLE64& now, uint32_t& display);
  /// A range or loop point (-1 play head, -2 the run of clips, -3 the extent) as a time.
  bool ResolveRangePoint(int32_t end, int32_t point, bool forLoop, const SAMPLE64& now, SAMPLE64& time,
                         bool& restart);
  /// Tags every clip of the current slot with its selected state.
  void TagClipsBySelection();
  /// Latest end minus earliest start of the clipboard's clips; undefined when empty.
  SAMPLE64 ClipboardExtent();
  /// Moves every clipboard edit list by minus `time` cut down to a whole frame and
  /// settles its layers; answers the anchor used.
  SAMPLE64 AnchorClipboard(const SAMPLE64& time);
  SAMPLE64 FindEventTime(const SAMPLE64& time, const uint32_t* mask, bool forward);
  bool QuickFadeEdge(const SAMPLE64& time, bool fadeIn);
  /// The restores and trims of a head (`head`) or a tail.
  bool RestoreEdge(const SAMPLE64& time, bool byTag, bool trim, bool head);
  int32_t CountClipsWhere(const char* name, int32_t filter, const std::function<bool(const Ptr<VClip>&)>& test);
  bool UseTimeLookup(const ClipWalk& walk);
  void PointWalkAt(ClipWalk& walk, std::size_t index);
  void LeaveWalkTrack(ClipWalk& walk);
  Ptr<VClip> VisitWalkTracks(ClipWalk& walk);
  Ptr<VClip> NextPendingLinkedClip(ClipWalk& walk);
  void CollectLinkedClips(ClipWalk& walk);
  struct LoadedProject;
  bool Load(LoadedProject& loaded, int32_t maxAudioTracks, bool fromUndo, const OrderedMediaTrackSet& savedDisplaySet,
            int32_t savedTopTrack);
  void ApplyStoredView(LoadedProject& loaded, bool fromUndo);
  /// The tracks' mute and solo as the opened file keeps them (none kept: every track
  /// heard), through the mixer when there is one.
  void RestoreMuteAndSolo(const ProjectMiscInfo* misc);
  void EmptySlotForLoad();
  /// The clips of the project, or of the clipboard, given new media by `remap`.
  bool RemapClipsInProject(const ClipVisitor& remap);
  bool RemapClipsInClipboard(const ClipVisitor& remap);
  bool LoadUndoFile(int32_t number);

  // Mouse pick-up: where the carried clip came from, so that a refused drop can put it
  // back (no track: a copy, which goes nowhere).
  struct PickUpOrigin {
    Ptr<VTrack> track;
    SAMPLE64 start;
    SAMPLE64 duration;
    SAMPLE64 sourceOffset;
    int32_t layer = 0;
    int32_t trackIndex = 0;
  };
  /// Puts the picked-up clip where the drop position says; the grab offset follows.
  void PlacePickedUpClip(const ClipDropPosition* drop, bool trim, const SAMPLE64& time);
  Ptr<VClip> FindClipToPickUp(const Ptr<VTrack>& track, int32_t& layer, const SAMPLE64& time);
  SAMPLE64 m_grabOffset;
  PickUpOrigin m_pickUpOrigin;

  // Engine-wide state.
  int32_t m_videoTrackCount = 0;
  int32_t m_audioTrackCount = 0;
  VList<Ptr<EditList>> m_clipboard;
  std::vector<int32_t> m_indexTable;
  SAMPLE64 m_clipboardOffset;
  SAMPLE64 m_clipboardRangeOffset;
  SAMPLE64 m_clipboardLength;
  uint8_t m_clipboardValid = 0;
  int32_t m_clipboardChangeCount = 0;
  int32_t m_currentProject = 0;
  int32_t m_alternateProject = -1;
  EditProject m_projects[kProjectSlots];
  Ptr<EditEngineMixer> m_mixer;
  Ptr<VClip> m_pickedUpClip;
  int32_t m_dragState[10] = {};
  int16_t m_jumpSkipMode = 0;
  uint32_t m_jumpPointTypes = 11;
  int32_t m_editRipple = 0;
  int32_t m_editAllLayers = 0;
  int32_t m_editMode = 0;
  int32_t m_razor = 0;
  SAMPLE64 m_razorTime;
  int32_t m_projectFrameRateNumerator = 25;
  int32_t m_projectFrameRateDenominator = 1;
  uint8_t m_projectDropFrame = 0;
  int32_t m_projectSampleRateNumerator = 48000;
  int32_t m_projectSampleRateDenominator = 1;
  int32_t m_destinationTrack = 0;
  Ptr<VList<Ptr<MasterGroup>>> m_masterGroups;
  SAMPLE64 m_nudgeSize;
  SAMPLE64 m_preRollSize;
  SAMPLE64 m_inPoint = SAMPLE64::Undefined();
  SAMPLE64 m_outPoint = SAMPLE64::Undefined();
  KriticalSection m_loadLock;  // the displayed-track lock
  VCache* m_videoCaches = nullptr;
  Ptr<AudioCache> m_audioCaches[kAudioCaches];
  Ptr<ExportProjectFolder> m_exportFolder;
  int32_t m_allowMultipleTrackSelection = 1;
  bool m_multipleVideoTracks = false;
  std::vector<TrackSelectState> m_trackSelectStates;
  KriticalSection m_trackSelectStatesLock;
  int32_t m_savedRangeMode = 0;
  KriticalSection m_lock;       // the engine lock
  struct KeptPunch;
  std::vector<std::shared_ptr<KeptPunch>> m_keptPunches;  // under the engine lock
  /// Brings the kept punches' files to undo position `position` of the current slot.
  void FollowKeptPunches(int32_t position);
  KriticalSection m_rangeLock;  // the range lock
  class RangeGuard;
  std::atomic<std::thread::id> m_rangeLockOwner{};
  int32_t m_rangeLockDepth = 0;  // changed by the owner only
  std::atomic<std::thread::id> m_displayLockOwner{};
  int32_t m_displayLockDepth = 0;  // depth of LockDisplayedTracks, changed by the owner only
  int32_t m_videoTrackDisplayed = 1;
  std::atomic<uint64_t> m_contentRevision{0};
  std::atomic<int64_t> m_restoredZoom{0};
  std::u16string m_timeSettings[2];
  GateSettings m_gateSettings;
  std::vector<Ptr<VClip>> m_projectWalk;  // the project-wide clip walk
  std::size_t m_projectWalkCursor = 0;
  uint8_t m_rateSwitchInProgress = 0;
  uint8_t m_importOptionA = 0;
  int32_t m_videoWindowProject = -1;      // the slot the video window shows; -1 the current one
  std::vector<std::vector<int16_t>> m_ghostBuffers;  // per track index; empty: none
  int32_t m_ghostPointCount = 0;
  std::vector<MediaGuid> m_mediaGuidTable;
  std::map<MediaGuid, MediaGuid> m_guidMap;
  struct SubscriberTarget;
  std::unique_ptr<SubscriberTarget> m_subscriberTarget;
  Ptr<EditEngineStudioModelSubscriber> m_studioSubscriber;
  Ptr<SoloFollowsSelect> m_soloFollowsSelect;
  int32_t m_auditionState[3] = {};
  int32_t m_auditionFirst = 0;
  int32_t m_auditionCount = 0;
  std::atomic<bool> m_showLayerInformation{false};
  std::atomic<LayerGeometrySource*> m_layerGeometry{nullptr};
  uint8_t m_undoEnabled = 1;
  int32_t m_numberOfBackups = 5;
  std::vector<uint32_t> m_trackColours;
  std::u16string m_projectPath;
  std::u16string m_claimedPaths[kProjectSlots];  // the file each slot holds its claim on
  ProgramUndoFolder m_undoFolder;
  std::atomic<int64_t> m_transportTime{0};
  bool m_registered = false;
};
