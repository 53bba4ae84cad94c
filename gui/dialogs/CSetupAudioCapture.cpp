/*
 * Lets the user pick an audio capture device, input, format and level while a shared capture
 * engine fills the page's lists. OnSetActive calls Configure, which attaches the lists to the
 * engine, hands it the stored choices, opens the capture graph and finds the mixer line for the
 * level slider. Choosing a device or input stores it, closes the graph and runs OnSetActive again,
 * so both go through the same path. Format, offset and the sync flag wait for OnOK. A running
 * capture is left alone throughout: then the page changes settings but not the engine.
 */
#include "gui/dialogs/CSetupAudioCapture.h"

#include <QComboBox>
#include <QSignalBlocker>
#include <QSlider>
#include <QStringList>
#include <algorithm>
#include <cmath>

#include "base/Log.h"
#include "formats/foreign/VCAPT.h"
#include "gui/dialogs/CaptureListBox.h"
#include "mixer/CVolumeControl.h"
#include "platform/CaptureDevices.h"
#include "runtime/ConfigSections.h"
#include "runtime/RegistryConfig.h"
#include "runtime/VUI.h"

namespace {

using CSetupAudioCaptureIds = CSetupAudioCapture;
constexpr ControlTemplate kAudioCaptureControls[] = {
    {ControlKind::Label, -1, "Device:", 10, 10, 60, 10},
    {ControlKind::Frame, CSetupAudioCaptureIds::kDevice, "", 80, 8, 130, 13},
    {ControlKind::Label, -1, "Input Source:", 10, 26, 60, 10},
    {ControlKind::Frame, CSetupAudioCaptureIds::kInput, "", 80, 24, 130, 13},
    {ControlKind::Label, -1, "Capture Format:", 10, 42, 60, 10},
    {ControlKind::Frame, CSetupAudioCaptureIds::kFormat, "", 80, 40, 130, 13},
    {ControlKind::Label, -1, "Record Level:", 216, 8, 30, 20},
    {ControlKind::Frame, CSetupAudioCaptureIds::kLevel, "", 222, 30, 14, 80},
    {ControlKind::Label, -1, "Offset Audio by:", 10, 62, 60, 10},
    {ControlKind::Edit, CSetupAudioCaptureIds::kOffset, "", 80, 60, 40, 12},
    {ControlKind::Label, -1, "ms", 124, 62, 20, 10},
    {ControlKind::CheckBox, CSetupAudioCaptureIds::kSync, "Sync captured unlocked audio to video", 10, 80, 170, 10},
};
// The ids match the Frame entries above, which reserve the places for these controls. The device
// list starts with "-- No audio --", so a list position is the device index plus one, and a list
// with one entry means no devices.
constexpr PageControlSpec kAudioCaptureSpecs[] = {
    {CSetupAudioCaptureIds::kDevice, PageControlKind::DropList, "-- No audio --"},
    {CSetupAudioCaptureIds::kInput, PageControlKind::DropList},
    {CSetupAudioCaptureIds::kFormat, PageControlKind::DropList},
    {CSetupAudioCaptureIds::kLevel, PageControlKind::VerticalSlider, "", 0, 100},
};

}  // namespace

// A const object at namespace scope is private to its source file unless declared extern.
extern const DialogTemplate kSetupAudioCaptureTemplate{"IDD_SETUP_AUDIO_CAPTURE", "Audio Capture", 250, 120, "Tahoma", 8,
                                                kAudioCaptureControls};

CSetupAudioCapture::CSetupAudioCapture() : CSetupPage(kSetupAudioCaptureTemplate, kAudioCaptureSpecs) {
  Slider(kLevel)->setTickInterval(10);
  // Inverting puts 0 at the top of the vertical slider. With the top as loudest, the position is
  // 100 minus the level in percent, a conversion repeated wherever the slider is read or set.
  Slider(kLevel)->setInvertedAppearance(true);
  // activated reports the user's choices alone, so refilling the lists from code does not come
  // back through these two handlers. valueChanged also fires for setValue, which is why the code
  // blocks the slider's signals when it sets it.
  connect(List(kDevice), &QComboBox::activated, this, [this](int index) { OnDeviceChanged(index); });
  connect(List(kInput), &QComboBox::activated, this, [this](int index) { OnInputChanged(index); });
  connect(Slider(kLevel), &QSlider::valueChanged, this, [this](int position) { OnLevelMoved(position); });
}

