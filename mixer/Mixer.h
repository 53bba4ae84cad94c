// Mixer: the software mixer of an audio engine. It knows which tracks of the open
// project play through which physical output, mixes the tracks of one output into
// that output's buffer for every block the engine plays, keeps the level meters and
// adds the ADR beeps.
//
// Routing. Each audio track is routed to one physical output (or to all of them); the
// project's one video track is kept apart and makes audio track numbers one lower.
// Each output's routing is a list of VTrackAndGain in the order the tracks came.
//
// Mixing a block. Each track's samples are read from its cache, scaled by its gains,
// passed through its insert processors and its filter, summed, joined by the beeps and
// converted to the buffer's format. The gain of a track into a mix is its track gain
// times, for a matrix output (0..7), the matrix crosspoint and the output gain. A
// physical output uses the matrix row of its side of a stereo pair: even outputs row
// 0 (left), odd outputs row 1 (right); a mixer with one physical output hears the
// louder of the two. So every physical output is mixed, whatever its number.
//
// Threads. Routing and gain calls come from the GUI thread, the remote-mixer thread
// and the edit engine; MixOutput runs on the engine's audio thread. The routing lock
// serialises the routing calls; the audio thread never takes it. An output's list is
// never changed in place: a change publishes a new list, and the list it replaces is
// freed by a later routing call once no mix is running, so the audio thread neither
// waits nor frees. Gains, flags and meter values are atomics read once per track and
// block. Beeps are mixed under the tone lock, which only the tone set-up shares.
// Mixing allocates nothing per block: scratch buffers come from process-wide pools
// whose waits are bounded.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/KriticalSection.h"
#include "base/Ptr.h"
#include "base/TBitSet.h"
#include "media/store/MediaGuid.h"
#include "media/store/VSound.h"
#include "mixer/MixerInterfaces.h"
#include "mixer/VTrackAndGain.h"
#include "runtime/FrameRate.h"
#include "runtime/Sample64.h"
#include "timeline/edit/EditEngineMixer.h"

class AudioToneGenerator;
class EditEngine;
class MixBufferPool;
class PunchUndo;
class SimpleCache;
class VClip;
class VDatasink;
class VSound;
class VTrack;
class VVideoDatasink;
class VVideoFrameBuffer;
struct ClipMetadata;

/// The caller's clock record of a drop-in: where the take lies on the timeline and the
/// capture clock at that moment (a video take times its frames from it).
struct RecordClock {
  SAMPLE64 recordTime;
  int64_t reserved = 0;
  int64_t masterClock = 0;  ///< PTU
  int64_t extra = 0;
};

/// The file format of a video take: its frame rate, the picture format the video sink
/// is opened with, and the sink's index interval.
struct VideoRecordFormat {
  int32_t rateNumerator = 25;
  int32_t rateDenominator = 1;
  int32_t dropFrame = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t bitsPerPixel = 16;
  int32_t linePitch = 0;
  int32_t fieldOrder = 0;
  int32_t format = 0;
  int32_t indexInterval = 0;
};

/// Process-wide statistics of the mixing calls, in microseconds.
struct MixStatistics {
  uint64_t calls = 0;
  int64_t minimum = 0;
  int64_t maximum = 0;
  int64_t total = 0;
  int64_t last = 0;
  int64_t mean = 0;       ///< smoothed: m := t / 4 + 3m / 4
  uint64_t poolWaits = 0; ///< borrows that found a pool empty
  uint64_t poolFailures = 0;
  uint64_t toneLockWaits = 0;  ///< beep passes that found the tone lock held
};

class Mixer : public EditEngineMixer {
 public:
  /// Track numbers the mixer's tables hold (gains, inserts, meters, the track table):
  /// 0..255, fixed by the class. Routed tracks numbered beyond play nowhere (AddTrack
  /// logs them).
  static constexpr int32_t kMaxTracks = 256;
  static constexpr int32_t kMaxOutputs = 256;
  static constexpr int32_t kMaxInputs = 256;
  static constexpr int32_t kMatrixOutputs = 8;
  static constexpr int32_t kTrackSetBits = 192;
  static constexpr int32_t kInsertsPerTrack = 3;
  /// The floor of every meter, in dB.
  static constexpr float kMeterFloor = -60.0f;
  /// The fall of a VU level per sample, in dB.
  static constexpr float kDecayPerSample = 0.00164f;

  Mixer();
  ~Mixer() override;
  Mixer(const Mixer&) = delete;
  Mixer& operator=(const Mixer&) = delete;

  /// "Mixer".
  const char* GetClassName() const override;

