#include "video/GenericCompressedFormatVideoSource.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "base/DFile.h"
#include "base/DebugFlags.h"
#include "base/DynamicNames.h"
#include "base/Log.h"
#include "base/PerformanceTimer.h"
#include "base/RunningStatistics.h"
#include "media/store/MediaServerFiles.h"
#include "media/store/VVideoFrameBuffer.h"
#include "platform/WinText.h"
#include "video/DecodeThread.h"
#include "video/DiskCache.h"
#include "video/HuffmanCompressor.h"
#include "video/JpegCompressor.h"
#include "video/PixelConversion.h"
#include "video/VideoFrameBuffers.h"

namespace {

const DynamicNames g_jpegRegistration("JPEGVideoSource", [] { return Ptr<VObject>(new JPEGVideoSource()); });
const DynamicNames g_huffmanRegistration("HuffmanVideoSource",
                                         [] { return Ptr<VObject>(new HuffmanVideoSource()); });

constexpr int64_t kBlock = GenericCompressedFormatVideoSource::kCacheBlock;
constexpr int32_t kBlocks = GenericCompressedFormatVideoSource::kCacheBlocks;
constexpr int64_t kAlign = CompressedVideoHeader::kBlockSize;

int64_t RoundUp(int64_t value, int64_t step) { return (value + step - 1) / step * step; }

/// What every compressed source shares: the block cache of one file and the lock
/// around it, its reads and the scheduling of decodes.
struct SharedReading {
  std::recursive_mutex lock;
  uint8_t* cache = nullptr;  // kBlocks blocks, 4096-aligned
  uint8_t* kept = nullptr;   // blocks kept across a reload
  uint64_t serial = 0;       // the opening whose blocks the cache holds
  int64_t fileBlocks = 0;
  int64_t first = -1;
  int64_t last = -1;
  int32_t readAhead = 4;
  int64_t loads = 0;
  RunningStatistics bandwidth;
  RunningStatistics decodeTimes;

  bool Allocate() {
    if (cache == nullptr) cache = static_cast<uint8_t*>(std::aligned_alloc(kAlign, std::size_t(kBlock * kBlocks)));
    if (kept == nullptr) kept = static_cast<uint8_t*>(std::aligned_alloc(kAlign, std::size_t(kBlock * kBlocks)));
    return cache != nullptr && kept != nullptr;
  }
  bool Holds(int64_t from, int64_t to) const { return first >= 0 && from >= first && to <= last; }
};

SharedReading& Shared() {
  static SharedReading* shared = new SharedReading();  // lives to the end of the process
  return *shared;
}

std::atomic<uint64_t> g_openings{0};

}  // namespace

GenericCompressedFormatVideoSource::GenericCompressedFormatVideoSource()
    : m_ahead(std::make_shared<DecodeAheadState>()) {
  m_header.quality = 50;
}

GenericCompressedFormatVideoSource::~GenericCompressedFormatVideoSource() {
  // A decode still running holds its own memory; waiting only keeps the overlap tidy.
  if (m_decodedAhead >= 0 && !m_ahead->done.IsSet()) DecodeThread::Shared().WaitIdle(1000);
}

bool GenericCompressedFormatVideoSource::OpenRemote(Ptr<VObject> client, const char16_t* host,
                                                    const char16_t* remoteFolder) {
  client.Release();
  if (MediaServerFiles::Get() == nullptr || host == nullptr || host[0] == 0 || m_fileName.empty()) return false;
  m_serverHost = host;
  m_serverFolder = remoteFolder != nullptr ? remoteFolder : u"";
  const std::u16string path = m_fileName;
  return SetFilename(path.c_str());
}

