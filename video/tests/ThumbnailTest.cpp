#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/CheckedPtrCast.h"
#include "base/VArchive.h"
#include "platform/WinText.h"
#include "platform/tests/ScopedTempFolder.h"
#include "runtime/AppFolders.h"
#include "runtime/HeadlessUI.h"
#include "runtime/VUI.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/edit/EditProject.h"
#include "timeline/edit/QuillonProjectInfo.h"
#include "timeline/model/Locator.h"
#include "base/VException.h"
#include "base/VList.h"
#include "runtime/FileArchive.h"
#include "runtime/RegistryConfig.h"
#include "timeline/model/VideoTrack.h"
#include "video/BitmapThumbnail.h"
#include "video/CVideoThumbnail.h"
#include "video/ThumbnailArray.h"
#include "video/VideoLocatorThumbnails.h"
#include "video/tests/CacheTestSupport.h"

namespace {

class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "orvix-thumb-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) m_path = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    if (!m_path.empty()) std::filesystem::remove_all(m_path, ignored);
  }
  std::u16string File(const std::string& name) const {
    const std::string path = (m_path / name).string();
    return std::u16string(path.begin(), path.end());
  }

 private:
  std::filesystem::path m_path;
};

BitmapHandle MakeBitmap(int32_t width, int32_t height, uint16_t bitsPerPixel, uint8_t seed) {
  auto b = std::make_shared<DeviceBitmap>();
  b->width = width;
  b->height = height;
  b->bitsPerPixel = bitsPerPixel;
  b->widthBytes = DeviceBitmap::RowBytes(width, bitsPerPixel);
  b->bits.resize(std::size_t(b->widthBytes) * std::size_t(height));
  for (std::size_t i = 0; i < b->bits.size(); ++i) b->bits[i] = uint8_t(seed + i * 7);
  return b;
}

/// Writes the fields of a thumbnail as given, then `payload` bytes: a ".thumb" file
/// made by someone else.
class ForgedThumbnail : public VObject {
 public:
  ForgedThumbnail(int32_t height, int32_t width, int32_t widthBytes, uint16_t bits, int64_t payload)
      : m_height(height), m_width(width), m_widthBytes(widthBytes), m_bits(bits), m_payload(payload) {}
  const char* GetClassName() const override { return "BitmapThumbnail"; }
  void Serialize(VArchive& archive) override {
    uint16_t planes = 1;
    int32_t type = 0;
    archive.Archive(m_height);
    archive.Archive(m_width);
    archive.Archive(m_widthBytes);
    archive.Archive(m_bits);
    archive.Archive(planes);
    archive.Archive(type);
    std::vector<uint8_t> bytes(std::size_t(m_payload), 0x5A);
    if (m_payload > 0) archive.ArchiveBytes(bytes.data(), int32_t(m_payload));
  }

 private:
  int32_t m_height, m_width, m_widthBytes;
  uint16_t m_bits;
  int64_t m_payload;
};

void ExpectSameBitmap(const BitmapHandle& a, const BitmapHandle& b) {
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->width, b->width);
  EXPECT_EQ(a->height, b->height);
  EXPECT_EQ(a->widthBytes, b->widthBytes);
  EXPECT_EQ(a->bitsPerPixel, b->bitsPerPixel);
  EXPECT_EQ(a->planes, b->planes);
  EXPECT_EQ(a->bits, b->bits);
}

}  // namespace

TEST(ThumbnailArrayTest, ThumbnailsRoundTripThroughTheirFile) {
  TempFolder folder;
  const std::u16string path = folder.File("project.thumb");
  ThumbnailArray saved;
  const BitmapHandle images[] = {MakeBitmap(64, 64, 32, 1), MakeBitmap(81, 5, 16, 2), MakeBitmap(3, 2, 24, 3)};
  EXPECT_EQ(images[1]->widthBytes, 164);  // 162 bytes of pixels, padded
  for (const BitmapHandle& image : images) saved.AddImage(image);
  ASSERT_TRUE(saved.Save(path.c_str()));
  ThumbnailArray loaded;
  ASSERT_TRUE(loaded.Load(path.c_str()));
  ASSERT_EQ(loaded.GetCount(), 3);
  for (int i = 0; i < 3; ++i) ExpectSameBitmap(loaded.GetImage(i), images[i]);
  EXPECT_THROW(loaded.GetImage(3), NonFatalException);
  EXPECT_FALSE(loaded.Load(folder.File("missing.thumb").c_str()));
}

TEST(ThumbnailArrayTest, AnEmptyArrayHasNothingToGiveOrSave) {
  TempFolder folder;
  ThumbnailArray array;
  EXPECT_EQ(array.GetCount(), 0);
  EXPECT_THROW(array.GetImage(0), NonFatalException);
  EXPECT_FALSE(array.Save(folder.File("empty.thumb").c_str()));
  array.AddImage(BitmapHandle());
  EXPECT_EQ(array.GetCount(), 0);
}

