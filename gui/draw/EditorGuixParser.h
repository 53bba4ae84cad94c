// The skin reader of the dialog editor: it turns a skin file into the editor controls
// of a CDialogEditor. The "WINDOW" element becomes the editor window itself, every
// control element an editor control placed, sized, coloured and given its font and
// picture names as the file says. Positions are percentages of the parent's client
// area (of the desktop for the editor window, unless it is embedded); fonts are
// thousandths of the desktop, scaled when the editor window is held at a fixed
// rectangle. The drawn skinned dialogs read with a frozen reader: its controls keep
// their properties and paint nothing. No Qt here.
#pragma once

#include <array>

#include "gui/draw/DSurface.h"
#include "gui/draw/GuixParser.h"

class CDialogEditor;
class EditorControl;
class EditorWindow;

class EditorGuixParser : public GuixParser {
 public:
  /// Pixel values are held within this, so no sum of two overflows.
  static constexpr int kCoordinateLimit = 1 << 24;
  /// Font sizes are held within this.
  static constexpr int kFontLimit = 1000;
  /// A file makes at most this many controls; later ones are refused (logged).
  static constexpr int kMaxControls = 1000;

  EditorGuixParser() = default;

  /// The window that receives the "WINDOW" element (not owned); set before parsing.
  void SetRoot(CDialogEditor* root) { m_root = root; }
  void SetFrozen(bool frozen) { m_frozen = frozen; }
  double ScaleX() const { return m_scaleX; }
  double ScaleY() const { return m_scaleY; }

  /// The desktop the editor window is placed on (the screen's rectangle; the GUI sets
  /// it from the screen, tools to a fixed size). 1920 x 1080 until set.
  static void SetDesktopRect(const DRect& desktop);
  static DRect GetDesktopRect();

  void BeginElement(int type) override;
  void EndElement() override;
  void Caption(const char16_t* text) override;
  void Pos(double left, double top, double width, double height) override;
  void Id(int id) override;
  void TextColour(uint32_t colour) override;
  void BackColour(uint32_t colour) override;
  void BackgroundImage(const char16_t* name) override;
  void TransparentColour(uint32_t colour) override;
  void Transparency(bool on) override;
  void Font(const char16_t* face, double widthFactor, double heightFactor, int weight) override;
  void Border(int border) override;
  void HorzAlign(int alignment) override;
  void OnUpImage(const char16_t* name) override;
  void OnDownImage(const char16_t* name) override;
  void OffUpImage(const char16_t* name) override;
  void OffDownImage(const char16_t* name) override;
  void DisabledImage(const char16_t* name) override;
  void Action(const char16_t* name, int first, int second) override;
  void StateVar(const char16_t* name) override;
  void Visible(bool visible) override;
  void Type(const char16_t* name) override;
  void FixedPos(bool left, bool top, bool right, bool bottom) override;
  void SelectColour(uint32_t colour) override;
  void EdgeColour(uint32_t colour) override;
  void MinMenuButtonPictures(std::u16string up, std::u16string down) override;
  void ExitMenuButtonPictures(std::u16string up, std::u16string down) override;
  void MenuBackNoFocus(std::u16string name) override;

 private:
  /// The window of the element open at the current depth (null: none).
  EditorWindow* Window() const { return m_windows[static_cast<size_t>(GetDepth())]; }
  /// That window as a control, when the current element is of one of `types`.
  EditorControl* ControlOf(std::initializer_list<int> types) const;
  bool IsRootElement() const;
  /// The desktop, its right edge halved when it spans two screens side by side.
  static DRect HalvedDesktop();
  DRect PositionReference(const EditorWindow& window) const;
  DRect FontReference(const EditorWindow& window) const;

  std::array<EditorWindow*, kMaxDepth + 1> m_windows{};
  CDialogEditor* m_root = nullptr;
  double m_scaleX = 1.0;
  double m_scaleY = 1.0;
  bool m_frozen = false;
  int m_made = 0;
  bool m_refusedLogged = false;
};
