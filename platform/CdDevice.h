// CD drives as the program reaches them. A drive letter of the drive table names a CD
// drive when its mapping is a CD device (a block device such as /dev/sr0, reached
// through the kernel's SCSI pass-through) or a BIN/CUE image, which a simulated drive
// serves; a simulated drive with options of its own (vendor, rates, faults) can also be
// installed on a letter ahead of the table, as the tests and the developer tool do.
//
// An open drive takes SCSI and MMC command blocks, reads CD-DA sectors through the
// system's own audio read and gives the disc's table of contents in the 804-byte
// layout the program keeps (a 4-byte header, then 8-byte entries with MSF addresses).
//
// Opening never asks for more rights than a member of the "cdrom" group has.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace plat {

class SimulatedCdDrive;

/// Which way a command's data goes.
enum class ScsiDirection : uint8_t { kNone, kIn, kOut };

constexpr uint32_t kCdSectorBytes = 2352;
constexpr std::size_t kCdTocBytes = 804;
/// SCSI status bytes.
constexpr uint8_t kScsiGood = 0x00;
constexpr uint8_t kScsiCheckCondition = 0x02;

/// The outcome of one command, beyond success.
struct ScsiOutcome {
  uint8_t status = kScsiGood;  ///< SCSI status byte
  uint8_t senseKey = 0;
  uint8_t asc = 0;
  uint8_t ascq = 0;
  uint32_t transferred = 0;  ///< bytes of data moved
  int error = 0;             ///< errno when the command could not be sent at all
};

/// One open CD drive (the handle of the pass-through mode).
class CdDevice {
 public:
  virtual ~CdDevice() = default;
  /// Sends one command block and waits for it; true when it completed with GOOD status.
  virtual bool Execute(const uint8_t* cdb, uint32_t cdbLength, ScsiDirection direction, void* data,
                       uint32_t dataLength, ScsiOutcome* outcome = nullptr) = 0;
  /// The largest data transfer of one command, in bytes; false when the system does
  /// not say.
  virtual bool GetMaxTransfer(uint32_t* bytes) = 0;
  /// Reads `count` CD-DA sectors from `lba` with the system's audio read; the bytes
  /// delivered (fewer than count x 2352 when the read stopped early). Nothing is read
  /// when `bufferLength` cannot hold the sectors.
  virtual uint32_t ReadAudioSectors(int32_t lba, uint32_t count, void* buffer, uint32_t bufferLength) = 0;
  /// The table of contents, 804 bytes; false when the disc or drive gives none.
  virtual bool ReadToc(uint8_t* toc) = 0;
  /// The device or image path, for messages.
  virtual const std::string& GetPath() const = 0;
};

/// Installs `drive` on `letter` ahead of the drive table; null removes it. The drive
/// is shared: every handle opened on the letter addresses the same drive.
void InstallSimulatedCdDrive(char letter, std::shared_ptr<SimulatedCdDrive> drive);
/// Removes every installed simulated drive.
void RemoveSimulatedCdDrives();

/// The letters that name a drive of any kind (installed simulated drives and the
/// drive table's mappings), in alphabetical order, in lower case.
std::vector<char> GetLogicalDriveLetters();
/// True when `letter` is a CD drive: a simulated drive is installed on it, or its
/// mapping names a CD block device or a ".cue" file.
bool IsCdDriveLetter(char letter);
/// What the CD drive of `letter` is reached through, for messages ("/dev/sr0"); empty
/// when the letter names no CD drive.
std::string GetCdDrivePath(char letter);

/// Opens the CD drive of `letter`. Null when it cannot be opened: `*error` is the
/// errno (ENODEV when the letter names no CD drive) and `*path` what was opened.
std::unique_ptr<CdDevice> OpenCdDrive(char letter, int* error = nullptr, std::string* path = nullptr);

}  // namespace plat
