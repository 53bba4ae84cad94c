/*
 * Opens the picture data behind an OMF track and hands out its frames one at a time: JPEG frames
 * as their stored bytes, uncompressed ones converted to the memory format the caller chose.
 * omfmMediaOpen does the parsing and checking and leaves the frame boundaries and the data's byte
 * runs in an OmfVideoMedia, which the other calls take as their handle. A read goes from
 * StoredRange through ReadValue and, for uncompressed video, Convert. The read position lives in
 * the handle and moves on by one after a successful read. Frame numbers in the calls count from 1,
 * inside the class from 0.
 */
#include "formats/omf/OmfVideoMedia.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "base/DFile.h"
#include "base/Log.h"
#include "formats/omf/OmfPropertyNames.h"
#include "platform/WinText.h"
#include "video/PixelConversion.h"

namespace {

constexpr const char* kVideoMediaImageData = "OMFI:IDAT:ImageData";
constexpr const char* kVideoMediaFrameIndex = "OMFI:JPEG:FrameIndex";
// The largest stored JPEG frame (both fields) we read.
constexpr int64_t kVideoMediaMaxCompressed = int64_t(16) << 20;

// A missing property and one that fails to read both give the fallback, so callers choose a
// fallback that their later checks can tell apart or accept.
int64_t VideoMediaInteger(OmfFile* file, omfObject_t object, const char* property, int64_t fallback) {
  int64_t v = 0;
  return omfsReadInteger(file, object, property, &v) == OM_ERR_NONE ? v : fallback;
}

// The compression text of a descriptor, a string or a four-character tag.
std::string VideoMediaCompression(OmfFile* file, omfObject_t descriptor) {
  // A descriptor without readable compression gives an empty string, which omfmMediaOpen takes as
  // uncompressed for a CDCI descriptor. The text is cut at its first zero byte, so a terminator or
  // padding does not spoil the comparison.
  std::string type;
  std::vector<uint8_t> bytes;
  if (omfsReadRaw(file, descriptor, "OMFI:DIDD:Compression", &type, &bytes) != OM_ERR_NONE) return {};
  std::string text(bytes.begin(), bytes.end());
  const size_t zero = text.find('\0');
  if (zero != std::string::npos) text.resize(zero);
  return text;
}

}  // namespace

// The state of one opened medium. After omfmMediaOpen the description stays fixed; just the read
// position, the memory format and the scratch buffers change. Reads share `file`, `stored`, `line`
// and `next`, so two threads must not read through one handle at once.
class OmfVideoMedia {
 public:
  std::u16string path;
  DFile file;
  std::string descriptorClass;
  bool compressed = false;
  int32_t layout = kOmfFullFrame;
  int32_t width = 0;   // of one stored picture
  int32_t height = 0;  // of one stored picture (a field of separate fields)
  int32_t fields = 1;  // stored pictures per frame
  int32_t storedBytesPerPixel = 2;
  omfRational_t rate;
  bool haveRect = false;
  int32_t rect[4] = {};
  int64_t frames = 0;
  uint64_t dataLength = 0;
  // Pairs of file offset and byte count, in the order of the value's bytes. Laid end to end they
  // form the image data that `index` and StoredRange count in.
  std::vector<std::pair<uint64_t, uint64_t>> runs;  // the image data's bytes in the file
  std::vector<uint64_t> index;                       // JPEG: frames + 1 offsets in the image data
  int64_t storedFrameBytes = 0;                      // uncompressed
  // The frame the next read takes, from 0. It may equal `frames`, which means the end.
  int64_t next = 0;
  // Memory format.
  int32_t memLayout = kOmfMemFullFrame;
  int32_t memPixel = kOmfPixelYUV;
  int32_t rgbBytes = 3;
  std::vector<uint8_t> stored;  // one uncompressed frame as stored
  std::vector<uint8_t> line;    // one UYVY line on the way to RGB

