/*
 * Writes float or ready-made sample blocks to one open WAV, broadcast WAV or AIFF file, and joins
 * several audio files into one multi-channel WAV. m_kind decides which of the two writers is in
 * use. Float blocks run through ProcessGainSrcBPSAndWrite (gain, then sample rate), on to
 * ProcessBPSAndWrite (sample width) and into the writer. A rate converter may hold frames back, so
 * DrainSrcBPSAndWrite has to follow the last block and come before Close.
 */
#include "media/audio/AudioWriteStream.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/DFile.h"
#include "base/DynamicBuffer.h"
#include "base/Log.h"
#include "media/audio/AudioFile.h"
#include "media/audio/AudioFormatProbe.h"
#include "media/audio/BextChunk.h"
#include "media/audio/ClipMetadata.h"
#include "media/audio/MultiChannelSampleRateConvertor.h"
#include "media/audio/SampleFormats.h"
#include "media/audio/SampleProcessing.h"
#include "platform/WinFormat.h"
#include "platform/WinText.h"
#include "runtime/VUI.h"

namespace {

/// Float frames handed to one width conversion, so the width buffer stays small.
constexpr int64_t kWidthPieceFrames = 65536;

/// The first `count` UTF-16 units of `text` (never half a surrogate pair) as UTF-8.
std::string Cut(const char16_t* text, size_t count) {
  std::u16string_view view = plat::WideView(text);
  if (view.size() > count) {
    view = view.substr(0, count);
    // A cut right behind a high surrogate would leave half a character. If unit 8 of a cut to 8 is
    // one, 7 units remain.
    if (!view.empty() && view.back() >= 0xD800 && view.back() <= 0xDBFF) view.remove_suffix(1);
  }
  return plat::Utf16ToUtf8(view);
}

}  // namespace

AudioWriteStream::AudioWriteStream() = default;

// Closes both writers whatever the kind and drops their results. A caller who must know whether
// the file was finished calls Close first.
AudioWriteStream::~AudioWriteStream() {
  m_kind = kClosed;
  m_aiff.Close();
  m_wave.Close();
}

// A closed stream gets m_wave too, so there is always a writer to refer to; the writer's own open
// check then decides whether a write goes through.
AudioFileWriterBase& AudioWriteStream::GetWriter() {
  if (m_kind == kAiff) return m_aiff;
  return m_wave;
}

bool AudioWriteStream::Open(int32_t kind, int32_t bytesPerSample, uint32_t sampleRate, const char16_t* path,
                            int32_t channels) {
  // The previous file is closed even if the new kind turns out to be unknown, and its result is
  // lost here.
  Close();
  int32_t type;
  switch (kind) {
    case kWav: type = waveFileWriter::kPlain; break;
    // Only fills the variable: the AIFF writer isn't given a type.
    case kAiff: type = -1; break;
    case kBwf: type = waveFileWriter::kBroadcast; break;
    case kBwfIXml: type = waveFileWriter::kBroadcastIXml; break;
    case kBwfSav1: type = waveFileWriter::kBroadcastSav1; break;
    default:
      LogMessage("AudioWriteStream::Open: unknown kind %d", kind);
      return false;
  }
  m_kind = kind;
  m_wave.SetInteger32(m_nextInteger32 && kind != kAiff);
  // The request for 32-bit integers holds for one file. It is used up here even when the file is
  // AIFF or can't be created, but an unknown kind returns earlier and leaves it pending.
  m_nextInteger32 = false;
  const bool ok = kind == kAiff ? m_aiff.Create(path, sampleRate, bytesPerSample, channels)
                                : m_wave.Create(type, path, sampleRate, bytesPerSample, channels);
  if (!ok) m_kind = kClosed;
  return ok;
}

bool AudioWriteStream::Close() {
  bool ok = true;
  if (m_kind == kAiff) {
    ok = m_aiff.Close();
  } else if (m_kind != kClosed) {
    ok = m_wave.Close();
  }
  // The stream counts as closed even after a failure, so the failure is reported once and a second
  // Close returns true.
  m_kind = kClosed;
  return ok;
}

bool AudioWriteStream::WriteSamples(void* buffer, uint64_t frames) { return GetWriter().WriteBlock(buffer, frames); }

void AudioWriteStream::SetTimeReference(uint64_t samples) {
  if (m_kind == kWav || m_kind == kAiff) return;
  m_wave.SetTimeReference(samples);
}

void AudioWriteStream::SetDateTimeNow() {
  if (m_kind == kWav || m_kind == kAiff) return;
  m_wave.SetDateTimeNow();
}

