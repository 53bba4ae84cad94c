#include "gui/draw/EditorControl.h"

DRect EditorWindow::ScreenRect() const {
  DRect r = m_rect;
  for (const EditorWindow* p = m_parent; p != nullptr; p = p->m_parent) {
    r.left += p->m_rect.left;
    r.right += p->m_rect.left;
    r.top += p->m_rect.top;
    r.bottom += p->m_rect.top;
  }
  return r;
}

EditorControl::EditorControl(EditorWindow* parent, std::u16string_view caption, const DRect& rect, int id)
    : EditorWindow(parent) {
  m_caption.assign(caption);
  m_rect = rect;
  m_id = id;
}

void EditorControl::Redraw(bool) {
  if (m_frozen) return;
  if (!m_hasOffscreen && !ClientRect().IsEmpty()) m_hasOffscreen = true;
  ++m_redraws;
}

void EditorControl::SetWindowText(std::u16string_view text) {
  if (text == m_caption) return;
  m_caption.assign(text);
  Redraw(true);
}

void EditorControl::SetBackgroundImage(std::u16string_view name, bool load) {
  if (name == m_backgroundName) return;
  m_backgroundName.assign(name);
  if (load) Redraw(true);
}

ButtonControl::ButtonControl(EditorWindow* parent, std::u16string_view caption, const DRect& rect, int id)
    : EditorControl(parent, caption, rect, id) {
  m_textColour = (112u << 16) | (176u << 8) | 255u;
  m_horzAlign = 1;
}