  // YUV output keeps the stored sampling, 2 or 3 bytes a pixel; RGB output has 3 or 4 whatever was
  // stored.
  int32_t OutputBytesPerPixel() const { return memPixel == kOmfPixelRGB ? rgbBytes : storedBytesPerPixel; }
  // The one-field layout halves the lines for separate fields alone. With one stored picture per
  // frame it changes nothing, since that picture cannot be split here.
  int32_t OutputLines() const { return fields == 2 && memLayout == kOmfMemOneField ? height : height * fields; }
  int64_t OutputFrameBytes() const { return int64_t(width) * OutputLines() * OutputBytesPerPixel(); }
  bool StoredRange(int64_t frame, uint64_t* start, uint64_t* length) const;
  bool ReadValue(uint64_t offset, uint8_t* out, uint64_t length);
  bool FileOffset(uint64_t valueOffset, uint64_t* fileOffset) const;
  void Convert(uint8_t* out) ;
};

// Gives a frame's place as offset and length within the image data, not within the file. A frame
// out of range returns false and leaves both outputs untouched. The JPEG branch may read entry
// frame + 1 because the index holds at least frames + 1 entries.
bool OmfVideoMedia::StoredRange(int64_t frame, uint64_t* start, uint64_t* length) const {
  if (frame < 0 || frame >= frames) return false;
  if (compressed) {
    *start = index[size_t(frame)];
    *length = index[size_t(frame) + 1] - index[size_t(frame)];
  } else {
    *start = uint64_t(frame) * uint64_t(storedFrameBytes);
    *length = uint64_t(storedFrameBytes);
  }
  return true;
}

// Walks the runs with `at` as the value offset where the current run begins. With runs (1000, 100)
// and (5000, 200), value offset 130 is past the first run and maps to 5000 + 30 = 5030. An offset
// at or beyond the end of the data returns false.
bool OmfVideoMedia::FileOffset(uint64_t valueOffset, uint64_t* fileOffset) const {
  uint64_t at = 0;
  for (const auto& [offset, bytes] : runs) {
    if (valueOffset < at + bytes) {
      *fileOffset = offset + (valueOffset - at);
      return true;
    }
    at += bytes;
  }
  return false;
}

// Collects a range that may cross runs. With runs (1000, 100) and (5000, 200), 50 bytes from
// offset 80 are 20 bytes at 1080 and then 30 at 5000. After a partial read `offset` equals the
// start of the next run, so `skip` is 0 from there on. It returns false when a seek or read falls
// short or the runs end first; `out` may then be partly filled.
bool OmfVideoMedia::ReadValue(uint64_t offset, uint8_t* out, uint64_t length) {
  uint64_t at = 0;
  for (const auto& [fileOffset, bytes] : runs) {
    if (length == 0) break;
    if (offset < at + bytes) {
      const uint64_t skip = offset - at;
      const uint64_t n = std::min(bytes - skip, length);
      if (!file.Seek(int64_t(fileOffset + skip)) || file.Read(out, uint32_t(n)) != uint32_t(n)) return false;
      out += n;
      offset += n;
      length -= n;
    }
    at += bytes;
  }
  return length == 0;
}

