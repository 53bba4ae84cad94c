// The track view's drawer: a ring of three scroll surfaces into which the edit engine's
// drawing passes render the clips, one view length of time each, and the per-frame
// composition that lays the time-dependent objects over them: the track backgrounds
// and name panels, the play head, the razor line, the clipboard, dragged clips, the
// pegged range, live automation, the rubber band and two edge shadows.
//
// Threads: the GUI thread (resizes, mouse, redraws on request) and the display thread
// (scroll-buffer updates, highlight updates, the frame) both reach the drawer. Lock A
// (the frame lock) is taken by every frame and the state setters; lock B (the rendering
// lock) by every rendering into surfaces and textures. Lock A may be taken while lock B
// is held, never the reverse; the scroller's surface lock is taken last. The frame
// never waits on a fill: it draws what the surfaces hold.
//
// Steady state: the frame reuses its batches, vertex arrays and recordings; nothing is
// allocated per frame. No Qt here.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "gui/draw/CDirectXDrawer.h"
#include "gui/views/CThreeBufferScroller.h"
#include "gui/views/TimelineDrawing.h"

class EditEngine;

class CTrackViewDrawer : public CThreeBufferScroller {
 public:
  static constexpr int kDetailsWidth = 130;
  static constexpr int kMaxPeggedClips = 5400;
  static constexpr int kPeggedListCapacity = 20000;
  static constexpr int kAutomationVertices = 65535;

  CTrackViewDrawer(Ptr<CAccelDrawing> device, const DSurface& target);
  ~CTrackViewDrawer() override;

  // The drawer's inputs.
  void SetEditEngine(EditEngine* engine) { m_engine = engine; }
  EditEngine* GetEditEngine() const { return m_engine; }
  /// Reads the timeline again (the walk every pass of the drawer reads); the owner calls
  /// it on a display update. Allocates: never called per frame.
  void RefreshTimeline();
  /// Gives the drawer a timeline read elsewhere (tools and tests without an engine).
  void SetTimeline(TimelineSnapshot timeline);
  const TimelineSnapshot& GetTimeline() const { return m_timeline; }

  bool CreateSurfaces(const DRect& viewRect);
  void SetViewRect(const DRect& rect);
  void SetFixedPlayHeadViewTimes(const SAMPLE64& position, const SAMPLE64& fixedPlayHeadTime,
                                 const SAMPLE64& viewLength);
  void SetViewRange(const SAMPLE64& start, const SAMPLE64& end);
  /// Pixel column of `time` in the view; 0 for an empty view range.
  int TimeToX(const SAMPLE64& time) const;
  void ResetScrollBuffers(const SAMPLE64& scrollTime);
  bool UpdateScrollBuffer(int index, const SAMPLE64& first, const SAMPLE64& last);
  /// Fills every surface whose range no longer matches its place in the ring (all of
  /// them after a reset or a too-large jump): the display thread's step between frames.
  /// Returns the number of surfaces rendered.
  int UpdateScrollBuffers();
  void RedrawView();
  void RedrawTrackBackgrounds();
  void ResetHighlightTime() { m_lastHighlightTime = SAMPLE64::Undefined(); }
  void UpdateHighlightClips(const SAMPLE64& time);
  void UpdateHighlightLayer(bool direct, const SAMPLE64& time);
  /// The per-frame composition at `time` (samples).
  void DrawTimeDependentObjects(double time);

  bool ClearScroller() override { return CThreeBufferScroller::ClearScroller(); }
  bool Cleanup(bool keepDevice) override;
  void RefreshAt(const SAMPLE64&) override {}

  void SetFixedPlayHead(bool on) {
    m_fixedPlayHead = on;
    SetInFixedHeadMode(on);
  }
  bool IsFixedPlayHead() const { return m_fixedPlayHead; }
  void SetDirectDrawing(bool on) { m_directDrawing = on; }
  bool IsDirectDrawing() const { return m_directDrawing; }
  void SetRangeOverlay(bool on) { m_rangeOverlayOn = on; }
  /// Whether the transport runs (the record lines follow it).
  void SetTransportRunning(bool on) { m_transportRunning = on; }
  bool IsReady() const { return m_ready; }
  SAMPLE64 GetViewStart() const { return m_viewStart; }
  SAMPLE64 GetViewEnd() const { return m_viewEnd; }
  SAMPLE64 GetSurfaceFirst(int i) const { return m_surfaceFirst[i]; }
  SAMPLE64 GetSurfaceLast(int i) const { return m_surfaceLast[i]; }
  int GetPlayHeadX() const { return m_playHeadX; }
  int64_t GetPublishedPtuPerPixel() const { return m_lastPtuPerPixel; }

