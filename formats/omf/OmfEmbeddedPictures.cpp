/*
 * Finds the picture media stored in an OMF file and hands them over as video media.
 * OmfGetPictureMedia walks the media data objects and tries each "JPEG" one that its descriptor
 * does not rule out as a DV region; the mob ids of all others gather in a set, which
 * ImportOmfPictureMedia then works through in one pass over the mobs and their tracks. Both ways
 * derive a foreign guid from the mob id, ask KnownPicture for it before registering, and note the
 * outcome in the target's report.
 */
#include "formats/omf/OmfEmbeddedPictures.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "base/Log.h"
#include "formats/foreign/ImporterVideoSource.h"
#include "formats/omf/OMFVideoImportDataSource.h"
#include "formats/omf/OmfImportClip.h"
#include "formats/omf/OmfMediaLayer.h"
#include "formats/omf/OmfLowLevelScans.h"
#include "formats/omf/OmfPropertyNames.h"
#include "formats/omf/OmfTrackParser.h"
#include "formats/project/VDataPushPull.h"
#include "runtime/FrameRate.h"
#include "timeline/model/VClip.h"
#include "video/DifVideoSource.h"

namespace {

constexpr const char* kPictureImageData = "OMFI:IDAT:ImageData";

bool IsPictureData(OmfFile* file, omfObject_t object) {
  return omfiIsA(file, object, "JPEG") || omfiIsA(file, object, "IDAT");
}

// Gives the mob id as text for the log. The cast turns track -1 into 0xFFFF, the same key that a
// DV region's source carries.
std::string PictureMobText(const omfUID_t& id, int32_t track) {
  MobNTrack key;
  key.mobPrefix = id.prefix;
  key.mobMajor = id.major;
  key.mobMinor = id.minor;
  key.track = uint16_t(track);
  return key.ToString();
}

// Registers `media` under `guid` with the importer or in the media list.
void RegisterPicture(const OmfPictureTarget& target, const Ptr<VMedia>& media, const MediaGuid& guid,
                     OmfPictureRegistration registration) {
  // The identity is set before the medium is handed on, so the receiver gets it complete. The
  // registration came by value: the medium is filled into this copy, and the caller's own record
  // stays as it was.
  media->SetGuid(guid);
  if (target.importer != nullptr) {
    target.importer->AddMediaPtr(media, guid);
  } else if (target.media != nullptr) {
    target.media->push_back(media);
  }
  registration.media = media;
  if (target.report != nullptr) target.report->push_back(registration);
}

// With an importer its own store answers and `lookup` is not asked. With neither of the two no
// medium counts as known, so a second run over the same file registers everything again.
Ptr<VMedia> KnownPicture(const OmfPictureTarget& target, const MediaGuid& guid) {
  if (target.importer != nullptr) return target.importer->GetMediaFromGuid(guid, nullptr);
  return target.lookup ? target.lookup(guid) : Ptr<VMedia>();
}

}  // namespace

int32_t CompressionCodeFromTag(const char* text) {
  if (text == nullptr || std::strlen(text) < 4) return -1;
  if (std::strncmp(text, "DV/C", 4) == 0) return 0;
  if (std::strncmp(text, "JFIF", 4) == 0) return 1;
  if (std::strncmp(text, "AUNC", 4) == 0) return 2;
  return -1;
}

