/*
 * Accesses to the two windows are decoded under m_lock into UART calls, timecode-chip state or
 * plain stored bytes, and the interrupt line is computed from that state whenever it is asked for,
 * not stored. Time enters through AdvanceLocked, called by the clock thread or by AdvanceTime,
 * which raises causes for due field edges and timer ticks. Bytes enter and leave through Pump,
 * called by the I/O thread or by the caller. Methods ending in Locked expect m_lock to be held.
 * The interrupt listener and the field observer are called after it is released, so they may call
 * back into the card.
 */
#include "platform/SimTormacCard.h"

#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace plat {

namespace {

constexpr uint32_t kPlxInterruptControl = 0x4C;
constexpr uint32_t kIcsFirstPort = 0x0C;
constexpr uint32_t kRevisionRegister = 0x0A;
constexpr uint32_t kTriLevelRegister = 0x18;

// Timecode-chip causes (port 0 read) and the enables of port 0 written.
constexpr uint8_t kCauseLtcRead = 0x01, kCauseLtcWrite = 0x02, kCauseVideoLine = 0x04, kCauseTimer = 0x40;
constexpr uint8_t kEnableLtcRead = 0x08, kEnableLtcWrite = 0x10, kEnableVideoLine = 0x20;
constexpr uint8_t kStatusFieldOne = 0x40, kStatusVideoPresent = 0x20;
constexpr int64_t kTimerPeriodNs = 1000000;  // the hardware timer's tick

// This is the clock that clock_nanosleep waits on in ClockThread, so due times serve directly as
// absolute deadlines.
int64_t MonotonicNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

/// The eight digits of an LTC frame, flags in the tens digits as the frame carries them.
std::array<uint8_t, 8> DigitsOfFrame(const LtcFrame& f) {
  // The tens of frames need two bits, which leaves bits 2 and 3 for the flags: frame 29 with drop
  // set gives 9 and then 2 | 4 = 6.
  return {uint8_t(f.frames % 10), uint8_t(f.frames / 10 % 4 | (f.drop ? 4 : 0) | (f.colour ? 8 : 0)),
          uint8_t(f.seconds % 10), uint8_t(f.seconds / 10 % 8),
          uint8_t(f.minutes % 10), uint8_t(f.minutes / 10 % 8),
          uint8_t(f.hours % 10),   uint8_t(f.hours / 10 % 4)};
}

// Low byte first, as PCI configuration space is laid out: 0x10B5 at offset 0 is stored as 0xB5,
// 0x10.
void Put16(std::array<uint8_t, 256>& c, uint32_t at, uint16_t v) {
  c[at] = uint8_t(v & 0xFF);
  c[at + 1] = uint8_t(v >> 8);
}

void Put32(std::array<uint8_t, 256>& c, uint32_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) c[at + uint32_t(i)] = uint8_t(v >> (8 * i));
}

/// The ICS registers whose accesses walk on to the next one.
bool IcsAdvances(uint8_t reg) { return (reg >= 0x80 && reg < 0x8F) || reg == 0xB6; }

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

SimTormacCard::SimTormacCard() {
  Put16(m_config, 0x00, kVendorId);
  Put16(m_config, 0x02, kDeviceId);
  Put16(m_config, 0x04, 0x0003);      // memory and I/O decoding on
  Put16(m_config, 0x06, 0x0280);      // medium device-select timing
  m_config[0x08] = 0x01;              // bridge revision
  m_config[0x0B] = 0x07;              // class: communication controller
  m_config[0x0A] = 0x80;              // sub-class: other
  Put32(m_config, 0x10, 0xFEB00000);  // local configuration registers, 128 bytes
  Put32(m_config, 0x14, 0x0000E401);  // the same as I/O
  Put32(m_config, 0x18, 0xFEB01000);  // local space 0: the register window
  Put16(m_config, 0x2C, kVendorId);
  Put16(m_config, 0x2E, 0xD022);
  m_config[0x3C] = 11;  // interrupt line
  m_config[0x3D] = 1;   // interrupt pin A
  CardResource irq;
  irq.kind = CardResource::Kind::kInterrupt;
  irq.level = 11;
  irq.vector = 0x3B;
  irq.affinity = 1;
  CardResource config;
  config.length = kPlxSize;
  CardResource window;
  window.length = kWindowSize;
  // The order is part of what Resources returns: interrupt, bridge registers, register window. The
  // two ranges keep the default kind, kMemory.
  m_resources = {irq, config, window};
}

