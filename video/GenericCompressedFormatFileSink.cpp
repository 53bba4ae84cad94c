#include "video/GenericCompressedFormatFileSink.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "base/DFile.h"
#include "base/DynamicNames.h"
#include "base/Log.h"
#include "base/PausableAutoThread.h"
#include "base/VException.h"
#include "base/PerformanceTimer.h"
#include "base/RunningStatistics.h"
#include "media/audio/VDatasink.h"
#include "media/audio/iXMLChunk.h"
#include "media/store/DataSourceDevices.h"
#include "media/store/VVideoFrameBuffer.h"
#include "platform/WinText.h"
#include "runtime/FrameRate.h"
#include "runtime/VUI.h"
#include "video/HuffmanCompressor.h"
#include "video/JpegCompressor.h"

namespace {

const DynamicNames g_jpegRegistration("JpegDataSink", [] { return Ptr<VObject>(new JpegDataSink()); });
const DynamicNames g_huffmanRegistration("HuffmanDataSink", [] { return Ptr<VObject>(new HuffmanDataSink()); });

constexpr int64_t kBlock = CompressedVideoHeader::kBlockSize;
constexpr uint32_t kLockMs = 10000;

int64_t RoundUp(int64_t value, int64_t step) { return (value + step - 1) / step * step; }

uint8_t* AllocateBlock(std::size_t bytes) {
  return static_cast<uint8_t*>(std::aligned_alloc(std::size_t(kBlock), std::size_t(RoundUp(int64_t(bytes), kBlock))));
}

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

/// Compresses the queued frames in order.
class GenericCompressedFormatFileSink::EncodeThread : public PausableAutoThread {
 public:
  explicit EncodeThread(GenericCompressedFormatFileSink& sink) : PausableAutoThread("EncodeThread", 0), m_sink(sink) {}
  ~EncodeThread() override { Stop(); }
  void Signal() { Wake(); }

 protected:
  void DoWork() override { m_sink.EncodeQueued(); }
  uint32_t GetWorkInterval() override { return 50; }
  uint32_t GetPausedInterval() override { return 50; }

