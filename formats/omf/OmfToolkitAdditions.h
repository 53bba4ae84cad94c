// Our own additions to the OMF toolkit, in its style: the toolkit file first, toolkit
// status codes, errors registered in the file's error record.
#pragma once

#include "formats/omf/OmfToolkit.h"

/// True for a plain composition. `status` is set to 0 first and to an error code on
/// failure. `kind` becomes 0 for a plain composition and 1 (OMF 2.x, a nonzero
/// application code) or 2 (OMF 1.x, a nonzero usage code) for one an application
/// marked as something else; it is left as it was otherwise.
bool PemrickIsAPlainCompositionMob(OmfFile* file, omfObject_t mob, omfErr_t* status, int32_t* kind);

/// The toolkit's composition-mob creation with a kind switch: in OMF 1.x files a mob
/// made with the switch on carries usage code 2.
omfErr_t PemrickomfiCompMobNew(OmfFile* file, const char* name, bool primary, bool kindSwitch, omfObject_t* mob);
/// The toolkit's own: the kind switch off.
omfErr_t omfiCompMobNew(OmfFile* file, const char* name, bool primary, omfObject_t* mob);

/// The 12-byte id of a mob: a 32-bit prefix and two 32-bit words.
struct omfUID_t {
  int32_t prefix = 0;
  uint32_t major = 0;
  uint32_t minor = 0;
};
omfErr_t omfiMobIDNew(OmfFile* file, omfUID_t* id);
omfErr_t omfiMobSetIdentity(OmfFile* file, omfObject_t mob, const omfUID_t& id);
omfErr_t omfiMobGetMobID(OmfFile* file, omfObject_t mob, omfUID_t* id);
omfErr_t omfiMobSetPrimary(OmfFile* file, omfObject_t mob, bool primary);
/// Seconds since 1970 (UTC).
uint32_t omfsGetDateTime();
omfErr_t omfsWriteTimeStamp(OmfFile* file, omfObject_t object, const char* property, uint32_t seconds);

/// The toolkit's log hook: the text reaches the program's log unchanged.
void OmfToolkitLog(const char* text);

struct omfFindSourceInfo_t;

/// The toolkit's source search with our extension switch: from track `trackID` of
/// `rootMob` at `offset`, follows the source clips to the mob of kind `mobKind`
/// (0 composition ... 4 film). A composition mob as root gives 183. With the switch on
/// only tracks with a picture channel are considered, and OMF 1.x tracks are matched
/// by their label number. A chain that comes back to a mob it passed gives 903; one
/// that ends before a mob of the kind, 907; a track not found, 908.
omfErr_t DomfiMobSearchSource(OmfFile* file, omfObject_t rootMob, int32_t trackID, int64_t offset, int32_t mobKind,
                              omfObject_t* thisCpnt, omfFindSourceInfo_t* sourceInfo, bool extension);
/// The toolkit's own: the switch off.
omfErr_t omfiMobSearchSource(OmfFile* file, omfObject_t rootMob, int32_t trackID, int64_t offset, int32_t mobKind,
                             omfObject_t* thisCpnt, omfFindSourceInfo_t* sourceInfo);