bool GenericCompressedFormatVideoSource::SetFilename(const char16_t* path) {
  m_fileName.clear();
  m_index.clear();
  m_onNetworkDrive = false;
  m_decodedAhead = -1;
  MediaServerFiles* server = m_serverHost.empty() ? nullptr : MediaServerFiles::Get();
  if (path != nullptr && server != nullptr) {
    m_file = server->Open(m_serverHost, m_serverFolder, path, 1 | 0x10);
  } else {
    m_file = std::make_unique<DFile>();
    if (path == nullptr || !m_file->Open(path, 1 | 0x10, true)) m_file.reset();
  }
  if (!m_file) return false;
  uint8_t* block = static_cast<uint8_t*>(std::aligned_alloc(kAlign, std::size_t(kAlign)));
  if (block == nullptr) return false;
  const bool read = m_file->Seek(0) && m_file->Read(block, uint32_t(kAlign)) >= uint32_t(CompressedVideoHeader::kSize);
  CompressedVideoHeader h;
  if (read) h.Read(block);
  std::free(block);
  if (!read) {
    LogMessage("Error couldnt read header");
    m_file.reset();
    return false;
  }
  if (h.frameCount > CompressedVideoHeader::kMaxFrames || h.frameCount < 0) {
    LogMessage("Error - Number of frames Too Big");
    m_file.reset();
    return false;
  }
  // Every size below sizes a buffer or a read: each must be one a file can have.
  const int64_t length = m_file->GetLength();
  const int64_t indexBytes = int64_t(h.frameCount) * 4;
  if (h.width <= 0 || h.height <= 0 || h.width % 2 != 0 || h.width > kMaxSide || h.height > kMaxSide ||
      h.bitsPerPixel != 16 || h.dataOffset < CompressedVideoHeader::kSize || h.indexOffset < h.dataOffset ||
      h.indexOffset + indexBytes > length) {
    LogMessage("Error - compressed video header didnt verify");
    m_file.reset();
    return false;
  }
  // The index as written: four bytes a frame, from a read of whole aligned blocks.
  const int64_t start = h.indexOffset / kAlign * kAlign;
  const int64_t span = RoundUp(h.indexOffset + indexBytes, kAlign) - start;
  bool indexRead = true;
  if (indexBytes > 0) {
    uint8_t* bytes = static_cast<uint8_t*>(std::aligned_alloc(kAlign, std::size_t(span)));
    indexRead = bytes != nullptr && m_file->Seek(start) &&
                int64_t(m_file->Read(bytes, uint32_t(span))) >= h.indexOffset - start + indexBytes;
    if (indexRead) {
      const uint8_t* p = bytes + (h.indexOffset - start);
      m_index.resize(std::size_t(h.frameCount));
      for (int32_t i = 0; i < h.frameCount; ++i, p += 4)
        m_index[std::size_t(i)] = p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24;
    }
    std::free(bytes);
  }
  if (!indexRead) {
    LogMessage("Error couldnt read index Array");
    m_file.reset();
    m_index.clear();
    return false;
  }
  m_header = h;
  m_fileName = path;
  m_width = h.width;
  m_height = h.height;
  m_bitsPerPixel = h.bitsPerPixel;
  m_bytesPerLine = h.width * h.bitsPerPixel / 8;
  m_pixelFormat = h.isYuv;
  m_formatVariant = h.compression;
  m_numFrames = h.frameCount;
  if (h.rateNumerator > 0 && h.rateDenominator > 0) SetFrameRate(FrameRate(h.rateNumerator, h.rateDenominator));
  m_serial = ++g_openings;
  const std::u16string folder = m_fileName.substr(0, m_fileName.find_last_of(u"\\/") + 1);
  m_onNetworkDrive = DFile::IsRemoteDrive(folder.c_str());
  OnHeaderRead();
  return true;
}

void GenericCompressedFormatVideoSource::AdoptFile(std::unique_ptr<DFile> file, const std::u16string& path,
                                                   const CompressedVideoHeader& header) {
  m_file = std::move(file);
  m_fileName = path;
  m_index.clear();
  m_decodedAhead = -1;
  SetHeader(header);
  const std::u16string folder = m_fileName.substr(0, m_fileName.find_last_of(u"\\/") + 1);
  m_onNetworkDrive = !folder.empty() && DFile::IsRemoteDrive(folder.c_str());
}

void GenericCompressedFormatVideoSource::SetHeader(const CompressedVideoHeader& header) {
  m_header = header;
  m_width = header.width;
  m_height = header.height;
  m_bitsPerPixel = header.bitsPerPixel;
  m_bytesPerLine = header.width * header.bitsPerPixel / 8;
  m_pixelFormat = header.isYuv;
  m_formatVariant = header.compression;
  m_numFrames = header.frameCount;
  if (header.rateNumerator > 0 && header.rateDenominator > 0)
    SetFrameRate(FrameRate(header.rateNumerator, header.rateDenominator));
  m_serial = ++g_openings;
}

