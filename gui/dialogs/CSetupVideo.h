// "Video": the size of the video locators (followed by the locator window while the
// slider moves, put back by Cancel), the video mode, display and recording choices,
// burnt-in timecode and the ADR prompt, and the soft-edit fade length in samples.
#pragma once

#include <functional>

#include "gui/dialogs/CSetupPage.h"

class CSetupVideo : public CSetupPage {
  Q_OBJECT

 public:
  static constexpr int kLocatorSize = 1157, kUserMode = 1221, kDisplayMode = 1330, kRecordSize = 1331,
                       kRecordFormat = 1334, kBurntIn = 1044, kBurntInAdr = 1296, kAdrLines1 = 1298,
                       kAdrLines2 = 1299, kAdrLines3 = 1300, kVideoActive = 1315, kNoMedia = 1332,
                       kMediaOffline = 1333, kDvBothFields = 1346, kDualMonitor = 1362, kAvidFull = 1376,
                       kSoftEdits = 1476;

  explicit CSetupVideo(std::function<void()> redrawLocators = {});

  void OnInitDialog() override;
  bool OnKillActive() override;
  void OnOK() override;
  void OnCancel() override;
  int OnQuerySiblings(int wparam, int lparam) override;

  /// The recording-size entry of a stored scale: 2 up to 0.25, 1 up to 0.5, else 0.
  static int RecordSizeEntry(float scale);

 private:
  void ShowSettings();

  std::function<void()> m_redrawLocators;
  int m_locatorSizeAtOpen = 0;
  int m_softEditSamples = 0;
};
