/*
 * Opening a stream probes its first frame to settle picture size, rate and frame count, and builds
 * the shared decoders if they are not there yet. A fill then holds the shared lock from the
 * buffer's header fields through FetchFrame to the final copy or decode, because bytes in the
 * read-ahead buffer last only until another fetch refills it. That buffer is tagged with a number
 * drawn at each successful opening, which keeps one source from being served another's frames.
 * Audio takes a separate path: whole frames are read into local memory, and GetAudioSamples builds
 * on GetFrameAudio, learning where frames start as it goes.
 */
#include "video/DifVideoSource.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "base/DFile.h"
#include "base/DebugFlags.h"
#include "base/DynamicNames.h"
#include "base/Log.h"
#include "base/PerformanceTimer.h"
#include "base/RunningStatistics.h"
#include "media/store/VVideoFrameBuffer.h"
#include "runtime/RegistryConfig.h"
#include "video/DifFrame.h"
#include "video/DiskCache.h"
#include "video/DvAudio.h"
#include "video/DvCodecs.h"
#include "video/FrameOperations.h"
#include "video/PictureResize.h"
#include "video/PixelConversion.h"
#include "video/VideoFrameBuffers.h"

std::atomic<int32_t> globalDVReadFramesAtOncePlaying{8};

namespace {

const DynamicNames g_registration("DifVideoSource", [] { return Ptr<VObject>(new DifVideoSource()); });

// The order is shared with the setups table in CreateDecoders and with the geometry array; a new
// entry has to go into the same place in the table.
enum Decoder { kPal3, kPal7, kNtsc3, k720p, k1080At1280, k1080At1440, kPalDv50, kNtscDv50, kDecoders };

/// What every DV source shares, under one lock.
struct DvShared {
  std::recursive_mutex lock;
  int32_t live = 0;
  std::unique_ptr<DVDEC3> decoders[kDecoders];
  DvBitmapHeader geometry[kDecoders];
  // Set once creation has been tried, even if some decoders failed. A failed one stays null and is
  // not tried again until CloseDecoders clears this flag.
  bool created = false;
  uint8_t* readAhead = nullptr;  // kReadAheadBytes, 4096-aligned
  uint64_t holder = 0;           // the opening whose frames it holds
  // The buffer holds frames first up to, but not including, end; equal values mean it holds none.
  int32_t first = 0;
  int32_t end = 0;
  int64_t cacheHits = 0;
  std::vector<uint8_t> stretched;  // a stretched HD picture on its way to 10 bits
  RunningStatistics decodeTimes;
  RunningStatistics totalTimes;

