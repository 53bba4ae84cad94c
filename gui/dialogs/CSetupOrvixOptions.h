// "Options": the clip profile switches, dropping broadcast wave files at their time
// stamp, the size of the video locators (which the locator window follows while the
// slider moves, and which Cancel puts back), the nudge size (set at once through the
// time entry) and the nudge repeat rate.
#pragma once

#include <functional>

#include "gui/dialogs/CSetupPage.h"

class EditEngine;

class CSetupOrvixOptions : public CSetupPage {
  Q_OBJECT

 public:
  static constexpr int kProfiles = 1044, kDoubleSided = 1255, kAsLines = 1362, kDropAtStamp = 1378,
                       kLocatorSize = 1157, kNudgeText = 1377, kSetNudge = 1130, kRepeatRate = 1500;

  /// `redrawLocators` makes the locator window draw at the current size (none: no
  /// locator window); `engine` holds the nudge size (may be null).
  CSetupOrvixOptions(std::function<void()> redrawLocators = {}, EditEngine* engine = nullptr);

  void OnInitDialog() override;
  bool OnKillActive() override;
  void OnOK() override;
  void OnCancel() override;
  int OnQuerySiblings(int wparam, int lparam) override;

  void OnSetNudge();

 private:
  void ShowSettings();
  void ShowNudge();

  std::function<void()> m_redrawLocators;
  EditEngine* m_engine;
  int m_locatorSizeAtOpen = 0;
  int m_repeatRate = 0;
};
