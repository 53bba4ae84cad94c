/*
 * Composes a button's picture, focus frame and caption into one texture and queues it on the
 * parent dialog, while a separate widget supplies the mouse events and, optionally, a shaped
 * outline. Create makes the textures and the region first, then the widget, whose callbacks lead
 * to the press and release handlers. Changes of state, caption or enabling go through Redraw to
 * DrawItem, which picks the picture for the state. DrawItem keeps the parent's drawing paused
 * while it works, so an exit after that point has to resume it.
 */
#include "gui/draw/CDDButton.h"

#include <QPainter>
#include <QRegion>

#include <algorithm>

#include "base/Log.h"
#include "gui/draw/CPictureTexture.h"
#include "gui/draw/DDDialog.h"
#include "gui/draw/DDControlWidget.h"
#include "gui/draw/QtPixels.h"
#include "gui/draw/TextRecord.h"
#include "gui/draw/VDDChildWin.h"
#include "platform/WinUser.h"

CDDButton::CDDButton() = default;

// Clears the flag shared through AliveToken first, so code further up the stack that holds the
// token can see that this button is gone and leave its members alone.
CDDButton::~CDDButton() {
  *m_alive = false;
  DestroyWindow();
}

QWidget* CDDButton::Widget() const { return m_widget; }

void CDDButton::DestroyWindow() {
  if (m_widget != nullptr) {
    // The window may be the one whose click led here: it goes once its event is done.
    m_widget->onPress = m_widget->onRelease = m_widget->onDoubleClick = nullptr;
    m_widget->hide();
    // deleteLater keeps the widget until the event loop runs again, so it can outlive this button;
    // its callbacks capture this, which is why they are emptied first.
    m_widget->deleteLater();
  }
  m_widget = nullptr;
  for (DTexture* t : {&m_texture, &m_up, &m_down, &m_disabled, &m_offUp, &m_offDown}) t->Release();
}

bool CDDButton::Create(std::u16string_view caption, uint32_t style, const std::string& picture, bool hasColourKey,
                       const uint32_t* colourKey, VDDChildWin* parent, int id, const DRect& rect, bool useRegion) {
  m_useRegion = useRegion;
  m_pictureName.clear();
  m_hasColourKey = hasColourKey;
  if (hasColourKey) {
    m_colourKeyGiven = colourKey != nullptr;
    // The top byte is dropped: 0xFFFF00FF is stored as 0xFF00FF. Without a given colour the key is
    // 0, and m_colourKeyGiven keeps it from being applied.
    m_colourKey = colourKey != nullptr ? *colourKey & 0xFFFFFFu : 0;
  }
  m_rect = rect;
  if (parent == nullptr) {
    LogMessage("CDDButton::Create - Invalid parent window passed in");
    return false;
  }
  m_parent = parent;
  m_caption.assign(caption);
  m_pictureName = picture;
  m_id = id;
  // Runs before the widget exists because the mask set below needs m_region, which comes from
  // loading the picture.
  MakeTextures();  // a picture that cannot be made is logged; the button stays without it
  QWidget* parentWidget = parent->Widget();
  if (parentWidget == nullptr) return false;
  m_widget = new DDControlWidget(parentWidget);
  m_widget->setObjectName(QStringLiteral("CDDButton"));
  m_widget->setProperty("controlId", id);
  m_widget->setGeometry(rect.left, rect.top, rect.Width(), rect.Height());
  m_widget->onPress = [this] { OnLButtonDown(); };
  m_widget->onRelease = [this] { OnLButtonUp(); };
  m_widget->onDoubleClick = [this] { OnLButtonDblClk(); };
  if (m_useRegion && m_region) m_widget->setMask(*m_region);
  m_visible = (style & win::WS_VISIBLE) != 0;
  m_widget->setVisible(m_visible);
  Redraw();
  return true;
}

