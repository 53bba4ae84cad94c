#include "video/JpegCompressor.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>
#include <jerror.h>

#include "base/Log.h"

namespace {

int64_t RoundUp(int64_t value, int64_t step) { return step <= 1 ? value : (value + step - 1) / step * step; }

// libjpeg reports a fatal error by calling error_exit, which must not return: it jumps
// back to the function that started the work, which then cleans up. The functions
// that set the jump point hold only plain data across it.
struct ErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

void OnError(j_common_ptr info) {
  ErrorManager* e = reinterpret_cast<ErrorManager*>(info->err);
  info->err->format_message(info, e->message);
  std::longjmp(e->jump, 1);
}

void OnOutputMessage(j_common_ptr) {}

/// A destination that grows its block when the picture does not fit.
struct Destination {
  jpeg_destination_mgr pub;
  uint8_t* data;
  std::size_t capacity;
};

void InitDestination(j_compress_ptr) {}

boolean EmptyDestination(j_compress_ptr info) {
  Destination* d = reinterpret_cast<Destination*>(info->dest);
  const std::size_t grown = d->capacity * 2;
  void* p = std::realloc(d->data, grown);
  if (p == nullptr) ERREXIT(info, JERR_OUT_OF_MEMORY);
  d->data = static_cast<uint8_t*>(p);
  d->pub.next_output_byte = d->data + d->capacity;
  d->pub.free_in_buffer = grown - d->capacity;
  d->capacity = grown;
  return TRUE;
}

void TermDestination(j_compress_ptr) {}

/// The planes of eight lines: luma `lumaStride` samples a line, each chroma half that.
struct Rows {
  uint8_t* base;
  int lumaStride;
  uint8_t* Luma(int i) const { return base + std::size_t(i) * lumaStride; }
  uint8_t* Cb(int i) const { return base + std::size_t(8) * lumaStride + std::size_t(i) * (lumaStride / 2); }
  uint8_t* Cr(int i) const { return base + std::size_t(12) * lumaStride + std::size_t(i) * (lumaStride / 2); }
};

/// One UYVY line into the planes, the last sample repeated to the padded width.
void SplitLine(const uint8_t* uyvy, int width, int lumaStride, uint8_t* y, uint8_t* cb, uint8_t* cr) {
  const int pairs = width / 2;
  for (int x = 0; x < pairs; ++x) {
    const uint8_t* s = uyvy + 4 * x;
    cb[x] = s[0];
    y[2 * x] = s[1];
    cr[x] = s[2];
    y[2 * x + 1] = s[3];
  }
  for (int x = width; x < lumaStride; ++x) y[x] = y[width - 1];
  for (int x = pairs; x < lumaStride / 2; ++x) {
    cb[x] = cb[pairs - 1];
    cr[x] = cr[pairs - 1];
  }
}

void JoinLine(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int width, uint8_t* uyvy) {
  const int pairs = width / 2;
  for (int x = 0; x < pairs; ++x) {
    uint8_t* d = uyvy + 4 * x;
    d[0] = cb[x];
    d[1] = y[2 * x];
    d[2] = cr[x];
    d[3] = y[2 * x + 1];
  }
}

/// Encodes the picture into `dest`; the picture's size, 0 on failure.
std::size_t Encode(const uint8_t* uyvy, int width, int height, int quality, const Rows& rows, Destination* dest,
                   char* message) {
  jpeg_compress_struct info;
  ErrorManager error;
  info.err = jpeg_std_error(&error.pub);
  error.pub.error_exit = OnError;
  error.pub.output_message = OnOutputMessage;
  error.message[0] = 0;
  if (setjmp(error.jump) != 0) {
    jpeg_destroy_compress(&info);
    std::snprintf(message, JMSG_LENGTH_MAX, "%s", error.message);
    return 0;
  }
  jpeg_create_compress(&info);
  dest->pub.init_destination = InitDestination;
  dest->pub.empty_output_buffer = EmptyDestination;
  dest->pub.term_destination = TermDestination;
  dest->pub.next_output_byte = dest->data;
  dest->pub.free_in_buffer = dest->capacity;
  info.dest = &dest->pub;
  info.image_width = JDIMENSION(width);
  info.image_height = JDIMENSION(height);
  info.input_components = 3;
  info.in_color_space = JCS_YCbCr;
  jpeg_set_defaults(&info);
  jpeg_set_colorspace(&info, JCS_YCbCr);
  info.raw_data_in = TRUE;
  info.comp_info[0].h_samp_factor = 2;
  info.comp_info[0].v_samp_factor = 1;
  for (int c = 1; c < 3; ++c) {
    info.comp_info[c].h_samp_factor = 1;
    info.comp_info[c].v_samp_factor = 1;
  }
  info.dct_method = JDCT_ISLOW;
  jpeg_set_quality(&info, quality, TRUE);
  jpeg_start_compress(&info, TRUE);
  JSAMPROW luma[8], cb[8], cr[8];
  JSAMPARRAY planes[3] = {luma, cb, cr};
  const std::size_t linePitch = std::size_t(width) * 2;
  for (int top = 0; top < height; top += 8) {
    const int lines = height - top < 8 ? height - top : 8;
    for (int i = 0; i < 8; ++i) {
      // Lines below the picture repeat its last line.
      const int from = i < lines ? i : lines - 1;
      if (i < lines)
        SplitLine(uyvy + std::size_t(top + i) * linePitch, width, rows.lumaStride, rows.Luma(i), rows.Cb(i),
                  rows.Cr(i));
      luma[i] = rows.Luma(from);
      cb[i] = rows.Cb(from);
      cr[i] = rows.Cr(from);
    }
    jpeg_write_raw_data(&info, planes, 8);
  }
  jpeg_finish_compress(&info);
  const std::size_t size = dest->capacity - dest->pub.free_in_buffer;
  jpeg_destroy_compress(&info);
  return size;
}

/// Decodes into UYVY lines; false with the library's message on failure.
bool Decode(const uint8_t* data, std::size_t size, uint8_t* destination, int pitch, int width, int height,
            uint8_t* scratch, std::size_t scratchSize, char* message) {
  jpeg_decompress_struct info;
  ErrorManager error;
  info.err = jpeg_std_error(&error.pub);
  error.pub.error_exit = OnError;
  error.pub.output_message = OnOutputMessage;
  error.message[0] = 0;
  if (setjmp(error.jump) != 0) {
    jpeg_destroy_decompress(&info);
    std::snprintf(message, JMSG_LENGTH_MAX, "%s", error.message);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
  jpeg_read_header(&info, TRUE);
  if (info.image_width != JDIMENSION(width) || info.image_height != JDIMENSION(height) ||
      info.num_components != 3) {
    std::snprintf(message, JMSG_LENGTH_MAX, "picture is %ux%u with %d components, expected %dx%d",
                  unsigned(info.image_width), unsigned(info.image_height), info.num_components, width, height);
    jpeg_destroy_decompress(&info);
    return false;
  }
  const bool own = info.jpeg_color_space == JCS_YCbCr && info.comp_info[0].h_samp_factor == 2 &&
                   info.comp_info[0].v_samp_factor == 1 && info.comp_info[1].h_samp_factor == 1 &&
                   info.comp_info[1].v_samp_factor == 1 && info.comp_info[2].h_samp_factor == 1 &&
                   info.comp_info[2].v_samp_factor == 1;
  info.out_color_space = JCS_YCbCr;
  info.dct_method = JDCT_ISLOW;
  const int lumaStride = int(RoundUp(width, 32));
  if (own) {
    // Our own sampling: the planes as coded, eight lines at a time.
    info.raw_data_out = TRUE;
    jpeg_start_decompress(&info);
    const Rows rows{scratch, lumaStride};
    JSAMPROW luma[8], cb[8], cr[8];
    for (int i = 0; i < 8; ++i) {
      luma[i] = rows.Luma(i);
      cb[i] = rows.Cb(i);
      cr[i] = rows.Cr(i);
    }
    JSAMPARRAY planes[3] = {luma, cb, cr};
    while (info.output_scanline < info.output_height) {
      const int top = int(info.output_scanline);
      if (jpeg_read_raw_data(&info, planes, 8) == 0) break;
      for (int i = 0; i < 8 && top + i < height; ++i)
        JoinLine(rows.Luma(i), rows.Cb(i), rows.Cr(i), width, destination + std::size_t(top + i) * pitch);
    }
  } else {
    // Another sampling: whole Y'CbCr pixels, chroma averaged over each pair. Chroma
    // is widened by repeating samples, so chroma coded at half width comes through as
    // coded.
    info.do_fancy_upsampling = FALSE;
    jpeg_start_decompress(&info);
    if (std::size_t(width) * 3 > scratchSize) ERREXIT(&info, JERR_OUT_OF_MEMORY);
    while (info.output_scanline < info.output_height) {
      const int line = int(info.output_scanline);
      JSAMPROW row = scratch;
      if (jpeg_read_scanlines(&info, &row, 1) != 1) break;
      uint8_t* d = destination + std::size_t(line) * pitch;
      for (int x = 0; x < width / 2; ++x) {
        const uint8_t* p = scratch + 6 * x;
        d[4 * x] = uint8_t((p[1] + p[4] + 1) / 2);
        d[4 * x + 1] = p[0];
        d[4 * x + 2] = uint8_t((p[2] + p[5] + 1) / 2);
        d[4 * x + 3] = p[3];
      }
    }
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

bool GoodSize(int32_t width, int32_t height) {
  return width > 0 && height > 0 && width % 2 == 0 && width <= JpegCompressor::kMaxSide &&
         height <= JpegCompressor::kMaxSide;
}

}  // namespace

bool JpegCompressor::Init(const uint32_t subtype[4], int32_t width, int32_t height) {
  if (std::memcmp(subtype, kSubtypeUYVY, sizeof kSubtypeUYVY) != 0 || !GoodSize(width, height)) {
    LogMessage("JpegCompressor::Init - cannot compress %dx%d pictures of this format", width, height);
    return false;
  }
  VCompressor::Init(subtype, width, height);
  const int lumaStride = int(RoundUp(width, 32));
  m_rows.assign(std::size_t(16) * lumaStride, 0);
  return true;
}

void JpegCompressor::SetQuality(int32_t quality) { m_quality = quality < 1 ? 1 : quality > 100 ? 100 : quality; }

int32_t JpegCompressor::Compress(const uint8_t* input, int32_t inputSize, const uint8_t** output,
                                 int32_t* outputSize, void** handle) {
  if (output != nullptr) *output = nullptr;
  if (outputSize != nullptr) *outputSize = 0;
  const int64_t pictureBytes = int64_t(m_width) * m_height * 2;
  if (input == nullptr || m_rows.empty() || inputSize < pictureBytes) {
    LogMessage("JpegCompressor::Compress - no picture of %dx%d to compress", m_width, m_height);
    return -1;
  }
  // The picture is coded into a block of the picture's own size, which grows when a
  // frame needs more.
  Destination dest{};
  dest.capacity = std::size_t(pictureBytes);
  dest.data = static_cast<uint8_t*>(std::malloc(dest.capacity));
  if (dest.data == nullptr) return -1;
  char message[JMSG_LENGTH_MAX] = {};
  const std::size_t size = Encode(input, m_width, m_height, m_quality, Rows{m_rows.data(), int(RoundUp(m_width, 32))},
                                  &dest, message);
  if (size == 0 || size > INT32_MAX / 2) {
    std::free(dest.data);
    LogMessage("JpegCompressor::Compress - %s", message);
    return -1;
  }
  // The padded frame: the picture, then zeros to the alignment.
  const int64_t stored = RoundUp(int64_t(size), m_alignment);
  uint8_t* out = m_output.GetBuffer(int32_t(stored));
  if (out == nullptr) {
    std::free(dest.data);
    return -1;
  }
  std::memcpy(out, dest.data, size);
  std::memset(out + size, 0, std::size_t(stored) - size);
  std::free(dest.data);
  m_lastPictureSize = int32_t(size);
  if (output != nullptr) *output = out;
  if (outputSize != nullptr) *outputSize = int32_t(stored);
  if (handle != nullptr) *handle = out;
  return 0;
}

bool JpegDecompressor::Decompress(const uint8_t* data, int32_t size, uint8_t* destination, int32_t pitch,
                                  int32_t width, int32_t height) {
  if (data == nullptr || destination == nullptr || size <= 0 || !GoodSize(width, height) || pitch < width * 2) {
    LogMessage("JpegDecompressor::Decompress - bad arguments (%dx%d, pitch %d)", width, height, pitch);
    return false;
  }
  const std::size_t lumaStride = std::size_t(RoundUp(width, 32));
  std::vector<uint8_t> scratch(std::max<std::size_t>(16 * lumaStride, std::size_t(width) * 3));
  char message[JMSG_LENGTH_MAX] = {};
  if (!Decode(data, std::size_t(size), destination, pitch, width, height, scratch.data(), scratch.size(), message)) {
    LogMessage("JpegDecompressor::Decompress - %s", message);
    return false;
  }
  return true;
}
