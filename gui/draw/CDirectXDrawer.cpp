#include "gui/draw/CDirectXDrawer.h"

#include <algorithm>

#include "base/Log.h"
#include "gui/draw/CAccelDrawing_DirectX7.h"
#include "gui/draw/CDXFont.h"
#include "gui/draw/CPictureTexture.h"
#include "gui/draw/DTexture.h"

namespace {
constexpr int kLineRoom = 10000;
constexpr int kTriangleRoom = 2000;
constexpr int kBlitRoom = 2000;
}  // namespace

CDirectXDrawer::CDirectXDrawer(Ptr<CAccelDrawing> device, bool buffered)
    : m_given(device ? std::move(device) : Ptr<CAccelDrawing>(new CAccelDrawing_DirectX7())),
      m_current(m_given),
      m_buffered(buffered) {
  m_texts.reserve(1000);
  m_blits.reserve(1000);
  m_fills.reserve(10);
}

CDirectXDrawer::~CDirectXDrawer() {
  if (m_locked) {
    m_locked = false;
    m_lock.unlock();
  }
}

bool CDirectXDrawer::SetCurrentSurface(const DrawerTarget& target, const DRect* viewport) {
  if (!m_buffered) {
    m_current = m_given;
    DSurface temporary(target.surface);
    if (!temporary.IsCreated() || m_given->SetRenderTarget(temporary, viewport) == 0) return false;
    m_targetSet = true;
    m_target.SetSurface(temporary.Surface());
    m_viewport = viewport ? *viewport : DRect{0, 0, m_target.Width(), m_target.Height()};
    return true;
  }
  m_lock.lock();
  m_locked = true;
  if (m_own) {
    ResetRecording();
  } else {
    m_own = Ptr<CAccelDrawing>(new CAccelDrawing_DirectX7());
    m_buffers.lines.capacity = kLineRoom;
    m_buffers.triangles.capacity = kTriangleRoom;
    m_buffers.blits.capacity = kBlitRoom;
  }
  m_current = m_own;
  m_own->BeginRecording(m_buffers);
  m_target.SetSurface(target.surface);
  if (!m_target.IsCreated()) {
    LogMessage("CDirectXDrawer::SetCurrentSurface - Invalid surface given.");
    m_locked = false;
    m_lock.unlock();
    return false;
  }
  m_viewport = viewport ? *viewport : DRect{0, 0, m_target.Width(), m_target.Height()};
  return true;
}

void CDirectXDrawer::ReleaseSurface() {
  if (!m_buffered) {
    m_given->DrawAll();
    DrawAllBlts();
    DrawAllText();
    if (m_targetSet) m_given->RestoreRenderTarget();
    m_targetSet = false;
    return;
  }
  if (!m_target.IsCreated() || !m_locked) {
    LogMessage("CDirectXDrawer::SetCurrentSurface - WARNING: drawing still occured after not being able to set the "
               "surface to draw too for buffered drawing");
    return;
  }
  m_own->DrawAll();  // records what is still batched
  if (!m_recordingForCaller) {
    const bool set = m_given->SetRenderTarget(m_target, &m_viewport) != 0;
    if (!set) LogMessage("CDirectXDrawer::ReleaseSurface() - Failed to SetRenderTarget");
    for (const FillRecord& fill : m_fills) m_given->ClearViewport(fill.colour, fill.hasRect ? &fill.rect : nullptr);
    m_fills.clear();
    m_given->DrawGivenBuffer(m_buffers);
    DrawAllBlts();
    if (set) m_given->RestoreRenderTarget();
    DrawAllText();
  }
  m_recordingForCaller = false;
  m_locked = false;
  m_lock.unlock();
}

bool CDirectXDrawer::FillArea(uint32_t colour, const DRect* rect) {
  if (!m_buffered) {
    m_given->ClearViewport(colour, rect);
    return true;
  }
  FillRecord fill;
  fill.colour = colour;
  fill.hasRect = rect != nullptr;
  if (rect) fill.rect = *rect;
  m_fills.push_back(fill);
  return true;
}

bool CDirectXDrawer::DrawText(const std::u16string& text, const DRect& rect, uint32_t background, uint32_t colour,
                              VFont* font, bool transparent, uint32_t formatFlags) {
  if (!font) {
    LogMessage("CDirectXDrawer::DrawText - Invalid VFont pointer passed");
    return false;
  }
  if (auto* texture = dynamic_cast<CDXFont*>(font))
    return texture->DrawText(*m_current, text, rect, background, colour, transparent, 1.0, 1.0, formatFlags);
  return font->DrawText(text, rect, background, colour, transparent, 1.0, 1.0, formatFlags);
}

