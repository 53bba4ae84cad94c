#include "video/ReaderClipVideoSource.h"

#include <cstring>

#include "media/store/VVideoSource.h"

ReaderClipVideoSource::ReaderClipVideoSource(const Ptr<VVideoSource>& reader) : m_reader(reader) {
  if (m_reader) {
    SetGuid(m_reader->GetGuid());
    SetOnline(m_reader->IsOnline());
  }
}

ReaderClipVideoSource::~ReaderClipVideoSource() = default;

Ptr<ReaderClipVideoSource> ReaderClipVideoSource::FromMedia(const Ptr<VMedia>& media) {
  auto* reader = dynamic_cast<VVideoSource*>(media.get());
  if (reader == nullptr) return Ptr<ReaderClipVideoSource>();
  return Ptr<ReaderClipVideoSource>(new ReaderClipVideoSource(Ptr<VVideoSource>(reader)));
}

bool ReaderClipVideoSource::GetFilename(char16_t* path) {
  std::lock_guard<std::mutex> lock(m_readLock);
  return m_reader && m_reader->GetFilename(path);
}

SAMPLE64 ReaderClipVideoSource::GetDuration() {
  std::lock_guard<std::mutex> lock(m_readLock);
  return m_reader ? m_reader->GetDuration() : SAMPLE64(int64_t(0));
}

int32_t ReaderClipVideoSource::GetNumFrames() {
  std::lock_guard<std::mutex> lock(m_readLock);
  return m_reader ? int32_t(m_reader->GetNumFrames().GetValue()) : 0;
}

FrameRate ReaderClipVideoSource::GetFrameRate() {
  std::lock_guard<std::mutex> lock(m_readLock);
  return m_reader ? m_reader->GetFrameRate() : FrameRate(25, 1, false);
}

void ReaderClipVideoSource::SetFrameRate(const FrameRate& rate) {
  std::lock_guard<std::mutex> lock(m_readLock);
  if (m_reader) m_reader->SetFrameRate(rate);
}

int32_t ReaderClipVideoSource::GetWidth() {
  std::lock_guard<std::mutex> lock(m_readLock);
  return m_reader ? m_reader->GetWidth() : 0;
}

int32_t ReaderClipVideoSource::GetHeight() {
  std::lock_guard<std::mutex> lock(m_readLock);
  return m_reader ? m_reader->GetHeight() : 0;
}

int32_t ReaderClipVideoSource::GetBitsPerPixel() {
  std::lock_guard<std::mutex> lock(m_readLock);
  return m_reader ? m_reader->GetBitsPerPixel() : 0;
}

int32_t ReaderClipVideoSource::GetCodingKind() {
  if (!m_reader) return 0;
  const char* name = m_reader->GetClassName();
  if (std::strcmp(name, "DifVideoSource") == 0) return 1;
  if (std::strcmp(name, "JPEGVideoSource") == 0) return 2;
  if (std::strcmp(name, "HuffmanVideoSource") == 0) return 3;
  return 0;
}

bool ReaderClipVideoSource::FillVideoFrameBuffer(const Ptr<ClipFrameBuffer>& buffer, int32_t, int32_t, int32_t) {
  if (!buffer || !m_reader) return false;
  buffer->codingKind = GetCodingKind();
  std::lock_guard<std::mutex> lock(m_readLock);
  const int64_t frames = m_reader->GetNumFrames().GetValue();
  if (buffer->frameNumber < 0 || buffer->frameNumber >= frames) return false;
  const Ptr<VVideoFrameBuffer> picture = buffer->picture;
  if (!picture) return true;
  buffer->ready = false;
  picture->valid = false;
  const bool filled = m_reader->FillVideoFrameBuffer(picture, FRAME(buffer->frameNumber), false);
  picture->valid = filled;
  if (filled) picture->frameNumber = buffer->frameNumber;
  buffer->ready = true;
  return filled;
}
