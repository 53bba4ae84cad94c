/*
 * Writes a QuickTime movie by steering a MovieWriter through three states: open, begun and closed.
 * Tracks are added while the movie is open; the first frame, the first block of sound or Close
 * then calls Begin, which fixes the track list. Close finishes the file, and only after that may
 * MakeStreaming copy its packets, without coding them again, into a second file. A static table
 * turns the caller's codec code into encoder settings, and Fail keeps the first message for
 * LastError.
 */
#include "formats/foreign/QuickTimeFileWriter.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <cstring>

#include "base/Log.h"
#include "formats/foreign/AvDiagnostics.h"
#include "formats/foreign/VAVExportDataSink.h"
#include "platform/AvLibraries.h"
#include "platform/ReplaceFile.h"

namespace {

/// The codecs of the list, by their QuickTime codes.
struct QuickTimeWriterCodec {
  uint32_t code;
  const char* name;
  const char* encoder;
  const char* pixels;  // "" : chosen by the picture size
  uint32_t tag;        // stored code (0: the muxer's own, which follows the DV flavour)
  bool lossless;
  bool quality;
  const char* option;
  const char* value;
};

// mjpa and jpeg use the same encoder and pixels and differ only in the stored tag. The order here
// is also the order of GetCompressorList.
constexpr QuickTimeWriterCodec kQuickTimeWriterCodecs[] = {
    {QuickTimeCode("2vuy"), "Component Video - CCIR-601 uyvy", "rawvideo", "uyvy422", MovieTag("2vuy"), true, false,
     "", ""},
    {QuickTimeCode("mjpa"), "Motion JPEG A", "mjpeg", "yuvj422p", MovieTag("mjpa"), false, true, "", ""},
    {QuickTimeCode("jpeg"), "Photo - JPEG", "mjpeg", "yuvj422p", MovieTag("jpeg"), false, true, "", ""},
    {QuickTimeCode("dvc "), "DV - NTSC/PAL", "dvvideo", "", 0, false, false, "", ""},
    {QuickTimeCode("dv5p"), "DVCPRO50 - PAL/NTSC", "dvvideo", "yuv422p", 0, false, false, "", ""},
    {QuickTimeCode("apch"), "Apple ProRes 422 (HQ)", "prores_ks", "yuv422p10le", MovieTag("apch"), false, false,
     "profile", "hq"},
};

const QuickTimeWriterCodec* FindQuickTimeCodec(uint32_t code) {
  for (const QuickTimeWriterCodec& c : kQuickTimeWriterCodecs)
    if (c.code == code) return &c;
  return nullptr;
}

/// The export layout of a QuickTime source pixel format; -1 for others.
int32_t QuickTimeSourceLayout(uint32_t pixelFormat) {
  // CreateVideoTrack derives the bits per pixel from these numbers, so a new layout needs an entry
  // there too.
  if (pixelFormat == QuickTimeCode("2vuy")) return 0;
  if (pixelFormat == QuickTimeCode("24BG")) return 5;
  if (pixelFormat == QuickTimeCode("BGRA")) return 6;
  return -1;
}

/// Copies the movie at `source` into `target` (a file of our own) with the movie header
/// before the media data; false with `error` set when it was not written completely.
bool CopyMovieWithHeaderFirst(const std::string& source, const std::string& target, std::string& error) {
  const plat::AvFunctions& av = plat::Av();
  AVFormatContext* in = nullptr;
  AVFormatContext* out = nullptr;
  AVPacket* packet = av.av_packet_alloc();
  AVDictionary* options = nullptr;
  bool ok = packet != nullptr;
  int code = 0;
  // Only the first failure is kept, because ok is false afterwards; the steps below test ok, so
  // the rest is skipped down to the clean-up. A value of 0 means there is no library code to add.
  const auto fail = [&](const char* what, int value) {
    if (ok) error = std::string(what) + (value < 0 ? ": " + AvErrorText(value) : std::string());
    ok = false;
  };
  if (ok && (code = av.avformat_open_input(&in, source.c_str(), nullptr, nullptr)) < 0) fail("cannot read the movie", code);
  if (ok && (code = av.avformat_alloc_output_context2(&out, nullptr, "mov", target.c_str())) < 0) fail("no muxer", code);
  // Streams are created in input order, so a packet's stream index is valid on both sides.
  for (unsigned i = 0; ok && i < in->nb_streams; ++i) {
    AVStream* s = av.avformat_new_stream(out, nullptr);
    if (s == nullptr || av.avcodec_parameters_copy(s->codecpar, in->streams[i]->codecpar) < 0) {
      fail("out of memory", 0);
      break;
    }
    s->time_base = in->streams[i]->time_base;
    s->avg_frame_rate = in->streams[i]->avg_frame_rate;
    s->r_frame_rate = in->streams[i]->r_frame_rate;
  }
  if (ok && (code = av.avio_open(&out->pb, target.c_str(), AVIO_FLAG_WRITE)) < 0) fail("cannot write", code);
  if (ok) {
    // faststart makes the muxer move the header in a second pass during av_write_trailer, so the
    // file is not complete until that call succeeds.
    av.av_dict_set(&options, "movflags", "faststart", 0);
    if ((code = av.avformat_write_header(out, &options)) < 0) fail("the muxer refuses the streams", code);
  }
  while (ok) {
    code = av.av_read_frame(in, packet);
    if (code == AVERROR_EOF) break;
    if (code < 0) {
      fail("cannot read the movie", code);
      break;
    }
    const unsigned index = unsigned(packet->stream_index);
    // A stream that turns up only while reading has no counterpart in the output, so its packets
    // are dropped.
    if (index < out->nb_streams) {
      // The muxer may have replaced the time base when it wrote the header: a stamp of 1001 at
      // 1/30000 becomes 2002 at 1/60000.
      av.av_packet_rescale_ts(packet, in->streams[index]->time_base, out->streams[index]->time_base);
      // The byte position belongs to the input file and means nothing in the output.
      packet->pos = -1;
      code = av.av_interleaved_write_frame(out, packet);
      if (code < 0) fail("cannot write", code);
    }
    // Needed for dropped packets; av_interleaved_write_frame has already taken over the reference
    // of a written one.
    av.av_packet_unref(packet);
  }
  if (ok && (code = av.av_write_trailer(out)) < 0) fail("cannot finish the streaming movie", code);
  if (ok && out->pb != nullptr && out->pb->error < 0) fail("cannot write", out->pb->error);
  // The close stands before the test of ok, so the file is closed after a failure too. It comes
  // before avformat_free_context, which does not close it, and its result counts because closing
  // flushes the last bytes.
  if (out != nullptr && out->pb != nullptr && av.avio_closep(&out->pb) < 0 && ok) fail("cannot write", 0);
  if (out != nullptr) av.avformat_free_context(out);
  if (in != nullptr) av.avformat_close_input(&in);
  av.av_dict_free(&options);
  if (packet != nullptr) av.av_packet_free(&packet);
  return ok;
}

}  // namespace

