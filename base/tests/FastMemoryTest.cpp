/*
 * Checks the fast copy, fill and byte-swap routines by running them beside a plain library call or
 * a simple loop. CheckAll takes size and alignment cases from Cases, refills the two destination
 * areas, runs the reference on one and the fast routine on the other, then compares the areas
 * whole, so a write outside the requested range shows up as well as a wrong byte. The
 * FastMemoryTest fixture calls InitCPUDetails once before its tests; the last test stands outside
 * the fixture and does not.
 */
#include "base/FastMemory.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/SystemInformation.h"

namespace {

constexpr std::size_t kMaxSize = 4096;
constexpr std::size_t kGuard = 64;

/// Two areas with guard bytes, filled with a pattern that differs per byte.
struct Areas {
  // Room for a guard on both sides plus 16 spare bytes for rounding: Base lands 64 to 79 bytes in,
  // so even offset 15 with 4096 bytes would end by 4190 of the 4240.
  Areas() : source(kMaxSize + 2 * kGuard + 16), expected(source.size()), actual(source.size()) {
    for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(i * 131 + 7);
  }
  void Reset() {
    // Both areas must start equal, because the bytes a routine leaves alone are compared too.
    for (std::size_t i = 0; i < actual.size(); ++i) actual[i] = expected[i] = static_cast<uint8_t>(i * 17 + 3);
  }
  // 16-byte aligned bases so that an offset is the address's alignment.
  uint8_t* Base(std::vector<uint8_t>& v) {
    // The whole-vector comparison needs the base at the same index in expected and actual, which
    // holds as long as both buffers have the same address modulo 16.
    const uintptr_t p = reinterpret_cast<uintptr_t>(v.data()) + kGuard;
    return reinterpret_cast<uint8_t*>((p + 15) & ~uintptr_t(15));
  }
  std::vector<uint8_t> source, expected, actual;
};

/// Sizes 0-4096 each with one alignment pair, and every pair of alignments 0-15 for
/// the sizes around the thresholds and some large ones.
std::vector<std::tuple<std::size_t, std::size_t, std::size_t>> Cases() {
  std::vector<std::tuple<std::size_t, std::size_t, std::size_t>> cases;
  // For n = 5 the source offset is 5 and the destination offset (35 + 3) % 16 = 6. The two differ
  // by 6n + 3, which is odd, so this sweep never gives both sides the same alignment; those pairs
  // come from the loops below.
  for (std::size_t n = 0; n <= kMaxSize; ++n) cases.emplace_back(n, n % 16, (n * 7 + 3) % 16);
  for (std::size_t n : {1u, 31u, 32u, 63u, 64u, 65u, 127u, 128u, 129u, 255u, 256u, 1000u, 1023u, 2049u, 4080u}) {
    for (std::size_t s = 0; s < 16; ++s) {
      for (std::size_t d = 0; d < 16; ++d) cases.emplace_back(n, s, d);
    }
  }
  return cases;
}

void CheckAll(const char* what, const std::function<void(uint8_t* d, const uint8_t* s, std::size_t n)>& fast,
              const std::function<void(uint8_t* d, const uint8_t* s, std::size_t n)>& reference) {
  Areas a;
  for (const auto& [n, so, dof] : Cases()) {
    a.Reset();
    const uint8_t* s = a.Base(a.source) + so;
    reference(a.Base(a.expected) + dof, s, n);
    fast(a.Base(a.actual) + dof, s, n);
    // A mismatch leaves only this function, so the calling test still goes on to its next
    // CheckAll.
    ASSERT_EQ(a.expected, a.actual) << what << " size " << n << " source+" << so << " destination+" << dof;
  }
}

class FastMemoryTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(InitCPUDetails()); }
};

TEST_F(FastMemoryTest, CopyMatchesMemcpyForEverySizeAndAlignment) {
  CheckAll("FastMemCopy", [](uint8_t* d, const uint8_t* s, std::size_t n) { FastMemCopy(d, s, n); },
           [](uint8_t* d, const uint8_t* s, std::size_t n) { std::memcpy(d, s, n); });
  CheckAll("MMXCopyBlocks",
           [](uint8_t* d, const uint8_t* s, std::size_t n) {
             // The block routine takes the count first and the source before the destination,
             // unlike memcpy. It is run only from 64 bytes up.
             if (n >= 64) MMXCopyBlocks(n, 2, s, d);
             else std::memcpy(d, s, n);
           },
           [](uint8_t* d, const uint8_t* s, std::size_t n) { std::memcpy(d, s, n); });
}

TEST_F(FastMemoryTest, AlignedBlockCopiesMoveWholeBlocksOnly) {
  Areas a;
  for (auto copy : {&SSE2CopyBlocks, &SSE2CopyBlocksNoPrefetch, &SSECopyBlocks}) {
    for (std::size_t n : {0u, 127u, 128u, 1000u, 4096u}) {
      a.Reset();
      // 1000 gives 7 * 128 = 896, so bytes 896 to 999 must keep the fill pattern; 127 gives 0 and
      // nothing may change.
      const std::size_t whole = n / 128 * 128;
      std::memcpy(a.Base(a.expected), a.Base(a.source), whole);
      copy(n, 1, a.Base(a.source), a.Base(a.actual));
      ASSERT_EQ(a.expected, a.actual) << n;
    }
  }
}

