/*
 * Turns the interleaved frames of a sound file into single channels at the sample width the caller
 * wants. FillBufferWithSamples converts the start time into a frame and picks a path by the debug
 * flags; ReadSamples checks the arguments and takes one Format for the chosen read to work from.
 * Apart from a shortcut for mono files, the direct and the cached read both end in ConvertFrames,
 * on frames held in a borrowed pool buffer, and the comparing read runs the two against each
 * other. ReadAllChannels stands apart: it reads each piece once for all channels and does not use
 * the cache.
 */
#include "media/store/BaseWaveSound.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <optional>

#include "base/DFile.h"
#include "base/DebugFlags.h"
#include "base/Log.h"
#include "base/RoundToMultiple.h"
#include "base/ThreadSafeDynamicBufferPool.h"
#include "media/audio/AudioFile.h"
#include "media/audio/SampleBlockCache.h"
#include "media/audio/SampleFormats.h"
#include "media/audio/SoundFileInfo.h"
#include "platform/WinText.h"
#include "runtime/TimeDomain.h"

namespace {

// Read buffers are sized in multiples of this, and unbuffered reads receive it as their alignment.
constexpr uint32_t kSectorAlignment = 1024;
// An unbuffered read may leave its first sample some bytes into the buffer; this room keeps that
// offset plus the samples inside it.
constexpr int64_t kSlackBytes = 2048;
/// The most sample bytes one working buffer takes in a read without the cache.
constexpr int64_t kPieceBytes = 1 << 20;

// The pools, in the order a reader takes buffers from them.
ThreadSafeDynamicBufferPool& CompareFirstPool() {
  // One thread can hold buffers of several pools at once. CompareRead keeps its two while the
  // reads inside it borrow from ReadPool, and ConvertFrames borrows from ExtractPool while its
  // caller still holds the frames. A new borrower has to fit into this order.
  static ThreadSafeDynamicBufferPool pool(5);
  return pool;
}
ThreadSafeDynamicBufferPool& CompareSecondPool() {
  static ThreadSafeDynamicBufferPool pool(5);
  return pool;
}
/// Every thread that reads a sound at once takes a buffer of this pool: the cache
/// threads, an offline render's or mix's threads (one a processor).
ThreadSafeDynamicBufferPool& ReadPool() {
  static ThreadSafeDynamicBufferPool pool(16);
  return pool;
}
ThreadSafeDynamicBufferPool& ExtractPool() {
  static ThreadSafeDynamicBufferPool pool(5);
  return pool;
}

/// A working buffer of at least `bytes` bytes from a borrowed pool buffer, or null
/// (logged).
uint8_t* WorkingBuffer(AutoThreadSafeDynamicBufferPoolAllocator& holder, int64_t bytes) {
  if (holder.GetBorrowed() == nullptr) return nullptr;  // the allocator has logged
  // GetBuffer takes a 32-bit size, so a larger request ends as null instead of being cut down to a
  // buffer that is too small. Callers ask the same holder again for each piece and go on with the
  // newest pointer only.
  uint8_t* buffer = bytes <= INT32_MAX ? holder.GetBuffer(int32_t(bytes)) : nullptr;
  if (buffer == nullptr) LogMessage("Serious ERROR:- dynaBuffer.GetBuffer returned NULL - this is bad");
  return buffer;
}

}  // namespace

// Filled once by GetFormat, so that all pieces of a read are handled with the same values. The
// file pointer is borrowed and is not released here. frameBytes is the step from one frame to the
// next, 6 for 24-bit stereo.
struct BaseWaveSound::Format {
  AudioFile* file = nullptr;
  int32_t channels = 0;
  int32_t bytesPerSample = 0;
  int64_t frameBytes = 0;
  bool isFloat = false;
  bool unsigned8Bit = false;
};

