// The DSP-card engine's set-up ("Configure" in the engine choice dialog): the numbers
// of inputs and outputs used, the most virtual tracks (the card's play streams) and the
// sync source. The numbers are kept within what the card has; OK writes them to the
// "Mykerinos" settings, which the engine reads when it next starts. The peak-load
// read-out and the buffer set-up are not offered.
#pragma once

#include <memory>

#include "engines/MykerinosSetupValues.h"
#include "engines/VAVEngine.h"
#include "gui/draw/CCoolDialog.h"

namespace plat {
class DspCard;
}

class MykerinosPropDlg : public CCoolDialog {
  Q_OBJECT

 public:
  static constexpr int kOutputsId = 1118;
  static constexpr int kInputsId = 1119;
  static constexpr int kMaxVirtualTracksId = 1120;
  static constexpr int kConfigureBuffersId = 1121;
  static constexpr int kGetPeakLoadId = 1122;
  static constexpr int kPeakLoadId = 1123;

  /// `engine` is the engine in force; the limits are its card's (the card of the
  /// settings when it is not the DSP-card engine).
  explicit MykerinosPropDlg(const Ptr<VAVEngine>& engine, QWidget* parent = nullptr);
  ~MykerinosPropDlg() override;

  bool OnInitDialog() override;
  void OnOK() override;
  const char* GetName() const override { return "MykerinosPropDlg"; }

  const MykerinosSetupValues& Values() const { return m_values; }

 private:
  /// Reads a number field within 0 .. `most`; false (the user told) otherwise.
  bool ReadField(int id, int32_t most, int32_t* value);

  Ptr<VAVEngine> m_engine;
  std::shared_ptr<plat::DspCard> m_card;
  MykerinosSetupValues m_values;
};
