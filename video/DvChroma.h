// The fixed chroma filters between DV's planar pictures and UYVY.
//
// DV25 PAL pictures are 4:2:0 (one chroma line for two picture lines, sited between
// them), DV25 NTSC pictures 4:1:1 (one chroma sample for four pixels, sited on the
// first), DV50 and DV100 pictures 4:2:2. UYVY holds one chroma sample for two pixels,
// sited on the first.
//
// Up (DV to UYVY):
//   4:2:0  line 2r takes (3 c[r] + c[r-1] + 2) / 4, line 2r + 1 takes
//          (3 c[r] + c[r+1] + 2) / 4: linear interpolation between the chroma lines,
//          the edge lines repeated;
//   4:1:1  pair 2j takes c[j], pair 2j + 1 takes (c[j] + c[j+1] + 1) / 2, the last
//          sample repeated at the right edge;
//   4:2:2  copied.
// Down (UYVY to DV):
//   4:2:0  chroma line r = (c[2r] + c[2r+1] + 1) / 2;
//   4:1:1  c[j] = (c[2j-1] + 2 c[2j] + c[2j+1] + 2) / 4, the edge pair repeated;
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
/// UYVY lines `pitch` bytes apart into a planar picture.
void UYVYToDvPlanar(DvChroma layout, const uint8_t* source, int pitch, int width, int lines, const DvPlanes& planes);
