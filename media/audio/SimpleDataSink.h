// SimpleDataSink: records into new WAV/BWF files in the background, one file per
// channel (or one interleaved file for all channels), in the Media folder of a device.
//
// Callers (the record path, exports) queue samples per channel with WriteSamples or
// WriteInterleavedSamples; the writer thread SimpleDataSinkThread drains the queues
// into the files. A channel can also punch destructively into an existing file, from a
// given position on. Close finishes every file and tells the listener; Abort deletes
// the files it created and puts a file it was recording over back as it was (what a
// punch-in overwrites is kept aside in a hidden file beside the take until then).
//
// A failed write (a full disk, a file-size limit) stops the channel: the file keeps
// every sample written before the failure and is finished as usual by Close, later
// writes are refused, and the failure is logged and shown to the user once.
//
// Threads: writes come from one producer thread; the writer thread drains. Open,
// Close, CloseChannel and Abort come from the producer's side too and take the sink
// lock after pausing (or stopping) the writer thread; they wait for it however long a
// stalled disk holds it, since a queue has only one reader. A write queues its block
// whole or, when no room comes within its time-out, not at all. Closing one channel
// drains and ends that channel only.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "base/AlignedDynamicBuffer.h"
#include "base/KriticalSection.h"
#include "media/audio/VDatasink.h"

class SimpleDataSinkThread;
class VVideoSource;

/// Renders the crossfade of a destructive punch-in between the clip that plays the
/// existing sound and the new samples. The timeline installs one; without it a punch
/// is a straight cut.
class PunchInCrossfader {
 public:
  virtual ~PunchInCrossfader() = default;
  /// Replaces `count` new samples (in `bytesPerSample`, at time `time`) by the
  /// crossfade of a fade of `fadeLength` samples starting at `fadeStart`: from the
  /// punched clip into the new samples (`fadeIn`) or back (fade-out).
  virtual bool RenderCrossfade(VObject* punchedClip, VSound* existingSound, void* samples, int64_t count,
                               int32_t bytesPerSample, const SAMPLE64& time, const SAMPLE64& fadeStart,
                               int64_t fadeLength, bool fadeIn) = 0;
  /// The clip's extent on the timeline; false when it is not an audio clip.
  virtual bool GetClipExtent(VObject* punchedClip, SAMPLE64& start, SAMPLE64& end) = 0;
};
/// Installs the crossfader (not owned); null removes it.
void SetPunchInCrossfader(PunchInCrossfader* crossfader);

class SimpleDataSink : public VDatasink {
 public:
  static constexpr int32_t kChannelSlots = 192;
  static constexpr int32_t kMaxRecordChannels = 191;
  static constexpr int64_t kMinQueueSamples = 192000;

  /// Files go into `folder` (a device's Media folder).
  explicit SimpleDataSink(const char16_t* folder);
  /// Stops the writer thread; open files are not finished.
  ~SimpleDataSink() override;
  const char* GetClassName() const override { return "Simple Data Sink"; }

  int64_t SpaceAvailable() override;
  uint64_t GetRemainingSamplesAvailable(int32_t channel, int32_t limits, int32_t* limitingFactor) override;
  bool Open(int32_t numChannels, uint32_t sampleRate, int32_t bytesPerSample, const MediaGuid* guids,
            int32_t multiChannelMode, bool alternateKind, int32_t trackNumber, const char16_t* nameInsert) override;
  bool Close(const SinkMetadata* metadata, const char16_t* renameInsert) override;
  void Abort() override;
  bool WriteSamples(int32_t channel, const void* samples, int64_t count, int32_t bytesPerSample = -1,
                    int32_t timeoutMs = -1) override;
  bool WriteInterleavedSamples(const void* samples, int64_t frames, int32_t timeoutMs = -1) override;
  bool OpenChannel(const SinkChannelRecord& record) override;
  void CloseChannel(int32_t channel, const SAMPLE64* endTime, const SinkMetadata* metadata,
                    const char16_t* renameInsert) override;
  MediaGuid GetChannelGuid(int32_t channel) override;
  bool SupportsSeparateChannels() override { return true; }
  /// Every `ms` of audio the headers of the files on disk are brought up to date with
  /// what they hold (1000 unless set; 0 never).
  void SetHeaderUpdateInterval(uint32_t ms) override;
  const char16_t* GetChannelFilename(int32_t index) override;
  bool IsOverwritingExisting(int32_t index) override;
  std::unique_ptr<PunchUndo> TakePunchUndo(int32_t channel) override;
  std::u16string GetFolder() override { return m_folder; }

