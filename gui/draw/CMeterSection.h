// A row of level meters laid out across a rectangle of a window (the video windows lay
// channel meters over their picture with it): up to 192 meters, evenly spaced between
// margins of 23.5 pixels, each 60 % of its share wide and 46 % of the rectangle high,
// labelled with its number from the first number on; the first meter carries the scale
// labels on its left, the last on its right. No Qt here: drawing goes through VDrawer.
#pragma once

#include <array>
#include <memory>

#include "gui/draw/CBargraph.h"

class CMeterSection {
 public:
  static constexpr int kMaxMeters = 192;

  CMeterSection();

  /// Lays out `count` meters (0 to 192) across `rect`, each centred vertically at
  /// `centreY` percent of it. False, the old layout kept and logged, for more than 192
  /// meters, no rectangle, or a rectangle without width.
  bool Setup(int count, const DRect* rect, double centreY);
  /// The level of meter `index` in dB; nothing outside the meters in use.
  void SetLevel(int index, double db);
  /// When visible: the rectangle in black, then every meter whole.
  void Draw(VDrawer& drawer);
  /// One display cycle of every meter in use: only what changes is drawn.
  void Update(VDrawer& drawer);
  /// Every meter in use: no level, nothing lit.
  void ClearLevels();
  void SetModes(int mode);
  bool HitTest(const DPoint& point) const;

  void SetVisible(bool visible) { m_visible = visible; }
  bool IsVisible() const { return m_visible; }
  void SetFirstNumber(int number) { m_firstNumber = number; }
  int Count() const { return m_count; }
  const DRect& Rect() const { return m_rect; }
  CBargraph& Meter(int index) { return (*m_meters)[static_cast<std::size_t>(index)]; }

 private:
  std::unique_ptr<std::array<CBargraph, kMaxMeters>> m_meters;
  DRect m_rect;
  bool m_visible = true;
  int m_count = 0;
  int m_firstNumber = 1;
};