  void CreateDecoders() {
    if (created) return;
    struct Setup {
      bool directShowKind;
      int32_t width, height, codedWidth;
    };
    // One row per Decoder value, in enum order. A coded width of 0 leaves the decoder's own
    // setting alone; the other rows are HD kinds whose lines are stored narrower than shown.
    const Setup setups[kDecoders] = {{true, 720, 576, 0},     {false, 720, 576, 0},    {true, 720, 480, 0},
                                     {false, 1280, 720, 960}, {false, 1920, 1080, 1280},
                                     {false, 1920, 1080, 1440}, {false, 720, 576, 0},  {false, 720, 480, 0}};
    for (int i = 0; i < kDecoders; ++i) {
      if (decoders[i]) continue;
      std::unique_ptr<DVDEC3> d(setups[i].directShowKind ? static_cast<DVDEC3*>(NewDVDEC3_IMPL())
                                                         : static_cast<DVDEC3*>(NewDVDEC7()));
      if (!d) {
        LogMessage("DifVideoSource::CreateDvDecoder: Failed to set up DV decoder for video source");
        continue;
      }
      if (!d->SetOutputSubtype(dvsubtype::kUYVY))
        LogMessage("ConstantSizeVideoSource::SetFilename - Failed to set YUV format");
      d->SetResolution(0);
      d->SetFrameSize(setups[i].width, setups[i].height, 1, 1);
      if (d->Open() != 0) {
        LogMessage("ConstantSizeVideoSource::SetFilename - Failed to open dvDecoder");
        LogMessage("DifVideoSource::CreateDvDecoder: Failed to set up DV decoder for video source");
        continue;
      }
      // Recorded only after a successful Open. FillVideoFrameBuffer reads it for the output size
      // and falls back to the stream's size when it is not positive.
      d->GetOutputFormat(&geometry[i]);
      if (setups[i].codedWidth != 0) d->SetCodedWidth(setups[i].codedWidth);
      decoders[i] = std::move(d);
    }
    created = true;
  }
  void CloseDecoders() {
    for (auto& d : decoders)
      if (d) {
        d->Close();
        d.reset();
      }
    created = false;
  }
};

DvShared& Shared() {
  static DvShared* shared = new DvShared();  // lives to the end of the process
  return *shared;
}

// Incremented before use, so the first opening gets 1 and 0 is free to mean that nobody holds the
// read-ahead buffer.
std::atomic<uint64_t> g_openings{0};

/// A frame and the zero bytes after it, to a whole number of cache lines.
std::size_t PaddedFrameBytes(int32_t frameSize) {
  // Adding 63 before dividing rounds up: a sum of 144001 gives 2251 lines, or 144064 bytes. With
  // the buffer itself 4096-aligned, every slot in it starts on a 64-byte boundary.
  return (std::size_t(frameSize) + std::size_t(DVDEC3::kInputPadding) + 63) / 64 * 64;
}

// Picks the entry by height alone, since only the output size is taken from it: DV50 shares the
// DV25 entry of its height, and both 1080 decoders are set up for 1920x1080. Any other height gets
// the 480-line entry.
int32_t GeometryIndex(int32_t height) {
  if (height == 576) return kPal3;
  if (height == 720) return k720p;
  if (height == 1080) return k1080At1440;
  return kNtsc3;
}

}  // namespace

DifVideoSource::DifVideoSource() {
  DvShared& s = Shared();
  std::lock_guard<std::recursive_mutex> hold(s.lock);
  ++s.live;
}

DifVideoSource::~DifVideoSource() {
  DvShared& s = Shared();
  std::lock_guard<std::recursive_mutex> hold(s.lock);
  // Cleared only when the frames are this source's own, so another source's read-ahead survives.
  if (s.holder == m_opening) s.holder = 0;
  // The decoders go with the last source. The next successful Detect builds them again.
  if (--s.live == 0) s.CloseDecoders();
}

int32_t DifVideoSource::GetLiveCount() {
  DvShared& s = Shared();
  std::lock_guard<std::recursive_mutex> hold(s.lock);
  return s.live;
}

bool DifVideoSource::SetFilename(const char16_t* path) { return OpenEssence(path, 0, -1); }

bool DifVideoSource::OpenEssence(const char16_t* path, int64_t dataOffset, int64_t length) {
  m_fileName.clear();
  m_header = VmuHeader();
  m_directReadable = false;
  m_file = std::make_unique<DFile>();
  if (path == nullptr || !m_file->Open(path, 1, true)) {
    m_file.reset();
    return false;
  }
  m_fileName = path;
  m_unbufferedFile = false;
  const int64_t fileLength = m_file->GetLength();
  // A negative length means up to the end of the file: offset 1000 in a file of 145000 bytes
  // leaves 144000. An offset at or past the end gives zero or less and is refused below.
  if (length < 0) length = fileLength - dataOffset;
  if (dataOffset < 0 || length <= 0 || dataOffset + length > fileLength) {
    LogMessage("DifVideoSource::OpenEssence - no DV data at %lld", static_cast<long long>(dataOffset));
    m_file.reset();
    return false;
  }
  // Has to be set before Detect, which reads the first frame from this offset.
  m_header.dataOffset = dataOffset;
  if (!Detect(length)) {
    m_file.reset();
    m_header = VmuHeader();
    return false;
  }
  // A fresh number for each successful opening, so frames read ahead for this object's previous
  // file no longer match the holder.
  m_opening = ++g_openings;
  return true;
}

