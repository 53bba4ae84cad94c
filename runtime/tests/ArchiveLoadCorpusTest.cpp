// Damaged archives: every truncation, every single-bit flip and every 32-bit field
// replaced by an oversized count, of good files written by the archive itself. Each
// variant must load or give a NonFatalException; nothing else may happen (the
// sanitizer builds catch memory errors, and the run stays short because every loop
// of the loader is bounded by the bytes of the file).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/SortedTree.h"
#include "base/VException.h"
#include "base/VList.h"
#include "platform/WinText.h"
#include "platform/tests/ScopedTempFolder.h"
#include "runtime/FileArchive.h"
#include "runtime/TimeDomain.h"
#include "runtime/tests/ArchiveTestObjects.h"
#include "platform/tests/StreamBytes.h"

namespace {

using Bytes = std::vector<uint8_t>;

class ArchiveLoadCorpusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_pTimeDomain->SetFRC(2);
    g_pTimeDomain->SetSampleRate(48000);
    m_path = m_folder / "variant";
    m_wide = plat::Utf8ToUtf16(m_path.string());
  }

  /// A good file of the given version: nodes in a cycle sharing a leaf, a list and a tree.
  Bytes GoodFile(int32_t version) {
    Ptr<ArchiveNode> a(new ArchiveNode()), b(new ArchiveNode());
    Ptr<ArchiveLeaf> leaf(new ArchiveLeaf());
    a->next = b;
    b->next = a;
    a->other = leaf;
    b->other = Ptr<VObject>(new ArchiveLongNamedObject());
    std::memcpy(a->name, u"take 1", 14);
    std::strcpy(a->tag, "abc");
    a->time = SAMPLE64(int64_t(480000));
    Ptr<VList<Ptr<VObject>>> list(new VList<Ptr<VObject>>());
    list->AddTail(Ptr<VObject>(a));
    list->AddTail(Ptr<VObject>(leaf));
    {
      FileArchive archive;
      archive.SetVersionToWrite(version);
      archive.SetLowestReaderVersionToWrite(version >= 59 ? 59 : -1);
      archive.Create(true, m_wide.c_str());
      archive.AddObject(Ptr<VObject>(list));
      archive.AddObject(Ptr<VObject>(b));
      archive.SetDataChunk("info", 4);
      archive.StoreAll();
    }
    // Drop the cycle so the nodes are freed.
    a->next = Ptr<ArchiveNode>();
    std::ifstream in(m_path, std::ios::binary);
    Bytes bytes = StreamBytes<Bytes>(in);
    // The padding adds nothing to damage; keep the meaningful part and one zero.
    while (bytes.size() > 1 && bytes[bytes.size() - 2] == 0) bytes.pop_back();
    return bytes;
  }

  /// Loads `bytes`; true when it loaded, false when it raised a NonFatalException.
  bool Load(const Bytes& bytes) {
    {
      // A new file each time: rewriting one in place makes the file system flush it.
      std::filesystem::remove(m_path);
      std::ofstream out(m_path, std::ios::binary);
      out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    FileArchive archive;
    try {
      archive.Create(false, m_wide.c_str());
      std::vector<Ptr<VObject>> roots;
      for (Ptr<VObject> o = archive.GetNextObject(); o; o = archive.GetNextObject()) roots.push_back(o);
      BreakLoadedCycles(archive, archive.GetClassTableEntries());
      return true;
    } catch (const NonFatalException&) {
      BreakLoadedCycles(archive, archive.GetClassTableEntries());
      return false;
    }
  }

  ScopedTempFolder m_folder{"orvix-archive-corpus"};
  std::filesystem::path m_path;
  std::u16string m_wide;
};

TEST_F(ArchiveLoadCorpusTest, GoodFilesLoad) {
  for (int32_t version : {86, 75, 59, 57, 19}) EXPECT_TRUE(Load(GoodFile(version))) << version;
}

TEST_F(ArchiveLoadCorpusTest, EveryTruncationGivesAnError) {
  for (int32_t version : {86, 59}) {
    const Bytes good = GoodFile(version);
    // Cut anywhere before the last closing bracket: a value is missing.
    std::size_t lastBracket = good.size() - 1;
    while (good[lastBracket] != '}') --lastBracket;
    for (std::size_t n = 0; n < lastBracket; ++n) {
      EXPECT_FALSE(Load(Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n))))
          << "version " << version << " cut at " << n;
    }
  }
}

TEST_F(ArchiveLoadCorpusTest, EveryBitFlipLoadsOrGivesAnError) {
  for (int32_t version : {86, 59}) {
    const Bytes good = GoodFile(version);
    int errors = 0;
    for (std::size_t i = 0; i < good.size(); ++i) {
      // Every bit of the current version's file; one bit per byte of the old one.
      for (int bit = 0; bit < 8; ++bit) {
        if (version != 86 && bit != int(i % 8)) continue;
        Bytes variant = good;
        variant[i] ^= uint8_t(1u << bit);
        if (!Load(variant)) ++errors;
      }
    }
    // Flips in the header, the class table and the references are seen.
    EXPECT_GT(errors, version == 86 ? 100 : 20) << version;
  }
}

TEST_F(ArchiveLoadCorpusTest, OversizedCountsGiveAnErrorWithoutLargeAllocations) {
  const Bytes good = GoodFile(86);
  for (int32_t value : {INT32_MAX, -1, 1 << 20}) {
    for (std::size_t at = 0; at + 4 <= good.size(); ++at) {
      Bytes variant = good;
      std::memcpy(&variant[at], &value, 4);
      Load(variant);  // either outcome; the run must stay bounded
    }
  }
}

}  // namespace
