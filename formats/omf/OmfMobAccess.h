// The toolkit calls over mobs, their tracks and the components on them: what the OMF
// import and the media layer read of a file's structure. OMF 2.x mobs hold their
// tracks as mob slots ("OMFI:MOBJ:Slots", each with a segment, an edit rate and a
// track description); OMF 1.x mobs as tracks ("OMFI:TRKG:Tracks", each with a label
// number and a component, the edit rate on the component). docs/omf-properties.md
// lists the names.
//
// Every reference is checked: a track, component or mob that is missing or of the
// wrong kind gives a status code.
#pragma once

#include <cstdint>
#include <string>

#include "formats/omf/OmfToolkit.h"
#include "formats/omf/OmfToolkitAdditions.h"

struct omfRational_t {
  int32_t numerator = 0;
  int32_t denominator = 1;
};

enum omfMobKind_t : int32_t {
  kCompMob = 0,
  kMasterMob = 1,
  kFileMob = 2,
  kTapeMob = 3,
  kFilmMob = 4,
  kUnknownMob = -1,
};

inline constexpr const char* kOmfDataKindSound = "omfi:data:Sound";
inline constexpr const char* kOmfDataKindPicture = "omfi:data:Picture";

/// A signed integer value of 1, 2, 4 or 8 bytes, whatever its type name.
omfErr_t omfsReadInteger(OmfFile* file, omfObject_t object, const char* property, int64_t* value);
omfErr_t omfsReadRational(OmfFile* file, omfObject_t object, const char* property, omfRational_t* value);
omfErr_t omfsWriteRational(OmfFile* file, omfObject_t object, const char* property, omfRational_t value);
/// A 64-bit length or position in the file's type for it ("omfi:Length32" or
/// "omfi:Position32" when it fits, the 64-bit type otherwise).
omfErr_t omfsWriteLength(OmfFile* file, omfObject_t object, const char* property, int64_t value, bool position);

/// The mob with this id; 116 when the file has none.
omfErr_t omfiMobFindByID(OmfFile* file, const omfUID_t& id, omfObject_t* mob);
/// Composition, master, file (a source mob of media), tape or film mob.
omfErr_t omfiMobGetKind(OmfFile* file, omfObject_t mob, omfMobKind_t* kind);
/// The descriptor of a source mob; 116 for a mob without one.
omfErr_t omfmMobGetMediaDescription(OmfFile* file, omfObject_t mob, omfObject_t* descriptor);

int32_t omfiMobGetNumTracks(OmfFile* file, omfObject_t mob);
/// Track `index` (1-based) of a mob; 150 past the last.
omfErr_t omfiMobGetNthTrack(OmfFile* file, omfObject_t mob, int32_t index, omfObject_t* track);
/// A track's edit rate, name (at most `nameSize` - 1 bytes), origin, id and segment.
/// OMF 1.x tracks have no id of their own: their position in the mob's list (from 1)
/// stands for it.
omfErr_t omfiTrackGetInfo(OmfFile* file, omfObject_t mob, omfObject_t track, omfRational_t* editRate, int32_t nameSize,
                          char* name, int64_t* origin, int32_t* trackID, omfObject_t* segment);
/// The label number of an OMF 1.x track (its "OMFI:TRAK:LabelNumber").
omfErr_t omfiTrackGetLabelNumber(OmfFile* file, omfObject_t track, int16_t* label);
/// A component's data kind ("omfi:data:Sound" and the like) and length.
omfErr_t omfiComponentGetInfo(OmfFile* file, omfObject_t component, std::string* dataKind, int64_t* length);
/// The class of a component; "SCLP", "SEQU", "FILL", "TRAN" and so on.
bool omfiIsA(OmfFile* file, omfObject_t object, const char* classID);
/// Component `index` (1-based) of a sequence; 150 past the last.
int32_t omfiSequenceGetNumCpnts(OmfFile* file, omfObject_t sequence);
omfErr_t omfiSequenceGetNthCpnt(OmfFile* file, omfObject_t sequence, int32_t index, omfObject_t* component);
/// A source clip's source mob id, source track and start position in the source.
omfErr_t omfiSourceClipGetInfo(OmfFile* file, omfObject_t clip, omfUID_t* source, int32_t* sourceTrack,
                               int64_t* startTime);
/// True for the null mob id (the end of a source chain).
bool omfiIsNullMobID(const omfUID_t& id);

/// What the source search found: the mob of the requested kind, its id, the track and
/// the position in it (in that track's edit rate), that rate, the length left in the
/// source clip from there (in the same rate) and the source clip that led to it.
struct omfFindSourceInfo_t {
  omfObject_t mob = 0;
  omfUID_t mobID;
  int32_t mobTrackID = 0;
  int64_t position = 0;
  omfRational_t editrate;
  int64_t length = 0;
  omfObject_t cpnt = 0;
};

/// A position in edit units of rate `from` in edit units of rate `to`, rounded down,
/// through a 128-bit intermediate; false for a zero rate or a result beyond 64 bits.
bool OmfConvertEditUnits(int64_t position, omfRational_t from, omfRational_t to, int64_t* out);
