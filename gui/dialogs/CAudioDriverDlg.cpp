/*
 * Lets the user swap the running audio engine, open an engine's set-up and store the choice.
 * OnInitDialog fills the controls from the global settings and takes the video size from the
 * engine in force. The engine buttons act at the click, with Replace exchanging the global engine,
 * whereas the settings are written only in OnOK. CheckedType ties the two together, as it turns
 * the checked button into the engine type.
 */
#include "gui/dialogs/CAudioDriverDlg.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <array>
#include <cmath>
#include <string_view>

#include "base/Log.h"
#include "engines/AsioAudioEngine.h"
#include "engines/EngineStartup.h"
#include "engines/MachineControlPause.h"
#include "gui/dialogs/AsioPropDlg.h"
#include "gui/dialogs/CDirectSoundProps.h"
#include "gui/dialogs/MykerinosPropDlg.h"
#include "runtime/ConfigSections.h"
#include "runtime/RegistryConfig.h"
#include "runtime/TimeDomain.h"
#include "runtime/VUI.h"

namespace {

constexpr ControlTemplate kControls[] = {
    {ControlKind::GroupBox, -1, "Driver", 7, 7, 140, 70},
    {ControlKind::CheckBox, CAudioDriverDlg::kDirectSoundId, "Direct Sound", 15, 19, 120, 10},
    {ControlKind::CheckBox, CAudioDriverDlg::kAsioId, "ASIO", 15, 33, 120, 10},
    {ControlKind::CheckBox, CAudioDriverDlg::kMykerinosId, "Mykerinos", 15, 47, 120, 10},
    {ControlKind::CheckBox, CAudioDriverDlg::kTargaId, "Pinnacle Targa 3100", 15, 61, 120, 10},
    {ControlKind::PushButton, CAudioDriverDlg::kConfigureId, "Configure", 155, 19, 50, 14},
    {ControlKind::CheckBox, CAudioDriverDlg::kJoggingId, "Enable Audio Jogging", 7, 84, 140, 10},
    {ControlKind::Label, -1, "Jog Threshold (samples)", 7, 100, 90, 10},
    {ControlKind::Edit, CAudioDriverDlg::kThresholdId, "", 100, 98, 47, 14},
    {ControlKind::DefPushButton, 1, "OK", 100, 120, 50, 14},
    {ControlKind::PushButton, 2, "Cancel", 155, 120, 50, 14},
};

constexpr const char16_t* kNoDriver = u"Please select a valid audio driver";

std::array<CAudioDriverDlg::ConfigureHandler, 4>& Handlers() {
  // A static inside the function is built at the first call, so a handler can be registered even
  // while other globals are still being initialised. The engine type is the index, and place 0
  // stays empty.
  static std::array<CAudioDriverDlg::ConfigureHandler, 4> handlers;
  return handlers;
}

/// The engine-choice buttons are radio buttons.
QWidget* MakeRadioButtons(const ControlTemplate& c, QWidget* parent) {
  // The table above lists these ids as check boxes. Qt keeps radio buttons under one parent
  // exclusive, so at most one is checked, as CheckedType expects.
  if (c.id >= CAudioDriverDlg::kDirectSoundId && c.id <= CAudioDriverDlg::kTargaId) {
    return new QRadioButton(QString::fromUtf8(c.text), parent);
  }
  return nullptr;
}

}  // namespace

const DialogTemplate kAudioDriverTemplate{"IDD_AUDIO_DRIVER", "Select Video/Audio Driver", 212, 141, "Tahoma", 8,
                                          kControls};

namespace {
const DialogRegistration kRegistration(kAudioDriverTemplate, [] {
  return std::unique_ptr<QDialog>(std::make_unique<CAudioDriverDlg>());
});
}  // namespace

void CAudioDriverDlg::SetConfigureHandler(int type, ConfigureHandler handler) {
  if (type >= 1 && type <= 3) Handlers()[size_t(type)] = std::move(handler);
}

