/*
 * Finds the numbered files that belong with a chosen picture and hands them out as video frames.
 * Open calls FindSequence for the number range, then takes the picture size from the chosen file's
 * header or the caller's rectangle and allocates the output buffer. Each frame request goes
 * through ReadFrame to the bitmap or the Cineon reader, which loads the file into m_fileRows,
 * resizes through m_rgb if the size differs, and fills m_output. GetNextFrameVideo moves m_current
 * forward, while GetVideoFrameWanted leaves it alone. Both return a pointer into m_output, so one
 * frame must be used before the next is asked for.
 */
#include "formats/foreign/SequentialBitmapImporter.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>

#include "base/Log.h"
#include "platform/NativePath.h"
#include "platform/WinText.h"
#include "runtime/BitMap.h"
#include "video/PictureResize.h"

namespace {

// Changes ASCII letters only; the bytes of other UTF-8 characters pass through untouched.
std::string SequenceLower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return text;
}

// The caller must make sure that from + count lies within the text. A count of zero gives true,
// which lets names without digits pass.
bool SequenceAllDigits(const std::string& text, size_t from, size_t count) {
  for (size_t i = from; i < from + count; ++i)
    if (text[i] < '0' || text[i] > '9') return false;
  return true;
}

struct SequenceFileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

SequentialBitmapImporter::SequentialBitmapImporter() = default;

SequentialBitmapImporter::~SequentialBitmapImporter() = default;

// Keeps the message for GetLastError and logs it; text beyond 1023 bytes is cut.
void SequentialBitmapImporter::Fail(const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  m_lastError = text;
  // Passed as an argument, not as the format, because file names in the text may hold percent
  // signs.
  LogMessage("%s", text);
}

int32_t SequentialBitmapImporter::GetNumFrames() { return m_opened ? m_last - m_first + 1 : 0; }

// Includes the current frame: with m_current 11 and m_last 20, 10 frames are left.
int32_t SequentialBitmapImporter::GetFramesLeft() { return m_opened ? m_last - m_current + 1 : 0; }

// A 24-bit sequence can also be had as 32-bit, since Deliver and ReadBitmapFrame widen the pixels.
bool SequentialBitmapImporter::SupportsFormat(int32_t pixelFormat) {
  return pixelFormat == m_nativeCode || (pixelFormat == 6 && m_nativeCode == 5);
}

// The caller's buffer must have room for 260 units: up to 259 of the path and the closing zero.
bool SequentialBitmapImporter::GetSourceFileName(char16_t* path) {
  if (path == nullptr) return false;
  const size_t n = std::min<size_t>(m_path.size(), 259);
  std::copy_n(m_path.begin(), n, path);
  path[n] = 0;
  return true;
}

bool SequentialBitmapImporter::FinishAudio(const char16_t* path, VProgressDisplay* progress) {
  (void)path, (void)progress;
  return false;
}

// Rebuilds a name from the parts FindSequence stored: prefix "/clips/shot", 4 digits, number 12
// and ".bmp" give "/clips/shot0012.bmp". Before a sequence is found m_digits is -1, and the result
// is empty.
std::string SequentialBitmapImporter::FrameFileName(int32_t number) const {
  if (m_digits < 0 || m_digits > 9) return {};
  if (m_digits == 0) return m_prefix + m_extension;
  char text[16];
  std::snprintf(text, sizeof text, "%0*d", m_digits, number);
  return m_prefix + text + m_extension;
}

