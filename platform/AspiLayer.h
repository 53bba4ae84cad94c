// The ASPI layer: SCSI host adapters, their targets and logical units, and command
// blocks sent as request blocks that complete through an event. This system's own
// drives are always reached through the pass-through path (CdDevice); the layer exists
// for the simulated bus, on which the CD reader's adapter, target and LUN walk runs.
//
// A program asks for the layer once (LoadAspiLayer); null means there is none. A
// request block is sent with SendCommand; an execute request whose flags ask for event
// notification signals the request's event when it completes. A request may stay
// pending (status kPending) until it completes or is aborted.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/CdDevice.h"

namespace plat {

class EventObject;
class SimulatedCdDrive;

namespace aspi {

// Request commands.
constexpr uint8_t kHostAdapterInquiry = 0;
constexpr uint8_t kGetDeviceType = 1;
constexpr uint8_t kExecuteScsiCommand = 2;
constexpr uint8_t kAbortRequest = 3;
// Request status.
constexpr uint8_t kPending = 0x00;
constexpr uint8_t kComplete = 0x01;
constexpr uint8_t kAborted = 0x02;
constexpr uint8_t kError = 0x04;
constexpr uint8_t kInvalidCommand = 0x80;
constexpr uint8_t kInvalidAdapter = 0x81;
constexpr uint8_t kNoDevice = 0x82;
// Execute flags.
constexpr uint8_t kDirectionIn = 0x08;
constexpr uint8_t kDirectionOut = 0x10;
constexpr uint8_t kEventNotify = 0x40;

struct RequestHeader {
  uint8_t command = 0;
  uint8_t status = kPending;
  uint8_t adapter = 0;
  uint8_t flags = 0;
};

struct HostAdapterInquiry {
  RequestHeader header{kHostAdapterInquiry};
  uint8_t adapterCount = 0;
  uint8_t scsiId = 7;
  char managerId[16] = {};
  char identifier[16] = {};
  uint8_t unique[16] = {};  ///< bytes 4-7: the largest transfer, little-endian
};

struct GetDeviceTypeRequest {
  RequestHeader header{kGetDeviceType};
  uint8_t target = 0;
  uint8_t lun = 0;
  uint8_t deviceType = 31;
};

struct ExecuteRequest {
  RequestHeader header{kExecuteScsiCommand};
  uint8_t target = 0;
  uint8_t lun = 0;
  uint32_t bufferLength = 0;
  uint8_t* buffer = nullptr;
  uint8_t senseLength = 14;
  uint8_t cdbLength = 0;
  uint8_t hostStatus = 0;
  uint8_t targetStatus = 0;
  EventObject* postEvent = nullptr;  ///< signalled on completion with kEventNotify
  uint8_t cdb[16] = {};
  uint8_t sense[32] = {};
};

struct AbortRequest {
  RequestHeader header{kAbortRequest};
  void* toAbort = nullptr;
};

/// One ASPI manager.
class Layer {
 public:
  virtual ~Layer() = default;
  /// Status in bits 8-15 (kComplete when the layer works), adapter count in bits 0-7.
  virtual uint32_t GetSupportInfo() = 0;
  /// Sends a request block (its header's command says which); the status it has now.
  virtual uint32_t SendCommand(void* request) = 0;
};

/// A bus of simulated host adapters with simulated drives (or other devices) on it.
class SimulatedBus final : public Layer {
 public:
  /// Adds an adapter; its number.
  int AddAdapter(const char* identifier, uint32_t maxTransfer);
  /// Puts `drive` at `target`/`lun` of `adapter`.
  void Attach(int adapter, int target, int lun, std::shared_ptr<SimulatedCdDrive> drive);
  /// Puts a device of another type (0 a disk, ...) that answers INQUIRY only.
  void AttachOther(int adapter, int target, int lun, uint8_t deviceType);
  /// Requests now pending (hung drives).
  std::size_t PendingCount();

  uint32_t GetSupportInfo() override;
  uint32_t SendCommand(void* request) override;

 private:
  struct Unit {
    int adapter, target, lun;
    std::shared_ptr<SimulatedCdDrive> drive;
    uint8_t deviceType;
  };
  struct Adapter {
    char identifier[16];
    uint32_t maxTransfer;
  };
  const Unit* FindLocked(int adapter, int target, int lun) const;

  std::mutex m_lock;  // leaf; never held while a drive runs a command
  std::vector<Adapter> m_adapters;
  std::vector<Unit> m_units;
  std::vector<ExecuteRequest*> m_pending;
};

}  // namespace aspi

/// Installs the layer LoadAspiLayer gives (null: none, the default).
void InstallAspiLayer(aspi::Layer* layer);
/// The installed layer; null on a system without one.
aspi::Layer* LoadAspiLayer();

}  // namespace plat