void DumpPropertyValue(OmfFile* file, omfObject_t object, const char* property, const char* name) {
  std::string type;
  std::vector<uint8_t> bytes;
  char value[300] = " : (unreadable)\n";
  if (omfsReadRaw(file, object, property, &type, &bytes) == OM_ERR_NONE) {
    if (type == "omfi:String" || type == "omfi:ObjectTag" || type == "omfi:ClassID" || type == "omfi:UniqueName") {
      std::string text(bytes.begin(), bytes.end());
      // The text ends at its first zero byte; without one, find gives npos and the whole text
      // stays. Cut to 256 characters it fits the 300-byte buffer together with the " : " and the
      // newline.
      text = text.substr(0, text.find('\0'));
      if (text.size() > 256) text.resize(256);
      std::snprintf(value, sizeof value, " : %s\n", text.c_str());
    } else if ((type == "omfi:Rational" || type == "omfi:ExactEditRate") && bytes.size() == 8) {
      int32_t n = 0, d = 0;
      omfsExtractValue(file, bytes.data(), 4, &n);
      omfsExtractValue(file, bytes.data() + 4, 4, &d);
      std::snprintf(value, sizeof value, " : %ld/%ld\n", long(n), long(d));
    } else if (bytes.size() == 8) {
      int64_t v = 0;
      omfsExtractValue(file, bytes.data(), 8, &v);
      std::snprintf(value, sizeof value, " : %" PRId64 "\n", v);
    } else {
      int64_t v = 0;
      // Values of another size or type are tried as a plain integer. When that fails too, the text
      // is emptied and the log line holds the name alone.
      if (omfsReadInteger(file, object, property, &v) == OM_ERR_NONE)
        std::snprintf(value, sizeof value, " : %ld\n", long(v));
      else
        value[0] = 0;
    }
  }
  // The name is padded or cut to 16 characters: "OMFI:MDFL:Length" just fits, while
  // "OMFI:DIDD:Compression" is logged as "OMFI:DIDD:Compre".
  LogMessage("%-16.16s%s", name, value);
}

// The result does not tell whether anything was found: false comes back for a filled record and
// for an untouched one alike, so callers judge by the fields. The revision is read from the file;
// the parameter is not used.
bool GetPictureMediaInfo(OmfFile* file, OmfRevision, int32_t prefix, uint32_t major, uint32_t minor,
                         PictureMediaInfo* info) {
  if (info == nullptr) return false;
  *info = PictureMediaInfo();
  OmfRevision revision = kOmfRev2x;
  if (omfsFileGetRev(file, &revision) != OM_ERR_NONE) return true;
  omfUID_t id;
  id.prefix = prefix;
  id.major = major;
  id.minor = minor;
  omfObject_t mob = 0;
  omfMobKind_t kind = kUnknownMob;
  if (omfiMobFindByID(file, id, &mob) != OM_ERR_NONE || omfiMobGetKind(file, mob, &kind) != OM_ERR_NONE ||
      kind != kFileMob) {
    return false;
  }
  omfObject_t descriptor = 0;
  if (omfmMobGetMediaDescription(file, mob, &descriptor) != OM_ERR_NONE) return false;
  if (!omfiIsA(file, descriptor, "CDCI") && !omfiIsA(file, descriptor, "JPED")) return false;

  if (const char* p = "OMFI:MDFL:SampleRate"; omfsIsPropPresent(file, descriptor, p, nullptr)) {
    omfRational_t rate;
    if (omfsReadRational(file, descriptor, p, &rate) == OM_ERR_NONE) {
      info->rateNumerator = rate.numerator;
      info->rateDenominator = rate.denominator;
    } else {
      LogMessage("Error - couldnt read sample rate from omf file");
      DumpPropertyValue(file, descriptor, p, p);
    }
  }
  if (const char* p = "OMFI:MDFL:Length"; omfsIsPropPresent(file, descriptor, p, nullptr)) {
    int64_t length = 0;
    // A length that does not fit 32 bits is logged and left at -1, which later keeps
    // ImportEmbeddedDvPicture from trimming the region by it.
    if (omfsReadInteger(file, descriptor, p, &length) == OM_ERR_NONE && length >= 0 && length <= INT32_MAX) {
      info->length = int32_t(length);
    } else {
      LogMessage("Error - couldnt read length from omf file");
      DumpPropertyValue(file, descriptor, p, p);
    }
  }
  if (const char* p = "OMFI:DIDD:Compression"; omfsIsPropPresent(file, descriptor, p, nullptr)) {
    std::vector<uint8_t> bytes;
    if (omfsReadRaw(file, descriptor, p, nullptr, &bytes) == OM_ERR_NONE) {
      std::string text(bytes.begin(), bytes.end());
      // The stored bytes are cut at the first zero before comparing. A text that
      // CompressionCodeFromTag does not know leaves -1, and OmfGetPictureMedia still tries such
      // data as DV.
      info->compression = CompressionCodeFromTag(text.substr(0, text.find('\0')).c_str());
    } else {
      LogMessage("Error failed to read compression code");
      DumpPropertyValue(file, descriptor, p, p);
    }
  }
  if (const char* p = "OMFI:DIDD:FirstFrameOffset"; omfsIsPropPresent(file, descriptor, p, nullptr)) {
    int64_t offset = 0;
    if (omfsReadInteger(file, descriptor, p, &offset) == OM_ERR_NONE && offset >= 0) {
      info->firstFrameOffset = offset;
    } else {
      LogMessage("Error - couldnt read first frame offset");
      DumpPropertyValue(file, descriptor, p, p);
    }
  }
  return false;
}

