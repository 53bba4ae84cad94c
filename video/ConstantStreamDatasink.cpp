#include "video/ConstantStreamDatasink.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "base/DFile.h"
#include "base/DynamicNames.h"
#include "base/FastMemory.h"
#include "base/Log.h"
#include "base/PausableAutoThread.h"
#include "base/PerformanceTimer.h"
#include "media/audio/VDatasink.h"
#include "media/audio/iXMLChunk.h"
#include "media/store/DataSourceDevices.h"
#include "media/store/VVideoFrameBuffer.h"
#include "platform/WinText.h"
#include "runtime/FrameRate.h"
#include "video/PixelConversion.h"

namespace {

const DynamicNames g_registration("ConstantStreamDatasink",
                                  [] { return Ptr<VObject>(new ConstantStreamDatasink()); });

constexpr std::size_t kBlockAlignment = 4096;

int64_t RoundUp(int64_t value, int64_t step) { return (value + step - 1) / step * step; }

}  // namespace

class ConstantStreamDatasink::WriterThread : public PausableAutoThread {
 public:
  explicit WriterThread(ConstantStreamDatasink& sink)
      : PausableAutoThread("WriteThread for ConstantSreamDataSink", 0), m_sink(sink) {}
  ~WriterThread() override { Stop(); }
  void Signal() { Wake(); }

 protected:
  void DoWork() override { m_sink.DrainRing(); }
  uint32_t GetWorkInterval() override { return 50; }
  uint32_t GetPausedInterval() override { return 50; }

 private:
  ConstantStreamDatasink& m_sink;
};

ConstantStreamDatasink::ConstantStreamDatasink() = default;

ConstantStreamDatasink::ConstantStreamDatasink(const char16_t* folder) : GenericVideoDatasink(folder) {}

ConstantStreamDatasink::~ConstantStreamDatasink() {
  if (m_file && m_file->IsOpen()) Close(0);
  m_writer.reset();
  std::free(m_block);
}

void ConstantStreamDatasink::HoldWriter(bool hold) {
  m_hold.store(hold, std::memory_order_release);
  if (!hold && m_writer) m_writer->Signal();
}

void ConstantStreamDatasink::DrainRing() {
  while (!m_hold.load(std::memory_order_acquire)) {
    const int64_t out = m_out.load(std::memory_order_relaxed);
    if (out >= m_in.load(std::memory_order_acquire)) return;
    const std::vector<uint8_t>& slot = m_ring[std::size_t(out % kRingSlots)];
    if (!WriteFrame(slot.data(), m_lineLength, m_header.height)) m_writeFailed.store(true, std::memory_order_relaxed);
    m_out.store(out + 1, std::memory_order_release);
  }
}

void ConstantStreamDatasink::StopWriter(uint32_t ms) {
  if (!m_writer) return;
  m_hold.store(false, std::memory_order_release);
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (m_out.load(std::memory_order_acquire) < m_in.load(std::memory_order_acquire) &&
         std::chrono::steady_clock::now() < until) {
    m_writer->Signal();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!m_writer->Pause(5000)) LogMessage("ERROR - didnt pause");
  m_writer.reset();
}

bool ConstantStreamDatasink::Open(const FrameRate& rate, int32_t width, int32_t height, int32_t bitsPerPixel,
                                  int32_t linePitch, int32_t fieldOrder, int32_t format, const MediaGuid& guid,
                                  int32_t /*flags*/, int32_t sectorSize) {
  return OpenFile(nullptr, rate, width, height, bitsPerPixel, linePitch, fieldOrder, format, guid, sectorSize);
}

