/*
 * Draws one text field into a texture of its own and queues that texture on the parent window.
 * Create settles the colours, makes the texture, the optional picture and the mouse widget, then
 * draws once. SetText, Restore and showing the field go back through Draw, while a colour change
 * alone waits for the next Draw. A hidden field skips Draw, so its texture can be behind its text
 * until ShowWindow draws it again.
 */
#include "gui/draw/CDDText.h"

#include "base/Log.h"
#include "gui/draw/CPictureTexture.h"
#include "gui/draw/DDControlWidget.h"
#include "gui/draw/DDDialog.h"
#include "gui/draw/TextRecord.h"
#include "gui/draw/VDDChildWin.h"
#include "platform/WinUser.h"

CDDText::CDDText() = default;

CDDText::~CDDText() { DestroyWindow(); }

QWidget* CDDText::Widget() const { return m_widget; }

void CDDText::DestroyWindow() {
  // The press callback holds `this`, and deleteLater keeps the widget alive until the event loop
  // gets to it, which may be after this object is gone; hence the callbacks are emptied first.
  if (m_widget != nullptr) {
    // The window may be the one whose click led here: it goes once its event is done.
    m_widget->onPress = m_widget->onRelease = m_widget->onDoubleClick = nullptr;
    m_widget->hide();
    m_widget->deleteLater();
  }
  m_widget = nullptr;
  m_texture.Release();
  m_picture.Release();
}

bool CDDText::Create(std::u16string_view text, uint32_t style, const std::string& picture, bool transparent,
                     FontHandle font, const uint32_t* textColour, VDDChildWin* parent, int id, const DRect& rect,
                     const uint32_t* background) {
  m_rect = rect;
  if (parent == nullptr) {
    LogMessage("CDDText::Create - Invalid parent window passed in");
    return false;
  }
  m_parent = parent;
  m_font = std::move(font);
  if (textColour != nullptr) m_textColour = *textColour;
  m_text.assign(text);
  m_id = id;
  // With a picture and `transparent`, a background of 0xFFFF00FF becomes the fill and the colour
  // key; without a picture the same value fills the field opaquely.
  if (!picture.empty()) {
    if (transparent) {
      m_colourKeyGiven = background != nullptr;
      m_fillColour = background != nullptr ? *background : 0;
      m_transparent = true;
    } else {
      m_transparent = false;
    }
  } else if (background != nullptr) {
    m_fillColour = *background;
    m_transparent = false;
  } else {
    m_fillColour = 0;
    m_transparent = true;
  }
  if (background != nullptr) m_background = *background;
  if (!m_texture.CreateTexture(rect.Width(), rect.Height(), true, 4)) {
    LogMessage("CDDText::Create - Failed to create surface for text control");
    return false;
  }
  if (m_transparent) m_texture.Fill(m_fillColour, nullptr);
  if (!picture.empty()) {
    int w = 0, h = 0, number = 0;
    std::shared_ptr<SurfaceMemory> surface = CreatePictureTexture(nullptr, picture, w, h, nullptr, nullptr, number);
    if (!surface) {
      LogMessage("CDDText::Create - Failed to create surface for background picture with file %s", picture.c_str());
      return false;
    }
    m_picture.Attach(surface);
    m_pictureSource = DRect{0, 0, w, h};
    if (m_colourKeyGiven) {
      // Alpha is dropped and both ends of the key are equal, so 0xFFFF00FF keys out just the one
      // colour 0xFF00FF.
      const uint32_t key = m_fillColour & 0xFFFFFFu;
      m_picture.SetSourceColourKey(DColourKey{key, key});
    }
  }
  QWidget* parentWidget = parent->Widget();
  if (parentWidget == nullptr) return false;
  m_widget = new DDControlWidget(parentWidget);
  m_widget->setObjectName(QStringLiteral("CDDText"));
  m_widget->setProperty("controlId", id);
  m_widget->setGeometry(rect.left, rect.top, rect.Width(), rect.Height());
  m_widget->onPress = [this] {
    if (auto* dialog = dynamic_cast<DDDialog*>(m_parent)) dialog->OnControlCommand(m_id);
  };
  // Must be stored before the Draw below, which returns at once while m_visible is false.
  m_visible = (style & win::WS_VISIBLE) != 0;
  m_widget->setVisible(m_visible);
  Draw();
  return true;
}

