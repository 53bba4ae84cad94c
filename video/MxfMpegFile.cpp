/*
 * Checks the picture track of an MXF file, works out where its frames lie, and then answers where
 * a given frame starts and how long it is. Opening fills the layout members first, hands the file
 * and a header still without a picture size to the base class, and decodes frame 0 to learn that
 * size. Size queries rest on those members, so a successful open has to come first. In an uneven
 * layout, the places found are shared between callers through atomics.
 */
#include "video/MxfMpegFile.h"

#include <algorithm>
#include <mutex>

#include "base/DFile.h"
#include "base/DynamicBuffer.h"
#include "base/DynamicNames.h"
#include "base/Log.h"
#include "video/MpegDecompressor.h"

namespace {
// Constructed during static initialisation; the lambda makes a new object on each call.
const DynamicNames g_registration("MxfMpegFile", [] { return Ptr<VObject>(new MxfMpegFile()); });
}  // namespace

MxfMpegFile::MxfMpegFile() = default;
MxfMpegFile::~MxfMpegFile() = default;

bool MxfMpegFile::OpenFromMxfFile(const char16_t* path, Ptr<MxfFileReaderBase>& reader, int32_t track,
                                  int32_t essence) {
  if (path == nullptr) return false;
  // `reader` is a reference, so a reader created here reaches the caller even when a later check
  // fails.
  if (!reader) reader = MxfFileReaderBase::Create();
  if (!reader) {
    LogMessage("MxfMpegFile::OpenFromMxfFile: no MXF reader");
    return false;
  }
  // A reader that is already ready is not opened again, so it must already stand on the file at
  // `path`: its offsets are applied to the DFile opened from that path below.
  if (!reader->IsReady() && !reader->Open(path)) return false;
  if (reader->GetEssenceCount(MxfFileReaderBase::kPicture) < 1) return false;
  // One -1 is enough to have both numbers replaced by the search.
  if (track == -1 || essence == -1) {
    if (!reader->FindTrack(MxfFileReaderBase::kPicture, 0, &track, &essence)) return false;
  }
  if (!reader->IsTrackUsable(track, essence)) return false;
  auto file = std::make_unique<DFile>();
  if (!file->Open(path, 1 | 0x10, true)) return false;
  const MxfEditRate rate = reader->GetEditRate(track, essence);
  const int64_t count = reader->GetEditUnitCount(track, essence);
  if (count <= 0 || count > CompressedVideoHeader::kMaxFrames) {
    LogMessage("MxfMpegFile::OpenFromMxfFile: %d edit units", int(std::min<int64_t>(count, INT32_MAX)));
    return false;
  }
  const int32_t pattern = reader->GetMpegPattern(track, essence);
  if (MxfFileReaderBase::IsLongGopPattern(pattern)) {
    LogMessage("MxfMpegFile::OpenFromMxfFile: long-GOP essence (pattern %d) is not read here", pattern);
    return false;
  }
  const int32_t frames = int32_t(count);

  // Where the frames lie.
  int64_t offset0 = 0, size0 = 0, offset1 = 0, size1 = 0;
  if (!reader->GetOffsetOfEditUnit(track, essence, 0, &offset0, &size0) || size0 <= 0) {
    LogMessage("MxfMpegFile::OpenFromMxfFile: no first frame");
    return false;
  }
  // Size -1 can never equal `size0`, which is positive here, so an unplaced second frame rules out
  // both fixed-layout tests below.
  if (frames > 1 && !reader->GetOffsetOfEditUnit(track, essence, 1, &offset1, &size1)) size1 = -1;
  bool fixed = false;
  int64_t lastOffset = offset0, lastSize = size0;
  // With a single picture essence and no sound, a sample of the first ten frames is enough to take
  // the layout as fixed, without asking for the last frame.
  if (frames > 1 && size1 == size0 && offset1 == offset0 + size0 && MxfFileReaderBase::IsIntraOnlyPattern(pattern) &&
      reader->GetEssenceCount(MxfFileReaderBase::kPicture) == 1 && reader->GetEssenceCount(MxfFileReaderBase::kSound) == 0) {
    // Frames 2 to 9 must each start where the one before ended, at the same size.
    fixed = true;
    int64_t previousEnd = offset1 + size1;
    for (int32_t f = 2; f < std::min(frames, 10) && fixed; ++f) {
      int64_t o = 0, s = 0;
      fixed = reader->GetOffsetOfEditUnit(track, essence, f, &o, &s) && o == previousEnd && s == size0;
      previousEnd = o + s;
    }
    // Computed, not asked: with 100 frames of 250000 bytes the last one starts 24750000 bytes
    // after the first.
    if (fixed) lastOffset = offset0 + int64_t(frames - 1) * size0;
  }
  // Second way to a fixed layout, for files that did not meet the conditions above: the last frame
  // must lie exactly (frames - 1) sizes after the first and have the same size. A file of one
  // frame stays non-fixed, which costs nothing because frame 0 is answered from the first offset
  // and size.
  if (!fixed && frames > 1) {
    if (!reader->GetOffsetOfEditUnit(track, essence, frames - 1, &lastOffset, &lastSize)) {
      lastOffset = -1;
      lastSize = 0;
    }
    fixed = size0 > 0 && size1 == size0 && lastSize == size0 && lastOffset != -1 &&
            lastOffset - offset0 == int64_t(frames - 1) * size0;
  }
  m_fixedLayout = fixed;
  m_firstOffset = offset0;
  m_firstSize = size0;
  m_stride = frames > 1 ? offset1 - offset0 : size0;
  m_frameCount = frames;
  if (lastOffset == -1) {
    LogMessage("MxfMpegFile::OpenFromMxfFile: Error: Illegal value for offsetlast");
    m_endOfData = file->GetLength();
  } else {
    // A file cut short ends before its last frame should; the smaller value makes
    // GetCompressedFrameSize turn down frames that reach past the real end.
    m_endOfData = std::min(lastOffset + lastSize, file->GetLength());
  }
  if (m_endOfData <= offset0) {
    LogMessage("MxfMpegFile::OpenFromMxfFile: no frame data in the file");
    return false;
  }
  m_reader = reader;
  m_track = track;
  m_essence = essence;
  // A fixed layout computes its offsets and needs no table. Otherwise the entries start with
  // offset 0, which stands for "ask the reader".
  m_placements.reset(fixed ? nullptr : new Placement[std::size_t(frames) + 1]);

  CompressedVideoHeader h;
  h.bitsPerPixel = 16;
  h.isYuv = 1;
  h.compression = 4;
  h.frameCount = frames;
  h.rateNumerator = rate.numerator;
  h.rateDenominator = rate.denominator;
  h.dataOffset = offset0;
  h.indexOffset = m_endOfData;
  // Width and height are not yet known in this header; SetHeader passes them on once the first
  // frame has been decoded. `file` is empty after the move.
  AdoptFile(std::move(file), path, h);

  // The first frame, decoded once, gives the picture size.
  Ptr<MpegDecompressor> decompressor = MpegDecompressor::GetShared();
  m_decompressor = decompressor;
  DynamicBuffer bytes;
  int32_t size = 0;
  int32_t width = 0, height = 0;
  if (ReadCompressedFrame(0, bytes, false, &size)) {
    // The size of this picture, not of one another source decodes meanwhile.
    std::lock_guard<std::recursive_mutex> hold(MpegProcessLock());
    if (decompressor->Decompress(bytes.GetData(), size, nullptr, 0, 0, 0)) {
      width = decompressor->GetDecodedWidth();
      height = decompressor->GetDecodedHeight();
    }
  }
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide || width % 2 != 0) {
    LogMessage("MxfMpegFile::OpenFromMxfFile: the first frame gives no picture size");
    // The file was adopted before the trial decode, so a failure here must take it back: no file,
    // an empty header and no reader.
    AdoptFile(nullptr, u"", CompressedVideoHeader());
    m_reader = nullptr;
    return false;
  }
  h.width = width;
  h.height = height;
  SetHeader(h);
  return true;
}

