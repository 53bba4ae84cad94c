// The mixer's video recording: arming the video track, the take in a video sink of the
// media store, the frames captured before a take starts, and closing a take into a
// clip on the video track.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>

#include "base/AutoLockCS.h"
#include "base/DebugFlags.h"
#include "base/Log.h"
#include "media/audio/ClipMetadata.h"
#include "media/audio/VDatasink.h"
#include "media/store/DataSourceDevices.h"
#include "media/store/DataSourceManager.h"
#include "media/store/MediaGuid.h"
#include "media/store/VContext.h"
#include "media/store/VVideoDatasink.h"
#include "media/store/VVideoFrameBuffer.h"
#include "media/store/VVideoSource.h"
#include "mixer/Mixer.h"
#include "mixer/StudioIds.h"
#include "mixer/StudioModel.h"
#include "runtime/VUI.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/model/ClipMedia.h"
#include "timeline/model/ClipVisitors.h"
#include "timeline/model/VTrack.h"
#include "timeline/model/VideoClip.h"

namespace {

// Bytes of free space. OpenVideoSinkLocked passes this when asking the manager for a sink, and
// RecordVideoFrame ends a running take once the sink reports less than this.
constexpr int32_t kMinimumVideoSpace = 850000000;
constexpr int64_t kVideoSpaceCheckIntervalMs = 10000;
constexpr uint32_t kMovedStartColour = 0xFFFFC8C8u;  // a take that did not start where it was asked

// Milliseconds from the steady clock, so a change of the system's wall time cannot disturb the
// space check. Only the difference between two values means anything.
int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

/// Bytes of one row of 4:2:2 pixels: two bytes a pixel at 8 bits, packed 10-bit rows
/// of 48 pixels in 128 bytes.
int32_t Pitch422(int32_t width, int32_t depth) {
  // A width of zero or less gives 0, which RecordVideoFrame treats as a frame it cannot keep.
  if (width <= 0) return 0;
  // Adding 47 before dividing rounds up to whole groups of 48 pixels: a width of 1280 gives 1327 /
  // 48 = 27 groups, so 3456 bytes, and 1920 gives exactly 40 groups, so 5120.
  if (depth == 10) return (width + 47) / 48 * 128;
  return width * 2;
}

/// A master-clock value as time text.
const char16_t* PtuText(int64_t ptu) {
  SAMPLE64 t;
  t.FromPtu(ptu, *g_pTimeDomain);
  return t.ToString();
}

// Only 20 bits a pixel counts as 10-bit; every other value is taken as 8-bit. RecordVideoFrame
// does the reverse when it rebuilds a kept frame, writing 20 or 16, so the two must change
// together.
int32_t DepthOf(const VVideoFrameBuffer& frame) { return frame.bufferBitsPerPixel == 20 ? 10 : 8; }

}  // namespace

bool Mixer::ArmVideoTrack(bool update) { return SetVideoTrackArmed(true, update); }

bool Mixer::DisarmVideoTrack(bool update) { return SetVideoTrackArmed(false, update); }

// A refusal is only noted while the lock is held and is shown after the block ends, so the message
// never appears with m_videoRecordLock taken. On refusal neither the flag nor the track changes.
bool Mixer::SetVideoTrackArmed(bool armed, bool update) {
  const char16_t* refusal = nullptr;
  {
    AutoLockCS video(m_videoRecordLock);
    const Ptr<VTrack> track = GetVideoTrack();
    if (!CanRecordVideo()) {
      refusal = u"Engine does not a video recording capability";
    } else if (!track) {
      refusal = u"No video track is present in the project";
    } else {
      // Atomic because IsVideoArmed reads it without the lock. Relaxed order is enough there, as
      // that reader takes no other data on the strength of the flag.
      m_videoArmed.store(armed, std::memory_order_relaxed);
      track->SetArmed(armed);
      // The flag decides only whether the studio model is told; the mixer and the track have
      // already changed by now.
      if (update) {
        StudioModel::Instance().SetIntParameter(studio::MT_VIDEO_TRACK, track->GetChannel(), studio::ARM, armed ? 1 : 0,
                                                0);
      }
    }
  }
  if (refusal != nullptr) {
    UserMessage(refusal);
    return false;
  }
  return true;
}

bool Mixer::IsVideoArmed() { return m_videoArmed.load(std::memory_order_relaxed); }

