/*
 * Captures picture and sound from one source and hands them to the mixer as recorded takes, live
 * preview, meter levels and drop-ins on armed audio tracks. SetupCapture opens the source and
 * hooks up two callbacks, PreviewCapture sets it running, and from then on ReceiveVideoFrame and
 * ReceiveAudio do the work as data arrives. BeginRecordCapture resets the state of a take; in a
 * take with video the first picture sets the reference time, and the sound is padded or cut at its
 * head to match it. m_captureSourceLock guards the source and the device name, m_captureLock the
 * recording state that the callbacks share with the control methods. Drop-in runs beside all this
 * on a short backlog of recent sound tied to the play head.
 */
#include "engines/DSVideoEngine.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <thread>

#include "base/Clock.h"
#include "base/Log.h"
#include "media/audio/SampleProcessing.h"
#include "media/store/VVideoFrameBuffer.h"
#include "mixer/Mixer.h"
#include "platform/CaptureSource.h"
#include "platform/DriveTable.h"
#include "platform/ReplaceFile.h"
#include "platform/WinText.h"
#include "runtime/AppFolders.h"
#include "runtime/ConfigSection.h"
#include "runtime/ConfigSections.h"
#include "runtime/FrameRate.h"
#include "runtime/RegistryConfig.h"
#include "runtime/RegistryProfile.h"
#include "runtime/TimeDomain.h"
#include "runtime/VUI.h"
#include "timeline/model/ClipMedia.h"
#include "timeline/model/VTrack.h"

namespace {

// Stands for "not set" in m_referenceTime, m_storedTime and m_backlogEnd.
constexpr int64_t kNoTime = -1;

/// Milliseconds (fractional) on the program's clock.
double ClockMs() {
  ClockSource& clock = CurrentClock();
  const int64_t frequency = clock.CounterFrequency();
  // The count is turned into a double before it is multiplied, so a large counter cannot overflow:
  // 5,000,000 counts at 10,000,000 Hz give 500.0 ms. Without a usable frequency the tick count
  // serves instead.
  return frequency > 0 ? double(clock.Counter()) * 1000.0 / double(frequency) : double(clock.TickCount());
}
// Marks a take whose source drop counter has not been read yet. It is negative to stand apart from
// a real count, zero included.
constexpr int64_t kNoDropBase = -10;

/// The audio capture device named in the settings; empty for none ("???" is stored
/// until one is chosen).
std::string AudioCaptureDeviceName() {
  const std::string name = plat::Utf16ToUtf8(g_audioEngineSettings.captureDeviceName);
  return name == "???" ? std::string() : name;
}

/// Without sound devices ("-NSD") the capture replays the file "Audio Engine" /
/// "SimulatedCaptureFile" names (native path); empty when there is none.
std::string SimulatedCaptureFile() {
  if (!ConfigCommandLineHas(u"-NSD")) return std::string();
  const std::u16string file = ConfigProfile().GetProfileString(u"Audio Engine", u"SimulatedCaptureFile", u"");
  return file.empty() ? std::string() : plat::DriveTable::Get().ToNative(std::u16string_view(file));
}

// A simulated capture file wins over the sound device. With no device named, ALSA's "default" is
// opened.
std::unique_ptr<plat::CaptureSource> DefaultCaptureSource() {
  if (std::string file = SimulatedCaptureFile(); !file.empty()) {
    plat::SimCaptureOptions options;
    options.file = std::move(file);
    return plat::CreateSimCaptureSource(std::move(options));
  }
  const std::string name = AudioCaptureDeviceName();
  return plat::CreateAlsaCaptureSource(name.empty() ? "default" : name);
}

// The factory is static and so shared by all engines, hence a lock of its own. It is copied out
// under this lock and called after the lock is released.
std::mutex g_videoCaptureFactoryLock;
DSVideoEngine::VideoCaptureFactory g_videoCaptureFactory;

bool IsRgb(uint32_t subtype) { return subtype == plat::FourCC("RGB3") || subtype == plat::FourCC("RGB4"); }

/// Bytes of one row of a captured picture: whole pixels for RGB, the 4:2:2 pitch (rows
/// of two bytes a pixel, rounded up to four bytes) otherwise.
int32_t LineBytes(const plat::CaptureVideoFormat& format) {
  // A result of 0 marks a format that cannot be used, and ReceiveVideoFrame then rejects the
  // picture. The limits also keep the products below inside 32 bits.
  if (format.width <= 0 || format.width > 16384 || format.bitsPerPixel <= 0 || format.bitsPerPixel > 64) return 0;
  // RGB at 24 bits and 720 pixels gives 2160 bytes. In 4:2:2, 720 pixels give 1440 bytes, while
  // 721 give 1442, rounded up to 1444.
  return IsRgb(format.subtype) ? format.width * format.bitsPerPixel / 8 : (format.width * 2 + 3) / 4 * 4;
}

bool ContainsDecklink(const std::u16string& name) {
  std::string lower = plat::Utf16ToUtf8(name);
  // The characters go through unsigned char because tolower is undefined for negative values,
  // which UTF-8 bytes beyond ASCII can be in a plain char.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return lower.find("decklink") != std::string::npos;
}

}  // namespace

DSVideoEngine::DSVideoEngine() : m_videoDevice(g_videoSettings.captureDeviceName) {
  // Called under the source lock, which guards the device name.
  m_factory = [this]() -> std::unique_ptr<plat::CaptureSource> {
    VideoCaptureFactory video;
    {
      std::lock_guard<std::mutex> lock(g_videoCaptureFactoryLock);
      video = g_videoCaptureFactory;
    }
    // The video factory is used only when a video device is named; otherwise the source captures
    // sound alone, from the device or the simulated file.
    if (video && !m_videoDevice.empty()) return video(m_videoDevice);
    return DefaultCaptureSource();
  };
  // Room is set aside early so that storing sound in the audio callback seldom has to allocate.
  // The buffer can still grow beyond this, and clearing it keeps the room.
  m_stored.reserve(192000);
}

void DSVideoEngine::SetVideoCaptureFactory(VideoCaptureFactory factory) {
  std::lock_guard<std::mutex> lock(g_videoCaptureFactoryLock);
  g_videoCaptureFactory = std::move(factory);
}

// The callbacks hold a bare pointer to this object, so the source has to be stopped before the
// members go.
DSVideoEngine::~DSVideoEngine() { ShutdownCapture(); }

// A negative setting counts as no inputs, so the loops over inputs simply do not run.
int32_t DSVideoEngine::GetNumInputChannels() { return std::max(g_audioEngineSettings.captureNumChannels, 0); }

void DSVideoEngine::SetCaptureFactory(CaptureFactory factory) {
  // The new factory is used the next time SetupCapture has to make a source; one that already
  // exists stays. A factory given here also makes HasCaptureDevice answer true whatever the
  // settings name.
  std::lock_guard<std::mutex> lock(m_captureSourceLock);
  m_factory = std::move(factory);
  m_factoryGiven = true;
}

bool DSVideoEngine::HasCaptureDevice() {
  std::lock_guard<std::mutex> lock(m_captureSourceLock);
  return m_factoryGiven || !m_videoDevice.empty() || !AudioCaptureDeviceName().empty() ||
         !SimulatedCaptureFile().empty();
}

void DSVideoEngine::SetVideoCaptureDeviceName(const std::u16string& name) {
  std::lock_guard<std::mutex> lock(m_captureSourceLock);
  m_videoDevice = name;
}

std::u16string DSVideoEngine::GetVideoCaptureDeviceName() {
  std::lock_guard<std::mutex> lock(m_captureSourceLock);
  return m_videoDevice;
}

