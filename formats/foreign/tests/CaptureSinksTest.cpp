// The capture sink's two pieces of frame work: finding a frame's timecode in the
// history the deck's reader filled (by order or by time, late frames, fields the
// reader lost, a reader left far behind), and burning the timecode into the frame in
// each of the three layouts, clipped to the frame.
#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

#include "formats/foreign/CaptureSinks.h"
#include "platform/CaptureSource.h"

namespace {

int32_t SinkTc(int h, int m, int s, int f) { return h | m << 8 | s << 16 | f << 24; }

struct HistoryLookup {
  CaptureTimecodeHistory::Counts counts;
  int32_t interpolated = -1;
  bool even = false;
  int32_t Find(CaptureTimecodeHistory& h, int32_t mode, double offset, double time) {
    return h.Lookup(mode, offset, time, counts, interpolated, even);
  }
};

TEST(CaptureTimecodeHistory, WithNothingRecordedNoFrameHasATimecode) {
  CaptureTimecodeHistory h;
  h.StartReading();
  HistoryLookup l;
  EXPECT_EQ(l.Find(h, 2, 0.0, 0.0), -1);
  EXPECT_EQ(l.Find(h, 2, -0.02, 0.04), -1);
  EXPECT_EQ(l.counts.notFound, 2) << "mode 2 counts every frame as not found";
  EXPECT_EQ(l.interpolated, -1);
  HistoryLookup byOrder;
  EXPECT_EQ(byOrder.Find(h, 0, 0.0, 0.0), -1);
  EXPECT_EQ(byOrder.Find(h, 1, 0.0, 0.0), -1);
  EXPECT_EQ(byOrder.counts.notFound + byOrder.counts.evenHits + byOrder.counts.oddHits, 0)
      << "modes 0 and 1 count nothing";
}

TEST(CaptureTimecodeHistory, ModesZeroAndOneTakeTheirListInOrder) {
  CaptureTimecodeHistory h;
  h.StartReading();
  for (int k = 0; k < 3; ++k) {
    h.Record(true, float(k * 0.04), SinkTc(10, 0, 0, k));
    h.Record(false, float(k * 0.04 + 0.02), SinkTc(11, 0, 0, k));
  }
  HistoryLookup l;
  // The time does not matter: the next entry of the list is taken.
  EXPECT_EQ(l.Find(h, 0, -1.0, 99.0), SinkTc(10, 0, 0, 0));
  EXPECT_EQ(l.Find(h, 1, 0.0, 0.0), SinkTc(11, 0, 0, 1)) << "one read position serves both lists";
  EXPECT_EQ(l.Find(h, 0, 0.0, 0.0), SinkTc(10, 0, 0, 2));
  EXPECT_EQ(l.Find(h, 0, 0.0, 0.0), -1);
  EXPECT_EQ(l.counts.evenHits, 2);
  EXPECT_EQ(l.counts.oddHits, 1);
  EXPECT_EQ(l.counts.notFound, 0);
}

TEST(CaptureTimecodeHistory, ModeTwoMatchesTheCaptureTime) {
  CaptureTimecodeHistory h;
  h.StartReading();
  for (int k = 0; k < 5; ++k) {
    h.Record(true, float(k * 0.04), k == 3 ? 0 : SinkTc(10, 0, 0, k));
    h.Record(false, float(k * 0.04 + 0.005), k == 3 ? SinkTc(12, 0, 0, 3) : SinkTc(11, 0, 0, k));
  }
  h.Record(true, 0.2f, -1);
  struct Step {
    double offset, time;
    int32_t timecode;
    int even, odd, notFound, readPosition;
  };
  const Step steps[] = {
      {0.0, 0.0401, SinkTc(10, 0, 0, 1), 1, 0, 0, 2},    // within 10 ms
      {0.0, 0.0, -1, 1, 0, 1, 2},                    // entries before the read position are gone
      {-0.004, 0.0809, SinkTc(10, 0, 0, 2), 2, 0, 1, 3}, // 4 ms behind is still in time
      {0.0, 0.1201, SinkTc(12, 0, 0, 3), 3, 1, 1, 4},    // a zero even entry: the odd field's
      {0.0, 0.3, -1, 3, 1, 2, 4},                    // nothing within 10 ms
      {0.0, 0.2, -1, 4, 1, 3, 6},                    // a taken -1 is not found
  };
  HistoryLookup l;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.time);
    EXPECT_EQ(l.Find(h, 2, s.offset, s.time), s.timecode);
    EXPECT_EQ(l.counts.evenHits, s.even);
    EXPECT_EQ(l.counts.oddHits, s.odd);
    EXPECT_EQ(l.counts.notFound, s.notFound);
    EXPECT_EQ(h.ReadPosition(), s.readPosition);
    EXPECT_EQ(l.interpolated, -1);
  }
  EXPECT_TRUE(h.MatchedEven());
  EXPECT_TRUE(h.MatchedOdd());
}

