// The mixer's record path: the engine's capture side hands one block of 480 frames
// (10 ms at 48 kHz) of 24-bit samples for each armed input to Mixer::RecordData, which
// queues it in the input's file of the record sink; the sink's writer thread writes the
// files into a temporary folder. One iteration is one block on every input. Beside it:
// memcpy of the same bytes, the least any recording path does with them. "bytes" are
// the sample bytes recorded; "x_realtime" is how many times faster than real time the
// blocks went (192 inputs at 48 kHz, 24 bits, are 27.6 MB/s).
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "bench/BenchTempFolder.h"
#include "media/audio/AudioCache.h"
#include "media/audio/SimpleDataSink.h"
#include "mixer/Mixer.h"
#include "platform/WinText.h"
#include "timeline/model/AudioTrack.h"

namespace {

constexpr int64_t kRate = 48000;
constexpr int32_t kBlock = 480;

std::vector<uint8_t> Block24() {
  std::vector<uint8_t> block(size_t(kBlock) * 3);
  for (size_t i = 0; i < block.size(); ++i) block[i] = uint8_t(i * 37);
  return block;
}

void Counters(benchmark::State& state, int32_t inputs) {
  state.SetBytesProcessed(int64_t(state.iterations()) * inputs * kBlock * 3);
  state.counters["x_realtime"] =
      benchmark::Counter(double(state.iterations()) * kBlock / double(kRate), benchmark::Counter::kIsRate);
}

void BM_MixerRecordData(benchmark::State& state) {
  const int32_t inputs = int32_t(state.range(0));
  const BenchTempFolder folder("/tmp", "orvix-recordbench");
  if (folder.Path().empty()) {
    state.SkipWithError("no temporary folder");
    return;
  }
  std::u16string target = u"Z:" + plat::Utf8ToUtf16(folder.Path());
  for (char16_t& c : target)
    if (c == u'/') c = u'\\';
  Ptr<Mixer> mixer(new Mixer());
  mixer->PhysicalOutputsChanged(inputs, 2);
  std::vector<Ptr<VTrack>> tracks;
  for (int32_t n = 0; n < inputs; ++n) {
    Ptr<AudioTrack> track(new AudioTrack(Ptr<AudioCache>(new AudioCache(4800 * CacheBytesPerSample()))));
    track->SetTrackNumber(n, n);
    tracks.emplace_back(track.get());
    mixer->AddTrack(tracks.back());
    if (!mixer->ArmTrack(n, tracks.back())) {
      state.SkipWithError("an input could not be armed");
      return;
    }
  }
  Ptr<SimpleDataSink> sink(new SimpleDataSink(target.c_str()));
  mixer->SetAudioRecordSink(Ptr<VDatasink>(sink));
  mixer->StartRecording(SAMPLE64(int64_t(0)), int32_t(kRate), 1, 3);
  std::vector<uint8_t> block = Block24();
  int64_t at = 0;
  for (auto _ : state) {
    for (int32_t i = 0; i < inputs; ++i) {
      if (!Mixer::RecordData(*mixer, i, block.data(), kBlock, 3, SAMPLE64(at))) {
        state.SkipWithError("a block was refused");
        break;
      }
    }
    at += kBlock;
  }
  mixer->EndRecording();
  sink->Abort();  // the files go with the folder
  mixer->SetAudioRecordSink(Ptr<VDatasink>());
  mixer->RemoveAllTracks();
  Counters(state, inputs);
}
BENCHMARK(BM_MixerRecordData)->Arg(16)->Arg(64)->Arg(192)->UseRealTime();

void BM_MixerRecordMemcpy(benchmark::State& state) {
  const int32_t inputs = int32_t(state.range(0));
  const std::vector<uint8_t> block = Block24();
  std::vector<uint8_t> queue(block.size() * size_t(inputs));
  for (auto _ : state) {
    for (int32_t i = 0; i < inputs; ++i) std::memcpy(queue.data() + size_t(i) * block.size(), block.data(), block.size());
    benchmark::ClobberMemory();
  }
  Counters(state, inputs);
}
BENCHMARK(BM_MixerRecordMemcpy)->Arg(16)->Arg(64)->Arg(192);

}  // namespace
