// AudioMixdown: the rules of the audio file mixdown without its window: the kept
// settings and their limits, the gain text, the output lists of a mix, the names of
// exported files and the export of the selected clips (at once, or as one background
// job per clip group).
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "base/Ptr.h"
#include "mixer/VTrackAndGain.h"
#include "runtime/Sample64.h"
#include "timeline/edit/MultiChannelClipGroup.h"

class AudioCache;
class EditEngine;
class Mixer;
class VObject;
class VProgressDisplay;
class VTrack;

class AudioMixdown {
 public:
  enum FileType : int32_t { kWav = 0, kBWave = 1, kAif = 2 };
  static constexpr int32_t kOutputModes = 7;
  static constexpr int32_t kMaxOutputChannels = 64;
  static constexpr int32_t kBlockFrames = 192000;

  /// The values the mixdown keeps in the "Export" settings section.
  struct Settings {
    int32_t what = 0;  // 0 Entire Project, 1 Selected Clips, 2 Between In and Out
    bool alignToFrames = false;
    bool iXML = false;
    bool clipsInBackground = false;
    bool overwrite = false;
    bool emptyTracks = false;
    int32_t fileType = kWav;
    bool clipEq = false;
    bool clipLevel = false;
    bool clipFades = false;
    bool selectedTracksOnly = false;
    int32_t outputMode = 2;
    int32_t gain = 0;            // tenths of a dB
    int32_t bitDepthIndex = 0;   // native, 8, 16, 24 bit
    std::u16string folder;
    int32_t naming = 0;          // 0 prefix + <number>, 1 prefix + <clipname or trackname>
    std::u16string prefix;
    int32_t sampleRate = 48000;
  };

  /// Brings stored values into their ranges: file type 0..2, output mode 0..6,
  /// bit-depth index 0..3, naming 0..1.
  static void Sanitise(Settings& settings);
  /// The text of an output mode; null outside 0..6.
  static const char16_t* GetOutputModeText(int32_t mode);
  /// ".aif" for AIFF, else ".wav".
  static const char16_t* GetExtension(int32_t fileType);
  /// The writer kind of a file type: 1 WAV, 3 broadcast wave (4 with iXML), 2 AIFF.
  static int32_t GetWriterKind(int32_t fileType, bool withMetadata);
  /// Bytes per sample of a bit-depth index (0: `nativeBytes`). 8-bit files are refused
  /// before any file exists: false with a warning naming 16 and 24 bit.
  static bool GetBytesPerSample(int32_t bitDepthIndex, int32_t nativeBytes, int32_t& bytes);
  /// A gain typed in dB as tenths of a dB, rounded half away from zero; false for a
  /// text that is not a number.
  static bool ParseGainText(const std::u16string& text, int32_t& tenths);
  /// "%2.2f" of tenths / 10.
  static std::u16string FormatGain(int32_t tenths);
  /// The gain in tenths that brings `peak` to 0.99999; 0 for silence.
  static int32_t NormaliseGain(double peak);
  /// Samples of a range, one more when its length is not a whole number of samples.
  static int64_t RangeSamples(const SAMPLE64& in, const SAMPLE64& out);

  /// The per-channel track lists of a mix (`lists` gets min(listCount, channels)
  /// lists). Audio tracks only; with `selectedOnly` the selected ones. Each track's
  /// soft edit fades at the range ends are removed (the export rebuilds the
  /// playlists). With stereo assignment a track with a clip of a two-channel group
  /// goes at unity into that clip's channel, any other into every list at -3.0 dB;
  /// round robin puts the n-th track into list n modulo the lists; otherwise a track
  /// goes into list (its number modulo channels).
  static bool BuildOutputLists(const std::vector<Ptr<VTrack>>& tracks, int32_t channels, int32_t listCount,
                               std::vector<std::vector<VTrackAndGain>>& lists, bool roundRobin, bool selectedOnly,
                               const MultiChannelClipGroups* stereoGroups, const SAMPLE64& in, const SAMPLE64& out);

