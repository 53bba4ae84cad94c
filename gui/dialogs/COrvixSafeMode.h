// "Orvix Safe Mode Utility": opened early in start-up when the last start did not
// finish or the command line asks for it. Its buttons reset whole settings sections to
// their defaults (at once, whichever way the dialog closes), open the general preferences
// and the audio engine choice, and show the two log files. OK goes on with the start-up,
// Cancel ends the program.
#pragma once

#include <QDialog>
#include <functional>
#include <string>

class COrvixSafeMode : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kResetGlobal = 1039, kResetAudio = 1030, kResetVideo = 1032, kResetProject = 1034,
                       kResetDisplay = 1036, kResetAll = 1265, kConfigureGlobal = 1038, kConfigureAudio = 1488,
                       kPermanentLog = 1040, kDebugLog = 1041;

  /// How a log file is shown: the default opens it with the desktop's viewer
  /// ("xdg-open" with the path as its one argument), without waiting.
  using LogViewer = std::function<bool(const std::string& nativePath)>;

  explicit COrvixSafeMode(QWidget* parent = nullptr);

  void SetLogViewer(LogViewer viewer) { m_viewer = std::move(viewer); }

  void OnConfigureGlobalSettings();
  void OnConfigureAudioEngine();
  /// Shows "Permanent.log" or "Debugs.log" of the debug folder.
  void OnViewLog(const char16_t* name);

  /// Whether the start-up must show the dialog: "-SafeMode" on the command line or the
  /// start-up flag above 0.
  static bool Wanted();
  /// Opens the dialog modally when it is wanted; false when it ended with anything but
  /// OK (the program then ends). Afterwards the start-up flag is 1 until the main
  /// frame's set-up is complete.
  static bool RunAtStartup();

 private:
  LogViewer m_viewer;
};
