// OmfJpegFieldDecoder: one JPEG picture (a field of an OMF JPEG frame) into UYVY lines
// of video levels, through libjpeg-turbo, or into BGR or BGRA lines from those.
//
// The picture's components are taken as Y'CbCr. A picture that carries the JFIF marker
// holds them at full range (0 to 255), as JFIF defines; they are brought to video
// levels (luma 16 to 235, chroma 16 to 240). A picture without it (the MJPEG fields of
// editing systems) holds them at video levels already and is taken as coded. Chroma
// coded at half width comes through as coded; other samplings are averaged over each
// pixel pair. RGB is made from the UYVY lines with the BT.601 formulas.
//
// A decoder belongs to one reader at a time; it keeps its scratch lines between calls.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class OmfJpegFieldDecoder {
 public:
  /// Decodes `size` bytes at `data` into `height` lines `pitch` bytes apart of `width`
  /// pixels of `bytesPerPixel` (2 UYVY, 3 BGR, 4 BGRA). False, with the reason in
  /// `error`, when the data is not a JPEG picture of that size.
  bool Decode(const uint8_t* data, int32_t size, uint8_t* destination, int32_t pitch, int32_t width, int32_t height,
              int32_t bytesPerPixel, std::string* error);

 private:
  std::vector<uint8_t> m_line;  // one decoded line of Y'CbCr pixels
  std::vector<uint8_t> m_uyvy;  // one UYVY line on the way to RGB
};
