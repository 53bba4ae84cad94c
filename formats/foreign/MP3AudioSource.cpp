/*
 * Decodes an MP3 file to 16-bit PCM on demand and hands out one channel per call. SetFilename
 * opens a reader, FillBufferWithSamples checks the request, and Decode positions the reader and
 * fetches interleaved samples, which are then split and converted to the caller's width.
 * m_nextFrame remembers where the reader stands, so consecutive fills run on without a seek.
 * m_lock guards the reader, the position and the scratch buffers, and Decode expects it to be
 * held.
 */
#include "formats/foreign/MP3AudioSource.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "base/AutoLockCS.h"
#include "base/DynamicNames.h"
#include "base/Log.h"
#include "formats/foreign/MP3READER_IMPL.h"
#include "formats/foreign/MP3RW_IMPL.h"
#include "media/audio/SampleFormats.h"
#include "platform/WinText.h"

namespace {
const DynamicNames g_mp3SourceRegistration("MP3AudioSource", &MP3AudioSource::Create);
// The longest fill one call decodes at once (interleaved samples x 4 bytes below 2 GB).
constexpr int64_t kMaxFillSamples = int64_t(1) << 28;
// Frames decoded and dropped before the first one delivered after a seek: libmpg123
// lands on the sample asked for, but at low bit rates a frame's data begins in the
// frames before it (the bit reservoir: up to 511 bytes, some ten frames at 8 kbit/s),
// which only a run-in of that many frames decodes.
constexpr int64_t kPreRollFrames = 9216;
}  // namespace

Ptr<VObject> MP3AudioSource::Create() { return Ptr<VObject>(new MP3AudioSource()); }

// Made once, on the first call, and kept for the life of the program; the constructor calls it so
// that the component exists before a file is opened.
MP3RW_IMPL& MP3AudioSource::SharedComponent() {
  static MP3RW_IMPL* component = [] {
    MP3RW_IMPL* made = CreateMp3ReaderWriter();
    made->SetPreferences(3, 5);
    return made;
  }();
  return *component;
}

MP3AudioSource::MP3AudioSource() { SharedComponent(); }

MP3AudioSource::~MP3AudioSource() { delete m_reader; }

const char* MP3AudioSource::GetClassName() const { return "MP3AudioSource"; }
int32_t MP3AudioSource::GetMediaType() { return 0; }

bool MP3AudioSource::GetFilename(char16_t* path) {
  if (path == nullptr) return false;
  AutoLockCS lock(m_lock);
  // The copy may use 260 characters, so the caller's buffer needs that much room.
  plat::WideCopy(path, 260, m_path.c_str());
  return true;
}

void MP3AudioSource::GetRate(int32_t& numerator, int32_t& denominator) {
  AutoLockCS lock(m_lock);
  numerator = m_reader != nullptr ? m_reader->GetSampleRate() : 48000;
  denominator = 1;
}

int32_t MP3AudioSource::GetNumChannels() {
  AutoLockCS lock(m_lock);
  return m_reader != nullptr ? m_reader->GetChannels() : 0;
}

SAMPLE64 MP3AudioSource::GetLengthInSampleTime() { return SAMPLE64(GetNumSamples()); }

int64_t MP3AudioSource::GetNumSamples() {
  AutoLockCS lock(m_lock);
  if (m_reader == nullptr || m_reader->GetChannels() <= 0) return 0;
  // The reader counts the samples of all channels together: 96000 in a stereo file are 48000 per
  // channel.
  return m_reader->GetLengthInSamples() / m_reader->GetChannels();
}

int32_t MP3AudioSource::BytesPerSample() {
  AutoLockCS lock(m_lock);
  return m_reader != nullptr ? m_reader->GetBytesPerSample() : 2;
}

bool MP3AudioSource::SetOption(int32_t) { return false; }

