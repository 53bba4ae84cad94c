#include "formats/project/Aes31Writer.h"

#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "base/Log.h"
#include "platform/DriveTable.h"
#include "platform/ReplaceFile.h"
#include "platform/WinText.h"
#include "runtime/FrameRate.h"
#include "runtime/TimeDomain.h"
#include "runtime/VUI.h"

namespace {

struct RateEntry {
  int32_t low, high;  // the rate truncated to whole hertz
  const char* name;
  char separator;
  int64_t numerator, denominator;  // the exact rate the separator stands for
};
constexpr RateEntry kRates[] = {
    {48000, 48000, "S48000", '/', 48000, 1},         {47952, 47953, "S47952", '-', 48000000, 1001},
    {48048, 48048, "S48048", '+', 48048000, 1000},   {46080, 46080, "S46080", '<', 1152000, 25},
    {50000, 50000, "S50000", '>', 1200000, 24},      {44100, 44100, "S44100", '|', 44100, 1},
    {44055, 44056, "S44055", '~', 44100000, 1001},   {44144, 44144, "S44144", '^', 44144100, 1000},
    {42336, 42336, "S42336", '[', 1058400, 25},      {45937, 45938, "S45937", ']', 1102500, 24},
    {32000, 32000, "S32000", '=', 32000, 1},         {31968, 31968, "S31968", '\'', 32000000, 1001},
    {32032, 32032, "S32032", '"', 32032000, 1000},   {30720, 30720, "S30720", '(', 768000, 25},
    {33333, 33333, "S33333", ')', 800000, 24},       {96000, 96000, "S96000", '*', 96000, 1},
    {95904, 95904, "S95904", '&', 96000000, 1001},   {96096, 96096, "S96096", '#', 96096000, 1000},
    {92160, 92160, "S92160", '{', 2304000, 25},      {100000, 100000, "S100000", '}', 2400000, 24},
    {88200, 88200, "S88200", '@', 88200, 1},         {88111, 88112, "S88111", '?', 88200000, 1001},
    {88288, 88288, "S88288", '$', 88288200, 1000},   {84672, 84672, "S84672", '`', 2116800, 25},
    {91875, 91875, "S91875", '!', 2205000, 24},
};

const RateEntry* FindRate(double rate) {
  if (!std::isfinite(rate) || rate < 0 || rate > 1e7) return nullptr;
  const int32_t whole = int32_t(rate);
  for (const RateEntry& r : kRates) {
    if (whole >= r.low && whole <= r.high) return &r;
  }
  return nullptr;
}

std::string Native(const std::u16string& path) { return plat::DriveTable::Get().ToNative(path); }

std::string Utf8(const std::u16string& text) { return plat::Utf16ToUtf8(text); }

/// A version-4 GUID from the system's random source, as 8-4-4-4-12 upper-case digits.
std::string NewGuidText() {
  uint8_t b[16];
  size_t got = 0;
  while (got < sizeof b) {
    const ssize_t n = ::getrandom(b + got, sizeof b - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return "12345678-1234-1234-1234-1234567890AB";
    got += size_t(n);
  }
  b[6] = uint8_t((b[6] & 0x0f) | 0x40);
  b[8] = uint8_t((b[8] & 0x3f) | 0x80);
  char text[40];
  std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[0],
                b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
  return text;
}

std::string TodayUtc() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  ::gmtime_r(&now, &parts);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &parts);
  return text;
}

/// Rounds top / bottom (bottom > 0) to the nearest integer, halves up.
int64_t RoundDiv(__int128 top, __int128 bottom) {
  const __int128 twice = 2 * top + bottom;
  __int128 q = twice / (2 * bottom);
  if (twice % (2 * bottom) != 0 && twice < 0) --q;
  return int64_t(q);
}

__int128 FloorDiv(__int128 top, __int128 bottom) {
  __int128 q = top / bottom;
  if (top % bottom != 0 && top < 0) --q;
  return q;
}