bool GenericCompressedFormatVideoSource::GetFilename(char16_t* path) {
  if (m_fileName.empty()) return false;
  const std::size_t n = std::min<std::size_t>(m_fileName.size(), 259);
  std::memcpy(path, m_fileName.data(), n * sizeof(char16_t));
  path[n] = 0;
  return true;
}

bool GenericCompressedFormatVideoSource::IsOpen() { return m_file != nullptr && m_file->IsOpen(); }

FRAME GenericCompressedFormatVideoSource::GetNumFrames() { return FRAME(m_header.frameCount); }

int32_t GenericCompressedFormatVideoSource::GetFrameSizeBytes() { return m_header.width * 2 * m_header.height; }

bool GenericCompressedFormatVideoSource::IsUnbuffered() const { return m_file && m_file->IsUnbuffered(); }

uint32_t GenericCompressedFormatVideoSource::EntryOffset(int32_t frame) const {
  const uint32_t entry = m_index[std::size_t(frame)];
  return UsesRawBit() ? entry & 0x7FFFFFFFu : entry;
}

bool GenericCompressedFormatVideoSource::IsRawFrame(int32_t frame) {
  if (!UsesRawBit() || !m_decompressor || !m_decompressor->CanStoreRawFrames()) return false;
  if (frame < 0 || frame >= int32_t(m_index.size())) return false;
  return (m_index[std::size_t(frame)] & 0x80000000u) != 0;
}

int32_t GenericCompressedFormatVideoSource::GetCompressedFrameSize(int32_t frame, int64_t* offset) {
  if (frame < 0 || frame >= int32_t(m_index.size())) {
    LogMessage("ERROR - illegal jpeg frame offset %d", frame);
    return 0;
  }
  const int64_t start = m_header.dataOffset + int64_t(EntryOffset(frame)) * 256;
  const int64_t end = frame + 1 < int32_t(m_index.size())
                          ? m_header.dataOffset + int64_t(EntryOffset(frame + 1)) * 256
                          : m_header.indexOffset;
  if (offset != nullptr) *offset = start;
  // A frame lies between the data and the index.
  if (end < start || end > m_header.indexOffset) return -1;
  return int32_t(std::min<int64_t>(end - start, INT32_MAX));
}

bool GenericCompressedFormatVideoSource::LoadBlocks(int64_t firstBlock, int64_t blocks) {
  SharedReading& s = Shared();
  if (!s.Allocate()) return false;
  // The range, cut at the index.
  const int64_t from = firstBlock * kBlock;
  const int64_t to = std::min(from + blocks * kBlock, m_header.indexOffset);
  if (to <= from) return false;
  const int64_t loaded = (to - from + kBlock - 1) / kBlock;
  // Blocks already held are kept aside first.
  bool held[kBlocks] = {};
  for (int64_t i = 0; i < loaded; ++i) {
    held[i] = s.Holds(firstBlock + i, firstBlock + i);
    if (held[i]) std::memcpy(s.kept + i * kBlock, s.cache + (firstBlock + i - s.first) * kBlock, std::size_t(kBlock));
  }
  s.first = s.last = -1;
  DiskCache* disk = m_onNetworkDrive ? DiskCache::GetCompressedCache() : nullptr;
  const MediaGuid& identity = GetGuid();
  const bool useDisk = disk != nullptr && disk->IsEnabled() && !identity.IsNull();
  PerformanceTimer timer;
  int64_t bytesRead = 0;
  for (int64_t i = 0; i < loaded;) {
    const int64_t blockEnd = std::min(from + (i + 1) * kBlock, to);
    if (held[i]) {
      std::memcpy(s.cache + i * kBlock, s.kept + i * kBlock, std::size_t(kBlock));
      ++i;
      continue;
    }
    if (useDisk && disk->GetItem(identity, int32_t(firstBlock + i), 0, s.cache + i * kBlock,
                                 int32_t(blockEnd - from - i * kBlock))) {
      ++i;
      continue;
    }
    // A run of blocks from the file, in one read of whole aligned blocks.
    int64_t j = i + 1;
    while (j < loaded && !held[j]) ++j;
    const int64_t runStart = from + i * kBlock;
    const int64_t runEnd = std::min(from + j * kBlock, to);
    const int64_t want = runEnd - runStart;
    const uint32_t got = m_file->Seek(runStart) ? m_file->Read(s.cache + i * kBlock, uint32_t(RoundUp(want, kAlign))) : 0;
    if (int64_t(got) < want) {
      LogMessage("ERROR - didnt read required bytes for compressed frame");
      return false;
    }
    bytesRead += want;
    if (useDisk) disk->GrabItem(s.cache + i * kBlock, int32_t(want), int32_t(j - i), identity, int32_t(firstBlock + i), 0);
    i = j;
  }
  // Bandwidth of this load in KiB a second.
  const int64_t ms = std::max<int64_t>(1, timer.ElapsedMilliseconds());
  const int32_t kbPerSecond = int32_t(bytesRead / ms * 1000 / 1024);
  s.bandwidth.Add(kbPerSecond);
  if (++s.loads % 100 == 0 || (bytesRead > 0 && kbPerSecond <= 3))
    LogMessage("Compread ms %d Bandwidth KB/sec this: %d avg: %d %d max %d ", int(ms), kbPerSecond,
               s.bandwidth.GetAverage(), s.bandwidth.GetSmoothed(), s.bandwidth.GetMaximum());
  s.first = firstBlock;
  s.last = firstBlock + loaded - 1;
  return true;
}