SimTormacCard::~SimTormacCard() { Stop(); }

void SimTormacCard::SetSubsystemId(uint16_t id) {
  std::lock_guard<std::mutex> lock(m_lock);
  Put16(m_config, 0x2E, id);
}

void SimTormacCard::SetPciLocation(uint32_t bus, uint32_t device, uint32_t function) {
  std::lock_guard<std::mutex> lock(m_lock);
  // Out-of-range values wrap instead of being refused: bus 5 becomes bus 1.
  m_bus = bus % kBuses;
  m_device = device & 31;
  m_function = function & 7;
}

void SimTormacCard::SetBoardRevisionRegister(uint8_t value) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_revisionRegister = value;
}

std::vector<CardResource> SimTormacCard::Resources() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_resources;
}

void SimTormacCard::SetResources(std::vector<CardResource> resources) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_resources = std::move(resources);
}

void SimTormacCard::SetScratchFault(int channel, bool on) {
  if (channel < 0 || channel >= kChannels) return;
  std::lock_guard<std::mutex> lock(m_lock);
  m_uarts[size_t(channel)].SetScratchFault(on);
}

uint32_t SimTormacCard::ReadPciConfig(uint32_t bus, uint32_t slotNumber, uint32_t offset, uint8_t* out,
                                      uint32_t length) {
  if (bus >= kBuses || out == nullptr) return 0;
  std::lock_guard<std::mutex> lock(m_lock);
  // Slot number 0x24 means device 4, function 1. The default location, device 4 and function 0, is
  // slot number 4.
  const uint32_t device = slotNumber & 31, function = (slotNumber >> 5) & 7;
  if (bus != m_bus || device != m_device || function != m_function) {
    // No device answers: the read gives the invalid vendor id only.
    const uint32_t n = length < 2 ? length : 2;
    std::memset(out, 0xFF, n);
    return n;
  }
  if (offset >= m_config.size()) return 0;
  // A read that runs past the end is cut short: 64 bytes asked at 0xF0 return 16.
  const uint32_t n = std::min<uint32_t>(length, uint32_t(m_config.size()) - offset);
  std::memcpy(out, m_config.data() + offset, n);
  return n;
}

// --- The windows. ---

uint8_t SimTormacCard::ReadRegister(uint32_t offset) {
  uint8_t value = 0xFF;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    if (offset >= kWindowSize) return 0xFF;
    const uint32_t slot = offset / 16, reg = offset % 16;
    // Offset 0x23 is slot 2, register 3. The upper half of each 16-byte slot is not UART space,
    // which is how 0x0A (slot 0, reg 10) and 0x18 (slot 1, reg 8) get to the branches below.
    if (slot < uint32_t(kChannels) && reg < 8) {
      value = m_uarts[slot].Read(int(reg));
    } else if (offset == kRevisionRegister) {
      value = m_revisionRegister;
    } else if (offset >= kIcsFirstPort && offset < kIcsFirstPort + 4) {
      // Reading has side effects here: port 0 clears the causes and port 3 may move the register
      // selection.
      value = ReadTimecodePortLocked(offset - kIcsFirstPort);
    } else if (offset == kTriLevelRegister) {
      // Bits 1 to 3 come from the live flags and the rest from the last write: enabled, pending
      // and locked reads 0x07.
      value = uint8_t((m_triLevelSetup & ~0x0E) | (m_triLevelPending ? 0x02 : 0) | (m_triLevelLocked ? 0x04 : 0) |
                      (m_triLevelSecond ? 0x08 : 0));
    } else {
      value = m_window[offset];
    }
  }
  return value;
}

