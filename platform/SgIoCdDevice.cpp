/*
 * Drives an optical drive through ioctl calls on the one descriptor that Open obtains and the
 * destructor closes. Execute checks a command block, has FillSgIoHeader describe it to the kernel,
 * and turns the reply into a ScsiOutcome. ReadAudioSectors and ReadToc use the kernel's CD-ROM
 * calls instead and assemble their results in the caller's buffer.
 */
#include "platform/SgIoCdDevice.h"

#include <fcntl.h>
#include <linux/cdrom.h>
#include <linux/fs.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace plat {

namespace {
constexpr int kScsiCdromMajor = 11;  // sr
constexpr uint32_t kSenseBytes = 32;
constexpr int kAudioFramesPerCall = 75;  // the kernel's limit for one CDROMREADAUDIO
}  // namespace

void FillSgIoHeader(sg_io_hdr* header, const uint8_t* cdb, uint32_t cdbLength, ScsiDirection direction, void* data,
                    uint32_t dataLength, uint8_t* sense, uint32_t senseLength) {
  std::memset(header, 0, sizeof(*header));
  header->interface_id = 'S';
  switch (direction) {
    case ScsiDirection::kIn:
      header->dxfer_direction = SG_DXFER_FROM_DEV;
      break;
    case ScsiDirection::kOut:
      header->dxfer_direction = SG_DXFER_TO_DEV;
      break;
    case ScsiDirection::kNone:
      header->dxfer_direction = SG_DXFER_NONE;
      break;
  }
  // Whatever buffer the caller passed, a command without data must reach the kernel with no
  // pointer and a length of zero.
  if (direction == ScsiDirection::kNone) {
    data = nullptr;
    dataLength = 0;
  }
  header->cmd_len = static_cast<unsigned char>(cdbLength);
  header->cmdp = const_cast<unsigned char*>(cdb);
  header->dxferp = data;
  header->dxfer_len = dataLength;
  header->sbp = sense;
  header->mx_sb_len = static_cast<unsigned char>(std::min<uint32_t>(senseLength, 255));
  header->timeout = kScsiTimeoutMs;
}

// stat follows symbolic links, so a link to the drive's node passes as well.
bool IsCdBlockDevice(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISBLK(st.st_mode) && int(major(st.st_rdev)) == kScsiCdromMajor;
}

std::unique_ptr<CdDevice> SgIoCdDevice::Open(const std::string& path, int* error) {
  // Non-blocking: a drive without a disc still opens.
  bool readOnly = false;
  int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  // Only a refusal of write access is worth a second try. Any other failure keeps its errno from
  // the first open; after a second try the errno of that one is reported.
  if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) {
    fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    readOnly = true;
  }
  if (fd < 0) {
    if (error != nullptr) *error = errno;
    return nullptr;
  }
  return std::unique_ptr<CdDevice>(new SgIoCdDevice(fd, path, readOnly));
}

SgIoCdDevice::~SgIoCdDevice() {
  if (m_fd >= 0) ::close(m_fd);
}

bool SgIoCdDevice::Execute(const uint8_t* cdb, uint32_t cdbLength, ScsiDirection direction, void* data,
                           uint32_t dataLength, ScsiOutcome* outcome) {
  ScsiOutcome local;
  ScsiOutcome& result = outcome != nullptr ? *outcome : local;
  // Cleared first, so an outcome object used again carries nothing over from an earlier command.
  result = ScsiOutcome();
  if (cdb == nullptr || cdbLength < 6 || cdbLength > 16 || (dataLength > 0 && data == nullptr)) {
    result.error = EINVAL;
    return false;
  }
  uint8_t sense[kSenseBytes] = {};
  sg_io_hdr header;
  FillSgIoHeader(&header, cdb, cdbLength, direction, data, dataLength, sense, sizeof(sense));
  int rc;
  do {
    rc = ::ioctl(m_fd, SG_IO, &header);
  } while (rc < 0 && errno == EINTR);
  if (rc < 0) {
    result.error = errno;
    return false;
  }
  result.status = header.status;
  // Index 13 is the last byte read below, so shorter sense data is left out and the three fields
  // keep their defaults.
  if (header.sb_len_wr >= 14) {
    // Fixed-format sense data.
    result.senseKey = sense[2] & 0x0F;
    result.asc = sense[12];
    result.ascq = sense[13];
  }
  // resid is the part of the buffer that was not moved: 2352 bytes asked with resid 352 gives 2000
  // transferred. The clamp keeps an odd value from pushing the count below zero or above the
  // request.
  const int resid = std::clamp(header.resid, 0, int(header.dxfer_len));
  result.transferred = header.dxfer_len - uint32_t(resid);
  if (header.host_status != 0 || (header.driver_status & 0x0F) != 0) {
    result.error = EIO;
    return false;
  }
  return (header.info & SG_INFO_OK_MASK) == SG_INFO_OK && result.status == kScsiGood;
}

