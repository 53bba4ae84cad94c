// "Bars and Beats setup": the tempo map that turns times into bars and beats. Its
// origin (bar 1, beat 1), the time signature, the tempo with the note value of one beat,
// and the note value the editor snaps to. Every change takes effect at once as a new
// global map (the snap value goes straight into the current map). "BPM from Range"
// works out the tempo at which a number of bars fills the edit range.
#pragma once

#include <cstdint>

#include "gui/draw/CCoolDialog.h"
#include "runtime/Sample64.h"

class EditEngine;
class QComboBox;
class QLineEdit;

class CTimeSignatureDlg : public CCoolDialog {
  Q_OBJECT

 public:
  static constexpr int kTempoId = 1203, kPulseId = 1761, kNumeratorId = 1002, kNumeratorSpinId = 1763,
                       kDenominatorId = 1003, kDenominatorSpinId = 1762, kOriginId = 1759, kSetOriginId = 1030,
                       kSnapId = 1536, kBarsId = 1760, kBpmFromRangeId = 1029;
  /// The note values the pulse list offers, in its order.
  static constexpr int32_t kPulseTypes[] = {1, 2, 3, 7, 8, 9};

  explicit CTimeSignatureDlg(EditEngine* edit, QWidget* parent = nullptr);
  ~CTimeSignatureDlg() override;

  bool OnInitDialog() override;
  void OnOK() override;
  const char* GetName() const override { return "CTimeSignatureDlg"; }
  void done(int result) override;

  /// A spin step (+1 up, -1 down): the numerator adds it within 1..64, the
  /// denominator doubles or halves within 1..32; then the map is applied.
  void StepNumerator(int delta);
  void StepDenominator(int delta);
  /// "Set 1.1.1": the origin becomes the engine's current time.
  void OnSetOrigin();
  /// "BPM from Range".
  void OnBpmFromRange();
  /// The values as the dialog holds them, made the global map (after opening only).
  bool Apply();

  int32_t Numerator() const { return m_numerator; }
  int32_t Denominator() const { return m_denominator; }
  double Bpm() const { return m_bpm; }
  SAMPLE64 Origin() const { return m_origin; }

 private:
  /// Reads the tempo and bar count; false (with the message) for a value outside its range.
  bool ReadValues();
  void ShowValues();
  int32_t SelectedPulse() const;
  QLineEdit* Edit(int id) const;
  QComboBox* List(int id) const;

  EditEngine* m_edit;
  int32_t m_numerator = 4;
  int32_t m_denominator = 4;
  double m_bpm = 60.0;
  SAMPLE64 m_origin;
  int32_t m_bars = 1;
  bool m_initialised = false;
};
