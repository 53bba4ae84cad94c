#include "video/DVDatasink.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/DFile.h"
#include "base/DynamicNames.h"
#include "base/Log.h"
#include "base/PerformanceTimer.h"
#include "base/RunningStatistics.h"
#include "media/audio/VDatasink.h"
#include "media/audio/iXMLChunk.h"
#include "media/store/DataSourceDevices.h"
#include "media/store/VVideoFrameBuffer.h"
#include "platform/WinText.h"
#include "runtime/FrameRate.h"
#include "runtime/VUI.h"
#include "video/DvAudio.h"
#include "video/DvCodecs.h"
#include "video/PictureResize.h"
#include "video/PixelConversion.h"

namespace {

const DynamicNames g_registration("DVDatasink", [] { return Ptr<VObject>(new DVDatasink()); });

constexpr uint32_t kLockMs = 8000;

int64_t RoundUp(int64_t value, int64_t step) { return (value + step - 1) / step * step; }

bool IsHdWidth(int32_t width) { return width == 960 || width == 1280 || width == 1440 || width == 1920; }

/// A DV frame size: whole DIF sequences, no more than the largest DV frame.
bool IsDvFrameSize(int64_t size) { return size > 0 && size % 12000 == 0 && size <= 576000; }

}  // namespace

DVDatasink::DVDatasink() = default;
DVDatasink::DVDatasink(const char16_t* folder) : GenericVideoDatasink(folder) {}

DVDatasink::~DVDatasink() {
  StopWriter();
  if (m_file) m_file->Close();
  std::free(m_buffers[0]);
  std::free(m_buffers[1]);
}

bool DVDatasink::Open(const FrameRate& rate, int32_t width, int32_t height, int32_t bitsPerPixel, int32_t,
                      int32_t fieldOrder, int32_t format, const MediaGuid& guid, int32_t, int32_t) {
  return OpenFile(nullptr, rate, width, height, bitsPerPixel, fieldOrder, format, guid);
}

bool DVDatasink::OpenFile(const char16_t* path, const FrameRate& rate, int32_t width, int32_t height,
                          int32_t bitsPerPixel, int32_t isYuv, int32_t compression, const MediaGuid& guid) {
  LogMessage("DVDatasink::Open (width %d, height %d, bitsPerPixel = %d)", width, height, bitsPerPixel);
  std::unique_lock<std::timed_mutex> hold(m_lock, std::chrono::milliseconds(kLockMs));
  if (!hold.owns_lock() || m_file) return false;
  m_guid = guid;
  if (path != nullptr) {
    m_fileName = path;
  } else {
    std::u16string folder = m_folder;
    while (!folder.empty() && (folder.back() == u'\\' || folder.back() == u'/')) folder.pop_back();
    m_fileName = folder + u"\\" + guid.MakeDifFileName();
  }
  const int32_t rounded = rate.GetDenominator() > 0
                              ? int32_t(std::lround(double(rate.GetNumerator()) / rate.GetDenominator()))
                              : 25;
  if (IsHdWidth(width)) {
    LogMessage("HDEF DV");
    m_width = width;
    m_height = height;
    // The codec needs the field rate to choose between 1080/50i and 1080/59.94i.
    m_pal = rounded == 25 || rounded == 50 ? 1 : 0;
  } else {
    m_pal = rounded == 25 ? 1 : 0;
    m_width = 720;
    m_height = height == 486 ? 486 : (m_pal ? 576 : 480);
  }
  if ((isYuv != 0 && isYuv != 1) || compression != 1) {
    LogMessage("DV illegal format");
    return false;
  }
  const std::u16string folder = m_fileName.substr(0, m_fileName.find_last_of(u"\\/") + 1);
  const bool unbuffered = !DFile::IsRemoteDrive(folder.c_str());
  m_file = std::make_unique<DFile>();
  if (!m_file->Open(m_fileName.c_str(), 2 | (unbuffered ? 0x10 : 0), true)) {
    LogMessage("Could not create file %s", plat::Utf16ToUtf8(m_fileName).c_str());
    m_file.reset();
    return false;
  }
  const auto discard = [this](const char* message) {
    LogMessage("%s", message);
    m_file->Close();
    m_file.reset();
    DFile::Delete(m_fileName.c_str());
    if (m_encoder) m_encoder->Close();
    m_encoder.reset();
    return false;
  };
  m_encoder.reset(NewDVENC4());
  if (!m_encoder) return discard("DVDatasink::Open - no encoder");
  m_encoder->Init(dvsubtype::kUYVY, m_width, m_height);
  m_encoder->SetPal(m_pal);
  if (m_encoder->Open() != 0) return discard("DVDatasink::Open - the encoder refused the picture size");
  for (uint8_t*& b : m_buffers)
    if (b == nullptr) b = static_cast<uint8_t*>(std::aligned_alloc(kBlock, std::size_t(kWriteBufferSize)));
  if (m_buffers[0] == nullptr || m_buffers[1] == nullptr) return discard("DVDatasink::Open - no memory for the write buffers");
  m_fill[0] = 0;
  m_fill[1] = 0;
  m_current = 0;
  m_stop = false;
  m_error = false;
  m_frameSize = 0;
  m_framesStored = 0;
  m_encodeTimes = RunningStatistics();
  m_writeTimes = RunningStatistics();
  m_dataReady.Reset();
  m_writer = std::thread([this] { WriterLoop(); });
  return true;
}

