// The host card: the communications card built from what a Linux computer has. Each
// of the twelve channels is unconnected, a serial device (a USB RS-422 adapter, or one
// end of a pty pair) or a pty the card makes on request; the UART registers the
// program writes are kept per channel and the line settings they mean go to the tty
// through termios. The video-line interrupt is a field clock: stepped by the caller,
// or at the field rate in real time on a thread of its own.
//
// The card serves its channels on its own thread, as the PCI card's firmware does:
// a 9-pin controller on a channel in reply mode is answered from the channel's reply
// block at once; time data is caught in catch mode; complete 9-pin messages go into
// the channel's received-command queue (with the vsync count of an Edit On or Edit Off
// kept in the channel data); echo copies the bytes of one channel to another.
//
// The timecode chip is an LTC modem: the LTC heard on the LTC input (read a field's
// worth at each interrupt) is decoded into the LTC block, each frame stamped at its
// sync word on the field clock; the output frame of the LTC block (or the digits the
// program writes without shared memory) is generated as LTC audio once per frame while
// the chip runs, at the rate its divisor register names. The two MIDI units are
// channels 6 and 7 in modes 5 and 6 (raw MIDI on a pty, serial device, raw MIDI device
// or FIFOs): MIDI
// timecode, full frames and MMC locates received are assembled into the channel data
// and port block, and while a unit is switched on it sends MIDI timecode of its
// locate bytes on its channel, a quarter frame every quarter of a frame (two a field;
// on the real-time clock the second half a field after the first). A channel may also
// be an ALSA sequencer port ("seq"): the card's client "orvixzet" with the port
// "MIDI 1" for channel 6, "MIDI 2" for channel 7, readable and writable by other
// clients, and with "seq:ADDR" connected both ways with the sequencer port ADDR.
//
// Threads: the program calls the requests from any thread; one card lock guards the
// channels and the card's side of the shared block. The program's side of the block is
// not locked, as with the PCI card; the vsync count is published after its ring entry.
#pragma once

#include <array>
#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/CommCardDevice.h"
#include "platform/LtcAudio.h"
#include "platform/LtcDecoder.h"
#include "platform/LtcEncoder.h"
#include "platform/MidiPort.h"
#include "platform/MidiTimecode.h"
#include "platform/PriorityMutex.h"

namespace plat {

class HostCommCard : public CommCardDevice {
 public:
  /// Microseconds of the program's monotonic clock (time stamps of the vsync ring).
  using HostClock = std::function<int64_t()>;
  using LogSink = std::function<void(const char* text)>;
  using ByteTrace = std::function<void(int channel, uint8_t byte)>;
  using FieldObserver = std::function<void(uint32_t count, int64_t latenessNs)>;
  enum class FieldClock { kStepped, kRealTime };
  static constexpr int kVersion = 183;

  HostCommCard(HostClock clock, LogSink log);
  ~HostCommCard() override;

  // --- Set-up, before Open. ---
  /// "" (unconnected), "pty" (a pty made by the card), "seq" or "seq:ADDR" (an ALSA
  /// sequencer port), the path of a serial device or raw MIDI device, of a FIFO the
  /// channel sends on, or "IN,OUT": a FIFO it reads and one it sends on.
  void SetChannelPath(int channel, const std::string& path);
  void SetFieldClock(FieldClock clock) { m_fieldClock = clock; }
  /// The field rate of the real-time clock, in frames (two fields each).
  void SetFieldRate(int32_t numerator, int32_t denominator);
  /// The interrupt comes once per frame, not once per field.
  void SetPerFrameInterrupt(bool on) { m_perFrame = on; }
  /// The version the card reports (a card without the interrupt span reports below 172).
  void SetReportedVersion(int version) { m_version = version; }
  /// Whether the card fills the interrupt span (1504).
  void SetReportsSpan(bool on) { m_reportsSpan = on; }

  /// The LTC input and output of the timecode chip (none by default).
  void SetLtcInput(std::unique_ptr<LtcAudioInput> input);
  void SetLtcOutput(std::unique_ptr<LtcAudioOutput> output);
  /// Decoded LTC frames kept out of the LTC block (a label the block's rate lacks).
  int64_t GetLtcRefused() const;
  /// The frames of LTC generated so far.
  int64_t GetLtcGenerated() const;

