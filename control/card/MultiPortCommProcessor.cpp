/*
 * Connects the program to the channels of the communications card, using a receive thread that
 * polls the card's events and hands bytes and MIDI timecode to registered handlers, and a vsync
 * thread that runs the vsync service. Initialise opens the card, sets up each channel and shares
 * the memory block before it starts the threads; Shutdown sets the stop flag and wakes both
 * threads before it waits for them. One recursive lock guards connections and handlers, and the
 * receive thread holds it while it calls back. The shared block is reached through an atomic
 * pointer that is null while nothing is shared, so callers of its accessors must expect null.
 */
#include "control/card/MultiPortCommProcessor.h"

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "base/Log.h"
#include "control/card/CommsCardDriver.h"
#include "control/machines/LTCGeneratorMachine.h"
#include "control/machines/LTCMachine.h"
#include "runtime/TimeDomain.h"
#include "runtime/VUI.h"

namespace {

// The most ServePort takes from a port in one go; the buffer passed to it must be at least this
// long.
constexpr int kReceiveSize = 2048;

struct PortNames {
  const char16_t* shortName;
  const char16_t* longName;
};

// Indexed by card channel, which is not the VTR number: channel 0 is VTR 9 and channel 2 is VTR 1.
// The MIDI entries must stay at 6 and 7, the channels GetPortKind tests for.
constexpr PortNames kPortNames[plat::kCardChannels] = {
    {u"VTR 9", u"Extended 9-Pin VTR 9"},   {u"VTR 10", u"Extended 9-Pin VTR 10"},
    {u"VTR 1", u"Standard 9-Pin VTR 1"},   {u"VTR 2", u"Standard 9-Pin VTR 2"},
    {u"VTR 3", u"Standard 9-Pin VTR 3"},   {u"VTR 4", u"Standard 9-Pin VTR 4"},
    {u"MIDI 1", u"Standard MIDI Port 1"},  {u"MIDI 2", u"Standard MIDI Port 2"},
    {u"VTR 5", u"Extended 9-Pin VTR 5"},   {u"VTR 6", u"Extended 9-Pin VTR 6"},
    {u"VTR 7", u"Extended 9-Pin VTR 7"},   {u"VTR 8", u"Extended 9-Pin VTR 8"},
};

bool ValidChannel(int channel) { return channel >= 0 && channel < plat::kCardChannels; }

// Called from ConnectPort alone, so a port's block keeps the frame rate that was current when the
// port was connected. The block is null while memory is not shared, and the rate is then not
// recorded.
void FillPortBlockRate(plat::CardTimecodeBlock* block) {
  if (block == nullptr) return;
  const FrameRate rate = CurrentTimeDomain().GetFrameRate();
  block->fps = uint8_t(rate.GetRoundedRate());
  block->drop = rate.IsDropFrame() ? 1 : 0;
}

}  // namespace

// The vsync thread: waits on the card's video-line event and runs the vsync service
// for each field.
class MultiPortCommProcessor::VsyncThread : public PausableAutoThread {
 public:
  explicit VsyncThread(MultiPortCommProcessor& processor) : PausableAutoThread("MpcThread", 15), m_p(processor) {}
  // Stopped here, while DoWork and m_p still exist; left to the base destructor, the thread could
  // call into a part of the object already destroyed.
  ~VsyncThread() override { Stop(); }

 protected:
  // The event is fetched anew on each pass, and the local shared pointer keeps it alive through
  // the wait even if the driver lets go of its own.
  void DoWork() override {
    const std::shared_ptr<plat::CardEvent> vsync = TheCommsCardDriver().GetVsyncEvent();
    // Stopping, or nothing to wait for: the loop waits out its interval (below) on the
    // thread's own wake, which Stop, Pause and Start cut short. The processor's wake stays
    // set once Shutdown has set it, so a wait on it would return at once and this
    // real-time thread would spin until Stop reached it, keeping its core from the thread
    // that is stopping it.
    if (Idle(vsync)) return;
    if (!vsync->Wait(1000)) return;
    // Reset before the service runs, so that a field arriving during the service sets the event
    // again and is seen on the next pass. Reset afterwards, that field would be lost.
    vsync->Reset();
    // Shutdown sets this same event to end the wait, so the flag is tested again lest that wake be
    // taken for a field.
    if (!m_p.m_stop.load()) m_p.ProcessVsyncEvent();
  }
  // No pause between passes while there is an event, since DoWork then does its own waiting.
  uint32_t GetWorkInterval() override { return Idle(TheCommsCardDriver().GetVsyncEvent()) ? 5000 : 0; }
  uint32_t GetPausedInterval() override { return 100; }

