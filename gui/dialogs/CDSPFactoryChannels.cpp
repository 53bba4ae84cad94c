/*
 * Keeps thirty-two sliders in step with a mixer machine and records what the user does to them. A
 * drag turns the slider position into a parameter value, stores it and hands it to the recorder.
 * The timer goes the other way: it reads the machine and moves a slider when the reported value
 * differs from the stored one. Both paths share m_faders and m_pans, the last known value of each
 * channel. Without a machine the timer does nothing, but drags are still recorded.
 */
#include "gui/dialogs/CDSPFactoryChannels.h"

#include <QSlider>
#include <QTimer>

#include <memory>
#include <vector>

#include "effects/VSTAudioPluggin.h"
#include "engines/DSPFactoryMix.h"
#include "mixer/TestAutomation.h"

namespace {

constexpr int kFaderRange = 127, kPanRange = 100;

/// Sixteen channels: a label, a fader and a pan each.
std::vector<ControlTemplate> MakeChannelControls() {
  static const char* const kNumbers[CDSPFactoryChannels::kChannels] = {
      "1.", "2.", "3.", "4.", "5.", "6.", "7.", "8.", "9.", "10.", "11.", "12.", "13.", "14.", "15.", "16."};
  std::vector<ControlTemplate> controls;
  for (int n = 0; n < CDSPFactoryChannels::kChannels; ++n) {
    // Channels stand 24 units apart: the sixteenth starts at 7 + 15 * 24 = 367, and its pan, 22
    // wide, ends at 389, inside the template's width of 392.
    const int x = 7 + n * 24;
    controls.push_back({ControlKind::Label, -1, kNumbers[n], x, 5, 20, 10, kControlCentred});
    controls.push_back({ControlKind::Frame, CDSPFactoryChannels::kFirstFaderId + n, "", x + 4, 17, 12, 100});
    controls.push_back({ControlKind::Frame, CDSPFactoryChannels::kFirstPanId + n, "", x, 120, 22, 12});
  }
  return controls;
}

const std::vector<ControlTemplate>& ChannelControls() {
  static const std::vector<ControlTemplate> controls = MakeChannelControls();
  return controls;
}

QWidget* MakeChannelSliders(const ControlTemplate& c, QWidget* parent) {
  // Faders have the ids 1222 to 1237 and pans 2000 to 2015. Fader and Pan cast without a check, so
  // these ids must get a QSlider here.
  const bool fader = c.id >= CDSPFactoryChannels::kFirstFaderId &&
                     c.id < CDSPFactoryChannels::kFirstFaderId + CDSPFactoryChannels::kChannels;
  const bool pan = c.id >= CDSPFactoryChannels::kFirstPanId &&
                   c.id < CDSPFactoryChannels::kFirstPanId + CDSPFactoryChannels::kChannels;
  if (!fader && !pan) return nullptr;
  auto* slider = new QSlider(fader ? Qt::Vertical : Qt::Horizontal, parent);
  if (fader) {
    // A track bar's position 0 is at its top.
    slider->setInvertedAppearance(true);
    slider->setInvertedControls(true);
    slider->setRange(0, kFaderRange);
    // Position 127 is the bottom, which OnFaderMoved reads as value 0.
    slider->setValue(kFaderRange);
  } else {
    slider->setRange(0, kPanRange);
    slider->setValue(kPanRange / 2);
  }
  return slider;
}

}  // namespace

const DialogTemplate kDspFactoryChannelsTemplate{"IDD_DSP_FACTORY_CHANNELS", "Mixer", 392, 138, "Tahoma", 8,
                                                 ChannelControls()};

namespace {
const DialogRegistration kDspFactoryChannelsRegistration(kDspFactoryChannelsTemplate, [] {
  // The sample records into an automation engine of its own, in a recording mode.
  static TestAutomation s_recorder;
  // The panel keeps only a raw pointer to the recorder, so the recorder is static and outlives the
  // panel.
  s_recorder.SetMode(2);
  auto panel = std::make_unique<CDSPFactoryChannels>();
  panel->SetMachine(Ptr<DSPFactoryMix>(new DSPFactoryMix()));
  panel->SetRecorder(&s_recorder);
  return std::unique_ptr<QDialog>(std::move(panel));
});
}  // namespace

