/*
 * Converts a stretch of a sound block by block and writes it through an audio sink. The request is
 * checked and the converter set up before a sink is asked for, so a bad range, rate or quality
 * leaves nothing to undo. Each block is then read channel by channel, interleaved, converted and
 * written, and the converter's tail is drained once the input ends. After the sink is open, every
 * exit goes through Abort or Close, and only a successful Close gives a finished result.
 */
#include "media/store/MediaRateRender.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <vector>

#include "base/Log.h"
#include "media/audio/MultiChannelSampleRateConvertor.h"
#include "media/audio/VDatasink.h"
#include "media/store/DataSourceManager.h"
#include "media/store/VContext.h"
#include "media/store/VSound.h"
#include "runtime/Sample64.h"
#include "runtime/VUI.h"

namespace {

constexpr int32_t kMinimumSinkBytes = 1 << 20;

// Builds a fresh result, so a refusal late in the render carries no frame count or identity from
// the work already done.
MediaRateRenderResult Refused(const char16_t* message) {
  MediaRateRenderResult result;
  result.error = message;
  return result;
}

/// The two rates as whole numbers in the same proportion: a fractional input rate
/// scales both by its denominator (reduced by their common divisor).
bool WholeRates(const MediaRateRenderRequest& r, uint32_t& input, uint32_t& output) {
  // Positive terms keep the divisor above zero, and the 64-bit product of two 32-bit values cannot
  // overflow. For 48000000/1001 to 48000, the pair 48000000 and 48048000 shares 48000 and becomes
  // 1000 and 1001.
  if (r.inputNumerator <= 0 || r.inputDenominator <= 0 || r.outputRate <= 0) return false;
  uint64_t in = uint64_t(r.inputNumerator);
  uint64_t out = uint64_t(r.outputRate) * uint64_t(r.inputDenominator);
  const uint64_t divisor = std::gcd(in, out);
  in /= divisor;
  out /= divisor;
  if (in > 0xFFFFFFFFull || out > 0xFFFFFFFFull) return false;
  input = uint32_t(in);
  output = uint32_t(out);
  return true;
}

}  // namespace

int32_t MediaRateRenderCutOff(int32_t rolloff, double inputRate, double outputRate) {
  // The cast drops the fraction: with rolloff 0, 48000 to 11025 gives 5512, not 5512.5.
  if (rolloff >= 1) return rolloff;
  return int32_t(std::min(inputRate, outputRate) / 2.0);
}

