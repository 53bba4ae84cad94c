#include "formats/omf/OmfJpegFieldDecoder.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jerror.h>
#include <jpeglib.h>

#include "video/PixelConversion.h"

namespace {

// libjpeg reports a fatal error through error_exit, which must not return: it jumps
// back to Decode, which holds only plain data across the jump point.
struct OmfJpegErrors {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

void OmfJpegOnError(j_common_ptr info) {
  OmfJpegErrors* e = reinterpret_cast<OmfJpegErrors*>(info->err);
  info->err->format_message(info, e->message);
  std::longjmp(e->jump, 1);
}

void OmfJpegQuiet(j_common_ptr) {}

// Full-range samples to video levels.
struct OmfLevels {
  uint8_t luma[256];
  uint8_t chroma[256];
  OmfLevels() {
    for (int v = 0; v < 256; ++v) {
      luma[v] = uint8_t(16 + (v * 219 + 127) / 255);
      const int c = (v - 128) * 224;
      chroma[v] = uint8_t(128 + (c >= 0 ? (c + 127) / 255 : -((-c + 127) / 255)));
    }
  }
};
const OmfLevels& Levels() {
  static const OmfLevels levels;
  return levels;
}

}  // namespace

bool OmfJpegFieldDecoder::Decode(const uint8_t* data, int32_t size, uint8_t* destination, int32_t pitch, int32_t width,
                                 int32_t height, int32_t bytesPerPixel, std::string* error) {
  if (data == nullptr || destination == nullptr || size <= 0 || width <= 0 || height <= 0 || width % 2 != 0 ||
      (bytesPerPixel != 2 && bytesPerPixel != 3 && bytesPerPixel != 4) || pitch < width * bytesPerPixel) {
    if (error != nullptr) *error = "bad arguments";
    return false;
  }
  m_line.resize(size_t(width) * 3);
  if (bytesPerPixel != 2) m_uyvy.resize(size_t(width) * 2);
  uint8_t* line = m_line.data();
  uint8_t* uyvy = bytesPerPixel == 2 ? nullptr : m_uyvy.data();
  const OmfLevels& levels = Levels();

  jpeg_decompress_struct info;
  OmfJpegErrors errors;
  info.err = jpeg_std_error(&errors.pub);
  errors.pub.error_exit = OmfJpegOnError;
  errors.pub.output_message = OmfJpegQuiet;
  errors.message[0] = 0;
  if (setjmp(errors.jump) != 0) {
    jpeg_destroy_decompress(&info);
    if (error != nullptr) *error = errors.message;
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
  jpeg_read_header(&info, TRUE);
  if (info.image_width != JDIMENSION(width) || info.image_height != JDIMENSION(height) || info.num_components != 3 ||
      info.jpeg_color_space != JCS_YCbCr) {
    char text[160];
    std::snprintf(text, sizeof text, "the picture is %ux%u with %d components, not a %dx%d Y'CbCr field",
                  unsigned(info.image_width), unsigned(info.image_height), info.num_components, width, height);
    jpeg_destroy_decompress(&info);
    if (error != nullptr) *error = text;
    return false;
  }
  const bool fullRange = info.saw_JFIF_marker != 0;
  info.out_color_space = JCS_YCbCr;
  info.dct_method = JDCT_ISLOW;
  // Chroma is widened by repeating samples, so half-width chroma comes through as coded.
  info.do_fancy_upsampling = FALSE;
  jpeg_start_decompress(&info);
  while (info.output_scanline < info.output_height) {
    const int32_t y = int32_t(info.output_scanline);
    JSAMPROW row = line;
    if (jpeg_read_scanlines(&info, &row, 1) != 1) break;
    uint8_t* d = bytesPerPixel == 2 ? destination + int64_t(y) * pitch : uyvy;
    for (int32_t x = 0; x < width / 2; ++x) {
      const uint8_t* p = line + 6 * x;
      const uint8_t cb = uint8_t((p[1] + p[4] + 1) / 2);
      const uint8_t cr = uint8_t((p[2] + p[5] + 1) / 2);
      if (fullRange) {
        d[4 * x] = levels.chroma[cb];
        d[4 * x + 1] = levels.luma[p[0]];
        d[4 * x + 2] = levels.chroma[cr];
        d[4 * x + 3] = levels.luma[p[3]];
      } else {
        d[4 * x] = cb;
        d[4 * x + 1] = p[0];
        d[4 * x + 2] = cr;
        d[4 * x + 3] = p[3];
      }
    }
    if (bytesPerPixel == 4) {
      uint8_t* out = destination + int64_t(y) * pitch;
      Convert_YUV422_To_BGR32(1, width, uyvy, width * 2, out, pitch);
      for (int32_t x = 0; x < width; ++x) out[4 * x + 3] = 255;
    } else if (bytesPerPixel == 3) {
      Convert_YUV422_To_BGR24(1, width, uyvy, width * 2, destination + int64_t(y) * pitch, pitch);
    }
  }
  const bool whole = info.output_scanline == info.output_height;
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  if (!whole && error != nullptr) *error = "the picture ended early";
  return whole;
}