bool DifVideoSource::Detect(int64_t length) {
  // The first frame: a DV25 frame's worth, then the whole frame its header describes.
  std::vector<uint8_t> first(std::size_t(std::min<int64_t>(length, dif::kPalFrameSize)));
  // The smallest frame accepted is NTSC's 120000 bytes, so a single-frame NTSC file passes
  // although it cannot fill the PAL-sized buffer.
  if (first.size() < std::size_t(dif::kNtscFrameSize) || !ReadRange(m_header.dataOffset, first.data(), first.size())) {
    LogMessage("DifVideoSource::SetFilename - the file holds no whole DV frame");
    return false;
  }
  DvFrameInfo info;
  const bool described = ProbeDvFrame(first.data(), int32_t(first.size()), &info);
  // The probe saw at most 144000 bytes. When the header describes a larger frame, the whole of it
  // is read and probed again before its values are used.
  if (described && info.frameSize > dif::kPalFrameSize && info.frameSize <= kMaxFrameSize) {
    if (length < info.frameSize) {
      LogMessage("DifVideoSource::SetFilename - the file holds no whole DV frame");
      return false;
    }
    first.resize(std::size_t(info.frameSize));
    if (!ReadRange(m_header.dataOffset, first.data(), first.size()) ||
        !ProbeDvFrame(first.data(), int32_t(first.size()), &info))
      return false;
  }
  int32_t width = 0, height = 0, frameSize = 0, compression = 0;
  FrameRate rate(25, 1);
  // The larger flavours are tested first. Streams that match neither must pass the block-by-block
  // DIF check, PAL only if 144000 bytes were read. The PAL branch keeps the preset rate of 25/1.
  if (described && info.width == 720 && info.frameSize > dif::kPalFrameSize) {
    width = 720;
    height = info.height;
    frameSize = info.frameSize;
    compression = 5;
    rate = FrameRate(info.rateNumerator, info.rateDenominator);
  } else if (described && info.width >= 960) {
    // The shown width, not the stored one: 960 becomes 1280 for 720 lines, and 1080-line pictures
    // become 1920. The stored width is kept in m_codedWidth.
    width = info.height == 720 ? 1280 : 1920;
    height = info.height;
    frameSize = info.frameSize;
    compression = 6;
    rate = FrameRate(info.rateNumerator, info.rateDenominator);
  } else if (first.size() >= std::size_t(dif::kPalFrameSize) && DIF_DV25PAL(first.data()).IsValid()) {
    width = 720;
    height = 576;
    frameSize = dif::kPalFrameSize;
    compression = 1;
  } else if (DIF_DV25NTSC(first.data()).IsValid()) {
    width = 720;
    height = 480;
    frameSize = dif::kNtscFrameSize;
    compression = 1;
    rate = FrameRate(30000, 1001);
  } else {
    LogMessage("DifVideoSource::SetFilename - the first frame is not a DV frame");
    return false;
  }
  m_codedWidth = described ? info.width : width;
  m_frameSize = frameSize;
  m_compression = compression;
  m_header.width = m_width = width;
  m_header.height = m_height = height;
  m_header.bitsPerPixel = m_bitsPerPixel = 16;
  m_header.lineBytes = m_bytesPerLine = width * 2;
  m_header.isYuv = m_pixelFormat = 1;
  m_header.compression = compression;
  m_header.frameStride = frameSize;
  // The division drops a partial frame at the end: 300000 bytes of PAL DV25 count as 2 frames, and
  // the last 12000 bytes are not reachable.
  m_header.frameCount = m_numFrames = int32_t(std::min<int64_t>(length / frameSize, INT32_MAX));
  m_compressedFrameSize = frameSize;
  m_formatVariant = compression;
  SetFrameRate(rate);
  DvShared& s = Shared();
  std::lock_guard<std::recursive_mutex> hold(s.lock);
  s.CreateDecoders();
  return m_header.frameCount > 0;
}

