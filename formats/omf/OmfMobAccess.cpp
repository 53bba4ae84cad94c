#include "formats/omf/OmfMobAccess.h"

#include <cstring>
#include <vector>

namespace {

bool Is2x(OmfFile* file) {
  OmfRevision rev = kOmfRev2x;
  omfsFileGetRev(file, &rev);
  return rev == kOmfRev2x;
}

struct Names {
  const char* tracks;
  const char* sequence;
  const char* sourceTrack;
  const char* sourceStart;
};
constexpr Names k2x{"OMFI:MOBJ:Slots", "OMFI:SEQU:Components", "OMFI:SCLP:SourceTrackID", "OMFI:SCLP:StartTime"};
constexpr Names k1x{"OMFI:TRKG:Tracks", "OMFI:SEQU:Sequence", "OMFI:SCLP:SourceTrack", "OMFI:SCLP:SourcePosition"};
const Names& NamesOf(OmfFile* file) { return Is2x(file) ? k2x : k1x; }

// 1.x usage code of a master mob.
constexpr int32_t kUsageMasterMob = 7;

}  // namespace

omfErr_t omfsReadInteger(OmfFile* file, omfObject_t object, const char* property, int64_t* value) {
  if (value == nullptr) return OM_ERR_NULLOBJECT;
  uint8_t bytes[8];
  size_t size = 0;
  if (const omfErr_t s = omfsReadRawInto(file, object, property, bytes, sizeof bytes, &size); s != OM_ERR_NONE) {
    return s;
  }
  switch (size) {
    case 1: *value = int8_t(bytes[0]); return OM_ERR_NONE;
    case 2: { int16_t v = 0; omfsExtractValue(file, bytes, 2, &v); *value = v; return OM_ERR_NONE; }
    case 4: { int32_t v = 0; omfsExtractValue(file, bytes, 4, &v); *value = v; return OM_ERR_NONE; }
    case 8: { int64_t v = 0; omfsExtractValue(file, bytes, 8, &v); *value = v; return OM_ERR_NONE; }
    default: return OM_ERR_BAD_VALUE;
  }
}

omfErr_t omfsReadRational(OmfFile* file, omfObject_t object, const char* property, omfRational_t* value) {
  if (value == nullptr) return OM_ERR_NULLOBJECT;
  uint8_t bytes[8];
  size_t size = 0;
  if (const omfErr_t s = omfsReadRawInto(file, object, property, bytes, sizeof bytes, &size); s != OM_ERR_NONE) {
    return s;
  }
  if (size != 8) return OM_ERR_BAD_VALUE;
  omfsExtractValue(file, bytes, 4, &value->numerator);
  omfsExtractValue(file, bytes + 4, 4, &value->denominator);
  return OM_ERR_NONE;
}

omfErr_t omfsWriteRational(OmfFile* file, omfObject_t object, const char* property, omfRational_t value) {
  uint8_t bytes[8];
  if (const omfErr_t s = omfsFormatValue(file, bytes, 4, &value.numerator); s != OM_ERR_NONE) return s;
  omfsFormatValue(file, bytes + 4, 4, &value.denominator);
  return omfsWriteRaw(file, object, property, Is2x(file) ? "omfi:Rational" : "omfi:ExactEditRate", bytes, 8);
}

omfErr_t omfsWriteLength(OmfFile* file, omfObject_t object, const char* property, int64_t value, bool position) {
  if (value >= INT32_MIN && value <= INT32_MAX) {
    return omfsWriteInt32As(file, object, property, position ? "omfi:Position32" : "omfi:Length32", int32_t(value));
  }
  uint8_t bytes[8];
  if (const omfErr_t s = omfsFormatValue(file, bytes, 8, &value); s != OM_ERR_NONE) return s;
  return omfsWriteRaw(file, object, property, position ? "omfi:Position64" : "omfi:Length64", bytes, 8);
}

