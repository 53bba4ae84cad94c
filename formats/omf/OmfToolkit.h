// The OMF Interchange toolkit calls the program uses, over our own Bento container
// layer. The calls keep the toolkit's names, handles and status codes, so the import
// and export read as they are specified; property numbers are mapped to the global
// names of docs/omf-properties.md once, and callers use the names.
//
// An OMF file is outside input: every object, class, reference and value read from
// one is checked before use; a broken file gives a status code, never a crash.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "formats/omf/BentoContainer.h"
#include "formats/omf/OmfMetahandlers.h"

using omfErr_t = int32_t;
using omfObject_t = uint32_t;  // an object of an open file; 0 is none
using omfInt32 = int32_t;
using omfClassID_t = char[4];

// Toolkit status codes.
inline constexpr omfErr_t OM_ERR_NONE = 0;
inline constexpr omfErr_t OM_ERR_BAD_FHDL = 20;           // not an open toolkit file
inline constexpr omfErr_t OM_ERR_MEDIA_NOT_FOUND = 53;    // the media of a mob cannot be opened
inline constexpr omfErr_t OM_ERR_UNKNOWN_LOCATOR = 89;    // a locator of a kind not known
inline constexpr omfErr_t OM_ERR_NULLOBJECT = 116;        // no object given, or not one of the file
inline constexpr omfErr_t OM_ERR_PROP_NOT_PRESENT = 123;  // the object has no such property
inline constexpr omfErr_t OM_ERR_NO_MORE_OBJECTS = 150;   // past the end of an array or iteration
inline constexpr omfErr_t OM_ERR_INVALID_MOBTYPE = 183;   // a composition mob given to the source search
// Our own, for containers the toolkit cannot trust.
inline constexpr omfErr_t OM_ERR_NOT_OMF = 901;       // not a container, or no head object
inline constexpr omfErr_t OM_ERR_BAD_VALUE = 902;     // a value of the wrong type or size
inline constexpr omfErr_t OM_ERR_CYCLE = 903;         // an object graph that refers back to itself
inline constexpr omfErr_t OM_ERR_WRITE = 904;         // a write or the closing write failed
inline constexpr omfErr_t OM_ERR_TOO_LARGE = 905;     // a file beyond the bounds we read
inline constexpr omfErr_t OM_ERR_READ_ONLY = 906;     // a change to a file opened for reading
inline constexpr omfErr_t OM_ERR_TRAVERSAL = 907;     // a source chain that ends before the mob asked for
inline constexpr omfErr_t OM_ERR_TRACK_NOT_FOUND = 908;  // a mob without the track asked for

/// Toolkit revision codes.
enum OmfRevision : int32_t {
  kOmfRev1x = 0,   // OMF 1.x: big-endian, class tag "OMFI:ObjID"
  kOmfRevIMA = 1,  // the 1.x layout with the IMA extensions
  kOmfRev2x = 2,   // OMF 2.x: class tag "OMFI:OOBJ:ObjClass"
};

class OmfFile;

/// A toolkit session: the error record of reports not tied to a file, the files open
/// in it, and the codecs registered with its media layer.
struct OmfSession {
  OmfErrorRecord errors;
  std::vector<OmfFile*> openFiles;
  bool mediaInitialised = false;
  std::vector<std::string> codecs;
  /// File metahandlers by container type name; the session registers "OMFI".
  std::map<std::string, OmfFileMetahandlerProc> metahandlers;
};

omfErr_t omfsBeginSession(OmfSession** session);
omfErr_t omfsEndSession(OmfSession* session);
/// The media layer: registers the standard codecs (WAVE, AIFC, TIFF, CDCI, JPEG).
omfErr_t omfmInit(OmfSession* session);
omfErr_t omfmRegisterCodec(OmfSession* session, const char* name);