void SimTormacCard::WriteRegister(uint32_t offset, uint8_t value) {
  bool sending = false;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    if (offset >= kWindowSize) return;
    const uint32_t slot = offset / 16, reg = offset % 16;
    if (slot < uint32_t(kChannels) && reg < 8) {
      // A wake-up is needed only when output goes from none to some. The I/O thread asks for
      // POLLOUT only if there was output when it built its poll list, so without the wake the
      // first byte could wait for the poll to time out.
      const bool idle = !m_uarts[slot].HasOutput();
      m_uarts[slot].Write(int(reg), value);
      sending = idle && m_uarts[slot].HasOutput();
    } else if (offset == kRevisionRegister) {
      // read-only
    } else if (offset >= kIcsFirstPort && offset < kIcsFirstPort + 4) {
      WriteTimecodePortLocked(offset - kIcsFirstPort, value);
    } else if (offset == kTriLevelRegister) {
      // The status bits are never stored from a write. Writing 0x01 keeps the detector enabled and
      // acknowledges the interrupt, while 0x03 leaves it pending.
      m_triLevelSetup = uint8_t(value & ~0x0E);
      if ((value & 0x02) == 0) m_triLevelPending = false;  // written back with bit 1 clear: acknowledged
    } else {
      m_window[offset] = value;
    }
  }
  if (sending) Wake();  // the I/O thread hands the bytes to the line
  // Called after the lock is released, because a listener that asks InterruptAsserted takes m_lock
  // again.
  NotifyLine();
}

uint32_t SimTormacCard::ReadPlx(uint32_t offset) {
  std::lock_guard<std::mutex> lock(m_lock);
  if (offset + 4 > kPlxSize) return 0xFFFFFFFFu;
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= uint32_t(m_plx[offset + uint32_t(i)]) << (8 * i);
  if (offset == kPlxInterruptControl) {
    bool uart = false;
    for (const Uart16550& u : m_uarts) uart = uart || u.InterruptOutput();
    const bool timecode = m_icsCauses != 0 || m_triLevelPending;
    // These two bits show the sources as they are now, whatever was written to them and whether or
    // not the enables are set.
    v = (v & ~0x24u) | (uart ? 0x04u : 0) | (timecode ? 0x20u : 0);  // local interrupt 1 and 2 status
  }
  return v;
}

void SimTormacCard::WritePlx(uint32_t offset, uint32_t value) {
  {
    std::lock_guard<std::mutex> lock(m_lock);
    if (offset + 4 > kPlxSize) return;
    for (int i = 0; i < 4; ++i) m_plx[offset + uint32_t(i)] = uint8_t(value >> (8 * i));
  }
  NotifyLine();
}

// --- The interrupt line. ---

bool SimTormacCard::AssertedLocked() const {
  // All the enable bits tested here are in the low byte of the control register. With 0x48 only
  // the timecode side can raise the line, with 0x41 only the UARTs, with 0x49 both.
  const uint8_t control = m_plx[kPlxInterruptControl];
  if ((control & 0x40) == 0) return false;
  if ((control & 0x08) != 0 && (m_icsCauses != 0 || m_triLevelPending)) return true;
  if ((control & 0x01) == 0) return false;
  for (const Uart16550& u : m_uarts) {
    if (u.InterruptOutput()) return true;
  }
  return false;
}

bool SimTormacCard::InterruptAsserted() {
  std::lock_guard<std::mutex> lock(m_lock);
  return AssertedLocked();
}

void SimTormacCard::SetInterruptListener(std::function<void()> listener) {
  std::lock_guard<std::mutex> lock(m_listenerLock);
  m_listener = std::move(listener);
}

void SimTormacCard::NotifyLine() {
  // The listener is copied under its own lock and called without it, so it may replace itself. A
  // call already under way can still reach the previous listener after SetInterruptListener
  // returns, so what that one captured must outlive the call.
  std::function<void()> listener;
  {
    std::lock_guard<std::mutex> lock(m_listenerLock);
    listener = m_listener;
  }
  if (listener) listener();
}

// --- Channels. ---

