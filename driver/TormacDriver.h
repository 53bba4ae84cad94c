// The comm-card driver, in user space over the simulated card: loading (DriverEntry),
// the device (AddDevice), plug and play (start, stop, remove), the PCI search, the
// hardware bring-up and shut-down, the plain dispatch routines, the start-I/O routine,
// the device-control routine TmControl, the interrupt service routine, the deferred
// procedure calls, the 10 ms housekeeping timer with its one-shot, the trace switches
// and the performance calibration. The serial channels are served by
// SerialChannelEngine, the timecode chip, the video sync and MIDI timecode by
// TimecodeEngine.
//
// What stands for the kernel here:
// - the interrupt object: one interrupt lock; the interrupt routine runs under it, and
//   code that must agree with the interrupt runs under it through SyncWithInterrupt;
// - DPCs: a queue served by one worker thread (a DPC queued twice before it runs runs
//   once); spin locks are mutexes;
// - the timer: the housekeeping DPC every 10 ms of the current clock (base/Clock.h),
//   and a one-shot at a set time (the odd MIDI timecode quarter-frames);
// - a stepping mode for tests, with no threads: Step moves the card's video reference
//   to the clock's time, pumps the card's lines, runs the interrupt routine while the
//   line is up, runs the queued DPCs and the timer ticks and one-shots that the clock
//   has reached, until nothing is left to do.
//
// Trace lines go to the sink (the log by default): those that begin "TORMAC: " and the
// plain ones while the debug-on flag is set, the detailed ones only while their bit of
// the debug mask is set too.
//
// Handles: Create opens one, Close ends it. Named events and read-notify modes belong
// to the handle that made them, and closing a handle forgets only its own.
#pragma once

#include <pthread.h>

#include <array>
#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstdarg>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "driver/NinePinReplyTable.h"
#include "driver/SharedBufferView.h"
#include "driver/TmRequest.h"
#include "driver/TormacDefs.h"
#include "platform/CommCardDevice.h"
#include "platform/SimTormacCard.h"

namespace tormac {

class SerialChannelEngine;
class TimecodeEngine;

/// The interrupt object's lock: recursive, and priority-inheriting, so a program thread
/// that holds it is lifted to the interrupt thread's priority while that thread waits.
class InterruptLock {
 public:
  InterruptLock();
  ~InterruptLock();
  InterruptLock(const InterruptLock&) = delete;
  InterruptLock& operator=(const InterruptLock&) = delete;
  void lock();
  void unlock();

 private:
  pthread_mutex_t m_mutex;
};

/// A deferred procedure call: queued at most once until it runs.
struct Dpc {
  std::function<void()> routine;
  bool queued = false;  // guarded by the driver's DPC lock
};

class TormacDriver {
 public:
  using TraceSink = std::function<void(const char* line)>;

  struct Options {
    /// No threads: the caller runs the driver through Step.
    bool stepping = false;
    /// Rounds of the performance calibration at load.
    int calibrationRounds = 500000;
    /// The registry's "EventLogLevel" (none: read from the machine store, default 2).
    int eventLogLevel = -1;
  };

  TormacDriver(plat::SimTormacCard& card, Options options);
  explicit TormacDriver(plat::SimTormacCard& card) : TormacDriver(card, Options{}) {}
  ~TormacDriver();
  TormacDriver(const TormacDriver&) = delete;
  TormacDriver& operator=(const TormacDriver&) = delete;

  // --- Loading and plug and play. ---
  NTSTATUS DriverEntry(const std::string& registryPath);
  NTSTATUS AddDevice();
  /// Minor 0 start (with the card's resources), 2 remove, 4 stop; others pass down.
  NTSTATUS Pnp(uint8_t minor);
  NTSTATUS Shutdown();
  void Unload();
  /// Loads, adds and starts the device in one go; the status of the first step that failed.
  NTSTATUS LoadAndStart();

