#include "gui/draw/CMeterSection.h"

#include <string>

#include "base/Log.h"
#include "gui/draw/VDrawer.h"
#include "platform/WinText.h"

CMeterSection::CMeterSection() : m_meters(std::make_unique<std::array<CBargraph, kMaxMeters>>()) {}

bool CMeterSection::Setup(int count, const DRect* rect, double centreY) {
  if (count > kMaxMeters || count < 0) {
    LogMessage("CMeterSection::Setup - The max number of meters currently supported is %d", kMaxMeters);
    return false;
  }
  if (rect == nullptr) {
    LogMessage("CMeterSection::Setup - A valid rect pointer must be passed");
    return false;
  }
  const int w = rect->Width();
  if (count > 0 && w <= 0) {
    // The margins are a share of the width: a rectangle without one has no room for meters.
    LogMessage("CMeterSection::Setup - The rect must have a width, it has %d", w);
    return false;
  }
  m_rect = *rect;
  m_visible = true;
  m_count = count;
  if (count == 0) return true;
  const double margin = 23.5 / w * 100.0;
  const double step = ((1.0 - 23.5 / w) * 100.0 - margin) / count;
  for (int i = 0; i < count; ++i) {
    CBargraph& meter = Meter(i);
    meter.SetRectPercent(margin + step * (i + 0.5), centreY, step * 0.6, 46.0);
    const int style = i == 0 ? 35 : i == count - 1 ? 38 : 34;
    meter.SetLabel(plat::NarrowToUtf16(std::to_string(m_firstNumber + i)), style, m_firstNumber + i - 1);
    meter.SetMode(32);
  }
  for (int i = 0; i < count; ++i) Meter(i).Layout(m_rect);
  return true;
}

void CMeterSection::SetLevel(int index, double db) {
  if (index < 0 || index >= m_count) return;
  Meter(index).SetLevelDb(db);
}

void CMeterSection::Draw(VDrawer& drawer) {
  if (!m_visible) return;
  drawer.FillRect(m_rect, 0xFF000000);
  drawer.DrawTriangles();
  for (int i = 0; i < m_count; ++i) Meter(i).DrawAll(drawer);
}

void CMeterSection::Update(VDrawer& drawer) {
  if (!m_visible) return;
  for (int i = 0; i < m_count; ++i) Meter(i).DrawLevel(drawer);
  drawer.DrawLines();
}

void CMeterSection::ClearLevels() {
  for (int i = 0; i < m_count; ++i) Meter(i).Reset();
}

void CMeterSection::SetModes(int mode) {
  for (int i = 0; i < m_count; ++i) Meter(i).SetMode(mode);
}

bool CMeterSection::HitTest(const DPoint& point) const {
  return point.x >= m_rect.left && point.x < m_rect.right && point.y >= m_rect.top && point.y < m_rect.bottom;
}