QuickTimeFileWriter::QuickTimeFileWriter() = default;

QuickTimeFileWriter::~QuickTimeFileWriter() { m_writer.Discard(); }

// Keeps the first message since Open, with the writer's own detail, so that follow-on failures do
// not hide the cause. The false result lets callers fail in one statement.
bool QuickTimeFileWriter::Fail(const char* message) {
  LogMessage("%s", message);
  if (m_error.empty()) {
    m_error = message;
    const std::string detail = m_writer.LastError();
    if (!detail.empty()) m_error += ": " + detail;
  }
  return false;
}

bool QuickTimeFileWriter::Open(const std::string& path) {
  if (!IsInitialised())
    return Fail("QuickTimeFileWriter::Open - Unable to create a new quicktime file as quicktime wasn't setup");
  // Drops an earlier movie and clears its flags, so one object can write several in turn.
  m_writer.Discard();
  m_error.clear();
  m_path = path;
  m_open = m_begun = m_closed = m_videoTrack = m_soundTrack = false;
  m_frameIndex = 0;
  m_frameRate = 0.0;
  if (!m_writer.Open(path, "mov")) return Fail("\nQuickTimeFileWriter::Open - Failed to create file");
  m_open = true;
  return true;
}

bool QuickTimeFileWriter::CreateVideoTrack(uint32_t codecType, int32_t quality, int32_t keyFrameInterval,
                                           uint32_t pixelFormat, double frameRate, const QuickTimeRect& rect) {
  if (!m_open || m_begun) return false;
  m_frameRate = frameRate;
  m_frameRect = rect;
  // The time scale is the rate's own: every frame lasts exactly its share of a second.
  const FrameRate exact = VAVExportDataSink::ExactRate(frameRate);
  m_videoTimeScale = exact.GetNumerator();
  m_frameDuration = exact.GetDenominator();
  const QuickTimeWriterCodec* codec = FindQuickTimeCodec(codecType);
  if (codec == nullptr) return Fail("QuickTimeFileWriter::CreateVideoTrack - Failed in ICMCompressionSessionCreate");
  const int32_t layout = QuickTimeSourceLayout(pixelFormat);
  if (layout < 0) return Fail("QuickTimeFileWriter::CreateVideoTrack - Failed in ICMCompressionSessionCreate");
  MovieVideoSettings video;
  video.encoder = codec->encoder;
  video.pixels = codec->pixels;
  // Only the dvc entry leaves this empty: 480 lines take 4:1:1, any other height 4:2:0.
  if (video.pixels.empty()) video.pixels = rect.bottom == 480 ? "yuv411p" : "yuv420p";
  video.tag = codec->tag;
  video.width = rect.right;
  video.height = rect.bottom;
  video.rate = exact;
  video.sourceFormat = layout;
  // Maps 0 to 1023 onto 0.0 to 1.0, so 512 gives about 0.5; values outside are clamped, and codecs
  // without a quality keep the setting's default.
  if (codec->quality) video.quality = std::clamp(double(quality) / kMaxQuality, 0.0, 1.0);
  video.keyFrameInterval = std::max(keyFrameInterval, 1);
  video.optionName = codec->option;
  video.optionValue = codec->value;
  if (!m_writer.AddVideo(video))
    return Fail("QuickTimeFileWriter::CreateVideoTrack - Failed in ICMCompressionSessionCreate");
  m_sourceBits = layout == 0 ? 16 : layout == 5 ? 24 : 32;
  m_videoTrack = true;
  m_frameIndex = 0;
  return true;
}

