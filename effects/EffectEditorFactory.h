// The windows of the effects, as the effects manager sees them: the user interface
// installs an editor factory that makes plug-in editor windows and the insert window.
#pragma once

#include <cstdint>
#include <string>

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

/// Where a window stands on the screen (its frame's top left corner and its client size).
struct EditorPlacement {
  bool valid = false;  // false: nothing saved
  int32_t x = 0, y = 0, width = 0, height = 0;
};

/// The window that holds an offline plug-in library's own editor: a native window the
/// plug-in draws into itself. Made and used on the effects manager's thread; what it
/// answers (the native window, whether it is on show, its placement) is kept by the
/// window itself, so no answer waits on the user interface.
class OfflineEditorFrame {
 public:
  virtual ~OfflineEditorFrame() = default;
  /// The native window (an X11 window id) handed to the plug-in; 0: none could be made.
  virtual uintptr_t GetNativeWindow() = 0;
  /// The size the plug-in asks for its editor.
  virtual void SetClientSize(int32_t width, int32_t height) = 0;
  virtual void Show(bool show) = 0;
  /// On show (false once the user has closed it).
  virtual bool IsShown() = 0;
  virtual EditorPlacement GetPlacement() = 0;
  virtual void SetPlacement(const EditorPlacement& placement) = 0;
};

class EffectEditorFactory {
 public:
  virtual ~EffectEditorFactory() = default;
  virtual HWND GetParentWindow(int32_t flag) = 0;
  virtual EffectEditorWindow* CreateEditor(const Ptr<Effect>& effect, HWND parent) = 0;
  virtual EffectEditorWindow* CreateInsertDialog(int32_t channelType, int32_t channelIndex, HWND parent) = 0;
  /// A window for an offline plug-in's own editor titled `title`, owned by `owner`; null
  /// when none can be made here.
  virtual OfflineEditorFrame* CreateOfflineEditorFrame(const std::u16string& title, HWND owner) {
    (void)title, (void)owner;
    return nullptr;
  }
  /// Whether the overlay window is on show.
  virtual bool IsWindowShown(HWND window) { return window != HWND(0); }
  /// Fills the overlay window, less 2 pixels each side, black.
  virtual void RepaintOverlay(HWND overlay) { (void)overlay; }
  /// Copies the editor's picture into the overlay window as `area` asks.
  virtual void MirrorOverlay(EffectEditorWindow& editor, HWND overlay, const OverlayArea& area) {
    (void)editor, (void)overlay, (void)area;
  }
};