bool CDirectXDrawer::DrawText(const std::u16string& text, int x, int y, uint32_t background, uint32_t colour,
                              VFont* font, bool transparent) {
  if (!font) {
    LogMessage("CDirectXDrawer::DrawText - Invalid VFont pointer passed");
    return false;
  }
  if (auto* texture = dynamic_cast<CDXFont*>(font))
    return texture->DrawText(*m_current, text, x, y, background, colour, transparent, 1.0, 1.0);
  return font->DrawText(text, x, y, background, colour, transparent, 1.0, 1.0);
}

void CDirectXDrawer::QueueText(TextRecord record) {
  // Text without a font takes the default one: a record without a font would stop every
  // later flush, and the queue would only grow.
  if (!record.font) record.font = std::make_shared<LogicalFont>();
  if (static_cast<int>(m_texts.size()) >= kMaxQueuedText) {
    const size_t drop = m_texts.size() - kMaxQueuedText + 1;
    LogMessage("CDirectXDrawer::TextOut - %d queued texts were never drawn and are dropped", static_cast<int>(drop));
    m_texts.erase(m_texts.begin(), m_texts.begin() + static_cast<std::ptrdiff_t>(drop));
  }
  m_texts.push_back(std::move(record));
}

bool CDirectXDrawer::TextOut(const std::u16string& text, int x, int y, uint32_t background, uint32_t colour,
                             const FontHandle& font, bool transparent) {
  TextRecord record;
  record.text = text;
  record.rect = DRect{x, y, x, y};
  record.background = background;
  record.colour = colour;
  record.font = font;
  record.useRect = false;
  record.transparent = transparent;
  record.format = 0;
  QueueText(std::move(record));
  return true;
}

bool CDirectXDrawer::DrawTextInRect(const std::u16string& text, const DRect& rect, uint32_t background,
                                    uint32_t colour, const FontHandle& font, bool transparent, uint32_t formatFlags) {
  TextRecord record;
  record.text = text;
  record.rect = rect;
  record.background = background;
  record.colour = colour;
  record.font = font;
  record.useRect = true;
  record.transparent = transparent;
  record.format = formatFlags;
  QueueText(std::move(record));
  return true;
}

bool CDirectXDrawer::DrawAllText() {
  if (m_texts.empty()) return true;
  const bool failed = m_failTextFlushes > 0;
  if (failed) --m_failTextFlushes;
  if (failed || !m_target.DrawTextArray(m_texts.data(), static_cast<int>(m_texts.size()))) {
    LogMessage("CDirectXDrawer::DrawAllText - Failed in DrawTextArray");
    return false;
  }
  m_texts.clear();
  return true;
}

bool CDirectXDrawer::DrawAllBlts() {
  if (m_blits.empty()) return true;
  std::vector<DSurface::BlitRecord> records;
  records.reserve(m_blits.size());
  for (const QueuedBlit& b : m_blits) records.push_back(DSurface::BlitRecord{b.source, b.dest, &b.surface});
  if (!m_target.DrawBltArray(records.data(), static_cast<int>(records.size()))) {
    LogMessage("CDirectXDrawer::DrawAllBlts - Failed in DrawBltArray");
    return false;
  }
  m_blits.clear();
  return true;
}

void CDirectXDrawer::RecordInto(RecordedPrimitives& buffers) {
  m_recordingForCaller = true;
  m_current->BeginRecording(buffers);
}

bool CDirectXDrawer::DrawRecording(const RecordedPrimitives& buffers) { return m_current->DrawGivenBuffer(buffers); }

void CDirectXDrawer::ResetRecording() {
  m_buffers.lines.count = 0;
  m_buffers.triangles.count = 0;
  m_buffers.blits.count = 0;
  m_fills.clear();
  m_blits.clear();
}

bool CDirectXDrawer::LoadBMPSurface(const std::string& name) { return m_target.LoadPicture(name); }

bool CDirectXDrawer::CopyBmp(const Bitmap* bitmap, int x, int y) { return m_target.CopyBmp(bitmap, x, y, true); }

bool CDirectXDrawer::SaveSurfaceAsBMP(const std::string&) {
  LogMessage("CDirectXDrawer::SaveSurfaceAsBMP - Not suppored, need to go through CDDWin currently");
  return false;
}

