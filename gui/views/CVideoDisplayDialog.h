// The video display window: a top-level window without a frame on the second monitor
// (the second screen, or the right half of a desktop wider than twice its height) that
// shows the video window's full-size picture. Return and Escape do not close it; it
// stays at the bottom of the window order and never takes the focus. Its picture is
// drawn by the video window on the frame loop; the window only paints it.
#pragma once

#include <QWidget>

#include "gui/draw/DSurface.h"

class VideoDisplaySurface;

/// Where the video display window goes: its screen rectangle and the picture's place in
/// it. With two screens the second screen, the picture filling it; else the desktop's
/// right half (from five eighths across in user mode 2), the picture in the second
/// monitor's half.
struct VideoDisplayPlace {
  DRect window;
  DRect destination;
};
VideoDisplayPlace PlaceVideoDisplay(const DRect& desktop, int userMode, const DRect* secondScreen);

class CVideoDisplayDialog : public QWidget {
  Q_OBJECT

 public:
  explicit CVideoDisplayDialog(VideoDisplaySurface& surface);
  ~CVideoDisplayDialog() override;

  /// Moves the window to its place on the desktop now in force.
  void PlaceOnDesktop();
  /// The picture's place inside the window.
  DRect DestinationRect() const { return m_destination; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  VideoDisplaySurface& m_surface;
  DRect m_destination;
};
