// The communications card as the program sees it: twelve serial channels (ten 9-pin
// ports, channels 6 and 7 MIDI), a timecode chip, a video-line interrupt and a block
// of memory shared with the card. CommCardDevice has one call per I/O request the
// program makes of the card, with the request's own block sizes and results; named
// events are pollable (an eventfd each) so one thread can wait on many of them.
//
// The shared block and its parts are little-endian records laid out byte for byte;
// every offset is fixed by static_assert below.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace plat {

// Request codes (kept for traces and the diagnostics).
constexpr uint32_t kCardRegisterRead = 0x223400;
constexpr uint32_t kCardRegisterWrite = 0x223404;
constexpr uint32_t kCardTransmit = 0x223440;
constexpr uint32_t kCardReceive = 0x223480;
constexpr uint32_t kCardCreateEvents = 0x223500;
constexpr uint32_t kCardDebugOn = 0x22354C;
constexpr uint32_t kCardDebugOff = 0x223550;
constexpr uint32_t kCardVersion = 0x223554;
constexpr uint32_t kCardSetReadNotify = 0x223558;
constexpr uint32_t kCardMemoryShare = 0x22355E;
constexpr uint32_t kCardTimecodeRead = 0x223580;
constexpr uint32_t kCardTimecodeWrite = 0x223584;
constexpr uint32_t kCardLtcWrite = 0x2235C4;
constexpr uint32_t kCardVideoModeExchange = 0x2235C8;
constexpr uint32_t kCardSetEcho = 0x2235CC;
constexpr uint32_t kCardMidiSync = 0x2235D0;
constexpr uint32_t kCardTriLevelSync = 0x2235D4;

// Results of a request: 0 = done; kCardPending = queued (transmit, memory sharing);
// anything else is an error number in the Windows numbering the logs print.
constexpr int kCardDone = 0;
constexpr int kCardPending = 997;
constexpr int kCardInvalidHandle = 6;
constexpr int kCardInvalidParameter = 87;
constexpr int kCardNotSupported = 50;
constexpr int kCardGeneralFailure = 31;

constexpr int kCardChannels = 12;
constexpr uint32_t kCardTransferData = 8192;
constexpr uint32_t kSharedBlockSize = 7648;
constexpr uint32_t kSharedSignatureOld = 0x5AA55BA7;
constexpr uint32_t kSharedSignature = 0x5AA55BA8;
constexpr int kVsyncRingEntries = 50;
constexpr uint32_t kVsyncFirstFieldBit = 0x40000000u;

// Kernel modes of a channel (what the card does with the bytes it receives).
enum CardKernelMode : int32_t {
  kModeNone = 0, kModeTimer = 1, kModeEvery = 2, kModeSonyPacket = 3, kModeSonyReply = 4,
  kModeMidiSync1 = 5, kModeMidiSync2 = 6, kModeSonyCatch = 7,
};

#pragma pack(push, 1)
/// The 8208-byte transfer block of register, transmit and timecode-port requests.
struct CardTransferBlock {
  uint32_t reg = 0;      // register or port
  uint32_t count = 0;    // byte count
  uint32_t address = 0;  // the caller's data address (not used here)
  uint32_t channel = 0;
  uint8_t data[kCardTransferData] = {};
};

/// What the card answers on its own to a 9-pin controller (kernel mode 4).
struct CardReplyBlock {
  int32_t currentFrame;
  uint8_t currentFps, currentDrop, unused6[2];
  int32_t inFrame;
  uint8_t inFps, inDrop, unused14[2];
  int32_t outFrame;
  uint8_t outFps, outDrop, unused22[2];
  int32_t prerollFrame;
  uint8_t prerollFps, prerollDrop, unused30[2];
  uint8_t status[16];
  uint8_t deviceTypeHigh, deviceTypeLow, unused50[2];
  uint8_t editPreset, recordPreset, unused54[2];
};

/// A timecode block: the kernel port block of a channel, or the LTC block.
struct CardTimecodeBlock {
  int32_t size;
  int32_t frameOffset;
  int32_t caughtFrame;
  uint8_t fps, drop, outputValid, outputRelative;
  int32_t caughtCount;
  int32_t unused20;
  int64_t caughtStamp;
  int32_t outputValue;
  uint8_t senseCountdown, senseData, ltcFlag, unused39;
};

struct CardCommandEntry {
  int32_t command;
  int32_t data;
  int32_t count;
};

/// The card's data of one channel.
struct CardChannelData {
  CardCommandEntry queue[16];
  int32_t queueIndex;
  int32_t queueIndex2;
  CardCommandEntry queue2[16];
  int32_t queue2Index;
  int32_t queue2Index2;
  uint8_t midiRate, midiDrop, midiRunning, unused403;
  int32_t activeSensing;
  int32_t editOnCount;
  int32_t editOffCount;
  uint8_t unused416[48];
};

