// The About box: the version caption, the program's picture, the versions of the editing,
// graphics and import engines, and the comms card's firmware version ("N/A" without a
// card). Run modally by the Help menu's About command.
#pragma once

#include "gui/draw/CCoolDialog.h"

class CAboutDlg : public CCoolDialog {
  Q_OBJECT

 public:
  static constexpr int kVersionId = 1239;
  static constexpr int kEditingEngineId = 1240;
  static constexpr int kGraphicsEngineId = 1241;
  static constexpr int kImportEngineId = 1242;
  static constexpr int kCommsCardId = 1490;
  static constexpr int kPictureId = 1243;
  static constexpr double kEditingEngineVersion = 1.86;
  static constexpr double kImportEngineVersion = 1.30;

  /// `cardVersion`: the comms card's firmware version, 0 without a card.
  explicit CAboutDlg(int cardVersion, QWidget* parent = nullptr);

  bool OnInitDialog() override;
  const char* GetName() const override { return "CAboutDlg"; }

  /// The line of the comms card: "Comms Card Version : 4" or "Comms Card Version : N/A".
  static QString CommsCardText(int cardVersion);

 private:
  int m_cardVersion;
};
