// Resizing UYVY pictures: the cheap stretches between the DV and HD line widths, which
// repeat samples of whole groups of pixels, and the filtered (cubic) resizes.
#pragma once

#include <cstdint>

/// 6 → 8 pixels per line (1440 → 1920). Uses min(source width, destination width ×
/// 3 / 4) source pixels in whole groups of six; does min(source lines, destination
/// lines) lines, source line i into destination line i.
void CheapResizeUYVY422_3To4(int sourceWidth, int sourceLines, const uint8_t* source, int destinationLines,
                             int sourcePitch, uint8_t* destination, int destinationWidth, int destinationPitch);
/// One line of the 3:4 stretch with 128-bit shuffles; the same bytes as the plain form.
/// Refuses (logs, writes nothing, returns 0) fewer than 6 pixels or a processor
/// without the instructions.
int CheapResizeUYVY422_3To4_SSE(const uint8_t* source, uint8_t* destination, int sourcePixels);
/// As the SSE form, for 16-byte-aligned lines, with streaming stores; also refuses
/// lines that are not aligned.
int CheapResizeUYVY422_3To4_SSEAligned(const uint8_t* source, uint8_t* destination, int sourcePixels);
/// 6 → 16 pixels (720 → 1920). Uses min(source width, destination width × 3 / 8)
/// source pixels; destination line i takes source line i when the line counts are
/// equal, else the source line (source lines / destination lines) × i.
/// One line of the 3:8 stretch with 128-bit shuffles (the default sample pattern);
/// refuses as the 3:4 SSE form does.
int CheapResizeUYVY422_3To8_SSE(const uint8_t* source, uint8_t* destination, int sourcePixels);
void CheapResizeUYVY422_3To8(int destinationWidth, int sourceWidth, const uint8_t* source, int sourceLines,
                             int sourcePitch, uint8_t* destination, int destinationLines, int destinationPitch);
/// 4 → 6 pixels (1280 → 1920): min(source width, destination width × 2 / 3) source
/// pixels in groups of four, min(source lines, destination lines) lines.
void CheapResizeUYVY422_2To3(int sourceLines, int sourceWidth, const uint8_t* source, int destinationLines,
                             int sourcePitch, uint8_t* destination, int destinationWidth, int destinationPitch);
/// 1 → 3 both ways by repetition (at most 640 × 360 source pixels into 1920 × 1080):
/// every source line is stretched into one destination line, which is copied into the
/// next two.
void ResizeUYVY422_1To3(const uint8_t* source, int sourceWidth, int sourceLines, int sourcePitch,
                        uint8_t* destination, int destinationPitch);

/// Cubic resize of a UYVY picture to any size: each pixel gets its pair's chroma, the
/// three channels are resized with bicubic interpolation, and each pair takes the
/// average chroma of its two pixels. At most two resizes run at once; further callers
/// wait for a scratch buffer. False when a size is not positive or the scaler refuses.
bool ResizeUYVY422(const uint8_t* source, int sourceWidth, int sourceLines, int sourcePitch, uint8_t* destination,
                   int destinationWidth, int destinationLines, int destinationPitch);
/// Cubic resize of a 3-byte-per-pixel picture; true on success.
bool ResizeRGB24(const uint8_t* source, int sourceWidth, int sourceLines, int sourcePitch, uint8_t* destination,
                 int destinationWidth, int destinationLines, int destinationPitch);