bool ConstantStreamDatasink::OpenFile(const char16_t* path, const FrameRate& rate, int32_t width, int32_t height,
                                      int32_t bitsPerPixel, int32_t lineBytes, int32_t isYuv, int32_t compression,
                                      const MediaGuid& guid, int32_t sectorSize) {
  LogMessage("ConstantStreamDatasink::Open (width %d, height %d, bitsPerPixel = %d)", width, height, bitsPerPixel);
  if (m_file && m_file->IsOpen()) return false;
  m_guid = guid;
  // Sizes the header will promise: nothing negative, nothing beyond 32 bits.
  if (width <= 0 || height <= 0 || lineBytes <= 0 || sectorSize < 0 || sectorSize > (1 << 20) ||
      (sectorSize & (sectorSize - 1)) != 0) {
    LogMessage("ConstantStreamDatasink::Open - bad frame geometry");
    return false;
  }
  if (path != nullptr) {
    m_fileName = path;
  } else {
    m_fileName = m_folder + u"\\" + guid.MakeVmuFileName();
  }
  VmuHeader h;
  h.width = width;
  h.height = height;
  h.bitsPerPixel = bitsPerPixel;
  h.lineBytes = lineBytes;
  h.isYuv = isYuv;
  h.compression = compression;
  h.rateNumerator = rate.GetNumerator();
  h.rateDenominator = rate.GetDenominator();
  h.rateFlag = rate.IsDropFrame() ? 1 : 0;
  h.guidWord2 = uint32_t(guid.GetSecond());
  h.guidWord3 = uint32_t(guid.GetSecond() >> 32);
  int64_t stride = compression != 0 ? int64_t(lineBytes) : int64_t(height) * lineBytes;
  h.dataOffset = VmuHeader::kSize;
  if (sectorSize > 0) {
    h.dataOffset = RoundUp(VmuHeader::kSize, sectorSize);
    stride = RoundUp(stride, sectorSize);
  }
  if (stride > INT32_MAX / 2) {
    LogMessage("ConstantStreamDatasink::Open - bad frame geometry");
    return false;
  }
  h.frameStride = int32_t(stride);
  m_header = h;
  m_sectorSize = sectorSize;
  m_lineLength = bitsPerPixel == 16 || bitsPerPixel == 20 ? CalculateYUV422Pitch(width, bitsPerPixel) : lineBytes;
  if (m_lineLength > lineBytes) m_lineLength = lineBytes;

  std::free(m_block);
  m_blockSize = std::size_t(RoundUp(std::max<int64_t>(stride, h.dataOffset), kBlockAlignment));
  m_block = static_cast<uint8_t*>(std::aligned_alloc(kBlockAlignment, m_blockSize));
  if (m_block == nullptr) return false;
  m_file = std::make_unique<DFile>();
  if (!m_file->Open(m_fileName.c_str(), 2 | (sectorSize > 0 ? 0x10 : 0), true)) {
    LogMessage("Could not create file %s", plat::Utf16ToUtf8(m_fileName).c_str());
    m_file.reset();
    return false;
  }
  // The header's place is written at Close; frames start at the data offset.
  if (!m_file->Seek(h.dataOffset)) return false;
  std::u16string folder = m_fileName.substr(0, m_fileName.find_last_of(u"\\/") + 1);
  m_threaded = m_forceThreaded || DFile::IsRemoteDrive(folder.c_str());
  m_in = 0;
  m_out = 0;
  m_writeFailed = false;
  if (m_threaded) {
    m_ring.assign(kRingSlots, {});
    m_writer = std::make_unique<WriterThread>(*this);
    m_writer->Start();
  }
  return true;
}

bool ConstantStreamDatasink::WriteFrame(const uint8_t* data, int32_t sourcePitch, int32_t lines) {
  // One whole stride from a sector-aligned block: lines of the line length, the rest
  // of the stride zero.
  const std::size_t stride = std::size_t(m_header.frameStride);
  if (sourcePitch == m_lineLength) {
    FastMemCopy(m_block, data, std::size_t(m_lineLength) * std::size_t(lines));
  } else {
    for (int32_t line = 0; line < lines; ++line)
      FastMemCopy(m_block + std::size_t(line) * std::size_t(m_lineLength), data + std::ptrdiff_t(line) * sourcePitch,
                  std::size_t(m_lineLength));
  }
  const std::size_t used = std::size_t(m_lineLength) * std::size_t(lines);
  if (used < stride) std::memset(m_block + used, 0, stride - used);
  PerformanceTimer timer;
  const bool ok = m_file->Write(m_block, uint32_t(stride));
  if (!ok) LogMessage("ConstantStreamDatasink::StoreVideoFrameBuffer - failed in fileWriter.Write");
  const int64_t ms = timer.ElapsedMilliseconds();
  if (ms > 500)
    LogMessage("ConstantStreamDatasink::StoreVideoFrameBuffer took %d to write %d bytes. Pitch = %d bpl %d", int(ms),
               int(stride), sourcePitch, m_lineLength);
  return ok;
}

