/*
 * Builds the windows of a dialog editor from the calls a skin reader makes as elements open, state
 * their properties and close. BeginElement keeps one window per nesting level in m_windows, the
 * property methods act on the window at the current depth, and EndElement lends the editor
 * window's font to a control that got none. A property that does not suit the current element, or
 * finds no window there, is dropped silently. When the editor window has a fixed rectangle, its
 * position has to arrive before the fonts, because Pos works out the scale that Font applies.
 */
#include "gui/draw/EditorGuixParser.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>

#include "base/Log.h"
#include "gui/draw/CDialogEditor.h"
#include "gui/draw/EditorControl.h"

namespace {

// Held for each read and write of g_editorDesktop, so no thread sees a rectangle that is half
// replaced.
std::mutex g_editorDesktopLock;
DRect g_editorDesktop{0, 0, 1920, 1080};

/// To the nearest integer, halves going up, held within ±limit (not a number: 0).
int EditorRoundHalfUp(double v, int limit) {
  // std::clamp would hand a not-a-number back unchanged, and converting that to int is undefined.
  if (std::isnan(v)) return 0;
  // 2.5 gives 3 and -2.5 gives -2: halves go towards the larger number, not away from zero.
  const double r = std::floor(v + 0.5);
  // The clamp comes before the cast, since a double outside int's range, infinity included, has no
  // defined conversion.
  return static_cast<int>(std::clamp(r, -static_cast<double>(limit), static_cast<double>(limit)));
}

int EditorCoordinate(double v) { return EditorRoundHalfUp(v, EditorGuixParser::kCoordinateLimit); }
int EditorFontSize(double v) { return EditorRoundHalfUp(v, EditorGuixParser::kFontLimit); }

}  // namespace

void EditorGuixParser::SetDesktopRect(const DRect& desktop) {
  std::lock_guard<std::mutex> hold(g_editorDesktopLock);
  g_editorDesktop = desktop;
}

DRect EditorGuixParser::GetDesktopRect() {
  std::lock_guard<std::mutex> hold(g_editorDesktopLock);
  return g_editorDesktop;
}

DRect EditorGuixParser::HalvedDesktop() {
  DRect d = GetDesktopRect();
  // Only a desktop more than twice as wide as high is halved: 3840 x 1080 becomes 1920 x 1080,
  // while 2160 x 1080 stays whole. The long long factor keeps the doubling from overflowing.
  if (2LL * d.Height() < d.Width()) d.right = d.left + d.Width() / 2;
  return d;
}

DRect EditorGuixParser::PositionReference(const EditorWindow& window) const {
  // A control is measured against its direct parent. The editor window is measured against its
  // parent only when embedded; otherwise the desktop counts even if it has a parent.
  if (window.Parent() != nullptr && (&window != m_root || (m_root != nullptr && m_root->embedded)))
    return window.Parent()->ClientRect();
  return HalvedDesktop();
}

DRect EditorGuixParser::FontReference(const EditorWindow& window) const {
  // Unlike positions, fonts ignore the direct parent: every control is measured against the
  // embedded editor's parent or the desktop, so equal factors give equal sizes at any nesting
  // level.
  if (window.Parent() != nullptr && m_root != nullptr && m_root->embedded && m_root->Parent() != nullptr)
    return m_root->Parent()->ClientRect();
  return HalvedDesktop();
}

bool EditorGuixParser::IsRootElement() const {
  // The null test matters: without a root, the empty slot of a window element would compare equal
  // to m_root and callers would write through null.
  return m_root != nullptr && GetCurrentType() == kGuixWindow && Window() == m_root;
}

// The filter behind most property methods: the element type must be listed and a control must
// exist in its slot. Null covers both failures, so callers need a single test.
EditorControl* EditorGuixParser::ControlOf(std::initializer_list<int> types) const {
  const int type = GetCurrentType();
  if (std::find(types.begin(), types.end(), type) == types.end()) return nullptr;
  return dynamic_cast<EditorControl*>(Window());
}

