// orvix-guitool scroll and tl compose: the scroll surfaces, the strips and the track
// view drawer's frames.
//
//   scroll ring --width W --surfaces 2|3 --moves FILE
//                      moves a ring of W-wide surfaces by each line of FILE: a distance
//                      in pixels ("0.5", "-30"), in view widths ("2.5w"), or a new
//                      target width ("target 1300"); prints the strip positions and the
//                      refill flag after each move ("P1 P2 [P3] refill F")
//   scroll strip WAV --width W [--type T] [--height H]
//                      fills a waveform strip W wide from a sound file's levels (the whole
//                      file across the ring, level mapping type T) and prints "ring R",
//                      then each column's "UPPER LOWER" in time order
//   scroll video --width W [--rate R] [--frames N]
//                      a video strip W wide: prints its surface width, then for N
//                      redraws a quarter frame apart at play rate R (10000 = normal)
//                      whether the strip moved ("moved 0|1")
//   tl compose (PROJECT | --synthetic TRACKS,CLIPS) --size WxH --frames N [--pegged]
//              [--clipboard]
//                      draws N frames of the track view (a project, or TRACKS tracks with
//                      CLIPS clips in the first view) a frame of play apart, the display
//                      step every third frame, and prints each frame's time "frame K ms T", the pegged range's "pegged S rects R drawn D",
//                      "p50 ms" and "p99 ms", and the log lines ("log: ...")
#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/Log.h"
#include "gui/draw/Assets.h"
#include "gui/draw/CAccelDrawing_DirectX7.h"
#include "gui/draw/CRGB_Functions.h"
#include "gui/views/CAudioScroller.h"
#include "gui/views/CTrackViewDrawer.h"
#include "gui/views/CVideoScroller.h"
#include "gui/views/DrawingColours.h"
#include "gui/views/TimelineDrawing.h"
#include "gui/views/TimelineRenderer.h"
#include "gui/views/TimelineViews.h"
#include "media/audio/AudioFile.h"
#include "media/audio/Profiler.h"
#include "media/store/MediaGuid.h"
#include "mixer/StudioModelEditAdapter.h"
#include "platform/WinText.h"
#include "runtime/AppFolders.h"
#include "runtime/HeadlessUI.h"
#include "runtime/TimeDomain.h"
#include "runtime/VUI.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/edit/EditEngineStudio.h"
#include "timeline/model/EditList.h"
#include "timeline/model/SimpleClip.h"
#include "timeline/model/SimplePlaylist.h"