// Called before each frame and block of sound but acts once. It waits until then because the
// header has to describe all the tracks.
bool QuickTimeFileWriter::Begin() {
  if (m_begun) return true;
  if (!m_writer.Begin()) return Fail("QuickTimeFileWriter::Close - the movie header cannot be written");
  m_begun = true;
  return true;
}

bool QuickTimeFileWriter::CompressNextFrame(const uint8_t* data, int32_t bitsPerPixel) {
  if (!m_videoTrack)
    return Fail(
        "QuickTimeFileWriter::CompressNextFrame - You need to call CreateVideoTrack before you can add a frame");
  // Checked before Begin, so a refused frame does not itself start the movie and tracks can still
  // be added.
  if (data == nullptr || bitsPerPixel != m_sourceBits)
    return Fail("QuickTimeFileWriter::CompressNextFrame - Failed in CVPixelBufferPoolCreatePixelBuffer");
  if (!Begin()) return false;
  const int32_t line = m_frameRect.right * (bitsPerPixel / 8);
  if (!m_writer.WriteVideo(data, line)) {
    LogMessage("QuickTimeFileWriter::CompressNextFrame - Failed in ICMCompressionSessionEncodeFrame. Error = %d", -1);
    return Fail("QuickTimeFileWriter::CompressNextFrame - Failed in ICMCompressionSessionEncodeFrame");
  }
  ++m_frameIndex;
  return true;
}

// Writes nothing and leaves the track flag set, since Close still needs it to know that the movie
// has a track.
bool QuickTimeFileWriter::CloseVideoTrack() {
  if (!m_videoTrack) {
    LogMessage("QuickTimeFileWriter::CloseVideoTrack - Failed to end media edits");
    return false;
  }
  return true;
}

