// Stores from several threads at once of one shared object graph: every file must be
// the file a lone store writes, because the ids kept in the objects are given by one
// store at a time.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "base/VList.h"
#include "platform/WinText.h"
#include "platform/tests/ScopedTempFolder.h"
#include "runtime/FileArchive.h"
#include "runtime/tests/ArchiveTestObjects.h"
#include "platform/tests/StreamBytes.h"

namespace {

std::vector<char> ReadAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return StreamBytes<std::vector<char>>(in);
}

void StoreTo(const std::filesystem::path& path, const Ptr<VObject>& root) {
  FileArchive archive;
  archive.Create(true, plat::Utf8ToUtf16(path.string()).c_str());
  archive.AddObject(root);
  archive.StoreAll();
}

TEST(FileArchiveStressTest, ConcurrentStoresOfSharedObjectsWriteWholeFiles) {
  ScopedTempFolder folder("orvix-archive-stress");
  // A list of nodes that all share one leaf, and a chain through them.
  Ptr<VList<Ptr<VObject>>> list(new VList<Ptr<VObject>>());
  Ptr<ArchiveLeaf> shared(new ArchiveLeaf());
  std::vector<Ptr<ArchiveNode>> nodes;
  for (int i = 0; i < 500; ++i) {
    Ptr<ArchiveNode> n(new ArchiveNode());
    n->i32 = i;
    n->other = shared;
    if (!nodes.empty()) nodes.back()->next = n;
    nodes.push_back(n);
    list->AddTail(Ptr<VObject>(n));
  }
  StoreTo(folder / "reference", Ptr<VObject>(list));
  const std::vector<char> reference = ReadAll(folder / "reference");

  constexpr int kThreads = 4, kStores = 10;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int s = 0; s < kStores; ++s) {
        StoreTo(folder / ("t" + std::to_string(t) + "-" + std::to_string(s)), Ptr<VObject>(list));
      }
    });
  }
  for (std::thread& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) {
    for (int s = 0; s < kStores; ++s) {
      EXPECT_EQ(ReadAll(folder / ("t" + std::to_string(t) + "-" + std::to_string(s))), reference) << t << "/" << s;
    }
  }
  EXPECT_EQ(FileArchive::GetWriterCount(), 0);
  nodes.clear();
}

}  // namespace
