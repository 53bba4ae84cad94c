/*
 * Shows sixteen vertical level faders and sixteen horizontal pan sliders over a software mixer. A
 * user's move goes from the slider's valueChanged signal through OnLevelMoved to the mixer's
 * output gain; a gain changed elsewhere comes back through OnFollow, which a repeating timer
 * calls. m_shownLevels holds the gain last set or read for a channel, so that OnFollow moves just
 * the faders whose gain differs. m_following marks a move made by OnFollow, so that it is not
 * written back as a new gain.
 */
#include "gui/dialogs/CTestFaderDlg.h"

#include <QSlider>
#include <QTimerEvent>

#include <cmath>
#include <vector>

#include "engines/VAVEngine.h"
#include "engines/VAudioEngine.h"
#include "gui/draw/WindowTimers.h"
#pragma push_macro("slots")
#undef slots
#include "mixer/Mixer.h"
#pragma pop_macro("slots")

namespace {

std::vector<ControlTemplate> MakeTestFaderControls() {
  static const char* const kNumbers[CTestFaderDlg::kChannels] = {
      "1.", "2.", "3.", "4.", "5.", "6.", "7.", "8.", "9.", "10.", "11.", "12.", "13.", "14.", "15.", "16."};
  std::vector<ControlTemplate> controls;
  for (int n = 0; n < CTestFaderDlg::kChannels; ++n) {
    // Columns are 35 units apart: channel 0 starts at x 7 and channel 15 at 532, so its 30 units
    // end at 562, inside the 570 of the template.
    const int x = 7 + n * 35;
    controls.push_back({ControlKind::Label, -1, kNumbers[n], x, 5, 30, 10, kControlCentred});
    controls.push_back({ControlKind::Frame, CTestFaderDlg::kFirstLevelId + n, "", x + 9, 17, 12, 160});
    controls.push_back({ControlKind::Frame, CTestFaderDlg::kFirstPanId + n, "", x, 183, 30, 12});
  }
  return controls;
}

// The local static is built at the first call and then stays at one address for the run.
const std::vector<ControlTemplate>& TestFaderControls() {
  static const std::vector<ControlTemplate> controls = MakeTestFaderControls();
  return controls;
}

// Turns the template's Frame entries into sliders by their id range. An id outside both ranges,
// such as the -1 of the number labels, gives null.
QWidget* MakeTestFaderSliders(const ControlTemplate& c, QWidget* parent) {
  const bool level = c.id >= CTestFaderDlg::kFirstLevelId && c.id < CTestFaderDlg::kFirstLevelId + CTestFaderDlg::kChannels;
  const bool pan = c.id >= CTestFaderDlg::kFirstPanId && c.id < CTestFaderDlg::kFirstPanId + CTestFaderDlg::kChannels;
  if (!level && !pan) return nullptr;
  auto* slider = new QSlider(level ? Qt::Vertical : Qt::Horizontal, parent);
  if (level) {
    // A track bar's position 0 is at its top.
    slider->setInvertedAppearance(true);
    slider->setInvertedControls(true);
    slider->setRange(0, CTestFaderDlg::kLevelRange);
  } else {
    slider->setRange(0, CTestFaderDlg::kPanRange);
    slider->setValue(CTestFaderDlg::kPanRange / 2);
  }
  return slider;
}

const DialogTemplate kTestFaderTemplate{"IDD_TEST_FADERS", "Mixer", 570, 207, "Tahoma", 8, TestFaderControls()};

// SetMixer replaces the engine's mixer, which the constructor took, with a new one, so a dialog
// made here leaves the engine's gains alone.
const DialogRegistration kTestFaderRegistration(kTestFaderTemplate, [] {
  auto dialog = std::make_unique<CTestFaderDlg>();
  dialog->SetMixer(Ptr<Mixer>(new Mixer()));
  return std::unique_ptr<QDialog>(std::move(dialog));
});

// The inverse of OnLevelMoved, rounded to a whole step: 1.0 gives 0, 0.5 gives 63.5 and so 64, and
// 0.0 gives 127. A gain outside 0..1 is clamped; NaN or infinity counts as 0.
int LevelPosition(float level) {
  const double clamped = std::isfinite(level) ? std::fmin(std::fmax(double(level), 0.0), 1.0) : 0.0;
  return int(std::lround(CTestFaderDlg::kLevelRange - clamped * CTestFaderDlg::kLevelRange));
}

}  // namespace

