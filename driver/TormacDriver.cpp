/*
 * Runs the simulated driver's life cycle: loading, device start and stop, handles, pending
 * requests, named events, and the interrupt, deferred and timer work. LoadAndStart goes through
 * DriverEntry, AddDevice and StartDevice in that order, and handles open only on a started device.
 * Pending requests are tracked weakly and pass one at a time through StartIo, which hands
 * transmits to the serial engine and installs shared buffers. The card's interrupt listener wakes
 * a thread that runs Isr under the interrupt lock, while two more threads run queued DPCs and the
 * 10 ms tick; in stepping mode Step does all of this on the caller's thread.
 */
#include "driver/TormacDriver.h"

#include <pthread.h>
#include <sched.h>
#include <x86intrin.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/Clock.h"
#include "base/Log.h"
#include "driver/SerialChannelEngine.h"
#include "driver/TimecodeEngine.h"
#include "platform/RegistryStore.h"

namespace tormac {

namespace {

// DriverEntry parses this text into the version that GetVersion reports; it has to agree with
// kDriverVersion.
constexpr const char* kVersionText = "183";
// The period of TimerDpc. At a counter frequency of 10 MHz it is 100000 counts.
constexpr int64_t kTickMs = 10;
// The names TmStopHardware removes, whoever owns them; CreateEvents makes the same five.
const char* const kFixedEvents[] = {"TmRxEvent", "TcIoEvent", "TmVideoLineIrq", "TmMidiSyncRecv1", "TmMidiSyncRecv2"};

/// The kernel's text-to-number conversion: an optional "-", then digits of the radix.
int ParseNumber(const char* text, int radix) {
  bool negative = false;
  if (*text == '-') {
    negative = true;
    ++text;
  }
  int value = 0;
  for (; *text; ++text) {
    int digit;
    if (*text >= '0' && *text <= '9') {
      digit = *text - '0';
    } else if (*text >= 'a' && *text <= 'z') {
      digit = *text - 'a' + 10;
    } else if (*text >= 'A' && *text <= 'Z') {
      digit = *text - 'A' + 10;
    } else {
      break;
    }
    // A digit outside the radix ends the number, as other characters do: "18f" is 18 in radix 10
    // and 399 in radix 16. Text without a leading digit gives 0.
    if (digit >= radix) break;
    value = value * radix + digit;
  }
  return negative ? -value : value;
}


/// The driver's threads stand for interrupt and dispatch levels: they ask for real-time
/// scheduling and carry on at normal priority when refused.
void AskRealTime(int priority) {
  sched_param p{};
  p.sched_priority = priority;
  (void)pthread_setschedparam(pthread_self(), SCHED_FIFO, &p);
}

}  // namespace

InterruptLock::InterruptLock() {
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  // Recursive, so a thread that already holds the interrupt lock can take it again.
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
  // With priority inheritance, an ordinary thread holding the lock is raised while a real-time
  // thread waits for it.
  pthread_mutexattr_setprotocol(&attributes, PTHREAD_PRIO_INHERIT);
  pthread_mutex_init(&m_mutex, &attributes);
  pthread_mutexattr_destroy(&attributes);
}

InterruptLock::~InterruptLock() { pthread_mutex_destroy(&m_mutex); }

// The lower-case lock and unlock let std::lock_guard work on this type.
void InterruptLock::lock() { pthread_mutex_lock(&m_mutex); }

void InterruptLock::unlock() { pthread_mutex_unlock(&m_mutex); }

// The engines receive a reference to a driver that is still being built; they are started later,
// by TmStartHardware.
TormacDriver::TormacDriver(plat::SimTormacCard& card, Options options)
    : m_card(card),
      m_options(options),
      m_serial(std::make_unique<SerialChannelEngine>(*this)),
      m_timecode(std::make_unique<TimecodeEngine>(*this)) {
  // The order is the row number used elsewhere: Calibrate works on row 0, Isr records itself as 1
  // and its serial part as 2.
  static const char* const kRows[] = {"PERF_TmTcvlineDpc", "PERF_TmIsr",          "PERF_TmIsr_SerialPort",
                                      "PERF_TmIsr_Ltc",    "PERF_TmIsr_VsyncRead", "PERF_TMIsr_MidiInterpret"};
  for (std::size_t i = 0; i < m_perf.size(); ++i) std::snprintf(m_perf[i].name, sizeof m_perf[i].name, "%s", kRows[i]);
  m_timerDpc.routine = [this] { TimerDpc(); };
  // The line is passed as an argument, not as the format, so percent signs in it are not
  // interpreted.
  m_sink = [](const char* line) { LogMessage("%s", line); };
}

TormacDriver::~TormacDriver() {
  if (m_state.load() == 1) StopDevice();
  // Returns at once if StopDevice already ended the threads; otherwise it joins them before the
  // members they use are destroyed.
  StopThreads();
  // The listener captures this driver, so the card must not keep it past this point.
  m_card.SetInterruptListener(nullptr);
}

void TormacDriver::SetTraceSink(TraceSink sink) {
  std::lock_guard<std::mutex> lock(m_sinkLock);
  m_sink = std::move(sink);
}

void TormacDriver::VTrace(uint32_t mask, const char* format, va_list args) {
  if (!Tracing(mask)) return;
  // Longer text is cut to 511 characters.
  char line[512];
  std::vsnprintf(line, sizeof line, format, args);
  std::size_t n = std::strlen(line);
  while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) line[--n] = 0;
  // The sink runs under this lock, so it must not trace or replace the sink itself: the mutex is
  // not recursive.
  std::lock_guard<std::mutex> lock(m_sinkLock);
  if (m_sink) m_sink(line);
}

void TormacDriver::Trace(uint32_t mask, const char* format, ...) {
  // Tested before the argument list is opened, so a silenced line costs no formatting.
  if (!Tracing(mask)) return;
  va_list args;
  va_start(args, format);
  VTrace(mask, format, args);
  va_end(args);
}

