// OfflineProcess: renders the audio of the selected clips through a processing
// algorithm into new media files, and puts a new clip over each new file in the place
// of every processed clip, under one undo point.
//
// The algorithm (a derived class's ProcessBlock) is driven block by block by the render
// loop and pulls its source samples through ReadInput and ReadChannel. Clips of one
// stretch of one file (copies, the channels of a link group) are rendered once; every
// source of a stretch gets one new interleaved WAV file at the source's own rate (sources of
// another rate than the rest of their stretch are rendered apart, each over its own stretch).
//
// Nothing is half done: every file of a request is written and closed before any clip
// changes; a cancel or a failure deletes the files of the request and leaves the
// project as it was, with no undo point. The undo point (type 10023) is made just before
// the new clips go in, so one undo gives back exactly the old clips.
//
// Threads: the caller's thread does the work (the effects UI thread for the action).
// The data lock guards the positions and sources for the input readers, which the
// algorithm may call from its own threads; the render lock keeps renders of one process
// sequential and keeps the preview callback out while a render runs.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "base/Ptr.h"
#include "base/VObject.h"
#include "effects/Previewer.h"
#include "media/store/MediaGuid.h"
#include "platform/WinHandle.h"
#include "runtime/Sample64.h"

class EditEngine;
class OfflineEffects;
class VClip;
class VDatasink;
class VSound;

/// One distinct source of a render and the sink that writes its new file.
struct RenderTarget {
  Ptr<VSound> source;
  MediaGuid guid;
  Ptr<VDatasink> sink;
};

class OfflineProcess : public VObject, public PreviewerProcessCallback {
 public:
  static constexpr int32_t kUndoType = 10023;
  static constexpr int32_t kMaxChannels = 64;
  /// Free bytes a record device needs to take a new file.
  static constexpr int32_t kMinimumSinkSpace = 0x20000000;

  OfflineProcess();
  ~OfflineProcess() override;
  const char* GetClassName() const override { return "OfflineProcess"; }

  /// The edit engine every process works on (none set: the program's installed one).
  static void SetEditEngine(EditEngine* engine);
  static EditEngine* GetEditEngine();

  /// The selection through the algorithm into new clips; false when nothing was
  /// rendered, a render failed or the user cancelled.
  virtual bool ProcessSelectedClips(const SAMPLE64& time, bool showProgress);
  /// Auditions the process on the clip under the play head (through the previewer);
  /// always false. With no clip there and a preview on, it stays armed.
  virtual bool StartPreview(const SAMPLE64& time);
  /// Moves a running preview to the clip under the play head.
  virtual void UpdatePreviewSelection(const SAMPLE64& time);
  /// Auditions the process on a whole file.
  virtual bool PreviewFile(const std::u16string& path);
  /// A whole file into a new file in `folder` (a media folder); the new file's path,
  /// empty on failure.
  virtual std::u16string ProcessFile(const std::u16string& path, const std::u16string& folder, bool showProgress);
  /// Samples of the audio clip under the play head (0 without one).
  virtual int64_t GetSourceLength(const SAMPLE64& time);
  /// Sample frames of a file (0 when it cannot be read).
  virtual int64_t GetFileLength(const std::u16string& path);