omfErr_t omfsOpenFile(OmfSession* session, const std::string& path, OmfFile** file);
/// Opens a file of raw media (no container) for reading through the file handlers.
omfErr_t omfsOpenRawFile(OmfSession* session, const std::string& path, OmfFile** file);
omfErr_t omfsCreateFile(OmfSession* session, const std::string& path, OmfRevision revision, OmfFile** file);
/// Writes a created file out and closes it; frees the file in every case.
omfErr_t omfsCloseFile(OmfFile* file);
omfErr_t omfsFileGetRev(OmfFile* file, OmfRevision* revision);
omfErr_t omfsGetHeadObject(OmfFile* file, omfObject_t* head);

omfErr_t omfsObjectNew(OmfFile* file, const char* classID, omfObject_t* object);
omfErr_t omfsObjectDelete(OmfFile* file, omfObject_t object);
/// The object's class (four characters).
omfErr_t omfsReadClassID(OmfFile* file, omfObject_t object, char classID[4]);
bool omfsIsPropPresent(OmfFile* file, omfObject_t object, const char* property, const char* type);

omfErr_t omfsReadInt32(OmfFile* file, omfObject_t object, const char* property, int32_t* value);
omfErr_t omfsWriteInt32(OmfFile* file, omfObject_t object, const char* property, int32_t value);
omfErr_t omfsReadInt16(OmfFile* file, omfObject_t object, const char* property, int16_t* value);
omfErr_t omfsWriteInt16(OmfFile* file, omfObject_t object, const char* property, int16_t value);
/// A string property; at most `capacity` - 1 bytes are copied.
omfErr_t omfsReadString(OmfFile* file, omfObject_t object, const char* property, char* text, int32_t capacity);
omfErr_t omfsWriteString(OmfFile* file, omfObject_t object, const char* property, const char* text);
omfErr_t omfsReadObjRef(OmfFile* file, omfObject_t object, const char* property, omfObject_t* target);
omfErr_t omfsWriteObjRef(OmfFile* file, omfObject_t object, const char* property, omfObject_t target);
/// The 1.x usage code of a mob (its "OMFI:MOBJ:UsageCode").
omfErr_t omfsReadUsageCodeType(OmfFile* file, omfObject_t object, const char* property, int32_t* usage);

int32_t omfsLengthObjRefArray(OmfFile* file, omfObject_t object, const char* property);
/// Element `index` (1-based) of an object-reference array; 150 past its end.
omfErr_t omfsGetNthObjRefArray(OmfFile* file, omfObject_t object, const char* property, omfObject_t* element,
                               int32_t index);
omfErr_t omfsAppendObjRefArray(OmfFile* file, omfObject_t object, const char* property, omfObject_t element);

/// A generic value: its type name and bytes in container order.
omfErr_t omfsReadRaw(OmfFile* file, omfObject_t object, const char* property, std::string* type,
                     std::vector<uint8_t>* bytes);
/// As omfsReadRaw, the bytes copied to `out` when they fit in `capacity` (`size` gets
/// their count either way): the reads of numbers, rates and ids allocate nothing.
omfErr_t omfsReadRawInto(OmfFile* file, omfObject_t object, const char* property, void* out, size_t capacity,
                         size_t* size);
omfErr_t omfsWriteRaw(OmfFile* file, omfObject_t object, const char* property, const char* type, const void* bytes,
                      uint64_t length);

/// Data values (media data): streamed into the file as they are given.
omfErr_t omfsWriteDataValue(OmfFile* file, omfObject_t object, const char* property, const void* bytes,
                            uint64_t length);
omfErr_t omfsLengthDataValue(OmfFile* file, omfObject_t object, const char* property, uint64_t* length);
omfErr_t omfsReadDataValue(OmfFile* file, omfObject_t object, const char* property, uint64_t offset, void* bytes,
                           uint64_t length, uint64_t* read);