// The stored frame in `stored` to the memory format, into `out` (OutputFrameBytes()).
void OmfVideoMedia::Convert(uint8_t* out) {
  const int32_t storedPitch = width * storedBytesPerPixel;
  const int32_t outPitch = width * OutputBytesPerPixel();
  const int32_t lines = OutputLines();
  for (int32_t y = 0; y < lines; ++y) {
    // Full frames of separate fields take their lines from the fields in turn.
    const int32_t source = fields == 2 && lines == 2 * height ? (y % 2) * height + y / 2 : y;
    const uint8_t* s = stored.data() + int64_t(source) * storedPitch;
    uint8_t* d = out + int64_t(y) * outPitch;
    // For YUV the output pitch equals the stored pitch, so a line is copied unchanged.
    if (memPixel != kOmfPixelRGB) {
      std::memcpy(d, s, size_t(storedPitch));
      continue;
    }
    const uint8_t* uyvy = s;
    // The RGB converters take two bytes per pixel, so 4:4:4 lines are first packed to UYVY. The
    // `line` buffer is reused from line to line.
    if (storedBytesPerPixel == 3) {
      line.resize(size_t(width) * 2);
      PackYUV444ToUYVY(width, 1, s, storedPitch, line.data(), width * 2, false);
      uyvy = line.data();
    }
    if (rgbBytes == 4) {
      Convert_YUV422_To_BGR32(1, width, uyvy, width * 2, d, outPitch);
      // The fourth byte of each pixel is set to 255, opaque. The converters write blue first, and
      // the swap puts red first.
      for (int32_t x = 0; x < width; ++x) d[4 * x + 3] = 255;
      SwapRedBlue32(d, size_t(outPitch));
    } else {
      Convert_YUV422_To_BGR24(1, width, uyvy, width * 2, d, outPitch);
      SwapRedBlue24(d, size_t(outPitch));
    }
  }
}