void AudioWriteStream::SetTrackNumber(int32_t n) {
  if (m_kind == kWav || m_kind == kAiff) return;
  // Track numbers count from 1 and are stored from 0, low byte first: 300 becomes 299, the bytes
  // 2B 01 00 00. 0 and negative numbers are stored unchanged.
  const int32_t index = n > 0 ? n - 1 : n;
  uint8_t* body = m_wave.GetSav1Body();
  const uint32_t v = uint32_t(index);
  body[4] = uint8_t(v);
  body[5] = uint8_t(v >> 8);
  body[6] = uint8_t(v >> 16);
  body[7] = uint8_t(v >> 24);
}

bool AudioWriteStream::SetBroadcastMetadata(const char16_t* project, const char16_t* scene, const char16_t* take,
                                            const char16_t* note, const ClipMetadataTiming* format,
                                            const char16_t* tape) {
  // These kinds take no such metadata, and that isn't counted as a failure.
  if (m_kind == kWav || m_kind == kAiff) return true;
  // Clearing starts at byte 8, so the track number SetTrackNumber put in bytes 4 to 7 survives.
  std::memset(m_wave.GetSav1Body() + 8, 0, 33);  // the sav1 text
  uint8_t* bext = m_wave.GetBext();
  if (m_kind == kBwfIXml) {
    SetBextFieldRecorderOriginator(bext);
    // The temporaries made by Cut live until the whole statement ends, so their c_str pointers are
    // valid during the formatting. Moving one into an inner call's result kept as a pointer would
    // leave it dangling.
    const std::string description = plat::FormatString(
        "fUBITS=$        %c%cfSCENE=%s%c%cfTAKE=%s%c%cfTAPE=%s%c%cfNOTE=%s%c%c", '\r', '\n', Cut(scene, 32).c_str(),
        '\r', '\n', Cut(take, 8).c_str(), '\r', '\n', Cut(tape, 32).c_str(), '\r', '\n', Cut(note, 32).c_str(), '\r', '\n');
    SetBextDescription(bext, description.c_str());
  } else if (m_kind == kBwfSav1) {
    SetBextDescription(bext, Cut(scene, 255).c_str());
  }
  if (m_wave.HasIXmlChunk()) return m_wave.GetIXml().Build(format, project, scene, take, note, tape);
  return true;
}

// The float paths share this check. One byte per sample is refused here although the writers
// themselves can take 8-bit blocks.
bool AudioWriteStream::CheckFormat(const char* name, int32_t channels, int32_t bytesPerSample) {
  AudioFileWriterBase& writer = GetWriter();
  if (channels <= 0 || channels != writer.GetNumChannels()) {
    LogMessage("%s: illegal Channels or mismatch", name);
    return false;
  }
  if (bytesPerSample < 2 || bytesPerSample > 4 || bytesPerSample != writer.GetBytesPerSample()) {
    LogMessage("%s: illegal BPS or mismatch", name);
    return false;
  }
  return true;
}

bool AudioWriteStream::ProcessBPSAndWrite(float* samples, int64_t frames, int32_t channels, int32_t bytesPerSample,
                                          DynamicBuffer* widthBuffer) {
  static const char kName[] = "AudioWriteStream::ProcessBPSAndWrite";
  if (!CheckFormat(kName, channels, bytesPerSample)) return false;
  if (frames <= 0) return true;
  if (samples == nullptr) return false;
  // Floats need no width conversion and go to the writer straight from the caller's buffer, which
  // the writer may byte-swap in place.
  if (bytesPerSample == 4) {
    if (!WriteSamples(samples, uint64_t(frames))) {
      LogMessage("%s: Error writing to file", kName);
      return false;
    }
    return true;
  }
  if (widthBuffer == nullptr) {
    LogMessage("%s: No Conversion Buffer", kName);
    return false;
  }
  // The whole block must fit under the file's limit before any of it is written.
  AudioFileWriterBase& writer = GetWriter();
  // WriteSamples checks the limit for its own piece only. Without this test a block too long for
  // the file would be written in part before a later piece is refused.
  if (writer.GetSamplesWritten() + uint64_t(frames) > writer.GetMaxSampleCount(bytesPerSample)) {
    LogMessage("AudioFileWriterBase::WriteSamples: sample count exceeded");
    LogMessage("%s: Error writing to file", kName);
    return false;
  }
  // 65536 stereo frames at 24 bits need 393216 bytes, however long the block is. A shorter block
  // asks for no more than its own size.
  const int64_t pieceFrames = std::min<int64_t>(frames, kWidthPieceFrames);
  uint8_t* wide = widthBuffer->GetBuffer(int32_t(pieceFrames * channels * bytesPerSample));
  if (wide == nullptr) return false;
  for (int64_t done = 0; done < frames;) {
    const int64_t piece = std::min(pieceFrames, frames - done);
    bool clipped = false;
    // Each piece is converted afresh to the start of `wide`, since the writer may have changed the
    // bytes of the previous one. Whether samples clipped isn't passed on to the caller.
    if (!ConvertDataType(samples + done * channels, 1, true, 32, 32, wide, 0, true, bytesPerSample * 8,
                         bytesPerSample * 8, piece * channels, &clipped)) {
      return false;
    }
    if (!WriteSamples(wide, uint64_t(piece))) {
      LogMessage("%s: Error writing to file", kName);
      // Pieces written before a failure stay in the file and in the writer's counters.
      return false;
    }
    done += piece;
  }
  return true;
}

