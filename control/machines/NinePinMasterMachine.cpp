/*
 * Drives a tape deck over a 9-pin port, or as a slave instance answers a controller. Transport
 * calls put commands in a ring queue and mostly set the expected state at once; ProcessVsync runs
 * PollStep, which sends at most one queued command per call and mixes in status polls. Received
 * bytes are gathered into messages, looked up in the command table, then answered by a slave or
 * decoded into status, edit presets and device type. Position comes from the card's timecode
 * block, and the history of frames yields the speed. A reply that stays out too long puts the
 * machine in a timed-out state until some message arrives.
 */
#include "control/machines/NinePinMasterMachine.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "base/Log.h"
#include "control/card/MultiPortCommProcessor.h"
#include "control/card/SinglePortConnection.h"
#include "control/card/VConnection.h"
#include "runtime/TimeDomain.h"

namespace {

constexpr int32_t kSourceNinePin = 2;
constexpr int32_t kSourceNinePinPosition = 6;
constexpr int32_t kStatusPollEvery = 7;
constexpr int32_t kEditPresetPollEvery = 11;

// Makes names printable for the log: a code unit outside ASCII becomes '?', so a surrogate pair
// gives two.
std::string NinePinNarrow(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) out.push_back(c < 0x80 ? char(c) : '?');
  return out;
}

// The class name is compared before the cast because a static_cast checks nothing at run time.
// Other connection types give null, and callers then do without the port's block.
SinglePortConnection* NinePinPort(VConnection* connection) {
  if (connection == nullptr || std::strcmp(connection->GetClassName(), "SinglePortConnection") != 0) return nullptr;
  return static_cast<SinglePortConnection*>(connection);
}

}  // namespace

// While set, and if the port has a kernel block, TimeSenseStep leaves the time requests to the
// card's block instead of sending them itself.
std::atomic<bool> g_permitDriverTimecodeSense{false};

// --- Command queue. ---

bool NinePinCommandQueue::Push(const Entry& entry, const std::u16string& machineName) {
  std::lock_guard<std::mutex> lock(m_lock);
  // One slot stays empty so that head == tail can mean an empty queue; the capacity is kSlots - 1.
  // A full queue refuses the entry rather than overwrite the oldest.
  if ((m_tail + 1) % kSlots == m_head) {
    LogMessage("%s has run out of Command Queue space", NinePinNarrow(machineName).c_str());
    LogMessage("Q overflow with %d", entry.action);
    return false;
  }
  m_slots[size_t(m_tail)] = entry;
  m_tail = (m_tail + 1) % kSlots;
  return true;
}

// Steps the head back one slot, so this entry is the next to be popped, ahead of what already
// waits.
bool NinePinCommandQueue::PushFirst(const Entry& entry, const std::u16string& machineName) {
  std::lock_guard<std::mutex> lock(m_lock);
  const int head = (m_head + kSlots - 1) % kSlots;
  if (head == m_tail) {
    LogMessage("%s has run out of Command Queue space", NinePinNarrow(machineName).c_str());
    LogMessage("Q overflow with %d", entry.action);
    return false;
  }
  m_head = head;
  m_slots[size_t(m_head)] = entry;
  return true;
}

bool NinePinCommandQueue::Pop(Entry* entry) {
  std::lock_guard<std::mutex> lock(m_lock);
  if (m_head == m_tail) return false;
  *entry = m_slots[size_t(m_head)];
  m_head = (m_head + 1) % kSlots;
  return true;
}

bool NinePinCommandQueue::PeekLast(Entry* entry) {
  std::lock_guard<std::mutex> lock(m_lock);
  if (m_head == m_tail) return false;
  *entry = m_slots[size_t((m_tail + kSlots - 1) % kSlots)];
  return true;
}

bool NinePinCommandQueue::DropLast() {
  std::lock_guard<std::mutex> lock(m_lock);
  if (m_head == m_tail) {
    LogMessage("Nothing available to delete");
    return false;
  }
  m_tail = (m_tail + kSlots - 1) % kSlots;
  return true;
}

// Removes motion commands from the back until something else is met. Of Play, Cue up, Var Fwd,
// just Play remains; of Cue up, Stop, nothing is removed, since the order around the Stop must
// hold.
void NinePinCommandQueue::PurgeMotionCommands() {
  std::lock_guard<std::mutex> lock(m_lock);
  while (m_head != m_tail) {
    const int last = (m_tail + kSlots - 1) % kSlots;
    if (!ninepin::IsMotionAction(m_slots[size_t(last)].action)) break;
    m_tail = last;
  }
}

void NinePinCommandQueue::Clear() {
  std::lock_guard<std::mutex> lock(m_lock);
  m_head = m_tail = 0;
}

int NinePinCommandQueue::Count() {
  std::lock_guard<std::mutex> lock(m_lock);
  // Adding kSlots before the remainder keeps the result positive when the tail has wrapped below
  // the head.
  return (m_tail - m_head + kSlots) % kSlots;
}

// --- Machine. ---

NinePinMasterMachine::NinePinMasterMachine() : NinePinMasterMachine(true) {}

NinePinMasterMachine::NinePinMasterMachine(bool master) : m_master(master) {
  SetName(u"No Device");
  SetStatusByte(1, 0x20);  // stopped
  m_frameCount = [] { return PciCommsCard().GetVsyncFrameCount(); };
}

NinePinMasterMachine::~NinePinMasterMachine() {
  // The connection was given a raw pointer to this machine in SetConnection, so the callback has
  // to go before the object does.
  if (VConnection* c = GetConnection()) c->SetReceiveCallback(nullptr, nullptr);
  m_ltcMachine = Ptr<VMachine>();
}

void NinePinMasterMachine::SetMessageObserver(MessageObserver observer) {
  // The same lock is held while the observer runs, so an observer must not call this or send
  // through the machine.
  std::lock_guard<std::mutex> lock(m_observerLock);
  m_observer = std::move(observer);
}

