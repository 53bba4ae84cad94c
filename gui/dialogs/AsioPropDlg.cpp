/*
 * Lets the user pick a driver, shows what its device offers and stores the choice. OnInitDialog
 * loads the saved settings, fills the driver list and passes the selected name to ChooseDriver,
 * which runs again when the user picks a name. ChooseDriver has m_values read the device through
 * the m_devices factory, then copies the results into the combos and read-only fields. OnOK hands
 * the driver and buffer size texts to AsioSetupValues::Apply and closes the dialog if they are
 * accepted. The registered instance runs against a fixed sample device.
 */
#include "gui/dialogs/AsioPropDlg.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>

#include "base/VException.h"
#include "platform/WinText.h"
#include "runtime/RegistryConfig.h"
#include "runtime/VUI.h"

namespace {

constexpr ControlTemplate kControls[] = {
    {ControlKind::Label, -1, "Select ASIO Driver", 7, 7, 100, 10},
    {ControlKind::ListBox, AsioPropDlg::kDriverId, "", 7, 18, 150, 14},
    {ControlKind::Label, -1, "Sample Rate", 7, 38, 70, 10},
    {ControlKind::ListBox, AsioPropDlg::kSampleRateId, "", 7, 49, 70, 14},
    {ControlKind::Label, -1, "Clock Sources", 87, 38, 70, 10},
    {ControlKind::ListBox, AsioPropDlg::kClockSourcesId, "", 87, 49, 70, 14},
    {ControlKind::Label, -1, "Buffer Size", 7, 69, 70, 10},
    {ControlKind::ListBox, AsioPropDlg::kBufferSizeId, "", 7, 80, 70, 14},
    {ControlKind::Label, -1, "Input Channels", 87, 69, 70, 10},
    {ControlKind::Edit, AsioPropDlg::kInputsId, "", 87, 80, 32, 14, kControlReadOnly},
    {ControlKind::Label, -1, "Output Channels", 87, 100, 70, 10},
    {ControlKind::Edit, AsioPropDlg::kOutputsId, "", 87, 111, 32, 14, kControlReadOnly},
    {ControlKind::Label, -1, "Latency (ms)", 7, 100, 70, 10},
    {ControlKind::Edit, AsioPropDlg::kLatencyId, "", 7, 111, 32, 14, kControlReadOnly},
    {ControlKind::PushButton, AsioPropDlg::kAdvancedId, "Advanced", 165, 18, 50, 14, kControlDisabled},
    {ControlKind::DefPushButton, 1, "OK", 110, 134, 50, 14},
    {ControlKind::PushButton, 2, "Cancel", 165, 134, 50, 14},
};

// Supplies combo boxes for the four ids that Combo() casts to QComboBox; an id taken out of this
// test would make that cast wrong. Null for other ids leaves the control to the dialog base.
QWidget* MakeCombos(const ControlTemplate& c, QWidget* parent) {
  if (c.id == AsioPropDlg::kDriverId || c.id == AsioPropDlg::kSampleRateId || c.id == AsioPropDlg::kBufferSizeId ||
      c.id == AsioPropDlg::kClockSourcesId) {
    return new QComboBox(parent);
  }
  return nullptr;
}

/// A device of the picture gallery: the same on every machine.
class SampleDevice : public plat::CallbackAudio {
 public:
  // Accepts whatever name and channel counts are given, so the sample dialog is filled without a
  // driver present.
  bool Open(const std::string&, uint32_t, uint32_t, std::string&) override { return true; }
  void Close() override {}
  bool IsOpen() const override { return true; }
  uint32_t SampleRate() const override { return 48000; }
  uint32_t PeriodFrames() const override { return 256; }
  uint32_t InputCount() const override { return 2; }
  uint32_t OutputCount() const override { return 2; }
  plat::CallbackBufferSizes BufferSizes() const override { return {64, 2048, 256, -1}; }
  bool CanSampleRate(double rate) const override { return rate == 44100.0 || rate == 48000.0; }
  bool Start(plat::CallbackAudioClient*, std::string&) override { return false; }
  bool Stop() override { return true; }
  bool IsRunning() const override { return false; }
  plat::CallbackLatencies Latencies() const override { return {256, 256}; }
  uint64_t Xruns() const override { return 0; }
  bool IsLost() const override { return false; }
  bool ConnectOutputToInput(uint32_t, uint32_t) override { return false; }
  bool ConnectOutputsToPlayback() override { return false; }
  std::string Name() const override { return "sample"; }
};

}  // namespace

