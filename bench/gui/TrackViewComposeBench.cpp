// The track view's per-frame composition at 1920x1080: 48 tracks, a pegged range of
// 5400 clip rectangles and the clipboard shown, drawn by the track view drawer on the
// software device; beside it in the same run QPainter composing the same layers
// (back texture, two scroll-surface pieces, the pegged range's 10800 quads, three
// clipboard pieces, the play head, edge shadows) and a memcpy of the frame's bytes.
// Reported: p50 and p99 ms a frame on one core (target p99 at most 8 ms). Also the
// initial fill of a 1920-pixel waveform strip, 16 strips (target under 1 ms a strip).
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

#include "gui/draw/CAccelDrawing_DirectX7.h"
#include "gui/draw/CRGB_Functions.h"
#include "gui/draw/GuiEnvironment.h"
#include "gui/views/CAudioScroller.h"
#include "gui/views/CTrackViewDrawer.h"
#include "gui/views/ClipDrawing.h"
#include "gui/views/TimelineRenderer.h"
#include "media/store/MediaGuid.h"
#include "timeline/model/EditList.h"
#include "timeline/model/SimpleClip.h"
#include "timeline/model/SimplePlaylist.h"
#include "timeline/model/VClip.h"

namespace {

constexpr int kComposeWidth = 1920, kComposeHeight = 1080, kComposeTracks = 48, kComposeClips = 5400;

QGuiApplication& ComposeApp() {
  static int argc = 1;
  static char name[] = "orvix_gui_bench";
  static char* argv[] = {name, nullptr};
  static QGuiApplication* app = [] {
    if (auto* existing = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return existing;
    PrepareGuiEnvironment(true);
    return new QGuiApplication(argc, argv);
  }();
  return *app;
}

void ReportPercentiles(benchmark::State& state, std::vector<double>& ms) {
  if (ms.empty()) return;
  std::sort(ms.begin(), ms.end());
  state.counters["p50_ms"] = ms[ms.size() / 2];
  state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
}

TimelineSnapshot ComposeTimeline(int64_t start, int64_t span, std::vector<Ptr<EditList>>& lists) {
  TimelineSnapshot t;
  const int perTrack = (kComposeClips + kComposeTracks - 1) / kComposeTracks;
  const int64_t pitch = span / perTrack;
  int left = kComposeClips;
  for (int k = 0; k < kComposeTracks; ++k) {
    Ptr<EditList> list(new EditList());
    for (int c = 0; c < perTrack && left > 0; ++c, --left) {
      Ptr<SimpleClip> clip(new SimpleClip());
      clip->SetStart(SAMPLE64(start + c * pitch + pitch / 10));
      clip->SetDuration(SAMPLE64(pitch * 8 / 10));
      clip->SetName(u"Clip");
      clip->SetColour(0xFF3C6E9A);
      clip->SetStoredMediaGuid(MediaGuid(1, uint64_t(k * 1000 + c + 1)));
      list->AddClipOnTop(Ptr<VClip>(clip));
    }
    list->CalculatePlaylist(Ptr<SimplePlaylist>(new SimplePlaylist()));
    lists.push_back(list);
    TrackSnapshot track;
    track.list = list;
    track.displayIndex = k;
    track.selected = true;
    t.tracks.push_back(track);
  }
  return t;
}

void BM_TrackViewCompose_Drawer(benchmark::State& state) {
  ComposeApp();
  InstallTimelineFonts();
  CRGB_Functions::SetDirectDraw(true);
  if (CRGB_Functions::GetDisplayDepth() == 0) CRGB_Functions::StorePixelFormatData(32, 0xFF0000, 0xFF00, 0xFF);
  DSurface back;
  back.CreateSurface(kComposeWidth, kComposeHeight, kRenderTarget);
  const Ptr<CAccelDrawing_DirectX7> device = CAccelDrawing_DirectX7::MakeDisplayDevice(back);
  CRGB_Functions::SetAccelDrawing(device);
  const double spp = 100;
  const int64_t view = int64_t(kComposeWidth * spp), t0 = 10000000;
  std::vector<Ptr<EditList>> lists;
  TimelineSnapshot timeline = ComposeTimeline(t0 - view / 2, view, lists);
  timeline.rangeStart = SAMPLE64(t0 - view / 4);
  timeline.rangeEnd = SAMPLE64(t0 + view / 4);
  std::vector<double> ms;
  {
    Ptr<CTrackViewDrawer> drawer(new CTrackViewDrawer(Ptr<CAccelDrawing>(device), back));
    drawer->SetTimeline(timeline);
    drawer->CreateSurfaces(DRect{0, 0, kComposeWidth, kComposeHeight});
    drawer->SetFixedPlayHeadViewTimes(SAMPLE64(t0), SAMPLE64(view / 2), SAMPLE64(view));
    drawer->ResetScrollBuffers(SAMPLE64(t0));
    drawer->UpdateScrollBuffers();
    drawer->RedrawTrackBackgrounds();
    drawer->SetModesWithoutEngine(1, 1);
    drawer->UpdatePeggedRangeDisplay();
    drawer->SetClipboardWithoutEngine(lists, 0, SAMPLE64(t0 - view / 2));
    drawer->UpdateClipboard(kComposeWidth / 2, 100);
    double t = double(t0);
    ms.reserve(100000);
    for (auto _ : state) {
      // Half a pixel a frame: the surfaces scroll but none wraps within the run.
      t += spp / 2;
      const auto begin = std::chrono::steady_clock::now();
      drawer->DrawTimeDependentObjects(t);
      ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count());
      benchmark::DoNotOptimize(back.Pixels()->Bits());
      if (t > t0 + view / 4) t = double(t0);
    }
  }
  ReportPercentiles(state, ms);
  CRGB_Functions::SetAccelDrawing(nullptr);
  for (const Ptr<EditList>& list : lists) ForgetEditListDrawState(list.get());
}
BENCHMARK(BM_TrackViewCompose_Drawer)->Unit(benchmark::kMillisecond);

void BM_TrackViewCompose_QPainter(benchmark::State& state) {
  QImage frame(kComposeWidth, kComposeHeight, QImage::Format_ARGB32);
  QImage backLayer(kComposeWidth, kComposeHeight, QImage::Format_RGB32);
  backLayer.fill(0xFF26292D);
  QImage surfaces[2], clipboard[3];
  for (QImage& s : surfaces) {
    s = QImage(kComposeWidth, kComposeHeight, QImage::Format_ARGB32);
    s.fill(0x803C6E9A);
  }
  for (QImage& c : clipboard) {
    c = QImage(kComposeWidth, kComposeHeight, QImage::Format_ARGB32);
    c.fill(0x40FFFFFF);
  }
  QImage pegged(kComposeWidth, kComposeHeight, QImage::Format_ARGB32);
  const int rowHeight = kComposeHeight / kComposeTracks, perTrack = kComposeClips / kComposeTracks;
  const int pitch = kComposeWidth / perTrack;
  std::vector<double> ms;
  ms.reserve(100000);
  int shift = 0;
  for (auto _ : state) {
    const auto begin = std::chrono::steady_clock::now();
    shift = (shift + 1) % 200;
    pegged.fill(0);
    {
      QPainter p(&pegged);
      for (int k = 0; k < kComposeTracks; ++k)
        for (int c = 0; c < perTrack; ++c) {
          const int x = c * pitch + shift, y = k * rowHeight;
          p.fillRect(x, y, pitch * 8 / 10, rowHeight - 1, QColor::fromRgba(0xA0FFD000));
          p.fillRect(x + 1, y + 1, pitch * 8 / 10 - 2, rowHeight - 3, QColor::fromRgba(0xA04080FF));
        }
    }
    QPainter p(&frame);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(0, 0, backLayer);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.drawImage(QPoint(0, 0), surfaces[0], QRect(shift, 0, kComposeWidth - shift, kComposeHeight));
    p.drawImage(QPoint(kComposeWidth - shift, 0), surfaces[1], QRect(0, 0, shift, kComposeHeight));
    p.drawImage(QPoint(0, 0), clipboard[1], QRect(shift, 0, kComposeWidth - shift, kComposeHeight));
    p.drawImage(QPoint(kComposeWidth - shift, 0), clipboard[2], QRect(0, 0, shift, kComposeHeight));
    p.drawImage(QPoint(kComposeWidth / 4, 0), pegged, QRect(kComposeWidth / 4, 0, kComposeWidth / 2, kComposeHeight));
    p.fillRect(kComposeWidth / 2, 0, 2, kComposeHeight, QColor(255, 0, 0));
    QLinearGradient left(0, 0, 10, 0), right(kComposeWidth - 10, 0, kComposeWidth, 0);
    left.setColorAt(0, QColor::fromRgba(0xC8000000));
    left.setColorAt(1, QColor::fromRgba(0));
    right.setColorAt(0, QColor::fromRgba(0));
    right.setColorAt(1, QColor::fromRgba(0xC8000000));
    p.fillRect(0, 0, 10, kComposeHeight, left);
    p.fillRect(kComposeWidth - 10, 0, 10, kComposeHeight, right);
    p.end();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count());
    benchmark::DoNotOptimize(frame.constBits());
  }
  ReportPercentiles(state, ms);
}
BENCHMARK(BM_TrackViewCompose_QPainter)->Unit(benchmark::kMillisecond);