std::u16string NinePinMasterMachine::GetFacePlateFile() {
  const std::u16string base = VMachine::GetFacePlateFile();
  // The small face plate is kept whatever the track layout, and slave instances keep the base
  // choice too.
  if (base == u"NinePinMiniMachine.gix" || !m_master) return base;
  const int32_t layout = GetSettings().trackLayout;
  if (layout == 1) return u"NinePinMachine24tracks.gix";
  if (layout == 2) return u"NinePinMachine48tracks.gix";
  return base;
}

void NinePinMasterMachine::SetConnection(VConnection* connection) {
  VConnection* old = GetConnection();
  // The old port is unhooked first, so that it no longer delivers bytes here once the new one is
  // in place.
  if (old != nullptr && old != connection) old->SetReceiveCallback(nullptr, nullptr);
  VMachine::SetConnection(connection);
  // The frame history belongs to the previous port; clearing the flag makes the next caught frame
  // refill it.
  m_historySeeded.store(false);
  if (connection == nullptr) return;
  connection->SetReceiveCallback(&NinePinMasterMachine::ReceiveCallback, this);
  if (SinglePortConnection* port = NinePinPort(connection)) {
    // A master turns the port's own replying off. A slave turns it on and passes its kernel mode
    // along.
    port->SetKernelReply(!m_master, m_master ? 0 : GetSettings().kernelMode);
  }
}

uint32_t NinePinMasterMachine::VsyncFrameCount() { return m_frameCount ? m_frameCount() : 0; }

// Rounds the rate to whole frames: 30000/1001 gives 30, with the drop flag telling the two apart.
// A mismatch with the system rate is logged, but the machine's own rate is still what messages are
// coded with.
void NinePinMasterMachine::MachineFrameRate(int32_t* fps, bool* drop) {
  int32_t n = 25, d = 1;
  GetFrameRate(&n, &d, drop);
  *fps = d > 0 ? int32_t(std::lround(double(n) / d)) : 25;
  const FrameRate system = CurrentTimeDomain().GetFrameRate();
  if (*fps != system.GetRoundedRate() || *drop != system.IsDropFrame()) {
    LogMessage("Warning Machine frame rate does not match system frame rate");
  }
}

int64_t NinePinMasterMachine::FrameOf(const SAMPLE64& t) { return FRAME(t).GetValue(); }

void NinePinMasterMachine::EncodeTime(const SAMPLE64& t, uint8_t out[4]) {
  int32_t fps = 25;
  bool drop = false;
  MachineFrameRate(&fps, &drop);
  // An undefined time is sent as 00:00:00:00.
  ninepin::FrameToBcd(t.IsDefined() ? FrameOf(t) : 0, fps, drop, out);
}

bool NinePinMasterMachine::DecodeTime(const uint8_t* bcd, SAMPLE64* t) {
  int32_t fps = 25;
  bool drop = false;
  MachineFrameRate(&fps, &drop);
  int64_t frame = 0;
  // On bad digits *t keeps its value, so the caller must test the result before using it.
  if (!ninepin::BcdToFrame(bcd, fps, drop, &frame)) return false;
  *t = SAMPLE64(FRAME(int32_t(frame)));
  return true;
}

void NinePinMasterMachine::TraceMessage(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  // The text goes through "%s" because it may contain percent signs, which would otherwise be read
  // as format directives. Longer text is cut at 511 characters.
  LogMessage("%s", text);
}

// --- Receiving. ---

int NinePinReceiver::Take(uint8_t byte, int logEvery) {
  // A long pause inside a message means its rest is lost. Dropping the partial bytes makes the new
  // byte a first byte again, which is how the receiver gets back in step.
  if (count > 0 && interByte.ElapsedMicroseconds() > NinePinMasterMachine::kByteGapUs) {
    if (timeouts++ % logEvery == 0) {
      LogMessage("%d, ------ Sony Timeout received=%d, char = %02x E: %02x %02x %02x %02x %02x ",
                 int(GetMillisecondTime()), count, byte, bytes[0], bytes[1], bytes[2], bytes[3], bytes[4]);
    }
    count = 0;
  }
  interByte.Restart();
  if (count == 0) {
    packet.Restart();
    packetTime.Restart();
    std::memset(bytes, 0, sizeof bytes);
  }
  if (count >= ninepin::kMaxMessage) {
    LogMessage("!!! ------- packetChars Overflow");
    return 0;
  }
  bytes[count++] = byte;
  // Header, command and checksum make three bytes, and the low nibble of byte 0 adds the data
  // count. 0x74 needs 4 + 3 = 7 bytes, 0x20 needs 3, and the longest possible message is 15 + 3 =
  // 18.
  if (count < 3 || count < (bytes[0] & 0x0F) + 3) return 0;
  const int length = count;
  count = 0;
  return length;
}

void NinePinMasterMachine::ReceiveByte(uint8_t byte) {
  const int length = m_receiver.Take(byte);
  if (length > 0) MessageReceived(m_receiver.bytes, length, m_receiver);
}

void NinePinMasterMachine::NotifyObserver(bool sent, const uint8_t* bytes, int count) {
  std::lock_guard<std::mutex> lock(m_observerLock);
  if (m_observer) m_observer(sent, bytes, count);
}