 private:
  GenericCompressedFormatFileSink& m_sink;
};

GenericCompressedFormatFileSink::GenericCompressedFormatFileSink() = default;

GenericCompressedFormatFileSink::GenericCompressedFormatFileSink(const char16_t* folder)
    : GenericVideoDatasink(folder) {}

GenericCompressedFormatFileSink::~GenericCompressedFormatFileSink() {
  FlushAndStopThreads();
  if (m_file) {
    m_file->Close();
    m_file.reset();
  }
  std::free(m_buffers[0]);
  std::free(m_buffers[1]);
}

int32_t GenericCompressedFormatFileSink::SetUncompressedBufferCount(int32_t count) {
  m_slots = std::clamp(count, 0, kMaxRingSlots);
  return kMaxRingSlots;
}

bool GenericCompressedFormatFileSink::Grab(AutoSemaphore& hold, const char* who) {
  try {
    return hold.Grab(&m_lock, kLockMs, who);
  } catch (const NonFatalException&) {
    return false;  // the semaphore has logged its time-out
  }
}

void GenericCompressedFormatFileSink::Fail(const char* message) {
  LogMessage("%s", message);
  m_failed.store(true);
}

bool GenericCompressedFormatFileSink::Open(const FrameRate& rate, int32_t width, int32_t height, int32_t bitsPerPixel,
                                           int32_t /*linePitch*/, int32_t fieldOrder, int32_t format,
                                           const MediaGuid& guid, int32_t flags, int32_t /*sectorSize*/) {
  return OpenFile(nullptr, rate, width, height, bitsPerPixel, fieldOrder, format, guid, flags);
}

bool GenericCompressedFormatFileSink::OpenFile(const char16_t* path, const FrameRate& rate, int32_t width,
                                               int32_t height, int32_t bitsPerPixel, int32_t isYuv,
                                               int32_t compression, const MediaGuid& guid, int32_t flags) {
  AutoSemaphore hold;
  const bool held = Grab(hold, "GenericCompressedFormatFileSink::Open");
  if (!held || m_file) return false;
  m_compressor = MakeCompressor();
  if (!m_compressor) {
    LogMessage("Cant open a compressed stream without a compressor");
    return false;
  }
  m_guid = guid;
  m_fileName = path != nullptr ? std::u16string(path) : m_folder + u"\\" + MakeFileName(guid);
  // The compressors take 8-bit Y'CbCr 4:2:2 pictures only.
  if (isYuv != 1 || bitsPerPixel != 16 || !m_compressor->SupportsKind(compression)) {
    LogMessage("Compressor illegal format");
    m_compressor->End();
    m_compressor = nullptr;
    return false;
  }
  CompressedVideoHeader h;
  h.width = width;
  h.height = height;
  h.bitsPerPixel = bitsPerPixel;
  h.isYuv = isYuv;
  h.compression = compression;
  h.rateNumerator = rate.GetNumerator();
  h.rateDenominator = rate.GetDenominator();
  h.flag = flags & 0xFF;
  h.guidWord2 = uint32_t(guid.GetSecond());
  h.guidWord3 = uint32_t(guid.GetSecond() >> 32);
  h.dataOffset = kBlock;
  FillKindHeader(h);
  m_header = h;
  m_index.clear();
  m_index.reserve(std::size_t(1 << 20) / sizeof(uint32_t));
  m_pictureBytes = int64_t(width) * height * 2;

  const std::u16string folder = m_fileName.substr(0, m_fileName.find_last_of(u"\\/") + 1);
  m_unbuffered = !DFile::IsRemoteDrive(folder.c_str());
  m_file = std::make_unique<DFile>();
  if (!m_file->Open(m_fileName.c_str(), 2 | (m_unbuffered ? 0x10 : 0), true)) {
    LogMessage("Could not create file %s", plat::Utf16ToUtf8(m_fileName).c_str());
    m_file.reset();
    m_compressor->End();
    m_compressor = nullptr;
    return false;
  }
  const auto discard = [this](const char* message) {
    LogMessage("%s", message);
    m_file->Close();
    m_file.reset();
    DFile::Delete(m_fileName.c_str());
    m_compressor->End();
    m_compressor = nullptr;
    return false;
  };
  if (!WriteHeader(*m_file, nullptr)) return discard("GenericCompressedFormatFileSink::Open - header not written");
  if (!m_compressor->Init(kSubtypeUYVY, width, height))
    return discard("GenericCompressedFormatFileSink::Open - the compressor refused the picture size");
  for (uint8_t*& b : m_buffers)
    if (b == nullptr) b = AllocateBlock(kWriteBufferSize);
  if (m_buffers[0] == nullptr || m_buffers[1] == nullptr)
    return discard("GenericCompressedFormatFileSink::Open - no memory for the write buffers");
  m_fill[0] = 0;
  m_fill[1] = 0;
  m_current = 0;
  m_stopWriter = false;
  m_writeError = false;
  m_buffersWritten = 0;
  m_failed = false;
  m_framesEncoded = 0;
  m_dataReady.Reset();
  m_writer = std::thread([this] { WriterLoop(); });
  m_in = 0;
  m_out = 0;
  if (m_slots > 0) {
    m_ring.assign(std::size_t(m_slots), {});
    m_encoder = std::make_unique<EncodeThread>(*this);
    m_encoder->Start();
  }
  return true;
}

bool GenericCompressedFormatFileSink::StoreVideoFrameBuffer(const Ptr<VVideoFrameBuffer>& frame, int32_t /*mode*/,
                                                            int32_t timeoutMs) {
  AutoSemaphore hold;
  const bool held = Grab(hold, "GenericCompressedFormatFileSink::StoreVideoFrameBuffer");
  if (!held || !m_compressor || !m_file || !frame) return false;
  if (frame->compression != 0 || frame->isYuv == 0) {
    LogMessage("Unsupported Video Format for Compression");
    return false;
  }
  if (m_failed.load()) return false;
  // The picture's lines, packed: the buffer must hold every line at its own pitch.
  const int32_t lineBytes = m_header.width * 2;
  const int32_t pitch = frame->bufferLineLength > 0 ? frame->bufferLineLength : lineBytes;
  if (pitch < lineBytes || frame->GetCapacity() < int64_t(pitch) * (m_header.height - 1) + lineBytes) {
    LogMessage("GenericCompressedFormatFileSink::StoreVideoFrameBuffer - the frame holds no %dx%d picture",
               m_header.width, m_header.height);
    return false;
  }
  const auto pack = [&](uint8_t* to) {
    for (int32_t line = 0; line < m_header.height; ++line)
      std::memcpy(to + std::size_t(line) * lineBytes, frame->GetData() + std::size_t(line) * pitch,
                  std::size_t(lineBytes));
  };
  if (!m_encoder) {
    if (pitch == lineBytes) return CompressAndAppend(frame->GetData());
    std::vector<uint8_t> packed(static_cast<std::size_t>(m_pictureBytes));
    pack(packed.data());
    return CompressAndAppend(packed.data());
  }
  // Wait for a free slot (at most slots - 2 frames wait), no longer than the time-out.
  const int32_t limit = timeoutMs < 0 ? 2000 : timeoutMs;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit);
  while (m_in.load() >= m_slots + m_out.load() - 2) {
    if (m_failed.load()) return false;
    if (std::chrono::steady_clock::now() >= until) {
      LogMessage("ERROR - GenericCompressedFormatFileSink::StoreVideoFrameBuffer() overflow occurred using "
                 "encodeThread. In = %d out = %d",
                 int(m_in.load()), int(m_out.load()));
      return false;
    }
    m_encoder->Signal();
    SleepMs(int(std::min<int64_t>(
        10, std::max<int64_t>(1, std::chrono::duration_cast<std::chrono::milliseconds>(
                                      until - std::chrono::steady_clock::now()).count()))));
  }
  const int64_t in = m_in.load();
  std::vector<uint8_t>& slot = m_ring[std::size_t(in % m_slots)];
  slot.resize(std::size_t(m_pictureBytes));
  pack(slot.data());
  m_in.store(in + 1);
  m_encoder->Signal();
  return true;
}