// Raw counter units, not a time unit; the due times and m_isrCounter are kept in them.
int64_t TormacDriver::Now() const { return CurrentClock().Counter(); }

int64_t TormacDriver::CounterMilliseconds() const {
  ClockSource& clock = CurrentClock();
  const int64_t frequency = clock.CounterFrequency();
  if (frequency <= 0) return clock.TickCount();
  const int64_t counter = clock.Counter();
  // Whole seconds and the remainder are scaled apart to keep the products small. At 10 MHz,
  // 25000000 counts give 2 x 1000 + 5000000 x 1000 / 10000000 = 2500 ms.
  return counter / frequency * 1000 + counter % frequency * 1000 / frequency;
}

int64_t TormacDriver::CounterMicroseconds() const {
  ClockSource& clock = CurrentClock();
  const int64_t frequency = clock.CounterFrequency();
  // Without a counter frequency the millisecond tick count stands in.
  if (frequency <= 0) return clock.TickCount() * 1000;
  const int64_t counter = clock.Counter();
  return counter / frequency * 1000000 + counter % frequency * 1000000 / frequency;
}

// Splitting off the whole seconds prevents overflow: at 10 MHz, counter x 1000000000 in one
// product would pass 64 bits after about 922 seconds. 15000000 counts become 1000000000 +
// 500000000 ns.
int64_t TormacDriver::CountsToUnits(int64_t counter, int64_t perSecond) const {
  const int64_t frequency = CurrentClock().CounterFrequency();
  if (frequency <= 0) return counter * perSecond / 1000;  // the counter is the tick count
  return counter / frequency * perSecond + counter % frequency * perSecond / frequency;
}

// These three convert the stamp Isr took on entry, so calls during one interrupt agree on its
// time.
int64_t TormacDriver::InterruptMilliseconds() const { return CountsToUnits(m_isrCounter, 1000); }
int64_t TormacDriver::InterruptMicroseconds() const { return CountsToUnits(m_isrCounter, 1000000); }
int64_t TormacDriver::InterruptNanoseconds() const { return CountsToUnits(m_isrCounter, 1000000000); }

int64_t TormacDriver::LastVsyncMilliseconds() const { return m_timecode->LastVsyncMilliseconds(); }

// Meaningful only as a difference between two readings.
uint64_t TormacDriver::Cycles() { return __rdtsc(); }

void TormacDriver::PerfRecord(int row, uint64_t cycles) {
  // An unknown row is ignored, so a wrong index cannot write outside the table.
  if (row < 0 || row >= int(m_perf.size())) return;
  PerfRow& r = m_perf[size_t(row)];
  r.count.fetch_add(1, std::memory_order_relaxed);
  std::lock_guard<std::mutex> lock(r.lock);
  r.total += cycles;
  r.maximum = std::max(r.maximum, cycles);
}

// There is one slot and the earliest time wins: with 500 pending, 800 is ignored and 300 replaces
// it. The time is in counter units.
void TormacDriver::ArmOneShot(int64_t due) {
  {
    std::lock_guard<std::mutex> lock(m_timerLock);
    if (due >= m_oneShotDue) return;
    m_oneShotDue = due;
  }
  // Wakes the timer thread so that it works out its sleep again from the new due time.
  m_timerWake.notify_all();
}
// --- Loading. ---

NTSTATUS TormacDriver::DriverEntry(const std::string& registryPath) {
  m_version = ParseNumber(kVersionText, 10);
  m_debugOn.store(true);
  Trace(0, "[[DRIVER SOFTWARE VERSION = %d]]\n", m_version);
  m_registryPath = registryPath;
  // A negative option means the level comes from the registry, and 2 is used if no value is stored
  // there. Levels 0 and 1 write no event log entry.
  int level = m_options.eventLogLevel;
  if (level < 0) {
    const std::optional<uint32_t> stored = plat::reg::Store::Get(plat::reg::Hive::Machine)
                                               .GetDword(u"System\\CurrentControlSet\\Services\\TORMAC\\Parameters",
                                                         u"EventLogLevel");
    level = stored ? int(*stored) : 2;
  }
  m_eventLogLevel = level;
  if (level != 0 && level >= 2) {
    ++m_eventLogEntries;
    LogMessage("TORMAC: event log entry 0x60070001, unique value 1");
  }
  // Also clears the performance rows, so later reports count from here.
  Calibrate();
  m_loaded = true;
  return kStatusSuccess;
}

void TormacDriver::Unload() {
  Trace(0, "TORMAC: TmDriverUnload\n");
  m_registryPath.clear();
  // LoadAndStart runs DriverEntry again after this.
  m_loaded = false;
}

NTSTATUS TormacDriver::AddDevice() {
  Trace(0, "TORMAC: AddDevice\n");
  // A second add is refused before anything changes, so the existing device keeps its state and
  // names.
  if (m_added) {
    Trace(0, "TORMAC: IoCreateDevice failed!\n");
    return 0xC0000035;  // the name is taken
  }
  m_added = true;
  m_interruptConnected = false;
  m_windowMapped = m_configMapped = false;
  // State 0 makes requests fail as device removed until StartDevice sets 1.
  m_state.store(0);
  m_deviceName = "\\Device\\Tormac";
  m_linkName = "\\??\\Tormac";
  return kStatusSuccess;
}

// The minor codes are the Windows ones: 0 starts, 2 removes, 4 stops.
NTSTATUS TormacDriver::Pnp(uint8_t minor) {
  Trace(0, "TORMAC: Received PNP IRP_MN: 0x%X\n", minor);
  switch (minor) {
    case 0:
      return StartDevice();
    case 2:
      Trace(0, "TORMAC: RemoveDevice %s\n", m_deviceName.c_str());
      if (m_state.load() == 1) StopDevice();
      m_linkName.clear();
      // State 2 marks the device removed. Clearing m_added below lets AddDevice run again.
      m_state.store(2);
      m_deviceName.clear();
      m_added = false;
      return kStatusSuccess;
    case 4:
      StopDevice();
      return kStatusSuccess;
    default:
      return kStatusSuccess;  // passed down unchanged
  }
}

