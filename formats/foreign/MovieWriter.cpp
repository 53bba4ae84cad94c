/*
 * Encodes pictures and sound and muxes the packets into a temporary file, which replaces the
 * target at the end. Open makes the file and the muxer, AddVideo and AddAudio attach encoders, and
 * Begin writes the header, after which no stream can be added. WriteVideo and WriteAudio each hand
 * one frame to their encoder and let Drain pass the finished packets to the shared muxer. Finish
 * flushes through the same Drain before it writes the trailer. Errors go through Fail, and Close
 * releases everything on success and failure alike.
 */
#include "formats/foreign/MovieWriter.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "base/Log.h"
#include "formats/foreign/AvDiagnostics.h"
#include "platform/AvLibraries.h"
#include "platform/ReplaceFile.h"

namespace {

/// The largest picture a writer takes.
constexpr int32_t kWriterMaxSide = 8192;

AVPixelFormat WriterSourcePixels(int32_t code) {
  switch (code) {
    case 0:
      return AV_PIX_FMT_UYVY422;
    case 5:
      return AV_PIX_FMT_BGR24;
    case 6:
      return AV_PIX_FMT_BGRA;
    default:
      return AV_PIX_FMT_NONE;
  }
}

// Must cover the same codes as WriterSourcePixels, because WriteVideo derives the packed row
// length from it.
int32_t WriterSourceBytesPerPixel(int32_t code) { return code == 0 ? 2 : code == 5 ? 3 : code == 6 ? 4 : 0; }

AVPixelFormat WriterPixelsByName(const std::string& name) {
  // The layouts the export writers ask for, without a lookup in libavutil.
  static const struct {
    const char* name;
    AVPixelFormat format;
  } kLayouts[] = {{"bgra", AV_PIX_FMT_BGRA},         {"bgr24", AV_PIX_FMT_BGR24},
                  {"uyvy422", AV_PIX_FMT_UYVY422},   {"yuv420p", AV_PIX_FMT_YUV420P},
                  {"yuv411p", AV_PIX_FMT_YUV411P},   {"yuv422p", AV_PIX_FMT_YUV422P},
                  {"yuvj422p", AV_PIX_FMT_YUVJ422P}, {"yuvj420p", AV_PIX_FMT_YUVJ420P},
                  {"rgb24", AV_PIX_FMT_RGB24},       {"yuv422p10le", AV_PIX_FMT_YUV422P10LE}};
  for (const auto& l : kLayouts)
    if (name == l.name) return l.format;
  return AV_PIX_FMT_NONE;
}

/// The process's file-creation mask, read without changing it.
mode_t WriterUmask() {
  // The umask call can only report the mask by setting another, which would briefly affect files
  // that other threads create, so the kernel's status text is read instead. A line "Umask: 0022"
  // is parsed as octal and turns 0666 into 0644 for a new file.
  if (std::FILE* f = std::fopen("/proc/self/status", "r")) {
    char line[256];
    unsigned mask = 0;
    bool found = false;
    while (!found && std::fgets(line, sizeof line, f) != nullptr) found = std::sscanf(line, "Umask: %o", &mask) == 1;
    std::fclose(f);
    if (found) return mode_t(mask);
  }
  return 022;
}

}  // namespace

MovieWriter::MovieWriter() = default;

MovieWriter::~MovieWriter() { Discard(); }

std::string MovieWriter::LastError() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_error;
}

// Returns false so that callers can write "return Fail(...)". It takes m_lock, which is not
// recursive, so it must not be called while that lock is held.
bool MovieWriter::Fail(const std::string& text) {
  LogMessage("MovieWriter: %s", text.c_str());
  std::lock_guard<std::mutex> hold(m_lock);
  // The first failure is kept, as later ones are often only its consequences; Open clears it.
  if (m_error.empty()) m_error = text;
  return false;
}