void NinePinMasterMachine::MessageReceived(const uint8_t* message, int length, NinePinReceiver& receiver) {
  // Any complete message shows that the other end is alive, so the time-out and the pending reply
  // are cleared before the content is looked at.
  m_timedOut.store(false);
  m_awaitingReply.store(false);
  NotifyObserver(false, message, length);
  const bool good = ninepin::Checksum(message, length - 1) == message[length - 1];
  if (!good) LogMessage("********* Bad Sony CheckSum");
  const int index = ninepin::FindCommand(message[0], message[1]);
  if (index < 0) {
    if (m_unknownCount++ % 200 == 0) {
      LogMessage("Unknown Sony packet received %x %x %s", message[0], message[1], good ? "good" : "bad");
    }
    return;
  }
  const NinePinCommand& entry = ninepin::Commands()[index];
  // The data a row's handlers read must be there.
  if ((message[0] & 0x0F) < ninepin::RequiredDataCount(index)) {
    // Acknowledgements and the like carry nothing to read; the others are refused.
    if (entry.receiveAction == 0 && entry.replyKind <= 1) return;
    LogMessage("Short Sony packet %s: %d data bytes", entry.name, message[0] & 0x0F);
    return;
  }
  if (entry.replyKind != 0) {
    // The reply goes out before the message is acted on, so a slave answers with the state it had
    // before this command, and the controller is not kept waiting by the handling.
    SendReply(entry.replyKind, message, length);
    const int64_t us = receiver.packetTime.ElapsedMicroseconds();
    if (us > 4000) LogMessage("*** Time Sense, time = %d, t2=%d", int(us), int(receiver.packet.ElapsedMicroseconds()));
    // Leaves out the senses that a controller repeats constantly, which would bury the other
    // messages in the trace.
    if (m_receiveTrace.load() && entry.sendAction != 4 && entry.sendAction != 5 && entry.sendAction != 20 &&
        entry.replyKind != 4 && entry.replyKind != 5 && entry.replyKind != 7) {
      TraceMessage("9Pin Received: %s", entry.name);
      if (entry.receiveAction == 14 || entry.receiveAction == 16) {
        const int n = message[0] & 0x0F;
        TraceMessage("speed = %f %x %x %x %x %x", ninepin::GetJogVarSpeed(message + 2, n), message[0], message[1],
                     message[2], message[3], message[4]);
      }
    }
  }
  // A master acts just on rows with reply kind 0, the deck's answers. A slave passes on every
  // message that gets this far.
  if (entry.replyKind == 0 || !m_master) HandleMessage(entry.receiveAction, message, length);
}

void NinePinMasterMachine::HandleMessage(int32_t action, const uint8_t* message, int length) {
  const int count = message[0] & 0x0F;
  (void)length;
  switch (action) {
    case 0:
      return;
    case 30:
      DecodeStatus(message + 2, count);
      return;
    case 31: {
      SetLastIncrementTime(StopwatchMilliseconds());
      SAMPLE64 position;
      if (count < 4 || !DecodeTime(message + 2, &position)) return;
      // A position that changed while the deck counts as stopped arms one report, which the next
      // status reply posts in DecodeStatus. The first reply has nothing to compare with, and the
      // first after a change of device type is not taken as movement.
      if (IsStopped() && m_lastTimeReplyPosition.IsDefined() && position != m_lastTimeReplyPosition &&
          !m_deviceTypeChanged.load()) {
        m_stoppedReportArmed.store(true);
      }
      m_lastTimeReplyPosition = position;
      m_deviceTypeChanged.store(false);
      return;
    }
    case 32: {
      // The table asks for one data byte in this reply, but the type takes two, so the count is
      // checked again. 0x20 and 0x25 give 0x2025.
      if (count < 2) return;
      const int32_t type = message[2] * 256 + message[3];
      SetDeviceType(type);
      if (type != m_lastDeviceType.load()) {
        m_lastDeviceType.store(type);
        m_deviceTypeChanged.store(true);
      }
      return;
    }
    case 33:
      DecodeEditPreset(message + 2, count);
      return;
    default:
      LogMessage("Error unknown Action %d", action);
  }
}

// Reports changes rather than states: the old transport flags are read before the new bytes
// overwrite them, and a report goes out where a flag has newly come on. At most one transport
// report is posted per status reply. The report numbers match the receive actions in the command
// table, such as 7 for play and 12 for rewind.
void NinePinMasterMachine::DecodeStatus(const uint8_t* data, int count) {
  const bool playSpeedBefore = IsPlaying() && !IsVarispeed() && !IsShuttling() && !IsJogging();
  const bool ffBefore = IsFastForwarding(), jogBefore = IsJogging(), stopBefore = IsStopped();
  const bool rewBefore = IsRewinding(), editOnBefore = Bit(4, 4);
  for (int i = 0; i < count && i < 16; ++i) SetStatusByte(i, data[i]);
  Ptr<VMachine> self(this);
  if (IsPlaying() && !IsVarispeed() && !IsShuttling() && !IsJogging() && !playSpeedBefore) {
    PostMachineReport(self, 7, kSourceNinePin);
  } else if (IsRewinding() && !rewBefore) {
    PostMachineReport(self, 12, kSourceNinePin);
  } else if (!IsFastForwarding() || ffBefore) {
    if ((IsStopped() && !stopBefore) || (IsJogging() && !jogBefore)) {
      PostMachineReport(self, 6, kSourceNinePin);
    } else if (!IsStopped() && stopBefore) {
      LogMessage("Changed states from stop to non stop - not detected by any other mode change.");
    }
  } else {
    PostMachineReport(self, 11, kSourceNinePin);
  }
  // Bit 4 of byte 4 is the deck's edit-on flag. Record sets it in advance, so the deck's
  // confirmation is not reported as a second change.
  if (Bit(4, 4) != editOnBefore) {
    LogMessage("Edit on status changed to %d", Bit(4, 4) ? 1 : 0);
    PostMachineReport(self, Bit(4, 4) ? 5 : 4, kSourceNinePin);
  }
  if (IsStopped() && m_stoppedReportArmed.load()) {
    PostMachineReport(self, 1, kSourceNinePin, GetReportedTime());
  }
  if (IsPlaying()) SetSpeedOnly(10000);
  // Cleared even when the deck is not stopped, so an armed report does not outlive one status
  // reply.
  m_stoppedReportArmed.store(false);
  // Comes after the play case, so a status with both bits set ends with speed 0.
  if (IsStopped()) SetSpeedOnly(0);
}

