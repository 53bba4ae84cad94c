#include "video/DvAudio.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/DFile.h"
#include "base/Log.h"
#include "platform/WinText.h"
#include "video/DifFrame.h"

namespace {

constexpr int32_t kPackOffset = 480 + 3 * 1280 + 3;  // sequence 0, audio block 3, after the IDs

/// Samples of a 48 kHz frame from the source pack: the frame size code counts from
/// 1896 (625/50) or 1580 (525/60), so 1600, 1601, 1602 and 1920 are all described.
int32_t SamplesFromSourcePack(const uint8_t* pack) {
  if (((pack[4] >> 3) & 7) != 0) return 0;
  const bool pal = (pack[3] & 0x20) != 0;
  const int32_t samples = (pal ? 1896 : 1580) + (pack[1] & 0x3F);
  return samples <= (pal ? 1944 : 1620) ? samples : 0;
}

bool HasSourcePack(const uint8_t* frame) { return frame[kPackOffset] == 0x50; }

/// The frame kind of the first frame's bytes; null when it is neither DV25 kind.
std::unique_ptr<DIF_FrameBase> Dv25Kind(const uint8_t* frame, int64_t bytes) {
  if (bytes >= dif::kPalFrameSize) {
    auto pal = std::make_unique<DIF_DV25PAL>(frame);
    if (pal->IsValid()) return pal;
  }
  if (bytes >= dif::kNtscFrameSize) {
    auto ntsc = std::make_unique<DIF_DV25NTSC>(frame);
    if (ntsc->IsValid()) return ntsc;
  }
  return nullptr;
}

std::unique_ptr<DIF_FrameBase> SameKind(const DIF_FrameBase& kind, const uint8_t* frame) {
  if (kind.IsPal()) return std::make_unique<DIF_DV25PAL>(frame);
  return std::make_unique<DIF_DV25NTSC>(frame);
}

/// Both channels of a frame, the first channel's `count` samples first.
bool ReadBothChannels(const DIF_FrameBase& frame, int16_t* samples, int32_t count) {
  return ReadDvAudioChannel(frame, 0, samples, count, 1) == count &&
         ReadDvAudioChannel(frame, 1, samples + count, count, 1) == count;
}

std::string Utf8(const char16_t* path) { return plat::Utf16ToUtf8(std::u16string(path)); }

}  // namespace

namespace dvaudio {

int32_t SampleOffset(bool pal, int32_t channel, int32_t n) {
  const int32_t N = pal ? 54 : 45, S = pal ? 6 : 5;
  const int32_t sequence = (n / 3 + 2 * (n % 3)) % S;
  const int32_t block = 3 * (n % 3) + (n % N) / (N / 3);
  const int32_t base = channel == 0 ? 488 : (pal ? 72488 : 60488);
  return base + dif::kSequenceSize * sequence + 1280 * block + 2 * (n / N);
}

int32_t ChannelCapacity(bool pal) { return pal ? 54 * 36 : 45 * 36; }

bool AudioIsSilent(const uint8_t* frame, bool pal, int32_t samples) {
  samples = std::min(samples, ChannelCapacity(pal));
  for (int32_t channel = 0; channel < 2; ++channel)
    for (int32_t n = 0; n < samples; ++n) {
      const int32_t at = SampleOffset(pal, channel, n);
      if (frame[at] != 0 || frame[at + 1] != 0) return false;
    }
  return true;
}

}  // namespace dvaudio

