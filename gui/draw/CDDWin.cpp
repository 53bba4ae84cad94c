/*
 * Runs the display: it keeps a back and a primary surface of the desktop's size, the drawing
 * device, the child windows and the popups laid over the frame. A one-shot timer drives the loop;
 * DrawerProcess presents the back surface, arms the next call, then draws the next picture into
 * the back, so a picture shows one call after it is drawn. Separate locks guard the frame, the
 * device pointer, the surfaces, the popups, the children and the timer state. Changing the mode or
 * closing stops the loop before the surfaces go, and a lost surface leads through the restore hook
 * to RestoreSurfaces.
 */
#include "gui/draw/CDDWin.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/Clock.h"
#include "base/Log.h"
#include "base/SystemInformation.h"
#include "platform/WinText.h"
#include "gui/draw/CAccelDrawing_DirectX7.h"
#include "gui/draw/VDDChildWin.h"

namespace {

std::atomic<CDDWin*> g_ddwin{nullptr};
constexpr int kTotalVideoMemory = 512 * 1024 * 1024;  // the software display's memory

// Installed by OnCreate as the hook for lost surfaces. True means that the primary is still lost
// after the attempt, not that restoring worked; with no window there is nothing to restore and the
// answer is false.
bool RestoreHook() {
  CDDWin* win = g_ddwin.load();
  if (win == nullptr) return false;
  win->RestoreSurfaces();
  return IsSurfaceLost(win->PrimarySurface());
}

bool CommandLineHas(const char* word) {
  std::FILE* f = std::fopen("/proc/self/cmdline", "rb");
  if (!f) return false;
  char buffer[8192];
  const size_t n = std::fread(buffer, 1, sizeof buffer - 1, f);
  std::fclose(f);
  // The arguments lie one after another, each ended by a zero byte: for "app", "-Laptop" the first
  // has length 3, so the next starts at 4. The match is by substring, so a longer argument that
  // contains the word counts too.
  for (size_t i = 0; i < n;) {
    const char* arg = buffer + i;
    const size_t len = strnlen(arg, n - i);
    if (std::strstr(arg, word)) return true;
    i += len + 1;
  }
  return false;
}

}  // namespace

CDDWin::CDDWin(FrameLoopServices& services) : m_services(services) {
  // The timer margin follows the processor's clock when the processor is known.
  const CPUDetailsRecord& cpu = GetCPUDetails();
  // The margin in milliseconds is taken off each frame's delay: 1 above 1000 MHz, otherwise 2. An
  // unknown processor leaves the member's own default.
  if (cpu.initialised) m_timerMargin = cpu.clockMHz > 1000 ? 1 : 2;
  m_children.reserve(kChildGrowth);
  g_ddwin = this;
}

CDDWin::~CDDWin() {
  // Waits for a running frame and cancels the pending timer first, since the timer carries this
  // object's address.
  StopDrawThread();
  CDDWin* self = this;
  // Clears the global pointer and the hook only if they still belong to this window; a window
  // constructed later has replaced the pointer and keeps both.
  if (g_ddwin.compare_exchange_strong(self, nullptr)) SetRestoreAllSurfacesHook(nullptr);
}

CDDWin* CDDWin::GetDDWin() { return g_ddwin.load(); }

int64_t CDDWin::Counter() const { return CurrentClock().Counter(); }

// Raw counter ticks, not seconds: DrawScene gets this value, while the frame intervals are
// multiplied by m_secondsPerTick.
double CDDWin::GetCurrentTime() { return static_cast<double>(Counter()); }

// ---- creation ----

int CDDWin::OnCreate() {
  // One driver: the software display of this machine.
  m_drivers.clear();
  m_drivers.push_back(Driver{false, "Software display", "display"});
  m_selectedDriver = SelectDriver();
  if (m_selectedDriver < 0) {
    LogMessage("No DirectDraw driver selected\n");
    return -1;
  }
  // The list holds one driver, so 0 is the only index that gets past this check and the one above.
  if (m_selectedDriver > static_cast<int>(m_drivers.size()) - 1) {
    if (m_view) m_view->ShowMessageBox("Invalid DirectDraw driver selected\n");
    return -1;
  }
  if (!CreateDirectDraw(m_selectedDriver)) return -1;
  LogMessage("\n-------------------------------------------");
  LogMessage("Video Card: %s", m_drivers[m_selectedDriver].description.c_str());
  LogMessage("-------------------------------------------\n");
  if (!CheckCardSupports3DAcceleration()) LogMessage("\nWARNING: video card does not support 3D acceleration");
  LogMessage("Available video card memory = %d", GetTotalVideoMemory());
  // Either branch makes the surfaces, the device and the custom surfaces, in that order; a failure
  // in one of them ends creation with -1.
  if (m_windowed) {
    if (!InitialiseWindowScreen()) {
      LogMessage("CDDWin::OnCreate - InitialiseWindowScreen() failed");
      return -1;
    }
  } else if (!InitialiseFullScreen()) {
    LogMessage("CDDWin::OnCreate - InitialiseFullScreen() failed");
    return -1;
  }
  const int64_t frequency = CurrentClock().CounterFrequency();
  // ExitWithDirectDrawError ends the process, so the division below is reached only with a
  // positive frequency.
  if (frequency <= 0) {
    LogMessage("CDDWin::StartDrawThead - QueryPerformanceFrequency failed\n");
    ExitWithDirectDrawError("Failed to retrieve frequency of timer");
  }
  m_secondsPerTick = 1.0 / static_cast<double>(frequency);
  m_lastFrameCounter = Counter();
  // Set only once the surfaces exist, and before the loop starts, so that the first frame can
  // already have a lost surface restored.
  SetRestoreAllSurfacesHook(&RestoreHook);
  if (m_usesFrameLoop) StartDrawThead();
  return 0;
}

