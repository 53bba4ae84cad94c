// "Quillon Cache Diagnostics": track by track, how much of the timeline around the play
// head each track's cache holds, and the play speed, refreshed every 250 ms.
//
// An audio track's row is a bar from x = 15 to 315 standing for 589824 samples each side
// of the play head (3932 samples a pixel): red where the cache holds nothing, blue over
// the cache's range, the play head a white line at x = 165. A video track's row is one
// cell for each of the frames its cache holds (at most 128), centred on the play head,
// blue where the frame is loaded. Rows are 20 pixels high, 4 with more than 32 tracks.
// The first tick sizes the window to the rows; later ticks redraw it.
#pragma once

#include <QFont>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "base/Ptr.h"
#include "gui/draw/CCoolDialog.h"
#include "runtime/Sample64.h"
#include "timeline/model/VTrack.h"

class AudioTrack;
class QPainter;
class VideoTrack;
class WindowTimers;

class CCacheDisplayDlg : public CCoolDialog {
  Q_OBJECT

 public:
  static constexpr int kVelocityId = 1793;
  static constexpr uint32_t kRefreshTimer = 1088;
  static constexpr int kRefreshMs = 250;
  static constexpr int kBarLeft = 15, kBarRight = 315, kPlayHeadX = 165;
  static constexpr int64_t kSamplesEachSide = 589824, kSamplesPerPixel = 3932;
  static constexpr int kMaxVideoFrames = 128;
  static constexpr uint32_t kCachedColour = 0xFF0000FFu, kUncachedColour = 0xFFFF0000u;

  explicit CCacheDisplayDlg(QWidget* parent = nullptr);
  ~CCacheDisplayDlg() override;

  /// The tracks to show (the opener's list, shared); the row height follows their count.
  void SetTracks(const Ptr<TrackList>& tracks);
  /// Where the play head stands and the play speed (x 10000); the engine's unless set.
  void SetTimeSource(std::function<SAMPLE64()> now, std::function<int32_t()> speed);

  bool OnInitDialog() override;
  const char* GetName() const override { return "CCacheDisplayDlg"; }

  /// Timer 1088: the velocity, then the first sizing or a redraw.
  void OnRefreshTick();
  /// Draws every row into `painter` (the window's client area).
  void DrawRows(QPainter& painter);
  int RowHeight() const { return m_rowHeight; }
  bool IsSized() const { return m_sized; }
  /// The window's timers; clock-driven in tests and tools.
  WindowTimers& Timers() { return *m_timers; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void timerEvent(QTimerEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  SAMPLE64 Now() const;
  void DrawAudioRow(QPainter& painter, int row, AudioTrack& track, const SAMPLE64& now);
  void DrawVideoRow(QPainter& painter, int row, VideoTrack& track, const SAMPLE64& now);

  Ptr<TrackList> m_tracks;
  std::function<SAMPLE64()> m_now;
  std::function<int32_t()> m_speed;
  std::recursive_mutex m_lock;  // painting and the timer
  std::unique_ptr<WindowTimers> m_timers;
  QFont m_font;
  int m_rowHeight = 20;
  bool m_sized = false;
  int m_videoFramesShown = 1;
  bool m_frameCached[kMaxVideoFrames] = {};
};