namespace {

// Accepts the text only when all of it is one decimal number within low..high; "12px" and an empty
// string both fail. On failure value keeps what it held, so callers' defaults survive. A number
// too big for long is clamped by strtol to the end of long's range, which the bounds used here
// then reject.
bool ScrollToInt(const std::string& text, int& value, int low, int high) {
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (end == text.c_str() || *end != '\0' || v < low || v > high) return false;
  value = int(v);
  return true;
}

// Strips line ends from both sides of a log message, so a message made only of newlines prints
// nothing and each remaining one gets a single "log: " prefix. The text is copied first because
// the length is passed separately.
bool EchoComposeLog(int, int, const char* line, std::size_t length) {
  std::string text(line, length);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  std::size_t start = 0;
  while (start < text.size() && text[start] == '\n') ++start;
  if (start < text.size()) std::printf("log: %s\n", text.c_str() + start);
  return false;
}

/// The software display device on a surface of the given size, installed as the
/// process's device while it lives.
struct ScrollSoftwareDisplay {
  DSurface surface;
  Ptr<CAccelDrawing_DirectX7> device;
  // The device that was installed before this one, put back by the destructor. Displays must
  // therefore end in the reverse order of their creation, as nested scopes do.
  Ptr<CAccelDrawing> previous;
  ScrollSoftwareDisplay(int width, int height) {
    CRGB_Functions::SetDirectDraw(true);
    // A pixel format is stored only when none is set (depth 0): 32 bits with red, green and blue
    // masks. A format already in place is kept.
    if (CRGB_Functions::GetDisplayDepth() == 0) CRGB_Functions::StorePixelFormatData(32, 0xFF0000, 0xFF00, 0xFF);
    // The surface has to exist before the device is made on it.
    surface.CreateSurface(width, height, kRenderTarget);
    device = CAccelDrawing_DirectX7::MakeDisplayDevice(surface);
    previous = CRGB_Functions::GetAccelDrawing();
    CRGB_Functions::SetAccelDrawing(device);
  }
  ~ScrollSoftwareDisplay() { CRGB_Functions::SetAccelDrawing(previous); }
};

// Returns 2 for bad arguments or a bad target width, 1 when the moves file or the surfaces fail,
// and 0 otherwise. Parsing starts at index 1 because args[0] is still the subcommand's name.
int ScrollRing(const std::vector<std::string>& args) {
  int width = 0, surfaces = 0;
  std::string moves;
  for (std::size_t i = 1; i < args.size(); ++i) {
    // An option that needs a value matches only if another argument follows. A trailing "--width"
    // thus falls through to the last branch and is refused instead of reading past the end.
    const bool more = i + 1 < args.size();
    if (args[i] == "--width" && more) {
      if (!ScrollToInt(args[++i], width, 1, 16384)) return 2;
    } else if (args[i] == "--surfaces" && more) {
      if (!ScrollToInt(args[++i], surfaces, 2, 3)) return 2;
    } else if (args[i] == "--moves" && more) {
      moves = args[++i];
    } else if (args[i] != "--offscreen") {
      return 2;
    }
  }
  // The parser accepts only 2 or 3 surfaces, so 0 can only mean that the option was not given.
  if (width <= 0 || surfaces == 0 || moves.empty()) return 2;
  std::ifstream in(moves);
  if (!in) {
    std::fprintf(stderr, "orvix-guitool scroll: cannot read %s\n", moves.c_str());
    return 1;
  }
  ScrollSoftwareDisplay display(std::max(width, 16) * 2, 64);
  const double spp = 100;
  CThreeBufferScroller three(Ptr<CAccelDrawing>(display.device), display.surface);
  CAudioScroller two(Ptr<CAccelDrawing>(display.device), display.surface);
  // Both scrollers are built, but only the one bound here gets surfaces. The shared steps go
  // through the base reference; the typed objects are still needed for the initial fill and for
  // reading positions.
  VScroller& ring = surfaces == 3 ? static_cast<VScroller&>(three) : static_cast<VScroller&>(two);
  ring.SetSamplesPerPixel(int(spp));
  if (!ring.CreateScrollSurfaces(0, 0, width, 64)) return 1;
  SAMPLE64 time(int64_t(1000000));
  DRect target{0, 0, width, 64};
  if (surfaces == 2) {
    // The strip's ring starts with a fill: its scroll time is the play head's.
    const std::vector<int16_t> silence(std::size_t(2 * width), 0);
    if (!two.InitialBufFil(silence.data(), 2 * width, time, Ptr<SimplePlaylist>())) return 1;
    time = two.GetScrollTime();
  }
  ring.Redraw(time, target, false);  // the ring starts at this time
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    // Tested before the distance forms, since atof would read such a line as a move of 0. The
    // prefix is 7 characters long, so "target 1300" leaves "1300".
    if (line.rfind("target ", 0) == 0) {
      int w = 0;
      if (!ScrollToInt(line.substr(7), w, 1, 16384)) return 2;
      // Only the drawn rectangle changes. The surfaces keep their width, and later moves in view
      // widths still use the original --width.
      target.right = w;
    } else {
      const bool views = line.back() == 'w';
      const double value = std::atof(line.c_str());
      // atof stops at the "w", so with --width 640 the line "2.5w" moves 2.5 * 640 * 100 = 160000
      // samples, while "-30" moves back 3000. Text that is not a number counts as 0.
      time += SAMPLE64(value * (views ? width : 1) * spp);
    }
    // A target line also reaches this point: it redraws at an unchanged time and prints its
    // positions like a move does.
    ring.Redraw(time, target, true);
    // Only the three-surface ring is asked for a refill flag; the two-surface line prints a fixed
    // 0 so that both outputs have the same form.
    if (surfaces == 3)
      std::printf("%.2f %.2f %.2f refill %d\n", three.GetPosition(0), three.GetPosition(1), three.GetPosition(2),
                  three.IsRefillNeeded() ? 1 : 0);
    else
      std::printf("%.2f %.2f refill 0\n", two.GetPosition(0), two.GetPosition(1));
  }
  return 0;
}

