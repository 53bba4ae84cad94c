/*
 * Finds the CD drives, sends them SCSI commands, reads their audio sectors and table of contents,
 * and queries and sets their read rate. Construction picks one of two routes, an ASPI layer or a
 * handle on the drive itself, then lists the drives and settles m_current. Command sends to
 * m_current over the chosen route, and the read type of its vendor row picks the command form for
 * reads and rates. The rate methods report failure through m_error, which TakeError reads and
 * clears, so a caller checks it after each step. The free function at the end chooses between
 * command reads and the system's own read.
 */
#include "formats/foreign/TCdRead.h"

#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bitset>
#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>

#include "base/Log.h"
#include "formats/foreign/CdAudioFile.h"
#include "platform/AspiLayer.h"
#include "platform/WaitObjects.h"
#include "runtime/VUI.h"

namespace {

// Not an owner: whoever creates the reader also destroys it, and the destructor takes its own
// pointer out of here.
std::atomic<TCdRead*> g_cdReader{nullptr};
// Nonzero sends CD reads through TCdRead's commands; it is set to 0 when a drive handle cannot be
// opened.
std::atomic<int32_t> g_commandReads{1};

constexpr uint64_t kSixteenSectors = 37632;  // bytes of 16 sectors
constexpr int32_t kMinSectorsPerRead = 26;
constexpr int32_t kMaxSectorsPerRead = 446;
constexpr int32_t kUnknownRowReadType = 9;  // a drive of no listed make is taken as an MMC drive
// In bytes per second. Divided by 1000 it gives 65532, which still fits the 16-bit speed field
// that SetRateMmc fills.
constexpr int32_t kProbeStart = 65532000;

// The name is blank-padded to the eight bytes of an INQUIRY vendor field. The read type selects
// the read command in ReadSectors and the mode page in the rate methods.
struct VendorRow {
  const char* name;
  int32_t readType;
};

// Row order matters: FindRowByReadType takes the first row of a type, so type 4 gives "ATAPI   ",
// type 5 "TOSHNEW " and type 9 "CyberDrv".
constexpr VendorRow kVendorTable[TCdRead::kVendorRows] = {
    {"TOSHIBA ", 0}, {"SONY    ", 1}, {"NEC     ", 2}, {"HITACHI ", 1}, {"YAMAHA  ", 1}, {"PIONEER ", 1},
    {"IBM     ", 1}, {"PLEXTOR ", 8}, {"PHILIPS ", 3}, {"GRUNDIG ", 3}, {"HP      ", 3}, {"IMS     ", 3},
    {"MITSUMI ", 3}, {"ATAPI   ", 4}, {"TOSHNEW ", 5}, {"RICOH   ", 6}, {"MATSHITA", 7}, {"PLASMON ", 3},
    {"KODAK   ", 3}, {"TEAC    ", 1}, {"CyberDrv", 9}, {"MMC-2   ", 9},
};

/// Plextor speed codes by class: multiples of 1x (-2: a code without a rate).
struct PlextorRow {
  // How many leading entries of multiple are valid; codes from this number up are rejected, so the
  // zero filler is not read as a rate.
  int32_t codes;
  int32_t multiple[7];
  int32_t highest;  // the code of the maximum
};

// Indexed by the result of GetPlextorClass. In row 3, for example, code 5 stands for 12x and is
// also the highest.
constexpr PlextorRow kPlextorRows[8] = {
    {3, {1, 2, 4}, 2},
    {3, {1, 4, 6}, 2},
    {4, {1, 2, 4, 8}, 3},
    {6, {1, 2, 4, 8, 8, 12}, 5},
    {7, {1, 2, 4, 8, 8, -2, 12}, 6},
    {7, {1, 2, 4, 8, 8, 8, 14}, 6},
    {0, {}, 0},  // class 6 speaks MMC
    {7, {1, 2, 4, 8, 8, 10, 17}, 6},
};

/// The rate-to-code entries of each class (the first code of a multiple wins, except
/// the ones the classes skip: 8x is code 3, never the second 8x).
int32_t PlextorSetCode(int32_t plextorClass, int32_t multiple) {
  const PlextorRow& row = kPlextorRows[plextorClass];
  for (int32_t code = 0; code < row.codes; ++code) {
    if (row.multiple[code] == multiple) return code;
  }
  return -1;
}

void CdPutBe32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

// The result is signed, so an address before the start of the disc survives: FF FF FF 6A gives
// -150.
int32_t CdBe32(const uint8_t* p) {
  return int32_t(uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]));
}

int32_t CdBe16At(const uint8_t* buffer, int at) { return int32_t(buffer[at]) << 8 | buffer[at + 1]; }

// Cuts the text to fit and terminates it. The capacity must be at least 1, since capacity - 1
// would wrap at 0.
void CdCopyText(char* out, std::size_t capacity, const uint8_t* from, std::size_t count) {
  const std::size_t n = std::min(capacity - 1, count);
  std::memcpy(out, from, n);
  out[n] = 0;
}

/// The system's physical memory in bytes.
uint64_t CdSystemMemory() {
  // sysconf gives -1 for a value it cannot tell; the 0 returned then makes ListDrive fall back to
  // its minimum sector count.
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long size = ::sysconf(_SC_PAGESIZE);
  return pages > 0 && size > 0 ? uint64_t(pages) * uint64_t(size) : 0;
}