// Tries the disk cache, then the read-ahead range, then the file. The result points into
// m_frameCopy or the shared buffer, so it must be used before the next fetch and with the lock
// still held. Null means the frame could not be read or the buffer not allocated.
const uint8_t* DifVideoSource::FetchFrame(int32_t frame) {
  DvShared& s = Shared();
  DiskCache* disk = DiskCache::GetDvCache();
  const MediaGuid& identity = GetGuid();
  const bool useDisk = disk != nullptr && disk->IsEnabled() && !identity.IsNull() &&
                       m_frameSize <= disk->GetBlockSize();
  // Each frame is followed by the decoder's zero padding, so that it decodes where it lies.
  const std::size_t slot = PaddedFrameBytes(m_frameSize);
  m_frameCopy.resize(slot);
  if (useDisk && disk->GetItem(identity, frame, 0, m_frameCopy.data(), m_frameSize)) {
    if (++s.cacheHits % 2500 == 0) LogMessage("%d frames Read from Cache!", int(s.cacheHits));
    // The cache delivers only the frame's bytes, so the padding the decoder needs is zeroed again
    // here.
    std::memset(m_frameCopy.data() + m_frameSize, 0, slot - std::size_t(m_frameSize));
    return m_frameCopy.data();
  }
  if (s.readAhead == nullptr) {
    // aligned_alloc wants a size that is a multiple of the alignment; 9216000 is 2250 x 4096, so a
    // changed kReadAheadBytes should stay divisible by 4096.
    s.readAhead = static_cast<uint8_t*>(std::aligned_alloc(4096, std::size_t(kReadAheadBytes)));
    if (s.readAhead == nullptr) return nullptr;
  }
  // Another opening's frames may carry the same numbers, so the range is emptied before it is
  // searched.
  if (s.holder != m_opening) {
    s.holder = m_opening;
    s.first = s.end = 0;
  }
  const uint8_t* bytes = nullptr;
  if (s.first <= frame && frame < s.end) {
    bytes = s.readAhead + std::size_t(frame - s.first) * slot;
    ++m_bufferHits;
  } else {
    int32_t n = 1;
    const bool ahead = m_playRate == kNormalPlay && AllowReadAhead();
    if (ahead) {
      // Limited by the setting (at least 1), the frames left and, on the next line, the slots that
      // fit. With the setting at 8, frame 98 of 100 reads 2.
      n = std::min(std::max(globalDVReadFramesAtOncePlaying.load(), 1), m_header.frameCount - frame);
      n = std::min(n, int32_t(std::size_t(kReadAheadBytes) / slot));
    }
    ++m_frameReads;
    for (int32_t i = 0; i < n; ++i) {
      uint8_t* to = s.readAhead + std::size_t(i) * slot;
      if (!ReadRange(GetFrameOffset(frame + i), to, std::size_t(m_frameSize))) {
        // Earlier slots may already be overwritten, so the old range no longer describes the
        // buffer and is dropped whole.
        s.first = s.end = 0;
        LogMessage("DifVideoSource::FillVideoFrameBuffer - frame %d could not be read", frame + i);
        return nullptr;
      }
      std::memset(to + m_frameSize, 0, slot - std::size_t(m_frameSize));
    }
    s.first = frame;
    // For a single read, end equals first, which makes the range empty. This also retires the
    // previous range, whose first slot has just been overwritten.
    s.end = ahead ? frame + n : frame;  // a single frame is not kept
    bytes = s.readAhead;
  }
  // Frames are offered to the cache as they are served, including those found in the read-ahead
  // buffer; frames read ahead but never asked for are not.
  if (useDisk) disk->GrabItem(bytes, m_frameSize, 1, identity, frame, 0);
  return bytes;
}

