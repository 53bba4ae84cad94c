/*
 * Decodes chosen sound streams of a movie to interleaved 16-bit samples at one common rate, either
 * for a caller's sink or into a WAV file. Packets are read in file order; a packet's stream
 * decodes and converts it into its own queue, and frames leave the queues only when each stream
 * has them, side by side as columns of one block. The format callback runs before the first block,
 * and a false from it or from the sink stops the reading. At the end of the file decoders are
 * drained first, then converters, then the queues are emitted once more.
 */
#include "formats/foreign/MovieSound.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "base/Log.h"
#include "formats/foreign/AvDiagnostics.h"
#include "formats/foreign/MovieTempFile.h"
#include "media/audio/waveFileWriter.h"
#include "platform/AvLibraries.h"
#include "platform/NativePath.h"
#include "platform/ReplaceFile.h"
#include "platform/WinText.h"
#include "runtime/AppFolders.h"

namespace {

// No stream may run further ahead of the others than this many seconds.
constexpr int64_t kMaxQueueSeconds = 600;

// Plain data with raw pointers and no destructor: copies share the decoder and converter, and
// SoundReader frees them.
struct SoundStream {
  int index = -1;
  // The channel count delivered, which can differ from the count stored in the file.
  int channels = 0;
  AVCodecContext* codec = nullptr;
  SwrContext* swr = nullptr;
  std::vector<int16_t> queue;  // interleaved, `channels` per frame
  size_t consumed = 0;         // frames taken from the front
  bool ended = false;
  bool dropFirstFrame = false;  // the encoder's priming of a raw AAC stream

  // Frames still waiting. A stereo queue of 4096 samples with 500 frames consumed has 2048 - 500 =
  // 1548. Divides by `channels`, so that must be set first.
  int64_t Frames() const { return int64_t(queue.size() / size_t(channels)) - int64_t(consumed); }
};

struct SoundReader {
  AVFormatContext* format = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  std::vector<SoundStream> streams;
  std::vector<int16_t> out;
  int rate = 0;
  int channels = 0;

  // Each early return of ReadMovieSound ends here, so pointers may still be null; the libav free
  // functions accept that.
  ~SoundReader() {
    const plat::AvFunctions& av = plat::Av();
    for (SoundStream& s : streams) {
      av.swr_free(&s.swr);
      av.avcodec_free_context(&s.codec);
    }
    av.av_frame_free(&frame);
    av.av_packet_free(&packet);
    av.avformat_close_input(&format);
  }