void NinePinMasterMachine::DecodeEditPreset(const uint8_t* data, int count) {
  if (count < 1) return;
  uint8_t b5 = uint8_t(data[0] & 0x7F);
  SetStatusByte(5, b5);
  uint64_t armed = 0;
  // The bytes after the first hold eight tracks each, lowest track in bit 0. A second byte of 0x05
  // arms tracks 0 and 2. A reply of one byte carries no tracks and empties the set.
  for (int i = 1; i < count && i <= 6; ++i) armed |= uint64_t(data[i]) << (8 * (i - 1));
  m_armedTrackSet.store(armed);
  m_editPresetSet.store(data[0] & 0x0F);
}

bool NinePinMasterMachine::IsMachineTrackPreset(int32_t track) {
  if (track < 0 || track > 63) return false;
  // In the standard layout the answer lies in the polled status bytes, here byte 5 for four
  // tracks. The larger layouts use the masks filled by DecodeEditPreset.
  if (SonyStandard()) return track < 4 && Bit(5, track);
  return (m_editPresetSet.load() >> track) & 1;
}

bool NinePinMasterMachine::IsTrackArmed(int32_t track) {
  if (track < 0 || track > 63) return false;
  // Byte 12 covers tracks 0 to 7. It is within reach of the status poll, whose request 0x0E asks
  // for bytes 0 to 13.
  if (SonyStandard()) return track < 8 && Bit(12, track);
  return (m_armedTrackSet.load() >> track) & 1;
}

// --- Replies (slave instances). ---

void NinePinMasterMachine::SendReply(int32_t kind, const uint8_t* request, int length) {
  // A master has nobody to answer, and in kernel mode 1 the card answers, so a reply from here
  // would be a second one.
  if (m_master || GetSettings().kernelMode == 1) return;
  uint8_t out[ninepin::kMaxMessage] = {};
  int n = 0;
  // A length of 3 is a message without data; its third byte is the checksum and must not be read
  // as an argument.
  const uint8_t data0 = (request[0] & 0x0F) >= 1 && length > 3 ? request[2] : 0;
  switch (kind) {
    case 2: {
      const int64_t type = GetDeviceType();
      // Type 0x2025 goes out as 12 11 20 25 with checksum 0x68.
      out[0] = 0x12, out[1] = 0x11, out[2] = uint8_t(type >> 8), out[3] = uint8_t(type);
      n = 4;
      break;
    }
    case 3:
    case 4:
    case 5:
    case 8: {
      out[0] = 0x74;
      SAMPLE64 t;
      if (kind == 3) {
        // An argument of 2 in the low two bits is answered as VITC time, other values as LTC time;
        // the position sent is the same.
        out[1] = (data0 & 0x03) == 0x02 ? 0x06 : 0x04;
        t = GetCurrentTime();
      } else if (kind == 4) {
        out[1] = 0x10, t = GetInPoint();
      } else if (kind == 5) {
        out[1] = 0x11, t = GetOutPoint();
      } else {
        out[1] = 0x31;
        t = GetPrerollTime();
        LogMessage("Preroll Time sense, %02x", data0);
      }
      EncodeTime(t, out + 2);
      n = 6;
      break;
    }
    case 6: {
      uint8_t status[16];
      EncodeStatus(status);
      // The argument packs the first status byte into the high nibble and the number of bytes into
      // the low one: 0x0E is 14 bytes from byte 0, answered with the header 0x7E 0x20.
      const int start = data0 >> 4;
      int count = data0 & 0x0F;
      if (start + count > 16) count = 16 - start;  // only 16 status bytes exist
      out[0] = uint8_t(0x70 + count), out[1] = 0x20;
      std::memcpy(out + 2, status + start, size_t(count));
      n = 2 + count;
      break;
    }
    case 7:
      out[0] = 0x71, out[1] = 0x36, out[2] = 0;
      n = 3;
      break;
    case 9: {
      const int start = data0 >> 4;
      int count = (data0 & 0x08) ? 7 : (data0 & 0x07);
      if (start >= 16) {
        LogMessage("Error: Sony REPLY_EDIT_PRESET: bad data offset %d", start);
        return;
      }
      uint8_t preset[7];
      GetEditPresetData(preset);
      // The standard layout's edit preset is two bytes, the edit-preset byte and the
      // record-preset tracks 0..7, as Edit Preset carries them and as the card answers
      // from the reply data in kernel mode; the 24- and 48-track layouts have seven.
      int held = 7;
      if (SonyStandard()) {
        preset[1] = GetArmedTracksNibble();
        held = 2;
      }
      // A start beyond the data must be caught first, since held - start would go negative and
      // become a huge size in memcpy. With the standard layout, argument 0x07 asks for seven bytes
      // from 0 and gets two, under header 0x72.
      if (start >= held) count = 0;
      else if (start + count > held) count = held - start;
      out[0] = uint8_t(0x70 + count), out[1] = 0x30;
      std::memcpy(out + 2, preset + start, size_t(count));
      n = 2 + count;
      break;
    }
    default:
      out[0] = 0x10, out[1] = 0x01;
      n = 2;
  }
  // The checksum covers the n bytes written so far and takes the next place, hence n + 1 bytes
  // sent.
  out[n] = ninepin::Checksum(out, n);
  SendBytes(out, n + 1);
}

