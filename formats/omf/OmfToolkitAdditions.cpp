#include "formats/omf/OmfToolkitAdditions.h"

#include <atomic>
#include <cstring>
#include <ctime>

#include <set>

#include "base/Log.h"
#include "formats/omf/OmfMediaLayer.h"
#include "formats/omf/OmfMobAccess.h"
#include "formats/omf/OmfPropertyNames.h"

namespace {

std::atomic<uint32_t> g_mobSerial{0};

}  // namespace

void OmfToolkitLog(const char* text) {
  if (text != nullptr) LogMessage("%s", text);
}

uint32_t omfsGetDateTime() { return uint32_t(std::time(nullptr)); }

omfErr_t omfsWriteTimeStamp(OmfFile* file, omfObject_t object, const char* property, uint32_t seconds) {
  // Seconds, then a flag byte: the time is UTC (five bytes).
  uint8_t bytes[5] = {};
  if (const omfErr_t s = omfsFormatValue(file, bytes, 4, &seconds); s != OM_ERR_NONE) return s;
  bytes[4] = 1;
  return omfsWriteRaw(file, object, property, kOmfTypeTimeStamp, bytes, sizeof(bytes));
}

omfErr_t omfiMobIDNew(OmfFile* file, omfUID_t* id) {
  OmfRevision rev;
  if (const omfErr_t s = omfsFileGetRev(file, &rev); s != OM_ERR_NONE) return s;
  if (id == nullptr) return OM_ERR_NULLOBJECT;
  // A prefix of our own, the time and a per-process serial.
  id->prefix = 0x4F5A;
  id->major = omfsGetDateTime();
  id->minor = (uint32_t(std::clock()) << 16) ^ ++g_mobSerial;
  return OM_ERR_NONE;
}

omfErr_t omfiMobSetIdentity(OmfFile* file, omfObject_t mob, const omfUID_t& id) {
  uint8_t bytes[12];
  const uint32_t words[3] = {uint32_t(id.prefix), id.major, id.minor};
  for (int w = 0; w < 3; ++w) {
    if (const omfErr_t s = omfsFormatValue(file, bytes + 4 * w, 4, &words[w]); s != OM_ERR_NONE) return s;
  }
  return omfsWriteRaw(file, mob, kOmfMobId, kOmfTypeUID, bytes, sizeof(bytes));
}

omfErr_t omfiMobGetMobID(OmfFile* file, omfObject_t mob, omfUID_t* id) {
  if (id == nullptr) return OM_ERR_NULLOBJECT;
  std::vector<uint8_t> bytes;
  if (const omfErr_t s = omfsReadRaw(file, mob, kOmfMobId, nullptr, &bytes); s != OM_ERR_NONE) return s;
  if (bytes.size() != 12) return OM_ERR_BAD_VALUE;
  uint32_t words[3] = {};
  for (int w = 0; w < 3; ++w) omfsExtractValue(file, bytes.data() + 4 * w, 4, &words[w]);
  id->prefix = int32_t(words[0]);
  id->major = words[1];
  id->minor = words[2];
  return OM_ERR_NONE;
}

omfErr_t omfiMobSetPrimary(OmfFile* file, omfObject_t mob, bool primary) {
  omfObject_t head = 0;
  if (const omfErr_t s = omfsGetHeadObject(file, &head); s != OM_ERR_NONE) return s;
  if (!primary) return OM_ERR_NONE;
  return omfsAppendObjRefArray(file, head, kOmfHeadPrimaryMobs, mob);
}