namespace {

/// Reads `frames` frames from `position` into a working buffer of `holder`. Frames
/// beyond the end of the file are silence in the file's own coding: bytes of
/// `silence` (0x80 for unsigned 8-bit samples, else 0). Returns where the first sample
/// lies, or null; `framesRead` receives the frames that came from the file.
const uint8_t* ReadFrames(AudioFile* file, AutoThreadSafeDynamicBufferPoolAllocator& holder, int64_t frameBytes,
                          int64_t position, int32_t frames, int32_t* framesRead, uint8_t silence) {
  // 1000 frames of 16-bit stereo need 4000 bytes, 6048 with the slack, and so a buffer of 6144.
  const int64_t size = RoundUpToMultiple(frameBytes * frames + kSlackBytes, kSectorAlignment);
  uint8_t* buffer = WorkingBuffer(holder, size);
  if (buffer == nullptr) return nullptr;
  int32_t got = 0;
  uint32_t offset = 0;
  if (file->IsUnbuffered()) {
    got = file->FillBufferWithSamplesUnbuffered(position, frames, buffer, uint32_t(size), kSectorAlignment, &offset);
    // A pool buffer may still hold the samples of an earlier read, which would be heard if nothing
    // new came in.
    if (got == 0) std::memset(buffer + offset, 0, size_t(frameBytes * frames));
  } else {
    got = file->ReadSamplesAt(position, buffer, frames);
  }
  // With 60 of 100 mono 8-bit frames read, the last 40 bytes become 0x80. When `silence` is 0
  // nothing is written here, so zeros after a partial read have to come from the read call itself.
  if (silence != 0 && got < frames) {
    std::memset(buffer + offset + int64_t(got) * frameBytes, silence, size_t(int64_t(frames - got) * frameBytes));
  }
  if (framesRead != nullptr) *framesRead = got;
  return buffer + offset;
}

}  // namespace

// ConvertFrames turns the sign of the filled frames together with the real ones, so the fill has
// to be in the file's coding: 0x80 turns into 0, while a 0 would turn into -128, the lowest value.
uint8_t BaseWaveSound::SilenceByte(const Format& format) {
  return format.unsigned8Bit && format.bytesPerSample == 1 && !format.isFloat ? 0x80 : 0;
}

namespace wavesounddetail {

/// Converts `frames` interleaved frames of `source` (which may be changed: 8-bit
/// samples are made signed in place) into one channel of `destination`.
bool ConvertFrames(int32_t channels, int32_t bytesPerSample, bool isFloat, bool unsigned8Bit, uint8_t* source,
                   int64_t frames, int32_t channel, uint8_t* destination, int32_t destinationBytesPerSample) {
  if (frames <= 0) return true;
  // This changes the caller's buffer and a second pass would undo it. Whoever converts several
  // channels from one buffer has to turn the signs once and pass false for unsigned8Bit.
  if (unsigned8Bit && bytesPerSample == 1 && !isFloat) FlipSign8BitSamples(source, frames * channels);
  // A destination of 4 bytes means float and narrower ones mean integers. Integer to integer needs
  // only a change of width, which these helpers do in one step without a buffer in between.
  if (!isFloat && destinationBytesPerSample != 4) {
    if (channels == 1) {
      ConvertSampleWidth(destinationBytesPerSample, destination, bytesPerSample, source, frames);
    } else {
      DeinterleaveChannel(bytesPerSample, destinationBytesPerSample, source, destination, frames, channel, channels);
    }
    return true;
  }
  // Through one channel at the file's width: the samples of a mono file are that
  // channel already, and take no buffer of the pool.
  const uint8_t* mono = source;
  // Declared outside the block below because `mono` may point into its buffer until the end of the
  // function.
  std::optional<AutoThreadSafeDynamicBufferPoolAllocator> holder;
  if (channels > 1) {
    holder.emplace(ExtractPool());
    uint8_t* extracted = WorkingBuffer(*holder, frames * bytesPerSample + kSlackBytes);
    if (extracted == nullptr) return false;
    DeinterleaveChannelSameWidth(bytesPerSample, source, extracted, frames, channel, channels);
    mono = extracted;
  }
  // Kind 1 is float and 0 is integer. The width alone does not tell them apart: a 32-bit integer
  // source and a 4-byte destination have the same size but still need converting.
  const int sourceKind = isFloat ? 1 : 0;
  const int destinationKind = destinationBytesPerSample == 4 ? 1 : 0;
  // Integer to integer has already returned above, so equal kinds here mean float to float, and
  // the bytes can be copied as they are.
  if (sourceKind == destinationKind && bytesPerSample == destinationBytesPerSample) {
    std::memcpy(destination, mono, size_t(frames * bytesPerSample));
    return true;
  }
  bool clipped = false;
  return ConvertDataType(const_cast<uint8_t*>(mono), sourceKind, true, bytesPerSample * 8, bytesPerSample * 8,
                         destination, destinationKind, true, destinationBytesPerSample * 8,
                         destinationBytesPerSample * 8, frames, &clipped);
}

}  // namespace wavesounddetail

