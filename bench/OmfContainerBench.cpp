// Walking the media data of a 1.5 GiB OMF container (24 WAVE data objects of 64 MiB of
// noise) through the toolkit calls, beside dd reading the same file in the same run.
// The walk also counts its reads of the file, beside the file size divided by 256 KiB.
//
// The container goes into $ORVIX_BENCH_DIR (default /var/tmp) and is made once a run.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/BenchTempFolder.h"
#include "formats/omf/OmfToolkit.h"

namespace {

constexpr int kObjects = 24;
constexpr uint64_t kObjectBytes = uint64_t(64) << 20;
constexpr uint64_t kChunk = uint64_t(1) << 20;

struct Container {
  std::unique_ptr<BenchTempFolder> folder;
  std::string path;
  uint64_t bytes = 0;
};

const Container& MadeContainer() {
  static Container made = [] {
    Container c;
    const char* dir = std::getenv("ORVIX_BENCH_DIR");
    c.folder = std::make_unique<BenchTempFolder>(dir != nullptr ? dir : "/var/tmp", "orvix-omfbench");
    if (c.folder->Path().empty()) return c;
    c.path = c.folder->Path() + "/media.omf";
    OmfSession* session = nullptr;
    omfsBeginSession(&session);
    OmfFile* file = nullptr;
    if (omfsCreateFile(session, c.path, kOmfRev2x, &file) != OM_ERR_NONE) return c;
    std::vector<uint8_t> noise(kChunk);
    std::mt19937 random(5);
    omfObject_t head = 0;
    omfsGetHeadObject(file, &head);
    for (int i = 0; i < kObjects; ++i) {
      omfObject_t data = 0;
      omfsObjectNew(file, "WAVE", &data);
      for (uint64_t done = 0; done < kObjectBytes; done += kChunk) {
        for (size_t j = 0; j < noise.size(); j += 4) {
          const uint32_t r = random();
          std::memcpy(&noise[j], &r, 4);
        }
        omfsWriteDataValue(file, data, "OMFI:WAVE:Data", noise.data(), kChunk);
      }
      omfsAppendObjRefArray(file, head, "OMFI:HEAD:MediaData", data);
    }
    if (omfsCloseFile(file) == OM_ERR_NONE) c.bytes = uint64_t(kObjects) * kObjectBytes;
    omfsEndSession(session);
    return c;
  }();
  return made;
}

void BM_OmfMediaWalkOf1GiBAndAHalf(benchmark::State& state) {
  const Container& c = MadeContainer();
  if (c.bytes == 0) {
    state.SkipWithError("cannot make the container");
    return;
  }
  std::vector<uint8_t> buffer(kChunk);
  uint64_t fileReads = 0;
  for (auto _ : state) {
    OmfSession* session = nullptr;
    omfsBeginSession(&session);
    OmfFile* file = nullptr;
    if (omfsOpenFile(session, c.path, &file) != OM_ERR_NONE) {
      state.SkipWithError("cannot open the container");
      omfsEndSession(session);
      return;
    }
    omfObject_t head = 0;
    omfsGetHeadObject(file, &head);
    uint64_t walked = 0;
    for (int32_t i = 1; i <= omfsLengthObjRefArray(file, head, "OMFI:HEAD:MediaData"); ++i) {
      omfObject_t data = 0;
      if (omfsGetNthObjRefArray(file, head, "OMFI:HEAD:MediaData", &data, i) != OM_ERR_NONE) break;
      uint64_t offset = 0, read = 0;
      while (omfsReadDataValue(file, data, "OMFI:WAVE:Data", offset, buffer.data(), kChunk, &read) == OM_ERR_NONE &&
             read != 0) {
        offset += read;
        benchmark::DoNotOptimize(buffer.data());
      }
      walked += offset;
    }
    fileReads = omfsContainerReader(file)->stream()->fileReads();
    omfsCloseFile(file);
    omfsEndSession(session);
    if (walked != c.bytes) state.SkipWithError("the walk missed media");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c.bytes));
  state.counters["reads"] = double(fileReads);
  state.counters["size_over_256KiB"] = double(c.bytes / (256 * 1024));
}
BENCHMARK(BM_OmfMediaWalkOf1GiBAndAHalf)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OmfDdReadOf1GiBAndAHalf(benchmark::State& state) {
  const Container& c = MadeContainer();
  if (c.bytes == 0) {
    state.SkipWithError("cannot make the container");
    return;
  }
  const std::string command = "dd if='" + c.path + "' of=/dev/null bs=1M status=none";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("dd failed");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c.bytes));
}
BENCHMARK(BM_OmfDdReadOf1GiBAndAHalf)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