void SimTormacCard::AttachChannel(int channel, std::unique_ptr<UartBackEnd> backEnd) {
  if (channel < 0 || channel >= kChannels) return;
  // The notifier is set before the back end is published to the I/O thread, and the Wake at the
  // end makes that thread rebuild its poll list with the new line.
  if (backEnd) backEnd->SetArrivalNotifier([this] { Wake(); });
  std::unique_ptr<UartBackEnd> old;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    old = std::move(m_backEnds[size_t(channel)]);
    m_backEnds[size_t(channel)] = std::move(backEnd);
    // The slot and the UART's pointer change under one lock, so Pump never sees the UART still
    // attached to the back end that was moved out. A null back end leaves the channel unconnected.
    m_uarts[size_t(channel)].Attach(m_backEnds[size_t(channel)].get());
  }
  if (old) old->SetArrivalNotifier(nullptr);
  Wake();
}

// The pointer is good only until the channel is given another back end or the card is destroyed.
UartBackEnd* SimTormacCard::ChannelBackEnd(int channel) {
  if (channel < 0 || channel >= kChannels) return nullptr;
  std::lock_guard<std::mutex> lock(m_lock);
  return m_backEnds[size_t(channel)].get();
}

std::string SimTormacCard::ChannelPath(int channel) {
  if (channel < 0 || channel >= kChannels) return {};
  std::lock_guard<std::mutex> lock(m_lock);
  return m_backEnds[size_t(channel)] ? m_backEnds[size_t(channel)]->Path() : std::string();
}

std::string SimTormacCard::LineSettings(int channel) {
  if (channel < 0 || channel >= kChannels) return {};
  std::lock_guard<std::mutex> lock(m_lock);
  const Uart16550& u = m_uarts[size_t(channel)];
  const uint8_t lcr = u.LineControl();
  // Bit 3 turns parity on and bits 4 and 5 choose the letter. A line control of 0x0B with divisor
  // 3 reads "3 8O1"; 0x1F gives 8E2.
  const char parity = (lcr & 0x08) == 0 ? 'N' : "OEMS"[(lcr >> 4) & 3];
  char text[48];
  std::snprintf(text, sizeof text, "%u %d%c%d", u.Divisor(), 5 + (lcr & 3), parity, (lcr & 0x04) ? 2 : 1);
  return text;
}

// --- The timecode chip. ---

void SimTormacCard::SetVideoStatus(uint8_t value) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_videoStatus = value;
}

uint8_t SimTormacCard::TimecodeRegister(uint8_t reg) {
  std::lock_guard<std::mutex> lock(m_lock);
  // Unlike a read through port 3, this leaves the selection where it is.
  return m_ics[reg];
}

uint8_t SimTormacCard::TimecodeCauses() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_icsCauses;
}

uint8_t SimTormacCard::ReadTimecodePortLocked(uint32_t port) {
  switch (port) {
    case 0: {
      const uint8_t causes = m_icsCauses;  // read and cleared
      m_icsCauses = 0;
      return causes;
    }
    case 1: return m_videoStatus;
    case 2: return m_icsSelected;
    default: {
      // The selection is one byte and the array has 256 entries, so any value the driver selects
      // is a valid index.
      const uint8_t value = m_ics[m_icsSelected];
      if (IcsAdvances(m_icsSelected)) ++m_icsSelected;
      return value;
    }
  }
}

void SimTormacCard::WriteTimecodePortLocked(uint32_t port, uint8_t value) {
  switch (port) {
    case 0: m_icsControl = value; break;  // video mode and interrupt set-up
    case 1: break;                        // read-only
    case 2: m_icsSelected = value; break;
    default: {
      // The register is kept aside because the selection may move before the timer check. Eight
      // writes starting at 0x88 fill 0x88 to 0x8F, and the selection then stays on 0x8F.
      const uint8_t reg = m_icsSelected;
      m_ics[reg] = value;
      if (IcsAdvances(reg)) ++m_icsSelected;
      if (reg == 0x3C || reg == 0x3D) TimerCheckLocked();
      break;
    }
  }
}

