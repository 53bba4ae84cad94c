// The edit timeline window: the drawn child of the display window in which the open
// project's tracks, clips, play head and ranges are shown and edited with the mouse. It
// holds (does not own) the program's edit engine, keeps the visible time range (start,
// width, play position and the fixed play-head offset), moves it with the play head on
// its display thread, zooms and pages it, turns mouse gestures into edit-engine calls and
// actions, and places dropped files on the tracks.
//
// Threads: the display thread runs DisplayStep (SetPlayPosition, FollowPlayPosition);
// the GUI thread runs the gestures, drops and zooms. The view values are read and
// written under the view lock, never half-written. The mouse handlers take plain points
// and key flags (kMouseLeft...), so the window side (TrackViewInput) and the tools drive
// the same code. No Qt here.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "base/Ptr.h"
#include "engines/MainFrameCommands.h"
#include "gui/views/TimelineViews.h"
#include "gui/views/TrackViewDrawerChild.h"
#include "runtime/Sample64.h"

class Actions;
class CScrollerWindow;
class EditEngine;
class MxfFileReader;
class TestAutomation;
class VClip;
class VTrack;

class CTrackView : public TrackViewDrawerChild, public TrackViewControl {
 public:
  // Key and button flags of the mouse handlers (the platform's MK_ values).
  static constexpr unsigned kMouseLeft = 0x0001, kMouseRight = 0x0002, kMouseShift = 0x0004,
                            kMouseControl = 0x0008, kMouseMiddle = 0x0010;
  enum EditStyle { kGroupStyle = 0, kEditStyle = 1, kDravoStyle = 2, kLiveAutomationStyle = 3 };
  /// A rubber band narrower than this is a click.
  static constexpr int kBandClickWidth = 10;
  /// Snapping and edge distances in pixels.
  static constexpr int kSnapPixels = 10;
  /// The left edge of the track area that a double click acts on as the header.
  static constexpr int kHeaderWidth = 50;
  static constexpr int kMiddleZoomAmount = 20;
  /// A notch of the mouse wheel zooms by this factor (in forward, out backward).
  static constexpr double kWheelZoomStep = 1.4;
  /// The edit depth of razor mode.
  static constexpr int kRazorDepth = 2;

  CTrackView();
  ~CTrackView() override;

  /// The engine the view works on (the program's one edit engine; not owned).
  void SetEngine(EditEngine* engine);
  EditEngine* Engine() const { return m_edit; }
  /// The dispatcher the view posts its actions to (the program's by default).
  void SetActions(Actions* actions) { m_actions = actions; }
  /// Where the view's display updates go (the program's display update by default;
  /// the view's own timeline read without one).
  void SetDisplayUpdate(std::function<void(uint32_t)> update) { m_displayUpdate = std::move(update); }
  void SetScrollerWindow(CScrollerWindow* window) { m_scrollerWindow = window; }
  /// The automation engine whose values the tracks show while the studio's "display
  /// automation" switch is on (the program's one; not owned; none: no values shown).
  void SetAutomationSource(const TestAutomation* automation) { m_automation = automation; }
  /// The display thread's automation step: gives the tracks their automation views (or
  /// takes them away) after the display switch, and reads the timeline again when a
  /// track changed or the automation's events did.
  void UpdateAutomationViews();
  CScrollerWindow* GetScrollerWindow() const { return m_scrollerWindow; }

  std::string GetName() const override { return "TrackView"; }
  /// When the window goes, the project's frame and sample rates become the defaults of
  /// the next new project ("Global Setup", saved). The program's view does; tests' not.
  void SetStoresRatesOnDestroy(bool on) { m_storeRates = on; }
  void DestroyWindow() override;
  bool CreateSurfaces(Ptr<CAccelDrawing> device, DSurface* backSurface) override;
  void Invalidate() override;