constexpr const char* kSourceComment[] = {
    "/* ----------------------------------------------------------------------------------",
    "  File - (F) Filename",
    "          unique_identifier                  start_timecode      file_duration   _  _",
    "  Tape - (T) Tapename",
    "          tape_origin      file_origin   tape_channel  file_channel",
    "----------------------------------------------------------------------------------  */",
};
constexpr const char* kEventComment[] = {
    "/* ----------------------------------------------------------------------------------",
    "         (Cut)  I File_Index  Source_channel  track",
    "               Source_offset     Start_timecode    End_timecode  Status",
    "         (Infade)      Duration      Type _ _ _ _ _ _",
    "         (Outfade)     Duration      Type _ _ _ _ _ _",
    "         (Xfade)  PrvClip   Start_Time         End_Time         I SrcIdx   Source_Offset",
    "         (Rem)  NAME   clipname",
    "----------------------------------------------------------------------------------  */",
};

/// The shape of a fade: the straight line, or a curve through its level at the middle.
std::string AesFadeShape(int32_t level) {
  if (level == -60) return "LIN _ _ _ _ _ _";
  char text[64];
  std::snprintf(text, sizeof text, "CURVE 0.0 %.1f 0.0 _ _ _", double(level));
  return text;
}

}  // namespace

Aes31Writer::Aes31Writer() = default;

Aes31Writer::~Aes31Writer() {
  if (m_file != nullptr) {
    std::fclose(m_file);
    ::unlink(m_written.c_str());
  }
}

void Aes31Writer::Write(const std::string& text) {
  if (m_file == nullptr) return;
  if (!text.empty() && std::fwrite(text.data(), 1, text.size(), m_file) != text.size()) m_failed = true;
}

void Aes31Writer::NewLine(int depth) {
  std::string text = "\r\n";
  for (int i = 0; i < depth; ++i) text += "   ";
  Write(text);
}

void Aes31Writer::Padded(const char* keyword, int width, const std::string& value) {
  std::string text = keyword;
  if (int(text.size()) < width) text.append(size_t(width) - text.size(), ' ');
  Write(text + value);
}

bool Aes31Writer::Ready(const char* what) const {
  if (m_file != nullptr) return true;
  LogMessage("Aes31Writer::%s - the list is not open", what);
  return false;
}

bool Aes31Writer::Open(const char16_t* path) {
  if (m_file != nullptr || path == nullptr) return false;
  const std::u16string program = path;
  m_target = Native(program);
  const size_t slash = program.find_last_of(u"\\/");
  m_folder = slash == std::u16string::npos ? std::u16string() : program.substr(0, slash + 1);
  std::u16string name = slash == std::u16string::npos ? program : program.substr(slash + 1);
  const size_t dot = name.find_last_of(u'.');
  if (dot != std::u16string::npos) name.resize(dot);
  if (name.size() > 255) name.resize(255);
  for (char16_t& c : name) {
    if (c < 32 || std::u16string_view(u"\\/:*?\"<>|").find(c) != std::u16string_view::npos) c = u'_';
  }
  m_baseName = name;

  std::error_code ec;
  const std::string destination = m_target.empty() ? std::string() : plat::ReplaceDestination(m_target);
  if (destination.empty() || (std::filesystem::exists(destination, ec) &&
                              !std::filesystem::is_regular_file(destination, ec))) {
    LogMessage("Couldn't open file %s", Utf8(program).c_str());
    return false;
  }
  const std::filesystem::path folder = std::filesystem::path(destination).parent_path();
  m_written = (folder.empty() ? std::string(".") : folder.string()) + "/.adl-XXXXXX";
  const int fd = ::mkstemp(m_written.data());
  if (fd >= 0) {
    // A new list is readable as any new file is, not only by its owner as a temporary.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
  }
  if (fd < 0 || (m_file = ::fdopen(fd, "wb")) == nullptr) {
    if (fd >= 0) {
      ::close(fd);
      ::unlink(m_written.c_str());
    }
    LogMessage("Couldn't open file %s", Utf8(program).c_str());
    return false;
  }
  const std::string media = (folder.empty() ? std::string(".") : folder.string()) + "/Aes Audio";
  if (!std::filesystem::is_directory(media, ec)) {
    std::filesystem::create_directory(media, ec);
    if (!std::filesystem::is_directory(media, ec)) {
      LogMessage("Could not create directory %s", media.c_str());
      UserMessage(u"Unable to create Aes Audio directory");
      std::fclose(m_file);
      m_file = nullptr;
      ::unlink(m_written.c_str());
      return false;
    }
  }
  m_failed = false;
  m_sequenceWritten = false;
  m_sources = m_entries = 0;
  m_track = 1;
  Write("<ADL>");
  m_depth = 1;
  return !m_failed;
}

