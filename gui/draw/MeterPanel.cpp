#include "gui/draw/MeterPanel.h"

#include <cmath>

#include "engines/VAVEngine.h"
#include "gui/draw/CDirectXDrawer.h"

MeterPanel::MeterPanel() = default;

double MeterPanel::EngineLevel(int channel) {
  const Ptr<VAVEngine> engine = TheAudioEngine();
  const float level = engine ? engine->UpdateVUData(channel) : 0.0f;
  // Silence (and no engine) is below every mark: the bar falls.
  return level > 0.0f ? 20.0 * std::log10(double(level)) : -100.0;
}

MeterPanel::~MeterPanel() {
  std::lock_guard<std::mutex> hold(m_lock);
  m_drawer = nullptr;
}

bool MeterPanel::SetMeterCount(int count) {
  if (count < 0 || count > CMeterSection::kMaxMeters) return false;
  std::lock_guard<std::mutex> hold(m_lock);
  m_count = count;
  m_drawWhole = true;
  return true;
}

void MeterPanel::SetLevelSource(LevelSource source) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_source = std::move(source);
}

bool MeterPanel::CreateSurfaces(Ptr<CAccelDrawing> device, DSurface* backSurface) {
  if (!VDDChildWin::CreateSurfaces(device, backSurface)) return false;
  std::lock_guard<std::mutex> hold(m_lock);
  m_drawer = Ptr<CDirectXDrawer>(new CDirectXDrawer(device, false));
  const DRect rect = GetRect();
  if (rect.Width() > 0 && rect.Height() > 0) m_section.Setup(m_count, &rect, 50.0);
  m_section.ClearLevels();
  m_drawWhole = true;
  return true;
}

void MeterPanel::DrawScene(double, double, int) {
  std::unique_lock<std::mutex> hold(m_lock, std::try_to_lock);
  if (!hold.owns_lock() || !m_drawer || !HasWindow()) return;
  DSurface target;
  {
    std::lock_guard<std::recursive_mutex> child(m_childLock);
    target = m_target;
  }
  if (!target.IsCreated()) return;
  if (m_source) {
    for (int i = 0; i < m_section.Count(); ++i) m_section.SetLevel(i, m_source(m_section.Meter(i).GetChannel()));
  }
  if (!m_drawer->SetCurrentSurface(DrawerTarget{nullptr, target.Surface()}, nullptr)) return;
  if (m_drawWhole.exchange(false)) m_section.Draw(*m_drawer);
  m_section.Update(*m_drawer);
  m_drawer->ReleaseSurface();
  ++m_frames;
}