  /// Converts the decoded `frame` (null: flush the converter) of stream `s`.
  bool Convert(SoundStream& s, const AVFrame* decoded, std::string& error) {
    const plat::AvFunctions& av = plat::Av();
    // The converter is made from the first decoded frame, whose sample format, rate and layout are
    // what the decoder really delivers. A flush before any frame has nothing to give and succeeds.
    if (s.swr == nullptr) {
      if (decoded == nullptr) return true;
      AVChannelLayout in{};
      if (decoded->ch_layout.order != AV_CHANNEL_ORDER_UNSPEC && decoded->ch_layout.nb_channels > 0)
        in = decoded->ch_layout;
      else
        av.av_channel_layout_default(&in, decoded->ch_layout.nb_channels > 0 ? decoded->ch_layout.nb_channels : 1);
      AVChannelLayout outLayout{};
      // With equal counts the input layout is reused, so channels pass through unmixed. Otherwise
      // the converter remixes to the default layout for the wanted count.
      if (s.channels == in.nb_channels)
        outLayout = in;
      else
        av.av_channel_layout_default(&outLayout, s.channels);
      const int r = av.swr_alloc_set_opts2(&s.swr, &outLayout, AV_SAMPLE_FMT_S16, rate, &in,
                                           AVSampleFormat(decoded->format), decoded->sample_rate, 0, nullptr);
      if (r < 0 || av.swr_init(s.swr) < 0) {
        error = "cannot convert the sound of stream " + std::to_string(s.index);
        return false;
      }
    }
    const int inFrames = decoded != nullptr ? decoded->nb_samples : 0;
    // Output room in frames, with a margin for rounding and for samples the converter held back.
    // 1024 frames from 44100 to 48000 give 1114 + 4096 = 5210; a flush gets 4096.
    const int room = int(int64_t(inFrames) * rate / std::max(1, decoded != nullptr ? decoded->sample_rate : rate)) + 4096;
    const size_t before = s.queue.size();
    s.queue.resize(before + size_t(room) * size_t(s.channels));
    // Taken after the resize, which may move the queue's memory.
    uint8_t* target[1] = {reinterpret_cast<uint8_t*>(s.queue.data() + before)};
    const int made = av.swr_convert(s.swr, target, room, decoded != nullptr ? const_cast<const uint8_t**>(decoded->extended_data) : nullptr,
                                    inFrames);
    if (made < 0) {
      s.queue.resize(before);
      error = "cannot convert the sound of stream " + std::to_string(s.index) + ": " + AvErrorText(made);
      return false;
    }
    s.queue.resize(before + size_t(made) * size_t(s.channels));
    // Bounds memory when one stream's packets lie far from another's: at 48000 the limit is
    // 28,800,000 waiting frames per stream.
    if (s.Frames() > kMaxQueueSeconds * rate) {
      error = "the sound streams of the movie are not interleaved";
      return false;
    }
    return true;
  }

  // Takes frames from the decoder until it wants more input or is fully drained; both count as
  // success. Must run after each packet sent, so that the decoder can accept the next one.
  bool Receive(SoundStream& s, std::string& error) {
    const plat::AvFunctions& av = plat::Av();
    for (;;) {
      const int r = av.avcodec_receive_frame(s.codec, frame);
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
      if (r < 0) {
        error = "cannot decode the sound: " + AvErrorText(r);
        return false;
      }
      // The frame is discarded before conversion, so the converter never sees it and the following
      // sound moves up by that frame's length.
      if (s.dropFirstFrame) {
        s.dropFirstFrame = false;
        av.av_frame_unref(frame);
        continue;
      }
      const bool ok = Convert(s, frame, error);
      av.av_frame_unref(frame);
      if (!ok) return false;
    }
  }

  /// Hands every frame all streams have to `sink`; at the end (`final`) the shortest
  /// stream ends the output.
  bool Emit(const MovieSoundSink& sink, std::string& error) {
    // The slowest stream sets the block length: with 1000 and 400 frames waiting, 400 go out and
    // 600 stay queued. A stream with nothing yet holds back the others.
    int64_t frames = INT64_MAX;
    for (const SoundStream& s : streams) frames = std::min(frames, s.Frames());
    if (frames <= 0) return true;
    out.resize(size_t(frames) * size_t(channels));
    int column = 0;
    for (SoundStream& s : streams) {
      const int16_t* from = s.queue.data() + s.consumed * size_t(s.channels);
      // For a stereo stream followed by a mono one, `channels` is 3: the first fills places 0 and
      // 1 of each output frame, the second place 2.
      for (int64_t f = 0; f < frames; ++f)
        for (int c = 0; c < s.channels; ++c) out[size_t(f) * size_t(channels) + size_t(column + c)] = from[f * s.channels + c];
      column += s.channels;
      s.consumed += size_t(frames);
      // Drop what was taken once it is half the queue.
      if (s.consumed * size_t(s.channels) * 2 > s.queue.size()) {
        // Waiting until more than half is consumed keeps the moved remainder smaller than the part
        // removed, so the cost stays in proportion to the sound read.
        s.queue.erase(s.queue.begin(), s.queue.begin() + std::ptrdiff_t(s.consumed * size_t(s.channels)));
        s.consumed = 0;
      }
    }
    // `out` is reused by the next block, so a sink must copy whatever it wants to keep.
    if (!sink(out.data(), frames)) {
      error = "cancelled";
      return false;
    }
    return true;
  }
};

}  // namespace

