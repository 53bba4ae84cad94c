// The data source manager: cached lookups by identity over 100,000 media (one thread
// and sixteen), with a raw std::map lookup beside them; and a folder scan of 100,000
// identity-named files beside `ls -f | wc -l` on the same folder.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "media/store/DataSourceManager.h"
#include "media/store/MediaGuid.h"
#include "media/store/VMedia.h"
#include "media/store/WindowsDeviceFolder.h"
#include "platform/DriveTable.h"
#include "platform/WinText.h"

namespace {

// Both fixtures are built with this many entries, and the scan benchmarks multiply by it to report
// items, so one change resizes everything together.
constexpr int kMedia = 100000;

// Multiplying by an odd constant modulo 2^32 maps different n to different values, so no two
// identities collide, while their order is scattered: n = 1 gives 2654435761 but n = 2 wraps round
// to 1013904226.
MediaGuid ImpersonatorGuid(uint32_t n) {
  MediaGuid guid;
  guid.SetBits(MediaGuid::kFirstHalf, 32, 4, MediaGuid::kKindImpersonator);
  guid.SetBits(MediaGuid::kSecondHalf, 0, 32, n * 2654435761u);
  return guid;
}

// The raw map keeps the very handles the manager returned, under the same identities, so both
// lookup benchmarks search for the same keys.
struct LookupFixture {
  LookupFixture() {
    manager = new DataSourceManager();
    for (uint32_t n = 0; n < kMedia; ++n) {
      guids.push_back(ImpersonatorGuid(n));
      raw[guids.back()] = manager->AddImpersonatedMedia(guids.back(), 0, u"x", nullptr);
    }
  }
  Ptr<DataSourceManager> manager;
  std::vector<MediaGuid> guids;
  std::map<MediaGuid, Ptr<VMedia>> raw;
};

// The static is built on the first call and shared afterwards; when sixteen threads arrive
// together, one builds it and the others wait.
LookupFixture& Lookups() {
  static LookupFixture fixture;
  return fixture;
}

void BM_GetMediaFromGuidCached(benchmark::State& state) {
  LookupFixture& f = Lookups();
  // Threads start at different entries, thread 1 at 7919 and thread 15 at 118785 % 100000 = 18785.
  uint32_t i = static_cast<uint32_t>(state.thread_index()) * 7919u;
  for (auto _ : state) {
    benchmark::DoNotOptimize(f.manager->GetMediaFromGuid(f.guids[i % kMedia], nullptr, true));
    // The step is 4729 modulo 100000 and shares no factor with it, so the walk jumps about (0,
    // 4729, 9458) yet reaches each entry before repeating, until the counter wraps.
    i += 104729u;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetMediaFromGuidCached)->Threads(1)->Threads(16)->UseRealTime();

void BM_RawMapLookup(benchmark::State& state) {
  LookupFixture& f = Lookups();
  uint32_t i = 0;
  for (auto _ : state) {
    // Dereferencing without a test against end() relies on every identity in guids having been
    // inserted into raw.
    benchmark::DoNotOptimize(f.raw.find(f.guids[i % kMedia])->second);
    i += 104729u;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RawMapLookup);

struct ScanFixture {
  ScanFixture() {
    folder = (std::filesystem::temp_directory_path() / "orvix-bench-scan-XXXXXX").string();
    // mkdtemp writes the final name over the X's in place, so folder then holds the real path.
    if (mkdtemp(folder.data()) == nullptr) return;
    std::filesystem::create_directories(folder + "/Media");
    for (uint32_t n = 0; n < static_cast<uint32_t>(kMedia); ++n) {
      MediaGuid guid(0x0000000000000000ull, 0x0000283E00000000ull | n);
      const std::string name = plat::Utf16ToUtf8(guid.MakeWavFileName(nullptr, 0));
      // The unnamed stream creates an empty file and closes it at the semicolon, so open
      // descriptors do not pile up.
      std::ofstream(folder + "/Media/" + name);
    }
    plat::DriveTable::Get().SetMapping('W', folder);
    ok = true;
  }
  ~ScanFixture() {
    plat::DriveTable::Get().ClearMapping('W');
    std::filesystem::remove_all(folder);
  }
  std::string folder;
  bool ok = false;
};

ScanFixture& Scan() {
  static ScanFixture fixture;
  return fixture;
}

void BM_ScanFolder100kFiles(benchmark::State& state) {
  ScanFixture& f = Scan();
  if (!f.ok) {
    state.SkipWithError("no temporary folder");
    return;
  }
  for (auto _ : state) {
    Ptr<WindowsDeviceFolder> folder(new WindowsDeviceFolder(u"Media"));
    folder->SetRootPath(u"W:\\");
    folder->ScanFolder(false, true, false);
    benchmark::DoNotOptimize(folder->GetGuidCount());
    // Freeing the 100,000 entries is the folder's end, not its scan: left out of the timing.
    state.PauseTiming();
    // Left to the end of the loop body, the release would run after timing resumes and be counted.
    folder.Release();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kMedia);
}
BENCHMARK(BM_ScanFolder100kFiles)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_LsDashF100kFiles(benchmark::State& state) {
  ScanFixture& f = Scan();
  if (!f.ok) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::string command = "ls -f '" + f.folder + "/Media' | wc -l > /dev/null";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("ls failed");
  }
  state.SetItemsProcessed(state.iterations() * kMedia);
}
BENCHMARK(BM_LsDashF100kFiles)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