bool MP3AudioSource::SetFilename(const char16_t* path) {
  AutoLockCS lock(m_lock);
  delete m_reader;
  m_reader = nullptr;
  // No position is known for a new reader, so the first fill has to seek.
  m_nextFrame = -1;
  m_path = path != nullptr ? path : u"";
  {
    static std::mutex componentLock;  // one component serves one open at a time
    // m_lock belongs to one object and cannot keep two sources out of the common component at
    // once.
    std::lock_guard<std::mutex> guard(componentLock);
    m_reader = SharedComponent().OpenReader(m_path.c_str());
  }
  if (m_reader == nullptr) LogMessageW(u"MP3AudioSource: cannot open %s", m_path.c_str());
  return m_reader != nullptr;
}

// `position` counts frames, one sample per channel, while `samples` counts all channels together.
bool MP3AudioSource::Decode(int64_t position, int32_t samples, uint8_t* target) {
  const int32_t channels = m_reader->GetChannels();
  const int64_t frames = m_reader->GetLengthInSamples() / channels;
  int32_t got = 0;
  if (position < frames) {
    if (position != m_nextFrame) {
      // Near the start the run-in shrinks to what exists: position 48000 seeks to 38784 and drops
      // 9216 frames, position 1000 seeks to 0 and drops 1000.
      const int64_t preRoll = std::min(position, kPreRollFrames);
      if (!m_reader->Seek(position - preRoll)) {
        m_nextFrame = -1;
        return false;
      }
      if (preRoll > 0) {
        const int32_t runIn = int32_t(preRoll) * channels;
        uint8_t* scratch = m_preRoll.GetBuffer(runIn * 2);
        if (scratch == nullptr || m_reader->Read(runIn, scratch, runIn * 2) != runIn) {
          m_nextFrame = -1;
          return false;
        }
      }
    }
    got = m_reader->Read(samples, target, samples * 2);
    // Only a full read leaves the position known: 2048 stereo samples from frame 5000 make 6024
    // the next frame, while a short read forces a seek next time.
    m_nextFrame = got == samples ? position + samples / channels : -1;
  }
  // Whatever lies past the end becomes silence, so a fill that starts there still succeeds.
  if (got < samples) std::memset(target + int64_t(got) * 2, 0, size_t(samples - got) * 2);
  return true;
}

bool MP3AudioSource::FillBufferWithSamples(void* destination, const SAMPLE64& start, int32_t count, int32_t channel,
                                           int32_t destinationBytesPerSample) {
  AutoLockCS lock(m_lock);
  if (m_reader == nullptr || destination == nullptr) return false;
  const int32_t c = m_reader->GetChannels();
  const int32_t d = destinationBytesPerSample;
  if (c <= 0 || channel < 0 || channel >= c || d < 1 || d > 4 || count < 0) return false;
  if (count == 0) return true;
  // The product is tested in 64 bits before the 32-bit one below is formed; for stereo the limit
  // is 134217728 frames a call.
  if (int64_t(count) * c > kMaxFillSamples) return false;
  const int64_t p = int64_t(start.GetSamples());
  if (p < 0) return false;
  const int32_t samples = count * c;
  // A mono file read at its own width goes straight to the destination.
  if (c == 1 && d == 2) return Decode(p, samples, static_cast<uint8_t*>(destination));
  uint8_t* decoded = m_decoded.GetBuffer(samples * 2);
  if (decoded == nullptr || !Decode(p, samples, decoded)) return false;
  // Four-byte output goes through ConvertDataType, which gets a single channel here, so a
  // multichannel file is split first. The other widths are converted while splitting.
  if (d == 4) {
    const uint8_t* source = decoded;
    if (c > 1) {
      uint8_t* mono = m_channel.GetBuffer(count * 2);
      if (mono == nullptr) return false;
      DeinterleaveChannel(2, 2, decoded, mono, count, channel, c);
      source = mono;
    }
    return ConvertDataType(const_cast<uint8_t*>(source), 0, true, 16, 16, destination, 1, true, 32, 32, count,
                           nullptr);
  }
  if (c == 1)
    ConvertSampleWidth(d, destination, 2, decoded, count);
  else
    DeinterleaveChannel(2, d, decoded, destination, count, channel, c);
  return true;
}