  // Overlays -----------------------------------------------------------------------------
  // Pegged range.
  void UpdatePeggedRangeDisplay();
  /// Moves the pegged quads to `time` and renders them into the pegged-range texture,
  /// cut to `columns` of it when given (the frame renders only what it blits).
  void DrawPeggedRange(const SAMPLE64& time, const DRect* columns = nullptr);
  void BlitPeggedRange(int x1, int x2);
  /// Whether the columns of the pegged range and of the range shading that nothing else
  /// covers between are composed with the frame's layers in one pass (the default), or all
  /// drawn after the edge shadows, the range shaded and the pegged range blitted last.
  void SetComposeRangeWithFrame(bool on) { m_composeRangeWithFrame = on; }
  /// Range mode and edit depth (the studio parameters of the range): read from the
  /// engine, or these when there is none.
  void SetModesWithoutEngine(int rangeMode, int editDepth) { m_rangeModeNoEngine = rangeMode, m_editDepthNoEngine = editDepth; }
  std::vector<ClipRectRecord>& PeggedClipRects(int surface) { return m_pegged[surface].rects; }
  /// The clip rectangles the last build used (at most kMaxPeggedClips).
  int PeggedClipCount(int surface) const { return m_pegged[surface].clipsUsed; }
  int PeggedVertexCount(int surface) const { return m_pegged[surface].vertexCount; }
  int PeggedIndexCount(int surface) const { return m_pegged[surface].indexCount; }
  bool IsPeggedBuilt(int surface) const { return m_pegged[surface].built; }
  /// Whether the last frame showed the pegged range from the texture as it was rendered
  /// before (its quads moved a whole number of columns since), not rendered again.
  bool PeggedTextureReused() const { return m_peggedReused; }
  /// The next frame renders the pegged range again, whatever the texture holds.
  void ForgetPeggedRendering() {
    std::lock_guard<std::recursive_mutex> a(m_lockA);
    m_peggedRendering.valid = false;
  }
  // Live automation.
  void ClearLiveAutomation();
  void UpdateLiveAutomation(const SAMPLE64& first, const SAMPLE64& last);
  void DrawLiveAutomation(const SAMPLE64& time);
  void SetLiveAutomationArgs(const LiveAutomationArgs& args) { m_automationArgs = args; }
  // Clipboard.
  bool UpdateClipboard(int pasteX, int pasteY);
  void DrawClipboard();
  void SetClipboardPosition(const SAMPLE64& time, int x, int y);
  void MoveClipboard(bool setTime, const SAMPLE64& time, int x, int y);
  bool IsClipboardShown() const { return m_clipboardShown; }
  /// Tools and tests without an engine: the clipboard's lists and anchor track.
  void SetClipboardWithoutEngine(std::vector<Ptr<EditList>> lists, int anchorTrack, const SAMPLE64& start);
  // Dragged clips.
  void BeginDrag(int track, int layer, int x, int y, const SAMPLE64& time);
  void DragTo(bool usePointX, DPoint point);
  /// After a zoom by `factor`: the drag keeps its distance from the play head in
  /// pixels (its distance in time scaled) and its outlines are drawn again.
  void RescaleDrag(double factor);
  SAMPLE64 GetDragTime() const { return m_dragTime; }
  SAMPLE64 GetDragOffsetTime() const { return m_dragOffsetTime; }
  void EndDrag();
  void DrawDraggedClips();
  bool IsDragging() const { return m_dragging; }
  /// The outline primitives of the dragged clips as they stand.
  const RecordedPrimitives& DragOutlines() const { return m_records[0]; }
  /// Where the view lies on the back surface.
  const DRect& ViewRect() const { return m_view; }
  // Rubber band.
  void StartRubberBand(int x, int y);
  void UpdateRubberBand(int x, int y);
  void EndRubberBand() { m_rubberBandActive = false; }
  DRect GetRubberBandRect() const;
  void DrawRubberBand();

 protected:
  /// Under the fixed play head, while the frame scrolls: each surface at the columns its
  /// window starts right of the view's (WindowOffset), so that a time lies on the pixel a
  /// full redraw of the view puts it on, however the view got there.
  void PlaceSurfaces(const SAMPLE64& time, bool scrolled, int placed[3]) override;

 private:
  struct PeggedSurface {
    std::vector<ClipRectRecord> rects;
    std::vector<ColourVertex> vertices;
    std::vector<uint16_t> indices;
    int vertexCount = 0, indexCount = 0, clipsUsed = 0;
    SAMPLE64 vertexTime;
    bool built = false, builtForTopLayers = false;
  };

  int RangeMode() const;
  int EditDepth() const;
  bool ClipPickedUp() const;
  void PublishPtuPerPixel();
  DRect SurfaceRectOf(int index) const { return m_surfaceRects[index]; }
  void RedrawTrackBackgroundsLocked();
  void ShiftRecording(RecordedPrimitives& r, float dx, float dy);
  int TrackAtY(int y) const;
  /// The transport's time (the scroll time without an engine).
  SAMPLE64 CurrentTransportTime() const;
  /// The razor's distance from the play head in razor edit mode, else 0.
  int64_t RazorOffsetSamples() const;

