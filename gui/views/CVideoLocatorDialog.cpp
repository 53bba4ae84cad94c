/*
 * Shows a scrollable grid of locator pictures and turns clicks and drags on it into locate
 * actions, new locators, moves and removals. m_slots holds locators by absolute slot number,
 * m_slotTextures only the pictures of the visible places, and m_first, the slot shown at place 0,
 * links the two. RefreshLocators fills the slots from the engine; SetupLocators computes the
 * layout and redraws each place through ShowSlot; the scroll methods change m_first and call it
 * again. Mouse events come in through an event filter made in Create, and UpdateAtTime draws the
 * dragged picture over the panel.
 */
#include "gui/views/CVideoLocatorDialog.h"

#include <QEvent>
#include <QMouseEvent>
#include <QTimerEvent>
#include <QWidget>

#include <algorithm>
#include <cstdio>

#include "actions/ActionPrototypes.h"
#include "actions/Actions.h"
#include "actions/GenericActionArguments.h"
#include "base/DebugFlags.h"
#include "base/Log.h"
#include "engines/CDXVideoEngine.h"
#include "gui/draw/AppMessages.h"
#include "gui/draw/CDDButton.h"
#include "gui/draw/TextRecord.h"
#include "platform/NativePath.h"
#include "platform/WinText.h"
#include "runtime/AppFolders.h"
#include "runtime/ConfigSection.h"
#include "runtime/ConfigSections.h"
#include "runtime/RegistryConfig.h"
#include "runtime/RegistryProfile.h"
#include "runtime/Timecode.h"
#include "runtime/VUI.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/model/Locator.h"
#include "video/BitmapThumbnail.h"

namespace {

constexpr int32_t kLocateAction = 133;
constexpr int32_t kLocateThenPlayAction = 8;
constexpr int32_t kLocatorUndo = 10008;
constexpr int kInitialSlots = 50;
constexpr int kSlotGrowth = 1000;
constexpr uint32_t kCaptionColour = 0xFF000000u;

// The default thumbnail source. It fails when the running engine is not a CDXVideoEngine or the
// bitmap is not 32 bits deep, and `picture` is written only on success.
bool EngineThumbnail(const SAMPLE64& time, int width, int height, PixelImage& picture) {
  const Ptr<VAVEngine> engine = TheAudioEngine();
  auto* video = dynamic_cast<CDXVideoEngine*>(engine.get());
  if (video == nullptr) return false;
  const EngineBitmap bitmap = video->GetThumbNail(time, width, height);
  if (!bitmap || bitmap->bitsPerPixel != 32 || bitmap->width <= 0 || bitmap->height <= 0) return false;
  PixelImage out(bitmap->width, bitmap->height);
  if (out.IsNull()) return false;
  for (int y = 0; y < bitmap->height; ++y) {
    // Rows are stepped by widthBytes, which may be more than width * 4.
    const uint8_t* row = bitmap->bits.data() + std::size_t(y) * std::size_t(bitmap->widthBytes);
    uint32_t* line = out.Line(y);
    // The bytes lie in the order blue, green, red, and the alpha is forced to opaque: 10 20 30
    // (hex) becomes 0xFF302010.
    for (int x = 0; x < bitmap->width; ++x)
      line[x] = 0xFF000000u | uint32_t(row[x * 4 + 2]) << 16 | uint32_t(row[x * 4 + 1]) << 8 | row[x * 4];
  }
  picture = std::move(out);
  return true;
}

/// `source` stretched by nearest pixel to `width` x `height`.
PixelImage Stretch(const PixelImage& source, int width, int height) {
  // A layout of zero size still gets an image of one pixel.
  PixelImage out(std::max(width, 1), std::max(height, 1));
  if (out.IsNull()) return out;
  // A missing source gives a plain grey tile, which SetupLocators relies on when the not-used
  // picture cannot be loaded.
  if (source.IsNull()) {
    out.Fill(0xFF404040u);
    return out;
  }
  for (int y = 0; y < out.Height(); ++y) {
    // Each output row picks one source row by integer division: with 100 rows shrunk to 40, output
    // row 39 reads source row 3900 / 40 = 97.
    const uint32_t* in = source.Line(std::min(y * source.Height() / out.Height(), source.Height() - 1));
    uint32_t* line = out.Line(y);
    for (int x = 0; x < out.Width(); ++x) line[x] = in[std::min(x * source.Width() / out.Width(), source.Width() - 1)];
  }
  return out;
}

/// The strip's mouse and its scroll timer.
class LocatorStripInput : public QObject {
 public:
  explicit LocatorStripInput(CVideoLocatorDialog& strip) : m_strip(strip) {}
  void StartTimer() {
    // OnMouseMove calls this on each move inside a scroll zone, so a running timer is left alone;
    // restarting it would put off the next scroll as long as the mouse moves.
    if (m_timer == 0) m_timer = startTimer(CVideoLocatorDialog::kScrollTimerMs);
    if (m_timer == 0) LogMessage("CVideoLocatorDialog::OnMouseMove - Failed to create VIDEO_LOCATOR_TIMER");
  }
  void StopTimer() {
    if (m_timer != 0) killTimer(m_timer);
    m_timer = 0;
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // The refresh message is used up here; it reloads the slots without touching the scroll
    // position and without asking for new numbers.
    if (AppMessageOf(event) == uint32_t(CVideoLocatorDialog::kRefreshMessage)) {
      m_strip.RefreshLocators(false, false);
      return true;
    }
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease && type != QEvent::MouseMove &&
        type != QEvent::MouseButtonDblClick)
      return QObject::eventFilter(watched, event);
    const auto* m = static_cast<QMouseEvent*>(event);
    const QPoint p = m->position().toPoint();
    if (type == QEvent::MouseButtonPress && m->button() == Qt::LeftButton) m_strip.OnLButtonDown(p.x(), p.y());
    if (type == QEvent::MouseButtonDblClick && m->button() == Qt::LeftButton) m_strip.OnLButtonDblClk(p.x(), p.y());
    if (type == QEvent::MouseMove) m_strip.OnMouseMove(p.x(), p.y(), (m->buttons() & Qt::LeftButton) != 0);
    if (type == QEvent::MouseButtonRelease && (m->button() == Qt::LeftButton || m->button() == Qt::RightButton))
      m_strip.OnButtonUp(p.x(), p.y(), m->button() == Qt::RightButton);
    return false;  // the scroll buttons see their own presses
  }
  void timerEvent(QTimerEvent* event) override {
    if (event->timerId() == m_timer) m_strip.OnScrollTimer();
  }

