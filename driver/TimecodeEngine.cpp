/*
 * Turns the card's interrupts into vsync counts, captured times and outgoing timecode. The
 * interrupt side stamps fields into a ring and queues DPCs, which do the slower work. A field goes
 * from VideoLine or TriLevel through Record to VideoLineDpc and Field, which counts it, steps the
 * emulated machines and sends MIDI pieces; OddPieces sends the second piece of each pair. Incoming
 * MIDI runs from MidiByte to CaptureMidi. The DPCs reach the ring through SyncWithInterrupt, the
 * shared buffer under the share lock, and the borrowed timer registers under the ICS lock.
 */
#include "driver/TimecodeEngine.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "base/Clock.h"
#include "driver/SerialChannelEngine.h"
#include "driver/SharedBufferView.h"
#include "driver/TimecodeArithmetic.h"
#include "driver/TormacDriver.h"

namespace tormac {

namespace {

// The field flag travels in the same 64-bit word as the millisecond time, so code that wants the
// time alone must mask this bit off first.
constexpr uint64_t kFieldOneBit = uint64_t(1) << 62;
// Tens digits are narrower than units digits, and the masks clear the flag bits above them. Entry
// 1 also clears the drop bit, which LtcReadDpc therefore takes from the raw byte.
constexpr uint8_t kLtcReadMasks[8] = {0x0F, 0x03, 0x0F, 0x07, 0x0F, 0x07, 0x0F, 0x03};
// Unlike the read mask, entry 1 keeps bit 2, so the drop flag that LtcWriteDpc puts beside the
// tens of frames reaches the card.
constexpr uint8_t kLtcWriteMasks[8] = {0x0F, 0x07, 0x0F, 0x07, 0x0F, 0x07, 0x0F, 0x03};
// Indexed by the two-bit rate code of a MIDI time. Codes 2 and 3 both count 30 frames, and code 2
// is the drop-frame one.
constexpr uint8_t kMidiRates[4] = {24, 25, 30, 30};
constexpr uint32_t kSysExSize = 50;

// Offsets inside the shared buffer's records.
constexpr uint32_t kLastStampField = 688;
constexpr uint32_t kHistoryLength = 1497, kNoPhase = 1498;
constexpr uint32_t kCaptureOffset = 4, kCaptureTime = 8, kCaptureRate = 12, kCaptureDrop = 13;
constexpr uint32_t kCaptureAltEnable = 14, kCaptureAltRelative = 15, kCaptureCounter = 16, kCaptureStamp = 24;
constexpr uint32_t kCaptureAltValue = 32, kCaptureSenseCount = 36, kCaptureSenseData = 37, kLtcDropBit = 38;
constexpr uint32_t kMessageMidiRate = 400, kMessageMidiDrop = 401, kMessageQuarter = 402, kMessageSensing = 404;

uint32_t CaptureRecord(int channel) { return kCaptureRecords + kCaptureRecordSize * uint32_t(channel); }
uint32_t MessageRecord(int channel) { return kMessageRecords + kMessageRecordSize * uint32_t(channel); }
uint32_t AnswerRecord(int channel) { return kAnswerRecords + kAnswerRecordSize * uint32_t(channel); }

/// The capture records and the LTC record exist in the layouts 3 and 4.
bool HasCaptureRecords(const SharedBufferView& b) {
  return b.HasFullLayout() && (b.Layout() == 3 || b.Layout() == 4);
}

int LayoutVersion(const SharedBufferView& b) { return b.Layout() == 3 ? 3 : b.Layout() == 4 ? 4 : 0; }

/// One frame on, as MIDI timecode counts: frames wrap at the rate, then seconds and
/// minutes at 60 and hours at 24; at 30 drop-frame a new minute that is not a tenth one
/// starts at frame 2.
void AdvanceMidiTime(std::array<uint8_t, 4>& t, uint8_t rateCode) {
  // With code 2, 00:00:59:29 goes to 00:01:00:02, while 00:09:59:29 goes to 00:10:00:00 because
  // the tenth minute keeps its first two labels.
  const uint8_t rate = kMidiRates[rateCode & 3];
  if (++t[0] < rate) return;
  t[0] = 0;
  if (++t[1] >= 60) {
    t[1] = 0;
    if (++t[2] >= 60) {
      t[2] = 0;
      if (++t[3] >= 24) t[3] = 0;
    }
    if ((rateCode & 3) == 2 && t[2] % 10 != 0) t[0] = 2;
  }
}

}  // namespace

// One MIDI timecode port, both directions. The two halves have different guards: `lock` covers the
// sending half, and the receiving half is reached from the interrupt or through SyncWithInterrupt,
// so neither guard alone covers the whole record.
struct TimecodeEngine::MidiRecord {
  // The program's side (guarded by `lock`): what the generator sends.
  std::mutex lock;
  uint8_t enabled = 0;
  uint8_t outputChannel = kNoChannel;
  uint8_t rateCode = 3;
  uint8_t running = 0;
  std::array<uint8_t, 4> send{};  // frames, seconds, minutes, hours (binary)
  // The eight nibbles of the sequence now going out, latched at piece 0 so that a time set by the
  // program halfway through cannot mix with the old one.
  std::array<uint8_t, 8> sending{};
  uint8_t fieldToggle = 0;
  bool oddPending = false;
  uint8_t oddByte = 0;
  // Clock counter value when the even piece was queued; oddDelay is added to it in the same ticks
  // to get the due time of the odd piece.
  int64_t evenCounter = 0;
  int64_t oddDelay = 0;

