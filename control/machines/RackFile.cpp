// Rack files (".avr"): a flat little-endian file of one rack. The header text and
// version, the rack name (64 bytes), the preroll, the count of machines (the rack's own
// machine not counted), each machine as "\nMACHINE " and a 120-byte record, then from
// version 2 the master mode, the frame rate and the drop-in points, from version 3 the
// corrected-display flag and from version 4 the swap-field-parity flag.
//
// Reading re-adds each machine through the add operations, so a file records what to
// make on which port; the machine database gives each device its settings. Every size,
// count, port and text read is checked before it is used. Writing builds the file in
// memory, writes it beside the target and puts it in place through the safe replace:
// a link is written through, a device or a FIFO with a reader takes the bytes, and
// anything else that is not a regular file is never replaced.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/Log.h"
#include "control/card/SinglePortConnection.h"
#include "control/machines/RackController.h"
#include "platform/NativePath.h"
#include "platform/ReplaceFile.h"
#include "platform/WinText.h"
#include "runtime/AppFolders.h"
#include "runtime/TimeDomain.h"
#include "runtime/VUI.h"

namespace {

constexpr char kRackHeader[] = "Halvan Rack File: Version ";
constexpr std::size_t kRackHeaderSize = sizeof kRackHeader - 1;  // 26, no terminator
constexpr char kRackMachineTag[] = "\nMACHINE ";
constexpr std::size_t kRackRackMachineTagSize = sizeof kRackMachineTag - 1;  // 9
// Layout of a written record, by byte offset: 0 the record's size, 4 the constant 1, 8 type text
// (32 bytes), 40 port, 44 master flag, 45 chase flag, 48 offset in samples, 56 second port, 64 and
// 72 the two preset track masks, 80 preset flag, 81 device type. The other bytes stay zero.
// WriteRackFile and ReadRackFile both use these offsets as plain numbers, so a change here must be
// made in both.
constexpr int32_t kRackRecordSize = 120;
constexpr int32_t kRackSmallestRecord = 8;
constexpr int32_t kRackLargestRecord = 4096;
constexpr uint32_t kRackMostMachines = 30;
constexpr int64_t kRackUndefinedSamples = 0xFFFFFFFFFFFFLL;

/// A path of the program: a bare or relative name refers to the base folder, or to the
/// working folder when there is none. A path without a drive letter is the operating
/// system's own, its folders separated by '/' whichever way it was written: never a file
/// named with a backslash.
std::string RackNativePath(const std::u16string& path) {
  // Only the second character is tested, so "C:x" also counts as having a drive and is not put
  // under the base folder.
  const bool drive = path.size() >= 2 && path[1] == u':';
  const bool rooted = !path.empty() && (path[0] == u'/' || path[0] == u'\\');
  std::u16string full = path;
  if (!drive && !rooted) {
    const std::u16string base = GetBaseFolder();
    // With base "C:\Base", "racks\a.avr" becomes "C:\Base\racks\a.avr". With no base it stays
    // relative, and the slash replacement below turns it into "racks/a.avr".
    if (!base.empty()) full = base + u"\\" + path;
  }
  std::string native = plat::ToNativePath(std::u16string_view(full));
  if (!(full.size() >= 2 && full[1] == u':')) std::replace(native.begin(), native.end(), '\\', '/');
  return native;
}

void RackPutBytes(std::string& out, const void* data, std::size_t size) {
  out.append(static_cast<const char*>(data), size);
}
// Lowest byte first whatever the machine's own byte order: 120 is written as 78 00 00 00 in hex.
// The shift is done on the unsigned value so that negative numbers are well defined.
void RackPut32(std::string& out, int32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(char(uint32_t(v) >> (8 * i) & 0xFF));
}
void RackPut64(std::string& out, int64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(char(uint64_t(v) >> (8 * i) & 0xFF));
}
int32_t RackGet32(const uint8_t* p) {
  return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}
int64_t RackGet64(const uint8_t* p) {
  uint64_t v = 0;
  // Starts at the highest byte, p[7], and shifts it up as the lower ones follow, which undoes
  // RackPut64.
  for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
  return int64_t(v);
}

// An undefined time has no sample count to round, so a fixed marker value is stored for it.
int64_t RackOffsetSamples(const SAMPLE64& t) {
  if (t.IsUndefined()) return kRackUndefinedSamples;
  return std::llround(t.GetSamples());
}

SAMPLE64 RackFromPtu(int64_t ptu) {
  SAMPLE64 t;
  t.FromPtu(ptu, CurrentTimeDomain());
  return t;
}

int RackConnectionPort(VConnection* connection) {
  // The class name is compared before the cast because the static_cast itself checks nothing. A
  // machine without such a connection yields 0, which is also a real port number, so the reader
  // looks at the port only for kinds that use one.
  if (connection == nullptr || std::strcmp(connection->GetClassName(), "SinglePortConnection") != 0) return 0;
  return static_cast<SinglePortConnection*>(connection)->GetChannel();
}

/// Reads exactly `size` bytes; false on a short read.
bool RackReadExact(std::FILE* file, void* data, std::size_t size) { return std::fread(data, 1, size, file) == size; }

}  // namespace

