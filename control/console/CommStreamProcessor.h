// CommStreamProcessor: the serial link of the legacy edit console (keys, a transport
// wheel, track and status LEDs).
//
// One process-wide instance (Instance) owns the console's serial device and a reader
// thread. The thread reads what the console sends (waiting up to 2 s for a first
// byte), hands each byte to the receive step, and after every wake sends what waits in
// its transmit queues: queue A (id 3) holds the link's own replies, queue B (id 4, with
// a wake) the LED commands the GUI thread queues.
//
// Receive step: the byte is counted; with a receive callback set it goes there alone.
// Otherwise it enters the receive queue (id 1) and the console decoder takes it: the
// packet forms of the revision (ConsolePacketDecoder), or on revision 9 the framed
// registers (ConsoleRegisterLink). Decoded switches become key words in the key queue
// (16 entries, 15 usable; "KEYBOARD OVERRUN" when full); every wheel movement goes into
// the wheel ring (512 pairs; "tport rt pos overflow" when full). Then the notify
// interface is told of the byte, or, without one, the "bytes received" event is set.
// The notice comes after the decoding, so the key or movement of a packet's last byte
// is already there when the GUI thread looks.
//
// A key word holds the key code in its low byte, the marker 600h for keys from the
// console's own switches and bit 31 for a release.
//
// The revision (initially 5) is set by the console object from its setting and changed
// by a revision report of a revision 4 to 7 console.
//
// When the device fails or hangs up the reader closes it, says "Invalid handle value"
// (once in 25 tries) and opens it again every 400 ms.
//
// Threads: the reader thread receives, decodes and sends. One GUI thread takes keys and
// movements and sets LEDs (which queue bytes into queue B). The key queue, the wheel
// ring and each byte queue have one writer thread and one reader thread and no lock.
// The notify interface and the receive callback are set under a lock that is also held
// while they are called, so once cleared they are never called again.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "control/card/Live.h"
#include "control/card/VConnection.h"
#include "control/console/ConsoleLeds.h"
#include "control/console/ConsolePacketDecoder.h"
#include "control/console/ConsoleRegisterLink.h"
#include "control/console/SpscRing.h"
#include "platform/SerialPort.h"

/// Where the link tells the GUI of each received byte (the main window's message 1100).
class ConsoleNotify {
 public:
  virtual ~ConsoleNotify() = default;
  /// Called on the link's reader thread once per received byte, after it was decoded:
  /// the GUI thread should call CDravoConsole::HandleDravoConsoleEvent once.
  virtual void ConsoleByteReceived() = 0;
};

class CommStreamProcessor : public VConnection, public Live, private ConsoleRegisterLink::Handlers {
 public:
  static constexpr int kNotifyMessage = 1100;
  static constexpr uint32_t kQueuedBit = 1u << 25;
  static constexpr int kReadTimeoutMs = 2000;
  static constexpr int kReopenMs = 400;

  /// The program's link; built on first use, its thread stopped at exit at the latest.
  static CommStreamProcessor& Instance();

  CommStreamProcessor();
  ~CommStreamProcessor() override;

  /// Opens the device at `path` at `baud` (1200, 9600, 19200 or 38400; another rate
  /// logs "Unknown baud rate %d, using 9600"), 8N1, raw, no flow control, and starts the
  /// reader thread. False, logged, when it cannot be opened (the link then stays without
  /// a device; bytes queued meanwhile stay unsent).
  bool OpenConsolePort(const std::string& path, int baud);
  /// Stops the reader thread and closes the device.
  void CloseConsolePort();
  bool IsOpened() const { return m_opened.load(); }
  std::string GetPortPath() const;

  /// The notify interface (null: the "bytes received" event instead).
  void SetConsoleNotifyWindow(ConsoleNotify* notify);
  /// Waits up to `ms` for the "bytes received" event (set for each byte while no notify
  /// interface is installed) and resets it.
  bool WaitForReceivedBytes(int ms);

  /// Queues a byte for the console (queue B) and wakes the reader thread.
  bool QueueConsoleByte(uint8_t byte);
  /// Queues all of `bytes`, or none when they do not fit (a command is never cut).
  bool QueueConsoleBytes(const uint8_t* bytes, int count);

