#include "formats/omf/OMFVideoImportDataSource.h"

#include <algorithm>
#include <cstring>

#include "base/FunctionTimer.h"
#include "base/Log.h"
#include "base/PerformanceTimer.h"
#include "formats/omf/OmfMediaLayer.h"
#include "formats/omf/OmfSessionHolder.h"
#include "platform/DriveTable.h"
#include "platform/WinText.h"
#include "runtime/ConfigSections.h"
#include "video/PixelConversion.h"

namespace {

// The start of a JFIF picture.
bool IsJfifStart(const uint8_t* p) { return p[0] == 0xFF && p[1] == 0xD8 && p[2] == 0xFF && p[3] == 0xE0; }

// Where the second field's picture starts in a frame of two: first in the middle
// quarter of the data, then anywhere after the first byte; 0 when there is none.
int32_t FindSecondField(const uint8_t* data, int32_t count) {
  if (count < 8) return 0;
  const int32_t from = count / 2 - count / 8;
  const int32_t to = std::min(from + count / 4, count - 4);
  for (int32_t i = std::max(from, 1); i < to; ++i)
    if (IsJfifStart(data + i)) return i;
  LogMessage("Performing longer search");
  for (int32_t i = 1; i < count - 4; ++i)
    if (IsJfifStart(data + i)) return i;
  return 0;
}

}  // namespace

omfErr_t ReadOmfMobUIDs(omfUID_t* id, omfObject_t mob, OmfFile* file) {
  if (id == nullptr) return OM_ERR_NULLOBJECT;
  omfErr_t status = omfiMobGetMobID(file, mob, id);
  if (status == OM_ERR_NONE) return status;
  for (const char* property : {"OMFI:MDAT:MobID", "OMFI:SCLP:SourceID"}) {
    std::vector<uint8_t> bytes;
    status = omfsReadRaw(file, mob, property, nullptr, &bytes);
    if (status != OM_ERR_NONE) continue;
    if (bytes.size() != 12) {
      status = OM_ERR_BAD_VALUE;
      continue;
    }
    uint32_t words[3] = {};
    for (int w = 0; w < 3; ++w) omfsExtractValue(file, bytes.data() + 4 * w, 4, &words[w]);
    id->prefix = int32_t(words[0]);
    id->major = words[1];
    id->minor = words[2];
    return OM_ERR_NONE;
  }
  return status;
}

OMFVideoImportDataSource::OMFVideoImportDataSource() = default;

OMFVideoImportDataSource::~OMFVideoImportDataSource() { Close(); }

bool OMFVideoImportDataSource::Fail(const char* text) {
  m_lastError = text;
  LogMessage("OMFVideoImportDataSource: %s", text);
  return false;
}

std::string OMFVideoImportDataSource::GetLastError() {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_lastError;
}

int32_t OMFVideoImportDataSource::GetNumFrames() { return m_frameCount; }

int32_t OMFVideoImportDataSource::GetFramesLeft() { return std::max(0, m_endFrame - m_nextFrame); }

bool OMFVideoImportDataSource::Open(const char16_t* path, int32_t, const ImportRect*, bool) {
  m_geometryValid = false;
  const bool opened = OpenFile(path);
  m_nextFrame = 0;
  m_firstFrame = 0;
  m_endFrame = m_frameCount;
  return opened;
}

bool OMFVideoImportDataSource::GetSourceFileName(char16_t* path) {
  if (path == nullptr) return false;
  std::u16string text = m_path;
  if (text.size() > 259) text.resize(259);
  std::copy(text.begin(), text.end(), path);
  path[text.size()] = 0;
  return true;
}

void OMFVideoImportDataSource::Close() {
  std::lock_guard<std::mutex> hold(m_lock);
  if (m_media != nullptr && omfmMediaClose(m_media) != OM_ERR_NONE) LogMessage("Error closing down media");
  m_media = nullptr;
  m_storedFormat = 8;
  m_outputCode = 8;
  m_lastPixels = nullptr;
  m_lastFrame = -1;
}