struct CardVsyncEntry {
  uint32_t count;
  uint32_t unused;
  uint32_t stampLow;
  uint32_t stampHigh;  // bit 30: first field of a frame
};

/// The block the program shares with the card.
struct CardSharedBlock {
  uint32_t size;
  uint32_t signature;
  CardReplyBlock reply[kCardChannels];
  uint32_t vsyncCount;
  uint8_t unused684[12];
  CardVsyncEntry ring[kVsyncRingEntries];
  uint8_t fieldAccurate;
  uint8_t unused1497;
  uint8_t perFrame;
  uint8_t timerTest;
  uint32_t unused1500;
  uint64_t interruptSpan;
  uint8_t unused1512[48];
  CardTimecodeBlock portBlock[kCardChannels];
  CardTimecodeBlock ltcBlock;
  CardChannelData channelData[kCardChannels];
};
#pragma pack(pop)

static_assert(sizeof(CardTransferBlock) == 8208);
static_assert(offsetof(CardTransferBlock, channel) == 12 && offsetof(CardTransferBlock, data) == 16);
static_assert(sizeof(CardReplyBlock) == 56);
static_assert(offsetof(CardReplyBlock, currentFps) == 4 && offsetof(CardReplyBlock, currentDrop) == 5);
static_assert(offsetof(CardReplyBlock, inFrame) == 8 && offsetof(CardReplyBlock, inFps) == 12);
static_assert(offsetof(CardReplyBlock, outFrame) == 16 && offsetof(CardReplyBlock, outFps) == 20);
static_assert(offsetof(CardReplyBlock, prerollFrame) == 24 && offsetof(CardReplyBlock, prerollFps) == 28);
static_assert(offsetof(CardReplyBlock, status) == 32 && offsetof(CardReplyBlock, deviceTypeHigh) == 48);
static_assert(offsetof(CardReplyBlock, deviceTypeLow) == 49 && offsetof(CardReplyBlock, editPreset) == 52);
static_assert(offsetof(CardReplyBlock, recordPreset) == 53);
static_assert(sizeof(CardTimecodeBlock) == 40);
static_assert(offsetof(CardTimecodeBlock, frameOffset) == 4 && offsetof(CardTimecodeBlock, caughtFrame) == 8);
static_assert(offsetof(CardTimecodeBlock, fps) == 12 && offsetof(CardTimecodeBlock, drop) == 13);
static_assert(offsetof(CardTimecodeBlock, outputValid) == 14 && offsetof(CardTimecodeBlock, outputRelative) == 15);
static_assert(offsetof(CardTimecodeBlock, caughtCount) == 16 && offsetof(CardTimecodeBlock, caughtStamp) == 24);
static_assert(offsetof(CardTimecodeBlock, outputValue) == 32 && offsetof(CardTimecodeBlock, senseCountdown) == 36);
static_assert(offsetof(CardTimecodeBlock, senseData) == 37 && offsetof(CardTimecodeBlock, ltcFlag) == 38);
static_assert(sizeof(CardChannelData) == 464);
static_assert(offsetof(CardChannelData, queueIndex) == 192 && offsetof(CardChannelData, queue2) == 200);
static_assert(offsetof(CardChannelData, midiRate) == 400 && offsetof(CardChannelData, midiRunning) == 402);
static_assert(offsetof(CardChannelData, activeSensing) == 404 && offsetof(CardChannelData, editOnCount) == 408);
static_assert(offsetof(CardChannelData, editOffCount) == 412 && offsetof(CardChannelData, unused416) == 416);
static_assert(sizeof(CardVsyncEntry) == 16);
static_assert(offsetof(CardSharedBlock, signature) == 4 && offsetof(CardSharedBlock, reply) == 8);
static_assert(offsetof(CardSharedBlock, vsyncCount) == 680 && offsetof(CardSharedBlock, ring) == 696);
static_assert(offsetof(CardSharedBlock, fieldAccurate) == 1496 && offsetof(CardSharedBlock, perFrame) == 1498);
static_assert(offsetof(CardSharedBlock, timerTest) == 1499 && offsetof(CardSharedBlock, unused1500) == 1500);
static_assert(offsetof(CardSharedBlock, interruptSpan) == 1504 && offsetof(CardSharedBlock, unused1512) == 1512);
static_assert(offsetof(CardSharedBlock, portBlock) == 1560 && offsetof(CardSharedBlock, ltcBlock) == 2040);
static_assert(offsetof(CardSharedBlock, channelData) == 2080);
static_assert(sizeof(CardSharedBlock) == kSharedBlockSize);