/// A drive that cannot be opened is told to the user once; later failures are logged.
void ReportOpenFailure(char letter, const std::string& path, int error) {
  static std::mutex lock;
  static std::bitset<26> told;
  // The letter must already be lower case, 'a' to 'z', or the index leaves the 26 bits;
  // OpenDriveHandle folds it first.
  const std::size_t index = std::size_t(letter - 'a');
  bool first = false;
  {
    // The lock covers only the flag and is released before the user is warned, so another thread's
    // failure does not wait on the message.
    std::lock_guard<std::mutex> hold(lock);
    first = !told[index];
    told[index] = true;
  }
  const char* why = std::strerror(error);
  if (!first) {
    LogMessage("Cd Read: cannot open %c: (%s): %s", letter - 'a' + 'A', path.c_str(), why);
    return;
  }
  UserWarning(
      u"Cd Read: cannot open drive %hc: (%hs): %hs\nMake sure you have a valid CD Drive installed and that you may read "
      u"it (members of the \"cdrom\" group may).\nCD reading is off until then.",
      char(letter - 'a' + 'A'), path.c_str(), why);
}

}  // namespace

TCdRead* GetCdReader() { return g_cdReader.load(std::memory_order_acquire); }
// The release store pairs with the acquire load in GetCdReader: a thread that sees the pointer
// also sees the finished object behind it.
void SetCdReader(TCdRead* reader) { g_cdReader.store(reader, std::memory_order_release); }
int32_t GetCdCommandReads() { return g_commandReads.load(std::memory_order_acquire); }
void SetCdCommandReads(int32_t on) { g_commandReads.store(on, std::memory_order_release); }

TCdRead::TCdRead(const CdDriveRecord& saved) : TCdRead(saved, Environment()) {}

// The order is needed: LoadAspi sets m_passThrough, which picks the enumeration; the saved record
// must be in m_current for the enumeration to look for it; and ListDrive searches the vendor
// table.
TCdRead::TCdRead(const CdDriveRecord& saved, const Environment& environment) : m_environment(environment) {
  LoadAspi();
  m_current = saved;
  BuildVendorTable();
  EnumerateDrives();
}

TCdRead::~TCdRead() {
  CloseDriveHandle();
  TCdRead* self = this;
  // Clears the global only while it still names this object, so a reader set later stays. The
  // local copy is needed because a failed exchange writes the value it found into it.
  g_cdReader.compare_exchange_strong(self, nullptr);
}

// Creation and drives -------------------------------------------------------------------

void TCdRead::LoadAspi() {
  // Chooses the route for the object's whole life: without an ASPI layer, commands go through
  // m_device.
  m_driveCount = 0;
  m_adapterCount = 0;
  m_aspi = m_environment.useAspi ? plat::LoadAspiLayer() : nullptr;
  if (m_aspi == nullptr) {
    m_passThrough = true;
    return;
  }
  m_passThrough = false;
  // The low byte is the number of host adapters and the next byte the status. With any status but
  // complete the count stays 0 and the ASPI enumeration finds nothing.
  const uint32_t info = m_aspi->GetSupportInfo();
  if (((info >> 8) & 0xFF) == plat::aspi::kComplete) m_adapterCount = int32_t(info & 0xFF);
}

void TCdRead::BuildVendorTable() {
  for (int32_t row = 0; row < kVendorRows; ++row) {
    std::memcpy(m_vendorNames[row], kVendorTable[row].name, 8);
    m_vendorNames[row][8] = 0;
    m_readTypes[row] = kVendorTable[row].readType;
  }
}

// Pads a short vendor with blanks and compares without regard to case, so "Sony" finds the row
// "SONY    ". A null or empty vendor becomes eight blanks and matches no row.
int32_t TCdRead::FindRowByVendor(const char* vendor) const {
  char padded[9] = "        ";
  for (std::size_t i = 0; vendor != nullptr && i < 8 && vendor[i] != 0; ++i) padded[i] = vendor[i];
  for (int32_t row = 0; row < kVendorRows; ++row) {
    if (::strncasecmp(padded, m_vendorNames[row], 8) == 0) return row;
  }
  return CdDriveRecord::kNoVendorRow;
}

int32_t TCdRead::FindRowByReadType(int32_t type) const {
  for (int32_t row = 0; row < kVendorRows; ++row) {
    if (m_readTypes[row] == type) return row;
  }
  return CdDriveRecord::kNoVendorRow;
}

// Joins all digits of the text into one number, wherever they stand: "XM-3801" gives 3801, but
// "XM-38 V1" gives 381. Long digit runs stop at INT32_MAX, and null gives 0.
int32_t TCdRead::GetModelNumber(const char* text) {
  int64_t number = 0;
  for (const char* p = text; p != nullptr && *p != 0; ++p) {
    if (*p >= '0' && *p <= '9') number = std::min<int64_t>(number * 10 + (*p - '0'), INT32_MAX);
  }
  return int32_t(number);
}

int32_t TCdRead::GetReadTypeOfRow(int32_t row) const {
  return row >= 0 && row < kVendorRows ? m_readTypes[row] : kUnknownRowReadType;
}

int32_t TCdRead::GetReadType() const { return GetReadTypeOfRow(m_current.vendorRow); }

const char* TCdRead::GetVendorName(int32_t row) const {
  return row >= 0 && row < kVendorRows ? m_vendorNames[row] : "";
}

// Out of range, this is a shared default record. Otherwise the reference points into m_drives, so
// a new enumeration changes what it shows.
const CdDriveRecord& TCdRead::GetDrive(int32_t index) const {
  static const CdDriveRecord none;
  return index >= 0 && index < m_driveCount ? m_drives[std::size_t(index)] : none;
}

// The slot is the number a record holds in its adapter field: the host adapter under ASPI, the
// running count of opened CD drives otherwise.
uint32_t TCdRead::GetMaxTransferOf(int32_t slot) const {
  return slot >= 0 && slot < kMaxDrives ? m_maxTransfer[std::size_t(slot)] : 0;
}

void TCdRead::EnumerateDrives() {
  m_driveCount = 0;
  if (m_passThrough) {
    EnumeratePassThrough();
  } else {
    EnumerateAspi();
  }
}

