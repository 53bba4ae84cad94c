/*
 * Edits the output device, the buffer size and the play trim. OnInitDialog loads the settings into
 * g_audioEngineSettings and fills the controls from it; OnOK checks the entries, writes them back
 * there and saves them. The device name is kept apart from that structure, in its own
 * configuration entry.
 */
#include "gui/dialogs/CDirectSoundProps.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <algorithm>

#include "base/Log.h"
#include "platform/WinText.h"
#include "runtime/ConfigSection.h"
#include "runtime/RegistryConfig.h"
#include "runtime/VUI.h"

namespace {

constexpr ControlTemplate kControls[] = {
    {ControlKind::Label, -1, "Output Device", 7, 7, 180, 10},
    {ControlKind::ListBox, CDirectSoundProps::kDevicesId, "", 7, 18, 198, 14},
    {ControlKind::Label, -1, "Play Buffer Size (bytes)", 7, 40, 120, 10},
    {ControlKind::Frame, CDirectSoundProps::kBufferSizeId, "", 7, 51, 150, 16},
    {ControlKind::Label, CDirectSoundProps::kBufferSizeTextId, "", 160, 54, 45, 10},
    {ControlKind::CheckBox, CDirectSoundProps::kTrimId, "Trim Playsync", 7, 76, 90, 10},
    {ControlKind::Label, -1, "Trim Offset", 100, 77, 45, 10},
    {ControlKind::Edit, CDirectSoundProps::kTrimOffsetId, "", 150, 74, 55, 14},
    {ControlKind::DefPushButton, 1, "OK", 100, 100, 50, 14},
    {ControlKind::PushButton, 2, "Cancel", 155, 100, 50, 14},
};

/// The device list and the track bar are controls of the dialog's own kinds.
QWidget* MakeControls(const ControlTemplate& c, QWidget* parent) {
  // The template calls these two controls a list box and a frame, but Devices() and BufferSize()
  // cast them to a combo box and a slider. The casts hold only because this function makes those
  // types.
  if (c.id == CDirectSoundProps::kDevicesId) return new QComboBox(parent);
  if (c.id == CDirectSoundProps::kBufferSizeId) {
    auto* slider = new QSlider(Qt::Horizontal, parent);
    // Positions 0 to 60 stand for 4410 to 188730 bytes.
    slider->setRange(0, CDirectSoundProps::kMaxPosition);
    return slider;
  }
  return nullptr;
}

/// Device lists of the dialog in the picture gallery: the same on every machine.
std::vector<plat::AudioOutputDevice> SampleDevices() {
  return {{"default", "Default ALSA Output"}, {"hw:CARD=PCH,DEV=0", "HDA Intel PCH, ALC892 Analog"},
          {"null", "Discard all samples"}};
}

}  // namespace

const DialogTemplate kDirectSoundPropsTemplate{"IDD_DIRECTSOUND_PROPS", "Direct Sound Properties", 212, 121, "Tahoma",
                                               8, kControls};

namespace {
const DialogRegistration kRegistration(kDirectSoundPropsTemplate, [] {
  auto dialog = std::make_unique<CDirectSoundProps>(nullptr, SampleDevices);
  dialog->OnInitDialog();
  return std::unique_ptr<QDialog>(std::move(dialog));
});
}  // namespace

CDirectSoundProps::CDirectSoundProps(QWidget* parent, DeviceLister devices)
    : CCoolDialog(kDirectSoundPropsTemplate, parent, MakeControls), m_lister(std::move(devices)) {
  // Calling an empty std::function throws, so the default is put in before OnInitDialog calls
  // m_lister.
  if (!m_lister) m_lister = plat::ListAlsaPlaybackDevices;
  connect(BufferSize(), &QSlider::valueChanged, this, [this](int position) { ShowBufferSize(position); });
  connect(static_cast<QCheckBox*>(Control(kTrimId)), &QCheckBox::toggled, this, [this] { EnableTrimOffset(); });
  connect(static_cast<QAbstractButton*>(Control(1)), &QAbstractButton::clicked, this, [this] { OnOK(); });
  connect(static_cast<QAbstractButton*>(Control(2)), &QAbstractButton::clicked, this, [this] { OnCancel(); });
}

QComboBox* CDirectSoundProps::Devices() const { return static_cast<QComboBox*>(Control(kDevicesId)); }