void SimTormacCard::TimerCheckLocked() {
  const bool active = m_ics[0x3C] == 0x27 && (m_ics[0x3D] & 0x80) != 0;
  // Only the change from stopped to running sets the first tick, one period ahead. Writing the
  // same values again while the timer runs does not shift its beat.
  if (active && !m_timerActive) m_timerNextNs = NowLocked() + kTimerPeriodNs;
  m_timerActive = active;
}

int64_t SimTormacCard::NowLocked() const {
  // In real-time mode before Start there is no clock thread yet, so the caller's time is used;
  // ClockThread sets the tick again when it begins.
  return m_fieldMode == FieldClockMode::kRealTime && m_running.load() ? MonotonicNs() : m_nowNs;
}

void SimTormacCard::LtcReceivedLocked(const std::array<uint8_t, 8>& digits) {
  // The digits land in the registers even with the interrupt disabled; the enable decides only
  // whether a cause is raised.
  for (std::size_t i = 0; i < digits.size(); ++i) m_ics[0x80 + i] = digits[i];
  if (m_icsControl & kEnableLtcRead) m_icsCauses |= kCauseLtcRead;
}

void SimTormacCard::ReceiveLtcDigits(const std::array<uint8_t, 8>& digits) {
  {
    std::lock_guard<std::mutex> lock(m_lock);
    LtcReceivedLocked(digits);
  }
  NotifyLine();
}

void SimTormacCard::SetLtcDigitSource(std::optional<LtcFrame> start, const LtcRate& rate) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_ltcSource = start;
  m_ltcSourceRate = rate;
}

void SimTormacCard::SetLtcAudioInput(std::unique_ptr<LtcAudioInput> input, const LtcRate& rate) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_ltcAudio = std::move(input);
  // The decoder is built anew for the input's own sample rate, and the fraction owed to the
  // previous input is dropped with it.
  m_ltcDecoder = m_ltcAudio ? std::make_unique<LtcDecoder>(m_ltcAudio->GetSampleRate(), rate) : nullptr;
  m_ltcAudioOwed = 0;
}

std::array<uint8_t, 8> SimTormacCard::LastSentLtc() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_ltcSent;
}

uint64_t SimTormacCard::LtcFramesSent() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_ltcSentCount;
}

void SimTormacCard::SetLtcSentObserver(std::function<void(const std::array<uint8_t, 8>&)> observer) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_ltcObserver = std::move(observer);
}

// --- The video reference. ---

void SimTormacCard::SetFieldClock(FieldClockMode mode) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_fieldMode = mode;
  // The next AdvanceTime in stepped mode starts the field clock afresh from the time it is given.
  m_stepStarted = false;
  m_fields.Stop();
}

void SimTormacCard::SetFieldRate(int64_t numerator, int64_t denominator) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_fields.SetRate(numerator, denominator);
}

void SimTormacCard::SetPhaseScript(std::vector<FieldScriptEntry> script) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_fields.SetScript(std::move(script));
}

void SimTormacCard::SetFieldJitter(int64_t maxUs, uint32_t seed) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_fields.SetJitter(maxUs, seed);
}

int64_t SimTormacCard::NextFieldNs() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_fields.NextEdgeNs();
}

uint64_t SimTormacCard::FieldsServed() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_fieldsServed;
}

void SimTormacCard::SetFieldObserver(std::function<void(const FieldEdge&)> observer) {
  std::lock_guard<std::mutex> lock(m_listenerLock);
  m_fieldObserver = std::move(observer);
}