bool Mixer::IsRecordingOrArmed() { return IsVideoArmed() || AnyInputArmed(); }

// Pending holds from a successful InitVideoRecording until either stop method clears it. It
// decides whether RecordVideoFrame keeps a frame in a slot or treats it as part of the take.
bool Mixer::IsVideoRecordPending() {
  AutoLockCS video(m_videoRecordLock);
  return m_videoPending;
}

// Copied under the lock, so the values belong together. They come in slot order, not time order,
// and -1 marks a slot that RecordVideoFrame regards as free.
std::array<int64_t, Mixer::kPreRollFrames> Mixer::GetPreRollFrameClocks() {
  AutoLockCS video(m_videoRecordLock);
  std::array<int64_t, kPreRollFrames> clocks{};
  for (size_t i = 0; i < clocks.size(); ++i) clocks[i] = m_preRollFrames[i].clock;
  return clocks;
}

// The caller must hold m_videoRecordLock. A false result has two meanings: with *noSink set no
// sink was available, otherwise opening it failed. Either way m_videoRecordSink ends up empty.
// dropIn only selects the log text.
bool Mixer::OpenVideoSinkLocked(const VideoRecordFormat& format, bool dropIn, bool* noSink) {
  *noSink = false;
  const Ptr<DataSourceManager> manager = GetDataSourceManager();
  m_videoRecordSink = manager ? manager->GetVideoDataSink(Ptr<VContext>(), kMinimumVideoSpace) : Ptr<VVideoDatasink>();
  if (!m_videoRecordSink) {
    *noSink = true;
    return false;
  }
  // Allotted before Open because the sink is opened under this guid; CloseVideoTake later looks
  // the finished media up by the same value.
  m_videoGuid = AllocMediaGuid(0, 1);
  // Unbuffered writes need whole sectors of the target volume: a smaller size asked for
  // (1,024 on a disk of 4 KiB sectors) would make every write fail. A larger power of
  // two stays aligned on any volume.
  const int32_t sector = std::max(format.indexInterval, VideoSinkSectorSize(*m_videoRecordSink));
  bool opened = false;
  // An exception is handled like a false result: log it and drop the sink, so that a later stop
  // does not find one that never opened.
  try {
    opened = m_videoRecordSink->Open(FrameRate(format.rateNumerator, format.rateDenominator, format.dropFrame != 0),
                                     format.width, format.height, format.bitsPerPixel, format.linePitch,
                                     format.fieldOrder, format.format, m_videoGuid, 0, sector);
  } catch (...) {
    LogMessage(dropIn ? "RecordInterface::DropInRecord - Caught an exception in videoDataSink->Open()"
                      : "Mixer::InitVideoRecording - Caught an exception in videoDataSink->Open()");
    m_videoRecordSink.Release();
    return false;
  }
  if (!opened) {
    LogMessage(dropIn ? "RecordInterface::DropInRecord- videoDataSink->Open() returned false"
                      : "Mixer::InitVideoRecording - videoDataSink->Open() returned false");
    m_videoRecordSink.Release();
    return false;
  }
  // A count of zero makes RecordVideoFrame write the earlier kept frames ahead of the first live
  // one. Starting the check time here puts the first space query more than ten seconds after
  // opening.
  m_videoStoredFrames = 0;
  m_lastVideoSpaceCheckMs = NowMs();
  return true;
}

// Returns true without changing anything if a take is already running or there is no video track.
// A missing sink produces a user warning, given after the lock is released; a failed open is only
// logged.
bool Mixer::InitVideoRecording(const FRAME& start, const VideoRecordFormat& format) {
  bool noSink = false;
  {
    AutoLockCS video(m_videoRecordLock);
    const Ptr<VTrack> track = GetVideoTrack();
    if (m_videoRecording || !track) return true;
    track->ResetCache(1, 0, 0, 0);
    m_videoStartFrame = start;
    m_videoFormat = FrameRate(format.rateNumerator, format.rateDenominator, format.dropFrame != 0);
    if (OpenVideoSinkLocked(format, false, &noSink)) {
      m_videoRecordStart = SAMPLE64(start);
      // Drops the previous take's clock pair. RecordVideoFrame measures each frame of the take
      // from masterClock and recordTime.
      m_videoClock = RecordClock();
      m_videoClock.recordTime = SAMPLE64();
      // Both flags are set only once the sink is open. m_videoPending routes frames to the take,
      // and m_videoRecording allows them to be written.
      m_videoRecording = true;
      m_videoPending = true;
    } else if (!noSink) {
      return false;
    }
  }
  if (noSink) {
    UserWarning(u"Insufficient record space");
    return false;
  }
  // Clears the out time of an earlier take; StopVideoRecording sets the new one from start plus
  // duration.
  SetRecordOutTime(SAMPLE64::Undefined());
  return true;
}