const DialogTemplate kAsioPropsTemplate{"IDD_ASIO_PROP", "ASIO Setup", 222, 155, "Tahoma", 8, kControls};

namespace {
const DialogRegistration kRegistration(kAsioPropsTemplate, [] {
  // The factory ignores the driver name, so whichever driver is selected shows the sample device's
  // values.
  auto dialog = std::make_unique<AsioPropDlg>(
      nullptr, [](const std::string&) { return std::unique_ptr<plat::CallbackAudio>(new SampleDevice()); });
  dialog->OnInitDialog();
  return std::unique_ptr<QDialog>(std::move(dialog));
});
}  // namespace

AsioPropDlg::AsioPropDlg(QWidget* parent, AsioSetupValues::DeviceFactory devices)
    : CCoolDialog(kAsioPropsTemplate, parent, MakeCombos), m_devices(std::move(devices)) {
  // QComboBox emits `activated` for a user's choice and not for setCurrentIndex, so filling the
  // list does not open a device.
  connect(Combo(kDriverId), &QComboBox::activated, this, [this](int index) { ChooseDriver(Combo(kDriverId)->itemText(index)); });
  connect(static_cast<QAbstractButton*>(Control(1)), &QAbstractButton::clicked, this, [this] { OnOK(); });
  connect(static_cast<QAbstractButton*>(Control(2)), &QAbstractButton::clicked, this, [this] { OnCancel(); });
}

QComboBox* AsioPropDlg::Combo(int id) const { return static_cast<QComboBox*>(Control(id)); }

bool AsioPropDlg::OnInitDialog() {
  CCoolDialog::OnInitDialog();
  // Must come before DriverNames, which is given the saved driver name to work out the selected
  // index.
  LoadAudioEngineConfig();
  int32_t selected = 0;
  const std::vector<std::string> names = AsioSetupValues::DriverNames(g_audioEngineSettings.driverName, &selected);
  Combo(kDriverId)->clear();
  for (const std::string& name : names) Combo(kDriverId)->addItem(QString::fromStdString(name));
  Combo(kDriverId)->setCurrentIndex(selected);
  // Called directly because setCurrentIndex above does not emit `activated`; without it the fields
  // would stay blank until the user picked a driver.
  ChooseDriver(Combo(kDriverId)->currentText());
  return true;
}

bool AsioPropDlg::ChooseDriver(const QString& name) {
  // Cleared before the driver is read, so a driver that fails leaves blank fields and not the
  // previous driver's values. OnOK then has an empty buffer size text to pass on.
  for (int id : {kSampleRateId, kBufferSizeId}) Combo(id)->clear();
  for (int id : {kInputsId, kOutputsId, kLatencyId}) static_cast<QLineEdit*>(Control(id))->clear();
  try {
    m_values.Choose(name.toStdString(), m_devices);
  } catch (const NonFatalException& e) {
    ReportNonFatalException(e);
    return false;
  }
  for (int32_t size : m_values.sizes) Combo(kBufferSizeId)->addItem(QString::fromStdString(AsioSetupValues::SizeText(size)));
  Combo(kBufferSizeId)->setCurrentIndex(m_values.selectedSize);
  for (double rate : m_values.rates) Combo(kSampleRateId)->addItem(QString::fromStdString(AsioSetupValues::RateText(rate)));
  // An index of -1 shows no selection when the device reports no rates.
  Combo(kSampleRateId)->setCurrentIndex(m_values.rates.empty() ? -1 : 0);
  static_cast<QLineEdit*>(Control(kInputsId))->setText(QString::number(m_values.inputs));
  static_cast<QLineEdit*>(Control(kOutputsId))->setText(QString::number(m_values.outputs));
  static_cast<QLineEdit*>(Control(kLatencyId))->setText(QString::number(m_values.latencyMs));
  return true;
}

void AsioPropDlg::OnOK() {
  const std::u16string driver = plat::Utf8ToUtf16(Combo(kDriverId)->currentText().toStdString());
  // The texts shown are passed, not list indexes. When Apply refuses them the dialog stays open
  // with its values, so the user can choose again.
  if (!AsioSetupValues::Apply(driver, Combo(kBufferSizeId)->currentText().toStdString())) {
    UserMessage(u"Please select a buffer size.");
    return;
  }
  CCoolDialog::OnOK();
}