  /// The pty path of a channel made with "pty", once open.
  std::string GetPtyPath(int channel) const;
  /// Why a channel given a path could not be opened (empty when it opened).
  std::string GetChannelProblem(int channel) const;
  /// One video-line interrupt now (stepped clock).
  void StepField();
  /// Half a field after an interrupt: the second quarter frame of MIDI timecode of the
  /// field goes out (the real-time clock does this itself). A stepped clock that never
  /// calls it has both go out at the interrupt.
  void StepHalfField();
  /// The vsync count the card has reached.
  uint32_t GetFieldCount() const { return m_count.load(); }
  /// UART and timecode-chip register writes, one line each, in order.
  std::vector<std::string> TakeRegisterTrace();
  /// Called on the card's thread for every byte received on a channel.
  void SetByteTrace(ByteTrace trace);
  /// Called under the card's lock for every byte as it leaves on a channel (written to
  /// its descriptor or handed to the sequencer), on the thread that sends it.
  void SetSendTrace(ByteTrace trace);
  /// Called on the clock thread after each real-time interrupt, with its lateness.
  void SetFieldObserver(FieldObserver observer);

  // --- CommCardDevice. ---
  bool Open() override;
  void Close() override;
  bool IsOpen() const override { return m_open.load(); }
  int StartService() override;
  int RegisterRead(const CardTransferBlock& in, uint8_t* out, uint32_t outSize, uint32_t* returned) override;
  int RegisterWrite(const CardTransferBlock& in) override;
  int Transmit(const CardTransferBlock& in, uint32_t inSize) override;
  int Receive(const uint8_t* in, uint8_t* out, uint32_t outSize, uint32_t* returned) override;
  int CreateEvents() override;
  int SetDebug(bool on, uint32_t mask) override;
  int GetVersion(uint8_t* out, uint32_t outSize, uint32_t* returned) override;
  int SetReadNotify(int32_t channel, int32_t mode) override;
  int ShareMemory(CardSharedBlock* block, uint32_t size) override;
  void CancelMemoryShare() override;
  bool WaitMemoryShareEnded(uint32_t ms) override;
  int TimecodeRead(uint8_t port, uint8_t* value) override;
  int TimecodeWrite(const CardTransferBlock& in, uint32_t* returned) override;
  int LtcWrite(const uint8_t* digits, uint32_t* returned) override;
  int VideoModeExchange(uint8_t* io) override;
  int SetEcho(uint8_t* io) override;
  int MidiSync(uint8_t* io) override;
  int SetTriLevelSync(uint32_t word) override;
  std::shared_ptr<CardEvent> OpenEvent(const std::string& name) override;

 private:
  struct Channel {
    std::string path;
    std::string ptyPath;
    int fd = -1;
    int heldPeer = -1;  // the pty's own end, held open so the card's end never hangs up
    bool isPty = false;
    bool isTty = false;   // a serial device: raw, with the UART registers' line settings
    bool isFifo = false;  // FIFOs: `fd` the one read (or -1), `outFifo` the one sent on
    std::string outFifo;
    int outFd = -1;  // `outFifo` while a reader holds it
    std::unique_ptr<MidiPort> sequencer;  // a sequencer port: `fd` is its poll descriptor
    std::string problem;
    int32_t mode = 0;
    std::deque<uint8_t> rx;
    std::vector<uint8_t> tx;
    std::array<uint8_t, 16> uart{};
    uint16_t divisor = 0;
    std::vector<uint8_t> message;  // the 9-pin message being assembled
    int64_t lastByteUs = 0;
    int echoTo = -1;
    int32_t echoMode = 0;
    MidiReceiver midi;       // MIDI timecode capture (modes 5 and 6)
    bool afterQuarter = false;
    int64_t firstQuarterMs = 0;
  };

