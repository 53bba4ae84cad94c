/*
 * Opens a movie through an import data source and delivers its frames in the pixel layout the
 * caller's buffer asks for. SetFilename, AttachDataSource and OpenFromOmfMedia are the ways in:
 * each leaves an open source in m_source and its size, rate and length in the members.
 * FillVideoFrameBuffer then picks a layout the source supports, fetches the frame, converts it if
 * needed and copies it with cropping. These methods share m_lock, so a source cannot be swapped in
 * the middle of a fill.
 */
#include "formats/foreign/ImporterVideoSource.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>

#include "base/DebugFlags.h"
#include "base/DynamicNames.h"
#include "base/Log.h"
#include "base/SDebug.h"
#include "formats/foreign/AVIFILTIN.h"
#include "formats/foreign/QTImportDataSource.h"
#include "formats/foreign/SequentialBitmapImporter.h"
#include "formats/omf/OMFVideoImportDataSource.h"
#include "media/store/VVideoFrameBuffer.h"
#include "platform/WinText.h"
#include "runtime/VUI.h"
#include "video/PixelConversion.h"

namespace {


const DynamicNames g_registration("ImporterVideoSource", &ImporterVideoSource::Create);

}  // namespace

ImporterVideoSource::ImporterVideoSource() = default;

ImporterVideoSource::~ImporterVideoSource() = default;

Ptr<VObject> ImporterVideoSource::Create() { return Ptr<VObject>(new ImporterVideoSource()); }

const char* ImporterVideoSource::ChooseImporter(const char16_t* path) {
  std::u16string name = path != nullptr ? path : u"";
  const size_t slash = name.find_last_of(u"\\/");
  const size_t dot = name.find_last_of(u'.');
  std::u16string extension;
  // A dot counts only after the last separator: "C:\clips.v2\shot" has no extension and goes to
  // "DirectShow", while "A.MOV" is lowered to ".mov" and goes to "Quicktime".
  if (dot != std::u16string::npos && (slash == std::u16string::npos || dot > slash)) extension = name.substr(dot);
  for (char16_t& c : extension)
    if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
  if (extension == u".mov" || extension == u".mp4") return "Quicktime";
  if (extension == u".omf") return "OMF";
  if (extension == u".bmp" || extension == u".cin") return "Sequence";
  return "DirectShow";
}

// Each name ChooseImporter can answer needs its branch here, because SetFilename relies on the
// result not being null.
std::unique_ptr<VAVImportDataSource> ImporterVideoSource::MakeDataSource(const char16_t* path) {
  const std::string importer = ChooseImporter(path);
  if (importer == "Quicktime") return std::make_unique<QTImportDataSource>();
  if (importer == "Sequence") return std::make_unique<SequentialBitmapImporter>();
  if (importer == "OMF") return std::make_unique<OMFVideoImportDataSource>();
  if (importer == "DirectShow") return std::make_unique<AVIFILTIN>();
  return nullptr;
}

// Rates that come from a double are only near the true value: 29.97 lies inside the first window
// and becomes 30000/1001, while an exact 30 or 24 passes unchanged. The zero denominator is turned
// away before the division.
FrameRate ImporterVideoSource::SnapFrameRate(const FrameRate& rate) {
  if (rate.GetDenominator() == 0) return rate;
  const double r = double(rate.GetNumerator()) / rate.GetDenominator();
  if (r > 29.96 && r < 29.98) return FrameRate(30000, 1001);
  if (r > 23.97 && r < 23.99) return FrameRate(24000, 1001);
  if (r > 59.93 && r < 59.95) return FrameRate(60000, 1001);
  return rate;
}

void ImporterVideoSource::SetKnownFormat(double duration, double rate, int32_t frames, bool noAudio, bool mpeg) {
  m_presetDuration = duration;
  m_presetRate = rate;
  m_presetFrames = frames;
  m_presetNoAudio = noAudio;
  m_presetMpeg = mpeg;
  // Nothing resets this flag, so the preset applies to each later SetFilename until other values
  // replace it.
  m_presetGiven = true;
}

bool ImporterVideoSource::GetFilename(char16_t* path) {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_source != nullptr && m_source->GetSourceFileName(path);
}

bool ImporterVideoSource::SetFilename(const char16_t* path) {
  std::lock_guard<std::mutex> hold(m_lock);
  const std::string importer = ChooseImporter(path);
  // The new source stays local until an open succeeds, so a failed or throwing open leaves the
  // previous source and its description in use.
  std::unique_ptr<VAVImportDataSource> source = MakeDataSource(path);
  if (m_presetGiven)
    source->SetKnownFormat(m_presetDuration, m_presetRate, m_presetFrames, m_presetNoAudio, m_presetMpeg);
  try {
    // Format 0 (8-bit 4:2:2) is tried first and format 6 (32-bit BGRA) only when that is refused;
    // the flag and depth set here tell later fills which one was opened.
    if (source->Open(path, 0, nullptr, true)) {
      m_isYuv = 1;
      m_bitsPerPixel = 16;
    } else if (source->Open(path, 6, nullptr, true)) {
      m_isYuv = 0;
      m_bitsPerPixel = 32;
    } else {
      LogMessage("ImporterVideoSource::SetFilename - cannot open %s: %s", plat::Utf16ToUtf8(path).c_str(),
                 source->GetLastError().c_str());
      return false;
    }
  } catch (const std::exception&) {
    LogMessage("ImporterVideoSource::SetFilename - Caught an exception");
    return false;
  }
  m_source = std::move(source);
  m_importerName = importer;
  return TakeDescription();
}