/// The levels of a sound file: magnitude peaks of `count` groups covering it.
bool ReadStripLevels(const std::string& path, int count, std::vector<int16_t>& levels, int64_t& frames, int& rate) {
  AudioFile file;
  const std::u16string name = NativeToProgramPath(std::filesystem::absolute(path).string());
  if (!file.OpenFile(name.c_str()) || !file.LoadHeader()) return false;
  const int channels = file.GetNumChannels(), bits = file.GetBitsPerSample();
  frames = file.GetNumSamples();
  rate = file.GetSampleRate();
  // Rejecting odd formats here lets the decoder below treat anything that is neither 16 nor 24
  // bits as 32. The channel limit bounds the read buffer, and a positive count keeps the next
  // division valid.
  if (channels < 1 || channels > 64 || frames <= 0 || (bits != 16 && bits != 24 && bits != 32) || count <= 0)
    return false;
  // Whole frames per level, at least 1. With 1000 frames and 300 levels the step is 3, so the
  // levels cover the first 900 frames. With fewer frames than levels the step is 1 and the levels
  // at the end stay 0.
  const int64_t step = std::max<int64_t>(1, frames / count);
  levels.assign(std::size_t(count), 0);
  std::vector<uint8_t> raw(std::size_t(4096) * channels * (bits / 8));
  std::vector<int16_t> mono(4096);
  // Kept outside the loop because a group can straddle two blocks: with a step of 3, a block of
  // 4096 frames ends one frame into a group, and the returned phase tells the next call where to
  // go on.
  int16_t carried = 0;
  int32_t phase = 0;
  int written = 0;
  for (int64_t at = 0; at < frames && written < count;) {
    const int32_t n = int32_t(std::min<int64_t>(4096, frames - at));
    const int32_t got = file.ReadSamplesAt(at, raw.data(), n);
    // A failed or empty read ends the loop without an error; the levels not yet written stay 0 and
    // the function still returns true.
    if (got <= 0) break;
    for (int32_t i = 0; i < got; ++i) {
      // Points at the first channel of frame i; the other channels are skipped, not mixed. In a
      // 16-bit stereo file frame 3 starts at byte 12.
      const uint8_t* p = raw.data() + std::size_t(i) * channels * (bits / 8);
      int32_t v;
      // Samples are little-endian. The cast to int16_t restores the sign, and the wider integer
      // formats are assembled at the top of 32 bits and shifted down by 16 to reach the same
      // range.
      if (bits == 16) v = int16_t(p[0] | p[1] << 8);
      else if (bits == 24) v = int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24) >> 16;
      else if (file.IsFloat()) {
        float f;
        std::memcpy(&f, p, 4);
        // Clamped before scaling, so values beyond full scale cannot overflow; 0.5 becomes 16383.
        v = int32_t(std::clamp(f, -1.f, 1.f) * 32767);
      } else {
        v = int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24) >> 16;
      }
      // -32768 is raised to -32767, so the magnitude of every sample fits in int16_t.
      mono[std::size_t(i)] = int16_t(std::clamp(v, -32767, 32767));
    }
    // The sample count is capped by the room left in levels: with 2 levels to go and a step of 3,
    // at most 6 samples are passed. Each call appends after the levels written so far.
    written += profiles::ComputePeakProfile16(int32_t(step), carried, mono.data(), levels.data() + written,
                                              std::min<int32_t>(got, int32_t((count - written) * step)), phase, false,
                                              &phase);
    at += got;
  }
  return true;
}

