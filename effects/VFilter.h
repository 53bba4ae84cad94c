// VFilter: a track's audio filter, which is also a machine with numbered, automatable
// parameters (id = channel << 16 | index; a filter has one channel and reads the low
// 16 bits). Filter parameters are floats from 0 to 1.
//
// The built-in filters: InverseFilter turns the phase over; VFlashFilter passes 6610
// samples and mutes 6610, over and over, with one step counter shared by every flash
// filter of the process.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "base/Ptr.h"
#include "mixer/VAutomatableMachine.h"
#include "timeline/model/TrackFilter.h"

class VFilter : public VAutomatableMachine, public TrackFilter {
 public:
  // The machine face, the same for every filter.
  int32_t GetNumChannels() { return 1; }
  int64_t GetNumMachineParameters() { return int64_t(GetNumParameters()); }
  void SetParameterValue(int32_t id, int32_t unused, float value);
  float GetParameterValueById(int32_t id);
  std::u16string GetParameterNameById(int32_t id);
  /// Automation plays into the filter's parameters.
  void SetAutomatedValue(int64_t key, float value) override;

  // The filter's own operations.
  bool Process(void* input, void* output, const SAMPLE64& start, int32_t count, int32_t bytesPerSample) override = 0;
  /// Opens the parameter window (none for the built-in filters).
  virtual void ShowEditor() {}
  /// The generic parameter window the user interface installs (none: no window opens).
  using EditorOpener = std::function<void(const Ptr<VFilter>& filter)>;
  static void SetEditorOpener(EditorOpener opener);
  /// Opens the installed parameter window on `filter`; false when none is installed.
  static bool OpenGenericEditor(VFilter& filter);
  /// A plug-in's own editor, which the plug-in draws into a native window of the user
  /// interface (an X11 window id). None for most filters. GUI thread.
  virtual bool HasNativeEditor() { return false; }
  /// The editor's size in pixels; false when the plug-in gives none that can be used.
  virtual bool GetNativeEditorSize(int32_t& width, int32_t& height) {
    (void)width, (void)height;
    return false;
  }
  /// Hands `window` to the plug-in for its editor; false when it was refused.
  virtual bool OpenNativeEditor(uintptr_t window) { return (void)window, false; }
  /// The editor's periodic turn (redraws, its own events), while it is open.
  virtual void IdleNativeEditor() {}
  /// Takes the editor out of its window again (once; nothing when none is open).
  virtual void CloseNativeEditor() {}
  virtual int32_t GetNumParameters() { return 0; }
  virtual std::u16string GetParameterName(int32_t) { return u"Unknown"; }
  virtual float GetParameterValue(int32_t) { return 0.0f; }
  virtual bool SetParameter(int32_t, float) { return false; }
  virtual std::u16string GetDisplayName() = 0;
  /// Samples of delay the filter adds (what a plug-in reports), 0 for most.
  virtual int32_t GetLatency() { return 0; }
};

class InverseFilter : public VFilter {
 public:
  const char* GetClassName() const override { return "InverseFilter"; }
  /// 16-bit: saturating negation (-32768 gives 32767); float: times -1; any other size
  /// warns "Inverse filter does not support %d bit samples" and answers false.
  bool Process(void* input, void* output, const SAMPLE64& start, int32_t count, int32_t bytesPerSample) override;
  std::u16string GetDisplayName() override { return u"Inverse"; }
};

class VFlashFilter : public VFilter {
 public:
  static constexpr int32_t kHalfPeriod = 6610;
  const char* GetClassName() const override { return "FlashXFilter"; }
  bool Process(void* input, void* output, const SAMPLE64& start, int32_t count, int32_t bytesPerSample) override;
  std::u16string GetDisplayName() override { return u"FlashFX"; }
  /// Starts the shared step counter again (a fresh start).
  static void ResetCounter();
};
