// DV audio: 16-bit 48 kHz samples in the audio DIF blocks of DV25 frames, and a small
// text hidden in the audio of a ".dif" file, one bit a sample.
//
// Sample n of a channel lies in sequence (n / 3 + 2 (n mod 3)) mod S of the channel's
// half of the frame, audio block 3 (n mod 3) + (n mod N) / (N / 3), at byte 2 (n / N) of
// the block's data (N = 54, S = 6 for PAL; N = 45, S = 5 for NTSC), most significant
// byte first. The first half of the sequences carries the first channel of the pair.
//
// Hidden data: a 16-byte marker, a 64-bit little-endian length and the bytes; every
// byte becomes eight samples of 0 or 1, least significant bit first; per frame the
// first channel's samples come first, then the second's. Data is hidden only in audio
// that carries no recorded sound (every sample of the frames it needs is 0), and a
// write that fails part way puts the frames it changed back as they were.
#pragma once

#include <cstdint>

class DIF_FrameBase;

namespace dvaudio {
/// The longest text a file can carry.
constexpr int64_t kMaxHiddenBytes = 65536;
constexpr int32_t kHeaderBytes = 24;
constexpr uint32_t kMarker[4] = {0xCAFED010u, 0xFA1EE110u, 0xFA2AB098u, 0x01234567u};

/// Byte offset in the frame of sample `n` (0-based) of `channel` (0 or 1).
int32_t SampleOffset(bool pal, int32_t channel, int32_t n);
/// Samples one channel of a frame can hold: 1944 (PAL) or 1620 (NTSC).
int32_t ChannelCapacity(bool pal);
/// Whether every sample place of both channels of the first `samples` samples of the
/// frame holds 0.
bool AudioIsSilent(const uint8_t* frame, bool pal, int32_t samples);
}  // namespace dvaudio

/// Writes the block headers and audio packs of the channel's half of the frame and
/// `count` samples (at most the frame's capacity); true.
bool WriteDvAudioChannel(DIF_FrameBase& frame, uint8_t* data, int32_t channel, const int16_t* samples, int32_t count);
/// Reads up to `count` samples of `channel` into `out`, `stride` samples apart, when
/// the frame's source pack describes 16-bit samples; how many (0 when it does not).
int32_t ReadDvAudioChannel(const DIF_FrameBase& frame, int32_t channel, int16_t* out, int32_t count, int32_t stride);
/// Samples per frame from the source pack of a 48 kHz frame (1600, 1601, 1602 or
/// 1920 as ordinary files carry them: the frame size code counts from 1896 for 625/50
/// frames, from 1580 for 525/60), else 0.
int32_t DvSamplesPerFrame(const uint8_t* frame);
/// 48000 when the source pack says 48 kHz, else 0.
int32_t DvSampleRate(const uint8_t* frame);
/// 16 when the source pack says 16-bit linear samples, else 0.
int32_t DvBitsPerSample(const uint8_t* frame);

/// Hides `length` bytes in the audio of the DV25 file at `path` (a path of the
/// program's form); true on success. Refused (logged, file untouched) when the file
/// is not DV25, has too few frames, or its audio carries sound where the data would go.
bool WriteDataInfoToDvStreamAsAudio(const char16_t* path, const uint8_t* data, int64_t length);
/// Reads hidden data into `buffer` (at most `capacity` bytes); true on success, with
/// the byte count in `*length` when given.
bool ReadDataInfoFromDvStreamAsAudio(const char16_t* path, uint8_t* buffer, int64_t capacity, int64_t* length = nullptr);
