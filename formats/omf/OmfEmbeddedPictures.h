// The picture media an OMF file holds inside itself, made into video media of the
// project: DV frames kept as the image data of a "JPEG" media data object become a DV
// source over that region of the OMF file; JPEG frames and uncompressed component
// video are read through the OMF video import source, wrapped in an importer video
// source. Each medium carries its mob's foreign identity: a DV region its file mob's
// (track -1), an importer source its mob and track number with 512 added.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "base/Ptr.h"
#include "formats/omf/OmfMobAccess.h"
#include "formats/omf/OmfToolkit.h"

class MediaGuid;
class VDataPush;
class VMedia;

/// What a picture file mob's descriptor says; -1 where it says nothing.
struct PictureMediaInfo {
  int64_t firstFrameOffset = -1;  // of the first frame, in the OMF file
  int32_t length = -1;            // frames
  int32_t rateNumerator = -1;
  int32_t rateDenominator = 1;
  int32_t compression = -1;  // 0 DV, 1 JPEG (JFIF), 2 uncompressed
};

/// "DV/C" 0, "JFIF" 1, "AUNC" 2 (the first four characters count); -1 otherwise.
int32_t CompressionCodeFromTag(const char* text);

/// Fills `info` from the "CDCI" or "JPED" descriptor of the file mob with this id; the
/// record stays as set when there is none. True only when the mobs cannot be walked.
bool GetPictureMediaInfo(OmfFile* file, OmfRevision revision, int32_t prefix, uint32_t major, uint32_t minor,
                         PictureMediaInfo* info);

/// Writes one property's value to the log under `name`.
void DumpPropertyValue(OmfFile* file, omfObject_t object, const char* property, const char* name);

/// The media known already under an identity (the importer's or the media store's).
using OmfPictureLookup = std::function<Ptr<VMedia>(const MediaGuid&)>;

/// One picture medium registered, for listings.
struct OmfPictureRegistration {
  omfUID_t mob;
  int32_t track = -1;  // -1 for a DV region
  std::string kind;    // "dv-region" or "importer"
  int64_t offset = 0;  // of a DV region in the file
  int64_t length = 0;  // its bytes
  bool alreadyPresent = false;
  Ptr<VMedia> media;
};

/// Where registered media go: the importer (AddMediaPtr) when given, else `media`.
struct OmfPictureTarget {
  VDataPush* importer = nullptr;
  std::vector<Ptr<VMedia>>* media = nullptr;
  OmfPictureLookup lookup;
  std::vector<OmfPictureRegistration>* report = nullptr;
};

/// A "JPEG" data object holding DV frames as a DV source over `path` (the OMF file, as
/// the media store opens it) at the region the data and `info` give. True when made or
/// known already, and for data objects of other classes; false when the region does not
/// open as DV.
bool ImportEmbeddedDvPicture(omfObject_t dataObject, OmfFile* file, const std::u16string& path,
                             const PictureMediaInfo& info, const OmfPictureTarget& target);

/// Opens the picture track of every file mob (`fileMobs`) or master mob of the file
/// through the OMF video import source; with `only`, the mobs whose ids it holds
/// (prefix, major, minor). False after a toolkit error.
bool ImportOmfPictureMedia(OmfFile* file, const std::u16string& path, const OmfPictureTarget& target, bool fileMobs,
                           const std::set<std::tuple<int32_t, uint32_t, uint32_t>>* only = nullptr);

/// The timecode of the mob's first frame, as a frame count, from the tape mob its track
/// 1 comes from; false when there is none.
bool GetMobStartTimecode(OmfFile* file, omfObject_t mob, int64_t* frame);

/// The picture registration of a whole file: every "JPEG" media data object in file
/// order is tried as DV; the file mobs whose pictures are not DV (and those of
/// uncompressed "IDAT" data) are then opened through the video import source. False
/// when the file's objects cannot be walked.
bool OmfGetPictureMedia(OmfFile* file, const std::u16string& path, const OmfPictureTarget& target);