// The reverse of DecodeStatus for slave instances: it builds the 16 bytes from the machine's
// current state. Bytes not set below stay zero.
void NinePinMasterMachine::EncodeStatus(uint8_t s[16]) {
  std::memset(s, 0, 16);
  s[0] = uint8_t((IsLocal() ? 0x01 : 0) | (IsIndicator8() ? 0x10 : 0) | (IsTapeOut() ? 0x20 : 0));
  // A transport that stands still is neither playing nor varispeeding for the controller.
  const bool moving = GetSpeed() != 0;
  const bool varispeed = moving && IsVarispeed();
  const bool playBit = IsPlaying() || (GetSettings().playAndVarispeed != 0 && varispeed);
  s[1] = uint8_t((IsTapeOut() ? 0 : 0x80) | (IsStopped() ? 0x20 : 0) | (IsRewinding() ? 0x08 : 0) |
                 (IsFastForwarding() ? 0x04 : 0) | (IsRecording() ? 0x02 : 0) | (playBit ? 0x01 : 0));
  // Bit 7 comes on once play has lasted more than 45 fields, so a controller does not see it in
  // the first moments after Play.
  s[2] = uint8_t((IsCued() ? 0x01 : 0) | (IsForward() ? 0 : 0x04) | (varispeed ? 0x08 : 0) |
                 (IsJogging() ? 0x10 : 0) | (IsShuttling() ? 0x20 : 0) | (IsNearPlaySpeed() ? 0x40 : 0) |
                 (IsPlaying() && GetFieldsSincePlay() > 45 ? 0x80 : 0));
  s[3] = uint8_t((HasInPoint() ? 0x01 : 0) | (HasOutPoint() ? 0x02 : 0));
  s[4] = uint8_t(IsRecording() ? 0x10 : 0);
  s[5] = GetEditPresetStatusByte();
  s[12] = GetArmedTracksNibble();
}

// Bit 6 accompanies any content: 0x03 gives 0x43, and 0x13 gives 0x53. With neither tracks nor bit
// 4 set the byte is 0.
uint8_t NinePinMasterMachine::GetEditPresetStatusByte() {
  const uint8_t nibble = uint8_t(m_status[5].load() & 0x0F);
  if (m_status[5].load() & 0x10) return uint8_t(nibble | 0x50);
  return nibble ? uint8_t(nibble | 0x40) : 0;
}

uint8_t NinePinMasterMachine::GetArmedTracksNibble() { return uint8_t(m_armedTrackSet.load() & 0x0F); }

void NinePinMasterMachine::GetEditPresetData(uint8_t out[7]) {
  out[0] = GetEditPresetStatusByte();
  const uint64_t armed = m_armedTrackSet.load();
  for (int i = 0; i < 6; ++i) out[1 + i] = uint8_t((armed >> (8 * i)) & 0x0F);
}

// --- Sending. ---

bool NinePinMasterMachine::SendBytes(const uint8_t* bytes, int count) {
  // The observer is told before the connection is looked up, so it sees messages even when none is
  // attached and the send returns false.
  NotifyObserver(true, bytes, count);
  VConnection* c = GetConnection();
  return c != nullptr && c->Send(bytes, count);
}

// Sends at once, bypassing the queue, so the caller has to keep the gap between sends. The lock
// keeps messages from different callers whole and also guards the locate target.
void NinePinMasterMachine::SendCommand(int32_t action, int32_t count, const uint8_t* data) {
  std::lock_guard<std::mutex> lock(m_sendLock);
  m_lastSend.Restart();
  m_anySent.store(true);
  const int index = ninepin::FindSendAction(action);
  if (index < 0) return;
  if (count < 0) count = 0;
  // The count shares byte 0 with the group and has four bits. The buffer of 18 is two header
  // bytes, 15 of data and the checksum.
  if (count > 15) count = 15;
  if (action == ninepin::kSendTimeSense) m_timeSense.Restart();
  const NinePinCommand& entry = ninepin::Commands()[index];
  uint8_t out[18] = {};
  // The table's own count is replaced by the real one. A cue-up to 00:01:00:00 goes out as 24 31
  // 00 00 01 00 with checksum 0x56.
  out[0] = uint8_t((entry.byte0 & 0xF0) | count);
  out[1] = entry.byte1;
  if (count > 0 && data != nullptr) std::memcpy(out + 2, data, size_t(count));
  out[count + 2] = ninepin::Checksum(out, count + 2);
  // The deadline runs from the oldest send still unanswered: later sends do not push it back.
  if (!m_awaitingReply.exchange(true)) m_replySentMs.store(StopwatchMilliseconds());
  if (m_sendTrace.load() && action != ninepin::kSendTimeSense && action != ninepin::kSendDeviceType &&
      action != ninepin::kSendEditPresetSense) {
    TraceMessage("9Pin Sent: (%s) : %s %x: %x %x %x", NinePinNarrow(GetName()).c_str(), entry.name, count, out[2], out[3],
                 out[4]);
  }
  SendBytes(out, count + 3);
  // Status, time and device-type requests run in the background and must not count as the last
  // command; otherwise Locate would forget within a few fields that a cue-up was just sent.
  if (action != ninepin::kSendStatusSense && action != ninepin::kSendTimeSense &&
      action != ninepin::kSendDeviceType) {
    m_lastWasCueUp.store(action == ninepin::kSendCueUp);
    m_lastCommand.Restart();
  }
}

// Stores a copy of the data for PollStep to send later. Data beyond kMaxData bytes is cut off, and
// false means the queue was full.
bool NinePinMasterMachine::QueueCommand(int32_t action, const uint8_t* data, int32_t count) {
  NinePinCommandQueue::Entry e;
  e.action = action;
  e.count = count < 0 ? 0 : (count > NinePinCommandQueue::kMaxData ? NinePinCommandQueue::kMaxData : count);
  if (data != nullptr && e.count > 0) std::memcpy(e.data, data, size_t(e.count));
  return m_queue.Push(e, GetName());
}

