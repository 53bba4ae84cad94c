// The low-level scans of OMF tracks: the toolkit walks every object beneath a track
// depth first, and a state machine turns what it meets (sequences, fillers, source
// clips, transitions, nests, selectors, effects, clip volume, track effects) into the
// clips of an OmfTrack through the track parser. Files from other editing systems
// nest their clips in ways the toolkit's own iterators do not flatten; this scan
// follows them object by object.
#pragma once

#include <cstdint>

#include "base/Ptr.h"
#include "formats/omf/OmfCompositionMob.h"
#include "formats/omf/OmfImportOptions.h"
#include "formats/omf/OmfToolkit.h"
#include "formats/omf/OmfTrackParser.h"

class VDataPush;
class SortedMasterMobs;

struct OmfTrackScanArgs {
  OmfFile* file = nullptr;
  omfObject_t track = 0;       // the "MSLT" or "TRAK"
  int64_t startFrame = 0;      // the composition's start timecode, in frames
  int32_t drop = 0;
  int32_t framesPerSecond = 0;
  int32_t trackNumber = 0;
  Ptr<OmfCompositionMob> composition;  // may be empty
  VDataPush* importer = nullptr;
  SortedMasterMobs* masterMobs = nullptr;
  const OmfFolderMediaView* folderView = nullptr;  // the import's view of the media folders, or none
  OmfImportOptions* options = nullptr;
  int32_t* clipCounter = nullptr;
  int32_t revision = 0;
  bool picture = false;
  bool resolveMedia = true;
  int32_t timecodeRateNumerator = 25;
  int32_t timecodeRateDenominator = 1;
  int32_t editRateNumerator = 25;
  int32_t editRateDenominator = 1;
  int32_t sampleRateNumerator = 48000;
  int32_t sampleRateDenominator = 1;
};

/// Scans one composition track into a new OmfTrack, appended to the composition when
/// one is given; the clips made are added to the counter. Returns 0.
int32_t LowLevelScanTrack(const OmfTrackScanArgs& args);
/// The track built by the last scan on this thread (tests and listings).
Ptr<OmfTrack> LastScannedTrack();

/// The per-object callback of the track scan.
int32_t LowLevelScanTrackCallback(OmfFile* file, omfObject_t object, int32_t depth, OmfTrackParser& parser);

/// Finds the timecode clip of a timecode track; true when one was found (`timecode`
/// then holds it).
bool LowLevelScanTimecodeTrack(OmfFile* file, omfObject_t track, OmfImportOptions* options, int32_t* clipCounter,
                               int32_t revision, int32_t trackNumber, OmfTimecode& timecode);
/// Reads a timecode clip property by property.
omfErr_t ReadTimecodeClipDirect(OmfFile* file, omfObject_t clip, OmfTimecode* timecode);

/// Walks every master mob of the file and records, per master-mob track, the source
/// clips that make it up as emulators in `set`. 0 when every master mob was walked, -1
/// after a toolkit error.
int32_t LowLevelScanMasterMobs(SortedMasterMobs& set, OmfImportOptions* options, OmfFile* file);

/// Removes every double quote from a name of at most 256 characters.
void StripQuotes(char* name);

/// True for every object (the match of every scan's walk).
bool MatchAnyObject(OmfFile* file, omfObject_t object);