void DSVideoEngine::SetCaptureFrameRate(int32_t numerator, int32_t denominator) {
  // A numerator or denominator of zero or less leaves the choice to the project's rate, as
  // FrameRateHz shows.
  m_rateNumerator = numerator;
  m_rateDenominator = denominator;
}

double DSVideoEngine::FrameRateHz() const {
  // The rate set for the capture comes first, then the project's rate, then 25. A pair of 30000
  // and 1001 gives about 29.97.
  const int32_t n = m_rateNumerator.load(), d = m_rateDenominator.load();
  if (n > 0 && d > 0) return double(n) / double(d);
  const FrameRate rate = CurrentTimeDomain().GetFrameRate();
  return rate.GetDenominator() > 0 ? double(rate.GetNumerator()) / double(rate.GetDenominator()) : 25.0;
}

plat::CaptureSource* DSVideoEngine::GetCaptureSource() {
  // The lock covers only the reading of the pointer. The source stays owned by this engine, so the
  // result must not be kept across a call that may release it, such as ShutdownCapture.
  std::lock_guard<std::mutex> lock(m_captureSourceLock);
  return m_source.get();
}

bool DSVideoEngine::HasAudioArmed() {
  Ptr<Mixer> mixer = GetMixer();
  return mixer && mixer->AnyInputArmed();
}

bool DSVideoEngine::IsVideoArmed() {
  Ptr<Mixer> mixer = GetMixer();
  if (!mixer) return false;
  Ptr<VTrack> video = mixer->GetVideoTrack();
  return video && video->IsArmed();
}

// Reads m_videoDevice, so the caller must hold m_captureSourceLock. The flag set here also makes
// StopCapture release the source instead of keeping it open.
void DSVideoEngine::DecklinkCheck() {
  // A Decklink card captures at the project's rate.
  m_decklinkCapture = ContainsDecklink(m_videoDevice);
  if (m_decklinkCapture) {
    const FrameRate rate = CurrentTimeDomain().GetFrameRate();
    SetCaptureFrameRate(rate.GetNumerator(), rate.GetDenominator());
  }
}

// ---------------------------------------------------------------------------------
// The capture source's life

bool DSVideoEngine::SetupCapture() {
  // Making, opening and wiring happen under one lock. For a source that is already open only the
  // callbacks are set again, so repeated calls do no harm.
  std::lock_guard<std::mutex> lock(m_captureSourceLock);
  if (!m_source) {
    if (m_factory) m_source = m_factory();
    // The callbacks read this bare copy without m_captureSourceLock. They must not take that lock,
    // because StopCapture holds it while Run(false) waits for a running callback, and the two
    // would block each other.
    m_liveSource = m_source.get();
    if (!m_source) {
      LogMessage("DSVideoEngine::SetupCapture - Failed to make Vidcapture");
      return false;
    }
  }
  if (!m_source->IsOpen()) {
    UserMessage(u"Initialising capture hardware");
    // Has to come before the rate is read below, since it may replace that rate with the
    // project's.
    DecklinkCheck();
    plat::CaptureAudioFormat audio;
    audio.channels = g_audioEngineSettings.captureNumChannels;
    audio.rate = g_audioEngineSettings.captureSampleRate;
    audio.bits = g_audioEngineSettings.captureBitRate;
    const double fps = FrameRateHz();
    int32_t numerator = m_rateNumerator.load(), denominator = m_rateDenominator.load();
    if (numerator <= 0 || denominator <= 0) {
      // With no rate set, the rate is passed on in thousandths: 25 becomes 25000/1000 and 29.97
      // becomes 29970/1000.
      numerator = int32_t(std::lround(fps * 1000.0));
      denominator = 1000;
    }
    std::string error;
    if (!m_source->Open(audio, numerator, denominator, error)) {
      LogMessage("DSVideoEngine::SetupCapture - %s: %s", m_source->Name().c_str(), error.c_str());
      UserWarning(u"Unable to setup capture card");
      // A source that would not open is dropped, so that the next attempt makes a new one, perhaps
      // with changed settings.
      m_liveSource = nullptr;
      m_source.reset();
      return false;
    }
  }
  // The callbacks are in place before PreviewCapture starts the source, so no early picture or
  // block is missed.
  m_source->SetCallbacks([this](uint8_t* bytes, int32_t length, int64_t time) { ReceiveVideoFrame(bytes, length, time); },
                         [this](const uint8_t* samples, int32_t length, int64_t time) {
                           ReceiveAudio(samples, length, time);
                         });
  return true;
}

bool DSVideoEngine::PreviewCapture() {
  Ptr<Mixer> mixer = GetMixer();
  if (!mixer) {
    LogMessage("DSVideoEngine::PreviewCapture - Failed to get mixer");
    return false;
  }
  // Missing settings are reported before any hardware is opened. Each check applies only when a
  // track of that kind is armed.
  if (IsVideoArmed() && GetVideoCaptureDeviceName().empty()) {
    UserWarning(u"Setup video capture device in menu item 'General Preferences'.");
    return false;
  }
  if (HasAudioArmed() && g_audioEngineSettings.captureNumChannels <= 0) {
    UserWarning(u"Setup audio capture device in menu item 'General Preferences'.");
    return false;
  }
  if (!SetupCapture()) return false;
  {
    std::lock_guard<std::mutex> lock(m_captureSourceLock);
    // A source that already runs is left alone, so this may be called while recording without
    // breaking the stream.
    if (!m_source->IsRunning()) {
      LogMessage("Vidcapture not running - starting now");
      LogMessage("DSVideoEngine::StartCaptureEngineRunning framesAtSync = 0");
      if (!m_source->Run(true)) {
        LogMessage("Failed to startup video capture device");
        UserWarning(u"Failed to startup video capture device");
        return false;
      }
    }
  }
  std::lock_guard<std::mutex> lock(m_captureLock);
  // Sound held back for a first picture belongs to what went before and must not be joined to the
  // next blocks.
  m_storedTime = kNoTime;
  m_stored.clear();
  return true;
}

void DSVideoEngine::StopCapture() {
  // Declared outside the locked block so that a released source is destroyed only after the lock
  // is free.
  std::unique_ptr<plat::CaptureSource> gone;
  {
    std::lock_guard<std::mutex> lock(m_captureSourceLock);
    if (m_source && m_source->IsRunning()) {
      m_source->Run(false);
      // Other sources stay open and merely stopped, ready for the next Run. A Decklink source is
      // released, because DecklinkCheck runs only while opening: the next SetupCapture then picks
      // up the project's rate as it stands at that time.
      if (m_decklinkCapture) {
        m_liveSource = nullptr;
        gone = std::move(m_source);
      }
    }
  }
}

void DSVideoEngine::ShutdownCapture() {
  std::unique_ptr<plat::CaptureSource> gone;
  {
    std::lock_guard<std::mutex> lock(m_captureSourceLock);
    // Cleared before the source is stopped, so a callback that starts from here on finds no
    // source. The source is moved out under the lock and then stopped and closed without it; a
    // second call finds nothing to do.
    m_liveSource = nullptr;
    gone = std::move(m_source);
  }
  if (gone) {
    gone->Run(false);
    gone->Close();
  }
}

bool DSVideoEngine::EndPreviewCapture() {
  Ptr<Mixer> mixer = GetMixer();
  if (!mixer) {
    LogMessage("DSVideoEngine::EndPreviewCapture - Failed to get mixer");
    return false;
  }
  // The stop time is copied out first because RecordAudioStop and RecordVideoStop take
  // m_captureLock themselves.
  SAMPLE64 stop;
  {
    std::lock_guard<std::mutex> lock(m_captureLock);
    stop = m_stopTime;
  }
  if (m_audioState.load() != AUDIO_CAPTURE_OFF) RecordAudioStop(stop);
  if (m_videoRecording.load()) RecordVideoStop();
  // While the transport still records, the source keeps running even though its takes have been
  // closed.
  if (!IsRecording()) StopCapture();
  Ptr<EngineVideoDisplay> display = GetVideoDisplay();
  if (display) display->Redraw();
  return true;
}

