#include "gui/dialogs/CSetupAudioCapture.h"

#include <QComboBox>
#include <QSlider>
#include <QStringList>
#include <algorithm>
#include <cmath>

#include "runtime/RegistryConfig.h"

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
constexpr PageControlSpec kAudioCaptureSpecs[] = {
    {CSetupAudioCaptureIds::kDevice, PageControlKind::DropList, "-- No audio --"},
    {CSetupAudioCaptureIds::kInput, PageControlKind::DropList},
    {CSetupAudioCaptureIds::kFormat, PageControlKind::DropList},
    {CSetupAudioCaptureIds::kLevel, PageControlKind::VerticalSlider, "", 0, 100},
};

}  // namespace

extern const DialogTemplate kSetupAudioCaptureTemplate{"IDD_SETUP_AUDIO_CAPTURE", "Audio Capture", 250, 120, "Tahoma", 8,
                                                kAudioCaptureControls};

CSetupAudioCapture::CSetupAudioCapture() : CSetupPage(kSetupAudioCaptureTemplate, kAudioCaptureSpecs) {
  Slider(kLevel)->setTickInterval(10);
  Slider(kLevel)->setInvertedAppearance(true);
  connect(List(kDevice), &QComboBox::activated, this, [](int index) {
    g_audioEngineSettings.captureDeviceIndex = index - 1;
    g_audioEngineSettings.captureNumChannels = 0;
  });
}

bool CSetupAudioCapture::ParseFormat(const QString& entry, int* channels, int* rate, int* bits) {
  const QStringList words = entry.split(QLatin1Char(' '), Qt::SkipEmptyParts);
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
  // The stored format is listed, so that OK keeps it.
  List(kFormat)->addItem(QString::asprintf("PCM %d %dHz %d-bit", a.captureNumChannels, a.captureSampleRate,
                                           a.captureBitRate));
  SetChoice(kFormat, 0);
  SetChoice(kDevice, a.captureDeviceIndex + 1 < List(kDevice)->count() ? a.captureDeviceIndex + 1 : 0);
  m_offset = a.captureAudioOffset;
  SetText(kOffset, QString::number(m_offset));
  SetChecked(kSync, a.syncAudioToVideo);
  Slider(kLevel)->setValue(100 - static_cast<int>(std::lround(std::clamp(a.captureRecordLevel, 0.0, 1.0) * 100)));
  const bool devices = List(kDevice)->count() > 1;
  Enable(kInput, devices && List(kInput)->count() > 1);
  Enable(kFormat, devices && List(kFormat)->count() > 1);
  Enable(kOffset, devices);
}

bool CSetupAudioCapture::OnKillActive() { return ReadNumber(kOffset, -100000, 100000, &m_offset); }

void CSetupAudioCapture::OnOK() {
  AudioEngineSettings& a = g_audioEngineSettings;
  a.captureRecordLevel = (100 - Slider(kLevel)->value()) / 100.0;
  int channels = 0, rate = 0, bits = 0;
  if (ParseFormat(List(kFormat)->currentText(), &channels, &rate, &bits)) {
    a.captureNumChannels = channels;
    a.captureSampleRate = rate;
    a.captureBitRate = bits;
  }
  a.captureAudioOffset = m_offset;
  a.syncAudioToVideo = Checked(kSync);
  SaveAudioEngineConfig();
}