  // Routing.
  /// Throws NonFatalException "No valid physical outputs exist" for fewer than one
  /// output. Fewer outputs than before move the tracks of the dropped outputs to the
  /// remaining ones; more inputs forget every input's track number.
  virtual void PhysicalOutputsChanged(int32_t inputs, int32_t outputs);
  virtual int32_t GetNumPhysicalOutputs();
  virtual int32_t GetNumPhysicalInputs();
  /// Bit n set when the track table holds track n (n < 192).
  virtual TBitSet<kTrackSetBits> GetTrackSet();
  virtual bool HasTrack(uint32_t trackNumber);
  /// Routes the track to its stored output, or to the least loaded one of a side
  /// (left: even outputs, right: odd) the track is heard on; returns the
  /// output chosen (1 for the video track).
  int32_t AddTrack(const Ptr<VTrack>& track) override;
  /// Routes the track to every output; returns its stored output before the call.
  virtual int32_t AddTrackToAllOutputs(const Ptr<VTrack>& track);
  /// Throws NonFatalException "The channel of the track to remove is invalid" when
  /// the track's stored output is not an output.
  bool RemoveTrack(const Ptr<VTrack>& track) override;
  virtual bool RemoveTrackFromAllOutputs(const Ptr<VTrack>& track);
  void RemoveAllTracks() override;
  /// Hands every track of `from` to `to` (disarmed), its video track first.
  static void TransferTracks(Mixer& from, const Ptr<Mixer>& to);
  /// A copy of the output's list (empty when the output has none).
  std::vector<VTrackAndGain> GetOutputTracks(int32_t output);
  /// Whether the output has a list (an emptied list still counts).
  bool HasOutputList(int32_t output);
  Ptr<VTrack> GetVideoTrack();
  Ptr<VTrack> GetTableTrack(int32_t trackNumber);

  // Gains, mute and solo; track numbers 0..255, matrix outputs 0..7.
  bool SetTrackGain(int32_t trackNumber, float gain);
  float GetTrackGain(int32_t trackNumber);
  bool SetTrackPan(int32_t trackNumber, float pan);
  float GetTrackPan(int32_t trackNumber);
  bool SetMatrixGain(int32_t output, int32_t trackNumber, float gain);
  float GetMatrixGain(int32_t output, int32_t trackNumber);
  bool SetOutputGain(int32_t output, float gain);
  float GetOutputGain(int32_t output);
  bool SetTrackInsertsEnabled(int32_t trackNumber, bool enabled);
  /// Installs (or with null removes) insert `slot` (0..2) of a track number.
  bool SetTrackInsert(int32_t trackNumber, int32_t slot, const Ptr<MixProcessor>& processor);
  /// Throw NonFatalException "Invalid track passed into Mixer::MuteTrack" /
  /// "...::SoloTrack" for a null track.
  void MuteTrack(const Ptr<VTrack>& track, bool mute) override;
  void SoloTrack(const Ptr<VTrack>& track, bool solo) override;
  bool IsAnySolo() const { return m_anySolo.load(std::memory_order_relaxed); }
  /// On: the mixer itself leaves out muted tracks, and unsoloed ones while any is soloed.
  void SetSoftwareMuteAndSolo(bool on) { m_softwareMuteSolo.store(on, std::memory_order_relaxed); }
  bool GetSoftwareMuteAndSolo() const { return m_softwareMuteSolo.load(std::memory_order_relaxed); }
  /// A mixer of its own for an offline render (a mixdown, the sound of a video export)
  /// that renders `tracks` as `heard` plays them: the track gains and track numbering of
  /// `heard` (unity gains when it is null), the muted tracks left out and, while any of
  /// the audio tracks is soloed, the unsoloed ones too, whether the engine mutes in the
  /// mixer or in hardware. Routing, inserts and meters stay with `heard`: the render
  /// never touches the real-time mixer's state.
  static Ptr<Mixer> MakeBounceMixer(Mixer* heard, const std::vector<Ptr<VTrack>>& tracks);