  void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void Trace(const char* format, ...) __attribute__((format(printf, 2, 3)));
  bool OpenChannel(int index);
  bool OpenFileChannelLocked(int index);
  void OpenOutFifoLocked(int index);
  static bool ConnectedLocked(const Channel& ch) { return ch.fd >= 0 || ch.outFd >= 0 || !ch.outFifo.empty(); }
  void ApplyLineSettingsLocked(int index);
  void IoThread();
  void ClockThread();
  void FieldLocked(int64_t stampUs);
  void ReceivedLocked(int index, const uint8_t* bytes, std::size_t n);
  void MessageLocked(int index, const std::vector<uint8_t>& message);
  void SonyReplyLocked(int index, const std::vector<uint8_t>& message);
  void CatchTimeLocked(int index, const std::vector<uint8_t>& message);
  void FrameServicesLocked(uint32_t count);
  double FieldPeriodUsLocked() const;
  LtcRate ChipRateLocked(bool drop) const;
  void LtcReadLocked(uint32_t count, int64_t stampUs);
  void LtcGenerateLocked(uint32_t count);
  void MidiInputLocked(int index, uint8_t byte);
  void MidiTimecodeLocked(int index, const MtcTime& time, bool running, int64_t stampMs, uint32_t count);
  void MtcOutputLocked(int pieces);
  void WriteLocked(int index, const uint8_t* bytes, std::size_t n);
  void FlushLocked(int index);
  void WakeIo();
  std::shared_ptr<CardEvent> EventLocked(const std::string& name);
  int64_t NowMs() const { return m_clock() / 1000; }

  HostClock m_clock;
  LogSink m_log;
  FieldClock m_fieldClock = FieldClock::kStepped;
  int32_t m_rateNumerator = 0, m_rateDenominator = 1;  // set by the caller; 0 = from the video mode
  int32_t m_videoNumerator = 25, m_videoDenominator = 1;
  bool m_perFrame = false;
  bool m_reportsSpan = true;
  int m_version = kVersion;

  // Shared by the field clock (real time) and callers at normal priority: it lends a
  // waiting clock thread's priority to the holder.
  mutable PriorityMutex m_lock;
  std::array<Channel, kCardChannels> m_channels;
  std::map<std::string, std::shared_ptr<CardEvent>> m_events;
  CardSharedBlock* m_block = nullptr;
  std::shared_ptr<CardEvent> m_shareEnded;
  std::atomic<uint32_t> m_count{0};
  std::array<int64_t, 11> m_spanStamps{};
  int m_spanFilled = 0;
  std::map<int, uint8_t> m_tcRegisters;
  int m_tcSelected = 0;
  int m_divisorBytes = 0;
  uint16_t m_ltcDivisor = 0;
  uint8_t m_tcControl = 0;
  std::array<uint8_t, 16> m_midiSync[2]{};
  int m_mtcPiece[2] = {0, 0};
  bool m_mtcOwed[2] = {false, false};  // a field's second quarter frame not sent yet
  MtcTime m_mtcRun[2];
  std::unique_ptr<LtcAudioInput> m_ltcIn;
  std::unique_ptr<LtcDecoder> m_ltcDecoder;
  double m_ltcInOwed = 0;
  int64_t m_ltcInSamples = 0;
  std::vector<float> m_ltcInBuffer;
  std::vector<LtcDecodedFrame> m_ltcFrames;
  int64_t m_ltcRefused = 0;
  std::unique_ptr<LtcAudioOutput> m_ltcOut;
  std::unique_ptr<LtcEncoder> m_ltcEncoder;
  std::vector<float> m_ltcOutBuffer;
  std::array<uint8_t, 8> m_ltcDigits{};
  bool m_ltcDigitsValid = false;
  int64_t m_ltcGenerated = 0;
  std::vector<std::string> m_trace;
  std::vector<uint8_t> m_sequencerIn;
  ByteTrace m_byteTrace;
  ByteTrace m_sendTrace;
  FieldObserver m_fieldObserver;

  std::atomic<bool> m_open{false};
  std::atomic<bool> m_stop{false};
  int m_wake = -1;
  std::thread m_io;
  std::thread m_clockThread;
};

}  // namespace plat
