// The editor controls: the objects that stand for the controls of a skinned dialog while
// a skin file is read into the dialog editor window (CDialogEditor). Each holds every
// property a skin file can give its kind of control; the drawn skinned dialogs read
// them after the parse to make their own controls. They are plain objects with the
// geometry of the windows they stand for (a rectangle in the parent's client area, a
// caption, an id); the editor is never shown, so they paint nothing and load no
// pictures, but they count their repaints as the editor would make them. No Qt here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "gui/draw/DSurface.h"
#include "gui/draw/GuixParser.h"

/// A font as the skin reader makes it: face, character height and width in pixels,
/// weight.
struct EditorFont {
  std::u16string face;
  int height = 0;
  int width = 0;
  int weight = 400;
  bool operator==(const EditorFont&) const = default;
};

/// A window of the editor: its place in its parent's client area (a window without a
/// parent is placed on the screen), its caption and its id.
class EditorWindow {
 public:
  explicit EditorWindow(EditorWindow* parent = nullptr) : m_parent(parent) {}
  virtual ~EditorWindow() = default;
  EditorWindow(const EditorWindow&) = delete;
  EditorWindow& operator=(const EditorWindow&) = delete;

  EditorWindow* Parent() const { return m_parent; }
  const DRect& WindowRect() const { return m_rect; }
  DRect ClientRect() const { return DRect{0, 0, m_rect.Width(), m_rect.Height()}; }
  /// The window's rectangle on the screen.
  DRect ScreenRect() const;
  void MoveWindow(const DRect& rect) { m_rect = rect; }
  virtual void SetWindowText(std::u16string_view text) { m_caption.assign(text); }
  const std::u16string& GetWindowText() const { return m_caption; }
  int GetDlgCtrlID() const { return m_id; }
  void SetDlgCtrlID(int id) { m_id = id; }

 protected:
  EditorWindow* m_parent;
  DRect m_rect;
  std::u16string m_caption;
  int m_id = 268435455;  // no id
};

/// The text control, and the base of the family.
class EditorControl : public EditorWindow {
 public:
  EditorControl(EditorWindow* parent, std::u16string_view caption, const DRect& rect, int id);

  /// The element type it stands for: 3 for texts (and edit fields, combos and check
  /// boxes), 2 for buttons, 9 for child windows.
  virtual int GetType() const { return kGuixText; }
  /// The editor's repaint: nothing while frozen; the first one of a control with a
  /// client area makes its off-screen picture.
  virtual void Redraw(bool now);
  void SetVisible(bool visible) { m_visible = visible; }
  bool IsVisible() const { return m_visible; }
  void SetFrozen(bool frozen) { m_frozen = frozen; }
  bool IsFrozen() const { return m_frozen; }
  /// Stores the caption; a changed caption repaints.
  void SetWindowText(std::u16string_view text) override;
  /// Stores the background picture's name. The editor is never shown, so nothing is
  /// loaded; a frozen control keeps the name only.
  void SetBackgroundImage(std::u16string_view name, bool load);

  const std::u16string& BackgroundImageName() const { return m_backgroundName; }
  uint32_t GetTextColour() const { return m_textColour; }
  void SetTextColour(uint32_t colour) {
    m_textColour = colour;
    Redraw(true);
  }
  uint32_t GetBackColour() const { return m_backColour; }
  void SetBackColour(uint32_t colour) {
    m_backColour = colour;
    Redraw(true);
  }
  bool IsTransparent() const { return m_transparent; }
  void SetTransparent(bool on) { m_transparent = on; }
  bool HasTransparentColour() const { return m_hasTransparentColour; }
  uint32_t GetTransparentColour() const { return m_transparentColour; }
  /// Sets the colour and both transparency flags.
  void SetTransparentColour(uint32_t colour) {
    m_transparentColour = colour;
    m_transparent = m_hasTransparentColour = true;
  }
  const std::optional<EditorFont>& GetFont() const { return m_font; }
  void SetFont(const EditorFont& font) {
    m_font = font;
    Redraw(true);
  }
  /// The font as the skin file describes it (face, width and height factors, weight).
  void SetFontDescription(std::u16string_view face, double widthFactor, double heightFactor, int weight) {
    m_fontFace.assign(face);
    m_fontWidthFactor = widthFactor;
    m_fontHeightFactor = heightFactor;
    m_fontWeight = weight;
  }
  const std::u16string& FontFace() const { return m_fontFace; }
  double FontWidthFactor() const { return m_fontWidthFactor; }
  double FontHeightFactor() const { return m_fontHeightFactor; }
  int FontWeight() const { return m_fontWeight; }
  int GetBorder() const { return m_border; }
  void SetBorder(int border) {
    m_border = border;
    Redraw(true);
  }
  /// 0 left, 1 centre, any other value right.
  int GetHorzAlign() const { return m_horzAlign; }
  void SetHorzAlign(int alignment) {
    m_horzAlign = alignment;
    Redraw(true);
  }
  int RedrawCount() const { return m_redraws; }
  bool HasOffscreenPicture() const { return m_hasOffscreen; }

 protected:
  std::u16string m_backgroundName;
  uint32_t m_textColour = 0;
  uint32_t m_backColour = 0xFFFFFF;
  bool m_transparent = false;
  bool m_hasTransparentColour = false;
  uint32_t m_transparentColour = 0;
  std::optional<EditorFont> m_font;
  int m_border = 0;
  int m_horzAlign = 0;
  std::u16string m_fontFace;
  double m_fontWidthFactor = 0.0;
  double m_fontHeightFactor = 0.0;
  int m_fontWeight = 400;
  bool m_visible = true;
  bool m_frozen = false;
  bool m_hasOffscreen = false;
  int m_redraws = 0;
};

class ButtonControl : public EditorControl {
 public:
  ButtonControl(EditorWindow* parent, std::u16string_view caption, const DRect& rect, int id);
  int GetType() const override { return kGuixButton; }

  /// "ON UP IMG" is the background picture's name.
  std::u16string onDownImage, offUpImage, offDownImage, disabledImage;
  std::u16string actionName;
  int actionFirst = 0, actionSecond = 0;
  std::u16string stateVariable = u"None";
};

class ComboControl : public EditorControl {
 public:
  using EditorControl::EditorControl;
};

class EditControl : public EditorControl {
 public:
  using EditorControl::EditorControl;
};

class CheckButtonControl : public EditorControl {
 public:
  using EditorControl::EditorControl;
};

/// The place of a child window of its own class (a drawn menu, for one).
class CChildWindowControl : public EditorControl {
 public:
  using EditorControl::EditorControl;
  int GetType() const override { return kGuixChildWindow; }

  double pos[4] = {0, 0, 0, 0};  // left, top, width, height in percent, as read
  bool fixedPos[4] = {false, false, false, false};
  std::u16string typeName;
  uint32_t selectColour = 0, edgeColour = 0;
  std::u16string minimiseUp, minimiseDown, exitUp, exitDown, menuBackNoFocus;
};
