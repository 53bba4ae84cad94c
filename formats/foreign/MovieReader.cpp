/*
 * Opens a movie through FFmpeg, describes its streams, and delivers single pictures by frame
 * number in the pixel layout asked for. ConvertFrame is the widest route: it copies stored samples
 * when they already have that layout, and otherwise passes a frame from DecodeFrame to Convert.
 * DecodeFrame reads the sample directly when the index allows it, or else looks in a small cache,
 * decodes onward or seeks. m_position, m_drained and the cache describe where the sequential
 * decoder stands, so seeks, decodes and Close must keep them in step. Open comes first, and
 * failures leave their text in m_error.
 */
#include "formats/foreign/MovieReader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <thread>

#include "base/DFile.h"
#include "formats/foreign/AvDiagnostics.h"
#include "platform/AvLibraries.h"
#include "runtime/AppFolders.h"
#include "video/PixelConversion.h"

namespace {

// Bounds on what a file may ask of us.
constexpr int kMaxDimension = 8192;
// 67,108,864 bytes, which leaves the sample size and the margin added in ReadStoredFrame well
// inside 32 bits.
constexpr int64_t kMaxStoredSample = 64 << 20;
// The highest frame number is then 2,147,483,647, which still fits the int that the index lookup
// takes.
constexpr int64_t kMaxFrames = int64_t(1) << 31;
// Frames kept around the last request, and how far ahead decoding on beats a seek.
constexpr size_t kCacheFrames = 12;
constexpr int64_t kDecodeOnLimit = 30;
// Stands in when the file gives no usable rate. The frame count, NumberOf and SeekBefore must
// share it, or a seek would aim at a different frame from the one the numbering finds.
constexpr double kUnknownRate = 27.5;

// Takes the lowest byte first, so 0x31637661 becomes "avc1". Unprintable bytes turn into dots,
// which keeps a non-zero tag at four characters; a zero tag gives an empty string.
std::string FourCC(uint32_t tag) {
  if (tag == 0) return "";
  std::string text;
  for (int i = 0; i < 4; ++i) {
    const char c = char((tag >> (8 * i)) & 0xFF);
    text += (c >= 32 && c < 127) ? c : '.';
  }
  return text;
}

// The result decides in DescribeVideo whether samples may be read directly, and in ConvertFrame
// whether they can be copied undecoded. Tags are compared with case.
MovieCodecFamily FamilyOf(AVCodecID id, const std::string& tag, int height, AVPixelFormat pixels) {
  switch (id) {
    case AV_CODEC_ID_DVVIDEO:
      // The tag outranks the picture's shape. Without a known tag, 1,080 lines give DvcproHd, 576
      // lines of 4:2:2 give Dv50, and 576 lines of 4:2:0 give Dv25.
      if (tag == "dv5n" || tag == "dv5p") return MovieCodecFamily::Dv50;
      if (tag.rfind("dvh", 0) == 0) return MovieCodecFamily::DvcproHd;
      if (height >= 720) return MovieCodecFamily::DvcproHd;
      if (pixels == AV_PIX_FMT_YUV422P) return MovieCodecFamily::Dv50;
      return MovieCodecFamily::Dv25;
    case AV_CODEC_ID_MJPEG: return tag == "mjpa" ? MovieCodecFamily::MotionJpegA : MovieCodecFamily::Other;
    case AV_CODEC_ID_MPEG2VIDEO:
      if (tag.size() == 4 && tag[0] == 'm' && tag[1] == 'x') return MovieCodecFamily::MpegImx;
      return MovieCodecFamily::Mpeg2;
    case AV_CODEC_ID_H264: return MovieCodecFamily::H264;
    case AV_CODEC_ID_V210: return MovieCodecFamily::V210;
    case AV_CODEC_ID_RAWVIDEO:
      if (tag == "2vuy" || pixels == AV_PIX_FMT_UYVY422) return MovieCodecFamily::Uyvy8;
      return MovieCodecFamily::Raw;
    default: return MovieCodecFamily::Other;
  }
}

/// "HH:MM:SS:FF" (";" or "." before the frames for drop frame) as a frame count at the
/// nominal rate `fps`; false when it is not a timecode.
bool ParseTimecode(const char* text, int fps, int64_t* frame) {
  int h = 0, m = 0, s = 0, f = 0;
  char separator = 0;
  // All five fields must convert, the separator being one of them; the frames field must lie below
  // the rate, so "01:00:00:30" is refused at 30.
  if (fps <= 0 || std::sscanf(text, "%d:%d:%d%c%d", &h, &m, &s, &separator, &f) != 5) return false;
  if (h < 0 || h > 23 || m < 0 || m > 59 || s < 0 || s > 59 || f < 0 || f >= fps) return false;
  int64_t count = ((int64_t(h) * 60 + m) * 60 + s) * fps + f;
  if ((separator == ';' || separator == '.') && (fps == 30 || fps == 60)) {
    // Drop frame: two (four at 60) numbers are skipped each minute but every tenth.
    const int64_t drop = fps / 15;
    // "01:00:00;00" at 30 counts 108,000 numbers; 60 minutes less 6 tenth ones drop 2 each, 108 in
    // all, which leaves frame 107,892.
    const int64_t minutes = int64_t(h) * 60 + m;
    count -= drop * (minutes - minutes / 10);
  }
  *frame = count;
  return true;
}

}  // namespace