bool WriteDvAudioChannel(DIF_FrameBase& frame, uint8_t* data, int32_t channel, const int16_t* samples, int32_t count) {
  const bool pal = frame.IsPal();
  const int32_t half = frame.GetSequenceCount() / 2;
  count = std::clamp(count, 0, dvaudio::ChannelCapacity(pal));
  // The frame size code (bit 6 set): the count above 1896 (625/50) or 1580 (525/60).
  const uint8_t frameSizeCode =
      uint8_t(0x40 | std::clamp(count - (pal ? 1896 : 1580), 0, pal ? 48 : 40));
  for (int32_t s = channel * half; s < (channel + 1) * half; ++s) {
    for (int32_t a = 0; a < 9; ++a) {
      uint8_t* block = data + std::size_t(s) * dif::kSequenceSize + 480 + std::size_t(a) * 1280;
      block[0] = 0x7F;
      block[1] = uint8_t((s << 4) | 7);
      block[2] = uint8_t(a);
      uint8_t* pack = block + 3;
      const bool even = s % 2 == 0;
      if ((even && a == 3) || (!even && a == 0)) {
        const uint8_t source[5] = {0x50, frameSizeCode, uint8_t(channel == 0 ? 0 : 1), uint8_t(pal ? 0xE0 : 0xC0), 0xC0};
        std::memcpy(pack, source, 5);
      } else if ((even && a == 4) || (!even && a == 1)) {
        const uint8_t control[5] = {0x51, 0x3D, 0xCF, uint8_t(pal ? 0xE4 : 0xF8), 0xFF};
        std::memcpy(pack, control, 5);
      } else {
        std::memset(pack, 0xFF, 5);
      }
    }
  }
  for (int32_t n = 0; n < count; ++n) {
    const int32_t at = dvaudio::SampleOffset(pal, channel, n);
    const uint16_t v = uint16_t(samples[n]);
    data[at] = uint8_t(v >> 8);
    data[at + 1] = uint8_t(v);
  }
  return true;
}

int32_t DvSamplesPerFrame(const uint8_t* frame) {
  return HasSourcePack(frame) ? SamplesFromSourcePack(frame + kPackOffset) : 0;
}

int32_t DvSampleRate(const uint8_t* frame) {
  return HasSourcePack(frame) && ((frame[kPackOffset + 4] >> 3) & 7) == 0 ? 48000 : 0;
}

int32_t DvBitsPerSample(const uint8_t* frame) {
  return HasSourcePack(frame) && (frame[kPackOffset + 4] & 7) == 0 ? 16 : 0;
}

int32_t ReadDvAudioChannel(const DIF_FrameBase& frame, int32_t channel, int16_t* out, int32_t count, int32_t stride) {
  const uint8_t* data = frame.GetData();
  const int32_t available = DvSamplesPerFrame(data);
  if (available == 0 || DvBitsPerSample(data) != 16 || out == nullptr || count <= 0) return 0;
  const bool pal = frame.IsPal();
  const int32_t n = std::min({count, available, dvaudio::ChannelCapacity(pal)});
  for (int32_t i = 0; i < n; ++i) {
    const int32_t at = dvaudio::SampleOffset(pal, channel, i);
    out[std::size_t(i) * std::size_t(stride)] = int16_t(uint16_t(data[at] << 8 | data[at + 1]));
  }
  return n;
}

namespace {

/// A DV25 stream file opened to hide data in its audio or find it there: the file, its
/// length, and the kind of its first frame (which points into `first`).
struct DvStreamFile {
  DFile file;
  int64_t length = 0;
  std::vector<uint8_t> first;
  std::unique_ptr<DIF_FrameBase> kind;
};

/// Opens `path` in `mode` and reads its first frame; false, logged, when the file cannot
/// be read or is not DV25.
bool OpenDv25Stream(const char16_t* path, int32_t mode, const std::string& name, DvStreamFile& dv) {
  dv.length = DFile::GetFileLength(path);
  if (dv.length <= 0) return false;
  if (!dv.file.Open(path, mode, true)) {
    LogMessage(": Could not access: %s", name.c_str());
    return false;
  }
  dv.first.assign(dif::kPalFrameSize, 0);
  const uint32_t got = dv.file.Read(dv.first.data(), uint32_t(dv.first.size()));
  if (got < uint32_t(dif::kNtscFrameSize)) {
    LogMessage(": error reading: %s", name.c_str());
    return false;
  }
  dv.kind = Dv25Kind(dv.first.data(), got);
  if (!dv.kind) {
    LogMessage("%s is not dv25", name.c_str());
    return false;
  }
  return true;
}

}  // namespace