bool DSVideoEngine::UpdateInputMonitoring() {
  // Brings the capture into line with the tracks armed now, also in the middle of a recording:
  // arming can begin a take, disarming can end one, and with nothing armed or recording the
  // capture stops.
  Ptr<Mixer> mixer = GetMixer();
  if (!mixer) return false;
  const bool audio = HasAudioArmed();
  const bool video = IsVideoArmed();
  if (!audio && !video && !IsRecording()) {
    const bool ended = EndPreviewCapture();
    return ended;
  }
  if (IsRecording()) {
    if (video && !m_videoRecording.load()) {
      // RecordVideoStart takes m_captureLock itself, so the lock is taken only after it returns.
      // The flags are set only once the mixer has accepted the take.
      if (RecordVideoStart(GetCurrentTimeValue())) {
        std::lock_guard<std::mutex> lock(m_captureLock);
        m_videoStartPending = true;
        m_videoRecording = true;
      }
    }
    const int64_t clock = GetCaptureClock();  // not under the capture lock: see the header
    std::lock_guard<std::mutex> lock(m_captureLock);
    // With sound alone, the take begins at the source's present clock. With video the reference
    // stays open: the first picture of a new take sets it, or, if a video take already runs, the
    // next sound block supplies its own stamp.
    m_referenceTime = video ? kNoTime : clock;
    m_freshStart = true;
    m_audioState = audio ? AUDIO_CAPTURE_START : AUDIO_CAPTURE_OFF;
  }
  const bool previewing = PreviewCapture();
  // Video disarmed during a recording ends its take here, while any sound goes on.
  if (m_videoRecording.load() && !video) RecordVideoStop();
  return previewing;
}

int64_t DSVideoEngine::GetCaptureClock() {
  // Must not be called with m_captureLock held. StopCapture keeps this lock while it waits for a
  // callback, and that callback may itself be waiting for m_captureLock. A source that is missing
  // or stopped gives 0.
  std::lock_guard<std::mutex> lock(m_captureSourceLock);
  return m_source && m_source->IsRunning() ? m_source->GetClock() : 0;
}

// ---------------------------------------------------------------------------------
// Starting and stopping a recording

void DSVideoEngine::BeginRecordCapture(const SAMPLE64& start, bool video, bool audio) {
  // Everything a former take left behind is reset in one locked step, so that a callback never
  // meets a mixture of two takes.
  std::lock_guard<std::mutex> lock(m_captureLock);
  m_startTime = start;
  // Counts the samples handed to the mixer since m_startTime; NextBlockTime derives each block's
  // position from it.
  m_handedSamples = 0;
  m_stopTime = SAMPLE64::Undefined();
  m_referenceTime = kNoTime;
  m_freshStart = true;
  m_storedTime = kNoTime;
  m_stored.clear();
  m_failed = false;
  m_droppedFrames = 0;
  // While this is set, ReceiveAudio stores its blocks instead of recording them, until the first
  // picture supplies the reference time.
  m_videoStartPending = video;
  m_videoRecording = video;
  m_audioState = audio ? AUDIO_CAPTURE_START : AUDIO_CAPTURE_OFF;
}

void DSVideoEngine::SetStopFrame(const SAMPLE64& stop) {
  // Only notes the time. Pictures and sound are still taken after it, until the stop methods close
  // the takes and pass this time on as their end.
  std::lock_guard<std::mutex> lock(m_captureLock);
  m_stopTime = stop;
}

void DSVideoEngine::SetReferenceTime(int64_t clock) {
  // Sound stamped before this time is cut from the head of the take, and a first block stamped
  // later is preceded by silence. In a take with video the first picture's stamp replaces it.
  std::lock_guard<std::mutex> lock(m_captureLock);
  m_referenceTime = clock;
}

bool DSVideoEngine::RecordVideoStart(const SAMPLE64& start) {
  // Opens the video take in the mixer and resets its counters, but does not set m_videoRecording;
  // that is left to UpdateInputMonitoring or BeginRecordCapture.
  Ptr<Mixer> mixer = GetMixer();
  if (!mixer) {
    LogMessage("DSVideoEngine::RecordVideoStart - Failed to get mixer");
    return false;
  }
  if (GetVideoCaptureDeviceName().empty()) {
    UserWarning(u"Setup video capture device in menu item 'General Preferences'.");
    return false;
  }
  if (HasAudioArmed() && g_audioEngineSettings.captureNumChannels <= 0) {
    UserWarning(u"Setup audio capture device in menu item 'General Preferences'.");
    return false;
  }
  plat::CaptureVideoFormat picture;
  {
    std::lock_guard<std::mutex> lock(m_captureSourceLock);
    if (m_source) picture = m_source->GetVideoFormat();
  }
  // The take's file: the capture's picture format at the capture rate. Its sector size
  // is left to the mixer, which writes in whole sectors of the record volume.
  VideoRecordFormat format;
  const int32_t n = m_rateNumerator.load(), d = m_rateDenominator.load();
  if (n > 0 && d > 0) {
    format.rateNumerator = n;
    format.rateDenominator = d;
  } else {
    // With no capture rate set, the fraction is worked out from the project's rate.
    FrameRate rate;
    rate.FromDouble(FrameRateHz());
    format.rateNumerator = rate.GetNumerator();
    format.rateDenominator = rate.GetDenominator();
  }
  const bool rgb = IsRgb(picture.subtype);
  format.width = picture.width;
  format.height = picture.height;
  format.bitsPerPixel = picture.bitsPerPixel;
  // Comes from the same function as the row length in ReceiveVideoFrame, so that the format
  // announced for the take agrees with the pictures handed over later.
  format.linePitch = LineBytes(picture);
  format.fieldOrder = rgb ? 0 : 1;  // the colour space: Y'CbCr
  format.format = 0;                // uncompressed
  format.indexInterval = 0;
  // An undefined start places the take at the play head.
  const FRAME startFrame = start.IsDefined() ? start.ToFrame() : GetCurrentTimeValue().ToFrame();
  if (picture.width <= 0 || picture.height <= 0 || picture.bitsPerPixel <= 0 ||
      !mixer->InitVideoRecording(startFrame, format)) {
    LogMessage("DSVideoEngine::RecordVideoStart - the mixer could not start a video take (%dx%d)", picture.width,
               picture.height);
    UserWarning(u"Failed to initialise video recording");
    return false;
  }
  std::lock_guard<std::mutex> lock(m_captureLock);
  // Makes the first picture of the take read the source's drop counter, so that pictures lost
  // before the take are not held against it.
  m_droppedBase = kNoDropBase;
  m_droppedFrames = 0;
  m_failed = false;
  m_videoStart = startFrame;
  m_framesStored = 0;
  return true;
}

void DSVideoEngine::RecordVideoStop() {
  LogMessage("DSVideoEngine::RecordVideoStop");
  FRAME start, stop;
  bool haveStart = false, haveStop = false;
  {
    std::lock_guard<std::mutex> lock(m_captureLock);
    // Tested and cleared under the lock, so a second call does nothing and a picture arriving
    // later is no longer counted into the take.
    if (!m_videoRecording.load()) return;
    m_videoRecording = false;
    m_videoStartPending = false;
    haveStart = !m_videoStart.IsUndefined();
    if (haveStart) start = m_videoStart;
    // A stop at or before the take's start would leave a clip of nothing: the take
    // keeps its length then.
    haveStop = m_stopTime.IsDefined() && (!haveStart || m_stopTime > SAMPLE64(start));
    if (haveStop) stop = m_stopTime.ToFrame();
    // The test keeps the average from dividing by zero when no picture arrived.
    if (m_framesRecorded > 0)
      LogMessage("Average time it took to store a frame was %d", int(m_storeTotalMs / double(m_framesRecorded)));
  }
  // Not under the capture lock: the mixer places the clip through the edit engine.
  Ptr<Mixer> mixer = GetMixer();
  // A null pointer tells the mixer that this end is not known. Both values are local copies, so
  // m_captureLock need not be held.
  if (mixer) mixer->StopVideoRecording(haveStart ? &start : nullptr, haveStop ? &stop : nullptr, nullptr, nullptr);
  if (ConfigCommandLineHas(u"-BARCODE")) WriteCaptureLog();
}