bool RackController::WriteRackFile(const std::u16string& path) {
  const std::string native = RackNativePath(path);
  // The destination is resolved first because the temporary file's name is derived from it further
  // down. An empty result at either step counts as a path that cannot be written.
  const std::string target = native.empty() ? native : plat::ReplaceDestination(native);
  if (target.empty()) {
    LogMessage("Could open filename %s for writing", plat::Utf16ToUtf8(path).c_str());
    return false;
  }
  // The size follows from the parts: 106 bytes up to the machine count, 129 per machine (9 for the
  // tag, 120 for the record) and 28 at the end. A rack with two machines gives 106 + 258 + 28 =
  // 392 bytes.
  std::string out;
  RackPutBytes(out, kRackHeader, kRackHeaderSize);
  RackPut32(out, kRackFileVersion);
  char name[64] = {};
  plat::WideToNarrow(m_rack->GetName().c_str(), name, sizeof name);
  RackPutBytes(out, name, sizeof name);
  RackPut64(out, m_rack->GetPrerollTime().GetPtu());
  const Ptr<VMachine> own = m_rack->GetOwnMachine();
  int32_t count = 0;
  for (int slot = 0; slot < MachineControlGroup::kSlots; ++slot) {
    const Ptr<VMachine> m = m_rack->GetMachine(slot);
    // Must skip the same slots as the writing loop below: the reader expects exactly this many
    // tagged records and takes what follows them as the tail.
    if (m && m.get() != own.get()) ++count;
  }
  RackPut32(out, count);
  for (int slot = 0; slot < MachineControlGroup::kSlots; ++slot) {
    const Ptr<VMachine> m = m_rack->GetMachine(slot);
    if (!m || m.get() == own.get()) continue;
    RackPutBytes(out, kRackMachineTag, kRackRackMachineTagSize);
    uint8_t record[kRackRecordSize] = {};
    std::string r;
    RackPut32(r, kRackRecordSize);
    RackPut32(r, 1);
    std::memcpy(record, r.data(), r.size());
    // strncpy fills the rest of the 32 bytes with zeros. A longer type name is cut, and the reader
    // therefore bounds its length scan to 32.
    std::strncpy(reinterpret_cast<char*>(record + 8), m->GetTypeName(), 32);  // not terminated at 32
    int port = 0, second = 0;
    GetPorts(m.get(), &port, &second);
    // Replaces the first port GetPorts gave with the channel of the machine's present connection;
    // only the second port is kept from that call.
    port = RackConnectionPort(m->GetConnection());
    r.clear();
    RackPut32(r, port);
    std::memcpy(record + 40, r.data(), 4);
    record[44] = m->IsTimecodeMaster() ? 1 : 0;
    record[45] = m->IsChaseEnabled() ? 1 : 0;
    r.clear();
    RackPut64(r, RackOffsetSamples(m->GetOffset()));
    // Kinds other than the patch machine store 0 here, and so does a patch machine whose second
    // port is -1. Offset and second port together make the 12 bytes copied to 48..59.
    RackPut32(r, std::strcmp(m->GetClassName(), "PatchMachine") == 0 && second >= 0 ? second : 0);
    std::memcpy(record + 48, r.data(), 12);
    const MachineSettings settings = m->GetSettings();
    r.clear();
    RackPut64(r, settings.recordPresetTracks);
    RackPut64(r, settings.editPresetTracks);
    std::memcpy(record + 64, r.data(), 16);
    record[80] = m->GetPresetFlag() ? 1 : 0;
    r.clear();
    RackPut64(r, m->GetReportedDeviceType());
    // Offset 81 is not aligned for a 64-bit value, so the bytes are copied rather than stored
    // through a pointer.
    std::memcpy(record + 81, r.data(), 8);
    RackPutBytes(out, record, sizeof record);
  }
  int32_t numerator = 25, denominator = 1;
  bool drop = false;
  m_rack->GetFrameRate(&numerator, &denominator, &drop);
  // The tail's order is fixed by the reader: 26 bytes that belong to version 2, then one byte for
  // version 3 and one for version 4. A new field has to go at the end, under a higher version.
  out.push_back(char(m_rack->GetMasterMode() & 0xFF));
  RackPut32(out, numerator);
  RackPut32(out, denominator);
  out.push_back(drop ? 1 : 0);
  RackPut64(out, VMachine::WholeFrames(m_rack->GetRecordIn()).GetPtu());
  RackPut64(out, VMachine::WholeFrames(m_rack->GetRecordOut()).GetPtu());
  out.push_back(m_rack->IsCorrectedDisplay() ? 1 : 0);
  out.push_back(m_rack->GetSwapFieldParity() ? 1 : 0);

  // Beside the target, then renamed over it: a failed write leaves the old file.
  const std::string temp = plat::PartialFileFor(target);
  ::unlink(temp.c_str());
  // O_EXCL makes the open fail if something already holds the name again after the unlink, so the
  // bytes go only into a file created here.
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    LogMessage("Could open filename %s for writing", plat::Utf16ToUtf8(path).c_str());
    return false;
  }
  bool ok = true;
  for (std::size_t done = 0; ok && done < out.size();) {
    // write may take fewer bytes than offered. If 300 of 392 go out, the next round starts at byte
    // 300 with 92 left. A result of zero or less ends the loop as a failure.
    const ssize_t n = ::write(fd, out.data() + done, out.size() - done);
    if (n <= 0) ok = false;
    else done += std::size_t(n);
  }
  // The data is forced to disk before the file takes the target's name, so the name does not come
  // to stand for contents still unwritten. Both calls run even after a failed write, so the
  // descriptor is closed on that path too, and an error that close reports still stops the
  // replacement.
  if (::fsync(fd) != 0) ok = false;
  if (::close(fd) != 0) ok = false;
  std::string error;
  if (ok) ok = plat::ReplaceWithFile(temp, native, &error);
  if (!ok) {
    ::unlink(temp.c_str());
    LogMessage("Writing the rack file %s failed %s", plat::Utf16ToUtf8(path).c_str(), error.c_str());
    return false;
  }
  // Reached only once the file is in place. After a failure the rack keeps its former file name
  // and its changed flag.
  m_rackFile = path;
  m_rack->SetChanged(false);
  return true;
}

