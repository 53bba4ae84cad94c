// CdDriveRecord: one CD drive as the CD reader lists it and the drive settings keep
// it, 92 bytes in a fixed little-endian layout (the options file stores it as it is):
//
//   0 drive (letter index 'a' = 0 in pass-through mode, the target on the ASPI bus)
//   4 LUN   8 host adapter (pass-through: the ordinal among the CD drives found)
//  12 vendor row  16 sectors per read  20 (3)  24 found by (0 letters, 2 ASPI)
//  28 vendor text (8 + NUL)  37 product text or drive name (16 + NUL)  54 padding
//  56 read rate chosen (bytes/s, 0 default)  60 (1) 64 (2) 68 (5) 72 (0)
//  76 extended error detection  80 reduce the rate on errors  84 (0)  88 list index
//
// "ASPIOptions.opt", in the program's Debug folder, holds the command-reads switch as
// a 32-bit integer followed by one record, nothing else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct CdDriveRecord {
  static constexpr std::size_t kBytes = 92;
  static constexpr int32_t kNoVendorRow = 22;

  int32_t drive = -1;
  int32_t lun = 0;
  int32_t adapter = 0;
  int32_t vendorRow = kNoVendorRow;
  int32_t sectorsPerRead = 26;
  int32_t constant3 = 3;
  int32_t foundBy = 0;
  char vendor[9] = {};
  char product[17] = {};
  uint8_t padding[2] = {};
  int32_t readRate = 0;
  int32_t constant1 = 1;
  int32_t constant2 = 2;
  int32_t constant5 = 5;
  int32_t constant0 = 0;
  int32_t extendedErrorDetection = 0;
  int32_t reduceRateOnErrors = 0;
  int32_t reserved = 0;
  int32_t listIndex = 0;

  /// The 92 stored bytes.
  void ToBytes(uint8_t* out) const;
  /// The record of 92 stored bytes. Texts always end within their fields.
  static CdDriveRecord FromBytes(const uint8_t* bytes);
};

/// The options file's path: "ASPIOptions.opt" in the program's Debug folder.
std::u16string GetCdOptionsPath();
/// Reads the options file at `nativePath`: false (and nothing changed) when it is
/// missing, unreadable or shorter than 96 bytes.
bool LoadCdOptions(const std::string& nativePath, int32_t* commandReads, CdDriveRecord* record);
/// Writes the options file in the place of `nativePath`, whole or not at all; false with
/// a message in `error` when it cannot.
bool SaveCdOptions(const std::string& nativePath, int32_t commandReads, const CdDriveRecord& record,
                   std::string* error = nullptr);
