// "Watermark": a bitmap laid over the video during capture and/or play, where it sits,
// how opaque it is and whether it moves or blinks. Most choices take effect at once;
// the bitmap is loaded again a second after the transparency slider moved, and on OK.
#pragma once

#include <QBasicTimer>

#include "gui/dialogs/CSetupPage.h"

class CSetupSecurity : public CSetupPage {
  Q_OBJECT

 public:
  static constexpr int kCapture = 1044, kPlay = 1045, kBitmap = 1511, kBrowse = 1512, kUseAlpha = 1046,
                       kInvertAlpha = 1047, kTransparency = 1471, kTransparencyLabel = 1518, kX = 1002, kY = 1003,
                       kMovement = 1048, kDirection = 1516, kDynamic = 1049, kOnTime = 1515, kOffTime = 1517,
                       kInfo = 1513;
  static constexpr int kTimerId = 1234;

  CSetupSecurity();

  void OnInitDialog() override;
  void OnOK() override;

  /// The info text of a load result (0 to 4).
  static QString ResultText(int result);
  /// Loads the named bitmap with the page's invert flag and opacity and shows the result.
  void LoadBitmap();
  void ApplyEnabling();
  /// What the timer does each second: a reload when the transparency changed.
  void OnTimerTick();

 protected:
  void timerEvent(QTimerEvent* event) override;

 private:
  void Browse();

  QBasicTimer m_timer;
  int m_loadedTransparency = -1;
};