  // The view range ---------------------------------------------------------------------
  struct ViewState {
    SAMPLE64 start, end, width, play, fixedOffset;
    bool fixedPlayHead = true;
  };
  ViewState GetViewState() const;
  SAMPLE64 GetViewStart() const { return GetViewState().start; }
  SAMPLE64 GetViewEnd() const { return GetViewState().end; }
  SAMPLE64 GetViewWidth() const { return GetViewState().width; }
  SAMPLE64 GetPlayPosition() const { return GetViewState().play; }
  bool IsFixedPlayHead() const { return GetViewState().fixedPlayHead; }
  void SetFixedPlayHeadMode(bool fixed);
  /// The client width in pixels the zoom limits use (the window's; 1 before it has one).
  int ClientWidth() const;

  /// The display thread's entry: the play head at `time`.
  void SetPlayPosition(const SAMPLE64& time);
  void FollowPlayPosition(bool follow) override;
  /// A display update that redraws the timeline: the surfaces are rendered anew and the
  /// project overview, when open, is repainted at once.
  void RefreshScrollBuffers();
  void DisplayStep(double time) override;
  /// The three scroll buffers kept around the view: a neighbour is prepared once the
  /// view passes two thirds of a buffer (a third going backwards); below 6 samples a
  /// pixel at normal play speed or faster the view is drawn directly each step.
  void FillScrollSurfaces(const Ptr<CTrackViewDrawer>& drawer, const SAMPLE64& time) override;
  /// Samples a pixel below which a playing view is drawn directly.
  static constexpr double kDirectSamplesPerPixel = 6;
  /// Normal play speed.
  static constexpr int32_t kNormalSpeed = 10000;
  /// How the project overview window is repainted (none: it is not open). Any thread.
  void SetOverviewRepaint(std::function<void()> repaint);
  bool HasOverview() const;

  // The tracks' strips ---------------------------------------------------------------------
  /// The display step's fills of the strips the tracks hold, at the audio/video engine's
  /// time (while the play position is dragged or scrubbed only the thumbnail strip's).
  void FillTrackStrips();
  /// While held, no fill reaches a track's strip: the strips may change hands.
  [[nodiscard]] std::unique_lock<std::mutex> HoldStripFills() { return std::unique_lock<std::mutex>(m_stripFillLock); }
  int StripFills() const { return m_stripFills.load(); }

  // Navigation and zoom ------------------------------------------------------------------
  void Zoom(double factor) override;
  /// Zooms by `factor` keeping the time under x (the view's client coordinates) at x.
  void ZoomAt(double factor, int x);
  /// The mouse wheel: `steps` notches (positive forward) zoom in by 1/1.4 a notch
  /// forward and out by 1.4 backward, about the play head, or with Control about the
  /// time under x.
  void WheelZoom(int steps, bool control, int x);
  /// Zooms about the play head to `ptuPerPixel` (the zoom the view publishes, as an open
  /// or an undo restores it); a zoom within a sample of the view's is left alone.
  void ZoomToPtuPerPixel(int64_t ptuPerPixel);
  void ZoomProject(bool movePlayHead) override;
  void ScrollView(double fraction);
  void SetFixedPlayHeadHere();

  // TrackViewControl ------------------------------------------------------------------------
  SAMPLE64 GetCursor() override { return GetPlayPosition(); }
  void SetCursor(const SAMPLE64& time) override;
  SAMPLE64 GetVisibleStart() override { return GetViewStart(); }
  SAMPLE64 GetVisibleEnd() override { return GetViewEnd(); }
  SAMPLE64 GetVisibleLength() override { return GetViewWidth(); }
  void SetVisibleWindow(const SAMPLE64& start, const SAMPLE64& end) override;
  void RecomputePlayHead() override { SetFixedPlayHeadHere(); }
  bool PickUpClip(const SAMPLE64& time, int32_t track, int32_t layer, bool topping, bool copy) override;

