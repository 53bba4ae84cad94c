// orvix-tool samples: the sample arithmetic on files.
//
//   samples convert --from F --to G IN OUT    raw samples from one format to another
//   samples resample [--threads N] [--quality default|high] IN.wav OUT.wav RATE
//                                             a WAV file to another sample rate, cut
//                                             into chunks converted on N threads (all
//                                             processors by default); the result is
//                                             that of one stream, to the bit
//   samples eq [options] IN OUT               raw mono floats through a clip EQ
//
// Outputs are written to a temporary name beside the target and renamed over it, so a
// failed run never leaves a half-written file in place of a good one.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "base/SystemInformation.h"
#include "media/audio/ChunkedSampleRateConversion.h"
#include "media/audio/ClipEq.h"
#include "media/audio/MultiChannelSampleRateConvertor.h"
#include "media/audio/SampleFormats.h"
#include "media/audio/SampleRateConvertorSettings.h"
#include "platform/ReplaceFile.h"
#include "tools/ToolCommand.h"

namespace {

bool ReadFile(const std::string& path, std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    std::fprintf(stderr, "samples: cannot open %s: %s\n", path.c_str(), std::strerror(errno));
    return false;
  }
  bytes.clear();
  // A file of known size is read in one piece; anything else (a pipe) in blocks.
  if (std::fseek(f, 0, SEEK_END) == 0) {
    const long size = std::ftell(f);
    if (size > 0 && std::fseek(f, 0, SEEK_SET) == 0) {
      bytes.resize(size_t(size));
      bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
    }
  }
  if (bytes.empty()) std::rewind(f);
  std::clearerr(f);
  uint8_t buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
  const bool ok = std::ferror(f) == 0;
  std::fclose(f);
  if (!ok) std::fprintf(stderr, "samples: cannot read %s\n", path.c_str());
  return ok;
}

/// Writes the pieces to path + ".tmp<pid>", then renames it over path.
bool WriteFileAtomically(const std::string& path, const std::vector<std::pair<const void*, size_t>>& pieces) {
  const std::string temp = path + ".tmp" + std::to_string(::getpid());
  FILE* f = std::fopen(temp.c_str(), "wb");
  if (f == nullptr) {
    std::fprintf(stderr, "samples: cannot create %s: %s\n", temp.c_str(), std::strerror(errno));
    return false;
  }
  bool ok = true;
  for (const auto& [data, size] : pieces) ok = ok && (size == 0 || std::fwrite(data, 1, size, f) == size);
  ok = std::fflush(f) == 0 && ok;
  ok = ::fsync(::fileno(f)) == 0 && ok;
  ok = std::fclose(f) == 0 && ok;
  if (ok && !plat::ReplaceWithFile(temp, path)) ok = false;
  if (!ok) {
    std::fprintf(stderr, "samples: cannot write %s\n", path.c_str());
    std::remove(temp.c_str());
  }
  return ok;
}

bool ParseLong(const std::string& text, long* value) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  *value = std::strtol(text.c_str(), &end, 10);
  return errno == 0 && *end == 0;
}

// ---------------------------------------------------------------------------
// convert

struct RawFormat {
  int kind;       // 0 integer, 1 floating point
  int bits;       // container bits
  bool little;    // byte order
};

bool ParseRawFormat(std::string name, RawFormat* format) {
  format->little = true;
  if (name.size() > 2 && name.compare(name.size() - 2, 2, "be") == 0) {
    format->little = false;
    name.resize(name.size() - 2);
  } else if (name.size() > 2 && name.compare(name.size() - 2, 2, "le") == 0) {
    name.resize(name.size() - 2);
  }
  static const struct {
    const char* name;
    int kind, bits;
  } kFormats[] = {{"s8", 0, 8}, {"s16", 0, 16}, {"s24", 0, 24}, {"s32", 0, 32}, {"f32", 1, 32}, {"f64", 1, 64}};
  for (const auto& f : kFormats) {
    if (name == f.name) {
      format->kind = f.kind;
      format->bits = f.bits;
      return true;
    }
  }
  return false;
}

