#include "gui/draw/DVertexBuffer.h"

#include <atomic>
#include <new>

#include "base/Log.h"
#include "gui/draw/DXHelperFunctions.h"

namespace {
std::atomic<bool> g_vertexBuffer3d{false};
}  // namespace

void DVertexBuffer::SetPointer3DInterface(bool present) { g_vertexBuffer3d = present; }
bool DVertexBuffer::Has3DInterface() { return g_vertexBuffer3d; }

int DVertexBuffer::VertexSize(uint32_t format) {
  switch (format) {
    case kFvfXyzDiffuse:
      return 16;
    case kFvfXyzRhwDiffuse:
      return 20;
    case kFvfTexturedVertex:
    case kFvfLitVertex:
      return 32;
    default:
      return 0;
  }
}

bool DVertexBuffer::CreateVertexBuffer(uint32_t format, int vertexCount) {
  Release();
  if (!g_vertexBuffer3d) {
    LogMessage("DVertexBuffer::CreateVertexBuffer - SetPointer3DInterface needs to be called before using a "
               "DVertexBuffer");
    return false;
  }
  const int stride = VertexSize(format);
  if (stride == 0 || vertexCount < 1 || vertexCount > kMaxVertices) {
    LogMessage("DVertexBuffer::CreateVertexBuffer - Failed to create vertex buffer.  Error = %d", kDDERR_INVALIDPARAMS);
    return false;
  }
  m_data.reset(new (std::nothrow) unsigned char[static_cast<size_t>(stride) * vertexCount]());
  if (!m_data) {
    LogMessage("DVertexBuffer::CreateVertexBuffer - Failed to create vertex buffer.  Error = %d", kDDERR_OUTOFMEMORY);
    return false;
  }
  m_format = format;
  m_count = vertexCount;
  m_stride = stride;
  return true;
}

void DVertexBuffer::Release() {
  m_data.reset();
  m_format = 0;
  m_count = m_stride = 0;
  m_locked = false;
}

bool DVertexBuffer::Lock(void** data, int flags) {
  m_lockFlags = flags | ((flags & kLockReadOnly) ? 0x10 : 0) | ((flags & kLockDiscard) ? 0x2000 : 0) |
                ((flags & kLockNoOverwrite) ? 0x1000 : 0);
  if (!m_data || m_locked || !data) {
    LogMessage("DVertexBuffer::CreateVertexBuffer - Failed to Lock vertex buffer.  Error = %d",
               m_data ? kDDERR_GENERIC : kDDERR_INVALIDPARAMS);
    return false;
  }
  m_locked = true;
  *data = m_data.get();
  return true;
}

bool DVertexBuffer::Unlock() {
  if (!m_locked) {
    LogMessage("DVertexBuffer::CreateVertexBuffer - Failed to Unlock vertex buffer.  Error = %d", kDDERR_NOTLOCKED);
    return false;
  }
  m_locked = false;
  return true;
}
