// "Mixer" (Help > Test Stuff > Software Mixer): a level fader and a pan slider for each of
// the first 16 output channels of the engine's software mixer. A fader sets the output's
// gain at once (top is full level); once a second the faders follow gains set elsewhere.
// The software mixer has a gain for its eight matrix outputs and no pan of an output, so
// the faders of channels 9 to 16 and every pan slider are present, disabled, and say why.
#pragma once

#include <array>
#include <memory>

#include "base/Ptr.h"
#include "gui/draw/CCoolDialog.h"

class Mixer;
class QSlider;
class WindowTimers;

class CTestFaderDlg : public CCoolDialog {
  Q_OBJECT

 public:
  static constexpr int kChannels = 16;
  static constexpr int kFirstLevelId = 1222, kFirstPanId = 2000;
  static constexpr int kLevelRange = 127, kPanRange = 100;
  static constexpr uint32_t kFollowTimer = 1024;
  static constexpr int kFollowMs = 1000;

  explicit CTestFaderDlg(QWidget* parent = nullptr);
  ~CTestFaderDlg() override;

  /// The mixer driven (the engine's, as at opening, unless set).
  void SetMixer(const Ptr<Mixer>& mixer);
  bool OnInitDialog() override;
  const char* GetName() const override { return "CTestFaderDlg"; }

  QSlider* Level(int channel) const;
  QSlider* Pan(int channel) const;
  /// A level fader moved to `position`: the channel's gain (127 - position) / 127.
  void OnLevelMoved(int channel, int position);
  /// The timer: each fader follows a gain that changed since it was last shown.
  void OnFollow();
  /// Whether channel `channel` has a gain in the mixer.
  static bool HasLevel(int channel);

 protected:
  void timerEvent(QTimerEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  Ptr<Mixer> m_mixer;
  std::unique_ptr<WindowTimers> m_timers;
  std::array<float, kChannels> m_shownLevels{};
  bool m_following = false;
};