void SimTormacCard::FieldLocked(const FieldEdge& edge) {
  ++m_fieldsServed;
  // Only the field and video bits follow the edge; the others keep what SetVideoStatus gave. A
  // status of 0x03 becomes 0x63 at field one with video present.
  m_videoStatus = uint8_t((m_videoStatus & ~(kStatusFieldOne | kStatusVideoPresent)) |
                          (edge.fieldOne ? kStatusFieldOne : 0) | (edge.videoPresent ? kStatusVideoPresent : 0));
  if (edge.biLevel && (m_icsControl & kEnableVideoLine)) m_icsCauses |= kCauseVideoLine;
  if (edge.triLevel && (m_triLevelSetup & 0x01)) {
    m_triLevelPending = true;
    // Locked and second field are latched here and keep their values until the next tri-level edge
    // served while the detector is enabled, even after the interrupt is acknowledged.
    m_triLevelLocked = edge.videoPresent;
    m_triLevelSecond = !edge.fieldOne;
  }
  if (edge.fieldOne) {
    // The frame edge: the generator sends what it was given and asks for the next frame.
    if (m_ics[0x34] & 0x80) {
      // The digits are copied out before the cause is raised, so the driver can fill 0x88 to 0x8F
      // for the next frame without changing the one just sent.
      for (std::size_t i = 0; i < m_ltcSent.size(); ++i) m_ltcSent[i] = m_ics[0x88 + i];
      ++m_ltcSentCount;
      // This observer runs with m_lock held, so it must not call the card's public methods, which
      // take the same lock.
      if (m_ltcObserver) m_ltcObserver(m_ltcSent);
      if (m_icsControl & kEnableLtcWrite) m_icsCauses |= kCauseLtcWrite;
    }
    if (m_ltcSource) {
      LtcReceivedLocked(DigitsOfFrame(*m_ltcSource));
      const int32_t day = m_ltcSourceRate.FramesPerDay();
      // The frame number wraps at midnight: with 2,160,000 frames a day, 2,159,999 is followed by
      // 0. The fallback to 1 keeps the remainder defined when the rate gives no frames.
      const int32_t next = (m_ltcSource->ToFrameOfDay(m_ltcSourceRate) + 1) % (day > 0 ? day : 1);
      m_ltcSource = LtcFrame::FromFrameOfDay(next, m_ltcSourceRate);
    }
  }
  LtcAudioLocked();
}

void SimTormacCard::LtcAudioLocked() {
  if (!m_ltcAudio || !m_ltcDecoder) return;
  // A field's worth of the input, the fraction of a sample carried to the next field.
  m_ltcAudioOwed += m_ltcAudio->GetSampleRate() * double(m_fields.RateDenominator()) / double(m_fields.RateNumerator());
  // At 48000 samples and 60000/1001 fields a second, a field is worth 800.8 samples, so the first
  // fields ask for 800, 801, 801 and 801.
  const std::size_t want = std::size_t(m_ltcAudioOwed);
  m_ltcAudioOwed -= double(want);
  m_ltcAudioBuffer.resize(want);
  // A short read is not made up later, since the whole amount has already been taken off what is
  // owed.
  const std::size_t got = want ? m_ltcAudio->Read(m_ltcAudioBuffer.data(), want) : 0;
  m_ltcDecoded.clear();
  m_ltcDecoder->Decode(m_ltcAudioBuffer.data(), got, m_ltcDecoded);
  // When one field's audio completes several frames, each overwrites the digits of the one before
  // and the last stays readable.
  for (const LtcDecodedFrame& f : m_ltcDecoded) LtcReceivedLocked(DigitsOfFrame(f.frame));
}

// Merges field edges and timer ticks in order of time, and gives the edges to the caller, who
// reports them once the lock is released.
bool SimTormacCard::AdvanceLocked(int64_t nowNs, std::vector<FieldEdge>* served) {
  const uint8_t before = m_icsCauses;
  const bool triBefore = m_triLevelPending;
  FieldEdge edge;
  // The bound limits how long one call can hold the lock; what is still due is left for the next
  // call.
  for (int i = 0; i < 10000; ++i) {
    // Whichever is due first: the next field edge or the next timer tick.
    const int64_t field = m_fields.Running() ? m_fields.NextEdgeNs() : INT64_MAX;
    const int64_t tick = m_timerActive ? m_timerNextNs : INT64_MAX;
    if (std::min(field, tick) > nowNs) break;
    // On a tie the tick goes first, and the edge is taken on the next pass.
    if (tick <= field) {
      m_icsCauses |= kCauseTimer;
      m_timerNextNs += kTimerPeriodNs;
      // A timer 250 ms behind ticks once and resumes one period from now, whereas one 50 ms behind
      // catches up tick by tick.
      if (m_timerNextNs <= nowNs - 100 * kTimerPeriodNs) m_timerNextNs = nowNs + kTimerPeriodNs;  // a long stall
    } else if (m_fields.Take(nowNs, &edge)) {
      FieldLocked(edge);
      if (served) served->push_back(edge);
    }
  }
  // A cause raised again while still pending is no change, so the caller does not notify for it.
  return m_icsCauses != before || m_triLevelPending != triBefore;
}