MediaRateRenderResult RenderMediaAtRate(const MediaRateRenderRequest& request, const Ptr<VProgressDisplay>& progress) {
  const Ptr<VSound> sound = request.sound;
  if (!sound) return Refused(u"No Sound exists for this clip.. is it online??");
  const int32_t channels = sound->GetNumChannels();
  const int32_t bytes = sound->BytesPerSample();
  if (channels < 1 || channels > MultiChannelSampleRateConvertor::kMaxChannels || bytes < 1 || bytes > 4) {
    LogMessage("RenderMediaAtRate: %d channels of %d bytes cannot be converted", channels, bytes);
    return Refused(u"SRC could not be rendered");
  }
  const int64_t length = sound->GetNumSamples();
  // Testing first against length beforehand keeps the subtraction from going negative, and
  // subtracting avoids a sum that could overflow. With 1000 frames and first 900, a count of 100
  // passes and 101 is refused.
  if (request.first < 0 || request.count <= 0 || request.first > length || request.count > length - request.first) {
    LogMessage("RenderMediaAtRate: the stretch %lld+%lld lies outside the sound's %lld frames",
               static_cast<long long>(request.first), static_cast<long long>(request.count),
               static_cast<long long>(length));
    return Refused(u"SRC could not be rendered");
  }
  uint32_t inputRate = 0, outputRate = 0;
  if (!WholeRates(request, inputRate, outputRate)) return Refused(u"SRC could not be rendered");

  SampleRateConvertorSettings settings;
  switch (request.quality) {
    case 1:
      settings.kind = SampleRateConvertorSettings::kDefaults;
      break;
    case 2:
      settings.kind = SampleRateConvertorSettings::kHighQuality;
      break;
    case 3: {
      settings.kind = SampleRateConvertorSettings::kCustom;
      settings.beta = request.beta;
      settings.taps = request.order;
      const double in = double(request.inputNumerator) / double(request.inputDenominator);
      settings.passband = MediaRateRenderCutOff(request.rolloff, in, double(request.outputRate));
      break;
    }
    default:
      return Refused(u"Invalid SRC type selected");
  }
  MultiChannelSampleRateConvertor converter;
  if (!converter.Init(channels, inputRate, outputRate, kMediaRateRenderBlock, bytes, &settings)) {
    return Refused(u"SRC could not be rendered");
  }

  const Ptr<DataSourceManager> store = GetDataSourceManager();
  // A null store leaves the sink empty, which ends in the same refusal as a sink that cannot be
  // opened.
  Ptr<VDatasink> sink = store ? store->GetAudioDataSink(0, Ptr<VContext>(), kMinimumSinkBytes) : Ptr<VDatasink>();
  const MediaGuid guid = AllocMediaGuid(MediaGuid::kKindMedia);
  // The sink takes the real output rate in Hz, because the converter's pair may have been reduced
  // to a bare proportion. Open is reached only with both a sink and an identity.
  if (!sink || guid.IsNull() ||
      !sink->Open(channels, uint32_t(request.outputRate), bytes, &guid, 1, false, 0, nullptr)) {
    if (sink) sink->Abort();
    return Refused(u"Not enough device space to perform operation");
  }
  if (progress) progress->Start(request.count, u"Sample Rate Converting");

  const std::size_t frameBytes = std::size_t(channels) * std::size_t(bytes);
  std::vector<uint8_t> channel(std::size_t(kMediaRateRenderBlock) * std::size_t(bytes));
  std::vector<uint8_t> input(std::size_t(kMediaRateRenderBlock) * frameBytes);
  std::vector<uint8_t> output(std::size_t(converter.GetMaxOutputFrames() + 2) * frameBytes);
  MediaRateRenderResult result;
  bool failed = false, cancelled = false;
  int64_t done = 0;
  // Only the last block may be short: 250000 frames run as 100000, 100000 and 50000.
  while (done < request.count && !failed) {
    const int64_t frames = std::min(kMediaRateRenderBlock, request.count - done);
    const SAMPLE64 at(int64_t(request.first + done));
    // The sound is read one channel at a time, while the converter takes whole frames. With two
    // channels of 2 bytes, frame 3 of channel 1 lands at byte 3 * 4 + 1 * 2 = 14.
    for (int32_t c = 0; c < channels && !failed; ++c) {
      if (!sound->FillBufferWithSamples(channel.data(), at, int32_t(frames), c, bytes)) {
        LogMessage("RenderMediaAtRate: channel %d could not be read at %lld", c, static_cast<long long>(request.first + done));
        failed = true;
        break;
      }
      for (int64_t i = 0; i < frames; ++i) {
        std::memcpy(&input[std::size_t(i) * frameBytes + std::size_t(c) * std::size_t(bytes)],
                    &channel[std::size_t(i) * std::size_t(bytes)], std::size_t(bytes));
      }
    }
    if (failed) break;
    const int64_t produced = converter.Process(frames, input.data(), output.data());
    // The error is checked before the frame count is used, so output of a failed block never
    // reaches the sink.
    if (converter.GetLastError() != 0) {
      failed = true;
      break;
    }
    if (produced > 0 && !sink->WriteInterleavedSamples(output.data(), produced)) {
      failed = true;
      break;
    }
    result.frames += produced;
    done += frames;
    if (progress) {
      progress->SetProgressPosition(done);
      // Polled after the block is written, the last one included, so a cancel at the very end
      // still discards the whole render.
      if (progress->IsCancelRequested()) {
        cancelled = true;
        break;
      }
    }
  }
  // Frames still held in the converter come out here; without this loop the new file would lose
  // its end. The same output buffer is refilled on each pass until nothing more comes.
  while (!failed && !cancelled) {
    const int64_t tail = converter.DrainAll(output.data(), converter.GetMaxOutputFrames());
    if (tail <= 0) break;
    if (!sink->WriteInterleavedSamples(output.data(), tail)) failed = true;
    result.frames += tail;
  }
  if (failed || cancelled) {
    sink->Abort();
    return Refused(cancelled ? u"Sample Rate Convert cancelled" : u"SRC could not be rendered");
  }
  if (!sink->Close(nullptr, nullptr)) return Refused(u"Not enough device space to perform operation");
  result.done = true;
  result.guid = guid;
  return result;
}