const char* MovieCodecFamilyName(MovieCodecFamily family) {
  switch (family) {
    case MovieCodecFamily::Dv25: return "DV25";
    case MovieCodecFamily::Dv50: return "DV50";
    case MovieCodecFamily::DvcproHd: return "DVCPRO HD";
    case MovieCodecFamily::MotionJpegA: return "Motion JPEG A";
    case MovieCodecFamily::MpegImx: return "MPEG IMX";
    case MovieCodecFamily::Uyvy8: return "Blackmagic 8 Bit (2Vuy)";
    case MovieCodecFamily::V210: return "Blackmagic 10 Bit";
    case MovieCodecFamily::Mpeg2: return "MPEG-2";
    case MovieCodecFamily::H264: return "H.264";
    case MovieCodecFamily::Raw: return "Uncompressed";
    case MovieCodecFamily::Other: break;
  }
  return "Other";
}

MovieReader::MovieReader() = default;

MovieReader::~MovieReader() { Close(); }

// Answers false so that a bool method can return it directly; methods that return pointers call it
// and then return null.
bool MovieReader::Fail(const std::string& text) {
  m_error = text;
  return false;
}

// Also clears up after an Open that stopped halfway, as the free functions accept null pointers.
// Frames and sample pointers handed out earlier are invalid afterwards. m_error is left alone, so
// a caller may close first and set its text after.
void MovieReader::Close() {
  if (m_format == nullptr && m_codec == nullptr && m_storedFrame == nullptr && m_sws == nullptr) return;
  const plat::AvFunctions& av = plat::Av();
  ClearCache();
  av.sws_freeContext(m_sws);
  m_sws = nullptr;
  m_swsSource = m_swsTarget = m_swsRange = -1;
  av.av_frame_free(&m_target);
  av.av_frame_free(&m_storedFrame);
  av.av_frame_free(&m_frame);
  av.av_packet_free(&m_packet);
  av.avcodec_free_context(&m_codec);
  av.avcodec_free_context(&m_storedCodec);
  av.avformat_close_input(&m_format);
  m_direct.reset();
  m_storedBlock.clear();
  m_video = -1;
  m_position = -1;
  m_sounds.clear();
  m_drained = false;
}