int RunConvert(const ToolArgs& a) {
  RawFormat from{}, to{};
  if (a.positional.size() != 3 || !a.Has("from") || !a.Has("to")) return ToolUsage("samples");
  if (!ParseRawFormat(a.Get("from"), &from) || !ParseRawFormat(a.Get("to"), &to)) {
    std::fprintf(stderr, "samples convert: formats are s8 s16 s24 s32 f32 f64, with 'be' for big-endian\n");
    return 2;
  }
  std::vector<uint8_t> in;
  if (!ReadFile(a.positional[1], in)) return 1;
  const size_t srcBytes = size_t(from.bits / 8);
  if (in.size() % srcBytes != 0) {
    std::fprintf(stderr, "samples convert: %s holds %zu bytes, not a whole number of %zu-byte samples\n",
                 a.positional[1].c_str(), in.size(), srcBytes);
    return 1;
  }
  const int64_t count = int64_t(in.size() / srcBytes);
  std::vector<uint8_t> out(size_t(count) * size_t(to.bits / 8));
  bool clipped = false;
  if (count > 0 && !ConvertDataType(in.data(), from.kind, from.little, from.bits, from.bits, out.data(), to.kind,
                                    to.little, to.bits, to.bits, count, &clipped)) {
    std::fprintf(stderr, "samples convert: %s to %s is not supported\n", a.Get("from").c_str(), a.Get("to").c_str());
    return 1;
  }
  if (!WriteFileAtomically(a.positional[2], {{out.data(), out.size()}})) return 1;
  // With the samples on standard output, the summary goes to standard error.
  std::fprintf(a.positional[2] == "-" ? stderr : stdout, "%lld samples%s\n", static_cast<long long>(count),
               clipped ? ", clipped" : "");
  return 0;
}

// ---------------------------------------------------------------------------
// A minimal WAV reader and writer: PCM 8/16/24-bit and 32-bit float.

/// A file's bytes, read whole into memory. The file is not mapped: a mapping faults the
/// whole program if another program shortens the file while it is being converted.
class FileBytes {
 public:
  bool Open(const std::string& path) { return ReadFile(path, m_bytes); }
  const uint8_t* Data() const { return m_bytes.data(); }
  size_t Size() const { return m_bytes.size(); }

 private:
  std::vector<uint8_t> m_bytes;
};

struct WavFormat {
  int channels = 0;
  uint32_t rate = 0;
  int sampleType = 0;     // bytes per sample code: 1, 2, 3 or 4 (float)
  size_t dataOffset = 0;  // where the samples begin in the file
  size_t dataBytes = 0;   // whole frames only
};

uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

/// Finds the format and the samples of a WAV file in its first `size` bytes, of a file
/// of `fileSize` bytes (0: the same): its chunks from the start to the data chunk's
/// header lie in those bytes. Says why not (after `report`) when it cannot.
bool ParseWav(const std::string& path, const uint8_t* file, size_t size, WavFormat* wav, size_t fileSize = 0,
              bool report = true) {
  if (fileSize < size) fileSize = size;
  const auto say = [&](auto... what) {
    if (report) std::fprintf(stderr, what...);
  };
  if (size < 12 || std::memcmp(file, "RIFF", 4) != 0 || std::memcmp(file + 8, "WAVE", 4) != 0) {
    say("samples: %s is not a RIFF WAVE file\n", path.c_str());
    return false;
  }
  bool haveFormat = false, haveData = false;
  int tag = 0, bits = 0, blockAlign = 0;
  size_t at = 12;
  while (at + 8 <= size && !(haveFormat && haveData)) {
    const uint32_t chunkSize = Le32(file + at + 4);
    const uint8_t* body = file + at + 8;
    const size_t available = size - (at + 8);
    if (std::memcmp(file + at, "fmt ", 4) == 0) {
      if (chunkSize < 16 || chunkSize > available) break;
      tag = Le16(body);
      wav->channels = Le16(body + 2);
      wav->rate = Le32(body + 4);
      blockAlign = Le16(body + 12);
      bits = Le16(body + 14);
      if (tag == 0xFFFE && chunkSize >= 40) tag = Le16(body + 24);  // the extensible sub-format
      haveFormat = true;
    } else if (std::memcmp(file + at, "data", 4) == 0) {
      wav->dataOffset = at + 8;
      // A truncated take keeps what is there.
      wav->dataBytes = std::min<size_t>(chunkSize, fileSize - (at + 8));
      haveData = true;
    }
    at += 8 + size_t(chunkSize) + (chunkSize & 1u);  // chunks are word-aligned
  }
  if (!haveFormat || !haveData) {
    say("samples: %s has no %s chunk\n", path.c_str(), haveFormat ? "data" : "fmt ");
    return false;
  }
  if (tag == 1 && (bits == 8 || bits == 16 || bits == 24)) {
    wav->sampleType = bits / 8;
  } else if (tag == 3 && bits == 32) {
    wav->sampleType = 4;
  } else {
    say("samples: %s: format tag %d with %d bits is not supported\n", path.c_str(), tag, bits);
    return false;
  }
  if (wav->channels < 1 || wav->rate == 0 || blockAlign != wav->channels * wav->sampleType) {
    say("samples: %s: inconsistent format chunk\n", path.c_str());
    return false;
  }
  wav->dataBytes -= wav->dataBytes % size_t(blockAlign);
  return true;
}