  // --- Requests. ---
  /// Opens a handle; STATUS_DEVICE_REMOVED unless the device is started.
  NTSTATUS Create(uint64_t* handle);
  NTSTATUS Close(uint64_t handle);
  /// Read and write requests stay pending until cancelled.
  NTSTATUS DispatchRead(const RequestPtr& request);
  NTSTATUS DispatchWrite(const RequestPtr& request);
  /// The device-control routine: completes the request or leaves it pending.
  NTSTATUS TmControl(const RequestPtr& request);
  /// Cancels every pending request of a handle (the program's CancelIo).
  void CancelHandle(uint64_t handle);

  // --- Named events, opened by their last path component ("TmRxEvent"). ---
  std::shared_ptr<plat::CardEvent> OpenEvent(const std::string& name);

  // --- Running. ---
  /// Stepping mode: serves the card until nothing is left to do; true when anything ran.
  bool Step();
  /// Runs the ISR while the line is up (at most `rounds` times); true when it served a cause.
  bool ServiceInterrupt(int rounds = 64);

  // --- State, for the program's tools and the tests. ---
  int DeviceState() const { return m_state.load(); }
  bool HardwareReady() const { return m_hardwareReady.load(); }
  uint32_t TickCount() const { return m_ticks.load(); }
  uint32_t DebugMask() const { return m_debugMask.load(); }
  bool DebugOn() const { return m_debugOn.load(); }
  int EventLogEntries() const { return m_eventLogEntries; }
  int Version() const { return m_version; }
  uint8_t BoardRevision() const { return m_boardRevision; }
  void SetTraceSink(TraceSink sink);
  plat::SimTormacCard& Card() { return m_card; }
  SerialChannelEngine& Serial() { return *m_serial; }
  TimecodeEngine& Timecode() { return *m_timecode; }

  // --- Services of the driver's engines. ---
  /// Prints a trace line: mask 0 needs the debug-on flag only, other masks their bit too.
  void Trace(uint32_t mask, const char* format, ...) __attribute__((format(printf, 3, 4)));
  bool Tracing(uint32_t mask) const {
    return m_debugOn.load(std::memory_order_relaxed) &&
           (mask == 0 || (m_debugMask.load(std::memory_order_relaxed) & mask) != 0);
  }
  /// Queues a DPC; false when it was queued already.
  bool QueueDpc(Dpc& dpc);
  /// Runs `fn` under the interrupt lock (the interrupt object's synchronised call).
  template <typename Fn>
  auto SyncWithInterrupt(Fn&& fn) {
    std::lock_guard<InterruptLock> lock(m_interruptLock);
    return fn();
  }
  /// The shared buffer; callers hold ShareLock() (DPCs) or the interrupt lock (ISR).
  SharedBufferView SharedBuffer() const { return m_shared; }
  std::mutex& ShareLock() { return m_shareLock; }
  uint8_t ReadRegister(uint32_t offset) { return m_card.ReadRegister(offset); }
  void WriteRegister(uint32_t offset, uint8_t value) { m_card.WriteRegister(offset, value); }
  /// The performance counter in milliseconds and microseconds, as the interrupt takes it.
  int64_t CounterMilliseconds() const;
  int64_t CounterMicroseconds() const;
  /// The counter as the interrupt routine took it at its top (interrupt lock held).
  int64_t InterruptMilliseconds() const;
  int64_t InterruptMicroseconds() const;
  int64_t InterruptNanoseconds() const;
  /// Milliseconds of the last video-line interrupt (0 before the first).
  int64_t LastVsyncMilliseconds() const;
  /// Runs the timecode engine's odd pieces once the clock's counter reaches `due` (the
  /// earliest of the times asked for).
  void ArmOneShot(int64_t due);
  /// The processor's cycle counter, and a measured span added to a performance row.
  static uint64_t Cycles();
  void PerfRecord(int row, uint64_t cycles);