// Steps already done are skipped, so calling this on a running device does nothing and succeeds.
NTSTATUS TormacDriver::LoadAndStart() {
  NTSTATUS status = m_loaded ? kStatusSuccess : DriverEntry("\\Registry\\Machine\\System\\CurrentControlSet\\Services\\TORMAC");
  if (status != kStatusSuccess) return status;
  if (!m_added && (status = AddDevice()) != kStatusSuccess) return status;
  return Pnp(0);
}

// Quiets the hardware only: the threads, the interrupt connection and the device state stay as
// they are.
NTSTATUS TormacDriver::Shutdown() {
  TmStopHardware();
  return kStatusSuccess;
}

// The order matters: find the board, claim its resources, start the engines and threads, connect
// the interrupt, and only then let the UARTs raise interrupts.
NTSTATUS TormacDriver::StartDevice() {
  Trace(0, "TORMAC: StartDevice %s\n", m_deviceName.c_str());
  if (!m_added) return kStatusDeviceDoesNotExist;
  if (m_state.load() == 1) return kStatusSuccess;
  const std::vector<plat::CardResource> resources = m_card.Resources();
  if (resources.empty()) return kStatusInsufficientResources;
  NTSTATUS status = TmFindPciDevice(plat::SimTormacCard::kVendorId, plat::SimTormacCard::kDeviceId);
  if (status != kStatusSuccess) return status;
  // Cleared first so that the check after the loop sees only what this start claimed.
  m_irql = 0;
  m_configMapped = m_windowMapped = false;
  for (const plat::CardResource& r : resources) {
    switch (r.kind) {
      case plat::CardResource::Kind::kInterrupt:
        m_irql = uint8_t(r.level);
        m_vector = r.vector;
        m_affinity = r.affinity;
        Trace(0, "TORMAC: Claiming Interrupt Resources: IRQ=%u Vector=0x%03X Affinity=%X\n", r.level, r.vector,
              r.affinity);
        break;
      case plat::CardResource::Kind::kMemory:
        // The two memory ranges are told apart by length alone, so the order of the resource list
        // does not matter. Other lengths are traced and ignored.
        if (r.length == plat::SimTormacCard::kPlxSize) {
          m_configMapped = true;
          Trace(0, "TORMAC: pConfig=0x%X Length=%u\n", 0xFEB00000u, r.length);
        } else if (r.length == plat::SimTormacCard::kWindowSize) {
          m_windowMapped = true;
          m_windowLength = r.length;
          Trace(0, "TORMAC: pBase=0x%X Length=%u\n", 0xFEB01000u, r.length);
        } else {
          Trace(0, "TORMAC: Unrecognized length %u\n", r.length);
        }
        break;
      case plat::CardResource::Kind::kBusNumber:
        m_bus = r.bus;
        break;
    }
  }
  // A level of 0 means that no interrupt resource was found.
  if (m_irql == 0 || !m_windowMapped || !m_configMapped) {
    Trace(0, "TORMAC: Fail! devext->Irql=%d, devext->pBase=0x%X, devext->pConfig=0x%X\n", m_irql,
          m_windowMapped ? 0xFEB01000u : 0u, m_configMapped ? 0xFEB00000u : 0u);
    return kStatusMissingResources;
  }
  TmStartHardware();
  status = TmInitUartInterrupt();
  if (status != kStatusSuccess) {
    Trace(0, "TORMAC: Interrupt connection failed!\n");
    Trace(0, "TORMAC: TmInitUartInterrupt failed! %X\n", status);
    return status;
  }
  Trace(0, "TORMAC: Interrupt connection successful!\n");
  // A failed initialisation does not fail the start; TimerDpc tries again on every fifth tick.
  m_hardwareReady.store(TmInitHardware());
  // Set last, so requests are refused until the steps above are done.
  m_state.store(1);
  return kStatusSuccess;
}

// Stops the sources before the consumers: UART interrupts, then the listener, then the threads.
// Only then are the remaining requests ended, with no worker left to pick them up.
void TormacDriver::StopDevice() {
  Trace(0, "TORMAC: StopDevice %s\n", m_deviceName.c_str());
  TmStopHardware();
  DisconnectInterrupt();
  StopThreads();
  m_state.store(0);
  m_windowMapped = m_configMapped = false;
  // Nothing stays pending on a stopped device.
  std::vector<RequestPtr> pending;
  {
    // Strong references are collected under the lock and used after it is released, because cancel
    // routines take locks of their own.
    std::lock_guard<std::mutex> lock(m_pendingLock);
    for (const auto& weak : m_pending) {
      if (RequestPtr r = weak.lock()) pending.push_back(r);
    }
    m_pending.clear();
  }
  // The first pass runs the cancel routines. The second completes the requests as cancelled, so
  // that none depends on its routine for an end.
  for (const RequestPtr& r : pending) r->Cancel();
  for (const RequestPtr& r : pending) {
    r->SetCancelRoutine(nullptr);
    r->Complete(kStatusCancelled, 0);
  }
  {
    std::lock_guard<std::mutex> lock(m_deviceQueueLock);
    m_deviceQueue.clear();
    // With the flag cleared, the first request after a restart starts at once and does not queue
    // behind one that is gone.
    m_deviceBusy = false;
  }
}