  // Coordinates --------------------------------------------------------------------------
  TimelineHit PointToTrackTime(int x, int y) const;
  bool TrackTimeToPoint(int32_t track, int32_t layer, const SAMPLE64& time, DPoint& point) const;
  /// The time `t` snapped to a reference, a beat or a jump point within 10 pixels, when
  /// snap editing is on; undefined when nothing is near.
  SAMPLE64 SnapTime(const SAMPLE64& t, const SAMPLE64& reference = SAMPLE64::Undefined()) const;
  void SetSnapEditing(bool on) { m_snapEditing = on; }

  // Mouse editing -----------------------------------------------------------------------
  void OnLButtonDown(unsigned flags, int x, int y);
  void OnMouseMove(unsigned flags, int x, int y);
  void OnLButtonUp(unsigned flags, int x, int y);
  void OnRButtonDown(unsigned flags, int x, int y);
  void OnRButtonUp(unsigned flags, int x, int y);
  void OnLButtonDblClk(unsigned flags, int x, int y);
  void OnKeyUp(int virtualKey);
  /// Whether the west-east sizing cursor is shown at (x, y) with `flags`.
  bool WantsSizingCursor(unsigned flags, int x, int y);
  void RequestPickUp(int32_t track, int32_t layer, const SAMPLE64& time, bool top);
  void RequestCopyPickUp(int32_t track, int32_t layer, const SAMPLE64& time, bool top);
  /// The clip whose edge is within 10 pixels of (x, y), and whether it is the head.
  Ptr<VClip> GetClipEdgeUnderCursor(int x, int y, bool& head);
  /// Stretches `clip` so that its dragged edge lands where released: ratio is the new
  /// rate (negative when the edge crossed the other end). False for a ratio of 0.
  bool StretchClipByEdge(const Ptr<VClip>& clip, double ratio, bool head);
  int EditStyleInForce() const;
  /// The drag flag: set while the user drags or scrubs the play position.
  bool IsDragFlagSet() const { return m_dragFlag; }
  bool IsRubberBandActive() const { return m_rubberBand; }

  // Media drops ------------------------------------------------------------------------------
  /// Files dropped at (x, y) of the view (program or native paths); the number placed.
  int OnDropFiles(const std::vector<std::u16string>& paths, int x, int y);
  struct AddMediaArgs {
    int32_t track = -1;  // absolute track index; -1 none
    SAMPLE64 time = SAMPLE64::Undefined();
    std::u16string name;
    bool* projectFlag = nullptr;
    SAMPLE64* duration = nullptr;
    SAMPLE64* placed = nullptr;
    bool flag1 = false, exactTime = false, flag3 = false;
  };
  bool AddMediaToTrack(const std::u16string& path, const AddMediaArgs& args);
  /// The answers of the MXF embedded-audio box (its buttons).
  enum MxfAnswer { kMxfExtract = 0, kMxfPlayNatively = 1, kMxfNoAudio = 2, kMxfCancel = 3 };
  /// The last answer, offered first the next time (-1 before the first).
  static int LastMxfAnswer() { return s_lastMxfAnswer.load(); }
  /// How long a drop runs before it shows its progress (10 s; tests shorten it).
  void SetDropProgressDelay(std::chrono::milliseconds delay) { m_dropProgressDelay = delay; }

