#include "gui/draw/CAccelDrawing.h"

#include "base/Log.h"

void DrawingLock::Enter() {
  m_mutex.lock();
  if (m_depth++ == 0) m_owner.store(std::this_thread::get_id());
}

void DrawingLock::Leave() {
  if (--m_depth == 0) m_owner.store(std::thread::id{});
  m_mutex.unlock();
}

int CAccelDrawing::SetRenderTarget(DTexture& /*texture*/, const DRect* /*viewport*/) { return 0; }

bool CAccelDrawing::GetViewPort(DViewport& /*viewport*/) {
  LogMessage("CAccelDrawing::GetViewPort: Unsupported");
  return false;
}

bool CAccelDrawing::SetViewPort(const DViewport& /*viewport*/) {
  LogMessage("CAccelDrawing::SetViewPort: Unsupported");
  return false;
}

void CAccelDrawing::Pause3DDrawing(bool /*pause*/) { LogMessage("CAccelDrawing::Pause3DDrawing: Unsupported"); }
void CAccelDrawing::SetUseZBuffer(bool /*on*/) { LogMessage("CAccelDrawing::SetUseZBuffer: Unsupported"); }
void CAccelDrawing::SetUseAlphaBlend(bool /*on*/) { LogMessage("CAccelDrawing::SetUseAlphaBlend: Unsupported"); }

void CAccelDrawing::SetAlphaSourceForTextures(int /*source*/) {
  LogMessage("CAccelDrawing::SetAlphaSourceForTextures: Unsupported");
}

void CAccelDrawing::SetEnableLighting(bool /*on*/) { LogMessage("CAccelDrawing::SetEnableLighting: Unsupported"); }

void CAccelDrawing::FilledRectangle(const DRect& /*rect*/, uint32_t /*colour*/) {
  LogMessageW(u"FilledRectangle - Not Implemented");
}

void CAccelDrawing::FilledOutLineRectangle(const DRect& /*rect*/, uint32_t /*fill*/, uint32_t /*border*/) {
  LogMessageW(u"FilledOutLineRectangle - Not Implemented");
}

bool CAccelDrawing::DrawVertexBuffer(DPrimitiveType /*type*/, const DVertexBuffer& /*buffer*/, int /*first*/,
                                     int /*count*/, int /*ignored*/) {
  LogMessage("CAccelDrawing::DrawVertexBuffer: Unsupported");
  return false;
}

bool CAccelDrawing::DrawIndexedVertexBuffer(DPrimitiveType /*type*/, const DVertexBuffer& /*buffer*/, int /*first*/,
                                            int /*count*/, int /*ignored*/, const DIndexBuffer& /*indices*/,
                                            int /*indexCount*/) {
  LogMessage("CAccelDrawing::DrawIndexedVertexBuffer: Unsupported");
  return false;
}

bool CAccelDrawing::RenderVertexBufferOrthogonally(DPrimitiveType /*type*/, const DVertexBuffer& /*buffer*/,
                                                   int /*first*/, int /*count*/, int /*ignored*/, float /*left*/,
                                                   float /*top*/) {
  LogMessage("CAccelDrawing::RenderVertexBufferOrthogonally: Unsupported");
  return false;
}