// Splits the chosen name into prefix, digits and extension, then scans its folder for the smallest
// and largest number of that pattern. Gaps are not looked for: with files 1, 2 and 5 the sequence
// runs from 1 to 5, and reading 3 or 4 fails when its turn comes.
bool SequentialBitmapImporter::FindSequence(const std::string& nativePath) {
  namespace fs = std::filesystem;
  const fs::path chosen(nativePath);
  const std::string name = chosen.filename().string();
  const size_t dot = name.find_last_of('.');
  m_extension = dot == std::string::npos ? std::string() : name.substr(dot);
  const std::string stem = name.substr(0, name.size() - m_extension.size());
  size_t digits = 0;
  // Counts digits back from the end of the stem, so "take2_0015" gives 4 digits and the prefix
  // "take2_".
  while (digits < stem.size() && stem[stem.size() - 1 - digits] >= '0' && stem[stem.size() - 1 - digits] <= '9')
    ++digits;
  // Six digits keep every number at or below 999999, so the later conversion always fits an
  // int32_t.
  if (digits > 6) {
    Fail("SequentialBitmapImporter::Open - too many digits in %s", name.c_str());
    return false;
  }
  m_digits = int32_t(digits);
  const std::string namePrefix = stem.substr(0, stem.size() - digits);
  const fs::path folder = chosen.has_parent_path() ? chosen.parent_path() : fs::path(".");
  // A bare file name gets no "./" in front, so rebuilt names look like the one that was given.
  m_prefix = chosen.has_parent_path() ? (folder / namePrefix).string() : namePrefix;

  // Every file of the pattern counts, whatever order the folder lists them in.
  const std::string extension = SequenceLower(m_extension);
  m_first = -1;
  m_last = 0;
  bool found = false;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string entry = it->path().filename().string();
    // The exact length is tested first because the substr and digit checks below index by these
    // lengths. It also keeps "shot01.bmp" out of the sequence of "shot001.bmp".
    if (entry.size() != namePrefix.size() + digits + m_extension.size()) continue;
    if (entry.compare(0, namePrefix.size(), namePrefix) != 0) continue;
    if (SequenceLower(entry.substr(entry.size() - m_extension.size())) != extension) continue;
    if (!SequenceAllDigits(entry, namePrefix.size(), digits)) continue;
    std::error_code kindError;
    if (!it->is_regular_file(kindError)) continue;
    const int32_t number = digits == 0 ? 0 : int32_t(std::stol(entry.substr(namePrefix.size(), digits)));
    if (!found) {
      m_first = m_last = number;
      found = true;
    } else {
      m_first = std::min(m_first, number);
      m_last = std::max(m_last, number);
    }
  }
  if (!found) {
    Fail("SequentialBitmapImporter::Open - no file of the sequence of %s", nativePath.c_str());
    return false;
  }
  // SetRange changes m_last later, so the true end is kept apart for GetVideoFrameWanted.
  m_sequenceLast = m_last;
  return true;
}

bool SequentialBitmapImporter::Open(const char16_t* path, int32_t pixelFormat, const ImportRect* size,
                                    bool forPlayback) {
  (void)forPlayback;
  // Stays false until the last step, so after a failed Open the frame counts are 0 and no frame is
  // handed out.
  m_opened = false;
  // The code is only checked here, not stored; each frame request names its own.
  if (pixelFormat != 5 && pixelFormat != 6) {
    m_lastError = "only 24-bit and 32-bit RGB";
    return false;
  }
  if (path == nullptr) return false;
  m_path = path;
  const std::string native = plat::ToNativePath(std::u16string_view(m_path));
  m_isCineon = SequenceLower(std::filesystem::path(native).extension().string()) == ".cin";
  if (!FindSequence(native)) return false;
  if (size != nullptr) {
    // For Cineon the rectangle's sides are differences, for bitmaps right and bottom are the size
    // itself: left 100 and right 740 mean 640 wide for Cineon but 740 for a bitmap.
    const int32_t w = m_isCineon ? size->right - size->left : size->right;
    const int32_t h = m_isCineon ? size->bottom - size->top : size->bottom;
    if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide) {
      Fail("SequentialBitmapImporter::Open - bad picture size %d x %d", w, h);
      return false;
    }
    m_width = w;
    m_height = h;
  }

  if (m_isCineon) {
    std::unique_ptr<std::FILE, SequenceFileCloser> file(std::fopen(native.c_str(), "rb"));
    if (!file) {
      Fail("Could not open cineon file");
      return false;
    }
    if (!Cineon::ReadHeader(m_cineon, file.get())) {
      Fail("Could not read header of cineon file");
      return false;
    }
    LogMessage("Read cineon header ok");
    // ReadCineonFrame passes this size to the loader for each frame, whatever size the output has.
    m_cineonWidth = m_cineon.width;
    m_cineonHeight = m_cineon.height;
    if (size == nullptr) {
      m_width = m_cineonWidth;
      m_height = m_cineonHeight;
    }
    m_cineonTable.CreateLinear8();
    m_nativeCode = 5;
  } else {
    BitMap::Info info;
    if (!BitMap::ReadInfo(native, info)) {
      Fail("SequentialBitmapImporter::Open - %s is not a bitmap that can be read", native.c_str());
      return false;
    }
    if (size == nullptr) {
      if (info.width > kMaxSide || info.height > kMaxSide) {
        Fail("SequentialBitmapImporter::Open - picture too large %d x %d", info.width, info.height);
        return false;
      }
      m_width = info.width;
      m_height = info.height;
    }
    m_nativeCode = info.bitsPerPixel == 24 ? 5 : 6;
  }
  // A first value from the native format; each delivered frame sets it again for the format it was
  // asked in.
  m_outputRowBytes = m_width * (m_nativeCode == 5 ? 3 : 4);
  try {
    // Four bytes a pixel whatever the native format, so either code can be asked for without a new
    // allocation.
    m_output.assign(size_t(m_width) * size_t(m_height) * 4, 0);
  } catch (const std::bad_alloc&) {
    Fail("SequentialBitmapImporter::Open - no memory for %d x %d", m_width, m_height);
    return false;
  }
  m_current = m_first;
  m_opened = true;
  return true;
}