bool AudioWriteStream::ProcessGainSrcBPSAndWrite(float* samples, int64_t frames, int32_t channels, int32_t gain,
                                                 MultiChannelSampleRateConvertor* converter, int32_t bytesPerSample,
                                                 DynamicBuffer* conversionBuffer, DynamicBuffer* widthBuffer) {
  static const char kName[] = "AudioWriteStream::ProcessGainSrcBPSAndWrite";
  if (!CheckFormat(kName, channels, bytesPerSample)) return false;
  if (frames <= 0) return true;
  if (samples == nullptr) return false;
  // The gain is multiplied into the caller's buffer, so passing the same block twice would apply
  // it twice. 0 leaves the samples untouched.
  if (gain != 0) {
    const float factor = float(TenthsDbToGain(gain));
    const int64_t count = frames * channels;
    for (int64_t i = 0; i < count; ++i) samples[i] *= factor;
  }
  if (converter == nullptr || !converter->IsActive()) {
    return ProcessBPSAndWrite(samples, frames, channels, bytesPerSample, widthBuffer);
  }
  // The converter works on interleaved floats here, so its sample type has to be 4 and its
  // channels those of the block.
  if (converter->GetSampleType() != 4 || converter->GetNumChannels() != channels) {
    LogMessage("%s: bytes per sample mismatch", kName);
    return false;
  }
  if (conversionBuffer == nullptr) {
    LogMessage("%s: No Conversion Buffer", kName);
    return false;
  }
  // The converter takes at most its block per call and gives at most its most output
  // frames for each; the buffer holds the whole converted block.
  const int64_t block = converter->GetBlockFrames();
  if (block <= 0) {
    LogMessage("%s: bytes per sample mismatch", kName);
    return false;
  }
  // Rounded up, so a short last piece counts as a call: 1000 frames in blocks of 512 make (1000 +
  // 511) / 512 = 2.
  const int64_t calls = (frames + block - 1) / block;
  const double byRatio = converter->GetRatio() * double(frames) * 4.0 * channels + 100.0;
  const double byCalls = double(calls) * double(converter->GetMaxOutputFrames()) * 4.0 * channels + 100.0;
  // The larger estimate wins. For 1000 stereo frames at ratio 2 the first gives 16100 bytes; two
  // calls of at most 1100 output frames give 17700, which is what gets reserved.
  const double bytes = std::max(byRatio, byCalls);
  // The buffer's size is a 32-bit int, so a larger need is refused before the cast.
  if (bytes > double(INT32_MAX)) {
    LogMessage("%s: No Conversion Buffer", kName);
    return false;
  }
  auto* converted = reinterpret_cast<float*>(conversionBuffer->GetBuffer(int32_t(bytes)));
  if (converted == nullptr) return false;
  int64_t produced = 0;
  for (int64_t done = 0; done < frames;) {
    const int64_t piece = std::min(block, frames - done);
    // The output of each call goes right behind the previous one. `produced` can grow by another
    // amount than `piece`, so the two positions are kept apart.
    produced += converter->Process(piece, samples + done * channels, converted + produced * channels);
    done += piece;
  }
  // If the converter has given nothing yet, `produced` is 0 and this returns true without writing.
  return ProcessBPSAndWrite(converted, produced, channels, bytesPerSample, widthBuffer);
}