bool SgIoCdDevice::GetMaxTransfer(uint32_t* bytes) {
  unsigned short sectors = 0;  // 512-byte units
  if (::ioctl(m_fd, BLKSECTGET, &sectors) != 0 || sectors == 0) return false;
  *bytes = uint32_t(sectors) * 512u;
  return true;
}

// Returns the bytes of the calls that succeeded, so a short result means a failure part-way. For
// 100 sectors the calls take 75 and 25; if the second fails, 75 sectors are reported. The size
// check multiplies in 64 bits so that a large count cannot wrap round and pass.
uint32_t SgIoCdDevice::ReadAudioSectors(int32_t lba, uint32_t count, void* buffer, uint32_t bufferLength) {
  if (buffer == nullptr || count == 0 || uint64_t(count) * kCdSectorBytes > bufferLength) return 0;
  uint8_t* out = static_cast<uint8_t*>(buffer);
  uint32_t done = 0;
  while (done < count) {
    const int frames = int(std::min<uint32_t>(count - done, kAudioFramesPerCall));
    cdrom_read_audio request;
    std::memset(&request, 0, sizeof(request));
    request.addr.lba = lba + int32_t(done);
    request.addr_format = CDROM_LBA;
    request.nframes = frames;
    request.buf = out + std::size_t(done) * kCdSectorBytes;
    int rc;
    do {
      rc = ::ioctl(m_fd, CDROMREADAUDIO, &request);
    } while (rc < 0 && errno == EINTR);
    if (rc != 0) break;
    done += uint32_t(frames);
  }
  return done * kCdSectorBytes;
}

bool SgIoCdDevice::ReadToc(uint8_t* toc) {
  cdrom_tochdr header;
  if (::ioctl(m_fd, CDROMREADTOCHDR, &header) != 0) return false;
  const int first = header.cdth_trk0;
  const int last = header.cdth_trk1;
  // With at most 99 tracks and the lead-out, the table ends by byte 4 + 100 * 8 = 804.
  if (first < 1 || last < first || last > 99) return false;
  std::memset(toc, 0, kCdTocBytes);
  std::size_t at = 4;
  auto entry = [&](int track) {
    cdrom_tocentry e;
    std::memset(&e, 0, sizeof(e));
    e.cdte_track = uint8_t(track);
    e.cdte_format = CDROM_MSF;
    if (::ioctl(m_fd, CDROMREADTOCENTRY, &e) != 0) return false;
    // ADR goes in the high half and control in the low half: ADR 1 with control 4 gives 0x14.
    toc[at + 1] = uint8_t((e.cdte_adr & 0x0F) << 4 | (e.cdte_ctrl & 0x0F));
    toc[at + 2] = uint8_t(track);
    toc[at + 5] = e.cdte_addr.msf.minute;
    toc[at + 6] = e.cdte_addr.msf.second;
    toc[at + 7] = e.cdte_addr.msf.frame;
    at += 8;
    return true;
  };
  for (int track = first; track <= last; ++track) {
    if (!entry(track)) return false;
  }
  if (!entry(CDROM_LEADOUT)) return false;
  // The length does not count its own two bytes and is known only now. Two tracks and the lead-out
  // leave at = 28, so 26 is stored, high byte first.
  toc[0] = uint8_t((at - 2) >> 8);
  toc[1] = uint8_t(at - 2);
  toc[2] = uint8_t(first);
  toc[3] = uint8_t(last);
  return true;
}

}  // namespace plat