 private:
  bool Idle(const std::shared_ptr<plat::CardEvent>& vsync) const {
    return m_p.m_stop.load() || !m_p.m_cardPresent.load() || !vsync;
  }

  MultiPortCommProcessor& m_p;
};

MultiPortCommProcessor& PciCommsCard() {
  static MultiPortCommProcessor processor;
  return processor;
}

MultiPortCommProcessor::MultiPortCommProcessor()
    : Live(this, &MultiPortCommProcessor::ThreadEntry), m_wake(std::make_shared<plat::CardEvent>()) {
  // The access object is made first, so it outlives the process-wide processor.
  TheCommsCardDriver();
  // Only made here; Initialise starts it, and only if m_vsyncThreadRuns is set.
  m_vsyncThread = std::make_unique<VsyncThread>(*this);
}

// Works with or without an earlier Shutdown. The flag and the wake come first because Live::Stop
// waits without limit. Both threads are gone before the block and the connections they use are
// freed.
MultiPortCommProcessor::~MultiPortCommProcessor() {
  m_stop.store(true);
  if (m_wake) m_wake->Set();
  m_vsyncThread.reset();
  Live::Stop();
  StopMemorySharing();
  std::lock_guard<std::recursive_mutex> lock(m_connectionLock);
  // Deletes just the connections still in the table; DisconnectPort has already taken the others
  // out.
  for (SinglePortConnection*& c : m_connections) {
    delete c;
    c = nullptr;
  }
}

uint32_t MultiPortCommProcessor::ThreadEntry(void* self) {
  // The pointer is the one the constructor gave Live as a MultiPortCommProcessor, so the cast back
  // from void must name that same type.
  static_cast<MultiPortCommProcessor*>(self)->ThreadRoutine();
  return 0;
}

// Gives 2 for the MIDI channels and 1 for every other number, even one out of range, so callers
// check the channel first.
int MultiPortCommProcessor::GetPortKind(int channel) { return channel == 6 || channel == 7 ? 2 : 1; }

const char16_t* MultiPortCommProcessor::GetPortName(int channel) const {
  if (!ValidChannel(channel)) return nullptr;
  // The result points into the stored string or at a literal. A later SetPortName on this channel
  // can make a stored one invalid, so copy it if it must last.
  return m_portNames[size_t(channel)].empty() ? kPortNames[channel].shortName : m_portNames[size_t(channel)].c_str();
}

const char16_t* MultiPortCommProcessor::GetPortDescription(int channel) const {
  if (!ValidChannel(channel)) return nullptr;
  return m_portDescriptions[size_t(channel)].empty() ? kPortNames[channel].longName
                                                     : m_portDescriptions[size_t(channel)].c_str();
}

void MultiPortCommProcessor::SetPortName(int channel, const std::u16string& name) {
  // Keeps the first 7 UTF-16 units: "Machine 12" becomes "Machine". An empty name brings the
  // built-in one back.
  if (ValidChannel(channel)) m_portNames[size_t(channel)] = name.substr(0, 7);
}

void MultiPortCommProcessor::SetPortDescription(int channel, const std::u16string& description) {
  if (ValidChannel(channel)) m_portDescriptions[size_t(channel)] = description.substr(0, 63);
}

// --- Start and stop. ---

