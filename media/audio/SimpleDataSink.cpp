/*
 * Records audio into one file per channel, or into a single interleaved file when the
 * multi-channel mode is 1. Callers put blocks into a channel's queue, and one background thread
 * takes them out, applies punch-in fades, converts width or rate and writes them. While no thread
 * exists, the write calls go straight to the file under the sink's lock. Since a queue has one
 * reader, closing first stops or pauses the thread and then drains the queue itself. A failed
 * write marks its channel, and later blocks for it are refused.
 */
#include "media/audio/SimpleDataSink.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include "base/AutoLockCS.h"
#include "base/DFile.h"
#include "base/Log.h"
#include "base/PausableAutoThread.h"
#include "base/PerformanceTimer.h"
#include "platform/NativePath.h"
#include "media/audio/AudioWriteStream.h"
#include "media/audio/GenericAudioCache.h"
#include "media/audio/PunchUndo.h"
#include "media/audio/SampleFormats.h"
#include "media/audio/SingleChannelSampleRateConvertor.h"
#include "media/store/VSound.h"
#include "media/store/VVideoSource.h"
#include "runtime/TimeDomain.h"
#include "runtime/VUI.h"

namespace {

// Shared by the whole process and not owned here; while it is null, punch-ins are written without
// fades.
std::atomic<PunchInCrossfader*> g_crossfader{nullptr};

// Stands for a limit the caller did not ask for, about 1.1e13 samples, so that the other limit
// wins the comparison.
constexpr int64_t kNoLimit = int64_t(2560) << 32;
// Kept out of the space estimate, so the answer reaches 0 while 10 MiB are still free.
constexpr int64_t kDiskMargin = 10 * 1024 * 1024;
constexpr uint32_t kNotApplied = 0xFFFFFFFFu;

/// Converts `count` samples between the program's formats.
bool ConvertBps(void* src, int32_t srcBps, void* dst, int32_t dstBps, int64_t count) {
  return ConvertDataType(src, srcBps == 4 ? 1 : 0, true, srcBps * 8, srcBps * 8, dst, dstBps == 4 ? 1 : 0, true,
                         dstBps * 8, dstBps * 8, count, nullptr);
}

std::u16string JoinPath(const std::u16string& folder, const char16_t* name) {
  return folder + u"\\" + (name != nullptr ? name : u"");
}

}  // namespace

void SetPunchInCrossfader(PunchInCrossfader* crossfader) { g_crossfader.store(crossfader); }

/// The writer thread: one pass over the queues per wake-up.
class SimpleDataSinkThread : public PausableAutoThread {
 public:
  explicit SimpleDataSinkThread(SimpleDataSink* sink) : PausableAutoThread("SimpleDataSinkThread", 0), m_sink(sink) {}
  // Stops here and not just in the base class, because the running thread calls DoWork and uses
  // m_sink, which belong to this derived part.
  ~SimpleDataSinkThread() override { Stop(); }
  void WakeUp() { Wake(); }

 protected:
  // Passing true tells the sink that more audio may follow, so no fade-out is rendered in this
  // pass.
  void DoWork() override { m_sink->SinkThreadDoOneTask(true); }

 private:
  // Not owned; the sink stops and deletes this thread before its own members go.
  SimpleDataSink* m_sink;
};

// One record slot. The caller's side fills the queue and the writer thread empties it into the
// file; the atomics are what the two sides may read from each other while a take runs.
struct SimpleDataSink::Channel {
  std::unique_ptr<AudioWriteStream> writer{new AudioWriteStream()};
  MediaGuid guid;
  std::u16string fileName;
  SAMPLE64 startTime;
  // True for a punch into an existing file. Such a file is not renamed on closing, and an abort
  // restores it instead of deleting it.
  bool overwrite = false;
  // Where the punch starts in the existing file, in samples; taken off the writer's count, it
  // gives the position within the punch.
  int64_t overwritePosition = 0;
  Ptr<VSound> existingSound;
  Ptr<VObject> punchedClip;
  GenericAudioCache queue;
  // Created by the first channel that needs a rate change and kept for later takes, so its
  // presence alone does not mean that it is in use.
  std::unique_ptr<SingleChannelSampleRateConvertor> converter;
  // Stays set until the channel is opened again; until then new blocks are refused and queued ones
  // stay unwritten.
  std::atomic<bool> error{false};
  std::atomic<bool> errorReported{false};
  /// The header refresh interval (ms) the writer was last given; kNotApplied after opening.
  uint32_t appliedHeaderInterval = kNotApplied;
  /// The writer's frame count after its last write, for readers on other threads.
  std::atomic<uint64_t> samplesInFile{0};
  /// What a punch-in overwrites, kept until the punch is closed or aborted.
  std::unique_ptr<PunchUndo> undo{new PunchUndo()};
  /// A closed punch's undo, until the recorder takes it (TakePunchUndo).
  std::unique_ptr<PunchUndo> closedUndo;
};

SimpleDataSink::SimpleDataSink(const char16_t* folder)
    : m_folder(folder != nullptr ? folder : u""), m_channels(new Channel[kChannelSlots]) {
  if (m_folder.size() > 259) m_folder.resize(259);
}

// The thread works on the channels, so it has to end before they are destroyed.
SimpleDataSink::~SimpleDataSink() { StopThread(); }

// Thread ---------------------------------------------------------------------------------

void SimpleDataSink::CreateThreadIfNone() {
  if (m_thread) return;
  m_diagnosticIn = m_diagnosticOut = 0;
  m_thread.reset(new SimpleDataSinkThread(this));
  // From here on WriteSamples queues its blocks instead of writing them itself.
  m_threadExists.store(true);
  m_thread->Start();
}

void SimpleDataSink::StopThread() {
  if (!m_thread) return;
  m_thread->Pause(10000);
  m_thread->Stop();
  // Cleared after Stop has returned: a caller who sees false writes to the file directly, which
  // must not overlap with the thread's own writing.
  m_threadExists.store(false);
  m_thread.reset();
}