CSetupAudioCapture::~CSetupAudioCapture() {
  // The engine lets go of the page's lists; a graph the page opened closes with it.
  if (!m_listsAttached) return;
  VCAPT* engine = SetupCaptureEngine();
  if (engine == nullptr) return;
  // The engine holds adapters that point at this page's combo boxes. This body runs before the
  // base class destroys the child widgets, so the engine is detached while they still exist.
  engine->ClearControls();
  if (m_openedGraph && engine->IsOpen() && !engine->IsRunning()) engine->close();
}

// Takes "PCM 2 48000Hz 16-bit" apart into 2, 48000 and 16. Configure and OnOK both depend on this
// layout, and OnInitDialog builds its entry in it.
bool CSetupAudioCapture::ParseFormat(const QString& entry, int* channels, int* rate, int* bits) {
  const QStringList words = entry.split(QLatin1Char(' '), Qt::SkipEmptyParts);
  // With too few words the outputs are left as they were, so callers set them beforehand. Words
  // after the fourth are ignored.
  if (words.size() < 4) return false;
  bool a = false, b = false, c = false;
  QString rateWord = words[2], bitsWord = words[3];
  rateWord.remove(QStringLiteral("Hz"));
  bitsWord.remove(QStringLiteral("-bit"));
  *channels = words[1].toInt(&a);
  *rate = rateWord.toInt(&b);
  *bits = bitsWord.toInt(&c);
  return a && b && c;
}

void CSetupAudioCapture::OnInitDialog() {
  const AudioEngineSettings& a = g_audioEngineSettings;
  // The stored format is listed, so that OK keeps it while no engine lists the formats.
  List(kFormat)->addItem(QString::asprintf("PCM %d %dHz %d-bit", a.captureNumChannels, a.captureSampleRate,
                                           a.captureBitRate));
  SetChoice(kFormat, 0);
  // Device 2 selects entry 3. Before the engine has listed any devices there is just one entry, so
  // a stored device falls back to entry 0 for now, without changing the setting.
  SetChoice(kDevice, a.captureDeviceIndex + 1 < List(kDevice)->count() ? a.captureDeviceIndex + 1 : 0);
  m_offset = a.captureAudioOffset;
  SetText(kOffset, QString::number(m_offset));
  SetChecked(kSync, a.syncAudioToVideo);
  m_level = m_levelShown = std::clamp(a.captureRecordLevel, 0.0, 1.0);
  // Without the blocker, setValue would call OnLevelMoved, which stores the level rounded to a
  // whole percent: 0.333 would become 0.33 just by showing the page.
  const QSignalBlocker quiet(Slider(kLevel));
  // A level of 0.8 gives position 20.
  Slider(kLevel)->setValue(100 - static_cast<int>(std::lround(m_level * 100)));
  EnableLists();
}