bool CDirectXDrawer::QueuePictureBlt(const std::shared_ptr<SurfaceMemory>& surface, int width, int height,
                                     const DRect& dest) {
  m_blits.push_back(QueuedBlit{DRect{0, 0, width, height}, dest, DSurface(surface)});
  return true;
}

bool CDirectXDrawer::BltImage(int index, DRect dest) {
  int width = 0, height = 0;
  const std::shared_ptr<SurfaceMemory> surface = index == -1 ? nullptr : GetPictureSurface(index, width, height);
  if (!surface) {
    LogMessage("CDirectXDrawer::BltImage - Could not find picture from index %d", index);
    return false;
  }
  return QueuePictureBlt(surface, width, height, dest);
}

bool CDirectXDrawer::BltImage(const std::string& name, DRect dest) {
  int width = 0, height = 0, number = -1;
  const std::shared_ptr<SurfaceMemory> surface =
      CreatePictureTexture(nullptr, name, width, height, nullptr, nullptr, number);
  if (!surface) {
    LogMessage("CDirectXDrawer::BltImage - Could not find picture %s", name.c_str());
    return false;
  }
  return QueuePictureBlt(surface, width, height, dest);
}

bool CDirectXDrawer::QueueTexturePicture(const std::shared_ptr<SurfaceMemory>& surface, int width, int height,
                                         const DRect& dest, bool transparent) {
  // The picture cache keeps the surface alive until the blit is drawn.
  const DTexture texture(surface);
  return m_current->QueueTextureBlt(texture, dest, DRect{0, 0, width, height}, transparent ? 2 : 1, 0.f, 0xFFFFFFFFu);
}

bool CDirectXDrawer::BltPicture(int index, DRect dest, bool transparent) {
  int width = 0, height = 0;
  const std::shared_ptr<SurfaceMemory> surface = GetPictureSurface(index, width, height);
  if (!surface) return false;
  return QueueTexturePicture(surface, width, height, dest, transparent);
}

bool CDirectXDrawer::BltPicture(const std::string& name, DRect dest, bool transparent) {
  int width = 0, height = 0, number = -1;
  const std::shared_ptr<SurfaceMemory> surface =
      CreatePictureTexture(nullptr, name, width, height, nullptr, nullptr, number);
  if (!surface) return false;
  return QueueTexturePicture(surface, width, height, dest, transparent);
}

int CDirectXDrawer::GetPictureSize(const std::string& name, int& width, int& height) {
  int number = -1;
  if (!CreatePictureTexture(nullptr, name, width, height, nullptr, nullptr, number)) return -1;
  return number;
}

void CDirectXDrawer::ClippedRectangle(const DRect& r, const DRect& clip, uint32_t colour) {
  const DPoint edges[4][2] = {{{r.left, r.bottom}, {r.right, r.bottom}},
                              {{r.right, r.bottom}, {r.right, r.top}},
                              {{r.right, r.top}, {r.left, r.top}},
                              {{r.left, r.top}, {r.left, r.bottom}}};
  for (const auto& edge : edges) {
    DPoint a = edge[0], b = edge[1];
    if (ClipLine(a, b, clip.left, clip.top, clip.right, clip.bottom)) m_current->AddLine(a, b, colour);
  }
}

bool CDirectXDrawer::DrawLineStrip(const DPoint* points, int count, const uint32_t* colours) {
  if (!points || count <= 0) return false;
  std::vector<DPoint> copy(points, points + count);  // the device moves the last point
  return m_current->DrawLineStrip(copy.data(), count, colours);
}

bool CDirectXDrawer::DrawLineStrip(const DPoint* points, int count, uint32_t colour) {
  if (!points || count <= 0) return false;
  std::vector<DPoint> copy(points, points + count);
  return m_current->DrawLineStrip(copy.data(), count, colour);
}

bool VDrawer::ClipLine(DPoint& p1, DPoint& p2, int left, int top, int right, int bottom) {
  if (p1.x != p2.x && p1.y != p2.y) return false;
  const bool horizontal = p1.y == p2.y;
  const bool firstLarger = horizontal ? p1.x > p2.x : p1.y > p2.y;
  DPoint& larger = firstLarger ? p1 : p2;
  DPoint& smaller = firstLarger ? p2 : p1;
  if (larger.x < left || smaller.x > right || larger.y < top || smaller.y > bottom) return false;
  smaller.x = std::max(smaller.x, left);
  larger.x = std::min(larger.x, right);
  smaller.y = std::max(smaller.y, top);
  larger.y = std::min(larger.y, bottom);
  return true;
}