// Leaves the thread paused, not stopped; CloseChannel starts it again when it is done.
void SimpleDataSink::WaitForWriterPause() {
  if (!m_thread) return;
  if (m_thread->Pause(m_pauseLimitMs.load())) return;
  // A stalled disk or share holds the writer inside a write. Its queue has one reader:
  // the close goes on only once the writer has stopped touching it.
  LogMessage("ERROR - thread is not paused prior to going into SimpleDataSink::CloseChannel()");
  const int64_t start = GetMillisecondTime();
  while (!m_thread->Pause(5000)) {
    LogMessage("SimpleDataSink::CloseChannel: still waiting for the writer thread (%d s)",
               int((GetMillisecondTime() - start) / 1000));
  }
}

void SimpleDataSink::WakeThread() {
  if (m_thread) m_thread->WakeUp();
}

// Queries --------------------------------------------------------------------------------

int64_t SimpleDataSink::SpaceAvailable() {
  AutoLockCS lock(m_lock);
  const int64_t free = DFile::SpaceAvailableInFolder((m_folder + u"\\").c_str());
  // Zero free bytes count as a failed query. Both give -1, which GetRemainingSamplesAvailable
  // turns into 0 samples.
  if (free <= 0) {
    LogMessageW(u"SimpleDataSink::SpaceAvailable - Could not retrieve free drive space. Error = %d %s", 0,
                m_folder.c_str());
    return -1;
  }
  return free;
}

int64_t SimpleDataSink::QueuedSamples() {
  if (!m_threadExists.load()) return 0;
  int64_t queued = 0;
  for (int32_t i = 0; i < kChannelSlots; ++i) {
    if (m_channels[i].queue.GetCapacity() != 0) queued += m_channels[i].queue.SamplesAvailable(true);
  }
  return queued;
}

// Gives the number of frames that still fit, as the smaller of the limits asked for. Frames
// waiting in the queues are subtracted, because they will take up room although the files do not
// show them yet.
uint64_t SimpleDataSink::GetRemainingSamplesAvailable(int32_t channel, int32_t limits, int32_t* limitingFactor) {
  AutoLockCS lock(m_lock);
  // In this mode the channels share the one file in slot 0.
  if (m_multiChannelMode == 1) channel = 0;
  if (channel < 0 || channel > kMaxRecordChannels) {
    LogMessage("SimpleDataSink::GetRemainingSamplesAvailable: Illegal channel %d", channel);
    return 0;
  }
  const int64_t queued = QueuedSamples();
  const int32_t fileChannels = m_multiChannelMode == 1 ? m_recordChannels.load() : 1;
  if (m_bytesPerSample == 0) {
    LogMessage("SimpleDataSink::GetRemainingSamplesAvailable: Illegal m_bytesPerSample %d", m_bytesPerSample.load());
    return 0;
  }
  if (fileChannels == 0) {
    LogMessage("SimpleDataSink::GetRemainingSamplesAvailable: Illegal recordChannels %d", fileChannels);
    return 0;
  }
  int64_t disk = kNoLimit;
  if (limits & kLimitDiskSpace) {
    // With 20,485,760 bytes free, the margin leaves 10,000,000; at 2 channels of 3 bytes that is
    // 1,666,666 frames, less those queued. The zero checks above protect this division.
    disk = (SpaceAvailable() - kDiskMargin) / (int64_t(m_bytesPerSample) * fileChannels) - queued;
  }
  int64_t file = kNoLimit;
  if (limits & kLimitFileSize) {
    AudioFileWriterBase& writer = m_channels[channel].writer->GetWriter();
    // Uses the published atomic count, since the writer thread may be changing the writer's own
    // counter at this moment.
    file = int64_t(writer.GetMaxSampleCount(m_bytesPerSample)) - int64_t(m_channels[channel].samplesInFile.load()) -
           queued;
  }
  // A full disk or an exceeded size gives a negative number, which would become a huge one in the
  // unsigned result.
  disk = std::max<int64_t>(disk, 0);
  file = std::max<int64_t>(file, 0);
  // When both limits are equal, the file size is the one named.
  if (limitingFactor != nullptr) *limitingFactor = file <= disk ? kLimitFileSize : kLimitDiskSpace;
  return uint64_t(std::min(disk, file));
}

MediaGuid SimpleDataSink::GetChannelGuid(int32_t channel) {
  if (channel < 0 || channel >= kChannelSlots) return MediaGuid();
  return m_channels[channel].guid;
}

// The pointer leads into the channel's own string, so it goes stale when the channel is reopened,
// renamed or aborted; copy the name to keep it.
const char16_t* SimpleDataSink::GetChannelFilename(int32_t index) {
  if (index < 0 || index > kMaxRecordChannels) return nullptr;
  return m_channels[index].fileName.c_str();
}

bool SimpleDataSink::IsOverwritingExisting(int32_t index) {
  if (index < 0 || index > kMaxRecordChannels) return false;
  return m_channels[index].overwrite;
}

bool SimpleDataSink::HasChannelError(int32_t channel) const {
  return channel >= 0 && channel < kChannelSlots && m_channels[channel].error.load();
}

int64_t SimpleDataSink::GetQueueCapacity(int32_t channel) {
  if (channel < 0 || channel >= kChannelSlots) return 0;
  return m_channels[channel].queue.GetCapacity();
}

int64_t SimpleDataSink::GetQueuedSamples(int32_t channel) {
  if (channel < 0 || channel >= kChannelSlots) return 0;
  return m_channels[channel].queue.SamplesAvailable(true);
}

void SimpleDataSink::SetHeaderUpdateInterval(uint32_t ms) {
  AutoLockCS lock(m_lock);
  // The writers take it up with their next block, on the writer thread.
  m_headerUpdateInterval.store(ms);
}

// Open -----------------------------------------------------------------------------------

