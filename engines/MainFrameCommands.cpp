/*
 * Holds the visible window as start plus length, so a zoom moves only its end.
 */
#include "engines/MainFrameCommands.h"

#include "runtime/TimeDomain.h"

HeadlessTrackView::HeadlessTrackView() : m_cursor(int64_t(0)), m_start(int64_t(0)), m_length(PTU(10 * kPtuPerSecond)) {}

void HeadlessTrackView::SetVisibleWindow(const SAMPLE64& start, const SAMPLE64& end) {
  m_start = start;
  m_length = end - start;
}

void HeadlessTrackView::Zoom(double factor) {
  // Written as a negation so that NaN is rejected too.
  if (!(factor > 0.0)) return;
  m_length = SAMPLE64(PTU(int64_t(double(m_length.GetPtu()) * factor)));
}