bool RackController::ReadRackFile(const std::u16string& path) {
  // The rack is cleared before the file is opened, so a false return does not bring back what it
  // held.
  ClearRack();
  const std::string native = RackNativePath(path);
  struct stat st {};
  std::FILE* file = nullptr;
  // The type is checked before fopen because opening a FIFO for reading could block the GUI thread
  // until a writer appears.
  if (!native.empty() && ::stat(native.c_str(), &st) == 0 && S_ISREG(st.st_mode)) file = std::fopen(native.c_str(), "rb");
  if (file == nullptr) {
    LogMessage("Could open filename %s for reading", plat::Utf16ToUtf8(path).c_str());
    return false;
  }
  // Closes the file on each of the many returns below. It is made after the null check because
  // fclose must not be given null.
  struct Closer {
    std::FILE* f;
    ~Closer() { std::fclose(f); }
  } closer{file};

  char header[kRackHeaderSize];
  if (!RackReadExact(file, header, sizeof header) || std::memcmp(header, kRackHeader, kRackHeaderSize) != 0) {
    UserWarning(u"Invalid File Format.");
    return false;
  }
  uint8_t word[8];
  if (!RackReadExact(file, word, 4)) return false;
  int32_t version = RackGet32(word);
  // A newer file is read as version 4, and whatever follows the fields known here is left unread.
  // A version below 2 simply has no tail.
  if (version > kRackFileVersion) {
    UserWarning(u"The file was created with a newer verion of Halvan. \n Trying to import anyway.");
    version = kRackFileVersion;
  }
  char name[65] = {};
  if (!RackReadExact(file, name, 64)) return false;
  name[63] = 0;  // at most 63 characters, always terminated
  m_rack->SetName(plat::NarrowToUtf16(name));
  m_title = m_rack->GetName();
  if (!RackReadExact(file, word, 8)) return false;
  m_rack->SetPrerollTime(RackFromPtu(RackGet64(word)));
  if (!RackReadExact(file, word, 4)) return false;
  // The unsigned cast lets one comparison reject negative counts too: -1 becomes 4294967295, far
  // above 30.
  const uint32_t count = uint32_t(RackGet32(word));
  if (count > kRackMostMachines) {
    UserWarning(u"File is corrupt.  Aborting Read");
    return false;
  }
  // A short read clears this flag and falls through to the end, where the master is still set
  // among the machines loaded so far. The "File is corrupt" cases return at once and skip that.
  bool readOk = true;
  int remembered = 0;
  for (uint32_t entry = 0; entry < count && readOk; ++entry) {
    char tag[kRackRackMachineTagSize];
    if (!RackReadExact(file, tag, sizeof tag)) {
      readOk = false;
      break;
    }
    if (std::memcmp(tag, kRackMachineTag, kRackRackMachineTagSize) != 0) {
      UserWarning(u"File is corrupt... Sorry");
      return false;
    }
    uint8_t record[kRackRecordSize] = {};
    if (!RackReadExact(file, record, 4)) {
      readOk = false;
      break;
    }
    const int32_t size = RackGet32(record);
    if (size < kRackSmallestRecord || size > kRackLargestRecord) {
      UserWarning(u"File is corrupt... Sorry");
      return false;
    }
    // The size counts its own four bytes, already read. A size of 120 reads 116 more; 200 reads
    // 116 and skips 80; 40 reads 36 and leaves the later fields zero.
    const int32_t body = std::min(size, kRackRecordSize) - 4;
    if (!RackReadExact(file, record + 4, std::size_t(body)) ||
        (size > kRackRecordSize && std::fseek(file, long(size - kRackRecordSize), SEEK_CUR) != 0)) {
      readOk = false;
      break;
    }
    const std::string typeText(reinterpret_cast<const char*>(record + 8),
                               strnlen(reinterpret_cast<const char*>(record + 8), 32));
    const int32_t port = RackGet32(record + 40);
    const int32_t secondPort = RackGet32(record + 56);
    const char* key = RackTypeTextClassKey(typeText);
    if (key == nullptr) {
      UserWarning(u"Unknown machine of type %hs found.  Ignoring machine.", typeText.c_str());
      // The record has been consumed in full by now, so the next pass starts at the following tag.
      continue;
    }
    const std::string k = key;
    const bool usesPort = k == "9PinSlave" || k == "9PinMaster" || k == "PatchMachine" || k == "MIDI Slave" ||
                          k == "MIDI Master";
    // A port above 11 would make the add operation ask the user for one, so it is refused here.
    // The second port matters only to a patch machine.
    if (usesPort && (port < 0 || port > 11 || (k == "PatchMachine" && (secondPort < 0 || secondPort > 11)))) {
      UserWarning(u"File is corrupt... Sorry");
      return false;
    }
    const int before = m_rack->GetMachineCount();
    if (k == "VirtualController") AddVirtualController();
    else if (k == "9PinSlave") AddNinePinMachine(port);
    else if (k == "9PinMaster") AddNinePinSlave(port);
    else if (k == "LTC Generator") AddLtcGenerator();
    else if (k == "LTCMachine") AddLtcReader();
    else if (k == "PatchMachine") AddPatchMachine(port, secondPort);
    else if (k == "MIDI Slave") AddMidiSlave(port);
    else if (k == "MIDI Master") AddMidiMaster(port);
    // Success is judged by the count having grown, not by the slot the add returns. A machine that
    // could not be added, for instance because its port is taken, is skipped and the load goes on.
    if (m_rack->GetMachineCount() <= before) {
      LogMessage("No Machine was added of type %s", typeText.c_str());
      continue;
    }
    // Relies on the add filling the slots in order: with two machines present, the new one is
    // looked up in slot 2.
    const int slot = before;
    const Ptr<VMachine> m = m_rack->GetMachine(slot);
    if (!m) {
      LogMessage("Could not get machine");
      continue;
    }
    m->SetChaseEnabled(record[45] != 0);
    m->SetOffset(SAMPLE64(RackGet64(record + 48)));
    // The settings are fetched, changed and put back, so that those not in the file keep the
    // values the add gave them.
    MachineSettings settings = m->GetSettings();
    settings.recordPresetTracks = RackGet64(record + 64);
    settings.editPresetTracks = RackGet64(record + 72);
    m->SetSettings(settings);
    m->SetPresetFlag(record[80] != 0, true);
    // If several records carry the master flag the last one wins; if none does, slot 0 is used.
    if (record[44] != 0) remembered = slot;
    m->SetReportedDeviceType(RackGet64(record + 81));
    if (m->GetDeviceType() != GetKnownDeviceType(slot)) {
      // The type is noted as known before the machine is identified, so the slot's entry already
      // agrees with the machine when IdentifyMachine runs.
      m_knownDeviceTypes[size_t(slot)] = m->GetDeviceType();
      IdentifyMachine(slot);
    }
  }
  uint8_t corrected = 0, swapParity = 0;
  if (version >= 2 && readOk) {
    // 26 bytes: mode 1, numerator 4, denominator 4, drop flag 1, and 8 each for the record-in and
    // record-out points.
    uint8_t tail[26];
    if (!RackReadExact(file, tail, sizeof tail)) {
      readOk = false;
    } else {
      const int32_t mode = tail[0];
      const int32_t numerator = RackGet32(tail + 1), denominator = RackGet32(tail + 5);
      if (mode <= 2) m_rack->SetMasterMode(mode);
      else LogMessage("The rack file's master mode %d is not known: kept", mode);
      // The file's frame rate is applied only to a rack without a machine of its own. The bounds
      // keep out zero and negative values, such as a denominator of 0.
      if (!m_rack->GetOwnMachine()) {
        if (numerator > 0 && denominator > 0 && numerator <= 1000000 && denominator <= 1000000) {
          m_rack->SetFrameRate(numerator, denominator, tail[9] != 0);
        } else {
          LogMessage("The rack file's frame rate %d/%d is not a rate: kept", numerator, denominator);
        }
      }
      m_rack->SetRecordIn(RackFromPtu(RackGet64(tail + 10)));
      m_rack->SetRecordOut(RackFromPtu(RackGet64(tail + 18)));
    }
  }
  if (version >= 3 && readOk && !RackReadExact(file, &corrected, 1)) readOk = false;
  if (version >= 4 && readOk && !RackReadExact(file, &swapParity, 1)) readOk = false;
  m_masterIndex = remembered;
  // Runs after all adds, since the index refers to a slot that must be filled first.
  MakeMasterIndexMaster();
  if (readOk) m_rackFile = path;
  // After a short read both flags are switched off, even if the first was read successfully.
  m_rack->SetCorrectedDisplay(readOk && corrected != 0);
  m_rack->SetSwapFieldParity(readOk && swapParity != 0);
  // Comes after the adds and setters so that a freshly loaded rack does not count as edited. A
  // partial load leaves the flag as it is.
  if (readOk) m_rack->SetChanged(false);
  return readOk;
}