SAMPLE64 DSVideoEngine::RecordedVideoEnd() {
  // Counts the frames the mixer accepted, not those received, so refused or lost pictures do not
  // lengthen the result. A start at frame 100 with 50 stored frames gives 150, the first frame
  // after the take.
  std::lock_guard<std::mutex> lock(m_captureLock);
  if (m_videoStart.IsUndefined()) return SAMPLE64::Undefined();
  // The count is held to half the 32-bit range to leave room for adding the start frame.
  return SAMPLE64(m_videoStart + int32_t(std::min<int64_t>(m_framesStored, INT32_MAX / 2)));
}

bool DSVideoEngine::WriteCaptureLog(std::string* nativePath) {
  std::string text =
      "i,index,index2, rec frms,time,timediff,lateness,avg late,START,barcode,calced frame,"
      "currentVsyncFrameOfReceivedFrame0,averageVsyncFrameOfReceivedFrame0,playhead,playHead(s),playhead diff,"
      "currentVsyncFrameOfPlayHeadFrame0, averageVsyncFrameOfPlayHeadFrame0,ph->barcode,sync,rec,num captured "
      "Frames,pulse,MRF\n";
  std::string name;
  {
    std::lock_guard<std::mutex> lock(m_captureLock);
    const FRAME start = m_startTime.IsDefined() ? m_startTime.ToFrame() : FRAME(0);
    std::string timecode = plat::Utf16ToUtf8(m_startTime.IsDefined() ? m_startTime.ToString(true) : u"00:00:00:00");
    // Anything but a digit becomes a dash, so the name holds no colons or path separators:
    // 01:02:03:04 at frame 123 gives CaptureLog_01-02-03-04_0000123.csv.
    for (char& c : timecode)
      if (c < '0' || c > '9') c = '-';
    char number[16];
    std::snprintf(number, sizeof number, "%07d", int(start.GetValue()));
    name = "CaptureLog_" + timecode + "_" + number + ".csv";
    // The ring holds only the newest frames, and the loop writes them oldest first. With a ring of
    // 4 and 10 frames counted, k runs from 6 to 9 and reads slots 2, 3, 0 and 1.
    const uint64_t count = std::min<uint64_t>(m_timingCount, kTimingRing);
    int64_t previousHead = 0;
    for (uint64_t k = m_timingCount - count; k < m_timingCount; ++k) {
      const FrameTiming& t = m_timing[size_t(k % kTimingRing)];
      char line[512];
      // The values must keep the order and number of the 24 columns in the heading. Columns for
      // which nothing is measured here are filled with constants.
      std::snprintf(line, sizeof line,
                    "%d,%d,%d,%d,%d,%d,%d,%.2f,%d,%d,%d,%.2f,%.2f,%d,%.2f,%d,%.2f,%.2f,%d,%d,%d,%d,%d,%d\n",
                    int(k - (m_timingCount - count)), int(t.index), int(t.recorded), int(t.recorded), int(t.timeMs),
                    int(t.diffMs), 0, 0.0, int(start.GetValue()), 0, int(start.GetValue() + t.recorded - 1), 0.0,
                    0.0, int(t.playHead), double(t.playHead) / FrameRateHz(),
                    int(previousHead == 0 ? 0 : t.playHead - previousHead), 0.0, 0.0, 0, 0, 1, int(t.index), 0,
                    0);
      previousHead = t.playHead;
      text += line;
    }
  }
  // The lock has been released by now, so a slow disk does not hold up the capture callbacks.
  const std::u16string folder = ConfigSection(u"Audio Engine").String(u"captureLogFolder", GetDebugFolder());
  std::string native = plat::DriveTable::Get().ToNative(std::u16string_view(folder));
  if (native.empty()) {
    LogMessage("DSVideoEngine::WriteCaptureLog - no folder for the capture log");
    return false;
  }
  if (native.back() != '/') native += '/';
  const std::string path = native + name;
  // Written beside its place under a name of its own, then moved into place: the log
  // appears whole, and a link planted at its name is replaced, never followed.
  const std::string temporary = plat::PartialFileFor(path);
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    LogMessage("DSVideoEngine::WriteCaptureLog - cannot create %s", temporary.c_str());
    return false;
  }
  size_t done = 0;
  // One write may take only part of the text, so the loop goes on from where it stopped. An error
  // leaves done short, which the check after the loop catches.
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) break;
    done += size_t(n);
  }
  // The result counts, because some write errors are reported only when the file is closed.
  const bool closed = ::close(fd) == 0;
  // The log's name is the program's own choice in its own folder: whatever stands at
  // that name (a link planted there too) is replaced, never followed.
  if (done != text.size() || !closed || ::rename(temporary.c_str(), path.c_str()) != 0) {
    ::unlink(temporary.c_str());
    LogMessage("DSVideoEngine::WriteCaptureLog - cannot write %s", path.c_str());
    return false;
  }
  LogMessage("DSVideoEngine::WriteCaptureLog - %s", path.c_str());
  if (nativePath != nullptr) *nativePath = path;
  return true;
}

bool DSVideoEngine::RecordAudioStop(const SAMPLE64& stop) {
  Ptr<Mixer> mixer = GetMixer();
  if (!mixer) {
    LogMessage("DSVideoEngine::RecordAudioStop - Failed to get mixer");
    return false;
  }
  bool trim = false;
  {
    // Under the capture lock: a block being recorded is finished first, and none after.
    // The takes are closed after it is released: the mixer places them through the
    // edit engine.
    std::lock_guard<std::mutex> lock(m_captureLock);
    // The exchange lets just one caller close the takes; a later one finds the state already off
    // and reports success.
    if (m_audioState.exchange(AUDIO_CAPTURE_OFF) == AUDIO_CAPTURE_OFF) return true;
    // A stop at or before the start would leave nothing of the takes, so they are then closed
    // without trimming.
    trim = stop.IsDefined() && (!m_startTime.IsDefined() || stop > m_startTime);
  }
  // A stop after the start ends the takes there: the sound recorded after it (the
  // capture runs on until the stop is acted on) stays in the file, outside the clip.
  if (trim) mixer->SetRecordOutTime(stop);
  for (int32_t input = 0; input < GetNumInputChannels(); ++input) {
    // An input with no track recording from it has no take to close.
    if (mixer->GetTrackRecordChannel(input) == -1) continue;
    mixer->StopRecordingOnInput(input, trim, stop.IsDefined() ? &stop : nullptr);
  }
  return true;
}