void GenericCompressedFormatFileSink::EncodeQueued() {
  while (m_out.load() < m_in.load() && !m_encoder->IsPauseRequested()) {
    const int64_t out = m_out.load();
    if (!m_failed.load()) CompressAndAppend(m_ring[std::size_t(out % m_slots)].data());
    m_out.store(out + 1);
  }
}

bool GenericCompressedFormatFileSink::CompressAndAppend(const uint8_t* picture) {
  PerformanceTimer timer;
  const uint8_t* output = nullptr;
  int32_t outputSize = 0;
  void* handle = nullptr;
  const int32_t result = m_compressor->Compress(picture, int32_t(m_pictureBytes), &output, &outputSize, &handle);
  ++m_framesEncoded;
  if (m_framesEncoded % 20000 == 0)
    LogMessage("%d: FRAME %d CEncode Time %d", int(m_framesEncoded), int(m_header.frameCount),
               int(timer.ElapsedMilliseconds()));
  bool ok = false;
  if (result != 0 || output == nullptr || outputSize <= 0 || outputSize % kBlock != 0) {
    LogMessage("GenericCompressedFormatFileSink::StoreVideoFrameBuffer - Failed to encode video");
  } else {
    // The index entry and the bytes go together: a frame is either in both or in neither.
    const int64_t total = m_header.totalCompressed;
    const int32_t frames = m_header.frameCount;
    ok = AddIndexEntry(outputSize, LastFrameWasRaw()) && Append(output, outputSize);
    if (!ok && m_header.frameCount != frames) {
      m_index.pop_back();
      m_header.frameCount = frames;
      m_header.totalCompressed = total;
    }
  }
  m_compressor->ReleaseOutput(handle);
  return ok;
}

bool GenericCompressedFormatFileSink::AddIndexEntry(int32_t storedSize, bool raw) {
  const int64_t total = m_header.totalCompressed;
  if (total % 256 != 0 || total >= (int64_t(1) << GetTotalLimitBits())) {
    Fail("header.totalCompressedData != theEntry->Get()");
    return false;
  }
  if (m_header.frameCount >= CompressedVideoHeader::kMaxFrames) {
    Fail("GenericCompressedFormatFileSink - the file holds the most frames a file may hold");
    return false;
  }
  uint32_t entry = uint32_t(total >> 8);
  if (raw) entry |= 0x80000000u;
  m_index.push_back(entry);
  ++m_header.frameCount;
  m_header.totalCompressed += storedSize;
  return true;
}