BaseWaveSound::BaseWaveSound() = default;

BaseWaveSound::~BaseWaveSound() = default;

const char* BaseWaveSound::GetClassName() const { return "VSound"; }

// `path` has to have room for 260 characters. It may be null when the caller only wants to know
// whether there is a file; without one, a given buffer is set to an empty string.
bool BaseWaveSound::GetFilename(char16_t* path) {
  AudioFile* file = GetAudioFile();
  if (file == nullptr) {
    if (path != nullptr) path[0] = 0;
    return false;
  }
  if (path != nullptr) plat::WideCopy(path, 260, file->GetPath());
  return true;
}

bool BaseWaveSound::GetSoundFileInfo(SoundFileInfo& info) {
  AudioFile* file = GetAudioFile();
  return file != nullptr && file->GetSoundFileInfo(&info);
}

void BaseWaveSound::GetRate(int32_t& numerator, int32_t& denominator) {
  AudioFile* file = GetAudioFile();
  // Without a file the rate is still a usable 48000/1, so a caller that divides by it does not
  // meet a zero.
  numerator = file != nullptr ? file->GetSampleRate() : 48000;
  denominator = 1;
}

int32_t BaseWaveSound::GetNumChannels() {
  AudioFile* file = GetAudioFile();
  return file != nullptr ? file->GetNumChannels() : 0;
}

uint64_t BaseWaveSound::GetLastWriteTime() {
  AudioFile* file = GetAudioFile();
  return file != nullptr ? file->GetFileTime() : 0;
}

int64_t BaseWaveSound::GetFileLength() {
  AudioFile* file = GetAudioFile();
  return file != nullptr ? file->GetFileLength() : 0;
}

SAMPLE64 BaseWaveSound::GetLengthInSampleTime() { return SAMPLE64(GetNumSamples()); }

int64_t BaseWaveSound::GetNumSamples() {
  AudioFile* file = GetAudioFile();
  return file != nullptr ? file->GetNumSamples() : 0;
}

int32_t BaseWaveSound::BytesPerSample() {
  AudioFile* file = GetAudioFile();
  if (file == nullptr) return 0;
  const int32_t bits = file->GetBitsPerSample();
  // 20-bit samples take up three whole bytes, where 20 / 8 would give 2 and put every frame
  // boundary in the wrong place.
  return bits == 20 ? 3 : bits / 8;
}

bool BaseWaveSound::IsOpen() {
  AudioFile* file = GetAudioFile();
  return file != nullptr && file->IsOpen();
}

// True promises at least one channel and one byte per sample, so the reads can divide by
// frameBytes without testing it again.
bool BaseWaveSound::GetFormat(Format& format) {
  format.file = GetAudioFile();
  if (format.file == nullptr) return false;
  format.channels = format.file->GetNumChannels();
  format.bytesPerSample = BytesPerSample();
  format.frameBytes = int64_t(format.channels) * format.bytesPerSample;
  format.isFloat = format.file->IsFloat();
  format.unsigned8Bit = m_unsigned8Bit;
  return format.channels > 0 && format.bytesPerSample > 0;
}