// The first argument becomes record.drive and depends on the route: the drive letter's position (0
// for 'a') with handles, the SCSI target under ASPI.
bool TCdRead::ListDrive(int32_t first, int32_t lun, int32_t adapter, int32_t foundBy, uint32_t maxTransfer,
                        const char* vendor, const char* product, int32_t ansiVersion) {
  if (m_driveCount >= kMaxDrives) {
    LogMessage("TCdRead - more than %d CD drives: %s %s is not listed", kMaxDrives, vendor, product);
    return false;
  }
  // A drive reporting ANSI version 0 is taken as ATAPI whatever its vendor.
  int32_t row = ansiVersion != 0 ? FindRowByVendor(vendor) : FindRowByReadType(4);
  const int32_t model = GetModelNumber(product);
  // A drive without a row skips the model adjustments. This relies on kNoVendorRow being no lower
  // than kVendorRows, as nothing else guards the index.
  if (row < kVendorRows) {
    const int32_t type = m_readTypes[row];
    // Newer models of a make can speak another command form: type 0 with model 3801 moves to the
    // type 5 row, type 1 with model 928 to the type 9 row.
    if (type == 0 && ((model >= 3801 && model <= 3999) || (model >= 5701 && model <= 9999))) {
      row = FindRowByReadType(5);
    } else if (type == 1 && ansiVersion != 0 && (model == 140 || model == 928)) {
      row = FindRowByReadType(9);
    }
  }
  const uint64_t memory = m_environment.physicalMemory != 0 ? m_environment.physicalMemory : CdSystemMemory();
  // The smaller of two bounds, a sixteenth of memory and one transfer. With 64 MiB of memory and a
  // transfer of 65536 bytes that is min(1783, 27) = 27 sectors.
  uint64_t sectors = std::min<uint64_t>(memory / kSixteenSectors, maxTransfer / uint32_t(kSectorBytes));
  if (sectors > uint64_t(kMaxSectorsPerRead)) sectors = kMaxSectorsPerRead;
  // Reached when the transfer limit or the memory size is unknown (0), or smaller than a single
  // sector.
  if (sectors == 0) sectors = kMinSectorsPerRead;
  if (m_passThrough && GetReadTypeOfRow(row) == 4) sectors = kMinSectorsPerRead;

  CdDriveRecord record;
  record.drive = first;
  record.lun = lun;
  record.adapter = adapter;
  record.vendorRow = row;
  record.sectorsPerRead = int32_t(sectors);
  record.foundBy = foundBy;
  std::snprintf(record.vendor, sizeof(record.vendor), "%s", vendor);
  std::snprintf(record.product, sizeof(record.product), "%s", product);
  record.listIndex = m_driveCount;
  m_drives[std::size_t(m_driveCount++)] = record;
  return true;
}

// Opens each CD drive in turn just long enough to identify it, then opens the chosen one to keep.
// One drive that fails to open ends the listing early, with m_current still the saved record.
void TCdRead::EnumeratePassThrough() {
  int32_t ordinal = 0;
  for (const char letter : plat::GetLogicalDriveLetters()) {
    if (!plat::IsCdDriveLetter(letter)) continue;
    std::unique_ptr<plat::CdDevice> handle = OpenDriveHandle(letter);
    if (!handle) {
      // The user was told; CD sectors are read without commands until a drive opens.
      SetCdCommandReads(0);
      return;
    }
    char vendor[9] = {}, product[17] = {}, revision[5] = {};
    int32_t ansi = 0;
    uint8_t answer[36] = {};
    // INQUIRY for the 36 standard bytes: the device type in byte 0, the version in byte 2, the
    // vendor at 8, the product at 16 and the revision at 32.
    const uint8_t cdb[6] = {0x12, 0, 0, 0, 36, 0};
    ++m_commandCount;
    // 31 is the SCSI type for no device; it stays when the command fails, so the drive is not
    // listed.
    int32_t type = 31;
    if (handle->Execute(cdb, 6, plat::ScsiDirection::kIn, answer, 36)) {
      CdCopyText(vendor, sizeof(vendor), answer + 8, 8);
      CdCopyText(product, sizeof(product), answer + 16, 16);
      CdCopyText(revision, sizeof(revision), answer + 32, 4);
      ansi = answer[2] & 0x0F;
      type = answer[0];
    }
    // 5 is a CD-ROM and 4 a write-once device. The whole byte is compared, so an answer with
    // qualifier bits set, such as 0x25, is left out.
    if (type == 5 || type == 4) {
      uint32_t max = 0;
      if (!GetMaxTransfer(handle.get(), &max)) max = 0;
      if (ordinal < kMaxDrives) m_maxTransfer[std::size_t(ordinal)] = max;
      ListDrive(letter - 'a', 0, ordinal, 0, max, vendor, product, ansi);
    }
    // Counts drives that are not listed too, which keeps the m_maxTransfer slot and the record's
    // adapter number equal.
    ++ordinal;
  }
  bool found = false;
  for (int32_t i = 0; i < m_driveCount; ++i) found = found || m_drives[std::size_t(i)].drive == m_current.drive;
  // Only the drive number is compared. When it is found, m_current stays the saved record and does
  // not take over the newly built one.
  if (!found && m_driveCount > 0) m_current = m_drives[0];
  const int32_t index = m_current.drive;
  // An index outside 0 to 25 passes 0 as the letter, which opens nothing and thereby turns command
  // reads off.
  SetDriveHandle(OpenDriveHandle(index >= 0 && index < 26 ? char('a' + index) : 0));
}

