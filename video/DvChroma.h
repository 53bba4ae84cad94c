// The fixed chroma filters between DV's planar pictures and UYVY.
//
// DV25 PAL pictures are 4:2:0 (one chroma line for two picture lines), DV25 NTSC
// pictures 4:1:1 (one chroma sample for four pixels), DV50 and DV100 pictures 4:2:2.
// UYVY holds one chroma sample for two pixels. A 4:2:0 chroma line is taken as sited
// midway between its two picture lines and a 4:1:1 chroma sample midway across its
// four pixels, as libavcodec's own scaler takes them, so pictures converted here and
// by ffmpeg agree; both directions use the same two-tap filters on either axis.
//
// Up (DV to UYVY), with c the DV chroma samples along the subsampled axis:
//   4:2:0  line 2r takes (3 c[r] + c[r-1] + 2) / 4, line 2r + 1 takes
//          (3 c[r] + c[r+1] + 2) / 4;
//   4:1:1  pair 2j takes (3 c[j] + c[j-1] + 2) / 4, pair 2j + 1 takes
//          (3 c[j] + c[j+1] + 2) / 4;
//   the samples at the picture's edges are repeated; 4:2:2 is copied.
// Down (UYVY to DV), with c the UYVY chroma samples along that axis:
//   4:2:0  chroma line r = (c[2r] + c[2r+1] + 1) / 2;
//   4:1:1  c[j] = (c[2j] + c[2j+1] + 1) / 2;
//   4:2:2  copied.
// Luma is never changed.
#pragma once

#include <cstdint>

enum class DvChroma { k420, k411, k422 };

struct DvPlanes {
  uint8_t* y = nullptr;
  uint8_t* u = nullptr;
  uint8_t* v = nullptr;
  int yPitch = 0;
  int cPitch = 0;
};

/// A planar picture of `width` x `lines` (width a multiple of 4, lines even for 4:2:0)
/// into UYVY lines `pitch` bytes apart.
void DvPlanarToUYVY(DvChroma layout, const DvPlanes& planes, int width, int lines, uint8_t* destination, int pitch);
/// A 4:2:2 planar picture's first `groups` x 6 pixels of each of `lines` lines into UYVY
/// lines `pitch` bytes apart, stretched 3:4 as it goes (each six pixels give eight):
/// the picture DvPlanarToUYVY and then CheapResizeUYVY422_3To4 give, in one pass.
void DvPlanarToUYVYStretched3To4(const DvPlanes& planes, int groups, int lines, uint8_t* destination, int pitch);
/// UYVY lines `pitch` bytes apart into a planar picture.
void UYVYToDvPlanar(DvChroma layout, const uint8_t* source, int pitch, int width, int lines, const DvPlanes& planes);