bool DVDatasink::StoreVideoFrameBuffer(const Ptr<VVideoFrameBuffer>& frame, int32_t, int32_t) {
  if (!frame) return false;
  std::unique_lock<std::timed_mutex> hold(m_lock, std::chrono::milliseconds(kLockMs));
  if (!hold.owns_lock() || !m_file || !m_encoder) return false;
  const uint8_t* data = nullptr;
  int32_t size = 0;
  if (frame->compression != 0) {
    // DV frames of any flavour pass as they are; a file holds frames of one size.
    if (!IsDvCompression(frame->compression) || !IsDvFrameSize(frame->size) || frame->size > frame->GetCapacity()) {
      LogMessage("Unsupported Video Format for DV Compression");
      return false;
    }
    data = frame->GetData();
    size = int32_t(frame->size);
  } else {
    const int32_t width = frame->width, height = frame->height;
    const int32_t pitch = frame->bufferLineLength > 0 ? frame->bufferLineLength : frame->lineLength;
    const bool rgb = frame->isYuv == 0 && (frame->bitsPerPixel == 24 || frame->bitsPerPixel == 32);
    const int32_t bytesPerPixel = rgb ? frame->bitsPerPixel / 8 : 2;
    if (width <= 0 || height <= 0 || pitch < width * bytesPerPixel ||
        frame->GetCapacity() < int64_t(pitch) * (height - 1) + int64_t(width) * bytesPerPixel ||
        (frame->isYuv == 0 && !rgb)) {
      LogMessage("Unsupported Video Format for DV Compression");
      return false;
    }
    const uint8_t* picture = frame->GetData();
    int32_t picturePitch = pitch;
    if (rgb) {
      // RGB bitmaps are stored last line first.
      m_converted.resize(std::size_t(width + 1) * 2 * height);
      const uint8_t* last = picture + std::size_t(height - 1) * pitch;
      const bool ok = frame->bitsPerPixel == 24
                          ? ConvertBGR24ToUYVY(height, width, last, -pitch, m_converted.data(), (width + 1) / 2 * 4)
                          : ConvertBGR32ToUYVY(height, width, last, -pitch, m_converted.data(), (width + 1) / 2 * 4);
      if (!ok) {
        LogMessage("Unsupported Video Format for DV Compression");
        return false;
      }
      picture = m_converted.data();
      picturePitch = (width + 1) / 2 * 4;
    }
    const int32_t filePitch = m_width * 2;
    if (width != m_width || height != m_height || picturePitch != filePitch) {
      m_resized.resize(std::size_t(filePitch) * m_height);
      if (width == m_width && height == m_height) {
        for (int32_t line = 0; line < m_height; ++line)
          std::memcpy(m_resized.data() + std::size_t(line) * filePitch, picture + std::size_t(line) * picturePitch,
                      std::size_t(filePitch));
      } else if (!ResizeUYVY422(picture, width, height, picturePitch, m_resized.data(), m_width, m_height, filePitch)) {
        LogMessage("DVDatasink::StoreVideoFrameBuffer - Failed to encode video");
        return false;
      }
      picture = m_resized.data();
    }
    RunningStatistics& times = m_encodeTimes;
    PerformanceTimer timer;
    void* handle = nullptr;
    const int32_t result =
        m_encoder->Encode(picture, int32_t(int64_t(m_height) * filePitch), &data, &size, &handle);
    times.Add(int32_t(timer.ElapsedMilliseconds()));
    if (times.GetCount() % 20000 == 0)
      LogMessage("Encode Time %d avg: %d %d. Length %d", times.GetLast(), times.GetAverage(), times.GetSmoothed(), size);
    if (result != 0 || data == nullptr || !IsDvFrameSize(size)) {
      LogMessage("DVDatasink::StoreVideoFrameBuffer - Failed to encode video");
      return false;
    }
  }
  if (m_frameSize == 0) m_frameSize = size;
  if (size != m_frameSize) {
    LogMessage("DVDatasink::StoreVideoFrameBuffer - a frame of %d bytes in a file of %d-byte frames", size, m_frameSize);
    return false;
  }
  if (!Append(data, size)) return false;
  ++m_framesStored;
  return true;
}

