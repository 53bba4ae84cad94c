// Media identities in object archives: 16 bytes from version 70, the old 64-bit form
// below it, as the media store converts it.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "base/DynamicNames.h"
#include "media/store/MediaGuid.h"
#include "platform/WinText.h"
#include "platform/tests/ScopedTempFolder.h"
#include "runtime/FileArchive.h"
#include "platform/tests/StreamBytes.h"

namespace {

class GuidHolder : public VObject {
 public:
  const char* GetClassName() const override { return "GuidHolder"; }
  void Serialize(VArchive& archive) override { archive.Archive(guid); }
  MediaGuid guid;
};

const DynamicNames g_holderRegistration("GuidHolder", [] { return Ptr<VObject>(new GuidHolder()); });

TEST(MediaGuidArchiveTest, IdentityKeepsItsBytesAndItsOldForm) {
  ScopedTempFolder folder("orvix-guid-archive");
  const MediaGuid guid(0x0123456789ABCDEFull, 0xFEDCBA9876543210ull);
  for (int32_t version : {86, 70, 69, 59}) {
    const auto path = folder / ("g" + std::to_string(version));
    const std::u16string wide = plat::Utf8ToUtf16(path.string());
    {
      Ptr<GuidHolder> holder(new GuidHolder());
      holder->guid = guid;
      FileArchive out;
      out.SetVersionToWrite(version);
      out.Create(true, wide.c_str());
      out.AddObject(Ptr<VObject>(holder));
      out.StoreAll();
    }
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes = StreamBytes<std::vector<uint8_t>>(in);
    FileArchive archive;
    archive.Create(false, wide.c_str());
    int64_t start = 0, length = 0;
    ASSERT_TRUE(archive.GetBodyExtent(1, &start, &length));
    Ptr<GuidHolder> back = PtrCast<GuidHolder>(archive.GetNextObject());
    ASSERT_TRUE(back);
    if (version >= 70) {
      ASSERT_EQ(length, 16);
      uint64_t halves[2];
      std::memcpy(halves, &bytes[std::size_t(start)], 16);
      EXPECT_EQ(halves[0], guid.GetFirst());
      EXPECT_EQ(halves[1], guid.GetSecond());
      EXPECT_EQ(back->guid, guid);
    } else {
      ASSERT_EQ(length, 8);
      uint64_t old = 0;
      std::memcpy(&old, &bytes[std::size_t(start)], 8);
      EXPECT_EQ(old, guid.ToOld64());
      EXPECT_EQ(back->guid, MediaGuid::FromOld64(guid.ToOld64()));
    }
  }
}

}  // namespace