// Walks buses, devices and functions in order and takes the first board that passes every check.
NTSTATUS TormacDriver::TmFindPciDevice(uint16_t vendor, uint16_t device) {
  for (uint32_t bus = 0; bus < 256; ++bus) {
    for (uint32_t dev = 0; dev < 32; ++dev) {
      for (uint32_t function = 0; function < 8; ++function) {
        // The device is in bits 0 to 4 and the function in bits 5 to 7: device 3, function 1 is
        // slot 35.
        const uint32_t slot = dev | function << 5;
        uint8_t head[4] = {};
        // Nothing read means the bus is absent, so its remaining slots are skipped.
        if (m_card.ReadPciConfig(bus, slot, 0, head, 4) == 0) goto nextBus;
        const uint16_t v = uint16_t(head[0] | head[1] << 8), d = uint16_t(head[2] | head[3] << 8);
        // 0xFFFF is what an empty slot reads as.
        if (v == 0xFFFF || v != vendor || d != device) continue;
        Trace(0, "TORMAC: VendorId and DeviceId match! \n");
        std::array<uint8_t, 256> config{};
        if (m_card.ReadPciConfig(bus, slot, 0, config.data(), uint32_t(config.size())) != config.size()) continue;
        // The three tests below take this word apart by bits 12 to 15, 4 to 11 and 0 to 3;
        // together they accept only 0xD022.
        const uint16_t subsystem = uint16_t(config[0x2E] | config[0x2F] << 8);
        if ((subsystem >> 12) != 0xD) {
          Trace(0, "TORMAC: not DSP card\n");
          continue;
        }
        if (((subsystem >> 4) & 0xFF) != 0x02) {
          Trace(0, "Tormac: not Rodevaro\n");
          continue;
        }
        if ((subsystem & 0x0F) != 2) {
          Trace(0, "Tormac: wrong revision\n");
          continue;
        }
        // The members change only on a full match, so a failed search leaves the earlier values in
        // place.
        m_bus = bus;
        m_slot = slot;
        m_config = config;
        m_boardRevision = uint8_t(subsystem & 0x0F);
        return kStatusSuccess;
      }
    }
  nextBus:;
  }
  Trace(0, "TORMAC: TmFindPciDevice failed!\n");
  return kStatusDeviceDoesNotExist;
}

// Puts the software side in its starting state before the interrupt is connected: no shared
// buffer, tick count 0, engines started, threads running, timer armed.
void TormacDriver::TmStartHardware() {
  Trace(0, "TORMAC: TmStartHardware\n");
  {
    std::lock_guard<std::mutex> share(m_shareLock);
    SyncWithInterrupt([&] {
      m_shared = SharedBufferView();
      m_shareRequest.reset();
    });
  }
  m_ticks.store(0);
  m_timecode->Start();
  m_serial->Start();
  StartThreads();
  // The timer thread already runs here. It needs no wake-up, because with nothing due it sleeps no
  // more than 10 ms before it looks again.
  std::lock_guard<std::mutex> lock(m_timerLock);
  m_timerArmed = true;
  m_oneShotDue = INT64_MAX;
  const int64_t frequency = CurrentClock().CounterFrequency();
  // The first tick is due about a microsecond from now, at least one count: 10 counts at 10 MHz.
  m_timerDue = Now() + (frequency > 0 ? std::max<int64_t>(1, frequency / 1000000) : 1);
}

bool TormacDriver::TmInitHardware() {
  Trace(0, "TORMAC: TmInitHardware\n");
  // Every UART must return the test value before any is set up, so a card that does not answer is
  // left unconfigured and the result is false.
  for (int n = 0; n < kChannels; ++n) {
    const uint32_t uart = uint32_t(16 * n);
    WriteRegister(uart + 7, 0xA5);
    if (ReadRegister(uart + 7) != 0xA5) return false;
  }
  for (int n = 0; n < kChannels; ++n) {
    const uint32_t uart = uint32_t(16 * n);
    // On a 16550-type UART, bit 0x80 here turns registers 0 and 1 into the divisor, written next
    // as 3 and 0. It must be cleared again before register 1 means interrupt enable, as the last
    // loop needs.
    WriteRegister(uart + 3, 0x80);
    WriteRegister(uart + 0, 3);
    WriteRegister(uart + 1, 0);
    WriteRegister(uart + 3, 0x03);
    WriteRegister(uart + 2, 0x8F);
  }
  // Read first, so the register's other bits keep their values.
  m_card.WritePlx(0x4C, m_card.ReadPlx(0x4C) | 0x49);
  // A separate loop, so interrupts are enabled only once all UARTs are configured and the bits
  // above are set.
  for (int n = 0; n < kChannels; ++n) {
    const uint32_t uart = uint32_t(16 * n);
    WriteRegister(uart + 4, 0x08);
    WriteRegister(uart + 1, 0x03);
  }
  WriteRegister(0x08, 0x26);
  WriteRegister(0x09, 0x3B);
  WriteRegister(0x18, 0);
  m_timecode->ClearTriLevelTime();
  return true;
}

void TormacDriver::TmStopHardware() {
  Trace(0, "TORMAC: TmStopHardware\n");
  WriteRegister(0x18, 0);
  // Register 1 enables a UART's interrupts; they go off on all channels before the serial engine
  // is stopped.
  for (int n = 0; n < kChannels; ++n) WriteRegister(uint32_t(16 * n) + 1, 0);
  m_serial->Stop();
  {
    std::lock_guard<std::mutex> lock(m_timerLock);
    m_timerArmed = false;
    m_oneShotDue = INT64_MAX;
  }
  std::lock_guard<std::mutex> lock(m_eventLock);
  // Dropped even while handles own them. Someone who holds the event object keeps it, but
  // OpenEvent no longer finds it by name.
  for (const char* name : kFixedEvents) m_events.erase(name);
  m_receivePulsed = false;
}

