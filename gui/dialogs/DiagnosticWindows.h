// The developer windows the main frame opens from its Help menu, one of each at a time:
// the debug flags ("Debug", shown or taken down by visibility), the cache status over
// the open project's tracks ("Cache Status", likewise) and the video disk caches
// ("Vuveveduvide", by existence), and the project overview ("Project Overview", by
// existence), and the jog diagnostics ("Jogging Times", one, made on first use).
#pragma once

#include <QPointer>

#include <cstdint>
#include <functional>

#include "base/Ptr.h"
#include "timeline/model/VTrack.h"

class CCacheDisplayDlg;
class CJogWheelDiagnostics;
class CSetupDebug;
class CSmallView;
class CTestFaderDlg;
class PemrickDialog;
class EditEngine;
class QWidget;
class SetupVuvevedUvide;

class DiagnosticWindows {
 public:
  static constexpr int kCacheStatusCommand = 33943;
  static constexpr int kDiskCachesCommand = 34246;
  static constexpr int kDebugFlagsCommand = 34267;
  static constexpr int kProjectOverviewCommand = 33919;
  static constexpr int kJoggingTimesCommand = 34063;
  static constexpr int kPemrickCommand = 34245, kDiagnosticsKeyCommand = 34065;
  static constexpr int kSoftwareMixerCommand = 33982;
  /// Three presses of the diagnostics key within this time toggle the panel.
  static constexpr int64_t kDiagnosticsKeyMs = 500;

  explicit DiagnosticWindows(QWidget* parent);
  ~DiagnosticWindows();
  DiagnosticWindows(const DiagnosticWindows&) = delete;
  DiagnosticWindows& operator=(const DiagnosticWindows&) = delete;

  /// Closes the window when it shows; otherwise (a hidden one destroyed first) opens a
  /// new one.
  void ToggleDebugFlags();
  void ToggleCacheStatus(const Ptr<TrackList>& tracks);
  /// Destroys the window when it exists, else opens it; "Hide" calls `hide`.
  void ToggleDiskCaches(std::function<void()> hide);
  /// Destroys the overview when it exists, else opens it over the edit engine.
  void ToggleProjectOverview(EditEngine* edit);
  /// The jog diagnostics, made on first use, shown.
  void ShowJoggingTimes();
  /// Destroys the developer panel when it exists, else opens it; its "play", "edit"
  /// and "rec" buttons post through `post`.
  void TogglePemrick(std::function<void(int)> post);
  /// One press of the diagnostics key at `nowMs`: the third press within 500 ms of the
  /// first toggles the panel; true when it did.
  bool PressDiagnosticsKey(int64_t nowMs, std::function<void(int)> post);
  /// Destroys the test faders when they exist, else opens them over the engine's mixer.
  void ToggleTestFaders();
  /// Takes every window down (the frame's close).
  void CloseAll();

  CSetupDebug* DebugFlags() const;
  CCacheDisplayDlg* CacheStatus() const;
  SetupVuvevedUvide* DiskCaches() const;
  CSmallView* ProjectOverview() const;
  CJogWheelDiagnostics* JoggingTimes() const;
  PemrickDialog* Pemrick() const;
  CTestFaderDlg* TestFaders() const;
  bool IsDebugFlagsShown() const;
  bool IsCacheStatusShown() const;
  /// Whether a video disk cache exists (the "Vuveveduvide" entry is enabled then).
  static bool AnyDiskCache();

 private:
  QWidget* m_parent;
  QPointer<CSetupDebug> m_debugFlags;
  QPointer<CCacheDisplayDlg> m_cacheStatus;
  QPointer<SetupVuvevedUvide> m_diskCaches;
  QPointer<CSmallView> m_overview;
  QPointer<CJogWheelDiagnostics> m_jogging;
  QPointer<PemrickDialog> m_pemrick;
  QPointer<CTestFaderDlg> m_testFaders;
  int64_t m_previousPress = 0, m_olderPress = 0;
};
