/*
 * Collects an export's coded frames and sound in two temporary files and then has a wrapper join
 * them into one MXF. The expected order is Initialise, Start, the frame and audio calls, Stop,
 * then polling IsBusy until it returns false, and finally close. Stop only starts the wrap; its
 * outcome is picked up by IsBusy, which records a failure or deletes the temporary files. The
 * flags set on the way make sure that the outcome is handled once and the user warned at most once
 * per export.
 */
#include "formats/foreign/MxfWrappedMpegExportSink.h"

#include <cstdio>

#include "base/Log.h"
#include "platform/NativePath.h"
#include "platform/WinText.h"
#include "runtime/VUI.h"

MxfWrappedMpegExportSink::MxfWrappedMpegExportSink() = default;

// In a destructor virtual calls reach this class's versions, so close and the IsBusy inside it do
// not run a subclass's overrides.
MxfWrappedMpegExportSink::~MxfWrappedMpegExportSink() { close(); }

// Only a missing or invalid file is replaced. Valid ones are kept, so a repeated Initialise goes
// on using the same paths.
bool MxfWrappedMpegExportSink::MakeTempFiles() {
  if (!m_tempVideo || !m_tempVideo->IsValid()) m_tempVideo = std::make_unique<MovieTempFile>("mxfvideo", ".mpg");
  if (!m_tempAudio || !m_tempAudio->IsValid()) m_tempAudio = std::make_unique<MovieTempFile>("mxfaudio", ".wav");
  return m_tempVideo->IsValid() && m_tempAudio->IsValid();
}

void MxfWrappedMpegExportSink::RemoveTempFiles() {
  m_tempVideo.reset();
  m_tempAudio.reset();
}

bool MxfWrappedMpegExportSink::Initialise(const char16_t* path, int32_t pixelFormat) {
  m_failed = m_failureReported = m_wrapChecked = false;
  m_audioSeen = false;
  SetLastError("");
  // A wrapper left from an earlier export is closed before the temporary files it was given are
  // set up for new output.
  if (m_wrapper) {
    m_wrapper->Close();
    m_wrapper.reset();
  }
  if (!MakeTempFiles()) {
    SetLastError("no temporary files can be made");
    return false;
  }
  // The picture part takes D-10 frames of its own size only: any other answer makes
  // the sink one that cannot be configured.
  if (UsesMpegSink() && !m_mpeg.Initialise(GetTempVideoPath().c_str(), pixelFormat)) {
    SetLastError("the MPEG frames are not of the size of the format");
    return false;
  }
  const bool ok = m_audio.Initialise(GetTempAudioPath().c_str(), pixelFormat);
  m_outputPath = path != nullptr ? std::u16string(path).substr(0, 259) : std::u16string();
  return ok;
}

// The frame limits are set only after the picture part has started, and the sound part is started
// only when the export includes sound.
bool MxfWrappedMpegExportSink::Start(double rate, int32_t integerRate, FRAME firstFrame, bool dropFrame) {
  if (UsesMpegSink() && !m_mpeg.Start(rate, integerRate, firstFrame, dropFrame)) return false;
  bool ok = true;
  if (GetExportAudio()) ok = m_audio.Start();
  if (UsesMpegSink()) {
    m_mpeg.SetMaxFrameBytes(kD10FrameBytes);
    m_mpeg.SetPadTrimSize(kD10FrameBytes);
  }
  return ok;
}

int32_t MxfWrappedMpegExportSink::NextFrame(const uint8_t* data, int32_t size, int32_t pixelFormat, int32_t width,
                                            int32_t height, int32_t flag) {
  // A subclass that supplies its picture another way reports the frame as done and ignores its
  // data.
  if (!UsesMpegSink()) return kSinkDone;
  return m_mpeg.NextFrame(data, size, pixelFormat, width, height, flag);
}

int32_t MxfWrappedMpegExportSink::NextAudio(const int16_t* samples, int32_t values) {
  m_audioSeen = true;
  return m_audio.NextAudio(samples, values);
}

