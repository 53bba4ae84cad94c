// Two OMF picture sources over one file, read on two threads at once: each returns its
// own frames, equal to what one thread alone reads, however the reads interleave.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "formats/omf/OMFVideoImportDataSource.h"
#include "formats/omf/OmfSessionHolder.h"
#include "formats/omf/tests/OmfPictureFixtures.h"
#include "platform/WinText.h"
#include "runtime/ConfigSections.h"

namespace {

using namespace omf_picture_fixtures;

TEST(OmfPicturesStressTest, TwoSourcesOnTwoThreadsReturnTheirOwnFrames) {
  g_fullQualityAvidJpeg = true;
  // Mob 1 holds JPEG frames 1 to 3 of the test picture; mob 2 its frames 2 and 3 only.
  PictureMob first = JpegFrames(1, 3);
  PictureMob second = JpegFrames(2, 3);
  second.data.erase(second.data.begin(), second.data.begin() + second.index[1]);
  second.index = {0, second.index[2] - second.index[1]};
  second.length = 2;
  const std::string path = PathOf("threads.omf");
  ASSERT_TRUE(WritePictureOmf(path, {first, second}));

  // What each source gives read alone, by frame.
  auto open = [&path](uint32_t mob) {
    auto source = std::make_unique<OMFVideoImportDataSource>();
    Ptr<OmfFileHolder> holder = OpenOmfFileHolder(path);
    if (!holder) return std::unique_ptr<OMFVideoImportDataSource>();
    for (const omfObject_t o : omfsAllObjects(holder->file())) {
      omfUID_t id;
      omfMobKind_t kind = kUnknownMob;
      if (omfsIsPropPresent(holder->file(), o, "OMFI:MOBJ:MobID", nullptr) &&
          omfiMobGetKind(holder->file(), o, &kind) == OM_ERR_NONE && kind == kFileMob &&
          omfiMobGetMobID(holder->file(), o, &id) == OM_ERR_NONE && id.major == mob &&
          source->OpenMedia(holder->file(), o, false, 1)) {
        return source;
      }
    }
    return std::unique_ptr<OMFVideoImportDataSource>();
  };
  auto a = open(1);
  auto b = open(2);
  ASSERT_TRUE(a && b);
  constexpr size_t bytes = size_t(720) * 576 * 2;
  std::vector<std::vector<uint8_t>> wantA, wantB;
  for (int n = 0; n < 3; ++n) {
    const uint8_t* p = a->GetVideoFrameWanted(n, 0);
    ASSERT_NE(p, nullptr);
    wantA.emplace_back(p, p + bytes);
  }
  for (int n = 0; n < 2; ++n) {
    const uint8_t* p = b->GetVideoFrameWanted(n, 0);
    ASSERT_NE(p, nullptr);
    wantB.emplace_back(p, p + bytes);
  }
  // Source b's frame n is source a's frame n + 1, so a torn or shared frame shows.
  ASSERT_EQ(wantA[1], wantB[0]);
  ASSERT_NE(wantA[0], wantA[1]);

  std::atomic<int> wrong{0};
  auto reader = [&wrong](OMFVideoImportDataSource* source, const std::vector<std::vector<uint8_t>>* want,
                                int offset) {
    for (int i = 0; i < 60; ++i) {
      const int n = (i + offset) % int(want->size());
      const int format = i % 3 == 2 ? 6 : 0;
      const uint8_t* p = source->GetVideoFrameWanted(n, format);
      if (p == nullptr) {
        ++wrong;
        continue;
      }
      if (format == 0 && std::memcmp(p, (*want)[size_t(n)].data(), bytes) != 0) ++wrong;
    }
  };
  std::thread ta(reader, a.get(), &wantA, 0);
  std::thread tb(reader, b.get(), &wantB, 1);
  ta.join();
  tb.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
