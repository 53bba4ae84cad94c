/*
 * Composes a dialog off screen in two steps: blits collect in a recorded queue under the array
 * lock, then the frame loop plays them into the controls texture and draws that texture onto the
 * target. Queuing alone does not cause a frame to draw: m_redrawNeeded must also be set, and
 * UpdateAtTime clears it after drawing. Until CreateSurfaces succeeds, or SetSurfacesCreated says
 * so, frames skip the dialog. Code that needs both locks takes the state lock first and the array
 * lock second; the reverse order could deadlock with the frame loop.
 */
#include "gui/draw/DDDialog.h"

#include "base/Log.h"
#include "gui/draw/CAccelDrawing_DirectX7.h"
#include "gui/draw/CPictureTexture.h"

DDDialog::DDDialog() : m_recorder(new CAccelDrawing_DirectX7()) {
  m_array.blits.capacity = kBlitRoom;
  m_recorder->BeginRecording(m_array);
}

DDDialog::~DDDialog() {
  // Taking the array lock lets a queue draw on another thread finish before its pixels go. With
  // the recorder null, AddTextureToArray returns without queuing.
  std::lock_guard<std::recursive_mutex> hold(m_arrayLock);
  m_recorder = nullptr;
  m_queuedPixels.clear();
  m_controls.Release();
  m_background.Release();
}

void DDDialog::SetRedrawNeeded() {
  std::lock_guard<std::recursive_mutex> hold(m_stateLock);
  m_redrawNeeded = true;
}

void DDDialog::PauseDrawing(bool pause) {
  std::lock_guard<std::recursive_mutex> hold(m_stateLock);
  // This is a flag and not a count, so the first PauseDrawing(false) ends every pause. A redraw
  // asked for meanwhile stays pending, because a paused frame returns before it clears
  // m_redrawNeeded.
  m_paused = pause;
}

void DDDialog::SetWindowVisible(bool visible) {
  std::lock_guard<std::recursive_mutex> hold(m_stateLock);
  m_visible = visible;
  m_redrawNeeded = true;
}

bool DDDialog::AreSurfacesCreated() const {
  std::lock_guard<std::recursive_mutex> hold(m_stateLock);
  return m_surfacesCreated;
}

void DDDialog::SetSurfacesCreated(bool created) {
  std::lock_guard<std::recursive_mutex> hold(m_stateLock);
  m_surfacesCreated = created;
}

bool DDDialog::IsRedrawNeeded() const {
  std::lock_guard<std::recursive_mutex> hold(m_stateLock);
  return m_redrawNeeded;
}

bool DDDialog::IsPaused() const {
  std::lock_guard<std::recursive_mutex> hold(m_stateLock);
  return m_paused;
}

int DDDialog::QueuedBlits() const {
  std::lock_guard<std::recursive_mutex> hold(m_arrayLock);
  return m_array.blits.count;
}

int DDDialog::MapToBackground(int x, int controls, int background) {
  // Zero is answered early because the formula divides by x. Otherwise the result is x scaled by
  // background / controls and cut to a whole number: x 50 on a controls texture 200 wide, over a
  // background 400 wide, gives 400 / (200 / 50) = 100.
  if (x == 0 || controls <= 0) return 0;
  return static_cast<int>(static_cast<double>(background) / (static_cast<double>(controls) / x));
}

DRect DDDialog::BackgroundUnder(const DRect& rect) const {
  const int cw = m_controls.Width(), ch = m_controls.Height();
  const int bw = m_background.Width(), bh = m_background.Height();
  // Edges are mapped one by one instead of as origin plus size, so two rectangles that share an
  // edge on the controls texture also share it on the background, with no gap from rounding.
  return DRect{MapToBackground(rect.left, cw, bw), MapToBackground(rect.top, ch, bh),
               MapToBackground(rect.right, cw, bw), MapToBackground(rect.bottom, ch, bh)};
}

void DDDialog::DrawBackgroundUnderRect(const DRect* rect) {
  if (!m_background.Surface() || !m_controls.Surface()) return;
  if (rect == nullptr) {
    AddTextureToArray(&m_background, DRect{0, 0, m_controls.Width(), m_controls.Height()},
                      DRect{0, 0, m_background.Width(), m_background.Height()}, false);
    return;
  }
  // The background goes through the same queue as the controls, so a texture queued after this
  // call lands on top of it.
  AddTextureToArray(&m_background, *rect, BackgroundUnder(*rect), false);
}

void DDDialog::DrawBackgroundOntoControlsTexture(DTexture* target, const DRect& area) {
  if (area.Width() == 0 || area.Height() == 0) {
    LogMessage("DDDialog::DrawBackgroundOntoControlsTexture - area rect was zero, width: %d, height: %d", area.Width(),
               area.Height());
    return;
  }
  if (target == nullptr || !target->Surface() || !m_background.Surface()) return;
  // This blit happens at once and bypasses the queue. The source is the background under the area,
  // and it is stretched when the target has another size.
  if (!target->BltTexture(m_background, DRect{0, 0, target->Width(), target->Height()}, BackgroundUnder(area), 1, 0.f,
                          0xFFFFFFFF))
    LogMessage("DDDialog::DrawBackgroundOntoControlsTexture - Failed to in SetRenderTarget");
}

