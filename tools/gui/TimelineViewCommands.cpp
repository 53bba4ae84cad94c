// orvix-guitool tl: the geometry, hit tests, rulers and fades of the timeline views.
//
//   tl rects --tracks N --height H [--layers L] [--width W]
//                              prints "band TOP BOTTOM" for the ruler band when there is
//                              one, then "ROW TOP BOTTOM" per track row (with --layers,
//                              "ROW.K TOP BOTTOM" for each layer row K of the row too)
//   tl hit --tracks N --height H [--layers L] [--width W] [--show-layers] X,Y
//                              prints "track T layer L time S" (S in samples of a
//                              window of ten samples a pixel from 0)
//   tl ruler --width W --format F
//                              prints "slots N", each slot's x, and the ticks of the
//                              ruler of display format F ("small", "medium" and "large"
//                              intervals in samples; "foot" frames for film footage)
//   tl fade --width W          prints "steps N" of a crossfade curve W pixels wide
//   tl draw PROJECT --size WxH --out PNG [--start S] [--end E] [--preset P] [--layers]
//                              draws a native project's timeline (S and E in samples;
//                              the project's extent by default) in colour preset P
//   tl compose ...             the track view drawer's frames (tools/gui/ScrollCommands.cpp)
#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "gui/draw/Assets.h"
#include "gui/draw/QtPixels.h"
#include "gui/views/ClipDrawing.h"
#include "gui/views/DrawingColours.h"
#include "gui/views/FadeDrawing.h"
#include "gui/views/TimeRuler.h"
#include "gui/views/TimelineDrawing.h"
#include "gui/views/TimelineRenderer.h"
#include "gui/views/TimelineViews.h"
#include "gui/views/TrackGeometry.h"
#include "mixer/StudioModelEditAdapter.h"
#include "platform/ReplaceFile.h"
#include "platform/WinText.h"
#include "runtime/AppFolders.h"
#include "runtime/HeadlessUI.h"
#include "runtime/Timecode.h"
#include "runtime/VUI.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/edit/EditEngineStudio.h"