  /// The next key word, or 0 when the key queue is empty.
  uint32_t PopConsoleKey();
  /// Empties the wheel ring: the sum of the x movements and the negated sum of the y
  /// movements; true when either is not 0.
  bool TakeConsoleMovement(int32_t& xSum, int32_t& ySum);

  bool SetConsoleLed(int led, int colour);
  void FlushConsoleLeds();

  int GetConsoleRevision() const { return m_revision.load(); }
  void SetConsoleRevision(int revision) { m_revision.store(revision); }
  /// The revision 9 set-up: the read request for the console's revision register.
  void SetUpRegisterLink();
  /// The last revision the console reported through its revision register (-1: none).
  int GetReportedRevision() const { return m_reportedRevision.load(); }

  /// The receive step for one byte (the reader thread's; tests call it directly).
  void ReceiveByte(uint8_t byte);

  uint64_t GetReceivedCount() const { return m_received.load(); }
  uint64_t GetSentCount() const { return m_sent.load(); }
  /// Bytes waiting in the transmit queues.
  uint32_t GetQueuedOutput() const { return m_queueA.Size() + m_queueB.Size(); }

  /// Called with every command or frame queued for the console, on the thread that
  /// queued it (the GUI thread's LED commands, the reader thread's replies).
  void SetOutputTrace(std::function<void(const uint8_t* bytes, int count)> trace);

  // --- VConnection. ---
  bool SendByte(uint8_t byte) override;
  bool Send(const uint8_t* bytes, int count) override;
  int GetPendingOutput() override;
  int Read(uint8_t* buffer, int size) override;
  int Peak() override;
  void SetReceiveCallback(ReceiveCallback callback, void* data) override;
  bool Close() override;
  std::u16string GetPortName() override;
  std::u16string GetPortDescription() override { return u"Legacy edit console"; }
  const char* GetClassName() override { return "CommStreamProcessor"; }

 private:
  using ByteQueue = SpscRing<uint8_t, 1280>;
  struct Movement {
    int32_t x;
    int32_t y;
  };

  static uint32_t ThreadEntry(void* self);
  void ReaderLoop();
  void SendQueues();
  /// Sends what the queue holds (at most 1000 bytes); true when it was emptied.
  bool SendQueued(ByteQueue& queue);
  void DecodeNext();
  void QueueKey(const ConsolePacketDecoder::Key& key);
  void QueueMovement(int32_t x, int32_t y);
  void NotifyByte();
  void TraceOutput(const uint8_t* bytes, int count);

  // ConsoleRegisterLink::Handlers (the reader thread's).
  void OnData(int node, int element, uint32_t value) override;
  void OnBit(int node, int element, int bit, bool state) override;
  bool OnRead(int node, uint16_t address, uint8_t* value) override;
  void OnReply(const std::vector<uint8_t>& frame) override;

  plat::SerialPort m_port;  // the reader thread's while it runs
  mutable std::mutex m_pathLock;
  std::string m_path;
  int m_baud = 1200;
  std::atomic<bool> m_opened{false};
  std::atomic<bool> m_stop{false};
  int m_invalidHandleCount = 0;
  int m_writeFailures = 0;
  bool m_finishQueueB = false;  // queue B was left part way: it goes first

  ByteQueue m_receiveQueue;  // id 1
  ByteQueue m_queueA;        // id 3: the reader thread's own replies
  ByteQueue m_queueB;        // id 4: from the GUI thread
  SpscRing<uint32_t, 16> m_keys;
  SpscRing<Movement, 512> m_wheel;

  std::atomic<int> m_revision{5};
  std::atomic<int> m_reportedRevision{-1};
  ConsolePacketDecoder m_decoder;
  ConsoleRegisterLink m_registers;
  int m_wheelLogCount = 0;
  ConsoleLeds m_leds;

  std::recursive_mutex m_notifyLock;
  ConsoleNotify* m_notify = nullptr;
  ReceiveCallback m_callback = nullptr;
  void* m_callbackData = nullptr;
  std::function<void(const uint8_t*, int)> m_outputTrace;

  std::mutex m_eventLock;
  std::condition_variable m_eventChanged;
  bool m_bytesReceived = false;

  std::atomic<uint64_t> m_received{0};
  std::atomic<uint64_t> m_sent{0};
};
