// The engine choice dialog ("Setup -> Hardware"): chooses the audio/video engine,
// audio jogging and its threshold, and opens the chosen engine's own set-up.
//
// Choosing an engine replaces the running one at once (the new engine stands where the
// old one stood); OK stores the choice as "Audio Engine" / "Type" with the jogging
// settings and re-initialises the engine in force.
#pragma once

#include <functional>

#include "engines/VAudioEngine.h"
#include "gui/draw/CCoolDialog.h"

class QAbstractButton;

class CAudioDriverDlg : public CCoolDialog {
  Q_OBJECT

 public:
  static constexpr int kConfigureId = 1020;
  static constexpr int kDirectSoundId = 1021;  // the engine type is the id minus 1020
  static constexpr int kAsioId = 1022;
  static constexpr int kMykerinosId = 1023;
  static constexpr int kTargaId = 1024;
  static constexpr int kJoggingId = 1044;
  static constexpr int kThresholdId = 1480;

  /// The set-up dialog of an engine type, opened by "Configure"; true when the user
  /// pressed OK in it.
  using ConfigureHandler = std::function<bool(QWidget* parent)>;
  /// Registers the set-up of engine `type` (1 to 3; null removes it). Without one each
  /// engine's own set-up dialog opens.
  static void SetConfigureHandler(int type, ConfigureHandler handler);

  explicit CAudioDriverDlg(QWidget* parent = nullptr);

  bool OnInitDialog() override;
  void OnOK() override;
  const char* GetName() const override { return "CAudioDriverDlg"; }

  /// The engine type of the checked button (0 when none is checked).
  int CheckedType() const;
  QAbstractButton* Button(int id) const;

  /// The engine choices behind the buttons. The JACK engine ("ASIO") is not swapped in
  /// under the running program: OK keeps it for the next start.
  void ChooseDirectSound();
  void ChooseAsio();
  void ChooseMykerinos();
  void Configure();

 private:
  /// Makes engine `type`, starts it and gives it the dialog's video size; the new
  /// engine replaces the one in force. False (nothing replaced) when the engine cannot
  /// be made, or, with `mustStart`, cannot start.
  bool Replace(int type, bool mustStart, bool standWhereTheOldStood);

  int m_jogging = 0;
  double m_jogThreshold = 0.0;  // samples
  EngineSampleRate m_rate;
  int32_t m_videoWidth = 300;
  int32_t m_videoHeight = 200;
};