bool Aes31Writer::WriteVersion(const char* creator, int32_t major, int32_t build) {
  if (!Ready("WriteVersion")) return false;
  NewLine(1);
  Write("<VERSION>");
  NewLine(2);
  Padded("(ADL_ID)", kVersionColumn, "\"06,64,43,52,01,01,01,04,01,02,03,04,\"");
  NewLine(2);
  Padded("(ADL_UID)", kVersionColumn, NewGuidText());
  NewLine(2);
  Padded("(VER_ADL_VERSION)", kVersionColumn, "01.01.00.00.03");
  NewLine(2);
  Padded("(VER_CREATOR)", kVersionColumn, std::string("\"") + (creator != nullptr ? creator : "") + "\"");
  NewLine(2);
  char version[64];
  std::snprintf(version, sizeof version, "%2.2d.%2.2d.00.00.%2.2d", int(major), 0, int(build));
  Padded("(VER_CRTR)", kVersionColumn, version);
  NewLine(1);
  Write("</VERSION>");
  return !m_failed;
}

bool Aes31Writer::WriteProjectAndSequence(std::string title, const std::string& notes, const std::string& originator,
                                          double sampleRate, int32_t rateCode, bool dropFrame) {
  if (!Ready("WriteProjectAndSequence")) return false;
  const RateEntry* rate = FindRate(sampleRate);
  if (rate == nullptr) {
    // Positions are samples at the project's rate: a list at another rate would put
    // every event in the wrong place.
    LogMessage("Aes31Writer::WriteProjectAndSequence - sample rate %f is not supported", sampleRate);
    UserMessage(u"Sample rate %d is not supported by AES31.", int(std::isfinite(sampleRate) ? sampleRate : 0));
    m_failed = true;
    return false;
  }
  switch (rateCode) {
    case 0: m_fps = 24; m_pullDown = false; break;
    case 1: m_fps = 25; m_pullDown = false; break;
    case 2:
    case 3: m_fps = 30; m_pullDown = true; break;
    case 4: m_fps = 30; m_pullDown = false; break;
    case 5: m_fps = 24; m_pullDown = true; break;
    default:
      UserMessage(u"Frame Rate is not compatible.. defaulting to PAL(25fps)");
      m_fps = 25;
      m_pullDown = false;
      dropFrame = false;
  }
  // Only the 30 frame rates count frames with drops.
  m_dropFrame = dropFrame && m_fps == 30;
  m_frameSeparator = m_fps == 24 ? (m_pullDown ? '-' : '=') : m_fps == 25 ? '.' : (m_pullDown ? ':' : '|');
  m_dropSeparator = m_dropFrame ? ',' : '.';
  m_rateSeparator = rate->separator;
  m_rateNumerator = rate->numerator;
  m_rateDenominator = rate->denominator;

  for (char& c : title) {
    if (c == '"') c = '\'';
  }
  NewLine(1);
  Write("<PROJECT>");
  NewLine(2);
  Padded("(PROJ_TITLE)", kProjectColumn, "\"" + title + "\"");
  NewLine(2);
  Padded("(PROJ_ORIGINATOR)", kProjectColumn, "\"" + originator + "\"");
  NewLine(2);
  Padded("(PROJ_CREATE_DATE)", kProjectColumn, TodayUtc());
  NewLine(2);
  Padded("(PROJ_NOTES)", kProjectColumn, "\"" + notes + "\"");
  NewLine(2);
  Padded("(PROJ_CLIENT_DATA)", kProjectColumn, "\"------------\"");
  NewLine(1);
  Write("</PROJECT>");

  NewLine(1);
  Write("<SEQUENCE>");
  NewLine(2);
  Padded("(SEQ_TITLE)", kProjectColumn, "\"" + title + "\"");
  NewLine(2);
  Padded("(SEQ_SAMPLE_RATE)", kProjectColumn, rate->name);
  NewLine(2);
  Padded("(SEQ_FRAME_RATE)", kProjectColumn, m_fps == 24 ? "24" : m_fps == 25 ? "25" : "30");
  NewLine(2);
  Padded("(SEQ_ADL_LEVEL)", kProjectColumn, "1");
  NewLine(2);
  Padded("(SEQ_CLEAN)", kProjectColumn, "TRUE");
  NewLine(2);
  Padded("(SEQ_SORT)", kProjectColumn, "0");
  NewLine(2);
  Padded("(SEQ_MULTICHAN)", kProjectColumn, "FALSE");
  NewLine(2);
  Padded("(SEQ_DEST_START)", kProjectColumn, TimecodeOfSamples(0));
  NewLine(1);
  Write("</SEQUENCE>");
  m_sequenceWritten = true;
  return !m_failed;
}

