#include "gui/views/VideoGeometry.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kRatio43 = 1.3333333333333333;
constexpr double kRatio169 = 1.7777777777777777;

FrameFit Whole(const DRect& d) {
  FrameFit fit;
  fit.picture = d;
  return fit;
}

FrameFit Pillarbox(const DRect& d, int pictureWidth) {
  const int W = d.Width();
  pictureWidth = std::clamp(pictureWidth, 0, W);
  const int F = (W - pictureWidth) / 2;
  FrameFit fit;
  fit.picture = DRect{d.left + F, d.top, d.left + F + pictureWidth, d.bottom};
  fit.barCount = 2;
  fit.bars[0] = DRect{d.left, d.top, d.left + F, d.bottom};
  fit.bars[1] = DRect{d.left + pictureWidth + F, d.top, d.right, d.bottom};
  return fit;
}

FrameFit Letterbox(const DRect& d, int pictureHeight) {
  const int H = d.Height();
  pictureHeight = std::clamp(pictureHeight, 0, H);
  const int G = (H - pictureHeight) / 2;
  FrameFit fit;
  fit.picture = DRect{d.left, d.top + G, d.right, d.top + G + pictureHeight};
  fit.barCount = 2;
  fit.bars[0] = DRect{d.left, d.top, d.right, d.top + G};
  fit.bars[1] = DRect{d.left, d.top + G + pictureHeight, d.right, d.bottom};
  return fit;
}

}  // namespace

int FrameFit::BarSize() const {
  if (barCount == 0) return 0;
  return bars[0].Height() == picture.Height() ? bars[0].Width() : bars[0].Height();
}

FrameFit FitFrameToRect(const DRect& d, int frameWidth, int frameHeight, int scanKind, int aspectSetting) {
  const int W = d.Width(), H = d.Height();
  if (W <= 0 || H <= 0) return Whole(d);
  if (scanKind == 2) frameHeight *= 2;
  if (aspectSetting >= 4 || aspectSetting == 1) return Whole(d);
  if (aspectSetting == 2) {
    const double area = double(W) / double(H);
    if (area > kRatio43) return Pillarbox(d, int(kRatio43 * H));
    if (area < kRatio43) return Letterbox(d, int(W / kRatio43));
    return Whole(d);
  }
  if (aspectSetting == 3) return Letterbox(d, int(W / kRatio169));
  // The frame's own aspect.
  if (frameWidth <= 0 || frameHeight <= 0) return Whole(d);
  float aspect = float(frameWidth) / float(frameHeight);
  if (frameWidth == 720 && (frameHeight == 576 || frameHeight == 480 || frameHeight == 486)) aspect = 1.3333334f;
  const int widthAtHeight = int(float(H) * aspect);
  const int heightAtWidth = int(float(W) / aspect + 0.5f);
  if (widthAtHeight >= W) return heightAtWidth >= H ? Whole(d) : Letterbox(d, heightAtWidth);
  return Pillarbox(d, widthAtHeight);
}

int FieldByPosition(double offsetSamples, double samplesPerFrame) {
  return offsetSamples >= samplesPerFrame / 2.0 ? 2 : 1;
}

int ResolveField(int setting, bool playing, int byPosition) {
  if (setting == 3) return playing ? 1 : byPosition;
  return setting == 2 ? 2 : 1;
}

DRect PictureAreaInBorders(const DRect& window, int leftWidth, int rightWidth) {
  const int W = window.Width();
  if (W <= 0 || (leftWidth <= 0 && rightWidth <= 0)) return window;
  const double ratio = double(leftWidth) / double(W);
  const int inset = int(ratio * window.Height());
  DRect area{window.left + leftWidth, window.top + inset, window.right - rightWidth, window.bottom - inset};
  if (area.right < area.left) area.right = area.left;
  if (area.bottom < area.top) area.bottom = area.top;
  return area;
}

DPoint ClampBurnInBox(int x, int y, int grabX, int grabY, int windowWidth, int windowHeight, int boxWidth,
                      int boxHeight) {
  const int maxX = std::max(0, windowWidth - boxWidth - 1);
  const int maxY = std::max(0, windowHeight - boxHeight);
  return DPoint{std::clamp(x - grabX, 0, maxX), std::clamp(y - grabY, 0, maxY)};
}

int ScaleBurnInBox(int box, int windowSize, int frameSize) {
  if (frameSize <= 0) return 0;
  return int(int64_t(box) * windowSize / frameSize);
}

