// Capture presets: the video capture page's choices (size, frame rate, record format,
// device, standard, input) kept in named ".vcp" files of the capture preset folder, and
// the data-rate estimate of a record format, which the video import checks the free
// disk space with.
//
// A ".vcp" file is the magic 0xE4679802, the record size 552 and the 552-byte record,
// little-endian. A preset's name is the file's name without ".vcp"; names that are not
// plain file names (empty, ".", "..", or holding '/', '\\' or ':') are refused, so a
// preset never lands outside its folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/FrameRate.h"

constexpr uint32_t kCapturePresetMagic = 0xE4679802u;
constexpr int32_t kCapturePresetRecordSize = 552;

struct CapturePresetRecord {
  int32_t sizeIndex = 0;           ///< position in the size list
  int32_t rateNumerator = 25;      ///< the frame rate, as a FrameRate
  int32_t rateDenominator = 1;
  int32_t rateDropFrame = 0;
  int32_t recordFormat = 0;        ///< 0 "Uncompressed", 1 "DV25", 2 "M-JPEG", 3 "Lossless Compressed"
  int32_t field20 = 0;             ///< written as 8
  int32_t field24 = 0;             ///< written as 0
  int32_t deviceIndex = 0;         ///< position in the device list
  char16_t deviceName[256] = {};   ///< zero-terminated
  int32_t standardIndex = 0;
  int32_t inputIndex = 0;          ///< crossbar input

  FrameRate GetFrameRate() const { return FrameRate(rateNumerator, rateDenominator, rateDropFrame != 0); }
  bool operator==(const CapturePresetRecord& other) const;
};

/// The 552 bytes of a record as they are stored.
void EncodeCapturePreset(const CapturePresetRecord& record, uint8_t (&bytes)[kCapturePresetRecordSize]);
void DecodeCapturePreset(const uint8_t (&bytes)[kCapturePresetRecordSize], CapturePresetRecord& record);

/// Whether `name` is a preset name (a plain file name, at most 200 characters).
bool IsCapturePresetName(const std::u16string& name);
/// The program path of the preset's file: the capture preset folder, the name and
/// ".vcp"; empty (logged) when the name is refused or the path would not fit 260
/// characters.
std::u16string GetCapturePresetPath(const std::u16string& name);

/// Empties `names` and lists the base name of every ".vcp" file of the preset folder
/// and its sub-folders, in the order the search finds them (a name ending in ".vcp"
/// once more loses that too). Returns the count.
int32_t EnumerateCapturePresets(std::vector<std::u16string>& names);

/// Writes the preset file at the program path `path`: beside it first, then in its
/// place, so a failed write leaves the old file; what stands there and is not a
/// regular file is never replaced. False on failure.
bool WriteCapturePreset(const CapturePresetRecord& record, const char16_t* path);
/// Reads the preset file at `path`: the magic, the size 552 and a whole record whose
/// fields are in range; anything else gives false with `record` untouched (`error`,
/// when given, says why).
bool ReadCapturePreset(CapturePresetRecord& record, const char16_t* path, std::string* error = nullptr);
/// Whether every field of a record is in range (the indexes from -1 to 9999, the
/// record format 0 to 3, the frame rate's parts from 0 to 1,000,000 and its drop flag
/// 0 or 1, the standard from -1 to 18, the device name terminated within 256
/// characters). `error` (when given) names the first field that is not.
bool IsCapturePresetValid(const CapturePresetRecord& record, std::string* error = nullptr);

/// Bytes a second that recording at this format takes: the frame rate (0 when its
/// denominator is 0) x the 4:2:2 line pitch x the height, then by record format: 0 as
/// it is, 1 (DV25) 3,600,000, 2 (M-JPEG) by quality (90 and above /2.5, 80-89 /3.5,
/// 60-79 /4.5, 50-59 /5, below 50 /6: a higher quality never takes less), 3 (lossless)
/// /2, any other logged "Illegal video format" and as it is.
int64_t EstimateVideoBytesPerSecond(const FrameRate& rate, int32_t width, int32_t height, int32_t bitCount,
                                    int32_t recordFormat, int32_t jpegQuality);