void SimTormacCard::AdvanceTime(int64_t nowNs) {
  std::vector<FieldEdge> served;
  bool raised;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_fieldMode == FieldClockMode::kRealTime) return;  // the clock thread serves it
    // Time never goes back: an earlier value serves only what is due at the latest time seen. With
    // the field clock off, the hardware timer still runs from this time.
    if (nowNs > m_nowNs) m_nowNs = nowNs;
    if (m_fieldMode == FieldClockMode::kStepped && !m_stepStarted) {
      m_stepStarted = true;
      m_fields.Start(nowNs);
    }
    raised = AdvanceLocked(m_nowNs, &served);
  }
  if (!served.empty()) {
    std::function<void(const FieldEdge&)> observer;
    {
      std::lock_guard<std::mutex> lock(m_listenerLock);
      observer = m_fieldObserver;
    }
    if (observer) {
      for (const FieldEdge& e : served) observer(e);
    }
  }
  if (raised) NotifyLine();
}

// --- Serving the lines. ---

void SimTormacCard::Pump() {
  {
    std::lock_guard<std::mutex> lock(m_lock);
    for (Uart16550& u : m_uarts) u.Pump();
  }
  NotifyLine();
}

void SimTormacCard::Flush() {
  bool any = false;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    for (Uart16550& u : m_uarts) {
      // Channels with nothing to send are passed over, and if none had output the listener is not
      // called.
      if (!u.HasOutput()) continue;
      u.Flush();
      any = true;
    }
  }
  if (any) NotifyLine();
}

void SimTormacCard::Wake() {
  // Without the I/O thread there is nothing to wake; a caller that steps the card moves the bytes
  // with Pump.
  if (m_wake < 0) return;
  const uint64_t one = 1;
  // The result can be ignored: a full eventfd counter refuses the write, but it is then already
  // readable and poll returns anyway.
  [[maybe_unused]] const ssize_t n = ::write(m_wake, &one, sizeof one);
}

void SimTormacCard::Start() {
  if (m_running.exchange(true)) return;
  // The eventfd must exist before the thread starts, as it is the first descriptor the thread
  // polls.
  m_wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  m_io = std::thread([this] { IoThread(); });
  bool realTime;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    // The mode is looked at once, here, so real time must be chosen before Start for the clock
    // thread to exist.
    realTime = m_fieldMode == FieldClockMode::kRealTime;
  }
  if (realTime) m_clock = std::thread([this] { ClockThread(); });
}

void SimTormacCard::Stop() {
  // The flag falls before the wake-up, so the I/O thread sees it as soon as poll returns. The
  // clock thread has no wake-up and notices after at most one sleep step. The eventfd is closed
  // only after the joins, because the I/O thread polls and reads it.
  if (!m_running.exchange(false)) return;
  Wake();
  if (m_io.joinable()) m_io.join();
  if (m_clock.joinable()) m_clock.join();
  ::close(m_wake);
  m_wake = -1;
}