  // --- The timecode chip: ports 0-3 at 0x0C. A register access through ports 2 and 3
  // keeps the selection the program made, so a program that selects a register and
  // then writes it in two requests reaches that register whatever the driver did between.
  std::mutex& IcsLock() { return m_icsLock; }
  uint8_t IcsRead(uint8_t port);
  void IcsWrite(uint8_t port, uint8_t value);
  /// Under IcsLock().
  void IcsRegisterWriteLocked(uint8_t reg, uint8_t value);
  uint8_t IcsRegisterReadLocked(uint8_t reg);
  void IcsBlockReadLocked(uint8_t reg, uint8_t* out, int n);
  void IcsBlockWriteLocked(uint8_t reg, const uint8_t* in, int n);
  const NinePinReplyTable& ReplyTable() const { return m_replyTable; }
  /// Creates (or opens) a named event for `handle` and clears it.
  std::shared_ptr<plat::CardEvent> CreateNamedEvent(const std::string& name, uint64_t handle);
  /// The driver's object of an event, or null when nobody made it.
  std::shared_ptr<plat::CardEvent> EventObject(const std::string& name);
  /// The receive event is pulsed: set now, reset at the next tick.
  void PulseReceiveEvent();

 private:
  friend class SerialChannelEngine;
  struct PerfRow {
    char name[32] = {};
    std::atomic<uint32_t> count{0};
    uint64_t total = 0, maximum = 0;
    std::mutex lock;
  };
  struct NamedEvent {
    std::shared_ptr<plat::CardEvent> event;
    std::set<uint64_t> owners;
  };

  void VTrace(uint32_t mask, const char* format, va_list args);
  NTSTATUS StartDevice();
  void StopDevice();
  NTSTATUS TmFindPciDevice(uint16_t vendor, uint16_t device);
  void TmStartHardware();
  bool TmInitHardware();
  void TmStopHardware();
  NTSTATUS TmInitUartInterrupt();
  void DisconnectInterrupt();
  void Calibrate();
  void PerformanceReport();
  bool Isr();
  void TimerDpc();
  void StartThreads();
  void StopThreads();
  void InterruptThread();
  void DpcThread();
  void TimerThread();
  bool RunDpcs();
  bool RunDueTicks();
  int64_t Now() const;  // the clock in its counter units

  // Start-I/O: one request at a time through the device queue.
  void StartPacket(const RequestPtr& request);
  void StartNextPacket();
  void StartIo(const RequestPtr& request);
  void PendToStartIo(const RequestPtr& request, TmRequest::CancelRoutine cancel);
  void RemoveFromDeviceQueue(TmRequest& request);
  void TrackPending(const RequestPtr& request);

  // TmControl's codes.
  NTSTATUS ParameterError(const RequestPtr& request);
  NTSTATUS CompleteWith(const RequestPtr& request, NTSTATUS status, uint32_t information);
  bool RegisterBlock(const RequestPtr& request, uint32_t* offset, uint32_t* count, uint32_t* channel);
  NTSTATUS RegisterRead(const RequestPtr& request);
  NTSTATUS RegisterWrite(const RequestPtr& request);
  NTSTATUS GetPciData(const RequestPtr& request);
  NTSTATUS Transmit(const RequestPtr& request);
  NTSTATUS Receive(const RequestPtr& request);
  NTSTATUS CreateEvents(const RequestPtr& request);
  NTSTATUS DebugOnRequest(const RequestPtr& request);
  NTSTATUS GetVersion(const RequestPtr& request);
  NTSTATUS SetReadNotify(const RequestPtr& request);
  NTSTATUS MemShare(const RequestPtr& request);
  NTSTATUS TimecodeRead(const RequestPtr& request);
  NTSTATUS TimecodeWrite(const RequestPtr& request);
  NTSTATUS LtcRead(const RequestPtr& request);
  NTSTATUS LtcWrite(const RequestPtr& request);
  NTSTATUS VideoModeExchange(const RequestPtr& request);
  NTSTATUS SetEcho(const RequestPtr& request);
  NTSTATUS MidiSync(const RequestPtr& request);
  NTSTATUS SetTriLevel(const RequestPtr& request);
  void IcsRegisterWrite(uint8_t reg, uint8_t value);
  uint8_t IcsRegisterRead(uint8_t reg);
  void ForgetHandleEvents(uint64_t handle);
  int64_t CountsToUnits(int64_t counter, int64_t perSecond) const;