void DDDialog::AddTextureToArray(DTexture* texture, const DRect& dest, const DRect& source, bool blend) {
  if (texture == nullptr || !texture->Surface()) return;
  std::lock_guard<std::recursive_mutex> hold(m_arrayLock);
  if (!m_recorder) return;
  m_recorder->BeginRecording(m_array);
  // Mode 2 blends with the texture's alpha and mode 1 copies; the other blits in this file use the
  // same two values.
  m_recorder->QueueTextureBlt(*texture, dest, source, blend ? 2 : 1, 0.f, 0xFFFFFFFF);
  m_recorder->BltTexture();
  // The queue refers to the pixels by address: they are kept until it is drawn, even
  // when the control that queued them goes first.
  m_queuedPixels.push_back(texture->Surface());
}

void DDDialog::EmptyTextureArray() {
  std::lock_guard<std::recursive_mutex> hold(m_arrayLock);
  // Only the counts are reset, so the array can be filled again. The pixels are released after
  // that, when no counted blit refers to them any longer.
  m_array.lines.count = 0;
  m_array.triangles.count = 0;
  m_array.blits.count = 0;
  m_queuedPixels.clear();
}

bool DDDialog::DrawTextureArray() {
  std::lock_guard<std::recursive_mutex> hold(m_arrayLock);
  if (m_array.blits.count == 0) return true;
  Ptr<CAccelDrawing> device = Device();
  // On failure the queue and its pixels are left as they are, so a later call can still draw them.
  if (!device || device->SetRenderTarget(m_controls, nullptr) == 0) {
    LogMessage("DDDialog::DrawTextureArray - Failed to in SetRenderTarget");
    return false;
  }
  device->DrawGivenBuffer(m_array);
  m_array.lines.count = 0;
  m_array.triangles.count = 0;
  m_array.blits.count = 0;
  // The pixels may go only now, since DrawGivenBuffer reads them through the addresses in the
  // queue.
  m_queuedPixels.clear();
  device->RestoreRenderTarget();
  return true;
}

bool DDDialog::CreateSurfaces(Ptr<CAccelDrawing> device, DSurface* backSurface) {
  std::lock_guard<std::recursive_mutex> state(m_stateLock);
  // Cleared first, so that every early return below leaves the frame loop skipping the dialog
  // instead of drawing half-made textures.
  m_surfacesCreated = false;
  if (!VDDChildWin::CreateSurfaces(device, backSurface)) return false;
  const DRect rect = GetRect();
  const int width = rect.Width(), height = rect.Height();
  if (width <= 0 || height <= 0) return false;
  if (!m_controls.CreateTexture(width, height, true, 4)) {
    LogMessage("DDDialog::CreateSurfaces - Failed to create dialog surface");
    return false;
  }
  // Zero is fully transparent, and it is what remains under the controls when no background is to
  // be drawn.
  m_controls.Fill(0, nullptr);
  if (m_drawBackground) {
    if (m_hasBackgroundPicture) {
      int w = 0, h = 0, number = 0;
      std::shared_ptr<SurfaceMemory> picture =
          CreatePictureTexture(nullptr, m_backgroundPicture, w, h, nullptr, nullptr, number);
      if (!picture) {
        LogMessage("DDDialog::CreateSurfaces - Failed to create texture for background %s",
                   m_backgroundPicture.c_str());
        return false;
      }
      // The picture keeps its own size; BackgroundUnder and the blits scale between it and the
      // controls texture. A plain colour gets a texture of the dialog's size instead.
      m_background.Attach(picture);
    } else {
      if (!m_background.CreateTexture(width, height, true, 4)) {
        LogMessage("DDDialog::CreateSurfaces - Failed to create back ground texture");
        return false;
      }
      m_background.Fill(m_backgroundColour, nullptr);
    }
    m_controls.BltTexture(m_background, DRect{0, 0, width, height},
                          DRect{0, 0, m_background.Width(), m_background.Height()}, m_blendBackground ? 2 : 1, 0.f,
                          0xFFFFFFFF);
  }
  // Blits queued before this point were meant for the previous controls texture, so they are
  // dropped and controls have to queue themselves again.
  EmptyTextureArray();
  m_surfacesCreated = true;
  m_redrawNeeded = true;
  return true;
}

void DDDialog::Invalidate() {
  std::lock_guard<std::recursive_mutex> state(m_stateLock);
  if (m_controls.Surface()) m_controls.RestoreIfLost();
  if (m_background.Surface()) m_background.RestoreIfLost();
  m_redrawNeeded = true;
}

