// MainFrameCommands, TrackViewControl and VideoOutputSync: what the generic action
// handler asks of the main window, the timeline view and the main window's video
// output.
//
// The handler lives below the GUI: the main frame and the track view implement these
// interfaces and hand themselves over with SetGlobalUIPointers when their windows
// exist. Without them (tools, tests, start-up) the handler works on the engine and the
// edit engine alone, and the actions that need a window are answered through the
// user-interaction service as not available (see GenericActionHandler.h).
//
// Every call is made on the thread that dispatches the action, in practice the GUI
// thread.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/Sample64.h"

/// The transport face of the main window's video output (its frame cache).
class VideoOutputSync {
 public:
  virtual ~VideoOutputSync() = default;
  /// 5 while the output records; else the mode last set.
  virtual int32_t GetTransportMode() = 0;
  /// Mode (the transport state code), the frame the transport stands on, and the
  /// machine-control frame offset (-1 when none).
  virtual void SetTransportMode(int32_t mode, const FRAME& frame, int32_t offset) = 0;
  /// Frames ready for play from `time`.
  virtual int32_t GetFramesReady(const SAMPLE64& time) = 0;
  /// How many frames the cache holds at most.
  virtual int32_t GetCapacityFrames() = 0;
};

/// The commands of the main window that the handler cannot perform itself: dialogs,
/// windows, machine-control racks, file imports and exports. Each is one row of the
/// action table, or part of one.
enum class FrameCommand : int32_t {
  NewProject,              // the menu's new project (no name, default project off)
  OpenProjectByName,       // text: path; flag1: save the old project; flag2: create when missing
  OpenProjectDialog,       // the file-open command
  SaveProject,             // waits for the save
  SaveProjectAs,
  ImportDialog,
  ExportDialog,
  AboutBox,
  Minimise,                // the main window and the rack window
  Exit,
  FrameRateConvertDialog,
  SampleRateConvertDialog,
  ExportVideo,             // between paused and resumed drawing
  ViewRack,                // to the back when in front, else the default rack shown
  ToggleCacheStatus,
  SwitchVideoViewMode,     // value: the mode
  RouteTracks,             // the mixer routing dialog
  AddTrackMenu,            // the menu's "Add Track"
  SortVideoLocators,
  InsertAdr,
  ImportAdrCueFile,        // text: path
  AdrShowOrHide,
  AdrShow,
  AdrHide,
  AdrTake,
  AdrMarkIn,
  AdrMarkOut,
  AdrEditEvent,
  AdrImmediateCue,         // value: -1 stop, else auto-reset flag in flag1; time (undefined: the play head)
  AdrReview,
  LoadDefaultRack,
  RackMasterVtr,
  RackMaster,
  RackSlave,
  RackLtcSlave,
  ImportOmf,               // text: path (empty: ask); the same for the six below
  ImportQn,
  ImportAes31,
  ImportThomson,
  ImportOpenTL,
  ImportAaf,
  ImportNative,
  ExportAes31,             // text: path (empty: ask)
  ExportOmf,
  AddVideoLocator,         // time; text: name
  UpdateVideoDisplay,
  ResetAllWindows,
  SwitchViewingVideoDisplay,
  ToggleMouseEditingType,
  SoftwareKeyboard,        // the on-screen keyboard
  Key,                     // value: the key code (one key-down)
  ExportOpenTL,            // text: path (empty: ask); the interchange export with its audio
  ExportQn4,               // text: path (empty: ask); the same
  ExportInterchangeAes31,  // text: path (empty: ask); the same (the Export menu's AES-31)
  ImportThroughPlugin,     // value: the import plug-in's place in its list; text: path (empty: ask)
  ExportThroughPlugin,     // value: the export plug-in's place in its list
  ImportVideoFile,         // text: path (empty: ask); flag1: place at time (a drop), else at the play head; the
                           // video import of a foreign picture file
  InsertClipDialog,        // the menu's "Add Clip": a media file as a clip at the play head
  ImportMt,                // text: path (empty: ask); a whole MT project into the open project
  ExportMt,                // text: path (empty: ask); the project as a new MT project
  ProjectSetupDialog,      // Setup > Current Project: the project's frame rate, sample rate and sample size
  kCount
};