  virtual void Initialise(float sampleRate, int32_t frameRateCode, OfflineEffects* host);
  virtual void SetSampleRate(float rate);
  virtual void SetFrameRateCode(int32_t code);
  virtual void Shutdown();
  virtual void StopPreview();
  /// The algorithm: fills `count` channels of `length` samples; 0 ends the render.
  virtual int32_t ProcessBlock(float* const* channels, int32_t count, int32_t length);
  virtual int32_t ProcessPreviewBlock(float* const* channels, int32_t count, int32_t length);
  virtual bool IsPreviewing();
  /// Whether the process's own editor window is on show.
  virtual bool IsEditorVisible() { return false; }
  virtual std::u16string GetName();
  /// 0 keeps new clips where the old ones were; 1 or 2 anchor shorter results at the
  /// play head.
  virtual int32_t GetPlacementMode();
  virtual int32_t GetBlockSize();
  virtual int32_t GetOutputChannels(int32_t requested);
  virtual int32_t GetLatency();
  /// Why the last render's processing failed (a plug-in that faulted or hung in its
  /// own process); empty when it did not. A render that fails keeps no file.
  virtual std::u16string GetFailure() { return std::u16string(); }
  virtual void SetProcessingLength(int32_t block, int64_t length);
  virtual bool SupportsPreview();
  /// Whether the process has an editor window of its own.
  virtual bool HasEditor() { return false; }
  /// Shows (owned by `parent`) or hides the process's own editor; whether an editor
  /// window is set afterwards.
  virtual bool ShowEditor(HWND parent, bool show) {
    (void)parent, (void)show;
    return false;
  }
  /// The open editor's periodic turn (the effects manager's thread).
  virtual void IdleEditor() {}
  /// The name in the render mark (at most 127 characters).
  virtual std::u16string GetDisplayName();
  virtual double GetParameter(int32_t index);
  virtual bool SetParameter(int32_t index, double value);

  /// The render of `targets` (Render loop). With `keepOpen` the sinks stay open after a
  /// whole render for the caller to close; a failed or cancelled render aborts them all
  /// (their files are deleted).
  bool Render(std::vector<RenderTarget>& targets, int32_t channels, bool showProgress, const SAMPLE64& start,
              const SAMPLE64& length, bool keepOpen);
  /// The input readers of the algorithm: the next samples of every channel, or of one.
  int32_t ReadInput(float* const* channels, int32_t length);
  int32_t ReadChannel(float* buffer, int32_t channel, int32_t length);

  // PreviewerProcessCallback: the previewer's cache thread asks for the next samples.
  int32_t GetBlockLength(int32_t length) override;
  int32_t FillPreviewBuffers(float* const* channels, int32_t count, int32_t length) override;

  /// "%s [Render: %s]" with the old name cut before an earlier render mark.
  static std::u16string RenderName(const std::u16string& oldName, const std::u16string& process);
  bool IsRendering();

 protected:
  struct Range;
  struct PendingClip;
  bool BuildRanges(const std::vector<Ptr<VClip>>& clips, std::vector<Range>& ranges);
  bool ProcessRange(const std::vector<Ptr<VClip>>& clips, int32_t channels, bool showProgress, const SAMPLE64& start,
                    const SAMPLE64& length, std::vector<Ptr<VDatasink>>& sinks, std::vector<PendingClip>& pending);
  Ptr<VClip> MakeNewClip(const Ptr<VClip>& old, const Ptr<VSound>& sound, int32_t linkGroup, const SAMPLE64& time);
  /// The audio clip to audition at `time`: the current track's, else none.
  Ptr<VClip> FindPreviewClip(const SAMPLE64& time);
  /// The preview of `clip`, the clip under the play head at `time`.
  bool PreparePreview(const Ptr<VClip>& clip, const SAMPLE64& time);
  bool SetUpPreview(const std::vector<Ptr<VSound>>& sources, int32_t channels, int32_t firstTrack,
                    const SAMPLE64& start, const SAMPLE64& length);
  /// Source frames of `sound` into `out` from `position` (zeros beyond its end).
  static void FillFromSound(VSound& sound, float* out, int64_t position, int32_t count, int32_t channel);

  std::recursive_mutex m_dataLock;
  std::recursive_mutex m_renderLock;
  bool m_rendering = false;
  SAMPLE64 m_renderTime = SAMPLE64(int64_t(0));
  int64_t m_positions[kMaxChannels] = {};
  int64_t m_endPosition = 0;
  int64_t m_startPosition = 0;
  int32_t m_channelCount = 0;
  std::vector<Ptr<VSound>> m_sources;
  Ptr<VClip> m_currentClip;
  /// In a preview: the source and channel of every preview channel.
  std::vector<std::pair<Ptr<VSound>, int32_t>> m_previewChannels;
  std::atomic<int32_t> m_previewing{0};
};