/// The header of a WAV file of `dataBytes` sample bytes: PCM takes the 16-byte format
/// chunk, float 18 bytes with an empty extension.
std::vector<uint8_t> WavHeader(int channels, uint32_t rate, int sampleType, uint32_t dataBytes) {
  const bool isFloat = sampleType == 4;
  const uint32_t fmtBytes = isFloat ? 18 : 16;
  std::vector<uint8_t> header;
  const auto put = [&](uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) header.push_back(uint8_t(v >> (8 * i)));
  };
  const auto tag = [&](const char* fourcc) {
    for (int i = 0; i < 4; ++i) header.push_back(uint8_t(fourcc[i]));
  };
  header.reserve(46);
  tag("RIFF");
  put(4 + 8 + fmtBytes + 8 + dataBytes + (dataBytes & 1u), 4);
  tag("WAVE");
  tag("fmt ");
  put(fmtBytes, 4);
  put(isFloat ? 3 : 1, 2);
  put(uint32_t(channels), 2);
  put(rate, 4);
  put(rate * uint32_t(channels * sampleType), 4);
  put(uint32_t(channels * sampleType), 2);
  put(uint32_t(isFloat ? 32 : sampleType * 8), 2);
  if (isFloat) put(0, 2);
  tag("data");
  put(dataBytes, 4);
  return header;
}

/// Writes all `size` bytes at `offset`.
bool WriteAt(int fd, const void* data, size_t size, int64_t offset) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = ::pwrite(fd, p, size, off_t(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= size_t(n);
    offset += n;
  }
  return true;
}

/// Reads all `size` bytes at `offset`; false at the end of the file or on an error.
bool ReadAt(int fd, void* data, size_t size, int64_t offset) {
  uint8_t* p = static_cast<uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = ::pread(fd, p, size, off_t(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= size_t(n);
    offset += n;
  }
  return true;
}

/// Bytes of samples read or written at a time by a conversion on one processor: they
/// stay in its cache from the file to the converter and from the converter to the file.
constexpr size_t kCachedPieceBytes = size_t(1) << 17;

/// A WAV file opened to be read piece by piece as it is converted: its format from its
/// first bytes. Not open (the file is then read whole) when it is no regular file, or
/// its chunks up to the samples do not lie in those bytes.
class StreamedWav {
 public:
  static constexpr size_t kHeadBytes = size_t(1) << 20;

  StreamedWav(const std::string& path, WavFormat* wav) {
    m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 12) {
      Close();
      return;
    }
    std::vector<uint8_t> head(std::min(kHeadBytes, size_t(st.st_size)));
    if (!ReadAt(m_fd, head.data(), head.size(), 0) ||
        !ParseWav(path, head.data(), head.size(), wav, size_t(st.st_size), false)) {
      Close();
    }
  }
  ~StreamedWav() { Close(); }
  StreamedWav(const StreamedWav&) = delete;
  StreamedWav& operator=(const StreamedWav&) = delete;

  bool IsOpen() const { return m_fd >= 0; }
  int Descriptor() const { return m_fd; }

 private:
  void Close() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
  }
  int m_fd = -1;
};

