// The QuickTime import's read-ahead and the identity of extracted sound.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "formats/foreign/DSHelperFunctions.h"
#include "formats/foreign/QTImportDataSource.h"
#include "formats/foreign/tests/MovieFixtures.h"
#include "runtime/AppFolders.h"

using namespace movie_fixtures;

TEST(QuickTimeImport, ReadAheadGivesTheFramesOfTheDirectPath) {
  const std::string path = Make("ahead.mov", std::string(kTestSource) + "-c:v mjpeg -vtag mjpa -q:v 2 -an -t 1");
  ASSERT_FALSE(path.empty());
  const std::u16string program = NativeToProgramPath(path);
  QTImportDataSource direct;
  ASSERT_TRUE(direct.Open(program.c_str(), 0, nullptr, true));
  const size_t bytes = size_t(direct.GetBytesPerLine()) * size_t(direct.GetHeight());
  std::vector<std::vector<uint8_t>> expected;
  for (int n = 0; n < 10; ++n) {
    const uint8_t* f = direct.GetVideoFrameWanted(n, 0);
    ASSERT_NE(f, nullptr);
    expected.emplace_back(f, f + bytes);
  }

  QTImportDataSource::SetAsync(true);
  {
    QTImportDataSource ahead;
    ASSERT_TRUE(ahead.Open(program.c_str(), 0, nullptr, true));
    // In sequence (read ahead), then a jump the read-ahead did not expect, then on.
    const int order[] = {0, 1, 2, 3, 7, 8, 9, 2, 2};
    for (int n : order) {
      const uint8_t* f = ahead.GetVideoFrameWanted(n, 0);
      ASSERT_NE(f, nullptr) << n;
      EXPECT_EQ(std::memcmp(f, expected[size_t(n)].data(), bytes), 0) << "frame " << n;
      // The frame stays intact while the read-ahead decodes the next one into the
      // other buffer.
      ASSERT_TRUE(QuicktimeDecodeThread::Instance()->WaitIdle(10000));
      EXPECT_EQ(std::memcmp(f, expected[size_t(n)].data(), bytes), 0) << "frame " << n << " after the read-ahead";
    }
    EXPECT_EQ(ahead.GetVideoFrameWanted(25, 0), nullptr);
  }
  QTImportDataSource::SetAsync(false);
}

TEST(QuickTimeImport, TheSoundIdentityFollowsTheMoviesAs128Bits) {
  EXPECT_EQ(NextMediaGuid(MediaGuid(5, 7)), MediaGuid(5, 8));
  EXPECT_EQ(NextMediaGuid(MediaGuid(5, UINT64_MAX)), MediaGuid(6, 0));
  EXPECT_EQ(NextMediaGuid(MediaGuid(UINT64_MAX, UINT64_MAX)), MediaGuid(0, 0));
}
