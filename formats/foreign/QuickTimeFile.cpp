/*
 * Opens a movie through a MovieReader, publishes what it finds as plain fields, and hands out
 * decoded frames and the sound as a WAV file. Open must come first: it sets attributes, which both
 * export methods test before decoding, and the pixel format and rowBytes that frame export relies
 * on. Each object is also a counted user of a process-wide state guarded by one mutex; a resident
 * user, made once SetRunning has been called, keeps that state set up between movies until
 * ShutdownQuickTime.
 */
#include "formats/foreign/QuickTimeFile.h"

#include <array>
#include <cmath>
#include <cstring>
#include <mutex>

#include "base/DebugFlags.h"
#include "base/Log.h"
#include "base/SDebug.h"
#include "formats/foreign/MovieSound.h"
#include "formats/foreign/MovieTempFile.h"
#include "media/audio/AudioWriteStream.h"
#include "platform/NativePath.h"
#include "platform/ReplaceFile.h"
#include "platform/WinText.h"
#include "runtime/VUI.h"
#include "video/PixelConversion.h"

namespace {

// Limits the track-by-track sound export: of 30 tracks, those with index 0 to 23 are written and
// the rest are left out, in the fallback as well.
constexpr int kMaxSoundTracks = 24;


struct QuickTimeState {
  std::mutex lock;
  int userCount = 0;
  bool initialised = false;
  int majorVersion = -1;
  QuickTimeCreator* resident = nullptr;
  // Starts true: until SetRunning clears it no resident is made, and the last user to go resets
  // the state.
  bool shuttingDown = true;
};

QuickTimeState& State() {
  static QuickTimeState state;
  return state;
}

}  // namespace

QuickTimeCreator::QuickTimeCreator() {
  QuickTimeState& s = State();
  bool makeResident = false;
  {
    std::lock_guard<std::mutex> hold(s.lock);
    // Only the first user of an unset state goes on. The increment comes first in the test, so
    // each user is counted even when the constructor returns here.
    if (++s.userCount != 1 || s.initialised) return;
    // The movie library is part of the program: its set-up cannot fail.
    s.initialised = true;
    s.majorVersion = 7;
    LogMessage("Quciktime version = %x", 0x07000000u);
    makeResident = !s.shuttingDown;
  }
  // The nested constructor takes the same non-recursive mutex, so it runs after the lock is
  // released. It finds the state initialised and returns early, which ends the recursion.
  if (makeResident) {
    QuickTimeCreator* resident = new QuickTimeCreator();
    std::lock_guard<std::mutex> hold(s.lock);
    s.resident = resident;
  }
}

QuickTimeCreator::~QuickTimeCreator() {
  QuickTimeState& s = State();
  std::lock_guard<std::mutex> hold(s.lock);
  // While the program runs, a count of 0 leaves the state set up; the reset needs both the last
  // user gone and the shutdown flag.
  if (--s.userCount == 0 && s.shuttingDown) {
    s.initialised = false;
    s.majorVersion = -1;
  }
}

bool QuickTimeCreator::IsInitialised() {
  std::lock_guard<std::mutex> hold(State().lock);
  return State().initialised;
}

int QuickTimeCreator::MajorVersion() {
  std::lock_guard<std::mutex> hold(State().lock);
  return State().majorVersion;
}

int QuickTimeCreator::UserCount() {
  std::lock_guard<std::mutex> hold(State().lock);
  return State().userCount;
}

void QuickTimeCreator::SetRunning() {
  std::lock_guard<std::mutex> hold(State().lock);
  State().shuttingDown = false;
}

void ShutdownQuickTime() {
  QuickTimeState& s = State();
  QuickTimeCreator* resident = nullptr;
  {
    std::lock_guard<std::mutex> hold(s.lock);
    // The flag is set before the resident goes, so whichever user is last, the resident or a movie
    // still open, resets the state.
    s.shuttingDown = true;
    resident = s.resident;
    s.resident = nullptr;
  }
  // Deleted outside the block because the destructor locks the same mutex; with no resident this
  // deletes null, which does nothing.
  delete resident;
}

double QuickTimeFile::SnapFrameRate(double rate) {
  // A measured 29.97 becomes about 29.97003 and 23.976 about 23.976024, while exact 30 and 24 fall
  // outside the ranges and pass unchanged.
  if (rate > 29.95 && rate < 29.98) return 30.0 / 1.001;
  if (rate > 23.96 && rate < 23.98) return 24.0 / 1.001;
  if (rate > 24.95 && rate < 25.05) return 25.0;
  return rate;
}

QuickTimeFile::QuickTimeFile() = default;

