#include "media/store/VVideoFrameBuffer.h"

VVideoFrameBuffer::VVideoFrameBuffer(int64_t capacity, int32_t width, int32_t rows, int32_t lineLength)
    : bufferWidth(width), bufferRows(rows), bufferLineLength(lineLength), m_block(size_t(capacity > 0 ? capacity : 0)) {}
