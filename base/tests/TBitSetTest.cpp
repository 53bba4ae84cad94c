#include "base/TBitSet.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "ContainerTestSupport.h"
#include "platform/WinText.h"

using testing_support::LogCapture;

namespace {

TEST(TBitSet, InvalidIndicesAreLoggedAndChangeNothing) {
  TBitSet<192> bits;
  bits.Set(5, true);
  for (int index : {192, -1}) {
    SCOPED_TRACE(index);
    LogCapture log;
    bits.Set(index, true);
    EXPECT_TRUE(log.Contains("TBitSet::Set() error - illegal index " + std::to_string(index) + ". size = 192"));
    EXPECT_FALSE(bits.Get(index));
    EXPECT_TRUE(log.Contains("TBitSet::Get() error - illegal index " + std::to_string(index) + ". size = 192"));
    EXPECT_EQ(bits.CountSet(), 1);
    EXPECT_EQ(bits.GetByteIndex(index), -1);
  }
  LogCapture log;
  EXPECT_EQ(bits.GetAtByte(24), 0);
  EXPECT_TRUE(log.Contains("TBitSet::GetAtByte(24) error"));
  bits.SetByte(24, 0xFF);
  EXPECT_TRUE(log.Contains("TBitSet::SetByte(24) error"));
  EXPECT_EQ(bits.GetAtByte(-1), 0);
  EXPECT_TRUE(log.Contains("TBitSet::GetAtByte(-1) error"));
  EXPECT_EQ(bits.CountSet(), 1);
}

TEST(TBitSet, LayoutPutsBitZeroInTheLowBitOfByteZero) {
  TBitSet<196> bits;
  bits.Set(0, true);
  bits.Set(9, true);
  EXPECT_EQ(bits.GetAtByte(0), 0x01);
  EXPECT_EQ(bits.GetAtByte(1), 0x02);
  EXPECT_EQ(bits.GetByteIndex(9), 1);
  EXPECT_EQ(bits.GetBitMask(9), 2);
  EXPECT_EQ(bits.GetSize(), 196);
  EXPECT_EQ(sizeof(bits), 25u);
  bits.Set(9, false);
  EXPECT_EQ(bits.GetAtByte(1), 0);
}

TEST(TBitSet, SearchesAroundTheTopBit) {
  TBitSet<192> bits;
  bits.Set(191, true);
  LogCapture log;
  EXPECT_EQ(bits.FindNextSet(0), 191);
  EXPECT_EQ(bits.FindNextSet(191), 191);
  EXPECT_EQ(bits.FindNextSetAfter(191), -1);
  EXPECT_EQ(bits.FindPreviousSet(-1), 191);
  EXPECT_EQ(bits.FindPreviousSet(191), -1);
  EXPECT_EQ(bits.FindNextSet(-1), -1);
  EXPECT_EQ(bits.FindNextSet(192), -1);
  EXPECT_EQ(bits.FindNextSetAfter(-1), -1);
  EXPECT_EQ(bits.FindNextSetAfter(INT_MAX), -1);
  EXPECT_EQ(log.Text(), "");  // the searches log nothing
  TBitSet<192> low;
  low.Set(0, true);
  EXPECT_EQ(low.FindNextSetAfter(-1), -1);  // bit 0 is never an answer
  EXPECT_EQ(low.FindNextSetAfter(0), -1);
}

TEST(TBitSet, SearchNeverAnswersABitBeyondTheSet) {
  TBitSet<196> bits;
  bits.SetByte(24, 0xF0);  // bits 196..199 do not exist
  EXPECT_EQ(bits.FindNextSet(190), -1);
  EXPECT_TRUE(bits.IsAnySet());
  EXPECT_EQ(bits.CountSet(), 0);
}

TEST(TBitSet, PreviousSearchAboveTheSizeLogsEachInvalidIndex) {
  TBitSet<4> bits;
  bits.Set(1, true);
  LogCapture log;
  EXPECT_EQ(bits.FindPreviousSet(6), 1);
  EXPECT_TRUE(log.Contains("TBitSet::Get() error - illegal index 5. size = 4"));
  EXPECT_TRUE(log.Contains("TBitSet::Get() error - illegal index 4. size = 4"));
}

TEST(TBitSet, ShiftsMoveBitsAndLoseTheOverflow) {
  TBitSet<192> bits;
  bits.Set(0, true);
  bits.Set(190, true);
  TBitSet<192> same = bits;
  same.ShiftUp(0);
  EXPECT_EQ(same, bits);
  bits.ShiftUp(1);
  EXPECT_TRUE(bits.Get(1));
  EXPECT_TRUE(bits.Get(191));
  bits.ShiftUp(1);
  EXPECT_TRUE(bits.Get(2));
  EXPECT_EQ(bits.CountSet(), 1);  // 191 moved out
  bits.ShiftDown(2);
  EXPECT_TRUE(bits.Get(0));
  bits.ShiftDown(1);
  EXPECT_EQ(bits.CountSet(), 0);
  TBitSet<192> full = TBitSet<192>().Complement();
  full.ShiftUp(192);
  EXPECT_FALSE(full.IsAnySet());
}

TEST(TBitSet, RangeWithANegativeStartSkipsMissingSourceBits) {
  TBitSet<192> source;
  source.Set(0, true);
  source.Set(1, true);
  source.Set(2, true);
  TBitSet<192> range = TBitSet<192>::GetRange(source, -3, 5);
  EXPECT_FALSE(range.Get(0) || range.Get(1) || range.Get(2));
  EXPECT_TRUE(range.Get(3));
  EXPECT_TRUE(range.Get(4));
  EXPECT_EQ(range.CountSet(), 2);
  TBitSet<192> shifted = TBitSet<192>::GetRange(source, 1, 2);
  EXPECT_EQ(shifted.CountSet(), 2);
  EXPECT_TRUE(shifted.Get(0) && shifted.Get(1));
}

TEST(TBitSet, TextFormReadsAndWrites) {
  TBitSet<196> bits;
  bits.Set(0, true);
  bits.Set(2, true);
  const std::u16string text(bits.ToText());
  EXPECT_EQ(text.size(), 196u);
  EXPECT_EQ(text.substr(0, 4), u"x.x.");
  TBitSet<196> read;
  read.Set(100, true);
  read.FromText(u"X.x");
  EXPECT_EQ(read.CountSet(), 1);
  EXPECT_TRUE(read.Get(2));
  TBitSet<588> wide;
  wide.Set(300, true);
  EXPECT_EQ(std::u16string(wide.ToText()).size(), 259u);
}

TEST(TBitSet, ComplementAndIntersection) {
  TBitSet<192> empty;
  EXPECT_EQ(empty.Complement().CountSet(), 192);
  TBitSet<192> a, b;
  a.Set(3, true);
  a.Set(4, true);
  b.Set(4, true);
  b.Set(5, true);
  a.IntersectWith(b);
  EXPECT_EQ(a.CountSet(), 1);
  EXPECT_TRUE(a.Get(4));
}

}  // namespace