bool DVDatasink::Append(const uint8_t* data, int32_t count) {
  while (count > 0) {
    const int current = m_current;
    const int32_t filled = m_fill[current].load(std::memory_order_acquire);
    if (filled == kWriteBufferSize) {
      // Both buffers are full: wait for the writer.
      while (m_fill[current].load(std::memory_order_acquire) == kWriteBufferSize) {
        if (m_error.load()) {
          UserWarning(u"Record ending as failed writing DV Data.");
          LogMessage("DVDatasink::StoreVideoFrameBuffer - DV Writer thread has encoutered an error so stopping record");
          return false;
        }
        m_dataReady.Set();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      continue;
    }
    const int32_t take = std::min(count, kWriteBufferSize - filled);
    std::memcpy(m_buffers[current] + filled, data, std::size_t(take));
    m_fill[current].store(filled + take, std::memory_order_release);
    data += take;
    count -= take;
    if (filled + take == kWriteBufferSize) m_current = 1 - current;
    m_dataReady.Set();
  }
  return true;
}

void DVDatasink::WriterLoop() {
  int next = 0;  // buffers fill in turn, so they are written in turn
  RunningStatistics& times = m_writeTimes;
  while (!m_stop.load() && !m_error.load()) {
    while (!m_holdWriter.load() && m_fill[next].load(std::memory_order_acquire) == kWriteBufferSize) {
      PerformanceTimer timer;
      if (!m_file->Write(m_buffers[next], uint32_t(kWriteBufferSize))) {
        LogMessage("WriteDVDataThread - Can't write DV frames");
        m_error.store(true);
        m_fill[next].store(0, std::memory_order_release);
        break;
      }
      times.Add(int32_t(timer.ElapsedMilliseconds()));
      m_fill[next].store(0, std::memory_order_release);
      next = 1 - next;
    }
    m_dataReady.Wait(200);
  }
}

void DVDatasink::StopWriter() {
  if (!m_writer.joinable()) return;
  m_stop.store(true);
  m_holdWriter.store(false);
  m_dataReady.Set();
  m_writer.join();
}

bool DVDatasink::Close(int32_t) { return CloseWithMetadata(nullptr); }

bool DVDatasink::CloseWithMetadata(const SinkMetadata* metadata) {
  std::unique_lock<std::timed_mutex> hold(m_lock, std::chrono::milliseconds(kLockMs));
  if (!hold.owns_lock() || !m_file) return false;
  StopWriter();
  if (m_encoder) m_encoder->Close();
  LogMessage("Average write for DV time took %d MS for %d KB, max was %d", m_writeTimes.GetSmoothed(), 8000,
             m_writeTimes.GetMaximum());
  bool ok = !m_error.load();
  // A full buffer the writer has not taken is older than the current one.
  for (const int b : {1 - m_current, m_current}) {
    const int32_t count = m_fill[b].load();
    if (count == 0) continue;
    const int32_t bytes = b == m_current ? int32_t(RoundUp(count, kBlock)) : count;
    if (bytes > count) std::memset(m_buffers[b] + count, 0, std::size_t(bytes - count));
    if (!m_file->Write(m_buffers[b], uint32_t(bytes))) {
      LogMessage("Can't write last DV frames");
      ok = false;
    }
    m_fill[b] = 0;
  }
  // The last write was rounded up to whole 4096-byte blocks for the unbuffered file;
  // the file itself ends after its last whole frame, so that other programs read
  // exactly the frames stored and no partial one.
  if (m_frameSize > 0) {
    const int64_t whole = std::min(m_file->GetLength(), m_framesStored * int64_t(m_frameSize)) / m_frameSize *
                          int64_t(m_frameSize);
    if (!m_file->Seek(whole) || !m_file->SetEndOfFile()) {
      LogMessage("DVDatasink::Close - the file cannot be cut to its %lld frames", static_cast<long long>(m_framesStored));
      ok = false;
    }
  }
  m_file->Close();
  m_file.reset();
  m_encoder.reset();
  if (ok && metadata != nullptr && m_framesStored > 0) {
    iXMLChunk chunk;
    if (chunk.Build(nullptr, metadata->project, u"", metadata->take, metadata->take))
      WriteDataInfoToDvStreamAsAudio(m_fileName.c_str(), chunk.GetBody(), int64_t(chunk.GetLength()));
  }
  if (ok && m_device) m_device->AddMediaGuidToFolder(m_guid, m_fileName.c_str());
  return ok;
}

void DVDatasink::Abort() {
  std::unique_lock<std::timed_mutex> hold(m_lock, std::chrono::milliseconds(kLockMs));
  StopWriter();
  if (m_file) {
    m_file->Close();
    m_file.reset();
    DFile::Delete(m_fileName.c_str());
  }
  if (m_encoder) m_encoder->Close();
  m_encoder.reset();
  m_fileName.clear();
}
