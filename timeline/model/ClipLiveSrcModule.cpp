/*
 * Converts one fill of a clip's samples from one whole-number rate to another. Convert takes the
 * lock, has SetUp rebuild both converters when the rates, sample size or filter length differ from
 * the last fill, then hands the samples to libsamplerate or to the polyphase converter. SetUp and
 * ConvertWithLibSampleRate take no lock of their own and rely on the one Convert holds, because
 * the converters and float work buffers are shared by all callers.
 */
#include "timeline/model/ClipLiveSrcModule.h"

#include <samplerate.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "base/AutoLockCS.h"
#include "base/DynamicNames.h"
#include "base/Log.h"
#include "media/audio/SampleFormats.h"
#include "media/audio/SampleRateConvertorSettings.h"
#include "media/audio/SingleChannelSampleRateConvertor.h"

namespace {
const DynamicNames g_liveSrcModuleName("ClipLiveSrcModule", [] { return Ptr<VObject>(new ClipLiveSrcModule()); });

// The libsamplerate converter kind of the live path: the fastest sinc converter.
constexpr int kLsrConverterKind = SRC_SINC_FASTEST;
}  // namespace

// Defined here so that the header needs nothing from libsamplerate. It owns the converter state,
// and its float buffers keep their capacity from fill to fill.
struct ClipLiveSrcModule::LsrState {
  ~LsrState() {
    if (state) src_delete(state);
  }
  SRC_STATE* state = nullptr;
  double ratio = 1.0;  // input rate / output rate
  std::vector<float> input;
  std::vector<float> output;
};

ClipLiveSrcModule::ClipLiveSrcModule() : m_converter(new SingleChannelSampleRateConvertor()), m_lsr(new LsrState()) {}

ClipLiveSrcModule::~ClipLiveSrcModule() = default;

const char* ClipLiveSrcModule::GetClassName() const { return "ClipLiveSrcModule"; }

uint32_t ClipLiveSrcModule::GetGcd() {
  AutoLockCS lock(m_lock);
  return m_gcd;
}

SAMPLE64 ClipLiveSrcModule::GetNextTime() {
  AutoLockCS lock(m_lock);
  return m_nextTime;
}

// Convert neither reads nor moves this position; it is kept for the caller, and SetUp makes it
// undefined again when it rebuilds the converters.
void ClipLiveSrcModule::SetNextTime(const SAMPLE64& time) {
  AutoLockCS lock(m_lock);
  m_nextTime = time;
}

bool ClipLiveSrcModule::SetUp(uint32_t inputRate, uint32_t outputRate, int bytesPerSample, bool fewTaps) {
  // A missing libsamplerate state also fails this test, so a failed src_new is tried again on the
  // next fill.
  if (m_ready && m_inputRate == inputRate && m_outputRate == outputRate && m_fewTaps == fewTaps &&
      m_sampleType == bytesPerSample && m_lsr->state != nullptr) {
    return true;
  }
  // A zero rate is refused before the gcd and the division, and leaves the previous set-up in
  // place.
  if (inputRate == 0 || outputRate == 0) return false;
  m_gcd = std::gcd(inputRate, outputRate);
  if (m_lsr->state) src_delete(m_lsr->state);
  int error = 0;
  m_lsr->state = src_new(kLsrConverterKind, 1, &error);
  m_lsr->ratio = double(inputRate) / double(outputRate);
  // Not fatal: SetUp still succeeds, and Convert falls back on the polyphase converter while the
  // state is null.
  if (!m_lsr->state) LogMessage("Init live src: libsamplerate failed (%s)", src_strerror(error));
  LogMessage("Init live src: %d", int32_t(m_gcd));

  SampleRateConvertorSettings settings;
  settings.kind = SampleRateConvertorSettings::kCustom;
  settings.passband = 18000;
  settings.beta = 12.0;
  settings.taps = fewTaps ? 10 : 50;
  m_converter->Init(outputRate, inputRate, bytesPerSample, &settings);
  LogMessage("Init2 live src: %d", int32_t(m_gcd));

  m_inputRate = inputRate;
  m_outputRate = outputRate;
  m_sampleType = bytesPerSample;
  m_fewTaps = fewTaps;
  m_ready = true;
  m_nextTime = SAMPLE64::Undefined();
  return true;
}