 private:
  void ZoomAbout(double factor, bool atPoint, int x);
  void RequestDisplayUpdate(uint32_t flags);
  bool Post(int32_t id, int first = 0, int second = 0);
  bool PostLocate(const SAMPLE64& time);
  bool PostText(int32_t id, const std::u16string& text);
  SAMPLE64 DraggedTime(const SAMPLE64& mouseTime, const SAMPLE64& grabOffset, const SAMPLE64& clipStart,
                       const SAMPLE64& clipLength) const;
  SAMPLE64 PointToSnappedTime(int x, int y) const;
  void ApplyView(const SAMPLE64& start, const SAMPLE64& width, const SAMPLE64& offset);
  bool PlaceAudioFile(const std::u16string& path, const std::u16string& clipName, const AddMediaArgs& args,
                      int32_t audioNumber = -1);
  /// The embedded-audio question of an MXF file with picture and sound: one of kMxf...
  int AskMxfAudio(const std::u16string& path, int32_t channels);
  /// The sound of an MXF file as WAV files of "videoImportedAudioMedia" (made once,
  /// after asking), one clip a channel on consecutive audio tracks.
  void PlaceMxfAudio(const std::u16string& path, const std::u16string& clipName, int32_t sounds,
                     const AddMediaArgs& args);
  /// A still picture on the video track for as long as the user says (10 s offered).
  bool PlaceStillPicture(const std::u16string& path, const std::u16string& clipName, const AddMediaArgs& args);
  /// The sound tracks of an open MXF file played from the file itself: one clip a channel,
  /// "<name>_audio_<n>", on consecutive audio tracks from the chosen track's audio
  /// number, linked when there are two or more. False when none could be placed.
  bool PlayMxfNatively(const std::u16string& path, const std::u16string& clipName, const MxfFileReader& reader,
                       const SAMPLE64& at, const AddMediaArgs& args);
  void SelectTrackUnder(int32_t displayedTrack, bool pressOrMove);
  /// The audio/video engine's time (the edit engine's without one).
  SAMPLE64 TransportTime() const;
  void UpdateScrollBuffers(const Ptr<CTrackViewDrawer>& drawer, const SAMPLE64& play);
  bool FillBuffer(const Ptr<CTrackViewDrawer>& drawer, int index, const SAMPLE64& first, const SAMPLE64& last,
                  const SAMPLE64& play, const SAMPLE64& start, const SAMPLE64& end);
  /// A range that held the transport time when the clipboard was picked up keeps its
  /// distance from the dragged time while the transport time stays inside it.
  void MoveRangeWithClipboard(const SAMPLE64& dragged);

  EditEngine* m_edit = nullptr;
  Actions* m_actions = nullptr;
  const TestAutomation* m_automation = nullptr;
  bool m_automationShown = false;
  uint32_t m_automationChanges = 0;
  std::function<void(uint32_t)> m_displayUpdate;
  mutable std::mutex m_overviewLock;
  std::function<void()> m_overviewRepaint;
  std::mutex m_stripFillLock;
  std::atomic<int> m_stripFills{0};
  CScrollerWindow* m_scrollerWindow = nullptr;

  mutable std::mutex m_viewLock;
  SAMPLE64 m_viewStart, m_viewEnd, m_viewWidth, m_play, m_fixedOffset;
  bool m_fixedPlayHead = true;
  bool m_snapEditing = false;
  bool m_storeRates = false;

  // Gesture state.
  TimelineHit m_leftDown, m_rightDown, m_lastMouse;
  int m_grabX = 0;      // the pointer's x at the last step of a timeline grab
  SAMPLE64 m_grabPlay;  // where that step sent the transport
  bool m_grabbing = false;  // a right-button grab under the fixed play head is under way
  bool m_scrubStarted = false;
  int m_scrubX = 0, m_scrubY = 0;
  std::atomic<bool> m_rightScrub{false};  // read by the display thread's paging
  bool m_rubberBand = false;
  bool m_pendingPickUp = false, m_pendingCopy = false, m_pendingTop = false;
  int32_t m_pendingTrack = 0, m_pendingLayer = 0;
  SAMPLE64 m_pendingTime;
  SAMPLE64 m_clipboardOffset, m_rangeStartOffset, m_rangeEndOffset;
  Ptr<VClip> m_stretchClip;
  Ptr<VTrack> m_stretchTrack;  // the track the stretched clip was found on
  bool m_stretchHead = false;
  bool m_rulerClick = false;
  int m_rulerX = 0, m_rulerY = 0;
  bool m_middleTracking = false;
  int m_middleX = 0, m_middleY = 0;
  int32_t m_lastSelectedPress = -1, m_lastSelectedMove = -1;
  std::atomic<bool> m_dragFlag{false};
  bool m_engineDragging = false;
  bool m_clipboardHeld = false;
  bool m_rangeFollows = false;
  std::chrono::milliseconds m_dropProgressDelay{10000};
  static inline std::atomic<int> s_lastMxfAnswer{-1};
};