// On success the caller owns the handle and gives it back to omfmMediaClose. On failure `*media`
// stays null. The trackID matters just when `mob` is not itself a file mob, to find the file mob
// behind it.
omfErr_t omfmMediaOpen(OmfFile* file, omfObject_t mob, int32_t trackID, OmfVideoMedia** media) {
  if (media == nullptr) return OM_ERR_NULLOBJECT;
  *media = nullptr;
  omfMobKind_t kind = kUnknownMob;
  if (const omfErr_t s = omfiMobGetKind(file, mob, &kind); s != OM_ERR_NONE) return s;
  omfObject_t fileMob = mob;
  if (kind != kFileMob) {
    omfFindSourceInfo_t info;
    if (omfiMobSearchSource(file, mob, trackID, 0, kFileMob, nullptr, &info) != OM_ERR_NONE) return OM_ERR_MEDIA_NOT_FOUND;
    fileMob = info.mob;
  }
  omfObject_t descriptor = 0;
  if (omfmMobGetMediaDescription(file, fileMob, &descriptor) != OM_ERR_NONE) return OM_ERR_MEDIA_NOT_FOUND;
  // The class ID is four characters without a terminator, hence the string built with an explicit
  // length.
  char cls[4] = {};
  if (omfsReadClassID(file, descriptor, cls) != OM_ERR_NONE) return OM_ERR_MEDIA_NOT_FOUND;
  const std::string descriptorClass(cls, 4);
  if (descriptorClass != "CDCI" && descriptorClass != "JPED") return OM_ERR_MEDIA_NOT_FOUND;
  const std::string compression = VideoMediaCompression(file, descriptor);
  const std::string code = compression.substr(0, 4);
  // Either the descriptor class or the compression code can mark JPEG, so a CDCI descriptor with
  // the code JFIF is served as compressed frames too.
  const bool jpeg = descriptorClass == "JPED" || code == "JFIF";
  // DV frames are opened as DV regions; other codings are not ours to read.
  if (!jpeg && !compression.empty() && code != "AUNC") return OM_ERR_MEDIA_NOT_FOUND;

  std::vector<uint8_t> id;
  if (omfsReadRaw(file, fileMob, kOmfMobId, nullptr, &id) != OM_ERR_NONE || id.size() != 12) return OM_ERR_MEDIA_NOT_FOUND;
  omfObject_t data = 0;
  // The picture data are tied to the file mob by its 12-byte mob ID. The first JPEG or IDAT object
  // with the same ID is used.
  for (const omfObject_t object : omfsAllObjects(file)) {
    if (!omfiIsA(file, object, "JPEG") && !omfiIsA(file, object, "IDAT")) continue;
    std::vector<uint8_t> dataId;
    if (omfsReadRaw(file, object, "OMFI:MDAT:MobID", nullptr, &dataId) != OM_ERR_NONE || dataId != id) continue;
    data = object;
    break;
  }
  if (data == 0) return OM_ERR_MEDIA_NOT_FOUND;

  // Held by a unique_ptr so that the error returns below free it; it is released to the caller as
  // the last step.
  std::unique_ptr<OmfVideoMedia> m(new (std::nothrow) OmfVideoMedia());
  if (!m) return OM_ERR_TOO_LARGE;
  m->descriptorClass = descriptorClass;
  m->compressed = jpeg;
  m->layout = int32_t(VideoMediaInteger(file, descriptor, "OMFI:DIDD:FrameLayout", kOmfFullFrame));
  // An unknown layout value is treated as full frames. Separate fields alone count as two stored
  // pictures per frame, and `height` is then the height of one field.
  if (m->layout < kOmfFullFrame || m->layout > kOmfMixedFields) m->layout = kOmfFullFrame;
  m->fields = m->layout == kOmfSeparateFields ? 2 : 1;
  const int64_t width = VideoMediaInteger(file, descriptor, "OMFI:DIDD:StoredWidth", 0);
  const int64_t height = VideoMediaInteger(file, descriptor, "OMFI:DIDD:StoredHeight", 0);
  // The width must be even because UYVY shares its colour samples between two neighbouring pixels.
  // The upper bounds are checked before the sizes are narrowed to 32 bits and multiplied.
  if (width < 2 || height < 1 || width > kOmfMaxPictureSide || height > kOmfMaxPictureSide || width % 2 != 0) {
    LogMessage("OMF: a picture descriptor of %lldx%lld is not read", (long long)width, (long long)height);
    return OM_ERR_TOO_LARGE;
  }
  m->width = int32_t(width);
  m->height = int32_t(height);
  if (!jpeg) {
    const int64_t component = VideoMediaInteger(file, descriptor, "OMFI:CDCI:ComponentWidth", 8);
    const int64_t subsampling = VideoMediaInteger(file, descriptor, "OMFI:CDCI:HorizontalSubsampling", 2);
    if (component != 8 || (subsampling != 1 && subsampling != 2)) {
      LogMessage("OMF: component video of %lld bits, subsampling %lld is not read", (long long)component,
                 (long long)subsampling);
      return OM_ERR_MEDIA_NOT_FOUND;
    }
    // Subsampling 2 (4:2:2) stores 2 bytes per pixel, subsampling 1 (4:4:4) stores 3. JPEG media
    // keep the default of 2.
    m->storedBytesPerPixel = subsampling == 2 ? 2 : 3;
  }
  // The picture inside the stored one.
  const int64_t sw = VideoMediaInteger(file, descriptor, "OMFI:DIDD:SampledWidth", -1);
  const int64_t sh = VideoMediaInteger(file, descriptor, "OMFI:DIDD:SampledHeight", -1);
  const int64_t sx = VideoMediaInteger(file, descriptor, "OMFI:DIDD:SampledXOffset", 0);
  const int64_t sy = VideoMediaInteger(file, descriptor, "OMFI:DIDD:SampledYOffset", 0);
  // The rectangle counts just when it lies wholly inside one stored picture: 576 lines from offset
  // 2 do not fit in 576. If it is absent or refused, opening goes on and omfmGetVideoInfoArray
  // reports the property as not present.
  if (sw > 0 && sh > 0 && sx >= 0 && sy >= 0 && sx + sw <= width && sy + sh <= height) {
    m->haveRect = true;
    m->rect[0] = int32_t(sx);
    m->rect[1] = int32_t(sy);
    m->rect[2] = int32_t(sw);
    m->rect[3] = int32_t(sh);
  } else if (sw > 0 || sh > 0) {
    LogMessage("OMF: the sampled picture %lldx%lld at %lld,%lld lies outside the stored %lldx%lld; not used",
               (long long)sw, (long long)sh, (long long)sx, (long long)sy, (long long)width, (long long)height);
  }
  // A missing rate becomes 0/0, which omfmGetVideoInfo passes on; callers must check the
  // denominator before dividing.
  if (omfsReadRational(file, descriptor, "OMFI:MDFL:SampleRate", &m->rate) != OM_ERR_NONE) m->rate = omfRational_t{0, 0};
  const int64_t length = VideoMediaInteger(file, descriptor, "OMFI:MDFL:Length", -1);

  // Frames are later read straight from the file, so the whole image data must map to byte runs
  // there; otherwise the medium is not opened.
  if (omfsLengthDataValue(file, data, kVideoMediaImageData, &m->dataLength) != OM_ERR_NONE ||
      !omfsDataValueFileSegments(file, data, kVideoMediaImageData, 0, m->dataLength, &m->runs)) {
    LogMessage("OMF: the picture data of a file mob does not lie in the file's bytes");
    return OM_ERR_MEDIA_NOT_FOUND;
  }
  if (jpeg) {
    std::string type;
    std::vector<uint8_t> bytes;
    if (omfsReadRaw(file, data, kVideoMediaFrameIndex, &type, &bytes) != OM_ERR_NONE) {
      LogMessage("OMF: JPEG picture data without a frame index");
      return OM_ERR_MEDIA_NOT_FOUND;
    }
    // The stored type name decides the width of an entry; any type other than the 64-bit one is
    // read as 32-bit unsigned offsets.
    const size_t entry = type == "omfi:Position64Array" ? 8 : 4;
    if (bytes.size() % entry != 0) return OM_ERR_BAD_VALUE;
    for (size_t at = 0; at < bytes.size(); at += entry) {
      uint64_t v = 0;
      if (entry == 8) {
        int64_t e = 0;
        omfsExtractValue(file, bytes.data() + at, 8, &e);
        if (e < 0) return OM_ERR_BAD_VALUE;
        v = uint64_t(e);
      } else {
        uint32_t e = 0;
        omfsExtractValue(file, bytes.data() + at, 4, &e);
        v = e;
      }
      // Offsets may repeat but not fall, so the difference of neighbours in StoredRange cannot
      // wrap. A repeated offset makes an empty frame.
      if (v > m->dataLength || (!m->index.empty() && v < m->index.back())) {
        LogMessage("OMF: a JPEG frame index that does not rise within its %llu bytes of data",
                   (unsigned long long)m->dataLength);
        return OM_ERR_BAD_VALUE;
      }
      m->index.push_back(v);
    }
    if (m->index.empty()) return OM_ERR_MEDIA_NOT_FOUND;
    // The index may or may not end with the data's length. With 900 bytes, both 0, 300, 600 and 0,
    // 300, 600, 900 end up as four entries and three frames.
    if (m->index.back() != m->dataLength) m->index.push_back(m->dataLength);
    m->frames = int64_t(m->index.size()) - 1;
  } else {
    // For example 720 x 288 x 2 fields x 2 bytes = 829440 bytes. The checks above keep this from
    // being zero, so it can divide the data length; an incomplete last frame is dropped, and
    // 2000000 bytes give 2 frames.
    m->storedFrameBytes = int64_t(m->width) * m->height * m->fields * m->storedBytesPerPixel;
    if (m->storedFrameBytes > kOmfMaxPictureFrameBytes) return OM_ERR_TOO_LARGE;
    m->frames = int64_t(m->dataLength / uint64_t(m->storedFrameBytes));
  }
  // The shorter of descriptor and data wins. An absent length reads as -1 and leaves the count
  // from the data.
  if (length >= 0 && length < m->frames) m->frames = length;
  if (length > m->frames) {
    LogMessage("OMF: the picture data hold %lld of the %lld frames their descriptor gives", (long long)m->frames,
               (long long)length);
  }
  m->path = plat::Utf8ToUtf16(omfsFilePath(file));
  if (!m->file.Open(m->path.c_str(), 1, true)) return OM_ERR_MEDIA_NOT_FOUND;
  *media = m.release();
  return OM_ERR_NONE;
}