int ScrollStrip(const std::vector<std::string>& args) {
  int width = 0, type = 0, height = 100;
  std::string wav;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const bool more = i + 1 < args.size();
    if (args[i] == "--width" && more) {
      if (!ScrollToInt(args[++i], width, 1, 16384)) return 2;
    } else if (args[i] == "--type" && more) {
      if (!ScrollToInt(args[++i], type, -1000, 1000)) return 2;
    } else if (args[i] == "--height" && more) {
      if (!ScrollToInt(args[++i], height, 4, 4096)) return 2;
    } else if (args[i] != "--offscreen" && wav.empty() && args[i].rfind("--", 0) != 0) {
      // The first argument without a leading "--" is the sound file; a second one reaches the next
      // branch and is refused.
      wav = args[i];
    } else if (args[i] != "--offscreen") {
      return 2;
    }
  }
  if (wav.empty() || width <= 0) return 2;
  std::vector<int16_t> levels;
  int64_t frames = 0;
  int rate = 0;
  // Asks for one level per column of two view widths, the length of the strip's ring.
  if (!ReadStripLevels(wav, 2 * width, levels, frames, rate)) {
    std::fprintf(stderr, "orvix-guitool scroll: cannot read the levels of %s\n", wav.c_str());
    return 1;
  }
  // Installed after the last early return, so every path from here on reaches the reset at the
  // end.
  logdetail::SetRingWriter(&EchoComposeLog);
  ScrollSoftwareDisplay display(2 * width, height);
  Ptr<CAudioScroller> strip(new CAudioScroller(Ptr<CAccelDrawing>(display.device), display.surface));
  // The same quotient as the step in ReadStripLevels, so one pixel stands for the same number of
  // samples as one level. For 96000 frames and a width of 400 both are 120.
  strip->SetSamplesPerPixel(std::max<int>(1, int(frames / (2 * width))));
  // The mapping is set apart from the strip, so it has to be in place before the fill that uses
  // it.
  ScrollerLevelMapping::SetType(type);
  int status = 0;
  // The fill is tried only if the surfaces were created; either failure gives status 1 and prints
  // no columns.
  if (!strip->CreateScrollSurfaces(0, 0, width, height) ||
      !strip->InitialBufFil(levels.data(), int(levels.size()), SAMPLE64(int64_t(0)), Ptr<SimplePlaylist>())) {
    status = 1;
  } else {
    std::vector<int> upper, lower;
    strip->GetColumnValues(upper, lower);
    std::printf("ring %d\n", strip->GetRingLength());
    for (std::size_t i = 0; i < upper.size(); ++i) std::printf("%d %d\n", upper[i], lower[i]);
  }
  logdetail::SetRingWriter(nullptr);
  return status;
}

int ScrollVideo(const std::vector<std::string>& args) {
  int width = 0, rate = 10000, frames = 8;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const bool more = i + 1 < args.size();
    if (args[i] == "--width" && more) {
      if (!ScrollToInt(args[++i], width, 1, 16384)) return 2;
    } else if (args[i] == "--rate" && more) {
      if (!ScrollToInt(args[++i], rate, -100000, 100000)) return 2;
    } else if (args[i] == "--frames" && more) {
      if (!ScrollToInt(args[++i], frames, 1, 100000)) return 2;
    } else if (args[i] != "--offscreen") {
      return 2;
    }
  }
  if (width <= 0) return 2;
  ScrollSoftwareDisplay display(2 * width + 400, 80);
  Ptr<CVideoScroller> strip(new CVideoScroller(Ptr<CAccelDrawing>(display.device), display.surface));
  if (!strip->CreateScrollSurfaces(0, 0, width, 76)) return 1;
  std::printf("surface %d\n", strip->GetSurfaceWidth(0));
  // Every request gets a new 100x75 picture whatever its time, so the test needs no video file.
  // The source is set before the initial fill, and reports failure if the picture could not be
  // made.
  strip->SetSource([](int64_t, PixelImage& picture) {
    picture = PixelImage(100, 75);
    return !picture.IsNull();
  });
  SAMPLE64 time(int64_t(480000));
  strip->InitialBufFil(time);
  strip->SetPlayRate(rate);
  const DRect target{0, 0, width, 76};
  // One redraw before the counting loop, so that any scrolling it causes is not reported as a move
  // of the first counted frame.
  strip->Redraw(time, target, true);
  double spf = 0;
  // Each divisor is checked first. Without a time domain, or with a zero rate, spf stays 0 and the
  // loop redraws at one fixed time.
  if (g_pTimeDomain && g_pTimeDomain->GetSampleRateDenominator() && g_pTimeDomain->GetFrameRate().GetNumerator()) {
    const FrameRate r = g_pTimeDomain->GetFrameRate();
    // Samples per second divided by frames per second: 48000 and 25 give 1920, so each redraw
    // below advances 480 samples.
    spf = double(g_pTimeDomain->GetSampleRateNumerator()) / g_pTimeDomain->GetSampleRateDenominator() *
          r.GetDenominator() / r.GetNumerator();
  }
  std::printf("samples per frame %.3f\n", spf);
  for (int k = 0; k < frames; ++k) {
    const int before = strip->GetScrollCount();
    // The time step is the same at any --rate; the rate reaches the strip only through
    // SetPlayRate.
    time += SAMPLE64(spf / 4);
    strip->Redraw(time, target, true);
    std::printf("moved %d\n", strip->GetScrollCount() != before ? 1 : 0);
  }
  return 0;
}

