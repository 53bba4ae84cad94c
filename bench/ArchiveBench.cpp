// The object archive: storing and loading 100,000 small objects, the size of a large
// project's save, autosave and undo file.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "base/VList.h"
#include "platform/WinText.h"
#include "platform/tests/ScopedTempFolder.h"
#include "runtime/FileArchive.h"
#include "runtime/tests/ArchiveTestObjects.h"

namespace {

constexpr int kObjects = 100000;

Ptr<VList<Ptr<VObject>>> MakeObjects() {
  Ptr<VList<Ptr<VObject>>> list(new VList<Ptr<VObject>>());
  for (int i = 0; i < kObjects; ++i) {
    Ptr<ArchiveLeaf> leaf(new ArchiveLeaf());
    leaf->value = i;
    list->AddTail(Ptr<VObject>(leaf));
  }
  return list;
}

void Store(const std::u16string& path, const Ptr<VObject>& root) {
  FileArchive archive;
  archive.Create(true, path.c_str());
  archive.AddObject(root);
  archive.StoreAll();
}

void BM_ArchiveStore100k(benchmark::State& state) {
  ScopedTempFolder folder("orvix-archive-bench");
  const std::u16string path = plat::Utf8ToUtf16((folder / "store.quillon").string());
  const Ptr<VList<Ptr<VObject>>> list = MakeObjects();
  for (auto _ : state) Store(path, Ptr<VObject>(list));
  state.SetItemsProcessed(state.iterations() * kObjects);
  state.SetBytesProcessed(state.iterations() * int64_t(std::filesystem::file_size(folder / "store.quillon")));
}
BENCHMARK(BM_ArchiveStore100k)->Unit(benchmark::kMillisecond);

void BM_ArchiveLoad100k(benchmark::State& state) {
  ScopedTempFolder folder("orvix-archive-bench");
  const std::u16string path = plat::Utf8ToUtf16((folder / "load.quillon").string());
  Store(path, Ptr<VObject>(MakeObjects()));
  for (auto _ : state) {
    FileArchive archive;
    archive.Create(false, path.c_str());
    benchmark::DoNotOptimize(archive.GetNextObject());
  }
  state.SetItemsProcessed(state.iterations() * kObjects);
  state.SetBytesProcessed(state.iterations() * int64_t(std::filesystem::file_size(folder / "load.quillon")));
}
BENCHMARK(BM_ArchiveLoad100k)->Unit(benchmark::kMillisecond);

}  // namespace