  /// A legal file name for an exported clip group that is free on disk (unless
  /// overwriting) and not yet given out in this run (`usedNames`, may be null): folder
  /// + prefix + (clip name | number + 1) + suffix + extension, the suffix "_0", "_1"...
  /// after refusals. Empty when none could be found or the group has no channel-0 clip.
  static std::u16string GetLegalAndAvailableNameForExportedClip(const MultiChannelClipGroup& group,
                                                                std::u16string folder, const std::u16string& prefix,
                                                                bool useClipName, int32_t number, bool overwrite,
                                                                std::set<std::u16string>* usedNames,
                                                                const std::u16string& extension,
                                                                const std::u16string& fallback);

  /// A rendered file to place back on the timeline.
  struct Placement {
    std::u16string path;
    int32_t track = 0;
    SAMPLE64 in;
  };
  /// What a range export renders and where.
  struct RangeRequest {
    std::vector<Ptr<VTrack>> tracks;       // the project's tracks in list order
    Settings settings;
    SAMPLE64 in;
    SAMPLE64 out;
    std::u16string targetPath;             // folder + prefix + extension
    int32_t nativeBytes = 2;
    int32_t engineRate = 48000;            // the rate the tracks render at
    const MultiChannelClipGroups* stereoGroups = nullptr;  // the project's clip groups
    std::vector<std::u16string> foreignFiles;  // media files of the project (never a target)
    EditEngine* engine = nullptr;          // adds the project's foreign file list to them
    Ptr<VProgressDisplay> progress;        // none: one from the user interface
    bool place = false;
  };
  struct RangeReport {
    std::vector<std::u16string> written;
    std::vector<Placement> placements;
    int32_t normaliseGain = 0;
  };
  /// The render's own caches on the audio tracks among `tracks` while it lives, each
  /// holding two blocks of `blockFrames`, so that the render reads the tracks apart
  /// from the play engine's caches. Prepare fills them from `at` before a block at `at`
  /// is mixed (false when a track could not set its cache up). At the end the tracks
  /// get their caches back and their playlists rebuilt.
  class RenderCaches {
   public:
    RenderCaches(const std::vector<Ptr<VTrack>>& tracks, int32_t blockFrames);
    ~RenderCaches();
    RenderCaches(const RenderCaches&) = delete;
    RenderCaches& operator=(const RenderCaches&) = delete;
    bool Prepare(const SAMPLE64& at);
    /// Whether the render's caches apply the clips' gain and EQ (both, unless told).
    void SetClipRendering(bool clipLevel, bool clipEq);

   private:
    std::vector<Ptr<VTrack>> m_tracks;
    std::vector<Ptr<AudioCache>> m_saved;
    Ptr<VObject> m_engine;
  };

  /// Renders the tracks over the range into files (`write`), or only measures the
  /// normalising gain. Modes 0-2 render each track alone (one file per track, pair or
  /// automatically chosen stereo pair); 3-6 mix the output lists. The transport is
  /// stopped first (refused while it records). The tracks render into the export's own
  /// caches, with the clip gain ("Clip Level") and the clip EQ ("Clip Eq") only when
  /// asked; the installed track-cache service is paused meanwhile, and the tracks get
  /// their caches (emptied) and their playlists back afterwards. With "Clip Fades" the
  /// range ends get soft edges of the auto fade length. A file is written beside its
  /// name and takes it once complete; a cancelled file is kept as far as it got unless
  /// a file stood at its name. False for a refusal, a failure (after its own warning)
  /// or a cancel.
  static bool ExportFile(Mixer& mixer, const RangeRequest& request, bool write, RangeReport& report);

  /// The soft fade length at the range ends: the "Auto Fade Duration" with "Clip
  /// Fades", at most a quarter of the range; else 0.
  static int64_t SoftFadeLength(bool clipFades, int64_t rangeSamples);
  /// Fades in the start of the range and out its end in a rendered block of one
  /// channel: `remaining` is the range still to render from the block's first sample
  /// on. Blocks away from both ends are left alone.
  static void ApplySoftEdges(float* block, int32_t count, int64_t remaining, int64_t rangeLength, int64_t fadeLength);