void BM_TrackViewCompose_Memcpy(benchmark::State& state) {
  std::vector<uint32_t> from(std::size_t(kComposeWidth) * kComposeHeight, 0xFF123456), to(from.size());
  std::vector<double> ms;
  ms.reserve(100000);
  for (auto _ : state) {
    const auto begin = std::chrono::steady_clock::now();
    std::memcpy(to.data(), from.data(), from.size() * sizeof(uint32_t));
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count());
    benchmark::DoNotOptimize(to.data());
  }
  ReportPercentiles(state, ms);
}
BENCHMARK(BM_TrackViewCompose_Memcpy)->Unit(benchmark::kMillisecond);

void BM_AudioStripInitialFill_16Strips(benchmark::State& state) {
  ComposeApp();
  CRGB_Functions::SetDirectDraw(true);
  if (CRGB_Functions::GetDisplayDepth() == 0) CRGB_Functions::StorePixelFormatData(32, 0xFF0000, 0xFF00, 0xFF);
  DSurface back;
  back.CreateSurface(kComposeWidth, 16 * 64, kRenderTarget);
  const Ptr<CAccelDrawing_DirectX7> device = CAccelDrawing_DirectX7::MakeDisplayDevice(back);
  CRGB_Functions::SetAccelDrawing(device);
  std::vector<Ptr<CAudioScroller>> strips;
  for (int i = 0; i < 16; ++i) {
    Ptr<CAudioScroller> s(new CAudioScroller(Ptr<CAccelDrawing>(device), back));
    s->SetSamplesPerPixel(220);
    s->CreateScrollSurfaces(0, i * 64, kComposeWidth, 64);
    strips.push_back(s);
  }
  std::vector<int16_t> levels(std::size_t(2 * kComposeWidth));
  for (std::size_t i = 0; i < levels.size(); ++i) levels[i] = int16_t(std::fabs(std::sin(i * 0.01)) * 30000);
  for (auto _ : state) {
    for (const Ptr<CAudioScroller>& s : strips)
      s->InitialBufFil(levels.data(), int(levels.size()), SAMPLE64(int64_t(0)), Ptr<SimplePlaylist>());
  }
  state.counters["ms_per_strip"] =
      benchmark::Counter(16.0 * state.iterations() / 1000.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  strips.clear();
  CRGB_Functions::SetAccelDrawing(nullptr);
}
BENCHMARK(BM_AudioStripInitialFill_16Strips)->Unit(benchmark::kMillisecond);

}  // namespace