/// The vsync count of the block, read and written as one atomic word (the card
/// writes the ring entry first and publishes the count after it).
inline uint32_t LoadVsyncCount(const CardSharedBlock* block) {
  const auto* word = reinterpret_cast<const uint32_t*>(reinterpret_cast<const char*>(block) +
                                                       offsetof(CardSharedBlock, vsyncCount));
  return __atomic_load_n(word, __ATOMIC_ACQUIRE);
}
inline void StoreVsyncCount(CardSharedBlock* block, uint32_t count) {
  auto* word = reinterpret_cast<uint32_t*>(reinterpret_cast<char*>(block) + offsetof(CardSharedBlock, vsyncCount));
  __atomic_store_n(word, count, __ATOMIC_RELEASE);
}

/// A field of the block that the card rewrites every field while the program reads it
/// (the field-accuracy and per-frame flags, the interrupt span): each read and write is
/// one atomic access of the field's own size, as the card's bus writes are.
template <typename T>
inline T LoadCardField(const T& field) {
  return __atomic_load_n(&field, __ATOMIC_RELAXED);
}
template <typename T>
inline void StoreCardField(T& field, T value) {
  __atomic_store_n(&field, value, __ATOMIC_RELAXED);
}

/// A named event of the card: manual reset, pollable through its descriptor.
class CardEvent {
 public:
  CardEvent();
  ~CardEvent();
  CardEvent(const CardEvent&) = delete;
  CardEvent& operator=(const CardEvent&) = delete;
  void Set();
  void Reset();
  bool IsSet() const;
  /// Waits up to `ms` milliseconds for the event to be set; true when set.
  bool Wait(uint32_t ms) const;
  /// Readable while the event is set.
  int Descriptor() const { return m_fd; }

 private:
  int m_fd = -1;
};

class CommCardDevice {
 public:
  virtual ~CommCardDevice() = default;

  /// Opens the device exclusively; false when it is missing or taken.
  virtual bool Open() = 0;
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;
  /// Starts the card's service; 0 when started, else an error number.
  virtual int StartService() = 0;

  // One call per request. `returned` receives the byte count the card reports.
  virtual int RegisterRead(const CardTransferBlock& in, uint8_t* out, uint32_t outSize, uint32_t* returned) = 0;
  virtual int RegisterWrite(const CardTransferBlock& in) = 0;
  /// `inSize` must be the block's size; a zero count is done at once, others pending.
  virtual int Transmit(const CardTransferBlock& in, uint32_t inSize) = 0;
  /// `in` is 16 bytes, the channel at +12.
  virtual int Receive(const uint8_t* in, uint8_t* out, uint32_t outSize, uint32_t* returned) = 0;
  virtual int CreateEvents() = 0;
  virtual int SetDebug(bool on, uint32_t mask) = 0;
  virtual int GetVersion(uint8_t* out, uint32_t outSize, uint32_t* returned) = 0;
  virtual int SetReadNotify(int32_t channel, int32_t mode) = 0;
  /// Shares `block` with the card: kCardPending while shared; CancelMemoryShare ends it.
  virtual int ShareMemory(CardSharedBlock* block, uint32_t size) = 0;
  virtual void CancelMemoryShare() = 0;
  /// Waits up to `ms` for a sharing request to have ended; true when it has.
  virtual bool WaitMemoryShareEnded(uint32_t ms) = 0;
  virtual int TimecodeRead(uint8_t port, uint8_t* value) = 0;
  virtual int TimecodeWrite(const CardTransferBlock& in, uint32_t* returned) = 0;
  /// 24 bytes: the eight generator digits and 16 zero bytes.
  virtual int LtcWrite(const uint8_t* digits, uint32_t* returned) = 0;
  /// 8 bytes in and out.
  virtual int VideoModeExchange(uint8_t* io) = 0;
  /// 20 bytes in and out.
  virtual int SetEcho(uint8_t* io) = 0;
  /// 16 bytes in and out.
  virtual int MidiSync(uint8_t* io) = 0;
  virtual int SetTriLevelSync(uint32_t word) = 0;

  /// A named event of the card ("TmRxEvent", "TcIoEvent", "TmVideoLineIrq",
  /// "TmMidiSyncRecv1", "TmMidiSyncRecv2", "TmRxPortEvent_0".."TmRxPortEvent_B"), or null
  /// when the card has not made it. The card keeps it alive while it is open.
  virtual std::shared_ptr<CardEvent> OpenEvent(const std::string& name) = 0;
};

/// The name of a channel's port event: "TmRxPortEvent_" and the channel as one
/// upper-case hexadecimal digit.
std::string CardPortEventName(int channel);

}  // namespace plat