TEST(CaptureTimecodeHistory, LateFramesTakeTheNextEntryOfTheListThatMatched) {
  CaptureTimecodeHistory h;
  h.StartReading();
  h.Record(true, 0.0f, SinkTc(10, 0, 0, 0));
  HistoryLookup l;
  // Late before anything matched: not found.
  EXPECT_EQ(l.Find(h, 2, -0.006, 0.0), -1);
  EXPECT_EQ(l.counts.notFound, 1);
  EXPECT_EQ(l.interpolated, -1);
  EXPECT_FALSE(h.MatchedEven());
  // In time: matched; then late frames take the entries that follow.
  EXPECT_EQ(l.Find(h, 2, 0.0, 0.0), SinkTc(10, 0, 0, 0));
  h.Record(true, 0.04f, SinkTc(10, 0, 0, 1));
  h.Record(true, 0.08f, SinkTc(10, 0, 0, 2));
  EXPECT_EQ(l.Find(h, 2, -0.006, 5.0), SinkTc(10, 0, 0, 1)) << "a late frame's time is not looked at";
  EXPECT_EQ(l.interpolated, 1);
  EXPECT_TRUE(l.even);
  EXPECT_EQ(l.Find(h, 2, -0.5, 0.0), SinkTc(10, 0, 0, 2));
  EXPECT_EQ(l.interpolated, 2);
  EXPECT_EQ(l.counts.evenHits, 3);
  // The entry the next late frame wants has not been entered: not found, and no old
  // or empty entry is taken in its place.
  EXPECT_EQ(l.Find(h, 2, -0.006, 0.12), -1);
  EXPECT_EQ(l.interpolated, -1);
  EXPECT_EQ(l.counts.notFound, 2);
  EXPECT_EQ(h.ReadPosition(), 3);
}

TEST(CaptureTimecodeHistory, AReaderLeftBehindStartsAtTheOldestEntryHeld) {
  CaptureTimecodeHistory h;
  h.StartReading();
  const int32_t written = CaptureTimecodeHistory::kEntries * 2 + 500;
  for (int32_t i = 0; i < written; ++i) h.Record(true, float(i) * 0.04f, i);
  HistoryLookup l;
  EXPECT_EQ(l.Find(h, 0, 0.0, 0.0), written - CaptureTimecodeHistory::kEntries);
  // By time: only what is still held is searched.
  CaptureTimecodeHistory t;
  t.StartReading();
  for (int32_t i = 0; i < written; ++i) t.Record(true, float(i % 100), i);
  HistoryLookup m;
  const int32_t found = m.Find(t, 2, 0.0, 7.0);
  EXPECT_GE(found, written - CaptureTimecodeHistory::kEntries);
  EXPECT_EQ(found % 100, 7);
}

// --- The burn-in -----------------------------------------------------------------

struct BurnFrame {
  uint32_t subtype;
  int32_t width, height, pitch;
  std::vector<uint8_t> bytes;
  BurnFrame(const char* fourcc, int32_t w, int32_t h, size_t guard = 0)
      : subtype(plat::FourCC(fourcc)), width(w), height(h), pitch(BurnInLinePitch(plat::FourCC(fourcc), w)),
        bytes(size_t(pitch) * size_t(h) + guard, 0) {}
  /// The pixels that are not black, as (x, y) with y counted from the top.
  std::set<std::pair<int, int>> Lit() const {
    std::set<std::pair<int, int>> lit;
    const bool rgb = subtype != plat::FourCC("UYVY");
    const int bytesPerPixel = subtype == plat::FourCC("RGB3") ? 3 : 2;
    for (int y = 0; y < height; ++y) {
      const uint8_t* row = bytes.data() + size_t(rgb ? height - 1 - y : y) * size_t(pitch);
      for (int x = 0; x < width; ++x) {
        const uint8_t* p = row + x * bytesPerPixel;
        const bool on = subtype == plat::FourCC("UYVY") ? p[1] != 0 : (p[0] | p[1] | (bytesPerPixel == 3 ? p[2] : 0)) != 0;
        if (on) lit.insert({x, y});
      }
    }
    return lit;
  }
  void Burn(const CaptureBurnIn& b, int32_t timecode, size_t length = 0) {
    BurnInTimecode(bytes.data(), length != 0 ? length : bytes.size(), subtype, width, height, b, timecode);
  }
};

CaptureBurnIn WhiteBurnIn(int32_t left, int32_t top) {
  CaptureBurnIn b;
  b.on = true;
  b.colour = 0xFFFFFF;
  b.left = left;
  b.top = top;
  b.height = 20;
  b.width = 8;
  b.thickness = 2;
  return b;
}