// Ends the handle's life; closing null is reported as an error.
omfErr_t omfmMediaClose(OmfVideoMedia* media) {
  if (media == nullptr) return OM_ERR_NULLOBJECT;
  delete media;
  return OM_ERR_NONE;
}

omfErr_t omfmGetSampleCount(OmfVideoMedia* media, int64_t* frames) {
  if (media == nullptr || frames == nullptr) return OM_ERR_NULLOBJECT;
  *frames = media->frames;
  return OM_ERR_NONE;
}

// Any output may be null. The values describe the stored picture, so omfmSetVideoMemFormat does
// not alter them: the height is that of one field for separate fields, and the bits per pixel are
// 16 or 24.
omfErr_t omfmGetVideoInfo(OmfVideoMedia* media, int32_t* layout, int32_t* fieldWidth, int32_t* fieldHeight,
                          omfRational_t* editRate, int32_t* bitsPerPixel, int32_t* memPixelFormat) {
  if (media == nullptr) return OM_ERR_NULLOBJECT;
  if (layout != nullptr) *layout = media->layout;
  if (fieldWidth != nullptr) *fieldWidth = media->width;
  if (fieldHeight != nullptr) *fieldHeight = media->height;
  if (editRate != nullptr) *editRate = media->rate;
  if (bitsPerPixel != nullptr) *bitsPerPixel = media->storedBytesPerPixel * 8;
  if (memPixelFormat != nullptr) *memPixelFormat = kOmfPixelYUV;
  return OM_ERR_NONE;
}