namespace {

struct TlOptions {
  int tracks = 0, height = 0, width = 1000, layers = -1, format = 0;
  bool showLayers = false;
  int x = 0, y = 0;
  bool hasPoint = false;
  std::string project, out;
  int sizeW = 0, sizeH = 0;
  int64_t start = -1, end = -1;
  int preset = 1;
};

bool ToInt(const std::string& text, int& value) {
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (end == text.c_str() || *end != '\0' || v < -1000000000L || v > 1000000000L) return false;
  value = int(v);
  return true;
}

bool Parse(const std::vector<std::string>& args, std::size_t from, TlOptions& o) {
  for (std::size_t i = from; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool more = i + 1 < args.size();
    if (a == "--tracks" && more) { if (!ToInt(args[++i], o.tracks) || o.tracks < 0 || o.tracks > 10000) return false; }
    else if (a == "--height" && more) { if (!ToInt(args[++i], o.height) || o.height < 0 || o.height > 100000) return false; }
    else if (a == "--width" && more) { if (!ToInt(args[++i], o.width) || o.width < 0 || o.width > 100000) return false; }
    else if (a == "--layers" && more) { if (!ToInt(args[++i], o.layers) || o.layers < 0 || o.layers > 1000) return false; }
    else if (a == "--format" && more) { if (!ToInt(args[++i], o.format) || o.format < 0 || o.format > 7) return false; }
    else if (a == "--preset" && more) { if (!ToInt(args[++i], o.preset)) return false; }
    else if (a == "--show-layers") o.showLayers = true;
    else if (a == "--out" && more) o.out = args[++i];
    else if (a == "--start" && more) o.start = std::atoll(args[++i].c_str());
    else if (a == "--end" && more) o.end = std::atoll(args[++i].c_str());
    else if (a == "--size" && more) {
      const std::string& s = args[++i];
      const std::size_t x = s.find('x');
      if (x == std::string::npos || !ToInt(s.substr(0, x), o.sizeW) || !ToInt(s.substr(x + 1), o.sizeH)) return false;
    } else if (a == "--offscreen") {
      continue;
    } else if (a.find(',') != std::string::npos && !o.hasPoint) {
      const std::size_t c = a.find(',');
      if (!ToInt(a.substr(0, c), o.x) || !ToInt(a.substr(c + 1), o.y)) return false;
      o.hasPoint = true;
    } else if (a.rfind("--", 0) != 0 && o.project.empty()) {
      o.project = a;
    } else {
      return false;
    }
  }
  return true;
}

int Rects(const TlOptions& o) {
  if (o.tracks <= 0 || o.height <= 0) return 2;
  const DRect area{0, 0, o.width, o.height};
  const int band = RulerBandHeight(o.height);
  if (band > 0) std::printf("band 0 %d\n", band - 1);
  for (int i = 0; i < o.tracks; ++i) {
    const DRect r = GetTrackRect(area, i, o.tracks);
    std::printf("%d %d %d\n", i, r.top, r.bottom);
    if (o.layers < 0) continue;
    const int rows = o.layers + 1;
    const double q = double(r.Height()) / rows;
    for (int k = 0; k < rows; ++k) {
      const int row = k + 1;
      const int y0 = int((rows - row) * q + r.top + 0.5), y1 = int((rows - row) * q + r.top + q + 0.5);
      std::printf("%d.%d %d %d\n", i, k, y0, y1 - 1);
    }
  }
  return 0;
}

int Hit(const TlOptions& o) {
  if (o.tracks <= 0 || o.height <= 0 || !o.hasPoint) return 2;
  RecordedView view;
  view.start = SAMPLE64(int64_t(0));
  view.end = SAMPLE64(int64_t(o.width) * 10);
  view.width = o.width;
  view.height = o.height;
  const int layers = o.layers < 0 ? 0 : o.layers;
  const TimelineHit hit = PointToPosition(o.x, o.y, SAMPLE64::Undefined(), SAMPLE64::Undefined(), view, o.tracks,
                                          o.showLayers, [&](int32_t) { return TrackHitInfo{true, layers, false}; });
  std::printf("track %d layer %d time %lld\n", hit.track, hit.layer, (long long)(hit.time.GetSamples() + 0.5));
  return 0;
}

int Ruler(const TlOptions& o) {
  std::unique_ptr<VTimeLine> ruler = MakeTimeRuler(o.format);
  const DRect rect{0, 0, o.width, kRulerBandHeight};
  ruler->SetRange(SAMPLE64(int64_t(0)), SAMPLE64(int64_t(480000)));
  ruler->PrepareLabelSlots(rect);
  std::printf("slots %zu\n", ruler->GetLabelSlots().size());
  for (const LabelSlot& slot : ruler->GetLabelSlots()) std::printf("slot %d\n", slot.x);
  if (Ticks* ticks = ruler->GetTicks()) {
    std::printf("small %.3f\nmedium %.3f\nlarge %.3f\n", ticks->smallInterval, ticks->mediumInterval,
                ticks->largeInterval);
  }
  if (auto* film = dynamic_cast<FeetAndFramesTimeline*>(ruler.get())) std::printf("foot %d frames\n", film->FramesPerFoot());
  return 0;
}

int Fade(const TlOptions& o) {
  std::printf("steps %d\n", CrossfadeSteps(o.width));
  return 0;
}

int Draw(const TlOptions& o) {
  if (o.project.empty() || o.out.empty() || o.sizeW <= 0 || o.sizeH <= 0 || o.sizeW > 16384 || o.sizeH > 16384)
    return 2;
  SetGuixFolderOverride(NativeToProgramPath(std::string(BuiltAssetFolder()) + "/Guix").c_str());
  std::unique_ptr<EditEngineStudio> studio = MakeStudioModelEditAdapter();
  EditEngineStudio::Install(studio.get());
  HeadlessUI ui;
  SetGlobalUI(&ui);
  int status = 0;
  {
    EditEngine engine;
    EditEngine::Install(&engine);
    const std::u16string path = NativeToProgramPath(std::filesystem::absolute(o.project).string());
    if (!engine.LoadProjectFile(path.c_str(), false, true, false, 0)) {
      std::fprintf(stderr, "orvix-guitool: cannot load %s\n", o.project.c_str());
      status = 1;
    } else {
      InstallTimelineViews(engine);
      SetDrawingColours(MakeTrackViewColours(o.preset));
      ActiveDrawingSwitches().showLayerInformation = o.showLayers;
      SAMPLE64 start(int64_t(0)), end(int64_t(480000));
      SAMPLE64 extentStart, extentEnd;
      if (engine.GetProjectExtent(extentStart, extentEnd, true) && extentStart.IsDefined() && extentEnd.IsDefined() &&
          extentEnd > extentStart) {
        start = extentStart;
        end = extentEnd;
      }
      if (o.start >= 0) start = SAMPLE64(o.start);
      if (o.end >= 0) end = SAMPLE64(o.end);
      const TimelineSnapshot timeline = ReadTimeline(engine);
      PixelImage picture;
      if (!RenderTimeline(&engine, timeline, o.sizeW, o.sizeH, start, end, SAMPLE64::Undefined(), picture)) {
        std::fprintf(stderr, "orvix-guitool: cannot draw the timeline\n");
        status = 1;
      } else {
        const std::string temporary = o.out + ".part";
        if (!QImageView(picture).save(QString::fromStdString(temporary), "PNG")) {
          std::remove(temporary.c_str());
          std::fprintf(stderr, "orvix-guitool: cannot write %s\n", o.out.c_str());
          status = 1;
        } else {
          if (!plat::ReplaceWithFile(temporary, o.out)) {
            std::remove(temporary.c_str());
            std::fprintf(stderr, "orvix-guitool: cannot write %s\n", o.out.c_str());
            status = 1;
          }
        }
      }
    }
    RemoveTimelineViews(engine);
    EditEngine::Install(nullptr);
  }
  SetGlobalUI(nullptr);
  EditEngineStudio::Install(nullptr);
  return status;
}

}  // namespace

int TimelineCompose(const std::vector<std::string>& args);

int TimelineViewCommand(QApplication&, const std::vector<std::string>& args) {
  if (args.empty()) return 2;
  if (args[0] == "compose") return TimelineCompose(args);
  TlOptions o;
  if (!Parse(args, 1, o)) return 2;
  if (args[0] == "rects") return Rects(o);
  if (args[0] == "hit") return Hit(o);
  if (args[0] == "ruler") return Ruler(o);
  if (args[0] == "fade") return Fade(o);
  if (args[0] == "draw") return Draw(o);
  return 2;
}