// Also called by ChangeWindowMode, because DestroyObjects clears m_directDraw and the memory
// queries fail until it is set again.
bool CDDWin::CreateDirectDraw(int driver) {
  if (driver < 0 || driver >= static_cast<int>(m_drivers.size())) {
    LogMessage("CDDWin::CreateDirectDraw - Failed to create direct draw object");
    if (m_view)
      m_view->ShowMessageBox(
          "DirectDraw7 interface not supported\nA minimum of DirectX 7.0 is required to run this Application.");
    return false;
  }
  m_directDraw = true;
  CRGB_Functions::SetDirectDraw(true);
  return true;
}

bool CDDWin::CheckCardSupports3DAcceleration() { return m_directDraw; }

int CDDWin::GetTotalVideoMemory() {
  if (!m_directDraw) {
    LogMessage("CDDWin::GetTotalVideoMemory - Error: retrieving hardware capabilities\n");
    return -1;
  }
  return kTotalVideoMemory;
}

int CDDWin::PrintFreeVideoMemory() {
  if (!m_directDraw) {
    LogMessage("PrintFreeVideoMemory - Error: retrieving hardware capabilities\n");
    return -1;
  }
  // Counts the two desktop-sized surfaces at 4 bytes a pixel: for 1920x1200 that is 18,432,000
  // bytes, which leaves 518,438,912. The 64-bit product keeps a large desktop from overflowing,
  // and the result does not go below 0.
  const int64_t used = 2LL * m_desktop.Width() * m_desktop.Height() * 4;
  return static_cast<int>(std::max<int64_t>(0, kTotalVideoMemory - used));
}

void CDDWin::EnumerateDisplayModes() {
  // No display-mode change here: the modes are the screen's own.
  m_modeCount = 0;
  const DRect screen = m_view ? m_view->ScreenRect() : DRect{0, 0, 1920, 1200};
  const int depth = m_view ? m_view->ScreenDepth() : 32;
  m_modes[m_modeCount++] = Mode{screen.Width(), screen.Height(), depth};
  // Smallest area first, and for equal areas fewest bits first; the widths are widened before
  // multiplying so that the area cannot overflow an int.
  std::sort(m_modes.begin(), m_modes.begin() + m_modeCount, [](const Mode& a, const Mode& b) {
    const int64_t areaA = int64_t(a.width) * a.height, areaB = int64_t(b.width) * b.height;
    return areaA != areaB ? areaA < areaB : a.bits < b.bits;
  });
}

bool CDDWin::GetDisplayModeDetails(int index, int& width, int& height, int& bits) const {
  if (index < 0 || index >= m_modeCount) return false;
  width = m_modes[index].width;
  height = m_modes[index].height;
  bits = m_modes[index].bits;
  return true;
}

bool CDDWin::InitialiseFullScreen() {
  EnumerateDisplayModes();
  if (!m_fullScreenLogged) {
    LogMessage("CDDWin::InitialiseFullScreen - no exclusive mode or display-mode change on this system: full screen "
               "is a full-screen window at the screen's own mode");
    m_fullScreenLogged = true;
  }
  const DRect screen = m_view ? m_view->ScreenRect() : DRect{0, 0, 1920, 1200};
  {
    std::lock_guard<std::mutex> hold(m_frontLock);
    m_windowArea = screen;
  }
  // The mode index refers to the table just filled, so EnumerateDisplayModes has to run before the
  // choice.
  if (!ActivateDisplayMode(SelectFullScreenMode())) {
    LogMessage("CDDWin::InitialiseFullScreen - ActivateDisplayMode failed\n");
    return false;
  }
  return true;
}

bool CDDWin::ActivateDisplayMode(int mode) {
  // Drawing stays off when this returns, even on success: ChangeWindowMode turns it on afterwards,
  // as does OnSize for a window that is neither minimised nor hidden.
  m_drawingEnabled = false;
  if (mode < 0 || mode >= m_modeCount) return false;
  const Mode& m = m_modes[mode];
  {
    std::lock_guard<std::mutex> hold(m_frontLock);
    m_windowArea = DRect{0, 0, m.width, m.height};
  }
  m_desktop = DRect{0, 0, m.width, m.height};
  m_currentMode = mode;
  LogMessage("------------------- %dx%dx%d ----------------------\n", m.width, m.height, m.bits);
  int refresh = m_view ? m_view->ScreenRefreshRate() : 60;
  // A limit of 0 means none. A 144 Hz screen with a limit of 60 runs at 60, and a screen that
  // reports no rate is taken as 60.
  if (m_refreshLimit > 0 && m_refreshLimit < refresh) refresh = m_refreshLimit;
  m_refreshRate = refresh > 0 ? refresh : 60;
  StorePixelFormatData(32, 0x00FF0000, 0x0000FF00, 0x000000FF);
  if (!CreateFlippingSurfaces()) {
    LogMessage("CDDWin::ActivateDisplayMode -  CreateFlippingSurfaces() failed");
    return false;
  }
  StorePixelFormatData(32, 0x00FF0000, 0x0000FF00, 0x000000FF);
  // The device is built on m_back, so the flipping surfaces must exist by now;
  // CreateCustomSurfaces comes last, when both are there.
  if (!CreateDevice(false)) return false;
  if (!CreateCustomSurfaces()) {
    LogMessage("CreateCustomSurfaces() failed\n");
    return false;
  }
  return true;
}

