/*
 * Runs a serial console link around one background loop that reads, decodes and sends. Incoming
 * bytes pass from the port through ReceiveByte and DecodeNext and end up as key words and wheel
 * movements, which another thread collects with PopConsoleKey and TakeConsoleMovement. Outgoing
 * bytes are put in a queue first, and a wake of the port then makes the loop stop waiting and
 * write them. The current revision selects both the decoder for input and the form of the LED
 * commands. Opening must clear the stop flag before the thread starts, and closing must set it
 * before the port is woken.
 */
#include "control/console/CommStreamProcessor.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <thread>

#include "base/AutoThread.h"
#include "base/Clock.h"
#include "base/Log.h"
#include "platform/WinText.h"

namespace {

constexpr int kReadBlock = 100;      // bytes taken per read
constexpr int kSendPerWake = 1000;   // bytes sent from each queue per wake
// SendByte therefore allows 10 + 100 = 110 ms, and Send allows 300 ms for 20 bytes.
constexpr int kByteWriteMs = 10;     // write time per byte ...
constexpr int kWriteConstantMs = 100;  // ... and for every write

// Movement sums are kept in 64 bits and saturate here instead of wrapping: 3000000000 becomes
// 2147483647.
int32_t ClampMovement(int64_t v) {
  return int32_t(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

}  // namespace

CommStreamProcessor& CommStreamProcessor::Instance() {
  static CommStreamProcessor processor;
  return processor;
}

// LED commands come back into this object through the sink and land in queue B, whole or not at
// all.
CommStreamProcessor::CommStreamProcessor()
    : Live(this, &CommStreamProcessor::ThreadEntry),
      m_registers(*this),
      m_leds([this](const uint8_t* bytes, int count) { return QueueConsoleBytes(bytes, count); }) {}

CommStreamProcessor::~CommStreamProcessor() { CloseConsolePort(); }

bool CommStreamProcessor::OpenConsolePort(const std::string& path, int baud) {
  if (!plat::SerialPort::IsSupportedBaud(baud)) {
    LogMessage("Unknown baud rate %d, using 9600", baud);
    baud = 9600;
  }
  // A second open replaces the device.
  CloseConsolePort();
  std::string error;
  if (!m_port.Open(path, baud, &error)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    LogMessage("Console port %s: %s", path.c_str(), error.c_str());
    LogMessage("Couldn't open comm port");
    LogMessage("Operating without DSP communication");
    return false;
  }
  {
    std::lock_guard<std::mutex> lock(m_pathLock);
    m_path = path;
  }
  // A plain int is enough because CloseConsolePort has stopped the reader and Start has not run
  // yet; the reader needs the rate later to reopen the device.
  m_baud = baud;
  m_invalidHandleCount = 0;
  // Must come before Start: CloseConsolePort left the flag set, and ReaderLoop would return at
  // once.
  m_stop.store(false);
  m_opened.store(true);
  LogMessage("Console port %s open at %d baud", path.c_str(), baud);
  Start();
  return true;
}

// The order matters: the flag is set first, then the wake ends a wait that could last 2 s, so the
// loop sees the flag. The port is closed only after Stop because the reader uses it. m_opened
// follows these open and close calls, not the device, so it stays true while the reader tries to
// reopen a lost one.
void CommStreamProcessor::CloseConsolePort() {
  m_stop.store(true);
  m_port.Wake();
  Stop();
  m_port.Close();
  m_opened.store(false);
}

std::string CommStreamProcessor::GetPortPath() const {
  std::lock_guard<std::mutex> lock(m_pathLock);
  return m_path;
}

void CommStreamProcessor::SetConsoleNotifyWindow(ConsoleNotify* notify) {
  std::lock_guard<std::recursive_mutex> lock(m_notifyLock);
  m_notify = notify;
}

bool CommStreamProcessor::WaitForReceivedBytes(int ms) {
  std::unique_lock<std::mutex> lock(m_eventLock);
  // The predicate makes a byte that arrived before the call count at once. Several bytes leave
  // only one flag, so a true result means at least one byte, not exactly one.
  const bool set = m_eventChanged.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_bytesReceived; });
  m_bytesReceived = false;
  return set;
}

bool CommStreamProcessor::QueueConsoleByte(uint8_t byte) { return QueueConsoleBytes(&byte, 1); }