bool DifVideoSource::FillVideoFrameBuffer(Ptr<VVideoFrameBuffer> buffer, FRAME frame, bool headerOnly) {
  if (!buffer || !IsOpen()) return false;
  VVideoFrameBuffer& b = *buffer;
  DvShared& s = Shared();
  std::lock_guard<std::recursive_mutex> hold(s.lock);
  const bool decode = !b.IsCompressed();
  const int32_t index = GeometryIndex(m_height);
  DvBitmapHeader output = s.geometry[index];
  if (output.width <= 0 || output.height <= 0) {
    output.width = m_width;
    output.height = m_height;
  }
  b.width = decode ? output.width : m_width;
  b.height = decode ? output.height : m_height;
  b.size = decode ? int64_t(m_bytesPerLine) * m_height : m_frameSize;
  b.bitsPerPixel = m_bitsPerPixel;
  b.lineLength = m_bytesPerLine;
  b.isYuv = m_pixelFormat;
  b.compression = m_compression;
  b.frameNumber = frame.GetValue();
  // A header request ends before the range check and any reading, so it succeeds for any frame
  // number and leaves b.valid untouched.
  if (headerOnly) return true;
  if (!decode && b.GetCapacity() < m_frameSize) {
    // The whole frame or none: a compressed buffer grows to the flavour's size.
    auto* compressed = dynamic_cast<CompressedVideoFrameBuffer*>(&b);
    if (compressed == nullptr || !compressed->SetCompressedSize(m_frameSize, true)) {
      LogMessage("DifVideoSource::FillVideoFrameBuffer: FrameBuffer is too small");
      b.valid = false;
      return false;
    }
  } else if (b.GetCapacity() < b.size) {
    // Only logged for a decoded picture: the row count below is cut to what the capacity holds. At
    // 1440 bytes a line, 414720 bytes take 288 rows.
    LogMessage("DifVideoSource::FillVideoFrameBuffer: FrameBuffer is too small");
  }
  const int32_t f = frame.GetValue();
  if (f < 0 || f >= m_header.frameCount) {
    LogMessage("Frame Time is out of range");
    b.valid = false;
    return false;
  }
  // Cleared ahead of the steps that can fail and set again only once the pixels or bytes are in
  // place, so the early returns leave the buffer marked invalid.
  b.valid = false;
  if (decode && !IsDvCompression(m_compression)) return false;
  PerformanceTimer total;
  const uint8_t* bytes = FetchFrame(f);
  if (bytes == nullptr) return false;
  if (!decode) {
    std::memcpy(b.GetData(), bytes, std::size_t(m_frameSize));
    b.size = m_frameSize;
    b.compression = m_compression;
    b.valid = true;
    return true;
  }

  DVDEC3* decoder = nullptr;
  if (m_height == 1080) {
    // The two 1080 decoders differ in coded width: 25 frames a second uses 1440, other rates 1280.
    decoder = s.decoders[GetFrameRate().GetNumerator() == 25 ? k1080At1440 : k1080At1280].get();
  } else if (m_height == 720) {
    decoder = s.decoders[k720p].get();
  } else if (m_height == 576) {
    // DV25 and DV50 have the same picture size, so the frame size tells them apart: 288000 bytes
    // is twice a PAL DV25 frame, as 240000 is twice an NTSC one.
    if (m_frameSize == 288000) decoder = s.decoders[kPalDv50].get();
    else if (debugflags::DvUseMainc.IsOn() && s.decoders[kPal7]) decoder = s.decoders[kPal7].get();
    else decoder = s.decoders[kPal3].get();
  } else {
    decoder = s.decoders[m_frameSize == 240000 ? kNtscDv50 : kNtsc3].get();
  }
  if (decoder == nullptr) return false;
  const int32_t W = output.width;
  const int32_t pitch = b.bufferLineLength > 0 ? b.bufferLineLength : W * 2;
  const int32_t capacityRows = int32_t(std::min<int64_t>(b.GetCapacity() / std::max(pitch, 1), INT32_MAX));
  const int32_t rows = std::min(b.bufferRows > 0 ? b.bufferRows : output.height, capacityRows);
  const int32_t height = std::min(output.height, rows);
  // The widest picture the buffer's lines hold.
  const int32_t bufferWidth = std::min(b.bufferWidth > 0 ? b.bufferWidth : W,
                                       b.bufferBitsPerPixel == 20 ? pitch / 16 * 6 : pitch / 2);
  uint8_t* pixels = b.GetData();
  const uint8_t* picture = nullptr;
  int32_t pictureSize = 0;
  void* handle = nullptr;
  int32_t result = -1;
  // A buffer that holds the whole 8-bit picture takes it straight from the decoder,
  // stretched as it is packed; otherwise the decoder's picture is copied, stretched or
  // converted into it below.
  bool direct = b.bufferBitsPerPixel != 20 && bufferWidth >= W && height == output.height && pitch >= W * 2;
  PerformanceTimer decodeTimer;
  try {
    if (direct) {
      result = decoder->DecodeInto(bytes, m_frameSize, pixels, pitch, W, height, true);
      // The decoder declined to write into the caller's buffer, which is not a failure: clearing
      // the flag sends the frame through Decode and the copying paths below.
      if (result == DVDEC3::kNotThisWay) direct = false;
    }
    if (!direct) result = decoder->Decode(bytes, m_frameSize, &picture, &pictureSize, &handle);
  } catch (...) {
    LogMessage("ConstantSizeVideoSource::FillVideoFrameBuffer - caught an exception with dvDecoder");
    result = -1;
  }
  s.decodeTimes.Add(int32_t(decodeTimer.ElapsedMilliseconds()));
  if (result != 0 || (!direct && picture == nullptr)) {
    // No picture of this frame: the buffer is not left holding another one.
    LogMessage("ConstantSizeVideoSource::FillVideoFrameBuffer - dvDecoder->decode failed");
    decoder->ReleaseOutput(&handle);
    return false;
  }
  if (direct) {
    // Written whole by the decoder.
  } else if (decoder->IsOutputBottomUp()) {
    // A 10-bit line packs 6 pixels into 16 bytes, so a pitch of 1920 holds 720 pixels; an 8-bit
    // line takes 2 bytes a pixel.
    const int32_t width = std::min({W, bufferWidth, b.bufferBitsPerPixel == 20 ? pitch / 16 * 6 : pitch / 2});
    if (b.bufferBitsPerPixel == 20) {
      // Stored lines run from the bottom up, so a buffer with fewer rows skips the first stored
      // ones and keeps the top of the picture: for 480 rows of 576, 96 lines are passed over.
      ConvertYUV422To10Bit(W * 2, width, height, picture + std::size_t(output.height - height) * W * 2, pixels, pitch, 1);
    } else {
      // The last stored line is the first picture line.
      CopyFlipped(height, picture + std::size_t(output.height - height) * W * 2, W * 2, pixels, pitch, width);
    }
  } else {
    // High-definition DV is coded narrower than it is shown (1280 or 1440 of 1920,
    // 960 of 1280): each line is stretched to the full width, for 10-bit buffers too.
    const int32_t L = decoder->GetCodedWidth();
    // Integer tests for the two stretch ratios. 1280 to 1920 gives 640 on both sides here; 1440 to
    // 1920 gives 480 and 960 to 1280 gives 320 in the next test. If neither holds, lines are
    // copied unstretched.
    const bool twoToThree = L != W && W / 3 == L / 2;
    const bool threeToFour = L != W && L / 3 == W / 4;
    const auto stretch = [&](uint8_t* to, int32_t toWidth, int32_t toPitch) {
      if (twoToThree) CheapResizeUYVY422_2To3(height, L, picture, height, W * 2, to, toWidth, toPitch);
      else CheapResizeUYVY422_3To4(L, height, picture, height, W * 2, to, toWidth, toPitch);
    };
    if (b.bufferBitsPerPixel == 20) {
      const uint8_t* full = picture;
      int32_t shown = L;
      if (twoToThree || threeToFour) {
        // The 10-bit conversion does not stretch, so the widened picture needs a place of its own
        // first. The vector is shared, which the lock held by this fill allows.
        s.stretched.resize(std::size_t(W) * 2 * std::size_t(height));
        stretch(s.stretched.data(), W, W * 2);
        full = s.stretched.data();
        shown = W;
      }
      const int32_t width = std::min({shown, bufferWidth, pitch / 16 * 6});
      ConvertYUV422To10Bit(W * 2, width, height, full, pixels, pitch, 0);
    } else if (twoToThree || threeToFour) {
      stretch(pixels, std::min(W, bufferWidth), pitch);
    } else {
      const int32_t copy = std::min(W * 2, std::min(bufferWidth, W) * 2);
      for (int32_t line = 0; line < height; ++line)
        std::memcpy(pixels + std::size_t(line) * pitch, picture + std::size_t(line) * W * 2, std::size_t(std::min(copy, pitch)));
    }
  }
  if (debugflags::FlipDVFields.IsOn()) SwapFields(pixels, std::size_t(pitch), height);
  // Comes after the last read of picture, which Decode handed out together with this handle.
  decoder->ReleaseOutput(&handle);
  // Replaces the values set at the top with what was really written, which may be narrower or
  // shorter than the stream's picture; compression 0 marks it as decoded.
  b.width = std::min(W, bufferWidth);
  b.height = height;
  b.bitsPerPixel = b.bufferBitsPerPixel == 20 ? 20 : 16;
  b.lineLength = pitch;
  b.size = int64_t(pitch) * height;
  b.compression = 0;
  b.valid = true;
  s.totalTimes.Add(int32_t(total.ElapsedMilliseconds()));
  if (s.totalTimes.GetCount() % 50 == 0 && ConfigCommandLineHas(u"-PlayTest"))
    LogMessage("Total time took - %d, average = %d max time = %d", s.totalTimes.GetLast(), s.totalTimes.GetAverage(),
               s.totalTimes.GetMaximum());
  return true;
}

