/*
 * Turns audio sources and sinks into mono float samples behind the LtcAudioInput and
 * LtcAudioOutput interfaces. The factories at the end build an object, run its Open, and hand it
 * out only if that succeeded; on failure they return null and the destructor releases whatever
 * Open had acquired. A WAV input parses its chunks once in Open and then only converts frames in
 * Read. A WAV output writes to a partial file, and nothing appears at the requested path until
 * Close succeeds, so dropping the object without Close discards the recording. One ALSA class
 * serves both directions, with capture non-blocking and playback blocking.
 */
#include "platform/LtcAudio.h"

#include <alsa/asoundlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/ReplaceFile.h"

namespace plat {

namespace {

// Assembles the value byte by byte, so it works at unaligned addresses and whatever the host's
// byte order.
uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// Reads strictly forward and never seeks, which is what lets a FIFO stand in for a file. Read
// relies on the format, frame size and remaining byte count that Open leaves behind.
class WavInput : public LtcAudioInput {
 public:
  ~WavInput() override {
    if (m_file) std::fclose(m_file);
  }
  bool Open(const std::string& path, std::string* error) {
    m_file = std::fopen(path.c_str(), "rb");
    if (!m_file) return Fail(error, "cannot open " + path);
    uint8_t riff[12];
    if (std::fread(riff, 1, 12, m_file) != 12 || std::memcmp(riff, "RIFF", 4) || std::memcmp(riff + 8, "WAVE", 4))
      return Fail(error, path + " is not a WAV file");
    bool haveFormat = false;
    for (;;) {
      uint8_t head[8];
      if (std::fread(head, 1, 8, m_file) != 8) return Fail(error, path + " has no data chunk");
      const uint32_t size = Le32(head + 4);
      if (!std::memcmp(head, "fmt ", 4)) {
        // The decoding below reads up to byte 15, so 16 is the least size; the upper bound keeps a
        // corrupt size from causing a huge allocation.
        if (size < 16 || size > 1024) return Fail(error, path + " has a bad format chunk");
        // RIFF chunks are padded to an even length and the size field leaves the pad byte out: a
        // size of 17 takes 18 bytes from the stream. Missing it would put the next chunk header
        // one byte off.
        std::vector<uint8_t> fmt(size + (size & 1));
        if (std::fread(fmt.data(), 1, fmt.size(), m_file) != fmt.size()) return Fail(error, path + " is truncated");
        m_format = Le16(fmt.data());
        m_channels = Le16(fmt.data() + 2);
        m_rate = Le32(fmt.data() + 4);
        m_bits = Le16(fmt.data() + 14);
        // The real format code is in the first two bytes of the subformat field at offset 24,
        // hence the need for 26 bytes. The checks that follow then see 1 or 3 as for a plain
        // header.
        if (m_format == 0xFFFE && size >= 26) m_format = Le16(fmt.data() + 24);  // extensible
        const bool pcm = m_format == 1 && (m_bits == 8 || m_bits == 16 || m_bits == 24 || m_bits == 32);
        const bool flt = m_format == 3 && m_bits == 32;
        if (!(pcm || flt) || m_channels < 1 || m_channels > 64 || m_rate < 8000 || m_rate > 768000)
          return Fail(error, path + " is not PCM or float audio this reader takes");
        haveFormat = true;
      } else if (!std::memcmp(head, "data", 4)) {
        if (!haveFormat) return Fail(error, path + " has data before its format");
        // A stream (FIFO) may give 0 or all ones: read to its end.
        m_left = size == 0 || size == 0xFFFFFFFFu ? UINT64_MAX : size;
        // Bytes for one sample of every channel: 16-bit stereo gives 2 * 2 = 4. The format check
        // guarantees this is not zero, so Read can divide by it.
        m_frameBytes = size_t(m_channels) * (m_bits / 8);
        return true;
      } else {
        // Skip another chunk by reading (a FIFO cannot seek).
        uint64_t skip = uint64_t(size) + (size & 1);
        uint8_t buffer[4096];
        while (skip > 0) {
          const size_t n = std::fread(buffer, 1, size_t(std::min<uint64_t>(skip, sizeof buffer)), m_file);
          if (n == 0) return Fail(error, path + " is truncated");
          skip -= n;
        }
      }
    }
  }
  double GetSampleRate() const override { return m_rate; }
  std::size_t Read(float* out, std::size_t count) override {
    m_bytes.resize(count * m_frameBytes);
    const uint64_t wanted = std::min<uint64_t>(m_left, uint64_t(count) * m_frameBytes);
    const size_t got = std::fread(m_bytes.data(), 1, size_t(wanted), m_file);
    if (m_left != UINT64_MAX) m_left -= got;
    // A partial frame at the end of the stream is dropped by the division: 10 bytes of 4-byte
    // frames give 2.
    const size_t frames = got / m_frameBytes;
    for (size_t i = 0; i < frames; ++i) {
      // The start of a frame is its first channel; the others are stepped over.
      const uint8_t* p = m_bytes.data() + i * m_frameBytes;
      float v;
      switch (m_bits) {
        // 8-bit WAV samples are unsigned with silence at 128: 0 becomes -1.0 and 128 becomes 0.
        case 8: v = (float(p[0]) - 128.0f) / 128.0f; break;
        case 16: v = float(int16_t(Le16(p))) / 32768.0f; break;
        // The three bytes go into the top of the word so that the shift back down extends the
        // sign: FF FF FF becomes 0xFFFFFF00, then -1.
        case 24: v = float(int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24) >> 8) / 8388608.0f; break;
        default:
          if (m_format == 3) {
            const uint32_t bits = Le32(p);
            std::memcpy(&v, &bits, 4);
            // A NaN or infinity would stay in a running average such as the decoder's DC tracker
            // and spoil every later sample.
            if (!std::isfinite(v)) v = 0;
          } else {
            v = float(int32_t(Le32(p))) / 2147483648.0f;
          }
      }
      out[i] = v;
    }
    return frames;
  }

