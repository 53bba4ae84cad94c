#include "gui/draw/DIndexBuffer.h"

#include <atomic>

#include "base/Log.h"

namespace {
std::atomic<bool> g_indexBuffer3d{false};
}  // namespace

void DIndexBuffer::SetPointer3DInterface(bool present) { g_indexBuffer3d = present; }

bool DIndexBuffer::CreateIndexBuffer() {
  m_indices.reset();
  if (!g_indexBuffer3d) {
    LogMessage("DIndexBuffer::CreateIndexBuffer - SetPointer3DInterface needs to be called before using a "
               "DIndexBuffer");
    return false;
  }
  m_indices.reset(new uint16_t[kIndices]());
  return true;
}

bool DIndexBuffer::Lock(uint16_t** data) {
  if (!data) return false;
  *data = m_indices.get();
  return m_indices != nullptr;
}