// Both parts are stopped before the wrapper is given their paths, so that it does not read files
// still being written. True means only that the wrap has begun.
bool MxfWrappedMpegExportSink::Stop() {
  if (UsesMpegSink()) m_mpeg.Stop();
  const bool soundWritten = m_audio.Stop();
  if (!m_wrapper) m_wrapper = std::make_unique<MxfWrapper>();
  LogMessage("Starting to wrap");
  const std::u16string video = GetTempVideoPath();
  const std::u16string audio = GetTempAudioPath();
  const bool sound = GetExportAudio();
  // If the sound failed, the short circuit keeps the wrap from starting. A null audio path tells
  // the wrapper that there is no sound.
  if (!soundWritten || !m_wrapper->WrapMpegAndWaveToMxf(m_outputPath.c_str(), video.c_str(),
                                                        sound ? audio.c_str() : nullptr, WrapsAsD10())) {
    if (!soundWritten) SetLastError("the sound could not be written");
    else SetLastError(m_wrapper->GetError());
    m_wrapper->Close();
    m_wrapper.reset();
    m_failed = true;
    ReportWrapFailure();
    return false;
  }
  return true;
}

void MxfWrappedMpegExportSink::ReportWrapFailure() {
  if (m_failureReported) return;
  m_failureReported = true;
  LogMessage("Error wrap failed");
  UserWarning(u"Error: Mxf wrap failed. Check log");
}

// Polling has effects: the first call that finds the wrapper finished stores the result and may
// warn the user or delete the temporary files. Later calls just return false.
bool MxfWrappedMpegExportSink::IsBusy() {
  if (!m_wrapper) return false;
  if (!m_wrapper->IsFinished()) return true;
  if (!m_wrapChecked) {
    m_wrapChecked = true;
    if (m_wrapper->HasFailed()) {
      m_failed = true;
      SetLastError(m_wrapper->GetError());
      ReportWrapFailure();
    } else {
      // The MXF holds the essence now.
      RemoveTempFiles();
    }
  }
  return false;
}

bool MxfWrappedMpegExportSink::HasFailed() {
  // Polls first so that a wrap that has ended since the last poll is counted.
  IsBusy();
  return m_failed;
}

double MxfWrappedMpegExportSink::GetFinishingProgress() { return m_wrapper ? m_wrapper->GetProgress() : 0.0; }

// The pointer refers to m_statusText and holds until the next call. A progress of 0.42 in the D-10
// sink reads "Wrap MXF-D10 file: 42 %".
const char16_t* MxfWrappedMpegExportSink::GetStatusText() {
  if (m_wrapper) {
    char text[256];
    std::snprintf(text, sizeof text, "Wrap %s file: %2.0f %%", plat::Utf16ToUtf8(GetWrapName()).c_str(),
                  m_wrapper->GetProgress() * 100.0);
    m_statusText = plat::Utf8ToUtf16(text);
  } else {
    m_statusText = m_audioSeen ? u"Generating Mpeg and Audio" : u"Generating Mpeg";
  }
  return m_statusText.c_str();
}

void MxfWrappedMpegExportSink::Abort() {
  // An abandoned export is no failed wrap to warn about.
  m_failed = true;
  // With this already set, ReportWrapFailure returns at once if a later poll finds that the
  // cancelled wrap failed.
  m_failureReported = true;
  if (UsesMpegSink()) m_mpeg.Abort();
  m_audio.Abort();
  if (m_wrapper) m_wrapper->Cancel();
}

void MxfWrappedMpegExportSink::close() {
  if (m_wrapper) {
    m_wrapper->Close();
    // The result is collected before the wrapper is destroyed, as its error text would be lost
    // with it. The temporary files go last, whatever the outcome, and a second close finds nothing
    // left to do.
    IsBusy();
    m_wrapper.reset();
  }
  RemoveTempFiles();
}

D10ExportDataSource& D10ExportDataSource::Instance() {
  // Built on the first call and destroyed at program exit, when its destructor closes any wrap
  // still held.
  static D10ExportDataSource sink;
  return sink;
}
