/*
 * Reads a movie for import: pictures come one at a time through m_reader into one shared pixel
 * buffer, and the first sound track is written to a WAV file on request. Open decides the pixel
 * format, frame count and sound format that the other methods rely on. GetNextFrameVideo walks the
 * range set by SetRange, while GetVideoFrameWanted fetches any frame without moving that position.
 * Values given to SetKnownFormat before Open take the place of those the reader finds.
 */
#include "formats/foreign/AVIFILTIN.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "base/DebugFlags.h"
#include "base/Log.h"
#include "base/SDebug.h"
#include "formats/foreign/MovieSound.h"
#include "platform/NativePath.h"
#include "platform/WinText.h"

namespace {

// The most channels a movie's sound is taken with (a WAV file holds more, the tracks
// of a project rarely).
constexpr int kMaxSoundChannels = 64;

}  // namespace
#include "runtime/TimeDomain.h"
#include "runtime/VUI.h"

namespace {


// Gives the extension with its dot, ASCII letters lowered: "C:\a.b\Clip.MPG" gives ".mpg". In
// "C:\a.b\clip" the last dot stands before the last slash and belongs to a folder, so there is no
// extension.
std::u16string LowerExtension(const std::u16string& path) {
  const size_t dot = path.find_last_of(u'.');
  const size_t slash = path.find_last_of(u"\\/");
  if (dot == std::u16string::npos || (slash != std::u16string::npos && dot < slash)) return u"";
  std::u16string extension = path.substr(dot);
  for (char16_t& c : extension)
    if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
  return extension;
}

}  // namespace

// Until Open finds a sound track, the rate is the current time domain's; the max keeps a
// denominator of 0 from dividing.
AVIFILTIN::AVIFILTIN() : m_audioRate(CurrentTimeDomain().GetSampleRateNumerator() / std::max(1, CurrentTimeDomain().GetSampleRateDenominator())) {}

AVIFILTIN::~AVIFILTIN() { Close(); }

// Always answers false, so Open can return its result directly. The text is kept before Close, and
// Close leaves both error fields alone, so they can be read after the failure.
bool AVIFILTIN::FailOpen(int32_t code, const std::string& text) {
  m_lastError = code;
  m_error = text;
  LogMessage("DX THROW %s %d %x -->", "avifiltin", __LINE__, unsigned(code));
  LogMessage("Making graph: %.1000s", text.c_str());
  Close();
  return false;
}

void AVIFILTIN::Close() {
  m_reader.Close();
  m_path.clear();
  m_open = false;
}

// A pixel format without a case here is refused before Close, so a movie already open stays open.
bool AVIFILTIN::Open(const char16_t* path, int32_t pixelFormat, const ImportRect* size, bool) {
  int32_t bits = 0;
  switch (pixelFormat) {
    case 0: bits = 16; break;
    case 5: bits = 24; break;
    case 6: bits = 32; break;
    default: m_lastError = kImportNotImplemented; return false;
  }
  // Frames keep the movie's own size.
  (void)size;
  LogMessage("AVIFILTIN::OpenSource");
  // Copied before Close clears m_path, which is set again from this copy.
  const std::u16string name = path != nullptr ? path : u"";
  const std::u16string extension = LowerExtension(name);
  if (extension == u".mvf" || extension == u".mpg") SetDecoderPreference(true);
  Close();
  m_path = name;
  m_pixelFormat = pixelFormat;
  m_bitsPerPixel = bits;
  m_hasAudio = false;
  if (!m_preset) m_frameRate = 0;
  if (m_path.empty()) return FailOpen(kImportInvalidArgument, "no file name");
  const std::string native = plat::ToNativePath(m_path);
  if (!m_reader.Open(native) || !m_reader.HasVideo()) {
    LogMessage("Cannot open this file");
    m_path = name;
    const std::string why = m_reader.IsOpen() ? native + " has no pictures" : m_reader.LastError();
    return FailOpen(kImportFail, why);
  }
  if (debugflags::AviImportFilters.IsOn()) LogMessage("Rendered ..");
  // Preset values are not replaced by the reader's. Without them, a rate the reader does not know
  // is stored as 0.
  if (!m_preset) {
    m_duration = m_reader.DurationSeconds();
    m_frameRate = m_reader.IsRateKnown() ? m_reader.Rate() : 0.0;
    m_numFrames = int32_t(m_reader.FrameCount());
  }
  const std::vector<MovieSoundStream>& sounds = m_reader.SoundStreams();
  m_hasAudio = !sounds.empty() && !m_noAudioWanted;
  if (sounds.size() > 1) LogMessage("More than 1 audio pin");
  // The sound keeps its own channels: a mono track is one mono sound at its own level,
  // not two at -3 dB.
  m_channels = m_hasAudio ? std::clamp(sounds[0].channels, 1, kMaxSoundChannels) : 0;
  if (m_hasAudio) {
    m_audioRate = sounds[0].rate;
    LogMessage("Audio grabber format: %d chans, %d Hz, %d bits", sounds[0].channels, sounds[0].rate, 16);
  }
  m_open = true;
  m_lastError = 0;
  // The range starts as the whole movie, with its last frame included: 100 frames give 0 to 99. A
  // movie of 0 frames gives a last frame of -1, which is an empty range.
  m_rangeFirst = m_wanted = 0;
  m_rangeLast = m_numFrames - 1;
  return true;
}

// `path` needs room for 260 units: at most 259 of the name and the terminator. A longer name is
// cut.
bool AVIFILTIN::GetSourceFileName(char16_t* path) {
  const size_t n = std::min<size_t>(m_path.size(), 259);
  std::memcpy(path, m_path.c_str(), n * sizeof(char16_t));
  path[n] = 0;
  return true;
}