bool OMFVideoImportDataSource::OpenFile(const char16_t* path) {
  Close();
  if (path == nullptr) return Fail("no file given");
  const std::string native = plat::DriveTable::Get().ToNative(std::u16string_view(path));
  omfErr_t status = OM_ERR_NONE;
  Ptr<OmfFileHolder> file = native.empty() ? Ptr<OmfFileHolder>() : OpenOmfFileHolder(native, &status);
  if (!file || file->file() == nullptr) {
    LogMessage("Couldnt open requested file");
    LogMessage(" 1***ERROR: %d: %s\n", status, plat::Utf16ToUtf8(path).c_str());
    return Fail("the file cannot be opened as OMF");
  }
  OmfFile* f = file->file();
  int32_t fileMobs = 0;
  for (const omfObject_t mob : omfsAllObjects(f)) {
    omfMobKind_t kind = kUnknownMob;
    if (!omfsIsPropPresent(f, mob, "OMFI:MOBJ:MobID", nullptr) || omfiMobGetKind(f, mob, &kind) != OM_ERR_NONE ||
        kind != kFileMob) {
      continue;
    }
    ++fileMobs;
    const int32_t tracks = omfiMobGetNumTracks(f, mob);
    for (int32_t t = 1; t <= tracks; ++t) {
      omfObject_t track = 0;
      int32_t trackId = 0;
      omfRational_t rate{0, 0};
      if (omfiMobGetNthTrack(f, mob, t, &track) != OM_ERR_NONE ||
          omfiTrackGetInfo(f, mob, track, &rate, 0, nullptr, nullptr, &trackId, nullptr) != OM_ERR_NONE) {
        continue;
      }
      if (rate.denominator > 0 && rate.numerator > 0) m_frameRate = double(rate.numerator) / rate.denominator;
      int16_t pictures = 0, sounds = 0;
      if (omfmGetNumChannels(f, mob, trackId, kOmfDataKindPicture, &pictures) != OM_ERR_NONE) {
        LogMessage("        OMFI_ERR: Missing Media -- Skipping master mob track");
        continue;
      }
      omfmGetNumChannels(f, mob, trackId, kOmfDataKindSound, &sounds);
      if (pictures > 0 && sounds > 0)
        LogMessage(" -- INTERLEAVED MEDIA: %d V channels, %d A channels", pictures, sounds);
      if (pictures == 0 && sounds == 0) LogMessage(" Not an audio track - picture ? ");
      if (pictures > 0 && OpenMedia(f, mob, false, trackId, path)) {
        omfUID_t id;
        if (ReadOmfMobUIDs(&id, mob, f) != OM_ERR_NONE) {
          LogMessage("WARNING - GetMobId() error");
        } else {
          m_mobNTrack.mobPrefix = id.prefix;
          m_mobNTrack.mobMajor = id.major;
          m_mobNTrack.mobMinor = id.minor;
          m_mobNTrack.track = uint16_t(trackId);
        }
        return true;
      }
    }
  }
  if (fileMobs == 0) LogMessage("No Media Data found.\n");
  return Fail("the file holds no picture media we read");
}

bool OMFVideoImportDataSource::OpenMedia(OmfFile* file, omfObject_t mob, bool masterMob,
                                         int32_t trackID, const std::u16string& path) {
  std::lock_guard<std::mutex> hold(m_lock);
  if (m_media != nullptr) omfmMediaClose(m_media);
  m_media = nullptr;
  m_lastPixels = nullptr;
  m_lastFrame = -1;
  m_fullQuality = g_fullQualityAvidJpeg;
  m_descriptorClass.clear();
  if (file == nullptr) return false;
  OmfFile* f = file;
  (void)masterMob;  // the media layer follows a master mob's source chain itself
  OmfVideoMedia* media = nullptr;
  const omfErr_t status = omfmMediaOpen(f, mob, trackID, &media);
  if (status != OM_ERR_NONE) {
    if (status != OM_ERR_MEDIA_NOT_FOUND) LogMessage("            ERROR trying to open media");
    m_lastError = "the picture media cannot be opened";
    return false;
  }
  m_media = media;
  m_descriptorClass = omfmVideoDescriptorClass(media);
  m_path = !path.empty() ? path : plat::DriveTable::Get().ToProgramPath(omfsFilePath(f));
  if (m_path.empty()) m_path = plat::Utf8ToUtf16(omfsFilePath(f));
  int64_t frames = 0;
  omfmGetSampleCount(media, &frames);
  m_frameCount = int32_t(std::min<int64_t>(frames, INT32_MAX));
  omfRational_t rate;
  int32_t bits = 0, pixel = 0;
  if (omfmGetVideoInfo(media, &m_layout, &m_fieldWidth, &m_fieldHeight, &rate, &bits, &pixel) != OM_ERR_NONE) {
    LogMessage(" omfmGetVideoInfo returned error");
    omfmMediaClose(m_media);
    m_media = nullptr;
    return false;
  }
  if (rate.numerator == 2997 && rate.denominator == 100) rate = omfRational_t{30000, 1001};
  if (rate.denominator != 0 && rate.numerator > 0) m_frameRate = double(rate.numerator) / rate.denominator;
  if (pixel == kOmfPixelYUV) {
    m_storedFormat = bits == 24 ? 3 : 0;
    m_bytesPerPixel = bits == 24 ? 3 : 2;
    m_outputCode = 8;
  }
  RefreshGeometry();
  if (omfmGotoFrameNumber(media, 1) != OM_ERR_NONE) return false;
  m_nextFrame = 0;
  m_firstFrame = 0;
  m_endFrame = m_frameCount;
  return true;
}

