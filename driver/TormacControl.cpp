// TmControl: the driver's device-control routine, one request code at a time.
#include <algorithm>
#include <cstring>

#include "driver/SerialChannelEngine.h"
#include "driver/TimecodeEngine.h"
#include "driver/TormacDriver.h"

namespace tormac {

namespace {

// One row of the table below, which is searched in both directions: code to name for dispatch and
// tracing, name to code for callers.
struct CodeName {
  uint32_t code;
  const char* name;
};

// Membership here decides which codes TmControl accepts: a code without a row is refused as
// unknown before the switch is reached. A new code needs a row here, a case in the switch and a
// new count in the assertion.
constexpr CodeName kCodeNames[] = {
    {IOCTL_TM_REGISTER_READ, "IOCTL_TM_REGISTER_READ"},   {IOCTL_TM_REGISTER_WRITE, "IOCTL_TM_REGISTER_WRITE"},
    {IOCTL_TM_GET_PCI_DATA, "IOCTL_TM_GET_PCI_DATA"},     {IOCTL_TM_TX, "IOCTL_TM_TX"},
    {IOCTL_TM_RX, "IOCTL_TM_RX"},                         {IOCTL_TM_CREATE_EVENT, "IOCTL_TM_CREATE_EVENT"},
    {IOCTL_TM_TEST, "IOCTL_TM_TEST"},                     {IOCTL_TM_DEBUG_ON, "IOCTL_TM_DEBUG_ON"},
    {IOCTL_TM_DEBUG_OFF, "IOCTL_TM_DEBUG_OFF"},           {IOCTL_TM_GET_VERSION, "IOCTL_TM_GET_VERSION"},
    {IOCTL_TM_SET_READ_NOTIFY, "IOCTL_TM_SET_READ_NOTIFY"}, {IOCTL_TM_MEMSHARE, "IOCTL_TM_MEMSHARE"},
    {IOCTL_TC_READ, "IOCTL_TC_READ"},                     {IOCTL_TC_WRITE, "IOCTL_TC_WRITE"},
    {IOCTL_TC_LTC_READ, "IOCTL_TC_LTC_READ"},             {IOCTL_TC_LTC_WRITE, "IOCTL_TC_LTC_WRITE"},
    {IOCTL_VIDEOMODE_XCHG, "IOCTL_VIDEOMODE_XCHG"},       {IOCTL_TM_SET_ECHO, "IOCTL_TM_SET_ECHO"},
    {IOCTL_GETSETMIDISYNC, "IOCTL_GETSETMIDISYNC"},       {IOCTL_TM_SET_TRILEVEL, "IOCTL_TM_SET_TRILEVEL"},
};
static_assert(sizeof kCodeNames / sizeof kCodeNames[0] == 20);

// Builds the word from bytes, low byte first, so neither the buffer's alignment nor the host's
// byte order matters: 10 20 00 00 (hex) gives 0x2010.
uint32_t Get32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

}  // namespace

// The null result is TmControl's test for an unknown code. A found name is a string literal, so
// the pointer stays valid.
const char* ControlCodeName(uint32_t code) {
  for (const CodeName& c : kCodeNames) {
    if (c.code == code) return c.name;
  }
  return nullptr;
}

// The match is exact and case-sensitive. 0 cannot be mistaken for a real code, because the codes
// carry 0x22 in their upper half.
uint32_t ControlCodeByName(const char* name) {
  for (const CodeName& c : kCodeNames) {
    if (std::strcmp(c.name, name) == 0) return c.code;
  }
  return 0;
}

// Completes the request and hands back the same status, so a handler's return value agrees with
// what it stored in the request.
NTSTATUS TormacDriver::CompleteWith(const RequestPtr& request, NTSTATUS status, uint32_t information) {
  request->Complete(status, information);
  return status;
}

NTSTATUS TormacDriver::ParameterError(const RequestPtr& request) {
  Trace(0, "Parameter error!\n");
  return CompleteWith(request, kStatusInvalidParameter, 0);
}

// The checks run in a fixed order: null, kind, known code, device state. An unknown code on a
// stopped device therefore gives invalid parameter, not device removed.
NTSTATUS TormacDriver::TmControl(const RequestPtr& request) {
  // With no request there is nothing to complete, so the status goes back only as the return
  // value.
  if (!request) {
    Trace(0, "Rodevaro: TmControl NULL parameter error!\n");
    return kStatusInvalidParameter;
  }
  if (request->Kind() != RequestKind::kDeviceControl) {
    Trace(0, "Rodevaro: irpstack->MajorFunction != IRP_MJ_DEVICE_CONTROL!\n");
    return CompleteWith(request, kStatusInvalidParameter, 0);
  }
  const uint32_t code = request->Code();
  const char* name = ControlCodeName(code);
  if (name == nullptr) {
    Trace(0, "Rodevaro: unknown control code: 0x%X\n", code);
    return CompleteWith(request, kStatusInvalidParameter, 0);
  }
  // A stopped or removed device has no hardware to serve a request with.
  if (m_state.load() != 1) return CompleteWith(request, kStatusDeviceRemoved, 0);
  // Register reads have their own mask bit, 0x20. The codes excluded in the second test trace
  // their own line where they are handled, so a general line here would repeat it.
  if (code == IOCTL_TM_REGISTER_READ) {
    Trace(kTraceRegisterRead, "Rodevaro: %s\n", name);
  } else if (code != IOCTL_TM_GET_VERSION && code != IOCTL_TM_DEBUG_ON && code != IOCTL_TM_DEBUG_OFF &&
             code != IOCTL_TM_SET_READ_NOTIFY && code != IOCTL_GETSETMIDISYNC && code != IOCTL_TM_GET_PCI_DATA) {
    Trace(kTraceControl, "Rodevaro: %s\n", name);
  }
  // Transmit and memory sharing may answer pending; the other cases complete the request before
  // they return.
  switch (code) {
    case IOCTL_TM_REGISTER_READ: return RegisterRead(request);
    case IOCTL_TM_REGISTER_WRITE: return RegisterWrite(request);
    case IOCTL_TM_GET_PCI_DATA: return GetPciData(request);
    case IOCTL_TM_TX: return Transmit(request);
    case IOCTL_TM_RX: return Receive(request);
    case IOCTL_TM_CREATE_EVENT: return CreateEvents(request);
    // Does no work: success only shows that the request passed the checks above, so the device is
    // started.
    case IOCTL_TM_TEST: return CompleteWith(request, kStatusSuccess, 0);
    case IOCTL_TM_DEBUG_ON: return DebugOnRequest(request);
    case IOCTL_TM_DEBUG_OFF:
      Trace(kTraceControl, "Got debug off command\n");
      // The mask keeps its value, so a later debug-on request of the wrong length switches tracing
      // back on with the old mask.
      m_debugOn.store(false);
      return CompleteWith(request, kStatusSuccess, 0);
    case IOCTL_TM_GET_VERSION: return GetVersion(request);
    case IOCTL_TM_SET_READ_NOTIFY: return SetReadNotify(request);
    case IOCTL_TM_MEMSHARE: return MemShare(request);
    case IOCTL_TC_READ: return TimecodeRead(request);
    case IOCTL_TC_WRITE: return TimecodeWrite(request);
    case IOCTL_TC_LTC_READ: return LtcRead(request);
    case IOCTL_TC_LTC_WRITE: return LtcWrite(request);
    case IOCTL_VIDEOMODE_XCHG: return VideoModeExchange(request);
    case IOCTL_TM_SET_ECHO: return SetEcho(request);
    case IOCTL_GETSETMIDISYNC: return MidiSync(request);
    case IOCTL_TM_SET_TRILEVEL: return SetTriLevel(request);
    // Reached only if a code gets a row in kCodeNames but no case here.
    default: return ParameterError(request);
  }
}

// The register block of register and timecode-port requests: exactly 8208 bytes.
bool TormacDriver::RegisterBlock(const RequestPtr& request, uint32_t* offset, uint32_t* count, uint32_t* channel) {
  // The length is tested before a byte is read. On false the three outputs stay unset, so callers
  // test the result first in their || conditions.
  if (request->InLength() != kRegisterBlockSize) return false;
  const uint8_t* in = request->System();
  *offset = Get32(in);
  *count = Get32(in + 4);
  *channel = Get32(in + 12);
  return true;
}

// Input and output share one system buffer. The block's words are copied out by RegisterBlock
// before the loop writes register values over them.
NTSTATUS TormacDriver::RegisterRead(const RequestPtr& request) {
  uint32_t offset, count, channel;
  if (!RegisterBlock(request, &offset, &count, &channel) || channel >= uint32_t(kChannels)) {
    return ParameterError(request);
  }
  // The range must lie inside the card's window, counted from the channel's slot (so
  // channel 0, register 8 is board register 0x08).
  const uint64_t start = uint64_t(16) * channel + offset;
  // The start is 64 bits wide so that the sum cannot wrap: channel 1 with offset 0xFFFFFFF0 gives
  // 0x100000000 and is refused, where 32 bits would give register 0.
  if (count > kMaxTransfer || start + count > plat::SimTormacCard::kWindowSize) return ParameterError(request);
  // A short output buffer shortens the read itself; registers past it are not touched.
  const uint32_t n = std::min(count, request->OutLength());
  uint8_t* out = request->System();
  for (uint32_t i = 0; i < n; ++i) out[i] = ReadRegister(uint32_t(start) + i);
  return CompleteWith(request, kStatusSuccess, n);
}

// The whole range is checked before the first write, so a refused request changes no register. The
// count limit also keeps the data index inside the 8192 bytes after the 16-byte head.
NTSTATUS TormacDriver::RegisterWrite(const RequestPtr& request) {
  uint32_t offset, count, channel;
  if (!RegisterBlock(request, &offset, &count, &channel) || channel >= uint32_t(kChannels)) {
    return ParameterError(request);
  }
  // Channel 2 with offset 4 gives 16 x 2 + 4 = 36, board register 0x24.
  const uint64_t start = uint64_t(16) * channel + offset;
  if (count > kMaxTransfer || start + count > plat::SimTormacCard::kWindowSize) return ParameterError(request);
  const uint8_t* data = request->System() + kRegisterBlockData;
  for (uint32_t i = 0; i < count; ++i) WriteRegister(uint32_t(start) + i, data[i]);
  return CompleteWith(request, kStatusSuccess, count);
}

NTSTATUS TormacDriver::GetPciData(const RequestPtr& request) {
  Trace(0, "Rodevaro: TmDumpPciData\n");
  // Bus, slot and configuration space; nothing of the driver's own state.
  uint8_t data[kPciDataSize] = {};
  std::memcpy(data, &m_bus, 4);
  std::memcpy(data + 4, &m_slot, 4);
  std::memcpy(data + 8, m_config.data(), m_config.size());
  // A short buffer gets the front of the block: 8 bytes hold just the bus and the slot.
  const uint32_t n = std::min(request->OutLength(), kPciDataSize);
  std::memcpy(request->System(), data, n);
  return CompleteWith(request, kStatusSuccess, n);
}

// Checks the request and queues it; the sending starts in StartIo, which passes it to the serial
// engine.
NTSTATUS TormacDriver::Transmit(const RequestPtr& request) {
  const uint8_t* in = request->System();
  // A zero count succeeds ahead of the exact-length check, so an 8-byte request with count 0 is
  // accepted as an empty transmit.
  if (request->InLength() >= 8 && Get32(in + 4) == 0) {
    Trace(kTraceTransmit, "Empty\n");
    return CompleteWith(request, kStatusSuccess, 0);
  }
  if (request->InLength() != kRegisterBlockSize || Get32(in + 4) > kMaxTransfer) return ParameterError(request);
  uint32_t channel = Get32(in + 12);
  // A channel of 12 or more is served as channel 0 here and in Receive, while register requests
  // refuse it.
  if (channel >= uint32_t(kChannels)) channel = 0;
  const int n = int(channel);
  // The request may still wait in the device queue or may already be with the serial engine, so
  // the cancel routine covers both. It captures the channel by value because it can run long after
  // this call.
  PendToStartIo(request, [this, n](TmRequest& r) {
    RemoveFromDeviceQueue(r);
    m_serial->CancelTransmit(r, n);
  });
  // Start-I/O can run inside the call above, so the request may already have ended by now; its
  // final status is in the request, not in this return value.
  return kStatusPending;
}

NTSTATUS TormacDriver::Receive(const RequestPtr& request) {
  // The channel word fills bytes 12 to 15, hence the minimum of 16.
  if (request->InLength() < 16) return ParameterError(request);
  uint32_t channel = Get32(request->System() + 12);
  if (channel >= uint32_t(kChannels)) channel = 0;
  // The channel was taken out first, because the received bytes go into the same buffer.
  const uint32_t n = m_serial->ReadRing(int(channel), request->System(), request->OutLength());
  return CompleteWith(request, kStatusSuccess, n);
}

// Ties the five events to the calling handle. A repeated call resets existing events without
// replacing them. TmStopHardware drops events by its own list, kFixedEvents, so the two lists must
// stay in step.
NTSTATUS TormacDriver::CreateEvents(const RequestPtr& request) {
  for (const char* name : {"TmRxEvent", "TcIoEvent", "TmVideoLineIrq", "TmMidiSyncRecv1", "TmMidiSyncRecv2"}) {
    CreateNamedEvent(name, request->Handle());
  }
  return CompleteWith(request, kStatusSuccess, 0);
}

NTSTATUS TormacDriver::DebugOnRequest(const RequestPtr& request) {
  Trace(kTraceControl, "Got debug on command\n");
  // A wrong length is reported as invalid parameter, yet tracing still goes on with the previous
  // mask and the performance report is still written.
  const bool good = request->InLength() == 4;
  if (good) {
    m_debugMask.store(Get32(request->System()));
  } else {
    Trace(0, "Parameter error!\n");
  }
  m_debugOn.store(true);
  Trace(0, "Debug mask = %8.8x\n", m_debugMask.load());
  PerformanceReport();
  return CompleteWith(request, good ? kStatusSuccess : kStatusInvalidParameter, 0);
}

// Two bytes are the minimum answer and a third is added when there is room. Version 183 gives 183
// in byte 0 and 0 in byte 2.
NTSTATUS TormacDriver::GetVersion(const RequestPtr& request) {
  Trace(kTraceControl, "Got version commandbuf=%u\n", request->OutLength());
  if (request->OutLength() < 2) return ParameterError(request);
  uint8_t* out = request->System();
  out[0] = uint8_t(m_version & 0xFF);
  const uint8_t board = ReadRegister(0x0A);
  // Register 0x0A supplies the board revision from 4 upward; a lower reading gives way to the
  // revision that TmFindPciDevice took from the configuration space.
  out[1] = board >= 4 ? board : m_boardRevision;
  if (request->OutLength() >= 3) {
    out[2] = uint8_t(m_version >> 8);
    return CompleteWith(request, kStatusSuccess, 3);
  }
  return CompleteWith(request, kStatusSuccess, 2);
}

NTSTATUS TormacDriver::SetReadNotify(const RequestPtr& request) {
  if (request->InLength() < 8) return ParameterError(request);
  const int32_t channel = int32_t(Get32(request->System()));
  const uint32_t mode = Get32(request->System() + 4);
  Trace(kTraceControl, "Read nfy %d %u\n", channel, mode);
  // The channel is signed: 0xFFFFFFFF arrives as -1 and sets the mode for the driver as a whole.
  if (channel < 0) {
    m_serial->SetGlobalMode(mode);
    return CompleteWith(request, kStatusSuccess, 0);
  }
  if (channel >= kChannels) return ParameterError(request);
  // The handle goes along so that Close can have the serial engine forget it.
  m_serial->SetMode(channel, mode, request->Handle());
  return CompleteWith(request, kStatusSuccess, 0);
}

// The request stays pending for as long as the buffer is shared; cancelling it is how the program
// takes the buffer back.
NTSTATUS TormacDriver::MemShare(const RequestPtr& request) {
  if (request->DirectBuffer() == nullptr || request->DirectLength() < 8) return ParameterError(request);
  PendToStartIo(request, [this](TmRequest& r) {
    Trace(0, "Memshare Cancel\n");
    RemoveFromDeviceQueue(r);
    {
      // The DPCs use the buffer under the share lock and the interrupt under its own:
      // once both are passed, nothing touches the buffer again.
      std::lock_guard<std::mutex> share(m_shareLock);
      // Share lock first, then the interrupt's, in the same order as StartIo and TmStartHardware;
      // the opposite order could deadlock against them.
      SyncWithInterrupt([&] {
        if (m_shareRequest.get() != &r) return;  // a later request's buffer stays shared
        m_shared = SharedBufferView();
        m_shareRequest.reset();
      });
    }
    // Completion comes last: its owner may reuse the buffer as soon as the request ends, so the
    // shared view must be gone by then.
    r.Complete(kStatusCancelled, 0);
  });
  return kStatusPending;
}

// Ports 0 to 3 are board registers 0x0C to 0x0F. Callers hold m_icsLock, since port 2 selects the
// register that port 3 then carries and another access must not come between.
uint8_t TormacDriver::IcsRead(uint8_t port) {
  const uint8_t value = ReadRegister(0x0C + port);
  Trace(kTraceTimecodePorts, "TcRead %x value %x", port, value);
  return value;
}

void TormacDriver::IcsWrite(uint8_t port, uint8_t value) {
  Trace(kTraceTimecodePorts, "TcWrite %x %x", port, value);
  WriteRegister(0x0C + port, value);
}

// The driver's own register accesses put the selection back as they found it.
void TormacDriver::IcsRegisterWriteLocked(uint8_t reg, uint8_t value) { IcsBlockWriteLocked(reg, &value, 1); }

// The caller already holds m_icsLock. It is a plain mutex, so calling IcsRegisterRead from there
// would lock it twice.
uint8_t TormacDriver::IcsRegisterReadLocked(uint8_t reg) {
  uint8_t value = 0;
  IcsBlockReadLocked(reg, &value, 1);
  return value;
}

// The selection is written once for all n bytes and put back afterwards. A program selects through
// port 2 in one request and uses port 3 in the next; without the restore, a driver access in
// between would redirect it.
void TormacDriver::IcsBlockReadLocked(uint8_t reg, uint8_t* out, int n) {
  const uint8_t selected = IcsRead(2);
  IcsWrite(2, reg);
  for (int i = 0; i < n; ++i) out[i] = IcsRead(3);
  IcsWrite(2, selected);
}

void TormacDriver::IcsBlockWriteLocked(uint8_t reg, const uint8_t* in, int n) {
  const uint8_t selected = IcsRead(2);
  IcsWrite(2, reg);
  for (int i = 0; i < n; ++i) IcsWrite(3, in[i]);
  IcsWrite(2, selected);
}

// For callers that do not hold m_icsLock; the selection, the data and the restore happen under one
// hold.
void TormacDriver::IcsRegisterWrite(uint8_t reg, uint8_t value) {
  std::lock_guard<std::mutex> lock(m_icsLock);
  IcsRegisterWriteLocked(reg, value);
}

uint8_t TormacDriver::IcsRegisterRead(uint8_t reg) {
  std::lock_guard<std::mutex> lock(m_icsLock);
  return IcsRegisterReadLocked(reg);
}

NTSTATUS TormacDriver::TimecodeRead(const RequestPtr& request) {
  if (request->InLength() < 1 || request->OutLength() < 1) return ParameterError(request);
  const uint8_t port = request->System()[0];
  if (port > 3) return ParameterError(request);
  std::lock_guard<std::mutex> lock(m_icsLock);
  // The answer replaces the port number in byte 0, so the port is read out first.
  request->System()[0] = IcsRead(port);
  return CompleteWith(request, kStatusSuccess, 1);
}

// The block's offset word is the port here. Count and channel are not used: one data byte is
// written per request.
NTSTATUS TormacDriver::TimecodeWrite(const RequestPtr& request) {
  uint32_t port, count, channel;
  if (!RegisterBlock(request, &port, &count, &channel) || port > 3) return ParameterError(request);
  std::lock_guard<std::mutex> lock(m_icsLock);
  const uint8_t value = request->System()[kRegisterBlockData];
  // The selection is read before the data write, so the engine is told which register the byte was
  // aimed at.
  const uint8_t selected = port == 3 ? IcsRead(2) : 0;
  IcsWrite(uint8_t(port), value);
  // Runs with m_icsLock held, so the engine must keep to the Locked accessors in this call.
  if (port == 3) m_timecode->ProgramWroteRegister(selected, value);
  return CompleteWith(request, kStatusSuccess, 1);
}

NTSTATUS TormacDriver::LtcRead(const RequestPtr& request) {
  if (request->OutLength() < kLtcRecordSize) return ParameterError(request);
  m_timecode->LtcReadRecord(request->System());
  return CompleteWith(request, kStatusSuccess, kLtcRecordSize);
}

NTSTATUS TormacDriver::LtcWrite(const RequestPtr& request) {
  if (request->InLength() < kLtcRecordSize) return ParameterError(request);
  m_timecode->LtcWriteRecord(request->System());
  return CompleteWith(request, kStatusSuccess, kLtcRecordSize);
}

// Flag bits 0 to 3 choose which inputs are applied: byte 2 to port 0, then bytes 4, 5 and 6 to
// registers 0x32, 0x33 and 0x34. Flags 0x0006 write only 0x32 and 0x33; flags 0 make it a pure
// read.
NTSTATUS TormacDriver::VideoModeExchange(const RequestPtr& request) {
  if (request->InLength() < kVideoModeSize || request->OutLength() < kVideoModeSize) return ParameterError(request);
  uint8_t* io = request->System();
  const uint16_t flags = uint16_t(io[0] | io[1] << 8);
  if (flags & 0x1) {
    {
      // Held just for this write, because IcsRegisterWrite below takes the same lock itself.
      std::lock_guard<std::mutex> lock(m_icsLock);
      IcsWrite(0, io[2]);
    }
    // An existing event is left alone; creating it again would reset it and add this handle as an
    // owner.
    if (!EventObject("TmVideoLineIrq") && (io[4] & 0x20)) CreateNamedEvent("TmVideoLineIrq", request->Handle());
  }
  if (flags & 0x2) IcsRegisterWrite(0x32, io[4]);
  if (flags & 0x4) IcsRegisterWrite(0x33, io[5] & 0x7F);
  if (flags & 0x8) IcsRegisterWrite(0x34, io[6]);
  uint8_t status;
  {
    std::lock_guard<std::mutex> lock(m_icsLock);
    status = IcsRead(1);
  }
  // From here the answer overwrites the input bytes, so the writes above must be finished.
  io[2] = 0;
  io[3] = status;
  io[4] = IcsRegisterRead(0x32);
  io[5] = IcsRegisterRead(0x33);
  io[6] = IcsRegisterRead(0x34);
  const uint8_t unchanged = m_timecode->UnchangedPhaseCount();
  // Reports 1 only with status bit 0x20 set and fewer than 10 unchanged phases: a count of 9 with
  // status 0x20 gives 1, a count of 10 gives 0.
  io[7] = unchanged < 10 && (status & 0x20) ? 1 : 0;
  Trace(kTraceFraming, "Locked: %d %d %x", io[7], unchanged, status);
  if (auto event = EventObject("TmVideoLineIrq")) event->Reset();
  return CompleteWith(request, kStatusSuccess, kVideoModeSize);
}

NTSTATUS TormacDriver::SetEcho(const RequestPtr& request) {
  if (request->InLength() < kEchoBlockSize || request->OutLength() < kEchoBlockSize) return ParameterError(request);
  uint8_t* io = request->System();
  Trace(kTraceControl, "Set echo\n");
  const uint8_t source = io[0], target = io[1];
  const uint32_t size = Get32(io + 4);
  NTSTATUS status = kStatusSuccess;
  // Both channels must be below 12. A size of exactly 65536 is still accepted.
  if (source >= kChannels || target >= kChannels) {
    status = kStatusInvalidParameter;
  } else if (size > kMaxEchoRing) {
    Trace(0, "Echo buffer of %u bytes refused\n", size);
    status = kStatusInvalidParameter;
  } else {
    status = m_serial->SetEcho(source, target, size);
  }
  // The map is filled in on failure too, so a refused caller still gets the present echo state
  // with the error.
  m_serial->EchoMap(io + 8);
  return CompleteWith(request, status, kEchoBlockSize);
}

NTSTATUS TormacDriver::MidiSync(const RequestPtr& request) {
  if (request->InLength() < kMidiSyncSize || request->OutLength() < kMidiSyncSize) return ParameterError(request);
  Trace(kTraceControl, "Rodevaro: IOCTL_GETSETMIDISYNC\n");
  uint8_t* io = request->System();
  const uint8_t index = io[0];
  if (index > 1) return ParameterError(request);
  // The engine works on the 16 bytes in place; the index in byte 0 can only be 0 or 1 here.
  m_timecode->MidiSync(io);
  return CompleteWith(request, kStatusSuccess, kMidiSyncSize);
}

// The low byte goes to register 0x18 and bits 8 and 9 to the timecode engine: 0x0301 writes 0x01
// and turns both enables on.
NTSTATUS TormacDriver::SetTriLevel(const RequestPtr& request) {
  if (request->InLength() < 4) return ParameterError(request);
  const uint32_t word = Get32(request->System());
  // Arguments are evaluated even when the mask silences the line, so register 0x0A is read on each
  // call.
  Trace(kTraceControl, "Rodevaro: Enable TriLevel Interrupt %x : %x\n", word, ReadRegister(0x0A));
  WriteRegister(0x18, uint8_t(word & 0xFF));
  const uint8_t back = ReadRegister(0x18);
  m_timecode->SetSyncEnables(((word >> 8) & 1) != 0, ((word >> 9) & 1) != 0);
  Trace(kTraceControl, "TriLevel Register = : %x BI = %u TRI = %u\n", back, (word >> 8) & 1, (word >> 9) & 1);
  // The information field carries the register value read back, not a byte count.
  return CompleteWith(request, kStatusSuccess, back);
}

}  // namespace tormac
