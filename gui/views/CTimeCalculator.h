// "Time Calculator": a duration shown at once as seconds, milliseconds, frames,
// samples, bytes and hundredths of a second, and as timecode. A value typed in one unit
// ("Calculate") or a time asked for ("Calcuate Timecode") becomes the new duration.
#pragma once

#include <QString>

#include <cstdint>

#include "gui/draw/CCoolDialog.h"
#include "gui/views/TimeCalculation.h"
#include "runtime/Sample64.h"

class CTimeCalculator : public CCoolDialog {
  Q_OBJECT

 public:
  static constexpr int kSecondsId = 1188, kMillisecondsId = 1194, kFramesId = 1053, kSamplesId = 1054,
                       kBytesId = 1055, kHundredthsId = 1056, kInputId = 1037, kTimecodeId = 1189;
  static constexpr int kSecsRadio = 1031, kMillisecsRadio = 1032, kFramesRadio = 1033, kSamplesRadio = 1034,
                       kBytesRadio = 1035, kBeatsRadio = 1185;
  static constexpr int kCalculateId = 1186, kCalculateTimecodeId = 1030;

  explicit CTimeCalculator(QWidget* parent = nullptr);
  ~CTimeCalculator() override;

  void SetDuration(const SAMPLE64& duration);
  void SetDurationSamples(int64_t samples) { m_samples = samples; }
  int64_t DurationSamples() const { return m_samples; }
  bool OnInitDialog() override;
  const char* GetName() const override { return "CTimeCalculator"; }

  /// The rates of the current time domain and the engine in force.
  static CalculatorRates CurrentRates();
  /// Shows the duration in every field.
  void Show();
  /// "Calculate": the input in the checked unit becomes the duration.
  void OnCalculate();
  /// "Calcuate Timecode".
  void OnCalculateTimecode();
  /// The unit of a radio button id.
  static CalculatorUnit UnitOf(int radioId);

 private:
  int64_t m_samples = 0;
};