CTestFaderDlg::CTestFaderDlg(QWidget* parent)
    : CCoolDialog(kTestFaderTemplate, parent, MakeTestFaderSliders), m_timers(std::make_unique<WindowTimers>(this)) {
  m_removeCaption = false;
  // No fader position yields -1, so the first OnFollow sees a difference for a gain of 0 or more
  // and places the fader.
  m_shownLevels.fill(-1.0f);
  const Ptr<VAVEngine> engine = TheAudioEngine();
  if (engine) m_mixer = engine->GetMixer();
  for (int n = 0; n < kChannels; ++n) {
    connect(Level(n), &QSlider::valueChanged, this, [this, n](int position) { OnLevelMoved(n, position); });
    Pan(n)->setEnabled(false);
    Pan(n)->setToolTip(QStringLiteral("The software mixer has no pan of an output"));
    if (!HasLevel(n)) {
      Level(n)->setEnabled(false);
      Level(n)->setToolTip(QStringLiteral("The software mixer has a gain for its first eight outputs only"));
    }
  }
}

CTestFaderDlg::~CTestFaderDlg() { m_timers->KillAll(); }

void CTestFaderDlg::SetMixer(const Ptr<Mixer>& mixer) { m_mixer = mixer; }

bool CTestFaderDlg::HasLevel(int channel) { return channel >= 0 && channel < Mixer::kMatrixOutputs; }

QSlider* CTestFaderDlg::Level(int channel) const { return static_cast<QSlider*>(Control(kFirstLevelId + channel)); }
QSlider* CTestFaderDlg::Pan(int channel) const { return static_cast<QSlider*>(Control(kFirstPanId + channel)); }

bool CTestFaderDlg::OnInitDialog() {
  CCoolDialog::OnInitDialog();
  for (int n = 0; n < kChannels; ++n) Level(n)->setRange(0, kLevelRange);
  // Places the faders before the window is used; otherwise they would stay at their start position
  // until the first tick.
  OnFollow();
  m_timers->SetTimer(kFollowTimer, kFollowMs);
  return true;
}

void CTestFaderDlg::OnLevelMoved(int channel, int position) {
  if (!m_mixer || !HasLevel(channel) || m_following) return;  // the timer moves faders silently
  const float level = float(kLevelRange - position) / float(kLevelRange);
  m_mixer->SetOutputGain(channel, level);
  // Remembered so that the next OnFollow, reading the same gain back, leaves the fader where the
  // user put it.
  m_shownLevels[size_t(channel)] = level;
}

void CTestFaderDlg::OnFollow() {
  if (!m_mixer) return;
  // The channels with a gain are the first ones, so the loop can stop at the first without.
  for (int n = 0; n < kChannels && HasLevel(n); ++n) {
    const float level = m_mixer->GetOutputGain(n);
    if (level == m_shownLevels[size_t(n)]) continue;
    m_shownLevels[size_t(n)] = level;
    // setValue emits valueChanged at once, inside the call. Without the flag OnLevelMoved would
    // store the rounded position as the gain: 0.5 is shown at 64 and would come back as 63/127,
    // about 0.496.
    m_following = true;
    Level(n)->setValue(LevelPosition(level));
    m_following = false;
  }
}

void CTestFaderDlg::timerEvent(QTimerEvent* event) {
  if (m_timers->IdOf(event) == kFollowTimer) {
    OnFollow();
    return;
  }
  CCoolDialog::timerEvent(event);
}

void CTestFaderDlg::closeEvent(QCloseEvent* event) {
  m_timers->KillAll();
  CCoolDialog::closeEvent(event);
}