bool CommStreamProcessor::QueueConsoleBytes(const uint8_t* bytes, int count) {
  if (count <= 0 || !m_queueB.PushAll(bytes, uint32_t(count))) return false;
  TraceOutput(bytes, count);
  m_port.Wake();
  return true;
}

uint32_t CommStreamProcessor::PopConsoleKey() {
  uint32_t word = 0;
  if (!m_keys.Pop(&word)) return 0;
  // The queue bit is internal: a word 641h is stored as 2000641h and returned as 641h.
  return word & ~kQueuedBit;
}

// Both sums are written even when the ring is empty. Movements (2, 0), (3, 0) and (0, 4) give xSum
// 5 and ySum -4; +3 and -3 on one axis cancel, and the result can be false although entries were
// taken. The negation happens in 64 bits, so the lowest 32-bit value cannot overflow.
bool CommStreamProcessor::TakeConsoleMovement(int32_t& xSum, int32_t& ySum) {
  int64_t x = 0, y = 0;
  Movement m{};
  while (m_wheel.Pop(&m)) {
    x += m.x;
    y += m.y;
  }
  xSum = ClampMovement(x);
  ySum = ClampMovement(-y);
  return xSum != 0 || ySum != 0;
}

bool CommStreamProcessor::SetConsoleLed(int led, int colour) {
  return m_leds.SetConsoleLed(m_revision.load(), led, colour);
}

void CommStreamProcessor::FlushConsoleLeds() { m_leds.FlushConsoleLeds(m_revision.load()); }

// Only queues the request. The answer arrives on the reader thread in OnData, which DecodeNext
// reaches only while the revision is 9.
void CommStreamProcessor::SetUpRegisterLink() {
  // Ask the console for its revision register.
  const uint8_t registers = 2;
  const std::vector<uint8_t> request =
      ConsoleRegisterLink::BuildFrame(ConsoleRegisterLink::kReadRequest, 0xFF00, &registers, 1);
  if (!request.empty()) QueueConsoleBytes(request.data(), int(request.size()));
}

void CommStreamProcessor::SetOutputTrace(std::function<void(const uint8_t* bytes, int count)> trace) {
  std::lock_guard<std::recursive_mutex> lock(m_notifyLock);
  m_outputTrace = std::move(trace);
}

// Both the GUI and the reader thread come through here; holding the lock during the call keeps two
// traces from running at the same time, but a slow trace delays both threads.
void CommStreamProcessor::TraceOutput(const uint8_t* bytes, int count) {
  std::lock_guard<std::recursive_mutex> lock(m_notifyLock);
  if (m_outputTrace) m_outputTrace(bytes, count);
}

// --- The reader thread. ---

uint32_t CommStreamProcessor::ThreadEntry(void* self) {
  SetThreadName(0xFFFFFFFF, "ConsoleLink");
  static_cast<CommStreamProcessor*>(self)->ReaderLoop();
  return 0;
}

void CommStreamProcessor::ReaderLoop() {
  uint8_t buffer[kReadBlock];
  while (!m_stop.load()) {
    if (!m_port.IsOpen()) {
      // Counts 0, 25, 50 and so on are logged, which at 400 ms a try is about every 10 s.
      if (m_invalidHandleCount++ % 25 == 0) LogMessage("Invalid handle value");
      m_port.WaitReadable(kReopenMs);  // no device: only a wake ends it early
      // Checked again after the wait, so that a close does not make the loop reopen the device.
      if (m_stop.load()) break;
      std::string error;
      const std::string path = GetPortPath();
      if (m_port.Open(path, m_baud, &error)) {
        LogMessage("Console port %s open again", path.c_str());
        m_invalidHandleCount = 0;
      }
      continue;
    }
    const plat::SerialPort::WaitResult result = m_port.WaitReadable(kReadTimeoutMs);
    if (result == plat::SerialPort::WaitResult::kReadable) {
      const int n = m_port.Read(buffer, kReadBlock);
      if (n < 0) {
        LogMessage("Console port %s: the device is gone", GetPortPath().c_str());
        m_port.Close();
        continue;
      }
      for (int i = 0; i < n && !m_stop.load(); ++i) ReceiveByte(buffer[i]);
    } else if (result == plat::SerialPort::WaitResult::kHungUp) {
      LogMessage("Console port %s: the line hung up", GetPortPath().c_str());
      m_port.Close();
      continue;
    }
    // Also reached after a plain timeout, so a byte the device refused is tried again after 2 s at
    // the latest, even if nothing wakes the port.
    SendQueues();
  }
}