QuickTimeFile::~QuickTimeFile() = default;

// Returns null so that a frame export can fail in one statement; Open ignores the result and
// returns 0. LastError keeps the latest text.
const uint8_t* QuickTimeFile::Fail(const std::string& text) {
  m_error = text;
  LogMessage("%s", text.c_str());
  return nullptr;
}

int QuickTimeFile::Open(const char16_t* path, uint32_t pixelFormat, const int32_t* targetRect) {
  if (!IsInitialised()) {
    LogMessage("QuickTimeFile::Open - Unable to open a quicktime file as quicktime wasn't setup");
    return 0;
  }
  // Frames keep the movie's own size: the target rectangle is not used.
  (void)targetRect;
  if (pixelFormat != kQt2vuy && pixelFormat != kQt24BG && pixelFormat != kQtBGRA) return 0;
  m_pixelFormat = pixelFormat;
  const std::string native = plat::ToNativePath(plat::WideView(path));
  if (!m_reader.Open(native)) {
    Fail("QuickTimeFile::Open - Failed trying to open Movie File: " + m_reader.LastError());
    return 0;
  }
  debugflags::QuicktimeImportDebug.Debug("----- Quicktime GetMovieAttributes -----");
  soundTrackCount = int(m_reader.SoundStreams().size());
  if (m_reader.HasVideo()) {
    width = m_reader.Width();
    height = m_reader.Height();
    numFrames = int(m_reader.FrameCount());
    double rate = m_reader.Rate();
    // A movie without a stated rate gets its average: 250 frames in 10 seconds give 25.
    if (rate <= 0 && m_reader.DurationSeconds() > 0) rate = numFrames / m_reader.DurationSeconds();
    frameRate = SnapFrameRate(rate);
    durationPerSample = frameRate > 0 ? 1.0 / frameRate : 0.0;
    usingAverageDuration = m_reader.HasVariableRate();
    if (usingAverageDuration)
      LogMessage("QuickTimeFile::GetMovieAttributes - the samples differ in duration, using the average");
    codecName = plat::Utf8ToUtf16(m_reader.Family() == MovieCodecFamily::Other ? m_reader.CodecName()
                                                                               : MovieCodecFamilyName(m_reader.Family()));
    LogMessageW(u"Quicktime codec = %s", codecName.c_str());
    isDv50 = m_reader.Family() == MovieCodecFamily::Dv50;
    isDvcproHd = m_reader.Family() == MovieCodecFamily::DvcproHd;
    isMotionJpegA = m_reader.Family() == MovieCodecFamily::MotionJpegA;
    isMpegImx = m_reader.Family() == MovieCodecFamily::MpegImx;
    is10Bit = m_reader.Family() == MovieCodecFamily::V210;
    directRead = m_reader.CanReadStored();
    // Rows are packed without padding: 1920 pixels take 5760 bytes as 24BG, 7680 as BGRA and 3840
    // as 2vuy.
    const int bytes = pixelFormat == kQt24BG ? 3 : pixelFormat == kQtBGRA ? 4 : 2;
    rowBytes = width * bytes;
    debugflags::QuicktimeImportDebug.Debug("width = %d, height = %d", width, height);
    debugflags::QuicktimeImportDebug.Debug("frameRate = %g, numFrames = %d", frameRate, numFrames);
  }
  if (m_reader.HasStartTimecode()) {
    LogMessage("This movie has a timecode track");
    hasStartTimecode = true;
    startTimecodeFrame = int(m_reader.StartTimecodeFrame());
  }
  attributes = m_reader.HasVideo() ? (soundTrackCount > 0 ? 1 : 2) : (soundTrackCount > 0 ? 3 : 0);
  if (attributes == 0) {
    LogMessage("QuickTimeFile::GetMovieAttributes - Couldn't find any video or sound tracks");
    LogMessage("QuickTimeFile::Open - Was unable to retrieve all the attributes");
  }
  return attributes;
}