void SimTormacCard::ClockThread() {
  sched_param priority{};
  // Higher than the I/O thread's 85, so under SCHED_FIFO field edges come ahead of serial traffic
  // when both compete for a processor.
  priority.sched_priority = 88;
  (void)pthread_setschedparam(pthread_self(), SCHED_FIFO, &priority);  // normal priority when refused
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_fields.Start(MonotonicNs());
    // A timer enabled before the start was scheduled on the caller's time, which need not match
    // the monotonic clock.
    if (m_timerActive) m_timerNextNs = MonotonicNs() + kTimerPeriodNs;
  }
  std::vector<FieldEdge> served;
  while (m_running.load()) {
    int64_t due;
    {
      std::lock_guard<std::mutex> lock(m_lock);
      due = std::min(m_fields.NextEdgeNs(), m_timerActive ? m_timerNextNs : INT64_MAX);
    }
    // Each edge is slept to on its absolute time; a far one is approached in steps of
    // 5 ms so that a stop or a timer started meanwhile is seen.
    const int64_t now = MonotonicNs();
    const int64_t until = std::min(due, now + 5000000);
    if (until > now) {
      timespec at{};
      at.tv_sec = time_t(until / 1000000000);
      at.tv_nsec = long(until % 1000000000);
      // The deadline is absolute, so sleeping again after a signal does not make the wait longer.
      while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
      }
    }
    if (!m_running.load()) break;
    served.clear();
    bool raised;
    {
      std::lock_guard<std::mutex> lock(m_lock);
      // The time is read again because the sleep may have ended late; everything due by now is
      // served in one go.
      const int64_t t = MonotonicNs();
      // After a long stall (a machine that stopped the process) the beat starts again.
      if (m_fields.Running() && m_fields.NextEdgeNs() < t - 4 * m_fields.PeriodNs()) m_fields.Start(t);
      raised = AdvanceLocked(t, &served);
    }
    if (raised) NotifyLine();
    if (!served.empty()) {
      std::function<void(const FieldEdge&)> observer;
      {
        std::lock_guard<std::mutex> lock(m_listenerLock);
        observer = m_fieldObserver;
      }
      if (observer) {
        for (const FieldEdge& e : served) observer(e);
      }
    }
  }
}

void SimTormacCard::IoThread() {
  sched_param priority{};
  priority.sched_priority = 85;
  (void)pthread_setschedparam(pthread_self(), SCHED_FIFO, &priority);  // normal priority when refused
  // A descriptor that hung up makes poll return at once each time, and without the pause of 50 ms
  // this loop would spin.
  std::array<int64_t, kChannels> quietUntil{};  // a line that hung up is asked again later
  std::vector<pollfd> fds;
  std::vector<int> channelOf;
  while (m_running.load()) {
    fds.clear();
    channelOf.clear();
    fds.push_back({m_wake, POLLIN, 0});
    // channelOf runs parallel to fds; entry 0 is the wake-up descriptor and belongs to no channel.
    channelOf.push_back(-1);
    const int64_t now = NowMs();
    {
      std::lock_guard<std::mutex> lock(m_lock);
      for (int i = 0; i < kChannels; ++i) {
        const UartBackEnd* b = m_backEnds[size_t(i)].get();
        if (b == nullptr || quietUntil[size_t(i)] > now) continue;
        const Uart16550& u = m_uarts[size_t(i)];
        short events = 0;
        if (u.WantsInput() && b->ReadDescriptor() >= 0) events |= POLLIN;
        if (u.HasOutput() && b->WriteDescriptor() >= 0) events |= POLLOUT;
        if (events == 0) continue;
        // Each channel has one entry. When input is wanted the read descriptor is polled, for both
        // events if there is output too.
        fds.push_back({events & POLLIN ? b->ReadDescriptor() : b->WriteDescriptor(), events, 0});
        channelOf.push_back(i);
      }
    }
    // The 20 ms limit makes sure that lines without a descriptor, and those in their pause, are
    // still pumped regularly.
    const int ready = ::poll(fds.data(), fds.size(), 20);
    if (!m_running.load()) break;
    if (ready < 0) continue;
    if (fds[0].revents & POLLIN) {
      uint64_t value = 0;
      // One read sets the counter back to zero however many wake-ups came in; otherwise poll would
      // keep returning at once.
      [[maybe_unused]] const ssize_t n = ::read(m_wake, &value, sizeof value);
    }
    for (std::size_t k = 1; k < fds.size(); ++k) {
      if (fds[k].revents & (POLLHUP | POLLERR | POLLNVAL)) quietUntil[size_t(channelOf[k])] = now + 50;
    }
    // All the UARTs are pumped, not just those poll reported, so the results above matter only for
    // the wake-up and the pauses.
    Pump();
  }
}

}  // namespace plat