bool BaseWaveSound::FillBufferWithSamples(void* destination, const SAMPLE64& start, int32_t count, int32_t channel,
                                          int32_t destinationBytesPerSample) {
  ReadPath path = ReadPath::kCached;
  // The comparison is asked for first and wins when both flags are on.
  if (debugflags::FillBufferDiagnose.IsOn()) {
    path = ReadPath::kCompare;
  } else if (debugflags::FillBufferUseNoCache.IsOn()) {
    path = ReadPath::kDirect;
  }
  // An undefined start reads from the first frame. Any other is converted with the time domain
  // current at this moment.
  const int64_t position = start.IsUndefined() ? 0 : CurrentTimeDomain().PtuToWholeSamples(start.GetPtu());
  return ReadSamples(path, destination, position, count, channel, destinationBytesPerSample);
}

// False is for requests that cannot be met, such as a null destination, a width outside 1 to 4 or
// a channel the file does not have. A sound that is closed or has no readable format gives silence
// and true, so playback carries on.
bool BaseWaveSound::ReadSamples(ReadPath path, void* destination, int64_t position, int32_t count, int32_t channel,
                                int32_t destinationBytesPerSample) {
  if (GetAudioFile() == nullptr || destination == nullptr || count < 0 || destinationBytesPerSample < 1 ||
      destinationBytesPerSample > 4)
    return false;
  uint8_t* out = static_cast<uint8_t*>(destination);
  if (!IsOpen()) {
    // Zero is silence at each destination width, 8-bit included, because the samples handed out
    // are signed or float.
    std::memset(out, 0, size_t(int64_t(count) * destinationBytesPerSample));
    return true;
  }
  Format format;
  if (!GetFormat(format)) {
    // Open, but no header could be read: the file is not a sound.
    std::memset(out, 0, size_t(int64_t(count) * destinationBytesPerSample));
    return true;
  }
  // Past this point the channel number is used as an offset into each frame, so one out of range
  // would pick samples of another frame.
  if (channel < 0 || channel >= format.channels) {
    LogMessage("BaseWaveSound::FillBufferWithSamples - channel %d of a %d channel file", channel, format.channels);
    return false;
  }
  if (count == 0) return true;
  switch (path) {
    case ReadPath::kCompare:
      return CompareRead(format, out, position, count, channel, destinationBytesPerSample);
    case ReadPath::kDirect:
      return DirectRead(format, out, position, count, channel, destinationBytesPerSample);
    case ReadPath::kCached:
      return CachedRead(format, out, position, count, channel, destinationBytesPerSample);
  }
  return false;
}

bool BaseWaveSound::DirectRead(const Format& format, uint8_t* destination, int64_t position, int32_t count,
                               int32_t channel, int32_t destinationBytesPerSample) {
  // A mono file in the destination's own integer width goes straight in.
  if (format.channels == 1 && format.bytesPerSample == destinationBytesPerSample && destinationBytesPerSample != 4 &&
      !format.isFloat && !format.file->IsUnbuffered()) {
    // The shortcut leaves out 4-byte destinations, which are float while such a file holds
    // integers, and unbuffered files, whose samples may start at an offset in an aligned buffer.
    const int32_t got = format.file->ReadSamplesAt(position, destination, count);
    // Only what came from the file is unsigned; the zeros after it are silence already.
    if (format.bytesPerSample == 1 && format.unsigned8Bit) FlipSign8BitSamples(destination, got);
    return true;
  }
  return ReadInPieces(format, destination, position, count, channel, destinationBytesPerSample);
}