void CommStreamProcessor::SendQueues() {
  // A queue left part way (its message perhaps half sent) is finished before the other
  // is touched, so the bytes of two messages never mix on the line.
  ByteQueue& first = m_finishQueueB ? m_queueB : m_queueA;
  ByteQueue& second = m_finishQueueB ? m_queueA : m_queueB;
  if (!SendQueued(first)) return;
  if (!SendQueued(second)) {
    // True only when A was emptied and B was not, so B starts the next pass. If B went first and A
    // then stopped, this gives false and A starts. The early return above leaves the flag alone,
    // so the same queue goes first again.
    m_finishQueueB = &second == &m_queueB;
    return;
  }
  m_finishQueueB = false;
}

bool CommStreamProcessor::SendQueued(ByteQueue& queue) {
  uint8_t byte = 0;
  int sent = 0;
  while (queue.Peek(&byte)) {
    // With 1200 bytes waiting, 1000 go out now and 200 on the next pass, so input is not held up
    // by a long queue.
    if (sent == kSendPerWake) {
      m_port.Wake();  // the rest at once, after a look at what came in
      return false;
    }
    // A byte the device does not take stays queued for the next wake.
    if (!SendByte(byte)) return false;
    queue.Drop();
    ++sent;
  }
  return true;
}

// Runs the whole receive path for one byte. The lock is released before decoding, and it is
// recursive, so a callback can call SetReceiveCallback without blocking itself.
void CommStreamProcessor::ReceiveByte(uint8_t byte) {
  m_received.fetch_add(1);
  {
    std::lock_guard<std::recursive_mutex> lock(m_notifyLock);
    if (m_callback != nullptr) {
      m_callback(m_callbackData, byte);
      return;
    }
  }
  if (!m_receiveQueue.Push(byte)) {
    const uint32_t in = m_receiveQueue.WriteIndex();
    LogMessage("Q id:%d overflow with %d in%d out%d next%d", 1, int(byte), int(in),
               int(m_receiveQueue.ReadIndex()), int((in + 1) % 1280));
  }
  DecodeNext();
  NotifyByte();
}

void CommStreamProcessor::DecodeNext() {
  uint8_t byte = 0;
  if (!m_receiveQueue.Pop(&byte)) return;
  const int revision = m_revision.load();
  if (revision == 9) {
    m_registers.Receive(byte, CurrentClock().TickCount());
    return;
  }
  ConsolePacketDecoder::Packet packet;
  if (!m_decoder.Add(byte, revision, &packet)) return;
  // Keys are queued before a new revision is stored, because QueueKey reads m_revision: keys of
  // this packet are translated with the revision they were sent under.
  for (int i = 0; i < packet.keyCount; ++i) QueueKey(packet.keys[std::size_t(i)]);
  if (packet.newRevision >= 0) m_revision.store(packet.newRevision);
  if (packet.unknownRevision) LogMessage("unknown DRAVO revision");
  QueueMovement(packet.x, packet.y);
}

void CommStreamProcessor::QueueKey(const ConsolePacketDecoder::Key& key) {
  const uint32_t word = ConsolePacketDecoder::KeyWord(m_revision.load(), key);
  // Zero is what PopConsoleKey returns for an empty queue, so a key without a word is dropped
  // here.
  if (word == 0) return;
  if (!m_keys.Push(word | kQueuedBit)) LogMessage("KEYBOARD OVERRUN");
}

void CommStreamProcessor::QueueMovement(int32_t x, int32_t y) {
  // Each decoded packet comes through here, moved wheel or not; skipping zeros keeps them from
  // filling the ring.
  if (x == 0 && y == 0) return;
  if (!m_wheel.Push(Movement{x, y})) LogMessage("tport rt pos overflow");
}

void CommStreamProcessor::NotifyByte() {
  {
    // Held during the call, so another thread that clears the interface waits until a running
    // notice has ended.
    std::lock_guard<std::recursive_mutex> lock(m_notifyLock);
    if (m_notify != nullptr) {
      m_notify->ConsoleByteReceived();
      return;
    }
  }
  std::lock_guard<std::mutex> lock(m_eventLock);
  m_bytesReceived = true;
  m_eventChanged.notify_all();
}

// --- Revision 9 registers (the reader thread's). ---