bool CDDWin::InitialiseWindowScreen() {
  EnumerateDisplayModes();
  int refresh = m_view ? m_view->ScreenRefreshRate() : 60;
  if (refresh <= 0) refresh = 60;
  if (m_refreshLimit > 0 && m_refreshLimit < refresh) refresh = m_refreshLimit;
  m_refreshRate = refresh;
  if (refresh != 60) LogMessage("The monitor refesh rate is set at %d Hz.", refresh);
  m_desktop = m_view ? m_view->ScreenRect() : DRect{0, 0, 1920, 1200};
  const int depth = m_view ? m_view->ScreenDepth() : 32;
  // The area starts at 0,0 in child mode: a saved rectangle from 100,50 to 900,650 becomes 0,0 to
  // 800,600. Otherwise it is the view's client rectangle, or the saved one when there is no view.
  DRect area = m_childMode ? DRect{0, 0, m_savedRect.Width(), m_savedRect.Height()}
                           : (m_view ? m_view->ClientRect() : m_savedRect);
  {
    std::lock_guard<std::mutex> hold(m_frontLock);
    m_windowArea = area;
  }
  LogMessage("------------------- Windowed Mode %dx%d on a %dx%dx%d screen ---------------\n", area.Width(),
             area.Height(), m_desktop.Width(), m_desktop.Height(), depth);
  StorePixelFormatData(32, 0x00FF0000, 0x0000FF00, 0x000000FF);  // the surfaces are made in it
  if (!CreateFlippingSurfaces()) {
    LogMessage("CDDWin::InitialiseWindowScreen - CreateFlippingSurfaces() failed");
    return false;
  }
  StorePixelFormatData(32, 0x00FF0000, 0x0000FF00, 0x000000FF);
  if (!CreateDevice(true)) return false;
  if (!CreateCustomSurfaces()) {
    LogMessage("CDDWin::InitialiseWindowScreen - CreateCustomSurfaces() failed\n");
    return false;
  }
  return true;
}

// Tries the device kinds from 2 downwards. In a window, kind 1 is tried only when the command line
// asks for it; in full screen it is tried whenever 2 fails.
bool CDDWin::CreateDevice(bool windowed) {
  Ptr<CAccelDrawing_DirectX7> device(new CAccelDrawing_DirectX7(m_back));
  bool made = device->Create(2);
  if (!made) {
    if (windowed) {
      LogMessage("CDDWin::InitialiseWindowScreen - accelDraw failed to create 3D hadware acceleration\n");
      if (CommandLineHas("-Laptop")) {
        LogMessage("CDDWin::InitialiseWindowScreen - attempting to create HAL device");
        made = device->Create(1);
      }
    } else {
      made = device->Create(1);
    }
  }
  // The software device is the one this machine has.
  if (!made) made = device->Create(0);
  if (!made) {
    LogMessage(windowed ? "CDDWin::InitialiseWindowScreen - ********** Failed to setup any 3D acceleration **********"
                        : "In trouble couldn't create accelDraw");
    return false;
  }
  {
    // The pointer is published only after a kind was created, so Device() does not hand out one
    // that is still being tried.
    std::lock_guard<std::mutex> hold(m_deviceMutex);
    m_device = device;
  }
  CRGB_Functions::SetAccelDrawing(device);
  m_back.Fill(0, nullptr);
  return true;
}

// Makes both surfaces as large as the desktop, not the window, so a resize only has to change
// m_windowArea. It also serves a mode change, which is why the old pair goes first; until the new
// pair is in place a present finds no surfaces and returns false.
bool CDDWin::CreateFlippingSurfaces() {
  {
    std::lock_guard<std::mutex> hold(m_frontLock);
    m_back.ReleaseSurface();
    m_primary.ReleaseSurface();
  }
  int width = m_desktop.Width(), height = m_desktop.Height();
  if (width <= 0 || height <= 0) {
    LogMessage("CDDWin::CreateFlippingSurfaces - Failed to create primary surface\n");
    return false;
  }
  DSurface primary, back;
  if (!primary.CreateSurface(width, height, kOffscreen)) {
    LogMessage("CDDWin::CreateFlippingSurfaces - Failed to create primary surface\n");
    return false;
  }
  if (!back.CreateSurface(width, height, kRenderTarget)) {
    LogMessage("CDDWin::CreateFlippingSurfaces - Failed to create backsurface.");
    LogMessage("Total Memory on Video card = %d, Free Memory = %d", GetTotalVideoMemory(), PrintFreeVideoMemory());
    LogMessage("CDDWin::CreateFlippingSurfaces - Will attempt to create backsurface in Video RAM\n");
    // The second attempt asks for a plain offscreen surface in place of a render target; only when
    // that fails too is creation given up.
    if (!back.CreateSurface(width, height, kOffscreen)) {
      LogMessage("CDDWin::CreateFlippingSurfaces - Failed to create backsurface");
      return false;
    }
  }
  primary.Fill(0, nullptr);
  back.Fill(0, nullptr);
  // Both are stored under one lock, so that a present sees either no surfaces or a complete,
  // blackened pair.
  std::lock_guard<std::mutex> hold(m_frontLock);
  m_primary = primary;
  m_back = back;
  return true;
}

