/*
 * Runs one video export from start to end on the calling thread. It gathers the candidate ranges,
 * lets the chooser pick and configure a sink, then sends that sink the picture and the sound of
 * one frame after another, and finally waits for the file to be completed. Once the chooser has
 * answered a sink, every way out closes it, and an atomic flag keeps a second export from running
 * beside the first. A true result means that the run was carried through or had nothing to write;
 * whether it was cancelled or failed is told in the report.
 */
#include "jobs/ExportToVideo.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <set>
#include <thread>
#include <vector>

#include "base/Log.h"
#include "base/PerformanceTimer.h"
#include "engines/VAVEngine.h"
#include "formats/foreign/VAVExportDataSink.h"
#include "jobs/AudioMixdown.h"
#include "jobs/ExportFrameRenderer.h"
#include "jobs/ExportOptions.h"
#include "media/audio/SampleFormats.h"
#include "mixer/Mixer.h"
#include "platform/WinText.h"
#include "runtime/TimeDomain.h"
#include "runtime/VUI.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/model/EditList.h"
#include "timeline/model/Locator.h"
#include "timeline/model/SimplePlaylist.h"
#include "timeline/model/VClip.h"
#include "timeline/model/VTrack.h"
#include "timeline/model/VideoTrack.h"

namespace {

std::atomic<bool> g_videoExportRunning{false};

/// Holds the one-export-at-a-time flag for the run.
class ExportRunGuard {
 public:
  // exchange sets the flag and returns its former value in one step, so of two simultaneous starts
  // exactly one owns the run.
  ExportRunGuard() : m_owned(!g_videoExportRunning.exchange(true)) {}
  ~ExportRunGuard() {
    // A guard that was refused must leave the flag alone, or it would release the export that is
    // still running.
    if (m_owned) g_videoExportRunning.store(false);
  }
  bool Owned() const { return m_owned; }

 private:
  bool m_owned;
};

/// The frame after the last one a span covers by at least 3 samples.
FRAME EndFrameOf(const SAMPLE64& end) { return (end + SAMPLE64::OneFrame() - int32_t(3)).ToFrame(); }

std::vector<Ptr<VTrack>> TracksOf(EditEngine& edit) {
  std::vector<Ptr<VTrack>> tracks;
  if (const Ptr<TrackList> list = edit.GetTracks()) {
    TrackList::Position position;
    // The loop ends on the position, not on the track, so an empty entry is skipped without
    // cutting the list short.
    for (Ptr<VTrack> t = list->GetFirst(position); position; t = list->GetNext(position)) {
      if (t) tracks.push_back(t);
    }
  }
  return tracks;
}

/// The frames of the video locators from `first` to `last` (both included), in order.
std::vector<FRAME> VideoLocatorFrames(EditEngine& edit, FRAME first, FRAME last) {
  // Duplicates and order both go by the distance from `first`: with first 100, locators at 105,
  // 102 and 105 give 5, 2 and 5, and the result is 102, 105. Two locators within one frame thus
  // export it once.
  std::set<int64_t> seen;
  std::vector<FRAME> frames;
  const Ptr<SortedTree<Ptr<Locator>>> tree = edit.GetLocators();
  if (!tree) return frames;
  SortedTree<Ptr<Locator>>::Position position;
  for (Ptr<Locator> l = tree->GetFirst(position); position; l = tree->GetNext(position)) {
    if (!l || !l->HasClassName("VideoLocator")) continue;
    const FRAME f = l->GetTime().ToFrame();
    if (f < first || f > last) continue;
    if (seen.insert((f - first).GetValue()).second) frames.push_back(f);
  }
  std::sort(frames.begin(), frames.end(), [&](const FRAME& a, const FRAME& b) {
    return (a - first).GetValue() < (b - first).GetValue();
  });
  return frames;
}

/// The sink's writing ends: abandoned or finished, waited for while it finishes, and
/// released. True when the file was finished.
bool FinishSink(VAVExportDataSink& sink, bool cancelled, const Ptr<VProgressDisplay>& progress, int32_t framesDone) {
  if (cancelled) sink.Abort();
  else sink.Stop();
  // A timeout of -1 waits without limit. The time counts from after Stop has returned, not from
  // the start of the export.
  const int32_t timeout = sink.GetBusyTimeoutMs();
  if (progress && !cancelled && sink.HasFinishingProgress()) {
    // The sink's finishing progress is multiplied by 1000 below, so the new step has that range:
    // 0.25 shows as 250.
    progress->BeginStep(u"", 1000);
    progress->SetProgressRange(1000);
  }
  PerformanceTimer timer;
  bool abandoned = cancelled;
  while (sink.IsBusy()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Tested outside the progress block, so an export without a progress display can give up as
    // well.
    if (timeout != -1 && timer.ElapsedMilliseconds() > timeout) {
      LogMessage("ExportToVideo:  Exporter reporting its is busy for too long after Stop issued, giving up.");
      abandoned = true;
      break;
    }
    if (progress) {
      if (!sink.HasFinishingProgress()) progress->SetProgressPosition(framesDone);
      // The user can still cancel while the sink completes its file; the result is then not a
      // finished file.
      if (progress->IsCancelRequested()) {
        sink.Abort();
        abandoned = true;
        break;
      }
      if (const char16_t* text = sink.GetStatusText(); text != nullptr && text[0] != 0) progress->SetProgressText(text);
      if (sink.HasFinishingProgress()) progress->SetProgressPosition(int64_t(sink.GetFinishingProgress() * 1000.0));
    }
  }
  // The failure state is read before close releases the sink.
  const bool finished = !abandoned && !sink.HasFailed();
  sink.close();
  return finished;
}

}  // namespace