bool CSetupAudioCapture::Configure() {
  VCAPT* engine = SetupCaptureEngine();
  // No engine or a capture in progress counts as success, because nothing was refused. The lists
  // then keep what they have.
  if (engine == nullptr || engine->IsRunning()) return true;
  // Done once per page, since this method runs on each showing. The flag also tells the destructor
  // that there is something to detach.
  if (!m_listsAttached) {
    engine->SetAudioControls(this, new CaptureListBox(List(kDevice)), new CaptureListBox(List(kInput)),
                             new CaptureListBox(List(kFormat)), nullptr);
    m_listsAttached = true;
  }
  AudioEngineSettings& a = g_audioEngineSettings;
  const VideoSettings& v = g_videoSettings;
  // 30000 over 1001 gives about 29.97. A denominator of zero or less uses 25 and avoids the
  // division.
  engine->SetFrameRate(v.captureFrameRateDenominator > 0
                           ? double(v.captureFrameRateNumerator) / double(v.captureFrameRateDenominator)
                           : 25.0);
  // The engine takes the level as a whole percentage, so 0.8 is passed as 80.
  int audio[5] = {a.captureDeviceIndex, a.captureDeviceSrc, 0, int(std::lround(std::clamp(a.captureRecordLevel, 0.0, 1.0) * 100)),
                  a.captureAudioOffset};
  bool ok = engine->configaction(1, true, audio, nullptr) == 1;
  // The call stands before "&& ok" so that it runs even when the one before it failed. The video
  // call below is written the same way.
  ok = engine->configaction(5, false, audio, nullptr) == 1 && ok;
  // The stored format, when the device offers it; else the device's first.
  QComboBox* formats = List(kFormat);
  // -1 stands for an empty list, for which no format is selected or passed on.
  int chosen = formats->count() > 0 ? 0 : -1;
  for (int i = 0; i < formats->count(); ++i) {
    int channels = 0, rate = 0, bits = 0;
    if (ParseFormat(formats->itemText(i), &channels, &rate, &bits) && channels == a.captureNumChannels &&
        rate == a.captureSampleRate && bits == a.captureBitRate) {
      chosen = i;
      break;
    }
  }
  if (chosen >= 0) {
    formats->setCurrentIndex(chosen);
    int channels = 0, rate = 0, bits = 0;
    // The engine gets the format that the list shows, even if it is just the fallback. The stored
    // settings are not changed here; OnOK compares them with the list and saves the difference.
    if (ParseFormat(formats->itemText(chosen), &channels, &rate, &bits)) engine->SetAudioFormat(channels, rate, bits);
  }
  // The video side: the graph is built over a video device, so only with one.
  const bool video = !plat::ListVideoCaptureDevices().empty();
  if (video) {
    int parameters[5] = {v.captureDevice, v.captureDeviceSrc, v.captureDeviceFormat, v.captureDeviceSize,
                         v.captureDeviceInput};
    char16_t name[kVcaptDeviceNameLength] = {};
    ok = engine->configaction(0, false, parameters, name) == 1 && ok;
  }
  const bool devices = List(kDevice)->count() > 1;
  // A computer without audio devices gets no warning, although the result is still false.
  if (!ok && devices) {
    LogMessage("CSetupAudioCapture::OnSetActive() - Failure in Vidcapture->configaction");
    UserWarning(u"Unable to setup audio capture card, this may be due to invalid settings");
  }
  if (video && devices && !engine->IsOpen()) {
    const int32_t result = engine->open();
    if (result != 0) {
      LogMessage("CSetupAudioCapture::SetupCapture - failed in open with a HRESULT of %d", int(result));
      UserWarning(u"Failed to start capture engine back up");
    }
  }
  // Remembered for the destructor, which closes an idle graph along with the page.
  if (engine->IsOpen()) m_openedGraph = true;
  // The record level moves the chosen input's line on the sound mixer.
  const std::u16string line = engine->GetAudioInputName();
  if (!line.empty()) {
    auto volume = std::make_unique<CVolumeControl>(line, false);
    // The new control replaces the old one once it has opened. On failure the old one is dropped
    // too, so the slider cannot go on moving the line of a former input.
    if (volume->Open()) {
      m_volume = std::move(volume);
    } else {
      LogMessage("CSetupAudioCapture - the sound mixer has no volume for the line %s",
                 QString::fromStdU16String(line).toUtf8().constData());
      m_volume.reset();
    }
  } else {
    m_volume.reset();
  }
  return ok;
}

// A list with a single choice is disabled, as there is nothing to pick. The device list needs two
// entries because the first is not a device.
void CSetupAudioCapture::EnableLists() {
  const bool devices = List(kDevice)->count() > 1;
  Enable(kDevice, devices);
  Enable(kInput, devices && List(kInput)->count() > 1);
  Enable(kFormat, devices && List(kFormat)->count() > 1);
  Enable(kOffset, devices);
}

// Runs on each showing and again after a device or input change. Configure comes first, because
// the lines below depend on the lists it has filled.
void CSetupAudioCapture::OnSetActive() {
  Configure();
  AudioEngineSettings& a = g_audioEngineSettings;
  // Shows the member and not the stored setting, so an offset read by OnKillActive survives a
  // change of page before OK.
  SetText(kOffset, QString::number(m_offset));
  SetChecked(kSync, a.syncAudioToVideo);
  EnableLists();
  const std::u16string stored(a.captureDeviceName);
  if ((stored.empty() || stored == u"???") && List(kDevice)->count() > 1) {
    const std::u16string device = List(kDevice)->currentText().left(255).toStdU16String();
    std::fill(std::begin(a.captureDeviceName), std::end(a.captureDeviceName), u'\0');
    std::copy(device.begin(), device.end(), a.captureDeviceName);
  }
  // m_levelShown is the mark against which OnOK later detects a change, so it is set anew with the
  // slider.
  m_level = m_levelShown = std::clamp(a.captureRecordLevel, 0.0, 1.0);
  const QSignalBlocker quiet(Slider(kLevel));
  Slider(kLevel)->setValue(100 - static_cast<int>(std::lround(m_level * 100)));
}