/// Lengthens a data value already begun by `length` bytes, written later with
/// omfsOverwriteDataValue (media of known size written piece by piece beside others).
omfErr_t omfsReserveDataValue(OmfFile* file, omfObject_t object, const char* property, uint64_t length);
/// Rewrites `length` bytes of a data value already written or reserved, from `offset`
/// in the value (headers whose sizes are known only at the end).
omfErr_t omfsOverwriteDataValue(OmfFile* file, omfObject_t object, const char* property, uint64_t offset,
                                const void* bytes, uint64_t length);
/// Where the bytes of a data value lie in the file; false when they are not one run.
bool omfsDataValueFileRun(OmfFile* file, omfObject_t object, const char* property, uint64_t* offset,
                          uint64_t* length);

/// Where `length` bytes of a data value from `offset` in the value lie in the file, as
/// (file offset, byte count) runs in order; false when they do not lie wholly in the
/// file (immediate bytes, a range past the value's end).
bool omfsDataValueFileSegments(OmfFile* file, omfObject_t object, const char* property, uint64_t offset,
                               uint64_t length, std::vector<std::pair<uint64_t, uint64_t>>* runs);

/// Property iteration over one object, in the object's order.
struct OmfIterator {
  OmfFile* file = nullptr;
  omfObject_t object = 0;
  size_t next = 0;
};
omfErr_t omfiIteratorAlloc(OmfFile* file, OmfIterator** iterator);
omfErr_t omfiIteratorDispose(OmfFile* file, OmfIterator* iterator);
/// The next property of `object` (its index in `property`); 150 at the end.
omfErr_t omfiGetNextProperty(OmfIterator* iterator, omfObject_t object, int32_t* property);
omfErr_t omfiGetPropertyName(OmfFile* file, omfObject_t object, int32_t property, int32_t capacity, char* name);
omfErr_t omfiGetPropertyTypename(OmfFile* file, omfObject_t object, int32_t property, int32_t capacity, char* type);

/// Depth-first walk from `root` over every object reached through object references
/// and object-reference arrays: `match` chooses the objects `execute` is called for.
/// An object reached again on the path from the root is a cycle: the walk stops with
/// OM_ERR_CYCLE. `maxDepth` < 0 is no limit.
using OmfMatchFunc = std::function<bool(OmfFile*, omfObject_t)>;
using OmfExecuteFunc = std::function<omfErr_t(OmfFile*, omfObject_t, int32_t level)>;
omfErr_t omfiMobMatchAndExecute(OmfFile* file, omfObject_t root, int32_t maxDepth, const OmfMatchFunc& match,
                                const OmfExecuteFunc& execute);

/// Memory order to the file's order, and back, for values of 2, 4 and 8 bytes.
omfErr_t omfsFormatValue(OmfFile* file, void* destination, int length, const void* source);
omfErr_t omfsExtractValue(OmfFile* file, const void* source, int length, void* destination);
/// A 32-bit value of a given type (usage codes and the like).
omfErr_t omfsWriteInt32As(OmfFile* file, omfObject_t object, const char* property, const char* type, int32_t value);

/// Leaves a hole in a file being written: the next data, or the table of contents,
/// starts at `offset` (fixtures of containers past 4 GiB).
omfErr_t omfsContainerWriterSkipTo(OmfFile* file, uint64_t offset);

/// The mob whose id property holds these 12 bytes (in the file's order); 116 when none.
omfErr_t omfsFindMobByIDBytes(OmfFile* file, const uint8_t id[12], omfObject_t* mob);
/// Every object of the file in id order (tools and scans).
std::vector<omfObject_t> omfsAllObjects(OmfFile* file);
/// The objects that hold a mob id, in id order: what a scan for mobs of a kind walks.
std::vector<omfObject_t> omfsAllMobObjects(OmfFile* file);
/// The last error text registered in the file.
std::string omfsGetErrorString(OmfFile* file);
BentoReader* omfsContainerReader(OmfFile* file);
/// The native path the file was opened or created at.
std::string omfsFilePath(OmfFile* file);
