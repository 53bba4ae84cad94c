// Fast memory copy, fill and byte swap for large blocks (video frames, audio
// buffers).
//
// Each routine gives the same bytes as its C library counterpart; only the time
// differs. Large blocks go through SIMD loops chosen from the CPU details record
// (SSE2 or SSE with non-temporal stores for 16-byte-aligned memory, 8-byte loops
// otherwise); small blocks, and every block before InitCPUDetails has run, go
// through the C library. Non-temporal stores keep a copied frame from evicting the
// working set from the cache.
#pragma once

#include <cstddef>
#include <cstdint>

/// Copies like memcpy (the areas must not overlap).
void FastMemCopy(void* destination, const void* source, std::size_t count);
/// The same as FastMemCopy (a second entry point of the same routine).
void FastMemCopy2(void* destination, const void* source, std::size_t count);
/// Fills like memset.
void FastMemSet(void* destination, int value, std::size_t count);
/// Stores `value` `count` times.
void FastFillShorts(void* destination, uint16_t value, std::size_t count);
void FastFill32(void* destination, uint32_t value, std::size_t count);
/// Swaps the two bytes of every 16-bit value, like swab; `count` bytes (even).
void FastByteSwap16(void* destination, const void* source, std::size_t count);

// Block routines: each processes `count` rounded down to its block size, once per
// pass, and assumes the alignment stated.
/// 128-byte blocks, both areas on 16 bytes; prefetches 1 KiB ahead of the source.
void SSE2CopyBlocks(std::size_t count, int passes, const void* source, void* destination);
void SSE2CopyBlocksNoPrefetch(std::size_t count, int passes, const void* source, void* destination);
/// 128-byte blocks, both areas on 16 bytes, single-precision moves.
void SSECopyBlocks(std::size_t count, int passes, const void* source, void* destination);
/// 32-byte blocks, any alignment; the remainder below 32 bytes with memcpy.
void MMXCopyBlocks(std::size_t count, int passes, const void* source, void* destination);
/// 128-byte blocks, destination on 16 bytes.
void SSESetBlocks(std::size_t count, int passes, uint8_t value, void* destination);
void SSESetBlocks16(std::size_t count, int passes, uint16_t value, void* destination);
void SSESetBlocks32(std::size_t count, int passes, uint32_t value, void* destination);
/// 32-byte blocks, any alignment; the remainder with memset (the 16-bit twin stores
/// it as 32-bit words and a last 16-bit value).
void MMXSetBlocks(std::size_t count, int passes, uint8_t value, void* destination);
void MMXSetBlocks16(std::size_t count, int passes, uint16_t value, void* destination);
/// 32-byte blocks; the remainder with swab. The twin leaves the remainder alone.
void MMXByteSwapBlocks(std::size_t count, int passes, const void* source, void* destination);
void MMXByteSwapBlocksNoRemainder(std::size_t count, int passes, const void* source, void* destination);
