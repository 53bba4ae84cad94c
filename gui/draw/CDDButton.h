// A drawn button of a drawn dialog: pictures for up, down and disabled and, for a
// two-state button, off-up and off-down, an optional colour key through which the
// dialog's background shows (with the window shaped to the picture), and a caption.
// It composes the picture of its state and its caption into a texture of its own size
// and queues it on the dialog; its window (a widget that paints nothing) takes the
// mouse. A press shows the down picture (or the up picture one pixel right and down
// when there is none); the release shows it up again and tells the dialog. Bound to a
// state, it shows its normal pictures while the state is on and its off pictures while
// it is off. GUI thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "gui/draw/CRGB_Functions.h"
#include "gui/draw/DTexture.h"
#include "gui/draw/DXSmartControl.h"

class QRegion;
class QWidget;
class DDControlWidget;
class VDDChildWin;
using FontHandle = std::shared_ptr<const struct LogicalFont>;

class CDDButton : public CRGB_Functions, public DXSmartControl {
 public:
  // Item state bits of a draw.
  static constexpr int kSelected = 1;
  static constexpr int kDisabled = 4;
  static constexpr int kFocus = 16;
  static constexpr uint32_t kDefaultTextColour = 0xFFFFB070;

  CDDButton();
  ~CDDButton() override;
  CDDButton(const CDDButton&) = delete;
  CDDButton& operator=(const CDDButton&) = delete;

  /// Makes the button's textures (the default picture from `picture`, a file; empty:
  /// none) and its window in `parent` at `rect`. With `hasColourKey` the pictures have
  /// a transparent colour (`colourKey`, when given) through which the dialog's
  /// background shows; with `useRegion` the window takes the default picture's shape.
  /// False without a parent or when the window cannot be made.
  bool Create(std::u16string_view caption, uint32_t style, const std::string& picture, bool hasColourKey,
              const uint32_t* colourKey, VDDChildWin* parent, int id, const DRect& rect, bool useRegion);
  /// Loads the default, down and disabled pictures (files; empty ones are skipped).
  bool SetSurfaces(const uint32_t* colourKey, const std::string& defaultPicture, const std::string& downPicture,
                   const std::string& disabledPicture, bool hasColourKey, bool redraw);
  /// The pictures of the off state; the off-up picture is required.
  bool SetOffStateBitmaps(const std::string& offUp, const std::string& offDown, bool redraw);
  void SetFont(FontHandle font, const uint32_t* textColour);
  void SetTextColours(const uint32_t* colour, const uint32_t* pressedColour);
  /// On or off; a change is shown at once when `redraw`.
  bool SetState(bool on, bool redraw);
  bool GetState() const { return m_stateOn; }
  void SetForcedPressed(bool on) { m_forcedPressed = on; }
  void SetIgnoreSelection(bool on) { m_ignoreSelection = on; }
  void SetDrawFocus(int on) { m_drawFocus = on; }
  /// 0 top, 1 centre, 2 bottom.
  void SetCaptionVerticalAlignment(int alignment) { m_captionAlignment = alignment; }
  void SetShiftCaptionWhenPressed(bool on) { m_shiftCaption = on; }
  /// Moves the button (textures made again for the new size).
  void MoveButton(const DRect& rect);
  void SetCaption(std::u16string_view caption);

  /// Draws the button in `itemState` into its texture and queues it on the dialog.
  virtual void DrawItem(int itemState);
  /// Draws the button in its present state (pressed, enabled, focused).
  void Redraw();
  /// Bound to a state: on while the state is non-zero, shown at once when it changed.
  void Refresh() override;
  /// Gives the textures back their pixels after a surface loss.
  void Restore();

  // The window.
  QWidget* Widget() const;
  bool HasWindow() const { return m_widget != nullptr; }
  void DestroyWindow();
  int GetDlgCtrlID() const { return m_id; }
  void ShowWindow(bool show);
  bool IsWindowVisible() const { return m_visible; }
  void EnableWindow(bool enable);
  bool IsPressed() const { return m_pressed; }
  const DRect& Rect() const { return m_rect; }
  const std::u16string& Caption() const { return m_caption; }

  // The mouse, from the window.
  virtual void OnLButtonDown();
  virtual void OnLButtonUp();
  void OnLButtonDblClk() { OnLButtonDown(); }

  DTexture& ButtonTexture() { return m_texture; }
  bool HasOffStatePictures() const { return m_hasOffState; }
  bool UsesRegion() const { return m_useRegion; }
  const QRegion* Region() const { return m_region.get(); }
  int LastItemState() const { return m_lastItemState; }
  int Draws() const { return m_draws; }

 protected:
  /// False once the button is gone (a handler may destroy it).
  std::shared_ptr<bool> AliveToken() const { return m_alive; }

 private:
  bool MakeTextures();
  /// Loads a picture file into `into`, with the colour key when given; false, logged
  /// with `what`, when it cannot be loaded.
  bool LoadPicture(const std::string& path, DTexture& into);
  int CurrentItemState() const;

  DTexture m_texture;
  DRect m_source;
  std::string m_pictureName;
  VDDChildWin* m_parent = nullptr;
  DRect m_rect;
  bool m_useRegion = false;
  std::unique_ptr<QRegion> m_region;
  bool m_hasColourKey = false;
  bool m_colourKeyGiven = false;
  uint32_t m_colourKey = 0;
  int m_lastItemState = 0;
  DTexture m_up, m_down, m_disabled, m_offUp, m_offDown;
  std::u16string m_caption;
  FontHandle m_font;
  int m_captionAlignment = 1;
  uint32_t m_textColour = kDefaultTextColour;
  uint32_t m_textColourPressed = kDefaultTextColour;
  int m_renderingHint = 5;
  bool m_shiftCaption = true;
  uint32_t m_captionBackground = 0;
  bool m_captionTransparent = true;
  bool m_forcedPressed = false;
  bool m_ignoreSelection = false;
  bool m_hasOffState = false;
  bool m_stateOn = false;
  int m_drawFocus = 0;

  DDControlWidget* m_widget = nullptr;
  int m_id = 0;
  bool m_visible = false;
  bool m_enabled = true;
  bool m_pressed = false;
  int m_draws = 0;
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
