// The dialog editor window: the root of a skin file's controls while the file is read.
// It is the file's "WINDOW" element and owns the editor controls the reader makes; the
// drawn skinned dialogs make one, hidden, over themselves, read a skin file into it,
// take its controls and destroy it. It is never shown, so it takes no input and paints
// nothing. No Qt here.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gui/draw/EditorControl.h"

class CDialogEditor : public EditorWindow {
 public:
  CDialogEditor() = default;

  /// Appends a control the reader made (owned from then on); returns it.
  EditorControl* AddControl(std::unique_ptr<EditorControl> control);
  const std::vector<std::unique_ptr<EditorControl>>& Controls() const { return m_controls; }
  /// The window's shape without the pixels of `colour`, made when the window has a skin
  /// picture; the editor loads none, so the colour is only kept.
  void ApplyTransparentColour(uint32_t colour);
  /// Deletes every control and the font.
  void DestroyWindow();

  std::u16string backgroundImageName;
  /// Placed inside its parent's client area rather than on the screen.
  bool embedded = false;
  /// The window's own "POS" does not move it.
  bool keepPosition = false;
  std::optional<EditorFont> font;
  std::u16string fontFace;
  double fontWidthFactor = 0.0, fontHeightFactor = 0.0;
  int fontWeight = 400;
  /// The rectangle the window is held at, when in use.
  DRect fixedRect;
  bool useFixedRect = false;
  uint32_t backColour = 0xFFFFFF;
  std::optional<uint32_t> transparentColour;

 private:
  std::vector<std::unique_ptr<EditorControl>> m_controls;
};
