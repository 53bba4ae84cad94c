/*
 * Opens, toggles and destroys the diagnostic windows, holding each in a QPointer that turns null
 * by itself when Qt deletes the window. Except for the jog diagnostics, the windows are created
 * with WA_DeleteOnClose, so closing one by hand empties its pointer and the next toggle starts
 * afresh. The toggles differ in their test: some ask whether the window is visible, others only
 * whether it exists. Everything still open is taken down by the destructor.
 */
#include "gui/dialogs/DiagnosticWindows.h"

#include "gui/dialogs/CCacheDisplayDlg.h"
#include "gui/dialogs/CJogWheelDiagnostics.h"
#include "gui/dialogs/CSetupDebug.h"
#include "gui/dialogs/CSmallView.h"
#include "gui/dialogs/CTestFaderDlg.h"
#include "gui/dialogs/PemrickDialog.h"
#include "gui/dialogs/SetupVuvevedUvide.h"
#include "video/DiskCache.h"

namespace {

template <typename Window>
void TakeDown(QPointer<Window>& window) {
  // The delete follows close() because WA_DeleteOnClose only schedules the deletion for the event
  // loop. Deleting here makes the window gone on return, so a replacement can be created at once;
  // Qt drops the pending deletion with the object.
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
  TakeDown(m_pemrick);
  TakeDown(m_testFaders);
}

CSetupDebug* DiagnosticWindows::DebugFlags() const { return m_debugFlags; }
CCacheDisplayDlg* DiagnosticWindows::CacheStatus() const { return m_cacheStatus; }
SetupVuvevedUvide* DiagnosticWindows::DiskCaches() const { return m_diskCaches; }
CSmallView* DiagnosticWindows::ProjectOverview() const { return m_overview; }
CJogWheelDiagnostics* DiagnosticWindows::JoggingTimes() const { return m_jogging; }
PemrickDialog* DiagnosticWindows::Pemrick() const { return m_pemrick; }
CTestFaderDlg* DiagnosticWindows::TestFaders() const { return m_testFaders; }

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
  // Reached with no window or with a hidden one, which still fills the pointer and has to go
  // before a new one takes its place.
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
  // Without WA_DeleteOnClose a close only hides this window, so the same object is shown again by
  // the next call.
  if (!m_jogging) m_jogging = new CJogWheelDiagnostics(m_parent);
  m_jogging->CreateFromTemplate(m_parent);
  m_jogging->raise();
}

void DiagnosticWindows::TogglePemrick(std::function<void(int)> post) {
  // OK and Cancel only hide the panel: a hidden one is made again.
  const bool shown = m_pemrick && m_pemrick->isVisible();
  TakeDown(m_pemrick);
  if (shown) return;
  m_pemrick = new PemrickDialog(m_parent);
  m_pemrick->setAttribute(Qt::WA_DeleteOnClose);
  m_pemrick->SetCommandPoster(std::move(post));
  m_pemrick->CreateFromTemplate(m_parent);
}

bool DiagnosticWindows::PressDiagnosticsKey(int64_t nowMs, std::function<void(int)> post) {
  // Compares with the press before the previous one, then shifts the history by one. Presses at
  // 1000, 1200 and 1400 ms toggle on the third, as 1400 - 1000 is below 500; at 1000, 1300 and
  // 1500 the difference is exactly 500 and nothing happens. Zero stands for "no press yet".
  const bool third = m_olderPress != 0 && nowMs - m_olderPress < kDiagnosticsKeyMs;
  m_olderPress = m_previousPress;
  m_previousPress = nowMs;
  if (!third) return false;
  TogglePemrick(std::move(post));
  return true;
}

void DiagnosticWindows::ToggleTestFaders() {
  const bool shown = m_testFaders && m_testFaders->isVisible();
  TakeDown(m_testFaders);
  if (shown) return;
  m_testFaders = new CTestFaderDlg(m_parent);
  m_testFaders->setAttribute(Qt::WA_DeleteOnClose);
  m_testFaders->CreateFromTemplate(m_parent);
}
