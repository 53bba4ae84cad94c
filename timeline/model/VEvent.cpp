/*
 * Builds, archives and orders clip start and stop events. Both orderings compare time, then kind,
 * and differ only in how they break a tie by layer.
 */
#include "timeline/model/VEvent.h"

#include "base/DynamicNames.h"
#include "base/Log.h"
#include "base/VArchive.h"
#include "timeline/model/VClip.h"

namespace {
const DynamicNames g_eventName("VEvent", [] { return Ptr<VObject>(new VEvent()); });
}  // namespace

VEvent::VEvent() = default;

// The clip must not be null for a start or stop, since its time is read here at once and isn't
// updated if the clip moves later.
VEvent::VEvent(const Ptr<VClip>& clip, int32_t kind) : m_kind(kind), m_clip(clip) {
  if (kind == kStart) {
    m_time = clip->GetStart();
  } else if (kind == kStop) {
    m_time = clip->GetEnd();
  } else {
    LogMessage("Illegal eventType used to construct VEvent");
  }
}

VEvent::~VEvent() = default;

const char* VEvent::GetClassName() const { return "VEvent"; }

void VEvent::Serialize(VArchive& archive) {
  // The kind is archived as 16 bits through a local, copied back only when loading.
  int16_t kind = static_cast<int16_t>(m_kind);
  archive.Archive(kind);
  if (!archive.IsStoring()) m_kind = kind;
  archive.Archive(m_time);
  ArchiveObject(archive, m_clip);
}

int16_t VEvent::ClipLayer() const { return m_clip ? m_clip->GetLayer() : int16_t(0); }

bool VEvent::operator<(const VEvent& other) const {
  if (m_time.GetPtu() != other.m_time.GetPtu()) return m_time.GetPtu() < other.m_time.GetPtu();
  if (m_kind != other.m_kind) return m_kind < other.m_kind;
  return ClipLayer() < other.ClipLayer();
}

bool ReverseOrderEvent::operator<(const ReverseOrderEvent& other) const {
  if (m_time.GetPtu() != other.m_time.GetPtu()) return m_time.GetPtu() < other.m_time.GetPtu();
  if (m_kind != other.m_kind) return m_kind < other.m_kind;
  // With starts at time 100 on layers 1 and 3, layer 3 sorts first here, last in VEvent.
  return ClipLayer() > other.ClipLayer();
}