bool BaseWaveSound::ReadInPieces(const Format& format, uint8_t* destination, int64_t position, int32_t count,
                                 int32_t channel, int32_t destinationBytesPerSample) {
  // A piece is as many whole frames as fit into kPieceBytes: 262144 for 16-bit stereo, 174762 for
  // 24-bit stereo. It is at least 1, since a piece of no frames would keep the loop below from
  // ending.
  const int32_t piece = int32_t(std::max<int64_t>(1, std::min<int64_t>(count, kPieceBytes / format.frameBytes)));
  // Borrowed once for the whole loop, so a long read holds one buffer of this pool however many
  // pieces it takes.
  AutoThreadSafeDynamicBufferPoolAllocator holder(ReadPool());
  for (int32_t done = 0; done < count;) {
    const int32_t frames = std::min(piece, count - done);
    const uint8_t* samples = ReadFrames(format.file, holder, format.frameBytes, position + done, frames, nullptr,
                                         SilenceByte(format));
    if (samples == nullptr) return false;
    // Dropping const is allowed here because the samples lie in this function's own working
    // buffer, which ConvertFrames may change. When a later piece fails, the earlier ones are
    // already in the destination.
    if (!wavesounddetail::ConvertFrames(format.channels, format.bytesPerSample, format.isFloat, format.unsigned8Bit,
                                        const_cast<uint8_t*>(samples), frames, channel,
                                        destination + int64_t(done) * destinationBytesPerSample,
                                        destinationBytesPerSample))
      return false;
    done += frames;
  }
  return true;
}

// `destinations` needs one pointer for each channel of the file. Calling ReadSamples per channel
// would read the same frames again each time. A negative position is refused here, while
// ReadSamples lets it through.
bool BaseWaveSound::ReadAllChannels(uint8_t* const* destinations, int64_t position, int32_t count,
                                    int32_t destinationBytesPerSample) {
  if (GetAudioFile() == nullptr || destinations == nullptr || count < 0 || position < 0 ||
      destinationBytesPerSample < 1 || destinationBytesPerSample > 4) {
    return false;
  }
  Format format;
  if (!IsOpen() || !GetFormat(format)) {
    // With no channels known, the loop does nothing and the call still succeeds.
    const int32_t channels = GetNumChannels();
    for (int32_t c = 0; c < channels; ++c) {
      if (destinations[c] == nullptr) return false;
      std::memset(destinations[c], 0, size_t(int64_t(count) * destinationBytesPerSample));
    }
    return true;
  }
  for (int32_t c = 0; c < format.channels; ++c) {
    // All pointers are looked at before the first read, so a missing one fails the call while the
    // destinations are still untouched.
    if (destinations[c] == nullptr) return false;
  }
  const int32_t piece = int32_t(std::max<int64_t>(1, std::min<int64_t>(count, kPieceBytes / format.frameBytes)));
  AutoThreadSafeDynamicBufferPoolAllocator holder(ReadPool());
  const bool unsigned8 = format.unsigned8Bit && format.bytesPerSample == 1 && !format.isFloat;
  for (int32_t done = 0; done < count;) {
    const int32_t frames = std::min(piece, count - done);
    uint8_t* samples = const_cast<uint8_t*>(
        ReadFrames(format.file, holder, format.frameBytes, position + done, frames, nullptr, SilenceByte(format)));
    if (samples == nullptr) return false;
    // The sign of unsigned samples is turned once for all the channels.
    if (unsigned8) FlipSign8BitSamples(samples, int64_t(frames) * format.channels);
    for (int32_t c = 0; c < format.channels; ++c) {
      // Passes false for unsigned8Bit because the signs were turned just above; with the real
      // flag, each further channel would turn them back and forth.
      if (!wavesounddetail::ConvertFrames(format.channels, format.bytesPerSample, format.isFloat, false, samples,
                                          frames, c, destinations[c] + int64_t(done) * destinationBytesPerSample,
                                          destinationBytesPerSample)) {
        return false;
      }
    }
    done += frames;
  }
  return true;
}

