#include "gui/dialogs/DiagnosticWindows.h"

#include "gui/dialogs/CCacheDisplayDlg.h"
#include "gui/dialogs/CJogWheelDiagnostics.h"
#include "gui/dialogs/CSetupDebug.h"
#include "gui/dialogs/CSmallView.h"
#include "gui/dialogs/SetupVuvevedUvide.h"
#include "video/DiskCache.h"

namespace {

template <typename Window>
void TakeDown(QPointer<Window>& window) {
  if (!window) return;
  window->close();
  delete window.data();
  window = nullptr;
}

}  // namespace

DiagnosticWindows::DiagnosticWindows(QWidget* parent) : m_parent(parent) {}

DiagnosticWindows::~DiagnosticWindows() { CloseAll(); }

void DiagnosticWindows::CloseAll() {
  TakeDown(m_debugFlags);
  TakeDown(m_cacheStatus);
  TakeDown(m_diskCaches);
  TakeDown(m_overview);
  TakeDown(m_jogging);
}

CSetupDebug* DiagnosticWindows::DebugFlags() const { return m_debugFlags; }
CCacheDisplayDlg* DiagnosticWindows::CacheStatus() const { return m_cacheStatus; }
SetupVuvevedUvide* DiagnosticWindows::DiskCaches() const { return m_diskCaches; }
CSmallView* DiagnosticWindows::ProjectOverview() const { return m_overview; }
CJogWheelDiagnostics* DiagnosticWindows::JoggingTimes() const { return m_jogging; }

bool DiagnosticWindows::IsDebugFlagsShown() const { return m_debugFlags && m_debugFlags->isVisible(); }
bool DiagnosticWindows::IsCacheStatusShown() const { return m_cacheStatus && m_cacheStatus->isVisible(); }

bool DiagnosticWindows::AnyDiskCache() {
  return DiskCache::GetDvCache() != nullptr || DiskCache::GetCompressedCache() != nullptr;
}

void DiagnosticWindows::ToggleDebugFlags() {
  if (IsDebugFlagsShown()) {
    TakeDown(m_debugFlags);
    return;
  }
  TakeDown(m_debugFlags);
  m_debugFlags = new CSetupDebug(m_parent);
  m_debugFlags->setAttribute(Qt::WA_DeleteOnClose);
  m_debugFlags->CreateFromTemplate(m_parent);
}

void DiagnosticWindows::ToggleCacheStatus(const Ptr<TrackList>& tracks) {
  if (IsCacheStatusShown()) {
    TakeDown(m_cacheStatus);
    return;
  }
  TakeDown(m_cacheStatus);
  m_cacheStatus = new CCacheDisplayDlg(m_parent);
  m_cacheStatus->setAttribute(Qt::WA_DeleteOnClose);
  m_cacheStatus->SetTracks(tracks);
  m_cacheStatus->CreateFromTemplate(m_parent);
}

void DiagnosticWindows::ToggleDiskCaches(std::function<void()> hide) {
  if (m_diskCaches) {
    TakeDown(m_diskCaches);
    return;
  }
  m_diskCaches = new SetupVuvevedUvide(m_parent);
  m_diskCaches->setAttribute(Qt::WA_DeleteOnClose);
  m_diskCaches->SetHideHandler(std::move(hide));
  m_diskCaches->CreateFromTemplate(m_parent);
}

void DiagnosticWindows::ToggleProjectOverview(EditEngine* edit) {
  if (m_overview) {
    TakeDown(m_overview);
    return;
  }
  m_overview = new CSmallView(m_parent);
  m_overview->setAttribute(Qt::WA_DeleteOnClose);
  m_overview->SetEditEngine(edit);
  m_overview->CreateFromTemplate(m_parent);
}

void DiagnosticWindows::ShowJoggingTimes() {
  if (!m_jogging) m_jogging = new CJogWheelDiagnostics(m_parent);
  m_jogging->CreateFromTemplate(m_parent);
  m_jogging->raise();
}
