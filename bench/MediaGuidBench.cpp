// Media identities: allocation with the counter kept in the registry store on disk
// (values reserved in blocks under the store's lock, each reservation a write, fsync
// and rename of its file), beside its peer, one save of a value to the same store per
// identity (what allocation cost when it saved the counter after every identity), and
// with the counter in memory; the names made from identities and read back.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "media/audio/Extended80.h"
#include "media/store/MediaGuid.h"
#include "media/store/MediaGuidServices.h"
#include "platform/RegistryStore.h"

namespace {

class MemoryServices : public MediaGuidServices {
 public:
  ReadResult ReadCounter(uint32_t& value, int&, int&) override {
    value = m_value;
    return ReadResult::kRead;
  }
  bool WriteCounter(uint32_t value) override {
    m_value = value;
    return true;
  }
  bool ReadConfiguredMachineNumber(uint32_t&) override { return false; }

 private:
  uint32_t m_value = 0;
};

void BM_AllocMediaGuidSavedToRegistryStore(benchmark::State& state) {
  std::string folder = (std::filesystem::temp_directory_path() / "orvix-bench-guid-XXXXXX").string();
  if (mkdtemp(folder.data()) == nullptr) {
    state.SkipWithError("no temporary folder");
    return;
  }
  ::setenv("QUILLON_CONFIG_DIR", folder.c_str(), 1);
  for (auto _ : state) benchmark::DoNotOptimize(AllocMediaGuid(0));
  state.SetItemsProcessed(state.iterations());
  ::unsetenv("QUILLON_CONFIG_DIR");
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_AllocMediaGuidSavedToRegistryStore)->UseRealTime();

// The peer: one value saved to the store on disk per identity.
void BM_RegistryStoreSavePerValue(benchmark::State& state) {
  std::string folder = (std::filesystem::temp_directory_path() / "orvix-bench-reg-XXXXXX").string();
  if (mkdtemp(folder.data()) == nullptr) {
    state.SkipWithError("no temporary folder");
    return;
  }
  plat::reg::Store store(plat::reg::Hive::Machine, std::filesystem::path(folder) / "machine.reg");
  uint32_t value = 0;
  for (auto _ : state) benchmark::DoNotOptimize(store.SetDword(u"Software\\Quillon\\GUID", u"SoundIndex", ++value));
  state.SetItemsProcessed(state.iterations());
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_RegistryStoreSavePerValue)->UseRealTime();

void BM_AllocMediaGuidSavedToMemory(benchmark::State& state) {
  MemoryServices services;
  SetMediaGuidServices(&services);
  for (auto _ : state) benchmark::DoNotOptimize(AllocMediaGuid(0));
  SetMediaGuidServices(nullptr);
}
BENCHMARK(BM_AllocMediaGuidSavedToMemory);

void BM_MakeWavFileName(benchmark::State& state) {
  MediaGuid::SetDefaultFilenameIdentifierFormat();
  const MediaGuid g(0x0000000100000000ull, 0x00AB1234567890CDull);
  for (auto _ : state) benchmark::DoNotOptimize(g.MakeWavFileName(u"Take-1", 3));
}
BENCHMARK(BM_MakeWavFileName);

void BM_FromFileName(benchmark::State& state) {
  const std::u16string name = u"TX_-Take_1_a4-" + std::u16string(MediaGuid(1, 0x00AB1234567890CDull).ToNameText()) + u".wav";
  for (auto _ : state) benchmark::DoNotOptimize(MediaGuid::FromFileName(name.c_str()));
}
BENCHMARK(BM_FromFileName);

void BM_ToStringAndBack(benchmark::State& state) {
  const MediaGuid g(0x0000000100000000ull, 0x00AB1234567890CDull);
  for (auto _ : state) benchmark::DoNotOptimize(MediaGuid::FromString(g.ToString()));
}
BENCHMARK(BM_ToStringAndBack);

void BM_Extended80RoundTrip(benchmark::State& state) {
  uint8_t bytes[10];
  double rate = 44100;
  for (auto _ : state) {
    DoubleToExtended80(rate, bytes);
    benchmark::DoNotOptimize(rate = Extended80ToDouble(bytes));
  }
}
BENCHMARK(BM_Extended80RoundTrip);

}  // namespace
