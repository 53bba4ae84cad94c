/*
 * Moves frames and sound from the exporting thread to an AVI file through two writer threads that
 * share one MovieWriter. NextFrame and NextAudio copy the caller's data into a free buffer and
 * queue it with a status byte; a writer loop takes it, writes it and signals m_bufferFreed, for
 * which the sink waits before it refills that buffer. Initialise comes first, then size, sound
 * format and Start, because the first frame or block builds the graph from those values. Stop ends
 * the queues, and close joins the threads before it frees what they use. Fail and m_discard decide
 * whether the last writer finishes the file or drops it.
 */
#include "formats/foreign/AVIEXPFILT.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/Log.h"
#include "platform/NativePath.h"
#include "platform/WinText.h"

namespace {

/// The encoders offered as compressors, with what the options dialog may set.
struct AviCompressor {
  const char* name;
  const char* pixels;  // for BGRA frames
  bool canQuality;
  bool canKeyFrame;
  double quality;
  int32_t keyFrameRate;
};

// The quality and key frame rate in this table are the live settings: the setters change them
// here, so they last from one export to the next. The pixel format of dvvideo is left blank
// because it depends on the picture height, which BuildExportGraph knows.
AviCompressor g_aviCompressors[] = {
    {"mjpeg", "yuvj422p", true, true, 0.85, 1},
    {"huffyuv", "bgra", false, false, 1.0, 1},
    {"dvvideo", "", false, false, 1.0, 1},
};

// Guards the settings in the table that can change. The names stay as they are, so
// NextCompressorName reads them without the lock.
std::mutex g_aviCompressorLock;

// Matches the exact spelling, case included. Callers hold g_aviCompressorLock for as long as they
// use the entry's settings.
AviCompressor* FindAviCompressor(const std::string& name) {
  for (AviCompressor& c : g_aviCompressors)
    if (name == c.name) return &c;
  return nullptr;
}

void AviSleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

// The status bytes have no initialiser in the class, and WaitForBuffer reads them before the first
// block is queued.
AVIEXPFILT::AVIEXPFILT() {
  for (auto& s : m_srcstats) s.store(0);
  for (auto& s : m_asrcstats) s.store(0);
}

AVIEXPFILT::~AVIEXPFILT() {
  // Set before close() cancels the queues, so that a writer ending now drops its file in
  // WriterEnded instead of finishing it.
  m_discard.store(true);
  close();
}

AVIEXPFILT& AVIEXPFILT::Instance() {
  static AVIEXPFILT sink;
  return sink;
}

// The exchange under the lock lets only the first failure store its text; later ones, often
// consequences of the first, are just logged.
void AVIEXPFILT::Fail(const std::string& text) {
  LogMessage("AVIEXPFILT: %s", text.c_str());
  std::lock_guard<std::mutex> hold(m_errorLock);
  if (!m_failed.exchange(true)) SetLastError(text);
}

bool AVIEXPFILT::Initialise(const char16_t* path, int32_t) {
  // Joins the writers of an earlier export before the flags below are reset, since those threads
  // still read them. It also clears m_initialised, so a return of false below leaves NextFrame
  // answering kNotInitialised.
  close();
  m_asrcstats[0].store(0);
  m_asrcstats[1].store(0);
  m_failed.store(false);
  m_discard.store(false);
  SetLastError("");
  if (path == nullptr || path[0] == 0) {
    SetLastError("No filename specified.");
    return false;
  }
  m_outputFile = path;
  m_target = plat::ToNativePath(std::u16string_view(m_outputFile));
  // The file is written beside the target and takes its place only when finished, so
  // an earlier file of that name stays until then.
  std::string why;
  // Asked before any frame is handed over, so a target that cannot be replaced is reported at the
  // start of the export and not at its end.
  if (!MovieWriter::CanReplace(m_target, &why)) {
    LogMessage("AVIEXPFILT::Initialise - %s", why.c_str());
    SetLastError(why);
    return false;
  }
  m_srcstats[0].store(0);
  m_srcstats[1].store(0);
  // A size of 0 means not set, and BuildExportGraph then takes the first frame's size.
  // SetFrameSize therefore has to come after Initialise.
  m_width = m_height = 0;
  m_videoRing = m_audioRing = 0;
  m_initialised = true;
  return true;
}

void AVIEXPFILT::SetFrameSize(int32_t width, int32_t height) {
  m_width = width;
  m_height = height;
}

void AVIEXPFILT::GetFrameSize(int32_t* width, int32_t* height) {
  if (width != nullptr) *width = m_width;
  if (height != nullptr) *height = m_height;
}

// Format 5 is 24-bit and 6 is 32-bit, as BuildExportGraph reads them. NextFrame refuses frames of
// any format but the one answered here.
int32_t AVIEXPFILT::GetFormat() { return m_compressorName == "Indeo\xC2\xAE video 5.10" ? 5 : 6; }

bool AVIEXPFILT::CapabilityFlag() { return GetFormat() != 5; }

// Sets the largest block NextAudio takes. Two channels at 44100 Hz and 200 ms give 8820 sample
// frames, or 35280 bytes.
int32_t AVIEXPFILT::SetAudioFormat(int32_t channels, int32_t rate, double ms) {
  // Fractions of a millisecond are dropped. NaN, infinity and lengths out of range become 0 before
  // the cast, which is undefined for values an int32_t cannot hold.
  const int32_t length = std::isfinite(ms) && ms > 0.0 && ms < 100000.0 ? int32_t(ms) : 0;
  m_channels = std::clamp(channels, 0, 16);
  m_rate = std::clamp(rate, 0, 768000);
  m_bufferMs = length;
  const int64_t bytes = int64_t(m_channels) * ((int64_t(length) * m_rate) / 1000) * 2;
  // 16 channels at 768000 Hz and 99999 ms would exceed an int32_t. A size of 1 GiB or more becomes
  // 0 instead, and NextAudio then refuses every block that is not empty.
  m_audioBufferSize = bytes < (int64_t(1) << 30) ? int32_t(bytes) : 0;
  // The values are stored even when this answers kInvalidArgument. 33 ms at 44100 Hz is 1455.3
  // sample frames: 1455 are used and the error says the length did not come out whole.
  return (int64_t(length) * m_rate) % 1000 != 0 ? kInvalidArgument : 0;
}

void AVIEXPFILT::GetAudioFormat(int32_t* channels, int32_t* rate, double* ms, int32_t* bytes) {
  if (channels != nullptr) *channels = m_channels;
  if (rate != nullptr) *rate = m_rate;
  if (ms != nullptr) *ms = m_bufferMs;
  if (bytes != nullptr) *bytes = m_audioBufferSize;
}

// Starts no thread; it only keeps the rate for BuildExportGraph. It has to follow Initialise,
// whose close() puts the rate back to 30/1, and precede the first frame or block.
bool AVIEXPFILT::Start(double rate, int32_t, FRAME, bool) {
  // The rate stays a fraction: 29.97 is 30000/1001, not 30.
  m_frameRate = ExactRate(rate);
  return true;
}

// Opens the writer completely before it makes the queues and threads, so a refused setting is
// dealt with while no thread is using the writer.
bool AVIEXPFILT::BuildExportGraph(int32_t defaultWidth, int32_t defaultHeight, int32_t format) {
  if (!m_initialised) return false;
  // A size set beforehand wins over that of the first frame; NextFrame then compares each frame
  // with it.
  if (m_width <= 0) m_width = defaultWidth;
  if (m_height <= 0) m_height = defaultHeight;
  if (format != 5 && format != 6) return false;
  const int32_t bits = format == 5 ? 24 : 32;
  m_bytesPerPixel = bits / 8;
  ExportBitmapHeader& h = m_videoHeader;
  h = ExportBitmapHeader();
  h.width = m_width;
  h.height = -m_height;  // rows top-down
  h.bitCount = int16_t(bits);
  // The header counts rows padded to a multiple of 4 pixels, capped at INT32_MAX, while
  // m_frameBytes below does not. For 721 x 480 at 32 bits the header says 724 x 480 x 4 =
  // 1,390,080 bytes and m_frameBytes is 1,384,320.
  h.sizeImage = int32_t(std::min<int64_t>(int64_t(bits / 8) * m_height * ((int64_t(m_width) + 3) / 4 * 4), INT32_MAX));
  h.xPelsPerMeter = h.yPelsPerMeter = 10000;
  // The buffers hold the picture's own rows: a width that is no multiple of 4 is not
  // padded, so nothing beyond the caller's frame is read.
  m_frameBytes = int64_t(m_bytesPerPixel) * m_width * m_height;

  MovieVideoSettings video;
  video.width = m_width;
  video.height = m_height;
  video.rate = m_frameRate;
  video.sourceFormat = format;
  {
    std::lock_guard<std::mutex> hold(g_aviCompressorLock);
    // The settings are copied into `video` under the lock, so a later change in the options
    // affects the next export and not this one.
    const AviCompressor* c = m_compressorName.empty() ? nullptr : FindAviCompressor(m_compressorName);
    if (c == nullptr) {
      video.encoder = "rawvideo";
      video.pixels = format == 5 ? "bgr24" : "bgra";
    } else {
      video.encoder = c->name;
      video.pixels = c->pixels;
      // DV with 480 lines stores its colour as 4:1:1; the 576-line form takes 4:2:0 here.
      if (video.encoder == "dvvideo") video.pixels = m_height == 480 ? "yuv411p" : "yuv420p";
      if (c->canQuality) video.quality = c->quality;
      if (c->canKeyFrame) video.keyFrameInterval = c->keyFrameRate;
    }
  }
  // Each step runs only if the one before it succeeded, so LastError below tells of the step that
  // was refused.
  bool ok = m_writer.Open(m_target, "avi") && m_writer.AddVideo(video);
  if (ok && m_channels != 0) {
    MovieAudioSettings audio;
    audio.rate = m_rate;
    audio.channels = m_channels;
    ok = m_writer.AddAudio(audio);
  }
  ok = ok && m_writer.Begin();
  if (!ok) {
    LogMessage("DDERR %s %d %x", __FILE__, __LINE__, 0x80004005u);
    LogMessage("HRESULT %8.8x %.200s", 0x80004005u, m_writer.LastError().c_str());
    // The text is taken before Discard and close() touch the writer. As close() clears
    // m_initialised, the export can only go on after a new Initialise.
    SetLastError(m_writer.LastError());
    m_writer.Discard();
    close();
    return false;
  }
  m_videoSource = std::make_unique<VIDSRCSTREAM>();
  // At 30000/1001 the frame time set next is 10,000,000 x 1001 / 30000 = 333,666 units, the
  // fraction dropped.
  m_videoSource->SetFormat(h);
  // The frame time in 100 ns units from the exact rate.
  m_videoSource->SetFrameTime(int64_t(10000000) * m_frameRate.GetDenominator() / m_frameRate.GetNumerator());
  if (m_channels != 0) {
    m_audioSource = std::make_unique<AUDSRCSTREAM>();
    m_audioSource->SetFormat(m_channels, m_rate);
    m_audioSource->SetBufferMs(m_bufferMs);
  }
  // The full count is in place before either thread starts. Counting each thread as it starts
  // would let a picture writer that ends early take itself for the last and finish the file
  // without its sound.
  m_activeWriters.store(m_audioSource ? 2 : 1);
  // Set before the threads start, because the last writer is the one that clears it.
  m_busy.store(true);
  m_graphRunning = true;
  m_videoThread = std::thread([this] { VideoWriterLoop(); });
  if (m_audioSource) m_audioThread = std::thread([this] { AudioWriterLoop(); });
  return true;
}

// Runs on the picture thread until the queue gives no more samples. After a failure it keeps
// taking frames without writing them, so the queue still drains to its end marker.
void AVIEXPFILT::VideoWriterLoop() {
  VIDSRCSTREAM& source = *m_videoSource;
  source.OnThreadCreate();
  const int32_t pitch = m_width * m_bytesPerPixel;
  for (;;) {
    ExportSample sample;
    if (source.FillBuffer(sample) != kExportSampleFilled) break;
    // A sample shorter than a frame is refused, since WriteVideo is given whole rows of `pitch`
    // bytes. Once m_failed is set this counts as ok, which keeps Fail from being called for every
    // remaining frame.
    const bool ok = m_failed.load() || (sample.actualLength >= m_frameBytes && m_writer.WriteVideo(sample.data, pitch));
    // The sample is given back only after WriteVideo has finished with its data, and the signal
    // follows, so that a waiting sink wakes to the new status.
    source.ReleaseSample();
    m_bufferFreed.Set();
    if (!ok) Fail(m_writer.LastError().empty() ? std::string("a frame could not be written") : m_writer.LastError());
  }
  WriterEnded();
}

// Runs on the sound thread. FillBuffer copies into memory this loop owns, so the sink's buffer can
// be refilled while the sound is still being written.
void AVIEXPFILT::AudioWriterLoop() {
  AUDSRCSTREAM& source = *m_audioSource;
  source.OnThreadCreate();
  // Samples of whole sample frames, so that no channel's value is split between two.
  const int32_t frameBytes = m_channels * 2;
  int32_t bytes = source.GetSampleBytes();
  // With two channels at 44100 Hz and 33 ms, GetSampleBytes gives 5821; the remainder of 1 is cut
  // off to leave 5820 bytes, or 1455 sample frames. A length of 0 is raised to one sample frame
  // below.
  bytes -= bytes % frameBytes;
  if (bytes <= 0) bytes = frameBytes;
  std::vector<uint8_t> memory(size_t(std::max(bytes, 4)));
  for (;;) {
    ExportSample sample;
    sample.data = memory.data();
    sample.size = bytes;
    const int32_t filled = source.FillBuffer(sample);
    // Signalled before the result is looked at, so that a Stop waiting on the event also wakes
    // when the stream has ended.
    m_bufferFreed.Set();
    if (filled != kExportSampleFilled) break;
    const int64_t frames = sample.actualLength / (m_channels * 2);
    if (!m_failed.load() && !m_writer.WriteAudio(reinterpret_cast<const int16_t*>(sample.data), frames))
      Fail(m_writer.LastError());
    if (sample.actualLength < sample.size) break;  // the stream ended within this sample
  }
  WriterEnded();
}

void AVIEXPFILT::WriterEnded() {
  // fetch_sub returns the count before the subtraction, so with two streams the first writer to
  // end sees 2 and leaves, and the second sees 1. From then on no other writer loop is using
  // m_writer.
  if (m_activeWriters.fetch_sub(1) != 1) return;
  // The last writer finishes the file (the end of the stream).
  if (m_discard.load() || m_failed.load()) {
    m_writer.Discard();
  } else if (!m_writer.Finish()) {
    Fail(m_writer.LastError());
  } else {
    LogMessage("AVIEXPFILT: wrote %lld frames and %lld sample frames to %s", (long long)m_writer.GetFramesWritten(),
               (long long)m_writer.GetSamplesWritten(), m_target.c_str());
  }
  LogMessage("Cleared busy");
  // Cleared only after the file was finished or dropped, so whoever sees IsBusy turn false can
  // rely on HasFailed for the outcome of the writing.
  m_busy.store(false);
  m_bufferFreed.Set();
}

// A status of 0, as before first use, passes at once. Otherwise the call blocks the exporting
// thread until the writer has released the buffer.
bool AVIEXPFILT::WaitForBuffer(const std::atomic<uint8_t>& status, const char* message, int32_t index) {
  const auto started = std::chrono::steady_clock::now();
  while (status.load(std::memory_order_acquire) == VIDSRCSTREAM::kQueued) {
    if (m_failed.load()) return false;
    // The writers say when they are done with a buffer; the time-out looks again when
    // a signal was taken by an earlier wait.
    m_bufferFreed.Wait(20);
    // Time is read from the clock and not counted in waits of 20 ms, because both streams share
    // the event and a signal for the other one ends a wait early.
    if (std::chrono::steady_clock::now() - started > std::chrono::milliseconds(m_queueWaitMs)) {
      LogMessage(message, index);
      Fail("the writer stopped taking buffers");
      return false;
    }
  }
  return !m_failed.load();
}

// Copies one frame into the next of the two buffers and queues it. The buffer index moves on only
// after success, so a refused call leaves the order of the buffers as it was.
int32_t AVIEXPFILT::NextFrame(const uint8_t* data, int32_t size, int32_t pixelFormat, int32_t width, int32_t height,
                              int32_t) {
  if (!m_initialised) return kNotInitialised;
  if (!m_graphRunning && !BuildExportGraph(width, height, pixelFormat)) return kBuildFailed;
  if (m_failed.load()) return kNotInitialised;
  // The frame must be of the size the file was started with, as rows of the format.
  if (data == nullptr || width != m_width || height != m_height || pixelFormat != GetFormat() ||
      (size > 0 && int64_t(size) < m_frameBytes)) {
    // A mismatch does not set m_failed: the frame is left out and the export can go on with the
    // next one that fits.
    LogMessage("AVIEXPFILT::NextFrame - a %dx%d frame of format %d in a %dx%d export", width, height, pixelFormat,
               m_width, m_height);
    return kSinkMismatch;
  }
  const int32_t n = m_videoRing;
  if (!WaitForBuffer(m_srcstats[n], "AVIEXPFILT::NextFrame - 'srcstats_[%d] == VIDSRCF_QUEUED' for to long aborting",
                     n))
    return kNotInitialised;
  std::vector<uint8_t>& buffer = m_videoBuffers[n];
  if (int64_t(buffer.size()) != m_frameBytes) {
    try {
      buffer.resize(size_t(m_frameBytes));
    } catch (const std::bad_alloc&) {
      return kNoMemory;
    }
  }
  // The copy lets the caller reuse its frame as soon as this returns, though the writer may read
  // the pixels much later.
  std::memcpy(buffer.data(), data, size_t(m_frameBytes));
  // Clears the finished mark of the buffer's last round. This must come before queue_buffer, after
  // which the writer may set the mark for the new round.
  m_srcstats[n].store(0);
  int32_t waited = 0;
  while (m_videoSource->queue_buffer(buffer.data(), &m_srcstats[n], int32_t(m_frameBytes)) == VIDSRCSTREAM::kRingFull) {
    LogMessage("Waiting for queue");
    // The wait grows by 20 ms a turn. With a limit of 15000 it gives up when `waited` reaches
    // 15020, after 751 sleeps.
    if (m_failed.load() || waited > m_queueWaitMs) {
      Fail("the frame queue stayed full");
      return kNotInitialised;
    }
    AviSleepMs(20);
    waited += 20;
  }
  m_videoRing = 1 - n;
  return kSinkDone;
}

// `values` counts single 16-bit values over all channels: 8820 sample frames of stereo are 17640
// values or 35280 bytes. Otherwise it works as NextFrame does, on buffers and an index of its own.
int32_t AVIEXPFILT::NextAudio(const int16_t* samples, int32_t values) {
  if (!m_initialised || m_channels == 0) return kNotInitialised;
  // The picture stream is set up along with the sound, so its size is fixed here, and frames that
  // follow must match it.
  if (!m_graphRunning && !BuildExportGraph(320, 240, 6)) return kBuildFailed;
  if (m_failed.load() || !m_audioSource) return kNotInitialised;
  if (values < 0 || (values > 0 && samples == nullptr)) return kNotInitialised;
  const int64_t bytes = int64_t(values) * 2;
  // Checked before the wait and the copy, because the buffer holds exactly m_audioBufferSize
  // bytes.
  if (bytes > m_audioBufferSize) return kAudioTooLarge;
  if (bytes == 0) return kSinkDone;  // an empty block would end the stream
  const int32_t n = m_audioRing;
  if (!WaitForBuffer(m_asrcstats[n],
                     "AVIEXPFILT::NextAudio - 'asrcstats_[asrcbufn_] == VIDSRCF_QUEUED' for to long aborting", n))
    return kNotInitialised;
  std::vector<uint8_t>& buffer = m_audioBuffers[n];
  if (int32_t(buffer.size()) != m_audioBufferSize) {
    try {
      buffer.resize(size_t(m_audioBufferSize));
    } catch (const std::bad_alloc&) {
      return kNoMemory;
    }
  }
  std::memcpy(buffer.data(), samples, size_t(bytes));
  // Removes the rest of an earlier, longer block. Only `bytes` are queued, so a short block does
  // not add silence to the file.
  std::fill(buffer.begin() + bytes, buffer.end(), uint8_t(0));
  m_asrcstats[n].store(0);
  int32_t waited = 0;
  while (m_audioSource->queue_buffer(buffer.data(), &m_asrcstats[n], int32_t(bytes)) == AUDSRCSTREAM::kRingFull) {
    LogMessage("Waiting for audio queue");
    if (m_failed.load() || waited > m_queueWaitMs) {
      Fail("the sound queue stayed full");
      return kNotInitialised;
    }
    AviSleepMs(20);
    waited += 20;
  }
  m_audioRing = 1 - n;
  return kSinkDone;
}

// Ends the queues and waits for them but joins nothing and frees nothing; close() does that.
// Without a started graph there is nothing to wait for.
bool AVIEXPFILT::Stop() {
  if (!m_initialised) return true;
  if (m_graphRunning) {
    const auto end = [&](auto& source, const char* message) {
      // The null block is the end marker. It needs a place in the ring like any other block, hence
      // the same wait as for a frame.
      for (int32_t waited = 0; source.queue_buffer(nullptr, nullptr, 0) == VIDSRCSTREAM::kRingFull; waited += 20) {
        LogMessage("%s", message);
        if (waited > m_queueWaitMs) {
          source.Cancel();
          Fail("the writer stopped taking buffers");
          break;
        }
        AviSleepMs(20);
      }
    };
    end(*m_videoSource, "Stop: waiting for queue");
    if (m_audioSource) end(*m_audioSource, "Stop: waiting for audio queue");
    const auto started = std::chrono::steady_clock::now();
    for (;;) {
      const bool active = m_videoSource->IsActive() || (m_audioSource && m_audioSource->IsActive());
      if (!active) break;
      // After 20 s Stop returns although a thread may still be running; the thread stays joinable
      // and close() waits for it.
      if (std::chrono::steady_clock::now() - started >= std::chrono::milliseconds(20000)) {
        LogMessage("AVIEXPFILT::Stop: Threads did not stop");
        break;
      }
      LogMessage("AVIEXPFILT::Stop:Waiting for threads to stop");
      m_bufferFreed.Wait(20);
    }
  }
  return !m_failed.load();
}

void AVIEXPFILT::Abort() {
  // Nothing of this export takes the target's place.
  m_discard.store(true);
  // Cancelled writers end through WriterEnded, which reads m_discard, so the flag has to be up
  // before either queue is cancelled.
  if (m_videoSource) m_videoSource->Cancel();
  if (m_audioSource) m_audioSource->Cancel();
  Stop();
  close();
  m_outputFile.clear();
}

// Can be called repeatedly and before anything was built. m_failed and the sound format are kept,
// so HasFailed still answers afterwards; Initialise clears the failure.
void AVIEXPFILT::close() {
  // Cancelling comes before joining, as a writer waiting for data would otherwise never end and
  // join would block. The queues are destroyed only after the joins, because the loops hold
  // references to them.
  if (m_videoSource) m_videoSource->Cancel();
  if (m_audioSource) m_audioSource->Cancel();
  if (m_videoThread.joinable()) m_videoThread.join();
  if (m_audioThread.joinable()) m_audioThread.join();
  // A file the writers did not finish is not left behind.
  m_writer.Discard();
  m_busy.store(false);
  // The swap gives the memory back, which clear() would not do.
  for (auto& b : m_videoBuffers) std::vector<uint8_t>().swap(b);
  for (auto& b : m_audioBuffers) std::vector<uint8_t>().swap(b);
  m_videoSource.reset();
  m_audioSource.reset();
  m_initialised = false;
  m_graphRunning = false;
  m_frameRate = FrameRate(30, 1);
}

// Compressors ---------------------------------------------------------------------------

bool AVIEXPFILT::FindCompressor(const char* name) {
  AVIEXPFILT& sink = Instance();
  // These names mean raw frames, for which BuildExportGraph looks for a cleared name.
  if (name == nullptr || std::strcmp(name, kNoCompression) == 0 || std::strcmp(name, "rawvideo") == 0) {
    sink.m_compressorName.clear();
    return true;
  }
  std::lock_guard<std::mutex> hold(g_aviCompressorLock);
  const AviCompressor* c = FindAviCompressor(name);
  // A name that is unknown, or that the writer cannot encode, leaves the earlier choice in place.
  if (c == nullptr || !MovieWriter::CanEncode("avi", c->name)) return false;
  sink.m_compressorName = c->name;
  return true;
}

bool AVIEXPFILT::FindAudioCompressor(const char* name) { return name == nullptr; }

bool AVIEXPFILT::ShowCompressorDialog(bool) { return false; }

bool AVIEXPFILT::ShowAudioCompressorDialog(bool) { return false; }

// kNoInterface means no compressor is chosen, and kNotImplemented that the chosen one lacks this
// setting. `quality` is written only on success, and null just asks whether the setting exists.
int32_t AVIEXPFILT::GetCompressorQuality(double* quality) {
  std::lock_guard<std::mutex> hold(g_aviCompressorLock);
  AviCompressor* c = FindAviCompressor(Instance().m_compressorName);
  if (c == nullptr) return kNoInterface;
  if (!c->canQuality) return kNotImplemented;
  if (quality != nullptr) *quality = c->quality;
  return 0;
}

int32_t AVIEXPFILT::SetCompressorQuality(double quality) {
  std::lock_guard<std::mutex> hold(g_aviCompressorLock);
  AviCompressor* c = FindAviCompressor(Instance().m_compressorName);
  if (c == nullptr) return kNoInterface;
  if (!c->canQuality) return kNotImplemented;
  // NaN is caught by isfinite; it would pass both range comparisons.
  if (!std::isfinite(quality) || quality < 0.0 || quality > 1.0) return kInvalidArgument;
  c->quality = quality;
  return 0;
}

int32_t AVIEXPFILT::GetCompressorKeyFrameRate(int32_t* rate) {
  std::lock_guard<std::mutex> hold(g_aviCompressorLock);
  AviCompressor* c = FindAviCompressor(Instance().m_compressorName);
  if (c == nullptr) return kNoInterface;
  if (!c->canKeyFrame) return kNotImplemented;
  if (rate != nullptr) *rate = c->keyFrameRate;
  return 0;
}

int32_t AVIEXPFILT::SetCompressorKeyFrameRate(int32_t rate) {
  std::lock_guard<std::mutex> hold(g_aviCompressorLock);
  AviCompressor* c = FindAviCompressor(Instance().m_compressorName);
  if (c == nullptr) return kNoInterface;
  if (!c->canKeyFrame) return kNotImplemented;
  if (rate < 0 || rate > 100000) return kInvalidArgument;
  c->keyFrameRate = rate;
  return 0;
}

void AVIEXPFILT::OpenCompressorEnumerator(AviCompressorEnumerator* enumerator) {
  if (enumerator != nullptr) enumerator->next = 0;
}

// The position moves on before the encoder is tested, so one that cannot be used is skipped for
// good. Without huffyuv, the second call passes index 1, gives dvvideo from index 2 and leaves the
// position at 3, where the next call ends.
bool AVIEXPFILT::NextCompressorName(AviCompressorEnumerator* enumerator, char* buffer) {
  if (enumerator == nullptr || buffer == nullptr) return false;
  constexpr int32_t count = int32_t(sizeof g_aviCompressors / sizeof g_aviCompressors[0]);
  while (enumerator->next >= 0 && enumerator->next < count) {
    const AviCompressor& c = g_aviCompressors[enumerator->next++];
    if (!MovieWriter::CanEncode("avi", c.name)) continue;
    std::snprintf(buffer, 1024, "%s", c.name);
    return true;
  }
  return false;
}