CDSPFactoryChannels::CDSPFactoryChannels(QWidget* parent)
    : CCoolDialog(kDspFactoryChannelsTemplate, parent, MakeChannelSliders) {
  m_removeCaption = false;
  // Nothing is known yet, so the first drag of a channel records kNoValue as the previous value
  // unless the timer has stored one.
  m_faders.fill(DSPFactoryMix::kNoValue);
  m_pans.fill(DSPFactoryMix::kNoValue);
  for (int n = 0; n < kChannels; ++n) {
    // sliderMoved follows a drag. The timer's setValue does not emit it on a slider that is not
    // held down, so followed values are not recorded as moves.
    connect(Fader(n), &QSlider::sliderMoved, this, [this, n](int position) { OnFaderMoved(n, position); });
    connect(Pan(n), &QSlider::sliderMoved, this, [this, n](int position) { OnPanMoved(n, position); });
  }
}

CDSPFactoryChannels::~CDSPFactoryChannels() = default;

void CDSPFactoryChannels::SetMachine(const Ptr<DSPFactoryMix>& machine) { m_machine = machine; }

QSlider* CDSPFactoryChannels::Fader(int channel) const {
  return static_cast<QSlider*>(Control(kFirstFaderId + channel));
}
QSlider* CDSPFactoryChannels::Pan(int channel) const { return static_cast<QSlider*>(Control(kFirstPanId + channel)); }

TestAutomation* CDSPFactoryChannels::Recorder() const {
  return m_recorder != nullptr ? m_recorder : &VSTAudioPluggin::GetAutomationEngine();
}

bool CDSPFactoryChannels::OnInitDialog() {
  CCoolDialog::OnInitDialog();
  for (int n = 0; n < kChannels; ++n) Fader(n)->setRange(0, kFaderRange);
  // A repeated OnInitDialog reuses the timer, so OnTimer is not connected twice.
  if (m_timer == nullptr) {
    m_timer = new QTimer(this);
    m_timer->setObjectName(QStringLiteral("timer%1").arg(kTimerId));
    connect(m_timer, &QTimer::timeout, this, [this] { OnTimer(); });
  }
  m_timer->start(50);
  return true;
}

void CDSPFactoryChannels::OnFaderMoved(int channel, int position) {
  if (channel < 0 || channel >= kChannels) return;
  const float previous = m_faders[std::size_t(channel)];
  // The scale is turned over: position 0, at the top, is 127, and position 27 is 100.
  const float value = float(kFaderRange - position);
  m_faders[std::size_t(channel)] = value;
  Recorder()->RecordEvent(int64_t(DSPFactoryMix::ParameterId(DSPFactoryMix::kFader, channel)), value, previous);
}

void CDSPFactoryChannels::OnPanMoved(int channel, int position) {
  if (channel < 0 || channel >= kChannels) return;
  const float previous = m_pans[std::size_t(channel)];
  // Maps 0..100 to -1..+1: position 75 gives (75 - 50) / 50 = 0.5.
  const float value = float(position - kPanRange / 2) / float(kPanRange / 2);
  m_pans[std::size_t(channel)] = value;
  Recorder()->RecordEvent(int64_t(DSPFactoryMix::ParameterId(DSPFactoryMix::kPan, channel)), value, previous);
}

void CDSPFactoryChannels::OnTimer() {
  if (!m_machine) return;
  for (int n = 0; n < kChannels; ++n) {
    // Without a card the machine has no value (-1): the control stays as the user left it.
    const float fader = m_machine->GetParameterValue(DSPFactoryMix::ParameterId(DSPFactoryMix::kFader, n));
    if (fader != DSPFactoryMix::kNoValue && fader != m_faders[std::size_t(n)]) {
      // The slider takes whole steps but the stored value keeps its fraction, so an unchanged
      // 100.5 is not set again on the next tick.
      Fader(n)->setValue(kFaderRange - int(fader));
      m_faders[std::size_t(n)] = fader;
    }
    const float pan = m_machine->GetParameterValue(DSPFactoryMix::ParameterId(DSPFactoryMix::kPan, n));
    if (pan != DSPFactoryMix::kNoValue && pan != m_pans[std::size_t(n)]) {
      // The inverse of OnPanMoved: 0.5 gives 1.5 * 50 = 75.
      Pan(n)->setValue(int((pan + 1.0f) * float(kPanRange / 2)));
      m_pans[std::size_t(n)] = pan;
    }
  }
}

void CDSPFactoryChannels::hideEvent(QHideEvent* event) {
  if (m_timer != nullptr) m_timer->stop();
  CCoolDialog::hideEvent(event);
}