CAudioDriverDlg::CAudioDriverDlg(QWidget* parent) : CCoolDialog(kAudioDriverTemplate, parent, MakeRadioButtons) {
  const TimeDomain& domain = CurrentTimeDomain();
  // A project without a valid rate leaves m_rate at its default. The rate is read once, at
  // construction, and handed to each engine that Replace makes.
  if (domain.GetSampleRateNumerator() > 0 && domain.GetSampleRateDenominator() > 0) {
    m_rate = EngineSampleRate{domain.GetSampleRateNumerator(), domain.GetSampleRateDenominator()};
  }
  connect(Button(kDirectSoundId), &QAbstractButton::clicked, this, [this] { ChooseDirectSound(); });
  connect(Button(kAsioId), &QAbstractButton::clicked, this, [this] { ChooseAsio(); });
  connect(Button(kMykerinosId), &QAbstractButton::clicked, this, [this] { ChooseMykerinos(); });
  connect(Button(kConfigureId), &QAbstractButton::clicked, this, [this] { Configure(); });
  connect(Button(1), &QAbstractButton::clicked, this, [this] { OnOK(); });
  connect(Button(2), &QAbstractButton::clicked, this, [this] { OnCancel(); });
}

QAbstractButton* CAudioDriverDlg::Button(int id) const { return qobject_cast<QAbstractButton*>(Control(id)); }

int CAudioDriverDlg::CheckedType() const {
  for (int id = kDirectSoundId; id <= kTargaId; ++id) {
    // For example, the checked button 1022 gives type 2. OnInitDialog uses the reverse sum, so the
    // ids must stay consecutive and in the order of the types.
    if (Button(id)->isChecked()) return id - kConfigureId;
  }
  return 0;
}

bool CAudioDriverDlg::OnInitDialog() {
  CCoolDialog::OnInitDialog();
  m_jogging = g_audioEngineSettings.audioJogging;
  m_jogThreshold = g_joggingSettings.jogThreshold.GetSamples();
  Button(kJoggingId)->setChecked(m_jogging != 0);
  static_cast<QLineEdit*>(Control(kThresholdId))->setText(QString::number(std::llround(m_jogThreshold)));
  const int type = g_audioEngineSettings.type;
  // setChecked emits no clicked signal, so showing the stored type does not swap the engine.
  if (type >= 1 && type <= 4) Button(kConfigureId + type)->setChecked(true);
  // The callback engine plays through a JACK server: offered when the server of its
  // settings lets a client in, else greyed with the server's answer.
  std::string why;
  const bool reachable = AsioAudioEngine::ServerReachable(why, 1000);
  Button(kAsioId)->setEnabled(reachable);
  if (reachable) {
    Button(kAsioId)->setToolTip(QStringLiteral("Plays through the JACK server"));
  } else {
    LogMessage("CAudioDriverDlg - the JACK engine is not offered: %s", why.c_str());
    Button(kAsioId)->setToolTip(QStringLiteral("No JACK server to play through: %1").arg(QString::fromStdString(why)));
  }
  Button(kMykerinosId)->setEnabled(false);
  Button(kTargaId)->setEnabled(ConfigCommandLineHas(u"-T3k"));
  // Replace passes this size to the next engine; without an engine the defaults of 300 x 200 stay.
  if (Ptr<VAVEngine> engine = TheAudioEngine()) engine->GetVideoSize(m_videoWidth, m_videoHeight);
  return true;
}

bool CAudioDriverDlg::Replace(int type, bool mustStart, bool standWhereTheOldStood) {
  Ptr<VAVEngine> engine = EngineStartup::CreateEngine(type);
  if (!engine) return false;
  // The new engine gets its rate before it starts, while the old one is still in force, so each
  // early return leaves the old engine in place.
  engine->SetSampleRate(m_rate);
  const bool started = engine->Start();
  // Without mustStart, an engine that failed to start is put in force all the same.
  if (mustStart && !started) {
    engine->Shutdown();
    return false;
  }
  engine->SetVideoSize(m_videoWidth, m_videoHeight);
  Ptr<VAVEngine> old = TheAudioEngine();
  // The position has to be read before the old engine is shut down below.
  if (old && standWhereTheOldStood) engine->StopAt(old->GetCurrentTimeValue());
  // The global is switched first, so TheAudioEngine() does not hand out the old engine once its
  // shutdown begins. The local pointer keeps the old engine alive until then.
  SetTheAudioEngine(engine);
  if (old) old->Shutdown();
  return true;
}