void TCdRead::EnumerateAspi() {
  // Must come before the first Inquiry: ExecuteCommand refuses to send without the event.
  m_event = plat::CreateEventObject(false, false, "CdEvent98");
  for (int32_t adapter = 0; adapter < m_adapterCount; ++adapter) {
    char manager[17] = {}, identifier[17] = {};
    uint8_t unique[16] = {};
    if (!HostAdapterInquiry(adapter, manager, identifier, unique)) continue;
    if (::strcasecmp(identifier, "fastcdmp") == 0) continue;
    // Bytes 4 to 7 of the adapter's parameters hold its largest transfer, low byte first: 00 00 01
    // 00 is 65536.
    const uint32_t max = uint32_t(unique[4]) | uint32_t(unique[5]) << 8 | uint32_t(unique[6]) << 16 |
                         uint32_t(unique[7]) << 24;
    if (adapter < kMaxDrives) m_maxTransfer[std::size_t(adapter)] = max;
    for (int32_t target = 0; target < 8; ++target) {
      for (int32_t lun = 0; lun < 8; ++lun) {
        char vendor[9] = {}, product[17] = {}, revision[5] = {};
        int32_t ansi = 0;
        const int32_t type = Inquiry(adapter, target, lun, vendor, product, revision, &ansi);
        if (type == 5 || type == 4) ListDrive(target, lun, adapter, 2, max, vendor, product, ansi);
      }
    }
  }
  bool found = false;
  for (int32_t i = 0; i < m_driveCount; ++i) found = found || m_drives[std::size_t(i)].drive == m_current.drive;
  if (!found && m_driveCount > 0) m_current = m_drives[0];
}

// Changes only m_current, and leaves it as it was for an unlisted index. The open handle still
// belongs to the earlier drive until ReopenDriveHandle runs.
CdDriveRecord TCdRead::SelectDriveByLetter(int32_t index) {
  for (int32_t i = 0; i < m_driveCount; ++i) {
    if (m_drives[std::size_t(i)].drive == index) {
      m_current = m_drives[std::size_t(i)];
      break;
    }
  }
  return m_current;
}

std::unique_ptr<plat::CdDevice> TCdRead::OpenDriveHandle(char letter) {
  // A non-letter yields null without a warning, unlike a drive that fails to open.
  if (!((letter >= 'a' && letter <= 'z') || (letter >= 'A' && letter <= 'Z'))) return nullptr;
  if (letter <= 'Z') letter = char(letter - 'A' + 'a');
  int error = 0;
  std::string path;
  std::unique_ptr<plat::CdDevice> device = plat::OpenCdDrive(letter, &error, &path);
  if (!device) ReportOpenFailure(letter, path.empty() ? std::string("no CD drive") : path, error);
  return device;
}

void TCdRead::SetDriveHandle(std::unique_ptr<plat::CdDevice> handle) {
  m_device = std::move(handle);
  if (!m_device) SetCdCommandReads(0);
}

// The result does not tell whether the drive opened; a caller has to look at m_device, as GetCdToc
// does. Under ASPI there is no handle to renew.
bool TCdRead::ReopenDriveHandle() {
  if (!m_passThrough) return true;
  // The old handle is closed before the new one is opened, so the drive is not held twice.
  m_device.reset();
  const int32_t index = m_current.drive;
  SetDriveHandle(OpenDriveHandle(index >= 0 && index < 26 ? char('a' + index) : 0));
  return true;
}

// After this ExecuteCommand fails on both routes, since one needs the device and the other the
// event.
void TCdRead::CloseDriveHandle() {
  m_device.reset();
  m_event.reset();
}

// Commands ------------------------------------------------------------------------------

bool TCdRead::ExecuteCommand(int32_t adapter, int32_t target, int32_t lun, plat::ScsiDirection direction,
                             const uint8_t* cdb, uint32_t cdbLength, void* data, uint32_t dataLength) {
  ++m_commandCount;
  if (m_passThrough) {
    return m_device && m_device->Execute(cdb, cdbLength, direction, data, dataLength);
  }
  // The length check keeps the copy below within 16 command bytes.
  if (m_aspi == nullptr || !m_event || cdbLength == 0 || cdbLength > 16) return false;
  plat::aspi::ExecuteRequest request;
  request.header.adapter = uint8_t(adapter);
  const uint8_t flag = direction == plat::ScsiDirection::kIn    ? plat::aspi::kDirectionIn
                       : direction == plat::ScsiDirection::kOut ? plat::aspi::kDirectionOut
                                                                : 0;
  request.header.flags = uint8_t(flag | plat::aspi::kEventNotify);
  request.target = uint8_t(target);
  request.lun = uint8_t(lun);
  request.bufferLength = dataLength;
  request.buffer = static_cast<uint8_t*>(data);
  request.senseLength = 14;
  request.cdbLength = uint8_t(cdbLength);
  request.postEvent = m_event.get();
  std::memcpy(request.cdb, cdb, cdbLength);
  // Drops a signal left over from an earlier command, which would otherwise end the first wait at
  // once.
  m_event->Reset();
  m_aspi->SendCommand(&request);
  // The status decides, not the event: a signal that arrives while the request is still pending
  // only leads to another wait. A wait that times out asks for an abort and leaves the loop.
  while (request.header.status == plat::aspi::kPending) {
    if (m_event->Wait(m_aspiTimeoutMs)) {
      m_event->Reset();
    } else {
      AbortCommand(&request);
      break;
    }
  }
  return request.header.status == plat::aspi::kComplete;
}

// The request must begin with a RequestHeader, as its adapter number is read through that cast.
bool TCdRead::AbortCommand(void* request) {
  if (m_aspi == nullptr || request == nullptr) return false;
  plat::aspi::AbortRequest abort;
  abort.header.adapter = static_cast<plat::aspi::RequestHeader*>(request)->adapter;
  abort.header.flags = 0;
  abort.toAbort = request;
  return m_aspi->SendCommand(&abort) == plat::aspi::kComplete;
}

// Both text buffers need 17 bytes. Only identifier is terminated here; managerId relies on the
// caller having zeroed it.
bool TCdRead::HostAdapterInquiry(int32_t adapter, char* managerId, char* identifier, uint8_t* unique) {
  if (m_aspi == nullptr) return false;
  plat::aspi::HostAdapterInquiry request;
  request.header.adapter = uint8_t(adapter);
  if (m_aspi->SendCommand(&request) != plat::aspi::kComplete) return false;
  std::memcpy(managerId, request.managerId, 16);
  std::memcpy(identifier, request.identifier, 16);
  identifier[16] = 0;
  std::memcpy(unique, request.unique, 16);
  return true;
}