  // The interrupt's side: what arrives.
  int64_t stampMs = 0;
  uint32_t counter = 0;
  std::array<uint8_t, kSysExSize> sysex{};
  uint32_t sysexLength = 0;
  std::array<uint8_t, 8> nibbles{};
  // The piece expected next: 1 after piece 0, 8 after an unbroken run up to piece 7, and 0 once
  // the order has been broken.
  uint8_t sequence = 0;
  uint8_t complete = 0;             // a complete time came since the program last asked
  std::array<uint8_t, 4> received{};  // frames, seconds, minutes, hours without rate bits
};

TimecodeEngine::TimecodeEngine(TormacDriver& driver) : m_driver(driver), m_midi(new MidiRecord[2]) {
  m_ltcReadDpc = std::make_unique<Dpc>();
  m_ltcReadDpc->routine = [this] { LtcReadDpc(); };
  m_ltcWriteDpc = std::make_unique<Dpc>();
  m_ltcWriteDpc->routine = [this] { LtcWriteDpc(); };
  m_videoLineDpc = std::make_unique<Dpc>();
  m_videoLineDpc->routine = [this] { VideoLineDpc(); };
  for (int r = 0; r < 2; ++r) {
    m_midiNotifyDpc[size_t(r)] = std::make_unique<Dpc>();
    m_midiNotifyDpc[size_t(r)]->routine = [this, r] {
      if (auto event = m_driver.EventObject(r == 0 ? "TmMidiSyncRecv1" : "TmMidiSyncRecv2")) event->Set();
    };
  }
}

TimecodeEngine::~TimecodeEngine() = default;

// Puts the engine back to its starting state, each group of fields under the guard its other users
// take. The sender's lock is released before the interrupt lock is asked for, so the two are not
// nested here.
void TimecodeEngine::Start() {
  for (int r = 0; r < 2; ++r) {
    MidiRecord& m = m_midi[r];
    {
      std::lock_guard<std::mutex> lock(m.lock);
      m.enabled = 0;
      m.outputChannel = kNoChannel;
      m.rateCode = 3;
      m.running = 0;
      m.fieldToggle = 0;
      m.oddPending = false;
      m.send = {};
    }
  }
  m_biLevel.store(true);
  m_triLevel.store(false);
  m_timerCountdown = 0;
  {
    std::lock_guard<std::mutex> lock(m_driver.IcsLock());
    m_timerBorrowed = false;
  }
  m_driver.SyncWithInterrupt([&] {
    for (int r = 0; r < 2; ++r) {
      MidiRecord& m = m_midi[r];
      m.sysexLength = 0;
      m.sequence = 0;
      m.complete = 0;
      m.received = {};
    }
    m_parserState = {};
    m_historyCounter = 0;
    m_historyUs = {};
    m_historyPhase = {};
    m_intervalUs = 0;
    m_unchangedPhase = 0;
    m_locked = false;
    // A zero count is enough to empty the ring, since both its ends are worked out from the head,
    // wherever that stands.
    m_fieldCount = 0;
  });
}

void TimecodeEngine::ClearTriLevelTime() {
  // Zero makes the last tri-level field look long past, so the 100 ms silence test in Interrupt
  // passes at any time above 100 ms and the bi-level line can stand in at once.
  m_driver.SyncWithInterrupt([&] { m_lastTriLevelMs = 0; });
}

// --- Interrupt side. ---

bool TimecodeEngine::Interrupt() {
  // The times are taken once at the top, so the stamp, the span and the observer's time of a field
  // describe the same moment however long the handling takes.
  const int64_t ms = m_driver.InterruptMilliseconds(), us = m_driver.InterruptMicroseconds();
  const int64_t ns = m_driver.InterruptNanoseconds();
  const uint64_t start = TormacDriver::Cycles();
  const uint8_t causes = m_driver.IcsRead(0);  // read, and so cleared
  bool served = causes != 0;
  if (causes & 0x02) {
    m_driver.Trace(kTraceLtcWrite, "Insert LTC write dpc");
    m_driver.QueueDpc(*m_ltcWriteDpc);
  }
  if (causes & 0x01) {
    m_driver.Trace(kTraceLtcWrite, "Insert LTC read dpc");
    m_driver.QueueDpc(*m_ltcReadDpc);
  }
  if (causes & 0x03) m_driver.PerfRecord(3, TormacDriver::Cycles() - start);
  // The DPCs do the LTC transfers; the video line is handled here because its phase and spacing
  // must be taken while they are fresh.
  const bool bi = m_biLevel.load(std::memory_order_relaxed), tri = m_triLevel.load(std::memory_order_relaxed);
  const uint8_t level = m_driver.ReadRegister(0x18);
  // With tri-level sync chosen, the bi-level line stands in while the tri-level one is
  // silent for more than 100 ms (not for a field the tri-level interrupt brings now).
  const bool allowed = !bi && tri && (level & 0x02) == 0 && ms - m_lastTriLevelMs > 100;
  if (causes & 0x04) {
    if (allowed) m_driver.Trace(kTraceInterrupt, "temporarily allowing bi level");
    // A line that is not allowed is dropped whole: its status is not read, and it enters neither
    // the history nor the field ring.
    if (bi || allowed) {
      const uint64_t v = TormacDriver::Cycles();
      VideoLine(m_driver.IcsRead(1), ms, us, ns);
      m_driver.PerfRecord(4, TormacDriver::Cycles() - v);
    }
  }
  if (causes & 0x40) HardwareTimer();
  // The tri-level bit is acknowledged and counted as served even when tri-level sync is not
  // chosen; only the recording of the field depends on the choice.
  if (level & 0x02) {
    served = true;
    m_driver.WriteRegister(0x18, uint8_t(level & ~0x02));  // acknowledged
    if (tri) TriLevel(level, ms, us, ns);
  }
  return served;
}

// Common end of both sync sources, run at interrupt level: it updates the ten-entry history,
// appends the field to the ring and wakes the DPC.
void TimecodeEngine::Record(uint64_t stamp, bool phase, bool locked, int64_t us, int64_t ns) {
  // The span of the last ten interrupts (0 until ten have come).
  const uint32_t slot = m_historyCounter % 10;
  // The slot about to be overwritten holds the time of the tenth interrupt before this one. With
  // one interrupt every 20 ms the span is 200000 microseconds. It must be read before the new time
  // goes in.
  m_intervalUs = m_historyUs[slot] != 0 ? us - m_historyUs[slot] : 0;
  m_historyUs[slot] = us;
  m_historyPhase[slot] = phase ? 1 : 0;
  ++m_historyCounter;
  if (m_fieldCount == kFieldQueue) {
    // The DPC has fallen a queue behind: the oldest field goes.
    m_fieldHead = (m_fieldHead + 1) % kFieldQueue;
    --m_fieldCount;
    m_fieldsLost.fetch_add(1);
  }
  // The free place is worked out from head and count, and the overflow step above guarantees there
  // is one.
  FieldStamp& f = m_fields[size_t((m_fieldHead + m_fieldCount) % kFieldQueue)];
  f.stamp = stamp;
  f.counterNs = ns;
  f.locked = locked;
  ++m_fieldCount;
  m_lastVsyncMs.store(int64_t(stamp & ~kFieldOneBit));
  m_driver.QueueDpc(*m_videoLineDpc);
}

// Handles a bi-level line: bit 6 of the status is the field phase and bit 5 is needed for lock. It
// also watches for a phase that stops alternating.
void TimecodeEngine::VideoLine(uint8_t status, int64_t ms, int64_t us, int64_t ns) {
  m_driver.Trace(kTraceInterrupt, "Video line IRQ %2.2x", status);
  const uint8_t phase = (status >> 6) & 1;
  if (phase != m_lastPhase) {
    m_unchangedPhase = 0;
    m_lastPhase = phase;
  } else if (m_unchangedPhase < 255) {
    // Held at 255 so the count still fits the byte that UnchangedPhaseCount returns.
    ++m_unchangedPhase;
  }
  // Good interlaced sync flips the phase at each field, so repeats count against it. The first
  // field of a phase sets the count to 0, and the eleventh equal one in a row brings it to 10 and
  // drops the lock.
  m_locked = m_unchangedPhase < 10 && (status & 0x20) != 0;
  const uint64_t stamp = uint64_t(ms) | (phase ? kFieldOneBit : 0);
  // With no earlier field to measure from, the delay is taken as 1 ms, which stays under the 24 ms
  // that forces a trace.
  const int64_t isrDelay = m_previousVsyncMs != 0 ? ms - m_previousVsyncMs : 1;
  if (m_driver.Tracing(kTraceVsyncStamp) || m_unchangedPhase != 0 || isrDelay > 24) {
    m_driver.Trace(0, "Timestamp (vsync) = %lld phase = %d delay = %lld IsrDelay = %lld fieldreps = %d frequency = %lld",
                   (long long)ms, phase, (long long)(m_driver.InterruptMilliseconds() - ms), (long long)isrDelay,
                   m_unchangedPhase, (long long)CurrentClock().CounterFrequency());
  }
  m_previousVsyncMs = ms;
  Record(stamp, phase != 0, m_locked, us, ns);
}

// Tri-level counterpart of VideoLine. Here a clear bit 3 means field one and bit 2 is the lock by
// itself; the repeat count of the bi-level phase is left alone.
void TimecodeEngine::TriLevel(uint8_t value, int64_t ms, int64_t us, int64_t ns) {
  m_lastTriLevelMs = ms;
  const bool fieldOne = (value & 0x08) == 0;
  m_locked = (value & 0x04) != 0;
  const uint64_t stamp = uint64_t(ms) | (fieldOne ? kFieldOneBit : 0);
  m_driver.Trace(kTraceInterrupt, "TRI-LEVEL Interrupt: %x BPhase %x tphase %x locked %d stamp %llx\n", value,
                 m_lastPhase, fieldOne ? 1 : 0, m_locked ? 1 : 0, (unsigned long long)stamp);
  m_previousVsyncMs = ms;
  Record(stamp, fieldOne, m_locked, us, ns);
}

// Counts down the timer test that Field starts. A count of 3 goes to 2, 1 and 0 on successive
// ticks, and the third tick restores the registers.
void TimecodeEngine::HardwareTimer() {
  uint32_t countdown = m_timerCountdown.load();
  m_driver.Trace(kTraceInterrupt, "Timer interrupt %u", countdown);
  if (countdown > 0) m_timerCountdown.store(--countdown);
  if (countdown != 0) return;
  std::lock_guard<std::mutex> lock(m_driver.IcsLock());
  // Registers 0x3C and 0x3D are the program's video-line set-up: the end of a test puts
  // the program's values back, and a tick with no test of the driver's running (the
  // program's own line values start the timer too) leaves them alone.
  if (!m_timerBorrowed) return;
  m_driver.IcsRegisterWriteLocked(0x3C, m_program3C);
  m_driver.IcsRegisterWriteLocked(0x3D, m_program3D);
  // From here on ProgramWroteRegister no longer steps in, and the next test will save the
  // registers afresh.
  m_timerBorrowed = false;
  m_driver.Trace(0, "Stopped Timer");
}

// Returns the channel to idle, where F0 or F1 begins a message. A half-filled message buffer needs
// no clearing, as the next F0 sets its length back to 1.
void TimecodeEngine::ResetParser(int channel) {
  if (channel >= 0 && channel < kChannels) m_parserState[size_t(channel)] = 0;
}

// A three-state parser fed one byte at a time: 0 is idle, 1 waits for the data byte after F1, and
// 2 collects a message from F0 to F7. The state belongs to the channel, while the collected bytes
// belong to the record.
void TimecodeEngine::MidiByte(int channel, int record, uint8_t byte) {
  if (channel < 0 || channel >= kChannels || record < 0 || record > 1) return;
  const uint64_t start = TormacDriver::Cycles();
  MidiRecord& m = m_midi[record];
  m_driver.Trace(kTraceMidi, "MRAW %2.2x\n", byte);
  uint8_t& state = m_parserState[size_t(channel)];
  const SharedBufferView shared = m_driver.SharedBuffer();  // the interrupt lock is held
  if (byte == 0xFE) {
    // Active sensing, counted whatever the parser is doing.
    if (shared.Layout() == 4 && shared.HasFullLayout() && shared.Holds(MessageRecord(channel), kMessageRecordSize)) {
      const uint32_t at = MessageRecord(channel) + kMessageSensing;
      shared.Write32(at, shared.Read32(at) + 1);
    }
    // The state stays as it was, so an FE between F1 and its data byte, or in the middle of a long
    // message, does not break what is being received.
    return;
  }
  switch (state) {
    case 0:
      if (byte == 0xF0) {
        m.sysex[0] = byte;
        m.sysexLength = 1;
        state = 2;
      } else if (byte == 0xF1) {
        state = 1;
      } else {
        m_driver.Trace(0, "Unknown midi byte received whilst idle %x", byte);
      }
      break;
    case 2:
      // Up to 50 bytes fit, F0 and F7 included. The byte that finds the buffer full is discarded
      // together with the message, and the parser goes idle.
      if (m.sysexLength < kSysExSize) {
        m.sysex[m.sysexLength++] = byte;
        if (byte == 0xF7) {
          // The stored length counts both F0 and F7, which is why MidiMessage tests for 10 and 13
          // bytes.
          MidiMessage(channel, m);
          m.sysexLength = 0;
          state = 0;
        }
      } else {
        m_driver.Trace(0, "MMC Read overflow.");
        m.sysexLength = 0;
        state = 0;
      }
      break;
    default:
      // State 1. A data byte with the top bit clear has a high nibble of 0 to 7, which keeps the
      // index QuarterFrame takes from it inside the eight nibbles.
      if (byte & 0x80) {
        m_driver.Trace(0, "MTC - second byte bad %x", byte);
      } else {
        QuarterFrame(channel, m, byte);
      }
      // Good or bad, the byte ends the pair, so the next piece needs its own F1.
      state = 0;
      break;
  }
  m_driver.PerfRecord(5, TormacDriver::Cycles() - start);
}

// Recognises two locate messages by length and header, and passes their time on to CaptureMidi.
// Other messages are only traced.
void TimecodeEngine::MidiMessage(int channel, MidiRecord& m) {
  const uint8_t* s = m.sysex.data();
  const uint32_t n = m.sysexLength;
  m_driver.Trace(kTraceMidi, "Midi Message: %u bytes", n);
  if (m_driver.Tracing(kTraceMidi)) {
    for (uint32_t i = 0; i < n; ++i) m_driver.Trace(kTraceMidi, " ---->  %x ", s[i]);
  }
  const SharedBufferView shared = m_driver.SharedBuffer();
  if (!shared.IsMapped()) return;
  uint8_t time[4];  // frames, seconds, minutes, hours (with the rate bits)
  // Full-frame MIDI timecode: F0 7F 7F 01 01, then hours, minutes, seconds, frames and F7. The
  // time is turned round to start with frames, the order MidiTimeToFrames expects.
  if (n == 10 && s[1] == 0x7F && s[2] == 0x7F && s[3] == 0x01 && s[4] == 0x01) {
    m_driver.Trace(kTraceMidi, "MTC locate ");
    time[0] = s[8], time[1] = s[7], time[2] = s[6], time[3] = s[5];
  } else if (n == 13 && s[1] == 0x7F && s[3] == 0x06 && s[4] == 0x44 && s[5] == 0x06 && s[6] == 0x01) {
    m_driver.Trace(kTraceMidi, "MMC locate ");
    // In this form byte 2, the device number, may have any value, and byte 11, after the frames,
    // is not used.
    time[0] = s[10], time[1] = s[9], time[2] = s[8], time[3] = s[7];
  } else {
    m_driver.Trace(kTraceMidi, "Unknown Midi Message");
    return;
  }
  // The rate code sits above the five hour bits: an hours byte of 0x41 is code 2, 30 drop-frame,
  // at hour 1.
  const uint8_t code = (time[3] >> 5) & 3;
  m_driver.Trace(kTraceMidi, " ---->  Locate %d %d %d %d , rate %d drop %d", time[3] & 0x1F, time[2], time[1],
                 time[0], kMidiRates[code], code == 2 ? 1 : 0);
  // A locate is complete in itself, so it is tied to the vsync count and time of now, not to those
  // of an earlier piece.
  CaptureMidi(channel, time, false, shared.HasFullLayout() ? shared.LoadCounter() : 0,
              m_driver.InterruptMilliseconds());
}

// Collects the eight quarter-frame pieces of one time, the high nibble of the byte being the piece
// number and the low nibble its data. A time counts only if pieces 0 to 7 came in order.
void TimecodeEngine::QuarterFrame(int channel, MidiRecord& m, uint8_t byte) {
  const int piece = byte >> 4;
  m.nibbles[size_t(piece)] = byte & 0x0F;
  m_driver.Trace(kTraceMidi, "Misy %2.2x %d %d\n", byte, piece, m.sequence);
  const SharedBufferView shared = m_driver.SharedBuffer();
  if (piece == 0) {
    m.sequence = 1;
    // The time stamp and the vsync count belong to the start of the sequence; CaptureMidi gets
    // these and not the values at piece 7.
    m.stampMs = m_driver.InterruptMilliseconds();
    m.counter = shared.HasFullLayout() ? shared.LoadCounter() : 0;
  } else if (m.sequence == piece) {
    ++m.sequence;
  } else {
    // After a gap or a repeat, no piece from 1 to 7 can match 0, so the rest of this sequence is
    // ignored until a new piece 0. Pieces 0, 1, 3 end here at the 3, since 2 was expected.
    m.sequence = 0;
  }
  if (piece != 7) return;
  // The lower piece of each pair carries the low four bits: 3 in piece 2 and 2 in piece 3 make
  // 0x23, which is 35 seconds.
  const auto pair = [&](int i) { return uint8_t(m.nibbles[size_t(i)] + 16 * m.nibbles[size_t(i + 1)]); };
  uint8_t time[4] = {pair(0), pair(2), pair(4), pair(6)};
  const bool complete = m.sequence == 8;
  if (complete) {
    // The program gets plain hours; `time` keeps the rate bits, because CaptureMidi reads the rate
    // from them.
    m.received = {time[0], time[1], time[2], uint8_t(time[3] & 0x1F)};
    m.complete = 1;
    if (shared.IsMapped()) {
      m_driver.Trace(kTraceCapture, "%lld to receive full packet ",
                     (long long)(m_driver.InterruptMilliseconds() - m.stampMs));
      CaptureMidi(channel, time, true, m.counter, m.stampMs);
    }
  }
  m_driver.Trace(kTraceMidi, "Misyr %02d %02d %02d %02d\n", time[3] & 0x1F, time[2], time[1], time[0]);
  // Every eighth piece wakes the program, a complete time or not.
  m_driver.QueueDpc(*m_midiNotifyDpc[&m == &m_midi[0] ? 0 : 1]);
}

// Writes a received time into the shared buffer. The rate flags of layout 4 are updated even while
// capture is off; the capture record is filled only when its rate byte is set.
void TimecodeEngine::CaptureMidi(int channel, const uint8_t* time, bool quarterFrame, uint32_t counter, int64_t ms) {
  const SharedBufferView shared = m_driver.SharedBuffer();
  const uint8_t code = (time[3] >> 5) & 3;
  const uint8_t rate = kMidiRates[code];
  const bool drop = code == 2;
  if (shared.Layout() == 4 && shared.HasFullLayout() && shared.Holds(MessageRecord(channel), kMessageRecordSize)) {
    const uint32_t record = MessageRecord(channel);
    shared.Write8(record + kMessageMidiRate, rate);
    shared.Write8(record + kMessageMidiDrop, drop ? 1 : 0);
    shared.Write8(record + kMessageQuarter, quarterFrame ? 1 : 0);
  }
  const uint32_t record = CaptureRecord(channel);
  if (!HasCaptureRecords(shared) || !shared.Holds(record, kCaptureRecordSize)) return;
  if (shared.Read8(record + kCaptureRate) == 0) return;  // capture is off
  const uint32_t frames = MidiTimeToFrames(time, rate, drop);
  uint32_t adjusted = frames;
  if (quarterFrame) {
    // A sequence ends two frames after the time it carries.
    m_driver.Trace(kTraceMidi, "BCD %02d %02d %02d %02d  result: %u\n", time[3] & 0x1F, time[2], time[1], time[0],
                   frames);
    const uint32_t day = FramesPerDay(rate, drop);
    // Adds two frames across midnight. At 25 frames the day has 2160000, so 2159998 becomes 0 and
    // 2159999 becomes 1.
    adjusted = frames + 2 == day ? 0 : frames + 1 == day ? 1 : frames + 2;
  }
  shared.Write32(record + kCaptureTime, frames);
  // Ties timecode to the vsync count, two fields to a frame. Count 2001 is frame 1001, and with an
  // adjusted time of 1500 the offset is -499, stored as its 32-bit pattern. The record's time
  // field keeps the unadjusted frames.
  shared.Write32(record + kCaptureOffset, uint32_t(int32_t((counter + 1) / 2) - int32_t(adjusted)));
  shared.Write32(record + kCaptureCounter, counter);
  shared.Write64(record + kCaptureStamp, uint64_t(ms));
}

// --- DPCs. ---

void TimecodeEngine::LtcReadDpc() {
  const uint64_t start = TormacDriver::Cycles();
  uint8_t raw[8];
  {
    // The ICS lock covers just the block read and is gone before the share lock is taken. Field
    // holds the share lock when it asks for the ICS lock, so holding them here in the opposite
    // order could deadlock.
    std::lock_guard<std::mutex> lock(m_driver.IcsLock());
    m_driver.IcsBlockReadLocked(0x80, raw, 8);
  }
  uint8_t d[8];
  for (int i = 0; i < 8; ++i) d[i] = raw[i] & kLtcReadMasks[i];
  const uint8_t drop = (raw[1] & 0x04) ? 1 : 0;
  {
    std::lock_guard<std::mutex> share(m_driver.ShareLock());
    const SharedBufferView shared = m_driver.SharedBuffer();
    if (!shared.IsMapped()) {
      m_driver.Trace(kTraceCapture, "No membuffer");
    } else if (!HasCaptureRecords(shared) || !shared.Holds(kLtcRecord, kCaptureRecordSize)) {
      m_driver.Trace(kTraceCapture, "signature incorrect - no ltc channeldata2");
    } else if (const uint32_t rate = shared.Read8(kLtcRecord + kCaptureRate); rate != 0) {
      // The digits run from units of frames up to tens of hours. At rate 25, 10:00:00:12 gives 25
      // * 36000 + 12 = 900012.
      const uint32_t label = rate * ((d[7] * 10u + d[6]) * 3600 + (d[5] * 10u + d[4]) * 60 + d[3] * 10u + d[2]) +
                             d[1] * 10u + d[0];
      // Whether the label is drop-frame is decided by the program's setting in the record; the bit
      // found in the signal is only reported.
      const uint32_t frames = shared.Read8(kLtcRecord + kCaptureDrop) ? DropLabelToFrames(label) : label;
      const uint32_t counter = shared.LoadCounter();
      shared.Write32(kLtcRecord + kCaptureTime, frames);
      // The extra 1 treats the time just read as one frame behind the current one: count 2001 with
      // time 1000 gives 1001 - 1000 - 1 = 0.
      shared.Write32(kLtcRecord + kCaptureOffset, uint32_t(int32_t((counter + 1) / 2) - int32_t(frames) - 1));
      shared.Write32(kLtcRecord + kCaptureCounter, counter);
      shared.Write8(kLtcRecord + kLtcDropBit, drop);
      shared.Write64(kLtcRecord + kCaptureStamp, uint64_t(m_driver.CounterMilliseconds()));
      m_driver.Trace(kTraceCapture, "Got TC (%u  --> %u) %d %d %d %d %d %d %d %d", label, frames, d[0], d[1], d[2],
                     d[3], d[4], d[5], d[6], d[7]);
    }
  }
  {
    std::lock_guard<std::mutex> lock(m_ltcReadLock);
    // Layout of the record: digits in bytes 0 to 7, the drop flag in byte 8, the tick count in
    // bytes 16 to 23 with the low byte first, and zeros in the rest.
    m_ltcRead = {};
    std::memcpy(m_ltcRead.data(), d, 8);
    m_ltcRead[8] = drop;
    const uint64_t ticks = uint64_t(CurrentClock().TickCount());
    for (int i = 0; i < 8; ++i) m_ltcRead[size_t(16 + i)] = uint8_t(ticks >> (8 * i));
  }
  // Set only after the record is filled, so a program woken by it finds the new digits.
  if (auto event = m_driver.EventObject("TcIoEvent")) event->Set();
  m_driver.PerfRecord(3, TormacDriver::Cycles() - start);
}

// Sends the next LTC time to the card. It starts from the program's stored digits and replaces
// them when the shared buffer supplies an alternative time.
void TimecodeEngine::LtcWriteDpc() {
  uint8_t d[8];
  {
    std::lock_guard<std::mutex> lock(m_ltcWriteLock);
    std::memcpy(d, m_ltcWrite.data(), 8);
  }
  bool replaced = false;
  {
    std::lock_guard<std::mutex> share(m_driver.ShareLock());
    const SharedBufferView shared = m_driver.SharedBuffer();
    if (!shared.IsMapped()) {
      m_driver.Trace(kTraceLtcWrite, "No memshare");
    } else if (!HasCaptureRecords(shared) || !shared.Holds(kLtcRecord, kCaptureRecordSize)) {
      m_driver.Trace(kTraceLtcWrite, "signature not correct");
    } else if (const uint32_t rate = shared.Read8(kLtcRecord + kCaptureRate);
               rate != 0 && shared.Read8(kLtcRecord + kCaptureAltEnable) != 0) {
      // Read as signed, so 0xFFFFFFFF is -1, and widened to 64 bits so that the subtraction below
      // cannot overflow.
      const int64_t field = int32_t(shared.Read32(kLtcRecord + kCaptureAltValue));
      // A relative value is an offset from the vsync count in frames: count 5000 with offset 500
      // gives 2500 - 500 = 2000.
      const int64_t value =
          shared.Read8(kLtcRecord + kCaptureAltRelative) ? int64_t(shared.LoadCounter() / 2) - field : field;
      m_driver.Trace(kTraceLtcWrite, "Accurate LTC value is %lld", (long long)value);
      // -1 sends the program's digits; so does a relative time that lies before midnight.
      if (value >= 0) {
        const bool drop = shared.Read8(kLtcRecord + kCaptureDrop) != 0;
        const uint32_t v = drop ? FramesToDropLabel(uint32_t(value)) : uint32_t(value);
        // At rate 25, frame 2000 is 80 seconds and no frames, so 00:01:20:00. The hours wrap at
        // 24, so a value past midnight starts again from 0.
        const uint32_t frames = v % rate, seconds = v / rate % 60, minutes = v / rate / 60 % 60;
        const uint32_t hours = v / rate / 3600 % 24;
        d[0] = uint8_t(frames % 10), d[1] = uint8_t(frames / 10 | (drop ? 4 : 0));
        d[2] = uint8_t(seconds % 10), d[3] = uint8_t(seconds / 10);
        d[4] = uint8_t(minutes % 10), d[5] = uint8_t(minutes / 10);
        d[6] = uint8_t(hours % 10), d[7] = uint8_t(hours / 10);
        replaced = true;
      }
    }
  }
  m_driver.Trace(kTraceLtcWrite, "TcLtcWrite %d %d %d %d %d %d %d %d", d[0], d[1], d[2], d[3], d[4], d[5], d[6], d[7]);
  {
    std::lock_guard<std::mutex> lock(m_ltcWriteLock);
    // The computed digits take the place of the program's, so if the alternative is switched off
    // later, the last computed time is what goes out until LtcWriteRecord stores another.
    if (replaced) std::memcpy(m_ltcWrite.data(), d, 8);
  }
  uint8_t masked[8];
  for (int i = 0; i < 8; ++i) masked[i] = d[i] & kLtcWriteMasks[i];
  std::lock_guard<std::mutex> lock(m_driver.IcsLock());
  m_driver.IcsBlockWriteLocked(0x88, masked, 8);
}

// Drains the field ring, one field per pass. The ring is locked only while a field is taken out,
// so interrupts can add more during the processing; the pass limit keeps one run from going on
// without end.
void TimecodeEngine::VideoLineDpc() {
  for (int i = 0; i < kFieldQueue * 4; ++i) {
    FieldStamp f;
    int64_t interval = 0;
    uint8_t noPhase = 1;
    const bool any = m_driver.SyncWithInterrupt([&] {
      if (m_fieldCount == 0) return false;
      f = m_fields[size_t(m_fieldHead)];
      m_fieldHead = (m_fieldHead + 1) % kFieldQueue;
      --m_fieldCount;
      interval = m_intervalUs;
      // Ends as 1 only if all ten remembered phases are 0, which means no field with the phase bit
      // set was seen. Entries not filled yet count as 0.
      for (uint8_t p : m_historyPhase) noPhase = p ? 0 : noPhase;
      return true;
    });
    if (!any) break;
    const uint64_t start = TormacDriver::Cycles();
    Field(f);
    {
      // The span and the phase history as the interrupt left them for this field.
      std::lock_guard<std::mutex> share(m_driver.ShareLock());
      const SharedBufferView shared = m_driver.SharedBuffer();
      if (shared.HasFullLayout()) {
        shared.Write64(kIntervalField, uint64_t(interval));
        shared.Write8(kHistoryLength, 10);
        shared.Write8(kNoPhase, noPhase);
      }
    }
    m_driver.PerfRecord(0, TormacDriver::Cycles() - start);
  }
}

// Does the work of one field in a fixed order: shared buffer first, under the share lock, then the
// event that wakes the program, the MIDI pieces, and last the observer.
void TimecodeEngine::Field(const FieldStamp& f) {
  const bool fieldOne = (f.stamp & kFieldOneBit) != 0;
  uint32_t counter = 0;
  {
    std::lock_guard<std::mutex> share(m_driver.ShareLock());
    const SharedBufferView shared = m_driver.SharedBuffer();
    if (!shared.IsMapped()) {
      m_driver.Trace(kTraceBuffers, "Error - No Buffer");
    } else {
      m_driver.Trace(kTraceInterrupt, "TmTcvlineDpc %x %x sig %x ver %d", uint32_t(f.stamp >> 32), uint32_t(f.stamp),
                     shared.Signature(), LayoutVersion(shared));
    }
    if (shared.HasFullLayout()) {
      if (shared.Layout() == 1) {
        // Layout 1 gets the stamp and the counter but no history ring and no repair of skipped
        // fields.
        shared.Write64(kLastStampField, f.stamp);
        counter = shared.IncrementCounter();
        m_driver.Trace(kTraceVsyncCount, "VSync increment (1) %u\n", counter);
      } else {
        shared.Write64(kLastStampField, f.stamp);
        uint32_t n = shared.LoadCounter() + 1;
        auto entry = [&](uint32_t count, uint64_t stamp) {
          // Fifty entries of 16 bytes, each with the count, a zero word and the stamp. Count 123
          // goes to entry 23, and the count stored beside the stamp tells the reader which lap it
          // is from.
          const uint32_t at = kVsyncHistory + 16 * (count % 50);
          shared.Write32(at, count);
          shared.Write32(at + 4, 0);
          shared.Write64(at + 8, stamp);
        };
        // The entry is written before the counter moves, so a program that sees the new count
        // finds its entry already filled.
        entry(n, f.stamp);
        counter = shared.IncrementCounter();
        // Field one leaves the counter odd: a locked field one that leaves it even
        // follows a field that never came, which is counted now, 17 ms before this one.
        if (f.locked && fieldOne != ((counter & 1) != 0)) {
          // If the counter stood at 7 and a locked field one comes, it goes to 8, which is even;
          // one more makes it 9 and the parity is right again. Unlocked fields are left alone, as
          // their phase proves nothing.
          n = counter + 1;
          // The made-up field gets the opposite phase to the one that arrived.
          const uint64_t earlier = ((f.stamp & ~kFieldOneBit) - 17) | (fieldOne ? 0 : kFieldOneBit);
          entry(n, earlier);
          counter = shared.IncrementCounter();
          m_driver.Trace(0, "TORMAC: Skipped a Field (vsync) = %llu count = %u phase = %d",
                         (unsigned long long)(f.stamp & ~kFieldOneBit), counter, fieldOne ? 1 : 0);
        }
        m_driver.Trace(kTraceVsyncCount, "VSync increment (50=%u = %u)\n", n % 50, counter);
      }
      shared.Write8(kLockedByte, f.locked ? 1 : 0);
      if (shared.Layout() == 4 && shared.Read8(kTimerTestByte) != 0) {
        const uint8_t count = shared.Read8(kTimerTestByte);
        m_driver.Trace(0, "Setting hw Timer test to %d", count);
        // A non-zero byte is a request; clearing it makes the test start once and not again at the
        // next field.
        shared.Write8(kTimerTestByte, 0);
        // Set before the registers that start the timer, since the first tick already reads it.
        m_timerCountdown.store(count);
        std::lock_guard<std::mutex> lock(m_driver.IcsLock());
        // During a running test the registers hold the driver's own 0x27 and 0x80. Saving again
        // would lose the program's values, so a repeated request only restarts the countdown.
        if (!m_timerBorrowed) {
          // The program's video-line set-up, put back when the test ends.
          m_program3C = m_driver.IcsRegisterReadLocked(0x3C);
          m_program3D = m_driver.IcsRegisterReadLocked(0x3D);
          m_timerBorrowed = true;
        }
        m_driver.IcsRegisterWriteLocked(0x3C, 0x27);
        m_driver.IcsRegisterWriteLocked(0x3D, 0x80);
      }
      if (fieldOne) {
        FieldOne();
      } else {
        FieldTwo();
      }
    }
  }
  if (!fieldOne && m_driver.Tracing(kTraceVsyncCount)) {
    // The measurement marker of this mask: a byte on channels 1 and 2 at every field two.
    m_driver.WriteRegister(16 * 1, 0x55);
    m_driver.WriteRegister(16 * 2, 0x55);
  }
  // The share lock has been released by now, so the woken program finds the counter and records of
  // this field in place.
  if (auto event = m_driver.EventObject("TmVideoLineIrq")) event->Set();
  MidiGenerators(fieldOne);
  FieldObserver observer;
  {
    std::lock_guard<std::mutex> lock(m_observerLock);
    // Copied out so that the observer runs with no lock held and may itself call SetFieldObserver.
    observer = m_observer;
  }
  // The counter is 0 when the buffer is absent or lacks the full layout, so an observer can be
  // called without a real count.
  if (observer) observer(counter, f.counterNs, fieldOne);
}

// The share lock is held by the two below.
void TimecodeEngine::FieldOne() {
  const SharedBufferView shared = m_driver.SharedBuffer();
  if (!HasCaptureRecords(shared)) return;
  SerialChannelEngine& serial = m_driver.Serial();
  for (int channel = 0; channel < kChannels; ++channel) {
    const uint32_t record = CaptureRecord(channel);
    // The records lie one after another, so once one does not fit, the later ones cannot either.
    if (!shared.Holds(record, kCaptureRecordSize)) break;
    const uint8_t left = shared.Read8(record + kCaptureSenseCount);
    if (left == 0) continue;
    // Counted down before the queue is checked, so a channel without a reply queue uses up its
    // requests too and does not report the error for ever.
    shared.Write8(record + kCaptureSenseCount, uint8_t(left - 1));
    const uint8_t data = shared.Read8(record + kCaptureSenseData);
    if (!serial.HasReplyQueue(channel)) {
      m_driver.Trace(0, "ERROR - NO REPLY BUFFER");
      continue;
    }
    // 61 0C, the data byte and the checksum leave at the start of this field.
    serial.QueueReply(channel, 2, 0x610C, data, 0);
    m_driver.Trace(kTraceCapture, "Output TimecodeSense on channel %d", channel);
  }
}

// Moves the time of each running emulated machine on by one frame. Since it runs at field two
// only, the step is one per frame.
void TimecodeEngine::FieldTwo() {
  const SharedBufferView shared = m_driver.SharedBuffer();
  m_driver.Trace(kTraceVsyncCount, "Increment rs422 channels status isFieldOne %d ", 0);
  SerialChannelEngine& serial = m_driver.Serial();
  const uint32_t counter = shared.LoadCounter();
  for (int channel = 0; channel < kChannels; ++channel) {
    const uint32_t record = AnswerRecord(channel);
    if (!shared.Holds(record, kAnswerRecordSize)) break;
    if (serial.Mode(channel) != TMCKRN_SONYREPLY) continue;
    // The emulated machine runs: status byte 1 bit 0 and status byte 2 bit 7.
    if ((shared.Read8(record + 33) & 0x01) == 0 || (shared.Read8(record + 34) & 0x80) == 0) continue;
    // -1 stands for no alternative; the range test below then rejects it just like a relative time
    // before midnight.
    int64_t alternative = -1;
    const uint32_t capture = CaptureRecord(channel);
    if (HasCaptureRecords(shared) && shared.Holds(capture, kCaptureRecordSize) &&
        shared.Read8(capture + kCaptureAltEnable) != 0) {
      const int64_t value = int32_t(shared.Read32(capture + kCaptureAltValue));
      alternative = shared.Read8(capture + kCaptureAltRelative) ? int64_t(counter / 2) - value : value;
    }
    const uint32_t was = shared.Read32(record);
    // The rate and drop flag come from the record. A rate FramesPerDay does not know is traced and
    // treated as a day of 2160000 frames.
    const uint32_t day = FramesPerDay(shared.Read8(record + 4), shared.Read8(record + 5) != 0,
                                      [this](const char* text) { m_driver.Trace(kTraceBuffers, "%s", text); });
    int64_t timecode = int64_t(was) + 1;
    // An alternative outside 0 to a full day is ignored and the machine just counts on. The full
    // day itself is let in, because the wrap below turns it into 0.
    if (alternative >= 0 && alternative <= int64_t(day)) {
      if (alternative != timecode) {
        m_driver.Trace(kTraceCapture, "alternative != frames_ %lld %lld ", (long long)alternative, (long long)timecode);
      }
      timecode = alternative;
    }
    // From the last frame of a day, 2159999 at rate 25, the step gives 2160000 and this brings it
    // to 0.
    if (timecode >= int64_t(day)) timecode -= day;
    shared.Write32(record, uint32_t(timecode));
    m_driver.Trace(kTraceCapture, "increment a channel %d was %u now %lld - ALT = %lld\n", channel, was,
                   (long long)timecode, (long long)alternative);
  }
}

// Sends two pieces per field for each generator, so four fields, or two frames, carry the eight
// pieces. The even piece goes now and the odd one is left for OddPieces.
void TimecodeEngine::MidiGenerators(bool fieldOne) {
  SerialChannelEngine& serial = m_driver.Serial();
  for (int r = 0; r < 2; ++r) {
    MidiRecord& m = m_midi[r];
    std::unique_lock<std::mutex> lock(m.lock);
    const uint8_t channel = m.outputChannel;
    if (channel >= kChannels || !serial.HasReplyQueue(channel)) continue;
    int piece;
    if (fieldOne) {
      // Tells the two frames of a sequence apart. From 0 after Start, the first field one makes it
      // 1 and sends piece 0; then follow pieces 2, 4 and 6 before it repeats.
      m.fieldToggle ^= 1;
      piece = m.fieldToggle ? 0 : 4;
    } else {
      piece = m.fieldToggle ? 2 : 6;
    }
    if (piece == 0) {
      // Low nibble first, as QuarterFrame puts them together: 35 seconds, 0x23, becomes 3 in piece
      // 2 and 2 in piece 3.
      for (int i = 0; i < 4; ++i) {
        m.sending[size_t(2 * i)] = m.send[size_t(i)] & 0x0F;
        m.sending[size_t(2 * i + 1)] = m.send[size_t(i)] >> 4;
      }
      // Piece 7 holds the top hour bit and, above it, the rate code: hour 17 with code 3 gives 1 |
      // 6 = 7.
      m.sending[7] = uint8_t((m.sending[7] & 0x01) | (m.rateCode & 3) << 1);
    }
    // The time moves on a frame at every field one while the generator runs, so each
    // sequence of eight pieces (two frames) carries the time of its piece 0.
    if (fieldOne && m.running) AdvanceMidiTime(m.send, m.rateCode);
    // The piece number goes in the high nibble, so piece 2 with data 3 is sent as 0x23.
    const uint8_t even = uint8_t(piece * 16 + m.sending[size_t(piece)]);
    m.oddByte = uint8_t((piece + 1) * 16 + m.sending[size_t(piece + 1)]);
    const int64_t frequency = CurrentClock().CounterFrequency();
    m.evenCounter = CurrentClock().Counter();
    // A quarter of a frame in clock ticks, half the length of a field, which puts the odd piece
    // midway between two even ones. At 25 frames it is a hundredth of a second.
    m.oddDelay = frequency > 0 ? frequency / (int64_t(kMidiRates[m.rateCode & 3]) * 4) : 0;
    m.oddPending = true;
    const int64_t due = m.evenCounter + m.oddDelay;
    // Released before the serial engine and the timer are called; what they need has been copied
    // into locals.
    lock.unlock();
    serial.QueueReply(channel, 1, 0xF1, even, 0);
    m_driver.Trace(kTraceFraming, "Even %d %d\n", r, piece);
    // The odd piece leaves a quarter frame later, at its due time.
    m_driver.ArmOneShot(due);
  }
}

// Runs when a one-shot falls due. The shot does not say which generator it was for, so both are
// looked at.
void TimecodeEngine::OddPieces() {
  SerialChannelEngine& serial = m_driver.Serial();
  for (int r = 0; r < 2; ++r) {
    MidiRecord& m = m_midi[r];
    std::unique_lock<std::mutex> lock(m.lock);
    const uint8_t channel = m.outputChannel;
    if (channel >= kChannels || !m.oddPending) continue;
    m_driver.Trace(kTraceFraming, "Mi %d\n", r);
    const int64_t elapsed = CurrentClock().Counter() - m.evenCounter;
    if (elapsed < m.oddDelay) {
      // Too early for this generator, perhaps because the shot was for the other one: it is armed
      // again for the same due time, so the delay does not grow.
      m_driver.ArmOneShot(m.evenCounter + m.oddDelay);
      continue;
    }
    // Cleared under the lock together with taking the byte, so a second shot cannot send the piece
    // twice. A piece still pending at the next field is replaced by that field's odd piece.
    m.oddPending = false;
    const uint8_t odd = m.oddByte;
    lock.unlock();
    const int64_t frequency = CurrentClock().CounterFrequency();
    const int64_t us = frequency > 0 ? elapsed * 1000000 / frequency : 0;
    m_driver.Trace(kTraceFraming, "Odd %lld.%03lld\n", (long long)(us / 1000), (long long)(us % 1000));
    if (serial.HasReplyQueue(channel)) serial.QueueReply(channel, 1, 0xF1, odd, 0);
  }
}

// --- Requests. ---

void TimecodeEngine::LtcReadRecord(uint8_t* out24) {
  // The event is reset before the copy: a time that arrives in between sets it again, and the
  // program is woken once more instead of missing it.
  if (auto event = m_driver.EventObject("TcIoEvent")) event->Reset();
  std::lock_guard<std::mutex> lock(m_ltcReadLock);
  std::memcpy(out24, m_ltcRead.data(), kLtcRecordSize);
}

// Only stores the record. The first eight bytes, the digits, go to the card when the next LTC
// write interrupt runs LtcWriteDpc.
void TimecodeEngine::LtcWriteRecord(const uint8_t* in24) {
  std::lock_guard<std::mutex> lock(m_ltcWriteLock);
  std::memcpy(m_ltcWrite.data(), in24, kLtcRecordSize);
}

// Sets and reads one generator through a single 16-byte block. Byte 0 picks the record and bytes 2
// and 3 hold flags for which settings to take; the answer overwrites the same bytes from 4 on,
// with the received time in 11 to 14 and its flag in 15.
void TimecodeEngine::MidiSync(uint8_t* io) {
  const int index = io[0] & 1;
  MidiRecord& m = m_midi[index];
  const uint16_t flags = uint16_t(io[2] | io[3] << 8);
  if (flags & 0x1) {
    const uint8_t channel = io[4];
    // The reply queue is made ready before the channel number is stored, and outside the record's
    // lock.
    if (channel < kChannels) m_driver.Serial().EnsureReplyQueue(channel);
    std::lock_guard<std::mutex> lock(m.lock);
    m.outputChannel = channel;
    if (channel < kChannels) m.enabled = 1;
  }
  {
    std::lock_guard<std::mutex> lock(m.lock);
    if (flags & 0x2) std::memcpy(m.send.data(), io + 7, 4);
    // The program names drop-frame as 29, which is code 2 here and comes back as 29 below. A rate
    // other than 24, 25 or 29 is taken as 30.
    if (flags & 0x4) m.rateCode = io[6] == 24 ? 0 : io[6] == 25 ? 1 : io[6] == 29 ? 2 : 3;
    if (flags & 0x8) m.running = io[5];
    static const uint8_t kRates[4] = {24, 25, 29, 30};
    io[4] = m.outputChannel;
    io[5] = m.running;
    io[6] = kRates[m.rateCode & 3];
    std::memcpy(io + 7, m.send.data(), 4);
  }
  // The received half belongs to the interrupt. The time and its flag are copied and the flag
  // cleared in one step, so a time that arrives during the call is not split and is reported the
  // next time.
  m_driver.SyncWithInterrupt([&] {
    std::memcpy(io + 11, m.received.data(), 4);
    io[15] = m.complete;
    m.complete = 0;
  });
  if (auto event = m_driver.EventObject(index == 0 ? "TmMidiSyncRecv1" : "TmMidiSyncRecv2")) event->Reset();
}

void TimecodeEngine::SetSyncEnables(bool biLevel, bool triLevel) {
  m_biLevel.store(biLevel);
  m_triLevel.store(triLevel);
}

uint8_t TimecodeEngine::UnchangedPhaseCount() {
  return m_driver.SyncWithInterrupt([&] { return m_unchangedPhase; });
}

// Called when the program writes a card register. The value given is only remembered for its own
// register, and the other one is written back, so the pair holds the program's set-up again.
void TimecodeEngine::ProgramWroteRegister(uint8_t reg, uint8_t value) {
  // The driver's ICS lock is held.
  if (!m_timerBorrowed || (reg != 0x3C && reg != 0x3D)) return;
  // The program sets its video line while a timer test borrows it: the test ends, and
  // the program's other register comes back.
  if (reg == 0x3C) {
    m_program3C = value;
    m_driver.IcsRegisterWriteLocked(0x3D, m_program3D);
  } else {
    m_program3D = value;
    m_driver.IcsRegisterWriteLocked(0x3C, m_program3C);
  }
  m_timerBorrowed = false;
  // With the count at 0 and the borrowed flag down, a late timer tick finds nothing to restore and
  // leaves the new values in place.
  m_timerCountdown.store(0);
}

// Field calls a copy outside this lock, so the old observer may still be running, or run once
// more, just after this returns; what it uses must live that long.
void TimecodeEngine::SetFieldObserver(FieldObserver observer) {
  std::lock_guard<std::mutex> lock(m_observerLock);
  m_observer = std::move(observer);
}

}  // namespace tormac