// The picture inside the stored one. Two separate fields with the full-quality setting
// on give a frame of both, interleaved; with it off the first field. A stored picture
// of one image (a full frame) is the picture whatever the setting.
void OMFVideoImportDataSource::RefreshGeometry() {
  m_fullQuality = g_fullQualityAvidJpeg;
  m_geometryValid = true;
  if (m_media == nullptr) return;
  const bool twoFields = m_layout == kOmfSeparateFields;
  m_width = m_fieldWidth;
  m_height = twoFields && m_fullQuality ? 2 * m_fieldHeight : m_fieldHeight;
  m_xOffset = 0;
  m_lineOffset = 0;
  int32_t rect[4] = {};
  if (omfmGetVideoInfoArray(m_media, kOmfVideoOpSampledRect, rect) != OM_ERR_NONE) return;
  m_xOffset = rect[0];
  if (twoFields && m_fullQuality) {
    m_width = rect[2];
    m_height = 2 * rect[3];
    m_lineOffset = 2 * rect[1];
  } else if (twoFields) {
    m_height = m_fieldHeight - rect[1];
    m_lineOffset = rect[1];
  } else {
    m_width = rect[2];
    m_height = rect[3];
    m_lineOffset = rect[1];
  }
}

void OMFVideoImportDataSource::RefreshIfNeeded() {
  if (!m_geometryValid || m_fullQuality != g_fullQualityAvidJpeg) RefreshGeometry();
}

int32_t OMFVideoImportDataSource::GetWidth() {
  std::lock_guard<std::mutex> hold(m_lock);
  RefreshIfNeeded();
  return m_width;
}

int32_t OMFVideoImportDataSource::GetHeight() {
  std::lock_guard<std::mutex> hold(m_lock);
  RefreshIfNeeded();
  return m_height;
}

int32_t OMFVideoImportDataSource::GetLineOffset() {
  std::lock_guard<std::mutex> hold(m_lock);
  RefreshIfNeeded();
  return m_lineOffset;
}

int32_t OMFVideoImportDataSource::OutputBytesPerPixel(int32_t pixelFormat) const {
  switch (pixelFormat) {
    case 5: return 3;
    case 6: return 4;
    case 3: return m_media != nullptr && omfmIsCompressedVideo(m_media) ? 3 : m_bytesPerPixel;
    default: return 2;
  }
}

int32_t OMFVideoImportDataSource::GetBytesPerLine() {
  std::lock_guard<std::mutex> hold(m_lock);
  RefreshIfNeeded();
  return m_fieldWidth * OutputBytesPerPixel(m_outputCode == 8 ? 0 : m_outputCode);
}

bool OMFVideoImportDataSource::SupportsFormat(int32_t pixelFormat) {
  return pixelFormat == 0 || pixelFormat == 3 || pixelFormat == 5 || pixelFormat == 6;
}

int32_t OMFVideoImportDataSource::GetFormatVariant() { return g_fullQualityAvidJpeg ? 0 : 2; }

bool OMFVideoImportDataSource::IsCompressed() const { return m_media != nullptr && omfmIsCompressedVideo(m_media); }

void OMFVideoImportDataSource::SetRange(int32_t first, int32_t last) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_firstFrame = first;
  m_endFrame = last;
  m_nextFrame = first;
}

