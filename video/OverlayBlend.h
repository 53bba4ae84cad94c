// Keyed blending of an overlay (burn-in text, the output's overlay picture) onto 4:2:2
// frames, UYVY or 10-bit packed (see video/PixelConversion.h for the layouts).
//
// A key holds one 8-bit weight per pixel: 0 keeps the frame, 255 (almost) the
// overlay. Both samples of a pixel (its chroma sample and its luma) take the pixel's
// weight.
#pragma once

#include <cstddef>
#include <cstdint>

/// Blends a UYVY overlay line onto a UYVY frame line in place over `byteCount` bytes
/// (2 × pixels). With a key: (overlay × k + frame × (256 − k)) >> 8. Without one the
/// overlay's own luma is the weight, at least 48: (overlay × w + frame × (255 − w)) >> 8.
void BlendUYVY(const uint8_t* overlay, uint8_t* frame, const uint8_t* key, std::size_t byteCount);
/// Blends a 10-bit overlay line onto a 10-bit frame line over `pixels` pixels:
/// ((overlay × k + frame × (256 − k)) >> 8) in 10 bits, luma 1023 taken to 1008.
void BlendYUV10OntoYUV10(const uint8_t* overlay, uint8_t* frame, const uint8_t* key, int pixels);
/// The same with a UYVY overlay whose samples count four times.
void BlendUYVYOntoYUV10(const uint8_t* overlay, uint8_t* frame, const uint8_t* key, int pixels);

/// Places an overlay rectangle into a frame at pixel x (made even towards zero) and
/// line y, either of which may be negative; the parts outside the frame are left out.
/// Without a key the overlay's pixels replace the frame's, with one they are blended.
/// Depth codes 10 and 20 mean the 10-bit layout, any other UYVY; positions and widths
/// are pixels in either layout, and an overlay of one layout is converted to the
/// frame's.
void CompositeOverlay(uint8_t* frame, int frameWidth, int frameLines, int framePitch, int frameDepth,
                      const uint8_t* overlay, int overlayWidth, int overlayLines, int overlayPitch, int overlayDepth,
                      const uint8_t* key, int keyPitch, int x, int y);