// Thumbnail files are outside input: their numbers are checked before anything is
// read, and no memory is had for sizes a file does not hold.
TEST(ThumbnailArrayTest, HostileThumbnailSizesAreRefusedBeforeAnyRead) {
  struct Case {
    const char* name;
    int32_t height, width, widthBytes;
    uint16_t bits;
    int64_t payload;
    bool loads;
  };
  const Case cases[] = {
      {"negative height", -4000, 64, 4096, 32, 0, false},
      {"negative row bytes", 10, 10, -40, 32, 0, false},
      {"negative width", 10, -10, 40, 32, 400, false},
      {"rows too short for the width", 10, 100, 40, 32, 400, false},
      {"unknown depth", 2, 2, 8, 7, 16, false},
      {"product beyond 32 bits", 0x7FFFFFFF, 1, 0x7FFFFFFF, 32, 0, false},
      {"4000 rows of 4096 bytes not in the file", 4000, 1024, 4096, 32, 0, false},
      {"2600 rows of 4096 bytes in the file", 2600, 1024, 4096, 32, int64_t(2600) * 4096, true},
  };
  TempFolder folder;
  const BitmapHandle good = MakeBitmap(8, 8, 32, 9);
  for (const Case& c : cases) {
    const std::u16string path = folder.File("forged.thumb");
    {
      Ptr<VList<Ptr<VObject>>> list(new VList<Ptr<VObject>>());
      list->AddTail(Ptr<VObject>(new ForgedThumbnail(c.height, c.width, c.widthBytes, c.bits, c.payload)));
      list->AddTail(Ptr<VObject>(new BitmapThumbnail(good)));
      FileArchive archive;
      archive.Create(true, path.c_str());
      archive.AddObject(Ptr<VObject>(list));
      archive.StoreAll();
    }
    ThumbnailArray loaded;
    EXPECT_EQ(loaded.Load(path.c_str()), c.loads) << c.name;
    if (c.loads) {
      // The oversized thumbnail stays without a bitmap; the one after it is read whole.
      ASSERT_EQ(loaded.GetCount(), 2) << c.name;
      EXPECT_FALSE(loaded.GetImage(0)) << c.name;
      ExpectSameBitmap(loaded.GetImage(1), good);
    } else {
      EXPECT_EQ(loaded.GetCount(), 0) << c.name;
    }
  }
}

class TrackThumbnailFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    SetConfigCommandLine(u"-VIDEO_CACHE_FRAMES20");
    m_cache = Ptr<SimulatedSourceCache>(new SimulatedSourceCache(nullptr));
    ASSERT_TRUE(m_cache->CreateCache(0, 4));
    SetConfigCommandLine(u"");
    m_track = Ptr<VideoTrack>(new VideoTrack());
    m_track->SetVideoCache(Ptr<VCache>(m_cache));
  }

  Ptr<SimulatedSourceCache> m_cache;
  Ptr<VideoTrack> m_track;
};

TEST_F(TrackThumbnailFixture, AFrameNotInTheCacheIsLoadedIntoItsSlotForTheThumbnail) {
  m_cache->LoadVideoFrameIntoCache(FRAME(80), 0, false);  // the slot frame 100 shares
  ASSERT_TRUE(m_cache->IsFrameLoaded(FRAME(80)));
  const BitmapHandle thumb = CVideoThumbnail::GetFrameBufferThumbnail(Ptr<VTrack>(m_track), 40, 30, SAMPLE64(FRAME(100)));
  ASSERT_TRUE(thumb);
  EXPECT_EQ(thumb->width, 40);
  EXPECT_EQ(thumb->height, 30);
  EXPECT_EQ(thumb->bitsPerPixel, 32);
  EXPECT_EQ(thumb->widthBytes, 160);
  // Luma 120 of the simulated picture is a mid grey.
  for (std::size_t i = 0; i < thumb->bits.size(); i += 4) {
    ASSERT_NEAR(thumb->bits[i], 121, 2);
    ASSERT_NEAR(thumb->bits[i + 2], 121, 2);
  }
  // The slot now holds frame 100, and says so.
  EXPECT_TRUE(m_cache->IsFrameLoaded(FRAME(100)));
  EXPECT_FALSE(m_cache->IsFrameLoaded(FRAME(80)));
  EXPECT_EQ(m_cache->GetFrame(FRAME(100))->frameNumber, 100);
  // A cached frame is used as it is.
  const std::size_t loads = m_cache->loads.size();
  EXPECT_TRUE(CVideoThumbnail::GetFrameBufferThumbnail(Ptr<VTrack>(m_track), 64, 64, SAMPLE64(FRAME(100))));
  EXPECT_EQ(m_cache->loads.size(), loads);
}

