/*
 * Maps frames of DV essence inside an MXF file to byte offsets, so that the DV base class can
 * decode them as a stream. Opening probes the first, second and last edit units and chooses
 * between two schemes: computed offsets, or a lookup through the reader for each frame. That
 * choice is held in m_editUnitSize, where 0 means lookup, and it steers the offset, read-ahead and
 * fill methods afterwards. Until an open succeeds, the object behaves as a plain DV file.
 */
#include "video/MxfDvFile.h"

#include <algorithm>

#include "base/DFile.h"
#include "base/DynamicNames.h"
#include "base/Log.h"
#include "media/store/VVideoFrameBuffer.h"

namespace {
const DynamicNames g_registration("MxfDvFile", [] { return Ptr<VObject>(new MxfDvFile()); });
}  // namespace

MxfDvFile::MxfDvFile() = default;
MxfDvFile::~MxfDvFile() = default;

bool MxfDvFile::OpenFromMxfFile(const char16_t* path, Ptr<MxfFileReaderBase>& reader, int32_t track, int32_t essence) {
  if (path == nullptr) return false;
  if (!reader) reader = MxfFileReaderBase::Create();
  if (!reader) {
    LogMessage("MxfDvFile::OpenFromMxfFile: no MXF reader");
    return false;
  }
  if (!reader->IsReady() && !reader->Open(path)) return false;
  if (reader->GetEssenceCount(MxfFileReaderBase::kPicture) < 1) return false;
  // If either value is -1, both are replaced by the first picture track's pair.
  if ((track == -1 || essence == -1) && !reader->FindTrack(MxfFileReaderBase::kPicture, 0, &track, &essence)) return false;
  if (!reader->IsTrackUsable(track, essence)) return false;
  const int64_t count = reader->GetEditUnitCount(track, essence);
  int64_t offset0 = 0, size0 = 0;
  // The count must fit the 32-bit frame counter, and an offset of 0 is refused because
  // GetFrameOffset uses it to mean "not placed".
  if (count <= 0 || count > INT32_MAX || !reader->GetOffsetOfEditUnit(track, essence, 0, &offset0, &size0) ||
      offset0 <= 0 || size0 <= 0) {
    LogMessage("MxfDvFile::OpenFromMxfFile: no first frame");
    return false;
  }
  // The DV stream from the first frame on: its flavour and frame size.
  if (!OpenEssence(path, offset0, -1)) return false;
  const int64_t frameSize = GetDvFrameSize();
  if (size0 < frameSize) {
    LogMessage("MxfDvFile::OpenFromMxfFile: edit units of %d bytes hold no whole DV frame", int(size0));
    m_file.reset();
    return false;
  }
  // One edit-unit size when the second and the last unit sit where it puts them.
  int64_t unit = size0;
  m_frameStride = 0;
  if (count > 1) {
    int64_t o1 = 0, s1 = 0, oLast = 0, sLast = 0;
    const bool placed = reader->GetOffsetOfEditUnit(track, essence, 1, &o1, &s1) &&
                        reader->GetOffsetOfEditUnit(track, essence, count - 1, &oLast, &sLast);
    const int64_t stride = o1 - offset0;
    if (placed) m_frameStride = stride;
    // The stride may exceed the unit size when other data lies between frames. With offset0 1000,
    // stride 150000 and 10 units, the last must start at 1000 + 9 * 150000 = 1351000; otherwise
    // unit becomes 0 and each frame is looked up.
    unit = placed && stride >= frameSize && s1 == size0 && sLast == size0 && oLast == offset0 + (count - 1) * stride
               ? stride
               : 0;
  }
  // Frames of the DV size back to back need no reader to be placed.
  m_framesContiguous = unit == frameSize && size0 == frameSize;
  // A lone unit larger than a DV frame still keeps the reader, though its offset is computed.
  m_reader = m_framesContiguous ? Ptr<MxfFileReaderBase>() : reader;
  m_track = track;
  m_essence = essence;
  m_plainFile = false;
  m_editUnitSize = unit;
  m_dataStart = offset0;
  m_header.frameCount = m_numFrames = int32_t(count);
  const MxfEditRate rate = reader->GetEditRate(track, essence);
  if (rate.numerator > 0 && rate.denominator > 0)
    SetFrameRate(FrameRate(rate.numerator, rate.denominator, rate.dropFrame != 0));
  return true;
}

int64_t MxfDvFile::GetFrameOffset(int32_t frame) const {
  if (m_plainFile) return DifVideoSource::GetFrameOffset(frame);
  // Only the start of the unit is needed, as the DV frame is its first bytes.
  if (m_editUnitSize > 0) return m_dataStart + int64_t(frame) * m_editUnitSize;
  int64_t offset = 0, size = 0;
  if (!m_reader || !m_reader->GetOffsetOfEditUnit(m_track, m_essence, frame, &offset, &size)) return 0;
  return offset;
}

bool MxfDvFile::AllowReadAhead() { return m_plainFile || m_editUnitSize == GetDvFrameSize(); }

bool MxfDvFile::FillVideoFrameBuffer(Ptr<VVideoFrameBuffer> buffer, FRAME frame, bool headerOnly) {
  // Only looked-up offsets can fail this way; out-of-range frames and header-only requests go
  // straight to the base class.
  if (!headerOnly && !m_plainFile && m_editUnitSize == 0 && buffer && frame.GetValue() >= 0 &&
      frame.GetValue() < m_header.frameCount && GetFrameOffset(frame.GetValue()) <= 0) {
    // A frame the reader cannot place is not read from wherever offset 0 is.
    LogMessage("MxfDvFile::FillVideoFrameBuffer: frame %d cannot be placed", frame.GetValue());
    buffer->valid = false;
    return false;
  }
  return DifVideoSource::FillVideoFrameBuffer(buffer, frame, headerOnly);
}
