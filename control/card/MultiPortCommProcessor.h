// MultiPortCommProcessor: the owner of the comm card. Its process-wide instance,
// pciCommsCard, sets the card up, serves the twelve channels and the MIDI timecode
// inputs on its receive thread, runs the vsync thread (the vsync service: every field
// of the card's video-line interrupt goes to the vsync callback, missed fields
// replayed, the video rate detected), patches ports together and owns the block of
// memory shared with the card.
//
// Threads: the receive thread and the vsync thread are time-critical; the program's
// other threads connect, disconnect and patch ports. The connection table is guarded
// by one lock that the receive thread holds while it delivers a channel's bytes, so
// when DisconnectPort returns that channel's callback is not running and never runs
// again. The vsync service's own state is used by the vsync thread only (or by the
// caller of ProcessVsyncEvent when no thread runs).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "base/PausableAutoThread.h"
#include "base/PerformanceTimer.h"
#include "base/Ptr.h"
#include "control/card/Live.h"
#include "control/card/SinglePortConnection.h"
#include "engines/VMachine.h"
#include "platform/CommCardDevice.h"

class MultiPortCommProcessor : public Live {
 public:
  /// Called once per dispatched field: data, field-accurate flag, field-one word
  /// (0x40000001 for a first field), detected rate numerator, denominator and flag,
  /// per-frame word, time stamp low and high words (milliseconds), vsync count.
  using VsyncCallback = void (*)(void* data, int32_t fieldAccurate, uint32_t fieldOne, int32_t rateNumerator,
                                 int32_t rateDenominator, int32_t rateFlag, uint32_t perFrame, uint32_t stampLow,
                                 uint32_t stampHigh, uint32_t count);
  /// A MIDI machine's timecode handler: data, hours, minutes, seconds, frames, running.
  using TimecodeHandler = SinglePortConnection::TimecodeHandler;
  static constexpr int kMaxReplay = 20;
  static constexpr uint32_t kFieldOne = 0x40000001u;

  MultiPortCommProcessor();
  ~MultiPortCommProcessor() override;

  bool Initialise(bool triLevelWanted);
  /// Without the vsync thread the caller runs ProcessVsyncEvent itself (a stepped
  /// field clock in tests and orvix-tool); set before Initialise.
  void SetVsyncThreadRuns(bool on) { m_vsyncThreadRuns = on; }
  bool Shutdown();
  bool IsCardPresent() const { return m_cardPresent.load(); }
  int GetDriverVersion() const { return m_driverVersion; }
  int GetBoardRevision() const { return m_boardRevision; }

  // --- Ports. ---
  SinglePortConnection* ConnectPort(int channel);
  void DisconnectPort(int channel);
  bool PatchPorts(int a, int b);
  bool UnpatchPorts(int a, int b);
  bool SendOneByte(uint8_t byte, int channel);
  bool SendBytes(int channel, int count, const uint8_t* bytes);
  void DrainAllPorts();
  void RequestDrain() { m_drainRequest.store(true); }
  static int GetPortKind(int channel);
  const char16_t* GetPortName(int channel) const;
  const char16_t* GetPortDescription(int channel) const;
  /// Renames a port (a rack file's port configuration); at most 7 and 63 characters kept.
  void SetPortName(int channel, const std::u16string& name);
  void SetPortDescription(int channel, const std::u16string& description);
  void SetReceiveCallback(int channel, SinglePortConnection::ReceiveCallback callback, void* data,
                          SinglePortConnection* connection);
  void SetTimecodeHandler(int channel, TimecodeHandler handler, void* data);
  /// Under the connection lock: the handler is not running when this returns.
  void ClearTimecodeHandler(int channel);

  // --- Shared block. ---
  bool StartMemorySharing();
  void StopMemorySharing();
  plat::CardSharedBlock* GetSharedBlock() { return m_block.load(); }
  plat::CardTimecodeBlock* GetKernelPortBlock(int channel);
  plat::CardTimecodeBlock* GetLtcBlock();
  plat::CardChannelData* GetKernelChannelData(int channel);
  plat::CardReplyBlock* GetReplyBlock(int channel);