bool MultiPortCommProcessor::Initialise(bool triLevelWanted) {
  LogMessage("pciCommsCard.Initialise task = %d", int(gettid()));
  CommsCardDriver& driver = TheCommsCardDriver();
  m_cardPresent.store(driver.OpenDevice());
  if (!m_cardPresent.load()) {
    LogMessage("Could not find comms card");
    return false;
  }
  // An earlier Shutdown leaves both set; uncleared, the new receive thread would return at once.
  m_stop.store(false);
  m_wake->Reset();
  if (!driver.ReadVersion(&m_driverVersion, &m_boardRevision)) LogMessage("Error - didnt read driver version");
  // Needs both the board and the request: revision 3 stays in mode 1 even when tri-level is
  // wanted.
  const bool triLevel = m_boardRevision >= 4 && triLevelWanted;
  const double rate = CurrentTimeDomain().GetFrameRate().AsDouble();
  driver.InitLtc(triLevel ? 2 : 1, rate);
  for (int channel = 0; channel < plat::kCardChannels; ++channel) {
    if (GetPortKind(channel) == 2) {
      // 31250 baud is the standard MIDI rate; the 38400 below is that of Sony 9-pin machine
      // control.
      driver.SetBaudRate(channel, 31250);
      driver.SetReadNotify(channel, channel == 6 ? plat::kModeMidiSync1 : plat::kModeMidiSync2);
      driver.SetParity(channel, 0);
    } else {
      driver.SetBaudRate(channel, 38400);
      driver.SetReadNotify(channel, plat::kModeSonyPacket);
      driver.SetParity(channel, 1);
    }
    driver.SetOneStopBit(channel);
    driver.SetWordLength8(channel);
    driver.SetReceiveInterrupt(channel);
    driver.SetTransmitInterrupt(channel);
  }
  // A false from here differs from the one above: the card is open, its channels are set up and
  // m_cardPresent stays true, but no memory is shared and neither thread runs.
  if (m_driverVersion < 159) {
    UserWarning(u"Comms card driver is too old. Require version 159 or later");
    return false;
  }
  driver.CommsCardSetDriverDebug(true, 0);
  driver.CommsCardStartVsyncEvents(true, 0, triLevel, rate);
  if (m_driverVersion <= 80) {
    LogMessage("WARNING- Old comms driver");
    driver.SetReadNotify(0, 1);
  } else if (m_driverVersion >= 124) {
    // A failure here does not stop the start; the block accessors simply go on returning null.
    if (!StartMemorySharing()) LogMessage("Error");
  }
  driver.OpenMidiSyncEvent(6);
  driver.OpenMidiSyncEvent(7);
  // What the ports hold from before goes now, before the thread starts: drained by the
  // thread itself, bytes a port connected meanwhile had received would go with it.
  DrainAllPorts();
  // After a Shutdown, Live makes a fresh thread here, so Initialise can follow Shutdown.
  Live::Start();
  if (m_vsyncThreadRuns) m_vsyncThread->Start();
  return true;
}

bool MultiPortCommProcessor::Shutdown() {
  // The flag is set before either wake, so a thread that wakes finds it set. The card itself stays
  // open and connections stay in the table.
  m_stop.store(true);
  if (m_wake) m_wake->Set();
  if (const auto vsync = TheCommsCardDriver().GetVsyncEvent()) vsync->Set();
  m_vsyncThread->Stop();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  CommsCardDriver& driver = TheCommsCardDriver();
  if (m_cardPresent.load()) {
    driver.CommsCardSetDriverDebug(false, 0xFFFF);
    LogMessage("\nDisabling time code for comms card");
    driver.StopTimecodeChip();
    StopMemorySharing();
  }
  Live::Stop();
  LogMessage("MultiPortCommProcessor::Shutdown");
  return true;
}

// --- Ports. ---

SinglePortConnection* MultiPortCommProcessor::ConnectPort(int channel) {
  if (!ValidChannel(channel)) return nullptr;
  std::lock_guard<std::recursive_mutex> lock(m_connectionLock);
  // One connection to a channel: a second request gets null until DisconnectPort frees the slot.
  if (m_connections[channel] != nullptr) return nullptr;
  auto* connection = new SinglePortConnection(this, channel);
  m_connections[channel] = connection;
  // Starts without a handler, so bytes that arrive before SetReceiveCallback are read and dropped.
  m_receive[channel] = Handler{};
  CommsCardDriver& driver = TheCommsCardDriver();
  // A MIDI channel keeps its MIDI timecode capture; the others catch 9-pin time data.
  driver.SetReadNotify(channel, GetPortKind(channel) == 2
                                    ? (channel == 6 ? plat::kModeMidiSync1 : plat::kModeMidiSync2)
                                    : plat::kModeSonyCatch);
  FillPortBlockRate(GetKernelPortBlock(channel));
  driver.SetReceiveInterrupt(channel);
  return connection;
}