bool CDDWin::DestroyObjects() {
  Ptr<CAccelDrawing> device;
  {
    // The member is cleared before the device is released: from here on Device() answers null, and
    // only callers that fetched the pointer earlier still hold the old device.
    std::lock_guard<std::mutex> hold(m_deviceMutex);
    device = m_device;
    m_device = nullptr;
  }
  if (device) {
    // A released device refuses every call; its holders get the new one through
    // CreateSurfaces before drawing resumes.
    device->LockDevice();
    device->ReleaseDevice();
    device->UnlockDevice();
    if (CRGB_Functions::GetAccelDrawing() == device) CRGB_Functions::SetAccelDrawing(nullptr);
  }
  {
    // Taken after the device lock is given back. The frame loop should be stopped by now, as
    // OnDestroy and ChangeWindowMode see to.
    std::lock_guard<std::mutex> hold(m_frontLock);
    m_back.ReleaseSurface();
    m_primary.ReleaseSurface();
  }
  m_directDraw = false;
  return true;
}

void CDDWin::OnDestroy() {
  LogMessage("CDDWin::OnDestroy\n");
  StopDrawThread();
  if (!DestroyObjects()) LogMessage("CDDWin::OnDestroy - DestroyObjects() returned false");
  m_drivers.clear();
  LogMessage("\nCDDWin - Finished OnDestroy\n");
}

void CDDWin::OnSize(uint32_t type, int width, int height) {
  // Switching drawing off lets the loop lapse at its next call, and switching it on here does not
  // arm it again; OnActivateApp does that.
  m_drawingEnabled = !(type == 1 /*minimised*/ || type == 4 /*hidden*/);
  // A full-screen or child window keeps the area it was given, and an empty size is ignored, so
  // the last usable area stays.
  if (m_drawingEnabled && m_windowed && !m_childMode && width > 0 && height > 0) {
    std::lock_guard<std::mutex> hold(m_frontLock);
    m_windowArea = DRect{0, 0, width, height};
  }
}

void CDDWin::OnActivateApp(bool active) {
  LogMessage("OnActivateApp\n");
  if (!active || !m_primary.IsCreated() || !m_drawingEnabled) return;
  LogMessage("\n\nAbout to call RestoreSurfaces.\n");
  // RestoreSurfaces answers whether drawing is enabled. The loop is restarted only if it has
  // lapsed, since a second chain of timers must not run beside the first.
  if (RestoreSurfaces() && m_usesFrameLoop && !IsLoopArmed()) RestartDrawThread(false);
}

// Takes everything down and builds it again in the other mode. The order matters: the loop stops
// before its surfaces go, and the view changes its window before the new area is measured. On
// failure it returns false with drawing off and the loop stopped.
bool CDDWin::ChangeWindowMode() {
  m_drawingEnabled = false;
  StopDrawThread();
  if (!DestroyObjects()) LogMessage("CDDWin::OnDestroy - DestroyObjects() returned false");
  if (!CreateDirectDraw(m_selectedDriver)) return false;
  m_windowed = !m_windowed;
  if (!m_windowed) {
    if (m_view) m_view->SetFullScreen(true, m_savedRect);
    if (!InitialiseFullScreen()) {
      LogMessage("CDDWin::ChangeWindowMode - InitialiseFullScreen() failed");
      return false;
    }
  } else {
    if (m_view) m_view->SetFullScreen(false, m_savedRect);
    if (!InitialiseWindowScreen()) {
      LogMessage("CDDWin::ChangeWindowMode - InitialiseWindowScreen() failed");
      return false;
    }
  }
  // Has to precede the restart: a loop call that finds drawing off clears its timer and ends the
  // loop.
  m_drawingEnabled = true;
  RestartDrawThread(true);
  return true;
}

// Does not return. It waits for the running frame through StopDrawThread, so it must not be called
// from within a loop call, which would then wait for itself.
void CDDWin::ExitWithDirectDrawError(const std::string& text) {
  StopDrawThread();
  DestroyObjects();
  LogMessage("%s", text.c_str());
  if (m_view) m_view->ShowMessageBox(text);
  std::exit(1);
}

// Fetch the device anew for each use, since a mode change replaces it; the lock covers only the
// copying of the pointer, not the drawing done with it.
Ptr<CAccelDrawing> CDDWin::Device() {
  std::lock_guard<std::mutex> hold(m_deviceMutex);
  return m_device;
}

DRect CDDWin::WindowArea() {
  std::lock_guard<std::mutex> hold(m_frontLock);
  return m_windowArea;
}

// ---- children ----

bool CDDWin::AddChildWindow(VDDChildWin* child) {
  // A child already in the list is accepted without a second entry, so adding twice still needs
  // only one removal.
  if (child == nullptr) {
    LogMessage("CDDWin::AddChildWindow - pChildWindow was not a valid pointer");
    return false;
  }
  std::lock_guard<std::recursive_mutex> hold(m_childListLock);
  if (std::find(m_children.begin(), m_children.end(), child) != m_children.end()) return true;
  // Reuses the first slot emptied by a removal before the list grows: with A, empty, C a new child
  // lands in slot 1.
  auto slot = std::find(m_children.begin(), m_children.end(), nullptr);
  if (slot != m_children.end()) {
    *slot = child;
    return true;
  }
  // Room is added in steps of kChildGrowth, so most additions leave the array where it is.
  if (m_children.size() == m_children.capacity()) m_children.reserve(m_children.size() + kChildGrowth);
  m_children.push_back(child);
  return true;
}