bool CDDButton::MakeTextures() {
  const int width = m_rect.Width(), height = m_rect.Height();
  m_source = DRect{0, 0, width, height};
  if (!m_texture.CreateTexture(width, height, true, 4)) {
    LogMessageW(u"CDDButton::Create - Failed to create texture for button %s", m_caption.c_str());
    return false;
  }
  if (m_hasColourKey || m_pictureName.empty()) m_texture.Fill(0, nullptr);
  if (m_pictureName.empty()) return true;
  // The old shape is dropped before loading and the new one kept once the picture is there, so
  // after a failed load m_region is empty and no mask is set from it.
  m_region.reset();
  auto region = m_useRegion ? std::make_unique<QRegion>() : nullptr;
  const DRect size{0, 0, width, height};
  const uint32_t key = m_colourKey;
  int w = 0, h = 0, number = 0;
  std::shared_ptr<SurfaceMemory> up = CreatePictureTexture(m_useRegion ? &size : nullptr, m_pictureName, w, h,
                                                           region.get(), m_colourKeyGiven ? &key : nullptr, number);
  if (!up) {
    LogMessage("CDDButton::Create - Failed to create surface for default picture %s, with CreatePictureTexture.",
               m_pictureName.c_str());
    return false;
  }
  m_up.Attach(up);
  m_region = std::move(region);
  if (m_colourKeyGiven) m_up.SetSourceColourKey(DColourKey{key, key});
  return true;
}

// Attaches the surface on success only, so a failed load leaves what `into` held before. The
// callers do the logging.
bool CDDButton::LoadPicture(const std::string& path, DTexture& into) {
  int w = 0, h = 0, number = 0;
  std::shared_ptr<SurfaceMemory> picture = CreatePictureTexture(nullptr, path, w, h, nullptr, nullptr, number);
  if (!picture) return false;
  into.Attach(picture);
  if (m_hasColourKey && m_colourKeyGiven) into.SetSourceColourKey(DColourKey{m_colourKey, m_colourKey});
  return true;
}

// Works through the pictures in order and stops at the first failure; those loaded before it stay
// in place. An empty path keeps the picture already held.
bool CDDButton::SetSurfaces(const uint32_t* colourKey, const std::string& defaultPicture,
                            const std::string& downPicture, const std::string& disabledPicture, bool hasColourKey,
                            bool redraw) {
  m_hasColourKey = hasColourKey;
  if (hasColourKey) {
    m_colourKeyGiven = colourKey != nullptr;
    m_colourKey = colourKey != nullptr ? *colourKey & 0xFFFFFFu : 0;
  } else {
    m_colourKeyGiven = false;
  }
  if (!defaultPicture.empty()) {
    // Kept for MakeTextures, which MoveButton runs again: the up picture is then reloaded from
    // this name instead of the one given to Create.
    m_pictureName = defaultPicture;
    if (!LoadPicture(defaultPicture, m_up)) {
      LogMessage("CDDButton::SetSurfaces - Failed to create surface for default picture %s", defaultPicture.c_str());
      return false;
    }
  }
  if (!downPicture.empty() && !LoadPicture(downPicture, m_down)) {
    LogMessage("CDDButton::SetSurfaces - Failed to create surface for selected picture %s", downPicture.c_str());
    return false;
  }
  if (!disabledPicture.empty() && !LoadPicture(disabledPicture, m_disabled)) {
    LogMessage("CDDButton::SetSurfaces - Failed to create surface for disabled picture %s", disabledPicture.c_str());
    return false;
  }
  if (redraw && m_widget) Redraw();
  return true;
}

bool CDDButton::SetOffStateBitmaps(const std::string& offUp, const std::string& offDown, bool redraw) {
  if (offUp.empty()) {
    LogMessage("CDDButton::SetOffStateBitmaps - resourceOffUp is required");
    return false;
  }
  if (!LoadPicture(offUp, m_offUp)) {
    LogMessage("CDDButton::SetSurfaces - Failed to create surface for up off picture %s", offUp.c_str());
    return false;
  }
  if (!offDown.empty() && !LoadPicture(offDown, m_offDown)) {
    LogMessage("CDDButton::SetSurfaces - Failed to create surface for down off picture %s", offDown.c_str());
    return false;
  }
  // Reached only when the loads have succeeded. m_stateOn starts false, so from here a button that
  // has had no SetState(true) shows its off pictures.
  m_hasOffState = true;
  if (redraw && m_widget) Redraw();
  return true;
}

