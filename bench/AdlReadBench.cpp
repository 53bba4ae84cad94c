// The AES31 decision-list reader: a generated list of 100,000 events (about 20 MB, each
// a stereo cut with an in-fade and a name, over 100 sources that lie beside the list)
// parsed into a seam that only counts, beside `wc -l` of the same file in the same run.
// "bytes" are the list's bytes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/BenchTempFolder.h"
#include "formats/adl/AES31BisonReader.h"
#include "media/audio/waveFileWriter.h"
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
  Ptr<VClip> AddStereoClip(const PushClip&, const MediaGuid&, int16_t) override {
    clips += 2;
    return Ptr<VClip>();
  }
  bool AddDissolve(int32_t, int32_t, const SAMPLE64&, int64_t, const MediaGuid*, int64_t, int32_t) override {
    ++dissolves;
    return true;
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
  int64_t dissolves = 0;
};

std::string Timecode(int64_t frames) {
  char text[32];
  std::snprintf(text, sizeof text, "%02d.%02d.%02d.%02d/0000", int(frames / 90000 % 24), int(frames / 1500 % 60),
                int(frames / 25 % 60), int(frames % 25));
  return text;
}

class AdlRig {
 public:
  AdlRig() : m_temp("/tmp", "orvix-bench-adl") {
    if (m_temp.Path().empty()) return;
    plat::DriveTable::Get().SetMapping('Q', m_temp.Path());
    waveFileWriter writer;
    const std::u16string wav = plat::Utf8ToUtf16(m_temp.Path() + "/source.wav");
    float silence[96] = {};
    if (!writer.Create(waveFileWriter::kPlain, wav.c_str(), 48000, 4, 2) || !writer.WriteSamples(silence, 48, 4) ||
        !writer.Close()) {
      return;
    }
    path = m_temp.Path() + "/list.adl";
    std::ofstream out(path, std::ios::binary);
    out << "<ADL>\n<VERSION>\n(ADL_ID) 1234\n</VERSION>\n<SEQUENCE>\n(SEQ_DEST_START) 00.00.00.00/0000\n</SEQUENCE>\n"
           "<SOURCE_INDEX>\n";
    for (int i = 1; i <= 100; ++i) {
      out << "(Index) " << i << " (F) \"URL:file://localhost/C:/Audio Files/source.wav\" _ 00.00.00.00/0000 "
          << "01.00.00.00/0000 \"source\" N\n";
    }
    out << "</SOURCE_INDEX>\n<EVENT_LIST>\n";
    for (int64_t e = 1; e <= 100000; ++e) {
      out << "(Entry) " << e << " (Cut) I " << (e % 100 + 1) << " 1~2 1~2 " << Timecode(e % 1000) << " "
          << Timecode(e * 50) << " " << Timecode(e * 50 + 50) << " _\n"
          << "    (Infade) 00.00.00.05/0000 LIN _ _ _ _ _ _\n"
          << "    (Rem) NAME \"Event " << e << "\"\n";
    }
    out << "</EVENT_LIST>\n</ADL>\n";
    out.close();
    bytes = int64_t(std::filesystem::file_size(path));
  }
  ~AdlRig() { plat::DriveTable::Get().ClearMapping('Q'); }

  std::string path;
  int64_t bytes = 0;

 private:
  BenchTempFolder m_temp;
};

AdlRig& Rig() {
  static AdlRig rig;
  return rig;
}

void BM_AdlRead100kEvents(benchmark::State& state) {
  AdlRig& rig = Rig();
  if (rig.bytes == 0) {
    state.SkipWithError("cannot write the list");
    return;
  }
  for (auto _ : state) {
    CountingSeam seam;
    AES31BisonReader reader;
    if (!reader.Open(&seam, u"Q:\\list.adl") || seam.clips != 200000) {
      state.SkipWithError("the list did not read");
      return;
    }
    benchmark::DoNotOptimize(seam.dissolves);
  }
  state.SetBytesProcessed(state.iterations() * rig.bytes);
}
BENCHMARK(BM_AdlRead100kEvents)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AdlWcLines100kEvents(benchmark::State& state) {
  AdlRig& rig = Rig();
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
BENCHMARK(BM_AdlWcLines100kEvents)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