 private:
  CVideoLocatorDialog& m_strip;
  int m_timer = 0;
};

}  // namespace

CVideoLocatorDialog::CVideoLocatorDialog()
    : SkinnedPanel(u"locatorDialog.gix", "VideoLocatorDialog"), m_thumbnails(&EngineThumbnail) {
  m_sizePermille = g_globalSetupSettings.sizeOfLocators;
  m_slots.reserve(kInitialSlots);
}

CVideoLocatorDialog::~CVideoLocatorDialog() { m_input.reset(); }

SAMPLE64 CVideoLocatorDialog::Now() const {
  // A time source set in m_now takes the engine's place; with neither, the time is 0.
  if (m_now) return m_now();
  const Ptr<VAVEngine> engine = TheAudioEngine();
  return engine ? engine->GetCurrentTimeValue() : SAMPLE64(int64_t(0));
}

bool CVideoLocatorDialog::Create(QWidget* parent, bool popup, bool /*doubleClicks*/) {
  // Double clicks are asked for whatever the caller passed, because the strip uses them to locate
  // and play.
  if (!SkinnedPanel::Create(parent, popup, true)) return false;
  auto input = std::make_unique<LocatorStripInput>(*this);
  Widget()->installEventFilter(input.get());
  m_input = std::move(input);
  // -1 stands for no build yet, so the next SetupLocators makes new textures and reloads the
  // not-used picture.
  m_lastBuildCount = -1;
  CalculateNumberOfLocators();
  GrowSlots(m_layout.count);
  return true;
}

void CVideoLocatorDialog::DestroyWindow() {
  if (m_input) static_cast<LocatorStripInput*>(m_input.get())->StopTimer();
  m_input.reset();
  m_slotTextures.clear();
  m_lastBuildCount = -1;
  SkinnedPanel::DestroyWindow();
}

// Makes the vector long enough for `count` slots and does not shrink it; new entries are null,
// meaning empty. Capacity grows in big steps: asking for 51 slots at a capacity of 50 reserves
// 1050 but sets the size to 51.
void CVideoLocatorDialog::GrowSlots(int count) {
  if (count <= int(m_slots.size())) return;
  if (count > int(m_slots.capacity())) {
    const std::size_t grown = std::max<std::size_t>(m_slots.capacity() + kSlotGrowth, std::size_t(count));
    m_slots.reserve(grown);
    LogMessage("Extended to %d", int(grown));
  }
  m_slots.resize(std::size_t(count));
}

// Any number may be passed: a slot outside the vector reads as empty.
Ptr<VideoLocator> CVideoLocatorDialog::SlotLocator(int slot) const {
  if (slot < 0 || slot >= int(m_slots.size())) return Ptr<VideoLocator>();
  return m_slots[std::size_t(slot)];
}