omfErr_t omfiMobFindByID(OmfFile* file, const omfUID_t& id, omfObject_t* mob) {
  uint8_t bytes[12];
  const uint32_t words[3] = {uint32_t(id.prefix), id.major, id.minor};
  for (int w = 0; w < 3; ++w) {
    if (const omfErr_t s = omfsFormatValue(file, bytes + 4 * w, 4, &words[w]); s != OM_ERR_NONE) return s;
  }
  return omfsFindMobByIDBytes(file, bytes, mob);
}

omfErr_t omfmMobGetMediaDescription(OmfFile* file, omfObject_t mob, omfObject_t* descriptor) {
  // A 1.x mob of physical media refers to its descriptor.
  if (!Is2x(file) && omfsReadObjRef(file, mob, "OMFI:MOBJ:PhysicalMedia", descriptor) == OM_ERR_NONE) {
    return OM_ERR_NONE;
  }
  return omfsReadObjRef(file, mob, "OMFI:SMOB:MediaDescription", descriptor);
}

omfErr_t omfiMobGetKind(OmfFile* file, omfObject_t mob, omfMobKind_t* kind) {
  if (kind == nullptr) return OM_ERR_NULLOBJECT;
  *kind = kUnknownMob;
  char cls[4];
  if (const omfErr_t s = omfsReadClassID(file, mob, cls); s != OM_ERR_NONE) return s;
  const std::string c(cls, 4);
  omfObject_t descriptor = 0;
  const bool source = omfmMobGetMediaDescription(file, mob, &descriptor) == OM_ERR_NONE;
  if (Is2x(file)) {
    if (c == "CMOB") *kind = kCompMob;
    else if (c == "MMOB") *kind = kMasterMob;
    else if (c != "SMOB" || !source) return OM_ERR_NULLOBJECT;
  } else {
    if (c != "MOBJ") return OM_ERR_NULLOBJECT;
    if (!source) {
      int32_t usage = 0;
      omfsReadUsageCodeType(file, mob, "OMFI:MOBJ:UsageCode", &usage);
      *kind = usage == kUsageMasterMob ? kMasterMob : kCompMob;
    }
  }
  if (*kind == kUnknownMob) {
    char d[4];
    if (const omfErr_t s = omfsReadClassID(file, descriptor, d); s != OM_ERR_NONE) return s;
    const std::string dc(d, 4);
    *kind = dc == "MDTP" ? kTapeMob : dc == "MDFM" ? kFilmMob : kFileMob;
    // 1.x descriptors say their kind: 1 file, 2 tape, 3 film.
    int64_t physical = 0;
    if (!Is2x(file) && omfsReadInteger(file, descriptor, "OMFI:MDES:MobKind", &physical) == OM_ERR_NONE) {
      *kind = physical == 2 ? kTapeMob : physical == 3 ? kFilmMob : kFileMob;
    }
  }
  return OM_ERR_NONE;
}

int32_t omfiMobGetNumTracks(OmfFile* file, omfObject_t mob) {
  return omfsLengthObjRefArray(file, mob, NamesOf(file).tracks);
}

omfErr_t omfiMobGetNthTrack(OmfFile* file, omfObject_t mob, int32_t index, omfObject_t* track) {
  return omfsGetNthObjRefArray(file, mob, NamesOf(file).tracks, track, index);
}

omfErr_t omfiTrackGetLabelNumber(OmfFile* file, omfObject_t track, int16_t* label) {
  return omfsReadInt16(file, track, "OMFI:TRAK:LabelNumber", label);
}