/// A clip whose waveform profile is generated (no media file to read).
class ComposeClip : public SimpleClip {
 public:
  // Copies as a ComposeClip, so that a cloned clip keeps the generated profile.
  Ptr<VClip> Clone() override { return Ptr<VClip>(new ComposeClip(*this)); }
  bool FillBufferWithProfiles(int16_t* buffer, const SAMPLE64& time, int32_t count, double samplesPerValue,
                              int32_t*) override {
    // The start time in units of values makes the wave depend on absolute time, so neighbouring
    // requests join without a jump. With 100 samples per value, time 1000 starts at index 10 and
    // its first value is |sin(0.5)| * 30000 = 14382.
    const double first = time.GetSamples() / samplesPerValue;
    for (int32_t i = 0; i < count; ++i) buffer[i] = int16_t(std::fabs(std::sin((first + i) * 0.05)) * 30000);
    return true;
  }
};

}  // namespace

/// `tracks` tracks holding `clips` clips spread evenly over (start, start + span),
/// every track selected.
TimelineSnapshot MakeComposeTimeline(int tracks, int clips, int64_t start, int64_t span) {
  TimelineSnapshot timeline;
  // The first tracks take the remainder: 10 clips on 3 tracks give 4, 3 and 3. The max guards the
  // division when there are no tracks.
  const int base = clips / std::max(tracks, 1), extra = clips % std::max(tracks, 1);
  // The clip count of the fullest track, and at least 1 so that the pitch can be computed with no
  // clips. All tracks share it, so their clips line up in columns.
  const int columns = std::max(base + (extra ? 1 : 0), 1);
  const int64_t pitch = span / columns;
  for (int t = 0; t < tracks; ++t) {
    Ptr<EditList> list(new EditList());
    const int n = base + (t < extra ? 1 : 0);
    for (int c = 0; c < n; ++c) {
      Ptr<ComposeClip> clip(new ComposeClip());
      // A clip fills the middle eight tenths of its column: at a pitch of 16000 it starts 1600 in,
      // lasts 12800 and leaves 1600 free, so clips on one track do not touch.
      clip->SetStart(SAMPLE64(start + int64_t(c) * pitch + pitch / 10));
      clip->SetDuration(SAMPLE64(pitch * 8 / 10));
      clip->SetName(u"Clip");
      clip->SetColour(0xFF3C6E9A);
      // Gives each clip its own id as long as a track holds at most 100000 clips; the first clip
      // of track 2 gets 200001.
      clip->SetStoredMediaGuid(MediaGuid(1, uint64_t(t * 100000 + c + 1)));
      list->AddClipOnTop(Ptr<VClip>(clip));
    }
    Ptr<SimplePlaylist> playlist(new SimplePlaylist());
    list->CalculatePlaylist(playlist);
    TrackSnapshot track;
    track.list = list;
    track.displayIndex = t;
    track.selected = true;
    timeline.tracks.push_back(track);
  }
  return timeline;
}