void CDDText::SetText(std::u16string_view text) {
  m_text.assign(text);
  Draw();
}

void CDDText::SetTransparent() {
  m_transparent = true;
  m_fillColour = 0;
}

void CDDText::SetBackgroundColour(uint32_t colour) {
  m_background = colour;
  // Alpha is forced to opaque: 0x00123456 fills as 0xFF123456, while m_background keeps the value
  // as given.
  m_fillColour = 0xFF000000u | (colour & 0xFFFFFFu);
  m_transparent = false;
}

void CDDText::SetFont(FontHandle font, const uint32_t* textColour, bool redraw) {
  m_font = std::move(font);
  if (textColour != nullptr) m_textColour = *textColour;
  if (redraw) Draw();
}

void CDDText::ShowWindow(bool show) {
  m_visible = show;
  if (m_widget) m_widget->setVisible(show);
  if (show) Draw();
}

void CDDText::Restore() {
  if (m_texture.Surface()) m_texture.RestoreIfLost();
  if (m_picture.Surface()) m_picture.RestoreIfLost();
  Draw();
}

void CDDText::Draw() {
  if (!m_visible || m_parent == nullptr || !m_texture.Surface()) return;
  // The frame leaves the dialog alone while the field's texture changes.
  m_parent->PauseDrawing(true);
  // No early return may be put between here and PauseDrawing(false), or the parent would stay
  // paused.
  DTexture* background = m_parent->GetBackgroundTexture();
  const bool hasBackground = background != nullptr && background->Surface() != nullptr;
  // Blending follows transparency until the background is copied into the field itself; the
  // texture then holds finished pixels and is queued unblended.
  bool blend = m_transparent;
  if (m_transparent && hasBackground) m_parent->DrawBackgroundUnderRect(&m_rect);
  if (m_picture.Surface()) {
    if (m_transparent) m_texture.Fill(m_fillColour, nullptr);
    // The picture is cropped, not scaled: a 180x40 picture in a 200x30 field shows its top left
    // 180x30.
    const int w = std::min(m_texture.Width(), m_pictureSource.Width());
    const int h = std::min(m_texture.Height(), m_pictureSource.Height());
    if (w > 0 && h > 0) m_texture.BltTexture(m_picture, DRect{0, 0, w, h}, DRect{0, 0, w, h}, 2, 0.f, 0xFFFFFFFF);
  } else if (m_transparent) {
    // The dialog's background under the field, straight into the field: queued as it is.
    if (hasBackground) {
      m_parent->DrawBackgroundOntoControlsTexture(&m_texture, m_rect);
      blend = false;
    } else {
      m_texture.Fill(m_fillColour, nullptr);
    }
  } else {
    m_texture.Fill(m_fillColour, nullptr);
  }
  // The format's vertical centring (4) works only together with DT_SINGLELINE; a text too wide for
  // the field ends in an ellipsis.
  if (!m_text.empty() && m_font) {
    DSurface(m_texture.Surface())
        .DrawText(m_text, m_font, DRect{0, 0, m_texture.Width(), m_texture.Height()}, 0, m_textColour, true,
                  m_format | DT_SINGLELINE | DT_WORD_ELLIPSIS, m_renderingHint);
  }
  m_parent->AddTextureToArray(&m_texture, m_rect, DRect{0, 0, m_rect.Width(), m_rect.Height()}, blend);
  m_parent->PauseDrawing(false);
  m_parent->SetRedrawNeeded();
  ++m_draws;
}
