#include "video/MxfDvFile.h"

#include <algorithm>
#include <cstring>

#include "base/DFile.h"
#include "base/DynamicNames.h"
#include "base/Log.h"
#include "media/store/VVideoFrameBuffer.h"
#include "video/FrameOperations.h"
#include "video/VideoFrameBuffers.h"

namespace {

const DynamicNames g_registration("MxfDvFile", [] { return Ptr<VObject>(new MxfDvFile()); });

/// The DV flavours read here: frame size, picture and compression code.
struct DvFlavour {
  int32_t frameSize;
  int32_t width;
  int32_t height;
  int32_t compression;
  int32_t rateNumerator;
  int32_t rateDenominator;
};
constexpr DvFlavour kFlavours[] = {
    {120000, 720, 480, 1, 30000, 1001},
    {144000, 720, 576, 1, 25, 1},
    {240000, 720, 480, 5, 30000, 1001},
    {288000, 720, 576, 5, 25, 1},
};

}  // namespace

MxfDvFile::MxfDvFile() = default;
MxfDvFile::~MxfDvFile() = default;

bool MxfDvFile::OpenFromMxfFile(const char16_t* path, Ptr<MxfFileReader>& reader, int32_t track, int32_t essence) {
  m_file.reset();
  if (path == nullptr) return false;
  if (!reader) reader = MxfFileReader::Create();
  if (!reader) {
    LogMessage("MxfDvFile::OpenFromMxfFile: no MXF reader");
    return false;
  }
  if (!reader->IsReady() && !reader->Open(path)) return false;
  if (reader->GetEssenceCount(MxfFileReader::kPicture) < 1) return false;
  if ((track == -1 || essence == -1) && !reader->FindTrack(MxfFileReader::kPicture, 0, &track, &essence)) return false;
  if (!reader->IsTrackUsable(track, essence)) return false;
  const int64_t count = reader->GetEditUnitCount(track, essence);
  int64_t offset0 = 0, size0 = 0;
  if (count <= 0 || count > INT32_MAX || !reader->GetOffsetOfEditUnit(track, essence, 0, &offset0, &size0)) {
    LogMessage("MxfDvFile::OpenFromMxfFile: no first frame");
    return false;
  }
  // The flavour from the size of the first frame.
  const DvFlavour* flavour = nullptr;
  for (const DvFlavour& f : kFlavours)
    if (f.frameSize == size0) flavour = &f;
  if (flavour == nullptr) {
    LogMessage("MxfDvFile::OpenFromMxfFile: edit units of %d bytes are no DV frames read here", int(size0));
    return false;
  }
  // One edit-unit size when the second and the last unit sit where it puts them.
  int64_t size = size0;
  if (count > 1) {
    int64_t o1 = 0, s1 = 0, oLast = 0, sLast = 0;
    const bool placed = reader->GetOffsetOfEditUnit(track, essence, 1, &o1, &s1) &&
                        reader->GetOffsetOfEditUnit(track, essence, count - 1, &oLast, &sLast);
    const int64_t stride = o1 - offset0;
    size = placed && stride >= size0 && s1 == size0 && sLast == size0 && oLast == offset0 + (count - 1) * stride
               ? stride
               : 0;
  }
  auto file = std::make_unique<DFile>();
  if (!file->Open(path, 1, true)) return false;
  if (offset0 < 0 || offset0 + size0 > file->GetLength()) {
    LogMessage("MxfDvFile::OpenFromMxfFile: the first frame lies outside the file");
    return false;
  }
  m_file = std::move(file);
  m_unbufferedFile = false;
  m_directReadable = false;
  m_fileName = path;
  m_reader = reader;
  m_track = track;
  m_essence = essence;
  m_editUnitSize = size;
  m_dataStart = offset0;
  m_frameSize = flavour->frameSize;
  m_header = VmuHeader();
  m_header.width = flavour->width;
  m_header.height = flavour->height;
  m_header.bitsPerPixel = 16;
  m_header.lineBytes = flavour->width * 2;
  m_header.isYuv = 1;
  m_header.compression = flavour->compression;
  m_header.frameCount = int32_t(count);
  m_header.frameStride = int32_t(size > 0 ? size : flavour->frameSize);
  m_header.dataOffset = offset0;
  const MxfEditRate rate = reader->GetEditRate(track, essence);
  m_header.rateNumerator = rate.numerator > 0 ? rate.numerator : flavour->rateNumerator;
  m_header.rateDenominator = rate.denominator > 0 ? rate.denominator : flavour->rateDenominator;
  m_width = m_header.width;
  m_height = m_header.height;
  m_bitsPerPixel = 16;
  m_bytesPerLine = m_header.lineBytes;
  m_pixelFormat = 1;
  m_numFrames = m_header.frameCount;
  SetFrameRate(FrameRate(m_header.rateNumerator, m_header.rateDenominator, rate.dropFrame != 0));
  return true;
}

