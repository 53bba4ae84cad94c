// VirtualController: a machine without hardware whose position is emulated from its
// speed; its face plate lets the user drive it like a tape machine. It is also the
// machine the rack tests and the developer tool build racks of.
#pragma once

#include "engines/VMachine.h"

class VirtualController : public VMachine {
 public:
  static constexpr int64_t kDeviceType = 0xBADF00D;

  VirtualController();
  const char* GetClassName() const override { return "VirtualController"; }
  const char* GetTypeName() const override { return "Virtual Controller"; }
  /// Advances the emulated position to the tick's time, then the base service.
  void ProcessVsync(int64_t msTime, int32_t tick, const SAMPLE64& masterTime) override;
  void FollowMasterTime(int32_t tick, int64_t msTime, const SAMPLE64& masterTime) override;
  void Restart() override;
};

/// A virtual controller for rack tests and the developer tool: it can be made deaf
/// (it ignores every command: transport, locate and preroll) and can report no servo
/// lock while playing.
class VirtualTestMachine : public VirtualController {
 public:
  void SetDeaf(bool on) { m_deaf = on; }
  void SetServoLocked(bool on) { m_servo = on; }
  /// Commands taken (deaf or not).
  int GetCommandCount() const { return m_commands; }

  bool IsServoLocked() override { return m_servo; }
  bool Record(const SAMPLE64& t) override { return Take() && VirtualController::Record(t); }
  /// The record-out time the last drop-in was given.
  SAMPLE64 GetDropInOut() const { return m_dropInOut; }
  bool DropIn(const SAMPLE64& in, const SAMPLE64& out) override {
    m_dropInOut = out;
    return VirtualController::DropIn(in, out);
  }
  bool Play() override { return Take() && VirtualController::Play(); }
  bool ReversePlay() override { return Take() && VirtualController::ReversePlay(); }
  bool Jog(int32_t s) override { return Take() && VirtualController::Jog(s); }
  bool Shuttle(int32_t s) override { return Take() && VirtualController::Shuttle(s); }
  bool Varispeed(int32_t s) override { return Take() && VirtualController::Varispeed(s); }
  bool Stop() override { return Take() && VirtualController::Stop(); }
  bool Locate(const SAMPLE64& t) override { return Take() && VirtualController::Locate(t); }
  bool FastForward() override { return Take() && VirtualController::FastForward(); }
  bool Rewind() override { return Take() && VirtualController::Rewind(); }
  bool CueUp(const SAMPLE64& t, bool flag) override { return !m_deaf && VirtualController::CueUp(t, flag); }
  void Preroll(const SAMPLE64& t) override {
    if (!m_deaf) VirtualController::Preroll(t);
  }

 private:
  bool Take() {
    ++m_commands;
    return !m_deaf;
  }
  std::atomic<bool> m_deaf{false};
  std::atomic<bool> m_servo{true};
  std::atomic<int> m_commands{0};
  SAMPLE64 m_dropInOut = SAMPLE64::Undefined();
};
