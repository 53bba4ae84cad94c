// TestAutomation: a test facility that records the changes made to the values of an
// automatable machine against the play position and plays them back into a target
// machine while the play position moves.
//
// Modes: RecordEvent records in every mode but 0; Play plays in every mode but 1 (in
// mode 1 it neither plays nor moves its previous play position).
//
// Play walks the events between the previous play position and now: moving forwards
// it applies the new values in ascending event order, moving backwards the old values
// in descending order. The target is called outside the engine's lock, so a target
// that records while it is set (a plug-in's own automation callback) cannot deadlock.
//
// Automation file: no header, no count; one 24-byte little-endian record per event, in
// event order: key (int64), time as a sample count at the current rate (int64;
// 2^48 - 1 for the undefined time), new value and old value (IEEE single each).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "base/KriticalSection.h"
#include "base/Ptr.h"
#include "base/SortedTree.h"
#include "mixer/AutomationEvent.h"
#include "mixer/VAutomatableMachine.h"
#include "timeline/model/VAutomationEngine.h"

class TestAutomation : public VAutomationEngine {
 public:
  static constexpr uint32_t kRecordBytes = 24;
  static constexpr int64_t kUndefinedSampleCount = 0x0000FFFFFFFFFFFFLL;

  /// `clock` gives the play position of the audio engine.
  using Clock = std::function<SAMPLE64()>;
  explicit TestAutomation(Clock clock = Clock());
  ~TestAutomation() override;

  /// "TestAutomation".
  const char* GetClassName() const override;

  // The mode: each form sets it to its first argument and answers it.
  void ClearMode() override;
  int32_t SetMode(int64_t time, int32_t a, int32_t b, int32_t c) override;
  int32_t SetMode(int32_t editId, const TenValues& values) override;
  int32_t SetMode(int32_t editId, const FiveValues& values) override;
  virtual int32_t SetMode(int32_t mode);
  int32_t GetMode(int32_t editId) override;
  int32_t GetMode() const;

  void SetClock(Clock clock);
  /// Holds `target` and releases the machine held before; always true.
  virtual bool SetTarget(const Ptr<VAutomatableMachine>& target);
  /// The machine the events are played into (null when none).
  Ptr<VAutomatableMachine> GetTarget() const;
  virtual void RecordEvent(int64_t key, float newValue, float oldValue);
  virtual void Play();

  /// Replaces the events with those of the file (none when it cannot be opened); a
  /// record cut short at the end is left out. Raises the sorted tree's identical-item
  /// error for a record equal to one before it, keeping the events before it.
  virtual bool Load(const char16_t* path);
  /// Writes every event in event order; false when the file could not be written.
  virtual bool Save(const char16_t* path);

  int32_t GetEventCount() const;
  /// A copy of the event at `index` in event order (null past the end).
  Ptr<AutomationEvent> GetEvent(int32_t index) const;
  /// Copies of every event, in event order, taken under one hold of the lock.
  std::vector<AutomationEvent> CopyEvents() const;
  /// Counts every change of the events (a recorded or overwritten event, a load): a
  /// view that drew the events draws them again when the count moves.
  uint32_t GetChangeCount() const;

 private:
  SAMPLE64 Now() const;

  Clock m_clock;
  mutable KriticalSection m_lock;  // guards everything below
  int32_t m_mode = 0;
  Ptr<VAutomatableMachine> m_target;
  SortedTree<Ptr<AutomationEvent>> m_events;
  uint32_t m_changes = 0;
  bool m_played = false;
  SAMPLE64 m_lastPlayTime;
};
