#include "base/VArchive.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Records the bytes the forwarding forms hand to the one-byte operation, and plays
// back a fixed byte when loading.
class ByteArchive : public VArchive {
 public:
  explicit ByteArchive(bool storing) : m_storing(storing) {}
  using VArchive::Archive;

  bool Archive(GUID&) override { return false; }
  bool ArchiveBytes(void*, int32_t) override { return false; }
  bool ArchiveBitSet(TBitSet<196>&) override { return false; }
  bool Archive(PtuTime) override { return false; }
  bool Archive(int64_t&) override { return false; }
  bool Archive(MediaGuid&) override { return false; }
  bool Archive(uint32_t&) override { return false; }
  bool Archive(uint16_t&) override { return false; }
  bool Archive(double&) override { return false; }
  bool Archive(float&) override { return false; }
  bool Archive(uint8_t& value) override {
    if (m_storing) {
      written.push_back(value);
    } else {
      value = playback;
    }
    return true;
  }
  bool Archive(uint64_t&) override { return false; }
  bool Archive(int32_t&, int32_t&) override { return false; }
  bool Archive(SAMPLE64&) override { return false; }
  bool Archive(int16_t&) override { return false; }
  bool Archive(int32_t&) override { return false; }
  bool ArchiveString(char16_t*, int32_t) override { return false; }
  bool ArchiveChars(char*, int32_t) override { return false; }
  Ptr<VObject> Serialize(Ptr<VObject>& object) override { return object; }
  bool StoreAll() override { return false; }
  int32_t GetVersion() override { return 86; }
  bool IsStoring() override { return m_storing; }
  bool IsRegistering() override { return false; }
  int32_t GetOption() override { return 0; }
  void SetDataChunk(const void*, int32_t) override {}
  bool GetDataChunk(void*, int32_t) override { return false; }
  int32_t GetDataChunkLength() override { return 0; }

  std::vector<uint8_t> written;
  uint8_t playback = 0;

 private:
  bool m_storing;
};

TEST(VArchive, DefaultsOfTheInterfaceDescribeANonFileArchive) {
  ByteArchive archive(true);
  EXPECT_STREQ(archive.GetClassName(), "Archive Object");
  EXPECT_FALSE(archive.IsFileArchive());
  EXPECT_EQ(archive.GetPosition(), 0);
  EXPECT_FALSE(archive.Seek(100));
  EXPECT_FALSE(archive.GetMediaLookupFlag());
}

TEST(VArchive, BoolAndCharFieldsTravelAsOneByte) {
  ByteArchive out(true);
  bool flag = true;
  char letter = 'Q';
  ASSERT_TRUE(out.Archive(flag));
  ASSERT_TRUE(out.Archive(letter));
  EXPECT_EQ(out.written, (std::vector<uint8_t>{1, 'Q'}));

  ByteArchive in(false);
  in.playback = 7;  // any non-zero byte reads as true
  bool loaded = false;
  ASSERT_TRUE(in.Archive(loaded));
  EXPECT_TRUE(loaded);
  in.playback = 0;
  ASSERT_TRUE(in.Archive(loaded));
  EXPECT_FALSE(loaded);
}

}  // namespace
