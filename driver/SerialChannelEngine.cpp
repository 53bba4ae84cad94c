/*
 * Moves serial bytes between the card's UARTs and the program. A received byte goes from the
 * interrupt into the channel's receive ring, then through packet framing or the MIDI parser, then
 * on to an echo ring if one is connected; a valid packet can queue an automatic answer. Sending
 * runs the other way: DPCs load one transfer at a time from answers, echo bytes or program
 * requests, prime its first byte, and the transmit interrupt writes the rest. A channel's
 * transferLock guards the choice of the next transfer and is taken before its queueLock, and the
 * interrupt lock is taken inside both. Start must run before traffic flows, and Stop returns every
 * request still held as cancelled.
 */
#include "driver/SerialChannelEngine.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "driver/TimecodeArithmetic.h"
#include "driver/TimecodeEngine.h"
#include "driver/TormacDriver.h"

namespace tormac {

namespace {

// UART registers, from the channel's first one.
constexpr uint32_t kData = 0, kIdentification = 2, kLineStatus = 5, kModemStatus = 6;
// Holding-empty means the UART accepts another byte. Transmitter-empty also requires the last byte
// to have left the shift register, so it marks a line that has gone quiet.
constexpr uint8_t kDataReady = 0x01, kHoldingEmpty = 0x20, kTransmitterEmpty = 0x40;
// The bound keeps a UART that goes on reporting causes from holding the interrupt routine forever.
// What is left after 32 rounds waits for the next interrupt.
constexpr int kRoundsPerChannel = 32;  // causes served per channel in one interrupt

// These modes pass each received byte to FrameByte. In the other modes bytes are stored without
// looking for packet boundaries.
bool IsNinePinFraming(uint32_t mode) {
  return mode == TMCKRN_SONYPKT || mode == TMCKRN_SONYREPLY || mode == TMCKRN_SONYPKT_CATCH_LTC;
}

}  // namespace

// The DPC routines capture references to elements of m_tx and m_rx. Those are fixed arrays inside
// the engine, so the references hold as long as the engine does, and Start can reset a channel
// without rebuilding its DPCs.
SerialChannelEngine::SerialChannelEngine(TormacDriver& driver) : m_driver(driver) {
  for (int n = 0; n < kChannels; ++n) {
    Transmit& tx = m_tx[size_t(n)];
    Receive& rx = m_rx[size_t(n)];
    tx.channel = rx.channel = n;
    // Each UART takes sixteen registers in the window, so channel 3 begins at register 48.
    tx.uart = rx.uart = uint32_t(16 * n);
    tx.completeDpc = std::make_unique<Dpc>();
    tx.completeDpc->routine = [this, &tx] { TransmitComplete(tx); };
    tx.startNextDpc = std::make_unique<Dpc>();
    tx.startNextDpc->routine = [this, &tx] {
      m_driver.Trace(kTraceNotify, "TXdq %x\n", tx.channel);
      StartNext(tx, nullptr);
    };
    rx.notifyDpc = std::make_unique<Dpc>();
    rx.notifyDpc->routine = [this, &rx] { ReceiveNotify(rx); };
  }
}

// Defined here because the header only declares Dpc, and destroying a unique_ptr<Dpc> needs the
// complete type.
SerialChannelEngine::~SerialChannelEngine() = default;

// Brings each channel to an idle, unconnected state. The exclusive ring lock keeps ReadRing and
// the global notification out while rings are exchanged.
void SerialChannelEngine::Start() {
  m_globalMode.store(TMCKRN_TIMER);
  std::unique_lock<std::shared_mutex> rings(m_ringLifetime);
  for (int n = 0; n < kChannels; ++n) {
    // Allocated before the interrupt lock is taken, so the interrupt is not held off by the
    // allocator. A failed allocation gives a null ring instead of an exception, and the channel
    // still runs.
    std::unique_ptr<ReceiveRing> ring(new (std::nothrow) ReceiveRing);
    m_driver.SyncWithInterrupt([&] {
      Transmit& tx = m_tx[size_t(n)];
      Receive& rx = m_rx[size_t(n)];
      tx.current = Current::kNone;
      tx.request.reset();
      tx.position = tx.size = 0;
      tx.replyMode = 0;
      tx.echoSource = kNoChannel;
      rx.echoTarget = kNoChannel;
      rx.mode = TMCKRN_NONE;
      rx.modeOwner = 0;
      rx.timeout = rx.index = rx.remaining = 0;
      rx.counters = {};
      // A channel without a ring drains its UART and drops what it receives.
      rx.ring = std::move(ring);
    });
  }
}

// Gathers the requests under the locks and completes them only after these are released. For each
// channel the current transfer is detached first, then the reply queue, then the waiting requests.
void SerialChannelEngine::Stop() {
  std::vector<RequestPtr> left;
  for (Transmit& tx : m_tx) {
    std::lock_guard<std::mutex> transfer(tx.transferLock);
    std::lock_guard<std::mutex> queue(tx.queueLock);
    m_driver.SyncWithInterrupt([&] {
      // Only a kRequest transfer has a request to give back; a marker sends from the channel's
      // scratch bytes.
      if (tx.current == Current::kRequest && tx.request) left.push_back(tx.request);
      tx.current = Current::kNone;
      tx.request.reset();
      tx.replies.store(nullptr);
      tx.echo.reset();
      tx.echoSource = kNoChannel;
    });
    // The interrupt side reaches the entries through tx.replies, which was cleared under the
    // interrupt lock just above. Freeing the store before that would let PushReplyLocked write
    // into released memory.
    tx.replyStore.reset();
    tx.replyWrite.store(0);
    tx.replyRead.store(0);
    for (RequestPtr& r : tx.queue) left.push_back(std::move(r));
    tx.queue.clear();
  }
  {
    // Waits for readers that hold the lock shared, because ReadRing copies from a ring without the
    // interrupt lock.
    std::unique_lock<std::shared_mutex> rings(m_ringLifetime);
    m_driver.SyncWithInterrupt([&] {
      for (Receive& rx : m_rx) {
        rx.ring.reset();
        rx.mode = TMCKRN_NONE;
        rx.echoTarget = kNoChannel;
      }
    });
  }
  // Requests still queued when the device stops end as cancelled.
  for (RequestPtr& r : left) {
    r->SetCancelRoutine(nullptr);
    r->Complete(kStatusCancelled, 0);
  }
}

// --- Interrupt side. ---

bool SerialChannelEngine::ReceiveAndTransmit() {
  bool served = false;
  for (int n = 0; n < kChannels; ++n) {
    Transmit& tx = m_tx[size_t(n)];
    Receive& rx = m_rx[size_t(n)];
    for (int round = 0; round < kRoundsPerChannel; ++round) {
      // Bit 0 of the identification register is set when no interrupt is pending, so a set bit
      // ends this channel's rounds.
      const uint8_t id = m_driver.ReadRegister(tx.uart + kIdentification);
      if (id & 0x01) break;
      served = true;
      m_driver.Trace(kTraceInterrupt, "IRQ %d %x\n", n, id);
      // The mask drops the pending bit and the FIFO flags. An identification of 0xC2 gives 2, the
      // transmitter is ready; 0xC4 gives 4, received data; 0xCC gives 12, bytes left waiting in
      // the FIFO below its trigger level.
      const uint8_t cause = id & 0x0E;
      if (cause == 2) {
        TransmitInterrupt(tx);
      } else if (cause == 4 || cause == 12) {
        ReceiveInterrupt(rx);
      } else {
        // Causes the driver never enables: reading the status registers clears them.
        m_driver.ReadRegister(tx.uart + kLineStatus);
        m_driver.ReadRegister(tx.uart + kModemStatus);
      }
    }
  }
  return served;
}

// Refills the transmit FIFO with up to 16 bytes. With 20 bytes of which one was primed, position
// goes from 1 to 17 and then to 20, and the second refill queues the completion DPC. A transmit
// interrupt after the last byte finds position at size and writes nothing.
void SerialChannelEngine::TransmitInterrupt(Transmit& tx) {
  if (tx.current == Current::kNone || tx.position >= tx.size) return;
  const uint32_t n = std::min<uint32_t>(16, tx.size - tx.position);
  const uint8_t first = tx.data[tx.position];
  for (uint32_t i = 0; i < n; ++i) m_driver.WriteRegister(tx.uart + kData, tx.data[tx.position++]);
  m_driver.Trace(kTraceTransmit, "TXi:%d %u = %x\n", tx.channel, n, first);
  if (tx.position >= tx.size) m_driver.QueueDpc(*tx.completeDpc);
}

// Empties the UART completely, whatever becomes of the bytes. Framing, MIDI parsing and echo run
// on each byte even when the ring had no room for it, so a slow reader does not break packet
// detection.
void SerialChannelEngine::ReceiveInterrupt(Receive& rx) {
  bool stored = false;
  while (m_driver.ReadRegister(rx.uart + kLineStatus) & kDataReady) {
    const uint8_t c = m_driver.ReadRegister(rx.uart + kData);
    ReceiveRing* ring = rx.ring.get();
    if (ring == nullptr) {
      ++rx.counters.ringDropped;
    } else {
      const uint32_t write = ring->write.load(std::memory_order_relaxed);
      // The mask wraps the index, which requires a power-of-two ring size. One slot stays empty,
      // because equal read and write indices mean an empty ring.
      const uint32_t next = (write + 1) & (kReceiveRingSize - 1);
      m_driver.Trace(kTraceTransmit, "RXi:%d %x : chan echo %d next %u<>%u interp %u midi %u\n", rx.channel, c,
                     rx.echoTarget, next, ring->read.load(std::memory_order_relaxed), rx.mode,
                     rx.mode == TMCKRN_MIDISYNC1 || rx.mode == TMCKRN_MIDISYNC2 ? 1u : 0u);
      if (next == ring->read.load(std::memory_order_acquire)) {
        // The ring is full: the byte is read off the UART (the interrupt must not stay
        // pending) and dropped, unread data is kept.
        ++rx.counters.ringDropped;
      } else {
        ring->bytes[write] = c;
        // Stored after the byte with release order, so a reader that sees the new index also sees
        // the byte.
        ring->write.store(next, std::memory_order_release);
        ++rx.counters.received;
        stored = true;
      }
    }
    if (IsNinePinFraming(rx.mode)) {
      FrameByte(rx, c);
    } else if (rx.mode == TMCKRN_MIDISYNC1 || rx.mode == TMCKRN_MIDISYNC2) {
      // Rearms the silence timer. ReceiveTimeouts counts it down, so the program is notified once
      // the MIDI stream pauses.
      rx.timeout = 2;
      m_driver.Timecode().MidiByte(rx.channel, rx.mode == TMCKRN_MIDISYNC1 ? 0 : 1, c);
    }
    EchoByte(rx, c);
  }
  // At most one notification per receive interrupt, however many bytes it stored, and none if all
  // were dropped.
  if (rx.mode == TMCKRN_EVERY && stored) m_driver.QueueDpc(*rx.notifyDpc);
}

// Follows packet boundaries one byte at a time. With remaining at 0 the next byte opens a packet,
// and its low four bits give the number of data bytes. Each byte rearms the timeout and a finished
// packet clears it, so only a packet cut short can time out.
void SerialChannelEngine::FrameByte(Receive& rx, uint8_t c) {
  rx.timeout = 2;
  // This mode counts length only: neither the checksum nor the key is looked at, and each complete
  // packet notifies the program.
  if (rx.mode == TMCKRN_SONYPKT) {
    if (rx.remaining > 0) {
      if (--rx.remaining == 0) {
        m_driver.QueueDpc(*rx.notifyDpc);
        rx.timeout = 0;
        ++rx.counters.packets;
      }
    } else {
      // Two more than the data count, for the second command byte and the checksum: a first byte
      // of 0x61 leaves 3 bytes to come.
      rx.remaining = uint16_t((c & 0x0F) + 2);
    }
  } else if (rx.remaining > 0) {
    // The index is the byte's position in the packet, starting from 1. In 74 04 with four data
    // bytes, 04 has index 2, the data have 3 to 6 and the checksum has 7.
    ++rx.index;
    --rx.remaining;
    // Bytes before the last go into the running sum; the last is the checksum and is only
    // compared. For 20 01 21 the sum is 0x21 when the third byte arrives, so the packet is valid.
    if (rx.remaining > 0) {
      rx.checksum = uint8_t(rx.checksum + c);
      if (rx.index == 2) rx.key = uint16_t(rx.key + c);
      if (rx.index == 3) rx.firstData = c;
      if (rx.index >= 3 && rx.index <= 18) rx.data[size_t(rx.index - 3)] = c;
    } else {
      rx.timeout = 0;
      // A mismatch drops the packet without notifying. Its bytes are already in the ring, and the
      // next byte is taken as the start of a new packet.
      if (c != rx.checksum) {
        m_driver.Trace(kTraceFraming, "Cksm %3.3x %2.2x [%2.2x]\n", rx.key, c, rx.checksum);
        ++rx.counters.badChecksums;
      } else {
        ValidPacket(rx);
      }
    }
  } else {
    rx.index = 1;
    rx.remaining = uint16_t((c & 0x0F) + 2);
    // The key joins the first byte's high four bits with the second byte and leaves the data count
    // out: 0x74 gives 0x700, and a following 0x04 makes it 0x704.
    rx.key = uint16_t((c & 0xF0) * 16);
    rx.checksum = c;
    rx.firstData = 0;
  }
  m_driver.Trace(kTraceFraming, "Rcv %2.2x C:%d T:%d P:%2.2x %2.2x %2.2x\n", c, rx.index, rx.remaining,
                 rx.key >> 8, rx.key & 0xFF, rx.firstData);
}

// Acts on a packet whose checksum matched, with the interrupt lock held. In order, it may capture
// a received time, log the packet in the shared buffer, wake the program and queue an automatic
// answer.
void SerialChannelEngine::ValidPacket(Receive& rx) {
  const uint16_t key = rx.key;
  ++rx.counters.packets;
  // Keys past the end of the reply table are left to the program. Returning here keeps the table
  // lookups below within range, and also skips the capture and the log.
  if (key >= NinePinReplyTable::kEntries) {
    m_driver.Trace(kTraceFraming, "Notify %d\n", rx.channel);
    m_driver.QueueDpc(*rx.notifyDpc);
    return;
  }
  const SharedBufferView shared = m_driver.SharedBuffer();  // the interrupt lock is held
  if (rx.mode == TMCKRN_SONYPKT_CATCH_LTC && (key == 0x704 || key == 0x706 || key == 0x714)) {
    const uint32_t record = kCaptureRecords + kCaptureRecordSize * uint32_t(rx.channel);
    // The tests run from mapping to layout to bounds and only then read the rate, so no record
    // field is touched before it is known to lie inside the buffer. A rate of 0 skips the capture.
    if (!shared.IsMapped()) {
      m_driver.Trace(kTraceCapture, "No entire Buffer");
    } else if ((shared.Layout() != 3 && shared.Layout() != 4) || !shared.HasFullLayout() ||
               !shared.Holds(record, kCaptureRecordSize)) {
      m_driver.Trace(kTraceCapture, "Cant get channeldata2 - sig not correct ?");
    } else if (shared.Read8(record + 12) == 0) {
      m_driver.Trace(kTraceCapture, "catchReceivedTimeFps is 0");
    } else {
      const uint32_t rate = shared.Read8(record + 12);
      const bool drop = shared.Read8(record + 13) != 0;
      const uint32_t frames = NinePinTimeToFrames(rx.data.data(), rate, drop);
      const uint32_t counter = shared.LoadCounter();
      shared.Write32(record + 8, frames);
      // Stores the distance between half the counter and the received time. A counter of 2000 with
      // 900 frames gives 100; a counter of 1000 gives -400, kept in two's complement.
      shared.Write32(record + 4, uint32_t(int32_t(counter / 2) - int32_t(frames)));
      shared.Write32(record + 16, counter);
      shared.Write64(record + 24, uint64_t(m_driver.InterruptMilliseconds()));
      m_driver.Trace(kTraceCapture, "returned %u %u : %u ", frames, rate, counter);
      m_driver.Trace(kTraceCapture, "Caught %x : %x %x %x %x\n", key, rx.data[0], rx.data[1], rx.data[2],
                     rx.data[3]);
    }
  }
  // The log is a circle of sixteen 12-byte entries with the newest entry's number behind them, at
  // offset 192.
  if (shared.Layout() == 4 && shared.HasFullLayout()) {
    const uint32_t record = kMessageRecords + kMessageRecordSize * uint32_t(rx.channel);
    if (shared.Holds(record, kMessageRecordSize)) {
      const uint32_t counter = shared.LoadCounter();
      // After entry 15 the number wraps to 0 and the oldest entry is overwritten; nothing here
      // waits for a reader.
      const uint32_t newest = (shared.Read32(record + 192) + 1) % 16;
      const uint32_t entry = record + 12 * newest;
      shared.Write8(entry + 0, uint8_t(key & 0xFF));
      shared.Write8(entry + 1, uint8_t(key >> 8));
      shared.Write8(entry + 2, rx.firstData);
      shared.Write8(entry + 3, 0);
      shared.Write8(entry + 4, 0);
      shared.Write8(entry + 5, 0);
      shared.Write32(entry + 8, counter);
      // Written after the entry is filled in, so the number does not name an entry still being
      // written.
      shared.Write32(record + 192, newest);
      // The field of a controller's Edit On and Edit Off, for the program's 9-pin slave.
      if (key == 0x265) shared.Write32(record + 408, counter);
      if (key == 0x264) shared.Write32(record + 412, counter);
      m_driver.Trace(kTraceCapture, "Writing received packet to inq");
    }
  }
  // Capture mode wakes the program for each packet that gets here; otherwise the reply table
  // decides by key.
  if (rx.mode == TMCKRN_SONYPKT_CATCH_LTC || m_driver.ReplyTable().Notifies(key)) {
    m_driver.Trace(kTraceFraming, "Notify2 %d\n", rx.channel);
    m_driver.QueueDpc(*rx.notifyDpc);
  }
  if (rx.mode == TMCKRN_SONYREPLY) {
    Transmit& tx = m_tx[size_t(rx.channel)];
    // Without a reply queue, or for a key the table gives no answer kind, nothing is sent from
    // here.
    if (tx.replies.load() != nullptr && m_driver.ReplyTable().Kind(key) != AnswerKind::kNone) {
      tx.replyMode = 0;
      PushReplyLocked(tx, 0, key, rx.firstData, 0);
      // The answer itself is built in the DPC, when LoadNext takes the entry. Here only the key
      // and the first data byte are kept.
      m_driver.QueueDpc(*tx.startNextDpc);
    }
  }
}

// Adds an entry for LoadNext to send. The caller holds the interrupt lock, which makes the
// interrupt and QueueReply take turns as writers; the reader is serialized by transferLock.
// Returns false when there is no queue or it is full.
bool SerialChannelEngine::PushReplyLocked(Transmit& tx, uint32_t mode, uint16_t key, uint8_t data, uint8_t data2) {
  ReplyEntry* replies = tx.replies.load();
  if (replies == nullptr) return false;
  const uint16_t write = tx.replyWrite.load(std::memory_order_relaxed);
  const uint16_t next = uint16_t((write + 1) & (kReplyQueueEntries - 1));
  if (next == tx.replyRead.load(std::memory_order_acquire)) {
    // Full: the new entry is dropped, the queued ones are kept.
    m_driver.Trace(kTraceFraming, "Reply buffer full %d\n", tx.channel);
    ++m_rx[size_t(tx.channel)].counters.replyDropped;
    return false;
  }
  replies[write] = ReplyEntry{key, data, data2, uint8_t(mode)};
  tx.replyWrite.store(next, std::memory_order_release);
  m_driver.Trace(kTraceFraming, "Rq %d %d\n", tx.channel, next);
  return true;
}

void SerialChannelEngine::EchoByte(Receive& rx, uint8_t c) {
  const uint8_t target = rx.echoTarget;
  // The value for no target is not below kChannels, so this one test covers an unconnected
  // channel.
  if (target >= kChannels) return;
  Transmit& tx = m_tx[target];
  m_driver.Trace(kTraceFraming, "1. %d echoChan %d\n", rx.channel, target);
  m_driver.Trace(kTraceFraming, "2. %d %d echoChan %d tchan %d tchanecho %d - buf %x\n", rx.channel, c, target,
                 tx.channel, tx.echoSource, tx.echo ? 1 : 0);
  if (tx.echoSource == rx.channel && tx.echo) {
    EchoRing& ring = *tx.echo;
    const uint32_t size = uint32_t(ring.bytes.size());
    const uint32_t write = ring.write.load(std::memory_order_relaxed);
    // The ring's size comes from the caller of SetEcho, so the index wraps by remainder instead of
    // a mask. A ring of n bytes holds n - 1.
    const uint32_t next = (write + 1) % size;
    if (next == ring.read.load(std::memory_order_acquire)) {
      m_driver.Trace(kTraceFraming, "Echo buffer full %d\n", target);
      ++m_rx[target].counters.echoDropped;
    } else {
      ring.bytes[write] = c;
      ring.write.store(next, std::memory_order_release);
      m_driver.Trace(kTraceFraming, "Echo %d->%d %u %2.2x\n", rx.channel, target, write, c);
    }
  }
  // Queued even when the byte was refused, since starting the channel is what empties the echo
  // ring.
  m_driver.QueueDpc(*tx.startNextDpc);
}

// --- Transmit side (DPCs and start-I/O). ---

void SerialChannelEngine::StartTransmit(const RequestPtr& request) {
  uint32_t channel = 0;
  std::memcpy(&channel, request->System() + 12, 4);
  if (channel >= uint32_t(kChannels)) channel = 0;
  m_driver.Trace(kTraceTransmit, "StartIo TX %u\n", channel);
  StartNext(m_tx[channel], request);
}

// Starts the channel if it is idle; the start-next DPC passes no request and only does this. The
// request is queued before the idle test, so when a transfer is running, the LoadNext that follows
// its completion finds it.
void SerialChannelEngine::StartNext(Transmit& tx, const RequestPtr& request) {
  if (request) {
    std::lock_guard<std::mutex> queue(tx.queueLock);
    tx.queue.push_back(request);
  }
  bool ended = false;
  {
    std::lock_guard<std::mutex> transfer(tx.transferLock);
    // Tested under transferLock, so no other thread can load a transfer between the test and
    // LoadNext.
    const bool idle = m_driver.SyncWithInterrupt([&] { return tx.current == Current::kNone; });
    if (idle) LoadNext(tx, PrimeWhen::kLoaded, &ended);
  }
  // Called after the lock is released, because TransmitComplete takes the same non-recursive
  // mutex.
  if (ended) TransmitComplete(tx);
}

// Makes a transfer current. The request is kept in tx.request while its bytes are sent, because
// data may point into that request's buffer.
void SerialChannelEngine::Publish(Transmit& tx, Current current, RequestPtr request, const uint8_t* data,
                                  uint32_t size, PrimeWhen prime, bool* ended) {
  // The new transfer and its primed byte go together: the interrupt sees both or neither.
  m_driver.SyncWithInterrupt([&] {
    tx.current = current;
    tx.request = std::move(request);
    tx.data = data;
    tx.position = 0;
    tx.size = size;
    if (current == Current::kNone || prime == PrimeWhen::kNever) return;
    const uint8_t status = m_driver.ReadRegister(tx.uart + kLineStatus);
    // A transmitter still shifting bytes out will raise its own interrupt, which sends the new
    // transfer's first bytes.
    if (prime == PrimeWhen::kIdle && (status & kTransmitterEmpty) == 0) return;
    if (prime == PrimeWhen::kLoaded) m_driver.Trace(kTraceTransmit, "TX prime %d\n", tx.channel);
    const bool last = PrimeLocked(tx);
    if (ended != nullptr) *ended = last;
  });
}

// Called with transferLock held and no transfer current, so scratch is free to be overwritten.
// Returns false after marking the channel idle when all three sources are empty.
bool SerialChannelEngine::LoadNext(Transmit& tx, PrimeWhen prime, bool* ended) {
  if (ended != nullptr) *ended = false;
  ReplyEntry* replies = tx.replies.load();
  const uint16_t read = tx.replyRead.load(std::memory_order_relaxed);
  if (replies != nullptr && read != tx.replyWrite.load(std::memory_order_acquire)) {
    const ReplyEntry e = replies[read];
    // Each entry keeps the mode it was queued with: answers, MIDI messages and commands
    // queued on one channel each leave in their own form.
    const uint32_t mode = e.mode;
    uint32_t n = 0;
    // A MIDI message leaves as two bytes, the key's low byte and the data byte, with no checksum.
    if (mode == 1) {
      tx.scratch[0] = uint8_t(e.key & 0xFF);
      tx.scratch[1] = e.data;
      n = 2;
    } else if (mode == 2) {
      const uint8_t high = uint8_t(e.key >> 8);
      const uint8_t bytes[4] = {high, uint8_t(e.key & 0xFF), e.data, e.data2};
      // Here the key's high byte is the whole first command byte, and its low four bits say how
      // many data bytes follow, at most the two an entry carries. Key 0x4104 with data 0x05 sends
      // 41 04 05 and the sum 4A.
      const uint32_t count = 2 + std::min<uint32_t>(high & 0x0F, 2);
      uint8_t sum = 0;
      for (uint32_t i = 0; i < count; ++i) sum = uint8_t(sum + (tx.scratch[i] = bytes[i]));
      tx.scratch[count] = sum;
      n = count + 1;
      m_driver.Trace(kTraceCapture, "Queued %u characters : %x %x %x %x ", n, bytes[0], bytes[1], bytes[2],
                     bytes[3]);
    } else {
      n = BuildAnswer(tx, m_driver.ReplyTable().Kind(e.key), e.data);
      m_driver.SyncWithInterrupt([&] { ++m_rx[size_t(tx.channel)].counters.answers; });
      // The observer runs with this lock and the channel's transferLock held, so it must not call
      // SetAnswerObserver or anything that takes that transferLock. The bytes it is given are in
      // scratch and are overwritten by a later transfer.
      std::lock_guard<std::mutex> lock(m_observerLock);
      if (m_observer) m_observer(tx.channel, e.key, tx.scratch.data(), n);
    }
    // The slot is given back only after the entry has been copied out, since the writer may refill
    // it at once.
    tx.replyRead.store(uint16_t((read + 1) & (kReplyQueueEntries - 1)), std::memory_order_release);
    m_driver.Trace(kTraceTransmit, "Reply %d L:%u %2.2x %2.2x\n", tx.channel, n, tx.scratch[0], tx.scratch[1]);
    Publish(tx, Current::kMarker, nullptr, tx.scratch.data(), n, prime, ended);
    return true;
  }
  if (EchoRing* ring = tx.echo.get()) {
    const uint32_t size = uint32_t(ring->bytes.size());
    uint32_t r = ring->read.load(std::memory_order_relaxed);
    const uint32_t w = ring->write.load(std::memory_order_acquire);
    uint32_t n = 0;
    // Takes as many bytes as scratch holds, 19 at most. The rest stay in the ring for the LoadNext
    // that follows this transfer's completion.
    while (r != w && n < tx.scratch.size()) {
      tx.scratch[n++] = ring->bytes[r];
      r = (r + 1) % size;
    }
    if (n > 0) {
      ring->read.store(r, std::memory_order_release);
      m_driver.Trace(kTraceTransmit, "Echo %d %2.2x %2.2x\n", tx.channel, tx.scratch[0], n > 1 ? tx.scratch[1] : 0);
      Publish(tx, Current::kMarker, nullptr, tx.scratch.data(), n, prime, ended);
      return true;
    }
  }
  for (;;) {
    RequestPtr next;
    {
      std::lock_guard<std::mutex> queue(tx.queueLock);
      if (tx.queue.empty()) break;
      next = std::move(tx.queue.front());
      tx.queue.pop_front();
    }
    if (!next->SetCancelRoutine(nullptr)) continue;  // being cancelled: its cancel routine completes it
    // The cancel routine has been withdrawn, so a request already marked cancelled has to be
    // completed here.
    if (next->IsCancelled()) {
      next->Complete(kStatusCancelled, 0);
      continue;
    }
    uint32_t count = 0;
    std::memcpy(&count, next->System() + 4, 4);
    m_driver.Trace(kTraceTransmit, "NewTX:%d %u\n", tx.channel, count);
    // Taken before the request is moved into Publish; the bytes stay in the request's buffer and
    // are not copied.
    const uint8_t* data = next->System() + kRegisterBlockData;
    Publish(tx, Current::kRequest, std::move(next), data, count, prime, ended);
    return true;
  }
  // Recording kNone lets the next StartNext see an idle channel.
  Publish(tx, Current::kNone, nullptr, nullptr, 0, PrimeWhen::kNever, nullptr);
  m_driver.Trace(kTraceTransmit, "TX Q empty\n");
  return false;
}

bool SerialChannelEngine::Prime(Transmit& tx) {
  return m_driver.SyncWithInterrupt([&] { return PrimeLocked(tx); });
}

// Gets a transfer going with a single byte; the interrupt raised when that byte moves on brings in
// the rest. Returns false when there is nothing to send or the holding register is still full, and
// then nothing is written.
bool SerialChannelEngine::PrimeLocked(Transmit& tx) {
  if (tx.current == Current::kNone || tx.position >= tx.size) return false;
  if ((m_driver.ReadRegister(tx.uart + kLineStatus) & kHoldingEmpty) == 0) return false;
  const uint8_t b = tx.data[tx.position];
  m_driver.WriteRegister(tx.uart + kData, b);
  m_driver.Trace(kTraceTransmit, "TXP:%d %u = %x\n", tx.channel, tx.position, b);
  // Only a transfer this byte ended is completed by the primer; one the interrupt ends
  // is completed by the DPC the interrupt queues.
  return ++tx.position >= tx.size;
}

// Finishes the current transfer and loads the next. It loops because a one-byte transfer can end
// in the priming itself, and then it has to be completed here too; LoadNext clears the flag
// otherwise.
void SerialChannelEngine::TransmitComplete(Transmit& tx) {
  for (bool ended = true; ended;) {
    std::lock_guard<std::mutex> transfer(tx.transferLock);
    RequestPtr done;
    uint32_t position = 0, size = 0;
    m_driver.SyncWithInterrupt([&] {
      position = tx.position;
      size = tx.size;
      // The request is taken out and the channel marked idle in one step under the interrupt lock,
      // so the interrupt cannot go on using the finished transfer's data.
      if (tx.current == Current::kRequest) done = std::move(tx.request);
      tx.current = Current::kNone;
      tx.request.reset();
    });
    m_driver.Trace(kTraceTransmit, "TX complete %d %u %u\n", tx.channel, position, size);
    if (done) done->Complete(kStatusSuccess, position);
    // The loaded transfer is written by the next transmit interrupt; a transmitter that
    // has gone idle already is primed here, as the watchdog would prime it at its tick.
    LoadNext(tx, PrimeWhen::kIdle, &ended);
  }
}

// A request found neither current nor in the queue has been taken out by LoadNext, which drops it
// when withdrawing the cancel routine fails. It is therefore completed here in that case as well.
void SerialChannelEngine::CancelTransmit(TmRequest& request, int channel) {
  Transmit& tx = m_tx[size_t(channel)];
  {
    std::lock_guard<std::mutex> queue(tx.queueLock);
    const bool current =
        m_driver.SyncWithInterrupt([&] { return tx.current == Current::kRequest && tx.request.get() == &request; });
    if (current) return;  // the transfer in progress finishes
    for (auto it = tx.queue.begin(); it != tx.queue.end(); ++it) {
      if (it->get() == &request) {
        tx.queue.erase(it);
        break;
      }
    }
  }
  // Completed after queueLock is released, so completion does not run inside the queue's lock.
  request.Complete(kStatusCancelled, 0);
}

// Sets the channel's event, looked up by name each time; without such an event the notification
// has no effect.
void SerialChannelEngine::ReceiveNotify(Receive& rx) {
  m_driver.Trace(kTraceNotify, "RXnfy %d\n", rx.channel);
  if (auto event = m_driver.EventObject(plat::CardPortEventName(rx.channel))) event->Set();
}

// Writes one answer into scratch and returns its length, checksum included. The channel's record
// is copied out whole under the share lock, and fixed defaults stand in when the buffer is missing
// or too small.
uint32_t SerialChannelEngine::BuildAnswer(Transmit& tx, AnswerKind kind, uint8_t request) {
  std::lock_guard<std::mutex> share(m_driver.ShareLock());
  const SharedBufferView shared = m_driver.SharedBuffer();
  uint8_t record[kAnswerRecordSize] = {};
  bool have = false;
  if (!shared.IsMapped()) {
    m_driver.Trace(kTraceBuffers, "Error - !sda");
  } else {
    // Older or smaller buffers have a single record at offset 4, shared by all channels; otherwise
    // each channel has its own.
    uint32_t at = 4;
    if (shared.Size() < kVsyncCounter || shared.Layout() == 0) {
      m_driver.Trace(kTraceBuffers, "legacy\n");
    } else {
      at = kAnswerRecords + kAnswerRecordSize * uint32_t(tx.channel);
      m_driver.Trace(kTraceBuffers, "New channel %d\n", tx.channel);
    }
    if (shared.Holds(at, kAnswerRecordSize)) {
      shared.ReadBytes(at, record, kAnswerRecordSize);
      have = true;
    }
  }
  // Joins four record bytes, lowest first, into a frame count.
  auto frames = [&](int at) {
    return uint32_t(record[at]) | uint32_t(record[at + 1]) << 8 | uint32_t(record[at + 2]) << 16 |
           uint32_t(record[at + 3]) << 24;
  };
  // The longest answer is a status of 15 bytes: with two command bytes and the checksum it takes
  // 18 of scratch's 19.
  uint8_t* out = tx.scratch.data();
  uint32_t n = 0;
  // Appends a time answer: two command bytes and four BCD bytes. Each time in the record has its
  // frame count first, its rate at offset 4 and its drop flag at offset 5.
  auto time = [&](uint8_t second, int at, const char* what) {
    out[n++] = 0x74;
    out[n++] = second;
    const uint32_t value = have ? frames(at) : 0;
    const uint32_t rate = have ? record[at + 4] : 30;
    const bool drop = have && record[at + 5] != 0;
    if (what != nullptr) m_driver.Trace(kTraceBuffers, "%s %u %u %d\n", what, value, rate, drop ? 1 : 0);
    std::array<uint8_t, 4> bcd{};  // an answer record without a rate answers 00:00:00:00
    EncodeBcdTime(value, rate, drop, &bcd, [this](const char* text) { m_driver.Trace(kTraceBuffers, "%s", text); });
    m_driver.Trace(kTraceReplies, "Timecode %u %u %d\n", value, rate, drop ? 1 : 0);
    for (uint8_t b : bcd) out[n++] = b;
    return value;
  };
  switch (kind) {
    case AnswerKind::kDeviceType:
      // Without a record the answer is 12 11 20 25 and the sum 68.
      out[n++] = 0x12;
      out[n++] = 0x11;
      out[n++] = have ? record[48] : 0x20;
      out[n++] = have ? record[49] : 0x25;
      break;
    case AnswerKind::kCurrentTime: {
      const uint32_t value = time(0x04, 0, nullptr);
      // The status read and the trace run only when time tracing is on or the time did not advance
      // by exactly one frame since the last answer. That last value is kept for all channels
      // together, under the share lock held here.
      if (m_driver.Tracing(kTraceTimeSense) || value != m_lastAnswered + 1) {
        const uint8_t status = m_driver.ReadRegister(0x0D);
        const int64_t now = m_driver.CounterMilliseconds();
        const int64_t sinceVsync = now - m_driver.LastVsyncMilliseconds();
        const int64_t sinceLast = now - m_lastSenseMs;
        m_driver.Trace(kTraceTimeSense, "REPLY_TIME_SENSE %u %c prev %u phase %d delayV %lld delayS %lld\n", value,
                       value == m_lastAnswered + 1 ? '.' : '*', m_lastAnswered, (status >> 6) & 1,
                       (long long)sinceVsync, (long long)sinceLast);
        m_lastSenseMs = now;
      }
      m_lastAnswered = value;
      break;
    }
    case AnswerKind::kPreroll:
      time(0x31, 24, "Preroll");
      break;
    case AnswerKind::kInPoint:
      time(0x10, 8, "In");
      break;
    case AnswerKind::kOutPoint:
      time(0x11, 16, "out");
      break;
    case AnswerKind::kTimerMode:
      out[n++] = 0x71;
      out[n++] = 0x36;
      out[n++] = 0x00;
      break;
    case AnswerKind::kStatus: {
      // The request's high four bits are the first status byte wanted and the low four the count.
      // 0x0A asks for bytes 0 to 9 and is answered with 7A 20; 0xE5 starts at 14, so its count is
      // cut from 5 to 2.
      const uint32_t start = request >> 4;
      // Only the sixteen status bytes exist: a request past them gets what is there.
      const uint32_t count = std::min<uint32_t>(request & 0x0F, 16 - start);
      out[n++] = uint8_t(0x70 + count);
      out[n++] = 0x20;
      m_driver.Trace(kTraceReplies, "Status %u bytes %u offset \n", count, start);
      for (uint32_t i = 0; i < count; ++i) out[n++] = have ? record[32 + start + i] : 0;
      m_driver.Trace(kTraceReplies, "%x %x %x %x\n", out[2], out[3], out[4], out[5]);
      break;
    }
    case AnswerKind::kEditPreset: {
      const uint32_t count = std::min<uint32_t>(request & 0x0F, 2);
      out[n++] = uint8_t(0x70 + count);
      out[n++] = 0x30;
      if (count >= 1) out[n++] = have ? record[52] : 0;
      if (count == 2) out[n++] = have ? record[53] : 0;
      m_driver.Trace(kTraceBuffers, "Edit Preset %x %x \n", have ? record[52] : 0, have ? record[53] : 0);
      break;
    }
    // Any other kind is answered with the plain acknowledgement 10 01 and the sum 11.
    default:
      out[n++] = 0x10;
      out[n++] = 0x01;
      m_driver.Trace(kTraceBuffers, "Ack \n");
      break;
  }
  // The sum wraps at 256 and covers the command bytes and the data, the same rule FrameByte checks
  // on receipt.
  uint8_t sum = 0;
  for (uint32_t i = 0; i < n; ++i) sum = uint8_t(sum + out[i]);
  out[n++] = sum;
  return n;
}

// --- Requests. ---

uint32_t SerialChannelEngine::ReadRing(int channel, uint8_t* out, uint32_t size) {
  if (channel < 0 || channel >= kChannels) channel = 0;
  const std::string name = plat::CardPortEventName(channel);
  std::shared_ptr<plat::CardEvent> event = m_driver.EventObject(name);
  // Reset before the ring is looked at: a notification for a byte arriving later sets the event
  // again. Resetting after the read could erase the wake-up for a byte the copy missed.
  if (event) event->Reset();
  // The rings change only under the exclusive lifetime lock: held shared, the ring stays.
  std::shared_lock<std::shared_mutex> rings(m_ringLifetime);
  ReceiveRing* ring = m_rx[size_t(channel)].ring.get();
  if (ring == nullptr) return 0;
  uint32_t read = ring->read.load(std::memory_order_relaxed);
  const uint32_t write = ring->write.load(std::memory_order_acquire);
  uint32_t n = 0;
  while (read != write && n < size) {
    out[n++] = ring->bytes[read];
    read = (read + 1) & (kReceiveRingSize - 1);
  }
  ring->read.store(read, std::memory_order_release);
  // Bytes the output had no room for wake the program again.
  if (event && read != ring->write.load(std::memory_order_acquire)) event->Set();
  return n;
}

uint32_t SerialChannelEngine::Mode(int channel) const {
  if (channel < 0 || channel >= kChannels) return TMCKRN_NONE;
  return m_driver.SyncWithInterrupt([&] { return m_rx[size_t(channel)].mode; });
}

// The channel must be in range, as it is not checked here. The event and the reply queue are set
// up before the mode takes effect, so the first packet in the new mode finds them ready.
void SerialChannelEngine::SetMode(int channel, uint32_t mode, uint64_t handle) {
  // Each MIDI sync mode belongs to one channel at a time, so setting it takes it away from another
  // channel that has it.
  if (mode == TMCKRN_MIDISYNC1 || mode == TMCKRN_MIDISYNC2) {
    m_driver.SyncWithInterrupt([&] {
      for (Receive& other : m_rx) {
        if (other.channel != channel && other.mode == mode) other.mode = TMCKRN_NONE;
      }
    });
  }
  if (mode != TMCKRN_NONE && mode != TMCKRN_TIMER) {
    const std::string name = plat::CardPortEventName(channel);
    m_driver.CreateNamedEvent(name, handle);
    m_driver.Trace(kTraceControl, "Ename %s\n", name.c_str());
  }
  if (mode == TMCKRN_SONYPKT || mode == TMCKRN_SONYREPLY || mode == TMCKRN_SONYPKT_CATCH_LTC) {
    EnsureReplyQueue(channel);
  }
  m_driver.SyncWithInterrupt([&] {
    Receive& rx = m_rx[size_t(channel)];
    // A packet half received under the old mode is abandoned, because its count would be misread
    // under the new framing.
    rx.remaining = 0;
    rx.timeout = 0;
    rx.mode = mode;
    rx.modeOwner = handle;
    m_driver.Timecode().ResetParser(channel);
  });
}

// Only channels whose mode was last set through this handle are reset; those taken over by another
// handle keep their mode.
void SerialChannelEngine::ForgetHandle(uint64_t handle) {
  m_driver.SyncWithInterrupt([&] {
    for (Receive& rx : m_rx) {
      if (rx.modeOwner != handle) continue;
      rx.mode = TMCKRN_NONE;
      rx.modeOwner = 0;
      rx.remaining = 0;
      rx.timeout = 0;
      m_driver.Timecode().ResetParser(rx.channel);
    }
  });
}

// Does nothing if the queue exists. If memory runs out, replies stays null and QueueReply returns
// false. An existing queue lasts until Stop.
void SerialChannelEngine::EnsureReplyQueue(int channel) {
  if (channel < 0 || channel >= kChannels) return;
  Transmit& tx = m_tx[size_t(channel)];
  std::lock_guard<std::mutex> transfer(tx.transferLock);
  if (tx.replies.load() != nullptr) return;
  tx.replyStore.reset(new (std::nothrow) ReplyEntry[kReplyQueueEntries]);
  if (!tx.replyStore) return;
  // The indices are cleared before the pointer is published, in one step under the interrupt lock,
  // so a writer starts on an empty queue.
  m_driver.SyncWithInterrupt([&] {
    tx.replyWrite.store(0);
    tx.replyRead.store(0);
    tx.replies.store(tx.replyStore.get());
  });
  m_driver.Trace(kTraceControl, "Replybuf %x\n", channel);
}

bool SerialChannelEngine::HasReplyQueue(int channel) const {
  return channel >= 0 && channel < kChannels && m_tx[size_t(channel)].replies.load() != nullptr;
}

bool SerialChannelEngine::QueueReply(int channel, uint32_t replyMode, uint16_t key, uint8_t data, uint8_t data2) {
  if (channel < 0 || channel >= kChannels) return false;
  Transmit& tx = m_tx[size_t(channel)];
  const bool queued = m_driver.SyncWithInterrupt([&] {
    tx.replyMode = replyMode;
    return PushReplyLocked(tx, replyMode, key, data, data2);
  });
  if (queued) m_driver.QueueDpc(*tx.startNextDpc);
  return queued;
}

void SerialChannelEngine::DisconnectInto(Transmit& target) {
  // Declared before the lock guard, so the old ring is freed after transferLock is released and
  // outside the interrupt lock.
  std::unique_ptr<EchoRing> freed;
  // LoadNext reads the echo ring while holding transferLock, so taking it here keeps the ring in
  // place until such a read ends.
  std::lock_guard<std::mutex> transfer(target.transferLock);
  m_driver.SyncWithInterrupt([&] {
    if (target.echoSource == kNoChannel || !target.echo) return;
    m_driver.Trace(kTraceControl, "Ebe %d %d\n", target.echoSource, target.channel);
    m_rx[target.echoSource].echoTarget = kNoChannel;
    target.echoSource = kNoChannel;
    freed = std::move(target.echo);
  });
}

// Connects one source to one target. Both ends are cleared first: with 1 to 2 connected, asking
// for 1 to 5 ends the old link. A size of 0 stops there and only disconnects.
NTSTATUS SerialChannelEngine::SetEcho(int source, int target, uint32_t size) {
  DisconnectInto(m_tx[size_t(target)]);
  const uint8_t outOfSource = m_driver.SyncWithInterrupt([&] { return m_rx[size_t(source)].echoTarget; });
  if (outOfSource != kNoChannel) DisconnectInto(m_tx[outOfSource]);
  if (size == 0) return kStatusSuccess;
  Transmit& tx = m_tx[size_t(target)];
  std::lock_guard<std::mutex> transfer(tx.transferLock);
  m_driver.Trace(kTraceControl, "E1 %d %d\n", source, target);
  // The disconnects ran without this lock held throughout, so another call may have connected
  // either end since. Such a link is kept and this call fails.
  const bool busy = m_driver.SyncWithInterrupt(
      [&] { return m_rx[size_t(source)].echoTarget != kNoChannel || tx.echoSource != kNoChannel || tx.echo; });
  if (busy) {
    m_driver.Trace(0, "Already connected\n");
    return kStatusInvalidParameter;
  }
  std::unique_ptr<EchoRing> ring(new (std::nothrow) EchoRing);
  if (ring) {
    try {
      ring->bytes.assign(size, 0);
    } catch (const std::bad_alloc&) {
      ring.reset();
    }
  }
  if (!ring) return kStatusNoMemory;
  m_driver.Trace(kTraceControl, "Echo buffer %u\n", size);
  // Ring, source and target are set in one step, because EchoByte requires both directions of the
  // link to agree.
  m_driver.SyncWithInterrupt([&] {
    tx.echo = std::move(ring);
    tx.echoSource = uint8_t(source);
    m_rx[size_t(source)].echoTarget = uint8_t(target);
  });
  return kStatusSuccess;
}

// Copied under one hold of the interrupt lock, so the map shows all channels at the same moment.
void SerialChannelEngine::EchoMap(uint8_t* out12) {
  m_driver.SyncWithInterrupt([&] {
    for (int n = 0; n < kChannels; ++n) out12[n] = m_rx[size_t(n)].echoTarget;
  });
}

// --- Housekeeping. ---

void SerialChannelEngine::GlobalReceiveNotification() {
  // One pulse serves all channels, so the search stops at the first with unread bytes. Bytes left
  // unread cause another pulse at the next tick.
  if (m_globalMode.load() != TMCKRN_TIMER) return;
  std::shared_lock<std::shared_mutex> rings(m_ringLifetime);
  for (Receive& rx : m_rx) {
    const bool waiting = m_driver.SyncWithInterrupt([&] {
      return rx.ring && rx.ring->read.load(std::memory_order_acquire) != rx.ring->write.load(std::memory_order_acquire);
    });
    if (waiting) {
      m_driver.PulseReceiveEvent();
      return;
    }
  }
}

void SerialChannelEngine::ReceiveTimeouts() {
  m_driver.SyncWithInterrupt([&] {
    for (Receive& rx : m_rx) {
      // Zero means no timer is running. A value of 2 expires on the second tick after the last
      // byte, so the silence lasts between one and two ticks.
      if (rx.timeout == 0) continue;
      if (--rx.timeout == 0) {
        m_driver.Trace(kTraceFraming, "RXtout %d\n", rx.channel);
        // The next byte is then taken as the start of a packet, which brings framing back in step
        // after a lost byte. The notification lets the program fetch the partial bytes from the
        // ring.
        rx.remaining = 0;
        ++rx.counters.timeouts;
        m_driver.QueueDpc(*rx.notifyDpc);
      }
    }
  });
}

// Restarts a transfer that has bytes left while its transmitter is fully empty, a state in which
// no further transmit interrupt may come. One primed byte is enough to raise the next.
void SerialChannelEngine::TransmitWatchdog() {
  for (Transmit& tx : m_tx) {
    bool ended = false;
    {
      std::lock_guard<std::mutex> transfer(tx.transferLock);
      const bool stalled = m_driver.SyncWithInterrupt([&] {
        return tx.current != Current::kNone && tx.position < tx.size &&
               (m_driver.ReadRegister(tx.uart + kLineStatus) & kTransmitterEmpty) != 0;
      });
      if (!stalled) continue;
      ended = Prime(tx);
    }
    if (ended) TransmitComplete(tx);
  }
}

// Waits for an observer call in progress, so the old observer is not running once this returns.
void SerialChannelEngine::SetAnswerObserver(AnswerObserver observer) {
  std::lock_guard<std::mutex> lock(m_observerLock);
  m_observer = std::move(observer);
}

// Returns a copy made under the interrupt lock, so the numbers belong together; a channel out of
// range gives zeros.
ChannelCounters SerialChannelEngine::Counters(int channel) const {
  if (channel < 0 || channel >= kChannels) return {};
  return m_driver.SyncWithInterrupt([&] { return m_rx[size_t(channel)].counters; });
}

}  // namespace tormac