void CDDButton::SetFont(FontHandle font, const uint32_t* textColour) {
  m_font = std::move(font);
  // One colour serves both the normal and the pressed text, so SetTextColours has to follow this
  // call when they should differ.
  if (textColour != nullptr) m_textColour = m_textColourPressed = *textColour;
  Redraw();
}

void CDDButton::SetTextColours(const uint32_t* colour, const uint32_t* pressedColour) {
  if (colour != nullptr) m_textColour = *colour;
  if (pressedColour != nullptr) m_textColourPressed = *pressedColour;
}

bool CDDButton::SetState(bool on, bool redraw) {
  const bool changed = on != m_stateOn;
  m_stateOn = on;
  if (changed && redraw) Redraw();
  return true;
}

void CDDButton::Refresh() {
  if (m_state == nullptr) return;
  // Non-zero values count alike as on, so a change from 1 to 2 causes no redraw.
  SetState(m_state->load() != 0, true);
}

void CDDButton::SetCaption(std::u16string_view caption) {
  m_caption.assign(caption);
  Redraw();
}

void CDDButton::MoveButton(const DRect& rect) {
  if (rect == m_rect) return;
  m_rect = rect;
  MakeTextures();
  if (m_widget) {
    m_widget->setGeometry(rect.left, rect.top, rect.Width(), rect.Height());
    if (m_useRegion && m_region) m_widget->setMask(*m_region);
  }
}

void CDDButton::ShowWindow(bool show) {
  // Set before Redraw, since DrawItem returns at once for a button that is not visible.
  m_visible = show;
  if (m_widget) m_widget->setVisible(show);
  if (show) Redraw();
}

void CDDButton::EnableWindow(bool enable) {
  if (enable == m_enabled) return;
  m_enabled = enable;
  if (m_widget) m_widget->setEnabled(enable);
  Redraw();
}

int CDDButton::CurrentItemState() const {
  return (m_pressed ? kSelected : 0) | (m_enabled ? 0 : kDisabled) |
         (m_widget != nullptr && m_widget->hasFocus() ? kFocus : 0);
}

void CDDButton::Redraw() {
  if (m_widget != nullptr) DrawItem(CurrentItemState());
}

void CDDButton::OnLButtonDown() {
  if (!m_enabled) return;
  m_pressed = true;
  Redraw();
}

void CDDButton::OnLButtonUp() {
  const bool wasPressed = m_pressed;
  // Cleared before the redraw so that the up picture is drawn. The command goes out last: its
  // handler may destroy this button, and nothing here touches a member after it.
  m_pressed = false;
  Redraw();
  // The click, as the button's command to its dialog.
  if (wasPressed)
    if (auto* dialog = dynamic_cast<DDDialog*>(m_parent)) dialog->OnControlCommand(m_id);
}

void CDDButton::Restore() {
  for (DTexture* t : {&m_texture, &m_up, &m_down, &m_disabled, &m_offUp, &m_offDown})
    if (t->Surface()) t->RestoreIfLost();
  Redraw();
}

