// PlaylistClip: one entry of a playlist, the clip heard or seen over [start, end).
#pragma once

#include <cstdint>

#include "base/Ptr.h"
#include "base/VObject.h"
#include "runtime/Sample64.h"
#include "timeline/model/VClip.h"

class PlaylistClip : public VObject {
 public:
  /// A null clip with start and end 0.
  PlaylistClip();
  /// The clip's own span.
  explicit PlaylistClip(const Ptr<VClip>& clip);
  /// From `start` to the clip's end.
  PlaylistClip(const Ptr<VClip>& clip, const SAMPLE64& start);
  ~PlaylistClip() override;

  const char* GetClassName() const override;

  const Ptr<VClip>& GetClip() const { return m_clip; }
  void SetClip(const Ptr<VClip>& clip) { m_clip = clip; }
  SAMPLE64 GetStart() const { return m_start; }
  void SetStart(const SAMPLE64& start) { m_start = start; }
  SAMPLE64 GetEnd() const { return m_end; }
  void SetEnd(const SAMPLE64& end) { m_end = end; }
  /// True when start < range end and end > range start.
  bool Overlaps(const SAMPLE64& rangeStart, const SAMPLE64& rangeEnd) const;

  /// Entries are ordered by their raw start counts.
  int64_t SortKey() const { return m_start.GetPtu(); }

 private:
  Ptr<VClip> m_clip;
  SAMPLE64 m_start;
  SAMPLE64 m_end;
};
