// "Projects": auto-save, loading the last project at start-up, the age of waveform
// profiles, the number of backups and what follows undo. Taken from the settings when
// the page is made.
#pragma once

#include "gui/dialogs/CSetupPage.h"

class CSetupProject : public CSetupPage {
  Q_OBJECT

 public:
  static constexpr int kAutoSave = 1026, kLoadLast = 1028, kProfileAge = 1260, kPlayHeadUndo = 1044,
                       kZoomUndo = 1362, kSelectionUndo = 1825, kDisplayUndo = 1826, kBackups = 1259,
                       kRestoreView = 1756, kExtension = 1536, kOptionsGroup = 1873, kMtGroup = 1874,
                       kMtLabel = 1875;

  CSetupProject();

  void OnInitDialog() override;
  bool OnKillActive() override;
  void OnOK() override;

 private:
  struct Fields {
    int autoSave, profileAge, backups, extension;
    bool loadLast, playHeadUndo, zoomUndo, selectionUndo, displayUndo, restoreView;
  } m_fields{};
};