void EditorGuixParser::BeginElement(int type) {
  // The depth here is still that of the enclosing element, so its slot is the parent and the new
  // window goes one slot further. Slot 0 is never filled, which gives the outermost element a null
  // parent.
  const int depth = GetDepth();
  // Past the deepest level the body has no level of its own: nothing is made for it.
  if (depth >= kMaxDepth) return;
  EditorWindow* parent = m_windows[static_cast<size_t>(depth)];
  EditorWindow* made = nullptr;
  if (type == kGuixWindow) {
    // No window is created for this element; the caller's editor window takes the slot, and stays
    // null if SetRoot was not called.
    made = m_root;
  } else if (m_root != nullptr && type != kGuixList && type != kGuixRadio) {
    std::unique_ptr<EditorControl> control;
    bool freeze = true;
    switch (type) {
      case kGuixButton:
        control = std::make_unique<ButtonControl>(parent, u"", DRect{}, 999);
        break;
      case kGuixText:
        control = std::make_unique<EditorControl>(parent, u"", DRect{}, 999);
        break;
      case kGuixEdit:
        control = std::make_unique<EditControl>(parent, u"", DRect{}, 999);
        break;
      case kGuixCombo:
        control = std::make_unique<ComboControl>(parent, u"", DRect{}, 999);
        freeze = false;
        break;
      case kGuixCheckBox:
        control = std::make_unique<CheckButtonControl>(parent, u"", DRect{}, 999);
        freeze = false;
        break;
      case kGuixChildWindow:
        control = std::make_unique<CChildWindowControl>(parent, u"", DRect{}, 999);
        break;
      default:
        break;
    }
    // The 1001st control is the first one refused. Its slot becomes null, so its properties are
    // dropped too, and the log gets one line however many follow.
    if (control && m_made >= kMaxControls) {
      if (!m_refusedLogged)
        LogMessageW(u"EditorGuixParser - %s has more than %d controls; the rest are left out", Path().c_str(),
                    kMaxControls);
      m_refusedLogged = true;
      control.reset();
    }
    if (control) {
      if (freeze) control->SetFrozen(m_frozen);
      ++m_made;
      // Every control is handed to the editor window, however deep it sits; nesting is expressed
      // by the parent given to its constructor. The slot keeps just the returned pointer and owns
      // nothing.
      made = m_root->AddControl(std::move(control));
    }
  }
  // Written even when nothing was made: otherwise the slot would still hold the previous sibling,
  // which would then receive this element's properties.
  m_windows[static_cast<size_t>(depth) + 1] = made;
}

void EditorGuixParser::EndElement() {
  const int closed = ClosedDepth();
  // Slot 0 holds no window and levels beyond kMaxDepth have no slot, so the index below stays
  // inside the array.
  if (closed < 1 || closed > kMaxDepth) return;
  auto* control = dynamic_cast<EditorControl*>(m_windows[static_cast<size_t>(closed)]);
  // The default waits for the closing of the element because a font of its own may come anywhere
  // before that. The control gets the editor window's font as it stands at this moment.
  if (control == nullptr || control->GetFont() || m_root == nullptr || !m_root->font) return;
  control->SetFont(*m_root->font);  // repaints
}

void EditorGuixParser::Caption(const char16_t* text) {
  if (EditorWindow* w = Window()) w->SetWindowText(text);
}