// Success does not promise pictures: a file without a decodable video stream opens with m_video at
// -1, and DecodeFrame and ConvertFrame then fail. Any earlier movie is closed first, even when the
// new path turns out to be unusable.
bool MovieReader::Open(const std::string& path) {
  Close();
  m_path = path;
  m_error.clear();
  const plat::AvFunctions& av = plat::Av();
  InstallAvLogCallback();
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return Fail("cannot open " + path + ": not a regular file");
  m_fileSize = int64_t(std::filesystem::file_size(path, ec));
  int r = av.avformat_open_input(&m_format, path.c_str(), nullptr, nullptr);
  if (r < 0) {
    // FFmpeg frees the context itself when the open fails, so there is nothing left to close.
    m_format = nullptr;
    return Fail("cannot open " + path + ": " + AvErrorText(r));
  }
  r = av.avformat_find_stream_info(m_format, nullptr);
  if (r < 0) {
    Close();
    return Fail("cannot read the streams of " + path + ": " + AvErrorText(r));
  }
  for (unsigned i = 0; i < m_format->nb_streams; ++i) {
    const AVCodecParameters* p = m_format->streams[i]->codecpar;
    if (p->codec_type != AVMEDIA_TYPE_AUDIO) continue;
    MovieSoundStream sound;
    sound.index = int(i);
    sound.channels = p->ch_layout.nb_channels;
    sound.rate = p->sample_rate;
    sound.bits = p->bits_per_coded_sample;
    sound.codec = av.avcodec_get_name(p->codec_id);
    // Streams without channels or a rate are left out, so a place in m_sounds is not a stream
    // number; `index` keeps the container's own.
    if (sound.channels > 0 && sound.rate > 0) m_sounds.push_back(sound);
  }
  const AVCodec* decoder = nullptr;
  m_video = av.av_find_best_stream(m_format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
  if (m_video < 0 || decoder == nullptr) {
    m_video = -1;
    DescribeTimecode();
    m_duration = m_format->duration > 0 ? double(m_format->duration) / AV_TIME_BASE : 0.0;
    return true;  // sound only: the importers refuse it, the sound readers take it
  }
  const AVCodecParameters* p = m_format->streams[m_video]->codecpar;
  // The limit also keeps later int arithmetic in range: 8,192 x 8,192 pixels at 4 bytes are
  // 268,435,456 bytes.
  if (p->width <= 0 || p->height <= 0 || p->width > kMaxDimension || p->height > kMaxDimension) {
    // Built before Close, because `p` points into the format context that Close frees.
    const std::string size = std::to_string(p->width) + "x" + std::to_string(p->height);
    Close();
    return Fail("the picture size of " + path + " (" + size + ") is not supported");
  }
  m_codec = av.avcodec_alloc_context3(decoder);
  m_packet = av.av_packet_alloc();
  m_frame = av.av_frame_alloc();
  if (m_codec == nullptr || m_packet == nullptr || m_frame == nullptr) {
    Close();
    return Fail("out of memory");
  }
  av.avcodec_parameters_to_context(m_codec, p);
  // Slices, not frames, in parallel: frame threads hold pictures back, which every seek
  // then waits for.
  m_codec->thread_count = 0;
  m_codec->thread_type = FF_THREAD_SLICE;
  r = av.avcodec_open2(m_codec, decoder, nullptr);
  if (r < 0) {
    Close();
    return Fail(std::string("cannot open the ") + decoder->name + " decoder: " + AvErrorText(r));
  }
  DescribeVideo();
  DescribeTimecode();
  return true;
}

// The order matters: the rate and duration feed the frame count, the tag and height feed the
// family, and the count and family together decide whether samples can be read directly.
void MovieReader::DescribeVideo() {
  const plat::AvFunctions& av = plat::Av();
  AVStream* stream = m_format->streams[m_video];
  const AVCodecParameters* p = stream->codecpar;
  m_width = p->width;
  m_height = p->height;
  AVRational rate = stream->avg_frame_rate;
  if (rate.num <= 0 || rate.den <= 0) rate = stream->r_frame_rate;
  // A rate of 1,000 or more, such as a 90000/1 clock in place of a frame rate, is not taken over.
  if (rate.num > 0 && rate.den > 0 && double(rate.num) / rate.den < 1000.0) {
    m_rateNum = rate.num;
    m_rateDen = rate.den;
  }
  // Subtracted in NumberOf and added back in SeekBefore, so frame 0 is the stream's start even
  // when its timestamps begin later.
  m_startPts = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
  if (stream->duration > 0 && stream->time_base.den > 0)
    m_duration = double(stream->duration) * stream->time_base.num / stream->time_base.den;
  else if (m_format->duration > 0)
    m_duration = double(m_format->duration) / AV_TIME_BASE;
  const double fps = IsRateKnown() ? Rate() : kUnknownRate;
  // The container's own count wins. Otherwise 10 seconds at 30000/1001 make 299.7, rounded to 300
  // frames.
  m_frameCount = stream->nb_frames > 0 ? stream->nb_frames : int64_t(m_duration * fps + 0.5);
  m_frameCount = std::clamp<int64_t>(m_frameCount, 0, kMaxFrames);
  m_codecTag = FourCC(p->codec_tag);
  m_codecName = av.avcodec_get_name(p->codec_id);
  m_family = FamilyOf(p->codec_id, m_codecTag, m_height, AVPixelFormat(p->format));

  // One index entry per picture, with its place in the file: every sample's duration
  // tells whether the rate varies, and the sample can be read directly.
  const int entries = av.avformat_index_get_entries_count(stream);
  int64_t step = -1;
  // Direct reading needs an entry for each frame number, as the number is used as the index
  // position. One entry without a valid place in the file rules it out for the whole movie.
  bool placed = entries > 0 && entries == m_frameCount;
  for (int i = 0; i < entries; ++i) {
    const AVIndexEntry* e = av.avformat_index_get_entry(stream, i);
    if (e == nullptr) {
      placed = false;
      break;
    }
    if (e->pos < 0 || e->size <= 0 || e->size > kMaxStoredSample || e->pos + e->size > m_fileSize) placed = false;
    if (i + 1 < entries && entries == m_frameCount) {
      const AVIndexEntry* next = av.avformat_index_get_entry(stream, i + 1);
      if (next != nullptr) {
        // The first difference sets the step and any other marks the rate as variable: times 0, 1,
        // 2, 4 give steps 1, 1, 2.
        const int64_t d = next->timestamp - e->timestamp;
        if (step < 0) step = d;
        else if (d != step) m_variableRate = true;
      }
    }
  }
  // FFmpeg's QuickTime reader has a name that lists several formats, hence the search for a part
  // of it.
  const bool mov = std::strstr(m_format->iformat->name, "mov") != nullptr;
  // Pictures of the listed families decode without their neighbours, so a lone sample is enough.
  // MPEG-2 and H.264 pictures may refer to others and have to go through the sequential decoder.
  switch (m_family) {
    case MovieCodecFamily::Dv50:
    case MovieCodecFamily::DvcproHd:
    case MovieCodecFamily::MotionJpegA:
    case MovieCodecFamily::MpegImx:
    case MovieCodecFamily::Uyvy8:
    case MovieCodecFamily::V210: m_canReadStored = mov && placed; break;
    default: m_canReadStored = false; break;
  }
}

// Looks at the video stream first, then at the other streams in order, then at the file's own
// metadata. It needs the rate, so for a movie with pictures it runs after DescribeVideo. A text
// that does not parse is ignored without an error.
void MovieReader::DescribeTimecode() {
  const plat::AvFunctions& av = plat::Av();
  const AVDictionaryEntry* tc = nullptr;
  if (m_video >= 0) tc = av.av_dict_get(m_format->streams[m_video]->metadata, "timecode", nullptr, 0);
  for (unsigned i = 0; tc == nullptr && i < m_format->nb_streams; ++i)
    tc = av.av_dict_get(m_format->streams[i]->metadata, "timecode", nullptr, 0);
  if (tc == nullptr) tc = av.av_dict_get(m_format->metadata, "timecode", nullptr, 0);
  if (tc == nullptr || tc->value == nullptr) return;
  // Timecode counts at the nominal rate: 29.97 rounds to 30, and 25 serves when the rate is
  // unknown.
  const int fps = int(std::lround(IsRateKnown() ? Rate() : 25.0));
  int64_t frame = 0;
  if (!ParseTimecode(tc->value, fps, &frame)) return;
  m_hasTimecode = true;
  m_timecodeFrame = frame;
  m_timecodeText = tc->value;
}

std::string MovieReader::FormatName() const {
  return m_format != nullptr && m_format->iformat != nullptr ? m_format->iformat->name : "";
}

// Turns a timestamp into a frame number by rounding to the nearest: 7,200 ticks of 1/90000 after
// the start are 0.08 seconds, which is frame 2 at 25 per second. A picture without any timestamp
// is taken to follow m_position.
int64_t MovieReader::NumberOf(const AVFrame* frame) const {
  const AVStream* stream = m_format->streams[m_video];
  int64_t ts = frame->best_effort_timestamp;
  if (ts == AV_NOPTS_VALUE) ts = frame->pts;
  if (ts == AV_NOPTS_VALUE) return m_position + 1;
  const double seconds = double(ts - m_startPts) * stream->time_base.num / stream->time_base.den;
  const double fps = IsRateKnown() ? Rate() : kUnknownRate;
  return int64_t(std::floor(fps * seconds + 0.5));
}

const AVFrame* MovieReader::FromCache(int64_t n) const {
  for (const Cached& c : m_cache)
    if (c.number == n) return c.frame;
  return nullptr;
}

// The clone shares the picture's data by reference, so m_frame can be reused by the decoder
// without a copy of the pixels. The oldest entry goes first once there are more than 12, whatever
// its number; a number already held keeps its place in the queue.
void MovieReader::Remember(int64_t number, const AVFrame* frame) {
  if (FromCache(number) != nullptr) return;
  AVFrame* copy = plat::Av().av_frame_clone(frame);
  if (copy == nullptr) return;
  m_cache.push_back({number, copy});
  while (m_cache.size() > kCacheFrames) {
    plat::Av().av_frame_free(&m_cache.front().frame);
    m_cache.pop_front();
  }
}

void MovieReader::ClearCache() {
  for (Cached& c : m_cache) plat::Av().av_frame_free(&c.frame);
  m_cache.clear();
}

// Leaves the next picture in m_frame and returns 0; 1 means the stream has ended, -1 an error with
// m_error set. The decoder is asked first and fed one video packet when it wants input, since one
// packet need not yield one picture.
int MovieReader::DecodeNext() {
  const plat::AvFunctions& av = plat::Av();
  for (;;) {
    const int r = av.avcodec_receive_frame(m_codec, m_frame);
    if (r == 0) return 0;
    if (r == AVERROR_EOF) return 1;
    if (r != AVERROR(EAGAIN)) {
      m_error = "cannot decode " + m_path + ": " + AvErrorText(r);
      return -1;
    }
    if (m_drained) return 1;
    for (;;) {
      const int rr = av.av_read_frame(m_format, m_packet);
      if (rr < 0) {
        // The null packet makes the decoder give up the pictures it still holds back. A read error
        // is treated like the end of the file here, so those pictures are still delivered.
        av.avcodec_send_packet(m_codec, nullptr);
        m_drained = true;
        break;
      }
      if (m_packet->stream_index != m_video) {
        av.av_packet_unref(m_packet);
        continue;
      }
      const int s = av.avcodec_send_packet(m_codec, m_packet);
      av.av_packet_unref(m_packet);
      // A damaged packet is passed over: the frames after it may still decode.
      if (s < 0 && s != AVERROR(EAGAIN) && s != AVERROR_INVALIDDATA) {
        m_error = "cannot decode " + m_path + ": " + AvErrorText(s);
        return -1;
      }
      break;
    }
  }
}

// For frame 250 at 25 per second the attempts aim at 10, 9, 8, 6 and 2 seconds, and from the sixth
// on at the start. Afterwards m_position is -1: where the reader landed is known once a picture
// has been decoded.
bool MovieReader::SeekBefore(int64_t n, int attempt) {
  const plat::AvFunctions& av = plat::Av();
  const AVStream* stream = m_format->streams[m_video];
  const double fps = IsRateKnown() ? Rate() : kUnknownRate;
  // Each further attempt starts further back: 0, 1, 2, 4, 8 seconds, then the start.
  double seconds = double(n) / fps - (attempt == 0 ? 0.0 : double(1 << (attempt - 1)));
  if (attempt > 4 || seconds < 0) seconds = 0;
  // Seconds become stream ticks: 2 seconds at 1/90000 are 180,000 ticks past the start.
  const int64_t ts = m_startPts + int64_t(seconds * stream->time_base.den / stream->time_base.num);
  ++m_seeks;
  int r = -1;
  // The start of the file is found by position where the container allows it: a
  // timestamp search may land after the first picture.
  const std::string name = m_format->iformat->name;
  const bool searched = name == "mpeg" || name == "mpegts" || name == "mpegvideo" || name == "dv";
  if (seconds <= 0 && searched) r = av.av_seek_frame(m_format, -1, 0, AVSEEK_FLAG_BYTE);
  if (r < 0) r = av.av_seek_frame(m_format, m_video, ts, AVSEEK_FLAG_BACKWARD);
  // Last resort: the stream's start, accepting a picture that is not a key frame.
  if (r < 0) r = av.av_seek_frame(m_format, m_video, m_startPts, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY);
  // Pictures and references from the old place must not mix with the new one. The flush also takes
  // the decoder out of its drained state, hence the reset of m_drained.
  av.avcodec_flush_buffers(m_codec);
  m_drained = false;
  m_position = -1;
  if (r < 0) return Fail("cannot seek in " + m_path + ": " + AvErrorText(r));
  return true;
}

// The frame returned stays the reader's property: a cached one lives until it is pushed out or the
// movie is closed, a stored one until the next stored decode. Callers must use it before asking
// for more frames.
const AVFrame* MovieReader::DecodeFrame(int64_t n) {
  if (m_video < 0) {
    Fail(m_path + " has no pictures");
    return nullptr;
  }
  if (n < 0 || n >= m_frameCount) {
    Fail("frame " + std::to_string(n) + " is outside the movie (0 to " + std::to_string(m_frameCount - 1) + ")");
    return nullptr;
  }
  if (m_canReadStored) return DecodeStored(n);
  if (const AVFrame* cached = FromCache(n)) return cached;

  int attempt = 0;
  bool afterSeek = false;
  // From position 100, frame 130 is reached by decoding on, while 131 and any uncached frame up to
  // 100 need a seek.
  if (!(m_position >= 0 && n > m_position && n - m_position <= kDecodeOnLimit)) {
    if (!SeekBefore(n, attempt)) return nullptr;
    afterSeek = true;
  }
  // Number of the last picture accepted by this call. After a seek it is -1 until one arrives,
  // which is how the tests below tell a bad landing from a gap or the end.
  int64_t previous = m_position;
  for (;;) {
    const int r = DecodeNext();
    if (r < 0) return nullptr;
    if (r == 1 && afterSeek && previous < 0) {
      // The seek landed past the last key frame: start further back.
      if (++attempt > 6 || !SeekBefore(n, attempt)) {
        if (attempt > 6) Fail("frame " + std::to_string(n) + " of " + m_path + " cannot be reached");
        return nullptr;
      }
      continue;
    }
    if (r == 1) {
      // The file ends before frame n: its last picture stands for the frames it lacks.
      if (previous >= 0 && previous < n && FromCache(previous) != nullptr) {
        ++m_repeats;
        return FromCache(previous);
      }
      Fail("frame " + std::to_string(n) + " of " + m_path + " cannot be decoded");
      return nullptr;
    }
    // After a seek, pictures before the first key frame lack their references.
    if (afterSeek && previous < 0 && !m_frame->key_frame) continue;
    const int64_t number = NumberOf(m_frame);
    if (number > n && (afterSeek && previous < 0)) {
      // The seek landed after the frame: start further back.
      if (++attempt > 6) {
        Fail("frame " + std::to_string(n) + " of " + m_path + " cannot be reached");
        return nullptr;
      }
      if (!SeekBefore(n, attempt)) return nullptr;
      previous = -1;
      continue;
    }
    // Numbers must rise, or m_position would move backwards.
    if (number <= previous) continue;  // a duplicate time: keep the first picture
    // Pictures on the way to n are kept too, so stepping back a few frames can be answered without
    // a seek.
    Remember(number, m_frame);
    m_position = number;
    if (number == n) return FromCache(n);
    // If pictures 10 and 13 follow each other, a request for 11 returns 10. Picture 13 is already
    // cached and m_position stands at 13.
    if (number > n) {
      // A gap: frame n repeats the picture before it.
      const AVFrame* before = previous >= 0 ? FromCache(previous) : nullptr;
      if (before == nullptr) return FromCache(number);
      ++m_repeats;
      return before;
    }
    previous = number;
  }
}

// The pointer returned leads into m_storedBlock and holds until the next call or Close. The index
// entry is checked again here, so the read does not rest on the check made at opening.
const uint8_t* MovieReader::ReadStoredFrame(int64_t n, int64_t* size) {
  if (!m_canReadStored) {
    Fail(m_path + " has no directly readable samples");
    return nullptr;
  }
  if (n < 0 || n >= m_frameCount) {
    Fail("frame " + std::to_string(n) + " is outside the movie (0 to " + std::to_string(m_frameCount - 1) + ")");
    return nullptr;
  }
  const AVIndexEntry* e = plat::Av().avformat_index_get_entry(m_format->streams[m_video], int(n));
  if (e == nullptr || e->pos < 0 || e->size <= 0 || e->size > kMaxStoredSample || e->pos + e->size > m_fileSize) {
    Fail("sample " + std::to_string(n) + " of " + m_path + " lies outside the file");
    return nullptr;
  }
  if (!m_direct) {
    m_direct = std::make_unique<DFile>();
    if (!m_direct->Open(NativeToProgramPath(m_path).c_str(), 0x11, true)) {
      m_direct.reset();
      Fail("cannot open " + m_path + " for direct reads");
      return nullptr;
    }
  }
  const uint32_t count = uint32_t(e->size);
  // Widening a read to 512-byte boundaries adds at most 511 bytes at each end, which 2,048 covers.
  // The further 512 in the block leave room to move its start to an aligned address.
  const size_t capacity = size_t(count) + 2048;
  if (m_storedBlock.size() < capacity + 512) m_storedBlock.resize(capacity + 512);
  uint8_t* aligned = m_storedBlock.data();
  // An address 16 past a boundary moves up by 496; the outer remainder keeps an aligned one from
  // moving by 512.
  aligned += (512 - reinterpret_cast<uintptr_t>(aligned) % 512) % 512;
  uint32_t offset = 0;
  const uint32_t got = m_direct->ReadAligned(aligned, uint32_t(capacity), 512, e->pos, count, &offset);
  if (got < count) {
    Fail("ReadNonAlignedUnbuffered returned " + std::to_string(got));
    return nullptr;
  }
  *size = count;
  return aligned + offset;
}

// Uses a decoder context of its own, so direct reads leave m_codec, m_position and the cache
// untouched. It is made on first use and kept until Close. The frame returned is overwritten by
// the next call.
const AVFrame* MovieReader::DecodeStored(int64_t n) {
  const plat::AvFunctions& av = plat::Av();
  int64_t size = 0;
  const uint8_t* data = ReadStoredFrame(n, &size);
  if (data == nullptr) return nullptr;
  if (m_storedCodec == nullptr) {
    const AVCodec* decoder = av.avcodec_find_decoder(m_format->streams[m_video]->codecpar->codec_id);
    m_storedCodec = decoder != nullptr ? av.avcodec_alloc_context3(decoder) : nullptr;
    m_storedFrame = av.av_frame_alloc();
    if (m_storedCodec == nullptr || m_storedFrame == nullptr) {
      Fail("out of memory");
      return nullptr;
    }
    av.avcodec_parameters_to_context(m_storedCodec, m_format->streams[m_video]->codecpar);
    // One picture in, the same picture out: slices only, no frame delay.
    m_storedCodec->thread_count = 0;
    m_storedCodec->thread_type = FF_THREAD_SLICE;
    const int r = av.avcodec_open2(m_storedCodec, decoder, nullptr);
    if (r < 0) {
      av.avcodec_free_context(&m_storedCodec);
      Fail("cannot open the decoder: " + AvErrorText(r));
      return nullptr;
    }
  }
  AVPacket* packet = av.av_packet_alloc();
  // The sample is copied because av_new_packet adds the zeroed padding that FFmpeg decoders need
  // after the data.
  if (packet == nullptr || av.av_new_packet(packet, int(size)) < 0) {
    av.av_packet_free(&packet);
    Fail("out of memory");
    return nullptr;
  }
  std::memcpy(packet->data, data, size_t(size));
  packet->flags |= AV_PKT_FLAG_KEY;
  int r = av.avcodec_send_packet(m_storedCodec, packet);
  av.av_packet_free(&packet);
  if (r >= 0) r = av.avcodec_receive_frame(m_storedCodec, m_storedFrame);
  if (r < 0) {
    Fail("frame " + std::to_string(n) + " of " + m_path + " cannot be decoded: " + AvErrorText(r));
    // Clears what the failed picture left behind, so the next sample starts afresh.
    av.avcodec_flush_buffers(m_storedCodec);
    return nullptr;
  }
  return m_storedFrame;
}

// `pitch` is the byte distance between destination rows and may exceed the row itself; `capacity`
// must cover the full pitch on every row, the last included.
bool MovieReader::ConvertFrame(int64_t n, MoviePixelFormat format, uint8_t* destination, int64_t capacity,
                               int pitch) {
  const int bytes = format == kMovieBgr24 ? 3 : format == kMovieBgra ? 4 : 2;
  // A 1,920-pixel row takes 5,760 bytes as BGR24, 7,680 as BGRA and 3,840 as UYVY.
  const int rowBytes = format == kMovie10Bit ? CalculateYUV422Pitch(m_width, 10) : m_width * bytes;
  if (m_video < 0) return Fail(m_path + " has no pictures");
  if (pitch < rowBytes || int64_t(pitch) * m_height > capacity)
    return Fail("the destination is too small for a " + std::to_string(m_width) + "x" + std::to_string(m_height) +
                " frame");

  // The stored samples already are the layout asked for.
  const bool storedUyvy = m_canReadStored && m_family == MovieCodecFamily::Uyvy8 && format == kMovieUyvy;
  const bool stored10 = m_canReadStored && m_family == MovieCodecFamily::V210 && format == kMovie10Bit;
  if (storedUyvy || stored10) {
    int64_t size = 0;
    const uint8_t* data = ReadStoredFrame(n, &size);
    if (data == nullptr) return false;
    // 10-bit rows are stored in blocks of 48 pixels and 128 bytes: 1,280 pixels round up to 27
    // blocks, or 3,456 bytes. Rows are copied one by one because the destination's pitch may
    // differ.
    const int64_t stride = storedUyvy ? int64_t(m_width) * 2 : int64_t((m_width + 47) / 48) * 128;
    if (stride * m_height > size) return Fail("sample " + std::to_string(n) + " of " + m_path + " is too short");
    for (int y = 0; y < m_height; ++y)
      std::memcpy(destination + int64_t(y) * pitch, data + y * stride, size_t(rowBytes));
    return true;
  }
  if (format == kMovie10Bit) {
    // From 8-bit 4:2:2.
    const int uyvyPitch = m_width * 2;
    m_scratch.resize(size_t(uyvyPitch) * m_height);
    // Calls itself once at most, as the UYVY request does not enter this branch again.
    if (!ConvertFrame(n, kMovieUyvy, m_scratch.data(), int64_t(m_scratch.size()), uyvyPitch)) return false;
    ConvertYUV422To10Bit(uyvyPitch, m_width, m_height, m_scratch.data(), destination, pitch, 0);
    return true;
  }

  const AVFrame* frame = DecodeFrame(n);
  if (frame == nullptr) return false;
  // The converter and the destination check are both built on the size found at opening, so a
  // picture of another size cannot be passed on.
  if (frame->width != m_width || frame->height != m_height)
    return Fail("frame " + std::to_string(n) + " of " + m_path + " changes the picture size");
  const AVPixelFormat target = format == kMovieBgr24 ? AV_PIX_FMT_BGR24
                               : format == kMovieBgra ? AV_PIX_FMT_BGRA
                                                      : AV_PIX_FMT_UYVY422;
  return Convert(frame, target, destination, capacity, pitch);
}

// Setting up a converter is costly, so it is kept while the source format, target and range stay
// the same, and rebuilt when one of them changes.
bool MovieReader::Convert(const AVFrame* frame, int target, uint8_t* destination, int64_t capacity, int pitch) {
  const plat::AvFunctions& av = plat::Av();
  const int fullRange = frame->color_range == AVCOL_RANGE_JPEG ? 1 : 0;
  if (m_sws == nullptr || m_swsSource != frame->format || m_swsTarget != target || m_swsRange != fullRange) {
    av.sws_freeContext(m_sws);
    // Forgotten before the rebuild, so a failure below cannot leave the old settings standing for
    // a converter that is gone.
    m_swsSource = m_swsTarget = m_swsRange = -1;
    // Rows are converted in slices on several threads; each slice gives the bytes the
    // whole picture in one piece would.
    const int threads = int(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
    m_sws = av.sws_alloc_context();
    const bool set = m_sws != nullptr && av.av_opt_set_int(m_sws, "srcw", m_width, 0) >= 0 &&
                     av.av_opt_set_int(m_sws, "srch", m_height, 0) >= 0 &&
                     av.av_opt_set_int(m_sws, "src_format", frame->format, 0) >= 0 &&
                     av.av_opt_set_int(m_sws, "dstw", m_width, 0) >= 0 &&
                     av.av_opt_set_int(m_sws, "dsth", m_height, 0) >= 0 &&
                     av.av_opt_set_int(m_sws, "dst_format", target, 0) >= 0 &&
                     av.av_opt_set_int(m_sws, "sws_flags", SWS_BICUBIC, 0) >= 0 &&
                     av.av_opt_set_int(m_sws, "threads", threads, 0) >= 0;
    if (!set || av.sws_init_context(m_sws, nullptr, nullptr) < 0) {
      av.sws_freeContext(m_sws);
      m_sws = nullptr;
      return Fail("cannot convert the pictures of " + m_path);
    }
    if (target != AV_PIX_FMT_UYVY422) {
      // Pictures of 720 lines and more are BT.709, the rest BT.601.
      const int* matrix = av.sws_getCoefficients(m_height >= 720 ? SWS_CS_ITU709 : SWS_CS_ITU601);
      // RGB comes out in full range whatever the source has; brightness 0 with contrast and
      // saturation at 65,536, which is 1.0 in 16.16 fixed point, leave the picture's levels
      // unadjusted.
      av.sws_setColorspaceDetails(m_sws, matrix, fullRange, matrix, 1, 0, 1 << 16, 1 << 16);
    }
    m_swsSource = frame->format;
    m_swsTarget = target;
    m_swsRange = fullRange;
  }
  if (m_target == nullptr && (m_target = av.av_frame_alloc()) == nullptr) return Fail("out of memory");
  // The caller's memory, lent for this call (the converter must not allocate its own).
  m_target->buf[0] = av.av_buffer_create(destination, size_t(capacity), [](void*, uint8_t*) {}, nullptr, 0);
  if (m_target->buf[0] == nullptr) return Fail("out of memory");
  m_target->format = target;
  m_target->width = m_width;
  m_target->height = m_height;
  m_target->data[0] = destination;
  m_target->linesize[0] = pitch;
  const int r = av.sws_scale_frame(m_sws, m_target, frame);
  // Comes before the result is checked, so the destination is let go on failure too and m_target
  // is ready for the next call.
  av.av_frame_unref(m_target);
  if (r < 0) return Fail("cannot convert frame of " + m_path + ": " + AvErrorText(r));
  return true;
}