bool MovieWriter::FailAv(const char* what, int code) {
  LogAvFailure(code);
  return Fail(std::string(what) + ": " + AvErrorText(code));
}

bool MovieWriter::CanReplace(const std::string& target, std::string* why) {
  struct stat info {};
  if (::stat(target.c_str(), &info) != 0) {
    // ENOENT is also what stat reports when the parent folder is missing, so the folder is checked
    // separately. A bare file name has no parent path and skips that check.
    if (errno == ENOENT) {
      std::error_code ec;
      const std::filesystem::path folder = std::filesystem::path(target).parent_path();
      if (!folder.empty() && !std::filesystem::is_directory(folder, ec)) {
        if (why != nullptr) *why = "the folder of " + target + " does not exist";
        return false;
      }
      return true;
    }
    if (why != nullptr) *why = "cannot reach " + target + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    if (why != nullptr) *why = target + " is not a regular file";
    return false;
  }
  return true;
}

std::string MovieWriter::MakeTempBeside(const std::string& target) {
  const std::filesystem::path path(target);
  std::filesystem::path folder = path.parent_path();
  if (folder.empty()) folder = ".";
  // For "/a/film.avi" the pattern is "/a/.film.avi-XXXXXX.part": hidden, and in the same folder as
  // the target.
  std::string pattern = (folder / ("." + path.filename().string() + "-XXXXXX.part")).string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  // The 5 is the length of ".part" and must change with it. mkstemps creates the file readable by
  // its owner alone, hence the wider mode set below.
  const int fd = ::mkstemps(name.data(), 5);
  if (fd < 0) return std::string();
  // The finished file gets the permissions a new file of the user's gets.
  ::fchmod(fd, 0666 & ~WriterUmask());
  ::close(fd);
  return name.data();
}

bool MovieWriter::CanEncode(const char* format, const char* encoder) {
  const plat::AvFunctions& av = plat::Av();
  const AVCodec* codec = av.avcodec_find_encoder_by_name(encoder);
  const AVOutputFormat* muxer = av.av_guess_format(format, nullptr, nullptr);
  if (codec == nullptr || muxer == nullptr) return false;
  // The query answers 1 for yes, 0 for no and a negative code when the muxer cannot tell; the last
  // counts as no here.
  return av.avformat_query_codec(muxer, codec->id, FF_COMPLIANCE_NORMAL) == 1;
}

bool MovieWriter::Open(const std::string& target, const char* format) {
  // A movie still open from an earlier call is abandoned and its temporary file deleted before the
  // new one starts.
  Discard();
  {
    std::lock_guard<std::mutex> hold(m_lock);
    m_error.clear();
  }
  std::string why;
  if (!CanReplace(target, &why)) return Fail(why);
  m_target = target;
  m_temp = MakeTempBeside(target);
  if (m_temp.empty()) return Fail("cannot create a file beside " + target + ": " + std::strerror(errno));
  const plat::AvFunctions& av = plat::Av();
  InstallAvLogCallback();
  // The muxer has to be named, since the temporary name ends in ".part" and gives libavformat
  // nothing to guess from.
  const int made = av.avformat_alloc_output_context2(&m_format, nullptr, format, m_temp.c_str());
  if (made < 0 || m_format == nullptr) {
    m_format = nullptr;
    ::unlink(m_temp.c_str());
    m_temp.clear();
    return FailAv("no muxer", made < 0 ? made : AVERROR_MUXER_NOT_FOUND);
  }
  return true;
}

void MovieWriter::SetMuxerOption(const char* name, const char* value) {
  // av_dict_set creates the dictionary on first use and copies both strings, so the caller's need
  // not outlive the call. Setting a name again replaces its value.
  plat::Av().av_dict_set(&m_options, name, value, 0);
}