bool WriteDataInfoToDvStreamAsAudio(const char16_t* path, const uint8_t* data, int64_t length) {
  if (path == nullptr || (data == nullptr && length > 0) || length < 0) return false;
  const std::string name = Utf8(path);
  if (length > dvaudio::kMaxHiddenBytes) {
    LogMessage("%s: %lld bytes are more than a DV file can carry", name.c_str(), static_cast<long long>(length));
    return false;
  }
  DvStreamFile dv;
  if (!OpenDv25Stream(path, 5, name, dv)) return false;
  DFile& file = dv.file;
  const int64_t fileLength = dv.length;
  const DIF_FrameBase* kind = dv.kind.get();
  const int32_t frameSize = kind->GetFrameSize();
  const int32_t count = kind->GetMinSamples();
  const int32_t perFrame = count / 4;
  const int64_t frames = fileLength / frameSize;
  const int64_t stream = dvaudio::kHeaderBytes + length;
  const int64_t needed = (stream + perFrame - 1) / perFrame;
  if (frames < needed) {
    LogMessage("Insufficient frames. Require %d got %d", int(needed), int(frames));
    return false;
  }
  // The stream: marker, length, data.
  std::vector<uint8_t> bytes(std::size_t(stream), 0);
  for (int i = 0; i < 4; ++i)
    for (int b = 0; b < 4; ++b) bytes[std::size_t(i * 4 + b)] = uint8_t(dvaudio::kMarker[i] >> (8 * b));
  for (int b = 0; b < 8; ++b) bytes[std::size_t(16 + b)] = uint8_t(uint64_t(length) >> (8 * b));
  if (length > 0) std::memcpy(bytes.data() + dvaudio::kHeaderBytes, data, std::size_t(length));

  // Every frame the stream needs, read first: nothing is changed unless all of them
  // are DV25 frames of the file's kind whose audio holds no sound.
  std::vector<uint8_t> originals(std::size_t(needed) * std::size_t(frameSize));
  for (int64_t f = 0; f < needed; ++f) {
    uint8_t* frame = originals.data() + std::size_t(f) * std::size_t(frameSize);
    if (!file.Seek(f * frameSize) || file.Read(frame, uint32_t(frameSize)) != uint32_t(frameSize)) {
      LogMessage(": error reading: %s", name.c_str());
      return false;
    }
    if (!SameKind(*kind, frame)->IsValid()) {
      LogMessage("%s is not dv25", name.c_str());
      return false;
    }
    if (!dvaudio::AudioIsSilent(frame, kind->IsPal(), count)) {
      LogMessage("%s: frame %d carries recorded sound, so the data is not hidden in it", name.c_str(), int(f));
      return false;
    }
  }
  std::vector<uint8_t> changed(static_cast<std::size_t>(frameSize));
  std::vector<int16_t> samples(std::size_t(count) * 2), check(std::size_t(count) * 2);
  int64_t written = 0;
  bool ok = true;
  for (int64_t f = 0; f < needed && ok; ++f) {
    std::fill(samples.begin(), samples.end(), int16_t(0));
    const int64_t from = f * perFrame;
    const int64_t to = std::min<int64_t>(stream, from + perFrame);
    for (int64_t i = from; i < to; ++i)
      for (int bit = 0; bit < 8; ++bit)
        samples[std::size_t((i - from) * 8 + bit)] = int16_t((bytes[std::size_t(i)] >> bit) & 1);
    std::memcpy(changed.data(), originals.data() + std::size_t(f) * std::size_t(frameSize), changed.size());
    std::unique_ptr<DIF_FrameBase> frame = SameKind(*kind, changed.data());
    WriteDvAudioChannel(*frame, changed.data(), 0, samples.data(), count);
    WriteDvAudioChannel(*frame, changed.data(), 1, samples.data() + count, count);
    if (!ReadBothChannels(*frame, check.data(), count) || check != samples) {
      LogMessage("%s: the hidden data does not read back", name.c_str());
      ok = false;
      break;
    }
    if (!file.Seek(f * frameSize) || !file.Write(changed.data(), uint32_t(frameSize))) {
      LogMessage(": error writing: %s", name.c_str());
      ok = false;
      written = f + 1;  // this frame may be written in part
      break;
    }
    written = f + 1;
  }
  if (!ok) {
    // The frames changed so far get their own bytes back.
    for (int64_t f = 0; f < written; ++f)
      if (!file.Seek(f * frameSize) ||
          !file.Write(originals.data() + std::size_t(f) * std::size_t(frameSize), uint32_t(frameSize)))
        LogMessage("%s: frame %d could not be restored", name.c_str(), int(f));
    return false;
  }
  return true;
}

