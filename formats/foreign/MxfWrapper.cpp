/*
 * Wraps MPEG-2 pictures and optional WAV sound into an MXF on a worker thread that the caller can
 * poll, cancel and wait for. WrapMpegAndWaveToMxf ends an earlier wrap, makes the early checks and
 * starts the worker. Wrap then opens the inputs, sets up the muxer, moves packets in time order
 * and puts the finished file in place. The threads share atomics for state and counters, and
 * m_lock guards the error text. The worker must be joined before another starts or the object
 * goes.
 */
#include "formats/foreign/MxfWrapper.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cmath>
#include <filesystem>

#include "base/DFile.h"
#include "base/Log.h"
#include "formats/foreign/AvDiagnostics.h"
#include "formats/foreign/MovieWriter.h"
#include "platform/AvLibraries.h"
#include "platform/NativePath.h"
#include "platform/ReplaceFile.h"

namespace {

/// One input of the wrap: its demuxer, its one stream and the packet read ahead.
struct MxfWrapInput {
  AVFormatContext* format = nullptr;
  AVPacket* packet = nullptr;
  int stream = -1;
  bool pending = false;  // `packet` holds the next packet
  bool ended = false;
  int64_t count = 0;     // packets given to the muxer
  int64_t position = 0;  // bytes of the file read

  ~MxfWrapInput() {
    const plat::AvFunctions& av = plat::Av();
    if (packet != nullptr) av.av_packet_free(&packet);
    if (format != nullptr) av.avformat_close_input(&format);
  }
};

/// The D-10 bit rates (bits a second).
constexpr int64_t kMxfD10Rates[] = {30000000, 40000000, 50000000};

}  // namespace

MxfWrapper::MxfWrapper() = default;

MxfWrapper::~MxfWrapper() { Close(); }

// Keeps the first text, so a general message that follows a precise one can't hide the cause;
// m_failed is set either way. The mutex isn't recursive, so a caller must not hold m_lock.
void MxfWrapper::SetError(const std::string& text) {
  LogMessage("MxfWrapper: %s", text.c_str());
  std::lock_guard<std::mutex> hold(m_lock);
  if (m_error.empty()) m_error = text;
  m_failed.store(true);
}

std::string MxfWrapper::GetError() {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_error;
}

bool MxfWrapper::WrapMpegAndWaveToMxf(const char16_t* outputPath, const char16_t* mpegPath, const char16_t* wavPath,
                                      bool d10) {
  // Joins an earlier worker first: assigning to m_worker while it is joinable would terminate the
  // program. The flags and counters are reset after that, when no worker can still write them.
  Close();
  m_failed.store(false);
  m_cancel.store(false);
  m_bytesRead.store(0);
  m_frames.store(0);
  {
    std::lock_guard<std::mutex> hold(m_lock);
    m_error.clear();
  }
  if (mpegPath == nullptr || outputPath == nullptr || !DFile::Exists(mpegPath)) {
    LogMessageW(u"%s doesnt exist", mpegPath != nullptr ? mpegPath : u"");
    SetError("the MPEG file does not exist");
    return false;
  }
  const std::string output = plat::ToNativePath(std::u16string_view(outputPath));
  const std::string mpeg = plat::ToNativePath(std::u16string_view(mpegPath));
  const std::string wav =
      wavPath != nullptr && wavPath[0] != 0 ? plat::ToNativePath(std::u16string_view(wavPath)) : std::string();
  std::string why;
  if (!MovieWriter::CanReplace(output, &why)) {
    SetError(why);
    return false;
  }
  LogMessageW(u"Create the op1a mxf file interface");
  // The MXF is written beside its place: a folder that cannot take it fails here.
  const std::string temp = MovieWriter::MakeTempBeside(output);
  if (temp.empty()) {
    SetError("cannot create a file beside " + output + ": " + std::strerror(errno));
    return false;
  }
  LogMessage("Build source files list");
  std::error_code ec;
  m_bytesTotal = int64_t(std::filesystem::file_size(mpeg, ec));
  if (ec) m_bytesTotal = 0;
  if (!wav.empty()) {
    const auto size = std::filesystem::file_size(wav, ec);
    if (!ec) m_bytesTotal += int64_t(size);
  }
  LogMessage("Write mxf file on disk");
  // Both flags go up before the thread exists; if the worker raised m_running itself, IsFinished
  // could answer true in the gap. m_bytesTotal is filled earlier because GetProgress reads it once
  // m_started is set.
  m_started.store(true);
  m_running.store(true);
  // The paths are captured by value because this call returns while the worker still needs them;
  // `this` stays valid because the destructor joins through Close.
  m_worker = std::thread([this, output, temp, mpeg, wav, d10] {
    // Wrap's holders have closed the temporary file by the time it returns. m_running drops after
    // the error is recorded, so a caller that sees the wrap finished also finds HasFailed and
    // GetError settled.
    if (!Wrap(output, temp, mpeg, wav, d10)) {
      ::unlink(temp.c_str());
      if (GetError().empty()) SetError("the wrap failed");
    }
    m_running.store(false);
  });
  return true;
}