// StopVideoRecording places the clip at this frame and compares it with the expected start to
// decide whether the start has moved.
void Mixer::SetVideoStartFrame(const FRAME& start) {
  AutoLockCS video(m_videoRecordLock);
  m_videoStartFrame = start;
}

// Returns false only when space ran low or a write failed, and by then the take has been stopped.
// A null frame, a frame kept for later and a frame from before the start all return true.
bool Mixer::RecordVideoFrame(const Ptr<VVideoFrameBuffer>& frame, int32_t storeArgument, int64_t clock) {
  if (!frame) return true;
  bool failed = false;
  {
    AutoLockCS video(m_videoRecordLock);
    if (!m_videoPending) {
      // Kept in the free slot, or over the oldest frame.
      size_t slot = 0;
      // A free slot ends the search at once. Otherwise slot follows the smallest clock seen: with
      // clocks 300, 100 and 200 it ends at index 1.
      for (size_t i = 0; i < m_preRollFrames.size(); ++i) {
        if (m_preRollFrames[i].clock == -1) {
          slot = i;
          break;
        }
        if (m_preRollFrames[i].clock < m_preRollFrames[slot].clock) slot = i;
      }
      const int32_t depth = DepthOf(*frame);
      const int32_t row = Pitch422(frame->width, depth);
      const int64_t pitch = frame->lineLength > 0 ? frame->lineLength : row;
      // The last row needs only its pixels, not the full pitch. For 1920x1080 at 8 bits with a
      // pitch of 4096 this is 1079 * 4096 + 3840 = 4,423,424 bytes. The 64-bit arithmetic keeps
      // large sizes from overflowing.
      const int64_t needed = frame->height > 0 ? (int64_t(frame->height) - 1) * pitch + row : 0;
      if (row <= 0 || frame->height <= 0 || pitch < row || needed > frame->GetCapacity()) {
        LogMessage("Mixer::RecordVideoFrame: a frame of %dx%d does not fit its buffer; not kept", frame->width,
                   frame->height);
        return true;
      }
      PreRollFrame& kept = m_preRollFrames[slot];
      const size_t bytes = size_t(row) * size_t(frame->height);
      // The storage only grows, so it may be larger than the frame now in it. Its valid part must
      // be worked out from width, height and format, never from pixels.size().
      if (kept.pixels.size() < bytes) kept.pixels.resize(bytes);
      for (int32_t y = 0; y < frame->height; ++y) {
        // Rows are stored without the source's padding, so a kept frame's line length is exactly
        // Pitch422 of its width and depth.
        std::memcpy(kept.pixels.data() + size_t(y) * size_t(row), frame->GetData() + int64_t(y) * pitch, size_t(row));
      }
      kept.clock = clock;
      kept.width = frame->width;
      kept.height = frame->height;
      // Holds the bit depth, 8 or 10, which is what Pitch422 expects when the frame is read back.
      kept.format = depth;
      return true;
    }
    const int64_t startClock = m_videoClock.masterClock;
    const SAMPLE64 recordTime = m_videoClock.recordTime;
    SAMPLE64 timecode;
    // The distance from the start clock is added to the record time: with a record time of 5000
    // and a start clock of 200, a frame at 260 lands at 5060. The result is used only for logging.
    timecode.FromPtu(recordTime.GetPtu() + (clock - startClock), *g_pTimeDomain);
    if (clock < startClock) {
      LogMessageW(u"Mixer::RecordVideoFrame: frame %s is before start point: %s", timecode.ToString(),
                  recordTime.ToString());
      return true;
    }
    if (debugflags::VideoCaptureTimecode.IsOn()) LogMessageW(u"Mixer::RecordVideoFrame: Timecode of frame is %s", timecode.ToString());
    bool full = false;
    const int64_t now = NowMs();
    // The second test covers a reading lower than the stored one, which would otherwise put off
    // the next check.
    if (now - m_lastVideoSpaceCheckMs > kVideoSpaceCheckIntervalMs || now < m_lastVideoSpaceCheckMs) {
      m_lastVideoSpaceCheckMs = now;
      if (m_videoRecordSink) {
        const int64_t space = m_videoRecordSink->SpaceAvailable();
        // A negative answer does not count as full, so it cannot end the take.
        full = space >= 0 && space < kMinimumVideoSpace;
      }
    }
    bool stored = true;
    if (!full && m_videoRecordSink && m_videoRecording) {
      if (m_videoStoredFrames == 0) {
        // The frames captured between the record time and this one come first.
        std::multimap<int64_t, size_t> earlier;
        for (size_t i = 0; i < m_preRollFrames.size(); ++i) {
          const int64_t c = m_preRollFrames[i].clock;
          // Takes frames from the start clock up to, but not including, the current one. With a
          // start of 200 and a current clock of 260, frames at 200 and 240 are written and those
          // at 180 and 260 are not.
          if (c < startClock || c >= clock) continue;
          SAMPLE64 at;
          at.FromPtu(recordTime.GetPtu() + (c - startClock), *g_pTimeDomain);
          LogMessageW(u"Buffer %d, clock %s should be stored. Timecode is %s", int32_t(i), PtuText(c),
                      at.ToString());
          earlier.emplace(c, i);
        }
        if (!earlier.empty()) LogMessage("############################################");
        for (const auto& [c, i] : earlier) {
          LogMessageW(u"Index %d, MasterClock %s", int32_t(i), PtuText(c));
          const PreRollFrame& kept = m_preRollFrames[i];
          const int32_t row = Pitch422(kept.width, kept.format);
          // Each frame goes to the sink in a new buffer, so overwriting the slot later cannot
          // change what was handed over.
          Ptr<VVideoFrameBuffer> buffer(
              new VVideoFrameBuffer(int64_t(row) * kept.height, kept.width, kept.height, row));
          std::memcpy(buffer->GetData(), kept.pixels.data(), size_t(row) * size_t(kept.height));
          buffer->width = kept.width;
          buffer->height = kept.height;
          buffer->lineLength = row;
          buffer->size = int64_t(row) * kept.height;
          buffer->bufferBitsPerPixel = kept.format == 10 ? 20 : 16;
          buffer->bitsPerPixel = buffer->bufferBitsPerPixel;
          buffer->isYuv = 1;
          buffer->valid = true;
          stored = m_videoRecordSink->StoreVideoFrameBuffer(buffer, storeArgument, -1);
          LogMessage("Stored = %d", stored ? 1 : 0);
          if (!stored) break;
          ++m_videoStoredFrames;
        }
      }
      // Skipped when an earlier frame failed, so the current frame is not written after a gap.
      if (stored) {
        stored = m_videoRecordSink->StoreVideoFrameBuffer(frame, storeArgument, -1);
        if (stored) ++m_videoStoredFrames;
      }
    }
    failed = full || !stored;
  }
  if (!failed) return true;
  UserWarning(u"Video: Disk Write Error");
  // Called after the lock's block has ended, because it takes the lock itself and then closes and
  // places the take. The undefined stop means no trimming: whatever was stored becomes the clip,
  // with an undo step.
  StopRecordingOnVideoTrack(true, SAMPLE64::Undefined());
  RequestDisplayUpdate(0xFFFFFFFFu, false);
  return false;
}