/// Reads the pieces of a file's samples ahead of the conversion on a thread of its own:
/// the pieces of `pieceFrames` the streaming conversion asks for, in its order, two
/// ahead at most. 8-bit samples are made signed as they are read. Without the thread
/// (not `ahead`, or none could be started) each piece is read when it is asked for.
class ReaderAhead {
 public:
  ReaderAhead(int fd, int64_t dataOffset, int64_t frameBytes, int64_t frames, bool flip8, int64_t pieceFrames,
              bool ahead)
      : m_fd(fd), m_dataOffset(dataOffset), m_frameBytes(frameBytes), m_frames(frames), m_flip8(flip8),
        m_pieceFrames(pieceFrames) {
    const size_t pieceBytes = size_t(std::min(m_pieceFrames, std::max<int64_t>(frames, 1)) * frameBytes);
    for (int64_t k = 0; k < (ahead ? kPieces : 1); ++k) m_pieces[k].bytes.resize(pieceBytes);
    if (!ahead) return;
    try {
      m_thread = std::thread([this] { Loop(); });
    } catch (const std::system_error&) {
    }
  }
  ~ReaderAhead() {
    if (m_thread.joinable()) {
      {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_quit = true;
      }
      m_room.notify_one();
      m_thread.join();
    }
  }
  ReaderAhead(const ReaderAhead&) = delete;
  ReaderAhead& operator=(const ReaderAhead&) = delete;

  /// Frames [at, at + n), the conversion's next piece; null when they could not be read
  /// (the file was shortened meanwhile). Valid until the next call. Without the thread
  /// they are read into `room` when it is given (where the converter takes them from).
  const void* Next(int64_t at, int64_t n, void* room) {
    const int64_t k = at / m_pieceFrames;
    if (at % m_pieceFrames != 0 || n != std::min(m_pieceFrames, m_frames - at)) return nullptr;
    if (!m_thread.joinable() && room != nullptr) return Read(static_cast<uint8_t*>(room), at, n) ? room : nullptr;
    if (!m_thread.joinable()) return Read(m_pieces[0], at, n) ? m_pieces[0].bytes.data() : nullptr;
    std::unique_lock<std::mutex> lock(m_mutex);
    m_held = k;  // the piece before is free again
    m_room.notify_one();
    m_ready.wait(lock, [&] { return m_filled > k || m_failed; });
    if (m_filled <= k) return nullptr;
    Piece& p = m_pieces[size_t(k % kPieces)];
    return p.ok ? p.bytes.data() : nullptr;
  }

 private:
  static constexpr int64_t kPieces = 3;
  struct Piece {
    std::vector<uint8_t> bytes;
    bool ok = false;
  };
  bool Read(uint8_t* to, int64_t at, int64_t n) {
    const bool ok = ReadAt(m_fd, to, size_t(n * m_frameBytes), m_dataOffset + at * m_frameBytes);
    if (ok && m_flip8) FlipSign8BitSamples(to, n * m_frameBytes);
    return ok;
  }
  bool Read(Piece& p, int64_t at, int64_t n) {
    p.ok = Read(p.bytes.data(), at, n);
    return p.ok;
  }
  void Loop() {
    for (int64_t k = 0; k * m_pieceFrames < m_frames; ++k) {
      {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_room.wait(lock, [&] { return m_quit || k < m_held + kPieces; });
        if (m_quit) return;
      }
      const int64_t at = k * m_pieceFrames;
      const bool ok = Read(m_pieces[size_t(k % kPieces)], at, std::min(m_pieceFrames, m_frames - at));
      std::lock_guard<std::mutex> lock(m_mutex);
      m_filled = k + 1;
      m_ready.notify_one();
      if (!ok) {
        m_failed = true;
        return;
      }
    }
  }

  const int m_fd;
  const int64_t m_dataOffset;
  const int64_t m_frameBytes;
  const int64_t m_frames;
  const bool m_flip8;
  const int64_t m_pieceFrames;
  Piece m_pieces[kPieces];
  std::mutex m_mutex;
  std::condition_variable m_ready;
  std::condition_variable m_room;
  int64_t m_filled = 0;  // pieces read
  int64_t m_held = -1;   // the piece the conversion works on
  bool m_failed = false;
  bool m_quit = false;
  std::thread m_thread;
};