bool NinePinMasterMachine::QueueCommandFirst(int32_t action, const uint8_t* data, int32_t count) {
  NinePinCommandQueue::Entry e;
  e.action = action;
  e.count = count < 0 ? 0 : (count > NinePinCommandQueue::kMaxData ? NinePinCommandQueue::kMaxData : count);
  if (data != nullptr && e.count > 0) std::memcpy(e.data, data, size_t(e.count));
  return m_queue.PushFirst(e, GetName());
}

// Called once per ProcessVsync. It handles the time-out first, then takes one command, adds a poll
// if one is due, and sends what it took.
void NinePinMasterMachine::PollStep() {
  const bool sendAllowed = !m_anySent.load() || m_lastSend.ElapsedMicroseconds() >= kSendGapUs;
  if (m_timedOut.load()) {
    // While the deck is silent, a device-type request goes out once in kTimedOutTicks calls. Any
    // answer clears the flag in MessageReceived.
    if (sendAllowed && m_timedOutTicks > kTimedOutTicks - 1) {
      m_timedOutTicks = 0;
      SendCommand(ninepin::kSendDeviceType, 0, nullptr);
    }
    ++m_timedOutTicks;
    // Commands given while the deck is silent are thrown away, so it does not run through a
    // backlog when it comes back.
    m_queue.Clear();
    return;
  }
  m_timedOutTicks = 0;
  if (m_awaitingReply.load() && StopwatchMilliseconds() - m_replySentMs.load() >= kReplyTimeoutMs) {
    m_timedOut.store(true);
    m_awaitingReply.store(false);
    return;
  }
  ++m_pollCount;
  NinePinCommandQueue::Entry popped;
  bool have = sendAllowed && m_queue.Pop(&popped);
  // In edit-off mode 0 the deck is also switched to EE. The extra command joins the back of the
  // queue and goes out in a later call.
  if (have && popped.action == ninepin::kSendEditOff && GetSettings().editOffMode == 0) {
    QueueCommand(GetSettings().recordMode == 0 ? ninepin::kSendFullEEOn : ninepin::kSendSelectEEOn);
  }
  // Calls 7, 14, 21 and so on ask for status; calls 11, 22, 33 ask for edit presets unless the
  // layout is standard. On call 77 both are due and status wins. Polls join the back of the queue,
  // so waiting commands go first.
  if (m_pollCount % kStatusPollEvery == 0) {
    const uint8_t data = 0x0E;
    QueueCommand(ninepin::kSendStatusSense, &data, 1);
  } else if (m_pollCount % kEditPresetPollEvery == 0 && !SonyStandard()) {
    const uint8_t data = 0x07;
    QueueCommand(ninepin::kSendEditPresetSense, &data, 1);
  }
  // A poll queued on an otherwise idle line goes out with this field.
  if (!have && sendAllowed) have = m_queue.Pop(&popped);
  if (have) SendCommand(popped.action, popped.count, popped.data);
}

// Asks for the deck's time in one of three ways: from the LTC machine, through the card's block,
// or with a message of its own. It sends directly, as a request left waiting in the queue would
// return a time for the wrong field.
void NinePinMasterMachine::TimeSenseStep(int32_t tick, int64_t stamp) {
  const MachineSettings s = GetSettings();
  const uint8_t data = s.timecodeSource == 1 ? 2 : (s.timecodeSource == 2 ? 3 : 1);
  SinglePortConnection* port = NinePinPort(GetConnection());
  plat::CardTimecodeBlock* block = port != nullptr ? port->GetKernelPortBlock() : nullptr;
  if (s.timecodeSource == 3) {
    // Source 3 does not need the deck's answer, so the card's own request is switched off too.
    if (block != nullptr) block->senseCountdown = 0;
    if (!m_ltcMachine) m_ltcMachine = PciCommsCard().GetLtcMachine();
    if (!m_ltcMachine) return;
    const SAMPLE64 position = m_ltcMachine->GetPlayHeadAt(tick, stamp);
    std::lock_guard<std::recursive_mutex> lock(PositionLock());
    SetReportedPosition(position, stamp, tick);
    return;
  }
  if (block != nullptr && g_permitDriverTimecodeSense.load()) {
    block->senseData = data;
    block->senseCountdown = 10;
    return;
  }
  const bool sendAllowed = !m_anySent.load() || m_lastSend.ElapsedMicroseconds() >= kSendGapUs;
  // A request sent late in the field would be answered too late to belong to it, so it is skipped,
  // and one skip in twenty is logged.
  if (GetMillisecondTime() - stamp < kTimeSenseWindowMs) {
    if (sendAllowed) SendCommand(ninepin::kSendTimeSense, 1, &data);
  } else if (m_lateTimeSense++ % 20 == 0) {
    LogMessage("Cant send tc request - too late %lld", static_cast<long long>(GetMillisecondTime() - stamp));
  }
}

plat::CardTimecodeBlock* NinePinMasterMachine::KernelBlockOf(VConnection* connection) {
  SinglePortConnection* port = NinePinPort(connection);
  return port != nullptr ? port->GetKernelPortBlock() : nullptr;
}

void NinePinMasterMachine::ReadKernelTimecode(int32_t tick, int64_t msTime) {
  ReadKernelTimecodeOf(GetConnection(), tick, msTime);
}