bool MxfWrapper::Wrap(const std::string& output, const std::string& temp, const std::string& mpeg,
                      const std::string& wav, bool d10) {
  const plat::AvFunctions& av = plat::Av();
  InstallAvLogCallback();
  MxfWrapInput inputs[2];
  const auto open = [&](MxfWrapInput& in, const std::string& path, const char* demuxer, AVMediaType kind) {
    in.packet = av.av_packet_alloc();
    const AVInputFormat* format = av.av_find_input_format(demuxer);
    int code = in.packet != nullptr ? av.avformat_open_input(&in.format, path.c_str(), format, nullptr) : -1;
    if (code >= 0) code = av.avformat_find_stream_info(in.format, nullptr);
    if (code < 0) {
      SetError("cannot read " + path + ": " + AvErrorText(code));
      return false;
    }
    for (unsigned i = 0; i < in.format->nb_streams; ++i)
      if (in.format->streams[i]->codecpar->codec_type == kind) {
        in.stream = int(i);
        break;
      }
    if (in.stream < 0) {
      SetError(path + " has no " + (kind == AVMEDIA_TYPE_VIDEO ? "picture" : "sound"));
      return false;
    }
    return true;
  };
  if (!open(inputs[0], mpeg, "mpegvideo", AVMEDIA_TYPE_VIDEO)) return false;
  const bool sound = !wav.empty();
  if (sound && !open(inputs[1], wav, "wav", AVMEDIA_TYPE_AUDIO)) return false;
  // Marked as ended so that the read loop never touches this input's null demuxer.
  if (!sound) inputs[1].ended = true;

  const AVStream* picture = inputs[0].format->streams[inputs[0].stream];
  if (picture->codecpar->codec_id != AV_CODEC_ID_MPEG2VIDEO) {
    SetError(mpeg + " is not MPEG-2 video");
    return false;
  }
  AVRational rate = picture->avg_frame_rate.num > 0 ? picture->avg_frame_rate : picture->r_frame_rate;
  if (rate.num <= 0 || rate.den <= 0) {
    SetError(mpeg + " gives no frame rate");
    return false;
  }
  AVFormatContext* out = nullptr;
  int code = av.avformat_alloc_output_context2(&out, nullptr, d10 ? "mxf_d10" : "mxf", temp.c_str());
  if (code < 0 || out == nullptr) {
    SetError("no MXF muxer: " + AvErrorText(code));
    return false;
  }
  struct OutputHolder {
    // A reference, so the destructor sees the final `out`. avio_closep nulls pb, so the explicit
    // close near the end isn't repeated here.
    AVFormatContext*& out;
    ~OutputHolder() {
      if (out == nullptr) return;
      if (out->pb != nullptr) plat::Av().avio_closep(&out->pb);
      plat::Av().avformat_free_context(out);
    }
  } holder{out};

  AVStream* video = av.avformat_new_stream(out, nullptr);
  if (video == nullptr || av.avcodec_parameters_copy(video->codecpar, picture->codecpar) < 0) {
    SetError("out of memory");
    return false;
  }
  // Cleared so that the muxer picks its own tag; the source's may not suit MXF.
  video->codecpar->codec_tag = 0;
  // One tick is one frame, so the loop can use the frame count as timestamp: at 25 frames a
  // second, tick 50 is 2 seconds.
  video->time_base = AVRational{rate.den, rate.num};
  video->avg_frame_rate = rate;
  int64_t editUnitBytes = 0;
  if (d10) {
    // D-10 knows three bit rates; the stream's own (as its header states it) picks the
    // nearest, and every frame must fit the edit unit of that rate.
    const int64_t stated = picture->codecpar->bit_rate;
    // The search starts at the highest rate and moves only to a strictly nearer one: a stated
    // 45,000,000 stays at 50,000,000, while a stated 0 ends at 30,000,000.
    int64_t chosen = kMxfD10Rates[2];
    for (int64_t r : kMxfD10Rates)
      if (std::llabs(r - stated) < std::llabs(chosen - stated)) chosen = r;
    video->codecpar->bit_rate = chosen;
    // Bytes per frame, rounded down: 50,000,000 * 1001 / (8 * 30000) gives 208,541 at 30000/1001
    // frames a second.
    editUnitBytes = chosen * rate.den / (8 * int64_t(rate.num));
  }
  AVStream* audio = nullptr;
  if (sound) {
    const AVStream* source = inputs[1].format->streams[inputs[1].stream];
    audio = av.avformat_new_stream(out, nullptr);
    if (audio == nullptr || av.avcodec_parameters_copy(audio->codecpar, source->codecpar) < 0) {
      SetError("out of memory");
      return false;
    }
    audio->codecpar->codec_tag = 0;
    audio->time_base = AVRational{1, source->codecpar->sample_rate > 0 ? source->codecpar->sample_rate : 48000};
  }
  LogMessage("Activate Index Tables");
  if ((code = av.avio_open(&out->pb, temp.c_str(), AVIO_FLAG_WRITE)) < 0) {
    SetError("cannot write " + output + ": " + AvErrorText(code));
    return false;
  }
  if ((code = av.avformat_write_header(out, nullptr)) < 0) {
    SetError("the MXF muxer refuses the essence: " + AvErrorText(code));
    return false;
  }
  AVStream* targets[2] = {video, audio};
  // Both inputs are read in time order, so the muxer interleaves without holding more
  // than a frame or two of either.
  const auto read = [&](MxfWrapInput& in) {
    // Fills the one-packet look-ahead and does nothing while a packet waits. End of file is a
    // success with `pending` left false; packets of other streams are released and skipped.
    while (!in.pending && !in.ended) {
      const int got = av.av_read_frame(in.format, in.packet);
      if (got == AVERROR_EOF) {
        in.ended = true;
        break;
      }
      if (got < 0) {
        SetError("cannot read an input: " + AvErrorText(got));
        return false;
      }
      if (in.packet->stream_index != in.stream) {
        av.av_packet_unref(in.packet);
        continue;
      }
      if (in.packet->pos >= 0) in.position = in.packet->pos + in.packet->size;
      in.pending = true;
    }
    return true;
  };
  const auto seconds = [&](const MxfWrapInput& in, int index) {
    const AVStream* s = in.format->streams[in.stream];
    // The picture's clock is its frame count, not its timestamps: frame 50 at 25 frames a second
    // is 50 * 1 / 25 = 2.0 seconds.
    if (index == 0) return double(in.count) * rate.den / rate.num;
    const int64_t ts = in.packet->dts != AV_NOPTS_VALUE ? in.packet->dts : in.packet->pts;
    return ts != AV_NOPTS_VALUE ? double(ts) * s->time_base.num / s->time_base.den : 0.0;
  };
  for (;;) {
    if (m_cancel.load()) {
      SetError("the wrap was cancelled");
      return false;
    }
    if (!read(inputs[0]) || !read(inputs[1])) return false;
    int index = -1;
    // The earlier packet goes first and a tie goes to the picture. Once one input has ended the
    // other drains alone; with neither pending the loop ends.
    if (inputs[0].pending && inputs[1].pending)
      index = seconds(inputs[0], 0) <= seconds(inputs[1], 1) ? 0 : 1;
    else if (inputs[0].pending)
      index = 0;
    else if (inputs[1].pending)
      index = 1;
    if (index < 0) break;
    MxfWrapInput& in = inputs[index];
    AVPacket* p = in.packet;
    const AVStream* from = in.format->streams[in.stream];
    if (index == 0) {
      if (d10 && p->size > editUnitBytes) {
        SetError("frame " + std::to_string(in.count) + " of " + std::to_string(p->size) +
                 " bytes is larger than the D-10 frame of " + std::to_string(editUnitBytes));
        av.av_packet_unref(p);
        return false;
      }
      // Pictures follow one another a frame apart; a picture shown later than it is
      // decoded keeps its offset.
      int64_t offset = 0;
      // The gap in whole frames: with a time base of 1/90000 at 25 frames a second, 7200 ticks
      // give 7200 * 25 / 90000 = 2. A missing timestamp leaves 0.
      if (p->pts != AV_NOPTS_VALUE && p->dts != AV_NOPTS_VALUE && p->pts > p->dts)
        offset = std::llround(double(p->pts - p->dts) * from->time_base.num * rate.num /
                              (double(from->time_base.den) * rate.den));
      p->dts = in.count;
      p->pts = in.count + offset;
      p->duration = 1;
    } else {
      // Uses the target's time base as it stands after the header, since the muxer may have
      // changed it.
      av.av_packet_rescale_ts(p, from->time_base, targets[1]->time_base);
    }
    p->stream_index = targets[index]->index;
    p->pos = -1;
    ++in.count;
    in.pending = false;
    // The muxer takes over the packet's reference and leaves the packet blank, ready for the next
    // read into it.
    code = av.av_interleaved_write_frame(out, p);
    av.av_packet_unref(p);
    if (code < 0) {
      SetError("cannot write " + output + ": " + AvErrorText(code));
      return false;
    }
    m_bytesRead.store(inputs[0].position + inputs[1].position);
    m_frames.store(inputs[0].count);
  }
  if (inputs[0].count == 0) {
    SetError(mpeg + " holds no frame");
    return false;
  }
  if ((code = av.av_write_trailer(out)) < 0) {
    SetError("cannot finish " + output + ": " + AvErrorText(code));
    return false;
  }
  // pb keeps an earlier write error, and closing flushes the last buffered bytes; both are tested
  // before the file may replace the output.
  if (out->pb->error < 0) {
    SetError("cannot write " + output + ": " + AvErrorText(out->pb->error));
    return false;
  }
  if (av.avio_closep(&out->pb) < 0) {
    SetError("cannot write " + output);
    return false;
  }
  std::string why;
  if (!plat::ReplaceWithFile(temp, output, &why)) {
    SetError("cannot put the MXF in place: " + why);
    return false;
  }
  // Brings progress to 1 even if the last packet positions stopped short of the file sizes.
  m_bytesRead.store(m_bytesTotal);
  LogMessage("MxfWrapper: wrapped %lld frames into %s", (long long)inputs[0].count, output.c_str());
  return true;
}

bool MxfWrapper::IsFinished() { return !m_started.load() || !m_running.load(); }

bool MxfWrapper::HasFailed() { return m_failed.load(); }

double MxfWrapper::GetProgress() {
  if (!m_started.load() || m_bytesTotal <= 0) return 0.0;
  return std::clamp(double(m_bytesRead.load()) / double(m_bytesTotal), 0.0, 1.0);
}

void MxfWrapper::Cancel() {
  if (m_started.load()) m_cancel.store(true);
}

// Joins but leaves m_started set, so GetProgress still works afterwards. A second call skips the
// join and repeats the answer.
bool MxfWrapper::WaitTermination() {
  if (!m_started.load()) return false;
  LogMessage("Wait termination");
  if (m_worker.joinable()) m_worker.join();
  return !m_failed.load();
}

// The flags are lowered after the join because the worker reads m_cancel. m_failed, the error text
// and the frame count survive until the next wrap starts.
void MxfWrapper::Close() {
  if (!m_started.load()) return;
  LogMessage("MxfWrapper::Close");
  if (!IsFinished()) Cancel();
  if (m_worker.joinable()) m_worker.join();
  m_started.store(false);
  m_running.store(false);
  m_cancel.store(false);
}
