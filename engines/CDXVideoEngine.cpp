#include "engines/CDXVideoEngine.h"

#include <algorithm>
#include <cmath>
#include <climits>
#include <cstring>

#include "base/Log.h"
#include "engines/DirectXVideoFrameBuffer.h"
#include "engines/FrameSurface.h"
#include "media/store/VVideoFrameBuffer.h"

namespace {

/// A v210 line (6 pixels in 16 bytes, 10-bit components in the order U Y V Y ...)
/// unpacked into `pixels` pixels of 8-bit UYVY.
void UnpackV210(const uint8_t* source, uint8_t* target, int32_t pixels) {
  const int32_t components = pixels * 2;
  int32_t c = 0;
  for (int32_t group = 0; c < components; ++group) {
    for (int32_t w = 0; w < 4 && c < components; ++w) {
      uint32_t word;
      std::memcpy(&word, source + group * 16 + w * 4, 4);
      for (int32_t k = 0; k < 3 && c < components; ++k) target[c++] = uint8_t(((word >> (10 * k)) & 0x3FF) >> 2);
    }
  }
}

}  // namespace

CDXVideoEngine::CDXVideoEngine() : m_pauseTime(int64_t(0)) {}
CDXVideoEngine::~CDXVideoEngine() = default;

void CDXVideoEngine::SetVideoDisplay(const Ptr<EngineVideoDisplay>& display) {
  std::lock_guard<std::mutex> lock(m_displayRefLock);
  m_display = display;
}

Ptr<EngineVideoDisplay> CDXVideoEngine::GetVideoDisplay() {
  std::lock_guard<std::mutex> lock(m_displayRefLock);
  return m_display;
}

int64_t CDXVideoEngine::FrameOf(const SAMPLE64& time) {
  const double perFrame = SAMPLE64::OneFrame().GetSamples();
  return perFrame > 0.0 ? int64_t(std::llround(time.GetSamples() / perFrame)) : 0;
}

bool CDXVideoEngine::CopyFrame(const Ptr<VVideoFrameBuffer>& source, const Ptr<VVideoFrameBuffer>& target,
                               int32_t width, int32_t height, const char* who) {
  auto* dxSource = dynamic_cast<DirectXVideoFrameBuffer*>(source.get());
  auto* dxTarget = dynamic_cast<DirectXVideoFrameBuffer*>(target.get());
  if (dxSource != nullptr && dxTarget != nullptr && dxSource->GetSurface() && dxTarget->GetSurface()) {
    dxSource->Unlock();
    return dxTarget->GetSurface()->Blt(*dxSource->GetSurface());
  }
  // Row by row.
  uint8_t* to = nullptr;
  int32_t pitch = 0;
  int64_t room = 0;
  if (dxTarget != nullptr) {
    dxTarget->LockFrame();
    if (!dxTarget->Lock()) {
      dxTarget->UnlockFrame();
      LogMessage("%s - Failed to lock yuvFrameBuffer", who);
      return false;
    }
    to = dxTarget->GetPixels();
    pitch = dxTarget->GetPitch();
    room = dxTarget->GetSurfaceCapacity();
  } else {
    to = target->GetData();
    pitch = target->bufferLineLength > 0 ? target->bufferLineLength : target->lineLength;
    room = target->GetCapacity();
  }
  const uint8_t* from = nullptr;
  int64_t available = source->size;
  bool sourceLocked = false;
  if (dxSource != nullptr) {
    sourceLocked = dxSource->GetPixels() == nullptr && dxSource->Lock();
    from = dxSource->GetPixels();
    available = std::min<int64_t>(available > 0 ? available : dxSource->GetSurfaceCapacity(), dxSource->GetSurfaceCapacity());
  } else {
    from = source->GetData();
    available = std::min<int64_t>(available, source->GetCapacity());
  }
  bool ok = to != nullptr && from != nullptr && pitch > 0;
  if (ok) {
    const bool unpack = source->bitsPerPixel == 20 && target->bitsPerPixel == 16;
    const int32_t lineBytes = source->lineLength;
    const int32_t bytesPerLine = std::min({pitch, unpack ? 2 * width : lineBytes, 2 * width});
    int32_t lines = std::min({target->bufferRows > 0 ? target->bufferRows : height, source->height, height});
    lines = int32_t(std::min<int64_t>(lines, room / pitch));
    // The bytes one source line is read from.
    const int64_t readPerLine = unpack ? int64_t((width + 5) / 6) * 16 : bytesPerLine;
    for (int32_t row = 0; row < lines; ++row) {
      const int64_t at = int64_t(row) * lineBytes;
      if (bytesPerLine <= 0 || at + std::min<int64_t>(readPerLine, lineBytes) > available || readPerLine > lineBytes) {
        LogMessage("%s: buffer overrun row = %d lines = %d bytesPerLine= %d", who, row, lines, bytesPerLine);
        break;
      }
      if (unpack) {
        UnpackV210(from + at, to + int64_t(row) * pitch, bytesPerLine / 2);
      } else {
        std::memcpy(to + int64_t(row) * pitch, from + at, size_t(bytesPerLine));
      }
    }
  }
  if (sourceLocked) dxSource->Unlock();
  if (dxTarget != nullptr) {
    dxTarget->Unlock();
    dxTarget->UnlockFrame();
  }
  return ok;
}

