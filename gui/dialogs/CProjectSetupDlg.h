// The project set-up dialog: the natural (base) sample and frame rates of the open
// project, a pull-up or pull-down modifier applied to both, the sample type, how clips
// follow a change of rate, and "Ensure Video Sync".
//
// The caller gives the project's effective (modified) rates and sample type before the
// run and reads them back after OK. The frame-rate list holds the program's frame rates
// (the project frame-rate handler's list) and "Custom"; each entry carries its code, so
// the choice is read by the rate it names, never by its place in the list.
#pragma once

#include <cstdint>

#include "gui/draw/CCoolDialog.h"
#include "mixer/ProjectRateHandlers.h"
#include "runtime/FrameRate.h"

class QButtonGroup;
class QComboBox;

/// A rate as a fraction.
struct RationalRate {
  int32_t numerator = 48000;
  int32_t denominator = 1;
  double Value() const { return denominator == 0 ? 0.0 : double(numerator) / double(denominator); }
};

class CProjectSetupDlg : public CCoolDialog {
  Q_OBJECT

 public:
  static constexpr int kSampleRateListId = 1012;
  static constexpr int kFrameRateListId = 1056;
  static constexpr int kSampleTypeListId = 1110;
  static constexpr int kModifier0999Id = 1103;
  static constexpr int kModifierNtscDownId = 1104;
  static constexpr int kModifierNoneId = 1105;
  static constexpr int kModifier1001Id = 1106;
  static constexpr int kModifierNtscUpId = 1107;
  static constexpr int kModifiedSampleRateId = 1108;
  static constexpr int kModifiedFrameRateId = 1109;
  static constexpr int kSameSpotId = 1111;
  static constexpr int kShiftedId = 1112;
  static constexpr int kVideoSyncId = 1113;
  /// The item data of the lists' "Custom" entries.
  static constexpr int kCustom = -1;

  explicit CProjectSetupDlg(QWidget* parent = nullptr);
  ~CProjectSetupDlg() override;

  bool OnInitDialog() override;
  void OnOK() override;
  const char* GetName() const override { return "CProjectSetupDlg"; }

  void OnSampleRateChange();
  void OnFrameRateChange();
  void ApplyModifier();

  /// Set before the run from the project (and the engine), read after OK.
  RationalRate modifiedSampleRate;
  FrameRate modifiedFrameRate{25, 1, false};
  int32_t sampleType = 2;  // bytes per sample, 1 to 4
  /// 0: clips keep their spot (quick conversion at the new rate), 1: clips shift.
  int32_t scaleChoice = 0;
  bool ensureVideoSync = true;
  /// The rates the modifier applies to.
  RationalRate baseSampleRate;
  FrameRate baseFrameRate{25, 1, false};
  /// The frame-rate flags of the list (the program's by default).
  uint32_t frameRateFlags = CProjectFrameRates::ProgramRateFlags();

  QComboBox* List(int id) const;

 private:
  /// The factor of the checked modifier, 0 for none checked (logged).
  bool ModifierFactor(int32_t& numerator, int32_t& denominator);
  /// The base frame rate of the chosen frame-rate entry (Custom: the modified rate
  /// without its drop flag).
  void ReadBaseFrameRate();

  CProjectFrameRates m_frameRates;
  QButtonGroup* m_modifiers = nullptr;
  QButtonGroup* m_scale = nullptr;
};