bool ImportEmbeddedDvPicture(omfObject_t dataObject, OmfFile* file, const std::u16string& path,
                             const PictureMediaInfo& info, const OmfPictureTarget& target) {
  if (!omfiIsA(file, dataObject, "JPEG")) return true;
  omfUID_t id;
  if (ReadOmfMobUIDs(&id, dataObject, file) != OM_ERR_NONE) {
    LogMessage("OMF: a picture data object without the id of its file mob");
    return false;
  }
  const MediaGuid guid = OmfForeignGuid(id.prefix, id.major, id.minor, -1);
  OmfPictureRegistration registration;
  registration.mob = id;
  registration.kind = "dv-region";
  if (Ptr<VMedia> known = KnownPicture(target, guid)) {
    registration.alreadyPresent = true;
    registration.media = known;
    if (target.report != nullptr) target.report->push_back(registration);
    return true;
  }
  uint64_t dataOffset = 0, dataLength = 0;
  // The DV source is opened by path, start and length alone, so the picture data must lie in one
  // run of the file.
  if (!omfsDataValueFileRun(file, dataObject, kPictureImageData, &dataOffset, &dataLength) || dataLength == 0) {
    LogMessage("OMF: the picture data of %s do not lie in one run of the file", PictureMobText(id, -1).c_str());
    return false;
  }
  int64_t start = int64_t(dataOffset);
  int64_t length = int64_t(dataLength);
  // The offset counts from the start of the OMF file, not of the data. With data at 1000 and 5000
  // bytes long, an offset of 1400 gives start 1400 and length 4600, so the end stays at 6000.
  if (info.firstFrameOffset >= 0) {
    if (uint64_t(info.firstFrameOffset) >= dataOffset && uint64_t(info.firstFrameOffset) < dataOffset + dataLength) {
      start = info.firstFrameOffset;
      length = int64_t(dataLength) + int64_t(dataOffset) - info.firstFrameOffset;
    } else {
      LogMessage("OMF: the first frame offset %lld of %s lies outside its picture data; the data's own offset is used",
                 (long long)info.firstFrameOffset, PictureMobText(id, -1).c_str());
    }
  }
  Ptr<DifVideoSource> dv(new DifVideoSource());
  // A region that does not open as DV returns false, and OmfGetPictureMedia then puts the mob on
  // the list for the video import source.
  if (!dv->OpenEssence(path.c_str(), start, length)) return false;
  // The unset values -1 fail these tests, so a silent descriptor leaves the region whole. The rate
  // is tested but has no part in the size. Trimming can only shorten: 10 frames of 144000 bytes
  // cut a region of 1500000 to 1440000, while 11 frames (1584000) leave it alone.
  if (info.length > 0 && info.rateNumerator > 0 && info.rateDenominator != 0) {
    // The frames the descriptor gives, at the size of the DV frames the data hold.
    const int64_t frameSize = dv->GetDvFrameSize();
    const int64_t wanted = int64_t(info.length) * frameSize;
    if (frameSize > 0 && wanted < length) {
      LogMessage("adjusting dv size to %lld, %d frames", (long long)wanted, info.length);
      length = wanted;
      dv = Ptr<DifVideoSource>(new DifVideoSource());
      if (!dv->OpenEssence(path.c_str(), start, length)) return false;
    }
  }
  MobNTrackSource& key = *dv;
  key.mobPrefix = id.prefix;
  key.mobMajor = id.major;
  key.mobMinor = id.minor;
  // This is track -1 in 16 bits, matching the -1 that went into the guid above.
  key.track = 0xFFFF;
  dv->SetOnline(true);
  registration.offset = start;
  registration.length = length;
  RegisterPicture(target, dv, guid, registration);
  return true;
}

