// One refill of a 1920-pixel scroll surface of the track view: 48 tracks of 40 visible
// clips each, with names and waveform profiles, drawn by the timeline drawing passes
// through the buffered surface drawer on the software device. Its peer in the same run
// is the device drawing a synthetic frame of the same tracks (AccelDrawingBench). The
// target: under 50 ms a refill.
#include <benchmark/benchmark.h>

#include <QGuiApplication>

#include <cmath>
#include <vector>

#include "gui/draw/CAccelDrawing_DirectX7.h"
#include "gui/draw/CDirectXDrawer.h"
#include "gui/draw/CRGB_Functions.h"
#include "gui/draw/GuiEnvironment.h"
#include "gui/views/DrawingColours.h"
#include "gui/views/TimelineDrawing.h"
#include "gui/views/TimelineRenderer.h"
#include "media/store/MediaGuid.h"
#include "timeline/model/EditList.h"
#include "timeline/model/SimpleClip.h"
#include "timeline/model/SimplePlaylist.h"

namespace {

constexpr int kWidth = 1920, kHeight = 1080, kTracks = 48, kClips = 40;
constexpr int64_t kSamplesPerPixel = 100;

/// A clip whose waveform profile is a generated one (no media file to read).
class ProfiledClip : public SimpleClip {
 public:
  Ptr<VClip> Clone() override { return Ptr<VClip>(new ProfiledClip(*this)); }
  bool FillBufferWithProfiles(int16_t* buffer, const SAMPLE64& time, int32_t count, double samplesPerValue,
                              int32_t*) override {
    const double first = time.GetSamples() / samplesPerValue;
    for (int32_t i = 0; i < count; ++i)
      buffer[i] = int16_t(std::fabs(std::sin((first + i) * 0.05) * std::sin((first + i) * 0.0031)) * 30000);
    return true;
  }
};

QGuiApplication& App() {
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

void BM_TimelineRefill1920_48x40(benchmark::State& state) {
  App();
  InstallTimelineFonts();
  ActiveDrawingSwitches().showLayerInformation = false;
  TimelineSnapshot timeline;
  const int64_t span = kWidth * kSamplesPerPixel;
  const int64_t pitch = span / kClips;
  for (int t = 0; t < kTracks; ++t) {
    Ptr<EditList> list(new EditList());
    for (int c = 0; c < kClips; ++c) {
      Ptr<ProfiledClip> clip(new ProfiledClip());
      clip->SetStart(SAMPLE64(int64_t(c) * pitch + (t * 37) % 200));
      clip->SetDuration(SAMPLE64(pitch - 300));
      clip->SetName(u"Clip name");
      clip->SetColour(0xFF3C6E9A);
      clip->SetStoredMediaGuid(MediaGuid(1, uint64_t(t * kClips + c + 1)));
      list->AddClipOnTop(Ptr<VClip>(clip));
    }
    Ptr<SimplePlaylist> playlist(new SimplePlaylist());
    list->CalculatePlaylist(playlist);
    TrackSnapshot track;
    track.list = list;
    track.displayIndex = t;
    timeline.tracks.push_back(track);
  }
  CRGB_Functions::SetDirectDraw(true);
  if (CRGB_Functions::GetDisplayDepth() == 0) CRGB_Functions::StorePixelFormatData(32, 0xFF0000, 0xFF00, 0xFF);
  DSurface target;
  target.CreateSurface(kWidth, kHeight, kRenderTarget);
  const Ptr<CAccelDrawing_DirectX7> device = CAccelDrawing_DirectX7::MakeDisplayDevice(target);
  CRGB_Functions::SetAccelDrawing(device);
  Ptr<CDirectXDrawer> drawer(new CDirectXDrawer(Ptr<CAccelDrawing>(device), true));
  for (auto _ : state) {
    drawer->SetCurrentSurface(DrawerTarget{nullptr, target.Surface()}, nullptr);
    DrawTimeline(nullptr, timeline, *drawer, DRect{0, 0, kWidth, kHeight}, SAMPLE64(int64_t(0)), SAMPLE64(span),
                 SAMPLE64::Undefined());
    drawer->ReleaseSurface();
    benchmark::DoNotOptimize(target.Pixels()->Bits());
  }
  CRGB_Functions::SetAccelDrawing(nullptr);
  for (const TrackSnapshot& track : timeline.tracks) ForgetEditListDrawState(track.list.get());
}
BENCHMARK(BM_TimelineRefill1920_48x40)->Unit(benchmark::kMillisecond);

}  // namespace