// Empties the slot in place of erasing it, so the children behind it keep their slot numbers. True
// also when the child was not in the list.
bool CDDWin::RemoveChildWindow(VDDChildWin* child) {
  std::lock_guard<std::recursive_mutex> hold(m_childListLock);
  for (VDDChildWin*& slot : m_children)
    if (slot == child) slot = nullptr;
  return true;
}

bool CDDWin::RemoveAllChildWindows() {
  std::lock_guard<std::recursive_mutex> hold(m_childListLock);
  std::fill(m_children.begin(), m_children.end(), nullptr);
  return true;
}

// Counts emptied slots too, so a caller that walks up to this number has to expect null from
// ChildAt.
int CDDWin::ChildSlotCount() {
  std::lock_guard<std::recursive_mutex> hold(m_childListLock);
  return static_cast<int>(m_children.size());
}

VDDChildWin* CDDWin::ChildAt(int slot) {
  std::lock_guard<std::recursive_mutex> hold(m_childListLock);
  return slot >= 0 && slot < static_cast<int>(m_children.size()) ? m_children[slot] : nullptr;
}

void CDDWin::InvalidateChildWindows() {
  std::lock_guard<std::recursive_mutex> hold(m_childListLock);
  for (VDDChildWin* child : m_children)
    if (child && child->HasWindow()) child->SetRedrawNeeded();
}

VDDChildWin* CDDWin::FindChildWindow(const QWidget* widget) {
  std::lock_guard<std::recursive_mutex> hold(m_childListLock);
  for (VDDChildWin* child : m_children)
    if (child && widget && child->Widget() == widget) return child;
  return nullptr;
}

// ---- popups ----

bool CDDWin::SetSurfaceToBlitToFront(const DRect& source, const DRect& destination, const DSurface& surface,
                                     const void* clipWindow) {
  // The source is in the surface's pixels and the destination in screen coordinates;
  // BlitPopUpWindows turns the latter into the window's.
  if (!surface.IsCreated()) return false;
  // The present walks the table under the device lock: adding takes it too.
  Ptr<CAccelDrawing> device = Device();
  if (device) device->LockDevice();
  bool added = false;
  {
    std::lock_guard<std::mutex> hold(m_popupLock);
    for (Popup& p : m_popups) {
      // An entry without a surface is free. The table has a fixed number of them, so adding fails
      // when all are taken.
      if (p.surface) continue;
      p.surface = surface.Surface();
      p.source = source;
      p.destination = destination;
      p.clipWindow = clipWindow;
      added = true;
      break;
    }
  }
  if (device) device->UnlockDevice();
  if (!added) LogMessage("CDDWin::AddPopupWindow - Reached max number of popup windows");
  return added;
}

// Frees the first entry that shows this surface, so one added twice needs two removals. The locks
// are taken in the same order as for adding, device first and popups second, which keeps the two
// from blocking each other.
void CDDWin::RemovePopupWindow(const DSurface& surface) {
  if (!surface.IsCreated()) return;
  Ptr<CAccelDrawing> device = Device();
  if (device) device->LockDevice();
  {
    std::lock_guard<std::mutex> hold(m_popupLock);
    for (Popup& p : m_popups) {
      if (p.surface != surface.Surface()) continue;
      p = Popup{};
      break;
    }
  }
  if (device) device->UnlockDevice();
}

void CDDWin::RemoveAllPopupWindows() {
  Ptr<CAccelDrawing> device = Device();
  if (device) device->LockDevice();
  {
    std::lock_guard<std::mutex> hold(m_popupLock);
    for (Popup& p : m_popups) p = Popup{};
  }
  if (device) device->UnlockDevice();
}

int CDDWin::PopupCount() {
  std::lock_guard<std::mutex> hold(m_popupLock);
  return static_cast<int>(std::count_if(m_popups.begin(), m_popups.end(), [](const Popup& p) { return !!p.surface; }));
}

DXResult CDDWin::BlitPopUpWindows() {
  // Called by the present with the front lock held.
  if (!m_primary.IsCreated()) return 1;
  const DPoint origin = m_view ? m_view->ClientOrigin() : DPoint{};
  std::lock_guard<std::mutex> hold(m_popupLock);
  PixelImage& front = m_primary.Surface()->pixels;
  const DRect area = m_windowArea;
  // Later entries are drawn over earlier ones. A lost surface ends the walk at once, and the
  // caller then has the surfaces restored.
  for (const Popup& p : m_popups) {
    if (!p.surface) continue;
    if (p.surface->lost) return kDDERR_SURFACELOST;
    const PixelImage& src = p.surface->pixels;
    // Screen coordinates to the window's; what falls outside the window is clipped.
    const int dx = p.destination.left - origin.x, dy = p.destination.top - origin.y;
    // Pixels are copied one to one, never stretched, so the smaller of the two sizes counts. With
    // the client origin at 100,50 a popup at 130,90 starts at 30,40 in the window.
    const int w = std::min(p.source.Width(), p.destination.Width());
    const int h = std::min(p.source.Height(), p.destination.Height());
    for (int y = 0; y < h; ++y) {
      const int sy = p.source.top + y, ty = dy + y;
      if (sy < 0 || sy >= src.Height() || ty < area.top || ty >= area.bottom || ty >= front.Height()) continue;
      for (int x = 0; x < w; ++x) {
        const int sx = p.source.left + x, tx = dx + x;
        if (sx < 0 || sx >= src.Width() || tx < area.left || tx >= area.right || tx >= front.Width()) continue;
        front.Line(ty)[tx] = src.Line(sy)[sx];
      }
    }
  }
  return kDD_OK;
}