// Gives -1 when no slot is used, so that adding 1 yields slot 0 for the first locator.
int CVideoLocatorDialog::HighestUsedSlot() const {
  for (int i = int(m_slots.size()) - 1; i >= 0; --i)
    if (m_slots[std::size_t(i)]) return i;
  return -1;
}

void CVideoLocatorDialog::CalculateNumberOfLocators() {
  const DRect rect = GetRect();
  m_layout = LayOutLocatorStrip(rect.Width(), rect.Height(), m_sizePermille, m_buttonColumn,
                                g_globalSetupSettings.userMode, GetTimeDisplayFormat());
  // With no usable width there are no tiles to show, and the lose picture is not loaded. If
  // loading fails further down, the earlier texture is kept.
  if (m_layout.width <= 0) return;
  const std::string lose = plat::ToNativePath(std::u16string(GetGuixFolder(u"Lose Locator.tga")));
  DTexture picture;
  if (!picture.CreateSurface(lose, false, 0)) {
    LogMessage("CVideoLocatorDialog::CalculateNumberOfLocators - Failed to create loseLocatorTexture");
    return;
  }
  m_loseTexture = picture;
}

// Fills `picture` either way: when the source fails, the not-used picture stands in, and the
// return value tells the two apart.
bool CVideoLocatorDialog::Thumbnail(const SAMPLE64& time, PixelImage& picture) {
  if (m_thumbnails && m_thumbnails(time, m_layout.width, m_layout.height, picture)) return true;
  LogMessage("CVideoLocatorDialog::SetupLocators - Warning ((Ptr<VAVEngine>)audioEngine)->GetThumbNail failed so "
             "loading locator not used image");
  picture = m_notUsed.Copy();
  return false;
}

// Redraws one visible place. `index` counts from the first place shown, so the locator is looked
// up at m_first + index. The picture is cached in the locator as a BitmapThumbnail, and the engine
// is asked for one only when that cache is empty.
void CVideoLocatorDialog::ShowSlot(int index) {
  if (index < 0 || index >= int(m_slotTextures.size())) return;
  const DRect place = m_layout.SlotRect(index);
  if (place.IsEmpty()) return;
  const Ptr<VideoLocator> locator = SlotLocator(m_first + index);
  PixelImage picture;
  if (locator) {
    auto* thumb = dynamic_cast<BitmapThumbnail*>(locator->GetPicture().get());
    if (thumb == nullptr || !thumb->GetBitmap()) {
      PixelImage made;
      Thumbnail(locator->GetTime(), made);
      // Black32 gets at least 1 x 1, even if the thumbnail came back empty.
      auto bitmap = DeviceBitmap::Black32(std::max(made.Width(), 1), std::max(made.Height(), 1));
      for (int y = 0; y < made.Height(); ++y)
        for (int x = 0; x < made.Width(); ++x) {
          const uint32_t p = made.Line(y)[x];
          uint8_t* b = bitmap->bits.data() + std::size_t(y) * bitmap->widthBytes + std::size_t(x) * 4;
          // Only the three colour bytes are stored; the alpha is set to opaque again when the
          // cache is read.
          b[0] = uint8_t(p), b[1] = uint8_t(p >> 8), b[2] = uint8_t(p >> 16);
        }
      locator->SetPicture(Ptr<VObject>(new BitmapThumbnail(bitmap)));
      picture = std::move(made);
    } else {
      const BitmapHandle& bitmap = thumb->GetBitmap();
      picture = PixelImage(bitmap->width, bitmap->height);
      for (int y = 0; y < bitmap->height && !picture.IsNull(); ++y)
        for (int x = 0; x < bitmap->width; ++x) {
          const uint8_t* b = bitmap->bits.data() + std::size_t(y) * bitmap->widthBytes + std::size_t(x) * 4;
          picture.Line(y)[x] = 0xFF000000u | uint32_t(b[2]) << 16 | uint32_t(b[1]) << 8 | b[0];
        }
    }
  } else {
    picture = m_notUsed.Copy();
  }
  // A cached bitmap can date from another tile size, so it is fitted to the present layout.
  PixelImage shown = Stretch(picture, m_layout.width, m_layout.height);
  DTexture& texture = m_slotTextures[std::size_t(index)];
  texture.Release();
  if (!texture.CreateTexture(shown)) return;
  // The time is drawn into the texture itself, along its lower edge: a tile 90 high with a font
  // height of 12 has its caption between 76 and 90. Empty places get none.
  if (locator && m_layout.showTimes && m_layout.fontHeight > 0) {
    DSurface surface(texture.Surface());
    const FontHandle font = MakeLogicalFont("QuartzBolDV2 - Tarvex", std::max(m_layout.fontHeight, 6), 300);
    surface.DrawText(std::u16string(locator->GetTime().ToString()), font,
                     DRect{0, m_layout.height - m_layout.fontHeight - 2, m_layout.width, m_layout.height}, 0,
                     kCaptionColour, true, DT_CENTER, 5);
  }
  AddTextureToArray(&texture, place, DRect{0, 0, m_layout.width, m_layout.height}, false);
  SetRedrawNeeded();
}