bool BaseWaveSound::CachedRead(const Format& format, uint8_t* destination, int64_t position, int32_t count,
                               int32_t channel, int32_t destinationBytesPerSample) {
  SampleBlockCache* cache = GetSampleBlockCache();
  // Without a guid, blocks of different sounds would share the same keys, so such a sound is read
  // past the cache.
  if (cache == nullptr || !cache->IsEnabled() || m_guid.IsNull())
    return ReadInPieces(format, destination, position, count, channel, destinationBytesPerSample);
  const int64_t blockBytes = cache->GetBlockSize();
  // Only whole frames go into a block: 65536 bytes hold 10922 frames of 24-bit stereo, which use
  // 65532 bytes and leave 4 unused.
  const int64_t blockFrames = blockBytes / format.frameBytes;
  // A frame larger than a block leaves nothing to divide by. A negative position would be rounded
  // towards zero and counted to block 0, ahead of which it lies.
  if (blockFrames <= 0 || position < 0)
    return ReadInPieces(format, destination, position, count, channel, destinationBytesPerSample);

  // Blocks are numbered by their first frame / frames per block, so every block of a
  // sound has its own number whatever the frame size.
  const int64_t blockSampleBytes = blockFrames * format.frameBytes;
  AutoThreadSafeDynamicBufferPoolAllocator holder(ReadPool());
  int64_t at = position;
  int64_t written = 0;
  for (int64_t block = position / blockFrames; written < count; ++block) {
    const int64_t blockStart = block * blockFrames;
    // With 10922 frames per block, 2000 frames from 10000 take 922 from block 0 and 1078 from
    // block 1. Only the first block can start in its middle; `at` then stands on a block boundary.
    const int64_t take = std::min<int64_t>(count - written, blockStart + blockFrames - at);
    uint8_t* out = destination + written * destinationBytesPerSample;
    if (block > INT32_MAX) {
      // Beyond what a block number can name: read the rest without the cache.
      return ReadInPieces(format, out, at, int32_t(count - written), channel, destinationBytesPerSample);
    }
    const SampleBlockKey key{m_guid, int32_t(block), 0};
    const uint8_t* data = nullptr;
    // The same size ReadFrames works out for a full block, so a miss can go on with this holder
    // without asking for more room.
    uint8_t* buffer = WorkingBuffer(holder, RoundUpToMultiple(blockSampleBytes + kSlackBytes, kSectorAlignment));
    if (buffer == nullptr) return false;
    if (cache->GetItem(buffer, int32_t(blockSampleBytes), key)) {
      debugflags::FillBufferDiagnose.Debug(2, "Cache read hit guid %s offset %d",
                                           plat::Utf16ToUtf8(m_guid.ToString()).c_str(), int32_t(block));
      data = buffer;
    } else {
      int32_t framesRead = 0;
      // Reads the whole block even if only a few of its frames are wanted, so that it can be kept.
      // It asks the same holder again, so `buffer` is not used after this call and `data` takes
      // its place.
      data = ReadFrames(format.file, holder, format.frameBytes, blockStart, int32_t(blockFrames), &framesRead,
                        SilenceByte(format));
      if (data == nullptr) return false;
      // Only whole blocks are offered: the end of a file that may still grow is not kept.
      if (framesRead == blockFrames) {
        debugflags::FillBufferDiagnose.Debug(2, "putting data back for guid %s @ %d - for %d",
                                             plat::Utf16ToUtf8(m_guid.ToString()).c_str(), int32_t(block),
                                             int32_t(blockSampleBytes));
        // Has to happen before ConvertFrames, which may turn signs in place: a block stored after
        // that would be turned a second time on its next hit.
        cache->GrabItem(data, int32_t(blockSampleBytes), key);
      }
    }
    // Skips the frames of the block that lie before the wanted position; for the blocks after the
    // first this is 0.
    uint8_t* samples = const_cast<uint8_t*>(data) + (at - blockStart) * format.frameBytes;
    if (!wavesounddetail::ConvertFrames(format.channels, format.bytesPerSample, format.isFloat, format.unsigned8Bit,
                                        samples, take, channel, out, destinationBytesPerSample))
      return false;
    written += take;
    at += take;
  }
  return true;
}