bool ImporterVideoSource::AttachDataSource(std::unique_ptr<VAVImportDataSource> source, const char* importerName) {
  std::lock_guard<std::mutex> hold(m_lock);
  if (!source) return false;
  // The source arrives already open, so its layout is asked for instead of being tried out as in
  // SetFilename.
  m_isYuv = source->SupportsFormat(0) ? 1 : 0;
  m_bitsPerPixel = m_isYuv ? 16 : 32;
  m_source = std::move(source);
  m_importerName = importerName;
  return TakeDescription();
}

bool ImporterVideoSource::OpenFromOmfMedia(OmfFile* file, uint32_t mob, bool masterMob, int32_t trackID,
                                           const std::u16string& path) {
  auto source = std::make_unique<OMFVideoImportDataSource>();
  // The open runs before the lock is taken, so fills from the current source can go on meanwhile,
  // and a failure changes no member.
  if (!source->OpenMedia(file, mob, masterMob, trackID, path)) return false;
  std::lock_guard<std::mutex> hold(m_lock);
  m_width = source->GetWidth();
  m_height = source->GetHeight();
  m_bytesPerLine = source->GetBytesPerLine();
  m_isYuv = 1;
  m_bitsPerPixel = 16;
  m_formatVariant = 0;
  m_numFrames = source->GetNumFrames();
  FrameRate rate;
  rate.FromDouble(std::trunc(source->GetFrameRate() * 100) / 100);
  m_frameRate = SnapFrameRate(rate);
  m_source = std::move(source);
  m_importerName = "OMF";
  SetOnline(true);
  return true;
}

// Expects m_lock to be held and m_source to be set. A start timecode in the source replaces
// m_firstFrame; without one the earlier value stays.
bool ImporterVideoSource::TakeDescription() {
  if (m_source->HasVariableFrameRate())
    UserWarning(u"Quicktime file contains variable frame rates, will not play back correctly");
  m_width = m_source->GetWidth();
  m_height = m_source->GetHeight();
  m_bytesPerLine = m_source->GetBytesPerLine();
  m_formatVariant = 0;
  m_numFrames = m_source->GetNumFrames();
  FrameRate rate;
  rate.FromDouble(m_source->GetFrameRate());
  if (m_source->HasStartTimecode()) m_firstFrame = m_source->GetStartTimecode();
  m_frameRate = SnapFrameRate(rate);
  return true;
}