TEST(CaptureBurnIn, TheThreeLayoutsLightTheSamePixels) {
  BurnFrame uyvy("UYVY", 201, 40), rgb24("RGB3", 201, 40), rgb555("RGB5", 201, 40);
  const CaptureBurnIn b = WhiteBurnIn(6, 8);
  for (BurnFrame* f : {&uyvy, &rgb24, &rgb555}) f->Burn(b, SinkTc(12, 34, 56, 78));
  const auto lit = uyvy.Lit();
  EXPECT_GT(lit.size(), 300u);
  EXPECT_EQ(rgb24.Lit(), lit);
  EXPECT_EQ(rgb555.Lit(), lit);
  // The shapes: the 8 of "78" is the last digit pair's second digit. The first digit
  // of a pair stands at x, the second at x + w + w/2; after a colon the next pair
  // starts w/2 + t beyond it.
  const int w = 8, t = 2, h = 20;
  int x = 6;
  for (int i = 0; i < 3; ++i) x = x + 2 * (w + w / 2) + w / 2 + t;
  const int eight = x + w + w / 2, y = 8;
  // Its top bar: the whole width on its row, t narrower at each end t rows up, and
  // nothing on the row t below (the last corner row is not filled).
  for (int c = eight; c < eight + w; ++c) EXPECT_TRUE(lit.count({c, y})) << c;
  EXPECT_TRUE(lit.count({eight + t, y - t}));
  EXPECT_FALSE(lit.count({eight + t - 1, y - t}));
  EXPECT_FALSE(lit.count({eight + w - t, y - t}));
  // Its right bars: centred on x + w, pointed at their ends.
  EXPECT_TRUE(lit.count({eight + w - t, y + h / 4}));
  EXPECT_TRUE(lit.count({eight + w + t - 1, y + h / 4}));
  EXPECT_FALSE(lit.count({eight + w + t, y + h / 4}));
  // The 7 before it has no bottom bar and no left bars; the 1 of "12" no left bars.
  const int seven = x;
  EXPECT_FALSE(lit.count({seven + w / 2, y + h}));
  EXPECT_FALSE(lit.count({seven, y + 3 * h / 4}));
  EXPECT_FALSE(lit.count({6, y + h / 4}));
  EXPECT_TRUE(lit.count({6 + w, y + h / 4}));
  // A colon: diamonds of radius t centred on its column.
  const int colon = 6 + 2 * (w + w / 2);
  EXPECT_TRUE(lit.count({colon - 1, y + h / 4}));
  EXPECT_TRUE(lit.count({colon, y + h / 4}));
  EXPECT_FALSE(lit.count({colon + t, y + h / 4}));
  EXPECT_FALSE(lit.count({colon, y + h / 2}));
}

TEST(CaptureBurnIn, ColoursPerLayout) {
  struct Case {
    const char* fourcc;
    uint32_t colour;
    std::vector<uint8_t> pixel;  // the bytes of the first lit pixel (an even pixel for UYVY)
  };
  const Case cases[] = {
      {"UYVY", 0xFFFFFF, {128, 235}}, {"UYVY", 0x0000FF, {90, 82}}, {"UYVY", 0x000000, {128, 16}},
      {"RGB3", 0x0000FF, {0, 0, 255}}, {"RGB3", 0x102030, {0x10, 0x20, 0x30}},
      {"RGB5", 0x0000FF, {0x00, 0x7c}}, {"RGB5", 0xFFFFFF, {0xff, 0x7f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fourcc) + " " + std::to_string(c.colour));
    BurnFrame f(c.fourcc, 64, 40);
    CaptureBurnIn b = WhiteBurnIn(4, 8);
    b.colour = c.colour;
    f.Burn(b, SinkTc(8, 8, 8, 8));
    // Row 8 (the top bar of the first 8) from x = 4.
    const bool rgb = f.subtype != plat::FourCC("UYVY");
    const int bpp = f.subtype == plat::FourCC("RGB3") ? 3 : 2;
    const uint8_t* p = f.bytes.data() + size_t(rgb ? 40 - 1 - 8 : 8) * size_t(f.pitch) + 4 * bpp;
    EXPECT_EQ(std::vector<uint8_t>(p, p + c.pixel.size()), c.pixel);
  }
  // An odd UYVY pixel carries V: red's V is 240.
  BurnFrame f("UYVY", 64, 40);
  CaptureBurnIn b = WhiteBurnIn(4, 8);
  b.colour = 0x0000FF;
  f.Burn(b, SinkTc(8, 8, 8, 8));
  EXPECT_EQ(f.bytes[size_t(8 * f.pitch + 5 * 2)], 240);
}

