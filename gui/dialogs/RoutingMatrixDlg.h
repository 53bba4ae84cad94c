// The connection matrices drawn by hand: a column of boxes for the project's tracks
// (or the physical inputs) on the left, one for the physical channels (or the tracks)
// on the right, and straight lines for the connections. A drag from a source box to a
// target box connects them. CMixerRoutingDlg routes each audio track to one physical
// output, or to every output through the panner; CTrackArmingDlg records each physical
// input onto a track and arms it.
#pragma once

#include <QPoint>
#include <QRect>
#include <optional>
#include <vector>

#include "base/Ptr.h"
#include "gui/draw/CCoolDialog.h"

class Mixer;
class VTrack;

class RoutingMatrixDlg : public CCoolDialog {
  Q_OBJECT

 public:
  static constexpr int kRoutingSpaceId = 1022;

  /// The top of box `k` of `count` in a column from `top` to `bottom`.
  static int BoxTop(int k, int count, int top, int bottom) {
    return count > 0 ? top + k * ((bottom - top) / count) : top;
  }

  RoutingMatrixDlg(const DialogTemplate& t, Mixer* mixer, std::vector<Ptr<VTrack>> tracks, QWidget* parent);

  bool OnInitDialog() override;
  QRect RoutingSpace() const { return m_space; }
  void SetRoutingSpace(const QRect& space) { m_space = space; }
  int LeftCount() const;
  int RightCount() const;
  QRect LeftBox(int k) const;
  QRect RightBox(int k) const;
  /// The connection lines as they are drawn.
  virtual std::vector<std::pair<QPoint, QPoint>> Lines() const = 0;
  /// The mouse pressed and released at a point of the window.
  void PressAt(const QPoint& p);
  void ReleaseAt(const QPoint& p);
  bool Dragging() const { return m_dragFrom >= 0; }
  int ChannelCount() const { return m_channels; }
  /// Keeps an object (a sample's own mixer and tracks) alive as long as the dialog.
  void KeepAlive(const Ptr<VObject>& object) { m_kept.push_back(object); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

  /// Which column holds the tracks (the other holds the channels).
  virtual bool TracksOnLeft() const = 0;
  /// Left box: x offset from L, width, height; right box: x offset from R, width, height.
  virtual int LeftBoxX() const = 0;
  virtual int RightBoxX() const = 0;
  virtual int BoxWidth() const = 0;
  virtual int BoxHeight() const = 0;
  /// A drag starts on left box `k` (false: refused).
  virtual bool StartDrag(int k) = 0;
  /// The drag from `from` ended on right box `to` (or none).
  virtual void EndDrag(int from, std::optional<int> to) = 0;
  QString LeftLabel(int k) const;
  QString RightLabel(int k) const;

  Mixer* m_mixer;
  std::vector<Ptr<VTrack>> m_tracks;
  int m_channels = 0;
  std::vector<Ptr<VObject>> m_kept;

 private:
  QRect m_space;
  int m_dragFrom = -1;
  QPoint m_dragStart;
  std::optional<QPoint> m_bandEnd;
};

class CMixerRoutingDlg : public RoutingMatrixDlg {
  Q_OBJECT

 public:
  static constexpr int kAutoRouteId = 1029, kPanningId = 1030;
  CMixerRoutingDlg(Mixer* mixer, std::vector<Ptr<VTrack>> tracks, QWidget* parent = nullptr);
  const char* GetName() const override { return "CMixerRoutingDlg"; }
  std::vector<std::pair<QPoint, QPoint>> Lines() const override;
  /// "Auto-route" (output -1 for every track, the mixer chooses) and "Panning" (-2).
  void RouteAll(int32_t output);

 protected:
  bool TracksOnLeft() const override { return true; }
  int LeftBoxX() const override { return 150; }
  int RightBoxX() const override { return -100; }
  int BoxWidth() const override { return 20; }
  int BoxHeight() const override { return 20; }
  bool StartDrag(int k) override;
  void EndDrag(int from, std::optional<int> to) override;

 private:
  int32_t m_outputBefore = -1;
};

class CTrackArmingDlg : public RoutingMatrixDlg {
  Q_OBJECT

 public:
  CTrackArmingDlg(Mixer* mixer, std::vector<Ptr<VTrack>> tracks, QWidget* parent = nullptr);
  const char* GetName() const override { return "CTrackArmingDlg"; }
  std::vector<std::pair<QPoint, QPoint>> Lines() const override;

 protected:
  bool TracksOnLeft() const override { return false; }
  int LeftBoxX() const override { return 100; }
  int RightBoxX() const override { return -200; }
  int BoxWidth() const override { return 10; }
  int BoxHeight() const override { return 10; }
  bool StartDrag(int k) override;
  void EndDrag(int from, std::optional<int> to) override;
};