bool GetMobStartTimecode(OmfFile* file, omfObject_t mob, int64_t* frame) {
  if (frame == nullptr) return false;
  omfFindSourceInfo_t source;
  // The search starts at track 1, offset 0 of the given mob and ends at a tape mob; without one
  // there is no timecode to report.
  if (omfiMobSearchSource(file, mob, 1, 0, kTapeMob, nullptr, &source) != OM_ERR_NONE || source.mob == 0) return false;
  const int32_t tracks = omfiMobGetNumTracks(file, source.mob);
  for (int32_t t = 1; t <= tracks; ++t) {
    omfObject_t track = 0, segment = 0;
    if (omfiMobGetNthTrack(file, source.mob, t, &track) != OM_ERR_NONE ||
        omfiTrackGetInfo(file, source.mob, track, nullptr, 0, nullptr, nullptr, nullptr, &segment) != OM_ERR_NONE) {
      continue;
    }
    // A timecode clip may sit inside a sequence; its first component then stands for the track.
    if (omfiIsA(file, segment, "SEQU") && omfiSequenceGetNumCpnts(file, segment) > 0) {
      omfObject_t first = 0;
      if (omfiSequenceGetNthCpnt(file, segment, 1, &first) == OM_ERR_NONE) segment = first;
    }
    if (!omfiIsA(file, segment, "TCCP")) continue;
    OmfTimecode timecode;
    // The first clip that can be read decides. Its start frame plus the position found in the tape
    // mob is the answer: a start frame of 90000 and a position of 250 give 90250.
    if (ReadTimecodeClipDirect(file, segment, &timecode) != OM_ERR_NONE) continue;
    *frame = int64_t(timecode.startFrame) + source.position;
    return true;
  }
  return false;
}