/// Writes the pieces of an output on a thread of its own, in the order they are handed
/// over, while the caller goes on converting; at most two wait. Without the thread (not
/// `behind`, or none could be started) the pieces are written at once.
class WriterBehind {
 public:
  /// `put(at, data, frames)` writes a piece; false when it could not.
  using Put = std::function<bool(int64_t at, const void* data, int64_t frames)>;
  WriterBehind(Put put, int64_t frameBytes, bool behind) : m_put(std::move(put)), m_frameBytes(frameBytes) {
    if (!behind) return;
    try {
      m_thread = std::thread([this] { Loop(); });
    } catch (const std::system_error&) {
    }
  }
  ~WriterBehind() { Finish(); }
  WriterBehind(const WriterBehind&) = delete;
  WriterBehind& operator=(const WriterBehind&) = delete;

  /// Hands the first `bytes` of `piece` (whole frames) over, to be written at frame
  /// `at`; `piece` comes back as a buffer written before (its size kept) or empty. False
  /// once a write has failed.
  bool Hand(int64_t at, std::vector<uint8_t>& piece, size_t bytes) {
    if (!m_thread.joinable()) return m_put(at, piece.data(), int64_t(bytes) / m_frameBytes);
    std::unique_lock<std::mutex> lock(m_mutex);
    m_room.wait(lock, [&] { return m_queue.size() < 2 || m_failed; });
    if (m_failed) return false;
    std::vector<uint8_t> spare;
    if (!m_spares.empty()) {
      spare = std::move(m_spares.back());
      m_spares.pop_back();
    }
    m_queue.push_back({at, std::move(piece), bytes});
    piece = std::move(spare);
    m_ready.notify_one();
    return true;
  }
  /// Waits until every piece is written; false when one could not be.
  bool Finish() {
    if (m_thread.joinable()) {
      {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_quit = true;
      }
      m_ready.notify_one();
      m_thread.join();
    }
    return !m_failed;
  }

 private:
  struct Piece {
    int64_t at;
    std::vector<uint8_t> bytes;
    size_t used;
  };
  void Loop() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
      m_ready.wait(lock, [&] { return m_quit || !m_queue.empty(); });
      if (m_queue.empty()) return;
      Piece piece = std::move(m_queue.front());
      m_queue.pop_front();
      const bool skip = m_failed;
      lock.unlock();
      const bool ok = skip || m_put(piece.at, piece.bytes.data(), int64_t(piece.used) / m_frameBytes);
      lock.lock();
      if (!ok) m_failed = true;
      m_spares.push_back(std::move(piece.bytes));
      m_room.notify_one();
    }
  }

  Put m_put;
  int64_t m_frameBytes;
  std::mutex m_mutex;
  std::condition_variable m_ready;
  std::condition_variable m_room;
  std::deque<Piece> m_queue;
  std::vector<std::vector<uint8_t>> m_spares;
  bool m_failed = false;
  bool m_quit = false;
  std::thread m_thread;
};