bool GenericCompressedFormatFileSink::Append(const uint8_t* data, int64_t count) {
  while (count > 0) {
    const int current = m_current;
    const int32_t filled = m_fill[current].load(std::memory_order_acquire);
    if (filled == kWriteBufferSize) {
      // The buffer is still waiting for the writer: wait for it, but not forever.
      const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_appendTimeoutMs);
      while (m_fill[current].load(std::memory_order_acquire) == kWriteBufferSize) {
        if (m_writeError.load()) {
          UserWarning(u"Record ending as failed writing compressed Data.");
          Fail("GenericCompressedFormatFileSink::StoreVideoFrameBuffer - Compressed Writer thread has encoutered an "
               "error so stopping record");
          return false;
        }
        if (std::chrono::steady_clock::now() >= until) {
          UserWarning(u"Record ending as failed writing compressed Data.");
          Fail("GenericCompressedFormatFileSink::StoreVideoFrameBuffer - the write buffer was not written in time "
               "so stopping record");
          return false;
        }
        LogMessage("Waiting on write buffer");
        m_dataReady.Set();
        SleepMs(std::min(100, std::max(1, m_appendTimeoutMs / 10)));
      }
      continue;
    }
    const int32_t take = int32_t(std::min<int64_t>(count, kWriteBufferSize - filled));
    std::memcpy(m_buffers[current] + filled, data, std::size_t(take));
    m_fill[current].store(filled + take, std::memory_order_release);
    data += take;
    count -= take;
    if (filled + take == kWriteBufferSize) m_current = 1 - current;
    m_dataReady.Set();
  }
  return true;
}

void GenericCompressedFormatFileSink::WriterLoop() {
  // Buffers fill in turn, so they are written in turn: the one after the last written.
  int next = 0;
  RunningStatistics times;
  while (!m_stopWriter.load() && !m_writeError.load()) {
    while (!m_holdWriter.load() && m_fill[next].load(std::memory_order_acquire) == kWriteBufferSize) {
      PerformanceTimer timer;
      if (!m_file->Write(m_buffers[next], uint32_t(kWriteBufferSize))) {
        LogMessage("WriteCompressedDataThread - Can't write compressed frames");
        m_writeError.store(true);
        m_fill[next].store(0, std::memory_order_release);
        break;
      }
      times.Add(int32_t(timer.ElapsedMilliseconds()));
      m_writeMs.store(times.GetSmoothed());
      const int32_t written = m_buffersWritten.fetch_add(1) + 1;
      if (written % 100 == 0)
        LogMessage("Saved %d bytes buffer %d in %d ms %f", kWriteBufferSize, next, times.GetLast(),
                   double(kWriteBufferSize) / std::max(1, times.GetLast()));
      m_fill[next].store(0, std::memory_order_release);
      next = 1 - next;
    }
    m_dataReady.Wait(200);
  }
}

void GenericCompressedFormatFileSink::FlushAndStopThreads() {
  if (m_encoder) {
    // Up to 10 s for the queue to drain.
    for (int i = 0; i < 1000 && m_out.load() < m_in.load(); ++i) {
      if (i % 20 == 0) LogMessage("Waiting for compressed data quueue");
      m_encoder->Signal();
      SleepMs(10);
    }
    m_encoder->Pause(5000);
    m_encoder->Stop();
    m_encoder.reset();
    if (m_out.load() < m_in.load()) {
      LogMessage("GenericCompressedFormatFileSink - %d queued frames were not compressed", int(m_in.load() - m_out.load()));
      m_failed.store(true);
    }
  }
  if (m_writer.joinable()) {
    m_stopWriter.store(true);
    m_dataReady.Set();
    m_writer.join();
  }
}

bool GenericCompressedFormatFileSink::Close(int32_t /*flags*/) { return CloseWithMetadata(nullptr); }

bool GenericCompressedFormatFileSink::CloseWithMetadata(const SinkMetadata* metadata) {
  AutoSemaphore hold;
  const bool held = Grab(hold, "GenericCompressedFormatFileSink::Close");
  if (!held || !m_file) return false;
  FlushAndStopThreads();
  if (m_compressor) m_compressor->End();
  LogMessage("Average write for compressor time took %d MS for %d KB", m_writeMs.load(), 8000);
  bool ok = !m_writeError.load();
  // What the writer has not written, oldest first: a full other buffer, then the
  // current one (its count is whole blocks: every frame is).
  const int other = 1 - m_current;
  for (const int b : {other, m_current}) {
    const int32_t count = m_fill[b].load();
    if (count == 0 || !ok) continue;
    if (!m_file->Write(m_buffers[b], uint32_t(RoundUp(count, kBlock)))) {
      LogMessage("Can't write last DV frames");
      ok = false;
    }
    m_fill[b] = 0;
  }
  m_file->Close();
  m_file.reset();
  if (ok) ok = ProcessFileAfterClosing(metadata);
  if (ok && m_device) m_device->AddMediaGuidToFolder(m_guid, m_fileName.c_str());
  m_compressor = nullptr;
  return ok && !m_failed.load();
}