TEST(CaptureBurnIn, NoTimecodeShowsFiftyFivesAndTheShadowLiesUnder) {
  BurnFrame none("UYVY", 200, 40), fives("UYVY", 200, 40);
  none.Burn(WhiteBurnIn(4, 8), -1);
  fives.Burn(WhiteBurnIn(4, 8), SinkTc(55, 55, 55, 55));
  EXPECT_EQ(none.bytes, fives.bytes);

  BurnFrame shadowed("RGB3", 200, 40), plain("RGB3", 200, 40), shadowOnly("RGB3", 200, 40);
  CaptureBurnIn b = WhiteBurnIn(4, 8);
  b.shadowColour = 0x404040;
  b.shadowOffset = 2;
  shadowed.Burn(b, SinkTc(1, 2, 3, 4));
  plain.Burn(WhiteBurnIn(4, 8), SinkTc(1, 2, 3, 4));
  CaptureBurnIn s = WhiteBurnIn(6, 10);
  shadowOnly.Burn(s, SinkTc(1, 2, 3, 4));
  auto all = plain.Lit();
  const auto moved = shadowOnly.Lit();
  all.insert(moved.begin(), moved.end());
  EXPECT_EQ(shadowed.Lit(), all);
  // Where both lie, the colour wins.
  const uint8_t* top = shadowed.bytes.data() + size_t(40 - 1 - 8) * size_t(shadowed.pitch) + 4 * 3;
  EXPECT_EQ(top[0], 0xff);
}

TEST(CaptureBurnIn, DigitsOutsideTheFrameAreClipped) {
  // Digits running off the right edge, the top and the bottom: what lies inside is
  // drawn, nothing is written outside the frame (a guard after it stays).
  struct Case {
    const char* fourcc;
    int32_t left, top;
  };
  const Case cases[] = {{"UYVY", 150, 8},  {"UYVY", -30, -12}, {"UYVY", 20, 30},
                        {"RGB3", 150, 8},  {"RGB3", -30, -12}, {"RGB5", 150, 30},
                        {"RGB5", 10000, 10000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fourcc) + " " + std::to_string(c.left) + "," + std::to_string(c.top));
    BurnFrame f(c.fourcc, 161, 40, 64);
    std::fill(f.bytes.end() - 64, f.bytes.end(), 0xAB);
    f.Burn(WhiteBurnIn(c.left, c.top), SinkTc(88, 88, 88, 88), f.bytes.size() - 64);
    EXPECT_TRUE(std::all_of(f.bytes.end() - 64, f.bytes.end(), [](uint8_t v) { return v == 0xAB; }));
    // Row padding beyond the width stays black too.
    const int bpp = f.subtype == plat::FourCC("RGB3") ? 3 : 2;
    for (int row = 0; row < 40; ++row)
      for (int i = 161 * bpp; i < f.pitch; ++i) EXPECT_EQ(f.bytes[size_t(row * f.pitch + i)], 0) << row;
    BurnFrame whole(c.fourcc, 400, 100);
    whole.Burn(WhiteBurnIn(c.left + 100, c.top + 30), SinkTc(88, 88, 88, 88));
    // The clipped drawing is the window of the unclipped one.
    std::set<std::pair<int, int>> window;
    for (const auto& p : whole.Lit())
      if (p.first >= 100 && p.first < 261 && p.second >= 30 && p.second < 70) window.insert({p.first - 100, p.second - 30});
    EXPECT_EQ(f.Lit(), window);
  }
}

TEST(CaptureBurnIn, OtherLayoutsAndShortFramesAreLeftAlone) {
  BurnFrame yuy2("YUY2", 64, 40);
  yuy2.pitch = 128;
  yuy2.bytes.assign(128 * 40, 0);
  yuy2.Burn(WhiteBurnIn(4, 8), SinkTc(1, 1, 1, 1));
  EXPECT_TRUE(std::all_of(yuy2.bytes.begin(), yuy2.bytes.end(), [](uint8_t v) { return v == 0; }));
  BurnFrame shortFrame("UYVY", 64, 40);
  shortFrame.Burn(WhiteBurnIn(4, 8), SinkTc(1, 1, 1, 1), shortFrame.bytes.size() - 1);
  EXPECT_TRUE(std::all_of(shortFrame.bytes.begin(), shortFrame.bytes.end(), [](uint8_t v) { return v == 0; }));
  EXPECT_EQ(BurnInLinePitch(plat::FourCC("RGB5"), 7), 16);
  EXPECT_EQ(BurnInLinePitch(plat::FourCC("RGB3"), 7), 24);
  EXPECT_EQ(BurnInLinePitch(plat::FourCC("UYVY"), 7), 16);
  EXPECT_EQ(BurnInLinePitch(plat::FourCC("YUY2"), 7), 0);
}

}  // namespace