// The values come as x offset, y offset, width and height.
omfErr_t omfmGetVideoInfoArray(OmfVideoMedia* media, int32_t opcode, int32_t values[4]) {
  if (media == nullptr || values == nullptr) return OM_ERR_NULLOBJECT;
  if (opcode != kOmfVideoOpSampledRect) return OM_ERR_BAD_VALUE;
  if (!media->haveRect) return OM_ERR_PROP_NOT_PRESENT;
  std::copy(media->rect, media->rect + 4, values);
  return OM_ERR_NONE;
}

// The operations are gathered in local copies and stored after the whole list has passed, so a
// refused one leaves the old format in force. The list ends at kOmfVideoOpEnd or after 16 entries,
// and settings it does not name keep their value.
omfErr_t omfmSetVideoMemFormat(OmfVideoMedia* media, const omfVideoMemOp_t* ops) {
  if (media == nullptr || ops == nullptr) return OM_ERR_NULLOBJECT;
  int32_t layout = media->memLayout, pixel = media->memPixel, rgb = media->rgbBytes;
  for (int i = 0; i < 16 && ops[i].opcode != kOmfVideoOpEnd; ++i) {
    const omfVideoMemOp_t& op = ops[i];
    switch (op.opcode) {
      case kOmfVideoOpFrameLayout:
        if (op.operand[0] != kOmfMemFullFrame && op.operand[0] != kOmfMemOneField) return OM_ERR_BAD_VALUE;
        layout = op.operand[0];
        break;
      case kOmfVideoOpPixelFormat:
        if (op.operand[0] != kOmfPixelRGB && op.operand[0] != kOmfPixelYUV) return OM_ERR_BAD_VALUE;
        pixel = op.operand[0];
        break;
      case kOmfVideoOpRgbCompSizes:
        // Sizes 8, 8, 8, 0 choose 3 bytes per pixel and 8, 8, 8, 8 choose 4.
        if (op.operand[0] != 8 || op.operand[1] != 8 || op.operand[2] != 8 || (op.operand[3] != 0 && op.operand[3] != 8))
          return OM_ERR_BAD_VALUE;
        rgb = op.operand[3] == 8 ? 4 : 3;
        break;
      default:
        return OM_ERR_BAD_VALUE;
    }
  }
  media->memLayout = layout;
  media->memPixel = pixel;
  media->rgbBytes = rgb;
  return OM_ERR_NONE;
}

// One place past the last frame is allowed: with 10 frames, 11 sets the position to the end, and
// the next read returns OM_ERR_NO_MORE_OBJECTS.
omfErr_t omfmGotoFrameNumber(OmfVideoMedia* media, int64_t frame) {
  if (media == nullptr) return OM_ERR_NULLOBJECT;
  if (frame < 1 || frame > media->frames + 1) return OM_ERR_BAD_VALUE;
  media->next = frame - 1;
  return OM_ERR_NONE;
}