/// The arguments of a frame command; each command reads the fields its line names.
struct FrameCommandArgs {
  std::u16string text;
  int32_t value = 0;
  bool flag1 = false;
  bool flag2 = false;
  SAMPLE64 time;
};

class MainFrameCommands {
 public:
  virtual ~MainFrameCommands() = default;
  /// Performs the command; false when it failed or the window cannot do it.
  virtual bool RunFrameCommand(FrameCommand command, const FrameCommandArgs& args) = 0;
  /// The video output, or null.
  virtual VideoOutputSync* GetVideoOutput() { return nullptr; }
  // What the handler does around its operations.
  virtual void ResyncTrackLights() {}
  virtual void PauseDrawing() {}
  virtual void ResumeDrawing() {}
  virtual void UpdateTitleBar() {}
  /// Every track scroller refilled; `reason` is an action id (0: none).
  virtual void RefillScrollers(bool flag, int32_t reason) { (void)flag, (void)reason; }
  /// The scroller caches of every track rebuilt (after a group edit).
  virtual void RebuildScrollers() {}
  /// Notes which tracks show scrollers (before an undo) and restores them afterwards.
  virtual void NoteScrollers() {}
  virtual void RestoreScrollers() {}
  virtual void SignalCacheThreads() {}
  /// Shows the edit mode or style in the window ("Norm", "Ins", "Drag", "All").
  virtual void ShowEditMode(const char16_t* text) { (void)text; }
  virtual int32_t GetScrollerMode() { return 0; }
  virtual void SetScrollerMode(int32_t mode) { (void)mode; }
};

/// The timeline view: its cursor (the current time) and its visible window.
class TrackViewControl {
 public:
  virtual ~TrackViewControl() = default;
  virtual SAMPLE64 GetCursor() = 0;
  virtual void SetCursor(const SAMPLE64& time) = 0;
  virtual SAMPLE64 GetVisibleStart() = 0;
  virtual SAMPLE64 GetVisibleEnd() = 0;
  virtual SAMPLE64 GetVisibleLength() = 0;
  virtual void SetVisibleWindow(const SAMPLE64& start, const SAMPLE64& end) = 0;
  /// The visible length times `factor`.
  virtual void Zoom(double factor) = 0;
  /// The whole project in view; `keepPlayhead` leaves the play head where it is.
  virtual void ZoomProject(bool keepPlayhead) = 0;
  virtual void FollowPlayPosition(bool now) = 0;
  /// The play head's place recomputed after the play-head mode changed.
  virtual void RecomputePlayHead() {}
  /// Turns a track's scroller on or off (`off` 1); false when it cannot.
  virtual bool TurnScrollerOnOff(int32_t track, int32_t off) { return (void)track, (void)off, false; }
  virtual void InitialiseScrollers() {}
  /// The pick-up (or copy) of the clip at track, layer and time, dropped at the mouse.
  virtual bool PickUpClip(const SAMPLE64& time, int32_t track, int32_t layer, bool topping, bool copy) {
    return (void)time, (void)track, (void)layer, (void)topping, (void)copy, false;
  }
};

/// What a track scroller offers to the vertical zoom of the audio scrollers.
class ScrollerZoomControl {
 public:
  virtual ~ScrollerZoomControl() = default;
  virtual int32_t GetVerticalZoom() = 0;
  virtual void SetVerticalZoom(int32_t zoom) = 0;
};

/// A track view without a window: the cursor and the visible window as plain values
/// (tools and tests). Zoom scales the visible length from the visible start.
class HeadlessTrackView : public TrackViewControl {
 public:
  HeadlessTrackView();
  SAMPLE64 GetCursor() override { return m_cursor; }
  void SetCursor(const SAMPLE64& time) override { m_cursor = time; }
  SAMPLE64 GetVisibleStart() override { return m_start; }
  SAMPLE64 GetVisibleEnd() override { return m_start + m_length; }
  SAMPLE64 GetVisibleLength() override { return m_length; }
  void SetVisibleWindow(const SAMPLE64& start, const SAMPLE64& end) override;
  void Zoom(double factor) override;
  void ZoomProject(bool keepPlayhead) override { (void)keepPlayhead; }
  void FollowPlayPosition(bool now) override { (void)now; }

 private:
  SAMPLE64 m_cursor;
  SAMPLE64 m_start;
  SAMPLE64 m_length;
};