int RunResample(const ToolArgs& a) {
  long rate = 0, threads = 0;
  if (a.positional.size() != 4 || !ParseLong(a.positional[3], &rate) || rate < 1000 || rate > 768000 ||
      (a.Has("threads") && (!ParseLong(a.Get("threads"), &threads) || threads < 1 ||
                            threads > ChunkedSampleRateConversion::kMaxThreads))) {
    return ToolUsage("samples");
  }
  // The default filter (50 taps a side) or the high-quality one (100 taps a side: a pass
  // band flat nearer to the lower rate's half).
  SampleRateConvertorSettings high;
  high.kind = SampleRateConvertorSettings::kHighQuality;
  const SampleRateConvertorSettings* settings = nullptr;
  if (a.Has("quality")) {
    const std::string quality = a.Get("quality");
    if (quality == "high") {
      settings = &high;
    } else if (quality != "default") {
      std::fprintf(stderr, "samples resample: --quality takes 'default' or 'high'\n");
      return 2;
    }
  }
  const std::string& inPath = a.positional[1];
  const std::string& outPath = a.positional[2];
  ChunkedSampleRateConversion::Options options;
  options.threads = int(threads);
  // The file is converted as it is read, a piece at a time: by one stream on the calling
  // thread, or by several threads that each read the chunks they convert. Only a file
  // that cannot be read that way (no regular file, its samples far from its start) is
  // read into memory first.
  WavFormat in;
  auto streamed = std::make_unique<StreamedWav>(inPath, &in);
  if (!streamed->IsOpen()) streamed.reset();
  FileBytes file;
  if (!streamed) {
    in = WavFormat();
    if (!file.Open(inPath) || !ParseWav(inPath, file.Data(), file.Size(), &in)) return 1;
  }
  if (in.channels > MultiChannelSampleRateConvertor::kMaxChannels) {
    std::fprintf(stderr, "samples resample: %d channels; at most %d\n", in.channels,
                 MultiChannelSampleRateConvertor::kMaxChannels);
    return 1;
  }
  const int64_t frameBytes = int64_t(in.channels) * in.sampleType;
  const int64_t frames = int64_t(in.dataBytes) / frameBytes;
  // The output's length bounded from above; a WAV file counts its bytes in 32 bits.
  const double bound = (double(frames) * double(rate) / double(in.rate) + 2.0) * double(frameBytes);
  if (bound > double(UINT32_MAX - 64)) {
    std::fprintf(stderr, "samples resample: the output would pass the 4 GB a WAV file can hold\n");
    return 1;
  }
  // 8-bit samples are unsigned in the file; the converter takes them signed.
  const uint8_t* samples = nullptr;
  std::vector<uint8_t> signed8;
  if (!streamed) {
    samples = file.Data() + in.dataOffset;
    if (in.sampleType == 1) {
      signed8.assign(samples, samples + in.dataBytes);
      FlipSign8BitSamples(signed8.data(), int64_t(signed8.size()));
      samples = signed8.data();
    }
  }
  const bool oneStream = ChunkedSampleRateConversion::ThreadsFor(options) == 1;

  // The samples go straight to their place in a temporary file beside the target,
  // which is renamed over it once whole: a failed run leaves no half-written file.
  const std::string temp = outPath + ".tmp" + std::to_string(::getpid());
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    std::fprintf(stderr, "samples: cannot create %s: %s\n", temp.c_str(), std::strerror(errno));
    return 1;
  }
  const int64_t headerBytes = in.sampleType == 4 ? 46 : 44;
  std::atomic<bool> writeFailed{false};
  bool readFailed = false;
  int64_t outFrames = 0;
  const auto put = [&](int64_t at, const void* data, int64_t n) {
    const size_t bytes = size_t(n * frameBytes);
    if (in.sampleType == 1) {
      thread_local std::vector<uint8_t> unsigned8;
      unsigned8.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + bytes);
      FlipSign8BitSamples(unsigned8.data(), int64_t(bytes));
      data = unsigned8.data();
    }
    if (WriteAt(fd, data, bytes, headerBytes + at * frameBytes)) return true;
    writeFailed = true;
    return false;
  };
  ChunkedSampleRateConversion::Outcome outcome;
  const ChunkedSampleRateConversion::Format format{in.channels, in.rate, uint32_t(rate), in.sampleType};
  if (streamed && oneStream) {
    // The output comes in order: it is converted straight into large pieces, written
    // behind the conversion. A piece has room for a whole converter block past its
    // length; the buffers go round between the converter and the writer, keeping their
    // size, so no byte is copied or cleared on the way.
    //
    // A process that may run on one processor only reads and writes on this thread, in
    // pieces that stay in the processor's cache between the file and the converter: a
    // reader and a writer beside it would only take turns with it, each through pieces
    // too large for that cache.
    ChunkedSampleRateConversion::Options all;
    const bool alone = ChunkedSampleRateConversion::ThreadsFor(all) == 1;
    const size_t pieceBytes = alone ? kCachedPieceBytes : StreamedWav::kHeadBytes;
    const int64_t pieceFrames =
        alone ? std::max<int64_t>(1, int64_t(kCachedPieceBytes) / frameBytes)
              : ChunkedSampleRateConversion::GetStreamPieceFrames();
    WriterBehind behind(put, frameBytes, !alone);
    const size_t blockBytes = size_t(ChunkedSampleRateConversion::GetStreamOutputFrames(format, settings) * frameBytes);
    std::vector<uint8_t> pending;
    size_t pendingBytes = 0;
    int64_t pendingAt = 0;
    const auto flush = [&] {
      const int64_t at = pendingAt;
      pendingAt += int64_t(pendingBytes) / frameBytes;
      if (pendingBytes == 0) return true;
      const size_t bytes = pendingBytes;
      pendingBytes = 0;
      return behind.Hand(at, pending, bytes);
    };
    const auto place = [&](int64_t n) -> void* {
      const size_t need = pendingBytes + size_t(n * frameBytes);
      if (blockBytes == 0 || need > pieceBytes + blockBytes) return nullptr;
      if (pending.size() < pieceBytes + blockBytes) pending.resize(pieceBytes + blockBytes);
      return pending.data() + pendingBytes;
    };
    ReaderAhead ahead(streamed->Descriptor(), int64_t(in.dataOffset), frameBytes, frames, in.sampleType == 1,
                      pieceFrames, !alone);
    outcome = ChunkedSampleRateConversion::RunStreaming(
        format,
        [&](int64_t at, int64_t n, void* room) {
          const void* piece = ahead.Next(at, n, room);
          if (piece == nullptr) readFailed = true;  // shortened while it was read
          return piece;
        },
        frames, settings,
        [&](int64_t, const void* data, int64_t n) {
          const size_t bytes = size_t(n * frameBytes);
          if (pending.size() < pendingBytes + bytes) pending.resize(pendingBytes + bytes);
          if (data != pending.data() + pendingBytes) std::memcpy(pending.data() + pendingBytes, data, bytes);
          pendingBytes += bytes;
          return pendingBytes < pieceBytes || flush();
        },
        &outFrames, place, pieceFrames);
    const bool flushed = outcome == ChunkedSampleRateConversion::Outcome::kDone && flush();
    if (!behind.Finish() || (outcome == ChunkedSampleRateConversion::Outcome::kDone && !flushed)) {
      outcome = ChunkedSampleRateConversion::Outcome::kStopped;
    }
  } else if (streamed) {
    // Each worker reads the input of its chunk block by block, beside the others.
    const int fdIn = streamed->Descriptor();
    const int64_t dataOffset = int64_t(in.dataOffset);
    const bool flip8 = in.sampleType == 1;
    std::atomic<bool> shortened{false};
    outcome = ChunkedSampleRateConversion::RunReading(
        format,
        [&](int64_t at, int64_t n, void* room) -> const void* {
          if (!ReadAt(fdIn, room, size_t(n * frameBytes), dataOffset + at * frameBytes)) {
            shortened = true;
            return nullptr;
          }
          if (flip8) FlipSign8BitSamples(static_cast<uint8_t*>(room), n * frameBytes);
          return room;
        },
        frames, options, settings, put, &outFrames);
    readFailed = shortened.load();
  } else {
    outcome = ChunkedSampleRateConversion::Run(format, samples, frames, options, settings, put, &outFrames);
  }
  bool ok = outcome == ChunkedSampleRateConversion::Outcome::kDone;
  if (readFailed) {
    std::fprintf(stderr, "samples: %s was shortened while it was read\n", inPath.c_str());
  } else if (!ok && !writeFailed) {
    std::fprintf(stderr, "samples resample: the converter cannot convert %u Hz to %ld Hz\n", in.rate, rate);
  }
  if (ok) {
    const uint32_t dataBytes = uint32_t(outFrames * frameBytes);
    const std::vector<uint8_t> header = WavHeader(in.channels, uint32_t(rate), in.sampleType, dataBytes);
    static const uint8_t pad = 0;
    ok = WriteAt(fd, header.data(), header.size(), 0) &&
         ((dataBytes & 1u) == 0 || WriteAt(fd, &pad, 1, headerBytes + int64_t(dataBytes))) &&
         ::ftruncate(fd, off_t(headerBytes + int64_t(dataBytes) + (dataBytes & 1u))) == 0;
    ok = ok && ::fsync(fd) == 0;
    if (!ok) writeFailed = true;
  }
  ok = ::close(fd) == 0 && ok;
  if (ok && !plat::ReplaceWithFile(temp, outPath)) {
    ok = false;
    writeFailed = true;
  }
  if (!ok) {
    if (writeFailed) std::fprintf(stderr, "samples: cannot write %s\n", outPath.c_str());
    std::remove(temp.c_str());
    return 1;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// eq

bool ParseBands(const std::string& text, EqSettings* settings) {
  settings->bandCount = 0;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find(';', at);
    if (end == std::string::npos) end = text.size();
    const std::string item = text.substr(at, end - at);
    long v[4];
    size_t p = 0;
    for (int i = 0; i < 4; ++i) {
      size_t comma = item.find(',', p);
      if ((comma == std::string::npos) != (i == 3)) return false;
      if (comma == std::string::npos) comma = item.size();
      if (!ParseLong(item.substr(p, comma - p), &v[i])) return false;
      p = comma + 1;
    }
    if (settings->bandCount >= EqSettings::kMaxBands) return false;
    settings->band[settings->bandCount++] = {int32_t(v[0]), int32_t(v[1]), int32_t(v[2]), int32_t(v[3])};
    at = end + 1;
  }
  return true;
}

