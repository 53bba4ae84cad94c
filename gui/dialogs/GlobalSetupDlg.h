// "Global Setup": the console, auto-save, start-up and video-mode settings and the
// soft-edit fade length in samples, on one skinned dialog. The values are read when the
// dialog is made and stored on OK; a com port outside 1 to 4 or a fade length outside 0
// to 100000 is refused with the range and the dialog stays open.
#pragma once

#include "gui/draw/CCoolDialog.h"

class GlobalSetupDlg : public CCoolDialog {
  Q_OBJECT

 public:
  static constexpr int kConsole = 1024, kComPort = 1025, kAutoSave = 1026, kScrollers = 1027, kLoadLast = 1028,
                       kVideoMode = 1044, kFadeLength = 1204, kHomeUser = 1221, kGuiMode = 1254, kTabs = 1255;

  explicit GlobalSetupDlg(QWidget* parent = nullptr);

  bool OnInitDialog() override;
  void OnOK() override;
  const char* GetName() const override { return "GlobalSetupDlg"; }

 private:
  int m_console, m_comPort, m_autoSave, m_fadeSamples;
  bool m_scrollers, m_loadLast, m_videoMode, m_homeUser;
};
