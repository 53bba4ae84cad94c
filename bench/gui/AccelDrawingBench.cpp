// A 1920x1080 timeline frame (48 tracks of clips with waveforms) drawn through the
// software drawing device, beside QPainter drawing the same frame into the same kind of
// picture in the same run. The target: at most 8 ms a frame on one core.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>

#include <cmath>
#include <vector>

#include "gui/draw/CAccelDrawing_DirectX7.h"
#include "gui/draw/CRGB_Functions.h"

namespace {

// Builds one fixed timeline layout and draws it by two routes, a CAccelDrawing device and a
// QPainter, so that their frame times can be compared. Both drawing functions read the same shared
// Frame and paint in the same order: background, ruler strip, tracks with clips and waveforms,
// ruler ticks, then the red vertical line. A change to the geometry or colours of one has to be
// repeated in the other, or the two timings stop describing the same picture.
constexpr int kWidth = 1920, kHeight = 1080, kTracks = 48;

struct Clip {
  int left, right;
};

struct Frame {
  std::vector<std::vector<Clip>> tracks;
  std::vector<int> wave;  // one amplitude a column
  // Sizes come from remainders of the track number, so every run gets the same clips. Steps are at
  // least 260 and widths at most 259, so clips on a track never overlap. Track 0 starts clips at
  // 20, 280 and so on up to 1840, where the right edge is cut from 2040 to 1920; this also keeps
  // column indexes inside wave.
  Frame() {
    tracks.resize(kTracks);
    for (int t = 0; t < kTracks; ++t)
      for (int x = 20 + (t * 37) % 150; x < kWidth - 60; x += 260 + (t * 13) % 90)
        tracks[t].push_back(Clip{x, std::min(kWidth, x + 200 + (t * 29) % 60)});
    wave.resize(kWidth);
    for (int x = 0; x < kWidth; ++x)
      wave[x] = static_cast<int>(std::fabs(std::sin(x * 0.05) * std::sin(x * 0.0031)) * 8);
  }
};

const Frame& TheFrame() {
  static const Frame frame;
  return frame;
}

// Integer division gives 1040 / 48 = 21, so the tracks end at row 1048 and the last 32 rows keep
// the background colour.
constexpr int kTrackHeight = (kHeight - 40) / kTracks;

void DrawWithDevice(CAccelDrawing& device, DSurface& target) {
  const Frame& f = TheFrame();
  device.SetRenderTarget(target, nullptr);
  device.ClearViewport(0xFF202428, nullptr);
  device.FilledRectangle(DRect{0, 0, kWidth, 40}, 0xFF303840);
  for (int t = 0; t < kTracks; ++t) {
    const int top = 40 + t * kTrackHeight, mid = top + kTrackHeight / 2;
    device.FilledRectangle(DRect{0, top, kWidth, top + kTrackHeight - 1}, t % 2 ? 0xFF2A2E33 : 0xFF26292D);
    for (const Clip& c : f.tracks[t]) {
      device.FilledOutLineRectangle(DRect{c.left, top + 1, c.right, top + kTrackHeight - 1}, 0xFF3C6E9A, 0xFFB0C8E0);
      // The + 1 matches an end point that is left out: amplitude 0 still covers one row, as
      // QPainter's inclusive line does.
      for (int x = c.left + 1; x < c.right - 1; ++x)
        device.AddLine(x, mid - f.wave[x], x, mid + f.wave[x] + 1, 0xFFE0F0FF);
    }
  }
  for (int x = 0; x < kWidth; x += 96) device.AddLine(x, 0, x, 40, 0xFF8090A0);
  device.AddLine(960, 0, 960, kHeight, 0xFFFF3030);
  device.DrawAll();
  device.RestoreRenderTarget();
}

void DrawWithQPainter(QImage& image) {
  const Frame& f = TheFrame();
  QPainter p(&image);
  p.fillRect(0, 0, kWidth, kHeight, QColor(0x20, 0x24, 0x28));
  p.fillRect(0, 0, kWidth, 40, QColor(0x30, 0x38, 0x40));
  const QColor border(0xB0, 0xC8, 0xE0), fill(0x3C, 0x6E, 0x9A), wave(0xE0, 0xF0, 0xFF);
  for (int t = 0; t < kTracks; ++t) {
    const int top = 40 + t * kTrackHeight, mid = top + kTrackHeight / 2;
    p.fillRect(0, top, kWidth, kTrackHeight - 1, t % 2 ? QColor(0x2A, 0x2E, 0x33) : QColor(0x26, 0x29, 0x2D));
    for (const Clip& c : f.tracks[t]) {
      // The border is a full rectangle that the fill then covers except for a one-pixel edge, so
      // this order matters.
      p.fillRect(c.left, top + 1, c.right - c.left, kTrackHeight - 2, border);
      p.fillRect(c.left + 1, top + 2, c.right - c.left - 2, kTrackHeight - 4, fill);
      p.setPen(wave);
      for (int x = c.left + 1; x < c.right - 1; ++x) p.drawLine(x, mid - f.wave[x], x, mid + f.wave[x]);
    }
  }
  p.setPen(QColor(0x80, 0x90, 0xA0));
  for (int x = 0; x < kWidth; x += 96) p.drawLine(x, 0, x, 39);
  p.setPen(QColor(0xFF, 0x30, 0x30));
  p.drawLine(960, 0, 960, kHeight - 1);
}

void BM_TimelineFrame_AccelDrawing(benchmark::State& state) {
  CRGB_Functions::SetDirectDraw(true);
  DSurface target;
  target.CreateSurface(kWidth, kHeight, kRenderTarget);
  // Drawn through the interface, as every caller draws.
  const Ptr<CAccelDrawing> device = CAccelDrawing_DirectX7::MakeDisplayDevice(target);
  for (auto _ : state) {
    DrawWithDevice(*device, target);
    benchmark::DoNotOptimize(target.Pixels()->Bits());
  }
}
BENCHMARK(BM_TimelineFrame_AccelDrawing)->Unit(benchmark::kMillisecond);

void BM_TimelineFrame_QPainter(benchmark::State& state) {
  QImage image(kWidth, kHeight, QImage::Format_ARGB32);
  for (auto _ : state) {
    DrawWithQPainter(image);
    benchmark::DoNotOptimize(image.constBits());
  }
}
BENCHMARK(BM_TimelineFrame_QPainter)->Unit(benchmark::kMillisecond);

}  // namespace