void DSVideoEngine::AttemptToLineEndOfAudioWithVideo() {
  // Keeps the sound going a little at the end of a recording, so that it does not finish shorter
  // than the picture.
  bool wait = false;
  {
    std::lock_guard<std::mutex> lock(m_captureLock);
    if (m_videoRecording.load() || m_framesRecorded > 0) wait = m_receivedSamples < m_expectedSamples;
    // In the LAST_CAPTURE state ReceiveAudio records one more block and then moves to DONE, after
    // which blocks reach only the meters as far as this take is concerned.
    m_audioState = wait ? AUDIO_CAPTURE_LAST_CAPTURE : AUDIO_CAPTURE_DONE;
  }
  if (!wait) return;
  // Waits for at most 50 times 10 ms, half a second, and without the lock, since the audio
  // callback needs it to change the state.
  for (int i = 0; i < 50 && m_audioState.load() == AUDIO_CAPTURE_LAST_CAPTURE; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (m_audioState.load() == AUDIO_CAPTURE_LAST_CAPTURE)
    LogMessage("DSVideoEngine::AttemptToLineEndOfAudioWithVideo -  audio capture never left AUDIO_CAPTURE_LAST_CAPTURE state");
}

bool DSVideoEngine::RecordFailed(int32_t& frames) {
  frames = m_droppedFrames.load();
  return m_failed.load();
}

DSVideoEngine::SyncLook DSVideoEngine::GetSyncLook() {
  // All figures are copied under one lock, so that they belong to the same moment.
  std::lock_guard<std::mutex> lock(m_captureLock);
  SyncLook l;
  l.state = m_audioState.load();
  l.framesRecorded = m_framesRecorded;
  l.expectedSamples = m_expectedSamples;
  l.receivedSamples = m_receivedSamples;
  l.drift = m_drift;
  l.totalCorrection = m_totalCorrection;
  l.largestBlockCorrection = m_largestCorrection;
  l.silentHeadSamples = m_silentHead;
  l.skippedHeadSamples = m_skippedHead;
  l.failed = m_failed.load();
  return l;
}

// ---------------------------------------------------------------------------------
// The callbacks

void DSVideoEngine::ReceiveVideoFrame(uint8_t* bytes, int32_t length, int64_t sampleTime) {
  // Called by the source for each picture: checks it, copies it into m_frame, shows it and brings
  // the counters up to date under the lock, then hands it to the mixer with the lock released.
  if (bytes == nullptr || length <= 0) {
    LogMessage("ERROR - received frame is null");
    return;
  }
  Ptr<Mixer> mixer = GetMixer();
  if (!mixer) {
    LogMessage("DSVideoEngine::ReceiveVideoFrame - No Mixer so exiting");
    return;
  }
  // With video not armed the picture is dropped whole: not shown, not counted and not stored.
  if (!IsVideoArmed()) return;
  plat::CaptureVideoFormat format;
  plat::CaptureStatistics statistics;
  {
    // The source stays while it runs: stopping it waits for this callback.
    plat::CaptureSource* source = m_liveSource.load();
    if (source == nullptr) return;
    format = source->GetVideoFormat();
    statistics = source->GetStatistics();
  }
  const bool rgb = IsRgb(format.subtype);
  const int32_t lineBytes = LineBytes(format);
  // The product is formed in 64 bits so that it cannot overflow. A buffer longer than the picture
  // is accepted.
  const bool whole = format.width > 0 && format.height > 0 && lineBytes > 0 &&
                     int64_t(lineBytes) * format.height <= int64_t(length);
  bool store = false;
  {
    std::lock_guard<std::mutex> lock(m_captureLock);
    if (m_videoRecording.load()) {
      if (m_droppedBase == kNoDropBase) {
        // The first picture of a take only fixes the base. With a base of 7, a later reading of 9
        // means two pictures lost during the take.
        m_droppedBase = statistics.framesDropped;
        LogMessage("droppedFramesBase has been set at %d", int(m_droppedBase));
      } else if (statistics.framesDropped != m_droppedBase + m_droppedFrames.load()) {
        const int32_t missed = int32_t(statistics.framesDropped - m_droppedBase);
        LogMessage("DSVideoEngine::ReceiveVideoFrame - Missed %d", missed - m_droppedFrames.load());
        // Holds the total for the take rather than the latest loss, so the test above responds
        // again only when the source's counter moves on.
        m_droppedFrames = missed;
        m_failed = true;
      }
    }
    if (!whole) {
      // A picture shorter than its format is never shown or stored; while recording it
      // is a picture lost.
      LogMessage("DSVideoEngine::ReceiveVideoFrame - a picture of %d bytes is too short for %dx%d", length,
                 format.width, format.height);
      if (m_videoRecording.load()) {
        ++m_droppedFrames;
        m_failed = true;
      }
      return;
    }
    // One buffer serves picture after picture and is replaced only when a larger picture arrives.
    if (!m_frame || m_frame->GetCapacity() < length)
      m_frame = Ptr<VVideoFrameBuffer>(new VVideoFrameBuffer(length, format.width, format.height, lineBytes));
    std::memcpy(m_frame->GetData(), bytes, size_t(length));
    m_frame->size = length;
    m_frame->width = format.width;
    m_frame->height = format.height;
    m_frame->bitsPerPixel = format.bitsPerPixel;
    m_frame->bufferBitsPerPixel = rgb ? format.bitsPerPixel : 16;
    m_frame->lineLength = lineBytes;
    m_frame->bufferLineLength = lineBytes;
    m_frame->isYuv = rgb ? 0 : 1;
    m_frame->compression = 0;
    m_frame->valid = true;
    if (m_videoStartPending.load()) {
      // The first picture of a take: the figures start again from zero, and its stamp becomes the
      // time to which the head of the sound is aligned. Clearing the pending flag lets
      // ReceiveAudio go on from storing to recording.
      m_framesRecorded = 0;
      m_timingCount = 0;
      m_storeTotalMs = 0;
      m_intervalTotalMs = 0;
      m_intervals = 0;
      m_expectedSamples = 0;
      m_referenceTime = sampleTime;
      m_videoStartPending = false;
      LogMessage("video referance Time = %lld", static_cast<long long>(sampleTime));
    }
    if (format.subtype == plat::FourCC("YUY2")) {
      // YUYV to UYVY: swap each byte pair.
      uint8_t* p = m_frame->GetData();
      // Done in the copy, never in the source's buffer. Bytes Y0 U Y1 V become U Y0 V Y1, and an
      // odd last byte stays as it is.
      for (int32_t i = 0; i + 1 < length; i += 2) std::swap(p[i], p[i + 1]);
    }
    FrameGeometry geometry;
    geometry.width = format.width;
    geometry.height = format.height;
    geometry.bitsPerPixel = format.bitsPerPixel;
    geometry.lineBytes = lineBytes;
    geometry.isYuv = !rgb;
    geometry.live = true;
    DisplayFrame(m_frame, geometry);
    ++m_framesCaptured;
    if (m_videoRecording.load()) {
      ++m_framesRecorded;
      FrameTiming t;
      t.index = m_framesCaptured;
      t.recorded = m_framesRecorded;
      // Stamps are in units of 100 ns, so 10,000 of them make a millisecond.
      t.timeMs = sampleTime / 10000;
      t.diffMs = m_framesRecorded > 1 ? t.timeMs - m_lastFrameMs : 0;
      t.playHead = GetCurrentTimeValue().ToFrame().GetValue();
      m_lastFrameMs = t.timeMs;
      if (m_timing.size() < kTimingRing) m_timing.resize(kTimingRing);
      // Once the ring is full, the newest entry overwrites the oldest.
      m_timing[size_t(m_timingCount++ % kTimingRing)] = t;
      // The sound that should have arrived for the pictures so far. At 48000 Hz and 25 frames a
      // second each picture adds 1920 samples; at 29.97 it adds about 1601.6, which is why the sum
      // is kept as a double.
      m_expectedSamples += double(g_audioEngineSettings.captureSampleRate) / FrameRateHz();
      // After a lost picture nothing more goes to the take: it ends at the gap.
      store = !m_failed.load();
    }
  }
  if (!store) return;
  // The mixer is called without the capture lock: a take it has to end is placed
  // through the edit engine. The frame buffer is this thread's alone.
  const double before = ClockMs();
  const bool stored = mixer->RecordVideoFrame(m_frame, 1, 0);
  const double after = ClockMs();
  std::lock_guard<std::mutex> lock(m_captureLock);
  if (!stored) {
    LogMessage("DSVideoEngine::ReceiveVideoFrame - the mixer refused frame %lld",
               static_cast<long long>(m_framesRecorded));
    m_failed = true;
    return;
  }
  ++m_framesStored;
  m_storeTotalMs += after - before;
  if (m_framesRecorded > 1) {
    // Measured from the start of one store to the start of the next, so the time spent storing
    // does not distort the rate.
    m_intervalTotalMs += before - m_lastStoreMs;
    ++m_intervals;
  }
  m_lastStoreMs = before;
  // Checked every hundredth frame against the average interval. At 25 frames a second 40 ms are
  // due, so an average below 37 or above 43 brings the warning.
  if (m_framesRecorded % 100 == 0 && m_intervals > 0) {
    const double should = 1000.0 / FrameRateHz();
    const double getting = m_intervalTotalMs / double(m_intervals);
    if (std::fabs(getting - should) > 3.0) {
      LogMessage("Video frames being received at incorrect rate.  Should be %f but getting %f", should, getting);
      UserWarning(u"Video frames are being received at the wrong rate.");
    }
  }
}

SAMPLE64 DSVideoEngine::NextBlockTime() const {
  // Counts on from the start of the take instead of asking the play head, so successive blocks
  // join without gap or overlap. Callers use the play head when this is undefined.
  return m_startTime.IsDefined() ? m_startTime + m_handedSamples : SAMPLE64::Undefined();
}

void DSVideoEngine::RecordSilence(Mixer& mixer, int64_t samples) {
  // Long silence is written in pieces of at most 48000 samples from one zeroed buffer: 100000
  // samples go out as 48000, 48000 and 4000.
  const int32_t chunk = int32_t(std::min<int64_t>(samples, 48000));
  m_channel.assign(size_t(chunk), 0);
  const SAMPLE64 first = NextBlockTime();
  for (int32_t input = 0; input < GetNumInputChannels(); ++input) {
    if (mixer.GetTrackRecordChannel(input) == -1) continue;
    for (int64_t done = 0; done < samples; done += chunk) {
      const int32_t n = int32_t(std::min<int64_t>(samples - done, chunk));
      // Each position is reckoned from the same first time, so all inputs get their silence at the
      // same place.
      const SAMPLE64 at = first.IsDefined() ? first + done : GetCurrentTimeValue();
      if (!Mixer::RecordData(mixer, input, m_channel.data(), n, 2, at)) {
        LogMessage("Error writing audio data - stopping record");
        m_failed = true;
        break;
      }
    }
  }
  // Advanced once after all inputs, because they share the same stretch of time.
  m_handedSamples += samples;
}

void DSVideoEngine::FeedMeters(Mixer& mixer, const int16_t* interleaved, int32_t frames, bool record,
                               int32_t correction) {
  const int32_t channels = GetNumInputChannels();
  const SAMPLE64 blockTime = NextBlockTime();
  const SAMPLE64 at = blockTime.IsDefined() ? blockTime : GetCurrentTimeValue();
  for (int32_t input = 0; input < channels; ++input) {
    if (mixer.GetTrackRecordChannel(input) == -1) continue;
    m_channel.resize(size_t(frames));
    // Picks one input out of the interleaved frames: with two channels, input 1 takes elements 1,
    // 3, 5 and so on.
    for (int32_t i = 0; i < frames; ++i) m_channel[size_t(i)] = interleaved[size_t(i) * channels + input];
    const int16_t* data = m_channel.data();
    int32_t count = frames;
    if (record && correction != 0) {
      // The block is resampled to its corrected length, so a block of 1920 samples with a
      // correction of -5 is stored as 1915. No samples are simply cut off or repeated at its end.
      count = frames + correction;
      m_stretched.resize(size_t(count));
      StretchSamples16(false, 2, m_channel.data(), m_stretched.data(), count, frames);
      data = m_stretched.data();
    }
    // When nothing is recorded the samples reach the meters only, with no timeline position.
    if (!record) {
      Mixer::AddSamplesToVUMeterData(input, mixer, data, count, 2);
      continue;
    }
    Mixer::AddSamplesToVUMeterData(input, mixer, data, count, 2, at);
    if (!Mixer::RecordData(mixer, input, const_cast<int16_t*>(data), count, 2, at)) {
      LogMessage("Error writing audio data - stopping record");
      m_failed = true;
    }
  }
  // The corrected length is what lies in the takes, so that is what moves the next block's
  // position on.
  if (record) m_handedSamples += frames + correction;
}

void DSVideoEngine::ReceiveAudio(const uint8_t* samples, int32_t length, int64_t time) {
  const int32_t channels = g_audioEngineSettings.captureNumChannels;
  if (channels <= 0) {
    // Logged only for every hundredth block, so a wrong setting does not flood the log.
    if (m_audioBlocks++ % 100 == 0) LogMessage("ERROR - illegal capture channels %d", channels);
    return;
  }
  if (samples == nullptr || length <= 0 || g_audioEngineSettings.captureBitRate != 16) return;
  Ptr<Mixer> mixer = GetMixer();
  if (!mixer) return;
  const int32_t rate = g_audioEngineSettings.captureSampleRate;
  // Held to the end of the block, and RecordAudioStop relies on this: once it gets the lock, no
  // block is half recorded.
  std::lock_guard<std::mutex> lock(m_captureLock);
  ++m_audioBlocks;
  const int16_t* block = reinterpret_cast<const int16_t*>(samples);
  // One sample for each channel: 7680 bytes of stereo make 1920.
  int32_t n = length / (2 * channels);
  // Drop-in sees the block as it arrived, before the head of a take is cut or joined below, and it
  // does so even when no ordinary take is running.
  FeedDropIn(*mixer, block, n, channels, time, rate);
  const int32_t state = m_audioState.load();
  if (state == AUDIO_CAPTURE_DONE || state == AUDIO_CAPTURE_OFF) {
    FeedMeters(*mixer, block, n, false, 0);
    return;
  }
  int64_t silent = 0;
  if (state == AUDIO_CAPTURE_START) {
    // Runs once for each take, at its first block, before any sound is held back for the picture.
    if (m_freshStart) {
      m_freshStart = false;
      m_framesRecorded = m_videoStartPending.load() ? 0 : m_framesRecorded;
      m_drift = 0;
      m_totalCorrection = 0;
      m_largestCorrection = 0;
      m_silentHead = 0;
      m_skippedHead = 0;
      // The offset setting in milliseconds, less half a frame, turned into samples with its sign
      // reversed. At 48000 Hz and 25 frames a second half a frame is 20 ms, so a setting of 0
      // gives 960 and a setting of 20 gives 0. The received count starts from it, which shifts the
      // point that the sync below steers towards.
      m_audioOffset =
          -((double(g_audioEngineSettings.captureAudioOffset) - 500.0 / FrameRateHz()) / 1000.0 * double(rate));
      m_receivedSamples = m_audioOffset;
    }
    if (m_videoStartPending.load()) {
      // Only the first stored block leaves its stamp, as the joined sound begins there; later
      // blocks are appended to it.
      if (m_storedTime == kNoTime) {
        LogMessage("Audio came before video - stamp %lld, storing for next time", static_cast<long long>(time));
        m_stored.clear();
        m_storedTime = time;
      } else {
        LogMessage("DSVideoEngine::ReceiveAudio - This is the second time we have entered here without getting a "
                   "video frame.  Adding to stored samples stored samples.");
      }
      m_stored.insert(m_stored.end(), samples, samples + size_t(n) * 2 * channels);
      return;
    }
    LogMessage("Is video Rec %d", m_videoRecording.load() ? 1 : 0);
    if (m_storedTime != kNoTime) {
      // The stored bytes and this block become one run of samples. With 7680 stereo bytes stored
      // and 1920 samples arriving, n becomes 3840 and the time goes back to the first stored
      // stamp. From here block points into m_joined, which must stay unchanged until the end of
      // the method.
      m_joined.resize(m_stored.size() / 2 + size_t(n) * channels);
      std::memcpy(m_joined.data(), m_stored.data(), m_stored.size());
      std::memcpy(m_joined.data() + m_stored.size() / 2, block, size_t(n) * 2 * channels);
      block = m_joined.data();
      n += int32_t(m_stored.size() / (2 * size_t(channels)));
      time = m_storedTime;
      m_storedTime = kNoTime;
      m_stored.clear();
    }
    // With no reference set, the take begins exactly at this block and nothing is padded or cut.
    if (m_referenceTime == kNoTime) m_referenceTime = time;
    const int64_t timeDif = m_referenceTime - time;
    LogMessage("audio referance Time = %lld, start Time = %lld, timeDif = %lld", static_cast<long long>(m_referenceTime),
               static_cast<long long>(time), static_cast<long long>(timeDif));
    if (timeDif < 0) {
      LogMessage(">>>>>>>timeDif < 0: %lld", static_cast<long long>(timeDif));
      // The sound began after the reference, so silence fills the head. Stamps count 100 ns, so
      // 200,000 units are 20 ms, or 960 samples at 48000 Hz.
      silent = std::llround(double(-timeDif) * 1e-7 * rate);
    } else {
      // The sound began before the reference or exactly on it, so this many samples are cut from
      // its head.
      const int64_t skip = std::llround(double(timeDif) * 1e-7 * rate);
      LogMessage("Starting sample in buffer = %lld, number of samples = %d", static_cast<long long>(skip), n);
      if (skip >= n) {
        // The whole block lies before the reference: the next block is measured against
        // it too, so that the take still begins at the reference.
        LogMessage("DSVideoEngine::ReceiveAudio - no samples left (%d samples) reference %lld start %lld", n,
                   static_cast<long long>(m_referenceTime), static_cast<long long>(time));
        return;
      }
      block += skip * channels;
      n -= int32_t(skip);
      m_skippedHead = int32_t(skip);
    }
    // From now on blocks pass straight through, as the head is aligned only once.
    m_audioState = AUDIO_CAPTURE_RUNNING;
  }
  // The state changes before this block is recorded, but the block itself still goes into the take
  // below.
  if (m_audioState.load() == AUDIO_CAPTURE_LAST_CAPTURE) m_audioState = AUDIO_CAPTURE_DONE;
  if (silent > 0) {
    RecordSilence(*mixer, silent);
    m_silentHead = int32_t(std::min<int64_t>(silent, INT32_MAX));
    m_receivedSamples += double(silent);
    LogMessage("Recorded %lld silent samples at head", static_cast<long long>(silent));
  }
  m_receivedSamples += n;
  int32_t correction = 0;
  if (m_videoRecording.load() && g_audioEngineSettings.syncAudioToVideo) {
    // The share of the new error that enters the smoothed drift. It grows with the drift, and
    // since m_drift is held within 10 samples either way, it runs from 0.0002 to 0.01.
    const double w = std::clamp(std::fabs(m_drift / 1000.0), 0.0002, 0.2);
    // A slow average of received minus expected samples, so that the uneven arrival of blocks does
    // not shake the sound. With a drift of 5 and an error of 100 the weight is 0.005, the new
    // drift 5.475 and the correction -5.
    m_drift = std::clamp(m_drift * (1.0 - w) + (m_receivedSamples - m_expectedSamples) * w, -10.0, 10.0);
    correction = int32_t(std::lround(-m_drift));
    correction = std::max(correction, 1 - n);  // a block never shrinks to nothing
    // The correction is counted as received because the block is stored at its corrected length.
    // Without this the same error would be corrected again with the next block.
    m_receivedSamples += correction;
    m_totalCorrection += correction;
    m_largestCorrection = std::max(m_largestCorrection, std::abs(correction));
  }
  FeedMeters(*mixer, block, n, true, correction);
}

// ---------------------------------------------------------------------------------
// Drop-in by track

void DSVideoEngine::FeedDropIn(Mixer& mixer, const int16_t* interleaved, int32_t frames, int32_t channels,
                               int64_t stamp, int32_t rate) {
  // Called with m_captureLock held. Keeps the newest sound in m_backlog, with m_backlogEnd as the
  // timeline sample just after it, and feeds the tracks of an open drop-in from there, so a
  // drop-in may begin slightly in the past.
  if (frames <= 0 || rate <= 0) return;
  if (!IsPlaying() || GetPlaySpeed() != 10000) {
    // Only sound captured while playing forward at normal speed lies on the timeline.
    m_backlog.clear();
    m_backlogEnd = kNoTime;
    return;
  }
  // The block began (now - stamp) before the play head stands now.
  plat::CaptureSource* source = m_liveSource.load();
  // With no source the stamp itself stands in for the clock, which makes the lag zero.
  const int64_t clock = source != nullptr ? source->GetClock() : stamp;
  const int64_t lag = std::llround(double(std::max<int64_t>(clock - stamp, 0)) * 1e-7 * rate);
  // The timeline sample at which this block began. With the play head at 96000 and a block stamped
  // 40 ms ago, the lag is 1920 samples at 48000 Hz and the block starts at 94080.
  const int64_t first = GetCurrentTimeValue().GetSamples() - lag;
  // Blocks follow one another; the play head only places them again after a jump.
  const int64_t tolerance = std::max<int64_t>(frames, rate / 50);
  if (m_backlogEnd == kNoTime || m_backlogChannels != channels || std::llabs(first - m_backlogEnd) > tolerance) {
    if (m_backlogEnd != kNoTime && m_dropIn.load()) {
      LogMessage("DSVideoEngine::FeedDropIn - capture moved from %lld to %lld", static_cast<long long>(m_backlogEnd),
                 static_cast<long long>(first));
    }
    m_backlog.clear();
    m_backlogChannels = channels;
    // After a jump the backlog begins anew at the position measured from the play head.
    m_backlogEnd = first;
  }
  m_backlog.insert(m_backlog.end(), interleaved, interleaved + size_t(frames) * size_t(channels));
  m_backlogEnd += frames;
  const size_t keep = size_t(rate) * size_t(channels);  // one second
  // Trimmed to the newest second only once it exceeds two, so the samples are not moved for every
  // block.
  if (m_backlog.size() > 2 * keep) m_backlog.erase(m_backlog.begin(), m_backlog.end() - std::ptrdiff_t(keep));
  if (!m_dropIn.load() || m_dropInReached) return;

  const int64_t held = int64_t(m_backlog.size()) / channels;
  const int64_t start = m_backlogEnd - held;
  int64_t to = m_backlogEnd;
  // Nothing at or after the record-out point is fed.
  if (m_dropInOut.IsDefined()) to = std::min<int64_t>(to, m_dropInOut.GetSamples());
  while (m_dropInFed < to && !m_dropInTracks.empty()) {
    // Sound the capture did not deliver (a jump of the play head) is recorded as silence,
    // so that what follows lands where it belongs.
    const bool gap = m_dropInFed < start;
    // Each pass covers either a gap or held sound. With 1000 fed so far, held sound from 1480 and
    // a limit of 3400, the first pass writes 480 samples of silence and the second 1920 from the
    // backlog.
    const int64_t end = gap ? std::min<int64_t>(start, to) : to;
    const int32_t count = int32_t(std::min<int64_t>(end - m_dropInFed, 48000));
    m_dropInChannel.assign(size_t(count), 0);
    for (size_t t = 0; t < m_dropInTracks.size();) {
      const int32_t input = m_dropInTracks[t].first;
      if (!gap && input < channels) {
        // The position of the next unfed sample within the backlog, in whole frames, then moved on
        // to this input's channel.
        const int16_t* from = m_backlog.data() + size_t(m_dropInFed - start) * size_t(channels) + size_t(input);
        for (int32_t i = 0; i < count; ++i) m_dropInChannel[size_t(i)] = from[size_t(i) * size_t(channels)];
      }
      if (!mixer.AudioTrackRecordData(m_dropInTracks[t].second, m_dropInChannel.data(), count)) {
        // The take ended itself (a full disk, a failed write); its clip is made.
        LogMessage("DSVideoEngine::FeedDropIn - track %d stopped recording", m_dropInTracks[t].second);
        m_dropInTracks.erase(m_dropInTracks.begin() + std::ptrdiff_t(t));
        // The index stays, because the next entry has moved into the place of the one erased.
        continue;
      }
      ++t;
    }
    // Moved on once for all tracks, which therefore stay level with each other.
    m_dropInFed += count;
  }
  if (m_dropInTracks.empty() || (m_dropInOut.IsDefined() && m_dropInFed >= m_dropInOut.GetSamples())) {
    // Only marks the end. The takes are closed later by FinishDropIn or DropOutAt, not from this
    // callback.
    m_dropInReached = true;
  }
}

bool DSVideoEngine::DropInAt(const SAMPLE64& in, const SAMPLE64& out) {
  Ptr<Mixer> mixer = GetMixer();
  if (!mixer || in.IsUndefined()) {
    LogMessage("DSVideoEngine::DropInAt - no mixer or no record-in time");
    return false;
  }
  if (out.IsDefined() && out <= in) {
    LogMessage("DSVideoEngine::DropInAt - record-out is not after record-in");
    return false;
  }
  if (IsDroppedIn()) {
    LogMessage("DSVideoEngine::DropInAt - already dropped in");
    return false;
  }
  const int32_t rate = g_audioEngineSettings.captureSampleRate;
  // While playing, a record-in more than one second behind the play head is refused.
  if (IsPlaying() && in.GetSamples() < GetCurrentTimeValue().GetSamples() - rate) {
    LogMessage("DSVideoEngine::DropInAt - record-in %lld lies a second or more behind the play head",
               static_cast<long long>(in.GetSamples()));
    return false;
  }
  {
    // Sound older than what the capture keeps can no longer be recorded.
    std::lock_guard<std::mutex> lock(m_captureLock);
    const int64_t held = m_backlogChannels > 0 ? int64_t(m_backlog.size()) / m_backlogChannels : 0;
    // The limit lies behind the end of the backlog by the sound held, or by half a second if that
    // is more. With 48000 samples held and the end at 480000, the earliest record-in is 432000.
    // Where less than half a second is held, FeedDropIn fills the missing head with silence.
    if (m_backlogEnd != kNoTime && in.GetSamples() < m_backlogEnd - std::max<int64_t>(held, rate / 2)) {
      LogMessage("DSVideoEngine::DropInAt - record-in %lld has passed (capture at %lld)",
                 static_cast<long long>(in.GetSamples()), static_cast<long long>(m_backlogEnd));
      return false;
    }
  }
  std::vector<std::pair<int32_t, int32_t>> tracks;
  Mixer::TrackSet set;
  for (int32_t input = 0; input < GetNumInputChannels(); ++input) {
    const int32_t n = mixer->GetTrackRecordChannel(input);
    // Skips inputs without a usable track, and a track already taken by an earlier input, so each
    // track is fed from one input only.
    if (n < 0 || n >= Mixer::kTrackSetBits || set.Get(n)) continue;
    set.Set(n, true);
    tracks.emplace_back(input, n);
  }
  if (tracks.empty()) {
    LogMessage("DSVideoEngine::DropInAt - no track armed");
    return false;
  }
  // The capture is brought up before the takes, so a failure here leaves none open in the mixer.
  if (!SetupCapture() || !PreviewCapture()) {
    LogMessage("DSVideoEngine::DropInAt - no capture");
    return false;
  }
  // New takes have the system's record depth, so that a later tape-mode drop-in may
  // record over them; a take over an earlier one keeps that file's width.
  const int32_t fileBytes = std::clamp(GetSystemRecordDepth() + 2, 2, 4);
  if (!mixer->DropInRecord(set, in, 0, 2, fileBytes, rate, 1)) {
    LogMessage("DSVideoEngine::DropInAt - no track started");
    return false;
  }
  // Feeding starts only now, with the takes open. The fields change together under the lock, and
  // as m_dropInFed begins at record-in, the next block also delivers sound already held from there
  // on.
  std::lock_guard<std::mutex> lock(m_captureLock);
  m_dropIn = true;
  m_dropInReached = false;
  m_dropInFed = in.GetSamples();
  m_dropInOut = out;
  m_dropInTracks = std::move(tracks);
  LogMessage("Drop in at %lld", static_cast<long long>(in.GetSamples()));
  return true;
}

bool DSVideoEngine::IsDroppedIn() { return m_dropIn.load(); }

bool DSVideoEngine::DropOutAt(const SAMPLE64& out) {
  {
    std::lock_guard<std::mutex> lock(m_captureLock);
    if (!m_dropIn.load()) return false;
    // An end that still lies ahead is only noted here, and FinishDropIn closes the takes once it
    // is reached. An earlier end replaces the one set before; a later one does not extend the
    // drop-in.
    if (out.IsDefined() && !m_dropInReached && m_dropInFed < out.GetSamples()) {
      // The capture stops feeding there; the takes close once it has.
      if (m_dropInOut.IsUndefined() || out < m_dropInOut) m_dropInOut = out;
      return true;
    }
  }
  // Called after the lock is released, since CloseDropIn takes it again.
  return CloseDropIn(out);
}

bool DSVideoEngine::FinishDropIn() {
  {
    std::lock_guard<std::mutex> lock(m_captureLock);
    // False means there is nothing to close yet, so this can be asked again and again until the
    // capture reaches the record-out point.
    if (!m_dropIn.load() || !m_dropInReached) return false;
  }
  return CloseDropIn(SAMPLE64::Undefined());
}

bool DSVideoEngine::CloseDropIn(const SAMPLE64& out) {
  Mixer::TrackSet set;
  SAMPLE64 stop;
  {
    std::lock_guard<std::mutex> lock(m_captureLock);
    // Tested again because both callers let go of the lock in between, and another call may have
    // closed the drop-in meanwhile.
    if (!m_dropIn.load()) return false;
    m_dropIn = false;
    m_dropInReached = false;
    // Tracks whose take ended by itself were removed in FeedDropIn, so only those still recording
    // are dropped out.
    for (const auto& entry : m_dropInTracks) set.Set(entry.second, true);
    m_dropInTracks.clear();
    // The takes end where the capture reached, or earlier when asked.
    stop = SAMPLE64(m_dropInFed);
    // With sound fed up to 50000 and an end asked for at 48000 the takes end at 48000; a later end
    // cannot go beyond what was fed.
    if (out.IsDefined() && out < stop) stop = out;
  }
  LogMessage("Drop out at %lld", static_cast<long long>(stop.GetSamples()));
  Ptr<Mixer> mixer = GetMixer();
  if (mixer) mixer->DropOutRecord(set, stop);
  return true;
}

void DSVideoEngine::AbortDropIn() {
  {
    // The state is cleared before the mixer is told to abort, so FeedDropIn hands over no more
    // sound by then.
    std::lock_guard<std::mutex> lock(m_captureLock);
    if (!m_dropIn.load()) return;
    m_dropIn = false;
    m_dropInReached = false;
    m_dropInTracks.clear();
  }
  LogMessage("Drop in abandoned");
  Ptr<Mixer> mixer = GetMixer();
  if (mixer) mixer->AbortRecording();
}