// Works on the sink and guid its callers copied under the lock, and does not take the lock itself.
// An empty result means the media store gave no video source for the guid; *duration is then left
// as it was.
Ptr<VClip> Mixer::CloseVideoTake(const Ptr<VVideoDatasink>& sink, const MediaGuid& guid, const SAMPLE64& start,
                                 SAMPLE64* duration) {
  const Ptr<VTrack> track = GetVideoTrack();
  std::u16string name;
  ClipMetadata metadata;
  if (track) GetClipnameAndMetadata(track, true, &name, &metadata);
  SinkMetadata sinkMetadata;
  // These pointers refer to the strings in metadata, which must stay alive and unchanged until
  // CloseWithMetadata returns.
  sinkMetadata.project = metadata.project.c_str();
  sinkMetadata.tape = metadata.tape.c_str();
  // A failed close is only logged. Whether a clip results depends on the media lookup that
  // follows.
  if (!sink->CloseWithMetadata(&sinkMetadata)) LogMessage("Mixer: the video take could not be finished");
  const Ptr<DataSourceManager> manager = GetDataSourceManager();
  const Ptr<VMedia> media = manager ? manager->GetMediaFromGuid(guid, nullptr, true) : Ptr<VMedia>();
  const Ptr<VVideoSource> source = AsVideoSource(media);
  if (!source) {
    LogMessage("Recorded video is invalid");
    return Ptr<VClip>();
  }
  Ptr<VideoClip> clip(new VideoClip());
  *duration = SAMPLE64(source->GetNumFrames());
  LogMessageW(u"Duration of recorded video clip is %s", duration->ToString());
  LogMessageW(u"StartFrame = %s", start.ToString());
  clip->SetStart(start);
  clip->SetFrameRate(m_videoFormat);
  // The length comes from the frame count of the finished source, not from m_videoStoredFrames.
  clip->SetDuration(*duration);
  // The clip keeps the take's identity; it finds its source through the media store.
  clip->SetMediaGuid(guid);
  clip->SetVideoSource(source);
  clip->SetOriginTime(start);
  clip->SetName(name.c_str());
  return Ptr<VClip>(clip);
}