bool GenericCompressedFormatFileSink::ProcessFileAfterClosing(const SinkMetadata* metadata) {
  LogMessage("%s::ProcessFileAfterClosing() #frames = %d", GetLogPrefix(), m_header.frameCount);
  DFile file;
  if (!file.Open(m_fileName.c_str(), 5 | (m_unbuffered ? 0x10 : 0), true)) {
    LogMessage("Serious error - could not open %s file to append index", GetKindName());
    return false;
  }
  const int64_t length = file.GetLength();
  if (length % kBlock != 0) LogMessage("Serious error - file size is not Aligned");
  const int64_t indexBytes = RoundUp(int64_t(m_index.size()) * 4, kBlock);
  bool ok = true;
  if (indexBytes > 0) {
    uint8_t* block = AllocateBlock(std::size_t(indexBytes));
    if (block == nullptr) return false;
    std::memset(block, 0, std::size_t(indexBytes));
    for (std::size_t i = 0; i < m_index.size(); ++i)
      for (int k = 0; k < 4; ++k) block[i * 4 + k] = uint8_t(m_index[i] >> (8 * k));
    ok = file.Seek(length) && file.Write(block, uint32_t(indexBytes));
    std::free(block);
    if (!ok) LogMessage("SERIOUS error  - index was not fully written");
  }
  m_header.indexOffset = length;
  if (ok && !WriteHeader(file, metadata)) {
    LogMessage("SERIOUS error - header was not written correctly");
    ok = false;
  }
  file.Close();
  return ok;
}

bool GenericCompressedFormatFileSink::WriteHeader(DFile& file, const SinkMetadata* metadata) {
  if (!file.Seek(0)) {
    LogMessage("GenericCompressedFormatFileSink::GenericWriteHeader:ERROR- could not seek");
    return false;
  }
  uint8_t* block = AllocateBlock(std::size_t(kBlock));
  if (block == nullptr) return false;
  std::memset(block, 0, std::size_t(kBlock));
  m_header.Write(block);
  if (metadata != nullptr) {
    iXMLChunk chunk;
    if (chunk.Build(metadata->timing, metadata->project, metadata->scene, metadata->take, nullptr, metadata->tape) &&
        chunk.GetLength() + 8 <= uint32_t(CompressedVideoHeader::kChunkRoom))
      chunk.WriteToMem(block + CompressedVideoHeader::kChunkOffset, CompressedVideoHeader::kChunkRoom);
  }
  const bool ok = file.Write(block, uint32_t(kBlock));
  std::free(block);
  return ok;
}

void GenericCompressedFormatFileSink::CloseIfOpen() {
  if (m_file) CloseWithMetadata(nullptr);
}

void GenericCompressedFormatFileSink::Abort() {
  AutoSemaphore hold;
  Grab(hold, "GenericCompressedFormatFileSink::Abort");  // aborts in any case
  FlushAndStopThreads();
  if (m_file) {
    m_file->Close();
    m_file.reset();
    DFile::Delete(m_fileName.c_str());
  }
  if (m_compressor) m_compressor->End();
  m_compressor = nullptr;
  m_fileName.clear();
}

// ---------------------------------------------------------------------------------
Ptr<VCompressor> JpegDataSink::MakeCompressor() {
  Ptr<JpegCompressor> compressor(new JpegCompressor());
  compressor->SetOutputAlignment(int32_t(kBlock));
  compressor->SetQuality(m_quality);
  return compressor;
}

std::u16string JpegDataSink::MakeFileName(const MediaGuid& guid) { return guid.MakeVmjFileName(); }

Ptr<VCompressor> HuffmanDataSink::MakeCompressor() {
  Ptr<HuffmanCompressor> compressor(new HuffmanCompressor());
  compressor->SetOutputAlignment(int32_t(kBlock));
  return compressor;
}

std::u16string HuffmanDataSink::MakeFileName(const MediaGuid& guid) { return guid.MakeVmhFileName(); }

bool HuffmanDataSink::LastFrameWasRaw() {
  HuffmanCompressor* compressor = dynamic_cast<HuffmanCompressor*>(m_compressor.get());
  return compressor != nullptr && compressor->WasLastFrameRaw();
}

void HuffmanDataSink::FillKindHeader(CompressedVideoHeader& header) {
  header.codecMark = HuffmanCompressor::kFixedEncoderTables;
}
