// "Mixer": the sixteen channel faders (0 to 127, the top the loudest) and pans (-1 to
// +1) of the VIR Uzuveva mixer machine. Each move is recorded as an automation event
// (the parameter id, the new and the previous value). A 50 ms timer follows the values
// the machine reports; its "no value" answer (-1) leaves a control where the user put it.
#pragma once

#include <array>
#include <cstdint>

#include "base/Ptr.h"
#include "gui/draw/CCoolDialog.h"

class DSPFactoryMix;
class QSlider;
class QTimer;
class TestAutomation;

class CDSPFactoryChannels : public CCoolDialog {
  Q_OBJECT

 public:
  static constexpr int kFirstFaderId = 1222, kFirstPanId = 2000, kChannels = 16, kTimerId = 1024;

  explicit CDSPFactoryChannels(QWidget* parent = nullptr);
  ~CDSPFactoryChannels() override;

  /// The machine whose values the panel shows.
  void SetMachine(const Ptr<DSPFactoryMix>& machine);
  /// Where the moves are recorded (the program's automation engine by default).
  void SetRecorder(TestAutomation* recorder) { m_recorder = recorder; }
  TestAutomation* Recorder() const;

  bool OnInitDialog() override;
  const char* GetName() const override { return "CDSPFactoryChannels"; }

  void OnFaderMoved(int channel, int position);
  void OnPanMoved(int channel, int position);
  void OnTimer();
  QSlider* Fader(int channel) const;
  QSlider* Pan(int channel) const;
  float FaderValue(int channel) const { return m_faders[std::size_t(channel)]; }
  float PanValue(int channel) const { return m_pans[std::size_t(channel)]; }

 protected:
  void hideEvent(QHideEvent* event) override;

 private:
  Ptr<DSPFactoryMix> m_machine;
  TestAutomation* m_recorder = nullptr;
  QTimer* m_timer = nullptr;
  std::array<float, kChannels> m_faders{};
  std::array<float, kChannels> m_pans{};
};