bool GenericCompressedFormatVideoSource::ReadCompressedFrame(int32_t frame, DynamicBuffer& buffer, bool playing,
                                                             int32_t* size) {
  SharedReading& s = Shared();
  std::lock_guard<std::recursive_mutex> hold(s.lock);
  if (!IsOpen()) return false;
  // The cache holds one opening's blocks at a time.
  const int64_t fileBlocks = (m_header.indexOffset - m_header.dataOffset + kBlock - 1) / kBlock;
  if (s.serial != m_serial || s.fileBlocks != fileBlocks) {
    s.serial = m_serial;
    s.fileBlocks = fileBlocks;
    s.first = s.last = -1;
  }
  int64_t offset = 0;
  int32_t bytes = GetCompressedFrameSize(frame, &offset);
  if (bytes == 0 && (frame < 0 || frame >= m_header.frameCount)) return false;
  if (bytes < 0) {
    LogMessage("GenericCompressedFormatVideoSource::ReadCompressedFrame : illegal frame %d size", frame);
    return false;
  }
  if (bytes > kMaxFrameBytes) {
    LogMessage("ERROR - compressed frame size too big");
    bytes = kMaxFrameBytes;
  }
  if (size != nullptr) *size = bytes;
  uint8_t* destination = buffer.GetBuffer(std::max(bytes, 1));
  if (destination == nullptr) return false;
  if (bytes == 0) return true;
  const int64_t firstBlock = offset / kBlock;
  const int64_t lastBlock = (offset + bytes - 1) / kBlock;
  if (!s.Holds(firstBlock, lastBlock)) {
    // Reload from the frame's first block: read-ahead grows while SD material plays;
    // HD material reads twice the frame's blocks instead.
    int64_t spanned = lastBlock - firstBlock + 1;
    if (m_header.width <= 720) {
      s.readAhead = playing ? std::min(s.readAhead + 4, kBlocks) : 4;
    } else if (playing) {
      spanned *= 2;
    }
    int64_t blocks = std::max<int64_t>(spanned, s.readAhead);
    if (blocks > kBlocks) {
      LogMessage("ERROR - illegal number of blocks %d", int(blocks));
      blocks = kBlocks;
    }
    if (!LoadBlocks(firstBlock, blocks)) return false;
    if (!s.Holds(firstBlock, lastBlock)) {
      LogMessage("Serious error - buffer is empty after cache load");
      return false;
    }
  }
  std::memcpy(destination, s.cache + (offset - s.first * kBlock), std::size_t(bytes));
  return true;
}

bool GenericCompressedFormatVideoSource::ReadFrameData(FRAME frame, void* destination) {
  int32_t bytes = 0;
  if (destination == nullptr || !ReadCompressedFrame(frame.GetValue(), m_frameBytes, false, &bytes)) return false;
  std::memcpy(destination, m_frameBytes.GetData(), std::size_t(std::min(bytes, GetFrameSizeBytes())));
  return true;
}