  // Mixing.
  /// Mixes `itemCount` items into `buffer`: `count` samples from `time`, of
  /// `bytesPerSample` (2, 3, 4 float, or another integer width). `output` is -1 (track
  /// gains only) or a matrix output 0..7. False when the output is invalid (buffer
  /// untouched), when a track could not deliver its samples (buffer as far as mixed),
  /// or when scratch buffers could not be had (buffer cleared). `trimStart` and
  /// `trimCount` (may be null) receive the span that every track delivered.
  virtual bool MixTracks(int32_t output, void* buffer, const SAMPLE64& time, int32_t count, int32_t bytesPerSample,
                         const VTrackAndGain* items, int32_t itemCount, BeepSource* beeps, SAMPLE64* trimStart,
                         int32_t* trimCount);
  /// Mixes the tracks routed to physical output `output` (0..255), with the mixer's
  /// beep source when `withBeeps`. False for an output out of range (buffer cleared).
  virtual bool MixOutput(int32_t output, void* buffer, const SAMPLE64& time, int32_t count, int32_t bytesPerSample,
                         bool withBeeps, SAMPLE64* trimStart, int32_t* trimCount);
  /// Physical outputs first .. first + outputs - 1 into buffers[0 .. outputs), to the
  /// bit as MixOutput of each in turn mixes them; true when every one of those would be.
  /// Where the outputs play the same tracks (always so for one output), a track that
  /// passes through its gains alone (no insert, no filter, no bridge) is read once,
  /// where it lies in its cache, for all of them; a track with processing is read and processed once an output, as
  /// MixOutput does.
  virtual bool MixOutputs(int32_t first, int32_t outputs, void* const* buffers, const SAMPLE64& time, int32_t count,
                          int32_t bytesPerSample, bool withBeeps);
  /// One track alone at its track gain, no beeps.
  virtual bool MixTrack(const Ptr<VTrack>& track, void* buffer, const SAMPLE64& time, int32_t count,
                        int32_t bytesPerSample, SAMPLE64* trimStart, int32_t* trimCount);
  /// The 16-bit audio of track-table entry `trackNumber`, with beeps; false (buffer
  /// cleared) when there is no such track.
  static bool RenderTrack(int32_t trackNumber, Mixer& mixer, int16_t* buffer, int32_t count, const SAMPLE64& time);

  /// The sample format code of the tracks' caches (4 float, or 2).
  static int32_t GetTrackSampleWidth();
  /// The process-wide scratch pools of the mixing calls.
  enum class Pool { kTrackSamples, kTemporary, kAccumulator, kStaging };
  static MixBufferPool& GetPool(Pool pool);
  static MixStatistics GetStatistics();
  static void ResetStatistics();

  // Metering (meter channels 0..255).
  /// The block's level; in threshold recording a block with its time (the time of its
  /// first sample) also feeds the channel's record trigger.
  static void AddSamplesToVUMeterData(int32_t channel, Mixer& mixer, const void* samples, int32_t count,
                                      int32_t bytesPerSample, const SAMPLE64& time = SAMPLE64::Undefined());
  float GetTrackVUData(const Ptr<VTrack>& track, const SAMPLE64& time);
  /// The RMS of the output's mix over the samples mixed for it since the last question,
  /// from the output meter the mixing keeps (MixOutput): the question mixes nothing.
  static float GetOutputLevel(Mixer& mixer, int32_t output, const SAMPLE64& time);
  int32_t GetHeldPeakPosition(int32_t channel, int32_t range);
  void ResetMeters();
  float GetVULevel(int32_t channel);
  float GetHeldPeak(int32_t channel);

  // Inputs: what the record side keeps of them (the track each input records onto).
  void SetInputTrack(int32_t input, const Ptr<VTrack>& track, int32_t trackNumber);
  Ptr<VTrack> GetInputTrack(int32_t input);
  int32_t GetInputTrackNumber(int32_t input);
  /// Whether input `input` carries an armed track.
  bool IsTrackArmed(int32_t input);

  // Recording from the inputs (MixerRecord.cpp). A track is armed on an input (a group
  // on consecutive inputs); StartRecording opens one file per armed input in the audio
  // record sink; the engine's capture side hands every block of an armed input to
  // RecordData; StopRecordingOnInput closes the input's file and places the take on its
  // track as a clip. In threshold recording a file opens only when the input's level
  // crosses the trigger threshold, with the pre-roll kept meanwhile in front of it.
  //
  // The audio record lock guards the sink, the files and the per-input record state.
  // Clips are placed on the timeline (undo point and edit engine) after it is released:
  // the edit engine arms tracks with its own lock held, so the record side never waits
  // for the engine lock while holding the record lock. Arming takes the record lock.
  enum MonitorMode : int32_t { kMonitorInput = 0, kMonitorSync = 1, kMonitorMix = 2, kMonitorPlay = 3 };
  static constexpr int32_t kThresholdRecording = 2;
  /// The undo type of recorded clips.
  static constexpr int32_t kRecordClipsUndo = 10000;