NTSTATUS TormacDriver::TmInitUartInterrupt() {
  // The listener only leaves a flag and wakes the interrupt thread, so Isr never runs inside the
  // card's own call.
  m_card.SetInterruptListener([this] {
    {
      std::lock_guard<std::mutex> lock(m_irqWaitLock);
      // Set under the lock that the thread tests it with; otherwise a kick between its test and
      // its sleep could be lost.
      m_irqKick = true;
    }
    m_irqWake.notify_one();
  });
  m_interruptConnected = true;
  return kStatusSuccess;
}

void TormacDriver::DisconnectInterrupt() {
  m_card.SetInterruptListener(nullptr);
  // An interrupt routine that runs now finishes before the lock is given back.
  std::lock_guard<InterruptLock> lock(m_interruptLock);
  // ServiceInterrupt tests this flag under the same lock, so no Isr starts after this.
  m_interruptConnected = false;
}

// --- Requests outside device control. ---

NTSTATUS TormacDriver::Create(uint64_t* handle) {
  Trace(0, "TORMAC: DispatchCreate\n");
  if (m_state.load() != 1) return kStatusDeviceRemoved;
  std::lock_guard<std::mutex> lock(m_eventLock);
  // The numbers only count up, so what an old handle left behind cannot be taken for a new
  // handle's.
  const uint64_t h = m_nextHandle++;
  m_handles.insert(h);
  if (handle) *handle = h;
  return kStatusSuccess;
}

NTSTATUS TormacDriver::Close(uint64_t handle) {
  Trace(0, "TORMAC: DispatchClose\n");
  CancelHandle(handle);  // the handle's clean-up: what it left pending ends
  m_serial->ForgetHandle(handle);
  // Called before the lock below is taken, because it locks m_eventLock itself.
  ForgetHandleEvents(handle);
  std::lock_guard<std::mutex> lock(m_eventLock);
  m_handles.erase(handle);
  return kStatusSuccess;
}

// An event disappears with its last owner; while another handle owns it, it stays open and keeps
// its state.
void TormacDriver::ForgetHandleEvents(uint64_t handle) {
  std::lock_guard<std::mutex> lock(m_eventLock);
  for (auto it = m_events.begin(); it != m_events.end();) {
    it->second.owners.erase(handle);
    it = it->second.owners.empty() ? m_events.erase(it) : std::next(it);
  }
}

NTSTATUS TormacDriver::DispatchRead(const RequestPtr& request) {
  Trace(0, "TORMAC: Read Operation requested (DispatchRead)\n");
  if (m_state.load() != 1) {
    request->Complete(kStatusDeviceRemoved, 0);
    return kStatusDeviceRemoved;
  }
  // StartIo passes over reads, so this request ends only by cancellation, through this routine or
  // when the device stops. It does not hold up the queue meanwhile.
  PendToStartIo(request, [this](TmRequest& r) {
    Trace(0, "TORMAC: IRP Canceled\n");
    RemoveFromDeviceQueue(r);
    r.Complete(kStatusCancelled, 0);
  });
  return kStatusPending;
}

NTSTATUS TormacDriver::DispatchWrite(const RequestPtr& request) {
  Trace(0, "TORMAC: Write Operation requested (DispatchWrite)\n");
  if (m_state.load() != 1) {
    request->Complete(kStatusDeviceRemoved, 0);
    return kStatusDeviceRemoved;
  }
  // Writes behave as reads do: they stay pending until cancelled.
  PendToStartIo(request, [this](TmRequest& r) {
    Trace(0, "TORMAC: IRP Canceled\n");
    RemoveFromDeviceQueue(r);
    r.Complete(kStatusCancelled, 0);
  });
  return kStatusPending;
}

void TormacDriver::CancelHandle(uint64_t handle) {
  std::vector<RequestPtr> mine;
  {
    std::lock_guard<std::mutex> lock(m_pendingLock);
    for (auto it = m_pending.begin(); it != m_pending.end();) {
      RequestPtr r = it->lock();
      // Requests that ended or no longer exist are pruned on the way.
      if (!r || r->IsCompleted()) {
        it = m_pending.erase(it);
        continue;
      }
      if (r->Handle() == handle) mine.push_back(r);
      ++it;
    }
  }
  // Outside m_pendingLock, since a cancel routine takes the device queue's lock and perhaps
  // others.
  for (const RequestPtr& r : mine) r->Cancel();
}

void TormacDriver::TrackPending(const RequestPtr& request) {
  std::lock_guard<std::mutex> lock(m_pendingLock);
  // Weak entries keep no request alive but do pile up, so ended ones are swept out above 256. Live
  // ones stay, and the list may grow past that.
  if (m_pending.size() > 256) {
    m_pending.erase(std::remove_if(m_pending.begin(), m_pending.end(),
                                   [](const std::weak_ptr<TmRequest>& w) {
                                     const RequestPtr r = w.lock();
                                     return !r || r->IsCompleted();
                                   }),
                    m_pending.end());
  }
  m_pending.push_back(request);
}

// --- Start-I/O. ---

void TormacDriver::PendToStartIo(const RequestPtr& request, TmRequest::CancelRoutine cancel) {
  // Set before the request can be started or queued, so a cancel at any later moment finds its
  // routine.
  request->SetCancelRoutine(std::move(cancel));
  TrackPending(request);
  StartPacket(request);
}

// The caller that finds the device idle runs its own request and then whatever was queued
// meanwhile; other callers just queue and return.
void TormacDriver::StartPacket(const RequestPtr& request) {
  RequestPtr current;
  {
    std::lock_guard<std::mutex> lock(m_deviceQueueLock);
    if (m_deviceBusy) {
      m_deviceQueue.push_back(request);
      return;
    }
    m_deviceBusy = true;
    current = request;
  }
  // One request at a time; each start-I/O ends by starting the next packet.
  while (current) {
    // Runs without the queue lock, which RemoveFromDeviceQueue needs if a request is cancelled
    // during the start.
    StartIo(current);
    std::lock_guard<std::mutex> lock(m_deviceQueueLock);
    if (m_deviceQueue.empty()) {
      // Cleared under the same lock as the empty test; otherwise a request queued in between would
      // wait with nobody to start it.
      m_deviceBusy = false;
      current.reset();
    } else {
      current = std::move(m_deviceQueue.front());
      m_deviceQueue.pop_front();
    }
  }
}