// Places nothing without a clip or a track, or when the clip has no length. makeUndo matters only
// when there is an edit engine; the direct path onto the track creates no undo step.
void Mixer::PlaceVideoTake(VideoTake& take) {
  const Ptr<VTrack> track = GetVideoTrack();
  if (!take.clip || !track) return;
  if (take.clip->GetDuration().GetPtu() == 0) {
    LogMessage("Zero-length clip recorded");
    return;
  }
  EditEngine* engine = m_editEngine.load(std::memory_order_acquire);
  if (engine != nullptr) {
    // The undo step has to be created before the insertion if it is to lead back to the track
    // without the clip.
    if (take.makeUndo) engine->CreateUndo(kRecordClipsUndo);
    engine->InsertClipOntoTrack(take.clip, track, false, true, false, false);
  } else {
    track->AddClipOnTop(take.clip, true);
  }
}

// Null requests mean no trimming at that end. *startChanged is written only when expectedStart is
// given and the take produced a clip, so the caller should initialise it.
void Mixer::StopVideoRecording(const FRAME* requestedStart, const FRAME* requestedStop, const FRAME* expectedStart,
                               bool* startChanged) {
  Ptr<VVideoDatasink> sink;
  MediaGuid guid;
  FRAME startFrame;
  {
    AutoLockCS video(m_videoRecordLock);
    if (!m_videoRecordSink) return;
    const bool active = m_videoRecording;
    m_videoRecording = false;
    m_videoPending = false;
    // The sink is copied here but stays in the member until the clip has been placed, while the
    // cleared flags already keep further frames out of it.
    if (active) {
      sink = m_videoRecordSink;
      guid = m_videoGuid;
      startFrame = m_videoStartFrame;
    }
  }
  if (!sink) {
    RequestDisplayUpdate(0xFFFFFFFFu, false);
    return;
  }
  SAMPLE64 duration;
  const SAMPLE64 start(startFrame);
  VideoTake take;
  take.clip = CloseVideoTake(sink, guid, start, &duration);
  if (!take.clip) {
    AutoLockCS video(m_videoRecordLock);
    m_videoRecordStart.SetUndefined();
    return;
  }
  if (expectedStart != nullptr) {
    const bool changed = *expectedStart != startFrame;
    if (startChanged != nullptr) *startChanged = changed;
    if (changed) {
      take.clip->SetColour(kMovedStartColour);
    } else {
      SetDefaultColour(*take.clip);
    }
  } else {
    SetDefaultColour(*take.clip);
  }
  const SAMPLE64 recordOut = start + duration;
  SetRecordOutTime(recordOut);
  if (requestedStart != nullptr) {
    // Trims the head if the request lies inside the take. For a take from 100 to 150 and a request
    // of 110, the source offset becomes 10, the start 110 and the end is set back to 150, leaving
    // 40 frames.
    if (*requestedStart >= startFrame && *requestedStart < FRAME(recordOut)) {
      LogMessageW(u"Changing start time to %s", requestedStart->ToString());
      const SAMPLE64 head = SAMPLE64(*requestedStart) - start;
      take.clip->SetSourceOffset(head);
      take.clip->SetStart(SAMPLE64(*requestedStart));
      take.clip->SetEnd(recordOut);
    } else {
      LogMessageW(u"Requested start is before media start %s %s", requestedStart->ToString(), startFrame.ToString());
    }
  }
  if (requestedStop != nullptr) {
    if (*requestedStop <= FRAME(recordOut)) {
      LogMessageW(u"Changing stop to %s", requestedStop->ToString());
      // A stop before the clip's start is raised to that start. The clip then has no length, and
      // PlaceVideoTake discards it.
      const SAMPLE64 end = std::max(SAMPLE64(*requestedStop), take.clip->GetStart());
      take.clip->SetEnd(end);
    } else {
      LogMessageW(u"Requested stop is after media stop %s %s ", requestedStop->ToString(), recordOut.ToString());
    }
  }
  take.makeUndo = true;
  PlaceVideoTake(take);
  {
    AutoLockCS video(m_videoRecordLock);
    m_videoRecordStart.SetUndefined();
    // The lock was free while the take was being closed, so a new take may have put its own sink
    // here. Only the sink that was just closed is released.
    if (m_videoRecordSink.get() == sink.get()) m_videoRecordSink.Release();
  }
  RequestDisplayUpdate(0xFFFFFFFFu, false);
}

