// SgIoCdDevice: a CD drive of this system (/dev/sr0 and its kin), reached through the
// kernel's SCSI pass-through (SG_IO) with the same command blocks the reader builds;
// the system's audio read is CDROMREADAUDIO and the table of contents comes from
// CDROMREADTOCHDR and CDROMREADTOCENTRY.
//
// The device is opened for reading and writing when the user may (members of the
// "cdrom" group may), else for reading only; the kernel then lets only the commands
// that read through, so speed and mode-page settings fail as refused commands.
// Vendor command blocks (0xD8, 0xD4) pass only for users with raw I/O rights, which the
// program never asks for: a drive that refuses them reads through READ CD.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/CdDevice.h"

struct sg_io_hdr;

namespace plat {

/// How long one command may take before the kernel aborts it.
constexpr uint32_t kScsiTimeoutMs = 10000;

/// Fills the pass-through header for one command (the sense buffer takes up to
/// `senseLength` bytes, at most 255).
void FillSgIoHeader(sg_io_hdr* header, const uint8_t* cdb, uint32_t cdbLength, ScsiDirection direction, void* data,
                    uint32_t dataLength, uint8_t* sense, uint32_t senseLength);

class SgIoCdDevice final : public CdDevice {
 public:
  /// Opens `path`; null with `*error` (errno) when it cannot be opened at all.
  static std::unique_ptr<CdDevice> Open(const std::string& path, int* error);
  ~SgIoCdDevice() override;

  bool Execute(const uint8_t* cdb, uint32_t cdbLength, ScsiDirection direction, void* data, uint32_t dataLength,
               ScsiOutcome* outcome = nullptr) override;
  bool GetMaxTransfer(uint32_t* bytes) override;
  uint32_t ReadAudioSectors(int32_t lba, uint32_t count, void* buffer, uint32_t bufferLength) override;
  bool ReadToc(uint8_t* toc) override;
  const std::string& GetPath() const override { return m_path; }
  bool IsReadOnly() const { return m_readOnly; }

 private:
  SgIoCdDevice(int fd, std::string path, bool readOnly) : m_fd(fd), m_path(std::move(path)), m_readOnly(readOnly) {}
  int m_fd;
  std::string m_path;
  bool m_readOnly;
};

/// True when `path` names a CD block device of this system.
bool IsCdBlockDevice(const std::string& path);

}  // namespace plat