// Finding no match is normal: the request has then already been taken off the queue or was never
// in it.
void TormacDriver::RemoveFromDeviceQueue(TmRequest& request) {
  std::lock_guard<std::mutex> lock(m_deviceQueueLock);
  for (auto it = m_deviceQueue.begin(); it != m_deviceQueue.end(); ++it) {
    if (it->get() == &request) {
      m_deviceQueue.erase(it);
      return;
    }
  }
}

void TormacDriver::StartIo(const RequestPtr& request) {
  if (request->IsCompleted()) return;  // cancelled while it waited
  if (request->Kind() != RequestKind::kDeviceControl) return;  // reads and writes stay pending
  if (request->Code() == IOCTL_TM_TX) {
    m_serial->StartTransmit(request);
  } else if (request->Code() == IOCTL_TM_MEMSHARE) {
    std::lock_guard<std::mutex> share(m_shareLock);
    // A request cancelled on its way here is not shared: its cancel routine sets the
    // flag before it takes this lock, and clears what it finds shared under it.
    if (request->IsCancelled() || request->IsCompleted()) return;
    // The view and its owning request change together under the interrupt lock, so Isr cannot see
    // one without the other.
    SyncWithInterrupt([&] {
      m_shared = SharedBufferView(request->DirectBuffer(), request->DirectLength());
      m_shareRequest = request;
    });
    Trace(0, "Memshare started %x, %u\n", m_shared.Signature(), request->DirectLength());
  }
}

// --- Named events. ---

std::shared_ptr<plat::CardEvent> TormacDriver::CreateNamedEvent(const std::string& name, uint64_t handle) {
  std::lock_guard<std::mutex> lock(m_eventLock);
  NamedEvent& e = m_events[name];
  if (!e.event) e.event = std::make_shared<plat::CardEvent>();
  // An existing event is reset, not replaced, so pointers opened earlier stay connected to it.
  e.event->Reset();
  // A set, so the same handle creating an event twice still owns it once.
  e.owners.insert(handle);
  return e.event;
}

std::shared_ptr<plat::CardEvent> TormacDriver::EventObject(const std::string& name) {
  std::lock_guard<std::mutex> lock(m_eventLock);
  const auto it = m_events.find(name);
  return it == m_events.end() ? nullptr : it->second.event;
}

std::shared_ptr<plat::CardEvent> TormacDriver::OpenEvent(const std::string& name) { return EventObject(name); }

void TormacDriver::PulseReceiveEvent() {
  std::lock_guard<std::mutex> lock(m_eventLock);
  const auto it = m_events.find("TmRxEvent");
  // Without a created event there is nobody to notify, and no pulse is noted for the next tick to
  // reset.
  if (it == m_events.end()) return;
  // Set for one tick: a waiter that polls sees it, and the next tick resets it.
  it->second.event->Set();
  m_receivePulsed = true;
}

// --- Interrupt, DPCs, timer. ---

bool TormacDriver::Isr() {
  // The time of the interrupt, taken first: field edges and captured times are related
  // through it.
  m_isrCounter = Now();
  Trace(kTraceInterrupt, "ISR\n");
  const uint64_t start = Cycles();
  // The result is stored, not joined with || to the next call, so the timecode engine is served
  // even when the serial engine had work.
  const bool serial = m_serial->ReceiveAndTransmit();
  PerfRecord(2, Cycles() - start);
  const bool timecode = m_timecode->Interrupt();
  // Measured from the same start as row 2, so row 1 covers the serial and timecode parts together.
  PerfRecord(1, Cycles() - start);
  return serial || timecode;
}

// The round limit keeps a line that stays asserted from holding the caller for ever. The result
// tells whether any round found work.
bool TormacDriver::ServiceInterrupt(int rounds) {
  bool any = false;
  for (int i = 0; i < rounds; ++i) {
    if (!m_card.InterruptAsserted()) break;
    std::lock_guard<InterruptLock> lock(m_interruptLock);
    if (!m_interruptConnected) break;
    if (!Isr()) break;  // not ours: the line is shared
    any = true;
    // The lines move on: what the routine wrote leaves, and what waits comes into the
    // FIFOs it emptied, without a wait for the I/O thread.
    if (!m_options.stepping) m_card.Pump();
  }
  return any;
}

bool TormacDriver::QueueDpc(Dpc& dpc) {
  {
    std::lock_guard<std::mutex> lock(m_dpcLock);
    // A DPC waits in the queue at most once; further requests merge into the waiting run and
    // return false. The queue holds plain pointers, so the object must outlive its entry.
    if (dpc.queued) return false;
    dpc.queued = true;
    m_dpcQueue.push_back(&dpc);
  }
  m_dpcWake.notify_one();
  return true;
}

bool TormacDriver::RunDpcs() {
  bool any = false;
  for (int i = 0; i < 10000; ++i) {
    Dpc* dpc = nullptr;
    {
      std::lock_guard<std::mutex> lock(m_dpcLock);
      if (m_dpcQueue.empty()) break;
      dpc = m_dpcQueue.front();
      m_dpcQueue.pop_front();
      // Cleared before the routine runs, so that the routine or an interrupt can queue the same
      // DPC again.
      dpc->queued = false;
    }
    dpc->routine();
    any = true;
  }
  return any;
}