bool ReadMovieSound(const std::string& path, const MovieSoundOptions& options,
                    const std::function<bool(const MovieSoundFormat&)>& onFormat, const MovieSoundSink& sink,
                    std::string& error) {
  const plat::AvFunctions& av = plat::Av();
  InstallAvLogCallback();
  SoundReader reader;
  std::error_code ec;
  // libavformat also opens URLs and devices; this check admits only existing regular files.
  if (!std::filesystem::is_regular_file(path, ec)) {
    error = "cannot open " + path + ": not a regular file";
    return false;
  }
  int r = av.avformat_open_input(&reader.format, path.c_str(), nullptr, nullptr);
  if (r < 0) {
    reader.format = nullptr;
    error = "cannot open " + path + ": " + AvErrorText(r);
    return false;
  }
  r = av.avformat_find_stream_info(reader.format, nullptr);
  if (r < 0) {
    error = "cannot read the streams of " + path + ": " + AvErrorText(r);
    return false;
  }
  // The order of this list is the order of the output columns; an empty list takes every sound
  // stream in file order.
  std::vector<int> wanted = options.streams;
  if (wanted.empty())
    for (unsigned i = 0; i < reader.format->nb_streams; ++i)
      if (reader.format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) wanted.push_back(int(i));
  if (wanted.empty()) {
    error = path + " has no sound";
    return false;
  }
  for (int index : wanted) {
    if (index < 0 || unsigned(index) >= reader.format->nb_streams ||
        reader.format->streams[index]->codecpar->codec_type != AVMEDIA_TYPE_AUDIO) {
      error = "stream " + std::to_string(index) + " of " + path + " is no sound stream";
      return false;
    }
    const AVCodecParameters* p = reader.format->streams[index]->codecpar;
    const AVCodec* decoder = av.avcodec_find_decoder(p->codec_id);
    if (decoder == nullptr) {
      error = std::string("no decoder for the sound of ") + path + " (" + av.avcodec_get_name(p->codec_id) + ")";
      return false;
    }
    if (p->ch_layout.nb_channels <= 0 || p->ch_layout.nb_channels > 64 || p->sample_rate <= 0 ||
        p->sample_rate > 768000) {
      error = "the sound format of stream " + std::to_string(index) + " of " + path + " is not supported";
      return false;
    }
    SoundStream s;
    s.index = index;
    // Applies only when the demuxer is the raw "aac" one; AAC inside another container keeps its
    // first frame.
    s.dropFirstFrame = options.dropRawAacPriming && p->codec_id == AV_CODEC_ID_AAC &&
                       reader.format->iformat != nullptr && reader.format->iformat->name != nullptr &&
                       std::strcmp(reader.format->iformat->name, "aac") == 0;
    // The requested count holds only for a single stream. Two mono streams give two columns
    // whatever `options.channels` says.
    s.channels = (wanted.size() == 1 && options.channels > 0) ? options.channels : p->ch_layout.nb_channels;
    s.codec = av.avcodec_alloc_context3(decoder);
    if (s.codec == nullptr) {
      error = "out of memory";
      return false;
    }
    // Stored before the decoder is opened, so that a failure below still frees the context through
    // the reader.
    reader.streams.push_back(s);
    av.avcodec_parameters_to_context(reader.streams.back().codec, p);
    r = av.avcodec_open2(reader.streams.back().codec, decoder, nullptr);
    if (r < 0) {
      error = "cannot open the sound decoder: " + AvErrorText(r);
      return false;
    }
    reader.channels += s.channels;
    // Without a requested rate the first stream decides: 48000 followed by 44100 resamples the
    // second to 48000.
    if (reader.rate == 0) reader.rate = options.rate > 0 ? options.rate : p->sample_rate;
  }
  reader.packet = av.av_packet_alloc();
  reader.frame = av.av_frame_alloc();
  if (reader.packet == nullptr || reader.frame == nullptr) {
    error = "out of memory";
    return false;
  }
  MovieSoundFormat described;
  described.channels = reader.channels;
  described.rate = reader.rate;
  described.seconds = reader.format->duration > 0 ? double(reader.format->duration) / AV_TIME_BASE : 0.0;
  if (onFormat && !onFormat(described)) {
    error = "cancelled";
    return false;
  }

  for (;;) {
    r = av.av_read_frame(reader.format, reader.packet);
    if (r < 0) break;
    SoundStream* s = nullptr;
    for (SoundStream& candidate : reader.streams)
      if (candidate.index == reader.packet->stream_index) s = &candidate;
    if (s == nullptr) {
      av.av_packet_unref(reader.packet);
      continue;
    }
    // A damaged packet is tolerated: its sound is missing and reading goes on.
    const int sent = av.avcodec_send_packet(s->codec, reader.packet);
    av.av_packet_unref(reader.packet);
    if (sent < 0 && sent != AVERROR_INVALIDDATA && sent != AVERROR(EAGAIN)) {
      error = "cannot decode the sound of " + path + ": " + AvErrorText(sent);
      return false;
    }
    if (!reader.Receive(*s, error) || !reader.Emit(sink, error)) return false;
  }
  // A read error in mid-file is only logged; what was decoded before it is still delivered and the
  // call can succeed.
  if (r != AVERROR_EOF) LogMessage("The sound of %s ends early: %s", path.c_str(), AvErrorText(r).c_str());
  for (SoundStream& s : reader.streams) {
    // The null packet makes the decoder release its delayed frames. The converter is flushed after
    // that, since those frames must pass through it first.
    av.avcodec_send_packet(s.codec, nullptr);
    if (!reader.Receive(s, error) || !reader.Convert(s, nullptr, error)) return false;
  }
  return reader.Emit(sink, error);
}

