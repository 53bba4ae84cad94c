// The object archive: storing and loading 100,000, 400,000 and 1,600,000 small
// objects (a large project's save, autosave and undo file, and well beyond). The
// times must grow in step with the objects: sixteen times the objects in at most
// twenty times the time.
//
// Peer, in the same run: the same number of bytes written to and read from a file
// with the C library's stdio in 2 MiB blocks, the floor that the archive's own
// buffered I/O stands on.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "base/VList.h"
#include "platform/WinText.h"
#include "platform/tests/ScopedTempFolder.h"
#include "runtime/FileArchive.h"
#include "runtime/tests/ArchiveTestObjects.h"

namespace {

Ptr<VList<Ptr<VObject>>> MakeObjects(int count) {
  Ptr<VList<Ptr<VObject>>> list(new VList<Ptr<VObject>>());
  for (int i = 0; i < count; ++i) {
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

void BM_ArchiveStore(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  ScopedTempFolder folder("orvix-archive-bench");
  const std::u16string path = plat::Utf8ToUtf16((folder / "store.quillon").string());
  const Ptr<VList<Ptr<VObject>>> list = MakeObjects(count);
  for (auto _ : state) Store(path, Ptr<VObject>(list));
  state.SetItemsProcessed(state.iterations() * count);
  state.SetBytesProcessed(state.iterations() * int64_t(std::filesystem::file_size(folder / "store.quillon")));
}
BENCHMARK(BM_ArchiveStore)->Arg(100000)->Arg(400000)->Arg(1600000)->Unit(benchmark::kMillisecond);

void BM_ArchiveLoad(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  ScopedTempFolder folder("orvix-archive-bench");
  const std::u16string path = plat::Utf8ToUtf16((folder / "load.quillon").string());
  Store(path, Ptr<VObject>(MakeObjects(count)));
  for (auto _ : state) {
    FileArchive archive;
    archive.Create(false, path.c_str());
    benchmark::DoNotOptimize(archive.GetNextObject());
  }
  state.SetItemsProcessed(state.iterations() * count);
  state.SetBytesProcessed(state.iterations() * int64_t(std::filesystem::file_size(folder / "load.quillon")));
}
BENCHMARK(BM_ArchiveLoad)->Arg(100000)->Arg(400000)->Arg(1600000)->Unit(benchmark::kMillisecond);

// The peer: an archive's bytes through stdio, written and read back whole.
void BM_StdioWriteReadArchiveBytes(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  ScopedTempFolder folder("orvix-archive-bench");
  const std::u16string archivePath = plat::Utf8ToUtf16((folder / "size.quillon").string());
  Store(archivePath, Ptr<VObject>(MakeObjects(count)));
  const std::size_t bytes = std::filesystem::file_size(folder / "size.quillon");
  const std::string path = (folder / "peer.bin").string();
  std::vector<char> block(2 * 1024 * 1024, 'x');
  for (auto _ : state) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    for (std::size_t done = 0; done < bytes; done += block.size()) {
      std::fwrite(block.data(), 1, std::min(block.size(), bytes - done), out);
    }
    std::fclose(out);
    std::FILE* in = std::fopen(path.c_str(), "rb");
    while (std::fread(block.data(), 1, block.size(), in) == block.size()) {
    }
    std::fclose(in);
    benchmark::DoNotOptimize(block.data());
  }
  state.SetItemsProcessed(state.iterations() * count);
  state.SetBytesProcessed(state.iterations() * int64_t(bytes) * 2);
}
BENCHMARK(BM_StdioWriteReadArchiveBytes)->Arg(100000)->Arg(400000)->Arg(1600000)->Unit(benchmark::kMillisecond);

}  // namespace