  /// What keeps the program's track caches filled. The export pauses it while the
  /// tracks render into the export's own caches, so that nothing refills those at the
  /// play head.
  class TrackCacheService {
   public:
    virtual ~TrackCacheService() = default;
    virtual void Pause() = 0;
    virtual void Resume() = 0;
  };
  /// The program installs its service at start-up (null: none).
  static void InstallTrackCacheService(TrackCacheService* service);

  /// The range moved to video frame boundaries ("Align to Video Frame Boundaries"):
  /// the in point back to the start of its frame, the out point on to the start of
  /// the next frame unless it lies on a frame start.
  static void AlignToFrames(SAMPLE64& in, SAMPLE64& out);
  /// The rendered files placed back on the timeline ("Place Clip onto timeline"): one
  /// undo point, then each file imported as a clip named "bounced clip %03d" on the
  /// track of its number at the range's in time (with the range's length when the
  /// range has both ends and out lies after in). False when any file could not be
  /// placed; the ones before it stay.
  static bool PlaceRenderedFiles(EditEngine& engine, const std::vector<Placement>& placements, const SAMPLE64& in,
                                 const SAMPLE64& out);

  /// The values kept in the "Export" settings section (in memory), in their ranges.
  /// The folder and the prefix are as stored; the sample rate is the project's.
  static Settings LoadSettings();
  /// The values copied into the "Export" settings section in memory; the opener saves
  /// the section.
  static void StoreSettings(const Settings& settings);
  /// The audio tracks a range export writes: those that pass "Selected Tracks Only"
  /// and either "Export Empty Tracks" or have a clip between `in` and `out`.
  static int32_t CountExportTracks(const std::vector<Ptr<VTrack>>& tracks, const Settings& settings,
                                   const SAMPLE64& in, const SAMPLE64& out);
  /// The line of the dialog's summary that says how the tracks are heard in the mix:
  /// "Mixed as heard (track gains, mute, solo)", or, when any audio tracks are left
  /// out, how many are muted and how many fall silent under a solo.
  static std::u16string HeardStateText(const std::vector<Ptr<VTrack>>& tracks);
  /// The preview of the first file name an export would write: "Folder does not
  /// exist" for a missing folder; for "Selected Clips" with one selected group the name
  /// the export would give it; else folder + prefix + "<number>" / "<clipname>" /
  /// "<track number>" + extension.
  static std::u16string PreviewFileName(const Settings& settings, const MultiChannelClipGroups& selected);
  /// The range export of the open project, as the dialog's OK and "Normalize" run it:
  /// the project's tracks in list order, its clip groups for the stereo assignment, its
  /// rate, and the placement list when "Place Clip onto timeline" is asked. The tracks
  /// mix in a mixer of the export's own that hears them as the program's mixer (the
  /// edit engine's) plays them: its track gains, mute, and solo (Mixer::MakeBounceMixer).
  static bool ExportRange(EditEngine& engine, const Settings& settings, const SAMPLE64& in,
                          const SAMPLE64& out, const std::u16string& targetPath, int32_t nativeBytes, bool place,
                          bool write, RangeReport& report);

  /// What ExportSelectedClips did.
  struct ClipExportReport {
    std::vector<std::u16string> written;  // paths written (or queued) in order
    int32_t normaliseGain = 0;            // gain pass: the lowest over the groups
    bool failed = false;
  };
  /// Every group into its own file (`write` false: only the normalising gain is
  /// measured). With "in background" and a manager installed, each group becomes an
  /// ExportWavFileJob and its file is created empty at once. False when any group
  /// failed or no name could be made; the caller then warns "A problem occured during
  /// export".
  static bool ExportSelectedClips(const MultiChannelClipGroups& groups, const Settings& settings, bool write,
                                  ClipExportReport& report);
};
