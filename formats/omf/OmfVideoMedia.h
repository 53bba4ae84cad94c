// The toolkit's media layer for pictures: the frames of a file mob whose descriptor is
// a digital image descriptor ("CDCI" for component video, "JPED" for JPEG frames),
// held by its media data object ("JPEG" or "IDAT") as the data value
// "OMFI:IDAT:ImageData". docs/omf-properties.md lists the names read.
//
// Uncompressed frames (CDCI) are 8-bit 4:2:2 stored as Cb Y Cr Y (UYVY) or 4:4:4 stored
// as Y Cb Cr, one frame after another; a frame of separate fields holds field 1, then
// field 2. They are handed out in the memory format set: the fields interleaved (full
// frame) or field 1 alone, as the stored YUV bytes or as RGB (red first). JPEG frames
// are handed out as stored (one JFIF picture per field); "OMFI:JPEG:FrameIndex" gives
// where each frame starts in the image data.
//
// Everything is read from the file once, at the opening; frames are then read through
// the media's own handle on the file, so media opened from one file may be read on
// separate threads. The descriptor's sizes and the frame index are outside input: they
// are checked against the data and fixed bounds, and a frame larger than the bounds is
// refused.
#pragma once

#include <cstdint>
#include <string>

#include "formats/omf/OmfMobAccess.h"

class OmfVideoMedia;

/// Frame layouts of a descriptor ("OMFI:DIDD:FrameLayout").
enum : int32_t {
  kOmfFullFrame = 0,
  kOmfSeparateFields = 1,
  kOmfOneField = 2,
  kOmfMixedFields = 3,
};

/// Operations of a memory format (omfmSetVideoMemFormat), each with its operand.
enum : int32_t {
  kOmfVideoOpEnd = 0,
  kOmfVideoOpPixelFormat = 1,  // kOmfPixelRGB or kOmfPixelYUV
  kOmfVideoOpFrameLayout = 2,  // kOmfMemFullFrame or kOmfMemOneField
  kOmfVideoOpSampledRect = 5,  // (omfmGetVideoInfoArray) x, y, width, height
  kOmfVideoOpRgbCompSizes = 17,  // bits of R, G, B and alpha: 8, 8, 8 and 0 or 8
};
enum : int32_t {
  kOmfPixelRGB = 1,
  kOmfPixelYUV = 2,
  kOmfMemFullFrame = 1,
  kOmfMemOneField = 3,
};

struct omfVideoMemOp_t {
  int32_t opcode = kOmfVideoOpEnd;
  int32_t operand[5] = {};
};

/// The largest frame the layer hands out, stored or converted (64 MiB), and the largest
/// side of a stored picture.
inline constexpr int64_t kOmfMaxPictureFrameBytes = int64_t(64) << 20;
inline constexpr int32_t kOmfMaxPictureSide = 8192;

/// Opens the picture media of track `trackID` of a file mob, or of a master mob through
/// its source chain; 53 when there is no picture media data for it or its format is not
/// one we read (DV frames are read as DV regions, not here), 905 when its sizes are
/// beyond the bounds.
omfErr_t omfmMediaOpen(OmfFile* file, omfObject_t mob, int32_t trackID, OmfVideoMedia** media);
omfErr_t omfmMediaClose(OmfVideoMedia* media);
omfErr_t omfmGetSampleCount(OmfVideoMedia* media, int64_t* frames);
/// The stored layout, the size of one stored picture (a field of separate fields), the
/// edit rate, the bits per pixel (16 for 4:2:2 and JPEG, 24 for 4:4:4) and the pixel
/// format of the stored data (kOmfPixelYUV).
omfErr_t omfmGetVideoInfo(OmfVideoMedia* media, int32_t* layout, int32_t* fieldWidth, int32_t* fieldHeight,
                          omfRational_t* editRate, int32_t* bitsPerPixel, int32_t* memPixelFormat);
/// Operation kOmfVideoOpSampledRect: the picture inside the stored one (x, y, width,
/// height); 123 when the descriptor gives none.
omfErr_t omfmGetVideoInfoArray(OmfVideoMedia* media, int32_t opcode, int32_t values[4]);
/// A list of operations ended by kOmfVideoOpEnd.
omfErr_t omfmSetVideoMemFormat(OmfVideoMedia* media, const omfVideoMemOp_t* ops);
/// The next read gives frame `frame` (counted from 1).
omfErr_t omfmGotoFrameNumber(OmfVideoMedia* media, int64_t frame);
/// The bytes omfmReadDataSamples hands out for frame `frame` (from 1) in the memory
/// format set; 905 for a frame beyond the bounds.
omfErr_t omfmGetSampleFrameSize(OmfVideoMedia* media, int64_t frame, int64_t* bytes);
/// Reads one frame (`samples` must be 1) into `buffer`; 905 when it does not fit in
/// `bufferSize`, 150 past the last frame.
omfErr_t omfmReadDataSamples(OmfVideoMedia* media, int32_t samples, int32_t bufferSize, void* buffer,
                             int32_t* framesRead, int32_t* bytesRead);
/// True for JPEG frames (handed out as stored).
bool omfmIsCompressedVideo(OmfVideoMedia* media);
/// The class of the file mob's descriptor ("CDCI" or "JPED").
std::string omfmVideoDescriptorClass(OmfVideoMedia* media);
/// Where frame `frame` (from 1) lies in the file: the offset of its first byte and its
/// stored length (diagnostics).
omfErr_t omfmGetFrameFileOffset(OmfVideoMedia* media, int64_t frame, uint64_t* offset, uint64_t* length);