void NinePinMasterMachine::ReadKernelTimecodeOf(VConnection* connection, int32_t tick, int64_t msTime) {
  plat::CardTimecodeBlock* block = KernelBlockOf(connection);
  // A count of 0 means that no time has been caught yet; position and speed then stay as they are.
  if (block == nullptr || block->caughtCount == 0) return;
  const int32_t speed = GetSpeed();
  const bool running = (IsPlaying() || IsVarispeed() || (speed > 5000 && speed < 15000)) && !IsJogging() &&
                       !IsShuttling() && speed != 0;
  // At a steady speed the frame is worked out from the tick, two ticks to a frame, less the
  // block's offset. When jogging, shuttling, winding or standing, that relation does not hold and
  // the caught frame is used.
  const int32_t frame = running ? tick / 2 - block->frameOffset : block->caughtFrame;
  {
    // A caught time belongs to the field it was caught in: the extrapolation to this
    // field starts there, so a winding tape is not reported a frame or two behind.
    const bool caughtNow = !running && block->caughtCount > 0 && block->caughtCount <= tick &&
                           tick - block->caughtCount < 50 && block->caughtStamp > 0;
    std::lock_guard<std::recursive_mutex> lock(PositionLock());
    SetReportedPosition(SAMPLE64(FRAME(frame)), caughtNow ? block->caughtStamp : msTime,
                        caughtNow ? block->caughtCount : tick);
  }
  const size_t at = size_t((tick / 2) % 16);
  // The speed is the distance over the last four frames: a history that does not hold
  // this deck's frames yet (the first frame caught, the first after a cue-up or locate,
  // after a time-out or on another port) starts full of the frame caught, so the first
  // speed is 0 rather than the distance from wherever the history stood.
  if (!m_historySeeded.exchange(true) || connection != m_historyConnection) {
    m_history.fill(frame);
    m_historyConnection = connection;
  }
  m_history[at] = frame;
  // Adding 12 in a ring of 16 steps back four slots without a negative index.
  const int32_t fourBack = m_history[(at + 12) % 16];
  const int32_t oneBack = m_history[(at + 15) % 16];
  // Four frames covered in four slots give 4 * 10000 / 4 = 10000, play speed; eight give 20000.
  SetSpeedOnly(FRAME::Distance(FRAME(frame), FRAME(fourBack)) * 10000 / 4);
  const int32_t step = FRAME::Distance(FRAME(frame), FRAME(oneBack)) * 10000;
  m_lastStep.store(step);
  // The last four slots being equal means that the deck stood still, and a changed step means that
  // it has just moved. That posts one position report, unless this machine is itself the timecode
  // master.
  if (step != m_previousStep && !IsTimecodeMaster() && oneBack == m_history[(at + 14) % 16] &&
      oneBack == m_history[(at + 13) % 16] && oneBack == m_history[(at + 12) % 16]) {
    PostMachineReport(Ptr<VMachine>(this), 1, kSourceNinePinPosition, SAMPLE64(FRAME(frame)));
  }
  m_previousStep = step;
}

void NinePinMasterMachine::ProcessVsync(int64_t msTime, int32_t tick, const SAMPLE64& masterTime) {
  if (GetCommandHoldOff() > 0) SetCommandHoldOff(GetCommandHoldOff() - 1);
  VMachine::ProcessVsync(msTime, tick, masterTime);
  // Before the timecode is read, because PollStep may find the deck timed out in this very call,
  // and then the block must not be used.
  PollStep();
  if (!m_timedOut.load()) {
    ReadKernelTimecode(tick, msTime);
  } else {
    m_historySeeded.store(false);  // the deck may be anywhere when it answers again
  }
}

void NinePinMasterMachine::FollowMasterTime(int32_t tick, int64_t msTime, const SAMPLE64& masterTime) {
  (void)masterTime;
  if (m_master && !m_timedOut.load()) TimeSenseStep(tick, msTime);
}

void NinePinMasterMachine::ChaseTo(const SAMPLE64& masterTime, const Ptr<VMachine>& master, int64_t msTime,
                                   int32_t tick) {
  // Without a fresh history the position is not known, and chasing would act on a stale one.
  // Locate, a new port and a time-out all lead here.
  if (m_master && (!m_historySeeded.load() || m_timedOut.load())) return;
  VMachine::ChaseTo(masterTime, master, msTime, tick);
}

void NinePinMasterMachine::RequestDeviceType() { QueueCommand(ninepin::kSendDeviceType); }

int NinePinMasterMachine::GetFieldsSincePlay() { return int(2 * VsyncFrameCount() - m_playStartField.load()); }

// --- Transport. ---

bool NinePinMasterMachine::Play() {
  // Vsync counts frames, so doubling gives fields; GetFieldsSincePlay subtracts this value.
  m_playStartField.store(2 * VsyncFrameCount());
  if (GetChaseMode() == kMachineChases) {
    const uint8_t zero = 0;
    QueueCommand(ninepin::kSendChase, &zero, 1);
  } else {
    QueueCommand(ninepin::kSendPlay);
  }
  LeaveRecord();
  // The state is set without waiting for the deck. Later status replies correct it if the deck did
  // something else.
  SetTransport(kModePlay, 10000);
  SetCommandHoldOff(GetSettings().settingA);
  return true;
}

bool NinePinMasterMachine::Stop() {
  const int32_t mode = GetStopMode();
  if (mode == kStop || mode == kStopAndLocate) {
    // Cue-ups and winds still waiting at the back are dropped, so the Stop does not queue behind
    // them.
    PurgeMotionCommands();
    QueueCommand(ninepin::kSendStop);
  } else if (mode == kPause || mode == kPauseAndLocate) {
    PurgeMotionCommands();
    const uint8_t zero = 0;
    // A jog with speed byte 0 decodes to speed 0: the deck holds a still picture instead of
    // stopping.
    QueueCommand(ninepin::kSendJogFwd, &zero, 1);
    SetSpeedOnly(0);
  } else {
    LogMessage("Unknown STOP command for machine %s", NinePinNarrow(GetName()).c_str());
  }
  LeaveRecord();
  SetTransport(kModeStop, 0);
  return true;
}

bool NinePinMasterMachine::Record(const SAMPLE64& inTime) {
  (void)inTime;
  // Without armed tracks nothing is queued, the state stays as it was, and the caller gets false.
  if (!AreTracksArmed()) return false;
  SetTransport(kModeRecord, 10000);
  // With a nonzero user value the deck is just switched to EE; no Edit On is sent.
  if (GetUserValue() != 0) {
    QueueCommand(GetSettings().recordMode == 0 ? ninepin::kSendFullEEOn : ninepin::kSendSelectEEOn);
  } else {
    SetStatusByte(4, uint8_t(m_status[4].load() | 0x10));
    QueueCommand(ninepin::kSendEditOn);
  }
  return true;
}