bool DifVideoSource::GetAudioFormat(DvAudioFormat* format) {
  if (!IsOpen() || format == nullptr) return false;
  std::vector<uint8_t> frame(static_cast<std::size_t>(m_frameSize));
  if (!ReadFrameData(FRAME(0), frame.data())) return false;
  const int32_t samples = DvSamplesPerFrame(frame.data());
  // Only 16-bit audio is reported; a frame without samples or without a known rate counts as
  // having none.
  if (samples == 0 || DvBitsPerSample(frame.data()) != 16 || DvSampleRate(frame.data()) == 0) return false;
  format->channels = m_compression == 5 ? 4 : 2;
  format->sampleRate = DvSampleRate(frame.data());
  format->bitsPerSample = 16;
  format->samplesPerFrame = samples;
  return true;
}

bool DifVideoSource::GetStreamInfo(VideoStreamInfo& info) {
  DvAudioFormat format;
  if (!GetAudioFormat(&format)) return false;
  info.words[0] = format.channels;
  info.words[1] = format.sampleRate;
  info.words[2] = format.bitsPerSample;
  return true;
}

bool DifVideoSource::GetFrameAudio(int32_t frame, int32_t channelPair, int16_t* destination, int32_t capacity,
                                   int32_t* count, int32_t /*option*/) {
  // Zeroed first and filled in only after both channels are read, so a failed call leaves 0.
  if (count != nullptr) *count = 0;
  if (!IsOpen() || destination == nullptr || frame < 0 || frame >= m_header.frameCount) return false;
  std::vector<uint8_t> bytes(static_cast<std::size_t>(m_frameSize));
  if (!ReadFrameData(FRAME(frame), bytes.data())) return false;
  const uint8_t* data = bytes.data();
  int32_t difChannel = 0;
  // A DV50 frame is two DV25-sized halves. Pair 2 becomes pair 0 of the second half, whose blocks
  // are checked with the second-channel bit; pair 1, or pair 2 of another flavour, is refused
  // below.
  if ((m_frameSize == 288000 || m_frameSize == 240000) && channelPair > 1) {
    data += m_frameSize / 2;
    channelPair -= 2;
    difChannel = 1;
  }
  if (channelPair != 0) return false;
  std::unique_ptr<DIF_FrameBase> kind;
  // Dividing by difChannel + 1 gives the bytes left from data. The second half of a 240000-byte
  // frame has 120000, too few for the PAL check, which would read past its end.
  if (m_frameSize / (difChannel + 1) >= dif::kPalFrameSize &&
      (kind = std::make_unique<DIF_DV25PAL>(data, difChannel))->IsValid()) {
  } else if ((kind = std::make_unique<DIF_DV25NTSC>(data, difChannel))->IsValid()) {
  } else {
    return false;
  }
  const int32_t samples = DvSamplesPerFrame(data);
  if (samples < kind->GetMinSamples() || samples > kind->GetMaxSamples()) {
    LogMessage("Error illegal number of samples");
    return false;
  }
  // Interleaved stereo: two samples a sample period.
  if (int64_t(capacity) < int64_t(samples) * 2) {
    LogMessage("Error insufficient buffer size");
    return false;
  }
  // A stride of 2 from destination and from destination + 1 interleaves the channels as left,
  // right, left, right.
  const int32_t left = ReadDvAudioChannel(*kind, 0, destination, samples, 2);
  const int32_t right = ReadDvAudioChannel(*kind, 1, destination + 1, samples, 2);
  if (left != samples || right != samples) return false;
  if (count != nullptr) *count = samples;
  return samples > 0;
}