bool CDXVideoEngine::DisplayFrame(const Ptr<VVideoFrameBuffer>& frame, const FrameGeometry& geometry) {
  Ptr<EngineVideoDisplay> display = GetVideoDisplay();
  if (!display || !frame) return true;
  const int64_t now = FrameOf(GetCurrentTimeValue());
  Ptr<VVideoFrameBuffer> target = geometry.live ? display->GetDisplayBuffer() : display->GetFrameBuffer(now);
  if (!target) {
    LogMessage("DSVideoEngine::DisplayFrame - Invalid frame buffer passed back");
    return false;
  }
  target->width = geometry.width;
  target->height = geometry.height;
  target->lineLength = geometry.lineBytes;
  target->pixelFormat = geometry.isYuv ? 1 : 0;
  target->formatVariant = geometry.compression;
  target->size = int64_t(geometry.height) * geometry.lineBytes;
  if (auto* dx = dynamic_cast<DirectXVideoFrameBuffer*>(target.get())) target->bitsPerPixel = dx->GetSurface() ? dx->GetSurface()->BitsPerPixel() : 16;
  if (frame->height == 0) frame->height = geometry.height;
  if (frame->lineLength == 0) frame->lineLength = geometry.lineBytes;
  if (!CopyFrame(frame, target, geometry.width, geometry.height, "CDXVideoEngine::DisplayFrame")) return false;
  target->frameNumber = now;
  display->MarkShown(target, now);
  if (geometry.live && IsRecording()) KeepRecordedFrame(*display, frame, target, now);
  display->Redraw();
  return true;
}

void CDXVideoEngine::KeepRecordedFrame(EngineVideoDisplay& display, const Ptr<VVideoFrameBuffer>& live,
                                       const Ptr<VVideoFrameBuffer>& shown, int64_t frame) {
  const int64_t previous = m_lastLiveFrame.exchange(frame);
  auto* source = dynamic_cast<DirectXVideoFrameBuffer*>(live.get());
  if (source == nullptr || !source->GetSurface()) return;
  const auto keep = [&](int64_t at) {
    Ptr<VVideoFrameBuffer> copy = display.GetFrameBuffer(at);
    auto* target = dynamic_cast<DirectXVideoFrameBuffer*>(copy.get());
    if (target == nullptr || target == source || copy == shown || !target->GetSurface()) return;
    source->Unlock();
    if (!target->GetSurface()->Blt(*source->GetSurface())) return;
    copy->width = shown->width;
    copy->height = shown->height;
    copy->lineLength = shown->lineLength;
    copy->pixelFormat = shown->pixelFormat;
    copy->formatVariant = shown->formatVariant;
    copy->size = shown->size;
    copy->frameNumber = at;
    display.MarkShown(copy, at);
  };
  keep(frame);
  // One frame was skipped: the picture stands in for it too.
  if (previous != INT64_MIN && frame - previous == 2) keep(frame - 1);
}

EngineBitmap CDXVideoEngine::GetThumbNail(const SAMPLE64& time, int32_t width, int32_t height) {
  std::lock_guard<std::mutex> lock(m_displayLock);
  m_displaying.store(true);
  EngineBitmap bitmap;
  Ptr<EngineVideoDisplay> display = GetVideoDisplay();
  if (display) {
    bitmap = display->RenderThumbnail(time, width, height);
    if (!bitmap) bitmap = display->LoadSkinPicture(u"locatorUsed.bmp", width, height);
  }
  m_displaying.store(false);
  return bitmap;
}

bool CDXVideoEngine::PauseVideoPlayback(bool pause, bool capture, const SAMPLE64& time) {
  Ptr<EngineVideoDisplay> display = GetVideoDisplay();
  if (!display) return true;
  if (!pause || !capture) {
    display->SetDisplayPaused(pause);
    return true;
  }
  display->SetDisplayPaused(false);
  m_pauseTime = time.IsDefined() ? time : GetCurrentTimeValue();
  const int64_t frameNumber = FrameOf(m_pauseTime);
  Ptr<VVideoFrameBuffer> target = display->GetDisplayBuffer();
  Ptr<VVideoFrameBuffer> source = display->GetFrameBuffer(frameNumber);
  // A buffer that holds another frame (its slot not yet loaded with this one) would
  // freeze the wrong picture.
  if (!target || !source || !source->valid || source->frameNumber != frameNumber) {
    LogMessage("CDXVideoEngine::PauseVideoPlayback: Invalid frame buffer passed back");
    return false;
  }
  target->width = source->width;
  target->height = source->height;
  target->lineLength = source->lineLength;
  target->pixelFormat = source->pixelFormat;
  target->size = source->size;
  if (!CopyFrame(source, target, source->width, source->height, "CDXVideoEngine::PauseVideoPlayback")) return false;
  target->frameNumber = frameNumber;
  display->MarkShown(target, frameNumber);
  display->SetDisplayPaused(true);
  return true;
}
