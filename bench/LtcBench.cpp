// The LTC reader, each figure beside its peer in the same run.
//
// Decoder throughput: ten minutes of 25 fps LTC at 48 kHz made by libltc, decoded by the
// LTC modem, in times real time on one core (target: at least 500), beside libltc's own
// decoder over the same samples.
//
// Lock time: the same LTC played into the host card a field at a time on a stepped field
// clock, the card's LTC reader machine flywheeling it: fields from the first LTC sample
// to the reader playing, and from the decoder's first good frame (target: at most five
// frames, ten fields, after it).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "base/Clock.h"
#include "control/card/CommsCardDriver.h"
#include "control/card/MultiPortCommProcessor.h"
#include "platform/HostCommCard.h"
#include "platform/LtcAudio.h"
#include "platform/LtcDecoder.h"
#include "runtime/FrameRate.h"
#include "runtime/TimeDomain.h"

#if ORVIX_HAVE_LIBLTC
#include <ltc.h>
#endif

namespace {

constexpr double kRate = 48000;

#if ORVIX_HAVE_LIBLTC
const std::vector<float>& Reference() {
  static const std::vector<float> samples = [] {
    std::vector<float> out;
    LTCEncoder* e = ltc_encoder_create(kRate, 25, LTC_TV_625_50, LTC_BGF_DONT_TOUCH);
    SMPTETimecode tc{};
    std::strcpy(tc.timezone, "+0000");
    tc.hours = 10;
    ltc_encoder_set_timecode(e, &tc);
    std::vector<ltcsnd_sample_t> buffer(ltc_encoder_get_buffersize(e));
    out.reserve(size_t(kRate * 600));
    for (int i = 0; i < 25 * 600; ++i) {
      ltc_encoder_encode_frame(e);
      const int n = ltc_encoder_copy_buffer(e, buffer.data());
      for (int k = 0; k < n; ++k) out.push_back((float(buffer[size_t(k)]) - 128.0f) / 128.0f);
      ltc_encoder_inc_timecode(e);
    }
    ltc_encoder_free(e);
    return out;
  }();
  return samples;
}

void BM_LtcDecode600s(benchmark::State& state) {
  const std::vector<float>& audio = Reference();
  std::size_t frames = 0;
  for (auto _ : state) {
    plat::LtcDecoder decoder(kRate);
    std::vector<plat::LtcDecodedFrame> out;
    out.reserve(16);
    frames = 0;
    for (std::size_t at = 0; at < audio.size(); at += 1024) {
      out.clear();
      decoder.Decode(audio.data() + at, std::min<std::size_t>(1024, audio.size() - at), out);
      frames += out.size();
    }
  }
  state.counters["frames"] = double(frames);
  state.counters["x_realtime"] =
      benchmark::Counter(600.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LtcDecode600s)->Unit(benchmark::kMillisecond)->MinTime(2);

void BM_LibltcDecode600s(benchmark::State& state) {
  std::vector<float> audio = Reference();
  std::size_t frames = 0;
  for (auto _ : state) {
    LTCDecoder* d = ltc_decoder_create(int(kRate / 25), 32);
    LTCFrameExt ext;
    frames = 0;
    for (std::size_t at = 0; at < audio.size(); at += 1024) {
      ltc_decoder_write_float(d, audio.data() + at, std::min<std::size_t>(1024, audio.size() - at), ltc_off_t(at));
      while (ltc_decoder_read(d, &ext)) ++frames;
    }
    ltc_decoder_free(d);
  }
  state.counters["frames"] = double(frames);
  state.counters["x_realtime"] =
      benchmark::Counter(600.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LibltcDecode600s)->Unit(benchmark::kMillisecond)->MinTime(2);

// The first two seconds of the reference, as the card's LTC input.
class MemoryInput : public plat::LtcAudioInput {
 public:
  explicit MemoryInput(std::vector<float> samples) : m_samples(std::move(samples)) {}
  double GetSampleRate() const override { return kRate; }
  std::size_t Read(float* out, std::size_t count) override {
    const std::size_t n = std::min(count, m_samples.size() - m_at);
    std::memcpy(out, m_samples.data() + m_at, n * sizeof(float));
    m_at += n;
    return n;
  }

 private:
  std::vector<float> m_samples;
  std::size_t m_at = 0;
};

int64_t ClockUs() { return CurrentClock().Counter() / 1000; }

void BM_LtcLockFields(benchmark::State& state) {
  // One second of silence, then the LTC.
  std::vector<float> input(size_t(kRate), 0.0f);
  input.insert(input.end(), Reference().begin(), Reference().begin() + size_t(kRate * 2));
  double lockFields = 0, afterFirstGood = 0;
  for (auto _ : state) {
    SetSystemFrameRate(FrameRate(25, 1, false));
    ScopedManualClock clock;
    auto card = std::make_unique<plat::HostCommCard>(&ClockUs, [](const char*) {});
    plat::HostCommCard* host = card.get();
    host->SetFieldRate(25, 1);
    host->SetLtcInput(std::make_unique<MemoryInput>(input));
    TheCommsCardDriver().InstallDevice(std::move(card));
    MultiPortCommProcessor& processor = PciCommsCard();
    processor.SetVsyncThreadRuns(false);
    processor.Initialise(false);
    const Ptr<VMachine> reader = processor.GetLtcMachine();
    reader->SetFrameRate(25, 1, false);
    const uint32_t firstLtcField = 50;  // the LTC starts after one second, at field 50
    uint32_t firstGood = 0, playing = 0;
    for (int f = 1; f <= 150 && playing == 0; ++f) {
      clock->AdvanceMicroseconds(20000);
      host->StepField();
      processor.ProcessVsyncEvent();
      const uint32_t count = host->GetFieldCount();
      if (firstGood == 0 && processor.GetLtcBlock() && processor.GetLtcBlock()->caughtCount != 0) firstGood = count;
      if (count % 2 == 0) {
        reader->ProcessVsync(GetMillisecondTime(), int32_t(count), SAMPLE64(int64_t(0)));
        if (reader->IsPlaying()) playing = count;
      }
    }
    lockFields = double(playing) - firstLtcField;
    afterFirstGood = double(playing) - double(firstGood);
    processor.Shutdown();
    TheCommsCardDriver().CloseDevice();
  }
  state.counters["fields_from_first_sample"] = lockFields;
  state.counters["fields_after_first_good_frame"] = afterFirstGood;
}
BENCHMARK(BM_LtcLockFields)->Iterations(1)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
