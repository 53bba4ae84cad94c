// Skin regions and text, each beside its peer in the same run:
// - the window region of a 1920x1080 skin picture with a transparent key, built from runs
//   of opaque pixels (target: under 20 ms), and the same kind of region built one pixel
//   at a time (on a 960x540 picture: the pixel form grows too slowly to time at full size);
// - 2,000 short texts a frame through the texture font beside QPainter::drawText of the
//   same texts into the same 1920x1080 surface.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QPainter>
#include <QRegion>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "gui/draw/BitmapFile.h"
#include "gui/draw/CAccelDrawing_DirectX7.h"
#include "gui/draw/CDXFont.h"
#include "gui/draw/GuiEnvironment.h"
#include "gui/draw/GuiFonts.h"
#include "gui/draw/QtPixels.h"

namespace {

constexpr uint32_t kKey = 0xFF00FF;

// A skin: rounded corners, a round cut-out and a band of holes, about 30 % transparent.
Bitmap Skin(int width, int height) {
  Bitmap b;
  b.pixels = PixelImage(width, height);
  b.bitsPerPixel = 24;
  const double rx = width / 2.0, ry = height / 2.0;
  for (int y = 0; y < height; ++y) {
    uint32_t* line = b.pixels.Line(y);
    for (int x = 0; x < width; ++x) {
      const double dx = (x - rx) / rx, dy = (y - ry) / ry;
      const bool outside = std::pow(std::fabs(dx), 6) + std::pow(std::fabs(dy), 6) > 1.0;
      const bool hole = std::hypot(x - width * 0.7, y - height * 0.4) < height * 0.2;
      const bool band = y > height * 0.8 && y < height * 0.85 && (x / 24) % 2 == 0;
      line[x] = outside || hole || band ? (0xFF000000u | kKey) : 0xFF405060u + static_cast<uint32_t>(x & 0x1F);
    }
  }
  return b;
}

QGuiApplication& App() {
  static int argc = 1;
  static char name[] = "orvix_gui_bench";
  static char* argv[] = {name, nullptr};
  // The timeline refill benchmark may have made the application already.
  static QGuiApplication* app = [] {
    if (auto* existing = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return existing;
    PrepareGuiEnvironment(true);
    return new QGuiApplication(argc, argv);
  }();
  return *app;
}

void BM_SkinRegion1080_Runs(benchmark::State& state) {
  App();
  const Bitmap skin = Skin(1920, 1080);
  QRegion region;
  for (auto _ : state) {
    DSurface::CreateRegion(region, &skin, kKey, DRect{0, 0, 1920, 1080}, false);
    benchmark::DoNotOptimize(region.rectCount());
  }
  state.counters["rects"] = region.rectCount();
}
BENCHMARK(BM_SkinRegion1080_Runs)->Unit(benchmark::kMillisecond);

// The peer the issue asks for once: one pixel taken out of the region at a time.
void BM_SkinRegion540_PixelByPixel(benchmark::State& state) {
  App();
  const Bitmap skin = Skin(960, 540);
  for (auto _ : state) {
    QRegion region(0, 0, 960, 540);
    for (int y = 0; y < 540; ++y)
      for (int x = 0; x < 960; ++x)
        if ((skin.pixels.Line(y)[x] & 0xFFFFFF) == kKey) region ^= QRegion(x, y, 1, 1);
    benchmark::DoNotOptimize(region.rectCount());
  }
}
BENCHMARK(BM_SkinRegion540_PixelByPixel)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_SkinRegion540_Runs(benchmark::State& state) {
  App();
  const Bitmap skin = Skin(960, 540);
  QRegion region;
  for (auto _ : state) {
    DSurface::CreateRegion(region, &skin, kKey, DRect{0, 0, 960, 540}, false);
    benchmark::DoNotOptimize(region.rectCount());
  }
}
BENCHMARK(BM_SkinRegion540_Runs)->Unit(benchmark::kMillisecond);

// 2,000 short texts spread over the frame, as a busy timeline shows them.
struct Texts {
  std::vector<std::u16string> text;
  std::vector<QString> qtext;
  std::vector<DPoint> at;
  Texts() {
    for (int i = 0; i < 2000; ++i) {
      char s[32];
      std::snprintf(s, sizeof s, i % 2 ? "Clip %d" : "00:%02d:%02d", i, i % 60);
      qtext.push_back(QString::fromLatin1(s));
      text.push_back(qtext.back().toStdU16String());
      at.push_back(DPoint{(i * 97) % 1860, (i * 13) % 1060});
    }
  }
};

void BM_Texts2000_CDXFont(benchmark::State& state) {
  App();
  CRGB_Functions::SetDirectDraw(true);
  if (CRGB_Functions::GetDisplayDepth() == 0) CRGB_Functions::StorePixelFormatData(32, 0xFF0000, 0xFF00, 0xFF);
  DSurface target;
  target.CreateSurface(1920, 1080, kRenderTarget);
  const Ptr<CAccelDrawing_DirectX7> device = CAccelDrawing_DirectX7::MakeDisplayDevice(target);
  CRGB_Functions::SetAccelDrawing(device);
  CDXFont font(9, 400, false);
  font.Initialise(Ptr<CAccelDrawing>(device));
  const Texts texts;
  for (auto _ : state) {
    device->SetRenderTarget(target, nullptr);
    for (size_t i = 0; i < texts.text.size(); ++i)
      font.DrawText(*device, texts.text[i], texts.at[i].x, texts.at[i].y, 0, 0xFFE0F0FF, true, 1.0, 1.0);
    device->DrawAll();
    device->RestoreRenderTarget();
    benchmark::DoNotOptimize(target.Pixels()->Bits());
  }
  CRGB_Functions::SetAccelDrawing(nullptr);
}
BENCHMARK(BM_Texts2000_CDXFont)->Unit(benchmark::kMillisecond);

void BM_Texts2000_QPainter(benchmark::State& state) {
  App();
  CRGB_Functions::SetDirectDraw(true);
  DSurface target;
  target.CreateSurface(1920, 1080, kRenderTarget);
  QImage view = QImageView(*target.Pixels());
  const QFont font = MakePointFont("Tahoma", 9);
  const Texts texts;
  for (auto _ : state) {
    QPainter p(&view);
    p.setFont(font);
    p.setPen(QColor(0xE0, 0xF0, 0xFF));
    for (size_t i = 0; i < texts.qtext.size(); ++i)
      p.drawText(QPointF(texts.at[i].x, texts.at[i].y + 12), texts.qtext[i]);
    p.end();
    benchmark::DoNotOptimize(target.Pixels()->Bits());
  }
}
BENCHMARK(BM_Texts2000_QPainter)->Unit(benchmark::kMillisecond);

}  // namespace