  EditEngine* m_engine = nullptr;
  TimelineSnapshot m_timeline;
  Ptr<CDirectXDrawer> m_frameDrawer;
  Ptr<CAccelDrawing> m_renderDevice;
  Ptr<CDirectXDrawer> m_surfaceDrawer, m_automationDrawer;
  DRect m_view;
  SAMPLE64 m_viewStart = SAMPLE64(int64_t(0)), m_viewEnd = SAMPLE64(int64_t(0)), m_viewLength = SAMPLE64(int64_t(0));
  SAMPLE64 m_surfaceFirst[3], m_surfaceLast[3], m_surfaceRenderedAt[3];
  DTexture m_backTexture, m_peggedTexture, m_playHeadTexture, m_razorTexture, m_detailsTextures[2],
      m_clipboardTextures[3];
  DRect m_fullRect, m_playHeadRect;
  int m_playHeadX = 0;
  SAMPLE64 m_fixedPlayHeadTime = SAMPLE64(int64_t(0));
  std::atomic<bool> m_ready{false};
  bool m_fixedPlayHead = true, m_playHeadDrawn = false, m_playHeadDrawnOver = false;
  std::atomic<bool> m_directDrawing{false};  // set by the display step, read by the frame
  bool m_rangeOverlayOn = true, m_transportRunning = false;
  int64_t m_lastPtuPerPixel = 0;
  SAMPLE64 m_lastHighlightTime = SAMPLE64::Undefined();
  std::recursive_mutex m_lockA, m_lockB;

  // Pegged range.
  PeggedSurface m_pegged[3];
  bool m_peggedOn = false;
  /// What the pegged texture holds: the quads as they stood when it was rendered, over its
  /// columns. While the quads have only moved together by exact steps since, they cover
  /// the same pixels a whole number of columns across, so the frame reads the texture
  /// there instead of clearing it and rendering them again.
  struct PeggedRendering {
    bool valid = false;
    uint32_t generation = 0;
    DRect columns;
    bool drawn[3] = {false, false, false};
    float firstX[3] = {0, 0, 0};
  };
  PeggedRendering m_peggedRendering;
  std::atomic<uint32_t> m_peggedGeneration{0};  // counts the rebuilds of the pegged vertices
  bool m_peggedReused = false;
  int m_peggedShift = 0;  // the columns the quads have moved right since the texture was rendered
  bool PeggedQuadsOnFinePixels() const;
  /// Queues the pegged range's blits between the range's ends x1 and x2, on the frame's
  /// columns from..to only; false (nothing queued) when there is nothing to blit, or the
  /// texture's columns do not match the frame's one for one and the columns are not all.
  bool QueuePeggedRange(int x1, int x2, int from, int to);
  bool m_composeRangeWithFrame = true;
  DTexture m_shadeTexture;
  uint32_t m_shadeTextureColour = 0;
  bool m_shadeTextureFilled = false;
  int m_rangeModeNoEngine = 0, m_editDepthNoEngine = 0;
  // Live automation: the back recording is rebuilt whole, then made current.
  RecordedPrimitives m_automation[2];
  std::atomic<int> m_automationCurrent{0};
  float m_automationOffset[2] = {0, 0};  // the x shift the recorded vertices carry
  SAMPLE64 m_automationTime = SAMPLE64::Undefined();
  LiveAutomationArgs m_automationArgs;
  bool m_automationFullLogged = false;
  // Clipboard and dragged clips share the first recording; the frame's own pass the second.
  RecordedPrimitives m_records[2];
  int m_clipboardKeys[4] = {-1, -1, -1, -1};
  bool m_clipboardShown = false;
  int m_clipboardBuildX = 0;
  SAMPLE64 m_pasteTime = SAMPLE64::Undefined();
  int m_pasteX = 0, m_pasteY = 0;
  bool m_pastePositionSet = false, m_trackOffsetFixed = false;
  int m_trackOffset = 0;
  std::vector<Ptr<EditList>> m_clipboardLists;
  int m_clipboardAnchor = 0;
  SAMPLE64 m_clipboardStart = SAMPLE64(int64_t(0));
  // Dragged clips.
  int m_dragX = 0, m_dragY = 0, m_dragTrack = 0, m_dragLayer = 0, m_clipTopY = 0;
  SAMPLE64 m_dragTime = SAMPLE64(int64_t(0)), m_dragOffsetTime = SAMPLE64(int64_t(0));
  bool m_dragging = false;
  std::atomic<bool> m_dragRebuilding{false};
  // Rubber band.
  int m_bandAnchorX = 0, m_bandAnchorY = 0, m_bandX = 0, m_bandY = 0;
  bool m_rubberBandActive = false;
};
