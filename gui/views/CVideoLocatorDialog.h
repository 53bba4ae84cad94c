// The strip of video locators beside or under the picture ("locatorDialog.gix"): a grid
// of slots, each showing the thumbnail of a remembered frame and, when wide enough, its
// time. A click on a slot locates there (a double click, or any click in the "Vastrel"
// mode, also plays); a click on an empty slot, or a right click, stores the play
// position there. Slots are dragged onto other slots, or out onto the delete area at
// the strip's right; the picture dragged in from the video window lands on a slot. The
// strip keeps one VideoLocator a slot beside the edit engine's locator list, which owns
// them for undo and saving. Its four buttons scroll by rows, to the start and to the
// last page.
//
// Threads: layout, the mouse and the buttons on the GUI thread; UpdateAtTime on the
// frame loop, under the strip's lock.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "base/Ptr.h"
#include "gui/draw/DTexture.h"
#include "gui/draw/SkinnedPanel.h"
#include "gui/views/VideoGeometry.h"
#include "runtime/PixelImage.h"
#include "runtime/Sample64.h"

class EditEngine;
class QObject;
class VideoLocator;

class CVideoLocatorDialog : public SkinnedPanel {
 public:
  static constexpr int kScrollUpId = 1155;
  static constexpr int kScrollDownId = 1156;
  static constexpr int kHomeId = 111;
  static constexpr int kEndId = 112;
  static constexpr int kFirstSlotId = 61211;
  static constexpr int kScrollTimerId = 1010;
  static constexpr int kScrollTimerMs = 250;
  static constexpr int kDragDistance = 15;
  static constexpr int kRefreshMessage = 0x800B;

  /// A thumbnail of `time` at `width` x `height` (false when none can be had); the
  /// default asks the engine in force.
  using ThumbnailSource = std::function<bool(const SAMPLE64& time, int width, int height, PixelImage& picture)>;

  CVideoLocatorDialog();
  ~CVideoLocatorDialog() override;

  void SetEditEngine(EditEngine* engine) { m_engine = engine; }
  void SetThumbnailSource(ThumbnailSource source) { m_thumbnails = std::move(source); }
  /// The play position new locators are stored at; the default asks the engine.
  void SetTimeSource(std::function<SAMPLE64()> source) { m_now = std::move(source); }

  bool Create(QWidget* parent, bool popup, bool doubleClicks) override;
  void DestroyWindow() override;
  bool CreateSurfaces(Ptr<CAccelDrawing> device, DSurface* backSurface) override;
  void UpdateAtTime(double time) override;
  void OnControlCommand(int id) override;

  /// Rebuilds the slots from the edit engine's video locators.
  void RefreshLocators(bool resetScroll, bool renumber);
  /// Lays the strip out again for its size or the locator size setting.
  void UpdateLayout();
  void SetLocatorSize(int permille);
  /// Stores a locator at `time` in the slot after the last used one (the store action).
  void AddVideoLocator(const SAMPLE64& time);
  /// The picture of the video window is being dragged in.
  void SetDropPending(bool pending) { m_dropPending = pending; }

  // The mouse, in strip coordinates (GUI thread).
  void OnLButtonDown(int x, int y);
  void OnMouseMove(int x, int y, bool leftHeld);
  void OnButtonUp(int x, int y, bool right);
  void OnLButtonDblClk(int x, int y);
  void OnScrollTimer();

  const LocatorLayout& Layout() const { return m_layout; }
  int FirstVisible() const { return m_first; }
  /// The locator of a slot (null when empty).
  Ptr<VideoLocator> SlotLocator(int slot) const;
  /// The visible slot (0 = first visible) under a point, or -1.
  int SlotAt(int x, int y) const;
  bool IsDragging() const { return m_dragging; }
  bool IsLoseMode() const { return m_loseMode; }
  bool IsEndEnabled() const { return m_endEnabled; }
  /// Scrolls as the end button does.
  void ScrollToEnd();
  void ScrollBy(int rows);
  void ScrollHome();

 private:
  void SetupLocators();
  void CalculateNumberOfLocators();
  void ShowSlot(int index);
  void StoreLocatorAt(int index, const SAMPLE64& time);
  void RemoveSlotLocator(int slot);
  bool CheckVideoLocatorPressed(int index, bool right, bool doubleClick);
  void StartNewLocatorDrag(int x, int y, const SAMPLE64& time);
  void DropLocator(int x, int y);
  bool Thumbnail(const SAMPLE64& time, PixelImage& picture);
  SAMPLE64 Now() const;
  int HighestUsedSlot() const;
  void GrowSlots(int count);
  void PostLocate(const SAMPLE64& time, bool play);
  void EnableButton(int id, bool enable);

  EditEngine* m_engine = nullptr;
  ThumbnailSource m_thumbnails;
  std::function<SAMPLE64()> m_now;
  LocatorLayout m_layout;
  int m_sizePermille = 305;
  int m_lastBuildCount = -1;
  int m_first = 0;
  double m_buttonColumn = 0.075;
  std::vector<Ptr<VideoLocator>> m_slots;
  std::vector<DTexture> m_slotTextures;
  PixelImage m_notUsed;
  std::string m_notUsedFile;
  bool m_endEnabled = false;

  // Dragging.
  bool m_pressed = false;
  int m_pressX = 0, m_pressY = 0;
  int m_pressIndex = -1;
  bool m_dragging = false;
  int m_sourceIndex = -1;
  int m_sourceSlot = -1;
  bool m_sourceEmpty = false;
  SAMPLE64 m_dragTime;
  bool m_loseMode = false;
  bool m_dropPending = false;
  bool m_ignoreRelease = false;
  int m_scrollDirection = 0;
  DTexture m_dragTexture;
  DRect m_dragRect;
  DTexture m_loseTexture;
  std::unique_ptr<QObject> m_input;
  std::recursive_mutex m_drawLock;
  bool m_drawingEnabled = true;
};
