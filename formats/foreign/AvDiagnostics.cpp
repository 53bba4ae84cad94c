/*
 * Turns libav's error codes, stream parameters and log messages into text for the program's log.
 * DescribeMovieStreams builds the lines and DumpMovieStreams only logs them, so both show the same
 * text. Calls into libav go through the function table that plat::Av() returns. The log callback
 * runs whenever libav reports something, once it has been installed.
 */
#include "formats/foreign/AvDiagnostics.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "base/Log.h"
#include "platform/AvLibraries.h"

namespace {

const char kDashes[] = "-------------------------------------------------------------------";

// Text beyond 511 characters is cut, since vsnprintf never writes past the buffer and always
// terminates it.
std::string Format(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

void LogFromAv(void* object, int level, const char* format, va_list args) {
  // libav's level numbers grow as messages matter less, so anything above the warning level is
  // informational or debug output.
  if (level > AV_LOG_WARNING) return;
  // Each line is formatted into 256 characters; a longer message is cut there.
  char line[256];
  // A fresh 1 for each message asks libav to put the name of the reporting context in front of it.
  int prefix = 1;
  va_list copy;
  // Formatting uses up an argument list, so it works on a copy and leaves the caller's list
  // usable.
  va_copy(copy, args);
  plat::Av().av_log_format_line2(object, level, format, copy, line, sizeof line, &prefix);
  va_end(copy);
  // Trailing line breaks are removed, and a message made of nothing else is not logged.
  std::string text(line);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  if (!text.empty()) LogMessage("libav: %s", text.c_str());
}

}  // namespace

std::string AvErrorText(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  // av_strerror answers below 0 for a code it does not know; the text then becomes the number
  // itself, such as "error 12345".
  if (plat::Av().av_strerror(code, text, sizeof text) < 0) std::snprintf(text, sizeof text, "error %d", code);
  return text;
}

// The negative code is printed as its unsigned bit pattern: -5 appears as fffffffb.
void LogAvFailure(int code) { LogMessage("HRESULT %8.8x %.200s", unsigned(code), AvErrorText(code).c_str()); }

std::vector<std::string> DescribeMovieStreams(const AVFormatContext* format) {
  std::vector<std::string> lines;
  // A null context gives no lines, so DumpMovieStreams then logs just its two dash lines.
  if (format == nullptr) return lines;
  const plat::AvFunctions& av = plat::Av();
  lines.push_back(Format("Filter: %.256s", format->iformat != nullptr ? format->iformat->name : "?"));
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    const AVStream* s = format->streams[i];
    const AVCodecParameters* p = s->codecpar;
    const char* kind = p->codec_type == AVMEDIA_TYPE_VIDEO   ? "Video"
                       : p->codec_type == AVMEDIA_TYPE_AUDIO ? "Audio"
                       : p->codec_type == AVMEDIA_TYPE_DATA  ? "Data"
                                                             : "Other";
    lines.push_back(Format("%d: %s %s", int(i), kind, av.avcodec_get_name(p->codec_id)));
    const uint32_t tag = p->codec_tag;
    if (p->codec_type == AVMEDIA_TYPE_VIDEO) {
      lines.push_back(Format("              Height %d", p->height));
      lines.push_back(Format("              Width %d", p->width));
      // The format field is a pixel format for video and a sample format for audio. A negative
      // value means it is not known, and the name lookup is skipped.
      const char* pixels = p->format >= 0 ? av.av_get_pix_fmt_name(AVPixelFormat(p->format)) : nullptr;
      lines.push_back(Format("              Pixels %s", pixels != nullptr ? pixels : "unknown"));
      if (tag != 0) {
        // The tag keeps its first character in the lowest byte: 0x34363248 reads "H264". The fifth
        // byte ends the string.
        const char c[5] = {char(tag & 0xFF), char((tag >> 8) & 0xFF), char((tag >> 16) & 0xFF), char(tag >> 24), 0};
        lines.push_back(Format("              Compress %8.8x (%4.4s)", tag, c));
      }
      lines.push_back(Format("              Rate %d/%d", s->avg_frame_rate.num, s->avg_frame_rate.den));
    } else if (p->codec_type == AVMEDIA_TYPE_AUDIO) {
      const char* samples = p->format >= 0 ? av.av_get_sample_fmt_name(AVSampleFormat(p->format)) : nullptr;
      lines.push_back(Format("              Channels %d", p->ch_layout.nb_channels));
      lines.push_back(Format("              Rate %d", p->sample_rate));
      lines.push_back(Format("              Samples %s", samples != nullptr ? samples : "unknown"));
    }
  }
  return lines;
}

void DumpMovieStreams(const AVFormatContext* format) {
  LogMessage("%s", kDashes);
  for (const std::string& line : DescribeMovieStreams(format)) LogMessage("%s", line.c_str());
  LogMessage("%s", kDashes);
}

void InstallAvLogCallback() {
  // call_once lets several readers, even on different threads, ask for the callback while it is
  // set a single time.
  static std::once_flag once;
  std::call_once(once, [] { plat::Av().av_log_set_callback(LogFromAv); });
}