void MultiPortCommProcessor::DisconnectPort(int channel) {
  if (!ValidChannel(channel)) return;
  // Recursive, because a receive callback may disconnect its own channel while ServePort holds the
  // lock on the same thread. A call from another thread waits until the running callbacks are
  // done.
  std::lock_guard<std::recursive_mutex> lock(m_connectionLock);
  SinglePortConnection* connection = m_connections[channel];
  if (connection == nullptr) return;
  m_receive[channel] = Handler{};
  CommsCardDriver& driver = TheCommsCardDriver();
  driver.SetReadNotify(channel, plat::kModeNone);
  m_connections[channel] = nullptr;
  connection->Detach();
  m_timecodeHandlers[channel] = nullptr;
  m_timecodeData[channel] = nullptr;
  LogMessage("Comms card: Port %d Disconnected", channel);
  if (GetPortKind(channel) == 2) driver.SetMidiSyncMode(channel, false);
}

void MultiPortCommProcessor::SetReceiveCallback(int channel, SinglePortConnection::ReceiveCallback callback,
                                                void* data, SinglePortConnection* connection) {
  if (!ValidChannel(channel)) return;
  std::lock_guard<std::recursive_mutex> lock(m_connectionLock);
  // Keeps a connection that has lost the channel from replacing the handler of the one that holds
  // it now.
  if (m_connections[channel] != connection) return;
  m_receive[channel] = Handler{callback, data};
}

void MultiPortCommProcessor::SetTimecodeHandler(int channel, TimecodeHandler handler, void* data) {
  if (!ValidChannel(channel)) return;
  {
    // Handler and data change together under the lock, so the receive thread cannot pair a new
    // handler with old data.
    std::lock_guard<std::recursive_mutex> lock(m_connectionLock);
    m_timecodeHandlers[channel] = handler;
    m_timecodeData[channel] = data;
  }
  TheCommsCardDriver().EnableMidiSync(channel);
}

void MultiPortCommProcessor::ClearTimecodeHandler(int channel) {
  if (!ValidChannel(channel)) return;
  // Ends delivery only; the driver's MIDI capture is left as it is, whereas DisconnectPort also
  // turns it off.
  std::lock_guard<std::recursive_mutex> lock(m_connectionLock);
  m_timecodeHandlers[channel] = nullptr;
  m_timecodeData[channel] = nullptr;
}

bool MultiPortCommProcessor::PatchPorts(int a, int b) {
  LogMessage("************** PATCH ports %d -> ports %d", a, b);
  CommsCardDriver& driver = TheCommsCardDriver();
  driver.SetEcho(1024, a, b);
  driver.SetReadNotify(a, plat::kModeSonyCatch);
  driver.SetReadNotify(b, plat::kModeSonyCatch);
  return true;
}

bool MultiPortCommProcessor::UnpatchPorts(int a, int b) {
  LogMessage("************** UNPATCH ports %d -> ports %d", a, b);
  CommsCardDriver& driver = TheCommsCardDriver();
  // Both ports end at kModeNone, not at the mode they had before the patch.
  driver.SetEcho(0, a, b);
  driver.SetReadNotify(a, plat::kModeNone);
  driver.SetReadNotify(b, plat::kModeNone);
  return true;
}

bool MultiPortCommProcessor::SendOneByte(uint8_t byte, int channel) {
  // Channels 8 and 9 are refused here for every driver version; SendBytes takes them from version
  // 170.
  if (channel == 8 || channel == 9 || !ValidChannel(channel) || !m_cardPresent.load()) return false;
  if (TheCommsCardDriver().TxWrite(1, &byte, channel) != 1) {
    LogMessage("Failed to send character %c", byte);
    return false;
  }
  return true;
}