void DDDialog::UpdateAtTime(double) {
  std::unique_lock<std::recursive_mutex> state(m_stateLock, std::try_to_lock);
  if (!state.owns_lock()) return;  // a control is drawing: this frame leaves the dialog as it was
  // Each of these returns leaves m_redrawNeeded as it is, so a pending change is drawn by the
  // first frame that finds the dialog ready, unpaused and visible.
  if (!m_redrawNeeded || !m_surfacesCreated || m_paused || !m_visible || !HasWindow()) return;
  // The queue has to be played first, because the blit below shows whatever the controls texture
  // holds at that moment.
  DrawTextureArray();
  const DRect rect = GetRect();
  {
    std::lock_guard<std::recursive_mutex> hold(m_childLock);
    m_target.BltTexture(m_controls, rect, DRect{0, 0, m_controls.Width(), m_controls.Height()},
                        m_blendBackground ? 2 : 1, 0.f, 0xFFFFFFFF);
  }
  m_redrawNeeded = false;
}

bool DDDialog::SetBackGroundPicture(const std::string& path) {
  std::lock_guard<std::recursive_mutex> state(m_stateLock);
  // The path is stored before loading, so CreateSurfaces loads the same picture whenever the
  // surfaces are made again.
  m_backgroundPicture = path;
  m_hasBackgroundPicture = true;
  int w = 0, h = 0, number = 0;
  std::shared_ptr<SurfaceMemory> picture = CreatePictureTexture(nullptr, path, w, h, nullptr, nullptr, number);
  if (!picture) {
    LogMessage("DDDialog::SetBackGroundPicture - Failed to create surface for background %s", path.c_str());
    return false;
  }
  m_background.Attach(picture);
  // This covers the whole controls texture, including controls already drawn there, so they must
  // be queued again to reappear.
  if (m_controls.Surface())
    m_controls.BltTexture(m_background, DRect{0, 0, m_controls.Width(), m_controls.Height()},
                          DRect{0, 0, m_background.Width(), m_background.Height()}, 1, 0.f, 0xFFFFFFFF);
  m_redrawNeeded = true;
  return true;
}

bool DDDialog::SetBackGroundPicture(const std::string& path, uint32_t colourKey) {
  std::lock_guard<std::recursive_mutex> state(m_stateLock);
  m_backgroundPicture = path;
  m_hasBackgroundPicture = true;
  int w = 0, h = 0, number = 0;
  std::shared_ptr<SurfaceMemory> picture = CreatePictureTexture(nullptr, path, w, h, nullptr, nullptr, number);
  if (!picture) {
    LogMessage("DDDialog::SetBackGroundPicture - Failed to create surface for background %s", path.c_str());
    return false;
  }
  m_background.Attach(picture);
  m_colourKey = colourKey & 0xFFFFFF;
  // Both ends of the key range are the same value, so exactly one colour is transparent. The top
  // byte was masked off: 0xFFFF00FF becomes 0x00FF00FF.
  m_background.SetSourceColourKey(DColourKey{m_colourKey, m_colourKey});
  m_blendBackground = true;
  if (m_controls.Surface()) {
    // The blended blit leaves what lies under transparent pixels, so the old content is wiped
    // first.
    m_controls.Fill(0, nullptr);
    m_controls.BltTexture(m_background, DRect{0, 0, m_controls.Width(), m_controls.Height()},
                          DRect{0, 0, m_background.Width(), m_background.Height()}, 2, 0.f, 0xFFFFFFFF);
  }
  m_redrawNeeded = true;
  return true;
}

void DDDialog::SetBackgroundColour(uint32_t colour) {
  std::lock_guard<std::recursive_mutex> state(m_stateLock);
  m_backgroundColour = colour;
  // The flag is already cleared when the test below runs, so a non-empty path is what tells that
  // the present texture came from a picture. Without a controls texture no new one is made here,
  // and CreateSurfaces later fills one with the stored colour.
  m_hasBackgroundPicture = false;
  // A picture's texture is shared with the picture cache: the colour gets a texture of its own.
  if (m_controls.Surface() && (!m_background.Surface() || m_background.Width() != m_controls.Width() ||
                               m_background.Height() != m_controls.Height() || m_backgroundPicture.size())) {
    m_background.CreateTexture(m_controls.Width(), m_controls.Height(), true, 4);
    m_backgroundPicture.clear();
  }
  if (m_background.Surface()) m_background.Fill(colour, nullptr);
  if (m_controls.Surface() && m_background.Surface())
    m_controls.BltTexture(m_background, DRect{0, 0, m_controls.Width(), m_controls.Height()},
                          DRect{0, 0, m_background.Width(), m_background.Height()}, 1, 0.f, 0xFFFFFFFF);
  m_redrawNeeded = true;
}