bool ConstantStreamDatasink::StoreVideoFrameBuffer(const Ptr<VVideoFrameBuffer>& frame, int32_t mode,
                                                   int32_t timeoutMs) {
  if (!m_file || !m_file->IsOpen() || !frame) return false;
  if ((mode == 1 || mode == 3) && m_sectorSize == 0) LogMessage("Error - unbuffered asked for and cant do it");
  const int64_t dataSize = frame->size;
  if (m_sectorSize > 0 && dataSize > m_header.frameStride) {
    LogMessage("The size of the frame %d is bigger than what we expected %d", int(dataSize), m_header.frameStride);
    return false;
  }
  if (frame->compression != 0) {
    LogMessage("ERROR: ConstantStreamDatasink::StoreVideoFrameBuffer can only accept uncompressed data");
    return false;
  }
  // The buffer must hold every line the header promises at its own pitch.
  const int32_t pitch = frame->bufferLineLength > 0 ? frame->bufferLineLength : m_lineLength;
  const int64_t needed = int64_t(pitch) * (m_header.height - 1) + m_lineLength;
  if (pitch < m_lineLength || frame->GetCapacity() < needed) {
    LogMessage("The size of the frame %d is bigger than what we expected %d", int(frame->GetCapacity()),
               int(needed));
    return false;
  }
  if (!m_threaded) {
    if (!WriteFrame(frame->GetData(), pitch, m_header.height)) return false;
    ++m_header.frameCount;
    return true;
  }
  if (m_writeFailed.load(std::memory_order_relaxed)) return false;
  // Wait for a free slot, checking every 200 ms, no longer than the time-out.
  const int32_t limit = timeoutMs < 0 ? 2000 : timeoutMs;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit);
  while (m_in.load(std::memory_order_relaxed) >= m_out.load(std::memory_order_acquire) + kMaxQueued) {
    if (std::chrono::steady_clock::now() >= until) {
      LogMessage("ERROR - ConstantStreamDatasink::StoreVideoFrameBuffer() overflow occurred using Thread. In = %d out = %d",
                 int(m_in.load()), int(m_out.load()));
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min<int64_t>(
        200, std::max<int64_t>(1, std::chrono::duration_cast<std::chrono::milliseconds>(
                                      until - std::chrono::steady_clock::now()).count()))));
  }
  const int64_t in = m_in.load(std::memory_order_relaxed);
  std::vector<uint8_t>& slot = m_ring[std::size_t(in % kRingSlots)];
  slot.resize(std::size_t(m_lineLength) * std::size_t(m_header.height));
  for (int32_t line = 0; line < m_header.height; ++line)
    std::memcpy(slot.data() + std::size_t(line) * std::size_t(m_lineLength),
                frame->GetData() + std::ptrdiff_t(line) * pitch, std::size_t(m_lineLength));
  m_in.store(in + 1, std::memory_order_release);
  ++m_header.frameCount;
  m_writer->Signal();
  return true;
}

bool ConstantStreamDatasink::Close(int32_t /*flags*/) { return CloseWithMetadata(nullptr); }

bool ConstantStreamDatasink::CloseWithMetadata(const SinkMetadata* metadata) {
  if (!m_file || !m_file->IsOpen()) return false;
  // Every queued frame is written before the header that counts it.
  StopWriter(60000);
  const bool queueWritten = m_out.load() == m_in.load() && !m_writeFailed.load();
  if (!queueWritten) {
    LogMessage("ConstantStreamDatasink::Close - %d queued frames could not be written", int(m_in.load() - m_out.load()));
    m_header.frameCount -= int32_t(m_in.load() - m_out.load());
  }
  // The header in a block of the data offset's size, written at 0.
  const std::size_t headerBlock = std::size_t(m_header.dataOffset);
  std::memset(m_block, 0, headerBlock);
  m_header.Write(m_block);
  // The iXML chunk at 512, when its id, length and body end before the data.
  if (metadata != nullptr && m_header.dataOffset > VmuHeader::kChunkOffset + 12) {
    iXMLChunk chunk;
    const uint32_t room = uint32_t(m_header.dataOffset - VmuHeader::kChunkOffset);
    if (chunk.Build(metadata->timing, metadata->project, metadata->scene, metadata->take, nullptr, metadata->tape) &&
        chunk.GetLength() + 8 < room)
      chunk.WriteToMem(m_block + VmuHeader::kChunkOffset, room);
  }
  bool ok = m_file->Seek(0) && m_file->Write(m_block, uint32_t(headerBlock));
  m_file->Close();
  m_file.reset();
  if (ok && m_device) m_device->AddMediaGuidToFolder(m_guid, m_fileName.c_str());
  return ok && queueWritten;
}

void ConstantStreamDatasink::Abort() {
  m_hold.store(true, std::memory_order_release);
  if (m_writer && !m_writer->Pause(5000)) LogMessage("ERROR - didnt pause");
  m_writer.reset();
  if (m_file) {
    m_file->Close();
    m_file.reset();
    DFile::Delete(m_fileName.c_str());
  }
  m_fileName.clear();
}
