// The main window's track view: the display window (whose frame loop paints every drawn
// window into its back surface) filling the work area, with the track view drawer as its
// drawn child. The frame takes its time from the audio/video engine's position; the
// drawer's display thread reads the edit engine's timeline again on a display update.
// A resize lays the child out anew once the size has settled (the drawer's surfaces are
// a view wide).
#pragma once

#include <QBasicTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

#include "base/Ptr.h"
#include "gui/draw/FrameLoopServices.h"
#include "gui/frame/CScrollerWindow.h"
#include "gui/frame/CTrackView.h"

class CDXWin;
class StudioModelSubscriber;
class EditEngine;
class TrackViewInput;

class TrackViewArea : public QWidget {
  Q_OBJECT

 public:
  /// How long a resize settles before the surfaces are made again.
  static constexpr int kLayoutDelayMs = 100;

  explicit TrackViewArea(QWidget* parent, FrameLoopServices& services = SystemFrameLoopServices());
  ~TrackViewArea() override;

  /// Shows `engine`'s timeline (null: the one given to the child) with the play head at
  /// the time `position` answers in samples (the audio/video engine's position when
  /// empty). False when the display window was refused.
  bool Start(EditEngine* engine, std::function<double()> position = {});
  /// Shows `count` strips under the track view (the thumbnail strip first `withVideo`).
  bool ShowScrollers(int count, bool withVideo);
  /// Gives strips to the tracks chosen in `selection` (one byte a track, in track
  /// order; at most 16, the video track's thumbnail strip first) and takes them from
  /// the others. The waveform strips draw `samplesPerPixel` samples a pixel (0: the
  /// tracks keep theirs). False when the strips could not be made.
  bool ShowTrackStrips(const std::vector<uint8_t>& selection, int samplesPerPixel);
  /// The tracks that hold the strips, slot by slot.
  const std::vector<int>& StripTracks() const { return m_stripTracks; }
  /// Runs with true before the strips change hands (the program's cache threads stand
  /// still) and with false after (they fill the strips anew).
  void SetStripHold(std::function<void(bool)> hold) { m_stripHold = std::move(hold); }
  /// The current track changed (with "changeScrollersWithTrack" on): the current track
  /// and the audio tracks that show a strip keep theirs, every other track gives its up.
  void FollowCurrentTrack();
  /// A display update from anywhere in the program (any thread).
  void RequestDisplayUpdate(uint32_t flags);

  CTrackView& Child() { return m_child; }
  CTrackView& View() { return m_child; }
  /// The strips under the track view (none shown until CreateScrollers).
  CScrollerWindow& Scrollers() { return m_scrollers; }
  CDXWin* Display() const { return m_display.get(); }
  /// How many times the child's surfaces were made (for the tests).
  int Layouts() const { return m_layouts; }
  /// Told, after each layout, the band (in the main window's coordinates: top and bottom)
  /// that the track view's rows take, so that the track headers beside it follow them.
  void SetRowsObserver(std::function<void(int top, int bottom)> observer) { m_rowsObserver = std::move(observer); }

 protected:
  bool event(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void timerEvent(QTimerEvent* event) override;

 private:
  /// Moves the display window and the child to the area's size and makes the child's
  /// surfaces again.
  void LayOut();
  /// The strips of the scroller window handed to their tracks (the strips are made
  /// anew with the surfaces).
  void AttachStrips();
  void HoldStrips(bool on);

  std::vector<int> m_stripTracks;
  Ptr<StudioModelSubscriber> m_currentTrackWatch;  // the current track of the studio model
  std::function<void(bool)> m_stripHold;
  int m_holdDepth = 0;

  CTrackView m_child;
  CScrollerWindow m_scrollers;
  TrackViewInput* m_input = nullptr;
  std::unique_ptr<CDXWin> m_display;
  QBasicTimer m_layoutTimer;
  bool m_started = false;
  std::function<void(int, int)> m_rowsObserver;
  int m_layouts = 0;
};
