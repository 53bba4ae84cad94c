// Fakes of the transport tests: a timebase that runs on the simulated clock, players
// whose answers the test chooses, and a fixture with a started studio model, its own
// dispatcher, a headless UI and a captured log.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "actions/Actions.h"
#include "base/AutoLockCS.h"
#include "base/Clock.h"
#include "base/SyncEvent.h"
#include "base/tests/LogCapture.h"
#include "engines/TransAction.h"
#include "engines/TransportControlServer.h"
#include "engines/VPlayer.h"
#include "engines/VTimebase.h"
#include "mixer/StudioIds.h"
#include "mixer/StudioModel.h"
#include "runtime/HeadlessUI.h"
#include "runtime/TimeDomain.h"
#include "runtime/VUI.h"

namespace transporttest {

constexpr int64_t kSecond = kPtuPerSecond;

inline SAMPLE64 Seconds(double s) { return SAMPLE64(PTU(int64_t(s * double(kSecond)))); }

/// Polls `done` every millisecond for up to `ms` (real time).
inline bool WaitUntil(const std::function<bool()>& done, int ms = 5000) {
  for (int i = 0; i < ms; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done();
}

/// One SetMode the timebase was given.
struct ModeCall {
  int32_t mode;
  uint32_t sequence;
  int32_t pos;
  int64_t timePtu;
  int32_t velocity;
};

/// A timebase on the simulated clock: the transport time moves at the velocity of the
/// engaged mode while the clock runs. A scheduled mode is reached when the transport
/// time gets to its time.
class FakeTimebase : public VTimebase {
 public:
  explicit FakeTimebase(TransportControlServer& server) : VTimebase(&server) {}
  ~FakeTimebase() override { ShutDown(); }

  const char* GetClassName() const override { return "FakeTimebase"; }
  bool InitTimebase() override {
    ++inits;
    ClearResetPending();
    return true;
  }
  SAMPLE64 GetLiveTime() override {
    std::lock_guard<std::mutex> lock(m_lock);
    return NowLocked();
  }
  void Refresh() override {
    std::lock_guard<std::mutex> lock(m_lock);
    m_status.currentTime = NowLocked();
    m_status.position = m_status.currentTime;
    m_status.running = m_running;
  }
  void SetVelocity(int32_t velocity, bool relative) override {
    VTimebase::SetVelocity(velocity, relative);
    const int32_t now = GetVelocity();
    std::lock_guard<std::mutex> lock(m_lock);
    m_base = NowLocked();
    m_baseCounter = CurrentClock().Counter();
    m_velocity = now;
  }
  void Prepare(int32_t, const TimebaseStatus*, bool pause, bool) override {
    ++prepares;
    if (pause) ++pausePrepares;
    if (blockPrepare.load()) {
      prepareEntered.Set();
      prepareGate.Wait(20000);
    }
  }
  bool SetMode(int32_t mode, uint32_t sequence, int32_t pos, SAMPLE64 time, int32_t velocity,
               TimebaseStatus& status) override {
    {
      std::lock_guard<std::mutex> lock(m_lock);
      m_calls.push_back({mode, sequence, pos, time.GetPtu(), velocity});
      if (pos == TP_SCHEDULE) {
        m_scheduledSequence = sequence;
        m_scheduledTime = time;
        status.currentTime = time;
        status.position = time;
        return true;
      }
      const SAMPLE64 from = pos == TP_LOCATE ? time : NowLocked();
      m_base = from;
      m_baseCounter = CurrentClock().Counter();
      m_running = false;
      m_velocity = velocity;
      status.currentTime = from;
      status.position = from;
      status.velocity = velocity;
      status.running = false;
    }
    SetTimebaseMode(mode);
    AutoLockCS lock(m_statusLock);
    m_status.velocity = velocity;
    return true;
  }
  int32_t WaitScheduled(uint32_t sequence, int32_t, TimebaseStatus& reached, SyncEvent* wake) override {
    {
      std::lock_guard<std::mutex> lock(m_lock);
      if (sequence != m_scheduledSequence) return -1;
      if (!(NowLocked() < m_scheduledTime)) {
        reached.currentTime = m_scheduledTime;
        reached.position = m_scheduledTime;
        reached.velocity = m_velocity;
        reached.running = m_running;
        return 0;
      }
      if (wake == nullptr) return -1;  // asked after a cancel: not reached
    }
    ++scheduledWaits;
    wake->Wait(2);
    return 1;
  }
  bool CancelScheduled() override {
    std::lock_guard<std::mutex> lock(m_lock);
    m_cancelled = true;
    ++cancels;
    return true;
  }
  bool Engage(int32_t mode, uint32_t sequence, const TimebaseStatus& status, bool nearPlay) override {
    {
      std::lock_guard<std::mutex> lock(m_lock);
      m_base = status.currentTime;
      m_baseCounter = CurrentClock().Counter();
      m_running = IsMovingMode(mode) || mode == TM_FASTFWD || mode == TM_REWIND || mode == TM_SHUTTLE;
      m_engaged.push_back(std::make_pair(mode, sequence));
      lastNearPlay = nearPlay;
    }
    AutoLockCS lock(m_statusLock);
    m_status.running = IsMovingMode(mode);
    return engageResult.load();
  }

  std::vector<ModeCall> Calls() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_calls;
  }
  std::vector<std::pair<int32_t, uint32_t>> Engaged() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_engaged;
  }
  void SetMoving(bool moving) { SetMasterMoving(moving); }
  using VTimebase::GetMasterPlayer;