bool PemrickIsAPlainCompositionMob(OmfFile* file, omfObject_t mob, omfErr_t* status, int32_t* kind) {
  omfErr_t local = OM_ERR_NONE;
  omfErr_t& st = status != nullptr ? *status : local;
  st = OM_ERR_NONE;
  OmfRevision rev;
  if (omfsFileGetRev(file, &rev) != OM_ERR_NONE) {
    st = OM_ERR_BAD_FHDL;
    return false;
  }
  char cls[4];
  if (mob == 0 || omfsReadClassID(file, mob, cls) == OM_ERR_NULLOBJECT) {
    st = OM_ERR_NULLOBJECT;
    return false;
  }
  if (rev != kOmfRev1x && rev != kOmfRevIMA) {
    OmfIterator* it = nullptr;
    if (const omfErr_t s = omfiIteratorAlloc(file, &it); s != OM_ERR_NONE) {
      st = s;
      return false;
    }
    bool plain = true;
    int32_t property = 0;
    while (omfiGetNextProperty(it, mob, &property) == OM_ERR_NONE) {
      char name[64];
      if (omfiGetPropertyName(file, mob, property, sizeof(name), name) != OM_ERR_NONE) continue;
      if (std::strcmp(name, kOmfMobAppCode) == 0) {
        int32_t code = 0;
        if (omfsReadInt32(file, mob, kOmfMobAppCode, &code) == OM_ERR_NONE) plain = code == 0;
        break;
      }
    }
    omfiIteratorDispose(file, it);
    if (kind != nullptr) *kind = plain ? 0 : 1;
    return plain;
  }
  if (omfsIsPropPresent(file, mob, kOmf1PhysicalMedia, nullptr)) return false;
  if (!omfsIsPropPresent(file, mob, kOmf1UsageCode, kOmfTypeUsageCode)) return true;
  int32_t usage = 0;
  if (const omfErr_t s = omfsReadUsageCodeType(file, mob, kOmf1UsageCode, &usage); s != OM_ERR_NONE) {
    st = s;
    return false;
  }
  if (kind != nullptr) *kind = usage == 0 ? 0 : 2;
  return usage == 0;
}

omfErr_t PemrickomfiCompMobNew(OmfFile* file, const char* name, bool primary, bool kindSwitch, omfObject_t* mob) {
  if (mob != nullptr) *mob = 0;
  OmfRevision rev;
  if (omfsFileGetRev(file, &rev) != OM_ERR_NONE) return OM_ERR_BAD_FHDL;
  if (mob == nullptr) return OM_ERR_NULLOBJECT;
  omfObject_t head = 0;
  if (const omfErr_t s = omfsGetHeadObject(file, &head); s != OM_ERR_NONE) return s;
  const bool v2 = rev != kOmfRev1x && rev != kOmfRevIMA;
  omfObject_t object = 0;
  if (const omfErr_t s = omfsObjectNew(file, v2 ? "CMOB" : "MOBJ", &object); s != OM_ERR_NONE) return s;
  auto fail = [&](omfErr_t s) {
    omfsObjectDelete(file, object);
    return s;
  };
  omfUID_t id;
  if (const omfErr_t s = omfiMobIDNew(file, &id); s != OM_ERR_NONE) return fail(s);
  omfErr_t s = OM_ERR_NONE;
  const uint32_t now = omfsGetDateTime();
  if (v2) {
    if (name != nullptr && s == OM_ERR_NONE) s = omfsWriteString(file, object, kOmfMobName, name);
    if (s == OM_ERR_NONE) s = omfsWriteTimeStamp(file, object, kOmfMobCreationTime, now);
    if (s == OM_ERR_NONE) s = omfsWriteTimeStamp(file, object, kOmfMobLastModified, now);
  } else {
    if (name != nullptr && s == OM_ERR_NONE) s = omfsWriteString(file, object, kOmf1Name, name);
    const int16_t none = 0;
    uint8_t kind[2];
    omfsFormatValue(file, kind, 2, &none);
    if (s == OM_ERR_NONE) s = omfsWriteRaw(file, object, kOmf1TrackKind, "omfi:TrackType", kind, 2);
    if (s == OM_ERR_NONE && !omfsIsPropPresent(file, object, kOmf1StartPosition, nullptr)) {
      s = omfsWriteInt32(file, object, kOmf1StartPosition, 0);
    }
    // 1.x mobs keep their modification time only.
    if (s == OM_ERR_NONE) s = omfsWriteTimeStamp(file, object, kOmfMobLastModified, now);
    if (s == OM_ERR_NONE) s = omfsWriteInt32As(file, object, kOmf1UsageCode, kOmfTypeUsageCode, kindSwitch ? 2 : 0);
  }
  if (s == OM_ERR_NONE) s = omfiMobSetIdentity(file, object, id);
  // 2.x lists every mob in the head (compositions shown first among the primary
  // ones); 1.x indexes composition mobs by id and lists every mob in its spine.
  if (s == OM_ERR_NONE) s = omfsAppendObjRefArray(file, head, v2 ? kOmfHeadMobs : kOmf1HeadCompositionMobs, object);
  if (s == OM_ERR_NONE && !v2) s = omfsAppendObjRefArray(file, head, kOmf1ObjectSpine, object);
  if (s == OM_ERR_NONE && v2 && primary) s = omfiMobSetPrimary(file, object, true);
  if (s != OM_ERR_NONE) return fail(s);
  *mob = object;
  return OM_ERR_NONE;
}