bool NinePinMasterMachine::StopRecord(const SAMPLE64& outTime) {
  (void)outTime;
  if (!IsRecording()) return true;
  // Goes to the front of the queue, as each command sent before it would lengthen the recording.
  // In edit-off mode 2 a Play ends the recording instead of Edit Off.
  QueueCommandFirst(GetSettings().editOffMode == 2 ? ninepin::kSendPlay : ninepin::kSendEditOff);
  SetTransport(kModePlay, GetSpeed());
  return true;
}

bool NinePinMasterMachine::ReversePlay() {
  SetTransport(kModeVarispeed, -10000);
  return true;
}

// Zero becomes Stop, which also applies the stop mode, and an unchanged speed sends nothing. For
// -5000 the deck gets Var Rev with byte 54, about 0.487 of play, while the machine state keeps the
// exact -5000.
bool NinePinMasterMachine::Varispeed(int32_t speed) {
  if (speed == 0) return Stop();
  if (speed == GetSpeed()) return true;
  PurgeMotionCommands();
  const uint8_t b = ninepin::EncodeSpeedByte(speed);
  QueueCommand(speed > 0 ? ninepin::kSendVarFwd : ninepin::kSendVarRev, &b, 1);
  LeaveRecord();
  SetTransport(kModeVarispeed, speed);
  return true;
}

bool NinePinMasterMachine::Shuttle(int32_t speed) {
  if (speed == 0) return Stop();
  if (speed == GetSpeed()) return true;
  PurgeMotionCommands();
  const uint8_t b = ninepin::EncodeSpeedByte(speed);
  QueueCommand(speed > 0 ? ninepin::kSendShuttleFwd : ninepin::kSendShuttleRev, &b, 1);
  LeaveRecord();
  SetTransport(kModeShuttle, speed);
  return true;
}

// Unlike Varispeed and Shuttle, it sends again for an unchanged speed. A forward jog leaves record
// mode untouched; a reverse one ends it.
bool NinePinMasterMachine::Jog(int32_t speed) {
  if (speed == 0) return Stop();
  PurgeMotionCommands();
  const uint8_t b = ninepin::EncodeSpeedByte(speed);
  QueueCommand(speed > 0 ? ninepin::kSendJogFwd : ninepin::kSendJogRev, &b, 1);
  if (speed < 0) LeaveRecord();
  SetTransport(kModeJog, speed);
  return true;
}

// Does not set the transport mode itself; the deck's next status reply does, and DecodeStatus then
// posts the report.
bool NinePinMasterMachine::FastForward() {
  PurgeMotionCommands();
  QueueCommand(ninepin::kSendFastFwd);
  LeaveRecord();
  return true;
}

bool NinePinMasterMachine::Rewind() {
  PurgeMotionCommands();
  QueueCommand(ninepin::kSendRewind);
  LeaveRecord();
  return true;
}

bool NinePinMasterMachine::Eject() {
  QueueCommand(ninepin::kSendEject);
  LeaveRecord();
  return true;
}

// Queues a cue-up to the target plus the machine's offset. Nothing here waits for arrival.
bool NinePinMasterMachine::Locate(const SAMPLE64& target) {
  SetSpeedOnly(0);
  const SAMPLE64 t = target + GetOffset();
  {
    std::lock_guard<std::mutex> lock(m_sendLock);
    // Repeats of the same target within a second are swallowed as successes, provided that the
    // last real command sent was a cue-up. Any Play or Stop sent in between lets the same target
    // through again.
    if (m_lastLocateTarget.IsDefined() && t == m_lastLocateTarget && m_lastWasCueUp.load() &&
        m_lastCommand.ElapsedMilliseconds() < 1000) {
      if (m_identicalLocates++ % 100 == 0) {
        LogMessage("%s: Just sent an identical command - exiting %lld", NinePinNarrow(GetName()).c_str(),
                   static_cast<long long>(FRAME(t).GetValue()));
      }
      return true;
    }
  }
  uint8_t bcd[4];
  EncodeTime(t, bcd);
  PurgeMotionCommands();
  QueueCommand(ninepin::kSendCueUp, bcd, 4);
  {
    std::lock_guard<std::mutex> lock(m_sendLock);
    m_lastLocateTarget = t;
  }
  // The jump would otherwise show up as an enormous speed, and ChaseTo waits until the history is
  // filled anew.
  m_historySeeded.store(false);
  LeaveRecord();
  return true;
}

// Sends the presets in the byte layout that DecodeEditPreset reads. Switching off sends all zeros,
// without the 0x40 mark that the first byte carries when on.
bool NinePinMasterMachine::ArmPresetTracks(bool on) {
  VMachine::ArmPresetTracks(on);
  uint8_t data[7] = {};
  if (on) {
    uint8_t b0 = 0x40;
    for (int t = 0; t < 4; ++t) b0 = uint8_t(b0 | (IsEditPresetTrack(t) ? 1 << t : 0));
    if (VMachine::GetPresetFlag()) b0 |= 0x10;
    data[0] = b0;
    for (int t = 0; t < 48; ++t) {
      // Track 9 lands in data[1 + 1], bit 1, so data[2] gains 0x02.
      if (IsRecordPresetTrack(t)) data[1 + t / 8] = uint8_t(data[1 + t / 8] | (1 << (t % 8)));
    }
  }
  // The standard layout takes the first two bytes, which limits it to record tracks 0 to 7; the
  // others get all 48.
  QueueCommand(ninepin::kSendEditPreset, data, SonyStandard() ? 2 : 7);
  return true;
}
