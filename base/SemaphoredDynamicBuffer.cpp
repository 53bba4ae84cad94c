/*
 * Ties the buffer to a one-count semaphore; CreateSemaphore must succeed before a grab can mark
 * the buffer taken.
 */
#include "base/SemaphoredDynamicBuffer.h"

SemaphoredDynamicBuffer::SemaphoredDynamicBuffer() : AlignedDynamicBuffer(1024) {}

SemaphoredDynamicBuffer::~SemaphoredDynamicBuffer() { m_semaphore.Close(); }

bool SemaphoredDynamicBuffer::CreateSemaphore() { return m_semaphore.Create(1, 1); }

int SemaphoredDynamicBuffer::Release() { return m_semaphore.Release(); }
