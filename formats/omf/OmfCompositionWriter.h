// The toolkit's writing calls for compositions and the mobs behind exported media:
// simple tracks (a sequence of source clips, fillers, dissolves and gain scopes), the
// timecode track, tape mobs, physical source references, raw-reference file mobs with
// their network locators, master tracks and comments. Each writes the OMF 2.x layout
// (mob slots, data-kind definitions) or the OMF 1.x one (tracks with label numbers,
// track kinds and edit rates on the components) after the file's revision.
#pragma once

#include <cstdint>

#include "formats/omf/OmfMobAccess.h"

struct omfTimecode_t {
  int64_t startFrame = 0;
  bool drop = false;
  int16_t fps = 25;
};

/// A track being appended to: its sequence and the running length in edit units.
struct OmfSimpleTrack {
  OmfFile* file = nullptr;
  omfObject_t mob = 0;
  omfObject_t slot = 0;
  omfObject_t sequence = 0;
  omfRational_t editRate;
  int32_t trackID = 0;
  int64_t length = 0;
};

omfErr_t omfcSimpleTrackNew(OmfFile* file, omfObject_t mob, int32_t trackID, const char* name, omfRational_t editRate,
                            const char* dataKind, OmfSimpleTrack** track);
omfErr_t omfcSimpleAppendFiller(OmfSimpleTrack* track, int64_t length);
omfErr_t omfcSimpleAppendSourceClip(OmfSimpleTrack* track, int64_t length, const omfUID_t& source, int32_t sourceTrack,
                                    int64_t sourceOffset);
/// A mono-audio dissolve of `length` overlapping the components on both sides of it.
omfErr_t omfcSimpleAppendMonoAudioDissolve(OmfSimpleTrack* track, int64_t length);
/// A nested scope of two slots: the source clip, and a mono audio gain whose input is
/// a scope reference to it and whose level is the constant `level` (OMF 2.x only).
omfErr_t omfcSimpleAppendGainScope(OmfSimpleTrack* track, int64_t length, const omfUID_t& source, int32_t sourceTrack,
                                   int64_t sourceOffset, omfRational_t level);
/// Ends the track (its sequence length) and frees it.
omfErr_t omfcSimpleTrackClose(OmfSimpleTrack* track);

omfErr_t omfcSimpleTimecodeTrackNew(OmfFile* file, omfObject_t mob, int32_t trackID, omfRational_t editRate,
                                    int64_t length, omfTimecode_t timecode);

omfErr_t omfmTapeMobNew(OmfFile* file, const char* name, omfObject_t* tapeMob);
/// A timecode track on a tape mob; `length` -1 is the full (open) length.
omfErr_t omfmMobAddTimecodeClip(OmfFile* file, omfObject_t mob, omfRational_t editRate, int32_t trackID,
                                omfTimecode_t timecode, int64_t length);
/// A track of `dataKind` on a tape mob, over the whole timecode range.
omfErr_t omfmMobValidateTimecodeRange(OmfFile* file, omfObject_t mob, const char* dataKind, int32_t trackID,
                                      omfRational_t editRate, int64_t offset, int64_t length);
/// Makes the end of track `trackID` of a file mob reference track `sourceTrack` of
/// `sourceMob` from `offset`; `length` in `editRate` is stored in the track's own rate.
omfErr_t omfmMobAddPhysSourceRef(OmfFile* file, omfObject_t mob, omfRational_t editRate, int32_t trackID,
                                 const char* dataKind, omfObject_t sourceMob, int64_t offset, int32_t sourceTrack,
                                 int64_t length);

/// A file mob for media outside the file (no media data object): its descriptor holds
/// the rate, length in samples, sample size and channels.
omfErr_t omfmRawFileMobNew(OmfFile* file, const char* name, int64_t samples, const char* codec,
                           omfRational_t sampleRate, int16_t sampleSize, int16_t channels, omfObject_t* fileMob);
/// Track `trackID` of a file mob: a source clip onto the null mob (the end of the chain).
omfErr_t omfmMobAddNilReference(OmfFile* file, omfObject_t mob, int32_t trackID, int64_t length, const char* dataKind,
                                omfRational_t editRate);
/// Track `masterTrack` of a master mob over track `fileTrack` of `fileMob`, its length
/// that of the file mob's track.
omfErr_t omfmMobAddMasterTrack(OmfFile* file, omfObject_t masterMob, const char* dataKind, int32_t masterTrack,
                               int32_t fileTrack, const char* trackName, omfObject_t fileMob);
/// A network locator (a URL) on the descriptor of a file mob.
omfErr_t omfmMobAddNetworkLocator(OmfFile* file, omfObject_t fileMob, int32_t kind, const char* url);
/// A raw reference to the media file of a file mob by its name alone (`nameLength`
/// counts the name's terminating zero): a DOS locator on its descriptor whose path is
/// the file name, for readers that look for the file beside the OMF file.
omfErr_t omfmImportRawRef(OmfFile* file, omfObject_t fileMob, const char* fileName, int32_t nameLength);
/// A comment (name and value) on a mob.
omfErr_t omfiMobAppendComment(OmfFile* file, omfObject_t mob, const char* name, const char* value);