bool MovieWriter::AddVideo(const MovieVideoSettings& settings) {
  if (m_format == nullptr || m_headerWritten || m_video.codec != nullptr) return Fail("no movie to add a picture to");
  if (settings.width <= 0 || settings.height <= 0 || settings.width > kWriterMaxSide || settings.height > kWriterMaxSide)
    return Fail("picture size " + std::to_string(settings.width) + "x" + std::to_string(settings.height) +
                " is not supported");
  if (settings.rate.GetNumerator() <= 0 || settings.rate.GetDenominator() <= 0) return Fail("no frame rate");
  const AVPixelFormat source = WriterSourcePixels(settings.sourceFormat);
  if (source == AV_PIX_FMT_NONE) return Fail("frames of format " + std::to_string(settings.sourceFormat) + " are not taken");
  const plat::AvFunctions& av = plat::Av();
  const AVCodec* codec = av.avcodec_find_encoder_by_name(settings.encoder.c_str());
  if (codec == nullptr) return Fail("libavcodec has no encoder " + settings.encoder);
  // With no layout named, the encoder gets the source layout itself and WriteVideo copies rows
  // without conversion.
  const AVPixelFormat pixels = settings.pixels.empty() ? source : WriterPixelsByName(settings.pixels);
  if (pixels == AV_PIX_FMT_NONE) return Fail("unknown pixel layout " + settings.pixels);
  Stream& s = m_video;
  // From here on the early returns free nothing: what was allocated stays in m_video until Close
  // releases it.
  s.codec = av.avcodec_alloc_context3(codec);
  s.frame = av.av_frame_alloc();
  s.packet = av.av_packet_alloc();
  if (s.codec == nullptr || s.frame == nullptr || s.packet == nullptr) return Fail("out of memory");
  AVCodecContext* c = s.codec;
  c->width = settings.width;
  c->height = settings.height;
  c->pix_fmt = pixels;
  // The time base is the inverse of the rate, so a time stamp is simply the frame number: at
  // 30000/1001, frame 30 lies at 30 * 1001/30000 = 1.001 seconds.
  c->time_base = AVRational{settings.rate.GetDenominator(), settings.rate.GetNumerator()};
  c->framerate = AVRational{settings.rate.GetNumerator(), settings.rate.GetDenominator()};
  c->sample_aspect_ratio = AVRational{1, 1};
  if (settings.keyFrameInterval > 0) c->gop_size = settings.keyFrameInterval;
  if (settings.quality >= 0.0) {
    // Quality 1 is the finest quantiser (1), quality 0 the coarsest (31).
    const int q = std::clamp(int(std::lround(31.0 - std::min(settings.quality, 1.0) * 30.0)), 1, 31);
    c->flags |= AV_CODEC_FLAG_QSCALE;
    // global_quality is in lambda units, hence the factor. Quality 0.9 gives a quantiser of 31 -
    // 27 = 4 and 0.5 gives 16; values above 1 count as 1.
    c->global_quality = FF_QP2LAMBDA * q;
  }
  c->thread_count = 0;  // as many as the machine has, as ffmpeg's own
  // Some containers keep the codec's setup data in their own header rather than in the packets.
  // The encoder must know this before it is opened.
  if (m_format->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  AVDictionary* options = nullptr;
  if (!settings.optionName.empty()) av.av_dict_set(&options, settings.optionName.c_str(), settings.optionValue.c_str(), 0);
  const int opened = av.avcodec_open2(c, codec, &options);
  av.av_dict_free(&options);
  if (opened < 0) return FailAv(("the encoder " + settings.encoder + " refuses the picture").c_str(), opened);
  s.stream = av.avformat_new_stream(m_format, nullptr);
  if (s.stream == nullptr) return Fail("out of memory");
  // Copied only after the encoder is open, because opening fills in the setup data the muxer
  // needs.
  const int copied = av.avcodec_parameters_from_context(s.stream->codecpar, c);
  if (copied < 0) return FailAv("stream parameters", copied);
  // Has to follow the copy above, which writes codec_tag itself.
  if (settings.tag != 0) s.stream->codecpar->codec_tag = settings.tag;
  s.stream->time_base = c->time_base;
  s.stream->avg_frame_rate = c->framerate;
  s.stream->r_frame_rate = c->framerate;
  s.frame->format = pixels;
  s.frame->width = settings.width;
  s.frame->height = settings.height;
  // The buffer's rows are aligned and may be longer than the packed picture row, so WriteVideo
  // goes by linesize.
  if (av.av_frame_get_buffer(s.frame, 64) < 0) return Fail("out of memory");
  m_sourcePixels = source;
  m_videoSettings = settings;
  return true;
}

bool MovieWriter::AddAudio(const MovieAudioSettings& settings) {
  if (m_format == nullptr || m_headerWritten || m_audio.codec != nullptr) return Fail("no movie to add sound to");
  if (settings.channels <= 0 || settings.channels > 16 || settings.rate < 8000 || settings.rate > 192000)
    return Fail("sound of " + std::to_string(settings.channels) + " channels at " + std::to_string(settings.rate) +
                " Hz is not supported");
  const plat::AvFunctions& av = plat::Av();
  const AVCodec* codec = av.avcodec_find_encoder_by_name(settings.encoder.c_str());
  if (codec == nullptr) return Fail("libavcodec has no encoder " + settings.encoder);
  Stream& s = m_audio;
  s.codec = av.avcodec_alloc_context3(codec);
  s.frame = av.av_frame_alloc();
  s.packet = av.av_packet_alloc();
  if (s.codec == nullptr || s.frame == nullptr || s.packet == nullptr) return Fail("out of memory");
  AVCodecContext* c = s.codec;
  // Fits the interleaved 16-bit input directly; no sample conversion is done, so an encoder that
  // does not take this format fails to open.
  c->sample_fmt = AV_SAMPLE_FMT_S16;
  c->sample_rate = settings.rate;
  av.av_channel_layout_default(&c->ch_layout, settings.channels);
  c->time_base = AVRational{1, settings.rate};
  if (m_format->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  const int opened = av.avcodec_open2(c, codec, nullptr);
  if (opened < 0) return FailAv(("the encoder " + settings.encoder + " refuses the sound").c_str(), opened);
  s.stream = av.avformat_new_stream(m_format, nullptr);
  if (s.stream == nullptr) return Fail("out of memory");
  const int copied = av.avcodec_parameters_from_context(s.stream->codecpar, c);
  if (copied < 0) return FailAv("stream parameters", copied);
  if (settings.tag != 0) s.stream->codecpar->codec_tag = settings.tag;
  s.stream->time_base = c->time_base;
  m_audioChannels = settings.channels;
  return true;
}

bool MovieWriter::Begin() {
  if (m_format == nullptr || m_headerWritten) return Fail("no movie to begin");
  const plat::AvFunctions& av = plat::Av();
  // Muxers flagged AVFMT_NOFILE do their own input and output and must not be given a pb.
  if (!(m_format->oformat->flags & AVFMT_NOFILE)) {
    const int opened = av.avio_open(&m_format->pb, m_temp.c_str(), AVIO_FLAG_WRITE);
    if (opened < 0) return FailAv(("cannot write " + m_temp).c_str(), opened);
  }
  // The muxer may change each stream's time base here, which is why Drain rescales. It also leaves
  // the options it did not use in m_options, to be freed next.
  const int written = av.avformat_write_header(m_format, &m_options);
  av.av_dict_free(&m_options);
  if (written < 0) return FailAv("the muxer refuses the streams", written);
  m_headerWritten = true;
  return true;
}

// Takes packets from the encoder until it wants more input (EAGAIN) or is flushed to its end
// (EOF). One frame may yield no packet, one or several. A null frame starts the flush, after which
// the encoder takes no more frames.
bool MovieWriter::Drain(Stream& s, bool flush) {
  const plat::AvFunctions& av = plat::Av();
  if (flush) {
    const int sent = av.avcodec_send_frame(s.codec, nullptr);
    if (sent < 0 && sent != AVERROR_EOF) return FailAv("the encoder cannot be flushed", sent);
  }
  for (;;) {
    const int got = av.avcodec_receive_packet(s.codec, s.packet);
    if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return true;
    if (got < 0) return FailAv("the encoder failed", got);
    // From the encoder's time base to the stream's: frame 3 at 25 frames a second becomes 72 in a
    // stream counting 1/600 seconds.
    av.av_packet_rescale_ts(s.packet, s.codec->time_base, s.stream->time_base);
    s.packet->stream_index = s.stream->index;
    int written = 0;
    {
      // Only the muxer call is locked, so picture and sound can encode in parallel. The lock ends
      // before FailAv below, which takes it again.
      std::lock_guard<std::mutex> hold(m_lock);
      written = av.av_interleaved_write_frame(m_format, s.packet);
    }
    av.av_packet_unref(s.packet);
    if (written < 0) return FailAv(("cannot write " + m_target).c_str(), written);
  }
}

bool MovieWriter::WriteVideo(const uint8_t* frame, int32_t pitch) {
  if (!m_headerWritten || m_video.codec == nullptr || frame == nullptr) return Fail("no picture stream to write to");
  const plat::AvFunctions& av = plat::Av();
  Stream& s = m_video;
  const int32_t width = m_videoSettings.width, height = m_videoSettings.height;
  const int32_t row = width * WriterSourceBytesPerPixel(m_videoSettings.sourceFormat);
  // This also refuses a negative pitch, so rows cannot be passed bottom up.
  if (pitch < row) return Fail("frame rows are shorter than the picture");
  // The encoder may still hold a reference to the previous frame's buffer; this provides a fresh
  // one in that case, so that picture is not overwritten.
  if (av.av_frame_make_writable(s.frame) < 0) return Fail("out of memory");
  if (s.frame->format == m_sourcePixels) {
    for (int32_t y = 0; y < height; ++y)
      std::memcpy(s.frame->data[0] + std::ptrdiff_t(y) * s.frame->linesize[0], frame + std::ptrdiff_t(y) * pitch,
                  size_t(row));
  } else {
    // The context is reused from frame to frame as long as sizes and layouts stay the same.
    m_sws = av.sws_getCachedContext(m_sws, width, height, AVPixelFormat(m_sourcePixels), width, height,
                                    AVPixelFormat(s.frame->format), SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (m_sws == nullptr) return Fail("no conversion to the encoder's pixels");
    const uint8_t* planes[4] = {frame, nullptr, nullptr, nullptr};
    const int strides[4] = {pitch, 0, 0, 0};
    av.sws_scale(m_sws, planes, strides, 0, height, s.frame->data, s.frame->linesize);
  }
  s.frame->pts = s.count++;
  const int sent = av.avcodec_send_frame(s.codec, s.frame);
  if (sent < 0) return FailAv("the encoder refuses the frame", sent);
  return Drain(s, false);
}

bool MovieWriter::WriteAudio(const int16_t* samples, int64_t frames) {
  if (!m_headerWritten || m_audio.codec == nullptr) return Fail("no sound stream to write to");
  if (frames <= 0) return true;
  // The limit keeps the count within int: 2^24 frames of 16 channels at 2 bytes are 2^29 bytes.
  if (samples == nullptr || frames > (int64_t(1) << 24)) return Fail("bad sound block");
  const plat::AvFunctions& av = plat::Av();
  Stream& s = m_audio;
  // Blocks may differ in length, so each gets a new buffer; the encoder keeps its own reference to
  // an earlier one if it needs it.
  av.av_frame_unref(s.frame);
  s.frame->format = AV_SAMPLE_FMT_S16;
  s.frame->sample_rate = s.codec->sample_rate;
  s.frame->nb_samples = int(frames);
  av.av_channel_layout_default(&s.frame->ch_layout, m_audioChannels);
  if (av.av_frame_get_buffer(s.frame, 0) < 0) return Fail("out of memory");
  std::memcpy(s.frame->data[0], samples, size_t(frames) * size_t(m_audioChannels) * 2);
  // The stamp is the position of the block's first sample frame: blocks of 1024 get 0, 1024, 2048.
  s.frame->pts = s.count;
  s.count += frames;
  const int sent = av.avcodec_send_frame(s.codec, s.frame);
  if (sent < 0) return FailAv("the encoder refuses the sound", sent);
  return Drain(s, false);
}

bool MovieWriter::Finish() {
  if (m_format == nullptr || !m_headerWritten) {
    Discard();
    return Fail("the movie was never begun");
  }
  const plat::AvFunctions& av = plat::Av();
  bool ok = true;
  // Drain stands before "&& ok" so that the sound encoder is flushed even when the picture's flush
  // failed.
  if (m_video.codec != nullptr) ok = Drain(m_video, true) && ok;
  if (m_audio.codec != nullptr) ok = Drain(m_audio, true) && ok;
  if (ok) {
    const int trailer = av.av_write_trailer(m_format);
    if (trailer < 0) ok = FailAv(("cannot finish " + m_target).c_str(), trailer);
  }
  // Write errors stay recorded in the I/O context, so this catches one that no earlier call
  // returned.
  if (ok && m_format->pb != nullptr && m_format->pb->error < 0)
    ok = FailAv(("cannot write " + m_target).c_str(), m_format->pb->error);
  if (!(m_format->oformat->flags & AVFMT_NOFILE) && m_format->pb != nullptr) {
    // Closing writes out what is still buffered, so its result counts too, and it must come before
    // the file is put in place.
    if (av.avio_closep(&m_format->pb) < 0 && ok) ok = Fail("cannot write " + m_target);
  }
  if (ok) {
    std::string why;
    if (!plat::ReplaceWithFile(m_temp, m_target, &why)) ok = Fail("cannot put the movie in place: " + why);
    // An empty m_temp keeps Close from unlinking. After a failure above it is still set, and Close
    // deletes the partial file.
    m_temp.clear();  // gone either way
  }
  Close();
  return ok;
}

void MovieWriter::FreeStream(Stream& s) {
  const plat::AvFunctions& av = plat::Av();
  if (s.packet != nullptr) av.av_packet_free(&s.packet);
  if (s.frame != nullptr) av.av_frame_free(&s.frame);
  if (s.codec != nullptr) av.avcodec_free_context(&s.codec);
  // The stream pointer is only dropped, as the AVStream belongs to m_format. The count returns to
  // 0 too, so read GetFramesWritten and GetSamplesWritten before Finish or Discard.
  s = Stream();
}

void MovieWriter::Close() {
  // Nothing to release, as for a writer never opened or already closed; repeated calls are
  // harmless.
  if (m_format == nullptr && m_temp.empty() && m_video.codec == nullptr && m_audio.codec == nullptr) return;
  const plat::AvFunctions& av = plat::Av();
  FreeStream(m_video);
  FreeStream(m_audio);
  if (m_sws != nullptr) {
    av.sws_freeContext(m_sws);
    m_sws = nullptr;
  }
  if (m_format != nullptr) {
    // avformat_free_context does not close pb, so it is closed first. m_target and m_error are
    // left alone, so LastError still answers after a failed Finish.
    if (!(m_format->oformat->flags & AVFMT_NOFILE) && m_format->pb != nullptr) av.avio_closep(&m_format->pb);
    av.avformat_free_context(m_format);
    m_format = nullptr;
  }
  if (m_options != nullptr) av.av_dict_free(&m_options);
  if (!m_temp.empty()) {
    ::unlink(m_temp.c_str());
    m_temp.clear();
  }
  m_headerWritten = false;
}

void MovieWriter::Discard() { Close(); }