bool WriteMovieSoundWav(const std::string& path, const std::u16string& target, const MovieSoundOptions& options,
                        std::string& error, const std::function<bool(double)>& progress) {
  MovieTempFile temp("sound", ".wav");
  if (!temp.IsValid()) {
    error = "cannot make a temporary file";
    return false;
  }
  waveFileWriter wav;
  int channels = 0;
  double total = 0.0;
  int64_t written = 0;
  const auto onFormat = [&](const MovieSoundFormat& format) {
    channels = format.channels;
    // Expected frames, 0 when the duration is unknown; progress then stays at 0.
    total = format.seconds * format.rate;
    if (!wav.Create(0, temp.ProgramPath().c_str(), uint32_t(format.rate), 2, format.channels)) {
      error = "cannot write " + temp.NativePath();
      return false;
    }
    return true;
  };
  std::vector<int16_t> block;
  const auto sink = [&](const int16_t* samples, int64_t frames) {
    block.assign(samples, samples + frames * channels);
    if (!wav.WriteBlock(block.data(), uint64_t(frames))) {
      error = "cannot write " + temp.NativePath();
      return false;
    }
    written += frames;
    // With 480000 of 960000 frames written this reports 0.5. The cap covers files that hold more
    // sound than their stated duration.
    return !progress || progress(total > 0 ? std::min(1.0, double(written) / total) : 0.0);
  };
  if (!ReadMovieSound(path, options, onFormat, sink, error)) {
    wav.Close();
    return false;
  }
  // Closed before the replacement, so a failure to finish the file leaves the target untouched.
  if (!wav.Close()) {
    error = "cannot finish " + temp.NativePath();
    return false;
  }
  std::string why;
  if (!plat::ReplaceWithFile(temp.NativePath(), plat::ToNativePath(target), &why)) {
    error = "cannot write " + plat::Utf16ToUtf8(target) + ": " + why;
    return false;
  }
  // Reached only after the replacement succeeded; on the failure paths `temp` goes to its
  // destructor unreleased.
  temp.Release();
  return true;
}