void CVideoLocatorDialog::EnableButton(int id, bool enable) {
  if (CDDButton* button = FindButton(id)) button->EnableWindow(enable);
}

void CVideoLocatorDialog::SetupLocators() {
  // The mutex is recursive because CreateSurfaces already holds it when it calls this method.
  std::lock_guard<std::recursive_mutex> hold(m_drawLock);
  m_drawingEnabled = false;
  CalculateNumberOfLocators();
  // Textures and the not-used picture are remade only when the number of places changes or
  // m_lastBuildCount was set to -1; a plain scroll reuses them.
  if (m_layout.count != m_lastBuildCount) {
    m_slotTextures.assign(std::size_t(std::max(m_layout.count, 0)), DTexture());
    m_lastBuildCount = m_layout.count;
    if (!m_notUsedFile.empty()) {
      DSurface picture;
      if (picture.CreateSurface(m_notUsedFile) && picture.Pixels() != nullptr) {
        m_notUsed = Stretch(*picture.Pixels(), m_layout.width, m_layout.height);
      } else {
        LogMessage("CVideoDialog::SetupLocators - Failed to load default bmp");
        m_notUsed = Stretch(PixelImage(), m_layout.width, m_layout.height);
      }
    }
  }
  // The slots must reach the last visible place: m_first 12 with 8 places needs 20 entries.
  GrowSlots(m_first + m_layout.count);
  DrawBackgroundUnderRect(nullptr);
  for (int i = 0; i < m_layout.count; ++i) ShowSlot(i);
  // The end button works only if a used slot lies below the view. With slots 0 to 19 visible, a
  // locator in slot 20 enables it and one in slot 19 does not.
  m_endEnabled = HighestUsedSlot() >= m_first + m_layout.count;
  EnableButton(kEndId, m_endEnabled);
  m_drawingEnabled = true;
  SetRedrawNeeded();
}

void CVideoLocatorDialog::SetLocatorSize(int permille) {
  // This size holds until CreateSurfaces or UpdateLayout finds a positive sizeOfLocators setting,
  // which replaces it.
  m_sizePermille = permille;
  SetupLocators();
}

bool CVideoLocatorDialog::CreateSurfaces(Ptr<CAccelDrawing> device, DSurface* backSurface) {
  std::lock_guard<std::recursive_mutex> hold(m_drawLock);
  debugflags::WindowSurfacesCreation.Debug("\n----- Creating video locator surfaces -----");
  int32_t w = 0, h = 0;
  // Without an engine or a known frame size, the standard picture is chosen.
  const bool hd = m_engine != nullptr && m_engine->GetVideoFrameSize(w, h) && w > 800;
  if (g_globalSetupSettings.sizeOfLocators > 0) m_sizePermille = g_globalSetupSettings.sizeOfLocators;
  m_notUsedFile = plat::ToNativePath(std::u16string(
      GetGuixFileForScreen(hd ? u"locatorNotUsed HD.bmp" : u"locatorNotUsed.bmp", g_skinsSettings.displaySkin)));
  if (!SkinnedPanel::CreateSurfaces(device, backSurface)) return false;
  static const std::pair<int, const char*> kButtons[] = {{kScrollUpId, "scroll up"},
                                                         {kScrollDownId, "scroll down"},
                                                         {kHomeId, "home"},
                                                         {kEndId, "end"}};
  // All four buttons are required; a skin lacking one fails the whole creation.
  for (const auto& [id, name] : kButtons) {
    if (FindButton(id) == nullptr) {
      LogMessage("CVideoLocatorDialog::CreateSurfaces - Guix file missing %s button", name);
      return false;
    }
  }
  EnableButton(kScrollUpId, m_first > 0);
  EnableButton(kHomeId, m_first > 0);
  EnableButton(kEndId, false);
  // The button column: the part of the width from the scroll-up button's left edge.
  const DRect rect = GetRect();
  // Kept as a share of the width: a panel 400 wide with the button at 340 gives 60 / 400 = 0.15.
  // It must be set before SetupLocators, whose layout uses it, and it also marks where a dragged
  // locator is lost.
  if (CDDButton* up = FindButton(kScrollUpId); up != nullptr && rect.Width() > 0)
    m_buttonColumn = std::clamp(double(rect.Width() - up->Rect().left) / rect.Width(), 0.0, 0.9);
  m_lastBuildCount = -1;
  SetupLocators();
  debugflags::WindowSurfacesCreation.Debug("----- Finished creating video locator surfaces -----");
  return true;
}