bool BaseWaveSound::CompareRead(const Format& format, uint8_t* destination, int64_t position, int32_t count,
                                int32_t channel, int32_t destinationBytesPerSample) {
  const int64_t bytes = int64_t(count) * destinationBytesPerSample;
  AutoThreadSafeDynamicBufferPoolAllocator firstHolder(CompareFirstPool());
  AutoThreadSafeDynamicBufferPoolAllocator secondHolder(CompareSecondPool());
  uint8_t* direct = WorkingBuffer(firstHolder, bytes + kSlackBytes);
  uint8_t* cached = WorkingBuffer(secondHolder, bytes + kSlackBytes);
  // Both results are needed for a comparison, so the read fails if either buffer is missing.
  if (direct == nullptr || cached == nullptr) return false;

  // Each read has its own buffer, and the caller's destination stays untouched until the
  // comparison is over.
  auto readBoth = [&](bool& directOk, bool& cachedOk) {
    directOk = DirectRead(format, direct, position, count, channel, destinationBytesPerSample);
    cachedOk = CachedRead(format, cached, position, count, channel, destinationBytesPerSample);
  };
  // Compares converted bytes, not file bytes, so a difference in conversion shows up as well as
  // one in reading. The result is the byte offset, or -1 when the two are equal.
  auto firstDifference = [&]() -> int64_t {
    for (int64_t i = 0; i < bytes; ++i) {
      if (direct[i] != cached[i]) return i;
    }
    return -1;
  };
  bool directOk = false;
  bool cachedOk = false;
  readBoth(directOk, cachedOk);
  if (!directOk || !cachedOk) {
    LogMessage("COMPARISION - somebody returned false");
  } else if (const int64_t at = firstDifference(); at >= 0) {
    LogMessage("Difference @ %d %x", int32_t(at), unsigned(direct[at]));
    for (const auto& [name, data] : {std::pair{u"c:\\temp\\comp1.xxx", direct}, std::pair{u"c:\\temp\\comp2.xxx", cached}}) {
      DFile file;
      if (file.Open(name, 2, true)) file.Write(data, uint32_t(bytes));
    }
    LogMessage("**** COMPARISION failed destinationBytesPerSample=%d", destinationBytesPerSample);
    // A second round tells a lasting difference from one that was there only for a moment.
    readBoth(directOk, cachedOk);
    const bool again = firstDifference() < 0;
    LogMessage("New results 13 %d 14 %d 23 %d 24 %d", int(directOk), int(cachedOk), int(again), int(again));
    SampleBlockCache* cache = GetSampleBlockCache();
    if (cache != nullptr) {
      // With the cache off, CachedRead goes through ReadInPieces. A difference that vanishes now
      // points to the stored blocks, and one that stays points to the reading or converting.
      cache->SetEnabled(false);
      readBoth(directOk, cachedOk);
      const int64_t stopped = firstDifference();
      LogMessage("Stop cache results 13 %d 14 %d 23 %d 24 %d", int(directOk), int(cachedOk), int(stopped < 0),
                 int(stopped < 0));
      if (stopped >= 0) LogMessage("Difference @ %d %x", int32_t(stopped), unsigned(direct[stopped]));
      cache->SetSize(cache->GetTotalBytes(), cache->GetBlockSize());
      cache->SetEnabled(true);
    }
    // The rounds above reused `direct`, so it is filled once more before its bytes are handed out.
    directOk = DirectRead(format, direct, position, count, channel, destinationBytesPerSample);
  }
  if (!directOk) directOk = DirectRead(format, direct, position, count, channel, destinationBytesPerSample);
  // The caller gets the direct read's bytes, so a wrong block in the cache does not reach the
  // output in this mode.
  std::memcpy(destination, direct, size_t(bytes));
  return true;
}
