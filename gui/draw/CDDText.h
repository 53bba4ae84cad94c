// A drawn text field of a drawn dialog: its text on a colour, on a picture, or on the
// dialog's own background (transparent). It draws itself into a texture of its own size
// when it is made and whenever its text, colours or font change, and queues the texture
// on the dialog. Its window (a widget that paints nothing) takes the mouse: a press is a
// command of its id to the dialog. GUI thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "gui/draw/CRGB_Functions.h"
#include "gui/draw/DTexture.h"
#include "gui/draw/DXSmartControl.h"

class QWidget;
class DDControlWidget;
class VDDChildWin;
using FontHandle = std::shared_ptr<const struct LogicalFont>;

class CDDText : public CRGB_Functions, public DXSmartControl {
 public:
  static constexpr uint32_t kDefaultTextColour = 0xFF040202;
  // The text formats: vertically centred, left, centred or right.
  static constexpr uint32_t kLeft = 4, kCentre = 5, kRight = 6;

  CDDText();
  ~CDDText() override;
  CDDText(const CDDText&) = delete;
  CDDText& operator=(const CDDText&) = delete;

  /// Makes the texture and the window. `picture` (a file; empty: none) is the text's
  /// background; with `transparent` the dialog's background shows through (through the
  /// picture's `background` colour key when a picture is given). Without a picture a
  /// `background` colour fills the field, and without one the field is transparent.
  bool Create(std::u16string_view text, uint32_t style, const std::string& picture, bool transparent, FontHandle font,
              const uint32_t* textColour, VDDChildWin* parent, int id, const DRect& rect, const uint32_t* background);
  void SetText(std::u16string_view text);
  const std::u16string& GetText() const { return m_text; }
  void SetTransparent();
  void SetBackgroundColour(uint32_t colour);
  void SetFont(FontHandle font, const uint32_t* textColour, bool redraw);
  /// kLeft, kCentre or kRight.
  void SetTextFormat(uint32_t format) { m_format = format; }
  uint32_t GetTextFormat() const { return m_format; }
  bool IsTransparent() const { return m_transparent; }
  uint32_t FillColour() const { return m_fillColour; }
  uint32_t TextColour() const { return m_textColour; }
  /// Draws the field into its texture and queues it.
  void Draw();
  void Restore();

  QWidget* Widget() const;
  bool HasWindow() const { return m_widget != nullptr; }
  void DestroyWindow();
  int GetDlgCtrlID() const { return m_id; }
  void ShowWindow(bool show);
  bool IsWindowVisible() const { return m_visible; }
  const DRect& Rect() const { return m_rect; }
  DTexture& TextTexture() { return m_texture; }
  bool HasPicture() const { return m_picture.Surface() != nullptr; }
  int Draws() const { return m_draws; }

 private:
  DTexture m_texture;
  VDDChildWin* m_parent = nullptr;
  DRect m_rect;
  DTexture m_picture;
  DRect m_pictureSource;
  bool m_transparent = false;
  uint32_t m_background = 0;
  bool m_colourKeyGiven = false;
  uint32_t m_fillColour = 0;
  FontHandle m_font;
  uint32_t m_textColour = kDefaultTextColour;
  std::u16string m_text;
  uint32_t m_format = kCentre;
  int m_renderingHint = 5;

  DDControlWidget* m_widget = nullptr;
  int m_id = 0;
  bool m_visible = false;
  int m_draws = 0;
};
