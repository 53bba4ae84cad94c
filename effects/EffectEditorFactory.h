// The windows of the effects, as the effects manager sees them: the user interface
// installs an editor factory that makes plug-in editor windows and the insert window.
#pragma once

#include <cstdint>

#include "base/Ptr.h"
#include "effects/OverlayMirror.h"
#include "platform/WinHandle.h"

class Effect;

class EffectEditorWindow {
 public:
  virtual ~EffectEditorWindow() = default;
  virtual bool Create(HWND parent) = 0;
  virtual void Destroy() = 0;
  /// 5 shows, 0 hides.
  virtual void Show(int32_t command) = 0;
  virtual void Reserved() {}
  virtual HWND GetWindowHandle() = 0;
  virtual bool IsShown() = 0;
};

class EffectEditorFactory {
 public:
  virtual ~EffectEditorFactory() = default;
  virtual HWND GetParentWindow(int32_t flag) = 0;
  virtual EffectEditorWindow* CreateEditor(const Ptr<Effect>& effect, HWND parent) = 0;
  virtual EffectEditorWindow* CreateInsertDialog(int32_t channelType, int32_t channelIndex, HWND parent) = 0;
  /// Whether the overlay window is on show.
  virtual bool IsWindowShown(HWND window) { return window != HWND(0); }
  /// Fills the overlay window, less 2 pixels each side, black.
  virtual void RepaintOverlay(HWND overlay) { (void)overlay; }
  /// Copies the editor's picture into the overlay window as `area` asks.
  virtual void MirrorOverlay(EffectEditorWindow& editor, HWND overlay, const OverlayArea& area) {
    (void)editor, (void)overlay, (void)area;
  }
};
