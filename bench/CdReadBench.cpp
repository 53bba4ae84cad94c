// Audio CD rips over the simulated drive: a 74-minute disc image (333,000 sectors, a
// sparse file) read end to end through the CD audio file reader and the CD reader's
// commands, in sectors per second and as a multiple of a drive's 1x (75 sectors a
// second); beside it in the same run, the image's file read by plain pread in the same
// 16-sector blocks and libcdio's cd-read ripping the same image. A failing block counts
// the commands the retries spend on it, one for each count from 16 down to 1.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchTempFolder.h"
#include "formats/foreign/CdAudioFile.h"
#include "formats/foreign/TCdRead.h"
#include "platform/CdDevice.h"
#include "platform/SimulatedCdDrive.h"

namespace {

constexpr int32_t kCdBenchDiscSectors = 74 * 60 * 75;  // 333,000
constexpr int32_t kCdBenchSectorBytes = 2352;

struct CdBenchDisc {
  CdBenchDisc() : folder(std::filesystem::temp_directory_path(), "orvix-bench-cd") {
    if (folder.Path().empty()) return;
    bin = folder.Path() + "/disc.bin";
    cue = folder.Path() + "/disc.cue";
    const int fd = ::open(bin.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return;
    const bool sized = ::ftruncate(fd, off_t(kCdBenchDiscSectors) * kCdBenchSectorBytes) == 0;
    ::close(fd);
    std::ofstream(cue) << "FILE \"disc.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n";
    ready = sized;
  }
  BenchTempFolder folder;
  std::string bin;
  std::string cue;
  bool ready = false;
};

CdBenchDisc& CdBenchDiscImage() {
  static CdBenchDisc disc;
  return disc;
}

/// A drive with the disc on D: and the CD reader over it, while the benchmark runs.
struct CdBenchDrive {
  explicit CdBenchDrive(const plat::SimulatedCdDrive::Options& options) {
    std::string error;
    drive = plat::SimulatedCdDrive::FromCue(CdBenchDiscImage().cue, options, &error);
    if (!drive) return;
    plat::InstallSimulatedCdDrive('d', drive);
    CdDriveRecord saved;
    reader = std::make_unique<TCdRead>(saved);
    SetCdReader(reader.get());
    SetCdCommandReads(1);
  }
  ~CdBenchDrive() {
    SetCdReader(nullptr);
    reader.reset();
    plat::RemoveSimulatedCdDrives();
  }
  std::shared_ptr<plat::SimulatedCdDrive> drive;
  std::unique_ptr<TCdRead> reader;
};

void BM_CdRipOfA74MinuteDisc(benchmark::State& state) {
  if (!CdBenchDiscImage().ready) return state.SkipWithError("no disc image");
  plat::SimulatedCdDrive::Options options;
  options.maxTransfer = 16 << 20;
  CdBenchDrive bench(options);
  if (!bench.reader) return state.SkipWithError("no drive");
  std::vector<uint8_t> buffer(1024 * size_t(kCdBenchSectorBytes));
  for (auto _ : state) {
    CdAudioFile file;
    file.SetJitterCorrection(false);
    if (!file.OpenSectors('d', 0, kCdBenchDiscSectors)) return state.SkipWithError("cannot open the disc");
    uint64_t total = 0;
    for (;;) {
      const uint32_t got = file.ReadCdSectors(buffer.data(), uint32_t(buffer.size()));
      total += got;
      if (got < buffer.size()) break;
    }
    if (total != uint64_t(kCdBenchDiscSectors) * kCdBenchSectorBytes) return state.SkipWithError("the rip stopped short");
    benchmark::DoNotOptimize(buffer.data());
  }
  state.counters["sectors_per_second"] =
      benchmark::Counter(double(kCdBenchDiscSectors) * double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["times_1x"] =
      benchmark::Counter(double(kCdBenchDiscSectors) * double(state.iterations()) / 75.0, benchmark::Counter::kIsRate);
  state.SetBytesProcessed(int64_t(state.iterations()) * kCdBenchDiscSectors * kCdBenchSectorBytes);
}
BENCHMARK(BM_CdRipOfA74MinuteDisc)->Unit(benchmark::kMillisecond)->UseRealTime();

// The peer: the image's file read in the same 16-sector blocks, nothing else.
void BM_CdRipPeerPreadOfA74MinuteDisc(benchmark::State& state) {
  if (!CdBenchDiscImage().ready) return state.SkipWithError("no disc image");
  const int fd = ::open(CdBenchDiscImage().bin.c_str(), O_RDONLY);
  if (fd < 0) return state.SkipWithError("cannot open the image");
  std::vector<uint8_t> buffer(16 * size_t(kCdBenchSectorBytes));
  for (auto _ : state) {
    for (int64_t lba = 0; lba < kCdBenchDiscSectors; lba += 16) {
      const int64_t n = std::min<int64_t>(16, kCdBenchDiscSectors - lba);
      if (::pread(fd, buffer.data(), size_t(n) * kCdBenchSectorBytes, off_t(lba) * kCdBenchSectorBytes) != n * kCdBenchSectorBytes) {
        ::close(fd);
        return state.SkipWithError("short read");
      }
    }
    benchmark::DoNotOptimize(buffer.data());
  }
  ::close(fd);
  state.counters["sectors_per_second"] =
      benchmark::Counter(double(kCdBenchDiscSectors) * double(state.iterations()), benchmark::Counter::kIsRate);
  state.SetBytesProcessed(int64_t(state.iterations()) * kCdBenchDiscSectors * kCdBenchSectorBytes);
}
BENCHMARK(BM_CdRipPeerPreadOfA74MinuteDisc)->Unit(benchmark::kMillisecond)->UseRealTime();

// The peer: libcdio's cd-read ripping the same image to nowhere.
void BM_CdRipPeerLibcdioOfA74MinuteDisc(benchmark::State& state) {
  if (!CdBenchDiscImage().ready || std::system("command -v cd-read >/dev/null 2>&1") != 0) {
    return state.SkipWithError("no disc image or no cd-read");
  }
  const std::string command = "cd-read --cue-file '" + CdBenchDiscImage().cue + "' --mode audio --start 0 --number " +
                              std::to_string(kCdBenchDiscSectors) + " --output-file /dev/null --no-header >/dev/null 2>&1";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) return state.SkipWithError("cd-read failed");
  }
  state.counters["sectors_per_second"] =
      benchmark::Counter(double(kCdBenchDiscSectors) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CdRipPeerLibcdioOfA74MinuteDisc)->Unit(benchmark::kMillisecond)->UseRealTime();

// One 16-sector request over a block that never reads: the commands it costs before
// the CD audio reader gives up, and the sectors those commands asked for.
void BM_CdFailingBlockRetries(benchmark::State& state) {
  if (!CdBenchDiscImage().ready) return state.SkipWithError("no disc image");
  plat::SimulatedCdDrive::Options options;
  options.badFirstLba = 1000;
  options.badLastLba = 1015;
  CdBenchDrive bench(options);
  if (!bench.reader) return state.SkipWithError("no drive");
  std::vector<uint8_t> out(16 * size_t(kCdBenchSectorBytes));
  uint64_t commands = 0;
  uint64_t sectorsAsked = 0;
  for (auto _ : state) {
    CdAudioFile file;
    file.SetJitterCorrection(false);
    if (!file.OpenSectors('d', 1000, 16)) return state.SkipWithError("cannot open the disc");
    bench.drive->ClearLog();
    if (file.ReadCdSectors(out.data(), uint32_t(out.size())) != 0) return state.SkipWithError("the block read");
    commands = bench.drive->GetCommandCount();
    sectorsAsked = 0;
    for (const auto& cdb : bench.drive->GetRecentCommands()) {
      if (cdb.size() >= 9 && cdb[0] == 0xBE) sectorsAsked += uint64_t(cdb[6]) << 16 | uint64_t(cdb[7]) << 8 | cdb[8];
    }
  }
  state.counters["commands_per_failed_block"] = double(commands);
  state.counters["sectors_asked"] = double(sectorsAsked);
}
BENCHMARK(BM_CdFailingBlockRetries)->Unit(benchmark::kMicrosecond);

}  // namespace