// ---- the present ----

void CDDWin::BlitArea(const DRect& source, int destLeft, int destTop) {
  // The caller holds m_frontLock and has checked that both surfaces exist.
  PixelImage& from = m_back.Surface()->pixels;
  PixelImage& to = m_primary.Surface()->pixels;
  const int left = std::max(0, source.left), top = std::max(0, source.top);
  // The right edge is held within the source rectangle, the back surface and what the primary has
  // left: 2000 asked of two surfaces 1920 wide gives 1920. The destination is not clipped at its
  // left and top, so neither may be negative.
  const int right = std::min({source.right, from.Width(), to.Width() - destLeft + left});
  const int bottom = std::min({source.bottom, from.Height(), to.Height() - destTop + top});
  if (right <= left || bottom <= top) return;
  for (int y = top; y < bottom; ++y)
    std::memcpy(to.Line(destTop + y - top) + destLeft, from.Line(y) + left, size_t(right - left) * 4);
}

// Copies the back surface to the primary and asks the view to repaint. `presentFailed` may be null
// and is set only for a lost surface; when the surfaces do not exist the result is false, but the
// loop keeps its usual pace.
bool CDDWin::DrawBackSurfaceToPrimarySurface(bool* presentFailed) {
  bool lost = false;
  {
    std::lock_guard<std::mutex> hold(m_frontLock);
    if (!m_back.IsCreated() || !m_primary.IsCreated()) {
      LogMessage("CDDWin::DrawBackSurfaceToPrimarySurface - Is not a valid surface");
      return false;
    }
    if (IsSurfaceLost(m_back) || IsSurfaceLost(m_primary)) {
      LogMessage("DrawBackSurfaceToPrimarySurface - Blit from back surface to primary surface failed");
      lost = true;
    } else if (!m_windowed) {
      BlitArea(DRect{0, 0, m_back.Width(), m_back.Height()}, 0, 0);  // the flip
    } else {
      const DRect area = m_windowArea;
      // The window's area goes over in two bands, the first kBandLines rows and then the rest, if
      // there is any.
      BlitArea(DRect{0, 0, area.Width(), std::min(area.Height(), kBandLines)}, 0, 0);
      if (area.Height() > kBandLines) BlitArea(DRect{0, kBandLines, area.Width(), area.Height()}, 0, kBandLines);
      // Popups go onto the primary after the copy: they lie above the frame, and the back surface
      // stays free of them. The full-screen branch lays none.
      const DXResult popups = BlitPopUpWindows();
      if (popups == kDDERR_SURFACELOST) {
        LogMessage("DrawBackSurfaceToPrimarySurface - BlitPopUpWindows failed due to lost surface");
        lost = true;
      } else if (popups != kDD_OK && popups != 1) {
        LogMessage("DrawBackSurfaceToPrimarySurface - failed in BlitPopUpWindows");
      }
    }
  }
  if (!lost) {
    if (m_view) m_view->PostUpdate();
    return true;
  }
  if (presentFailed) *presentFailed = true;
  // Lost surfaces are restored as the result report does for any blit that finds one
  // (the front lock is free again: restoring takes it); the loop comes back after its
  // back-off.
  ReportDirectXResult(kDDERR_SURFACELOST);
  return false;
}

// Restores the two surfaces, then the depth buffer, then whatever OnSurfacesRestored handles. The
// result says whether drawing is enabled, not whether something was restored. The lock is
// recursive, so the same thread may come in again while restoring.
bool CDDWin::RestoreSurfaces() {
  std::lock_guard<std::recursive_mutex> hold(m_restoreLock);
  // Read before the test, so that a request is used up by this call even when the surfaces are
  // lost anyway.
  const bool requested = TakeFullRestoreRequest();
  if (!IsSurfaceLost(m_primary) && !IsSurfaceLost(m_back) && !requested) return m_drawingEnabled;
  LogMessage("\n----- Restoring Surfaces-----\n");
  {
    // Held only for the surfaces themselves and free again before OnSurfacesRestored runs, because
    // code there that asks for WindowArea would block on it.
    std::lock_guard<std::mutex> front(m_frontLock);
    if (m_primary.IsCreated()) m_primary.RestoreIfLost();
    if (m_back.IsCreated()) m_back.RestoreIfLost();
  }
  if (Ptr<CAccelDrawing> device = Device()) device->RestoreZBuffer();
  OnSurfacesRestored();
  LogMessage("\n----- Finished restoring Surfaces-----\n");
  return m_drawingEnabled;
}

// ---- the frame loop ----

uint32_t CDDWin::FrameDelay() const {
  const int refresh = m_refreshRate.load();
  // Aims a little short of the period, so the call comes before the blank and can wait for it: 60
  // Hz with a margin of 1 gives 15.67, cut to 15 ms. The result is at least 1.
  const double ms = 1000.0 / (refresh > 0 ? refresh : 60) - m_timerMargin;
  return ms > 1 ? static_cast<uint32_t>(ms) : 1u;
}