bool Aes31Writer::WriteProjectAndSequenceForRateCode(int32_t frameRateCode, const std::string& title,
                                                     const std::string& notes, bool dropFrame, double sampleRate) {
  int32_t code = -1;
  switch (frameRateCode) {
    case kFrc2398: code = 5; break;
    case kFrc24: code = 0; break;
    case kFrc25: code = 1; break;
    case kFrc2997DF:
    case kFrc2997ND: code = 2; break;
    case kFrc30DF:
    case kFrc30ND: code = 4; break;
    default:
      LogMessage("Illegal rate");
      return false;
  }
  return WriteProjectAndSequence(title, notes, "Tarvex User", sampleRate, code, dropFrame);
}

bool Aes31Writer::BeginSourceIndex() {
  if (!Ready("BeginSourceIndex")) return false;
  if (m_sources != 0) return true;
  NewLine(1);
  NewLine(1);
  for (size_t i = 0; i < std::size(kSourceComment); ++i) {
    Write(kSourceComment[i]);
    Write("\r\n");
  }
  Write("\r\n<SOURCE_INDEX>");
  m_depth = 2;
  return !m_failed;
}

int32_t Aes31Writer::AddSource(const std::u16string& path, const SAMPLE64& start, const SAMPLE64& duration,
                               const std::string& identifier, const std::string* tapeName) {
  if (!Ready("AddSource")) return 0;
  const int32_t index = ++m_sources;
  char number[16];
  std::snprintf(number, sizeof number, "%04d", int(index));
  NewLine(m_depth);
  Write(std::string("(Index)  ") + number);
  NewLine(m_depth + 1);
  Write("(F)  " + MakeFileUrl(path, true, false));
  NewLine(m_depth + 1);
  const std::string startText = GetTCString(start);
  const std::string durationText = GetTCString(duration);
  Write((identifier.empty() ? std::string("_") : identifier) + "   " + startText + "   " + durationText + " _ _");
  if (tapeName != nullptr) {
    NewLine(m_depth + 1);
    const std::string one = TimecodeOfSamples(1);
    Write("(T)  \"" + *tapeName + "\"   " + one + "   " + startText + "   1   1   ");
  }
  return m_failed ? 0 : index;
}

bool Aes31Writer::EndSourceIndex() {
  if (!Ready("EndSourceIndex")) return false;
  m_depth = 1;
  NewLine(m_depth);
  Write("</SOURCE_INDEX>");
  return !m_failed;
}

bool Aes31Writer::BeginEventList() {
  if (!Ready("BeginEventList")) return false;
  NewLine(1);
  Write("\r\n\r\n");
  for (size_t i = 0; i < std::size(kEventComment); ++i) {
    if (i != 0) Write("\r\n");
    Write(kEventComment[i]);
  }
  Write("\r\n\r\n");
  NewLine(1);
  Write("<EVENT_LIST>");
  m_depth = 2;
  return !m_failed;
}

