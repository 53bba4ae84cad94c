/*
 * Keeps a clip together with a span copied when the entry is made, so later changes to the clip's
 * own times do not move it.
 */
#include "timeline/model/PlaylistClip.h"

#include "timeline/model/VClip.h"

PlaylistClip::PlaylistClip() = default;
PlaylistClip::PlaylistClip(const Ptr<VClip>& clip) : m_clip(clip), m_start(clip->GetStart()), m_end(clip->GetEnd()) {}
PlaylistClip::PlaylistClip(const Ptr<VClip>& clip, const SAMPLE64& start)
    : m_clip(clip), m_start(start), m_end(clip->GetEnd()) {}
PlaylistClip::~PlaylistClip() = default;

const char* PlaylistClip::GetClassName() const { return "PlaylistClip"; }

// Touching spans do not overlap.
bool PlaylistClip::Overlaps(const SAMPLE64& rangeStart, const SAMPLE64& rangeEnd) const {
  return m_start < rangeEnd && m_end > rangeStart;
}