void GenericCompressedFormatVideoSource::CopyPicture(VVideoFrameBuffer& b, const uint8_t* picture) {
  const int32_t w = m_header.width, h = m_header.height, pitch = b.bufferLineLength;
  const int32_t rows = int32_t(std::min<int64_t>(b.bufferRows > 0 ? b.bufferRows : h, b.GetCapacity() / pitch));
  const int32_t height = std::min(h, rows);
  int32_t width = w;
  if (b.bufferWidth > 0) width = std::min(width, b.bufferWidth);
  if (b.bufferBitsPerPixel == 20) {
    width = std::min(width, pitch / 16 * 6);
    ConvertYUV422To10Bit(w * 2, width, height, picture, b.GetData(), pitch, 0);
    b.bitsPerPixel = 20;
    b.lineLength = pitch;
  } else {
    width = std::min(width, pitch / 2);
    for (int32_t line = 0; line < height; ++line)
      std::memcpy(b.GetData() + std::size_t(line) * pitch, picture + std::size_t(line) * w * 2, std::size_t(width) * 2);
    b.bitsPerPixel = 16;
    b.lineLength = width * 2;
  }
  b.width = width;
  b.height = height;
  b.size = int64_t(b.lineLength) * height;
}

bool GenericCompressedFormatVideoSource::DecodeInto(VVideoFrameBuffer& b, const uint8_t* data, int32_t size,
                                                    bool raw) {
  const int32_t w = m_header.width, h = m_header.height, pitch = b.bufferLineLength;
  const int64_t picture = int64_t(w) * 2 * h;
  if (raw) {
    if (size < picture) {
      LogMessage("GenericCompressedFormatVideoSource - raw frame of %d bytes is too short", size);
      return false;
    }
    CopyPicture(b, data);
    return true;
  }
  if (!m_decompressor) {
    LogMessage("ERR - no decompressor!");
    return false;
  }
  PerformanceTimer timer;
  const int64_t rows = std::min<int64_t>(b.bufferRows > 0 ? b.bufferRows : h, b.GetCapacity() / pitch);
  bool ok;
  if (b.bufferBitsPerPixel == 16 && pitch >= w * 2 && rows >= h && (b.bufferWidth <= 0 || b.bufferWidth >= w)) {
    // Straight into the buffer.
    ok = m_decompressor->Decompress(data, size, b.GetData(), pitch, w, h);
    b.width = w;
    b.height = h;
    b.bitsPerPixel = 16;
    b.lineLength = w * 2;
    b.size = picture;
  } else {
    m_scratch.resize(std::size_t(picture));
    ok = m_decompressor->Decompress(data, size, m_scratch.data(), w * 2, w, h);
    if (ok) CopyPicture(b, m_scratch.data());
  }
  SharedReading& s = Shared();
  s.decodeTimes.Add(int32_t(timer.ElapsedMilliseconds()));
  if (debugflags::CompressedVideoTiming.IsOn())
    LogMessage("JDEcode Time %d avg: %d %d max %d ", s.decodeTimes.GetLast(), s.decodeTimes.GetAverage(),
               s.decodeTimes.GetSmoothed(), s.decodeTimes.GetMaximum());
  return ok;
}