// Takes the place from the fixed layout, the kept table or the reader, in that order, then checks
// it against the data range. `offset` may be null; otherwise it is written on every path, failures
// included, so only the return value tells whether the frame can be read.
int32_t MxfMpegFile::GetCompressedFrameSize(int32_t frame, int64_t* offset) {
  int64_t at = m_firstOffset, size = m_firstSize;
  if (frame < 0 || frame >= m_frameCount) {
    LogMessage("MxfMpegFile::GetCompressedFrameSize: illegal frame");
    if (offset != nullptr) *offset = at;
    return 0;
  }
  if (m_fixedLayout) {
    at = m_firstOffset + int64_t(frame) * m_firstSize;
  } else if (frame != 0) {
    if (!m_reader) {
      LogMessage("MxfMpegFile::GetCompressedFrameSize: require file");
      if (offset != nullptr) *offset = at;
      return -1;
    }
    Placement& p = m_placements[std::size_t(frame)];
    // The acquire load pairs with the release store below: a thread that sees a nonzero offset
    // also sees the size stored before it, which is why the size can be loaded relaxed. Two
    // threads may both find 0 and both ask the reader; each then stores its own answer.
    at = p.offset.load(std::memory_order_acquire);
    size = p.size.load(std::memory_order_relaxed);
    if (at == 0) {
      // A failed lookup is not kept, so the next request for this frame asks again.
      if (!m_reader->GetOffsetOfEditUnit(m_track, m_essence, frame, &at, &size)) {
        // No picture of another frame in its place: the frame is not read.
        LogMessage("MxfMpegFile::GetCompressedFrameSize: GetOffsetOfEditUnit fail");
        if (offset != nullptr) *offset = m_firstOffset;
        return -1;
      }
      if (at == -1) {
        LogMessage("MxfMpegFile::GetCompressedFrameSize: Error: Illegal value for offset");
        // The place is estimated from the distance between the first two frames: first offset 8192
        // and stride 250000 put frame 3 at 758192. The estimate is kept like a real answer.
        at = m_firstOffset + int64_t(frame) * m_stride;
        size = m_firstSize;
      }
      // The size goes first; storing the offset is what publishes the entry.
      p.size.store(size, std::memory_order_relaxed);
      p.offset.store(at, std::memory_order_release);
    }
  }
  if (offset != nullptr) *offset = at;
  // Each frame with its own size, inside the essence data.
  if (size <= 0 || at < m_firstOffset || at + size > m_endOfData) return -1;
  return int32_t(std::min<int64_t>(size, INT32_MAX));
}
