// The state of one OMF track scan and the operations that build the track: each
// source clip becomes an OmfImportClip at its place in project time, fillers and
// transitions adjust the clip before them, and each clip's media is looked up by the
// foreign identity of its source mob and track. The rate conversions here are the only
// place where OMF edit units become project time; they work through 128-bit
// intermediates, so that positions hours into a track land exactly.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/Ptr.h"
#include "formats/omf/OmfCompositionMob.h"
#include "formats/omf/OmfImportClip.h"
#include "formats/omf/OmfImportOptions.h"
#include "media/store/MediaGuid.h"
#include "runtime/Sample64.h"

class OmfFile;
class SortedMasterMobs;
class VDataPush;
class VMedia;

/// The track scan's states (numbers as stored).
enum OmfTrackScanState : int32_t {
  OTP_START = 0,
  OTP_BASE = 1,
  OTP_WAIT = 2,
  OTP_NEST = 3,
  OTP_CLIP_GAIN = 5,
  OTP_SELECT = 6,
  OTP_EQ_PLUGIN = 7,
  OTP_WAIT_FOR_SELECT_IN_NEST = 8,
  OTP_WAIT_FOR_CTLP = 9,
  OTP_WAIT_TKFX = 10,
};

/// A timecode clip read from a timecode track.
struct OmfTimecode {
  int32_t startFrame = 0;
  int32_t drop = 0;
  int16_t framesPerSecond = 0;
};

/// A source clip met inside an EQ or plug-in effect.
struct OmfEffectCandidate {
  int32_t prefix = 0;
  uint32_t major = 0;
  uint32_t minor = 0;
  int16_t track = 0;
  int64_t length = 0;
  int64_t start = 0;
  bool present() const { return length != 0; }
};

/// What the media folders could give for foreign identities, listed once for an
/// import: a clip whose identity no folder holds is looked up in the media store's
/// own media alone, without a search of every folder, while the folders are unchanged.
/// A view not taken (or that the importer cannot give) searches the folders always.
class OmfFolderMediaView {
 public:
  /// Lists what the importer's media folders hold now.
  void Take(VDataPush* importer);
  /// True when a look-up of `guid` must search the media folders.
  bool MustSearch(const MediaGuid& guid) const;

 private:
  VDataPush* m_importer = nullptr;
  bool m_known = false;
  uint64_t m_generation = 0;
  std::vector<MediaGuid> m_files;  // sorted, channel 0
};

class OmfTrackParser {
 public:
  OmfTrackParser();
  ~OmfTrackParser();
  OmfTrackParser(const OmfTrackParser&) = delete;
  OmfTrackParser& operator=(const OmfTrackParser&) = delete;

  /// Back to the start position with every pending thing cleared.
  void Reset();

  /// Source edit units as project time.
  SAMPLE64 TranslateToDestinationRate(int64_t count) const;
  /// Project time as source edit units (nearest, halves away from zero).
  int64_t TranslateDestToSourceRate(const SAMPLE64& time) const;
  /// A count at rate n/d as destination units (nearest).
  int64_t TranslateArbitraryToDestinationRate(int64_t count, int32_t n, int32_t d) const;

  /// Adds one clip (a pending transition first becomes the clip's fade-in); returns
  /// the length by which the scan advances.
  int64_t AddSourceClip(OmfFile* file, uint32_t clipObject, int64_t position, int64_t length, int32_t prefix,
                        uint32_t major, uint32_t minor, int16_t sourceTrack, int64_t sourceOffset,
                        const char* label, const int32_t* gain, int32_t flag);
  /// Records a filler (a pending transition first becomes the last clip's fade-out);
  /// returns the units the scan advances by.
  int64_t AddFill(int64_t length);
  void AddDissolve(int64_t position, int64_t length, bool fadeOut);
  void TrimLastClip(int64_t length, int32_t transitionTrack);
  void SetLastClipGain(int32_t tenthsDb);
  /// The media of a source mob and track as the importer knows them; empty when none.
  Ptr<VMedia> GetSourceClipMedia(int32_t prefix, uint32_t major, uint32_t minor, int32_t track) const;

  // The record's fields, as the scans use them.
  OmfImportOptions* options = nullptr;
  VDataPush* importer = nullptr;
  SortedMasterMobs* masterMobs = nullptr;  // the import's master-mob emulators, or none
  const OmfFolderMediaView* folderView = nullptr;  // the import's view of the media folders, or none
  Ptr<OmfTrack> track;
  Ptr<OmfImportClip> lastClip;
  Ptr<OmfImportClip> transitionClip;  // the incoming picture of a pending transition

  int32_t state = OTP_START;
  int32_t stateWord2 = 0;
  int32_t baseDepth = 0;
  int32_t nestDepth = 0;
  int32_t nestSlotsLeft = 0;
  int64_t nestLengthLeft = 0;
  int64_t nestStartPosition = 0;
  int32_t pendingClipGain = 0;
  int64_t pendingTransitionLength = 0;
  int32_t pendingTransitionTrack = -1;
  int64_t position = 0;
  int64_t positionAfterEffect = 0;
  int64_t startPosition = 0;
  int32_t selectorDepth = 0;
  int32_t selectCountdown = 0;
  int32_t effectDepth = 0;
  int64_t effectLength = 0;
  OmfEffectCandidate candidate1;
  OmfEffectCandidate candidate2;
  int32_t gainWaitDepth = 0;
  uint32_t mob = 0;
  int32_t revision = 0;
  int32_t sourceRateNumerator = 0;
  int32_t sourceRateDenominator = 1;
  int32_t destinationRateNumerator = 48000;
  int32_t destinationRateDenominator = 1;
  bool timecodeFound = false;
  OmfTimecode timecode;
  int32_t trackNumber = 0;
  int32_t clipCount = 0;
  bool fillPending = false;
  int32_t fillTrack = -1;
  bool video = false;
  bool flagA = false;
  bool flagB = true;
  bool resolveMasterMobs = true;
  // Master-mob scan.
  int32_t masterTrack = 0;
  int32_t masterRateNumerator = 0;
  int32_t masterRateDenominator = 0;
  bool masterRateKnown = false;

 private:
  bool IsFrameToSampleCase() const;
  bool SameRates() const;
  int32_t TrackKey() const { return video ? trackNumber + kOmfPictureTrackOffset : trackNumber; }
};

/// The foreign identity of an OMF mob's track (track -1 as 0xFFFF).
MediaGuid OmfForeignGuid(int32_t prefix, uint32_t major, uint32_t minor, int32_t track);