void CAudioDriverDlg::ChooseDirectSound() {
  // Machine control drives the engine: it stands still while the engine changes.
  const MachineControlPause pause;
  Replace(EngineStartup::kRingEngine, false, true);
}

void CAudioDriverDlg::ChooseAsio() {
  // The JACK engine is not put in the place of the running one under the open project
  // (the program's views, meters and mixer window hold the engine in force): kept by OK,
  // it starts with the program's next start.
  const Ptr<VAVEngine> engine = TheAudioEngine();
  // Nothing to announce when this engine is already the one running.
  if (engine && std::string_view(engine->GetClassName()) == "AsioAudioEngine") return;
  UserMessage(u"The JACK engine starts when the program is started next.");
}

void CAudioDriverDlg::ChooseMykerinos() {
  if (Replace(EngineStartup::kDspCardEngine, true, false)) return;
  UserWarning(u"Could not start mykerinos driver.");
  // Checking the button in code does not run its click handler, so the switch to Direct Sound is
  // called by hand.
  Button(kDirectSoundId)->setChecked(true);
  ChooseDirectSound();
}

void CAudioDriverDlg::Configure() {
  const int type = CheckedType();
  if (type < 1 || type > 3) {
    // Type 4 has no set-up here and returns without a message; only a missing choice is reported.
    if (type == 0) UserMessage(kNoDriver);
    return;
  }
  // A copy, so the default filled in below serves this one call and is not registered.
  ConfigureHandler handler = Handlers()[size_t(type)];
  if (!handler) {
    // The engines' own set-up dialogs.
    switch (type) {
      case EngineStartup::kRingEngine:
        handler = [](QWidget* parent) {
          CDirectSoundProps props(parent);
          return props.DoModal() == QDialog::Accepted;
        };
        break;
      case EngineStartup::kCallbackEngine:
        handler = [](QWidget* parent) {
          AsioPropDlg props(parent);
          return props.DoModal() == QDialog::Accepted;
        };
        break;
      case EngineStartup::kDspCardEngine:
        handler = [](QWidget* parent) {
          MykerinosPropDlg props(TheAudioEngine(), parent);
          return props.DoModal() == QDialog::Accepted;
        };
        break;
    }
  }
  if (!handler) return;
  const bool ok = handler(this);
  // New device settings take a new engine of the same kind.
  if (ok && type == EngineStartup::kRingEngine) {
    const MachineControlPause pause(true);
    Replace(EngineStartup::kRingEngine, false, false);
  }
}

void CAudioDriverDlg::OnOK() {
  const int type = CheckedType();
  if (type == 0) {
    UserMessage(kNoDriver);
    return;
  }
  bool ok = false;
  const double threshold = static_cast<QLineEdit*>(Control(kThresholdId))->text().trimmed().toDouble(&ok);
  if (!ok || !std::isfinite(threshold) || threshold < 0) {
    UserMessage(u"Please enter a jog threshold of 0 samples or more.");
    return;
  }
  m_jogging = Button(kJoggingId)->isChecked() ? 1 : 0;
  m_jogThreshold = threshold;
  g_audioEngineSettings.type = type;
  g_audioEngineSettings.audioJogging = m_jogging;
  SaveAudioEngineConfig();
  g_joggingSettings.jogThreshold = SAMPLE64(m_jogThreshold);
  SaveJoggingConfig(Ptr<VJogParameterHolder>());
  // Runs after the settings are stored. The engine in force may be of another type than the one
  // just saved, as when the JACK engine is kept for the next start.
  if (Ptr<VAVEngine> engine = TheAudioEngine()) engine->Reinitialise();
  CCoolDialog::OnOK();
}
