#include "media/store/VVideoSource.h"

#include <cstdint>

#include "media/store/VVideoFrameBuffer.h"

VVideoSource::VVideoSource() : m_frameRate(25, 1, false) {}

VVideoSource::~VVideoSource() = default;

int32_t VVideoSource::GetMediaType() { return 1; }

bool VVideoSource::GetFilename(char16_t* path) {
  if (path != nullptr) path[0] = 0;
  return false;
}

SAMPLE64 VVideoSource::GetDuration() { return SAMPLE64(GetNumFrames()); }

bool VVideoSource::FillVideoFrameBuffer(Ptr<VVideoFrameBuffer> buffer, FRAME, bool) {
  buffer.Release();
  return false;
}

bool VVideoSource::ReadFrameData(FRAME, void*) { return false; }

bool VVideoSource::SetFilename(const char16_t*) { return false; }

bool VVideoSource::IsOpen() { return false; }

FRAME VVideoSource::GetNumFrames() { return FRAME(m_numFrames); }

int32_t VVideoSource::GetFrameSizeBytes() {
  // In 64 bits: a size that does not fit the answer is reported as the largest one.
  const int64_t size = int64_t(m_bytesPerLine) * int64_t(m_height);
  return size > INT32_MAX ? INT32_MAX : size < 0 ? 0 : int32_t(size);
}

int32_t VVideoSource::GetFormatParameter() { return 0; }

bool VVideoSource::HasFirstFrame() { return false; }

FRAME VVideoSource::GetFirstFrame() { return FRAME(0); }

void VVideoSource::SetFirstFrame(FRAME) {}

bool VVideoSource::GetStreamInfo(VideoStreamInfo&) { return false; }

bool VVideoSource::GetAudioSamples(void*, int64_t, int32_t, int32_t, int32_t, int32_t) { return false; }

void VVideoSource::SetNumFrames(int32_t frames) { m_numFrames = frames; }

int32_t VVideoSource::IsNativeVideo() { return 0; }