int32_t TCdRead::GetDeviceType(int32_t adapter, int32_t target, int32_t lun) {
  if (m_aspi == nullptr) return 31;
  plat::aspi::GetDeviceTypeRequest request;
  request.header.adapter = uint8_t(adapter);
  request.target = uint8_t(target);
  request.lun = uint8_t(lun);
  return m_aspi->SendCommand(&request) == plat::aspi::kComplete ? request.deviceType : 31;
}

// Returns the device type, or 31 on failure, when the output arguments are left untouched. The
// buffers need 9, 17 and 5 bytes.
int32_t TCdRead::Inquiry(int32_t adapter, int32_t target, int32_t lun, char* vendor, char* product, char* revision,
                         int32_t* ansiVersion) {
  uint8_t answer[36] = {};
  // The unit number goes into the top three bits of byte 1: lun 3 gives 0x60.
  const uint8_t cdb[6] = {0x12, uint8_t((lun & 7) << 5), 0, 0, 36, 0};
  if (!ExecuteCommand(adapter, target, lun, plat::ScsiDirection::kIn, cdb, 6, answer, 36)) return 31;
  CdCopyText(vendor, 9, answer + 8, 8);
  CdCopyText(product, 17, answer + 16, 16);
  CdCopyText(revision, 5, answer + 32, 4);
  *ansiVersion = answer[2] & 0x0F;
  return answer[0];
}

bool TCdRead::Command(plat::ScsiDirection direction, const uint8_t* cdb, uint32_t cdbLength, void* data,
                      uint32_t dataLength) {
  return ExecuteCommand(m_current.adapter, m_current.drive, m_current.lun, direction, cdb, cdbLength, data,
                        dataLength);
}

bool TCdRead::TestUnitReady() {
  const uint8_t cdb[6] = {0, LunBits(), 0, 0, 0, 0};
  return Command(plat::ScsiDirection::kNone, cdb, 6, nullptr, 0);
}

// The answer starts with a 4-byte header, usually followed by an 8-byte block descriptor, so the
// rate methods look for page byte 2 at offset 14.
bool TCdRead::ModeSense6(uint8_t page, uint8_t length, uint8_t* buffer) {
  const uint8_t cdb[6] = {0x1A, LunBits(), page, 0, length, 0};
  return Command(plat::ScsiDirection::kIn, cdb, 6, buffer, length);
}

bool TCdRead::ModeSense10(uint8_t* buffer) {
  const uint8_t cdb[12] = {0x5A, LunBits(), 0x2A, 0, 0, 0, 0, 0, 34, 0, 0, 0};
  return Command(plat::ScsiDirection::kIn, cdb, 12, buffer, 34);
}

bool TCdRead::NecModeSense(uint8_t* buffer) {
  const uint8_t cdb[10] = {0xCA, uint8_t(LunBits() | 0x08), 0x0F, 0, 0, 0, 0, 0, 12, 0};
  return Command(plat::ScsiDirection::kIn, cdb, 10, buffer, 12);
}

bool TCdRead::ModeSelect6(uint8_t* buffer, uint8_t length) {
  // Bit 0x10 says that pages follow in the standard format. A 12-byte list has room only for the
  // header and block descriptor, so it goes without it.
  const uint8_t cdb[6] = {0x15, uint8_t(LunBits() | (length == 12 ? 0 : 0x10)), 0, 0, length, 0};
  return Command(plat::ScsiDirection::kOut, cdb, 6, buffer, length);
}

bool TCdRead::NecModeSelect(uint8_t* buffer) {
  const uint8_t cdb[10] = {0xC5, uint8_t(LunBits() | 0x10), 0, 0, 0, 0, 0, 0, 12, 0};
  return Command(plat::ScsiDirection::kOut, cdb, 10, buffer, 12);
}

bool TCdRead::GetMaxTransfer(plat::CdDevice* handle, uint32_t* length) {
  return handle != nullptr && handle->GetMaxTransfer(length);
}

// Reading -------------------------------------------------------------------------------

bool TCdRead::ReadSectors(int32_t lba, int32_t count, void* buffer, uint32_t bufferLength, int32_t* sectorsRead) {
  if (sectorsRead != nullptr) *sectorsRead = 0;
  // The commands below carry the count in 16 bits, hence the 0xFFFF limit.
  if (buffer == nullptr || count <= 0 || count > 0xFFFF || uint64_t(count) * kSectorBytes > bufferLength) return false;
  if (lba < 0 || lba > 0xFFFFFF) return false;
  const int32_t type = GetReadType();
  for (int32_t n = count; n >= 1; --n) {
    uint8_t cdb[12] = {};
    cdb[1] = LunBits();
    // The address is at most 24 bits, so it fills bytes 3 to 5: 0x012345 is stored as 00 01 23 45
    // from byte 2.
    CdPutBe32(cdb + 2, uint32_t(lba));
    cdb[2] = 0;
    uint32_t length = 10;
    switch (type) {
      case 0:
      case 3:
      case 5:
        cdb[0] = 0x28;
        cdb[7] = uint8_t(n >> 8);
        cdb[8] = uint8_t(n);
        break;
      // These types take the count one byte further on, in a 12-byte command.
      case 1:
      case 6:
      case 8:
        cdb[0] = 0xD8;
        cdb[8] = uint8_t(n >> 8);
        cdb[9] = uint8_t(n);
        cdb[10] = m_current.extendedErrorDetection != 0 ? 4 : 0;
        length = 12;
        break;
      case 2:
        cdb[0] = 0xD4;
        cdb[7] = uint8_t(n >> 8);
        cdb[8] = uint8_t(n);
        break;
      // The same opcode as type 2, but with the count in bytes 8 and 9 and 12 bytes in all.
      case 7:
        cdb[0] = 0xD4;
        cdb[8] = uint8_t(n >> 8);
        cdb[9] = uint8_t(n);
        length = 12;
        break;
      default:  // 4, 9: READ CD of CD-DA sectors
        cdb[0] = 0xBE;
        // The 4 sets the expected sector type to CD-DA, so sectors of another type make the
        // command fail.
        cdb[1] = uint8_t(LunBits() | 4);
        cdb[7] = uint8_t(n >> 8);
        cdb[8] = uint8_t(n);
        cdb[9] = 0xF0;
        length = 12;
        break;
    }
    if (Command(plat::ScsiDirection::kIn, cdb, length, buffer, uint32_t(n) * kSectorBytes)) {
      if (sectorsRead != nullptr) *sectorsRead = n;
      return true;
    }
  }
  return false;
}