int64_t ClipLiveSrcModule::Convert(uint32_t inputRate, uint32_t outputRate, int bytesPerSample,
                                   bool useLibSampleRate, bool fewTaps, const void* input, int64_t inputCount,
                                   void* output, int64_t outputCapacity, int64_t firstSample) {
  if (inputCount <= 0 || outputCapacity <= 0) return 0;
  AutoLockCS lock(m_lock);
  if (!SetUp(inputRate, outputRate, bytesPerSample, fewTaps)) return 0;
  // libsamplerate works on floats; 8-bit material stays with our own converter.
  if (useLibSampleRate && m_lsr->state != nullptr && bytesPerSample >= 2) {
    return ConvertWithLibSampleRate(input, inputCount, bytesPerSample, output, outputCapacity);
  }
  // A fresh stream for every fill: the lead-in of the read is its history. The
  // converter keeps its designed table while the rates and filter stay the same.
  SampleRateConvertorSettings settings;
  // These values repeat those in SetUp and have to change with them: this Init runs later, so its
  // settings are the ones the fill is converted with.
  settings.kind = SampleRateConvertorSettings::kCustom;
  settings.passband = 18000;
  settings.beta = 12.0;
  settings.taps = fewTaps ? 10 : 50;
  m_converter->Init(outputRate, inputRate, bytesPerSample, &settings);
  m_converter->SetStreamStart(firstSample);
  // Process may write ratio x input + 2 samples; the caller's buffer is at least
  // that big for the reads the clip makes, but a short buffer is never overrun.
  const int64_t room = int64_t(std::ceil(m_converter->GetRatio() * double(inputCount))) + 2;
  // With a ratio of 1.5, 100 input samples need room for 152; a smaller output buffer sends the
  // conversion through the scratch block, and what exceeds the capacity is dropped.
  if (room <= outputCapacity) return m_converter->Process(inputCount, input, output);
  std::vector<uint8_t> scratch(size_t(room) * size_t(bytesPerSample));
  const int64_t produced = std::min(m_converter->Process(inputCount, input, scratch.data()), outputCapacity);
  std::copy_n(scratch.data(), size_t(produced) * size_t(bytesPerSample), static_cast<uint8_t*>(output));
  return produced;
}

int64_t ClipLiveSrcModule::ConvertWithLibSampleRate(const void* input, int64_t inputCount, int bytesPerSample,
                                                    void* output, int64_t outputCapacity) {
  // Output = n / ratio, rounded half up.
  const int64_t wanted = std::min(int64_t(std::floor(double(inputCount) / m_lsr->ratio + 0.5)), outputCapacity);
  // 100 samples from 44100 to 48000 Hz come to 108.84, so 109 are wanted; a single input sample at
  // a ratio above 2 rounds to none.
  if (wanted <= 0) return 0;
  std::vector<float>& in = m_lsr->input;
  std::vector<float>& out = m_lsr->output;
  in.resize(size_t(inputCount));
  out.assign(size_t(wanted), 0.0f);
  switch (bytesPerSample) {
    case 2:
      src_short_to_float_array(static_cast<const short*>(input), in.data(), int(inputCount));
      break;
    case 3:
      Convert24BitToFloat(static_cast<const uint8_t*>(input), in.data(), inputCount);
      break;
    default:
      std::copy_n(static_cast<const float*>(input), size_t(inputCount), in.data());
      break;
  }
  // Clears the filter history of the last fill, which would otherwise bleed into the start of this
  // one.
  src_reset(m_lsr->state);
  SRC_DATA data{};
  data.data_in = in.data();
  data.input_frames = long(inputCount);
  data.data_out = out.data();
  data.output_frames = long(wanted);
  data.src_ratio = 1.0 / m_lsr->ratio;
  // The whole input is handed over in the first call, so its end is announced at once; without
  // this the samples held back in the filter would not come out.
  data.end_of_input = 1;
  int64_t produced = 0;
  // libsamplerate holds back its filter delay: feed the input, then ask for the rest.
  while (produced < wanted) {
    data.data_out = out.data() + produced;
    data.output_frames = long(wanted - produced);
    const int error = src_process(m_lsr->state, &data);
    if (error != 0) {
      LogMessage("ClipLiveSrcModule: libsamplerate error %s", src_strerror(error));
      break;
    }
    // No input taken and no output made means no further progress; leaving here prevents an
    // endless loop and returns fewer samples than wanted.
    if (data.output_frames_gen == 0 && data.input_frames_used == 0) break;
    produced += data.output_frames_gen;
    data.data_in += data.input_frames_used;
    data.input_frames -= data.input_frames_used;
  }
  // Just `produced` samples are written back, so after an error or a short run the rest of the
  // caller's buffer keeps its old content.
  switch (bytesPerSample) {
    case 2:
      src_float_to_short_array(out.data(), static_cast<short*>(output), int(produced));
      break;
    case 3:
      ConvertFloatBufferTo24Bit(out.data(), static_cast<uint8_t*>(output), produced, nullptr);
      break;
    default:
      std::copy_n(out.data(), size_t(produced), static_cast<float*>(output));
      break;
  }
  return produced;
}