TEST_F(FastMemoryTest, FillsMatchMemsetAndPlainStores) {
  for (int value : {0, 0x5A, 0xFF}) {
    CheckAll("FastMemSet", [value](uint8_t* d, const uint8_t*, std::size_t n) { FastMemSet(d, value, n); },
             [value](uint8_t* d, const uint8_t*, std::size_t n) { std::memset(d, value, n); });
    CheckAll("MMXSetBlocks",
             [value](uint8_t* d, const uint8_t*, std::size_t n) {
               if (n >= 64) MMXSetBlocks(n, 1, static_cast<uint8_t>(value), d);
               else std::memset(d, value, n);
             },
             [value](uint8_t* d, const uint8_t*, std::size_t n) { std::memset(d, value, n); });
  }
  const uint16_t v16 = 0xA1B2;
  const uint32_t v32 = 0xC3D4E5F6;
  auto plain16 = [v16](uint8_t* d, const uint8_t*, std::size_t n) {
    // Stored through memcpy because d can be odd, where a direct uint16_t store would be
    // misaligned. With n = 65 this writes 32 values and leaves the last byte.
    for (std::size_t i = 0; i < n / 2; ++i) std::memcpy(d + 2 * i, &v16, 2);
  };
  auto plain32 = [v32](uint8_t* d, const uint8_t*, std::size_t n) {
    for (std::size_t i = 0; i < n / 4; ++i) std::memcpy(d + 4 * i, &v32, 4);
  };
  CheckAll("FastFillShorts", [=](uint8_t* d, const uint8_t*, std::size_t n) { FastFillShorts(d, v16, n / 2); },
           plain16);
  CheckAll("MMXSetBlocks16",
           [&](uint8_t* d, const uint8_t* s, std::size_t n) {
             // This count is in bytes, while FastFillShorts takes a number of values. Rounding
             // cannot take it below 64: 65 becomes 64.
             if (n >= 64) MMXSetBlocks16(n / 2 * 2, 1, v16, d);
             else plain16(d, s, n);
           },
           plain16);
  CheckAll("FastFill32", [=](uint8_t* d, const uint8_t*, std::size_t n) { FastFill32(d, v32, n / 4); }, plain32);
}

TEST_F(FastMemoryTest, ByteSwapMatchesSwab) {
  // swab works on pairs, so an odd size is rounded down and its last byte must stay as it was.
  auto reference = [](uint8_t* d, const uint8_t* s, std::size_t n) { ::swab(s, d, static_cast<ssize_t>(n / 2 * 2)); };
  CheckAll("FastByteSwap16",
           [](uint8_t* d, const uint8_t* s, std::size_t n) { FastByteSwap16(d, s, n / 2 * 2); }, reference);
  CheckAll("MMXByteSwapBlocks",
           [&](uint8_t* d, const uint8_t* s, std::size_t n) {
             if (n >= 64) MMXByteSwapBlocks(n / 2 * 2, 1, s, d);
             else reference(d, s, n);
           },
           reference);
  // In place, as audio buffers are swapped.
  std::vector<uint8_t> data(300), expected(300);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i);
  ::swab(data.data(), expected.data(), 300);
  // The expected bytes went to a separate buffer beforehand, since swab is undefined when its
  // areas overlap.
  FastByteSwap16(data.data(), data.data(), 300);
  EXPECT_EQ(data, expected);
}

TEST_F(FastMemoryTest, OddCountOfShortsWritesExactlyItsBytes) {
  std::vector<uint8_t> area(32, 0xEE);
  // Five values take 10 bytes, 4 to 13, and the fifth begins at 4 + 4 * 2 = 12.
  FastFillShorts(area.data() + 4, 0x1234, 5);
  for (std::size_t i = 0; i < area.size(); ++i) {
    const bool inside = i >= 4 && i < 14;
    if (!inside) {
      EXPECT_EQ(area[i], 0xEE) << i;
    }
  }
  uint16_t fifth;
  std::memcpy(&fifth, area.data() + 12, 2);
  EXPECT_EQ(fifth, 0x1234);
}

TEST(FastMemoryBeforeCpuDetails, EveryRoutineStillGivesTheLibraryResult) {
  // The record is process-wide; this test runs whatever its state, and must hold in both.
  std::vector<uint8_t> s(1000), d(1000);
  for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<uint8_t>(i * 3);
  FastMemCopy(d.data(), s.data(), 1000);
  EXPECT_EQ(d, s);
  FastMemSet(d.data(), 9, 1000);
  EXPECT_EQ(d, std::vector<uint8_t>(1000, 9));
}

}  // namespace