// For uncompressed video this is the size after conversion, so it must be asked again after the
// memory format changes. `*bytes` is filled in even when the result is OM_ERR_TOO_LARGE.
omfErr_t omfmGetSampleFrameSize(OmfVideoMedia* media, int64_t frame, int64_t* bytes) {
  if (media == nullptr || bytes == nullptr) return OM_ERR_NULLOBJECT;
  uint64_t start = 0, length = 0;
  if (!media->StoredRange(frame - 1, &start, &length)) return OM_ERR_NO_MORE_OBJECTS;
  *bytes = media->compressed ? int64_t(length) : media->OutputFrameBytes();
  const int64_t bound = media->compressed ? kVideoMediaMaxCompressed : kOmfMaxPictureFrameBytes;
  return *bytes > bound ? OM_ERR_TOO_LARGE : OM_ERR_NONE;
}

// Reads exactly one frame per call. The position advances after the frame is complete, so a failed
// call leaves it where it was, and the two counts stay 0.
omfErr_t omfmReadDataSamples(OmfVideoMedia* media, int32_t samples, int32_t bufferSize, void* buffer,
                             int32_t* framesRead, int32_t* bytesRead) {
  if (framesRead != nullptr) *framesRead = 0;
  if (bytesRead != nullptr) *bytesRead = 0;
  if (media == nullptr || buffer == nullptr) return OM_ERR_NULLOBJECT;
  if (samples != 1 || bufferSize < 0) return OM_ERR_BAD_VALUE;
  if (media->next >= media->frames) return OM_ERR_NO_MORE_OBJECTS;
  int64_t bytes = 0;
  // This also applies the size bounds, which keep a JPEG frame's length within the 32-bit count
  // that ReadValue passes to the file.
  if (const omfErr_t s = omfmGetSampleFrameSize(media, media->next + 1, &bytes); s != OM_ERR_NONE) return s;
  if (bytes > bufferSize) return OM_ERR_TOO_LARGE;
  uint64_t start = 0, length = 0;
  // The result needs no check, as `next` was found below `frames` above.
  media->StoredRange(media->next, &start, &length);
  uint8_t* out = static_cast<uint8_t*>(buffer);
  if (media->compressed) {
    if (!media->ReadValue(start, out, length)) return OM_ERR_MEDIA_NOT_FOUND;
  } else {
    // The stored frame goes through a buffer of its own, because its size and line order can
    // differ from the output's.
    media->stored.resize(size_t(length));
    if (!media->ReadValue(start, media->stored.data(), length)) return OM_ERR_MEDIA_NOT_FOUND;
    media->Convert(out);
  }
  ++media->next;
  if (framesRead != nullptr) *framesRead = 1;
  if (bytesRead != nullptr) *bytesRead = int32_t(bytes);
  return OM_ERR_NONE;
}

bool omfmIsCompressedVideo(OmfVideoMedia* media) { return media != nullptr && media->compressed; }

std::string omfmVideoDescriptorClass(OmfVideoMedia* media) { return media != nullptr ? media->descriptorClass : ""; }

omfErr_t omfmGetFrameFileOffset(OmfVideoMedia* media, int64_t frame, uint64_t* offset, uint64_t* length) {
  if (media == nullptr || offset == nullptr || length == nullptr) return OM_ERR_NULLOBJECT;
  uint64_t start = 0;
  if (!media->StoredRange(frame - 1, &start, length)) return OM_ERR_NO_MORE_OBJECTS;
  // An empty frame may start at the very end of the data, where FileOffset finds no run, so it is
  // answered with offset 0 and success.
  if (*length == 0) {
    *offset = 0;
    return OM_ERR_NONE;
  }
  return media->FileOffset(start, offset) ? OM_ERR_NONE : OM_ERR_BAD_VALUE;
}
