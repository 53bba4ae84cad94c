// The rack configuration ("ConfigureRack.gix"): the rack's name, master switching,
// frame rate, field parity, corrected or original display of the face plates, its
// record-in, record-out and preroll times (each typed on the locate keypad) and the
// process-wide "Allow Video Recording". OK writes them to the rack.
#pragma once

#include <cstdint>

#include "base/Ptr.h"
#include "gui/dialogs/CMachineDialog.h"
#include "runtime/Sample64.h"

class CConfigureRackDlg : public CMachineDialog {
  Q_OBJECT

 public:
  static constexpr int kName = 1166;
  static constexpr int kMasterMode = 1155;
  static constexpr int kVideoRecording = 1156;
  static constexpr int kFirstRate = 1157;  // .. 1163
  static constexpr int kFieldParity = 1195;
  static constexpr int kCorrected = 1192;
  static constexpr int kCorrectedCombo = 1196;
  static constexpr int kRecordIn = 1184;
  static constexpr int kRecordOut = 1185;
  static constexpr int kPreroll = 1183;

  explicit CConfigureRackDlg(QWidget* parent = nullptr);
  void SetRack(const Ptr<MachineControlGroup>& rack) { m_rack = rack; }
  /// The frame rate cannot be chosen (a rack that holds the program's own machine).
  void SetRateLocked(bool locked) { m_rateLocked = locked; }

  bool OnInitDialog() override;
  void OnCommand(int id) override;
  void OnOK() override;

  /// The choice (0..6) for a rack's rate; an unknown rate gives 2 ("Incorrect frame rate").
  static int RateChoice(int32_t numerator, int32_t denominator, bool drop);
  /// The rate of a choice.
  static void ChoiceRate(int choice, int32_t* numerator, int32_t* denominator, bool* drop);
  int CurrentRateChoice() const;

 private:
  void ShowTimes();

  Ptr<MachineControlGroup> m_rack;
  bool m_rateLocked = false;
  int m_openingChoice = -1;
  SAMPLE64 m_recordIn, m_recordOut, m_preroll;
};