  // --- Vsync and LTC. ---
  void SetVsyncCallback(VsyncCallback callback, void* data);
  void SetVideoRate(int32_t numerator, int32_t denominator);
  /// One pass of the vsync service over the shared block (the vsync thread's handler).
  void ProcessVsyncEvent();
  int64_t LookupVsyncTime(uint32_t count);
  int64_t GetFrameVsyncTime();
  uint32_t GetVsyncFrameCount();
  /// The card's one LTC reader and one LTC generator machine, made on first request.
  Ptr<VMachine> GetLtcMachine();
  Ptr<VMachine> GetLtcGeneratorMachine();
  /// Whether a rack holds the generator (taken by GetLtcGeneratorMachine).
  bool IsLtcGeneratorInUse() const { return m_ltcGeneratorInUse.load(); }
  /// The generator left its rack: generation off, at 25 fps.
  void DetachLtcGenerator();
  void SetLtcGenerator(bool enabled, bool onPause, float rate);
  void SetLtcOnPause(bool on) { m_ltcOnPause.store(on); }
  bool GetLtcOnPause() const { return m_ltcOnPause.load(); }
  void UpdateLtcGenerator(bool playing, bool force);
  /// The LTC generator feed of one dispatched field (the vsync service runs it after
  /// the field's callback): the LTC block's rate bytes and output frame, or without
  /// shared memory the eight generator digits of the next frame.
  void FeedLtcGenerator(bool firstField, int64_t stamp, uint32_t count);

 private:
  class VsyncThread;
  static uint32_t ThreadEntry(void* self);
  void ThreadRoutine();
  void ServePort(int channel, uint8_t* buffer);
  void DispatchVsync(uint32_t span, uint8_t perFrame, uint8_t fieldAccurate, uint32_t fieldOne, int64_t stamp,
                     uint32_t count);
  void DetectRate(uint32_t span, uint8_t perFrame, int64_t stamp);

  std::atomic<bool> m_cardPresent{false};
  int m_driverVersion = 0, m_boardRevision = 0;
  std::atomic<bool> m_stop{false};
  std::atomic<bool> m_drainRequest{false};
  bool m_vsyncThreadRuns = true;
  std::unique_ptr<plat::CardSharedBlock> m_blockStore;
  std::atomic<plat::CardSharedBlock*> m_block{nullptr};
  std::array<std::u16string, plat::kCardChannels> m_portNames;         // empty: the card's own name
  std::array<std::u16string, plat::kCardChannels> m_portDescriptions;  // empty: the card's own text
  std::recursive_mutex m_connectionLock;
  std::array<SinglePortConnection*, plat::kCardChannels> m_connections{};
  struct Handler {
    SinglePortConnection::ReceiveCallback callback = nullptr;
    void* data = nullptr;
  };
  std::array<Handler, plat::kCardChannels> m_receive{};
  std::array<TimecodeHandler, plat::kCardChannels> m_timecodeHandlers{};
  std::array<void*, plat::kCardChannels> m_timecodeData{};
  std::atomic<VsyncCallback> m_vsyncCallback{nullptr};
  std::atomic<void*> m_vsyncData{nullptr};
  std::atomic<bool> m_ltcEnabled{false};
  std::atomic<bool> m_ltcOnPause{false};
  float m_ltcRate = 25.0f;
  std::mutex m_ltcMachinesLock;
  Ptr<VMachine> m_ltcMachine;
  Ptr<VMachine> m_ltcGenerator;
  std::atomic<bool> m_ltcGeneratorInUse{false};
  std::shared_ptr<plat::CardEvent> m_wake;
  std::unique_ptr<VsyncThread> m_vsyncThread;

  // The vsync service's state (its thread only).
  struct VsyncState {
    bool started = false;
    uint32_t previousCount = 0;
    bool fieldOne = false, previousFieldOne = false;
    int32_t paritySum = 0, paritySamples = 1;
    int32_t rateNumerator = 25, rateDenominator = 1, rateFlag = 0;
    std::array<int64_t, 25> stamps{};
    int stampCount = 0;
    int missCounter = 0, wrongFieldCounter = 0, unhandledCounter = 0;
    PerformanceTimer sinceVsync;
    PerformanceTimer parityWatch;
  } m_vs;
  std::atomic<int> m_lookupMisses{0};
};

/// The process-wide processor.
MultiPortCommProcessor& PciCommsCard();