void EditorGuixParser::Pos(double left, double top, double width, double height) {
  EditorWindow* w = Window();
  if (w == nullptr) return;
  const DRect ref = PositionReference(*w);
  const double rw = ref.Width(), rh = ref.Height();
  // Both edges are rounded, not the width, so neighbours meet without gap or overlap. In a parent
  // 150 wide, left 33 and width 33 give edges 50 and 99, and a neighbour at 66 starts at 99; a
  // rounded width of 50 would end at 100.
  const DRect edges{EditorCoordinate(left * rw / 100.0), EditorCoordinate(top * rh / 100.0),
                    EditorCoordinate((left + width) * rw / 100.0), EditorCoordinate((top + height) * rh / 100.0)};
  // Child windows also keep the unrounded percentages beside their pixel rectangle.
  if (auto* child = dynamic_cast<CChildWindowControl*>(w)) {
    child->pos[0] = left;
    child->pos[1] = top;
    child->pos[2] = width;
    child->pos[3] = height;
  }
  const bool root = w == m_root;
  // keepPosition holds back only this move; the default font and the scale below are still worked
  // out from the computed rectangle.
  if (!root || !m_root->keepPosition) w->MoveWindow(edges);
  if (!root) return;
  // Default for controls without a font, until a font element of the editor window replaces it. A
  // 1920 x 1080 reference gives height 16 (16.2) and width 12 (11.52).
  m_root->font = EditorFont{u"Futura Md BT", EditorFontSize(rh * 15 / 1000.0), EditorFontSize(rw * 6 / 1000.0), 400};
  if (m_root->useFixedRect) {
    // A window that computes to no width or height keeps the scale it has.
    if (edges.Width() > 0) m_scaleX = static_cast<double>(m_root->fixedRect.Width()) / edges.Width();
    if (edges.Height() > 0) m_scaleY = static_cast<double>(m_root->fixedRect.Height()) / edges.Height();
    m_root->MoveWindow(m_root->fixedRect);
  }
}

void EditorGuixParser::Id(int id) {
  if (EditorWindow* w = Window()) w->SetDlgCtrlID(id);
}

void EditorGuixParser::TextColour(uint32_t colour) {
  if (EditorControl* c = ControlOf({kGuixText, kGuixButton, kGuixChildWindow})) c->SetTextColour(colour);
}

void EditorGuixParser::BackColour(uint32_t colour) {
  if (IsRootElement()) {
    m_root->backColour = colour;
  } else if (EditorControl* c = ControlOf({kGuixText, kGuixButton, kGuixChildWindow})) {
    c->SetBackColour(colour);
  }
}

void EditorGuixParser::BackgroundImage(const char16_t* name) {
  if (IsRootElement()) {
    m_root->backgroundImageName = name;
  } else if (EditorControl* c = ControlOf({kGuixText, kGuixChildWindow})) {
    c->SetBackgroundImage(name, !m_frozen);
  }
}

void EditorGuixParser::TransparentColour(uint32_t colour) {
  if (IsRootElement()) {
    m_root->ApplyTransparentColour(colour);
  } else if (EditorControl* c = ControlOf({kGuixText, kGuixButton})) {
    c->SetTransparentColour(colour);
    c->Redraw(true);
  }
}

void EditorGuixParser::Transparency(bool on) {
  if (EditorControl* c = ControlOf({kGuixText, kGuixButton})) c->SetTransparent(on);
}

void EditorGuixParser::Font(const char16_t* face, double widthFactor, double heightFactor, int weight) {
  EditorWindow* w = Window();
  if (w == nullptr) return;
  const DRect ref = FontReference(*w);
  const double rw = ref.Width() * m_scaleX, rh = ref.Height() * m_scaleY;
  // With a reference height of 1080, a scale of 0.5 and a height factor of 20, the height is 10.8,
  // stored as 11. The unscaled factors are kept as well, next to the pixel sizes.
  const EditorFont font{face, EditorFontSize(rh * heightFactor / 1000.0), EditorFontSize(rw * widthFactor / 1000.0),
                        weight};
  if (IsRootElement()) {
    m_root->font = font;
    m_root->fontFace = face;
    m_root->fontWidthFactor = widthFactor;
    m_root->fontHeightFactor = heightFactor;
    m_root->fontWeight = weight;
  } else if (EditorControl* c =
                 ControlOf({kGuixButton, kGuixText, kGuixCombo, kGuixCheckBox, kGuixEdit, kGuixChildWindow})) {
    c->SetFont(font);
    c->SetFontDescription(face, widthFactor, heightFactor, weight);
  }
}

void EditorGuixParser::Border(int border) {
  if (EditorControl* c = ControlOf({kGuixText, kGuixEdit, kGuixCheckBox, kGuixCombo})) c->SetBorder(border);
}

void EditorGuixParser::HorzAlign(int alignment) {
  if (EditorControl* c = ControlOf({kGuixText})) c->SetHorzAlign(alignment);
}

