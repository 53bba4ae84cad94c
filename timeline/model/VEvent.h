// VEvent: one start or stop of a clip in an edit list's event list.
//
// The event list holds two events per clip, ordered by time (plain signed PTU
// counts), then kind (stops before starts), then the clip's layer number. Two events
// are the same event when they have one time and name one clip. ReverseOrderEvent
// orders higher layers first at equal time and kind; it fills the snapshots that walk
// clips by start time, top layer first.
#pragma once

#include <cstdint>

#include "base/Ptr.h"
#include "base/VObject.h"
#include "runtime/Sample64.h"

class VClip;

class VEvent : public VObject {
 public:
  static constexpr int32_t kTempFadeout = 0;
  static constexpr int32_t kStop = 1;
  static constexpr int32_t kStart = 2;

  /// An empty event (the archive's class factory).
  VEvent();
  /// A start event takes the clip's start, a stop event its end.
  VEvent(const Ptr<VClip>& clip, int32_t kind);
  ~VEvent() override;

  const char* GetClassName() const override;
  void Serialize(VArchive& archive) override;

  int32_t GetKind() const { return m_kind; }
  bool IsStart() const { return m_kind == kStart; }
  bool IsStop() const { return m_kind == kStop; }
  const Ptr<VClip>& GetClip() const { return m_clip; }
  SAMPLE64 GetTime() const { return m_time; }
  int16_t ClipLayer() const;

  bool operator<(const VEvent& other) const;
  bool operator>(const VEvent& other) const { return other < *this; }
  /// The same time and the same clip.
  bool operator==(const VEvent& other) const { return m_time == other.m_time && m_clip.get() == other.m_clip.get(); }

 protected:
  int32_t m_kind = kStart;
  Ptr<VClip> m_clip;
  SAMPLE64 m_time;
};

class ReverseOrderEvent : public VEvent {
 public:
  ReverseOrderEvent() = default;
  explicit ReverseOrderEvent(const Ptr<VClip>& clip) : VEvent(clip, kStart) {}

  bool operator<(const ReverseOrderEvent& other) const;
  bool operator>(const ReverseOrderEvent& other) const { return other < *this; }
  bool operator==(const ReverseOrderEvent& other) const { return VEvent::operator==(other); }
};
