// The serial channel engine of the comm-card driver: twelve UART channels, each with a
// 64 KiB receive ring, 9-pin framing (by length, or with the checksum), automatic
// answers from the reply table and the shared buffer, echo from one channel's receive
// side to another's transmit side, a queue of the program's transmit requests, and the
// notifications that wake the program.
//
// It runs in the interrupt routine (ReceiveAndTransmit), in the channels' DPCs
// (transmit complete, start next, receive notify) and in the housekeeping timer
// (receive time-outs, global receive notification, transmit watchdog). Fields the
// interrupt touches change only under the interrupt lock.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "driver/NinePinReplyTable.h"
#include "driver/TmRequest.h"
#include "driver/TormacDefs.h"

namespace tormac {

class TormacDriver;
struct Dpc;

enum ReceiveMode : uint32_t {
  TMCKRN_NONE = 0,
  TMCKRN_TIMER = 1,
  TMCKRN_EVERY = 2,
  TMCKRN_SONYPKT = 3,
  TMCKRN_SONYREPLY = 4,
  TMCKRN_MIDISYNC1 = 5,
  TMCKRN_MIDISYNC2 = 6,
  TMCKRN_SONYPKT_CATCH_LTC = 7,
  TMCKRN_ERROR = 8,
};

/// What a channel has counted, for the tools and the tests.
struct ChannelCounters {
  uint64_t received = 0;      // bytes stored in the ring
  uint64_t ringDropped = 0;   // bytes the UART gave while the ring was full (or missing)
  uint64_t packets = 0;       // valid 9-pin packets
  uint64_t badChecksums = 0;  // packets dropped for their checksum
  uint64_t answers = 0;       // automatic answers loaded
  uint64_t replyDropped = 0;  // reply-queue entries refused while the queue was full
  uint64_t echoDropped = 0;   // echo bytes refused while the ring was full
  uint64_t timeouts = 0;      // partial packets abandoned
};

class SerialChannelEngine {
 public:
  explicit SerialChannelEngine(TormacDriver& driver);
  ~SerialChannelEngine();

  /// Step 4 of the hardware start: the records, DPCs and receive rings of every channel.
  void Start();
  /// Frees the rings, reply queues and echo rings (the interrupt is off by then).
  void Stop();

  // --- The interrupt routine's serial part; true when a UART had a cause. ---
  bool ReceiveAndTransmit();

  // --- Requests. ---
  /// Start-I/O of a transmit request: queued, and the channel started when idle.
  void StartTransmit(const RequestPtr& request);
  /// Moves ring bytes into `out`; the count. Resets the port event first.
  uint32_t ReadRing(int channel, uint8_t* out, uint32_t size);
  /// The mode part of IOCTL_TM_SET_READ_NOTIFY for a channel 0-11.
  void SetMode(int channel, uint32_t mode, uint64_t handle);
  void SetGlobalMode(uint32_t mode) { m_globalMode.store(mode); }
  uint32_t GlobalMode() const { return m_globalMode.load(); }
  uint32_t Mode(int channel) const;
  /// Resets the modes (and forgets the port events) of the channels `handle` set.
  void ForgetHandle(uint64_t handle);
  /// IOCTL_TM_SET_ECHO for source S and target T (both 0-11) with ring size N.
  NTSTATUS SetEcho(int source, int target, uint32_t size);
  /// Byte n = receive channel n's echo target (12 = none).
  void EchoMap(uint8_t* out12);
  /// Gives the channel's transmit side a reply queue if it has none.
  void EnsureReplyQueue(int channel);
  bool HasReplyQueue(int channel) const;
  /// Puts an entry in the channel's reply queue (mode 1 MIDI, 2 command) and starts the
  /// channel; false when the queue is missing or full.
  bool QueueReply(int channel, uint32_t replyMode, uint16_t key, uint8_t data, uint8_t data2);
  /// The transmit cancel routine: a queued request is unlinked and completes cancelled,
  /// the transfer in progress finishes.
  void CancelTransmit(TmRequest& request, int channel);

  // --- Housekeeping (every 10 ms). ---
  void GlobalReceiveNotification();
  void ReceiveTimeouts();
  void TransmitWatchdog();

  ChannelCounters Counters(int channel) const;