std::vector<GuideLine> AdrGuideLines(const DRect& d, int distance, bool longLines, int* lineWidth) {
  std::vector<GuideLine> lines;
  const int height = d.Height();
  if (lineWidth) *lineWidth = height / 50;
  if (distance < 0 || height <= 0 || d.Width() <= 0) return lines;
  const int m = height / 50;
  const int cx = (d.left + d.right) / 2, cy = (d.top + d.bottom) / 2;
  if (distance > 0) {
    const int h = longLines ? height / 10 : height / 20;
    if (cx - distance + 5 < d.left || cx + distance + m + 1 >= d.right) return lines;
    for (int shadow = 5; shadow >= 0; shadow -= 5) {
      lines.push_back({cx - distance + shadow, cy - h + shadow, cx - distance + shadow, cy + h + shadow});
      lines.push_back({cx + distance + shadow, cy - h + shadow, cx + distance + shadow, cy + h + shadow});
    }
    return lines;
  }
  const int arm = height / 5;
  for (int shadow = 5; shadow >= 0; shadow -= 5) {
    lines.push_back({cx - arm + shadow, cy + shadow, cx + arm + shadow, cy + shadow});
    lines.push_back({cx + shadow, cy - arm + shadow, cx + shadow, cy + arm + shadow});
  }
  return lines;
}

DRect LocatorLayout::SlotRect(int index) const {
  if (across <= 0 || index < 0) return DRect{};
  const int column = index % across, row = index / across;
  const int x = left + column * (width + columnGap), y = top + row * (height + rowGap);
  return DRect{x, y, x + width, y + height};
}

LocatorLayout LayOutLocators(int usableWidth, int height, int sizePermille, int margin, int displayFormat) {
  LocatorLayout layout;
  const int U = std::max(usableWidth, 0);
  layout.usableWidth = U;
  const int size = std::clamp(sizePermille, 1, 1000);
  const int w = int(double(U) * size / 1000.0);
  if (w <= 0) return layout;
  layout.width = w;
  // A thumbnail as wide as the strip leaves no room for its gap, and still makes a column.
  layout.across = std::max(U / (w + 4), 1);
  layout.height = std::max(int(w * 0.75), 1);
  const int rowsHeight = std::max(int(height - 0.09 * height), 0);
  layout.rows = rowsHeight / (layout.height + 4);
  layout.count = layout.across * layout.rows;
  if (layout.count >= kMaxLocatorSlots) {
    layout.rows = kMaxLocatorSlots / layout.across;
    layout.count = layout.across * layout.rows;
  }
  const int across = layout.across;
  if (across == 1) {
    layout.fontHeight = U / 10;
  } else {
    layout.fontHeight = displayFormat == 4 || displayFormat == 5 ? (U / across) / 10 : (U / across) / 7;
  }
  layout.columnGap = std::max((U - across * w) / across, 0);
  if (layout.rows >= 2) {
    layout.rowGap = (rowsHeight - layout.rows * layout.height) / (layout.rows - 1);
  } else if (layout.rows == 1) {
    layout.rowGap = rowsHeight - layout.height;
  }
  layout.top = int(height * 0.09 * 0.5 + 0.5);
  layout.left = int(((U - across * w) - layout.columnGap * (across - 1)) / 2.0 + margin);
  layout.showTimes = w >= 75;
  return layout;
}

LocatorLayout LayOutLocatorStrip(int width, int height, int sizePermille, double buttonColumnFraction, int userMode,
                                 int displayFormat) {
  const double margin = userMode == 5 ? 0.1 : 0.02;
  const int usable = int(width - margin * width - buttonColumnFraction * width);
  return LayOutLocators(usable, height, sizePermille, int(width * margin), displayFormat);
}

int EndScrollFirst(int last, int first, const LocatorLayout& layout) {
  if (layout.across <= 0 || layout.rows <= 0) return first;
  if (last <= 2 * layout.across || last < layout.count) return first;
  return std::max(last - layout.across * (layout.rows - 1) - last % layout.across, 0);
}

double ZoomDragSpan(double span, double viewWidth, double maxSpan, int pressY, int y, int desktopTop,
                    int desktopBottom) {
  constexpr int kTopY = 25;
  if (y < pressY) {
    const double target = std::max(span / 10.0, viewWidth);
    const int room = pressY - kTopY;
    if (room <= 0 || y <= kTopY) return target;
    return target + (span - target) / room * (y - kTopY);
  }
  if (y > pressY) {
    const double target = std::min(span * 10.0, maxSpan);
    const int room = desktopBottom - pressY - desktopTop;
    if (room <= 0 || y - pressY >= room) return target;
    return span + (target - span) / room * (y - pressY);
  }
  return span;
}
