/*
 * Keeps one process-wide pointer to an ASPI layer and implements a simulated bus that can be
 * installed there. Adapters and units are registered first; SendCommand then looks up the
 * addressed unit and answers inquiries from those tables. Commands for a simulated drive are run
 * at once on the caller's thread, so they are finished when SendCommand returns, except for a hung
 * drive, whose requests wait in a list until an abort removes them. One mutex guards the tables
 * and that list.
 */
#include "platform/AspiLayer.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/SimulatedCdDrive.h"
#include "platform/WaitObjects.h"

namespace plat {

namespace {
std::atomic<aspi::Layer*> g_layer{nullptr};
}  // namespace

// Only the pointer is kept, so the installer still owns the layer and must keep it alive while it
// can be loaded. Release here pairs with acquire in LoadAspiLayer: who sees the pointer also sees
// the layer built before it.
void InstallAspiLayer(aspi::Layer* layer) { g_layer.store(layer, std::memory_order_release); }

aspi::Layer* LoadAspiLayer() { return g_layer.load(std::memory_order_acquire); }

namespace aspi {

int SimulatedBus::AddAdapter(const char* identifier, uint32_t maxTransfer) {
  std::lock_guard<std::mutex> lock(m_lock);
  Adapter adapter{};
  // The identifier is a fixed field of 16 bytes: shorter text is padded with zeros, longer text is
  // cut, and 16 characters leave no terminator.
  std::memcpy(adapter.identifier, identifier, std::min(std::strlen(identifier), sizeof(adapter.identifier)));
  adapter.maxTransfer = maxTransfer;
  m_adapters.push_back(adapter);
  return int(m_adapters.size()) - 1;
}

void SimulatedBus::Attach(int adapter, int target, int lun, std::shared_ptr<SimulatedCdDrive> drive) {
  std::lock_guard<std::mutex> lock(m_lock);
  // Type 5 is the SCSI device type of CD drives.
  m_units.push_back(Unit{adapter, target, lun, std::move(drive), 5});
}

void SimulatedBus::AttachOther(int adapter, int target, int lun, uint8_t deviceType) {
  std::lock_guard<std::mutex> lock(m_lock);
  // The null drive is what marks the unit as another kind of device when a command is executed.
  m_units.push_back(Unit{adapter, target, lun, nullptr, deviceType});
}

std::size_t SimulatedBus::PendingCount() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_pending.size();
}

// The caller holds m_lock. If two units share an address, the one attached first answers.
const SimulatedBus::Unit* SimulatedBus::FindLocked(int adapter, int target, int lun) const {
  for (const Unit& unit : m_units) {
    if (unit.adapter == adapter && unit.target == target && unit.lun == lun) return &unit;
  }
  return nullptr;
}

uint32_t SimulatedBus::GetSupportInfo() {
  std::lock_guard<std::mutex> lock(m_lock);
  // Two adapters give 0x0102. The count is capped at 255 so that it cannot spill into the status
  // bits.
  return uint32_t(kComplete) << 8 | uint32_t(std::min<std::size_t>(m_adapters.size(), 255));
}

uint32_t SimulatedBus::SendCommand(void* request) {
  if (request == nullptr) return kInvalidCommand;
  // The request structures begin with the header, so the command can be read before the block's
  // real type is known.
  RequestHeader& header = *static_cast<RequestHeader*>(request);
  std::unique_lock<std::mutex> lock(m_lock);
  switch (header.command) {
    case kHostAdapterInquiry: {
      auto& r = *static_cast<HostAdapterInquiry*>(request);
      if (header.adapter >= m_adapters.size()) return header.status = kInvalidAdapter;
      r.adapterCount = uint8_t(m_adapters.size());
      std::memcpy(r.managerId, "ASPI for LINUX  ", 16);
      std::memcpy(r.identifier, m_adapters[header.adapter].identifier, 16);
      std::memset(r.unique, 0, sizeof(r.unique));
      const uint32_t max = m_adapters[header.adapter].maxTransfer;
      // Lowest byte first: a limit of 65536 is stored as 0, 0, 1, 0.
      for (int i = 0; i < 4; ++i) r.unique[4 + i] = uint8_t(max >> (8 * i));
      return header.status = kComplete;
    }
    case kGetDeviceType: {
      auto& r = *static_cast<GetDeviceTypeRequest*>(request);
      const Unit* unit = FindLocked(header.adapter, r.target, r.lun);
      if (unit == nullptr) return header.status = kNoDevice;
      r.deviceType = unit->deviceType;
      return header.status = kComplete;
    }
    case kAbortRequest: {
      auto& r = *static_cast<AbortRequest*>(request);
      // Only requests to a hung drive are in this list. One that has already finished is not
      // found, and the abort itself gives kError.
      const auto it = std::find(m_pending.begin(), m_pending.end(), static_cast<ExecuteRequest*>(r.toAbort));
      if (it == m_pending.end()) return header.status = kError;
      (*it)->header.status = kAborted;
      m_pending.erase(it);
      return header.status = kComplete;
    }
    case kExecuteScsiCommand: {
      auto& r = *static_cast<ExecuteRequest*>(request);
      if (header.adapter >= m_adapters.size()) return header.status = kInvalidAdapter;
      const Unit* unit = FindLocked(header.adapter, r.target, r.lun);
      if (unit == nullptr) return header.status = kNoDevice;
      const uint32_t maxTransfer = m_adapters[header.adapter].maxTransfer;
      // The copy keeps the drive alive once the lock is released.
      const std::shared_ptr<SimulatedCdDrive> drive = unit->drive;
      header.status = kPending;
      if (drive && drive->GetOptions().hang) {
        // The caller's own block is remembered, not a copy, so it must stay in place until it is
        // aborted.
        m_pending.push_back(&r);
        return kPending;
      }
      lock.unlock();
      bool ok = false;
      if (!drive) {
        // A device of another kind answers INQUIRY only.
        if (r.cdbLength >= 6 && r.cdb[0] == 0x12 && r.buffer != nullptr && r.bufferLength >= 36) {
          std::memset(r.buffer, 0, 36);
          r.buffer[0] = unit->deviceType;
          // The 28 characters fill bytes 8 to 35 of the INQUIRY answer: 8 for the vendor, 16 for
          // the product and 4 for the revision.
          std::memcpy(r.buffer + 8, "ORVIX   OTHER DEVICE    1.00", 28);
          ok = true;
        }
      } else if (r.bufferLength <= maxTransfer) {
        const uint8_t direction = header.flags & (kDirectionIn | kDirectionOut);
        // Neither flag, or both together, counts as no data transfer.
        const ScsiDirection d = direction == kDirectionIn    ? ScsiDirection::kIn
                                : direction == kDirectionOut ? ScsiDirection::kOut
                                                             : ScsiDirection::kNone;
        ScsiOutcome outcome;
        ok = drive->Execute(r.cdb, r.cdbLength, d, r.buffer, r.bufferLength, &outcome);
        r.targetStatus = outcome.status;
        // Byte 13 is the last one written, hence the minimum of 14. 0x70 marks a current error in
        // fixed sense format.
        if (!ok && outcome.status == kScsiCheckCondition && r.senseLength >= 14) {
          std::memset(r.sense, 0, sizeof(r.sense));
          r.sense[0] = 0x70;
          r.sense[2] = outcome.senseKey;
          r.sense[12] = outcome.asc;
          r.sense[13] = outcome.ascq;
        }
      }
      // A transfer above the adapter's limit has skipped the drive and ends here as kError.
      header.status = ok ? kComplete : kError;
      // The status is stored before the event is set, so a thread woken by it reads the final
      // status and not kPending.
      if ((header.flags & kEventNotify) != 0 && r.postEvent != nullptr) r.postEvent->Set();
      return header.status;
    }
    default:
      return header.status = kInvalidCommand;
  }
}

}  // namespace aspi
}  // namespace plat