  std::atomic<int> inits{0};
  std::atomic<int> prepares{0};
  std::atomic<int> pausePrepares{0};
  std::atomic<int> scheduledWaits{0};
  std::atomic<int> cancels{0};
  std::atomic<bool> engageResult{true};
  std::atomic<bool> lastNearPlay{false};
  std::atomic<bool> blockPrepare{false};
  SyncEvent prepareEntered{false};
  SyncEvent prepareGate{false};

 private:
  SAMPLE64 NowLocked() const {
    if (!m_running) return m_base;
    const int64_t elapsedNs = CurrentClock().Counter() - m_baseCounter;
    // PTU per nanosecond is 14112; the velocity is in 1/10000 of the play rate.
    const long double ptu = (long double)elapsedNs * 14112.0L * m_velocity / 10000.0L;
    SAMPLE64 t = m_base;
    t.AddPtu(int64_t(ptu));
    return t;
  }

  std::mutex m_lock;
  std::vector<ModeCall> m_calls;
  std::vector<std::pair<int32_t, uint32_t>> m_engaged;
  SAMPLE64 m_base;
  int64_t m_baseCounter = 0;
  bool m_running = false;
  int32_t m_velocity = 0;
  uint32_t m_scheduledSequence = 0;
  SAMPLE64 m_scheduledTime;
  bool m_cancelled = false;
};

/// How a fake player answers a mode message.
enum class Answer { kReady, kAcceptThenReady, kReject, kSilent };

/// A player whose answers the test chooses; it records what it was sent.
class FakePlayer : public VPlayer {
 public:
  FakePlayer(TransportControlServer& server, std::string name, bool ninePin = false, bool master = false,
             bool engine = false)
      : VPlayer(nullptr, false, &server), m_name(std::move(name)), m_ninePin(ninePin), m_master(master),
        m_engine(engine) {}
  ~FakePlayer() override { ShutDown(); }

  const char* GetClassName() const override { return m_name.c_str(); }
  bool IsNinePin() const override { return m_ninePin; }
  bool IsMaster() const override { return m_master; }
  bool IsEngine() const override { return m_engine; }
  std::string GetNotReadyReason() const override { return reason; }

  void OnModeMessage(const PlayerModeMessage& message) override {
    {
      std::lock_guard<std::mutex> lock(m_lock);
      m_modes.push_back(message);
    }
    switch (answer.load()) {
      case Answer::kReady:
        Ack(message.sequence, kReady);
        break;
      case Answer::kAcceptThenReady:
        m_pendingSequence.store(message.sequence);
        Ack(message.sequence, kAccepted);
        break;
      case Answer::kReject:
        Ack(message.sequence, kRejected);
        break;
      case Answer::kSilent:
        break;
    }
  }
  void Service() override {
    if (++m_services >= 3) {
      m_services = 0;
      Ack(m_pendingSequence.load(), kReady);
    }
  }
  void OnEngageMessage(const PlayerEngageMessage& message) override {
    std::lock_guard<std::mutex> lock(m_lock);
    m_engages.push_back(message);
  }
  void OnPositionMessage(const PlayerPositionMessage& message) override {
    std::lock_guard<std::mutex> lock(m_lock);
    m_positions.push_back(message);
  }

  std::vector<PlayerModeMessage> Modes() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_modes;
  }
  std::vector<PlayerEngageMessage> Engages() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_engages;
  }
  std::vector<PlayerPositionMessage> Positions() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_positions;
  }

  std::atomic<Answer> answer{Answer::kReady};
  std::string reason;

 private:
  std::string m_name;
  bool m_ninePin;
  bool m_master;
  bool m_engine;
  std::mutex m_lock;
  std::vector<PlayerModeMessage> m_modes;
  std::vector<PlayerEngageMessage> m_engages;
  std::vector<PlayerPositionMessage> m_positions;
  std::atomic<uint32_t> m_pendingSequence{0};
  int m_services = 0;
};

/// A started studio model, a dispatcher, a headless UI and a captured log, with a
/// server bound to them (not started).
class TransportFixture : public ::testing::Test {
 protected:
  TransportFixture() {
    model.StartUp();
    SetGlobalUI(&ui);
  }
  ~TransportFixture() override {
    server.Shutdown();
    SetGlobalUI(nullptr);
    model.ShutDown();
  }

  bool UiSaid(const std::u16string& text) {
    for (const std::u16string& line : ui.Transcript()) {
      if (line.find(text) != std::u16string::npos) return true;
    }
    return false;
  }
  /// Waits until the studio model holds `value` for the int parameter.
  bool WaitForInt(int32_t parameter, int32_t value, int32_t module = studio::MT_TCS) {
    return WaitUntil([&] { return model.GetIntParameter(module, 0, parameter) == value; });
  }

  LogCapture log;
  HeadlessUI ui;
  StudioModel model;
  Actions actions;
  TransportControlServer server{&model, &actions};
};

}  // namespace transporttest