TEST_F(TrackThumbnailFixture, ThumbnailsNeedACacheAndASensibleSize) {
  EXPECT_FALSE(CVideoThumbnail::GetFrameBufferThumbnail(Ptr<VTrack>(), 64, 64, SAMPLE64()));
  EXPECT_FALSE(CVideoThumbnail::GetFrameBufferThumbnail(Ptr<VTrack>(m_track), 0, 64, SAMPLE64()));
  EXPECT_FALSE(CVideoThumbnail::GetFrameBufferThumbnail(Ptr<VTrack>(m_track), 64, -1, SAMPLE64()));
  EXPECT_FALSE(CVideoThumbnail::GetFrameBufferThumbnail(Ptr<VTrack>(m_track), 5000, 64, SAMPLE64()));
  Ptr<VideoTrack> bare(new VideoTrack());
  EXPECT_FALSE(CVideoThumbnail::GetFrameBufferThumbnail(Ptr<VTrack>(bare), 64, 64, SAMPLE64()));
  VideoLocatorThumbnails none{Ptr<VTrack>(bare)};
  EXPECT_FALSE(none.CanDeliverPictures());
}

TEST_F(TrackThumbnailFixture, LocatorPicturesAreWrittenBesideTheProject) {
  TempFolder folder;
  VideoLocatorThumbnails pictures{Ptr<VTrack>(m_track)};
  ASSERT_TRUE(pictures.CanDeliverPictures());
  EXPECT_TRUE(pictures.AddPicture(SAMPLE64(FRAME(10))));
  EXPECT_TRUE(pictures.AddPicture(SAMPLE64(FRAME(150))));
  EXPECT_EQ(pictures.GetCount(), 2);
  const std::u16string path = folder.File("film.thumb");
  ASSERT_TRUE(pictures.Write(path.c_str()));
  ThumbnailArray loaded;
  ASSERT_TRUE(loaded.Load(path.c_str()));
  ASSERT_EQ(loaded.GetCount(), 2);
  for (int i = 0; i < 2; ++i) ExpectSameBitmap(loaded.GetImage(i), pictures.GetThumbnails().GetImage(i));
  EXPECT_EQ(loaded.GetImage(0)->width, LocatorThumbnailSet::kPictureSize);
  EXPECT_NE(loaded.GetImage(0)->bits, loaded.GetImage(1)->bits);  // two different frames
}

TEST_F(TrackThumbnailFixture, TheEditEngineWritesItsVideoLocatorsPicturesBesideTheProject) {
  ScopedTempFolder folder{"orvix-thumbproject"};
  SetBaseDirectory(NativeToProgramPath((folder / "base").string()).c_str());
  CreateStartUpFolders();
  HeadlessUI ui;
  SetGlobalUI(&ui);
  {
    EditEngine engine;
    engine.SetVideoCache(m_cache.get());
    Ptr<QuillonProjectInfo> info(new QuillonProjectInfo());
    info->name = u"Reel";
    ASSERT_TRUE(engine.NewProject(Ptr<VProjectInfo>(info)));
    Ptr<VideoTrack> track(new VideoTrack());
    ASSERT_TRUE(engine.AddTrack(Ptr<VTrack>(track)));
    ASSERT_EQ(track->GetVideoCache().get(), m_cache.get());
    EditProject& project = *engine.GetEditProject(-1);
    for (int32_t f : {25, 250, 2500}) {
      Ptr<VideoLocator> locator(new VideoLocator());
      locator->SetTime(SAMPLE64(FRAME(f)));
      project.locators->Insert(Ptr<Locator>(locator));
    }
    VideoLocatorThumbnails pictures{Ptr<VTrack>(track)};
    const std::u16string projectPath = plat::Utf8ToUtf16((folder / "Reel.quillon").string());
    ASSERT_TRUE(engine.SaveVideoLocatorThumbnails(projectPath.c_str(), &pictures));
    EXPECT_EQ(pictures.GetCount(), 3);
    ASSERT_TRUE(engine.Save(projectPath.c_str(), false));
  }
  SetGlobalUI(nullptr);
  SetBaseDirectory(u"");
  const std::u16string thumbPath = plat::Utf8ToUtf16((folder / "Reel.thumb").string());
  ThumbnailArray loaded;
  ASSERT_TRUE(loaded.Load(thumbPath.c_str()));
  ASSERT_EQ(loaded.GetCount(), 3);
  EXPECT_EQ(loaded.GetImage(2)->width, LocatorThumbnailSet::kPictureSize);

  // The project's header information hands out the same pictures, read without loading
  // the project; an index outside the list answers none.
  QuillonProjectInfo header(plat::Utf8ToUtf16((folder / "Reel.quillon").string()), thumbPath);
  ASSERT_TRUE(header.ReadHeader());
  for (int32_t i = 0; i < 3; ++i) {
    const Ptr<BitmapThumbnail> thumbnail = CheckedPtrCast<BitmapThumbnail>(header.GetThumbnail(i));
    ASSERT_TRUE(thumbnail) << i;
    ExpectSameBitmap(thumbnail->GetBitmap(), loaded.GetImage(i));
  }
  EXPECT_FALSE(header.GetThumbnail(3));
  EXPECT_FALSE(header.GetThumbnail(-1));
  QuillonProjectInfo without(plat::Utf8ToUtf16((folder / "Reel.quillon").string()), u"");
  ASSERT_TRUE(without.ReadHeader());
  EXPECT_FALSE(without.GetThumbnail(0));
}