  /// The engine that takes the recorded clips (not owned); null: clips are not placed.
  void SetEditEngine(EditEngine* engine);
  /// A sink chosen by the caller (an engine with a recorder of its own) for the passes
  /// that follow, instead of one from the media store; null goes back to the store's.
  void SetAudioRecordSink(const Ptr<VDatasink>& sink);
  /// Arms the track (or every member of its group) on inputs first, first + 1, ...
  /// Throws NonFatalException "NULL track used in record" for a null track.
  bool ArmTrack(int32_t firstInput, const Ptr<VTrack>& track) override;
  /// Disarms the track on the input and its group's members; false when none is there.
  bool DisarmInput(int32_t input) override;
  void DisarmAll();
  /// The number of the track armed on the input; -1 when none.
  int32_t GetTrackRecordChannel(int32_t input) override;
  bool AnyInputArmed();
  virtual void SetMonitorMode(int32_t mode);
  int32_t GetMonitorMode() const { return m_monitorMode.load(std::memory_order_relaxed); }
  /// Whether the inputs are heard instead of the tracks' playback.
  bool IsMonitoringInputs() const { return m_monitorInput.load(std::memory_order_relaxed); }
  void SetRecordTriggerMode(int32_t mode) { m_recordTriggerMode.store(mode, std::memory_order_relaxed); }
  int32_t GetRecordTriggerMode() const { return m_recordTriggerMode.load(std::memory_order_relaxed); }
  SAMPLE64 GetPreRollLength() const { return m_preRollLength; }
  SAMPLE64 GetPostRollLength() const { return m_postRollLength; }
  /// Threshold recording's lead-in (kept in front of the trigger) and tail-out (recorded
  /// on after the level falls); set only while nothing records.
  void SetPreRollLength(const SAMPLE64& length) { m_preRollLength = length; }
  void SetPostRollLength(const SAMPLE64& length) { m_postRollLength = length; }
  /// The linear peak levels that start and end a threshold take (0.2 each at first).
  float GetTriggerOnThreshold() const { return m_triggerOnThreshold.load(std::memory_order_relaxed); }
  float GetTriggerOffThreshold() const { return m_triggerOffThreshold.load(std::memory_order_relaxed); }
  void SetTriggerOnThreshold(float level) { m_triggerOnThreshold.store(level, std::memory_order_relaxed); }
  void SetTriggerOffThreshold(float level) { m_triggerOffThreshold.store(level, std::memory_order_relaxed); }
  /// The end recorded takes are trimmed to when stopped with trimming (undefined: none).
  void SetRecordOutTime(const SAMPLE64& time);
  /// Opens the files of the armed inputs (in threshold recording their pre-rolls).
  virtual void StartRecording(const SAMPLE64& start, int32_t rateNumerator, int32_t rateDenominator,
                              int32_t bytesPerSample);
  /// Records one block of the input; false tells the engine that recording failed
  /// (no sink, a full disk, a failed write); what was written stays in the take.
  static bool RecordData(Mixer& mixer, int32_t input, void* samples, int32_t count, int32_t bytesPerSample,
                         const SAMPLE64& time);
  /// Threshold recording's detector: the peak level (linear) of the input's block at T.
  static void DetectRecordTrigger(float level, const SAMPLE64& time, Mixer& mixer, int32_t input);
  /// Closes the input's file and places its take on the track (trimmed to the record-out
  /// time when `trim`); `stop` (may be null) is the last record time.
  void StopRecordingOnInput(int32_t input, bool trim, const SAMPLE64* stop);
  void EndRecording();
  bool IsRecording() const { return m_recording.load(std::memory_order_relaxed); }
  /// Sets the record start of every armed input's take to T.
  static void SetTrackRecordStart(Mixer& mixer, const SAMPLE64& time);
  /// Where the input's take starts on the timeline (undefined: not recording).
  SAMPLE64 GetInputRecordStart(int32_t input);
  /// The name of a recorded clip (the track's record seed and take, or "Recorded
  /// Audio"/"Recorded Video") and its metadata texts.
  static bool GetClipnameAndMetadata(const Ptr<VTrack>& track, bool video, std::u16string* name,
                                     ClipMetadata* metadata);