void CVideoLocatorDialog::UpdateLayout() {
  if (!AreSurfacesCreated()) return;
  if (g_globalSetupSettings.sizeOfLocators > 0) m_sizePermille = g_globalSetupSettings.sizeOfLocators;
  // Forces a full rebuild even if the new layout has as many places as the old.
  m_lastBuildCount = -1;
  SetupLocators();
}

// Reloads the slots from the engine's locator tree. Without an engine it leaves everything as it
// is.
void CVideoLocatorDialog::RefreshLocators(bool resetScroll, bool renumber) {
  if (m_engine == nullptr) return;
  // The entries are emptied but the vector keeps its length, so slots whose locators are gone show
  // as empty.
  std::fill(m_slots.begin(), m_slots.end(), Ptr<VideoLocator>());
  std::vector<Ptr<VideoLocator>> found;
  if (const Ptr<SortedTree<Ptr<Locator>>> locators = m_engine->GetLocators()) {
    SortedTreeBase::Position at;
    for (Ptr<Locator> l = locators->GetFirst(at); at; l = locators->GetNext(at)) {
      if (l && std::string(l->GetClassName()) == "VideoLocator") found.push_back(PtrCast<VideoLocator>(l));
    }
  }
  // If the first video locator has slot -1, all of them are numbered 0, 1, 2 and so on in the
  // tree's order, replacing numbers that others may have.
  if (!renumber && !found.empty() && found.front()->GetSlot() == -1) renumber = true;
  int next = 0;
  for (const Ptr<VideoLocator>& locator : found) {
    // Dropping the cached picture makes ShowSlot fetch a fresh thumbnail.
    locator->SetPicture(Ptr<VObject>());
    if (renumber) locator->SetSlot(next++);
    const int slot = locator->GetSlot();
    if (slot < 0 || slot > 1000000) continue;  // a slot read from a file is checked before use
    GrowSlots(slot + 1);
    // When two locators carry the same slot number, the later one in the tree is the one shown.
    m_slots[std::size_t(slot)] = locator;
  }
  if (resetScroll) {
    m_first = 0;
    EnableButton(kScrollUpId, false);
    EnableButton(kHomeId, false);
  }
  if (AreSurfacesCreated()) SetupLocators();
}

void CVideoLocatorDialog::ScrollBy(int rows) {
  const int across = std::max(m_layout.across, 1);
  // Moving by whole rows keeps each locator in its column. The start is held at 0, but there is no
  // upper limit: scrolling past the last locator shows empty places, and SetupLocators adds the
  // slots for them.
  m_first = std::max(m_first + rows * across, 0);
  const bool atStart = m_first == 0;
  EnableButton(kScrollUpId, !atStart);
  EnableButton(kHomeId, !atStart);
  SetupLocators();
}

void CVideoLocatorDialog::ScrollHome() {
  m_first = 0;
  EnableButton(kScrollUpId, false);
  EnableButton(kHomeId, false);
  SetupLocators();
}

void CVideoLocatorDialog::ScrollToEnd() {
  const int last = HighestUsedSlot();
  const int first = EndScrollFirst(last, m_first, m_layout);
  // Nothing moved, so the costly rebuild is skipped.
  if (first == m_first) return;
  m_first = first;
  EnableButton(kScrollUpId, m_first > 0);
  EnableButton(kHomeId, m_first > 0);
  SetupLocators();
}

void CVideoLocatorDialog::OnControlCommand(int id) {
  switch (id) {
    case kScrollUpId: ScrollBy(-1); break;
    case kScrollDownId: ScrollBy(+1); break;
    case kHomeId: ScrollHome(); break;
    case kEndId: ScrollToEnd(); break;
    default: break;
  }
}

// Returns the visible place under a point in panel coordinates, or -1 between or outside the
// places. Right and bottom edges are exclusive, so a point on a shared border belongs to one place
// only.
int CVideoLocatorDialog::SlotAt(int x, int y) const {
  for (int i = 0; i < m_layout.count; ++i) {
    const DRect r = m_layout.SlotRect(i);
    if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return i;
  }
  return -1;
}