omfErr_t omfiCompMobNew(OmfFile* file, const char* name, bool primary, omfObject_t* mob) {
  return PemrickomfiCompMobNew(file, name, primary, false, mob);
}

bool OmfConvertEditUnits(int64_t position, omfRational_t from, omfRational_t to, int64_t* out) {
  if (from.numerator <= 0 || from.denominator <= 0 || to.numerator <= 0 || to.denominator <= 0) return false;
  const __int128 num = __int128(position) * to.numerator * from.denominator;
  const __int128 den = __int128(to.denominator) * from.numerator;
  __int128 q = num / den;
  if (num % den != 0 && (num < 0) != (den < 0)) --q;  // round down, negatives included
  if (q > INT64_MAX || q < INT64_MIN) return false;
  *out = int64_t(q);
  return true;
}

namespace {

// The component of `segment` at `position`: the segment itself unless it is a
// sequence, else the sequence member that covers the position (transitions overlap
// their neighbours and start nothing of their own). `within` is the position in it.
omfErr_t ComponentAt(OmfFile* file, omfObject_t segment, int64_t position, omfObject_t* component, int64_t* within) {
  if (!omfiIsA(file, segment, "SEQU")) {
    *component = segment;
    *within = position;
    return OM_ERR_NONE;
  }
  const int32_t n = omfiSequenceGetNumCpnts(file, segment);
  int64_t start = 0;
  for (int32_t i = 1; i <= n; ++i) {
    omfObject_t c = 0;
    if (const omfErr_t s = omfiSequenceGetNthCpnt(file, segment, i, &c); s != OM_ERR_NONE) return s;
    int64_t length = 0;
    if (const omfErr_t s = omfiComponentGetInfo(file, c, nullptr, &length); s != OM_ERR_NONE) return s;
    if (length < 0 || length > (int64_t(1) << 40)) return OM_ERR_BAD_VALUE;
    if (omfiIsA(file, c, "TRAN")) {
      start -= length;
      continue;
    }
    if (position >= start && position - start < length) {
      *component = c;
      *within = position - start;
      return OM_ERR_NONE;
    }
    start += length;
  }
  return OM_ERR_TRAVERSAL;
}

// Track `trackID` of `mob`, its edit rate and segment.
omfErr_t FindTrack(OmfFile* file, omfObject_t mob, int32_t trackID, bool extension, bool v1, omfRational_t* rate,
                   omfObject_t* segment) {
  const int32_t n = omfiMobGetNumTracks(file, mob);
  for (int32_t i = 1; i <= n; ++i) {
    omfObject_t track = 0;
    if (omfiMobGetNthTrack(file, mob, i, &track) != OM_ERR_NONE) continue;
    int32_t id = 0;
    omfObject_t seg = 0;
    omfRational_t r;
    if (omfiTrackGetInfo(file, mob, track, &r, 0, nullptr, nullptr, &id, &seg) != OM_ERR_NONE) continue;
    if (extension) {
      int16_t pictures = 0;
      if (omfmGetNumChannels(file, mob, id, kOmfDataKindPicture, &pictures) != OM_ERR_NONE || pictures < 1) continue;
      if (v1) {
        int16_t label = 0;
        if (omfiTrackGetLabelNumber(file, track, &label) != OM_ERR_NONE) continue;
        id = label;
      }
    }
    if (id == trackID) {
      *rate = r;
      *segment = seg;
      return OM_ERR_NONE;
    }
  }
  return OM_ERR_TRACK_NOT_FOUND;
}

}  // namespace

