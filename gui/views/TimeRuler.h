// Time rulers: the time scale above the tracks, with ticks at three levels and labels
// that never overlap. VTimeLine is the generic three-level ruler; HMSFTimeLine draws
// minute, second and frame marks, FeetAndFramesTimeline feet and film frames, and
// BeatsAndBarsTimeline bars and beats from the tempo map. The tick positions of a
// level come from a Ticks object.
//
// Labels go into slots 145 pixels apart (x = 72 + 145 i from the ruler's left); a
// label takes the first slot that is free and around its tick, and the free slots are
// spread evenly between the used ones after each level.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/Ptr.h"
#include "base/VObject.h"
#include "gui/draw/DSurface.h"
#include "gui/draw/TextRecord.h"
#include "runtime/Sample64.h"
#include "runtime/TempoMap.h"

class VDrawer;

/// A tick line a ruler drew, for drawing bar lines over the tracks.
struct GridLine {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  uint32_t colour = 0;
};

constexpr uint32_t kRulerTickColour = 0xFFFAFAFA;
constexpr uint32_t kRulerSmallTickColour = 0xFFBEBEBE;
constexpr uint32_t kRulerMediumTickColour = 0xFF737373;
constexpr uint32_t kRulerHourColour = 0xFF73BEFA;
constexpr int kLabelSlotWidth = 145;
/// A label's width (its text and a gap) where one goes in by room rather than by slot.
constexpr int kRoomLabelSpacing = 72;

class Ticks {
 public:
  virtual ~Ticks();
  virtual SAMPLE64 FirstLarge() { return firstLarge; }
  virtual SAMPLE64 NextLarge(const SAMPLE64& t, bool advance);
  virtual SAMPLE64 FirstMedium() { return firstMedium; }
  virtual SAMPLE64 NextMedium(const SAMPLE64& t, bool advance);
  virtual SAMPLE64 FirstSmall() { return firstSmall; }
  virtual SAMPLE64 NextSmall(const SAMPLE64& t, bool advance);

  double largeInterval = 0.0;  // samples; negative: tempo-driven
  double mediumInterval = 0.0;
  double smallInterval = 0.0;
  SAMPLE64 firstLarge = SAMPLE64::Undefined();
  SAMPLE64 firstMedium = SAMPLE64::Undefined();
  SAMPLE64 firstSmall = SAMPLE64::Undefined();
};

/// Bars (the medium level) and beats (the small level) of a tempo map.
class BarBeatsTicks : public Ticks {
 public:
  explicit BarBeatsTicks(const Ptr<TempoMap>& map) : m_map(map) {}
  void Place(const SAMPLE64& start);
  SAMPLE64 NextMedium(const SAMPLE64& t, bool advance) override;
  SAMPLE64 NextSmall(const SAMPLE64& t, bool advance) override;

 private:
  Ptr<TempoMap> m_map;
  BarBeatCursor m_bars;
  BarBeatCursor m_beats;
};

struct LabelSlot {
  bool used = false;
  int x = 0;
};

class VTimeLine : public VObject {
 public:
  explicit VTimeLine(bool makeTicks = true);
  ~VTimeLine() override;
  const char* GetClassName() const override { return "VTimeLine"; }

  void SetRange(const SAMPLE64& start, const SAMPLE64& end);
  virtual void Draw(VDrawer& drawer, const DRect& rect, const FontHandle* font, bool simple,
                    std::vector<GridLine>* collector);
  virtual void SetTicks(const SAMPLE64& start, const SAMPLE64& end);
  virtual void DrawSimpleLabels(VDrawer& drawer, const DRect& rect, const FontHandle* font);
  virtual void PrepareLabelSlots(const DRect& rect);
  virtual void SpreadLabelSlots();

  const std::vector<LabelSlot>& GetLabelSlots() const { return m_slots; }
  Ticks* GetTicks() { return m_ticks.get(); }
  SAMPLE64 GetStart() const { return m_start; }
  SAMPLE64 GetEnd() const { return m_end; }

 protected:
  /// Tries to label the tick at x (spacing d to the previous one): true when drawn.
  bool TryLabel(VDrawer& drawer, const DRect& rect, const FontHandle* font, int x, double d, const SAMPLE64& t,
                int textOffset, double divisor);
  /// Labels the tick at x where the slots left it out but there is room: its level's
  /// ticks at least kRoomLabelSpacing apart and no label of this drawing that close.
  bool TryLabelInRoom(VDrawer& drawer, const DRect& rect, const FontHandle* font, int x, double d,
                      const SAMPLE64& t, int textOffset);
  /// Whether a label at x would come closer than kRoomLabelSpacing to one drawn already.
  bool NearDrawnLabel(int x) const;
  void Tick(VDrawer& drawer, int x, int y0, int y1, uint32_t colour, uint32_t collectColour,
            std::vector<GridLine>* collector);
  double PixelsPerSample(const DRect& rect) const;
  int XOf(const SAMPLE64& t, const DRect& rect) const;
  void BeginDraw(VDrawer& drawer, const DRect& rect);

  SAMPLE64 m_start;
  SAMPLE64 m_end;
  SAMPLE64 m_span;
  SAMPLE64 m_simpleSpan = SAMPLE64::Undefined();
  std::unique_ptr<Ticks> m_ticks;
  std::vector<LabelSlot> m_slots;
  std::vector<int> m_labelled;  // the x of every label of the current drawing
  int m_slotWidth = -1;
  bool m_quarterLabels = true;
};

class HMSFTimeLine : public VTimeLine {
 public:
  const char* GetClassName() const override { return "HMSFTimeLine"; }
  void Draw(VDrawer& drawer, const DRect& rect, const FontHandle* font, bool simple,
            std::vector<GridLine>* collector) override;
  void SetTicks(const SAMPLE64& start, const SAMPLE64& end) override;
};

class FeetAndFramesTimeline : public VTimeLine {
 public:
  explicit FeetAndFramesTimeline(bool film35) : m_film35(film35) {}
  const char* GetClassName() const override { return "FeetAndFramesTimeline"; }
  void SetTicks(const SAMPLE64& start, const SAMPLE64& end) override;
  int FramesPerFoot() const { return m_film35 ? 16 : 40; }

 private:
  bool m_film35;
};

class BeatsAndBarsTimeline : public VTimeLine {
 public:
  explicit BeatsAndBarsTimeline(const Ptr<TempoMap>& map);
  const char* GetClassName() const override { return "BeatsAndBarsTimeline"; }
  void SetTicks(const SAMPLE64& start, const SAMPLE64& end) override;
};

/// The ruler of a time display format: bars and beats (1), feet and frames (2 and 6
/// at 35 mm, 3 and 7 at 16 mm), else hours, minutes, seconds and frames.
std::unique_ptr<VTimeLine> MakeTimeRuler(int32_t displayFormat);