 private:
  bool Fail(std::string* error, const std::string& text) {
    if (error) *error = text;
    return false;
  }
  std::FILE* m_file = nullptr;
  uint16_t m_format = 0, m_channels = 0, m_bits = 0;
  uint32_t m_rate = 0;
  uint64_t m_left = 0;
  size_t m_frameBytes = 2;
  std::vector<uint8_t> m_bytes;
};

// Open reserves the header, Write appends samples and counts them, and Close fills in the header
// and moves the file into place.
class WavOutput : public LtcAudioOutput {
 public:
  WavOutput(std::string path, int rate) : m_path(std::move(path)), m_rate(rate) {}
  ~WavOutput() override {
    // m_file is still set only if Close did not get as far as closing it, so the partial file is
    // removed here.
    if (m_file) {
      std::fclose(m_file);
      std::remove(m_temp.c_str());
    }
  }
  bool Open(std::string* error) {
    // What stands at the path is settled when the file is put in place (a link is
    // written through, a FIFO with a reader or a device takes the bytes).
    m_temp = PartialFileFor(m_path);
    ::unlink(m_temp.c_str());
    m_file = std::fopen(m_temp.c_str(), "wb");
    if (!m_file) {
      if (error) *error = "cannot write " + m_temp;
      return false;
    }
    // Holds the place of the header, whose sizes are known only at Close.
    uint8_t header[44] = {};
    return std::fwrite(header, 1, 44, m_file) == 44;
  }
  double GetSampleRate() const override { return m_rate; }
  bool Write(const float* samples, std::size_t count) override {
    if (!m_file) return false;
    m_buffer.resize(count * 2);
    for (size_t i = 0; i < count; ++i) {
      // Without the clamp, a sample beyond full scale would wrap around in 16 bits. 1.0 gives
      // 32767 and -1.0 gives -32767.
      const float c = std::clamp(samples[i], -1.0f, 1.0f);
      const int16_t v = int16_t(std::lrint(c * 32767.0f));
      m_buffer[2 * i] = uint8_t(v & 0xFF);
      m_buffer[2 * i + 1] = uint8_t((uint16_t(v) >> 8) & 0xFF);
    }
    m_samples += count;
    return std::fwrite(m_buffer.data(), 1, m_buffer.size(), m_file) == m_buffer.size();
  }
  bool Close() override {
    if (!m_file) return false;
    const uint64_t data = m_samples * 2;
    // The RIFF size, 36 + data, must fit in 32 bits; at 48000 Hz that is about 12.4 hours. m_file
    // stays open here, so the destructor discards the partial file.
    if (data > 0xFFFFFFFFull - 36) return false;
    uint8_t h[44];
    auto put32 = [&](int at, uint32_t v) {
      for (int i = 0; i < 4; ++i) h[at + i] = uint8_t(v >> (8 * i));
    };
    auto put16 = [&](int at, uint16_t v) {
      h[at] = uint8_t(v), h[at + 1] = uint8_t(v >> 8);
    };
    std::memcpy(h, "RIFF", 4);
    put32(4, uint32_t(36 + data));
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put32(16, 16);
    put16(20, 1);
    put16(22, 1);
    put32(24, uint32_t(m_rate));
    put32(28, uint32_t(m_rate * 2));
    put16(32, 2);
    put16(34, 16);
    std::memcpy(h + 36, "data", 4);
    put32(40, uint32_t(data));
    const bool ok = std::fseek(m_file, 0, SEEK_SET) == 0 && std::fwrite(h, 1, 44, m_file) == 44;
    // Closing flushes buffered bytes, so a full disk may show up only now. It has to come before
    // the replacement, and its result counts as much as the header write's.
    const bool closed = std::fclose(m_file) == 0;
    m_file = nullptr;
    if (!ok || !closed) {
      std::remove(m_temp.c_str());
      return false;
    }
    return ReplaceWithFile(m_temp, m_path);
  }