namespace {
// A dynamic_cast of null yields null, so the result of ControlOf can be passed straight in and
// tested once.
ButtonControl* EditorAsButton(EditorControl* c) { return dynamic_cast<ButtonControl*>(c); }
CChildWindowControl* EditorAsChild(EditorControl* c) { return dynamic_cast<CChildWindowControl*>(c); }
}  // namespace

void EditorGuixParser::OnUpImage(const char16_t* name) {
  // The "on, up" picture has no name field of its own here: it becomes the control's background
  // image, whereas the other button states are stored by name.
  if (ButtonControl* b = EditorAsButton(ControlOf({kGuixButton}))) b->SetBackgroundImage(name, !m_frozen);
}
void EditorGuixParser::OnDownImage(const char16_t* name) {
  if (ButtonControl* b = EditorAsButton(ControlOf({kGuixButton}))) b->onDownImage = name;
}
void EditorGuixParser::OffUpImage(const char16_t* name) {
  if (ButtonControl* b = EditorAsButton(ControlOf({kGuixButton}))) b->offUpImage = name;
}
void EditorGuixParser::OffDownImage(const char16_t* name) {
  if (ButtonControl* b = EditorAsButton(ControlOf({kGuixButton}))) b->offDownImage = name;
}
void EditorGuixParser::DisabledImage(const char16_t* name) {
  if (ButtonControl* b = EditorAsButton(ControlOf({kGuixButton}))) b->disabledImage = name;
}
void EditorGuixParser::Action(const char16_t* name, int first, int second) {
  if (ButtonControl* b = EditorAsButton(ControlOf({kGuixButton}))) {
    b->actionName = name;
    b->actionFirst = first;
    b->actionSecond = second;
  }
}
void EditorGuixParser::StateVar(const char16_t* name) {
  if (ButtonControl* b = EditorAsButton(ControlOf({kGuixButton}))) b->stateVariable = name;
}

void EditorGuixParser::Visible(bool visible) {
  // A skin cannot show or hide the editor window itself; only the controls follow this property.
  if (IsRootElement()) return;
  if (auto* c = dynamic_cast<EditorControl*>(Window())) c->SetVisible(visible);
}

void EditorGuixParser::Type(const char16_t* name) {
  if (CChildWindowControl* c = EditorAsChild(ControlOf({kGuixChildWindow}))) c->typeName = name;
}
void EditorGuixParser::FixedPos(bool left, bool top, bool right, bool bottom) {
  if (CChildWindowControl* c = EditorAsChild(ControlOf({kGuixChildWindow}))) {
    c->fixedPos[0] = left;
    c->fixedPos[1] = top;
    c->fixedPos[2] = right;
    c->fixedPos[3] = bottom;
  }
}
void EditorGuixParser::SelectColour(uint32_t colour) {
  if (CChildWindowControl* c = EditorAsChild(ControlOf({kGuixChildWindow}))) c->selectColour = colour;
}
void EditorGuixParser::EdgeColour(uint32_t colour) {
  if (CChildWindowControl* c = EditorAsChild(ControlOf({kGuixChildWindow}))) c->edgeColour = colour;
}
void EditorGuixParser::MinMenuButtonPictures(std::u16string up, std::u16string down) {
  if (CChildWindowControl* c = EditorAsChild(ControlOf({kGuixChildWindow}))) {
    // The strings are moved only once a child window is found; for other elements they are simply
    // discarded.
    c->minimiseUp = std::move(up);
    c->minimiseDown = std::move(down);
  }
}
void EditorGuixParser::ExitMenuButtonPictures(std::u16string up, std::u16string down) {
  if (CChildWindowControl* c = EditorAsChild(ControlOf({kGuixChildWindow}))) {
    c->exitUp = std::move(up);
    c->exitDown = std::move(down);
  }
}
void EditorGuixParser::MenuBackNoFocus(std::u16string name) {
  if (CChildWindowControl* c = EditorAsChild(ControlOf({kGuixChildWindow}))) c->menuBackNoFocus = std::move(name);
}