bool SimpleDataSink::Open(int32_t numChannels, uint32_t sampleRate, int32_t bytesPerSample, const MediaGuid* guids,
                          int32_t multiChannelMode, bool alternateKind, int32_t trackNumber,
                          const char16_t* nameInsert) {
  AutoLockCS lock(m_lock);
  const int32_t kind = alternateKind ? AudioWriteStream::kBwfIXml : AudioWriteStream::kWav;
  m_multiChannelMode = multiChannelMode;
  const bool integer32 = m_nextInteger32 && bytesPerSample == 4;
  // The request holds for one Open: it is used up here even if the width is not 4 bytes or the
  // opening fails.
  m_nextInteger32 = false;
  numChannels = std::clamp(numChannels, 0, kMaxRecordChannels);
  // In mode 1 a single file holds the channels and just guids[0] is read; otherwise guids needs
  // one entry per channel.
  const int32_t files = multiChannelMode == 1 ? 1 : numChannels;
  if (numChannels == 0 || guids == nullptr) return false;
  for (int32_t i = 0; i < files; ++i) {
    Channel& c = m_channels[i];
    c.guid = guids[i];
    const std::u16string path = JoinPath(m_folder, c.guid.MakeWavFileName(nameInsert, trackNumber));
    c.writer->SetInteger32ForNextOpen(integer32);
    if (!c.writer->Open(kind, bytesPerSample, sampleRate, path.c_str(), multiChannelMode == 1 ? numChannels : 1)) {
      // Nothing of a recording that could not start is kept or announced.
      LogMessageW(u"SimpleDataSink::Open: could not open %s", path.c_str());
      for (int32_t j = 0; j < i; ++j) {
        m_channels[j].writer->Close();
        DFile::Delete(m_channels[j].fileName.c_str());
        m_channels[j].fileName.clear();
      }
      // With the count at 0, a later Close has no file to announce.
      m_openedFiles = 0;
      m_recordChannels = 0;
      return false;
    }
    c.fileName = path;
    c.overwrite = false;
    // Makes the first write hand the header interval to the newly opened writer, even if the value
    // has not changed since the last take.
    c.appliedHeaderInterval = kNotApplied;
    c.samplesInFile.store(0);
    c.queue.Reset();
    // Of the two kinds chosen above, this leaves kBwfIXml.
    if (kind != AudioWriteStream::kWav && kind != AudioWriteStream::kAiff) {
      c.writer->SetTrackNumber(trackNumber);
    }
  }
  m_openedFiles = files;
  m_recordChannels = numChannels;
  for (int32_t i = 0; i < kChannelSlots; ++i) {
    m_channels[i].error.store(false);
    m_channels[i].errorReported.store(false);
  }
  m_bytesPerSample = bytesPerSample;
  // Comes last, so that a newly created thread finds the files, the queues and the sample width in
  // place.
  CreateThreadIfNone();
  return true;
}

// Opens one slot, either as a punch into an existing file or as a new file, while other slots may
// go on recording. It works with separate files only, and the thread may already be running when
// it is called.
bool SimpleDataSink::OpenChannel(const SinkChannelRecord& record) {
  AutoLockCS lock(m_lock);
  const int32_t channel = record.channel;
  if (channel < 0 || channel > kMaxRecordChannels) {
    LogMessage("SimpleDataSink::OpenChannel: Illegal channel %d", channel);
    return false;
  }
  Channel& c = m_channels[channel];
  c.existingSound = record.existingSound;
  c.punchedClip = record.punchedClip;
  CreateThreadIfNone();
  c.error.store(false);
  c.errorReported.store(false);
  if (m_multiChannelMode == 1) {
    LogMessage("SimpleDataSink::OpenChannel: ERROR - requires multiChannelMode - separate files");
    return false;
  }
  c.guid = record.guid;
  c.queue.Reset();
  char16_t existing[260] = {};
  // A punch needs the sound, the clip and a non-empty file name; if one of them is missing, a new
  // file is opened instead.
  if (record.existingSound && record.punchedClip && record.existingSound->GetFilename(existing) && existing[0]) {
    // What the punch overwrites is kept aside first, so that an abort can undo it.
    if (!c.undo->Begin(existing) || !c.writer->OpenExistingDestructive(existing)) {
      LogMessage("Could not openexisting channel %d for writing", channel);
      c.undo->Discard();
      CloseChannel(channel, nullptr, nullptr, nullptr);
      return false;
    }
    c.overwrite = true;
    c.overwritePosition = record.overwritePosition;
    c.fileName = existing;
    AudioFileWriterBase& writer = c.writer->GetWriter();
    // Anchor gets two byte positions: where the punch starts and where the existing audio ends.
    // With data starting at byte 44 and 1000 mono samples of 2 bytes, the end is 2044.
    const int64_t frameBytes = int64_t(writer.GetNumChannels()) * writer.GetBytesPerSample();
    if (!c.writer->SeekExistingInSamples(uint64_t(record.overwritePosition)) ||
        !c.undo->Anchor(writer.GetFilePosition(),
                       writer.GetDataStart() + int64_t(writer.GetExistingSampleCount()) * frameBytes)) {
      LogMessage("Could not openexisting channel %d for writing", channel);
      // The writer lets go of the file before Restore puts it back, so that nothing it writes on
      // closing lands on top of the restored bytes.
      c.writer->Close();
      c.undo->Restore();
      CloseChannel(channel, nullptr, nullptr, nullptr);
      return false;
    }
  } else {
    const std::u16string path = JoinPath(m_folder, c.guid.MakeWavFileName(record.nameInsert, channel));
    const int32_t kind = record.alternateKind ? AudioWriteStream::kBwfIXml : AudioWriteStream::kWav;
    if (!c.writer->Open(kind, record.bytesPerSample, record.fileRate, path.c_str(), 1)) {
      LogMessage("Could not open channel %d for writing", channel);
      CloseChannel(channel, nullptr, nullptr, nullptr);
      return false;
    }
    c.overwrite = false;
    c.overwritePosition = 0;
    c.fileName = path;
  }
  c.startTime = record.startTime;
  c.appliedHeaderInterval = kNotApplied;
  // Taken from the writer rather than set to 0, because in a punch the count includes the samples
  // before the punch position.
  c.samplesInFile.store(c.writer->GetWriter().GetSamplesWritten());
  const int64_t ptuPerSample = g_pTimeDomain->GetPtuPerSample();
  // If either value gives no usable quotient, the former frame length stays. It sets the length of
  // the fades and the queue's reserve, for instance 1920 samples for 25 frames per second at 48000
  // Hz.
  if (ptuPerSample != 0 && g_pTimeDomain->GetPtuPerFrame() / ptuPerSample != 0) {
    m_samplesPerFrame = g_pTimeDomain->GetPtuPerFrame() / ptuPerSample;
  }
  // An incoming rate of -1 means that no conversion is wanted, as does one equal to the file's
  // rate.
  if (record.incomingRate != -1 && uint32_t(record.incomingRate) != record.fileRate) {
    if (!c.converter) c.converter.reset(new SingleChannelSampleRateConvertor());
    c.converter->Init(record.fileRate, uint32_t(record.incomingRate), record.bytesPerSample, nullptr);
  } else if (c.converter) {
    c.converter->Reset();
  }
  m_bytesPerSample = record.bytesPerSample;
  // Follows the highest channel opened, not the number of open ones: opening channel 3 first gives
  // 4.
  if (m_recordChannels < channel + 1) m_recordChannels = channel + 1;
  return true;
}