bool Aes31Writer::AddEntry(Aes31Event& event) {
  if (!Ready("AddEntry")) return false;
  const int d = m_depth;
  const int32_t number = ++m_entries;
  char text[96];
  std::snprintf(text, sizeof text, "(Entry)  %04d", int(number));
  NewLine(d);
  Write(text);
  std::snprintf(text, sizeof text, "(Cut)  I %04d  %d  %d   ", int(event.sourceIndex), int(event.sourceChannel + 1),
                int(m_track));
  NewLine(d + 1);
  Write(text);

  const SAMPLE64 start = event.destinationStart - event.fadeIn;
  const SAMPLE64 offset = event.sourceOffset - event.fadeIn;
  const SAMPLE64 end = start + (event.length + event.fadeIn + event.fadeOut);
  if (event.destinationStart.IsUndefined() || event.sourceOffset.IsUndefined() || event.fadeIn.IsUndefined() ||
      event.length.IsUndefined() || event.fadeOut.IsUndefined()) {
    LogMessage("Aes31Writer::AddEntry - entry %d has an undefined time", int(number));
    m_failed = true;
  }
  NewLine(d + 3);
  Write(std::string(GetTCString(offset)) + "    ");
  Write(std::string(GetTCString(start)) + "    ");
  Write(std::string(GetTCString(end)) + " _");
  if (event.fadeIn.IsDefined() && event.fadeIn.GetPtu() > 0) {
    NewLine(d + 1);
    Write(std::string("(Infade)   ") + GetTCString(event.fadeIn) + "   " + AesFadeShape(event.fadeInLevel));
  }
  if (event.fadeOut.IsDefined() && event.fadeOut.GetPtu() > 0) {
    NewLine(d + 1);
    Write(std::string("(Outfade)   ") + GetTCString(event.fadeOut) + "   " + AesFadeShape(event.fadeOutLevel));
  }
  if (event.crossfade.IsDefined() && event.crossfade.GetPtu() > 0) {
    std::snprintf(text, sizeof text, "(Xfade)   %04d    ", int(number - 1));
    NewLine(d + 1);
    Write(text);
    Write(std::string(GetTCString(start)) + "   ");
    Write(std::string(GetTCString(start + event.crossfade)) + " _ _ _");
  }
  if (event.gain != 1.0f) {
    const double dB = event.gain > 0 ? 20.0 * std::log10(double(event.gain)) : -1000.0;
    std::snprintf(text, sizeof text, "(Gain)   _   %+4.3f", std::isfinite(dB) ? dB : -1000.0);
    NewLine(d + 1);
    Write(text);
  }
  for (char& c : event.name) {
    if (c == '"') c = ' ';
  }
  NewLine(d + 1);
  Write("(Rem) NAME \"" + event.name + "\"");
  return !m_failed;
}

bool Aes31Writer::EndEventList() {
  if (!Ready("EndEventList")) return false;
  NewLine(m_depth);
  Write("</EVENT_LIST>");
  m_depth = 1;
  return !m_failed;
}

bool Aes31Writer::Close() {
  if (!Ready("Close")) return false;
  m_depth = 0;
  Write("\r\n</ADL>");
  bool ok = !m_failed && m_sequenceWritten;
  if (std::fflush(m_file) != 0 || ::fsync(::fileno(m_file)) != 0) ok = false;
  if (std::fclose(m_file) != 0) ok = false;
  m_file = nullptr;
  if (!ok) {
    ::unlink(m_written.c_str());
    LogMessage("Aes31Writer::Close - the list %s was not written", m_target.c_str());
    return false;
  }
  std::string error;
  if (!plat::ReplaceWithFile(m_written, m_target, &error)) {
    LogMessage("Aes31Writer::Close - %s", error.c_str());
    return false;
  }
  return true;
}

int64_t Aes31Writer::Samples(const SAMPLE64& time) const {
  // Program time to samples at the sequence's rate, to the nearest sample.
  return RoundDiv(__int128(time.GetPtu()) * m_rateNumerator, __int128(kPtuPerSecond) * m_rateDenominator);
}