// Both arguments are offsets from the first frame, and `end` is not included: with m_first 100,
// SetRange(5, 10) hands out numbers 105 to 109. An `end` below `first` makes the range empty by
// putting m_last just before m_first.
void SequentialBitmapImporter::SetRange(int32_t first, int32_t end) {
  if (end >= first) {
    m_current = m_first + first;
    m_last = m_first + end - 1;
  } else {
    m_current = m_first;
    m_last = m_first - 1;
  }
}

const uint8_t* SequentialBitmapImporter::GetNextFrameVideo(int32_t pixelFormat) {
  if (!m_opened || m_current > m_last) return nullptr;
  const uint8_t* frame = ReadFrame(m_current, pixelFormat);
  // An unreadable Cineon frame is skipped, while an unreadable bitmap stays current and is tried
  // again by the next call.
  if (frame != nullptr || m_isCineon) ++m_current;
  return frame;
}

const uint8_t* SequentialBitmapImporter::GetVideoFrameWanted(int32_t frame, int32_t pixelFormat) {
  // Checked against the whole sequence, not the range, so frames outside SetRange can still be
  // fetched. The 64-bit sum cannot overflow for a large `frame`.
  if (!m_opened || frame < 0 || int64_t(m_first) + frame > m_sequenceLast) return nullptr;
  return ReadFrame(m_first + frame, pixelFormat);
}

const uint8_t* SequentialBitmapImporter::ReadFrame(int32_t number, int32_t pixelFormat) {
  const std::string file = FrameFileName(number);
  if (file.empty()) return nullptr;
  if (pixelFormat != 5 && pixelFormat != 6) {
    Fail("SequentialBitmapImporter::GetNextFrameVideo - pixel format %d", pixelFormat);
    return nullptr;
  }
  return m_isCineon ? ReadCineonFrame(file, pixelFormat) : ReadBitmapFrame(file, pixelFormat);
}

const uint8_t* SequentialBitmapImporter::Deliver(const uint8_t* rgb, int32_t pixelFormat) {
  const size_t pixels = size_t(m_width) * size_t(m_height);
  if (pixelFormat == 5) {
    std::memcpy(m_output.data(), rgb, pixels * 3);
  } else {
    // The fourth byte of each pixel is left as it was.
    for (size_t i = 0; i < pixels; ++i) std::memcpy(&m_output[i * 4], rgb + i * 3, 3);
  }
  // GetBytesPerLine reports this, so callers should read it after the frame, not before.
  m_outputRowBytes = m_width * (pixelFormat == 5 ? 3 : 4);
  return m_output.data();
}

const uint8_t* SequentialBitmapImporter::ReadCineonFrame(const std::string& file, int32_t pixelFormat) {
  const size_t bytes = size_t(m_cineonWidth) * size_t(m_cineonHeight) * 3;
  m_fileRows.resize(bytes);
  // Set for each frame, because the resize above may have moved the buffer.
  m_cineon.output = m_fileRows.data();
  m_cineon.outputSize = int32_t(bytes);
  m_cineon.table = &m_cineonTable;
  if (!Cineon::Load(file, m_cineon, m_cineonWidth, m_cineonHeight, 2)) {
    Fail("Could not read cineon file %s", file.c_str());
    return nullptr;
  }
  if (m_cineonWidth == m_width && m_cineonHeight == m_height) return Deliver(m_fileRows.data(), pixelFormat);
  m_rgb.resize(size_t(m_width) * size_t(m_height) * 3);
  if (!ResizeRGB24(m_fileRows.data(), m_cineonWidth, m_cineonHeight, m_cineonWidth * 3, m_rgb.data(), m_width,
                   m_height, m_width * 3)) {
    Fail("SequentialBitmapImporter::GetNextFrameVideo - cannot resize %s", file.c_str());
    return nullptr;
  }
  return Deliver(m_rgb.data(), pixelFormat);
}