 private:
  std::string m_path, m_temp;
  int m_rate;
  std::FILE* m_file = nullptr;
  uint64_t m_samples = 0;
  std::vector<uint8_t> m_buffer;
};

class AlsaLtc : public LtcAudioInput, public LtcAudioOutput {
 public:
  ~AlsaLtc() override {
    if (m_pcm) snd_pcm_close(m_pcm);
  }
  bool Open(const std::string& device, int rate, bool capture, std::string* error) {
    m_rate = rate;
    // Capture is opened non-blocking so that Read returns at once with what is there; playback
    // blocks, so the device paces Write.
    int err = snd_pcm_open(&m_pcm, device.c_str(), capture ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK,
                           capture ? SND_PCM_NONBLOCK : 0);
    if (err == 0)
      err = snd_pcm_set_params(m_pcm, SND_PCM_FORMAT_FLOAT_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 1, unsigned(rate), 1,
                               40000);
    if (err < 0) {
      if (error) *error = "ALSA device " + device + ": " + snd_strerror(err);
      return false;
    }
    if (capture) snd_pcm_start(m_pcm);
    return true;
  }
  double GetSampleRate() const override { return m_rate; }
  std::size_t Read(float* out, std::size_t count) override {
    snd_pcm_sframes_t n = snd_pcm_readi(m_pcm, out, count);
    // An overrun or a suspend stops the stream, so it is prepared and started again before one
    // more try. Other errors, including no data yet, fall through to silence.
    if (n == -EPIPE || n == -ESTRPIPE) {
      snd_pcm_prepare(m_pcm);
      snd_pcm_start(m_pcm);
      n = snd_pcm_readi(m_pcm, out, count);
    }
    // A live input never ends: what is not there yet is silence to the reader.
    const size_t got = n > 0 ? size_t(n) : 0;
    std::fill(out + got, out + count, 0.0f);
    return count;
  }
  bool Write(const float* samples, std::size_t count) override {
    while (count > 0) {
      snd_pcm_sframes_t n = snd_pcm_writei(m_pcm, samples, count);
      // After a successful recovery n is 0, so the loop offers the same samples again; only a
      // failed recovery ends the write.
      if (n < 0) n = snd_pcm_recover(m_pcm, int(n), 1) < 0 ? -1 : 0;
      if (n < 0) return false;
      samples += n;
      count -= size_t(n);
    }
    return true;
  }
  bool Close() override {
    // Waits until queued samples have been played. The device itself stays open until the
    // destructor.
    if (m_pcm) snd_pcm_drain(m_pcm);
    return true;
  }

 private:
  snd_pcm_t* m_pcm = nullptr;
  int m_rate = 48000;
};

}  // namespace

std::unique_ptr<LtcAudioInput> OpenLtcWavInput(const std::string& path, std::string* error) {
  auto in = std::make_unique<WavInput>();
  if (!in->Open(path, error)) return nullptr;
  return in;
}

std::unique_ptr<LtcAudioOutput> CreateLtcWavOutput(const std::string& path, int sampleRate, std::string* error) {
  // The same range WavInput accepts, so a file written here can be read back.
  if (sampleRate < 8000 || sampleRate > 768000) {
    if (error) *error = "sample rate out of range";
    return nullptr;
  }
  auto out = std::make_unique<WavOutput>(path, sampleRate);
  if (!out->Open(error)) return nullptr;
  return out;
}

std::unique_ptr<LtcAudioInput> OpenLtcAlsaInput(const std::string& device, int sampleRate, std::string* error) {
  auto in = std::make_unique<AlsaLtc>();
  if (!in->Open(device, sampleRate, true, error)) return nullptr;
  return in;
}

std::unique_ptr<LtcAudioOutput> OpenLtcAlsaOutput(const std::string& device, int sampleRate, std::string* error) {
  auto out = std::make_unique<AlsaLtc>();
  if (!out->Open(device, sampleRate, false, error)) return nullptr;
  return out;
}

std::unique_ptr<LtcAudioInput> OpenLtcInputByName(const std::string& name, int sampleRate, std::string* error) {
  // rfind with position 0 tests for a prefix only. The rest is passed on whole, so "alsa:hw:1,0"
  // opens "hw:1,0". A WAV or JACK input ignores sampleRate, so callers should ask GetSampleRate.
  if (name.rfind("alsa:", 0) == 0) return OpenLtcAlsaInput(name.substr(5), sampleRate, error);
  if (name.rfind("jack:", 0) == 0) return OpenLtcJackInput("", name.substr(5), nullptr, error);
  return OpenLtcWavInput(name, error);
}

std::unique_ptr<LtcAudioOutput> OpenLtcOutputByName(const std::string& name, int sampleRate, std::string* error) {
  if (name.rfind("alsa:", 0) == 0) return OpenLtcAlsaOutput(name.substr(5), sampleRate, error);
  if (name.rfind("jack:", 0) == 0) return OpenLtcJackOutput("", name.substr(5), nullptr, error);
  return CreateLtcWavOutput(name, sampleRate, error);
}

}  // namespace plat