// Parameter 1 carries the time; `play` picks the action that also starts playback.
void CVideoLocatorDialog::PostLocate(const SAMPLE64& time, bool play) {
  Ptr<Action> a = CreateAction(play ? kLocateThenPlayAction : kLocateAction);
  if (!a || a->GetArguments() == nullptr) return;
  a->GetArguments()->SetParam1(time);
  a->GetArguments()->SetParam2(0);
  Actions::GetInstance().Dispatch(a);
}

void CVideoLocatorDialog::RemoveSlotLocator(int slot) {
  const Ptr<VideoLocator> locator = SlotLocator(slot);
  // This check also proves the slot to be within m_slots, which the write at the end depends on.
  if (!locator) return;
  if (m_engine != nullptr) {
    // The undo step is made before the engine's list changes.
    m_engine->CreateUndo(kLocatorUndo);
    m_engine->RemoveLocator(Ptr<Locator>(locator));
  }
  m_slots[std::size_t(slot)] = Ptr<VideoLocator>();
}

// Handles a click on a visible place. A left click on a used place locates to it, a double click
// also plays; a click on an empty place, or a right click on any, stores the current time there.
bool CVideoLocatorDialog::CheckVideoLocatorPressed(int index, bool right, bool doubleClick) {
  LogMessage("entered CheckVideoLocatorPressed");
  if (index < 0) return false;
  LogMessage("video locator %d was pressed", index);
  const int slot = m_first + index;
  const Ptr<VideoLocator> locator = SlotLocator(slot);
  if ((locator && !right) || (locator && doubleClick)) {
    // With this setting non-zero, a single click plays as well.
    const bool vastrel = ConfigProfile().GetProfileInt(u"Video", u"Vastrel", 0) != 0;
    PostLocate(locator->GetTime(), doubleClick || vastrel);
    return true;
  }
  // A right click on a used place replaces its locator; on an empty place this call does nothing.
  RemoveSlotLocator(slot);
  StoreLocatorAt(index, Now());
  return true;
}

// Puts a new locator in a visible place, in the engine and in m_slots. It does not remove one
// already there, so callers clear the slot first or pick an empty one.
void CVideoLocatorDialog::StoreLocatorAt(int index, const SAMPLE64& time) {
  const int slot = m_first + index;
  if (slot < 0) return;
  Ptr<VideoLocator> locator(new VideoLocator());
  locator->SetTime(time);
  locator->SetSlot(slot);
  char16_t name[Locator::kNameLength] = {};
  const std::u16string text = plat::NarrowToUtf16(("Video Locator #" + std::to_string(slot)).c_str());
  // One character less than the buffer is copied at most, so the zero at its end survives.
  std::copy_n(text.begin(), std::min<std::size_t>(text.size(), Locator::kNameLength - 1), name);
  locator->SetName(name);
  if (m_engine != nullptr) {
    m_engine->CreateUndo(kLocatorUndo);
    m_engine->AddLocator(Ptr<Locator>(locator), false);
    RequestDisplayUpdate(1, false);
  }
  GrowSlots(slot + 1);
  m_slots[std::size_t(slot)] = locator;
  ShowSlot(index);
}

void CVideoLocatorDialog::AddVideoLocator(const SAMPLE64& time) {
  const bool visible = Widget() != nullptr && Widget()->isVisible() && m_layout.count > 0;
  // While the strip is not showing, the locator goes to the engine alone and no slot is chosen
  // here.
  if (!visible) {
    Ptr<VideoLocator> locator(new VideoLocator());
    locator->SetTime(time);
    if (m_engine != nullptr) {
      m_engine->CreateUndo(kLocatorUndo);
      m_engine->AddLocator(Ptr<Locator>(locator), false);
      RequestDisplayUpdate(1, false);
    }
    return;
  }
  // New locators go after the last used slot; gaps further up are not filled.
  const int target = HighestUsedSlot() + 1;
  if (target < m_first || target >= m_first + m_layout.count) {
    const int across = std::max(m_layout.across, 1);
    // Puts the target in the last visible row with the view starting on a whole row. For target 30
    // with 4 across and 3 rows: 30 - 8 - 2 = 20, so slots 20 to 31 are shown.
    m_first = std::max(target - across * (m_layout.rows - 1) - target % across, 0);
    SetupLocators();
  }
  StoreLocatorAt(target - m_first, time);
}

// The press is only recorded. What it means is settled later: a move past the drag distance makes
// it a drag, a release makes it a click.
void CVideoLocatorDialog::OnLButtonDown(int x, int y) {
  m_pressed = true;
  m_pressX = x;
  m_pressY = y;
  m_pressIndex = SlotAt(x, y);
}