  // Recording by timeline track (MixerTrackRecord.cpp): the caller names audio tracks
  // by mixer track number, drops them in together, hands each track's blocks in itself
  // and drops them out (or abandons them). Each track records into a channel of a sink
  // of its own, apart from the inputs' sink, so neither way of recording closes the
  // other's files. Its state is guarded by the audio record lock.
  using TrackSet = TBitSet<kTrackSetBits>;
  /// Arms or disarms a track of the table; false (logged) when there is none.
  bool ArmAudioTrack(bool arm, int32_t trackNumber);
  bool ArmAudioTracks(const TrackSet& tracks, bool arm);
  bool StartRecordPass();
  void EndRecordPass();
  bool IsRecordPassActive();
  /// Starts the tracks of the set at `recordTime`; true when an audio track started.
  /// The first `headHandle` samples handed in lie before the record time: they stay in
  /// the file, and the clip begins after them.
  bool DropInRecord(const TrackSet& tracks, const SAMPLE64& recordTime, int32_t headHandle,
                    int32_t sourceBytesPerSample, int32_t fileBytesPerSample, int32_t rateNumerator,
                    int32_t rateDenominator);
  /// The same, with the video track when `video` (a take in `format` from the clock's
  /// record time). In tape mode a track whose clip under the record time may be
  /// overwritten records into that clip's own file, from the record time on; the head
  /// handle of such a take is skipped, not written.
  bool DropInRecord(const TrackSet& tracks, bool video, const RecordClock& clock, int32_t headHandle,
                    int32_t sourceBytesPerSample, int32_t fileBytesPerSample, int32_t rateNumerator,
                    int32_t rateDenominator, const VideoRecordFormat* format);
  /// The clips of the set's tracks that a tape-mode take at `time` would overwrite,
  /// with their sounds; the number of tracks that have one.
  int32_t FindTapeModeClips(const SAMPLE64& time, const TrackSet& tracks, std::array<Ptr<VClip>, kMaxTracks>& clips,
                            std::array<Ptr<VSound>, kMaxTracks>& sounds);
  /// Whether tape mode is on (the studio model's system switch).
  static bool IsTapeModeOn();
  /// One block of a recording track; false when the take has ended (its clip is made).
  bool AudioTrackRecordData(int32_t trackNumber, const void* samples, int32_t count);
  /// Stops the tracks of the set; their takes become clips (ending at `stop` when defined).
  void DropOutRecord(const TrackSet& tracks, const SAMPLE64& stop);
  /// The same, stopping the video take too when `video`.
  void DropOutRecord(const TrackSet& tracks, bool video, const SAMPLE64& stop);
  /// Stops every recording track; the files are closed, no clip is made.
  void AbortRecording();
  bool StopRecordingOnTrack(int32_t trackNumber, bool makeClip, const SAMPLE64& stop);
  TrackSet GetRecordingTracks();
  /// Bytes handed to the sink by the recording tracks since their drop-in.
  int64_t GetBytesRecorded();
  /// Bytes that can still be recorded: the record sink's drive less what the takes
  /// hold, or the project's media folder when that has less room. `location` (may be
  /// null, 260 characters) receives the drive that limits it.
  int64_t GetDiskAudioRecordingBytesAvailableUsingContext(char16_t* location);

  // Video recording (MixerVideoRecord.cpp): a capture engine that can record video arms
  // the video track, starts a take in a video sink of the media store, hands each
  // captured frame in and stops the take, which becomes a clip on the video track.
  // While no take is pending the last four frames are kept, so frames captured between
  // the record time and the start of the take still reach the file. The video record
  // lock guards it all; clips are placed after it is released.
  static constexpr int32_t kPreRollFrames = 4;
  bool CanRecordVideo() const override { return m_canRecordVideo.load(std::memory_order_relaxed); }
  void SetCanRecordVideo(bool can) { m_canRecordVideo.store(can, std::memory_order_relaxed); }
  bool ArmVideoTrack(bool updateStudioModel) override;
  bool DisarmVideoTrack(bool updateStudioModel) override;
  bool IsVideoArmed() override;
  bool IsRecordingOrArmed();
  /// Starts a take at `start`; false when no sink could be had or opened.
  bool InitVideoRecording(const FRAME& start, const VideoRecordFormat& format);
  void SetVideoStartFrame(const FRAME& start);
  /// One captured frame at master clock `clock` (PTU); false when the take was stopped.
  bool RecordVideoFrame(const Ptr<VVideoFrameBuffer>& frame, int32_t storeArgument, int64_t clock);
  /// Ends the take; its clip is trimmed to the requested start and stop.
  void StopVideoRecording(const FRAME* requestedStart, const FRAME* requestedStop, const FRAME* expectedStart,
                          bool* startChanged);
  /// Ends the take at `stop` (undefined: its end); true when a clip was placed.
  bool StopRecordingOnVideoTrack(bool makeUndo, const SAMPLE64& stop);
  bool IsVideoRecordPending();
  /// Free bytes of the video sink's drive (0 when no sink can be had).
  int64_t GetDiskVideoRecordingBytesAvailableUsingContext();
  /// The clock of each pre-roll slot (-1 free).
  std::array<int64_t, kPreRollFrames> GetPreRollFrameClocks();

