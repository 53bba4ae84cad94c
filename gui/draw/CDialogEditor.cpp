#include "gui/draw/CDialogEditor.h"

EditorControl* CDialogEditor::AddControl(std::unique_ptr<EditorControl> control) {
  m_controls.push_back(std::move(control));
  return m_controls.back().get();
}

void CDialogEditor::ApplyTransparentColour(uint32_t colour) { transparentColour = colour; }

void CDialogEditor::DestroyWindow() {
  m_controls.clear();
  font.reset();
}