// Reads through the system instead of a command. With retry set, a read that returns nothing is
// repeated with one sector fewer, so sectorsRead may be below count here too; a partial read fails
// at once.
bool TCdRead::RawReadSectors(void* buffer, uint32_t bufferLength, plat::CdDevice* device, int32_t lba, int32_t count,
                             bool retry, int32_t* sectorsRead) {
  if (sectorsRead != nullptr) *sectorsRead = 0;
  if (device == nullptr || buffer == nullptr || count <= 0 || uint64_t(count) * kSectorBytes > bufferLength) {
    return false;
  }
  int32_t n = count;
  for (;;) {
    const uint32_t bytes = device->ReadAudioSectors(lba, uint32_t(n), buffer, bufferLength);
    if (bytes == 0 && retry) {
      LogMessage("Retried");
      // At one sector there is nothing left to drop: the zero bytes fail the size check below and
      // end the loop.
      if (n != 1) {
        --n;
        continue;
      }
    }
    if (bytes != uint32_t(n) * kSectorBytes) {
      // Some sectors but not all is as much a failure as none.
      LogMessage("Read CD failed");
      return false;
    }
    if (sectorsRead != nullptr) *sectorsRead = n;
    return true;
  }
}

// Fills buffer, which must hold kCdTocBytes, with track starts as minute, second and frame on the
// ASPI route. The handle is renewed first, so the table comes from the drive now in m_current.
bool TCdRead::GetCdToc(uint8_t* buffer) {
  ReopenDriveHandle();
  int error = 0;
  if (m_passThrough) {
    // Cleared so that the logged error comes from this read and not from an older call; EIO stands
    // in when the read sets none.
    errno = 0;
    if (m_device && m_device->ReadToc(buffer)) return true;
    error = m_device ? (errno != 0 ? errno : EIO) : ENODEV;
  } else {
    uint8_t area[plat::kCdTocBytes] = {};
    // READ TOC with block addresses. The length 0x0324 is 804 bytes: a 4-byte header and 100
    // entries of 8.
    const uint8_t cdb[10] = {0x43, LunBits(), 0, 0, 0, 0, 0, 0x03, 0x24, 0};
    if (Command(plat::ScsiDirection::kIn, cdb, 10, area, sizeof(area)) && area[2] != 0 && area[3] != 0) {
      const int32_t first = area[2];
      const int32_t last = area[3];
      // One more than the number of tracks, for the lead-out: tracks 1 to 12 make 12 - 1 + 2 = 13
      // entries.
      const int32_t entries = last - first + 2;
      // The length field does not count itself but does count the two track-number bytes: 106
      // gives (106 - 2) / 8 = 13 entries.
      const int32_t described = (CdBe16At(area, 0) - 2) / 8;
      // A drive's answer that names more entries than it holds (or than fit) is refused.
      if (last >= first && entries <= 100 && described >= entries) {
        std::memset(buffer, 0, plat::kCdTocBytes);
        std::memcpy(buffer, area, 4);
        for (int32_t i = 0; i < entries; ++i) {
          const uint8_t* in = area + 4 + 8 * i;
          uint8_t* out = buffer + 4 + 8 * i;
          out[0] = in[0];
          out[1] = in[1];
          out[2] = in[2];
          out[3] = in[3];
          // Adds the 150 frames (two seconds) that lie before block 0. Block 10000 becomes frame
          // 10150, which is 2 minutes, 15 seconds and 25 frames.
          const int32_t f = std::max(0, CdBe32(in + 4) + 150);
          out[4] = 0;
          out[5] = uint8_t(std::min(f / 4500, 255));
          out[6] = uint8_t((f / 75) % 60);
          out[7] = uint8_t(f % 75);
        }
        return true;
      }
      error = EPROTO;
    } else {
      error = EIO;
    }
  }
  LogMessage("TCdRead::GetCdToc - Failed trying to get table of contents. Error = %d", error);
  return false;
}

// Read rates ----------------------------------------------------------------------------

bool TCdRead::ProductHas2000Or4020() const {
  return std::strstr(m_current.product, "2000") != nullptr || std::strstr(m_current.product, "4020") != nullptr;
}

