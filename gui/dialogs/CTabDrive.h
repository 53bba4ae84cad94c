// "General" ("ASPI Protocol Configuration"): the CD drive the CD reader uses, its name,
// brand, read speed and error handling, edited in the drive record of the CD page.
// Apply refuses an empty name; a drive whose device cannot be opened switches CD reading
// to the direct path.
#pragma once

#include "formats/foreign/CdDriveRecord.h"
#include "gui/dialogs/CSetupPage.h"

class TCdRead;

class CTabDrive : public CSetupPage {
  Q_OBJECT

 public:
  static constexpr int kLetter = 1005, kName = 1004, kBrand = 1014, kSpeed = 1016, kExtended = 1024, kReduce = 1025;

  /// `reader` may be null (no CD drive): the letter and speed lists are then empty.
  CTabDrive(CdDriveRecord& record, TCdRead* reader);

  void OnInitDialog() override;
  bool OnKillActive() override;
  void OnOK() override;

  /// The text of a speed entry: "Maximum" for -1, "Reserved" for -2, else "%4.01f X" of
  /// the speed over 2352 x 75.
  static QString SpeedText(int32_t bytesPerSecond);

 private:
  void ShowRecord();
  void FillSpeeds(int brand);

  CdDriveRecord& m_record;
  TCdRead* m_reader;
  std::vector<int32_t> m_speeds;
};