omfErr_t omfiTrackGetInfo(OmfFile* file, omfObject_t mob, omfObject_t track, omfRational_t* editRate, int32_t nameSize,
                          char* name, int64_t* origin, int32_t* trackID, omfObject_t* segment) {
  if (name != nullptr && nameSize > 0) name[0] = 0;
  if (Is2x(file)) {
    omfObject_t seg = 0;
    if (const omfErr_t s = omfsReadObjRef(file, track, "OMFI:MSLT:Segment", &seg); s != OM_ERR_NONE) return s;
    if (segment != nullptr) *segment = seg;
    if (editRate != nullptr) {
      if (const omfErr_t s = omfsReadRational(file, track, "OMFI:MSLT:EditRate", editRate); s != OM_ERR_NONE) return s;
    }
    omfObject_t desc = 0;
    const bool described = omfsReadObjRef(file, track, "OMFI:MSLT:TrackDesc", &desc) == OM_ERR_NONE;
    int64_t id = 0, start = 0;
    if (described) {
      omfsReadInteger(file, desc, "OMFI:TRKD:TrackID", &id);
      omfsReadInteger(file, desc, "OMFI:TRKD:Origin", &start);
      if (name != nullptr && nameSize > 0) omfsReadString(file, desc, "OMFI:TRKD:TrackName", name, nameSize);
    }
    if (trackID != nullptr) *trackID = int32_t(id);
    if (origin != nullptr) *origin = start;
    return OM_ERR_NONE;
  }
  omfObject_t cpnt = 0;
  if (const omfErr_t s = omfsReadObjRef(file, track, "OMFI:TRAK:TrackComponent", &cpnt); s != OM_ERR_NONE) return s;
  if (segment != nullptr) *segment = cpnt;
  if (editRate != nullptr) {
    if (const omfErr_t s = omfsReadRational(file, cpnt, "OMFI:CPNT:EditRate", editRate); s != OM_ERR_NONE) return s;
  }
  if (name != nullptr && nameSize > 0) omfsReadString(file, track, "OMFI:TRAK:TrackName", name, nameSize);
  if (origin != nullptr) *origin = 0;
  int16_t label = 0;
  if (trackID != nullptr && omfiTrackGetLabelNumber(file, track, &label) == OM_ERR_NONE && label > 0) {
    // A 1.x track is known by its label number.
    *trackID = label;
  } else if (trackID != nullptr) {
    *trackID = 0;
    const int32_t n = omfiMobGetNumTracks(file, mob);
    for (int32_t i = 1; i <= n; ++i) {
      omfObject_t t = 0;
      if (omfiMobGetNthTrack(file, mob, i, &t) == OM_ERR_NONE && t == track) *trackID = i;
    }
    if (*trackID == 0) return OM_ERR_NULLOBJECT;
  }
  return OM_ERR_NONE;
}

namespace {

// The length of a 1.x component: a clip's, a track group's (transitions, effects), or
// for a sequence the sum of its parts less the transitions that overlap them.
omfErr_t Length1x(OmfFile* file, omfObject_t component, int64_t* length, int depth) {
  *length = 0;
  omfErr_t s = omfsReadInteger(file, component, "OMFI:CLIP:Length", length);
  if (s == OM_ERR_PROP_NOT_PRESENT) s = omfsReadInteger(file, component, "OMFI:TRKG:GroupLength", length);
  if (s == OM_ERR_PROP_NOT_PRESENT) s = omfsReadInteger(file, component, "OMFI:CPNT:Length", length);
  if (s != OM_ERR_PROP_NOT_PRESENT || !omfiIsA(file, component, "SEQU")) return s;
  if (depth > 64) return OM_ERR_CYCLE;
  const int32_t n = omfiSequenceGetNumCpnts(file, component);
  int64_t total = 0;
  for (int32_t i = 1; i <= n; ++i) {
    omfObject_t c = 0;
    if (const omfErr_t e = omfiSequenceGetNthCpnt(file, component, i, &c); e != OM_ERR_NONE) return e;
    int64_t part = 0;
    if (const omfErr_t e = Length1x(file, c, &part, depth + 1); e != OM_ERR_NONE && e != OM_ERR_PROP_NOT_PRESENT) {
      return e;
    }
    if (part < 0 || part > (int64_t(1) << 40)) return OM_ERR_BAD_VALUE;
    total += omfiIsA(file, c, "TRAN") ? -part : part;
  }
  *length = total;
  return OM_ERR_NONE;
}

}  // namespace