void CDDButton::DrawItem(int itemState) {
  if (!m_visible || m_parent == nullptr || !m_texture.Surface()) return;
  m_parent->PauseDrawing(true);
  int state = itemState;
  // SetIgnoreSelection hides a press from the drawing, but a forced press still counts.
  // m_lastItemState records the state as it was passed in.
  if (m_ignoreSelection) state &= ~kSelected;
  const bool pressed = (state & kSelected) != 0 || m_forcedPressed;
  DTexture* picture = nullptr;
  bool shifted = false;
  if ((state & kDisabled) != 0 && m_disabled.Surface()) {
    picture = &m_disabled;
  } else {
    const bool normal = !m_hasOffState || m_stateOn;
    DTexture& up = normal ? m_up : m_offUp;
    DTexture& down = normal ? m_down : m_offDown;
    if (pressed && down.Surface()) {
      picture = &down;
    } else {
      picture = &up;
      shifted = pressed;
    }
  }
  if (m_hasColourKey) {
    if (m_parent->GetBackgroundTexture() && m_parent->GetBackgroundTexture()->Surface())
      m_parent->DrawBackgroundUnderRect(&m_rect);
    // The shifted picture leaves row 0 and column 0 uncovered, where pixels of the previous draw
    // would remain.
    if (shifted) m_texture.Fill(0, nullptr);
  }
  if (picture->Surface()) {
    // Pictures are clipped, not scaled: a 40 x 20 picture in a 32 x 32 button copies 32 x 20
    // pixels, and when shifted 31 x 19, losing its last column and row.
    const int w = std::min(m_source.Width(), picture->Width()), h = std::min(m_source.Height(), picture->Height());
    if (shifted) {
      if (w > 1 && h > 1)
        m_texture.BltTexture(*picture, DRect{1, 1, w, h}, DRect{0, 0, w - 1, h - 1}, 2, 0.f, 0xFFFFFFFF);
    } else if (w > 0 && h > 0) {
      m_texture.BltTexture(*picture, DRect{0, 0, w, h}, DRect{0, 0, w, h}, 2, 0.f, 0xFFFFFFFF);
    }
  }
  if (m_drawFocus == 1 && (state & kFocus) != 0) {
    DSurface surface(m_texture.Surface());
    if (surface.GetDC() != 0 || surface.DC() == nullptr) {
      m_parent->PauseDrawing(false);
      LogMessage("CDDButton::DrawItem - Fell over getting handle to surface.");
      return;
    }
    {
      // The painter and its image must be gone before ReleaseDC, hence the inner scope.
      QImage view = QImageView(*surface.DC());
      QPainter painter(&view);
      painter.setPen(QPen(QColor(0, 0, 0), 1, Qt::DotLine));
      // QPainter's one-pixel outline covers one pixel more than the width given, so 31 is passed
      // for a 32-pixel texture to keep the right and bottom edges on it.
      painter.drawRect(0, 0, m_texture.Width() - 1, m_texture.Height() - 1);
    }
    if (surface.ReleaseDC() != 0) {
      m_parent->PauseDrawing(false);
      LogMessage("CDDButton::DrawItem - Fell over releasing handle to surface.");
      return;
    }
  }
  if (!m_caption.empty() && m_font) {
    const bool shift = m_shiftCaption && pressed;
    DRect box = m_source;
    if (shift) box = DRect{box.left + 1, box.top + 1, box.right + 1, box.bottom + 1};
    // An unpressed button whose state is off also takes m_textColourPressed, so the two colours
    // separate on from off as well as up from down.
    const uint32_t colour = shift ? m_textColourPressed : (m_stateOn ? m_textColour : m_textColourPressed);
    const bool lines = m_caption.find(u'\n') != std::u16string::npos;
    uint32_t format = DT_CENTER | DT_NOPREFIX;
    // DT_VCENTER and DT_BOTTOM apply to single-line text, so a caption with line breaks starts at
    // the top, one pixel lower, whatever the alignment.
    if (lines) {
      box.top += 1;
      box.bottom += 1;
    } else {
      format |= DT_SINGLELINE | DT_WORD_ELLIPSIS;
      format |= m_captionAlignment == 0 ? 0 : (m_captionAlignment == 2 ? DT_BOTTOM : DT_VCENTER);
    }
    DSurface(m_texture.Surface())
        .DrawText(m_caption, m_font, box, m_captionBackground, colour, m_captionTransparent, format, m_renderingHint);
  }
  m_parent->AddTextureToArray(&m_texture, m_rect, m_source, m_hasColourKey);
  m_parent->PauseDrawing(false);
  m_parent->SetRedrawNeeded();
  m_lastItemState = itemState;
  ++m_draws;
}