int64_t MxfDvFile::GetFrameOffset(int32_t frame) {
  if (m_editUnitSize > 0) return m_dataStart + int64_t(frame) * m_editUnitSize;
  int64_t offset = 0, size = 0;
  if (!m_reader || !m_reader->GetOffsetOfEditUnit(m_track, m_essence, frame, &offset, &size)) return 0;
  return offset;
}

bool MxfDvFile::ReadFrame(int32_t frame) {
  if (!m_file || frame < 0 || frame >= m_header.frameCount) {
    LogMessage("MxfDvFile: Accessing a frame that doesnt exist %d", frame);
    return false;
  }
  const int64_t offset = GetFrameOffset(frame);
  if (offset <= 0) {
    LogMessage("MxfDvFile: frame %d cannot be placed in the file", frame);
    return false;
  }
  m_frame.resize(std::size_t(m_frameSize));
  if (!ReadRange(offset, m_frame.data(), m_frame.size())) {
    LogMessage("MxfDvFile: frame %d cannot be read", frame);
    return false;
  }
  return true;
}

bool MxfDvFile::ReadFrameData(FRAME frame, void* destination) {
  if (destination == nullptr || !ReadFrame(frame.GetValue())) return false;
  std::memcpy(destination, m_frame.data(), m_frame.size());
  return true;
}

bool MxfDvFile::FillVideoFrameBuffer(Ptr<VVideoFrameBuffer> buffer, FRAME frame, bool headerOnly) {
  if (!buffer || !IsOpen()) return false;
  VVideoFrameBuffer& b = *buffer;
  const int32_t f = frame.GetValue();
  b.width = m_header.width;
  b.height = m_header.height;
  b.bitsPerPixel = 16;
  b.lineLength = m_header.lineBytes;
  b.isYuv = 1;
  b.frameNumber = f;
  b.valid = false;
  if (headerOnly) {
    b.size = b.IsCompressed() ? m_frameSize : int64_t(m_header.lineBytes) * m_header.height;
    b.compression = b.IsCompressed() ? m_header.compression : 0;
    return f >= 0 && f < m_header.frameCount;
  }
  if (!ReadFrame(f)) return false;
  if (b.IsCompressed()) {
    auto* c = dynamic_cast<CompressedVideoFrameBuffer*>(&b);
    if ((c != nullptr && !c->SetCompressedSize(m_frameSize, true)) || b.GetCapacity() < m_frameSize) return false;
    std::memcpy(b.GetData(), m_frame.data(), m_frame.size());
    b.size = m_frameSize;
    b.compression = m_header.compression;
    b.valid = true;
    return true;
  }
  const int32_t pitch = b.bufferLineLength;
  const int64_t rows = pitch > 0 ? std::min<int64_t>(b.bufferRows > 0 ? b.bufferRows : m_header.height,
                                                     b.GetCapacity() / pitch)
                                 : 0;
  if (!m_decompressor || pitch < m_header.width * 2 || rows <= 0) {
    LogMessage("MxfDvFile: no decoder for frame %d", f);
    return false;
  }
  const int32_t lines = int32_t(std::min<int64_t>(rows, m_header.height));
  if (!m_decompressor->Decompress(m_frame.data(), m_frameSize, b.GetData(), pitch, m_header.width, lines)) {
    LogMessage("MxfDvFile: frame %d could not be decoded", f);
    return false;
  }
  b.compression = 0;
  b.height = lines;
  b.size = int64_t(m_header.lineBytes) * lines;
  b.valid = true;
  return true;
}