  /// One pass of the writer over every channel; true when any channel had samples.
  /// `fromThread` false while draining at close.
  bool SinkThreadDoOneTask(bool fromThread);

  /// Whether writing a channel's file failed since it was opened.
  bool HasChannelError(int32_t channel) const;
  /// The frames a channel's queue holds when set up; 0 before the first write.
  int64_t GetQueueCapacity(int32_t channel);
  /// The frames waiting in a channel's queue, the reserve included.
  int64_t GetQueuedSamples(int32_t channel);
  int32_t GetRecordChannels() const { return m_recordChannels; }
  int32_t GetBytesPerSample() const { return m_bytesPerSample; }
  /// The files of the next Open hold 4-byte samples as 32-bit integers, as a source
  /// of that kind gives them, instead of the program's floats; that Open uses it up.
  void SetInteger32ForNextOpen(bool integer) { m_nextInteger32 = integer; }
  /// How long CloseChannel waits for the writer thread to pause before it logs that the
  /// writer is stalled (10 s). It waits on either way: a queue has one reader.
  void SetPauseLimit(uint32_t ms) { m_pauseLimitMs.store(ms); }

 private:
  struct Channel;

  void CreateThreadIfNone();
  void StopThread();
  void WakeThread();
  /// Waits until the writer thread has paused (or there is none).
  void WaitForWriterPause();
  /// Writes what one channel's queue offers, once; false when it offered nothing.
  /// `endKnown`: the channel is being drained at its close, so its end is known.
  bool WriteQueuedOnce(int32_t channel, bool endKnown);
  bool WriteChannel(int32_t channel, void* samples, int64_t count);
  bool QueueSamples(int32_t channel, const void* samples, int64_t count, int32_t timeoutMs, const char* waiting,
                    const char* overflow);
  /// Writes what a channel's rate converter still holds; the caller holds the sink lock
  /// and the writer thread is paused or stopped.
  void DrainConverterLocked(int32_t channel);
  /// Hands the header refresh interval to the channel's writer when it changed.
  void ApplyHeaderInterval(Channel& c);
  /// Writes a block into a channel's file; a punch-in keeps aside what it covers first.
  bool WriteBlock(Channel& c, void* samples, uint64_t frames);
  void ApplyPunchCrossfade(Channel& c, uint8_t* region, int64_t count, int64_t filePosition, int64_t endPosition);
  /// Writes the metadata and closes the writer; false when the file could not be finished.
  bool FinishWriter(int32_t slot, const SinkMetadata* metadata);
  bool RenameFile(int32_t slot, const char16_t* renameInsert);
  void ReportWriteFailure(int32_t channel);
  int64_t QueuedSamples();

  std::u16string m_folder;
  std::unique_ptr<Channel[]> m_channels;
  // Set by the opening calls, read by the writer thread while other channels record.
  std::atomic<int32_t> m_bytesPerSample{2};
  std::atomic<int32_t> m_recordChannels{0};
  int32_t m_openedFiles = 0;
  std::atomic<int32_t> m_multiChannelMode{0};
  std::atomic<int64_t> m_samplesPerFrame{1920};
  std::atomic<uint32_t> m_headerUpdateInterval{1000};
  std::atomic<uint32_t> m_pauseLimitMs{10000};
  bool m_nextInteger32 = false;
  AlignedDynamicBuffer m_scratch{4096};
  AlignedDynamicBuffer m_converterOutput{4096};
  AlignedDynamicBuffer m_threadConversion{4096};
  std::unique_ptr<SimpleDataSinkThread> m_thread;
  std::atomic<bool> m_threadExists{false};
  int32_t m_diagnosticIn = 0;
  int32_t m_diagnosticOut = 0;
  KriticalSection m_lock;
};

/// Copies the audio embedded in `video`'s file into a new file through `sink`: one
/// file of all its channels, interleaved, named from a new media identity, read and
/// written frame by frame. The sink is left open; the caller closes it (or aborts).
/// False when the source carries no audio, the sink cannot open, or a frame's audio
/// cannot be read or written.
bool ExtractEmbeddedAudioFromVideo(VDatasink* sink, VVideoSource* video);