bool ImporterVideoSource::FillVideoFrameBuffer(Ptr<VVideoFrameBuffer> buffer, FRAME frame, bool headerOnly) {
  std::lock_guard<std::mutex> hold(m_lock);
  if (m_source == nullptr || !buffer) return false;
  VVideoFrameBuffer& b = *buffer;
  m_width = m_source->GetWidth();
  m_height = m_source->GetHeight();
  b.width = m_width;
  b.height = m_height;
  b.bitsPerPixel = m_bitsPerPixel;
  b.lineLength = m_bytesPerLine;
  b.isYuv = m_isYuv;
  b.pixelFormat = m_pixelFormat;
  b.formatVariant = m_source->GetFormatVariant();
  // A header request ends here, before any decoding: size, depth and format fields are filled,
  // while the frame number, the valid flag and the pixels are not touched.
  if (headerOnly) return true;

  const int32_t number = frame.GetValue();
  b.frameNumber = number;
  const double rate = m_frameRate.GetDenominator() != 0
                          ? double(m_frameRate.GetNumerator()) / m_frameRate.GetDenominator()
                          : 25.0;
  if (debugflags::AviFiltIn1.IsOn()) LogMessage("1--->IVS:FVFB %d : %f", number, number / rate);
  // Buffer dimensions of zero mean no limit of their own, and the source's size is used. A
  // 1920x1088 source and a buffer of 1080 rows give a height of 1080.
  const int32_t maxWidth = b.bufferWidth > 0 ? b.bufferWidth : m_width;
  const int32_t maxHeight = b.bufferRows > 0 ? b.bufferRows : m_height;
  int32_t width = m_width, height = m_height;
  if (width > maxWidth || height > maxHeight) {
    if (debugflags::AviFiltIn1.IsOn()) LogMessage("File is too large for buffer - processing will occur");
    width = std::min(width, maxWidth);
    height = std::min(height, maxHeight);
  }
  b.width = width;
  b.height = height;

  // Fetch in the layout nearest to the one asked for.
  const int32_t depth = b.bufferBitsPerPixel;
  // Depths 16 and 20 ask for 4:2:2 in 8 and 10 bits. For 20 the order is native 10-bit, then 8-bit
  // widened later, then BGRA converted twice. A depth that finds no branch leaves `fetched` at -1
  // and the fill fails.
  const bool yuvRequest = depth == 16 || depth == 20;
  const uint8_t* pixels = nullptr;
  int32_t fetched = -1;
  int32_t sourcePitch = m_bytesPerLine;
  int32_t bytesPerPixel = 2;
  if (depth == 20 && m_source->SupportsFormat(1)) {
    fetched = 1;
  } else if (yuvRequest && m_source->SupportsFormat(0)) {
    fetched = 0;
  } else if (depth == 32 && m_source->SupportsFormat(6)) {
    fetched = 6, bytesPerPixel = 4;
  } else if (depth == 24 && m_source->SupportsFormat(5)) {
    fetched = 5, bytesPerPixel = 3;
  } else if (yuvRequest && m_source->SupportsFormat(6)) {
    // bytesPerPixel stays 2 here, because this BGRA frame is turned into UYVY before the copy.
    fetched = 6;
  }
  if (fetched < 0) {
    LogMessage("ImporterVideoSource::FillVideoFrameBuffer - Can not get frame");
    b.valid = false;
    return false;
  }
  pixels = m_source->GetVideoFrameWanted(number, fetched);
  if (pixels == nullptr) {
    b.valid = false;
    return false;
  }
  if (fetched == 6 && yuvRequest) {
    // The importer offers only BGRA: the whole frame becomes UYVY here.
    m_scratch.resize(size_t(m_width) * size_t(m_height) * 2);
    // The full source size is converted, not the clipped one, so that the row skip and pitch used
    // below still fit the scratch picture.
    ConvertBGR32ToUYVY(m_height, m_width, pixels, m_source->GetBytesPerLine(), m_scratch.data(), m_width * 2);
    pixels = m_scratch.data();
    sourcePitch = m_width * 2;
    b.isYuv = 1;
    b.bitsPerPixel = 16;
    b.lineLength = sourcePitch;
  } else if (fetched == 1) {
    sourcePitch = CalculateYUV422Pitch(m_width, 10);
  } else {
    sourcePitch = m_source->GetBytesPerLine();
  }
  // The buffer's own line length wins; without one the rows are packed. At a width of 720 that is
  // 1440 bytes for depth 16 and 2880 for depth 32.
  const int32_t stride = b.bufferLineLength > 0 ? b.bufferLineLength
                         : depth == 20            ? CalculateYUV422Pitch(width, 10)
                                                  : width * (yuvRequest ? 2 : bytesPerPixel);
  const int64_t capacity = b.GetCapacity();
  uint8_t* destination = b.GetData();
  b.size = int64_t(stride) * height;
  // Tested before the first write: stride times height is the room the copies below need. b.size
  // is already set by then, so after a refusal it still tells how much was wanted.
  if (destination == nullptr || b.size > capacity) {
    LogMessage("ImporterVideoSource::FillVideoFrameBuffer - the buffer is too small");
    b.valid = false;
    return false;
  }
  // Rows of a taller source are cropped around the middle, in steps of two rows.
  const int32_t skip = m_height > maxHeight ? 2 * ((m_height - maxHeight) / 4) : 0;
  const uint8_t* from = pixels + int64_t(skip) * sourcePitch;
  if (depth == 20 && fetched == 1) {
    b.lineLength = sourcePitch;
    // The smaller pitch limits each row, so the copy neither reads past a source row nor writes
    // into the next destination row.
    const int32_t rowBytes = std::min(sourcePitch, stride);
    for (int32_t y = 0; y < height; ++y)
      std::memcpy(destination + int64_t(y) * stride, from + int64_t(y) * sourcePitch, size_t(rowBytes));
  } else if (depth == 20) {
    // Here `from` is 8-bit 4:2:2, either fetched that way or made from BGRA above, and is widened
    // straight into the buffer.
    ConvertYUV422To10Bit(sourcePitch, width, height, from, destination, stride, 0);
  } else {
    const int32_t pixelBytes = b.isYuv ? 2 : bytesPerPixel;
    // Equal pitches allow one block copy. Otherwise rows go one by one, and a source that is too
    // wide keeps its left part, unlike the height, which is cropped around the middle.
    if (sourcePitch == stride) {
      std::memcpy(destination, from, size_t(std::min<int64_t>(int64_t(height) * stride, capacity)));
    } else {
      const size_t rowBytes = size_t(std::min(width, maxWidth)) * size_t(pixelBytes);
      for (int32_t y = 0; y < height; ++y)
        std::memcpy(destination + int64_t(y) * stride, from + int64_t(y) * sourcePitch,
                    std::min(rowBytes, size_t(sourcePitch)));
    }
  }
  b.valid = true;
  // Comes after the last read from `pixels`, which may still be the pointer the source handed out.
  m_source->FrameDone();
  return true;
}