  // Beep tones.
  static void SetToneGenerator(int32_t length, Mixer& mixer, int32_t which, float frequency, float level,
                               bool enabled);
  bool EnableToneGenerator(int32_t which, bool enabled);
  /// The source is not owned; after SetBeepSource returns no mix uses the former one.
  void SetBeepSource(BeepSource* source);
  /// The generator (1 or 2), or null.
  Ptr<AudioToneGenerator> GetToneGenerator(int32_t which);
  /// Adds the part of the beep [start, end) that falls into the block [time, time +
  /// count) from `generator` to the accumulator; clears the rest of the block when
  /// nothing was mixed before.
  static void MixBeep(const SAMPLE64& start, const SAMPLE64& end, const SAMPLE64& time, int32_t count,
                      float* accumulator, bool* mixed, const AudioToneGenerator& generator);

 private:
  /// One published routing list of an output; never changed once published.
  struct OutputList : public VObject {
    std::vector<VTrackAndGain> items;
  };
  /// The insert processors of one track number; never changed once published.
  struct InsertSet : public VObject {
    Ptr<MixProcessor> slots[kInsertsPerTrack];
  };
  /// Which gains a mix applies.
  enum class GainRow { kTrackOnly, kMatrix, kFold };
  struct RowChoice {
    GainRow kind = GainRow::kTrackOnly;
    int32_t row = 0;
  };

  /// `squares` (may be null) receives the sum of the squares of the mix (0 when silent).
  bool Mix(RowChoice rows, void* buffer, const SAMPLE64& time, int32_t count, int32_t bytesPerSample,
           const VTrackAndGain* items, int32_t itemCount, bool mixerBeeps, BeepSource* beeps, SAMPLE64* trimStart,
           int32_t* trimCount, double* squares = nullptr);
  /// The walk of MixOutputs over `items`, the tracks outputs [first, first + outputs)
  /// share; `done` false when it could not start (nothing mixed: the outputs are mixed
  /// one by one instead).
  bool MixTogether(int32_t first, int32_t outputs, void* const* buffers, const SAMPLE64& time, int32_t count,
                   int32_t bytesPerSample, bool withBeeps, const VTrackAndGain* items, int32_t itemCount,
                   bool* done);
  /// A block's level from its peak magnitude (AddSamplesToVUMeterData after the peak).
  static void AddPeakToVUMeterData(int32_t channel, Mixer& mixer, float peak, int32_t count, const SAMPLE64& time);
  /// What one output's walk over its tracks carries from track to track.
  struct OutputWalk;
  /// One track of an output's walk (Mix, and MixTogether for a track with processing),
  /// playing at gain `g`: read where the walk adds it, through its inserts (and the
  /// effects bridge), as float, through its filters, then scaled and added to the
  /// walk's mix. False when no buffer was to be had.
  bool MixTrackStep(VTrack& track, int32_t n, float g, const SAMPLE64& time, int32_t count, OutputWalk& walk);
  /// The gain of an output's row and the item's own for track number `n`.
  float ItemGain(RowChoice rows, const VTrackAndGain& item, int32_t n) const;
  /// Whether mute or solo keep a track at gain `g` out of the mix.
  static bool Silenced(VTrack& track, float g, bool muteAndSolo, bool anySolo);
  void MixBeeps(BeepSource* beeps, bool mixerBeeps, const SAMPLE64& time, int32_t count, float* accumulator,
                bool* mixed);
  RowChoice RowOfPhysicalOutput(int32_t output) const;
  float GainOf(RowChoice rows, int32_t trackNumber) const;
  int32_t MixerTrackNumber(VTrack& track) const;
  /// Logs "Illegal track num" for an audio track whose number has no place in the
  /// tables: the mix skips it without a word.
  void WarnOfIllegalNumber(VTrack& track);

  int32_t AddTrackLocked(const Ptr<VTrack>& track, bool* moved);
  void Publish(int32_t output, std::vector<VTrackAndGain>&& items);
  void ReleaseInputOf(VTrack* track);
  void ClearTableEntriesOf(VTrack* track);
  void UpdateAnySolo();
  void Reclaim();
  static void RecordToneLockWait();

  /// A mix running on the audio side; lists it may see are not freed meanwhile.
  class MixReader {
   public:
    explicit MixReader(const Mixer& mixer) : m_mixer(mixer) { m_mixer.m_readers.fetch_add(1, std::memory_order_seq_cst); }
    ~MixReader() { m_mixer.m_readers.fetch_sub(1, std::memory_order_release); }

   private:
    const Mixer& m_mixer;
  };