bool IsVideoExportRunning() { return g_videoExportRunning.load(); }

bool ExportToVideo(const Ptr<VAVEngine>& engine) {
  VideoExportContext context;
  context.engine = engine;
  return ExportToVideo(context, nullptr);
}

bool ExportToVideo(const VideoExportContext& context, VideoExportReport* reportOut) {
  VideoExportReport local;
  VideoExportReport& report = reportOut != nullptr ? *reportOut : local;
  // Clears what an earlier run left in the caller's report, so an early return does not show old
  // values.
  report = VideoExportReport();
  EditEngine* edit = context.edit != nullptr ? context.edit : EditEngine::Get();
  const Ptr<VAVEngine>& engine = context.engine;
  if (edit == nullptr) {
    LogMessage("ExportToVideo - no project");
    return false;
  }
  // Taken before the transport is touched, so a refused second export changes nothing. The
  // destructor gives the flag back on every return below.
  ExportRunGuard guard;
  if (!guard.Owned()) {
    UserWarning(u"A video export is running already: wait for it to finish");
    return false;
  }
  // The transport stops; a recording refuses the export.
  if (engine) {
    // Asked before Stop, so that the refusal leaves the recording running.
    if (engine->IsRecording()) {
      UserWarning(u"Cannot %s while recording", u"export video");
      return false;
    }
    engine->Stop();
  }

  // The candidate ranges.
  ExportRange project, clip, inOut;
  {
    SAMPLE64 start, end;
    if (edit->GetProjectExtent(start, end, true) && start.IsDefined() && end.IsDefined() && start < end) {
      project.valid = true;
      project.first = start.ToFrame();
      // The end is exclusive, and a sliver of under 3 samples does not add a frame: at 1920
      // samples a frame, an end 2 samples into frame 10 gives 10, and 3 samples into it gives 11.
      project.end = EndFrameOf(end);
    }
    const SAMPLE64 in = edit->GetInPoint(), out = edit->GetOutPoint();
    if (in.IsDefined() && out.IsDefined() && in < out) {
      inOut.valid = true;
      inOut.first = in.ToFrame();
      inOut.end = EndFrameOf(out);
    }
  }
  const std::vector<Ptr<VTrack>> tracks = TracksOf(*edit);
  Ptr<VTrack> videoTrack;
  for (const Ptr<VTrack>& t : tracks) {
    if (t->IsOfMediaType(1)) {
      videoTrack = t;
      break;
    }
  }
  if (!videoTrack) {
    UserWarning(u"No video Tracks was found in this project");
    return false;
  }
  SAMPLE64 playHead = context.playHead;
  // With an engine its current time replaces the play head of the context, which otherwise counts.
  if (engine) engine->GetCurrentTime(playHead);
  if (const Ptr<EditList> list = videoTrack->GetEditList()) {
    if (const Ptr<VClip> atHead = list->GetTopLayeredClip(playHead)) {
      clip.valid = true;
      clip.first = atHead->GetStart().ToFrame();
      clip.end = atHead->GetEnd().ToFrame();
      clip.clip = atHead;
    }
  }
  int32_t width = 0, height = 0;
  // The largest frame size is asked of the project's first track, and just when that is a video
  // track; failing that the engine's video size is used, and without an engine the size stays 0 x
  // 0.
  auto* firstVideo = tracks.empty() ? nullptr : dynamic_cast<VideoTrack*>(tracks.front().get());
  if (firstVideo == nullptr || !firstVideo->GetLargestFrameSize(&width, &height)) {
    width = height = 0;
    if (engine) engine->GetVideoSize(width, height);
  }
  if (!project.valid && !clip.valid && !inOut.valid) {
    UserWarning(u"Nothing to export !");
    return false;
  }

  VAVExportDataSink* sink = RunExportOptionsDialog(width, height, project, clip, inOut);
  if (sink == nullptr) return false;
  // For refusals before Start: the sink is already configured, so it has to be aborted and closed,
  // not merely dropped.
  const auto refuse = [&]() {
    sink->Abort();
    sink->close();
    return false;
  };
  int32_t exportWidth = 0, exportHeight = 0;
  sink->GetFrameSize(&exportWidth, &exportHeight);
  const int32_t format = sink->GetFormat();
  if (format != 0 && format != 5 && format != 6 && (format < 9 || format > 12)) {
    LogMessage("ExportToVideo - format %d is not supported", int(format));
    return refuse();
  }
  // The chooser stored the chosen kind in the sink; it selects one of the ranges worked out above.
  const int32_t kind = sink->GetRangeKind();
  const ExportRange& range = kind == 0 ? project : kind == 1 ? clip : inOut;
  if (!range.valid) {
    UserWarning(kind == 1 ? u"No video clip is selected to export" : kind == 0 ? u"Nothing to export !"
                                                                               : u"in-out time is not valid.");
    return refuse();
  }
  // An interval of 0 frames is taken as 1.
  const int32_t interval = std::max<int32_t>(1, sink->GetFrameInterval());
  const bool byLocators = sink->GetFrameSelection() == 2;
  // Division rounds down: 100 frames at an interval of 30 make 3 exported frames, at offsets 0, 30
  // and 60.
  int32_t remaining = range.GetFrameCount() / interval;
  FRAME current = range.first;
  std::vector<FRAME> locatorFrames;
  if (byLocators) {
    locatorFrames = VideoLocatorFrames(*edit, range.first, range.first + std::max(remaining - 1, 0));
    if (remaining <= 0 || locatorFrames.empty()) {
      // No video locator inside the range: nothing is written.
      sink->close();
      return true;
    }
    current = locatorFrames.front();
    // From here on this is the number of locator frames, used as the progress length; the loop
    // ends on the locator index instead of counting it down.
    remaining = int32_t(locatorFrames.size());
  }
  if (remaining <= 0) {
    UserWarning(u"Nothing to export !");
    return refuse();
  }

  const TimeDomain& domain = *g_pTimeDomain;
  const FrameRate rate = domain.GetFrameRate();
  // 30000/1001 gives about 29.97. The exact rate is needed for the audio durations below, while
  // Start also gets the rounded rate for counting frames.
  const double fps = rate.GetDenominator() == 0 ? 25.0 : double(rate.GetNumerator()) / rate.GetDenominator();
  // Frames picked by locators are not evenly spaced, so no running frame count is passed: rate 0,
  // frame 0, no drop frame.
  const bool started = byLocators ? sink->Start(fps, 0, FRAME(0), false)
                                  : sink->Start(fps, rate.GetRoundedRate(), current, rate.IsDropFrame());
  if (!started) {
    sink->Abort();
    sink->close();
    LogMessage("ExportToVideo - Failed in in exporter->Start");
    UserWarning(u"Could not start export. Check that the file is write-able");
    return false;
  }
  report.started = true;

  // The selected audio tracks, up to the sink's limit.
  std::vector<Ptr<VTrack>> audioTracks;
  std::string trackList;
  if (sink->GetExportAudio()) {
    const int32_t limit = sink->GetMaxAudioTracks();
    for (const Ptr<VTrack>& t : tracks) {
      // Tracks are taken in project order until the sink's limit; further selected tracks are left
      // out.
      if (int32_t(audioTracks.size()) >= limit) break;
      if (!t->IsOfMediaType(0) || !t->IsSelected()) continue;
      audioTracks.push_back(t);
      // The list stops growing at 2000 characters so that it fits the 2200-character line below.
      // Track numbers count from 0 and are shown from 1.
      if (trackList.size() < 2000) trackList += std::to_string(t->GetTrackNumber() + 1) + ",";
    }
  }
  const bool withAudio = !audioTracks.empty();
  int32_t channels = 0, capacity = 0;
  std::vector<int16_t> mono, interleaved;
  const int32_t sampleRate = domain.GetSampleRateDenominator() == 0
                                 ? 48000
                                 : int32_t(std::lround(double(domain.GetSampleRateNumerator()) /
                                                       domain.GetSampleRateDenominator()));
  if (withAudio) {
    const int32_t count = int32_t(audioTracks.size());
    // The format is set twice. This first call offers one frame's duration, 40 ms at 25 frames a
    // second, and tells whether the sink accepts the sound at all; the second asks for two frames
    // and serves to size the buffers.
    if (sink->SetAudioFormat(count, sampleRate, 1000.0 / fps) != 0) {
      LogMessage("ExportToVideo - the exporter refuses %d channels of sound at %d Hz", int(count), int(sampleRate));
      UserWarning(u"Error occured.. .aborting");
      // Start has already run, so the sink is wound up by the cancelling route, which aborts and
      // closes it.
      FinishSink(*sink, true, Ptr<VProgressDisplay>(), 0);
      report.cancelled = report.failed = true;
      return true;
    }
    sink->GetAudioFormat(&channels, nullptr, nullptr, nullptr);
    sink->SetAudioFormat(count, sampleRate, 2000.0 / fps);
    int32_t bytes = 0;
    sink->GetAudioFormat(&channels, nullptr, nullptr, &bytes);
    // At least one channel, since the next line divides by this value.
    channels = std::clamp(channels, 1, 64);
    // Capacity is in 16-bit samples per channel: if the sink answers 15360 bytes for two stereo
    // frames, (15360 + 256) / 2 / 2 is 3904, ample for the 1920 samples one frame needs at 48000
    // Hz and 25 frames a second.
    capacity = int32_t((int64_t(std::max(bytes, 0)) + 256) / channels / 2);
    mono.assign(size_t(capacity), 0);
    interleaved.assign(size_t(capacity) * size_t(channels), 0);
    LogMessage("ExportToVideo Samples/frame = %d", int(capacity));
  }
  report.audioChannels = withAudio ? channels : 0;

  Ptr<VProgressDisplay> progress;
  CreateProgressDisplay(progress, false);
  {
    std::u16string text = u"Export Video";
    if (withAudio) {
      char line[2200];
      std::snprintf(line, sizeof line, "Export Video/Audio: %d tracks<%s>", int(audioTracks.size()), trackList.c_str());
      text = plat::Utf8ToUtf16(line);
    }
    report.progressText = text;
    if (progress) progress->Start(remaining, text.c_str());
  }

  const Ptr<SimplePlaylist> playlist = videoTrack->GetPlaylist();
  ExportFrameRenderer renderer(engine, videoTrack, playlist);
  // The sound as it is heard: the mixer's track gains, mute and solo, in a mixer of the
  // export's own (the real-time one keeps its state to the engine's thread).
  Ptr<Mixer> heard = context.mixer;
  // The context's mixer goes before the engine's. With neither, MakeBounceMixer is given null.
  if (!heard && engine) heard = engine->GetMixer();
  const Ptr<Mixer> mixer = Mixer::MakeBounceMixer(heard.get(), tracks);
  std::unique_ptr<AudioMixdown::RenderCaches> caches;
  if (withAudio) caches = std::make_unique<AudioMixdown::RenderCaches>(audioTracks, capacity);
  // Sound starts at the first exported frame and then advances by what was really sent.
  SAMPLE64 audioPosition = SAMPLE64(current);
  bool cancelled = false;
  bool failed = false;
  // A failed preparation counts as a cancel: the loop is skipped and FinishSink aborts the sink.
  if (sink->NeedsPreExport() && !sink->DoPreExport(progress.get())) cancelled = true;

  const int32_t colour = sink->GetColourConversion();
  size_t locatorIndex = 0;
  while (!cancelled && remaining > 0) {
    // A sink that takes no video frames skips the renderer but still receives sound and moves
    // through the range. A failed frame ends the loop without being a cancel, so FinishSink calls
    // Stop, not Abort.
    if (sink->ExportsVideoFrames() && !renderer.ExportOneFrame(current, sink, colour)) {
      LogMessage("Failed to export a frame");
      failed = true;
      break;
    }
    if (withAudio) {
      // Measured from the sound already sent to the start of the next frame, so rounding does not
      // add up: at 48000 Hz and 30000/1001 frames a second a frame lasts 1601.6 samples, and the
      // blocks vary to keep up with the picture.
      int64_t need = int64_t((SAMPLE64(current + 1) - audioPosition).GetSamples());
      if (need > capacity) {
        LogMessage("required samples too big %d %d", int(need), int(capacity));
        // What does not fit stays due, because audioPosition moves on by the shortened amount.
        need = capacity;
      }
      need = std::max<int64_t>(need, 0);
      // Sink channels beyond the number of audio tracks are not written below and stay silent.
      std::fill(interleaved.begin(), interleaved.begin() + std::ptrdiff_t(need * channels), int16_t(0));
      if (need > 0 && caches && !caches->Prepare(audioPosition))
        LogMessage("ExportToVideo - the tracks' caches could not be filled");
      for (int32_t c = 0; c < int32_t(audioTracks.size()) && c < channels && need > 0; ++c) {
        // Cleared for each track, so a mixer that fills part of the buffer, or none, leaves
        // silence and not the previous track's sound.
        std::fill(mono.begin(), mono.begin() + std::ptrdiff_t(need), int16_t(0));
        if (!mixer || !mixer->MixTrack(audioTracks[size_t(c)], mono.data(), audioPosition, int32_t(need), 2, nullptr,
                                       nullptr))
          LogMessage("ExportToVideo - mixer did not completely fill up our buffer");
        InterleaveChannel(2, c, need, mono.data(), interleaved.data(), channels);
      }
      audioPosition += need;
      // The count covers all channels: 1920 samples in stereo are passed as 3840.
      if (sink->NextAudio(interleaved.data(), int32_t(need * channels)) != 0) {
        LogMessage("ExportToVideo - 'exporter->NextAudio' failed");
        UserWarning(u"Error occured.. .aborting");
        failed = true;
        // The picture step of this frame is already done, so the frame counts although its sound
        // failed.
        ++report.framesDone;
        break;
      }
    }
    ++report.framesDone;
    if (byLocators) {
      // The locator route ends here, after its last frame, and jumps straight to the next
      // locator's frame.
      if (++locatorIndex >= locatorFrames.size()) break;
      current = locatorFrames[locatorIndex];
    } else {
      --remaining;
      current = current + interval;
    }
    if (progress) {
      progress->SetProgressPosition(report.framesDone);
      // The cancel takes effect at the loop's test, so the present frame has had both its picture
      // and its sound.
      if (progress->IsCancelRequested()) cancelled = true;
      if (const char16_t* text = sink->GetStatusText(); text != nullptr && text[0] != 0)
        progress->SetProgressText(text);
    }
  }
  // The mixing caches are not needed once the loop is over and are released before the wait for
  // the sink, which can be long.
  caches.reset();
  const bool finished = FinishSink(*sink, cancelled, progress, report.framesDone);
  report.cancelled = cancelled;
  // A cancelled run is not also marked failed unless a step of the loop failed; without a cancel,
  // a file that was not finished counts as a failure.
  report.failed = failed || (!cancelled && !finished);
  return true;
}