bool OMFVideoImportDataSource::SetOutputFormat(int32_t pixelFormat) {
  const bool quality = g_fullQualityAvidJpeg;
  if (pixelFormat == m_outputCode && quality == m_fullQuality && quality == m_formatQuality && m_geometryValid)
    return true;
  if (m_media == nullptr) return false;
  if (quality != m_fullQuality || !m_geometryValid) RefreshGeometry();
  omfVideoMemOp_t ops[4];
  ops[0].opcode = kOmfVideoOpFrameLayout;
  ops[0].operand[0] = m_fullQuality ? kOmfMemFullFrame : kOmfMemOneField;
  ops[1].opcode = kOmfVideoOpPixelFormat;
  ops[1].operand[0] = pixelFormat == 5 || pixelFormat == 6 ? kOmfPixelRGB : kOmfPixelYUV;
  if (pixelFormat == 5 || pixelFormat == 6) {
    ops[2].opcode = kOmfVideoOpRgbCompSizes;
    ops[2].operand[0] = ops[2].operand[1] = ops[2].operand[2] = 8;
    ops[2].operand[3] = pixelFormat == 6 ? 8 : 0;
  }
  if (omfmSetVideoMemFormat(m_media, ops) != OM_ERR_NONE) {
    LogMessage("Error converting omf video format");
    return false;
  }
  m_outputCode = pixelFormat;
  m_formatQuality = m_fullQuality;
  return true;
}

const uint8_t* OMFVideoImportDataSource::ReadFrame(int32_t frame, int32_t pixelFormat) {
  if (!SetOutputFormat(pixelFormat)) return nullptr;
  if (omfmGotoFrameNumber(m_media, int64_t(frame) + 1) != OM_ERR_NONE) return nullptr;
  int64_t bytes = 0;
  const omfErr_t sized = omfmGetSampleFrameSize(m_media, int64_t(frame) + 1, &bytes);
  const bool compressed = omfmIsCompressedVideo(m_media);
  if (sized != OM_ERR_NONE || bytes <= 0 || (compressed && bytes > 2 * kMaxFieldBytes)) {
    LogMessage("OMFVideoImportDataSource: frame %d of %lld bytes is refused", frame, (long long)bytes);
    m_lastError = "the frame is larger than the frames read or cannot be sized";
    return nullptr;
  }
  m_read.resize(size_t(bytes));
  int32_t framesRead = 0, bytesRead = 0;
  if (omfmReadDataSamples(m_media, 1, int32_t(bytes), m_read.data(), &framesRead, &bytesRead) != OM_ERR_NONE ||
      framesRead != 1) {
    m_lastError = "the frame cannot be read";
    return nullptr;
  }
  ++m_framesRead;
  if (compressed) return DecodeJpeg(bytesRead, pixelFormat);

  const int32_t rowBytes = m_fieldWidth * OutputBytesPerPixel(pixelFormat);
  const int64_t lines = bytesRead / std::max(rowBytes, 1);
  if (m_lineOffset + m_height > lines) {
    m_lastError = "the frame is smaller than its picture";
    return nullptr;
  }
  uint8_t* picture = m_read.data() + int64_t(m_lineOffset) * rowBytes;
  switch (pixelFormat) {
    case 6:
      SwapRedBlue32(m_read.data(), size_t(bytesRead));
      return picture;
    case 5:
      SwapRedBlue24(m_read.data(), size_t(bytesRead));
      return picture;
    case 0:
      if (m_storedFormat != 3) return picture;
      // 4:4:4 to 4:2:2, each pair taking the chroma of its first pixel.
      m_output.resize(size_t(m_fieldWidth) * 2 * size_t(m_height));
      PackYUV444ToUYVY(m_fieldWidth, m_height, picture, m_fieldWidth * 3, m_output.data(), m_fieldWidth * 2, true);
      return m_output.data();
    default:
      return picture;
  }
}

