// The base of every window whose picture the frame loop draws into the display window's
// back surface (track view, scrollers, video window, drawn dialogs and menu). Its window
// (a widget that paints nothing of its own, so the display window shows through) is only
// for placement, input and focus; the frame loop reads the child's rectangle and flags
// through this class, under the child's lock, and never touches the widget.
// No Qt here: the window side lives in DDChildWidget.cpp.
#pragma once

#include <mutex>
#include <string>

#include "base/Ptr.h"
#include "gui/draw/CAccelDrawing.h"
#include "gui/draw/CRGB_Functions.h"
#include "gui/draw/DSurface.h"
#include "runtime/PixelImage.h"

class DTexture;
class QWidget;
class VDDChildWin;

/// The window side of child windows, installed by the GUI (DDChildWidget.cpp).
struct ChildWindowOps {
  QWidget* (*create)(VDDChildWin& child, QWidget* parent, bool popup, bool doubleClicks) = nullptr;
  void (*destroy)(QWidget* widget) = nullptr;
  void (*move)(QWidget* widget, const DRect& rect) = nullptr;
};
void SetChildWindowOps(const ChildWindowOps* ops);

class VDDChildWin : public CRGB_Functions {
 public:
  VDDChildWin();
  ~VDDChildWin() override;
  VDDChildWin(const VDDChildWin&) = delete;
  VDDChildWin& operator=(const VDDChildWin&) = delete;

  /// Makes the child's window: a child of `parent` at (0, 0, 100, 100), or with `popup`
  /// a child raised above its siblings. False (logged) without a parent. GUI thread.
  virtual bool Create(QWidget* parent, bool popup, bool doubleClicks);
  /// Stores the rectangle (parent client coordinates, which are also its place on the
  /// back surface) and moves the window there. GUI thread.
  void MoveWindow(const DRect& rect);
  /// Destroys the window (the frame loop skips the child from then on). GUI thread.
  virtual void DestroyWindow();
  /// The child's widget, or null. GUI thread only.
  QWidget* Widget() const { return m_widget; }

  /// Whether the child has a window; the frame loop skips a child without one.
  bool HasWindow() const;
  DRect GetRect() const;
  /// The device the child draws with (null until CreateSurfaces).
  Ptr<CAccelDrawing> Device() const;

  /// The picture a child paints into its own window, or null (the display window's
  /// picture shows through the window). A child that lies over other display windows
  /// (a menu's popup over the track view) paints itself, so that it is drawn exactly
  /// where it takes the mouse. GUI thread; valid until the child draws again.
  virtual const PixelImage* WindowPicture() const { return nullptr; }
  virtual DTexture* GetControlsTexture() { return nullptr; }
  virtual DTexture* GetBackgroundTexture() { return nullptr; }
  virtual void SetRedrawNeeded() {}
  virtual void PauseDrawing(bool pause);
  virtual void DrawBackgroundUnderRect(const DRect* /*rect*/) {}
  virtual void DrawBackgroundOntoControlsTexture(DTexture* /*texture*/, const DRect& /*rect*/) {}
  virtual void AddTextureToArray(DTexture* /*texture*/, const DRect& /*dest*/, const DRect& /*source*/,
                                 bool /*blend*/) {}
  virtual bool DrawTextureArray() { return false; }
  /// Keeps the device and refers to the back surface; false (logged, the previous device
  /// kept) without a device or a back surface with pixels.
  virtual bool CreateSurfaces(Ptr<CAccelDrawing> device, DSurface* backSurface);
  virtual void Invalidate() {}
  /// Frame loop: the update of the frame at `time`.
  virtual void UpdateAtTime(double time) = 0;
  /// Frame loop, inside the device scene on the back surface.
  virtual void DrawScene(double /*frameInterval*/, double /*time*/, int /*always1*/) {}
  /// Frame loop, before UpdateAtTime.
  virtual void DrawOverlay(double /*time*/) {}
  virtual std::string GetName() const { return "VDDChildWin"; }

  /// Marks whether the child has a window; the window side calls it (and tests without
  /// windows).
  void SetHasWindow(bool has);

 protected:
  /// The child's lock: guards the rectangle, the window flag, the device and the target.
  mutable std::recursive_mutex m_childLock;
  DSurface m_target;  // refers to the display window's back surface

 private:
  Ptr<CAccelDrawing> m_device;
  DRect m_rect;
  bool m_hasWindow = false;
  QWidget* m_parent = nullptr;
  QWidget* m_widget = nullptr;
};