int TimelineCompose(const std::vector<std::string>& args) {
  int w = 0, h = 0, frames = 0, tracks = 0, clips = 0;
  bool pegged = false, clipboard = false;
  std::string project;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const bool more = i + 1 < args.size();
    const std::string& a = args[i];
    if (a == "--size" && more) {
      const std::string& s = args[++i];
      const std::size_t x = s.find('x');
      if (x == std::string::npos || !ScrollToInt(s.substr(0, x), w, 16, 8192) || !ScrollToInt(s.substr(x + 1), h, 16, 8192))
        return 2;
    } else if (a == "--frames" && more) {
      if (!ScrollToInt(args[++i], frames, 1, 100000)) return 2;
    } else if (a == "--synthetic" && more) {
      const std::string& s = args[++i];
      const std::size_t c = s.find(',');
      if (c == std::string::npos || !ScrollToInt(s.substr(0, c), tracks, 1, 1000) ||
          !ScrollToInt(s.substr(c + 1), clips, 0, 1000000))
        return 2;
    } else if (a == "--pegged") {
      pegged = true;
    } else if (a == "--clipboard") {
      clipboard = true;
    } else if (a == "--offscreen") {
      continue;
    } else if (a.rfind("--", 0) != 0 && project.empty()) {
      project = a;
    } else {
      return 2;
    }
  }
  // Exactly one source is required. The two tests are equal both when neither a project nor
  // --synthetic is given and when both are, since --synthetic needs at least one track.
  if (w <= 0 || h <= 0 || frames <= 0 || (project.empty() == (tracks == 0))) return 2;
  // From here on failures set status instead of returning, so that the process-wide objects
  // installed below are always taken out again.
  logdetail::SetRingWriter(&EchoComposeLog);
  SetGuixFolderOverride(NativeToProgramPath(std::string(BuiltAssetFolder()) + "/Guix").c_str());
  std::unique_ptr<EditEngineStudio> studio = MakeStudioModelEditAdapter();
  EditEngineStudio::Install(studio.get());
  HeadlessUI ui;
  SetGlobalUI(&ui);
  InstallTimelineFonts();
  int status = 0;
  {
    // The engine and the timeline live in an inner scope, so they are destroyed while the global
    // UI and the studio adapter are still installed.
    EditEngine engine;
    // Stays null for a synthetic timeline; the steps below use it to tell whether the drawer reads
    // from an engine or is handed its contents.
    EditEngine* used = nullptr;
    const double spp = 100;
    const int64_t viewLength = int64_t(w * spp);
    const int64_t startTime = 480000;
    TimelineSnapshot timeline;
    if (!project.empty()) {
      EditEngine::Install(&engine);
      const std::u16string path = NativeToProgramPath(std::filesystem::absolute(project).string());
      if (!engine.LoadProjectFile(path.c_str(), false, true, false, 0)) {
        std::fprintf(stderr, "orvix-guitool: cannot load %s\n", project.c_str());
        status = 1;
      } else {
        InstallTimelineViews(engine);
        used = &engine;
        if (pegged) engine.SetRangeOn(1, false);
      }
    } else {
      // The clips lie in the first view, which the middle surface holds.
      timeline = MakeComposeTimeline(tracks, clips, startTime - viewLength / 2, viewLength);
      // The range is the middle half of the first view. At a width of 1280 the view runs from
      // 416000 to 544000 and the range from 448000 to 512000.
      timeline.rangeStart = SAMPLE64(startTime - viewLength / 4);
      timeline.rangeEnd = SAMPLE64(startTime + viewLength / 4);
    }
    if (status == 0) {
      // Declared before the drawer, so it outlives the drawer that draws on its surface.
      ScrollSoftwareDisplay display(w, h);
      Ptr<CTrackViewDrawer> drawer(new CTrackViewDrawer(Ptr<CAccelDrawing>(display.device), display.surface));
      drawer->SetEditEngine(used);
      if (used) drawer->RefreshTimeline();
      else drawer->SetTimeline(timeline);
      drawer->SetModesWithoutEngine(pegged ? 1 : 0, 1);
      const DRect view{0, 0, w, h};
      SAMPLE64 t(startTime);
      if (!drawer->CreateSurfaces(view)) {
        status = 1;
      } else {
        // Puts the play head half a view from the left edge. The view times come before the
        // buffers are reset and filled, and all of this is done before the first timed frame.
        drawer->SetFixedPlayHeadViewTimes(t, SAMPLE64(viewLength / 2), SAMPLE64(viewLength));
        drawer->ResetScrollBuffers(t);
        drawer->UpdateScrollBuffers();
        drawer->RedrawTrackBackgrounds();
        if (pegged) {
          drawer->UpdatePeggedRangeDisplay();
          for (int s = 0; s < 3; ++s)
            std::printf("pegged %d rects %zu drawn %d\n", s, drawer->PeggedClipRects(s).size(),
                        drawer->PeggedClipCount(s));
        }
        // Without an engine there is no clipboard to read, so the tracks' own clip lists stand in
        // for it, starting at the left edge of the first view.
        if (clipboard && !used) {
          std::vector<Ptr<EditList>> lists;
          for (const TrackSnapshot& track : drawer->GetTimeline().tracks) lists.push_back(track.list);
          drawer->SetClipboardWithoutEngine(lists, 0, SAMPLE64(startTime - viewLength / 2));
        }
        if (clipboard) drawer->UpdateClipboard(w / 2, h / 2);
        std::vector<double> times;
        times.reserve(std::size_t(frames));
        const double frameSamples = 48000.0 / 60.0;
        for (int k = 0; k < frames; ++k) {
          // The display thread's step (every third frame at 60 Hz), then the timed frame.
          if (k % 3 == 0) {
            // These updates run before the clock is read, so their cost is not part of the printed
            // frame times.
            drawer->UpdateScrollBuffers();
            if (pegged) drawer->UpdatePeggedRangeDisplay();
            drawer->UpdateHighlightClips(t);
            drawer->UpdateHighlightLayer(false, t);
          }
          const auto begin = std::chrono::steady_clock::now();
          drawer->DrawTimeDependentObjects(t.GetSamples());
          const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
          times.push_back(ms);
          std::printf("frame %d ms %.3f\n", k, ms);
          // A 60 Hz frame at 48000 samples per second is 800 samples; the step is fixed and does
          // not follow a project's own rates.
          t += SAMPLE64(frameSamples);
        }
        std::sort(times.begin(), times.end());
        // Picks a measured time from the sorted list without interpolating, with the index held to
        // the last entry. For 8 frames p50 is index 4 and p99 is index 7. At least one frame is
        // guaranteed by the argument check.
        const auto at = [&](double q) { return times[std::min(times.size() - 1, std::size_t(q * times.size()))]; };
        std::printf("p50 ms %.3f\np99 ms %.3f\n", at(0.5), at(0.99));
      }
    }
    if (used) {
      // The drawer is already gone here. The views are removed while the engine still exists, and
      // the engine is uninstalled before it goes out of scope.
      RemoveTimelineViews(engine);
      EditEngine::Install(nullptr);
    }
    // Done while the timeline still holds the lists, as the draw state is looked up by their
    // addresses. For a project this timeline is empty and nothing happens.
    for (const TrackSnapshot& track : timeline.tracks) ForgetEditListDrawState(track.list.get());
  }
  // The globals are cleared before the local UI and studio objects they point to are destroyed on
  // return.
  SetGlobalUI(nullptr);
  EditEngineStudio::Install(nullptr);
  logdetail::SetRingWriter(nullptr);
  return status;
}

// Passes the whole argument list on, subcommand name included. A missing or unknown subcommand
// gives 2, the same result as bad arguments.
int ScrollCommand(QApplication&, const std::vector<std::string>& args) {
  if (args.empty()) return 2;
  if (args[0] == "ring") return ScrollRing(args);
  if (args[0] == "strip") return ScrollStrip(args);
  if (args[0] == "video") return ScrollVideo(args);
  return 2;
}
