/*
 * Reads a Cineon film scan into a caller's buffer as raw words or as blue, green, red pixels.
 * Cineon::Load opens the file, has ReadHeader take in and check the header, compares the sizes
 * with the file and the buffer, then copies the picture or passes the open file to
 * CineonFile::LoadLog10. The CineonHeader record carries the sizes, buffer and lookup table
 * between these steps. ReadHeader has to come first, because DataOffset, PixelsPerLine and Lines
 * rely on the header words it has turned into machine byte order.
 */
#include "formats/foreign/Cineon.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "base/Log.h"

namespace {

constexpr double kCineonFilmGamma = 1.0000000280492447;
// Codes up to black give 0 and codes from white on give the full value, which leaves 590 steps for
// the curve between them.
constexpr int32_t kCineonBlack = 95;
constexpr int32_t kCineonWhite = 685;

uint32_t CineonBigEndian32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// Copies instead of casting, so the field needs no alignment. The result is right only for a field
// CineonSwapInPlace has already turned.
uint32_t CineonNative32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// On a little-endian machine a second call on the same field would undo the first, so the offset
// lists in ReadHeader must not overlap.
void CineonSwapInPlace(uint8_t* header, int32_t at) {
  const uint32_t v = CineonBigEndian32(header + at);
  std::memcpy(header + at, &v, 4);
}

// Relative light of a code: white gives 10^0 = 1, black gives the exponent (95 - 685) * 0.002 /
// 0.6 = -1.9667 and so about 0.0108.
double CineonDensity(int32_t code) { return std::pow(std::pow(10.0, (code - kCineonWhite) * 0.002 / 0.6), kCineonFilmGamma); }

// Scale that, less an offset of gain - max, puts black on 0 and white on max. For 255 it is 255 /
// (1 - 0.0108), about 257.78, with an offset of 2.78.
double CineonGain(int32_t max) {
  const double black = std::pow(std::pow(10.0, -1.9666666666666666), kCineonFilmGamma);
  return max / (1.0 - black);
}

// Lets a unique_ptr close the file on each early return of Load; a unique_ptr does not call its
// deleter for a null pointer.
struct CineonFileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

// With 8 bits, code 445 has the density value 10^-0.8 = 0.1585, which becomes about 38.07 after
// gain and offset and is stored as 38.
void CineonLookupTable::CreateLog(int32_t bits, double* gainOut, double* offsetOut) {
  const int32_t max = bits > 8 ? 65535 : 255;
  entriesPerChannel = 1024;
  bytesPerEntry = (bits + 7) / 8;
  channels = 3;
  entries.assign(size_t(entriesPerChannel) * size_t(channels), 0);
  const double gain = CineonGain(max);
  const double offset = gain - max;
  for (int32_t v = 0; v < entriesPerChannel; ++v) {
    const int32_t c = std::clamp(v, kCineonBlack, kCineonWhite);
    const double value = CineonDensity(c) * gain - offset;
    const uint16_t entry = uint16_t(std::clamp(std::trunc(value), 0.0, double(max)));
    // The literal 1024 has to equal entriesPerChannel, which Get uses as its step from channel to
    // channel.
    for (int32_t ch = 0; ch < channels; ++ch) entries[size_t(ch) * 1024 + size_t(v)] = entry;
  }
  if (gainOut != nullptr) *gainOut = gain;
  if (offsetOut != nullptr) *offsetOut = offset;
}

void CineonLookupTable::CreateLinear8() {
  entriesPerChannel = 1024;
  bytesPerEntry = 1;
  channels = 3;
  entries.assign(size_t(entriesPerChannel) * size_t(channels), 0);
  for (int32_t ch = 0; ch < channels; ++ch)
    for (int32_t v = 0; v < entriesPerChannel; ++v) entries[size_t(ch) * 1024 + size_t(v)] = uint16_t(v / 4);
}

// The second check covers a table filled in by a caller whose entries are fewer than its counts
// claim.
uint16_t CineonLookupTable::Get(int32_t channel, uint32_t code) const {
  if (channel < 0 || channel >= channels || code >= uint32_t(entriesPerChannel)) return 0;
  const size_t at = size_t(channel) * size_t(entriesPerChannel) + code;
  return at < entries.size() ? entries[at] : 0;
}

uint32_t CineonHeader::DataOffset() const { return CineonNative32(header + 4); }
uint32_t CineonHeader::PixelsPerLine(int c) const { return CineonNative32(header + 200 + 28 * c); }
uint32_t CineonHeader::Lines(int c) const { return CineonNative32(header + 204 + 28 * c); }

int32_t Cineon::BytesPerPixel(int32_t method) {
  static const int32_t kBytes[] = {4, 6, 3, 4, 6, 8};
  return method >= 0 && method <= 5 ? kBytes[method] : 0;
}

// Width and height are set after the last check, so a refused header leaves them 0 even though its
// bytes are already in the record.
bool Cineon::ReadHeader(CineonHeader& record, std::FILE* file) {
  record.width = record.height = 0;
  uint8_t* h = record.header;
  // The four blocks add up to 2048, exactly the size of the header array.
  for (int32_t size : {192, 488, 344, 1024}) {
    if (std::fread(h, 1, size_t(size), file) != size_t(size)) {
      LogMessage("Cineon::ReadHeader bad header");
      return false;
    }
    h += size;
  }
  // The 32-bit fields used: the first six words of the file information, the channel
  // sizes and ranges, the primaries, the paddings, offsets, pitches and gamma, and the
  // film information words.
  for (int32_t at = 0; at < 24; at += 4) CineonSwapInPlace(record.header, at);
  // Channel records are 28 bytes apart, but just 24 of them are words. The four between hold
  // single bytes such as BitsOfChannel, at 198 + 28 * c, which must stay in place.
  for (int32_t c = 0; c < 8; ++c)
    for (int32_t at = 200 + 28 * c; at < 224 + 28 * c; at += 4) CineonSwapInPlace(record.header, at);
  for (int32_t at = 420; at < 452; at += 4) CineonSwapInPlace(record.header, at);
  for (int32_t at : {684, 688, 712, 716, 972, 976, 980, 1028, 1032, 1068, 1072})
    CineonSwapInPlace(record.header, at);

  if (record.Channels() != 3) {
    LogMessage("Cineon::ReadHeader unknown colour channels %d", int(record.Channels()));
    return false;
  }
  for (int c = 0; c < 3; ++c) {
    if (record.BitsOfChannel(c) != 10) {
      LogMessage("Cineon::ReadHeader unknown colour channel %d", c);
      return false;
    }
  }
  const uint32_t width = record.PixelsPerLine(0);
  const uint32_t lines = record.Lines(0);
  // The sizes are kept as 16-bit values: a picture they cannot hold is refused rather
  // than read at a wrapped size.
  if (width == 0 || lines == 0 || width > 32767 || lines > 32767) {
    LogMessage("Cineon::ReadHeader bad size %u x %u", width, lines);
    return false;
  }
  // One 32-bit word holds a pixel of all three channels, so they must agree in size.
  for (int c = 1; c < 3; ++c) {
    if (record.PixelsPerLine(c) != width || record.Lines(c) != lines) {
      LogMessage("Cineon::ReadHeader inconsistent width, height");
      return false;
    }
  }
  if (record.Interleave() != 0) {
    LogMessage("Cineon::ReadHeader unknown interleave %d", int(record.Interleave()));
    return false;
  }
  if (record.Packing() != 5 && record.Packing() != 6) {
    LogMessage("Cineon::ReadHeader unknown packing %d", int(record.Packing()));
    return false;
  }
  record.width = int16_t(width);
  record.height = int16_t(lines);
  record.bits = 10;
  return true;
}

bool Cineon::Load(const std::string& nativePath, CineonHeader& record, int32_t outputWidth, int32_t outputHeight,
                  int32_t method) {
  std::unique_ptr<std::FILE, CineonFileCloser> file(std::fopen(nativePath.c_str(), "rb"));
  struct stat st;
  // On Unix, fopen can succeed on a directory, hence the regular-file test. The length comes from
  // the open file, not from a second look at the path.
  if (!file || ::fstat(::fileno(file.get()), &st) != 0 || !S_ISREG(st.st_mode)) {
    LogMessage("Cineon::Load %s", nativePath.c_str());
    return false;
  }
  const int64_t length = int64_t(st.st_size);
  if (!ReadHeader(record, file.get())) return false;

  // 30 bits round up to one 32-bit word: (30 + 31) / 32 * 32 = 32. A picture of 2048 x 1556
  // therefore takes 12,746,752 bytes.
  const int64_t bitsPerPixel = (10 * 3 + 31) / 32 * 32;
  const int64_t pictureSize = int64_t(record.height) * bitsPerPixel * record.width / 8;
  const int64_t dataOffset = record.DataOffset();
  // The sum is made in 64 bits, so a huge data offset from the header cannot wrap and pass.
  if (length < dataOffset + pictureSize) {
    LogMessage("Size is not sufficient %lld<%lld", (long long)length, (long long)pictureSize);
    return false;
  }
  if (length > dataOffset + pictureSize) LogMessage("Size does not look correct !! %lld", (long long)pictureSize);

  const int32_t bytesPerPixel = BytesPerPixel(method);
  if (bytesPerPixel == 0) {
    LogMessage("Unknown pixel read method");
    return false;
  }
  if (outputWidth <= 0 || outputHeight <= 0) {
    LogMessage("Insufficient buffer size %d, require %d", record.outputSize, 0);
    return false;
  }
  // A raw copy ignores the output dimensions and needs room for the whole stored picture.
  const int64_t required = method == 0 ? pictureSize : int64_t(outputWidth) * outputHeight * bytesPerPixel;
  if (record.output == nullptr || int64_t(record.outputSize) < required) {
    LogMessage("Insufficient buffer size %d, require %lld", record.outputSize, (long long)required);
    return false;
  }
  // The choice of depth must match the `sixteen` test in LoadLog10, or the entries would not fit
  // the pixels.
  if (record.table == nullptr && method >= 2) record.ownTable.CreateLog(bytesPerPixel > 4 ? 16 : 8);

  if (std::fseek(file.get(), long(dataOffset), SEEK_SET) != 0) {
    LogMessage("Couldnt read entire file");
    return false;
  }
  if (method == 1) {
    LogMessage("not implemented");
    return false;
  }
  // Raw words stay big-endian, as they are in the file.
  if (method == 0) {
    if (std::fread(record.output, 1, size_t(pictureSize), file.get()) != size_t(pictureSize)) {
      LogMessage("Couldnt read entire file");
      return false;
    }
    return true;
  }
  return CineonFile::LoadLog10(record, file.get(), bytesPerPixel, outputWidth, outputHeight, pictureSize,
                               int32_t(record.width) * 4);
}

// Expects the file to stand at the first row. A caller's table for 3 or 4-byte pixels must hold
// 8-bit values, because each entry is cut to its low byte.
bool CineonFile::LoadLog10(CineonHeader& record, std::FILE* file, int32_t bytesPerPixel, int32_t outputWidth,
                           int32_t outputHeight, int64_t pictureSize, int32_t rowSize) {
  (void)pictureSize;
  const bool sixteen = bytesPerPixel > 4;
  const int32_t max = sixteen ? 65535 : 255;
  const double gain = CineonGain(max);
  // The same black point with the film gamma already multiplied into the exponent; a difference is
  // logged and `gain` is used regardless.
  const double gain2 = max / (1.0 - std::pow(10.0, -1.9666667218301812));
  if (gain2 != gain) LogMessage("ERROR++++++++++++++++++++++++ gain2 %f != gain %f", gain2, gain);
  record.gain = gain;
  record.offset = gain - max;
  LogMessage("pow = %f", gain);
  const CineonLookupTable& table = record.table != nullptr ? *record.table : record.ownTable;

  const int32_t width = record.width;
  const int32_t lines = record.height;
  const int64_t pitch = int64_t(outputWidth) * bytesPerPixel;
  if (rowSize < width * 4 || int64_t(outputHeight) * pitch > int64_t(record.outputSize)) return false;
  uint8_t* out = record.output;

  // A shorter picture is centred between cleared rows; a taller one keeps its top rows.
  const int32_t topRows = lines < outputHeight ? (outputHeight - lines) / 2 : 0;
  std::memset(out, 0, size_t(int64_t(topRows) * pitch));
  // A narrower picture is centred between cleared margins; a wider one loses the pixels
  // beyond the output width.
  const int32_t left = width < outputWidth ? (outputWidth - width) / 2 : 0;
  // A width of 100 in 107 gives left 3, shown 100 and a right margin of 4; a width of 200 gives
  // left 0 and shown 107.
  const int32_t shown = std::min(width, outputWidth - left);

  std::vector<uint8_t> row(static_cast<size_t>(rowSize));
  int32_t written = topRows;
  for (int32_t y = 0; y < lines; ++y) {
    if (std::fread(row.data(), 1, row.size(), file) != row.size()) {
      LogMessage("CineonFile::LoadLog10() could not read one line of data");
      return false;
    }
    // Rows that no longer fit have still been read, so a read that falls short there fails the
    // load too.
    if (written >= outputHeight) continue;
    uint8_t* line = out + int64_t(written) * pitch;
    std::memset(line, 0, size_t(int64_t(left) * bytesPerPixel));
    std::memset(line + int64_t(left + shown) * bytesPerPixel, 0,
                size_t(int64_t(outputWidth - left - shown) * bytesPerPixel));
    uint8_t* pixel = line + int64_t(left) * bytesPerPixel;
    for (int32_t x = 0; x < shown; ++x, pixel += bytesPerPixel) {
      // The word 0xAB45F6F4 splits into red 685, green 95 and blue 445, which the 8-bit log table
      // turns into 255, 0 and 38.
      const uint32_t word = CineonBigEndian32(row.data() + size_t(x) * 4);
      // Table channels follow the output order, blue first, which matters when a caller's table
      // differs between channels.
      const uint16_t red = table.Get(2, (word >> 22) & 0x3FF);
      const uint16_t green = table.Get(1, (word >> 12) & 0x3FF);
      const uint16_t blue = table.Get(0, (word >> 2) & 0x3FF);
      if (sixteen) {
        std::memcpy(pixel + 4, &red, 2);
        std::memcpy(pixel + 2, &green, 2);
        std::memcpy(pixel, &blue, 2);
      } else {
        pixel[2] = uint8_t(red);
        pixel[1] = uint8_t(green);
        pixel[0] = uint8_t(blue);
      }
    }
    ++written;
  }
  if (written < outputHeight) std::memset(out + int64_t(written) * pitch, 0, size_t(int64_t(outputHeight - written) * pitch));
  return true;
}
