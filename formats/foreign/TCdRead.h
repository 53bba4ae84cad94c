// TCdRead: the audio CD reader. It finds the machine's CD drives, tells each drive's
// maker and model from its INQUIRY answer, and from them chooses the command family
// (the read type of the drive's vendor row) with which raw CD-DA sectors are read and
// the read rate is queried and set. It reads raw sectors (2,352 bytes each) on request.
//
// It reaches the drives in one of two ways, fixed when it is made:
//   - pass-through: each CD drive letter of the drive table is opened as a device and
//     command blocks go straight to it (the way on every real system here);
//   - ASPI: the drives are found by walking the host adapters, targets and LUNs of the
//     ASPI layer, when one is installed (the simulated bus), and commands go as request
//     blocks that complete through the reader's event.
// Besides the command reads, the system's own audio read can fetch sectors; the
// process-wide command-reads switch chooses between the two for the CD audio reader.
//
// Read rates are bytes per second, 1x = 176,400; -1 stands for the drive's maximum and
// -2 for a setting the drive reports by a code without a rate; 0 is no rate known and,
// given to SetCdRate, leaves the drive as it is.
//
// There is at most one reader in the process (SetCdReader). It has no lock: the drive
// settings and the CD audio reader call it one at a time (the audio reader under the
// shared buffer's lock).
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "formats/foreign/CdDriveRecord.h"
#include "platform/CdDevice.h"

namespace plat {
class EventObject;
namespace aspi {
class Layer;
}
}  // namespace plat

class TCdRead {
 public:
  static constexpr int kMaxDrives = 34;
  static constexpr int kVendorRows = 22;
  static constexpr int kMaxRates = 255;
  static constexpr int32_t kRateError = 259;
  static constexpr int32_t kOneX = 176400;
  static constexpr int32_t kSectorBytes = 2352;
  static constexpr uint32_t kAspiTimeoutMs = 10000;

  /// What the reader asks of the system; tests give other answers.
  struct Environment {
    uint64_t physicalMemory = 0;  ///< bytes; 0 asks the system
    bool useAspi = true;          ///< take the ASPI layer when one is installed
  };

  /// Builds the reader from the saved drive record and enumerates the drives.
  explicit TCdRead(const CdDriveRecord& saved);
  TCdRead(const CdDriveRecord& saved, const Environment& environment);
  ~TCdRead();
  TCdRead(const TCdRead&) = delete;
  TCdRead& operator=(const TCdRead&) = delete;

  // Creation and drives ---------------------------------------------------------------
  void LoadAspi();
  void BuildVendorTable();
  void EnumerateDrives();
  /// The first listed drive whose first field is `index` becomes the current drive.
  CdDriveRecord SelectDriveByLetter(int32_t index);
  /// Opens the drive of `letter`; null when it cannot be (reported to the user once).
  std::unique_ptr<plat::CdDevice> OpenDriveHandle(char letter);
  /// Holds `handle` in place of the one held; a null handle turns command reads off.
  void SetDriveHandle(std::unique_ptr<plat::CdDevice> handle);
  bool ReopenDriveHandle();
  void CloseDriveHandle();
  /// The held device (pass-through mode); null when none.
  plat::CdDevice* GetDriveHandle() const { return m_device.get(); }
  int32_t FindRowByVendor(const char* vendor) const;
  int32_t FindRowByReadType(int32_t type) const;
  static int32_t GetModelNumber(const char* text);

  // Commands ---------------------------------------------------------------------------
  bool ExecuteCommand(int32_t adapter, int32_t target, int32_t lun, plat::ScsiDirection direction, const uint8_t* cdb,
                      uint32_t cdbLength, void* data, uint32_t dataLength);
  bool AbortCommand(void* request);
  bool HostAdapterInquiry(int32_t adapter, char* managerId, char* identifier, uint8_t* unique);
  int32_t GetDeviceType(int32_t adapter, int32_t target, int32_t lun);
  /// INQUIRY: the device type byte (31 when it fails), texts of 9, 17 and 5 bytes.
  int32_t Inquiry(int32_t adapter, int32_t target, int32_t lun, char* vendor, char* product, char* revision,
                  int32_t* ansiVersion);
  bool TestUnitReady();
  bool ModeSense6(uint8_t page, uint8_t length, uint8_t* buffer);
  bool ModeSense10(uint8_t* buffer);
  bool NecModeSense(uint8_t* buffer);
  bool ModeSelect6(uint8_t* buffer, uint8_t length);
  bool NecModeSelect(uint8_t* buffer);
  bool GetMaxTransfer(plat::CdDevice* handle, uint32_t* length);