bool QuickTimeFileWriter::CreateSoundTrack(int32_t sampleRate, int32_t channels, bool compress) {
  if (!m_open) return false;
  if (m_begun)
    return Fail("QuickTimeFileWriter::CreateSoundTrack - Failed to create the new sound track (frames were written)");
  m_sampleRate = sampleRate;
  m_bytesPerSample = 2;
  m_channels = channels;
  m_compressAudio = compress;
  MovieAudioSettings audio;
  audio.encoder = compress ? "pcm_mulaw" : "pcm_s16le";
  audio.tag = compress ? MovieTag("ulaw") : MovieTag("sowt");
  audio.rate = sampleRate;
  audio.channels = channels;
  if (!m_writer.AddAudio(audio))
    return Fail("QuickTimeFileWriter::CreateSoundTrack - Failed to create the new sound track");
  m_soundTrack = true;
  return true;
}

bool QuickTimeFileWriter::WriteSamples(const int16_t* data, int64_t frames) {
  if (!m_soundTrack) return Fail("QuickTimeFileWriter::WriteSamples - Failed to add media sample");
  if (!Begin()) return false;
  if (!m_writer.WriteAudio(data, frames)) return Fail("QuickTimeFileWriter::WriteSamples - Failed to add media sample");
  return true;
}

bool QuickTimeFileWriter::CloseSoundTrack() {
  if (!m_soundTrack) {
    LogMessage("QuickTimeFileWriter::CloseSoundTrack - Failed to add sound media to track");
    return false;
  }
  return true;
}

bool QuickTimeFileWriter::Close() {
  if (!m_open) return false;
  // Cleared first, so a second Close answers false and a failed one cannot be repeated.
  m_open = false;
  if (!m_videoTrack && !m_soundTrack) {
    m_writer.Discard();
    return Fail("QuickTimeFileWriter::Close - the movie has no track");
  }
  if (!Begin()) {
    m_writer.Discard();
    return false;
  }
  if (!m_writer.Finish()) return Fail("QuickTimeFileWriter::Close - the movie could not be finished");
  m_closed = true;
  return true;
}

bool QuickTimeFileWriter::MakeStreaming() {
  if (!m_closed) return Fail("QuickTimeFileWriter::MakeStreaming - the movie was not finished");
  const std::string temp = MovieWriter::MakeTempBeside(m_path);
  if (temp.empty()) return Fail("QuickTimeFileWriter::MakeStreaming - cannot create the streaming file");
  std::string why;
  // The finished movie is only read here; it is replaced after the whole copy has succeeded.
  if (!CopyMovieWithHeaderFirst(m_path, temp, why)) {
    ::unlink(temp.c_str());
    const std::string text = "QuickTimeFileWriter::MakeStreaming - " + why + "; the movie stays as it was";
    return Fail(text.c_str());
  }
  if (!plat::ReplaceWithFile(temp, m_path, &why)) {
    const std::string text = "QuickTimeFileWriter::MakeStreaming - " + why;
    return Fail(text.c_str());
  }
  return true;
}

// Returns the last index, not the count: six usable encoders give 5, and none gives -1, the same
// answer as a null table. The table needs room for up to kMaxCompressors entries.
int32_t QuickTimeFileWriter::GetCompressorList(QuickTimeCompressorEntry* table) {
  if (table == nullptr) return -1;
  int32_t count = 0;
  for (const QuickTimeWriterCodec& c : kQuickTimeWriterCodecs) {
    if (count >= kMaxCompressors) break;
    // Codecs that cannot be encoded for mov are left out, so an index in the result may differ
    // from the one in the codec table.
    if (!MovieWriter::CanEncode("mov", c.encoder)) continue;
    QuickTimeCompressorEntry& e = table[count++];
    e = QuickTimeCompressorEntry();
    e.codecType = c.code;
    std::snprintf(e.name, sizeof e.name, "%s", c.name);
    e.lossless = c.lossless ? 1 : 0;
  }
  return count - 1;
}

void QuickTimeFileWriter::Discard() {
  m_writer.Discard();
  // With these cleared, Close and MakeStreaming refuse until a new movie reaches those states.
  m_open = m_begun = m_closed = false;
}