  plat::SimTormacCard& m_card;
  const Options m_options;
  TraceSink m_sink;
  std::mutex m_sinkLock;

  // Global driver state.
  int m_version = 0;
  std::atomic<bool> m_debugOn{false};
  std::atomic<uint32_t> m_debugMask{0};
  int m_eventLogLevel = 2;
  int m_eventLogEntries = 0;
  std::atomic<bool> m_hardwareReady{false};
  std::string m_registryPath;
  bool m_loaded = false;
  NinePinReplyTable m_replyTable;
  std::array<PerfRow, 6> m_perf;
  int64_t m_cyclesPerSecond = 0, m_cyclesPerOperation = 0, m_counterFrequency = 0;

  // Device extension.
  bool m_added = false;
  uint32_t m_bus = 0, m_slot = 0;
  std::array<uint8_t, 256> m_config{};
  uint8_t m_boardRevision = 0;
  std::string m_deviceName, m_linkName;
  bool m_configMapped = false, m_windowMapped = false;
  uint32_t m_windowLength = 0;
  uint8_t m_irql = 0;
  uint32_t m_affinity = 0, m_vector = 0;
  bool m_interruptConnected = false;
  std::atomic<int> m_state{0};
  std::atomic<uint32_t> m_ticks{0};
  int64_t m_isrCounter = 0;  // the counter at the top of the interrupt routine

  std::unique_ptr<SerialChannelEngine> m_serial;
  std::unique_ptr<TimecodeEngine> m_timecode;

  // The interrupt object, the shared buffer and the DPC queue.
  InterruptLock m_interruptLock;
  std::mutex m_shareLock;
  SharedBufferView m_shared;  // written under both the share lock and the interrupt lock
  RequestPtr m_shareRequest;  // the memory-sharing request whose buffer is shared
  std::mutex m_dpcLock;
  std::condition_variable m_dpcWake;
  std::deque<Dpc*> m_dpcQueue;
  Dpc m_timerDpc;

  // The housekeeping timer and the one-shot.
  std::mutex m_timerLock;
  std::condition_variable m_timerWake;
  bool m_timerArmed = false;
  int64_t m_timerDue = 0;
  int64_t m_oneShotDue = INT64_MAX;

  // Start-I/O.
  std::mutex m_deviceQueueLock;
  std::deque<RequestPtr> m_deviceQueue;
  bool m_deviceBusy = false;
  std::mutex m_pendingLock;
  std::vector<std::weak_ptr<TmRequest>> m_pending;  // pending requests, for CancelHandle

  // Handles and named events.
  std::mutex m_eventLock;
  std::map<std::string, NamedEvent> m_events;
  bool m_receivePulsed = false;  // guarded by m_eventLock
  std::set<uint64_t> m_handles;
  uint64_t m_nextHandle = 1;

  std::mutex m_icsLock;  // a register selection and its data access go together

  // Threads.
  std::atomic<bool> m_stopThreads{false};
  std::mutex m_irqWaitLock;
  std::condition_variable m_irqWake;
  bool m_irqKick = false;
  std::thread m_interruptThread, m_dpcThread, m_timerThread;
  bool m_threadsRunning = false;
};

/// The driver's message for a status, as the tools print it ("STATUS_CANCELLED").
const char* StatusName(NTSTATUS status);

}  // namespace tormac
