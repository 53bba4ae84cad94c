// A whole timeline picture on the software device.
#include "gui/views/TimelineRenderer.h"

#include "gui/draw/CAccelDrawing_DirectX7.h"
#include "gui/draw/CDirectXDrawer.h"
#include "gui/draw/CRGB_Functions.h"
#include "gui/draw/DSurface.h"
#include "gui/views/DrawingColours.h"
#include "gui/views/TimelineDrawing.h"

void InstallTimelineFonts() {
  DrawingSwitches& s = ActiveDrawingSwitches();
  if (!s.textFont) s.textFont = MakeLogicalFont("Tahoma", 11);
  if (!s.smallTextFont) s.smallTextFont = MakeLogicalFont("Tahoma", 9);
  if (!s.rulerFont) s.rulerFont = MakeLogicalFont("Tahoma", 9);
}

bool RenderTimeline(EditEngine* engine, const TimelineSnapshot& timeline, int width, int height,
                    const SAMPLE64& start, const SAMPLE64& end, const SAMPLE64& currentTime, PixelImage& out,
                    const std::function<void(VDrawer& drawer, const DRect& area)>& overlay) {
  if (width <= 0 || height <= 0 || width > 16384 || height > 16384) return false;
  InstallTimelineFonts();
  CRGB_Functions::SetDirectDraw(true);
  if (CRGB_Functions::GetDisplayDepth() == 0) CRGB_Functions::StorePixelFormatData(32, 0xFF0000, 0xFF00, 0xFF);
  DSurface display;
  if (!display.CreateSurface(16, 16, kRenderTarget)) return false;
  const Ptr<CAccelDrawing_DirectX7> device = CAccelDrawing_DirectX7::MakeDisplayDevice(display);
  if (!device) return false;
  const Ptr<CAccelDrawing> previous = CRGB_Functions::GetAccelDrawing();
  CRGB_Functions::SetAccelDrawing(device);
  DSurface target;
  bool ok = target.CreateSurface(width, height, kRenderTarget);
  if (ok) {
    target.Fill(0xFF000000, nullptr);
    Ptr<CDirectXDrawer> drawer(new CDirectXDrawer(Ptr<CAccelDrawing>(device), true));
    ok = drawer->SetCurrentSurface(DrawerTarget{nullptr, target.Surface()}, nullptr);
    if (ok) {
      DrawTimeline(engine, timeline, *drawer, DRect{0, 0, width, height}, start, end, currentTime);
      if (overlay) overlay(*drawer, DRect{0, 0, width, height});
      drawer->ReleaseSurface();
      out = target.Surface()->pixels.Copy();
    }
  }
  CRGB_Functions::SetAccelDrawing(previous);
  return ok;
}
