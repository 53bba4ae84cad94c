#include "video/VCompressor.h"

bool VCompressor::Init(const uint32_t subtype[4], int32_t width, int32_t height) {
  for (int i = 0; i < 4; ++i) m_subtype[i] = subtype[i];
  m_width = width;
  m_height = height;
  return true;
}
