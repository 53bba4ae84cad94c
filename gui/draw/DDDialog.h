// A drawn dialog: a child window of the display window that composes its background and
// its controls into a controls texture of its own size and, once a frame when something
// changed, draws that texture onto the display window's back surface. Its controls
// (CDDButton, CDDText) are windows for input and focus that draw themselves into
// textures and queue them here (AddTextureToArray); the next frame draws the queue into
// the controls texture in the order queued.
//
// Threads: controls draw and queue on the GUI thread, under the array lock; the frame
// loop draws the queue under the same lock and reads the flags under the state lock,
// which it only tries: while a control holds it (every control's draw is bracketed by
// PauseDrawing), the frame leaves the dialog as it was.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "gui/draw/CAccelDrawing.h"
#include "gui/draw/DTexture.h"
#include "gui/draw/VDDChildWin.h"

class DDDialog : public VDDChildWin {
 public:
  static constexpr uint32_t kDefaultBackground = 0xFFD6D3CE;
  static constexpr int kBlitRoom = 20;

  DDDialog();
  ~DDDialog() override;

  DTexture* GetControlsTexture() override { return &m_controls; }
  DTexture* GetBackgroundTexture() override { return &m_background; }
  void SetRedrawNeeded() override;
  void PauseDrawing(bool pause) override;
  /// Queues the background under `rect` (the whole background for null) onto the
  /// controls texture, copied.
  void DrawBackgroundUnderRect(const DRect* rect) override;
  /// Draws the background under `area`, scaled, onto the whole of `target` at once.
  void DrawBackgroundOntoControlsTexture(DTexture* target, const DRect& area) override;
  /// Queues the `source` part of `texture` onto `dest` of the controls texture, blended
  /// with the texture's alpha or copied. The texture's pixels are kept until drawn.
  void AddTextureToArray(DTexture* texture, const DRect& dest, const DRect& source, bool blend) override;
  /// Draws the queue into the controls texture and empties it. Frame loop.
  bool DrawTextureArray() override;
  /// Makes the controls texture of the dialog's size and the background. False when the
  /// dialog has no width or height or a texture cannot be made.
  bool CreateSurfaces(Ptr<CAccelDrawing> device, DSurface* backSurface) override;
  void Invalidate() override;
  /// Frame loop: when something changed, the queue into the controls texture and the
  /// controls texture onto the back surface; nothing while the state lock is busy.
  void UpdateAtTime(double time) override;
  std::string GetName() const override { return "DDDialog"; }

  /// The background picture (a file); false, logged, when it cannot be loaded.
  bool SetBackGroundPicture(const std::string& path);
  /// The same with a transparent colour: the background is blended.
  bool SetBackGroundPicture(const std::string& path, uint32_t colourKey);
  void SetBackgroundColour(uint32_t colour);
  void SetDrawBackground(bool on) { m_drawBackground = on; }
  /// The window's visibility, as the frame loop sees it.
  void SetWindowVisible(bool visible);

  bool AreSurfacesCreated() const;
  void SetSurfacesCreated(bool created);
  bool IsRedrawNeeded() const;
  bool IsPaused() const;
  bool HasBackgroundPicture() const { return m_hasBackgroundPicture; }
  uint32_t BackgroundColour() const { return m_backgroundColour; }
  /// The blits queued and not yet drawn.
  int QueuedBlits() const;
  /// A control of the dialog was clicked (the command message of its id).
  virtual void OnControlCommand(int /*id*/) {}
  /// The state lock, which the frame loop only tries (for tests that hold it).
  std::recursive_mutex& StateLock() { return m_stateLock; }

 protected:
  /// Forgets what is queued (the controls that queued it are going).
  void EmptyTextureArray();
  /// A coordinate of the controls texture on the background texture.
  static int MapToBackground(int x, int controls, int background);
  DRect BackgroundUnder(const DRect& rect) const;

  DTexture m_controls;
  DTexture m_background;

 private:
  mutable std::recursive_mutex m_stateLock;  // the three flags and visibility
  bool m_surfacesCreated = false;
  bool m_redrawNeeded = true;
  bool m_paused = false;
  bool m_visible = true;
  bool m_drawBackground = true;
  Ptr<CAccelDrawing> m_recorder;
  mutable std::recursive_mutex m_arrayLock;  // the queue
  RecordedPrimitives m_array;
  std::vector<std::shared_ptr<SurfaceMemory>> m_queuedPixels;
  bool m_hasBackgroundPicture = false;
  std::string m_backgroundPicture;
  uint32_t m_backgroundColour = kDefaultBackground;
  uint32_t m_colourKey = 0;
  bool m_blendBackground = false;
};
