#include "formats/omf/OmfToolkitAdditions.h"

#include <atomic>
#include <cstring>
#include <ctime>

#include "base/Log.h"
#include "formats/omf/OmfPropertyNames.h"

namespace {

std::atomic<uint32_t> g_mobSerial{0};

}  // namespace

void OmfToolkitLog(const char* text) {
  if (text != nullptr) LogMessage("%s", text);
}

uint32_t omfsGetDateTime() { return uint32_t(std::time(nullptr)); }

omfErr_t omfsWriteTimeStamp(OmfFile* file, omfObject_t object, const char* property, uint32_t seconds) {
  // Seconds, then a flag byte: the time is UTC; three bytes of padding.
  uint8_t bytes[8] = {};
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
  if (omfsIsPropPresent(file, mob, kOmf1PhysicalMedia, kOmfTypeBoolean)) return false;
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
    if (s == OM_ERR_NONE) s = omfsWriteInt16(file, object, kOmf1TrackKind, 0);
    if (s == OM_ERR_NONE && !omfsIsPropPresent(file, object, kOmf1StartPosition, nullptr)) {
      s = omfsWriteInt32(file, object, kOmf1StartPosition, 0);
    }
    if (s == OM_ERR_NONE) s = omfsWriteTimeStamp(file, object, kOmfMobCreationTime, now);
    if (s == OM_ERR_NONE) s = omfsWriteInt32As(file, object, kOmf1UsageCode, kOmfTypeUsageCode, kindSwitch ? 2 : 0);
  }
  if (s == OM_ERR_NONE) s = omfiMobSetIdentity(file, object, id);
  if (s == OM_ERR_NONE && v2 && primary) s = omfiMobSetPrimary(file, object, true);
  if (s == OM_ERR_NONE) s = omfsAppendObjRefArray(file, head, v2 ? kOmfHeadCompositionMobs : kOmf1HeadCompositionMobs, object);
  if (s != OM_ERR_NONE) return fail(s);
  *mob = object;
  return OM_ERR_NONE;
}

omfErr_t omfiCompMobNew(OmfFile* file, const char* name, bool primary, omfObject_t* mob) {
  return PemrickomfiCompMobNew(file, name, primary, false, mob);
}