void CommStreamProcessor::OnData(int node, int element, uint32_t value) {
  (void)element;
  if (node == ConsoleRegisterLink::kRevisionNode) {
    // Recorded only: the link stays on revision 9.
    m_reportedRevision.store(int(value));
    LogMessage("Console reports revision %u", value);
  } else if (node == ConsoleRegisterLink::kWheelNode) {
    const int v = int(value & 0xFF);
    // Bit 7 is the sign, set for positive: 83h gives 3 and 03h gives -3.
    const int amount = (v & 0x80) ? (v & 0x7F) : -v;
    const bool rotate = m_decoder.GetRotate();
    const int x = rotate ? 0 : amount;
    // Negated here and again in TakeConsoleMovement, so 83h with rotate on reaches the caller as
    // ySum 3.
    const int y = rotate ? -amount : 0;
    if (m_wheelLogCount++ % 32 == 0) LogMessage("ETR x:%d y:%d b:%03X", x, y, value);
    QueueMovement(x, y);
  }
}

void CommStreamProcessor::OnBit(int node, int element, int bit, bool state) {
  if (node != ConsoleRegisterLink::kKeyNode) return;
  const int code = ConsolePacketDecoder::Revision9KeyCode(element, bit & 7);
  // Set before the key is queued, and cleared again on release, so wheel data in between goes to
  // y. The flag needs no lock because OnData reads it on the same thread.
  if (code == ConsolePacketDecoder::kRotateKey) m_decoder.SetRotate(state);
  QueueKey(ConsolePacketDecoder::Key{code, ConsolePacketDecoder::Revision9KeyMarked(element, bit & 7), !state});
}

bool CommStreamProcessor::OnRead(int node, uint16_t address, uint8_t* value) {
  if (node != ConsoleRegisterLink::kLedColourNode && node != ConsoleRegisterLink::kLedBitsLowNode &&
      node != ConsoleRegisterLink::kLedBitsHighNode) {
    return false;
  }
  // The answer comes from the images of what was last set here, not from the console.
  return m_leds.ReadRegister(address, value);
}

// Replies use queue A because this runs on the reader thread, and queue B may have only the GUI
// thread as its writer. A reply that does not fit is dropped.
void CommStreamProcessor::OnReply(const std::vector<uint8_t>& frame) {
  if (!m_queueA.PushAll(frame.data(), uint32_t(frame.size()))) return;
  TraceOutput(frame.data(), int(frame.size()));
  m_port.Wake();
}

// --- VConnection. ---

bool CommStreamProcessor::SendByte(uint8_t byte) {
  const int n = m_port.Write(&byte, 1, kByteWriteMs + kWriteConstantMs);
  if (n != 1) {
    if (m_writeFailures++ % 50 == 0) LogMessage("WriteFile != 1, = %d", n);
    return false;
  }
  m_sent.fetch_add(1);
  return true;
}

// Writes straight to the port, past both queues. A partial write still adds its bytes to the sent
// count but returns false; an empty request counts as success.
bool CommStreamProcessor::Send(const uint8_t* bytes, int count) {
  if (count <= 0) return true;
  const int n = m_port.Write(bytes, count, kByteWriteMs * count + kWriteConstantMs);
  if (n > 0) m_sent.fetch_add(uint64_t(n));
  if (n < count) {
    LogMessage("comm:WriteFile != 1");
    return false;
  }
  return true;
}

int CommStreamProcessor::GetPendingOutput() {
  const int pending = m_port.PendingOutput();
  if (pending < 0) {
    LogMessage("ClearCommError return 0");
    return 0;
  }
  return pending;
}

int CommStreamProcessor::Read(uint8_t* buffer, int size) {
  (void)buffer;
  (void)size;
  return 0;  // bytes go through the receive step only
}

int CommStreamProcessor::Peak() {
  LogMessage("CommStreamProcessor::Peak Is not yet implemented.");
  return 0;
}

// Callback and data change under one lock, so the reader never calls a new function with old data.
void CommStreamProcessor::SetReceiveCallback(ReceiveCallback callback, void* data) {
  std::lock_guard<std::recursive_mutex> lock(m_notifyLock);
  m_callback = callback;
  m_callbackData = data;
}

bool CommStreamProcessor::Close() {
  CloseConsolePort();
  return true;
}

std::u16string CommStreamProcessor::GetPortName() { return plat::Utf8ToUtf16(GetPortPath()); }