// Gives bytes per second, or a code: -1 for no definite rate, -2 for a setting without a rate. A 0
// comes both from failure and from types that report no rate; only m_error tells them apart.
int32_t TCdRead::GetCdRate() {
  uint8_t buffer[34] = {};
  auto failed = [this] {
    m_error = kRateError;
    return 0;
  };
  switch (GetReadType()) {
    case 0:
      return 0;
    case 2:
      if (!NecModeSense(buffer)) return failed();
      return 0;
    case 3:
    case 7: {
      if (!ModeSense6(0x23, 20, buffer)) return failed();
      const int32_t code = ProductHas2000Or4020() ? buffer[14] : buffer[16];
      if (code == 0) return -1;
      if (code == 1 || code == 2 || code == 4 || code == 6 || code == 8) return code * kOneX;
      return -2;
    }
    case 4:
      if (!ModeSense10(buffer)) return failed();
      // Looks for page 0x2A after an 8-byte header, then after a 4-byte one. The current speed is
      // at page byte 14, hence offsets 22 and 18; it is in kB/s.
      if ((buffer[8] & 0x3F) == 0x2A) return CdBe16At(buffer, 22) * 1000;
      if ((buffer[4] & 0x3F) == 0x2A) return CdBe16At(buffer, 18) * 1000;
      return -1;
    case 5: {
      if (!ModeSense6(0x20, 15, buffer)) return failed();
      // Two bits hold the speed: 0 is 1x, 1 and 2 both read as 4x, and 3 has no rate.
      const int32_t bits = (buffer[14] >> 4) & 3;
      if (bits == 0) return kOneX;
      if (bits == 3) return -2;
      return 4 * kOneX;
    }
    case 8: {
      const int32_t plextorClass = GetPlextorClass(m_current);
      if (plextorClass == 6) {
        if (!ModeSense6(0x2A, 32, buffer)) return failed();
        return CdBe16At(buffer, 26) * 1000;
      }
      if (!ModeSense6(0x31, 16, buffer)) return failed();
      return PlextorCodeToRate(plextorClass, buffer[14]);
    }
    default:  // 1, 6, 9
      if (!ModeSense6(0x2A, 34, buffer)) return failed();
      return CdBe16At(buffer, 26) * 1000;
  }
}

// Sends the speed command and reads back what the drive chose, nudging the request by 1 kB/s
// towards the rate, three commands at most. For 1411200 it asks for 1411; if the drive reports
// 1400000 it asks for 1412 next. The caller fills in the rest of the command.
int32_t TCdRead::SetRateMmc(uint8_t* cdb, int32_t rate) {
  // The drive's fastest is asked for as 0xFFFF kB/s (a negative rate would read as 0,
  // the slowest).
  const bool fastest = rate < 0;
  int32_t k = fastest ? 0xFFFF : std::min(rate / 1000, 0xFFFF);
  const int32_t target = k * 1000;
  int32_t step = 0;
  int32_t tries = 0;
  int32_t r = 0;
  for (;;) {
    k = std::clamp(k + step, 0, 0xFFFF);
    ++tries;
    // Cleared on each try, so an earlier try's failure does not outlast a later success.
    m_error = 0;
    cdb[2] = uint8_t(k >> 8);
    cdb[3] = uint8_t(k);
    if (!Command(plat::ScsiDirection::kNone, cdb, 12, nullptr, 0)) m_error = kRateError;
    r = GetCdRate();
    // The rate read back cannot be compared with a request for the fastest, so one try is enough.
    if (fastest) break;
    if (step == 0) {
      if (r < rate) step = 1;
      else if (r > rate) step = -1;
    }
    // Compared with the rounded target, as the drive answers in whole kB/s: 1411000 ends the
    // search although 1411200 was asked for.
    if (r == target || k == 0 || tries >= 3) break;
  }
  return r;
}

int32_t TCdRead::GetPlextorClass(const CdDriveRecord& record) {
  char six[7] = {};
  const std::size_t length = strnlen(record.product, sizeof(record.product));
  // The model starts at the eleventh character: "CD-ROM PX-40TS" gives "40TS" and class 7. A
  // shorter name leaves zeros, which end at the default class 7.
  for (std::size_t i = 0; i < 6 && 10 + i < length; ++i) six[i] = record.product[10 + i];
  if (::strncasecmp(six, "W4220T", 6) == 0 || ::strncasecmp(six, "W8220T", 6) == 0) return 6;
  if (::strncasecmp(six, "R412C", 5) == 0 || ::strncasecmp(six, "R820T", 5) == 0) return 6;
  if (std::strncmp(six, "40", 2) == 0) return 7;
  if (std::strncmp(six, "32", 2) == 0) return 5;
  if (std::strncmp(six, "20", 2) == 0) return 4;
  if (std::strncmp(six, "12", 2) == 0) return 3;
  // Must stand before the single-digit tests, or an unlisted two-digit model such as "85" would be
  // taken for an 8x drive.
  if (six[1] >= '0' && six[1] <= '9') return 7;
  if (six[0] == '8') return 2;
  if (six[0] == '6') return 1;
  if (six[0] == '4') return 0;
  return 7;
}

int32_t TCdRead::PlextorCodeToRate(int32_t plextorClass, int32_t code) {
  if (plextorClass < 0 || plextorClass > 7) return -1;
  const PlextorRow& row = kPlextorRows[plextorClass];
  if (code < 0 || code >= row.codes) return -1;
  const int32_t multiple = row.multiple[code];
  return multiple < 0 ? multiple : multiple * kOneX;
}

// The reverse of PlextorCodeToRate. In class 4, 12x gives code 6, and -1 asks for the highest
// code. A rate that is not a whole multiple of kOneX, or not in the class's row, gives -1.
int32_t TCdRead::PlextorRateToCode(int32_t plextorClass, int32_t rate) {
  if (plextorClass < 0 || plextorClass > 7 || kPlextorRows[plextorClass].codes == 0) return -1;
  if (rate == -1) return kPlextorRows[plextorClass].highest;
  if (rate <= 0 || rate % kOneX != 0) return -1;
  return PlextorSetCode(plextorClass, rate / kOneX);
}