bool MultiPortCommProcessor::SendBytes(int channel, int count, const uint8_t* bytes) {
  if (!ValidChannel(channel) || !m_cardPresent.load()) return false;
  if ((channel == 8 || channel == 9) && m_driverVersion < 170) return false;
  // Checked here because TxWrite throws on an oversized block, where this method answers false. A
  // count of 0 passes, even with a null pointer.
  if (count < 0 || count > int(plat::kCardTransferData) || (count > 0 && bytes == nullptr)) {
    LogMessage("Failed to send %d bytes on channel %d: not a block the card takes", count, channel);
    return false;
  }
  // A partial write counts as failure: if the card takes 6 of 10 bytes the answer is false, and
  // sending the whole block again would repeat those 6.
  if (TheCommsCardDriver().TxWrite(count, bytes, channel) != count) {
    LogMessage("Failed to send character %s", count > 0 ? "(block)" : "");
    return false;
  }
  return true;
}

void MultiPortCommProcessor::DrainAllPorts() {
  uint8_t buffer[1024];
  CommsCardDriver& driver = TheCommsCardDriver();
  for (int channel = 0; channel < plat::kCardChannels; ++channel) {
    int total = 0;
    // A short read does not end the loop, only zero or less does: 2500 waiting bytes come as 1024,
    // 1024 and 452, then a read of 0 stops it.
    for (;;) {
      const int n = driver.RxRead(int(sizeof buffer), channel, buffer);
      if (n <= 0) break;
      total += n;
    }
    if (total > 0) LogMessage("Read %d bytes on port %d", total, channel);
  }
}

// --- The receive thread. ---

void MultiPortCommProcessor::ServePort(int channel, uint8_t* buffer) {
  CommsCardDriver& driver = TheCommsCardDriver();
  std::lock_guard<std::recursive_mutex> lock(m_connectionLock);
  SinglePortConnection* connection = m_connections[channel];
  if (connection == nullptr) {
    driver.RxRead(kReceiveSize, channel, buffer);  // nobody listens: drained and dropped
    return;
  }
  const int n = connection->Read(buffer, kReceiveSize);
  if (n > 64) LogMessage("Warning %d characters read on port %d", n, channel);
  // Uses only the buffer from here on, not the connection, which a callback may have given up.
  // After such a disconnect the handler is empty and the remaining bytes are dropped.
  for (int i = 0; i < n; ++i) {
    // Read again for every byte: a callback may disconnect its own channel.
    const Handler handler = m_receive[channel];
    if (handler.callback != nullptr) handler.callback(handler.data, buffer[i]);
  }
}