// Writing --------------------------------------------------------------------------------

bool SimpleDataSink::QueueSamples(int32_t channel, const void* samples, int64_t count, int32_t timeoutMs,
                                  const char* waiting, const char* overflow) {
  Channel& c = m_channels[channel];
  const int64_t start = GetMillisecondTime();
  // A timeout of -1 stands for 2000 ms.
  const int64_t limit = timeoutMs == -1 ? 2000 : timeoutMs;
  // A block goes in whole or not at all, so a refused write leaves nothing of it behind
  // and the caller knows exactly what was recorded.
  const int64_t room = c.queue.GetCapacity() - c.queue.GetReserve();
  // Such a block would not fit even into an empty queue, so waiting could end only in the timeout.
  // A capacity of 48000 with a reserve of 3840 takes blocks of up to 44160.
  if (count > room) {
    LogMessage("SimpleDataSink: a block of %I64d samples is larger than the queue of channel %d (%I64d)", count,
               channel, room);
    return false;
  }
  // Looks again every 10 ms and wakes the writer each time. The error flag is tested inside the
  // loop because a failed channel's queue is no longer emptied, so its room would not come back.
  while (c.queue.SamplesFree() < count) {
    if (c.error.load()) {
      LogMessage("Cant write samples due to file error");
      return false;
    }
    LogMessage(waiting, channel);
    if (GetMillisecondTime() - start > limit) {
      LogMessage(overflow, m_diagnosticIn, m_diagnosticOut);
      return false;
    }
    WakeThread();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // One producer: the room seen above is still there.
  c.queue.PutSamples(count, samples);
  WakeThread();
  return true;
}

// Takes one of two ways: with a thread the block is queued and written later, so true does not yet
// mean that it is on disk; without one it is written before the call returns. A width of -1 stands
// for the sink's own sample width.
bool SimpleDataSink::WriteSamples(int32_t channel, const void* samples, int64_t count, int32_t bytesPerSample,
                                  int32_t timeoutMs) {
  if (channel < 0 || channel > kMaxRecordChannels) {
    LogMessage("Illegal Channel !");
    return false;
  }
  if (count <= 0) return true;
  Channel& c = m_channels[channel];
  if (!m_threadExists.load()) {
    AutoLockCS lock(m_lock);
    void* data = const_cast<void*>(samples);
    if (bytesPerSample != -1 && bytesPerSample != m_bytesPerSample) {
      uint8_t* scratch = m_scratch.GetBuffer(int32_t(count * m_bytesPerSample));
      if (scratch == nullptr || !ConvertBps(data, bytesPerSample, scratch, m_bytesPerSample, count)) return false;
      data = scratch;
    } else {
      // Copied even without a conversion, because WriteChannel takes a writable buffer and the
      // caller's samples are const.
      uint8_t* scratch = m_scratch.GetBuffer(int32_t(count * m_bytesPerSample));
      if (scratch == nullptr) return false;
      std::memcpy(scratch, samples, size_t(count * m_bytesPerSample));
      data = scratch;
    }
    return WriteChannel(channel, data, count);
  }
  if (c.error.load()) {
    LogMessage("Cant write samples due to file error");
    return false;
  }
  // A capacity of 0 marks a queue that is not configured; the block that finds it so decides its
  // size and width.
  if (c.queue.GetCapacity() == 0) {
    // A punch-in holds its last two frames back for the fade-out; the queue has room
    // for them beside the first block.
    const int64_t reserve = c.overwrite ? 2 * m_samplesPerFrame.load() : int64_t(0);
    const int64_t sized = reserve == 0 || count < kMinQueueSamples ? count : count + reserve;
    // From kMinQueueSamples upwards this goes to the next multiple of 48000 above the size, so the
    // block is sure to fit: 100000 becomes (2 + 1) * 48000 = 144000.
    const int64_t capacity = sized < kMinQueueSamples ? kMinQueueSamples : (sized / 48000 + 1) * 48000;
    // The queue keeps the caller's width, and the change to the file's width is left to the writer
    // thread. Later blocks have to come in the same width, since queuing them passes on a sample
    // count and no width.
    c.queue.Configure(capacity, bytesPerSample == -1 ? m_bytesPerSample.load() : bytesPerSample,
                      m_multiChannelMode == 1 ? m_recordChannels.load() : 1, reserve);
  }
  return QueueSamples(channel, samples, count, timeoutMs, "WriteSamples is waiting: %d",
                      "ERROR - SimpleDataSink::WriteSamples() overflow occurred using thread. In = %d out = %d");
}

// Takes frames that hold one sample per channel, already in the sink's sample width: unlike
// WriteSamples, it has no width argument to convert from.
bool SimpleDataSink::WriteInterleavedSamples(const void* samples, int64_t frames, int32_t timeoutMs) {
  if (!m_threadExists.load()) {
    AutoLockCS lock(m_lock);
    const int32_t channels = m_multiChannelMode == 1 ? std::max(m_recordChannels.load(), 1) : 1;
    uint8_t* scratch = m_scratch.GetBuffer(int32_t(frames * channels * m_bytesPerSample));
    if (scratch == nullptr) return false;
    std::memcpy(scratch, samples, size_t(frames * channels * m_bytesPerSample));
    return WriteChannel(0, scratch, frames);
  }
  // With one channel, interleaved and plain samples are the same.
  if (m_recordChannels == 1) return WriteSamples(0, samples, frames, m_bytesPerSample, timeoutMs);
  if (m_recordChannels == 0) return false;
  Channel& c = m_channels[0];
  if (c.error.load()) {
    LogMessage("Cant write samples due to file error");
    return false;
  }
  if (c.queue.GetCapacity() == 0) {
    // From kMinQueueSamples upwards, room for about ten blocks, rounded down to a multiple of
    // 48000: blocks of 50000 frames give 500000 / 48000 = 10, so 480000.
    const int64_t capacity = frames < kMinQueueSamples ? kMinQueueSamples : (frames * 10 / 48000) * 48000;
    c.queue.Configure(capacity, m_bytesPerSample, m_recordChannels, 0);
  }
  return QueueSamples(0, samples, frames, timeoutMs, "SimpleDataSink::WriteInterleavedSamples: is waiting: %d",
                      "SimpleDataSink::WriteInterleavedSamples: ERROR - overflow occurred using thread. In = %d out = %d");
}

void SimpleDataSink::ReportWriteFailure(int32_t channel) {
  Channel& c = m_channels[channel];
  // Set before the messages, so that callers stop queuing while the warning is being raised.
  c.error.store(true);
  // The exchange returns the former value, so the user is warned once per opening, however many
  // writes fail.
  if (c.errorReported.exchange(true)) return;
  const uint64_t kept = c.writer->GetWriter().GetSamplesWritten();
  LogPermanentMessage("SimpleDataSink: writing channel %d failed (disk full or file too large); the recording "
                      "stops with the %I64u samples written so far",
                      channel, kept);
  UserWarning(u"Recording stopped: the disk is full or the file cannot grow. The take keeps what was recorded "
              u"up to this point.");
}

// Sends one block to the file by one of three ways: interleaved as it is, through the rate
// converter, or plain. It runs on the writer thread, or on the caller's when there is none or a
// close is draining the queue.
bool SimpleDataSink::WriteChannel(int32_t channel, void* samples, int64_t count) {
  Channel& c = m_channels[channel];
  AudioFileWriterBase& writer = c.writer->GetWriter();
  ApplyHeaderInterval(c);
  bool ok = false;
  if (m_multiChannelMode == 1 && m_recordChannels != 1) {
    if (m_recordChannels < 1) return false;
    ok = WriteBlock(c, samples, uint64_t(count));
  } else if (c.converter && c.converter->IsActive()) {
    // The output buffer is shared by the converters of all channels. Because this lock is taken on
    // the writer thread, a closing call has to stop or pause that thread before it takes the lock
    // itself.
    AutoLockCS lock(m_lock);
    // Leaves slack beyond the expected output: 1000 samples at ratio 2 with 3 bytes each give 6000
    // + 100 + 6 = 6106 bytes.
    const int64_t bytes = int64_t(c.converter->GetRatio() * double(count) * m_bytesPerSample) + 100 +
                          2 * int64_t(m_bytesPerSample);
    uint8_t* out = m_converterOutput.GetBuffer(int32_t(bytes));
    if (out == nullptr) return false;
    const int64_t produced = c.converter->Process(count, samples, out);
    // No output is not a failure, since a converter may hold its input until more arrives.
    ok = produced == 0 || WriteBlock(c, out, uint64_t(produced));
  } else {
    ok = WriteBlock(c, samples, uint64_t(count));
  }
  // Published after a failed write too, so that other threads see the count the writer really
  // reached.
  c.samplesInFile.store(writer.GetSamplesWritten());
  return ok;
}

bool SimpleDataSink::WriteBlock(Channel& c, void* samples, uint64_t frames) {
  AudioFileWriterBase& writer = c.writer->GetWriter();
  if (c.overwrite) {
    const int64_t frameBytes = int64_t(writer.GetNumChannels()) * writer.GetBytesPerSample();
    // Has to come before the write, which destroys the old bytes. 100 stereo frames of 3-byte
    // samples set 600 bytes aside from the current file position.
    c.undo->KeepAside(writer.GetFilePosition(), int64_t(frames) * frameBytes);
  }
  return writer.WriteBlock(samples, frames);
}

void SimpleDataSink::ApplyHeaderInterval(Channel& c) {
  // The file's header is brought up to date on disk every interval of audio while the
  // take runs, so a take cut short by a crash reads back with what reached the disk.
  const uint32_t interval = m_headerUpdateInterval.load();
  if (interval == c.appliedHeaderInterval) return;
  // The rate is asked of the writer that matches the file's kind, as AIFF and wave files have
  // separate writers.
  const uint32_t rate = c.writer->GetKind() == AudioWriteStream::kAiff ? c.writer->GetAiffWriter().GetSampleRate()
                                                                      : c.writer->GetWaveWriter().GetSampleRate();
  // Turns milliseconds into samples: 5000 ms at 48000 Hz are 240000. The product is formed in 64
  // bits, since 48000 * 100000 would already overflow 32.
  c.writer->GetWriter().SetHeaderRefreshInterval(uint64_t(rate) * interval / 1000);
  c.appliedHeaderInterval = interval;
}

// Fades one piece of a punch in place. Positions count from the start of the punch, and an
// endPosition of 0 means that the end is not known yet, so just the fade-in can be rendered.
void SimpleDataSink::ApplyPunchCrossfade(Channel& c, uint8_t* region, int64_t count, int64_t filePosition,
                                         int64_t endPosition) {
  PunchInCrossfader* crossfader = g_crossfader.load();
  if (crossfader == nullptr || !c.punchedClip || !c.existingSound) return;
  SAMPLE64 clipStart, clipEnd;
  if (!crossfader->GetClipExtent(c.punchedClip.get(), clipStart, clipEnd)) return;
  int64_t fadeIn = m_samplesPerFrame, fadeOut = m_samplesPerFrame;
  // A punch that starts at or before the clip's start has no earlier clip audio to fade from.
  if (!(c.startTime > clipStart)) fadeIn = 0;
  // Likewise, a punch that ends after the clip has nothing to fade back into.
  if (endPosition > 0 && c.startTime + endPosition > clipEnd) fadeOut = 0;
  // Keeps the two fades from overlapping in a short punch: with 1920 samples each and a length of
  // 3000, both become 1500. A single fade is cut to the whole length instead.
  if (endPosition > 0 && fadeIn + fadeOut > endPosition) {
    if (fadeIn == 0) {
      fadeOut = endPosition;
    } else if (fadeOut == 0) {
      fadeIn = endPosition;
    } else {
      fadeIn = fadeOut = endPosition / 2;
    }
  }
  const int32_t bps = c.queue.GetBytesPerSample();
  if (fadeIn > 0 && filePosition < fadeIn) {
    // A fade may span several pieces: with 1920 samples to fade and a piece starting at 1000, the
    // first 920 are rendered. The unchanged start time and length passed along let the curve
    // continue where the last piece left it.
    const int64_t n = std::min(fadeIn - filePosition, count);
    crossfader->RenderCrossfade(c.punchedClip.get(), c.existingSound.get(), region, n, bps,
                                c.startTime + filePosition, c.startTime, fadeIn, true);
    LogMessage("@ %I64d %d samples %d", filePosition, int(n), int(count));
  }
  // The end is known just while a close drains the queue, which is why a punch holds its last
  // samples back until then.
  if (endPosition > 0 && fadeOut > 0) {
    const int64_t fadeStart = endPosition - fadeOut;
    // With the end at 10000 and a fade of 1920, the fade starts at 8080. A piece of 3000 samples
    // from 7000 is then faded from its sample 1080 to its end.
    const int64_t from = std::max(fadeStart, filePosition);
    const int64_t to = std::min(endPosition, filePosition + count);
    if (to > from) {
      crossfader->RenderCrossfade(c.punchedClip.get(), c.existingSound.get(), region + (from - filePosition) * bps,
                                  to - from, bps, c.startTime + from, c.startTime + fadeStart, fadeOut, false);
      LogMessage("@ %I64d %d samples %d", from, int(to - from), int(count));
    }
  }
}

// Empties what one channel has ready and returns whether it took anything. A failed write returns
// true as well; the error flag it sets makes the next call return false, so the draining loops
// still end.
bool SimpleDataSink::WriteQueuedOnce(int32_t i, bool endKnown) {
  Channel& c = m_channels[i];
  if (c.error.load()) {
    if (c.queue.GetCapacity() != 0 && c.queue.SamplesAvailable(false) > 0) {
      LogMessage("%s: Error on channel %d", "SimpleDataSink::SinkThreadDoOneTask", i);
    }
    return false;
  }
  if (c.queue.GetCapacity() == 0 || c.queue.SamplesAvailable(false) <= 0) return false;
  uint8_t* first = nullptr;
  uint8_t* second = nullptr;
  int64_t firstCount = 0, secondCount = 0;
  // The queue is a ring, so the samples may come in two parts, of which the second follows the
  // first in time.
  const int64_t taken = c.queue.GetReadRegions(c.queue.GetCapacity(), &first, &firstCount, &second, &secondCount);
  if (taken <= 0) return false;
  AudioFileWriterBase& writer = c.writer->GetWriter();
  // Position within the punch: a writer count of 60000 with a punch at 48000 gives 12000.
  const int64_t inFile = int64_t(writer.GetSamplesWritten()) - (c.overwrite ? c.overwritePosition : 0);
  // This is the real end because the closing calls set the reserve to 0 first, with the thread at
  // rest, so this pass takes all that is left.
  const int64_t endPosition = endKnown ? inFile + taken : 0;
  const int32_t queueBps = c.queue.GetBytesPerSample();
  const int32_t perFrame = c.queue.GetChannels();
  // Done in the queue's own memory and before the width conversion, as the fades are rendered in
  // the queue's width.
  if (c.overwrite) {
    ApplyPunchCrossfade(c, first, firstCount, inFile, endPosition);
    if (second != nullptr) ApplyPunchCrossfade(c, second, secondCount, inFile + firstCount, endPosition);
  }
  bool ok = true;
  if (queueBps != m_bytesPerSample) {
    const int64_t samples = taken * perFrame;
    // Both parts are converted into one continuous buffer, so they reach the file in a single
    // write.
    uint8_t* out = m_threadConversion.GetBuffer(int32_t(samples * m_bytesPerSample));
    ok = out != nullptr && ConvertBps(first, queueBps, out, m_bytesPerSample, firstCount * perFrame);
    if (ok && second != nullptr) {
      ok = ConvertBps(second, queueBps, out + firstCount * perFrame * m_bytesPerSample, m_bytesPerSample,
                      secondCount * perFrame);
    }
    ok = ok && WriteChannel(i, out, taken);
  } else {
    ok = WriteChannel(i, first, firstCount);
    if (ok && second != nullptr) ok = WriteChannel(i, second, secondCount);
  }
  if (!ok) ReportWriteFailure(i);
  // Frees the space for the caller's side. Done any earlier, new samples could overwrite the parts
  // while they are still being written.
  c.queue.CommitRead();
  return true;
}

// Goes over the slots and returns whether a queue had data, which lets Close repeat it until
// nothing is left. A call from outside the thread counts as the last one, so it renders the
// fade-outs.
bool SimpleDataSink::SinkThreadDoOneTask(bool fromThread) {
  bool any = false;
  bool again = true;
  while (again) {
    again = false;
    for (int32_t i = 0; i < kChannelSlots; ++i) {
      if (!WriteQueuedOnce(i, !fromThread)) continue;
      any = true;
      if (i == kChannelSlots - 1) again = true;
    }
  }
  return any;
}

// Closing --------------------------------------------------------------------------------

bool SimpleDataSink::FinishWriter(int32_t slot, const SinkMetadata* metadata) {
  Channel& c = m_channels[slot];
  // A slot without an open file counts as finished, not as failed.
  if (c.writer->GetKind() == AudioWriteStream::kClosed) return true;
  if (metadata != nullptr) {
    // Set before Close, after which the writer can no longer put it into the file. Null texts are
    // passed on as empty ones.
    c.writer->SetBroadcastMetadata(metadata->project ? metadata->project : u"", metadata->scene ? metadata->scene : u"",
                                   metadata->take ? metadata->take : u"", u"", metadata->timing,
                                   metadata->tape ? metadata->tape : u"");
  }
  if (!c.writer->Close()) {
    LogMessageW(u"SimpleDataSink: could not finish %s", c.fileName.c_str());
    return false;
  }
  return true;
}

bool SimpleDataSink::RenameFile(int32_t slot, const char16_t* renameInsert) {
  Channel& c = m_channels[slot];
  if (renameInsert == nullptr || renameInsert[0] == 0 || c.fileName.empty()) return false;
  const std::u16string to = JoinPath(m_folder, c.guid.MakeWavFileName(renameInsert, slot));
  if (to == c.fileName) return true;
  // The take keeps its bytes under a new name of its own folder: a name taken by
  // anything but a regular file (a link, a FIFO, a device) is refused, never replaced.
  const std::string target = plat::ToNativePath(to);
  struct stat st;
  // lstat looks at the name itself, where stat would follow a link and report on its target. A
  // regular file of that name does not stop the rename, which replaces it.
  if (::lstat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    LogMessageW(u"SimpleDataSink: %s is not a regular file; the take keeps its name", to.c_str());
    return false;
  }
  if (std::rename(plat::ToNativePath(c.fileName).c_str(), target.c_str()) != 0) {
    LogMessageW(u"SimpleDataSink: could not rename %s", c.fileName.c_str());
    return false;
  }
  // Changed after the rename has succeeded, so on a failure the listener still gets the name the
  // file really has.
  c.fileName = to;
  return true;
}

// Writes the samples the rate converter still holds, after the queue is empty. The caller holds
// the lock that guards the shared output buffer. It writes through WriteBlock because WriteChannel
// would send the samples through the converter a second time.
void SimpleDataSink::DrainConverterLocked(int32_t channel) {
  Channel& c = m_channels[channel];
  if (!c.converter || !c.converter->IsActive() || c.error.load() ||
      c.writer->GetKind() == AudioWriteStream::kClosed) {
    return;
  }
  // Room for the 48000 samples asked for per round, at up to 4 bytes each.
  uint8_t* out = m_converterOutput.GetBuffer(int32_t(48000 * 4));
  int64_t n = 0;
  while (out != nullptr && (n = c.converter->Drain(out, 48000)) > 0) {
    if (!WriteBlock(c, out, uint64_t(n))) {
      ReportWriteFailure(channel);
      break;
    }
  }
}

bool SimpleDataSink::Close(const SinkMetadata* metadata, const char16_t* renameInsert) {
  // The thread is stopped before the lock is taken: its converter path takes the lock.
  StopThread();
  std::vector<std::pair<MediaGuid, std::u16string>> finished;
  bool ok = true;
  {
    AutoLockCS lock(m_lock);
    // Everything queued reaches the files, the samples a punch-in holds back for its
    // fade-out and the tail of a rate converter included.
    for (int32_t i = 0; i < kChannelSlots; ++i) m_channels[i].queue.SetReserve(0);
    // Passing false marks the end as known, so the fade-outs are rendered in these passes.
    while (SinkThreadDoOneTask(false)) {
    }
    // Follows the loop above, because the converter's tail belongs after the last queued samples.
    for (int32_t i = 0; i < kChannelSlots; ++i) DrainConverterLocked(i);
    for (int32_t i = 0; i < kChannelSlots; ++i) {
      Channel& c = m_channels[i];
      if (c.writer->GetKind() == AudioWriteStream::kClosed) continue;
      // The metadata goes to the files started by Open; slots beyond that count are finished
      // without it.
      if (!FinishWriter(i, i < m_openedFiles ? metadata : nullptr)) ok = false;
      // A take that lost samples to an earlier write error is reported as failed, even if its file
      // could be finished.
      if (c.error.load()) ok = false;
      c.undo->Discard();  // the punch is kept
      if (!c.overwrite) RenameFile(i, renameInsert);
    }
    // Collected after the renaming, so that the listener gets the final names.
    for (int32_t i = 0; i < m_openedFiles; ++i) {
      if (!m_channels[i].fileName.empty()) finished.emplace_back(m_channels[i].guid, m_channels[i].fileName);
    }
    for (int32_t i = 0; i < kChannelSlots; ++i) m_channels[i].queue.Reset();
    m_recordChannels = 0;
    m_openedFiles = 0;
  }
  // The listener is told with no lock of the sink held.
  if (m_listener) {
    for (const auto& file : finished) m_listener->MediaFileWritten(file.first, file.second.c_str());
  }
  return ok;
}

// Ends one channel while the others stay open: pause the thread, drain this queue and converter,
// finish the file, then start the thread again. The end of a punch becomes known here, which is
// what allows its fade-out.
void SimpleDataSink::CloseChannel(int32_t channel, const SAMPLE64* endTime, const SinkMetadata* metadata,
                                  const char16_t* renameInsert) {
  if (channel < 0 || channel > kMaxRecordChannels) {
    LogMessage("SimpleDataSink::CloseChannel: Illegal channel");
    return;
  }
  if (m_multiChannelMode == 1) {
    LogMessage("ERROR - SimpleDataSink::CloseChannel requires multiChannelMode - separate files");
    return;
  }
  // Before the lock, since the writer may need that lock to complete the block it is working on.
  WaitForWriterPause();
  Ptr<VSound> overwritten;
  bool written = false;
  MediaGuid guid;
  std::u16string path;
  {
    AutoLockCS lock(m_lock);
    Channel& c = m_channels[channel];
    // Only this channel ends here: the others go on recording, their held-back
    // samples (and a punch's fade-out) wait for their own close.
    c.queue.SetReserve(0);
    while (WriteQueuedOnce(channel, true)) {
    }
    DrainConverterLocked(channel);
    const bool wasOpen = c.writer->GetKind() != AudioWriteStream::kClosed;
    if (wasOpen) {
      // Comes before FinishWriter, which closes the writer.
      if (endTime != nullptr) c.writer->SetTimeReference(uint64_t(endTime->GetSamples()));
      FinishWriter(channel, metadata);
      if (!c.overwrite) RenameFile(channel, renameInsert);
      if (c.overwrite) {
        if (!c.existingSound) LogMessage("SimpleDataSink::CloseChannel: no existing sound to modify");
        overwritten = c.existingSound;
      } else {
        written = true;
      }
      guid = c.guid;
      // Read after the renaming, so it is the name the file ended up with.
      path = c.fileName;
    }
    c.queue.Reset();
    if (c.overwrite && c.undo->IsActive()) {
      // The punch is kept; what it overwrote waits for the recorder, whose history may
      // still undo it.
      c.closedUndo = std::move(c.undo);
      // The slot gets a fresh object at once, because the next punch calls Begin on it without a
      // null check.
      c.undo.reset(new PunchUndo());
    } else {
      c.undo->Discard();
      c.closedUndo.reset();
    }
    c.existingSound.Release();
    c.punchedClip.Release();
    c.overwrite = false;
  }
  // The sound and the listener are told with no lock of the sink held.
  if (overwritten) overwritten->RereadDuration(path.c_str());
  if (written && m_listener) m_listener->MediaFileWritten(guid, path.c_str());
  // Undoes the pause, so that the other channels' queues are emptied again.
  if (m_thread) m_thread->Start();
}

// Hands the undo over to the caller, so a second call returns null. It has to be fetched before
// the next close of this channel or an abort, both of which drop one that is still waiting here.
std::unique_ptr<PunchUndo> SimpleDataSink::TakePunchUndo(int32_t channel) {
  if (channel < 0 || channel >= kChannelSlots) return nullptr;
  AutoLockCS lock(m_lock);
  return std::move(m_channels[channel].closedUndo);
}

// Throws the recording away: queued samples are not written, new files are deleted and punched
// ones restored. The listener is not told.
void SimpleDataSink::Abort() {
  StopThread();
  AutoLockCS lock(m_lock);
  for (int32_t i = 0; i < kChannelSlots; ++i) {
    Channel& c = m_channels[i];
    if (c.writer->GetKind() != AudioWriteStream::kClosed) {
      // The file is closed before it is restored or deleted, so the writer cannot change it
      // afterwards.
      c.writer->Close();
      // A file this sink recorded over belongs to the user's earlier takes: it is put
      // back as it was before the punch.
      if (c.overwrite && !c.undo->Restore()) {
        UserWarning(u"The take %s could not be put back as it was before the punch-in.", c.fileName.c_str());
      }
      if (!c.overwrite && !c.fileName.empty()) DFile::Delete(c.fileName.c_str());
    }
    c.undo->Discard();
    // Dropping this undo leaves a punch that was closed earlier as it is; just the ones still open
    // are taken back.
    c.closedUndo.reset();
    c.fileName.clear();
    c.overwrite = false;
    c.existingSound.Release();
    c.punchedClip.Release();
    c.queue.Reset();
  }
  m_recordChannels = 0;
  m_openedFiles = 0;
}

// Embedded audio -------------------------------------------------------------------------

bool ExtractEmbeddedAudioFromVideo(VDatasink* sink, VVideoSource* video) {
  VideoStreamInfo info;
  if (sink == nullptr || video == nullptr || !video->GetStreamInfo(info) || info.GetChannels() < 1 ||
      info.GetChannels() > SimpleDataSink::kMaxRecordChannels || info.GetSampleRate() <= 0 ||
      info.GetBitsPerSample() < 1 || info.GetBitsPerSample() > 32) {
    LogMessage("SimpleDataSink::ExtractEmbeddedAudioFromVideo: cant get information about embedded audio");
    return false;
  }
  const int32_t channels = info.GetChannels();
  // Rounds up to whole bytes: 20 bits take 3, 16 bits take 2.
  const int32_t bytesPerSample = (info.GetBitsPerSample() + 7) / 8;
  const MediaGuid guid = AllocMediaGuid(MediaGuid::kKindMedia);
  // Mode 1 puts the channels into one file, so a single guid is enough.
  if (!sink->Open(channels, uint32_t(info.GetSampleRate()), bytesPerSample, &guid, 1, true, 0, nullptr)) {
    LogMessage("SimpleDataSink::ExtractEmbeddedAudioFromVideo: couldnt open");
    return false;
  }
  // The samples of frame f start at f x rate / frame rate (rounded down), so frames of
  // rates such as 29.97 carry their varying counts and no sample is lost or repeated.
  const FrameRate& frameRate = video->GetFrameRate();
  // A rate without a usable numerator counts as 25, and a missing denominator as 1, which also
  // rules out a division by zero below.
  const int64_t fpsNumerator = frameRate.GetNumerator() > 0 ? frameRate.GetNumerator() : 25;
  const int64_t fpsDenominator = frameRate.GetDenominator() > 0 ? frameRate.GetDenominator() : 1;
  // At 48000 Hz and 30000/1001 frames per second, frames 1 and 2 start at 1601 and 3203, so frame
  // 0 has 1601 samples and frame 1 has 1602; frame 5 starts at exactly 8008.
  auto frameStart = [&](int64_t frame) { return frame * info.GetSampleRate() * fpsDenominator / fpsNumerator; };
  const int32_t frames = video->GetNumFrames().GetValue();
  std::vector<uint8_t> one, all;
  for (int32_t frame = 0; frame < frames; ++frame) {
    const int64_t start = frameStart(frame);
    const int32_t count = int32_t(frameStart(frame + 1) - start);
    if (count <= 0) continue;
    const size_t channelBytes = size_t(count) * size_t(bytesPerSample);
    one.resize(channelBytes);
    all.resize(channelBytes * size_t(channels));
    for (int32_t channel = 0; channel < channels; ++channel) {
      if (!video->GetAudioSamples(one.data(), start, count, channel, bytesPerSample, 0)) {
        LogMessage("SimpleDataSink::ExtractEmbeddedAudioFromVideo: could not read channel %d of frame %d", channel,
                   frame);
        return false;
      }
      // A mono block is written straight from this buffer, so it needs no interleaving.
      if (channels == 1) break;
      for (int32_t i = 0; i < count; ++i) {
        // Sample 3 of channel 1 in a stereo stream with 3-byte samples goes from byte 9 to byte (3
        // * 2 + 1) * 3 = 21.
        std::memcpy(all.data() + (size_t(i) * size_t(channels) + size_t(channel)) * size_t(bytesPerSample),
                    one.data() + size_t(i) * size_t(bytesPerSample), size_t(bytesPerSample));
      }
    }
    // All channels go into the one file interleaved.
    const bool written = channels == 1 ? sink->WriteSamples(0, one.data(), count, -1, -1)
                                       : sink->WriteInterleavedSamples(all.data(), count, -1);
    if (!written) {
      LogMessage("SimpleDataSink::ExtractEmbeddedAudioFromVideo: could not write frame %d", frame);
      return false;
    }
  }
  // The sink is still open here, as it is after a failure in the loop, so ending the recording
  // with Close or Abort is left to the caller.
  return true;
}
