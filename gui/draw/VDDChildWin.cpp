#include "gui/draw/VDDChildWin.h"

#include <atomic>

#include "base/Log.h"

namespace {
std::atomic<const ChildWindowOps*> g_ops{nullptr};
}  // namespace

void SetChildWindowOps(const ChildWindowOps* ops) { g_ops = ops; }

VDDChildWin::VDDChildWin() = default;

bool VDDChildWin::Create(QWidget* parent, bool popup, bool doubleClicks) {
  const ChildWindowOps* ops = g_ops.load();
  if (parent == nullptr || ops == nullptr || ops->create == nullptr) {
    LogMessage("VDDChildWin:Create - Invalid parameter passed in");
    return false;
  }
  DestroyWindow();
  m_parent = parent;
  QWidget* widget = ops->create(*this, parent, popup, doubleClicks);
  std::lock_guard<std::recursive_mutex> hold(m_childLock);
  m_widget = widget;
  m_hasWindow = widget != nullptr;
  return m_hasWindow;
}

VDDChildWin::~VDDChildWin() {
  DestroyWindow();
  std::lock_guard<std::recursive_mutex> hold(m_childLock);
  m_target.ReleaseSurface();
  m_device = nullptr;
}

void VDDChildWin::DestroyWindow() {
  QWidget* widget = nullptr;
  {
    std::lock_guard<std::recursive_mutex> hold(m_childLock);
    m_hasWindow = false;
    widget = m_widget;
    m_widget = nullptr;
  }
  const ChildWindowOps* ops = g_ops.load();
  if (widget && ops && ops->destroy) ops->destroy(widget);
}

void VDDChildWin::MoveWindow(const DRect& rect) {
  {
    std::lock_guard<std::recursive_mutex> hold(m_childLock);
    m_rect = rect;
  }
  const ChildWindowOps* ops = g_ops.load();
  if (m_widget && ops && ops->move) ops->move(m_widget, rect);
}

bool VDDChildWin::HasWindow() const {
  std::lock_guard<std::recursive_mutex> hold(m_childLock);
  return m_hasWindow;
}

void VDDChildWin::SetHasWindow(bool has) {
  std::lock_guard<std::recursive_mutex> hold(m_childLock);
  m_hasWindow = has;
}

DRect VDDChildWin::GetRect() const {
  std::lock_guard<std::recursive_mutex> hold(m_childLock);
  return m_rect;
}

Ptr<CAccelDrawing> VDDChildWin::Device() const {
  std::lock_guard<std::recursive_mutex> hold(m_childLock);
  return m_device;
}

void VDDChildWin::PauseDrawing(bool) { LogMessage("PauseDrawing - Not implemented in child member"); }

bool VDDChildWin::CreateSurfaces(Ptr<CAccelDrawing> device, DSurface* backSurface) {
  if (!device || !backSurface || !backSurface->IsCreated()) {
    LogMessage("VDDChildWin::CreateSurfaces - Invalid parameter passed in");
    return false;
  }
  std::lock_guard<std::recursive_mutex> hold(m_childLock);
  m_device = device;
  m_target = *backSurface;
  return true;
}
