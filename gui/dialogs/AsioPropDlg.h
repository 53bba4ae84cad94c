// The callback engine's set-up ("Configure" in the engine choice dialog, and when the
// engine's device cannot be opened): the device ("driver": the JACK server), its
// channel counts, the sample rates it can run, the period sizes it offers and its
// latency. OK stores "Driver Name" and "Buffer Size"; the server's own control panel
// ("Advanced") is the server's business and is not offered.
#pragma once

#include "engines/AsioSetupValues.h"
#include "gui/draw/CCoolDialog.h"

class QComboBox;

class AsioPropDlg : public CCoolDialog {
  Q_OBJECT

 public:
  static constexpr int kDriverId = 1011;
  static constexpr int kSampleRateId = 1012;
  static constexpr int kBufferSizeId = 1013;
  static constexpr int kInputsId = 1015;
  static constexpr int kOutputsId = 1016;
  static constexpr int kClockSourcesId = 1017;
  static constexpr int kLatencyId = 1018;
  static constexpr int kAdvancedId = 1019;

  /// `devices` opens a driver's device (JACK by default).
  explicit AsioPropDlg(QWidget* parent = nullptr, AsioSetupValues::DeviceFactory devices = {});

  bool OnInitDialog() override;
  void OnOK() override;
  const char* GetName() const override { return "AsioPropDlg"; }

  QComboBox* Combo(int id) const;
  /// Reads driver `name` and shows what it offers; false (the error shown) when it
  /// cannot be opened.
  bool ChooseDriver(const QString& name);

 private:
  AsioSetupValues::DeviceFactory m_devices;
  AsioSetupValues m_values;
};