std::string Aes31Writer::TimecodeOfSamples(int64_t samples) const {
  // The exact inverse of the reader's position formula:
  //   samples = ((frames x rate / fps) + offset) x factor, factor 1.001 for pulled-down rates,
  // so the text reads back to the same sample whenever one exists.
  if (samples < 0) samples = 0;
  const __int128 fn = m_pullDown ? 1001 : 1, fd = m_pullDown ? 1000 : 1;
  const __int128 fps = m_fps, n = m_rateNumerator, d = m_rateDenominator;
  const __int128 count = FloorDiv(__int128(samples) * fd * fps * d, fn * n);
  const auto position = [&](__int128 frames, __int128 offset) {
    return RoundDiv((frames * n + offset * fps * d) * fn, fps * d * fd);
  };
  __int128 offset = FloorDiv(__int128(samples) * fd * fps * d - count * n * fn, fn * fps * d);
  for (const __int128 candidate : {offset, offset + 1, offset - 1, offset + 2}) {
    if (candidate >= 0 && position(count, candidate) == samples) {
      offset = candidate;
      break;
    }
  }
  if (offset < 0) offset = 0;
  if (offset > 9999) offset = 9999;
  int64_t frames = int64_t(count);
  if (m_dropFrame) {
    // Frame numbers to drop-frame labels: two labels skipped each minute but every tenth.
    const int64_t perTen = int64_t(m_fps) * 600 - 18, perMinute = int64_t(m_fps) * 60 - 2;
    const int64_t tens = frames / perTen, rest = frames % perTen;
    frames += 18 * tens + (rest < 2 ? 0 : 2 * ((rest - 2) / perMinute));
  }
  const int64_t f = frames % m_fps, totalSeconds = frames / m_fps;
  const int64_t h = totalSeconds / 3600 % 100, m = totalSeconds / 60 % 60, s = totalSeconds % 60;
  char text[32];
  std::snprintf(text, sizeof text, "%02d%c%02d%c%02d%c%02d%c%04d", int(h), m_frameSeparator, int(m), m_frameSeparator,
                int(s), m_dropSeparator, int(f), m_rateSeparator, int(offset));
  return text;
}

const char* Aes31Writer::GetTCString(const SAMPLE64& time) {
  int64_t samples = 0;
  if (time.IsUndefined()) {
    LogMessage("Aes31Writer::GetTCString - sent a -1");
    m_failed = true;
  } else {
    samples = Samples(time);
  }
  const std::string text = TimecodeOfSamples(samples);
  std::snprintf(m_timecode, sizeof m_timecode, "%s", text.c_str());
  return m_timecode;
}

std::string Aes31Writer::MakeFileUrl(const std::u16string& path, bool quoted, bool escapeSpaces) {
  std::string text;
  if (path.compare(0, 4, u"URL:") == 0) {
    text = Utf8(path);
  } else {
    std::u16string drive, rest = path;
    const bool unc = path.size() >= 2 && path[0] == u'\\' && path[1] == u'\\';
    if (!unc && path.size() >= 2 && path[1] == u':') {
      drive = path.substr(0, 2);
      rest = path.substr(2);
    }
    std::u16string body;
    for (char16_t c : rest) {
      if (c == u'\\') c = u'/';
      if (c == u'/' && (body.empty() || body.back() == u'/')) continue;
      body += c;
    }
    if (body.size() > 260) body.resize(260);
    const std::string utf8 = Utf8(body);
    if (unc) {
      text = quoted ? "\"URL:file://" + utf8 + "\"" : "file://" + utf8;
    } else {
      const std::string head = "file://localhost/" + Utf8(drive) + "/";
      text = quoted ? "\"URL:" + head + utf8 + "\"" : head + utf8;
    }
  }
  if (escapeSpaces) {
    std::string escaped;
    for (char c : text) escaped += c == ' ' ? std::string("%20") : std::string(1, c);
    text = escaped;
  }
  return text;
}