const uint8_t* OMFVideoImportDataSource::DecodeJpeg(int32_t bytes, int32_t pixelFormat) {
  const int32_t bpp = pixelFormat == 0 ? 2 : pixelFormat == 6 ? 4 : 3;
  const int32_t pitch = m_fieldWidth * bpp;
  const bool interleave = m_layout == kOmfSeparateFields && m_fullQuality;
  const int32_t lines = interleave ? 2 * m_fieldHeight : m_fieldHeight;
  m_output.resize(size_t(pitch) * size_t(lines));
  const uint8_t* data = m_read.data();
  bool decoded = false;
  std::string why;
  if (interleave) {
    const int32_t second = FindSecondField(data, bytes);
    if (second > 0) {
      if (second > kMaxFieldBytes || bytes - second > kMaxFieldBytes) {
        m_lastError = "a field is larger than the fields read";
        LogMessage("OMFVideoImportDataSource: a field of more than %lld bytes is refused", (long long)kMaxFieldBytes);
        return nullptr;
      }
      decoded = m_decoder.Decode(data, second, m_output.data(), 2 * pitch, m_fieldWidth, m_fieldHeight, bpp, &why) &&
                m_decoder.Decode(data + second, bytes - second, m_output.data() + pitch, 2 * pitch, m_fieldWidth,
                                 m_fieldHeight, bpp, &why);
    } else {
      // One picture for both fields: its lines stand for the missing field's too.
      decoded = m_decoder.Decode(data, bytes, m_output.data(), 2 * pitch, m_fieldWidth, m_fieldHeight, bpp, &why);
      for (int32_t y = 0; decoded && y < m_fieldHeight; ++y)
        std::memcpy(m_output.data() + (2 * int64_t(y) + 1) * pitch, m_output.data() + 2 * int64_t(y) * pitch,
                    size_t(pitch));
    }
  } else {
    decoded = m_decoder.Decode(data, bytes, m_output.data(), pitch, m_fieldWidth, m_fieldHeight, bpp, &why);
  }
  if (!decoded) {
    m_lastError = "the JPEG picture cannot be decoded: " + why;
    LogMessage("OMFVideoImportDataSource: frame of %s: %s", m_mobNTrack.ToString().c_str(), why.c_str());
    return nullptr;
  }
  if (m_lineOffset + m_height > lines) return nullptr;
  return m_output.data() + int64_t(m_lineOffset) * pitch;
}

const uint8_t* OMFVideoImportDataSource::GetNextFrameVideo(int32_t pixelFormat) {
  std::lock_guard<std::mutex> hold(m_lock);
  if (m_media == nullptr || m_endFrame - m_nextFrame <= 0 || m_nextFrame < 0 || m_nextFrame >= m_frameCount)
    return nullptr;
  if (!SupportsFormat(pixelFormat)) return nullptr;
  FunctionTimer timer("OMF GetNextFrame", 10);
  const int32_t frame = m_nextFrame++;
  const uint8_t* pixels = ReadFrame(frame, pixelFormat);
  m_lastPixels = pixels;
  m_lastFrame = pixels != nullptr ? frame : -1;
  m_lastCode = pixelFormat;
  m_lastQuality = m_fullQuality;
  return pixels;
}

const uint8_t* OMFVideoImportDataSource::GetVideoFrameWanted(int32_t frame, int32_t pixelFormat) {
  std::lock_guard<std::mutex> hold(m_lock);
  if (m_media == nullptr || frame < 0 || frame >= m_frameCount || !SupportsFormat(pixelFormat)) return nullptr;
  // The frame last read, in the same format, is still in this source's buffers.
  if (m_lastPixels != nullptr && frame == m_lastFrame && pixelFormat == m_lastCode &&
      m_lastQuality == g_fullQualityAvidJpeg) {
    return m_lastPixels;
  }
  PerformanceTimer timer;
  const uint8_t* pixels = ReadFrame(frame, pixelFormat);
  const int64_t ms = timer.ElapsedMilliseconds();
  m_lastPixels = pixels;
  m_lastFrame = pixels != nullptr ? frame : -1;
  m_lastCode = pixelFormat;
  m_lastQuality = m_fullQuality;
  if (pixels == nullptr) return nullptr;
  m_readMsMin = m_reads == 0 ? ms : std::min(m_readMsMin, ms);
  m_readMsMax = std::max(m_readMsMax, ms);
  m_readMsTotal += ms;
  if (++m_reads % 1000 == 0)
    LogMessage("read omf took %lld ms average = %d", (long long)ms, int32_t(m_readMsTotal / m_reads));
  return pixels;
}

bool OMFVideoImportDataSource::GetFrameFileOffset(int32_t frame, uint64_t* offset, uint64_t* length) {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_media != nullptr && omfmGetFrameFileOffset(m_media, int64_t(frame) + 1, offset, length) == OM_ERR_NONE;
}