bool AudioWriteStream::DrainSrcBPSAndWrite(MultiChannelSampleRateConvertor* converter, void* buffer,
                                           int64_t bufferBytes, int32_t channels, int32_t bytesPerSample,
                                           DynamicBuffer* widthBuffer, int64_t* framesOut) {
  static const char kName[] = "AudioWriteStream::DrainSrcBPSAndWrite";
  // Set first, so that the early returns below report 0 frames.
  if (framesOut != nullptr) *framesOut = 0;
  if (!CheckFormat(kName, channels, bytesPerSample)) return false;
  // A missing converter is an error here, while ProcessGainSrcBPSAndWrite simply writes without
  // one.
  if (converter == nullptr || !converter->IsActive()) {
    LogMessage("%s: NO SRC to drain", kName);
    return false;
  }
  if (converter->GetSampleType() != 4 || converter->GetNumChannels() != channels) {
    LogMessage("%s: bytes per sample mismatch", kName);
    return false;
  }
  if (buffer == nullptr || bufferBytes <= 0) return false;
  // The room is given in frames: 8192 bytes hold 8192 / 4 / 2 = 1024 stereo float frames.
  // CheckFormat has already ruled out a division by 0 channels.
  const int64_t frames = converter->DrainAll(buffer, bufferBytes / 4 / channels);
  // Reports what the converter gave, before the write, so it is set even if the write then fails.
  if (framesOut != nullptr) *framesOut = frames;
  if (frames <= 0) return true;
  return ProcessBPSAndWrite(static_cast<float*>(buffer), frames, channels, bytesPerSample, widthBuffer);
}

bool AudioWriteStream::OpenExistingDestructive(const char16_t* path) {
  Close();
  if (path == nullptr || !DFile::Exists(path)) {
    LogMessageW(u"AudioWriteStream::OpenExisting%s does not exist", path != nullptr ? path : u"");
    return false;
  }
  uint32_t rate;
  int32_t channels, bytesPerSample, type;
  uint64_t frames;
  {
    // The probe lives in its own block so that it lets go of the file before the writer opens it.
    AudioFormatProbe probe;
    if (!probe.Open(path)) {
      LogMessageW(u"AudioWriteStream::OpenExisting%s cannot be opened", path);
      return false;
    }
    if (probe.GetKind() != AudioFormatProbe::kRiffWave) {
      LogMessageW(u"AudioWriteStream::OpenExistingDestructive recording must be wave file %s", path);
      return false;
    }
    rate = uint32_t(probe.GetSampleRate());
    channels = probe.GetNumChannels();
    bytesPerSample = probe.GetBytesPerSample();
    frames = probe.GetNumSampleFrames();
    // The chunks found in the file choose the writer type, so a broadcast file is reopened as one.
    switch (probe.GetBwfLevel()) {
      case 1: type = waveFileWriter::kBroadcast; break;
      case 2: type = waveFileWriter::kBroadcastSav1; break;
      default: type = waveFileWriter::kPlain; break;
    }
  }
  // kWav is set even for a broadcast type. SeekExistingInSamples requires it, and it makes the
  // metadata setters above return without touching a reopened file's broadcast data.
  m_kind = kWav;
  if (!m_wave.OpenExisting(type, path, rate, bytesPerSample, channels, frames)) {
    m_kind = kClosed;
    return false;
  }
  return true;
}

bool AudioWriteStream::SeekExistingInSamples(uint64_t frame) {
  if (m_kind != kWav) {
    LogMessage("AudioWriteStream::SeekExistingInSamples: not a wave file");
    return false;
  }
  return m_wave.SeekExistingInSamples(frame);
}

// CreateMultiChannelWaveFromWaves ------------------------------------------------------

namespace {

/// One input of the multi-channel join: its reader and what the join needs of it.
struct JoinInput {
  AudioFile file;
  int32_t channels = 0;
  bool unsigned8Bit = false;  // 8-bit WAV samples are stored unsigned
};

}  // namespace