uint32_t CDDWin::ChooseNextDelay(double elapsed, int scanLine, int lineCount, bool* waitForBlank) const {
  const int refresh = m_refreshRate.load() > 0 ? m_refreshRate.load() : 60;
  const double period = 1.0 / refresh;
  // As unsigned, a negative scan line would count as a huge one and a line count of 0 would wrap;
  // DrawerProcessBody passes at least 0 and 1.
  const unsigned line = static_cast<unsigned>(scanLine), lines = static_cast<unsigned>(lineCount);
  if (waitForBlank) *waitForBlank = false;
  if (line < lines - 1 && elapsed < period + 0.0001) {
    if (waitForBlank && 10 < scanLine && scanLine < lineCount - 50) *waitForBlank = true;
    return FrameDelay();
  }
  // Up to 2 ms late, the next delay is 2 ms shorter to catch up: 13 in place of 15 ms at 60 Hz
  // with a margin of 1.
  if (elapsed < period + 0.002) {
    const double ms = 1000.0 / refresh - m_timerMargin - 2;
    return ms > 1 ? static_cast<uint32_t>(ms) : 1u;
  }
  // Later than that, for instance 30 ms at 60 Hz, the loop comes back soon and finds its pace
  // again from there.
  return 5;
}

void CDDWin::StartDrawThead() {
  uint32_t minMs = 0, maxMs = 0;
  if (!m_services.GetDevCaps(minMs, maxMs)) LogMessage("Error\n");
  // Only a resolution of 1 ms will do. A reported minimum of 0 or 1 gives 1, while a minimum of 10
  // gives 10 and ends the program below.
  uint32_t resolution = std::max<uint32_t>(minMs, 1);
  if (maxMs != 0) resolution = std::min(resolution, maxMs);
  m_timerResolution = resolution;
  if (resolution != 1) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "CDDWin::StartDrawThead - Unable to set to required resolution. Minimum available was %d\n",
                  static_cast<int>(resolution));
    ExitWithDirectDrawError(text);
  }
  {
    std::lock_guard<std::mutex> hold(m_loopMutex);
    // Must be cleared before ArmNext, which arms nothing while a stop is requested.
    m_stopRequested = false;
  }
  m_services.WaitForVerticalBlank(m_refreshRate);
  // Taken right after the blank, so the first interval is measured from a frame boundary.
  m_lastFrameCounter = Counter();
  ArmNext(FrameDelay());
}

void CDDWin::RestartDrawThread(bool afterModeChange) {
  if (!m_usesFrameLoop) return;
  {
    std::lock_guard<std::mutex> hold(m_loopMutex);
    // A pending timer or a running call means that the loop is alive; arming another would start a
    // second chain.
    if (m_timerId != 0 || m_inCall) return;
    m_stopRequested = false;
  }
  (void)afterModeChange;  // the wait before re-arming is the handshake of StopDrawThread
  m_services.WaitForVerticalBlank(m_refreshRate);
  m_lastFrameCounter = Counter();
  ArmNext(FrameDelay());
}

// Ends the loop and returns once no call is running. Drawing stays off afterwards, so whoever
// restarts the loop has to enable it first. Calling this from inside a loop call would wait
// forever.
void CDDWin::StopDrawThread() {
  m_drawingEnabled = false;
  uint32_t id = 0;
  {
    std::unique_lock<std::mutex> hold(m_loopMutex);
    // Set before the wait: the running call still tries to arm its successor, and ArmNext then
    // stores 0.
    m_stopRequested = true;
    m_loopIdle.wait(hold, [this] { return !m_inCall; });
    id = m_timerId;
    m_timerId = 0;
  }
  // Done with the lock free, so a callback that starts just now can take it, see the stop request
  // and return.
  if (id != 0) m_services.Kill(id);
}

bool CDDWin::IsLoopArmed() {
  std::lock_guard<std::mutex> hold(m_loopMutex);
  return m_timerId != 0;
}

void CDDWin::ArmNext(uint32_t delayMs) {
  std::lock_guard<std::mutex> hold(m_loopMutex);
  // The stop request is tested and the timer armed under one lock, so a stop cannot slip in
  // between and miss the new timer.
  m_timerId = m_stopRequested ? 0 : m_services.ArmOneShot(delayMs, &LoopTrampoline, reinterpret_cast<uintptr_t>(this));
}

// As ArmNext, but the delay counts from the given counter value, so time already spent in the
// frame is not added to it.
void CDDWin::ArmNextFrom(int64_t originCounter, uint32_t delayMs) {
  std::lock_guard<std::mutex> hold(m_loopMutex);
  m_timerId = m_stopRequested ? 0
                              : m_services.ArmOneShotFrom(originCounter, delayMs, &LoopTrampoline,
                                                          reinterpret_cast<uintptr_t>(this));
}

void CDDWin::LoopTrampoline(uintptr_t user) { reinterpret_cast<CDDWin*>(user)->DrawerProcess(); }

void CDDWin::DrawerProcess() {
  {
    std::lock_guard<std::mutex> hold(m_loopMutex);
    // A timer that fired as the loop was being stopped ends here, before m_inCall is set, so
    // nobody waits for it.
    if (m_stopRequested) {
      m_timerId = 0;
      return;
    }
    m_inCall = true;
  }
  // Nothing leaves the timer's thread: a failure goes to the GUI thread, which shows it
  // and ends the program when it is fatal.
  try {
    DrawerProcessBody();
  } catch (const DirectXException& e) {
    if (m_view) m_view->ReportThreadFailure(plat::Utf16ToUtf8(e.GetMessage()), e.fatal);
  } catch (const std::exception& e) {
    if (m_view) m_view->ReportThreadFailure(e.what(), false);
  } catch (...) {
    if (m_view) m_view->ReportThreadFailure("an unknown exception in the frame loop", false);
  }
  // Reached after an exception as well, since the handlers above catch everything; without it
  // StopDrawThread would wait forever.
  std::lock_guard<std::mutex> hold(m_loopMutex);
  m_inCall = false;
  m_loopIdle.notify_all();
}