void CSetupAudioCapture::OnDeviceChanged(int index) {
  AudioEngineSettings& a = g_audioEngineSettings;
  const int device = index - 1;  // the first entry is "-- No audio --"
  // Makes the stored format match no normal entry, so Configure falls back to the first one the
  // new device offers. OnOK then sees a difference and stores that format.
  a.captureNumChannels = 0;
  VCAPT* engine = SetupCaptureEngine();
  const auto closeGraph = [engine] {
    if (engine != nullptr && engine->IsOpen() && !engine->IsRunning()) engine->close();
  };
  closeGraph();
  if (engine != nullptr && !engine->IsRunning()) {
    int parameters[5] = {device, 0, 0, int(std::lround(std::clamp(a.captureRecordLevel, 0.0, 1.0) * 100)),
                         a.captureAudioOffset};
    engine->configaction(1, false, parameters, nullptr);
  }
  // An input number belongs to its device, so a new device starts at input 0. Picking the same
  // device again keeps the stored input.
  if (device != a.captureDeviceIndex) a.captureDeviceSrc = 0;
  a.captureDeviceIndex = device;
  const std::u16string name = device >= 0 ? List(kDevice)->itemText(index).left(255).toStdU16String() : u"???";
  std::fill(std::begin(a.captureDeviceName), std::end(a.captureDeviceName), u'\0');
  std::copy(name.begin(), name.end(), a.captureDeviceName);
  // Configure opens a graph only when none is open, so it must be closed here for the new device
  // to be taken up.
  closeGraph();
  OnSetActive();
}

// The choice is stored even while a capture runs. Otherwise the graph is closed so that
// OnSetActive builds it again with the new input and looks up that input's mixer line.
void CSetupAudioCapture::OnInputChanged(int index) {
  VCAPT* engine = SetupCaptureEngine();
  if (engine != nullptr && !engine->IsRunning()) {
    int parameters[5] = {index, 0, 0, 0, 0};
    engine->configaction(3, false, parameters, nullptr);
  }
  g_audioEngineSettings.captureDeviceSrc = index;
  if (engine != nullptr && engine->IsOpen() && !engine->IsRunning()) engine->close();
  OnSetActive();
}

void CSetupAudioCapture::OnLevelMoved(int position) {
  // Position 30 gives 0.7.
  const double level = (100 - std::clamp(position, 0, 100)) / 100.0;
  if (level == m_level) return;
  m_level = level;
  g_audioEngineSettings.captureRecordLevel = level;
  if (m_volume) {
    uint32_t minimum = 0, maximum = 0;
    m_volume->GetRange(&minimum, &maximum);
    // The level scales the line's maximum: 0.7 with a maximum of 1000 sets 700.
    m_volume->SetVolume(uint32_t(std::lround(level * double(maximum))));
  }
}

// OnOK takes the offset from m_offset and not from the field, so a typed value counts once this
// has read it.
bool CSetupAudioCapture::OnKillActive() { return ReadNumber(kOffset, -100000, 100000, &m_offset); }

void CSetupAudioCapture::OnOK() {
  AudioEngineSettings& a = g_audioEngineSettings;
  VCAPT* engine = SetupCaptureEngine();
  const bool idle = engine != nullptr && !engine->IsRunning();
  const double level = (100 - Slider(kLevel)->value()) / 100.0;
  // Compared with the level at the last showing, because OnLevelMoved has already written the new
  // one to the settings and a comparison with those would find no change.
  if (level != m_levelShown) {
    a.captureRecordLevel = level;
    if (idle && m_listsAttached) {
      // Action 12 takes the percentage in the first place, whereas action 1 takes it in the
      // fourth.
      int parameters[5] = {int(std::lround(level * 100)), 0, 0, 0, 0};
      engine->configaction(12, false, parameters, nullptr);
    }
  }
  bool reconfigure = false;
  int channels = 0, rate = 0, bits = 0;
  // An empty or unreadable entry keeps the stored format.
  if (ParseFormat(List(kFormat)->currentText(), &channels, &rate, &bits) &&
      (channels != a.captureNumChannels || rate != a.captureSampleRate || bits != a.captureBitRate)) {
    a.captureNumChannels = channels;
    a.captureSampleRate = rate;
    a.captureBitRate = bits;
    reconfigure = true;
  }
  if (m_offset != a.captureAudioOffset) {
    a.captureAudioOffset = m_offset;
    reconfigure = true;
  }
  a.syncAudioToVideo = Checked(kSync);
  if (reconfigure && idle && m_listsAttached) {
    // Configure hands over the new format and offset, but does not reopen a graph that is still
    // open.
    if (engine->IsOpen()) engine->close();
    Configure();
  }
  // Saves in all cases, since device, input and level may have changed before OK.
  SaveAudioEngineConfig();
}