bool DifVideoSource::GetAudioSamples(void* destination, int64_t start, int32_t count, int32_t channel,
                                     int32_t bytesPerSample, int32_t option) {
  if (!IsOpen() || destination == nullptr || start < 0 || count < 0 || channel < 0 || channel > 3 ||
      (bytesPerSample != 2 && bytesPerSample != 3 && bytesPerSample != 4))
    return false;
  if (m_audioStarts.empty()) m_audioStarts.push_back(0);
  // Room for the largest accepted frame: 1920 samples x 2 channels is 3840.
  std::vector<int16_t> pair(4000);
  auto* out = static_cast<uint8_t*>(destination);
  int64_t position = start;
  const int64_t end = start + count;
  // The frame that holds `position`: the frames' starts are learnt as they are read.
  std::size_t frame = std::size_t(std::upper_bound(m_audioStarts.begin(), m_audioStarts.end(), position) -
                                  m_audioStarts.begin()) - 1;
  while (position < end) {
    // Running past the last frame fails the whole call, although samples before that point have
    // been written.
    if (frame >= std::size_t(m_header.frameCount)) return false;
    int32_t samples = 0;
    // Bit 1 of the channel picks the pair and bit 0 the side within it: channel 3 is the right
    // side of pair 2.
    if (!GetFrameAudio(int32_t(frame), channel & 2, pair.data(), int32_t(pair.size()), &samples, option)) return false;
    const int64_t first = m_audioStarts[frame];
    // Appended only when the next frame's start is still unknown. GetFrameAudio succeeds only with
    // more than 0 samples, so the starts keep rising, as the binary search needs.
    if (frame + 1 == m_audioStarts.size()) m_audioStarts.push_back(first + samples);
    // Copies the overlap of this frame with the request; it is empty for frames that are only
    // walked through to learn their length.
    for (int64_t at = std::max(position, first); at < std::min(end, first + samples); ++at) {
      const int16_t v = pair[std::size_t(at - first) * 2 + std::size_t(channel & 1)];
      uint8_t* to = out + std::size_t(at - start) * std::size_t(bytesPerSample);
      if (bytesPerSample == 4) {
        const float f = float(v) / 32768.0f;
        std::memcpy(to, &f, 4);
      } else if (bytesPerSample == 3) {
        // The 16-bit value fills the upper two bytes, which multiplies it by 256: -2 is stored as
        // 00 FE FF.
        to[0] = 0;
        to[1] = uint8_t(uint16_t(v));
        to[2] = uint8_t(uint16_t(v) >> 8);
      } else {
        to[0] = uint8_t(uint16_t(v));
        to[1] = uint8_t(uint16_t(v) >> 8);
      }
    }
    // The maximum keeps position in place while frames before the requested start are passed.
    position = std::max(position, first + samples);
    ++frame;
  }
  return true;
}