void CVideoLocatorDialog::OnLButtonDblClk(int x, int y) {
  const int index = SlotAt(x, y);
  if (index < 0) return;
  CheckVideoLocatorPressed(index, false, true);
  // Another release follows the double click; unless ignored, it would count as a single click and
  // locate once more.
  m_ignoreRelease = true;
}

void CVideoLocatorDialog::StartNewLocatorDrag(int x, int y, const SAMPLE64& time) {
  // The grab keeps moves and the release coming when the pointer leaves the strip; DropLocator
  // ends it.
  if (Widget()) Widget()->grabMouse();
  // The time is fixed when the drag starts, and the drop stores this one even if playback has
  // moved on.
  m_dragTime = time;
  PixelImage picture;
  Thumbnail(time, picture);
  m_dragTexture.Release();
  m_dragTexture.CreateTexture(Stretch(picture, m_layout.width, m_layout.height));
  // Subtracting the halves keeps odd sizes exact: a width of 81 runs from x - 40 to x + 41.
  m_dragRect = DRect{x - m_layout.width / 2, y - m_layout.height / 2, x + m_layout.width - m_layout.width / 2,
                     y + m_layout.height - m_layout.height / 2};
  m_dragging = true;
  // A source slot of -1 tells DropLocator that this locator did not come from the strip.
  m_sourceIndex = -1;
  m_sourceSlot = -1;
  m_sourceEmpty = false;
}

// Does one of three things while the left button is held: carries on a running drag, starts one
// for a pending new locator, or turns a recorded press into a drag of its slot.
void CVideoLocatorDialog::OnMouseMove(int x, int y, bool leftHeld) {
  if (!leftHeld) return;
  const DRect rect = GetRect();
  const int W = rect.Width(), H = rect.Height();
  if (m_dragging) {
    // The top and bottom twentieths scroll the strip: with a height of 400, y below 20 scrolls up
    // and y from 380 scrolls down. The timer keeps this going while the mouse stands still.
    const int zone = int(0.05 * H);
    auto* input = static_cast<LocatorStripInput*>(m_input.get());
    m_scrollDirection = y < zone ? -1 : y >= H - zone ? +1 : 0;
    if (input) m_scrollDirection != 0 ? input->StartTimer() : input->StopTimer();
    const int w = m_dragRect.Width(), h = m_dragRect.Height();
    // The picture is centred on the pointer but kept inside the panel. The max() calls keep the
    // upper limit from falling below 0, which std::clamp needs, when the picture is larger than
    // the panel.
    const int left = std::clamp(x - w / 2, 0, std::max(W - w, 0)), top = std::clamp(y - h / 2, 0, std::max(H - h, 0));
    m_dragRect = DRect{left, top, left + w, top + h};
    // The lose zone is the button column plus 10 pixels: at a width of 400 and a column of 0.15 it
    // begins at x = 330.
    m_loseMode = x >= W - W * m_buttonColumn - 10;
    SetRedrawNeeded();
    return;
  }
  if (m_dropPending) {
    StartNewLocatorDrag(x, y, Now());
    return;
  }
  if (!m_pressed || m_pressIndex < 0) return;
  // Up to kDragDistance on both axes the gesture remains a click.
  if (std::abs(x - m_pressX) <= kDragDistance && std::abs(y - m_pressY) <= kDragDistance) return;
  m_sourceIndex = m_pressIndex;
  // The absolute slot is remembered, so the source stays known when the strip scrolls during the
  // drag.
  m_sourceSlot = m_first + m_pressIndex;
  const Ptr<VideoLocator> locator = SlotLocator(m_sourceSlot);
  // An empty place can be dragged too; dropping it on another slot clears that slot.
  m_sourceEmpty = !locator;
  if (locator) m_dragTime = locator->GetTime();
  if (Widget()) Widget()->grabMouse();
  m_dragTexture.Release();
  if (m_sourceIndex >= int(m_slotTextures.size()) || !m_slotTextures[std::size_t(m_sourceIndex)].Surface()) {
    LogMessage("CVideoLocatorDialog::OnMouseMove - Failed to get buttons texture");
    return;
  }
  if (!m_dragTexture.CreateTexture(m_layout.width, m_layout.height, false, 0)) {
    LogMessage("CVideoLocatorDialog::OnMouseMove - Failed to create locatorTexture");
    return;
  }
  // The drag gets its own copy, because scrolling redraws the slot textures.
  m_dragTexture.BltTexture(m_slotTextures[std::size_t(m_sourceIndex)], DRect{0, 0, m_layout.width, m_layout.height},
                           DRect{0, 0, m_layout.width, m_layout.height}, 1, 0.f, 0xFFFFFFFF);
  m_dragRect = m_layout.SlotRect(m_sourceIndex);
  m_dragging = true;
}