void MultiPortCommProcessor::ThreadRoutine() {
  CommsCardDriver& driver = TheCommsCardDriver();
  // Slots 0 to 11 are the ports, 12 to 14 the wake event, 15 and 16 the MIDI timecode events of
  // channels 6 and 7.
  constexpr int kSlots = 17;
  std::array<std::shared_ptr<plat::CardEvent>, kSlots> events;
  for (;;) {
    if (m_stop.load()) return;
    int missing = -1;
    for (int i = 0; i < plat::kCardChannels; ++i) events[i] = driver.GetPortEvent(i);
    events[12] = events[13] = events[14] = m_wake;
    events[15] = driver.OpenMidiSyncEvent(6);
    events[16] = driver.OpenMidiSyncEvent(7);
    for (int i = 0; i < kSlots; ++i) {
      if (!events[i]) {
        missing = i;
        LogMessage("Error constructing event list %d", i);
      }
    }
    if (missing < 0) break;
    // Tries again about once a second until every event exists; waiting on the wake lets Shutdown
    // cut the pause short.
    m_wake->Wait(1000);
  }
  std::vector<pollfd> fds(kSlots - 2);
  std::array<int, kSlots - 2> slotOf{};
  int k = 0;
  for (int i = 0; i < kSlots; ++i) {
    if (i == 13 || i == 14) continue;  // one wake event stands for the thread's three
    // The events array holds shared pointers for as long as the routine runs, which keeps the
    // objects behind these descriptors alive. The list is built once, so an event opened later is
    // not polled.
    fds[size_t(k)] = {events[i]->Descriptor(), POLLIN, 0};
    // Entries 0 to 12 match their slots; entry 13 stands for slot 15 and entry 14 for slot 16.
    slotOf[size_t(k++)] = i;
  }
  uint8_t buffer[kReceiveSize];
  for (;;) {
    // The timeout has the drain and stop flags looked at about once a second even when the card is
    // silent.
    const int ready = ::poll(fds.data(), fds.size(), 1000);
    // Taken and cleared in one step, so a request made during the drain is kept for the next pass.
    if (m_drainRequest.exchange(false)) DrainAllPorts();
    if (m_stop.load()) {
      LogMessage("MultiPortCommProcessor::ThreadRoutine() - Exiting thread");
      return;
    }
    if (ready < 0) {
      LogMessage("Invalid event in Multi port comms event thread %d", errno);
      // Keeps a lasting poll error from spinning this time-critical thread.
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    if (ready == 0) continue;
    for (std::size_t j = 0; j < fds.size(); ++j) {
      if ((fds[j].revents & POLLIN) == 0) continue;
      const int slot = slotOf[j];
      if (slot < plat::kCardChannels) {
        ServePort(slot, buffer);
      } else if (slot == 12) {
        // Only Shutdown wakes the thread; the flag is looked at above.
        if (!m_stop.load()) m_wake->Reset();
      } else {
        const int channel = slot == 15 ? 6 : 7;
        CommsCardDriver::MidiSyncData data;
        if (!driver.GetMidiSyncData(channel, &data)) {
          // An event still set would make the next poll return at once, so it is cleared when
          // there is no data to read.
          events[slot]->Reset();
          continue;
        }
        // Held through the handler call, so once ClearTimecodeHandler returns on another thread,
        // the old handler is no longer running.
        std::lock_guard<std::recursive_mutex> lock(m_connectionLock);
        if (m_timecodeHandlers[channel] != nullptr) {
          m_timecodeHandlers[channel](m_timecodeData[channel], data.hours, data.minutes, data.seconds, data.frames,
                                      data.running);
        }
      }
    }
  }
}

// --- Shared block. ---

bool MultiPortCommProcessor::StartMemorySharing() {
  LogMessage("StartMemorySharing task = %d", int(gettid()));
  if (m_block.load() != nullptr) return true;
  // The nothrow form yields null instead of an exception, which the test below relies on. A store
  // left by a failed attempt is used again.
  if (!m_blockStore) m_blockStore.reset(new (std::nothrow) plat::CardSharedBlock{});
  if (!m_blockStore) {
    LogMessage("Error no shared memory");
    return false;
  }
  plat::CardSharedBlock& b = *m_blockStore;
  std::memset(&b, 0, sizeof b);
  auto initialise = [](plat::CardTimecodeBlock& tc) {
    tc.size = 40;
    tc.senseData = 1;
  };
  for (auto& tc : b.portBlock) initialise(tc);
  initialise(b.ltcBlock);
  b.size = plat::kSharedBlockSize;
  b.vsyncCount = 0;
  // Decides what the accessors give: with driver 175 the old signature is written, so port and LTC
  // blocks can be had but GetKernelChannelData returns null.
  b.signature = m_driverVersion >= 180 ? plat::kSharedSignature : plat::kSharedSignatureOld;
  if (!TheCommsCardDriver().StartMemorySharing(&b)) {
    LogMessage("ERROR - could not share kernel memory");
    return false;
  }
  m_vs = VsyncState{};
  // Published last, once the block is filled and the driver has accepted it, so other threads see
  // either null or a block ready for use.
  m_block.store(&b);
  return true;
}

void MultiPortCommProcessor::StopMemorySharing() {
  // From here the accessors return null, and of several callers only one receives the block.
  plat::CardSharedBlock* block = m_block.exchange(nullptr);
  if (block == nullptr && !TheCommsCardDriver().IsMemoryShared()) return;
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  TheCommsCardDriver().StopMemorySharing();
  // Zeroed once the card has let go of it: the card writes the ring and the port
  // blocks on its own thread until sharing stops.
  if (block != nullptr) std::memset(static_cast<void*>(block), 0, sizeof *block);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // Frees the block, so a pointer obtained from an accessor must not be kept past the end of
  // sharing.
  m_blockStore.reset();
}

plat::CardTimecodeBlock* MultiPortCommProcessor::GetKernelPortBlock(int channel) {
  plat::CardSharedBlock* b = m_block.load();
  if (b == nullptr || !ValidChannel(channel)) return nullptr;
  if (b->signature != plat::kSharedSignature && b->signature != plat::kSharedSignatureOld) return nullptr;
  return &b->portBlock[channel];
}

plat::CardTimecodeBlock* MultiPortCommProcessor::GetLtcBlock() {
  plat::CardSharedBlock* b = m_block.load();
  if (b == nullptr || (b->signature != plat::kSharedSignature && b->signature != plat::kSharedSignatureOld)) {
    return nullptr;
  }
  return &b->ltcBlock;
}

plat::CardChannelData* MultiPortCommProcessor::GetKernelChannelData(int channel) {
  plat::CardSharedBlock* b = m_block.load();
  if (b == nullptr || !ValidChannel(channel) || b->signature != plat::kSharedSignature) return nullptr;
  return &b->channelData[channel];
}

plat::CardReplyBlock* MultiPortCommProcessor::GetReplyBlock(int channel) {
  plat::CardSharedBlock* b = m_block.load();
  // Unlike the other accessors it does not look at the signature, so it answers for old and new
  // drivers alike.
  return b == nullptr || !ValidChannel(channel) ? nullptr : &b->reply[channel];
}

// --- Video rate and LTC generator. ---

void MultiPortCommProcessor::SetVideoRate(int32_t numerator, int32_t denominator) {
  CommsCardDriver& driver = TheCommsCardDriver();
  // Changes the rate alone and passes the field flag and tri-level setting back as they were.
  // 30000 over 1001 gives about 29.97; a zero denominator gives 0.0 instead of a division.
  driver.CommsCardStartVsyncEvents(true, driver.GetVsyncFieldFlag(), driver.GetTriLevel(),
                                   denominator == 0 ? 0.0 : double(numerator) / double(denominator));
}

void MultiPortCommProcessor::SetLtcGenerator(bool enabled, bool onPause, float rate) {
  m_ltcRate = rate;
  m_ltcEnabled.store(enabled);
  m_ltcOnPause.store(onPause);
  // Forced, because a generator already running would otherwise keep its old rate. It also counts
  // as not playing: enabled without onPause, the generator is stopped here until an update with
  // playing true.
  UpdateLtcGenerator(false, true);
}

Ptr<VMachine> MultiPortCommProcessor::GetLtcMachine() {
  // Two first callers at once still get the same machine.
  std::lock_guard<std::mutex> lock(m_ltcMachinesLock);
  if (!m_ltcMachine) m_ltcMachine = Ptr<VMachine>(new LTCMachine());
  return m_ltcMachine;
}

Ptr<VMachine> MultiPortCommProcessor::GetLtcGeneratorMachine() {
  std::lock_guard<std::mutex> lock(m_ltcMachinesLock);
  if (!m_ltcGenerator) m_ltcGenerator = Ptr<VMachine>(new LTCGeneratorMachine());
  m_ltcGeneratorInUse.store(true);
  return m_ltcGenerator;
}

void MultiPortCommProcessor::DetachLtcGenerator() {
  m_ltcGeneratorInUse.store(false);
  // The machine object is kept for the next GetLtcGeneratorMachine. The pause choice survives too,
  // while the rate goes back to 25.
  SetLtcGenerator(false, m_ltcOnPause.load(), 25.0f);
}

void MultiPortCommProcessor::UpdateLtcGenerator(bool playing, bool force) {
  CommsCardDriver& driver = TheCommsCardDriver();
  const bool wanted = m_ltcEnabled.load() && (playing || m_ltcOnPause.load());
  // Repeated calls with nothing changed end here without a request to the driver.
  if (wanted == driver.IsLtcRunning() && !force) return;
  if (wanted) {
    driver.StartLtc();
    driver.SetLtcDivisor(m_ltcRate);
  } else {
    driver.StopLtc();
  }
}