const uint8_t* SequentialBitmapImporter::ReadBitmapFrame(const std::string& file, int32_t pixelFormat) {
  BitMap::Info info;
  // The header is read for every file, as size and depth may differ from frame to frame.
  if (!BitMap::ReadInfo(file, info)) {
    Fail("SequentialBitmapImporter::GetNextFrameVideo - LoadImage failed to load %s. Error = %d", file.c_str(), 0);
    return nullptr;
  }
  if (info.bitsPerPixel != 24 && info.bitsPerPixel != 32) {
    Fail("SequentialBitmapImporter::GetNextFrameVideo - Have not done %d bit format bitmaps.", info.bitsPerPixel);
    return nullptr;
  }
  if (info.width > kMaxSide || info.height > kMaxSide) {
    Fail("SequentialBitmapImporter::GetNextFrameVideo - %s is too large (%d x %d)", file.c_str(), info.width,
         info.height);
    return nullptr;
  }
  // The reader has checked that the file holds every line its header describes.
  const size_t fileBytes = size_t(info.bytesPerLine) * size_t(info.height);
  m_fileRows.resize(fileBytes);
  if (!BitMap::Load(file, m_fileRows.data(), fileBytes)) {
    Fail("SequentialBitmapImporter::GetNextFrameVideo - LoadImage failed to load %s. Error = %d", file.c_str(), 0);
    return nullptr;
  }
  const int32_t fileBytesPerPixel = info.bitsPerPixel / 8;
  if (info.width == m_width && info.height == m_height) {
    const int32_t outBytesPerPixel = pixelFormat == 5 ? 3 : 4;
    for (int32_t y = 0; y < m_height; ++y) {
      // File rows can be longer than their pixels (5 pixels of 24 bits take 15 bytes, padded to 16
      // in a BMP), while output rows are tight; hence the two row steps.
      const uint8_t* from = m_fileRows.data() + size_t(y) * size_t(info.bytesPerLine);
      uint8_t* to = m_output.data() + size_t(y) * size_t(m_width) * size_t(outBytesPerPixel);
      if (fileBytesPerPixel == outBytesPerPixel) {
        // With equal depths whole rows are copied, so a 32-bit file's fourth byte comes along; the
        // branch below copies only the three colour bytes.
        std::memcpy(to, from, size_t(m_width) * size_t(outBytesPerPixel));
      } else {
        for (int32_t x = 0; x < m_width; ++x) std::memcpy(to + x * outBytesPerPixel, from + x * fileBytesPerPixel, 3);
      }
    }
    m_outputRowBytes = m_width * outBytesPerPixel;
    return m_output.data();
  }
  // A frame of another size is brought to the sequence's size.
  LogMessage("SequentialBitmapImporter - %s is %d x %d, resized to %d x %d", file.c_str(), info.width, info.height,
             m_width, m_height);
  // The resizer works on 3 bytes a pixel, so padding and any fourth byte are dropped first.
  std::vector<uint8_t> packed(size_t(info.width) * size_t(info.height) * 3);
  for (int32_t y = 0; y < info.height; ++y) {
    const uint8_t* from = m_fileRows.data() + size_t(y) * size_t(info.bytesPerLine);
    uint8_t* to = packed.data() + size_t(y) * size_t(info.width) * 3;
    for (int32_t x = 0; x < info.width; ++x) std::memcpy(to + x * 3, from + x * fileBytesPerPixel, 3);
  }
  m_rgb.resize(size_t(m_width) * size_t(m_height) * 3);
  if (!ResizeRGB24(packed.data(), info.width, info.height, info.width * 3, m_rgb.data(), m_width, m_height,
                   m_width * 3)) {
    Fail("SequentialBitmapImporter::GetNextFrameVideo - cannot resize %s to %d x %d", file.c_str(), m_width,
         m_height);
    return nullptr;
  }
  return Deliver(m_rgb.data(), pixelFormat);
}