QSlider* CDirectSoundProps::BufferSize() const { return static_cast<QSlider*>(Control(kBufferSizeId)); }

// Returns the name kept as item data, not the description on show, because the name is what gets
// stored and compared.
std::string CDirectSoundProps::ChosenDevice() const {
  const int index = Devices()->currentIndex();
  return index < 0 ? std::string() : Devices()->itemData(index).toString().toStdString();
}

void CDirectSoundProps::ShowBufferSize(int position) {
  // Position 10 shows 10 × 3072 + 4410 = 35130. OnOK uses the same formula, so both must change
  // together.
  static_cast<QLabel*>(Control(kBufferSizeTextId))->setText(QString::number(position * kBufferStep + kBufferBase));
}

void CDirectSoundProps::EnableTrimOffset() {
  Control(kTrimOffsetId)->setEnabled(static_cast<QCheckBox*>(Control(kTrimId))->isChecked());
}

bool CDirectSoundProps::OnInitDialog() {
  CCoolDialog::OnInitDialog();
  LoadAudioEngineConfig();
  const AudioEngineSettings& a = g_audioEngineSettings;
  // The division drops the remainder and the clamp catches sizes outside the slider's range. A
  // stored 32768 gives 28358 / 3072 = 9, the position for 32058 bytes.
  const int position = std::clamp((a.dsBufferSize - kBufferBase) / kBufferStep, 0, kMaxPosition);
  {
    // Signals are blocked so that the rounded position does not reach the label, which shows the
    // stored size until the slider moves.
    const QSignalBlocker quiet(BufferSize());
    BufferSize()->setValue(position);
  }
  static_cast<QLabel*>(Control(kBufferSizeTextId))->setText(QString::number(a.dsBufferSize));
  static_cast<QCheckBox*>(Control(kTrimId))->setChecked(a.playTrim);
  static_cast<QLineEdit*>(Control(kTrimOffsetId))->setText(QString::number(a.playTrimSampleOffset));
  // Called directly because setChecked emits toggled only when the state changes; an unchecked box
  // that stays unchecked would leave the offset field enabled.
  EnableTrimOffset();

  const std::u16string stored = ConfigSection(u"Audio Engine").String(u"AlsaDevice", u"");
  const std::string wanted = stored.empty() ? std::string(kPrimaryDevice) : plat::Utf16ToUtf8(stored);
  Devices()->clear();
  const std::vector<plat::AudioOutputDevice> devices = m_lister();
  if (devices.empty()) LogMessage("Failed to enum directSound devices");
  for (const plat::AudioOutputDevice& d : devices) {
    Devices()->addItem(QString::fromStdString(d.description), QString::fromStdString(d.name));
    if (d.name == wanted) Devices()->setCurrentIndex(Devices()->count() - 1);
  }
  // A combo box selects its first entry by itself when it is filled. If the wanted device is not
  // listed, that choice is removed, so OnOK asks for a device instead of storing the first one
  // unasked.
  if (Devices()->count() > 0 && ChosenDevice() != wanted) Devices()->setCurrentIndex(-1);
  return true;
}

void CDirectSoundProps::OnOK() {
  const std::string device = ChosenDevice();
  if (device.empty()) {
    UserMessage(u"You must select a valid driver");
    return;
  }
  bool ok = false;
  // An empty field or "1.5" fails here, while a negative whole number passes. The check also
  // applies while trimming is off.
  const int offset = static_cast<QLineEdit*>(Control(kTrimOffsetId))->text().trimmed().toInt(&ok);
  if (!ok) {
    UserMessage(u"Please enter a trim offset in whole samples.");
    return;
  }
  // The shared settings are touched only after both checks have passed, so a refused "OK" leaves
  // them unchanged.
  AudioEngineSettings& a = g_audioEngineSettings;
  a.dsBufferSize = BufferSize()->value() * kBufferStep + kBufferBase;
  a.playTrim = static_cast<QCheckBox*>(Control(kTrimId))->isChecked();
  a.playTrimSampleOffset = offset;
  SaveAudioEngineConfig();
  ConfigSection(u"Audio Engine").WriteString(u"AlsaDevice", plat::Utf8ToUtf16(device));
  CCoolDialog::OnOK();
}