void CDDWin::DrawerProcessBody() {
  // Keeps the loop's frame and DrawFrameNow apart; both write the back surface and
  // m_lastFrameCounter.
  std::lock_guard<std::mutex> frame(m_frameMutex);
  if (!m_drawingEnabled) {
    std::lock_guard<std::mutex> hold(m_loopMutex);
    // The loop lapses here: an id of 0 tells IsLoopArmed and RestartDrawThread that it has to be
    // armed again.
    m_timerId = 0;
    return;
  }
  // While exclusive mode is held elsewhere the loop keeps polling at its normal pace but draws
  // nothing. m_exclusiveModeLost makes each change show up in the log once, not on every call.
  if (m_exclusiveTaken) {
    if (!m_exclusiveModeLost) {
      const std::string stars(68, '*');
      LogMessage("\n\n\n%s", stars.c_str());
      LogMessage("WARNING - Have detected somebody has directdraw exclusive mode DrawerProcess will stop drawing");
      LogMessage("%s", stars.c_str());
      m_exclusiveModeLost = true;
    }
    ArmNext(FrameDelay());
    return;
  }
  if (m_exclusiveModeLost) {
    LogMessage("Who ever had direct draw exclusive mode has released it now.  Time to get back to drawing.\n\n");
    m_exclusiveModeLost = false;
  }
  const int64_t counter = Counter();
  const double elapsed = static_cast<double>(counter - m_lastFrameCounter) * m_secondsPerTick;
  const int lines = std::max(1, m_desktop.Height());
  int scanLine = m_services.GetScanLine(m_refreshRate, lines);
  if (scanLine < 0) scanLine = 0;  // the vertical blank is in progress
  bool waitForBlank = false;
  uint32_t delay = ChooseNextDelay(elapsed, scanLine, lines, &waitForBlank);
  if (waitForBlank) m_services.WaitForVerticalBlank(m_refreshRate);
  // Read again after a possible wait, so the interval runs from blank to blank. The earlier
  // reading served only to choose the delay.
  const int64_t now = Counter();
  const double frameInterval = static_cast<double>(now - m_lastFrameCounter) * m_secondsPerTick;
  m_lastFrameCounter = now;
  double time = 0.0;
  try {
    time = GetCurrentTime();
  } catch (...) {
    LogMessage("DrawerProcess:: Caught an EXCEPTION getting the current time");
    time = 0.0;
  }
  bool presentFailed = false;
  Ptr<CAccelDrawing> device = Device();
  if (device) {
    // The device stays locked for the whole present, which keeps popups from being added or
    // removed meanwhile; the handler gives the lock back before it passes an exception on.
    device->LockDevice();
    try {
      DrawBackSurfaceToPrimarySurface(&presentFailed);
    } catch (...) {
      device->UnlockDevice();
      throw;
    }
    device->UnlockDevice();
  } else {
    DrawBackSurfaceToPrimarySurface(&presentFailed);
  }
  // Half a second of back-off gives lost surfaces time to return, and the drawing below is left
  // out for this call.
  if (presentFailed) delay = 500;
  // The delay counts from the frame's boundary, not from the end of the present: a
  // present of a millisecond or two would otherwise bring an on-time call into the last
  // lines of the raster, where it does not wait for the blank, so that frame comes early
  // and the next one that much late.
  ArmNextFrom(now, delay);
  // Drawing comes after the arming, so an exception from it is reported without ending the loop.
  // What is drawn here waits in the back surface for the next call's present.
  if (!presentFailed) {
    DrawOveraySurfaces(time);
    DrawScene(time);
    DrawTimeDependentObjects(frameInterval, time);
  }
}

// Draws and presents one frame at once, outside the timer. Unlike the loop it draws first and
// presents last, so the new picture shows immediately.
void CDDWin::DrawFrameNow() {
  if (!m_drawingEnabled) return;
  std::lock_guard<std::mutex> frame(m_frameMutex);
  if (m_exclusiveTaken) return;
  double elapsed = static_cast<double>(Counter() - m_lastFrameCounter) * m_secondsPerTick;
  double time = 0.0;
  try {
    time = GetCurrentTime();
  } catch (...) {
    LogMessage("DrawerProcess:: Caught an EXCEPTION getting the current time");
  }
  DrawScene(time);
  if (m_windowed) {
    m_services.WaitForVerticalBlank(m_refreshRate);
    // Measured anew so that it includes the wait; in full screen there is no wait here and the
    // first value stands.
    elapsed = static_cast<double>(Counter() - m_lastFrameCounter) * m_secondsPerTick;
  }
  // Moves the shared frame boundary, so the loop's next call measures its interval from this
  // frame.
  m_lastFrameCounter = Counter();
  try {
    time = GetCurrentTime();
  } catch (...) {
    LogMessage("DrawerProcess:: Caught an EXCEPTION getting the current time");
  }
  DrawTimeDependentObjects(elapsed, time);
  // The null means that no failure is reported back: there is no delay to lengthen here, though a
  // lost surface is still sent to be restored.
  DrawBackSurfaceToPrimarySurface(nullptr);
}