bool TormacDriver::RunDueTicks() {
  bool any = false;
  const int64_t frequency = CurrentClock().CounterFrequency();
  // Counts per tick, or plain milliseconds when the clock has no frequency.
  const int64_t period = frequency > 0 ? frequency * kTickMs / 1000 : kTickMs;
  for (int i = 0; i < 100000; ++i) {
    bool shot = false;
    {
      std::lock_guard<std::mutex> lock(m_timerLock);
      const int64_t tick = m_timerArmed ? m_timerDue : INT64_MAX;
      if (std::min(tick, m_oneShotDue) > Now()) break;
      // A one-shot wins a tie with the tick. It is cleared before it runs, so OddPieces can arm a
      // new one.
      if (m_oneShotDue <= tick) {
        shot = true;
        m_oneShotDue = INT64_MAX;
      } else {
        // Advances from the due time, not from now, so lateness does not shift the schedule and
        // missed ticks are made up: 35 ms past a due time, four ticks run.
        m_timerDue += period;
      }
    }
    if (shot) {
      m_timecode->OddPieces();
    } else {
      TimerDpc();
    }
    any = true;
  }
  return any;
}

void TormacDriver::TimerDpc() {
  const uint32_t ticks = m_ticks.fetch_add(1) + 1;
  Trace(kTraceInterrupt, "Timer\n");
  // Retries a failed hardware initialisation every 5 ticks, about every 50 ms.
  if (!m_hardwareReady.load() && ticks % 5 == 0) m_hardwareReady.store(TmInitHardware());
  {
    std::lock_guard<std::mutex> lock(m_eventLock);
    // Ends the pulse from the previous period before the serial work below, so a pulse raised
    // there lasts until the next tick.
    if (m_receivePulsed) {
      const auto it = m_events.find("TmRxEvent");
      if (it != m_events.end()) it->second.event->Reset();
      m_receivePulsed = false;
    }
  }
  m_serial->GlobalReceiveNotification();
  m_serial->ReceiveTimeouts();
  m_timecode->OddPieces();
  m_serial->TransmitWatchdog();
}

// Repeats until a round finds nothing to do, because a DPC or a tick can cause new interrupts. The
// limit of 1000 rounds bounds a load that never settles.
bool TormacDriver::Step() {
  bool any = false;
  for (int round = 0; round < 1000; ++round) {
    // The card's time is given in nanoseconds.
    m_card.AdvanceTime(CountsToUnits(Now(), 1000000000));
    m_card.Pump();
    bool ran = ServiceInterrupt();
    // The call stands left of || so that it runs even when ran is already true.
    ran = RunDpcs() || ran;
    ran = RunDueTicks() || ran;
    if (!ran) break;
    any = true;
  }
  return any;
}

void TormacDriver::StartThreads() {
  // In stepping mode no threads exist and the work is done by calling Step.
  if (m_options.stepping || m_threadsRunning) return;
  m_stopThreads.store(false);
  m_threadsRunning = true;
  m_interruptThread = std::thread([this] { InterruptThread(); });
  m_dpcThread = std::thread([this] { DpcThread(); });
  m_timerThread = std::thread([this] { TimerThread(); });
}

// Must not be called from one of the three threads, since it joins them.
void TormacDriver::StopThreads() {
  if (!m_threadsRunning) return;
  m_stopThreads.store(true);
  {
    std::lock_guard<std::mutex> a(m_irqWaitLock);
    m_irqKick = true;
  }
  m_irqWake.notify_all();
  {
    // The empty lock section matters: once it is passed, the thread is either already asleep or
    // will see the stop flag, so the notification below cannot fall between its test and its
    // sleep.
    std::lock_guard<std::mutex> b(m_dpcLock);
  }
  m_dpcWake.notify_all();
  {
    std::lock_guard<std::mutex> c(m_timerLock);
  }
  m_timerWake.notify_all();
  m_interruptThread.join();
  m_dpcThread.join();
  m_timerThread.join();
  m_threadsRunning = false;
  // DPCs queued after the worker ended are dropped with their flags cleared.
  std::lock_guard<std::mutex> lock(m_dpcLock);
  for (Dpc* d : m_dpcQueue) d->queued = false;
  m_dpcQueue.clear();
}

void TormacDriver::InterruptThread() {
  AskRealTime(90);
  std::unique_lock<std::mutex> lock(m_irqWaitLock);
  while (!m_stopThreads.load()) {
    // The line is also checked when the 20 ms run out, so an interrupt without a kick is only
    // delayed.
    m_irqWake.wait_for(lock, std::chrono::milliseconds(20), [this] { return m_irqKick; });
    m_irqKick = false;
    if (m_stopThreads.load()) break;
    // Released during the service, because the card's listener takes this lock when it raises the
    // next interrupt.
    lock.unlock();
    ServiceInterrupt();
    lock.lock();
  }
}

void TormacDriver::DpcThread() {
  AskRealTime(80);
  for (;;) {
    Dpc* dpc = nullptr;
    {
      std::unique_lock<std::mutex> lock(m_dpcLock);
      m_dpcWake.wait_for(lock, std::chrono::milliseconds(20),
                         [this] { return !m_dpcQueue.empty() || m_stopThreads.load(); });
      // Leaves without emptying the queue; StopThreads clears what remains.
      if (m_stopThreads.load()) return;
      if (m_dpcQueue.empty()) continue;
      dpc = m_dpcQueue.front();
      m_dpcQueue.pop_front();
      dpc->queued = false;
    }
    dpc->routine();
    m_card.Flush();
  }
}