  // Reading ----------------------------------------------------------------------------
  /// Reads `count` raw sectors from `lba` by command into `buffer`. A refused read is
  /// tried again with one sector fewer, down to one; `*sectorsRead` (when given) tells
  /// how many the successful read holds.
  bool ReadSectors(int32_t lba, int32_t count, void* buffer, uint32_t bufferLength, int32_t* sectorsRead = nullptr);
  /// Reads `count` raw sectors with the system's audio read on `device`; with `retry`
  /// a read that delivers nothing is tried with one sector fewer. A read that delivers
  /// some but not all of its sectors fails.
  static bool RawReadSectors(void* buffer, uint32_t bufferLength, plat::CdDevice* device, int32_t lba, int32_t count,
                             bool retry, int32_t* sectorsRead = nullptr);
  /// The table of contents, 804 bytes (4-byte header, 8-byte entries with MSF addresses).
  bool GetCdToc(uint8_t* buffer);

  // Read rates -------------------------------------------------------------------------
  int32_t GetCdRate();
  void SetCdRate(int32_t rate);
  void ListCdRates();
  uint8_t GetRateCount() const { return m_rateCount; }
  int32_t GetRate(int32_t index) const;
  int32_t TakeError();
  /// The MMC set-rate loop: sends `cdb` with the rate in kB/s in bytes 2-3, stepping by
  /// 1 kB/s up to three tries until the drive reports the rate asked; the rate it reports.
  int32_t SetRateMmc(uint8_t* cdb, int32_t rate);
  /// Plextor model class (0-7) from the product text at positions 10-15.
  static int32_t GetPlextorClass(const CdDriveRecord& record);
  /// The rate of Plextor speed code `code` for `plextorClass`; -1 for a code outside it.
  static int32_t PlextorCodeToRate(int32_t plextorClass, int32_t code);
  /// The speed code of `rate` for `plextorClass`; -1 when the class has none for it.
  static int32_t PlextorRateToCode(int32_t plextorClass, int32_t rate);

  // State ------------------------------------------------------------------------------
  bool IsPassThrough() const { return m_passThrough; }
  int32_t GetDriveCount() const { return m_driveCount; }
  int32_t GetAdapterCount() const { return m_adapterCount; }
  const CdDriveRecord& GetDrive(int32_t index) const;
  const CdDriveRecord& GetCurrentDrive() const { return m_current; }
  /// The settings write the user's choices into the current drive.
  void SetCurrentDrive(const CdDriveRecord& record) { m_current = record; }
  const char* GetVendorName(int32_t row) const;
  /// The read type of the current drive's row (an unknown row reads as an MMC drive).
  int32_t GetReadType() const;
  int32_t GetReadTypeOfRow(int32_t row) const;
  uint32_t GetMaxTransferOf(int32_t slot) const;
  /// Commands sent since the reader was made (reads, retries and rate commands).
  uint64_t GetCommandCount() const { return m_commandCount; }
  /// How long an ASPI command may stay pending before it is aborted.
  void SetAspiTimeout(uint32_t ms) { m_aspiTimeoutMs = ms; }

 private:
  void EnumeratePassThrough();
  void EnumerateAspi();
  /// Lists a drive that INQUIRY answered; false when the list is full.
  bool ListDrive(int32_t first, int32_t lun, int32_t adapter, int32_t foundBy, uint32_t maxTransfer,
                 const char* vendor, const char* product, int32_t ansiVersion);
  /// A command to the current drive.
  bool Command(plat::ScsiDirection direction, const uint8_t* cdb, uint32_t cdbLength, void* data, uint32_t dataLength);
  uint8_t LunBits() const { return uint8_t((m_current.lun & 7) << 5); }
  bool ProductHas2000Or4020() const;
  void AppendRate(int32_t rate);
  bool HasRate(int32_t rate) const;

  int32_t m_driveCount = 0;
  int32_t m_adapterCount = 0;
  bool m_passThrough = true;
  CdDriveRecord m_current;
  std::array<CdDriveRecord, kMaxDrives> m_drives{};
  char m_vendorNames[kVendorRows][9] = {};
  int32_t m_readTypes[kVendorRows] = {};
  std::array<uint32_t, kMaxDrives> m_maxTransfer{};
  std::array<int32_t, kMaxRates> m_rates{};
  uint8_t m_rateCount = 0;
  int32_t m_error = 0;
  std::unique_ptr<plat::CdDevice> m_device;
  std::shared_ptr<plat::EventObject> m_event;

  Environment m_environment;
  plat::aspi::Layer* m_aspi = nullptr;
  uint32_t m_aspiTimeoutMs = kAspiTimeoutMs;
  uint64_t m_commandCount = 0;
};

/// The process-wide reader (null when there is none); it is not owned here.
TCdRead* GetCdReader();
void SetCdReader(TCdRead* reader);
/// The command-reads switch: 1 reads through the reader's commands, 0 through the
/// system's audio read.
int32_t GetCdCommandReads();
void SetCdCommandReads(int32_t on);

/// The CD audio reader's entry: reads `count` raw sectors from `lba` into the shared CD
/// read buffer (from its start), by command through the process-wide reader or with the
/// system's audio read on `device`. True when sectors lie there; `*sectorsRead` tells
/// how many (fewer than `count` when the drive served only a shorter read). The caller
/// holds the shared buffer's lock.
bool ReadCdSectors(int32_t count, int32_t lba, plat::CdDevice* device, int32_t* sectorsRead);