int RunEq(const ToolArgs& a) {
  if (a.positional.size() != 3) return ToolUsage("samples");
  EqSettings settings;
  long rate = 48000, gain = 0, trim = 0;
  if ((a.Has("rate") && (!ParseLong(a.Get("rate"), &rate) || rate < 1000)) ||
      (a.Has("gain") && !ParseLong(a.Get("gain"), &gain)) || (a.Has("trim") && !ParseLong(a.Get("trim"), &trim)) ||
      (a.Has("bands") && !ParseBands(a.Get("bands"), &settings))) {
    std::fprintf(stderr,
                 "samples eq: --bands takes up to 8 'type,frequency,gain,q' items separated by ';' (gain in tenths "
                 "of a dB, q x 1000); --rate, --gain and --trim take integers\n");
    return 2;
  }
  settings.trim = int32_t(trim);
  settings.enabled = a.Has("bypass") ? 0 : 1;
  std::vector<uint8_t> in;
  if (!ReadFile(a.positional[1], in)) return 1;
  if (in.size() % 4 != 0) {
    std::fprintf(stderr, "samples eq: %s is not a whole number of 32-bit floats\n", a.positional[1].c_str());
    return 1;
  }
  const int64_t count = int64_t(in.size() / 4);
  std::vector<float> x(static_cast<size_t>(count)), y(static_cast<size_t>(count));
  if (count > 0) std::memcpy(x.data(), in.data(), in.size());
  float state[kEqStateFloats] = {};
  // Blocks of a cache fill; the state carries the cascade across them.
  for (int64_t at = 0; at < count; at += 4096) {
    ApplyClipEq(settings, int32_t(gain), x.data() + at, y.data() + at, std::min<int64_t>(4096, count - at), state,
                double(rate));
  }
  return WriteFileAtomically(a.positional[2], {{y.data(), y.size() * sizeof(float)}}) ? 0 : 1;
}

int RunSamples(const std::vector<std::string>& argv) {
  InitCPUDetails();  // as at program start: the converters choose their vector forms from it
  const ToolArgs a = ToolArgs::Parse(argv, {"bypass"});
  if (a.positional.empty()) return ToolUsage("samples");
  const std::string& what = a.positional[0];
  if (what == "convert") return RunConvert(a);
  if (what == "resample") return RunResample(a);
  if (what == "eq") return RunEq(a);
  return ToolUsage("samples");
}

ToolCommand samplesCommand(
    "samples",
    "convert --from F --to G IN OUT | resample [--threads N] [--quality default|high] IN.wav OUT.wav RATE | "
    "eq [--rate HZ] [--gain TENTHS] [--trim TENTHS] [--bands 'TYPE,FREQ,GAIN,Q;...'] [--bypass] IN OUT",
    "converts raw samples between formats (s8 s16 s24 s32 f32 f64, 'be' suffix for big-endian), resamples a "
    "WAV file (8/16/24-bit PCM or float), or runs raw mono floats through a clip EQ",
    RunSamples);

}  // namespace