void TormacDriver::TimerThread() {
  AskRealTime(80);
  std::unique_lock<std::mutex> lock(m_timerLock);
  while (!m_stopThreads.load()) {
    // Asleep until the next tick or one-shot; a one-shot armed meanwhile wakes it.
    const int64_t frequency = CurrentClock().CounterFrequency();
    // With neither a tick nor a one-shot armed this is INT64_MAX, and the thread sleeps one tick
    // period at a time.
    const int64_t due = std::min(m_timerArmed ? m_timerDue : INT64_MAX, m_oneShotDue);
    const int64_t left = due == INT64_MAX ? INT64_MAX : due - Now();
    if (left > 0) {
      // Converts counts to nanoseconds: at 10 MHz, 50000 counts left are 5000000 ns.
      const int64_t ns = frequency > 0 && left != INT64_MAX ? left / frequency * 1000000000 +
                                                                  left % frequency * 1000000000 / frequency
                                                            : kTickMs * 1000000;
      // Never longer than 20 ms, so a clock that jumps ahead is noticed soon.
      m_timerWake.wait_for(lock, std::chrono::nanoseconds(std::min<int64_t>(ns, 20000000)));
      continue;
    }
    // RunDueTicks takes m_timerLock itself.
    lock.unlock();
    RunDueTicks();
    m_card.Flush();
    lock.lock();
  }
}

// --- Performance. ---

void TormacDriver::Calibrate() {
  Trace(0, "CALIBRATING PEFORMANCE TIMER....\n");
  ClockSource& clock = CurrentClock();
  const int64_t frequency = clock.CounterFrequency();
  const int64_t counter0 = clock.Counter();
  const uint64_t cycles0 = Cycles();
  PerfRow& row = m_perf[0];
  // Repeats the bookkeeping of a measurement with nothing to measure, to learn its own cost in
  // cycles.
  for (int i = 0; i < m_options.calibrationRounds; ++i) {
    const uint64_t a = Cycles();
    row.count.fetch_add(1, std::memory_order_relaxed);
    const uint64_t d = Cycles() - a;
    std::lock_guard<std::mutex> lock(row.lock);
    row.maximum = std::max(row.maximum, d);
    row.total += d;
  }
  const uint64_t cycles = Cycles() - cycles0;
  const int64_t ticks = clock.Counter() - counter0;
  // At least 1, so zero calibration rounds cannot divide by zero.
  const int64_t rounds = std::max(1, m_options.calibrationRounds);
  m_cyclesPerOperation = int64_t(cycles) / rounds;
  const int64_t ms = frequency > 0 ? ticks * 1000 / frequency : 0;
  // 30000000 cycles in 10 ms give 3000000000 per second. A run shorter than a millisecond gives 0,
  // which the report treats as unknown.
  m_cyclesPerSecond = ms > 0 ? int64_t(cycles) * 1000 / ms : 0;
  m_counterFrequency = frequency;
  Trace(0, "Cycles Per Second   : %lld\n", (long long)m_cyclesPerSecond);
  Trace(0, "Cycles in PERF_XXXX : %lld\n", (long long)m_cyclesPerOperation);
  Trace(0, "NT Performance counter frequency: %lld\n", (long long)m_counterFrequency);
  // Clears the calibration's own entries, so reports hold only real measurements.
  for (PerfRow& r : m_perf) {
    std::lock_guard<std::mutex> lock(r.lock);
    r.count.store(0);
    r.total = r.maximum = 0;
  }
}

void TormacDriver::PerformanceReport() {
  const std::string rule(78, '=');
  Trace(0, "\n\n%s\n", rule.c_str());
  Trace(0, " %-30s      Count          Length             Average   Maximum   \n", "Function");
  Trace(0, "%s\n", rule.c_str());
  // At 3000000000 cycles per second, 6000 cycles are 2 microseconds; an unknown rate gives 0 and
  // avoids a division by zero.
  auto micro = [this](int64_t cycles) { return m_cyclesPerSecond ? cycles * 1000000 / m_cyclesPerSecond : 0; };
  for (PerfRow& r : m_perf) {
    uint32_t count;
    int64_t total, maximum;
    {
      // The row is copied under its lock and traced afterwards, so a slow sink does not hold up
      // PerfRecord.
      std::lock_guard<std::mutex> lock(r.lock);
      count = r.count.load();
      // The measuring cost is taken off per call: 100 calls with 50000 cycles and a cost of 40
      // leave 46000, an average of 460.
      total = int64_t(r.total) - int64_t(count) * m_cyclesPerOperation;
      maximum = int64_t(r.maximum) - m_cyclesPerOperation;
    }
    const int64_t average = count ? total / count : 0;
    Trace(0, " %-30s %10u %15lld %14lld (uS) %14lld \n", r.name, count, (long long)micro(total),
          (long long)micro(average), (long long)micro(maximum));
    Trace(0, " %-30s %10s %15lld %14lld (CY) %14lld \n", "", "", (long long)total, (long long)average,
          (long long)maximum);
    Trace(0, "%s\n", std::string(78, '-').c_str());
  }
  Trace(0, "\n");
  Trace(0, "Cycles Per Second   : %lld\n", (long long)m_cyclesPerSecond);
  Trace(0, "Cycles in PERF_XXXX : %lld\n", (long long)m_cyclesPerOperation);
  Trace(0, "NT Performance counter frequency: %lld\n\n\n\n", (long long)m_counterFrequency);
}

// Does not return null: a status without a case, such as the name collision from AddDevice, gives
// "STATUS_UNKNOWN".
const char* StatusName(NTSTATUS status) {
  switch (status) {
    case kStatusSuccess: return "STATUS_SUCCESS";
    case kStatusPending: return "STATUS_PENDING";
    case kStatusInvalidParameter: return "STATUS_INVALID_PARAMETER";
    case kStatusNoMemory: return "STATUS_NO_MEMORY";
    case kStatusInsufficientResources: return "STATUS_INSUFFICIENT_RESOURCES";
    case kStatusNotSupported: return "STATUS_NOT_SUPPORTED";
    case kStatusDeviceDoesNotExist: return "STATUS_DEVICE_DOES_NOT_EXIST";
    case kStatusCancelled: return "STATUS_CANCELLED";
    case kStatusMissingResources: return "STATUS_DEVICE_CONFIGURATION_ERROR";
    case kStatusDeviceRemoved: return "STATUS_DEVICE_REMOVED";
    default: return "STATUS_UNKNOWN";
  }
}

}  // namespace tormac