const uint8_t* QuickTimeFile::ExportFrameFromMovieToBuffer(unsigned frame, bool keep10Bit) {
  if (!m_reader.IsOpen()) return Fail("QuickTimeFile::ExportFrameFromMovieToBuffer - No movie opened yet");
  if (attributes != 1 && attributes != 2)
    return Fail("QuickTimeFile::ExportFrameFromMovieToBuffer - There was no video tarck");
  // The frame count itself is past the last frame.
  if (int64_t(frame) >= numFrames)
    return Fail("QuickTimeFile::ExportFrameFromMovieToBuffer - frame number greater than numFrames");
  // Asking for 10 bits in a movie that is not V210 falls back to the format given to Open.
  const bool packed = keep10Bit && is10Bit;
  const MoviePixelFormat format = packed                       ? kMovie10Bit
                                  : m_pixelFormat == kQt24BG ? kMovieBgr24
                                  : m_pixelFormat == kQtBGRA ? kMovieBgra
                                                             : kMovieUyvy;
  // The packed layout has a pitch of its own, so a caller must not step through such a frame with
  // rowBytes.
  const int pitch = packed ? CalculateYUV422Pitch(width, 10) : rowBytes;
  const size_t size = size_t(pitch) * size_t(height);
  // The buffer grows but never shrinks, and growing may move it, which ends the life of a pointer
  // returned earlier.
  if (m_frameBuffer.size() < size) m_frameBuffer.resize(size);
  if (!m_reader.ConvertFrame(frame, format, m_frameBuffer.data(), int64_t(m_frameBuffer.size()), pitch))
    return Fail("QuickTimeFile::ExportFrameFromMovieToBuffer - " + m_reader.LastError());
  return m_frameBuffer.data();
}

bool QuickTimeFile::ExportAudioFromMovieToFile(const char16_t* path, VProgressDisplay* progress) {
  if (attributes != 1 && attributes != 3) return false;
  const std::vector<MovieSoundStream>& sounds = m_reader.SoundStreams();
  std::string error;
  // Despite its name this answers true as long as no cancel is requested, and without a progress
  // display it answers true each time.
  const auto cancelled = [progress](double) { return progress == nullptr || !progress->IsCancelRequested(); };
  if (sounds.size() == 1) {
    MovieSoundOptions options;
    options.streams = {sounds[0].index};
    if (WriteMovieSoundWav(m_reader.GetPath(), path, options, error, cancelled)) return true;
    LogMessage("QuickTimeFile::ExportAudioFromMovieToFile - Unable to save audio: %s", error.c_str());
    return false;
  }
  // One temporary file per track in our own temporary folder, joined into one file
  // that replaces the destination when complete.
  std::vector<std::unique_ptr<MovieTempFile>> temps;
  std::vector<std::array<char16_t, 260>> names;
  for (size_t b = 0; b < sounds.size(); ++b) {
    if (int(b) == kMaxSoundTracks) {
      LogMessage("QuickTimeFile::ExportAudioFromMovieToFile - We only support importing %d channels from quicktime",
                 kMaxSoundTracks);
      break;
    }
    temps.push_back(std::make_unique<MovieTempFile>("track", ".wav"));
    const std::u16string name = temps.back()->ProgramPath();
    // At most 259 characters fit, since the copy below adds the terminating zero.
    if (!temps.back()->IsValid() || name.size() >= 260) {
      LogMessage("QuickTimeFile::ExportAudioFromMovieToFile - cannot make a temporary file");
      return false;
    }
    MovieSoundOptions options;
    options.streams = {sounds[b].index};
    if (!WriteMovieSoundWav(m_reader.GetPath(), name, options, error, cancelled)) {
      LogMessage("QuickTimeFile::ExportAudioFromMovieToFile - Unable to save audio: %s", error.c_str());
      return false;
    }
    std::array<char16_t, 260> entry{};
    std::memcpy(entry.data(), name.c_str(), (name.size() + 1) * sizeof(char16_t));
    names.push_back(entry);
  }
  MovieTempFile joined("joined", ".wav");
  if (!joined.IsValid()) return false;
  // The vector stores its arrays back to back, so it can be passed as a table of 260-character
  // rows.
  const char16_t(*inputs)[260] = reinterpret_cast<const char16_t(*)[260]>(names.data());
  if (!CreateMultiChannelWaveFromWaves(joined.ProgramPath().c_str(), inputs, int32_t(names.size()), progress)) {
    // Tracks of different formats or lengths: decode them together instead.
    MovieSoundOptions options;
    // names holds one entry per track written, so the same tracks go in, up to the limit.
    for (size_t b = 0; b < names.size(); ++b) options.streams.push_back(sounds[b].index);
    if (WriteMovieSoundWav(m_reader.GetPath(), path, options, error, cancelled)) return true;
    LogMessage("QuickTimeFile::ExportAudioFromMovieToFile - Unable to save audio: %s", error.c_str());
    return false;
  }
  std::string why;
  if (!plat::ReplaceWithFile(joined.NativePath(), plat::ToNativePath(plat::WideView(path)), &why)) {
    LogMessage("QuickTimeFile::ExportAudioFromMovieToFile - Unable to save audio: %s", why.c_str());
    return false;
  }
  joined.Release();
  return true;
}