omfErr_t omfiComponentGetInfo(OmfFile* file, omfObject_t component, std::string* dataKind, int64_t* length) {
  if (length != nullptr) {
    *length = 0;
    const omfErr_t s = Is2x(file) ? omfsReadInteger(file, component, "OMFI:CPNT:Length", length)
                                  : Length1x(file, component, length, 0);
    if (s != OM_ERR_NONE && s != OM_ERR_PROP_NOT_PRESENT) return s;
  }
  if (dataKind == nullptr) return OM_ERR_NONE;
  dataKind->clear();
  if (Is2x(file)) {
    omfObject_t ddef = 0;
    char text[128];
    if (omfsReadObjRef(file, component, "OMFI:CPNT:DataKind", &ddef) == OM_ERR_NONE) {
      if (const omfErr_t s = omfsReadString(file, ddef, "OMFI:DDEF:DataKindID", text, sizeof(text)); s != OM_ERR_NONE) {
        return s;
      }
    } else if (const omfErr_t s = omfsReadString(file, component, "OMFI:CPNT:DataKind", text, sizeof(text));
               s != OM_ERR_NONE) {
      return s;
    }
    *dataKind = text;
    return OM_ERR_NONE;
  }
  int16_t kind = 0;
  if (const omfErr_t s = omfsReadInt16(file, component, "OMFI:CPNT:TrackKind", &kind); s != OM_ERR_NONE) return s;
  static const char* const kKinds[] = {"omfi:data:Null", "omfi:data:Picture", "omfi:data:Sound", "omfi:data:Timecode",
                                       "omfi:data:Edgecode"};
  *dataKind = kind >= 0 && kind < 5 ? kKinds[kind] : "omfi:data:Unknown";
  return OM_ERR_NONE;
}

bool omfiIsA(OmfFile* file, omfObject_t object, const char* classID) {
  char cls[4];
  return classID != nullptr && omfsReadClassID(file, object, cls) == OM_ERR_NONE && std::memcmp(cls, classID, 4) == 0;
}

int32_t omfiSequenceGetNumCpnts(OmfFile* file, omfObject_t sequence) {
  return omfsLengthObjRefArray(file, sequence, NamesOf(file).sequence);
}

omfErr_t omfiSequenceGetNthCpnt(OmfFile* file, omfObject_t sequence, int32_t index, omfObject_t* component) {
  return omfsGetNthObjRefArray(file, sequence, NamesOf(file).sequence, component, index);
}

omfErr_t omfiSourceClipGetInfo(OmfFile* file, omfObject_t clip, omfUID_t* source, int32_t* sourceTrack,
                               int64_t* startTime) {
  if (!omfiIsA(file, clip, "SCLP")) return OM_ERR_NULLOBJECT;
  if (source != nullptr) {
    uint8_t bytes[12];
    size_t size = 0;
    if (const omfErr_t s = omfsReadRawInto(file, clip, "OMFI:SCLP:SourceID", bytes, sizeof bytes, &size);
        s != OM_ERR_NONE) {
      return s;
    }
    if (size != 12) return OM_ERR_BAD_VALUE;
    uint32_t words[3] = {};
    for (int w = 0; w < 3; ++w) omfsExtractValue(file, bytes + 4 * w, 4, &words[w]);
    source->prefix = int32_t(words[0]);
    source->major = words[1];
    source->minor = words[2];
  }
  const Names& names = NamesOf(file);
  int64_t track = 0, start = 0;
  if (const omfErr_t s = omfsReadInteger(file, clip, names.sourceTrack, &track); s != OM_ERR_NONE) return s;
  if (const omfErr_t s = omfsReadInteger(file, clip, names.sourceStart, &start); s != OM_ERR_NONE) return s;
  if (track < INT32_MIN || track > INT32_MAX) return OM_ERR_BAD_VALUE;
  if (sourceTrack != nullptr) *sourceTrack = int32_t(track);
  if (startTime != nullptr) *startTime = start;
  return OM_ERR_NONE;
}

bool omfiIsNullMobID(const omfUID_t& id) { return id.prefix == 0 && id.major == 0 && id.minor == 0; }
