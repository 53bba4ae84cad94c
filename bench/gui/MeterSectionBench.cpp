// 192 level meters across a 1920 x 300 strip, redrawn at 60 Hz through the surface
// drawer: each frame every meter gets a new level (a moving sine per channel) and the
// clock moves on a sixtieth of a second, so bars rise and fall as on the screen; only the
// segments that change are drawn. Beside it in the same run: QPainter drawing every
// meter's whole bar each frame into the same kind of picture, and memcpy of the strip.
// The target: under 1 ms a frame on one core.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cmath>
#include <cstring>
#include <vector>

#include "base/Clock.h"
#include "gui/draw/CAccelDrawing_DirectX7.h"
#include "gui/draw/CBargraph.h"
#include "gui/draw/CDirectXDrawer.h"
#include "gui/draw/CMeterSection.h"
#include "gui/draw/CRGB_Functions.h"
#include "gui/draw/GuiEnvironment.h"

namespace {

constexpr int kStripWidth = 1920, kStripHeight = 300, kMeters = 192;

/// The meters' scale labels are text: the GUI's environment and an application.
void MeterBenchApp() {
  static QGuiApplication* app = [] {
    if (auto* existing = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return existing;
    static int argc = 1;
    static char name[] = "orvix_gui_bench";
    static char* argv[] = {name, nullptr};
    PrepareGuiEnvironment(true);
    return new QGuiApplication(argc, argv);
  }();
  (void)app;
}

double LevelOf(int meter, int frame) {
  // -60 .. 0 dB, a different phase and rate per meter.
  return -30.0 + 30.0 * std::sin(frame * (0.05 + 0.001 * meter) + meter * 0.7);
}

void BM_MeterSection192_60Hz_Drawer(benchmark::State& state) {
  MeterBenchApp();
  ScopedManualClock clock;
  CRGB_Functions::SetDirectDraw(true);
  CRGB_Functions::StorePixelFormatData(32, 0xFF0000, 0xFF00, 0xFF);
  DSurface display, strip;
  display.CreateSurface(16, 16, kRenderTarget);
  strip.CreateSurface(kStripWidth, kStripHeight, kRenderTarget);
  Ptr<CAccelDrawing_DirectX7> device = CAccelDrawing_DirectX7::MakeDisplayDevice(display);
  Ptr<CDirectXDrawer> drawer(new CDirectXDrawer(Ptr<CAccelDrawing>(device), false));
  CMeterSection section;
  const DRect rect{0, 0, kStripWidth, kStripHeight};
  section.Setup(kMeters, &rect, 50.0);
  drawer->SetCurrentSurface(DrawerTarget{nullptr, strip.Surface()}, nullptr);
  section.Draw(*drawer);
  drawer->ReleaseSurface();
  int frame = 0;
  for (auto _ : state) {
    for (int i = 0; i < kMeters; ++i) section.SetLevel(i, LevelOf(i, frame));
    clock->AdvanceMicroseconds(16667);
    drawer->SetCurrentSurface(DrawerTarget{nullptr, strip.Surface()}, nullptr);
    section.Update(*drawer);
    drawer->ReleaseSurface();
    ++frame;
  }
  state.counters["segments"] = section.Meter(0).GetSegmentCount();
}
BENCHMARK(BM_MeterSection192_60Hz_Drawer)->Unit(benchmark::kMillisecond);

void BM_MeterSection192_60Hz_QPainterWhole(benchmark::State& state) {
  MeterBenchApp();
  CMeterSection section;
  const DRect rect{0, 0, kStripWidth, kStripHeight};
  section.Setup(kMeters, &rect, 50.0);
  QImage image(kStripWidth, kStripHeight, QImage::Format_ARGB32);
  image.fill(0xFF000000);
  int frame = 0;
  for (auto _ : state) {
    QPainter p(&image);
    for (int i = 0; i < kMeters; ++i) {
      CBargraph& m = section.Meter(i);
      const int n = m.GetSegmentCount();
      const int lit = CBargraph::SegmentsForLevel(LevelOf(i, frame), n);
      for (int s = 1; s <= n; ++s) {
        p.setPen(QColor::fromRgba(m.SegmentColour(s, s <= lit)));
        const int y = m.Baseline() - 2 * s;
        p.drawLine(m.Left(), y, m.Right() - 1, y);
      }
    }
    ++frame;
  }
}
BENCHMARK(BM_MeterSection192_60Hz_QPainterWhole)->Unit(benchmark::kMillisecond);

void BM_MeterStrip_Memcpy(benchmark::State& state) {
  std::vector<uint32_t> from(std::size_t(kStripWidth) * kStripHeight, 0xFF102030), to(from.size());
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size() * sizeof(uint32_t));
    benchmark::DoNotOptimize(to.data());
  }
}
BENCHMARK(BM_MeterStrip_Memcpy)->Unit(benchmark::kMillisecond);

}  // namespace