omfErr_t DomfiMobSearchSource(OmfFile* file, omfObject_t rootMob, int32_t trackID, int64_t offset, int32_t mobKind,
                              omfObject_t* thisCpnt, omfFindSourceInfo_t* sourceInfo, bool extension) {
  OmfRevision rev;
  if (omfsFileGetRev(file, &rev) != OM_ERR_NONE) return OM_ERR_BAD_FHDL;
  if (rootMob == 0 || sourceInfo == nullptr) return OM_ERR_NULLOBJECT;
  omfMobKind_t kind = kUnknownMob;
  if (const omfErr_t s = omfiMobGetKind(file, rootMob, &kind); s != OM_ERR_NONE) return s;
  if (kind == kCompMob) return OM_ERR_INVALID_MOBTYPE;
  const bool v1 = rev != kOmfRev2x;
  omfObject_t mob = rootMob;
  int32_t track = trackID;
  int64_t position = offset;
  std::set<omfObject_t> passed;
  bool first = true;
  // Each step moves to another mob, so a chain is never longer than the mobs passed.
  for (;;) {
    if (!passed.insert(mob).second) return OM_ERR_CYCLE;
    omfRational_t rate;
    omfObject_t segment = 0;
    // The extension switch shapes the first track lookup only: below it the chain
    // follows the source clips' own track numbers.
    if (const omfErr_t s = FindTrack(file, mob, track, extension && first, v1, &rate, &segment); s != OM_ERR_NONE) {
      return s;
    }
    first = false;
    omfObject_t component = 0;
    int64_t within = 0;
    if (const omfErr_t s = ComponentAt(file, segment, position, &component, &within); s != OM_ERR_NONE) return s;
    omfUID_t source;
    int32_t sourceTrack = 0;
    int64_t start = 0;
    if (omfiSourceClipGetInfo(file, component, &source, &sourceTrack, &start) != OM_ERR_NONE) return OM_ERR_TRAVERSAL;
    if (omfiIsNullMobID(source)) return OM_ERR_TRAVERSAL;
    omfObject_t next = 0;
    if (omfiMobFindByID(file, source, &next) != OM_ERR_NONE) return OM_ERR_TRAVERSAL;
    int64_t clipLength = 0;
    omfiComponentGetInfo(file, component, nullptr, &clipLength);
    omfRational_t nextRate;
    omfObject_t nextSegment = 0;
    if (const omfErr_t s = FindTrack(file, next, sourceTrack, false, v1, &nextRate, &nextSegment); s != OM_ERR_NONE) {
      return s;
    }
    if (within > INT64_MAX - start) return OM_ERR_BAD_VALUE;
    int64_t nextPosition = 0, left = 0;
    if (!OmfConvertEditUnits(start + within, rate, nextRate, &nextPosition) ||
        !OmfConvertEditUnits(clipLength - within, rate, nextRate, &left)) {
      return OM_ERR_BAD_VALUE;
    }
    omfMobKind_t nextKind = kUnknownMob;
    if (const omfErr_t s = omfiMobGetKind(file, next, &nextKind); s != OM_ERR_NONE) return s;
    if (nextKind == mobKind) {
      sourceInfo->mob = next;
      sourceInfo->mobID = source;
      sourceInfo->mobTrackID = sourceTrack;
      sourceInfo->position = nextPosition;
      sourceInfo->editrate = nextRate;
      sourceInfo->length = left;
      sourceInfo->cpnt = component;
      if (thisCpnt != nullptr) *thisCpnt = component;
      return OM_ERR_NONE;
    }
    mob = next;
    track = sourceTrack;
    position = nextPosition;
  }
}

omfErr_t omfiMobSearchSource(OmfFile* file, omfObject_t rootMob, int32_t trackID, int64_t offset, int32_t mobKind,
                             omfObject_t* thisCpnt, omfFindSourceInfo_t* sourceInfo) {
  return DomfiMobSearchSource(file, rootMob, trackID, offset, mobKind, thisCpnt, sourceInfo, false);
}