  // Routing, under m_routingLock; the published lists are read without it.
  KriticalSection m_routingLock;
  std::atomic<int32_t> m_outputCount{0};
  std::atomic<int32_t> m_inputCount{0};
  std::array<Ptr<OutputList>, kMaxOutputs> m_lists;
  std::array<std::atomic<OutputList*>, kMaxOutputs> m_published{};
  std::array<Ptr<VTrack>, kMaxTracks> m_trackTable;
  Ptr<VTrack> m_videoTrack;
  std::atomic<bool> m_hasVideoTrack{false};
  std::vector<int32_t> m_inputTrackNumbers;
  std::array<Ptr<VTrack>, kMaxInputs> m_inputTracks;
  std::vector<Ptr<VObject>> m_retired;
  mutable std::atomic<int32_t> m_readers{0};

  // Gains.
  std::array<std::atomic<float>, kMaxTracks> m_trackGains;
  std::array<std::array<std::atomic<float>, kMaxTracks>, kMatrixOutputs> m_matrix;
  std::array<std::atomic<float>, kMatrixOutputs> m_outputGains;
  std::array<std::atomic<bool>, kMaxTracks> m_insertsEnabled;
  std::array<Ptr<InsertSet>, kMaxTracks> m_insertSets;                  // under m_routingLock
  std::array<std::atomic<InsertSet*>, kMaxTracks> m_publishedInserts{};
  std::atomic<bool> m_anySolo{false};
  std::atomic<bool> m_softwareMuteSolo{false};

  // Meters.
  std::array<std::atomic<float>, kMaxTracks> m_vuLevels;
  std::array<std::atomic<float>, kMaxTracks> m_heldPeaks;
  std::array<std::atomic<int64_t>, kMaxTracks> m_lastMetered;  // PTU; -1 undefined
  /// The output meter of a physical output: running totals of the squares and samples
  /// MixOutput delivered, written by the mixing thread under a sequence count (odd
  /// while it writes; a second thread mixing the same output at once skips its block),
  /// and what the last question had taken of them. Neither side waits for the other.
  struct OutputMeter {
    std::atomic<uint32_t> sequence{0};
    std::atomic<bool> writing{false};
    std::atomic<double> squares{0.0};
    std::atomic<int64_t> samples{0};
    std::atomic<double> takenSquares{0.0};
    std::atomic<int64_t> takenSamples{0};
  };
  void AddToOutputMeter(int32_t output, double squares, int32_t count);
  std::array<OutputMeter, kMaxOutputs> m_outputMeters;

  // Recording, under m_audioRecordLock unless atomic.
  /// A take closed under the record lock, placed on its track after the lock is released.
  struct ClosedTake {
    Ptr<VTrack> track;
    Ptr<VClip> clip;
    bool throughEngine = false;
    bool makeUndo = true;  ///< the track-addressed takes share their drop-in's undo point
    // Track-addressed takes.
    bool destructive = false;  ///< recorded over tapeClip's file
    Ptr<VClip> tapeClip;
    SAMPLE64 stop = SAMPLE64::Undefined();
    MediaGuid guid;
    bool consolidate = false;
    std::shared_ptr<PunchUndo> punchUndo;  ///< what a destructive take overwrote
    Ptr<VSound> punchedSound;
    int32_t undoCount = 0;  ///< the edit engine's undo position after the drop-in
  };
  /// Places the takes of the tracks stopped together: group links, clips, the
  /// destructive takes' clips brought up to date, consolidation jobs.
  void FinishTrackTakes(std::vector<ClosedTake>& takes, bool link);
  void LinkGroupTakes(std::vector<ClosedTake>& takes);
  int64_t AudioBytesAvailableLocked(char16_t* location);
  /// Opens input i's file in the record sink; false when the sink refuses it.
  bool OpenInputFileLocked(int32_t input);
  bool CloseInputTakeLocked(int32_t input, const SAMPLE64& start, bool trim, ClosedTake* take);
  void PlaceTake(ClosedTake& take);
  void ArmMember(int32_t input, const Ptr<VTrack>& member, bool arm);
  /// The track armed on `input` shows the input's record start (renaming reads it).
  void MirrorRecordStart(int32_t input);
  static void CollectMembers(const Ptr<VTrack>& track, std::vector<Ptr<VTrack>>& members);