  /// Told (on the DPC thread) of every answer the card builds for a 9-pin controller:
  /// the channel, the request's key and the answer's bytes, checksum included.
  using AnswerObserver = std::function<void(int channel, uint16_t key, const uint8_t* answer, uint32_t n)>;
  void SetAnswerObserver(AnswerObserver observer);

 private:
  struct ReplyEntry {
    uint16_t key;
    uint8_t data;
    uint8_t data2;
    uint8_t mode;  // how the entry is sent: 0 9-pin answer, 1 MIDI message, 2 9-pin command
  };
  struct EchoRing {
    std::vector<uint8_t> bytes;
    std::atomic<uint32_t> write{0}, read{0};
  };
  struct ReceiveRing {
    std::array<uint8_t, kReceiveRingSize> bytes;
    std::atomic<uint32_t> write{0}, read{0};
  };
  enum class Current { kNone, kRequest, kMarker };
  struct Transmit {
    int channel = 0;
    uint32_t uart = 0;  // the UART's first register in the window
    std::mutex queueLock, transferLock;
    std::deque<RequestPtr> queue;
    // The current transfer (changed under the interrupt lock).
    Current current = Current::kNone;
    RequestPtr request;
    const uint8_t* data = nullptr;
    uint32_t position = 0, size = 0;
    std::unique_ptr<Dpc> completeDpc, startNextDpc;
    uint32_t replyMode = 0;
    std::atomic<ReplyEntry*> replies{nullptr};
    std::unique_ptr<ReplyEntry[]> replyStore;
    std::atomic<uint16_t> replyWrite{0}, replyRead{0};
    std::unique_ptr<EchoRing> echo;  // changed under the transfer and interrupt locks
    uint8_t echoSource = kNoChannel;
    std::array<uint8_t, 19> scratch{};
  };
  struct Receive {
    int channel = 0;
    uint32_t uart = 0;
    std::unique_ptr<Dpc> notifyDpc;
    uint32_t mode = TMCKRN_NONE;  // changed under the interrupt lock
    uint64_t modeOwner = 0;
    uint16_t timeout = 0;
    uint16_t index = 0, remaining = 0, key = 0;
    uint8_t firstData = 0, checksum = 0;
    std::array<uint8_t, 16> data{};
    uint8_t echoTarget = kNoChannel;
    std::unique_ptr<ReceiveRing> ring;
    ChannelCounters counters;  // written by the interrupt, read under its lock
  };

  // Interrupt side (the interrupt lock is held).
  void TransmitInterrupt(Transmit& tx);
  void ReceiveInterrupt(Receive& rx);
  void FrameByte(Receive& rx, uint8_t c);
  void ValidPacket(Receive& rx);
  void EchoByte(Receive& rx, uint8_t c);
  bool PushReplyLocked(Transmit& tx, uint32_t mode, uint16_t key, uint8_t data, uint8_t data2);

  // DPC side.
  void TransmitComplete(Transmit& tx);
  void StartNext(Transmit& tx, const RequestPtr& request);
  enum class PrimeWhen { kNever, kLoaded, kIdle };
  /// Loads the next transfer (answers, then echo, then requests) and primes it as told:
  /// at once, only when the transmitter is idle, or not. `ended`: the primed byte was the last.
  bool LoadNext(Transmit& tx, PrimeWhen prime, bool* ended);
  void Publish(Transmit& tx, Current current, RequestPtr request, const uint8_t* data, uint32_t size,
               PrimeWhen prime, bool* ended);
  /// Writes one byte when the holding register is empty; true when that byte ended the transfer.
  bool Prime(Transmit& tx);
  bool PrimeLocked(Transmit& tx);
  void ReceiveNotify(Receive& rx);
  uint32_t BuildAnswer(Transmit& tx, AnswerKind kind, uint8_t request);
  void DisconnectInto(Transmit& target);

  TormacDriver& m_driver;
  std::array<Transmit, kChannels> m_tx;
  std::array<Receive, kChannels> m_rx;
  std::atomic<uint32_t> m_globalMode{1};
  std::shared_mutex m_ringLifetime;  // held shared by ring readers, exclusive while rings go
  std::mutex m_observerLock;
  AnswerObserver m_observer;
  uint32_t m_lastAnswered = 0xFFFFFFFFu;  // the timecode of the last current-time answer
  int64_t m_lastSenseMs = 0;
};

}  // namespace tormac