// Takes the sink out of the member under the lock, so a second call finds none and returns false.
// True means that a clip with some length was handed to PlaceVideoTake.
bool Mixer::StopRecordingOnVideoTrack(bool makeUndo, const SAMPLE64& stop) {
  Ptr<VVideoDatasink> sink;
  MediaGuid guid;
  SAMPLE64 start;
  {
    AutoLockCS video(m_videoRecordLock);
    if (!GetVideoTrack()) {
      LogMessage("RecordInterface::StopRecordingOnVideoTrack: No video track");
      return false;
    }
    m_videoPending = false;
    m_videoRecording = false;
    if (!m_videoRecordSink) return false;
    sink = m_videoRecordSink;
    m_videoRecordSink.Release();
    guid = m_videoGuid;
    // The start noted when the take was set up wins; m_videoStartFrame serves only when that is
    // undefined.
    start = m_videoRecordStart.IsDefined() ? m_videoRecordStart : SAMPLE64(m_videoStartFrame);
    m_videoRecordStart.SetUndefined();
  }
  SAMPLE64 duration;
  VideoTake take;
  take.clip = CloseVideoTake(sink, guid, start, &duration);
  if (!take.clip) return false;
  SetDefaultColour(*take.clip);
  const SAMPLE64 end = start + duration;
  if (stop.IsDefined()) {
    // A stop equal to the end also takes this branch. An earlier one shortens the clip, but never
    // to before its start.
    if (!(stop > end)) {
      LogMessageW(u"Changing stop to %s", stop.ToString());
      take.clip->SetEnd(std::max(stop, start));
    } else {
      LogMessageW(u"Requested stop is after media stop %s %s ", stop.ToString(), end.ToString());
    }
  }
  // PlaceVideoTake makes the same test but returns nothing, so it is repeated here to let the
  // caller learn that no clip was placed.
  if (take.clip->GetDuration().GetPtu() == 0) {
    LogMessage("Zero-length clip recorded");
    return false;
  }
  take.makeUndo = makeUndo;
  PlaceVideoTake(take);
  RequestDisplayUpdate(0xFFFFFFFFu, false);
  return true;
}

// Asks the current take's sink if there is one, otherwise a sink fetched just for this query and
// not kept in the member. Zero can mean a full volume as well as a missing sink or location.
int64_t Mixer::GetDiskVideoRecordingBytesAvailableUsingContext() {
  AutoLockCS video(m_videoRecordLock);
  Ptr<VVideoDatasink> sink = m_videoRecordSink;
  if (!sink) {
    const Ptr<DataSourceManager> manager = GetDataSourceManager();
    if (manager) sink = manager->GetVideoDataSink(Ptr<VContext>(), kMinimumVideoSpace);
  }
  if (!sink) {
    LogMessage("RecordInterface::GetDiskVideoRecordingBytesAvailableUsingContext: cannot get video datasink");
    return 0;
  }
  if (!sink->GetSource()) {
    LogMessage("RecordInterface::GetDiskVideoRecordingBytesAvailableUsingContext: cannot get location");
    return 0;
  }
  // A negative answer from the sink is reported as 0, so callers never see a negative size.
  return std::max<int64_t>(sink->SpaceAvailable(), 0);
}