void CVideoLocatorDialog::OnScrollTimer() {
  if (m_dragging && m_scrollDirection != 0) ScrollBy(m_scrollDirection);
}

void CVideoLocatorDialog::OnButtonUp(int x, int y, bool right) {
  m_pressed = false;
  // A left release during a drag is a drop and does not count as a click.
  if (m_dragging && !right) {
    DropLocator(x, y);
    return;
  }
  if (m_ignoreRelease) {
    m_ignoreRelease = false;
    return;
  }
  const int index = SlotAt(x, y);
  if (index >= 0) CheckVideoLocatorPressed(index, right, false);
}

void CVideoLocatorDialog::DropLocator(int x, int y) {
  m_dragging = false;
  if (Widget()) Widget()->releaseMouse();
  if (m_input) static_cast<LocatorStripInput*>(m_input.get())->StopTimer();
  // Slots start at 0, so a negative source marks a new locator.
  const bool fromStrip = m_sourceSlot >= 0;
  if (m_loseMode) {
    m_loseMode = false;
    // In the lose zone only a locator taken from the strip is removed; a new one is just not
    // stored.
    if (fromStrip && !m_sourceEmpty) {
      RemoveSlotLocator(m_sourceSlot);
      if (m_sourceSlot >= m_first) ShowSlot(m_sourceSlot - m_first);
    }
    SetRedrawNeeded();
    return;
  }
  const int target = SlotAt(x, y);
  if (target >= 0) {
    const int targetSlot = m_first + target;
    if (fromStrip && m_sourceEmpty) {
      // An empty source leaves the target empty, and dropping it on its own slot removes nothing.
      if (targetSlot != m_sourceSlot) RemoveSlotLocator(targetSlot);
      ShowSlot(target);
    } else if (fromStrip && targetSlot == m_sourceSlot) {
      // Dropped where it came from.
    } else {
      RemoveSlotLocator(targetSlot);
      // A move stores a new locator with the old time and a name made from the target slot, then
      // removes the old one.
      StoreLocatorAt(target, m_dragTime);
      if (!fromStrip) {
        m_dropPending = false;
      } else {
        RemoveSlotLocator(m_sourceSlot);
        // The strip may have scrolled since the drag began: source slot 2 with m_first at 8 gives
        // -6, which is out of view and needs no redraw.
        const int visible = m_sourceSlot - m_first;
        if (visible >= 0 && visible < m_layout.count) ShowSlot(visible);
      }
    }
  }
  m_dropPending = false;
  m_sourceSlot = m_sourceIndex = -1;
  SetRedrawNeeded();
}

void CVideoLocatorDialog::UpdateAtTime(double time) {
  // The frame is skipped, not delayed, while another thread rebuilds the strip. A recursive mutex
  // lets its own thread in again, so m_drawingEnabled also has to be checked for a rebuild on this
  // thread.
  std::unique_lock<std::recursive_mutex> hold(m_drawLock, std::try_to_lock);
  if (!hold.owns_lock() || !m_drawingEnabled) return;
  const bool dragging = m_dragging;
  // During a drag the panel is redrawn for each frame, which wipes the dragged picture from its
  // last position.
  if (dragging) SetRedrawNeeded();
  SkinnedPanel::UpdateAtTime(time);
  if (!dragging || !HasWindow()) return;
  const DRect rect = GetRect();
  // m_dragRect is relative to the panel and the target is not, so the panel's position is added: a
  // panel at 100 and a drag at 30 give 130.
  const DRect drag{rect.left + m_dragRect.left, rect.top + m_dragRect.top, rect.left + m_dragRect.right,
                   rect.top + m_dragRect.bottom};
  std::lock_guard<std::recursive_mutex> child(m_childLock);
  if (m_loseMode && m_loseTexture.Surface()) {
    // The lose picture takes 60 percent of the tile's width, set against its right edge: 60 pixels
    // for a tile of 100.
    const int w = int(m_layout.width * 0.6);
    m_target.BltTexture(m_loseTexture, DRect{drag.right - w, drag.top, drag.right, drag.top + m_layout.height},
                        DRect{0, 0, m_loseTexture.Width(), m_loseTexture.Height()}, 2, 0.f, 0xAAFFFFFF);
  } else if (m_dragTexture.Surface()) {
    m_target.BltTexture(m_dragTexture, drag, DRect{0, 0, m_dragTexture.Width(), m_dragTexture.Height()}, 2, 0.f,
                        0xAAFFFFFF);
  }
}