// Rows are rounded up to whole 32-bit units: 101 pixels of 24 bits are 303 bytes and take 304.
int32_t AVIFILTIN::GetBytesPerLine() {
  if (!m_open || GetHeight() == 0) return 0;
  return ((GetWidth() * m_bitsPerPixel + 31) / 32) * 4;
}

int32_t AVIFILTIN::GetFramesLeft() { return m_open ? std::max(0, m_rangeLast - m_wanted + 1) : 0; }

// `end` is exclusive but stored as the last frame included: 10 and 20 give frames 10 to 19.
// Reading restarts at the range's first frame.
void AVIFILTIN::SetRange(int32_t start, int32_t end) {
  if (!m_open) return;
  m_rangeFirst = m_wanted = std::max(0, start);
  // The range ends before `end`; an end below the start leaves it empty.
  m_rangeLast = end < start ? m_rangeFirst - 1 : std::min(end - 1, m_numFrames - 1);
  // Starts the count afresh, so the message in GetNextFrameVideo tells of this range alone.
  m_reader.ResetRepeatCount();
}

// The duration stays and the frame count follows, truncated: 10 s at 29.97 gives 299 frames.
void AVIFILTIN::SetFrameRate(double rate) {
  m_frameRate = rate;
  m_numFrames = int32_t(rate * m_duration);
}

void AVIFILTIN::SetKnownFormat(double duration, double rate, int32_t frames, bool noAudio, bool preference) {
  m_duration = duration;
  m_frameRate = rate;
  m_numFrames = frames;
  m_noAudioWanted = noAudio;
  m_preset = true;
  SetDecoderPreference(preference);
}

void AVIFILTIN::SetDecoderPreference(bool flag) {
  // The decoders are libavcodec's whatever the preference; it is kept and logged.
  m_tryMainConcept = m_tryElecard = flag;
  if (flag) LogMessage("AVIFILTIN: MPEG decoder preference set (the built-in decoders are used)");
}

// The pointer returned is to m_pixels, so its contents last only until the next frame is fetched,
// and growing the buffer can move it.
const uint8_t* AVIFILTIN::Frame(int32_t frame) {
  if (!m_open) return nullptr;
  // Both limits are needed, as m_numFrames may come from SetKnownFormat or SetFrameRate and exceed
  // what the reader holds.
  if (frame < 0 || frame >= m_numFrames || frame >= m_reader.FrameCount()) {
    m_error = "frame " + std::to_string(frame) + " is outside the movie";
    return nullptr;
  }
  const int pitch = GetBytesPerLine();
  const size_t bytes = size_t(pitch) * size_t(GetHeight());
  if (m_pixels.size() < bytes) m_pixels.resize(bytes);
  const MoviePixelFormat format = m_pixelFormat == 5 ? kMovieBgr24 : m_pixelFormat == 6 ? kMovieBgra : kMovieUyvy;
  if (!m_reader.ConvertFrame(frame, format, m_pixels.data(), int64_t(m_pixels.size()), pitch)) {
    m_error = m_reader.LastError();
    LogMessage("Error - a frame wasnt received: %s", m_error.c_str());
    return nullptr;
  }
  if (debugflags::AviFiltIn1.IsOn()) LogMessage("GetNextFrameVideoNB Returning a sample sample %f", frame / GetFrameRate());
  return m_pixels.data();
}

const uint8_t* AVIFILTIN::GetNextFrameVideo(int32_t pixelFormat) {
  if (!m_open) return nullptr;
  // A caller may change the format between frames; the row length follows from the new bit count.
  // An unknown format returns null without using up a frame.
  if (pixelFormat != m_pixelFormat) {
    int32_t bits = pixelFormat == 0 ? 16 : pixelFormat == 5 ? 24 : pixelFormat == 6 ? 32 : 0;
    if (bits == 0) return nullptr;
    m_pixelFormat = pixelFormat;
    m_bitsPerPixel = bits;
  }
  if (m_wanted > m_rangeLast) return nullptr;
  // The position moves on even if the frame then fails, so the next call tries the following frame
  // and not the same one again.
  const int32_t frame = m_wanted++;
  const uint8_t* pixels = Frame(frame);
  if (m_wanted > m_rangeLast && m_reader.RepeatCount() > 0) {
    LogMessage("%lld frames of %s had no picture and repeat the frame before them", (long long)m_reader.RepeatCount(),
               plat::Utf16ToUtf8(m_path).c_str());
  }
  return pixels;
}

const uint8_t* AVIFILTIN::GetVideoFrameWanted(int32_t frame, int32_t) { return Frame(frame); }

// Only notes the path; the sound is written in FinishAudio, where this path wins over the one
// passed there.
bool AVIFILTIN::SetAudioOutputFile(const char16_t* path) {
  if (!m_open || !m_hasAudio || path == nullptr) return false;
  m_capturePath = path;
  return true;
}

bool AVIFILTIN::FinishAudio(const char16_t* path, VProgressDisplay* progress) {
  if (!m_hasAudio) return false;
  const std::u16string target = !m_capturePath.empty() ? m_capturePath : path != nullptr ? path : u"";
  // With no path from either side there is nothing to write, which counts as success.
  if (target.empty()) return true;
  MovieSoundOptions options;
  options.streams = {m_reader.SoundStreams()[0].index};
  options.channels = m_channels;
  std::string error;
  // Asked during the writing so that the user can cancel it; without a progress display it always
  // goes on.
  const auto keepGoing = [progress](double) { return progress == nullptr || !progress->IsCancelRequested(); };
  if (!WriteMovieSoundWav(m_reader.GetPath(), target, options, error, keepGoing)) {
    m_error = error;
    LogMessage("AVIFILTIN::FinishAudio - %s", error.c_str());
    return false;
  }
  return true;
}
