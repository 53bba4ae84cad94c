#include "gui/views/VScroller.h"

#include <cmath>

#include "base/SDebug.h"

namespace {
std::atomic<int> g_scrollerFillDirection{0};
}

SDebug& ScrollDrawingDebug() {
  static SDebug flag("Scroll Drawing", "The scroll surfaces of the strips and the track view", 0);
  return flag;
}

int64_t SamplesOf(const SAMPLE64& time) {
  if (time.IsUndefined()) return 0;
  return static_cast<int64_t>(std::floor(time.GetSamples() + 1e-9));
}

int VScroller::GetFillDirection() { return g_scrollerFillDirection.load(); }
void VScroller::SetFillDirection(int direction) { g_scrollerFillDirection.store(direction); }

void VScroller::SetSamplesPerPixel(int samplesPerPixel) {
  m_samplesPerPixel = samplesPerPixel;
  m_filled = false;
}

int VScroller::DecideFillDirection(int moved) {
  int direction;
  if (m_samplesPerPixel < 150 && moved != 0) {
    direction = moved < 1 ? -1 : 1;
  } else {
    const int64_t half = static_cast<int64_t>((m_ringLength / 2) * m_samplesPerPixel);
    const int64_t ahead = SamplesOf(m_heldLast) - SamplesOf(m_scrollTime);
    const int64_t behind = SamplesOf(m_scrollTime) - SamplesOf(m_heldFirst);
    if (ahead == half && behind == half) direction = 0;
    else if (ahead < half) direction = 1;
    else if (behind < half) direction = -1;
    else direction = moved;
  }
  SetFillDirection(direction);
  return direction;
}

void VScroller::GetFillRequest(SAMPLE64& time, int64_t& count, bool lookAhead) {
  if (!m_filled) {
    count = -1;
    return;
  }
  const double ring = (m_samplesPerPixel < 150 && lookAhead) ? m_ringLength * 3.0 / 4.0 : m_ringLength / 2;
  const int64_t target = static_cast<int64_t>(ring * m_samplesPerPixel);
  const int direction = GetFillDirection();
  const int64_t held = direction > 0 ? SamplesOf(m_heldLast) - SamplesOf(m_scrollTime)
                                     : SamplesOf(m_scrollTime) - SamplesOf(m_heldFirst);
  count = target - held;
  if (held > 2 * target) return;  // far more than needed is held: the negative count stops the request
  if (count <= 0) {
    count = 0;
    return;
  }
  time = direction > 0 ? m_heldLast : m_heldFirst - SAMPLE64(count);
}