bool ImportOmfPictureMedia(OmfFile* file, const std::u16string& path, const OmfPictureTarget& target, bool fileMobs,
                           const std::set<std::tuple<int32_t, uint32_t, uint32_t>>* only) {
  OmfRevision revision = kOmfRev2x;
  if (omfsFileGetRev(file, &revision) != OM_ERR_NONE) return false;
  int32_t mobs = 0;
  for (const omfObject_t mob : omfsAllObjects(file)) {
    omfMobKind_t kind = kUnknownMob;
    // All objects of the file are walked, so a mob is recognised by having a mob id before its
    // kind is asked for.
    if (!omfsIsPropPresent(file, mob, kOmfMobId, nullptr) || omfiMobGetKind(file, mob, &kind) != OM_ERR_NONE ||
        kind != (fileMobs ? kFileMob : kMasterMob)) {
      continue;
    }
    // Counted before the `only` filter, so the closing message speaks of mobs of this kind in the
    // file and not of mobs the filter let through.
    ++mobs;
    omfUID_t id;
    if (omfiMobGetMobID(file, mob, &id) != OM_ERR_NONE) continue;
    if (only != nullptr && only->count(std::make_tuple(id.prefix, id.major, id.minor)) == 0) continue;
    const int32_t tracks = omfiMobGetNumTracks(file, mob);
    for (int32_t t = 1; t <= tracks; ++t) {
      omfObject_t track = 0;
      int32_t trackId = 0;
      omfRational_t rate{0, 0};
      if (omfiMobGetNthTrack(file, mob, t, &track) != OM_ERR_NONE ||
          omfiTrackGetInfo(file, mob, track, &rate, 0, nullptr, nullptr, &trackId, nullptr) != OM_ERR_NONE) {
        LogMessage(revision == kOmfRev2x ? "Couldnt get track id omf 2" : "Couldnt get track index omf 1");
        continue;
      }
      // The number that goes into the identity is the track id in OMF 2.x and the label number in
      // OMF 1.x. The toolkit calls below still need `trackId` in both revisions.
      int32_t trackNumber = trackId;
      if (revision != kOmfRev2x) {
        int16_t label = 0;
        if (omfiTrackGetLabelNumber(file, track, &label) != OM_ERR_NONE) {
          LogMessage("Couldnt get track ID omf 1");
          continue;
        }
        trackNumber = label;
      }
      int16_t pictures = 0, sounds = 0;
      // A failed picture count passes over this one track, whereas a failed sound count just below
      // ends the whole import.
      if (omfmGetNumChannels(file, mob, trackId, kOmfDataKindPicture, &pictures) != OM_ERR_NONE) continue;
      if (const omfErr_t s = omfmGetNumChannels(file, mob, trackId, kOmfDataKindSound, &sounds); s != OM_ERR_NONE) {
        LogMessage(" 1***ERROR: %d: %s\n", s, omfsGetErrorString(file).c_str());
        return false;
      }
      if (pictures > 0) {
        Ptr<ImporterVideoSource> source(new ImporterVideoSource());
        const int32_t key = OmfTrackKey(trackNumber, true);
        if (key == kOmfRefusedTrackKey) {
          // Logged by OmfTrackKey: no identity can hold this track apart.
        } else if (!source->OpenFromOmfMedia(file, mob, !fileMobs, trackId, path)) {
          LogMessage("ERRor %u %u %u T%d ", uint32_t(id.prefix), id.major, id.minor, trackNumber);
        } else {
          int64_t timecode = 0;
          // A timecode that is negative or does not fit the 32-bit frame count is dropped, and the
          // source keeps the first frame it had.
          if (GetMobStartTimecode(file, mob, &timecode) && timecode >= 0 && timecode < INT32_MAX)
            source->SetFirstFrame(FRAME(int32_t(timecode)));
          MobNTrackSource& mobKey = *source;
          mobKey.mobPrefix = id.prefix;
          mobKey.mobMajor = id.major;
          mobKey.mobMinor = id.minor;
          mobKey.track = uint16_t(key);
          const MediaGuid guid = OmfForeignGuid(id.prefix, id.major, id.minor, key);
          if (rate.numerator > 0 && rate.denominator > 0) {
            FrameRate frameRate;
            frameRate.FromDouble(double(rate.numerator) / rate.denominator);
            frameRate.SetDropFrame(false);
            source->SetFrameRate(frameRate);
          }
          source->SetOnline(true);
          OmfPictureRegistration registration;
          registration.mob = id;
          registration.track = key;
          registration.kind = "importer";
          // The check comes after opening, because the key and guid are complete only here. When
          // the identity is known, the newly opened source is dropped and the known medium goes
          // into the report.
          if (Ptr<VMedia> known = KnownPicture(target, guid)) {
            LogMessage("%s already present", mobKey.ToString().c_str());
            registration.alreadyPresent = true;
            registration.media = known;
            if (target.report != nullptr) target.report->push_back(registration);
          } else {
            RegisterPicture(target, source, guid, registration);
            LogMessage("Added %s", mobKey.ToString().c_str());
          }
        }
      }
      // The next tracks carry the other channels of the same media.
      t += std::max(0, pictures + sounds - 1);
    }
  }
  if (mobs == 0) LogMessage("No Media Data found.\n");
  return true;
}

bool OmfGetPictureMedia(OmfFile* file, const std::u16string& path, const OmfPictureTarget& target) {
  OmfRevision revision = kOmfRev2x;
  if (omfsFileGetRev(file, &revision) != OM_ERR_NONE) return false;
  std::set<std::tuple<int32_t, uint32_t, uint32_t>> others;
  for (const omfObject_t object : omfsAllObjects(file)) {
    if (!IsPictureData(file, object)) continue;
    omfUID_t id;
    if (ReadOmfMobUIDs(&id, object, file) != OM_ERR_NONE) {
      LogMessage("OMF: a picture data object without the id of its file mob is passed over");
      continue;
    }
    PictureMediaInfo info;
    GetPictureMediaInfo(file, revision, id.prefix, id.major, id.minor, &info);
    // Data that their descriptor names JPEG or uncompressed frames are not DV.
    const bool maybeDv = omfiIsA(file, object, "JPEG") && info.compression != 1 && info.compression != 2;
    // A descriptor that names no compression (-1) still gets a try as DV. The set holds a mob once
    // even when several of its data objects end up here.
    if (!maybeDv || !ImportEmbeddedDvPicture(object, file, path, info, target))
      others.insert(std::make_tuple(id.prefix, id.major, id.minor));
  }
  // Run after the loop, so that the mobs are walked once for all collected ids instead of once for
  // each data object.
  if (!others.empty()) return ImportOmfPictureMedia(file, path, target, true, &others);
  return true;
}
