// Project persistence in the edit engine: an undo point on a project of 10,000 clips
// (64 tracks), and the save and the load of a project of about 100,000 archived
// objects. An undo point should stay within 200 ms.
//
// Peers, in the same run: the same number of bytes written to a file and flushed to
// the disk (what an undo point and a save cannot do without), and read back from it.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/NativePath.h"
#include "platform/WinText.h"
#include "platform/tests/ScopedTempFolder.h"
#include "runtime/AppFolders.h"
#include "runtime/FileArchive.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/edit/ProjectInfo.h"
#include "timeline/model/AudioTrack.h"
#include "timeline/model/SimpleClip.h"

namespace {

constexpr int kTracks = 64;

/// An engine holding a project of `clips` clips spread over 64 audio tracks.
std::unique_ptr<EditEngine> MakeEngine(const ScopedTempFolder& folder, int clips) {
  SetBaseDirectory(NativeToProgramPath((folder / "base").string()).c_str());
  CreateStartUpFolders();
  auto engine = std::make_unique<EditEngine>();
  Ptr<VProjectInfo> info(new VProjectInfo());
  info->name = u"Bench";
  engine->NewProject(info);
  for (int t = 0; t < kTracks; ++t) engine->AddTrack(Ptr<VTrack>(new AudioTrack()));
  for (int i = 0; i < clips; ++i) {
    Ptr<SimpleClip> clip(new SimpleClip());
    clip->SetName(u"Take");
    clip->SetStart(SAMPLE64(int64_t(i / kTracks) * 2000));
    clip->SetDuration(SAMPLE64(int64_t(1000)));
    clip->SetStoredMediaGuid(MediaGuid(0x42, uint64_t(i + 1)));
    const bool last = i / kTracks == (clips - 1) / kTracks;
    engine->InsertClipOntoTrack(Ptr<VClip>(clip), engine->GetTrack(i % kTracks), false, last, false, false);
  }
  return engine;
}

int64_t WriteAndFlush(const std::string& path, const std::vector<char>& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return 0;
  int64_t done = 0;
  while (done < int64_t(bytes.size())) {
    const ssize_t n = ::write(fd, bytes.data() + done, std::min<std::size_t>(bytes.size() - done, 2 << 20));
    if (n <= 0) break;
    done += n;
  }
  ::fsync(fd);
  ::close(fd);
  return done;
}

void BM_ProjectCreateUndo(benchmark::State& state) {
  ScopedTempFolder folder("orvix-project-bench");
  const auto engine = MakeEngine(folder, static_cast<int>(state.range(0)));
  int64_t bytes = 0;
  for (auto _ : state) {
    engine->CreateUndo(10003);
    state.PauseTiming();
    bytes = static_cast<int64_t>(
        std::filesystem::file_size(plat::ToNativePath(std::u16string_view(engine->GetUndoFileName(engine->GetUndoCount() - 1)))));
    state.ResumeTiming();
  }
  state.counters["file_bytes"] = double(bytes);
  state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_ProjectCreateUndo)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_ProjectUndoPeerWriteAndFlush(benchmark::State& state) {
  ScopedTempFolder folder("orvix-project-bench");
  const auto engine = MakeEngine(folder, static_cast<int>(state.range(0)));
  engine->CreateUndo(10003);
  const auto size = std::filesystem::file_size(plat::ToNativePath(std::u16string_view(engine->GetUndoFileName(engine->GetUndoCount() - 1))));
  const std::vector<char> bytes(size, 'x');
  const std::string path = (folder / "peer.bin").string();
  for (auto _ : state) benchmark::DoNotOptimize(WriteAndFlush(path, bytes));
  state.SetBytesProcessed(state.iterations() * int64_t(size));
}
BENCHMARK(BM_ProjectUndoPeerWriteAndFlush)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// About 100,000 objects: the clips, plus the tracks, their edit lists and layers.
constexpr int kLargeClips = 99800;

void BM_ProjectSave100kObjects(benchmark::State& state) {
  ScopedTempFolder folder("orvix-project-bench");
  const auto engine = MakeEngine(folder, kLargeClips);
  const std::u16string path = plat::Utf8ToUtf16((folder / "Large.quillon").string());
  engine->SetNumberOfBackups(0);
  for (auto _ : state) engine->Save(path.c_str(), false);
  FileArchive archive;
  archive.Create(false, path.c_str());
  state.counters["objects"] = double(archive.GetObjectCount());
  state.SetBytesProcessed(state.iterations() * int64_t(std::filesystem::file_size(folder / "Large.quillon")));
}
BENCHMARK(BM_ProjectSave100kObjects)->Unit(benchmark::kMillisecond);

void BM_ProjectLoad100kObjects(benchmark::State& state) {
  ScopedTempFolder folder("orvix-project-bench");
  const std::u16string path = plat::Utf8ToUtf16((folder / "Large.quillon").string());
  {
    const auto maker = MakeEngine(folder, kLargeClips);
    maker->Save(path.c_str(), false);
  }
  const auto engine = MakeEngine(folder, 0);
  engine->SetUndoEnabled(false);
  for (auto _ : state) engine->LoadProjectFile(path.c_str(), false, true, false, 0);
  state.SetBytesProcessed(state.iterations() * int64_t(std::filesystem::file_size(folder / "Large.quillon")));
}
BENCHMARK(BM_ProjectLoad100kObjects)->Unit(benchmark::kMillisecond);

void BM_ProjectPeerWriteAndRead100kObjects(benchmark::State& state) {
  ScopedTempFolder folder("orvix-project-bench");
  const std::u16string path = plat::Utf8ToUtf16((folder / "Large.quillon").string());
  {
    const auto maker = MakeEngine(folder, kLargeClips);
    maker->Save(path.c_str(), false);
  }
  const auto size = std::filesystem::file_size(folder / "Large.quillon");
  std::vector<char> bytes(size, 'x');
  const std::string peer = (folder / "peer.bin").string();
  for (auto _ : state) {
    WriteAndFlush(peer, bytes);
    const int fd = ::open(peer.c_str(), O_RDONLY);
    int64_t done = 0;
    for (ssize_t n; (n = ::read(fd, bytes.data() + done, bytes.size() - done)) > 0;) done += n;
    ::close(fd);
    benchmark::DoNotOptimize(done);
  }
  state.SetBytesProcessed(state.iterations() * int64_t(size));
}
BENCHMARK(BM_ProjectPeerWriteAndRead100kObjects)->Unit(benchmark::kMillisecond);

}  // namespace