// The output channels follow the order of the inputs: a stereo file and then a mono one give
// channels 0 and 1 from the first and 2 from the second. The first file also sets the sample
// width, rate and length, so a longer input is cut off at that length.
bool CreateMultiChannelWaveFromWaves(const char16_t* outputPath, const char16_t (*inputPaths)[260],
                                     int32_t inputCount, VProgressDisplay* progress) {
  if (inputCount < 1 || inputPaths == nullptr || outputPath == nullptr) {
    LogMessage("CreateMultiChannelWaveFromWaves - no input files");
    return false;
  }
  std::vector<std::unique_ptr<JoinInput>> inputs;
  int32_t totalChannels = 0;
  for (int32_t i = 0; i < inputCount; ++i) {
    auto input = std::make_unique<JoinInput>();
    AudioFormatProbe probe;
    // The file is opened twice: AudioFile reads the samples, while the probe tells whether it is
    // RIFF/WAVE, which settles the sign of 8-bit samples.
    if (!input->file.OpenFile(inputPaths[i]) || !input->file.LoadHeader() || !probe.Open(inputPaths[i])) {
      LogMessageW(u"CreateMultiChannelWaveFromWaves - failed to open file %s", inputPaths[i]);
      return false;
    }
    input->channels = input->file.GetNumChannels();
    input->unsigned8Bit = probe.GetKind() == AudioFormatProbe::kRiffWave && input->file.GetBitsPerSample() == 8;
    totalChannels += input->channels;
    inputs.push_back(std::move(input));
  }
  AudioFile& first = inputs[0]->file;
  const int32_t bytesPerSample = first.GetBitsPerSample() / 8;
  const int32_t rate = first.GetSampleRate();
  const int64_t length = first.GetNumSamples();
  // Every input is read in the first one's format: one that differs would be turned
  // into noise, so it is refused.
  for (int32_t i = 0; i < inputCount; ++i) {
    AudioFile& f = inputs[size_t(i)]->file;
    // Four bytes must mean float and fewer must mean integer, so 32-bit integer inputs are
    // refused.
    if (f.GetBitsPerSample() / 8 != bytesPerSample || f.IsFloat() != (bytesPerSample == 4) ||
        f.GetSampleRate() != rate || inputs[size_t(i)]->channels < 1) {
      LogMessageW(u"CreateMultiChannelWaveFromWaves - %s does not share the format of the first file", inputPaths[i]);
      return false;
    }
  }
  if (progress != nullptr) {
    progress->SetProgressText(u"Creating single multi-channel wave file");
    progress->SetProgressRange(length);
  }
  AudioWriteStream output;
  if (!output.Open(AudioWriteStream::kWav, bytesPerSample, uint32_t(rate), outputPath, totalChannels)) {
    LogMessageW(u"CreateMultiChannelWaveFromWaves - failed to create %s", outputPath);
    return false;
  }
  constexpr int64_t kBlock = 44100;
  int32_t widest = 0;
  // One source buffer serves the inputs in turn, so it has to fit the one with the most channels.
  for (const auto& input : inputs) widest = std::max(widest, input->channels);
  std::vector<uint8_t> source(size_t(kBlock) * size_t(widest) * size_t(bytesPerSample));
  std::vector<uint8_t> mono(size_t(kBlock) * size_t(bytesPerSample));
  std::vector<uint8_t> interleaved(size_t(kBlock) * size_t(totalChannels) * size_t(bytesPerSample));
  bool ok = true;
  int64_t position = 0;
  for (int64_t remaining = length; remaining > 0 && ok;) {
    const int64_t block = std::min(kBlock, remaining);
    int32_t k = 0;
    for (const auto& input : inputs) {
      // Frames beyond an input's end come back as zeros.
      std::fill(source.begin(), source.end(), uint8_t(0));
      const int32_t got = input->file.ReadSamplesAt(position, source.data(), int32_t(block));
      // WriteBlock takes signed samples and flips them for the 8-bit WAV output, so stored
      // unsigned ones are made signed first. Only the frames read are flipped; the zeros behind
      // them are already signed silence.
      if (input->unsigned8Bit && got > 0) FlipSign8BitSamples(source.data(), int64_t(got) * input->channels);
      // `k` isn't reset between inputs: it is the output channel and runs on, while `c` starts
      // again at 0 for each file.
      for (int32_t c = 0; c < input->channels; ++c, ++k) {
        DeinterleaveChannelSameWidth(bytesPerSample, source.data(), mono.data(), block, c, input->channels);
        InterleaveChannel(bytesPerSample, k, block, mono.data(), interleaved.data(), totalChannels);
      }
    }
    // The writer may change `interleaved` in place. That does no harm, as the next round fills all
    // its channels again.
    ok = output.GetWriter().WriteBlock(interleaved.data(), uint64_t(block));
    position += kBlock;
    // Whole steps are taken even for a short last block: 100000 frames are written as 44100, 44100
    // and 11800, and `remaining` ends the loop at -32300.
    remaining -= kBlock;
    if (progress != nullptr) progress->SetProgressPosition(position);
  }
  // Closing can fail even after good writes, so its result counts towards the join's. It is closed
  // after a failed write as well.
  if (!output.Close()) ok = false;
  if (!ok) LogMessageW(u"CreateMultiChannelWaveFromWaves - failed to write %s", outputPath);
  return ok;
}
