/*
 * Delivers one channel of an MXF sound track as a run of samples at any requested position and
 * width. The track's format is looked up in the reader's record on each call, so the object keeps
 * no copy of it. A fill maps the position to an edit unit and an offset inside it, reads that
 * unit, converts what it needs and moves on to the next. Positions outside the track are filled
 * with zeros and still count as success.
 */
#include "formats/foreign/MxfSound.h"

#include <algorithm>
#include <cstring>

#include "base/Log.h"
#include "media/audio/SampleFormats.h"

MxfSound::MxfSound(Ptr<MxfFileReader> reader, int32_t essence, int32_t track)
    : m_reader(std::move(reader)), m_essence(essence), m_track(track) {}

MxfSound::~MxfSound() = default;

bool MxfSound::Open() {
  if (!m_reader || !m_reader->IsOpen() || m_reader->GetTrackKind(m_essence, m_track) != 0) return false;
  m_reader->SelectEssenceTrack(m_track, m_essence);
  SetOnline(true);
  return true;
}

bool MxfSound::IsOpen() { return m_reader && m_reader->IsOpen(); }

// Like the other format getters here, this gives 0 when there is no reader or no such track, so
// callers must be ready for a zero length, width, rate or channel count.
int64_t MxfSound::GetNumSamples() {
  const MxfTrackRecord* r = m_reader ? m_reader->GetTrack(m_essence, m_track) : nullptr;
  return r != nullptr ? r->totalSamples : 0;
}

int32_t MxfSound::BytesPerSample() {
  const MxfTrackRecord* r = m_reader ? m_reader->GetTrack(m_essence, m_track) : nullptr;
  return r != nullptr ? r->bytesPerSample : 0;
}

void MxfSound::GetRate(int32_t& numerator, int32_t& denominator) {
  const MxfTrackRecord* r = m_reader ? m_reader->GetTrack(m_essence, m_track) : nullptr;
  numerator = r != nullptr ? r->sampleRate : 0;
  denominator = 1;
}

int32_t MxfSound::GetNumChannels() {
  const MxfTrackRecord* r = m_reader ? m_reader->GetTrack(m_essence, m_track) : nullptr;
  return r != nullptr ? r->channels : 0;
}

// The caller's buffer must have room for 260 characters: at most 259 of the name are copied and
// the terminator follows.
bool MxfSound::GetFilename(char16_t* path) {
  if (path == nullptr) return false;
  const std::u16string name = m_reader && m_reader->IsOpen() ? m_reader->GetFileName() : u"Mxf Media";
  const std::size_t n = std::min<std::size_t>(name.size(), 259);
  std::copy(name.begin(), name.begin() + std::ptrdiff_t(n), path);
  path[n] = 0;
  return true;
}

// The destination must hold count x destinationBytesPerSample bytes, as only the one chosen
// channel is written. A count of 0 succeeds without touching it. False means bad arguments, an
// unusable track format or a failed conversion, and in the last case part of the buffer may
// already be written.
bool MxfSound::FillBufferWithSamples(void* destination, const SAMPLE64& start, int32_t count, int32_t channel,
                                     int32_t destinationBytesPerSample) {
  if (!m_reader || !m_reader->IsOpen() || destination == nullptr || count < 0) return false;
  const MxfTrackRecord* r = m_reader->GetTrack(m_essence, m_track);
  if (r == nullptr) return false;
  const int32_t b = r->bytesPerSample;
  const int32_t c = r->channels;
  if (r->sampleRate == 0) {
    LogMessage("MxfSound::FillBufferWithSamples: Illegal sourceSampleRate %d", r->sampleRate);
    return false;
  }
  // Width and channel count are checked before the loop because their product is the divisor that
  // turns a unit's bytes into sample frames.
  if (b <= 0 || b > 4) {
    LogMessage("MxfSound::FillBufferWithSamples: Illegal sourceBytesPerSample");
    return false;
  }
  if (c <= 0) {
    LogMessage("MxfSound::FillBufferWithSamples: Illegal #source channels");
    return false;
  }
  if (channel < 0 || channel >= c || destinationBytesPerSample < 1 || destinationBytesPerSample > 4) return false;
  auto* out = static_cast<uint8_t*>(destination);
  int64_t remaining = count;
  int64_t position = int64_t(start.GetSamples());
  std::vector<uint8_t> mono;
  // The lock spans the whole fill: data points at memory this function neither allocates nor
  // frees, and it must stay unchanged until its samples are converted.
  std::lock_guard<std::recursive_mutex> lock(m_reader->GetLock());
  // Each pass handles one stretch and moves out, remaining and position together. With start -100,
  // count 2000 and a first unit of 1602 samples, the passes give 100 zeros, then 1602 samples from
  // unit 0, then 298 from the start of unit 1.
  while (remaining > 0) {
    int64_t unit = 0, skip = 0;
    const uint8_t* data = nullptr;
    int32_t length = 0;
    if (position < 0) {
      // Before the first sample: silence up to it.
      const int64_t n = std::min(remaining, -position);
      std::memset(out, 0, std::size_t(n * destinationBytesPerSample));
      out += n * destinationBytesPerSample;
      remaining -= n;
      position += n;
      continue;
    }
    if (!m_reader->FindSampleInTrack(m_essence, m_track, position, &unit, &skip) ||
        !m_reader->ReadAnEditUnit(m_essence, m_track, unit, &data, &length, false) || length <= 0) {
      // Past the end (or unreadable): silence for the rest.
      std::memset(out, 0, std::size_t(remaining * destinationBytesPerSample));
      break;
    }
    // A frame is one sample of every channel: 2 bytes x 2 channels makes 4, so a unit of 6408
    // bytes holds 1602 frames. The division drops an incomplete frame at the end.
    const int64_t frameBytes = int64_t(b) * c;
    const int64_t framesInUnit = length / frameBytes;
    // The unit read can be shorter than the look-up implied. Without this test n would be zero or
    // negative and the loop would make no progress.
    if (skip >= framesInUnit) {
      LogMessage("EE");
      std::memset(out, 0, std::size_t(remaining * destinationBytesPerSample));
      break;
    }
    const int64_t n = std::min(remaining, framesInUnit - skip);
    const uint8_t* src = data + skip * frameBytes;
    if (destinationBytesPerSample != 4) {
      if (c == 1) ConvertSampleWidth(destinationBytesPerSample, out, b, src, n);
      else DeinterleaveChannel(b, destinationBytesPerSample, src, out, n, channel, c);
    } else {
      // Four-byte output takes two steps: the channel is first pulled out at its source width,
      // then converted. The vector lives outside the loop so that later units can reuse its
      // memory.
      mono.resize(std::size_t(n * b));
      DeinterleaveChannelSameWidth(b, src, mono.data(), n, channel, c);
      bool clipped = false;
      if (!ConvertDataType(mono.data(), 0, true, b * 8, b * 8, out, 1, true, 32, 32, n, &clipped)) return false;
    }
    out += n * destinationBytesPerSample;
    remaining -= n;
    position += n;
  }
  return true;
}
