// "CD": how audio CDs are read for import (buffers, jitter correction, the reading
// method, what to do when the CD's rate differs from the project's). "ASPI Options"
// opens the drive page over the saved drive options ("ASPIOptions.opt"), which its OK
// writes whole beside the old file and then in its place.
#pragma once

#include "formats/foreign/CdDriveRecord.h"
#include "gui/dialogs/CSetupPage.h"

class CSetupCD : public CSetupPage {
  Q_OBJECT

 public:
  static constexpr int kReadBuffers = 1307, kJitterBuffers = 1308, kJitter = 1044, kGeneric = 1305, kAspi = 1306,
                       kOptions = 1309, kMismatch = 1312;

  CSetupCD();

  void OnInitDialog() override;
  void OnOK() override;
  /// The drive options sheet; QDialog::Accepted after its OK.
  int OnAspiOptions();

 private:
  CdDriveRecord m_record;
};