  KriticalSection m_audioRecordLock;
  Ptr<VDatasink> m_audioRecordSink;
  std::atomic<EditEngine*> m_editEngine{nullptr};
  std::atomic<bool> m_recording{false};
  SAMPLE64 m_lastRecordTime;
  int32_t m_recordingInputCount = 0;
  int32_t m_recordRateNumerator = 48000;
  int32_t m_recordRateDenominator = 1;
  int32_t m_recordBytesPerSample = 0;
  int64_t m_lastSpaceCheckMs = -1;
  std::atomic<int32_t> m_monitorMode{kMonitorSync};
  std::atomic<bool> m_monitorInput{false};
  std::atomic<int32_t> m_recordTriggerMode{0};
  std::array<Ptr<SimpleCache>, kMaxInputs> m_preRolls;
  std::array<SAMPLE64, kMaxInputs> m_triggerStarts;
  std::array<SAMPLE64, kMaxInputs> m_triggerStops;
  std::array<SAMPLE64, kMaxInputs> m_recordStarts;
  std::array<bool, kMaxInputs> m_writeFailed{};
  std::array<bool, kMaxInputs> m_fileOpen{};
  SAMPLE64 m_preRollLength{int32_t(44100)};
  SAMPLE64 m_postRollLength{int32_t(44100)};
  std::atomic<float> m_triggerOnThreshold{0.2f};
  std::atomic<float> m_triggerOffThreshold{0.2f};
  SAMPLE64 m_recordOutTime = SAMPLE64::Undefined();

  /// Per track of the track-addressed recording.
  struct TrackTake {
    SAMPLE64 recordStart = SAMPLE64::Undefined();
    SAMPLE64 recordTime = SAMPLE64::Undefined();  ///< the drop-in's
    int32_t headHandle = 0;
    int32_t sourceBytesPerSample = 4;
    int32_t fileBytesPerSample = 3;
    int64_t samplesWritten = 0;
    int64_t lastDiskCheckMs = 0;
    int32_t tapeMode = -1;  ///< 0 while a tape-mode take runs
    Ptr<VClip> tapeClip;
    Ptr<VSound> tapeSound;
    int32_t undoCount = 0;  ///< the edit engine's undo position after the drop-in
  };
  bool StopRecordingOnTrackLocked(int32_t trackNumber, bool makeClip, const SAMPLE64& stop,
                                  std::vector<ClosedTake>& takes);
  Ptr<VDatasink> m_trackRecordSink;
  bool m_recordPassActive = false;
  TrackSet m_recordingTracks;
  TrackSet m_armedTracks;
  std::array<TrackTake, kMaxTracks> m_trackTakes;
  double m_trackRecordRate = 48000.0;

  // Video recording, under m_videoRecordLock unless atomic.
  struct PreRollFrame {
    std::vector<uint8_t> pixels;
    int64_t clock = -1;
    int32_t width = 0;
    int32_t height = 0;
    int32_t format = 8;
  };
  /// A video take closed under the video record lock, placed after it is released.
  struct VideoTake {
    Ptr<VClip> clip;
    bool makeUndo = false;
  };
  /// Arms or disarms the video track; refused with a message without one or without an
  /// engine that records video.
  bool SetVideoTrackArmed(bool armed, bool updateStudioModel);
  /// Opens a new take in a video sink of the media store; `noSink` tells that none was had.
  bool OpenVideoSinkLocked(const VideoRecordFormat& format, bool dropIn, bool* noSink);
  /// Closes the sink's file and makes the clip of its media at `start` (null when the
  /// media cannot be found); `duration` receives the media's length.
  Ptr<VClip> CloseVideoTake(const Ptr<VVideoDatasink>& sink, const MediaGuid& guid, const SAMPLE64& start,
                            SAMPLE64* duration);
  void PlaceVideoTake(VideoTake& take);
  KriticalSection m_videoRecordLock;
  std::atomic<bool> m_canRecordVideo{false};
  std::atomic<bool> m_videoArmed{false};
  bool m_videoRecording = false;
  bool m_videoPending = false;
  FRAME m_videoStartFrame;
  FrameRate m_videoFormat{25, 1, false};
  Ptr<VVideoDatasink> m_videoRecordSink;
  MediaGuid m_videoGuid;
  SAMPLE64 m_videoRecordStart = SAMPLE64::Undefined();
  RecordClock m_videoClock;
  int64_t m_videoStoredFrames = 0;
  int64_t m_lastVideoSpaceCheckMs = -1;
  std::array<PreRollFrame, kPreRollFrames> m_preRollFrames;

  // Beeps, under m_toneLock.
  KriticalSection m_toneLock;
  BeepSource* m_beepSource = nullptr;
  Ptr<AudioToneGenerator> m_tone1;
  Ptr<AudioToneGenerator> m_tone2;
  bool m_tone1Enabled = true;
  bool m_tone2Enabled = true;
};
