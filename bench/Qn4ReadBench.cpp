// The QN4 edit-list reader: a generated list of 100,000 edits (each with a name, a fade-in
// and a level, over 100 waves of a file that lies beside the list) parsed into a seam
// that only counts, beside `wc -l` of the same file in the same run. "bytes" are the
// list's bytes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/BenchTempFolder.h"
#include "formats/qn4/QN4BisonReader.h"
#include "media/store/VMedia.h"
#include "platform/DriveTable.h"
#include "platform/WinText.h"

namespace {

class CountingSeam : public VDataPush {
 public:
  void NewProject(const char16_t*, int32_t, int32_t, const char16_t*) override {}
  bool SetProjectName(const char16_t*) override { return true; }
  bool SetSampleRate(SeamRate) override { return true; }
  bool SetFrameRate(const FrameRate&) override { return true; }
  bool SetProjectNotes(const char16_t*) override { return true; }
  bool AddTrack(int32_t, const char16_t*, int32_t, bool, int32_t) override { return true; }
  MediaGuid AddMediaPtr(const Ptr<VMedia>&, const MediaGuid& guid) override { return guid; }
  MediaGuid GetMediaGuidForFile(const char16_t*, const char16_t*) override { return MediaGuid(1, ++media); }
  MediaGuid GetGuidForCookie(const char16_t*, uint32_t) override { return MediaGuid(); }
  bool AddAudioMedia(const MediaGuid&, const SoundFileInfo*) override { return true; }
  Ptr<VMedia> GetMediaFromGuid(const MediaGuid&, const SoundFileInfo*) override { return Ptr<VMedia>(); }
  Ptr<VClip> AddClip(const PushClip&) override {
    ++clips;
    return Ptr<VClip>();
  }
  void AddLocator(const SAMPLE64&, int32_t, int32_t, const char16_t*) override {}
  void BeginProgress(int32_t, const char16_t*, bool) override {}
  void SetProgress(int32_t) override {}
  void SetProgressText(const char16_t*) override {}
  void EndOfImport() override {}
  void PushReservedB(int32_t) override {}
  void PushReservedC(int32_t) override {}
  void SetProjectRange(const SAMPLE64&, const SAMPLE64&) override {}
  uint64_t media = 0;
  int64_t clips = 0;
};

class Qn4Rig {
 public:
  Qn4Rig() : m_temp("/tmp", "orvix-bench-qn4") {
    if (m_temp.Path().empty()) return;
    plat::DriveTable::Get().SetMapping('Q', m_temp.Path());
    std::ofstream(m_temp.Path() + "/source.raw", std::ios::binary) << std::string(4096, '\0');
    path = m_temp.Path() + "/list.qn";
    std::ofstream out(path, std::ios::binary);
    out << "# TARVEX GENERIC STORAGE 1.0\r\n{\r\n   revision = 4.0000\r\n   samplerate = SR48000\r\n"
           "   framerate = FR25\r\n   timebaselen = 4147200000\r\n   file 0 = {\r\n      filename = \"source.raw\"\r\n"
           "   }\r\n";
    for (int w = 0; w < 100; ++w) {
      out << "   wave " << w << " = {\r\n      file = 0\r\n      samplerate = SR48000\r\n      size = 2048\r\n"
          << "      format = WF16BM\r\n      fileseg 0 = [ 0 4096 ]\r\n   }\r\n";
    }
    for (int t = 1; t <= 10; ++t) {
      out << "   track " << t << " = {\r\n      name = \"Track " << t << "\"\r\n";
      for (int64_t e = 0; e < 10000; ++e) {
        const int64_t start = e * 4800;
        out << "      edit " << e << " = {\r\n         name = \"Edit " << e << "\"\r\n         start = " << start
            << "\r\n         stop  = " << start + 4000 << "\r\n         hook = " << start
            << "\r\n         sync = " << e % 1000 << "\r\n         level = -3\r\n         wave = " << e % 100
            << "\r\n         layer = 0"
            << "\r\n         fadein = {\r\n            start = " << start << "\r\n            stop  = " << start + 480
            << "\r\n            level = 0.0000\r\n            ratio = 0\r\n         }\r\n      }\r\n";
      }
      out << "   }\r\n";
    }
    out << "}";
    out.close();
    bytes = int64_t(std::filesystem::file_size(path));
  }
  ~Qn4Rig() { plat::DriveTable::Get().ClearMapping('Q'); }

  std::string path;
  int64_t bytes = 0;

 private:
  BenchTempFolder m_temp;
};

Qn4Rig& Rig() {
  static Qn4Rig rig;
  return rig;
}

void BM_Qn4Read100kEdits(benchmark::State& state) {
  Qn4Rig& rig = Rig();
  if (rig.bytes == 0) {
    state.SkipWithError("cannot write the list");
    return;
  }
  for (auto _ : state) {
    CountingSeam seam;
    QN4BisonReader reader;
    if (!reader.Open(&seam, u"Q:\\list.qn") || seam.clips != 100000) {
      state.SkipWithError("the list did not read");
      return;
    }
    benchmark::DoNotOptimize(seam.media);
  }
  state.SetBytesProcessed(state.iterations() * rig.bytes);
}
BENCHMARK(BM_Qn4Read100kEdits)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Qn4WcLines100kEdits(benchmark::State& state) {
  Qn4Rig& rig = Rig();
  if (rig.bytes == 0) {
    state.SkipWithError("cannot write the list");
    return;
  }
  const std::string command = "wc -l < '" + rig.path + "'";
  for (auto _ : state) {
    std::FILE* pipe = ::popen(command.c_str(), "r");
    char line[64] = {};
    const bool read = pipe != nullptr && std::fgets(line, sizeof line, pipe) != nullptr;
    if (pipe != nullptr) ::pclose(pipe);
    if (!read) {
      state.SkipWithError("wc failed");
      return;
    }
  }
  state.SetBytesProcessed(state.iterations() * rig.bytes);
}
BENCHMARK(BM_Qn4WcLines100kEdits)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