// Reports failure only through m_error. A rate of 0 is ignored, so a value from a failed GetCdRate
// can be passed back without effect.
void TCdRead::SetCdRate(int32_t rate) {
  if (rate == 0) return;
  uint8_t buffer[20] = {};
  uint8_t cdb[12] = {0xBB, LunBits(), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  switch (GetReadType()) {
    case 0:
      return;
    case 2:
      if (!NecModeSense(buffer) || !NecModeSelect(buffer)) m_error = kRateError;
      return;
    case 3:
    case 7: {
      if (!ModeSense6(0x23, 20, buffer)) {
        m_error = kRateError;
        return;
      }
      // The sensed data is sent back as the new setting; its first byte, the data length, is
      // reserved in a MODE SELECT list and must be 0.
      buffer[0] = 0;
      int32_t code = 0;
      if (rate > 0 && rate % kOneX == 0) {
        const int32_t multiple = rate / kOneX;
        // Other rates, such as 3x or -1, leave the code at 0, which GetCdRate reads back as -1.
        if (multiple == 1 || multiple == 2 || multiple == 4 || multiple == 6 || multiple == 8) code = multiple;
      }
      buffer[ProductHas2000Or4020() ? 14 : 16] = uint8_t(code);
      if (!ModeSelect6(buffer, 20)) m_error = kRateError;
      return;
    }
    case 5: {
      if (!ModeSense6(0x20, 15, buffer)) {
        m_error = kRateError;
        return;
      }
      buffer[0] = 0;
      const int32_t code = rate == -2 ? 3 : rate == kOneX ? 0 : rate == 4 * kOneX ? 1 : 2;
      // Replaces bits 4 and 5 and keeps the rest: 0x45 with code 3 becomes 0x75.
      buffer[14] = uint8_t((buffer[14] & 0xCF) | code << 4);
      if (!ModeSelect6(buffer, 15)) m_error = kRateError;
      return;
    }
    case 8: {
      const int32_t plextorClass = GetPlextorClass(m_current);
      if (plextorClass == 6) {
        // Bytes 4 and 5 are the write speed; 0xFFFF leaves it at the drive's fastest.
        cdb[4] = 0xFF;
        cdb[5] = 0xFF;
        SetRateMmc(cdb, rate);
        return;
      }
      // The code is settled before the drive is touched, so a rate the class lacks sends no
      // command.
      const int32_t code = PlextorRateToCode(plextorClass, rate);
      if (code < 0) {
        m_error = kRateError;
        return;
      }
      if (!ModeSense6(0x31, 16, buffer)) {
        m_error = kRateError;
        return;
      }
      buffer[14] = uint8_t(code);
      if (!ModeSelect6(buffer, 16)) m_error = kRateError;
      return;
    }
    default:  // 1, 4, 6, 9
      SetRateMmc(cdb, rate);
      return;
  }
}

// Searches only the filled part; entries past m_rateCount may be left from an earlier listing.
bool TCdRead::HasRate(int32_t rate) const {
  return std::find(m_rates.begin(), m_rates.begin() + m_rateCount, rate) != m_rates.begin() + m_rateCount;
}

void TCdRead::AppendRate(int32_t rate) {
  if (m_rateCount < kMaxRates) m_rates[m_rateCount++] = rate;
}

// Finds the rates by setting each candidate on the drive and reading back the result, so the
// drive's speed changes while this runs. Errors are taken after each step to keep one candidate's
// failure from counting against the next.
void TCdRead::ListCdRates() {
  m_rateCount = 0;
  const int32_t type = GetReadType();
  if (type == 0 || type == 2) return;
  if (type == 5) {
    // One entry for each two-bit code, 0 to 3, so 4x appears twice.
    AppendRate(kOneX);
    AppendRate(4 * kOneX);
    AppendRate(4 * kOneX);
    AppendRate(-2);
    return;
  }
  const int32_t old = GetCdRate();
  // Drops any pending error. If the read failed, old is 0 and the restoring call at the end does
  // nothing.
  TakeError();
  if (type == 3 || type == 7) {
    AppendRate(-1);
    for (int32_t multiple = 1; multiple <= 7; ++multiple) {
      const int32_t rate = multiple * kOneX;
      SetCdRate(rate);
      if (TakeError() != 0) continue;
      const int32_t read = GetCdRate();
      // Only an exact match counts: 3x is sent as code 0 and reads back as -1, so it is left out.
      if (TakeError() == 0 && read == rate) AppendRate(read);
    }
  } else if (type == 8) {
    for (int32_t multiple = 1; multiple <= 20; ++multiple) {
      SetCdRate(multiple * kOneX);
      if (TakeError() != 0) continue;
      const int32_t read = GetCdRate();
      if (TakeError() == 0 && !HasRate(read)) AppendRate(read);
    }
  } else {
    // Downward from the highest rate a command can name, each time from just below the
    // rate the drive chose.
    int32_t n = kProbeStart;
    while (n > 0 && m_rateCount < kMaxRates) {
      SetCdRate(n);
      if (TakeError() != 0) break;
      const int32_t c = GetCdRate();
      if (TakeError() != 0 || HasRate(c)) {
        // A known rate or a failed read only moves the probe down one step, so the loop still
        // ends.
        n -= kOneX;
      } else {
        AppendRate(c);
        // Never upward, whatever the drive reports.
        n = std::min(c, n) - kOneX;
      }
    }
    // The probe found the rates from the top down; callers get the lowest first.
    std::reverse(m_rates.begin(), m_rates.begin() + m_rateCount);
  }
  SetCdRate(old);
}

// Out of range gives 0, which SetCdRate ignores.
int32_t TCdRead::GetRate(int32_t index) const {
  return index >= 0 && index < m_rateCount ? m_rates[std::size_t(index)] : 0;
}

int32_t TCdRead::TakeError() {
  const int32_t error = m_error;
  m_error = 0;
  return error;
}

// The CD audio reader's entry -----------------------------------------------------------

bool ReadCdSectors(int32_t count, int32_t lba, plat::CdDevice* device, int32_t* sectorsRead) {
  int32_t local = 0;
  // Gives both routes a place for the count even when the caller passes null.
  int32_t& read = sectorsRead != nullptr ? *sectorsRead : local;
  read = 0;
  uint8_t* buffer = GetCdReadBuffer();
  const uint32_t length = GetCdReadBufferLength();
  if (GetCdCommandReads() != 0) {
    if (TCdRead* reader = GetCdReader()) return reader->ReadSectors(lba, count, buffer, length, &read);
    // Without a reader the commands have no drive to go to: the system's read serves.
  }
  return TCdRead::RawReadSectors(buffer, length, device, lba, count, true, &read);
}
