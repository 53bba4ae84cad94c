// Fills, copies and line and field operations on raw frame memory (UYVY unless a
// routine says otherwise). Pitches are bytes from one line to the next; nothing here
// allocates a frame or keeps a scratch line between calls, so every routine may run on
// any thread over memory of its own.
#pragma once

#include <cstddef>
#include <cstdint>

/// Writes `value` into the first `width` 16-bit words of every line (one run when the
/// pitch is width × 2).
void FillYUV422Word(int lines, uint8_t* destination, int pitch, int width, uint16_t value);
/// UYVY black: U = V = 128, Y = 16.
void FillBlackUYVY(uint8_t* destination, int width, int lines, int pitch);
/// 10-bit black (luma 64, chroma 512) over every group the width touches: the first
/// line is built and copied to the others.
void FillBlack10Bit(uint8_t* destination, int width, int lines, int pitch);
/// Depth 20 (or 10): the 10-bit fill; any other depth: UYVY.
void FillBlackYUV422(int depth, uint8_t* destination, int width, int lines, int pitch);

/// One block copy when the pitches are equal, else the smaller pitch per line.
void CopyRows(uint8_t* destination, int destinationPitch, const uint8_t* source, int sourcePitch, int lines);
/// Width × 2 bytes per line, the first source line to the last destination line.
void CopyFlipped(int lines, const uint8_t* source, int sourcePitch, uint8_t* destination, int destinationPitch,
                 int width);
/// Turns the lines upside down in place (line i with line lines − 1 − i). The lines
/// pass through a small scratch of the call's own; true.
bool FlipLinesInPlace(int lines, std::size_t lineBytes, uint8_t* buffer);

/// Interchanges the two fields: lines 2k and 2k + 1 for every complete pair.
void SwapFields(uint8_t* buffer, std::size_t lineBytes, int lines);
/// Moves lines 1 … lines − 1 up by one; the last line keeps its content.
void ShiftUpOneLine(int pitch, uint8_t* frame, int lines);
/// Fills the first and last 72 lines black (pitch / 2 words each) when the frame has
/// at least 72 lines.
void Letterbox72(int pitch, uint8_t* frame, int lines);
/// Destination line i from line i / 2 of the first field (even i) or the second (odd
/// i), min(field pitch, destination pitch) bytes; a line beyond its field's lines is
/// black; a line whose source is the destination itself is left alone.
void InterleaveFields(uint8_t* destination, const uint8_t* first, int firstPitch, int firstLines,
                      const uint8_t* second, int secondPitch, int secondLines, int destinationPitch,
                      int destinationLines);
/// Doubles a line of `pixels` pixels in place (the buffer holds pixels × 4 bytes):
/// each pair U Y0 V Y1 becomes U Y0 V Y0, U Y1 V Y1.
void DoubleWidthUYVY(uint8_t* line, int pixels);
/// Copies min(widths) (even) pixels × min(lines) (even) lines; a larger source is
/// cropped about its centre; the frame is first filled black when the source is
/// narrower or shorter than it.
void CopyCentredUYVY(int frameLines, const uint8_t* source, int sourceWidth, int sourceLines, int sourcePitch,
                     uint8_t* frame, int frameWidth, int framePitch);
/// output = (weight × B + (256 − weight) × A) >> 8 per byte.
void CrossFadeUYVY(const uint8_t* lineA, uint8_t* output, const uint8_t* lineB, int weight, std::size_t byteCount);