bool GenericCompressedFormatVideoSource::FillVideoFrameBuffer(Ptr<VVideoFrameBuffer> buffer, FRAME frame,
                                                              bool headerOnly) {
  if (!buffer || !IsOpen()) return false;
  VVideoFrameBuffer& b = *buffer;
  const int32_t w = m_header.width, h = m_header.height;
  b.size = int64_t(h) * m_bytesPerLine;
  b.width = w;
  b.height = h;
  b.bitsPerPixel = m_header.bitsPerPixel;
  b.lineLength = m_bytesPerLine;
  b.isYuv = m_header.isYuv;
  b.compression = m_header.compression;
  b.frameNumber = frame.GetValue();
  const int32_t f = frame.GetValue();
  if (f < 0 || f >= m_header.frameCount) {
    // Nothing is read for a frame the file does not hold.
    LogMessage("Accessing a frame that doesnt exist %d", f);
    b.valid = false;
    return false;
  }
  if (headerOnly) return true;
  SharedReading& s = Shared();
  std::lock_guard<std::recursive_mutex> hold(s.lock);
  if (b.IsCompressed()) {
    int32_t bytes = 0;
    if (!ReadCompressedFrame(f, m_frameBytes, false, &bytes)) return false;
    CompressedVideoFrameBuffer* c = dynamic_cast<CompressedVideoFrameBuffer*>(&b);
    if ((c != nullptr && !c->SetCompressedSize(bytes, true)) || b.GetCapacity() < bytes) {
      LogMessage("GenericCompressedFormatVideoSource::FillVideoFrameBuffer: couldnt resize compressed frame");
      return false;
    }
    std::memcpy(b.GetData(), m_frameBytes.GetData(), std::size_t(bytes));
    b.size = bytes;
    b.valid = true;
    return true;
  }
  if (b.bufferLineLength <= 0) return false;
  ++m_calls;
  const int turn = int(m_calls & 1);
  const bool playing = m_playRate == kNormalPlay;
  const int32_t next = f + 1;
  const bool nextUsable = next < m_header.frameCount && !IsRawFrame(next);
  DecodeThread* thread = m_useDecodeThread ? &DecodeThread::Shared() : nullptr;
  DecodeAheadState& ahead = *m_ahead;
  // Our own job still running, and the compressed buffer it reads.
  const auto running = [&] { return m_jobSource >= 0 && !ahead.done.IsSet(); };
  const auto fetch = [&](int32_t frameNumber) {
    if (running() && m_jobSource == turn) return false;
    int32_t size = 0;
    if (!ReadCompressedFrame(frameNumber, ahead.compressed[turn], playing, &size) || size <= 0) {
      LogMessage("Couldnt read compressed frame %d", frameNumber);
      return false;
    }
    m_fetchedSize = size;
    return true;
  };
  bool fetched = false;
  if (thread != nullptr && !thread->IsIdle()) {
    // While the thread finishes, fetch the frame after this one.
    if (nextUsable) fetched = fetch(next);
    PerformanceTimer waited;
    if (!thread->WaitIdle(250)) {
      LogMessage("Decode thread not idle after 250 ms");
    } else if (debugflags::CompressedVideoTiming.IsOn()) {
      LogMessage("Waited %d ms to get here", int(waited.ElapsedMilliseconds()));
    }
  }
  bool done = false;
  if (m_decodedAhead >= 0) {
    if (!ahead.done.IsSet()) {
      if (m_waitFlagLogs++ % 100 == 0) LogMessage("Wait flag not clear");
    } else if (m_decodedAhead != f) {
      if (m_wantedLogs++ % 50 == 0) LogMessage("Wanted %d got %d", f, m_decodedAhead);
    } else {
      if (ahead.succeeded.load()) {
        CopyPicture(b, ahead.decoded.data());
        done = true;
        ++m_asyncFrames;
        if (debugflags::CompressedVideoTiming.IsOn()) LogMessage("Got frame async");
      }
      m_decodedAhead = -1;
    }
  }
  if (!done) {
    int32_t bytes = 0;
    if (!ReadCompressedFrame(f, m_frameBytes, playing, &bytes)) {
      LogMessage("ERROR - didnt read required bytes for compressed frame");
      return false;
    }
    if (!DecodeInto(b, m_frameBytes.GetData(), bytes, IsRawFrame(f))) return false;
    ++m_syncFrames;
  }
  b.compression = 0;
  b.valid = true;
  // Decode the next frame while this one is shown.
  if (thread != nullptr && nextUsable && !running()) {
    if (!fetched) fetched = fetch(next);
    if (fetched) {
      ahead.done.Reset();
      ahead.succeeded.store(false);
      ahead.decoded.resize(std::size_t(w) * 2 * h);
      DecodeJob job;
      job.decompressor = m_decompressor;
      job.state = m_ahead;
      job.source = turn;
      job.size = m_fetchedSize;
      job.pitch = w * 2;
      job.width = w;
      job.height = h;
      job.frame = next;
      if (thread->Schedule(job)) {
        m_decodedAhead = next;
        m_jobSource = turn;
      } else {
        LogMessage("Schedule failed");
        m_decodedAhead = -1;
        m_jobSource = -1;
      }
    }
  }
  return true;
}

// ---------------------------------------------------------------------------------
JPEGVideoSource::JPEGVideoSource() { m_decompressor = Ptr<VDecompressor>(new JpegDecompressor()); }

HuffmanVideoSource::HuffmanVideoSource() { m_decompressor = Ptr<VDecompressor>(new HuffmanDecompressor()); }

bool HuffmanVideoSource::UsesRawBit() const { return true; }

void HuffmanVideoSource::OnHeaderRead() {
  // Files of the fixed encoder carry its mark; others were coded with the classic tables.
  auto* decompressor = dynamic_cast<HuffmanDecompressor*>(m_decompressor.get());
  if (decompressor != nullptr)
    decompressor->SetFixedEncoderTables(m_header.codecMark == HuffmanCompressor::kFixedEncoderTables);
}
