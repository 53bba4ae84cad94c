// The waveform strip of one audio track: a two-surface ring whose columns are level
// bars (or outlines) made from the track's level profile, one level a pixel column,
// coloured where the column lies in a clip, with a time ruler and a play-head line.
// The track's scroller fill (on the cache and profile threads) supplies the levels:
// an initial fill for the whole ring, incremental fills as the play head moves and
// record fills while the track records. The fills draw with the strip's own fill
// device, so the frame never waits on one. No Qt here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gui/views/CScroller.h"
#include "gui/views/StripLabel.h"
#include "timeline/model/SimplePlaylist.h"

namespace ScrollerLevelMapping {
/// The level mapping types ("LIN_HI" .. "LO_LOG").
constexpr int kTypeCount = 7;
const char* TypeName(int type);
/// Maps `count` levels in place: `a` feeds the lower half of the strip, `b` the upper.
/// False for missing arrays; an unknown type leaves both unchanged (logged).
bool ProfileLevelMapping(int type, int count, int16_t* a, int16_t* b);
/// The knee curve of the logarithmic types (0..32767 onto 0..32767).
int16_t Knee(int16_t level);
/// The process-wide mapping type and the outline switch ("scrollersAsOutline").
int GetType();
void SetType(int type);
bool GetOutlines();
void SetOutlines(bool on);
}  // namespace ScrollerLevelMapping

class CAudioScroller : public CScroller {
 public:
  CAudioScroller(Ptr<CAccelDrawing> device, const DSurface& target);
  ~CAudioScroller() override;

  const char* GetClassName() const override { return "CAudioScroller"; }
  bool CreateScrollSurfaces(int x, int y, int width, int height) override;
  /// Writes the strip's name into the track-number label.
  bool UpdateNameTexture() override;
  bool ClearScroller() override;
  bool Cleanup(bool keepDevice) override;
  bool Redraw(const SAMPLE64& time, const DRect& target, bool scroll) override;

  bool InitialBufFil(const int16_t* levels, int count, const SAMPLE64& start, const Ptr<SimplePlaylist>& clips);
  bool bufFill(const int16_t* levels, int count, const SAMPLE64& time, const Ptr<SimplePlaylist>& clips,
               bool backwards);
  bool bufFill_Record(const int16_t* levels, int count);
  /// Renders the ring again from the levels it holds (after a resize), coloured by
  /// `clips`; nothing is fetched.
  bool RedrawWithClips(const Ptr<SimplePlaylist>& clips);
  bool CreateCopySurface(const int16_t* levels, int count);
  bool ReleaseCopySurface();
  void GetFillRange(const SAMPLE64& time, SAMPLE64& start, int& count, int& samplesPerPixel);

  void SetName(const std::u16string& name) { m_name = name.substr(0, 64); }
  const std::u16string& GetName() const { return m_name; }
  int GetWriteIndex() const { return m_writeIndex; }
  /// The scaled half-heights of every ring column in time order from the held first
  /// time (upper from history B, lower from history A).
  void GetColumnValues(std::vector<int>& upper, std::vector<int>& lower) const;
  /// The stored levels of ring column `column` (B, A).
  int16_t HistoryB(int column) const { return m_historyB[std::size_t(column)]; }
  int16_t HistoryA(int column) const { return m_historyA[std::size_t(column)]; }
  /// The colour of ring column `column` (0 in a gap).
  uint32_t ColumnColour(int column) const;
  /// The labels: track number, clip name (top left), start, end and duration (top
  /// right), origin (bottom).
  const StripLabel& NameLabel() const { return m_nameLabel; }
  const StripLabel& TopInfoLabel() const { return m_topInfo; }
  const StripLabel& TopRightInfoLabel() const { return m_topRightInfo; }
  const StripLabel& BottomInfoLabel() const { return m_bottomInfo; }

 private:
  int HalfHeight(int16_t level) const;
  /// Colours `count` ring columns from `ringColumn` on, the first at time `start`.
  void ColourColumns(const Ptr<SimplePlaylist>& clips, const SAMPLE64& start, int count, int ringColumn);
  /// Draws ring columns [from, from + count) of one surface from the histories, the
  /// line continuing from column `previous` (-1: none).
  bool DrawColumns(int surface, int firstColumn, int count, int previous);
  void DrawRuler();
  bool CreateTextSurfaces();
  /// The clip under the play head into the three information labels (cleared when
  /// there is none); rewritten only when that clip changes.
  void UpdateClipLabels(const Ptr<SimplePlaylist>& clips);

  Ptr<CAccelDrawing> m_fillDevice;
  std::vector<int16_t> m_historyA, m_historyB;
  std::vector<int16_t> m_workA, m_workB;
  std::vector<uint32_t> m_colours;
  std::vector<DPoint> m_upperPoints, m_lowerPoints;
  std::vector<uint32_t> m_pointColours;
  int m_writeIndex = 0;
  int m_recordX = 0, m_recordUpper = 0, m_recordLower = 0;
  bool m_recordRestart = true;
  DTexture m_ruler, m_playHead, m_copy;
  bool m_copyPresent = false;
  std::u16string m_name;
  StripLabel m_nameLabel, m_topInfo, m_topRightInfo, m_bottomInfo;
  Ptr<VClip> m_labelClip;  // the clip the information labels show
};