bool ReadDataInfoFromDvStreamAsAudio(const char16_t* path, uint8_t* buffer, int64_t capacity, int64_t* length) {
  if (length != nullptr) *length = 0;
  if (path == nullptr || buffer == nullptr || capacity < 0) return false;
  const std::string name = Utf8(path);
  DvStreamFile dv;
  if (!OpenDv25Stream(path, 1, name, dv)) return false;
  DFile& file = dv.file;
  const DIF_FrameBase* kind = dv.kind.get();
  const int32_t frameSize = kind->GetFrameSize();
  const int32_t count = kind->GetMinSamples();
  const int32_t perFrame = count / 4;
  std::vector<int16_t> samples(std::size_t(count) * 2);
  // Eight samples a byte; a sample above 1 is ordinary sound, not data.
  bool bad = false;
  const auto unpack = [&](const int16_t* s) {
    uint8_t value = 0;
    for (int bit = 0; bit < 8; ++bit) {
      if (s[bit] > 1) bad = true;
      if (s[bit] != 0) value |= uint8_t(1 << bit);
    }
    return value;
  };
  if (!ReadBothChannels(*kind, samples.data(), count)) return false;
  uint8_t header[dvaudio::kHeaderBytes];
  for (int i = 0; i < dvaudio::kHeaderBytes; ++i) header[i] = unpack(samples.data() + i * 8);
  if (bad) return false;
  for (int i = 0; i < 4; ++i) {
    const uint32_t word = header[i * 4] | header[i * 4 + 1] << 8 | header[i * 4 + 2] << 16 | uint32_t(header[i * 4 + 3]) << 24;
    if (word != dvaudio::kMarker[i]) return false;
  }
  uint64_t stored = 0;
  for (int b = 0; b < 8; ++b) stored |= uint64_t(header[16 + b]) << (8 * b);
  int64_t total = stored > uint64_t(INT64_MAX) ? INT64_MAX : int64_t(stored);
  if (total > dvaudio::kMaxHiddenBytes) {
    LogMessage("ReadDataInfoFromDvStreamAsAudioHeader bytes too big");
    total = dvaudio::kMaxHiddenBytes;
  }
  if (total > capacity) {
    LogMessage("ReadDataInfoFromDvStreamAsAudioHeader bytes bigger than given buffer");
    total = capacity;
  }
  int64_t done = 0;
  int32_t at = dvaudio::kHeaderBytes;
  int64_t frameIndex = 0;
  while (done < total) {
    if (at >= perFrame) {
      ++frameIndex;
      if (!file.Seek(frameIndex * frameSize) || file.Read(dv.first.data(), uint32_t(frameSize)) != uint32_t(frameSize)) {
        LogMessage("ReadDataInfoFromDvStreamAsAudio: error reading dv file");
        return false;
      }
      std::unique_ptr<DIF_FrameBase> next = SameKind(*kind, dv.first.data());
      if (!ReadBothChannels(*next, samples.data(), count)) {
        LogMessage("ReadDataInfoFromDvStreamAsAudio: error reading dv file");
        return false;
      }
      at = 0;
    }
    buffer[done++] = unpack(samples.data() + std::size_t(at) * 8);
    ++at;
    if (bad) return false;
  }
  if (length != nullptr) *length = total;
  return true;
}
