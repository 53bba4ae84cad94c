// SimulatedCdDrive: a CD drive with a disc in it, the disc being a BIN/CUE image, for
// the tests, the benchmarks and the developer tool (this machine has no drive). It
// answers the commands the CD reader sends as a drive of the configured make does:
//
//   TEST UNIT READY, INQUIRY (vendor, product, revision, ANSI version, device type);
//   MODE SENSE(6) of pages 0x2A (capabilities, with the current read speed), 0x23,
//   0x20 and 0x31 (the vendors' speed pages), MODE SENSE(10) of page 0x2A, and MODE
//   SELECT(6) of 0x23, 0x20 and 0x31; the NEC pair 0xCA / 0xC5; SET CD SPEED (0xBB),
//   which runs the drive at the fastest of its speeds not above the one asked for;
//   READ(10), READ CD (0xBE) and the vendor reads 0xD8 and 0xD4, all delivering raw
//   2,352-byte sectors; READ TOC (format 0, LBA or MSF addresses).
//
// Commands whose data would pass the transfer limit are refused as a host adapter
// refuses them. Faults can be injected: reads of more than a number of sectors
// refused, a range of unreadable sectors, failing speed commands, an audio read that
// stops short, no disc, an open refused with an errno, commands that never complete
// (on the simulated ASPI bus). Every command block is counted and the most recent
// ones kept, so tests see exactly what was sent.
//
// Thread safety: every operation takes the drive's own lock.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/CdDevice.h"

namespace plat {

/// A BIN/CUE image: its tracks and where their sectors lie in its files.
struct CdImage {
  struct Track {
    int32_t number = 0;
    bool audio = true;
    uint8_t control = 0;  ///< the TOC's control bits (4 data, 2 copy, 1 pre-emphasis, 8 four channels)
    int32_t startLba = 0;  ///< INDEX 01
  };
  struct File {
    std::string path;
    int32_t firstLba = 0;
    int32_t sectors = 0;
  };
  std::vector<Track> tracks;
  std::vector<File> files;
  int32_t leadOutLba = 0;
};

/// Reads the cue sheet at `cuePath`: FILE (BINARY, beside the sheet), TRACK (AUDIO,
/// MODE1/2352, MODE2/2352), INDEX 00/01, FLAGS; REM, CATALOG, TITLE, PERFORMER,
/// SONGWRITER, ISRC and CDTEXTFILE are passed over. False with a message in `error`
/// for anything else or anything out of order.
bool LoadCueImage(const std::string& cuePath, CdImage* image, std::string* error);

class SimulatedCdDrive : public std::enable_shared_from_this<SimulatedCdDrive> {
 public:
  struct Options {
    std::string vendor = "ORVIX";        ///< INQUIRY bytes 8-15, padded with blanks
    std::string product = "CD-ROM SIM";  ///< bytes 16-31
    std::string revision = "1.00";       ///< bytes 32-35
    int32_t ansiVersion = 5;
    uint8_t deviceType = 5;  ///< 5 CD-ROM, 4 write-once
    uint32_t maxTransfer = 65536;
    /// The speeds the drive runs at, in kB/s, ascending; it starts at the fastest.
    std::vector<int32_t> ratesKbps = {176, 353, 706, 1058, 1411, 2117, 2822, 4234, 5645, 7056};
    // Faults.
    uint32_t refuseAbove = 0;  ///< reads of more sectors are refused (0: none)
    int32_t badFirstLba = -1;  ///< reads touching badFirstLba..badLastLba fail
    int32_t badLastLba = -1;
    bool failSpeedCommands = false;  ///< mode pages and SET CD SPEED fail
    uint32_t audioReadShortBy = 0;   ///< the system's audio read delivers this many bytes fewer
    bool noDisc = false;
    int openError = 0;  ///< opening the drive fails with this errno
    bool hang = false;  ///< commands on the ASPI bus never complete
  };

  /// The drive over the image of `cuePath`; null with a message when the sheet or its
  /// files cannot be read.
  static std::shared_ptr<SimulatedCdDrive> FromCue(const std::string& cuePath, const Options& options,
                                                   std::string* error);

  SimulatedCdDrive(CdImage image, const Options& options);
  ~SimulatedCdDrive();
  SimulatedCdDrive(const SimulatedCdDrive&) = delete;
  SimulatedCdDrive& operator=(const SimulatedCdDrive&) = delete;

  bool Execute(const uint8_t* cdb, uint32_t cdbLength, ScsiDirection direction, void* data, uint32_t dataLength,
               ScsiOutcome* outcome);
  uint32_t ReadAudioSectors(int32_t lba, uint32_t count, void* buffer, uint32_t bufferLength);
  bool ReadToc(uint8_t* toc);
  uint32_t GetMaxTransfer() const;
  /// An open handle on the drive (which must be held by a shared_ptr); null with
  /// `*error` set when opening is refused.
  std::unique_ptr<CdDevice> Open(const std::string& path, int* error);

  /// Changes the options (faults, texts) of a drive in use.
  Options GetOptions() const;
  void SetOptions(const Options& options);
  const CdImage& GetImage() const { return m_image; }
  /// The speed the drive runs at now, kB/s.
  int32_t GetCurrentRateKbps() const;

  /// Commands received since the last ClearLog, and the last 4,096 of them.
  uint64_t GetCommandCount() const;
  uint64_t GetAudioReadCount() const;
  std::vector<std::vector<uint8_t>> GetRecentCommands() const;
  void ClearLog();

 private:
  bool ExecuteLocked(const uint8_t* cdb, uint32_t cdbLength, ScsiDirection direction, uint8_t* data,
                     uint32_t dataLength, ScsiOutcome* outcome);
  bool ReadRawLocked(int32_t lba, uint32_t count, uint8_t* out, ScsiOutcome* outcome);
  bool ModeSenseLocked(uint8_t page, bool tenByte, uint8_t* data, uint32_t dataLength, ScsiOutcome* outcome);
  bool ModeSelectLocked(const uint8_t* data, uint32_t dataLength, ScsiOutcome* outcome);
  uint32_t ReadTocLocked(bool msf, int32_t fromTrack, uint8_t* data, uint32_t dataLength);
  void SetSpeedLocked(int32_t kbps);
  bool FileSectorLocked(int32_t lba, uint8_t* out);

  mutable std::mutex m_lock;  // leaf
  CdImage m_image;
  Options m_options;
  std::vector<int> m_files;  // open descriptors of the image's files
  int32_t m_rateKbps = 0;
  uint8_t m_page23[8] = {};
  uint8_t m_page20[3] = {};
  uint8_t m_page31[4] = {};
  uint8_t m_necPage[12] = {};
  uint64_t m_commands = 0;
  uint64_t m_audioReads = 0;
  std::deque<std::vector<uint8_t>> m_recent;
};

}  // namespace plat
